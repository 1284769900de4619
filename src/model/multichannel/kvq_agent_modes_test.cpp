/*
 * These tests run the agent mode requests, pre-calls and interrupt answers of a non-voice MRD
 * against a fixture with one agent, one MRD entry and one skill group membership. A typical test
 * sends a request, checks the returned status and the bytes sent to the central controller, then
 * plays the controller's answer by calling the response method itself. After that it reads the
 * state of the entry and membership, and the messages to the application and the CTI servers. The
 * recorded messages are drained as they are read, so the order of the reads matters: an unread
 * message turns up in the next check. The qvo-tvl flavour is the default here, and a test that
 * switches the flavour or a trace flag sets it back.
 */
#include "model/multichannel/kvq_agent_modes.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/multichannel_test_support.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace kvq_agent_modes_test_local {

namespace as = agent_state;

// The shared scene is agent 5001 on peripheral 5000, with an entry in MRD 5 and a membership in
// skill group 7021 of that MRD. Entry and membership both start in NOT_ACTIVE, so a test can tell
// a changed state from an untouched one.
class KVQAgentModesTest : public multichannel_test::MultichannelTest {
  protected:
    // The base SetUp has to come first, because the helpers and `agents` used here belong to it.
    // The group is made before the membership that refers to its skill target id 7021.
    void SetUp() override {
        MultichannelTest::SetUp();
        Group(21, 7021);
        agent = Add("1001", 5001);
        chat = Entry(*agent, 5, as::NOT_ACTIVE);
        member = Member(*agent, 7021, 5, 21, as::NOT_ACTIVE);
        chat->SetMode(1);
        // Starting at 2 makes the later limits 4 and 3 real changes, which matters because a
        // request that changes nothing can be refused.
        chat->SetMaxTaskLimit(2);
        modes = std::make_unique<KVQAgentModes>(*agents);
    }
    // Builds a request with a different value in each id field (61, 62, 5001), so an answer that
    // echoed the wrong field would fail its check. Tests overwrite single fields where they need a
    // mismatch, for example the invoke id of the interrupt answers.
    static KVQMsg Request(int32_t type, int32_t mrdID = 5) {
        KVQMsg message(type);
        message.SetInt(KVQField::InvokeID, 61);
        message.SetInt(KVQField::ClientInvokeID, 62);
        message.SetInt(KVQField::MRDID, mrdID);
        message.SetInt(KVQField::HZXAgentID, 5001);
        message.SetUniqueInstanceID("app-1");
        return message;
    }
    // The reason is what the handler parks with the request. It reaches the membership's reason
    // code when the central controller answers, or at once if the agent is not ready already.
    static KVQMsg NotReady(int32_t reason) {
        KVQMsg message = Request(KVQ_MAKE_AGENT_NOT_READY_REQ);
        message.SetInt(KVQField::Reason, reason);
        return message;
    }
    // The PD bodies sent since the last call, as "type:hex".
    std::vector<std::string> PDs() {
        // The type is written in decimal and the body in hex, byte by byte in sending order.
        // Integers are little-endian: agent 5001 is 0x1389 and reads "89130000".
        std::vector<std::string> out;
        for (const multichannel_test::SentPD& m : SentPDs()) {
            std::string text = std::to_string(m.type) + ":";
            // Room for two hex digits and the terminating null that snprintf writes.
            char byte[3];
            for (uint8_t b : m.body) {
                std::snprintf(byte, sizeof byte, "%02x", b);
                text += byte;
            }
            out.push_back(text);
        }
        return out;
    }

    Agent* agent = nullptr;
    MRDListEntry* chat = nullptr;
    AgentSkillGroup* member = nullptr;
    std::unique_ptr<KVQAgentModes> modes;
};

TEST_F(KVQAgentModesTest, NotReadyWaitsForTheCentralControllerThenReadyReturnsTheFormerState) {
    // Status 0 means here that the request was accepted and parked, not that the agent is not
    // ready yet; the state check below still finds NOT_ACTIVE.
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotReadyReq(agent, NotReady(7)), 0);
    // Four 32-bit fields: 0x1388 is peripheral 5000, 0x1389 agent 5001, then MRD 5 and invoke id 2
    // (kMakeNotReady), by which the answer finds the parked request.
    EXPECT_EQ(PDs(), (std::vector<std::string>{"34:8813000089130000050000000200000"
                                               "0"}));
    EXPECT_EQ(chat->GetState(), as::NOT_ACTIVE);
    // The first request is still parked, so the slot for this kind is taken and the repeat is
    // refused with 9.
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotReadyReq(agent, NotReady(7)), 9);
    // The answer: the memberships go NOT_READY with the parked reason, the application hears status 0.
    modes->ProcessKVQAgentUnavailableResp(5001, 5, 2, 900);
    EXPECT_EQ(chat->GetState(), as::NOT_READY);
    EXPECT_EQ(member->GetReasonCode(), 7);
    std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_MAKE_AGENT_NOT_READY_RESP);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), 61);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(kvq[0].GetUniqueInstanceID(), "app-1");
    const std::vector<std::string> sent = Sent();
    ASSERT_FALSE(sent.empty());
    // The router invoke id 900 of the answer closes the last update sent for the agent, which lets
    // the central side match the update to its answer.
    EXPECT_EQ(sent.back(), "5001: 41=900");
    // Already not ready with the same reason: 39; another reason moves at once without the central side.
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotReadyReq(agent, NotReady(7)), 39);
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotReadyReq(agent, NotReady(8)), 0);
    EXPECT_EQ(member->GetReasonCode(), 8);
    EXPECT_TRUE(PDs().empty());
    // One message for two requests: the refusal with 39 was given by the return value alone, and
    // the change to reason 8 was answered to the application.
    kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 0);
    // Ready: the membership returns to the state it had before.
    KVQMsg ready = Request(KVQ_MAKE_AGENT_READY_IND);
    EXPECT_EQ(modes->ProcessKVQMakeAgentReadyInd(agent, ready), 0);
    EXPECT_EQ(member->GetState(), as::NOT_ACTIVE);
    EXPECT_EQ(modes->ProcessKVQMakeAgentReadyInd(agent, ready), 39);
    // The agent has no entry in MRD 6, so the common check gives 3 before any state is looked at.
    EXPECT_EQ(modes->ProcessKVQMakeAgentReadyInd(agent, Request(KVQ_MAKE_AGENT_READY_IND, 6)), 3);
}

TEST_F(KVQAgentModesTest, ANotReadyAnswerWithPendingTasksLeavesTheStateAndAnswers14) {
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotReadyReq(agent, NotReady(7)), 0);
    // The task arrives between the request and its answer. The handler therefore has to look at
    // the pending count again when the answer comes, not just when the request was parked.
    chat->IncrementNumTasksPending();
    modes->ProcessKVQAgentUnavailableResp(5001, 5, 2, 900);
    EXPECT_EQ(chat->GetState(), as::NOT_ACTIVE);
    const std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 14);
    // An answer without a request: traced and ignored.
    Sent();
    // The answer with status 14 used up the parked request although the state did not change, so a
    // second answer of kind 2 finds nothing to complete.
    modes->ProcessKVQAgentUnavailableResp(5001, 5, 2, 901);
    EXPECT_TRUE(
        Traced("but there was no corresponding AgentUnavailable request sent.  (routerInvoke ID '901')"));
    EXPECT_TRUE(SentKVQ().empty());
    EXPECT_TRUE(Sent().empty());
    // Kind 1 has no parked request either, and kind 9 is no known kind. Neither may send a message
    // or make the agent not routable, as the checks below confirm.
    modes->ProcessKVQAgentUnavailableResp(5001, 5, 1, 902);
    modes->ProcessKVQAgentUnavailableResp(5001, 5, 9, 903);
    EXPECT_TRUE(Traced("Unknown kqInvokeID '9' for agent '5001' and MRD '5'"));
    EXPECT_TRUE(SentKVQ().empty());
    EXPECT_TRUE(chat->IsRoutable());
}

TEST_F(KVQAgentModesTest, NotRoutableAndTaskLimitChangesAreAnsweredWhenTheCentralSideAgrees) {
    // The first call parks the request and the second is refused with 8. The single PD below shows
    // that the refusal sent nothing to the central controller.
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotRoutableReq(agent, Request(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ)), 0);
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotRoutableReq(agent, Request(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ)), 8);
    EXPECT_EQ(PDs(), (std::vector<std::string>{"34:88130000891300000500000001000000"}));
    // A pending task holds the answer until the pending count reaches 0.
    chat->IncrementNumTasksPending();
    // The agent stops being routable as soon as the central side agrees, so no further task is
    // meant to come while the pending one is worked off. Just the answer to the application waits.
    modes->ProcessKVQAgentUnavailableResp(5001, 5, 1, 800);
    EXPECT_FALSE(chat->IsRoutable());
    EXPECT_TRUE(SentKVQ().empty());
    // The -1 takes the pending count from 1 to 0, and this is the step that releases the held
    // answer. Code that lowers the count by another way would leave the application waiting.
    MRDAvailability(*agents).UpdateMRDTaskCounts(*agent, *chat, nullptr, -1, 0, true);
    std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), 61);
    EXPECT_EQ(modes->ProcessKVQMakeAgentNotRoutableReq(agent, Request(KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ)), 40);
    // Routable again with a new limit.
    KVQMsg routable = Request(KVQ_MAKE_AGENT_ROUTABLE_IND);
    // A negative limit is refused with 16 and the agent stays not routable, since the same message
    // with limit 4 is still accepted afterwards.
    routable.SetInt(KVQField::MaxTasks, -1);
    EXPECT_EQ(modes->ProcessKVQMakeAgentRoutableInd(agent, routable), 16);
    routable.SetInt(KVQField::MaxTasks, 4);
    EXPECT_EQ(modes->ProcessKVQMakeAgentRoutableInd(agent, routable), 0);
    EXPECT_TRUE(chat->IsRoutable());
    EXPECT_EQ(chat->GetMaxTaskLimit(), 4);
    EXPECT_EQ(modes->ProcessKVQMakeAgentRoutableInd(agent, routable), 40);
    // A task limit change takes effect at once and is confirmed by the answer.
    KVQMsg limit = Request(KVQ_CHANGE_MAX_TASK_LIMIT_REQ);
    limit.SetInt(KVQField::MaxTasks, 3);
    // The new limit 3 is in force before the central controller has answered. The answer with kind
    // 3 confirms it to the application and does not set it.
    EXPECT_EQ(modes->ProcessKVQChangeMaxTaskLimitReq(agent, limit), 0);
    EXPECT_EQ(chat->GetMaxTaskLimit(), 3);
    EXPECT_EQ(modes->ProcessKVQChangeMaxTaskLimitReq(agent, limit), 15);
    EXPECT_EQ(PDs(), (std::vector<std::string>{"34:88130000891300000500000003000000"}));
    modes->ProcessKVQAgentUnavailableResp(5001, 5, 3, 700);
    kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_CHANGE_MAX_TASK_LIMIT_RESP);
    EXPECT_EQ(kvq[0].GetInt(KVQField::HZXAgentID), 5001);
    EXPECT_EQ(kvq[0].GetInt(KVQField::DoThisWithTaskOnTheWay), 0);
    // The voice MRD takes limits 0 and 1 only.
    Entry(*agent, kVoiceMRD, as::READY);
    KVQMsg voice = Request(KVQ_CHANGE_MAX_TASK_LIMIT_REQ, kVoiceMRD);
    voice.SetInt(KVQField::MaxTasks, 2);
    EXPECT_EQ(modes->ProcessKVQChangeMaxTaskLimitReq(agent, voice), 10);
    // The override goes to the central controller; its answer reaches the application.
    EXPECT_EQ(modes->ProcessKVQOverrideLimitReq(agent, Request(KVQ_OVERRIDE_LIMIT_REQ)), 0);
    // The last field differs from the type 34 messages: 0x3d is 61, the request's own invoke id,
    // in place of a kind number. The answer is matched by that id.
    EXPECT_EQ(PDs(), (std::vector<std::string>{"39:8813000089130000050000003d000000"}));
    modes->SendOverrideLimitResp(61, 5, 5001, false);
    kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 18);
    // The client invoke id 62 and the unique instance id are not arguments of the call above, so
    // they can come only from what the request left on the MRD entry.
    EXPECT_EQ(kvq[0].GetInt(KVQField::ClientInvokeID), 62);
    EXPECT_EQ(kvq[0].GetUniqueInstanceID(), Request(KVQ_OVERRIDE_LIMIT_REQ).GetUniqueInstanceID());
    // qvo-tdm answers with the invoke id and the result alone.
    PeripheralAgents::SetTVLFlavour(false);
    modes->SendOverrideLimitResp(61, 5, 5001, true);
    PeripheralAgents::SetTVLFlavour(true);
    kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetInt(KVQField::Status), 0);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), 61);
    EXPECT_NE(kvq[0].GetInt(KVQField::ClientInvokeID), 62);
    EXPECT_EQ(kvq[0].GetUniqueInstanceID(), "");
}

TEST_F(KVQAgentModesTest, InterruptAnswersMustMatchTheAdvisoryAndItsState) {
    agent->SetInterruptingInvokeID(44);
    KVQMsg accepted = Request(KVQ_AGENT_INTERRUPT_ACCEPTED_IND);
    // The answer carries 61 while the advisory was sent with 44, so it is refused with 28 before
    // the interrupt state matters.
    EXPECT_EQ(modes->ProcessKVQAgentInterruptAcceptedInd(agent, accepted), 28);  // invoke id 61
    accepted.SetInt(KVQField::InvokeID, 44);
    // With the right id the state decides: 1 is refused with 19, and 2 is accepted. Acceptance
    // moves the state from 2 to 3 and the membership from ACTIVE to INTERRUPTED.
    chat->m_InterruptState = 1;
    EXPECT_EQ(modes->ProcessKVQAgentInterruptAcceptedInd(agent, accepted), 19);
    chat->m_InterruptState = 2;
    member->SetState(as::ACTIVE);
    EXPECT_EQ(modes->ProcessKVQAgentInterruptAcceptedInd(agent, accepted), 0);
    EXPECT_EQ(chat->m_InterruptState, 3);
    EXPECT_EQ(member->GetState(), as::INTERRUPTED);
    KVQMsg unaccepted = Request(KVQ_AGENT_INTERRUPT_UNACCEPTED_IND);
    unaccepted.SetInt(KVQField::InvokeID, 44);
    // Not accepting undoes both steps: the state goes from 3 back to 2 and the membership from
    // INTERRUPTED to ACTIVE. The repeat below then finds state 2 and is refused with 19.
    EXPECT_EQ(modes->ProcessKVQAgentInterruptUnAcceptedInd(agent, unaccepted), 0);
    EXPECT_EQ(chat->m_InterruptState, 2);
    EXPECT_EQ(member->GetState(), as::ACTIVE);
    EXPECT_EQ(modes->ProcessKVQAgentInterruptUnAcceptedInd(agent, unaccepted), 19);
    // The interrupt state is 2 at this point, which does not fit this answer, so it is refused
    // with its own status 29. The invoke id 44 does match.
    EXPECT_EQ(modes->ProcessKVQAgentInterruptDoneAcceptedInd(agent, unaccepted), 29);
}

TEST_F(KVQAgentModesTest, AVoicePreCallCountsOnePendingCallUnlessOneIsPendingOrCallsAreInProgress) {
    MRDListEntry* voice = Entry(*agent, kVoiceMRD, as::READY);
    voice->SetMaxTaskLimit(1);
    QVOPreRoutedCall call;
    // The agent does have an entry in MRD 5, but this handler takes voice pre-calls, so the call
    // is refused with 3.
    call.SetMRDomainID(5);
    call.SetAgentSkillTargetID(5001);
    call.SetInvokeID(88);
    EXPECT_EQ(modes->ProcessVoiceMRDPreCallMsg(call), 3);
    call.SetMRDomainID(kVoiceMRD);
    // No agent has the skill target id 5999, which gives 2, a different status from the wrong MRD
    // above.
    call.SetAgentSkillTargetID(5999);
    EXPECT_EQ(modes->ProcessVoiceMRDPreCallMsg(call), 2);
    call.SetAgentSkillTargetID(5001);
    // Drops what the setup has sent, so that the next read holds just the update made by the
    // pre-call.
    Sent();
    EXPECT_EQ(modes->ProcessVoiceMRDPreCallMsg(call), 0);
    EXPECT_EQ(voice->GetNumTasksPending(), 1);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "5001: 34=1 34=1 47=0 48=0 37=1 36=0 41=88");  // the pending call fills the limit
    EXPECT_EQ(modes->ProcessVoiceMRDPreCallMsg(call), 12);
    // Clearing the pending count gets past the check for 12 and reaches the one for calls in
    // progress. Two calls in progress give 13; one is accepted even though the limit is 1.
    voice->SetNumTasksPending(0);
    voice->SetNumTasksInProgress(2);
    EXPECT_EQ(modes->ProcessVoiceMRDPreCallMsg(call), 13);
    voice->SetNumTasksInProgress(1);
    EXPECT_EQ(modes->ProcessVoiceMRDPreCallMsg(call), 0);
    // The voice agent's unavailable request.
    SentPDs();
    modes->ProcessVoiceAgentUnavailableReq(5001);
    modes->ProcessVoiceAgentUnavailableReq(5999);
    // One message for two requests: the unknown agent 5999 sends nothing. The MRD field is 1, the
    // voice MRD, and ffffffff is the invoke id -1 (kVoiceUnavailable).
    EXPECT_EQ(PDs(), (std::vector<std::string>{"34:881300008913000001000000ffffffff"}));
}

TEST_F(KVQAgentModesTest, APreCallTimeOutEndsTheTaskMakesTheAgentNotRoutableAndTellsTheServers) {
    block->SetNumCTIServers(1);
    agent->SetExtensionNumber("4711", nullptr);
    TestTask task;
    task.SetTaskID({20, 30, 1});
    task.SetAgentSkillTargetID(5001);
    task.SetSkillGroupSTID(7021);
    task.PutState(0);  // TS_PRE_CALL
    // Created 100 seconds ago, in its present state for the last 30.
    task.PutInitTime(agent_test::At(8, 58, 20));
    task.PutStateInitTime(agent_test::At(8, 59, 30));
    chat->AddTask(&task);
    // Adding the task to the entry does not count it as pending, so the test does this itself to
    // match a task that was filed by a pre-call.
    chat->IncrementNumTasksPending();
    // The counters are compared by difference, so the test does not depend on what the membership
    // held before.
    const int32_t redirectedBefore = member->GetCurrentWZUHHData()->m_RedirectNoAnsCallsToHalf;
    const int32_t redirectTimeBefore = member->GetCurrentWZUHHData()->m_RedirectNoAnsCallsTimeToHalf;
    QVOPreRoutedCall call;
    call.SetMRDomainID(5);
    // The timeout finds its task by the whole key of day, router call key and sequence number, so
    // these values must equal the task id set above.
    call.SetRouterCallKey(20, 30, 1);
    modes->ProcessKVQPreCallTimeout(*agent, call);
    EXPECT_EQ(task.GetHZXDisposition(), 19);
    // The membership counts the redirection and the seconds the task spent in its state.
    EXPECT_EQ(member->GetCurrentWZUHHData()->m_RedirectNoAnsCallsToHalf - redirectedBefore, 1);
    EXPECT_EQ(member->GetCurrentWZUHHData()->m_RedirectNoAnsCallsTimeToHalf - redirectTimeBefore, 30);
    // The task is ended exactly once; 30 is its router call key.
    EXPECT_EQ(tasks.terminated, (std::vector<int32_t>{30}));
    EXPECT_FALSE(chat->IsRoutable());
    // The CTI server hears the device target abort; the application that the agent is not routable.
    std::vector<std::string> cti;
    // Reading the sink leaves its messages in place, which is why SentKVQ below still meets the
    // device target abort and has to filter it.
    for (const auto& m : sink.Sent())
        if (m.messageClass == 17 && m.messageType == 36) {
            std::string hex;
            char byte[3];
            for (uint8_t b : m.body) {
                std::snprintf(byte, sizeof byte, "%02x", b);
                hex += byte;
            }
            cti.push_back(hex);
        }
    // Header: CTI number 3. Record: peripheral 5000, day 20 (0x14), router call key 30 (0x1e),
    // sequence number 1, MRD 5, agent 5001. Then comes the extension with its 16-bit length 4 and
    // the characters "4711" as 34 37 31 31.
    EXPECT_EQ(cti, (std::vector<std::string>{"03000000"
                                             "88130000"
                                             "14000000"
                                             "1e000000"
                                             "01000000"
                                             "05000000"
                                             "89130000"
                                             "0400"
                                             "34373131"
                                             "0000"}));
    std::vector<KVQMsg> kvq;
    for (const KVQMsg& m : SentKVQ())
        if (m.Valid()) kvq.push_back(m);  // the device target abort is a CTI message of class 17 too
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_AGENT_MADE_NOT_ROUTABLE_EVENT);
    EXPECT_EQ(kvq[0].GetInt(KVQField::MRDID), 5);
    // An unknown task is reported and changes nothing.
    call.SetRouterCallKey(20, 31, 1);
    modes->ProcessKVQPreCallTimeout(*agent, call);
    EXPECT_TRUE(Traced("Peripheral::ProcessKVQPreCallTimeout - invalid task on PID:5000!"));
    // The task is a local variable and the entry holds a pointer to it, so it is taken out before
    // it goes out of scope.
    chat->RemoveTask(&task);
}

TEST_F(KVQAgentModesTest, APreCallFilesANewTaskPendingOrHandsItsValuesToTheTaskThatExists) {
    QVOPreRoutedCall call;
    call.SetMRDomainID(5);
    call.SetAgentSkillTargetID(5001);
    call.SetInvokeID(91);
    call.SetRouterCallKey(20, 40, 0);
    // Starts as true so that the false below proves the handler wrote the result, even on the path
    // that fails.
    bool existed = true;
    // With no task to be had from the pool the pre-call is refused with 18.
    tasks.poolEmpty = true;
    EXPECT_EQ(modes->ProcessKVQPreCallMsg(call, &existed), 18);
    EXPECT_FALSE(existed);
    tasks.poolEmpty = false;
    // The handler raises the sequence number in the call itself, from 0 to 1 as checked below. The
    // key is therefore set afresh before each attempt that should mean the same task.
    call.SetRouterCallKey(20, 40, 0);
    Sent();
    EXPECT_EQ(modes->ProcessKVQPreCallMsg(call, &existed), 0);
    EXPECT_FALSE(existed);
    ASSERT_EQ(tasks.pool.size(), 1u);
    TestTask* task = tasks.pool.back().get();
    EXPECT_EQ(task->GetTaskID().sequenceNumber, 1);  // the sequence number goes up by one
    EXPECT_EQ(call.GetRouterCallKeySequenceNumber(), 1);
    EXPECT_EQ(chat->GetNumTasksPending(), 1);
    EXPECT_EQ(PeripheralTasks(*agents).FindTaskObj(20, 40, 1), task);
    const std::vector<std::string> sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find("37=1"), std::string::npos) << sent.back();
    // The update ends with the pre-call's invoke id 91, as the voice pre-call's does with 88.
    EXPECT_EQ(sent.back().substr(sent.back().size() - 5), "41=91");
    // The same task announced again: it exists, the counts stay.
    call.SetRouterCallKey(20, 40, 0);
    // Key 20.40.0 becomes 20.40.1 again and finds the task filed before. The task takes the new
    // pre-call's values, but the pending count stays 1, or one task would fill two places of the
    // limit.
    EXPECT_EQ(modes->ProcessKVQPreCallMsg(call, &existed), 0);
    EXPECT_TRUE(existed);
    EXPECT_EQ(task->preCalls, 2);
    EXPECT_EQ(chat->GetNumTasksPending(), 1);
    // A logged-out entry: the call is given up as handled.
    chat->SetStateAndInitTime(as::LOGOUT);
    EXPECT_EQ(modes->ProcessKVQPreCallMsg(call, &existed), 6);
    EXPECT_TRUE(existed);
    // The task is filed in two places, the MRD entry and the peripheral's task table, and has to
    // be taken out of both.
    chat->RemoveTask(task);
    PeripheralTasks(*agents).RemoveTaskObj(task);
}

// A new task whose skill group the agent is not a member of (or that names none) becomes the MRD's default
// skill group's: the pre-call moves that membership's state.
TEST_F(KVQAgentModesTest, ANewTaskOutsideTheAgentsSkillGroupsTakesTheMRDsDefaultSkillGroup) {
    AgentGroupPerform* fallback = Group(22, 7022);
    fallback->mrdID = 5;
    // The default group is looked up by MRD, so it needs both this mark and MRD 5. The agent is
    // also made a member of it, because the pre-call moves that membership's state.
    fallback->isDefault = 1;
    AgentSkillGroup* byDefault = Member(*agent, 7022, 5, 22, as::NOT_ACTIVE);
    QVOPreRoutedCall call;
    call.SetMRDomainID(5);
    call.SetAgentSkillTargetID(5001);
    call.SetInvokeID(91);
    call.SetRouterCallKey(20, 44, 0);
    bool existed = true;
    EXPECT_EQ(modes->ProcessKVQPreCallMsg(call, &existed), 0);
    EXPECT_FALSE(existed);
    // The call went in with sequence number 0, and the task is filed under 1.
    TaskRecord* task = PeripheralTasks(*agents).FindTaskObj(20, 44, 1);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(Traced(
        "Peripheral::ProcessKVQPreCallMsg - Agent '5001' is not a member of Skill Group '-1'.  Will use "
        "default skill group for MRD '5' and Peripheral '5000'"));
    EXPECT_EQ(task->GetSkillGroupSkillTargetID(), 7022);
    // The membership the task belongs to becomes RESERVED, while the agent's other membership in
    // the same MRD goes to BUSY_OTHER.
    EXPECT_EQ(byDefault->GetState(), as::RESERVED);
    EXPECT_EQ(member->GetState(), as::BUSY_OTHER);
    chat->RemoveTask(task);
    PeripheralTasks(*agents).RemoveTaskObj(task);
}

// A pre-call for an MRD the agent is logged out of is aborted as ring-no-answer: the central controller hears
// of the device target's abort and gets the call's dummy termination record; no task is made.
TEST_F(KVQAgentModesTest, APreCallForALoggedOutMRDIsAbortedAsRingNoAnswer) {
    // Stands in for both receivers of the abort at once: the one for the dummy termination record
    // and the one for the device target abort. It keeps what they are given for the checks below.
    struct Recorder : PreRoutedCallPeripherals, DeviceTargetAbortSender {
        void SendDummyTerminationCallDetail(PeripheralBase& p, QVOPreRoutedCall& /*call*/, int32_t target,
                                            int32_t value) override {
            log.push_back("dummy tcd " + std::to_string(p.GetPeripheralID()) + " " + std::to_string(target) +
                          " " + std::to_string(value));
        }
        void Send(const std::array<uint8_t, device_target_abort::kBodySize>& body) override {
            bodies.push_back(body);
        }
        std::vector<std::string> log;
        std::vector<std::array<uint8_t, device_target_abort::kBodySize>> bodies;
    } recorder;
    SetPreRoutedCallPeripherals(&recorder);
    SetDeviceTargetAbortSender(&recorder);
    QVOPreRoutedCall call;
    call.SetMRDomainID(5);
    call.SetAgentSkillTargetID(5001);
    call.SetInvokeID(91);
    call.SetRouterCallKey(20, 43, 0);
    // The dummy termination record is sent for a peripheral, and the recorder reads its id, so the
    // call has to carry one here.
    call.SetPeripheral(peripheral);
    chat->SetStateAndInitTime(as::LOGOUT);
    // Starts as false, because this path must report true: the call counts as handled although no
    // task exists.
    bool existed = false;
    const int32_t status = modes->ProcessKVQPreCallMsg(call, &existed);
    // The recorder is a local object behind two global pointers. They are cleared before the
    // checks, since a failing ASSERT returns at once and would leave them pointing to a destroyed
    // object.
    SetPreRoutedCallPeripherals(nullptr);
    SetDeviceTargetAbortSender(nullptr);
    EXPECT_EQ(status, 6);
    EXPECT_TRUE(existed);
    EXPECT_EQ(PeripheralTasks(*agents).FindTaskObj(20, 43, 1), nullptr);
    EXPECT_EQ(chat->GetNumTasksPending(), 0);
    ASSERT_EQ(recorder.bodies.size(), 1u);
    EXPECT_EQ(recorder.bodies[0], device_target_abort::Build(5000, RouterCallKey{20, 43}, -1, 5));
    EXPECT_EQ(recorder.log, std::vector<std::string>{"dummy tcd 5000 -1 -1"});
}

// The pre-call is traced whole: its targets and timing with the task events, its call variables and the
// size of its context with the peripheral variables (the context's size once, there).
TEST_F(KVQAgentModesTest, APreCallIsTracedWithItsTargetsTimingAndCallVariables) {
    // The three flags belong to the shared global object. The status is kept in a variable so that
    // they can be switched off before the first check that could end the test.
    GlobalObject* global = info->PeekGlobalObject();
    global->SetTraceTaskEvents(1);
    global->SetTracePeriphVars(1);
    global->SetTraceECCVars(1);
    QVOPreRoutedCall call;
    call.SetMRDomainID(5);
    call.SetAgentSkillTargetID(5001);
    call.SetSkillGroupSkillTargetID(7021);
    call.SetServiceSkillTargetID(8001);
    call.SetDelayQTime(4);
    call.SetDelayTime(3);
    call.SetCallTypeID(12);
    call.SetInvokeID(91);
    call.SetRouterCallKey(20, 42, 0);
    bool existed = true;
    const int32_t status = modes->ProcessKVQPreCallMsg(call, &existed);
    global->SetTraceTaskEvents(0);
    global->SetTracePeriphVars(0);
    global->SetTraceECCVars(0);
    EXPECT_EQ(status, 0);
    // The task id is traced as 20.42.0, before the sequence number goes up, while the task itself
    // is found below as 20.42.1. The start timeout was not set on the call and shows as -1.
    EXPECT_TRUE(
        Traced("ProcessKVQPreCallMsg - Precall received for Agent '5001' MRDomainID '5' PeripheralID '5000' "
               "TaskID '20.42.0 SkillGroupSTID '7021' ServiceSTID '8001' TaskStartTimeout '-1' QueueTime '4' "
               "DelayTime '3' CallTypeID '12' InvokeID '91'\n"));
    EXPECT_TRUE(Traced(
        "      callVar1 '' callVar2 '' callVar3 '' callVar4 ''\n      callVar5 '' callVar6 '' callVar7 '' "
        "callVar8 ''\n      callVar9 '' callVar10 ''\n      ECCDataSize '0'"));
    // The task event and ECC variable flags are on together with the peripheral variables, and the
    // size must still appear just once.
    EXPECT_EQ(TraceCount("ECCDataSize"), 1);
    TaskRecord* task = PeripheralTasks(*agents).FindTaskObj(20, 42, 1);
    ASSERT_NE(task, nullptr);
    chat->RemoveTask(task);
    PeripheralTasks(*agents).RemoveTaskObj(task);
}

// The TDM flavour traces the whole pre-call (targets, timing, call variables, context size) under the task
// event, peripheral variable and ECC variable flags, and makes the task of a logged-out entry all the same.
TEST_F(KVQAgentModesTest, TheTDMFlavourTracesThePreCallWhole) {
    PeripheralAgents::SetTVLFlavour(false);
    GlobalObject* global = info->PeekGlobalObject();
    global->SetTraceTaskEvents(1);
    global->SetTracePeriphVars(1);
    global->SetTraceECCVars(1);
    QVOPreRoutedCall call;
    call.SetMRDomainID(5);
    call.SetAgentSkillTargetID(5001);
    call.SetSkillGroupSkillTargetID(7021);
    call.SetCallTypeID(12);
    call.SetInvokeID(91);
    call.SetRouterCallKey(20, 41, 0);
    // The same logged-out entry makes the qvo-tvl flavour return 6 without a task. Here the status
    // is 0, `existed` is false and the task is filed.
    chat->SetStateAndInitTime(as::LOGOUT);
    bool existed = true;
    const int32_t status = modes->ProcessKVQPreCallMsg(call, &existed);
    global->SetTraceTaskEvents(0);
    global->SetTracePeriphVars(0);
    global->SetTraceECCVars(0);
    PeripheralAgents::SetTVLFlavour(true);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(existed);
    // The trace is checked in pieces, which leaves the values of the peripheral id, queue time and
    // delay time open.
    EXPECT_TRUE(
        Traced("ProcessKVQPreCallMsg - Precall received for Agent '5001' MRDomainID '5' PeripheralID "));
    EXPECT_TRUE(
        Traced("TaskID '20.41.0 SkillGroupSTID '7021' ServiceSTID '-1' TaskStartTimeout '-1' QueueTime "));
    EXPECT_TRUE(Traced("CallTypeID '12' InvokeID '91'\n"));
    EXPECT_TRUE(Traced("      callVar1 '' callVar2 '' callVar3 '' callVar4 ''\n      callVar5 ''"));
    EXPECT_TRUE(Traced("      ECCDataSize '0'"));
    TaskRecord* task = PeripheralTasks(*agents).FindTaskObj(20, 41, 1);
    ASSERT_NE(task, nullptr);
    chat->RemoveTask(task);
    PeripheralTasks(*agents).RemoveTaskObj(task);
}

}  // namespace kvq_agent_modes_test_local
