// Installs what call-source matching must hear (once per process; later calls do nothing): every table
// set-up of a control block sets the link offsets of its VRU component tables and component list, and a
// peripheral that leaves the configuration takes its VRU components and dialogue ids with it.
#pragma once

void InstallCallSourceListeners();
