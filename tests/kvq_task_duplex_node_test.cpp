// The KVQ task messages end to end on a duplex pair: cti-sim (the CTI server "tlqsrv") sends task messages
// for peripheral 5000, whose agent 4001 (number 1001, skill group 6001) is configured by central-sim. Each
// refusal reaches the CTI server once from the pair as KVQ_FAILURE_RESP with the message's type, invoke ids,
// session id and status: an unknown agent (2), an MRD the agent has no entry in (3), an MRD the agent is
// logged out of (6), a task that does not exist (18) and an end for no task (19). Both sides end with the
// same model.
// Once qtf-sim has logged the agent in and made it ready, a task offered, started, paused, resumed, wrapped
// up and ended through cti-sim's messages is told to the CTI server with the task events of each step
// (created and offer, then a data update before start, pause, resume, wrap-up and end); the ended task's
// termination record reaches central-sim once on the TCD stream of peripheral 5000 (its PD service granted),
// and both sides end with the same model.
// An application starts its own task after a previous task id: the CTI server is answered with the next id
// (sequence number + 1) after the start and data update events, and the task's end gives its record, routed
// by the application. A desktop's agent initialisation (application path 80, agent 4001 in the chat MRD 5)
// announces one begun task: the agent initialisation is answered, the task is created on both sides with its
// created, data update, offer and start events, and its end gives its record.
// With Zelvo publishing enabled (deployment type 7) and zelvo-client connected to side A's QEX port, the
// handled task's end gives its record to the client too, as a TCDPub of peripheral 5000 in the task's MRD.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "central_rows.h"
#include "kvq_node_support.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "qex_node_support.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace kvq_task_duplex_node_test_local {

using namespace qtf_duplex_test;

class KVQTaskDuplexNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30));
        // A loaded machine may take many ticks to carry a message: the QTF's heartbeat keeps it in service.
        beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(4001, "1001", 6001)));
    }
    // A task message of agent `agent` in `mrd` for task 150001.`key`.0, invoke id 700 + its type.
    static KVQMsg Task(int32_t type, int32_t agent, int32_t mrd, int32_t key) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 700 + type);
        m.SetInt(KVQField::ClientInvokeID, 800 + type);
        m.SetInt(KVQField::MRDID, mrd);
        m.SetInt(KVQField::HZXAgentID, agent);
        m.SetTaskID(KVQField::TaskID, KVQTaskID{150001, key, 0});
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, -1);
        m.SetInt(KVQField::SessionID, 31);
        m.SetUniqueInstanceID("desk-1");
        return m;
    }
    // Sends the message from CTI server 1.
    void Send(const KVQMsg& m) { SendFromCti(kvq_node_support::RawLine(m), m.GetMsgType()); }
    // The KVQ_FAILURE_RESP bodies the CTI server received, decoded.
    std::vector<KVQMsg> Failures() const {
        std::vector<KVQMsg> out;
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind("@ recv 17 85 ", 0) != 0) continue;
            const std::string hex = line.substr(line.rfind(' ') + 1);
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            KVQMsg m(KVQ_FAILURE_RESP);
            if (bytes.size() >= 4 && m.Read(bytes.data() + 4, bytes.data() + bytes.size(), nullptr))
                out.push_back(m);
        }
        return out;
    }
    // The KVQ messages of a type the CTI server received, decoded.
    std::vector<KVQMsg> CtiReceived(int32_t type) const {
        return kvq_node_support::ReceivedKVQ(cti_->Lines(), type);
    }
    // The QTF logs agent 1001 in to skill group 101 and makes it ready.
    void LogAgentIn() {
        for (const std::string step : {"agent-state 5000 1001 101 0", "agent-state 5000 1001 101 3"}) {
            const size_t lines = central_->LineCount();
            qtf_->Send(step);
            TickUntil([&] { return central_->LineCount() != lines; }, 50);
        }
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    }
    // The class-17 message types the CTI server received from `from` (a line count) on, task events only.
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
    // Sends the message and ticks until the CTI server heard one more failure → its status, -1 for none.
    int32_t Refusal(const KVQMsg& m) {
        const size_t before = Failures().size();
        Send(m);
        TickUntil([&] { return Failures().size() > before; }, 100);
        const std::vector<KVQMsg> failures = Failures();
        if (failures.size() != before + 1) {
            ADD_FAILURE() << "failures " << failures.size() << " after " << before << "\n" << cti_->Output();
            return -1;
        }
        const KVQMsg& answer = failures.back();
        EXPECT_EQ(answer.GetInt(KVQField::Type), m.GetMsgType());
        EXPECT_EQ(answer.GetInt(KVQField::InvokeID), 700 + m.GetMsgType());
        EXPECT_EQ(answer.GetInt(KVQField::ClientInvokeID), 800 + m.GetMsgType());
        EXPECT_EQ(answer.GetInt(KVQField::SessionID), 31);
        EXPECT_EQ(answer.GetUniqueInstanceID(), "desk-1");
        return answer.GetInt(KVQField::Status);
    }
};

TEST_F(KVQTaskDuplexNodeTest, RefusedTaskMessagesAreAnsweredWithTheirStatusesOnceFromThePair) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    EXPECT_EQ(Refusal(Task(KVQ_OFFER_TASK_IND, 4999, 5, 1)), 2);
    EXPECT_EQ(Refusal(Task(KVQ_START_TASK_IND, 4001, 5, 1)), 3);
    EXPECT_EQ(Refusal(Task(KVQ_OFFER_TASK_IND, 4001, 1, 1)), 6);
    EXPECT_EQ(Refusal(Task(KVQ_PAUSE_TASK_IND, 4001, 1, 1)), 18);
    EXPECT_EQ(Refusal(Task(KVQ_END_TASK_IND, 4001, 1, 1)), 19);
    // A message that does not read is dropped without an answer.
    const size_t before = Failures().size();
    ASSERT_NE(cti_->Ask("raw 64 0100000007", "@ sent 64 "), "");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(Failures().size(), before);

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

TEST_F(KVQTaskDuplexNodeTest, ATaskRunsFromOfferToEndOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(LogAgentIn());
    const size_t from = cti_->LineCount();
    const std::vector<std::pair<int32_t, std::vector<int>>> steps = {
        {KVQ_OFFER_TASK_IND, {89, 92}},  {KVQ_START_TASK_IND, {91, 93}},  {KVQ_PAUSE_TASK_IND, {91, 94}},
        {KVQ_RESUME_TASK_IND, {91, 95}}, {KVQ_WRAPUP_TASK_IND, {91, 96}}, {KVQ_END_TASK_IND, {91, 97}}};
    std::vector<int> expected;
    for (const auto& [type, events] : steps) {
        KVQMsg message = Task(type, 4001, 1, 5);
        if (type == KVQ_END_TASK_IND) {
            message.SetInt(KVQField::HZXDisposition, 13);
            message.SetText(KVQField::WrapupData, "done");
        }
        ASSERT_NO_FATAL_FAILURE(Send(message));
        expected.insert(expected.end(), events.begin(), events.end());
        TickUntil([&] { return TaskEvents(from).size() >= expected.size(); }, 100);
        ASSERT_EQ(TaskEvents(from), expected) << type << "\n" << cti_->Output() << a_->Output();
    }
    EXPECT_TRUE(Failures().empty()) << cti_->Output();

    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    const std::string& record = tcd[0];
    EXPECT_EQ(Word(record, kRecord), 150001) << record;  // the task id
    EXPECT_EQ(Word(record, kRecord + 4), 5) << record;
    EXPECT_EQ(Word(record, kRecord + 120), 0) << record;
    EXPECT_EQ(Word(record, kRecord + 8), -1) << record;  // no call
    EXPECT_EQ(record.substr(2 * (kRecord + 12), 4), "190d")
        << record;                                          // routed by the router, disposition 13
    EXPECT_EQ(Word(record, kRecord + 88), 4001) << record;  // the agent
    EXPECT_EQ(Word(record, kRecord + 116), 1) << record;    // handled
    EXPECT_EQ(Word(record, kRecord + 148), 1) << record;    // the MRD
    EXPECT_EQ(Word(record, kRecord + 260), -1) << record;
    // The wrap-up data is the fifteenth text, after fourteen empty ones.
    EXPECT_EQ(record.substr(2 * (kRecord + 280 + 14 * 4), 16), "0400646f6e650000") << record;

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

TEST_F(KVQTaskDuplexNodeTest, AnApplicationTaskIsAnsweredWithItsIdAndEndsWithItsRecord) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_NO_FATAL_FAILURE(LogAgentIn());
    const size_t from = cti_->LineCount();
    // The application starts its own task after task 150001.9.0: the task is 150001.9.1.
    KVQMsg start = Task(KVQ_START_APPLICATION_TASK_REQ, 4001, 1, 0);
    start.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{150001, 9, 0});
    start.SetText(KVQField::ApplicationString1, "ticket 77");
    ASSERT_NO_FATAL_FAILURE(Send(start));
    TickUntil([&] { return !CtiReceived(KVQ_START_APPLICATION_TASK_RESP).empty(); }, 100);
    const std::vector<KVQMsg> answers = CtiReceived(KVQ_START_APPLICATION_TASK_RESP);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 700 + KVQ_START_APPLICATION_TASK_REQ);
    EXPECT_EQ(answers[0].GetUniqueInstanceID(), "desk-1");
    const KVQTaskID id = answers[0].GetTaskID(KVQField::TaskID);
    EXPECT_EQ(id.TaskDay, 150001);
    EXPECT_EQ(id.TaskRouterCallKey, 9);
    EXPECT_EQ(id.TaskRouterCallKeySequenceNum, 1);
    // The start event and a data update, then the end's data update and end event.
    KVQMsg end = Task(KVQ_END_TASK_IND, 4001, 1, 9);
    end.SetTaskID(KVQField::TaskID, KVQTaskID{150001, 9, 1});
    end.SetInt(KVQField::HZXDisposition, 13);
    ASSERT_NO_FATAL_FAILURE(Send(end));
    const std::vector<int> expected = {93, 91, 91, 97};
    TickUntil([&] { return TaskEvents(from).size() >= expected.size(); }, 100);
    EXPECT_EQ(TaskEvents(from), expected) << cti_->Output();
    EXPECT_TRUE(Failures().empty()) << cti_->Output();

    // The termination record: task 150001.9.1, routed by the application (26), disposition 13.
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;
    EXPECT_EQ(Word(tcd[0], kRecord), 150001) << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 4), 9) << tcd[0];
    EXPECT_EQ(tcd[0].substr(2 * (kRecord + 12), 4), "1a0d") << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 88), 4001) << tcd[0];

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

// The pair with Zelvo publishing: each side listens on its own QEX ports, and zelvo-client connects to
// side A's, recording what it receives.
class KVQTaskZelvoDuplexNodeTest : public KVQTaskDuplexNodeTest {
  protected:
    KVQTaskZelvoDuplexNodeTest() {
        // A peer that left must not take the test with it when a line is sent to it.
        std::signal(SIGPIPE, SIG_IGN);
        qexPorts_ = {qex_node_support::FreeLoopbackPort(), qex_node_support::FreeLoopbackPort(),
                     qex_node_support::FreeLoopbackPort(), qex_node_support::FreeLoopbackPort()};
        moreRegistry_ = [this](const std::string& machine, const char* side) {
            const bool a = side[0] == 'A';
            return qex_node_support::AppendQexListener(machine, kBase, qexPorts_[a ? 0 : 2],
                                                       qexPorts_[a ? 1 : 3]);
        };
    }
    void SetUp() override {
        KVQTaskDuplexNodeTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(std::count(qexPorts_.begin(), qexPorts_.end(), 0), 0);
        // Deployment type 7 with a peripheral of client type 30: Zelvo publishing is enabled.
        ASSERT_NO_FATAL_FAILURE(Section(40, Row().I32(2).I32(7).Str("label")));
    }
    void TearDown() override {
        if (zelvo_) zelvo_->Send("quit");
        KVQTaskDuplexNodeTest::TearDown();
    }
    // zelvo-client on side A's QEX port from sequence number 1.
    void StartZelvoClient() {
        zelvo_ = std::make_unique<ChildProcess>(
            ZELVO_CLIENT_PROGRAM,
            std::vector<std::string>{"--port", std::to_string(qexPorts_[0]), "--connect", "--start", "1",
                                     "--control", "--record", ZelvoRecord(), "--timeout-ms", "600000"});
    }
    std::string ZelvoRecord() const { return node_.Path() + "/zelvo.rec"; }
    // The whole lines the client recorded that hold `text` (a line still being written has no closing brace).
    std::vector<std::string> ZelvoReceived(const std::string& text) const {
        std::vector<std::string> lines;
        std::ifstream in(ZelvoRecord());
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.back() == '}' && line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // Ticks (at most `limit`) until the client recorded a line holding `text` → that line, or empty.
    std::string TickUntilZelvoReceived(const std::string& text, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            const auto lines = ZelvoReceived(text);
            if (!lines.empty()) return lines.back();
            if (!Tick()) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    std::vector<int> qexPorts_;
    std::unique_ptr<ChildProcess> zelvo_;
};

TEST_F(KVQTaskZelvoDuplexNodeTest, AHandledTaskEndsWithItsRecordAtTheZelvoClient) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QEXController::Started QEX service", 1, 20))
        << a_->Output() << "----\n"
        << b_->Output();
    ASSERT_TRUE(Shown(*a_, "QEX waiting for incoming connection", 1, kWaitMs)) << a_->Output();
    StartZelvoClient();
    ASSERT_NE(TickUntilZelvoReceived("\"msgType\":\"ConnectResponse\""), "")
        << zelvo_->Output() << a_->Output();
    ASSERT_NO_FATAL_FAILURE(LogAgentIn());

    // Task 150001.5.0 of agent 4001 in MRD 1 offered, started, wrapped up and ended with disposition 13.
    const size_t from = cti_->LineCount();
    std::vector<int> expected;
    const std::vector<std::pair<int32_t, std::vector<int>>> steps = {{KVQ_OFFER_TASK_IND, {89, 92}},
                                                                     {KVQ_START_TASK_IND, {91, 93}},
                                                                     {KVQ_WRAPUP_TASK_IND, {91, 96}},
                                                                     {KVQ_END_TASK_IND, {91, 97}}};
    for (const auto& [type, events] : steps) {
        KVQMsg message = Task(type, 4001, 1, 5);
        if (type == KVQ_END_TASK_IND) {
            message.SetInt(KVQField::HZXDisposition, 13);
            message.SetText(KVQField::WrapupData, "done");
        }
        ASSERT_NO_FATAL_FAILURE(Send(message));
        expected.insert(expected.end(), events.begin(), events.end());
        TickUntil([&] { return TaskEvents(from).size() >= expected.size(); }, 100);
        ASSERT_EQ(TaskEvents(from), expected) << type << "\n" << cti_->Output() << a_->Output();
    }
    EXPECT_TRUE(Failures().empty()) << cti_->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    EXPECT_EQ(Received(17).size(), 1u) << central_->Output();

    // The same record reaches the client once: the task's key, peripheral 5000 in MRD 1, handled with
    // disposition 13 by agent 4001, with its wrap-up data.
    const std::string tcd = TickUntilZelvoReceived("\"msgType\":\"TCDPub\"");
    ASSERT_NE(tcd, "") << zelvo_->Output() << a_->Output();
    for (const char* field : {"\"conversationID\":5,", "\"peripheralID\":5000,\"mrDomainID\":1,",
                              "\"callDisposition\":13,\"callDispositionFlag\":1,",
                              "\"destinationAgentSkillTargetID\":4001,", "\"wrapupData\":\"done\""})
        EXPECT_NE(tcd.find(field), std::string::npos) << field << "\n" << tcd;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(ZelvoReceived("\"msgType\":\"TCDPub\"").size(), 1u);

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

// A desktop re-announces its task through an agent initialisation: agent 4001 is in skill group 6001 (voice)
// and 6005 (MRD 5, chat), and application path 80 serves MRD 5 of peripheral 5000.
class KVQTaskInitDuplexNodeTest : public KVQTaskDuplexNodeTest {
  protected:
    static config_rows_test::Row SkillGroupInMRD(int32_t id, int32_t number, int32_t mrd) {
        config_rows_test::Row row;
        row.I32(id).I32(number).I32(0).I32(0).I32(id).U16(0).U16(5000).I32(mrd).U8(0).U8(0).U8(1).U8(0);
        return row.I32(0).I32(-1).Str("").Str("").Str("grp" + std::to_string(id)).Str("").Str("");
    }
    static config_rows_test::Row AgentInBoth() {
        config_rows_test::Row row;
        row.I32(4001).I32(-1).U16(5000).I32(-1).U16(2).U16(1).U16(0).U16(0).U8(0).U8(0).U8(1).U8(0).I32(-1);
        row.U8(0).U8(0);
        for (const char* text : {"", "secret", "1001", "ann.lee", "Ann", "Lee", "alee", "", ""})
            row.Str(text);
        return row.I32(6001).I32(6005).U16(3).U16(0);
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30));
        beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
        using central_rows::MediaRoutingDomainRow;
        central_->Send("section 27 1 1 " + central_rows::MediaClassRow(1, 3600, 30, -1).Hex());
        central_->Send("section 28 1 2 " +
                       MediaRoutingDomainRow(1, 1, "voice").Then(MediaRoutingDomainRow(5, 1, "chat")).Hex());
        central_->Send("section 5 1 2 " +
                       SkillGroupInMRD(6001, 101, 1).Then(SkillGroupInMRD(6005, 105, 5)).Hex());
        central_->Send("section 1 1 1 " + AgentInBoth().Hex());
        central_->Send("section 29 1 1 " + config_rows_test::Row().I32(70).I32(0).I32(0).Str("app").Hex());
        central_->Send("section 30 1 1 " + config_rows_test::Row().I32(80).I32(70).Hex());
        const size_t from = central_->LineCount();
        central_->Send("section 31 1 1 " + config_rows_test::Row().I32(80).I32(5).I32(5000).Hex());
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
    }
    // Ticks until the CTI server has `count` messages of the type (at most 100 ticks).
    std::vector<KVQMsg> WaitFor(int32_t type, size_t count) {
        TickUntil([&] { return CtiReceived(type).size() >= count; }, 100);
        return CtiReceived(type);
    }
};

TEST_F(KVQTaskInitDuplexNodeTest, ATaskInitialisationRecreatesTheTaskOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    KVQMsg up(KVQ_APP_PATH_UP_REQ);
    up.SetInt(KVQField::InvokeID, 11);
    up.SetInt(KVQField::ApplicationPathID, 80);
    up.SetInt(KVQField::SessionID, 31);
    up.SetInt(KVQField::IsSideA, 1);
    ASSERT_NO_FATAL_FAILURE(Send(up));
    ASSERT_EQ(WaitFor(KVQ_APP_PATH_UP_RESP, 1).size(), 1u) << cti_->Output() << a_->Output();

    KVQMsg begin(KVQ_BEGIN_AGENT_INIT_IND);
    begin.SetInt(KVQField::SessionID, 31);
    begin.SetInt(KVQField::ApplicationPathID, 80);
    ASSERT_NO_FATAL_FAILURE(Send(begin));
    KVQMsg init(KVQ_AGENT_INIT_REQ);
    init.SetInt(KVQField::MRDID, 5);
    init.SetInt(KVQField::InvokeID, 21);
    init.SetInt(KVQField::ClientInvokeID, 22);
    init.SetInt(KVQField::AgentID, 4001);
    init.SetInt(KVQField::AgentMode, 1);
    init.SetInt(KVQField::MaxTaskLimit, 2);
    init.SetInt(KVQField::NumTasks, 1);
    init.SetInt(KVQField::SessionID, 31);
    init.SetUniqueInstanceID("desk-1");
    ASSERT_NO_FATAL_FAILURE(Send(init));
    const size_t from = cti_->LineCount();
    // The desktop works on task 150002.4.0: offered 2 seconds, begun 5 seconds ago.
    KVQMsg task(KVQ_TASK_INIT_IND);
    task.SetTaskID(KVQField::TaskID, KVQTaskID{150002, 4, 0});
    task.SetInt(KVQField::MRDID, 5);
    task.SetInt(KVQField::InvokeID, 23);
    task.SetInt(KVQField::AgentID, 4001);
    task.SetInt(KVQField::SkillGroupID, -1);
    task.SetInt(KVQField::ServiceID, -1);
    task.SetInt(KVQField::TaskState, 1);
    task.SetInt(KVQField::OfferDuration, 2);
    task.SetInt(KVQField::BeginDuration, 5);
    task.SetInt(KVQField::SessionID, 31);
    task.SetText(KVQField::ApplicationString1, "chat 12");
    ASSERT_NO_FATAL_FAILURE(Send(task));
    const std::vector<KVQMsg> answers = WaitFor(KVQ_AGENT_INIT_RESP, 1);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0) << cti_->Output();
    EXPECT_EQ(answers[0].GetInt(KVQField::InvokeID), 21);
    std::vector<int> expected = {89, 91, 92, 93};
    TickUntil([&] { return TaskEvents(from).size() >= expected.size(); }, 100);
    ASSERT_EQ(TaskEvents(from), expected) << cti_->Output() << a_->Output();

    // The task ends as any other: its record reaches central-sim, routed by the router (25).
    KVQMsg end = Task(KVQ_END_TASK_IND, 4001, 5, 4);
    end.SetTaskID(KVQField::TaskID, KVQTaskID{150002, 4, 0});
    end.SetInt(KVQField::HZXDisposition, 13);
    ASSERT_NO_FATAL_FAILURE(Send(end));
    expected.insert(expected.end(), {91, 97});
    TickUntil([&] { return TaskEvents(from).size() >= expected.size(); }, 100);
    EXPECT_EQ(TaskEvents(from), expected) << cti_->Output();
    EXPECT_TRUE(Failures().empty()) << cti_->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;
    EXPECT_EQ(Word(tcd[0], kRecord), 150002) << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 4), 4) << tcd[0];
    EXPECT_EQ(tcd[0].substr(2 * (kRecord + 12), 4), "190d") << tcd[0];
    EXPECT_EQ(Word(tcd[0], kRecord + 148), 5) << tcd[0];  // the MRD

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

}  // namespace kvq_task_duplex_node_test_local
