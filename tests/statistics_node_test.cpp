// The statistics of what calls and the QTF touch reach the central controller from a running duplex pair:
// central-sim configures peripheral 5000 (client type 30) with a network trunk group, a trunk group of it
// with a trunk, a service, a route to that service and a peripheral target of the route, and grants the
// peripheral its PD service. A call that qtf-sim offers on the trunk to the target's DNIS counts in the
// route's record (ROUTE_TABLE, 6), in the trunk group's (TRUNK_GROUP_TABLE, 8) and in its network trunk
// group's (NETWORK_TRUNK_GROUP_TABLE, 13) of the real-time deltas (PD 24). A skill-group record of the
// QTF's UPDATE_AGENT_GROUP_TABLE reaches the skill group's record (SKILL_GROUP_TABLE, 2); and a call
// answered by an agent that central-sim configured on the running pair counts in the agent's skill group.
// The trunks' use shows as the trunk group's inbound trunk seconds of the half hour. Calls that qtf-sim
// scripts count in the peripheral's own statistics: its calls in progress in the voice MRD's row of the
// peripheral table (PERIPHERAL_TABLE, 10) and the largest calls in progress of the interval in the voice
// MRD's 108-byte record of the interval table (PERIPHERAL_INTERVAL_TABLE, 22) at the next interval boundary;
// with cti-sim as the CTI server, that record also carries the seconds the CTI server was connected. The
// longest waits of calls abandoned in queue and answered after queueing reach the interval records of the
// route and the service.
// A peripheral whose QTF goes quiet and stays inactive writes its voice statistics to its temporary file.
// Both sides keep the same model throughout.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "csta_private_data.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"

namespace statistics_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kSkillGroupTable = 2;
constexpr int kRouteTable = 6;
constexpr int kTrunkGroupTable = 8;
constexpr int kNetworkTrunkGroupTable = 13;
constexpr int kPeripheralTable = 10;
constexpr int kPeripheralIntervalTable = 22;
constexpr int kRouteHalfHourTable = 7;
constexpr int kServiceIntervalTable = 21;
constexpr uint64_t kHalfHour = 30 * 60 * node_clock::kSecond;
constexpr uint64_t kDay = 48 * kHalfHour;

class StatisticsNodeTest : public ReportingPairFixture {
  protected:
    // Ticks until both sides traced `text` after central-sim sent an unsolicited section of one row.
    void Change(int table, const Row& row, const std::string& text) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, text, 1, 20)) << a_->Output() << "----\n" << b_->Output();
    }
    // Ticks until a real-time record of the table's object holds `element` with a value above 0 → that
    // value (0 when none came).
    int32_t TickUntilPositive(int table, int id, int element, int limit = 30) {
        auto positive = [&] {
            int32_t best = 0;
            for (const TableRecord& record : RealTimeRecords(*central_, table, id)) {
                const auto found = record.find(element);
                if (found != record.end())
                    best = std::max(best, static_cast<int32_t>(std::stol(found->second)));
            }
            return best;
        };
        for (int tick = 0; tick < limit && positive() == 0; ++tick) {
            if (!Tick()) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return positive();
    }
    // The central controller's time at `time` → whether central-sim showed the peripheral's completion of
    // the interval `closed`.
    bool TimeChange(uint64_t time, uint64_t closed) {
        central_->Send("time-change " + DosHex(time) + " -1 0");
        return Shown(*central_, "@ hh-done 5000 " + DosHex(closed), 1, kWaitMs);
    }
    void ExpectSameModel() {
        const auto checksums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(checksums.first, checksums.second);
    }
};

// Network trunk group 40, its trunk group 300 (number 3) with trunk 77, service 555 (number 8), route 7 to
// the service and peripheral target 11 of route 7 for DNIS 8000 on network trunk group 40. A call offered
// from trunk 77 to 8000 takes the target's route: the route counts it in progress (element 2), offered in
// the half hour (3) and in the last five minutes (14); the trunk group and its network trunk group count an
// inbound call now (6) and one inbound call in the half hour (7).
TEST_F(StatisticsNodeTest, ACallOnARouteCountsInTheRouteAndInTheTrunkGroupsOfItsTrunk) {
    ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
    ASSERT_NO_FATAL_FAILURE(Section(2, central_rows::ServiceRow(555, 8)));
    ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
    ASSERT_NO_FATAL_FAILURE(Section(4, central_rows::TrunkRow(310, 77, 300)));
    ASSERT_NO_FATAL_FAILURE(Section(3, central_rows::RouteRow(7, 555)));
    ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(11, 7, 40, "8000")));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    // A trunk device is of device type 70.
    const std::string call =
        Script("call.csta", {"5000 delivered call=301 dev=4001 state=3 cause=22 d1=4001 d2=77:70 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 1"), "") << qtf_->Output();
    // The half-hour count goes out every fifth pass, the now count every pass: in records of their own.
    const std::vector<WantedRecord> wanted = {{kRouteTable, 7, {{2, "1"}, {3, "1"}, {14, "1"}}},
                                              {kTrunkGroupTable, 300, {{6, "1"}}},
                                              {kTrunkGroupTable, 300, {{7, "1"}}},
                                              {kNetworkTrunkGroupTable, 40, {{6, "1"}}},
                                              {kNetworkTrunkGroupTable, 40, {{7, "1"}}}};
    EXPECT_TRUE(TickUntilArrived(wanted)) << central_->Output() << a_->Output();
    // The trunk holding the call is in use inbound: the trunk group's seconds of the half hour (12) grow.
    EXPECT_GT(TickUntilPositive(kTrunkGroupTable, 300, 12), 0) << central_->Output();
    EXPECT_EQ(Count(*central_, "@ table-refused "), 0) << central_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        EXPECT_EQ(Count(*side, "DeltaDataPending"), 0) << side->Output();
        EXPECT_EQ(Count(*side, "Invalid Network Trunk Group"), 0) << side->Output();
    }
    ExpectSameModel();
    StopPair();
}

// The QTF reports skill group 101's totals (UPDATE_AGENT_GROUP_TABLE, type 1, one 376-byte record each):
// 2 agents logged on, 5 calls offered and 4 answered today, which start the group's counts; then 8 offered
// and 6 answered. The skill group's record at central-sim shows the agents logged on (2) and the 3 calls
// offered (29) and 2 answered (26) of the last five minutes.
TEST_F(StatisticsNodeTest, QtfSkillGroupRecordsReachTheSkillGroupsRecord) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    auto counter = [](RTAgentGroup::Field field) {
        return RTAgentGroup::kFirstCounterOffset + 4 * static_cast<size_t>(field);
    };
    for (const auto& [offered, answered] : {std::pair<int32_t, int32_t>{5, 4}, {8, 6}}) {
        const std::string body = qtf_node_peers::DataBody(
            RTAgentGroup::kRecordBytes, {{{RTAgentGroup::kPeripheralNumberOffset, 101},
                                          {counter(RTAgentGroup::kAgentsLoggedOn), 2},
                                          {counter(RTAgentGroup::kCallsOfferedToday), offered},
                                          {counter(RTAgentGroup::kCallsAnsweredToday), answered}}});
        ASSERT_NE(qtf_->Ask("raw 1 " + body, "@ sent "), "") << qtf_->Output();
    }
    EXPECT_TRUE(TickUntilArrived({{kSkillGroupTable, 6001, {{2, "2"}}},
                                  {kSkillGroupTable, 6001, {{29, "3"}}},
                                  {kSkillGroupTable, 6001, {{26, "2"}}}}))
        << central_->Output() << a_->Output();
    ExpectSameModel();
    StopPair();
}

// central-sim adds skill group 6002 (number 102) and its agent 5002 (number 1002) to the running pair; the
// agent logs in to the skill group at extension 2002, goes ready and answers a call. The skill group's
// record at central-sim shows the agent logged on (2) and the call answered (26) and offered (29) in the
// last five minutes.
TEST_F(StatisticsNodeTest, ACallAnsweredByAnAgentConfiguredOnTheRunningPairCountsInItsSkillGroup) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Change(5, central_rows::SkillGroupRow(6002, 102),
                                   "AgentGroup 102 ID 6002 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(
        Change(1, central_rows::AgentRow(5002, "1002", 6002), "Agent 1002 ADDED to Peripheral 5000"));
    qtf_->Send("agent-state 5000 1002 102 0 ext=2002");
    qtf_->Send("agent-state 5000 1002 102 3 ext=2002");
    const std::string call = Script(
        "call.csta", {"5000 delivered call=401 dev=5551234 state=2 cause=22 d1=2002 d2=5551234 d3=8000",
                      "5000 established call=401 dev=2002 state=3 cause=22 d1=2002 d2=5551234 d3=8000 pd=" +
                          csta_private_data::Established(102, 0, 0)});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 2"), "") << qtf_->Output();
    EXPECT_TRUE(TickUntilArrived({{kSkillGroupTable, 6002, {{2, "1"}}},
                                  {kSkillGroupTable, 6002, {{26, "1"}}},
                                  {kSkillGroupTable, 6002, {{29, "1"}}}}))
        << central_->Output() << a_->Output();
    ExpectSameModel();
    StopPair();
}

// Two calls that qtf-sim delivers are in progress on the peripheral: its voice MRD's row of the peripheral
// table (34 the MRD, 11 calls in progress) says 2; the interval that closes next (the central controller's
// time moved on a half hour, after the first boundary positioned the peripheral and the second found the
// logger's updates resumed) carries them as its largest calls in progress (offset 92) in the voice MRD's
// (offset 84) record, with its real-time samples counted (offset 96) and summed (100).
TEST_F(StatisticsNodeTest, ScriptedCallsCountInThePeripheralsRealTimeAndIntervalRecords) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Shown(*a_, "SendPastRecords: Sending HH data for Peripheral 5000", 1, kWaitMs))
        << a_->Output();
    const uint64_t now = platform::FileTimeNow();
    const uint64_t start = now - now % kDay - kDay + 8 * kHalfHour;
    central_->Send("time-change " + DosHex(start) + " -1 0");
    ASSERT_TRUE(TimeChange(start + kHalfHour, start)) << central_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();

    const std::string calls = Script(
        "calls.csta", {"5000 delivered call=501 dev=5551234 state=2 cause=22 d1=2002 d2=5551234 d3=8000",
                       "5000 delivered call=502 dev=5551235 state=2 cause=22 d1=2003 d2=5551235 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + calls, "@ csta-script 2"), "") << qtf_->Output();
    EXPECT_TRUE(TickUntilArrived({{kPeripheralTable, 5000, {{34, "1"}, {11, "2"}}}}))
        << central_->Output() << a_->Output();

    ASSERT_TRUE(TimeChange(start + 2 * kHalfHour, start + kHalfHour)) << central_->Output();
    const std::vector<std::string> records =
        IntervalRecords(*central_, kPeripheralIntervalTable, DosHex(start + kHalfHour));
    const auto voice = std::find_if(records.begin(), records.end(),
                                    [](const std::string& hex) { return Word(hex, 84) == 1; });
    ASSERT_NE(voice, records.end()) << central_->Output();
    EXPECT_EQ(Word(*voice, 92), 2) << *voice;
    EXPECT_GT(Word(*voice, 96), 0) << *voice;
    EXPECT_GT(Word(*voice, 100), 0) << *voice;
    ExpectSameModel();
    StopPair();
}

// The route and service of the first test; two calls queue from trunks 77 and 78 for DNIS 8000 (the target of
// route 7): the first is abandoned in queue after 32 seconds of the node's clock (beyond the peripheral's
// abandoned-call wait time of 30 seconds: not a short call), the second is answered after 34 seconds in
// queue and then ends. The half-hour record of route 7 (ROUTE_PERFORMANCE_HALF_HOUR_TABLE, 7)
// carries the longest abandon wait (offset 60) and the longest queue wait (64) of the interval, and so does
// the interval record of service 555 (SERVICE_INTERVAL_TABLE, 21; offsets 84 and 88).
TEST_F(StatisticsNodeTest, TheLongestWaitsOfAbandonedAndQueuedCallsReachTheRouteAndServiceIntervalRecords) {
    ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
    ASSERT_NO_FATAL_FAILURE(Section(2, central_rows::ServiceRow(555, 8)));
    ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
    ASSERT_NO_FATAL_FAILURE(Section(4, central_rows::TrunkRow(310, 77, 300)));
    ASSERT_NO_FATAL_FAILURE(Section(4, central_rows::TrunkRow(311, 78, 300)));
    ASSERT_NO_FATAL_FAILURE(Section(3, central_rows::RouteRow(7, 555)));
    ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(11, 7, 40, "8000")));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Shown(*a_, "SendPastRecords: Sending HH data for Peripheral 5000", 1, kWaitMs))
        << a_->Output();
    const uint64_t now = platform::FileTimeNow();
    const uint64_t start = now - now % kDay - kDay + 8 * kHalfHour;
    central_->Send("time-change " + DosHex(start) + " -1 0");
    ASSERT_TRUE(TimeChange(start + kHalfHour, start)) << central_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();

    // One event, taken by both sides before the clock moves on (the waits are the node's seconds between).
    int step = 0;
    auto event = [&](const std::string& line, const std::string& handled) {
        const std::string script = Script("step" + std::to_string(++step) + ".csta", {line});
        ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 1"), "") << qtf_->Output();
        for (ChildProcess* side : {a_.get(), b_.get()})
            ASSERT_TRUE(Shown(*side, handled, 1, kWaitMs)) << side->Output();
    };
    auto seconds = [&](int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(Tick());
    };
    ASSERT_NO_FATAL_FAILURE(
        event("5000 queued call=601 dev=8000 state=5 cause=22 d2=77:70 d3=8000", "Type=64 CallID=601 Call="));
    ASSERT_NO_FATAL_FAILURE(
        event("5000 queued call=602 dev=8000 state=5 cause=22 d2=78:70 d3=8000", "Type=64 CallID=602 Call="));
    ASSERT_NO_FATAL_FAILURE(seconds(32));
    ASSERT_NO_FATAL_FAILURE(
        event("5000 call-cleared call=601 dev=8000 state=-1 cause=22", "Type=54 CallID=601 Call="));
    ASSERT_NO_FATAL_FAILURE(seconds(2));
    ASSERT_NO_FATAL_FAILURE(
        event("5000 established call=602 dev=2002 state=3 cause=22 d1=2002 d2=78:70 d3=8000",
              "Type=59 CallID=602 Call="));
    ASSERT_NO_FATAL_FAILURE(seconds(3));
    ASSERT_NO_FATAL_FAILURE(
        event("5000 call-cleared call=602 dev=2002 state=-1 cause=22", "Type=54 CallID=602 Call="));

    ASSERT_TRUE(TimeChange(start + 2 * kHalfHour, start + kHalfHour)) << central_->Output();
    const std::string interval = DosHex(start + kHalfHour);
    const std::vector<std::string> routes = IntervalRecords(*central_, kRouteHalfHourTable, interval);
    const auto route =
        std::find_if(routes.begin(), routes.end(), [](const std::string& hex) { return Word(hex, 0) == 7; });
    ASSERT_NE(route, routes.end()) << central_->Output();
    EXPECT_EQ(Word(*route, 60), 32) << *route;
    EXPECT_EQ(Word(*route, 64), 34) << *route;
    const std::vector<std::string> services = IntervalRecords(*central_, kServiceIntervalTable, interval);
    const auto service = std::find_if(services.begin(), services.end(),
                                      [](const std::string& hex) { return Word(hex, 12) == 555; });
    ASSERT_NE(service, services.end()) << central_->Output();
    EXPECT_EQ(Word(*service, 84), 32) << *service;
    EXPECT_EQ(Word(*service, 88), 34) << *service;
    ExpectSameModel();
    StopPair();
}

// The pair with cti-sim as its CTI server "tlqsrv" on side A.
class CtiStatisticsNodeTest : public StatisticsNodeTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  30, &sim_, &central_, &qtf_, 0xFFFF, {&cti_, ""}));
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::ClientsOnSideA(*sim_, *central_, {qtf_node_peers::kCtiHandle}));
        ctiHandle_ = qtf_node_peers::kCtiHandle;
    }
    void TearDown() override {
        if (cti_) cti_->Send("exit");
        StatisticsNodeTest::TearDown();
    }
    std::unique_ptr<ChildProcess> cti_;
};

// With the CTI server active the whole interval, the voice MRD's interval record says so: the interval
// that closes after (up to) 6 seconds of the node's clock carries as many seconds of CTI server time
// (offset 48) as its QTF was active (offset 44).
TEST_F(CtiStatisticsNodeTest, ThePeripheralsIntervalRecordCarriesTheCTIServersSeconds) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TickUntil({a_.get()}, "CTI server active on SideA.", 1, 40)) << a_->Output();
    ASSERT_TRUE(Shown(*a_, "SendPastRecords: Sending HH data for Peripheral 5000", 1, kWaitMs))
        << a_->Output();
    const uint64_t now = platform::FileTimeNow();
    const uint64_t start = now - now % kDay - kDay + 8 * kHalfHour;
    central_->Send("time-change " + DosHex(start) + " -1 0");
    ASSERT_TRUE(TimeChange(start + kHalfHour, start)) << central_->Output();
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs)) << a_->Output();
    for (int second = 0; second < 6; ++second) ASSERT_TRUE(Tick());

    ASSERT_TRUE(TimeChange(start + 2 * kHalfHour, start + kHalfHour)) << central_->Output();
    const std::vector<std::string> records =
        IntervalRecords(*central_, kPeripheralIntervalTable, DosHex(start + kHalfHour));
    const auto voice = std::find_if(records.begin(), records.end(),
                                    [](const std::string& hex) { return Word(hex, 84) == 1; });
    ASSERT_NE(voice, records.end()) << central_->Output();
    // The ticks step the node's clock; on a loaded machine the interval may close before the last of them
    // is taken, so the CTI seconds are checked against the QTF's seconds of the same interval.
    EXPECT_GT(Word(*voice, 48), 0) << *voice;
    EXPECT_LE(Word(*voice, 48), 6) << *voice;
    EXPECT_EQ(Word(*voice, 48), Word(*voice, 44)) << *voice;
    ExpectSameModel();
    StopPair();
}

// A pair whose sides take the QTF as gone after 60 seconds without a word from it, and write no temporary
// file on the real-time cycle's cadence within the test (every 1000th pass).
class InactiveStatisticsNodeTest : public StatisticsNodeTest {
  protected:
    InactiveStatisticsNodeTest() {
        activeTimeout_ = 60;
        wzuData_ = {{"RTTmpFileFrequency", 1000}};
    }
    // The peripheral temporary files (PRINT, owner 5000, days 14 and 15 of month 13) of a side's machine.
    static std::vector<std::string> PeripheralTempFiles(const platform::TempDir& machine) {
        std::vector<std::string> files;
        for (const char* name : {"PRINT000000051314.hst", "PRINT000000051315.hst"}) {
            const std::string path = machine.Path() + "/hist/" + name;
            if (std::ifstream(path).good()) files.push_back(path);
        }
        return files;
    }
    // The 108-byte records of a history file (8-byte header, then a 4-byte key before each record).
    static std::vector<std::vector<uint8_t>> Records(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::vector<uint8_t>> records;
        for (size_t at = 8 + 4; at + 108 <= bytes.size(); at += 4 + 108)
            records.emplace_back(bytes.begin() + static_cast<long>(at),
                                 bytes.begin() + static_cast<long>(at + 108));
        return records;
    }
};

// The QTF goes quiet with two calls in progress: the sides take it as gone, and when it stays inactive the
// voice statistics write their interval data to the peripheral temporary file, started afresh: the
// interval's record and the daily one, both of the voice MRD (offset 84), the interval's with the two calls
// as its largest calls in progress (offset 92), the daily one without active times (offsets 36 to 48).
TEST_F(InactiveStatisticsNodeTest, APeripheralThatStaysInactiveWritesItsVoiceStatisticsToItsTemporaryFile) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    const std::string calls = Script(
        "calls.csta", {"5000 delivered call=601 dev=5551234 state=2 cause=22 d1=2002 d2=5551234 d3=8000",
                       "5000 delivered call=602 dev=5551235 state=2 cause=22 d1=2003 d2=5551235 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + calls, "@ csta-script 2"), "") << qtf_->Output();
    ASSERT_TRUE(TickUntilArrived({{kPeripheralTable, 5000, {{34, "1"}, {11, "2"}}}})) << central_->Output();
    EXPECT_TRUE(PeripheralTempFiles(machineA_).empty());
    // The QTF goes quiet and answers no request to come back: its silence (60 s), then the peripheral's
    // inactive time (300 s).
    ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "") << qtf_->Output();
    for (int second = 0; second < 400 && PeripheralTempFiles(machineA_).empty(); ++second)
        ASSERT_TRUE(Tick());
    for (const platform::TempDir* machine : {&machineA_, &machineB_}) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (PeripheralTempFiles(*machine).empty() ||
               Records(PeripheralTempFiles(*machine)[0]).size() < 2) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << a_->Output();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::vector<std::string> files = PeripheralTempFiles(*machine);
        ASSERT_EQ(files.size(), 1u);
        const auto records = Records(files[0]);
        ASSERT_EQ(records.size(), 2u);
        auto word = [](const std::vector<uint8_t>& record, size_t at) {
            return static_cast<int32_t>(platform::LoadU32(record.data() + at));
        };
        EXPECT_EQ(word(records[0], 84), 1);
        EXPECT_EQ(word(records[0], 92), 2);
        EXPECT_EQ(word(records[1], 84), 1);
        for (size_t at : {36u, 40u, 44u, 48u}) EXPECT_EQ(word(records[1], at), 0) << at;
    }
    StopPair();
}

// The QTF, up as the primary processor, goes quiet: when the sides take it as gone, the peripheral-wide
// record (MRD -1) reaches central-sim offline (mode 0, status 64) before the PD service goes down.
TEST_F(InactiveStatisticsNodeTest, AQtfGoneQuietReachesTheCentralSideAsAnOfflinePeripheral) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    // The QTF's peripheral record (QTF message 5): mode PRIMARY_PROCESSOR (1) at byte 28 of the record.
    std::string record = "send 5 5000";
    for (int word = 0; word < 68; ++word) record += word == 7 ? " 1" : " 0";
    qtf_->Send(record);
    ASSERT_TRUE(TickUntilArrived({{kPeripheralTable, 5000, {{34, "-1"}, {2, "1"}}}})) << central_->Output();
    const size_t from = central_->LineCount();
    auto offline = [&] {
        const std::vector<std::string> lines = central_->Lines();
        for (size_t i = from; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("@ table-record 24 5000 10 5000 ", 0) == 0 &&
                line.find(" 34=-1") != std::string::npos && line.find(" 2=0") != std::string::npos &&
                line.find(" 10=64") != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "") << qtf_->Output();
    EXPECT_TRUE(TickUntilSeen(offline, 120)) << central_->Output();
    StopPair();
}

}  // namespace statistics_node_test_local

namespace statistics_node_test_local {

// Skill group 6001 (number 101) with agent 5001 (number 1001) and service 7001 (number 301). In the half
// hour I (04:30 yesterday) a call for the service reaches the agent, which counts it offered on the
// peripheral; then the QTF goes quiet and the peripheral stays inactive: its statistics are reset, its
// voice interval so far kept in its temporary file. When the QTF is back, a time change positions the
// peripheral afresh in I and the PD service is granted again, the restore brings the interval back:
// central-sim receives I's voice record with the call offered (offset 16).
TEST_F(InactiveStatisticsNodeTest, AnIntervalInterruptedByAnInactivePeripheralReachesTheCentralSideWhole) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(2, central_rows::ServiceRow(7001, 301, 6001)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Shown(*a_, "SendPastRecords: Sending HH data for Peripheral 5000", 1, kWaitMs))
        << a_->Output();
    const uint64_t now = platform::FileTimeNow();
    const uint64_t start = now - now % kDay - kDay + 8 * kHalfHour;
    const uint64_t interval = start + kHalfHour;
    central_->Send("time-change " + DosHex(start) + " -1 0");
    ASSERT_TRUE(TimeChange(interval, start)) << central_->Output();
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    const std::string call = Script(
        "call.csta", {"5000 established call=701 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
                      csta_private_data::Established(101, 0, 0, 301)});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 1"), "") << qtf_->Output();
    ASSERT_TRUE(TickUntilArrived({{kPeripheralTable, 5000, {{34, "1"}, {11, "1"}}}})) << central_->Output();

    ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "") << qtf_->Output();
    // The QTF's silence (60 s), then the peripheral's inactive time (300 s); the disk writer may take a while
    // on a loaded machine.
    for (int second = 0; second < 400 && PeripheralTempFiles(machineA_).empty(); ++second)
        ASSERT_TRUE(Tick());
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
         PeripheralTempFiles(machineA_).empty();) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << a_->Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(qtf_->Ask("silent off", "@ ok silent off"), "") << qtf_->Output();
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a_.get()}, active, 2, 120)) << a_->Output();

    central_->Send("time-change " + DosHex(interval) + " -1 0");
    const std::string granted = "ProcessStartPDResp: PD service of Peripheral 5000 active";
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, granted, 2, 30)) << a_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "SendPastRecords: Sending HH data for Peripheral 5000", 2, 30))
        << a_->Output();

    ASSERT_TRUE(TimeChange(interval + kHalfHour, interval)) << central_->Output() << a_->Output();
    const std::vector<std::string> records =
        IntervalRecords(*central_, kPeripheralIntervalTable, DosHex(interval));
    const auto voice = std::find_if(records.begin(), records.end(),
                                    [](const std::string& hex) { return Word(hex, 84) == 1; });
    ASSERT_NE(voice, records.end()) << central_->Output();
    EXPECT_EQ(Word(*voice, 16), 1) << *voice;
    ExpectSameModel();
    StopPair();
}

}  // namespace statistics_node_test_local
