// The KVQ task messages through the input frame: a task's life from offer to end, and the statuses of the
// checks answered to every present CTI server.
#include "operations/kvq_input/kvq_task_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cti/cti_task_events.h"
#include "cti/cti_task_test_support.h"
#include "foundation/lnq/lnq_library.h"
#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral_test_support.h"
#include "operations/app_paths/task_init_processing.h"
#include "operations/kq_link/task_ids.h"
#include "operations/kvq_input/kvq_input.h"
#include "operations/kvq_input/kvq_task_listeners.h"
#include "operations/kvq_input/kvq_task_requests.h"
#include "statistics/skill_group/agent_group_perform.h"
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
            if (all[i].messageClass != kKVQMessageClass) continue;  // the request for task ids, say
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
    // A pool that can no longer grow (its maximum alone would not stop it).
    TaskPool::Of(*peripheral).Init(1, 0, peripheral);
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

// The application's own tasks: an id from the previous one, or a spare one; without any the task waits and
// the answer comes when the control block has ids.
TEST_F(KVQTaskInputTest, ApplicationTasksAreAnsweredWithTheirIds) {
    kvq_task_requests::InstallTaskRequests();
    KVQMsg offer = Message(KVQ_OFFER_APPLICATION_TASK_REQ, 0);
    offer.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{5, 100, 2});
    ProcessKVQOfferApplicationTaskReq(offer);
    auto answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].second.GetMsgType(), KVQ_OFFER_APPLICATION_TASK_RESP);
    EXPECT_EQ(answers[0].second.GetInt(KVQField::Status), 0);
    EXPECT_EQ(answers[0].second.GetInt(KVQField::InvokeID), 500 + KVQ_OFFER_APPLICATION_TASK_REQ);
    const KVQTaskID given = answers[0].second.GetTaskID(KVQField::TaskID);
    EXPECT_EQ((TaskID{given.TaskDay, given.TaskRouterCallKey, given.TaskRouterCallKeySequenceNum}),
              (TaskID{5, 100, 3}));
    TaskObj* offered = TaskObj::Of(PeripheralTasks(*agents).FindTaskObj(5, 100, 3));
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered->GetState(), TS_OFFERED);
    EXPECT_EQ(offered->GetPeripheralCallType(), task_routed_by::kRoutedByApplication);
    EXPECT_EQ(offered->GetLastTaskControlMsg(), task_messages::kOfferApplicationTask);
    EXPECT_TRUE(EventTypes().empty());

    // No previous id and no spare id: the task waits without an answer.
    KVQMsg start = Message(KVQ_START_APPLICATION_TASK_REQ, 0);
    start.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{-1, -1, -1});
    start.SetInt(KVQField::XferInWhileLoggedOut, 1);
    ProcessKVQStartApplicationTaskReq(start);
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(entry->GetNumTasksListed(), 2);
    TaskIDs(*block, *info).ProcessBlockOfTaskIDs(3, 77, 9000);
    answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].second.GetMsgType(), KVQ_START_APPLICATION_TASK_RESP);
    EXPECT_EQ(answers[0].second.GetInt(KVQField::InvokeID), 500 + KVQ_START_APPLICATION_TASK_REQ);
    EXPECT_EQ(answers[0].second.GetTaskID(KVQField::TaskID).TaskRouterCallKey, 9000);
    TaskObj* started = TaskObj::Of(PeripheralTasks(*agents).FindTaskObj(77, 9000, 0));
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->GetState(), TS_ACTIVE);
    EXPECT_TRUE(started->IsTransferIn());

    // With a spare id the start is answered at once, after its start and data update events.
    start.SetInt(KVQField::XferInWhileLoggedOut, 0);
    ProcessKVQStartApplicationTaskReq(start);
    answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].second.GetTaskID(KVQField::TaskID).TaskRouterCallKey, 9001);
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTIStartTaskEvent, kCTITaskDataUpdateEvent}));
}

// Refusals answer with the request's own response, the status and no task id, and leave no task behind.
TEST_F(KVQTaskInputTest, RefusedApplicationTasksLeaveNothingBehind) {
    const auto refusal = [&](const KVQMsg& m) {
        const auto answers = Answers();
        EXPECT_EQ(answers.size(), 2u);
        if (answers.empty()) return -1;
        EXPECT_EQ(answers[0].second.GetMsgType(), m.GetMsgType() + 1);
        EXPECT_EQ(answers[0].second.GetTaskID(KVQField::TaskID).TaskDay, -1);
        return answers[0].second.GetInt(KVQField::Status);
    };
    KVQMsg m = Message(KVQ_OFFER_APPLICATION_TASK_REQ, 0);
    m.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{5, 100, 2});
    ProcessKVQOfferApplicationTaskReq(m);
    Answers();
    // The same previous id again names the task that exists now.
    ProcessKVQOfferApplicationTaskReq(m);
    EXPECT_EQ(refusal(m), kvq_input_status::kStateRefused);
    // Context data that do not read as a context.
    m.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{5, 200, 0});
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    m.SetECC(sizeof garbage, garbage);
    ProcessKVQOfferApplicationTaskReq(m);
    EXPECT_EQ(refusal(m), kvq_input_status::kBadECC);
    EXPECT_EQ(PeripheralTasks(*agents).FindTaskObj(5, 200, 1), nullptr);
    // An unknown agent and a previous id whose sequence has no next (a new id is taken: none spare).
    ProcessKVQOfferApplicationTaskReq(Message(KVQ_OFFER_APPLICATION_TASK_REQ, 0, 999));
    EXPECT_EQ(refusal(m), kvq_input_status::kNoAgent);
    EXPECT_EQ(entry->GetNumTasksListed(), 1);
    EXPECT_EQ(TaskPool::Of(*peripheral).GetNumInUse(), 1);
    KVQMsg last = Message(KVQ_OFFER_APPLICATION_TASK_REQ, 0);
    last.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{5, 300, 0x7FFFFFFF});
    ProcessKVQOfferApplicationTaskReq(last);
    EXPECT_TRUE(Answers().empty());
    ASSERT_EQ(entry->GetNumTasksListed(), 2);
    EXPECT_TRUE(entry->ListTasks().back()->IsWaitingForTaskID());
}

// A task initialisation as the session's agent initialisation hands it over.
class KVQTaskInitTest : public KVQTaskInputTest {
  protected:
    static KVQTaskInitRecord Record(int32_t type, int32_t key, int32_t state, std::vector<int32_t> durations,
                                    int32_t paused = 0) {
        KVQTaskInitRecord r;
        r.request = type == KVQ_TASK_INIT_REQ ? 1 : 0;
        r.messageType = type;
        if (r.request != 0)
            r.previousTaskID = {9, key, 0};
        else
            r.taskID = {9, key, 0};
        r.mrdID = kMRD;
        r.invokeID = 61;
        r.clientInvokeID = 62;
        r.uniqueInstanceID = "desk";
        r.agentID = kAgentID;
        r.serviceID = cti_task_test::kServiceID;
        r.paused = paused;
        r.taskState = state;
        durations.resize(5);
        r.offerDuration = durations[0];
        r.beginDuration = durations[1];
        r.interruptDuration = durations[2];
        r.pauseDuration = durations[3];
        r.wrapupDuration = durations[4];
        r.sessionID = 31;
        r.applicationString1 = "app";
        return r;
    }
};

TEST_F(KVQTaskInitTest, ANewTaskIsAnnouncedAndAKnownOneRefreshed) {
    Advance(100);
    ProcessKVQTaskInitIndOrReq(Record(KVQ_TASK_INIT_IND, 1, 1, {4, 10, 0, 2}), 1);
    TaskObj* task = Find(1);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetState(), TS_ACTIVE);
    EXPECT_EQ(task->GetOfferDuration(), 4);
    EXPECT_EQ(task->GetActiveDuration(), 10);
    EXPECT_EQ(task->GetPausedDuration(), 2);
    EXPECT_EQ(task->GetPeripheralCallType(), task_routed_by::kRoutedByHZX);
    EXPECT_EQ(task->GetApplicationString1(), "app");
    EXPECT_EQ(entry->GetNumTasksListed(), 1);
    EXPECT_EQ(entry->GetNumTasksInProgress(), 1);
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTITaskCreatedEvent, kCTITaskDataUpdateEvent,
                                              kCTIOfferTaskEvent, kCTIStartTaskEvent}));
    EXPECT_TRUE(Answers().empty());

    // Named again in the same state: no created event; the awaiting mark goes.
    task->MarkAwaitingTaskInit();
    ProcessKVQTaskInitIndOrReq(Record(KVQ_TASK_INIT_IND, 1, 1, {4, 12}), 1);
    EXPECT_EQ(Find(1), task);
    EXPECT_FALSE(task->IsAwaitingTaskInit());
    EXPECT_EQ(task->GetActiveDuration(), 12);
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTIStartTaskEvent}));
    EXPECT_EQ(entry->GetNumTasksInProgress(), 1);
    // Paused now: the state it returns to is kept.
    ProcessKVQTaskInitIndOrReq(Record(KVQ_TASK_INIT_IND, 1, 1, {4, 12, 0, 3}, 1), 1);
    EXPECT_EQ(task->GetState(), TS_PAUSED);
    EXPECT_EQ(task->GetStateWhenPaused(), TS_ACTIVE);
    EXPECT_EQ(task->GetPausedDuration(), 3);
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTITaskDataUpdateEvent, kCTIPauseTaskEvent}));
    // After a path that went down for good (flag 0) every task is announced in full.
    ProcessKVQTaskInitIndOrReq(Record(KVQ_TASK_INIT_IND, 1, 2, {4, 12, 0, 3, 1}), 0);
    EXPECT_EQ(task->GetState(), TS_WRAPUP);
    EXPECT_EQ(EventTypes(), (std::vector<int>{kCTITaskCreatedEvent, kCTITaskDataUpdateEvent,
                                              kCTIOfferTaskEvent, kCTIWrapupTaskEvent}));
}

TEST_F(KVQTaskInitTest, RequestsGetTheirIdAndOddRecordsAreHandledSafely) {
    ProcessKVQTaskInitIndOrReq(Record(KVQ_TASK_INIT_REQ, 7, 0, {3}), 1);
    TaskObj* task = TaskObj::Of(PeripheralTasks(*agents).FindTaskObj(9, 7, 1));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetState(), TS_OFFERED);
    EXPECT_EQ(task->GetOfferDuration(), 3);
    EXPECT_EQ(task->GetPeripheralCallType(), task_routed_by::kRoutedByApplication);
    auto answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].second.GetMsgType(), KVQ_TASK_INIT_RESP);
    EXPECT_EQ(answers[0].second.GetInt(KVQField::InvokeID), 61);
    EXPECT_EQ(answers[0].second.GetUniqueInstanceID(), "desk");
    EXPECT_EQ(answers[0].second.GetTaskID(KVQField::TaskID).TaskRouterCallKeySequenceNum, 1);

    // An unknown task state counts as offered; a negative duration as none.
    ProcessKVQTaskInitIndOrReq(Record(KVQ_TASK_INIT_IND, 2, 7, {-50}), 1);
    ASSERT_NE(Find(2), nullptr);
    EXPECT_EQ(Find(2)->GetState(), TS_OFFERED);
    EXPECT_EQ(Find(2)->GetOfferDuration(), 0);
    // Another agent naming the task changes nothing and is refused (22).
    agents->AddAgent("1002", 78, true)->GetOrAddMRDListEntry(kMRD)->SetStateAndInitTime(agent_state::READY);
    KVQTaskInitRecord other = Record(KVQ_TASK_INIT_IND, 2, 1, {1, 1});
    other.agentID = 78;
    Answers();
    ProcessKVQTaskInitIndOrReq(other, 1);
    EXPECT_EQ(FailureStatus(KVQ_TASK_INIT_IND), kvq_input_status::kWrongAgent);
    EXPECT_EQ(Find(2)->GetState(), TS_OFFERED);
    EXPECT_EQ(Find(2)->GetAgentSkillTargetID(), kAgentID);
    // An agent that is not known, and one logged out of the MRD.
    other.agentID = 999;
    ProcessKVQTaskInitIndOrReq(other, 1);
    EXPECT_EQ(FailureStatus(KVQ_TASK_INIT_IND), kvq_input_status::kNoAgent);
    entry->SetStateAndInitTime(agent_state::LOGOUT);
    ProcessKVQTaskInitIndOrReq(Record(KVQ_TASK_INIT_IND, 3, 0, {}), 1);
    EXPECT_EQ(FailureStatus(KVQ_TASK_INIT_IND), kvq_input_status::kNotLoggedIn);
    EXPECT_EQ(Find(3), nullptr);
}

// The stored task initialisation reaches the processing through the installed provider.
TEST_F(KVQTaskInitTest, TheStoredRecordIsProcessedThroughTheSeam) {
    InstallTaskInitProcessing();
    KVQTaskInitRecord record = Record(KVQ_TASK_INIT_IND, 4, 1, {1, 2});
    KVQTaskInitMsg stored(record);
    GetTaskInitProcessing().ProcessKVQTaskInitIndOrReq(stored, 1);
    ASSERT_NE(Find(4), nullptr);
    EXPECT_EQ(Find(4)->GetState(), TS_ACTIVE);
    SetTaskInitProcessing(nullptr);
}

// A start that moves an offered task to another skill group reports both memberships' counts of tasks in
// progress in the agent's record to the central controller.
class KVQTaskMoveTest : public KVQTaskInputTest {
  protected:
    struct Groups : AgentGroupStatistics {
        std::map<const AgentGroupPerform*, int32_t> ids;
        int32_t GetSkillTargetID(const AgentGroupPerform& g) override { return ids.at(&g); }
        int32_t GetPeripheralNumber(const AgentGroupPerform& g) override { return ids.at(&g) - 6000; }
        int32_t GetMRDomainID(const AgentGroupPerform& g) override {
            const auto it = mrds.find(&g);
            return it != mrds.end() ? it->second : kMRD;
        }
        std::map<const AgentGroupPerform*, int32_t> mrds;  // kMRD unless given
    };
    void SetUp() override {
        KVQTaskInputTest::SetUp();
        SetAgentGroupStatistics(&groups);
        SetPeripheralOutput(&output);
        peripheral->SetPDServiceStatus(1);
        for (int32_t id : {6001, 6002}) {
            performs.push_back(new AgentGroupPerform());
            groups.ids[performs.back()] = id;
            agents->HashInAgentGroupPerform(*performs.back());
            AgentSkillGroup* m = agent->AddSkillGroup(id, kMRD, id - 6000, true);
            m->SetState(agent_state::READY);
            m->UpdateStatus(1, 1);
        }
    }
    void TearDown() override {
        for (AgentGroupPerform* g : performs) {
            agents->HashOutAgentGroupPerform(*g);
            delete g;
        }
        SetPeripheralOutput(nullptr);
        SetAgentGroupStatistics(nullptr);
        KVQTaskInputTest::TearDown();
    }
    // Every "skill group=count" pair of the agent records sent since the last call.
    std::vector<std::string> SkillGroupCounts() {
        agents->FlushAgentStates();
        std::vector<std::string> pairs;
        for (const auto& message : output.sent) {
            if (message.handle != 0 || (message.type != 24 && message.type != 25)) continue;
            WZUMsg reader;
            reader.Open(kWZUPDRevision, message.body.data(), static_cast<uint32_t>(message.body.size()),
                        message.type);
            int table = 0;
            int32_t recordID = 0;
            int32_t group = -1;
            WZUElement element;
            while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1 &&
                   element.id != kWZUEndOfTable) {
                if (element.id == wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID) group = element.value;
                if (element.id == wzu::AS_SGRT_CALLS_IN_PROGRESS)
                    pairs.push_back(std::to_string(group) + "=" + std::to_string(element.value));
            }
        }
        output.sent.clear();
        return pairs;
    }
    Groups groups;
    std::vector<AgentGroupPerform*> performs;
    peripheral_test::RecordingOutput output;
};

TEST_F(KVQTaskMoveTest, AStartInAnotherSkillGroupReportsBothCounts) {
    KVQMsg offer = Message(KVQ_OFFER_TASK_IND, 1);
    offer.SetInt(KVQField::SkillGroupID, 6001);
    ProcessKVQOfferTaskInd(offer);
    ASSERT_NE(Find(1), nullptr);
    EXPECT_EQ(agent->FindSkillGroupInMRD(6001, entry)->GetNumTasksInProgress(), 1);
    SkillGroupCounts();
    KVQMsg start = Message(KVQ_START_TASK_IND, 1);
    start.SetInt(KVQField::SkillGroupID, 6002);
    ProcessKVQStartTaskInd(start);
    EXPECT_EQ(Find(1)->GetSkillGroupSkillTargetID(), 6002);
    EXPECT_EQ(agent->FindSkillGroupInMRD(6001, entry)->GetNumTasksInProgress(), 0);
    EXPECT_EQ(agent->FindSkillGroupInMRD(6002, entry)->GetNumTasksInProgress(), 1);
    const std::vector<std::string> counts = SkillGroupCounts();
    EXPECT_NE(std::find(counts.begin(), counts.end(), "6002=1"), counts.end())
        << ::testing::PrintToString(counts);
    EXPECT_NE(std::find(counts.begin(), counts.end(), "6001=0"), counts.end())
        << ::testing::PrintToString(counts);
}

// A start that names a skill group the agent is not a member of keeps the skill group of the offer (as its
// notice says), rather than falling to the MRD's default one and moving the task there.
TEST_F(KVQTaskMoveTest, AStartNamingAForeignSkillGroupKeepsTheOffersOne) {
    AgentGroupPerform foreign;
    groups.ids[&foreign] = 6003;
    agents->HashInAgentGroupPerform(foreign);
    KVQMsg offer = Message(KVQ_OFFER_TASK_IND, 1);
    offer.SetInt(KVQField::SkillGroupID, 6002);
    ProcessKVQOfferTaskInd(offer);
    ASSERT_NE(Find(1), nullptr);
    KVQMsg start = Message(KVQ_START_TASK_IND, 1);
    start.SetInt(KVQField::SkillGroupID, 6003);
    ProcessKVQStartTaskInd(start);
    EXPECT_EQ(Find(1)->GetState(), TS_ACTIVE);
    EXPECT_EQ(Find(1)->GetSkillGroupSkillTargetID(), 6002);
    EXPECT_EQ(agent->FindSkillGroupInMRD(6001, entry)->GetNumTasksInProgress(), 0);
    EXPECT_EQ(agent->FindSkillGroupInMRD(6002, entry)->GetNumTasksInProgress(), 1);
    KVQMsg end = Message(KVQ_END_TASK_IND, 1);
    end.SetInt(KVQField::HZXDisposition, 13);
    ProcessKVQEndTaskInd(end);
    agents->HashOutAgentGroupPerform(foreign);
}

// A membership that is no longer configured takes an offer that names it, but an application task or a
// task initialisation naming it falls to the skill group it would get without one.
TEST_F(KVQTaskMoveTest, OnlyPlainOffersTakeAnUnconfiguredMembership) {
    agent->FindSkillGroupInMRD(6002, entry)->SetSkillGroupMemberConfigured(false);
    KVQMsg offer = Message(KVQ_OFFER_TASK_IND, 1);
    offer.SetInt(KVQField::SkillGroupID, 6002);
    ProcessKVQOfferTaskInd(offer);
    ASSERT_NE(Find(1), nullptr);
    EXPECT_EQ(Find(1)->GetSkillGroupSkillTargetID(), 6002);
    KVQMsg application = Message(KVQ_OFFER_APPLICATION_TASK_REQ, 0);
    application.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{9, 2, 0});
    application.SetInt(KVQField::SkillGroupID, 6002);
    ProcessKVQOfferApplicationTaskReq(application);
    TaskObj* applicationTask = TaskObj::Of(PeripheralTasks(*agents).FindTaskObj(9, 2, 1));
    ASSERT_NE(applicationTask, nullptr);
    EXPECT_EQ(applicationTask->GetSkillGroupSkillTargetID(), 6001);
    KVQTaskInitRecord record;
    record.messageType = KVQ_TASK_INIT_IND;
    record.taskID = {9, 3, 0};
    record.mrdID = kMRD;
    record.agentID = kAgentID;
    record.skillGroupID = 6002;
    record.serviceID = cti_task_test::kServiceID;
    ProcessKVQTaskInitIndOrReq(record, 1);
    ASSERT_NE(Find(3), nullptr);
    EXPECT_EQ(Find(3)->GetSkillGroupSkillTargetID(), 6001);
}

// The traces written while it lives.
struct TraceCapture {
    TraceCapture() {
        LnqResetForTest();
        LNQSetOutputs(&outputs);
    }
    ~TraceCapture() { LnqResetForTest(); }
    bool Traced(const std::string& text) const {
        lnq_test::LnqLockHold hold;
        for (const auto& record : outputs.displayed)
            if (LnqPlainEventText(record.data()).find(text) != std::string::npos) return true;
        return false;
    }
    lnq_test::RecordingOutputs outputs;
};

// The refusals of a start and of a context update are traced in their own words.
TEST_F(KVQTaskMoveTest, StartAndContextRefusalsAreTracedInTheirOwnWords) {
    TraceCapture capture;
    KVQMsg update = Message(KVQ_UPDATE_TASK_CONTEXT_IND, 1);
    ProcessKVQOfferTaskInd(Message(KVQ_OFFER_TASK_IND, 1));
    Find(1)->SetState(TS_PRE_CALL);
    ProcessKVQUpdateTaskContextInd(update);
    EXPECT_TRUE(
        capture.Traced("KVQInput::ProcessKVQUpdateTaskContextInd - Update Task Context  message for Agent '" +
                       std::to_string(kAgentID) + "' MRDomainID '" + std::to_string(kMRD) +
                       "' TaskID '9.1.0' is not allowed because state of task is currently '"));
    agent->RemoveSkillGroup(entry, 6002, 2);
    ASSERT_EQ(agent->FindSkillGroupInMRD(6002, entry), nullptr);
    KVQMsg start = Message(KVQ_START_TASK_IND, 2);
    start.SetInt(KVQField::SkillGroupID, 6002);
    ProcessKVQStartTaskInd(start);
    EXPECT_TRUE(
        capture.Traced("KVQInput::ProcessKVQStartTaskInd - Agent '" + std::to_string(kAgentID) +
                       "'is not a member of Skill Group '6002'.  Will use the Skill Group specified in "
                       "the associated Offer Task message, if any.  Otherwise, will use the default "
                       "skill group for MRD '"));
    groups.mrds[performs[1]] = kMRD + 1;
    start.SetTaskID(KVQField::TaskID, KVQTaskID{9, 3, 0});
    ProcessKVQStartTaskInd(start);
    EXPECT_TRUE(capture.Traced("KVQInput::ProcessKVQOfferTaskInd - MRDomainID '" + std::to_string(kMRD) +
                               "' specified in Start Task message for task '9.3.0'"));
}

// A peripheral without a default skill group for the MRD: a task that names no skill group falls to the
// agent's first skill group of the entry, whose membership counts it until it ends.
TEST_F(KVQTaskMoveTest, ATaskNamingNoSkillGroupFallsToTheAgentsFirstWithoutADefault) {
    ProcessKVQOfferTaskInd(Message(KVQ_OFFER_TASK_IND, 1));
    TaskObj* task = Find(1);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetSkillGroupSkillTargetID(), 6001);
    EXPECT_EQ(agent->FindSkillGroupInMRD(6001, entry)->GetNumTasksInProgress(), 1);
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1));
    ProcessKVQWrapupTaskInd(Message(KVQ_WRAPUP_TASK_IND, 1));
    EXPECT_EQ(task->GetSkillGroupSkillTargetID(), 6001);
    KVQMsg end = Message(KVQ_END_TASK_IND, 1);
    end.SetInt(KVQField::HZXDisposition, 13);
    ProcessKVQEndTaskInd(end);
    EXPECT_EQ(Find(1), nullptr);
    EXPECT_EQ(agent->FindSkillGroupInMRD(6001, entry)->GetNumTasksInProgress(), 0);
}

}  // namespace kvq_task_input_test_local

namespace kvq_task_input_test_local {

// A started task is told to the start listeners once, after its own steps (its state active) and before the
// CTI servers hear of it; a refused start is not.
TEST_F(KVQTaskInputTest, AStartedTaskIsToldToTheStartListeners) {
    std::vector<std::pair<int32_t, int32_t>> heard;  // (task state, MRD)
    sent.clear();
    size_t eventsBefore = 99;
    const int key = TaskStartedListeners().Add([&](Agent& who, TaskObj& task, int32_t mrdID) {
        EXPECT_EQ(&who, agent);
        heard.emplace_back(task.GetState(), mrdID);
        eventsBefore = sent.size();
    });
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1, 78));  // an unknown agent
    ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, 1));
    TaskStartedListeners().Remove(key);
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{TS_ACTIVE, kMRD}}));
    EXPECT_EQ(eventsBefore, 0u);
    EXPECT_FALSE(sent.empty());
    KVQMsg end = Message(KVQ_END_TASK_IND, 1);
    end.SetInt(KVQField::HZXDisposition, 13);
    ProcessKVQEndTaskInd(end);
}

}  // namespace kvq_task_input_test_local
