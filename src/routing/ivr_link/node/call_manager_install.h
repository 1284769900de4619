// The IVR links as the call end sees them: the call-manager peripherals an IVR peripheral serves, from the
// IVR's own list; the abrupt end of an IVR call and the final walk of a terminated call (the node's relay
// context); calls at CTI ports, route points and IVR ports, and the call-manager call at an IVR's conference
// (the CSTA handlers' IVRCallPorts). Main thread only.
#pragma once

// Installs the provider of the call end's IVRCallManagers and of the CSTA handlers' IVRCallPorts.
void InstallIVRCallManagers();
