// The Zelvo publishing's install function: the WUJ relay of the QEX server and the registration of the
// QEX service. The program entry calls it once at start-up.
#pragma once

void InstallZelvoPublishing();
