/*
 * Exercises an agent's skill-group membership with Google Test and compares the outcome with
 * figures worked out by hand. The fixture builds one agent; the tests add memberships to it, move
 * the clock with Now and play the agent's part by setting states, times and elements themselves.
 * Results are read by field name from the current and base data, by byte offset from the built
 * records, and from the collected skill-group, trace and disk output. Records show growth over the
 * base, so BeginNewDay and UpdateIntervalBase come before the activity to be counted. At a state
 * change, the closing state's time is stored before the new state and its start.
 */
#include "model/agent/agent_skill_group.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "controller/time/time_helpers.h"
#include "model/agent/agent.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"
#include "platform/byte_order.h"

namespace agent_skill_group_test_local {

using agent_test::At;
using agent_test::Field;
using agent_test::LongFieldNamed;
namespace as = agent_state;

// Holds what the tests share: one registered agent and one skill group. Memberships are made on
// demand by Member, because the tests differ in MRD and in whether the membership is counted in
// the group.
class AgentSkillGroupTest : public agent_test::AgentModelTest {
  protected:
    // The numbers chosen here come back in the expected records: 5000 is the value at offset 16
    // and 7001 the one at offset 20.
    void SetUp() override {
        // The base fixture goes first so that the agent is created and registered in a prepared
        // environment.
        AgentModelTest::SetUp();
        agent = new Agent("4711", nullptr);
        agent->SetSkillTargetID(5000);
        agent->Register();
        // The same 12 and 7001 are used in Member, so the group and the memberships describe one
        // skill group.
        group.peripheralNumber = 12;
        group.skillTargetID = 7001;
    }
    // Undoes SetUp in reverse: the agent goes while the base fixture's environment still stands.
    void TearDown() override {
        // The agent was made with new and is released through DestroyObject, not with delete.
        DestroyObject(agent);
        AgentModelTest::TearDown();
    }
    // A membership of the agent in skill group 7001 of the MRD, listed by the agent's entry of that MRD.
    AgentSkillGroup* Member(int32_t mrd = kVoiceMRD) {
        // The tests keep this pointer without deleting it. Each call makes a fresh membership, so
        // a test that loops can call it again and start from new counters.
        auto* membership = new AgentSkillGroup(agent, 7001, mrd, 12);
        membership->Register();
        // The entry is fetched or made, so repeated calls for one MRD share an entry while
        // Member(5) gets one apart from voice. Tests that look at change bits therefore clear the
        // entry first.
        agent->GetOrAddMRDListEntry(mrd)->AddSkillGroup(membership);
        return membership;
    }
    Agent* agent = nullptr;
    // Held by value and handed to memberships by address. A membership counts in the group only
    // after SetActiveSkillGroup(&group), and passing nullptr takes it out again.
    AgentGroupPerform group;
};

// ---- AddToElement ----

// Every element moves its day counter, its session twin (where it has one), the skill group's element and
// the MRD entry's change bits as the element table says, and nothing else.
TEST_F(AgentSkillGroupTest, EveryElementMovesItsCountersSkillGroupElementAndChangeBits) {
    // One expected row. The fields are given by name and not by member pointer, so a wrong pointer
    // in the element table cannot be repeated here unnoticed.
    struct Case {
        int32_t element;
        const char* counter;
        const char* session;
        int32_t skillGroupElement;
        // Collected into a mask before comparing, so the order within the list does not matter.
        std::vector<int> bits;
    };
    // Written out independently of kElements. A new or changed element has to be entered in both
    // places, otherwise the count or the comparison below fails.
    const Case cases[] = {
        {0, "m_AbandonRingCallsToHalf", nullptr, 30, {}},
        {1, "m_AbandonRingTimeToHalf", nullptr, 31, {}},
        {2, "m_AbandonHoldCallsToHalf", nullptr, 32, {}},
        {3, "m_AgentOutCallsTimeToHalf", "m_AgentOutCallsTimeSession", 28, {22}},
        {4, "m_AgentOutCallsTalkTimeToHalf", "m_AgentOutCallsTalkTimeSession", 33, {21}},
        {5, "m_AgentOutCallsToHalf", "m_AgentOutCallsSession", 12, {20}},
        {6, "m_AgentOutCallsOnHoldToHalf", "m_AgentOutCallsHeldSession", 34, {23}},
        {7, "m_AgentOutCallsOnHoldTimeToHalf", "m_AgentOutCallsHeldTimeSession", 35, {24}},
        {8, "m_AgentTerminatedCallsToHalf", nullptr, 36, {}},
        {9, "m_AnswerWaitTimeToHalf", nullptr, -1, {}},
        {10, "m_AvailTimeToday", nullptr, -1, {}},
        {11, "m_BusyOtherTimeToday", nullptr, -1, {}},
        {12, "m_CallbackMessagesTimeToHalf", nullptr, 23, {}},
        {13, "m_CallbackMessagesToHalf", nullptr, 22, {}},
        {14, "m_CallsAnsweredToHalf", nullptr, -1, {}},
        {15, "m_CallsHandledToHalf", "m_HandledCallsSession", 10, {25}},
        {16, "m_ConsultativeCallsToHalf", nullptr, 37, {}},
        {17, "m_ConsultativeCallsTimeToHalf", nullptr, 38, {}},
        {18, "m_ConferencedInCallsToHalf", nullptr, 39, {}},
        {19, "m_ConferencedInCallsTimeToHalf", nullptr, 40, {}},
        {20, "m_ConferencedOutCallsToHalf", nullptr, 41, {}},
        {21, "m_ConferencedOutCallsTimeToHalf", nullptr, 42, {}},
        {22, "m_HandledCallsTalkTimeToHalf", "m_HandledCallsTalkTimeSession", 11, {26}},
        {23, "m_HandledCallsTimeToHalf", "m_HandledCallsTimeSession", 9, {28, 27}},
        {24, "m_HoldTimeToday", nullptr, -1, {}},
        {25, "m_IncomingCallsOnHoldTimeToHalf", "m_IncomingCallsHeldTimeSession", 43, {30}},
        {26, "m_IncomingCallsOnHoldToHalf", "m_IncomingCallsHeldSession", 44, {29}},
        {27, "m_InternalCallsOnHoldTimeToHalf", "m_InternalCallsHeldTimeSession", 45, {36}},
        {28, "m_InternalCallsOnHoldToHalf", "m_InternalCallsHeldSession", 46, {35}},
        {29, "m_InternalCallsRcvdTimeToHalf", "m_InternalCallsRcvdTimeSession", 47, {34}},
        {30, "m_InternalCallsRcvdToHalf", "m_InternalCallsRcvdSession", 48, {33}},
        {31, "m_InternalCallsTimeToHalf", "m_InternalCallsTimeSession", 25, {32}},
        {32, "m_InternalCallsToHalf", "m_InternalCallsSession", 24, {31}},
        {33, "m_LoggedOnTimeToday", nullptr, -1, {}},
        {34, "m_NotReadyTimeToday", nullptr, -1, {}},
        {35, "m_RedirectNoAnsCallsToHalf", nullptr, 49, {}},
        {36, "m_RedirectNoAnsCallsTimeToHalf", nullptr, 50, {}},
        {37, "m_ReservedStateTimeToday", nullptr, -1, {}},
        {38, "m_ShortCallsToHalf", nullptr, 51, {}},
        {39, "m_SupervisorAssistCallsTimeToHalf", nullptr, 27, {}},
        {40, "m_SupervisorAssistCallsToHalf", nullptr, 26, {}},
        {41, "m_TalkInTimeToday", nullptr, -1, {}},
        {42, "m_TalkOtherTimeToday", nullptr, -1, {}},
        {43, "m_TalkOutTimeToday", nullptr, -1, {}},
        {44, "m_TransferredInCallsTimeToHalf", nullptr, 18, {}},
        {45, "m_TransferredInCallsToHalf", nullptr, 17, {}},
        {46, "m_TransferredOutCallsToHalf", nullptr, 19, {}},
        {47, "m_WorkNotReadyTimeToday", nullptr, -1, {}},
        {48, "m_WorkReadyTimeToday", nullptr, -1, {}},
        {49, "m_AutoOutCallsToHalf", "m_AutoOutCallsSession", 55, {37}},
        {50, "m_AutoOutCallsTimeToHalf", "m_AutoOutCallsTimeSession", 56, {39}},
        {51, "m_AutoOutCallsTalkTimeToHalf", "m_AutoOutCallsTalkTimeSession", 57, {38}},
        {52, "m_AutoOutCallsOnHoldToHalf", "m_AutoOutCallsOnHoldSession", 58, {40}},
        {53, "m_AutoOutCallsOnHoldTimeToHalf", "m_AutoOutCallsOnHoldTimeSession", 59, {41}},
        {54, "m_PreviewCallsToHalf", "m_PreviewCallsSession", 60, {42}},
        {55, "m_PreviewCallsTimeToHalf", "m_PreviewCallsTimeSession", 61, {44}},
        {56, "m_PreviewCallsTalkTimeToHalf", "m_PreviewCallsTalkTimeSession", 62, {43}},
        {57, "m_PreviewCallsOnHoldToHalf", "m_PreviewCallsOnHoldSession", 63, {45}},
        {58, "m_PreviewCallsOnHoldTimeToHalf", "m_PreviewCallsOnHoldTimeSession", 64, {46}},
        {59, "m_ReserveCallsToHalf", "m_ReserveCallsSession", 65, {47}},
        {60, "m_ReserveCallsTimeToHalf", "m_ReserveCallsTimeSession", 66, {49}},
        {61, "m_ReserveCallsTalkTimeToHalf", "m_ReserveCallsTalkTimeSession", 67, {48}},
        {62, "m_ReserveCallsOnHoldToHalf", "m_ReserveCallsOnHoldSession", 68, {50}},
        {63, "m_ReserveCallsOnHoldTimeToHalf", "m_ReserveCallsOnHoldTimeSession", 69, {51}},
        {64, "m_TalkAutoOutTimeToday", nullptr, -1, {}},
        {65, "m_TalkPreviewTimeToday", nullptr, -1, {}},
        {66, "m_TalkReserveTimeToday", nullptr, -1, {}},
        {67, "m_BargeInCallsToHalf", "m_BargeInCallsSession", 73, {}},
        {68, "m_InterceptCallsToHalf", "m_InterceptCallsSession", 74, {}},
        {69, "m_MonitorCallsToHalf", "m_MonitorCallsSession", 75, {}},
        {70, "m_WhisperCallsToHalf", "m_WhisperCallsSession", 76, {}},
        {71, "m_EmergencyAssistsToHalf", "m_EmergencyCallsSession", 77, {}},
        {72, "m_AbandonHoldOutCallsToHalf", nullptr, 87, {}},
        {73, "m_NetConsultativeCallsToHalf", nullptr, 89, {}},
        {74, "m_NetConsultativeCallsTimeToHalf", nullptr, 90, {}},
        {75, "m_NetConferencedOutCallsToHalf", nullptr, 91, {}},
        {76, "m_NetConferencedOutCallsTimeToHalf", nullptr, 92, {}},
        {77, "m_NetTransferredOutCallsToHalf", nullptr, 88, {}},
        {78, "m_LoggedOnMSTimeToday", nullptr, -1, {}},
        {79, "m_AvailMSTimeToday", nullptr, -1, {}},
        {80, "m_NotReadyMSTimeToday", nullptr, -1, {}},
        {81, "m_WorkReadyMSTimeToday", nullptr, -1, {}},
        {82, "m_WorkNotReadyMSTimeToday", nullptr, -1, {}},
        {83, "m_HoldMSTimeToday", nullptr, -1, {}},
        {84, "m_ReservedStateMSTimeToday", nullptr, -1, {}},
        {85, "m_TalkInMSTimeToday", nullptr, -1, {}},
        {86, "m_TalkOtherMSTimeToday", nullptr, -1, {}},
        {87, "m_TalkOutMSTimeToday", nullptr, -1, {}},
        {88, "m_TalkAutoOutMSTimeToday", nullptr, -1, {}},
        {89, "m_TalkPreviewMSTimeToday", nullptr, -1, {}},
        {90, "m_TalkReserveMSTimeToday", nullptr, -1, {}},
        {91, "m_BusyOtherMSTimeToday", nullptr, -1, {}},
    };
    // Element numbers run from 0 to 91. Without this check a forgotten row would just leave its
    // element untested.
    ASSERT_EQ(std::size(cases), 92u);
    for (const Case& c : cases) {
        SCOPED_TRACE("element " + std::to_string(c.element));
        AgentSkillGroup* membership = Member();
        // Without an active group the skill-group element and the change bits would not move, and
        // those two checks would fail for the elements that have them.
        membership->SetActiveSkillGroup(&group);
        MRDListEntry* entry = agent->FindMRDListEntry(kVoiceMRD);
        // The entry is shared by the rounds of the loop, so bits left by the previous element or
        // by the set-up have to go before the call.
        entry->ClearAllQexChanges();
        // The same holds for the collected skill-group calls, which are compared as a complete
        // list below.
        statistics.added.clear();
        AgentSkillGroupWZUHHData& data = *membership->GetCurrentWZUHHData();
        data.MakeFieldTable(1);
        // A snapshot of the whole object, in the order of the member entries, so that position i
        // below refers to the same field in both passes.
        std::vector<int32_t> before;
        for (const MemberDescription& e : data.GetClassInfo()->members.entries)
            before.push_back(*LongFieldNamed(data, e.name));

        // 7 is easy to tell from an increment of 1 and from an untouched field.
        membership->AddToElement(c.element, 7);

        const auto& entries = data.GetClassInfo()->members.entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            const bool moved =
                entries[i].name == c.counter || (c.session != nullptr && entries[i].name == c.session);
            // Fields that should stay still are checked with a change of 0, which is how a stray
            // write to some unrelated counter shows up.
            EXPECT_EQ(*LongFieldNamed(data, entries[i].name), before[i] + (moved ? 7 : 0)) << entries[i].name;
        }
        if (c.skillGroupElement < 0) {
            EXPECT_TRUE(statistics.added.empty());
        } else {
            // Comparing the complete list also fails on a second or repeated call to the skill
            // group. For element 15 it must be exactly one pair, (10, 7).
            EXPECT_EQ(statistics.added, (std::vector<std::pair<int32_t, int32_t>>{{c.skillGroupElement, 7}}));
        }
        uint64_t bits = 0;
        // The shift is done in 64 bits because positions reach 51. For element 23, bits 28 and 27
        // give 0x18000000.
        for (int bit : c.bits) bits |= uint64_t{1} << bit;
        EXPECT_EQ(entry->GetQexChanges(), bits);
    }
}

// The two counters start from the same value, so their different treatment of overflow shows in a
// single call.
TEST_F(AgentSkillGroupTest, SessionTwinSaturatesWhileTheDayCounterWraps) {
    AgentSkillGroup* membership = Member();
    AgentSkillGroupWZUHHData& data = *membership->GetCurrentWZUHHData();
    *LongFieldNamed(data, "m_CallsHandledToHalf") = INT32_MAX - 3;
    *LongFieldNamed(data, "m_HandledCallsSession") = INT32_MAX - 3;
    // INT32_MAX - 3 plus 10 is 7 beyond the top. The session twin stops at INT32_MAX; the day
    // counter goes round to INT32_MIN + 6.
    membership->AddToElement(15, 10);
    EXPECT_EQ(*LongFieldNamed(data, "m_HandledCallsSession"), INT32_MAX);
    EXPECT_EQ(*LongFieldNamed(data, "m_CallsHandledToHalf"), INT32_MIN + 6);
    // A negative delta is added to both as it is.
    membership->AddToElement(15, -5);
    // The clamp leaves no memory of the 7 that were cut off: the subtraction starts from INT32_MAX
    // itself.
    EXPECT_EQ(*LongFieldNamed(data, "m_HandledCallsSession"), INT32_MAX - 5);
    EXPECT_EQ(*LongFieldNamed(data, "m_CallsHandledToHalf"), INT32_MIN + 1);
}

// A copy takes every dumped counter and the others it keeps (interruption and millisecond times, ...).
TEST_F(AgentSkillGroupTest, ACopyTakesTheDumpedCountersAndTheOthersItKeeps) {
    AgentSkillGroupWZUHHData from(kVoiceMRD);
    AgentSkillGroupWZUHHData to(kVoiceMRD);
    int count = 0;
    // The list and its length both come from the class, so a counter added to the dump order is
    // covered here without a change to the test.
    const AgentSkillGroupWZUHHData::NamedCounter* dumped = AgentSkillGroupWZUHHData::DumpOrder(&count);
    // Each counter gets a different value, so a copy that mixes up two of them fails as well as
    // one that skips a field.
    for (int i = 0; i < count; ++i) from.*(dumped[i].member) = 1000 + i;
    // Set after the loop, so these values stand whether or not the two fields are in the dump
    // order.
    from.m_InterruptedTimeToday = 7;
    from.m_AbandonHoldOutCallsToHalf = 8;
    to.CopyFrom(from);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(to.*(dumped[i].member), from.*(dumped[i].member)) << dumped[i].name;
    EXPECT_EQ(to.m_InterruptedTimeToday, 7);
    EXPECT_EQ(to.m_AbandonHoldOutCallsToHalf, 8);
}

TEST_F(AgentSkillGroupTest, UnknownElementsAndUncountedMembershipsReachNothingElse) {
    // No active skill group is set, which is the state the last part of the test depends on.
    AgentSkillGroup* membership = Member();
    MRDListEntry* entry = agent->FindMRDListEntry(kVoiceMRD);
    entry->ClearAllQexChanges();
    // The two values just outside the valid range of 0 to 91. They must be turned away before the
    // table is indexed, and the rejected number has to appear in the trace.
    for (int32_t element : {-1, 92}) {
        membership->AddToElement(element, 1);
        EXPECT_TRUE(Traced("AgentSkillGroup::AddToElement - Invalid elementType specified " +
                           std::to_string(element)));
    }
    // Not counted in its skill group: only the membership's own counter moves.
    membership->AddToElement(23, 4);
    EXPECT_EQ(*LongFieldNamed(*membership->GetCurrentWZUHHData(), "m_HandledCallsTimeToHalf"), 4);
    EXPECT_TRUE(statistics.added.empty());
    // The change bits depend on membership in a counted group, just like the skill-group element.
    EXPECT_EQ(entry->GetQexChanges(), 0u);
}

// ---- the interval record ----

// The record fields of a voice membership's scripted hour, in order: (offset, value); every other field
// from 32 to 347 is 0, 348 is 0 and 352 to 372 are -1; the header (0-15) is left as it was.
std::vector<uint8_t> GoldenRecord(const std::vector<std::pair<int32_t, int32_t>>& fields) {
    // Starts from zeros, so the caller lists only the fields that differ and the comparison still
    // covers the complete record.
    std::vector<uint8_t> record(asg_record::kSize, 0);
    // Writes six fields, 352, 356, 360, 364, 368 and 372, with the bit pattern of -1.
    for (int32_t offset = 352; offset < 376; offset += 4) platform::StoreU32(&record[offset], 0xFFFFFFFFu);
    platform::StoreU32(&record[16], 5000);
    platform::StoreU32(&record[20], 7001);
    // Applied last, so a listed value replaces a default set above.
    for (const auto& [offset, value] : fields)
        platform::StoreU32(&record[offset], static_cast<uint32_t>(value));
    return record;
}

// The agent's scripted hour in one skill group: logged in at 10:05:00.4, available until a call at
// 10:20:10, talking across the 10:30 boundary until 10:31:00.6, work ready until 10:40, available again and
// logged out at 10:45. Each record holds the interval's calls and the part of each state within the
// interval, in whole seconds that add up to the logged-on time.
TEST_F(AgentSkillGroupTest, AScriptedHourGivesTheGoldenRecordsOfItsTwoIntervals) {
    Now(At(10, 0));
    AgentSkillGroup* m = Member();
    // Clears the day's figures before the next call takes them as the base, so the first interval
    // starts from zero.
    m->BeginNewDay();
    // From here on the record shows what is added after this moment.
    m->UpdateIntervalBase();

    Now(At(10, 5, 0, 400));
    m->SetActiveSkillGroup(&group);
    m->SetLoginTime(At(10, 5, 0, 400));
    m->SetState(as::READY);
    m->SetStateInitTime(At(10, 5, 0, 400));

    Now(At(10, 20, 10));
    // Session times are running totals in milliseconds, set by the caller when a state closes.
    // This stretch is 909,600 ms.
    m->SetSessionTime(IntervalStateTimes::kAvailable, At(10, 20, 10) - At(10, 5, 0, 400));
    m->SetState(as::TALKING);
    // The talking state is split by mode; with inbound the time lands in talk-in, the field at
    // offset 196.
    m->SetTalkingMode(talking_mode::kInbound);
    m->SetStateInitTime(At(10, 20, 10));
    m->AddToElement(14, 1);  // answered
    m->AddToElement(9, 3);   // answer wait time

    Now(At(10, 30));
    std::vector<uint8_t> first(asg_record::kSize, 0);
    EXPECT_EQ(m->ConstructWZUHHRecord(0x5A4A4F00, first.data(), 30, 41, 0, 0), 0);
    // Logged on from 10:05:00.4 to 10:30 is 1,499.6 s, given as 1500. Available is 909.6 s, given
    // as 910, and the call still running contributes 590, so the states add up to 1500. Offsets 24
    // and 28 return the arguments 41 and 30; 68 and 88 are the answer wait time and the answered
    // call.
    EXPECT_EQ(first,
              GoldenRecord({{24, 41}, {28, 30}, {68, 3}, {72, 910}, {88, 1}, {164, 1500}, {196, 590}}));
    // Moves the base to 10:30. Without it the second record would repeat the answered call and the
    // first interval's state times.
    m->UpdateIntervalBase();

    Now(At(10, 31, 0, 600));
    // The whole talk stretch of 650,600 ms is stored, including the part before 10:30; the base
    // takes that part out again.
    m->SetSessionTime(IntervalStateTimes::kTalkIn, At(10, 31, 0, 600) - At(10, 20, 10));
    m->AddToElement(15, 1);    // handled
    // Call times are added when the call ends, so all 651 seconds fall into the second interval
    // although only 61 of them were spent talking there.
    m->AddToElement(22, 651);  // talk time
    m->AddToElement(23, 651);  // handled time
    m->SetState(as::WORK_READY);
    m->SetTalkingMode(talking_mode::kNone);
    m->SetStateInitTime(At(10, 31, 0, 600));

    Now(At(10, 40));
    m->SetSessionTime(IntervalStateTimes::kWorkReady, At(10, 40) - At(10, 31, 0, 600));
    m->SetState(as::READY);
    m->SetStateInitTime(At(10, 40));

    // Logout: the session's closed times once in seconds and once in milliseconds, then the membership is
    // cleared as the agent clears it.
    Now(At(10, 45));
    // The setter replaces the total, so the earlier 909,600 ms are read back and the new 300,000
    // added, giving 1,209,600.
    m->SetSessionTime(IntervalStateTimes::kAvailable,
                      m->GetSessionTime(IntervalStateTimes::kAvailable) + At(10, 45) - At(10, 40));
    // In the row order of kLogoutSeconds: logged-on, available, talk-in and work-ready are the
    // nonzero ones. The rounded parts 1210, 651 and 539 add up to 2400.
    const int32_t seconds[14] = {2400, 1210, 0, 0, 0, 0, 651, 0, 0, 0, 539, 0, 0, 0};
    // The same stretches unrounded: 1,209,600, 650,600 and 539,400 add up to 2,399,600.
    const int32_t ms[14] = {2399600, 1209600, 0, 0, 0, 0, 650600, 0, 0, 0, 539400, 0, 0, 0};
    // Seconds and milliseconds go to separate counters, so both calls are needed. They come before
    // the session is cleared below.
    m->AddStateTimesOnLogout(seconds);
    m->AddMSStateTimesOnLogout(ms);
    m->SetReportedInInterval();
    m->UpdateStatus(0, 0);
    m->SetState(as::LOGOUT);
    m->SetLoginTime(0);
    // The session's times already stand in the day counters at this point; left in place they
    // would be counted a second time.
    m->ClearSessionTimes();
    m->SetActiveSkillGroup(nullptr);

    Now(At(11, 0));
    std::vector<uint8_t> second(asg_record::kSize, 0);
    // Built 15 minutes after the logout, so the figures come from the closed times less the 10:30
    // base and not from a running state.
    m->ConstructWZUHHRecord(0x5A4A5800, second.data(), 30, 42, 0, 0);
    // 900 seconds from 10:30 to 10:45 split into 300 available, 61 talking (60.6 s) and 539 work
    // ready (539.4 s). The answered call at offset 88 is absent because it belongs to the first
    // record.
    EXPECT_EQ(second, GoldenRecord({{24, 42},
                                    {28, 30},
                                    {72, 300},
                                    {92, 1},
                                    {120, 651},
                                    {124, 651},
                                    {164, 900},
                                    {196, 61},
                                    {224, 539}}));
    // The logout's interval record is built: the membership no longer owes one.
    EXPECT_FALSE(m->GetPermanentStatus());
}

// The logged-on time of an interval rounds to exactly the half hour within a second of it and to the
// nearest second otherwise; the state times add up to it.
TEST_F(AgentSkillGroupTest, LoggedOnTimeRoundsToTheHalfHourWithinASecondOfIt) {
    struct Case {
        uint64_t login, boundary;
        int32_t loggedOn, available, busyOther;
    };
    // In the first row 1,799.4 s become 1800 while available rounds to 1799, and the missing
    // second goes to busy-other. In the second row 1.6 s over is too far from the half hour, so
    // ordinary rounding gives 1802. In the third exactly 1 s over still counts as the half hour;
    // available stays at 1801 and busy-other is not made negative to balance it. The last row is
    // nowhere near 1800 and rounds down to 900.
    const Case cases[] = {
        {At(10, 0, 0, 600), At(10, 30), 1800, 1799, 1},  // 1,799,400 ms
        {At(10, 0), At(10, 30, 1, 600), 1802, 1802, 0},  // 1,801,600 ms
        // 1,801,000 ms: the half hour, while the whole seconds of the state already pass it and stay
        {At(10, 0), At(10, 30, 1, 0), 1800, 1801, 0},
        {At(10, 0), At(10, 15, 0, 499), 900, 900, 0},  // 900,499 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loggedOn);
        Now(At(10, 0));
        // A new membership per row, so that no times or kept interval results carry over.
        AgentSkillGroup* m = Member();
        m->BeginNewDay();
        m->UpdateIntervalBase();
        Now(c.login);
        m->SetLoginTime(c.login);
        m->SetState(as::READY);
        m->SetStateInitTime(c.login);
        Now(c.boundary);
        std::vector<uint8_t> record(asg_record::kSize, 0);
        m->ConstructWZUHHRecord(0x5A4A4F00, record.data(), 30, 1, 0, 0);
        EXPECT_EQ(Field(record.data(), asg_record::kLoggedOnTime), c.loggedOn);
        EXPECT_EQ(Field(record.data(), asg_record::kAvailTime), c.available);
        EXPECT_EQ(Field(record.data(), asg_record::kBusyOtherTime), c.busyOther);
    }
}

TEST_F(AgentSkillGroupTest, IntervalStateTimesAreComputedOncePerInterval) {
    Now(At(10, 0));
    AgentSkillGroup* m = Member();
    m->BeginNewDay();
    m->UpdateIntervalBase();
    m->SetLoginTime(At(10, 0));
    m->SetState(as::NOT_READY);
    m->SetStateInitTime(At(10, 0));
    Now(At(10, 10, 0, 700));
    IntervalStateTimes first, second;
    // 600,700 ms are rounded to whole seconds but still given in milliseconds, hence 601,000.
    m->GetIntervalStateTimes(0x5A4A4F00, 0, 0, &first);
    EXPECT_EQ(first.loggedOn, 601000);
    EXPECT_EQ(first.states[IntervalStateTimes::kNotReady], 601000);
    Now(At(10, 20));
    // Ten minutes later the same interval is asked for again and the first answer comes back; a
    // fresh calculation would give 1,200,000. This keeps later readers of an interval in agreement
    // with the first.
    EXPECT_EQ(m->GetIntervalStateTimes(0x5A4A4F00, 0, 0, &second), 0);
    EXPECT_EQ(second.loggedOn, first.loggedOn);
    EXPECT_EQ(second.states[IntervalStateTimes::kNotReady], 601000);
}

// A membership logged out for the whole interval reports no state times; one created in another MRD
// reports -1 in every voice-only record field.
TEST_F(AgentSkillGroupTest, LoggedOutAndNonVoiceMembershipsReportWhatAppliesToThem) {
    Now(At(10, 0));
    AgentSkillGroup* voice = Member();
    // A second membership of the same agent, in an MRD other than voice.
    AgentSkillGroup* chat = Member(5);
    for (AgentSkillGroup* m : {voice, chat}) {
        m->BeginNewDay();
        m->UpdateIntervalBase();
    }
    Now(At(10, 30));
    std::vector<uint8_t> record(asg_record::kSize, 0);
    // Nobody logged in and nothing was counted, so the applicable fields are plain zeros and not
    // -1.
    voice->ConstructWZUHHRecord(0x5A4A4F00, record.data(), 30, 1, 0, 0);
    for (int32_t offset = 32; offset < 348; offset += 4) EXPECT_EQ(Field(record.data(), offset), 0) << offset;

    chat->ConstructWZUHHRecord(0x5A4A4F00, record.data(), 30, 1, 0, 0);
    // Calls that are not tied to voice stay out of the list, such as answered (88), handled (92)
    // and the handled times (120 and 124). So do the state times and 324, although its neighbours
    // from 328 on are in it.
    const std::vector<int32_t> voiceOnly = {44,  48,  52,  56,  60,  64,  80,  84,  96,  100, 104, 108,
                                            112, 116, 140, 144, 148, 152, 156, 160, 184, 188, 192, 228,
                                            232, 236, 240, 244, 248, 252, 256, 260, 264, 268, 272, 276,
                                            280, 284, 300, 304, 308, 312, 316, 328, 332, 336, 340, 344};
    // Guards the list against a lost or doubled entry before it is used for the comparison.
    ASSERT_EQ(voiceOnly.size(), 48u);
    // The buffer still holds the zeros of the voice record, so each -1 found here was written by
    // the second call.
    for (int32_t offset = 32; offset < 348; offset += 4) {
        const bool isVoiceOnly = std::find(voiceOnly.begin(), voiceOnly.end(), offset) != voiceOnly.end();
        EXPECT_EQ(Field(record.data(), offset), isVoiceOnly ? -1 : 0) << offset;
    }
}

// At the day change qvo-tvl's base half-hour object keeps the session's logged-on time; qvo-tdm's begins the
// day with both half-hour objects reset whole.
TEST_F(AgentSkillGroupTest, TheTdmNewDayResetsTheBaseHalfHourObjectWhole) {
    Now(At(10, 0));
    AgentSkillGroup* m = Member();
    for (const bool tdm : {false, true}) {
        SCOPED_TRACE(tdm);
        // A recognisable value in the base, to show whether the day change keeps it or wipes it.
        m->GetBaseWZUHHData()->SetLoggedOnTimeSession(50);
        m->SetSessionTime(IntervalStateTimes::kAvailable, 7);
        // The setting is static and thus shared by all agents, so it is switched back straight
        // after the one call that depends on it.
        Agent::SetTDMMembers(tdm);
        m->BeginNewDay();
        Agent::SetTDMMembers(false);
        // Both rounds use the same membership; the 50 and the 7 are planted afresh each time, so
        // the second round does not depend on the first.
        EXPECT_EQ(m->GetBaseWZUHHData()->GetLoggedOnTimeSession(), tdm ? 0 : 50);
        EXPECT_EQ(m->GetSessionTime(IntervalStateTimes::kAvailable), 0u);
        // Recorded in both modes; time in state is later counted from this moment if the state
        // began earlier.
        EXPECT_EQ(m->GetBeginNewDayTime(), At(10, 0));
    }
}

// ---- kept records ----

TEST_F(AgentSkillGroupTest, ARestoredRecordFillsTheBuiltRecordOfItsInterval) {
    Now(At(10, 0));
    AgentSkillGroup* m = Member(5);  // not voice, entry not initialised: state times are added too
    m->BeginNewDay();
    m->UpdateIntervalBase();
    // Zeros are real values in a restored record, not gaps: they take part in the merge, as offset
    // 56 shows below.
    std::vector<uint8_t> restored(asg_record::kSize, 0);
    platform::StoreU32(&restored[asg_record::kCallsAnswered], 4);
    platform::StoreU32(&restored[52], 2);  // AgentOutCalls: the built value is -1 here
    platform::StoreU32(&restored[asg_record::kLoggedOnTime], 100);
    platform::StoreU32(&restored[asg_record::kAbandonHoldOutCalls], 9);  // left as built
    platform::StoreU32(&restored[asg_record::kAvailTime], 0xFFFFFFFFu);  // -1 lowers nothing
    // The record is kept under its interval and waits until a record for that same interval is
    // built.
    m->RestoreTmpData(0x5A4A4F00, restored.data());
    EXPECT_TRUE(m->HasRestoreRecord());

    Now(At(10, 30));
    std::vector<uint8_t> other(asg_record::kSize, 0);
    // The interval does not match, so nothing is merged and the kept record stays for its own
    // interval.
    m->ConstructWZUHHRecord(0x5A4A4E00, other.data(), 30, 1, 0, 0);  // another interval: kept
    EXPECT_EQ(Field(other.data(), asg_record::kCallsAnswered), 0);
    EXPECT_TRUE(m->HasRestoreRecord());

    std::vector<uint8_t> record(asg_record::kSize, 0);
    m->ConstructWZUHHRecord(0x5A4A4F00, record.data(), 30, 1, 0, 0);
    EXPECT_EQ(Field(record.data(), asg_record::kCallsAnswered), 4);
    // The built -1 counts as nothing and not as a number: the result is 2, where plain addition
    // would give 1.
    EXPECT_EQ(Field(record.data(), 52), 2);
    EXPECT_EQ(Field(record.data(), 56), 0);  // a restored 0 turns a built -1 into 0
    // The membership was not logged in, so the built value is 0 and the restored 100 seconds stand
    // alone.
    EXPECT_EQ(Field(record.data(), asg_record::kLoggedOnTime), 100);
    EXPECT_EQ(Field(record.data(), asg_record::kAbandonHoldOutCalls), 0);
    // Plain addition of the restored -1 would have given -1; the marker is left out of the sum on
    // this side too.
    EXPECT_EQ(Field(record.data(), asg_record::kAvailTime), 0);
    // Merging uses the record up, so building the same interval again cannot add it a second time.
    EXPECT_FALSE(m->HasRestoreRecord());
    EXPECT_EQ(m->GetRestoreDateTime(), kNoDosDateTime);
}

TEST_F(AgentSkillGroupTest, PastRecordsComeOutEarliestFirstAndTheSameIntervalMerged) {
    AgentSkillGroup* m = Member();
    std::vector<uint8_t> a(asg_record::kSize, 0), b(asg_record::kSize, 0), out(asg_record::kSize, 0);
    platform::StoreU32(&a[asg_record::kCallsAnswered], 1);
    platform::StoreU32(&b[asg_record::kCallsAnswered], 10);
    // kNoDosDateTime means that nothing is waiting, and the return value 0 of TakePastRecord says
    // the same.
    EXPECT_EQ(m->GetPastRecordInterval(), kNoDosDateTime);
    EXPECT_EQ(m->TakePastRecord(out.data()), 0);

    m->SaveHHRecord(0x5A4A5800, a.data());
    m->RestoreTmpData(0x5A4A4F00, b.data());
    // A saved and a restored record can wait side by side. The lower interval value wins, whatever
    // order they arrived in.
    EXPECT_EQ(m->GetPastRecordInterval(), 0x5A4A4F00u);  // the restored one is earlier
    EXPECT_EQ(m->TakePastRecord(out.data()), 1);
    EXPECT_EQ(Field(out.data(), asg_record::kCallsAnswered), 10);
    // Taking a record removes it, so the next one comes into view.
    EXPECT_EQ(m->GetPastRecordInterval(), 0x5A4A5800u);
    EXPECT_EQ(m->TakePastRecord(out.data()), 1);
    EXPECT_EQ(Field(out.data(), asg_record::kCallsAnswered), 1);
    EXPECT_EQ(m->GetPastRecordInterval(), kNoDosDateTime);

    m->SaveHHRecord(0x5A4A5800, a.data());
    // Now both kinds hold the same interval. They have to come out as one record, or that interval
    // would be reported twice.
    m->RestoreTmpData(0x5A4A5800, b.data());
    EXPECT_EQ(m->TakePastRecord(out.data()), 1);
    // 1 saved plus 10 restored. The single take empties both, which the next line confirms.
    EXPECT_EQ(Field(out.data(), asg_record::kCallsAnswered), 11);
    EXPECT_EQ(m->TakePastRecord(out.data()), 0);
}

TEST_F(AgentSkillGroupTest, TheRealTimeDeltaRecordGoesToTheDiskWriter) {
    Now(At(10, 0));
    AgentSkillGroup* m = Member();
    m->BeginNewDay();
    m->UpdateIntervalBase();
    m->AddToElement(14, 2);
    m->SetLoginTime(At(10, 0));
    m->SetState(as::READY);
    m->SetStateInitTime(At(10, 0));
    Now(At(10, 5));
    std::vector<uint8_t> buffer(asg_record::kSize, 0);
    // The return value 1 goes with a record handed to the writer; the content is checked on the
    // written copies, since the buffer is used again by the second call.
    EXPECT_EQ(m->ConstructRTDeltaRecord(3, buffer.data(), 0, 41, 30), 1);
    Now(At(10, 7));
    EXPECT_EQ(m->ConstructRTDeltaRecord(3, buffer.data(), 0, 41, 30), 1);
    ASSERT_EQ(disk.written.size(), 2u);
    // The full record length, which puts the last 32-bit field at offset 372.
    EXPECT_EQ(disk.written[0].size(), 376u);
    EXPECT_EQ(Field(disk.written[0].data(), asg_record::kCallsAnswered), 2);
    EXPECT_EQ(Field(disk.written[0].data(), asg_record::kReportingHalfHour), 41);
    // The running interval's state times, computed afresh for each record.
    EXPECT_EQ(Field(disk.written[0].data(), asg_record::kLoggedOnTime), 300);
    // 420 is the time since 10:00 and not the 120 since the last record. Unlike
    // GetIntervalStateTimes for a closed interval, the earlier result is not reused.
    EXPECT_EQ(Field(disk.written[1].data(), asg_record::kLoggedOnTime), 420);
    EXPECT_EQ(Field(disk.written[1].data(), asg_record::kAvailTime), 420);
}

// ---- times, states and change bits ----

TEST_F(AgentSkillGroupTest, SetterChangeBitsAreRaisedOnlyByRealChanges) {
    AgentSkillGroup* m = Member();
    // Creating and listing a membership may leave bits behind, so the test starts from a clean
    // mask.
    m->ClearQexRTChanges();
    m->SetState(as::READY);
    m->SetReasonCode(3);
    m->SetLoginTime(At(9, 0));
    m->SetStateInitTime(At(9, 0));
    m->SetPQSkillGroup(8);
    // Five setters, five bits. Bits 6 and 8 are left out here because tasks and attributes raise
    // them further down.
    const uint64_t all = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7);
    EXPECT_EQ(m->GetQexRTChanges(), all);
    m->ClearQexRTChanges();
    // The same values once more: writing what is already there must not raise a bit, or unchanged
    // data would be sent again.
    m->SetState(as::READY);
    m->SetReasonCode(3);
    m->SetLoginTime(At(9, 0));
    m->SetStateInitTime(At(9, 0));
    m->SetPQSkillGroup(8);
    // Ten zeros are what a new membership holds, so setting them, clearing them and marking them
    // are no change.
    const int32_t same[10] = {};
    m->SetAttributeIDs(same);
    m->ClearAttributeIDs();
    m->MarkAttributesChanged();
    EXPECT_FALSE(m->IsQexRTAnyDataChanged());
    const int32_t ids[10] = {0, 4, 0, 9};
    m->SetAttributeIDs(ids);
    // One bit covers the ten attributes together, however many of them changed.
    EXPECT_EQ(m->GetQexRTChanges(), uint64_t{1} << 8);
    int32_t listed[10];
    // Zeros count as empty slots: they are skipped, the order is kept and the return value says
    // how many entries of the array are filled.
    ASSERT_EQ(m->ListAttributeIDs(listed), 2);
    EXPECT_EQ(listed[0], 4);
    EXPECT_EQ(listed[1], 9);
    // Tasks: every change of the count raises bit 6, even a decrement below zero (which stays 0).
    m->ClearQexRTChanges();
    // The count is already 0. It is held there, yet bit 6 is raised and the event is traced, so
    // the bit alone does not prove that the value moved.
    m->DecrementNumTasksInProgress();
    EXPECT_EQ(m->GetNumTasksInProgress(), 0);
    EXPECT_TRUE(m->IsQexRTDataChanged(6));
    EXPECT_TRUE(Traced("AgentSkillGroup::DecrementNumTasksInProgress -- NumTasksInProgress=0"));
}

TEST_F(AgentSkillGroupTest, SecondsInStateCountFromTheLaterOfStateStartAndDayStart) {
    AgentSkillGroup* m = Member();
    m->SetState(as::READY);
    m->SetStateInitTime(At(9, 0));
    Now(At(9, 0, 10, 600));
    // 10.6 seconds are rounded to the nearest second, not cut to 10.
    EXPECT_EQ(m->GetSecondsInState(), 11);
    Now(At(10, 0));
    m->BeginNewDay();
    Now(At(10, 0, 5));
    // The state has run since 9:00, but the day began at 10:00 and is the later start, so the
    // answer is 5 and not 3605.
    EXPECT_EQ(m->GetSecondsInState(), 5);
    Now(At(8, 0));  // a clock behind the start counts 0
    // The times are unsigned, so without this case a clock set back would give a huge value.
    EXPECT_EQ(m->GetSecondsInState(), 0);
    m->SetState(as::LOGOUT);
    Now(At(11, 0));
    // A logged-out membership reports no time in state, however far the clock has moved on.
    EXPECT_EQ(m->GetSecondsInState(), 0);
}

// A login time in the future (or none) gives no logged-on time, never a wrapped one.
TEST_F(AgentSkillGroupTest, ALoginAfterNowOrNoneCountsNoLoggedOnTime) {
    // 10:20 lies after the moment of the query at 10:10; 0 is the value for no login. The explicit
    // uint64_t makes both list entries the same type.
    for (uint64_t login : {At(10, 20), uint64_t{0}}) {
        Now(At(10, 0));
        AgentSkillGroup* m = Member();
        m->BeginNewDay();
        m->UpdateIntervalBase();
        m->SetState(as::READY);
        m->SetLoginTime(login);
        m->SetStateInitTime(At(10, 20));
        Now(At(10, 10));
        IntervalStateTimes times;
        m->GetIntervalStateTimes(0x5A4A4F00, 0, 0, &times);
        // In unsigned arithmetic 10:10 less 10:20 would wrap to an enormous number, and a login of
        // 0 would count from the start of the clock.
        EXPECT_EQ(times.loggedOn, 0) << login;
        EXPECT_EQ(times.states[IntervalStateTimes::kAvailable], 0) << login;
    }
}

TEST_F(AgentSkillGroupTest, BeginNewDayKeepsOnlyTheBaseLoggedOnSessionCarry) {
    Now(At(23, 0));
    AgentSkillGroup* m = Member();
    m->BeginNewDay();
    m->SetLoginTime(At(23, 0));
    m->SetState(as::READY);
    m->SetStateInitTime(At(23, 0));
    // Time of an earlier state in the session, planted to show that the day change clears it.
    m->SetSessionTime(IntervalStateTimes::kNotReady, 50000000);
    Now(At(23, 30));
    // The available state is still open at 23:30, yet its half hour is already in the base: 1800
    // seconds for it and for the logged-on time.
    m->UpdateIntervalBase();
    AgentSkillGroupWZUHHData& base = *m->GetBaseWZUHHData();
    EXPECT_EQ(base.GetLoggedOnTimeSession(), 1800);
    EXPECT_EQ(*LongFieldNamed(base, "m_AvailTimeSession"), 1800);
    m->BeginNewDay();
    // The logged-on carry survives in seconds and in milliseconds, while the base's session times
    // of the single states go back to 0. The current object keeps nothing of either.
    EXPECT_EQ(base.GetLoggedOnTimeSession(), 1800);
    EXPECT_EQ(base.GetLoggedOnMSTimeSession(), 1800000);
    EXPECT_EQ(*LongFieldNamed(base, "m_AvailTimeSession"), 0);
    EXPECT_EQ(*LongFieldNamed(base, "m_AvailMSTimeSession"), 0);
    EXPECT_EQ(*LongFieldNamed(*m->GetCurrentWZUHHData(), "m_LoggedOnTimeSession"), 0);
    EXPECT_EQ(m->GetSessionTime(IntervalStateTimes::kNotReady), 0u);
}

// ---- CTI statistics ----

TEST_F(AgentSkillGroupTest, CtiStatisticsSaturateSkipWhatDoesNotApplyAndNeverGoNegative) {
    AgentSkillGroup* chat = Member(5);
    AgentSkillGroupWZUHHData& data = *chat->GetCurrentWZUHHData();
    *LongFieldNamed(data, "m_CallsHandledToHalf") = 3;
    *LongFieldNamed(data, "m_HandledCallsTalkTimeToHalf") = 50;
    *LongFieldNamed(data, "m_HandledCallsTimeToHalf") = 40;  // less than talk time: field 13 stays 0
    // Fields 1 to 43 stand at index 0 to 42. The -1 marks a field that nothing has been added to
    // yet.
    std::vector<int32_t> record(43, -1);
    record[10] = INT32_MAX - 1;  // field 11 already near the top
    chat->AddTodayStatistics(record.data());
    EXPECT_EQ(record[5], -1);  // AgentOutCalls does not apply to the MRD: untouched
    // INT32_MAX - 1 plus 3 would overflow, so the sum stops at the top instead of turning
    // negative.
    EXPECT_EQ(record[10], INT32_MAX);
    // 50 and not 49: a field still at -1 starts from 0 when the first value is added.
    EXPECT_EQ(record[11], 50);
    // Field 13 is worked out from the handled and talk times. 40 less 50 would be -10, so it is
    // held at 0.
    EXPECT_EQ(record[12], 0);
    std::vector<int32_t> session(43, -1);
    chat->AddSessionStatistics(session.data());
    // The -1 has become 0, which shows that the session value was added here, whereas the day
    // counter of the same field was skipped above.
    EXPECT_EQ(session[5], 0);  // session counters are 0 in every MRD
}

}  // namespace agent_skill_group_test_local
