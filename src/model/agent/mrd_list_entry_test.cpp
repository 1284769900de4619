/*
 * Exercises an agent's MRD entry together with the tasks, slot pool, skill group memberships and
 * media login requests around it. Most tests build an entry directly, drive it through its setters
 * under a controlled clock, and compare the derived state, change bits, text or traces. The
 * round-trip tests instead build a whole agent, turn it into transfer records, destroy it and
 * check that the rebuilt model yields the same checksum. The last group repeats key behaviour with
 * the process-wide TDM switch on, so each of those tests must turn it off again before the next
 * one runs.
 */
#include "model/agent/mrd_list_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_record.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/data/slot_pool.h"
#include "model/agent/media_login.h"
#include "platform/byte_order.h"

namespace mrd_list_entry_test_local {

using agent_test::At;
namespace as = agent_state;
namespace ts = task_state;

class MRDListEntryTest : public agent_test::AgentModelTest {};

// Availability is 0 here for two independent reasons: the entry is logged out, and 0 tasks are not
// below a limit of 0. The zero limit also explains the empty slot pool.
TEST_F(MRDListEntryTest, ANewEntryIsLoggedOutNotAvailableAndHasNoStateBeforeCall) {
    MRDListEntry voice(kVoiceMRD, 5000);
    EXPECT_EQ(voice.GetState(), as::LOGOUT);
    EXPECT_EQ(voice.GetAvailabilityStatus(), 0);
    EXPECT_EQ(voice.GetMode(), 0);
    EXPECT_EQ(voice.GetStateBeforeCall(), as::UNKNOWN);
    EXPECT_EQ(voice.GetMaxTaskLimit(), 0);
    EXPECT_EQ(voice.GetSlotPool().GetMaxSlotCount(), 0);
}

// Availability: tasks below the limit, not temporarily not routable, and a state that is none of LOGIN,
// LOGOUT and NOT_READY; routable gives status 1, any other mode 2.
TEST_F(MRDListEntryTest, AvailabilityFollowsTasksLimitModeAndState) {
    struct Case {
        int32_t inProgress, limit, mode, state;
        bool tempNotRoutable;
        int32_t status;
    };
    // The first three rows separate limit from mode: 2 tasks at limit 2 give 0, raising the limit
    // to 3 gives 1, and changing the mode to 0 then gives 2. The last row uses mode 7 to show that
    // modes other than 1 count as not routable without being unavailable.
    const Case cases[] = {
        {2, 2, 1, as::ACTIVE, false, 0}, {2, 3, 1, as::ACTIVE, false, 1},
        {2, 3, 0, as::ACTIVE, false, 2}, {2, 3, 1, as::NOT_READY, false, 0},
        {0, 1, 1, as::LOGIN, false, 0},  {0, 1, 1, as::LOGOUT, false, 0},
        {0, 1, 1, as::READY, true, 0},   {0, 1, 7, as::WORK_READY, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inProgress) + "/" + std::to_string(c.limit) + " state " +
                     std::to_string(c.state));
        MRDListEntry entry(5, 5000);
        entry.SetMaxTaskLimit(c.limit);
        entry.SetNumTasksInProgress(c.inProgress);
        entry.SetMode(c.mode);
        entry.SetAgentState(c.state);
        entry.SetTempNotRoutable(c.tempNotRoutable);
        EXPECT_EQ(entry.GetAvailabilityStatus(), c.status);
        // Status 2 means the entry could take work but is not routable, so it must not pass as
        // available here.
        EXPECT_EQ(entry.IsHZXAvailable(), c.status == 1);
        // The setters above have left change bits of their own; they are cleared so that the next
        // check sees what the availability update sets by itself.
        entry.ClearAllQexChanges();
        EXPECT_EQ(entry.UpdateAvailabilityStatusForQex(), c.status);
        // The bit is expected for each row, including those with status 0, so the first update on
        // a new entry counts as a change even when the entry is unavailable.
        EXPECT_TRUE(entry.IsQexChanged(MRDListEntry::kBitAvailability));
        entry.ClearAllQexChanges();
        // A second update with nothing altered in between must stay silent, which shows that the
        // first one remembered the status it reported.
        entry.UpdateAvailabilityStatusForQex();
        EXPECT_FALSE(entry.IsQexChanged(MRDListEntry::kBitAvailability));
    }
}

// Voice: the state before a call is the state the call interrupted, kept through the call and forgotten
// when the agent is ready or not ready again; work states read as the plain ones.
TEST_F(MRDListEntryTest, StateBeforeCallIsTakenAtTheCallAndForgottenAfterIt) {
    // The state and reason are the input of a step; the last field is the state before the call
    // expected once that step has been applied.
    struct Step {
        int32_t state;
        int32_t reason;
        int32_t before;
    };
    // The first script follows a whole call: READY is taken at RESERVED, survives TALKING and
    // WORK_READY, and is dropped at READY. The next two differ in the reason alone: not ready with
    // 50006 is remembered as READY, with 12 as NOT_READY. The last two show the work states
    // reduced to NOT_READY and READY.
    const std::vector<std::vector<Step>> scripts = {
        {{as::READY, 0, as::UNKNOWN},
         {as::RESERVED, 0, as::READY},
         {as::TALKING, 0, as::READY},
         {as::WORK_READY, 0, as::READY},
         {as::READY, 0, as::UNKNOWN}},
        {{as::NOT_READY, 50006, as::UNKNOWN}, {as::TALKING, 50006, as::READY}},
        {{as::NOT_READY, 12, as::UNKNOWN}, {as::TALKING, 12, as::NOT_READY}},
        {{as::WORK_NOT_READY, 0, as::UNKNOWN}, {as::TALKING, 0, as::NOT_READY}},
        {{as::WORK_READY, 0, as::UNKNOWN}, {as::RESERVED, 0, as::READY}},
    };
    for (size_t s = 0; s < scripts.size(); ++s) {
        SCOPED_TRACE("script " + std::to_string(s));
        MRDListEntry voice(kVoiceMRD, 5000);
        // The chat entry receives the same steps as the voice entry and must stay at UNKNOWN
        // throughout, which ties the memory to the voice MRD.
        MRDListEntry chat(5, 5000);
        for (const Step& step : scripts[s]) {
            for (MRDListEntry* entry : {&voice, &chat}) {
                // The reason goes in before the state, because the meaning of a not-ready state
                // depends on it.
                entry->SetReasonCode(step.reason);
                entry->SetAgentState(step.state);
            }
            EXPECT_EQ(voice.GetStateBeforeCall(), step.before) << "state " << step.state;
            EXPECT_EQ(chat.GetStateBeforeCall(), as::UNKNOWN);
        }
    }
}

TEST_F(MRDListEntryTest, StateChangeBitsAreSetOnlyByChangesAndAllWhenLeavingLogout) {
    MRDListEntry entry(5, 5000);
    entry.ClearAllQexChanges();
    // These calls repeat the values a new entry already has, so no bit may appear.
    entry.SetAgentState(as::LOGOUT);
    entry.SetMode(0);
    entry.SetReasonCode(0);
    EXPECT_EQ(entry.GetQexChanges(), 0u);
    // Leaving LOGOUT marks everything as changed, although just the state was set, so that a
    // complete picture is reported for the new session.
    entry.SetAgentState(as::NOT_READY);
    EXPECT_EQ(entry.GetQexChanges(), kAllQexChanges);
    entry.ClearAllQexChanges();
    entry.SetAgentState(as::READY);
    // The repeated READY adds nothing, and the change from NOT_READY is not an exit from LOGOUT,
    // so the state bit stands alone.
    entry.SetAgentState(as::READY);
    EXPECT_EQ(entry.GetQexChanges(), uint64_t{1} << MRDListEntry::kBitState);
    entry.ClearAllQexChanges();
    entry.SetMode(1);
    entry.SetNumTasksInProgress(2);
    entry.SetMaxTaskLimit(4);
    // One call sets two bits: the skill group becomes 7001, and queue 0 differs from the value a
    // new entry holds.
    entry.SetActiveSkillGroupAndPQ(7001, 0);
    entry.SetActiveCustomerPhoneNumber("5551234");
    const uint64_t expected =
        (uint64_t{1} << MRDListEntry::kBitMode) | (uint64_t{1} << MRDListEntry::kBitTasksInProgress) |
        (uint64_t{1} << MRDListEntry::kBitMaxTaskLimit) | (uint64_t{1} << MRDListEntry::kBitActivePQ) |
        (uint64_t{1} << MRDListEntry::kBitActiveSkillGroup) |
        (uint64_t{1} << MRDListEntry::kBitCustomerPhone);
    EXPECT_EQ(entry.GetQexChanges(), expected);
    entry.ClearAllQexChanges();
    // The same values once more; each setter compares before it marks, so the mask stays empty.
    entry.SetMode(1);
    entry.SetNumTasksInProgress(2);
    entry.SetMaxTaskLimit(4);
    entry.SetActiveSkillGroupAndPQ(7001, 0);
    entry.SetActiveCustomerPhoneNumber("5551234");
    EXPECT_EQ(entry.GetQexChanges(), 0u);
    // A precision queue other than 0 keeps the active skill group.
    entry.SetActiveSkillGroupAndPQ(7002, 9);
    // Had 7002 been taken over, the skill group bit would be set next to the queue bit.
    EXPECT_EQ(entry.GetQexChanges(), uint64_t{1} << MRDListEntry::kBitActivePQ);
}

TEST_F(MRDListEntryTest, TaskLimitsAreNeverNegativeAndSizeTheSlotPool) {
    MRDListEntry entry(5, 5000);
    entry.SetMaxTaskBeyondLimit(2);
    // A negative limit is stored as 0. The pool is sized by the limit plus the allowance beyond
    // it, here 0 + 2 = 2, and 3 + 2 = 5 after the next change.
    entry.SetMaxTaskLimit(-5);
    EXPECT_EQ(entry.GetMaxTaskLimit(), 0);
    EXPECT_EQ(entry.GetSlotPool().GetMaxSlotCount(), 2);
    entry.SetMaxTaskLimit(3);
    EXPECT_EQ(entry.GetSlotPool().GetMaxSlotCount(), 5);
    // The check compares with the level seen last time and then remembers the present one, so it
    // answers 1 once per change. A pending task counts as a change just as the limit does.
    EXPECT_EQ(entry.CheckTaskLevelChange(), 1);
    EXPECT_EQ(entry.CheckTaskLevelChange(), 0);
    entry.IncrementNumTasksPending();
    EXPECT_EQ(entry.CheckTaskLevelChange(), 1);
    entry.DecrementNumTasksPending();
    // The second decrement starts from 0: the count stays there and the attempt is traced instead
    // of going negative.
    entry.DecrementNumTasksPending();
    EXPECT_EQ(entry.GetNumTasksPending(), 0);
    EXPECT_TRUE(
        Traced("DecrementNumTasksPending -- NumTasksPending=0. Cannot decrement it. Will set to zero"));
}

// Tasks take slots of the entry's pool and give them back; the task-derived state of a membership.
TEST_F(MRDListEntryTest, TasksTakeSlotsAndGiveTheirMembershipItsState) {
    MRDListEntry entry(5, 5000);
    // Three tasks are added against a limit of 2, so the third one gets slot 3 from beyond the
    // limit rather than being refused.
    entry.SetMaxTaskLimit(2);
    AgentSkillGroup membership(nullptr, 7001, 5, 12);
    TestTask paused, wrapup, other;
    paused.PutState(ts::TS_PAUSED);
    paused.SetSkillGroupSTID(7001);
    paused.SetTaskID({10, 20, 1});
    wrapup.PutState(ts::TS_WRAPUP);
    wrapup.SetSkillGroupSTID(7001);
    wrapup.SetTaskID({10, 21, 1});
    other.PutState(ts::TS_ACTIVE);
    // This task belongs to another skill group, so its active state must not influence the
    // membership of 7001 until the group is changed further down.
    other.SetSkillGroupSTID(7002);
    for (TestTask* task : {&paused, &wrapup, &other}) entry.AddTask(task);
    EXPECT_EQ(paused.GetSlot()->GetIndex(), 1);
    EXPECT_EQ(wrapup.GetSlot()->GetIndex(), 2);
    EXPECT_EQ(other.GetSlot()->GetIndex(), 3);
    // Of the two tasks of group 7001 one is paused and one in wrap-up; wrap-up wins.
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(&membership), as::WORK_READY);
    EXPECT_EQ(entry.FindTask(10, 21, 1), &wrapup);
    // The second part of the task ID differs from that of the listed tasks, and one differing part
    // is enough for no match.
    EXPECT_EQ(entry.FindTask(10, 22, 1), nullptr);
    EXPECT_TRUE(entry.HasPausedTask());
    // Without a membership there is nothing to derive from, and the answer is LOGOUT rather than a
    // failure.
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(nullptr), as::LOGOUT);

    // With the wrap-up task gone, the paused one alone decides. The checks that follow move this
    // single task through its states to show how each one maps to a membership state.
    entry.RemoveTask(&wrapup);
    EXPECT_EQ(wrapup.GetSlot(), nullptr);
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(&membership), as::PAUSED);
    paused.PutState(ts::TS_INTERRUPTED);
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(&membership), as::INTERRUPTED);
    paused.PutState(ts::TS_NOT_READY);
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(&membership), as::NOT_ACTIVE);
    paused.PutState(ts::TS_OFFERED);
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(&membership), as::RESERVED);
    // Now an offered and an active task share the group, and active outranks reserved.
    other.SetSkillGroupSTID(7001);
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(&membership), as::ACTIVE);
    entry.RemoveTask(&paused);
    entry.RemoveTask(&other);
    EXPECT_EQ(entry.GetNumTasksListed(), 0);
    // A membership without tasks reads as NOT_ACTIVE, which differs from the LOGOUT given for a
    // null membership.
    EXPECT_EQ(entry.GetSkillGroupStateFromTasks(&membership), as::NOT_ACTIVE);
    // Slot 3 was above the limit of 2 and has been deleted once it came back.
    EXPECT_EQ(entry.GetSlotPool().GetLastIndex(), 2);
}

TEST_F(MRDListEntryTest, TraceStampsAreUniqueWithinASecond) {
    MRDListEntry entry(kVoiceMRD, 5000);
    // The clock stands still inside one second. The first stamp drops the fraction, and later ones
    // advance by 5 in the last argument of At, so they stay distinct and keep their order.
    Now(At(10, 0, 7, 300));
    EXPECT_EQ(entry.MakeTraceStamp(), At(10, 0, 7));
    EXPECT_EQ(entry.MakeTraceStamp(), At(10, 0, 7, 5));
    EXPECT_EQ(entry.MakeTraceStamp(), At(10, 0, 7, 10));
    // A new second starts again at its beginning; no offset is carried over from the stamps of the
    // second before.
    Now(At(10, 0, 8, 1));
    EXPECT_EQ(entry.MakeTraceStamp(), At(10, 0, 8));
    entry.Login();
    EXPECT_EQ(entry.GetLoginTime(), At(10, 0, 8, 1));
    // The login time keeps the exact clock value, while its trace form is taken from the stamps.
    // The start of second 8 was already used above, so the login gets the next one.
    EXPECT_EQ(entry.GetLoginTimeForTrace(), At(10, 0, 8, 5));
}

TEST_F(MRDListEntryTest, TheDumpNamesAvailabilityModeAndStateAndItsTimesInSeconds) {
    MRDListEntry entry(5, 5000);
    Now(At(10, 0));
    entry.SetMaxTaskLimit(2);
    entry.SetMode(1);
    entry.Login();
    entry.SetStateAndInitTime(as::ACTIVE);
    Now(At(10, 1));
    entry.AccumulateStateTime(At(10, 0));
    std::string text;
    // The 60 seconds are passed in by the test and must show up as DurCurState; the dump does not
    // work them out from the clock.
    entry.Dump(text, 60);
    // Searching backwards from position 0 can match nowhere but at the start, so this checks the
    // beginning of the text. It stops before the login time, whose format is not under test here.
    EXPECT_EQ(
        text.rfind(
            "   MRDomainID=5  HZXAvailable  Mode=Routable  TempNotRoutable=N  State=AS_ACTIVE\n"
            "   DurCurState=60  DurCurMode=0  DurCurTaskLevel=0  TalkingMode=-1  LoginCount=0  LoginTime=",
            0),
        0u);
    // The talk-other time shows -1 while its neighbours show 0, as the dump does for a negative
    // value in that one place.
    EXPECT_NE(text.find("  LoginTimeHalf=0 AvailTimeHalf=0 NotReadyTimeHalf=0 TalkOtherTimeHalf=-1"),
              std::string::npos);
    EXPECT_NE(text.find("\n   PickRequests=0 PullRequests=0  PickErrors=0  PullErrors=0 "),
              std::string::npos);
    // Three line ends follow the last limit: one closes the limits block and two close the dump.
    // Lines of listed tasks would stand between them, so this also shows that the entry has none.
    EXPECT_NE(
        text.find("   NumTasksInProgress=0 NumTasksPending=0  MaxTasks=2 \n MaxBeyondTaskLimit=0 \n\n\n"),
        std::string::npos);
}

TEST_F(MRDListEntryTest, PicksAndPullsAreCountedByKindAndGrant) {
    MRDListEntry entry(5, 5000);
    // The granted 44 counts as a pick request. The refused 45 counts as a pull error without also
    // counting as a pull request, and 46 moves none of the four counters.
    entry.CountPickPull(44, true);
    entry.CountPickPull(45, false);
    entry.CountPickPull(46, true);
    EXPECT_EQ(entry.GetPickRequests(), 1);
    EXPECT_EQ(entry.GetPickErrors(), 0);
    EXPECT_EQ(entry.GetPullRequests(), 0);
    EXPECT_EQ(entry.GetPullErrors(), 1);
}

// The event context of a call or a task, as its 100-byte block.
TEST_F(MRDListEntryTest, EventContextBlockOfACallAndOfATask) {
    MRDListEntry entry(kVoiceMRD, 5000);
    // The block is filled with 0xEE first, so a byte that CopyEventContext failed to write would
    // show up in the comparison.
    std::vector<uint8_t> block(MRDEventContext::kSize, 0xEE);
    entry.CopyEventContext(block.data());
    std::vector<uint8_t> cleared(MRDEventContext::kSize, 0);
    // In a cleared context these integers are -1. The one at offset 16, the routed skill group, is
    // left out because it clears to 0.
    for (int offset : {0, 4, 8, 12, 20}) platform::StoreU32(&cleared[offset], 0xFFFFFFFFu);
    EXPECT_EQ(block, cleared);

    TestCall call;
    call.values.callID = 77;
    call.values.routerCallKeyDay = 0;  // not a valid key: the key stays cleared
    call.values.routerCallKey = 5;
    call.values.sequenceNumber = 2;
    call.values.routedSkillGroupSkillTargetID = 7001;
    call.values.alertingLineHandle = 1;
    // Both texts are longer than their fields, so the copy has to cut them: 40 characters become
    // 31 and 50 become 39.
    call.values.dnis = std::string(40, 'D');
    call.values.wrapupData = std::string(50, 'W');
    entry.SetEventContextFromCall(AsCall(&call));
    entry.CopyEventContext(block.data());
    std::vector<uint8_t> expected(MRDEventContext::kSize, 0);
    // In order: router key day, router key, sequence number, call ID, skill group and line number.
    // The two keys are -1 because day 0 makes the whole key invalid, and the line number is the
    // alerting handle 1 plus 1.
    const uint32_t ints[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 2, 77, 7001, 2};
    for (int i = 0; i < 6; ++i) platform::StoreU32(&expected[i * 4], ints[i]);
    // The first text starts at offset 24 and ends at 54, leaving zero bytes before the second one
    // at 57. That one ends at 95, so the last four of the 100 bytes are zero as well.
    std::fill(expected.begin() + 24, expected.begin() + 24 + 31, 'D');
    std::fill(expected.begin() + 57, expected.begin() + 57 + 39, 'W');
    EXPECT_EQ(block, expected);

    TestTask task;
    task.SetTaskID({19000, 42, 3});
    task.SetSkillGroupSTID(7002);
    task.SetScriptSelector("chat");
    entry.SetMaxTaskLimit(1);
    // The task must be listed before the context is taken from it, because the line number comes
    // from the slot it receives here.
    entry.AddTask(&task);
    entry.SetEventContextFromTask(&task);
    const MRDEventContext& context = entry.GetEventContext();
    // The entry still carries the call's context from above, so this and the empty wrap-up data
    // show that a task replaces it completely instead of overlaying it.
    EXPECT_EQ(context.callID, -1);
    EXPECT_EQ(context.routerCallKeyDay, 19000);
    EXPECT_EQ(context.routerCallKey, 42);
    EXPECT_EQ(context.routedSkillGroup, 7002);
    EXPECT_EQ(context.lineNumber, 1);
    EXPECT_EQ(context.dnis, "chat");
    EXPECT_EQ(context.wrapupData, "");
    // The entry was declared first and so outlives the task; the task is taken out of the list
    // before it is destroyed.
    entry.RemoveTask(&task);
}

// An entry that goes while tasks are listed (its agent is removed) leaves them unlinked and without its
// slots; the slots they held go with the entry's slot pool.
TEST_F(MRDListEntryTest, AnEntryThatGoesLeavesItsTasksWithoutLinkOrSlot) {
    // Counts the slots alive in the whole process by walking the global object list and comparing
    // class names. Comparing two counts avoids relying on the list being empty when the test
    // starts.
    auto slotObjects = [] {
        int count = 0;
        ObjectList* all = GetObjectList();
        for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
            count += std::string(object->GetClassName()) == "SlotObj" ? 1 : 0;
        return count;
    };
    const int slotsBefore = slotObjects();
    TestTask first, second;
    // Allocated on the heap so that it can be destroyed while both tasks, which are locals, still
    // exist.
    auto* entry = new MRDListEntry(5, 5000);
    entry->SetMaxTaskLimit(2);
    entry->AddTask(&first);
    entry->AddTask(&second);
    // Without this check a task that never got a slot would pass the null comparison below for the
    // wrong reason.
    ASSERT_NE(second.GetSlot(), nullptr);
    DestroyObject(entry);
    for (TestTask* task : {&first, &second}) {
        EXPECT_EQ(task->GetSlot(), nullptr);
        EXPECT_FALSE(task->m_MRDTaskList.IsLinked());
    }
    EXPECT_EQ(slotObjects(), slotsBefore);
}

// ---- slot pool ----

TEST(SlotPoolTest, SlotsAboveTheLimitAreDeletedTogetherOnceAllAreBack) {
    SlotPool pool;
    pool.SetLimit(2);
    std::vector<SlotObj*> slots;
    // Four slots are taken against a limit of 2; the pool grows past its limit and numbers them 1
    // to 4.
    for (int i = 0; i < 4; ++i) slots.push_back(pool.GetAvailableSlot());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slots[i]->GetIndex(), i + 1);
    // Slot 3 is above the limit, but slot 4 is still out, so it waits in the removed list and the
    // last index stays 4.
    pool.ReturnSlot(slots[2]);
    EXPECT_EQ(pool.GetNumRemoved(), 1);
    EXPECT_EQ(pool.GetLastIndex(), 4);
    // Now all slots above the limit are back and both are deleted. The last two pointers in the
    // vector are dead from here on and must not be used.
    pool.ReturnSlot(slots[3]);
    EXPECT_EQ(pool.GetNumRemoved(), 0);
    EXPECT_EQ(pool.GetLastIndex(), 2);
    EXPECT_EQ(pool.GetNumAllocated(), 2);
    // Free slots within the limit come back oldest returned first.
    pool.ReturnSlot(slots[1]);
    pool.ReturnSlot(slots[0]);
    EXPECT_EQ(pool.GetAvailableSlot(), slots[1]);
    EXPECT_EQ(pool.GetAvailableSlot(), slots[0]);
    EXPECT_EQ(pool.GetNumInUse(), 2);
    pool.ReturnSlot(slots[0]);
    pool.ReturnSlot(slots[1]);
}

TEST(SlotPoolTest, LoweringTheLimitRetiresTheSlotsAboveItWhenAllAreBack) {
    SlotPool pool;
    pool.SetLimit(3);
    SlotObj* a = pool.GetAvailableSlot();
    SlotObj* b = pool.GetAvailableSlot();
    SlotObj* c = pool.GetAvailableSlot();
    // All three slots are in use, so the lower limit deletes nothing yet; it only makes slots 2
    // and 3 count as above the limit from now on.
    pool.SetLimit(1);
    pool.SetLimit(-4);  // ignored
    EXPECT_EQ(pool.GetMaxSlotCount(), 1);
    // Slot 3 comes back while slot 2 is still out, so it is kept in the removed list.
    pool.ReturnSlot(c);
    EXPECT_EQ(pool.GetNumRemoved(), 1);
    // A removed slot is handed out again only when no free slot exists.
    EXPECT_EQ(pool.GetAvailableSlot(), c);
    pool.ReturnSlot(c);
    // With slot 2 returned, nothing above the limit of 1 is outstanding, so slots 2 and 3 are
    // deleted and numbering is back to 1.
    pool.ReturnSlot(b);
    EXPECT_EQ(pool.GetNumRemoved(), 0);
    EXPECT_EQ(pool.GetLastIndex(), 1);
    EXPECT_EQ(pool.GetNumAllocated(), 1);
    pool.ReturnSlot(a);
    EXPECT_EQ(pool.GetNumAvailable(), 1);
}

// A limit raised while slots above the old one wait in the removed list: those now within the limit do not
// count as slots above it, so the purge waits until every slot above the new limit is back and never hands
// out the number of a slot still in use; a removed slot within the limit becomes free.
TEST(SlotPoolTest, RaisingTheLimitNeverHandsOutTheNumberOfASlotInUse) {
    SlotPool pool;
    pool.SetLimit(1);
    std::vector<SlotObj*> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(pool.GetAvailableSlot());
    pool.ReturnSlot(slots[1]);  // 2: above the limit of 1
    // Slot 2 is waiting as a removed slot when the new limit takes it in.
    pool.SetLimit(2);
    pool.ReturnSlot(slots[2]);  // 3: above the new limit; 4 is still in use
    // A purge that simply compared the number of waiting slots with the number above the limit
    // would run at this point and reset the numbering below slot 4, which somebody still holds.
    EXPECT_EQ(pool.GetLastIndex(), 4);
    std::vector<SlotObj*> inUse = {slots[0], slots[3]};
    for (int i = 0; i < 2; ++i) {
        // Slots 2 and 3 are both back, so the two requests can be met from them. Each result is
        // compared with the slots held so far and then added to them, which also catches one
        // number given out twice.
        SlotObj* next = pool.GetAvailableSlot();
        for (const SlotObj* held : inUse) EXPECT_NE(next->GetIndex(), held->GetIndex());
        inUse.push_back(next);
    }
    EXPECT_EQ(pool.GetNumInUse(), 4);
    // Four in use and four allocated: both requests reused an existing slot and none was created.
    EXPECT_EQ(pool.GetNumAllocated(), 4);
    for (SlotObj* slot : inUse) pool.ReturnSlot(slot);
}

// The other pool tests need no fixture; this one inspects traces and therefore builds on the
// agent-model base.
class SlotPoolTraceTest : public agent_test::AgentModelTest {};

TEST_F(SlotPoolTraceTest, GrowthBeyondTheLimitIsTracedWithMaskBit0x40) {
    LnqSetTraceMask(0x40);
    SlotPool pool;
    pool.SetOwner(5000, 5);
    pool.SetLimit(2);
    SlotObj* slots[3];
    // The loop variable is a reference to the pointer, so the slots are stored in the array for
    // returning them later. The third request is the one that exceeds the limit of 2.
    for (SlotObj*& slot : slots) slot = pool.GetAvailableSlot();
    // The text is matched as the code writes it, spelling included. A count of 1 also shows that
    // the two requests within the limit leave no trace.
    EXPECT_EQ(
        TraceCount("SlotPool::GetAvailableSlot - Expanding beyound configured max tasks limit 2 NumAlloc 3 "
                   "for agentSTID:5000 MRDID:5"),
        1);
    // Slot 3 is the single slot above the limit, so its return completes the set and it is deleted
    // at once.
    pool.ReturnSlot(slots[2]);
    EXPECT_EQ(pool.GetLastIndex(), 2);
    pool.ReturnSlot(slots[0]);
    pool.ReturnSlot(slots[1]);
}

// ---- pending media login requests ----

TEST_F(MRDListEntryTest, TransferredMediaLoginRequestsFileThemselvesInTheirPeripheral) {
    MediaLoginRequest request;
    request.m_Peripheral = reinterpret_cast<PeripheralBase*>(&request);  // any peripheral: the table double
    request.TransferComplete(1);
    ASSERT_EQ(tables.pending.size(), 1u);
    EXPECT_EQ(tables.pending[0], &request);
    // This request has no peripheral, so it has nowhere to file itself: the pending list stays at
    // one entry and the failure is traced.
    MediaAgentInitRequest orphan;
    orphan.TransferComplete(1);
    EXPECT_EQ(tables.pending.size(), 1u);
    EXPECT_TRUE(Traced("MediaLoginBase::TransferComplete - State Transfer Failed!"));
    EXPECT_EQ(MediaLoginBase().m_ReqType, 0xFFFFFFFFu);
}

// A request received without its peripheral is reported at error level (not as a category trace, which the
// failure mask could turn into a process failure on the receiving side).
TEST_F(MRDListEntryTest, ARequestReceivedWithoutItsPeripheralIsAnErrorLevelTrace) {
    MediaAgentInitRequest orphan;
    orphan.TransferComplete(1);
    EXPECT_TRUE(tables.pending.empty());
    const std::vector<uint32_t> ids = ReportedIds();
    ASSERT_FALSE(ids.empty());
    // Reported message IDs are shifted by the product base, so the expected ID is built the same
    // way.
    EXPECT_EQ(ids.back(), kLnqErrorMessageId + LnqGetProductBase());
    EXPECT_TRUE(Traced("MediaLoginBase::TransferComplete - State Transfer Failed!"));
}

// ---- state transfer ----

// An agent with an MRD entry, a membership with its interval data, kept records, tasks' slots and a pending
// request travels with the state: the receiving side rebuilds the same model (same checksum).
TEST_F(MRDListEntryTest, AgentEntriesMembershipsAndSlotsRoundTripWithTheStateChecksum) {
    Now(At(10, 0));
    auto* agent = new Agent("4711", nullptr);
    agent->SetSkillTargetID(5000);
    // Registering puts the agent among the objects that the state transfer walks; the membership
    // and the request below are registered for the same reason.
    agent->Register();
    MRDListEntry* entry = agent->GetOrAddMRDListEntry(5);
    entry->SetMaxTaskLimit(3);
    entry->SetAgentState(as::ACTIVE);
    entry->SetAgentInfo("agent info");
    entry->m_pending_make_not_ready_unique_instance_id = "client-1";
    auto* membership = new AgentSkillGroup(agent, 7001, 5, 12);
    membership->Register();
    entry->AddSkillGroup(membership);
    membership->BeginNewDay();
    // Adds 3 to element 15, which the received membership's dump must show as CallsHandledToHalf
    // with the same value.
    membership->AddToElement(15, 3);
    std::vector<uint8_t> record(asg_record::kSize, 0x11);
    membership->SaveHHRecord(0x5A4A4F00, record.data());
    // Zero means no attribute and the remaining array elements are zero too, so two IDs are listed
    // on the receiving side although they do not stand next to each other.
    const int32_t ids[10] = {3, 0, 5};
    membership->SetAttributeIDs(ids);
    TestTask task;
    entry->AddTask(&task);
    entry->RemoveTask(&task);  // slot 1 back in the free list
    auto* request = new MediaLoginRequest();
    request->m_AgentID = "4711";
    request->Register();

    transfer_test::StateRecords records;
    uint32_t sent = 0;
    // Besides the records, this delivers the checksum of the sending model, which is compared
    // further down.
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    // The originals have to go before the records are received; otherwise the lookups and the
    // checksum would find them beside the rebuilt objects.
    DestroyObject(agent);
    DestroyObject(request);
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    // Computed afresh over the rebuilt model, so a member lost or altered on the way would make it
    // differ from the value sent.
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);

    Agent* received = static_cast<Agent*>(transfer_test::LastObjectOfClass("Agent"));
    ASSERT_NE(received, nullptr);
    MRDListEntry* got = received->FindMRDListEntry(5);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetState(), as::ACTIVE);
    EXPECT_EQ(got->GetSlotPool().GetNumAvailable(), 1);
    EXPECT_STREQ(got->GetAgentInfo(), "agent info");
    ASSERT_EQ(got->GetNumSkillGroups(), 1);
    AgentSkillGroup* m = got->GetSkillGroup(0);
    // Pointers cannot travel as they are; the membership must point to the rebuilt agent, not to
    // the address of the destroyed one.
    EXPECT_EQ(m->GetAgent(), received);
    EXPECT_EQ(m->GetSaveHHDateTime(), 0x5A4A4F00u);
    int32_t listed[10];
    EXPECT_EQ(m->ListAttributeIDs(listed), 2);
    std::string dump;
    m->DumpHHData(dump);
    EXPECT_NE(dump.find("   CallsHandledToHalf               - Current=3 Base=0 (3)\n"), std::string::npos);
    EXPECT_EQ(tables.pending.size(), 0u);  // the received request has no peripheral: traced, not filed
    EXPECT_TRUE(Traced("MediaLoginBase::TransferComplete - State Transfer Failed!"));
    DestroyObject(received);
    ObjectList* all = GetObjectList();
    // The request is not destroyed along with the agent, so it is looked up by class name. The
    // successor is fetched before the object may be destroyed, since a destroyed object can no
    // longer lead to the next one.
    for (StdObjectBase* object = all->first; object != nullptr;) {
        StdObjectBase* next = all->Next(object);
        if (std::string(object->GetClassName()) == "MediaLoginRequest") DestroyObject(object);
        object = next;
    }
}

// ---- qvo-tdm's form ----

// The agent's TDM switch, set for one test.
struct TdmEntryForm {
    // The switch is static and affects every agent in the process. Turning it off in the
    // destructor restores it even when a failed ASSERT leaves the test early.
    TdmEntryForm() { Agent::SetTDMMembers(true); }
    ~TdmEntryForm() { Agent::SetTDMMembers(false); }
};

std::vector<std::string> MemberNames(MRDListEntry& entry) {
    // The table is built anew before it is read, so the names reflect the form that the switch
    // selects at this moment.
    entry.MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : entry.GetClassInfo()->members.entries)
        names.push_back(member.name);
    return names;
}

// qvo-tdm's entry describes none of the members it lacks; the rest keep the common order.
TEST_F(MRDListEntryTest, TheTdmEntryDescribesNoneOfTheMembersItLacks) {
    const char* const absent[] = {"m_max_task_beyond_limit",
                                  "m_old_max_task_beyond_limit",
                                  "m_pending_make_not_routable_client_invoke_id",
                                  "m_pending_make_not_ready_client_invoke_id",
                                  "m_pending_change_max_task_limit_client_invoke_id",
                                  "m_pending_override_task_limit_client_invoke_id",
                                  "m_pending_make_not_routable_unique_instance_id",
                                  "m_pending_make_not_ready_unique_instance_id",
                                  "m_pending_change_max_task_limit_unique_instance_id",
                                  "m_pending_override_task_limit_unique_instance_id",
                                  "m_HasBeenDeleted",
                                  "m_ActivePQIDForQex",
                                  "m_Interruptible",
                                  "m_PickRequests",
                                  "m_PullRequests",
                                  "m_PickErrors",
                                  "m_PullErrors",
                                  "m_NonAcdCallInTimeToday",
                                  "m_NonAcdCallInCountToday",
                                  "m_NonAcdCallOutTimeToday",
                                  "m_NonAcdCallOutCountToday",
                                  "m_agentSTID",
                                  "m_slotPool",
                                  "m_StateBeforeCall"};
    MRDListEntry common(kVoiceMRD, 5000);
    const std::vector<std::string> full = MemberNames(common);
    // Each name must exist in the common form first. A misspelt one would be missing from the TDM
    // form too and pass the later check without proving anything.
    for (const char* name : absent) EXPECT_NE(std::find(full.begin(), full.end(), name), full.end()) << name;
    std::vector<std::string> reduced;
    {
        // The inner block limits the switch to this one entry; it is off again before the
        // comparisons and before the last entry is built.
        TdmEntryForm tdm;
        MRDListEntry entry(kVoiceMRD, 5000);
        reduced = MemberNames(entry);
    }
    for (const char* name : absent)
        EXPECT_EQ(std::find(reduced.begin(), reduced.end(), name), reduced.end()) << name;
    // The expected list is the common one minus the absent names, with its order kept, so the
    // comparison catches a moved or extra member as well as a missing one.
    std::vector<std::string> expected;
    for (const std::string& name : full)
        if (std::find(std::begin(absent), std::end(absent), name) == std::end(absent) &&
            name.rfind("m_slotPool.", 0) != 0)  // the pool's own members go with it
            expected.push_back(name);
    EXPECT_EQ(reduced, expected);
    EXPECT_EQ(reduced[1], "m_PermanentStatus");
    // The mode kept across a suspension travels: the common re-initialisation that qvo-tdm runs reads it.
    EXPECT_NE(std::find(reduced.begin(), reduced.end(), "m_modeWhenDisconnected"), reduced.end());
    // The common list is back once the switch is off.
    MRDListEntry again(kVoiceMRD, 5000);
    EXPECT_EQ(MemberNames(again), full);
}

// What qvo-tdm's entry lacks stays at its neutral value: no slots, no limit beyond the limit, no picks or
// pulls, no precision queue, no state before a call; the task level changes by counts and limit alone.
TEST_F(MRDListEntryTest, TheTdmEntryKeepsNoSlotsBeyondLimitPicksQueueOrStateBeforeCall) {
    TdmEntryForm tdm;
    MRDListEntry entry(5, 5000);
    entry.SetMaxTaskLimit(2);
    // In the common form the pool would now hold 2 + 3 = 5 slots. Here the allowance is ignored
    // and the pool stays at 0.
    entry.SetMaxTaskBeyondLimit(3);
    EXPECT_EQ(entry.GetMaxTaskBeyondLimit(), 0);
    EXPECT_EQ(entry.GetSlotPool().GetMaxSlotCount(), 0);
    TestTask task;
    entry.AddTask(&task);
    // Listing a task does not depend on a slot: it is counted and can be removed, while its line
    // number in the event context falls back to -1.
    EXPECT_EQ(entry.GetNumTasksListed(), 1);
    EXPECT_EQ(task.GetSlot(), nullptr);
    entry.SetEventContextFromTask(&task);
    EXPECT_EQ(entry.GetEventContext().lineNumber, -1);
    entry.RemoveTask(&task);
    EXPECT_EQ(entry.GetNumTasksListed(), 0);

    entry.CountPickPull(44, true);
    entry.CountPickPull(45, false);
    EXPECT_EQ(entry.GetPickRequests() + entry.GetPullErrors(), 0);

    entry.ClearAllQexChanges();
    entry.SetActiveSkillGroupAndPQ(7001, 0);
    // Queue 9 is ignored and stays at -1 without a change bit, while the skill group set by the
    // call before is kept.
    entry.SetActiveSkillGroupAndPQ(7001, 9);
    EXPECT_EQ(entry.GetActivePQIDForQex(), -1);
    EXPECT_FALSE(entry.IsQexChanged(MRDListEntry::kBitActivePQ));
    EXPECT_EQ(entry.GetActiveSkillGroupSTIDForQex(), 7001);

    MRDListEntry voice(kVoiceMRD, 5000);
    voice.SetAgentState(as::READY);
    // In the common form READY would be remembered at this point for the voice MRD.
    voice.SetAgentState(as::TALKING);
    EXPECT_EQ(voice.GetStateBeforeCall(), as::UNKNOWN);

    Now(At(9, 30));
    EXPECT_EQ(entry.CheckTaskLevelChange(), 1);  // the limit went from 0 to 2
    // A detected change also restarts the task level's clock. The pending task a minute later
    // moves it on to 9:31.
    EXPECT_EQ(entry.GetTaskLevelInitTime(), At(9, 30));
    EXPECT_EQ(entry.CheckTaskLevelChange(), 0);
    entry.IncrementNumTasksPending();
    Now(At(9, 31));
    EXPECT_EQ(entry.CheckTaskLevelChange(), 1);
    EXPECT_EQ(entry.GetTaskLevelInitTime(), At(9, 31));
}

// Without an interruptible flag or daily non-ACD counts, qvo-tdm's entry never holds a value it would not
// transfer: an entry there is never interruptible, and the interval end leaves the daily counts at 0.
TEST_F(MRDListEntryTest, TheTdmEntryHoldsNoInterruptibleFlagAndNoDailyNonAcdCounts) {
    struct Case {
        bool tdm;
        bool interruptible;
        int32_t inCount;  // daily non-ACD calls in, after the interval end and one more call
        int32_t inTime;
    };
    // The common entry adds the first call to its daily counts at the interval end, giving 2 calls
    // and 40 + 30 = 70. With TDM the daily counts stay 0, so just the call made afterwards is
    // seen: 1 call and 30.
    for (const Case& c : {Case{false, true, 2, 70}, Case{true, false, 1, 30}}) {
        if (c.tdm) Agent::SetTDMMembers(true);
        MRDListEntry entry(kVoiceMRD, 5000);
        entry.SetInterruptible(1);
        EXPECT_EQ(entry.IsInterruptible(), c.interruptible) << c.tdm;
        entry.AddNonACDCall(10, 40);
        Now(At(9, 30));
        // The interval end falls between the two calls, so the first can survive only through the
        // daily counts while the second is still in the running interval.
        entry.NewHalfHour(19, 19, At(9, 0));
        entry.AddNonACDCall(10, 30);
        int32_t counts[4] = {};
        // Time is at index 0 and count at index 1, as in the text dump of the entry.
        entry.GetCTITodayNonACDCounts(counts);
        EXPECT_EQ(counts[1], c.inCount) << c.tdm;
        EXPECT_EQ(counts[0], c.inTime) << c.tdm;
        // The switch is reset by hand because it varies per case. The checks above are EXPECTs,
        // which do not leave the loop, so this line is reached even when one fails.
        if (c.tdm) Agent::SetTDMMembers(false);
    }
}

// An agent's CTI statistics add up its memberships; qvo-tdm's skip priority sub-groups (their calls are
// the base group's calls too).
TEST_F(MRDListEntryTest, TdmCtiStatisticsAddUpBaseSkillGroupsOnly) {
    struct Case {
        bool tdm;
        int32_t handled;
    };
    for (const Case& c : {Case{false, 5}, Case{true, 2}}) {
        if (c.tdm) Agent::SetTDMMembers(true);
        MRDListEntry entry(kVoiceMRD, 5000);
        // The second number is 20 again in its low part (0x14) with a 1 in the top byte, which
        // makes it a priority sub-group of the first. The common form adds 2 + 3 + 0 = 5, the TDM
        // form skips the 3 and gives 2.
        const int32_t numbers[] = {20, 0x01000014, -1};
        const int32_t handled[] = {2, 3, 0};
        for (int i = 0; i < 3; ++i) {
            auto* membership = new AgentSkillGroup(nullptr, 7001 + i, kVoiceMRD, numbers[i]);
            *agent_test::LongFieldNamed(*membership->GetCurrentWZUHHData(), "m_CallsHandledToHalf") =
                handled[i];
            entry.AddSkillGroup(membership);
        }
        std::vector<int32_t> today(43, 0);
        entry.GetCTITodayTimes(today.data(), At(9, 0));
        std::vector<int32_t> session(43, 0);
        entry.GetCTISessionTimes(session.data());
        if (c.tdm) Agent::SetTDMMembers(false);
        // Index 10 of the statistics holds the handled calls.
        EXPECT_EQ(today[10], c.handled) << c.tdm;
    }
}

// qvo-tdm's entries travel with the agent in their own form: the receiving side computes the same checksum.
TEST_F(MRDListEntryTest, TdmEntriesRoundTripWithTheStateChecksum) {
    // Stays on for the whole test, so that both the sending and the receiving side use the reduced
    // form; records of one form would not fit the other.
    TdmEntryForm tdm;
    Now(At(10, 0));
    auto* agent = new Agent("4711", nullptr);
    agent->SetSkillTargetID(5000);
    agent->Register();
    MRDListEntry* entry = agent->GetOrAddMRDListEntry(5);
    entry->SetMaxTaskLimit(3);
    entry->SetAgentState(as::ACTIVE);
    entry->m_pending_make_not_ready_invoke_id = 61;
    // The mode is remembered while it is 1 and the agent is in a not-ready work state; the entry
    // then goes back to ACTIVE. The received entry must therefore bring the remembered mode along
    // as a value of its own.
    entry->SetMode(1);
    entry->SetStateAndInitTime(as::WORK_NOT_READY);
    entry->RememberModeWhenDisconnected();
    entry->SetAgentState(as::ACTIVE);
    auto* membership = new AgentSkillGroup(agent, 7001, 5, 0x01000014);
    membership->Register();
    entry->AddSkillGroup(membership);

    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    DestroyObject(agent);
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    Agent* received = static_cast<Agent*>(transfer_test::LastObjectOfClass("Agent"));
    ASSERT_NE(received, nullptr);
    MRDListEntry* got = received->FindMRDListEntry(5);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetState(), as::ACTIVE);
    EXPECT_EQ(got->GetMaxTaskLimit(), 3);
    EXPECT_EQ(got->m_pending_make_not_ready_invoke_id, 61);
    EXPECT_EQ(got->GetModeWhenDisconnected(), 1);
    ASSERT_EQ(got->GetNumSkillGroups(), 1);
    // The whole number has to arrive, including the top byte that marks the sub-group, since the
    // TDM statistics depend on it.
    EXPECT_EQ(got->GetSkillGroup(0)->GetSkillGroupPeripheralNumber(1), 0x01000014);
    DestroyObject(received);
}

}  // namespace mrd_list_entry_test_local
