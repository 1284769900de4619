// The bodies a peripheral sends to its QTF besides the CSTA frame: the idle and set-active requests, the
// VXRT relay frame, and the configuration entries that are the peripheral's own (the begin entry and
// DeviceConfigData). Every body starts with the 32-bit peripheral ID; all fields are 32-bit little-endian
// unless said otherwise; every byte not written is zero. QtfOutputSink hands a finished body to QVOOutput
// for the peripheral's QTF. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_config_message.h"

namespace qtf_requests {

// QTF message types the peripheral sends on class 10.
inline constexpr uint8_t QTF_CSTA_EVENT = 7;
inline constexpr uint8_t QTF_SET_ACTIVE_REQ = 9;
inline constexpr uint8_t QTF_SET_IDLE_REQ = 10;
inline constexpr uint8_t QTF_VXRT_MESSAGE = 24;

// QTF_SET_IDLE_REQ (12 bytes): @0 peripheral ID, @4 side flag (1 side A, 0 side B), @8 transaction ID (-1
// for an uncounted request).
inline constexpr size_t kSetIdleReqSize = 12;
// QTF_SET_ACTIVE_REQ (12 bytes): @0 peripheral ID, @4 side flag, @8 the QTF heartbeat of the command line
// (-1 when not given).
inline constexpr size_t kSetActiveReqSize = 12;
inline constexpr size_t kPeripheralID = 0;
inline constexpr size_t kSideFlag = 4;
inline constexpr size_t kTransactionID = 8;
inline constexpr size_t kHeartBeat = 8;
inline constexpr int32_t kUncountedTransactionID = -1;

// VXRT_MESSAGE (always 4012 bytes: the peripheral ID and a 4008-byte record, the VXRT message in its
// internal form): @0 peripheral ID, @4 VXRT message type (the message's first header word), @8 four bytes
// left zero (the message's second header word is not carried), @12 the message's body, fixed part and
// tail, at most 4000 bytes. A body that does not fit is refused whole, never cut.
inline constexpr size_t kVXRTMessageSize = 4012;
inline constexpr size_t kVXRTType = 4;
inline constexpr size_t kVXRTContent = 12;
inline constexpr size_t kVXRTContentCapacity = kVXRTMessageSize - kVXRTContent;
// The internal header of a VXRT message: {int32 type, uint16 revision, uint16 0}.
inline constexpr size_t kVXRTInternalHeader = 8;

// 1 for side A (1), 0 for any other side.
int32_t SideFlag(int32_t side);

std::array<uint8_t, kSetIdleReqSize> BuildSetIdleReq(int32_t peripheralID, int32_t side,
                                                     int32_t transactionID);
std::array<uint8_t, kSetActiveReqSize> BuildSetActiveReq(int32_t peripheralID, int32_t side,
                                                         int32_t heartBeat);
// `out` is zeroed first; `message` is the VXRT message in its internal form (header and body, the
// header's first word being `vxrtType`). False, with `out` left zeroed, when the message is shorter than
// its header or its body is longer than kVXRTContentCapacity.
bool BuildVXRTMessage(int32_t peripheralID, int32_t vxrtType, const uint8_t* message, size_t length,
                      std::array<uint8_t, kVXRTMessageSize>& out);

// Kind 1, the begin entry: one int32 0x8001.
struct BeginEntry {
    static constexpr int32_t kKind = qtf_config::kEntryBegin;
    static constexpr size_t kFixedSize = 4;
    static constexpr int32_t kValue = 0x8001;
    size_t Size() const { return kFixedSize; }
    void Write(qtf_config::EntryWriter& writer) const;
};

// Kind 2, DeviceConfigData: 84 bytes, then three VStrings (PDServiceCFGString, PDServiceVariableConfig,
// PeripheralName). @72 and @80 are 16-bit fields followed by two bytes of padding.
struct DeviceConfigData {
    static constexpr int32_t kKind = qtf_config::kEntryDeviceConfigData;
    static constexpr size_t kFixedSize = 84;
    static constexpr size_t kPhysicalControllerID = 0;
    static constexpr size_t kPeripheralID = 4;
    static constexpr size_t kServiceLevelThreshold = 8;
    static constexpr size_t kAbandonedCallWaitTime = 12;
    static constexpr size_t kPeripheralServiceLevelType = 16;
    static constexpr size_t kServiceLevelType = 20;
    static constexpr size_t kAvailableHoldoffDelay = 24;
    static constexpr size_t kDefaultRouteID = 28;
    static constexpr size_t kAnsweredShortCallsThreshold = 32;
    static constexpr size_t kAgentReporting = 36;
    static constexpr size_t kAgentDeskSettingsID = 40;
    static constexpr size_t kAgentAutoConfig = 44;
    static constexpr size_t kReserved1 = 48;  // always -1
    static constexpr size_t kReserved2 = 52;  // always -1
    static constexpr size_t kPeripheralAutoConfig = 56;
    static constexpr size_t kMultilineAgentControl = 60;
    static constexpr size_t kMultilineAgentStateBehavior = 64;
    static constexpr size_t kVRUType = 68;
    static constexpr size_t kSSOEnabled = 72;  // int16
    static constexpr size_t kDeploymentType = 76;
    static constexpr size_t kGlobalSecureFlag = 80;  // int16 (one byte widened)
    static_assert(kGlobalSecureFlag + 4 == kFixedSize);

    size_t Size() const;
    void Write(qtf_config::EntryWriter& writer) const;

    int32_t m_PhysicalControllerID = -1;
    int32_t m_PeripheralID = -1;
    int32_t m_ServiceLevelThreshold = 0;
    int32_t m_AbandonedCallWaitTime = 0;
    int32_t m_PeripheralServiceLevelType = 0;
    int32_t m_ServiceLevelType = 0;
    int32_t m_AvailableHoldoffDelay = 0;
    int32_t m_DefaultRouteID = -1;
    int32_t m_AnsweredShortCallsThreshold = 0;
    int32_t m_AgentReporting = 0;
    int32_t m_AgentDeskSettingsID = -1;
    int32_t m_AgentAutoConfig = 0;
    int32_t m_PeripheralAutoConfig = 0;
    int32_t m_MultilineAgentControl = 0;
    int32_t m_MultilineAgentStateBehavior = 0;
    int32_t m_VRUType = 0;
    int16_t m_SSOEnabled = 0;
    int32_t m_DeploymentType = 0;
    uint8_t m_GlobalSecureFlag = 0;
    std::string m_PDServiceCFGString;
    std::string m_PDServiceVariableConfig;
    std::string m_PeripheralName;
};

}  // namespace qtf_requests

// Sends a QTF message body with QVOOutput: destination a QTF, addressed to the XRB handle of the
// peripheral's QTF control block (255 when none), second sub-header byte 255, class 10.
class QtfOutputSink : public QtfMessageSink {
  public:
    void SendToQTF(PeripheralBase& peripheral, uint8_t messageType, const uint8_t* body,
                   size_t length) override;
};
