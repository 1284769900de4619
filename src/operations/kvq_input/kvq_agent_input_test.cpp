// The KVQ agent messages through the input frame: the answers of the checks (indications with
// KVQ_FAILURE_RESP, requests with their own response), the agent's task queries and the agent init checks.
#include "operations/kvq_input/kvq_agent_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "cti/cti_task_test_support.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/multichannel/media_domains.h"
#include "model/multichannel/task_table.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"

namespace kvq_agent_input_test_local {

using cti_task_test::kAgentID;
using cti_task_test::kMRD;

class KVQAgentInputTest : public cti_task_test::TaskModelTest {
  protected:
    void SetUp() override {
        TaskModelTest::SetUp();
        SetXRBSendSink(&sink);
        kvqBlocks.blocks = {{true, 1, 40}};
        SetCTICtrlBlockList(&kvqBlocks);
    }
    void TearDown() override {
        SetCTICtrlBlockList(nullptr);
        SetXRBSendSink(nullptr);
        TaskModelTest::TearDown();
    }
    static KVQMsg Message(int32_t type, int32_t agentID = kAgentID, int32_t mrdID = kMRD) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 500 + type);
        m.SetInt(KVQField::ClientInvokeID, 600 + type);
        m.SetInt(KVQField::MRDID, mrdID);
        m.SetInt(KVQField::HZXAgentID, agentID);
        m.SetInt(KVQField::AgentID, agentID);
        m.SetInt(KVQField::SessionID, 44);
        m.SetUniqueInstanceID("uid-1");
        return m;
    }
    static void Process(const KVQMsg& m) {
        for (const kvq_agent_input::Handler& h : kvq_agent_input::Handlers())
            if (h.type == m.GetMsgType()) return h.process(m);
        ADD_FAILURE() << "no handler of type " << m.GetMsgType();
    }
    // The KVQ messages sent since the last call.
    std::vector<KVQMsg> Answers() {
        std::vector<KVQMsg> out;
        const auto all = sink.Sent();
        for (size_t i = seen; i < all.size(); ++i) {
            KVQMsg m(all[i].messageType);
            EXPECT_TRUE(m.Read(all[i].body.data() + 4, all[i].body.data() + all[i].body.size(), nullptr));
            out.push_back(m);
        }
        seen = all.size();
        return out;
    }
    // The bytes of the last KVQ message sent (after the CTI number).
    std::vector<uint8_t> LastImage() {
        const auto all = sink.Sent();
        if (all.empty()) return {};
        return std::vector<uint8_t>(all.back().body.begin() + 4, all.back().body.end());
    }
    // A task of the agent in the MRD, filed in the peripheral's task table: active, in skill group 6005,
    // routed by the application, with a script selector and its first call variable.
    TaskObj* TableTask(int32_t key) {
        TaskObj* task = FileTask(key);
        task->SetSkillGroupSTID(6005);
        task->SetPeripheralCallType(task_routed_by::kRoutedByApplication);
        task->SetScriptSelector("chat-1");
        const char values[kTaskVariableCount][41] = {"cv1"};
        task->SetPeripheralVariables(values, 1);
        task->SetState(task_states::TS_ACTIVE);
        PeripheralTasks(*agents).AddTaskObj(task);
        return task;
    }
    transport_test::RecordingSink sink;
    CTICtrlBlockListRecord kvqBlocks;
    size_t seen = 0;
};

// Each check failure is answered once: indications with KVQ_FAILURE_RESP of their type, requests with their
// own response; the invoke ids and the unique instance id come back.
TEST_F(KVQAgentInputTest, CheckFailuresAreAnsweredByKind) {
    struct Case {
        int32_t type;
        int32_t agent;
        int32_t mrd;
        int32_t answerType;
        int32_t status;
    };
    const Case cases[] = {
        {KVQ_MEDIA_LOGOUT_IND, 9999, kMRD, KVQ_FAILURE_RESP, 2},
        {KVQ_MAKE_AGENT_ROUTABLE_IND, 9999, kMRD, KVQ_FAILURE_RESP, 2},
        {KVQ_MAKE_AGENT_READY_IND, kAgentID, 9, KVQ_FAILURE_RESP, 3},
        {KVQ_AGENT_INTERRUPT_ACCEPTED_IND, 9999, kMRD, KVQ_FAILURE_RESP, 2},
        {KVQ_AGENT_INTERRUPT_UNACCEPTED_IND, 9999, kMRD, KVQ_FAILURE_RESP, 2},
        {KVQ_MAKE_AGENT_NOT_READY_REQ, 9999, kMRD, KVQ_MAKE_AGENT_NOT_READY_RESP, 2},
        {KVQ_MAKE_AGENT_NOT_READY_REQ, kAgentID, 9, KVQ_MAKE_AGENT_NOT_READY_RESP, 3},
        {KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, 9999, kMRD, KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, 2},
        {KVQ_CHANGE_MAX_TASK_LIMIT_REQ, 9999, kMRD, KVQ_CHANGE_MAX_TASK_LIMIT_RESP, 2},
        {KVQ_OVERRIDE_LIMIT_REQ, 9999, kMRD, KVQ_OVERRIDE_LIMIT_RESP, 2},
        {KVQ_AGENT_INIT_REQ, 9999, kMRD, KVQ_AGENT_INIT_RESP, 2},
        {KVQ_AGENT_INIT_REQ, kAgentID, 1, KVQ_AGENT_INIT_RESP, 11},
        {KVQ_GET_AGENT_TASKS_REQ, kAgentID, 9, KVQ_GET_AGENT_TASKS_RESP, 3},
        {KVQ_SNAPSHOT_TASK_REQ, 9999, kMRD, KVQ_SNAPSHOT_TASK_RESP, 2},
        {KVQ_SNAPSHOT_TASK_REQ, kAgentID, 9, KVQ_SNAPSHOT_TASK_RESP, 3},
        {KVQ_SNAPSHOT_TASK_REQ, kAgentID, kMRD, KVQ_SNAPSHOT_TASK_RESP, 18},  // no such task
    };
    for (const Case& c : cases) {
        Process(Message(c.type, c.agent, c.mrd));
        const std::vector<KVQMsg> answers = Answers();
        ASSERT_EQ(answers.size(), 1u) << c.type;
        const KVQMsg& a = answers[0];
        EXPECT_EQ(a.GetMsgType(), c.answerType) << c.type;
        EXPECT_EQ(a.GetInt(KVQField::Status), c.status) << c.type;
        EXPECT_EQ(a.GetInt(KVQField::InvokeID), 500 + c.type);
        EXPECT_EQ(a.GetInt(KVQField::ClientInvokeID), 600 + c.type);
        EXPECT_EQ(a.GetUniqueInstanceID(), "uid-1");
        if (c.answerType == KVQ_FAILURE_RESP) {
            EXPECT_EQ(a.GetInt(KVQField::Type), c.type);
        }
    }
}

// The agent's tasks in the MRD come back in task-list order; more than 256 give status 43 and no ids; an
// agent logged out of the MRD is refused with 6.
TEST_F(KVQAgentInputTest, GetAgentTasksListsTheTasks) {
    FileTask(1);
    FileTask(2);
    Process(Message(KVQ_GET_AGENT_TASKS_REQ));
    std::vector<KVQMsg> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].GetInt(KVQField::NumTasks), 2);
    EXPECT_EQ(answers[0].GetTaskIDs(), (std::vector<KVQTaskID>{{9, 1, 0}, {9, 2, 0}}));

    for (int32_t key = 3; key <= 257; ++key) FileTask(key);
    Process(Message(KVQ_GET_AGENT_TASKS_REQ));
    answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 43);
    EXPECT_EQ(answers[0].GetInt(KVQField::NumTasks), 0);
    EXPECT_TRUE(answers[0].GetTaskIDs().empty());

    entry->SetStateAndInitTime(agent_state::LOGOUT);
    Process(Message(KVQ_GET_AGENT_TASKS_REQ));
    answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 6);
}

// The agent tasks request: begin, one tasks event per logged-in MRD, end; an unknown agent gets only the
// begin and the end; session -1 sends nothing.
TEST_F(KVQAgentInputTest, AgentTasksRequestEvent) {
    FileTask(1);
    KVQMsg request = Message(KVQ_AGENT_TASKS_REQUEST_EVENT);
    request.SetInt(KVQField::SendTasksInAllMRDs, 1);
    Process(request);
    std::vector<int32_t> types;
    for (const KVQMsg& m : Answers()) types.push_back(m.GetMsgType());
    EXPECT_EQ(types, (std::vector<int32_t>{KVQ_AGENT_TASKS_BEGIN_EVENT, KVQ_AGENT_TASKS_EVENT,
                                           KVQ_AGENT_TASKS_END_EVENT}));

    request.SetInt(KVQField::HZXAgentID, 9999);
    Process(request);
    types.clear();
    for (const KVQMsg& m : Answers()) types.push_back(m.GetMsgType());
    EXPECT_EQ(types, (std::vector<int32_t>{KVQ_AGENT_TASKS_BEGIN_EVENT, KVQ_AGENT_TASKS_END_EVENT}));

    EXPECT_EQ(kvq_agent_input::SendAgentTasksEvents(agent, -1, {kMRD}), 0);
    EXPECT_EQ(kvq_agent_input::SendAgentTasksEvents(agent, 44, {}), -1);
    EXPECT_TRUE(Answers().empty());
}

// A snapshot task request of a task in the table is answered with the request's ids and the task's snapshot:
// the fixed part of the response byte for byte, then its strings and call variables.
TEST_F(KVQAgentInputTest, SnapshotTaskAnswersTheTasksSnapshot) {
    TableTask(1);
    KVQMsg request = Message(KVQ_SNAPSHOT_TASK_REQ);
    request.SetTaskID(KVQField::TaskID, {9, 1, 0});
    Process(request);
    const std::vector<KVQMsg> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].GetMsgType(), KVQ_SNAPSHOT_TASK_RESP);
    const std::vector<uint8_t> image = LastImage();
    ASSERT_GE(image.size(), 68u);
    // InvokeID, MRDID, HZXAgentID, TaskID (3 words), Status, SkillGroupID, ServiceID, TaskState, the five
    // durations (offer, begin, interrupt, pause, wrap-up: no time has passed), ClientInvokeID,
    // ApplicationRouted.
    const int32_t golden[17] = {614, kMRD, kAgentID, 9, 1, 0, 0, 6005, 300, 1, 0, 0, 0, 0, 0, 714, 1};
    for (size_t i = 0; i < 17; ++i)
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(image.data() + 4 * i)), golden[i]) << "word " << i;
    EXPECT_EQ(answers[0].GetText(KVQField::ScriptSelector), "chat-1");
    EXPECT_EQ(answers[0].GetText(KVQField::CallVariable1), "cv1");
    EXPECT_EQ(answers[0].GetUniqueInstanceID(), "uid-1");

    // Logged out of the MRD: refused with 6, the task untouched.
    entry->SetStateAndInitTime(agent_state::LOGOUT);
    Process(request);
    const std::vector<KVQMsg> refused = Answers();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].GetInt(KVQField::Status), 6);
    EXPECT_EQ(refused[0].GetTaskID(KVQField::TaskID), (KVQTaskID{9, 1, 0}));
}

// The agent tasks request: after the tasks event of the MRD, one snapshot event per task found in the table,
// in id order; with more than 256 tasks the tasks event carries none but every snapshot still follows.
TEST_F(KVQAgentInputTest, AgentTasksEventsAreFollowedBySnapshots) {
    TableTask(1);
    FileTask(2);  // in the MRD entry, not in the task table: no snapshot
    TableTask(3);
    EXPECT_EQ(kvq_agent_input::SendAgentTasksEvents(agent, 44, {kMRD}), 1);
    std::vector<KVQMsg> sent = Answers();
    std::vector<int32_t> types;
    for (const KVQMsg& m : sent) types.push_back(m.GetMsgType());
    ASSERT_EQ(types, (std::vector<int32_t>{KVQ_AGENT_TASKS_BEGIN_EVENT, KVQ_AGENT_TASKS_EVENT,
                                           KVQ_SNAPSHOT_TASK_EVENT, KVQ_SNAPSHOT_TASK_EVENT,
                                           KVQ_AGENT_TASKS_END_EVENT}));
    EXPECT_EQ(sent[1].GetInt(KVQField::NumTasks), 3);
    EXPECT_EQ(sent[2].GetTaskID(KVQField::TaskID), (KVQTaskID{9, 1, 0}));
    EXPECT_EQ(sent[3].GetTaskID(KVQField::TaskID), (KVQTaskID{9, 3, 0}));
    for (const KVQMsg* m : {&sent[2], &sent[3]}) {
        EXPECT_EQ(m->GetInt(KVQField::SessionID), 44);
        EXPECT_EQ(m->GetInt(KVQField::MRDID), kMRD);
        EXPECT_EQ(m->GetInt(KVQField::HZXAgentID), kAgentID);
        EXPECT_EQ(m->GetInt(KVQField::SkillGroupID), 6005);
        EXPECT_EQ(m->GetInt(KVQField::TaskState), task_states::TS_ACTIVE);
        EXPECT_EQ(m->GetInt(KVQField::ApplicationRouted), 1);
        EXPECT_EQ(m->GetText(KVQField::ScriptSelector), "chat-1");
    }

    for (int32_t key = 4; key <= 258; ++key) TableTask(key);
    EXPECT_EQ(kvq_agent_input::SendAgentTasksEvents(agent, 44, {kMRD}), 1);
    sent = Answers();
    ASSERT_EQ(sent.size(), 2u + 1u + 257u);
    EXPECT_EQ(sent[1].GetInt(KVQField::NumTasks), 0);
    EXPECT_TRUE(sent[1].GetTaskIDs().empty());
    EXPECT_EQ(sent[258].GetTaskID(KVQField::TaskID), (KVQTaskID{9, 258, 0}));
}

// An agent init request for a configured MRD in which the agent has no entry yet makes the entry and goes
// on to the agent model; an MRD that is not configured is refused with 3 and makes none.
TEST_F(KVQAgentInputTest, AgentInitMakesTheEntryOfAConfiguredMRD) {
    media_domains::InstallTableSetUp();
    // MRD 6 of media class 1, not interruptible, its name.
    config_rows_test::Row row;
    row.I32(6).I32(1).U8(0).U8(0).U8(0).U8(0).I32(-1).I32(-1).I32(20).U16(1).U16(0);
    row.I32(-1).I32(0).I32(0).I32(0).Str("chat6").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::MediaRoutingDomainConfigRecord record;
    config_rows_test::RecordingReporter reporter;
    ASSERT_TRUE(config_rows::MediaRoutingDomainConfigRecord::Read(
        1, cursor, row.bytes.data() + row.bytes.size(), record, reporter));
    QVOCtrlBlock& block = *info->GetQVOCB();
    ASSERT_NE(media_domains::AddMediaRoutingDomain(block, record), nullptr);
    ASSERT_EQ(agent->GetMRDListEntry(6), nullptr);

    Process(Message(KVQ_AGENT_INIT_REQ, kAgentID, 6));
    EXPECT_NE(agent->GetMRDListEntry(6), nullptr);
    EXPECT_EQ(agent->FindOrCreateMRDListEntry(6), agent->FindOrCreateMRDListEntry(6));
    // Whatever the agent model answers, it is not the missing entry's refusal.
    for (const KVQMsg& m : Answers()) EXPECT_NE(m.GetInt(KVQField::Status), 3);

    Process(Message(KVQ_AGENT_INIT_REQ, kAgentID, 8));
    const std::vector<KVQMsg> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].GetInt(KVQField::Status), 3);
    EXPECT_EQ(agent->GetMRDListEntry(8), nullptr);
    media_domains::RemoveMediaRoutingDomain(block, 6);
}

}  // namespace kvq_agent_input_test_local
