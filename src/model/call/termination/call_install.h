// The call model's install function: the calls of each peripheral, the target of a call answered before it
// was routed, the end of a call (its termination) and the table of active calls. The program entry calls it
// once at start-up.
#pragma once

void InstallCalls();
