// The IVR links as the call end sees them: the call-manager peripherals an IVR peripheral serves, from the
// IVR's own list. Main thread only.
#pragma once

// Installs the provider of the call end's IVRCallManagers.
void InstallIVRCallManagers();
