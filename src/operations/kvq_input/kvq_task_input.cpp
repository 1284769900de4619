/*
 * Carries out the KVQ task messages against an agent, its MRD entry and the peripheral's task
 * table. A handler gathers what it works on in a Context, runs the checks that can refuse the
 * message, then moves the task, the task counts, the skill-group states and the statistics, and
 * last tells the CTI servers. Once the agent is found its state records are reserved, and each
 * later return goes through Done, which closes them. Task initialisations take two passes: the
 * message is handed to the session's agent initialisation, which later comes back through
 * TaskInitProcessing with the stored record.
 */
#include "operations/kvq_input/kvq_task_input.h"

#include <limits>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_task_events.h"
#include "cti/cti_task_install.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/call/seams/call_statistics.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_pool.h"
#include "model/tasks/task_state_rules.h"
#include "operations/app_paths/session_init.h"
#include "operations/app_paths/task_init_processing.h"
#include "operations/kq_link/task_ids.h"
#include "operations/kvq_input/kvq_input.h"
#include "operations/kvq_input/kvq_input_form.h"
#include "operations/kvq_input/kvq_task_listeners.h"

using namespace kvq_input_status;
using namespace task_states;

namespace kvq_task_input {

// Without a global object the answer is false, so a message that comes that early is processed
// untraced.
bool TraceTaskEvents() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceTaskEvents() != 0;
}

namespace {

// Skill-group state reasons of the task messages.
constexpr int32_t kReasonOffer = 15;
constexpr int32_t kReasonStart = 17;
constexpr int32_t kReasonPause = 19;
constexpr int32_t kReasonResume = 20;
constexpr int32_t kReasonWrapup = 21;
// The application's own tasks carry reasons apart from those of the plain messages: an offer is 16
// instead of 15, a start 18 instead of 17.
constexpr int32_t kReasonOfferApplication = 16;
constexpr int32_t kReasonStartApplication = 18;
constexpr int32_t kReasonTaskInitRequest = 28;
constexpr int32_t kReasonTaskInitIndication = 29;

// Statistics elements of an offer and a start.
namespace element {
// Groups, memberships and services are numbered independently: answer wait time is 20 for a group
// but 9 for a membership and 9 for a service. A constant therefore belongs only with the AddTo
// function of its own prefix.
constexpr int32_t kGroupCallsAnsweredToday = 14;
constexpr int32_t kGroupAnswerWaitTimeToday = 20;
constexpr int32_t kGroupCallsOfferedToday = 21;
constexpr int32_t kGroupCallsInProgress = 82;
constexpr int32_t kMemberCallsAnsweredToHalf = 14;
constexpr int32_t kMemberAnswerWaitTimeToHalf = 9;
constexpr uint32_t kServiceCallsInProgress = 1;
constexpr uint32_t kServiceCallsOfferedToday = 2;
constexpr uint32_t kServiceCallsIncomingToday = 3;
constexpr uint32_t kServiceAnswerWaitTimeToday = 9;
constexpr uint32_t kServiceAgentsTalking = 15;
constexpr uint32_t kServiceCallsAnsweredToday = 17;
constexpr uint32_t kServiceOverflowInToday = 22;
constexpr uint32_t kServiceOverflowOutToday = 23;
constexpr uint32_t kServiceOverflowInNow = 31;
constexpr uint32_t kServiceOverflowOutNow = 32;
constexpr uint32_t kServiceCallsInNow = 35;
}  // namespace element

// The values are positional: day, router call key, sequence number. KVQIDOf further down is the
// reverse and must keep the same order.
TaskID IDOf(const KVQTaskID& id) {
    return {id.TaskDay, id.TaskRouterCallKey, id.TaskRouterCallKeySequenceNum};
}

// Also false while there is no control block, so the handlers skip building events that nobody
// would receive.
bool HaveCTIServers() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetNumCTIServers() > 0;
}

// What one message works on once the agent is found.
struct Context {
    // The named targets are read at once, with -1 meaning that the message names none. The task
    // initialisation path builds its Context from a message without a body and overwrites both
    // from its record.
    Context(const KVQMsg& m, const char* h, const char* w)
        : message(m),
          handler(h),
          words(w),
          type(m.GetMsgType()),
          namedSkillGroup(m.GetInt(KVQField::SkillGroupID)),
          namedService(m.GetInt(KVQField::ServiceID)) {}
    // Held by reference, so a Context must not outlive the message it was made from.
    const KVQMsg& message;
    const char* handler;  // "KVQInput::ProcessKVQPauseTaskInd"
    const char* words;    // "Pause Task"
    int32_t type;
    int32_t namedSkillGroup;
    int32_t namedService;
    // An application's own task: its texts name no task id.
    bool application = false;
    // Application tasks and task initialisations take a named skill group only where the agent's membership
    // in it is configured.
    bool configuredMembershipOnly = false;
    Agent* agent = nullptr;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    // Null until CheckEntry (or the task initialisation's own lookup) has run. CheckTargets and
    // everything after it rely on the entry being there.
    MRDListEntry* entry = nullptr;
    // Null when the task table has no task of the message's id. For an offer or a start that means
    // a new task, for the other messages a refusal.
    TaskObj* task = nullptr;
    TaskID id;
    int32_t mrdID = -1;
    int32_t agentID = -1;
};

// The agent and its peripheral's tables; false (answered) without them.
bool FindAgent(Context& c) {
    c.agentID = c.message.GetInt(KVQField::HZXAgentID);
    c.mrdID = c.message.GetInt(KVQField::MRDID);
    c.id = IDOf(c.message.GetTaskID(KVQField::TaskID));
    c.agent = kvq_input::FindAgent(c.agentID, c.handler, true);
    // An agent whose peripheral is not a Peripheral gives null here and is answered just like an
    // unknown agent.
    c.peripheral = c.agent != nullptr ? dynamic_cast<Peripheral*>(c.agent->GetPeripheral()) : nullptr;
    if (c.peripheral == nullptr) {
        // The failure is answered before any agent state record was reserved, so the callers
        // return on false without calling Done.
        kvq_input::FailIndication(c.message, kNoAgent);
        return false;
    }
    c.agents = &PeripheralAgents::Of(*c.peripheral);
    // A missing task is no failure at this point; each handler decides later what a null task
    // means for it.
    c.task = TaskObj::Of(
        PeripheralTasks(*c.agents).FindTaskObj(c.id.day, c.id.routerCallKey, c.id.sequenceNumber));
    return true;
}

// The agent's MRD entry exists, is logged in and (unless `interruptAllowed`) not interrupted with the
// advisory accepted → 0 or the status.
int32_t CheckEntry(Context& c, bool interruptAllowed) {
    // Stored in the context because the target checks, the task counts and the state updates all
    // work on this same entry.
    c.entry = c.agent->GetMRDListEntry(c.mrdID);
    if (c.entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "%s - Agent '%d' does not have an MRD list entry for MRD '%d'. Either the MRD id is invalid "
            "or the agent is not associated with any skill groups in the MRD",
            c.handler, c.agentID, c.mrdID);
        return kNoMRDEntry;
    }
    if (c.entry->GetState() == agent_state::LOGOUT) {
        QVOTraceMessage(FAIL_AGENT, "%s - Agent '%d' is not logged in to MRD '%d'.", c.handler, c.agentID,
                        c.mrdID);
        return kNotLoggedIn;
    }
    // Only End Task can get past an accepted interrupt, and only when its message allows it; the
    // other callers pass false.
    if (!interruptAllowed && c.entry->m_InterruptState == interrupt_state::kAccepted) {
        QVOTraceMessage(
            FAIL_AGENT,
            "%s - This message is not valid at this time for Agent '%d'and MRD '%d' because Agent "
            "'%d' is Interrupted with respect to MRD '%d' and the Agent Interrupt Advisory message "
            "has been accepted",
            c.handler, c.agentID, c.mrdID, c.agentID, c.mrdID);
        return kInterrupted;
    }
    return 0;
}

// The checks of a message about an existing task: task (18, unless `taskOptional`), state (19), MRD (20),
// agent (22), then the entry → 0 or the status.
int32_t CheckTask(Context& c, bool taskOptional, bool interruptAllowed) {
    const int32_t type = c.type;
    // With `taskOptional` set, a missing task goes on to the state rule below, where a refusal is
    // status 19 with the text "No task object exists" instead of 18.
    if (c.task == nullptr && !taskOptional) {
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "%s - %s message for agent '%d', MRDomainID '%d' TaskID '%d.%d.%d'is not allowed because a "
            "task object does not exist for the task.  This probablymeans that application did not "
            "send a Start Task message",
            c.handler, c.words, c.agentID, c.mrdID, c.id.day, c.id.routerCallKey, c.id.sequenceNumber);
        return kNoTaskObject;
    }
    // The state is judged before the MRD and the agent, so a message that is wrong on several
    // counts is answered with 19 and not with 20 or 22.
    if (!GetKVQInputForm().IsTaskMessageAllowed(c.task, type)) {
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "%s - %s%s message for Agent '%d' MRDomainID '%d' TaskID '%d.%d.%d' is not allowed because "
            "state of task is currently '%s'",
            c.handler, c.words, type == KVQ_UPDATE_TASK_CONTEXT_IND ? " " : "", c.agentID, c.mrdID, c.id.day,
            c.id.routerCallKey, c.id.sequenceNumber,
            c.task != nullptr ? TaskStateName(c.task->GetState()) : "No task object exists");
        return kStateRefused;
    }
    // The comparisons from here on dereference the task, so a null task let through by
    // `taskOptional` has to end at the state rule above.
    if (c.task->GetMRDomainID() != c.mrdID) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - MRDomainID '%d' specified in %s message for task '%d.%d.%d' is not the same as "
                        "MRDomainID '%d' specified in the task obj.  %s ignored",
                        c.handler, c.mrdID, c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber,
                        c.task->GetMRDomainID(), c.words);
        return kWrongMRD;
    }
    if (c.task->GetAgentSkillTargetID() != c.agentID) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - agentSTID '%d' specified in %s message for task '%d.%d.%d' is not the same as "
                        "agentSTID '%d' specified in the task object.  %s ignored",
                        c.handler, c.agentID, c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber,
                        c.task->GetAgentSkillTargetID(), c.words);
        return kWrongAgent;
    }
    // The entry comes last. By now the message's MRD is known to be the task's own, so the entry
    // found is the one that holds the task.
    return CheckEntry(c, interruptAllowed);
}

// The skill group and service a message names, checked and defaulted.
struct Targets {
    // In both ids -1 stands for none. CheckTargets replaces it with a default where there is one.
    int32_t skillGroup = -1;
    int32_t service = -1;
    // Null when the message names no service and the peripheral has no default route. The
    // statistics helpers accept that null.
    ServicePerform* serviceObject = nullptr;
    // Can stay null even after a successful check, when the agent is not a member of the default
    // skill group. Callers must pass it on without dereferencing it.
    AgentSkillGroup* membership = nullptr;
};

// Works in three steps: a named target that does not exist (32 or 33) or lies in another MRD (20)
// is refused, a skill group without the agent's membership is forgotten, and whatever is still -1
// gets its default. On a refusal `t` is only partly filled and its objects are still null. For
// example, naming skill group 500 of the right MRD, in which the agent has no membership, ends
// with the MRD's default group and status 0.
int32_t CheckTargets(Context& c, Targets* t) {
    t->skillGroup = c.namedSkillGroup;
    t->service = c.namedService;
    if (t->skillGroup != -1) {
        AgentGroupPerform* group = c.agents->FindAgentGroupPerformBySkillTargetID(t->skillGroup);
        if (group == nullptr && c.application) {
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "%s - SkillGroup STID '%d' specified in %s message associated with MRDomainID '%d' "
                "for agent '%d' is invalid. That is, there is no skill group with this STID. %s "
                "ignored",
                c.handler, t->skillGroup, c.words, c.mrdID, c.agentID, c.words);
            return kNoSkillGroup;
        }
        if (group == nullptr) {
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "%s - SkillGroup STID '%d' specified in %s message for task '%d.%d.%d' associated with "
                "MRDomainID '%d' and agent '%d' is invalid. That is, there is no skill group with this "
                "STID. %s ignored",
                c.handler, t->skillGroup, c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber, c.mrdID,
                c.agentID, c.words);
            return kNoSkillGroup;
        }
        // The group's MRD is compared with the message's and not with the task's, because a new
        // task has none yet.
        const int32_t groupMRD = GetAgentGroupStatistics().GetMRDomainID(*group);
        if (groupMRD != c.mrdID && c.application) {
            QVOTraceMessage(FAIL_MULTICHANNEL,
                            "%s - MRDomainID '%d' specified in %s message for agent '%d' is not the same as "
                            "MRDomainID '%d' of the skill group '%d' that was specified in that message. %s "
                            "ignored",
                            c.handler, c.mrdID, c.words, c.agentID, groupMRD, t->skillGroup, c.words);
            return kWrongMRD;
        }
        if (groupMRD != c.mrdID) {
            // The start's text has always named the offer's handler.
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "%s - MRDomainID '%d' specified in %s message for task '%d.%d.%d' for agent '%d' is not "
                "the same as MRDomainID '%d' of the skill group '%d' that was specified in that "
                "message. %s ignored",
                c.type == KVQ_START_TASK_IND ? "KVQInput::ProcessKVQOfferTaskInd" : c.handler, c.mrdID,
                c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber, c.agentID, groupMRD,
                t->skillGroup, c.words);
            return kWrongMRD;
        }
        const AgentSkillGroup* named = c.agent->FindSkillGroupInMRD(t->skillGroup, c.entry);
        // A missing membership is not an error. The message goes on with another skill group,
        // which is why this is traced but gives no status.
        if (named == nullptr || (c.configuredMembershipOnly && !named->IsSkillGroupMemberConfigured())) {
            if (c.type == KVQ_START_TASK_IND)
                LNQTraceMessage(
                    "%s - Agent '%d'is not a member of Skill Group '%d'.  Will use the Skill Group specified "
                    "in the associated Offer Task message, if any.  Otherwise, will use the default skill "
                    "group for MRD '%d' and Peripheral '%d'",
                    c.handler, c.agentID, t->skillGroup, c.mrdID, c.peripheral->GetPeripheralID());
            else
                LNQTraceMessage(
                    "%s - Agent '%d' is not a member of Skill Group '%d'.  Will use default skill group "
                    "for MRD '%d' and Peripheral '%d'",
                    c.handler, c.agentID, t->skillGroup, c.mrdID, c.peripheral->GetPeripheralID());
            // Back to "none named", so the default further down fills it. ProcessKVQStartTaskInd
            // recognises the replacement by comparing this id with the one in the message.
            t->skillGroup = -1;
        }
    }
    // Unlike a skill group, a named service is never quietly replaced: it either stands or the
    // whole message is refused.
    if (t->service != -1) {
        ServicePerform* service = c.peripheral->GetTables().FindService(t->service);
        if (service == nullptr && c.application) {
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "%s - service STID '%d' specified in %s message associated with MRDomainID '%d' for "
                "agent '%d' is invalid. That is, there is no service with this STID. %s ignored",
                c.handler, t->service, c.words, c.mrdID, c.agentID, c.words);
            return kNoService;
        }
        if (service != nullptr && service->GetMRDomainID() != c.mrdID && c.application) {
            QVOTraceMessage(FAIL_MULTICHANNEL,
                            "%s - MRDomainID '%d' specified in %s message for agent '%d' is not the same as "
                            "MRDomainID '%d' of the service '%d' that was specified in that message. %s "
                            "ignored",
                            c.handler, c.mrdID, c.words, c.agentID, service->GetMRDomainID(), t->service,
                            c.words);
            return kWrongMRD;
        }
        if (service == nullptr) {
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "%s - Service STID '%d' specified in %s message for task '%d.%d.%d' associated with "
                "MRDomainID '%d' and agent '%d' is invalid. That is, there is no service with this "
                "STID. %s ignored",
                c.handler, t->service, c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber, c.mrdID,
                c.agentID, c.words);
            return kNoService;
        }
        if (service->GetMRDomainID() != c.mrdID) {
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "%s - MRDomainID '%d' specified in %s message for task '%d.%d.%d' for agent '%d' is not "
                "the same as MRDomainID '%d' of the service '%d' that was specified in that message. "
                "%s ignored",
                c.handler, c.mrdID, c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber, c.agentID,
                service->GetMRDomainID(), t->service, c.words);
            return kWrongMRD;
        }
    }
    // Reached with -1 both when no skill group was named and when the named one was dropped above,
    // so the two cases end in the same default.
    if (t->skillGroup == -1)
        t->skillGroup = c.entry != nullptr ? c.agents->GetDefaultSkillGroup(*c.entry)
                                           : c.agents->FindDefaultSkillGroupSkillTargetID(c.mrdID);
    if (t->service == -1) {
        // With no default route the service stays -1 and the object below stays null; the message
        // is still accepted.
        if (RoutePeriph* route = c.peripheral->GetTables().FindDefaultRoute())
            t->service = route->GetServiceSkillTargetID();
    }
    t->serviceObject = t->service != -1 ? c.peripheral->GetTables().FindService(t->service) : nullptr;
    // Looked up from the final id, since the membership tested above may belong to a skill group
    // that has been replaced since.
    t->membership = c.agent->FindSkillGroupInMRD(t->skillGroup, c.entry);
    return 0;
}

// The skill group of the agent's membership, and wherever the form repeats it.
void AddToGroup(Agent& agent, AgentSkillGroup* membership, int32_t elementNumber, int32_t delta) {
    // Both tests are needed: the agent may have no membership in the task's skill group, and a
    // membership may have no active group to count on. The form's hook runs only for a movement
    // that was really counted.
    if (membership == nullptr || membership->GetActiveSkillGroup() == nullptr) return;
    GetAgentGroupStatistics().AddToElement(*membership->GetActiveSkillGroup(), elementNumber, delta);
    GetKVQInputForm().SkillGroupElementAdded(agent, *membership, elementNumber, delta);
}

// Counts on the agent's own figures in the group, and so needs the membership but, unlike
// AddToGroup, no active skill group.
void AddToMembership(Agent& agent, AgentSkillGroup* membership, int32_t elementNumber, int32_t delta) {
    if (membership == nullptr) return;
    membership->AddToElement(elementNumber, delta);
    GetKVQInputForm().MembershipElementAdded(agent, *membership, elementNumber, delta);
}

// Tasks without a service are normal here, so null is skipped and the callers need no test of
// their own.
void AddToService(ServicePerform* service, uint32_t elementNumber, int32_t delta) {
    if (service != nullptr) service->AddToElement(elementNumber, delta);
}

// Counts a task once as offered and in progress for group, service and peripheral. It runs at the
// offer, or at the start or initialisation of a task that had no offer. Running it at both the
// offer and the start would count the task twice.
void UpdateTaskOfferStatistics(Peripheral& peripheral, Agent& agent, int32_t mrdID,
                               AgentSkillGroup* membership, ServicePerform* service) {
    AddToGroup(agent, membership, element::kGroupCallsOfferedToday, 1);
    AddToGroup(agent, membership, element::kGroupCallsInProgress, 1);
    for (uint32_t e : {element::kServiceCallsInProgress, element::kServiceCallsOfferedToday,
                       element::kServiceCallsIncomingToday, element::kServiceCallsInNow})
        AddToService(service, e, 1);
    // The peripheral's figures are kept by MRD, and they move even when both the membership and
    // the service are null.
    GetCallsInProgressStatistics().AddToCallsInProgress(peripheral, mrdID, 1);
    GetCallStatistics().AddToCallsOfferedToday(peripheral, 1, mrdID);
}

// A membership a task left takes the state its remaining tasks give it when that is NOT_ACTIVE; any other
// difference is only traced.
void RecomputeOldSkillGroupState(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership) {
    if (membership == nullptr) return;
    // Callers give the task its new skill group before they come here; otherwise the task that is
    // leaving would still hold the old membership in its state.
    const int32_t computed = entry.GetSkillGroupStateFromTasks(membership);
    if (computed == membership->GetState()) return;
    // Example: the last task has left a reserved membership, the remaining tasks give NOT_ACTIVE,
    // and the membership is set to it. Had they given any other new state, the membership would
    // keep its old one.
    if (computed == agent_state::NOT_ACTIVE) {
        membership->SetState(agent_state::NOT_ACTIVE);
        return;
    }
    QVOTraceMessage(FAIL_AGENT,
                    "RecomputeOldSkillGroupState - newOldSGState %d not AS_NOT_ACTIVE for agent %s!",
                    computed, agent.GetPeripheralNumber().c_str());
}

// For callers that only kept the old group's id. An id without a membership finds null and changes
// nothing.
void RecomputeOldSkillGroupStateByID(Agent& agent, MRDListEntry& entry, int32_t skillGroup) {
    RecomputeOldSkillGroupState(agent, entry, agent.FindSkillGroupInMRD(skillGroup, &entry));
}

// A task the router announced is taken by the agent: its pre-routed call goes and a pick or pull request
// counts.
void TakePreCallTask(Peripheral& peripheral, MRDListEntry& entry, TaskObj& task) {
    // Only for a task that was known before the message and had not been offered. A new task has
    // no pre-call to release and an offered one has released it already.
    cti_tasks::ReleasePreCall(peripheral, task);
    entry.CountPickPull(task.GetPeripheralCallType(), true);
}

// Counts the answer and moves the in-progress figures when the start changed the targets. The old
// membership and service are null unless the task had been offered, so the moves happen only where
// an offer was counted before.
void UpdateTaskStartStatistics(Context& c, AgentSkillGroup* membership, AgentSkillGroup* oldMembership,
                               ServicePerform* service, ServicePerform* oldService, int32_t answerWait,
                               bool alreadyTalking) {
    AddToMembership(*c.agent, membership, element::kMemberCallsAnsweredToHalf, 1);
    AddToMembership(*c.agent, membership, element::kMemberAnswerWaitTimeToHalf, answerWait);
    AddToGroup(*c.agent, membership, element::kGroupCallsAnsweredToday, 1);
    AddToGroup(*c.agent, membership, element::kGroupAnswerWaitTimeToday, answerWait);
    // The offer put its one in progress on the old group. Taking it off there and adding it here
    // keeps the sum unchanged. With the same membership on both sides nothing may move.
    if (oldMembership != nullptr && oldMembership != membership) {
        AddToGroup(*c.agent, oldMembership, element::kGroupCallsInProgress, -1);
        AddToGroup(*c.agent, membership, element::kGroupCallsInProgress, 1);
    }
    // This element counts agents and not tasks: an agent's second active task of the same service
    // must not raise it again.
    if (!alreadyTalking) AddToService(service, element::kServiceAgentsTalking, 1);
    AddToService(service, element::kServiceCallsAnsweredToday, 1);
    AddToService(service, element::kServiceAnswerWaitTimeToday, answerWait);
    // Example: offered on service 10 and started on service 20. Service 10 gets overflow out +1
    // and in progress -1, service 20 gets overflow in +1 and in progress +1. Service 10 keeps its
    // offered count, while the answer counted above went to service 20.
    if (oldService != nullptr && oldService != service) {
        AddToService(oldService, element::kServiceOverflowOutNow, 1);
        AddToService(oldService, element::kServiceOverflowOutToday, 1);
        AddToService(oldService, element::kServiceCallsInProgress, -1);
        AddToService(oldService, element::kServiceCallsInNow, -1);
        AddToService(service, element::kServiceOverflowInNow, 1);
        AddToService(service, element::kServiceOverflowInToday, 1);
        AddToService(service, element::kServiceCallsInProgress, 1);
        AddToService(service, element::kServiceCallsInNow, 1);
    }
}

void Trace(const char* label, const KVQMsg& message) {
    // The message text is built only when tracing is on, which spares the work for each message
    // otherwise.
    if (TraceTaskEvents()) LNQTraceMessage("%s - %s", label, message.ToString().c_str());
}

// A new task from the peripheral's pool, filed in the task table and the MRD entry; none (answered) when the
// pool is at its maximum.
TaskObj* NewTask(Context& c, bool start) {
    // The pool reads different messages for an offer and a start, so `start` must match the type
    // of the message in the context.
    TaskPool& pool = TaskPool::Of(*c.peripheral);
    TaskObj* task = start ? pool.AllocateFromStartTask(c.message) : pool.AllocateFromOfferTask(c.message);
    if (task == nullptr) {
        // The application is told at once: it must not wait for a task that was never made.
        kvq_input::FailIndication(c.message, kNoTaskAvailable);
        // The indication has been answered by now. Callers only close the agent's record and
        // return; a second answer would go out if they failed the message again.
        return nullptr;
    }
    // Both filings are needed: the table lets later messages find the task by its id, the entry
    // lets the agent's state follow from its tasks. The caller sets targets and state right after
    // this.
    PeripheralTasks(*c.agents).AddTaskObj(task);
    c.entry->AddTask(task);
    return task;
}

// The checks of an offer or a start before anything changes → 0 or the failure status: the message allowed in
// the task's state, the agent's entry, the targets, and a task that exists already for this MRD and agent
// (`mrdSource` and `agentSource` name where the task's values came from).
int32_t CheckOfferOrStart(Context& c, int32_t messageType, const char* mrdSource, const char* agentSource,
                          Targets* t) {
    // A null task is passed as well, so the form also decides whether a new task may begin with
    // this type of message.
    if (!GetKVQInputForm().IsTaskMessageAllowed(c.task, messageType)) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - %s message for Agent '%d' MRDomainID '%d' TaskID '%d.%d.%d' is not allowed "
                        "because state of task is currently '%s'",
                        c.handler, c.words, c.agentID, c.mrdID, c.id.day, c.id.routerCallKey,
                        c.id.sequenceNumber, TaskStateName(c.task->GetState()));
        return kStateRefused;
    }
    if (const int32_t status = CheckEntry(c, false); status != 0) return status;
    // Resolved for a known task too, as the offer or start may give it another skill group or
    // service than it had.
    if (const int32_t status = CheckTargets(c, t); status != 0) return status;
    // A new task has no MRD or agent of its own to disagree with.
    if (c.task == nullptr) return 0;
    if (c.task->GetMRDomainID() != c.mrdID) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - MRDomainID '%d' specified in %s message for task '%d.%d.%d' is not the same "
                        "as MRDomainID '%d' specified in %s.  %s ignored",
                        c.handler, c.mrdID, c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber,
                        c.task->GetMRDomainID(), mrdSource, c.words);
        return kWrongMRD;
    }
    if (c.task->GetAgentSkillTargetID() != c.agentID) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - agentSTID '%d' specified in %s message for task '%d.%d.%d' is not the same "
                        "as agentSTID '%d' specified in %s.  %s ignored",
                        c.handler, c.agentID, c.words, c.id.day, c.id.routerCallKey, c.id.sequenceNumber,
                        c.task->GetAgentSkillTargetID(), agentSource, c.words);
        return kWrongAgent;
    }
    return 0;
}

// The end of a handler that changed the agent: its agent state record closes.
void Done(Context& c) {
    c.agents->CloseAgentStateRecord(*c.agent);
}

}  // namespace

// An unknown id makes a new task; an id the router announced turns that task from pending into
// offered. Both end with one more task in progress: the counts move by 0 and +1 for the new task,
// by -1 and +1 for the announced one.
void ProcessKVQOfferTaskInd(const KVQMsg& message) {
    Trace("OfferTaskInd", message);
    Context c{message, "KVQInput::ProcessKVQOfferTaskInd", "Offer Task"};
    if (!FindAgent(c)) return;
    // From here on each return must go through Done, including the refusals.
    c.agents->ReserveAgentStateRecords(*c.agent);
    Targets t;
    int32_t status = CheckOfferOrStart(c, KVQ_OFFER_TASK_IND, "the pre-call", "the pre-call", &t);
    if (status != 0) {
        Done(c);
        kvq_input::FailIndication(message, status);
        return;
    }
    MRDAvailability availability(*c.agents);
    // Fixed before NewTask fills `c.task`, because the counts, the agent state report and the
    // choice of events below all depend on it.
    const bool isNew = c.task == nullptr;
    int32_t pendingChange = 0;
    if (isNew) {
        c.task = NewTask(c, false);
        if (c.task == nullptr) {
            Done(c);
            return;
        }
        // These are the checked and defaulted targets, which can differ from the ids the message
        // names.
        c.task->SetSkillGroupSTID(t.skillGroup);
        c.task->SetServiceSTID(t.service);
        c.task->SetState(TS_OFFERED);
        availability.HandleAgentInterruptIfNeeded(*c.entry, *c.agent, false);
    } else {
        pendingChange = -1;
        // Read before the setters overwrite it, since it names the group whose state may have to
        // fall back once the task has left.
        const int32_t oldGroup = c.task->GetSkillGroupSkillTargetID();
        c.task->SetSkillGroupSTID(t.skillGroup);
        c.task->SetServiceSTID(t.service);
        c.task->SetState(TS_OFFERED);
        if (oldGroup != t.skillGroup) RecomputeOldSkillGroupStateByID(*c.agent, *c.entry, oldGroup);
        TakePreCallTask(*c.peripheral, *c.entry, *c.task);
        GetKVQInputForm().PreCalledTaskOffered(*c.agent, t.membership, *c.task);
    }
    c.task->SetServicePerfObj(t.serviceObject);
    availability.UpdateMRDTaskCounts(*c.agent, *c.entry, t.membership, pendingChange, 1, false);
    // Needs the task's final state, targets and counts, so it follows all of them. A result of 0
    // is taken as "nothing changed", and for a new task the agent's state is then sent explicitly.
    const int32_t changed = availability.UpdateSkillGroupStatesIfNecessary(*c.agent, *c.entry, t.membership,
                                                                           *c.task, kReasonOffer, false, 0);
    if (changed == 0 && isNew)
        agent_cti::UpdateCTIServerAgentState(*c.agent, nullptr, c.entry->GetState(), 0, 0, c.mrdID);
    c.task->StartServiceLevelTimer(0);
    // The one place where an offered task is counted as offered; its start later leaves this out.
    UpdateTaskOfferStatistics(*c.peripheral, *c.agent, c.mrdID, t.membership, t.serviceObject);
    c.task->SetLastTaskControlMsg(task_messages::kOfferTask);
    // The servers first hear of the task or its new data and then of the offer, so the offer event
    // does not name a task they have not been told about.
    if (HaveCTIServers()) {
        if (isNew)
            cti_task_events::SendCTITaskCreatedEvent(*c.task);
        else
            cti_task_events::SendCTITaskDataUpdateEvent(*c.task);
        cti_task_events::SendCTIOfferTaskEvent(*c.task);
    }
    Done(c);
}

// Three cases: a task already offered may change its targets, a task the router announced goes
// from pending to in progress, and an unknown id makes a new task. Only the offered one skips the
// offer statistics and the timer start, because its offer did both.
void ProcessKVQStartTaskInd(const KVQMsg& message) {
    Trace("StartTaskInd", message);
    Context c{message, "KVQInput::ProcessKVQStartTaskInd", "Start Task"};
    if (!FindAgent(c)) return;
    c.agents->ReserveAgentStateRecords(*c.agent);
    Targets t;
    int32_t status = CheckOfferOrStart(c, KVQ_START_TASK_IND, "the task obj", "the task object", &t);
    if (status == 0 && c.task != nullptr) {
        // A known task must have been offered or announced by a pre-call. One that is neither is
        // answered with 21, although the state rule let the start through.
        if (c.task->GetState() != TS_OFFERED && !c.task->GetReceivedPreCall()) {
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "%s - Internal Error.  Task object with task id '%d.%d.%d' exists, but QVO has received "
                "neither a pre-call message nor an OfferTask message for this task. Agent '%d', "
                "MRDomainID '%d'Task State '%d'",
                c.handler, c.id.day, c.id.routerCallKey, c.id.sequenceNumber, c.agentID, c.mrdID,
                c.task->GetState());
            status = kNoPreCallOrOffer;
        }
    }
    if (status != 0) {
        Done(c);
        kvq_input::FailIndication(message, status);
        return;
    }
    MRDAvailability availability(*c.agents);
    // Both flags describe the task as the message found it. They must be taken before the branches
    // below create it or change its state.
    const bool isNew = c.task == nullptr;
    const bool wasOffered = !isNew && c.task->GetState() == TS_OFFERED;
    // These two stay null except for an offered task, which tells the statistics that there is
    // nothing to move.
    AgentSkillGroup* oldMembership = nullptr;
    ServicePerform* oldService = nullptr;
    if (wasOffered) {
        // The offer's skill group and service stand unless the start names others; a named skill group the
        // agent is not a member of (the checks replaced it) leaves the offer's too, not the MRD's default.
        const int32_t named = message.GetInt(KVQField::SkillGroupID);
        const int32_t oldGroup = c.task->GetSkillGroupSkillTargetID();
        oldService = c.task->GetServicePerfObj();
        // Example: the offer was for group 100 and the start names 200. As a member of 200 the
        // agent starts there. Otherwise CheckTargets has put in the default, say 300, and because
        // 300 is not 200 the task goes back to 100. Naming no group also leaves 100.
        if (named == -1 || t.skillGroup != named) t.skillGroup = oldGroup;
        // The test for -1 is enough here, because a named service that does not fit was refused
        // before this point.
        if (message.GetInt(KVQField::ServiceID) == -1) t.service = c.task->GetServiceSkillTargetID();
        // The object and the membership were found for the ids CheckTargets chose, so they are
        // looked up again for the ids that now stand.
        t.serviceObject = t.service != -1 ? c.peripheral->GetTables().FindService(t.service) : nullptr;
        t.membership = c.agent->FindSkillGroupInMRD(t.skillGroup, c.entry);
        c.task->SetSkillGroupSTID(t.skillGroup);
        c.task->SetServiceSTID(t.service);
        if (t.skillGroup != oldGroup) {
            // The task in progress moves from the old membership to the new one.
            // The move is reported to the central controller in the agent's record: the new count of each.
            oldMembership = c.agent->FindSkillGroupInMRD(oldGroup, c.entry);
            // The offer has already counted the task in progress for the MRD, so only the two
            // memberships shift: with 3 tasks in the old and 1 in the new, both end at 2. Calling
            // UpdateMRDTaskCounts here as well would count the task again.
            if (t.membership != nullptr) {
                t.membership->IncrementNumTasksInProgress();
                availability.ReportSkillGroupTaskCount(*c.agent, t.membership);
            }
            if (oldMembership != nullptr) {
                oldMembership->DecrementNumTasksInProgress();
                availability.ReportSkillGroupTaskCount(*c.agent, oldMembership);
                // Must follow the decrement and the task's new skill group, so that the old
                // membership is judged by the tasks it still has.
                RecomputeOldSkillGroupState(*c.agent, *c.entry, oldMembership);
            }
        }
    } else if (!isNew) {
        // A task the router announced: pending becomes in progress.
        availability.UpdateMRDTaskCounts(*c.agent, *c.entry, t.membership, -1, 1, false);
        const int32_t oldGroup = c.task->GetSkillGroupSkillTargetID();
        c.task->SetSkillGroupSTID(t.skillGroup);
        c.task->SetServiceSTID(t.service);
        if (oldGroup != t.skillGroup) RecomputeOldSkillGroupStateByID(*c.agent, *c.entry, oldGroup);
        TakePreCallTask(*c.peripheral, *c.entry, *c.task);
    } else {
        // Like a new offer, but it goes straight to in progress. TS_ACTIVE is set further down
        // together with the other two cases.
        c.task = NewTask(c, true);
        if (c.task == nullptr) {
            Done(c);
            return;
        }
        c.task->SetSkillGroupSTID(t.skillGroup);
        c.task->SetServiceSTID(t.service);
        availability.HandleAgentInterruptIfNeeded(*c.entry, *c.agent, false);
        availability.UpdateMRDTaskCounts(*c.agent, *c.entry, t.membership, 0, 1, false);
    }
    c.task->SetServicePerfObj(t.serviceObject);
    // Kept only for a real change of service. For a task that was not offered the old service is
    // null and nothing is recorded.
    if (oldService != nullptr && oldService != t.serviceObject) c.task->SetOldServicePerfObj(oldService);
    // An offered task keeps the timer that has been running since its offer, so its answer wait
    // covers that time. Restarting it here would lose the wait. The others start at 0 and are
    // answered at once.
    if (!wasOffered) c.task->StartServiceLevelTimer(0);
    c.task->ServiceLevelAnswered(c.mrdID);
    // Asked before the task becomes active. Afterwards the task itself would be found as an active
    // one of its service, and the count of talking agents would not rise.
    const bool alreadyTalking = c.entry->HasActiveOrPausedTaskForService(t.service);
    c.task->SetState(TS_ACTIVE);
    const int32_t changed = availability.UpdateSkillGroupStatesIfNecessary(*c.agent, *c.entry, t.membership,
                                                                           *c.task, kReasonStart, false, 0);
    // A task that had no offer is counted as offered now, so that it does not show as answered
    // without ever having been offered.
    if (!wasOffered) {
        UpdateTaskOfferStatistics(*c.peripheral, *c.agent, c.mrdID, t.membership, t.serviceObject);
        if (changed == 0 && isNew)
            agent_cti::UpdateCTIServerAgentState(*c.agent, nullptr, c.entry->GetState(), 0, 0, c.mrdID);
    }
    // The wait is read only after ServiceLevelAnswered has closed it.
    UpdateTaskStartStatistics(c, t.membership, oldMembership, t.serviceObject, oldService,
                              c.task->GetAnswerWaitTime(), alreadyTalking);
    c.task->SetLastTaskControlMsg(task_messages::kStartTask);
    // The listeners are told whether or not a CTI server is present, and before the servers'
    // events go out.
    TaskStartedListeners().Notify(*c.agent, *c.task, c.mrdID);
    if (HaveCTIServers()) {
        if (isNew)
            cti_task_events::SendCTITaskCreatedEvent(*c.task);
        else
            cti_task_events::SendCTITaskDataUpdateEvent(*c.task);
        cti_task_events::SendCTIStartTaskEvent(*c.task);
    }
    Done(c);
}

namespace {

// Pause, resume and wrap-up: the common checks, then the state change.
void ChangeState(const KVQMsg& message, const char* label, const char* handler, const char* words) {
    Trace(label, message);
    Context c{message, handler, words};
    if (!FindAgent(c)) return;
    c.agents->ReserveAgentStateRecords(*c.agent);
    // No exceptions for these three: the task must exist, and an accepted interrupt refuses the
    // message.
    const int32_t status = CheckTask(c, false, false);
    if (status != 0) {
        Done(c);
        kvq_input::FailIndication(message, status);
        return;
    }
    const int32_t type = message.GetMsgType();
    // Stands for the pause; the other two branches replace it.
    int32_t reason = kReasonPause;
    if (type == KVQ_PAUSE_TASK_IND) {
        // Saved before the state is overwritten, because a resume puts back exactly what is kept
        // here.
        c.task->SaveStateWhenPaused();
        c.task->SetState(TS_PAUSED);
        c.task->SetLastTaskControlMsg(task_messages::kPauseTask);
    } else if (type == KVQ_RESUME_TASK_IND) {
        // The task returns to the state it was paused in, which is not assumed to be TS_ACTIVE.
        c.task->SetState(c.task->GetStateWhenPaused());
        c.task->SetLastTaskControlMsg(task_messages::kResumeTask);
        reason = kReasonResume;
    } else {
        // Any type other than pause and resume ends up here, so a new caller must not pass a
        // message that is not a wrap-up.
        c.task->SetState(TS_WRAPUP);
        c.task->SetLastTaskControlMsg(task_messages::kWrapupTask);
        reason = kReasonWrapup;
    }
    // The task's own skill group counts here; a group named in these messages is neither checked
    // nor used.
    AgentSkillGroup* membership = c.agent->FindSkillGroupInMRD(c.task->GetSkillGroupSkillTargetID(), c.entry);
    // The task stays in progress through pause, resume and wrap-up, so no task counts or
    // statistics move here, only the membership's state.
    MRDAvailability(*c.agents).UpdateSkillGroupStatesIfNecessary(*c.agent, *c.entry, membership, *c.task,
                                                                 reason, false, 0);
    if (HaveCTIServers()) {
        cti_task_events::SendCTITaskDataUpdateEvent(*c.task);
        if (type == KVQ_PAUSE_TASK_IND)
            cti_task_events::SendCTIPauseTaskEvent(*c.task);
        else if (type == KVQ_RESUME_TASK_IND)
            cti_task_events::SendCTIResumeTaskEvent(*c.task);
        else
            cti_task_events::SendCTIWrapupTaskEvent(*c.task);
    }
    Done(c);
}

}  // namespace

// The labels only shape the traces. ChangeState picks its branch from the message's own type, so
// they have to agree.
void ProcessKVQPauseTaskInd(const KVQMsg& message) {
    ChangeState(message, "PauseTaskInd", "KVQInput::ProcessKVQPauseTaskInd", "Pause Task");
}

void ProcessKVQResumeTaskInd(const KVQMsg& message) {
    ChangeState(message, "ResumeTaskInd", "KVQInput::ProcessKVQResumeTaskInd", "Resume Task");
}

void ProcessKVQWrapupTaskInd(const KVQMsg& message) {
    ChangeState(message, "WrapupTaskInd", "KVQInput::ProcessKVQWrapupTaskInd", "Wrapup Task");
}

void ProcessKVQEndTaskInd(const KVQMsg& message) {
    Trace("EndTaskInd", message);
    Context c{message, "KVQInput::ProcessKVQEndTaskInd", "End Task"};
    if (!FindAgent(c)) return;
    c.agents->ReserveAgentStateRecords(*c.agent);
    const bool allowEnd = message.GetInt(KVQField::AllowTaskEndWhenInterrupted) != 0;
    // Set before the checks, because the interrupt test in the next call already reads it from the
    // task.
    if (c.task != nullptr) c.task->SetAllowTaskEndWhenInterrupted(allowEnd);
    // A missing task is left to the state rule, and it never lifts the interrupt check.
    const int32_t status = CheckTask(c, true, c.task != nullptr && c.task->GetAllowTaskEndWhenInterrupted());
    if (status != 0) {
        Done(c);
        kvq_input::FailIndication(message, status);
        return;
    }
    // Everything the message says about the end goes onto the task first: EndTaskInMRD gets the
    // task but not the message.
    c.task->SetHZXDisposition(static_cast<int16_t>(message.GetInt(KVQField::HZXDisposition)));
    c.task->SetApplicationDisposition(static_cast<int16_t>(message.GetInt(KVQField::ApplicationDisposition)));
    c.task->SetWrapupData(message.GetText(KVQField::WrapupData));
    c.task->SetApplicationData(message.GetText(KVQField::ApplicationData));
    c.task->SetLastTaskControlMsg(task_messages::kEndTask);
    // The counts and the agent's state are left to this call, and this handler sends no CTI event
    // itself. The task should be taken as gone afterwards, so nothing below uses it.
    PeripheralTasks(*c.agents).EndTaskInMRD(*c.agent, *c.entry, c.task, false);
    Done(c);
}

void ProcessKVQUpdateTaskContextInd(const KVQMsg& message) {
    Trace("UpdateTaskContextInd", message);
    Context c{message, "KVQInput::ProcessKVQUpdateTaskContextInd", "Update Task Context"};
    if (!FindAgent(c)) return;
    c.agents->ReserveAgentStateRecords(*c.agent);
    int32_t status = CheckTask(c, false, false);
    if (status == 0) {
        char variables[kKVQCallVariableCount][kKVQCallVariableSlot];
        message.GetCallVariables(variables);
        c.task->SetPeripheralVariables(variables, 1);
        // GetECC sets the length. With 0 bytes the merge is skipped and the task keeps the context
        // it has.
        int32_t length = 0;
        const uint8_t* ecc = message.GetECC(length);
        // Any result other than 0 means that the bytes did not read as a context. The form then
        // decides between refusing the message and carrying on without them.
        if (length > 0 && c.task->MergeECCData(length, ecc, 0) != 0) {
            if (GetKVQInputForm().RefusesUnreadableContext()) {
                QVOTraceMessage(FAIL_MULTICHANNEL,
                                "KVQInput::ProcessKVQUpdateTaskContextInd - Error setting ECC data on task "
                                "'%d.%d.%d' Update Task Context ignored",
                                c.id.day, c.id.routerCallKey, c.id.sequenceNumber);
                // Only the status is set here, so this refusal takes the same way out as those of
                // CheckTask.
                status = kBadECC;
            } else {
                QVOTraceMessage(FAIL_MULTICHANNEL,
                                "KVQInput::ProcessKVQUpdateTaskContextInd - ECC data of %d bytes for task "
                                "'%d.%d.%d' do not read: dropped, the task keeps its context",
                                length, c.id.day, c.id.routerCallKey, c.id.sequenceNumber);
            }
        }
    }
    if (status != 0) {
        Done(c);
        kvq_input::FailIndication(message, status);
        return;
    }
    // Neither the task's state nor its skill group changes, so the data update is the only event.
    if (HaveCTIServers()) cti_task_events::SendCTITaskDataUpdateEvent(*c.task);
    Done(c);
}

// ---- the application's own tasks and the task initialisations ----

namespace {

KVQTaskID KVQIDOf(const TaskID& id) {
    return KVQTaskID{id.day, id.routerCallKey, id.sequenceNumber};
}

// A different switch from the one for task events: the task initialisations are traced with the
// agent changes.
bool DisplayAgentChanges() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetDisplayAgentChanges() != 0;
}

// The id of a task the application (or a task-init request) makes: the previous id with the next sequence
// number, or else the control block's next spare id; unset when there is none yet. A previous id that is
// not valid (or whose sequence number has no next) is traced and a new id is taken.
TaskID NextTaskID(const char* handler, TaskID previous) {
    // Testing for the largest sequence number keeps the addition below from overflowing. Clearing
    // the id then sends it down the same way as a request that names no previous task.
    if (!IsTaskIDValid(previous) ||
        (!IsTaskIDUnset(previous) && previous.sequenceNumber == std::numeric_limits<int32_t>::max())) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - Invalid previousTaskID field %d.%d.%d.  Will generate new task ID.", handler,
                        previous.day, previous.routerCallKey, previous.sequenceNumber);
        previous = TaskID{};
    }
    // Example: previous id 5.77.3 gives 5.77.4, while 5.77.2147483647 was cleared above and takes
    // a spare id instead.
    if (!IsTaskIDUnset(previous)) return {previous.day, previous.routerCallKey, previous.sequenceNumber + 1};
    TaskID id;
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    // No control block or no spare id gives an unset id. That is not a failure: FileNewTask puts
    // such a task on the waiting list.
    if (block == nullptr ||
        !TaskIDs(*block, *info).TakeTaskID(&id.day, &id.routerCallKey, &id.sequenceNumber))
        return TaskID{};
    return id;
}

// A new id that names a task already known would file a second task under it: refused (19).
bool IDInUse(Context& c, const TaskID& id) {
    // Unset ids are never in use, as several tasks may wait for one at the same time. A clash can
    // come from the previous id: two requests that both name 5.77.3 would both arrive at 5.77.4.
    if (IsTaskIDUnset(id) ||
        PeripheralTasks(*c.agents).FindTaskObj(id.day, id.routerCallKey, id.sequenceNumber) == nullptr)
        return false;
    QVOTraceMessage(FAIL_MULTICHANNEL,
                    "%s - %s message for Agent '%d' MRDomainID '%d' names task '%d.%d.%d', which exists "
                    "already.  %s ignored",
                    c.handler, c.words, c.agentID, c.mrdID, id.day, id.routerCallKey, id.sequenceNumber,
                    c.words);
    return true;
}

// Files a new task: in the peripheral's task table with its id, else in the control block's list of tasks
// waiting for one; then in the agent's MRD entry.
void FileNewTask(Context& c, TaskObj& task) {
    if (!IsTaskIDUnset(task.GetTaskID())) {
        PeripheralTasks(*c.agents).AddTaskObj(&task);
    } else {
        // This mark is what later code goes by: UnfileNewTask uses it to choose the list, and the
        // request handlers hold back their answer while it is set.
        task.MarkWaitingForTaskID();
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock()) {
            // The list links tasks through their own link (a block made before the task model was installed
            // has not been told where it is).
            block->SetTaskLinkOffset(MemberOffsetOf(&TaskObj::m_TasksWithNoIDThread));
            block->AppendTaskWithNoID(&task);
        }
    }
    // Waiting or not, the task belongs to the agent's entry from now on, so it already counts for
    // the agent's state.
    c.entry->AddTask(&task);
}

// Takes a task that was just filed back out of every list and returns it to the pool.
void UnfileNewTask(Context& c, TaskObj& task) {
    // The reverse of FileNewTask. The lists hold plain pointers, so the task must be out of them
    // before it goes back to the pool. It undoes only the filing, and so has to run before any
    // counts or statistics have moved.
    c.entry->RemoveTask(&task);
    if (task.IsWaitingForTaskID()) {
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            block->RemoveTaskWithNoID(&task);
        task.ClearWaitingForTaskID();
    } else {
        PeripheralTasks(*c.agents).RemoveTaskObj(&task);
    }
    // The pool may hand the object out again, so the caller must not touch the task after this.
    TaskPool::Of(*c.peripheral).Free(&task);
}

// Serves both application requests. The order matters: checks, new id, pool, filing and context
// come before any count moves, so a refusal up to there has little to undo. Refusals go out as the
// request's own response with an unset task id, not as a failure indication.
void ProcessApplicationTask(const KVQMsg& message, bool start) {
    Trace(start ? "StartApplicationTaskReq" : "OfferApplicationTaskReq", message);
    const int32_t responseType = start ? KVQ_START_APPLICATION_TASK_RESP : KVQ_OFFER_APPLICATION_TASK_RESP;
    Context c{
        message,
        start ? "KVQInput::ProcessKVQStartApplicationTaskInd" : "KVQInput::ProcessKVQOfferApplicationTaskInd",
        start ? "Start Application Task" : "Offer Application Task"};
    c.application = true;
    c.configuredMembershipOnly = true;
    const auto answer = [&](const TaskID& id, int32_t status) {
        kvq_input::TaskIDResp(responseType, KVQIDOf(id), message.GetInt(KVQField::InvokeID),
                              message.GetInt(KVQField::ClientInvokeID), message.GetUniqueInstanceID(),
                              status);
    };
    // The agent is looked up here instead of through FindAgent, which would answer with
    // KVQ_FAILURE_RESP and search for a task the request does not have.
    c.agentID = message.GetInt(KVQField::HZXAgentID);
    c.mrdID = message.GetInt(KVQField::MRDID);
    c.agent = kvq_input::FindAgent(c.agentID, c.handler, true);
    c.peripheral = c.agent != nullptr ? dynamic_cast<Peripheral*>(c.agent->GetPeripheral()) : nullptr;
    if (c.peripheral == nullptr) return answer(TaskID{}, kNoAgent);
    c.agents = &PeripheralAgents::Of(*c.peripheral);
    c.agents->ReserveAgentStateRecords(*c.agent);
    Targets t;
    int32_t status = CheckEntry(c, false);
    if (status == 0) status = CheckTargets(c, &t);
    // Asked for only once the checks have passed, so a request they refuse does not use up a spare
    // id.
    const TaskID id = status == 0 ? NextTaskID("KVQInput::ProcessKVQOfferApplicationTaskInd",
                                               IDOf(message.GetTaskID(KVQField::PreviousHZXTaskID)))
                                  : TaskID{};
    if (status == 0 && IDInUse(c, id)) status = kStateRefused;
    TaskPool& pool = TaskPool::Of(*c.peripheral);
    TaskObj* task = nullptr;
    if (status == 0) {
        task = start ? pool.AllocateFromStartApplicationTask(message, id)
                     : pool.AllocateFromOfferApplicationTask(message, id);
        // The application is told at once: it must not wait for a task that was never made.
        if (task == nullptr) status = kNoTaskAvailable;
    }
    if (status != 0) {
        Done(c);
        return answer(TaskID{}, status);
    }
    c.task = task;
    task->SetSkillGroupSTID(t.skillGroup);
    task->SetServiceSTID(t.service);
    // The task has to be in the entry and in a list before its context is read; UnfileNewTask
    // takes it out again if the context is refused.
    FileNewTask(c, *task);
    // Whether the agent already works on a task of the service, this one left out.
    const bool alreadyTalking = start && c.entry->HasActiveOrPausedTaskForService(t.service);
    // Read once, so that exactly one of the two places below makes a started task active.
    const bool activeFirst = start && GetKVQInputForm().ActivatesStartedTaskBeforeContext();
    if (activeFirst) task->SetState(TS_ACTIVE);
    const int32_t context = start ? task->SetContextFromStartApplicationTask(message)
                                  : task->SetECCFromOfferApplicationTask(message);
    if (context != 0 && GetKVQInputForm().RefusesUnreadableContext()) {
        // Only the filing has to be taken back, because the counts, the statistics and the CTI
        // servers have not been touched yet.
        UnfileNewTask(c, *task);
        QVOTraceMessage(FAIL_MULTICHANNEL, "%s - Invalid ECC data specified", c.handler);
        Done(c);
        return answer(TaskID{}, kBadECC);
    }
    if (context != 0)
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - ECC data of the request do not read: dropped, the task keeps none", c.handler);
    MRDAvailability availability(*c.agents);
    if (!start) {
        task->SetState(TS_OFFERED);
        task->SetServicePerfObj(t.serviceObject);
        // Pending moves by 0, since the router never announced this task.
        availability.UpdateMRDTaskCounts(*c.agent, *c.entry, t.membership, 0, 1, false);
        if (availability.UpdateSkillGroupStatesIfNecessary(*c.agent, *c.entry, t.membership, *task,
                                                           kReasonOfferApplication, false, 0) == 0)
            agent_cti::UpdateCTIServerAgentState(*c.agent, nullptr, c.entry->GetState(), 0, 0, c.mrdID);
        availability.HandleAgentInterruptIfNeeded(*c.entry, *c.agent, false);
        task->StartServiceLevelTimer(0);
        UpdateTaskOfferStatistics(*c.peripheral, *c.agent, c.mrdID, t.membership, t.serviceObject);
        task->SetLastTaskControlMsg(task_messages::kOfferApplicationTask);
    } else {
        task->SetServicePerfObj(t.serviceObject);
        // Offer and answer coincide for a started application task: the timer starts at 0 and is
        // answered on the next line.
        task->StartServiceLevelTimer(0);
        task->ServiceLevelAnswered(c.mrdID);
        if (!activeFirst) task->SetState(TS_ACTIVE);
        availability.UpdateMRDTaskCounts(*c.agent, *c.entry, t.membership, 0, 1, false);
        if (availability.UpdateSkillGroupStatesIfNecessary(*c.agent, *c.entry, t.membership, *task,
                                                           kReasonStartApplication, false, 0) == 0)
            agent_cti::UpdateCTIServerAgentState(*c.agent, nullptr, c.entry->GetState(), 0, 0, c.mrdID);
        availability.HandleAgentInterruptIfNeeded(*c.entry, *c.agent, false);
        // Counted first as an offer and then as an answer. The nulls for the old membership and
        // service say that there was no earlier offer to move figures from.
        UpdateTaskOfferStatistics(*c.peripheral, *c.agent, c.mrdID, t.membership, t.serviceObject);
        UpdateTaskStartStatistics(c, t.membership, nullptr, t.serviceObject, nullptr,
                                  task->GetAnswerWaitTime(), alreadyTalking);
        task->SetLastTaskControlMsg(task_messages::kStartApplicationTask);
    }
    if (GetKVQInputForm().MarksTransferIn() && message.GetInt(KVQField::XferInWhileLoggedOut) == 1)
        task->SetPeripheralCallType(task_routed_by::kTransferIn);
    // A task without id is answered by the control block once it has one.
    if (!task->IsWaitingForTaskID()) {
        if (start && HaveCTIServers() && GetKVQInputForm().AnnouncesStartedApplicationTask()) {
            cti_task_events::SendCTIStartTaskEvent(*task);
            cti_task_events::SendCTITaskDataUpdateEvent(*task);
        }
        // For a start the events have gone out before the application gets its answer. The id is
        // read from the task itself.
        answer(task->GetTaskID(), kDone);
    }
    Done(c);
}

// The task events of a task initialisation: a new task (or any, after a path that did not go down) is
// announced in full; a known one only when its state changed. Then the event of the state it is in.
void SendTaskInitEvents(TaskObj& task, bool isNew, int32_t flag, int32_t oldState) {
    if (!HaveCTIServers()) return;
    // Example: a new task in pause gives created, data update, offer and then pause. A known task
    // whose state did not change, with a flag other than 0, gives only the event of its state.
    if (isNew || flag == 0) {
        cti_task_events::SendCTITaskCreatedEvent(task);
        cti_task_events::SendCTITaskDataUpdateEvent(task);
        cti_task_events::SendCTIOfferTaskEvent(task);
    } else if (task.GetState() != oldState) {
        if (oldState == TS_PRE_CALL) {
            cti_task_events::SendCTITaskCreatedEvent(task);
            cti_task_events::SendCTITaskDataUpdateEvent(task);
        }
        // A task that was a pre-call gets this update after the pair above, so it is sent two data
        // updates.
        cti_task_events::SendCTITaskDataUpdateEvent(task);
    }
    switch (task.GetState()) {
        case TS_ACTIVE:
            cti_task_events::SendCTIStartTaskEvent(task);
            break;
        case TS_PAUSED:
            cti_task_events::SendCTIPauseTaskEvent(task);
            break;
        case TS_WRAPUP:
            cti_task_events::SendCTIWrapupTaskEvent(task);
            break;
        // An offered task needs nothing further; the other states have no event of their own here.
        default:
            break;
    }
}

}  // namespace

void ProcessKVQOfferApplicationTaskReq(const KVQMsg& message) {
    ProcessApplicationTask(message, false);
}

void ProcessKVQStartApplicationTaskReq(const KVQMsg& message) {
    ProcessApplicationTask(message, true);
}

namespace {

// Task Init indication and request: the record goes to the session's agent initialisation, which processes
// it once the agent's task initialisations are all in.
void HandToSession(const KVQMsg& message, const char* label) {
    if (DisplayAgentChanges()) LNQTraceMessage("%s - %s", label, message.ToString().c_str());
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Without a control block there is no session to keep the record, so the message is dropped
    // without an answer.
    if (block == nullptr) return;
    // The later processing sees only this record and not the message, so whatever it needs has to
    // be carried in it.
    const KVQTaskInitRecord record = KVQTaskInitRecord::FromMessage(message);
    SessionInit(*block).ActiveSessionInitMessageByPath(record.sessionID, record.agentID,
                                                       new KVQTaskInitMsg(record));
}

}  // namespace

// Indication and request take the same way from here; the record's `request` field tells them
// apart again when it is processed.
void ProcessKVQTaskInitInd(const KVQMsg& message) {
    HandToSession(message, "TaskInitInd");
}

void ProcessKVQTaskInitReq(const KVQMsg& message) {
    HandToSession(message, "TaskInitReq");
}

// The second pass of a task initialisation: it files a new task or refreshes the one already
// known. A request gets a newly made id and an answer, while an indication keeps the id it names
// and is answered only when it fails.
void ProcessKVQTaskInitIndOrReq(const KVQTaskInitRecord& given, int32_t flag) {
    // A copy, because the defaulted targets and the new task's id are written into it before the
    // pool or the task reads it.
    KVQTaskInitRecord record = given;
    const bool request = record.request != 0;
    // Gives the Context a message of the right type and nothing else. The ids and targets come
    // from the record below, and failures must go through `fail`, as this message has no invoke
    // ids to answer with.
    const KVQMsg placeholder(request ? KVQ_TASK_INIT_REQ : KVQ_TASK_INIT_IND);
    Context c{placeholder, "KVQInput::ProcessKVQTaskInitIndOrReq", "Task Init"};
    c.configuredMembershipOnly = true;
    c.namedSkillGroup = record.skillGroupID;
    c.namedService = record.serviceID;
    c.agentID = record.agentID;
    c.mrdID = record.mrdID;
    c.id = TaskID{record.taskID.day, record.taskID.routerCallKey, record.taskID.sequenceNumber};
    const auto fail = [&](int32_t status) {
        kvq_input::KVQFailureResp(record.invokeID, record.clientInvokeID, record.uniqueInstanceID,
                                  record.messageType, record.sessionID, status);
    };
    c.agent = kvq_input::FindAgent(c.agentID, "ProcessKVQTaskInitIndOrReq", true);
    c.peripheral = c.agent != nullptr ? dynamic_cast<Peripheral*>(c.agent->GetPeripheral()) : nullptr;
    if (c.peripheral == nullptr) return fail(kNoAgent);
    c.agents = &PeripheralAgents::Of(*c.peripheral);
    c.agents->ReserveAgentStateRecords(*c.agent);
    int32_t status = 0;
    // Looked up here and not by CheckEntry, so an accepted interrupt does not refuse an
    // initialisation.
    c.entry = c.agent->GetMRDListEntry(c.mrdID);
    if (c.entry == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "ProcessKVQTaskInitIndOrReq - Agent '%d' does not have an MRD list entry for MRD "
                        "'%d'. Either the "
                        "MRD id is invalid or the agent is not associated with any skill groups in the MRD",
                        c.agentID, c.mrdID);
        status = kNoMRDEntry;
    } else if (c.entry->GetState() == agent_state::LOGOUT) {
        QVOTraceMessage(FAIL_AGENT, "ProcessKVQTaskInitIndOrReq - Agent '%d' is not logged in to MRD '%d'",
                        c.agentID, c.mrdID);
        status = kNotLoggedIn;
    }
    Targets t;
    if (status == 0) status = CheckTargets(c, &t);
    // The record's targets as checked and defaulted.
    record.skillGroupID = t.skillGroup;
    record.serviceID = t.service;
    PeripheralTasks table(*c.agents);
    TaskID id = c.id;
    if (status == 0 && request) {
        const KVQTaskInitRecord::ID& previous = record.previousTaskID;
        // Unlike an application request, an id that is already in the table is not refused: the
        // lookup below finds the task and it is refreshed.
        id = NextTaskID(c.handler, TaskID{previous.day, previous.routerCallKey, previous.sequenceNumber});
    }
    TaskObj* task = nullptr;
    // An unset id finds nothing and leads to a new task that waits for its id. A failed check also
    // leaves the task null, so the comparisons below cannot replace its status.
    if (status == 0 && !IsTaskIDUnset(id))
        task = TaskObj::Of(table.FindTaskObj(id.day, id.routerCallKey, id.sequenceNumber));
    // A known task is refreshed only by its own agent in its own MRD: another agent's task stays as it is.
    if (task != nullptr && task->GetMRDomainID() != c.mrdID) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - MRDomainID '%d' specified in %s message for task '%d.%d.%d' is not the same as "
                        "MRDomainID '%d' specified in the task obj.  %s ignored",
                        c.handler, c.mrdID, c.words, id.day, id.routerCallKey, id.sequenceNumber,
                        task->GetMRDomainID(), c.words);
        status = kWrongMRD;
    } else if (task != nullptr && task->GetAgentSkillTargetID() != c.agentID) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "%s - agentSTID '%d' specified in %s message for task '%d.%d.%d' is not the same as "
                        "agentSTID '%d' specified in the task object.  %s ignored",
                        c.handler, c.agentID, c.words, id.day, id.routerCallKey, id.sequenceNumber,
                        task->GetAgentSkillTargetID(), c.words);
        status = kWrongAgent;
    }
    if (status != 0) {
        Done(c);
        return fail(status);
    }
    // Asked before a new task is filed, so that the task does not find itself among the agent's
    // active ones.
    const bool alreadyTalking = c.entry->HasActiveOrPausedTaskForService(t.service);
    const bool isNew = task == nullptr;
    // Only a starting value: SendTaskInitEvents compares the old state for known tasks alone, and
    // those set it below.
    int32_t oldState = TS_LOGGED_OUT;
    int32_t context = 0;
    if (isNew) {
        record.taskID = {id.day, id.routerCallKey, id.sequenceNumber};
        // Reports two things apart: null means that the pool gave no task, while `context` tells
        // whether the expanded call context could be read.
        task = TaskPool::Of(*c.peripheral).AllocateFromTaskInit(record, &context);
        if (task == nullptr) {
            Done(c);
            return fail(kNoTaskAvailable);
        }
        FileNewTask(c, *task);
    } else {
        // Must be read before Initialize applies the record's state, or the events could not tell
        // that the state changed.
        oldState = task->GetState();
        task->SetSkillGroupSTID(t.skillGroup);
        task->SetServiceSTID(t.service);
        context = task->Initialize(record, false);
    }
    // An unreadable context never refuses an initialisation, and the form is not asked. The task
    // is kept and only the trace tells of it.
    if (context != 0)
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "%s - Invalid ECC data specified for task '%d.%d.%d': the task keeps no expanded call "
            "context",
            c.handler, id.day, id.routerCallKey, id.sequenceNumber);
    c.task = task;
    MRDAvailability availability(*c.agents);
    if (isNew) {
        // Counted as an offer: its end takes the count back.
        availability.UpdateMRDTaskCounts(*c.agent, *c.entry, t.membership, 0, 1, false);
        UpdateTaskOfferStatistics(*c.peripheral, *c.agent, c.mrdID, t.membership, t.serviceObject);
    }
    task->SetServicePerfObj(t.serviceObject);
    availability.UpdateSkillGroupStatesIfNecessary(
        *c.agent, *c.entry, t.membership, *task, request ? kReasonTaskInitRequest : kReasonTaskInitIndication,
        false, 0);
    // The other handlers start the timer at 0; this one passes the time the record gives for the
    // offer.
    if (record.taskState == KVQTaskInitRecord::kOffered) task->StartServiceLevelTimer(record.offerDuration);
    // Only a new task is counted as answered, so initialising the same task again does not raise
    // the figures twice. The wait is given as 0.
    if (isNew &&
        (record.taskState == KVQTaskInitRecord::kBegun || record.taskState == KVQTaskInitRecord::kWrapup))
        UpdateTaskStartStatistics(c, t.membership, nullptr, t.serviceObject, nullptr, 0, alreadyTalking);
    if (!isNew) task->ClearAwaitingTaskInit();
    SendTaskInitEvents(*task, isNew, flag, oldState);
    // An indication that succeeds gets no answer. A request whose task still waits for an id is
    // not answered here either.
    if (request && !task->IsWaitingForTaskID())
        kvq_input::TaskIDResp(KVQ_TASK_INIT_RESP, KVQIDOf(task->GetTaskID()), record.invokeID,
                              record.clientInvokeID, record.uniqueInstanceID, kDone);
    Done(c);
}

namespace {

// Stands between the session's agent initialisation, which knows only the stored message, and the
// processing above, which needs the record inside it.
class KVQTaskInitProcessing : public TaskInitProcessing {
  public:
    void ProcessKVQTaskInitIndOrReq(const KVQTaskInitMsg& message, int32_t flag) override {
        KVQTaskInitRecord record;
        // A message without a readable record has no ids to answer with, so it is traced and
        // dropped.
        if (!KVQTaskInitRecord::Read(message, &record)) {
            LNQTraceMessage(
                "KVQInput::ProcessKVQTaskInitIndOrReq - a task initialisation without its record: "
                "dropped");
            return;
        }
        // The namespace has to be written out: inside this class the bare name would find the
        // member function of the same name.
        kvq_task_input::ProcessKVQTaskInitIndOrReq(record, flag);
    }
};

}  // namespace

void InstallTaskInitProcessing() {
    // Static because only its address is handed over, so the object has to live on after this
    // function returns. Calling it again installs the same object.
    static KVQTaskInitProcessing processing;
    SetTaskInitProcessing(&processing);
}

// Built on the first call and kept for the life of the program, so the reference stays valid. Each
// type must stay paired with its own function, because several of them read fields or choose
// branches by the type they expect.
const std::vector<Handler>& Handlers() {
    static const std::vector<Handler> handlers = {
        {KVQ_OFFER_TASK_IND, &ProcessKVQOfferTaskInd},
        {KVQ_START_TASK_IND, &ProcessKVQStartTaskInd},
        {KVQ_PAUSE_TASK_IND, &ProcessKVQPauseTaskInd},
        {KVQ_RESUME_TASK_IND, &ProcessKVQResumeTaskInd},
        {KVQ_WRAPUP_TASK_IND, &ProcessKVQWrapupTaskInd},
        {KVQ_END_TASK_IND, &ProcessKVQEndTaskInd},
        {KVQ_UPDATE_TASK_CONTEXT_IND, &ProcessKVQUpdateTaskContextInd},
        {KVQ_OFFER_APPLICATION_TASK_REQ, &ProcessKVQOfferApplicationTaskReq},
        {KVQ_START_APPLICATION_TASK_REQ, &ProcessKVQStartApplicationTaskReq},
        {KVQ_TASK_INIT_IND, &ProcessKVQTaskInitInd},
        {KVQ_TASK_INIT_REQ, &ProcessKVQTaskInitReq},
    };
    return handlers;
}

}  // namespace kvq_task_input
