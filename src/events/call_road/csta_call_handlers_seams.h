// What the call handlers ask of the subsystems above them when a call is offered: the IVR link's steps for a
// call at a call manager's CTI port or route point, at an IVR port, or queued at the IVR through its VRU
// component; and the routing client's match of an arriving call with its pre-routed call. Each is a small
// interface whose provider the program installs; the defaults handle nothing, so a call offered there goes
// on as an ordinary one. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Call;
class Peripheral;
class PeripheralPreRoutedCall;
class Trunk;
struct CSTAExtendedDevice;
struct CSTAImage;

// Which event brought the call to a CTI port.
enum class CallPortEvent { kOffered, kAlerting, kEstablished };

// The call matrices and VRU components of the IVR link (the KQ-wide IVR link provides it). Each "true"
// means that the call is handled there (it is in queue at the IVR): the handler then leaves the call's
// state alone and relays nothing.
class IVRCallPorts {
  public:
    virtual ~IVRCallPorts() = default;
    // A call-manager call offered, alerting or established at the CTI port `port` (its device id).
    virtual bool CallAtCTIPort(Peripheral& /*callManager*/, Call& /*call*/, const std::string& /*port*/,
                               CallPortEvent /*event*/) {
        return false;
    }
    // A call-manager call offered at the route point `routePoint` (its device id).
    virtual bool CallArrivalAtWLK(Peripheral& /*callManager*/, Call& /*call*/,
                                  const std::string& /*routePoint*/) {
        return false;
    }
    // A call offered at an IVR port, with the peripheral target id text the IVR gave ("P..."; empty for
    // none).
    virtual void CallArrivalAtIVR(Peripheral& /*ivr*/, Call& /*call*/, const std::string& /*ptid*/) {}
    // Whether the call's VRU component has the call in queue at the IVR (default matching method).
    virtual bool IsQueuedAtIVR(Call& /*call*/) { return false; }
    // The trunk that an IVR port of a simplified KQ (client type 51 or 54) is: a trunk of a call manager's
    // CTI port group with that number (the one that has the dialed number configured first); none.
    virtual Trunk* FindOwnedTrunk(Peripheral& /*ivr*/, int32_t /*trunkNumber*/,
                                  const char* /*dialedNumber*/) {
        return nullptr;
    }
    // The CTI port `port` (a device of id type 73) of a call manager released its connection (KQ client
    // type 51 or 52).
    virtual void ConnectionClearedAtCTIPort(Peripheral& /*callManager*/, const std::string& /*port*/) {}
    // The call-manager call at the IVR's conference that an event of a call manager's peripheral means when
    // it names the conference controller `controller`: the call of the controller's party of the event's
    // call id `callID` at `device` (the event's called or last redirection device), or none.
    virtual Call* ConferencePartyCallAtIVR(Peripheral& /*peripheral*/, Call& /*controller*/,
                                           int32_t /*callID*/, const CSTAExtendedDevice& /*device*/) {
        return nullptr;
    }
};
// The IVR link (routing/ivr_link) installs the provider; tests install doubles.
QVO_SEAM(IVRCallPorts)

// The routing client's match of a call arriving at a device target with the pre-routed call the router
// announced for it: the call takes the router call key, variables and ECC, and the pre-routed call goes.
class PreRoutedCallArrivals {
  public:
    virtual ~PreRoutedCallArrivals() = default;
    virtual void ProcessDeviceTargetCallArrival(Peripheral& /*peripheral*/, Call& /*call*/,
                                                const CSTAImage& /*event*/,
                                                PeripheralPreRoutedCall& /*pre*/) {}
    // The short merge of a call that starts at the device target `deviceTargetID`: the voice pre-call the
    // router announced for that target gives the call its caller-entered digits, variables and ECC, and
    // goes.
    virtual void MatchDeviceTargetPreCall(Peripheral& /*peripheral*/, Call& /*call*/,
                                          const CSTAImage& /*event*/, int32_t /*deviceTargetID*/) {}
};
// The routing client's pre-route and pre-call processing (routing/pre_calls) installs the provider; tests
// install doubles.
QVO_SEAM(PreRoutedCallArrivals)

// The routing client's hand-back of a network consultation: the original call `held` of a new local
// consultation still has the network consult call `active` as its consultation; both go back to the network
// (the router is asked to reconnect them) before the local consultation is linked.
class NetworkConsultReconnection {
  public:
    virtual ~NetworkConsultReconnection() = default;
    virtual void ReconnectNCTCall(Peripheral& /*peripheral*/, Call& /*held*/, Call& /*active*/) {}
};
// The routing client (routing/nct_events) installs the provider; tests install doubles.
QVO_SEAM(NetworkConsultReconnection)
