// The peripheral's interval cycle end to end on a duplex pair: central-sim configures skill group 6001,
// service 7001 and agent 5001 of peripheral 5000 and grants its PD service, then announces the central
// controller's time over a simulated day. At every half-hour boundary central-sim receives the closed
// interval's tables (skill groups, services, then the peripheral; nothing else is configured) and the
// peripheral's completion for that interval. A logger's missing-data request for the peripheral replays the
// asked intervals from the sides' history files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace interval_node_test_local {

using namespace qtf_duplex_test;

constexpr uint64_t kHalfHour = 30 * 60 * node_clock::kSecond;
constexpr uint64_t kDay = 48 * kHalfHour;

uint32_t Dos(uint64_t fileTime) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(fileTime, &cal)) return 0;
    return platform::PackDosDateTime(cal);
}

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

class IntervalNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    // Reporting up; the restore each side asks for once its PD service runs has ended (the interval records
    // would be held back meanwhile).
    void StartReporting() {
        ASSERT_NO_FATAL_FAILURE(QueueConfiguration());
        StartGrantedPair();
        if (HasFatalFailure()) return;
        // The restore's end comes back through the input after its records: then the held-back records
        // (none) go out.
        ASSERT_TRUE(Shown(*a_, "SendPastRecords: Sending HH data for Peripheral 5000", 1, kWaitMs))
            << a_->Output();
    }
    // The configuration central-sim sends in the next download: skill group 6001, service 7001 and agent
    // 5001 of the peripheral (the peripheral's own row the peers queue for the first download).
    void QueueConfiguration() {
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(2, central_rows::ServiceRow(7001, 301, 6001)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    }
    // The central controller's time at `time` (the node's clock stands still: its QTF supervision would
    // run out); waits until central-sim shows the completion of `closed`.
    bool TimeChange(uint64_t time, uint64_t closed) {
        central_->Send("time-change " + Hex8(Dos(time)) + " -1 0");
        return Shown(*central_, "@ hh-done 5000 " + Hex8(Dos(closed)), 1, kWaitMs);
    }
    // The index of the first line of central-sim at or after `from` that starts with `head` (-1 none).
    long First(const std::string& head, size_t from = 0) {
        const auto lines = central_->Lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(head, 0) == 0) return static_cast<long>(i);
        return -1;
    }
    // Whether a line of central-sim at or after `from` starts with `head` within the wait.
    bool WaitFirst(const std::string& head, size_t from) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (First(head, from) < 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Yesterday's midnight (UTC, the node's time base): a day whose intervals are all in the past.
    uint64_t Yesterday() const {
        const uint64_t now = platform::FileTimeNow();
        return now - now % kDay - kDay;
    }
    // The records (unpacked, hex) of the `table` messages central-sim received for `dateTime` from line
    // `from` on, message by message.
    std::vector<std::string> Records(int table, uint64_t dateTime, size_t from = 0) {
        std::vector<std::string> out;
        const std::string head = " " + std::to_string(table) + " " + Hex8(Dos(dateTime)) + " ";
        const auto lines = central_->Lines();
        for (size_t i = from; i < lines.size(); ++i) {
            if (lines[i].rfind("@ hh ", 0) != 0 || lines[i].find(head) == std::string::npos) continue;
            std::string list = lines[i].substr(lines[i].rfind(' ') + 1);
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                out.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        }
        return out;
    }
    // Agent 1001 (skill target 5001) logs in to skill group 101 (6001), goes ready, takes a call on an
    // inbound ACD line and is ready again, the node's clock going on a few seconds in each state.
    void AgentWorks() {
        const std::vector<std::string> steps = {"agent-state 5000 1001 101 0", "agent-state 5000 1001 101 3",
                                                "agent-state 5000 1001 101 4 line=0 lines=0:0:1:0:101",
                                                "agent-state 5000 1001 101 3"};
        int records = Count(*central_, "@ agent-record 24 5000 5001 ");
        for (const std::string& step : steps) {
            qtf_->Send(step);
            ++records;
            ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 5001 ", records, 20))
                << step << "\n"
                << central_->Output() << a_->Output();
            for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(Tick());
        }
    }
};

// The size in bytes of side A's newer agent interval temporary file (0: none yet).
inline uintmax_t AgentTempFileSize(const platform::TempDir& machine) {
    uintmax_t size = 0;
    for (const char* day : {"14", "15"}) {
        std::error_code error;
        const uintmax_t n = std::filesystem::file_size(
            machine.Path() + "/hist/AGINT0000000513" + std::string(day) + ".hst", error);
        if (!error) size = std::max(size, n);
    }
    return size;
}

// The logged-on seconds of an agent record (table 24) and of an agent skill-group record (table 23).
constexpr size_t kAgentSkillTarget = 8, kAgentLoggedOn = 20;
constexpr size_t kMemberAgent = 16, kMemberSkillGroup = 20, kMemberLoggedOn = 164;

TEST_F(IntervalNodeTest, EveryBoundaryOfADaySendsTheIntervalTablesInOrderThenTheCompletion) {
    ASSERT_NO_FATAL_FAILURE(StartReporting());
    const uint64_t day = Yesterday();
    // The first time change positions the peripheral; the first close finds the logger not ready yet, so
    // the peripheral asks itself for the last two hours and the logger is ready once that has run.
    central_->Send("time-change " + Hex8(Dos(day)) + " -1 0");
    ASSERT_TRUE(TimeChange(day + kHalfHour, day)) << central_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();
    const size_t from = central_->LineCount();
    for (int k = 2; k <= 48; ++k)
        ASSERT_TRUE(TimeChange(day + k * kHalfHour, day + (k - 1) * kHalfHour)) << k << central_->Output();
    // Each closed interval: the skill groups, the services, then the peripheral (logger and router take
    // it), then the completion, in that order.
    for (int k = 1; k < 48; ++k) {
        const std::string dos = Hex8(Dos(day + k * kHalfHour));
        // The skill groups go to the logger, and to the router when it takes their data.
        const long groups =
            std::max(First("@ hh 5 20 " + dos + " 1 ", from), First("@ hh 7 20 " + dos + " 1 ", from));
        const long services = First("@ hh 7 21 " + dos + " 1 ", from);
        const long peripheral = First("@ hh 7 22 " + dos + " ", from);
        const long done = First("@ hh-done 5000 " + dos, from);
        EXPECT_GE(groups, 0) << dos;
        EXPECT_LT(groups, services) << dos;
        EXPECT_LT(services, peripheral) << dos;
        EXPECT_LT(peripheral, done) << dos;
    }
}

TEST_F(IntervalNodeTest, ALoggerRequestReplaysTheAskedIntervalsFromTheHistoryFiles) {
    ASSERT_NO_FATAL_FAILURE(StartReporting());
    const uint64_t day = Yesterday() + 8 * kHalfHour;
    central_->Send("time-change " + Hex8(Dos(day)) + " -1 0");
    ASSERT_TRUE(TimeChange(day + kHalfHour, day)) << central_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();
    for (int k = 2; k <= 5; ++k) ASSERT_TRUE(TimeChange(day + k * kHalfHour, day + (k - 1) * kHalfHour));

    // The logger asks for the intervals after the second: the third to the fifth come back (the sixth is
    // still open), each interval's skill groups and services before its peripheral, none earlier. Both sides'
    // threads replay them; the pair relays side A's only, so each comes once.
    const size_t from = central_->LineCount();
    const int resumed = Count(*a_, "Logger Data Updates Resumed for Peripheral 5000");
    central_->Send("missing 4 " + Hex8(Dos(day + kHalfHour)) + " FFFFFFFF 5000");
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", resumed + 1, kWaitMs))
        << a_->Output();
    ASSERT_TRUE(WaitFirst("@ hh 5 22 " + Hex8(Dos(day + 4 * kHalfHour)) + " ", from)) << central_->Output();
    for (int k = 2; k <= 4; ++k) {
        const std::string dos = Hex8(Dos(day + k * kHalfHour));
        const long groups = First("@ hh 5 20 " + dos + " 1 ", from);
        const long services = First("@ hh 5 21 " + dos + " 1 ", from);
        const long peripheral = First("@ hh 5 22 " + dos + " ", from);
        EXPECT_GE(groups, 0) << dos << central_->Output();
        EXPECT_GT(services, groups) << dos;
        EXPECT_GT(peripheral, services) << dos;
    }
    for (int k = 0; k <= 1; ++k)
        EXPECT_EQ(First("@ hh 5 22 " + Hex8(Dos(day + k * kHalfHour)), from), -1) << k;
    // Side B's thread has posted all it replays, and the next boundary comes after it.
    ASSERT_TRUE(Shown(*b_, "SendMissingIntRecords - Terminating Thread for peripheral 5000", 2, kWaitMs))
        << b_->Output();
    ASSERT_TRUE(TimeChange(day + 6 * kHalfHour, day + 5 * kHalfHour)) << central_->Output();
    for (int k = 2; k <= 4; ++k) {
        EXPECT_EQ(Records(22, day + k * kHalfHour, from).size(), 1u) << k << central_->Output();
        EXPECT_EQ(Records(21, day + k * kHalfHour, from).size(), 1u) << k;
    }
}

TEST_F(IntervalNodeTest, AnAgentsWorkShowsInItsIntervalRecordsAtTheBoundaryAndInTheirReplay) {
    ASSERT_NO_FATAL_FAILURE(StartReporting());
    const uint64_t day = Yesterday() + 16 * kHalfHour;
    central_->Send("time-change " + Hex8(Dos(day)) + " -1 0");
    ASSERT_TRUE(TimeChange(day + kHalfHour, day)) << central_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();
    ASSERT_NO_FATAL_FAILURE(AgentWorks());

    // At the boundary the agent's interval goes to the logger (mask 5): its skill-group membership's record
    // (table 23) before its own (24), both before the peripheral's, each with the seconds it was logged on.
    const size_t from = central_->LineCount();
    ASSERT_TRUE(TimeChange(day + 2 * kHalfHour, day + kHalfHour)) << central_->Output();
    const std::string dos = Hex8(Dos(day + kHalfHour));
    const long members = First("@ hh 5 23 " + dos + " 1 ", from);
    const long agents = First("@ hh 5 24 " + dos + " 1 ", from);
    const long peripheral = First("@ hh 7 22 " + dos + " ", from);
    ASSERT_GE(members, 0) << central_->Output();
    EXPECT_LT(members, agents) << central_->Output();
    EXPECT_LT(agents, peripheral) << central_->Output();
    const std::vector<std::string> member = Records(23, day + kHalfHour, from);
    const std::vector<std::string> agent = Records(24, day + kHalfHour, from);
    ASSERT_EQ(member.size(), 1u) << central_->Output();
    ASSERT_EQ(agent.size(), 1u) << central_->Output();
    EXPECT_EQ(reporting_node_support::Word(member[0], kMemberAgent), 5001);
    EXPECT_EQ(reporting_node_support::Word(member[0], kMemberSkillGroup), 6001);
    EXPECT_EQ(reporting_node_support::Word(agent[0], kAgentSkillTarget), 5001);
    // Four states of at least three seconds each.
    EXPECT_GE(reporting_node_support::Word(member[0], kMemberLoggedOn), 12) << member[0];
    EXPECT_GE(reporting_node_support::Word(agent[0], kAgentLoggedOn), 12) << agent[0];

    // The logger asks for the interval again: the agent's records come back from the history files, once.
    const size_t asked = central_->LineCount();
    const int resumed = Count(*a_, "Logger Data Updates Resumed for Peripheral 5000");
    central_->Send("missing 4 " + Hex8(Dos(day)) + " FFFFFFFF 5000");
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", resumed + 1, kWaitMs))
        << a_->Output();
    ASSERT_TRUE(WaitFirst("@ hh 5 22 " + dos + " ", asked)) << central_->Output();
    ASSERT_TRUE(Shown(*b_, "SendMissingIntRecords - Terminating Thread for peripheral 5000", 2, kWaitMs))
        << b_->Output();
    ASSERT_TRUE(TimeChange(day + 3 * kHalfHour, day + 2 * kHalfHour)) << central_->Output();
    EXPECT_EQ(Records(24, day + kHalfHour, asked), agent) << central_->Output();
    EXPECT_EQ(Records(23, day + kHalfHour, asked), member) << central_->Output();
}

}  // namespace interval_node_test_local

namespace interval_node_test_local {

class IntervalRestartNodeTest : public IntervalNodeTest {
  protected:
    // The temporary files are written on every 20th real-time pass of a table.
    IntervalRestartNodeTest() { wzuData_ = {{"RTTmpFileFrequency", 20}}; }
};

TEST_F(IntervalRestartNodeTest, ARestartedSideRestoresTheIntervalInProgressFromItsTemporaryFiles) {
    ASSERT_NO_FATAL_FAILURE(StartReporting());
    const uint64_t day = Yesterday() + 20 * kHalfHour;
    central_->Send("time-change " + Hex8(Dos(day)) + " -1 0");
    ASSERT_TRUE(TimeChange(day + kHalfHour, day)) << central_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();
    ASSERT_NO_FATAL_FAILURE(AgentWorks());
    // The agent's record of the interval in progress reaches side A's temporary file (a real-time pass
    // every 3 seconds of the node's clock, the file on every 20th): the header and at least one record.
    constexpr uintmax_t kOneRecord = 8 + 4 + 132;
    for (int tick = 0; tick < 90 && AgentTempFileSize(machineA_) < kOneRecord; ++tick) {
        ASSERT_TRUE(Tick());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The disk writer works apart from the input: its file is waited for, bounded.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (AgentTempFileSize(machineA_) < kOneRecord && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(AgentTempFileSize(machineA_), kOneRecord) << a_->Output();

    // The node stops; side A starts again alone with a fresh model, downloading its configuration again.
    StopPair();
    ASSERT_NO_FATAL_FAILURE(Section(10, central_rows::PeripheralRow(5000, 30, "PR1")));
    ASSERT_NO_FATAL_FAILURE(QueueConfiguration());
    a_ = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "QVOInput: initialised with a fresh model", 1, 100)) << a_->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a_.get()}, "QVOInput: configuration complete", 1, 100)) << a_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 100))
        << a_->Output() << qtf_->Output() << sim_->Output();
    // The central controller's time places the side in the interval it left, then grants the PD service:
    // the side restores that interval from its temporary files before it reports again.
    central_->Send("time-change " + Hex8(Dos(day + kHalfHour)) + " -1 0");
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(TickUntil({a_.get()}, "SendPastRecords: Sending HH data for Peripheral 5000", 1, 40))
        << a_->Output();

    // At the boundary the logger is not ready yet (the side has just started): the peripheral asks itself
    // for the last two hours, which reach the logger from the history files once the boundary's records are
    // written. The agent's record of the interval holds the seconds it was logged on before the restart,
    // though it has not logged in since.
    const size_t from = central_->LineCount();
    ASSERT_TRUE(TimeChange(day + 2 * kHalfHour, day + kHalfHour)) << central_->Output() << a_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(WaitFirst("@ hh 5 22 " + Hex8(Dos(day + kHalfHour)) + " ", from)) << central_->Output();
    const std::vector<std::string> agent = Records(24, day + kHalfHour, from);
    ASSERT_EQ(agent.size(), 1u) << central_->Output() << a_->Output();
    EXPECT_EQ(reporting_node_support::Word(agent[0], kAgentSkillTarget), 5001);
    EXPECT_GE(reporting_node_support::Word(agent[0], kAgentLoggedOn), 12) << agent[0];
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a_->WaitExit();
}

}  // namespace interval_node_test_local
