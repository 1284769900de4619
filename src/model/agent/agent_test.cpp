/*
 * Exercises the agent model: the time accounting of MRD entries, the lines of an agent's
 * instrument, tasks and event contexts, hashing, and the transfer of agent state. The model
 * reaches its peripheral tables, state machine and record sender through three recording classes
 * that the fixture installs; they write calls down as text, and the tests compare that text and
 * its order. Now() moves the clock, so durations come out exactly, mostly in units of 100 ns.
 * Agents made through NewAgent are destroyed by the test itself, because the fixture keeps no list
 * of them.
 */
#include "model/agent/agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/transfer/state_file_dump.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/agent/seams/agent_state_changes.h"
#include "platform/byte_order.h"

namespace agent_test_local {

using agent_test::At;
using agent_test::Field;
namespace as = agent_state;
namespace ls = line_state;
namespace lt = line_type;

// The peripheral's agent tables and the agent's state machine as the agent reaches them.
struct Tables : agent_test::TestPeripheralTables {
    std::vector<std::string> log;
    // Agents the extension lookup can find. A test fills it itself, since the HashIn calls write
    // to the log and nothing else; while it is empty, no extension counts as taken.
    std::vector<Agent*> byExtension;
    uint64_t intervalStart = 0;
    Agent* FindAgentByExtension(PeripheralBase&, const std::string& extension) override {
        // Compares with the extension an agent has at the time of the call, so an agent whose
        // extension was cleared is no longer found. With duplicates the first one in the vector
        // wins, and nullptr means that the extension is free.
        for (Agent* agent : byExtension)
            if (agent->GetExtension() == extension) return agent;
        return nullptr;
    }
    void HashInAgent(PeripheralBase& peripheral, Agent& agent) override {
        // The bucket indices are logged next to the ids, so an agent filed before its indices were
        // computed would show as a wrong line. Their order is peripheral number, skill target id,
        // global skill target id.
        log.push_back("agent " + agent.GetPeripheralNumber() + " stid " +
                      std::to_string(agent.GetSkillTargetID()) + " on " +
                      std::to_string(peripheral.GetPeripheralID()) + " buckets " +
                      std::to_string(agent.GetPeripheralNumberIndex()) + "/" +
                      std::to_string(agent.GetSkillTargetIDIndex()) + "/" +
                      std::to_string(agent.GetGlobalSkillTargetIDIndex()));
    }
    void HashInExtension(PeripheralBase&, Agent& agent) override {
        log.push_back("extension " + agent.GetExtension() + " of " + agent.GetPeripheralNumber());
    }
    void HashOutExtension(PeripheralBase&, Agent& agent) override {
        log.push_back("extension out of " + agent.GetPeripheralNumber());
    }
    void HashInAgentInstrument(PeripheralBase&, AgentInstrument& instrument) override {
        log.push_back(std::string("instrument ") + instrument.GetInstrumentString() + " bucket " +
                      std::to_string(instrument.GetTableIndex()));
    }
    uint64_t GetBaseIntervalCurrentTime(PeripheralBase&) override { return intervalStart; }
};

// Keeps the model's requests as text and changes no agent or line. Whatever a test sees change
// after such a request was therefore done by the model's own code.
struct StateMachine : AgentStateMachine {
    std::vector<std::string> log;
    void SetAgentState(Agent& agent, int32_t state, int32_t skillGroup, int32_t line, int32_t reason,
                       int32_t mrd, bool) override {
        log.push_back("state " + agent.GetPeripheralNumber() + " " + std::to_string(state) + " sg " +
                      std::to_string(skillGroup) + " line " + std::to_string(line) + " reason " +
                      std::to_string(reason) + " mrd " + std::to_string(mrd));
    }
    void AccountHandledCall(Agent&, AgentSkillGroup& membership, AgentLine&, Call&, int32_t talk,
                            int32_t handled, int32_t hold) override {
        log.push_back("handled in " + std::to_string(membership.GetSkillTargetID()) + " talk " +
                      std::to_string(talk) + " handled " + std::to_string(handled) + " hold " +
                      std::to_string(hold));
    }
    void TerminateCall(Agent&, AgentLine& line) override {
        // Reads the line's times during the call and logs them in seconds. The line has to report
        // before it resets them; a reset done first would log zeros.
        log.push_back("terminate line " + std::to_string(line.GetLineHandle()) + " ring " +
                      std::to_string(TimeToSeconds(line.GetRingTime())) + " talk " +
                      std::to_string(TimeToSeconds(line.GetTalkTime())) + " hold " +
                      std::to_string(TimeToSeconds(line.GetHoldTime())) + " wrap " +
                      std::to_string(TimeToSeconds(line.GetWrapupTime())));
    }
};

// Logout records and event details share one log, so that their order against each other can be
// checked. The last argument of SendAgentEventDetail is left out of the text.
struct Records : PeripheralAgentRecords {
    std::vector<std::string> log;
    void SendAgentLogout(PeripheralBase&, Agent&, const AgentLogout& r) override {
        log.push_back("logout stid " + std::to_string(r.agentSkillTargetID) + " duration " +
                      std::to_string(r.loginDuration) + " mrd " + std::to_string(r.mrdID));
    }
    void SendAgentEventDetail(PeripheralBase&, Agent&, int32_t mrd, int32_t event, int32_t reason,
                              int32_t seconds, uint64_t) override {
        log.push_back("event " + std::to_string(event) + " mrd " + std::to_string(mrd) + " reason " +
                      std::to_string(reason) + " seconds " + std::to_string(seconds));
    }
};

class AgentTest : public agent_test::AgentModelTest {
  protected:
    // The tables are in place before AddPeripheral runs and before a test makes an agent, because
    // filing an agent calls into them. Peripheral 5 is the one that the expected log and trace
    // texts name.
    void SetUp() override {
        AgentModelTest::SetUp();
        agentTables.Install();
        SetAgentStateMachine(&machine);
        SetPeripheralAgentRecords(&records);
        peripheral = block->AddPeripheral(5, "PR5", 13);
        agentTables.intervalStart = At(10, 0);
    }
    void TearDown() override {
        // Both pointers lead to members of this fixture, so they are taken back before the fixture
        // goes away and before the base class tears down its part.
        SetAgentStateMachine(nullptr);
        SetPeripheralAgentRecords(nullptr);
        AgentModelTest::TearDown();
    }
    // Returns an agent that the test must end with DestroyObject. The skill target id is set after
    // Register, so the agent is a registered object when it gets its id. Tests that look at MRD
    // times alone pass nullptr as the owner.
    Agent* NewAgent(const char* number, int32_t stid, PeripheralBase* owner) {
        auto* agent = new Agent(number, owner);
        agent->Register();
        agent->SetSkillTargetID(stid);
        return agent;
    }
    Tables agentTables;
    StateMachine machine;
    Records records;
    PeripheralBase* peripheral = nullptr;
};

// ---- MRD time accumulation ----

// The transition as the agent's state machine makes it: the old state's time closed, the availability
// period moved, the new state stored.
void Transition(MRDListEntry& entry, int32_t state, int32_t talkingMode, uint64_t intervalStart) {
    // Read before the new state is stored, because UpdateAvailabilityTime below needs the status
    // on both sides of the change.
    const int32_t before = entry.GetAvailabilityStatus();
    // Must come before SetStateAndInitTime, which starts the time of the new state; the time since
    // the last change would otherwise be lost to the old state.
    entry.AccumulateStateTime(intervalStart);
    // The old mode stays until the old state's time is booked. The golden record test leaves
    // TALKING with mode -1 and still expects its 310 seconds as talk-other time.
    entry.m_TalkingMode = talkingMode;
    entry.SetStateAndInitTime(state);
    entry.UpdateAvailabilityTime(before, entry.GetAvailabilityStatus(), intervalStart);
}

// READY from 10:05 to 10:20 is 15 minutes. It began after the interval start, so the interval,
// half-hour and session counters agree: 900 s are 9,000,000,000 units of 100 ns. That is beyond 32
// bits, hence the ll in the expected products.
TEST_F(AgentTest, ClosedAndOpenStatesSplitAtTheIntervalStart) {
    const uint64_t b = At(10, 0);
    MRDListEntry entry(5, 5000);
    Now(At(10, 5));
    entry.Login();
    Transition(entry, as::READY, -1, b);
    Now(At(10, 20));
    Transition(entry, as::NOT_READY, -1, b);
    EXPECT_EQ(entry.GetToIntervalTime(kTimeAvail), 15 * 60 * 10000000ll);
    EXPECT_EQ(entry.GetHalfTime(kHalfAvail), 15 * 60 * 10000000ll);
    EXPECT_EQ(entry.GetSessionTime(kTimeAvail), 15 * 60 * 10000000ll);
    Now(At(10, 25));
    int64_t ms[kMRDTimeCount];
    // Includes the state that is still open: NOT_READY since 10:20 gives 300,000 ms at 10:25,
    // though no Transition has closed it. The login time runs from 10:05 and gives 1,200,000 ms.
    // These results are milliseconds, unlike the counters above.
    entry.GetIntervalTimes(b, ms);
    EXPECT_EQ(ms[kTimeAvail], 900000);
    EXPECT_EQ(ms[kTimeNotReady], 300000);
    EXPECT_EQ(ms[kTimeLogin], 1200000);

    // A state that began before the interval start: only its part inside the interval counts there.
    MRDListEntry early(5, 5000);
    Now(At(9, 50));
    early.Login();
    Transition(early, as::NOT_READY, -1, At(9, 30));
    Now(At(10, 10));
    // Returns the whole length of the state in seconds, 9:50 to 10:10 or 1200. The interval and
    // half-hour counters get the 600 s from 10:00 on, the session gets the full 1200 s.
    EXPECT_EQ(early.AccumulateStateTime(b), 1200);
    EXPECT_EQ(early.GetToIntervalTime(kTimeNotReady), 10 * 60 * 10000000ll);
    EXPECT_EQ(early.GetHalfTime(kHalfNotReady), 10 * 60 * 10000000ll);
    EXPECT_EQ(early.GetSessionTime(kTimeNotReady), 20 * 60 * 10000000ll);
}

TEST_F(AgentTest, RoutablePeriodsCountSinceTheModeAndWithinTheInterval) {
    MRDListEntry entry(5, 5000);
    Now(At(9, 55));
    // Routable from 9:55 to 10:10. The period is booked when the mode goes back to 0: 15 minutes
    // for the session, but 10 for the half hour, because it began before 10:00.
    entry.ChangeMode(1, At(9, 30));
    Now(At(10, 10));
    entry.ChangeMode(0, At(10, 0));
    EXPECT_EQ(entry.GetSessionTime(kTimeRoutableInMRD), 15 * 60 * 10000000ll);
    EXPECT_EQ(entry.GetHalfTime(kHalfRoutable), 10 * 60 * 10000000ll);
    // The to-interval counter takes no routable time from ChangeMode, although the half-hour
    // counter does.
    EXPECT_EQ(entry.GetToIntervalTime(kTimeRoutableInMRD), 0);
    // Zero marks that no routable period is open.
    EXPECT_EQ(entry.GetRoutableInitTime(), 0u);
    EXPECT_TRUE(entry.IsQexChanged(MRDListEntry::kBitMode));
}

// The logged-on value of the interval: rounded to the half hour within a second of it, to the nearest
// second otherwise, and replaced by the memberships' value when the two are within a second.
TEST_F(AgentTest, IntervalLoggedOnTimeRoundsAndFollowsTheMembershipsWithinASecond) {
    // The login field is the clock at login, and the interval ends at 10:30. The given field is
    // the memberships' value in milliseconds; 0 doesn't count as a difference, since the first two
    // cases are far from it and expect no trace.
    struct Case {
        uint64_t login;
        int32_t given;
        int32_t loggedOn;
        bool tracedDifferent;
    };
    // The case that traces comes last, so its text can't be found by the check of another case.
    // The first value lacks 600 ms of the half hour, less than a second, and becomes 1,800,000.
    // The second lacks 1001 ms, so it goes to the nearest second, 1,799,000.
    const Case cases[] = {
        {At(10, 0, 0, 600), 0, 1800000, false},        // 1,799,400 ms
        {At(10, 0, 1, 1), 0, 1799000, false},          // 1,798,999 ms
        {At(10, 0, 0, 700), 1800000, 1800000, false},  // 1,799,300 ms: the memberships' value
        {At(10, 0, 2), 1800000, 1798000, true},        // 1,798,000 ms stays, traced as different
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loggedOn);
        MRDListEntry entry(kVoiceMRD, 5000);
        Now(c.login);
        entry.Login();
        Transition(entry, as::NOT_READY, -1, At(10, 0));
        Now(At(10, 30));
        // Fills the first element and zeroes the rest, so the test relies on kHalfLogin being
        // index 0. The array is input and output: the memberships' value goes in, and the
        // interval's value comes back in the same place.
        int32_t values[kHalfCount] = {c.given};
        entry.TraceAgentHHData(At(10, 0), 0x5A4A4F00, 0, values);
        EXPECT_EQ(values[kHalfLogin], c.loggedOn);
        EXPECT_EQ(Traced("AgentHH Total logged on time for agent skill group"), c.tracedDifferent);
        // Cached for the same date-time.
        Now(At(10, 31));
        int32_t again[kHalfCount] = {};
        // A fresh computation at 10:31 would give about 60,000 ms more, and the zeros passed in
        // offer nothing to adopt. The equal result shows that the first value was kept.
        entry.TraceAgentHHData(At(10, 0), 0x5A4A4F00, 0, again);
        EXPECT_EQ(again[kHalfLogin], c.loggedOn);
    }
}

// A scripted voice half hour gives the golden 132-byte agent interval record.
TEST_F(AgentTest, AScriptedHalfHourGivesTheGoldenAgentIntervalRecord) {
    // The script runs READY from 10:05 to 10:12:30 (450 s), NOT_READY to 10:20 (450 s), TALKING to
    // 10:25:10.4 (310.4 s), then READY up to 10:30 (289.6 s). That makes 1500 s logged on, and
    // 1400 s routable from 10:06:40 on.
    const uint64_t b = At(10, 0);
    Agent* agent = NewAgent("4711", 5000, nullptr);
    agent->SetExtensionNumber("2001", nullptr);
    MRDListEntry& entry = *agent->GetMRDListEntry(kVoiceMRD);
    entry.SetMaxTaskLimit(1);
    Now(At(10, 5));
    entry.Login();
    Transition(entry, as::READY, -1, b);
    Now(At(10, 6, 40));
    entry.ChangeMode(1, b);  // routable 100 s after the login: a routable time of its own
    Now(At(10, 12, 30));
    Transition(entry, as::NOT_READY, -1, b);
    Now(At(10, 20));
    Transition(entry, as::TALKING, talking_mode::kOther, b);
    Now(At(10, 25, 10, 400));
    Transition(entry, as::READY, -1, b);
    // Every count and time of the record has a value of its own, so that two fields swapped show.
    entry.AddNonACDCall(10, 42);
    // Kind 10 now has 2 calls with 42 + 5 = 47 s, and kind 11 gets 3 calls with 3 * 7 = 21 s in
    // the next step.
    entry.AddNonACDCall(10, 5);
    for (int i = 0; i < 3; ++i) entry.AddNonACDCall(11, 7);
    // A kind other than 10 and 11 leaves no mark here: the expected record has no 99 in it, and
    // the counts stay at 2 and 3.
    entry.AddNonACDCall(3, 99);
    // The counts 7, 6, 5 and 4 are kept apart by kind and by granted or not, and stand in that
    // order at offsets 96 to 108 of the record.
    const struct {
        int32_t kind;
        bool granted;
        int count;
    } pickPull[] = {{44, true, 7}, {45, true, 6}, {44, false, 5}, {45, false, 4}};
    for (const auto& p : pickPull)
        for (int i = 0; i < p.count; ++i) entry.CountPickPull(p.kind, p.granted);

    Now(At(10, 30));
    std::vector<uint8_t> record(agent_record::kSize, 0);
    // The 41 and the 30 arrive unchanged at offsets 12 and 16. The READY state still open at 10:30
    // is counted too: 450 + 289.6 = 739.6 s, stored as 740 at offset 24, while the 310.4 s of
    // talking become 310.
    entry.ConstructWZUHHData(0x5A4A4F00, record.data(), agent, 30, 41, 0);
    // Zero-filled, so an offset that isn't listed below and isn't part of the extension text must
    // be zero in the record as well.
    std::vector<uint8_t> golden(agent_record::kSize, 0);
    const std::vector<std::pair<int32_t, int32_t>> fields = {
        {8, 5000}, {12, 41},   {16, 30},  {20, 1500}, {24, 740}, {28, 450}, {32, 310}, {36, 1},
        {40, 600}, {44, 1400}, {48, 2},   {52, 3},    {56, 47},  {60, 21},  {96, 7},   {100, 6},
        {104, 5},  {108, 4},   {112, -1}, {116, -1},  {120, -1}, {124, -1}, {128, -1}};
    for (const auto& [offset, value] : fields)
        platform::StoreU32(&golden[offset], static_cast<uint32_t>(value));
    // The extension stands as text from offset 64 on; the bytes behind it, up to offset 96, must
    // be zero.
    std::memcpy(&golden[64], "2001", 4);
    // Compares the 33 words of the record one by one. A mismatch is reported with its offset and
    // doesn't stop the loop, so a shifted field shows together with the ones behind it.
    for (size_t offset = 0; offset < golden.size(); offset += 4)
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(&record[offset])),
                  static_cast<int32_t>(platform::LoadU32(&golden[offset])))
            << "offset " << offset;

    // The interval end folds the interval into the day and starts the next interval empty.
    entry.NewHalfHour(21, 21, b);
    EXPECT_EQ(entry.GetLastAgentHH(), 21);
    EXPECT_EQ(entry.GetTodayTime(kHalfLogin), 25 * 60 * 10000000ll);
    // The day keeps the full precision, 739.6 s against the 740 s of the record, so rounding
    // doesn't add up over the intervals of a day.
    EXPECT_EQ(entry.GetTodayTime(kHalfAvail), 7396000000ll);  // 450 s closed + 289.6 s open
    EXPECT_EQ(entry.GetToIntervalTime(kTimeAvail), 0);
    EXPECT_EQ(entry.GetHalfTime(kHalfTalkOther), 0);
    EXPECT_EQ(entry.GetPickRequests(), 0);
    int32_t counts[4];
    entry.GetCTITodayNonACDCounts(counts);
    // Index 0 holds the 47 s of kind 10, index 1 its 2 calls and index 3 the 3 calls of kind 11.
    // They survive the end of the interval because they belong to the day.
    EXPECT_EQ(counts[0], 47);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[3], 3);
    // A smaller absolute half hour is a new day: the day starts over before the interval is folded in.
    entry.NewHalfHour(1, 1, At(10, 30));
    // The 1 is below the 21 of the previous call. The clock still stands at 10:30, so the interval
    // folded in after the reset is empty and the day begins at zero.
    EXPECT_EQ(entry.GetTodayTime(kHalfLogin), 0);
    EXPECT_EQ(entry.GetTodayTime(kHalfAvail), 0);
    entry.GetCTITodayNonACDCounts(counts);
    EXPECT_EQ(counts[1], 0);
    DestroyObject(agent);
}

// MRD 2 spends ten minutes ACTIVE in mode kOther, yet the talk-other field holds -1. That differs
// from the 0 of a voice entry that has just started an interval.
TEST_F(AgentTest, TalkOtherTimeIsReportedForVoiceOnly) {
    Agent* agent = NewAgent("4711", 5000, nullptr);
    MRDListEntry& chat = *agent->GetOrAddMRDListEntry(2);
    Now(At(10, 0));
    chat.Login();
    Transition(chat, as::ACTIVE, talking_mode::kOther, At(10, 0));
    Now(At(10, 10));
    Transition(chat, as::READY, -1, At(10, 0));
    std::vector<uint8_t> record(agent_record::kSize, 0);
    chat.ConstructWZUHHData(0x5A4A4F00, record.data(), agent, 30, 41, 0);
    EXPECT_EQ(Field(record.data(), agent_record::kTalkOtherTime), -1);
    EXPECT_EQ(Field(record.data(), agent_record::kMRDomainID), 2);
    // The entry's own counter becomes -1 as well, so code that reads it can't add it up as a time
    // without checking.
    EXPECT_EQ(chat.GetHalfTime(kHalfTalkOther), -1);
    DestroyObject(agent);
}

// The application's durations at agent init: a routable period that began before the interval start is
// split between the day and the interval; the extra part of a longer not-ready session lies at its start
// (here before the interval start, so in the day), and so does the part a shorter one gives back.
TEST_F(AgentTest, ApplicationDurationsResyncTheSessionIntervalAndDay) {
    MRDListEntry entry(5, 5000);
    Now(At(10, 0));
    entry.Login();
    Transition(entry, as::NOT_READY, -1, At(10, 0));
    Now(At(10, 10));
    // Closes the ten minutes before the state is restarted at 10:10. With no open time left, the
    // changes below come from the resync alone.
    entry.AccumulateStateTime(At(10, 0));  // 10 minutes not ready
    entry.SetStateAndInitTime(as::WORK_NOT_READY);
    // Durations count back from 10:10: 1800 s logged in puts the login at 9:40, and 900 s routable
    // means since 9:55, so 300 s go to the day and 600 s to the interval. Not ready was 600 s and
    // becomes 720, so the 120 s added go to the day.
    entry.ResyncSessionTimes(1800, 900, 0, 720, At(10, 0), kNoDosDateTime, 30);
    EXPECT_EQ(entry.GetLoginTime(), At(9, 40));
    EXPECT_EQ(entry.GetSessionTime(kTimeRoutableInMRD), 900 * 10000000ll);
    EXPECT_EQ(entry.GetTodayTime(kHalfRoutable), 300 * 10000000ll);
    EXPECT_EQ(entry.GetHalfTime(kHalfRoutable), 600 * 10000000ll);
    EXPECT_EQ(entry.GetSessionTime(kTimeNotReady), 720 * 10000000ll);
    EXPECT_EQ(entry.GetHalfTime(kHalfNotReady), 600 * 10000000ll);
    EXPECT_EQ(entry.GetTodayTime(kHalfNotReady), 120 * 10000000ll);
    // Going from 720 to 660 gives back 60 s. They lie before the interval start, so the day drops
    // from 120 s to 60 and the interval keeps its 600 s.
    entry.ResyncSessionTimes(1800, 900, 0, 660, At(10, 0), kNoDosDateTime, 30);
    EXPECT_EQ(entry.GetSessionTime(kTimeNotReady), 660 * 10000000ll);
    EXPECT_EQ(entry.GetHalfTime(kHalfNotReady), 600 * 10000000ll);
    EXPECT_EQ(entry.GetTodayTime(kHalfNotReady), 60 * 10000000ll);
    // A session shorter than its interval part: the interval member gives back what it can, the day the rest.
    entry.ResyncSessionTimes(1800, 900, 0, 300, At(10, 0), kNoDosDateTime, 30);
    // From 660 down to 300 there are 360 s to give back: the interval drops from 600 s to 300, and
    // the last 60 s come from the day, which ends at 0 and not below.
    EXPECT_EQ(entry.GetHalfTime(kHalfNotReady), 300 * 10000000ll);
    EXPECT_EQ(entry.GetTodayTime(kHalfNotReady), 0);
}

TEST_F(AgentTest, PastAgentRecordsComeOutEarliestFirstAndTheSameIntervalSummed) {
    MRDListEntry entry(kVoiceMRD, 5000);
    std::vector<uint8_t> kept(agent_record::kSize, 0), restored(agent_record::kSize, 0),
        out(agent_record::kSize);
    platform::StoreU32(&kept[agent_record::kAvailTime], 100);
    platform::StoreU32(&restored[agent_record::kAvailTime], 20);
    platform::StoreU32(&restored[agent_record::kLoggedOnTime], 0xFFFFFFFFu);
    Agent* agent = NewAgent("4711", 5000, peripheral);
    // RestoreIntTmpData takes a record for the interval that the tables report and for no other,
    // so this date-time has to be set before the first restore.
    agentTables.intervalDateTime = 0x5A4A4F00;    // 10:30
    entry.SaveHHRecord(0x5A4A5000, kept.data());  // 10:00 (an earlier packed time)
    entry.RestoreIntTmpData(0x5A4A4F00, restored.data(), agent, 30);
    ASSERT_TRUE(entry.HasRestoreRecord());
    EXPECT_EQ(entry.GetPastRecordInterval(), 0x5A4A4F00u);
    entry.RestoreIntTmpData(0x5A4A4E00, restored.data(), agent, 30);  // not the current interval: ignored
    // The restored record was stored second, yet it comes out first: past records are ordered by
    // their packed date-time, and 0x5A4A4F00 is below 0x5A4A5000.
    EXPECT_EQ(entry.TakePastRecord(out.data()), 1);
    EXPECT_EQ(Field(out.data(), agent_record::kAvailTime), 20);
    EXPECT_EQ(entry.TakePastRecord(out.data()), 1);
    EXPECT_EQ(Field(out.data(), agent_record::kAvailTime), 100);
    // Two takes have emptied the entry, so the record with the other date-time left nothing
    // behind. A return of 0 tells the caller to stop.
    EXPECT_EQ(entry.TakePastRecord(out.data()), 0);

    // Saved and restored under one date-time, the two records come out as one with their fields
    // added: 100 + 20 = 120.
    entry.SaveHHRecord(0x5A4A4F00, kept.data());
    entry.RestoreIntTmpData(0x5A4A4F00, restored.data(), agent, 30);
    EXPECT_EQ(entry.TakePastRecord(out.data()), 1);
    EXPECT_EQ(Field(out.data(), agent_record::kAvailTime), 120);
    EXPECT_EQ(Field(out.data(), agent_record::kLoggedOnTime), 0);  // a restored -1 adds nothing
    DestroyObject(agent);
}

TEST_F(AgentTest, ALogoutSendsTheLogoutRecordsAndClearsTheSession) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    agent->SetExtensionNumber("2001", nullptr);
    agent->SetPhoneType(2);
    // A new agent brings its voice entry with it. Other MRDs have to be added first, which is why
    // the chat tests use GetOrAddMRDListEntry.
    MRDListEntry& voice = *agent->GetMRDListEntry(kVoiceMRD);
    Now(At(10, 5));
    voice.Login();
    Transition(voice, as::NOT_READY, -1, At(10, 0));
    voice.SetReasonCode(12);
    Now(At(10, 15, 0, 400));
    // The not-ready time is booked before the state changes. By now 600.4 s have passed; the log
    // shows the 600 handed to ChangeState, while the half-hour login counter keeps 6,004,000,000
    // units.
    voice.AccumulateStateTime(At(10, 0));
    voice.ChangeState(agent, as::LOGOUT, 600, 12);
    // The order is part of the check: one event detail goes out before the logout record and
    // another after it, both with the reason 12 and the duration 600 handed to ChangeState.
    EXPECT_EQ(records.log, (std::vector<std::string>{"event 3 mrd 1 reason 12 seconds 600",
                                                     "logout stid 5000 duration 600 mrd 1",
                                                     "event 2 mrd 1 reason 12 seconds 600"}));
    EXPECT_TRUE(voice.IsReportedInInterval());
    // The session is emptied but the half-hour counters stay, because the interval still has to be
    // reported with this login time in it.
    EXPECT_EQ(voice.GetSessionTime(kTimeNotReady), 0);
    EXPECT_EQ(voice.GetHalfTime(kHalfLogin), 6004000000ll);
    EXPECT_EQ(agent->GetExtension(), "");
    // The extension is kept apart from the current one, so it can still be read after the logout
    // has emptied that.
    EXPECT_EQ(agent->GetLastLoggedInExtension(), "2001");
    EXPECT_EQ(agent->GetPhoneType(), 0);
    DestroyObject(agent);
}

// ---- lines ----

TEST_F(AgentTest, ALineAccountsRingTalkHoldAndWrapupTimeOfItsCall) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    Now(At(10, 0));
    AgentLine* line = instrument.UpdateLine(0, lt::LT_INBOUND_ACD, ls::LS_RINGING, 0, 12);
    ASSERT_NE(line, nullptr);
    instrument.SetCallData(AgentConnectionID(77, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, true, true,
                           6001, nullptr, 1);
    Now(At(10, 0, 5));
    line->SetState(ls::LS_TALKING, 0);
    Now(At(10, 1, 5));
    line->SetState(ls::LS_HOLD, 0);
    Now(At(10, 1, 25));
    line->SetState(ls::LS_TALKING, 0);
    Now(At(10, 1, 55));
    line->SetState(ls::LS_WRAP, 0);
    EXPECT_EQ(line->GetRingTime(), 5 * 10000000ull);
    EXPECT_EQ(line->GetTalkTime(), 90 * 10000000ull);
    EXPECT_EQ(line->GetHoldTime(), 20 * 10000000ull);
    Now(At(10, 2, 5));
    // Going idle closes the 10 s of wrap-up and reports the line while it still has its times.
    // After that the line is emptied: times at 0, type unknown, no call and skill group -1.
    line->SetState(ls::LS_IDLE, 0);
    EXPECT_EQ(machine.log, (std::vector<std::string>{"terminate line 0 ring 5 talk 90 hold 20 wrap 10"}));
    EXPECT_EQ(line->GetTalkTime(), 0u);
    EXPECT_EQ(line->GetWrapupTime(), 0u);
    EXPECT_EQ(line->GetLineType(), lt::LT_UNKNOWN);
    EXPECT_FALSE(line->HasCall());
    EXPECT_EQ(line->GetSkillGroupPeripheralNumber(), -1);
    DestroyObject(agent);
}

// Wrap-up clears the call of an ACD, outbound or DID line as a whole and stamps its wrap-up start; the
// call of an inside line stays.
TEST_F(AgentTest, WrapupClearsTheCallOfAnAcdLineOnly) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    // The calls are local objects that the lines reach by call id through calls.active, so the
    // agent is destroyed before they go out of scope.
    TestCall acd, inside;
    acd.values.callID = 77;
    inside.values.callID = 78;
    calls.active = {{77, &acd}, {78, &inside}};
    instrument.SetCallData(AgentConnectionID(77, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, true, true, -1,
                           nullptr, -1);
    instrument.SetCallData(AgentConnectionID(78, "2001", 0), 1, lt::LT_INSIDE, -1, false, true, false, -1,
                           nullptr, -1);
    instrument.UpdateLine(0, lt::LT_INBOUND_ACD, ls::LS_WRAP, 0, 12);
    instrument.UpdateLine(1, lt::LT_INSIDE, ls::LS_WRAP, 0, -1);
    // Both calls get their wrap-up start, but a clear is logged for 77 alone, and it comes before
    // the stamp.
    EXPECT_EQ(calls.log,
              (std::vector<std::string>{"clear 77", "wrapup start 77 of 4711", "wrapup start 78 of 4711"}));
    DestroyObject(agent);
}

// A call reference removed in wrap-up gives the call its wrap-up time and the membership its handled call.
TEST_F(AgentTest, ACallLeavingALineInWrapupIsAccountedAsHandled) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    // The 12 here matches the skill group number given with the call data. It ties the line's call
    // to this membership, so the handled call is logged for 7001.
    agent->AddSkillGroup(7001, kVoiceMRD, 12, true);
    AgentInstrument& instrument = *agent->GetInstrument();
    TestCall call;
    call.values.callID = 77;
    calls.active = {{77, &call}};
    Now(At(10, 0));
    instrument.SetCallData(AgentConnectionID(77, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, true, true, -1,
                           nullptr, -1);
    instrument.UpdateLine(0, lt::LT_INBOUND_ACD, ls::LS_TALKING, 0, 12);
    Now(At(10, 1));
    instrument.UpdateLine(0, lt::LT_INBOUND_ACD, ls::LS_WRAP, 0, 12);
    // Drops what entering wrap-up has logged, so that the check below sees the removal by itself.
    calls.log.clear();
    Now(At(10, 1, 15));
    // Wrap-up has run for 15 s since 10:01. The handled time is talk plus wrap-up, 60 + 15 = 75.
    // The line gives up its call here without a terminate entry in the machine's log.
    instrument.RemoveCallReferences(false);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"wrapup time 77 15"}));
    EXPECT_EQ(machine.log, (std::vector<std::string>{"handled in 7001 talk 60 handled 75 hold 0"}));
    EXPECT_FALSE(instrument.GetLineByIndex(0)->HasCall());
    DestroyObject(agent);
}

// A transferred call moves to the agent's line with the source line's state, times and call data; the
// source line lets go of it.
TEST_F(AgentTest, ACallMovesBetweenLinesWithItsTimes) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    Now(At(10, 0));
    // The first value is the router call key's day and the second the key itself; both belong to
    // the call data that moves with the call.
    const int32_t key[2] = {19000, 55};
    instrument.SetCallData(AgentConnectionID(80, "2001", 0), 1, lt::LT_INSIDE, 12, false, true, false, 6001,
                           key, 10);
    instrument.UpdateLine(1, lt::LT_INSIDE, ls::LS_TALKING, 0, 12);
    Now(At(10, 0, 30));
    instrument.UpdateLine(1, lt::LT_INSIDE, ls::LS_HOLD, 0, 12);
    // The skill group -1 keeps the source line's 12, while the service 6002 given here replaces
    // its 6001. The target also takes over the hold state and the 30 s of talk, so the call's
    // times go on without a gap.
    instrument.TransferLineResources(AgentConnectionID(80, "2001", 0), AgentConnectionID(81, "2001", 0), -1,
                                     2, lt::LT_INBOUND_ACD, 6002);
    const AgentLine* target = instrument.GetLineByIndex(2);
    const AgentLine* source = instrument.GetLineByIndex(1);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetConnection().m_CallID, 81);
    EXPECT_EQ(target->GetCTIConnection().m_CallID, 81);  // a line without call takes the new one for CTI too
    EXPECT_EQ(target->GetLineState(), ls::LS_HOLD);
    EXPECT_EQ(target->GetTalkTime(), 30 * 10000000ull);
    EXPECT_EQ(target->GetSkillGroupPeripheralNumber(), 12);
    EXPECT_EQ(target->GetServiceSkillTargetID(), 6002);
    EXPECT_EQ(target->GetRouterCallKey(), 55);
    EXPECT_EQ(target->GetLineCallType(), 10);
    EXPECT_FALSE(source->HasCall());
    // The source line falls back to the unset day, so the two lines can't both claim the router
    // call key.
    EXPECT_EQ(source->GetRouterCallKeyDay(), -1);
    DestroyObject(agent);
}

// Of two originated calls dialed to the same digits, the one whose destination has no call id is found.
TEST_F(AgentTest, ACallIsFoundByTheDigitsItWasDialedTo) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    // The three calls share their digits. The received one sits on an inbound line and is no
    // candidate; otherwise the first search below would have two calls to choose from.
    TestCall answered, ringing, received;
    answered.digits = ringing.digits = received.digits = "5551234";
    answered.destination = 12;
    calls.active = {{80, &answered}, {81, &ringing}, {82, &received}};
    instrument.SetCallData(AgentConnectionID(82, "2001", 0), 0, lt::LT_INBOUND_ACD, -1, false, true, true, -1,
                           nullptr, -1);
    instrument.SetCallData(AgentConnectionID(80, "2001", 0), 1, lt::LT_OUTBOUND, -1, false, true, false, -1,
                           nullptr, -1);
    EXPECT_EQ(instrument.FindCallByDialedNumber("5551234"), AsCall(&answered));  // the only one originated
    instrument.SetCallData(AgentConnectionID(81, "2001", 0), 2, lt::LT_OUTBOUND, -1, false, true, false, -1,
                           nullptr, -1);
    EXPECT_EQ(instrument.FindCallByDialedNumber("5551234"), AsCall(&ringing));
    // Now both originated calls have a destination, and nothing tells them apart. The search gives
    // nullptr instead of picking one of them.
    ringing.destination = 13;
    EXPECT_EQ(instrument.FindCallByDialedNumber("5551234"), nullptr);
    EXPECT_EQ(instrument.FindCallByDialedNumber("999"), nullptr);
    DestroyObject(agent);
}

TEST_F(AgentTest, AnUnknownDeviceTargetIsNotTaken) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    // A new agent may have change bits set already. Clearing them lets the last check show that
    // the refused target sets none.
    voice->ClearAllQexChanges();
    agent->SetNetworkTargetID(4040);
    EXPECT_EQ(agent->GetNetworkTargetID(), -1);
    EXPECT_TRUE(
        Traced("Agent::SetNetworkTargetID - Error - DeviceTarget 4040 not found, therefore ignored."));
    EXPECT_FALSE(voice->IsQexChanged(Agent::kBitNetworkTarget));
    DestroyObject(agent);
}

TEST_F(AgentTest, LineHandlesTypesAndStatesOutsideTheirRangesAreRefused) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    // Handles end at 10: 11 is refused with 0, and 10 is accepted further down. The return value
    // tells a caller whether the line was defined.
    EXPECT_EQ(instrument.DefineLineType(11, lt::LT_INBOUND_ACD), 0);
    EXPECT_TRUE(Traced(
        "AgentInstrument::DefineLineType - Invalid handle 11 specified for agent 4711 on Peripheral 5."));
    EXPECT_EQ(instrument.DefineLineType(3, lt::LT_UNKNOWN), 0);
    EXPECT_TRUE(Traced("Invalid lineType 3 specified for line handle 3 of agent 4711 on Peripheral 5."));
    EXPECT_EQ(instrument.DefineLineType(10, lt::LT_SILENT_MONITOR), 1);
    // Defining a line again with the type it already has succeeds and doesn't count the line
    // twice.
    EXPECT_EQ(instrument.DefineLineType(10, lt::LT_SILENT_MONITOR), 1);
    EXPECT_EQ(instrument.GetLinesUsed(), 1);
    AgentLine* line = instrument.GetLineByIndex(10);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLineType(), lt::LT_SILENT_MONITOR);
    // A state number outside the known ones is traced and dropped, so the line stays idle.
    line->UpdateState(7, 0);
    EXPECT_TRUE(Traced(
        "AgentLine::UpdateState - New LineState 7 on line 10 unknown for agent 4711 on Peripheral 5."));
    EXPECT_EQ(line->GetLineState(), ls::LS_IDLE);
    // A different type for an existing line is refused on this peripheral (client type 13).
    instrument.DefineLineType(2, lt::LT_INBOUND_ACD);
    EXPECT_EQ(instrument.GetLine(2, lt::LT_OUTBOUND)->GetLineType(), lt::LT_INBOUND_ACD);
    EXPECT_TRUE(Traced("AgentInstrument::GetLine - Update line 2 with different linetype (7,0)"));
    DestroyObject(agent);
}

TEST_F(AgentTest, RingingEndsTheCallOfABusyLineButNotOfAnIdleOne) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    AgentLine* line = instrument.UpdateLine(1, lt::LT_INBOUND_ACD, ls::LS_IDLE, 0, -1);
    line->SetState(ls::LS_RINGING, 0);
    EXPECT_TRUE(machine.log.empty());
    line->SetState(ls::LS_TALKING, 0);
    // The line was given no call data in this test, so its state alone decides: ringing after idle
    // starts fresh, ringing after talking means that the earlier call is over and has to be
    // terminated.
    line->SetState(ls::LS_RINGING, 0);
    ASSERT_EQ(machine.log.size(), 1u);
    // Searching with rfind from position 0 tests for a prefix. The times that follow in the text
    // aren't compared.
    EXPECT_EQ(machine.log[0].rfind("terminate line 1", 0), 0u);
    // A supervisor line sets the agent's supervisor-assist flag while in use.
    instrument.DefineLineType(3, lt::LT_SUPERVISOR);
    instrument.GetLineByIndex(3)->SetState(ls::LS_TALKING, 0);
    EXPECT_TRUE(agent->GetSupervisorAssistFlag());
    instrument.GetLineByIndex(3)->SetState(ls::LS_IDLE, 0);
    EXPECT_FALSE(agent->GetSupervisorAssistFlag());
    DestroyObject(agent);
}

// New call data on a line that holds another call ends that call first; the same data changes nothing.
TEST_F(AgentTest, NewCallDataEndsTheCallTheLineHeld) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    instrument.SetCallData(AgentConnectionID(77, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, true, true, -1,
                           nullptr, -1);
    instrument.UpdateLine(0, lt::LT_INBOUND_ACD, ls::LS_TALKING, 0, 12);
    AgentLine* line = instrument.GetLineByIndex(0);
    // Without this the flag left by the set-up would still be there, and the next check couldn't
    // tell whether the repeated data changed anything.
    line->ClearModified();
    // The sixth argument is false now and was true in the first call, yet the line takes the data
    // as the same: connection, type and skill group match.
    instrument.SetCallData(AgentConnectionID(77, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, false, true,
                           -1, nullptr, -1);
    EXPECT_FALSE(line->IsModified());
    EXPECT_TRUE(machine.log.empty());
    instrument.SetCallData(AgentConnectionID(78, "2001", 0), 0, lt::LT_INBOUND_ACD, 12, false, false, true,
                           -1, nullptr, -1);
    ASSERT_EQ(machine.log.size(), 1u);
    EXPECT_EQ(machine.log[0].rfind("terminate line 0", 0), 0u);
    EXPECT_EQ(line->GetConnection().m_CallID, 78);
    EXPECT_TRUE(instrument.AnyLineModified());
    DestroyObject(agent);
}

// ---- tasks and event contexts of an MRD entry ----

TEST_F(AgentTest, TasksEndForTheirOwnAgentsServicesAndSkillGroups) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    // The tables can resolve the agent id 5000 and no other; 5999, used for the orphan, is left
    // out on purpose of the case below.
    agentTables.agents = {{5000, agent}};
    MRDListEntry& chat = *agent->GetOrAddMRDListEntry(5);
    chat.SetMaxTaskLimit(3);
    TestTask mine, orphan, other;
    mine.SetAgentSkillTargetID(5000);
    mine.SetTaskID({-1, 1, -1});
    mine.SetServiceSTID(6001);
    mine.SetSkillGroupSTID(7001);
    orphan.SetAgentSkillTargetID(5999);
    orphan.SetTaskID({-1, 2, -1});
    orphan.SetServiceSTID(6002);
    other.SetAgentSkillTargetID(5000);
    other.SetTaskID({-1, 3, -1});
    other.SetSkillGroupSTID(7001);
    for (TestTask* task : {&mine, &orphan, &other}) chat.AddTask(task);
    std::vector<TaskRecord*> found;
    // Tasks are matched by the agent id they carry and come out in the order they were added.
    chat.FindTaskObjByAgentSTID(&found, 5000);
    EXPECT_EQ(found, (std::vector<TaskRecord*>{&mine, &other}));
    // Without a vector to fill, the search must still return normally.
    chat.FindTaskObjByAgentSTID(nullptr, 5000);
    // Tasks with a known agent go to the tables for termination. The orphan has no agent to go
    // through, so it gets the disposition 14 and the agent that wasn't found is traced.
    chat.EndAllTasks(14);
    EXPECT_EQ(agentTables.taskLog,
              (std::vector<std::string>{"terminate 1 for 5000", "terminate 3 for 5000"}));
    EXPECT_TRUE(Traced("MRDListEntry::EndAllTasks - Agent:5999 not found!"));
    EXPECT_EQ(orphan.GetHZXDisposition(), 14);
    agentTables.taskLog.clear();
    // The tables log an end but leave the task in the entry, so tasks 1 and 3 can be ended again
    // here. With true as the last argument a close for 5000 follows the tasks; the service call
    // further down passes false and logs no close.
    chat.EndTasksForSkillGroup(7001, agent, peripheral, 3, true);
    EXPECT_EQ(agentTables.taskLog, (std::vector<std::string>{"end 1", "end 3", "close 5000"}));
    agentTables.taskLog.clear();
    // The service id alone picks the task: the orphan is ended although it belongs to 5999 and not
    // to the agent passed in.
    chat.EndTasksForService(6002, agent, peripheral, 4, false);
    EXPECT_EQ(agentTables.taskLog, (std::vector<std::string>{"end 2"}));
    // The tasks are local objects, so the entry lets go of them before the agent is destroyed.
    for (TestTask* task : {&mine, &orphan, &other}) chat.RemoveTask(task);
    DestroyObject(agent);
}

// An agent initialisation that did not list a task again leaves it stale: it ends with disposition 51,
// the others stay.
TEST_F(AgentTest, StaleTasksEndThroughThePeripheralWithTheirDisposition) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    MRDListEntry& chat = *agent->GetOrAddMRDListEntry(5);
    chat.SetMaxTaskLimit(3);
    TestTask kept, first, second;
    // The first element spells out the tuple type, and the other two brace lists are converted to
    // it.
    for (auto [task, key, stale] : {std::tuple{&kept, 1, false}, {&first, 2, true}, {&second, 3, true}}) {
        task->SetAgentSkillTargetID(5000);
        task->SetTaskID({-1, key, -1});
        if (stale) task->MarkAwaitingTaskInit();
        chat.AddTask(task);
    }
    // Returns the number of tasks it ended. The disposition -1 on the remaining task means that
    // none was set.
    EXPECT_EQ(chat.EndStaleTasks(*agent), 2);
    EXPECT_EQ(agentTables.taskLog,
              (std::vector<std::string>{"terminate 2 for 5000", "terminate 3 for 5000"}));
    EXPECT_EQ(kept.GetHZXDisposition(), -1);
    EXPECT_EQ(first.GetHZXDisposition(), 51);
    EXPECT_EQ(second.GetHZXDisposition(), 51);
    for (TestTask* task : {&kept, &first, &second}) chat.RemoveTask(task);
    DestroyObject(agent);
}

TEST_F(AgentTest, TheEventContextOfALineComesFromItsCall) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    AgentInstrument& instrument = *agent->GetInstrument();
    TestCall call;
    call.values.sequenceNumber = 4;
    call.values.routedSkillGroupSkillTargetID = 7001;
    call.values.dnis = "8000";
    calls.active = {{77, &call}};
    const int32_t key[2] = {19000, 55};
    instrument.SetCallData(AgentConnectionID(77, "2001", 0), 2, lt::LT_INBOUND_ACD, 12, false, true, true, -1,
                           key, -1);
    MRDListEntry& voice = *agent->GetMRDListEntry(kVoiceMRD);
    voice.SetEventContextFromLine(2, &instrument, "2001", peripheral);  // a line in LS_UNKNOWN: nothing
    EXPECT_EQ(voice.GetEventContext().callID, -1);
    instrument.UpdateLine(2, lt::LT_INBOUND_ACD, ls::LS_TALKING, 0, 12);
    voice.SetEventContextFromLine(2, &instrument, "2001", peripheral);
    const MRDEventContext& context = voice.GetEventContext();
    EXPECT_EQ(context.callID, 77);
    EXPECT_EQ(context.routerCallKeyDay, 19000);
    EXPECT_EQ(context.routerCallKey, 55);
    EXPECT_EQ(context.sequenceNumber, 4);
    EXPECT_EQ(context.routedSkillGroup, 7001);
    EXPECT_EQ(context.dnis, "8000");
    EXPECT_EQ(context.lineNumber, 3);
    DestroyObject(agent);
}

// ---- the agent ----

TEST_F(AgentTest, AnExtensionTakenFromAnotherAgentLogsThatAgentOut) {
    Agent* first = NewAgent("4711", 5000, peripheral);
    Agent* second = NewAgent("4712", 5001, peripheral);
    // The tables look for the holder of an extension in this list. Without the first agent in it,
    // the second assignment would take 2001 as free.
    agentTables.byExtension = {first, second};
    EXPECT_EQ(first->SetExtensionNumber("2001", "SEP2001"), 1);
    EXPECT_STREQ(first->GetInstrument()->GetInstrumentString(), "SEP2001");
    // The same extension and instrument again: 0 reports that nothing changed.
    EXPECT_EQ(first->SetExtensionNumber("2001", "SEP2001"), 0);
    agentTables.log.clear();
    // SetAgentState does nothing but log here, so the extension of 4711 is emptied by this path
    // itself and not left to the state machine. With no instrument given, the extension serves as
    // the instrument's name, as the last log line shows.
    EXPECT_EQ(second->SetExtensionNumber("2001", nullptr), 1);
    EXPECT_EQ(machine.log, (std::vector<std::string>{"state 4711 1 sg -1 line -1 reason -3 mrd 1"}));
    EXPECT_TRUE(
        Traced("Agent::SetExtensionNumber - Assigning ExtensionNumber 2001 for agent 4712 on Peripheral 5 "
               "that was previously assigned to agent 4711."));
    EXPECT_EQ(first->GetExtension(), "");
    EXPECT_EQ(second->GetExtension(), "2001");
    EXPECT_EQ(second->GetExtensionIndex(), Agent::TextHash("2001"));
    EXPECT_EQ(agentTables.log.back(), "instrument 2001 bucket " + std::to_string(Agent::TextHash("2001")));
    DestroyObject(first);
    DestroyObject(second);
}

TEST_F(AgentTest, HashIndicesUseTheTextHashAndTheUnsignedSkillTargetID) {
    Agent* agent = NewAgent("AB", -5, peripheral);
    // 'A' & 0x1F is 1 and 'B' & 0x1F is 2, so the bucket is 3.
    EXPECT_EQ(agent->GetPeripheralNumberIndex(), ('A' & 0x1F) + ('B' & 0x1F));
    // As an unsigned number -5 is 4294967291, which gives bucket 112 of 521 and 1379 of 2039. A
    // signed remainder would be -5, which is no valid bucket.
    EXPECT_EQ(agent->GetSkillTargetIDIndex(), static_cast<int32_t>(0xFFFFFFFBu % 521));
    EXPECT_EQ(agent->GetGlobalSkillTargetIDIndex(), static_cast<int32_t>(0xFFFFFFFBu % 2039));
    agent->SetSkillTargetID(-1);
    // An id of -1 means none, and the index -1 says that there is no bucket to look in. An
    // extension or a peripheral number that was not set gives the same index.
    EXPECT_EQ(agent->GetSkillTargetIDIndex(), -1);
    EXPECT_EQ(agent->GetExtensionIndex(), -1);
    Agent unnamed;
    EXPECT_EQ(unnamed.GetPeripheralNumberIndex(), -1);
    DestroyObject(agent);
}

TEST_F(AgentTest, EmptySlotsOfEntriesAndMembershipsAreReusedFirst) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    // The voice entry takes slot 0, so 2 and 3 go to slots 1 and 2. Deleting 2 leaves slot 1 empty
    // without moving 3, and the entry for 4 lands there, which is the index returned.
    agent->AddMRDListEntry(2);
    agent->AddMRDListEntry(3);
    agent->DeleteMRDListEntry(2);
    EXPECT_EQ(agent->AddMRDListEntry(4), 1);
    AgentSkillGroup* a = agent->AddSkillGroup(7001, 1, 12, true);
    AgentSkillGroup* b = agent->AddSkillGroup(7002, 1, 13, true);
    // Adding a membership that exists returns the existing one and makes no second; its state is
    // flagged as changed.
    EXPECT_EQ(agent->AddSkillGroup(7001, 1, 12, true), a);
    EXPECT_TRUE(a->IsQexRTDataChanged(AgentSkillGroup::kBitState));
    // Frees slot 0, while the membership in slot 1 stays where it is. The next one added fills the
    // gap, so the count is 2 again.
    agent->RemoveSkillGroup(agent->GetMRDListEntry(1), 7001, -1);
    EXPECT_TRUE(Traced("Agent::RemoveSkillGroup - Agent Group Perform pointer is null"));
    AgentSkillGroup* c = agent->AddSkillGroup(7003, 1, 14, false);
    EXPECT_EQ(agent->GetMRDListEntry(1)->GetSkillGroup(0), c);
    EXPECT_EQ(agent->GetMRDListEntry(1)->GetSkillGroup(1), b);
    EXPECT_EQ(agent->GetNumSkillGroups(), 2);
    DestroyObject(agent);
}

// Agents travel with the state and file themselves again in their peripheral's tables; the passwords
// travel too, but no dump shows them.
TEST_F(AgentTest, AgentsRefileAfterAStateTransferRoundTripAndKeepTheirPasswordsOutOfDumps) {
    Agent* agent = NewAgent("4711", 5000, peripheral);
    agent->SetExtensionNumber("2001", nullptr);
    agent->SetPasswords("s3cret-one", "s3cret-two");
    agent->GetInstrument()->DefineLineType(0, lt::LT_INBOUND_ACD);
    agent->AddSkillGroup(7001, 1, 12, true);
    // Has no extension, so after the transfer it must be filed as an agent alone, without an
    // extension or instrument line in the log.
    Agent* quiet = NewAgent("4712", 5001, peripheral);

    std::string dump;
    SetStdObjectDumpOutput([&dump](const char* text) { dump += text; });
    TransferBuilder().DumpObject(agent, 1, 1, 0, 0);
    // The callback holds a reference to the local string, so it is taken out before that string
    // goes out of scope.
    SetStdObjectDumpOutput(nullptr);
    // The member's name has to be in the dump. Otherwise the missing value could just mean that
    // the member was skipped.
    EXPECT_NE(dump.find("m_Password"), std::string::npos);
    EXPECT_EQ(dump.find("s3cret"), std::string::npos);
    EXPECT_TRUE(transfer::IsSecretMember("Agent", "m_Enc2Password"));

    // Hides the fixture's member of the same name for the rest of this test.
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    // Agents and model are gone before the records are received, so what is found afterwards was
    // built from the records, and so was the peripheral 5 that the log names. The fixture's
    // peripheral pointer must not be used from here on.
    DestroyObject(agent);
    DestroyObject(quiet);
    controller_test::DestroyModel(info);
    agentTables.log.clear();
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    // The checksum over the received state has to equal the one taken when the records were built.
    // This also covers members that the test doesn't compare by name.
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    // For 5000 the two remainders are 311 and 922, for 5001 they are 312 and 923. The log below
    // also fixes the order: an agent is followed by its extension and instrument before the next
    // agent is filed.
    const std::string stid = "buckets " + std::to_string(Agent::TextHash("4711")) + "/" +
                             std::to_string(5000 % 521) + "/" + std::to_string(5000 % 2039);
    EXPECT_EQ(agentTables.log,
              (std::vector<std::string>{"agent 4711 stid 5000 on 5 " + stid, "extension 2001 of 4711",
                                        "instrument 2001 bucket " + std::to_string(Agent::TextHash("2001")),
                                        "agent 4712 stid 5001 on 5 buckets " +
                                            std::to_string(Agent::TextHash("4712")) + "/" +
                                            std::to_string(5001 % 521) + "/" + std::to_string(5001 % 2039)}));
    std::vector<Agent*> received;
    ObjectList* all = GetObjectList();
    // Collects first and destroys later, because destroying an agent during the walk would take
    // away the object that Next starts from.
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::string(object->GetClassName()) == "Agent") received.push_back(static_cast<Agent*>(object));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]->GetPassword(), "s3cret-one");
    // The line must lead to the received agent, not to an address from before the transfer.
    EXPECT_EQ(received[0]->GetInstrument()->GetLineByIndex(0)->GetAgent(), received[0]);
    EXPECT_NE(received[0]->FindSkillGroup(7001, 1), nullptr);
    for (Agent* a : received) DestroyObject(a);
}

// qvo-tdm's agent registers its own list: none of the members it lacks, the interrupt invoke counter under
// its TDM name, and the skill target id before a temporary agent was configured as the last member, which
// travels with the agent.
TEST_F(AgentTest, TheTdmMemberListEndsWithTheOldSkillTargetID) {
    // Sets a class-wide switch and takes it back in the destructor, which also runs when an ASSERT
    // leaves the test early. It stands before the first agent because the member list depends on
    // it; left on, it would change the tests that follow.
    struct Flavour {
        Flavour() { Agent::SetTDMMembers(true); }
        ~Flavour() { Agent::SetTDMMembers(false); }
    } tdm;
    Agent* agent = NewAgent("4711", 5000, peripheral);
    EXPECT_EQ(agent->GetOldSkillTargetID(), 0);
    // Differs from the initial 0, so the value found after the transfer can't be that of a freshly
    // made agent.
    agent->SetOldSkillTargetID(-77);
    agent->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : agent->GetClassInfo()->members.entries)
        names.push_back(member.name);
    // An empty list has no back(), so the test stops here in that case.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "m_OldSkillTargetID");
    for (const char* absent : {"m_AgentMigrated", "m_AgentServices", "m_AlertingCallID",
                               "m_CTIUniqueInstanceID", "m_DefaultSkillGroupSkillTargetID", "m_HasAttributes",
                               "m_SSOEnabled", "m_SessionID", "m_TerminalName", "m_VerificationStatus"})
        EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
    // Stops the test unless there is exactly one static member, since the next check reads the
    // first entry.
    ASSERT_EQ(agent->GetClassInfo()->statics.entries.size(), 1u);
    EXPECT_EQ(agent->GetClassInfo()->statics.entries[0].name, "m_NextAgentInterruptInvokeID");

    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    DestroyObject(agent);
    controller_test::DestroyModel(info);
    // The switch is still on, so the records are built and received with the same member list, and
    // the old skill target id at its end comes through.
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    std::vector<Agent*> received;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::string(object->GetClassName()) == "Agent") received.push_back(static_cast<Agent*>(object));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->GetOldSkillTargetID(), -77);
    for (Agent* a : received) DestroyObject(a);
}

}  // namespace agent_test_local
