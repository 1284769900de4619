// Where a peripheral's messages to the central controller and to the CTI servers go. Peripheral-data
// messages (class 130) go to the KQ agent process (destination 1, its XRB handle, destination system 0);
// CTI channel messages (class 17) go to one CTI server's XRB handle (destination 3, system 255). The
// default builds them with QVOOutput; tests install a recorder (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "controller/seams/installed.h"

inline constexpr uint8_t kPeripheralDataClass = 130;
inline constexpr uint8_t kCTIChannelClass = 17;

class PeripheralOutput {
  public:
    virtual ~PeripheralOutput() = default;
    // `subHeaderType` is the message's priority byte of the sub-header. The body is read during the call
    // only (a sender may hand its own buffer, e.g. a record stream's open message).
    virtual void SendToKQAgent(uint8_t type, uint8_t subHeaderType, std::span<const uint8_t> body);
    virtual void SendToCTIServer(uint8_t xrbHandle, uint8_t type, uint8_t subHeaderType,
                                 const std::vector<uint8_t>& body);
};
// Its default is the real behaviour: the programs install it as the provider (tests install doubles).
QVO_SEAM(PeripheralOutput)
