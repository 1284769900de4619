// The CSTA frames and notifications a peripheral sends its QTF, its part of the central controller's timer
// notification, the media routing domain update and the PD service of simplified IVR peripherals.
#include <array>

#include "config/qtf_config/qtf_config_entries.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/qtf_notify/qtf_notification.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/qtf_link/qtf_requests.h"

// The span parameters of the senders below spell these sizes as literals, so a record size changed
// in qtf_notify alone stops the build here.
static_assert(qtf_notify::kCallPreRouteRecordSize == 2644);
static_assert(qtf_notify::kDeviceTargetPreCallRecordSize == 2720);
static_assert(qtf_notify::kLegacyPreCallRecordSize == 180);

namespace {

// The image the notifications are built on. It is not the process-wide event image: a notification sent
// while a CSTA event of the QTF is being handled (an agent status changed by the event) must not overwrite
// the event that its handler still reads.
CSTAImage& NotificationImage() {
    // One image serves all notifications, so each must be sent before the next is prepared. The
    // senders below build, send and return without keeping a reference.
    static CSTAImage image{};
    return image;
}

// The result can be null; the callers test it before they read a trace switch.
GlobalObject* Flags() {
    return GetGlobalInformation()->PeekGlobalObject();
}

bool IsKQSimplified(int32_t kqClientType) {
    return kqClientType == 51 || kqClientType == 52;
}

}  // namespace

// Hands out the process-wide event image for the caller to fill, so a later call overwrites what
// has not been sent yet. Null means that the template could not be prepared for this event type.
// The image takes the peripheral ID cut to 16 bits, while SendCSTAToQTF frames with the full
// 32-bit ID.
CSTAImage* Peripheral::PrepareCSTAEventImage(int32_t eventType) {
    CSTAImage& image = ProcessCSTAEventImage();
    if (!PrepareCSTAEventTemplate(image, static_cast<uint16_t>(m_PeripheralID), eventType)) return nullptr;
    return &image;
}

// Frames the image into a zeroed local body and sends it as one message; the CSTA notifications
// below all end here. The second area is a parameter of its own, and those notifications pass the
// image's own area.
void Peripheral::SendCSTAToQTF(const CSTAImage& image, const uint8_t* area2) {
    // With no handle there is no QTF to address, so the notification is dropped before any framing
    // work.
    if (GetQTFXRBHandle() == kQtfNoHandle) return;
    std::array<uint8_t, qtf_config::kBodyCapacity> body{};
    const int32_t size = FrameCSTAImage(m_PeripheralID, image, area2, body.data(), body.size());
    // Tested apart from the other results, so that an image of a class the framing does not handle
    // raises an event.
    if (size == kCSTAFrameWrongClass) Event(kEventCSTAClassNotFramed);
    // A result of 0 or below leaves no frame to send, and the conversion to size_t below needs a
    // positive value.
    if (size <= 0) return;
    Send(qtf_requests::QTF_CSTA_EVENT, body.data(), static_cast<size_t>(size));
}

namespace {

// A notification image of the peripheral: CSTA_PRIVATE, both areas empty.
CSTAImage& PrepareNotification(int32_t peripheralID) {
    CSTAImage& image = NotificationImage();
    PrepareCSTAEventTemplate(image, static_cast<uint16_t>(peripheralID), CSTA_PRIVATE);
    return image;
}

}  // namespace

// This indication carries no value, so beginning the block is enough. As in the other senders the
// order is prepare, fill the second area, send; preparing empties both areas, so it has to come
// first.
void Peripheral::SendQTFHalfHourInd() {
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BeginBlock(image.Area2(), qtf_notify::kHalfHourInd);
    SendCSTAToQTF(image, image.Area2());
}

// Sends the request and returns without waiting for an answer. Unlike the agent status
// notifications it does not require QTF_ACTIVE.
void Peripheral::GetPeripheralTimeReq(int32_t value) {
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildValueBlock(image.Area2(), qtf_notify::kPeripheralTimeReq, value);
    SendCSTAToQTF(image, image.Area2());
}

// The span's fixed extent lets the compiler reject an array of another length, so no length is
// checked at run time.
void Peripheral::SendCallPreRouteIndToQTF(std::span<const uint8_t, 2644> record) {
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildRecordBlock(image.Area2(), qtf_notify::kCallPreRouteInd, record);
    SendCSTAToQTF(image, image.Area2());
}

// Tests neither the QTF state nor m_NotifyDeviceTargetPreCall, unlike
// SendDeviceTargetRequeryResultInd; a caller that depends on them has to test them itself.
void Peripheral::SendPreCallToQTF(std::span<const uint8_t, 2720> record) {
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildRecordBlock(image.Area2(), qtf_notify::kDeviceTargetPreCall, record);
    SendCSTAToQTF(image, image.Area2());
}

void Peripheral::SendLegacyPreCallIndToQTF(std::span<const uint8_t, 180> record) {
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildRecordBlock(image.Area2(), qtf_notify::kLegacyPreCallInd, record);
    SendCSTAToQTF(image, image.Area2());
}

// Only an active QTF is told. In any other state the value is dropped, not kept for a later send.
void Peripheral::NotifyQTFAboutAgentStatus(int32_t value) {
    if (m_State != QTF_ACTIVE) return;
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildValueBlock(image.Area2(), qtf_notify::kAgentStatus, value);
    SendCSTAToQTF(image, image.Area2());
}

// Follows the same state rule as NotifyQTFAboutAgentStatus but sends a block of its own kind;
// neither method sends the other's block.
void Peripheral::NotifyQTFAboutAgentStatusEx(int32_t value) {
    if (m_State != QTF_ACTIVE) return;
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildValueBlock(image.Area2(), qtf_notify::kAgentStatusEx, value);
    SendCSTAToQTF(image, image.Area2());
}

void Peripheral::SendDeviceTargetRequeryResultInd(const qtf_notify::RequeryResult& result) {
    // Both conditions come before the trace, so a requery result that is not going to be built
    // leaves no trace line either.
    if (m_State != QTF_ACTIVE || m_NotifyDeviceTargetPreCall == 0) return;
    GlobalObject* flags = Flags();
    if (flags != nullptr && flags->GetDisplayRouteMsg() != 0) {
        QtfTrace(0,
                 "DEVICE_TARGET_REQUERY_RESULT_IND - PID=%d TargetID=%d RtrCallKey=(%d-%d) RequeryResult=%d "
                 "PeripheralCallKey=%d",
                 m_PeripheralID, result.targetID, result.routerCallKeyDay, result.routerCallKeyCallID,
                 result.requeryResult, result.peripheralCallKey);
    }
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildRequeryResultBlock(image.Area2(), result);
    SendCSTAToQTF(image, image.Area2());
}

// The flavour test comes first, so outside qvo-tvl there is neither a trace nor a message. The QTF
// state is not tested here, but a missing handle still stops the message in SendCSTAToQTF.
void Peripheral::ProcessVoiceAgentAttributeLoginResp(int32_t agentSkillTargetID, int32_t value) {
    // Agent attribute logins exist only in qvo-tvl.
    if (!GetQtfLinkEnvironment().Settings().TVLFlavour) return;
    GlobalObject* flags = Flags();
    if (flags != nullptr && flags->GetDisplayAgentChanges() != 0) {
        QtfTrace(0, "Peripheral::ProcessVoiceAgentAttributeLoginResp - AgentSTID=%d on Peripheral=%d",
                 agentSkillTargetID, m_PeripheralID);
    }
    CSTAImage& image = PrepareNotification(m_PeripheralID);
    qtf_notify::BuildAttributeLoginRespBlock(image.Area2(), agentSkillTargetID, value);
    SendCSTAToQTF(image, image.Area2());
}

// The client type decides what happens; the time argument is not used. A listed type with an
// active routing service sends the half-hour indication and reports its congestion duration, and
// one without has its meters reset instead. A type that is not listed only writes a trace.
void Peripheral::TimerNotification(uint32_t /*dosDateTime*/) {
    const int32_t kqClientType = GetQtfLinkEnvironment().Settings().KQClientType;
    switch (m_ClientType) {
        case 13:
            // An IVR peripheral that serves a call manager's callers has no routing client of its own.
            if (IsKQSimplified(kqClientType)) return;
            // With a KQClientType of 51 or 52 an IVR has already returned, with no indication and
            // no reset of its meters. With any other value, 30 for example, it is handled like the
            // types below.
            [[fallthrough]];
        case 30:
        case 51:
        case 52:
        case 54: {
            PeripheralRoutingServices& routing = GetPeripheralRoutingServices();
            if (routing.IsRCServiceActive(*this)) {
                SendQTFHalfHourInd();
                routing.ReportCongestionDuration(*this);
            } else {
                routing.ResetMeters(*this);
            }
            return;
        }
        default:
            QtfTrace(
                0,
                "Peripheral::TimerNotification - For Peripheral %d. Is the QTF providing the Half-Hour!!!!!",
                m_PeripheralID);
            return;
    }
}

// Sends one media routing domain entry in a configuration message that carries `operation` as its
// action. True means that the message was handed to Send, not that the QTF has accepted it.
bool Peripheral::SendQTFMediaRoutingDomainUpdate(int32_t operation, int32_t mrdID, int32_t mediaClassID) {
    if (m_State == QTF_NULL) return false;
    // Cleared before the entry is encoded, so it stays cleared when the encoding fails. A
    // peripheral without a control block skips this step and still sends.
    if (m_QTFCtrlBlock != nullptr) m_QTFCtrlBlock->SetExtendedAgentPeripheral(0);
    qtf_config::MediaRoutingDomainConfigEntry entry;
    entry.m_MRDomainID = mrdID;
    entry.m_MediaClassID = mediaClassID;
    qtf_config::ConfigMessage message(m_PeripheralID, operation, entry.kKind);
    if (!qtf_config::AppendEntry(message, entry)) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::SendQTFMediaRoutingDomainUpdate - MediaRoutingDomain encoding failed!");
        return false;
    }
    Send(qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
    return true;
}

// Applies the record's PD service settings to IVR peripherals. A peripheral of client type 51 or
// 52 passes them on to the IVRs in its list and leaves its own fields alone; one of any other type
// takes them itself.
void Peripheral::ConfigureSimplifiedVRUPDService(const config_rows_kq::PeripheralConfigRecord& record) {
    // Worked out once and captured by value, so all IVRs of one call are traced or none is. The
    // null test has to stay ahead of the read of the switch.
    const bool traced = IsKQSimplified(GetQtfLinkEnvironment().Settings().KQClientType) &&
                        Flags() != nullptr && Flags()->GetTraceSimplified() != 0;
    auto applyToIVR = [&record, traced](Peripheral& ivr) {
        // Set whatever the type was before, which also puts the IVR on the case 13 path of
        // TimerNotification.
        ivr.m_ClientType = 13;
        ivr.m_PDServicePeripheralID = record.PDServicePeripheralID;
        ivr.m_AbandonedCallWaitTime = record.AbandonedCallWaitTime;
        ivr.m_PeripheralServiceLevelType = record.PeripheralServiceLevelType;
        ivr.m_AvailableHoldoffDelay = record.AvailableHoldoffDelay;
        ivr.m_AnsweredShortCallsThreshold = record.AnsweredShortCallsThreshold;
        // Comes after the assignments, so that the configuration sent again carries the new
        // values. For another operation, or in state QTF_NULL, the values are only stored.
        if (record.Operation == 3 && ivr.m_State != QTF_NULL) ivr.SendDeviceConfiguration();
        if (traced) {
            QtfTrace(0, "ConfigureSimplifiedVRUPDService(IVRPID=%d): CONFIGURED WLK PID=%d",
                     ivr.m_PeripheralID, record.PDServicePeripheralID);
        }
    };
    if (m_ClientType != 51 && m_ClientType != 52) {
        applyToIVR(*this);
        return;
    }
    for (int32_t i = 0; i < m_IVRPeripherals.GetSize(); ++i) {
        auto* ivr = dynamic_cast<Peripheral*>(m_IVRPeripherals.GetAt(i));
        // The cast gives null for an empty entry and for an object that is not a Peripheral.
        // Skipping this object keeps a call manager found in its own list from being turned into a
        // type 13.
        if (ivr == nullptr || ivr == this) continue;
        // The IVR takes the call manager's strings and map before its QTF hears of the change, so a
        // resent DeviceConfigData carries them.
        ivr->m_PDServiceCFGString = m_PDServiceCFGString;
        ivr->m_PDServiceVariableConfig = m_PDServiceVariableConfig;
        ivr->m_CTIVariableMap = m_CTIVariableMap;
        applyToIVR(*ivr);
    }
}
