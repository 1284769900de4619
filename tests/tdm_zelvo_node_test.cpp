// Zelvo publishing of qvo-tdm on a running duplex pair: central-sim configures peripheral 5000 (an ATT ACD,
// client type 12) with skill group 6007 and its priority-1 sub-group 6107, and a congestion control row of
// deployment type 7, which enables the QEX service. zelvo-client, connected to side A, receives the
// "SkillGroupData" of the base skill group with its real-time send and, in full, for a snapshot request,
// never that of the sub-group; agent 1007, logged in at priority 1, is shown in its state and snapshot
// events through its base group only; both sides keep the same model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qex_node_support.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_zelvo_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;
using qex_node_support::AppendQexListener;
using qex_node_support::FreeLoopbackPort;

constexpr int kClientType = 12;

class TdmZelvoNodeTest : public ReportingPairFixture {
  protected:
    TdmZelvoNodeTest() {
        // A peer that left must not take the test with it when a line is sent to it.
        std::signal(SIGPIPE, SIG_IGN);
        ports_ = {FreeLoopbackPort(), FreeLoopbackPort(), FreeLoopbackPort(), FreeLoopbackPort()};
        moreRegistry_ = [this](const std::string& machine, const char* side) {
            const bool a = side[0] == 'A';
            return AppendQexListener(machine, kBase, ports_[a ? 0 : 2], ports_[a ? 1 : 3]);
        };
    }
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kClientType;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kClientType, &sim_, &central_, &qtf_));
    }
    void TearDown() override {
        if (client_) client_->Send("quit");
        ReportingPairFixture::TearDown();
    }
    void StartClient() {
        client_ = std::make_unique<ChildProcess>(
            ZELVO_CLIENT_PROGRAM,
            std::vector<std::string>{"--port", std::to_string(ports_[0]), "--connect", "--start", "1",
                                     "--control", "--record", Record(), "--timeout-ms", "600000"});
    }
    std::string Record() const { return node_.Path() + "/zelvo.rec"; }
    std::vector<std::string> ReceivedLines(const std::string& text) const {
        std::vector<std::string> lines;
        std::ifstream in(Record());
        // A line still being written has no closing brace yet.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.back() == '}' && line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // Ticks (at most `limit`) until the client received a line holding `text` → that line, or empty.
    std::string TickUntilReceived(const std::string& text, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            const auto lines = ReceivedLines(text);
            if (!lines.empty()) return lines.back();
            if (!Tick()) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    // The skill target ids of the "agentSkillGroup" elements of an agent payload, comma-separated.
    static std::string AgentSkillGroups(const std::string& line) {
        const size_t from = line.find("\"agentSkillGroup\":[");
        const size_t to = line.find("\"agentMRD\":[");
        if (from == std::string::npos || to == std::string::npos || to < from) return "?";
        const std::string groups = line.substr(from, to - from);
        const std::string member = "\"skillGroupSkillTargetID\":";
        std::string ids;
        for (size_t at = groups.find(member); at != std::string::npos; at = groups.find(member, at + 1)) {
            const size_t start = at + member.size();
            if (!ids.empty()) ids += ",";
            ids += groups.substr(start, groups.find_first_not_of("-0123456789", start) - start);
        }
        return ids;
    }

    // Ticks (at most `limit`) until the client received a line holding every text → that line, or empty.
    std::string TickUntilReceivedAll(const std::vector<std::string>& texts, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            for (const std::string& line : ReceivedLines(texts.front())) {
                bool all = true;
                for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
                if (all) return line;
            }
            if (!Tick()) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    // Ticks (bounded) until central-sim decoded an agent record holding `part`.
    bool TickUntilAgentRecord(const std::string& part) {
        auto arrived = [&] {
            for (const auto& line : central_->Lines())
                if (line.rfind("@ agent-record 24 5000 ", 0) == 0 &&
                    (line + " ").find(part) != std::string::npos)
                    return true;
            return false;
        };
        for (int tick = 0; tick < 30 && !arrived(); ++tick) {
            if (!Tick()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return arrived();
    }

    std::vector<int> ports_;
    std::unique_ptr<ChildProcess> client_;
};

TEST_F(TdmZelvoNodeTest, ASnapshotRequestBringsTheBaseSkillGroupsQueueFigures) {
    ASSERT_EQ(std::count(ports_.begin(), ports_.end(), 0), 0);
    ASSERT_NO_FATAL_FAILURE(Section(40, Row().I32(2).I32(7).Str("label")));
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6107, 7, 1, 6007)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5007, "1007", 6007)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QEXController::Started QEX service", 1, 20))
        << a_->Output() << "----\n"
        << b_->Output();
    ASSERT_TRUE(Shown(*a_, "QEX waiting for incoming connection", 1, kWaitMs)) << a_->Output();
    StartClient();
    ASSERT_NE(TickUntilReceived("\"msgType\":\"ConnectResponse\""), "") << client_->Output() << a_->Output();

    // The real-time send of the base group publishes its queue figures as they change.
    const std::string sent = TickUntilReceived("\"msgType\":\"SkillGroupData\"");
    ASSERT_NE(sent, "") << a_->Output();
    EXPECT_NE(sent.find("\"skillGroupSkillTargetID\":6007,"), std::string::npos) << sent;

    // Agent 1007 logs in to skill group 7 at priority 1 and becomes ready: its state event lists the
    // membership of the base group only, without precision queue and attributes, and its MRD carries none
    // of the counters of the day.
    qtf_->Send("agent-state 5000 1007 16777223 0 ext=2007");
    qtf_->Send("agent-state 5000 1007 16777223 3 ext=2007");
    const std::string ready = TickUntilReceived("\"state\":\"READY\"");
    ASSERT_NE(ready, "") << a_->Output();
    EXPECT_NE(ready.find("\"msgType\":\"AgentStateEvent\""), std::string::npos) << ready;
    EXPECT_EQ(AgentSkillGroups(ready), "6007") << ready;
    EXPECT_NE(ready.find("\"precisionQueueID\":-1,\"attributeIds\":[0]"), std::string::npos) << ready;
    EXPECT_EQ(ready.find("Today\""), std::string::npos) << ready;

    // A snapshot request publishes both figures in full: no call queued, so no longest queued call.
    client_->Send("snapshot req-1");
    ASSERT_NE(TickUntilReceived("\"requestId\":\"req-1\""), "") << a_->Output();
    const std::string data = TickUntilReceived(
        "\"skillGroupSkillTargetID\":6007,\"localTasksQueueNow\":0,\"localLongestTaskQ\":0}");
    ASSERT_NE(data, "") << a_->Output();
    EXPECT_NE(data.find("\"msgType\":\"SkillGroupData\""), std::string::npos) << data;
    EXPECT_TRUE(ReceivedLines("\"skillGroupSkillTargetID\":6107,\"localTasksQueueNow").empty());
    const std::string snapshot = TickUntilReceived("\"msgType\":\"AgentStateSnapshotEvent\"");
    ASSERT_NE(snapshot, "") << a_->Output();
    EXPECT_EQ(AgentSkillGroups(snapshot), "6007") << snapshot;
    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

TEST_F(TdmZelvoNodeTest, AConfiguredAgentIsPublishedWithTheTemporaryIDItReplaces) {
    ASSERT_EQ(std::count(ports_.begin(), ports_.end(), 0), 0);
    ASSERT_NO_FATAL_FAILURE(Section(40, Row().I32(2).I32(7).Str("label")));
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5009, "1008", 6007)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QEXController::Started QEX service", 1, 20))
        << a_->Output() << "----\n"
        << b_->Output();
    ASSERT_TRUE(Shown(*a_, "QEX waiting for incoming connection", 1, kWaitMs)) << a_->Output();
    StartClient();
    ASSERT_NE(TickUntilReceived("\"msgType\":\"ConnectResponse\""), "") << client_->Output() << a_->Output();

    // central-sim hands out the temporary agent ids -1000 to -1999 of peripheral 5000; a second start of the
    // PD service, taken by both sides, shows that the range arrived before the QTF names an unknown agent.
    central_->Send("temp-ids 5000 -1000 -1999");
    ASSERT_NE(central_->WaitFor("@ sent pd 21 "), "") << central_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 2, 40))
        << a_->Output() << "----\n"
        << b_->Output();

    // Agent 1009 logs in and gets ready: nobody configured it, so it is a temporary agent.
    qtf_->Send("agent-state 5000 1009 7 0 ext=2009");
    qtf_->Send("agent-state 5000 1009 7 3 ext=2009");
    ASSERT_TRUE(TickUntilAgentRecord(" 45='1009' ")) << central_->Output() << a_->Output();

    // Agent 5009 takes number 1009: the temporary agent becomes agent 5009.
    const size_t from = central_->LineCount();
    central_->Send("unsolicited 1 3 1 " + central_rows::AgentRow(5009, "1009", 6007).Hex());
    ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Agent 1009 UPDATED for Peripheral 5000", 1, 20))
        << a_->Output() << "----\n"
        << b_->Output();
    // It is published under its configured id, naming the temporary id it replaces.
    const std::string published =
        TickUntilReceivedAll({"\"skillTargetID\":5009,", "\"oldSkillTargetID\":-1", "\"configured\":true"});
    EXPECT_NE(published, "") << client_->Output() << a_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

// The same pair with peripheral 5000 as an MR peripheral (client type 47) and deployment type 5: the
// deployment is one of KQ service auto configuration but not of Zelvo publishing, so both sides keep the
// QEX service disabled, and side A's machine details reach central-sim as the KQ service request (class
// 129, type 44, sub-header type 2) carrying the request type 2, never as the QEX service registration.
class TdmKqServiceNodeTest : public TdmZelvoNodeTest {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kMRClientType;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kMRClientType, &sim_, &central_, &qtf_));
    }
    static constexpr int kMRClientType = 47;
};

TEST_F(TdmKqServiceNodeTest, AnMRPeripheralsMachineDetailsGoOutAsTheKqServiceRequest) {
    ASSERT_NO_FATAL_FAILURE(Section(40, Row().I32(2).I32(5).Str("label")));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 129 44 ", 1, 30)) << central_->Output() << a_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()})
        EXPECT_EQ(Count(*side, "QEXController::Started QEX service"), 0) << side->Output();
    EXPECT_EQ(Count(*central_, "@ recv 129 43 "), 0) << central_->Output();

    std::string request;
    for (const std::string& line : central_->Lines())
        if (line.rfind("@ recv 129 44 ", 0) == 0) request = line.substr(line.rfind(' ') + 1);
    // Sub-header type 2, then {u16 controller, u8 side A, u16 QEX port, u16 WUJ port, u8 0, u16 request
    // type 2, u16 0} and the address as a floating string.
    uint8_t ports[5] = {1};
    platform::StoreU16(ports + 1, static_cast<uint16_t>(ports_[0]));
    platform::StoreU16(ports + 3, static_cast<uint16_t>(ports_[1]));
    ASSERT_GE(request.size(), 2u * 24) << request;
    EXPECT_EQ(request.substr(4, 4), "0200") << request;
    EXPECT_EQ(request.substr(2 * 10, 10), platform::HexText(ports, sizeof ports)) << request;
    EXPECT_EQ(request.substr(2 * 15, 18), "000200000009003132") << request;

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

}  // namespace tdm_zelvo_node_test_local
