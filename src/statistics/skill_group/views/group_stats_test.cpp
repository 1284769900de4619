/*
 * Checks the words of the statistics blocks against values worked out by hand, from single
 * counters up to the whole answer body. Tests set up a group's buckets, counts or queued calls,
 * have AgentGroupStats write into a raw buffer and read the words back by offset. The counter
 * offsets stand here as literal numbers, so a reordered table in the code under test shows up as a
 * failure. The fixture fixes the clock, on which the queue ages depend, and owns the QTF block
 * that some peripherals point to.
 */
#include "statistics/skill_group/views/group_stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace group_stats_test_local {

using G = AgentGroup;
using W = SkillGroupWZUData;
namespace gs = group_stats;

// Word n of the result is the one at byte offset n * 4. The size must be a multiple of 4, or the
// last load would run past the block.
std::vector<int32_t> Words(const uint8_t* block, size_t size) {
    std::vector<int32_t> words;
    for (size_t offset = 0; offset < size; offset += 4)
        words.push_back(static_cast<int32_t>(platform::LoadU32(block + offset)));
    return words;
}

// The counters of the five-minute, half-hour and today blocks at their offsets (the state times, the work
// time and the longest call in queue are tested on their own).
struct CounterAt {
    G::TodayField field;
    size_t offset;
};
// Besides the words named above, three parts of the work time are absent: offsets 36, 44 and 52.
// The today test sets and checks those with values of their own.
constexpr CounterAt kCounterLayout[] = {
    {G::kAgentOutCallsToday, 12},
    {G::kAgentOutCallsTalkTimeToday, 16},
    {G::kAgentOutCallsTimeToday, 20},
    {G::kAgentOutCallsOnHoldToday, 24},
    {G::kAgentOutCallsOnHoldTimeToday, 28},
    {G::kCallsHandledToday, 32},
    {G::kIncomingCallsOnHoldToday, 48},
    {G::kInternalCallsRcvdToday, 56},
    {G::kInternalCallsRcvdTimeToday, 60},
    {G::kInternalCallsOnHoldToday, 64},
    {G::kInternalCallsOnHoldTimeToday, 68},
    {G::kCallsQToday, 72},
    {G::kDelayQTimeToday, 76},
    {G::kAutoOutCallsToday, 84},
    {G::kAutoOutCallsTalkTimeToday, 88},
    {G::kAutoOutCallsTimeToday, 92},
    {G::kAutoOutCallsOnHoldToday, 96},
    {G::kAutoOutCallsOnHoldTimeToday, 100},
    {G::kPreviewCallsToday, 104},
    {G::kPreviewCallsTalkTimeToday, 108},
    {G::kPreviewCallsTimeToday, 112},
    {G::kPreviewCallsOnHoldToday, 116},
    {G::kPreviewCallsOnHoldTimeToday, 120},
    {G::kReserveCallsToday, 124},
    {G::kReserveCallsTalkTimeToday, 128},
    {G::kReserveCallsTimeToday, 132},
    {G::kReserveCallsOnHoldToday, 136},
    {G::kReserveCallsOnHoldTimeToday, 140},
    {G::kBargeInCallsToday, 144},
    {G::kInterceptCallsToday, 148},
    {G::kMonitorCallsToday, 152},
    {G::kWhisperCallsToday, 156},
    {G::kEmergencyAssistsToday, 160},
    {G::kSupervisorAssistCallsToday, 164},
};

class GroupStatsTest : public skill_group_test::SkillGroupTest {
  protected:
    // Starts each test at the same clock time, so an age depends only on how far the test moves
    // the clock.
    void SetUp() override {
        SkillGroupTest::SetUp();
        info->SetCurrentTime(kStart, 0);
    }
    // The listed peripherals were given a plain pointer to the block in qtf. They are cleared
    // before the base fixture tears down; clearing one that a test has already detached changes
    // nothing.
    void TearDown() override {
        for (PeripheralBase* peripheral : attached) peripheral->SetQTFCtrlBlock(nullptr);
        SkillGroupTest::TearDown();
    }
    // The peripheral's own QTF block, counting outbound agent calls as handled or not.
    void AttachQtf(PeripheralBase* peripheral, int32_t countOutbound, int32_t ignoreNotConfigSG = 0) {
        // There is one block at a time: a second call destroys the first. A peripheral attached
        // earlier must be detached before that, or its pointer refers to a destroyed block.
        qtf = std::make_unique<QTFCtrlBlock>(1, 3, "qtf1");
        qtf->SetCountOutboundAgentCallsHandled(countOutbound);
        qtf->SetIgnoreNotConfigSG(ignoreNotConfigSG);
        peripheral->SetQTFCtrlBlock(qtf.get());
        attached.push_back(peripheral);
    }
    // Every counter of the layout set to 1000 + its offset in the current bucket.
    static void FillLayout(G* bucket, int32_t base) {
        // A value carries its own offset, so a word in the wrong place can be recognized: with
        // base 1000, 1072 belongs at offset 72.
        for (const CounterAt& c : kCounterLayout)
            bucket->SetToday(c.field, base + static_cast<int32_t>(c.offset));
    }

    std::unique_ptr<QTFCtrlBlock> qtf;
    std::vector<PeripheralBase*> attached;
};

TEST_F(GroupStatsTest, RealTimeBlockTakesTheCountsAndTheQueueOfTheMoment) {
    struct Case {
        const char* what;
        int32_t clientType;
        int32_t queued;
        std::vector<int32_t> queueWords;  // offsets 56 to 68
    };
    // In the third case three calls are queued as in the first, but the peripheral supplies the
    // figures: the counted ones read -1 and the longest call is the 77 stored in the counts. The
    // first two cases store 77 as well and must not show it.
    const Case cases[] = {
        {"queue of the skill group", 30, 3, {3, 2, 50, 20}},
        {"empty queue: no queue time, no longest call", 30, 0, {0, 2, 0, 0}},
        // The VRU peripheral supplies the calls queued (52), the queue time (53) and the longest call (29).
        {"supplied by the peripheral", 13, 3, {-1, 2, -1, 77}},
    };
    skill_group_test::TestCalls calls;
    uint64_t now = kStart;
    // Moves the test's own time forward and sets the clock to it; the time runs on from case to
    // case.
    auto pass = [&](int32_t seconds) {
        now += static_cast<uint64_t>(seconds) * skill_group_test::kSecond;
        info->SetCurrentTime(now, 0);
    };
    // Each case gets a peripheral id of its own, and so a group that earlier cases have not
    // touched.
    int32_t id = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentGroupPerform* group = Group(Peripheral(c.clientType, id++));
        W& data = *group->GetSkillGroupWZUData();
        // Listed in the order of the block, so the values 1 to 12 must come out in sequence; a
        // swap of the two work states would show as 9 before 8.
        const W::Element counts[] = {W::kAgentsLoggedOn,     W::kAgentsAvail,        W::kAgentsNotReady,
                                     W::kAgentsReady,        W::kAgentsTalkingIn,    W::kAgentsTalkingOut,
                                     W::kAgentsTalkingOther, W::kAgentsWorkNotReady, W::kAgentsWorkReady,
                                     W::kAgentsBusyOther,    W::kAgentsReserved,     W::kAgentsHold};
        for (int32_t i = 0; i < 12; ++i) data[counts[i]].Set(i + 1);
        data[W::kNumHZXAvailable].Set(13);
        data[W::kNumApplicationAvailable].Set(14);
        data[W::kLongestCallQ].Set(77);
        data[W::kTalkingAutoOut].Set(21);
        data[W::kTalkingPreview].Set(22);
        data[W::kTalkingReserve].Set(23);
        // Calls queued 20, 20 and 10 seconds ago: 50 seconds in all, the longest 20.
        std::vector<Call*> queued;
        // The clock moves on 10 seconds before the third call and 10 more after it, which gives
        // the ages 20, 20 and 10.
        for (int32_t n = 0; n < c.queued; ++n) {
            if (n == 2) pass(10);
            queued.push_back(calls.Queued(100 * id + n));
            group->AddQueuedCall(*queued.back());
        }
        pass(c.queued > 2 ? 10 : 20);
        group->SetRouterCallsInQueue(2, 0);
        group->SetLongestRouterCallInQueue(45);

        uint8_t block[gs::kRTBlockSize];
        // A fill pattern that matches no expected word, so a word left unwritten fails the
        // comparison.
        std::memset(block, 0xAB, sizeof block);
        AgentGroupStats(*group).GetRTGroupStats(block);
        // Offsets 0 to 52, then the case's own words at 56 to 68, then the router call's age and
        // the three talking counts: 22 words in all.
        std::vector<int32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        expected.insert(expected.end(), c.queueWords.begin(), c.queueWords.end());
        expected.insert(expected.end(), {45, 21, 22, 23});
        EXPECT_EQ(Words(block, sizeof block), expected);
        // Takes the calls out again so that no case leaves entries behind in the queue.
        for (Call* call : queued) group->RemoveQueuedCall(*call);
    }
}

TEST_F(GroupStatsTest, RouterQueueAgeCountsFromTheLongestCallAndIsZeroWithoutOne) {
    AgentGroupPerform* group = Group(Peripheral(30));
    struct Case {
        int32_t callsInQueue;
        int32_t seconds;
        int32_t age;
    };
    // One group runs through all the cases, so each call has to replace what the case before it
    // set. A negative age of -5 reads 0.
    for (const Case c : {Case{3, 0, 0}, Case{0, 0, 0}, Case{1, 45, 45}, Case{1, -5, 0}}) {
        group->SetRouterCallsInQueue(c.callsInQueue, 0);
        group->SetLongestRouterCallInQueue(c.seconds);
        EXPECT_EQ(group->GetLongestRouterCallInQueueTime(), c.age) << c.callsInQueue << "/" << c.seconds;
    }
    // A later clock ages the call.
    group->SetLongestRouterCallInQueue(45);
    // The clock counts 10000000 units to a second, so this is 15 seconds later. The age grows from
    // 45 to 60 without a new report.
    info->SetCurrentTime(kStart + 15ull * 10000000, 0);
    EXPECT_EQ(group->GetLongestRouterCallInQueueTime(), 60);
    // The two arguments are added: 2 + 1 gives 3.
    group->SetRouterCallsInQueue(2, 1);
    EXPECT_EQ(group->GetRouterCallsInQueue(), 3);
}

TEST_F(GroupStatsTest, TodayBlockIsTheCurrentBucketWithItsGoldenLayout) {
    AgentGroupPerform* group = Group(Peripheral(30));
    G* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
    // Fills the whole layout first; the calls after it overwrite single counters, so the order
    // matters.
    FillLayout(current, 1000);
    current->SetToday(G::kBargeInCallsToday, -5);  // a negative value other than -1 reads 0
    current->SetToday(G::kMonitorCallsToday, -1);
    current->SetToday(G::kHandledCallsTimeToday, 100);
    current->SetToday(G::kHandledCallsTalkTimeToday, 60);
    current->SetToday(G::kIncomingCallsOnHoldTimeToday, 10);
    // State times are today plus session: 300 + 20 gives the 320 at offset 0, and 500 + 40 the 540
    // at offset 4. The not-ready time has no today value and must stay -1.
    current->SetToday(G::kAvailTimeToday, 300);
    current->SetStateSession(G::kStateAvail, 20);
    current->SetToday(G::kLoggedOnTimeToday, 500);
    current->SetStateSession(G::kStateLoggedOn, 40);
    current->SetToday(G::kNotReadyTimeToday, -1);
    current->SetToday(G::kLongestCallQToday, 90);
    // Larger than the current bucket's 90, so the block must show 120.
    group->GetCurrentHHBucket()->StoreToday(G::kLongestCallQToday, 120);

    uint8_t block[gs::kCounterBlockSize];
    AgentGroupStats(*group).GetTodayGroupStats(block);
    // Three rows of 14 words, starting at offsets 0, 56 and 112. The 30 at offset 40 is the work
    // time, 100 - 60 - 10. The block is not preset, so every word has to be written for the
    // comparison to hold.
    const std::vector<int32_t> expected = {
        320,  540,  -1,   1012, 1016, 1020, 1024, 1028, 1032, 60,   30,   100,  1048, 10,
        1056, 1060, 1064, 1068, 1072, 1076, 120,  1084, 1088, 1092, 1096, 1100, 1104, 1108,
        1112, 1116, 1120, 1124, 1128, 1132, 1136, 1140, 0,    1148, -1,   1156, 1160, 1164,
    };
    EXPECT_EQ(Words(block, sizeof block), expected);
}

TEST_F(GroupStatsTest, WorkTimeLeavesOutTalkAndHoldAndOutboundHoldWhenOutboundCountsAsHandled) {
    struct Case {
        int32_t countOutbound;
        int32_t outboundHold;
        int32_t work;
    };
    int32_t id = 5;
    // Without the flag the 40 seconds of outbound hold are ignored and 100 - 60 - 10 leaves 30.
    // With it, 30 - 40 is cut off at 0 and 30 - 5 gives 25.
    for (const Case c : {Case{0, 40, 30}, Case{1, 40, 0}, Case{1, 5, 25}}) {
        PeripheralBase* peripheral = Peripheral(30, id++);
        AttachQtf(peripheral, c.countOutbound);
        AgentGroupPerform* group = Group(peripheral);
        G* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
        current->SetToday(G::kHandledCallsTimeToday, 100);
        current->SetToday(G::kHandledCallsTalkTimeToday, 60);
        current->SetToday(G::kIncomingCallsOnHoldTimeToday, 10);
        current->SetToday(G::kAgentOutCallsOnHoldTimeToday, c.outboundHold);
        uint8_t block[gs::kCounterBlockSize];
        AgentGroupStats(*group).GetTodayGroupStats(block);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(block + gs::counters::kWorkTime)), c.work)
            << c.countOutbound << "/" << c.outboundHold;
        // Has to happen before the next round, because AttachQtf then destroys the block this
        // peripheral points to.
        peripheral->SetQTFCtrlBlock(nullptr);
    }
}

TEST_F(GroupStatsTest, HalfHourBlockIsTheDifferenceToTheIntervalStart) {
    AgentGroupPerform* group = Group(Peripheral(30));
    G* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
    FillLayout(current, 1000);
    G* start = group->GetCurrentHHBucket();
    // With 1000 at the start and 1000 plus the offset now, each difference is the offset itself.
    // The three exceptions are stored after this loop so that it does not overwrite them.
    for (const CounterAt& c : kCounterLayout) start->StoreToday(c.field, 1000);
    start->StoreToday(G::kInterceptCallsToday, -1);  // not set at the start: not set
    start->StoreToday(G::kMonitorCallsToday, 5000);  // above the current value: 0
    start->StoreToday(G::kCallsHandledToday, -1);    // calls handled never read below 0
    current->SetToday(G::kAvailTimeToday, 300);
    current->SetStateSession(G::kStateAvail, 20);
    start->StoreToday(G::kAvailTimeToday, 100);
    start->SetStateSession(G::kStateAvail, 0);
    current->SetToday(G::kLongestCallQToday, 90);
    start->StoreToday(G::kLongestCallQToday, 400);  // the block shows the current value

    uint8_t block[gs::kCounterBlockSize];
    AgentGroupStats(*group).GetHalfGroupStats(block);
    const std::vector<int32_t> words = Words(block, sizeof block);
    // 300 + 20 now, less 100 + 0 at the start.
    EXPECT_EQ(words[0], 220);
    for (const CounterAt& c : kCounterLayout) {
        int32_t expected = static_cast<int32_t>(c.offset);
        if (c.field == G::kInterceptCallsToday) expected = -1;
        if (c.field == G::kMonitorCallsToday || c.field == G::kCallsHandledToday) expected = 0;
        EXPECT_EQ(words[c.offset / 4], expected) << "offset " << c.offset;
    }
    EXPECT_EQ(words[gs::counters::kLongestCallQ / 4], 90);
}

TEST_F(GroupStatsTest, FiveMinuteBlockBridgesOnlyTheStartOfTheDay) {
    struct Case {
        const char* what;
        int32_t oldestHalfHour;   // the current bucket is stamped 40
        int32_t periphHalfHour;   // the peripheral's half hour of the day
        int32_t previousHandled;  // the previous interval's end; -1 not set
        int32_t handled;          // the five-minute calls handled
    };
    // The day start is bridged only if the oldest bucket has another half-hour stamp and the
    // peripheral's half hour is 0. The last case differs in that second condition alone: its
    // window crosses an interval change at half hour 5, so 40 - 300 is cut off at 0.
    const Case cases[] = {
        {"same interval", 40, 0, 320, 0},                 // 40 - 300: below 0
        {"across the start of the day", 39, 0, 320, 60},  // 320 - 300 + 40
        {"start of the day, previous not set", 39, 0, -1, 0},
        {"across another interval change", 39, 5, 320, 0},
    };
    int32_t id = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPeriphHalfHour(c.periphHalfHour);
        AgentGroupPerform* group = Group(Peripheral(30, id++));
        G* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
        current->SetToday(G::kCallsHandledToday, 40);
        current->SetToday(G::kCallsQToday, 70);
        G* oldest = group->GetOldestBucket();
        // The stamp, not the counter values, makes the window look as if it crossed an interval.
        oldest->SetAbsoluteHalfHour(c.oldestHalfHour);
        oldest->StoreToday(G::kCallsHandledToday, 300);
        oldest->StoreToday(G::kCallsQToday, 20);
        // The previous value is looked up word by word: where calls handled is not set and reads
        // 0, calls queued still has its 20 and is bridged.
        group->GetPreviousHHBucket()->StoreToday(G::kCallsHandledToday, c.previousHandled);
        group->GetPreviousHHBucket()->StoreToday(G::kCallsQToday, 20);
        uint8_t block[gs::kCounterBlockSize];
        AgentGroupStats(*group).GetTo5GroupStats(block);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(block + gs::counters::kCallsHandled)), c.handled);
        const int32_t queued = static_cast<int32_t>(platform::LoadU32(block + 72));
        const bool bridged = c.oldestHalfHour != 40 && c.periphHalfHour == 0;
        // 70 - 20 gives 50; a bridged window adds the previous interval's 20 and gives 70.
        EXPECT_EQ(queued, bridged ? 70 : 50);
    }
}

TEST_F(GroupStatsTest, FiveMinuteLongestCallIsTheLargestOfTheWindow) {
    AgentGroupPerform* group = Group(Peripheral(30));
    G* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
    const int32_t last = group->GetNumPerfBuckets() - 1;
    G* earlier = group->GetBucket(last);  // the slot before the current one
    G* oldest = group->GetOldestBucket();
    // The cases need three separate buckets. If two were the same, a later store would overwrite
    // an earlier one and the expected maximum would mean nothing.
    ASSERT_NE(earlier, current);
    ASSERT_NE(earlier, oldest);
    struct Case {
        int32_t current, earlier, oldest, longest;
    };
    // The largest value may sit in a bucket between the two ends, as 90 does. A single -1 is
    // passed over, three of them give -1, and -4 counts as a set value that reads 0.
    for (const Case c :
         {Case{30, 90, 50, 90}, Case{30, -1, 50, 50}, Case{-1, -1, -1, -1}, Case{-4, -1, -1, 0}}) {
        current->StoreToday(G::kLongestCallQToday, c.current);
        earlier->StoreToday(G::kLongestCallQToday, c.earlier);
        oldest->StoreToday(G::kLongestCallQToday, c.oldest);
        uint8_t block[gs::kCounterBlockSize];
        AgentGroupStats(*group).GetTo5GroupStats(block);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(block + gs::counters::kLongestCallQ)), c.longest)
            << c.current << "/" << c.earlier << "/" << c.oldest;
    }
}

TEST_F(GroupStatsTest, TheBodyCarriesTheFourBlocksBehindAnUntouchedHeader) {
    AgentGroupPerform* group = Group(Peripheral(30));
    // One value near each end of the body: the agent count is its first word after the header, and
    // the assist calls are its last word, at 444 + 164 = 608.
    group->GetSkillGroupWZUData()->operator[](W::kAgentsLoggedOn).Set(4);
    group->GetCurrentBucket(AgentGroupPerform::kWrite)->SetToday(G::kSupervisorAssistCallsToday, 9);
    uint8_t body[gs::kBodySize];
    std::memset(body, 0x11, sizeof body);
    AgentGroupStats(*group).FillGroupStatsBody(body);
    EXPECT_EQ(body[0], 0x11);
    EXPECT_EQ(body[19], 0x11);
    EXPECT_EQ(platform::LoadU32(body + gs::kRTBlockOffset), 4u);
    EXPECT_EQ(platform::LoadU32(body + gs::kTodayBlockOffset + gs::counters::kSupervisorAssistCalls), 9u);
    // A second fill over other bytes must give the same result. A word left unwritten would keep
    // 0x22 where the first body has 0x11, so equal bodies show that everything behind the header
    // is written.
    uint8_t again[gs::kBodySize];
    std::memset(again, 0x22, sizeof again);
    AgentGroupStats(*group).FillGroupStatsBody(again);
    EXPECT_EQ(std::memcmp(body + gs::kRTBlockOffset, again + gs::kRTBlockOffset,
                          gs::kBodySize - gs::kRTBlockOffset),
              0);
}

}  // namespace group_stats_test_local
