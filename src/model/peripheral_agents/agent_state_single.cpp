// One agent state record raised inside the process (the network IVR side's TALKING or HOLD), the QTF's
// real-time skill-group records, and the removal of an agent's precision-queue memberships when its voice
// domain logs out.
#include <cstring>
#include <mutex>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"

namespace {

namespace as = agent_state;
using agent_batch::WZUState;

using agent_env::DisplayAgentChanges;

// One value for the whole process, not one per peripheral: it decides both the precision-queue
// removal below and the keeping of the login counters. It is a plain bool without a lock, so a
// write must not run beside a read on another thread.
bool g_TVLFlavour = true;

// Insertion places: the integer arguments of the event, in order.
const platform::MessageText kRTAgentGroupEventTexts[] = {
    {PeripheralAgents::kEventUnknownRTAgentGroup,
     "A real-time skill-group record with key 0x%1 names no skill group of Peripheral %2: ignored."},
};

}  // namespace

// Switching the flavour off does not reset the login counters. Their update methods return early
// from then on, so the counts stay at the values they had.
void PeripheralAgents::SetTVLFlavour(bool on) {
    g_TVLFlavour = on;
}

bool PeripheralAgents::IsTVLFlavour() {
    return g_TVLFlavour;
}

void AddRTAgentGroupEventTexts() {
    static std::once_flag once;
    // The once_flag makes repeated calls harmless, so a caller need not know whether the texts are
    // already in the table. The row count is taken from the array, so a new row is registered
    // without a second edit.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(
            kRTAgentGroupEventTexts, sizeof kRTAgentGroupEventTexts / sizeof kRTAgentGroupEventTexts[0]);
    });
}

// ---- the QTF's real-time skill-group records ----

int32_t PeripheralAgents::ProcessRTAgentGroupRecords(const uint8_t* records, size_t length, int32_t count) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    // A null buffer or a negative count yields 0 without a trace. A count of 0 gives the same
    // result by way of a loop that does not run.
    if (records == nullptr || count < 0) return 0;
    int32_t applied = 0;
    for (int32_t index = 0; index < count; ++index) {
        const size_t at = static_cast<size_t>(index) * kRTAgentGroupRecordBytes;
        // The first test keeps the unsigned subtraction in the second from wrapping. With 376-byte
        // records, a length of 800 and a count of 3, the records at 0 and 376 fit; at 752 only 48
        // bytes remain, so the loop stops there. Records applied before the stop stay applied.
        if (at > length || length - at < kRTAgentGroupRecordBytes) {
            LNQTraceMessage(
                "Peripheral::ProcessRTAgentGroupRecords - record %d of %d on Peripheral %d runs past the end "
                "of the message: the rest is dropped",
                index + 1, count, peripheralID);
            break;
        }
        const uint8_t* record = records + at;
        const int32_t number = static_cast<int32_t>(platform::LoadU32(record + kRTPeripheralNumberOffset));
        const auto priority = static_cast<int16_t>(platform::LoadU16(record + kRTPriorityOffset));
        // The lookup key holds the priority in its top byte and the low 24 bits of the number
        // below it: priority 2 with number 0x123 gives 0x02000123, and priority -1 gives
        // 0xFF000123. The shift is done on an unsigned value so that a negative priority is not
        // shifted as a signed one.
        const int32_t key =
            static_cast<int32_t>((static_cast<uint32_t>(static_cast<int32_t>(priority)) << 24) |
                                 (static_cast<uint32_t>(number) & 0xFFFFFFu));
        AgentGroupPerform* group = FindAgentGroupPerformByPeripheralNumber(key);
        if (group == nullptr) {
            // Repeats with every real-time message of the QTF: reported through the duplicate suppression.
            LNQ::ReportEventI2(kEventUnknownRTAgentGroup, 0, 0, key, peripheralID);
            // An unknown group costs only its own record. It is left out of the returned number,
            // and the records after it are still applied.
            continue;
        }
        // The group's statistics are read from the raw record, which is why the length check above
        // must cover the full record size and not just the two fields used for the key.
        GetAgentGroupStatistics().ApplyRTAgentGroup(*group, record);
        ++applied;
    }
    return applied;
}

// ---- one agent state record from inside the process ----

int32_t PeripheralAgents::GetAgentCurrentLine(const Agent& agent,
                                              const agent_batch::AgentStateRecord& record) {
    // In the record, -1 stands for "no line named", and the line the agent already holds is used
    // instead. Any other value is taken as it is, without a check against the agent's lines.
    if (record.currentLine != -1) return record.currentLine;
    LNQTraceMessage(
        "Peripheral::GetAgentCurrentLine - AgentStateUpdate CurLine is %ld. Setting agent line to %ld ",
        static_cast<long>(record.currentLine), static_cast<long>(agent.GetCurrentLine()));
    return agent.GetCurrentLine();
}

// Applies one record in a single pass: activation, line records, state, task counts, real-time
// record, then the CTI report. Each refusal returns before ReserveWZUAgentMessage, so a false
// result means that no element was written and no state was set. True means the record was
// processed, even if the agent's state stayed the same.
bool PeripheralAgents::QVOUpdateAgentState(const agent_batch::AgentStateRecord& record) {
    if (m_Peripheral == nullptr) return false;
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    const bool display = DisplayAgentChanges();
    if (display) LNQTraceMessage("AgentStateUpdate - Updating 1 Agent Record on Peripheral %d", peripheralID);
    if (ValidateAgentPeripheralNum(record.peripheralNumber.c_str()) == 0) return false;
    Agent* agent = FindAgentByPeripheralNumber(record.peripheralNumber.c_str());
    if (agent == nullptr || (record.state != as::TALKING && record.state != as::HOLD)) {
        if (display)
            LNQTraceMessage(
                "Peripheral::QVOUpdateAgentState - Invalid Agent object or invalid agent state for "
                "Periph#=%s",
                record.peripheralNumber.c_str());
        return false;
    }
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::QVOUpdateAgentState - voiceMRD not found on PID:%d!",
                        peripheralID);
        return false;
    }
    const char* extension = GetValidExtension(record.extension.c_str());
    // Room is asked for by the number of memberships before the first element is written, because
    // the skill-group elements below are added one at a time.
    ReserveWZUAgentMessage(kTableUpdate, kRoomPerMembership * agent->GetNumSkillGroups());
    if (display)
        LNQTraceMessage(
            "  - PID=%d AgentSTID=%d Periph#=%s Ext=%s GroupNumber=%d Dur=%d State=%s\n CurrentLine=%d "
            "Reason=%d NetworkTargetID=%d NumLines=%d",
            peripheralID, agent->GetSkillTargetID(), record.peripheralNumber.c_str(),
            extension != nullptr ? extension : "", record.skillGroupNumber, record.duration,
            agent_batch::StateAbbreviation(record.state), record.currentLine, record.reason,
            record.networkTargetID, record.numLines);
    // Skill-group activation (no network target step here).
    if (record.skillGroupNumber != -1) {
        AgentSkillGroup* m = agent->FindSkillGroupByPeripheralNumberInMRD(record.skillGroupNumber, voice);
        // A missing membership and an inactive one are handled alike: both go through
        // ActivateSkillGroup. The second lookup then shows whether the activation took effect, and
        // only an active membership is announced with AS_SKILL_GROUP_ID_ADD.
        if (m == nullptr || !m->IsActive()) {
            agent_states::ActivateSkillGroup(*agent, record.skillGroupNumber, as::NOT_READY, kVoiceMRD,
                                             record.duration);
            m = agent->FindSkillGroupByPeripheralNumberInMRD(record.skillGroupNumber, voice);
            if (m != nullptr && m->IsActive()) {
                const int32_t id = m->GetSkillTargetID();
                AgentStateTable(*agent, wzu::AS_SKILL_GROUP_ID_ADD, id, false);
                AgentStateTable(*agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
                // The new membership is first reported in NOT_READY, the state it was activated
                // with. The state the record carries follows in a second group of elements, after
                // SetAgentState has run.
                AgentStateTable(*agent, wzu::AS_SGRT_AGENT_STATE, WZUState(as::NOT_READY), false);
                AgentStateTable(*agent, wzu::AS_SGRT_REASON_CODE, m->GetReasonCode(), false);
                AgentStateTable(*agent, wzu::AS_SGRT_DURATION_AGENT_STATE, record.duration, false);
                AgentStateTable(*agent, wzu::AS_SGRT_DURATION_LOGIN,
                                agent_cti::GetDurationLoginTime(*agent, record.skillGroupNumber, kVoiceMRD),
                                false);
                AgentStateTable(*agent, wzu::AS_SGRT_PRIORITY, 0, false);
            }
        }
    }
    agent_batch::UpdateInstruments(peripheralID, *agent, record);
    const int32_t line = GetAgentCurrentLine(*agent, record);
    // The result is kept because it steers two later steps: the task counts and the real-time
    // record.
    const bool changed =
        agent_states::SetAgentState(*agent, record.state, record.duration, record.skillGroupNumber, line,
                                    record.reason, kVoiceMRD, false) != 0;
    // This may be null, for example when the activation failed. Only the skill-group elements are
    // then left out; the task counts, the real-time record and the CTI report still run and are
    // given the null membership.
    AgentSkillGroup* membership =
        agent->FindSkillGroupByPeripheralNumberInMRD(record.skillGroupNumber, voice);
    if (membership == nullptr && display)
        LNQTraceMessage(
            "Peripheral::QVOUpdateAgentState - **Warning**Can't find skillgroup with peripheralNum=%d (0x%X) "
            "in voice MRD",
            record.skillGroupNumber, static_cast<unsigned>(record.skillGroupNumber));
    if (membership != nullptr && membership->IsActive() && !membership->HasBeenDeleted()) {
        const int32_t id = membership->GetSkillTargetID();
        AgentStateTable(*agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
        AgentStateTable(*agent, wzu::AS_SGRT_AGENT_STATE, WZUState(record.state), false);
        AgentStateTable(*agent, wzu::AS_SGRT_REASON_CODE, record.reason, false);
        AgentStateTable(*agent, wzu::AS_SGRT_DURATION_AGENT_STATE, record.duration, false);
        AgentStateTable(*agent, wzu::AS_SGRT_PRIORITY, 0, false);
    }
    AgentStateTable(*agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD, false);
    VoiceMRDAvailability& availability = GetVoiceMRDAvailability();
    // A membership in BUSY_OTHER counts as none for the task counts.
    AgentSkillGroup* counted =
        membership != nullptr && membership->GetState() != as::BUSY_OTHER ? membership : nullptr;
    ApplyVoiceTaskCounts(*agent, *voice, counted, membership, changed);
    // A null extension means there is nothing to set, so the call is skipped and the real-time
    // record is told that the extension did not change.
    const bool extensionChanged = extension != nullptr && agent->SetExtensionNumber(extension, nullptr) != 0;
    // The routable mode and the task limit of 1 are written once and then held back by the flag.
    // UpdateVoiceMRDState clears the flag when an agent's part of a batch ends, so they are
    // written again after that.
    if (!agent->HasSentModeAndTaskLimit()) {
        availability.SetAgentRoutableInMRD(*agent, *voice, 1);
        availability.SetAgentMaxTaskLimitInMRD(*agent, *voice, 1);
        agent->SetSentModeAndTaskLimit(true);
    }
    // A change to TALKING passes true for the state-changed argument. A change to HOLD passes
    // false, as does a record that changed nothing.
    SendAgentRealTime(*agent, agent->GetCurrentLine(), extensionChanged, record.reason,
                      record.skillGroupNumber, changed && record.state != as::HOLD, kVoiceMRD, false);
    CloseAgentStateRecord(*agent);
    agent_cti::UpdateCTIServerAgentState(*agent, membership, record.state, record.duration, record.reason,
                                         kVoiceMRD);
    SyncAgentStateTable(1);
    return true;
}

// ---- precision-queue memberships at a voice logout ----

int32_t PeripheralAgents::RemovePQMembershipsOnVoiceLogout(Agent& agent) {
    return RemovePQMembershipsOnLogout(agent, kVoiceMRD);
}

int32_t PeripheralAgents::RemovePQMembershipsOnLogout(Agent& agent, int32_t mrdID) {
    if (!g_TVLFlavour) return 0;
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    // The entry must already be in LOGOUT, so this has to be called after the voice state has been
    // computed. Called earlier, it returns 0 and the memberships stay.
    if (entry == nullptr || entry->GetState() != as::LOGOUT) return 0;
    // The ids are collected before anything is removed. RemoveSkillGroup takes memberships out of
    // the very entry this loop walks by index, so removing inside the loop could skip a neighbour.
    std::vector<int32_t> queues;
    for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
        const AgentSkillGroup* m = entry->GetSkillGroup(i);
        // A value above 0 marks a membership that comes from a precision queue. Ordinary skill
        // groups are left in place at a logout.
        if (m != nullptr && m->GetPQSkillGroup() > 0) queues.push_back(m->GetSkillTargetID());
    }
    if (queues.empty()) return 0;
    if (DisplayAgentChanges() && (LNQGetTraceMask() & 0x80) != 0)
        LNQTraceMessage("Agent AGSTID=%d MRDID=%d - removing PQ SGs on logout", agent.GetSkillTargetID(),
                        mrdID);
    // The agent's configuration again without them: each precision-queue membership leaves the entry.
    for (int32_t id : queues) agent.RemoveSkillGroup(entry, id, -1);
    return static_cast<int32_t>(queues.size());
}
