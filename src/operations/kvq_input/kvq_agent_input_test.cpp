// The KVQ agent messages through the input frame: the answers of the checks (indications with
// KVQ_FAILURE_RESP, requests with their own response), the agent's task queries and the agent init checks.
#include "operations/kvq_input/kvq_agent_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/cti_task_test_support.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/multichannel/task_table.h"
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

}  // namespace kvq_agent_input_test_local
