// The QTF's agent state batches applied to the agent model, the voice MRD's update after an agent's
// records, the agent's lines and calls, and the login limits of the peripheral.
#include <memory>
#include <string>
#include <vector>

#include "config/model_objects/device_target.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_read.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/agent_state_table_form.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

namespace as = agent_state;
using agent_batch::AgentDeviceRecord;
using agent_batch::AgentStateRecord;
using agent_batch::WZUState;

using agent_env::DisplayAgentChanges;

std::string NowText() {
    return FormatFileTimeText(GetGlobalInformation()->GetCurrentTime());
}

// Null covers both "no such membership" and "present but inactive", so callers can take null as
// the sign to activate. Calling it again after ActivateSkillGroup shows whether that worked.
AgentSkillGroup* ActiveVoiceMembership(Agent& agent, int32_t number, MRDListEntry* voice) {
    AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, voice);
    return m != nullptr && m->IsActive() ? m : nullptr;
}

}  // namespace

// ---- agent state batches ----

bool PeripheralAgents::UpdateAgentStateTable(const uint8_t* data, size_t length) {
    // The id is needed even without a peripheral, because the trace of the refusal below prints
    // it; -1 then stands in.
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    agent_batch::BatchReader reader(data, length);
    int32_t count = 0;
    // The peripheral is tested before the count is read. This is the only refusal of the whole
    // batch: once the count is read the method returns true, even if single records are skipped or
    // the tail is cut off.
    if (m_Peripheral == nullptr || !reader.ReadCount(&count)) {
        LNQTraceMessage(
            "Peripheral::UpdateAgentStateTable - body of %zu bytes on Peripheral %d is too short "
            "or has no valid count: dropped",
            data != nullptr ? length : size_t{0}, peripheralID);
        return false;
    }
    if (DisplayAgentChanges() && (LNQGetTraceMask() & 0x2) != 0)
        LNQTraceMessage("AgentStateUpdate (QVO Time=%s) - Updating %d Agent Records on Peripheral %d",
                        NowText().c_str(), count, peripheralID);

    // The CTI agent events of the batch, owned here and sent after the last record.
    std::vector<std::unique_ptr<agent_cti::PendingCTIAgentEvent>> events;
    // The agent of the current run of consecutive records. The voice state is worked out once per
    // run, not per record: A, A, B closes twice, while A, B, A closes three times, with A closed
    // at the end of each of its runs.
    Agent* previous = nullptr;
    // The voice state before the first record of the run, kept for the "from" side of the trace
    // line that sums up the run.
    int32_t oldVoiceState = as::UNKNOWN;
    int32_t lastSkillGroupNumber = -1;
    std::vector<int32_t> numbers;
    // Agents whose voice state was closed: their precision-queue memberships may go at a logout, but only
    // after the CTI events, which still name those memberships, are sent.
    std::vector<Agent*> closed;
    // Captures the run's variables by reference, so it must be called before they are reset for
    // the next agent. The voice state is updated first because the trace reads the new state from
    // the entry. With no open run it does nothing.
    auto closeAgent = [&] {
        if (previous == nullptr) return;
        UpdateVoiceMRDState(previous, lastSkillGroupNumber);
        closed.push_back(previous);
        const MRDListEntry* voice = previous->GetMRDListEntry(kVoiceMRD);
        if (voice != nullptr)
            TraceAgentStateUpdateRecord(previous, kVoiceMRD, numbers, oldVoiceState, voice->GetReasonCode());
    };

    for (int32_t index = 0; index < count; ++index) {
        AgentStateRecord record;
        if (!reader.Next(&record)) {
            LNQTraceMessage(
                "Peripheral::UpdateAgentStateTable - record %d of %d on Peripheral %d runs past the "
                "end of the message (offset %zu of %zu): the rest of the batch is dropped",
                index + 1, count, peripheralID, reader.Offset(), length);
            // Records already read stay applied. The open run is still closed, and the CTI events
            // gathered so far are still sent.
            break;
        }
        const char* extension = GetValidExtension(record.extension.c_str());
        // Skipping leaves the current run open, so an unusable record between two records of the
        // same agent does not split them into two runs.
        if (ValidateAgentPeripheralNum(record.peripheralNumber.c_str()) == 0) continue;
        Agent* agent = FindAgentByPeripheralNumber(record.peripheralNumber.c_str());
        if (agent == nullptr) {
            // A logout for an agent that is not known here is dropped without a trace, as there is
            // no state to take back.
            if (record.state != as::LOGOUT)
                LNQTraceMessage(
                    "Peripheral::UpdateAgentStateTable - Received WBKR agent state update for agent "
                    "with unknown peripheral number %s.  Update will be ignored",
                    record.peripheralNumber.c_str());
            continue;
        }
        if (agent != previous) {
            // The former agent's record must be completed before room is reserved and elements are
            // written for the new one. Its group numbers and last group number are still needed
            // here and are cleared only afterwards.
            closeAgent();
            ReserveWZUAgentMessage(kTableUpdate, kRoomPerMembership * agent->GetNumSkillGroups());
            numbers.clear();
            lastSkillGroupNumber = -1;
        }
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        // Read only at the start of a run, before any of its records changes the state. It also
        // has to come after closeAgent, which still prints the former agent's old state.
        if (agent != previous) oldVoiceState = voice != nullptr ? voice->GetState() : as::UNKNOWN;
        previous = agent;
        if (voice == nullptr) {
            // The agent's voice entry is missing: this agent is skipped, the rest of the batch goes on.
            QVOTraceMessage(FAIL_CONFIG, "Peripheral::UpdateAgentStateTable - voiceMRD not found on PID:%d!",
                            peripheralID);
            // With no open run, closeAgent passes over this agent, so no voice state is computed
            // for it. The agent before it was already closed above.
            previous = nullptr;
            continue;
        }
        // The reservation at the start of the run covers the agent's memberships; this one adds
        // room for the elements of each single record.
        ReserveWZUAgentMessage(kTableUpdate, kRoomPerMembership);
        AgentSkillGroup* membership = nullptr;
        if (DisplayAgentChanges() &&
            agent->IsTracing(agent->FindSkillGroupByPeripheralNumberInMRD(record.skillGroupNumber, voice)))
            LNQTraceMessage(
                " - PID=%d AGSTID=%d Periph#=%s Ext=%s SG#=%d Dur=%d State=%s CurrentLine=%d "
                "Reason=%d NetworkTID=%d NumLines=%d AgentObj=0x%x",
                peripheralID, agent->GetSkillTargetID(), record.peripheralNumber.c_str(),
                extension != nullptr ? extension : "", record.skillGroupNumber, record.duration,
                agent_batch::StateAbbreviation(record.state), record.currentLine, record.reason,
                record.networkTargetID, record.numLines,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(agent)));
        AgentStateTable(*agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD, false);
        // Skill-group activation and the network target.
        if (record.skillGroupNumber != -1) {
            // The membership has to be active before SetAgentSkillGroupState further down applies
            // the record's state to it. Activation starts it in NOT_READY, and the elements below
            // report exactly that; the real state follows in its own group of elements.
            if (ActiveVoiceMembership(*agent, record.skillGroupNumber, voice) == nullptr) {
                agent_states::ActivateSkillGroup(*agent, record.skillGroupNumber, as::NOT_READY, kVoiceMRD,
                                                 record.duration);
                // Stays null if the activation did not take effect, and then no add is reported
                // for a group the agent is not active in.
                membership = ActiveVoiceMembership(*agent, record.skillGroupNumber, voice);
                if (membership != nullptr) {
                    const int32_t id = membership->GetSkillTargetID();
                    AgentStateTable(*agent, wzu::AS_SKILL_GROUP_ID_ADD, id, false);
                    AgentStateTable(*agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
                    AgentStateTable(*agent, wzu::AS_SGRT_AGENT_STATE, WZUState(as::NOT_READY), false);
                    AgentStateTable(*agent, wzu::AS_SGRT_REASON_CODE, record.reason, false);
                    AgentStateTable(*agent, wzu::AS_SGRT_DURATION_AGENT_STATE, record.duration, false);
                    AgentStateTable(
                        *agent, wzu::AS_SGRT_DURATION_LOGIN,
                        agent_cti::GetDurationLoginTime(*agent, record.skillGroupNumber, kVoiceMRD), false);
                    AgentStateTable(*agent, wzu::AS_SGRT_PRIORITY, 0, false);
                }
            }
            // Only a device target the configuration knows is compared with the agent's: an unknown id
            // neither takes the agent's place nor removes the one it holds at the central controller.
            QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
            // Both -1 and 0 count as "no network target" in a record. The block pointer is tested
            // before it is dereferenced for the configuration lookup.
            if (record.networkTargetID != -1 && record.networkTargetID != 0 && block != nullptr &&
                FindDeviceTarget(*block, record.networkTargetID) != nullptr) {
                const int32_t held = agent->GetNetworkTargetID();
                if (held != -1 && held != record.networkTargetID) {
                    AgentStateTable(*agent, wzu::AS_RT_NETWORK_TARGET_ID_REMOVE, held, false);
                } else if (held == -1) {
                    agent->SetNetworkTargetID(record.networkTargetID);
                    // The id is read back after setting it, so the add is reported only if the
                    // agent really holds the target now.
                    if (agent->GetNetworkTargetID() == record.networkTargetID)
                        AgentStateTable(*agent, wzu::AS_RT_NETWORK_TARGET_ID_ADD, record.networkTargetID,
                                        false);
                }
            }
        }
        // The extension ("-1": no change).
        if (extension != nullptr && agent->SetExtensionNumber(extension, nullptr) != 0)
            AgentStateStringTable(*agent, wzu::AS_RT_EXTENSION, agent->GetExtension(), false);
        // The line records.
        agent_batch::UpdateInstruments(peripheralID, *agent, record);
        // A logout takes the membership (or every active voice membership) out of the record.
        if (record.state == as::LOGOUT) {
            // Writes the logout elements of one membership. It runs before
            // SetAgentSkillGroupState, while the memberships the agent is leaving still count as
            // active; an inactive one is passed over and gets no removal.
            auto remove = [&](AgentSkillGroup* m) {
                if (m == nullptr || !m->IsActive()) return;
                const int32_t id = m->GetSkillTargetID();
                AgentStateTable(*agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
                AgentStateTable(*agent, wzu::AS_SGRT_AGENT_STATE, WZUState(as::LOGOUT), false);
                AgentStateTable(*agent, wzu::AS_SGRT_REASON_CODE, record.reason, false);
                AgentStateTable(*agent, wzu::AS_SGRT_DURATION_AGENT_STATE, record.duration, false);
                AgentStateTable(*agent, wzu::AS_SGRT_PRIORITY, 0, false);
                AgentStateTable(*agent, wzu::AS_SKILL_GROUP_ID_REMOVE, id, false);
                // The last membership removed is the one the CTI event will name. For a logout
                // from all groups with three active memberships, that is the third.
                membership = m;
            };
            if (record.skillGroupNumber == -1) {
                for (int32_t i = 0; i < voice->GetNumSkillGroups(); ++i) remove(voice->GetSkillGroup(i));
            } else {
                remove(ActiveVoiceMembership(*agent, record.skillGroupNumber, voice));
            }
        }
        // The skill group's state, applied to the model.
        int32_t traceNumber = record.skillGroupNumber;
        // A logout from all groups has no number of its own, so the first active group stands for
        // it in the trace. This must be looked up before the state is applied below, while there
        // are still active groups to find.
        if (record.state == as::LOGOUT && traceNumber == -1)
            traceNumber = agent->GetFirstActiveSkillGroupNumber(kVoiceMRD);
        const int changed = agent_states::SetAgentSkillGroupState(*agent, record.state, record.duration,
                                                                  record.skillGroupNumber, record.currentLine,
                                                                  record.reason, kVoiceMRD);
        // LOGIN and LOGOUT are left out: the logout elements were written above, and a login keeps
        // whatever membership the activation step set. A login to a group that was already active
        // therefore queues its CTI event with a null membership.
        if (record.state != as::LOGIN && record.state != as::LOGOUT) {
            membership = agent->FindSkillGroupByPeripheralNumberInMRD(record.skillGroupNumber, voice);
            // An unchanged state writes no skill-group elements, but the membership found just
            // above still goes into the CTI event.
            if (changed != 0 && membership != nullptr && membership->IsActive() &&
                !membership->HasBeenDeleted()) {
                const int32_t id = membership->GetSkillTargetID();
                AgentStateTable(*agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
                AgentStateTable(*agent, wzu::AS_SGRT_AGENT_STATE, WZUState(record.state), false);
                AgentStateTable(*agent, wzu::AS_SGRT_REASON_CODE, record.reason, false);
                AgentStateTable(*agent, wzu::AS_SGRT_DURATION_AGENT_STATE, record.duration, false);
                AgentStateTable(*agent, wzu::AS_SGRT_PRIORITY, 0, false);
            }
        }
        // The agent state trace record of the record.
        AgentStateTraceRecord trace;
        trace.reason = record.reason;
        // The other states get no trace record here. READY and NOT_READY are traced once for the
        // whole voice domain, in UpdateAgentStateInMRD, when the overall state changes to one of
        // them.
        if (record.state == as::LOGOUT) {
            trace.skillGroupNumber = traceNumber;
            trace.eventCode = agent_batch::TraceEventCode(as::LOGOUT);
            trace.state = as::LOGOUT;
            GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, *agent, trace);
        } else if (record.state == as::LOGIN || record.state == as::RESERVED ||
                   record.state == as::WORK_READY || record.state == as::WORK_NOT_READY) {
            trace.skillGroupNumber = record.skillGroupNumber;
            trace.eventCode = agent_batch::TraceEventCode(record.state);
            trace.state = record.state;
            trace.direction = agent_cti::GetDirectionType(*agent, kVoiceMRD);
            GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, *agent, trace);
        }
        // Takes the resolved number, so after a logout from all groups the closing step is given
        // the first group that was active, not -1. The list on the next line keeps the number as
        // it came in the record.
        lastSkillGroupNumber = traceNumber;
        numbers.push_back(record.skillGroupNumber);
        CloseAgentStateRecord(*agent);
        // Queued instead of sent, so that the CTI side is told only after the voice state of each
        // run has been computed. The event refers to the agent and its membership, so both must
        // still exist when the queue is worked off.
        events.push_back(std::make_unique<agent_cti::PendingCTIAgentEvent>(
            agent, membership, record.state, record.duration, record.reason, kVoiceMRD));
    }
    // The last run has no following agent that would trigger its closing. Without this call its
    // voice state would not be computed or traced.
    closeAgent();
    // The CTI agent events collected, then a pending synchronisation of the agent table.
    for (auto& event : events)
        agent_cti::UpdateCTIServerAgentState(*event->GetAgent(), event->GetMembership(), event->GetState(),
                                             event->GetDuration(), event->GetReason(), event->GetMRDID());
    events.clear();
    // An agent with several runs appears here more than once. That does no harm, because the
    // memberships are looked up afresh on each call, and nothing happens unless the voice entry is
    // in LOGOUT.
    for (Agent* agent : closed) RemovePQMembershipsOnVoiceLogout(*agent);
    SyncAgentStateTable(1);
    return true;
}

// Applies extension, instrument and terminal name for a batch of agents, adding an agent under a
// temporary id when its peripheral number is unknown. Each record stands alone: its elements are
// written and closed within one pass of the loop, and no agent state is changed.
bool PeripheralAgents::UpdateAgentDeviceDataTable(const uint8_t* data, size_t length) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    agent_batch::BatchReader reader(data, length);
    int32_t count = 0;
    if (m_Peripheral == nullptr || !reader.ReadCount(&count)) {
        LNQTraceMessage(
            "Peripheral::UpdateAgentDeviceDataTable - body of %zu bytes on Peripheral %d is too "
            "short or has no valid count: dropped",
            data != nullptr ? length : size_t{0}, peripheralID);
        return false;
    }
    if (DisplayAgentChanges() && (LNQGetTraceMask() & 0x80) != 0)
        LNQTraceMessage("AgentDeviceDataUpdate - Updating %d Agent Records on Peripheral %d", count,
                        peripheralID);
    const int32_t clientType = m_Peripheral->GetClientType();
    for (int32_t index = 0; index < count; ++index) {
        AgentDeviceRecord record;
        if (!reader.Next(&record)) {
            LNQTraceMessage(
                "Peripheral::UpdateAgentDeviceDataTable - record %d of %d on Peripheral %d runs past "
                "the end of the message (offset %zu of %zu): the rest of the batch is dropped",
                index + 1, count, peripheralID, reader.Offset(), length);
            // The devices set so far remain, and the method still returns true. False is kept for
            // a body whose count could not be read or a missing peripheral.
            break;
        }
        // An empty number and "-1" both mean that no agent is named. They have to be stopped here,
        // before the code below would add a new agent under such a number.
        if (record.peripheralNumber.empty() || record.peripheralNumber == "-1") {
            QVOTraceMessage(FAIL_AGENT,
                            "Peripheral::UpdateAgentDeviceDataTable - Invalid Agent Peripheral Number %s "
                            "specified on Peripheral %d.",
                            record.peripheralNumber.c_str(), peripheralID);
            continue;
        }
        // For these client types only the part before the first semicolon names the instrument:
        // "4001;2" is cut at position 4 and becomes "4001". A value that starts with a semicolon
        // becomes empty and is later passed as null.
        if (clientType == 30 || clientType == 51 || clientType == 52) {
            const size_t semicolon = record.instrument.find(';');
            if (semicolon != std::string::npos) record.instrument.resize(semicolon);
        }
        Agent* agent = FindAgentByPeripheralNumber(record.peripheralNumber.c_str());
        bool added = false;
        if (agent == nullptr) {
            const int32_t id = GetNewDynamicAgentID();
            if (id == -1) {
                // No temporary id to give (no range, or the range is used up): the agent is not added,
                // so no record of it reaches the central controller under id -1.
                QVOTraceMessage(FAIL_AGENT,
                                "Peripheral::UpdateAgentDeviceDataTable - No temporary agent ID for Agent "
                                "PeripheralNumber %s on Peripheral %d: its device data are dropped.",
                                record.peripheralNumber.c_str(), peripheralID);
                continue;
            }
            AddAgent(record.peripheralNumber.c_str(), id, false);
            // The agent is looked up again after AddAgent; this lookup, not a return value,
            // decides whether the addition succeeded.
            agent = FindAgentByPeripheralNumber(record.peripheralNumber.c_str());
            if (agent == nullptr) {
                QVOTraceMessage(FAIL_AGENT,
                                "Peripheral::UpdateAgentDeviceDataTable - Failed to dynamically add Agent "
                                "PeripheralNumber %s AgentID %d on Peripheral %d.",
                                record.peripheralNumber.c_str(), id, peripheralID);
                return true;
            }
            // Only a newly added agent gets its peripheral number written into the record below;
            // for a known agent that element is left out.
            added = true;
        }
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        if (voice == nullptr) {
            QVOTraceMessage(FAIL_CONFIG,
                            "Peripheral::UpdateAgentDeviceDataTable - voiceMRD not found on PID:%d!",
                            peripheralID);
            return true;
        }
        ReserveWZUAgentMessage(kTableUpdate, kRoomPerMembership * voice->GetNumSkillGroups());
        if (added)
            AgentStateStringTable(*agent, wzu::AS_PERIPHERAL_NUMBER_STRING, record.peripheralNumber, false);
        AgentStateTable(*agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD, false);
        const char* extension = GetValidExtension(record.extension.c_str());
        if (DisplayAgentChanges() && (LNQGetTraceMask() & 0x80) != 0)
            LNQTraceMessage("  - AgentSTID=%d Periph#=%s ExtString=%s Instrument=%s",
                            agent->GetSkillTargetID(), record.peripheralNumber.c_str(),
                            extension != nullptr ? extension : "", record.instrument.c_str());
        // Called even without a valid extension, unlike in the state batch, because the instrument
        // may have changed on its own. An empty instrument is passed as null, not as an empty
        // string.
        const int changedExtension = agent->SetExtensionNumber(
            extension, record.instrument.empty() ? nullptr : record.instrument.c_str());
        agent->SetTerminalName(record.terminalName.c_str());
        // Only the extension is reported, and only when the call above returned non-zero. A new
        // terminal name alone adds no element to the record.
        if (changedExtension != 0)
            AgentStateStringTable(*agent, wzu::AS_RT_EXTENSION, agent->GetExtension(), false);
        CloseAgentStateRecord(*agent);
    }
    return true;
}

// Closes an agent's part of a batch. The overall state is computed from the model first, since
// whether it changed decides which elements UpdateAgentStateInMRD writes; the record is closed
// last, when these are in it.
void PeripheralAgents::UpdateVoiceMRDState(Agent* agent, int32_t lastSkillGroupNumber) {
    if (agent == nullptr) return;
    const bool changed = agent_states::ComputeNewVoiceOverallAgentState(*agent) != 0;
    UpdateAgentStateInMRD(*agent, lastSkillGroupNumber, changed);
    // UpdateAgentStateInMRD may just have set this flag. Clearing it here limits it to one run, so
    // the next update writes the routable mode and the task limit again.
    agent->SetSentModeAndTaskLimit(false);
    CloseAgentStateRecord(*agent);
}

// Writes one line for a whole run, from the old to the new voice state. It reads the new state
// from the entry, so it must be called after UpdateVoiceMRDState.
void PeripheralAgents::TraceAgentStateUpdateRecord(Agent* agent, int32_t mrdID,
                                                   const std::vector<int32_t>& numbers, int32_t oldState,
                                                   int32_t reason) {
    if (agent == nullptr) return;
    const MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
    const int32_t newState = entry != nullptr ? entry->GetState() : as::UNKNOWN;
    // Joins the skill target ids of the memberships that the run's records named and that are in
    // the given state; "any" drops the state condition. Without an entry the text is empty, which
    // leads to the shortest trace form below.
    auto list = [&](int32_t state, bool any) {
        std::string text;
        if (entry == nullptr) return text;
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
            AgentSkillGroup* m = entry->GetSkillGroup(i);
            if (m == nullptr) continue;
            bool listed = false;
            // The records carry peripheral numbers while the trace shows skill target ids, so
            // memberships are matched by number and listed by id.
            for (int32_t n : numbers) listed = listed || n == m->GetSkillGroupPeripheralNumber(1);
            if (!listed || (!any && m->GetState() != state)) continue;
            if (!text.empty()) text += ",";
            text += std::to_string(m->GetSkillTargetID());
        }
        return text;
    };
    // When the new state is UNKNOWN, all groups named in the run are listed whatever their state,
    // since there is no state to select them by.
    const std::string a = list(newState, newState == as::UNKNOWN);
    const std::string b = list(as::BUSY_OTHER, false);
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    const std::string now = NowText();
    const char* from = agent_batch::StateAbbreviation(oldState);
    const char* to = agent_batch::StateAbbreviation(newState);
    const std::string number = agent->GetPeripheralNumber();
    // Groups in BUSY_OTHER are shown apart from those in the new state. If group 5001 has the new
    // state and 5002 is in BUSY_OTHER, the line ends its state part with [5001]:BO[5002]. The
    // first list may be empty here.
    if (!b.empty()) {
        LNQTraceMessage(
            "AgentStateUpdate (DateTime=%s): PID=%d AGSTID=%d Periph#=%s Ext=%s %s->%s[%s]:%s[%s] Reason=%d",
            now.c_str(), peripheralID, agent->GetSkillTargetID(), number.c_str(),
            agent->GetExtension().c_str(), from, to, a.c_str(), "BO", b.c_str(), reason);
    } else if (!a.empty()) {
        LNQTraceMessage(
            "AgentStateUpdate (DateTime=%s): PID=%d AGSTID=%d Periph#=%s Ext=%s %s->%s[%s] Reason=%d",
            now.c_str(), peripheralID, agent->GetSkillTargetID(), number.c_str(),
            agent->GetExtension().c_str(), from, to, a.c_str(), reason);
    } else {
        LNQTraceMessage("AgentStateUpdate (DateTime=%s): PID=%d AGSTID=%d Periph#=%s Ext=%s %s->%s Reason=%d",
                        now.c_str(), peripheralID, agent->GetSkillTargetID(), number.c_str(),
                        agent->GetExtension().c_str(), from, to, reason);
    }
}

// ---- agent calls and lines ----

void PeripheralAgents::UpdateAgentStateInMRD(Agent& agent, int32_t lastSkillGroupNumber, bool changed) {
    // Works in two parts: the loop writes what depends on each active membership, and the steps
    // after it run once per agent. An agent without active memberships still goes through the
    // second part.
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::UpdateAgentStateInMRD - MRD not found for the domain ID %d for Agent(%s-%s)",
            kVoiceMRD, agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str());
        return;
    }
    VoiceMRDAvailability& availability = GetVoiceMRDAvailability();
    // Copied once, so the choices after the loop rest on the state at entry even after the logout
    // clean-up has worked on the agent.
    const int32_t state = voice->GetState();
    // With skill-group priorities the completion only clears the call progress and writes the MRD task
    // record itself; otherwise the call progress is sent.
    const bool withPriorities = GetAgentPriorityGroups().HasPrioritySubGroups();
    auto sendCallProgress = [&](AgentSkillGroup* m) {
        if (withPriorities)
            availability.CompleteUnchangedVoiceTaskCounts(agent, *voice, m);
        else
            availability.SendCallProgressIfNeeded(agent, m);
    };
    for (int32_t i = 0; i < voice->GetNumSkillGroups(); ++i) {
        AgentSkillGroup* m = voice->GetSkillGroup(i);
        // A base membership that stands for priority sub-groups is reached through them.
        if (m == nullptr || !m->IsActive() || m->IsBaseGroupThatHasSubgroups()) continue;
        AgentStateTraceRecord trace;
        trace.skillGroupNumber = lastSkillGroupNumber;
        trace.reason = voice->GetReasonCode();
        // The READY, busy and default cases share one pattern: a changed state sets the task
        // counts and then settles interrupts, while an unchanged one only passes on the call
        // progress. The second count is 1 for the busy states and 0 for the others.
        switch (state) {
            case as::LOGIN:
                agent.SetSentModeAndTaskLimit(false);
                // An agent held by a non-interruptible task of another domain is marked as
                // temporarily not routable for voice, even though the login itself goes through.
                if (agent.IsWorkingOnNonInterruptibleTask() && agent.GetInterruptingMRDomainID() != kVoiceMRD)
                    availability.SetAgentTempNotRoutableInMRD(agent, *voice, true);
                trace.eventCode = agent_batch::TraceEventCode(as::LOGIN);
                trace.state = as::LOGIN;
                trace.direction = agent_cti::GetDirectionType(agent, kVoiceMRD);
                GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, agent, trace);
                break;
            case as::LOGOUT:
                agent.SetSentModeAndTaskLimit(false);
                if (agent.GetNetworkTargetID() != -1) {
                    AgentStateTable(agent, wzu::AS_RT_NETWORK_TARGET_ID_REMOVE, agent.GetNetworkTargetID(),
                                    false);
                    // Clearing the id inside the loop makes the removal go out once. With three
                    // active memberships, the second and third find -1 and write nothing.
                    agent.SetNetworkTargetID(-1);
                }
                trace.eventCode = agent_batch::TraceEventCode(as::LOGOUT);
                trace.state = as::LOGOUT;
                GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, agent, trace);
                break;
            case as::READY:
                if (changed) {
                    availability.SetVoiceMRDTaskCounts(agent, *voice, m, 0, 0);
                    availability.HandleAgentInterruptDoneIfNeeded(agent, *voice);
                    // The mark follows the agent's non-interruptible task in both directions: it
                    // is set if one is still running and lifted if not. When voice itself is the
                    // interrupting domain, the mark is left as it is.
                    if (agent.GetInterruptingMRDomainID() != kVoiceMRD)
                        availability.SetAgentTempNotRoutableInMRD(agent, *voice,
                                                                  agent.IsWorkingOnNonInterruptibleTask());
                } else {
                    sendCallProgress(m);
                }
                break;
            case as::TALKING:
            case as::WORK_NOT_READY:
            case as::WORK_READY:
            case as::BUSY_OTHER:
            case as::RESERVED:
            case as::HOLD:
                if (changed) {
                    availability.SetVoiceMRDTaskCounts(agent, *voice, m, 0, 1);
                    availability.HandleAgentInterruptIfNeeded(agent, *voice);
                } else {
                    sendCallProgress(m);
                }
                break;
            // Treats NOT_READY and the remaining states like READY, except that the temporary
            // not-routable mark is not touched.
            default:
                if (changed) {
                    availability.SetVoiceMRDTaskCounts(agent, *voice, m, 0, 0);
                    availability.HandleAgentInterruptDoneIfNeeded(agent, *voice);
                } else {
                    sendCallProgress(m);
                }
                break;
        }
    }
    // A login ends here: the mode and task limit, the state trace and the real-time record below
    // are not written for it. The flag was cleared in the loop, so the next update in another
    // state, logout apart, writes the mode and the limit.
    if (state == as::LOGIN) return;
    // A logout is left out because an agent who is leaving needs no routable mode or task limit.
    if (!agent.HasSentModeAndTaskLimit() && state != as::LOGOUT) {
        availability.SetAgentRoutableInMRD(agent, *voice, 1);
        availability.SetAgentMaxTaskLimitInMRD(agent, *voice, 1);
        agent.SetSentModeAndTaskLimit(true);
    }
    if (state == as::LOGOUT) {
        // A network target still held here (no active membership wrote its removal above) is removed at
        // the central controller in a record of its own before the clean-up releases it.
        if (agent.GetNetworkTargetID() != -1) RemoveAgentNetworkTarget(agent);
        // Runs after the removals have been written, because they need the target id the agent
        // still holds. The session id is cleared only after this clean-up, and only if the agent
        // is logged out everywhere.
        agent_states::VoiceLogoutCleanUp(agent);
        agent.ClearSessionIDIfAllLoggedOut();
    }
    // These two states are traced once per change of the overall voice state, outside the loop, so
    // an agent with five groups gives one trace record and not five.
    if (changed && (state == as::NOT_READY || state == as::READY)) {
        AgentStateTraceRecord trace;
        trace.eventCode = agent_batch::TraceEventCode(state);
        trace.reason = voice->GetReasonCode();
        trace.state = state;
        GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, agent, trace);
    }
    // Close is false because UpdateVoiceMRDState closes the record after this method returns. A
    // logout asks for the state elements even if the overall state did not change.
    GetAgentStateTableForm().SendAgentLineRealTime(*this, agent, kVoiceMRD, false,
                                                   changed || state == as::LOGOUT);
}

// Puts an agent into TALKING for a call on one of its lines, activating the call's skill group
// first if needed, and reports the result. It returns 0 except for the two line types turned away
// at the top.
int32_t PeripheralAgents::AssignAgentCall(Agent& agent, int32_t lineHandle, int32_t lineType,
                                          int32_t skillGroupNumber, int32_t duration, bool shadow,
                                          int32_t callType, const AgentConnectionID* connection, bool cti) {
    // These two line types are handed back as the result before anything is traced or changed, so
    // a caller can tell them from the ordinary 0.
    if (lineType == 10 || lineType == 11) return lineType;
    auto trace = [&] {
        if (!DisplayAgentChanges()) return;
        LNQTraceMessage(
            "AssignAgentCall: PID=%d AGID=%d Periph#=%s LineHandle=%d LineType=%d "
            "Conn(CID=%d,Dev=%s,DevType=%s) "
            "SG#=%d shadow=%d CTI=%d AgentObj=0x%x",
            m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1, agent.GetSkillTargetID(),
            agent.GetPeripheralNumber().c_str(), lineHandle, lineType,
            connection != nullptr ? connection->m_CallID : -1,
            connection != nullptr ? connection->m_DeviceID.c_str() : "",
            connection != nullptr && connection->m_DeviceIDType == 1 ? "DYNAMIC" : "STATIC", skillGroupNumber,
            shadow ? 1 : 0, cti ? 1 : 0, agent.objectID);
    };
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    bool activated = false;
    // The activation is remembered, because the group may be announced as added only after the
    // state has been set. A shadow call must not activate anything.
    if (!shadow && skillGroupNumber != -1 && voice != nullptr &&
        ActiveVoiceMembership(agent, skillGroupNumber, voice) == nullptr) {
        agent_states::ActivateSkillGroup(agent, skillGroupNumber, as::NOT_READY, kVoiceMRD, 0);
        activated = true;
    }
    // A shadow call is only traced; neither the line nor the agent's state is touched.
    if (shadow) {
        trace();
        return 0;
    }
    // An agent may have no instrument, and then only the state is updated. The line is recorded
    // before the voice check, so it is kept even when the voice entry turns out to be missing.
    if (AgentInstrument* instrument = agent.GetInstrument())
        instrument->UpdateLine(lineHandle, lineType, 1, duration, skillGroupNumber);
    if (voice == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::UpdateAgentStateTable - voiceMRD not found ");
        return 0;
    }
    // False for call type 18 and for 27 to 31, both ends included: 26 and 32 notify, 27 and 31 do
    // not.
    const bool notify = callType != 18 && !(callType >= 27 && callType <= 31);
    // The entry's present reason code is passed back in, so taking a call does not alter the
    // reason.
    agent_states::SetAgentState(agent, as::TALKING, duration, skillGroupNumber, lineHandle,
                                voice->GetReasonCode(), kVoiceMRD, notify);
    ReserveAgentStateRecords(agent);
    AgentSkillGroup* m = ActiveVoiceMembership(agent, skillGroupNumber, voice);
    // Unlike in the batch, these elements are written after the state was set. The state, reason
    // and duration therefore come from the membership itself, and no separate NOT_READY report is
    // needed.
    if (activated && m != nullptr) {
        const int32_t id = m->GetSkillTargetID();
        AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, id, false);
        AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
        AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, WZUState(m->GetState()), false);
        AgentStateTable(agent, wzu::AS_SGRT_REASON_CODE, m->GetReasonCode(), false);
        AgentStateTable(agent, wzu::AS_SGRT_DURATION_AGENT_STATE, m->GetSecondsInState(), false);
        AgentStateTable(agent, wzu::AS_SGRT_DURATION_LOGIN,
                        agent_cti::GetDurationLoginTime(agent, skillGroupNumber, kVoiceMRD), false);
        AgentStateTable(agent, wzu::AS_SGRT_PRIORITY, 0, false);
    }
    VoiceMRDAvailability& availability = GetVoiceMRDAvailability();
    // The membership may be null here, for example for a call without a skill group; the counts
    // are set for the voice entry all the same.
    availability.SetVoiceMRDTaskCounts(agent, *voice, m, 0, 1);
    availability.HandleAgentInterruptIfNeeded(agent, *voice);
    // No CloseAgentStateRecord follows in this method. The last argument is true here, whereas
    // QVOUpdateAgentState passes false and closes the record itself.
    SendAgentRealTime(agent, agent.GetCurrentLine(), false, voice->GetReasonCode(), skillGroupNumber, true,
                      kVoiceMRD, true);
    trace();
    return 0;
}

// ---- login limits ----

// The login limits are checked and their counters kept only by qvo-tvl; qvo-tdm keeps the limits of its
// configuration but neither counts nor refuses nor reports crossings (its state transfer carries no
// counters, so the two sides of a pair would count apart).
bool PeripheralAgents::IsAgentLoginAllowed(int16_t exemption) const {
    if (m_Peripheral == nullptr || !IsTVLFlavour()) return true;
    const int32_t pairs = m_Peripheral->GetMaxPeripheralAgentQueuePair();
    const int32_t agents = m_Peripheral->GetMaxConcurrentAgentLimit();
    // Both limits must be above 0 for either to apply; one unset limit turns off the whole check.
    // A non-zero exemption admits the login whatever the counts are.
    if (pairs <= 0 || agents <= 0 || exemption != 0) return true;
    // Pending requests count as if they were logged on, so several logins under way cannot pass
    // the limit together. With a limit of 50, 48 logged on and 1 pending admits one more; with 2
    // pending the sum is 50 and the login is refused. The sum is made in 64 bits so it cannot
    // overflow.
    return m_AgentQueuePairCount < pairs &&
           int64_t{m_QTFPendingAgentLoginRequests} + m_LoggedOnAgentsCount < agents;
}

void PeripheralAgents::UpdateLoggedOnAgentsCount(int32_t delta, Agent* agent, MRDListEntry* entry) {
    if (!IsTVLFlavour()) return;
    // An agent counts once however many domains it is logged in to, so the total moves only when
    // no entry has a login. For a login this must be called before the entry's own count goes up,
    // and for a logout after it has gone down to 0.
    if (agent != nullptr && entry != nullptr && entry->GetLoginCount() <= 0) {
        bool otherLoggedIn = false;
        for (int32_t slot = 0; slot < agent->GetNumMRDListEntries(); ++slot) {
            MRDListEntry* other = agent->GetMRDListEntryByIndex(slot);
            if (other != nullptr && other != entry && other->GetLoginCount() > 0) otherLoggedIn = true;
        }
        if (!otherLoggedIn) {
            // The old value is kept so that only a crossing is reported. With a limit of 50, going
            // from 49 to 50 raises the reached event, 50 to 51 raises nothing, and 50 to 49 raises
            // the event for leaving the limit.
            const int32_t before = m_LoggedOnAgentsCount;
            m_LoggedOnAgentsCount += delta;
            const int32_t limit = m_Peripheral != nullptr ? m_Peripheral->GetMaxConcurrentAgentLimit() : 0;
            const int32_t pairs =
                m_Peripheral != nullptr ? m_Peripheral->GetMaxPeripheralAgentQueuePair() : 0;
            const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
            if (limit > 0 && pairs > 0) {
                if (before < limit && m_LoggedOnAgentsCount >= limit)
                    LNQEventDataI2(kEventAgentLimitReached, 0, 0, 0, nullptr, peripheralID, limit);
                else if (before >= limit && m_LoggedOnAgentsCount < limit)
                    LNQEventDataI3(kEventAgentLimitLeft, 0, 0, 0, nullptr, peripheralID,
                                   m_LoggedOnAgentsCount, limit);
            }
        }
    }
    // Runs even when nothing was counted above. A surplus logout cannot push the count below zero
    // and so make room for more logins than the limit allows.
    if (m_LoggedOnAgentsCount < 0) m_LoggedOnAgentsCount = 0;
}

void PeripheralAgents::UpdateAgentQueuePairCount(int32_t delta) {
    if (!IsTVLFlavour()) return;
    // The delta may be negative. The floor of 0 keeps an unmatched decrement from hiding later
    // pairs from the check in IsAgentLoginAllowed.
    m_AgentQueuePairCount += delta;
    if (m_AgentQueuePairCount < 0) m_AgentQueuePairCount = 0;
}

void PeripheralAgents::UpdatePendingAgentLoginRequests(int32_t delta) {
    if (!IsTVLFlavour()) return;
    // This count is added to the logged-on agents in the limit check, so a request must be taken
    // off again once it is settled; otherwise it goes on using up a place.
    m_QTFPendingAgentLoginRequests += delta;
    if (m_QTFPendingAgentLoginRequests < 0) m_QTFPendingAgentLoginRequests = 0;
}

// True means the login is over the limit and has been answered with the limit error, so the caller
// must stop and not answer again. False means nothing was sent and the login may go on.
bool PeripheralAgents::RejectMediaLoginIfOverLimit(const MediaLoginRequestRef& request, int16_t exemption) {
    if (IsAgentLoginAllowed(exemption)) return false;
    if (m_Peripheral != nullptr)
        GetMediaLoginRefusal().AnswerMediaLogin(*m_Peripheral, request, kMediaLoginLimitError);
    return true;
}

// The result serves as the exemption in the limit check. An agent already logged in to some domain
// gets 1, since another login does not raise the number of agents. One without an entry for the
// requested domain also gets 1. An unknown agent gets 0 and is held to the limits.
int16_t PeripheralAgents::AgentLoggedOnIndication(const Agent* agent, int32_t mrdID) {
    if (agent == nullptr) return 0;
    if (agent->GetMRDListEntry(mrdID) == nullptr) return 1;
    for (int32_t slot = 0; slot < agent->GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent->GetMRDListEntryByIndex(slot);
        if (entry != nullptr && entry->GetLoginCount() > 0) return 1;
    }
    return 0;
}

// Reads the request only to find the peripheral of the agent it names, then hands the untouched
// image to that peripheral's ProcessKVQMediaLoginReq, which reads it again. A null or unreadable
// image gives -1 and no answer, as there are no ids to answer with.
int32_t PeripheralAgents::RouteKVQMediaLoginReq(const uint8_t* image, size_t length) {
    struct Reporter : KVQReadReporter {
        void Refused(uint32_t code, const char* reason) override {
            LNQTraceMessage("Peripheral::ProcessKVQMediaLoginReq - MEDIA_LOGIN_REQ refused (%u: %s): dropped",
                            code, reason != nullptr ? reason : "");
        }
    } reporter;
    KVQMsg request(kKVQMediaLoginReq);
    if (image == nullptr || !request.Read(image, image + length, &reporter)) return -1;
    // The agent the request names by skill target id takes it on its own peripheral; an agent that is not
    // known is answered with 2 (the application must not wait for an answer that never comes).
    const int32_t agentID = request.GetInt(KVQField::HZXAgentID);
    Agent* agent = GetPeripheralAgentTables().FindAgent(agentID);
    // Each step may fail: the agent may be unknown, or it may have no peripheral. Both end in the
    // same refusal below.
    PeripheralAgents* agents =
        agent != nullptr && agent->GetPeripheral() != nullptr ? Of(*agent->GetPeripheral()) : nullptr;
    if (agents == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "KVQInput::ProcessKVQMediaLoginReq - No agent found with agent skill target id '%d'",
                        agentID);
        MediaLoginRequestRef ref;
        // The ids are copied from the request so that the application can match the refusal to
        // what it sent.
        ref.invokeID = request.GetInt(KVQField::InvokeID);
        ref.clientInvokeID = request.GetInt(KVQField::ClientInvokeID);
        ref.agentSkillTargetID = agentID;
        ref.uniqueInstanceID = request.GetUniqueInstanceID();
        AnswerKVQMediaLogin(ref, kMediaLoginNoAgent);
        return kMediaLoginNoAgent;
    }
    return agents->ProcessKVQMediaLoginReq(image, length);
}

int32_t PeripheralAgents::ProcessKVQMediaLoginReq(const uint8_t* image, size_t length) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    struct Reporter : KVQReadReporter {
        void Refused(uint32_t code, const char* reason) override {
            LNQTraceMessage("Peripheral::ProcessKVQMediaLoginReq - MEDIA_LOGIN_REQ refused (%u: %s): dropped",
                            code, reason != nullptr ? reason : "");
        }
    } reporter;
    KVQMsg request(kKVQMediaLoginReq);
    // The null test comes before the end pointer is formed from the image. A refused read has
    // already been traced by the reporter, so -1 is returned without another line.
    if (m_Peripheral == nullptr || image == nullptr || !request.Read(image, image + length, &reporter))
        return -1;
    MediaLoginRequestRef ref;
    ref.invokeID = request.GetInt(KVQField::InvokeID);
    ref.clientInvokeID = request.GetInt(KVQField::ClientInvokeID);
    ref.agentSkillTargetID = request.GetInt(KVQField::HZXAgentID);
    ref.uniqueInstanceID = request.GetUniqueInstanceID();
    const int32_t mrdID = request.GetInt(KVQField::MRDID);
    Agent* agent = FindAgentBySkillTargetID(ref.agentSkillTargetID);
    if (DisplayAgentChanges()) LNQTraceMessage("MediaLoginReq - %s", request.ToString().c_str());
    // The agent may be null here; its indication is then 0, so the limits are checked for it like
    // for an agent who is logged in nowhere.
    if (RejectMediaLoginIfOverLimit(ref, AgentLoggedOnIndication(agent, mrdID))) {
        if (DisplayAgentChanges())
            LNQTraceMessage(
                "KVQInput::ProcessKVQMediaLoginReq - Applied KVQ Agent Login Enforcement. Agent %ld, "
                "Peripheral "
                "%ld",
                static_cast<long>(ref.agentSkillTargetID), static_cast<long>(peripheralID));
        // RejectMediaLoginIfOverLimit has already sent the answer, so the request must not reach
        // the media login handler as well.
        return kMediaLoginLimitError;
    }
    // The handler is given the original image, not the fields read above, along with an agent that
    // may still be null. Its status goes back to the caller unchanged, also when the request was
    // not handled.
    const int32_t status = GetKVQMediaLogins().ProcessKVQMediaLoginReq(*m_Peripheral, agent, image, length);
    if (status == KVQMediaLogins::kNotHandled)
        LNQTraceMessage(
            "Peripheral::ProcessKVQMediaLoginReq - Agent '%d' admitted to MRD '%d' on Peripheral %d; the "
            "media "
            "login itself is not handled by this process",
            ref.agentSkillTargetID, mrdID, peripheralID);
    return status;
}

// The same contract as RejectMediaLoginIfOverLimit, for a set-agent-state request: true means
// refused and answered. Here the exemption is chosen by the caller.
bool PeripheralAgents::RejectSetAgentStateIfOverLimit(int32_t invokeID, int16_t exemption) {
    if (IsAgentLoginAllowed(exemption)) return false;
    if (m_Peripheral != nullptr)
        GetSetAgentStateRefusal().AnswerSetAgentState(*m_Peripheral, invokeID, kSetAgentStateLimitError);
    return true;
}

void PeripheralAgents::ProcessASInvokeIDReceivedInd(int32_t agentSkillTargetID, int32_t invokeID) {
    Agent* agent = GetPeripheralAgentTables().FindAgent(agentSkillTargetID);
    if (agent == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessASInvokeIDReceivedInd - No agent found with agent skill target id '%d'",
            agentSkillTargetID);
        return;
    }
    ReserveWZUAgentMessage(kTableUpdate, kRoomPerMembership);
    // This one element is the whole record. Its last argument is true, whereas the element groups
    // that end in a CloseAgentStateRecord call pass false.
    AgentStateTable(*agent, wzu::AS_INVOKE_ID_RECEIVED, invokeID, true);
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // The global object may be absent, so it is tested before its display setting is read. Only
    // the trace depends on it; the element has been written by then.
    if (global != nullptr && global->GetDisplayRouteMsg() != 0)
        LNQTraceMessage("Peripheral::ProcessASInvokeIDReceivedInd - AgentSkillTargetID=%d InvokeID=%d",
                        agentSkillTargetID, invokeID);
}

void PeripheralAgents::UpdateActiveInvokeIDToRouter(Agent& agent, int32_t mrdID) {
    ReserveAgentStateRecords(agent);
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::UpdateActiveInvokeIDToRouter - MRD not found for the domain ID %d for Agent "
            "(%s-%s)",
            mrdID, agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str());
        return;
    }
    // Both start at 0, so a defined group id is written even if the call below leaves them alone.
    // The service is needed only for that call and is not reported.
    int32_t group = 0;
    int32_t service = 0;
    FigureOutAgentRealTimeSkillGroupAndService(entry, &group, &service);
    AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
    AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, group, false);
    const int32_t state = entry->GetState();
    // An invoke id is sent only while the agent is in a call or active, and -1 means that none is
    // waiting. In another state it is kept, and a later call of this method can still send it.
    if ((state == as::TALKING || state == as::ACTIVE) && agent.GetActiveCallInvokeID() != -1) {
        AgentStateTable(agent, wzu::AS_SGRT_CALL_INVOKE_ID, agent.GetActiveCallInvokeID(), false);
        // Cleared as soon as it is written, so the same invoke id does not go to the central
        // controller twice.
        agent.SetActiveCallInvokeID(-1);
    }
    CloseAgentStateRecord(agent);
}
