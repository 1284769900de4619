// The CSTA event processing's install function: the handlers of the main road of a call (offering,
// established, held, retrieved, connection cleared), the notices of a call to the CTI clients, the
// call-cleared events a call makes up itself and the agents' line calls. The program entry calls it once at
// start-up; `tvlForm` is false in qvo-tdm.
#pragma once

void InstallCstaEvents(bool tvlForm);
