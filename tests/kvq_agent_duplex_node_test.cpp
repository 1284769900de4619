// A KVQ agent session through the CTI server on a duplex pair: xrb-sim, central-sim (peripheral 5000 with a
// voice skill group 6001 and a chat skill group 6005 in MRD 5, agent 5001 "1001" in both, application path
// 80 whose member is MRD 5 of peripheral 5000), qtf-sim, cti-sim and qvo-tvl sides A and B. The application
// brings its path up (the members come back), logs the agent in to the chat MRD, makes it not ready (the
// central controller is asked with AGENT_UNAVAILABLE_REQ and its answer completes the request), ready
// again; a voice call in the voice MRD (not interruptible) interrupts the chat MRD (the application hears the
// advisory, accepts it, and hears the interrupt's end when the call is over); the agent is logged out and its
// configuration record goes to the CTI server again. The CTI server hears each answer once from the pair and
// no failure, central-sim receives the agent's records, and both sides end with the same model checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "central_rows.h"
#include "kvq_node_support.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace kvq_agent_duplex_node_test_local {

using namespace qtf_duplex_test;

constexpr int32_t kAgent = 5001;
constexpr int32_t kChat = 5;
constexpr int32_t kPath = 80;
constexpr int32_t kSession = 31;

// A skill group of peripheral 5000 in an MRD (table 5).
config_rows_test::Row SkillGroupInMRD(int32_t id, int32_t number, int32_t mrd) {
    config_rows_test::Row row;
    row.I32(id).I32(number).I32(0).I32(0).I32(id).U16(0).U16(5000).I32(mrd).U8(0).U8(0).U8(1).U8(0);
    return row.I32(0).I32(-1).Str("").Str("").Str("grp" + std::to_string(id)).Str("").Str("");
}

// Agent 5001 "1001" of peripheral 5000 in the skill groups (by default both), with one service type.
config_rows_test::Row Agent(const std::vector<int32_t>& skillGroups = {6001, 6005}) {
    config_rows_test::Row row;
    row.I32(kAgent).I32(-1).U16(5000).I32(-1).U16(static_cast<uint16_t>(skillGroups.size())).U16(1);
    row.U16(0).U16(0).U8(0).U8(0).U8(1).U8(0).I32(-1).U8(0).U8(0);
    for (const char* text : {"", "secret", "1001", "ann.lee", "Ann", "Lee", "alee", "", ""}) row.Str(text);
    for (int32_t id : skillGroups) row.I32(id);
    return row.U16(3).U16(0);
}

class KVQAgentDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30));
        Configure();
    }
    // The MRDs, skill groups, agent and application path of the header.
    void Configure() {
        using central_rows::MediaRoutingDomainRow;
        central_->Send("section 27 1 1 " + central_rows::MediaClassRow(1, 3600, 30, -1).Hex());
        central_->Send(
            "section 28 1 2 " +
            MediaRoutingDomainRow(1, 1, "voice").Then(MediaRoutingDomainRow(kChat, 1, "chat")).Hex());
        central_->Send("section 5 1 2 " +
                       SkillGroupInMRD(6001, 101, 1).Then(SkillGroupInMRD(6005, 105, kChat)).Hex());
        central_->Send("section 1 1 1 " + Agent().Hex());
        central_->Send("section 29 1 1 " + config_rows_test::Row().I32(70).I32(0).I32(0).Str("app").Hex());
        central_->Send("section 30 1 1 " + config_rows_test::Row().I32(kPath).I32(70).Hex());
        central_->Send("section 31 1 1 " + config_rows_test::Row().I32(kPath).I32(kChat).I32(5000).Hex());
    }
    static KVQMsg Message(int32_t type) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 700 + type);
        m.SetInt(KVQField::ClientInvokeID, 800 + type);
        m.SetInt(KVQField::MRDID, kChat);
        m.SetInt(KVQField::HZXAgentID, kAgent);
        m.SetInt(KVQField::SessionID, kSession);
        m.SetUniqueInstanceID("desk-1");
        return m;
    }
    void Send(const KVQMsg& m) { SendFromCti(kvq_node_support::RawLine(m), m.GetMsgType()); }
    // The KVQ messages of a type the CTI server received, decoded.
    std::vector<KVQMsg> Received(int32_t type) const {
        return kvq_node_support::ReceivedKVQ(cti_->Lines(), type);
    }
    // The CTI_CONFIGURE_REQ messages (type 5) the CTI server received that send agent 5001 again: update kind
    // 3, table 5, one record, incremental, the record opening with the agent's skill target id.
    int AgentResends() const {
        int count = 0;
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind("@ recv 17 5 ", 0) != 0) continue;
            const std::string hex = line.substr(line.rfind(' ') + 1);
            auto word = [&](size_t offset) {
                if (hex.size() < 2 * (offset + 4)) return -1;
                uint32_t value = 0;
                for (size_t i = 0; i < 4; ++i)
                    value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16))
                             << (8 * i);
                return static_cast<int>(value);
            };
            if (word(4) == 3 && word(8) == 5 && word(12) == 1 && word(16) == 1 && word(20) == kAgent) ++count;
        }
        return count;
    }
    // Ticks until the CTI server has `count` messages of the type (at most 60 ticks).
    std::vector<KVQMsg> WaitFor(int32_t type, size_t count) {
        TickUntil([&] { return Received(type).size() >= count; }, 60);
        return Received(type);
    }
    // The application path comes up and the agent logs in to the chat MRD, available.
    void PathUpAndLogin() {
        KVQMsg up(KVQ_APP_PATH_UP_REQ);
        up.SetInt(KVQField::InvokeID, 11);
        up.SetInt(KVQField::ApplicationPathID, kPath);
        up.SetInt(KVQField::SessionID, kSession);
        up.SetInt(KVQField::IsSideA, 1);
        ASSERT_NO_FATAL_FAILURE(Send(up));
        ASSERT_EQ(WaitFor(KVQ_APP_PATH_UP_RESP, 1).size(), 1u) << cti_->Output() << a_->Output();
        KVQMsg login = Message(KVQ_MEDIA_LOGIN_REQ);
        login.SetInt(KVQField::AgentMode, 1);
        login.SetInt(KVQField::IsAvailable, 1);
        login.SetInt(KVQField::MaxTaskLimit, 1);
        login.SetInt(KVQField::ApplicationPathID, kPath);
        login.SetInt(KVQField::PeripheralID, 5000);
        ASSERT_NO_FATAL_FAILURE(Send(login));
        const std::vector<KVQMsg> answers = WaitFor(KVQ_MEDIA_LOGIN_RESP, 1);
        ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
        ASSERT_EQ(answers[0].GetInt(KVQField::Status), 0) << cti_->Output();
    }
    // The records of agent 5001 of peripheral 5000 that central-sim received with these elements.
    int AgentRecordsWith(const std::string& elements) const {
        int count = 0;
        for (const std::string& line : central_->Lines())
            if (line.rfind("@ agent-record ", 0) == 0 && line.find(" 5000 5001 ") != std::string::npos &&
                line.find(elements) != std::string::npos)
                ++count;
        return count;
    }
};

TEST_F(KVQAgentDuplexNodeTest, LoginNotReadyReadyAndLogoutInAChatMRD) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    // The central controller grants the peripheral's PD service: the agent's records reach it.
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 1, 40))
        << a_->Output();

    // The application path comes up: its one member (MRD 5, peripheral 5000) comes back with status 0.
    KVQMsg up(KVQ_APP_PATH_UP_REQ);
    up.SetInt(KVQField::InvokeID, 11);
    up.SetInt(KVQField::ApplicationPathID, kPath);
    up.SetInt(KVQField::SessionID, kSession);
    up.SetInt(KVQField::IsSideA, 1);
    ASSERT_NO_FATAL_FAILURE(Send(up));
    std::vector<KVQMsg> answers = WaitFor(KVQ_APP_PATH_UP_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 11);
    ASSERT_EQ(answers[0].Members().Count(), 1);
    EXPECT_EQ(answers[0].Members().GetMRDID(0), kChat);
    EXPECT_EQ(answers[0].Members().GetPeripheralID(0), 5000);

    // Media login to the chat MRD.
    KVQMsg login = Message(KVQ_MEDIA_LOGIN_REQ);
    login.SetInt(KVQField::AgentMode, 1);
    login.SetInt(KVQField::IsAvailable, 1);
    login.SetInt(KVQField::MaxTaskLimit, 1);
    login.SetInt(KVQField::ApplicationPathID, kPath);
    login.SetInt(KVQField::PeripheralID, 5000);
    ASSERT_NO_FATAL_FAILURE(Send(login));
    answers = WaitFor(KVQ_MEDIA_LOGIN_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0) << cti_->Output();

    // Not ready: the central controller is asked (PD 34 with KQ invoke id 2), and its answer completes it.
    const int asked = Count(*central_, "@ recv 130 34 ");
    KVQMsg notReady = Message(KVQ_MAKE_AGENT_NOT_READY_REQ);
    notReady.SetInt(KVQField::Reason, 7);
    ASSERT_NO_FATAL_FAILURE(Send(notReady));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 34 ", asked + 1, 30))
        << central_->Output() << a_->Output();
    EXPECT_TRUE(Received(KVQ_MAKE_AGENT_NOT_READY_RESP).empty());
    // int16 peripheral 5000, int16 0, int32 agent 5001, int32 MRD 5, int32 KQ invoke id 2 (not ready).
    std::string asking;
    for (const auto& line : central_->Lines())
        if (line.rfind("@ recv 130 34 ", 0) == 0) asking = line;
    EXPECT_NE(asking.find("88130000891300000500000002000000"), std::string::npos) << asking;
    uint8_t record[20] = {};
    platform::StoreU16(record, 5000);
    platform::StoreU16(record + 2, 1);
    platform::StoreU32(record + 4, kAgent);
    platform::StoreU32(record + 8, kChat);
    platform::StoreU32(record + 12, 2);
    platform::StoreU32(record + 16, 900);
    central_->Send("pd 35 " + platform::HexText(record, sizeof record));
    answers = WaitFor(KVQ_MAKE_AGENT_NOT_READY_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_MAKE_AGENT_NOT_READY_REQ);

    // Ready again, then logout: indications answered only on failure.
    KVQMsg ready = Message(KVQ_MAKE_AGENT_READY_IND);
    ASSERT_NO_FATAL_FAILURE(Send(ready));

    // A voice call in the voice MRD (not interruptible) interrupts the chat MRD: the application is told.
    for (const char* step : {"agent-state 5000 1001 12 0", "agent-state 5000 1001 12 3",
                             "agent-state 5000 1001 12 4 line=0 lines=0:0:1:0:12"}) {
        qtf_->Send(step);
        Tick();
    }
    answers = WaitFor(KVQ_AGENT_INTERRUPT_ADVISORY_EVENT, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::MRDID), kChat);
    EXPECT_EQ(answers[0].GetInt(KVQField::HZXAgentID), kAgent);
    // The application accepts it (with the advisory's invoke id); the call ends and the interrupt is done.
    KVQMsg accepted = Message(KVQ_AGENT_INTERRUPT_ACCEPTED_IND);
    accepted.SetInt(KVQField::InvokeID, answers[0].GetInt(KVQField::InvokeID));
    ASSERT_NO_FATAL_FAILURE(Send(accepted));
    for (int i = 0; i < 3; ++i) Tick();
    qtf_->Send("agent-state 5000 1001 12 3");
    answers = WaitFor(KVQ_AGENT_INTERRUPT_DONE_ADVISORY_EVENT, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::MRDID), kChat);
    const int records = Count(*central_, "@ agent-record ");
    EXPECT_EQ(AgentResends(), 0) << cti_->Output();
    KVQMsg logout = Message(KVQ_MEDIA_LOGOUT_IND);
    ASSERT_NO_FATAL_FAILURE(Send(logout));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record ", records + 1, 30)) << central_->Output();
    EXPECT_GT(Count(*central_, "@ agent-record 24 5000 5001 "), 0) << central_->Output();
    for (int i = 0; i < 5; ++i) Tick();
    // Logged out of the chat MRD, the agent's configuration record goes again to the CTI server.
    EXPECT_GE(AgentResends(), 1) << cti_->Output();
    EXPECT_TRUE(Received(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The central controller's configuration changes the chat skill groups of the agent logged in to the chat
// MRD: a skill group added to its row (6006) logs the agent in to it, available as the MRD; taken away again,
// it logs the agent out of it. central-sim receives each in the agent's records (MRD 5, skill group added or
// removed, its state record), and both sides end with the same model.
TEST_F(KVQAgentDuplexNodeTest, AConfigurationChangeLogsTheAgentInToAndOutOfAChatSkillGroup) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 1, 40))
        << a_->Output();
    ASSERT_NO_FATAL_FAILURE(PathUpAndLogin());

    const std::string login = " 34=5 5=6006 9=6006 10=14 11=0 12=0 14=0 13=0";
    central_->Send("unsolicited 5 1 1 " + SkillGroupInMRD(6006, 106, kChat).Hex());
    central_->Send("unsolicited 1 3 1 " + Agent({6001, 6005, 6006}).Hex());
    TickUntil([&] { return AgentRecordsWith(login) > 0; }, 40);
    EXPECT_EQ(AgentRecordsWith(login), 1) << central_->Output() << a_->Output();

    const std::string logout = " 9=6006 10=0 11=0 12=0 14=0 34=5 6=6006";
    central_->Send("unsolicited 1 3 1 " + Agent().Hex());
    TickUntil([&] { return AgentRecordsWith(logout) > 0; }, 40);
    EXPECT_EQ(AgentRecordsWith(logout), 1) << central_->Output() << a_->Output();
    // The other chat skill group stayed logged in: no record logs the agent out of it.
    EXPECT_EQ(AgentRecordsWith(" 6=6005"), 0) << central_->Output();
    EXPECT_TRUE(Received(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The same node with routing client 44 (the router, central-sim, serves it) and agent 5001 marked as having
// attributes (table 39): its logins need the central controller's word.
class KvqAttributeLoginDuplexNodeTest : public KVQAgentDuplexNodeTest {
  protected:
    static constexpr uint16_t kRoutingClient = 44;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase,
            std::vector<std::string>{"--pair", "20,21", "--pair-output-once", "--tick-ms", "0",
                                     "--log-messages"},
            30, &sim_, &central_, &qtf_, kRoutingClient, {&cti_, node_.Path() + "/cti.rec"}));
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::ClientsOnSideA(*sim_, *central_, {qtf_node_peers::kCtiHandle}));
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        central_->Send("section 13 1 1 " + rc.Hex());
        Configure();
        central_->Send("section 39 1 1 " + config_rows_test::Row().I32(kAgent).I32(5000).I32(1).Hex());
    }
    // The last PD message of the type central-sim received, as hex.
    std::string LastPD(int type) const {
        std::string last;
        const std::string head = "@ recv 130 " + std::to_string(type) + " ";
        for (const auto& line : central_->Lines())
            if (line.rfind(head, 0) == 0) last = line;
        return last;
    }
    // Has central-sim send PD `type` with the 12-byte answer {peripheral 5000, u16 word, agent, MRD} and,
    // when given, a fourth word.
    void Answer(int type, uint16_t word, int32_t mrd, int32_t invokeID = -1) {
        uint8_t record[16] = {};
        platform::StoreU16(record, 5000);
        platform::StoreU16(record + 2, word);
        platform::StoreU32(record + 4, kAgent);
        platform::StoreU32(record + 8, static_cast<uint32_t>(mrd));
        platform::StoreU32(record + 12, static_cast<uint32_t>(invokeID));
        central_->Send("pd " + std::to_string(type) + " " +
                       platform::HexText(record, invokeID == -1 ? 12 : sizeof record));
    }
};

// An agent with attributes logs in to the chat MRD: the central controller is asked
// (AGENT_ATTRIBUTE_LOGIN_REQ) and the application hears the login's answer only with the central controller's
// grant (AGENT_ATTRIBUTE_LOGIN_RESP); an answer for the voice MRD goes to the QTF. A task-limit override
// (ADD_ONE_TASK_LIMIT_OVERRIDE_REQ) is answered when the central controller's answer
// (ADD_ONE_TASK_LIMIT_OVERRIDE_RESP) comes, with the request's ids. Both sides end alike.
TEST_F(KvqAttributeLoginDuplexNodeTest, MrdAttributeLoginAndOverrideLimitWaitForTheCentralControllersAnswer) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 40))
        << a_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 1, 40))
        << a_->Output();

    KVQMsg login = Message(KVQ_MEDIA_LOGIN_REQ);
    login.SetInt(KVQField::AgentMode, 1);
    login.SetInt(KVQField::IsAvailable, 1);
    login.SetInt(KVQField::MaxTaskLimit, 1);
    login.SetInt(KVQField::ApplicationPathID, kPath);
    login.SetInt(KVQField::PeripheralID, 5000);
    ASSERT_NO_FATAL_FAILURE(Send(login));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 51 ", 1, 30)) << central_->Output() << a_->Output();
    // int16 peripheral 5000, 2 bytes padding, int32 agent 5001, int32 MRD 5.
    EXPECT_NE(LastPD(51).find("881300008913000005000000"), std::string::npos) << LastPD(51);
    for (int i = 0; i < 2; ++i) Tick();
    EXPECT_TRUE(Received(KVQ_MEDIA_LOGIN_RESP).empty()) << cti_->Output();
    Answer(52, 1, kChat);
    std::vector<KVQMsg> answers = WaitFor(KVQ_MEDIA_LOGIN_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_MEDIA_LOGIN_REQ);
    EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 800 + KVQ_MEDIA_LOGIN_REQ);

    // An answer for the voice MRD goes to the QTF as a CSTA private notification {28, agent, 0, response
    // code}: the router's result 31 is code 4.
    const size_t atQtf = QtfReceived(7).size();
    Answer(52, 31, 1);
    ASSERT_TRUE(TickUntil([&] { return QtfReceived(7).size() > atQtf; }, 30))
        << qtf_->Output() << a_->Output();
    EXPECT_NE(QtfReceived(7).back().find("1c000000891300000000000004000000"), std::string::npos)
        << QtfReceived(7).back();

    KVQMsg override = Message(KVQ_OVERRIDE_LIMIT_REQ);
    ASSERT_NO_FATAL_FAILURE(Send(override));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 39 ", 1, 30)) << central_->Output() << a_->Output();
    EXPECT_TRUE(Received(KVQ_OVERRIDE_LIMIT_RESP).empty()) << cti_->Output();
    Answer(40, 1, kChat, 700 + KVQ_OVERRIDE_LIMIT_REQ);
    answers = WaitFor(KVQ_OVERRIDE_LIMIT_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_OVERRIDE_LIMIT_REQ);
    EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 800 + KVQ_OVERRIDE_LIMIT_REQ);
    EXPECT_EQ(answers[0].GetUniqueInstanceID(), "desk-1");
    EXPECT_TRUE(Received(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    // Stray answers: one for a peripheral the node does not have is reported, one cut short is dropped; the
    // application hears nothing more and the pair goes on.
    uint8_t stray[12] = {};
    platform::StoreU16(stray, 5999);
    platform::StoreU16(stray + 2, 1);
    platform::StoreU32(stray + 4, kAgent);
    platform::StoreU32(stray + 8, kChat);
    central_->Send("pd 52 " + platform::HexText(stray, sizeof stray));
    platform::StoreU16(stray, 5000);
    central_->Send("pd 40 " + platform::HexText(stray, 8));
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "Event 0xA1088076: 5999 AgentAttributeLoginResp message", 1, 20))
        << a_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "ProcessPDMsgs: ADD_ONE_TASK_LIMIT_OVERRIDE_RESP of ", 1, 20))
        << a_->Output();
    EXPECT_EQ(Received(KVQ_OVERRIDE_LIMIT_RESP).size(), 1u) << cti_->Output();
    EXPECT_EQ(Received(KVQ_MEDIA_LOGIN_RESP).size(), 1u) << cti_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The application path goes down while the agent works a chat task (the agent is suspended in the MRD, to
// be initialised again) and comes back with two client sessions; the agent's next media login logs the
// suspended entry out first, its task ending with disposition 64 (the application disconnected, the path
// holding two sessions or more). central-sim receives the task's termination record once from the pair.
TEST_F(KVQAgentDuplexNodeTest, ALoginAfterThePathCameBackWithTwoSessionsEndsTheTaskAsDisconnected) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 1, 40))
        << a_->Output();
    ASSERT_NO_FATAL_FAILURE(PathUpAndLogin());
    for (const int32_t type : {KVQ_OFFER_TASK_IND, KVQ_START_TASK_IND}) {
        KVQMsg task = Message(type);
        task.SetTaskID(KVQField::TaskID, KVQTaskID{150001, 5, 0});
        task.SetInt(KVQField::SkillGroupID, -1);
        task.SetInt(KVQField::ServiceID, -1);
        ASSERT_NO_FATAL_FAILURE(Send(task));
    }
    // The task's start event (type 93) reached the CTI server.
    const auto started = [&] {
        int count = 0;
        for (const std::string& line : cti_->Lines()) count += line.rfind("@ recv 17 93 ", 0) == 0;
        return count;
    };
    TickUntil([&] { return started() > 0; }, 60);
    ASSERT_EQ(started(), 1) << cti_->Output() << a_->Output();

    KVQMsg down(KVQ_APP_PATH_DOWN_IND);
    down.SetInt(KVQField::ApplicationPathID, kPath);
    down.SetInt(KVQField::SessionID, kSession);
    down.SetInt(KVQField::IsSideA, 1);
    ASSERT_NO_FATAL_FAILURE(Send(down));
    for (const int32_t session : {kSession + 1, kSession + 2}) {
        KVQMsg up(KVQ_APP_PATH_UP_REQ);
        up.SetInt(KVQField::InvokeID, 20 + session);
        up.SetInt(KVQField::ApplicationPathID, kPath);
        up.SetInt(KVQField::SessionID, session);
        up.SetInt(KVQField::IsSideA, 1);
        ASSERT_NO_FATAL_FAILURE(Send(up));
    }
    ASSERT_EQ(WaitFor(KVQ_APP_PATH_UP_RESP, 3).size(), 3u) << cti_->Output() << a_->Output();

    KVQMsg login = Message(KVQ_MEDIA_LOGIN_REQ);
    login.SetInt(KVQField::AgentMode, 1);
    login.SetInt(KVQField::IsAvailable, 1);
    login.SetInt(KVQField::MaxTaskLimit, 1);
    login.SetInt(KVQField::ApplicationPathID, kPath);
    login.SetInt(KVQField::PeripheralID, 5000);
    ASSERT_NO_FATAL_FAILURE(Send(login));
    const std::vector<KVQMsg> answers = WaitFor(KVQ_MEDIA_LOGIN_RESP, 2);
    ASSERT_EQ(answers.size(), 2u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[1].GetInt(KVQField::Status), 0) << cti_->Output();

    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 30)) << central_->Output() << a_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    std::vector<std::string> records;
    for (const std::string& line : central_->Lines())
        if (line.rfind("@ recv 130 17 ", 0) == 0) records.push_back(line.substr(line.rfind(' ') + 1));
    ASSERT_EQ(records.size(), 1u) << central_->Output();
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    EXPECT_EQ(reporting_node_support::Word(records[0], kRecord), 150001) << records[0];
    EXPECT_EQ(reporting_node_support::Word(records[0], kRecord + 4), 5) << records[0];
    EXPECT_EQ(records[0].substr(2 * (kRecord + 13), 2), "40") << records[0];  // disposition 64
    EXPECT_EQ(reporting_node_support::Word(records[0], kRecord + 148), kChat) << records[0];

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace kvq_agent_duplex_node_test_local
