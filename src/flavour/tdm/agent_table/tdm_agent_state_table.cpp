/*
 * Applies agent state records of a TDM peripheral to the agent model and reports the result to the
 * central controller as a run of numbered elements. UpdateAgentStateTable hands a message of many
 * records to Batch, while UpdateAgentState handles a single record with its own, slightly
 * different order of writes. Both find or create the agent, activate the skill group, write the
 * logout records, change the state and then write the state records, because logouts have to be
 * written while the memberships still exist. CTI reports follow once the agent's record is closed.
 * A list kept on the peripheral holds READY reports that are delayed for some client types, and
 * the functions at the end release or cancel them.
 */
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"

#include <memory>
#include <string>
#include <vector>

#include "config/model_objects/device_target.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/available_state_delay.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace tdm_agent_table {
namespace {

namespace as = agent_state;
using agent_batch::AgentStateRecord;
using agent_batch::WZUState;
using agent_env::DisplayAgentChanges;
using tdm_priority::BaseNumber;
using tdm_priority::CarriesPriority;
using tdm_priority::PriorityOf;

// Compared with the top byte of a skill-group number after that byte has been shifted down, which
// is why it is 0x80 and not 0x80000000.
constexpr uint32_t kUnknownSkillMarker = 0x80u;

// Client type 55 counts as extended without asking the QTF block; for other types the block's flag
// decides, and a peripheral without a block is not extended. The answer changes two things in both
// record forms: READY on an active group also writes a login record for the base group, and
// NOT_READY takes the skill group off at the central controller.
bool IsExtendedAgentPeripheral(const Peripheral& peripheral) {
    if (peripheral.GetClientType() == 55) return true;
    const QTFCtrlBlock* block = peripheral.GetQTFCtrlBlock();
    return block != nullptr && block->GetExtendedAgentPeripheral() != 0;
}

// The cast to unsigned makes the shift fill with zeros. 0x80000005 becomes 0x80 and matches, while
// 5 becomes 0 and does not. Shifting the negative signed number instead would normally bring in
// sign bits, and the comparison would fail.
bool HasUnknownSkillMarker(int32_t number) {
    return number != -1 && (static_cast<uint32_t>(number) >> 24) == kUnknownSkillMarker;
}

// Without a control block the delay is 0, which ApplyAvailableStateDelay takes as "do not delay".
uint32_t AvailableStateDelay() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? static_cast<uint32_t>(block->GetAgentAvailableStateUpdateDelay()) : 0u;
}

// The writes of one agent's record to the central controller.
class RecordWriter {
  public:
    RecordWriter(PeripheralAgents& agents, Agent& agent) : m_Agents(agents), m_Agent(agent) {}

    void Put(int element, int32_t value) { m_Agents.AgentStateTable(m_Agent, element, value, false); }
    void PutText(int element, const std::string& text) {
        m_Agents.AgentStateStringTable(m_Agent, element, text, false);
    }

    // The skill-group login record: 5, 9, 10, 11, 12, 13, 14.
    void Login(AgentSkillGroup* m, int32_t state, int32_t reason, int32_t duration, int32_t seconds,
               int32_t priority) {
        // IsReportable answers false for a null membership, so callers may pass the result of
        // Membership or ActiveMembership unchecked. It also keeps a base group with sub-groups
        // from being written.
        if (!IsReportable(m_Agents, m)) return;
        const int32_t id = m->GetSkillTargetID();
        Put(wzu::AS_SKILL_GROUP_ID_ADD, id);
        Put(wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id);
        // Callers pass agent_state values; WZUState converts them here, so a caller must not
        // convert first.
        Put(wzu::AS_SGRT_AGENT_STATE, WZUState(state));
        Put(wzu::AS_SGRT_REASON_CODE, reason);
        Put(wzu::AS_SGRT_DURATION_AGENT_STATE, duration);
        Put(wzu::AS_SGRT_DURATION_LOGIN, seconds);
        Put(wzu::AS_SGRT_PRIORITY, priority);
    }
    // The skill-group state record: 9, 10, 11, 12, 14.
    void State(AgentSkillGroup* m, int32_t state, int32_t reason, int32_t duration, int32_t priority) {
        // No test is made here, unlike in Login and Logout: the membership must not be null, and
        // callers check that it may be reported before they call.
        const int32_t id = m->GetSkillTargetID();
        Put(wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id);
        Put(wzu::AS_SGRT_AGENT_STATE, WZUState(state));
        Put(wzu::AS_SGRT_REASON_CODE, reason);
        Put(wzu::AS_SGRT_DURATION_AGENT_STATE, duration);
        Put(wzu::AS_SGRT_PRIORITY, priority);
    }
    // The skill-group logout record: the state record, then 6.
    void Logout(AgentSkillGroup* m, int32_t state, int32_t reason, int32_t duration, int32_t priority) {
        // The test comes before both parts, so a group that may not be reported gets neither the
        // state record nor the removal.
        if (!IsReportable(m_Agents, m)) return;
        State(m, state, reason, duration, priority);
        Put(wzu::AS_SKILL_GROUP_ID_REMOVE, m->GetSkillTargetID());
    }

  private:
    PeripheralAgents& m_Agents;
    Agent& m_Agent;
};

// The record's current line; a record without one (-1) takes the agent's.
int32_t CurrentLine(const Agent& agent, const AgentStateRecord& record) {
    // Used by the one-record form. The batch passes the record's line on as it is, -1 included.
    if (record.currentLine != -1) return record.currentLine;
    LNQTraceMessage(
        "Peripheral::UpdateAgentStateTable AgentStateUpdate CurLine is %ld. Setting agent line to %ld ",
        static_cast<long>(record.currentLine), static_cast<long>(agent.GetCurrentLine()));
    return agent.GetCurrentLine();
}

// -1 means that the record names no skill group and is answered without a search. The membership
// found may be inactive, which the logout and state paths need; ActiveMembership adds the test for
// callers that must tell the two apart.
AgentSkillGroup* Membership(Agent& agent, MRDListEntry* voice, int32_t number) {
    return number == -1 ? nullptr : agent.FindSkillGroupByPeripheralNumberInMRD(number, voice);
}

AgentSkillGroup* ActiveMembership(Agent& agent, MRDListEntry* voice, int32_t number) {
    AgentSkillGroup* m = Membership(agent, voice, number);
    return m != nullptr && m->IsActive() ? m : nullptr;
}

// The time belongs to one skill-group number. A login record written for the base group must
// therefore ask with the base number, not with the number of the sub-group in the record.
int32_t LoginSeconds(Agent& agent, int32_t number) {
    return agent_cti::GetDurationLoginTime(agent, number, kVoiceMRD);
}

// An empty peripheral number or "-1" names no agent: traced, the record is skipped.
bool ValidPeripheralNumber(const AgentStateRecord& record, int32_t peripheralID) {
    if (!record.peripheralNumber.empty() && record.peripheralNumber != "-1") return true;
    QVOTraceMessage(FAIL_AGENT,
                    "Peripheral::UpdateAgentStateTable - Invalid Agent Peripheral Number %s specified on "
                    "Peripheral %d.",
                    record.peripheralNumber.c_str(), peripheralID);
    return false;
}

// Tracing is all that happens for a marked number; the record goes on through the normal steps.
void TraceUnknownSkill(const Agent& agent, int32_t number, int32_t peripheralID) {
    QVOTraceMessage(FAIL_AGENT,
                    "Peripheral::UpdateAgentStateTable - Invalid subgroup priority AGENT_UNKNOWN_SKILL for "
                    "Agent %s SkillGroup %d on Peripheral %d.",
                    agent.GetPeripheralNumber().c_str(), number, peripheralID);
}

void QueueTrace(Peripheral& peripheral, Agent& agent, int32_t number, int32_t state, int32_t reason,
                int32_t direction) {
    AgentStateTraceRecord trace;
    trace.skillGroupNumber = number;
    // The event code is derived from the same state that is stored two lines below, so callers
    // give the state once and the two cannot disagree.
    trace.eventCode = agent_batch::TraceEventCode(state);
    trace.reason = reason;
    trace.state = state;
    trace.direction = direction;
    GetAgentStateTraceRecords().SendAgentStateTrace(peripheral, agent, trace);
}

// The voice MRD's temporarily-not-routable flag set for an agent working on a non-interruptible task of
// another MRD.
void SetTempNotRoutableForOtherTask(Agent& agent, MRDListEntry& voice) {
    // Called for LOGIN. Batch::WriteLogouts makes the same test on LOGOUT and clears the flag
    // again, so a change to the condition has to be made in both places.
    if (agent.IsWorkingOnNonInterruptibleTask() && agent.GetInterruptingMRDomainID() != kVoiceMRD)
        GetVoiceMRDAvailability().SetAgentTempNotRoutableInMRD(agent, voice, true);
}

// The agent of a record, found or created as a temporary agent. `created` tells which; none when the record
// is to be skipped (`stop` false) or the batch must stop (`stop` true).
Agent* FindOrCreateAgent(PeripheralAgents& agents, const AgentStateRecord& record, bool oneRecordForm,
                         bool* created, bool* stop) {
    *created = false;
    *stop = false;
    // Dereferenced without a test: UpdateAgentStateTable and UpdateAgentState have already turned
    // away a null peripheral.
    Peripheral& peripheral = *agents.GetPeripheral();
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const char* number = record.peripheralNumber.c_str();
    // A known agent is returned before the rules below, which therefore apply just to numbers that
    // are not filed on the peripheral.
    if (Agent* agent = agents.FindAgentByPeripheralNumber(number)) return agent;
    // The batch form passes false for oneRecordForm and so still creates temporary agents for
    // these client types.
    if (oneRecordForm && IgnoresUnknownAgentsInOneRecordForm(peripheral.GetClientType())) {
        LNQTraceMessage(
            "Peripheral::UpdateAgentStateTable - Received WBKR agent state update for agent with unknown "
            "peripheral number %s.  Update will be ignored",
            number);
        return nullptr;
    }
    // An unknown agent that logs out has nothing to take down, so no temporary agent is made for
    // it and a batch goes on with its next record.
    if (record.state == as::LOGOUT) return nullptr;
    const int32_t id = agents.GetNewDynamicAgentID();
    // Without a temporary id the agent is not added: no record reaches the central controller under -1.
    Agent* agent = id != -1 && agents.AddAgent(number, id, false) != nullptr
                       ? agents.FindAgentByPeripheralNumber(number)
                       : nullptr;
    // Covers a missing id, a failed AddAgent and an agent that cannot be found after adding.
    // Setting `stop` makes the batch give up its remaining records; the one-record caller needs no
    // more than the null result.
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        oneRecordForm ? "Peripheral::UpdateAgentStateTable - Failed to dynamically add Agent "
                                        "PeripheralNumber %s AgentID %d on Peripheral %d."
                                      : "Peripheral::PeripheralUpdateAgentStateTable - Failed to dynamically "
                                        "add Agent PeripheralNumber %s AgentID %d on Peripheral %d.",
                        number, id, peripheralID);
        *stop = true;
        return nullptr;
    }
    *created = true;
    return agent;
}

void TraceRecord(Peripheral& peripheral, Agent& agent, const AgentStateRecord& record,
                 const char* extension) {
    if (!DisplayAgentChanges()) return;
    // A record without a skill group is shown as group -1 with group number -1 and priority 0,
    // instead of splitting -1 into a base number and a priority.
    const int32_t group = record.skillGroupNumber;
    LNQTraceMessage(
        "  - PID=%d AgentSTID=%d Periph#=%s Ext=%s Group=%d (0x%X)GroupNumber=%d Priority=%d Dur=%d "
        "State=%s\n "
        "CurrentLine=%d Reason=%d NetworkTargetID=%d NumLines=%d",
        peripheral.GetPeripheralID(), agent.GetSkillTargetID(), record.peripheralNumber.c_str(),
        extension != nullptr ? extension : "", group, static_cast<unsigned>(group),
        group == -1 ? -1 : BaseNumber(group), group == -1 ? 0 : PriorityOf(group), record.duration,
        agent_batch::StateAbbreviation(record.state), record.currentLine, record.reason,
        record.networkTargetID, record.numLines);
}

void UpdateInstruments(Peripheral& peripheral, Agent& agent, const AgentStateRecord& record) {
    // Without lines in the record, or without an instrument on the agent, the existing line data
    // is left untouched. An update that reports zero lines therefore clears nothing here.
    if (record.numLines <= 0 || agent.GetInstrument() == nullptr) return;
    if (DisplayAgentChanges())
        LNQTraceMessage("UpdateInstruments - PID=%d AgentSTID=%d Periph#=%s Ext=%s Group=%d (0x%X) ",
                        peripheral.GetPeripheralID(), agent.GetSkillTargetID(),
                        record.peripheralNumber.c_str(), agent.GetExtension().c_str(),
                        record.skillGroupNumber, static_cast<unsigned>(record.skillGroupNumber));
    agent.GetInstrument()->UpdateInstruments(record.numLines, record.lines.data());
}

// Only a device target the configuration knows is compared with the agent's: an unknown id neither takes
// the agent's place nor removes the one it holds at the central controller.
bool KnownNetworkTarget(int32_t networkTargetID) {
    // Both -1 and 0 stand for "no target" in a record. An agent without a target holds -1, as the
    // callers' comparisons show.
    if (networkTargetID == -1 || networkTargetID == 0) return false;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && FindDeviceTarget(*block, networkTargetID) != nullptr;
}

// The network target of a batch record: taken by an agent without one (or with this one); an agent with
// another keeps its own, which is reported again as removed from this record.
void TakeNetworkTarget(RecordWriter& out, Agent& agent, int32_t networkTargetID) {
    if (!KnownNetworkTarget(networkTargetID)) return;
    // With 7 held and 9 in the record, the agent keeps 7, REMOVE 7 is written and 9 is not taken.
    // With 7 held and 7 in the record nothing is written. With -1 held the agent takes 9 and ADD 9
    // follows.
    const int32_t held = agent.GetNetworkTargetID();
    if (held != -1 && held != networkTargetID) {
        out.Put(wzu::AS_RT_NETWORK_TARGET_ID_REMOVE, held);
        return;
    }
    if (held == networkTargetID) return;
    agent.SetNetworkTargetID(networkTargetID);
    // The id is read back after setting it, so ADD is written only if the agent really holds the
    // target now.
    if (agent.GetNetworkTargetID() == networkTargetID)
        out.Put(wzu::AS_RT_NETWORK_TARGET_ID_ADD, networkTargetID);
}

// The network target of a one-record LOGIN: the record's target replaces the agent's own, which is reported
// removed first.
void ReplaceNetworkTarget(RecordWriter& out, Agent& agent, int32_t networkTargetID) {
    // In contrast to TakeNetworkTarget, the record wins. With 7 held and 9 in the record, REMOVE 7
    // is written, the agent is set to 9 and ADD 9 follows. An id the configuration does not know
    // leaves 7 in place.
    if (!KnownNetworkTarget(networkTargetID)) return;
    const int32_t held = agent.GetNetworkTargetID();
    if (held == networkTargetID) return;
    if (held != -1) out.Put(wzu::AS_RT_NETWORK_TARGET_ID_REMOVE, held);
    agent.SetNetworkTargetID(networkTargetID);
    if (agent.GetNetworkTargetID() == networkTargetID)
        out.Put(wzu::AS_RT_NETWORK_TARGET_ID_ADD, networkTargetID);
}

// ---- one batch ----

class Batch {
  public:
    // One object serves one message. It carries the agent of the last record along, because
    // several records in a row may belong to the same agent and share one record at the central
    // controller. The peripheral must not be null, which UpdateAgentStateTable has checked.
    explicit Batch(PeripheralAgents& agents) : m_Agents(agents), m_Peripheral(*agents.GetPeripheral()) {}

    void Apply(agent_batch::BatchReader& reader, int32_t count, size_t length) {
        for (int32_t index = 0; index < count; ++index) {
            // Declared inside the loop so that no field of the previous record survives into this
            // one.
            AgentStateRecord record;
            if (!reader.Next(&record)) {
                QVOTraceMessage(
                    FAIL_AGENT,
                    "Peripheral::PeripheralUpdateAgentStateTable - record %d of %d on Peripheral %d "
                    "does not fit in the rest of the message (offset %zu of %zu): the rest of the "
                    "message is dropped",
                    index + 1, count, m_Peripheral.GetPeripheralID(), reader.Offset(), length);
                break;
            }
            // ApplyRecord answers false when a temporary agent could not be added or the voice MRD
            // is missing. Finish still runs after the break, so records applied before it are
            // completed and reported.
            if (!ApplyRecord(record)) break;
        }
        Finish();
    }

  private:
    // → false when the batch stops.
    bool ApplyRecord(const AgentStateRecord& record) {
        const int32_t peripheralID = m_Peripheral.GetPeripheralID();
        // Null means that the record has no usable extension, and the agent then keeps the one it
        // has.
        const char* extension = PeripheralAgents::GetValidExtension(record.extension.c_str());
        // An invalid number costs this record alone: true keeps the batch running.
        if (!ValidPeripheralNumber(record, peripheralID)) return true;
        bool created = false;
        bool stop = false;
        Agent* agent = FindOrCreateAgent(m_Agents, record, false, &created, &stop);
        // Tested before the null check, since the agent is null in both cases and `stop` is what
        // separates "end the batch" from "skip this record".
        if (stop) return false;
        if (agent == nullptr) return true;
        // The previous agent's record has to be closed before the first element of another agent
        // is written. For records A, A, B, agent A is completed once, when B arrives, and B is
        // completed by Finish. For A, B, A, agent A is completed twice.
        if (m_Previous != nullptr && agent != m_Previous) CompletePrevious();
        if (agent != m_Previous)
            m_Agents.ReserveWZUAgentMessage(
                PeripheralAgents::kTableUpdate,
                PeripheralAgents::kRoomPerMembership * agent->GetNumSkillGroups());
        m_Previous = agent;
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        if (voice == nullptr) {
            QVOTraceMessage(FAIL_CONFIG, "Peripheral::UpdateAgentStateTable - voiceMRD not found on PID:%d!",
                            peripheralID);
            // Nothing of this agent was written: it has no record to complete.
            m_Previous = nullptr;
            return false;
        }
        // Further room for one membership, asked for with every record that gets this far. The
        // larger reservation above is made just when the agent changes, so a run of records for
        // one agent would otherwise share it.
        m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate, PeripheralAgents::kRoomPerMembership);
        RecordWriter out(m_Agents, *agent);
        out.Put(wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD);
        if (created) out.PutText(wzu::AS_PERIPHERAL_NUMBER_STRING, record.peripheralNumber);
        TraceRecord(m_Peripheral, *agent, record, extension);

        const int32_t group = record.skillGroupNumber;
        if (group != -1) ActivateGroup(out, *agent, voice, record);
        // A result other than 0 is taken as a change; an extension the agent already had is not
        // written again.
        if (extension != nullptr && agent->SetExtensionNumber(extension, nullptr) != 0)
            out.PutText(wzu::AS_RT_EXTENSION, agent->GetExtension());
        UpdateInstruments(m_Peripheral, *agent, record);
        // Kept for the trace below and for CompletePrevious, which passes it on when the agent
        // changes or the batch ends. With several records for one agent the last one counts.
        m_LastNumber = group;
        WriteLogouts(out, *agent, voice, record);

        const int changed = agent_states::SetAgentSkillGroupState(
            *agent, record.state, record.duration, group, record.currentLine, record.reason, kVoiceMRD);
        // The membership that goes into the CTI event: the one whose state record was written,
        // which may be the base group, or else the membership the record itself names.
        AgentSkillGroup* reported = nullptr;
        if (record.state != as::LOGIN && record.state != as::LOGOUT) {
            AgentSkillGroup* m = Membership(*agent, voice, group);
            if (IsReportable(m_Agents, m)) {
                out.State(m, record.state, record.reason, record.duration, PriorityOf(group));
                reported = m;
            } else if (changed != 0 && CarriesPriority(group)) {
                // The sub-group cannot be reported, so its new state is reported on the base
                // group, with priority 0. This happens just when the state change had an effect; a
                // repeated state writes nothing for the base.
                AgentSkillGroup* base = Membership(*agent, voice, BaseNumber(group));
                if (IsReportable(m_Agents, base)) {
                    out.State(base, record.state, record.reason, record.duration, 0);
                    reported = base;
                }
            }
        }
        // Reached without a reported membership for LOGIN, for LOGOUT and where nothing could be
        // written. The result may be null, for instance when the record names no skill group.
        if (reported == nullptr) reported = Membership(*agent, voice, group);

        if (record.state == as::LOGOUT) {
            if (group == -1) m_LastNumber = agent->GetFirstActiveSkillGroupNumber(kVoiceMRD);
            QueueTrace(m_Peripheral, *agent, m_LastNumber, as::LOGOUT, record.reason, 0);
        } else if (record.state == as::LOGIN || record.state == as::WORK_NOT_READY ||
                   record.state == as::WORK_READY || record.state == as::RESERVED) {
            QueueTrace(m_Peripheral, *agent, m_LastNumber, record.state, record.reason,
                       agent_cti::GetDirectionType(*agent, kVoiceMRD));
            if (record.state == as::LOGIN) SetTempNotRoutableForOtherTask(*agent, *voice);
        }
        // Collected here and sent by Finish, after the model changes and writes of the whole
        // message. The agent pointer is dereferenced there, so agents must not be destroyed while
        // a batch runs.
        m_Events.push_back(std::make_unique<agent_cti::PendingCTIAgentEvent>(
            agent, reported, record.state, record.duration, record.reason, kVoiceMRD));
        return true;
    }

    // Step 7 of a record that names a skill group: the login records and the network target.
    void ActivateGroup(RecordWriter& out, Agent& agent, MRDListEntry* voice, const AgentStateRecord& record) {
        const int32_t group = record.skillGroupNumber;
        AgentSkillGroup* active = ActiveMembership(agent, voice, group);
        // For a group that is already active, the one login record written is that of its base
        // membership, for READY on an extended peripheral. Other states write none.
        if (active != nullptr) {
            if (record.state == as::READY && IsExtendedAgentPeripheral(m_Peripheral))
                out.Login(Membership(agent, voice, BaseNumber(group)), as::READY, record.reason,
                          record.duration, LoginSeconds(agent, BaseNumber(group)), 0);
        } else {
            const bool subGroup = CarriesPriority(group);
            // Activating a priority sub-group activates (or marks) its base membership as well.
            agent_states::ActivateSkillGroup(agent, group, as::NOT_READY, kVoiceMRD, record.duration);
            AgentSkillGroup* m = Membership(agent, voice, group);
            // A number without a priority reports its own membership with priority 0. A sub-group
            // whose membership has a skill-group object reports itself with its priority. A
            // sub-group whose membership lacks that object is reported through its base, and one
            // without a membership writes nothing.
            if (!subGroup) {
                out.Login(m, as::NOT_READY, record.reason, record.duration, LoginSeconds(agent, group), 0);
            } else if (m != nullptr && m->GetActiveSkillGroup() != nullptr) {
                out.Login(m, as::NOT_READY, record.reason, record.duration, LoginSeconds(agent, group),
                          PriorityOf(group));
            } else if (m != nullptr) {
                const int32_t base = BaseNumber(group);
                out.Login(Membership(agent, voice, base), as::NOT_READY, record.reason, record.duration,
                          LoginSeconds(agent, base), 0);
            }
        }
        // Also reached when the group was active already. A batch record that names no skill group
        // does not get here, so its network target is not looked at.
        TakeNetworkTarget(out, agent, record.networkTargetID);
        if (HasUnknownSkillMarker(group)) TraceUnknownSkill(agent, group, m_Peripheral.GetPeripheralID());
    }

    // Step 10: the skill-group logout records (written before the state takes the memberships away).
    void WriteLogouts(RecordWriter& out, Agent& agent, MRDListEntry* voice, const AgentStateRecord& record) {
        const int32_t group = record.skillGroupNumber;
        // On an extended peripheral NOT_READY for a named group is written as a logout record that
        // carries the state NOT_READY, and the LOGOUT handling below is skipped.
        if (IsExtendedAgentPeripheral(m_Peripheral) && record.state == as::NOT_READY && group != -1) {
            out.Logout(Membership(agent, voice, group), as::NOT_READY, record.reason, record.duration,
                       PriorityOf(group));
            return;
        }
        if (record.state != as::LOGOUT) return;
        if (group == -1) {
            // A LOGOUT that names no group covers the active memberships of the voice MRD. Logout
            // itself leaves out base groups that have sub-groups.
            for (int32_t i = 0; i < voice->GetNumSkillGroups(); ++i) {
                AgentSkillGroup* m = voice->GetSkillGroup(i);
                if (m != nullptr && m->IsActive())
                    out.Logout(m, as::LOGOUT, record.reason, record.duration, 255);
            }
        } else if (!CarriesPriority(group)) {
            out.Logout(Membership(agent, voice, group), as::LOGOUT, record.reason, record.duration, 0);
        } else {
            AgentSkillGroup* m = Membership(agent, voice, group);
            // A sub-group with a skill-group object is logged out itself, if active. Without one
            // the base group stands in for it, and it is logged out only if it is active and
            // IsAgentBaseSkillGroupMaskClear agrees for this sub-group.
            if (m != nullptr && m->GetActiveSkillGroup() != nullptr) {
                if (m->IsActive())
                    out.Logout(m, as::LOGOUT, record.reason, record.duration, PriorityOf(group));
            } else {
                AgentSkillGroup* base = ActiveMembership(agent, voice, BaseNumber(group));
                if (base != nullptr &&
                    tdm_agent::IsAgentBaseSkillGroupMaskClear(agent, group, kVoiceMRD) != 0)
                    out.Logout(base, as::LOGOUT, record.reason, record.duration, PriorityOf(group));
            }
        }
        // Earlier returns leave just LOGOUT records here. This takes back the flag that
        // SetTempNotRoutableForOtherTask sets at LOGIN.
        if (agent.IsWorkingOnNonInterruptibleTask() && agent.GetInterruptingMRDomainID() != kVoiceMRD)
            GetVoiceMRDAvailability().SetAgentTempNotRoutableInMRD(agent, *voice, false);
    }

    void CompletePrevious() {
        // Finish calls this without looking, and there is no open record when the message was
        // empty, its records were skipped or the last agent had no voice MRD.
        if (m_Previous == nullptr) return;
        // The voice MRD's state, task counts, routable mode and real-time record; the record is closed.
        m_Agents.UpdateVoiceMRDState(m_Previous, m_LastNumber);
        m_Previous = nullptr;
    }

    // The end of the batch, also of one that stopped early: the records applied are finished.
    void Finish() {
        // The last agent has no successor to trigger its completion, so it is done here, before
        // the CTI events go out in the order of the records.
        CompletePrevious();
        for (auto& event : m_Events)
            agent_cti::UpdateCTIServerAgentState(*event->GetAgent(), event->GetMembership(),
                                                 event->GetState(), event->GetDuration(), event->GetReason(),
                                                 event->GetMRDID());
        m_Events.clear();
        // Runs once for the message, even if no record could be applied.
        m_Agents.SyncAgentStateTable(1);
    }

    PeripheralAgents& m_Agents;
    Peripheral& m_Peripheral;
    // The agent whose record at the central controller is still open; null when there is none to
    // complete.
    Agent* m_Previous = nullptr;
    // Skill-group number that CompletePrevious hands to UpdateVoiceMRDState: the one of the latest
    // record, or for a LOGOUT without a group the one read from the agent.
    int32_t m_LastNumber = -1;
    std::vector<std::unique_ptr<agent_cti::PendingCTIAgentEvent>> m_Events;
};

// ---- the delayed READY report ----

// Records of agents no longer filed on the peripheral are dropped unread (their agent is gone).
void DropOrphans(PeripheralAgents& agents, ObjectList& list) {
    // The early return spares building the agent list in the common case that nothing is waiting.
    if (list.IsEmpty()) return;
    const std::vector<Agent*> filed = agents.ListAgents();
    for (StdObjectBase* o = list.first; o != nullptr;) {
        // Fetched before the record may be unlinked and destroyed, after which its links can no
        // longer be read.
        StdObjectBase* next = list.Next(o);
        auto* record = static_cast<AvailableStateDelayRecord*>(o);
        bool known = false;
        // The record's agent pointer is compared and not followed, because the agent it points to
        // may already have been destroyed.
        for (Agent* agent : filed) known = known || agent == record->GetAgent();
        if (!known) {
            // Unlinked before it is destroyed, so that the list does not keep a pointer to a dead
            // record.
            list.Unlink(record);
            DestroyObject(record);
        }
        o = next;
    }
}

// → whether the agent's report is held back.
bool ApplyAvailableStateDelay(PeripheralAgents& agents, Agent& agent, MRDListEntry& voice, int32_t state) {
    Peripheral& peripheral = *agents.GetPeripheral();
    // The delay is unsigned, so "less than 1" means 0: the feature is off and the report goes out
    // at once.
    if (!DelaysAvailableState(peripheral.GetClientType()) || AvailableStateDelay() < 1) return false;
    ObjectList& list = peripheral.PendingAgentStateUpdates();
    // Done first, so that the searches below run over records of agents that are still filed.
    DropOrphans(agents, list);
    const uint64_t now = agent_env::Now();
    // A state other than READY ends the wait: the pending report is cancelled and the new state is
    // reported immediately.
    if (state != as::READY) {
        available_state_delay::Cancel(list, agent, now);
        return false;
    }
    // A second READY during the wait is held back too, and it does not start the delay again
    // because the existing record is kept as it is.
    if (available_state_delay::Find(list, agent) != nullptr) return true;
    // READY is delayed only while a voice skill group of the agent has calls queued; without
    // queued calls the report is not held.
    if (!voice.AnySkillGroupWithCallsQueued()) return false;
    available_state_delay::Add(list, agent, now);
    return true;
}

}  // namespace

void AssignAgentsToNewSkillGroup(PeripheralAgents& agents, int32_t number, int32_t skillTargetID) {
    Peripheral* peripheral = agents.GetPeripheral();
    // The peripheral is needed just for the traces here, so a missing one is shown as -1 and does
    // not end the function.
    const int32_t peripheralID = peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
    LNQTraceMessage("AssignAgentsToNewSkillGroup - SkillGroup %d Pri %d For Peripheral %d",
                    BaseNumber(number), PriorityOf(number), peripheralID);
    for (Agent* agent : agents.ListAgents()) {
        // A result of 0 means that nothing was assigned to this agent, so no record is opened for
        // it.
        if (tdm_agent::AssignNewConfiguredSkillGroup(*agent, number, skillTargetID) == 0) continue;
        // Opens the agent's record. Both ways out of the loop body below, the missing membership
        // and the normal end, must close it again.
        agents.ReserveAgentStateRecords(*agent);
        AgentSkillGroup* m = Membership(*agent, agent->GetMRDListEntry(kVoiceMRD), number);
        if (m == nullptr) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::AssignAgentsToNewSkillGroup - Skill %d not found on agent %s on PID:%d!", number,
                agent->GetPeripheralNumber().c_str(), peripheralID);
            agents.CloseAgentStateRecord(*agent);
            continue;
        }
        if (m->GetMRDomainID() != kVoiceMRD)
            QVOTraceMessage(FAIL_MESSAGE,
                            "Peripheral::AssignAgentsToNewSkillGroup - invalid MRD %d on PID:%d!",
                            m->GetMRDomainID(), peripheralID);
        RecordWriter out(agents, *agent);
        // Unlike the login records of a state update, which start at NOT_READY, this one reports
        // the state, reason and time the membership has now.
        out.Login(m, m->GetState(), m->GetReasonCode(), m->GetSecondsInState(), LoginSeconds(*agent, number),
                  PriorityOf(number));
        agents.SendAgentRealTime(*agent, agent->GetCurrentLine(), true, m->GetReasonCode(), number, true,
                                 kVoiceMRD, false);
        agents.CloseAgentStateRecord(*agent);
        if (DisplayAgentChanges()) {
            const MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
            LNQTraceMessage("       - AgentSTID=%d  MRDomainID=%d PeriphNo=%s Dur=%d State=%d",
                            agent->GetSkillTargetID(), kVoiceMRD, agent->GetPeripheralNumber().c_str(),
                            voice != nullptr ? voice->GetDurationCurrentState() : 0,
                            WZUState(voice != nullptr ? voice->GetState() : as::LOGOUT));
        }
    }
}

// Besides the delayed READY report, this choice also decides in UpdateAgentState whether a
// sub-group without a skill-group object has its state written for the base group.
bool DelaysAvailableState(int32_t clientType) {
    return clientType == 1 || clientType == 12;
}

bool IgnoresUnknownAgentsInOneRecordForm(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52;
}

// A group counts as a base when another group names it as such. If group 201 has base 200, then
// 200 is a base and 201 is not. The groups are searched on each call, so the cost grows with their
// number.
bool IsBaseSkillGroup(PeripheralAgents& agents, const AgentGroupPerform* group) {
    if (group == nullptr) return false;
    const int32_t id = group->GetSkillTargetID();
    for (AgentGroupPerform* other : agents.ListAgentGroupPerforms()) {
        if (other == group) continue;
        // The second test leaves out groups that name themselves as their base, which makes them
        // nobody's sub-group.
        if (other->GetBaseSkillTargetID() == id && other->GetBaseSkillTargetID() != other->GetSkillTargetID())
            return true;
    }
    return false;
}

// Three conditions must hold: the membership exists, it has a skill-group object, and that group
// is not the base of another. A base with sub-groups is kept out because its sub-groups are
// reported in its place.
bool IsReportable(PeripheralAgents& agents, const AgentSkillGroup* membership) {
    return membership != nullptr && membership->GetActiveSkillGroup() != nullptr &&
           !IsBaseSkillGroup(agents, membership->GetActiveSkillGroup());
}

bool UpdateAgentStateTable(PeripheralAgents& agents, const uint8_t* data, size_t length) {
    Peripheral* peripheral = agents.GetPeripheral();
    const int32_t peripheralID = peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
    agent_batch::BatchReader reader(data, length);
    int32_t count = 0;
    // The null test comes first, so the count is not read without a peripheral. A false result
    // means that nothing of the message was applied.
    if (peripheral == nullptr || !reader.ReadCount(&count)) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::PeripheralUpdateAgentStateTable - body of %zu bytes on Peripheral %d is "
                        "too short or has no valid count: dropped",
                        data != nullptr ? length : size_t{0}, peripheralID);
        return false;
    }
    if (DisplayAgentChanges())
        LNQTraceMessage("AgentStateUpdate - Updating %d Agent Records on Peripheral %d", count, peripheralID);
    Batch batch(agents);
    batch.Apply(reader, count, length);
    // True says that the body had a valid count. It is also returned when the batch stopped early
    // or skipped records.
    return true;
}

// Returns false when the record was not applied: no peripheral, an invalid number, no agent found
// or created, or no voice MRD. The element order differs from that of Batch, so a change to one
// form does not carry over to the other.
bool UpdateAgentState(PeripheralAgents& agents, const AgentStateRecord& record) {
    Peripheral* peripheral = agents.GetPeripheral();
    if (peripheral == nullptr) return false;
    const int32_t peripheralID = peripheral->GetPeripheralID();
    const char* extension = PeripheralAgents::GetValidExtension(record.extension.c_str());
    if (!ValidPeripheralNumber(record, peripheralID)) return false;
    bool created = false;
    bool stop = false;
    Agent* agent = FindOrCreateAgent(agents, record, true, &created, &stop);
    // `stop` is not looked at here, since a single record has no successors to give up.
    if (agent == nullptr) return false;
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::UpdateAgentStateTable - voiceMRD not found on PID:%d!",
                        peripheralID);
        return false;
    }
    agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate,
                                  PeripheralAgents::kRoomPerMembership * agent->GetNumSkillGroups());
    RecordWriter out(agents, *agent);
    if (created) out.PutText(wzu::AS_PERIPHERAL_NUMBER_STRING, record.peripheralNumber);
    TraceRecord(*peripheral, *agent, record, extension);
    const int32_t group = record.skillGroupNumber;
    const bool extended = IsExtendedAgentPeripheral(*peripheral);

    // The skill group: activated (its base too) with the login records.
    if (group != -1) {
        if (ActiveMembership(*agent, voice, group) != nullptr) {
            if (extended && record.state == as::READY)
                out.Login(Membership(*agent, voice, BaseNumber(group)), as::READY, record.reason,
                          record.duration, LoginSeconds(*agent, BaseNumber(group)), 0);
        } else {
            // Read before ActivateSkillGroup, which may activate the base as well. A number
            // without a priority counts as "was active", because it is its own base and would
            // otherwise get two login records.
            const bool baseWasActive =
                !CarriesPriority(group) || ActiveMembership(*agent, voice, BaseNumber(group)) != nullptr;
            agent_states::ActivateSkillGroup(*agent, group, as::NOT_READY, kVoiceMRD, record.duration);
            if (!baseWasActive) {
                // The base is written ahead of its sub-group. The lookup may yield null, which
                // Login accepts.
                AgentSkillGroup* base = ActiveMembership(*agent, voice, BaseNumber(group));
                out.Login(base, as::NOT_READY, record.reason, record.duration,
                          LoginSeconds(*agent, BaseNumber(group)), 0);
            }
            AgentSkillGroup* m = ActiveMembership(*agent, voice, group);
            // The test is needed although Login accepts null, because the reason code is read from
            // the membership while the arguments are built.
            if (m != nullptr)
                out.Login(m, as::NOT_READY, m->GetReasonCode(), record.duration, LoginSeconds(*agent, group),
                          PriorityOf(group));
        }
        if (HasUnknownSkillMarker(group)) TraceUnknownSkill(*agent, group, peripheralID);
    }
    // The agent gets the extension now, but it is reported later: directly for LOGIN, and through
    // SendAgentRealTime for other states. A READY that is held back does not report it in this
    // call.
    const bool extensionChanged = extension != nullptr && agent->SetExtensionNumber(extension, nullptr) != 0;
    UpdateInstruments(*peripheral, *agent, record);

    // The skill-group logouts.
    int32_t number = group;
    if (extended && record.state == as::NOT_READY && group != -1) {
        // Shorter than the logout record of the batch form: the removal comes first, followed by
        // the id and the state, without reason, duration or priority. An inactive membership
        // writes nothing.
        AgentSkillGroup* m = ActiveMembership(*agent, voice, group);
        if (m != nullptr && m->GetActiveSkillGroup() != nullptr) {
            out.Put(wzu::AS_SKILL_GROUP_ID_REMOVE, m->GetSkillTargetID());
            out.Put(wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, m->GetSkillTargetID());
            out.Put(wzu::AS_SGRT_AGENT_STATE, WZUState(as::NOT_READY));
        }
    } else if (record.state == as::LOGOUT) {
        // Null is accepted here. An inactive membership still gets its state record, while the
        // removal is written just for an active one. Bases with sub-groups are not filtered, so
        // callers that may pass one test for that themselves.
        auto logout = [&](AgentSkillGroup* m, int32_t priority) {
            if (m == nullptr || m->GetActiveSkillGroup() == nullptr || m->HasBeenDeleted()) return;
            out.State(m, as::LOGOUT, record.reason, record.duration, priority);
            if (!m->IsActive()) return;
            out.Put(wzu::AS_SKILL_GROUP_ID_REMOVE, m->GetSkillTargetID());
            out.Put(wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, m->GetSkillTargetID());
            out.Put(wzu::AS_SGRT_AGENT_STATE, WZUState(as::LOGOUT));
        };
        if (group == -1) {
            for (int32_t i = 0; i < voice->GetNumSkillGroups(); ++i) {
                AgentSkillGroup* m = voice->GetSkillGroup(i);
                if (m != nullptr && !m->IsBaseGroupThatHasSubgroups()) logout(m, 0);
            }
            // Read while the memberships are still active: the steps above merely wrote elements,
            // and SetAgentState further down is what logs the agent out. The number is used for
            // the logout trace.
            number = agent->GetFirstActiveSkillGroupNumber(kVoiceMRD);
        } else if (CarriesPriority(group)) {
            logout(Membership(*agent, voice, group), PriorityOf(group));
            // After the sub-group its base is removed as well, if it is active and is not the base
            // of a group listed on the peripheral.
            AgentSkillGroup* base = ActiveMembership(*agent, voice, BaseNumber(group));
            if (base != nullptr && base->GetActiveSkillGroup() != nullptr &&
                !IsBaseSkillGroup(agents, base->GetActiveSkillGroup())) {
                out.Put(wzu::AS_SKILL_GROUP_ID_REMOVE, base->GetSkillTargetID());
                out.Put(wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, base->GetSkillTargetID());
                out.Put(wzu::AS_SGRT_AGENT_STATE, WZUState(as::LOGOUT));
            }
        } else {
            AgentSkillGroup* m = Membership(*agent, voice, group);
            // A base with sub-groups is not reported to the central controller, so its logout is
            // traced at most. The model's state is still changed below.
            if (m != nullptr && m->IsBaseGroupThatHasSubgroups()) {
                if (DisplayAgentChanges())
                    LNQTraceMessage(
                        "Peripheral::UpdateAgentStateTable: Not sending to the Router\n"
                        "                                   AgentSTID=%d Periph#=%s Ext=%s Group=%d (0x%X)",
                        agent->GetSkillTargetID(), record.peripheralNumber.c_str(),
                        agent->GetExtension().c_str(), group, static_cast<unsigned>(group));
            } else {
                logout(m, 0);
            }
        }
    }

    // The state.
    const int32_t line = CurrentLine(*agent, record);
    // Has to follow the logout records, which depend on memberships that this call may take away.
    // The result feeds the task counts and the real-time record.
    const bool changed = agent_states::SetAgentState(*agent, record.state, record.duration, group, line,
                                                     record.reason, kVoiceMRD, false) != 0;
    // Asked for every state and not just READY, because another state has to cancel a report that
    // is still waiting. A held report suppresses the state records and the real-time record; the
    // CTI report at the end still goes out.
    const bool held = ApplyAvailableStateDelay(agents, *agent, *voice, record.state);
    AgentSkillGroup* membership = Membership(*agent, voice, group);
    if (!held && record.state != as::LOGIN && record.state != as::LOGOUT) {
        // A sub-group without a skill-group object has its state written for the base, with
        // priority 0. The write below then does nothing, since IsReportable needs that object, so
        // one record yields at most one of the two.
        if (membership != nullptr && membership->GetActiveSkillGroup() == nullptr && CarriesPriority(group) &&
            DelaysAvailableState(peripheral->GetClientType())) {
            AgentSkillGroup* base = Membership(*agent, voice, BaseNumber(group));
            if (base != nullptr && base->GetActiveSkillGroup() != nullptr && !base->HasBeenDeleted())
                out.State(base, record.state, record.reason, record.duration, 0);
        }
        if (IsReportable(agents, membership) && !membership->HasBeenDeleted())
            out.State(membership, record.state, record.reason, record.duration, PriorityOf(group));
    }
    out.Put(wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD);
    if (membership == nullptr && record.state != as::LOGOUT && DisplayAgentChanges())
        LNQTraceMessage(
            "Peripheral::UpdateAgentStateTable - **Warning**Can't find skillgroup with peripheralNum=%d "
            "(0x%X) in "
            "voice MRD",
            group, static_cast<unsigned>(group));

    ApplyVoiceTaskCounts(*agent, *voice, membership, membership, changed);

    if (record.state == as::LOGIN) {
        // Cleared at LOGIN and again at LOGOUT, so that the next record with another state sends
        // the routable mode and the task limit afresh.
        agent->SetSentModeAndTaskLimit(false);
        ReplaceNetworkTarget(out, *agent, record.networkTargetID);
        if (extensionChanged) out.PutText(wzu::AS_RT_EXTENSION, agent->GetExtension());
        QueueTrace(*peripheral, *agent, group, as::LOGIN, record.reason,
                   agent_cti::GetDirectionType(*agent, kVoiceMRD));
        SetTempNotRoutableForOtherTask(*agent, *voice);
    } else {
        if (record.state == as::LOGOUT) {
            QueueTrace(*peripheral, *agent, number, as::LOGOUT, record.reason, 0);
            agent->SetSentModeAndTaskLimit(false);
            if (agent->GetNetworkTargetID() != -1) {
                // The target is given up when the agent logs out as a whole. A LOGOUT of one skill
                // group leaves it with the agent, who may still be logged in to others.
                if (group == -1) {
                    out.Put(wzu::AS_RT_NETWORK_TARGET_ID_REMOVE, agent->GetNetworkTargetID());
                    agent->SetNetworkTargetID(-1);
                } else if (DisplayAgentChanges()) {
                    LNQTraceMessage(
                        "Peripheral::UpdateAgentStateTable: Device Target is not removed\n"
                        "                                   AgentSTID=%d Periph#=%s Ext=%s Group=%d (0x%X)",
                        agent->GetSkillTargetID(), record.peripheralNumber.c_str(),
                        agent->GetExtension().c_str(), group, static_cast<unsigned>(group));
                }
            }
        }
        // Runs for the first record after a login that is neither LOGIN nor LOGOUT. Setting the
        // flag afterwards keeps later state changes from sending the same two values again.
        if (!agent->HasSentModeAndTaskLimit() && record.state != as::LOGOUT) {
            VoiceMRDAvailability& availability = GetVoiceMRDAvailability();
            availability.SetAgentRoutableInMRD(*agent, *voice, 1);
            availability.SetAgentMaxTaskLimitInMRD(*agent, *voice, 1);
            agent->SetSentModeAndTaskLimit(true);
        }
        // HOLD still has its skill-group state record written above, but it sends no real-time
        // record of the agent. LOGOUT sends none here either.
        if (!held && record.state != as::HOLD && record.state != as::LOGOUT)
            agents.SendAgentRealTime(*agent, agent->GetCurrentLine(), extensionChanged, record.reason, group,
                                     changed, kVoiceMRD, false);
    }
    // Closed before the CTI report and the sync, the same order that Batch::Finish keeps for its
    // agents.
    agents.CloseAgentStateRecord(*agent);
    agent_cti::UpdateCTIServerAgentState(*agent, membership, record.state, record.duration, record.reason,
                                         kVoiceMRD);
    agents.SyncAgentStateTable(1);
    return true;
}

// Sends the READY reports whose delay is over and returns the result of ProcessExpired, or 0 when
// there is no peripheral or nothing is waiting. It has to be called repeatedly, since adding a
// record starts no timer here.
int ProcessPendingAgentStateUpdates(PeripheralAgents& agents) {
    Peripheral* peripheral = agents.GetPeripheral();
    if (peripheral == nullptr) return 0;
    ObjectList& list = peripheral->PendingAgentStateUpdates();
    if (list.IsEmpty()) return 0;
    // The callback below receives the agent by reference, so records of agents that are gone must
    // be removed before the list is processed.
    DropOrphans(agents, list);
    // The delay is read on each call and not stored when the report is held, so a changed setting
    // also applies to reports already waiting.
    return available_state_delay::ProcessExpired(list, AvailableStateDelay(), agent_env::Now(),
                                                 [&](Agent& agent) { agents.SyncAgentState(agent, 1); });
}

void RemoveAllPendingAgentStateUpdates(Peripheral& peripheral) {
    ObjectList& list = peripheral.PendingAgentStateUpdates();
    if (list.IsEmpty()) return;
    // Orphans go first here as well, so that RemoveAll meets just records whose agent is still
    // filed.
    DropOrphans(PeripheralAgents::Of(peripheral), list);
    available_state_delay::RemoveAll(list, agent_env::Now());
}

// The count may include records of agents that are no longer filed, because nothing is dropped
// here.
int32_t PendingAgentStateUpdateCount(Peripheral& peripheral) {
    return peripheral.PendingAgentStateUpdates().count;
}

// Looks for this one agent and leaves other records alone, orphans included. False for an empty
// list means that there was nothing to cancel.
bool RemovePendingAgentStateUpdate(Peripheral& peripheral, Agent& agent) {
    ObjectList& list = peripheral.PendingAgentStateUpdates();
    if (list.IsEmpty()) return false;
    return available_state_delay::Cancel(list, agent, agent_env::Now());
}

}  // namespace tdm_agent_table
