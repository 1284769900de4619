// The routing client of a peripheral: the route requests waiting for the router's answer (the pending list
// of RoutedCallObjs, oldest first, taken from its own pool), the meters of the router's answers (responses,
// errors, late and exceeded answers, the mean and a 100 ms histogram), the VXRT message meters, the time-out
// of requests the router never answers, the congestion data and treatment mode, and the counter behind the
// CTI cross-reference ids. The peripheral creates it and owns it; it travels with the peripheral to the
// partner side. What a routed call does to its call (route pending, the delayed clear) is asked of the
// RoutedCallCalls provider. Every decision uses the controller's synchronised time. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "controller/seams/installed.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/peripheral/routing/routed_call.h"

class PeripheralBase;

namespace vxrt {
class VXRTBaseMSG;
}

// Removal types of routed calls: the router answered; the monitor timed the request out; all requests
// removed or the held translation route released. Any other value counts as an answer in error.
inline constexpr int32_t kRemovalRouterAnswered = 0;
inline constexpr int32_t kRemovalMonitorTimeout = 78;
inline constexpr int32_t kRemovalAll = 24;

// The 86 VXRT meters of a routing client, by index (NewCall 0 ... DropConnectionConf 33, label types 40 to
// 48, call events 49 to 54, congested requests 63, highest congestion level 64, congested seconds 65).
inline constexpr size_t kNumVXRTMeters = 86;
using VXRTMeterWords = std::array<uint32_t, kNumVXRTMeters>;
inline constexpr size_t kMeterNewCall = 0;
inline constexpr size_t kMeterCongestedRequests = 63;
inline constexpr size_t kMeterHighestCongestionLevel = 64;
inline constexpr size_t kMeterCongestedSeconds = 65;
inline constexpr size_t kNumHistogramBuckets = 20;

// What a routed call does to the call it routes (the call model sits above the peripheral model). The
// routing client installs the provider; the default knows no call.
class RoutedCallCalls {
  public:
    virtual ~RoutedCallCalls() = default;
    // False when the peripheral has no call with the id; else the cross-reference id of the routed call the
    // call already has (-1 none).
    virtual bool FindRoutedCallXRefID(PeripheralBase& /*peripheral*/, int32_t /*callID*/,
                                      int32_t* /*crossReferenceID*/) {
        return false;
    }
    // The call carries the route-pending status and the routed call's cross-reference id.
    virtual void SetRoutePending(PeripheralBase& /*peripheral*/, int32_t /*callID*/,
                                 int32_t /*crossReferenceID*/) {}
    // The routed call left the pending list: its call (active, cleared or kept for wrap-up data) drops the
    // route-pending status, and a call that cleared meanwhile is cleared for good (delayed clear).
    virtual void RoutedCallRemoved(PeripheralBase& /*peripheral*/, RoutedCallObj& /*routedCall*/) {}
};
QVO_SEAM(RoutedCallCalls)

// The third-party request of a CTI client that a routed call answers, failed with REQUEST_TIMEOUT_REJECTION
// (78) and removed. The programs install the CTI clients' third-party services (TPServices) as the provider
// (InstallTPServices); the default finds no invocation (tests install doubles).
class RoutedCallInvocations {
  public:
    virtual ~RoutedCallInvocations() = default;
    virtual void AbortTPInvocation(PeripheralBase& /*peripheral*/, int32_t /*qvoInvokeID*/) {}
};
QVO_SEAM(RoutedCallInvocations)

class RoutingClient : public StdObject {
    DECLARE_STD_CLASS(RoutingClient)
  public:
    // For state transfer: no peripheral and no pool (both come with the received state).
    RoutingClient();
    // The routing client of the peripheral (none: a client of its own, as tests use), with its pool.
    explicit RoutingClient(PeripheralBase* peripheral);
    // Frees the pending routed calls (their calls are not touched) and deletes the pool.
    ~RoutingClient() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // ---- configuration ----
    void SetPeripheral(PeripheralBase* peripheral) { m_Peripheral = peripheral; }
    void SetTimeouts(int32_t timeoutThreshold, int32_t lateThreshold, int32_t timeoutLimit);
    // A mode from 0 to 5 is kept; any other value leaves 0 (traced).
    void SetCongestionTreatmentMode(int32_t mode);
    int32_t GetCongestionTreatmentMode() const { return m_CongestionTreatmentMode; }
    void SetDefaultLabel(const std::string& label) { m_DefaultLabel = label; }
    std::string GetDefaultLabel() const { return m_DefaultLabel; }
    void SetActive() { m_Active = 1; }
    void SetInactive() { m_Active = 0; }
    bool IsActive() const { return m_Active != 0; }

    // ---- the routed-call list ----
    // Registers a route request (Algorithms of the routing client): none when the service is inactive
    // without force, or the id is already pending (both counted as discarded), or the pool gives none. A
    // call (callID not -1, known to the peripheral) whose earlier routed call is still pending under
    // another id gets that routed call back, and nothing is registered.
    RoutedCallObj* AddRoutedCall(int32_t crossReferenceID, const RoutedConnection* connection, int32_t callID,
                                 bool force);
    RoutedCallObj* FindRoutedCall(int32_t crossReferenceID) const;
    RoutedCallObj* FindRoutedCallByCTICrossReferenceID(int32_t ctiCrossReferenceID) const;
    RoutedCallObj* FindRoutedCallByCallID(int32_t callID) const;
    // Unlinks it, counts the removal in the meters, releases its call and returns it to the pool.
    void RemoveRoutedCall(RoutedCallObj* routedCall, int32_t removalType);
    void RemoveRoutedCallByCrossReferenceID(int32_t crossReferenceID, int32_t removalType);
    // Every pending routed call, with removal type 24, its third-party request failed.
    void RemoveAllRoutedCalls();
    // The time-out scan: with a monitor time-out of 1 s or more, each request whose age (controller ms,
    // modulo 2^32) is at least the time-out is removed with removal type 78, oldest first.
    void MonitorRoutedCalls(int32_t timeoutSeconds);
    int32_t NextCTICrossReferenceID();
    int32_t GetNumRoutesPending() const { return m_NumRoutesPending; }
    const ObjectList& GetRoutesPendingList() const { return m_RoutesPendingList; }
    RoutedCallObj* NextRoutedCall(const RoutedCallObj* routedCall) const;
    RoutedCallObjPool* GetPool() const { return m_RoutedCallObjPool; }

    // ---- meters ----
    // The meter update of one removal (UPDATE_RC_METERS).
    void UpdateRCMeters(const RoutedCallObj& routedCall, int32_t removalType);
    // Counts one VXRT message to or from the router.
    void UpdateVXRTMeters(const vxrt::VXRTBaseMSG& msg);
    int32_t ComputeMeanResponse() const;
    int32_t ComputeTickCountMeanResponse() const;
    // Starts a new meter period (construction: the period starts at 0).
    void ResetMeters(bool construction = false);
    const VXRTMeterWords& GetVXRTMeters() const { return m_VXRTmeters; }
    const std::array<int32_t, kNumHistogramBuckets>& GetHistogram() const { return m_HistogramBuckets; }
    int32_t GetTranslationRouteAborted() const { return m_TranslationRouteAborted; }
    int32_t GetTranslationRouteTimedOut() const { return m_TranslationRouteTimedOut; }
    void CountTranslationRouteAborted() { ++m_TranslationRouteAborted; }
    void CountTranslationRouteTimedOut() { ++m_TranslationRouteTimedOut; }

    // ---- congestion ----
    void SetCongestionLevel(int32_t level);
    void ReportCongestionDuration();
    // Meter 63 (congested requests) and meter 0 (NewCall): one request answered by congestion treatment.
    void CountCongestedRequest();

    // The routing client's lines of the peripheral dump.
    void Dump(std::string& text) const;

    PeripheralBase* m_Peripheral = nullptr;
    RoutedCallObjPool* m_RoutedCallObjPool = nullptr;
    int32_t m_Active = 0;
    int32_t m_NumRoutesPending = 0;
    int32_t m_Responses = 0;
    int32_t m_RecvInError = 0;
    int32_t m_ExceededThreshold = 0;
    int32_t m_LateCalls = 0;
    int32_t m_MaxDelay = 0;
    int32_t m_CircularRouteResponses = 0;
    int32_t m_DiscardedCalls = 0;
    uint32_t m_MeterStartTime = 0;
    uint32_t m_ResponseTimeTotal = 0;
    uint32_t m_ResponseTickTotal = 0;  // not transferred
    int32_t m_TranslationRouteAborted = 0;
    int32_t m_TranslationRouteTimedOut = 0;
    int32_t m_TimeoutThreshold = 0;
    int32_t m_LateThreshold = 0;
    int32_t m_TimeoutLimitBaseTime = 0;
    int32_t m_TimeoutLimit = 0;
    uint32_t m_CTICrossReferenceID = 0;
    ObjectList m_RoutesPendingList;
    VXRTMeterWords m_VXRTmeters{};
    std::array<int32_t, kNumHistogramBuckets> m_HistogramBuckets{};
    int32_t m_CongestionTreatmentMode = -1;
    std::string m_DefaultLabel;
    uint64_t m_DateTimeCongested = 0;
    uint64_t m_CongestionDuration = 0;
    int32_t m_CongestionLevel = 0;
};

// The controller's synchronised time in ms, modulo 2^32 (the time of routed calls).
uint32_t RoutingClientNowMs();
