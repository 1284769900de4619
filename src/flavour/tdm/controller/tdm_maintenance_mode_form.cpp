/*
 * Connects the maintenance-mode course to the running process. ProcessSite answers the course's
 * questions from the global object, the control block and its peripheral table, and carries out
 * its orders through the timer, the QTF messages, the KQ link and the node manager. TdmForm goes
 * the other way and passes the common callers' events into the course, while the router's answer
 * has its own entry function. They share the one course that TdmProcessMaintenanceMode holds.
 */
#include "flavour/tdm/controller/tdm_maintenance_mode_form.h"

#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/process/node_manager.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "flavour/tdm/controller/tdm_graceful_shutdown_notice.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/kq_link/peripheral_maintenance_messages.h"
#include "operations/kq_link/process_exit.h"

QVO_SEAM_DEFINE(TdmGracefulShutdownNotice)

namespace {

QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

// The process's control block, global object and peers as the course sees them.
class ProcessSite : public TdmMaintenanceModeSite {
  public:
    // Without a global object the state reads as none and SetState does nothing. A request then
    // ends in the course's invalid-state branch instead of advancing.
    int32_t State() override {
        GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        return global != nullptr ? global->GetMaintenanceModeState() : kTdmMMNone;
    }
    void SetState(int32_t state) override {
        if (GlobalObject* global = GetGlobalInformation()->PeekGlobalObject())
            global->SetMaintenanceModeState(state);
    }
    int32_t MaintenanceSide() override {
        GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        // Reduces the stored side to 1 or 0, since the course compares it directly with OwnSide
        // and with a peripheral's active side.
        return global != nullptr && global->GetMaintenanceModeSide() ? 1 : 0;
    }
    void SetMaintenanceSide(int32_t side) override {
        if (GlobalObject* global = GetGlobalInformation()->PeekGlobalObject())
            global->SetMaintenanceModeSide(side);
    }
    int32_t OwnSide() override { return GetGlobalInformation()->IsSideA() ? 1 : 0; }
    int32_t CongestionLevel() override {
        QVOCtrlBlock* block = Block();
        return block != nullptr ? block->GetCongestionLevel() : 0;
    }
    int32_t KQClientType() override { return GetGlobalInformation()->GetClientType(); }
    bool AllowGenericKQ() override {
        QVOCtrlBlock* block = Block();
        return block != nullptr && block->Flags().m_MaintModeAllowGenericKQ != 0;
    }
    // Builds a fresh snapshot on each call, so the pre-check, the notice and Phase1 each see the
    // table as it is at that moment. Without a control block the list is empty: the pre-check has
    // no peripheral to object to and none is drained.
    std::vector<TdmMMPeripheral> Peripherals() override {
        std::vector<TdmMMPeripheral> out;
        QVOCtrlBlock* block = Block();
        if (block == nullptr) return out;
        for (int32_t i = 0; i < block->GetNumPeripherals(); ++i) {
            PeripheralBase* peripheral = block->GetPeripheral(i);
            if (peripheral == nullptr) continue;
            TdmMMPeripheral view;
            view.peripheralID = peripheral->GetPeripheralID();
            view.clientType = peripheral->GetClientType();
            view.gracefulRC = GetCallListServices().RoutingClientSupportsGracefulShutdown(*peripheral);
            view.active = GetQtfLinkStates().GetState(*peripheral) == QTF_ACTIVE;
            // With no QTF control block the defaults stay: hasQtf false makes the pre-check skip
            // an MR peripheral, and active side -1 keeps Phase1 from deactivating it.
            if (QTFCtrlBlock* qtf = peripheral->GetQTFCtrlBlock()) {
                view.hasQtf = true;
                view.enabled = qtf->GetPeripheralEnabled() != 0;
                view.sideAPresent = qtf->GetQTFSideAPresent() != 0;
                view.sideBPresent = qtf->GetQTFSideBPresent() != 0;
                // Translates the QTF's side constants into the course's numbering; a value that is
                // neither side becomes -1 and matches no maintained side.
                view.activeSide = qtf->GetActiveSide() == kQtfSideA   ? 1
                                  : qtf->GetActiveSide() == kQtfSideB ? 0
                                                                      : -1;
            }
            out.push_back(view);
        }
        return out;
    }
    bool SendGracefulShutdownNotice(const std::vector<int32_t>& peripheralIDs) override {
        if (GetTdmGracefulShutdownNotice().SendKQGracefulShutdownInd(peripheralIDs)) return true;
        LNQTraceMessage(
            "Maintenance mode: no graceful shutdown notice could be sent to the router, proceeding");
        return false;
    }
    void DeactivateOnSide(int32_t peripheralID, int32_t side) override {
        QVOCtrlBlock* block = Block();
        PeripheralBase* peripheral = block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
        if (peripheral != nullptr) GetPeripheralMaintenanceMessages().SendQTFSetMMReq(*peripheral, side, 0);
    }
    void SwitchKQAgentOverIfActiveOn(int32_t side) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr) return;
        const int32_t state = block->GetKQAgentState();
        // Picks the agent state that belongs to the maintained side: for side 1 only
        // kKQAgentActiveA counts, so an agent active on B, or in a different state, is left where
        // it is.
        const bool activeThere = side == 1 ? state == kKQAgentActiveA : state == kKQAgentActiveB;
        if (!activeThere) return;
        LNQTraceMessage("SwitchoverKQAgentIfActiveOnMaintenanceSide Switching KQAG process over to side %s",
                        side ? "B" : "A");
        KQLink(*block, *GetGlobalInformation()).SendKQAgentActivation(state == kKQAgentActiveA ? 3 : 4);
        // Set only after a switch was requested; the course clears it through
        // ClearKQAgentSwitchedOver when it completes.
        block->SetMaintModeKQAgentSwitchedOver(1);
    }
    void ClearKQAgentSwitchedOver() override {
        if (QVOCtrlBlock* block = Block()) block->SetMaintModeKQAgentSwitchedOver(0);
    }
    void ArmTimer(int32_t seconds) override {
        QVOCtrlBlock* block = Block();
        QVOTimer* timer = block != nullptr ? block->EnsureTimer(kTimerMaintenanceMode) : nullptr;
        if (timer != nullptr) timer->Start(static_cast<uint32_t>(seconds));
    }
    void CancelTimer() override {
        QVOCtrlBlock* block = Block();
        QVOTimer* timer = block != nullptr ? block->GetTimer(kTimerMaintenanceMode) : nullptr;
        // The course also cancels when the timer was never armed, for instance when
        // synchronisation is lost while idle, so an absent or idle timer is simply passed over.
        if (timer == nullptr || !timer->IsPending()) return;
        timer->Cancel();
        timer->m_Pending = 0;
    }
    void ReplyToNodeManager(int32_t code) override {
        GetNodeManagerResponder().SetMaintenanceModeMessage(code);
    }
    void EndProcess(uint32_t code, uint32_t delayMs) override { process_exit::Exit(code, delayMs); }
};

// The common callers reach the TDM course; the steps the TDM course has not (the central controller's
// peripheral-closed answer) and the losses it is not told of are traced and left.
class TdmForm : public MaintenanceModeForm {
  public:
    void Request(QVOCtrlBlock& /*block*/, int32_t side) override {
        TdmProcessMaintenanceMode().Request(side);
    }
    void Proceed(QVOCtrlBlock& /*block*/, int32_t answer, int32_t peripheralID) override {
        // Answers from the common callers count as QTF acknowledgements, so they cannot lower the
        // router's count.
        TdmProcessMaintenanceMode().ContinueMaintenanceMode(answer, TdmMMAnswerSource::kQtf, peripheralID);
    }
    void PeripheralClosed(QVOCtrlBlock& /*block*/) override {
        LNQTraceMessage(
            "ProcessMaintModePeripheralClosedResp: no peripheral is closed in this maintenance mode: "
            "ignored");
    }
    void TimerExpired(QVOCtrlBlock& /*block*/) override { TdmProcessMaintenanceMode().TimerExpired(); }
    void HandleErrorsDuringMM(QVOCtrlBlock& /*block*/, const std::string& /*text*/, int32_t /*side*/,
                              int32_t errorType) override {
        if (errorType == kMMErrorOutOfSync) TdmProcessMaintenanceMode().SynchronisationLost();
    }
    // A maintenance mode never runs on while the side is out of step with its partner, also when the
    // course began after the loss was first reported.
    void NotSynchronized(QVOCtrlBlock& /*block*/) override {
        TdmProcessMaintenanceMode().SynchronisationLost();
    }
};

}  // namespace

TdmMaintenanceMode& TdmProcessMaintenanceMode() {
    // The course keeps a reference to the site, so the site is built first. Both are static and
    // last for the process, which keeps the pending counts between calls.
    static ProcessSite site;
    static TdmMaintenanceMode course(site);
    return course;
}

void TdmRouterGracefulShutdownAnswered() {
    // With one answer pending in state 2 this starts Phase1 at once; with no course running it
    // ends in the invalid-state trace and changes nothing.
    TdmProcessMaintenanceMode().ContinueMaintenanceMode(1, TdmMMAnswerSource::kRouter);
}

void InstallTdmMaintenanceMode() {
    // The form is static so that the pointer handed over stays valid after this function returns.
    static TdmForm form;
    SetMaintenanceModeForm(&form);
}
