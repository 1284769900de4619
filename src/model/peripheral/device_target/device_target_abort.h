// The abort of a pre-call that the router announced for a device target (a network target standing for an
// agent's device): the central controller, the CTI clients and, for a requery call, the QTF are told, and
// the pending pre-routed call is removed. Main thread only.
//
// Peripheral::DeviceTargetAbort's order of work:
//   1. the pending pre-routed call of the network target in the media routing domain; without one and with
//      an agent (1 or more), the one of that agent and router call key. None: nothing at all happens.
//   2. a call that is not a requery call: the abort notice to the central controller (peripheral-data
//      type 33, controller/pre_routed/pre_routed_services.h) and then its dummy termination call detail;
//   3. every present CTI client receives DeviceTargetAbortInd (below). A message whose extension fails its
//      VString check is dropped alone, traced (category 4); the other clients and steps 4-5 go on, so the
//      removal is finished and no later timeout sends a second notice or a second dummy record;
//   4. a requery call, with the QTF active and the peripheral's m_NotifyDeviceTargetPreCall set: the
//      requery notice to the QTF (CSTA private event, notification code 20 @0, router call key day @4,
//      sequence number @8, network target ID @12, the rest of the 2872-byte block zero);
//   5. the call leaves the domain's pending calls: a non-requery call goes back to the pool, a requery
//      call is filed in the pending ring-no-answer abort list (traced under bit 0x40).
//
// DeviceTargetAbortInd: CTI channel message type 36 (class 17) to each CTI client's XRB handle, sub-header
// 255; body, little-endian, zero-filled first: @0 int32 CTI client number, then the record @4 int32
// peripheral ID, @8 int32 router call key day, @12 int32 sequence number, @16 int32 the caller's value,
// @20 4 bytes zero, @24 int32 network target ID, @28 VString extension of the device target's agent (empty
// when there is none): u16 length, the characters, zero bytes up to (length + 6) & ~3 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller/router_call_key.h"
#include "controller/seams/installed.h"

class Peripheral;
class PeripheralPreRoutedCall;

// A device target of the controller as a call at it needs it: whether it exists, whether an agent is
// assigned to it, that agent's skill target ID and its extension (none: not logged into a valid one).
struct DeviceTargetAgent {
    bool found = false;
    bool hasAgent = false;
    int32_t agentSkillTargetID = -1;
    std::optional<std::string> extension;
};
// An agent of the peripheral found by skill target ID, with its instrument (none: not logged into a
// valid extension).
struct PeripheralAgentInstrument {
    bool found = false;
    std::optional<std::string> instrument;
};

// Where a peripheral's pending device-target pre-calls are kept per media routing domain (the peripheral
// reporting's per-MRD lists provide it). The default keeps domain 1 in the peripheral's pending pre-routed
// call list and knows no other domain.
class PreCallDomainLists {
  public:
    virtual ~PreCallDomainLists() = default;
    virtual PeripheralPreRoutedCall* FindByRouterCallKey(Peripheral& peripheral, int32_t mrDomainID,
                                                         const RouterCallKey& key);
    virtual PeripheralPreRoutedCall* FindByNetworkTarget(Peripheral& peripheral, int32_t mrDomainID,
                                                         int32_t networkTargetID);
    virtual PeripheralPreRoutedCall* FindByAgent(Peripheral& /*peripheral*/, int32_t /*mrDomainID*/,
                                                 int32_t /*agentSkillTargetID*/,
                                                 const RouterCallKey& /*key*/) {
        return nullptr;
    }
    virtual void Remove(Peripheral& peripheral, int32_t mrDomainID, PeripheralPreRoutedCall& call);
};
// The programs install the peripheral reporting's per-MRD lists (InstallPreRoutedCallLists); tests install
// doubles or keep the default.
QVO_SEAM(PreCallDomainLists)

// The pending pre-routed calls of a peripheral filed per media routing domain, the device targets' agents
// and the termination records of the reporting: the agent model and the reporting install the provider.
// The default keeps the pre-calls where PreCallDomainLists says, finds the device targets of the control
// block without their agents, knows no agent extension and registers no router call key; it hands the dummy
// record of a controller's pre-routed call to the record streams.
class DeviceTargetPreCalls {
  public:
    virtual ~DeviceTargetPreCalls() = default;
    virtual PeripheralPreRoutedCall* FindByRouterCallKey(Peripheral& peripheral, int32_t mrDomainID,
                                                         const RouterCallKey& key);
    virtual DeviceTargetAgent DeviceTargetOf(Peripheral& peripheral, int32_t networkTargetID);
    virtual PeripheralAgentInstrument AgentOf(Peripheral& /*peripheral*/, int32_t /*agentSkillTargetID*/) {
        return {};
    }
    // The controller learns the router call key with the pre-routed call's sequence number.
    virtual void RegisterRouterCallKey(Peripheral& /*peripheral*/, const RouterCallKey& /*key*/,
                                       int32_t /*sequenceNumber*/) {}
    virtual PeripheralPreRoutedCall* FindByNetworkTarget(Peripheral& peripheral, int32_t mrDomainID,
                                                         int32_t networkTargetID);
    virtual PeripheralPreRoutedCall* FindByAgent(Peripheral& peripheral, int32_t mrDomainID,
                                                 int32_t agentSkillTargetID, const RouterCallKey& key);
    virtual void Remove(Peripheral& peripheral, int32_t mrDomainID, PeripheralPreRoutedCall& call);
    // The extension of the agent of the device target, empty when there is none.
    virtual std::string AgentExtensionOfTarget(Peripheral& /*peripheral*/, int32_t /*networkTargetID*/) {
        return "";
    }
    // The dummy termination record of the pending pre-routed call (dummy_termination_records.h).
    virtual void SendDummyTerminationCallDetail(Peripheral& peripheral, PeripheralPreRoutedCall& call,
                                                int32_t networkTargetID, int32_t value);
};
// The programs install the agent model's lookup (model/device_target_agents) as its provider; tests install
// doubles.
QVO_SEAM(DeviceTargetPreCalls)

namespace device_target_abort_ind {

inline constexpr uint8_t kType = 36;
inline constexpr uint8_t kSubHeader = 255;
inline constexpr int32_t kRequeryNotificationCode = 20;

// The body for one CTI client; none when the extension fails its VString check.
std::optional<std::vector<uint8_t>> Build(int32_t ctiClient, int32_t peripheralID, const RouterCallKey& key,
                                          int32_t value, int32_t networkTargetID,
                                          const std::string& extension);

}  // namespace device_target_abort_ind

// The device-target abort notice of a pre-call the router replaced or gave up (Peripheral::
// SendNotifyDeviceTargetAbort): to every present CTI client DEVICE_TARGET_ABORT_IND (CTI channel type 36,
// sub-header 255), body, little-endian, zero-filled first: @0 int32 CTI client number (the header), then the
// record @4 peripheral id, @8 router call key day, @12 router call id, @16 router call key sequence number,
// @20 reason, @24 peripheral target id, @28 the device text as a VString (u16 length, the characters, zero
// bytes up to (length + 6) & ~3 bytes; empty for none). A device text that fails its VString check drops the
// notice (traced, category 4) and nothing more is sent. Then, with the QTF active and the peripheral taking
// device-target aborts, the QTF's notice (CSTA private event, code 20 @0, day @4, router call id @8,
// peripheral target id @12, the rest of the 2872-byte block zero).
namespace device_target_abort_notice {
std::optional<std::vector<uint8_t>> Build(int32_t ctiClient, int32_t peripheralID, const RouterCallKey& key,
                                          int32_t sequenceNumber, int32_t reason, int32_t peripheralTargetID,
                                          const std::string& device);
}  // namespace device_target_abort_notice
void SendNotifyDeviceTargetAbort(Peripheral& peripheral, int32_t reason, int32_t dayOfCall,
                                 int32_t routerCallID, int32_t sequenceNumber, int32_t peripheralTargetID,
                                 const char* device);

// See above. `ignored` is accepted for the callers and not used.
void DeviceTargetAbort(Peripheral& peripheral, int32_t mrDomainID, int32_t day, int32_t sequence,
                       int32_t value, int32_t networkTargetID, int32_t ignored, int32_t agentSkillTargetID);
