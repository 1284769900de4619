// What call-source matching asks of the calls it links (one provider: the call model). Calls are the call
// model's own class, declared forward; the default knows nothing of them (no ids, no texts) and changes
// nothing, so without the call model only the components themselves are matched and unfiled.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Call;
class PeripheralBase;
class VRUComponent;

class CallSourceCalls {
  public:
    virtual ~CallSourceCalls() = default;
    virtual int32_t GetCallID(const Call* /*call*/) { return -1; }
    virtual PeripheralBase* GetPeripheral(const Call* /*call*/) { return nullptr; }
    // The routing cross-reference ID (-1 none) and the router dialogue ID of the call's VRU leg.
    virtual int32_t GetRoutingXRefID(const Call* /*call*/) { return -1; }
    virtual void SetRoutingXRefID(Call* /*call*/, int32_t /*id*/) {}
    virtual int32_t GetVRURouterDialogID(const Call* /*call*/) { return -1; }
    // The call's called (DN) and calling (ANI) numbers.
    virtual std::string GetDN(const Call* /*call*/) { return {}; }
    virtual std::string GetANI(const Call* /*call*/) { return {}; }
    // The call's user-to-user data as text (empty: none).
    virtual std::string GetUserToUserData(const Call* /*call*/) { return {}; }
    virtual void SetVRUComponent(Call* /*call*/, VRUComponent* /*component*/) {}
    // The VRU component the call holds (none: none, or not a component).
    virtual VRUComponent* GetVRUComponent(const Call* /*call*/) { return nullptr; }
    // Hands the IVR context of `from` to `to` (Call::TransferIVRContext with the two flags).
    virtual void TransferIVRContext(Call* /*to*/, Call* /*from*/, int32_t /*flag1*/, int32_t /*flag2*/) {}
    // Makes `call` the active CTI call between the two (Call::SetActiveCTICall).
    virtual void SetActiveCTICall(Call* /*call*/, Call* /*other*/) {}
    // Ends the call at once (Call::EndCall with the two flags): a call a deleted VRU component still held.
    virtual void EndCall(Call* /*call*/, int32_t /*markFailed*/, int32_t /*notifyCTI*/) {}
};

// The programs install the call model's calls as the provider (InstallCallSourceProviders, with the IVR
// links); the VRU router dialogue id of an IVR leg (traced only) keeps the default -1 until the VRU legs'
// dialogues are kept on the call. Without a provider the default knows no call ids or texts and changes
// nothing (tests install doubles).
QVO_SEAM(CallSourceCalls)
