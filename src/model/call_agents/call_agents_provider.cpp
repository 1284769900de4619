/*
 * Carries out the call model's requests on the agents of a peripheral. A lookup by extension hands
 * the call a CallAgentRef holding the agent's peripheral number, and later requests come back with
 * that number, so the agent is looked up afresh each time and no Agent pointer is kept here.
 * Binding and alerting copy the call's data onto the agent's instrument line; the other requests
 * release, rename or refresh what the agent already holds. A request whose agent is not found ends
 * without effect and without an error to the caller.
 */
#include "model/call_agents/call_agents_provider.h"

#include <string>

#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_call_assignment_form.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

// Both ends of a call share its call ID, so the device ID and its type are needed to tell one
// party's line from the other's.
AgentConnectionID ConnectionOf(const CSTAConnectionRecord& record) {
    return AgentConnectionID(record.callID, record.deviceID, record.deviceIDType);
}

// A null or empty ID stands for a side without an agent, so callers may pass a connection's agent
// ID unchecked and test only the result.
Agent* AgentOf(Peripheral& peripheral, const char* agentID) {
    if (agentID == nullptr || agentID[0] == '\0') return nullptr;
    return PeripheralAgents::Of(peripheral).FindAgentByPeripheralNumber(agentID);
}

class CallAgentsProvider : public CallAgents {
  public:
    // The ref is optional, and it stays untouched when the result is false.
    bool FindAgentByExtension(Peripheral& peripheral, const char* extension, CallAgentRef* ref) override {
        if (extension == nullptr || extension[0] == '\0') return false;
        Agent* agent = PeripheralAgents::Of(peripheral).FindAgentByExtension(extension);
        if (agent == nullptr) return false;
        if (ref != nullptr) {
            ref->agentID = agent->GetPeripheralNumber();
            ref->ctiSignature = agent->GetCTISignature();
        }
        return true;
    }

    void AssignAgentCall(Peripheral& peripheral, Call& call, const CSTAConnectionRecord& connection,
                         const CallAgentRef& ref, const Binding& binding) override {
        Agent* agent = AgentOf(peripheral, ref.agentID.c_str());
        if (agent == nullptr) return;
        AgentCallAssignmentForm& form = GetAgentCallAssignmentForm();
        // True only when the line is non-ACD and the installed form does not bind such lines. An
        // LT_NON_ACD_IN call then puts no data on the line, yet the form's AssignAgentCall below
        // still runs; an LT_INBOUND_ACD call gets both steps.
        const bool nonACD =
            (binding.lineType == line_type::LT_NON_ACD_IN || binding.lineType == line_type::LT_NON_ACD_OUT) &&
            !form.BindsNonACDLines();
        // The line keeps the call's data before the agent's state follows it (shadow calls included).
        if (!nonACD) {
            if (AgentInstrument* instrument = agent->GetInstrument()) {
                const RouterCallKey key = call.GetRouterCallKey();
                const int32_t routerCallKey[2] = {key.dateOfCall, key.callID};
                instrument->SetCallData(ConnectionOf(connection), binding.lineHandle, binding.lineType,
                                        binding.skillGroup, binding.shadow, binding.cti, binding.side != 0,
                                        call.GetServiceSkillTargetID(), routerCallKey, binding.callType);
            }
        }
        const AgentConnectionID named = ConnectionOf(connection);
        form.AssignAgentCall(PeripheralAgents::Of(peripheral), *agent, binding.lineHandle, binding.lineType,
                             binding.skillGroup, binding.datum, binding.shadow, binding.callType, &named,
                             binding.cti);
    }

    void AlertAgent(Peripheral& peripheral, Call& call, const CSTAConnectionRecord& connection,
                    const CallAgentRef& ref, const Binding& binding, bool connectLine) override {
        Agent* agent = AgentOf(peripheral, ref.agentID.c_str());
        if (agent == nullptr) return;
        AgentInstrument* instrument = agent->GetInstrument();
        if (instrument == nullptr || binding.lineHandle == -1 || binding.lineType == line_type::LT_UNKNOWN)
            return;
        // Without connectLine the line stays free, so a ringing call does not occupy it; this
        // branch returns whichever form is installed.
        if (!connectLine) {
            // Only the TVL form keeps the ringing call in the agent's voice entry.
            if (!PeripheralAgents::IsTVLFlavour()) return;
            if (MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD))
                voice->SetEventContextFromCall(&call);
            return;
        }
        const RouterCallKey key = call.GetRouterCallKey();
        const int32_t routerCallKey[2] = {key.dateOfCall, key.callID};
        // The true marks the call as received on the line, where AssignAgentCall derives it from
        // the binding's side. The closing -1 takes the place of the call type, which is not set
        // while the call rings.
        instrument->SetCallData(ConnectionOf(connection), binding.lineHandle, binding.lineType,
                                binding.skillGroup, binding.shadow, binding.cti, true,
                                call.GetServiceSkillTargetID(), routerCallKey, -1);
        // A shadow binding leaves its data on the line but must not make the line ring.
        if (!binding.shadow)
            instrument->UpdateLine(binding.lineHandle, binding.lineType, line_state::LS_RINGING, 0,
                                   binding.skillGroup);
    }

    // The TDM form's agent keeps no alerting call.
    void SetAgentAlertingCall(Peripheral& peripheral, const char* agentID, int32_t callID) override {
        if (!PeripheralAgents::IsTVLFlavour()) return;
        if (Agent* agent = AgentOf(peripheral, agentID)) agent->SetAlertingCallID(callID);
    }

    // Agent and connection are both read from the call, so this must run while the call still
    // holds its old destination; afterwards it would look for the new one.
    void ReleaseDestinationAgent(Peripheral& peripheral, Call& call) override {
        Agent* agent = AgentOf(peripheral, call.GetDestinationAgentID());
        if (agent == nullptr) return;
        AgentInstrument* instrument = agent->GetInstrument();
        if (instrument == nullptr) return;
        CSTAConnectionRecord record;
        call.GetDestinationConnection().GetConnectionID(&record);
        instrument->RemoveCallReference(ConnectionOf(record), false);
    }

    void SetAgentActiveCallInvokeID(Peripheral& peripheral, const CallAgentRef& ref,
                                    int32_t invokeID) override {
        if (Agent* agent = AgentOf(peripheral, ref.agentID.c_str())) agent->SetActiveCallInvokeID(invokeID);
    }
    void AssignNewCallID(Peripheral& peripheral, const char* agentID, int32_t oldCallID,
                         int32_t newCallID) override {
        if (agentID == nullptr) return;
        if (Agent* agent = AgentOf(peripheral, agentID)) agent->AssignNewCallID(oldCallID, newCallID);
    }
    void DialerDataChanged(Peripheral& peripheral, Call& call) override {
        for (const CallConnection* side : {&call.GetSourceConnection(), &call.GetDestinationConnection()}) {
            Agent* agent = AgentOf(peripheral, side->GetAgentID());
            if (agent == nullptr || side->GetLineHandle() == -1 ||
                agent->GetCurrentLine() != side->GetLineHandle())
                continue;
            if (AgentInstrument* instrument = agent->GetInstrument())
                if (AgentLine* line = instrument->GetLineByIndex(side->GetLineHandle()))
                    line->SetLineCallType(call.GetPeripheralCallType());
            // Sent after the line has its new call type, and sent even when no instrument or line
            // was found to update.
            PeripheralAgents::Of(peripheral).SendAgentRealTimeAndState(*agent, kVoiceMRD);
        }
    }
};

// The object has no data members, so one instance serves every peripheral, and its static lifetime
// keeps the pointer given to the seam valid.
CallAgentsProvider g_Provider;

}  // namespace

namespace call_agents {

void InstallCallAgents() {
    SetCallAgents(&g_Provider);
}

void UninstallCallAgents() {
    SetCallAgents(nullptr);
}

}  // namespace call_agents
