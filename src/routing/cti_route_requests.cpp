/*
 * Carries a CTI client's consultation, transfer or make-call request through post-routing, from
 * the message to the router's answer. CTIRouteRequest turns the message into a CTIRouteInput and
 * hands it to the route requests of the peripheral. The invocation, looked up by its QVO invoke
 * id, is the state that both directions share: it keeps the client's message until the request is
 * sent again with the router's label, confirmed here or failed. Network transfers use the same
 * routing client, but only to keep entries for their calls. InstallCtiRouteRequests has to run
 * before the third-party handlers can reach the two process-wide objects.
 */
#include "routing/cti_route_requests.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "cti/third_party/tp_services.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/third_party/net_take_back.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_request_handlers.h"
#include "events/third_party/tp_request_seams.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/routing/routing_client.h"
#include "routing/peripheral_routing.h"
#include "routing/route_request_sequence.h"

namespace cti_route_requests_impl {

// 40 characters and a closing zero. Ten of them make a packed block of 410 bytes in which variable
// i starts at i * 41, so the third one starts at byte 82.
constexpr size_t kVariableSize = 41;
constexpr int32_t kVariableCount = 10;
// The writer of call variables that come with the router's answer.
constexpr int32_t kVariableSourceRouter = 2;
constexpr int32_t kLineTypeUnknown = 3;
constexpr uint16_t kServiceTakeBack = 203;
constexpr uint16_t kServiceClearConnection = 9;
// The reason of the DIALOG_FAIL that tells the router its caller abandoned while the route was pending.
constexpr int32_t kReasonCallAbandoned = 18;

// A global object that does not exist yet counts as tracing switched off.
bool TraceTP() {
    GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    return flags != nullptr && flags->GetTraceTPMessages() != 0;
}

// The messages here take the peripheral id as 16 bits, so an id has to lie within 0 to 65535 to
// survive the cast.
uint16_t PID(const Peripheral& peripheral) {
    return static_cast<uint16_t>(peripheral.GetPeripheralID());
}

// Null stands both for an unknown id and for third-party services that are not there, so callers
// need a single test.
TPCSTAInvocation* FindInvocation(int32_t qvoInvokeID) {
    TPServices* map = CurrentTPServices();
    return map != nullptr ? map->FindInvocationByQVOInvokeID(qvoInvokeID) : nullptr;
}

// The connection the request names as its active call (none for a make call).
bool ActiveConnection(const TPCSTARequestMsg& request, CSTAConnectionRecord* record) {
    int field = -1;
    switch (request.Image().EventType()) {
        case kCstaConsultationCall:
            field = TPCSTAConsultationCallMsg::kActiveCall;
            break;
        case kCstaTransferCall:
            field = TPCSTATransferCallMsg::kActiveCall;
            break;
        default:
            // The record is left untouched here, so the caller may use it only after a true
            // result.
            return false;
    }
    record->callID = request.GetCallID(field);
    const std::string device = request.GetDeviceID(field);
    // Clearing the whole field first and copying at most its size less one leaves a closing zero
    // even when the device id is cut.
    std::memset(record->deviceID, 0, sizeof record->deviceID);
    std::memcpy(record->deviceID, device.data(), std::min(device.size(), sizeof record->deviceID - 1));
    record->deviceIDType = request.GetDeviceIDType(field);
    return true;
}

// `packed` must have room for 410 bytes. The block is zeroed first and each value is cut at 40
// bytes, so each slot ends in a zero and an empty value leaves its slot blank.
void PackVariables(const std::array<std::string, 10>& variables, uint8_t* packed) {
    std::memset(packed, 0, kVariableSize * kVariableCount);
    for (size_t i = 0; i < variables.size(); ++i)
        std::memcpy(packed + i * kVariableSize, variables[i].data(),
                    std::min(variables[i].size(), kVariableSize - 1));
}

// ---- the invocations and answers of one peripheral's CTI route requests ----

class TPCSTARoutedInvocations : public RoutedInvocations {
  public:
    // The invocation as the route requests read it; valid until the next Find.
    RoutedInvocation* Find(int32_t qvoInvokeID) override {
        TPCSTAInvocation* invocation = FindInvocation(qvoInvokeID);
        // An invocation without a peripheral counts as not found, because the stored message
        // cannot be rebuilt below without the peripheral's id.
        if (invocation == nullptr || invocation->GetPeripheral() == nullptr) return nullptr;
        // The slot is used again by each Find. A make call sets no activeCallID below, so without
        // this reset it would show the active call of the request found before it.
        m_Found = RoutedInvocation{};
        m_Found.qvoInvokeID = qvoInvokeID;
        m_Found.ctiInvokeID = invocation->GetCTIInvokeID();
        m_Found.requestType = invocation->GetEventType();
        if (m_Found.requestType == kCstaConsultationCall) {
            // The invocation holds only the raw event and its private data. Wrapping them in the
            // message class of the request type gives access to the active call's field.
            TPCSTAConsultationCallMsg stored(PID(*invocation->GetPeripheral()), invocation->GetCSTAEvent(),
                                             invocation->GetCSTAPrivateData());
            m_Found.activeCallID = stored.GetCallID(TPCSTAConsultationCallMsg::kActiveCall);
        } else if (m_Found.requestType == kCstaTransferCall) {
            TPCSTATransferCallMsg stored(PID(*invocation->GetPeripheral()), invocation->GetCSTAEvent(),
                                         invocation->GetCSTAPrivateData());
            m_Found.activeCallID = stored.GetCallID(TPCSTATransferCallMsg::kActiveCall);
        }
        const RouterCallKey key = invocation->GetPLQCallID();
        m_Found.rtrDate = key.dateOfCall;
        m_Found.rtrCID = key.callID;
        return &m_Found;
    }
    // The id is enough here: the result of an earlier Find is a copy and stays readable after the
    // invocation is gone.
    void Remove(int32_t qvoInvokeID) override {
        if (TPServices* map = CurrentTPServices()) map->RemoveInvocation(qvoInvokeID);
    }

  private:
    // Find returns a pointer to this member, so a result also ends with this object.
    RoutedInvocation m_Found;
};

// Brings the outcome of a route request to the client, the QTF or the call of one peripheral. The
// routed invocation passed in is a copy of ids, so methods that need the real invocation look it
// up again and do nothing if it has gone in the meantime.
class TPCSTARoutingCtiLink : public RoutingCtiLink {
  public:
    explicit TPCSTARoutingCtiLink(Peripheral& peripheral) : m_Peripheral(peripheral) {}

    // The failure goes the road of a QTF's: the client hears it under its own ids and the invocation goes.
    void SendUniversalFailureConf(const RoutedInvocation& invocation, int32_t error) override {
        // The failure carries the QVO invoke id, by which ConfirmInvocation can find the client's
        // invocation.
        TPCSTAUniversalFailureConfEventMsg failure(PID(m_Peripheral), invocation.qvoInvokeID, 0);
        failure.SetError(error);
        if (TraceTP()) failure.Print("Peripheral::CTIRouteRequest", 0);
        ConfirmInvocation(failure);
    }

    // The client's request goes to the QTF with the router's label as its destination; the invocation keeps
    // the request as sent (a compound sequence continues from it).
    void ReissueWithLabel(const RoutedInvocation& routed, const std::string& label,
                          const std::array<std::string, 10>& variables,
                          const std::vector<uint8_t>& ecc) override {
        TPCSTAInvocation* invocation = FindInvocation(routed.qvoInvokeID);
        if (invocation == nullptr) return;
        uint8_t packed[kVariableSize * kVariableCount];
        PackVariables(variables, packed);
        // Both may refer to the invocation's own storage, which Relabel overwrites. Each case
        // therefore builds its message from them first and works only with that message
        // afterwards.
        const CSTAImage& image = invocation->GetCSTAEvent();
        const uint8_t* area2 = invocation->GetCSTAPrivateData();
        switch (routed.requestType) {
            case kCstaConsultationCall: {
                TPCSTAConsultationCallMsg msg(PID(m_Peripheral), image, area2);
                // Relabel comes before the send, so the invocation already holds the new request
                // when the QTF's answer arrives.
                Relabel(msg, TPCSTAConsultationCallMsg::kCalledDevice, label, packed, ecc, *invocation);
                SendTPConsultationCallReq(m_Peripheral, msg);
                return;
            }
            case kCstaTransferCall: {
                TPCSTATransferCallMsg msg(PID(m_Peripheral), image, area2);
                Relabel(msg, TPCSTATransferCallMsg::kDialedNumber, label, packed, ecc, *invocation);
                SendTPTransferCallReq(m_Peripheral, msg);
                return;
            }
            case kCstaMakeCall: {
                TPCSTAMakeCallMsg msg(PID(m_Peripheral), image, area2);
                Relabel(msg, TPCSTAMakeCallMsg::kCalledDevice, label, packed, ecc, *invocation);
                // A make call has no active call to look after and goes straight to the QTF, while
                // the other two types pass through their own send functions.
                SendTPRequestToQTF(m_Peripheral, msg);
                return;
            }
            // For another request type nothing is sent and the invocation stays as it was.
            default:
                return;
        }
    }

    void SendDTMF(const RoutedInvocation& routed, const std::string& digits, bool dtmfd) override {
        TPCSTAInvocation* invocation = FindInvocation(routed.qvoInvokeID);
        if (invocation == nullptr) return;
        // The call may be null, either because the request named no active call (-1) or because
        // the table no longer has it. The take back is started in both cases.
        const Call* call = routed.activeCallID != -1
                               ? GetActiveCallTable().FindCall(m_Peripheral, routed.activeCallID)
                               : nullptr;
        StartRoutedTakeBacknXfer(m_Peripheral, *invocation, call, digits.c_str(), dtmfd);
    }

    void UpdateCallFromRouter(int32_t callID, int32_t rtrDate, int32_t rtrCID,
                              const std::array<std::string, 10>& variables,
                              const std::vector<uint8_t>& ecc) override {
        Call* call = callID != -1 ? GetActiveCallTable().FindCall(m_Peripheral, callID) : nullptr;
        // The call may have ended while the router was deciding; its data then has nowhere to go.
        if (call == nullptr) return;
        const RouterCallKey key{rtrDate, rtrCID};
        // Both halves of the key must be real, as 0 and -1 mean that the router gave none. An
        // answer with {0, 55} leaves the call's present key alone. The sequence number is carried
        // over, so a new key does not restart the count.
        if (rtrDate != 0 && rtrDate != -1 && rtrCID != 0 && rtrCID != -1)
            call->SetRouterCallKey(key, call->GetRouterCallKeySequenceNumber());
        Call::PeripheralVariables values{};
        // The array starts zeroed and at most 40 bytes of each value are copied, so shorter values
        // need no terminator of their own.
        for (size_t i = 0; i < variables.size(); ++i)
            std::memcpy(values[i], variables[i].data(), std::min<size_t>(variables[i].size(), 40));
        call->SetPeripheralVariables(&values, kVariableSourceRouter, 1);
        // An answer without ECC data keeps what the call already has.
        if (!ecc.empty()) call->MergeECCImage(ecc, "CTIRouteResponse");
        // Sent last, after the key, the variables and the ECC data are in place, so that clients
        // are not told of a half-updated call.
        call->SendCTICallDataUpdateEvent(0, 1);
    }

    // Answers the client without asking the QTF, for a request the network carries out. The
    // confirmation is type 52 for a transfer and 14 otherwise, and it takes the same
    // ConfirmInvocation road as one that came from the QTF.
    void ConfirmNetwork(const RoutedInvocation& routed, const char* traceName) override {
        const uint16_t type = routed.requestType == kCstaTransferCall ? 52 : 14;
        std::unique_ptr<TPCSTAConfEventMsg> conf =
            NewConfirmation(type, PID(m_Peripheral), routed.qvoInvokeID, 0);
        if (conf == nullptr) return;
        // No new call exists on this peripheral to report, hence call id -1, an empty device and
        // line handle -1.
        conf->SetNewCall(-1, "", 0);
        conf->SetRecordInt(LinePrivateData::kLineHandle, -1);
        conf->SetRecordInt(LinePrivateData::kLineType, kLineTypeUnknown);
        if (TraceTP()) conf->Print(traceName, 0);
        ConfirmInvocation(*conf);
    }

    bool QTFSupportsTakeBack() const override {
        return m_Peripheral.IsThirdPartyServiceSupported(kServiceTakeBack);
    }

  private:
    // Changes the message first and stores it in the invocation last; stored earlier, the
    // invocation would keep the client's old destination. The ten variables are replaced even when
    // the router left them blank, whereas an empty `ecc` keeps the client's own ECC data in the
    // message.
    void Relabel(TPCSTARequestMsg& msg, int destination, const std::string& label, const uint8_t* packed,
                 const std::vector<uint8_t>& ecc, TPCSTAInvocation& invocation) {
        msg.SetText(destination, label.c_str());
        msg.SetCallVariables(packed);
        if (!ecc.empty()) msg.SetECC(static_cast<int32_t>(ecc.size()), ecc.data());
        invocation.SetCSTAEvent(msg.Image(), msg.Area2());
    }

    // Held by reference, so the peripheral has to outlive this link.
    Peripheral& m_Peripheral;
};

// ---- the post-routed requests of the third-party handlers ----

template <class Msg>
void TakeRequestData(const Msg& msg, NewCallRequest& request) {
    // Copies what the three request types have in common into the route request. It is a template
    // because each message class has its own accessors and field numbers under the same names.
    uint8_t variables[kVariableSize * kVariableCount];
    msg.GetCallVariables(variables);
    for (size_t i = 0; i < request.pv.size(); ++i) {
        const char* value = reinterpret_cast<const char*>(variables + i * kVariableSize);
        // Reading stops at the first zero or after 40 bytes, so a slot filled to the end does not
        // run into the next variable.
        request.pv[i] = std::string(value, strnlen(value, kVariableSize - 1));
    }
    int32_t size = 0;
    const uint8_t* ecc = msg.GetECC(&size);
    // The pointer is used only when a size came with it.
    if (size > 0) request.ecc.assign(ecc, ecc + size);
    const int32_t uuiLength = msg.GetUserToUserLength();
    // The text ends at the first zero byte even if the length says more: a length of 10 with a
    // zero at index 4 gives four characters.
    if (uuiLength > 0) {
        const char* uui = reinterpret_cast<const char*>(msg.GetUserToUserData());
        request.uui = std::string(uui, strnlen(uui, static_cast<size_t>(uuiLength)));
    }
    request.priority = msg.GetInt(Msg::kUnnamedInt16);
}

// Keeps no state of its own, which lets one static object serve all peripherals.
class PostRoutedRequests : public TPRouteRequests {
  public:
    bool CTIRouteRequest(Peripheral& peripheral, const TPCSTARequestMsg& msg,
                         const CSTAConnectionRecord* connection, Call* call, int32_t kind,
                         const std::string& uniqueInstanceID) override {
        const int32_t invokeID = msg.GetInvokeID();
        // The handler must have registered the invocation before it asks for routing, since the
        // router's answer finds its way back through it. Without one the client gets a universal
        // failure at once and no route request is made.
        if (FindInvocation(invokeID) == nullptr) {
            LNQTraceMessage("Invocation ID not found for invoke ID %d", invokeID);
            CTIApplication::ReplyUniversalFailure(peripheral.GetPeripheralID(), kUFGenericUnspecified,
                                                  msg.Image(), msg.Image().Area2(), uniqueInstanceID,
                                                  TPInvokeSource::kCTIClient);
            return false;
        }
        CTIRouteInput input;
        // An alias into `input`, so everything filled in below travels with it to the route
        // requests.
        NewCallRequest& request = input.request;
        input.qvoInvokeID = invokeID;
        input.requestType = msg.Image().EventType();
        // A kind that is neither consultation nor transfer, such as a make call, becomes a classic
        // request.
        input.requestedOperation = static_cast<uint16_t>(kind == kTPRouteConsultation ? kOpConsultCall
                                                         : kind == kTPRouteTransfer   ? kOpBlindTransfer
                                                                                      : kOpClassic);
        request.tvlFlavour = GetQtfLinkEnvironment().Settings().TVLFlavour;
        CSTAConnectionRecord active;
        // A connection given by the caller takes precedence over the one named in the message. A
        // make call without a given connection has neither, and input.connection keeps its
        // defaults.
        bool hasActive = connection != nullptr;
        if (hasActive)
            active = *connection;
        else
            hasActive = ActiveConnection(msg, &active);
        if (hasActive) {
            input.connection.callID = active.callID;
            input.connection.deviceID = active.deviceID;
            input.connection.deviceIDType = active.deviceIDType;
            // The device of the active call counts as the calling party; a make call replaces it
            // below with the calling device from its message.
            request.callingParty = active.deviceID;
        }
        switch (input.requestType) {
            case kCstaConsultationCall: {
                // The cast relies on the event type: a message of this type must have been built
                // as this class. The same holds for the two cases below.
                const auto& consult = static_cast<const TPCSTAConsultationCallMsg&>(msg);
                request.calledParty = consult.GetText(TPCSTAConsultationCallMsg::kCalledDevice);
                TakeRequestData(consult, request);
                break;
            }
            case kCstaTransferCall: {
                const auto& transfer = static_cast<const TPCSTATransferCallMsg&>(msg);
                request.calledParty = transfer.GetText(TPCSTATransferCallMsg::kDialedNumber);
                TakeRequestData(transfer, request);
                break;
            }
            case kCstaMakeCall: {
                const auto& make = static_cast<const TPCSTAMakeCallMsg&>(msg);
                request.calledParty = make.GetText(TPCSTAMakeCallMsg::kCalledDevice);
                request.callingParty = make.GetText(TPCSTAMakeCallMsg::kCallingDevice);
                TakeRequestData(make, request);
                break;
            }
            default:
                break;
        }
        // Without a call, as for a new make call, the request goes out with no router call key,
        // entered digits or network data.
        if (call != nullptr) {
            const RouterCallKey key = call->GetRouterCallKey();
            // Both parts must be above zero: {150000, 12} is valid, {150000, 0} is not, and the
            // request then keeps its default key and takes no sequence number.
            input.validRouterCallKey = key.dateOfCall > 0 && key.callID > 0;
            if (input.validRouterCallKey) {
                request.rtrDate = key.dateOfCall;
                request.rtrCID = key.callID;
                // Only a request the router will hear of takes a number of the router call key.
                if (RoutingOf(peripheral).Service().IsRCServiceActive())
                    request.sequenceNumber = RouteRequestSequenceNumber(*call, peripheral.GetClientType());
            }
            if (const char* ced = call->GetCallerEnteredDigits()) request.ced = ced;
            // The node's ids and the cross-reference id fill the KQ call id when the request is registered.
            TakeRouteRequestNetworkData(*call, 0, 0, 0, request);
            input.networkData = true;
        }
        return RoutingOf(peripheral).Requests().CTIRouteRequest(input);
    }
};

// ---- the routed calls of a network transfer ----

RoutedCallObj* RoutedCallOf(Peripheral& peripheral, const Call& call) {
    // Entries are matched by the call id of the call's source connection. The test for -1 keeps a
    // call without an id from matching an entry that has none either.
    const int32_t callID = call.GetSourceConnection().GetCallID();
    return callID != -1 ? RoutingOf(peripheral).Client().FindRoutedCallByCallID(callID) : nullptr;
}

class NetworkTransfers : public NetworkTransferRouting {
  public:
    bool AddRoutedCall(Peripheral& peripheral, Call& call) override {
        RoutingClient& client = RoutingOf(peripheral).Client();
        const CallConnection& source = call.GetSourceConnection();
        RoutedConnection connection;
        connection.callID = source.GetCallID();
        connection.deviceID = source.GetDeviceID();
        connection.deviceIDType = source.GetDeviceIDType();
        // A bookkeeping entry of the network's transfer, not a request to the router: it is kept whether or
        // not the routing-client service is active.
        RoutedCallObj* routed =
            client.AddRoutedCall(client.NextCTICrossReferenceID(), &connection, connection.callID, true);
        if (routed == nullptr) return false;
        // Carries the cleared mark from the start, the same one MarkRoutedCallCleared sets.
        routed->SetCleared();
        return true;
    }
    // Does nothing when the call has no entry, so it may be called more than once for a call.
    void RemoveRoutedCall(Peripheral& peripheral, Call& call) override {
        if (RoutedCallObj* routed = RoutedCallOf(peripheral, call))
            RoutingOf(peripheral).Client().RemoveRoutedCall(routed, kRemovalRouterAnswered);
    }
    // Gives -1 when the call has no entry.
    int32_t FindRoutedCall(Peripheral& peripheral, Call& call) override {
        RoutedCallObj* routed = RoutedCallOf(peripheral, call);
        return routed != nullptr ? routed->GetCrossReferenceID() : -1;
    }
    void MarkRoutedCallCleared(Peripheral& peripheral, Call& call) override {
        if (RoutedCallObj* routed = RoutedCallOf(peripheral, call)) routed->SetCleared();
    }
    // True means that the clear request went to the QTF, not that the consult call is already
    // gone. False means nothing was sent: the peripheral lacks the service or there are no
    // third-party services.
    bool ClearConsultCall(Peripheral& peripheral, Call& consult) override {
        if (!peripheral.IsThirdPartyServiceSupported(kServiceClearConnection)) return false;
        TPServices* map = CurrentTPServices();
        if (map == nullptr) return false;
        TPCSTAClearConnectionMsg clear(PID(peripheral), map->NextQVOInvokeID(), 0);
        const CallConnection& source = consult.GetSourceConnection();
        clear.SetConnectionID(TPCSTAClearConnectionMsg::kCall, source.GetCallID(), source.GetDeviceID(),
                              source.GetDeviceIDType());
        // Registered before it is sent, so that the QTF's confirmation finds its invocation.
        map->AddInvocationByQVOInvokeID(peripheral, clear);
        GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
        // Any one of the three traces is enough to print the request.
        if (flags != nullptr && (flags->GetTraceTPMessages() != 0 || flags->GetDisplayRouteMsg() != 0 ||
                                 flags->GetTraceNCT() != 0))
            clear.Print("CSTANetworkTransferCallCleared-Clearing ConsultCall", 0, 0);
        peripheral.SendCSTAToQTF(clear.Image(), clear.Area2());
        return true;
    }
    // Only sends the message; the entry stays in the routing client until RemoveRoutedCall takes
    // it out.
    void SendRoutePendingAbandon(Peripheral& peripheral, int32_t crossRefID) override {
        SendVXRTDialogFailToRouter(RoutingOf(peripheral).Service().m_RCServiceRoutingClientID,
                                   NodePhysicalControllerID(), crossRefID, 0, kReasonCallAbandoned);
    }
};

}  // namespace cti_route_requests_impl

// Needs no peripheral, because each invocation found names its own.
std::unique_ptr<RoutedInvocations> MakeTPRoutedInvocations() {
    return std::make_unique<cti_route_requests_impl::TPCSTARoutedInvocations>();
}

std::unique_ptr<RoutingCtiLink> MakeTPRoutingCtiLink(Peripheral& peripheral) {
    return std::make_unique<cti_route_requests_impl::TPCSTARoutingCtiLink>(peripheral);
}

// The setters are handed plain pointers, so the objects are static and last until the program
// ends. A second call installs the same two objects again.
void InstallCtiRouteRequests() {
    static cti_route_requests_impl::PostRoutedRequests requests;
    SetTPRouteRequests(&requests);
    static cti_route_requests_impl::NetworkTransfers transfers;
    SetNetworkTransferRouting(&transfers);
}
