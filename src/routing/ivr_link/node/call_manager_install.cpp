/*
 * Connects the call handling of the node to the IVR link operations through two providers, one for
 * call managers and call endings, one for the events at ports and route points. Most methods fetch
 * the control block, build a context from it and pass the call on; without a block they do nothing
 * or report that the call was not handled. Queue state and trunk lookup need no context and work
 * without a block. InstallIVRCallManagers has to run before the providers can be reached.
 */
#include "routing/ivr_link/node/call_manager_install.h"

#include <optional>
#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/dispatch/csta_event_body.h"
#include "model/call/call.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "routing/call_source/vru_component.h"
#include "routing/ivr_link/call_end_links.h"
#include "routing/ivr_link/dialogue_events.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/ivr_trunks.h"
#include "routing/ivr_link/linked_calls.h"
#include "routing/ivr_link/linked_node.h"

namespace {

class LinkedCallManagers : public IVRCallManagers {
  public:
    // Null when the IVR has no call manager, and also when the first one is not a Peripheral;
    // later entries are not tried.
    Peripheral* FirstCallManager(Peripheral& ivr) override {
        return dynamic_cast<Peripheral*>(IVRLinks().FirstAgentPeripheral(ivr));
    }
    void AbnormalCallTermination(Call& call) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ::AbnormalCallTermination(context, call);
    }
    // The walk needs the call's peripheral as well as the context, so a call already without one
    // is skipped.
    void CallClearedFinalWalk(Call& call) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        Peripheral* peripheral = call.GetPeripheral();
        if (block == nullptr || peripheral == nullptr) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ProcessCallClearedFinalWalk(context, *peripheral, &call);
    }
};

// The CSTA handlers' steps of calls at CTI ports, route points and IVR ports.
class LinkedCallPorts : public IVRCallPorts {
  public:
    bool CallAtCTIPort(Peripheral& callManager, Call& call, const std::string& port,
                       CallPortEvent event) override {
        std::optional<IVRLinkContext> context = Context();
        if (!context) return false;
        // Every event other than offered and alerting is passed on as established, so a new value
        // of CallPortEvent would end up there unless it gets a case of its own.
        const CTIPortEvent kind = event == CallPortEvent::kOffered    ? CTIPortEvent::kOffered
                                  : event == CallPortEvent::kAlerting ? CTIPortEvent::kAlerting
                                                                      : CTIPortEvent::kEstablished;
        return ProcessCallAtCTIPort(*context, callManager, &call, port, kind);
    }
    bool CallArrivalAtWLK(Peripheral& callManager, Call& call, const std::string& /*routePoint*/) override {
        std::optional<IVRLinkContext> context = Context();
        // False covers both a node without a control block and an arrival that the link operation
        // did not take, so the caller cannot tell them apart.
        return context && ProcessCallArrivalAtWLK(*context, callManager, &call);
    }
    void CallArrivalAtIVR(Peripheral& ivr, Call& call, const std::string& ptid) override {
        if (std::optional<IVRLinkContext> context = Context())
            ProcessCallArrivalAtIVR(*context, ivr, &call, ptid);
    }
    // Reads the component the call holds; a call without a VRU component counts as not queued.
    bool IsQueuedAtIVR(Call& call) override {
        VRUComponent* component = ivr_link::VRUComponentOf(&call);
        return component != nullptr && component->IsQueuedAtVRU();
    }
    Trunk* FindOwnedTrunk(Peripheral& ivr, int32_t trunkNumber, const char* dialedNumber) override {
        // The :: selects the free function; without it the member would call itself.
        return ::FindOwnedTrunk(ivr, trunkNumber, dialedNumber);
    }
    void ConnectionClearedAtCTIPort(Peripheral& callManager, const std::string& port) override {
        std::optional<IVRLinkContext> context = Context();
        // Applies to matching by call matrix alone. The test for the context has to come first, as
        // the matching method is read from it.
        if (!context || context->matchingMethod != kMatchByCallMatrix) return;
        ProcessCallConnectionClearedAtCTIPort(*context, callManager, port, nullptr);
    }

    Call* ConferencePartyCallAtIVR(Peripheral& peripheral, Call& controller, int32_t callID,
                                   const CSTAExtendedDevice& device) override {
        std::optional<IVRLinkContext> context = Context();
        if (!context) return nullptr;
        // The device as the conference lookup reads it: its status word stands for the connection's
        // device id type (0, static, for a provided device).
        const ConferenceDevice at{callID, device.deviceID, device.deviceIDStatus, device.deviceIDType};
        return GetConferencePartyCallAtIVR(*context, peripheral, controller, at);
    }

  private:
    // Built anew for each event, so a changed matching method or KQ client type takes effect with
    // the next one. An empty result means that the node has no control block.
    static std::optional<IVRLinkContext> Context() {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return std::nullopt;
        return NodeIVRLinkContext(*block);
    }
};

}  // namespace

void InstallIVRCallManagers() {
    // Static for the same reason as other installed providers: the setters are given addresses,
    // which must stay valid after this function returns.
    static LinkedCallManagers provider;
    SetIVRCallManagers(&provider);
    static LinkedCallPorts ports;
    SetIVRCallPorts(&ports);
}
