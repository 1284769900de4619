/*
 * Decides which side's KQ agent carries the link to the router, and keeps the rest of the
 * controller in step with that choice. Service reports enter through SetVKTServiceState, which
 * compares them with the agent state and picks one of four actions; losing a link leads to
 * InitializeKQAgent, which tries a side and starts a timer, and an in-service report completes the
 * move. Agent state changes also recompute the side weights. Nearly all state lives in the shared
 * m_Block, so the order of writes and calls matters. The remaining methods loop over peripherals
 * or CTI blocks to pass on status, heartbeats, capabilities and table requests.
 */
#include "operations/kq_link/kq_link.h"

#include <memory>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/qtf_control_blocks.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "kqwide/timers/table_sync.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/app_paths/peripheral_link.h"
#include "operations/kq_link/cti_link.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/kq_link/peripheral_reporting_link.h"
#include "operations/kq_link/peripheral_routing_link.h"
#include "operations/kq_link/process_exit.h"
#include "operations/kq_link/process_status_report.h"
#include "platform/byte_order.h"

namespace {

constexpr uint8_t kCapabilityRequest = 25;
constexpr uint8_t kCtrlrSyncTableResp = 23;
constexpr int32_t kCTIActive = 2;
// Bits of m_KQStatus. KQStatusEvent clears this one on code 1 and sets it on code 2; codes 3 and 4
// do the same for the next one.
constexpr int32_t kKQStatusVKTDown = 0x2;
constexpr int32_t kKQStatusPeripheralOffline = 0x4;
constexpr uint32_t kTraceCategoryController = FAIL_CONTROLLER;

// Callbacks supplied by the program. Each may be left empty, so every use tests it before the
// call.
KQLinkConfiguration g_Configuration;

using kq_link::Letter;

// For these client types, peripherals of type 13 are left out of status events and of the
// suspension of logger updates. SendCapabilities groups client types differently (51 and 52), so
// the two tests are not interchangeable.
bool SimplifiedOrGenericClient(int32_t clientType) {
    return clientType == 51 || clientType == 54;
}

// Null when the installed control blocks are of another class, so callers must check the result.
QTFCtrlBlocks* QtfBlocks() {
    return dynamic_cast<QTFCtrlBlocks*>(&GetQtfControlBlocks());
}

std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> bytes(4 * words.size());
    size_t at = 0;
    for (int32_t word : words) {
        platform::StoreU32(bytes.data() + at, static_cast<uint32_t>(word));
        at += 4;
    }
    return bytes;
}

}  // namespace

void SetKQLinkConfiguration(KQLinkConfiguration configuration) {
    g_Configuration = std::move(configuration);
}

int32_t KQLink::GetKQAgentState() const {
    return m_Block.m_KQAgentState;
}

// Without a global object the time is 0. Time stamps taken then are 0 as well, which several
// fields use to mean "not set".
uint64_t KQLink::Now() const {
    GlobalObject* global = m_Info.PeekGlobalObject();
    return global != nullptr ? global->GetCurrentTime() : 0;
}

// Whole seconds from `since` to now, rounded to the nearest second as the controller's elapsed times are
// (a link up for 2.6 seconds counts 3); 0 when `since` is not earlier.
int32_t KQLink::ElapsedSeconds(uint64_t since) const {
    const uint64_t now = Now();
    if (now <= since) return 0;
    return static_cast<int32_t>(GetSecondsBetween(now, since));
}

void KQLink::CancelTimer(int32_t kind) {
    if (QVOTimer* timer = m_Block.GetTimer(kind)) {
        timer->Cancel();
        timer->m_Pending = 0;
    }
}

bool KQLink::HasRouterConnection() const {
    return m_Block.m_RouterAConnection != 0 || m_Block.m_RouterBConnection != 0;
}

// ---- KQ agent state ----

void KQLink::SetKQAgentStateValue(int32_t state) {
    // The state must be stored before the weights are computed, because UpdateWeightWithKQAGStatus
    // reads it back. The time stamp restarts even when the same state is set again.
    m_Block.m_KQAgentState = state;
    m_Block.m_KQAgentStateTime = Now();
    CalculateWeightOnBothSides();
}

// The value is 1 for side A and 2 for side B when it comes from ActivateSide. A value of 0 is only
// logged as an event; no message goes out.
void KQLink::SendKQAgentActivation(int32_t value) {
    LNQ::ReportEventI3S1(kEventKQAgentActivation, 0, 0, m_Block.m_KQAgentState, m_Block.m_KQAgentSideAPresent,
                         m_Block.m_KQAgentSideBPresent, Letter(value == 1 || value == 3));
    if (value == 0) return;
    GetLinkMessages().SendKQAgentActivation(
        Words({value, m_Block.m_KQAgentSideAPresent, m_Block.m_KQAgentSideBPresent}));
}

// Order: the activation message goes out first, so its event still shows the state being left;
// then the timer starts, and only then does the state change. If no in-service report arrives in
// time, KQAgentInitializeTimeout tries again.
void KQLink::ActivateSide(int32_t sideA) {
    SendKQAgentActivation(sideA ? 1 : 2);
    // A negative setting becomes 0 here. Cast directly to unsigned, -1 would turn into a wait of
    // 4294967295.
    if (QVOTimer* timer = m_Block.GetTimer(kTimerKQAgentInitialize))
        timer->Start(static_cast<uint32_t>(m_Block.m_Settings.m_InitializeKQAgentTimeout > 0
                                               ? m_Block.m_Settings.m_InitializeKQAgentTimeout
                                               : 0));
    SetKQAgentStateValue(sideA ? kKQAgentActivatingA : kKQAgentActivatingB);
}

void KQLink::ReportKQAgentState() {
    LNQ::ReportEventI5(kEventKQAgentState, 0, 0, m_Block.m_KQAgentState, m_Block.m_KQAgentSideAPresent,
                       m_Block.m_KQAgentSideBPresent, m_Block.m_RouterAConnection,
                       m_Block.m_RouterBConnection);
}

// Picks the side to activate from the current state and from which sides are present. With both
// sides present and no router connection, active A leads to activating B, a time-out then leads to
// activating A, and so on, alternating until one side comes into service. With only A present, A
// is tried again each time. The paths that start an activation return early; the others end by
// reporting the unchanged or cleared state.
void KQLink::InitializeKQAgent() {
    const bool a = m_Block.m_KQAgentSideAPresent != 0;
    const bool b = m_Block.m_KQAgentSideBPresent != 0;
    // The side tried first when the KQ agent is to move: away from the side it was on.
    auto move = [&](bool preferB) {
        // While either router connection is up no side is activated, and the state set by the
        // caller stays.
        if (HasRouterConnection()) return false;
        if (preferB ? b : a) {
            ActivateSide(preferB ? 0 : 1);
            return true;
        }
        if (preferB ? a : b) {
            ActivateSide(preferB ? 1 : 0);
            return true;
        }
        // Neither side is present. In this state the next call of KQAgentSideInService starts an
        // activation again.
        SetKQAgentStateValue(kKQAgentNone);
        return false;
    };
    switch (m_Block.m_KQAgentState) {
        case kKQAgentNone:
            if (a) return ActivateSide(1);
            if (b) return ActivateSide(0);
            break;
        case kKQAgentActiveA:
            // The active state is given up before a move is tried. If a router connection blocks
            // the move, the agent stays activating on A, so the next report for side A takes the
            // activating branch of SetVKTServiceState. The side also loses its agent weight at
            // once.
            SetKQAgentStateValue(kKQAgentActivatingA);
            if (move(true)) return;
            break;
        case kKQAgentActiveB:
            SetKQAgentStateValue(kKQAgentActivatingB);
            if (move(false)) return;
            break;
        case kKQAgentActivatingA:
            if (move(true)) return;
            break;
        case kKQAgentActivatingB:
            if (move(false)) return;
            break;
        default:
            QVOTraceMessage(kTraceCategoryController,
                            "QVOCtrlBlock::InitializeKQAgent has invalid KQAgentState %d.",
                            m_Block.m_KQAgentState);
            return;
    }
    ReportKQAgentState();
}

// A side that appears while the other is active or activating is only recorded as present; it
// becomes a candidate for the next move.
void KQLink::KQAgentSideInService(int32_t side) {
    int32_t& present = side ? m_Block.m_KQAgentSideAPresent : m_Block.m_KQAgentSideBPresent;
    // Stamped only on the change from absent to present, so repeated reports keep the time at
    // which the side first appeared.
    if (!present) (side ? m_Block.m_KQAgentSideAPresentTime : m_Block.m_KQAgentSideBPresentTime) = Now();
    present = 1;
    if (m_Block.m_KQAgentState == kKQAgentNone) InitializeKQAgent();
}

// The presence flag is cleared before SetVKTServiceState runs, because that call can reach
// InitializeKQAgent, which must no longer see this side as a candidate. Example: A active, both
// present, side A lost. The flag goes to 0, both links are zeroed, action B runs, and side B is
// activated.
void KQLink::KQAgentSideOutOfService(int32_t side, int32_t inMaintenanceCheck) {
    (side ? m_Block.m_KQAgentSideAPresentTime : m_Block.m_KQAgentSideBPresentTime) = Now();
    (side ? m_Block.m_KQAgentSideAPresent : m_Block.m_KQAgentSideBPresent) = 0;
    if (inMaintenanceCheck == 1) {
        std::string text = std::string("KQAgent side ") + Letter(side) + " is out of service";
        GetMaintenanceModeForm().HandleErrorsDuringMM(m_Block, text, side, kMMErrorKQAgent);
    }
    // Both links are passed as 0. They are taken over only if the lost side is the one active or
    // activating; otherwise the router connections of the other side stay untouched.
    SetVKTServiceState(side, 0, 0, 0);
    GetProcessStatusReports().ProcessReported(side, m_Info.GetKQAgentXRBHandle(), 2);
}

void KQLink::KQAgentActivated(int32_t sideA) {
    SetKQAgentStateValue(sideA ? kKQAgentActiveA : kKQAgentActiveB);
    // A timer left running would call InitializeKQAgent in an active state and move the agent away
    // from the side that has just come up.
    CancelTimer(kTimerKQAgentInitialize);
}

// Expiry means the side being activated did not come into service in time. The state still names
// that side, so InitializeKQAgent prefers the other one.
void KQLink::KQAgentInitializeTimeout() {
    LNQ::ReportEventI1(kEventKQAgentInitializeTimeout, 0, 0, m_Block.m_KQAgentState);
    InitializeKQAgent();
}

// ---- side weights ----

void KQLink::UpdateWeightWithKQAGStatus(int32_t* weightA, int32_t* weightB) {
    if (weightA == nullptr || weightB == nullptr) {
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::UpdateWeightWithKQAGStatus - NULL Arguments!");
        return;
    }
    // The 10 points need both presence and the active state; a side that is only activating gets
    // none.
    if (m_Block.m_KQAgentSideAPresent && m_Block.m_KQAgentState == kKQAgentActiveA) *weightA += 10;
    if (m_Block.m_KQAgentSideBPresent && m_Block.m_KQAgentState == kKQAgentActiveB) *weightB += 10;
}

// Each active CTI block adds 20 to the side it is active on. A block with any other active side
// value adds nothing.
void KQLink::UpdateWeightWithCTIStatus(int32_t* weightA, int32_t* weightB) {
    if (weightA == nullptr || weightB == nullptr) {
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::UpdateWeightWithCTIStatus - NULL Arguments!");
        return;
    }
    for (const CtiBlockView& cti : cti_link::Blocks()) {
        if (cti.state != kCTIActive) continue;
        if (cti.activeSide == kQtfSideA) *weightA += 20;
        if (cti.activeSide == kQtfSideB) *weightB += 20;
    }
}

void KQLink::UpdateWeightWithQtfStatus(int32_t* weightA, int32_t* weightB) {
    if (weightA == nullptr || weightB == nullptr) {
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::UpdateWeightWithQtfStatus - NULL Arguments!");
        return;
    }
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr || GetQtfLinkStates().GetState(*peripheral) != QTF_ACTIVE) continue;
        QTFCtrlBlock* qtf = peripheral->GetQTFCtrlBlock();
        if (qtf == nullptr) continue;
        const int32_t type = peripheral->GetClientType();
        // Peripherals of these client types count half as much as the others.
        const int32_t share = (type == 13 || type == 15 || type == 47) ? 50 : 100;
        if (qtf->GetActiveSide() == kQtfSideA) *weightA += share;
        if (qtf->GetActiveSide() == kQtfSideB) *weightB += share;
    }
}

// Totals are rebuilt from zero on each call. Example: agent active on A, one CTI block active on
// A, and two active QTFs on B, one of type 13 and one of type 1, give A 10 + 20 = 30 and B 50 +
// 100 = 150.
void KQLink::CalculateWeightOnBothSides() {
    int32_t weightA = 0;
    int32_t weightB = 0;
    UpdateWeightWithKQAGStatus(&weightA, &weightB);
    UpdateWeightWithCTIStatus(&weightA, &weightB);
    UpdateWeightWithQtfStatus(&weightA, &weightB);
    SendUpdateKQWeightMsg(weightA, weightB);
    LNQTraceMessage("QVOCtrlBlock::CalculateWeightOnBothSides - Updated weights SideA = %d, SideB = %d.",
                    weightA, weightB);
}

void KQLink::SendUpdateKQWeightMsg(int32_t weightA, int32_t weightB) {
    // A failed send is only traced, not repeated. The message carries totals rather than changes,
    // so a later one does not depend on it.
    if (!GetLinkMessages().SendWeights(weightA, weightB))
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::SendUpdateKQWeightMsg - Failed allocating XRB buffer!");
}

// ---- client status ----

void KQLink::SetCTIClientStatus(uint8_t handle, int32_t side, int32_t status) {
    if (status != 1 && status != 2) return;
    bool found = false;
    // The handle is looked up first, so that an unknown one neither disturbs maintenance mode nor
    // changes a block.
    for (const CtiBlockView& cti : cti_link::Blocks()) found = found || cti.xrbHandle == handle;
    if (!found) {
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::SetCTIClientStatus - Can't find CTICB for xrbHandle %d on side %d.",
                        handle, side);
        return;
    }
    // Maintenance mode is told before the presence is cleared, so it runs while the block still
    // shows the side as it was.
    if (status == 2) {
        GetMaintenanceModeForm().HandleErrorsDuringMM(
            m_Block, std::string("CTI Server side ") + Letter(side) + " is out of service", side,
            kMMErrorCTI);
    }
    cti_link::SetCTIPresentState(handle, side, status == 1 ? 1 : 0);
}

void KQLink::SetQTFClientStatus(uint8_t handle, int32_t side, int32_t status) {
    if (status != 1 && status != 2) return;
    QTFCtrlBlocks* blocks = QtfBlocks();
    // A missing registry and an unknown handle end the same way, with a trace and no change.
    QTFCtrlBlock* qtf = blocks != nullptr ? blocks->FindByXRBHandle(handle) : nullptr;
    if (qtf == nullptr) {
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::SetQTFClientStatus - Can't find QTFCB for xrbHandle %d on side %d.",
                        handle, side);
        return;
    }
    if (status == 2) {
        GetMaintenanceModeForm().HandleErrorsDuringMM(
            m_Block, std::string("QTF side ") + Letter(side) + " is out of service", side, kMMErrorQTF);
    }
    qtf->SetQTFPresentState(side, status == 1 ? 1 : 0);
}

void KQLink::ResetAllCTIClientStatus(int32_t side) {
    const int32_t own = m_Info.IsSideA() ? 1 : 0;
    // Only the partner's side may be reset here. The side is compared by value with 0 or 1, so
    // callers must pass exactly one of these, not just any nonzero value for side A.
    if (side == own) {
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::ResetAllCTIClientStatus - Invalid side %d specifed (%d).", side, own);
        return;
    }
    cti_link::ResetSide(side);
}

void KQLink::ResetAllQTFClientStatus(int32_t side) {
    const int32_t own = m_Info.IsSideA() ? 1 : 0;
    if (side == own) {
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::ResetAllQTFClientStatus - Invalid side %d specifed (%d).", side, own);
        return;
    }
    if (QTFCtrlBlocks* blocks = QtfBlocks()) blocks->ResetAllClientStatus(side);
}

void KQLink::AdjustNumCTIServers(int32_t delta) {
    m_Block.m_NumCTIServers += delta;
    // A negative count is traced but kept, so that later adjustments still add up.
    if (m_Block.m_NumCTIServers < 0)
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::AdjustNumCTIServers - NumCTIServers %d invalid!",
                        m_Block.m_NumCTIServers);
}

void KQLink::AdjustNumActiveCTIServers(int32_t delta) {
    m_Block.m_NumActiveCTIServers += delta;
    if (m_Block.m_NumActiveCTIServers < 0)
        QVOTraceMessage(kTraceCategoryController,
                        "QVOCtrlBlock::AdjustNumActiveCTIServers - NumActiveCTIServers %d invalid!",
                        m_Block.m_NumActiveCTIServers);
}

// Updates the status bits, then sends the full status word with the event to every CTI block. Code
// 5 changes no bit, and an unknown code is traced, but both are still sent.
void KQLink::KQStatusEvent(int32_t code, int32_t peripheralID, int32_t value1, int32_t value2,
                           const std::string& text) {
    const int32_t clientType = m_Info.GetClientType();
    if (SimplifiedOrGenericClient(clientType)) {
        PeripheralBase* peripheral = m_Block.FindPeripheral(peripheralID);
        if (peripheral != nullptr && peripheral->GetClientType() == 13) return;
    }
    switch (code) {
        case 1:
            m_Block.m_KQStatus &= ~kKQStatusVKTDown;
            break;
        case 2:
            m_Block.m_KQStatus |= kKQStatusVKTDown;
            break;
        case 3: {
            // One bit stands for all peripherals, so the recovery of one may not clear it while
            // another enabled peripheral is still offline. The loop stops at the first such
            // peripheral.
            bool offline = false;
            for (int32_t i = 0; i < m_Block.GetNumPeripherals() && !offline; ++i) {
                PeripheralBase* peripheral = m_Block.GetPeripheral(i);
                if (peripheral == nullptr) continue;
                if (SimplifiedOrGenericClient(clientType) && peripheral->GetClientType() == 13) continue;
                QTFCtrlBlock* qtf = peripheral->GetQTFCtrlBlock();
                offline = qtf != nullptr && qtf->GetPeripheralEnabled() != 0 &&
                          GetPeripheralReportingLink().IsProcessorOffline(*peripheral);
            }
            if (!offline) m_Block.m_KQStatus &= ~kKQStatusPeripheralOffline;
            break;
        }
        case 4:
            m_Block.m_KQStatus |= kKQStatusPeripheralOffline;
            break;
        case 5:
            break;
        default:
            LNQTraceMessage("QVOCtrlBlock::KQStatusEvent - UNKNOWN EVENT CODE %d", code);
            break;
    }
    // {status, code, peripheral, value1, value2}, then the text as a floating string (u16 length, the
    // characters, a NUL) padded to 4 bytes. A text longer than a length word holds is cut.
    const size_t length = text.size() > 0xFFFF ? 0xFFFF : text.size();
    // 20 bytes of words, then 2 + length + 1 rounded up to a multiple of 4. An empty text or one
    // character needs 4 bytes, record 24; two characters need 5, rounded to 8, record 28. The zero
    // fill supplies both the NUL and the padding.
    std::vector<uint8_t> record(20 + ((length + 6) & ~size_t{3}), 0);
    // The status word is read after the switch, so the record carries the bits as this event left
    // them.
    const int32_t words[5] = {m_Block.m_KQStatus, code, peripheralID, value1, value2};
    for (int i = 0; i < 5; ++i) platform::StoreU32(record.data() + 4 * i, static_cast<uint32_t>(words[i]));
    platform::StoreU16(record.data() + 20, static_cast<uint16_t>(length));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), record.begin() + 22);
    for (const CtiBlockView& cti : cti_link::Blocks())
        GetLinkMessages().SendKQStatus(cti.xrbHandle, cti.ctiNumber, record);
}

// ---- VKT service state ----

void KQLink::UpdateRouterConnections(int32_t linkA, int32_t linkB) {
    // Any change of value, not just up or down, closes the old connection's time and starts a new
    // one. The elapsed time has to be added before the time stamp is overwritten. An unchanged
    // value leaves the running period alone.
    if (linkA != m_Block.m_RouterAConnection) {
        if (m_Block.m_RouterAConnection)
            m_Block.m_ActiveKQAgentSideATimeToHalf += ElapsedSeconds(m_Block.m_RouterAConnectionTime);
        m_Block.m_RouterAConnection = linkA;
        m_Block.m_RouterAConnectionTime = Now();
    }
    if (linkB != m_Block.m_RouterBConnection) {
        if (m_Block.m_RouterBConnection)
            m_Block.m_ActiveKQAgentSideBTimeToHalf += ElapsedSeconds(m_Block.m_RouterBConnectionTime);
        m_Block.m_RouterBConnection = linkB;
        m_Block.m_RouterBConnectionTime = Now();
    }
}

// Links are taken over only when the report comes from the side that is active or activating. On
// an active side, loss of service gives action B. On an activating side, service gives C, and no
// service with both links down gives D. Everything else, including a report from the other side,
// falls to A. Example: activating B, report for B in service, gives C, and B becomes active.
void KQLink::SetVKTServiceState(int32_t sideA, int32_t inService, int32_t linkA, int32_t linkB) {
    const int32_t state = m_Block.m_KQAgentState;
    char action = 'A';
    switch (state) {
        case kKQAgentNone:
            break;
        case kKQAgentActiveA:
        case kKQAgentActiveB:
            // Both halves are booleans: true when A is active and the report is for A, or B is
            // active and the report is for B.
            if ((state == kKQAgentActiveA) == (sideA != 0)) {
                UpdateRouterConnections(linkA, linkB);
                action = inService ? 'A' : 'B';
            }
            break;
        case kKQAgentActivatingA:
        case kKQAgentActivatingB:
            if ((state == kKQAgentActivatingA) == (sideA != 0)) {
                UpdateRouterConnections(linkA, linkB);
                if (inService)
                    action = 'C';
                else if (!m_Block.m_RouterAConnection && !m_Block.m_RouterBConnection)
                    action = 'D';
            }
            break;
        default:
            QVOTraceMessage(FAIL_CONTROLLER, "SetVKTServiceState:: Unknown state %d specified.", state);
            break;
    }
    switch (action) {
        case 'B':
            return ActionB();
        case 'C':
            return ActionC(sideA);
        case 'D':
            return ActionD();
        default:
            return ActionA(inService);
    }
}

// The state stays as it is. Only a value of exactly 1 sends anything: an event, then an update for
// each active application path.
void KQLink::ActionA(int32_t inService) {
    // qvo-tdm (its timer numbering) sends no application path status when the state stays.
    if (inService != 1 || QVOTimer::TDMNumbering()) return;
    LNQ::ReportEvent(kEventVKTInServiceActivated, 0, 0);
    AppPaths paths(m_Block);
    for (int32_t i = 0; i < paths.GetNumActiveApplicationPaths(); ++i) {
        ApplicationPath* path = paths.GetActiveApplicationPath(i);
        if (path == nullptr) continue;
        LNQTraceMessage("Sending Application Path Status for AppPathID = %d", path->GetApplicationPathID());
        path->SendRealTimeUpdate(1);
    }
}

// Service on the active side is lost: accounts are closed, data updates and timers stopped, and
// the agent moved last.
void KQLink::ActionB() {
    if (m_Block.m_VKTInServiceActivatedTime != 0) {
        m_Block.m_VKTInServiceTimeToHalf += ElapsedSeconds(m_Block.m_VKTInServiceActivatedTime);
        // Zero marks that no in-service period is open, so ActionD will not add the same period a
        // second time.
        m_Block.m_VKTInServiceActivatedTime = 0;
    }
    // Remembered until the next ActionC, which uses it to find the peripherals that changed during
    // the outage.
    m_Block.m_VKTOOSTime = Now();
    LNQTraceMessage("Logger data updates suspended for KQ in SetVKTServiceState");
    m_Block.m_LoggerReadyToReceive = 0;
    KQStatusEvent(2, 0, 0, 0, "");
    StopServiceRequestTimers();
    SuspendLoggerDataUpdates();
    CancelTimer(kTimerConfigure);
    CancelTimer(kTimerConfigureProtocolError);
    // A value that is not positive stops the heartbeat timer.
    SetKQHeartBeatInterval(-1);
    // Last, because it may send an activation and start the agent timer, and the old connection's
    // services should be down by then.
    InitializeKQAgent();
}

// Service has come up on the side being activated. Anything left over from the previous connection
// is suspended before the new configuration is requested.
void KQLink::ActionC(int32_t sideA) {
    if (m_Block.m_ShutdownReason == 1 || m_Block.m_ShutdownReason == 2) {
        LNQ::ReportEventS1(kEventPreviousShutdown, 0, 0, m_Block.m_ShutdownReason == 1 ? "CLEAN" : "DIRTY");
        // Cleared so that the earlier shutdown is reported once, not on each later activation.
        m_Block.m_ShutdownReason = -1;
    }
    KQStatusEvent(1, 0, 0, 0, "");
    SuspendLoggerDataUpdates();
    KQAgentActivated(sideA);
    m_Block.m_VKTInServiceActivatedTime = Now();
    if (GlobalObject* global = m_Info.PeekGlobalObject()) global->ResetRevisions();
    std::vector<int32_t> offline;
    // The time is 0 if no outage was recorded, for example on a first activation; the list then
    // stays empty. A time later than now is ignored too. Example: out at 100, back at 160, lists
    // peripherals whose state began at 100 or later.
    if (m_Block.m_VKTOOSTime != 0 && m_Block.m_VKTOOSTime <= m_Block.m_VKTInServiceActivatedTime)
        offline = GetPeripheralsChangedSince(m_Block.m_VKTOOSTime);
    if (g_Configuration.configureKQReq) g_Configuration.configureKQReq(offline);
    // Cleared only after use, so that the next activation does not reuse an old outage.
    m_Block.m_VKTOOSTime = 0;
}

// The activation failed before service was reached. The outage time is left alone, so after
// several failed attempts ActionC still looks back to the original loss of service.
void KQLink::ActionD() {
    if (m_Block.m_VKTInServiceActivatedTime != 0) {
        m_Block.m_VKTInServiceTimeToHalf += ElapsedSeconds(m_Block.m_VKTInServiceActivatedTime);
        m_Block.m_VKTInServiceActivatedTime = 0;
    }
    InitializeKQAgent();
    CancelTimer(kTimerConfigureProtocolError);
}

// Called both when service is lost and just before a new configuration, so it must be harmless for
// peripherals that are already suspended.
void KQLink::SuspendLoggerDataUpdates() {
    const bool simplified = SimplifiedOrGenericClient(m_Info.GetClientType());
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr || (simplified && peripheral->GetClientType() == 13)) continue;
        GetPeripheralLink().DeactivatePDService(*peripheral, -1, 1);
        GetPeripheralRoutingLink().DeactivateRCService(*peripheral);
        GetPeripheralReportingLink().SetLoggerReadyToReceive(*peripheral, 0);
        peripheral->SetTempIDRangeNeeded();
        GetPeripheralAgentLink().ClearAgentPendingRequests(*peripheral);
    }
    LNQTraceMessage("Logger data updates suspended for all peripherals");
    if (m_Block.m_CDServiceStatus != 0) {
        LNQTraceMessage("Controller Data Service DEACTIVATED");
        m_Block.m_CDServiceStatus = 0;
    }
}

void KQLink::StopServiceRequestTimers() {
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        if (PeripheralBase* peripheral = m_Block.GetPeripheral(i)) peripheral->StopServiceRequestTimers();
    }
}

std::vector<int32_t> KQLink::GetPeripheralsChangedSince(uint64_t time) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        // A peripheral whose state began at exactly the given time is included. There is no upper
        // limit.
        if (peripheral != nullptr && peripheral->GetStateInitTime() >= time)
            ids.push_back(peripheral->GetPeripheralID());
    }
    return ids;
}

// ---- capabilities, heartbeats, time-outs ----

namespace {
CapabilityNoticeForm g_CapabilityNoticeForm;
}  // namespace

void SetCapabilityNoticeForm(const CapabilityNoticeForm& form) {
    g_CapabilityNoticeForm = form;
}

void KQLink::SendCapabilities() {
    // Indexed by capability type, so the order must follow the CAPABILITY_TYPE_ constants. Entry 0
    // has no name and must not be sent.
    static const char* const kNames[] = {nullptr,
                                         "CAPABILITY_TYPE_VRU_QUEUE_MSG",
                                         "CAPABILITY_TYPE_QUEUE_POINT_NOTIFY",
                                         "CAPABILITY_TYPE_DIRECT_AGENT_ROUTING",
                                         "CAPABILITY_TYPE_CALL_TYPE_CHANGE",
                                         "CAPABILITY_TYPE_ALTERNATE_DEVICE_TARGET_ABORT_FORMAT"};
    auto send = [&](int32_t type) {
        const uint32_t transaction =
            g_Configuration.nextTransactionID ? g_Configuration.nextTransactionID() : 0;
        // Layout: controller ID in 2 bytes at offset 0, transaction at 4, type at 8. The bytes
        // between and after these stay zero.
        std::vector<uint8_t> header(16, 0);
        platform::StoreU16(header.data(), static_cast<uint16_t>(m_Block.m_Download.m_PhysicalControllerID));
        platform::StoreU32(header.data() + 4, transaction);
        platform::StoreU32(header.data() + 8, static_cast<uint32_t>(type));
        if (g_CapabilityNoticeForm.colonTrace)
            LNQTraceMessage("Sending %s: TransactionID: %d", kNames[type], static_cast<int>(transaction));
        else
            LNQTraceMessage("Sending %s, transactionID %d", kNames[type], static_cast<int>(transaction));
        GetLinkMessages().SendIC(kCapabilityRequest, g_CapabilityNoticeForm.subHeaderType, header);
    };
    const int32_t clientType = m_Info.GetClientType();
    const bool wbxr = m_Info.IsWBXREnabled() == 1;
    // Client types 51 and 52 announce four capabilities whatever the settings; others announce
    // only what is enabled. With WBXR on and queue reporting off, type 51 sends five messages and
    // type 13 sends two. With both off, type 13 sends none.
    if (clientType == 51 || clientType == 52) {
        for (int32_t type : {CAPABILITY_TYPE_QUEUE_POINT_NOTIFY, CAPABILITY_TYPE_DIRECT_AGENT_ROUTING,
                             CAPABILITY_TYPE_CALL_TYPE_CHANGE, CAPABILITY_TYPE_VRU_QUEUE_MSG})
            send(type);
    } else {
        if (wbxr) send(CAPABILITY_TYPE_DIRECT_AGENT_ROUTING);
        if (m_Block.m_Settings.m_QueueReporting) send(CAPABILITY_TYPE_VRU_QUEUE_MSG);
    }
    if (wbxr) send(CAPABILITY_TYPE_ALTERNATE_DEVICE_TARGET_ABORT_FORMAT);
}

// The answer is only traced; no state depends on it, so capabilities are not switched off when the
// router declines.
void KQLink::CapabilityResp(uint32_t transactionID, uint32_t answer) {
    LNQTraceMessage("CapabilityResp received: Router: %s, transactionID: %d",
                    answer == 1 ? "supports" : " does not support", static_cast<int>(transactionID));
}

void KQLink::SetKQHeartBeatInterval(int32_t seconds) {
    QVOTimer* timer = m_Block.GetTimer(kTimerKQHeartBeatInd);
    if (timer == nullptr) return;
    if (seconds > 0) {
        timer->Start(static_cast<uint32_t>(seconds));
    } else {
        timer->Cancel();
        timer->m_Pending = 0;
    }
}

void KQLink::CheckQTFHeartBeats() {
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral == nullptr) continue;
        const int32_t state = GetQtfLinkStates().GetState(*peripheral);
        // States below active are skipped silently, since there is no active link to keep alive.
        // Anything above active is outside the expected range and raises an event.
        if (state == QTF_ACTIVE)
            GetPeripheralReportingLink().SendQTFHeartBeat(*peripheral);
        else if (state > QTF_ACTIVE)
            LNQ::ReportEventI1(kEventQTFStateInvalid, 0, 0, state);
    }
}

void KQLink::StartProfileTimer() {
    QVOTimer* timer = m_Block.GetTimer(kTimerProfile);
    // A setting of 0 turns the profile timer off.
    if (m_Block.m_Settings.m_ProfileTimeout != 0 && timer != nullptr)
        timer->Start(static_cast<uint32_t>(m_Block.m_Settings.m_ProfileTimeout));
}

void KQLink::ProfileTimeout() {
    LNQTraceMessage("ProfileTimeout: ProfileTimeout has occured, terminating QTFs and exiting QVO process.");
    // QTF links are taken down first, while the process still runs its services; the exit comes
    // last.
    StopActiveQTFs();
    process_exit::StopServices();
    process_exit::Exit(kProfileTimeoutExitCode, 0);
}

void KQLink::StopActiveQTFs() {
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = m_Block.GetPeripheral(i);
        if (peripheral != nullptr && GetQtfLinkStates().GetState(*peripheral) == QTF_ACTIVE)
            GetQtfLinkStates().SetState(*peripheral, QTF_NULL);
    }
}

// ---- synchronisation, call counter, table resend ----

void KQLink::SetSynchronized(int32_t synchronized) {
    if (synchronized != m_Block.m_Synchronized) {
        // Raised without the duplicate-suppression table, which is part of the model: a side that received
        // its model is synchronised from its start, the side that sent it only from its next clock tick.
        LNQEventDataI1(kEventSynchronized, 0, 0, 0, nullptr, synchronized);
        m_Block.SetSynchronized(synchronized);
        if (synchronized) return;
        const int32_t partner = m_Info.IsSideA() ? 0 : 1;
        KQAgentSideOutOfService(partner, 1);
        if (QTFCtrlBlocks* blocks = QtfBlocks()) blocks->ClearSidePresent(partner);
        cti_link::SideOutOfService(partner);
        GetMaintenanceModeForm().HandleErrorsDuringMM(m_Block, "QVO is out of Sync", 1, kMMErrorOutOfSync);
    }
    if (synchronized == 0) GetMaintenanceModeForm().NotSynchronized(m_Block);
}

int32_t KQLink::GetNextCallCounter() {
    // Unsigned arithmetic, so that stepping past 0x7FFFFFFF is well defined; the result then wraps
    // to 0.
    const uint32_t next = static_cast<uint32_t>(m_Block.m_CallCounter) + 1;
    m_Block.m_CallCounter = static_cast<int32_t>(next);
    // Bits 28 to 30 hold the generation, the lower 28 bits the running number.
    const int32_t generation = static_cast<int32_t>((next >> 28) & 7);
    if (generation != m_Block.m_Settings.m_GenerationCounter) {
        m_Block.m_Settings.m_GenerationCounter = generation;
        m_Block.m_CallCounter = static_cast<int32_t>(static_cast<uint32_t>(generation) << 28);
        // The value written is one ahead of the generation in use. Example: with generation 1, the
        // counter steps from 0x1FFFFFFF to 0x20000000; the generation becomes 2, and 3 is written.
        // After 7 comes 0.
        if (g_Configuration.writeGenerationCounter)
            g_Configuration.writeGenerationCounter((generation + 1) & 7);
    }
    return static_cast<int32_t>(next & 0x7FFFFFFF);
}

void KQLink::SetCallCounter(int32_t counter) {
    m_Block.m_CallCounter = counter;
}

// The body is a 2-byte controller ID, a count byte and then one byte per table type. A message too
// short for the first three bytes gets no answer; all others do, including those for another
// controller, which get status 1.
void KQLink::ProcessCtrlrSyncTableReq(const uint8_t* body, const uint8_t* end) {
    if (body == nullptr || end < body || end - body < 3) {
        LNQTraceMessage("CTRLR_SYNC_TABLE_REQ of %d bytes is shorter than its header: dropped",
                        body != nullptr && end >= body ? static_cast<int>(end - body) : 0);
        return;
    }
    const uint16_t controllerID = platform::LoadU16(body);
    // The count is bounded by the types the message holds.
    size_t count = body[2];
    // Keeps the loop inside the message: 6 bytes with a count of 10 leave room for only 3 types.
    if (count > static_cast<size_t>(end - body - 3)) count = static_cast<size_t>(end - body - 3);
    uint16_t status = 0;
    // The message carries 16 bits of the ID, so the own ID is cut to the same width before
    // comparing.
    if (controllerID != static_cast<uint16_t>(m_Block.m_Download.m_PhysicalControllerID)) {
        LNQ::ReportEventI1(kEventSyncTableWrongController, 0, 0, controllerID);
        status = 1;
    } else {
        for (size_t i = 0; i < count; ++i) {
            const int32_t type = body[3 + i];
            for (int32_t p = 0; p < m_Block.GetNumPeripherals(); ++p) {
                PeripheralBase* peripheral = m_Block.GetPeripheral(p);
                if (peripheral == nullptr) continue;
                const int32_t result = GetPeripheralReportingLink().SyncTable(*peripheral, type, 1);
                // A failure does not stop the other tables. When several fail, the answer carries
                // the last nonzero result.
                if (result != 0) status = static_cast<uint16_t>(result);
            }
            // The KQ-wide tables: routes, network trunk groups, the controller.
            if (type == 6 || type == 13 || type == 15) {
                const int32_t result = GetTableSync().SyncControllerTable(m_Block, type);
                if (result != 0) status = static_cast<uint16_t>(result);
            }
        }
    }
    std::vector<uint8_t> header(4);
    platform::StoreU16(header.data(), controllerID);
    platform::StoreU16(header.data() + 2, status);
    GetLinkMessages().SendPD(kCtrlrSyncTableResp, 0, header);
}

void KQLink::NotifyQTFsAboutAllAgentStatus() {
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        if (PeripheralBase* peripheral = m_Block.GetPeripheral(i))
            GetPeripheralAgentLink().NotifyQTFAboutAllAgentStatus(*peripheral);
    }
}

void KQLink::FlushAll() {
    for (int32_t i = 0; i < m_Block.GetNumPeripherals(); ++i) {
        if (PeripheralBase* peripheral = m_Block.GetPeripheral(i))
            GetPeripheralReportingLink().FlushAllRecords(*peripheral);
    }
}

bool KQLink::IsZelvoOnlyDeployment() const {
    const int32_t type = m_Block.m_Settings.m_DeploymentType;
    return type == 7 || type == 10 || type == 17 || type == 18;
}

// A copy taken at one moment. The times are controller clock values from Now(), and the copy does
// not follow later changes.
KQLink::AgentPresence KQLink::GetAgentPresence() const {
    AgentPresence presence;
    presence.presentA = m_Block.m_KQAgentSideAPresent;
    presence.presentB = m_Block.m_KQAgentSideBPresent;
    presence.presentTimeA = m_Block.m_KQAgentSideAPresentTime;
    presence.presentTimeB = m_Block.m_KQAgentSideBPresentTime;
    presence.stateTime = m_Block.m_KQAgentStateTime;
    presence.routerA = m_Block.m_RouterAConnection;
    presence.routerB = m_Block.m_RouterBConnection;
    return presence;
}
