/*
 * Lets the call model reach the IVR link code through two installed interfaces, one for the end of
 * calls and one for arrivals, trunks and cleared ports. Methods that need a link context look up
 * the control block on every call, do nothing without one, and build a fresh IVRLinkContext for
 * the free function that does the work. Nothing is cached between calls, so the providers hold no
 * state of their own.
 */
#include "kqwide/ivr_link/call_manager_install.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/ivr_link_events.h"
#include "kqwide/ivr_link/call_end_links.h"
#include "kqwide/ivr_link/dialogue_events.h"
#include "kqwide/ivr_link/ivr_links.h"
#include "kqwide/ivr_link/ivr_trunks.h"
#include "kqwide/ivr_link/linked_node.h"
#include "model/call/call.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"

namespace {

class LinkedCallManagers : public IVRCallManagers {
  public:
    Peripheral* FirstCallManager(Peripheral& ivr) override {
        // The link list holds base-class pointers, so the cast gives null both for an IVR without
        // a call manager and for an entry that is not a full Peripheral.
        return dynamic_cast<Peripheral*>(IVRLinks().FirstAgentPeripheral(ivr));
    }
    // The global qualifier in the body is needed: without it the name would resolve to this method
    // instead of the free function.
    void AbnormalCallTermination(Call& call) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ::AbnormalCallTermination(context, call);
    }
    void CallClearedFinalWalk(Call& call) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        Peripheral* peripheral = call.GetPeripheral();
        if (block == nullptr || peripheral == nullptr) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ProcessCallClearedFinalWalk(context, *peripheral, &call);
    }
};

class LinkedArrivals : public IVRLinkEvents {
  public:
    void CallArrivalAtIVR(Peripheral& ivr, Call& call, const std::string& ptid) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ProcessCallArrivalAtIVR(context, ivr, &call, ptid);
    }
    Trunk* FindOwnedTrunk(Peripheral& ivr, int32_t trunkNumber, const char* dialedNumber) override {
        return ::FindOwnedTrunk(ivr, trunkNumber, dialedNumber);
    }
    void ConnectionClearedAtCTIPort(Peripheral& callManager, const std::string& port) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        // Ports are tracked in call matrices, so with any other matching method there is nothing
        // to clear.
        if (block == nullptr || NodeMatchingMethod() != kMatchByCallMatrix) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ProcessCallConnectionClearedAtCTIPort(context, callManager, port, nullptr);
    }
};

}  // namespace

void InstallIVRCallManagers() {
    // Both providers are function statics because the setters receive their addresses, which must
    // stay valid after this returns.
    static LinkedCallManagers provider;
    SetIVRCallManagers(&provider);
    static LinkedArrivals arrivals;
    SetIVRLinkEvents(&arrivals);
}
