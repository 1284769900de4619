/*
 * Handles the KVQ messages about agents: their logins and modes in an MRD, the initialisation of a
 * session's agents, the task queries and the application paths. Handlers gives the table of
 * message types and functions. A handler for an agent finds it with FindAgent, lets a model class
 * built for the call over the peripheral's agent tables do the work, and turns a status that has
 * to be reported into a response or a failure indication. Session initialisation runs as begin,
 * agent requests and end, tied together by the session id. Nothing is kept here between messages
 * except constant tables.
 */
#include "operations/kvq_input/kvq_agent_input.h"

#include <memory>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/multichannel/media_domains.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_state_rules.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/session_init.h"
#include "operations/kvq_input/kvq_input.h"

using namespace kvq_input_status;
using agent_env::DisplayAgentChanges;
using agent_env::TraceTaskEvents;

namespace kvq_agent_input {

namespace {

constexpr int32_t kVoiceMRD = 1;
// The most task ids one message may list: 256 still go out, 257 do not.
constexpr size_t kMaxTaskIDs = 256;
// Reasons of the desktop handling of an MRD.
constexpr int32_t kReasonGetAgentTasks = 32;
constexpr int32_t kReasonAgentTasksRequest = 33;
constexpr int32_t kReasonDesktopConnected = 34;

// Null while the process has no control block, so each caller checks it before building a helper
// over it.
QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

// dynamic_cast gives null both for an agent without a peripheral and for a peripheral of another
// class, so one null check covers all the cases.
Peripheral* PeripheralOf(Agent* agent) {
    return agent != nullptr ? dynamic_cast<Peripheral*>(agent->GetPeripheral()) : nullptr;
}

// The agent of the message's HZXAgentID (traced under the handler's name when there is none) with its
// peripheral's agent tables.
struct Found {
    Agent* agent = nullptr;
    PeripheralAgents* agents = nullptr;
    // True only when the agent tables were found. An agent whose peripheral is not a Peripheral
    // leaves agent set but agents null, so handlers test the struct and not the agent pointer.
    explicit operator bool() const { return agents != nullptr; }
};
Found FindAgent(int32_t agentID, const char* handler) {
    Found found;
    found.agent = kvq_input::FindAgent(agentID, handler, false);
    if (Peripheral* peripheral = PeripheralOf(found.agent)) found.agents = &PeripheralAgents::Of(*peripheral);
    return found;
}

// A null entry counts as not logged in, so the result of a look-up can be passed straight in.
bool LoggedIn(const MRDListEntry* entry) {
    return entry != nullptr && entry->GetState() != agent_state::LOGOUT &&
           entry->GetState() != agent_state::UNKNOWN;
}

void Send(const char* label, const KVQMsg& message, bool trace) {
    if (trace) LNQTraceMessage("%s - %s", label, message.ToString().c_str());
    SendKVQMsg(message);
}

// A request's own response: its invoke ids and unique instance id, and the status.
KVQMsg Response(int32_t type, const KVQMsg& request, int32_t status) {
    KVQMsg response(type);
    response.SetInt(KVQField::InvokeID, request.GetInt(KVQField::InvokeID));
    response.SetInt(KVQField::ClientInvokeID, request.GetInt(KVQField::ClientInvokeID));
    response.SetInt(KVQField::Status, status);
    response.SetUniqueInstanceID(request.GetUniqueInstanceID());
    return response;
}

// ---- the agent model's indications and requests ----

// What one message asks of the agent model → its status.
using ModelStep = int32_t (*)(PeripheralAgents& agents, Agent* agent, const KVQMsg& message);

// One row per message type whose whole handling is a single model call. The handler name is used
// for the trace of a missing agent, the response type and label for a status that has to be sent
// back.
struct AgentModelRow {
    int32_t type;
    const char* handler;
    int32_t responseType;  // 0: an indication, answered with KVQ_FAILURE_RESP
    const char* responseLabel;
    ModelStep step;
};

// The lambdas capture nothing, so they convert to the plain function pointer of ModelStep.
// Handlers lists each row by itself, so a message of this kind is added by a new row alone.
const AgentModelRow kAgentModelRows[] = {
    {KVQ_MEDIA_LOGOUT_IND, "KVQInput::ProcessKVQMediaLogoutInd", 0, nullptr,
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentLogins(a).ProcessKVQMediaLogoutInd(agent, m);
     }},
    {KVQ_MAKE_AGENT_ROUTABLE_IND, "KVQInput::ProcessKVQMakeAgentRoutableInd", 0, nullptr,
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQMakeAgentRoutableInd(agent, m);
     }},
    {KVQ_MAKE_AGENT_READY_IND, "KVQInput::ProcessKVQMakeAgentReadyInd", 0, nullptr,
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQMakeAgentReadyInd(agent, m);
     }},
    {KVQ_AGENT_INTERRUPT_UNACCEPTED_IND, "KVQInput::ProcessKVQAgentInterruptUnacceptedInd", 0, nullptr,
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQAgentInterruptUnAcceptedInd(agent, m);
     }},
    {KVQ_AGENT_INTERRUPT_DONE_ACCEPTED_IND, "KVQInput::ProcessKVQAgentInterruptDoneAcceptedInd", 0, nullptr,
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQAgentInterruptDoneAcceptedInd(agent, m);
     }},
    {KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, "KVQInput::ProcessKVQMakeAgentNotRoutableInd",
     KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, "MakeAgentNotRoutableResp",
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQMakeAgentNotRoutableReq(agent, m);
     }},
    {KVQ_MAKE_AGENT_NOT_READY_REQ, "KVQInput::ProcessKVQMakeAgentNotReadyInd", KVQ_MAKE_AGENT_NOT_READY_RESP,
     "MakeAgentNotReadyResp",
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQMakeAgentNotReadyReq(agent, m);
     }},
    {KVQ_CHANGE_MAX_TASK_LIMIT_REQ, "KVQInput::ProcessKVQChangeMaxTaskLimitReq",
     KVQ_CHANGE_MAX_TASK_LIMIT_RESP, "ChangeMaxTaskLimitResp",
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQChangeMaxTaskLimitReq(agent, m);
     }},
    {KVQ_OVERRIDE_LIMIT_REQ, "KVQInput::ProcessKVQOverrideLimitReq", KVQ_OVERRIDE_LIMIT_RESP,
     "ChangeOverrideLimitResp",
     [](PeripheralAgents& a, Agent* agent, const KVQMsg& m) {
         return KVQAgentModes(a).ProcessKVQOverrideLimitReq(agent, m);
     }},
};

// Shared by every row of the table: the message type picks the row, the row's step runs on the
// agent found, and the status decides what goes back.
void ProcessAgentModelMessage(const KVQMsg& message) {
    const AgentModelRow* row = nullptr;
    // The walk does not stop at a match, so of two rows with one type the later would win; types
    // must stay unique.
    for (const AgentModelRow& r : kAgentModelRows)
        if (r.type == message.GetMsgType()) row = &r;
    if (row == nullptr) return;
    const Found found = FindAgent(message.GetInt(KVQField::HZXAgentID), row->handler);
    const int32_t status = found ? row->step(*found.agents, found.agent, message) : kNoAgent;
    // Both statuses end the handling without a message from here; any other one goes back, as a
    // failure indication for an indication or as the row's response for a request.
    if (status == kvq_status::kDone || status == kvq_status::kAnsweredLater) return;
    if (row->responseType == 0) {
        kvq_input::FailIndication(message, status);
        return;
    }
    Send(row->responseLabel, Response(row->responseType, message, status), DisplayAgentChanges());
}

// ---- interrupt accepted ----

void ProcessKVQAgentInterruptAcceptedInd(const KVQMsg& message) {
    // Not a table row because, after the model accepts, the agent's tasks in the MRD have to be
    // moved to the interrupted state as well.
    const int32_t agentID = message.GetInt(KVQField::HZXAgentID);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const Found found = FindAgent(agentID, "KVQInput::ProcessKVQAgentInterruptAcceptedInd");
    if (!found) {
        kvq_input::FailIndication(message, kNoAgent);
        return;
    }
    const int32_t status =
        KVQAgentModes(*found.agents).ProcessKVQAgentInterruptAcceptedInd(found.agent, message);
    // A refusal stops here, before any task is touched, so the tasks change state only with an
    // accepted interrupt.
    if (status != 0) {
        kvq_input::FailIndication(message, status);
        return;
    }
    // From here the interrupt is already accepted: a missing entry or an agent without tasks is
    // traced at most and no failure is sent.
    MRDListEntry* entry = found.agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        if (TraceTaskEvents())
            LNQTraceMessage(" ProcessKVQAgentInterruptAcceptedInd - Invalid MRDID %ld ",
                            static_cast<long>(mrdID));
        return;
    }
    std::vector<TaskRecord*> tasks;
    entry->FindTaskObjByAgentSTID(&tasks, agentID);
    if (tasks.empty()) {
        if (TraceTaskEvents())
            LNQTraceMessage(
                "ProcessKVQAgentInterruptAcceptedInd - Agent %ld does not have any tasks in progress for the "
                "MRD %ld",
                static_cast<long>(agentID), static_cast<long>(mrdID));
        return;
    }
    if (TraceTaskEvents())
        LNQTraceMessage(
            "ProcessKVQAgentInterruptAcceptedInd - Agent %ld has %ld tasks in progress in the MRD %ld",
            static_cast<long>(agentID), static_cast<long>(tasks.size()), static_cast<long>(mrdID));
    for (TaskRecord* record : tasks) {
        TaskObj* task = TaskObj::Of(record);
        // The state must be saved before SetState replaces it, or the state before the interrupt
        // would be lost: a task saved after the change would keep TS_INTERRUPTED.
        task->SaveStateWhenInterrupted();
        task->SetState(task_states::TS_INTERRUPTED);
    }
}

// ---- agent initialisation ----

void ProcessKVQBeginAgentInitInd(const KVQMsg& message) {
    // Opens a session's initialisation for an application path; the agent requests and the end
    // indication are tied to it by the session id. Without a control block the message is traced
    // if wanted and dropped.
    if (DisplayAgentChanges()) LNQTraceMessage("BeginAgentInitInd - %s", message.ToString().c_str());
    if (QVOCtrlBlock* block = Block())
        SessionInit(*block).BeginSessionInit(message.GetInt(KVQField::SessionID),
                                             message.GetInt(KVQField::ApplicationPathID));
}

void ProcessKVQEndAgentInitInd(const KVQMsg& message) {
    if (DisplayAgentChanges()) LNQTraceMessage("EndAgentInitInd - %s", message.ToString().c_str());
    if (QVOCtrlBlock* block = Block())
        SessionInit(*block).LastSessionInitMessage(message.GetInt(KVQField::SessionID));
}

// Logs an agent in to one non-voice MRD during a session's initialisation. The checks run from the
// agent to the MRD to the entry, and each failure answers at once, so the session and the agent
// model see only requests that passed them all.
void ProcessKVQAgentInitReq(const KVQMsg& message) {
    if (DisplayAgentChanges()) LNQTraceMessage("AgentInitReq - %s", message.ToString().c_str());
    const int32_t agentID = message.GetInt(KVQField::AgentID);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    // Used for refusals found here and for a non-zero status of the agent model; a status of 0
    // sends nothing from this handler.
    auto answer = [&](int32_t status) {
        Send("KVQInput::ProcessKVQAgentInitReq", Response(KVQ_AGENT_INIT_RESP, message, status),
             DisplayAgentChanges());
    };
    const Found found = FindAgent(agentID, "KVQInput::ProcessKVQAgentInitReq");
    if (!found) return answer(kNoAgent);
    if (mrdID == kVoiceMRD) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQAgentInitReq - Attempt to log Agent '%d' into the voice MRD.  Agents do "
            "not log in to the voice MRD via the KVQ interface",
            agentID);
        return answer(kVoiceAgentInit);
    }
    QVOCtrlBlock* block = Block();
    // Only this form creates a missing entry; in the other one the agent must already have it, or
    // the look-up below answers kNoMRDEntry.
    if (PeripheralAgents::IsTVLFlavour() && block != nullptr) {
        // A configured MRD: an agent that has no entry for it yet gets one (the agent model then joins it
        // to the MRD's default skill group when it has no membership there).
        if (media_domains::FindMediaRoutingDomain(*block, mrdID) == nullptr) {
            QVOTraceMessage(FAIL_AGENT, "Peripheral::ProcessKVQAgentInitReq(%ld) - Invalid MRDID %ld",
                            static_cast<long>(agentID), static_cast<long>(mrdID));
            return answer(kNoMRDEntry);
        }
        // The MRD was checked first, so no entry is made for an unknown id. The result is used
        // just for its failure value -1; the entry itself is fetched below, by one look-up for
        // both forms.
        if (found.agent->FindOrCreateMRDListEntry(mrdID) == -1) {
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::ProcessKVQAgentInitReq(%ld) - Can't find or create MRDListEntry for "
                            "MRDID %ld",
                            static_cast<long>(agentID), static_cast<long>(mrdID));
            return answer(kNoMRDEntry);
        }
    }
    MRDListEntry* entry = found.agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "KVQInput::ProcessKVQAgentInitReq - Agent '%d' does not have an MRD list entry for MRD '%d'. "
            "Either the MRD id is invalid or the agent is not associated with any skill groups in the MRD",
            agentID, mrdID);
        return answer(kNoMRDEntry);
    }
    if (block != nullptr)
        SessionInit(*block).ActiveSessionInitMessage(message.GetInt(KVQField::SessionID), agentID, message);
    const int32_t status = KVQAgentLogins(*found.agents).ProcessKVQAgentInitReq(found.agent, message, entry);
    // With no tasks to follow, the entry counts as initialised at once; for a NumTasks of 2, say,
    // this handler leaves it unmarked.
    if (message.GetInt(KVQField::NumTasks) == 0) entry->SetInitialized();
    if (status != 0) answer(status);
}

// ---- desktop connected and the task queries ----

void ProcessKVQDesktopConnectedInd(const KVQMsg& message) {
    if (TraceTaskEvents()) LNQTraceMessage("ProcessKVQDesktopConnectedInd - %s", message.ToString().c_str());
    const Found found =
        FindAgent(message.GetInt(KVQField::HZXAgentID), "KVQInput::ProcessKVQDesktopConnectedInd");
    if (!found) return kvq_input::FailIndication(message, kNoAgent);
    if (message.GetInt(KVQField::ApplicationPathID) == -1) {
        QVOTraceMessage(FAIL_MULTICHANNEL, "KVQInput::ProcessKVQDesktopConnectedInd - App path id is -1");
        return kvq_input::FailIndication(message, kNoApplicationPath);
    }
    const int32_t status =
        PeripheralTasks(*found.agents).ProcessDesktopConnected(found.agent, message, kReasonDesktopConnected);
    if (status != 0) kvq_input::FailIndication(message, status);
}

// The task's snapshot, the same fields in a snapshot task response and a snapshot task event: whether the
// application routed it, the seconds of each state (the running one counted until now), its service, skill
// group and state, its strings, call variables and context.
void FillSnapshotTask(const TaskRecord& task, KVQMsg& message) {
    message.SetInt(KVQField::ApplicationRouted,
                   task.GetPeripheralCallType() == task_routed_by::kRoutedByApplication ? 1 : 0);
    message.SetInt(KVQField::OfferDuration, task.GetOfferDuration());
    message.SetInt(KVQField::BeginDuration, task.GetActiveDuration());
    message.SetInt(KVQField::InterruptDuration, task.GetInterruptedDuration());
    message.SetInt(KVQField::PauseDuration, task.GetPausedDuration());
    message.SetInt(KVQField::WrapupDuration, task.GetWrapupDuration());
    message.SetInt(KVQField::ServiceID, task.GetServiceSkillTargetID());
    message.SetInt(KVQField::SkillGroupID, task.GetSkillGroupSkillTargetID());
    message.SetInt(KVQField::TaskState, task.GetState());
    message.SetText(KVQField::ScriptSelector, task.GetScriptSelector());
    message.SetText(KVQField::ApplicationString1, task.GetApplicationString1());
    message.SetText(KVQField::ApplicationString2, task.GetApplicationString2());
    const char* variables[kKVQCallVariableCount];
    for (int32_t i = 0; i < kKVQCallVariableCount; ++i) variables[i] = task.GetPeripheralVariable(i).c_str();
    message.SetCallVariables(variables);
    message.SetECC(task.GetECCDataSize(), task.GetECCData());
}

// Turns the model's id values into those of the messages, keeping their order.
// SendAgentTasksEvents uses it as well, so query and events list an entry's ids in the same way.
std::vector<KVQTaskID> TaskIDsOf(PeripheralAgents& agents, MRDListEntry* entry) {
    std::vector<AgentTaskIDValue> ids;
    PeripheralTasks(agents).GetAgentTaskIDs(entry, &ids);
    std::vector<KVQTaskID> out;
    out.reserve(ids.size());
    for (const AgentTaskIDValue& id : ids)
        out.push_back(KVQTaskID{id.day, id.routerCallKey, id.sequenceNumber});
    return out;
}

// Answers with the ids of the agent's tasks in one MRD. Every refusal still names the MRD and the
// agent and has a task count of 0, and only a request that passes the checks goes on to
// reinitialise the MRD.
void ProcessKVQGetAgentTasksReq(const KVQMsg& message) {
    if (TraceTaskEvents()) LNQTraceMessage("ProcessKVQGetAgentTasksReq - %s", message.ToString().c_str());
    const int32_t agentID = message.GetInt(KVQField::HZXAgentID);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    auto answer = [&](int32_t status, std::vector<KVQTaskID> ids) {
        KVQMsg response = Response(KVQ_GET_AGENT_TASKS_RESP, message, status);
        response.SetInt(KVQField::MRDID, mrdID);
        response.SetInt(KVQField::HZXAgentID, agentID);
        // The count is read before the ids are moved into the response, since the moved-from
        // vector no longer holds a reliable size.
        response.SetInt(KVQField::NumTasks, static_cast<int32_t>(ids.size()));
        response.SetTaskIDs(std::move(ids));
        Send("KVQGetAgentTasksResp", response, TraceTaskEvents());
    };
    const Found found = FindAgent(agentID, "KVQInput::ProcessKVQGetAgentTasksReq");
    if (!found) return answer(kNoAgent, {});
    MRDListEntry* entry = found.agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "KVQInput::ProcessKVQGetAgentTasksReq - Agent '%d' does not have an MRD list entry for MRD "
            "'%d'. Either the MRD id is invalid or the agent is not associated with any skill groups in "
            "the MRD",
            agentID, mrdID);
        return answer(kNoMRDEntry, {});
    }
    if (entry->GetState() == agent_state::LOGOUT) {
        QVOTraceMessage(FAIL_AGENT,
                        "KVQInput::ProcessKVQGetAgentTasksReq - Agent '%d' is not logged in to MRD '%d'.",
                        agentID, mrdID);
        return answer(kNotLoggedIn, {});
    }
    std::vector<KVQTaskID> ids = TaskIDsOf(*found.agents, entry);
    // For 257 ids the status is kTooManyTaskIDs and the list is empty, not cut to 256, so the
    // requester cannot take a part for the whole.
    if (ids.size() > kMaxTaskIDs)
        answer(kTooManyTaskIDs, {});
    else
        answer(kDone, std::move(ids));
    // Runs after the answer and also when there were too many ids, so the ids sent are those from
    // before the reinitialisation.
    PeripheralTasks(*found.agents).ReinitializeAgentInMRD(found.agent, entry, kReasonGetAgentTasks);
}

// Answers with the full snapshot of one task. The response is prepared first with the identifying
// fields, so a refusal at any check carries them too, without snapshot data.
void ProcessKVQSnapshotTaskReq(const KVQMsg& message) {
    if (TraceTaskEvents()) LNQTraceMessage("ProcessKVQSnapshotTaskReq - %s", message.ToString().c_str());
    const int32_t agentID = message.GetInt(KVQField::HZXAgentID);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const KVQTaskID id = message.GetTaskID(KVQField::TaskID);
    KVQMsg response = Response(KVQ_SNAPSHOT_TASK_RESP, message, kDone);
    response.SetInt(KVQField::MRDID, mrdID);
    response.SetInt(KVQField::HZXAgentID, agentID);
    response.SetTaskID(KVQField::TaskID, id);
    // Takes the response by reference, so whatever was filled in before the call goes out with it,
    // and the status given here replaces the initial kDone.
    auto answer = [&](int32_t status) {
        response.SetInt(KVQField::Status, status);
        Send("SendKVQTaskSnapshotResp", response, TraceTaskEvents());
    };
    const Found found = FindAgent(agentID, "KVQInput::ProcessKVQSnapshotTaskReq");
    if (!found) return answer(kNoAgent);
    MRDListEntry* entry = found.agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "KVQInput::ProcessKVQSnapshotTaskReq - Agent '%d' does not have an MRD list entry for MRD "
            "'%d'. Either the MRD id is invalid or the agent is not associated with any skill groups in "
            "the MRD",
            agentID, mrdID);
        return answer(kNoMRDEntry);
    }
    if (entry->GetState() == agent_state::LOGOUT) {
        QVOTraceMessage(FAIL_AGENT,
                        "KVQInput::ProcessKVQSnapshotTaskReq - Agent '%d' is not logged in to MRD '%d'.",
                        agentID, mrdID);
        return answer(kNotLoggedIn);
    }
    const TaskRecord* task =
        PeripheralTasks(*found.agents)
            .FindTaskObj(id.TaskDay, id.TaskRouterCallKey, id.TaskRouterCallKeySequenceNum);
    if (task == nullptr) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "KVQInput::ProcessKVQSnapshotTaskReq - Snapshot Task message for agent '%d', "
                        "MRDomainID '%d' TaskID '%d.%d.%d'is not allowed because task object does not exist.",
                        agentID, mrdID, id.TaskDay, id.TaskRouterCallKey, id.TaskRouterCallKeySequenceNum);
        return answer(kNoTaskObject);
    }
    FillSnapshotTask(*task, response);
    answer(kDone);
}

// Reports an agent's tasks as a run of events for a session. The MRDs come from all the agent's
// entries or from one application path, the desktop flag adds a reinitialisation, and
// SendAgentTasksEvents sends the run. When there is no agent or no MRD, an empty begin and end
// pair goes out instead.
void ProcessKVQAgentTasksReqEvent(const KVQMsg& message) {
    if (TraceTaskEvents()) LNQTraceMessage("ProcessKVQAgentTasksReqEvent - %s", message.ToString().c_str());
    const int32_t agentID = message.GetInt(KVQField::HZXAgentID);
    const int32_t sessionID = message.GetInt(KVQField::SessionID);
    const Found found = FindAgent(agentID, "KVQInput::ProcessKVQAgentTasksReqEvent");
    if (!found) return SendEmptyAgentTasksEvents(sessionID, agentID);
    std::vector<int32_t> mrds;
    if (message.GetInt(KVQField::SendTasksInAllMRDs) != 0) {
        for (int32_t slot = 0; slot < found.agent->GetNumMRDListEntries(); ++slot) {
            const MRDListEntry* entry = found.agent->GetMRDListEntryByIndex(slot);
            // The null check must come before GetMRDomainID; the voice MRD and MRDs where the
            // agent is not logged in are left out.
            if (entry != nullptr && entry->GetMRDomainID() != kVoiceMRD && LoggedIn(entry))
                mrds.push_back(entry->GetMRDomainID());
        }
    } else {
        // This list is taken as it comes; LoggedIn is applied to its MRDs later, below and in
        // SendAgentTasksEvents.
        PeripheralTasks(*found.agents)
            .GetAgentApplicationPathMRDs(found.agent, message.GetInt(KVQField::ApplicationPathID), &mrds);
    }
    // The reinitialisation comes before the events, so the ids and states they report are those it
    // leaves.
    if (message.GetInt(KVQField::DesktopConnectedFlag) != 0) {
        for (int32_t mrdID : mrds) {
            MRDListEntry* entry = found.agent->GetMRDListEntry(mrdID);
            if (LoggedIn(entry))
                PeripheralTasks(*found.agents)
                    .ReinitializeAgentInMRD(found.agent, entry, kReasonAgentTasksRequest);
        }
    }
    // -1 means that no event was sent because the list was empty, so the empty pair cannot follow
    // a begin event of the same call.
    if (SendAgentTasksEvents(found.agent, sessionID, mrds) == -1)
        SendEmptyAgentTasksEvents(sessionID, agentID);
}

// ---- application paths ----

void ProcessApplicationPathUpReq(const KVQMsg& message) {
    // Registers a session for an application path and answers with the path's members. The fields
    // set first are in the response of a refusal as well.
    if (TraceTaskEvents()) LNQTraceMessage("ProcessApplicationPathUpReq - %s", message.ToString().c_str());
    const int32_t pathID = message.GetInt(KVQField::ApplicationPathID);
    KVQMsg response(KVQ_APP_PATH_UP_RESP);
    response.SetInt(KVQField::InvokeID, message.GetInt(KVQField::InvokeID));
    response.SetInt(KVQField::ApplicationPathID, pathID);
    response.SetInt(KVQField::SessionID, message.GetInt(KVQField::SessionID));
    QVOCtrlBlock* block = Block();
    // Filled by AddActiveApplicationPath and used to bring the path online just once: a path that
    // was active already skips that step.
    bool wasActive = false;
    const int32_t status = block == nullptr ? kNoApplicationPath
                                            : AppPaths(*block).AddActiveApplicationPath(
                                                  pathID, message.GetInt(KVQField::IsSideA),
                                                  message.GetInt(KVQField::SessionID), &wasActive);
    // This also ends the case without a control block, so the code below relies on
    // kNoApplicationPath not being 0 when it dereferences block.
    if (status != 0) {
        response.SetInt(KVQField::Status, status);
        Send("AppPathUpResp", response, TraceTaskEvents());
        return;
    }
    AppPaths paths(*block);
    if (!wasActive) paths.BringPathOnline(pathID);
    // Comes before the members are read, so the response lists them as the clean-up leaves them.
    paths.CleanUpPendingDownPathMembers(pathID);
    // The unique_ptr takes over the array and deletes it on return. A null array gives a response
    // without members, still with status kDone.
    std::unique_ptr<StdObjectArray> members(paths.GetApplicationPathMembers(pathID));
    for (int32_t i = 0; members != nullptr && i < members->GetSize(); ++i) {
        const auto* member = static_cast<const ApplicationPathMember*>(members->GetAt(i));
        response.Members().AddMember(member->m_MRDomainID, member->m_PeripheralID);
    }
    response.SetInt(KVQField::Status, kDone);
    Send("AppPathUpResp", response, TraceTaskEvents());
    if (TraceTaskEvents())
        LNQTraceMessage("ProcessApplicationPathUpReq - Application Path '%d' is now up", pathID);
}

void ProcessApplicationPathDownInd(const KVQMsg& message) {
    if (TraceTaskEvents()) LNQTraceMessage("ProcessApplicationPathDownInd - %s", message.ToString().c_str());
    if (QVOCtrlBlock* block = Block())
        AppPaths(*block).SetAppPathOutOfService(
            message.GetInt(KVQField::ApplicationPathID), GetGlobalInformation()->GetCurrentTime(),
            message.GetInt(KVQField::IsSideA), message.GetInt(KVQField::SessionID));
}

void ProcessSetApplicationPathDataInd(const KVQMsg& message) {
    const int32_t pathID = message.GetInt(KVQField::ApplicationPathID);
    QVOCtrlBlock* block = Block();
    ApplicationPath* path = block != nullptr ? AppPaths(*block).FindApplicationPath(pathID) : nullptr;
    if (TraceTaskEvents())
        LNQTraceMessage("ProcessSetApplicationPathDataInd - %s", message.ToString().c_str());
    if (path == nullptr) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "KVQInput::ProcessSetApplicationPathDataInd - No application path found with id '%d'",
                        pathID);
        kvq_input::FailIndication(message, kNoApplicationPath);
        return;
    }
    // Maps a text's index to its message field, index 0 to ApplicationText1 and index 9 to
    // ApplicationText10. The list must grow with kAppPathTextCount, because C++ would fill missing
    // places with the zero value of KVQField without an error.
    static constexpr KVQField kTexts[kAppPathTextCount] = {
        KVQField::ApplicationText1, KVQField::ApplicationText2, KVQField::ApplicationText3,
        KVQField::ApplicationText4, KVQField::ApplicationText5, KVQField::ApplicationText6,
        KVQField::ApplicationText7, KVQField::ApplicationText8, KVQField::ApplicationText9,
        KVQField::ApplicationText10};
    const char* texts[kAppPathTextCount];
    for (int32_t i = 0; i < kAppPathTextCount; ++i) texts[i] = message.GetText(kTexts[i]).c_str();
    path->UpdateTexts(texts);
}

}  // namespace

// A begin event and an end event with nothing between them tell the session that the query is
// finished and has no tasks to show.
void SendEmptyAgentTasksEvents(int32_t sessionID, int32_t agentSkillTargetID) {
    KVQMsg begin(KVQ_AGENT_TASKS_BEGIN_EVENT);
    begin.SetInt(KVQField::HZXAgentID, agentSkillTargetID);
    begin.SetInt(KVQField::SessionID, sessionID);
    Send("AgentTasksBeginEvent", begin, TraceTaskEvents());
    KVQMsg end(KVQ_AGENT_TASKS_END_EVENT);
    end.SetInt(KVQField::HZXAgentID, agentSkillTargetID);
    end.SetInt(KVQField::SessionID, sessionID);
    Send("AgentTasksEndEvent", end, TraceTaskEvents());
}

// Sends the begin event, for each logged-in MRD the list of task ids and a snapshot of each task
// found, then the end event. Returns 1 when the run was sent, 0 when the agent has no Peripheral
// or the session id is -1, and -1 when no MRD was given; for 0 and -1 nothing has been sent.
int32_t SendAgentTasksEvents(Agent* agent, int32_t sessionID, const std::vector<int32_t>& mrdIDs) {
    Peripheral* peripheral = PeripheralOf(agent);
    if (peripheral == nullptr || sessionID == -1) return 0;
    const int32_t agentID = agent->GetSkillTargetID();
    if (mrdIDs.empty()) {
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "KVQInput::SendAgentTasksEvents - Agent, skill target id: %d, is not logged-in into any MRDs",
            agentID);
        return -1;
    }
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    KVQMsg begin(KVQ_AGENT_TASKS_BEGIN_EVENT);
    begin.SetInt(KVQField::HZXAgentID, agentID);
    begin.SetInt(KVQField::SessionID, sessionID);
    Send("AgentTasksBeginEvent", begin, TraceTaskEvents());
    for (int32_t mrdID : mrdIDs) {
        MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
        // An entry that is missing or logged out gets no event, so the run can hold fewer MRDs
        // than were asked for.
        if (!LoggedIn(entry)) continue;
        std::vector<KVQTaskID> ids = TaskIDsOf(agents, entry);
        KVQMsg event(KVQ_AGENT_TASKS_EVENT);
        event.SetInt(KVQField::SessionID, sessionID);
        event.SetInt(KVQField::MRDID, mrdID);
        event.SetInt(KVQField::HZXAgentID, agentID);
        if (ids.size() <= kMaxTaskIDs) {
            event.SetInt(KVQField::NumTasks, static_cast<int32_t>(ids.size()));
            // Passed without std::move, because the loop below still walks the ids.
            event.SetTaskIDs(ids);
        } else {
            // Above 256 ids the event has a count of 0 and no list; the snapshots below are then
            // what names the tasks.
            event.SetInt(KVQField::NumTasks, 0);
        }
        Send("AgentTasksEvent", event, TraceTaskEvents());
        PeripheralTasks tasks(agents);
        for (const KVQTaskID& id : ids) {
            const TaskRecord* task =
                tasks.FindTaskObj(id.TaskDay, id.TaskRouterCallKey, id.TaskRouterCallKeySequenceNum);
            // An id whose task is not found is passed over; the event before it may still list it.
            if (task == nullptr) continue;
            KVQMsg snapshot(KVQ_SNAPSHOT_TASK_EVENT);
            snapshot.SetInt(KVQField::SessionID, sessionID);
            snapshot.SetInt(KVQField::MRDID, mrdID);
            snapshot.SetInt(KVQField::HZXAgentID, agentID);
            snapshot.SetTaskID(KVQField::TaskID, id);
            FillSnapshotTask(*task, snapshot);
            Send("SnapshotTaskEvent", snapshot, TraceTaskEvents());
        }
    }
    KVQMsg end(KVQ_AGENT_TASKS_END_EVENT);
    end.SetInt(KVQField::HZXAgentID, agentID);
    end.SetInt(KVQField::SessionID, sessionID);
    Send("AgentTasksEndEvent", end, TraceTaskEvents());
    return 1;
}

// The table is built on the first call and kept for the life of the process, so the reference
// stays valid.
const std::vector<Handler>& Handlers() {
    static const std::vector<Handler> handlers = [] {
        std::vector<Handler> list;
        for (const AgentModelRow& row : kAgentModelRows)
            list.push_back({row.type, &ProcessAgentModelMessage});
        list.push_back({KVQ_AGENT_INTERRUPT_ACCEPTED_IND, &ProcessKVQAgentInterruptAcceptedInd});
        list.push_back({KVQ_BEGIN_AGENT_INIT_IND, &ProcessKVQBeginAgentInitInd});
        list.push_back({KVQ_AGENT_INIT_REQ, &ProcessKVQAgentInitReq});
        list.push_back({KVQ_END_AGENT_INIT_IND, &ProcessKVQEndAgentInitInd});
        list.push_back({KVQ_APP_PATH_UP_REQ, &ProcessApplicationPathUpReq});
        list.push_back({KVQ_APP_PATH_DOWN_IND, &ProcessApplicationPathDownInd});
        list.push_back({KVQ_SET_APP_PATH_DATA_IND, &ProcessSetApplicationPathDataInd});
        // Without this form the four messages below are not in the table at all. The form is read
        // once, when the table is built, so it must be settled before the first call.
        if (PeripheralAgents::IsTVLFlavour()) {
            list.push_back({KVQ_DESKTOP_CONNECTED_IND, &ProcessKVQDesktopConnectedInd});
            list.push_back({KVQ_GET_AGENT_TASKS_REQ, &ProcessKVQGetAgentTasksReq});
            list.push_back({KVQ_SNAPSHOT_TASK_REQ, &ProcessKVQSnapshotTaskReq});
            list.push_back({KVQ_AGENT_TASKS_REQUEST_EVENT, &ProcessKVQAgentTasksReqEvent});
        }
        return list;
    }();
    return handlers;
}

}  // namespace kvq_agent_input
