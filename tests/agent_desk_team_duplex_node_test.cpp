// Desk settings, agent teams and target rules on a running duplex pair, and the device, snapshot and
// agent-state requests of a CTI client, end to end: xrb-sim, central-sim (peripheral 5000 of client type
// 30), qtf-sim (its QTF "qtf1", which offers none of the device services), cti-sim (the CTI server) and
// qvo-tvl sides A and B. central-sim sends desk settings, a team with a member and a supervisor, a target
// rule and a range: the QTF hears each as its configuration entry, the CTI server the desk settings and
// team records, and both sides end with the same model checksum. The client's query device info and
// snapshot call are answered by the pair from its model, once; the login of an agent whose login is
// disabled is refused with a universal failure and never reaches the QTF.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"

namespace agent_desk_team_duplex_node_test_local {

using namespace qtf_duplex_test;
using central_rows::AgentRow;
using central_rows::SkillGroupRow;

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

// The CTI_CSTA_MESSAGE that carries a client's request to peripheral 5000 (CTI number 1, the request's
// body length at 212, the unique instance id "app-1" at 248, then {pid, class 8, type} and the image from
// its invoke id on).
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

class AgentDeskTeamDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    // An unsolicited section from central-sim, then ticks until both sides traced `text`.
    void Change(int table, int operation, const config_rows_test::Row& row, const std::string& text) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + std::to_string(table) + " " + std::to_string(operation) + " 1 " +
                       row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, text, 1, 20)) << a_->Output() << "----\n" << b_->Output();
    }
    // Ticks until the QTF received a configuration message of the kind and action (at most 30 ticks) → its
    // body, empty when none came.
    std::string QtfEntry(int kind, int32_t action) {
        for (int i = 0; i < 30; ++i) {
            for (const std::string& body : QtfReceived(8))
                if (WordAt(body, 8) == kind && WordAt(body, 4) == action && WordAt(body, 12) > 0) return body;
            Tick();
        }
        return "";
    }
    // The configuration updates (class 17, type 5, incremental flag 1) the CTI server received, as their item
    // numbers; the sections of a whole download (flag 0) are left out.
    std::vector<int32_t> CtiItems() const {
        std::vector<int32_t> items;
        std::ifstream in(node_.Path() + "/cti.rec");
        for (std::string line; std::getline(in, line);) {
            int messageClass = 0, type = 0, source = 0, length = 0;
            char flags[16] = {};
            static char body[20000];
            body[0] = 0;
            if (std::sscanf(line.c_str(), "recv %d %d %d %15s %d %19999s", &messageClass, &type, &source,
                            flags, &length, body) < 6 ||
                messageClass != 17 || type != 5 || WordAt(body, 16) == 0)
                continue;
            items.push_back(WordAt(body, 8));
        }
        return items;
    }
    template <class Msg>
    void Ask(Msg& request, int32_t invoke) {
        request.Image().SetInvokeIDs(invoke, 0x77);
        cti_->Send("raw 28 " + ClientRequest(request));
    }
    // The answers (CTI_CSTA_MESSAGE) cti-sim received for the invoke id, as "class type" heads.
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
    // The third-party requests (class 8) qtf-sim received under the invoke id.
    int RequestsAtQtf(int32_t invoke) const {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.size() >= 52 && body.substr(36, 4) == "0800" && body.substr(44, 8) == Word(invoke);
        return n;
    }
};

TEST_F(AgentDeskTeamDuplexNodeTest, DeskSettingsTeamsRulesAndDeviceRequestsOnAPair) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    const size_t ctiBefore = CtiItems().size();

    // Two agents: 5001, and 5002 whose login is disabled (byte 23 of its row).
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    config_rows_test::Row disabled = AgentRow(5002, "1002", 6001);
    disabled.bytes[23] = 1;
    ASSERT_NO_FATAL_FAILURE(Change(1, 1, disabled, "Agent 1002 ADDED to Peripheral 5000"));

    // Desk settings 37 with remote agent type 1 and a port address.
    config_rows_test::Row desk;
    desk.I32(37).I32(300).I32(10).I32(20).I32(0).I32(2);
    for (int i = 0; i < 16; ++i) desk.U8(i % 2);
    for (int32_t v : {3, 4, 5, 6, 7, 8, 60, 1000}) desk.I32(v);
    desk.U16(1).U16(0).Str("P200");
    ASSERT_NO_FATAL_FAILURE(Change(17, 1, desk, "AgentDeskSettings ID 37 ADDED to KQ configuration."));
    std::string entry = QtfEntry(13, 1);
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(WordAt(entry, 16), 37);
    EXPECT_EQ(WordAt(entry, 16 + 4 * 29), 1);  // m_RemoteAgentType

    // Team 7 with agent 5001 as member and 5002 as supervisor.
    config_rows_test::Row team;
    team.I32(7).I32(5002).I32(900).U16(5000).I32(3).U16(0).Str("Blue");
    ASSERT_NO_FATAL_FAILURE(Change(18, 1, team, "Agent Team ID 7 ADDED to Peripheral 5000 configuration."));
    ASSERT_NO_FATAL_FAILURE(Change(19, 1, config_rows_test::Row().I32(7).I32(5001),
                                   "Agent SkillTargetID 5001 ADDED to Agent Team ID 7 configuration."));
    ASSERT_NO_FATAL_FAILURE(Change(24, 1, config_rows_test::Row().I32(7).I32(5002),
                                   "SupervisorSkillTargetID 5002 ADDED to Agent Team ID 7 configuration."));
    entry = QtfEntry(14, 1);
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(WordAt(entry, 16), 7);
    EXPECT_EQ(WordAt(entry, 20), 5002);
    entry = QtfEntry(15, 1);
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(WordAt(entry, 20), 5001);
    EXPECT_NE(QtfEntry(21, 1), "") << qtf_->Output();

    // Target rule 11 with the range 57 of extensions 1000 to 1999.
    ASSERT_NO_FATAL_FAILURE(Change(41, 1, config_rows_test::Row().I32(11).I32(5000),
                                   "AgentTargetRule ID 11 ADDED to Peripheral 5000 configuration."));
    ASSERT_NO_FATAL_FAILURE(Change(42, 1,
                                   config_rows_test::Row().I32(57).I32(11).I32(5000).Str("1000").Str("1999"),
                                   "AgentTargetRuleRange ID 57 ADDED to Peripheral 5000 configuration."));
    EXPECT_NE(QtfEntry(24, 1), "") << qtf_->Output();
    entry = QtfEntry(25, 1);
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(WordAt(entry, 20), 57);

    // The CTI server heard the desk settings (item 12), the team (1), its member (2) and supervisor (4).
    TickUntil([&] { return CtiItems().size() >= ctiBefore + 7; }, 30);
    std::vector<int32_t> items = CtiItems();
    items.erase(items.begin(), items.begin() + static_cast<long>(ctiBefore));
    EXPECT_EQ(items, (std::vector<int32_t>{6, 5, 5, 12, 1, 2, 4})) << cti_->Output();

    // The client asks for the device info of an unknown device: answered from the model (type 38), once.
    TPCSTAQueryDeviceInfoMsg query(5000, 0, 0);
    query.SetText(TPCSTAQueryDeviceInfoMsg::kDev, "4001");
    Ask(query, 0x01000051);
    std::vector<std::string> answers = WaitAnswers(0x01000051);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output();
    EXPECT_EQ(answers[0].substr(0, 8), "05002600") << answers[0];
    // A snapshot of a call the pair does not know: a universal failure NO_ACTIVE_CALL (24).
    TPCSTASnapshotCallMsg snapshot(5000, 0, 0);
    snapshot.SetConnectionID(TPCSTASnapshotCallMsg::kSnapshotObject, 777, "4001", 1);
    Ask(snapshot, 0x01000052);
    answers = WaitAnswers(0x01000052);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output();
    EXPECT_EQ(answers[0], "05003500" + Word(0x01000052) + Word(0x77) + Word(24));
    // The login of agent 1002, whose login is disabled: refused with a universal failure, never at the QTF.
    TPCSTASetAgentStateMsg login(5000, 0, 0);
    login.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
    login.SetText(TPCSTASetAgentStateMsg::kAGID, "1002");
    Ask(login, 0x01000053);
    answers = WaitAnswers(0x01000053);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output();
    EXPECT_EQ(answers[0], "05003500" + Word(0x01000053) + Word(0x77) + Word(71));
    EXPECT_EQ(RequestsAtQtf(0x01000053), 0);
    EXPECT_TRUE(
        Shown(*a_, "ProcessTPSetAgentState - Login refused: login is disabled for Agent 1002", 1, kWaitMs))
        << a_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace agent_desk_team_duplex_node_test_local
