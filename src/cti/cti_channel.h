// The CTI channel's own control messages (XRB class 17 between QVO and the CTI server): their byte layouts,
// and the handlers of the CTI server's acknowledgements. Every body begins with the block's CTI number
// (int32); all integers are 32-bit little-endian; texts are floating strings (u16 length, the characters,
// a NUL, zeros to a multiple of 4 bytes). The senders are operations of CTICtrlBlock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CTICtrlBlock;

namespace cti_channel {

inline constexpr uint8_t kClass = 17;
// Message types of the channel's own control messages.
inline constexpr uint8_t kSetIdleReq = 0;
inline constexpr uint8_t kSetActiveReq = 1;
inline constexpr uint8_t kOkAck = 2;
inline constexpr uint8_t kErrorAck = 3;
inline constexpr uint8_t kActiveHeartBeatEvent = 4;
inline constexpr uint8_t kConfigureReq = 5;
inline constexpr uint8_t kTimeNotificationEvent = 6;
inline constexpr uint8_t kHeartBeatEvent = 7;
inline constexpr uint8_t kMaintenanceModeRequest = 122;
inline constexpr uint8_t kMaintenanceModeInProgress = 123;

inline constexpr int32_t kVersion = 8503;
inline constexpr size_t kMaxBuildText = 255;
// The error code of an error acknowledgement that the active side may send while its partner is absent.
inline constexpr int32_t kErrorPartnerAbsent = 0x7FFFFFFF;

// CTI_SET_IDLE_REQ and CTI_SET_ACTIVE_REQ: @0 CTI number, @4 side A flag (1 A, 0 B), @8 the idle
// transaction id (-1 without one) or the QTF heartbeat (-1 off), @12 KQ status, @16 version 8503,
// @20 time stamp (local time as seconds since 1970), @24 the build text as a floating string.
namespace request {
inline constexpr size_t kCTINumber = 0;
inline constexpr size_t kSideA = 4;
inline constexpr size_t kTransactionID = 8;
inline constexpr size_t kQTFHeartBeat = 8;
inline constexpr size_t kKQStatus = 12;
inline constexpr size_t kVersion = 16;
inline constexpr size_t kTime = 20;
inline constexpr size_t kBuildText = 24;
}  // namespace request

// CTI_OK_ACK and CTI_ERROR_ACK: @0 CTI number, @4 side A flag of the answering side (nonzero: A),
// @8 the acknowledged request type, @12 the idle transaction id (OK) or the error code (ERROR).
namespace ack {
inline constexpr size_t kCTINumber = 0;
inline constexpr size_t kSideA = 4;
inline constexpr size_t kRequestType = 8;
inline constexpr size_t kValue = 12;
inline constexpr size_t kSize = 16;
}  // namespace ack

// The local time of the controller as the 32-bit time stamp of the requests (0 before 1900).
uint32_t TimeStamp(uint64_t localTime);
// The body of CTI_SET_IDLE_REQ or CTI_SET_ACTIVE_REQ; `word` is the transaction id or the heartbeat.
std::vector<uint8_t> BuildRequest(int32_t ctiNumber, bool sideA, int32_t word, int32_t kqStatus,
                                  uint32_t time, const char* buildText);

// The handlers of the acknowledgements: the three words after the CTI number.
void ProcessCTIOkAck(CTICtrlBlock& block, int32_t sideFlag, int32_t requestType, int32_t transactionID);
void PlaybackProcessCTIOkAck(CTICtrlBlock& block, int32_t requestType);
void ProcessCTIErrorAck(CTICtrlBlock& block, int32_t sideFlag, int32_t requestType, int32_t errorCode);
void ProcessCTIMaintenanceModeAck(CTICtrlBlock& block, bool accepted);

}  // namespace cti_channel
