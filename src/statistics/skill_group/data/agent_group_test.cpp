#include "statistics/skill_group/data/agent_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"

namespace agent_group_test_local {

class AgentGroupTest : public lnq_test::LnqTest {
  protected:
    void TearDown() override {
        LnqSetTraceMask(0);
        LnqTest::TearDown();
    }
};

TEST_F(AgentGroupTest, ANewBucketHasEveryCounterUnset) {
    AgentGroup bucket(5012, 0);
    for (int32_t f = 0; f < AgentGroup::kTodayFieldCount; ++f)
        EXPECT_EQ(bucket.GetToday(static_cast<AgentGroup::TodayField>(f)), -1)
            << AgentGroup::TodayInfo(static_cast<AgentGroup::TodayField>(f)).memberName;
    EXPECT_EQ(bucket.GetTalkInTimeSession(), -1);
    EXPECT_EQ(bucket.GetBusyOtherMSTimeSession(), int64_t{-1});
    EXPECT_EQ(bucket.GetAbsoluteHalfHour(), -1);
    EXPECT_EQ(bucket.m_Configured, 1);
    EXPECT_EQ(AgentGroup().m_Configured, 0);
    EXPECT_EQ(bucket.GetStatus(), 0);
}

// The going-backwards rule of the today setters: the kind word of the trace by setter, the trace only
// with trace-mask bit 0x2 and a lower value, the status bits only on a change.
TEST_F(AgentGroupTest, TodaySettersTraceValuesGoingBackwardsAndMarkChanges) {
    struct Case {
        void (AgentGroup::*set)(int32_t);
        int32_t before, value;
        uint32_t mask;
        const char* traced;  // "" for none
        int32_t status;
    };
    const Case cases[] = {
        {&AgentGroup::SetCallsHandledToday, 20, 18, 0x2,
         "AgentGroup::SetCallsHandledToday - Calls going backwards 5012/0 18 20", 3},
        {&AgentGroup::SetCallsHandledToday, 20, 18, 0x0, "", 3},
        {&AgentGroup::SetCallsHandledToday, 20, 20, 0x2, "", 0},
        {&AgentGroup::SetCallsHandledToday, 20, 21, 0x2, "", 3},
        {&AgentGroup::SetCallsHandledToday, -1, 0, 0x2, "", 3},
        {&AgentGroup::SetAvailableTimeToday, 9, 8, 0x2,
         "AgentGroup::SetAvailableTimeToday - Time going backwards 5012/0 8 9", 3},
        {&AgentGroup::SetSupervisorAssistCallsToday, 9, 8, 0x2,
         "AgentGroup::SetSupervisorAssistCallsToday - Number of Calls going backwards 5012/0 8 9", 3},
        {&AgentGroup::SetShortCallsToday, 9, 8, 0x2,
         "AgentGroup::SetShortCallsToday - Number of calls going backwards 5012/0 8 9", 3},
        {&AgentGroup::SetCallbackMessagesToday, 9, 8, 0x2,
         "AgentGroup::SetCallbackMessagesToday - Time going backwards 5012/0 8 9", 3},
        {&AgentGroup::SetAgentOutCallsTimeToday, 9, -1, 0x2,
         "AgentGroup::SetAgentOutCallsTimeToday - Calls going backwards 5012/0 -1 9", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traced);
        AgentGroup bucket(5012, 0);
        (bucket.*c.set)(c.before);
        bucket.ClearStatusBits(3);
        outputs.displayed.clear();
        LnqSetTraceMask(c.mask);
        (bucket.*c.set)(c.value);
        EXPECT_EQ(bucket.GetStatus(), c.status);
        if (*c.traced != '\0') {
            EXPECT_TRUE(Traced(c.traced));
        } else {
            EXPECT_FALSE(Traced("going backwards"));
        }
    }
    AgentGroup bucket(5012, 3);
    bucket.SetCallsHandledToday(20);
    bucket.SetCallsHandledToday(18);
    EXPECT_EQ(bucket.GetCallsHandledToday(), 18);  // stored all the same
    bucket.ClearStatusBits(3);
    bucket.SetTalkInTimeSession(4);
    EXPECT_EQ(bucket.GetStatus(), 3);
    bucket.ClearStatusBits(3);
    bucket.SetAbsoluteHalfHour(9);
    bucket.SetPeripheralNumber(77);
    EXPECT_EQ(bucket.GetStatus(), 0);
}

// Initialize by client type and media routing domain (VRU 13 reports its own values; 52 voice leaves the
// three call counters to their first increment; 52 elsewhere leaves the voice-only counters unset).
TEST_F(AgentGroupTest, InitializeStartsTheCountersThePeripheralTypeUses) {
    struct Case {
        int32_t clientType, mrd;
        int32_t callsHandled, callbackMessages, talkInSession, talkOutMSSession, interruptedTime;
        bool traced;
    };
    const Case cases[] = {
        {52, 1, -1, 0, 0, 0, 0, false},     {52, 2, 0, -1, 0, -1, 0, false},
        {30, 1, -1, 0, 0, 0, 0, false},     {54, 3, 0, -1, 0, -1, 0, false},
        {13, 1, -1, -1, -1, -1, -1, false}, {77, 1, -1, -1, -1, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType * 10 + c.mrd);
        outputs.displayed.clear();
        AgentGroup bucket(5012, 0);
        bucket.Initialize(c.clientType, c.mrd);
        EXPECT_EQ(bucket.GetCallsHandledToday(), c.callsHandled);
        EXPECT_EQ(bucket.GetCallsOfferedToday(), c.callsHandled);
        EXPECT_EQ(bucket.GetCallbackMessagesToday(), c.callbackMessages);
        EXPECT_EQ(bucket.GetAutoOutCallsToday(), c.callbackMessages);
        EXPECT_EQ(bucket.GetTalkInTimeSession(), c.talkInSession);
        EXPECT_EQ(bucket.GetTalkOutMSTimeSession(), c.talkOutMSSession);
        EXPECT_EQ(bucket.GetInterruptedTimeToday(), c.interruptedTime);
        EXPECT_EQ(bucket.GetStatus(), 0);
        EXPECT_EQ(Traced("AgentGroup::Initialize - Invalid client type specified 77"), c.traced);
    }
}

TEST_F(AgentGroupTest, CopyResetAndTheDayBoundary) {
    AgentGroup source(5012, 0);
    source.SetCallsHandledToday(12);
    source.SetLongestCallQToday(30);
    source.SetAvailMSTimeSession(900);
    source.SetAbsoluteHalfHour(44);
    AgentGroup target(5012, 2);
    target.SetLongestCallQToday(55);
    target.ClearStatusBits(3);
    target.CopyCounters(source);
    EXPECT_EQ(target.GetCallsHandledToday(), 12);
    EXPECT_EQ(target.GetLongestCallQToday(), 55);  // the larger one stays
    EXPECT_EQ(target.GetAvailMSTimeSession(), 900);
    EXPECT_EQ(target.GetAbsoluteHalfHour(), 44);
    EXPECT_EQ(target.GetPriority(), 2);
    EXPECT_EQ(target.GetStatus(), 0);

    target.ResetForNewDay();
    EXPECT_EQ(target.GetCallsHandledToday(), 0);
    EXPECT_EQ(target.GetCallsAnsweredToday(), -1);  // a today counter not set stays unset
    EXPECT_EQ(target.GetTalkInTimeSession(), 0);    // a session time becomes 0 from -1
    EXPECT_EQ(target.GetAvailMSTimeSession(), 0);
    EXPECT_EQ(target.GetHoldMSTimeToday(), -1);
    EXPECT_EQ(target.GetStatus(), 3);
}

// What a bucket tells of its values against a stamped content: a copy of a stamped bucket has that stamp as
// its base and marks each today field written since; a copy of an unstamped one takes over its source's
// base and marks; any change drops the stamp; a bucket written in bulk forgets both.
TEST_F(AgentGroupTest, ContentStampsFollowCopiesAndChanges) {
    using G = AgentGroup;
    const auto since = [](const G& bucket, G::TodayField field) {
        return (bucket.FieldsSinceBase()[field >> 6] & (uint64_t{1} << (field & 63))) != 0;
    };
    G source(5012, 0);
    source.Initialize(30, 1);
    source.SetContentStamp(7);

    G copy(5012, 0);
    copy.CopyCounters(source);
    EXPECT_EQ(copy.GetContentStamp(), 7u);
    EXPECT_EQ(copy.GetBaseStamp(), 7u);
    EXPECT_FALSE(since(copy, G::kCallsOfferedToday));
    copy.AddToday(G::kCallsOfferedToday, 1);
    copy.SetToday(G::kCallsHandledToday, copy.GetToday(G::kCallsHandledToday));  // no change
    copy.StoreToday(G::kDelayQTimeToday, 9);
    EXPECT_EQ(copy.GetContentStamp(), 0u);
    EXPECT_EQ(copy.GetBaseStamp(), 7u);
    EXPECT_TRUE(since(copy, G::kCallsOfferedToday));
    EXPECT_FALSE(since(copy, G::kCallsHandledToday));
    EXPECT_TRUE(since(copy, G::kDelayQTimeToday));

    // A copy of the unstamped copy knows the same base and marks; one that keeps its own larger longest
    // call in queue marks that field as well.
    G second(5012, 0);
    second.SetToday(G::kLongestCallQToday, 40);
    second.CopyCounters(copy);
    EXPECT_EQ(second.GetContentStamp(), 0u);
    EXPECT_EQ(second.GetBaseStamp(), 7u);
    EXPECT_TRUE(since(second, G::kCallsOfferedToday));
    EXPECT_TRUE(since(second, G::kDelayQTimeToday));
    EXPECT_TRUE(since(second, G::kLongestCallQToday));
    EXPECT_FALSE(since(copy, G::kLongestCallQToday));

    // A stamped bucket that keeps the larger longest call of a stamped source no longer holds its content.
    G third(5012, 0);
    third.SetToday(G::kLongestCallQToday, 40);
    source.SetContentStamp(8);
    third.CopyCounters(source);
    EXPECT_EQ(third.GetContentStamp(), 0u);
    EXPECT_EQ(third.GetBaseStamp(), 8u);
    EXPECT_TRUE(since(third, G::kLongestCallQToday));

    struct Bulk {
        const char* name;
        void (*write)(G&);
    } const kBulk[] = {
        {"reset for the day", [](G& bucket) { bucket.ResetForNewDay(); }},
        {"prepared", [](G& bucket) { bucket.Initialize(30, 1); }},
        {"received", [](G& bucket) { bucket.TransferComplete(1); }},
    };
    for (const Bulk& bulk : kBulk) {
        G bucket(5012, 0);
        source.SetContentStamp(9);
        bucket.CopyCounters(source);
        bulk.write(bucket);
        EXPECT_EQ(bucket.GetContentStamp(), 0u) << bulk.name;
        EXPECT_EQ(bucket.GetBaseStamp(), 0u) << bulk.name;
    }
}

TEST_F(AgentGroupTest, BucketsAddUpIntoARecordAndTakeARecordWithTheirBase) {
    RTAgentGroup record(5012);
    AgentGroup three(5012, 1), four(5012, 2), unset(5012, 3);
    three.SetCallsHandledToday(3);
    four.SetCallsHandledToday(4);
    four.SetDelayQTimeToday(0);
    three.AddToRTAgentGroup(record);
    four.AddToRTAgentGroup(record);
    unset.AddToRTAgentGroup(record);
    EXPECT_EQ(record.Get(RTAgentGroup::kCallsHandledToday), 7);
    EXPECT_EQ(record.Get(RTAgentGroup::kDelayQTimeToday), 0);
    EXPECT_EQ(record.Get(RTAgentGroup::kCallsAnsweredToday), -1);

    // Applying: a record field of -1 changes nothing; the base moves by the sub-skill group's delta.
    RTAgentGroup update(5012);
    update.SetToday(RTAgentGroup::kCallsHandledToday, 10);
    update.SetToday(RTAgentGroup::kNumOutgoingCallsToday, 6);
    AgentGroup sub(5012, 1), base(5012, 0);
    sub.SetCallsHandledToday(4);
    base.SetCallsHandledToday(9);
    base.SetCallsAnsweredToday(2);
    sub.ApplyRTAgentGroup(update, &base);
    EXPECT_EQ(sub.GetCallsHandledToday(), 10);
    EXPECT_EQ(base.GetCallsHandledToday(), 15);  // 10 + 9 - 4
    EXPECT_EQ(sub.GetAgentOutCallsToday(), 6);   // NumOutgoingCallsToday
    EXPECT_EQ(base.GetAgentOutCallsToday(), 6);  // both unset: the base takes the record's value
    EXPECT_EQ(base.GetCallsAnsweredToday(), 2);  // the record's -1 leaves the base alone
    EXPECT_EQ(sub.GetCallsAnsweredToday(), -1);
}

// The member description, the record of the bucket in state transfer, dumps and checksums.
TEST_F(AgentGroupTest, TheMemberDescriptionKeepsItsOrder) {
    AgentGroup bucket(5012, 0);
    bucket.ClearFieldTables();
    bucket.MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& entry : bucket.GetClassInfo()->members.entries) names.push_back(entry.name);
    bucket.ClearFieldTables();
    ASSERT_EQ(names.size(), 1u + 3 + 71 + 4 + 29 + 32);
    EXPECT_EQ(names[0], "objectID");
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 5),
              (std::vector<std::string>{"m_PeripheralNumber", "m_Priority", "m_AbsoluteHalfHour",
                                        "m_HandledCallsTimeToday"}));
    EXPECT_EQ(std::vector<std::string>(names.begin() + 74, names.begin() + 80),
              (std::vector<std::string>{"m_LongestCallQToday", "m_Configured", "m_Status", "m_NumReferenced",
                                        "m_LastMissingReportTime", "m_AutoOutCallsToday"}));
    EXPECT_EQ(names[107], "m_AbandonHoldOutCallsToday");
    EXPECT_EQ(names[108], "m_LoggedOnMSTimeToday");
    EXPECT_EQ(names[124], "m_LoggedOnMSTimeSession");
    EXPECT_EQ(names.back(), "m_BusyOtherMSTimeSession");
}

}  // namespace agent_group_test_local
