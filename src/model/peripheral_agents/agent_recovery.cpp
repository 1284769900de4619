// What the peripheral's agents take back after a failover or a restart of a peer: a surviving call's party
// re-announced by the QTF binds the agent's line again, the CTI servers hear the agents' voice states and
// the terminals' configuration again, and a multichannel agent's logged-on time that no state accounts for
// is booked as NOT_ACTIVE when its application path's session is (re)initialised.
#include <string>
#include <vector>

#include "config/model_objects/cti_config_update.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_state_times.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/terminal_address.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/cti_agent_state_reload.h"
#include "model/peripheral_agents/peripheral_agents.h"

// Brings agent data back in step by replaying what the model already holds. A recovered call party
// passes through three stages: its skill group is activated if needed, the call is put on the
// agent's instrument, and then the state records go out, so that they describe the agent after the
// first two. The CTI functions walk the listed agents, or take one terminal, and send from them.
// The time booking leaves voice alone and works through agent_states::SetAgentState.
QVO_SEAM_DEFINE(CtiAgentStateReload)

namespace {

namespace as = agent_state;
using agent_batch::WZUState;

using agent_env::DisplayAgentChanges;

bool CallAlertingConnectsAgentLine() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetCallAlertingConnectsAgentLine() != 0;
}

// Accepts 0 to 9 except 3: a line type of 2 passes, while 3, 10 or -1 leaves the instrument's call
// data as it was.
bool IsRecoverableLineType(int32_t lineType) {
    return lineType >= 0 && lineType <= 9 && lineType != 3;
}

// Call types a recovered line keeps: 7, 17, 18 and 27 to 37.
bool KeepsCallType(int32_t callType) {
    return callType == 7 || callType == 17 || callType == 18 || (callType >= 27 && callType <= 37);
}

}  // namespace

// ---- a surviving call's party ----

void PeripheralAgents::AssociateAgentWithRecoveredCall(const RecoveredCallParty& party, Agent& agent,
                                                       const RecoveredCallValues& call) {
    if (m_Peripheral == nullptr) return;
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    bool activated = false;
    // A shadow call, a party without a skill group (-1) or an agent without a voice entry
    // activates nothing.
    if (!call.shadow && party.skillGroupNumber != -1 && voice != nullptr) {
        AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(party.skillGroupNumber, voice);
        if (m == nullptr || !m->IsActive()) {
            agent_states::ActivateSkillGroup(agent, party.skillGroupNumber, as::NOT_READY, kVoiceMRD, 0);
            activated = true;
        }
    }
    const int32_t clientType = m_Peripheral->GetClientType();
    const bool alertingSource = party.sourceConnection && party.localConnectionState == CS_ALERTING;
    // A source party that is still alerting binds the line only for client types 30, 51 and 52
    // with the global setting on. With type 30 and the setting at 0 the result is false: the
    // instrument and the trace are skipped, yet the state records further down are still sent.
    const bool taken = !alertingSource || ((clientType == 30 || clientType == 51 || clientType == 52) &&
                                           CallAlertingConnectsAgentLine());
    if (taken) {
        int32_t callType = call.callType;
        // A party that fails this test gets no call data but is still traced, so the trace line
        // alone does not show that the instrument was updated.
        if (party.skillGroupNumber != -1 && party.lineHandle >= 0 && party.lineHandle <= 10 &&
            IsRecoverableLineType(party.lineType)) {
            // Type 17 stays 17 and type 5 becomes -1. A source party is given -1 below whatever
            // the type, so this result counts for the other side only.
            if (!KeepsCallType(callType)) callType = -1;
            if (AgentInstrument* instrument = agent.GetInstrument()) {
                const int32_t key[2] = {call.routerCallKey[0], call.routerCallKey[1]};
                instrument->SetCallData(AgentConnectionID(party.callID, party.deviceID, party.deviceIDType),
                                        party.lineHandle, party.lineType, party.skillGroupNumber, call.shadow,
                                        call.cti, !party.sourceConnection, call.serviceSkillTargetID, key,
                                        party.sourceConnection ? -1 : callType);
            }
        }
        if (DisplayAgentChanges())
            LNQTraceMessage(
                "Peripheral::AssociateAgentWithRecoveredCall - PeripheralID=%d AgentSTID=%d PeriphNo=%s "
                "lineHdl=%d lineType=%d\n     Connection(CallID=%d Device=%s DevType=%s) skillGroup=%d "
                "shadow=%d CTI=%d",
                m_Peripheral->GetPeripheralID(), agent.GetSkillTargetID(),
                agent.GetPeripheralNumber().c_str(), party.lineHandle, party.lineType, party.callID,
                party.deviceID.c_str(), party.deviceIDType == 1 ? "DYNAMIC" : "STATIC",
                party.skillGroupNumber, call.shadow ? 1 : 0, call.cti ? 1 : 0);
    }
    ReserveAgentStateRecords(agent);
    // Looked up again because the activation may have created the membership after the first
    // search found none.
    AgentSkillGroup* m = voice != nullptr
                             ? agent.FindSkillGroupByPeripheralNumberInMRD(party.skillGroupNumber, voice)
                             : nullptr;
    // A membership that was already active before this call sends none of these records; the
    // active test also covers an activation that did not take effect.
    if (activated && m != nullptr && m->IsActive()) {
        const int32_t id = m->GetSkillTargetID();
        AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, id, false);
        AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
        // The WZU coding swaps 0 and 1, so the membership's own code must not go out unconverted.
        AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, WZUState(m->GetState()), false);
        AgentStateTable(agent, wzu::AS_SGRT_REASON_CODE, m->GetReasonCode(), false);
        AgentStateTable(agent, wzu::AS_SGRT_DURATION_AGENT_STATE, m->GetSecondsInState(), false);
        AgentStateTable(agent, wzu::AS_SGRT_DURATION_LOGIN,
                        agent_cti::GetDurationLoginTime(agent, party.skillGroupNumber, kVoiceMRD), false);
        AgentStateTable(agent, wzu::AS_SGRT_PRIORITY, 0, false);
    }
    SendAgentRealTime(agent, agent.GetCurrentLine(), false, 0, party.skillGroupNumber, true, kVoiceMRD,
                      false);
    // The only one of these table calls to pass true as its last argument, and it comes after the
    // others; keep that order when adding a record.
    AgentStateStringTable(agent, wzu::AS_PERIPHERAL_NUMBER_STRING, agent.GetPeripheralNumber(), true);
}

// ---- the CTI servers ----

void PeripheralAgents::SendTerminalConfigurationToCTIClients(const TerminalAddress& terminal,
                                                             int32_t operation) {
    if (m_Peripheral == nullptr) return;
    // The terminal record: peripheral id, a reserved word, the terminal type, the number of addresses, the
    // terminal name, its type name and the addresses as floating strings.
    std::vector<uint8_t> entry(16, 0);
    // Writes the value low byte first whatever the host's byte order: 258 becomes 02 01 00 00. The
    // position may be at most 12, since the fixed head has 16 bytes and is not grown here.
    auto put = [&](size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i)
            entry[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    };
    put(0, m_Peripheral->GetPeripheralID());
    put(8, terminal.GetTerminalType());
    put(12, static_cast<int32_t>(terminal.GetAddresses().size()));
    cti_config_update::AppendFloatingString(entry, terminal.GetTerminalName());
    cti_config_update::AppendFloatingString(entry, terminal.GetTerminalTypeName());
    for (const std::string& address : terminal.GetAddresses())
        cti_config_update::AppendFloatingString(entry, address);
    // Any operation other than the delete code goes out as add or change.
    cti_config_update::SendToEveryCTIServer(
        operation == kTerminalDelete ? kTerminalDelete : kTerminalAddOrChange, kTerminalConfigItem, entry);
}

int32_t PeripheralAgents::ReloadCTIAgentStates(int32_t ctiNumber) {
    if (m_Peripheral == nullptr) return 0;
    CtiAgentStateReload& reload = GetCtiAgentStateReload();
    int32_t sent = 0;
    for (Agent* agent : ListAgents()) {
        const MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        // With five agents, one logged out and one without a voice entry, three are sent and
        // counted.
        if (voice == nullptr || voice->GetState() == as::UNKNOWN || voice->GetState() == as::LOGOUT) continue;
        reload.ProcessCTIGetAgentStateResp(ctiNumber, -1, *m_Peripheral, *agent, kVoiceMRD,
                                           agent->GetCTIUniqueInstanceID());
        ++sent;
    }
    return sent;
}

// Unlike the reload above, the loop takes the agents in whatever voice state they are; the QTF
// notification goes out before it.
void PeripheralAgents::NotifyQTFAboutAllAgentStatus() {
    if (m_Peripheral == nullptr) return;
    m_Peripheral->NotifyQTFAboutAgentStatus(-1);
    for (Agent* agent : ListAgents()) agent_cti::SetCTIClientStatus(*agent, 0, "", "", kVoiceMRD, false);
}

// ---- unaccounted logged-on time at a session initialisation ----

int32_t PeripheralAgents::AccountNotActiveTimeAtSessionInit(Agent& agent,
                                                            const std::vector<int32_t>& pathMRDs) {
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // qvo-tdm books every non-voice MRD entry of the agent: the path does not narrow them.
    const bool everyMRD = Agent::HasTDMMembers();
    int32_t booked = 0;
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr || entry->GetMRDomainID() == kVoiceMRD) continue;
        const int32_t mrdID = entry->GetMRDomainID();
        // Without the TDM members an entry counts only if its id is in the path, so an empty path
        // books nothing.
        bool member = everyMRD;
        for (int32_t id : pathMRDs) member = member || id == mrdID;
        if (!member) continue;
        // Taken first: the state changes below must not run while the entry's list is walked.
        std::vector<AgentSkillGroup*> memberships;
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i)
            if (AgentSkillGroup* m = entry->GetSkillGroup(i)) memberships.push_back(m);
        for (AgentSkillGroup* m : memberships) {
            std::unique_ptr<AgentStateTimes> times =
                CreateAgentStateTimes(*m, AgentStateTimes::kSeconds, now);
            if (times == nullptr) continue;
            times->Calculate();
            int64_t accounted = 0;
            // The sum runs from kAvailable up to kSlotCount, so it depends on the order of that
            // enumeration: a slot placed before kAvailable would not count as accounted time.
            for (int s = AgentStateTimes::kAvailable; s < AgentStateTimes::kSlotCount; ++s)
                accounted += times->Get(s);
            // With 600 seconds logged on and 200 + 250 in the state slots, 150 remain and are
            // booked; with 600 or more accounted, nothing is.
            const int64_t unaccounted =
                static_cast<int64_t>(times->Get(AgentStateTimes::kLoggedOn)) - accounted;
            if (unaccounted <= 0) continue;
            const int32_t state = m->GetState();
            const int32_t number = m->GetSkillGroupPeripheralNumber();
            // Three steps: the current state again with 0 seconds, NOT_ACTIVE with the whole gap,
            // then the current state once more with 0 seconds. Only the middle step carries time,
            // and the last asks for the state the membership began with.
            agent_states::SetAgentState(agent, state, 0, number, -1, 0, mrdID, true);
            agent_states::SetAgentState(agent, as::NOT_ACTIVE, static_cast<int32_t>(unaccounted), number, -1,
                                        0, mrdID, true);
            agent_states::SetAgentState(agent, state, 0, number, -1, 0, mrdID, true);
            ++booked;
        }
    }
    return booked;
}
