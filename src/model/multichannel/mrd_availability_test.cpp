#include "model/multichannel/mrd_availability.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/multichannel/multichannel_test_support.h"

namespace mrd_availability_test_local {

namespace as = agent_state;
using Moves = std::vector<std::pair<int32_t, int32_t>>;
using Lines = std::vector<std::string>;

class MRDAvailabilityTest : public multichannel_test::MultichannelTest {
  protected:
    // The base set-up runs first because ops is built on agents and the helpers work on what the
    // base holds. Group numbers 21 and 22 pair with skill target ids 7021 and 7022: FindSkillGroup
    // takes the second, trace records show the first as sg=21.
    void SetUp() override {
        MultichannelTest::SetUp();
        ops = std::make_unique<MRDAvailability>(*agents);
        Group(21, 7021);
        Group(22, 7022);
        agent = Add("1001", 5001);
    }
    // An entry logged in with memberships of skill groups 21 and 22, routable, limit 2.
    MRDListEntry* LoggedIn(int32_t mrdID, int32_t state = as::NOT_ACTIVE) {
        // The values go straight onto the entry and not through ops, so nothing is sent and no
        // count moves before the call under test. Mode 1, a limit of 2 and no tasks add up to
        // availability status 1.
        MRDListEntry* entry = Entry(*agent, mrdID, state);
        Member(*agent, 7021, mrdID, 21, state);
        Member(*agent, 7022, mrdID, 22, state);
        entry->SetMode(1);
        entry->SetMaxTaskLimit(2);
        return entry;
    }
    // The entry gets the raw pointer while the test keeps the ownership. A test has to call
    // RemoveTask before the returned pointer goes out of scope, or the entry is left pointing at a
    // destroyed task. Only the router call key tells two tasks apart; the first part of the id is
    // 100 for both.
    std::unique_ptr<TestTask> Task(MRDListEntry& entry, int32_t routerCallKey, int32_t state, int32_t group) {
        auto task = std::make_unique<TestTask>();
        task->SetTaskID({100, routerCallKey, 0});
        task->PutState(state);
        task->SetSkillGroupSTID(group);
        task->SetAgentSkillTargetID(agent->GetSkillTargetID());
        entry.AddTask(task.get());
        return task;
    }

    std::unique_ptr<MRDAvailability> ops;
    Agent* agent = nullptr;
};

TEST_F(MRDAvailabilityTest, AvailabilityChangesMoveTheSkillGroupCountsInOrderAndWriteElement47Once) {
    MRDListEntry* entry = LoggedIn(5);
    // 1 -> 2: for each membership not LOGOUT, 85 down before 86 up.
    ASSERT_EQ(entry->GetAvailabilityStatus(), 1);
    // Not routable takes the status from 1 to 2. Both memberships count, so the pair of moves
    // comes twice, while 47=2 is written once because the status belongs to the entry and not to a
    // membership.
    ops->SetAgentRoutableInMRD(*agent, *entry, 0, true);
    EXPECT_EQ(entry->GetAvailabilityStatus(), 2);
    EXPECT_EQ(AvailabilityMoves(), (Moves{{85, -1}, {86, 1}, {85, -1}, {86, 1}}));
    EXPECT_EQ(Sent(), (Lines{"5001: 34=5 38=0 42=0 47=2"}));

    // A table of the other transitions (one membership logged out counts nothing).
    agent->FindSkillGroup(7022, 5)->SetState(as::LOGOUT);
    // Status 1 counts in 85, status 2 in 86 and status 0 in neither. A change first takes one from
    // the count it leaves, then adds one to the count it enters: 2 to 1 is 86 down, then 85 up.
    // With 7022 logged out only 7021 counts, so each move comes once.
    struct Case {
        int32_t oldStatus, newStatus;
        Moves moves;
    } cases[] = {{0, 1, {{85, 1}}},  {0, 2, {{86, 1}}},           {1, 0, {{85, -1}}},
                 {2, 0, {{86, -1}}}, {2, 1, {{86, -1}, {85, 1}}}, {1, 1, {}}};
    for (const Case& c : cases) {
        ops->ReportAvailabilityCountsForMRD(*agent, *entry, c.oldStatus, c.newStatus);
        EXPECT_EQ(AvailabilityMoves(), c.moves) << c.oldStatus << "->" << c.newStatus;
    }
    // An unknown old status counts nothing and is traced.
    ops->ReportSGAvailabilityCountsIfNecessary(*agent, *entry, agent->FindSkillGroup(7021, 5), 7, 1);
    // The new status 1 is valid, yet 85 does not go up: an unknown old status drops the whole
    // change and not just its downward half.
    EXPECT_TRUE(AvailabilityMoves().empty());
    EXPECT_TRUE(Traced("Unknown oldAvailStatus '7' received for AgentID 5001(1001) MRD '5'."));
}

TEST_F(MRDAvailabilityTest, AChangeFromUnavailableWritesTheTaskLevelDurationBeforeElement47) {
    MRDListEntry* entry = LoggedIn(5);
    // A limit of 0 leaves no room for a task, so the entry is unavailable although its mode is 1.
    entry->SetMaxTaskLimit(0);
    ASSERT_EQ(entry->GetAvailabilityStatus(), 0);
    Sent();
    // Status 0 has no count to take from, so going from 0 to 1 gives just 85 up for each of the
    // two memberships.
    ops->SetAgentMaxTaskLimitInMRD(*agent, *entry, 3, true);
    EXPECT_EQ(Sent(), (Lines{"5001: 34=5 35=3 48=0 48=0 47=1"}));
    EXPECT_EQ(AvailabilityMoves(), (Moves{{85, 1}, {85, 1}}));
    // The beyond limit: a negative limit is stored as 0, the record stays open.
    ops->SetAgentMaxBeyondTaskLimitInMRD(*agent, entry, -3);
    EXPECT_EQ(entry->GetMaxTaskBeyondLimit(), 0);
    EXPECT_TRUE(agents->HasPendingMessage());
    // The task limit setter was given true and left a finished line. This setter has no such
    // argument, so 54=0 waits in the open record until the caller closes it.
    agents->CloseAgentStateRecord(*agent);
    EXPECT_EQ(Sent(), (Lines{"5001: 34=5 54=0 46=0"}));
    // The entry is passed by pointer here and may be null, in which case nothing is written.
    ops->SetAgentMaxBeyondTaskLimitInMRD(*agent, nullptr, 2);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MRDAvailabilityTest, VoiceAvailabilityMovesOnlyTheReadyCountsOfATemporaryNotRoutableChange) {
    MRDListEntry* voice = LoggedIn(kVoiceMRD, as::READY);
    voice->SetMaxTaskLimit(1);
    // One membership is READY and one is not, so a move for the wrong one would show up as an
    // extra entry in the moves.
    agent->FindSkillGroup(7022, kVoiceMRD)->SetState(as::NOT_READY);
    ops->SetAgentRoutableInMRD(*agent, *voice, 0, true);  // 1 -> 2 in voice: no skill-group count
    EXPECT_TRUE(AvailabilityMoves().empty());
    // The status goes from 2 to 0. In another MRD that takes one from 86; voice takes it from 85
    // for the READY membership instead, and the change back below adds to 85 again.
    ops->SetAgentTempNotRoutableInMRD(*agent, *voice, 1, true);
    EXPECT_EQ(AvailabilityMoves(), (Moves{{85, -1}}));  // only the READY membership
    ops->SetAgentTempNotRoutableInMRD(*agent, *voice, 0, true);
    EXPECT_EQ(AvailabilityMoves(), (Moves{{85, 1}}));
    // Unchanged availability: the element, no count.
    ops->SetAgentTempNotRoutableInMRD(*agent, *voice, 0, true);
    EXPECT_TRUE(AvailabilityMoves().empty());
    const Lines sent = Sent();
    // Reading the moves did not consume the lines, so the four setter calls have left one each.
    // Index 1 is the change to unavailable and ends in 47=0; index 3 repeats a value already set
    // and ends in 46=0.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], "5001: 34=1 39=1 47=0");
    EXPECT_EQ(sent[3], "5001: 34=1 39=0 46=0");
}

TEST_F(MRDAvailabilityTest, VoiceTaskCountsIgnoreABusyOtherMembershipAndAnswerAWaitingNotRoutable) {
    MRDListEntry* voice = LoggedIn(kVoiceMRD, as::READY);
    AgentSkillGroup* busy = agent->FindSkillGroup(7021, kVoiceMRD);
    busy->SetState(as::BUSY_OTHER);
    ops->SetVoiceMRDTaskCounts(*agent, *voice, busy, 1, 1, true);
    EXPECT_EQ(voice->GetNumTasksPending(), 1);
    EXPECT_EQ(voice->GetNumTasksInProgress(), 1);
    EXPECT_EQ(busy->GetNumTasksInProgress(), 0);
    // A waiting make-not-routable answer goes out when the pending count reaches 0.
    MRDListEntry* chat = LoggedIn(5);
    // Sets up by hand an answer still owed for a request with invoke id 44. The answer has to
    // carry that same id so that it can be matched to the request.
    chat->m_make_not_routable_resp_pending = 1;
    chat->m_pending_make_not_routable_invoke_id = 44;
    ops->UpdateMRDTaskCounts(*agent, *chat, nullptr, 1, 0, true);
    EXPECT_TRUE(SentKVQ().empty());
    // Pending goes from 1 to 0 and in progress from 0 to 1. Only the pending count holds the
    // answer back, so it goes out although a task is still in progress.
    ops->UpdateMRDTaskCounts(*agent, *chat, agent->FindSkillGroup(7021, 5), -1, 1, true);
    const std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), 44);
    EXPECT_EQ(chat->m_make_not_routable_resp_pending, 0);
    // Counts never go below 0.
    ops->UpdateMRDTaskCounts(*agent, *chat, nullptr, -1, 0, true);
    EXPECT_EQ(chat->GetNumTasksPending(), 0);
    const Lines sent = Sent();
    // The last call took one from a pending count of 0, so 37=0 stays, and 36=1 is the task put in
    // progress by the call before. One task against a limit of 2 leaves the availability as it
    // was, hence 46=0.
    EXPECT_EQ(sent.back(), "5001: 34=5 48=0 37=0 36=1 46=0");  // the task level changed
}

TEST_F(MRDAvailabilityTest, WorkInANonInterruptibleMRDInterruptsTheOtherMRDsAndItsEndResumesThem) {
    domains.Configure(2, 0);
    domains.Configure(3, 1);
    MRDListEntry* voice = LoggedIn(kVoiceMRD, as::READY);
    voice->SetMaxTaskLimit(1);
    MRDListEntry* mrd2 = Entry(*agent, 2, as::NOT_ACTIVE);
    Member(*agent, 7021, 2, 21, as::NOT_ACTIVE);
    mrd2->SetMaxTaskLimit(1);
    mrd2->SetMode(1);
    MRDListEntry* mrd3 = Entry(*agent, 3, as::NOT_ACTIVE);
    Member(*agent, 7022, 3, 22, as::ACTIVE);
    // The entry carries an interruptible flag of its own beside the domain's setting; both are 1
    // for MRD 3.
    mrd3->m_Interruptible = 1;
    mrd3->SetMaxTaskLimit(2);
    mrd3->SetMode(1);

    // A task in MRD 2: temporarily not routable in 1 and 3, one advisory (to 3) with a fresh invoke id.
    const int32_t nextID = Agent::NextAgentInvokeID() + 1;
    // Reading the invoke id in the line above used one up, so the advisory is expected to draw the
    // next one, which is what nextID holds.
    ops->UpdateMRDTaskCounts(*agent, *mrd2, nullptr, 1, 0, false);
    ops->HandleAgentInterruptIfNeeded(*mrd2, *agent, true);
    EXPECT_TRUE(agent->IsWorkingOnNonInterruptibleTask());
    EXPECT_EQ(agent->GetInterruptingMRDomainID(), 2);
    EXPECT_TRUE(voice->IsTempNotRoutable());
    EXPECT_TRUE(mrd3->IsTempNotRoutable());
    EXPECT_FALSE(mrd2->IsTempNotRoutable());
    std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_AGENT_INTERRUPT_ADVISORY_EVENT);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), nextID);
    EXPECT_EQ(kvq[0].GetInt(KVQField::MRDID), 3);
    EXPECT_EQ(kvq[0].GetInt(KVQField::InterruptingMRDID), 2);
    EXPECT_EQ(kvq[0].GetInt(KVQField::HZXAgentID), 5001);
    // State 2 marks the entry that was sent the advisory. Voice is made temporarily not routable
    // without one and stays at 1.
    EXPECT_EQ(mrd3->m_InterruptState, 2);
    EXPECT_EQ(voice->m_InterruptState, 1);

    // A second task in MRD 2 changes nothing.
    ops->HandleAgentInterruptIfNeeded(*mrd2, *agent, true);
    EXPECT_TRUE(SentKVQ().empty());

    // The application accepts: the working membership of MRD 3 goes INTERRUPTED.
    ops->InterruptAgentInMRD(*agent, *mrd3);
    EXPECT_EQ(agent->FindSkillGroup(7022, 3)->GetState(), as::INTERRUPTED);
    // The state before the interruption is kept beside INTERRUPTED, and the end of the
    // interruption puts it back.
    EXPECT_EQ(agent->FindSkillGroup(7022, 3)->GetStateWhenInterrupted(), as::ACTIVE);

    // A task still open in the interruptible MRD 3 does not hold the interruption.
    std::unique_ptr<TestTask> task = Task(*mrd3, 9, task_state::TS_INTERRUPTED, 7022);
    task->PutStateWhenInterrupted(task_state::TS_ACTIVE);
    // Gives MRD 3 an open task, while the next line takes MRD 2's pending count from 1 back to 0.
    // MRD 2 alone has run out of work.
    mrd3->IncrementNumTasksInProgress(nullptr);
    ops->UpdateMRDTaskCounts(*agent, *mrd2, nullptr, -1, 0, true);
    Sent();
    // Drops the trace records gathered so far, so that the check at the end sees only those of the
    // resume.
    traces.records.clear();
    ops->HandleAgentInterruptDoneIfNeeded(*mrd2, *agent, true);
    kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_AGENT_INTERRUPT_DONE_ADVISORY_EVENT);
    // The end carries the same invoke id as the interrupt advisory, which lets a receiver pair the
    // two.
    EXPECT_EQ(kvq[0].GetInt(KVQField::InvokeID), nextID);
    EXPECT_EQ(kvq[0].GetInt(KVQField::MRDID), 3);
    EXPECT_EQ(mrd3->m_InterruptState, 1);
    EXPECT_FALSE(voice->IsTempNotRoutable());
    EXPECT_FALSE(mrd3->IsTempNotRoutable());
    EXPECT_FALSE(agent->IsWorkingOnNonInterruptibleTask());
    EXPECT_EQ(agent->GetInterruptingMRDomainID(), -1);
    // The membership is back in its state, the task in its saved state.
    EXPECT_EQ(agent->FindSkillGroup(7022, 3)->GetState(), as::ACTIVE);
    EXPECT_EQ(task->GetState(), task_state::TS_ACTIVE);
    // TS_LOGGED_OUT in this field means that no state is saved. Clearing it keeps a later restore
    // from applying the old state again.
    EXPECT_EQ(task->GetStateWhenInterrupted(), task_state::TS_LOGGED_OUT);
    EXPECT_EQ(traces.records, (Lines{"5001 sg=22 ev=24 st=11 mrd=3"}));
    mrd3->RemoveTask(task.get());
}

TEST_F(MRDAvailabilityTest, OnlyVoiceBesideTheInterruptingMRDDrawsNoInvokeID) {
    domains.Configure(2, 0);
    LoggedIn(kVoiceMRD, as::READY)->SetMaxTaskLimit(1);
    MRDListEntry* mrd2 = LoggedIn(2);
    const int32_t before = Agent::NextAgentInvokeID();
    ops->HandleAgentInterruptIfNeeded(*mrd2, *agent, true);
    // Each call of NextAgentInvokeID draws an id, so before + 1 proves that none was drawn in
    // between; an advisory would have made it before + 2.
    EXPECT_EQ(Agent::NextAgentInvokeID(), before + 1);
    EXPECT_TRUE(SentKVQ().empty());
    EXPECT_TRUE(agent->GetMRDListEntry(kVoiceMRD)->IsTempNotRoutable());
    // An MRD that is not configured never interrupts.
    MRDListEntry* mrd4 = Entry(*agent, 4, as::NOT_ACTIVE);
    // Clears the flag left by MRD 2, or the check below would see that interruption and not the
    // outcome for MRD 4.
    agent->SetWorkingOnNonInterruptibleTask(false);
    ops->HandleAgentInterruptIfNeeded(*mrd4, *agent, true);
    EXPECT_FALSE(agent->IsWorkingOnNonInterruptibleTask());
}

TEST_F(MRDAvailabilityTest, ARogueTaskInASecondNonInterruptibleMRDHoldsTheInterruptionUntilBothEnd) {
    domains.Configure(2, 0);
    domains.Configure(3, 0);
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    MRDListEntry* mrd2 = LoggedIn(2);
    MRDListEntry* mrd3 = Entry(*agent, 3, as::NOT_ACTIVE);
    mrd3->SetMaxTaskLimit(1);
    ops->UpdateMRDTaskCounts(*agent, *mrd2, nullptr, 0, 1, false);
    ops->HandleAgentInterruptIfNeeded(*mrd2, *agent, true);
    EXPECT_TRUE(mrd3->IsTempNotRoutable());
    SentKVQ();
    // Work in MRD 3 while MRD 2 interrupts: MRD 2 becomes temporarily not routable too.
    ops->UpdateMRDTaskCounts(*agent, *mrd3, nullptr, 0, 1, false);
    ops->HandleAgentInterruptIfNeeded(*mrd3, *agent, true);
    EXPECT_TRUE(mrd2->IsTempNotRoutable());
    EXPECT_TRUE(agent->IsWorkingOnRogueNonInterruptibleTask());
    // An interruption normally leaves the interrupting MRD itself routable. Work in MRD 3 ends
    // that exception for MRD 2, and the agent's two flags remember it until the interruption is
    // over.
    EXPECT_TRUE(agent->HasSentTempNotRoutableForInterruptingDomain());
    EXPECT_TRUE(Traced("AgentID  '5001' is working on a Rouge Task in MRD '3'"));
    EXPECT_TRUE(Traced("Making AgentID '5001' temp-not-routable in the Interrupting MRD '2'"));
    // The task in MRD 2 ends while MRD 3 still works: the interruption stays.
    ops->UpdateMRDTaskCounts(*agent, *mrd2, nullptr, 0, -1, false);
    ops->HandleAgentInterruptDoneIfNeeded(*mrd2, *agent, true);
    // MRD 3 still counts one task and is not interruptible either, so it holds the interruption.
    // An open task in an interruptible MRD does not.
    EXPECT_TRUE(agent->IsWorkingOnNonInterruptibleTask());
    // The last one ends: every MRD is routable again, MRD 2 included.
    ops->UpdateMRDTaskCounts(*agent, *mrd3, nullptr, 0, -1, false);
    ops->HandleAgentInterruptDoneIfNeeded(*mrd3, *agent, true);
    // Flags and entries have to be undone together: a mark left on MRD 2 would keep it temporarily
    // not routable with no interruption left to end.
    EXPECT_FALSE(agent->IsWorkingOnNonInterruptibleTask());
    EXPECT_FALSE(agent->IsWorkingOnRogueNonInterruptibleTask());
    EXPECT_FALSE(agent->HasSentTempNotRoutableForInterruptingDomain());
    EXPECT_FALSE(mrd2->IsTempNotRoutable());
    EXPECT_FALSE(mrd3->IsTempNotRoutable());
}

TEST_F(MRDAvailabilityTest, AGoneInterruptingEntryIsReportedAndTheRecordStillClosesAndTheFieldsClear) {
    domains.Configure(2, 0);
    domains.Configure(3, 0);
    MRDListEntry* mrd3 = LoggedIn(3);
    // Puts the agent in the middle of an interruption by hand. LoggedIn made an entry for MRD 3
    // only, so looking up MRD 2 finds none.
    agent->SetWorkingOnNonInterruptibleTask(true);
    agent->SetInterruptingMRDomainID(2);  // MRD 2's entry is gone
    Sent();
    ops->HandleAgentInterruptIfNeeded(*mrd3, *agent, true);
    EXPECT_TRUE(
        Traced("Peripheral::HandleAgentInterruptIfNeeded - invalid interrupting MRD 2 on agent 1001"));
    // With no entry to make not routable the flag stays false, and the record is closed with
    // nothing but 46=0 in it.
    EXPECT_FALSE(agent->HasSentTempNotRoutableForInterruptingDomain());
    EXPECT_EQ(Sent(), (Lines{"5001: 46=0"}));
    agent->SetSentTempNotRoutableForInterruptingDomain(true);
    ops->HandleAgentInterruptDoneIfNeeded(*mrd3, *agent, true);
    EXPECT_TRUE(
        Traced("Peripheral::HandleAgentInterruptDoneIfNeeded - invalid MRD 2 on agent 1001 on PID:5000!"));
    // The fields clear although the lookup failed. Otherwise the agent would stay interrupted by
    // an MRD that has no entry to end it.
    EXPECT_FALSE(agent->IsWorkingOnNonInterruptibleTask());
    EXPECT_FALSE(agent->HasSentTempNotRoutableForInterruptingDomain());
    EXPECT_EQ(agent->GetInterruptingMRDomainID(), -1);
}

TEST_F(MRDAvailabilityTest, SkillGroupStatesFollowTheTasksOfTheEntry) {
    MRDListEntry* entry = LoggedIn(5);
    AgentSkillGroup* first = agent->FindSkillGroup(7021, 5);
    AgentSkillGroup* second = agent->FindSkillGroup(7022, 5);
    // A not-ready entry: the membership goes NOT_READY directly, no element, no trace record.
    entry->SetStateAndInitTime(as::NOT_READY);
    first->SetState(as::NOT_READY);
    std::unique_ptr<TestTask> offered = Task(*entry, 1, task_state::TS_OFFERED, 7021);
    Sent();
    EXPECT_EQ(ops->UpdateSkillGroupStatesIfNecessary(*agent, *entry, first, *offered, 30, false, 0), 0);
    EXPECT_EQ(first->GetState(), as::NOT_READY);
    // The offered task would give RESERVED. While the entry is not ready that state is only kept
    // aside, and the call answers 0 because the membership is NOT_READY before and after.
    EXPECT_EQ(first->GetStateWhenMadeNotReady(), as::RESERVED);
    EXPECT_FALSE(agents->HasPendingMessage());
    EXPECT_TRUE(traces.records.empty());
    entry->RemoveTask(offered.get());

    // An active task makes the membership ACTIVE and the other one BUSY_OTHER.
    entry->SetStateAndInitTime(as::NOT_ACTIVE);
    first->SetState(as::NOT_ACTIVE);
    std::unique_ptr<TestTask> active = Task(*entry, 2, task_state::TS_ACTIVE, 7021);
    // The result is 1 when the call changes the membership's state and 0 when it does not. The
    // argument 22 is the event: it is kept in the membership and shows as ev=22 in the trace
    // record.
    EXPECT_EQ(ops->UpdateSkillGroupStatesIfNecessary(*agent, *entry, first, *active, 22, true, 0), 1);
    EXPECT_EQ(first->GetState(), as::ACTIVE);
    EXPECT_EQ(second->GetState(), as::BUSY_OTHER);
    EXPECT_EQ(first->GetEventThatCausedLastStateChange(), 22);
    ASSERT_FALSE(traces.records.empty());
    EXPECT_EQ(traces.records.back(), "5001 sg=21 ev=22 st=11 mrd=5");
    // The same state again: nothing but the close.
    Sent();
    EXPECT_EQ(ops->UpdateSkillGroupStatesIfNecessary(*agent, *entry, first, *active, 22, true, 0), 0);
    EXPECT_EQ(Sent(), (Lines{"5001: 46=0"}));
    // A membership whose tasks give NOT_ACTIVE (its offer went away) while another is ACTIVE becomes
    // BUSY_OTHER.
    second->SetState(as::RESERVED);
    // The task passed in belongs to group 7021, so 7022 has no task of its own to take a state
    // from.
    EXPECT_EQ(ops->UpdateSkillGroupStatesIfNecessary(*agent, *entry, second, *active, 22, true, 0), 1);
    EXPECT_EQ(second->GetState(), as::BUSY_OTHER);
    // An inactive membership changes nothing.
    second->UpdateStatus(2, 1);
    EXPECT_EQ(ops->UpdateSkillGroupStatesIfNecessary(*agent, *entry, second, *active, 22, false, 0), 0);
    EXPECT_EQ(ops->UpdateSkillGroupStatesIfNecessary(*agent, *entry, nullptr, *active, 22, false, 0), 0);
    entry->RemoveTask(active.get());
}

TEST_F(MRDAvailabilityTest, RestoringInterruptedTasksLeavesATaskWithoutSavedStateInterrupted) {
    MRDListEntry* entry = LoggedIn(5);
    std::unique_ptr<TestTask> saved = Task(*entry, 1, task_state::TS_INTERRUPTED, 7021);
    saved->PutStateWhenInterrupted(task_state::TS_PAUSED);
    // No saved state is set, so the field reads TS_LOGGED_OUT, which the trace below reports as
    // invalid. This task therefore stays INTERRUPTED while the other returns to PAUSED.
    std::unique_ptr<TestTask> unsaved = Task(*entry, 2, task_state::TS_INTERRUPTED, 7022);
    info->PeekGlobalObject()->SetTraceTaskEvents(1);
    ops->RestoreInterruptedSkillGroupStates(agent, entry);
    EXPECT_EQ(saved->GetState(), task_state::TS_PAUSED);
    EXPECT_EQ(unsaved->GetState(), task_state::TS_INTERRUPTED);
    EXPECT_TRUE(Traced("Agent 5001 has 2 tasks in progress in the MRD 5"));
    EXPECT_TRUE(Traced("Invalid Previous state TS_LOGGED_OUT for the Task 100"));
    // A null agent has to be tolerated; the test asks no more than that the call returns.
    ops->RestoreInterruptedSkillGroupStates(nullptr, entry);
    entry->RemoveTask(saved.get());
    entry->RemoveTask(unsaved.get());
}

}  // namespace mrd_availability_test_local
