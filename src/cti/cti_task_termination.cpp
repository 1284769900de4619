// The end of a multichannel task (TaskObj::Terminate as the CTI subsystem runs it): its timer stops, the
// agent's task counts, the skill group, service and peripheral statistics close, its disposition and end
// times are kept, its termination record goes on the peripheral's TCD stream, and it leaves its MRD entry,
// the task table (or the control block's list of tasks waiting for an id) and returns to its pool. Main
// thread only.
#include <cstdint>

#include "controller/global_information.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/router_call_key.h"
#include "cti/cti_task_install.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/mrd_performance.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_pool.h"
#include "model/tasks/task_termination_record.h"
#include "reporting/streams/dummy_tcd.h"
#include "statistics/peripheral/peripheral_statistics.h"

using namespace task_states;

namespace {

// Dispositions that the end treats on their own.
constexpr int32_t kAbandonAgentTerminal = 6;
constexpr int32_t kRedirected = 15;
constexpr int32_t kFailedSoftware = 27;
constexpr int32_t kAbandonedWhileOffered = 37;
constexpr int32_t kEndedDuringAppInit = 51;
constexpr int32_t kTaskTransfer = 63;
constexpr int32_t kTransferredOnAgentLogout = 65;

// Elements of the agent's membership, its skill group and the service that the end moves.
namespace member {
constexpr int32_t kAbandonRingCalls = 0, kAbandonRingTime = 1, kAbandonHoldCalls = 2, kCallsHandled = 15;
constexpr int32_t kHandledTalkTime = 22, kHandledTime = 23, kOnHoldTime = 25, kOnHoldCalls = 26;
constexpr int32_t kRedirectNoAnsCalls = 35, kRedirectNoAnsTime = 36, kTransferredInTime = 44;
constexpr int32_t kTransferredInCalls = 45, kTransferredOutCalls = 46;
}  // namespace member
constexpr int32_t kGroupCallsInProgress = 82;
namespace service {
constexpr uint32_t kCallsInProgress = 1, kCallsHandled = 4, kTalkTime = 10, kHandleTime = 11;
constexpr uint32_t kForcedClosed = 25, kOverflowInNow = 31, kOverflowOutNow = 32, kCallsInNow = 35;
constexpr uint32_t kHoldTime = 59, kMissingTasks = 61;
}  // namespace service

void AddToMember(AgentSkillGroup* membership, int32_t element, int32_t delta) {
    if (membership != nullptr) membership->AddToElement(element, delta);
}

void AddToService(ServicePerform* service, uint32_t element, int32_t delta) {
    if (service != nullptr) service->AddToElement(element, delta);
}

void AddToGroup(AgentSkillGroup* membership, int32_t delta) {
    if (membership == nullptr || membership->GetActiveSkillGroup() == nullptr) return;
    GetAgentGroupStatistics().AddToElement(*membership->GetActiveSkillGroup(), kGroupCallsInProgress, delta);
}

// A transferred-in task with an agent counts one transfer in (and, with time, its handle time).
void CountTransferIn(const TaskObj& task, AgentSkillGroup* membership, int32_t handle, bool withTime) {
    if (!task.IsTransferIn() || membership == nullptr) return;
    membership->AddToElement(member::kTransferredInCalls, 1);
    if (withTime) membership->AddToElement(member::kTransferredInTime, handle);
}

// The statistics of the state the task ended in → the disposition its record carries.
int32_t CloseStatistics(TaskObj& task, Peripheral& peripheral, MRDListEntry* entry,
                        AgentSkillGroup* membership, int32_t mrdID) {
    int32_t disposition = task.GetHZXDisposition();
    int32_t state = task.GetStateWhenTerminated();
    if (state == TS_INTERRUPTED) state = task.GetStateWhenInterrupted();
    const int32_t offer = task.GetOfferSeconds();
    const int32_t active = task.GetActiveSeconds();
    const int32_t paused = task.GetPausedSeconds();
    const int32_t handle = active + task.GetWrapupSeconds() + paused;
    ServicePerform* service = task.GetServicePerfObj();
    switch (state) {
        case TS_PRE_CALL:
            if (disposition == kAbandonedWhileOffered) {
                AddToMember(membership, member::kAbandonRingCalls, 1);
                AddToMember(membership, member::kAbandonRingTime, offer);
            }
            AddToService(peripheral.GetTables().FindService(task.GetServiceSkillTargetID()),
                         service::kMissingTasks, 1);
            if (entry != nullptr) entry->CountPickPull(task.GetPeripheralCallType(), false);
            break;
        case TS_PAUSED:
        case TS_ACTIVE:
        case TS_WRAPUP:
            if (state == TS_PAUSED) {
                AddToMember(membership, member::kAbandonHoldCalls, 1);
                if (disposition != kTransferredOnAgentLogout) disposition = kAbandonAgentTerminal;
            }
            if (membership != nullptr) {
                membership->AddToElement(member::kCallsHandled, 1);
                membership->AddToElement(member::kHandledTime, handle);
                membership->AddToElement(member::kHandledTalkTime, active);
                if (paused != 0) {
                    membership->AddToElement(member::kOnHoldCalls, 1);
                    membership->AddToElement(member::kOnHoldTime, paused);
                }
                task.SetTaskHandledForZelvo();
            }
            if (service != nullptr) {
                service->AddToElement(service::kCallsHandled, 1);
                service->AddToElement(service::kHandleTime, handle);
                service->AddToElement(service::kTalkTime, active);
                service->AddToElement(service::kHoldTime, paused);
                service->AddToElement(service::kCallsInNow, -1);
                service->AddToElement(service::kCallsInProgress, -1);
                if (ServicePerform* old = task.GetOldServicePerfObj()) {
                    old->AddToElement(service::kOverflowOutNow, -1);
                    service->AddToElement(service::kOverflowInNow, -1);
                }
            }
            AddToGroup(membership, -1);
            if (state != TS_PAUSED && disposition == kTaskTransfer)
                AddToMember(membership, member::kTransferredOutCalls, 1);
            GetCallsInProgressStatistics().AddToCallsInProgress(peripheral, mrdID, -1);
            CountTransferIn(task, membership, handle, true);
            break;
        case TS_OFFERED:
            if (disposition == kAbandonedWhileOffered) {
                AddToMember(membership, member::kAbandonRingCalls, 1);
                AddToMember(membership, member::kAbandonRingTime, offer);
            } else if (disposition == kRedirected) {
                AddToMember(membership, member::kRedirectNoAnsCalls, 1);
                AddToMember(membership, member::kRedirectNoAnsTime, offer);
            }
            AddToService(service, service::kCallsInNow, -1);
            AddToService(service, service::kCallsInProgress, -1);
            AddToGroup(membership, -1);
            GetCallsInProgressStatistics().AddToCallsInProgress(peripheral, mrdID, -1);
            CountTransferIn(task, membership, handle, false);
            break;
        default:
            break;
    }
    return disposition;
}

// The entry of one of the peripheral's agents that lists the task, none when no entry does.
MRDListEntry* EntryListing(PeripheralAgents& agents, const TaskObj& task) {
    for (Agent* agent : agents.ListAgents()) {
        for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
            MRDListEntry* entry = agent->GetMRDListEntryByIndex(i);
            if (entry == nullptr) continue;
            for (const TaskRecord* listed : entry->ListTasks())
                if (listed == &task) return entry;
        }
    }
    return nullptr;
}

}  // namespace

namespace cti_tasks {

void ReleasePreCall(Peripheral& peripheral, const TaskObj& task) {
    const TaskID id = task.GetTaskID();
    MRDPerformanceManager& manager = peripheral_statistics::ManagerOf(peripheral);
    QVOPreRoutedCall* call = manager.FindPreRoutedCallByKey(RouterCallKey{id.day, id.routerCallKey},
                                                            id.sequenceNumber, task.GetMRDomainID());
    if (call == nullptr || manager.RemovePreRoutedCall(*call, task.GetMRDomainID()) == nullptr) return;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (QVOPreRoutedCallPool* pool = block != nullptr ? GetPreRoutedCallPool(*block) : nullptr)
        pool->ReleasePreRoutedCall(call);
}

void Terminate(TaskObj& task, bool closeAgentRecord) {
    if (task.IsTerminated()) return;
    // Marked first: what the end sets off (a skill-group logout ending the membership's tasks) passes it by.
    task.MarkTerminated();
    if (TaskTimer* timer = task.GetServiceLevelTimer(); timer != nullptr && timer->IsPending())
        timer->Cancel();
    task.SetAllowTaskEndWhenInterrupted(false);
    if (task.GetState() != TS_LOGGED_OUT) {
        task.SaveStateWhenTerminated();
        task.SetState(TS_LOGGED_OUT);
    }
    Peripheral* peripheral = task.GetPeripheral();
    if (peripheral == nullptr) return;
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    // Without the agent or its entry the task still closes what needs neither, is recorded, unlinked and
    // freed: a task left behind would hold its pool object and its id for good.
    Agent* agent = GetPeripheralAgentTables().FindAgent(task.GetAgentSkillTargetID());
    MRDListEntry* entry = nullptr;
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "TaskObj::Terminate - agent %d not found!",
                        task.GetAgentSkillTargetID());
    } else if ((entry = agent->GetMRDListEntry(task.GetMRDomainID())) == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "TaskObj::Terminate - MRD %d not found!", task.GetMRDomainID());
    }
    AgentSkillGroup* membership =
        entry != nullptr ? agent->FindSkillGroupInMRD(task.GetSkillGroupSkillTargetID(), entry) : nullptr;
    const int32_t mrdID = entry != nullptr ? entry->GetMRDomainID() : task.GetMRDomainID();
    const bool neverStarted = task.WasNeverStarted();
    if (neverStarted) ReleasePreCall(*peripheral, task);
    if (entry != nullptr)
        MRDAvailability(agents).UpdateMRDTaskCounts(*agent, *entry, membership, neverStarted ? -1 : 0,
                                                    neverStarted ? 0 : -1, false);
    task.SetDurationTime(TaskTimeToSeconds(task.GetDelayTime()) + task.GetNetworkQTime() +
                         task.GetOfferSeconds() + task.GetNetworkTime() + task.GetActiveSeconds() +
                         task.GetWrapupSeconds() + task.GetPausedSeconds() + task.GetInterruptedSeconds());
    const int32_t disposition = CloseStatistics(task, *peripheral, entry, membership, mrdID);
    if (task.GetHZXDisposition() == kFailedSoftware || task.GetHZXDisposition() == kEndedDuringAppInit) {
        if (task.GetServicePerfObj() != nullptr)
            task.GetServicePerfObj()->AddToElement(service::kForcedClosed, 1);
    } else {
        task.SetHZXDisposition(disposition);
    }
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    if (disposition == kTaskTransfer || disposition == kTransferredOnAgentLogout)
        task.SetTransferredDateTimeUTC(now);
    task.SetTaskTerminatedDateTimeUTC(now);
    record_streams::SendTaskTerminationCallDetail(*peripheral, task, task.GetTerminationRecordLength(),
                                                  disposition);
    if (agent != nullptr) agents.SendTPARealTimeUpdate(agent);
    if (membership != nullptr && membership->HasBeenUnconfigured() &&
        membership->GetNumTasksInProgress() == 0) {
        KVQAgentLogins(agents).ProcessKVQSkillGroupLogout(*agent, *membership, mrdID, 0);
        membership->SetHasBeenUnconfigured(false);
    }
    if (closeAgentRecord && agent != nullptr) agents.CloseAgentStateRecord(*agent);
    if (entry != nullptr) {
        entry->RemoveTask(&task);
    } else if (MRDListEntry* listing = EntryListing(agents, task)) {
        // Its agent is not found by the task's agent id, yet an entry lists it: the task leaves it (and gives
        // back its slot) before it goes back to the pool.
        listing->RemoveTask(&task);
    }
    if (task.IsWaitingForTaskID()) {
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            block->RemoveTaskWithNoID(&task);
    } else {
        PeripheralTasks(agents).RemoveTaskObj(&task);
    }
    task.SetServicePerfObj(nullptr);
    TaskPool::Of(*peripheral).Free(&task);
}

}  // namespace cti_tasks

namespace {

// The task's record, built into the TCD stream's room.
class TaskRecords : public TaskTerminationRecords {
  public:
    int32_t BuildTerminationRecordMsg(TaskObj& task, uint8_t* at, int32_t length, int32_t value) override {
        return task.BuildTerminationRecordMsg(at, length, value);
    }
};

}  // namespace

void InstallTaskTerminationRecords() {
    static TaskRecords records;
    SetTaskTerminationRecords(&records);
}
