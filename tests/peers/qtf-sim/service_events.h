// qtf-sim's service events: the CSTA_EVENT message (QTF message type 7) that tells the peripheral
// controller a device or the peripheral link went out of service or came back.
//   service-event out|back PID CAUSE [DEVICE]
// builds the body {int32 PID; CSTA record} whose record is the unsolicited event (eventClass 4, eventType
// 97 out or 96 back) with a 140-byte fixed part: a 32-bit 0 at image offset 8, the device text (at most 63
// characters, NUL-padded to 64) at image offset 12 and the 32-bit cause at image offset 76; no private data.
#pragma once

#include <cstdint>
#include <sstream>
#include <vector>

namespace qtf_sim {

// The body of the "service-event" line's arguments → false when they do not parse.
bool ServiceEventBody(std::istringstream& in, std::vector<uint8_t>* body);

}  // namespace qtf_sim
