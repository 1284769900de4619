// The controller core's install function: message metering, the pre-routed call pool, the forms of the
// QTF's persistent storage and of the controller timers, and the process's performance counters (with the
// XRB client's counters and monitor over them). The program entry calls it once at start-up; `tvlForm`
// is false in qvo-tdm.
#pragma once

void InstallController(bool tvlForm);
