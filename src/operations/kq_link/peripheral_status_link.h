// The peripheral statistics' status reports (PeripheralStatusEvents) as KQ status events of the process's
// control block (KQLink::KQStatusEvent): a peripheral going online or offline. Nothing is reported while
// there is no control block. Main thread only.
#pragma once

// Installs the provider (idempotent).
void InstallPeripheralStatusLink();
