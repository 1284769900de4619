// Values the intake's sources share: the system id of the central controller in the messages sent to it,
// and the state version the model checksums of the traces are computed over.
#pragma once

#include <cstdint>

namespace intake_constants {

inline constexpr uint8_t kCentralSystemID = 0;
// The state version of a model: checksums are computed over the version the transfer uses.
inline constexpr uint16_t kChecksumVersion = 1;

}  // namespace intake_constants
