#include "statistics/skill_group/agent_group_perform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/peripheral/peripheral.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace agent_group_perform_test_local {

using skill_group_test::CountObjects;
using skill_group_test::RingViolation;
using W = SkillGroupWZUData;

class AgentGroupPerformTest : public skill_group_test::SkillGroupTest {};

// ---- the ring ----

TEST_F(AgentGroupPerformTest, ANewRingSharesTwoBucketsBetweenItsSlots) {
    struct Case {
        int32_t clientType;
        int32_t slots;
    };
    for (const Case c : {Case{30, 100}, Case{13, 101}}) {  // the VRU's QTF supplies state times: one more
        SCOPED_TRACE(c.clientType);
        AgentGroupPerform* group = Group(Peripheral(c.clientType, 5 + c.clientType));
        ASSERT_EQ(group->GetNumPerfBuckets(), c.slots);
        StdArray<AgentGroup>& ring = group->GetRing();
        AgentGroup* first = ring.GetAt(0);
        EXPECT_EQ(ring.GetAt(c.slots - 1), first);
        EXPECT_EQ(first->GetNumReferenced(), 2);
        EXPECT_EQ(ring.GetAt(1)->GetNumReferenced(), c.slots - 2);
        EXPECT_NE(group->GetCurrentBucket(AgentGroupPerform::kRead), group->GetOldestBucket());
        EXPECT_EQ(group->GetCurrentBucket(AgentGroupPerform::kRead)->GetAbsoluteHalfHour(), 40);
        EXPECT_EQ(group->GetOldestBucket()->GetAbsoluteHalfHour(), 40);
        EXPECT_EQ(RingViolation(*group), "");
    }
}

TEST_F(AgentGroupPerformTest, TheFirstWriteOfAPeriodCopiesOnceAndLaterWritesGoInPlace) {
    AgentGroupPerform* group = Group(Peripheral(30), 2);
    const int buckets = CountObjects("AgentGroup");
    AgentGroup* shared = group->GetCurrentBucket(AgentGroupPerform::kRead);
    group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
    AgentGroup* own = group->GetCurrentBucket(AgentGroupPerform::kRead);
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->GetStatus(), AgentGroup::kChanged | AgentGroup::kDeltaPending);
    EXPECT_EQ(shared->GetNumReferenced(), 1);  // the last slot keeps it
    group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
    EXPECT_EQ(group->GetCurrentBucket(AgentGroupPerform::kRead), own);
    EXPECT_EQ(own->GetCallsHandledToday(), 2);
    EXPECT_EQ(CountObjects("AgentGroup"), buckets + 1);
    EXPECT_EQ(RingViolation(*group), "");

    // The delta-pending block: the ring does not advance until the delta was sent.
    group->SelectNextBucket();
    EXPECT_EQ(group->GetCurrentPerfBucket(), 0);
    EXPECT_TRUE(Traced("AgentGroupPerform::SelectNextBucket - DeltaDataPending!"));
    own->ClearStatusBits(AgentGroup::kDeltaPending);
    group->SelectNextBucket();
    EXPECT_EQ(group->GetCurrentPerfBucket(), 1);
    EXPECT_EQ(group->GetCurrentBucket(AgentGroupPerform::kRead), own);  // the new slot shares the closed one
    EXPECT_EQ(own->GetNumReferenced(), 2);
    EXPECT_EQ(RingViolation(*group), "");
}

// Advancing without writes: the 98th advance releases the middle slots' bucket to the unused pool (the
// peripheral keeps released buckets for reuse); after 100 every slot shares the other one; the index wraps
// from the last slot to 0, whose bucket is the oldest there.
TEST_F(AgentGroupPerformTest, AdvancesWithoutWritesReleaseAndWrap) {
    {
        AgentGroupPerform* group = Group(Peripheral(30, 7), 2);
        AgentGroup* first = group->GetRing().GetAt(0);
        const int before = CountObjects("AgentGroup");
        for (int32_t advance = 1; advance <= 103; ++advance) {
            group->SelectNextBucket();
            ASSERT_EQ(RingViolation(*group), "") << advance;
            ASSERT_EQ(group->GetUnusedPerfObjects().GetSize(), advance < 98 ? 0 : 1) << advance;
            ASSERT_EQ(CountObjects("AgentGroup"), before) << advance;
        }
        EXPECT_EQ(first->GetNumReferenced(), 100);
        EXPECT_EQ(group->GetCurrentPerfBucket(), 3);
    }
    AgentGroupPerform* group = Group(Peripheral(30, 9), 2);
    for (int32_t advance = 0; advance < 99; ++advance) group->SelectNextBucket();
    ASSERT_EQ(group->GetCurrentPerfBucket(), 99);
    EXPECT_EQ(group->GetOldestBucket(), group->GetRing().GetAt(0));
    EXPECT_EQ(group->GetPreviousBucket(), group->GetRing().GetAt(98));
    group->SelectNextBucket();
    EXPECT_EQ(group->GetCurrentPerfBucket(), 0);
    int32_t index = 0;
    EXPECT_EQ(group->StepBackBucket(index), group->GetRing().GetAt(99));
    EXPECT_EQ(index, 99);
}

// A mixed sequence of writes (some periods), sends (delta-pending cleared) and advances keeps every
// invariant and reuses pooled buckets instead of making new ones.
TEST_F(AgentGroupPerformTest, WritesAndAdvancesKeepTheRingInvariants) {
    AgentGroupPerform* group = Group(Peripheral(30), 2, 5012, 0, 7);
    int32_t total = 0;
    for (int32_t period = 0; period < 40; ++period) {
        if (period % 3 != 0) {
            group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
            ++total;
            ASSERT_EQ(RingViolation(*group), "") << period;
            group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
        }
        group->SelectNextBucket();
        ASSERT_EQ(RingViolation(*group), "") << period;
        ASSERT_LE(CountObjects("AgentGroup"), 7 + 2 + 2) << period;  // ring, half hours, pool
    }
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), total);
}

// When the QTF supplies the agent state times every closed slot keeps a private bucket.
TEST_F(AgentGroupPerformTest, WithStateTimesFromTheQTFEverySlotKeepsItsOwnBucket) {
    AgentGroupPerform* group = Group(Peripheral(13), 2, 5012, 0, 4);
    ASSERT_EQ(group->GetNumPerfBuckets(), 5);
    std::set<AgentGroup*> seen;
    for (int32_t advance = 0; advance < 5; ++advance) {
        group->SelectNextBucket();
        AgentGroup* closed = group->GetPreviousBucket();
        EXPECT_EQ(closed, group->GetCurrentBucket(AgentGroupPerform::kRead));
        EXPECT_EQ(closed->GetNumReferenced(), 2);  // the closed slot and the new current one
        EXPECT_EQ(closed->GetStatus(), 0);
        EXPECT_TRUE(seen.insert(closed).second);
        EXPECT_EQ(RingViolation(*group), "");
    }
}

TEST_F(AgentGroupPerformTest, ViolationsAreTracedAndFallBack) {
    AgentGroupPerform* group = Group(Peripheral(30));
    AgentGroup* slot0 = group->GetRing().GetAt(0);
    struct Case {
        int32_t index;
        const char* traced;
    };
    for (const Case c : {Case{-1, "bucket violation (-1)!"}, Case{100, "bucket violation (100)!"}}) {
        EXPECT_EQ(group->GetBucket(c.index), slot0);
        EXPECT_TRUE(Traced(std::string("AgentGroupPerform::GetBucket - ") + c.traced));
    }
    EXPECT_EQ(group->GetCurrentBucket(3), slot0);
    EXPECT_TRUE(Traced("AgentGroupPerform::GetCurrentBucket - Invalid access type specified."));
    slot0->SetPeripheralNumber(77);
    EXPECT_EQ(group->GetCurrentBucket(AgentGroupPerform::kRead), slot0);
    EXPECT_TRUE(Traced("AgentGroupPerform::GetCurrentBucket - PeripheralNumber:5012 does not match 77!"));
    group->SetBucketPeripheralNumbers();
    EXPECT_EQ(RingViolation(*group), "");
}

// ---- the element codes ----

// The first call counted by 10, 14 or 21 seeds the half-hour and five-minute references with 0, so that
// it counts in the interval and in the five-minute window.
TEST_F(AgentGroupPerformTest, TheFirstCallOfTheThreeCallCountersCountsInBothWindows) {
    struct Case {
        int32_t code;
        AgentGroup::TodayField field;
        W::Element half, to5;
    };
    const Case cases[] = {
        {SKILL_GROUP_CALLS_HANDLED_TODAY, AgentGroup::kCallsHandledToday, W::kCallsHandledHalf,
         W::kCallsHandledTo5},
        {SKILL_GROUP_CALLS_ANSWERED_TODAY, AgentGroup::kCallsAnsweredToday, W::kCallsAnsweredHalf,
         W::kCallsAnsweredTo5},
        {SKILL_GROUP_CALLS_OFFERED_TODAY, AgentGroup::kCallsOfferedToday, W::kCallsOfferedHalf,
         W::kCallsOfferedTo5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        AgentGroupPerform* group = Group(Peripheral(30, 100 + c.code), 1);
        ASSERT_EQ(group->GetCurrentBucket(AgentGroupPerform::kRead)->GetToday(c.field), -1);
        group->AddToElement(c.code, 1);
        EXPECT_EQ(group->GetCurrentBucket(AgentGroupPerform::kRead)->GetToday(c.field), 1);
        EXPECT_EQ(group->GetCurrentHHBucket()->GetToday(c.field), 0);
        EXPECT_EQ(group->GetOldestBucket()->GetToday(c.field), 0);
        EXPECT_EQ(group->GetSkillGroupWZUData()->Value(c.half), 0);
        EXPECT_EQ(group->GetSkillGroupWZUData()->Value(c.to5), -1);  // the window's reference was seeded
        group->AddToElement(c.code, 2);
        EXPECT_EQ(group->GetElement(c.code), 3);
        group->ComputeHalfCounter(c.field, c.half, false);
        group->ComputeTo5Counter(c.field, c.to5, false);
        EXPECT_EQ(group->GetSkillGroupWZUData()->Value(c.half), 3);
        EXPECT_EQ(group->GetSkillGroupWZUData()->Value(c.to5), 3);
        EXPECT_EQ(RingViolation(*group), "");
    }
}

// One table of AddToElement and SetElement steps on a voice skill group of an IP peripheral (type 30):
// code 53 keeps the longest queue time, 88 adds to its own counter, 29 and 54 cannot be added to, a counter
// still at -1 counts as 0, element codes add to their WZU element, invalid codes are traced.
TEST_F(AgentGroupPerformTest, ElementCodesChangeTheirStatistic) {
    struct Step {
        const char* operation;  // "add" or "set"
        int32_t code, value;
        int32_t readCode, expected;
        const char* traced;  // "" for none
    };
    const Step steps[] = {
        {"set", SKILL_GROUP_LONGEST_CALL_Q_TODAY, 30, SKILL_GROUP_LONGEST_CALL_Q_TODAY, 30, ""},
        {"add", SKILL_GROUP_DELAY_Q_TIME_TODAY, 40, SKILL_GROUP_DELAY_Q_TIME_TODAY, 40, ""},
        {"add", SKILL_GROUP_DELAY_Q_TIME_TODAY, 40, SKILL_GROUP_LONGEST_CALL_Q_TODAY, 40, ""},
        {"add", SKILL_GROUP_DELAY_Q_TIME_TODAY, 20, SKILL_GROUP_LONGEST_CALL_Q_TODAY, 40, ""},
        {"add", SKILL_GROUP_DELAY_Q_TIME_TODAY, 0, SKILL_GROUP_DELAY_Q_TIME_TODAY, 100, ""},
        {"set", SKILL_GROUP_TRANSFER_OUT_CALLS_TODAY, 9, SKILL_GROUP_TRANSFER_OUT_CALLS_TODAY, 9, ""},
        {"add", SKILL_GROUP_NET_TRANSFER_OUT_CALLS_TODAY, 2, SKILL_GROUP_NET_TRANSFER_OUT_CALLS_TODAY, 2, ""},
        {"add", SKILL_GROUP_NET_TRANSFER_OUT_CALLS_TODAY, 2, SKILL_GROUP_TRANSFER_OUT_CALLS_TODAY, 9, ""},
        {"add", SKILL_GROUP_LONGEST_CALL_Q, 1, SKILL_GROUP_LONGEST_CALL_Q, -1,
         "AgentGroupPerform::AddToElement - Invalid elementType specified 29"},
        {"add", SKILL_GROUP_LONGEST_CALL_Q_TODAY, 1, SKILL_GROUP_LONGEST_CALL_Q_TODAY, 40,
         "AgentGroupPerform::AddToElement - Invalid elementType specified 54"},
        {"add", 93, 1, 93, -1, "AgentGroupPerform::AddToElement - Invalid elementType specified 93"},
        {"add", -4, 1, -4, -1, "AgentGroupPerform::AddToElement - Invalid elementType specified -4"},
        {"set", 93, 1, 93, -1, "AgentGroupPerform::SetElement - Invalid elementType specified 93"},
        {"add", SKILL_GROUP_AGENTS_LOGGED_ON, 1, SKILL_GROUP_AGENTS_LOGGED_ON, 1, ""},
        {"add", SKILL_GROUP_AGENTS_LOGGED_ON, -1, SKILL_GROUP_AGENTS_LOGGED_ON, 0, ""},
        {"add", SKILL_GROUP_CALLS_QUEUED_NOW, 2, SKILL_GROUP_CALLS_QUEUED_NOW, 2, ""},
        {"add", SKILL_GROUP_TALKING_PREVIEW, 1, SKILL_GROUP_TALKING_PREVIEW, 1, ""},
        {"add", SKILL_GROUP_NUM_HZX_AVAILABLE, 1, SKILL_GROUP_NUM_HZX_AVAILABLE, 1, ""},
        {"set", SKILL_GROUP_CALLS_QUEUED_NOW, -1, SKILL_GROUP_CALLS_QUEUED_NOW, 2, ""},
        {"set", SKILL_GROUP_LONGEST_CALL_Q, 77, SKILL_GROUP_LONGEST_CALL_Q, 77, ""},
        {"set", SKILL_GROUP_ABANDON_RING_CALLS_TODAY, 5, SKILL_GROUP_ABANDON_RING_CALLS_TODAY, 5, ""},
        {"set", SKILL_GROUP_ABANDON_RING_CALLS_TODAY, 3, SKILL_GROUP_ABANDON_RING_CALLS_TODAY, 3,
         "AgentGroup::SetAbandonRingCallsToday - Number of calls going backwards 5012/0 3 5"},
        {"add", SKILL_GROUP_AGENT_OUT_CALLS_TIME_TODAY, 15, SKILL_GROUP_AGENT_OUT_CALLS_TIME_TODAY, 15, ""},
    };
    LnqSetTraceMask(AgentGroup::kTraceBackwardsBit);
    AgentGroupPerform* group = Group(Peripheral(30), 1);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.operation) + " " + std::to_string(s.code) + " " + std::to_string(s.value));
        outputs.displayed.clear();
        if (std::string(s.operation) == "add") {
            group->AddToElement(s.code, s.value);
        } else {
            group->SetElement(s.code, s.value);
        }
        if (s.readCode >= 0 && s.readCode < kSkillGroupElementCodes) {
            EXPECT_EQ(group->GetElement(s.readCode), s.expected);
        }
        if (*s.traced != '\0') {
            EXPECT_TRUE(Traced(s.traced));
        } else {
            EXPECT_FALSE(Traced("Invalid elementType"));
            EXPECT_FALSE(Traced("going backwards"));
            EXPECT_FALSE(Traced("LongVariable"));
        }
    }
    EXPECT_EQ(group->GetElement(93), -1);
    EXPECT_TRUE(Traced("AgentGroupPerform::GetElement - Invalid elementType specified 93"));
    EXPECT_EQ(RingViolation(*group), "");
}

// A counter that the peripheral type leaves unset (a voice-only counter on another domain) starts with its
// first event rather than one below it.
TEST_F(AgentGroupPerformTest, ACounterStillUnsetCountsAsZero) {
    AgentGroupPerform* group = Group(Peripheral(30), 2);
    ASSERT_EQ(group->GetElement(SKILL_GROUP_SHORT_CALLS_TODAY), -1);
    group->AddToElement(SKILL_GROUP_SHORT_CALLS_TODAY, 1);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_SHORT_CALLS_TODAY), 1);
    ASSERT_EQ(group->GetElement(SKILL_GROUP_DELAY_Q_TIME_TODAY), -1);
    group->AddToElement(SKILL_GROUP_DELAY_Q_TIME_TODAY, 25);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_DELAY_Q_TIME_TODAY), 25);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_LONGEST_CALL_Q_TODAY), 25);
}

// The mask: a VRU peripheral (13) supplies codes 0-27, 29-54 and 88-92 for the voice domain and an unset one;
// local updates of those codes are left alone, but still make the current bucket this period's copy.
TEST_F(AgentGroupPerformTest, CodesThePeripheralSuppliesAreLeftAlone) {
    struct Case {
        int32_t clientType, mrd, code;
        bool supplied;
    };
    const Case cases[] = {
        {13, 1, SKILL_GROUP_AGENTS_LOGGED_ON, true},
        {13, 2, SKILL_GROUP_AGENTS_LOGGED_ON, false},
        {13, -1, SKILL_GROUP_SHORT_CALLS_TODAY, true},
        {13, 1, SKILL_GROUP_AGENT_OUT_CALLS_TIME_TODAY, false},
        {13, 1, SKILL_GROUP_TRANSFER_OUT_CALLS_TODAY, true},
        {13, 1, SKILL_GROUP_PREVIEW_CALLS_TODAY, false},
        {13, 1, SKILL_GROUP_ABANDON_HOLD_OUT_CALLS_TODAY, false},
        {13, 1, SKILL_GROUP_NET_CONFERENCED_OUT_CALLS_TIME_TODAY, true},
        {30, 1, SKILL_GROUP_AGENTS_LOGGED_ON, false},
        {54, -1, SKILL_GROUP_CALLS_HANDLED_TODAY, false},
    };
    int32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientType) + "/" + std::to_string(c.mrd) + " code " +
                     std::to_string(c.code));
        EXPECT_EQ(SkillGroupPerformanceElement(c.clientType, c.code, c.mrd) != 0, c.supplied);
        AgentGroupPerform* group = Group(Peripheral(c.clientType, ++id), c.mrd);
        AgentGroup* before = group->GetCurrentBucket(AgentGroupPerform::kRead);
        const int32_t value = group->GetElement(c.code);
        group->AddToElement(c.code, 1);
        EXPECT_NE(group->GetCurrentBucket(AgentGroupPerform::kRead), before);
        EXPECT_EQ(group->GetElement(c.code), c.supplied ? value : std::max(value, 0) + 1);
    }
    EXPECT_EQ(SkillGroupPerformanceElement(13, -1, 1), 0);
    EXPECT_EQ(SkillGroupPerformanceElement(13, 93, 1), 0);
}

TEST_F(AgentGroupPerformTest, BaseSkillGroupsMoveWithTheirSubSkillGroups) {
    PeripheralBase* peripheral = Peripheral(30);
    AgentGroupPerform* base = Group(peripheral, 1, 5012, 0);
    AgentGroupPerform* sub = Group(peripheral, 1, 5012, 1);
    sub->SetElementValue(W::kAgentsLoggedOn, 3, base);
    EXPECT_EQ(base->GetElement(SKILL_GROUP_AGENTS_LOGGED_ON), 3);
    sub->SetElementValue(W::kAgentsLoggedOn, 1, base);
    EXPECT_EQ(base->GetElement(SKILL_GROUP_AGENTS_LOGGED_ON), 1);
    base->SetElement(SKILL_GROUP_AGENTS_AVAIL, 0);
    sub->SetElementValue(W::kAgentsAvail, 2, nullptr);
    sub->SetElementValue(W::kAgentsAvail, 0, base);  // 0 + 0 - 2 < 0: the base stays at 0
    EXPECT_EQ(base->GetElement(SKILL_GROUP_AGENTS_AVAIL), 0);
    sub->SetElementValue(W::kLongestCallQ, 50, base);
    sub->SetElementValue(W::kLongestCallQ, 20, base);
    EXPECT_EQ(base->GetElement(SKILL_GROUP_LONGEST_CALL_Q), 50);
    EXPECT_EQ(sub->GetElement(SKILL_GROUP_LONGEST_CALL_Q), 20);

    // The skill group's figures total into a record: bucket counters and the WZU agent counts.
    RTAgentGroup record(5012);
    sub->AddToElement(SKILL_GROUP_CALLS_ANSWERED_TODAY, 4);
    sub->AddToRTAgentGroup(record);
    base->AddToRTAgentGroup(record);
    EXPECT_EQ(record.Get(RTAgentGroup::kCallsAnsweredToday), 4);
    EXPECT_EQ(record.Get(RTAgentGroup::kAgentsLoggedOn), 2);
    EXPECT_EQ(record.Get(RTAgentGroup::kAgentsTalkingOut), 0);
}

// ---- state transfer ----

// In qvo-tdm the snapshot request for which a skill group's call-queuing statistics were last sent travels
// with it, so that the partner taking over a snapshot does not send the skill group again.
TEST_F(AgentGroupPerformTest, TheTdmSnapshotRequestOfASkillGroupTravelsWithIt) {
    struct Flavour {
        Flavour() { ::Peripheral::SetTDMMembers(true, 0); }
        ~Flavour() { ::Peripheral::SetTDMMembers(false, -1); }
    } tdm;
    PeripheralBase* peripheral = Peripheral(30);
    AgentGroupPerform* group = Group(peripheral, 1, 5012, 0, 10);
    EXPECT_EQ(group->GetCurrentSnapshotRequestID(), "none");
    group->SetCurrentSnapshotRequestID("request-7");

    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    for (AgentGroupPerform* g : groups) DestroyObject(g);
    groups.clear();
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::string(object->GetClassName()) == "AgentGroupPerform")
            groups.push_back(static_cast<AgentGroupPerform*>(object));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->GetCurrentSnapshotRequestID(), "request-7");
}

TEST_F(AgentGroupPerformTest, ARingSurvivesAStateTransferWithItsChecksum) {
    PeripheralBase* peripheral = Peripheral(30);
    AgentGroupPerform* voice = Group(peripheral, 1, 5012, 0, 10);
    AgentGroupPerform* chat = Group(peripheral, 2, 5013, 1, 10);
    for (int32_t period = 0; period < 14; ++period) {
        voice->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
        voice->AddToElement(SKILL_GROUP_AGENTS_LOGGED_ON, period % 2 == 0 ? 1 : -1);
        if (period % 4 == 0) chat->AddToElement(SKILL_GROUP_CALLS_OFFERED_TODAY, 2);
        for (AgentGroupPerform* group : groups)
            group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
        voice->SelectNextBucket();
        chat->SelectNextBucket();
    }
    voice->AddToElement(SKILL_GROUP_DELAY_Q_TIME_TODAY, 33);  // a delta still pending at the transfer
    // An agent that left 100 s after logging on is kept in the window (a LoggedOutAgent on the list).
    info->PeekGlobalObject()->SetCurrentTime(kStart + 100 * 10'000'000ull, 0);
    voice->RemoveActiveAgent(nullptr, kStart, MemberStateTimes{});
    ASSERT_EQ(voice->GetNumLoggedOutTo5Agents(), 1);
    const int32_t handled = voice->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY);
    const int32_t offered = chat->GetElement(SKILL_GROUP_CALLS_OFFERED_TODAY);
    const int32_t current = voice->GetCurrentPerfBucket();

    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    for (AgentGroupPerform* group : groups) DestroyObject(group);
    groups.clear();
    ASSERT_EQ(CountObjects("AgentGroup"), 0);
    ASSERT_EQ(CountObjects("SkillGroupWZUData"), 0);
    controller_test::DestroyModel(info);

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_FALSE(Traced("State Transfer Failed"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::string(object->GetClassName()) == "AgentGroupPerform")
            groups.push_back(static_cast<AgentGroupPerform*>(object));
    ASSERT_EQ(groups.size(), 2u);
    AgentGroupPerform& received = *groups[0];
    EXPECT_EQ(RingViolation(received), "");
    EXPECT_EQ(RingViolation(*groups[1]), "");
    EXPECT_EQ(received.GetCurrentPerfBucket(), current);
    EXPECT_EQ(received.GetHashKeyByNumber(), 5012 & 0x1f);
    EXPECT_EQ(received.GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), handled);
    EXPECT_EQ(received.GetElement(SKILL_GROUP_AGENTS_LOGGED_ON), 0);
    EXPECT_EQ(groups[1]->GetElement(SKILL_GROUP_CALLS_OFFERED_TODAY), offered);
    EXPECT_EQ(received.GetNumLoggedOutTo5Agents(), 1);
    EXPECT_EQ(received.GetLoggedOutTo5Time(), 100);
    EXPECT_EQ(received.GetCurrentHHLogginTime(), 100);
    ASSERT_NE(received.GetPeripheral(), nullptr);
    EXPECT_EQ(received.GetPeripheral()->GetPeripheralID(), 5);
    // The received ring keeps working: the pending delta still blocks, and once sent the ring advances.
    received.SelectNextBucket();
    EXPECT_EQ(received.GetCurrentPerfBucket(), current);
    received.GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
    received.SelectNextBucket();
    EXPECT_EQ(RingViolation(received), "");
}

// A partner's state is outside bytes: a ring that is not whole is traced and made afresh, so that the
// writes that follow (which index the ring without checks) stay inside it.
TEST_F(AgentGroupPerformTest, AReceivedRingThatIsNotWholeIsMadeAfresh) {
    struct Case {
        const char* name;
        void (*spoil)(AgentGroupPerform&);
    };
    const Case cases[] = {
        {"empty slot", [](AgentGroupPerform& g) { g.GetRing().SetAt(7, nullptr); }},
        {"ring shorter than its count", [](AgentGroupPerform& g) { g.GetRing().SetSize(50); }},
    };
    int32_t id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outputs.displayed.clear();
        AgentGroupPerform* group = Group(Peripheral(30, ++id), 1);
        std::vector<AgentGroup*> held;  // the spoiled ring's buckets, destroyed by the test
        for (int32_t slot = 0; slot < group->GetRing().GetSize(); ++slot) {
            AgentGroup* bucket = group->GetRing().GetAt(slot);
            if (std::find(held.begin(), held.end(), bucket) == held.end()) held.push_back(bucket);
        }
        held.push_back(group->GetCurrentHHBucket());
        held.push_back(group->GetPreviousHHBucket());
        c.spoil(*group);
        group->TransferComplete(1);
        EXPECT_TRUE(Traced("AgentGroupPerform::TransferComplete - ring violation"));
        EXPECT_EQ(RingViolation(*group), "");
        group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
        EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), 1);
        for (AgentGroup* bucket : held) DestroyObject(bucket);
    }
}

// The slot of the last state times a peripheral supplied is received with the ring: one outside the ring is
// traced and taken as the current slot, so that the state times spread over the slots since stay inside the
// ring (and do not fall back to slot 0's bucket once per slot).
TEST_F(AgentGroupPerformTest, AReceivedLastUpdateSlotOutsideTheRingIsTakenAsTheCurrentSlot) {
    AgentGroupPerform* group = Group(Peripheral(13), 2, 5012, 0, 10);
    RTAgentGroup record(5012);
    record.SetToday(RTAgentGroup::kLoggedOnTimeToday, 100);
    group->ApplyRTAgentGroup(record, nullptr);
    for (int32_t period = 0; period < 3; ++period) {
        group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
        group->SelectNextBucket();
    }
    const int32_t slots[] = {-1000, 11, 0x7fffffff};
    for (int32_t slot : slots) {
        SCOPED_TRACE(slot);
        outputs.displayed.clear();
        group->SetLastTableUpdatePerfBucket(slot);
        group->TransferComplete(1);
        EXPECT_TRUE(Traced("AgentGroupPerform::TransferComplete - ring violation (last update slot " +
                           std::to_string(slot) + " of 11)!"));
        EXPECT_EQ(group->GetLastTableUpdatePerfBucket(), group->GetCurrentPerfBucket());
        record.SetToday(RTAgentGroup::kLoggedOnTimeToday, record.Get(RTAgentGroup::kLoggedOnTimeToday) + 30);
        group->ApplyRTAgentGroup(record, nullptr);
        group->InterpolateAgentStateTimes(group->GetCurrentBucket(AgentGroupPerform::kRead));
        EXPECT_FALSE(Traced("bucket violation"));
        EXPECT_EQ(RingViolation(*group), "");
    }
    // A slot inside the ring is kept as received.
    group->SetLastTableUpdatePerfBucket(1);
    group->TransferComplete(1);
    EXPECT_EQ(group->GetLastTableUpdatePerfBucket(), 1);
}

// A whole received ring whose sharing disagrees with its slots is made to agree before it is used: a
// reference count below the slots that hold a bucket released it while other slots still held it, a
// changed bucket outside the current slot was written under them, a pooled bucket still (or twice) in use
// was handed out again.
TEST_F(AgentGroupPerformTest, AReceivedRingSharesItsBucketsAsItsSlotsSay) {
    struct Case {
        const char* name;
        void (*spoil)(AgentGroupPerform&);
    };
    const Case cases[] = {
        {"count below the slots", [](AgentGroupPerform& g) { g.GetOldestBucket()->SetNumReferenced(1); }},
        {"count above the slots",
         [](AgentGroupPerform& g) { g.GetCurrentBucket(AgentGroupPerform::kRead)->SetNumReferenced(9); }},
        {"changed bucket shared",
         [](AgentGroupPerform& g) { g.GetOldestBucket()->SetStatusBits(AgentGroup::kChanged); }},
        {"pooled bucket in a slot",
         [](AgentGroupPerform& g) { g.GetUnusedPerfObjects().Add(g.GetOldestBucket()); }},
    };
    int32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outputs.displayed.clear();
        AgentGroupPerform* group = Group(Peripheral(30, ++id), 1, 5012, 0, 10);
        for (int32_t period = 0; period < 4; ++period) {
            group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
            group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
            group->SelectNextBucket();
        }
        ASSERT_EQ(RingViolation(*group), "");
        c.spoil(*group);
        group->TransferComplete(1);
        EXPECT_TRUE(Traced("AgentGroupPerform::TransferComplete - ring violation ("));
        EXPECT_EQ(RingViolation(*group), "");
        // The ring keeps its shape through a full turn of writes and advances.
        for (int32_t period = 0; period < 25; ++period) {
            if (period % 3 == 0) group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
            group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
            group->SelectNextBucket();
            ASSERT_EQ(RingViolation(*group), "") << period;
        }
        EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), 13);
    }
    // A ring that agrees is received without a trace.
    outputs.displayed.clear();
    groups.front()->TransferComplete(1);
    EXPECT_FALSE(Traced("ring violation"));
}

// A received ring of one slot, whose current slot is its oldest, is made afresh: its advance pooled the
// bucket it kept in the slot, which the next write took again as a fresh copy.
TEST_F(AgentGroupPerformTest, AReceivedRingOfOneSlotIsMadeAfresh) {
    AgentGroupPerform* group = Group(Peripheral(30), 1, 5012, 0, 1);
    AgentGroup* single = group->GetRing().GetAt(0);
    AgentGroup* halfHours[] = {group->GetCurrentHHBucket(), group->GetPreviousHHBucket()};
    group->TransferComplete(1);
    EXPECT_TRUE(Traced("AgentGroupPerform::TransferComplete - ring violation (1 slots of 1)!"));
    EXPECT_EQ(group->GetNumPerfBuckets(), AgentGroupPerform::kDefaultBuckets);
    for (int32_t period = 0; period < 4; ++period) {
        group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
        group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
        group->SelectNextBucket();
        ASSERT_EQ(RingViolation(*group), "") << period;
    }
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), 4);
    DestroyObject(single);
    for (AgentGroup* bucket : halfHours) DestroyObject(bucket);
}

TEST_F(AgentGroupPerformTest, ASkillGroupReceivedWithoutItsPeripheralIsTraced) {
    AgentGroupPerform orphan;
    orphan.TransferComplete(1);
    EXPECT_TRUE(Traced("AgentGroupPerform::TransferComplete - State Transfer Failed!"));
}

}  // namespace agent_group_perform_test_local
