// The VXRT messages that a QTF relays to the router (QTF message type 24; the body after the peripheral id
// is the message in its internal layout: int32 VXRT type, a word the QTF need not fill, then the body). On a
// KQ of client type 51 or 52 an IVR peripheral's routing-client start and its answer to a halt are answered
// from its call managers and go no further; its REQUEST_INSTRUCTION takes the call manager's correlation id
// first (call matrix matching). Every other message goes to the router as the peripheral's, through the
// dialogue relay. A message whose lengths do not hold is traced and dropped. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class Peripheral;

// Returns 1 when the message went to the router, else 0.
int32_t ProcessVXRTQTFMessage(Peripheral& peripheral, const uint8_t* data, size_t length);
