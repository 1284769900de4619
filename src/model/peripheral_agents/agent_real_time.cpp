// The agent's real-time record of one MRD, its full state for a table synchronisation, and the whole agent
// table's synchronisation.
#include <cctype>
#include <vector>

#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_interrupts.h"
#include "model/agent/task_record/task_record.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_line_call.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

namespace as = agent_state;
namespace ts = task_state;

using agent_env::DisplayAgentChanges;
using agent_env::TraceTaskEvents;

// These states make the voice paths take skill group and service from the agent's lines, and
// SendAgentRealTime from the tasks in other MRDs. A state that is not listed, an unknown value
// included, counts as not working, and the callers that test it then clear those elements. A new
// state in which the agent handles work has to be added here, or its record goes out with the work
// elements emptied.
bool IsWorkingState(int32_t state) {
    switch (state) {
        case as::TALKING:
        case as::WORK_NOT_READY:
        case as::WORK_READY:
        case as::BUSY_OTHER:
        case as::RESERVED:
        case as::HOLD:
        case as::ACTIVE:
        case as::PAUSED:
        case as::INTERRUPTED:
            return true;
        default:
            return false;
    }
}

// The elements of an agent's work in an MRD cleared in its real-time record (no skill group, service,
// campaign, query rule or customer), and in the entry's values for the Zelvo client.
void ClearWorkingElements(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry) {
    // None of these writes closes the record, so the caller goes on adding elements to it. Skill
    // group and service are emptied with 0, campaign and query rule with -1, phone and account
    // number with an empty string. Each record element is paired with the entry's value for the
    // same thing; change both together, or the record and the values for the Zelvo client
    // disagree.
    agents.AgentStateTable(agent, wzu::AS_RT_SKILL_GROUP_SKILL_TARGET_ID, 0, false);
    entry.SetActiveSkillGroupAndPQ(0, 0);
    agents.AgentStateTable(agent, wzu::AS_RT_SERVICE_SKILL_TARGET_ID, 0, false);
    agents.AgentStateTable(agent, wzu::AS_RT_CAMPAIGN_ID, -1, false);
    entry.SetActiveCampaignIDForQex(-1);
    agents.AgentStateTable(agent, wzu::AS_RT_QUERY_RULE_ID, -1, false);
    entry.SetActiveQueryRuleIDForQex(-1);
    agents.AgentStateStringTable(agent, wzu::AS_RT_CUSTOMER_PHONE_NUMBER, "", false);
    entry.SetActiveCustomerPhoneNumber("");
    agents.AgentStateStringTable(agent, wzu::AS_RT_CUSTOMER_ACCOUNT_NUMBER, "", false);
    entry.SetActiveCustomerAccountNumber("");
}

// The skill group and service of an agent's work in an MRD other than voice, as its tasks give them, in its
// real-time record and in the entry's active skill group.
void WriteTaskWorkElements(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry) {
    // An agent without tasks gets 0 for both ids, and both are still written. If no statistics
    // object is found for the group id, the id goes out as the task gave it and only the precision
    // queue falls back to 0.
    int32_t groupID = 0;
    int32_t serviceID = 0;
    agents.FigureOutAgentRealTimeSkillGroupAndService(&entry, &groupID, &serviceID);
    agents.AgentStateTable(agent, wzu::AS_RT_SKILL_GROUP_SKILL_TARGET_ID, groupID, false);
    AgentGroupPerform* group = agents.FindAgentGroupPerformBySkillTargetID(groupID);
    entry.SetActiveSkillGroupAndPQ(groupID, group != nullptr ? GetAgentGroupStatistics().GetPQID(*group) : 0);
    agents.AgentStateTable(agent, wzu::AS_RT_SERVICE_SKILL_TARGET_ID, serviceID, false);
}

// Empty, or digits with an optional leading '+'.
bool IsDialNumber(const std::string& text) {
    // The empty text passes because the loop never runs. "+4930" passes since the sign is skipped
    // at index 0 only; "49+30" fails at index 2 and "12-3" at its dash. A lone "+" passes too.
    for (size_t i = 0; i < text.size(); ++i) {
        // std::isdigit is undefined for negative arguments, which a plain char above 127 can give,
        // hence the cast.
        const auto c = static_cast<unsigned char>(text[i]);
        if (i == 0 && c == '+') continue;
        if (std::isdigit(c) == 0) return false;
    }
    return true;
}

// Rank of a task in the choice of the real-time skill group: a task replaces the choice when its own
// rank is at least the current one (the later of equals wins).
int TaskRank(int32_t state) {
    // Rank 0 keeps a task out of the choice altogether. TS_ACTIVE has no rank here because the
    // caller takes an active task at once, before it asks for a rank.
    switch (state) {
        case ts::TS_WRAPUP:
            return 5;
        case ts::TS_PAUSED:
            return 4;
        case 0:  // TS_PRE_CALL
        case ts::TS_OFFERED:
            return 3;
        case ts::TS_INTERRUPTED:
            return 2;
        case ts::TS_NOT_READY:
            return 1;
        default:
            return 0;
    }
}

// Serves the trace line of SyncAgentState; the record itself carries the mode as its number.
const char* ModeText(int32_t mode) {
    if (mode == 1) return "R";
    if (mode == 0) return "NR";
    return "**UNKNOWN**";
}

}  // namespace

// Both results are set to 0 before anything else, so every early return means no skill group and
// no service. The two pointers are written without a test and must be valid, while a null entry is
// accepted. The ids come from one and the same task, so they always belong together.
void PeripheralAgents::FigureOutAgentRealTimeSkillGroupAndService(const MRDListEntry* entry,
                                                                  int32_t* skillGroup,
                                                                  int32_t* service) const {
    *skillGroup = 0;
    *service = 0;
    if (entry == nullptr) {
        if (TraceTaskEvents())
            LNQTraceMessage("Peripheral::FigureOutAgentRealTimeSkillGroupAndService - Invalid MRDID ");
        return;
    }
    // The count and the list are two separate answers of the entry and may disagree. That is why
    // the single-task case tests the list for emptiness before it calls front(), which is
    // undefined on an empty vector.
    const int32_t count = entry->GetNumTasks();
    if (count == 0) return;
    // The entry's own list: its tasks are the agent's whatever agent id they or the entry hold (a
    // temporary agent's id is negative, a renumbered agent's differs from its tasks').
    const std::vector<TaskRecord*> tasks = entry->ListTasks();
    // A single task is taken whatever its state, even one that TaskRank gives 0. With several
    // tasks such a task could not be chosen.
    if (count == 1) {
        if (tasks.empty()) {
            if (TraceTaskEvents())
                LNQTraceMessage(
                    "Peripheral::FigureOutAgentRealTimeSkillGroupAndService - NumTasks(%ld) doesn't match "
                    "the "
                    "Task Count(%ld) ",
                    0L, static_cast<long>(count));
            return;
        }
        *skillGroup = tasks.front()->GetSkillGroupSkillTargetID();
        *service = tasks.front()->GetServiceSkillTargetID();
        return;
    }
    // Tasks in the states offered, paused, offered rank 3, 4, 3: the first is chosen, the second
    // replaces it, and the third is passed over because 3 is below 4. Two tasks in wrap-up both
    // rank 5, so the later one stays.
    const TaskRecord* chosen = nullptr;
    int rank = 0;
    for (TaskRecord* task : tasks) {
        const int32_t state = task->GetState();
        // An active task beats every rank and ends the search, so of several active tasks the
        // first in the list counts, unlike the ranked states, where the later of equals does.
        if (state == ts::TS_ACTIVE) {
            chosen = task;
            break;
        }
        const int taskRank = TaskRank(state);
        // The test for 0 is needed on its own: rank starts at 0, so the comparison alone would let
        // an unranked task through as the first choice.
        if (taskRank == 0 || taskRank < rank) continue;
        chosen = task;
        rank = taskRank;
    }
    // Reached when no task is active or ranked, or when the list is empty although the count is
    // above one. The caller then gets the two zeros set at the start.
    if (chosen == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::FigureOutAgentRealTimeSkillGroupAndService - task not found on PID:%d!",
                        m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
        return;
    }
    *skillGroup = chosen->GetSkillGroupSkillTargetID();
    *service = chosen->GetServiceSkillTargetID();
}

namespace {

// Three things hang on this answer: which skill group id the Zelvo values show, whether a voice
// line's group can carry a precision queue, and whether the remote number is checked as a dial
// number.
bool RealTimeWithPrioritySubGroups() {
    return GetAgentPriorityGroups().HasPrioritySubGroups();
}

// The active skill group Zelvo shows for the agent's line: with priority sub-groups, the base skill group
// the configuration names for it (its own id when it names none).
int32_t QexSkillGroupSkillTargetID(AgentGroupPerform* group, int32_t groupID) {
    // Only the entry's value for Zelvo goes through this mapping; the real-time record keeps the
    // group's own id. With priority sub-groups, group 5001 whose base is 5000 gives 5000, and with
    // a base of 0 or less it gives 5001. A null group returns the id passed in, which is 0 for a
    // line without a group.
    if (group == nullptr || !RealTimeWithPrioritySubGroups()) return groupID;
    const int32_t base = GetAgentGroupStatistics().GetBaseSkillTargetID(*group);
    return base > 0 ? base : groupID;
}

// The statistics object of the skill group a voice line names: a priority sub-group without a skill group
// of its own names its base's.
AgentGroupPerform* LineSkillGroup(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry,
                                  int32_t number) {
    // The direct lookup by peripheral number goes first. Only when it fails is the agent's
    // membership with that number in this MRD looked up, then that membership's base, then the
    // base's active skill group. A gap at any step gives null, which WriteLineSkillGroup writes as
    // group 0.
    AgentGroupPerform* group = agents.FindAgentGroupPerformByPeripheralNumber(number);
    if (group != nullptr) return group;
    AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, &entry);
    AgentSkillGroup* base = m != nullptr ? GetAgentPriorityGroups().BaseMembershipOf(agent, *m) : nullptr;
    return base != nullptr ? base->GetActiveSkillGroup() : nullptr;
}

// The invoke id of the call an agent talks on or works on, written once.
void WriteCallInvokeID(PeripheralAgents& agents, Agent& agent, int32_t state) {
    // Setting the id back to -1 is what makes it go out once: the next call finds nothing to
    // write. In any other state the id is left alone and waits until the agent is talking or
    // active.
    if ((state == as::TALKING || state == as::ACTIVE) && agent.GetActiveCallInvokeID() != -1) {
        agents.AgentStateTable(agent, wzu::AS_SGRT_CALL_INVOKE_ID, agent.GetActiveCallInvokeID(), false);
        agent.SetActiveCallInvokeID(-1);
    }
}

// The skill group of a voice line's work (none: 0), after the call's invoke id, in the real-time record and
// in the entry's active skill group and precision queue.
void WriteLineSkillGroup(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry,
                         AgentGroupPerform* group, int32_t state) {
    WriteCallInvokeID(agents, agent, state);
    // A missing group is written as 0, not left out, so the element is present for each voice line
    // handled here.
    const int32_t groupID = group != nullptr ? GetAgentGroupStatistics().GetSkillTargetID(*group) : 0;
    agents.AgentStateTable(agent, wzu::AS_RT_SKILL_GROUP_SKILL_TARGET_ID, groupID, false);
    // qvo-tdm's skill groups are never precision queues.
    const bool queue = group != nullptr && !RealTimeWithPrioritySubGroups();
    // Precision queue 0 goes with a missing group as well as with priority sub-groups. The group
    // id stored here can differ from the one just written to the record, because the base group
    // may replace it.
    entry.SetActiveSkillGroupAndPQ(QexSkillGroupSkillTargetID(group, groupID),
                                   queue ? GetAgentGroupStatistics().GetPQID(*group) : 0);
}

// The state of an agent in an MRD, its reason, its times in the state, at the task level and logged in, its
// direction and whether it holds a call or pauses a task.
void WriteStateElements(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry, int32_t mrdID,
                        int32_t reason, int32_t inState) {
    // The entry holds the agent's internal state; the record takes the form that AgentStateToWZU
    // gives. Reason and time in the state come from the caller, since the voice paths may take the
    // time from a line instead of the entry.
    agents.AgentStateTable(agent, wzu::AS_RT_AGENT_STATE, AgentStateToWZU(entry.GetState()), false);
    agents.AgentStateTable(agent, wzu::AS_RT_AVAILABLE_IN_MRD, entry.GetAvailabilityStatus(), false);
    agents.AgentStateTable(agent, wzu::AS_RT_REASON_CODE, reason, false);
    agents.AgentStateTable(agent, wzu::AS_RT_DURATION_AGENT_STATE, inState, false);
    agents.AgentStateTable(agent, wzu::AS_RT_DURATION_TASK_LEVEL, entry.GetDurationCurrentTaskLevel(), false);
    agents.AgentStateTable(agent, wzu::AS_RT_DURATION_LOGIN, entry.GetDurationLogin(), false);
    agents.AgentStateTable(agent, wzu::AS_RT_DIRECTION, agent_cti::GetDirectionType(agent, mrdID), false);
    // For voice this reads the agent's stored count of held lines and does not look at the lines
    // themselves. UpdateAgentLineSGRealTime therefore stores a fresh count before it comes here.
    // Other MRDs have no lines and use a paused task instead.
    const bool onHold = mrdID == kVoiceMRD ? agent.GetLinesOnHold() > 0 : entry.HasPausedTask();
    agents.AgentStateTable(agent, wzu::AS_RT_ON_HOLD, onHold ? 1 : 0, false);
}

// The voice elements of the agent's phone and party: phone type, remote number (one that is not a dial
// number goes as none), supervisor assist, destination and network target.
void WriteVoicePartyElements(PeripheralAgents& agents, Agent& agent, const char* caller) {
    agents.AgentStateTable(agent, wzu::AS_RT_PHONE_TYPE, agent.GetPhoneType(), false);
    // This is a copy, so clearing it below affects the record only and the agent keeps its number.
    std::string remote = agent.GetRemotePhoneNumber();
    // qvo-tdm passes the number on as the agent has it.
    if (!RealTimeWithPrioritySubGroups() && !IsDialNumber(remote)) {
        LNQTraceMessage("Peripheral::%s - invalid dialNumber, resetting dialnumber to null ", caller);
        remote.clear();
    }
    agents.AgentStateStringTable(agent, wzu::AS_RT_REMOTE_PHONE_NUMBER, remote, false);
    agents.AgentStateTable(agent, wzu::AS_RT_REQUEST_SUPERVISOR_ASSIST,
                           agent.GetSupervisorAssistFlag() ? 1 : 0, false);
    agents.AgentStateTable(agent, wzu::AS_RT_DESTINATION, agent.GetDestinationType(), false);
    // -1 stands for no network target. The element is then left out, because it adds a target and
    // there is none to add.
    if (agent.GetNetworkTargetID() != -1)
        agents.AgentStateTable(agent, wzu::AS_RT_NETWORK_TARGET_ID_ADD, agent.GetNetworkTargetID(), false);
}

}  // namespace

// Adds the real-time elements of one MRD to the pending message: the MRD id, the work elements,
// state and times, for voice the party and the line's call, and last the CTI session, which
// carries the close flag. The line index matters for voice only, and a negative one means no line.
// With queueTrace an agent state trace record follows. An MRD the agent does not have returns
// before anything is written, so close has no effect then.
void PeripheralAgents::SendAgentRealTime(Agent& agent, int32_t line, bool extensionChanged, int32_t reason,
                                         int32_t skillGroupNumber, bool queueTrace, int32_t mrdID, bool close,
                                         const char* caller) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::SendAgentRealTime - MRD not found for the domain ID %d for Agent (%s-%s)", mrdID,
            agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str());
        return;
    }
    const bool voice = mrdID == kVoiceMRD;
    const int32_t state = entry->GetState();
    // The MRD id goes ahead of the other elements because those that follow it belong to that MRD.
    AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
    AgentLine* currentLine = nullptr;
    // What the agent state trace record takes of the current line's call: its id and the line's router call
    // key when the line's connection has a call, the call's router call key when the call is known.
    AgentLineCallValues lineCall;
    int32_t lineRouterCallKey = -1;
    if (IsWorkingState(state)) {
        if (voice) {
            AgentInstrument* instrument = agent.GetInstrument();
            currentLine = instrument != nullptr && line >= 0 ? instrument->GetLineByIndex(line) : nullptr;
            // A working voice agent without a usable line (negative index, no instrument, or no
            // line at that index) has group and service written as 0. Campaign, query rule and
            // customer elements are not touched here, unlike in ClearWorkingElements.
            if (currentLine == nullptr) {
                AgentStateTable(agent, wzu::AS_RT_SKILL_GROUP_SKILL_TARGET_ID, 0, false);
                entry->SetActiveSkillGroupAndPQ(0, 0);
                AgentStateTable(agent, wzu::AS_RT_SERVICE_SKILL_TARGET_ID, 0, false);
            } else {
                WriteLineSkillGroup(
                    *this, agent, *entry,
                    LineSkillGroup(*this, agent, *entry, currentLine->GetSkillGroupPeripheralNumber()),
                    state);
                // A line without a service keeps -1: the record says none (0), as for no line at all.
                const int32_t service = currentLine->GetServiceSkillTargetID();
                AgentStateTable(agent, wzu::AS_RT_SERVICE_SKILL_TARGET_ID, service >= 0 ? service : 0, false);
                // Call id and the line's router call key are taken together or not at all, so the
                // trace record never pairs a key from the line with call id -1 of an unconnected
                // line.
                if (currentLine->GetConnection().m_CallID != -1) {
                    lineCall.callID = currentLine->GetConnection().m_CallID;
                    lineRouterCallKey = currentLine->GetRouterCallKey();
                }
            }
        } else {
            WriteTaskWorkElements(*this, agent, *entry);
            WriteCallInvokeID(*this, agent, state);
        }
    } else {
        ClearWorkingElements(*this, agent, *entry);
    }
    // While the agent talks on a known voice line, the time in the state is that line's own. In
    // every other case, other MRDs included, it is the entry's.
    WriteStateElements(*this, agent, *entry, mrdID, reason,
                       voice && state == as::TALKING && currentLine != nullptr
                           ? currentLine->GetDurationCurrentState()
                           : entry->GetDurationCurrentState());
    if (voice) {
        // The caller decides whether the extension goes out. SyncAgentState passes true so that a
        // full synchronisation carries it for voice.
        if (extensionChanged) AgentStateStringTable(agent, wzu::AS_RT_EXTENSION, agent.GetExtension(), false);
        WriteVoicePartyElements(*this, agent, caller);
        // currentLine is set only in a working state, so an agent who is not working sends no call
        // elements even when a valid line index was passed.
        if (currentLine != nullptr) {
            AgentLineCallValues found;
            if (agent_line_call::SendLineCallRealTime(*this, agent, *entry, *currentLine, &found)) {
                // The three parts of the key are copied singly because lineCall already holds the
                // call id from the line's connection; assigning the whole of found would overwrite
                // it. When the call gives no values, the defaults of lineCall stand.
                lineCall.routerCallKeyDay = found.routerCallKeyDay;
                lineCall.routerCallKey = found.routerCallKey;
                lineCall.routerCallKeySequence = found.routerCallKeySequence;
            }
        }
    }
    // This has to stay the last element written here: with close set it ends the agent's record,
    // and an element added after it would open a new one.
    AgentStateTable(agent, wzu::AS_RT_CTI_SESSION_OPEN, agent.GetCTIClientStatus(), close);
    if (!queueTrace) return;
    if (mrdID != kVoiceMRD)
        QVOTraceMessage(FAIL_MESSAGE, "Peripheral::SendAgentRealTime - invalid MRD %d on PID:%d!", mrdID,
                        peripheralID);
    if (m_Peripheral == nullptr) return;
    AgentStateTraceRecord trace;
    trace.skillGroupNumber = skillGroupNumber;
    trace.eventCode = agent_batch::TraceEventCode(state);
    trace.state = state;  // the stream writes its WZU form
    trace.reason = reason;
    // The direction is worked out the same way as for the record's own direction element, so the
    // trace and the real-time record agree.
    trace.direction = agent_cti::GetDirectionType(agent, mrdID);
    trace.mrdID = mrdID;
    trace.lineRouterCallKey = lineRouterCallKey;
    trace.callID = lineCall.callID;
    trace.routerCallKeyDay = lineCall.routerCallKeyDay;
    trace.routerCallKey = lineCall.routerCallKey;
    trace.routerCallKeySequence = lineCall.routerCallKeySequence;
    GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, agent, trace);
}

// Refreshes skill group and service of one MRD from all the agent's lines, or from its tasks
// outside voice, where SendAgentRealTime looks at a single line. The short form (full false) stops
// after these, plus the on-hold element when due, and closes the record if asked. The full form
// adds state, times, party and CTI session, and for each line whose call is sent a trace record.
// An unknown MRD writes nothing and closes nothing.
void PeripheralAgents::UpdateAgentLineSGRealTime(Agent& agent, int32_t mrdID, bool close, bool full) {
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::UpdateAgentLineSGRealTime - MRD not found for the domain ID %d for Agent(%s-%s)",
            mrdID, agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str());
        return;
    }
    const bool voice = mrdID == kVoiceMRD;
    const int32_t state = entry->GetState();
    const bool working = IsWorkingState(state);
    // The reason code the full record carries: only a not-ready or logged-out voice state has one.
    int32_t reason = 0;
    // Outside voice the instrument stays null, so currentLine below is null too and the time in
    // the state comes from the entry.
    AgentInstrument* instrument = voice ? agent.GetInstrument() : nullptr;
    if (voice) {
        AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD, false);
        int32_t held = 0;
        int32_t number = -1;
        // What the agent state trace records of the lines' calls take of a line in a working state.
        int32_t callID = -1;
        int32_t lineRouterCallKey = -1;
        // The upper bound is included: kMaxHandle is itself a valid index to ask for. Indexes
        // without a line give null and are skipped.
        for (int32_t i = 0; instrument != nullptr && i <= AgentLine::kMaxHandle; ++i) {
            const AgentLine* line = instrument->GetLineByIndex(i);
            if (line == nullptr) continue;
            // Held lines are counted in every agent state, before the test for working, because
            // the on-hold count is stored for agents who are not working as well.
            if (line->GetLineState() == 2) ++held;
            if (working) {
                if (line->GetServiceSkillTargetID() >= 0)
                    AgentStateTable(agent, wzu::AS_RT_SERVICE_SKILL_TARGET_ID,
                                    line->GetServiceSkillTargetID(), false);
                // The last line that names a group decides, and a line without one does not reset
                // it. With numbers 10, -1 and 12 on three lines the result is 12; with 10 and -1
                // it stays 10.
                if (line->GetSkillGroupPeripheralNumber() >= 0)
                    number = line->GetSkillGroupPeripheralNumber();
                if (line->GetConnection().m_CallID != -1) {
                    callID = line->GetConnection().m_CallID;
                    lineRouterCallKey = line->GetRouterCallKey();
                }
            }
            if (!full || m_Peripheral == nullptr) continue;
            AgentLineCallValues call;
            // A line whose call gives no values gets no trace record; the loop goes on with the
            // next line, and what was counted from this one still holds.
            if (!agent_line_call::SendLineCallRealTime(*this, agent, *entry, *line, &call)) continue;
            const int32_t lineNumber = line->GetSkillGroupPeripheralNumber();
            const AgentSkillGroup* m =
                lineNumber == -1 ? nullptr : agent.FindSkillGroupByPeripheralNumberInMRD(lineNumber, entry);
            AgentStateTraceRecord trace;
            trace.skillGroupNumber = lineNumber;
            trace.eventCode = agent_batch::TraceEventCode(state);
            // The reason is that of the agent's membership in the line's skill group, not that of
            // the MRD entry. It is 0 when the line names no group or the agent has no such
            // membership.
            trace.reason = m != nullptr ? m->GetReasonCode() : 0;
            trace.state = state;
            trace.direction = agent_cti::GetDirectionType(agent, kVoiceMRD);
            trace.mrdID = kVoiceMRD;
            trace.lineRouterCallKey = lineRouterCallKey;
            trace.callID = callID;
            trace.routerCallKeyDay = call.routerCallKeyDay;
            trace.routerCallKey = call.routerCallKey;
            trace.routerCallKeySequence = call.routerCallKeySequence;
            GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, agent, trace);
        }
        // SetLinesOnHold stands first in the condition so that it runs in both forms. Put behind
        // the test of full, it would be skipped in the full form, and WriteStateElements would
        // report on-hold from an outdated count. The short form writes the element only when
        // SetLinesOnHold returns true.
        if (agent.SetLinesOnHold(held) && !full)
            AgentStateTable(agent, wzu::AS_RT_ON_HOLD, held > 0 ? 1 : 0, false);
        // This comes after the loop because only then is it known which line's group number
        // stands. When no line names a group, null is passed and the group goes out as 0.
        if (working) {
            WriteLineSkillGroup(*this, agent, *entry,
                                number >= 0 ? LineSkillGroup(*this, agent, *entry, number) : nullptr, state);
        } else {
            ClearWorkingElements(*this, agent, *entry);
            if (state == as::NOT_READY || state == as::LOGOUT) reason = entry->GetReasonCode();
        }
    } else {
        // The elements that follow belong to this MRD.
        AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
        // Outside voice there is no separate clearing for states that are not working: the tasks
        // decide alone, and an agent without tasks gets 0 for group and service.
        WriteTaskWorkElements(*this, agent, *entry);
        WriteCallInvokeID(*this, agent, state);
    }
    // The short form has no last element that takes the close flag, since what was written last
    // depends on the path. The record is therefore closed by a call of its own.
    if (!full) {
        if (close) CloseAgentStateRecord(agent);
        return;
    }
    // The current line serves only for the time in the state below; group and service were already
    // taken from all lines.
    const AgentLine* currentLine = instrument != nullptr && agent.GetCurrentLine() >= 0
                                       ? instrument->GetLineByIndex(agent.GetCurrentLine())
                                       : nullptr;
    WriteStateElements(*this, agent, *entry, mrdID, reason,
                       state == as::TALKING && currentLine != nullptr ? currentLine->GetDurationCurrentState()
                                                                      : entry->GetDurationCurrentState());
    if (voice) WriteVoicePartyElements(*this, agent, "UpdateAgentLineSGRealTime");
    // As in SendAgentRealTime, the close flag travels with this element, so nothing may be written
    // for the record after it.
    AgentStateTable(agent, wzu::AS_RT_CTI_SESSION_OPEN, agent.GetCTIClientStatus(), close);
}

// Sends one MRD as a complete record: room is reserved first, the elements are added with the
// record left open, and the close follows separately. Because the close does not depend on
// SendAgentRealTime, the record ends even when the agent does not have the MRD. No reason (0) and
// no trace record go with it, and the current line is passed for voice only.
void PeripheralAgents::SendAgentRealTimeAndState(Agent& agent, int32_t mrdID) {
    ReserveAgentStateRecords(agent);
    SendAgentRealTime(agent, mrdID == kVoiceMRD ? agent.GetCurrentLine() : -1, false, 0, -1, false, mrdID,
                      false);
    CloseAgentStateRecord(agent);
}

// Writes the agent's full state as a single record that runs through all its MRDs: an MRD id, the
// memberships in it, its real-time elements, then mode and task limits. After that the temporary
// not-routable marks of an interrupting, non-interruptible task are set again. It must run between
// the discard and the flush of SyncAgentStateTable to be part of a whole table.
void PeripheralAgents::SyncAgentState(Agent& agent, int32_t command) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    // Room for every MRD and membership is reserved before the first element. The writers drop an
    // element that no longer fits instead of starting another message, and without a reservation
    // they would open a plain table update, not a synchronisation.
    ReserveAgentRecord(agent, kTableUpdateSync);
    // Only whether command is 0 matters: any other value puts the same 1 into the record.
    if (command != 0) AgentStateTable(agent, wzu::AS_COMMAND, 1, false);
    AgentStateStringTable(agent, wzu::AS_PERIPHERAL_NUMBER_STRING, agent.GetPeripheralNumber(), false);
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        const int32_t mrdID = entry->GetMRDomainID();
        AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
        // A logged-out MRD is reduced to its id and state 0; memberships, times and limits are
        // left out.
        if (entry->GetState() == as::LOGOUT) {
            AgentStateTable(agent, wzu::AS_RT_AGENT_STATE, 0, false);
            continue;
        }
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
            AgentSkillGroup* membership = entry->GetSkillGroup(i);
            if (membership == nullptr) continue;
            const int32_t id = membership->GetSkillTargetID();
            // An inactive membership is still named, as a removal together with its state, but
            // without reason and times. Leaving it out would tell the receiver nothing about the
            // removal.
            if (!membership->IsActive()) {
                AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_REMOVE, id, false);
                AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
                AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, AgentStateToWZU(membership->GetState()),
                                false);
                continue;
            }
            AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, id, false);
            AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
            AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, AgentStateToWZU(membership->GetState()), false);
            AgentStateTable(agent, wzu::AS_SGRT_REASON_CODE, membership->GetReasonCode(), false);
            AgentStateTable(agent, wzu::AS_SGRT_DURATION_AGENT_STATE, membership->GetSecondsInState(), false);
            // The login time is that of the MRD entry, so all active memberships within one MRD
            // show the same value.
            AgentStateTable(agent, wzu::AS_SGRT_DURATION_LOGIN, entry->GetDurationLogin(), false);
            AgentStateTable(agent, wzu::AS_SGRT_PRIORITY, 0, false);
        }
        // The record is left open because mode, limits and task counts of the same MRD follow. The
        // current line is passed for every MRD, but SendAgentRealTime uses it only for voice.
        SendAgentRealTime(agent, agent.GetCurrentLine(), true, entry->GetReasonCode(), -1, false, mrdID,
                          false);
        AgentStateTable(agent, wzu::AS_RT_ROUTABLE, entry->GetMode(), false);
        AgentStateTable(agent, wzu::AS_RT_DURATION_AGENT_MODE, entry->GetDurationCurrentMode(), false);
        AgentStateTable(agent, wzu::AS_RT_MAX_TASK_LIMIT, entry->GetMaxTaskLimit(), false);
        AgentStateTable(agent, wzu::AS_RT_MAX_BEYOND_TASK_LIMIT, entry->GetMaxTaskBeyondLimit(), false);
        AgentStateTable(agent, wzu::AS_RT_PENDING_PRECALLS, entry->GetNumTasksPending(), false);
        AgentStateTable(agent, wzu::AS_RT_TASK_COUNT, entry->GetNumTasksInProgress(), false);
        AgentStateTable(agent, wzu::AS_RT_DURATION_TASK_LEVEL, entry->GetDurationCurrentTaskLevel(), false);
        const int32_t availability = entry->GetAvailabilityStatus();
        AgentStateTable(agent, wzu::AS_RT_AVAILABLE_IN_MRD, availability, false);
        if (DisplayAgentChanges()) {
            const char* avail = availability == 1 ? "HZX" : availability == 2 ? "App" : "Not";
            LNQTraceMessage(
                "SyncAgentState - On Periph '%d' MRD '%d' AgentID=%d(%s) Avail=%s State=%s(%d) DurS=%d "
                "Mode=%s "
                "DurM=%d MaxTasks=%d MaxBeyondTaskLimit=%dTasksPend=%d TasksInProg=%d DurTL=%d",
                peripheralID, mrdID, agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), avail,
                agent_batch::StateAbbreviation(entry->GetState()), AgentStateToWZU(entry->GetState()),
                entry->GetDurationCurrentState(), ModeText(entry->GetMode()), entry->GetDurationCurrentMode(),
                entry->GetMaxTaskLimit(), entry->GetMaxTaskBeyondLimit(), entry->GetNumTasksPending(),
                entry->GetNumTasksInProgress(), entry->GetDurationCurrentTaskLevel());
        }
    }
    // Three cases follow: no interrupting MRD is known, which is only traced; the MRD is known but
    // its entry is gone while rogue tasks run, which drops the interrupt; otherwise the agent is
    // made temporarily not routable again in its other MRDs.
    if (agent.IsWorkingOnNonInterruptibleTask()) {
        const int32_t interrupting = agent.GetInterruptingMRDomainID();
        MRDListEntry* interruptingEntry = interrupting != -1 ? agent.GetMRDListEntry(interrupting) : nullptr;
        if (interrupting == -1) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::SyncAgentState - invalid interruptingMRDomainID on agent %s on PID:%d!",
                agent.GetPeripheralNumber().c_str(), peripheralID);
        } else if (interruptingEntry == nullptr && agent.IsWorkingOnRogueNonInterruptibleTask()) {
            // The interrupting MRD entry is gone: the interrupt cannot stand; its fields and the rogue
            // flags are cleared so the agent is not left interrupted by nothing.
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::SyncAgentState - MRD %d not interrupting agent %s on PID:%d!",
                            interrupting, agent.GetPeripheralNumber().c_str(), peripheralID);
            agent.SetInterruptingMRDomainID(-1);
            agent.SetInterruptingInvokeID(-1);
            agent.ClearWorkingOnRogueNonInterruptibleTask();
            agent.SetSentTempNotRoutableForInterruptingDomain(false);
        } else {
            AgentInterruptServices& interrupts = GetAgentInterruptServices();
            for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
                MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
                // The interrupting MRD is left out because the agent works there; only rogue
                // tasks, handled further down, block it too. Logged-out MRDs are skipped.
                if (entry == nullptr || entry->GetMRDomainID() == interrupting ||
                    entry->GetState() == as::LOGOUT)
                    continue;
                if (m_Peripheral != nullptr)
                    interrupts.SetTempNotRoutable(*m_Peripheral, agent, *entry, true);
            }
            if (DisplayAgentChanges())
                LNQTraceMessage(
                    "SyncAgentState - Making AgentID '%d' Temp Not Routable in all MRDs except MRD '%d'",
                    agent.GetSkillTargetID(), interrupting);
            // interruptingEntry can be dereferenced here: a missing entry together with rogue
            // tasks was taken by the branch above. When the entry is missing without rogue tasks,
            // this block is not entered and the pointer stays unused.
            if (agent.IsWorkingOnRogueNonInterruptibleTask()) {
                if (m_Peripheral != nullptr)
                    interrupts.SetTempNotRoutable(*m_Peripheral, agent, *interruptingEntry, true);
                // The flag records whether the interrupting MRD itself was included, so it is set
                // in one branch and cleared in the other; a value from an earlier run never
                // survives.
                agent.SetSentTempNotRoutableForInterruptingDomain(true);
                if (DisplayAgentChanges())
                    LNQTraceMessage(
                        "SyncAgentState - Making AgentID '%d' Temp Not Routable in the Interrupting MRD '%d' "
                        "because the Agent is working on Rogue Tasks in other MRDs",
                        agent.GetSkillTargetID(), interrupting);
            } else {
                agent.SetSentTempNotRoutableForInterruptingDomain(false);
            }
        }
    }
    // Every way through ends the record: an open record would run into the next agent's.
    CloseAgentStateRecord(agent);
}

// Runs only when the peripheral exists, its PD service is active and bit 0 of the agent table
// flags is set; otherwise the flags stay as they are, and a later call can still do the work.
void PeripheralAgents::SyncAgentStateTable(int32_t command) {
    if (m_Peripheral == nullptr || !IsPDServiceActive() || (m_Peripheral->GetAgentTableFlags() & 1) == 0)
        return;
    // The flags are cleared before the agents are written, so this run does not wipe out a flag
    // that is set while it goes on.
    m_Peripheral->ClearAgentTableFlags();
    if (DisplayAgentChanges())
        LNQTraceMessage("SyncAgentStateTable - On Peripheral %d", m_Peripheral->GetPeripheralID());
    // Updates still pending are dropped unsent, since every listed agent's full state follows.
    // Flushing them here instead would put changes in front of a table that repeats them.
    DiscardAgentStates();
    for (Agent* agent : ListAgents()) SyncAgentState(*agent, command);
    // The last message is usually only partly filled and has to be sent by hand. It must go before
    // the completion notice, which is sent directly and would otherwise overtake these records.
    FlushAgentStates();
    SendSyncComplete();
}
