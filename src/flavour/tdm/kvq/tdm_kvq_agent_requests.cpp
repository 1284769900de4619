/*
 * Carries out the KVQ application's requests about an agent in one media routing domain:
 * initialisation, login, logout, and the not-ready, ready and routable modes. A handler first
 * checks the MRD entry and the request's values and returns a status code for a refusal. It then
 * reserves room in the agent's message, moves the memberships through the agent state machine with
 * a trace and state elements for each, and sends the real-time record last. Making a working agent
 * not ready or not routable takes two steps: the request goes out and is marked pending on the
 * entry, with the invoke id kept for the later answer.
 */
#include "flavour/tdm/kvq/tdm_kvq_agent_requests.h"

#include <string>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/task_record/task_record.h"
#include "model/multichannel/configured_skill_group_logins.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace as = agent_state;
using agent_env::DisplayAgentChanges;

namespace tdm_kvq {

namespace {

// Model times count in 100-nanosecond units, so 35,000,000 units divide down to 3 whole seconds.
constexpr uint64_t kUnitsPerSecond = 10000000ull;
constexpr uint8_t kPDSubHeaderType = 1;

void TraceRequest(const char* label, const KVQMsg& message) {
    if (DisplayAgentChanges()) LNQTraceMessage("%s - %s", label, message.ToString().c_str());
}

// Builds and sends one answer; the invoke id is the one from the request, which lets the
// application match the two.
void SendAnswer(const char* label, int32_t type, int32_t invokeID, int32_t code) {
    KVQMsg response(type);
    response.SetInt(KVQField::InvokeID, invokeID);
    response.SetInt(KVQField::Status, code);
    if (DisplayAgentChanges()) LNQTraceMessage("%s - %s", label, response.ToString().c_str());
    SendKVQMsg(response);
}

// The entry's memberships that a request works on: every one but a base skill group that stands for
// priority sub-groups (taken before anything changes, so a base that goes with its last sub-group is never
// touched again).
std::vector<AgentSkillGroup*> WorkedMemberships(const MRDListEntry& entry) {
    std::vector<AgentSkillGroup*> list;
    for (AgentSkillGroup* m : mrd_availability::MembershipsOf(entry))
        if (!m->IsBaseGroupThatHasSubgroups()) list.push_back(m);
    return list;
}

void TraceState(PeripheralAgents& agents, Agent& agent, int32_t number, int32_t eventCode, int32_t reason,
                int32_t state, int32_t mrdID) {
    Peripheral* peripheral = agents.GetPeripheral();
    // Without a peripheral there is nothing to trace for, and the state change that was made
    // stands regardless.
    if (peripheral == nullptr) return;
    AgentStateTraceRecord trace;
    trace.skillGroupNumber = number;
    trace.eventCode = eventCode;
    trace.reason = reason;
    trace.state = state;
    trace.direction = 0;
    trace.mrdID = mrdID;
    GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, agent, trace);
}

}  // namespace

// Lays the body out by hand, so it does not depend on the compiler's padding: a 2-byte peripheral
// id at 0, two zero bytes, then the agent, the MRD and the kind as 4-byte values at 4, 8 and 12.
std::array<uint8_t, kUnavailableRequestSize> BuildAgentUnavailableRequest(int32_t peripheralID,
                                                                          int32_t agentID, int32_t mrdID,
                                                                          int32_t kind) {
    std::array<uint8_t, kUnavailableRequestSize> body{};
    const auto put = [&](size_t at, uint32_t value, int bytes) {
        // Low byte first, whatever the host's order: peripheral 5000 (0x1388) is stored as 0x88,
        // 0x13. Just the low 16 bits of the peripheral id are kept.
        for (int i = 0; i < bytes; ++i) body[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, static_cast<uint32_t>(peripheralID), 2);
    put(4, static_cast<uint32_t>(agentID), 4);
    put(8, static_cast<uint32_t>(mrdID), 4);
    put(12, static_cast<uint32_t>(kind), 4);
    return body;
}

int32_t TdmKVQAgentRequests::PeripheralID() const {
    // -1 stands for an agent table without a peripheral, so the traces and path checks can use the
    // result without a null test.
    return m_Agents.GetPeripheral() != nullptr ? m_Agents.GetPeripheral()->GetPeripheralID() : -1;
}

void TdmKVQAgentRequests::Reserve(MRDListEntry& entry) {
    // The room grows with the entry's memberships, since the requests write several elements for
    // each one. It is reserved before the first element of a request is written.
    m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate,
                                    PeripheralAgents::kRoomPerMembership * entry.GetNumSkillGroups());
}

void TdmKVQAgentRequests::SendAgentUnavailableRequest(Agent& agent, int32_t mrdID, int32_t kind) {
    // Only sends; the caller marks the entry as pending and keeps the invoke id.
    const auto body = BuildAgentUnavailableRequest(PeripheralID(), agent.GetSkillTargetID(), mrdID, kind);
    GetPeripheralOutput().SendToKQAgent(kAgentUnavailableReq, kPDSubHeaderType, body);
}

void TdmKVQAgentRequests::MakeAgentNotReadyResp(int32_t invokeID, int32_t code) {
    SendAnswer("MakeAgentNotReadyResp", KVQ_MAKE_AGENT_NOT_READY_RESP, invokeID, code);
}

void TdmKVQAgentRequests::MakeAgentNotRoutableResp(int32_t invokeID, int32_t code) {
    SendAnswer("MakeAgentNotRoutableResp", KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, invokeID, code);
}

// Common opening test of the mode and logout requests. The callers treat a nonzero result as a
// refusal and return it, so kDone has to stay zero; after kDone the entry pointer is set and the
// entry is logged in.
int32_t TdmKVQAgentRequests::CheckEntry(const char* handler, Agent& agent, int32_t mrdID,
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
    if ((*entry)->GetState() == as::LOGOUT) {
        QVOTraceMessage(FAIL_AGENT, "Peripheral::%s - Agent '%d' is not logged in to MRD '%d'.", handler,
                        agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNotLoggedIn;
    }
    return kvq_status::kDone;
}

// ---- skill groups ----

void TdmKVQAgentRequests::ProcessKVQSkillGroupLogin(Agent& agent, AgentSkillGroup& membership, int32_t mrdID,
                                                    int32_t state, int32_t loginSeconds,
                                                    int32_t notReadySeconds) {
    // A priority sub-group's activation activates its base membership as well (the agent's priority groups).
    const int32_t number = membership.GetSkillGroupPeripheralNumber();
    // The membership is activated with its login time before any state is set. It then passes
    // through LOGIN and NOT_READY to the state asked for, and the two traces mark the beginning
    // and the end of that path.
    agent_states::ActivateSkillGroup(agent, number, as::LOGIN, mrdID, loginSeconds);
    agent_states::SetAgentState(agent, as::LOGIN, 0, number, -1, 0, mrdID, true);
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQSkillGroupLogin - MRD %d not found on agent %s on PID:%d!",
                        mrdID, agent.GetPeripheralNumber().c_str(), PeripheralID());
        return;
    }
    TraceState(m_Agents, agent, number, wzu::EN_LOGGED_ON, 0, as::LOGIN, mrdID);
    // Zero or negative not-ready seconds leave the entry's accumulated time alone; the transition
    // below then starts NOT_READY with a duration of 0.
    if (notReadySeconds > 0) entry->SetAccumulatedNotReadySeconds(notReadySeconds);
    agent_states::SetAgentState(agent, as::NOT_READY, notReadySeconds > 0 ? notReadySeconds : 0, number, -1,
                                0, mrdID, true);
    // The entry keeps the application's not-ready duration; only a NOT_READY begun by this login is
    // restarted.
    if (notReadySeconds > 0 && entry->GetState() == as::NOT_READY &&
        entry->GetStateInitTime() == agent_env::Now())
        entry->SetApplicationState(as::NOT_READY, notReadySeconds);
    // Skipped when NOT_READY is the target, because the step above has already reached it. An
    // available agent goes on from there to NOT_ACTIVE.
    if (state != as::NOT_READY) agent_states::SetAgentState(agent, state, 0, number, -1, 0, mrdID, true);
    TraceState(m_Agents, agent, number, wzu::EN_LOGGED_ON, 0, state, mrdID);
    // The added group comes first, then its state, then its login duration, so that the later
    // elements have a group to refer to.
    m_Agents.AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, membership.GetSkillTargetID(), false);
    MRDAvailability(m_Agents).WriteAgentSkillGroupState(agent, &membership, state, 0, 0, false);
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_DURATION_LOGIN, loginSeconds, false);
}

void TdmKVQAgentRequests::ProcessKVQSkillGroupLogout(Agent& agent, AgentSkillGroup& membership, int32_t mrdID,
                                                     int32_t reason) {
    // Makes a repeated logout harmless: a membership that is already out produces no elements and
    // no trace.
    if (membership.GetState() == as::LOGOUT) return;
    // Number, target id and deletion mark are copied first, so nothing after the change to LOGOUT
    // has to read the membership again.
    const int32_t number = membership.GetSkillGroupPeripheralNumber();
    const int32_t skillTargetID = membership.GetSkillTargetID();
    const bool deleted = membership.HasBeenDeleted();
    MRDAvailability(m_Agents).WriteAgentSkillGroupState(agent, &membership, as::LOGOUT, reason, 0, false);
    agent_states::SetAgentState(agent, as::LOGOUT, 0, number, -1, reason, mrdID, true);
    // A membership already deleted from the configuration gets no remove element; its logout is
    // still traced.
    if (!deleted) m_Agents.AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_REMOVE, skillTargetID, false);
    TraceState(m_Agents, agent, number, wzu::EN_LOGGED_OFF, reason, as::LOGOUT, mrdID);
}

int32_t TdmKVQAgentRequests::LogAgentOutOfMRD(Agent& agent, int32_t mrdID, int32_t taskReason,
                                              int32_t reason) {
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    // No entry, or one already logged out, counts as success, so callers need not test for it
    // first.
    if (entry == nullptr || entry->GetState() == as::LOGOUT) return kvq_status::kDone;
    Reserve(*entry);
    // The tasks end while the memberships are still logged in. A failure here is traced and does
    // not hold up the logout.
    if (!PeripheralTasks(m_Agents).EndAllTasks(entry, taskReason, -1))
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "Peripheral::LogAgentOutOfMRD - Error in Ending the tasks AgentID %ld, MRDomainID %ld "
            "Periph %ld",
            static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(mrdID),
            static_cast<long>(PeripheralID()));
    int32_t loggedOut = 0;
    for (AgentSkillGroup* m : WorkedMemberships(*entry)) {
        // An inactive membership is traced and passed over, and it does not count as logged out.
        if (!m->IsActive()) {
            LNQTraceMessage(
                "Peripheral::LogAgentOutOfMRD -  Internal error during logout of agent '%d' from MRD '%d'. "
                "Skill group '%d' is not active.  Agent will not be logged out of this skill group or its "
                "associated base group",
                agent.GetSkillTargetID(), mrdID, m->GetSkillTargetID());
            continue;
        }
        ProcessKVQSkillGroupLogout(agent, *m, mrdID, reason);
        ++loggedOut;
    }
    // With no membership logged out, the routable mode, task limit and real-time record below are
    // left alone. The tasks have already been ended by then.
    if (loggedOut == 0) {
        LNQTraceMessage(
            "Peripheral::LogAgentOutOfMRD - Agent '%d' has an MRD list entry for  MRD '%d', but there are no "
            "configured skill groups in this entry",
            agent.GetSkillTargetID(), mrdID);
        return kNoConfiguredSkillGroups;
    }
    MRDAvailability availability(m_Agents);
    // The entry loses its routability and its task limit, then the real-time record is sent. The
    // final true comes with the last call of the sequence, so a step added here belongs before it.
    availability.SetAgentRoutableInMRD(agent, *entry, 0, false);
    availability.SetAgentMaxTaskLimitInMRD(agent, *entry, 0, false);
    m_Agents.SendAgentRealTime(agent, -1, false, reason, -1, false, mrdID, false);
    availability.SetAgentTempNotRoutableInMRD(agent, *entry, 0, true);
    return kvq_status::kDone;
}

// ---- agent initialisation and media login ----

int32_t TdmKVQAgentRequests::ProcessKVQAgentInitReq(Agent& agent, const KVQMsg& message,
                                                    MRDListEntry& entry) {
    const int32_t agentID = agent.GetSkillTargetID();
    const int32_t mrdID = entry.GetMRDomainID();
    const int32_t mode = message.GetInt(KVQField::AgentMode);
    const int32_t login = message.GetInt(KVQField::LogonDuration);
    const int32_t notReady = message.GetInt(KVQField::NotReadyDuration);
    // The application sends numbers for its flags: any nonzero value is true, and a task count
    // above or below zero means it will announce its tasks again.
    const bool isNotReady = message.GetInt(KVQField::IsNotReady) != 0;
    const bool reinit = message.GetInt(KVQField::NumTasks) != 0;
    bool fresh = entry.GetState() == as::LOGOUT;
    bool skipMemberships = false;
    if (!fresh) {
        const uint64_t since = entry.GetLoginTime();
        const uint64_t now = agent_env::Now();
        // A login time that is unset or not in the past counts as 0 seconds. Otherwise the
        // difference is cut to whole seconds, so 125.9 seconds become 125.
        const int64_t sinceLogin =
            since != 0 && since < now ? static_cast<int64_t>((now - since) / kUnitsPerSecond) : 0;
        // The application claims a login longer than the one known here by more than the allowed
        // slack, so the known session cannot be the same one. It is ended and the agent is logged
        // in anew with the application's durations; a difference of exactly the slack is still
        // accepted.
        if (login > sinceLogin + kLoginSlackSeconds) {
            LogAgentOutOfMRD(agent, mrdID, kReasonApplicationInit, kReasonApplicationInit);
            // The logout's status is not looked at, so the entry is reset here before it is
            // treated as fresh.
            entry.ResetToLoggedOut();
            fresh = true;
        }
    }
    if (!fresh) {
        Reserve(entry);
        PeripheralTasks tasks(m_Agents);
        if (reinit || !isNotReady) {
            // The application re-announces its tasks: they wait for their task initialisations.
            std::vector<TaskRecord*> pending;
            entry.FindTaskObjByAgentSTID(&pending, agentID);
            for (TaskRecord* task : pending) task->MarkAwaitingTaskInit();
        } else {
            // An agent who is not ready and announces no tasks can have none in progress, so
            // whatever is still recorded is ended.
            if (!tasks.EndAllTasks(&entry, kReasonApplicationInit, -1))
                QVOTraceMessage(FAIL_MULTICHANNEL,
                                "Peripheral::ProcessKVQAgentInitReq - Error in Ending the tasks AgentID %ld, "
                                "MRDomainID %ld Periph %ld",
                                static_cast<long>(agentID), static_cast<long>(mrdID),
                                static_cast<long>(PeripheralID()));
            // Brings the node in line with the application's not-ready agent; an entry already in
            // NOT_READY needs no new transition.
            if (entry.GetState() != as::NOT_READY)
                for (AgentSkillGroup* m : WorkedMemberships(entry)) {
                    agent_states::SetAgentState(agent, as::NOT_READY, 0, m->GetSkillGroupPeripheralNumber(),
                                                -1, 0, mrdID, true);
                    MRDAvailability(m_Agents).WriteAgentSkillGroupState(agent, m, as::NOT_READY, 0, 0, false);
                }
        }
        // The memberships need work only if the application counts more not-ready time than the
        // entry. With 300 seconds here against 240 reported they are skipped; with 200 against
        // 240, 40 seconds are missing.
        skipMemberships = entry.GetNotReadySessionSeconds() >= notReady;
    }
    if (!skipMemberships) {
        if (entry.GetNumSkillGroups() == 0) {
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::ProcessKVQAgentInitReq - Agent '%d' has an MRD list entry for  MRD "
                            "'%d',but there are no skill groups in this entry",
                            agentID, mrdID);
            return kvq_status::kNoSkillGroups;
        }
        // The mode is 0 or 1 because it is passed on as the routable setting below; other values
        // are refused before any membership is changed.
        if (mode != 0 && mode != 1) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::ProcessKVQAgentInitReq - Invalid agent mode '%d' for Agent '%d', MRD "
                "'%d'",
                mode, agentID, mrdID);
            return kvq_status::kBadAgentMode;
        }
        Reserve(entry);
        int32_t handled = 0;
        for (AgentSkillGroup* m : WorkedMemberships(entry)) {
            // The filter is told whether this is a fresh login, since the memberships to take
            // differ between a new login and a running session.
            if (!KVQAgentLogins::AgentInitTakesMembership(*m, fresh, agentID, mrdID)) continue;
            const int32_t number = m->GetSkillGroupPeripheralNumber();
            if (fresh) {
                ProcessKVQSkillGroupLogin(agent, *m, mrdID, isNotReady ? as::NOT_READY : as::NOT_ACTIVE,
                                          login, notReady);
            } else {
                // A running session keeps its state: the membership steps into NOT_READY for the
                // missing seconds only and returns to its own state, so the time is credited
                // without a lasting change.
                const int32_t own = m->GetState();
                agent_states::SetAgentState(agent, own, 0, number, -1, 0, mrdID, true);
                agent_states::SetAgentState(agent, as::NOT_READY,
                                            notReady - entry.GetNotReadySessionSeconds(), number, -1, 0,
                                            mrdID, true);
                agent_states::SetAgentState(agent, own, 0, number, -1, 0, mrdID, true);
            }
            ++handled;
        }
        if (handled == 0) {
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::ProcessKVQAgentInitReq - Agent '%d' has an MRD list entry for MRD "
                            "'%d', but there are no active skill groups in this entry",
                            agentID, mrdID);
            // This exit does not reach the sends at the end, so the record that may have been
            // started above is closed here.
            m_Agents.CloseAgentStateRecord(agent);
            return kvq_status::kNoActiveSkillGroups;
        }
    }
    MRDAvailability availability(m_Agents);
    // These steps also run when the memberships were skipped, so each accepted initialisation
    // refreshes the mode, the task limit and the agent information.
    availability.SetAgentRoutableInMRD(agent, entry, mode, false);
    availability.SetAgentMaxTaskLimitInMRD(agent, entry, message.GetInt(KVQField::MaxTaskLimit), false);
    m_Agents.SendAgentRealTime(agent, -1, false, 0, -1, false, mrdID, false);
    const std::string info = message.GetText(KVQField::AgentInfo);
    entry.SetAgentInfo(info.c_str());
    m_Agents.AgentStateStringTable(agent, wzu::AS_RT_AGENT_INFO, info, true);
    // The interrupt fields are written only for an interrupted agent; otherwise the entry keeps
    // the values it has.
    if (message.GetInt(KVQField::IsInterrupted) != 0) {
        entry.m_IsInterrupted = 1;
        entry.m_InterruptingMRDID = message.GetInt(KVQField::InterruptingMRDID);
        entry.m_InterruptingInvokeID = message.GetInt(KVQField::InterruptingInvokeID);
    }
    return kvq_status::kDone;
}

int32_t TdmKVQAgentRequests::ProcessKVQMediaLoginReq(Agent& agent, const KVQMsg& message) {
    TraceRequest("MediaLoginReq", message);
    const int32_t agentID = agent.GetSkillTargetID();
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t pathID = message.GetInt(KVQField::ApplicationPathID);
    // The first of the refusals that depend on configuration. Each has its own status, and they
    // come before the first change to the agent, so a refused login leaves no trace in the model.
    if (!GetKVQSessionConfiguration().IsApplicationPathMember(pathID, mrdID, PeripheralID())) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Agent '%d' associated with Peripheral '%d' is not "
            "allowed to login to mrDomain '%d' because (%d, %d) is not an application path member "
            "associated with application path '%d'",
            agentID, PeripheralID(), mrdID, mrdID, PeripheralID(), pathID);
        return kvq_status::kNotPathMember;
    }
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Agent '%d' does not have an MRD list entry for MRD "
            "'%d'. Either the MRD id is invalid or the agent is not associated with any skill "
            "groups in the MRD",
            agentID, mrdID);
        return kvq_status::kNoMRDEntry;
    }
    if (mrdID == kVoiceMRD) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Attempt to log Agent '%d' into the voice MRD.  "
            "Agents do not log in to the voice MRD via the KVQ interface",
            agentID);
        return kvq_status::kVoiceMediaLogin;
    }
    if (agent.IsLoginDisabled()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Login is disabled in the HZX configuration for "
            "Agent '%d'",
            agentID);
        return kvq_status::kLoginDisabled;
    }
    // An entry that is still logged in is normally refused. If it is marked for initialisation,
    // its old session is logged out first and the request then carries on as an ordinary login.
    if (entry->GetState() != as::LOGOUT) {
        if (!entry->MustBeInitialized()) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::ProcessKVQMediaLoginReq - Agent '%d' is already logged in to MRD '%d'.", agentID,
                mrdID);
            return kvq_status::kAlreadyLoggedIn;
        }
        m_Agents.ReserveAgentStateRecords(agent);
        LogAgentOutOfMRD(agent, mrdID, kReasonReinitialisation, kReasonReinitialisation);
        entry->SetInitialized();
    }
    if (entry->GetNumSkillGroups() == 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Agent '%d' has an MRD list entry for  MRD '%d', "
            "but there are no skill groups in this entry",
            agentID, mrdID);
        return kvq_status::kNoSkillGroups;
    }
    const int32_t mode = message.GetInt(KVQField::AgentMode);
    if (mode != 0 && mode != 1) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Invalid agent mode '%d' for Agent '%d', MRD '%d'.", mode,
            agentID, mrdID);
        return kvq_status::kBadAgentMode;
    }
    Reserve(*entry);
    // The memberships that qualify are gathered before anything is set, so a login with none to
    // take ends without touching the mode, the limit or a state.
    std::vector<AgentSkillGroup*> counting;
    for (AgentSkillGroup* m : WorkedMemberships(*entry)) {
        // A membership that is already active is left out and does not make the login fail; the
        // others still log in.
        if (m->IsActive()) {
            LNQTraceMessage(
                "Peripheral::ProcessKVQMediaLoginReq -  Internal error during login of agent '%d' into MRD "
                "'%d'. Skill group '%d' is already active.  Agent will not be logged in to this skill group",
                agentID, mrdID, m->GetSkillTargetID());
            continue;
        }
        if (m->GetMRDomainID() != mrdID) {
            LNQTraceMessage(
                "Peripheral::ProcessKVQMediaLoginReq - MRDomainID '%d' of skill group '%d' is different than "
                "MRDomainID '%d' specified in the Media Login Request. Should be the same.",
                m->GetMRDomainID(), m->GetSkillTargetID(), mrdID);
            continue;
        }
        counting.push_back(m);
    }
    if (counting.empty()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "KVQInput::ProcessKVQMediaLoginReq - Agent '%d' has an MRD list entry for  MRD '%d', but "
            "there are no active skill groups in this entry",
            agentID, mrdID);
        return kvq_status::kNoActiveSkillGroups;
    }
    MRDAvailability availability(m_Agents);
    availability.SetAgentRoutableInMRD(agent, *entry, mode, false);
    availability.SetAgentMaxTaskLimitInMRD(agent, *entry, message.GetInt(KVQField::MaxTaskLimit), false);
    // An available agent ends in NOT_ACTIVE, ready but without work; any other ends in NOT_READY.
    const int32_t state = message.GetInt(KVQField::IsAvailable) != 0 ? as::NOT_ACTIVE : as::NOT_READY;
    // Both durations are 0 because this session starts now, unlike the initialisation request,
    // which can bring past login and not-ready time.
    for (AgentSkillGroup* m : counting) ProcessKVQSkillGroupLogin(agent, *m, mrdID, state, 0, 0);
    // The agent is busy elsewhere with a task that may not be interrupted. The application is told
    // which MRD and invoke id hold the interrupt, and the new entry is made temporarily not
    // routable until that changes.
    if (agent.IsWorkingOnNonInterruptibleTask()) {
        KVQMsg advisory(KVQ_AGENT_INTERRUPT_ADVISORY_EVENT);
        // The interrupt's invoke id and MRD come from the agent, while the MRD id and HZXAgentID
        // come from this login request.
        advisory.SetInt(KVQField::InvokeID, agent.GetInterruptingInvokeID());
        advisory.SetInt(KVQField::MRDID, mrdID);
        advisory.SetInt(KVQField::InterruptingMRDID, agent.GetInterruptingMRDomainID());
        advisory.SetInt(KVQField::HZXAgentID, message.GetInt(KVQField::HZXAgentID));
        SendKVQMsg(advisory);
        entry->m_InterruptState = interrupt_state::kAdvisorySent;
        availability.SetAgentTempNotRoutableInMRD(agent, *entry, 1, false);
    } else {
        // Sets the state explicitly, so that a value from an earlier session does not carry over
        // into this login.
        entry->m_InterruptState = interrupt_state::kNoInterruptInProgress;
        LNQTraceMessage(
            "Peripheral::ProcessKVQMediaLoginReq - Agent not working on any Non-Interruptible task. "
            "Interrupt "
            "state set to KVQ_NO_INTERRUPT_IN_PROGRESS. ");
    }
    // Sent after the memberships have reached their states and the interrupt question is settled.
    // The agent information follows as the last element.
    m_Agents.SendAgentRealTime(agent, -1, false, 0, -1, false, mrdID, false);
    const std::string info = message.GetText(KVQField::AgentInfo);
    entry->SetAgentInfo(info.c_str());
    m_Agents.AgentStateStringTable(agent, wzu::AS_RT_AGENT_INFO, info, true);
    return kvq_status::kDone;
}

int32_t TdmKVQAgentRequests::ProcessKVQMediaLogoutInd(Agent& agent, const KVQMsg& message) {
    TraceRequest("MediaLogoutInd", message);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMediaLogoutInd", agent, mrdID, &entry)) return status;
    if (entry->GetNumSkillGroups() == 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLogoutInd - Agent '%d' has an MRD list entry for  MRD '%d', "
            "but there are no skill groups in this entry",
            agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNoSkillGroups;
    }
    // The entry stops being interruptible before its tasks and memberships are taken down.
    entry->SetInterruptible(0);
    m_Agents.ReserveAgentStateRecords(agent);
    // The request carries two reasons: HZXDisposition ends the tasks, EventReasonCode goes with
    // the membership logouts and the real-time record.
    return LogAgentOutOfMRD(agent, mrdID, message.GetInt(KVQField::HZXDisposition),
                            message.GetInt(KVQField::EventReasonCode));
}

// ---- modes ----

int32_t TdmKVQAgentRequests::ProcessKVQMakeAgentNotReadyReq(Agent& agent, const KVQMsg& message) {
    TraceRequest("MakeAgentNotReadyReq", message);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t reason = message.GetInt(KVQField::Reason);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentNotReadyReq", agent, mrdID, &entry))
        return status;
    // One request at a time: a second would overwrite the invoke id and reason the first one's
    // answer depends on, so it is refused.
    if (entry->m_make_not_ready_req_pending != 0) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQMakeAgentNotReadyReq - There is already a pending "
                        "MakeAgentNotReady request for Agent '%d' and MRD '%d'.  Request ignored",
                        agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNotReadyPending;
    }
    if (entry->GetState() == as::NOT_READY) {
        // The agent is already not ready. A new reason code is carried through the active
        // memberships and reported; the same code changes nothing, and both cases are answered at
        // once.
        if (entry->GetReasonCode() != reason) {
            Reserve(*entry);
            MRDAvailability availability(m_Agents);
            for (AgentSkillGroup* m : WorkedMemberships(*entry)) {
                if (!m->IsActive()) continue;
                // The arguments are read before SetAgentState moves the membership. MakeAgentReady
                // later takes the state to return to from what is saved here.
                m->SaveStateWhenMadeNotReady(entry->GetState(), m->GetState());
                const int32_t number = m->GetSkillGroupPeripheralNumber();
                agent_states::SetAgentState(agent, as::NOT_READY, 0, number, -1, reason, mrdID, true);
                TraceState(m_Agents, agent, number, mrd_events::kMadeNotReady, reason, as::NOT_READY, mrdID);
                availability.WriteAgentSkillGroupState(agent, m, as::NOT_READY, reason, 0, false);
            }
            m_Agents.SendAgentRealTime(agent, -1, false, reason, -1, false, mrdID, true);
        }
        MakeAgentNotReadyResp(message.GetInt(KVQField::InvokeID), kvq_status::kDone);
        return kvq_status::kDone;
    }
    // The agent is not yet in NOT_READY, so no state changes here and no answer is sent. The entry
    // keeps the invoke id and the reason for when the request has been dealt with, and kDone means
    // only that it was accepted.
    SendAgentUnavailableRequest(agent, mrdID, kKindNotReady);
    entry->m_make_not_ready_req_pending = 1;
    entry->m_pending_make_not_ready_invoke_id = message.GetInt(KVQField::InvokeID);
    entry->m_not_ready_reason_code = reason;
    return kvq_status::kDone;
}

int32_t TdmKVQAgentRequests::ProcessKVQMakeAgentNotRoutableReq(Agent& agent, const KVQMsg& message) {
    TraceRequest("MakeAgentNotRoutableReq", message);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentNotRoutableReq", agent, mrdID, &entry))
        return status;
    // An entry that is already not routable is answered at once, ahead of the pending test, since
    // there is nothing to wait for.
    if (!entry->IsRoutable()) {
        MakeAgentNotRoutableResp(message.GetInt(KVQField::InvokeID), kvq_status::kDone);
        return kvq_status::kDone;
    }
    if (entry->m_make_not_routable_req_pending != 0) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQMakeAgentNotRoutableReq - There is already a pending "
                        "MakeAgentNotRoutable request for Agent '%d' and MRD '%d'.  Request ignored",
                        agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNotRoutablePending;
    }
    SendAgentUnavailableRequest(agent, mrdID, kKindNotRoutable);
    // Marks the request as outstanding; the invoke id beside it is what the later answer has to
    // carry.
    entry->m_make_not_routable_req_pending = 1;
    entry->m_pending_make_not_routable_invoke_id = message.GetInt(KVQField::InvokeID);
    return kvq_status::kDone;
}

int32_t TdmKVQAgentRequests::ProcessKVQMakeAgentReadyInd(Agent& agent, const KVQMsg& message) {
    TraceRequest("MakeAgentReadyInd", message);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentReadyInd", agent, mrdID, &entry)) return status;
    // Only an agent in NOT_READY can be made ready. In any other state the indication counts as
    // done, and its wish to be made routable is not acted on either.
    if (entry->GetState() != as::NOT_READY) return kvq_status::kDone;
    if (entry->GetNumSkillGroups() == 0) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQMakeAgentReadyInd - Agent '%d' has an MRD list entry for  MRD "
                        "'%d', but there are no skill groups in this entry",
                        agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNoSkillGroups;
    }
    Reserve(*entry);
    std::vector<TaskRecord*> tasks;
    entry->FindTaskObjByAgentSTID(&tasks, agent.GetSkillTargetID());
    MRDAvailability availability(m_Agents);
    for (AgentSkillGroup* m : WorkedMemberships(*entry)) {
        if (!m->IsActive()) continue;
        // By default each membership returns to the state it had before it was made not ready.
        int32_t state = m->GetStateWhenMadeNotReady();
        if (entry->m_InterruptState == interrupt_state::kAccepted && m->GetState() == as::NOT_READY) {
            // SaveStateWhenInterrupted takes no state as an argument, so the membership is set to
            // NOT_ACTIVE just for the call and then put back. The end of the interrupt then does
            // not return it to NOT_READY, and SetAgentState below still starts from the true
            // state.
            m->SetState(as::NOT_ACTIVE);
            m->SaveStateWhenInterrupted();
            m->SetState(as::NOT_READY);
            if (!tasks.empty()) {
                // With tasks held by an accepted interrupt, a membership whose group owns one
                // becomes INTERRUPTED and the others BUSY_OTHER. If the only task belongs to group
                // 10, then group 10 is INTERRUPTED and group 20 is BUSY_OTHER.
                state = as::BUSY_OTHER;
                for (TaskRecord* task : tasks)
                    if (task->GetSkillGroupSkillTargetID() == m->GetSkillTargetID()) state = as::INTERRUPTED;
            }
        }
        const int32_t number = m->GetSkillGroupPeripheralNumber();
        agent_states::SetAgentState(agent, state, 0, number, -1, 0, mrdID, true);
        TraceState(m_Agents, agent, number, mrd_events::kMadeReady, 0, state, mrdID);
        availability.WriteAgentSkillGroupState(agent, m, state, 0, 0, false);
    }
    // Routability is raised only on request and only if it is not already there; the limit on
    // tasks is not part of this indication.
    if (message.GetInt(KVQField::MakeRoutable) != 0 && !entry->IsRoutable())
        availability.SetAgentRoutableInMRD(agent, *entry, 1, false);
    m_Agents.SendAgentRealTime(agent, -1, false, 0, -1, false, mrdID, true);
    return kvq_status::kDone;
}

int32_t TdmKVQAgentRequests::ProcessKVQMakeAgentRoutableInd(Agent& agent, const KVQMsg& message) {
    TraceRequest("MakeAgentRoutableInd", message);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t maxTasks = message.GetInt(KVQField::MaxTasks);
    MRDListEntry* entry = nullptr;
    if (const int32_t status = CheckEntry("ProcessKVQMakeAgentRoutableInd", agent, mrdID, &entry))
        return status;
    // Zero passes this test; a negative limit is refused even if the entry is already routable.
    if (maxTasks < 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMakeAgentRoutableInd - Invalid Max Task Limit '%d' for Agent '%d', "
            "MRD '%d'.",
            maxTasks, agent.GetSkillTargetID(), mrdID);
        return kvq_status::kNegativeTaskLimit;
    }
    // An entry that is already routable is left as it is, its task limit included.
    if (entry->IsRoutable()) return kvq_status::kDone;
    Reserve(*entry);
    MRDAvailability availability(m_Agents);
    // The limit is set before the entry becomes routable, so it does not become available under
    // the old limit. The second call carries the final true and so stays last.
    availability.SetAgentMaxTaskLimitInMRD(agent, *entry, maxTasks, false);
    availability.SetAgentRoutableInMRD(agent, *entry, 1, true);
    // The CTI side is told the entry's unchanged state, duration and reason, because a change of
    // routability is not a state transition that would report itself.
    agent_cti::UpdateCTIServerAgentState(agent, nullptr, entry->GetState(), entry->GetDurationCurrentState(),
                                         entry->GetReasonCode(), mrdID);
    return kvq_status::kDone;
}

void InstallTdmConfiguredSkillGroupLogins() {
    // Makes the shared configured-skill-group logins work through this class, so memberships that
    // come or go by configuration follow the same login and logout steps as the requests above.
    ConfiguredSkillGroupLogins<TdmKVQAgentRequests>::Install();
}

}  // namespace tdm_kvq
