// The multichannel task object, its pool and its service level timer over a real peripheral, agent and
// service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/rows/central_rows.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "cti/cti_task_test_support.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/object/timer_master.h"
#include "messages/central/ecc/ecc_test_support.h"
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/tables/service_perform.h"

namespace cti_task_model_test_local {

using namespace task_states;
using cti_task_test::kServiceID;
using cti_test::kSecond;

class TaskObjTest : public cti_task_test::TaskModelTest {
  protected:
    void Tick(int64_t seconds) {
        Advance(seconds);
        ProcessTimerTick(now, now);
    }
};

TEST_F(TaskObjTest, StateTimesAccumulatePerStateAndTheFirstActiveEntryIsKept) {
    TaskObj* task = FileTask(1);
    task->SetState(TS_OFFERED);
    Advance(3);
    task->SetState(TS_ACTIVE);
    const uint64_t firstActive = now;
    Advance(10);
    task->SetState(TS_PAUSED);
    Advance(4);
    task->SetState(TS_ACTIVE);
    Advance(5);
    task->SetState(TS_WRAPUP);
    Advance(2);
    EXPECT_EQ(task->GetOfferDuration(), 3);
    EXPECT_EQ(task->GetActiveDuration(), 15);
    EXPECT_EQ(task->GetPausedDuration(), 4);
    // The state the task is in counts until now.
    EXPECT_EQ(task->GetWrapupDuration(), 2);
    EXPECT_EQ(task->GetInterruptedDuration(), 0);
    EXPECT_EQ(task->GetActiveStartTimeUTC(), firstActive);
    EXPECT_EQ(task->GetWrapupStartTimeUTC(), now - 2 * kSecond);
    EXPECT_EQ(task->GetTaskAge(), 24);
    // Offer time goes into the answer wait.
    EXPECT_EQ(task->GetAnswerWaitTime(), 3);
}

TEST_F(TaskObjTest, AnUnknownOldStateIsTracedAndKept) {
    TaskObj* task = FileTask(1);
    task->SetState(42);  // an impossible state from outside the table
    task->SetState(TS_ACTIVE);
    EXPECT_EQ(task->GetState(), 42);
    EXPECT_EQ(std::string(TaskStateName(42)), "<UNKNOWN STATE>");
}

TEST_F(TaskObjTest, APausedTaskKeepsTheAgentTalkingAndWrapUpTakesItBackOnce) {
    TaskObj* task = FileTask(1);
    task->SetState(TS_ACTIVE);
    task->SetState(TS_PAUSED);
    EXPECT_EQ(elements.Sum(task_service_elements::kAgentsTalkingNow), 0);
    task->SetState(TS_WRAPUP);
    EXPECT_EQ(elements.Sum(task_service_elements::kAgentsTalkingNow), -1);
    EXPECT_TRUE(task->GetHaveDecrementedAgentsTalkingNow());
    task->SetState(TS_PAUSED);
    task->SetState(TS_WRAPUP);
    EXPECT_EQ(elements.Sum(task_service_elements::kAgentsTalkingNow), -1);
}

// A task that leaves TS_ACTIVE while its agent has no entry for the task's MRD reports it as a message
// failure (category 4): a failure mask naming that category stops the process there.
TEST_F(TaskObjTest, AMissingEntryWhenLeavingActiveIsAMessageFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TaskObj* task = FileTask(1);
    task->SetMRDomainID(cti_task_test::kMRD + 1);  // the agent has no entry for it
    task->SetState(TS_ACTIVE);
    block->SetFailureMask(FAIL_MESSAGE);
    EXPECT_EXIT(task->SetState(TS_WRAPUP), testing::ExitedWithCode(100002 & 0xFF), "");
    block->SetFailureMask(0);
    task->SetMRDomainID(cti_task_test::kMRD);
}

TEST_F(TaskObjTest, AnotherActiveTaskOfTheServiceKeepsTheAgentTalking) {
    TaskObj* first = FileTask(1);
    TaskObj* second = FileTask(2);
    first->SetState(TS_ACTIVE);
    second->SetState(TS_ACTIVE);
    first->SetState(TS_WRAPUP);
    EXPECT_EQ(elements.Sum(task_service_elements::kAgentsTalkingNow), 0);
    second->SetState(TS_WRAPUP);
    EXPECT_EQ(elements.Sum(task_service_elements::kAgentsTalkingNow), -1);
}

TEST_F(TaskObjTest, AServiceLevelAlreadyPassedTimesOutAtOnce) {
    TaskObj* task = FileTask(1);
    Advance(25);  // the task's age passes the 20-second threshold
    task->StartServiceLevelTimer(0);
    EXPECT_EQ(elements.Sum(task_service_elements::kServiceLevelCallsOfferedToday), 1);
    EXPECT_EQ(elements.Sum(task_service_elements::kServiceLevelCallsToday), 0);
    EXPECT_EQ(counts.serviceLevelOffered, 1);
    EXPECT_EQ(counts.serviceLevelAnswered, 0);
    EXPECT_EQ(task->GetAnsweredWithinServiceLevel(), 'N');
    EXPECT_FALSE(task->GetServiceLevelTimer()->IsPending());
}

// A service without a threshold of its own (-1) times its tasks with the peripheral's threshold for its
// media routing domain (its service level object of the domain here), not with -1.
TEST_F(TaskObjTest, AServiceWithoutAThresholdTimesItsTasksWithThePeripheralsForItsDomain) {
    config_rows::ServiceConfigRecord row;
    row.SetSkillTargetID(kServiceID);
    row.SetPeripheralNumber(1);
    row.SetMRDomainID(cti_task_test::kMRD);
    row.SetServiceLevelThreshold(-1);
    service->SetConfiguration(row);
    config_rows::ServiceLevelThresholdConfigRecord level;
    level.SetOperation(1);
    level.SetPeripheralID(cti_task_test::kPeripheralID);
    level.SetMRDomainID(cti_task_test::kMRD);
    level.SetServiceLevelThreshold(45);
    ApplyServiceLevelRow(peripheral->GetTables(), *peripheral, cti_task_test::kPeripheralID, level);
    TaskObj* task = FileTask(1);
    Tick(25);  // the task's age passes its service's -1
    task->StartServiceLevelTimer(0);
    EXPECT_TRUE(task->GetServiceLevelTimer()->IsPending());
    EXPECT_EQ(counts.serviceLevelOffered, 0);
    for (int i = 0; i < 19; ++i) Tick(1);
    EXPECT_EQ(counts.serviceLevelOffered, 0);
    for (int i = 0; i < 2; ++i) Tick(1);
    EXPECT_EQ(counts.serviceLevelOffered, 1);
    EXPECT_EQ(counts.serviceLevelAnswered, 0);
}

TEST_F(TaskObjTest, AStartWithinTheServiceLevelCountsAnsweredAndTheCancelledTimerNeverFires) {
    TaskObj* task = FileTask(1);
    task->StartServiceLevelTimer(0);
    ASSERT_TRUE(task->GetServiceLevelTimer()->IsPending());
    Tick(5);
    task->ServiceLevelAnswered(cti_task_test::kMRD);
    EXPECT_FALSE(task->GetServiceLevelTimer()->IsPending());
    EXPECT_EQ(task->GetAnsweredWithinServiceLevel(), 'Y');
    EXPECT_EQ(task->GetStatus() & TaskObj::kAnsweredWithinServiceLevel, TaskObj::kAnsweredWithinServiceLevel);
    for (int i = 0; i < 30; ++i) Tick(1);
    EXPECT_EQ(elements.Sum(task_service_elements::kServiceLevelCallsToday), 1);
    EXPECT_EQ(elements.Sum(task_service_elements::kServiceLevelCallsOfferedToday), 1);
    EXPECT_EQ(counts.serviceLevelAnswered, 1);
    EXPECT_EQ(counts.serviceLevelOffered, 1);
}

TEST_F(TaskObjTest, AnUnansweredTaskTimesOutWhenItsTimerFires) {
    TaskObj* task = FileTask(1);
    task->StartServiceLevelTimer(0);
    for (int i = 0; i < 19; ++i) Tick(1);
    EXPECT_EQ(counts.serviceLevelOffered, 0);
    for (int i = 0; i < 2; ++i) Tick(1);
    EXPECT_EQ(counts.serviceLevelOffered, 1);
    EXPECT_EQ(counts.serviceLevelAnswered, 0);
    // A start after the timeout is not answered within the service level.
    task->ServiceLevelAnswered(cti_task_test::kMRD);
    EXPECT_EQ(task->GetAnsweredWithinServiceLevel(), 'N');
}

TEST_F(TaskObjTest, VariablesKeepTheirValueForTheMarkerAndForEmptyTexts) {
    TaskObj* task = FileTask(1);
    char values[10][41] = {};
    std::strcpy(values[0], "first");
    std::strcpy(values[1], "second");
    EXPECT_EQ(task->SetPeripheralVariables(values, 1), 0x3);
    std::memset(values, 0, sizeof values);
    values[0][0] = static_cast<char>(0xFF);
    std::strcpy(values[2], "third");
    EXPECT_EQ(task->SetPeripheralVariables(values, 1), 0x4);
    EXPECT_EQ(task->GetPeripheralVariable(0), "first");
    EXPECT_EQ(task->GetPeripheralVariable(1), "second");
    EXPECT_EQ(task->GetPeripheralVariable(2), "third");
    EXPECT_EQ(task->GetPeripheralVariableSource(2), 1);
    // A text of more than 40 characters is cut.
    std::memset(values[3], 'x', 40);
    task->SetPeripheralVariables(values, 1);
    EXPECT_EQ(task->GetPeripheralVariable(3).size(), 40u);
}

TEST_F(TaskObjTest, ExpandedCallContextOfTwoThousandBytesIsKeptAndOneMoreIsRefused) {
    TaskObj* task = FileTask(1);
    std::vector<uint8_t> data(2001, 0x5A);
    EXPECT_EQ(task->SetECCData(2000, data.data()), 0);
    EXPECT_EQ(task->GetECCDataSize(), 2000);
    data[0] = 1;
    EXPECT_EQ(task->SetECCData(2001, data.data()), -1);
    EXPECT_EQ(task->GetECCDataSize(), 2000);
    EXPECT_EQ(task->GetECCData()[0], 0x5A);
    EXPECT_EQ(task->SetECCData(0, nullptr), 0);
    EXPECT_EQ(task->GetECCDataSize(), 0);
}

TEST_F(TaskObjTest, ANewPayloadReplacesTheContextAndAnEmptyMergeKeepsIt) {
    TaskObj* task = FileTask(1);
    const ecc_test::Image old = ecc_test::Image().Scalar(1, "old");
    const ecc_test::Image fresh = ecc_test::Image().Scalar(2, "new");
    ASSERT_EQ(task->SetECCData(old.size(), old.data()), 0);
    EXPECT_EQ(task->MergeECCData(fresh.size(), fresh.data(), 5), 0);
    EXPECT_EQ(std::vector<uint8_t>(task->GetECCData(), task->GetECCData() + task->GetECCDataSize()),
              fresh.bytes);
    EXPECT_EQ(task->GetECCPayloadID(), 5);
    EXPECT_EQ(task->MergeECCData(0, nullptr, 5), 0);
    EXPECT_EQ(task->GetECCDataSize(), fresh.size());
    // Bytes that do not read as a context are refused and leave the task's data.
    const uint8_t broken[] = {7, 8};
    EXPECT_NE(task->MergeECCData(2, broken, 5), 0);
    EXPECT_EQ(task->GetECCDataSize(), fresh.size());
}

TEST_F(TaskObjTest, TheRequestedServiceOfAPreCallGivesTheRoutedByType) {
    const std::vector<std::pair<int32_t, int32_t>> cases = {{2, 4},  {7, 4},  {4, 44}, {6, 44}, {8, 44},
                                                            {5, 45}, {9, 45}, {0, 25}, {3, 25}};
    TaskObj* task = FileTask(1);
    for (const auto& [requested, routedBy] : cases) {
        QVOPreRoutedCall call;
        call.SetRouterCallKey(9, 1, 0);
        call.SetServiceRequested(requested);
        task->InitFromPreCall(call);
        EXPECT_EQ(task->GetPeripheralCallType(), routedBy) << requested;
        EXPECT_TRUE(task->GetReceivedPreCall());
        EXPECT_EQ(task->GetTaskID(), (TaskID{9, 1, 0}));
    }
}

// The task's texts are registered under their own names, after its times and before its call keys.
TEST_F(TaskObjTest, TheTextsAreRegisteredUnderTheirNames) {
    TaskObj task;
    task.MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : task.GetClassInfo()->members.entries) names.push_back(member.name);
    const auto at = std::find(names.begin(), names.end(), "m_DurationTime");
    ASSERT_NE(at, names.end());
    EXPECT_EQ(
        std::vector<std::string>(at + 1, at + 7),
        (std::vector<std::string>{"m_ScriptSelector_p", "m_ApplicationString1_p", "m_ApplicationString2_p",
                                  "m_WrapupData_p", "m_ApplicationData_p", "m_KWVCallKey"}));
}

// The detailed dump names who routed the task before its last message, shows its script selector and
// application strings, its variables when they are traced, and ends with its table and pre-call values.
TEST_F(TaskObjTest, TheDetailedDumpShowsRoutingTextsVariablesAndTheClosingLine) {
    TaskObj* task = FileTask(1);
    task->SetScriptSelector("sel");
    task->SetApplicationString1("ann");
    task->SetApplicationString2("lee");
    char values[kTaskVariableCount][41] = {"one", "two"};
    task->SetPeripheralVariables(values, 1);
    task->SetCallTypeID(12);
    task->SetInvokeID(34);
    task->SetRouteID(56);
    const std::vector<std::pair<int32_t, std::string>> routes = {
        {4, "TransferIn"}, {25, "HZX"}, {26, "Application"}, {44, "PICK"}, {45, "PULL"}, {3, "UNKNOWN"}};
    for (const auto& [type, name] : routes) {
        task->SetPeripheralCallType(type);
        std::string text;
        task->Dump(text, true);
        EXPECT_NE(text.find("\n     Task Routed by " + name + "     Last TaskControl Msg '"),
                  std::string::npos)
            << text;
    }
    std::string text;
    task->Dump(text, true);
    EXPECT_NE(text.find("'sel'"), std::string::npos) << text;
    EXPECT_NE(text.find("AppStr1 'ann'  AppStr2 'lee'\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Var1 '"), std::string::npos) << text;
    const std::string closing =
        "\n     HashIndex '0x" +
        [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(task->GetHashIndex()));
            return std::string(hex);
        }() +
        "' HaveDecrementedAgentsTalkingNow 'FALSE' CallTypeID '12' InvokeID '34' Priority '0' RouteID '56'\n";
    ASSERT_GE(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
    info->GetGlobalObject()->SetTracePeriphVars(1);
    text.clear();
    task->Dump(text, true);
    info->GetGlobalObject()->SetTracePeriphVars(0);
    EXPECT_NE(
        text.find(
            "\n     Var1 'one' Var2 'two' Var3 '' Var4 '' Var5 ''\n     Var6 '' Var7 '' Var8 '' Var9 '' "
            "Var10 ''\n"),
        std::string::npos)
        << text;
}

TEST_F(TaskObjTest, ThePoolGrowsByFiftyAndKeepsNoMoreThanFiftyFree) {
    TaskPool& pool = TaskPool::Of(*peripheral);
    EXPECT_EQ(pool.GetMaxNumPoolObjects(), 20000);
    std::vector<TaskObj*> taken;
    taken.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetNumAvailable(), 49);
    EXPECT_EQ(pool.GetNumAllocated(), 50);
    for (int i = 0; i < 50; ++i) taken.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetNumAllocated(), 100);
    for (TaskObj* task : taken) pool.Free(task);
    EXPECT_EQ(pool.GetNumAvailable(), 50);
    EXPECT_EQ(pool.GetNumAllocated(), 50);
    EXPECT_EQ(pool.GetNumInUse(), 0);
}

// A task back in the pool holds its initial values (a terminated one stays marked until it is handed out
// again), and the pool hands it out with nothing of its last use.
TEST_F(TaskObjTest, ATaskFromThePoolHoldsNothingOfItsLastUse) {
    TaskPool& pool = TaskPool::Of(*peripheral);
    pool.Init(100, 1, peripheral);
    TaskObj* task = pool.Allocate();
    ASSERT_NE(task, nullptr);
    task->SetTaskID({9, 1, 0});
    task->SetMRDomainID(cti_task_test::kMRD);
    task->SetState(TS_ACTIVE);
    task->SetApplicationString1("app");
    task->SetWrapupData("done");
    char values[kTaskVariableCount][41] = {"one"};
    task->SetPeripheralVariables(values, 1);
    const uint8_t ecc[] = {1, 2, 3};
    task->SetECCData(sizeof ecc, ecc);
    task->SetHZXDisposition(13);
    task->MarkTerminated();
    pool.Free(task);
    EXPECT_TRUE(task->IsTerminated());
    EXPECT_TRUE(task->GetPeripheralVariable(0).empty());
    EXPECT_EQ(task->GetECCDataSize(), 0);
    Advance(5);
    ASSERT_EQ(pool.Allocate(), task);
    EXPECT_EQ(task->GetStatus(), 0);
    EXPECT_EQ(task->GetTaskID(), TaskID{});
    EXPECT_EQ(task->GetHashIndex(), -1);
    EXPECT_EQ(task->GetMRDomainID(), -1);
    EXPECT_EQ(task->GetState(), TS_LOGGED_OUT);
    EXPECT_EQ(task->GetActiveStartTimeUTC(), 0u);
    EXPECT_EQ(task->GetActiveDuration(), 0);
    EXPECT_TRUE(task->GetApplicationString1().empty());
    EXPECT_TRUE(task->GetWrapupData().empty());
    EXPECT_EQ(task->GetPeripheralVariableSource(0), 0);
    EXPECT_EQ(task->GetHZXDisposition(), -1);
    EXPECT_EQ(task->GetTaskInitTime(), info->GetCurrentTime());
    // A second use that sets texts again leaves nothing of them either.
    task->SetScriptSelector("selector");
    task->SetApplicationData("data");
    task->SetPeripheralVariables(values, 2);
    pool.Free(task);
    ASSERT_EQ(pool.Allocate(), task);
    EXPECT_TRUE(task->GetScriptSelector().empty());
    EXPECT_TRUE(task->GetApplicationData().empty());
    EXPECT_TRUE(task->GetPeripheralVariable(0).empty());
    EXPECT_EQ(task->GetPeripheralVariableSource(0), 0);
    // A third use whose texts come from a task-init record without an id (the client's instance id kept
    // for the answer) leaves nothing of them either.
    KVQTaskInitRecord record;
    record.uniqueInstanceID = "instance";
    record.applicationString1 = "first";
    record.applicationString2 = "second";
    pool.Free(task);
    ASSERT_EQ(pool.Allocate(), task);
    task->Initialize(record, true);
    ASSERT_EQ(task->GetUniqueInstanceIDForReturningTaskID(), "instance");
    ASSERT_EQ(task->GetApplicationString2(), "second");
    pool.Free(task);
    ASSERT_EQ(pool.Allocate(), task);
    EXPECT_TRUE(task->GetUniqueInstanceIDForReturningTaskID().empty());
    EXPECT_TRUE(task->GetApplicationString1().empty());
    EXPECT_TRUE(task->GetApplicationString2().empty());
    pool.Free(task);
}

// The configured maximum is a trace threshold only: a task past it is given all the same, the pool still
// growing in whole steps.
TEST_F(TaskObjTest, ThePoolGivesATaskPastItsConfiguredMaximum) {
    TaskPool& pool = TaskPool::Of(*peripheral);
    pool.Init(60, 50, peripheral);
    std::vector<TaskObj*> taken;
    for (int i = 0; i < 101; ++i) {
        taken.push_back(pool.Allocate());
        ASSERT_NE(taken.back(), nullptr) << i;
    }
    EXPECT_EQ(pool.GetNumAllocated(), 150);
    EXPECT_EQ(pool.GetNumAvailable(), 49);
    for (TaskObj* task : taken) pool.Free(task);
    EXPECT_EQ(pool.GetNumAvailable(), 50);
    EXPECT_EQ(pool.GetNumInUse(), 0);
}

TEST_F(TaskObjTest, TerminationLeavesTheTableTheEntryAndGoesBackToThePool) {
    TaskObj* task = FileTask(1);
    PeripheralTasks table(*agents);
    table.AddTaskObj(task);
    ASSERT_EQ(table.FindTaskObj(9, 1, 0), task);
    TaskPool& pool = TaskPool::Of(*peripheral);
    const int32_t inUse = pool.GetNumInUse();
    task->SaveStateWhenTerminated();
    task->SetState(TS_LOGGED_OUT);
    cti_tasks::Terminate(*task);
    EXPECT_EQ(table.FindTaskObj(9, 1, 0), nullptr);
    EXPECT_EQ(entry->GetNumTasksListed(), 0);
    EXPECT_EQ(pool.GetNumInUse(), inUse - 1);
}

// The objects of a class (and of its subclasses) on the global object list.
int CountObjects(const ClassInfo& info) {
    int count = 0;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        count += object->IsKindOf(&info) ? 1 : 0;
    return count;
}

// A peripheral that goes takes every task of its pool with it, free or in use: one filed in the task table
// with its service level timer running, one waiting for an id and one just taken from the pool. No task,
// no task timer and no link to one stays behind.
TEST_F(TaskObjTest, APeripheralThatGoesTakesEveryTaskOfItsPoolWithIt) {
    const int tasksBefore = CountObjects(TaskObj::StaticClassInfo());
    const int timersBefore = CountObjects(TaskTimer::StaticClassInfo());
    block->SetTaskLinkOffset(MemberOffsetOf(&TaskObj::m_TasksWithNoIDThread));
    TaskObj* filed = FileTask(1);
    PeripheralTasks(*agents).AddTaskObj(filed);
    filed->StartServiceLevelTimer(0);
    ASSERT_TRUE(filed->GetServiceLevelTimer()->IsPending());
    TaskObj* waiting = FileTask(2);
    waiting->SetTaskID({});
    waiting->MarkWaitingForTaskID();
    block->AppendTaskWithNoID(waiting);
    ASSERT_NE(TaskPool::Of(*peripheral).Allocate(), nullptr);
    ASSERT_EQ(TaskPool::Of(*peripheral).GetNumInUse(), 3);

    RemovePeripheral();
    EXPECT_EQ(CountObjects(TaskObj::StaticClassInfo()), tasksBefore);
    EXPECT_EQ(CountObjects(TaskTimer::StaticClassInfo()), timersBefore);
    EXPECT_EQ(block->GetTasksWithNoIDList().count, 0);
    EXPECT_EQ(block->GetTasksWithNoIDList().first, nullptr);
    // The running timer went with its task: nothing times out.
    for (int i = 0; i < 30; ++i) Tick(1);
    EXPECT_EQ(counts.serviceLevelOffered, 0);
}

// The control block that goes (the process ends) takes its peripherals with their tasks: the tasks in use,
// the one waiting for an id too, go with their pool and none is left on the block's list.
TEST_F(TaskObjTest, TheControlBlockThatGoesTakesItsPeripheralsTasksWithThem) {
    RemovePeripheral();
    const int tasksBefore = CountObjects(TaskObj::StaticClassInfo());
    const int timersBefore = CountObjects(TaskTimer::StaticClassInfo());
    block->SetTaskLinkOffset(MemberOffsetOf(&TaskObj::m_TasksWithNoIDThread));
    RemovePeripheralMaker();
    RegisterPeripheralMaker(&MakeModelPeripheral);
    auto* filed = static_cast<Peripheral*>(block->AddPeripheral(5001, "PR2", 1));
    ASSERT_NE(filed, nullptr);
    TaskPool& pool = TaskPool::Of(*filed);
    TaskObj* inTable = pool.Allocate();
    inTable->SetTaskID({9, 7, 0});
    PeripheralTasks(PeripheralAgents::Of(*filed)).AddTaskObj(inTable);
    TaskObj* waiting = pool.Allocate();
    waiting->MarkWaitingForTaskID();
    block->AppendTaskWithNoID(waiting);

    info->DestroyQVOCtrlBlock();
    block = nullptr;
    EXPECT_EQ(CountObjects(TaskObj::StaticClassInfo()), tasksBefore);
    EXPECT_EQ(CountObjects(TaskTimer::StaticClassInfo()), timersBefore);
}

}  // namespace cti_task_model_test_local
