// The QTF link of a peripheral: the state machine, side selection, the out-of-service cascade,
// supervision, and the messages that bring the link up.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/qtf_control_blocks.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_msg.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/peripheral/tables/route_periph.h"

namespace {

// Time stamps count in units of 100 nanoseconds, so differences are divided by this and settings
// in seconds are multiplied by it.
constexpr uint64_t kTicksPerSecond = 10'000'000ull;

QtfOutputSink g_OutputSink;
// Shared by all peripherals and not owned. It is never null: it starts at the default sink, and
// SetQtfSink puts the default back when it is given null.
QtfMessageSink* g_Sink = &g_OutputSink;

// Whole seconds from `from` to `to`, rounded to the nearest second (negative when `to` is earlier).
int64_t RoundedSeconds(uint64_t from, uint64_t to) {
    // The unsigned difference wraps when `to` is earlier, and the cast to a signed type turns it
    // back into a small negative number.
    const double delta = static_cast<double>(static_cast<int64_t>(to - from));
    // Halves round away from zero: 15,000,000 ticks are 1.5 seconds and give 2, while 14,000,000
    // ticks give 1.
    return static_cast<int64_t>(std::llround(delta / static_cast<double>(kTicksPerSecond)));
}

// The text form of a VXRT message that goes to the QTF.
void TraceQTFVXRTMessage(const uint8_t* content, size_t length) {
    // The message is read from a copy: its object wraps the bytes it is given.
    std::vector<uint8_t> copy(content, content + length);
    const std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(copy.data(), copy.size());
    if (msg == nullptr) return;
    std::string text;
    msg->Print(text);
    vxrt::VXRTPrintLongText("SendQTFVXRTMessage", text);
}

}  // namespace

// The sink is kept by address, so a caller that installs one must keep it alive until it is
// replaced. Null restores the default.
void Peripheral::SetQtfSink(QtfMessageSink* sink) {
    g_Sink = sink != nullptr ? sink : &g_OutputSink;
}

QtfMessageSink& Peripheral::QtfSink() {
    return *g_Sink;
}

void Peripheral::Send(uint8_t messageType, const uint8_t* body, size_t length) {
    g_Sink->SendToQTF(*this, messageType, body, length);
}

// Without a linked block the result is the "no handle" value, which SendQTFVXRTMessage tests
// before it sends.
uint8_t Peripheral::GetQTFXRBHandle() const {
    return m_QTFCtrlBlock != nullptr ? m_QTFCtrlBlock->GetXRBHandle() : kQtfNoHandle;
}

int32_t Peripheral::GetActiveSide() const {
    return m_QTFCtrlBlock != nullptr ? m_QTFCtrlBlock->GetActiveSide() : kQtfSideNone;
}

const char* Peripheral::StateName(int32_t state) {
    switch (state) {
        case QTF_NULL:
            return "QTF_NULL";
        case QTF_IDLE:
            return "QTF_IDLE";
        case QTF_CONFIGURED:
            return "QTF_CONFIGURED";
        case QTF_ACTIVE:
            return "QTF_ACTIVE";
        default:
            return "Unknown QTFState";
    }
}

// Moves the link along QTF_NULL, QTF_IDLE, QTF_CONFIGURED, QTF_ACTIVE and sends the request that
// asks for the next step: set idle, the configuration, then set active. The requested state is not
// always the one that is kept, since a missing side, a disabled peripheral or a wrong predecessor
// can leave the link in QTF_NULL. Callers should read m_State afterwards instead of assuming
// success. Asking for QTF_NULL while already in it is normal and makes a new start attempt.
void Peripheral::SetState(int32_t state) {
    const int32_t old = m_State;
    QTFCtrlBlock* block = m_QTFCtrlBlock;
    if (block == nullptr) {
        // The supervision asks every second: said once until a block is linked.
        if (!m_NoQTFBlockReported) {
            m_NoQTFBlockReported = true;
            LNQ::ReportEventI1(kEventNoQTFBlock, 0, 0, m_PeripheralID);
            Event(kEventNoQTFBlock);
        }
        return;
    }
    const int32_t activeSide = block->GetActiveSide();
    const uint64_t now = Now();
    if (state < QTF_NULL || state > QTF_ACTIVE) {
        // An unknown state is reported and not stored.
        LNQEventDataI1(kEventInvalidState, 0, 0, 0, nullptr, state);
        Event(kEventInvalidState);
        return;
    }
    // The finished active period is added before m_StateInitTime is overwritten below, because its
    // start would be lost after that.
    if (old == QTF_ACTIVE && state != QTF_ACTIVE) {
        m_ActivePeripheralTimeHalf += static_cast<int32_t>(RoundedSeconds(m_StateInitTime, now));
    }
    // While the peripheral is not configured or not enabled, whatever valid state was asked for
    // ends in QTF_NULL. No side is selected and no idle request goes out on this path.
    if (m_Configured == 0 || block->GetPeripheralEnabled() == 0) {
        // An active link leaves service before it drops, so its calls and agents do not stay active.
        if (old == QTF_ACTIVE) {
            m_StateInitTime = now;
            ActiveQTFOutOfService();
        }
        m_State = QTF_NULL;
        return;
    }
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    m_StateInitTime = now;
    m_State = state;
    PeripheralQtfForm& form = GetPeripheralQtfForm();
    // The form hears of the requested state before the switch runs, so it may be told of a state
    // that a case below then takes back to QTF_NULL.
    form.StateChanged(*this, old, state);
    int32_t traceSide = activeSide;
    bool trace = true;
    switch (state) {
        case QTF_NULL: {
            // Must run before SelectNewQTF, because the out-of-service text names the active side
            // and the selection overwrites that side in the block.
            if (old == QTF_ACTIVE) ActiveQTFOutOfService();
            DeleteTimer(TimerSlot(PeripheralTimer::kActivateDelayPD));
            // The selection returns the side used so far and stores the new one in the block, so
            // both are at hand for the requests below.
            const int32_t previous = SelectNewQTF();
            const int32_t selected = block->GetActiveSide();
            traceSide = selected;
            // On a change of side the old one is told to go idle as well. This request is
            // uncounted, so it does not use up a transaction number.
            if (previous != kQtfSideNone && previous != selected) IdleQTF(previous, false);
            // With a retry count of 3, the first three passes raise m_StartupRetries to 1, 2 and 3
            // and send an idle request. The fourth finds 3 >= 3, reports the limit and begins the
            // pause instead of trying again.
            if (m_StartupRetries >= settings.QTFIdleRetryCount) {
                LNQEventDataI3(kEventIdleRetryLimit, 0, 0, 0, nullptr, m_PeripheralID, m_StartupRetries,
                               settings.QTFIdleRetryDelayTime);
                Event(kEventIdleRetryLimit);
                // Supervise returns early until this time, which is what makes the pause between
                // two rounds of attempts.
                m_QTFIdleDelayRestartTime =
                    now + static_cast<uint64_t>(settings.QTFIdleRetryDelayTime) * kTicksPerSecond;
                // Cleared so that the round after the pause gets its full number of attempts.
                m_StartupRetries = 0;
                IdleQTF(previous, previous == selected);
                // No side stays active during the pause, and the next selection starts as if none
                // had been used.
                block->SetActiveSide(kQtfSideNone);
                trace = false;
                break;
            }
            // With no side present, or during the pause, no request is sent and no attempt is
            // counted. The break still leads to the weight calculation at the end.
            if (selected == kQtfSideNone || now < m_QTFIdleDelayRestartTime) {
                trace = false;
                break;
            }
            ++m_StartupRetries;
            IdleQTF(selected, true);
            break;
        }
        case QTF_IDLE:
            if (old != QTF_NULL) {
                QtfTrace(4, "Peripheral::SetState - Invalid state transition on PID:%d!", m_PeripheralID);
                m_State = QTF_NULL;
            } else if (activeSide == kQtfSideNone) {
                // Without an active side there is nobody to configure, so the link returns to
                // QTF_NULL, from where the supervision tries again.
                m_State = QTF_NULL;
                trace = false;
            } else {
                ConfigureQTF();
            }
            break;
        case QTF_CONFIGURED:
            if (old != QTF_IDLE) {
                QtfTrace(4, "Peripheral::SetState - Invalid state transition on PID:%d!", m_PeripheralID);
                IdleQTF(activeSide, true);
            } else if (activeSide == kQtfSideNone) {
                m_State = QTF_NULL;
                trace = false;
            } else {
                SendQTFSetActiveReq();
            }
            break;
        case QTF_ACTIVE:
            if (old != QTF_CONFIGURED) {
                QtfTrace(4, "Peripheral::SetState - Invalid state transition on PID:%d!", m_PeripheralID);
                ConfigureQTF();
                break;
            }
            LNQEventDataI1S2(kEventQTFActive, 0, 0, 0, nullptr, m_PeripheralID,
                             block->GetXRBClientName().c_str(), QTFCtrlBlock::SideName(activeSide));
            Event(kEventQTFActive);
            // Reaching the active state ends the round of attempts, so a later failure starts
            // counting from zero.
            m_StartupRetries = 0;
            // The link came back before the inactive time ran out, so the reset in InactiveTimeout
            // must no longer happen.
            DeleteTimer(TimerSlot(PeripheralTimer::kInactive));
            m_RouterPingMessageTime = now + kRouterPingSeconds * kTicksPerSecond;
            // The form can keep the data and routing services from starting here, but the
            // real-time callbacks below start either way.
            if (!form.HoldsServicesBackOnActivation(*this)) {
                // A data service that is already active is activated again for the new link;
                // otherwise a timer is started to request it.
                if (GetPeripheralDataService().IsPDServiceActive(*this)) {
                    GetPeripheralDataService().ActivatePDService(*this, 1);
                } else {
                    GetPeripheralDataService().StartPDRequestTimer(*this, 0);
                }
                GetPeripheralRoutingServices().StartRCRequestTimer(*this);
            }
            // The peripheral's real-time table goes out and its real-time timers start.
            GetPeripheralPerformServices().ActivateRTCallbacks(*this);
            // The pending agent records go out on the agent-state real-time timer while the QTF is active.
            if (PeripheralTimer* timer = TimerSlot(PeripheralTimer::kAgentStateRT);
                timer != nullptr && timer->IsPending() == 0)
                timer->StartSecondsOnBoundary(1);
            break;
    }
    // Names the state that was kept, m_State, not the one asked for. For QTF_NULL the side shown
    // is the newly selected one.
    if (trace && traceSide != kQtfSideNone && (LNQGetTraceMask() & 0x80) != 0) {
        LNQTraceMessage("Peripheral %d state set to %s on side %s.", m_PeripheralID, StateName(m_State),
                        QTFCtrlBlock::SideName(traceSide));
    }
    GetQtfLinkEnvironment().CalculateWeightOnBothSides();
}

// Chooses the side for the next attempt, stores it in the block and returns the side that was
// active before. A result of kQtfSideNone means that there was no earlier side or no block, not
// that the selection failed; the new side has to be read from the block.
int32_t Peripheral::SelectNewQTF() {
    QTFCtrlBlock* block = m_QTFCtrlBlock;
    if (block == nullptr) return kQtfSideNone;
    const int32_t current = block->GetActiveSide();
    const bool presentA = block->GetQTFSideAPresent() != 0;
    const bool presentB = block->GetQTFSideBPresent() != 0;
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    int32_t next = kQtfSideNone;
    // Synchronized sides take turns. With both present, none leads to A, A to B and B back to A,
    // so a side that fails is followed by the other one. With just one present, that one is chosen
    // again.
    if (settings.Synchronized) {
        if (current == kQtfSideNone || current == kQtfSideB) {
            next = presentA ? kQtfSideA : (presentB ? kQtfSideB : kQtfSideNone);
        } else if (current == kQtfSideA) {
            next = presentB ? kQtfSideB : (presentA ? kQtfSideA : kQtfSideNone);
        } else {
            QtfTrace(4, "Peripheral::SelectNewQTF - Invalid activeSide specified %d.", current);
        }
    } else if (settings.OwnSideA && presentA) {
        next = kQtfSideA;
    } else if (!settings.OwnSideA && presentB) {
        next = kQtfSideB;
    }
    block->SetActiveSide(next);
    return current;
}

// Asks one side to go idle. Passing kQtfSideNone raises an event and sends nothing, so callers
// that may have no side must test for it first, as the overload without arguments does.
void Peripheral::IdleQTF(int32_t side, bool counted) {
    if (side != kQtfSideA && side != kQtfSideB) {
        LNQEventDataI2(kEventInvalidIdleSide, 0, 0, 0, nullptr, side, m_PeripheralID);
        Event(kEventInvalidIdleSide);
        return;
    }
    // A counted request takes the next number: with m_IdleTransactionID at 7, it becomes 8 and 8
    // is sent. An uncounted one carries the fixed number and leaves the counter alone.
    const int32_t transactionID = counted ? ++m_IdleTransactionID : qtf_requests::kUncountedTransactionID;
    const auto body = qtf_requests::BuildSetIdleReq(m_PeripheralID, side, transactionID);
    Send(qtf_requests::QTF_SET_IDLE_REQ, body.data(), body.size());
    if ((LNQGetTraceMask() & 0x80) != 0) {
        LNQTraceMessage("Peripheral::IdleQTF - Request for (PeripheralID=%d Side=%d TransID=%d).",
                        m_PeripheralID, qtf_requests::SideFlag(side), transactionID);
    }
}

void Peripheral::IdleQTF() {
    const int32_t side = GetActiveSide();
    if (side != kQtfSideNone) IdleQTF(side, false);
}

// Sent on entering QTF_CONFIGURED. When one of the checks returns early, the state stays
// QTF_CONFIGURED until Supervise finds its timeout passed and sets QTF_NULL.
void Peripheral::SendQTFSetActiveReq() {
    const int32_t side = GetActiveSide();
    if (side == kQtfSideNone) return;
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    // With this setting on, just the client types listed here may go active; another type is
    // logged and gets no request.
    if (settings.TVLFlavour) {
        switch (m_ClientType) {
            case 30:
            case 51:
            case 52:
            case 54:
            case 13:
            case 15:
                break;
            default:
                LNQTraceMessage(
                    "SEVERE REGISTRY CONFIGURATION ERROR - Executable type (tvl) is incorrect for client "
                    "type "
                    "%d\n                             Please run setup and configure the KQ according to the "
                    "database",
                    m_ClientType);
                LNQFailMessage("Severe registry configuration error");
                return;
        }
    }
    if (!GetPeripheralQtfForm().CheckSetActiveClientType(*this)) return;
    const auto body = qtf_requests::BuildSetActiveReq(m_PeripheralID, side, settings.QTFHeartBeat);
    Send(qtf_requests::QTF_SET_ACTIVE_REQ, body.data(), body.size());
}

// Wraps a VXRT message for the QTF. The result is not reported to the caller: a message without a
// handle, one that does not fit or one held back by the form simply is not sent.
void Peripheral::SendQTFVXRTMessage(int32_t vxrtType, const uint8_t* content, size_t length) {
    PeripheralQtfForm& form = GetPeripheralQtfForm();
    // With a form installed the message is built even without a handle, because the form may want
    // to hold it back. The handle is tested again before sending.
    if (GetQTFXRBHandle() == kQtfNoHandle && !HasPeripheralQtfForm()) return;
    // Allocated on the heap to keep the full-size message buffer off the stack.
    auto body = std::make_unique<std::array<uint8_t, qtf_requests::kVXRTMessageSize>>();
    // Content that does not fit is refused as a whole, never cut short.
    if (!qtf_requests::BuildVXRTMessage(m_PeripheralID, vxrtType, content, length, *body)) {
        LNQTraceMessage(
            "Peripheral::SendQTFVXRTMessage - !ERROR! - VXRT message type %d of %u bytes does not fit a QTF "
            "message (body at most %u bytes) on PID:%d: not sent",
            vxrtType, static_cast<unsigned>(length),
            static_cast<unsigned>(qtf_requests::kVXRTContentCapacity), m_PeripheralID);
        return;
    }
    if (form.HoldBackVXRTMessage(*this, vxrtType, body->data(), body->size())) return;
    if (GetQTFXRBHandle() == kQtfNoHandle) return;
    if (GetQtfLinkEnvironment().Settings().TraceVXRTMessages) TraceQTFVXRTMessage(content, length);
    Send(qtf_requests::QTF_VXRT_MESSAGE, body->data(), body->size());
}

// Fills one entry from the settings, the peripheral's own fields and its default route, then sends
// it as a configure request. False means that the strings could not be encoded and nothing was
// sent.
bool Peripheral::SendDeviceConfiguration() {
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    qtf_requests::DeviceConfigData entry;
    entry.m_PhysicalControllerID = settings.PhysicalControllerID;
    entry.m_PeripheralID = m_PeripheralID;
    entry.m_ServiceLevelThreshold = m_ServiceLevelThreshold;
    entry.m_AbandonedCallWaitTime = m_AbandonedCallWaitTime;
    entry.m_PeripheralServiceLevelType = m_PeripheralServiceLevelType;
    entry.m_ServiceLevelType = m_ServiceLevelType;
    entry.m_AvailableHoldoffDelay = m_AvailableHoldoffDelay;
    const RoutePeriph* defaultRoute = m_Tables.FindDefaultRoute();
    // A peripheral without a default route sends -1.
    entry.m_DefaultRouteID = defaultRoute != nullptr ? defaultRoute->GetRouteID() : -1;
    entry.m_AnsweredShortCallsThreshold = m_AnsweredShortCallsThreshold;
    entry.m_AgentReporting = m_AgentReporting;
    entry.m_AgentDeskSettingsID = m_AgentDeskSettingsID;
    entry.m_AgentAutoConfig = m_AgentAutoConfig;
    entry.m_PeripheralAutoConfig = m_PeripheralAutoConfig;
    entry.m_MultilineAgentControl = m_MultilineAgentControl;
    entry.m_MultilineAgentStateBehavior = m_MultilineAgentStateBehavior;
    entry.m_VRUType = m_VRUType;
    entry.m_SSOEnabled = settings.SSOEnabled;
    entry.m_DeploymentType = settings.DeploymentType;
    entry.m_GlobalSecureFlag = settings.GlobalSecureFlag;
    entry.m_PDServiceCFGString = m_PDServiceCFGString;
    entry.m_PDServiceVariableConfig = m_PDServiceVariableConfig;
    entry.m_PeripheralName = m_Name;
    if (m_QTFCtrlBlock != nullptr) m_QTFCtrlBlock->SetExtendedAgentPeripheral(0);
    GetPeripheralQtfForm().DeviceConfiguration(*this, entry.m_SSOEnabled, entry.m_DeploymentType);
    qtf_config::ConfigMessage message(m_PeripheralID, 1, entry.kKind);
    if (!qtf_config::AppendEntry(message, entry)) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::SendQTFDeviceConfiguration - DeviceConfigData VString encoding failed!");
        return false;
    }
    Send(qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
    return true;
}

void Peripheral::ConfigureQTF() {
    // The download gets the same sink that Send uses, so a sink installed by SetQtfSink receives
    // the configuration too.
    ConfigDownload download(*this, g_Sink);
    download.Run();
}

// Runs the cascade when an active link is lost: listeners hear of it, pending requests fail,
// agents are logged out, calls end, trunks are updated and the services are deactivated. SetState
// calls it while the block is still linked and still names the lost side.
void Peripheral::ActiveQTFOutOfService() {
    const int32_t side = GetActiveSide();
    char text[64];
    std::snprintf(text, sizeof text, "Active QTF on side %s is out of service",
                  side == kQtfSideA ? "A" : "B");
    PeripheralQtfForm& form = GetPeripheralQtfForm();
    if (form.ReportsOutOfServiceToMaintenance(*this))
        GetPeripheralMaintenanceServices().HandleErrorsDuringMM(text, side == kQtfSideA, 2);
    GetPeripheralReportingListeners().qtfOutOfService.Notify(*this);
    // A reference to the slot, so that the assignment below stores the new timer in the peripheral
    // itself.
    PeripheralTimer*& inactive = TimerSlot(PeripheralTimer::kInactive);
    if (form.InactiveAtOnce(*this)) {
        // The form can ask for the reset now. Otherwise it waits for a timer, giving the link
        // kInactiveSeconds to return. A timer already in the slot is left alone, so repeated
        // losses do not push the deadline back.
        InactiveTimeout();
    } else if (inactive == nullptr) {
        inactive = new PeripheralTimer(this, PeripheralTimer::kInactive);
        inactive->Register();
        inactive->StartSeconds(kInactiveSeconds);
    }
    GetPeripheralCtiServices().FailPendingRequests(*this);
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    // A nonzero setting replaces the out-of-service reason code by -1 but does not stop the logout
    // itself.
    GetPeripheralAgentServices().LogoutAllAgents(
        *this,
        settings.DisableForcedLogoutReasonCodeOnQTFOutofService != 0 ? -1 : kQTFOutOfServiceReasonCode);
    m_Calls.TerminateAllCalls(0);
    m_Calls.RemoveAllPendingPreRoutedCalls();
    // For these two client types the simplified handling replaces both the unknown trunk states
    // and the zeroed trunk counts.
    if (settings.KQClientType == 51 || settings.KQClientType == 52) {
        GetPeripheralTrunkServices().SimplifiedPeripheralOutOfService(*this);
    } else {
        GetPeripheralTrunkServices().SetTrunkStatesUnknown(*this);
        if (m_ZeroTrunksOnOutOfService != 0) GetPeripheralReportingListeners().trunksZeroed.Notify(*this);
    }
    // The agent table is marked first: the agent model resends only a marked table.
    m_AgentTableFlags |= 1;
    GetPeripheralAgentServices().SyncAgentStateTable(*this, 1);
    GetPeripheralRoutingServices().DeactivateRCService(*this);
    GetPeripheralDataService().DeactivatePDServiceOf(*this, form.OutOfServicePDDomain(*this));
}

// Links or, with null, unlinks a block. True is returned just for a new link: a successful unlink
// also gives false, so false must not be read as failure. A linked peripheral refuses another
// block, even the same one again, until it has been unlinked.
bool Peripheral::SetQTFCtrlBlock(QTFCtrlBlock* block) {
    if (m_QTFCtrlBlock != nullptr && block != nullptr) {
        LNQEventDataI1S2(kEventBlockAlreadyLinked, 0, 0, 0, nullptr, m_PeripheralID,
                         block->GetXRBClientName().c_str(), m_QTFCtrlBlock->GetXRBClientName().c_str());
        Event(kEventBlockAlreadyLinked);
        return false;
    }
    if (block == nullptr) {
        if (m_QTFCtrlBlock == nullptr) return false;
        LNQEventDataI1S1(kEventBlockUnlinked, 0, 0, 0, nullptr, m_PeripheralID,
                         m_QTFCtrlBlock->GetXRBClientName().c_str());
        Event(kEventBlockUnlinked);
        // Must come before the pointer is cleared, because SetState returns at once without a
        // block and an active link would then skip its out-of-service steps.
        DisablePeripheral();
        m_QTFCtrlBlock = nullptr;
        return false;
    }
    m_QTFCtrlBlock = block;
    // Lets the missing block be reported once more if this one is unlinked later.
    m_NoQTFBlockReported = false;
    block->SetPeripheral(this);
    LNQEventDataI2S1(kEventBlockLinked, 0, 0, 0, nullptr, block->GetXRBHandle(), m_PeripheralID,
                     block->GetXRBClientName().c_str());
    Event(kEventBlockLinked);
    return true;
}

void Peripheral::DisablePeripheral() {
    if (m_State != QTF_NULL) {
        LNQEventDataI1S1(kEventDisabled, 0, 0, 0, nullptr, m_PeripheralID, GetStateName());
        Event(kEventDisabled);
    }
    SetState(QTF_NULL);
    // Comes after SetState, which may have started the inactive timer on leaving the active state.
    // The reset happens now and removes that timer, so it does not run a second time later.
    InactiveTimeout();
}

// Resets what belongs to an inactive peripheral and frees the timer slot. The empty slot matters,
// because ActiveQTFOutOfService starts a new timer just when it finds none.
void Peripheral::InactiveTimeout() {
    LNQEventDataI1(kEventInactiveTimeout, 0, 0, 0, nullptr, m_PeripheralID);
    Event(kEventInactiveTimeout);
    GetPeripheralPerformServices().InactiveTimeout(*this);
    StopServiceRequestTimers();
    DeleteTimer(TimerSlot(PeripheralTimer::kInactive));
}

// Sets m_Configured but sends nothing to the QTF. The link starts from Supervise, which does
// nothing in QTF_NULL until this flag is set.
void Peripheral::ConfigurationComplete() {
    if (m_State == QTF_NULL && m_Configured == 0) {
        LNQEventDataI1(kEventConfigured, 0, 0, 0, nullptr, m_PeripheralID);
        Event(kEventConfigured);
        m_Configured = 1;
    }
    if (m_TempIDRangeNeeded != 0) {
        GetPeripheralsTempIDReq();
        // Cleared after the request, so another call does not ask again unless the flag is set
        // anew.
        m_TempIDRangeNeeded = 0;
    }
}

// Compares the time in the current state, or the silence of an active link, with its timeout and
// falls back to QTF_NULL when it is exceeded. This also drives the retries, since each fallback
// leads through SetState to a new selection.
void Peripheral::Supervise() {
    const uint64_t now = Now();
    // Holds the start attempts back during the pause that SetState sets after too many retries.
    if (now < m_QTFIdleDelayRestartTime) return;
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    const int64_t inState = RoundedSeconds(m_StateInitTime, now);
    switch (m_State) {
        case QTF_NULL:
            if (m_Configured == 0) return;
            // A negative client type in the block skips the comparison. A real mismatch is
            // reported and keeps the link from starting.
            if (m_QTFCtrlBlock != nullptr && m_QTFCtrlBlock->GetClientType() >= 0 &&
                m_QTFCtrlBlock->GetClientType() != m_ClientType) {
                LNQ::ReportEventI4(kEventClientTypeMismatch, 0, 0, m_QTFCtrlBlock->GetQTFNumber(),
                                   m_QTFCtrlBlock->GetClientType(), m_ClientType, m_PeripheralID);
                Event(kEventClientTypeMismatch);
                LNQFailMessage("QTF %d client type %d differs from the client type %d of peripheral %d",
                               m_QTFCtrlBlock->GetQTFNumber(), m_QTFCtrlBlock->GetClientType(), m_ClientType,
                               m_PeripheralID);
                return;
            }
            // The same state is set again on purpose, to make the next attempt. With a timeout of
            // 5, 5.4 seconds round to 5 and wait, while 5.5 round to 6 and start it.
            if (inState > settings.QTFNullTimeout) SetState(QTF_NULL);
            return;
        case QTF_IDLE:
            if (inState > settings.QTFIdleTimeout) {
                LNQ::ReportEventI2(kEventIdleTimeout, 0, 0, settings.QTFIdleTimeout, m_PeripheralID);
                Event(kEventIdleTimeout);
                SetState(QTF_NULL);
            }
            return;
        case QTF_CONFIGURED:
            if (inState > settings.QTFConfiguredTimeout) {
                LNQEventDataI2(kEventConfiguredTimeout, 0, 0, 0, nullptr, settings.QTFConfiguredTimeout,
                               m_PeripheralID);
                Event(kEventConfiguredTimeout);
                SetState(QTF_NULL);
            }
            return;
        case QTF_ACTIVE:
            // A message stamped while the clock was ahead: the silence counts from now.
            if (m_LastQTFNotification > now) m_LastQTFNotification = now;
            // An active link is judged by the time since its last notification, not by how long it
            // has been active.
            if (RoundedSeconds(m_LastQTFNotification, now) > settings.QTFActiveTimeout) {
                LNQEventDataI1(kEventActiveTimeout, 0, 0, 0, nullptr, m_PeripheralID);
                Event(kEventActiveTimeout);
                SetState(QTF_NULL);
            } else {
                MonitorActivePeripheral();
            }
            return;
        default:
            LNQEventDataI1(kEventSupervisionState, 0, 0, 0, nullptr, m_State);
            Event(kEventSupervisionState);
            return;
    }
}

// Does the regular checks of an active link on calls, tasks and messages, and then the router ping
// when it is due. Supervise calls it while the link has not timed out, so the checks before the
// early return run on passes without a ping too.
void Peripheral::MonitorActivePeripheral() {
    GetPeripheralRoutingServices().MonitorRoutedCalls(*this);
    m_Calls.MonitorPendingPreRoutedCalls(
        GetQtfLinkEnvironment().Settings().PendingPreRoutedCallsMonitorTimeout);
    m_Calls.MonitorDeadCalls();
    GetPeripheralAgentServices().MonitorDeadTasks(*this);
    GetPeripheralCallServices().ExpireLegacyPreCallMessages(*this);
    GetPeripheralCallServices().MonitorPreRoutedCalls(*this);
    const uint64_t now = Now();
    // A next ping more than a period ahead was set while the clock was ahead and it came back: the period
    // runs again from now (the ping would otherwise wait until the clock catches up).
    const uint64_t period = kRouterPingSeconds * kTicksPerSecond;
    // The first test keeps the unsigned subtraction from wrapping when the ping is already due.
    if (m_RouterPingMessageTime > now && m_RouterPingMessageTime - now > period)
        m_RouterPingMessageTime = now + period;
    if (now < m_RouterPingMessageTime) return;
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    // For this combination of client types the listeners are not notified, but the ping time still
    // moves on below.
    const bool vruOfCallManager =
        (settings.KQClientType == 51 || settings.KQClientType == 54) && m_ClientType == 13;
    if (!vruOfCallManager) {
        GetPeripheralReportingListeners().routerPing.Notify(*this);
    }
    m_RouterPingMessageTime = now + kRouterPingSeconds * kTicksPerSecond;
}
