// What a pre-routed call needs of the subsystems above the controller core, each a small one-provider
// interface with a default that keeps the call consistent (controller/seams/installed.h):
// - PreRoutedCallPeripherals (peripheral call bookkeeping and reporting): the pending ring-no-answer abort
//   list, the dummy termination record, and the peripheral's call of a connection;
// - PreRoutedCallCalls (call model): the link a pre-routed call holds on its IVR call;
// - PreRoutedCallMembers (routing client): the route-selected member of one routing client.
// And the sender of DEVICE_TARGET_ABORT_IND with its body layout. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/pre_routed/pre_routed_call.h"
#include "controller/seams/installed.h"

class PeripheralBase;
class StdObjectBase;

class PreRoutedCallPeripherals {
  public:
    virtual ~PreRoutedCallPeripherals() = default;
    // Files a received call (its m_PendingRNADTAbortInd set) in the peripheral's pending ring-no-answer
    // abort list again, linked through m_PendingRNADTAbortIndThreadedList; the transferred
    // m_QueueInitTime is kept (both sides of a pair hold the same value).
    virtual void RefilePendingRNAAbortCall(PeripheralBase& /*peripheral*/, QVOPreRoutedCall& /*call*/) {}
    // Files a received call that has a call source (a route request of the peripheral waiting for the
    // router's pre-route) in the peripheral's pending pre-routed call list again; the list's count came
    // with the peripheral.
    virtual void RefilePendingACDRequest(PeripheralBase& /*peripheral*/, QVOPreRoutedCall& /*call*/) {}
    // Files a received legacy pre-call (it holds its route-selected label) in the peripheral's list of
    // legacy pre-calls again.
    virtual void RefileLegacyPreCall(PeripheralBase& /*peripheral*/, QVOPreRoutedCall& /*call*/) {}
    // The termination call detail of a pre-routed call that never became a peripheral call.
    virtual void SendDummyTerminationCallDetail(PeripheralBase& /*peripheral*/, QVOPreRoutedCall& /*call*/,
                                                int32_t /*networkTargetID*/, int32_t /*value*/) {}
    // The peripheral's call with the connection, or none.
    virtual StdObjectBase* FindCall(PeripheralBase& /*peripheral*/, const ConnectionID& /*connection*/) {
        return nullptr;
    }
};
// The programs install the peripheral's call bookkeeping (InstallPreRoutedCallPeripherals): the refiling,
// the call of a connection and the dummy termination record, which it hands to the peripheral's record
// streams (tests install doubles).
QVO_SEAM(PreRoutedCallPeripherals)

class PreRoutedCallCalls {
  public:
    virtual ~PreRoutedCallCalls() = default;
    // Takes a link on the IVR call a pre-routed call holds.
    virtual void LinkIVRCall(StdObjectBase* /*call*/) {}
    // Drops the pre-routed call's link on its IVR call without ending the call.
    virtual void ReleaseIVRCall(StdObjectBase* /*call*/) {}
};
// The programs install the routing client's provider (InstallRoutedCallProviders): the link is a reference
// held on the call under its own holder bit (tests install doubles).
QVO_SEAM(PreRoutedCallCalls)

// The routing client's PreRoutedCallMember: an object of the model holding a routing client ID and its
// route-selected label. The default makes none (no label is kept).
class PreRoutedCallMembers {
  public:
    virtual ~PreRoutedCallMembers() = default;
    // A new member (not yet registered), or none.
    virtual StdObjectBase* Create(int32_t /*routingClientID*/, const char* /*label*/) { return nullptr; }
    virtual int32_t RoutingClientIDOf(const StdObjectBase& /*member*/) { return -1; }
    virtual std::string LabelOf(const StdObjectBase& /*member*/) { return ""; }
    virtual void SetLabel(StdObjectBase& /*member*/, const char* /*label*/) {}
    virtual void Destroy(StdObjectBase* /*member*/) {}
};
// The programs install the routing client's PreRoutedCallMember (InstallRoutedCallProviders); without it no
// member is made and no label kept (tests install doubles).
QVO_SEAM(PreRoutedCallMembers)

// DEVICE_TARGET_ABORT_IND (peripheral-data class 130, type 33), body of 24 bytes, little-endian, zero-filled
// first: uint16 peripheral ID at 0, bytes 2-3 zero, int32 router call key date at 4, int32 router call ID at
// 8, int32 peripheral (network) target ID at 12, int32 media routing domain ID at 16, bytes 20-23 zero.
namespace device_target_abort {
inline constexpr uint8_t kClass = 130;
inline constexpr uint8_t kType = 33;
inline constexpr size_t kBodySize = 24;
inline constexpr size_t kPeripheralID = 0;
inline constexpr size_t kRouterCallKeyDate = 4;
inline constexpr size_t kRouterCallID = 8;
inline constexpr size_t kPeripheralTargetID = 12;
inline constexpr size_t kMRDomainID = 16;

std::array<uint8_t, kBodySize> Build(int32_t peripheralID, const RouterCallKey& key,
                                     int32_t peripheralTargetID, int32_t mrDomainID);
}  // namespace device_target_abort

// Sends one DEVICE_TARGET_ABORT_IND body to the central controller (the KQ agent's XRB handle in the
// sub-header); the default builds it with QVOOutput.
class DeviceTargetAbortSender {
  public:
    virtual ~DeviceTargetAbortSender() = default;
    virtual void Send(const std::array<uint8_t, device_target_abort::kBodySize>& body);
};
// Its default is the real behaviour: the programs install it as the provider (tests install doubles).
QVO_SEAM(DeviceTargetAbortSender)
