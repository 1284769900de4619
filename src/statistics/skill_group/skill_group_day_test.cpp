// A skill group through a day: calls and agents in real-time cycles, the real-time deltas of table 2 with
// their send divisors as the reporting cycle appends them, interval changes with their table-20 records, the
// router's midnight, and the records kept while sending is suspended or read back after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/agent_skill_group.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_record.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/skill_group_reporting.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace skill_group_day_test_local {

using G = AgentGroup;
using W = SkillGroupWZUData;
using skill_group_test::kSecond;
using skill_group_test::RingViolation;

// Packed DOS date-times of 2026-12-14 (hour, minute) and of the day after.
constexpr int32_t At(int32_t hour, int32_t minute, int32_t day = 14) {
    return static_cast<int32_t>((((2026 - 1980) << 9 | 12 << 5 | day) << 16) | (hour << 11 | minute << 5));
}

class SkillGroupDayTest : public skill_group_test::SkillGroupTest {
  protected:
    void SetUp() override {
        SkillGroupTest::SetUp();
        SetDailyDataCalendar(&calendar);
        now = kStart;
        info->PeekGlobalObject()->SetCurrentTime(now, 0);
    }
    void TearDown() override {
        SetDailyDataCalendar(nullptr);
        SkillGroupTest::TearDown();
    }
    // The clock moves on; the local time keeps its zone delta.
    void Pass(int32_t seconds) {
        now += static_cast<uint64_t>(seconds) * kSecond;
        info->PeekGlobalObject()->SetCurrentTime(now, info->PeekGlobalObject()->GetZoneDelta());
    }
    // One real-time cycle: the deltas into a fresh message (type 24 or 25), then the ring advances; the ids
    // of the elements sent, in message order.
    std::vector<int> Cycle(AgentGroupPerform* group, int32_t type = 24, int32_t send = 1) {
        const std::vector<std::pair<int, int32_t>> elements = Deltas(group, type, send);
        std::vector<int> ids;
        sent.clear();
        for (const auto& [id, value] : elements) {
            ids.push_back(id);
            sent[id] = value;
        }
        group->SelectNextBucket();
        EXPECT_EQ(RingViolation(*group), "");
        Pass(3);
        return ids;
    }
    // The group whose pass works on what moved and the group whose pass works on everything hold the same
    // elements with the same last-sent values, the same oldest bucket and, when asked, the same half-hour
    // bucket.
    void ExpectSameState(AgentGroupPerform* noted, AgentGroupPerform* whole, bool halfHour) {
        W& a = *noted->GetSkillGroupWZUData();
        W& b = *whole->GetSkillGroupWZUData();
        for (int32_t e = 0; e < W::kElementCount; ++e) {
            const auto element = static_cast<W::Element>(e);
            EXPECT_EQ(a.Value(element), b.Value(element)) << W::ElementName(element);
            EXPECT_EQ(a.Untracked(element).GetCompare(), b.Untracked(element).GetCompare())
                << W::ElementName(element);
        }
        for (int32_t f = 0; f < G::kTodayFieldCount; ++f) {
            const auto field = static_cast<G::TodayField>(f);
            EXPECT_EQ(noted->GetOldestBucket()->GetToday(field), whole->GetOldestBucket()->GetToday(field));
            if (halfHour) {
                EXPECT_EQ(noted->PeekCurrentHHBucket()->GetToday(field),
                          whole->PeekCurrentHHBucket()->GetToday(field));
            }
        }
    }
    // The group's part of a real-time cycle without the ring's advance: the elements it sent (id, value),
    // in message order.
    std::vector<std::pair<int, int32_t>> Deltas(AgentGroupPerform* group, int32_t type, int32_t send = 1) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        EXPECT_EQ(message.InitTableUpdateMsg(kWZUPDRevision, type, 7, 1, 5, wzu::AGENT_GROUP_TABLE, buffer,
                                             kWZUMsgBufferLength),
                  1);
        // As the reporting cycle appends it: the group's record, closed when anything was written.
        const int32_t appended = skill_group_reporting::AppendRTDelta(*group, message, type, send);
        message.QuickAddEndOfTable(wzu::AGENT_GROUP_TABLE);
        std::vector<std::pair<int, int32_t>> elements;
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, buffer, message.GetMsgLength(), type) == type) {
            int table = 0;
            int32_t record = 0;
            WZUElement element;
            while (reader.ReadNextUpdateElement(&table, &record, &element) == 1) {
                if (element.id < 2 || element.id > 62) continue;  // the record id, the marks
                EXPECT_EQ(record, group->GetSkillTargetID());
                elements.emplace_back(element.id, element.value);
            }
        }
        EXPECT_EQ(appended, elements.empty() ? 0 : 1);
        return elements;
    }
    static int32_t Value(AgentGroupPerform* group, W::Element element) {
        return group->GetSkillGroupWZUData()->Value(element);
    }
    static int32_t Word(const std::vector<uint8_t>& record, size_t offset) {
        return static_cast<int32_t>(platform::LoadU32(record.data() + offset));
    }

    skill_group_test::TestCalendar calendar;
    uint64_t now = 0;
    std::map<int, int32_t> sent;
};

TEST_F(SkillGroupDayTest, TheIntervalRecordIsWrittenAtItsOffsets) {
    W data;
    const std::pair<W::Element, int32_t> values[] = {
        {W::kHandledCallsTalkTimeHalf, 125}, {W::kCallsHandledHalf, 2},
        {W::kHandledCallsTimeHalf, 70000},   {W::kIntervalLoggedOnTime, 1800},
        {W::kIntervalNotReadyTime, 300},     {W::kIntervalTalkTime, 600},
        {W::kIntervalWorkReadyTime, 100},    {W::kIntervalWorkNotReadyTime, 200},
        {W::kCallsAnsweredHalf, 3},          {W::kNetTransferOutCallsHalf, 4},
        {W::kIntervalInterruptedTime, 9},    {W::kCallsQueuedHalf, 6},
    };
    for (const auto& [element, value] : values) data[element].SetValue(value);
    std::vector<uint8_t> record(skill_group_record::kRecordBytes, 0xAB);
    ASSERT_EQ(AgentGroupPerform::ConstructWZUIntervalRecord(data, record.data(), 7012, 30, 41), 1);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 16), std::vector<uint8_t>(16, 0xAB));
    struct Expect {
        size_t offset;
        int32_t value;
    };
    const Expect expected[] = {
        {16, 7012},
        {20, 41},
        {24, 30},
        {28, 125},
        {32, 2},
        {36, 70000},
        {40, 1800},
        {44, -1},
        {48, 300},
        {52, 600},
        {56, 100},
        {60, 200},
        {64, -1},
        {72, 32767},  // 70000 / 2 held to 32767, the
                      // 32-bit word kept
        {76, 62},     // 125 / 2
        {80, 600},    // (600 + 100 + 200) / (1800 - 300) in tenths of a percent
        {84, 3},
        {336, 6},
        {340, 9},
        {364, 4},
        {368, -1},
        {392, -1},
    };
    for (const Expect& e : expected) EXPECT_EQ(Word(record, e.offset), e.value) << e.offset;

    // Read back after a restart: set words into the interval elements, the state times into their interval
    // state-time elements, computed words not taken, negative values as 0.
    platform::StoreU32(record.data() + 84, static_cast<uint32_t>(-5));
    W restored;
    AgentGroupPerform::FillWZUDataFromRecord(restored, record.data());
    EXPECT_EQ(restored.Value(W::kCallsHandledHalf), 2);
    EXPECT_EQ(restored.Value(W::kLoggedOnTimeHalf), 1800);
    EXPECT_EQ(restored.Value(W::kAvailTimeHalf), -1);
    EXPECT_EQ(restored.Value(W::kCallsAnsweredHalf), 0);
    EXPECT_EQ(restored.Value(W::kAvgHandledCallsTimeTo5), -1);

    // Utilization is held to 100 percent; no busy time or no time available gives 0.
    data[W::kIntervalNotReadyTime].SetValue(1700);
    AgentGroupPerform::ConstructWZUIntervalRecord(data, record.data(), 7012, 30, 41);
    EXPECT_EQ(Word(record, 80), 1000);
    // Busy times at the top of their words over one second available: still 100 percent.
    {
        W busy;
        for (auto e : {W::kIntervalTalkTime, W::kIntervalWorkReadyTime, W::kIntervalWorkNotReadyTime})
            busy[e].SetValue(INT32_MAX);
        busy[W::kIntervalLoggedOnTime].SetValue(1);
        AgentGroupPerform::ConstructWZUIntervalRecord(busy, record.data(), 7012, 30, 41);
        EXPECT_EQ(Word(record, 80), 1000);
    }
    data[W::kIntervalLoggedOnTime].SetValue(1700);
    data[W::kCallsHandledHalf].SetValue(0);
    AgentGroupPerform::ConstructWZUIntervalRecord(data, record.data(), 7012, 30, 41);
    EXPECT_EQ(Word(record, 80), 0);
    EXPECT_EQ(Word(record, 76), 0);
}

// Only changed elements go, slow ones in their cycles; a full synchronisation sends every element.
TEST_F(SkillGroupDayTest, RealTimeDeltasFollowTheirSendDivisors) {
    AgentGroupPerform* group = Group(Peripheral(30), 1, 5012, 0, 10);
    std::vector<int> ids = Cycle(group);                   // slot 0: every changed element may go
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 1);   // agents logged on, 0 since the data were made
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 18), 1);  // logged-on time of the window (divisor 5)
    EXPECT_EQ(Cycle(group), std::vector<int>{});           // nothing changed since
    group->AddToElement(SKILL_GROUP_AGENTS_LOGGED_ON, 1);
    group->AddToElement(SKILL_GROUP_TRANSFER_IN_CALLS_TODAY, 1);
    group->AddToElement(SKILL_GROUP_TRANSFER_IN_CALLS_TODAY, 1);
    ids = Cycle(group);  // slot 2: divisor-2 elements go, divisor-5 ones wait
    EXPECT_EQ(ids, (std::vector<int>{2, 37}));
    EXPECT_EQ(sent[37], 2);
    group->AddToElement(SKILL_GROUP_TRANSFER_IN_CALLS_TODAY, 1);
    group->AddToElement(SKILL_GROUP_AGENTS_LOGGED_ON, 1);
    ids = Cycle(group);  // slot 3: odd, only divisor-1 elements
    EXPECT_EQ(ids, std::vector<int>{2});
    ids = Cycle(group);  // slot 4: the transfer count follows
    EXPECT_EQ(ids, std::vector<int>{37});
    EXPECT_EQ(sent[37], 3);

    ids = Cycle(group, 25);  // a full synchronisation
    EXPECT_EQ(ids.size(), 61u);
    EXPECT_EQ(ids[16], 40);  // after 2 to 17
    EXPECT_EQ(ids[17], 18);
    // Without the send flag nothing goes, yet the ring moves on.
    group->AddToElement(SKILL_GROUP_AGENTS_LOGGED_ON, 1);
    const int32_t slot = group->GetCurrentPerfBucket();
    EXPECT_EQ(Cycle(group, 24, 0), std::vector<int>{});
    EXPECT_EQ(group->GetCurrentPerfBucket(), (slot + 1) % 10);
}

// What the deltas of each cycle send keeps the central controller's copy of a skill group equal to the
// whole record a synchronisation sends. Two skill groups take the same events in every cycle: one sends its
// deltas (after a first synchronisation), the other its whole record; in every cycle each element due in
// it (the five-minute state times every fifth cycle, the transfer counts every second) holds the same value
// in both. The window is ten cycles, so the five-minute values move as events leave it.
TEST_F(SkillGroupDayTest, EveryCyclesDeltasKeepTheCentralCopyEqualToTheWholeRecord) {
    SetPeriphHalfHour(21);
    using Events = void (*)(AgentGroupPerform&, int32_t cycle);
    const struct Scenario {
        const char* name;
        Events events;
        int32_t closeAt;  // the interval closes before this cycle (-1 never)
        int32_t syncAt;   // the delta group is synchronised in this cycle too (-1 never)
    } scenarios[] = {
        {"no change", [](AgentGroupPerform&, int32_t) {}, -1, -1},
        {"one agent state change",
         [](AgentGroupPerform& g, int32_t cycle) {
             if (cycle == 1) g.AddToElement(SKILL_GROUP_AGENTS_AVAIL, 2);
             if (cycle != 3) return;
             g.AddToElement(SKILL_GROUP_AGENTS_AVAIL, -1);
             g.AddToElement(SKILL_GROUP_AGENTS_NOT_READY, 1);
         },
         -1, -1},
        {"calls leaving the five-minute window",
         [](AgentGroupPerform& g, int32_t cycle) {
             if (cycle > 6) return;
             g.AddToElement(SKILL_GROUP_CALLS_OFFERED_TODAY, 1);
             g.AddToElement(SKILL_GROUP_CALLS_ANSWERED_TODAY, 1);
             g.AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
             g.AddToElement(SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY, 40 + cycle);
             g.AddToElement(SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, 50 + cycle);
             g.AddToElement(SKILL_GROUP_TRANSFER_IN_CALLS_TODAY, cycle % 2);
         },
         -1, -1},
        {"an interval boundary",
         [](AgentGroupPerform& g, int32_t cycle) {
             g.AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
             g.AddToElement(SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, 30 + cycle);
         },
         12, -1},
        {"a synchronisation between deltas",
         [](AgentGroupPerform& g, int32_t cycle) {
             g.AddToElement(SKILL_GROUP_AGENTS_TALKING_IN, cycle % 3 == 0 ? 1 : 0);
             g.AddToElement(SKILL_GROUP_CALLS_OFFERED_TODAY, cycle % 4 == 0 ? 1 : 0);
         },
         -1, 8},
    };
    auto divisor = [](int id) {
        static const std::set<int> kFifth = {13, 18, 19, 20, 21, 22, 23, 25, 27, 33, 34, 35, 36, 59, 62};
        return kFifth.count(id) != 0 ? 5 : (id >= 37 && id <= 39) ? 2 : 1;
    };
    int32_t number = 6000;
    int32_t peripheralID = 10;
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        PeripheralBase* peripheral = Peripheral(30, ++peripheralID);
        AgentGroupPerform* deltas = Group(peripheral, 1, ++number, 0, 10);
        AgentGroupPerform* whole = Group(peripheral, 1, ++number, 0, 10);
        skill_group_test::TestMembers members;
        for (AgentGroupPerform* group : {deltas, whole}) {
            members.LoggedOn(*group, now - 600 * kSecond);
            members.LoggedOn(*group, now - 60 * kSecond);
        }
        std::map<int, int32_t> central;
        for (int32_t cycle = 0; cycle < 26; ++cycle) {
            SCOPED_TRACE(cycle);
            if (cycle == scenario.closeAt)
                for (AgentGroupPerform* group : {deltas, whole})
                    group->SelectNextHHBucket(41, 21, At(10, 30), 30);
            scenario.events(*deltas, cycle);
            scenario.events(*whole, cycle);
            const int32_t slot = deltas->GetCurrentPerfBucket();
            ASSERT_EQ(whole->GetCurrentPerfBucket(), slot);
            const bool sync = cycle == 0 || cycle == scenario.syncAt;
            for (const auto& [id, value] : Deltas(deltas, sync ? 25 : 24)) central[id] = value;
            const auto all = Deltas(whole, 25);
            ASSERT_EQ(all.size(), 61u);
            for (const auto& [id, value] : all) {
                if (slot % divisor(id) != 0) continue;
                EXPECT_EQ(central[id], value) << "element " << id;
            }
            deltas->SelectNextBucket();
            whole->SelectNextBucket();
            Pass(3);
        }
    }
}

TEST_F(SkillGroupDayTest, ADayOfCallsIntervalsAndAMidnight) {
    SetPeriphHalfHour(40);
    AgentGroupPerform* group = Group(Peripheral(30), 1, 5012, 0, 10);  // the current half hour is 40
    auto call = [&](int32_t talk) {
        group->AddToElement(SKILL_GROUP_CALLS_OFFERED_TODAY, 1);
        group->AddToElement(SKILL_GROUP_CALLS_ANSWERED_TODAY, 1);
        group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
        group->AddToElement(SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY, talk);
        group->AddToElement(SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, talk + 10);
    };
    // 23:30 to 00:00: five calls over twelve cycles; the window is ten cycles.
    for (int32_t cycle = 0; cycle < 12; ++cycle) {
        if (cycle % 2 == 0 && cycle < 10) call(60);
        Cycle(group);
    }
    EXPECT_EQ(Value(group, W::kCallsHandledHalf), 5);
    // The oldest slot (2) holds the counters after the second call: calls 3 to 5 are in the window.
    EXPECT_EQ(Value(group, W::kCallsHandledTo5), 3);
    EXPECT_EQ(Value(group, W::kHandledCallsTalkTimeTo5), 180);
    // The averages do not apply to this peripheral type (-2) and are never overwritten.
    EXPECT_EQ(Value(group, W::kAvgHandledCallsTalkTimeTo5), -2);

    // The interval ends at midnight (day index 0): the record of 23:30, then a new day.
    calendar.midnight = At(0, 0, 15);
    group->SelectNextHHBucket(41, 0, calendar.midnight, 30);
    std::vector<uint8_t> record(skill_group_record::kRecordBytes, 0);
    group->ConstructWZUIntervalRecord(*group->GetSkillGroupWZUData(), record.data(), 30, 47);
    EXPECT_EQ(Word(record, 32), 5);
    EXPECT_EQ(Word(record, 28), 300);
    EXPECT_EQ(Word(record, 76), 60);
    EXPECT_EQ(group->GetCurrentBucket(AgentGroupPerform::kRead)->GetCallsHandledToday(), 0);
    EXPECT_EQ(group->GetPreviousHHBucket()->GetCallsHandledToday(), 5);
    EXPECT_EQ(group->GetDailyStartTime(), static_cast<int32_t>(calendar.midnight));
    EXPECT_EQ(group->GetDailySkillGroupWZUData()->Value(W::kCallsHandledHalf), 5);
    EXPECT_EQ(RingViolation(*group), "");

    // 00:00 onwards: the window still reaches into the previous day (half hour 0 of the day).
    SetPeriphHalfHour(0);
    call(30);
    Cycle(group);
    EXPECT_EQ(Value(group, W::kCallsHandledHalf), 1);
    // The oldest slot (3) holds 2 of yesterday's 5 calls: (5 - 2) + 1.
    EXPECT_EQ(Value(group, W::kCallsHandledTo5), 4);
    for (int32_t cycle = 0; cycle < 10; ++cycle) Cycle(group);
    EXPECT_EQ(Value(group, W::kCallsHandledTo5), 0);  // the window is all today's now

    // The next interval close: the daily data add the interval.
    group->SelectNextHHBucket(42, 1, At(0, 30, 15), 30);
    EXPECT_EQ(group->GetDailySkillGroupWZUData()->Value(W::kCallsHandledHalf), 6);
    EXPECT_EQ(group->GetDailyCurrentTime(), At(0, 30, 15));
    EXPECT_EQ(group->GetDailyReportInterval(), 30);
}

// Agents log on and off while calls come: the window's logged-on time counts the agents logged on (at most
// five minutes each) and, for five minutes, the one that left; the interval record takes the interval state
// times of the memberships still logged on, the calls of the interval and their averages.
TEST_F(SkillGroupDayTest, AnIntervalWithAgentsLoggingOnAndOffGivesItsGoldenRecord) {
    using T = IntervalStateTimes;
    SetPeriphHalfHour(21);
    AgentGroupPerform* group = Group(Peripheral(30), 1, 5012, 0, 10);  // the interval began now
    const uint64_t start = now;
    // The state times are computed in every fifth cycle: cycles up to the next such one, which runs at the
    // time returned.
    auto cyclesToStateTimes = [&] {
        while (group->GetCurrentPerfBucket() % 5 != 0) Cycle(group);
        const uint64_t at = now;
        Cycle(group);
        return at;
    };
    auto call = [&](int32_t talk) {
        group->AddToElement(SKILL_GROUP_CALLS_OFFERED_TODAY, 1);
        group->AddToElement(SKILL_GROUP_CALLS_ANSWERED_TODAY, 1);
        group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
        group->AddToElement(SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY, talk);
        group->AddToElement(SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, talk + 15);
    };

    skill_group_test::TestMembers members;
    // Logged on since before the interval.
    AgentSkillGroup* early = members.LoggedOn(*group, start - 3600 * kSecond);
    skill_group_test::TestMembers::SetSessionSeconds(*early, T::kAvailable, 2000);
    skill_group_test::TestMembers::SetSessionSeconds(*early, T::kTalkIn, 1200);
    call(60);
    Cycle(group);
    call(90);
    uint64_t at = cyclesToStateTimes();
    EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), 300);  // capped at five minutes

    // A second agent logs on, and leaves 90 s later.
    AgentSkillGroup* late = members.LoggedOn(*group, now);
    const uint64_t lateLogin = now;
    Pass(45);
    at = cyclesToStateTimes();
    EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), 300 + static_cast<int32_t>((at - lateLogin) / kSecond));
    Pass(90 - static_cast<int32_t>((now - lateLogin) / kSecond));
    MemberStateTimes left;
    left[G::kStateLoggedOn] = 90;
    left[G::kStateAvail] = 60;
    left[G::kStateTalkIn] = 30;
    group->RemoveActiveAgent(late, lateLogin, left);
    EXPECT_EQ(group->GetCurrentHHLogginTime(), 90);
    Pass(60);
    at = cyclesToStateTimes();
    EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), 300 + 90);  // the agent that left still counts
    Pass(300);
    cyclesToStateTimes();
    EXPECT_EQ(Value(group, W::kLoggedOnTimeTo5), 300);  // ... for five minutes
    EXPECT_EQ(group->GetNumLoggedOutTo5Agents(), 0);
    EXPECT_EQ(Value(group, W::kCallsHandledHalf), 2);
    EXPECT_EQ(Value(group, W::kCallsHandledTo5), 0);
    EXPECT_EQ(RingViolation(*group), "");

    // The interval closes half an hour after it began; the agent still logged on spent it in these
    // states (its 10.999 s on hold round down to whole seconds that add up to its half hour).
    Pass(static_cast<int32_t>((start + 1800 * kSecond - now) / kSecond));
    skill_group_test::TestMembers::BookInterval(*early,
                                                {{T::kAvailable, 900000},
                                                 {T::kNotReady, 300000},
                                                 {T::kTalkIn, 400000},
                                                 {T::kTalkOut, 100000},
                                                 {T::kWorkReady, 50000},
                                                 {T::kWorkNotReady, 40000},
                                                 {T::kHold, 10999}},
                                                now);
    group->SelectNextHHBucket(41, 21, At(10, 30), 30);
    std::vector<uint8_t> record(skill_group_record::kRecordBytes, 0xAB);
    group->ConstructWZUIntervalRecord(*group->GetSkillGroupWZUData(), record.data(), 30, 21);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 16), std::vector<uint8_t>(16, 0xAB));
    // Bytes 16 to 395 word by word: the interval state times of the agent still logged on (ms to s), the
    // two calls with their averages, utilization (500 + 50 + 40) / (1800 - 300) in tenths of a percent,
    // the counters this peripheral type keeps at 0, and the seven words not used.
    std::vector<int32_t> golden = {12012, 21, 30,  150, 2, 180, 1800, 900, 300, 500, 50, 40, 0,   0,
                                   90,    75, 393, 2,   0, 0,   0,    10,  0,   0,   0,  0,  400, 100};
    golden.resize(golden.size() + 51, 0);  // bytes 128 to 331
    golden.insert(golden.end(), {2, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1});
    std::vector<int32_t> words;
    for (size_t offset = 16; offset < record.size(); offset += 4) words.push_back(Word(record, offset));
    EXPECT_EQ(words, golden);
    // The daily data took the interval; the next interval starts from the closing counters.
    EXPECT_EQ(group->GetDailySkillGroupWZUData()->Value(W::kCallsHandledHalf), 2);
    EXPECT_EQ(group->GetCurrentHHLogginTime(), 0);
    EXPECT_EQ(group->GetCurrentHHBucket()->GetCallsHandledToday(), 2);
    group->ClearActiveSkillGroupList(0);  // the memberships go before the skill group
}

// A closed interval whose record could not be sent, and one read back after a restart: past records go
// out oldest first; two of the same interval go as one.
TEST_F(SkillGroupDayTest, PastRecordsGoOutOldestFirst) {
    calendar.midnight = At(0, 0);
    AgentGroupPerform* group = Group(Peripheral(30), 1);
    std::vector<uint8_t> record(skill_group_record::kRecordBytes, 0);
    W interval;
    interval[W::kCallsHandledHalf].SetValue(7);
    AgentGroupPerform::ConstructWZUIntervalRecord(interval, record.data(), 7012, 30, 20);

    group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 3);
    group->ComputeHalfCounters();
    group->SaveHHData(At(10, 30));
    group->RestoreTempData(At(10, 0), record.data());
    group->RestoreTempData(-1, record.data());  // ignored
    struct Step {
        int32_t dateTime;
        int32_t callsHandled;
    };
    std::vector<Step> order;
    for (int32_t dateTime = group->GetPastHHDateTime(); dateTime != -1;
         dateTime = group->GetPastHHDateTime()) {
        SkillGroupWZUData* data = group->GetPastHHData();
        ASSERT_NE(data, nullptr);
        order.push_back({dateTime, data->Value(W::kCallsHandledHalf)});
        group->ReleasePastHHData();
        ASSERT_LE(order.size(), 3u);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].dateTime, At(10, 0));
    EXPECT_EQ(order[0].callsHandled, 7);
    EXPECT_EQ(order[1].dateTime, At(10, 30));
    EXPECT_EQ(order[1].callsHandled, 3);
    EXPECT_EQ(group->GetDailyStartTime(), At(10, 0));  // the restored interval joined the day

    // Saved and restored data of the same interval go as one record with both.
    group->SaveHHData(At(11, 0));
    group->RestoreTempData(At(11, 0), record.data());
    EXPECT_EQ(group->GetPastHHDateTime(), At(11, 0));
    EXPECT_EQ(group->GetPastHHData()->Value(W::kCallsHandledHalf), 10);
    group->ReleasePastHHData();
    EXPECT_EQ(group->GetPastHHDateTime(), -1);
    EXPECT_EQ(group->GetPastHHData(), nullptr);
}

// The temporary history file gets the interval record (restored data of the interval merged in) and the
// daily record; a daily record read back joins the day only when it covers the day so far.
TEST_F(SkillGroupDayTest, TemporaryRecordsAndTheDailyRecordReadBack) {
    struct File : SkillGroupHistoryFile {
        struct Written {
            std::vector<uint8_t> record;
            int32_t table, dateTime;
        };
        std::vector<Written> written;
        int32_t frequency = 1;
        void WriteDiskIOData(const uint8_t* record, size_t length, int32_t table, int32_t dateTime) override {
            written.push_back({std::vector<uint8_t>(record, record + length), table, dateTime});
        }
        int32_t GetWriteFrequency() override { return frequency; }
        void SetWriteFrequency(int32_t f) override { frequency = f; }
    } file;
    calendar.midnight = At(0, 0);
    SetLocalTime(At(10, 30), 10);
    info->PeekGlobalObject()->SetTraceMissingData(1);
    info->PeekGlobalObject()->SetTraceDailyData(1);
    AgentGroupPerform* group = Group(Peripheral(30), 1);
    group->SetTracing(1);
    group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 3);
    group->ComputeHalfCounters();
    std::vector<uint8_t> restored(skill_group_record::kRecordBytes, 0);
    W seven;
    seven[W::kCallsHandledHalf].SetValue(7);
    AgentGroupPerform::ConstructWZUIntervalRecord(seven, restored.data(), 7012, 30, 21);
    group->RestoreTempData(At(10, 30), restored.data());
    EXPECT_TRUE(Traced(
        "Skill Group Temp Data Restored (Skg 5012 STID 12012) -> RestoreDateTime 12/14/2026 10:30:00"));

    ASSERT_EQ(group->WriteTempData(file, 3, 21, 30), 1);
    ASSERT_EQ(file.written.size(), 2u);
    EXPECT_EQ(file.written[0].dateTime, At(10, 30));
    EXPECT_EQ(file.written[0].table, 3);
    EXPECT_EQ(Word(file.written[0].record, 32), 10);  // 3 now + 7 restored
    EXPECT_EQ(Word(file.written[0].record, 20), 21);
    EXPECT_EQ(file.written[1].dateTime, At(10, 30));  // the day starts with the interval
    EXPECT_EQ(Word(file.written[1].record, 20), 0);
    EXPECT_EQ(file.frequency, 2);
    EXPECT_TRUE(
        Traced("Skill Group Temp Date Time (Skg 5012 STID 12012) -> Restore DateTime 12/14/2026 10:30:00, "
               "Current Interval DateTime 12/14/2026 10:30:00"));
    EXPECT_TRUE(
        Traced("Skill Group Daily Date Time (Skg 5012 STID 12012) -> Daily Start DateTime 12/14/2026 "
               "10:30:00, Daily Current DateTime "));

    // A daily record of 09:00 for 90 minutes covers the day so far: it is taken.
    std::vector<uint8_t> daily(skill_group_record::kRecordBytes, 0);
    W dayData;
    dayData[W::kCallsHandledHalf].SetValue(40);
    AgentGroupPerform::ConstructWZUIntervalRecord(dayData, daily.data(), 7012, 30, 1);
    group->RestoreDailyData(At(9, 0), daily.data());
    EXPECT_EQ(group->GetDailyStartTime(), At(9, 0));
    EXPECT_EQ(group->GetDailyCurrentTime(), At(10, 30));
    EXPECT_EQ(group->GetDailySkillGroupWZUData()->Value(W::kCallsHandledHalf), 40);
    EXPECT_TRUE(
        Traced("Skill Group Daily Data Restored (PID 5    Skg 5012 STID 12012) -> Restored Date Time "
               "12/14/2026 09:00:00 12/14/2026 10:30:00, Original Date Time 12/14/2026 10:30:00 "));
    // The same range again, a range before the router's midnight, or one that does not cover the day: not.
    dayData[W::kCallsHandledHalf].SetValue(99);
    AgentGroupPerform::ConstructWZUIntervalRecord(dayData, daily.data(), 7012, 30, 1);
    group->RestoreDailyData(At(9, 0), daily.data());
    group->RestoreDailyData(At(23, 0, 13), daily.data());
    group->RestoreDailyData(At(9, 30), daily.data());
    group->RestoreDailyData(-1, daily.data());
    EXPECT_EQ(group->GetDailySkillGroupWZUData()->Value(W::kCallsHandledHalf), 40);
    EXPECT_EQ(group->GetDailyStartTime(), At(9, 0));
    EXPECT_EQ(TraceCount("Skill Group Daily Data Not Restored (PID 5    Skg 5012 STID 12012)"), 4);

    // A range that ends before the day's start is added in front of it; one that ends at the start is not.
    AgentGroupPerform::ConstructWZUIntervalRecord(dayData, daily.data(), 7012, 30, 0);
    group->RestoreDailyData(At(8, 30), daily.data());  // 08:30 to 09:00
    EXPECT_EQ(group->GetDailyStartTime(), At(9, 0));
    group->RestoreDailyData(At(8, 0), daily.data());  // 08:00 to 08:30
    EXPECT_EQ(group->GetDailyStartTime(), At(8, 0));
    EXPECT_EQ(group->GetDailyCurrentTime(), At(10, 30));
    EXPECT_EQ(group->GetDailySkillGroupWZUData()->Value(W::kCallsHandledHalf), 40 + 99);
    EXPECT_TRUE(
        Traced("Skill Group Daily Data Added (PID 5    Skg 5012 STID 12012) -> Restored Date Time "
               "12/14/2026 08:00:00 12/14/2026 08:30:00, Original Date Time 12/14/2026 09:00:00 12/14/2026 "
               "10:30:00, Router Midnight 12/14/2026 00:00:00"));
}

// Restored data of an interval join it at its close; the daily data take the closed interval.
TEST_F(SkillGroupDayTest, RestoredDataJoinTheirIntervalAtItsClose) {
    calendar.midnight = At(0, 0);
    info->PeekGlobalObject()->SetTraceMissingData(1);
    info->PeekGlobalObject()->SetTraceDailyData(1);
    AgentGroupPerform* group = Group(Peripheral(30), 1);  // the current half hour is 40
    std::vector<uint8_t> restored(skill_group_record::kRecordBytes, 0);
    W before;
    before[W::kCallsHandledHalf].SetValue(7);
    before[W::kCallsAnsweredHalf].SetValue(4);
    AgentGroupPerform::ConstructWZUIntervalRecord(before, restored.data(), 7012, 30, 21);
    group->RestoreTempData(At(10, 30), restored.data());
    group->AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 3);
    group->SelectNextHHBucket(41, 21, At(10, 30), 30);
    EXPECT_EQ(Value(group, W::kCallsHandledHalf), 10);
    EXPECT_EQ(group->GetRestoreDateTime(), -1);
    EXPECT_TRUE(
        Traced("Restore Data added to HH Data: PID 5    Skg 5012 STID 12012 HH 12/14/2026 10:30:00 (4)"));
    EXPECT_TRUE(
        Traced("Interval Daily Data: PID 5    Skg 5012 STID 12012 Start 12/14/2026 10:30:00 Current "
               "12/14/2026 10:30:00 Interval Minutes 30 Interval 12/14/2026 10:30:00 (4)"));
    EXPECT_EQ(group->GetDailySkillGroupWZUData()->Value(W::kCallsHandledHalf), 10);
}

// Calls queue in the skill group's own call queue: a call that leaves counts its 45 seconds in queue where
// the KQ and the peripheral count queued calls. The longest call in queue is looked at again only when the
// reported one left the head of the queue, and then sent even when its value is the same; a full
// synchronisation always looks.
TEST_F(SkillGroupDayTest, QueuedCallsAndTheLongestCallInQueue) {
    skill_group_test::TestCalls calls;
    SkillGroupCallQueue& queues = GetSkillGroupCallQueue();
    struct Case {
        int32_t kqClientType, peripheralClientType;
        bool counted;
    };
    const Case cases[] = {{GlobalInformation::kDefaultClientType, 30, true},
                          {GlobalInformation::kDefaultClientType, 52, false},
                          {51, 30, false}};
    int32_t id = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kqClientType) + "/" + std::to_string(c.peripheralClientType));
        info->SetClientType(c.kqClientType);
        ++id;
        AgentGroupPerform* group = Group(Peripheral(c.peripheralClientType, id), 1, 5000 + id);
        Call* call = calls.Queued(id);
        group->AddQueuedCall(*call);
        EXPECT_EQ(queues.GetNumCallsQueued(*group), 1);
        EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_QUEUED_NOW), c.counted ? 1 : 0);
        Pass(45);
        group->RemoveQueuedCall(*call);
        EXPECT_EQ(queues.GetNumCallsQueued(*group), 0);
        EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_QUEUED_NOW), 0);
        EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_Q_TODAY), c.counted ? 1 : 0);
        EXPECT_EQ(group->GetElement(SKILL_GROUP_DELAY_Q_TIME_TODAY), c.counted ? 45 : 0);
        EXPECT_EQ(group->GetElement(SKILL_GROUP_LONGEST_CALL_Q_TODAY), c.counted ? 45 : 0);
    }
    info->SetClientType(GlobalInformation::kDefaultClientType);

    AgentGroupPerform* group = Group(Peripheral(30, 99), 1);
    Cycle(group);
    std::vector<int> ids = Cycle(group);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 30), 0);  // no call queued, none reported
    // Two calls queue 6 seconds apart; every cycle takes 3 seconds.
    Call* first = calls.Queued(201);
    group->AddQueuedCall(*first);
    Pass(6);
    Call* second = calls.Queued(202);
    group->AddQueuedCall(*second);
    Pass(74);
    ids = Cycle(group);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 30), 1);
    EXPECT_EQ(sent[30], 80);
    ids = Cycle(group);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 30), 0);  // the reported call is still first
    group->RemoveQueuedCall(*first);
    ids = Cycle(group);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 30), 1);  // the same value, marked to go again
    EXPECT_EQ(sent[30], 80);
    ids = Cycle(group, 25);
    EXPECT_EQ(sent[30], 83);
    group->RemoveQueuedCall(*second);
}

// A pass that computes only what moved since the last one and asks only the elements that may have changed
// sends, computes and leaves in the buckets exactly what a whole pass does, whatever happened in between:
// counters and agent counts, the state times of agents logged on, elements and half-hour references written
// from outside, interval changes, the window across the start of the day, synchronisations and passes
// without the send flag.
TEST_F(SkillGroupDayTest, APassOfWhatMovedMatchesAWholePass) {
    PeripheralBase* peripheral = Peripheral(30);
    AgentGroupPerform* noted = Group(peripheral, 1, 5012, 0, 6);
    AgentGroupPerform* whole = Group(peripheral, 1, 5013, 0, 6);
    const int32_t codes[] = {SKILL_GROUP_CALLS_OFFERED_TODAY,      SKILL_GROUP_CALLS_ANSWERED_TODAY,
                             SKILL_GROUP_ANSWER_WAIT_TIME_TODAY,   SKILL_GROUP_CALLS_HANDLED_TODAY,
                             SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY,
                             SKILL_GROUP_TRANSFER_IN_CALLS_TODAY,  SKILL_GROUP_AGENTS_AVAIL,
                             SKILL_GROUP_AGENTS_TALKING_IN,        SKILL_GROUP_AGENTS_LOGGED_ON};
    const W::Element outside[] = {W::kCallsHandledHalf,
                                  W::kCallsHandledTo5,
                                  W::kAgentsAvail,
                                  W::kTalkTimeTo5,
                                  W::kCallsOfferedTo5,
                                  W::kHandledCallsTimeTo5,
                                  W::kAvgHandledCallsTimeTo5,
                                  W::kAvgHandledCallsTalkTimeTo5};
    // Agents logged on to both, whose booked interval times move the state times.
    skill_group_test::TestMembers members;
    AgentSkillGroup* notedMembers[2];
    AgentSkillGroup* wholeMembers[2];
    uint64_t sessionSeconds[2][IntervalStateTimes::kCount] = {};
    for (int32_t m = 0; m < 2; ++m) {
        notedMembers[m] = members.LoggedOn(*noted, now - (600 - 500 * m) * kSecond);
        wholeMembers[m] = members.LoggedOn(*whole, now - (600 - 500 * m) * kSecond);
    }
    std::mt19937 random(97);
    int32_t halfHour = 41;
    for (int32_t pass = 0; pass < 600; ++pass) {
        SCOPED_TRACE(pass);
        if (random() % 7 == 0) {
            const int32_t m = static_cast<int32_t>(random() % 2);
            const int state = static_cast<int>(random() % IntervalStateTimes::kCount);
            const auto ms = static_cast<int32_t>(random() % 3000);
            sessionSeconds[m][state] += random() % 20;
            for (AgentSkillGroup* member : {notedMembers[m], wholeMembers[m]}) {
                skill_group_test::TestMembers::SetSessionSeconds(*member, state, sessionSeconds[m][state]);
                skill_group_test::TestMembers::BookInterval(*member, {{state, ms}}, now);
            }
            const agent_state::AgentStateCode next[] = {agent_state::READY, agent_state::NOT_READY,
                                                        agent_state::TALKING, agent_state::WORK_READY};
            const agent_state::AgentStateCode code = next[random() % std::size(next)];
            notedMembers[m]->SetState(code);
            wholeMembers[m]->SetState(code);
        }
        for (int32_t move = static_cast<int32_t>(random() % 4); move > 0; --move) {
            const int32_t code = codes[random() % std::size(codes)];
            const int32_t delta = static_cast<int32_t>(random() % 3);
            noted->AddToElement(code, delta);
            whole->AddToElement(code, delta);
        }
        if (random() % 13 == 0) {
            const W::Element element = outside[random() % std::size(outside)];
            const int32_t value = static_cast<int32_t>(random() % 40);
            (*noted->GetSkillGroupWZUData())[element].Set(value);
            (*whole->GetSkillGroupWZUData())[element].Set(value);
        }
        if (random() % 29 == 0) {
            // The half-hour bucket written from outside: a reference value set again or not yet known.
            const G::TodayField fields[] = {G::kCallsHandledToday, G::kCallsOfferedToday,
                                            G::kCallsAnsweredToday, G::kHandledCallsTimeToday};
            const G::TodayField field = fields[random() % std::size(fields)];
            const int32_t value = random() % 3 == 0 ? -1 : static_cast<int32_t>(random() % 30);
            noted->GetCurrentHHBucket()->StoreToday(field, value);
            whole->GetCurrentHHBucket()->StoreToday(field, value);
        }
        if (random() % 41 == 0) {
            const int32_t dateTime = At(10 + halfHour % 10, 30 * (halfHour % 2));
            noted->SelectNextHHBucket(halfHour, halfHour % 5, dateTime, 30);
            whole->SelectNextHHBucket(halfHour, halfHour % 5, dateTime, 30);
            ++halfHour;
        }
        if (random() % 53 == 0) SetPeriphHalfHour(random() % 2 == 0 ? 0 : 21);
        const int32_t type = random() % 17 == 0 ? 25 : 24;
        const int32_t send = random() % 11 == 0 ? 0 : 1;
        whole->ForgetRTPassNotes();
        ASSERT_EQ(Deltas(noted, type, send), Deltas(whole, type, send));
        ExpectSameState(noted, whole, true);
        ASSERT_FALSE(HasFailure());
        noted->SelectNextBucket();
        whole->SelectNextBucket();
        Pass(3);
    }
}

// A peripheral that reports its own skill-group records and supplies the agent state times: the records
// fill the ring at first and set the current bucket after, the owed state-time adjustment spreads the
// reported times over the slots that passed without a record, an interval or a day closes, and the
// peripheral's data tables are reset. A pass of what moved still matches a whole pass.
TEST_F(SkillGroupDayTest, APassOfWhatMovedMatchesAWholePassWithRecordsFromThePeripheral) {
    PeripheralBase* peripheral = Peripheral(13);
    AgentGroupPerform* noted = Group(peripheral, 1, 5016, 0, 8);
    AgentGroupPerform* whole = Group(peripheral, 1, 5017, 0, 8);
    using R = RTAgentGroup;
    const R::Field today[] = {R::kCallsHandledToday,     R::kCallsAnsweredToday,    R::kCallsOfferedToday,
                              R::kLoggedOnTimeToday,     R::kAvailableTimeToday,    R::kNotReadyTimeToday,
                              R::kTalkTimeToday,         R::kTalkInTimeToday,       R::kWorkReadyTimeToday,
                              R::kCallsHandledTimeToday, R::kCallsTalkTimeToday,    R::kAnswerWaitTimeToday,
                              R::kTransferInCallsToday,  R::kNumOutgoingCallsToday, R::kHoldTimeToday};
    const R::Field counts[] = {R::kAgentsLoggedOn, R::kAgentsAvail, R::kAgentsTalkingIn, R::kLongestCallQ,
                               R::kPercentUtilizationTo5};
    int32_t totals[std::size(today)] = {};
    std::mt19937 random(29);
    int32_t halfHour = 41;
    for (int32_t pass = 0; pass < 700; ++pass) {
        SCOPED_TRACE(pass);
        // Most periods bring a record; some bring none (the state times owed wait for the next one).
        if (random() % 4 != 0) {
            R record(0);
            for (size_t f = 0; f < std::size(today); ++f) {
                if (random() % 5 == 0) continue;  // not supplied
                totals[f] += static_cast<int32_t>(random() % (f >= 3 ? 40 : 3));
                record.SetToday(today[f], totals[f]);
            }
            for (R::Field field : counts)
                if (random() % 3 != 0) record.SetCount(field, static_cast<int32_t>(random() % 9));
            noted->ApplyRTAgentGroup(record, nullptr);
            whole->ApplyRTAgentGroup(record, nullptr);
        }
        if (random() % 61 == 0) {
            const int32_t dateTime = At(10 + halfHour % 10, 30 * (halfHour % 2));
            const int32_t dayIndex = halfHour % 4;
            noted->SelectNextHHBucket(halfHour, dayIndex, dateTime, 30);
            whole->SelectNextHHBucket(halfHour, dayIndex, dateTime, 30);
            if (dayIndex == 0) std::fill(std::begin(totals), std::end(totals), 0);
            ++halfHour;
        }
        if (random() % 97 == 0) {
            noted->ResetPerfBuckets();
            whole->ResetPerfBuckets();
            std::fill(std::begin(totals), std::end(totals), 0);
        }
        const int32_t type = random() % 17 == 0 ? 25 : 24;
        whole->ForgetRTPassNotes();
        ASSERT_EQ(Deltas(noted, type), Deltas(whole, type));
        ExpectSameState(noted, whole, true);
        ASSERT_FALSE(HasFailure());
        noted->SelectNextBucket();
        whole->SelectNextBucket();
        ASSERT_EQ(RingViolation(*noted), "");
        Pass(3);
    }
}

// Agents log on and leave (their times of the day go into the current bucket, their logged-on seconds stay
// in the window for five minutes), calls count, and the peripheral's data tables are reset while agents are
// logged on: a pass of what moved still matches a whole pass.
TEST_F(SkillGroupDayTest, APassOfWhatMovedMatchesAWholePassWhileAgentsLeave) {
    PeripheralBase* peripheral = Peripheral(30);
    AgentGroupPerform* noted = Group(peripheral, 1, 5018, 0, 6);
    AgentGroupPerform* whole = Group(peripheral, 1, 5019, 0, 6);
    const int32_t codes[] = {SKILL_GROUP_CALLS_OFFERED_TODAY, SKILL_GROUP_CALLS_HANDLED_TODAY,
                             SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, SKILL_GROUP_AGENT_OUT_CALLS_TODAY,
                             SKILL_GROUP_AGENTS_LOGGED_ON};
    skill_group_test::TestMembers members;
    struct Pair {
        AgentSkillGroup* noted = nullptr;
        AgentSkillGroup* whole = nullptr;
        uint64_t login = 0;
    };
    std::vector<Pair> on;
    std::mt19937 random(53);
    for (int32_t pass = 0; pass < 600; ++pass) {
        SCOPED_TRACE(pass);
        const uint32_t event = random() % 9;
        if (event == 0 && on.size() < 4) {
            const uint64_t login = now - (random() % 400) * kSecond;
            on.push_back({members.LoggedOn(*noted, login), members.LoggedOn(*whole, login), login});
        } else if (event == 1 && !on.empty()) {
            const size_t leaving = random() % on.size();
            MemberStateTimes left;
            left[G::kStateLoggedOn] = static_cast<int64_t>((now - on[leaving].login) / kSecond);
            left[G::kStateAvail] = random() % 60;
            left[G::kStateTalkIn] = random() % 60;
            left[G::kStateHold] = random() % 10;
            noted->RemoveActiveAgent(on[leaving].noted, on[leaving].login, left);
            whole->RemoveActiveAgent(on[leaving].whole, on[leaving].login, left);
            on.erase(on.begin() + static_cast<std::ptrdiff_t>(leaving));
        } else if (event == 2 && random() % 20 == 0) {
            noted->ResetPerfBuckets();
            whole->ResetPerfBuckets();
            on.clear();  // the reset takes the memberships off the lists
        }
        for (int32_t move = static_cast<int32_t>(random() % 3); move > 0; --move) {
            const int32_t code = codes[random() % std::size(codes)];
            const int32_t delta = static_cast<int32_t>(random() % 4);
            noted->AddToElement(code, delta);
            whole->AddToElement(code, delta);
        }
        whole->ForgetRTPassNotes();
        ASSERT_EQ(Deltas(noted, 24), Deltas(whole, 24));
        ExpectSameState(noted, whole, true);
        ASSERT_FALSE(HasFailure());
        noted->SelectNextBucket();
        whole->SelectNextBucket();
        Pass(3);
    }
}

// Once the window is full of periods that move alike, the current and the oldest bucket move by the same
// amounts and the five-minute values stand still; a pass that leaves those rows alone still matches a whole
// pass when a period moves otherwise, a counter starts counting, a five-minute element is written from
// outside or a reference value of the oldest bucket is not known yet (-1).
TEST_F(SkillGroupDayTest, APassOfWhatMovedMatchesAWholePassWhenThePeriodsMoveAlike) {
    PeripheralBase* peripheral = Peripheral(30);
    AgentGroupPerform* noted = Group(peripheral, 1, 5014, 0, 6);
    AgentGroupPerform* whole = Group(peripheral, 1, 5015, 0, 6);
    const struct {
        int32_t code;
        int32_t delta;
    } steady[] = {{SKILL_GROUP_CALLS_OFFERED_TODAY, 2},       {SKILL_GROUP_CALLS_ANSWERED_TODAY, 2},
                  {SKILL_GROUP_ANSWER_WAIT_TIME_TODAY, 7},    {SKILL_GROUP_CALLS_HANDLED_TODAY, 1},
                  {SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, 50}, {SKILL_GROUP_AGENTS_AVAIL, 0}};
    const int32_t starting[] = {SKILL_GROUP_TRANSFER_IN_CALLS_TODAY,
                                SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY};
    const W::Element outside[] = {W::kCallsOfferedTo5, W::kCallsHandledTo5, W::kHandledCallsTimeTo5};
    const G::TodayField references[] = {G::kCallsOfferedToday, G::kCallsHandledToday,
                                        G::kAnswerWaitTimeToday};
    const G::TodayField fresh[4] = {G::kAutoOutCallsToday, G::kPreviewCallsToday, G::kReserveCallsToday,
                                    G::kTransferOutCallsToday};
    int32_t freshField = -1;
    std::mt19937 random(17);
    for (int32_t pass = 0; pass < 400; ++pass) {
        SCOPED_TRACE(pass);
        for (const auto& move : steady) {
            noted->AddToElement(move.code, move.delta);
            whole->AddToElement(move.code, move.delta);
        }
        const uint32_t event = random() % 16;
        if (event == 0) {
            const int32_t code = steady[random() % std::size(steady)].code;
            noted->AddToElement(code, 1);
            whole->AddToElement(code, 1);
        } else if (event == 1 && pass > 100) {
            const int32_t code = starting[random() % std::size(starting)];
            noted->AddToElement(code, 3);
            whole->AddToElement(code, 3);
        } else if (event == 2) {
            const W::Element element = outside[random() % std::size(outside)];
            const int32_t value = static_cast<int32_t>(random() % 40);
            (*noted->GetSkillGroupWZUData())[element].Set(value);
            (*whole->GetSkillGroupWZUData())[element].Set(value);
        } else if (event == 3) {
            const G::TodayField field = references[random() % std::size(references)];
            noted->GetOldestBucket()->StoreToday(field, -1);
            whole->GetOldestBucket()->StoreToday(field, -1);
        }
        // A counter not known in the current and the oldest bucket for a pass becomes known in both at once
        // (as a peripheral's first real-time record fills the ring): the same move from -1 on both sides.
        if (freshField >= 0 || event == 4) {
            const int32_t value = freshField >= 0 ? static_cast<int32_t>(random() % 9) : -1;
            const auto field = static_cast<G::TodayField>(freshField >= 0 ? freshField : fresh[random() % 4]);
            for (AgentGroupPerform* group : {noted, whole}) {
                group->GetCurrentBucket(AgentGroupPerform::kWrite)->StoreToday(field, value);
                group->GetOldestBucket()->StoreToday(field, value);
            }
            freshField = freshField >= 0 ? -1 : field;
        }
        whole->ForgetRTPassNotes();
        ASSERT_EQ(Deltas(noted, 24), Deltas(whole, 24));
        ExpectSameState(noted, whole, false);
        ASSERT_FALSE(HasFailure());
        noted->SelectNextBucket();
        whole->SelectNextBucket();
        Pass(3);
    }
}

}  // namespace skill_group_day_test_local
