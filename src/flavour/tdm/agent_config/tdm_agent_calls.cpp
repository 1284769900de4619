/*
 * Attaches calls to agents: makes sure the voice MRD has a membership for the call's skill-group
 * number, puts the call on the agent's line and writes the records that tell of it. Both entry
 * points share AssignMissingMembership, whose result is kept and later decides whether
 * WriteNewMembershipLogin runs. A live call also moves the agent to TALKING and updates the voice
 * task counts, while a recovered one fills in the line's call data.
 */
#include "flavour/tdm/agent_config/tdm_agent_calls.h"

#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent/tdm_agent_skill_group.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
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
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

namespace as = agent_state;

// Keeps bits 0 to 23, the base number: 0x02000009 becomes 9.
constexpr int32_t kBaseNumberMask = 0x00FFFFFF;

int32_t PeripheralIDOf(const PeripheralAgents& agents) {
    const Peripheral* peripheral = agents.GetPeripheral();
    return peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
}

// The membership of the number in the voice entry; a missing one is assigned → whether it was.
bool AssignMissingMembership(Agent& agent, int32_t number) {
    // A membership that is already there gives false, so a second call with the same number leads
    // to no second login record.
    if (tdm_agent::FindMembership(agent, number, kVoiceMRD) != nullptr) return false;
    tdm_agent::AssignAgentSkillGroup(agent, number, kVoiceMRD);
    return true;
}

// The skill-group login record of a newly assigned membership: the number's own, at its priority, when its
// skill group is configured; else the base skill group's, at priority 0. Base skill groups are not written.
void WriteNewMembershipLogin(PeripheralAgents& agents, Agent& agent, int32_t number) {
    AgentSkillGroup* membership = tdm_agent::FindMembership(agent, number, kVoiceMRD);
    // Shifted as unsigned, so that a priority of 128 or more stays positive: 0x80000007 gives 128,
    // where a signed shift would give -128.
    int32_t priority = static_cast<int32_t>(static_cast<uint32_t>(number) >> 24);
    int32_t written = number;
    // A membership can exist while its skill group is not configured, so both are asked. For
    // 0x02000009 without a configured group the record becomes that of number 9, at priority 0.
    if (membership == nullptr || membership->GetActiveSkillGroup() == nullptr) {
        membership = tdm_agent::FindBaseMembership(agent, number, kVoiceMRD);
        priority = 0;
        written = number & kBaseNumberMask;
    }
    // Asked after the fallback, so that it judges the membership whose values are written.
    if (!tdm_agent_table::IsReportable(agents, membership)) return;
    const int32_t id = membership->GetSkillTargetID();
    agents.AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, id, false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, agent_batch::WZUState(membership->GetState()),
                           false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_REASON_CODE, membership->GetReasonCode(), false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_DURATION_AGENT_STATE, membership->GetSecondsInState(), false);
    // Uses `written`, not `number`, so that the login time is that of the group whose id is in the
    // record.
    agents.AgentStateTable(agent, wzu::AS_SGRT_DURATION_LOGIN,
                           agent_cti::GetDurationLoginTime(agent, written, kVoiceMRD), false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_PRIORITY, priority, false);
}

const char* DeviceTypeName(int32_t type) {
    return type == 1 ? "DYNAMIC" : "STATIC";
}

bool IsRecoverableLineType(int32_t lineType) {
    // 3 is the one gap in the range: 2 and 4 pass, while 3, 10 and negative types do not.
    return lineType >= 0 && lineType <= 9 && lineType != 3;
}

// Call types a recovered line keeps: 7, 17, 18 and 27 to 37.
bool KeepsCallType(int32_t callType) {
    return callType == 7 || callType == 17 || callType == 18 || (callType >= 27 && callType <= 37);
}

// Without a global object the answer is no.
bool CallAlertingConnectsAgentLine() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetCallAlertingConnectsAgentLine() != 0;
}

}  // namespace

// Every path returns 0, so a missing voice MRD shows only in the trace. A shadow call is traced
// and changes nothing on the agent.
int32_t TdmAgentCallAssignmentForm::AssignAgentCall(PeripheralAgents& agents, Agent& agent,
                                                    int32_t lineHandle, int32_t lineType,
                                                    int32_t skillGroupNumber, int32_t duration, bool shadow,
                                                    int32_t callType, const AgentConnectionID* connection,
                                                    bool cti) {
    const int32_t peripheralID = PeripheralIDOf(agents);
    // A lambda, because the shadow return and the normal end give the same trace. A number of -1
    // shows there as 16777215 (0xFFFFFFFF) with Pri=255.
    auto trace = [&] {
        LNQTraceMessage(
            "Peripheral::AssignAgentCall - PeripheralID=%d AgentID=%d PeriphNo=%s lineHdl=%d lineType=%d\n   "
            "  "
            "Connection(CallID=%d Device=%s DevType=%s) skillGroupNum=%d (0x%X) Pri=%d shadow=%d CTI=%d\n",
            peripheralID, agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), lineHandle, lineType,
            connection != nullptr ? connection->m_CallID : -1,
            connection != nullptr ? connection->m_DeviceID.c_str() : "",
            DeviceTypeName(connection != nullptr ? connection->m_DeviceIDType : 0),
            skillGroupNumber & kBaseNumberMask, static_cast<uint32_t>(skillGroupNumber),
            static_cast<int32_t>(static_cast<uint32_t>(skillGroupNumber) >> 24), shadow ? 1 : 0, cti ? 1 : 0);
    };
    // The order of the conditions matters, as the last one changes the agent: shadow calls and a
    // number of -1 must not reach it. It runs before the state change, which is given the same
    // number.
    const bool added = !shadow && skillGroupNumber != -1 && AssignMissingMembership(agent, skillGroupNumber);
    if (shadow) {
        trace();
        return 0;
    }
    if (AgentInstrument* instrument = agent.GetInstrument())
        instrument->UpdateLine(lineHandle, lineType, 1, duration, skillGroupNumber);
    // False for types 18 and 27 to 31: 27 gives false, while 17 and 32 give true.
    const bool notify = callType != 18 && !(callType >= 27 && callType <= 31);
    agent_states::SetAgentState(agent, as::TALKING, duration, skillGroupNumber, lineHandle, 0, kVoiceMRD,
                                notify);
    agents.ReserveAgentStateRecords(agent);
    // Comes after SetAgentState because the record reads state, reason and seconds from the
    // membership and should show them as the call left them.
    if (added) WriteNewMembershipLogin(agents, agent, skillGroupNumber);
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::AssignAgentCall - voice MRD not found on agent %s on PID:%d!",
                        agent.GetPeripheralNumber().c_str(), peripheralID);
        return 0;
    }
    // Looked up anew, since AssignMissingMembership returns no pointer and does not run for a
    // number of -1.
    AgentSkillGroup* membership = tdm_agent::FindMembership(agent, skillGroupNumber, kVoiceMRD);
    VoiceMRDAvailability& availability = GetVoiceMRDAvailability();
    // The task counts are set before the interrupt check, and both come before the real-time
    // record, which reads the voice entry's reason.
    availability.SetVoiceMRDTaskCounts(agent, *voice, membership, 0, 1);
    availability.HandleAgentInterruptIfNeeded(agent, *voice);
    agents.SendAgentRealTime(agent, agent.GetCurrentLine(), false, voice->GetReasonCode(), skillGroupNumber,
                             true, kVoiceMRD, true);
    trace();
    return 0;
}

// Assigning the membership and attaching the line are separate steps: a party that is not taken
// still gets its membership and record, and a shadow call can be attached without a membership
// being assigned.
void TdmAgentCallAssignmentForm::AssociateAgentWithRecoveredCall(PeripheralAgents& agents,
                                                                 const RecoveredCallParty& party,
                                                                 Agent& agent,
                                                                 const RecoveredCallValues& call) {
    Peripheral* peripheral = agents.GetPeripheral();
    if (peripheral == nullptr) return;
    const int32_t number = party.skillGroupNumber;
    const bool added = !call.shadow && number != -1 && AssignMissingMembership(agent, number);
    const int32_t clientType = peripheral->GetClientType();
    // Only a source party that is still alerting is in question; others are taken whatever the
    // client type. With client type 30 it is taken when the global setting is on, with a type such
    // as 12 it is not.
    const bool alertingSource = party.sourceConnection && party.localConnectionState == CS_ALERTING;
    const bool taken = !alertingSource || ((clientType == 30 || clientType == 51 || clientType == 52) &&
                                           CallAlertingConnectsAgentLine());
    if (taken) {
        // Line handles 0 to 10 pass, both ends included. A party outside these limits sets no call
        // data but can still be traced below.
        if (number != -1 && party.lineHandle >= 0 && party.lineHandle <= 10 &&
            IsRecoverableLineType(party.lineType)) {
            // Type 17 stays 17 and type 20 becomes -1. The result counts just for a party that is
            // not the source, as a source connection passes -1 in any case.
            const int32_t callType = KeepsCallType(call.callType) ? call.callType : -1;
            if (AgentInstrument* instrument = agent.GetInstrument()) {
                const int32_t key[2] = {call.routerCallKey[0], call.routerCallKey[1]};
                instrument->SetCallData(AgentConnectionID(party.callID, party.deviceID, party.deviceIDType),
                                        party.lineHandle, party.lineType, number, call.shadow, call.cti,
                                        !party.sourceConnection, call.serviceSkillTargetID, key,
                                        party.sourceConnection ? -1 : callType);
            }
        }
        if (agent_env::DisplayAgentChanges())
            LNQTraceMessage(
                "Peripheral::AssociateAgentWithRecoveredCall - PeripheralID=%d AgentSTID=%d PeriphNo=%s "
                "lineHdl=%d lineType=%d\n     Connection(CallID=%d Device=%s DevType=%s) skillGroup=%d "
                "(0x%X) "
                "Pri=%d shadow=%d CTI=%d",
                peripheral->GetPeripheralID(), agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(),
                party.lineHandle, party.lineType, party.callID, party.deviceID.c_str(),
                DeviceTypeName(party.deviceIDType), number & kBaseNumberMask, static_cast<uint32_t>(number),
                static_cast<int32_t>(static_cast<uint32_t>(number) >> 24), call.shadow ? 1 : 0,
                call.cti ? 1 : 0);
    }
    // Depends on `added` and not on `taken`: a membership that was already there ends the work
    // here, even if the line was attached.
    if (!added) return;
    agents.ReserveAgentStateRecords(agent);
    WriteNewMembershipLogin(agents, agent, number);
    agents.SendAgentRealTime(agent, agent.GetCurrentLine(), false, 0, number, true, kVoiceMRD, false);
    // The login elements go in with a last argument of false; it is true here, on the element that
    // closes the record.
    agents.AgentStateStringTable(agent, wzu::AS_PERIPHERAL_NUMBER_STRING, agent.GetPeripheralNumber(), true);
}
