// The installation of the call periphery: the recording, agent greeting and all-calls-cleared handlers in
// front of the CSTA handlers, and the made-up transferred events of network blind transfers.
#pragma once

void InstallCallPeripheryEvents(bool tvlForm);
