/*
 * Lays out the peripheral's own QTF message bodies byte by byte and sends finished ones. The
 * request builders fill fixed-size arrays through PutI32 at the header's offsets, while the
 * configuration entries write themselves into a caller's EntryWriter. Neither kind sends anything:
 * finished bytes go separately to QtfOutputSink::SendToQTF, which looks up the handle at each send
 * and copies the body into an output made for that one message.
 */
#include "model/peripheral/qtf_link/qtf_requests.h"

#include <algorithm>
#include <cstring>

#include "controller/peripheral_base/peripheral_base.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace qtf_requests {

namespace {

// Shifts the value out low byte first, so the result does not depend on the host's byte order:
// 5000 (0x1388) becomes 88 13 00 00 and -1 becomes four FF bytes. The caller must make sure that
// offset + 4 lies within the buffer.
void PutI32(uint8_t* out, size_t offset, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    out[offset] = static_cast<uint8_t>(v);
    out[offset + 1] = static_cast<uint8_t>(v >> 8);
    out[offset + 2] = static_cast<uint8_t>(v >> 16);
    out[offset + 3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

int32_t SideFlag(int32_t side) {
    return side == kQtfSideA ? 1 : 0;
}

std::array<uint8_t, kSetIdleReqSize> BuildSetIdleReq(int32_t peripheralID, int32_t side,
                                                     int32_t transactionID) {
    std::array<uint8_t, kSetIdleReqSize> body{};
    PutI32(body.data(), kPeripheralID, peripheralID);
    PutI32(body.data(), kSideFlag, SideFlag(side));
    PutI32(body.data(), kTransactionID, transactionID);
    return body;
}

std::array<uint8_t, kSetActiveReqSize> BuildSetActiveReq(int32_t peripheralID, int32_t side,
                                                         int32_t heartBeat) {
    std::array<uint8_t, kSetActiveReqSize> body{};
    PutI32(body.data(), kPeripheralID, peripheralID);
    PutI32(body.data(), kSideFlag, SideFlag(side));
    PutI32(body.data(), kHeartBeat, heartBeat);
    return body;
}

bool BuildVXRTMessage(int32_t peripheralID, int32_t vxrtType, const uint8_t* message, size_t length,
                      std::array<uint8_t, kVXRTMessageSize>& out) {
    // Cleared before the checks, so that a refusal leaves no bytes of an earlier message in a
    // reused buffer.
    out.fill(0);
    if (message == nullptr || length < kVXRTInternalHeader) return false;
    // The length check above keeps this unsigned subtraction from wrapping. A 10-byte message
    // gives a body of 2, which lands at bytes 12 and 13 of the frame.
    const size_t body = length - kVXRTInternalHeader;
    if (body > kVXRTContentCapacity) return false;
    PutI32(out.data(), kPeripheralID, peripheralID);
    PutI32(out.data(), kVXRTType, vxrtType);
    if (body > 0) std::memcpy(out.data() + kVXRTContent, message + kVXRTInternalHeader, body);
    return true;
}

void BeginEntry::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(0, kValue);
}

// Must agree with what Write puts out, so a string added to one has to be added to the other. With
// "", "ab" and "PR1" the strings take 4, 8 and 8 bytes, and the entry 84 + 20 = 104.
size_t DeviceConfigData::Size() const {
    return kFixedSize + qtf_config::VStringSize(m_PDServiceCFGString) +
           qtf_config::VStringSize(m_PDServiceVariableConfig) + qtf_config::VStringSize(m_PeripheralName);
}

void DeviceConfigData::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(kPhysicalControllerID, m_PhysicalControllerID);
    writer.PutI32(kPeripheralID, m_PeripheralID);
    writer.PutI32(kServiceLevelThreshold, m_ServiceLevelThreshold);
    writer.PutI32(kAbandonedCallWaitTime, m_AbandonedCallWaitTime);
    writer.PutI32(kPeripheralServiceLevelType, m_PeripheralServiceLevelType);
    writer.PutI32(kServiceLevelType, m_ServiceLevelType);
    writer.PutI32(kAvailableHoldoffDelay, m_AvailableHoldoffDelay);
    writer.PutI32(kDefaultRouteID, m_DefaultRouteID);
    writer.PutI32(kAnsweredShortCallsThreshold, m_AnsweredShortCallsThreshold);
    writer.PutI32(kAgentReporting, m_AgentReporting);
    writer.PutI32(kAgentDeskSettingsID, m_AgentDeskSettingsID);
    writer.PutI32(kAgentAutoConfig, m_AgentAutoConfig);
    writer.PutI32(kReserved1, -1);
    writer.PutI32(kReserved2, -1);
    writer.PutI32(kPeripheralAutoConfig, m_PeripheralAutoConfig);
    writer.PutI32(kMultilineAgentControl, m_MultilineAgentControl);
    writer.PutI32(kMultilineAgentStateBehavior, m_MultilineAgentStateBehavior);
    writer.PutI32(kVRUType, m_VRUType);
    // 16-bit fields: the low half of a 32-bit write leaves the padding after them zero.
    writer.PutI32(kSSOEnabled, static_cast<uint16_t>(m_SSOEnabled));
    writer.PutI32(kDeploymentType, m_DeploymentType);
    writer.PutI32(kGlobalSecureFlag, m_GlobalSecureFlag);
    // The strings have no fixed offsets, so the order of these three calls is their order in the
    // message.
    writer.PutVString(m_PDServiceCFGString);
    writer.PutVString(m_PDServiceVariableConfig);
    writer.PutVString(m_PeripheralName);
}

}  // namespace qtf_requests

void QtfOutputSink::SendToQTF(PeripheralBase& peripheral, uint8_t messageType, const uint8_t* body,
                              size_t length) {
    const QTFCtrlBlock* block = peripheral.GetQTFCtrlBlock();
    // A peripheral without a control block does not stop the send here; a caller that needs a real
    // QTF tests the handle first, as Peripheral::SendCSTAToQTF does.
    const uint8_t handle = block != nullptr ? block->GetXRBHandle() : kQtfNoHandle;
    // An oversized body is dropped whole, before any output is started for it, and the copy below
    // relies on this limit.
    if (length > static_cast<size_t>(QVOOutput::kBodySize)) return;
    // The output starts its message (a zeroed body) when it is made.
    QVOOutput output(kDestinationQTF, handle, 255, qtf_config::kQtfMessageClass, messageType, 1);
    uint8_t* out = output.GetBuffer();
    if (out == nullptr) return;
    std::memcpy(out, body, length);
    output.FlushLength(static_cast<int32_t>(length));
}
