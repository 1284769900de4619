// The skill-group statistics a CTI client asks for (CTI_GET_GROUP_STATS_RESP): behind the answer's
// 20-byte header, four blocks of signed 32-bit little-endian words that a skill group's statistics fill,
// each a difference of its buckets or a value of the moment. A word nothing fills reads -1.
//
// Body layout (bytes): header 0-19 (the CTI side's), real-time block 20-107 (88 bytes), five-minute
// block 108-275, half-hour block 276-443, today block 444-611 (168 bytes each, one layout).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class AgentGroupPerform;
class QTFCtrlBlock;

namespace group_stats {

inline constexpr size_t kRTBlockSize = 88;
inline constexpr size_t kCounterBlockSize = 168;
inline constexpr size_t kRTBlockOffset = 20;
inline constexpr size_t kTo5BlockOffset = kRTBlockOffset + kRTBlockSize;
inline constexpr size_t kHalfBlockOffset = kTo5BlockOffset + kCounterBlockSize;
inline constexpr size_t kTodayBlockOffset = kHalfBlockOffset + kCounterBlockSize;
inline constexpr size_t kBodySize = kTodayBlockOffset + kCounterBlockSize;
static_assert(kTo5BlockOffset == 108 && kHalfBlockOffset == 276 && kTodayBlockOffset == 444);
static_assert(kBodySize == 612);

// Offsets inside the real-time block.
namespace rt {
inline constexpr size_t kAgentsLoggedOn = 0;  // then the other eleven agent counts, 4 bytes apart
inline constexpr size_t kNumHZXAvailable = 48;
inline constexpr size_t kNumApplicationAvailable = 52;
inline constexpr size_t kCallsQueued = 56;
inline constexpr size_t kRouterCallsInQueue = 60;
inline constexpr size_t kTotalQueueTime = 64;
inline constexpr size_t kLongestCallQ = 68;
inline constexpr size_t kLongestRouterCallQ = 72;
inline constexpr size_t kTalkingAutoOut = 76;
inline constexpr size_t kTalkingPreview = 80;
inline constexpr size_t kTalkingReserve = 84;
static_assert(kTalkingReserve + 4 == kRTBlockSize);
}  // namespace rt

// Offsets inside the five-minute, half-hour and today blocks.
namespace counters {
inline constexpr size_t kAvailTime = 0;
inline constexpr size_t kLoggedOnTime = 4;
inline constexpr size_t kNotReadyTime = 8;
inline constexpr size_t kAgentOutCallsOnHoldTime = 28;
inline constexpr size_t kCallsHandled = 32;
inline constexpr size_t kHandledCallsTalkTime = 36;
inline constexpr size_t kWorkTime = 40;
inline constexpr size_t kHandledCallsTime = 44;
inline constexpr size_t kIncomingCallsOnHoldTime = 52;
inline constexpr size_t kLongestCallQ = 80;
inline constexpr size_t kSupervisorAssistCalls = 164;
static_assert(kSupervisorAssistCalls + 4 == kCounterBlockSize);
}  // namespace counters

// The QTF control block of the skill group's peripheral: the peripheral's own, else the process's block of
// the peripheral's id and client type; none without a peripheral.
QTFCtrlBlock* QtfBlockOf(const AgentGroupPerform& group);

}  // namespace group_stats

// The four blocks of one skill group, each written at the address given (the block's first byte).
class AgentGroupStats {
  public:
    explicit AgentGroupStats(AgentGroupPerform& group) : m_Group(group) {}

    // The agent counts and queue figures of the moment.
    void GetRTGroupStats(uint8_t* block);
    // Current bucket against the oldest bucket of the window.
    void GetTo5GroupStats(uint8_t* block);
    // Current bucket against the current half-hour bucket.
    void GetHalfGroupStats(uint8_t* block);
    // The current bucket: the day so far.
    void GetTodayGroupStats(uint8_t* block);
    // Bytes 20 to 611 of an answer body: -1 everywhere, then the four blocks in order.
    void FillGroupStatsBody(uint8_t* body);

  private:
    AgentGroupPerform& m_Group;
};
