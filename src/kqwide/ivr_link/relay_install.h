// The running node's dialogue relay: on a KQ of client type 51 or 52 the router's messages and the messages
// to it pass the relay (DialogID objects of the control block, the peripherals' IVR links, call matrices
// per call-manager peripheral, the matching method of the controller's settings). Until the call model
// provides the calls, no call is known: a message of the IVR then opens a dialogue of its own. Main
// thread only.
#pragma once

class IVRLinkCalls;

// Installs the relay as the router message path's VXRTDialogueRelay; `calls` (may be null: none known).
void InstallVXRTDialogueRelay(IVRLinkCalls* calls = nullptr);
