// What routed calls do to the calls they route (route pending, the delayed clear and its dummy call-cleared
// event for the CTI clients), the routed call of a call that clears while its route is pending, and the
// routing client's members of a pre-routed call (PreRoutedCallMember) with the link a pre-routed call holds
// on its IVR call.
#include "routing/routed_call_providers.h"

#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "model/call/call.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/routing_client.h"
#include "platform/byte_order.h"
#include "routing/routing_support.h"
#include "routing/translation_routes.h"

IMPLEMENT_STD_CLASS(PreRoutedCallMember, StdObject)

namespace {

using routing_support::Block;
using routing_support::Flags;

// The holder bit of a pre-routed call's link on its IVR call.
constexpr uint32_t kHolderPreRoutedCall = 0x100;

// Reads the same route message flag as the answers' traces; without a global object nothing is
// traced.
bool TraceRoutedCallMessages() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
}

// Null covers a base that is not a Peripheral, an unknown call id and an entry that is not a Call,
// so callers need one test only.
Call* CallOf(PeripheralBase& base, int32_t callID) {
    auto* peripheral = dynamic_cast<Peripheral*>(&base);
    return peripheral != nullptr ? dynamic_cast<Call*>(peripheral->Calls().FindCall(callID)) : nullptr;
}

// The call of a removed routed call: active by its connection, else cleared, else kept for wrap-up data.
Call* CallOfRoutedCall(Peripheral& peripheral, const RoutedCallObj& routedCall) {
    const RoutedConnection& connection = routedCall.GetConnection();
    ConnectionKey key{connection.callID, connection.deviceID, connection.deviceIDType};
    PeripheralCallLists& calls = peripheral.Calls();
    // The full connection is tried first as the closest match. The call id alone comes next, for
    // an active call whose connection no longer matches the one the routed call stored.
    if (auto* call = dynamic_cast<Call*>(calls.FindCallByConnectionID(key))) return call;
    if (auto* call = dynamic_cast<Call*>(calls.FindCall(connection.callID))) return call;
    if (auto* call = dynamic_cast<Call*>(calls.FindClearedCall(connection.callID))) return call;
    return dynamic_cast<Call*>(calls.FindWrapupDataCall(connection.callID));
}

// The cause of the dummy call-cleared event, from the call's event cause or ring-no-answer reason.
int32_t DummyClearedCause(const Call& call) {
    // The tests run in order and the first hit wins: event cause 1062 with reason 7 gives 54, not
    // 58. Causes 1058, 1059, 1060 and 1062 pair with reasons 7, 8, 9 and 10, while 1061 has no
    // matching reason.
    const int32_t cause = call.GetEventCause();
    const int32_t reason = call.GetRNAReasonCodeReceived();
    if (cause == 1058 || reason == 7) return 54;
    if (cause == 1059 || reason == 8) return 55;
    // The one case that depends on the call's state: a connected call reports 54, any other state
    // 56. The state therefore has to be read before the call is cleared.
    if (cause == 1060 || reason == 9) return call.GetState() == CS_CONNECT ? 54 : 56;
    if (cause == 1061) return 57;
    if (cause == 1062 || reason == 10) return 58;
    return -1;
}

void FireDummyCallCleared(Peripheral& peripheral, const RoutedCallObj& routedCall, Call& call) {
    if (TraceRoutedCallMessages())
        LNQTraceMessage(
            "RemoveRoutedCall - !INFORM! Firing Dummy Call Cleared Event to CTI Clients for Call=%ld",
            static_cast<long>(call.GetCallID()));
    // The static image is refilled for each event, so a second event must not be built while the
    // first is still being sent.
    static CSTAImage image{};
    PrepareCSTAEventTemplate(image, static_cast<uint16_t>(peripheral.GetPeripheralID()), CSTA_CALL_CLEARED);
    uint8_t* body = image.bytes + kCSTAImageFixedPart;
    const RoutedConnection& connection = routedCall.GetConnection();
    // The connection comes from the routed call rather than from the call, so clients see the ids
    // the route was requested with.
    platform::StoreU32(body + kCSTACallClearedConnection + kCSTAConnectionCallID,
                       static_cast<uint32_t>(connection.callID));
    // The whole field is zeroed first and at most its size less one is copied, so a short device
    // id leaves no old characters behind it and a long one is cut but still ends in a NUL.
    std::memset(body + kCSTACallClearedConnection + kCSTAConnectionDeviceID, 0, kCSTADeviceIDSize);
    std::memcpy(body + kCSTACallClearedConnection + kCSTAConnectionDeviceID, connection.deviceID.data(),
                std::min(connection.deviceID.size(), kCSTADeviceIDSize - 1));
    platform::StoreU32(body + kCSTACallClearedConnection + kCSTAConnectionDeviceIDType,
                       static_cast<uint32_t>(connection.deviceIDType));
    platform::StoreU32(body + kCSTACallClearedLocalConnectionInfo, 0);
    platform::StoreU32(body + kCSTACallClearedCause, static_cast<uint32_t>(DummyClearedCause(call)));
    CSTADisplayCallEventReports(image, CSTA_CALL_CLEARED);
    // The relay also takes the connection as a separate record, which must name the same call,
    // device and device type as the event body.
    CSTAConnectionRecord record;
    MakeConnectionIDRecord(&record, connection.callID, connection.deviceID.c_str());
    record.deviceIDType = connection.deviceIDType;
    SendCTICSTAMessage(&record, 0, nullptr, image, &call, nullptr, "");
}

class CallsOfRoutedCalls : public RoutedCallCalls {
  public:
    bool FindRoutedCallXRefID(PeripheralBase& peripheral, int32_t callID,
                              int32_t* crossReferenceID) override {
        Call* call = CallOf(peripheral, callID);
        // False means that no call was found, and the output is left alone. True says nothing
        // about a route: a call whose routed call has been removed gives -1. A null pointer asks
        // only whether the call exists.
        if (call == nullptr) return false;
        if (crossReferenceID != nullptr) *crossReferenceID = call->GetRoutedCallObjXRefID();
        return true;
    }
    void SetRoutePending(PeripheralBase& peripheral, int32_t callID, int32_t crossReferenceID) override {
        Call* call = CallOf(peripheral, callID);
        if (call == nullptr) return;
        // The pending mark and the cross-reference id are set together here and taken back
        // together in RoutedCallRemoved; changing just one would leave the call pointing at a
        // route it does not wait for.
        call->SetRoutePending();
        call->SetRoutedCallObjXRefID(crossReferenceID);
    }
    void RoutedCallRemoved(PeripheralBase& base, RoutedCallObj& routedCall) override {
        auto* peripheral = dynamic_cast<Peripheral*>(&base);
        if (peripheral == nullptr) return;
        Call* call = CallOfRoutedCall(*peripheral, routedCall);
        if (call == nullptr) return;
        // Both are reset before the delayed clear below, so that Cleared runs on a call that no
        // longer waits for this route.
        call->ClearRoutePending();
        call->SetRoutedCallObjXRefID(-1);
        const Call* original = call->GetConsultationOriginalCall();
        // A transfer fired on the consultation's original call counts as well as one on the call
        // itself.
        const bool transferFired =
            CSTAIsTransferFired(call) || (original != nullptr && CSTAIsTransferFired(original));
        // A call that has not cleared meanwhile and has seen no transfer lives on; only its route
        // state was reset.
        if (!routedCall.IsCleared() && !transferFired) return;
        // Delayed clear: the call cleared while its route was pending.
        if (call->IsNetworkOpInProgress()) call->ClearNetworkOpInProgress();
        if (TraceRoutedCallMessages())
            LNQTraceMessage("RemoveRoutedCall:: perform DELAYED_CLEAR XrefID=%d CallID=%d",
                            routedCall.GetCrossReferenceID(), call->GetCallID());
        QVOCtrlBlock* block = Block();
        // Sent before Cleared, because the event takes its cause from the call's present state and
        // hands the call itself to the relay. With no CTI server there is nobody to tell.
        if (block != nullptr && block->GetNumCTIServers() > 0)
            FireDummyCallCleared(*peripheral, routedCall, *call);
        call->Cleared(0);
    }
};

// Neither the made-up transfer nor the QTF's transfer of a network blind transfer has fired on the call.
bool NoNetworkBlindTransferFired(const Call* call) {
    // A missing call gives false, so an absent original or consultation call does not delay the
    // clear by itself.
    return call != nullptr && !call->IsDummyTransferFired() && !call->IsQtfTransferFiredForNBT();
}

// The routed call of a call that clears with its route pending: found by the call's source connection, else
// by its routing cross-reference id. A network transfer's routed call keeps the call (its clearing is
// delayed until the routed call ends); otherwise a held translation route is given back and the routed call
// removed (24 when a translation route was released, else 0).
class RoutedCallClearing : public PostRouteClearing {
  public:
    // Returns 1 when the clear must wait for the routed call and 0 when the caller may go on,
    // which includes a call without a peripheral or routed call.
    int32_t ClearRoutedCall(Call& call) override {
        Peripheral* peripheral = call.GetPeripheral();
        if (peripheral == nullptr) return 0;
        RoutingClient& client = peripheral->RoutingClientOf();
        RoutedCallObj* routedCall = client.FindRoutedCallByCallID(call.GetSourceConnection().GetCallID());
        // Cross-reference id -1 means the call has none, so the second lookup is skipped.
        if (routedCall == nullptr && call.GetRoutingCrossRefID() != -1)
            routedCall = client.FindRoutedCall(call.GetRoutingCrossRefID());
        if (routedCall == nullptr) return 0;
        const Call* original = call.GetConsultationOriginalCall();
        const Call* consult = call.GetConsultationCall();
        // A network call id on the original call is enough, so a consultation call counts as
        // network even without one of its own.
        const bool network = call.HasNetworkRCID() || (original != nullptr && original->HasNetworkRCID());
        const bool networkConsult =
            call.IsNetworkConsult() || (consult != nullptr && consult->IsNetworkConsult());
        if (network) {
            if (networkConsult) {
                // Once the QTF's transfer for the network consult has fired there is nothing to
                // wait for, and control falls through to the release below.
                if (!call.IsQtfTransferFiredForNCT()) {
                    // This mark is what RoutedCallRemoved later tests to finish the clear; without
                    // it the call would get no delayed clear unless a transfer had fired.
                    routedCall->SetCleared();
                    call.SetFlag(CallFlag::NetworkOpInProgress);
                    if (TraceRoutedCallMessages())
                        LNQTraceMessage(
                            "Cleared: PostRoute pending for Network Consult, set DELAYED_CLEAR XrefID=%d "
                            "CID=%d",
                            routedCall->GetCrossReferenceID(), call.GetCallID());
                    return 1;
                }
            } else if (NoNetworkBlindTransferFired(&call) || NoNetworkBlindTransferFired(original) ||
                       NoNetworkBlindTransferFired(consult)) {
                routedCall->SetCleared();
                if (TraceRoutedCallMessages())
                    LNQTraceMessage("Cleared: PostRoute pending, set DELAYED_CLEAR XrefID=%d CID=%d",
                                    routedCall->GetCrossReferenceID(), call.GetCallID());
                return 1;
            }
        }
        // The translation route is released first, while the routed call that leads to it is still
        // there, and the result picks the removal type.
        const int32_t released = ReleaseTranslationRouteOfRoutedCall(*peripheral, routedCall);
        // A network consult call gives its translation route back but leaves the routed call in
        // the client.
        if (!networkConsult)
            client.RemoveRoutedCall(routedCall, released != 0 ? kRemovalAll : kRemovalRouterAnswered);
        return 0;
    }
};

class RoutingClientMembers : public PreRoutedCallMembers {
  public:
    // The member is registered before it is handed out, and the caller later ends it through
    // Destroy rather than with delete.
    StdObjectBase* Create(int32_t routingClientID, const char* label) override {
        auto* member = new PreRoutedCallMember(routingClientID, label);
        member->Register();
        return member;
    }
    // Members arrive as plain base objects. One of another class yields -1 here and an empty label
    // in LabelOf, and SetLabel ignores it.
    int32_t RoutingClientIDOf(const StdObjectBase& member) override {
        const auto* own = dynamic_cast<const PreRoutedCallMember*>(&member);
        return own != nullptr ? own->GetRoutingClientID() : -1;
    }
    std::string LabelOf(const StdObjectBase& member) override {
        const auto* own = dynamic_cast<const PreRoutedCallMember*>(&member);
        return own != nullptr ? own->GetRouteSelected() : std::string();
    }
    void SetLabel(StdObjectBase& member, const char* label) override {
        if (auto* own = dynamic_cast<PreRoutedCallMember*>(&member)) own->SetRouteSelected(label);
    }
    void Destroy(StdObjectBase* member) override { DestroyObject(member); }
};

class IVRCallLinks : public PreRoutedCallCalls {
  public:
    // Each link should be matched by one ReleaseIVRCall with the same holder bit, since the
    // reference is what the pre-routed call holds on the call. Objects that are not calls are
    // ignored in both.
    void LinkIVRCall(StdObjectBase* object) override {
        if (auto* call = dynamic_cast<Call*>(object)) call->AddReference(kHolderPreRoutedCall);
    }
    void ReleaseIVRCall(StdObjectBase* object) override {
        if (auto* call = dynamic_cast<Call*>(object)) call->RemoveReference(kHolderPreRoutedCall);
    }
};

}  // namespace

// ---- PreRoutedCallMember ----

PreRoutedCallMember::PreRoutedCallMember(int32_t routingClientID, const char* label)
    : m_RoutingClientID(routingClientID), m_RouteSelected(label != nullptr ? label : "") {}

// Version 0 or below defines the base fields only. The base is given 0 for its statics, whatever
// the caller asked for.
void PreRoutedCallMember::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_RoutingClientID, FT_LONG);
    STD_FIELD(m_RouteSelected, FT_STD_STRING);
    (void)withStatics;
}

// The setters receive plain pointers, so the providers are static and outlive every later use.
// They keep no data of their own, and a repeated call installs the same four objects again.
void InstallRoutedCallProviders() {
    static CallsOfRoutedCalls calls;
    static RoutedCallClearing clearing;
    static RoutingClientMembers members;
    static IVRCallLinks links;
    SetRoutedCallCalls(&calls);
    SetPostRouteClearing(&clearing);
    SetPreRoutedCallMembers(&members);
    SetPreRoutedCallCalls(&links);
}
