/*
 * Moves an agent between ready and not ready, routable and not routable, and interrupted and
 * resumed within one media routing domain (MRD), and books the pre-calls routed to that agent.
 * Request handlers check the agent's MRD list entry, then either change the memberships at once or
 * send the central controller an AgentUnavailable request and park the client's ids in the entry.
 * ProcessKVQAgentUnavailableResp later finds those ids by the kqInvokeID sent along, finishes the
 * change and answers the client. The entry is the shared state: its pending flags, interrupt state
 * and task counts decide which message is acceptable next. Room for agent state records is
 * reserved before the changes are written.
 */
#include "model/multichannel/kvq_agent_modes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/qtf_notify/qtf_notification.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/task_record/task_record.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/kvq_pre_call_form.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

QVO_SEAM_DEFINE(KVQPreCallForm)

namespace as = agent_state;
using agent_env::DisplayAgentChanges;
using mrd_availability::MembershipsOf;

namespace {

// The message is turned into text inside the condition, so that work is not done while the display
// of agent changes is off.
void TraceRequest(const char* label, const KVQMsg& message) {
    if (DisplayAgentChanges()) LNQTraceMessage("%s - %s", label, message.ToString().c_str());
}

// The setting governs the trace line alone; the message goes out either way. The trace is written
// first, so the log shows the answer ahead of whatever the sending itself logs.
void SendTraced(const char* label, const KVQMsg& message) {
    if (DisplayAgentChanges()) LNQTraceMessage("%s - %s", label, message.ToString().c_str());
    SendKVQMsg(message);
}

// Builds the fields that the not-ready and not-routable answers have in common. ClientInvokeID and
// the unique instance id are handed back as the request gave them, so that the requester can match
// the answer. The task limit answers also carry the MRD and agent ids and are therefore put
// together by their own methods.
KVQMsg Response(int32_t type, int32_t invokeID, int32_t status, int32_t clientInvokeID,
                const std::string& uniqueInstanceID) {
    KVQMsg response(type);
    response.SetInt(KVQField::InvokeID, invokeID);
    response.SetInt(KVQField::Status, status);
    response.SetInt(KVQField::ClientInvokeID, clientInvokeID);
    response.SetUniqueInstanceID(uniqueInstanceID);
    return response;
}

}  // namespace

// Gives -1 when there is no peripheral, so traces and messages can still be built. In the two-byte
// field of the controller requests that -1 becomes the bytes FF FF.
int32_t KVQAgentModes::PeripheralID() const {
    return m_Agents.GetPeripheral() != nullptr ? m_Agents.GetPeripheral()->GetPeripheralID() : -1;
}

// Shared gate of the request handlers and pre-calls. Callers write "if (status = CheckEntry(...))
// return status", so kDone has to be zero, and they may use the entry once the check has passed.
// With loggedIn false a LOGOUT entry is let through; the interrupt and pre-call handlers ask for
// that and apply tests of their own.
int32_t KVQAgentModes::CheckEntry(const char* handler, Agent& agent, int32_t mrdID, bool loggedIn,
                                  MRDListEntry** entry) {
    *entry = agent.GetMRDListEntry(mrdID);
    if (*entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::%s - Agent '%d' does not have an MRD list entry for MRD '%d'. Either the MRD id "
            "is invalid or the agent is not associated with any skill groups in the MRD",
            handler, agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNoMRDEntry;
    }
    // At this point *entry is already set, so a caller that gets kNotLoggedIn holds a non-null
    // entry although the request is refused.
    if (loggedIn && (*entry)->GetState() == as::LOGOUT) {
        QVOTraceMessage(FAIL_AGENT, "Peripheral::%s - Agent '%d' is not logged in to MRD '%d'.", handler,
                        agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNotLoggedIn;
    }
    return kvq_status::kDone;
}

// Asks the central controller to confirm that the agent may be taken out of routing. The answer
// brings kqInvokeID back, and that value alone tells which kind of request it belongs to, so each
// purpose uses its own constant.
void KVQAgentModes::SendAgentUnavailableReq(int32_t agentSkillTargetID, int32_t mrdID, int32_t kqInvokeID) {
    // 16 bytes: int16 peripheral id, int16 LegacyUnavailCheck (0), int32 agent, int32 MRD, int32 KQ invoke
    // id.
    std::vector<uint8_t> body(16, 0);
    // Writes the lowest byte first whatever the host's byte order. For example, put(0, 5000, 2)
    // with 5000 = 0x1388 stores 0x88 at offset 0 and 0x13 at offset 1. Offsets 2 and 3 are not
    // written and keep the zero the vector was filled with.
    const auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) body[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, static_cast<uint32_t>(PeripheralID()), 2);
    put(4, static_cast<uint32_t>(agentSkillTargetID), 4);
    put(8, static_cast<uint32_t>(mrdID), 4);
    put(12, static_cast<uint32_t>(kqInvokeID), 4);
    GetPeripheralOutput().SendToKQAgent(kAgentUnavailableReq, kSubHeaderType, body);
}

// Reports the state, duration and reason that the entry holds at the moment of the call, so it has
// to come after the change it is meant to announce.
void KVQAgentModes::TellCTIClients(Agent& agent, MRDListEntry& entry) {
    agent_cti::UpdateCTIServerAgentState(agent, nullptr, entry.GetState(), entry.GetDurationCurrentState(),
                                         entry.GetReasonCode(), entry.GetMRDomainID());
}

// The room grows with the number of memberships, because a change in an MRD can write a record for
// each of them: an entry with 3 skill groups asks for 3 times kRoomPerMembership. Handlers call it
// once their checks have passed and before the first change.
void KVQAgentModes::Reserve(MRDListEntry& entry) {
    m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate,
                                    PeripheralAgents::kRoomPerMembership * entry.GetNumSkillGroups());
}

// ---- ready and not ready ----

int32_t KVQAgentModes::ProcessKVQMakeAgentReadyInd(Agent* agent, const KVQMsg& message) {
    // Traced ahead of the null check, so a request for an unknown agent still shows up in the log.
    TraceRequest("MakeAgentReadyInd", message);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentReadyInd", *agent, mrdID, true, &entry))
        return status;
    // Any state other than NOT_READY counts as ready already. A repeated request therefore ends
    // here and does not overwrite working states with the ones saved earlier.
    if (entry->GetState() != as::NOT_READY) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMakeAgentReadyInd - Agent '%d' is already in the Not Active state in "
            "to MRD '%d'.",
            agent->GetSkillTargetID(), mrdID);
        return kvq_status::kAlreadyInState;
    }
    // Without memberships the loop below would have nothing to move and the client would be told
    // of a success that changed nothing.
    if (entry->GetNumSkillGroups() == 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMakeAgentReadyInd - Agent '%d' has an MRD list entry for  MRD '%d', "
            "but there are no skill groups in this entry",
            agent->GetSkillTargetID(), mrdID);
        return kvq_status::kNoSkillGroups;
    }
    Reserve(*entry);
    // The agent's tasks in this MRD are gathered once, before the loop, and serve to choose the
    // state of every interrupted membership.
    std::vector<TaskRecord*> agentTasks;
    entry->FindTaskObjByAgentSTID(&agentTasks, agent->GetSkillTargetID());
    MRDAvailability availability(m_Agents);
    for (AgentSkillGroup* m : MembershipsOf(*entry)) {
        // Inactive memberships are passed over here just as MakeAgentNotReadyInMRD passes over
        // them when it saves and changes states.
        if (!m->IsActive()) continue;
        // Goes back to the state that MakeAgentNotReadyInMRD saved. WORK_NOT_READY is the
        // exception: restoring it would leave the agent in a not-ready kind of state right after
        // being made ready, so NOT_ACTIVE takes its place.
        int32_t state = m->GetStateWhenMadeNotReady();
        if (state == as::WORK_NOT_READY) state = as::NOT_ACTIVE;
        if (entry->m_InterruptState == 3 && m->GetState() == as::NOT_READY) {
            // An accepted interruption: the membership waits INTERRUPTED (or BUSY_OTHER) and returns to
            // NOT_ACTIVE when the interruption ends.
            m->SetState(as::NOT_ACTIVE);
            // The call takes no state argument, so the membership is put in NOT_ACTIVE just for
            // its duration. Setting it back to NOT_READY afterwards lets the real transition below
            // start from the state the agent was actually in.
            m->SaveStateWhenInterrupted();
            m->SetState(as::NOT_READY);
            // Example: an agent has one task, in group A, and memberships in A and B. A becomes
            // INTERRUPTED because the task is its own, and B becomes BUSY_OTHER. With no tasks at
            // all, the restored state stands.
            if (!agentTasks.empty()) {
                state = as::BUSY_OTHER;
                for (TaskRecord* task : agentTasks)
                    if (task->GetSkillGroupSkillTargetID() == m->GetSkillTargetID()) state = as::INTERRUPTED;
            }
        }
        // The last task and the event context are wiped before the state change, because a request
        // and not a task brings this change about.
        m->SetLastTask(-1, -1, -1);
        entry->ClearEventContext();
        const int32_t number = m->GetSkillGroupPeripheralNumber();
        agent_states::SetAgentState(*agent, state, 0, number, -1, 0, mrdID, true);
        // The trace record needs a peripheral. Without one it is skipped, while the state change
        // above and the table write below still take place.
        if (Peripheral* peripheral = m_Agents.GetPeripheral()) {
            AgentStateTraceRecord trace;
            trace.skillGroupNumber = number;
            trace.eventCode = mrd_events::kMadeReady;
            trace.state = state;
            trace.direction = agent_cti::GetDirectionType(*agent, mrdID);
            trace.mrdID = mrdID;
            GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, *agent, trace);
        }
        availability.WriteAgentSkillGroupState(*agent, m, state, 0, 0, false);
    }
    // Becoming routable is an optional extra of this request and is skipped when the entry is
    // routable already. It follows the state changes, so the agent is not opened for routing while
    // still NOT_READY in its groups.
    if (message.GetInt(KVQField::MakeRoutable) != 0 && !entry->IsRoutable()) {
        availability.SetAgentRoutableInMRD(*agent, *entry, 1, false);
        TellCTIClients(*agent, *entry);
    }
    // Sent after the loop, so one real-time report covers the outcome of all memberships in this
    // MRD.
    m_Agents.SendAgentRealTime(*agent, -1, false, 0, -1, false, mrdID, true);
    return kvq_status::kDone;
}

// Performs the actual change to NOT_READY for every active membership. It runs directly when an
// agent who is already not ready gives a new reason, and otherwise after the controller has
// answered. It does no checking and reserves no room; both callers call Reserve first.
void KVQAgentModes::MakeAgentNotReadyInMRD(Agent& agent, MRDListEntry& entry, int32_t reason,
                                           int32_t eventCode) {
    const int32_t mrdID = entry.GetMRDomainID();
    const std::vector<AgentSkillGroup*> memberships = MembershipsOf(entry);
    // Saving is a pass of its own, so that each membership is stored together with the entry state
    // from before the change. In a single loop, the change of the first membership could already
    // show in the entry state saved with the second. ProcessKVQMakeAgentReadyInd reads these saved
    // states back.
    for (AgentSkillGroup* m : memberships)
        if (m->IsActive()) m->SaveStateWhenMadeNotReady(entry.GetState(), m->GetState());
    MRDAvailability availability(m_Agents);
    for (AgentSkillGroup* m : memberships) {
        if (!m->IsActive()) continue;
        m->SetLastTask(-1, -1, -1);
        entry.ClearEventContext();
        const int32_t number = m->GetSkillGroupPeripheralNumber();
        // The same reason goes into the state change, the trace, the table record and the
        // real-time report, so that all of them tell the same story about this change.
        agent_states::SetAgentState(agent, as::NOT_READY, 0, number, -1, reason, mrdID, true);
        if (Peripheral* peripheral = m_Agents.GetPeripheral()) {
            AgentStateTraceRecord trace;
            trace.skillGroupNumber = number;
            trace.eventCode = eventCode;
            trace.reason = reason;
            trace.state = as::NOT_READY;
            trace.direction = agent_cti::GetDirectionType(agent, mrdID);
            trace.mrdID = mrdID;
            GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, agent, trace);
        }
        availability.WriteAgentSkillGroupState(agent, m, as::NOT_READY, reason, 0, false);
    }
    m_Agents.SendAgentRealTime(agent, -1, false, reason, -1, false, mrdID, true);
}

// Has three outcomes: refused, carried out and answered at once, or forwarded to the controller.
// In the forwarded case kDone means no more than that the request is on its way; the client's
// answer comes from ProcessKVQAgentUnavailableResp.
int32_t KVQAgentModes::ProcessKVQMakeAgentNotReadyReq(Agent* agent, const KVQMsg& message) {
    TraceRequest("MakeAgentNotReadyReq", message);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t reason = message.GetInt(KVQField::Reason);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentNotReadyReq", *agent, mrdID, true, &entry))
        return status;
    // The entry has one set of fields for the ids of a waiting request. Letting a second request
    // in would overwrite them and leave the first client without its answer.
    if (entry->m_make_not_ready_req_pending != 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMakeAgentNotReadyReq - There is already a pending MakeAgentNotReady "
            "request for Agent '%d' and MRD '%d'.  Request ignored",
            agent->GetSkillTargetID(), mrdID);
        return kvq_status::kNotReadyPending;
    }
    // An agent who is already not ready needs no consent from the controller. Held with reason 5,
    // a request with reason 5 is refused as a repeat, while one with reason 7 writes the new
    // reason to all active memberships and is answered immediately with status 0.
    if (entry->GetState() == as::NOT_READY) {
        if (entry->GetReasonCode() == reason) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::ProcessKVQMakeAgentNotReadyReq - Agent '%d' is already in the Not Ready "
                "state in to MRD '%d'.",
                agent->GetSkillTargetID(), mrdID);
            return kvq_status::kAlreadyInState;
        }
        Reserve(*entry);
        MakeAgentNotReadyInMRD(*agent, *entry, reason, mrd_events::kMadeNotReady);
        SendTraced("MakeAgentNotReadyResp",
                   Response(KVQ_MAKE_AGENT_NOT_READY_RESP, message.GetInt(KVQField::InvokeID), 0,
                            message.GetInt(KVQField::ClientInvokeID), message.GetUniqueInstanceID()));
        return kvq_status::kDone;
    }
    // The agent's state stays as it is for now, since the controller may already have a task on
    // its way to this agent.
    SendAgentUnavailableReq(agent->GetSkillTargetID(), mrdID, kMakeNotReady);
    entry->m_make_not_ready_req_pending = 1;
    entry->m_pending_make_not_ready_invoke_id = message.GetInt(KVQField::InvokeID);
    entry->m_pending_make_not_ready_client_invoke_id = message.GetInt(KVQField::ClientInvokeID);
    entry->m_pending_make_not_ready_unique_instance_id = message.GetUniqueInstanceID();
    // The reason has to be kept here because the controller's answer brings back ids only, and
    // MakeAgentNotReadyInMRD needs the reason then.
    entry->m_not_ready_reason_code = reason;
    return kvq_status::kDone;
}

// ---- routable and not routable, task limits ----

int32_t KVQAgentModes::ProcessKVQMakeAgentRoutableInd(Agent* agent, const KVQMsg& message) {
    TraceRequest("MakeAgentRoutableInd", message);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t maxTasks = message.GetInt(KVQField::MaxTasks);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentRoutableInd", *agent, mrdID, true, &entry))
        return status;
    // Zero is accepted as a limit; just negative values are turned away.
    if (maxTasks < 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMakeAgentRoutableInd - Invalid Max Task Limit '%d' for Agent '%d', "
            "MRD '%d'.",
            maxTasks, agent->GetSkillTargetID(), mrdID);
        return kvq_status::kNegativeTaskLimit;
    }
    // Checked before the limit is set, so a request for an agent who is already routable leaves
    // the present task limit alone. Changing that limit is the job of
    // ProcessKVQChangeMaxTaskLimitReq.
    if (entry->IsRoutable()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::MakeAgentRoutableReq - Agent '%d' is already in the Routable mode in to MRD "
            "'%d'.",
            agent->GetSkillTargetID(), mrdID);
        return kvq_status::kAlreadyInMode;
    }
    Reserve(*entry);
    MRDAvailability availability(m_Agents);
    // The limit goes in before the agent is made routable, so that routing does not open under the
    // old limit. No controller consent is needed in this direction, and the change is complete on
    // return.
    availability.SetAgentMaxTaskLimitInMRD(*agent, *entry, maxTasks, false);
    availability.SetAgentRoutableInMRD(*agent, *entry, 1, true);
    TellCTIClients(*agent, *entry);
    return kvq_status::kDone;
}

// Forwards the request and leaves the entry routable until the controller answers. The routable
// flag is therefore still set during the wait, and it is the pending flag below that stops a
// second request.
int32_t KVQAgentModes::ProcessKVQMakeAgentNotRoutableReq(Agent* agent, const KVQMsg& message) {
    TraceRequest("MakeAgentNotRoutableReq", message);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentNotRoutableReq", *agent, mrdID, true, &entry))
        return status;
    if (!entry->IsRoutable()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::MakeAgentNotRoutableReq - Agent '%d' is already in the Not Routable mode in to "
            "MRD '%d'.",
            agent->GetSkillTargetID(), mrdID);
        return kvq_status::kAlreadyInMode;
    }
    if (entry->m_make_not_routable_req_pending != 0) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQMakeAgentNotRoutableReq - There is already a pending "
                        "MakeAgentNotRoutable request for Agent '%d' and MRD '%d'.  Request ignored",
                        agent->GetSkillTargetID(), mrdID);
        return kvq_status::kNotRoutablePending;
    }
    SendAgentUnavailableReq(agent->GetSkillTargetID(), mrdID, kMakeNotRoutable);
    // The flag marks the answer as expected. ProcessKVQAgentUnavailableResp throws away an answer
    // that finds it at 0, and clears it on the first one that fits.
    entry->m_make_not_routable_req_pending = 1;
    entry->m_pending_make_not_routable_invoke_id = message.GetInt(KVQField::InvokeID);
    entry->m_pending_make_not_routable_client_invoke_id = message.GetInt(KVQField::ClientInvokeID);
    entry->m_pending_make_not_routable_unique_instance_id = message.GetUniqueInstanceID();
    return kvq_status::kDone;
}

// Unlike the not-ready and not-routable requests, this one applies its change before asking the
// controller. The controller's answer then merely triggers the reply to the client, which also
// reports how many tasks were still on their way.
int32_t KVQAgentModes::ProcessKVQChangeMaxTaskLimitReq(Agent* agent, const KVQMsg& message) {
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t maxTasks = message.GetInt(KVQField::MaxTasks);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQChangeMaxTaskLimitReq", *agent, mrdID, true, &entry))
        return status;
    if (maxTasks < 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQChangeMaxTaskLimitReq - Invalid Max Task Limit '%d' for Agent '%d', "
            "MRD '%d'.",
            maxTasks, agent->GetSkillTargetID(), mrdID);
        return kvq_status::kNegativeTaskLimit;
    }
    // Written here instead of through TraceRequest because the old limit has to come from the
    // entry. It must stay ahead of SetAgentMaxTaskLimitInMRD, or both numbers in the line would be
    // the new one.
    if (DisplayAgentChanges())
        LNQTraceMessage(
            "ChangeMaxTaskLimitReq - AgentSTID '%d'  MRDomainID '%d'  Old Limit '%d'  New Limit '%d' "
            "InvokeID '%d'",
            agent->GetSkillTargetID(), mrdID, entry->GetMaxTaskLimit(), maxTasks,
            message.GetInt(KVQField::InvokeID));
    // An agent handles one voice call at a time, so the voice MRD takes 0 or 1. A limit of 2 is
    // refused there and accepted in any other MRD.
    if (mrdID == kVoiceMRD && maxTasks > 1) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQChangeMaxTaskLimitReq - Invalid max task limit '%d' for voice MRD, "
            "agent '%d'.  Limit must be zero or one",
            maxTasks, agent->GetSkillTargetID());
        return kvq_status::kBadVoiceTaskLimit;
    }
    // Tested before the limit is touched, so a refused request leaves both the limit and the ids
    // of the waiting request as they were.
    if (entry->m_change_max_task_limit_req_pending != 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQChangeMaxTaskLimitReq - There is already a pending ChangeMaxTaskLimit "
            "request for Agent '%d' and MRD '%d'.  Request ignored",
            agent->GetSkillTargetID(), mrdID);
        return kvq_status::kMaxTaskLimitPending;
    }
    Reserve(*entry);
    MRDAvailability(m_Agents).SetAgentMaxTaskLimitInMRD(*agent, *entry, maxTasks, true);
    TellCTIClients(*agent, *entry);
    SendAgentUnavailableReq(agent->GetSkillTargetID(), mrdID, kChangeMaxTaskLimit);
    entry->m_change_max_task_limit_req_pending = 1;
    entry->m_pending_change_max_task_limit_invoke_id = message.GetInt(KVQField::InvokeID);
    entry->m_pending_change_max_task_limit_client_invoke_id = message.GetInt(KVQField::ClientInvokeID);
    entry->m_pending_change_max_task_limit_unique_instance_id = message.GetUniqueInstanceID();
    return kvq_status::kDone;
}

// Passes the request on to the controller, which decides. The request's own InvokeID travels along
// and returns as an argument of SendOverrideLimitResp, so just the client invoke id and the unique
// instance id are kept in the entry. There is no pending flag, and the ids kept are those of the
// latest request.
int32_t KVQAgentModes::ProcessKVQOverrideLimitReq(Agent* agent, const KVQMsg& message) {
    TraceRequest("OverrideLimitReq", message);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQOverrideLimitReq", *agent, mrdID, true, &entry))
        return status;
    entry->m_pending_override_task_limit_client_invoke_id = message.GetInt(KVQField::ClientInvokeID);
    entry->m_pending_override_task_limit_unique_instance_id = message.GetUniqueInstanceID();
    // 16 bytes: int16 peripheral id, 2 bytes padding, int32 agent, int32 MRD, int32 the request's InvokeID.
    std::vector<uint8_t> body(16, 0);
    // Same low-byte-first writing as in SendAgentUnavailableReq; the two padding bytes at offset 2
    // keep their initial zero.
    const auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) body[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, static_cast<uint32_t>(PeripheralID()), 2);
    put(4, static_cast<uint32_t>(message.GetInt(KVQField::HZXAgentID)), 4);
    put(8, static_cast<uint32_t>(mrdID), 4);
    put(12, static_cast<uint32_t>(message.GetInt(KVQField::InvokeID)), 4);
    GetPeripheralOutput().SendToKQAgent(kOverrideLimitReq, kSubHeaderType, body);
    return kvq_status::kDone;
}

// Turns the controller's decision into the client's answer: status 0 when granted, kNoTaskObject
// when not.
void KVQAgentModes::SendOverrideLimitResp(int32_t invokeID, int32_t mrdID, int32_t agentSkillTargetID,
                                          bool granted) {
    KVQMsg response(KVQ_OVERRIDE_LIMIT_RESP);
    response.SetInt(KVQField::InvokeID, invokeID);
    response.SetInt(KVQField::MRDID, mrdID);
    response.SetInt(KVQField::HZXAgentID, agentSkillTargetID);
    response.SetInt(KVQField::Status, granted ? 0 : kvq_status::kNoTaskObject);
    // qvo-tdm answers with the invoke id and the result alone.
    Agent* agent =
        PeripheralAgents::IsTVLFlavour() ? m_Agents.FindAgentBySkillTargetID(agentSkillTargetID) : nullptr;
    MRDListEntry* entry = agent != nullptr ? agent->GetMRDListEntry(mrdID) : nullptr;
    // When the agent or the entry can't be found, the answer still goes out, lacking the two ids
    // that are kept in the entry. The requester then has the InvokeID to match it by.
    if (entry != nullptr) {
        response.SetInt(KVQField::ClientInvokeID, entry->m_pending_override_task_limit_client_invoke_id);
        response.SetUniqueInstanceID(entry->m_pending_override_task_limit_unique_instance_id);
    }
    SendTraced("OverrideLimitResp", response);
}

// ---- the central controller's answer ----

void KVQAgentModes::ProcessKVQAgentUnavailableResp(int32_t agentSkillTargetID, int32_t mrdID,
                                                   int32_t kqInvokeID, int32_t routerInvokeID) {
    // The answer arrives some time after the request, so agent and entry are looked up afresh by
    // id. If either is gone, there is nowhere left to read the client's ids from and the answer
    // ends here.
    Agent* agent = m_Agents.FindAgentBySkillTargetID(agentSkillTargetID);
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::ProcessKVQAgentUnavailableResp - agent %d not found on PID:%d!",
                        agentSkillTargetID, PeripheralID());
        return;
    }
    MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQAgentUnavailableResp - MRD %d not found on agent %s on PID:%d!", mrdID,
            agent->GetPeripheralNumber().c_str(), PeripheralID());
        return;
    }
    const std::string number = agent->GetPeripheralNumber();
    MRDAvailability availability(m_Agents);
    // kqInvokeID is the constant that went out with SendAgentUnavailableReq. Each case follows the
    // same pattern: check the pending flag, clear it, reserve room, finish the change, record the
    // router's invoke id and answer the client.
    switch (kqInvokeID) {
        case kMakeNotRoutable: {
            if (entry->m_make_not_routable_req_pending == 0) {
                QVOTraceMessage(
                    FAIL_AGENT,
                    "Peripheral:: ProcessKVQAgentNotRoutableResp - Received AgentUnavailable response for "
                    "agent '%s' and MRD '%d', but there was no corresponding AgentUnavailable request "
                    "sent.  (routerInvoke ID '%d')",
                    number.c_str(), mrdID, routerInvokeID);
                return;
            }
            // Cleared before anything else, so a duplicate answer from the controller is caught by
            // the check above and a new request from the client is possible again.
            entry->m_make_not_routable_req_pending = 0;
            Reserve(*entry);
            availability.SetAgentRoutableInMRD(*agent, *entry, 0, false);
            TellCTIClients(*agent, *entry);
            m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, routerInvokeID, true);
            // The agent is not routable from here on, but the client hears of it after the last
            // task on its way has been dealt with. With 2 tasks pending, the answer is held back
            // and the parked ids must stay untouched in the entry until the count is 0.
            if (entry->GetNumTasksPending() > 0) {
                entry->m_make_not_routable_resp_pending = 1;  // answered when the pending count reaches 0
                return;
            }
            SendTraced(
                "MakeAgentNotRoutableResp",
                Response(KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, entry->m_pending_make_not_routable_invoke_id, 0,
                         entry->m_pending_make_not_routable_client_invoke_id,
                         entry->m_pending_make_not_routable_unique_instance_id));
            return;
        }
        case kMakeNotReady: {
            if (entry->m_make_not_ready_req_pending == 0) {
                QVOTraceMessage(
                    FAIL_AGENT,
                    "Peripheral:: ProcessKVQAgentNotReadyResp - Received AgentUnavailable response for "
                    "agent '%s' and MRD '%d', but there was no corresponding AgentUnavailable request "
                    "sent.  (routerInvoke ID '%d')",
                    number.c_str(), mrdID, routerInvokeID);
                return;
            }
            entry->m_make_not_ready_req_pending = 0;
            Reserve(*entry);
            int32_t status = kvq_status::kDone;
            // Differs from the not-routable case: tasks on their way make the request fail instead
            // of delaying it. With 1 pending, the agent keeps the present state and the client
            // gets kTasksPending at once; with 0 the agent becomes NOT_READY with the stored
            // reason and the status is kDone.
            if (entry->GetNumTasksPending() > 0) {
                status = kvq_status::kTasksPending;
                m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, routerInvokeID, true);
            } else {
                MakeAgentNotReadyInMRD(*agent, *entry, entry->m_not_ready_reason_code,
                                       mrd_events::kMadeNotReady);
                // Recorded after the agent has changed state, so the table shows the new state
                // before the router's invoke id that led to it.
                m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, routerInvokeID, true);
            }
            SendTraced("MakeAgentNotReadyResp",
                       Response(KVQ_MAKE_AGENT_NOT_READY_RESP, entry->m_pending_make_not_ready_invoke_id,
                                status, entry->m_pending_make_not_ready_client_invoke_id,
                                entry->m_pending_make_not_ready_unique_instance_id));
            return;
        }
        case kChangeMaxTaskLimit: {
            if (entry->m_change_max_task_limit_req_pending == 0) {
                QVOTraceMessage(
                    FAIL_AGENT,
                    "Peripheral::ProcessKVQChangeMaxTaskLimitResp - Received AgentUnavailable response "
                    "for agent '%d' and MRD '%d', but there was no corresponding AgentUnavailable "
                    "request sent.  (routerInvoke ID '%d')",
                    agentSkillTargetID, mrdID, routerInvokeID);
                return;
            }
            // The new limit has been in force since the request, so nothing about it changes here.
            // What is left is the record of the router's invoke id and the client's answer.
            entry->m_change_max_task_limit_req_pending = 0;
            Reserve(*entry);
            m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, routerInvokeID, true);
            KVQMsg response(KVQ_CHANGE_MAX_TASK_LIMIT_RESP);
            response.SetInt(KVQField::InvokeID, entry->m_pending_change_max_task_limit_invoke_id);
            response.SetInt(KVQField::MRDID, mrdID);
            response.SetInt(KVQField::HZXAgentID, agentSkillTargetID);
            response.SetInt(KVQField::Status, 0);
            response.SetInt(KVQField::ClientInvokeID,
                            entry->m_pending_change_max_task_limit_client_invoke_id);
            // Carries a number, not a yes or no: the tasks still pending in this MRD, which were
            // routed before the new limit was confirmed.
            response.SetInt(KVQField::DoThisWithTaskOnTheWay, entry->GetNumTasksPending());
            response.SetUniqueInstanceID(entry->m_pending_change_max_task_limit_unique_instance_id);
            SendTraced("ChangeMaxTaskLimitResp", response);
            return;
        }
        // A voice request goes out with kVoiceUnavailable, which has no case in this switch; its
        // answer is the business of ProcessVoiceAgentUnavailableResp.
        default:
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::ProcessKVQAgentUnavailableResp - Unknown kqInvokeID '%d' for agent '%d' and "
                "MRD '%d'",
                kqInvokeID, agentSkillTargetID, mrdID);
            return;
    }
}

// ---- interrupts ----

int32_t KVQAgentModes::ProcessKVQAgentInterruptAcceptedInd(Agent* agent, const KVQMsg& message) {
    TraceRequest("InterruptAcceptedInd", message);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t invokeID = message.GetInt(KVQField::InvokeID);
    MRDListEntry* entry = nullptr;
    // Being logged in is not required here. The invoke id and the interrupt state tested below
    // decide whether the message fits.
    if (const int32_t status =
            CheckEntry("ProcessKVQAgentInterruptAcceptedInd", *agent, mrdID, false, &entry))
        return status;
    // The expected id is held by the agent and not by the MRD entry, so an answer to an earlier
    // advisory is recognised as stale even if the MRD is right.
    if (invokeID != agent->GetInterruptingInvokeID()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQAgentInterruptAcceptedInd - Invoke ID '%d' in message does not match "
            "invoke id sent in the corresponding Agent Interrupt Advisory message '%d'. for agent '%d' "
            "and MRDomainID '%d' Message ignored.",
            invokeID, agent->GetInterruptingInvokeID(), agent->GetSkillTargetID(), mrdID);
        return kvq_status::kWrongInvokeID;
    }
    // An acceptance is valid just once per advisory: the first moves the state to kAccepted, and a
    // duplicate then fails this test before memberships are interrupted a second time.
    if (entry->m_InterruptState != interrupt_state::kAdvisorySent) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQAgentInterruptAcceptedInd - Received unexpected accept message with "
            "invoke id '%d' for agent '%d', MRDomainID '%d' IntState '%d'.  Message ignored.",
            invokeID, agent->GetSkillTargetID(), mrdID, entry->m_InterruptState);
        return kvq_status::kUnexpectedMessage;
    }
    entry->m_InterruptState = interrupt_state::kAccepted;
    Reserve(*entry);
    MRDAvailability(m_Agents).InterruptAgentInMRD(*agent, *entry);
    return kvq_status::kDone;
}

// Takes back an acceptance, mirroring the handler above: it demands kAccepted and resumes the
// memberships that were interrupted.
int32_t KVQAgentModes::ProcessKVQAgentInterruptUnAcceptedInd(Agent* agent, const KVQMsg& message) {
    TraceRequest("InterruptUnAcceptedInd", message);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t invokeID = message.GetInt(KVQField::InvokeID);
    MRDListEntry* entry = nullptr;
    if (const int32_t status =
            CheckEntry("ProcessKVQAgentInterruptUnAcceptedInd", *agent, mrdID, false, &entry))
        return status;
    if (invokeID != agent->GetInterruptingInvokeID()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQAgentInterruptUnAcceptedInd - Invoke ID '%d' in message does not match "
            "invoke id sent in the corresponding Agent Interrupt Advisory message '%d'. for agent '%d' "
            "and MRDomainID '%d' Message ignored.",
            invokeID, agent->GetInterruptingInvokeID(), agent->GetSkillTargetID(), mrdID);
        return kvq_status::kWrongInvokeID;
    }
    if (entry->m_InterruptState != interrupt_state::kAccepted) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQAgentInterruptUnAcceptedInd - Received unexpected unaccept message "
            "with invoke id '%d' for agent '%d', MRDomainID '%d' IntState '%d'.  Message ignored.",
            invokeID, agent->GetSkillTargetID(), mrdID, entry->m_InterruptState);
        return kvq_status::kUnexpectedMessage;
    }
    // Returns to kAdvisorySent and not to an idle state, so the advisory stays open. The client
    // may accept again with the same invoke id and will pass both checks of
    // ProcessKVQAgentInterruptAcceptedInd.
    entry->m_InterruptState = interrupt_state::kAdvisorySent;
    Reserve(*entry);
    MRDAvailability(m_Agents).ResumeAgentFromInterruptInMRD(*agent, *entry, mrd_events::kInterruptUnaccepted,
                                                            true);
    return kvq_status::kDone;
}

// Kept so that the message is recognised and logged; it changes nothing and returns
// kObsoleteMessage whatever it contains. The agent may be null, which the trace shows as -1.
int32_t KVQAgentModes::ProcessKVQAgentInterruptDoneAcceptedInd(Agent* agent, const KVQMsg& message) {
    TraceRequest("InterruptDoneAcceptedInd", message);
    QVOTraceMessage(
        FAIL_AGENT,
        "Peripheral::ProcessKVQAgentInterruptDoneAcceptedInd - Obsolete message.  Invoke ID '%d'  for "
        "agent '%d' and MRDomainID '%d' Message ignored.",
        message.GetInt(KVQField::InvokeID), agent != nullptr ? agent->GetSkillTargetID() : -1,
        message.GetInt(KVQField::MRDID));
    return kvq_status::kObsoleteMessage;
}

// ---- voice ----

int32_t KVQAgentModes::ProcessVoiceMRDPreCallMsg(const QVOPreRoutedCall& call) {
    const int32_t mrdID = call.GetMRDomainID();
    // Pre-calls of all other MRDs belong to ProcessKVQPreCallMsg, which creates a task for them.
    // Here no task record is made; the voice call is tracked by the counts of the entry.
    if (mrdID != kVoiceMRD) {
        QVOTraceMessage(FAIL_AGENT, "Peripheral::ProcessVoiceMRDPreCallMsg - invalid MRD %d on PID:%d!",
                        mrdID, PeripheralID());
        return kvq_status::kNoMRDEntry;
    }
    const int32_t agentID = call.GetAgentSkillTargetID();
    Agent* agent = m_Agents.FindAgentBySkillTargetID(agentID);
    if (agent == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessVoiceMRDPreCallMsg - No agent found with agent skill target id '%d'",
            agentID);
        return kvq_status::kNoAgent;
    }
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessVoiceMRDPreCallMsg", *agent, mrdID, false, &entry))
        return status;
    Reserve(*entry);
    // The MRD id is written before the state records that follow, and the invoke id closes them.
    // Every path from here to a return writes that invoke id, including the refusals, so the
    // router learns that its pre-call arrived.
    m_Agents.AgentStateTable(*agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD, false);
    const int32_t invokeID = call.GetInvokeID();
    if (entry->GetNumTasksPending() > 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessVoiceMRDPreCallMsg - Agent '%d' has received a pre call in the voice "
            "MRDwhen he already has '%d' pre calls pending in that MRD .There should be zero pre calls "
            "pending",
            agentID, entry->GetNumTasksPending());
        m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, invokeID, true);
        return kvq_status::kVoicePreCallPending;
    }
    const int32_t inProgress = entry->GetNumTasksInProgress();
    // Example by calls in progress: with 0 the pre-call is counted and kDone returned; with 1
    // nothing is counted but the pre-call is still accepted; with 2 it is refused with
    // kVoiceCallsInProgress.
    if (inProgress == 0) {
        MRDAvailability availability(m_Agents);
        // Other work of the agent is interrupted first, before the voice counts show the new
        // pre-call.
        availability.HandleAgentInterruptIfNeeded(*entry, *agent, false);
        availability.SetVoiceMRDTaskCounts(*agent, *entry, nullptr, 1, -1, false);
        m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, invokeID, true);
        return kvq_status::kDone;
    }
    m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, invokeID, true);
    if (inProgress > 1) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessVoiceMRDPreCallMsg - Agent '%d' has received a pre call in the voice "
            "MRDwhen he already has '%d' calls in progress in that MRD . There should be no more than "
            "one call in progress",
            agentID, inProgress);
        return kvq_status::kVoiceCallsInProgress;
    }
    return kvq_status::kDone;
}

// Needs no more than a known agent: it looks at no MRD entry and sets no pending flag, so repeated
// requests are each sent on.
void KVQAgentModes::ProcessVoiceAgentUnavailableReq(int32_t agentSkillTargetID) {
    if (m_Agents.FindAgentBySkillTargetID(agentSkillTargetID) == nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::ProcessVoiceAgentUnavailableReq - Agent %d not found on PID:%d!",
                        agentSkillTargetID, PeripheralID());
        return;
    }
    SendAgentUnavailableReq(agentSkillTargetID, kVoiceMRD, kVoiceUnavailable);
    // By now the request has gone out. The flavour affects the wording of the trace and whether it
    // depends on the display setting; the TVL flavour logs it unconditionally.
    if (!GetQtfLinkEnvironment().Settings().TVLFlavour) {
        // qvo-tdm's text, with the agent changes only.
        if (DisplayAgentChanges())
            LNQTraceMessage(
                "Peripheral::ProcessVoiceAgentUnavailableReq - AgentSTID=%d on "
                "Peripheral=%d\n\t\t\tMRDomainID=%d "
                "LegacyUnavailCheck=%d KQInvokeID=%d",
                agentSkillTargetID, PeripheralID(), kVoiceMRD, 0, kVoiceUnavailable);
        return;
    }
    LNQTraceMessage(
        "ProcessVoiceAgentUnavailableReq(PID=%d): ASTID=%d MRDomainID=%d LegacyUnavailCheck=%d "
        "KQInvokeID=%d",
        PeripheralID(), agentSkillTargetID, kVoiceMRD, 0, kVoiceUnavailable);
}

// Relays the controller's answer to the QTF side as a private CSTA event. The agent is not looked
// up and no agent state changes here.
void KVQAgentModes::ProcessVoiceAgentUnavailableResp(int32_t agentSkillTargetID, int32_t routerInvokeID,
                                                     int32_t result, bool preCallDelayed) {
    Peripheral* peripheral = m_Agents.GetPeripheral();
    if (peripheral == nullptr) return;
    if (DisplayAgentChanges())
        LNQTraceMessage(
            "Peripheral::ProcessVoiceAgentUnavailableResp - AgentSTID=%d on Peripheral=%d "
            "RouterRespInvokeID=%d",
            agentSkillTargetID, PeripheralID(), routerInvokeID);
    // With a delayed pre-call the answer stops at this point: it is logged, and the QTF side
    // receives no event for it.
    if (preCallDelayed) {
        LNQTraceMessage("Dropping UnavailableResp for agent %d dur to PreCallDelay", agentSkillTargetID);
        return;
    }
    CSTAImage* image = peripheral->PrepareCSTAEventImage(CSTA_PRIVATE);
    if (image == nullptr) return;
    // The fields start at offset 4: the agent at 4, the router's invoke id at 8 and the result at
    // 12. The result takes two bytes, so just its low 16 bits are passed on.
    uint8_t* block = qtf_notify::BeginBlock(image->Area2(), kVoiceAgentUnavailableResp);
    platform::StoreU32(block + 4, static_cast<uint32_t>(agentSkillTargetID));
    platform::StoreU32(block + 8, static_cast<uint32_t>(routerInvokeID));
    platform::StoreU16(block + 12, static_cast<uint16_t>(result));
    peripheral->SendCSTAToQTF(*image, image->Area2());
}

// ---- pre-call time-out ----

void KVQAgentModes::ProcessKVQPreCallTimeout(Agent& agent, const QVOPreRoutedCall& call) {
    const int32_t mrdID = call.GetMRDomainID();
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQPreCallTimeout - MRD %d not found on agent %s on PID:%d!",
                        mrdID, agent.GetPeripheralNumber().c_str(), PeripheralID());
        return;
    }
    int32_t day = -1;
    int32_t key = -1;
    int32_t sequence = -1;
    call.GetRouterCallKey(&day, &key, &sequence);
    // ProcessKVQPreCallMsg files a task under the router's sequence number plus one and writes
    // that key back into the call. The call given here must carry the raised number, or the task
    // is not found.
    TaskRecord* task = entry->FindTask(day, key, sequence);
    if (task == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "Peripheral::ProcessKVQPreCallTimeout - invalid task on PID:%d!",
                        PeripheralID());
        return;
    }
    m_Agents.ReserveAgentStateRecords(agent);
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
    // Set before Terminate, so that the task already carries its time-out disposition when it is
    // ended.
    task->SetHZXDisposition(kPreCallTimeoutDisposition);
    // May be null when the agent no longer belongs to the task's group. The two statistics are
    // skipped in that case, while the rest of the time-out is still worked through.
    AgentSkillGroup* membership = agent.FindSkillGroupInMRD(task->GetSkillGroupSkillTargetID(), entry);
    if (membership != nullptr) {
        // The time the task spent in its current state (the pre-call's, unless the task moved on).
        const uint64_t start = task->GetCurrentStateInitTime();
        const uint64_t now = agent_env::Now();
        membership->AddToElement(35, 1);
        // The division drops the remainder: a difference of 25,000,000 adds 2. A start of 0, or
        // one that is not before now, adds 0, which also keeps the unsigned subtraction from
        // wrapping round to a huge number.
        membership->AddToElement(
            36, start != 0 && start < now ? static_cast<int32_t>((now - start) / 10000000) : 0);
    }
    // The task's time has to be read before this call. The record itself is used again when the
    // skill group states are updated below, so it must outlive Terminate.
    GetAgentTaskActions().Terminate(*task);
    MRDAvailability availability(m_Agents);
    availability.HandleAgentInterruptDoneIfNeeded(*entry, agent, false);
    availability.UpdateSkillGroupStatesIfNecessary(agent, *entry, membership, *task,
                                                   mrd_events::kPreCallTimeout, false, 0);
    // An agent who let a pre-call time out is closed for further routing in this MRD until a
    // client asks for the routable mode again, as in ProcessKVQMakeAgentRoutableInd.
    availability.SetAgentRoutableInMRD(agent, *entry, 0, true);
    TellCTIClients(agent, *entry);
    NotifyCTIServerAboutPreCallTimeout(agent, mrdID, day, key, sequence);
    // No client asked for this change, so the message is an event that carries the MRD and the
    // agent but no invoke id or status.
    KVQMsg event(KVQ_AGENT_MADE_NOT_ROUTABLE_EVENT);
    event.SetInt(KVQField::MRDID, mrdID);
    event.SetInt(KVQField::HZXAgentID, agent.GetSkillTargetID());
    SendKVQMsg(event);
}

// Builds one record with the task's key and the agent's extension and sends a copy to each CTI
// server that can be reached. With no servers configured, it returns before building anything.
void KVQAgentModes::NotifyCTIServerAboutPreCallTimeout(Agent& agent, int32_t mrdID, int32_t day,
                                                       int32_t routerCallKey, int32_t sequenceNumber) {
    QVOCtrlBlock* block = GetGlobalInformation()->GetQVOCB();
    if (block == nullptr || block->GetNumCTIServers() <= 0) return;
    std::vector<uint8_t> record(24, 0);
    const int32_t values[] = {PeripheralID(), day,   routerCallKey,
                              sequenceNumber, mrdID, agent.GetSkillTargetID()};
    for (size_t i = 0; i < 6; ++i)
        platform::StoreU32(record.data() + 4 * i, static_cast<uint32_t>(values[i]));
    const size_t fixed = record.size();
    // The expected length is the extension plus 3 bytes, rounded up to a multiple of 4. An
    // extension of 4 characters gives (4 + 6) & ~3 = 8, and one of 6 gives 12. Any other growth of
    // the record means the encoding failed, and nothing is sent to any server.
    if (!agent_cti::AppendFloatingString(record, agent.GetExtension()) ||
        record.size() - fixed != static_cast<size_t>((agent.GetExtension().size() + 6) & ~size_t{3})) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::NotifyCTIServerAboutPreCallTimeout - DeviceTargetAbortInd VString encoding "
            "failed!");
        return;
    }
    std::vector<CTICtrlBlockEntry> blocks;
    GetCTICtrlBlockList().GetCTICtrlBlockList(blocks);
    for (const CTICtrlBlockEntry& cti : blocks) {
        // A failure here or below skips this server alone; the loop carries on, so the others
        // still get the notification.
        if (!cti.present || cti.xrbHandle == QVOOutput::kNoHandle) continue;
        QVOOutput output(kDestinationCTI, cti.xrbHandle, QVOOutput::kNoHandle, kKVQMessageClass,
                         kDeviceTargetAbortInd, 1);
        uint8_t* header = output.ReserveHeader(4);
        if (header == nullptr) continue;
        // The header names the individual server, which is why a new output is built per server
        // while the record stays the same for all.
        platform::StoreU32(header, static_cast<uint32_t>(cti.ctiNumber));
        uint8_t* area = output.ReserveRecord(static_cast<int32_t>(record.size()));
        if (area == nullptr) continue;
        std::copy(record.begin(), record.end(), area);
        output.Flush();
    }
}

// ---- pre-calls of non-voice MRDs ----

namespace {

// The whole pre-call: its targets and timing with the task events, its call variables with the peripheral
// variables and its context with the ECC variables. The TVL form gives the context's size with the call
// variables, the TDM form with the context.
void TracePreCall(const QVOPreRoutedCall& call, int32_t peripheralID, bool tvl) {
    // Three independent settings govern the three parts below, so each can appear in the log
    // without the others.
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr) return;
    int32_t day = -1;
    int32_t key = -1;
    int32_t sequence = -1;
    call.GetRouterCallKey(&day, &key, &sequence);
    if (global->GetTraceTaskEvents() != 0) {
        // The start time-out belongs to the MRD's configuration and not to the call. An MRD that
        // isn't configured is shown with -1.
        MediaRoutingDomainSettings settings;
        const int32_t startTimeout =
            GetMediaRoutingDomains().FindMediaRoutingDomain(call.GetMRDomainID(), &settings)
                ? settings.taskStartTimeout
                : -1;
        LNQTraceMessage(
            "ProcessKVQPreCallMsg - Precall received for Agent '%d' MRDomainID '%d' PeripheralID '%d' TaskID "
            "'%d.%d.%d SkillGroupSTID '%d' ServiceSTID '%d' TaskStartTimeout '%d' QueueTime '%d' DelayTime "
            "'%d' CallTypeID '%d' InvokeID '%d'\n",
            call.GetAgentSkillTargetID(), call.GetMRDomainID(), peripheralID, day, key, sequence,
            call.GetSkillGroupSkillTargetID(), call.GetServiceSkillTargetID(), startTimeout,
            call.GetDelayQTime(), call.GetDelayTime(), call.GetCallTypeID(), call.GetInvokeID());
    }
    if (global->GetTracePeriphVars() != 0) {
        // Turns a missing variable into an empty string, because passing a null pointer for %s is
        // undefined. Indexes 0 to 9 appear in the log as callVar1 to callVar10.
        const auto v = [&](int32_t i) {
            const char* value = call.GetPeripheralVariable(i);
            return value != nullptr ? value : "";
        };
        if (tvl)
            LNQTraceMessage(
                "      callVar1 '%s' callVar2 '%s' callVar3 '%s' callVar4 '%s'\n      callVar5 '%s' callVar6 "
                "'%s' callVar7 '%s' callVar8 '%s'\n      callVar9 '%s' callVar10 '%s'\n      ECCDataSize "
                "'%d'",
                v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9),
                call.GetExpandedCallContextDataSize());
        else
            LNQTraceMessage(
                "      callVar1 '%s' callVar2 '%s' callVar3 '%s' callVar4 '%s'\n      callVar5 '%s' callVar6 "
                "'%s' "
                "callVar7 '%s' callVar8 '%s'\n      callVar9 '%s' callVar10 '%s'\n",
                v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9));
    }
    if (global->GetTraceECCVars() != 0) {
        const int32_t size = call.GetExpandedCallContextDataSize();
        if (!tvl) LNQTraceMessage("      ECCDataSize '%d'", size);
        ecc::ExpandedCallContext context;
        std::string text;
        // Each step depends on the one before: there must be data, it must decode, and it must
        // give some text. The text is passed as an argument to "%s" because it comes from the
        // call, and a percent sign in it must not be taken for a format.
        if (size > 0 && context.SetECCBindata(size, call.GetExpandedCallContextData()) == 0 &&
            context.FormatVariables("      ", text) == 0 && !text.empty())
            LNQTraceMessage("%s", text.c_str());
    }
}

}  // namespace

// Books a pre-call of a non-voice MRD for an agent, either on a task that already exists or on a
// new one. The call is modified: its key gets the raised sequence number. taskExisted may be null;
// if given, it is set on every path out.
int32_t KVQAgentModes::ProcessKVQPreCallMsg(QVOPreRoutedCall& call, bool* taskExisted) {
    bool existed = false;
    const int32_t mrdID = call.GetMRDomainID();
    const int32_t agentID = call.GetAgentSkillTargetID();
    int32_t day = -1;
    int32_t key = -1;
    int32_t sequence = -1;
    call.GetRouterCallKey(&day, &key, &sequence);
    TracePreCall(call, PeripheralID(), PeripheralAgents::IsTVLFlavour());
    Agent* agent = m_Agents.FindAgentBySkillTargetID(agentID);
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQPreCallMsg - No agent found with agent skill target id '%d'",
                        agentID);
        if (taskExisted != nullptr) *taskExisted = existed;
        return kvq_status::kNoAgent;
    }
    MRDListEntry* entry = nullptr;
    // A logged-out agent passes this check on purpose, since what happens next depends on the
    // flavour and is decided just below.
    if (const int32_t status = CheckEntry("ProcessKVQPreCallMsg", *agent, mrdID, false, &entry)) {
        if (taskExisted != nullptr) *taskExisted = existed;
        return status;
    }
    if (entry->GetState() == as::LOGOUT && PeripheralAgents::IsTVLFlavour()) {
        // The routed call is aborted as ring-no-answer: the central controller hears of the device target's
        // abort and gets the call's dummy termination record; the task counts as handled and the caller
        // gives the pre-routed call back. (The TDM flavour makes the task all the same.)
        call.RNAAbortCallHandler();
        if (taskExisted != nullptr) *taskExisted = true;
        return kvq_status::kNotLoggedIn;
    }
    // The task gets the router's sequence number plus one: a call routed as day 20, key 4711,
    // sequence 0 is looked up and filed as 20, 4711, 1. Writing the key back keeps the call and
    // the task in step for TakePreCall and for a later time-out.
    ++sequence;
    call.SetRouterCallKey(day, key, sequence);
    PeripheralTasks table(m_Agents);
    TaskRecord* task = table.FindTaskObj(day, key, sequence);
    if (task != nullptr) {
        // A task already in the table merely takes over the pre-call's data. It was counted when
        // it came into being, so the count and state updates further down are left out for it.
        existed = true;
        GetAgentTaskActions().TakePreCall(*task, call);
        entry->CountPickPull(task->GetPeripheralCallType(), true);
        GetKVQPreCallForm().PreCallForExistingTask(*agent, *entry, *task, call.GetServiceRequested());
    } else {
        Peripheral* peripheral = m_Agents.GetPeripheral();
        task = peripheral != nullptr
                   ? GetAgentTaskActions().CreateTask(*peripheral, {day, key, sequence}, mrdID, agentID)
                   : nullptr;
        // Covers both a missing peripheral and a failed creation. Nothing has been filed or
        // counted yet, so there is nothing to undo.
        if (task == nullptr) {
            if (taskExisted != nullptr) *taskExisted = false;
            return kvq_status::kNoTaskObject;
        }
        // The task takes the pre-call's data before it is filed and before its skill group is read
        // a few lines below.
        GetAgentTaskActions().TakePreCall(*task, call);
        table.AddTaskObj(task);
        // The task is filed twice: in the table, where the search above finds it by key, and in
        // the MRD entry, where ProcessKVQPreCallTimeout looks for it.
        entry->AddTask(task);
        GetAgentTaskActions().SetState(*task, 0);  // TS_PRE_CALL
        const int32_t group = task->GetSkillGroupSkillTargetID();
        if (group == -1 || agent->FindSkillGroupInMRD(group, entry) == nullptr) {
            LNQTraceMessage(
                "Peripheral::ProcessKVQPreCallMsg - Agent '%d' is not a member of Skill Group '%d'.  Will "
                "use default skill group for MRD '%d' and Peripheral '%d'",
                agentID, group, mrdID, PeripheralID());
            // The task is the default skill group's, whose state and counts it moves from here on (an MRD
            // without a default skill group leaves the routed one).
            const int32_t fallback = m_Agents.FindDefaultSkillGroupSkillTargetID(mrdID);
            if (fallback != -1) task->SetSkillGroupSTID(fallback);
        }
    }
    if (taskExisted != nullptr) *taskExisted = existed;
    Reserve(*entry);
    m_Agents.AgentStateTable(*agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
    // Just a new task changes the counts and the memberships; doing so for an existing one would
    // count the same task twice.
    if (!existed) {
        MRDAvailability availability(m_Agents);
        // Looked up after the fallback to the default skill group, so the membership belongs to
        // the group the task finally ended up with. It can be null if the agent is not a member of
        // that one either.
        AgentSkillGroup* membership = agent->FindSkillGroupInMRD(task->GetSkillGroupSkillTargetID(), entry);
        availability.HandleAgentInterruptIfNeeded(*entry, *agent, false);
        availability.UpdateMRDTaskCounts(*agent, *entry, nullptr, 1, 0, false);
        availability.UpdateSkillGroupStatesIfNecessary(*agent, *entry, membership, *task,
                                                       mrd_events::kPreCall, false, 0);
    }
    m_Agents.AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, call.GetInvokeID(), true);
    // A task created above was put in the pre-call state, so this concerns a task that was already
    // being worked on when its pre-call came in.
    if (task->GetState() == task_state::TS_ACTIVE && PeripheralAgents::IsTVLFlavour()) {
        // The TVL edition reports the active invoke id to the router.
        agent->SetActiveCallInvokeID(call.GetInvokeID());
        // The call passes no invoke id of its own, so the agent must have been given the new one
        // first.
        m_Agents.UpdateActiveInvokeIDToRouter(*agent, mrdID);
    }
    return kvq_status::kDone;
}
