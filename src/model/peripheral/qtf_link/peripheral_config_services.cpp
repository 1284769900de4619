/*
 * Turns configuration records into QTF configure requests and hands them to a sink. Each Configure
 * method builds a message from the peripheral's ID, the record's operation and the entry kind,
 * appends the encoded entry and sends the result. Without a sink of its own, the service uses a
 * default one that traces the message and drops it.
 */
#include "model/peripheral/qtf_link/peripheral_config_services.h"

#include "config/decoders/config_rows.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/peripheral/qtf_link/qtf_config_message.h"

namespace {

// Shared by all services without a sink; it holds no message, so sharing is harmless.
QtfMessageSink g_DefaultSink;

}  // namespace

void QtfMessageSink::SendToQTF(PeripheralBase& peripheral, uint8_t messageType, const uint8_t* /*body*/,
                               size_t length) {
    LNQTraceMessage(
        "Peripheral::SendToQTF - PID:%d has no QTF link; QTF message type %u (%zu bytes) dropped.",
        peripheral.GetPeripheralID(), static_cast<unsigned>(messageType), length);
}

PeripheralConfigServices::PeripheralConfigServices(QtfMessageSink* sink) {
    SetSink(sink);
}

// Null selects the default sink, so m_Sink can be used without a check. Only the pointer is kept,
// so the sink must outlive its use here.
void PeripheralConfigServices::SetSink(QtfMessageSink* sink) {
    m_Sink = sink != nullptr ? sink : &g_DefaultSink;
}

void PeripheralConfigServices::ConfigureDeviceTarget(PeripheralBase& peripheral,
                                                     const config_rows::DeviceTargetConfigRecord& record) {
    qtf_config::ConfigMessage message(peripheral.GetPeripheralID(), record.GetOperation(),
                                      qtf_config::DeviceTargetConfigEntry::kKind);
    // A failed encoding is traced and ends the call before the send, so no partial message goes
    // out.
    if (!qtf_config::AppendEntry(message, qtf_config::DeviceTargetConfigEntry::FromRecord(record))) {
        QVOTraceMessage(
            FAIL_CONFIG,
            "Peripheral::ConfigureDeviceTarget - DeviceTargetConfigEntry VString encoding failed on "
            "PID:%d!",
            peripheral.GetPeripheralID());
        return;
    }
    m_Sink->SendToQTF(peripheral, qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
}

void PeripheralConfigServices::ConfigureExpandedCallVariable(
    PeripheralBase& peripheral, const config_rows::ExpandedCallVariableConfigRecord& record) {
    qtf_config::ConfigMessage message(peripheral.GetPeripheralID(), record.GetOperation(),
                                      qtf_config::ExpandedCallVariableConfigEntry::kKind);
    if (!qtf_config::AppendEntry(message, qtf_config::ExpandedCallVariableConfigEntry::FromRecord(record))) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::ConfigureExpandedCallVariable - ExpandedCallVariableConfigEntry VString "
                        "encoding failed!");
        return;
    }
    // The message is local to this call, so a sink that needs the bytes later must copy them.
    m_Sink->SendToQTF(peripheral, qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
}
