// Where a router message of a simplified deployment goes once its owner is known. A message of an IVR's
// dialogue is applied to the IVR side (RUN_SCRIPT, CONNECT, VRU_QUEUE_EVENT, VRU_QUEUE_SERVICE) and goes
// to the IVR's QTF. For a call manager the relay only looks on: a CONNECT or VRU_CONNECT of a pending route
// request records the dialogue in the call's VRU component, a HALT_RC_REQ is copied to its IVRs; its
// routing client then takes the message. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "routing/ivr_link/dialogue_relay.h"

class Peripheral;

// True when the message was delivered here (the owner is an IVR); false leaves it to the owner's routing.
bool DeliverVXRTMessage(IVRLinkContext& context, Peripheral& owner, std::span<uint8_t> message);
