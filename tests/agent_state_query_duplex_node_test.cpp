// A CTI client's agent-state requests end to end on a duplex pair whose peripheral 5000 (client type 30)
// admits one concurrent agent: central-sim configures agents 1001 and 1002, qtf-sim is the QTF (it offers
// the query of an agent's state and answers what the test tells it to), cti-sim is the CTI server.
// - A login waiting at the QTF counts against the limit: a second agent's login is refused with
//   PERFORMANCE_LIMIT_EXCEEDED (52) at once, and admitted again once the QTF refused the first (universal
//   failure) or confirmed it.
// - The query of a logged-in agent's state goes to the QTF; its confirmation is answered to the client from
//   the model: the agent's state, extension and agent id under the client's invoke id.
// - When the CTI server's standby side goes idle, the pair reloads it: the logged-in agent's state arrives
//   unsolicited (invoke id -1).
// With peripheral 5000 the peripheral of routing client 44, which central-sim (the router) serves:
// - a post-routed make call reaches the router first; the router's label goes on to the QTF as its called
//   device, and the QTF's confirmation is answered to the client once;
// - a caller abandoning while the route of its call is pending fails the router's dialogue.
// Both sides end with the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "central_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "cti_request_support.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"
#include "qtf_node_peers.h"
#include "reporting_node_support.h"

namespace agent_state_query_duplex_node_test_local {

using namespace qtf_duplex_test;

constexpr int32_t kClientOwnID = 0x77;
constexpr uint32_t kFirstQVOInvoke = 0xF0000000u;

using cti_request_support::CtiRequestHex;
using cti_request_support::Word;

// CTI_GET_AGENT_STATE_REQ of agent 1001 (extension 2001) in MRD 1.
std::string AgentStateRequestHex(int32_t invoke) {
    std::vector<uint8_t> body;
    auto word = [&body](int32_t value) {
        const size_t at = body.size();
        body.resize(at + 4);
        platform::StoreU32(body.data() + at, static_cast<uint32_t>(value));
    };
    auto text = [&body](const std::string& value) {
        const size_t at = body.size();
        body.resize(at + ((value.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(body.data() + at, static_cast<uint16_t>(value.size()));
        std::memcpy(body.data() + at + 2, value.data(), value.size());
    };
    for (int32_t value : {1, invoke, 5000, 1, -1, 0}) word(value);
    for (const char* value : {"app-1", "2001", "1001", ""}) text(value);
    return platform::HexText(body.data(), body.size());
}

class AgentStateQueryDuplexNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {}  // each test starts the peers it needs
    void Login(const char* agentID, int32_t invoke) {
        TPCSTASetAgentStateMsg login(5000, 0, 0);
        login.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
        login.SetText(TPCSTASetAgentStateMsg::kAGID, agentID);
        login.SetText(TPCSTASetAgentStateMsg::kDev, "2001");
        login.Image().SetInvokeIDs(invoke, kClientOwnID);
        cti_->Send("raw 28 " + CtiRequestHex(login));
    }
    // The CTI_CSTA_MESSAGE answers cti-sim received under the client's ids, as hex from the peripheral id.
    std::vector<std::string> AnswersTo(int32_t invoke) const {
        std::vector<std::string> answers;
        const std::string ids = Word(static_cast<uint32_t>(invoke)) + Word(kClientOwnID);
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind("@ recv 17 28 ", 0) != 0) continue;
            const size_t at = line.find(ids);
            if (at != std::string::npos && at >= 12) answers.push_back(line.substr(at - 12));
        }
        return answers;
    }
    // The third-party requests (class 8) qtf-sim received under the invoke id, by type.
    std::vector<int> RequestsAtQtf(uint32_t invoke) const {
        return cti_request_support::RequestsUnder(QtfReceived(7), invoke);
    }
    // The pair with cti-sim, its peripheral 5000 (client type 30) the peripheral of routing client 44,
    // which the router (central-sim) serves.
    void StartRoutedPair() {
        constexpr uint16_t kRoutingClient = 44;
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase,
            std::vector<std::string>{"--pair", "20,21", "--pair-output-once", "--tick-ms", "0",
                                     "--log-messages"},
            30, &sim_, &central_, &qtf_, kRoutingClient, {&cti_, node_.Path() + "/cti.rec"}));
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::ClientsOnSideA(*sim_, *central_, {qtf_node_peers::kCtiHandle}));
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        central_->Send("section 13 1 1 " + rc.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section 13"), "") << central_->Output();
        ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
        ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
        ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 40))
            << a_->Output();
    }
    void TickUntilAnswered(int32_t invoke) {
        TickUntil([&] { return !AnswersTo(invoke).empty(); }, 100);
    }
    void TickUntilAtQtf(uint32_t invoke) {
        TickUntil([&] { return !RequestsAtQtf(invoke).empty(); }, 100);
    }
    void QtfAnswers(uint32_t invoke, int type, int word = 9999) {
        char line[96];
        std::snprintf(line, sizeof line, "answer 5000 %d 0x%08x %d", type, invoke, word);
        ASSERT_NE(qtf_->Ask(line, "@ answered "), "") << qtf_->Output();
    }
    // The answers of cti-sim of CTI message `type` whose invoke id is `invoke`, as hex after the CTI number.
    std::vector<std::string> CtiAnswers(int type, int32_t invoke) const {
        std::vector<std::string> answers;
        const std::string head = "@ recv 17 " + std::to_string(type) + " ";
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind(head, 0) != 0) continue;
            const std::string hex = line.substr(line.rfind(' ') + 1);
            if (hex.size() >= 16 && hex.substr(8, 8) == Word(static_cast<uint32_t>(invoke)))
                answers.push_back(hex.substr(8));
        }
        return answers;
    }
};

TEST_F(AgentStateQueryDuplexNodeTest, PendingLoginsCountAndTheAgentsStateIsAnsweredFromTheModel) {
    ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30));
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5002, "1002", 6001)));
    // The peripheral admits one concurrent agent (its row's limit at offset 36).
    std::string peripheral = central_rows::PeripheralRow(5000, 30, "PR1").Hex();
    peripheral.replace(72, 8, Word(1));
    central_->Send("section 10 1 1 " + peripheral);
    ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    // The QTF offers the query of an agent's state (33), told as its link comes up.
    ASSERT_NE(qtf_->Ask("services 33", "@ ok services 1"), "") << qtf_->Output();
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());

    // Agent 1001's login waits at the QTF under the first QVO invoke id.
    Login("1001", 0x01000010);
    ASSERT_NO_FATAL_FAILURE(TickUntilAtQtf(kFirstQVOInvoke));
    ASSERT_EQ(RequestsAtQtf(kFirstQVOInvoke), std::vector<int>{49}) << qtf_->Output() << a_->Output();
    // Agent 1002's login is refused at once: one agent's login is already pending.
    Login("1002", 0x01000011);
    ASSERT_NO_FATAL_FAILURE(TickUntilAnswered(0x01000011));
    ASSERT_EQ(AnswersTo(0x01000011).size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(AnswersTo(0x01000011)[0].substr(0, 36),
              "881305003500" + Word(0x01000011) + Word(kClientOwnID) + Word(52));
    EXPECT_TRUE(RequestsAtQtf(kFirstQVOInvoke + 1).empty());

    // The QTF refuses the first login: its client hears the failure, and the count comes back down.
    ASSERT_NO_FATAL_FAILURE(QtfAnswers(kFirstQVOInvoke, 53, 50));
    ASSERT_NO_FATAL_FAILURE(TickUntilAnswered(0x01000010));
    ASSERT_EQ(AnswersTo(0x01000010).size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(AnswersTo(0x01000010)[0].substr(0, 36),
              "881305003500" + Word(0x01000010) + Word(kClientOwnID) + Word(50));
    Login("1002", 0x01000012);
    ASSERT_NO_FATAL_FAILURE(TickUntilAtQtf(kFirstQVOInvoke + 1));
    ASSERT_EQ(RequestsAtQtf(kFirstQVOInvoke + 1), std::vector<int>{49}) << qtf_->Output();
    // The QTF confirms it: the count comes back down again, and the next login is admitted.
    ASSERT_NO_FATAL_FAILURE(QtfAnswers(kFirstQVOInvoke + 1, 50));
    ASSERT_NO_FATAL_FAILURE(TickUntilAnswered(0x01000012));
    ASSERT_EQ(AnswersTo(0x01000012).size(), 1u) << cti_->Output();
    EXPECT_EQ(AnswersTo(0x01000012)[0].substr(0, 12), "881305003200");
    Login("1001", 0x01000013);
    ASSERT_NO_FATAL_FAILURE(TickUntilAtQtf(kFirstQVOInvoke + 2));
    ASSERT_EQ(RequestsAtQtf(kFirstQVOInvoke + 2), std::vector<int>{49}) << qtf_->Output();
    ASSERT_NO_FATAL_FAILURE(QtfAnswers(kFirstQVOInvoke + 2, 50));
    ASSERT_NO_FATAL_FAILURE(TickUntilAnswered(0x01000013));

    // Agent 1001 logs in at the switch and goes ready.
    // Before the CTI server's query, which comes from another peer.
    ASSERT_NO_FATAL_FAILURE(
        SendFromQtf({"agent-state 5000 1001 101 0 ext=2001", "agent-state 5000 1001 101 3 ext=2001"}, 4));
    const std::string ready = "1001";
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick());

    // The query of its state goes to the QTF; nothing is answered before the QTF confirms.
    cti_->Send("raw 12 " + AgentStateRequestHex(0x01000020));
    ASSERT_NO_FATAL_FAILURE(TickUntilAtQtf(kFirstQVOInvoke + 3));
    ASSERT_EQ(RequestsAtQtf(kFirstQVOInvoke + 3), std::vector<int>{33}) << qtf_->Output() << a_->Output();
    EXPECT_TRUE(CtiAnswers(13, 0x01000020).empty());
    ASSERT_NO_FATAL_FAILURE(QtfAnswers(kFirstQVOInvoke + 3, 34));
    TickUntil([&] { return !CtiAnswers(13, 0x01000020).empty(); }, 100);
    const std::vector<std::string> states = CtiAnswers(13, 0x01000020);
    ASSERT_EQ(states.size(), 1u) << cti_->Output() << a_->Output();
    // {invoke, peripheral 5000, client type 30, state READY (3)}, then agent 5001; extension and agent id
    // among the texts.
    EXPECT_EQ(states[0].substr(0, 24), Word(0x01000020) + Word(5000) + "1e00" + "0300") << states[0];
    EXPECT_EQ(states[0].substr(32, 8), Word(5001)) << states[0];
    const std::string texts = states[0].substr(2 * 76);
    EXPECT_NE(texts.find(platform::HexText(reinterpret_cast<const uint8_t*>("2001"), 4)), std::string::npos);
    EXPECT_NE(texts.find(platform::HexText(reinterpret_cast<const uint8_t*>(ready.data()), 4)),
              std::string::npos);

    // The CTI server's standby side reports itself idle: the pair brings it up to date, and among the
    // reloaded picture is agent 1001's state, unsolicited (invoke id -1).
    std::string activeSide;
    for (const std::string& line : cti_->Lines())
        if (line.rfind("@ recv 17 1 ", 0) == 0) activeSide = line.substr(line.rfind(' ') + 1 + 8, 8);
    ASSERT_FALSE(activeSide.empty()) << cti_->Output();
    const int standby = activeSide == Word(1) ? 0 : 1;
    cti_->Send("send 2 1 " + std::to_string(standby) + " 0 0");
    TickUntil([&] { return !CtiAnswers(13, -1).empty(); }, 100);
    const std::vector<std::string> reloaded = CtiAnswers(13, -1);
    ASSERT_EQ(reloaded.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(reloaded[0].substr(0, 24), Word(0xFFFFFFFFu) + Word(5000) + "1e00" + "0300") << reloaded[0];
    EXPECT_EQ(reloaded[0].substr(32, 8), Word(5001)) << reloaded[0];

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// A post-routed make call: the client's request reaches the router (central-sim) as a NEW_CALL of routing
// client 44 instead of going to the QTF; the router's CONNECT sends the make call on to the QTF with the
// label as its called device, under the request's QVO invoke id; the QTF's confirmation is answered to the
// client once, under its own ids.
TEST_F(AgentStateQueryDuplexNodeTest, APostRoutedMakeCallGoesThroughTheRouterFirst) {
    ASSERT_NO_FATAL_FAILURE(StartRoutedPair());
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77 pv-one", "@ ok label 5551234"), "")
        << central_->Output();
    ASSERT_NE(qtf_->Ask("confirm on", "@ ok confirm on"), "") << qtf_->Output();

    // The make call from 4001 to the routing device, its PostRoute flag (private data byte 30) set.
    TPCSTAMakeCallMsg make(5000, 0, 0);
    make.SetText(TPCSTAMakeCallMsg::kCallingDevice, "4001");
    make.SetText(TPCSTAMakeCallMsg::kCalledDevice, "8005550100");
    make.Image().SetInvokeIDs(0x01000040, kClientOwnID);
    std::vector<uint8_t> area2(2764, 0);
    area2[30] = 1;
    const size_t mark = central_->LineCount();
    cti_->Send("raw 28 " + CtiRequestHex(make, area2));
    ASSERT_NE(central_->WaitFor("@ new-call 44 ", nullptr, mark), "") << central_->Output() << a_->Output();

    // The router's label goes to the QTF as the make call's called device, under the QVO invoke id.
    TickUntil([&] { return !RequestsAtQtf(kFirstQVOInvoke).empty(); }, 100);
    ASSERT_EQ(RequestsAtQtf(kFirstQVOInvoke), std::vector<int>{23}) << qtf_->Output() << a_->Output();
    bool labelled = false;
    for (const std::string& body : QtfReceived(7))
        labelled = labelled || (body.find(Word(kFirstQVOInvoke)) != std::string::npos &&
                                body.find(platform::HexText(reinterpret_cast<const uint8_t*>("5551234"), 7) +
                                          "00") != std::string::npos);
    EXPECT_TRUE(labelled) << qtf_->Output();
    ASSERT_NO_FATAL_FAILURE(TickUntilAnswered(0x01000040));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Tick());
    ASSERT_EQ(AnswersTo(0x01000040).size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(AnswersTo(0x01000040)[0].substr(0, 12), "881305001800");

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// A caller who abandons while the route of the call is pending: the switch clears the routed connection with
// cause 296, and the router hears a DIALOG_FAIL of the route's dialogue (the routed call the routing client
// keeps for the call).
TEST_F(AgentStateQueryDuplexNodeTest, ACallerAbandoningWhileRoutePendingFailsTheRoutersDialogue) {
    ASSERT_NO_FATAL_FAILURE(StartRoutedPair());
    // Call 12 rings at 5001; the QTF's route request for it: register request 3, cross-reference id 901,
    // routing device "8005550100", calling device "4085550111", the routed call 12 at "5001"; the router
    // does not answer it.
    const std::string offer =
        Script("call.csta", {"5000 delivered call=12 dev=5001 devtype=0 state=3 cause=22"});
    ASSERT_NE(qtf_->Ask("csta-script " + offer, "@ csta-script 1"), "") << qtf_->Output();
    ASSERT_TRUE(Shown(*a_, "CSTACallOfferedDevice - new call (PID=5000 CallID=12)", 1, kWaitMs))
        << a_->Output();
    auto text = [](const std::string& value, size_t width) {
        std::vector<uint8_t> bytes(width, 0);
        std::copy(value.begin(), value.end(), bytes.begin());
        return platform::HexText(bytes.data(), bytes.size());
    };
    const std::string route = Word(3) + Word(901) + text("8005550100", 64) + text("4085550111", 64) +
                              Word(12) + text("5001", 64) + Word(1) + Word(0) + "01000000" +
                              Word(0xFFFFFFFFu) + text("", 36);
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + route, "@ sent 7 "), "") << qtf_->Output();
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 901 "), "") << central_->Output() << a_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());

    const size_t mark = central_->LineCount();
    ASSERT_NE(
        qtf_->Ask("csta 5000 connection-cleared call=12 dev=5001 devtype=0 state=0 cause=296", "@ sent 7 "),
        "")
        << qtf_->Output();
    ASSERT_NE(central_->WaitFor("@ recv 136 17 ", nullptr, mark), "") << central_->Output() << a_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace agent_state_query_duplex_node_test_local
