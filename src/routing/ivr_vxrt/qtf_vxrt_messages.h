// The VXRT messages that an IVR peripheral's QTF sends (QTF message type 24; the body after the peripheral id
// is the message in its internal form: int32 VXRT type, a word the QTF need not fill, then the body). Only a
// QTF to which the peripheral hands its routing-client service is heard (the node does not run the service
// itself and granted the QTF a revision); other messages are traced and dropped unanswered. Each message
// type then goes to the router unchanged, goes after its diversion to the routing client that serves the
// caller (ivr_diversion.h), is answered here (the routing-client start and halt answer of a linked KQ, a
// pre-routed REQUEST_INSTRUCTION, a congested NEW_CALL), or, while the peripheral's routing-client
// service is not active, is refused with a DIALOG_FAIL (reason 8) to the QTF. A message whose lengths do
// not hold, or whose type a QTF does not send, is traced and dropped. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "routing/ivr_link/dialogue_relay.h"

class Peripheral;

// Warning event of a dialogue message refused while the routing-client service is not active (the
// routing client id and the message type).
inline constexpr uint32_t kEventQTFDialogueRefused = 0xA108802F;

// Returns 1 when the message went to the router, else 0. The first form works in the running node's IVR
// link context.
int32_t ProcessVXRTQTFMessage(Peripheral& peripheral, const uint8_t* data, size_t length);
int32_t ProcessVXRTQTFMessage(IVRLinkContext& context, Peripheral& peripheral, const uint8_t* data,
                              size_t length);
