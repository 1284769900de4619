/*
 * Lays out the three message bodies as fixed-size arrays returned by value, each starting from
 * zeros and filled word by word at the header's offsets.
 */
#include "messages/peripheral/qtf/qtf_mm_messages.h"

#include "platform/byte_order.h"

namespace qtf_mm {

// The peripheral ID goes in twice, once as the header at 0 and once in the record at 8; both
// copies must agree. The flags are stored as given, with no check that they are 0 or 1.
std::array<uint8_t, kSetMMReqSize> BuildSetMMReq(int32_t peripheralID, int32_t sideFlag, int32_t on) {
    std::array<uint8_t, kSetMMReqSize> out{};
    platform::StoreU32(out.data() + kHeaderPeripheralID, static_cast<uint32_t>(peripheralID));
    platform::StoreU32(out.data() + kSideFlag, static_cast<uint32_t>(sideFlag));
    platform::StoreU32(out.data() + kPeripheralID, static_cast<uint32_t>(peripheralID));
    platform::StoreU32(out.data() + kOn, static_cast<uint32_t>(on));
    return out;
}

std::array<uint8_t, kMMStateSize> BuildMMState(int32_t peripheralID, int32_t sideFlag) {
    std::array<uint8_t, kMMStateSize> out{};
    platform::StoreU32(out.data() + kHeaderPeripheralID, static_cast<uint32_t>(peripheralID));
    platform::StoreU32(out.data() + kSideFlag, static_cast<uint32_t>(sideFlag));
    platform::StoreU32(out.data() + kPeripheralID, static_cast<uint32_t>(peripheralID));
    return out;
}

std::array<uint8_t, kHeartBeatSize> BuildHeartBeat(int32_t peripheralID) {
    std::array<uint8_t, kHeartBeatSize> out{};
    platform::StoreU32(out.data() + kHeaderPeripheralID, static_cast<uint32_t>(peripheralID));
    return out;
}

}  // namespace qtf_mm
