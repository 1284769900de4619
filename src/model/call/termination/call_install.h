// The call model's install function: the calls of each peripheral, the end of a call (its termination) and
// the table of active calls. The program entry calls it once at start-up.
#pragma once

void InstallCalls();
