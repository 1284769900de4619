// The peripheral's reporting to the central controller on a running duplex pair: once central-sim grants
// peripheral 5000 its PD service, a call qtf-sim scripts and clears reaches central-sim as a termination
// call detail record on the TCD stream (PD 17); a configured agent's state trace and logout records reach
// it on their streams; every 3 seconds the real-time deltas of the skill group and of the peripheral that
// a call touched reach it (PD 24). The service's interval in progress is kept in its temporary file and a
// side started again restores it from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "csta_private_data.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace reporting_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

class ReportingNodeTest : public ReportingPairFixture {
  protected:
    // The agent state trace stream flushes after a second (the installed default is 30).
    ReportingNodeTest() { wzuData_ = {{"AgentStateTraceFlushTimeout", 1}}; }
    // Both sides up with skill group 6001 (number 101), its agent 5001 (number 1001) and service 7001
    // (number 301, served by the skill group) configured, and the PD service of the peripheral granted.
    void StartReportingPair() {
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(2, central_rows::ServiceRow(7001, 301, 6001)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
        StartGrantedPair();
    }
    // The agent logs in at extension 2001 and goes ready, a call reaches it: central-sim receives the
    // real-time deltas of the skill group and of the peripheral's voice statistics that the call touched,
    // and both sides keep the same model.
    void ExpectTheCallsDeltasToArrive() {
        StartReportingPair();
        if (HasFatalFailure()) return;
        qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
        qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
        const std::string call =
            Script("call.csta",
                   {"5000 delivered call=201 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=8000",
                    "5000 established call=201 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
                        csta_private_data::Established(101, 0, 0)});
        ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 2"), "") << qtf_->Output();
        constexpr int kSkillGroupTable = 2, kPeripheralTable = 10;
        // Skill group: 2 agents logged on, 6 talking in, 26 answered and 29 offered in the last five minutes.
        const std::map<int, std::string> skillGroup = {{2, "1"}, {6, "1"}, {26, "1"}, {29, "1"}};
        // Peripheral, voice domain (34): 11 calls in progress, 12 agents logged on.
        const std::map<int, std::string> voice = {{34, "1"}, {11, "1"}, {12, "1"}};
        // The values may come over several passes: the central side's copy holds them all at one point.
        TickUntilArrived({{kSkillGroupTable, 6001, skillGroup}, {kPeripheralTable, 5000, voice}});
        EXPECT_TRUE(CentralCopyHeld(*central_, kSkillGroupTable, 6001, skillGroup)) << central_->Output();
        EXPECT_TRUE(CentralCopyHeld(*central_, kPeripheralTable, 5000, voice)) << central_->Output();
        EXPECT_EQ(Count(*central_, "@ table-refused "), 0) << central_->Output();
        const auto checksums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(checksums.first, checksums.second);
        StopPair();
    }
};

// A call answered and cleared: its record reaches central-sim in a TCD message of peripheral 5000 with one
// record (the message header: peripheral id, then the record count), the record naming call 101.
TEST_F(ReportingNodeTest, AClearedCallReachesTheCentralSideOnTheTCDStream) {
    StartReportingPair();
    if (HasFatalFailure()) return;
    const std::string call =
        Script("call.csta", {"5000 delivered call=101 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                             "5000 established call=101 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                             "5000 connection-cleared call=101 dev=4001 state=0 cause=22 d1=4001"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 3"), "") << qtf_->Output();
    // The stream's flush timer sends the message a second later.
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    const std::string& body = tcd[0];
    constexpr size_t kSubHeader = 8, kHeader = 8;
    EXPECT_EQ(Word(body, kSubHeader) & 0xFFFF, 5000);
    EXPECT_EQ(Word(body, kSubHeader + 4), 1);
    EXPECT_EQ(Word(body, kSubHeader + kHeader + 8), 101) << body;  // the record's call id
    // The fixed part, 26 empty variable items and the dialed number "8000" (DNIS) with its item header.
    EXPECT_EQ(body.size(), 2u * (kSubHeader + kHeader + 280 + 26 * 4 + 8 + 4));
    StopPair();
}

// A call the configured agent answers at its extension 2001 in skill group 101, holds, retrieves and hangs
// up: when the agent is ready again the call ends, and its record reaches central-sim on the TCD stream
// with the agent and its skill group by their skill target IDs, the instrument port it was answered at,
// its answered time, and no bad-call tag.
TEST_F(ReportingNodeTest, AnAgentsCallReachesTheCentralSideWithItsAgentAndSkillGroup) {
    StartReportingPair();
    if (HasFatalFailure()) return;
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    const std::string call =
        Script("agent-call.csta",
               {"5000 delivered call=401 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=9000",
                "5000 established call=401 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=9000 pd=" +
                    csta_private_data::Established(101, 0, 0, 301),
                "5000 held call=401 dev=2001 state=4 cause=22 d1=2001",
                "5000 retrieved call=401 dev=2001 state=3 cause=22 d1=2001",
                "5000 connection-cleared call=401 dev=2001 state=0 cause=22 d1=2001"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 5"), "") << qtf_->Output();
    // The agent's line lets the call go when the agent is ready again.
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    const std::string& body = tcd[0];
    EXPECT_EQ(Word(body, kRecord + 8), 401) << body;                              // call id
    EXPECT_EQ(Word(body, kRecord + 72), 2001) << body;                            // instrument port
    EXPECT_EQ(Word(body, kRecord + 88), 5001) << body;                            // agent
    EXPECT_EQ(Word(body, kRecord + 92), 6001) << body;                            // skill group
    EXPECT_NE(Word(body, kRecord + 196) | Word(body, kRecord + 200), 0) << body;  // answered
    EXPECT_EQ(body.substr(2 * (kRecord + 140), 2), "4e") << body;                 // 'N'
    StopPair();
}

// The configured agent logs in to its skill group and logs out: its state trace records reach central-sim
// on the agent state trace stream (PD 29), each naming the agent, the skill group and the event; the logout
// reaches it on the agent logout stream (PD 30).
TEST_F(ReportingNodeTest, AnAgentsStateTraceAndLogoutReachTheCentralSide) {
    StartReportingPair();
    if (HasFatalFailure()) return;
    qtf_->Send("agent-state 5000 1001 101 0");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 29 ", 1, 20)) << central_->Output() << a_->Output();
    qtf_->Send("agent-state 5000 1001 -1 1 reason=3");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 30 ", 1, 20)) << central_->Output() << a_->Output();
    constexpr size_t kRecords = 16;  // the sub-header and the stream's header
    const std::vector<std::string> traces = Received(29);
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(Word(traces[0], 8) & 0xFFFF, 5000);
    EXPECT_EQ(Word(traces[0], kRecords), 5001) << traces[0];      // agent
    EXPECT_EQ(Word(traces[0], kRecords + 4), 6001) << traces[0];  // skill group
    EXPECT_EQ(Word(traces[0], kRecords + 16), 1) << traces[0];    // login
    const std::vector<std::string> logouts = Received(30);
    ASSERT_EQ(logouts.size(), 1u) << central_->Output();
    EXPECT_EQ(Word(logouts[0], kRecords), 5001) << logouts[0];
    EXPECT_EQ(Word(logouts[0], kRecords + 16), 3) << logouts[0];  // reason
    StopPair();
}

// The real-time cycle runs in the node once the QTF is active: the agent logs in to skill group 101 at
// extension 2001 and goes ready, and a call reaches it. central-sim receives, every 3 seconds, the
// real-time deltas (PD 24) of the skill group (table 2: one agent logged on and talking, one call offered
// and answered in the last five minutes) and of the peripheral's voice statistics (table 10, media routing
// domain 1: one call in progress, one agent logged on) from the running pair, and both sides keep the same
// model.
TEST_F(ReportingNodeTest, TheRealTimeDeltasOfWhatACallTouchedReachTheCentralSide) {
    ExpectTheCallsDeltasToArrive();
}

// The same road with the node's clock started at the boundaries of the five-minute windows and of the
// half hour (01:59:40, 02:00:10, 02:01:40 and 02:04:10 of the test's day): the deltas do not depend on
// where the node's clock stands.
class ReportingClockNodeTest : public ReportingNodeTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReportingClockNodeTest, TheRealTimeDeltasOfWhatACallTouchedReachTheCentralSide) {
    const uint64_t day = 24ull * 3600 * node_clock::kSecond;
    now_ = now_ - now_ % day + static_cast<uint64_t>(GetParam()) * node_clock::kSecond;
    ExpectTheCallsDeltasToArrive();
}

INSTANTIATE_TEST_SUITE_P(AtTheBoundaries, ReportingClockNodeTest, ::testing::Values(7180, 7210, 7300, 7450));

// Once the PD service is granted central-sim takes the service table whole (PD 25 and its completion,
// PD 26); then a call for service 301 reaches the agent, and the next real-time delta of the service
// (PD 24, table 4, record 7001) carries the call in progress, from the running pair. Every 20th pass of
// the table side A writes the service's interval and daily records to its SRINT temporary file.
TEST_F(ReportingNodeTest, AServicesRealTimeDeltasReachTheCentralSideAndItsTemporaryFileIsWritten) {
    wzuData_.push_back({"RTTmpFileFrequency", 20});  // the smallest cadence allowed
    StartReportingPair();
    if (HasFatalFailure()) return;
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    // The central controller first takes the service table whole (PD 25, then its completion PD 26).
    ASSERT_TRUE(TickUntil({central_.get()}, "@ table-record 25 5000 4 7001 ", 1, 20)) << central_->Output();
    EXPECT_NE(central_->WaitFor("@ recv 130 26 20 12 030002000000000007000400"), "") << central_->Output();
    const std::string call = Script(
        "call.csta", {"5000 established call=201 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
                      csta_private_data::Established(101, 0, 0, 301)});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 1"), "") << qtf_->Output();
    constexpr int kServiceTable = 4;
    // 2 calls in progress.
    const std::map<int, std::string> service = {{2, "1"}};
    EXPECT_TRUE(TickUntilArrived({{kServiceTable, 7001, service}})) << central_->Output();
    EXPECT_EQ(Count(*central_, "@ table-refused "), 0) << central_->Output();
    // The 20th pass of the service table writes the first backup file (month 13, day 15): its header and
    // the service's interval and daily records, each behind its 4-byte key.
    const std::string path = machineA_.Path() + "/hist/SRINT000000051315.hst";
    auto written = [&path] {
        std::error_code error;
        return std::filesystem::file_size(path, error) == 8 + 2 * (4 + 268);
    };
    for (int tick = 0; tick < 90 && !written(); ++tick) {
        ASSERT_TRUE(Tick());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(written()) << a_->Output();
    std::ifstream file(path, std::ios::binary);
    uint8_t header[8] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[0] | header[1] << 8, 0x0801);
    StopPair();
}

// The roads of the calls and of an agent on the running pair: central-sim configures network trunk group
// 40, its trunk group 300 (number 3) with trunk 77, skill group 6001 (number 101), service 7001 (number
// 301) served by it, route 7 to the service with peripheral target 11 for DNIS 8000, and agent 5001 (number
// 1001). The agent logs in at extension 2001 and goes ready. A call from trunk 77 to 8000 rings device
// 4001; a second call reaches the agent for service 301. While they talk, central-sim receives in the
// real-time deltas the route's (offered, in progress), the trunk group's and network trunk group's (an
// inbound call now), the peripheral's voice record (calls in progress), the skill group's (the agent
// talking, a call answered) and the service's (a call in progress); the agent's state trace records arrive
// on their stream; when the trunk call clears, its TCD arrives on the TCD stream naming its route.
TEST_F(ReportingNodeTest, CallsAndAnAgentReachTheCentralSideOnEveryStreamAndTable) {
    ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
    ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
    ASSERT_NO_FATAL_FAILURE(Section(4, central_rows::TrunkRow(310, 77, 300)));
    ASSERT_NO_FATAL_FAILURE(Section(3, central_rows::RouteRow(7, 7001)));
    ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(11, 7, 40, "8000")));
    StartReportingPair();
    if (HasFatalFailure()) return;
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    // A trunk device is of device type 70.
    const std::string calls = Script(
        "calls.csta", {"5000 delivered call=301 dev=4001 state=3 cause=22 d1=4001 d2=77:70 d3=8000",
                       "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=77:70 d3=8000",
                       "5000 delivered call=302 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=9000",
                       "5000 established call=302 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=9000 pd=" +
                           csta_private_data::Established(101, 0, 0, 301)});
    ASSERT_NE(qtf_->Ask("csta-script " + calls, "@ csta-script 4"), "") << qtf_->Output();
    constexpr int kSkillGroupTable = 2, kServiceTable = 4, kRouteTable = 6, kTrunkGroupTable = 8,
                  kPeripheralTable = 10, kNetworkTrunkGroupTable = 13;
    const std::vector<WantedRecord> wanted = {
        {kRouteTable, 7, {{2, "1"}, {3, "1"}}},            // in progress, offered in the half hour
        {kTrunkGroupTable, 300, {{6, "1"}}},               // inbound calls now
        {kNetworkTrunkGroupTable, 40, {{6, "1"}}},         // inbound calls now
        {kPeripheralTable, 5000, {{34, "1"}, {11, "2"}}},  // voice domain: calls in progress
        {kSkillGroupTable, 6001, {{2, "1"}}},              // agents logged on
        {kSkillGroupTable, 6001, {{6, "1"}}},              // talking in
        {kSkillGroupTable, 6001, {{26, "1"}, {29, "1"}}},  // answered, offered (five minutes)
        {kServiceTable, 7001, {{2, "1"}}},                 // calls in progress
    };
    EXPECT_TRUE(TickUntilArrived(wanted)) << central_->Output() << a_->Output();
    for (const WantedRecord& record : wanted)
        EXPECT_TRUE(Arrived({record})) << record.table << " " << record.id;
    // The agent's login and ready states on the state trace stream (flushed after a second).
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 29 ", 1, 20)) << central_->Output();
    const std::vector<std::string> traces = Received(29);
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(Word(traces[0], 16), 5001) << traces[0];
    const std::string cleared =
        Script("cleared.csta", {"5000 connection-cleared call=301 dev=4001 state=0 cause=22 d1=4001"});
    ASSERT_NE(qtf_->Ask("csta-script " + cleared, "@ csta-script 1"), "") << qtf_->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    EXPECT_EQ(Word(tcd[0], 16 + 8), 301) << tcd[0];  // the record's call id
    EXPECT_EQ(Word(tcd[0], 16 + 60), 7) << tcd[0];   // its route
    EXPECT_EQ(Count(*central_, "@ table-refused "), 0) << central_->Output();
    StopPair();
}

// The interval of side A alone, restarted: central-sim places peripheral 5000 in an interval of the
// central controller's time and grants its PD service; a call for service 301 is answered and cleared;
// every 20th pass of the service table the side writes the interval in progress to the service's SRINT
// temporary file. Side A stops and starts again with a fresh model on the same disk; placed in the same
// interval and granted its PD service, it restores the interval from the newest temporary file. When
// central-sim closes the interval, the service's interval record carries the call counted before the
// restart.
class RestoredIntervalNodeTest : public ReportingNodeTest {
  protected:
    static constexpr uint64_t kHalfHour = 30 * 60 * node_clock::kSecond;
    // The node's clock starts at 10:01 of the day (UTC), so that the whole test stays in one half hour away
    // from midnight; the central controller's interval is that half hour.
    RestoredIntervalNodeTest() {
        wzuData_.push_back({"RTTmpFileFrequency", 20});
        constexpr uint64_t kDay = 48 * kHalfHour;
        now_ = now_ - now_ % kDay + 20 * kHalfHour + 60 * node_clock::kSecond;
    }
    void Configure() {
        ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
        ASSERT_NO_FATAL_FAILURE(Section(2, central_rows::ServiceRow(7001, 301)));
        ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
        ASSERT_NO_FATAL_FAILURE(Section(4, central_rows::TrunkRow(310, 77, 300)));
        ASSERT_NO_FATAL_FAILURE(Section(3, central_rows::RouteRow(7, 7001)));
        ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(11, 7, 40, "8000")));
    }
    // Side A started on its disk, placed in the interval of `time` and granted its PD service; the restore
    // its grant asks for has ended. Started again, it downloads the peripheral's row once more.
    void StartReportingSideA(uint64_t time, bool again = false) {
        if (again) {
            ASSERT_NO_FATAL_FAILURE(Section(10, central_rows::PeripheralRow(5000, 30, "PR1", 0xFFFF)));
        }
        ASSERT_NO_FATAL_FAILURE(Configure());
        ASSERT_NO_FATAL_FAILURE(StartSideA());
        const size_t from = central_->LineCount();
        central_->Send("time-change " + Hex8(DosOf(time)) + " 1 0");
        ASSERT_NE(central_->WaitFor("@ recv 129 37 ", nullptr, from), "") << central_->Output();
        ASSERT_NO_FATAL_FAILURE(Grant({a_.get()}));
        ASSERT_TRUE(Shown(*a_, "SendPastRecords: Sending HH data for Peripheral 5000", 1, kWaitMs))
            << a_->Output();
    }
    // The service's interval record of the newest SRINT temporary file (empty: none yet).
    std::vector<uint8_t> TempRecord() {
        std::vector<uint8_t> newest;
        std::filesystem::file_time_type newestTime{};
        for (const char* day : {"14", "15"}) {
            const std::string path = machineA_.Path() + "/hist/SRINT0000000513" + day + ".hst";
            std::error_code error;
            const auto time = std::filesystem::last_write_time(path, error);
            if (error || (!newest.empty() && time <= newestTime)) continue;
            std::ifstream file(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
            if (bytes.size() < 8 + 4 + 268) continue;
            newest.assign(bytes.begin() + 12, bytes.begin() + 12 + 268);
            newestTime = time;
        }
        return newest;
    }
    // The words of a record, for a failure's message.
    static std::string Words(const std::vector<uint8_t>& record) {
        std::string text = "record:";
        for (size_t at = 0; at + 4 <= record.size(); at += 4)
            text += " @" + std::to_string(at) + "=" +
                    std::to_string(static_cast<int32_t>(platform::LoadU32(record.data() + at)));
        return text + "\n";
    }
    // The hex of the service record of interval `dos` that central-sim received (empty: none yet).
    std::string IntervalRecord(uint32_t dos) {
        for (const auto& line : central_->Lines()) {
            std::istringstream in(line);
            std::string at, hh, flags, table, when, count, records;
            if (!(in >> at >> hh >> flags >> table >> when >> count >> records) || hh != "hh" ||
                table != "21" || when != Hex8(dos))
                continue;
            std::istringstream list(records);
            for (std::string record; std::getline(list, record, ',');)
                if (Word(record, 12) == 7001) return record;
        }
        return "";
    }
};

TEST_F(RestoredIntervalNodeTest, ARestartedSideRestoresTheServicesIntervalFromItsTemporaryFile) {
    const uint64_t interval = now_ - now_ % kHalfHour;
    ASSERT_NO_FATAL_FAILURE(StartReportingSideA(interval));
    // A trunk device is of device type 70: the call takes the route of the target of its DNIS.
    const std::string call =
        Script("call.csta", {"5000 delivered call=301 dev=4001 state=3 cause=22 d1=4001 d2=77:70 d3=8000",
                             "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=77:70 d3=8000",
                             "5000 connection-cleared call=301 dev=4001 state=0 cause=22 d1=4001"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 3"), "") << qtf_->Output();
    // The call counts as handled (@32) in the interval record of a later temporary write.
    auto handled = [this] {
        const std::vector<uint8_t> record = TempRecord();
        return record.size() == 268 && platform::LoadU32(record.data() + 12) == 7001 &&
               static_cast<int32_t>(platform::LoadU32(record.data() + 32)) == 1;
    };
    for (int tick = 0; tick < 150 && !handled(); ++tick) {
        ASSERT_TRUE(Tick());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const std::vector<uint8_t> before = TempRecord();
    ASSERT_TRUE(handled()) << Words(before) << a_->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a_->WaitExit();
    const std::string serviceTable = "@ table-record 25 5000 4 7001 ";
    const int passes = Count(*central_, serviceTable);
    ASSERT_NO_FATAL_FAILURE(StartReportingSideA(interval, true));
    ASSERT_TRUE(
        Shown(*a_, "Peripheral::SendMissingIntRecords - Terminating Thread for peripheral 5000", 1, kWaitMs))
        << a_->Output();
    // The logger asks for the last hours, which makes it ready for the interval's records when its request
    // has run (a first close before that keeps them for the missing-data replay).
    const int resumed = Count(*a_, "Logger Data Updates Resumed for Peripheral 5000");
    central_->Send("missing 4 " + Hex8(DosOf(interval - 4 * kHalfHour)) + " FFFFFFFF 5000");
    ASSERT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", resumed + 1, kWaitMs))
        << a_->Output();
    // The service table's first pass after the grant (the whole table) before the interval closes.
    ASSERT_TRUE(TickUntil({central_.get()}, serviceTable, passes + 1, 20)) << central_->Output();
    central_->Send("time-change " + Hex8(DosOf(interval + kHalfHour)) + " -1 0");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (IntervalRecord(DosOf(interval)).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string record = IntervalRecord(DosOf(interval));
    ASSERT_FALSE(record.empty()) << central_->Output() << a_->Output();
    EXPECT_EQ(Word(record, 32), 1) << record;  // handled
    EXPECT_EQ(Word(record, 24), static_cast<int32_t>(platform::LoadU32(before.data() + 24))) << record;
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a_->WaitExit();
}

}  // namespace reporting_node_test_local
