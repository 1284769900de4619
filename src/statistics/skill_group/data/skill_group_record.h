// The skill-group interval record (SKILL_GROUP_INTERVAL_TABLE, table 20): 396 bytes of signed 32-bit
// little-endian words. Bytes 0 to 15 belong to the packer; the skill group fills bytes 16 to 395.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skill_group_record {

inline constexpr size_t kRecordBytes = 396;
inline constexpr size_t kSkillTargetID = 16;
inline constexpr size_t kReportingHalfHour = 20;
inline constexpr size_t kReportingInterval = 24;
inline constexpr size_t kHandledCallsTalkTime = 28;
inline constexpr size_t kCallsHandled = 32;
inline constexpr size_t kHandledCallsTime = 36;
inline constexpr size_t kLoggedOnTime = 40;
inline constexpr size_t kNotReadyTime = 48;
inline constexpr size_t kTalkTime = 52;
inline constexpr size_t kWorkReadyTime = 56;
inline constexpr size_t kWorkNotReadyTime = 60;
inline constexpr size_t kAvgHandledCallsTime = 72;
inline constexpr size_t kAvgHandledCallsTalkTime = 76;
inline constexpr size_t kPercentUtilization = 80;
inline constexpr size_t kCallsAnswered = 84;
inline constexpr size_t kNetTransferOutCalls = 364;
// Seven further words, always -1.
inline constexpr size_t kFirstSpareWord = 368;
inline constexpr size_t kSpareWords = 7;

}  // namespace skill_group_record
