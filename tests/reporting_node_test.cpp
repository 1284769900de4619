// The peripheral's reporting to the central controller on a running duplex pair: once central-sim grants
// peripheral 5000 its PD service, a call qtf-sim scripts and clears reaches central-sim as a termination
// call detail record on the TCD stream (PD 17); a configured agent's state trace and logout records reach
// it on their streams; every 3 seconds the real-time deltas of the skill group and of the peripheral that
// a call touched reach it (PD 24).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csta_private_data.h"
#include "qtf_duplex_node_fixture.h"

namespace reporting_node_test_local {

using namespace qtf_duplex_test;

// A little-endian int32 of a hex body at a byte offset (0x7fffffff past its end).
int32_t Word(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

class ReportingNodeTest : public QtfDuplexPairFixture {
  protected:
    // The agent state trace stream flushes after a second (the installed default is 30).
    ReportingNodeTest() { wzuData_ = {{"AgentStateTraceFlushTimeout", 1}}; }
    // The hex bodies central-sim received of PD messages of `type`, in order.
    std::vector<std::string> Received(int type) {
        std::vector<std::string> out;
        const std::string head = "@ recv 130 " + std::to_string(type) + " ";
        for (const auto& line : central_->Lines()) {
            if (line.rfind(head, 0) != 0) continue;
            out.push_back(line.substr(line.rfind(' ') + 1));
        }
        return out;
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

// The elements of the real-time records central-sim received of `table` for object `id` (PD type
// `type`), one map (element id -> value) per record, in order.
std::vector<std::map<int, std::string>> TableRecords(ChildProcess& central, int type, int table, int id) {
    std::vector<std::map<int, std::string>> records;
    const std::string head = "@ table-record " + std::to_string(type) + " 5000 " + std::to_string(table) +
                             " " + std::to_string(id);
    for (const auto& line : central.Lines()) {
        if (line.rfind(head + " ", 0) != 0 && line != head) continue;
        std::map<int, std::string> elements;
        std::istringstream in(line.substr(head.size()));
        for (std::string item; in >> item;) {
            const size_t equals = item.find('=');
            if (equals != std::string::npos)
                elements[std::stoi(item.substr(0, equals))] = item.substr(equals + 1);
        }
        records.push_back(elements);
    }
    return records;
}

// Whether one of the records holds every element of `wanted` with its value.
bool AnyRecordHas(const std::vector<std::map<int, std::string>>& records,
                  const std::map<int, std::string>& wanted) {
    return std::any_of(records.begin(), records.end(), [&](const std::map<int, std::string>& record) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const auto& element) {
            const auto found = record.find(element.first);
            return found != record.end() && found->second == element.second;
        });
    });
}

// The real-time cycle runs in the node once the QTF is active: the agent logs in to skill group 101 at
// extension 2001 and goes ready, and a call reaches it. central-sim receives, every 3 seconds, the
// real-time deltas (PD 24) of the skill group (table 2: one agent logged on and talking, one call offered
// and answered in the last five minutes) and of the peripheral's voice statistics (table 10, media routing
// domain 1: one call in progress, one agent logged on) from the running pair, and both sides keep the same
// model.
TEST_F(ReportingNodeTest, TheRealTimeDeltasOfWhatACallTouchedReachTheCentralSide) {
    StartReportingPair();
    if (HasFatalFailure()) return;
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    const std::string call = Script(
        "call.csta", {"5000 delivered call=201 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=8000",
                      "5000 established call=201 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
                          csta_private_data::Established(101, 0, 0)});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 2"), "") << qtf_->Output();
    constexpr int kSkillGroupTable = 2, kPeripheralTable = 10;
    // Skill group: 2 agents logged on, 6 talking in, 26 answered and 29 offered in the last five minutes.
    const std::map<int, std::string> skillGroup = {{2, "1"}, {6, "1"}, {26, "1"}, {29, "1"}};
    // Peripheral, voice domain (34): 11 calls in progress, 12 agents logged on.
    const std::map<int, std::string> voice = {{34, "1"}, {11, "1"}, {12, "1"}};
    auto arrived = [&] {
        return AnyRecordHas(TableRecords(*central_, 24, kSkillGroupTable, 6001), skillGroup) &&
               AnyRecordHas(TableRecords(*central_, 24, kPeripheralTable, 5000), voice);
    };
    // A real-time pass every 3 seconds of the node's clock; each tick moves it one second.
    for (int tick = 0; tick < 30 && !arrived(); ++tick) {
        ASSERT_TRUE(Tick());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(AnyRecordHas(TableRecords(*central_, 24, kSkillGroupTable, 6001), skillGroup))
        << central_->Output();
    EXPECT_TRUE(AnyRecordHas(TableRecords(*central_, 24, kPeripheralTable, 5000), voice))
        << central_->Output();
    EXPECT_EQ(Count(*central_, "@ table-refused "), 0) << central_->Output();
    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

}  // namespace reporting_node_test_local
