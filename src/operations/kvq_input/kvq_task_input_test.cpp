// The KVQ task messages through the input frame: a task's life from offer to end, and the statuses of the
// checks answered to every present CTI server.
#include "operations/kvq_input/kvq_task_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/cti_task_events.h"
#include "cti/cti_task_test_support.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/task_table.h"
#include "operations/kvq_input/kvq_input.h"
#include "transport/pipe_test_support.h"

namespace kvq_task_input_test_local {

using namespace task_states;
using namespace kvq_task_input;
using cti_task_test::kAgentID;
using cti_task_test::kMRD;

class KVQTaskInputTest : public cti_task_test::TaskModelTest {
  protected:
    void SetUp() override {
        TaskModelTest::SetUp();
        SetXRBSendSink(&sink);
        // Two present CTI servers and one that is not.
        kvqBlocks.blocks = {{true, 1, 40}, {false, 2, 41}, {true, 3, 42}};
        SetCTICtrlBlockList(&kvqBlocks);
        BlockIn(CTI_ACTIVE);
        block->SetNumCTIServers(1);
    }
    void TearDown() override {
        SetCTICtrlBlockList(nullptr);
        SetXRBSendSink(nullptr);
        TaskModelTest::TearDown();
    }
    static KVQMsg Message(int32_t type, int32_t key, int32_t agentID = kAgentID, int32_t mrdID = kMRD) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 500 + type);
        m.SetInt(KVQField::ClientInvokeID, 600 + type);
        m.SetInt(KVQField::MRDID, mrdID);
        m.SetInt(KVQField::HZXAgentID, agentID);
        m.SetTaskID(KVQField::TaskID, KVQTaskID{9, key, 0});
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, cti_task_test::kServiceID);
        m.SetInt(KVQField::SessionID, 44);
        m.SetUniqueInstanceID("uid-1");
        return m;
    }
    // The KVQ answers sent since the last call: (destination, message).
    std::vector<std::pair<int, KVQMsg>> Answers() {
        std::vector<std::pair<int, KVQMsg>> out;
        const auto all = sink.Sent();
        for (size_t i = seen; i < all.size(); ++i) {
            KVQMsg m(all[i].messageType);
            m.Read(all[i].body.data() + 4, all[i].body.data() + all[i].body.size(), nullptr);
            out.emplace_back(all[i].destination, m);
        }
        seen = all.size();
        return out;
    }
    // The status of the one failure answer (copies to each present server alike), -1 for none.
    int32_t FailureStatus(int32_t type) {
        const auto answers = Answers();
        if (answers.empty()) return -1;
        EXPECT_EQ(answers.size(), 2u);
        for (const auto& [destination, m] : answers) {
            EXPECT_EQ(m.GetMsgType(), KVQ_FAILURE_RESP);
            EXPECT_EQ(m.GetInt(KVQField::Type), type);
        }
        return answers[0].second.GetInt(KVQField::Status);
    }
    TaskObj* Find(int32_t key) { return TaskObj::Of(PeripheralTasks(*agents).FindTaskObj(9, key, 0)); }
    std::vector<int> EventTypes() {
        std::vector<int> types;
        for (const cti_test::Sent& s : sent) types.push_back(s.type);
        sent.clear();
        return types;
    }

    transport_test::RecordingSink sink;
    CTICtrlBlockListRecord kvqBlocks;
    size_t seen = 0;
};

TEST_F(KVQTaskInputTest, ATaskGoesFromOfferToEndWithItsEvents) {
    ProcessKVQOfferTaskInd(Message(KVQ_OFFER_TASK_IND, 1));
    TaskObj* task = Find(1);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetState(), TS_OFFERED);
    EXPECT_EQ(task->GetServiceSkillTargetID(), cti_task_test::kServiceID);
    EXPECT_EQ(entry->GetNumTasksListed(), 1);
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTITaskCreatedEvent, kCTIOfferTaskEvent}));
    Advance(4);
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1));
    EXPECT_EQ(task->GetState(), TS_ACTIVE);
    EXPECT_EQ(task->GetAnsweredWithinServiceLevel(), 'Y');
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTITaskDataUpdateEvent, kCTIStartTaskEvent}));
    Advance(6);
    ProcessKVQPauseTaskInd(Message(KVQ_PAUSE_TASK_IND, 1));
    EXPECT_EQ(task->GetState(), TS_PAUSED);
    Advance(2);
    ProcessKVQResumeTaskInd(Message(KVQ_RESUME_TASK_IND, 1));
    EXPECT_EQ(task->GetState(), TS_ACTIVE);
    Advance(1);
    ProcessKVQWrapupTaskInd(Message(KVQ_WRAPUP_TASK_IND, 1));
    EXPECT_EQ(task->GetState(), TS_WRAPUP);
    EXPECT_EQ(EventTypes(),
              (std::vector<int>{kCTITaskDataUpdateEvent, kCTIPauseTaskEvent, kCTITaskDataUpdateEvent,
                                kCTIResumeTaskEvent, kCTITaskDataUpdateEvent, kCTIWrapupTaskEvent}));
    EXPECT_EQ(task->GetOfferDuration(), 4);
    EXPECT_EQ(task->GetActiveDuration(), 7);
    EXPECT_EQ(task->GetPausedDuration(), 2);
    // The offer and the start count once each on the service.
    EXPECT_EQ(elements.Sum(2), 1);   // calls offered today
    EXPECT_EQ(elements.Sum(17), 1);  // calls answered today
    EXPECT_EQ(elements.Sum(9), 4);   // answer wait time: the 4 seconds offered
    KVQMsg end = Message(KVQ_END_TASK_IND, 1);
    end.SetInt(KVQField::HZXDisposition, 13);
    ProcessKVQEndTaskInd(end);
    EXPECT_EQ(Find(1), nullptr);
    EXPECT_EQ(entry->GetNumTasksListed(), 0);
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTITaskDataUpdateEvent, kCTIEndTaskEvent}));
    // Processed indications are not answered.
    EXPECT_TRUE(Answers().empty());
}

TEST_F(KVQTaskInputTest, AnUnknownAgentIsAnsweredWithItsOwnIdsToEveryPresentServer) {
    ProcessKVQPauseTaskInd(Message(KVQ_PAUSE_TASK_IND, 1, 999));
    const auto answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, 40);
    EXPECT_EQ(answers[1].first, 42);
    const KVQMsg& m = answers[0].second;
    EXPECT_EQ(m.GetMsgType(), KVQ_FAILURE_RESP);
    EXPECT_EQ(m.GetInt(KVQField::Status), 2);
    EXPECT_EQ(m.GetInt(KVQField::Type), KVQ_PAUSE_TASK_IND);
    EXPECT_EQ(m.GetInt(KVQField::InvokeID), 500 + KVQ_PAUSE_TASK_IND);
    EXPECT_EQ(m.GetInt(KVQField::ClientInvokeID), 600 + KVQ_PAUSE_TASK_IND);
    EXPECT_EQ(m.GetInt(KVQField::SessionID), 44);
    EXPECT_EQ(m.GetUniqueInstanceID(), "uid-1");
}

TEST_F(KVQTaskInputTest, ChecksAnswerTheirStatusesAndChangeNothing) {
    // No MRD entry, logged out, an unknown skill group or service.
    ProcessKVQOfferTaskInd(Message(KVQ_OFFER_TASK_IND, 1, kAgentID, 6));
    EXPECT_EQ(FailureStatus(KVQ_OFFER_TASK_IND), 3);
    KVQMsg group = Message(KVQ_OFFER_TASK_IND, 1);
    group.SetInt(KVQField::SkillGroupID, 4242);
    ProcessKVQOfferTaskInd(group);
    EXPECT_EQ(FailureStatus(KVQ_OFFER_TASK_IND), 32);
    KVQMsg service = Message(KVQ_START_TASK_IND, 1);
    service.SetInt(KVQField::ServiceID, 4343);
    ProcessKVQStartTaskInd(service);
    EXPECT_EQ(FailureStatus(KVQ_START_TASK_IND), 33);
    // No task, then a state that does not take the message.
    ProcessKVQPauseTaskInd(Message(KVQ_PAUSE_TASK_IND, 1));
    EXPECT_EQ(FailureStatus(KVQ_PAUSE_TASK_IND), 18);
    ProcessKVQEndTaskInd(Message(KVQ_END_TASK_IND, 1));
    EXPECT_EQ(FailureStatus(KVQ_END_TASK_IND), 19);
    ProcessKVQOfferTaskInd(Message(KVQ_OFFER_TASK_IND, 1));
    ASSERT_NE(Find(1), nullptr);
    Answers();
    ProcessKVQWrapupTaskInd(Message(KVQ_WRAPUP_TASK_IND, 1));
    EXPECT_EQ(FailureStatus(KVQ_WRAPUP_TASK_IND), 19);
    ProcessKVQOfferTaskInd(Message(KVQ_OFFER_TASK_IND, 1));
    EXPECT_EQ(FailureStatus(KVQ_OFFER_TASK_IND), 19);
    // Another MRD or agent than the task's.
    agent->GetOrAddMRDListEntry(6)->SetStateAndInitTime(agent_state::READY);
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1, kAgentID, 6));
    EXPECT_EQ(FailureStatus(KVQ_START_TASK_IND), 20);
    agents->AddAgent("1002", 78, true)->GetOrAddMRDListEntry(kMRD)->SetStateAndInitTime(agent_state::READY);
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1, 78));
    EXPECT_EQ(FailureStatus(KVQ_START_TASK_IND), 22);
    EXPECT_EQ(Find(1)->GetState(), TS_OFFERED);
    entry->SetStateAndInitTime(agent_state::LOGOUT);
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1));
    EXPECT_EQ(FailureStatus(KVQ_START_TASK_IND), 6);
    EXPECT_EQ(Find(1)->GetState(), TS_OFFERED);
}

TEST_F(KVQTaskInputTest, AnInterruptedAgentsTaskEndsOnlyWithTheAllowEndFlag) {
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1));
    TaskObj* task = Find(1);
    ASSERT_NE(task, nullptr);
    task->SaveStateWhenInterrupted();
    task->SetState(TS_INTERRUPTED);
    entry->m_InterruptState = interrupt_state::kAccepted;
    Answers();
    ProcessKVQPauseTaskInd(Message(KVQ_PAUSE_TASK_IND, 1));
    EXPECT_EQ(FailureStatus(KVQ_PAUSE_TASK_IND), 19);
    ProcessKVQEndTaskInd(Message(KVQ_END_TASK_IND, 1));
    EXPECT_EQ(FailureStatus(KVQ_END_TASK_IND), 19);
    KVQMsg end = Message(KVQ_END_TASK_IND, 1);
    end.SetInt(KVQField::AllowTaskEndWhenInterrupted, 1);
    ProcessKVQEndTaskInd(end);
    EXPECT_EQ(FailureStatus(KVQ_END_TASK_IND), -1);
    EXPECT_EQ(Find(1), nullptr);
}

TEST_F(KVQTaskInputTest, ATaskThatCannotBeAllocatedIsAnsweredWithAFailure) {
    TaskPool::Of(*peripheral).Init(1, 1, peripheral);
    ProcessKVQOfferTaskInd(Message(KVQ_OFFER_TASK_IND, 1));
    ASSERT_NE(Find(1), nullptr);
    Answers();
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 2));
    EXPECT_EQ(FailureStatus(KVQ_START_TASK_IND), kvq_input_status::kNoTaskAvailable);
    EXPECT_EQ(Find(2), nullptr);
    EXPECT_EQ(entry->GetNumTasksListed(), 1);
}

TEST_F(KVQTaskInputTest, ABodyThatDoesNotReadIsDropped) {
    const KVQMsg pause = Message(KVQ_PAUSE_TASK_IND, 1);
    std::vector<uint8_t> body(4 + static_cast<size_t>(pause.GetLength()), 0);  // the CTI number first
    pause.Serialize(body.data() + 4);
    KVQMsg message(KVQ_PAUSE_TASK_IND);
    ASSERT_TRUE(kvq_input::Decode(KVQ_PAUSE_TASK_IND, body.data(), body.size(), &message));
    EXPECT_EQ(message.GetUniqueInstanceID(), "uid-1");
    // Cut inside the fixed part, inside the unique instance id, and before the CTI number ends.
    for (size_t length : {size_t{4 + 10}, body.size() - 3, size_t{2}})
        EXPECT_FALSE(kvq_input::Decode(KVQ_PAUSE_TASK_IND, body.data(), length, &message)) << length;
}

}  // namespace kvq_task_input_test_local
