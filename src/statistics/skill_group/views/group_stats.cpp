/*
 * Turns a skill group's buckets, agent counts and call queue into the four word blocks of a
 * statistics answer. The real-time block is written value by value, while the other three share
 * one table of words: each block method supplies a function that gets a word's value from its
 * buckets, and FillCounterBlock stores the results at the table's offsets. The words that depend
 * on others are then computed from what already stands in the block, so they have to come last.
 * Throughout, -1 means not set and is kept apart from other negative values, which become 0.
 */
#include "statistics/skill_group/views/group_stats.h"

#include <algorithm>
#include <cstring>

#include "controller/peripheral_base/peripheral_base.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/agent_group.h"
#include "statistics/skill_group/data/skill_group_elements.h"
#include "statistics/skill_group/data/skill_group_wzu_data.h"
#include "statistics/skill_group/skill_group_call_queue.h"

namespace group_stats {

// The peripheral's own block wins even if the process's table has one as well. Null is an ordinary
// result, for instance while that table is missing or not initialized, so callers must test for
// it.
QTFCtrlBlock* QtfBlockOf(const AgentGroupPerform& group) {
    PeripheralBase* peripheral = group.GetPeripheral();
    if (peripheral == nullptr) return nullptr;
    if (QTFCtrlBlock* block = peripheral->GetQTFCtrlBlock()) return block;
    QTFCtrlBlocks* blocks = QTFCtrlBlocks::ProcessBlocks();
    if (blocks == nullptr || !blocks->IsInitialized()) return nullptr;
    return blocks->FindByPeripheralClientType(peripheral->GetPeripheralID(), peripheral->GetClientType());
}

}  // namespace group_stats

namespace {

using G = AgentGroup;
using W = SkillGroupWZUData;
namespace gs = group_stats;

// The offset counts bytes, not words. The cast keeps the bit pattern, so -1 is stored as four 0xFF
// bytes.
void Put(uint8_t* block, size_t offset, int32_t value) {
    platform::StoreU32(block + offset, static_cast<uint32_t>(value));
}
// Reads back a word that Put stored, sign included, for the words computed from others.
int32_t Take(const uint8_t* block, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(block + offset));
}

// One word of the counter blocks: a today counter, a state time (today + session), or a word computed
// from the others (the work time, the longest call in queue).
enum class Kind : uint8_t { kCounter, kState, kWorkTime, kLongestCallQ };
// The kind decides which of the other two members counts: field for a counter, state for a state
// time. The other one is a filler that nothing reads.
struct Word {
    Kind kind;
    G::TodayField field;
    G::TimeState state;
};
constexpr Word C(G::TodayField field) {
    return {Kind::kCounter, field, G::kStateLoggedOn};
}
constexpr Word S(G::TimeState state) {
    return {Kind::kState, G::kLoggedOnTimeToday, state};
}
// These two hold the places at index 10 and 20, offsets 40 and 80, so that the words after them
// keep theirs. The table loop skips them and FillCounterBlock stores their values separately.
constexpr Word kWork{Kind::kWorkTime, G::kHandledCallsTimeToday, G::kStateLoggedOn};
constexpr Word kLongest{Kind::kLongestCallQ, G::kLongestCallQToday, G::kStateLoggedOn};

// The 42 words of the five-minute, half-hour and today blocks, at offsets 0, 4, ... 164.
constexpr Word kCounterWords[] = {
    S(G::kStateAvail),
    S(G::kStateLoggedOn),
    S(G::kStateNotReady),
    C(G::kAgentOutCallsToday),
    C(G::kAgentOutCallsTalkTimeToday),
    C(G::kAgentOutCallsTimeToday),
    C(G::kAgentOutCallsOnHoldToday),
    C(G::kAgentOutCallsOnHoldTimeToday),
    C(G::kCallsHandledToday),
    C(G::kHandledCallsTalkTimeToday),
    kWork,
    C(G::kHandledCallsTimeToday),
    C(G::kIncomingCallsOnHoldToday),
    C(G::kIncomingCallsOnHoldTimeToday),
    C(G::kInternalCallsRcvdToday),
    C(G::kInternalCallsRcvdTimeToday),
    C(G::kInternalCallsOnHoldToday),
    C(G::kInternalCallsOnHoldTimeToday),
    C(G::kCallsQToday),
    C(G::kDelayQTimeToday),
    kLongest,
    C(G::kAutoOutCallsToday),
    C(G::kAutoOutCallsTalkTimeToday),
    C(G::kAutoOutCallsTimeToday),
    C(G::kAutoOutCallsOnHoldToday),
    C(G::kAutoOutCallsOnHoldTimeToday),
    C(G::kPreviewCallsToday),
    C(G::kPreviewCallsTalkTimeToday),
    C(G::kPreviewCallsTimeToday),
    C(G::kPreviewCallsOnHoldToday),
    C(G::kPreviewCallsOnHoldTimeToday),
    C(G::kReserveCallsToday),
    C(G::kReserveCallsTalkTimeToday),
    C(G::kReserveCallsTimeToday),
    C(G::kReserveCallsOnHoldToday),
    C(G::kReserveCallsOnHoldTimeToday),
    C(G::kBargeInCallsToday),
    C(G::kInterceptCallsToday),
    C(G::kMonitorCallsToday),
    C(G::kWhisperCallsToday),
    C(G::kEmergencyAssistsToday),
    C(G::kSupervisorAssistCallsToday),
};
// Checks the number of words, not their order. Swapping two entries still compiles but moves their
// values to other offsets, and the work time would read the wrong words if one of its parts moved.
static_assert(sizeof(kCounterWords) / sizeof(kCounterWords[0]) * 4 == gs::kCounterBlockSize);

// The value of a counter or state-time word in a bucket; -1 when not set (a state time whose today value
// is not set).
int32_t ValueOf(const G& bucket, const Word& word) {
    // For counters and state times only; any other kind would be taken for a state time. The today
    // part is tested by itself because a sum would hide its -1: -1 + 20 reads 19.
    if (word.kind == Kind::kCounter) return bucket.GetToday(word.field);
    if (bucket.GetToday(G::TodayFieldOf(word.state)) == -1) return -1;
    return bucket.GetStateTime(word.state);
}

// A negative value other than -1 reads 0.
int32_t ZeroIfNegative(int32_t value) {
    return value < 0 && value != -1 ? 0 : value;
}

// Fills the block's counter and state-time words through `value` and its longest call in queue, then the
// words computed from the others.
template <class Value>
void FillCounterBlock(uint8_t* block, const AgentGroupPerform& group, Value value, int32_t longest) {
    // Entry i belongs at byte i * 4. The value function is called for counters and state times
    // only, so it need not know the computed kinds.
    for (size_t i = 0; i < sizeof(kCounterWords) / sizeof(kCounterWords[0]); ++i) {
        const Word& word = kCounterWords[i];
        if (word.kind == Kind::kCounter || word.kind == Kind::kState) Put(block, i * 4, value(word));
    }
    Put(block, gs::counters::kLongestCallQ, longest);
    // Calls handled never reads as not set: a -1 becomes 0 here.
    Put(block, gs::counters::kCallsHandled, std::max(Take(block, gs::counters::kCallsHandled), 0));
    // The parts are taken from the block, so the work time covers the same span as the words
    // around it. Handled time 100, talk time 60 and hold time 10 leave 30.
    int32_t work = Take(block, gs::counters::kHandledCallsTime) -
                   Take(block, gs::counters::kHandledCallsTalkTime) -
                   Take(block, gs::counters::kIncomingCallsOnHoldTime);
    const QTFCtrlBlock* qtf = gs::QtfBlockOf(group);
    // When outbound agent calls count as handled, their hold time comes off as well: 30 - 5 gives
    // 25, while 30 - 40 falls below zero and is stored as 0.
    if (qtf != nullptr && qtf->GetCountOutboundAgentCallsHandled() != 0)
        work -= Take(block, gs::counters::kAgentOutCallsOnHoldTime);
    Put(block, gs::counters::kWorkTime, std::max(work, 0));
}

}  // namespace

// Writes each of the block's 22 words, so the caller need not clear the block first.
void AgentGroupStats::GetRTGroupStats(uint8_t* block) {
    const SkillGroupWZUData& data = *m_Group.GetSkillGroupWZUData();
    // The order is that of the answer, starting at offset 0; here WorkNotReady comes before
    // WorkReady.
    static constexpr W::Element kCounts[] = {
        W::kAgentsLoggedOn,  W::kAgentsAvail,      W::kAgentsNotReady,     W::kAgentsReady,
        W::kAgentsTalkingIn, W::kAgentsTalkingOut, W::kAgentsTalkingOther, W::kAgentsWorkNotReady,
        W::kAgentsWorkReady, W::kAgentsBusyOther,  W::kAgentsReserved,     W::kAgentsHold,
    };
    for (size_t i = 0; i < sizeof(kCounts) / sizeof(kCounts[0]); ++i)
        Put(block, gs::rt::kAgentsLoggedOn + i * 4, data.Value(kCounts[i]));
    Put(block, gs::rt::kNumHZXAvailable, data.Value(W::kNumHZXAvailable));
    Put(block, gs::rt::kNumApplicationAvailable, data.Value(W::kNumApplicationAvailable));
    SkillGroupCallQueue& queue = GetSkillGroupCallQueue();
    const int32_t queued = m_Group.IsSuppliedByPeripheral(SKILL_GROUP_CALLS_Q_TODAY) != 0
                               ? -1
                               : queue.GetNumCallsQueued(m_Group);
    Put(block, gs::rt::kCallsQueued, queued);
    Put(block, gs::rt::kRouterCallsInQueue, m_Group.GetRouterCallsInQueue());
    // Decided by its own element, apart from the calls queued: either can be -1 while the other is
    // counted from the queue.
    Put(block, gs::rt::kTotalQueueTime,
        m_Group.IsSuppliedByPeripheral(SKILL_GROUP_DELAY_Q_TIME_TODAY) != 0
            ? -1
            : queue.GetTotalQueueTime(m_Group));
    // A supplied value is taken as it is, whatever the queue holds. Otherwise the queue is asked
    // only if it has calls; an empty queue, or a calls-queued word of -1, leaves 0.
    int32_t longest = 0;
    if (m_Group.IsSuppliedByPeripheral(SKILL_GROUP_LONGEST_CALL_Q) != 0) {
        longest = data.Value(W::kLongestCallQ);
    } else if (queued > 0) {
        longest = queue.GetLongestCallQueueTime(m_Group);
    }
    Put(block, gs::rt::kLongestCallQ, longest);
    Put(block, gs::rt::kLongestRouterCallQ, m_Group.GetLongestRouterCallInQueueTime());
    Put(block, gs::rt::kTalkingAutoOut, data.Value(W::kTalkingAutoOut));
    Put(block, gs::rt::kTalkingPreview, data.Value(W::kTalkingPreview));
    Put(block, gs::rt::kTalkingReserve, data.Value(W::kTalkingReserve));
}

void AgentGroupStats::GetTo5GroupStats(uint8_t* block) {
    G* current = m_Group.GetCurrentBucket(AgentGroupPerform::kRead);
    G* oldest = m_Group.GetOldestBucket();
    // Across the start of the day the today counters restarted: the previous interval's end bridges it.
    const bool acrossDayStart = m_Group.IsWindowAcrossDayStart(current, oldest);
    // Null unless the window crosses the start of the day, so the pointer also serves as the flag
    // inside the value function.
    const G* previous = acrossDayStart ? m_Group.GetPreviousHHBucket() : nullptr;
    // Growth since the oldest bucket. Across the day start, the old day's part is added to the new
    // day's count: with 320 at the previous interval's end, 300 in the oldest bucket and 40 now,
    // 320 - 300 + 40 gives 60. If the previous end is not set, the word reads 0 rather than -1.
    auto value = [&](const Word& word) {
        const int32_t now = ValueOf(*current, word);
        const int32_t then = ValueOf(*oldest, word);
        if (now == -1 || then == -1) return -1;
        int32_t difference = now - then;
        if (previous != nullptr) {
            const int32_t end = ValueOf(*previous, word);
            difference = end == -1 ? 0 : end + difference;
        }
        return std::max(difference, 0);
    };
    // A maximum cannot be formed by subtraction, so the largest value in the window is taken. It
    // stays -1 if no bucket has one; other negative values count as 0.
    int32_t longest = -1;
    auto take = [&longest](int32_t candidate) {
        if (candidate == -1) return;
        longest = std::max(longest, std::max(candidate, 0));
    };
    m_Group.ForEachWindowBucket([&take](G& bucket) { take(bucket.GetLongestCallQToday()); });
    // Meeting the same bucket twice would not change a maximum.
    take(oldest->GetLongestCallQToday());
    FillCounterBlock(block, m_Group, value, longest);
}

void AgentGroupStats::GetHalfGroupStats(uint8_t* block) {
    const G* current = m_Group.GetCurrentBucket(AgentGroupPerform::kRead);
    const G* halfHour = m_Group.GetCurrentHHBucket();
    auto value = [&](const Word& word) {
        const int32_t now = ValueOf(*current, word);
        const int32_t start = ValueOf(*halfHour, word);
        if (now == -1 || start == -1) return -1;
        return std::max(now - start, 0);
    };
    // The longest call is the current bucket's own value, whatever the half-hour bucket holds: 90
    // now against 400 there gives 90.
    FillCounterBlock(block, m_Group, value, ZeroIfNegative(current->GetLongestCallQToday()));
}

void AgentGroupStats::GetTodayGroupStats(uint8_t* block) {
    const G* current = m_Group.GetCurrentBucket(AgentGroupPerform::kRead);
    const G* halfHour = m_Group.GetCurrentHHBucket();
    auto value = [&](const Word& word) {
        const int32_t today = ValueOf(*current, word);
        if (word.kind == Kind::kCounter || today == -1) return ZeroIfNegative(today);
        // The state times count from the session times the interval started with.
        int32_t base = 0;
        // The table holds these three states only, and each has its own base. A today time of 300
        // with a session of 20 and a base of 5 gives 315. A state added to the table without a
        // line here would keep base 0.
        if (word.state == G::kStateAvail) base = m_Group.GetBaseAvailTimeSession();
        if (word.state == G::kStateLoggedOn) base = m_Group.GetBaseLoggedOnTimeSession();
        if (word.state == G::kStateNotReady) base = m_Group.GetBaseNotReadyTimeSession();
        return std::max(today - base, 0);
    };
    const int32_t bucketLongest = current->GetLongestCallQToday();
    const int32_t halfLongest = halfHour->GetLongestCallQToday();
    // The larger of the two buckets, such as 120 for 90 and 120. An unset half-hour value is left
    // out first; otherwise -1 would beat a bucket value of -5 and the word would read as not set
    // instead of 0.
    const int32_t longest = halfLongest == -1 ? bucketLongest : std::max(bucketLongest, halfLongest);
    FillCounterBlock(block, m_Group, value, ZeroIfNegative(longest));
}

void AgentGroupStats::FillGroupStatsBody(uint8_t* body) {
    // All bits set make every word -1, so a word that no block wrote would read as not set. The
    // caller provides all 612 bytes; the first 20 are left as they are.
    std::memset(body + gs::kRTBlockOffset, 0xFF, gs::kBodySize - gs::kRTBlockOffset);
    GetRTGroupStats(body + gs::kRTBlockOffset);
    GetTo5GroupStats(body + gs::kTo5BlockOffset);
    GetHalfGroupStats(body + gs::kHalfBlockOffset);
    GetTodayGroupStats(body + gs::kTodayBlockOffset);
}
