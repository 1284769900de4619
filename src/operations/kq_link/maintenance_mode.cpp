/*
 * Runs maintenance mode as a state machine that can stop and resume: ProcessMaintenanceMode
 * carries out steps until one has sent something, stores the state to continue from and returns,
 * and the form's functions at the end enter it again when an answer or the timer arrives. A
 * MaintenanceMode object holds only references, so progress lives in GlobalObject (state and
 * side), in the control block's flags and in the two queues, and an object built for a later event
 * picks up from there. Fail, AbortMaintenanceMode and HandleErrorsDuringMM are the ways out when a
 * step cannot go on. MonitorPeripherals is separate periodic work on the same control block.
 */
#include "operations/kq_link/maintenance_mode.h"

#include "config/config_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/process/node_manager.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/qtf_control_blocks.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/peripheral_link.h"
#include "operations/kq_link/cti_link.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/kq_link/maintenance_mode_queues.h"
#include "operations/kq_link/peripheral_maintenance_messages.h"
#include "operations/kq_link/peripheral_routing_link.h"
#include "operations/kq_link/peripheral_state_hand_over.h"
#include "operations/kq_link/process_exit.h"
#include "routing/call_source/call_source_matching.h"
#include "statistics/kq_statistics/pre_routed_calls.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace {

// Compared with a peripheral's client type: the steps below pass over peripherals of other types,
// and without one of this type the pre-check refuses the request.
constexpr int32_t kMaintenanceClientType = 30;
// Compared with the process's own client type, not a peripheral's; the pre-check lets it through
// only when m_MaintModeAllowGenericKQ is set.
constexpr int32_t kGenericClientType = 42;
constexpr uint32_t kExitDelayMs = 2000;

using kq_link::Letter;

}  // namespace

// Looked up through the control block because each event builds its own MaintenanceMode: what one
// object queues has to be found by the next.
MaintenanceModeQueues& MaintenanceMode::Queues() const {
    return MaintenanceModeQueues::Of(m_Block);
}

// Without a global object this reads MM_NONE, so the state machine behaves as if no maintenance
// mode were running.
int32_t MaintenanceMode::State() const {
    GlobalObject* global = m_Info.PeekGlobalObject();
    return global != nullptr ? global->GetMaintenanceModeState() : MM_NONE;
}

// Normalised to 1 (A) or 0 (B) so that it can be compared with OwnSide. A missing global object
// also gives 0, so the value means something only while State() is not MM_NONE.
int32_t MaintenanceMode::MaintainedSide() const {
    GlobalObject* global = m_Info.PeekGlobalObject();
    return global != nullptr && global->GetMaintenanceModeSide() ? 1 : 0;
}

int32_t MaintenanceMode::OwnSide() const {
    return m_Info.IsSideA() ? 1 : 0;
}

// Does nothing without a global object; State() then still reads MM_NONE, and the loop in
// ProcessMaintenanceMode ends in its default case.
void MaintenanceMode::SetState(int32_t state) {
    if (GlobalObject* global = m_Info.PeekGlobalObject()) global->SetMaintenanceModeState(state);
}

size_t MaintenanceMode::QueuedConfigSections() const {
    return Queues().ConfigCount();
}

size_t MaintenanceMode::QueuedCTIRequests() const {
    return Queues().CTIRequestCount();
}

void MaintenanceMode::Request(int32_t side) {
    GlobalObject* global = m_Info.PeekGlobalObject();
    if (global == nullptr) return;
    // One run at a time: a second request is reported as failed for the side it named, and the
    // state and side of the run in progress stay as they are.
    if (global->GetMaintenanceModeState() != MM_NONE) {
        ReportMaintenanceModeStatus(OwnSide(), side, kMMStatusFailed);
        LNQTraceMessage("Rejected Maintenance mode request received for side %s", Letter(side));
        return;
    }
    // The side has to be stored before processing starts, because ProcessMaintenanceMode and the
    // steps below it read it back through MaintainedSide.
    global->SetMaintenanceModeSide(side);
    SetState(MM_INITIATED);
    ProcessMaintenanceMode(1);
}

// Ends an attempt refused in the MM_INITIATED step. It resets the state alone: the timer, the
// closed peripheral and the hold on third-party requests belong to later steps, which leave
// through AbortMaintenanceMode.
void MaintenanceMode::Fail() {
    ReportMaintenanceModeStatus(OwnSide(), MaintainedSide(), kMMStatusFailed);
    SetState(MM_NONE);
}

// A proceed of 0 is a refusal and undoes the run; another value resumes at the step named by the
// stored state. The side is read once, since it does not change during a run.
void MaintenanceMode::ProcessMaintenanceMode(int32_t proceed) {
    const int32_t side = MaintainedSide();
    if (proceed == 0) {
        CancelMaintenanceModeTimer();
        ReportMaintenanceModeStatus(OwnSide(), side, kMMStatusFailed);
        // Must come before the state is cleared below: the test on State() is what limits this
        // withdrawal to a run that really exists.
        if (State() != MM_NONE) SendMaintenanceInProgressToCTIServers(0, side);
        // A refusal after the router check: the peripheral must not stay closed at the central controller,
        // and the third-party requests held back meanwhile go through the dispatcher.
        bool sent = false;
        RequestMaintModePeripheralClosed(0, &sent);
        SetBlockTPRequestsForMM(0);
        SetState(MM_NONE);
        ProcessQueuedConfigChangesForMM();
        return;
    }
    // Each pass reads the state again. A step that sent something stores the next state and
    // returns to wait; one that had nothing to send breaks and the next step follows at once.
    // Without CTI servers, for example, one call goes from state 1 through 2, asks for the
    // peripheral to be closed and returns in state 3.
    for (;;) {
        switch (State()) {
            case MM_INITIATED: {
                if (!MaintenanceModePreCheck()) return Fail();
                bool asked = false;
                if (!CheckCTIServersForMaintenanceMode(&asked)) return Fail();
                if (asked) {
                    ReportMaintenanceModeStatus(OwnSide(), side, kMMStatusWorking);
                    return SetState(MM_CTI_CHECK);
                }
                SetState(MM_CTI_CHECK);
                break;
            }
            // A state's case holds the work done after the wait of that name: here the CTI servers
            // have agreed or there were none, and the router is asked next.
            case MM_CTI_CHECK: {
                bool sent = false;
                // False means that no peripheral of the maintenance client type was found. True
                // with sent still false means the peripheral is already marked closed, so there is
                // no answer to wait for.
                if (!RequestMaintModePeripheralClosed(1, &sent)) return AbortMaintenanceMode();
                if (sent) {
                    ReportMaintenanceModeStatus(OwnSide(), side, kMMStatusWorking);
                    return SetState(MM_ROUTER_CHECK);
                }
                SetState(MM_ROUTER_CHECK);
                break;
            }
            case MM_ROUTER_CHECK: {
                // Started once, before the first step that waits for a QTF, and not restarted by
                // later phases: the limit covers the rest of the run. If it expires, TimerExpired
                // ends the run through ShutDownMaintainedSide.
                SetMaintenanceModeTimer();
                SwitchCTIServersForMaintenanceMode(side);
                bool asked = false;
                if (!ActivateMaintenanceModeOnOtherSide(side, &asked)) return AbortMaintenanceMode();
                if (asked) {
                    ReportMaintenanceModeStatus(OwnSide(), side, kMMStatusInProgress);
                    // From this state on HandleErrorsDuringMM no longer cancels the run: a loss is
                    // either expected and ignored, or it ends the process.
                    return SetState(MM_IN_PROGRESS_PHASE1);
                }
                SetState(MM_IN_PROGRESS_PHASE1);
                break;
            }
            case MM_IN_PROGRESS_PHASE1: {
                bool asked = false;
                if (!DeactivateMaintenanceModeOnMaintainedSide(side, &asked)) return AbortMaintenanceMode();
                // Set before the test on asked, so the stored state is the same whether the loop
                // goes on now or a later answer resumes it.
                SetState(MM_IN_PROGRESS_PHASE2);
                if (asked) return;
                break;
            }
            case MM_IN_PROGRESS_PHASE2: {
                bool sent = false;
                if (!SendStateToOtherSide(side, &sent)) return AbortMaintenanceMode();
                SetState(MM_IN_PROGRESS_PHASE3);
                if (sent) return;
                break;
            }
            case MM_IN_PROGRESS_PHASE3:
                // The state must be MM_COMPLETE before EndMaintenanceModeIfServicesActive is
                // called, as that function acts in no other state. If the services are not active
                // yet, the state stays MM_COMPLETE.
                SetState(MM_COMPLETE);
                ProcessQueuedConfigChangesForMM();
                EndMaintenanceModeIfServicesActive();
                return;
            default:
                // MM_NONE and MM_COMPLETE also end here, so a call with nothing left to do is
                // traced and changes nothing.
                LNQTraceMessage("Invalid maintenance mode state %d", State());
                return;
        }
    }
}

// One enabled peripheral of the maintenance type that is unfit refuses the whole request, and at
// least one fit one is needed. With a single such peripheral that is disabled, the loop skips it,
// qualified stays false and the request is refused.
bool MaintenanceMode::MaintenanceModePreCheck() {
    if (m_Block.m_Flags.m_nCongestionLevel != 0) {
        LNQTraceMessage(
            "Maintenance Mode pre-check, Congestion level currently at %d, preventing maintenance mode from "
            "proceeding",
            m_Block.m_Flags.m_nCongestionLevel);
        return false;
    }
    const int32_t clientType = m_Info.GetClientType();
    if (clientType == 51 || clientType == 52) {
        LNQTraceMessage("Maintenance Mode pre-check, Simplified KQs do not support maintenance mode");
        return false;
    }
    if (clientType == kGenericClientType && !m_Block.m_Flags.m_MaintModeAllowGenericKQ) {
        LNQTraceMessage("Maintenance Mode pre-check, Generic KQs do not support maintenance mode");
        return false;
    }
    bool qualified = false;
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr) continue;
        if (peripheral->GetClientType() != kMaintenanceClientType) {
            LNQTraceMessage("Peripheral %d not eligible for maintenance mode, proceeding",
                            peripheral->GetPeripheralID());
            continue;
        }
        QTFCtrlBlock* qtf = peripheral->GetQTFCtrlBlock();
        // A disabled peripheral, or one without a control block, neither counts towards the result
        // nor blocks it.
        if (qtf == nullptr || qtf->GetPeripheralEnabled() == 0) continue;
        // There must be a definite active side, because the later steps choose the peripheral to
        // move by comparing that side with the maintained one.
        if (qtf->GetActiveSide() != kQtfSideA && qtf->GetActiveSide() != kQtfSideB) {
            LNQTraceMessage("NTVL agent peripheral %d is not active, aborting maintenance mode",
                            peripheral->GetPeripheralID());
            return false;
        }
        // Both sides must be there: one gives up the service and the other has to take it over.
        if (!qtf->GetQTFSideAPresent() || !qtf->GetQTFSideBPresent()) {
            LNQTraceMessage("Only one side of NTVL agent peripheral %d is present, aborting maintenance mode",
                            peripheral->GetPeripheralID());
            return false;
        }
        qualified = true;
    }
    return qualified;
}

// Returns false when a CTI server lacks one of its sides. True with *asked false means there was
// none to ask, and the caller goes on to the router without waiting.
bool MaintenanceMode::CheckCTIServersForMaintenanceMode(bool* asked) {
    *asked = false;
    const std::vector<CtiBlockView> blocks = cti_link::Blocks();
    if (blocks.empty()) {
        LNQTraceMessage("No eligibal CTI Server for maintenance mode, proceeding");
        return true;
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].sideAPresent || !blocks[i].sideBPresent) {
            LNQTraceMessage("Rejecting maintenance mode as both CTI Servers are not online SideA %s SideB %s",
                            blocks[i].sideAPresent ? "UP" : "DOWN", blocks[i].sideBPresent ? "UP" : "DOWN");
            *asked = false;
            return false;
        }
        LNQTraceMessage("Requesting CTI Server %s to go into maintenance mode", Letter(MaintainedSide()));
        // The position in Blocks() is the number by which cti_link addresses the server, hence the
        // loop by index.
        cti_link::SendMaintenanceModeReq(static_cast<int32_t>(i), MaintainedSide());
        *asked = true;
    }
    return true;
}

void MaintenanceMode::SwitchCTIServersForMaintenanceMode(int32_t side) {
    const std::vector<CtiBlockView> blocks = cti_link::Blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int32_t active = blocks[i].activeSide;
        const char* activeLetter = active == kQtfSideA ? "A" : active == kQtfSideB ? "B" : "-";
        // The side number (1 for A, 0 for B) and the kQtfSide constants are different encodings,
        // so each pair is spelled out. With side 1 and A active, the active side is set to
        // kQtfSideB and side 1 is then told to go idle.
        if ((active == kQtfSideA && side == 1) || (active == kQtfSideB && side == 0)) {
            LNQTraceMessage("Maintenance mode side %s, CTI Server active side %s, switching CTI side",
                            Letter(side), activeLetter);
            cti_link::SetActiveSide(static_cast<int32_t>(i), side == 1 ? kQtfSideB : kQtfSideA);
            SendMaintenanceInProgressToCTIServers(1, side);
            cti_link::SendSetIdle(static_cast<int32_t>(i), side);
            return;
        }
        LNQTraceMessage(
            "Maintenance mode side %s, CTI Server active side %s, sending Maintenance In Progress",
            Letter(side), activeLetter);
        SendMaintenanceInProgressToCTIServers(1, side);
    }
}

// An inProgress of 1 announces the run and 0 withdraws the announcement after a refusal. Without
// CTI servers nothing is sent.
void MaintenanceMode::SendMaintenanceInProgressToCTIServers(int32_t inProgress, int32_t side) {
    const size_t count = cti_link::Blocks().size();
    for (size_t i = 0; i < count; ++i)
        cti_link::SendMaintenanceInProgress(static_cast<int32_t>(i), inProgress, side);
}

namespace {

// A peripheral without a control block or without an active side gives false for both sides, so
// false does not mean that the other side is active.
bool ActiveOnSide(PeripheralBase& peripheral, int32_t side) {
    QTFCtrlBlock* qtf = peripheral.GetQTFCtrlBlock();
    if (qtf == nullptr) return false;
    return (qtf->GetActiveSide() == kQtfSideA && side == 1) ||
           (qtf->GetActiveSide() == kQtfSideB && side == 0);
}

// For trace text only; "-" stands for no control block or no active side.
const char* ActiveLetter(PeripheralBase& peripheral) {
    QTFCtrlBlock* qtf = peripheral.GetQTFCtrlBlock();
    const int32_t active = qtf != nullptr ? qtf->GetActiveSide() : kQtfSideNone;
    return active == kQtfSideA ? "A" : active == kQtfSideB ? "B" : "-";
}

}  // namespace

// Looks for the first peripheral of the maintenance type still active on the maintained side and
// stops there. With side 1, other is 0: a peripheral active on A gets maintenance mode activated
// on B. If none is active on the maintained side, *asked stays false and the caller moves on
// without waiting.
bool MaintenanceMode::ActivateMaintenanceModeOnOtherSide(int32_t side, bool* asked) {
    *asked = false;
    const int32_t other = side ? 0 : 1;
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr || peripheral->GetClientType() != kMaintenanceClientType) continue;
        if (!ActiveOnSide(*peripheral, side)) continue;
        LNQTraceMessage("Maintenance mode side %s, Peripheral %d active side %s, activating MM on side %s",
                        Letter(side), peripheral->GetPeripheralID(), ActiveLetter(*peripheral),
                        Letter(other));
        GetPeripheralMaintenanceMessages().SendQTFSetMMReq(*peripheral, other, 1);
        peripheral->ConfigureQTF();
        GetPeripheralStateHandOver().SendAgentLoginsForMM(*peripheral, other);
        *asked = true;
        break;
    }
    return true;
}

bool MaintenanceMode::DeactivateMaintenanceModeOnMaintainedSide(int32_t side, bool* asked) {
    *asked = false;
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr || peripheral->GetClientType() != kMaintenanceClientType) continue;
        // Raised before the active side is tested, so third-party requests are held even when no
        // QTF has to be de-activated. Raising it again for the next peripheral is harmless, as
        // SetBlockTPRequestsForMM clears the queue only on the change from 0 to 1.
        SetBlockTPRequestsForMM(1);
        if (!ActiveOnSide(*peripheral, side)) continue;
        LNQTraceMessage("Maintenance mode side %s, Peripheral %d active side %s, de-activating MM on side %s",
                        Letter(side), peripheral->GetPeripheralID(), ActiveLetter(*peripheral), Letter(side));
        GetPeripheralMaintenanceMessages().SendQTFSetMMReq(*peripheral, side, 0);
        *asked = true;
        break;
    }
    return true;
}

bool MaintenanceMode::SendStateToOtherSide(int32_t side, bool* sent) {
    *sent = false;
    const int32_t other = side ? 0 : 1;
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr || peripheral->GetClientType() != kMaintenanceClientType) continue;
        // Comes before the test on the QTF's active side because the KQ agent has an active side
        // of its own and may still be on the maintained side when the QTF is not.
        SwitchoverKQAgentIfActiveOnMaintenanceSide(*peripheral);
        if (!ActiveOnSide(*peripheral, side)) {
            // The QTF has nothing to hand over here, so the maintained side can end at once; *sent
            // is left alone and the caller may go straight on.
            ShutDownMaintainedSide(0);
            continue;
        }
        LNQTraceMessage("Maintenance mode side %s, Peripheral %d active side %s, sending state to side %s",
                        Letter(side), peripheral->GetPeripheralID(), ActiveLetter(*peripheral),
                        Letter(other));
        // What this does depends on the process: on the maintained side it calls
        // process_exit::Exit with the delay, on the other side it traces completion and cancels
        // the timer.
        ShutDownMaintainedSide(0);
        PeripheralStateHandOver& handOver = GetPeripheralStateHandOver();
        handOver.SendDtPreCallsToQTF(*peripheral, other);
        handOver.SendCallContextForMM(*peripheral, other);
        handOver.SendAgentStatesForMM(*peripheral, other);
        // Sent last, after the calls, call context and agent states, since it marks the end of the
        // state handed over.
        GetPeripheralMaintenanceMessages().SendQTFMMStateComplete(*peripheral, other);
        peripheral->SetStateValue(QTF_ACTIVE);
        // Records the new active side, for side 1 kQtfSideB. ActiveOnSide then gives false for the
        // maintained side, so this peripheral's state would not be sent a second time.
        if (QTFCtrlBlock* qtf = peripheral->GetQTFCtrlBlock())
            qtf->SetActiveSide(side == 1 ? kQtfSideB : kQtfSideA);
        *sent = true;
        break;
    }
    return true;
}

void MaintenanceMode::SwitchoverKQAgentIfActiveOnMaintenanceSide(PeripheralBase& peripheral) {
    const int32_t side = MaintainedSide();
    const int32_t state = m_Block.m_KQAgentState;
    // For side A the agent must be in kKQAgentActiveA; for side B every other agent state counts
    // as active there.
    const bool activeThere = side == 1 ? state == kKQAgentActiveA : state != kKQAgentActiveA;
    if (!activeThere) return;
    LNQTraceMessage("SwitchoverKQAgentIfActiveOnMaintenanceSide Switching KQAG process over to side %s",
                    Letter(side ? 0 : 1));
    // The argument follows the side being left: 3 when the agent was active on A, otherwise 4.
    KQLink(m_Block, m_Info).SendKQAgentActivation(state == kKQAgentActiveA ? 3 : 4);
    // Only the given peripheral's services go: the others are handed over in their own turn.
    GetPeripheralLink().DeactivatePDService(peripheral, -1, 1);
    GetPeripheralRoutingLink().DeactivateRCService(peripheral);
    // Stays set until RequestMaintModePeripheralClosed reopens the peripheral.
    m_Block.m_Flags.m_MaintModeKQAgentSwitchedOver = 1;
}

// Both processes call this with the same values, but only the one on the maintained side passes
// the code to its node manager. With ownSide 1, maintainedSide 0 and kMMStatusComplete, the
// process writes a trace and carries on.
void MaintenanceMode::ReportMaintenanceModeStatus(int32_t ownSide, int32_t maintainedSide, int32_t code) {
    const bool maintained = ownSide == maintainedSide;
    if (maintained) GetNodeManagerResponder().SetMaintenanceModeMessage(code);
    if (code != kMMStatusComplete) return;
    if (maintained) {
        LNQTraceMessage("Maintenance mode complete on side %s, shutting down service",
                        Letter(maintainedSide));
        // The final status was handed to the responder above, before the exit is requested.
        // Callers that report kMMStatusComplete must allow for this process ending.
        process_exit::Exit(kMaintainedSideExitCode, kExitDelayMs);
        return;
    }
    LNQTraceMessage("Maintenance mode complete on side %s, continuing service on this side",
                    Letter(maintainedSide));
}

void MaintenanceMode::SetMaintenanceModeTimer() {
    QVOTimer* timer = m_Block.EnsureTimer(kTimerMaintenanceMode);
    // Without a timer the run goes on with no time limit.
    if (timer == nullptr) return;
    LNQTraceMessage("Maintenance mode timer set to %d seconds", kMaintenanceModeSeconds);
    timer->Start(kMaintenanceModeSeconds);
}

void MaintenanceMode::CancelMaintenanceModeTimer() {
    QVOTimer* timer = m_Block.GetTimer(kTimerMaintenanceMode);
    // Makes the call harmless when the timer was never started or has already been cancelled, so
    // the ways out can call it whatever step they come from.
    if (timer == nullptr || !timer->IsPending()) return;
    LNQTraceMessage("Cancelling Maintenance mode timer set for %d seconds", kMaintenanceModeSeconds);
    timer->Cancel();
    timer->m_Pending = 0;
}

// Called with 0 when the state is handed over and with 1 when the timer expires. Both report
// completion, so the maintained side's process ends either way; only the time-out also clears the
// run here, because after a hand-over the state machine finishes it.
void MaintenanceMode::ShutDownMaintainedSide(int32_t timeout) {
    const int32_t side = MaintainedSide();
    LNQTraceMessage("Maintenance mode %s, shutting down side %s", timeout ? "timeout" : "complete",
                    Letter(side));
    ReportMaintenanceModeStatus(OwnSide(), side, kMMStatusComplete);
    if (timeout) {
        // Maintenance mode is over on the side that carries on: a state left in a phase would hold back
        // every later unsolicited table section and turn a later component failure into a restart.
        SetState(MM_NONE);
        bool sent = false;
        RequestMaintModePeripheralClosed(0, &sent);
        SetBlockTPRequestsForMM(0);
        ProcessQueuedConfigChangesForMM();
    }
    CancelMaintenanceModeTimer();
}

// The way out for steps after MM_INITIATED, where the timer, the closed peripheral and the hold on
// requests may be in force. Each of the undoing calls does nothing if its part was not set, so it
// serves whichever step failed.
void MaintenanceMode::AbortMaintenanceMode() {
    CancelMaintenanceModeTimer();
    ReportMaintenanceModeStatus(OwnSide(), MaintainedSide(), kMMStatusFailed);
    bool sent = false;
    RequestMaintModePeripheralClosed(0, &sent);
    SetBlockTPRequestsForMM(0);
    SetState(MM_NONE);
}

bool MaintenanceMode::RequestMaintModePeripheralClosed(int32_t closed, bool* sent) {
    *sent = false;
    // The flag remembers the last value sent. Asking for the same value again succeeds with *sent
    // false, which tells the caller not to wait and lets the ways out ask for reopening more than
    // once.
    if (m_Block.m_Flags.m_MaintModePeripheralClosed == closed) return true;
    // Reopening ends the run's record of the agent switch; it is cleared before the search, so it
    // goes even if no peripheral is found.
    if (closed == 0) m_Block.m_Flags.m_MaintModeKQAgentSwitchedOver = 0;
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr || peripheral->GetClientType() != kMaintenanceClientType) continue;
        LNQTraceMessage("Sending maintenance mode peripheral closed request to Router with Closed=%d",
                        closed);
        GetPeripheralMaintenanceMessages().SendMaintModePeripheralClosed(*peripheral, 1, closed);
        // Set only once a message has gone out. With flag 0, closed 1 and the maintenance-type
        // peripheral second in the table, the first is skipped, the second is sent for and the
        // flag becomes 1; further peripherals are not asked.
        m_Block.m_Flags.m_MaintModePeripheralClosed = static_cast<int16_t>(closed);
        *sent = true;
        return true;
    }
    return false;
}

// Acts on changes only: 1 to 0 replays the held requests, 0 to 1 empties the queue so that
// leftovers of an earlier hold are not replayed later, and an unchanged value does neither. The
// flag is lowered before the replay, so code that reads it meanwhile sees the hold as over.
void MaintenanceMode::SetBlockTPRequestsForMM(int32_t flag) {
    const bool was = m_Block.m_Flags.m_BlockTPRequestsForMM != 0;
    m_Block.m_Flags.m_BlockTPRequestsForMM = flag ? 1 : 0;
    if (was && !flag) ProcessQueuedCTIRequestsForMM();
    if (!was && flag) Queues().ClearCTIRequests();
}

// Copies the bytes, so the caller may reuse its buffer after the call. It does not test the hold
// itself: the caller decides whether a request is to be held.
void MaintenanceMode::QueueCTIRequestForMM(int32_t ctiNumber, const uint8_t* message, size_t length) {
    MaintenanceModeQueues::QueuedCTIRequest request;
    request.ctiNumber = ctiNumber;
    request.message.assign(message, message + length);
    Queues().PushCTIRequest(request);
}

void MaintenanceMode::ProcessQueuedCTIRequestsForMM() {
    LNQTraceMessage("Processing %d queued CTI requests during maintenance mode",
                    static_cast<int>(Queues().CTIRequestCount()));
    // Asks the queue anew on each pass until it is empty; request is reused and overwritten by
    // each pop.
    MaintenanceModeQueues::QueuedCTIRequest request;
    while (Queues().PopCTIRequest(&request)) cti_link::ProcessCTIMsg(request.ctiNumber, request.message);
}

void MaintenanceMode::QueueConfigChangesForMM(uint16_t rowCount, uint16_t table, uint8_t operation,
                                              const uint8_t* rows, size_t length) {
    LNQTraceMessage(
        "QVOCtrlBlock::QueueConfigChangesForMM - Queued Config Updated, Table %ld NumTables %ld, Operation "
        "%ld",
        static_cast<long>(table), static_cast<long>(rowCount), static_cast<long>(operation));
    // Keeps both measures of the section, the row count and the copied bytes, because the later
    // dispatch needs the count as well as the end of the data.
    MaintenanceModeQueues::QueuedTableConfig queued;
    queued.rowCount = rowCount;
    queued.table = table;
    queued.operation = operation;
    queued.rows.assign(rows, rows + length);
    Queues().PushConfig(queued);
}

void MaintenanceMode::ProcessQueuedConfigChangesForMM() {
    if (Queues().ConfigCount() == 0) return;
    LNQTraceMessage("QVOCtrlBlock::ProcessQueuedConfigChangesForMM - Processing %ld queued config events",
                    static_cast<long>(Queues().ConfigCount()));
    for (const MaintenanceModeQueues::QueuedTableConfig& section : Queues().TakeConfig()) {
        // The rows are passed as a start and an end pointer: a section of 2 rows in 40 bytes goes
        // out with rowCount 2 and an end 40 bytes past the start.
        const uint8_t* rows = section.rows.data();
        config_tables::DispatchTableRows(m_Block, section.table, section.operation, section.rowCount, rows,
                                         rows + section.rows.size());
    }
}

// Decides by state and kind of loss: no run, nothing to do; states 1 to 3, the run is cancelled
// and the process stays; later states, the loss is either an expected effect of the switch or the
// process exits.
void MaintenanceMode::HandleErrorsDuringMM(const std::string& text, int32_t side, int32_t errorType) {
    const int32_t state = State();
    if (state == MM_NONE) {
        LNQTraceMessage("QVOCtrlBlock::HandleErrorsDuringMM - Maintenance Mode is not in progress");
        return;
    }
    const int32_t maintained = MaintainedSide();
    LNQTraceMessage("QVOCtrlBlock::HandleErrorsDuringMM - %s, side %s, Maint state %s MaintSide %s",
                    text.c_str(), Letter(side), GlobalObject::MaintenanceModeStateName(state),
                    Letter(maintained));
    if (state >= MM_INITIATED && state <= MM_ROUTER_CHECK) {
        LNQTraceMessage(
            "QVOCtrlBlock::HandleErrorsDuringMM - Maintenance Mode has not yet progressed to an IN_PROGRESS "
            "state, "
            "failing");
        bool sent = false;
        // The peripheral is reopened and the held requests replayed here already, so the same two
        // calls inside ProcessMaintenanceMode(0) then find nothing to change.
        RequestMaintModePeripheralClosed(0, &sent);
        SetBlockTPRequestsForMM(0);
        ProcessMaintenanceMode(0);
        return;
    }
    // After completion only a configuration error goes further, and as it is not among the
    // expected kinds below, it ends the process.
    if (state == MM_COMPLETE && errorType != kMMErrorConfiguration) {
        LNQTraceMessage("QVOCtrlBlock::HandleErrorsDuringMM - Maintenance Mode is complete - event ignored");
        return;
    }
    const bool ownIsMaintained = OwnSide() == maintained;
    const bool late = state >= MM_IN_PROGRESS_PHASE3;
    // Only losses on the maintained side can be expected: a CTI server's in each phase, the KQ
    // agent's from phase 3 on, and loss of synchronisation from phase 3 on as seen by the side
    // that continues. The KQ agent lost there in state 5 ends the process, in state 6 it is
    // ignored; a QTF loss is not among the expected kinds.
    const bool expected =
        side == maintained && (errorType == kMMErrorCTI || (errorType == kMMErrorKQAgent && late) ||
                               (errorType == kMMErrorOutOfSync && late && !ownIsMaintained));
    if (expected) {
        LNQTraceMessage("Ignoring event as part of normal Maintenance mode");
        return;
    }
    LNQTraceMessage(
        ownIsMaintained
            ? "QVOCtrlBlock::HandleErrorsDuringMM - Shutting down due to unrecoverable error during MM"
            : "QVOCtrlBlock::HandleErrorsDuringMM - Restarting due to unrecoverable error during MM");
    bool sent = false;
    // Goes out before the exit, while this process can still ask the central controller to reopen
    // the peripheral.
    RequestMaintModePeripheralClosed(0, &sent);
    process_exit::Exit(ownIsMaintained ? kMaintainedSideExitCode : kOtherSideRestartExitCode, kExitDelayMs);
}

// The first peripheral of the maintenance type decides for the whole run; the return after it
// keeps later ones from being looked at.
void MaintenanceMode::EndMaintenanceModeIfServicesActive() {
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr || peripheral->GetClientType() != kMaintenanceClientType) continue;
        if (GetPeripheralRoutingLink().IsRCServiceActive(*peripheral) &&
            GetPeripheralLink().IsPDServiceActive(*peripheral) && State() == MM_COMPLETE) {
            bool sent = false;
            RequestMaintModePeripheralClosed(0, &sent);
            // Must stay ahead of ClearCTIRequests below: lowering the hold replays the held
            // requests, and clearing the queue first would drop them.
            SetBlockTPRequestsForMM(0);
            SetState(MM_NONE);
            CancelMaintenanceModeTimer();
            Queues().ClearCTIRequests();
        }
        return;
    }
}

// ---- peripheral monitor ----

// Each peripheral supervises its own QTF link: the state time-outs and the work of an active peripheral.
void MaintenanceMode::MonitorPeripherals() {
    AppPaths(m_Block).MonitorPendingDownAppPathMembers();
    // Read once so that pre-routed calls and router call keys are aged against the same moment.
    const uint64_t now = m_Info.GetCurrentTime();
    kq_pre_routed::Monitor(m_Block, m_Block.GetTranslationRouteTimeout(), now);
    MonitorVRUComponents(m_Block);
    // Router call keys age to the limit of QTF control block 1 (the default without one).
    auto* qtfBlocks = dynamic_cast<QTFCtrlBlocks*>(&GetQtfControlBlocks());
    // If the installed control blocks are not a QTFCtrlBlocks, the cast gives null and the default
    // age applies, just as when block 1 is not found.
    QTFCtrlBlock* first = qtfBlocks != nullptr ? qtfBlocks->FindByQTFNumber(1) : nullptr;
    router_call_keys::Monitor(m_Block,
                              first != nullptr ? first->GetMaxRouterCallKeyObjDuration()
                                               : router_call_keys::kDefaultMaximumAgeSeconds,
                              now);
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        // Table entries can be null and are skipped.
        if (PeripheralBase* peripheral = m_Block.GetPeripheral(i)) peripheral->Supervise();
    }
}

// ---- the common course as the form's defaults ----

QVO_SEAM_DEFINE(MaintenanceModeForm)

void MaintenanceModeForm::Request(QVOCtrlBlock& block, int32_t side) {
    // GetGlobalInformation is dereferenced in each of these entry points, so the global
    // information must be set up before an event is delivered.
    MaintenanceMode(block, *GetGlobalInformation()).Request(side);
}

void MaintenanceModeForm::Proceed(QVOCtrlBlock& block, int32_t answer, int32_t peripheralID) {
    MaintenanceMode mm(block, *GetGlobalInformation());
    if (answer != 0) {
        // An acknowledgement moves only the step that waits for it: the CTI servers' answer in the CTI check,
        // a QTF's in the two phases that wait for the QTF. A late or repeated one must not skip a step.
        const int32_t state = mm.State();
        // With peripheralID -1 only state 2 accepts the answer; with a peripheral's ID only states
        // 4 and 5 do. A second CTI answer arriving in state 3 is therefore ignored. An answer of 0
        // does not pass this test and goes straight to the refusal branch.
        const bool awaited = peripheralID == -1
                                 ? state == MM_CTI_CHECK
                                 : state == MM_IN_PROGRESS_PHASE1 || state == MM_IN_PROGRESS_PHASE2;
        if (!awaited) {
            LNQTraceMessage(
                "Maintenance mode acknowledgement of %s %d ignored: no step waits for it (state %d)",
                peripheralID == -1 ? "the CTI server" : "peripheral", peripheralID, state);
            return;
        }
    }
    mm.ProcessMaintenanceMode(answer);
}

void MaintenanceModeForm::PeripheralClosed(QVOCtrlBlock& block) {
    MaintenanceMode mm(block, *GetGlobalInformation());
    // Only the router check waits for this answer; a late or repeated one must not move another step.
    if (mm.State() != MM_ROUTER_CHECK) {
        LNQTraceMessage(
            "ProcessMaintModePeripheralClosedResp: maintenance mode is not waiting for the router (state "
            "%d): "
            "ignored",
            mm.State());
        return;
    }
    // Resumes in the router check, which starts the timer and moves the CTI servers.
    mm.ProcessMaintenanceMode(1);
}

void MaintenanceModeForm::TimerExpired(QVOCtrlBlock& block) {
    // The 1 marks a time-out: completion is reported although the awaited answer did not come, and
    // the side that continues drops back to MM_NONE.
    MaintenanceMode(block, *GetGlobalInformation()).ShutDownMaintainedSide(1);
}

void MaintenanceModeForm::HandleErrorsDuringMM(QVOCtrlBlock& block, const std::string& text, int32_t side,
                                               int32_t errorType) {
    MaintenanceMode(block, *GetGlobalInformation()).HandleErrorsDuringMM(text, side, errorType);
}
