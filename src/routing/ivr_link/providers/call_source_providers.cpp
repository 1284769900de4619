/*
 * Connects call-source matching to the live model through two stateless adapters: one reads and
 * changes a Call, the other walks from an extension to the call on an agent's instrument. A null
 * call is answered with -1, null or empty text, and a change asked of one does nothing, so
 * matching code can pass on a failed lookup unchecked. Both adapters are file-level objects handed
 * over by address, so they outlast the calls they serve.
 */
#include "routing/ivr_link/providers/call_source_providers.h"

#include <string>

#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "routing/call_source/agent_extension_calls.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/vru_component.h"

namespace {

// Building a std::string from a null pointer is undefined, so an unset number becomes empty text;
// callers cannot tell it from a number that is set but empty.
std::string TextOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

class ModelCallSourceCalls : public CallSourceCalls {
  public:
    int32_t GetCallID(const Call* call) override { return call != nullptr ? call->GetCallID() : -1; }
    PeripheralBase* GetPeripheral(const Call* call) override {
        return call != nullptr ? call->GetPeripheral() : nullptr;
    }
    int32_t GetRoutingXRefID(const Call* call) override {
        return call != nullptr ? call->GetRoutingCrossRefID() : -1;
    }
    void SetRoutingXRefID(Call* call, int32_t id) override {
        if (call != nullptr) call->SetRoutingCrossRefID(id);
    }
    // The number the caller dialed to reach the IVR port (the call's DNIS) and the caller's number.
    std::string GetDN(const Call* call) override { return call != nullptr ? TextOf(call->GetDNIS()) : ""; }
    std::string GetANI(const Call* call) override { return call != nullptr ? TextOf(call->GetANI()) : ""; }
    std::string GetUserToUserData(const Call* call) override {
        return call != nullptr ? TextOf(call->GetUserToUser()) : "";
    }
    void SetVRUComponent(Call* call, VRUComponent* component) override {
        if (call != nullptr) call->SetVRUComponent(component);
    }
    // The checked cast gives null both for a call without a component and for one holding another
    // type.
    VRUComponent* GetVRUComponent(const Call* call) override {
        return call != nullptr ? dynamic_cast<VRUComponent*>(call->GetVRUComponent()) : nullptr;
    }
    void TransferIVRContext(Call* to, Call* from, int32_t flag1, int32_t flag2) override {
        if (to != nullptr) to->TransferIVRContext(from, flag1, flag2);
    }
    // The offered call carries the CTI side of the match from now on.
    void SetActiveCTICall(Call* call, Call* other) override {
        if (call == nullptr) return;
        call->SetActiveCTICall();
        // Passing the same call twice must not clear the mark just set, hence the comparison.
        if (other != nullptr && other != call) other->ClearActiveCTICall();
    }
    void EndCall(Call* call, int32_t markFailed, int32_t notifyCTI) override {
        // A call that has already terminated is left alone, so a repeated end does not run its
        // clearing again.
        if (call != nullptr && !call->IsCallTerminated()) call->EndCall(markFailed, notifyCTI);
    }
};

class InstrumentCalls : public AgentExtensionCalls {
  public:
    // Each link of the chain may be missing: a peripheral without agents, an extension with no
    // agent or an agent without an instrument all end in null, the same answer as no matching
    // call.
    Call* FindCallOnAgentExtension(PeripheralBase& peripheral, const std::string& extension,
                                   const std::string& dialedNumber) override {
        if (extension.empty()) return nullptr;
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        Agent* agent = agents != nullptr ? agents->FindAgentByExtension(extension.c_str()) : nullptr;
        AgentInstrument* instrument = agent != nullptr ? agent->GetInstrument() : nullptr;
        return instrument != nullptr ? instrument->FindCallByDialedNumber(dialedNumber) : nullptr;
    }
};

ModelCallSourceCalls g_Calls;
InstrumentCalls g_ExtensionCalls;

}  // namespace

void InstallCallSourceProviders() {
    SetCallSourceCalls(&g_Calls);
    SetAgentExtensionCalls(&g_ExtensionCalls);
}

void UninstallCallSourceProviders() {
    SetCallSourceCalls(nullptr);
    SetAgentExtensionCalls(nullptr);
}
