// The maintenance-mode messages of a peripheral to its QTF (class 10): the request to go into or out of
// maintenance mode and the maintenance-mode state message that ends the hand-over; and the QTF heartbeat.
// Each body is the 4-byte header (the peripheral id) and the record; all fields 32-bit little-endian. Side
// flags: 1 side A, 0 side B.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qtf_mm {

inline constexpr uint8_t HEART_BEAT_EVENT = 14;
inline constexpr uint8_t QTF_SET_MM_REQ = 34;
inline constexpr uint8_t QTF_MM_STATE = 35;

// QTF_SET_MM_REQ, 16 bytes: @0 peripheral id (header), @4 side flag, @8 peripheral id, @12 on (1 on, 0 off).
inline constexpr size_t kSetMMReqSize = 16;
// QTF_MM_STATE, 12 bytes: @0 peripheral id (header), @4 side flag, @8 peripheral id.
inline constexpr size_t kMMStateSize = 12;
// HEART_BEAT_EVENT, 4 bytes: @0 peripheral id (header), no record.
inline constexpr size_t kHeartBeatSize = 4;
inline constexpr size_t kHeaderPeripheralID = 0;
inline constexpr size_t kSideFlag = 4;
inline constexpr size_t kPeripheralID = 8;
inline constexpr size_t kOn = 12;

std::array<uint8_t, kSetMMReqSize> BuildSetMMReq(int32_t peripheralID, int32_t sideFlag, int32_t on);
std::array<uint8_t, kMMStateSize> BuildMMState(int32_t peripheralID, int32_t sideFlag);
std::array<uint8_t, kHeartBeatSize> BuildHeartBeat(int32_t peripheralID);

}  // namespace qtf_mm
