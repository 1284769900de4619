// The routing-client service of a peripheral: its configuration from the peripheral row and the
// routing-client row, the start request repeated every 4 seconds until the router enables routing, the
// router's routing-enabled and routing-disabled answers, the QTF's routing-client control message and
// the relay of the QTF's routing-client call meters (VXRT_METERS). What it needs of its peripheral and
// of the KQ it reaches through RCServiceLink. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/peripheral/routing/routing_client.h"

namespace vxrt {
class VXRTBaseMSG;
}

inline constexpr int32_t kNoRoutingClient = 0xFFFF;
inline constexpr uint16_t kRCRevision = 0x1261;
inline constexpr int32_t kStartRCSeconds = 4;

// m_RCServiceStatus bits.
inline constexpr uint32_t kRCActive = 0x1;
inline constexpr uint32_t kRCRestartBySide = 0x10;
inline constexpr uint32_t kRCConfigured = 0x100;

// The routing-client members of a peripheral that travel with it to the standby side: a Peripheral holds
// one and describes its fields for state transfer; an RCService works on the one it is given.
struct RCServiceState {
    uint32_t m_RCServiceStatus = kRCConfigured;
    int32_t m_RCServiceRoutingClientID = kNoRoutingClient;
    int32_t m_RCServiceTransactionID = 0;
    int64_t m_RCServiceActivatedTime = 0;  // ms, 0 while inactive
    int32_t m_ActiveRoutingClientTimeHalf = 0;
    int32_t m_RCServiceTimeoutThreshold = 0;
    int32_t m_RCServiceLateThreshold = 0;
    int32_t m_RCServiceTimeoutLimits = 0;
    std::string m_RCServiceName;
    std::string m_RCServiceCFGString;
    bool m_RCServiceQVOActivate = true;
    int32_t m_RCServiceQTFRevision = 0;
    int32_t m_RCDefaultMediaRoutingDomain = 0;
    // The routing client keeps its calls through a graceful shutdown of the QTF (a member of qvo-tdm's list
    // only; 0 in qvo-tvl).
    int32_t m_RCSupportsGracefulShutdown = 0;
};

// The routing-client row of the central controller, as the service takes it.
struct RCTableRow {
    int32_t routingClientID = 0;
    int32_t timeoutThreshold = 0;
    int32_t lateThreshold = 0;
    int32_t timeoutLimit = 0;
    int32_t defaultMediaRoutingDomain = 0;
    int32_t congestionTreatmentMode = 0;
    std::string name;
    std::string configString;
    std::string defaultLabel;
};

// The routing-client record of the QTF configuration message (configuration item 7, operation add).
struct RCConfigRecord {
    int32_t routingClientID = 0;
    int32_t timeoutThreshold = 0;
    int32_t lateThreshold = 0;
    int32_t timeoutLimit = 0;
    int32_t defaultMediaRoutingDomain = 0;
    std::string configString;
};

// What the service needs of its peripheral and the KQ.
class RCServiceLink {
  public:
    virtual ~RCServiceLink() = default;
    virtual int32_t PeripheralID() const = 0;
    virtual int32_t ClientType() const = 0;
    virtual int32_t KQClientType() const = 0;
    virtual int32_t PhysicalControllerID() const = 0;
    // 0 QTF_NULL .. 3 QTF_ACTIVE.
    virtual int32_t QTFState() const = 0;
    virtual bool ConfigureTimerRunning() const = 0;
    // The VXRT revision the central controller uses.
    virtual uint16_t RCRevisionInUse() const = 0;
    // Model time in milliseconds (the clock tick).
    virtual int64_t NowMs() const = 0;
    virtual void SendToRouter(const vxrt::VXRTBaseMSG& msg) = 0;
    virtual void SendVXRTToQTF(const vxrt::VXRTBaseMSG& msg) = 0;
    // A QTF configuration message with the one record; false when the record could not be encoded.
    virtual bool SendRCConfigRecord(const RCConfigRecord& record) = 0;
    virtual void ScheduleStartRCTimer(int32_t seconds) = 0;
    virtual void CancelStartRCTimer() = 0;
    virtual void SendKQStatusEvent(int32_t code) = 0;
    virtual void CheckMaintenanceModeCompletion() = 0;
    // The TVL form of the service's activation: the KQ status event of a call manager's peripheral and the
    // end of a completed maintenance mode (the TDM form has neither).
    virtual bool TVLForm() const { return true; }
    // Hands the controller's call rejection percentage (when it holds one other than 0) to the peripheral
    // at the activation.
    virtual void ApplyCallRejectionPercentage() {}
    // Reports an LNQ event with two integers and an optional text (null: none).
    virtual void RaiseEvent(uint32_t id, int32_t i1, int32_t i2, const char* text);
    // The peripheral's congestion admission check of a new route request (true: the request was answered
    // as congested and no NEW_CALL goes).
    virtual bool CheckCongestion(uint16_t /*operation*/) { return false; }
    // A CSTA route end request to the QTF for a route request that could not be registered.
    virtual void SendRouteEnd(int32_t /*crossReferenceID*/, int32_t /*error*/) {}
    // Trace switches: bit 0x80 of the live trace mask, RC-meter display.
    virtual bool TraceRouting() const { return false; }
    virtual bool TraceRCMeters() const { return false; }
    // Route-message display and, with it, the peripheral-variable line.
    virtual bool TraceRouteMessages() const { return false; }
    virtual bool TracePeripheralVariables() const { return false; }
    // Network consult transfer tracing (the global object's NCT switch).
    virtual bool TraceNCT() const { return false; }
    // Simplified tracing: a KQ of client type 51 or 52 with its simplified trace switch on.
    virtual bool TraceSimplified() const { return false; }
};

class RCService {
    // The state worked on: the service's own, or the one it is given (declared first: the members below
    // refer to it).
    RCServiceState m_OwnState;
    RCServiceState& m_State;

  public:
    static constexpr uint32_t kEventRCConfigured = 0x61080039;
    static constexpr uint32_t kEventRCActivated = 0x61080010;
    static constexpr uint32_t kEventRCDeactivated = 0x61080011;
    static constexpr uint32_t kEventNotifyPreRoutedOn = 0x6108006A;
    static constexpr uint32_t kEventNotifyPreRoutedOff = 0x6108006B;
    static constexpr uint32_t kEventNotifyPreCallOn = 0x61080089;
    static constexpr uint32_t kEventNotifyPreCallOff = 0x6108008A;

    RCService(RCServiceLink& link, RoutingClient& client)
        : m_State(m_OwnState), m_Link(link), m_Client(client) {}
    RCService(RCServiceLink& link, RoutingClient& client, RCServiceState& state)
        : m_State(state), m_Link(link), m_Client(client) {}
    RCService(const RCService&) = delete;
    RCService& operator=(const RCService&) = delete;

    // The routing-client part of a peripheral row (operation 1 add, 3 update). pendingRow: the
    // routing-client row the control block holds for the new id, or null.
    void ConfigureRCService(int32_t operation, int32_t routingClientID, const RCTableRow* pendingRow);
    // The routing-client row of the central controller. False when refused (another routing client id).
    bool ConfigureRCTables(const RCTableRow& row);
    void StartRCRequestTimer();
    // The router's routing-enabled answer; non-zero when the service was already active.
    int ActivateRCService();
    // 0 when the service was not active, else 1.
    int DeactivateRCService();
    bool IsRCServiceActive() const { return (m_RCServiceStatus & kRCActive) != 0; }
    // The QTF's routing-client control message: four 32-bit words.
    void SetRCControl(int32_t notifyPreRouted, int32_t notifyPreCall, int32_t qvoActivate,
                      int32_t qtfRevision);
    // The QTF's routing-client call meters (its 8 words at offset 220 and 20 words at offset 264 of the
    // reported block, given as the block).
    void SendRCCallMeters(const std::vector<uint8_t>& qtfMeters);

    // The members of the state, by their names.
    uint32_t& m_RCServiceStatus = m_State.m_RCServiceStatus;
    int32_t& m_RCServiceRoutingClientID = m_State.m_RCServiceRoutingClientID;
    int32_t& m_RCServiceTransactionID = m_State.m_RCServiceTransactionID;
    int64_t& m_RCServiceActivatedTime = m_State.m_RCServiceActivatedTime;
    int32_t& m_ActiveRoutingClientTimeHalf = m_State.m_ActiveRoutingClientTimeHalf;
    int32_t& m_RCServiceTimeoutThreshold = m_State.m_RCServiceTimeoutThreshold;
    int32_t& m_RCServiceLateThreshold = m_State.m_RCServiceLateThreshold;
    int32_t& m_RCServiceTimeoutLimits = m_State.m_RCServiceTimeoutLimits;
    std::string& m_RCServiceName = m_State.m_RCServiceName;
    std::string& m_RCServiceCFGString = m_State.m_RCServiceCFGString;
    bool& m_RCServiceQVOActivate = m_State.m_RCServiceQVOActivate;
    int32_t& m_RCServiceQTFRevision = m_State.m_RCServiceQTFRevision;
    int32_t& m_RCDefaultMediaRoutingDomain = m_State.m_RCDefaultMediaRoutingDomain;
    bool m_NotifyPreRoutedCalls = false;
    bool m_NotifyDeviceTargetPreCall = false;

  private:
    RCServiceLink& m_Link;
    RoutingClient& m_Client;
};

// The texts of the routing-client events, added to the built-in message table once.
void AddRoutingEventTexts();
