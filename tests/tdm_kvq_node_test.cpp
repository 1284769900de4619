// A KVQ session through the CTI server on a qvo-tdm duplex pair: xrb-sim, central-sim (peripheral 5000, an
// ATT ACD of client type 12, with a voice skill group 6001 and a chat skill group 6005 in MRD 5, agent 5001
// "1001" in both, application path 80 whose member is MRD 5 of peripheral 5000), qtf-sim, cti-sim and
// qvo-tdm sides A and B. The application brings its path up and logs the agent in to the chat MRD: the
// answer carries the request's invoke id and the status only (no client invoke id, no unique instance id).
// A task offered, started and ended there is told to the CTI server with its task events, and its
// termination record reaches central-sim once on the TCD stream of peripheral 5000 in the TDM form (no
// routed targets, payload id or event times). Both sides end with the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "central_rows.h"
#include "kvq_node_support.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_kvq_node_test_local {

using namespace qtf_duplex_test;

constexpr int kClientType = 12;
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
config_rows_test::Row AgentInBothGroups(const std::vector<int32_t>& skillGroups = {6001, 6005}) {
    config_rows_test::Row row;
    row.I32(kAgent).I32(-1).U16(5000).I32(-1).U16(static_cast<uint16_t>(skillGroups.size())).U16(1);
    row.U16(0).U16(0).U8(0).U8(0).U8(1).U8(0).I32(-1).U8(0).U8(0);
    for (const char* text : {"", "secret", "1001", "ann.lee", "Ann", "Lee", "alee", "", ""}) row.Str(text);
    for (int32_t id : skillGroups) row.I32(id);
    return row.U16(3).U16(0);
}

class TdmKvqNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kClientType;
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(kClientType));
        using central_rows::MediaRoutingDomainRow;
        central_->Send("section 27 1 1 " + central_rows::MediaClassRow(1, 3600, 30, -1).Hex());
        central_->Send(
            "section 28 1 2 " +
            MediaRoutingDomainRow(1, 1, "voice").Then(MediaRoutingDomainRow(kChat, 1, "chat")).Hex());
        central_->Send("section 5 1 2 " +
                       SkillGroupInMRD(6001, 101, 1).Then(SkillGroupInMRD(6005, 105, kChat)).Hex());
        central_->Send("section 1 1 1 " + AgentInBothGroups().Hex());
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
    // A task message for task 150001.5.0 in the chat MRD.
    static KVQMsg Task(int32_t type) {
        KVQMsg m = Message(type);
        m.SetTaskID(KVQField::TaskID, KVQTaskID{150001, 5, 0});
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, -1);
        return m;
    }
    void Send(const KVQMsg& m) { SendFromCti(kvq_node_support::RawLine(m), m.GetMsgType()); }
    std::vector<KVQMsg> CtiReceived(int32_t type) const {
        return kvq_node_support::ReceivedKVQ(cti_->Lines(), type);
    }
    std::vector<KVQMsg> WaitFor(int32_t type, size_t count) {
        TickUntil([&] { return CtiReceived(type).size() >= count; }, 60);
        return CtiReceived(type);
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
        ASSERT_EQ(answers[0].GetInt(KVQField::Status), 0) << a_->Output();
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
    // The task event types (89 to 97) the CTI server received from line `from` on.
    std::vector<int> TaskEvents(size_t from) const {
        std::vector<int> types;
        const std::vector<std::string> lines = cti_->Lines();
        for (size_t i = from; i < lines.size(); ++i) {
            int type = 0;
            if (std::sscanf(lines[i].c_str(), "@ recv 17 %d ", &type) == 1 && type >= 89 && type <= 97)
                types.push_back(type);
        }
        return types;
    }
};

TEST_F(TdmKvqNodeTest, AnAgentLogsInToAChatMRDAndRunsATask) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());

    KVQMsg up(KVQ_APP_PATH_UP_REQ);
    up.SetInt(KVQField::InvokeID, 11);
    up.SetInt(KVQField::ApplicationPathID, kPath);
    up.SetInt(KVQField::SessionID, kSession);
    up.SetInt(KVQField::IsSideA, 1);
    ASSERT_NO_FATAL_FAILURE(Send(up));
    std::vector<KVQMsg> answers = WaitFor(KVQ_APP_PATH_UP_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);

    // Media login to the chat MRD: answered with the request's invoke id and the status only.
    KVQMsg login = Message(KVQ_MEDIA_LOGIN_REQ);
    login.SetInt(KVQField::AgentMode, 1);
    login.SetInt(KVQField::IsAvailable, 1);
    login.SetInt(KVQField::MaxTaskLimit, 1);
    login.SetInt(KVQField::ApplicationPathID, kPath);
    login.SetInt(KVQField::PeripheralID, 5000);
    ASSERT_NO_FATAL_FAILURE(Send(login));
    answers = WaitFor(KVQ_MEDIA_LOGIN_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0) << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_MEDIA_LOGIN_REQ);
    EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 0);
    EXPECT_EQ(answers[0].GetUniqueInstanceID(), "");

    // Offer, start and end of a task: its events reach the CTI server in order.
    const size_t from = cti_->LineCount();
    const std::vector<std::pair<int32_t, std::vector<int>>> steps = {
        {KVQ_OFFER_TASK_IND, {89, 92}}, {KVQ_START_TASK_IND, {91, 93}}, {KVQ_END_TASK_IND, {91, 97}}};
    std::vector<int> expected;
    for (const auto& [type, events] : steps) {
        KVQMsg message = Task(type);
        if (type == KVQ_END_TASK_IND) {
            message.SetInt(KVQField::HZXDisposition, 13);
            message.SetText(KVQField::WrapupData, "done");
        }
        ASSERT_NO_FATAL_FAILURE(Send(message));
        expected.insert(expected.end(), events.begin(), events.end());
        TickUntil([&] { return TaskEvents(from).size() >= expected.size(); }, 100);
        ASSERT_EQ(TaskEvents(from), expected) << type << "\n" << cti_->Output() << a_->Output();
    }
    EXPECT_TRUE(CtiReceived(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    const std::string& record = tcd[0];
    EXPECT_EQ(Word(record, kRecord), 150001) << record;
    EXPECT_EQ(Word(record, kRecord + 4), 5) << record;
    EXPECT_EQ(Word(record, kRecord + 8), -1) << record;
    EXPECT_EQ(record.substr(2 * (kRecord + 13), 2), "0d") << record;  // disposition 13
    EXPECT_EQ(Word(record, kRecord + 88), kAgent) << record;
    EXPECT_EQ(Word(record, kRecord + 116), 1) << record;  // handled
    EXPECT_EQ(Word(record, kRecord + 148), kChat) << record;
    for (size_t offset = 164; offset < 260; offset += 4)
        EXPECT_EQ(Word(record, kRecord + offset), 0) << offset;
    EXPECT_EQ(Word(record, kRecord + 260), -1) << record;
    EXPECT_EQ(record.substr(2 * (kRecord + 280 + 14 * 4), 16), "0400646f6e650000") << record;

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The central controller's configuration changes the chat skill groups of the agent logged in to the chat
// MRD: a skill group added to its row (6006) logs the agent in to it, available as the MRD; taken away again,
// it logs the agent out of it. central-sim receives each in the agent's records in the TDM form (skill group
// added or removed and its state record, no MRD element), and both sides end with the same model.
TEST_F(TdmKvqNodeTest, AConfigurationChangeLogsTheAgentInToAndOutOfAChatSkillGroup) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    ASSERT_NO_FATAL_FAILURE(PathUpAndLogin());

    const std::string login = " 5=6006 9=6006 10=14 11=0 12=0 14=0 13=0";
    central_->Send("unsolicited 5 1 1 " + SkillGroupInMRD(6006, 106, kChat).Hex());
    central_->Send("unsolicited 1 3 1 " + AgentInBothGroups({6001, 6005, 6006}).Hex());
    TickUntil([&] { return AgentRecordsWith(login) > 0; }, 40);
    EXPECT_EQ(AgentRecordsWith(login), 1) << central_->Output() << a_->Output();

    const std::string logout = " 9=6006 10=0 11=0 12=0 14=0 6=6006";
    central_->Send("unsolicited 1 3 1 " + AgentInBothGroups().Hex());
    TickUntil([&] { return AgentRecordsWith(logout) > 0; }, 40);
    EXPECT_EQ(AgentRecordsWith(logout), 1) << central_->Output() << a_->Output();
    EXPECT_EQ(AgentRecordsWith("34=5 5=6006"), 0) << central_->Output();
    EXPECT_EQ(AgentRecordsWith(" 6=6005"), 0) << central_->Output();
    EXPECT_TRUE(CtiReceived(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The central controller's answers in the TDM form: a task-limit override is answered when its
// ADD_ONE_TASK_LIMIT_OVERRIDE_RESP comes, with the request's invoke id and the result only; an
// AGENT_ATTRIBUTE_LOGIN_RESP (qvo-tdm has no attribute logins) is taken and changes nothing.
TEST_F(TdmKvqNodeTest, KvqOverrideLimitAnswerAndAStrayAttributeLoginAnswer) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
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
    std::vector<KVQMsg> answers = WaitFor(KVQ_MEDIA_LOGIN_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    ASSERT_EQ(answers[0].GetInt(KVQField::Status), 0) << a_->Output();

    ASSERT_NO_FATAL_FAILURE(Send(Message(KVQ_OVERRIDE_LIMIT_REQ)));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 39 ", 1, 30)) << central_->Output() << a_->Output();
    EXPECT_TRUE(CtiReceived(KVQ_OVERRIDE_LIMIT_RESP).empty()) << cti_->Output();
    // {u16 peripheral 5000, u16 task assigned 1, agent, MRD, the request's InvokeID}.
    uint8_t record[16] = {};
    platform::StoreU16(record, 5000);
    platform::StoreU16(record + 2, 1);
    platform::StoreU32(record + 4, kAgent);
    platform::StoreU32(record + 8, kChat);
    platform::StoreU32(record + 12, 700 + KVQ_OVERRIDE_LIMIT_REQ);
    central_->Send("pd 40 " + platform::HexText(record, sizeof record));
    answers = WaitFor(KVQ_OVERRIDE_LIMIT_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_OVERRIDE_LIMIT_REQ);
    EXPECT_EQ(answers[0].GetInt(KVQField::MRDID), kChat);
    EXPECT_EQ(answers[0].GetInt(KVQField::HZXAgentID), kAgent);
    EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 0);
    EXPECT_EQ(answers[0].GetUniqueInstanceID(), "");

    central_->Send("pd 52 " + platform::HexText(record, 12));
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Agent attribute response result 1", 1, 20)) << a_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CtiReceived(KVQ_MEDIA_LOGIN_RESP).size(), 1u) << cti_->Output();
    EXPECT_EQ(Count(*a_, "has no handler yet"), 0) << a_->Output();
    EXPECT_TRUE(CtiReceived(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// An agent-init session logs the agent in to the chat MRD: its answer comes from the session's record with
// the request's invoke id and the status only. A task the application starts itself is answered with its new
// id and raises no task events; its end reaches central-sim as one termination record carrying the task's
// call variable. Both sides end with the same model.
TEST_F(TdmKvqNodeTest, AnAgentInitSessionAndAnApplicationsOwnTask) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());

    KVQMsg up(KVQ_APP_PATH_UP_REQ);
    up.SetInt(KVQField::InvokeID, 11);
    up.SetInt(KVQField::ApplicationPathID, kPath);
    up.SetInt(KVQField::SessionID, kSession);
    up.SetInt(KVQField::IsSideA, 1);
    ASSERT_NO_FATAL_FAILURE(Send(up));
    ASSERT_EQ(WaitFor(KVQ_APP_PATH_UP_RESP, 1).size(), 1u) << cti_->Output() << a_->Output();

    KVQMsg begin = Message(KVQ_BEGIN_AGENT_INIT_IND);
    begin.SetInt(KVQField::ApplicationPathID, kPath);
    ASSERT_NO_FATAL_FAILURE(Send(begin));
    KVQMsg init = Message(KVQ_AGENT_INIT_REQ);
    init.SetInt(KVQField::AgentID, kAgent);
    init.SetInt(KVQField::AgentMode, 1);
    init.SetInt(KVQField::NumTasks, 0);
    ASSERT_NO_FATAL_FAILURE(Send(init));
    ASSERT_NO_FATAL_FAILURE(Send(Message(KVQ_END_AGENT_INIT_IND)));
    std::vector<KVQMsg> answers = WaitFor(KVQ_AGENT_INIT_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0) << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_AGENT_INIT_REQ);
    EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 0);
    EXPECT_EQ(answers[0].GetUniqueInstanceID(), "");

    const size_t from = cti_->LineCount();
    KVQMsg start = Message(KVQ_START_APPLICATION_TASK_REQ);
    start.SetInt(KVQField::SkillGroupID, -1);
    start.SetInt(KVQField::ServiceID, -1);
    // After task 150001.9.0: the task is 150001.9.1.
    start.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{150001, 9, 0});
    start.SetText(KVQField::CallVariable1, "order-7");
    ASSERT_NO_FATAL_FAILURE(Send(start));
    answers = WaitFor(KVQ_START_APPLICATION_TASK_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0) << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 0);
    const KVQTaskID id = answers[0].GetTaskID(KVQField::TaskID);
    ASSERT_EQ(id.TaskRouterCallKey, 9) << answers[0].ToString();
    EXPECT_EQ(id.TaskRouterCallKeySequenceNum, 1);
    EXPECT_TRUE(TaskEvents(from).empty()) << cti_->Output();

    KVQMsg end = Message(KVQ_END_TASK_IND);
    end.SetTaskID(KVQField::TaskID, id);
    end.SetInt(KVQField::HZXDisposition, 13);
    ASSERT_NO_FATAL_FAILURE(Send(end));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;
    EXPECT_EQ(Word(tcd[0], kRecord + 4), id.TaskRouterCallKey) << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 88), kAgent) << tcd[0];
    // The first call variable follows the empty digits dialed.
    EXPECT_EQ(tcd[0].substr(2 * (kRecord + 280 + 4), 18), "07006f726465722d37") << tcd[0];
    EXPECT_TRUE(CtiReceived(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The application takes its path down while the agent works on a chat task, and up again before the MRD's
// task life (0 seconds here: a task never dies of age, and a member down for a second is out of service) has
// passed: the path's member comes back into service and the task goes on. Taken down a second time and left
// down, the member goes out of service: the task of the agent, made work-not-ready by the path's loss, ends,
// and central-sim receives its termination record once. Both sides end with the same model.
TEST_F(TdmKvqNodeTest, APathLeftDownPastTheTaskLifeEndsTheTasksOfItsMRD) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    central_->Send("unsolicited 27 3 1 " + central_rows::MediaClassRow(1, 0, 30, -1).Hex());
    ASSERT_NO_FATAL_FAILURE(PathUpAndLogin());
    const size_t from = cti_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Send(Task(KVQ_OFFER_TASK_IND)));
    ASSERT_NO_FATAL_FAILURE(Send(Task(KVQ_START_TASK_IND)));
    TickUntil([&] { return TaskEvents(from).size() >= 4; }, 60);
    ASSERT_EQ(TaskEvents(from), (std::vector<int>{89, 92, 91, 93})) << cti_->Output() << a_->Output();

    KVQMsg down(KVQ_APP_PATH_DOWN_IND);
    down.SetInt(KVQField::InvokeID, 12);
    down.SetInt(KVQField::ApplicationPathID, kPath);
    down.SetInt(KVQField::SessionID, kSession);
    KVQMsg up(KVQ_APP_PATH_UP_REQ);
    up.SetInt(KVQField::InvokeID, 13);
    up.SetInt(KVQField::ApplicationPathID, kPath);
    up.SetInt(KVQField::SessionID, kSession);
    up.SetInt(KVQField::IsSideA, 1);
    ASSERT_NO_FATAL_FAILURE(Send(down));
    ASSERT_NO_FATAL_FAILURE(Send(up));
    std::vector<KVQMsg> answers = WaitFor(KVQ_APP_PATH_UP_RESP, 2);
    ASSERT_EQ(answers.size(), 2u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[1].GetInt(KVQField::Status), 0) << answers[1].ToString();
    EXPECT_EQ(answers[1].GetInt(KVQField::InvokeID), 13);
    ASSERT_EQ(answers[1].Members().Count(), 1) << answers[1].ToString();
    EXPECT_EQ(answers[1].Members().GetMRDID(0), kChat);
    EXPECT_EQ(answers[1].Members().GetPeripheralID(0), 5000);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Tick());
    EXPECT_TRUE(Received(17).empty()) << central_->Output() << a_->Output();

    ASSERT_NO_FATAL_FAILURE(Send(down));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 40)) << central_->Output() << a_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;
    EXPECT_EQ(Word(tcd[0], kRecord), 150001) << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 4), 5) << tcd[0];
    EXPECT_EQ(tcd[0].substr(2 * (kRecord + 13), 2), "00") << tcd[0];  // ended by the MRD's loss
    EXPECT_EQ(Word(tcd[0], kRecord + 88), kAgent) << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 148), kChat) << tcd[0];
    EXPECT_TRUE(CtiReceived(KVQ_FAILURE_RESP).empty()) << cti_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// An application's own task without a previous task id waits for a block of task ids, which central-sim
// never sends: when the block's time runs out the application is answered with status 23 (no task id) in the
// reduced form, and the task ends with reason 39; central-sim receives the block request once and the ended
// task's termination record. Both sides end with the same model.
TEST_F(TdmKvqNodeTest, AnApplicationTaskLeftWithoutATaskIDIsRefusedWhenTheIDsDoNotCome) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    ASSERT_NO_FATAL_FAILURE(PathUpAndLogin());
    KVQMsg start = Message(KVQ_START_APPLICATION_TASK_REQ);
    start.SetInt(KVQField::SkillGroupID, -1);
    start.SetInt(KVQField::ServiceID, -1);
    ASSERT_NO_FATAL_FAILURE(Send(start));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 129 27 ", 1, 5)) << central_->Output();
    const std::vector<KVQMsg> answers = WaitFor(KVQ_START_APPLICATION_TASK_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 23);
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_START_APPLICATION_TASK_REQ);
    EXPECT_EQ(answers[0].GetTaskID(KVQField::TaskID).TaskRouterCallKey, -1);
    EXPECT_EQ(answers[0].GetInt(KVQField::ClientInvokeID), 0);
    EXPECT_EQ(answers[0].GetUniqueInstanceID(), "");

    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(Count(*central_, "@ recv 129 27 "), 1) << central_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;
    EXPECT_EQ(tcd[0].substr(2 * (kRecord + 12), 4), "1a27") << tcd[0];  // routed by the application; 39
    EXPECT_EQ(Word(tcd[0], kRecord + 88), kAgent) << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 148), kChat) << tcd[0];

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The CTI server refuses a request while active: losing it takes the active application path out of service
// (the MRD's task life is 0 seconds here), so the agent's chat task ends and central-sim receives its
// termination record; once the CTI server is active again the application brings the path up anew and is
// answered with status 0. Both sides end with the same model.
TEST_F(TdmKvqNodeTest, LosingTheCtiServerTakesThePathDownUntilTheApplicationBringsItUp) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    central_->Send("unsolicited 27 3 1 " + central_rows::MediaClassRow(1, 0, 30, -1).Hex());
    ASSERT_NO_FATAL_FAILURE(PathUpAndLogin());
    const size_t from = cti_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Send(Task(KVQ_OFFER_TASK_IND)));
    ASSERT_NO_FATAL_FAILURE(Send(Task(KVQ_START_TASK_IND)));
    TickUntil([&] { return TaskEvents(from).size() >= 4; }, 60);
    ASSERT_EQ(TaskEvents(from).size(), 4u) << cti_->Output();

    const std::string active = "QVOInput: CTI server 1 active";
    const int before = Count(*a_, active);
    cti_->Send("send 3 1 1 1 5");
    TickUntil([&] { return Count(*a_, active) > before && !Received(17).empty(); }, 60);
    ASSERT_GT(Count(*a_, active), before) << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output() << a_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;
    EXPECT_EQ(Word(tcd[0], kRecord + 4), 5) << tcd[0];
    EXPECT_EQ(tcd[0].substr(2 * (kRecord + 13), 2), "00") << tcd[0];

    KVQMsg up(KVQ_APP_PATH_UP_REQ);
    up.SetInt(KVQField::InvokeID, 13);
    up.SetInt(KVQField::ApplicationPathID, kPath);
    up.SetInt(KVQField::SessionID, kSession);
    up.SetInt(KVQField::IsSideA, 1);
    ASSERT_NO_FATAL_FAILURE(Send(up));
    const std::vector<KVQMsg> answers = WaitFor(KVQ_APP_PATH_UP_RESP, 2);
    ASSERT_EQ(answers.size(), 2u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[1].GetInt(KVQField::InvokeID), 13);
    EXPECT_EQ(answers[1].GetInt(KVQField::Status), 0) << answers[1].ToString();
    EXPECT_EQ(answers[1].Members().Count(), 1) << answers[1].ToString();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace tdm_kvq_node_test_local
