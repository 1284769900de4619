// The running node's dialogue relay: on a KQ of client type 51 or 52 the router's messages and the messages
// to it pass the relay (DialogID objects of the control block, the peripherals' IVR links and calls, the
// node's call matrices per call-manager peripheral, the matching method of the controller's settings).
// Main thread only.
#pragma once

// Installs the relay as the router message path's VXRTDialogueRelay.
void InstallVXRTDialogueRelay();
