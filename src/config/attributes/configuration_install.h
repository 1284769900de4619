// The configuration's install function: the catalogue's listeners, the central controller's table handlers
// and the attribute tables' set-up. The program entry calls it once at start-up.
#pragma once

void InstallConfiguration();
