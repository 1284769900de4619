// The CTI server of a qvo-tdm duplex pair: xrb-sim, central-sim (peripheral 5000, an ATT ACD of client type
// 12, with skill group 6001 and agent 5001), qtf-sim and cti-sim (the CTI server "tlqsrv"). When the CTI
// server goes idle it receives the configuration in the TDM order (no MRD and no terminal section, the
// configuration keys before the desk settings, the end marker last) with the TDM agent record, followed by
// the set-active request; a client's recording request is answered with a universal failure 71, and a
// client's agent log-in reaches the QTF. A client's agent-state question is answered at once from the model
// unless its mode word asks the switch, whose confirmation then answers it; a changed peripheral row is not
// told to the CTI server on its own. Both sides end with the same model checksum.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cti_request_support.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_cti_node_test_local {

using namespace qtf_duplex_test;

constexpr int kATTClientType = 12;

std::string Word(uint32_t value) {
    uint8_t bytes[4];
    platform::StoreU32(bytes, value);
    return platform::HexText(bytes, 4);
}

// A little-endian int32 of a hex body at a byte offset (0x7fffffff past its end).
int32_t WordAt(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

// The CTI_CSTA_MESSAGE that carries a client's request to peripheral 5000 (CTI number 1, the request's body
// length at 212, the client identity "app-1" at 248, then {pid, class 8, type} and the image from its
// invoke id on).
std::string ClientRequest(const TPCSTARequestMsg& request) {
    constexpr uint32_t kLength = 364;
    std::vector<uint8_t> body(248, 0);
    platform::StoreU32(&body[0], 1);
    platform::StoreU32(&body[4], 5000);
    platform::StoreU32(&body[212], kLength);
    const uint8_t instance[] = {5, 0, 'a', 'p', 'p', '-', '1', 0, 0, 0, 0, 0};
    body.insert(body.end(), instance, instance + sizeof instance);
    const CSTAImage& image = request.Image();
    body.insert(body.end(), image.bytes, image.bytes + 6);
    body.insert(body.end(), image.bytes + kCSTAImageInvokeID, image.bytes + kCSTAImageInvokeID + kLength);
    return platform::HexText(body.data(), body.size());
}

class TdmCtiNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kATTClientType;
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(kATTClientType));
    }
    // The class-17 messages of a type the CTI server received, as hex bodies, in order.
    std::vector<std::string> CtiReceived(int messageType) const {
        std::vector<std::string> bodies;
        std::ifstream in(node_.Path() + "/cti.rec");
        for (std::string line; std::getline(in, line);) {
            int messageClass = 0, type = 0, source = 0, length = 0;
            char flags[16] = {};
            static char body[40000];
            body[0] = 0;
            if (std::sscanf(line.c_str(), "recv %d %d %d %15s %d %39999s", &messageClass, &type, &source,
                            flags, &length, body) < 5 ||
                messageClass != 17 || type != messageType)
                continue;
            bodies.push_back(body);
        }
        return bodies;
    }
    // The types of the class-17 messages the CTI server received, in order.
    std::vector<int> ReceivedTypes() const {
        std::vector<int> types;
        std::ifstream in(node_.Path() + "/cti.rec");
        for (std::string line; std::getline(in, line);) {
            int messageClass = 0, type = 0;
            if (std::sscanf(line.c_str(), "recv %d %d", &messageClass, &type) == 2 && messageClass == 17)
                types.push_back(type);
        }
        return types;
    }
    void Ask(TPCSTARequestMsg& request, int32_t invoke) {
        request.Image().SetInvokeIDs(invoke, 0x77);
        cti_->Send("raw 28 " + ClientRequest(request));
    }
    // The answers (CTI_CSTA_MESSAGE) cti-sim received for the invoke id, as their first 20 bytes' hex from
    // the class and type words on.
    std::vector<std::string> AnswersTo(int32_t invoke) const {
        std::vector<std::string> heads;
        const std::string ids = Word(invoke) + Word(0x77);
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind("@ recv 17 28 ", 0) != 0) continue;
            const size_t at = line.find(ids);
            if (at == std::string::npos || at < 8) continue;
            heads.push_back(line.substr(at - 8, 8 + ids.size() + 8));
        }
        return heads;
    }
    std::vector<std::string> WaitAnswers(int32_t invoke) {
        TickUntil([&] { return !AnswersTo(invoke).empty(); }, 100);
        return AnswersTo(invoke);
    }
    int RequestsAtQtf(int32_t invoke) const {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.size() >= 52 && body.substr(36, 4) == "0800" && body.substr(44, 8) == Word(invoke);
        return n;
    }
    // The third-party requests (class 8) of a CSTA type qtf-sim received (the pair gives each its own invoke
    // id).
    int RequestsOfTypeAtQtf(uint16_t type) const {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.size() >= 52 && body.substr(36, 4) == "0800" &&
                 body.substr(40, 4) == Word(type).substr(0, 4);
        return n;
    }
};

TEST_F(TdmCtiNodeTest, TheCtiServerGetsTheTdmDownloadAndItsRequestsAreAnswered) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());

    // The first download: the TDM order, then the set-active request.
    std::vector<int32_t> tables;
    std::string agents;
    for (const std::string& body : CtiReceived(5)) {
        if (WordAt(body, 16) != 0) continue;  // an update of a single row
        tables.push_back(WordAt(body, 8));
        if (tables.back() == 5 && agents.empty()) agents = body;
        if (tables.back() == 0) break;
    }
    ASSERT_EQ(tables, (std::vector<int32_t>{11, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 12, 0})) << cti_->Output();
    const std::vector<int> types = ReceivedTypes();
    size_t end = 0;
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == 5) end = i;
    bool activeAfter = false;
    for (size_t i = end; i < types.size(); ++i) activeAfter = activeAfter || types[i] == 1;
    EXPECT_TRUE(activeAfter) << cti_->Output();

    // The TDM agent record: the fixed part with two zero words at 40 and 44, the password on the wire, the
    // peripheral number, and no attribute or service counts.
    ASSERT_EQ(WordAt(agents, 12), 1) << agents;  // one record
    const size_t record = 20;
    EXPECT_EQ(WordAt(agents, record + 0), 5001);
    EXPECT_EQ(WordAt(agents, record + 32), 5000);
    EXPECT_EQ(WordAt(agents, record + 40), 0);
    EXPECT_EQ(WordAt(agents, record + 44), 0);
    // The strings: an empty configuration parameter, then the password "secret" and the number "1001".
    EXPECT_EQ(agents.substr(2 * (record + 48), 8), "00000000");
    EXPECT_EQ(agents.substr(2 * (record + 52), 16), "0600736563726574");
    EXPECT_EQ(agents.substr(2 * (record + 64), 12), "040031303031");
    const int32_t groups = WordAt(agents, record + 8);
    const int32_t mrds = WordAt(agents, record + 12);
    // 48 fixed bytes, nine strings (4 + 12 + 8 + 12 + 8 + 8 + 8 + 4 + 4), the lists.
    EXPECT_EQ(agents.size() / 2,
              record + 48 + 68 + 4 * static_cast<size_t>(groups) + 8 * static_cast<size_t>(mrds))
        << agents;

    // A client's recording request: universal failure 71, once, without reaching the QTF.
    TPCSTARecordCallReqMsg recording(5000, 0, 0);
    Ask(recording, 0x01000061);
    std::vector<std::string> answers = WaitAnswers(0x01000061);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output();
    EXPECT_EQ(answers[0], "05003500" + Word(0x01000061) + Word(0x77) + Word(71));
    EXPECT_EQ(RequestsAtQtf(0x01000061), 0);

    // A client's log-in of agent 1001 goes to the QTF as the TDM form builds it.
    TPCSTASetAgentStateMsg login(5000, 0, 0);
    login.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
    login.SetText(TPCSTASetAgentStateMsg::kAGID, "1001");
    login.SetText(TPCSTASetAgentStateMsg::kDev, "2001");
    const int before = RequestsOfTypeAtQtf(49);
    Ask(login, 0x01000062);
    TickUntil([&] { return RequestsOfTypeAtQtf(49) != before; }, 60);
    EXPECT_EQ(RequestsOfTypeAtQtf(49), before + 1) << qtf_->Output() << a_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

// CTI_GET_AGENT_STATE_REQ for the node's only peripheral (-1), MRD 1, agent 1001, with the mode word and a
// client identity text in the place the TDM form reads past.
std::string AgentStateRequestHex(int32_t invoke, int32_t mode) {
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
    for (int32_t value : {1, invoke, -1, 1, -1, mode}) word(value);
    for (const char* value : {"app-1", "", "1001", ""}) text(value);
    return platform::HexText(body.data(), body.size());
}

TEST_F(TdmCtiNodeTest, TheModeWordOfAnAgentStateQuestionDecidesWhetherTheSwitchIsAsked) {
    constexpr uint32_t kFirstQVOInvoke = 0xF0000000u;
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    // The QTF offers the query of an agent's state (33), told as its link comes up.
    ASSERT_NE(qtf_->Ask("services 33", "@ ok services 1"), "") << qtf_->Output();
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    // The agent is logged in before the CTI server's requests, which come from another peer.
    ASSERT_NO_FATAL_FAILURE(
        SendFromQtf({"agent-state 5000 1001 101 0 ext=2001", "agent-state 5000 1001 101 3 ext=2001"}, 4));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick());

    // The CTI_GET_AGENT_STATE_RESP bodies cti-sim received for the invoke id, from the invoke id on.
    auto states = [this](int32_t invoke) {
        std::vector<std::string> answers;
        for (const std::string& body : CtiReceived(13))
            if (body.size() >= 16 && body.substr(8, 8) == Word(static_cast<uint32_t>(invoke)))
                answers.push_back(body.substr(8));
        return answers;
    };
    auto waitState = [this, &states](int32_t invoke) {
        TickUntil([&] { return !states(invoke).empty(); }, 100);
    };
    // {invoke, peripheral 5000 (the only one), client type 12, READY}, agent 5001, then an empty text where
    // the common answer carries the client's instance id.
    auto expectReady = [](const std::string& answer, int32_t invoke) {
        EXPECT_EQ(answer.substr(0, 24), Word(static_cast<uint32_t>(invoke)) + Word(5000) + "0c00" + "0300")
            << answer;
        EXPECT_EQ(answer.substr(32, 8), Word(5001)) << answer;
        EXPECT_EQ(answer.substr(2 * 76, 8), "00000000") << answer;
    };

    // Mode 0: answered at once from the model; the switch is not asked.
    cti_->Send("raw 12 " + AgentStateRequestHex(0x01000070, 0));
    ASSERT_NO_FATAL_FAILURE(waitState(0x01000070));
    ASSERT_EQ(states(0x01000070).size(), 1u) << cti_->Output() << a_->Output();
    expectReady(states(0x01000070)[0], 0x01000070);
    EXPECT_EQ(RequestsOfTypeAtQtf(33), 0);

    // Mode 1: the question goes to the switch, and its confirmation answers.
    cti_->Send("raw 12 " + AgentStateRequestHex(0x01000071, 1));
    TickUntil([&] { return RequestsOfTypeAtQtf(33) != 0; }, 100);
    ASSERT_EQ(cti_request_support::RequestsUnder(QtfReceived(7), kFirstQVOInvoke), std::vector<int>{33})
        << qtf_->Output() << a_->Output();
    EXPECT_TRUE(states(0x01000071).empty());
    char line[96];
    std::snprintf(line, sizeof line, "answer 5000 34 0x%08x 9999", kFirstQVOInvoke);
    ASSERT_NE(qtf_->Ask(line, "@ answered "), "") << qtf_->Output();
    ASSERT_NO_FATAL_FAILURE(waitState(0x01000071));
    ASSERT_EQ(states(0x01000071).size(), 1u) << cti_->Output() << a_->Output();
    expectReady(states(0x01000071)[0], 0x01000071);

    // A peripheral row changed at the central controller is not told to the CTI server on its own (an
    // agent row that follows is: it marks the end of what the sections sent).
    const size_t before = CtiReceived(5).size();
    for (const std::string& change :
         {"10 3 1 " + central_rows::PeripheralRow(5000, kATTClientType, "PR1").Hex(),
          "1 1 1 " + central_rows::AgentRow(5002, "1002", 6001).Hex()}) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + change);
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
    }
    auto updates = [this, before] {
        std::vector<int32_t> tables;
        const std::vector<std::string> bodies = CtiReceived(5);
        for (size_t i = before; i < bodies.size(); ++i)
            if (WordAt(bodies[i], 16) != 0) tables.push_back(WordAt(bodies[i], 8));
        return tables;
    };
    TickUntil([&] { return !updates().empty(); }, 60);
    EXPECT_EQ(updates(), std::vector<int32_t>{5}) << cti_->Output() << a_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

}  // namespace tdm_cti_node_test_local
