/*
 * Runs a peripheral's routing-client service as a small state machine held in the
 * m_RCServiceStatus bits. Once a client id is configured, StartRCRequestTimer can ask the router
 * for routing; the answer reaches ActivateRCService, and DeactivateRCService ends the active
 * period and adds its length to a running total. ConfigureRCTables accepts settings only for the
 * id that ConfigureRCService stored, so the id has to come first. SetRCControl switches activation
 * between QVO and the QTF, a choice DeactivateRCService reads when it marks a restart.
 */
#include "model/peripheral/routing/rc_service.h"

#include <cmath>
#include <mutex>
#include <string>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"

namespace {

constexpr uint32_t kCategoryTables = 8;

bool IsCallManagerType(int32_t type) {
    return type == 30 || type == 51 || type == 52 || type == 54;
}

// The placeholders follow the argument order of RaiseEvent: %1 is i1, %2 is i2 and %3 the text,
// here "ADDED" or "UPDATED". The notify events pass the peripheral id as i1, so their texts use %1
// alone.
const platform::MessageText kRoutingEventTexts[] = {
    {RCService::kEventRCConfigured, "Routing client %1 of peripheral %2 %3 by the configuration."},
    {RCService::kEventRCActivated,
     "Routing client %1 of peripheral %2 is active: the router enabled routing."},
    {RCService::kEventRCDeactivated, "Routing client %1 of peripheral %2 is no longer active."},
    {RCService::kEventNotifyPreRoutedOn, "Peripheral %1: pre-routed calls are announced to its QTF."},
    {RCService::kEventNotifyPreRoutedOff,
     "Peripheral %1: pre-routed calls are no longer announced to its QTF."},
    {RCService::kEventNotifyPreCallOn, "Peripheral %1: device-target pre-calls are announced to its QTF."},
    {RCService::kEventNotifyPreCallOff,
     "Peripheral %1: device-target pre-calls are no longer announced to its QTF."},
};

}  // namespace

// Repeated or concurrent calls add the table a single time. The entry count comes from the array's
// size, so a new text needs no change here.
void AddRoutingEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kRoutingEventTexts,
                                            sizeof kRoutingEventTexts / sizeof kRoutingEventTexts[0]);
    });
}

void RCServiceLink::RaiseEvent(uint32_t id, int32_t i1, int32_t i2, const char* text) {
    if (text != nullptr)
        LNQEventI2S1(id, 0, 0, i1, i2, text);
    else
        LNQEventI2(id, 0, 0, i1, i2);
}

void RCService::ConfigureRCService(int32_t operation, int32_t routingClientID, const RCTableRow* pendingRow) {
    if (operation != 1 && operation != 3) {
        LNQTraceMessage("ConfigureRCService:: Invalid ConfigOP Specified %d for RoutingClient %d", operation,
                        routingClientID);
        return;
    }
    const int32_t pid = m_Link.PeripheralID();
    if (routingClientID == kNoRoutingClient) {
        // Deactivation comes before the id is overwritten because its event, and the disabled
        // message for type 47, carry m_RCServiceRoutingClientID. In the other order they would
        // name 0xFFFF.
        if (operation == 3) {
            m_Link.RaiseEvent(kEventRCConfigured, routingClientID, pid, "UPDATED");
            DeactivateRCService();
        }
        m_RCServiceRoutingClientID = kNoRoutingClient;
        return;
    }
    m_Link.RaiseEvent(kEventRCConfigured, routingClientID, pid, operation == 1 ? "ADDED" : "UPDATED");
    m_RCServiceRoutingClientID = routingClientID;
    if (operation == 3) {
        // An active service keeps its status: the assignment at the end replaces the whole word
        // with 0x100 and would clear kRCActive while m_Client stays active. The new id is already
        // stored, as ConfigureRCTables compares the row with it.
        if (IsRCServiceActive()) return;
        if (pendingRow != nullptr) ConfigureRCTables(*pendingRow);
    }
    m_RCServiceStatus = kRCConfigured;
}

// Returns false only for a row of another client id, before anything is changed. True means the
// row was taken, also when the QTF record could not be encoded, though no start request is then
// attempted from here.
bool RCService::ConfigureRCTables(const RCTableRow& row) {
    if (row.routingClientID != m_RCServiceRoutingClientID) {
        QVOTraceMessage(kCategoryTables,
                        "Peripheral::ConfigureRCTables - RoutingClientID %d mismatch %d on PID:%d!",
                        row.routingClientID, m_RCServiceRoutingClientID, m_Link.PeripheralID());
        return false;
    }
    m_RCServiceTimeoutThreshold = row.timeoutThreshold;
    m_RCServiceLateThreshold = row.lateThreshold;
    m_RCServiceTimeoutLimits = row.timeoutLimit;
    m_Client.SetTimeouts(row.timeoutThreshold, row.lateThreshold, row.timeoutLimit);
    m_RCServiceName = row.name;
    m_RCServiceCFGString = row.configString;
    m_Client.SetCongestionTreatmentMode(row.congestionTreatmentMode);
    m_Client.SetDefaultLabel(row.defaultLabel);
    LNQTraceMessage(" Routing Client congestion control data: Treatmentmode = %d label=%s rcid = %d",
                    m_Client.GetCongestionTreatmentMode(), m_Client.GetDefaultLabel().c_str(),
                    m_RCServiceRoutingClientID);
    m_RCDefaultMediaRoutingDomain = row.defaultMediaRoutingDomain;
    if (m_Link.QTFState() != 0) {
        RCConfigRecord record{m_RCServiceRoutingClientID,    m_RCServiceTimeoutThreshold,
                              m_RCServiceLateThreshold,      m_RCServiceTimeoutLimits,
                              m_RCDefaultMediaRoutingDomain, m_RCServiceCFGString};
        if (!m_Link.SendRCConfigRecord(record)) {
            QVOTraceMessage(4,
                            "Peripheral::ConfigureRCTables - RoutingClientConfig VString encoding failed!");
            return true;
        }
    }
    StartRCRequestTimer();
    return true;
}

// Sends one start request and arms one timer if the checks pass. A failed check returns without
// arming the timer, so another call is needed once the condition has changed.
void RCService::StartRCRequestTimer() {
    const int32_t pid = m_Link.PeripheralID();
    const int32_t kqType = m_Link.KQClientType();
    if ((kqType == 51 || kqType == 54) && m_Link.ClientType() == 13) {
        // The IVR's routing is carried by its call-manager peripheral.
        if (m_Link.TraceSimplified())
            LNQTraceMessage(
                "Peripheral::StartRCRequestTimer - !INFORM! - Ignoring RC Timer Request for IVR PID:%d", pid);
        return;
    }
    if (m_Link.ConfigureTimerRunning() || m_Link.QTFState() != 3 || IsRCServiceActive()) return;
    if (m_RCServiceRoutingClientID == kNoRoutingClient) {
        if (m_Link.TraceRouting())
            LNQTraceMessage(
                "StartRCRequestTimer: Trying to start non-configured RoutingClient on Peripheral %d.", pid);
        return;
    }
    // The high byte is the major version and the low byte the minor: 0x1261 gives 0x12 = 18 and
    // 0x61 = 97. The trace has these two numbers written out, so a change of kRCRevision must be
    // made there too.
    const uint16_t revision = m_Link.RCRevisionInUse();
    if (revision != kRCRevision) {
        LNQTraceMessage(
            "StartRCRequestTimer: VXRTMSG library version is %d.%d but CC is using %d.%d\n"
            "                     Unable to start RoutingClient %d on Peripheral %d.",
            18, 97, revision >> 8, revision & 0xFF, m_RCServiceRoutingClientID, pid);
        return;
    }
    vxrt::VXRTMSGBeginRCReq request;
    request.SetRoutingClientAndPeripheralID(m_RCServiceRoutingClientID, m_Link.PhysicalControllerID());
    m_Link.SendToRouter(request);
    if (m_Link.TraceRouting())
        LNQTraceMessage("StartRCRequestTimer: Issued startup request for RoutingClient %d on Peripheral %d.",
                        m_RCServiceRoutingClientID, pid);
    // The timer covers a request that gets no answer; ActivateRCService cancels it.
    m_Link.ScheduleStartRCTimer(kStartRCSeconds);
    m_RCServiceStatus &= ~kRCRestartBySide;
}

int RCService::ActivateRCService() {
    // Cancelled before the active check, so a repeated answer from the router also stops the
    // timer. The early return then leaves the activation time alone and raises no second event.
    m_Link.CancelStartRCTimer();
    if (IsRCServiceActive()) return 1;
    m_RCServiceActivatedTime = m_Link.NowMs();
    if (m_RCServiceActivatedTime == 0) m_RCServiceActivatedTime = 1;  // 0 means inactive
    m_RCServiceStatus = (m_RCServiceStatus & ~kRCConfigured) | kRCActive;
    m_Client.SetActive();
    m_Link.RaiseEvent(kEventRCActivated, m_RCServiceRoutingClientID, m_Link.PeripheralID(), nullptr);
    const int32_t type = m_Link.ClientType();
    if (m_Link.TVLForm() && IsCallManagerType(type) && m_Link.QTFState() == 3) m_Link.SendKQStatusEvent(3);
    if (type == 47) {
        vxrt::VXRTMSGRoutingEnabledEvent enabled;
        enabled.SetRoutingClientAndPeripheralID(m_RCServiceRoutingClientID, m_Link.PhysicalControllerID());
        m_Link.SendVXRTToQTF(enabled);
    }
    m_Link.ApplyCallRejectionPercentage();
    if (m_Link.TVLForm()) m_Link.CheckMaintenanceModeCompletion();
    return 0;
}

int RCService::DeactivateRCService() {
    if (!IsRCServiceActive()) return 0;
    if (m_RCServiceActivatedTime != 0) {
        const int64_t elapsed = m_Link.NowMs() - m_RCServiceActivatedTime;
        // Adding 500 rounds to the nearest second: 1499 ms gives 1999 / 1000 = 1, and 1500 ms
        // gives 2000 / 1000 = 2. The sum grows over successive active periods.
        m_ActiveRoutingClientTimeHalf += static_cast<int32_t>((elapsed + 500) / 1000);
    }
    m_RCServiceActivatedTime = 0;
    m_Link.RaiseEvent(kEventRCDeactivated, m_RCServiceRoutingClientID, m_Link.PeripheralID(), nullptr);
    m_RCServiceStatus &= ~kRCActive;
    m_Client.SetInactive();
    const int32_t type = m_Link.ClientType();
    if (type == 30 || type == 51 || type == 52) {
        // With m_RCServiceQVOActivate false the status goes from 0x1 to 0x10 and stays marked
        // until StartRCRequestTimer sends a request or ConfigureRCService resets the word.
        if (!m_RCServiceQVOActivate) m_RCServiceStatus |= kRCRestartBySide;
    } else if (type == 47) {
        vxrt::VXRTMSGRoutingDisabledEvent disabled;
        disabled.SetRoutingClientAndPeripheralID(m_RCServiceRoutingClientID, m_Link.PhysicalControllerID());
        disabled.SetInt(vxrt::routing_disabled_event::Reason, 0);
        m_Link.SendVXRTToQTF(disabled);
        if (!m_RCServiceQVOActivate) m_RCServiceStatus |= kRCRestartBySide;
    }
    return 1;
}

void RCService::SetRCControl(int32_t notifyPreRouted, int32_t notifyPreCall, int32_t qvoActivate,
                             int32_t qtfRevision) {
    const int32_t pid = m_Link.PeripheralID();
    // Raises an event only when a flag changes, so a QTF repeating the same control message causes
    // no further events.
    auto follow = [&](bool& flag, bool wanted, uint32_t onEvent, uint32_t offEvent) {
        if (flag == wanted) return;
        flag = wanted;
        m_Link.RaiseEvent(wanted ? onEvent : offEvent, pid, 0, nullptr);
    };
    follow(m_NotifyPreRoutedCalls, notifyPreRouted != 0, kEventNotifyPreRoutedOn, kEventNotifyPreRoutedOff);
    follow(m_NotifyDeviceTargetPreCall, notifyPreCall != 0, kEventNotifyPreCallOn, kEventNotifyPreCallOff);
    const bool activate = qvoActivate != 0;
    // The revision is compared only when qvoActivate goes from non-zero to zero; a repeated zero
    // returns here whatever revision it brings.
    if (activate == m_RCServiceQVOActivate) return;
    m_RCServiceQVOActivate = activate;
    if (activate) {
        LNQTraceMessage("Peripheral::SetRCControl - Peripheral %d requested QVO RCService", pid);
        return;
    }
    const uint16_t inUse = m_Link.RCRevisionInUse();
    // The match must be exact: with 0x1261 in use, 0x1260 is refused and 0 is stored as the QTF
    // revision.
    if (qtfRevision == inUse) {
        m_RCServiceQTFRevision = qtfRevision;
        LNQTraceMessage("Peripheral::SetRCControl - Peripheral %d granted QTF RCService, RCRev=0x%x", pid,
                        static_cast<unsigned>(qtfRevision));
    } else {
        m_RCServiceQTFRevision = 0;
        LNQTraceMessage(
            "Peripheral::SetRCControl - Peripheral %d REFUSED QTF RCService, QTFRCRev 0x%x vs. QVORCRev 0x%x",
            pid, static_cast<unsigned>(qtfRevision), static_cast<unsigned>(inUse));
    }
}
