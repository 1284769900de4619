// Interval and five-minute values, the logged-on accounting with its state-time scaling and interpolation,
// and the real-time records a peripheral supplies, on a fixture peripheral and fixture memberships.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/logged_out_agent.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace skill_group_state_times_test_local {

using G = AgentGroup;
using W = SkillGroupWZUData;
using skill_group_test::CountObjects;
using skill_group_test::kSecond;
using skill_group_test::RingViolation;

using skill_group_test::TestMembers;
using T = IntervalStateTimes;

class StateTimesTest : public skill_group_test::SkillGroupTest {
  protected:
    void SetUp() override {
        SkillGroupTest::SetUp();
        SetNow(kStart);
    }
    void SetNow(uint64_t time) { info->PeekGlobalObject()->SetCurrentTime(time, 0); }
    static int32_t Value(AgentGroupPerform* group, W::Element element) {
        return group->GetSkillGroupWZUData()->Value(element);
    }
};

// ---- interval and five-minute values ----

TEST_F(StateTimesTest, CountersAreDifferencesOfTheirBuckets) {
    struct Case {
        const char* name;
        G::TodayField field;
        W::Element element;
        bool half;  // against the half-hour bucket, else the five-minute window
        int32_t current, reference, previous;
        int32_t periphHalfHour;  // 0: the window crosses the start of the day
        int32_t expected, referenceAfter;
    };
    const Case cases[] = {
        {"interval", G::kCallsHandledToday, W::kCallsHandledHalf, true, 12, 9, -1, 5, 3, 9},
        {"interval from its first value", G::kCallsHandledToday, W::kCallsHandledHalf, true, 12, -1, -1, 5, 0,
         12},
        {"agent-out calls clamp at 0", G::kAgentOutCallsToday, W::kAgentOutCallsHalf, true, 5, 7, -1, 5, 0,
         7},
        {"other counters do not", G::kAbandonRingCallsToday, W::kAbandonRingCallsHalf, true, 5, 7, -1, 5, -2,
         7},
        {"calls queued", G::kCallsQToday, W::kCallsQueuedHalf, true, 6, 1, -1, 5, 5, 1},
        {"five minutes", G::kCallsAnsweredToday, W::kCallsAnsweredTo5, false, 40, 31, -1, 5, 9, 31},
        {"five minutes from the first value", G::kCallsAnsweredToday, W::kCallsAnsweredTo5, false, 40, -1, -1,
         5, -1, 40},
        {"across the start of the day", G::kCallsAnsweredToday, W::kCallsAnsweredTo5, false, 2, 250, 255, 0,
         7, 250},
        {"across it without the previous half hour", G::kCallsAnsweredToday, W::kCallsAnsweredTo5, false, 2,
         250, -1, 0, -1, 250},
        {"a new half hour within the day", G::kCallsAnsweredToday, W::kCallsAnsweredTo5, false, 260, 250, 255,
         3, 10, 250},
    };
    int32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPeriphHalfHour(c.periphHalfHour);
        AgentGroupPerform* group = Group(Peripheral(30, ++id), 1);
        AgentGroup* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
        current->SetAbsoluteHalfHour(41);  // the oldest bucket is of half hour 40
        AgentGroup* reference = c.half ? group->GetCurrentHHBucket() : group->GetOldestBucket();
        current->StoreToday(c.field, c.current);
        reference->StoreToday(c.field, c.reference);
        group->GetPreviousHHBucket()->StoreToday(c.field, c.previous);
        if (c.half) {
            group->ComputeHalfCounters();
        } else {
            group->ComputeTo5Counters();
        }
        EXPECT_EQ(Value(group, c.element), c.expected);
        EXPECT_EQ(reference->GetToday(c.field), c.referenceAfter);
        EXPECT_EQ(RingViolation(*group), "");
    }
}

TEST_F(StateTimesTest, StateTimesAddTodayAndSessionAndClampAtZero) {
    SetPeriphHalfHour(0);
    AgentGroupPerform* group = Group(Peripheral(30), 1);
    AgentGroup* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
    current->SetAbsoluteHalfHour(41);
    AgentGroup* oldest = group->GetOldestBucket();
    AgentGroup* previous = group->GetPreviousHHBucket();
    // Across the start of the day: (prev - old) + cur, each today + session.
    current->StoreToday(G::kLoggedOnTimeToday, 20);
    current->SetLoggedOnTimeSession(100);
    oldest->StoreToday(G::kLoggedOnTimeToday, 5000);
    oldest->SetLoggedOnTimeSession(200);
    previous->StoreToday(G::kLoggedOnTimeToday, 5100);
    previous->SetLoggedOnTimeSession(250);
    // A previous half hour without the state's value gives 0, not the old value.
    current->StoreToday(G::kAvailTimeToday, 10);
    oldest->StoreToday(G::kAvailTimeToday, 900);
    previous->StoreToday(G::kAvailTimeToday, -1);
    (*group->GetSkillGroupWZUData())[W::kAvailTimeTo5].Set(77);
    group->ComputeTo5StateTimeElements(current, oldest);
    EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), (5100 + 250) - (5000 + 200) + (20 + 100));
    EXPECT_EQ(Value(group, W::kAvailTimeTo5), 0);

    AgentGroup* halfHour = group->GetCurrentHHBucket();
    halfHour->StoreToday(G::kNotReadyTimeToday, 50);
    halfHour->SetNotReadyTimeSession(0);
    current->StoreToday(G::kNotReadyTimeToday, 40);
    current->SetNotReadyTimeSession(0);
    group->ComputeHalfStateTimeElements(current, halfHour);
    EXPECT_EQ(Value(group, W::kNotReadyTimeHalf), 0);  // state times are clamped
}

TEST_F(StateTimesTest, FiveMinuteAveragesOfHandledCalls) {
    struct Case {
        int32_t calls, talk, before, expected;
    };
    const Case cases[] = {{2, 125, 0, 62}, {0, 125, 9, 0}, {3, 0, 9, 0}, {-1, 125, 9, 9}, {2, 125, -2, -2}};
    for (const Case& c : cases) {
        AgentGroupPerform* group = Group(Peripheral(30, 60 + c.expected + c.before), 1);
        SkillGroupWZUData& data = *group->GetSkillGroupWZUData();
        data[W::kCallsHandledTo5].SetValue(c.calls);
        data[W::kHandledCallsTalkTimeTo5].SetValue(c.talk);
        data[W::kAvgHandledCallsTalkTimeTo5].SetValue(c.before);
        group->ComputeAvgHandledCallsTalkTimeTo5();
        EXPECT_EQ(data.Value(W::kAvgHandledCallsTalkTimeTo5), c.expected) << c.calls << " " << c.talk;
        group->SetAvgHandledCallsTalkTimeTo5(5);
        EXPECT_EQ(data.Value(W::kAvgHandledCallsTalkTimeTo5), c.before == -2 ? -2 : 5);
    }
}

// ---- logged-on accounting ----

TEST_F(StateTimesTest, AnAgentThatLeftCountsInTheWindowForFiveMinutes) {
    AgentGroupPerform* group = Group(Peripheral(30), 1);  // the interval began at kStart
    SetNow(kStart + 600 * kSecond);
    TestMembers members;
    AgentSkillGroup* member = members.LoggedOn(*group, kStart + 480 * kSecond);  // 120 s in this interval
    MemberStateTimes seconds;
    seconds[G::kStateLoggedOn] = 120;
    seconds[G::kStateAvail] = 70;
    seconds[G::kStateTalkIn] = 30;
    seconds[G::kStateTalkOut] = 20;
    group->RemoveActiveAgent(member, member->GetLoginTime(), seconds);
    EXPECT_EQ(group->GetNumActiveAgents(), 0);
    EXPECT_EQ(group->GetCurrentHHLogginTime(), 120);
    AgentGroup* bucket = group->GetCurrentBucket(AgentGroupPerform::kRead);
    EXPECT_EQ(bucket->GetLoggedOnTimeToday(), 120);
    EXPECT_EQ(bucket->GetAvailTimeToday(), 70);
    EXPECT_EQ(bucket->GetTalkTimeToday(), 50);  // the six talk kinds
    ASSERT_EQ(group->GetNumLoggedOutTo5Agents(), 1);
    struct Step {
        int32_t after, counted, left;
    };
    for (const Step step :
         {Step{0, 120, 1}, Step{180, 120, 1}, Step{240, 60, 1}, Step{299, 1, 1}, Step{300, 0, 0}}) {
        SetNow(kStart + (600 + step.after) * kSecond);
        EXPECT_EQ(group->GetLoggedOutTo5Time(), step.counted) << step.after;
        EXPECT_EQ(group->GetNumLoggedOutTo5Agents(), step.left) << step.after;
    }
    EXPECT_EQ(CountObjects("LoggedOutAgent"), 0);

    // Logged on since before the interval began: only the interval's 100 s count.
    SetNow(kStart + 100 * kSecond);
    AgentGroupPerform* other = Group(Peripheral(30, 6), 1);  // base time now: kStart + 100 s
    SetNow(kStart + 200 * kSecond);
    other->RemoveActiveAgent(nullptr, kStart - 3600 * kSecond, MemberStateTimes{});
    EXPECT_EQ(other->GetCurrentHHLogginTime(), 100);
    EXPECT_EQ(other->GetLoggedOutTo5Time(), 100);
    // A membership that was not logged on: its times go to the day, nothing to the window.
    seconds = MemberStateTimes{};
    seconds[G::kStateHold] = 15;
    other->RemoveActiveAgent(nullptr, 0, seconds);
    EXPECT_EQ(other->GetNumLoggedOutTo5Agents(), 1);
    EXPECT_EQ(other->GetCurrentBucket(AgentGroupPerform::kRead)->GetHoldTimeToday(), 15);
}

TEST_F(StateTimesTest, TheLoggedOnMembershipsGiveTheWindowAndIntervalTimes) {
    AgentGroupPerform* group = Group(Peripheral(30), 1);
    TestMembers members;
    // Logged on before the interval: 300 s in the window, 1200 s in the interval.
    auto sessionBefore = [](AgentSkillGroup* m) {
        TestMembers::SetSessionSeconds(*m, T::kAvailable, 200);
        TestMembers::SetSessionSeconds(*m, T::kTalkIn, 100);
        TestMembers::SetSessionSeconds(*m, T::kTalkPreview, 25);
        return m;
    };
    AgentSkillGroup* long_ = sessionBefore(members.LoggedOn(*group, kStart - 600 * kSecond));
    SetNow(kStart + 1160 * kSecond);
    AgentSkillGroup* short_ = sessionBefore(members.LoggedOn(*group, kStart + 1160 * kSecond));  // 40 s
    SetNow(kStart + 1200 * kSecond);
    // The interval: talking out 1.5 s and 2 s, the rest available; each membership rounds its times to
    // whole seconds that add up to its logged-on time (1198.5 s and 1.5 s to 1198 s and 2 s).
    TestMembers::BookInterval(*long_, {{T::kAvailable, 1198500}, {T::kTalkOut, 1500}},
                              kStart + 1200 * kSecond);
    TestMembers::BookInterval(*short_, {{T::kAvailable, 38000}, {T::kTalkOut, 2000}},
                              kStart + 1200 * kSecond);
    group->AdjustStateTimesNow();  // the admin request: the QTF does not supply state times here
    AgentGroup* current = group->GetCurrentBucket(AgentGroupPerform::kRead);
    EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), 340);
    EXPECT_EQ(Value(group, W::kLoggedOnTimeHalf), 1200 + 40);
    EXPECT_EQ(current->GetLoggedOnTimeSession(), 1800 + 40);  // since each login
    EXPECT_EQ(current->GetAvailTimeSession(), 400);
    EXPECT_EQ(current->GetTalkTimeSession(), 250);
    EXPECT_EQ(current->GetTalkPreviewTimeSession(), 50);

    group->ComputeIntervalStateTimes(0x5A214C00, 0);
    EXPECT_EQ(Value(group, W::kIntervalLoggedOnTime), 1240);
    EXPECT_EQ(Value(group, W::kIntervalTalkOutTime), 2 + 2);
    EXPECT_EQ(Value(group, W::kIntervalTalkTime), 2 + 2);
    EXPECT_EQ(Value(group, W::kIntervalAvailTime), 1198 + 38);
    EXPECT_EQ(Value(group, W::kIntervalHoldTime), 0);

    group->ResetPerfBuckets();  // the memberships leave the list; the interval times of none are 0
    EXPECT_EQ(group->GetNumActiveAgents(), 0);
    group->ComputeIntervalStateTimes(0x5A214C00, 0);
    EXPECT_EQ(Value(group, W::kIntervalLoggedOnTime), 0);
}

// A reset of the peripheral's data empties the active list quietly; a skill group that goes away first
// has every membership whose agent exists leave it (marked deleted, no longer counted in it), also when the
// agent model logs an active membership out of it as it goes.
TEST_F(StateTimesTest, ClearingTheActiveListTellsTheMembershipsOnlyWhenTheSkillGroupGoesAway) {
    struct Case {
        const char* what;
        bool destroy;
        bool active;            // the memberships are active in the agent model: leaving logs them out
        std::vector<int> told;  // the memberships told to leave, by index
    };
    const Case cases[] = {
        {"reset of the data tables", false, false, {}},
        {"skill group destroyed", true, false, {0, 2}},
        {"destroyed, active memberships log out as they go", true, true, {0, 2}},
    };
    InstallAgentMembershipStatistics();
    int32_t id = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            lnq_test::LnqLockHold hold;
            outputs.displayed.clear();
        }
        auto* group = new AgentGroupPerform(AgentGroupPerform::kDefaultBuckets, 5012, 0, 7012, 40,
                                            Peripheral(30, id++), 1);
        group->Register();
        TestMembers members;
        AgentSkillGroup* m[3];
        for (AgentSkillGroup*& member : m) {
            member = members.LoggedOn(*group, kStart);
            if (c.active) member->UpdateStatus(1, 1);
        }
        Agent* agent = m[1]->GetAgent();
        m[1]->SetAgent(nullptr);  // an agent that no longer exists is not told
        m[2]->SetSkillTargetID(7013);
        if (c.destroy) {
            DestroyObject(group);
        } else {
            group->ResetPerfBuckets();
            EXPECT_EQ(group->GetNumActiveAgents(), 0);
            EXPECT_EQ(group->GetActiveAgentList()->first, nullptr);
        }
        m[1]->SetAgent(agent);
        std::vector<int> told;
        for (int i = 0; i < 3; ++i) {
            if (m[i]->HasBeenDeleted()) told.push_back(i);
            EXPECT_EQ(m[i]->GetActiveSkillGroup() == nullptr, m[i]->HasBeenDeleted()) << i;
            EXPECT_FALSE(m[i]->m_ActiveSkillGroupList.IsLinked()) << i;
        }
        EXPECT_EQ(told, c.told);
        // The trace counts the memberships still listed and names the last skill group seen.
        EXPECT_TRUE(
            Traced("AgentGroupPerform::ClearActiveSkillGroupList - 3AgentSkillGroup objects removed from "
                   "Active Agent List of SkillGroupPerfObject for skill group 7013"));
        if (!c.destroy) DestroyObject(group);
    }
    SetAgentGroupStatistics(nullptr);
}

// With the skill-group data display on, the window's state times are traced beside both buckets'; the
// interval's times go to the half-hour trace with their date-time, its header once.
TEST_F(StateTimesTest, StateTimeTracesShowTheBucketsAndTheInterval) {
    info->PeekGlobalObject()->SetDisplaySkillGroupData(1);
    info->PeekGlobalObject()->SetDisplayHalfHourMsg(1);
    AgentGroupPerform* group = Group(Peripheral(30), 1);
    TestMembers members;
    AgentSkillGroup* member = members.LoggedOn(*group, kStart);
    TestMembers::SetSessionSeconds(*member, T::kAvailable, 700);
    SetNow(kStart + 1200 * kSecond);
    TestMembers::BookInterval(*member, {{T::kAvailable, 700000}, {T::kHold, 15000}, {T::kNotReady, 485000}},
                              kStart + 1200 * kSecond);
    group->ComputeTo5StateTimes(group->GetCurrentBucket(AgentGroupPerform::kWrite), group->GetOldestBucket(),
                                1);
    EXPECT_TRUE(Traced("CURRENT StateTimes: GRP=5012 Pri= 0 logged=     0 avail=     0"));
    EXPECT_TRUE(Traced("TO5 StateTimes:     GRP=5012 Pri= 0 logged="));
    EXPECT_TRUE(Traced("StateTimes:         GRP=5012 Pri= 0 logged=   300 avail="));

    const int32_t at1000 = static_cast<int32_t>((((2026 - 1980) << 9 | 12 << 5 | 14) << 16) | (10 << 11));
    group->ComputeIntervalStateTimes(at1000, 0);  // not the interval close: no half-hour trace
    EXPECT_FALSE(Traced(",HH sec/msec"));
    EXPECT_TRUE(Traced("1 - Group=5012 TotalLoggedOnHalf =1200000 CurrentHHLogginTime=0"));
    group->ComputeIntervalStateTimes(at1000, 1);
    group->ComputeIntervalStateTimes(at1000, 1);
    // The header goes once in the process (an earlier test of the program may have had it).
    EXPECT_LE(TraceCount(",HH sec/msec ,DateTime ,Perip # ,LoggedOn ,Available ,NotReady ,Talk ,WorkReady "
                         ",WorkNotReady ,Reserved ,Hold ,Interrupted ,BusyOther"),
              1);
    EXPECT_EQ(
        TraceCount(",HH sec/msec ,12/14/2026 10:00:00 ,5012 ,  1200 ,   700 ,   485 ,     0 ,     0 ,     0 "
                   ",     0 ,    15 ,     0 ,     0"),
        2);
    group->ClearActiveSkillGroupList(0);  // the membership goes before the skill group
}

// Five-minute state times are scaled to add up to the logged-on time (up as well as down); the talk kinds
// other than talking in only in the voice domain. The VRU's QTF supplies the state times: the buckets give
// every value.
TEST_F(StateTimesTest, StateTimesAreScaledToTheLoggedOnTime) {
    struct Case {
        int32_t mrd;
        int32_t loggedOn, avail, notReady, talkOut;
        int32_t availAfter, notReadyAfter, talkOutAfter;
        const char* traced;  // the display trace of the scaling, "" for none
    };
    const Case cases[] = {
        // 250 of 300: x 1.2
        {1, 300, 150, 100, 40, 180, 120, 48,
         "To5Adjust: skillgroup=5012 priority= 0 maxTime=   300 origTime=   250 newTime=   300 percent=1.2"},
        {2, 300, 150, 100, 40, 180, 120, 40, "HHAdjust:  skillgroup=5012"},  // talking out kept outside voice
        {1, 300, 200, 100, 40, 200, 100, 40, ""},                            // adds up already
        // Nothing to scale by: traced all the same.
        {1, 300, 0, 0, 40, 0, 0, 40, "maxTime=   300 origTime=     0 newTime=     0 percent=0.000000"},
        {1, 100, 150, 50, 40, 75, 25, 20, "newTime=   100 percent=0.5"},  // x 0.5
        // State times near the top of their words: their sum does not wrap, and a time scaled up past its
        // word's top stays there.
        {1, 300, INT32_MAX - 1000, INT32_MAX - 1000, 40, 150, 150, 0, "origTime=4294965294 newTime=   300"},
        {1, 300, 150, 100, INT32_MAX - 1000, 180, 120, INT32_MAX, "percent=1.2"},
    };
    int32_t id = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mrd) + " " + std::to_string(c.avail));
        AgentGroupPerform* group = Group(Peripheral(13, ++id), c.mrd);
        info->PeekGlobalObject()->SetDisplaySkillGroupData(1);
        outputs.displayed.clear();
        AgentGroup* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
        AgentGroup* oldest = group->GetOldestBucket();
        AgentGroup* halfHour = group->GetCurrentHHBucket();
        const std::pair<G::TodayField, int32_t> values[] = {{G::kLoggedOnTimeToday, c.loggedOn},
                                                            {G::kAvailTimeToday, c.avail},
                                                            {G::kNotReadyTimeToday, c.notReady},
                                                            {G::kTalkOutTimeToday, c.talkOut}};
        for (const auto& [field, value] : values) {
            oldest->StoreToday(field, 1000);
            halfHour->StoreToday(field, 1000);
            current->StoreToday(field, 1000 + value);
        }
        group->AdjustStateTimes(current, oldest, halfHour, 0);
        EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), c.loggedOn);
        EXPECT_EQ(Value(group, W::kAvailTimeTo5), c.availAfter);
        EXPECT_EQ(Value(group, W::kNotReadyTimeTo5), c.notReadyAfter);
        EXPECT_EQ(Value(group, W::kTalkOutTimeTo5), c.talkOutAfter);
        EXPECT_EQ(Value(group, W::kAvailTimeHalf), c.availAfter);
        EXPECT_EQ(Value(group, W::kTalkOutTimeHalf), c.talkOutAfter);
        if (*c.traced != '\0') {
            EXPECT_TRUE(Traced(c.traced));
        } else {
            EXPECT_FALSE(Traced("Adjust:"));
        }
    }
    EXPECT_EQ(AgentGroupPerform::ScaleTime(125, 1.2f), 150);
    EXPECT_EQ(AgentGroupPerform::ScaleTime(5, 0.5f), 3);  // 2.5 rounds up
}

// With the QTF supplying state times, the slots that passed without a report take a straight ramp.
TEST_F(StateTimesTest, InterpolationRampsTheSkippedSlots) {
    AgentGroupPerform* group = Group(Peripheral(13), 1, 5012, 0, 10);
    group->GetCurrentBucket(AgentGroupPerform::kWrite)->StoreToday(G::kLoggedOnTimeToday, 100);
    group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(G::kDeltaPending);
    for (int32_t advance = 0; advance < 4; ++advance) group->SelectNextBucket();
    AgentGroup* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
    current->SetLoggedOnTimeToday(110);
    info->PeekGlobalObject()->SetDisplaySkillGroupData(1);
    group->InterpolateAgentStateTimes(current);
    EXPECT_TRUE(Traced("InterpolateAgentStateTimes:: GRP=5012 cur=4 last=0 passed=4 log=2 avail=0"));
    EXPECT_EQ(TraceCount("InterpolateAgentStateTimes:: GRP=5012 bucket="), 3);
    EXPECT_EQ(group->GetLastTableUpdatePerfBucket(), 4);
    std::vector<int32_t> ramp;
    for (int32_t slot = 0; slot <= 4; ++slot) ramp.push_back(group->GetBucket(slot)->GetLoggedOnTimeToday());
    EXPECT_EQ(ramp, (std::vector<int32_t>{100, 103, 106, 108, 110}));
    EXPECT_EQ(RingViolation(*group), "");
    // One slot on: nothing to spread, the last update moves.
    current->ClearStatusBits(G::kDeltaPending);
    group->SelectNextBucket();
    current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
    current->SetLoggedOnTimeToday(120);
    group->InterpolateAgentStateTimes(current);
    EXPECT_EQ(group->GetLastTableUpdatePerfBucket(), 5);
    EXPECT_EQ(group->GetBucket(4)->GetLoggedOnTimeToday(), 110);
}

// ---- real-time records from the peripheral ----

TEST_F(StateTimesTest, TheFirstRecordFillsTheReferenceBucketsAndLaterOnesTheCurrentOne) {
    PeripheralBase* peripheral = Peripheral(13);
    AgentGroupPerform* group = Group(peripheral, 1, 5012, 1, 6);
    AgentGroupPerform* base = Group(peripheral, 1, 5012, 0, 6);
    RTAgentGroup record(5012);
    record.SetToday(RTAgentGroup::kLoggedOnTimeToday, 3600);
    record.SetCount(RTAgentGroup::kAgentsLoggedOn, 5);
    info->PeekGlobalObject()->SetDisplaySkillGroupData(1);
    group->ApplyRTAgentGroup(record, base);  // the base has had no record: it is left alone
    EXPECT_EQ(TraceCount("SetTable:: GRP=5012 pri=1 bucket=0 object=0x"), 1);
    EXPECT_EQ(TraceCount("SetTable:: GRP=5012 pri=0"), 0);
    EXPECT_EQ(group->IsFirstRTRecordApplied(), 1);
    EXPECT_EQ(base->IsFirstRTRecordApplied(), 0);
    EXPECT_EQ(base->GetElement(SKILL_GROUP_AGENTS_LOGGED_ON), -1);
    AgentGroup* current = group->GetCurrentBucket(AgentGroupPerform::kRead);
    for (int32_t slot = 0; slot < group->GetNumPerfBuckets(); ++slot) {
        AgentGroup* bucket = group->GetBucket(slot);
        EXPECT_EQ(bucket->GetLoggedOnTimeToday(), 3600) << slot;
        if (bucket != current) {
            EXPECT_EQ(bucket->GetStatus() & 3, 0) << slot;
        }
    }
    EXPECT_EQ(group->GetCurrentHHBucket()->GetLoggedOnTimeToday(), 3600);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_AGENTS_LOGGED_ON), 5);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), -1);
    EXPECT_EQ(RingViolation(*group), "");
    group->ComputeHalfStateTimeElements(current, group->GetCurrentHHBucket());
    group->ComputeTo5StateTimeElements(current, group->GetOldestBucket());
    EXPECT_EQ(Value(group, W::kLoggedOnTimeHalf), 0);
    EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), 0);

    RTAgentGroup later(5012);
    later.SetToday(RTAgentGroup::kLoggedOnTimeToday, 3660);
    group->ApplyRTAgentGroup(later, nullptr);
    EXPECT_EQ(group->GetOldestBucket()->GetLoggedOnTimeToday(), 3600);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_AGENTS_LOGGED_ON), 5);  // -1: not supplied
    group->ComputeHalfStateTimeElements(current, group->GetCurrentHHBucket());
    EXPECT_EQ(Value(group, W::kLoggedOnTimeHalf), 60);

    // Once the base had its own record, a sub-skill group moves it by the same deltas.
    RTAgentGroup baseRecord(5012);
    baseRecord.SetToday(RTAgentGroup::kCallsHandledToday, 10);
    baseRecord.SetCount(RTAgentGroup::kAgentsLoggedOn, 8);
    base->ApplyRTAgentGroup(baseRecord, nullptr);
    RTAgentGroup subRecord(5012);
    subRecord.SetToday(RTAgentGroup::kCallsHandledToday, 4);
    subRecord.SetCount(RTAgentGroup::kAgentsLoggedOn, 2);
    subRecord.SetCount(RTAgentGroup::kPercentUtilizationTo5, 55);
    outputs.displayed.clear();
    group->ApplyRTAgentGroup(subRecord, base);
    EXPECT_EQ(TraceCount("SetTable::"), 2);  // the base's and the sub-skill group's
    EXPECT_EQ(base->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), 14);
    EXPECT_EQ(base->GetElement(SKILL_GROUP_AGENTS_LOGGED_ON), 8 + 2 - 5);
    EXPECT_EQ(Value(group, W::kPercentUtilizationTo5), 55);
    EXPECT_EQ(Value(base, W::kPercentUtilizationTo5), -1);
}

}  // namespace skill_group_state_times_test_local
