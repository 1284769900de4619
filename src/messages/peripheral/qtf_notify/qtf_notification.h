// QVO's notifications to a QTF: a CSTA private event (eventClass 6, eventType 93) whose area-2 data is one
// 2872-byte block, zero except for a 32-bit notification code at offset 0 and the fields of that code. The
// block is written field by field, little-endian; the caller's records are copied as they stand. One row
// per code gives its sender and the size of what follows the code.
//
//   code  sender                                   after the code
//   3     SendQTFHalfHourInd                       nothing
//   5     GetPeripheralTimeReq                     @4 int32 value of the central controller's request
//   10    SendCallPreRouteIndToQTF                 @4 the 2644-byte call pre-route record
//   19    SendPreCallToQTF                         @4 the 2720-byte device-target pre-call record
//   21    NotifyQTFAboutAgentStatus                @4 int32 agent value
//   25    SendLegacyPreCallIndToQTF                @4 the 180-byte legacy pre-call record
//   26    SendDeviceTargetRequeryResultInd         @4 router call key day, @8 router call key call ID, @12 0,
//                                                  @16 target ID, @20 requery result, @24 peripheral call key
//   28    ProcessVoiceAgentAttributeLoginResp      @4 agent skill target ID, @8 0, @12 value
//   29    NotifyQTFAboutAgentStatusEx              @4 int32 agent value
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "messages/peripheral/csta/private_data.h"

namespace qtf_notify {

inline constexpr size_t kBlockSize = 2872;
static_assert(kBlockSize == kPrivateArea2DataMax);

enum Code : int32_t {
    kHalfHourInd = 3,
    kPeripheralTimeReq = 5,
    kCallPreRouteInd = 10,
    kDeviceTargetPreCall = 19,
    kAgentStatus = 21,
    kLegacyPreCallInd = 25,
    kDeviceTargetRequeryResult = 26,
    kVoiceAgentAttributeLoginResp = 28,
    kAgentStatusEx = 29,
};

// Offsets inside the block.
inline constexpr size_t kCode = 0;
inline constexpr size_t kValue = 4;   // codes 5, 21, 29
inline constexpr size_t kRecord = 4;  // codes 10, 19, 25
inline constexpr size_t kRequeryRouterCallKeyDay = 4;
inline constexpr size_t kRequeryRouterCallKeyCallID = 8;
inline constexpr size_t kRequeryReserved = 12;
inline constexpr size_t kRequeryTargetID = 16;
inline constexpr size_t kRequeryResult = 20;
inline constexpr size_t kRequeryPeripheralCallKey = 24;
inline constexpr size_t kLoginAgentSkillTargetID = 4;
inline constexpr size_t kLoginValue = 12;

// Sizes of the callers' records.
inline constexpr size_t kCallPreRouteRecordSize = 2644;
inline constexpr size_t kDeviceTargetPreCallRecordSize = 2720;
inline constexpr size_t kLegacyPreCallRecordSize = 180;
static_assert(kRecord + kDeviceTargetPreCallRecordSize <= kBlockSize);

struct CodeSpec {
    int32_t code;
    const char* sender;
    size_t fieldsSize;  // bytes after the code that the sender may write
};
// The row of a code, or null.
const CodeSpec* FindCode(int32_t code);

// Empties `area` (a 2906-byte private-data area), reserves the whole block zeroed and writes `code` → the
// block's first byte.
uint8_t* BeginBlock(uint8_t* area, int32_t code);

// The blocks of the codes. Each empties `area` first.
void BuildValueBlock(uint8_t* area, int32_t code, int32_t value);  // 5, 21, 29
// 10, 19, 25: at most the code's record size is copied; a shorter record leaves the rest zero.
void BuildRecordBlock(uint8_t* area, int32_t code, std::span<const uint8_t> record);

struct RequeryResult {
    int32_t routerCallKeyDay = 0;
    int32_t routerCallKeyCallID = 0;
    int32_t targetID = 0;
    int32_t requeryResult = 0;
    int32_t peripheralCallKey = 0;
};
void BuildRequeryResultBlock(uint8_t* area, const RequeryResult& result);
void BuildAttributeLoginRespBlock(uint8_t* area, int32_t agentSkillTargetID, int32_t value);

}  // namespace qtf_notify
