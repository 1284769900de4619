/*
 * Turns third-party call-control requests from CTI clients into messages for the peripheral's QTF,
 * through a table that pairs request numbers with handlers. A handler typically rebuilds the
 * request as a typed message, looks up the calls it names, exchanges call data with them,
 * registers an invocation and then sends. Calls that are network consults leave this path: they
 * are refused, handed to SendNetworkCallRequest, or cleared under an earlier id. Where the QTF
 * lacks a service, some requests are reduced to a hold or clear marked with a compound type.
 * Refusals that can be decided early are answered before registration, so they leave no invocation
 * behind.
 */
#include "events/third_party/tp_request_handlers.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/private/csta_private_events.h"
#include "events/third_party/network_call_requests.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_request_seams.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace tp_request_handlers_impl {

constexpr uint32_t kCategoryTP = 0x80;
// One slot holds 40 characters and a terminating zero. Ten slots lie back to back in one buffer of
// 410 bytes, so variable 3 starts at byte 123.
constexpr size_t kVariableSize = 41;
constexpr size_t kVariablesSize = 10 * kVariableSize;
// The writer of call variables that come with a CTI client's request.
constexpr int32_t kVariableSourceCTI = 3;

GlobalObject* Flags() {
    return GetGlobalInformation()->PeekGlobalObject();
}
// Process-wide switch, off by default, read only when a clear-connection request names a network
// consult that must be refused. Clear-call requests are refused with a failure whatever its value.
bool g_NCTClearConnectionRefusedWithFailure = false;

// Without a global object the trace counts as off, so callers need no null check of their own.
bool TraceNCT() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceNCT() != 0;
}
// Gives 0 when there is no global object, so a stored request time of 0 can mean that no clock was
// available.
uint64_t NowMs() {
    GlobalObject* flags = Flags();
    return flags != nullptr ? GlobalInformation::ToMilliseconds(flags->GetCurrentTime()) : 0;
}

// The message constructors take a 16-bit id, so the peripheral's id is narrowed here; trace lines
// and FailAtOnce use the id as the peripheral returns it.
uint16_t PID(const TPRequest& request) {
    return static_cast<uint16_t>(request.peripheral->GetPeripheralID());
}

CSTAConnectionRecord ConnectionOf(const TPCSTARequestMsg& msg, int field) {
    CSTAConnectionRecord record;
    record.callID = msg.GetCallID(field);
    const std::string device = msg.GetDeviceID(field);
    // The copy stops one byte short of the array, so a device id that is too long is cut instead
    // of running past the record.
    std::memcpy(record.deviceID, device.data(), std::min(device.size(), sizeof record.deviceID - 1));
    record.deviceIDType = msg.GetDeviceIDType(field);
    return record;
}

// Searches with the whole connection (call id, device id and device type) and the event type,
// where CallOfID below goes by the call id alone. The two can therefore differ in what they find
// for the same request.
Call* CallOfConnection(Peripheral& peripheral, const TPCSTARequestMsg& msg, int field) {
    const CSTAConnectionRecord record = ConnectionOf(msg, field);
    return GetActiveCallTable().FindCallByConnectionID(peripheral, msg.Image().EventType(), record);
}

Call* CallOfID(Peripheral& peripheral, int32_t callID) {
    // An id of -1 stands for "no call given" and is never looked up.
    return callID == -1 ? nullptr : GetActiveCallTable().FindCall(peripheral, callID);
}

void CopyConnection(TPCSTARequestMsg& to, int toField, const TPCSTARequestMsg& from, int fromField) {
    to.SetConnectionID(toField, from.GetCallID(fromField), from.GetDeviceID(fromField).c_str(),
                       from.GetDeviceIDType(fromField));
}

// For trace lines, so that a call that was not found prints as -1.
int32_t CallIDOr(const Call* call) {
    return call != nullptr ? call->GetCallID() : -1;
}

// Both halves must be set, and 0 and -1 each count as unset. A key with a good date but a callID
// of 0 is rejected as a whole.
bool ValidKey(const RouterCallKey& key) {
    return key.dateOfCall != 0 && key.dateOfCall != -1 && key.callID != 0 && key.callID != -1;
}

// An answer made here, under the request's own ids, to its requester.
void AnswerAtOnce(const TPRequest& request, TPCSTAConfEventMsg& conf) {
    AnswerTPRequester(conf.Image(), conf.Area2(), request.uniqueInstanceID, request.source);
}
// Builds a confirmation of the given type with the invoke ids of the request, so the client can
// match it to what it asked. Handlers use it to finish a request without sending anything to the
// QTF.
template <class Conf>
void AnswerWith(const TPRequest& request) {
    Conf conf(PID(request), request.image->InvokeID(), request.image->ClientInvokeID());
    AnswerAtOnce(request, conf);
}
// Needs only the request itself, not an invocation, so it can be called before Register.
void FailAtOnce(const TPRequest& request, int32_t error) {
    CTIApplication::ReplyUniversalFailure(request.peripheral->GetPeripheralID(), error, *request.image,
                                          request.area2, request.uniqueInstanceID, request.source);
}

// Can return null, and callers differ in how they take that: some stop, others send anyway. After
// it, handlers find the invocation again through the message's own invoke id, so that id must be
// read from the message and not from the original request.
TPInvocation* Register(const TPRequest& request, TPCSTARequestMsg& msg) {
    return GetTPInvocationMap().AddInvocationByCTIInvokeID(*request.peripheral, msg, request.uniqueInstanceID,
                                                           request.source, request.ctiNumber);
}

// The request as it came, with the client's own private data.
void SendWithClientArea(const TPRequest& request, TPCSTARequestMsg& msg) {
    // A request without private data falls back to the area of the rebuilt message.
    request.peripheral->SendCSTAToQTF(msg.Image(), request.area2 != nullptr ? request.area2 : msg.Area2());
}

// Registers before sending, so the invocation is in place before an answer to the request can
// arrive. The result of Register is not checked: the request goes out even when no invocation was
// made.
template <class Msg>
void Forward(const TPRequest& request) {
    Msg msg(PID(request), *request.image, request.area2);
    Register(request, msg);
    SendWithClientArea(request, msg);
}

// The service-gated requests: a peripheral whose QTF does not list the service answers at once with
// GENERIC_OPERATION_REJECTION, so the client is not left waiting.
template <class Msg, uint16_t kService>
void ForwardOffered(const TPRequest& request) {
    // Checked before Forward, so an unsupported request never enters the invocation map.
    if (!request.peripheral->IsThirdPartyServiceSupported(kService)) {
        FailAtOnce(request, kUFGenericOperationRejection);
        return;
    }
    Forward<Msg>(request);
}

// ---- call data of the request and its call ----

bool IsMarker(const uint8_t* text) {
    // The marker is a single 0xFF byte followed by the terminator. The string overload below tests
    // for a length of 1 instead, since a std::string does not count its terminator.
    return text[0] == 0xFF && text[1] == 0;
}
bool IsMarker(const std::string& text) {
    return text.size() == 1 && static_cast<uint8_t>(text[0]) == 0xFF;
}

// Marker texts of the request take the call's values; with `store`, the request's other values go to the
// call (user-to-user data of length above 0, wrap-up data that is not empty, and the variables).
void ExchangeCallData(TPCSTARequestMsg& msg, Call& call, int wrapupField, bool store) {
    // A length of 0 or less means the request carries no user-to-user data; neither side is then
    // changed.
    const int32_t uuiLength = msg.GetUserToUserLength();
    if (uuiLength > 0) {
        if (IsMarker(msg.GetUserToUserData())) {
            const char* callUUI = call.GetUserToUser();
            // The terminator is counted in the length, so a call value of "ABC" is set with length
            // 4. A call without a value clears the field, which keeps the marker itself from
            // reaching the QTF.
            if (callUUI != nullptr)
                msg.SetUserToUserData(reinterpret_cast<const uint8_t*>(callUUI),
                                      static_cast<int32_t>(std::strlen(callUUI) + 1));
            else
                msg.SetUserToUserData(nullptr, 0);
        } else if (store) {
            // Takes the text up to the first zero byte but never past the given length: 10 bytes
            // holding "abc" and zeros are stored as "abc", and 10 bytes without a zero give 10
            // characters.
            const std::string text(reinterpret_cast<const char*>(msg.GetUserToUserData()),
                                   strnlen(reinterpret_cast<const char*>(msg.GetUserToUserData()),
                                           static_cast<size_t>(uuiLength)));
            call.SetUserToUser(text.c_str());
        }
    }
    // The marker is replaced whether or not `store` is set. An empty text leaves the call's
    // wrap-up data as it is, so a request cannot erase it this way.
    const std::string wrapup = msg.GetText(wrapupField);
    if (IsMarker(wrapup)) {
        msg.SetText(wrapupField, call.GetWrapupData());
    } else if (store && !wrapup.empty()) {
        call.SetWrapupData(wrapup.c_str());
    }
    uint8_t variables[kVariablesSize] = {};
    msg.GetCallVariables(variables);
    for (int i = 0; i < 10; ++i) {
        uint8_t* value = variables + static_cast<size_t>(i) * kVariableSize;
        // Values other than the marker stay as the client sent them, including empty ones.
        if (!IsMarker(value)) continue;
        // Clearing the slot first removes the marker even when the call has no value. It also
        // guarantees a terminator, since strncpy writes at most 40 of the 41 bytes.
        std::memset(value, 0, kVariableSize);
        const char* callValue = call.GetPeripheralVariable(i);
        if (callValue != nullptr) std::strncpy(reinterpret_cast<char*>(value), callValue, kVariableSize - 1);
    }
    // Written back in both modes, because the markers have to be resolved in the message even when
    // the call must stay unchanged.
    msg.SetCallVariables(variables);
    if (!store) return;
    // All ten slots go to the call, so an empty variable in the request overwrites the call's
    // value, while a marker slot hands the call its own value back. The copy takes its size from
    // the call's type, which must keep the layout of ten 41-byte slots.
    Call::PeripheralVariables stored{};
    std::memcpy(stored, variables, sizeof stored);
    call.SetPeripheralVariables(&stored, kVariableSourceCTI, 0);
}

// The request's ECC merged into the call, which takes it whole when it has none (false: it cannot be); a
// request without ECC takes the call's.
bool MergeOrTakeECC(TPCSTARequestMsg& msg, Call& call) {
    int32_t size = 0;
    const uint8_t* ecc = msg.GetECC(&size);
    // Only the call receives the merged image; the message keeps the ECC it came with.
    if (size > 0) return call.MergeECCImage(std::vector<uint8_t>(ecc, ecc + size), "ProcessTPRequest");
    if (call.GetECCDataSize() > 0) msg.SetECC(call.GetECCDataSize(), call.GetECCData());
    return true;
}

// Stamps the call with the kind and time of the client's request. 51 and 11, the values passed by
// transfer and conference, are also their request numbers in kHandlers.
void SaveOriginalRequest(Call& call, int32_t type, const char* what) {
    if (TraceNCT()) LNQTraceMessage("Save OriginalTPRequest(%s) for callid:%d", what, call.GetCallID());
    call.SetOriginalTPRequestType(type);
    call.SetOriginalTPRequestTime(NowMs());
}

// Accepts null for both arguments, so handlers can call it straight after their lookups. A key
// with an unset half is not copied and leaves the invocation as it was.
void KeepRouterCallKey(TPInvocation* invocation, const Call* call) {
    if (invocation == nullptr || call == nullptr) return;
    if (ValidKey(call->GetRouterCallKey())) invocation->SetPLQCallID(call->GetRouterCallKey());
}

// True for the controller call itself as well as for a call that has one. The pointer must not be
// null.
bool InConference(const Call* call) {
    return call->IsConferenceControllerCall() || call->GetConferenceControllerCall() != nullptr;
}

// ---- handlers ----

void ProcessTPClearCallOrConnection(const TPRequest& request, bool connection) {
    Peripheral& peripheral = *request.peripheral;
    const char* name = connection ? "ProcessTPClearConnection" : "ProcessTPClearCall";
    // Shared by both message types, which differ in class and in the index of the field that holds
    // the call. The field index is passed in, and the lambda works on the common base.
    auto handle = [&](TPCSTARequestMsg& msg, int callField) {
        Call* call = CallOfID(peripheral, msg.GetCallID(callField));
        if (call != nullptr && call->IsNetworkConsult()) {
            if (!call->IsCOCCleared()) {
                LNQTraceMessage("%s for NCT Call:%d is INVALID, rejecting", name, call->GetCallID());
                // Three outcomes meet here: a clear-connection is confirmed while the switch is
                // off and failed while it is on, and a clear-call is always failed. In none of
                // them is the request registered or sent.
                if (connection && !g_NCTClearConnectionRefusedWithFailure)
                    AnswerWith<TPCSTAClearConnectionConfEventMsg>(request);
                else
                    FailAtOnce(request, kUFGenericUnspecified);
                return;
            }
            // The consult's original call has cleared: the call answers to its id from before it was
            // reclassified again, and the request names that id.
            const int32_t oldID = call->GetOldCallID();
            // The message must follow the call to its new id. If the call is now 900 and was 120
            // before, it is moved back to 120 and the request goes out naming 120, with its device
            // id and type unchanged.
            CSTAReassignCallID(*call, oldID);
            msg.SetConnectionID(callField, oldID, msg.GetDeviceID(callField).c_str(),
                                msg.GetDeviceIDType(callField));
        }
        // Comes after the id was rewritten, so the invocation is made from the message as it is
        // sent. Ordinary calls and ids that match no call arrive here directly.
        Register(request, msg);
        SendWithClientArea(request, msg);
    };
    if (connection) {
        TPCSTAClearConnectionMsg msg(PID(request), *request.image, request.area2);
        handle(msg, TPCSTAClearConnectionMsg::kCall);
    } else {
        TPCSTAClearCallMsg msg(PID(request), *request.image, request.area2);
        handle(msg, TPCSTAClearCallMsg::kCall);
    }
}
void ProcessTPClearCall(const TPRequest& request) {
    ProcessTPClearCallOrConnection(request, false);
}
void ProcessTPClearConnection(const TPRequest& request) {
    ProcessTPClearCallOrConnection(request, true);
}

void ProcessTPHoldCall(const TPRequest& request) {
    TPCSTAHoldCallMsg msg(PID(request), *request.image, request.area2);
    // A call that is not found is no reason to refuse: the request is forwarded. Only a known
    // network consult is confirmed at once, and its hold never reaches the QTF.
    Call* call = CallOfID(*request.peripheral, msg.GetCallID(TPCSTAHoldCallMsg::kActiveCall));
    if (call != nullptr && call->IsNetworkConsult()) {
        LNQTraceMessage("ProcessTPHoldCall for NCT Call:%d is INVALID, rejecting", call->GetCallID());
        AnswerWith<TPCSTAHoldCallConfEventMsg>(request);
        return;
    }
    Register(request, msg);
    SendWithClientArea(request, msg);
}

// The agent of the held call is on a line of the network (handle 10 or more).
bool HeldAgentOnNetworkLine(Peripheral& peripheral, const Call* held) {
    if (held == nullptr) return false;
    PeripheralAgents* agents = &PeripheralAgents::Of(peripheral);
    if (agents == nullptr) return false;
    // The destination extension wins when both are known; the source is used only when there is no
    // destination. Without either, or without an agent at that extension, the answer is false.
    const char* extension = held->GetDestinationAgentExtension();
    if (extension == nullptr) extension = held->GetSourceAgentExtension();
    if (extension == nullptr) return false;
    Agent* agent = agents->FindAgentByExtension(extension);
    return agent != nullptr && agent->GetCurrentLine() >= 10;
}

void ProcessTPAlternateCall(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    TPCSTAAlternateCallMsg msg(PID(request), *request.image, request.area2);
    // Registered before the kind of call is known, because both the network path and the hold
    // built below run under the invocation's id.
    TPInvocation* invocation = Register(request, msg);
    if (invocation == nullptr) {
        QVOTraceMessage(kCategoryTP, "ProcessTPAlternateCall - Add of invocation failed on PID:%d!",
                        peripheral.GetPeripheralID());
        return;
    }
    const int32_t activeID = msg.GetCallID(TPCSTAAlternateCallMsg::kActiveCall);
    const int32_t heldID = msg.GetCallID(TPCSTAAlternateCallMsg::kOtherCall);
    Call* active = CallOfID(peripheral, activeID);
    Call* held = CallOfID(peripheral, heldID);
    // One network consult among the two calls is enough. The other may be missing; that is traced,
    // and null is passed on for it.
    if ((active != nullptr && active->IsNetworkConsult()) || (held != nullptr && held->IsNetworkConsult())) {
        if (active == nullptr)
            QVOTraceMessage(kCategoryTP, "ProcessTPAlternateCall - active CID:%d not found on PID:%d!",
                            activeID, peripheral.GetPeripheralID());
        if (held == nullptr)
            QVOTraceMessage(kCategoryTP, "ProcessTPAlternateCall - held CID:%d not found on PID:%d!", heldID,
                            peripheral.GetPeripheralID());
        LNQTraceMessage("ProcessTPAlternateCall for NCT Active:%d Held:%d", CallIDOr(active), CallIDOr(held));
        SendNetworkCallRequest(NetworkCallRequest::kAlternate, peripheral, active, held,
                               invocation->GetQVOInvokeID());
        return;
    }
    // 1 is also this request's number in kHandlers: a QTF that lists it gets the alternate whole.
    if (peripheral.IsThirdPartyServiceSupported(1)) {
        SendWithClientArea(request, msg);
        return;
    }
    // Otherwise the alternate starts as a hold of the active call. It carries the invocation's id
    // and the compound type, which mark it as the first part of a larger request and not a hold
    // the client asked for.
    TPCSTAHoldCallMsg hold(PID(request), invocation->GetQVOInvokeID(), 0);
    CopyConnection(hold, TPCSTAHoldCallMsg::kActiveCall, msg, TPCSTAAlternateCallMsg::kActiveCall);
    hold.SetInt(TPCSTAHoldCallMsg::kCompoundRequestType, kCompoundAlternate);
    SendTPRequestToQTF(peripheral, hold);
}

void ProcessTPReconnectCall(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    TPCSTAReconnectCallMsg msg(PID(request), *request.image, request.area2);
    TPInvocation* invocation = Register(request, msg);
    if (invocation == nullptr) {
        QVOTraceMessage(kCategoryTP, "ProcessTPReconnectCall - Add of invocation failed on PID:%d!",
                        peripheral.GetPeripheralID());
        return;
    }
    const int32_t heldID = msg.GetCallID(TPCSTAReconnectCallMsg::kHeldCall);
    Call* active = CallOfID(peripheral, msg.GetCallID(TPCSTAReconnectCallMsg::kActiveCall));
    Call* held = CallOfID(peripheral, heldID);
    // Besides the two consult checks, a held call whose agent is on a line of 10 or more also
    // takes the network path, even if neither call is a network consult itself.
    if ((active != nullptr && active->IsNetworkConsult()) || (held != nullptr && held->IsNetworkConsult()) ||
        HeldAgentOnNetworkLine(peripheral, held)) {
        if (held == nullptr)
            QVOTraceMessage(kCategoryTP, "ProcessTPReconnectCall - held CID:%d not found on PID:%d!", heldID,
                            peripheral.GetPeripheralID());
        if (TraceNCT())
            LNQTraceMessage("ProcessTPReconnectCall for NCT Active:%d Held:%d", CallIDOr(active),
                            CallIDOr(held));
        SendNetworkCallRequest(NetworkCallRequest::kReconnect, peripheral, active, held,
                               invocation->GetQVOInvokeID());
        return;
    }
    // As with alternate, the service number is the request's own number. A QTF without it is sent
    // a clear of the active connection, marked as the start of a reconnect.
    if (peripheral.IsThirdPartyServiceSupported(39)) {
        SendWithClientArea(request, msg);
        return;
    }
    TPCSTAClearConnectionMsg clear(PID(request), invocation->GetQVOInvokeID(), 0);
    CopyConnection(clear, TPCSTAClearConnectionMsg::kCall, msg, TPCSTAReconnectCallMsg::kActiveCall);
    clear.SetInt(TPCSTAClearConnectionMsg::kCompoundRequestType, kCompoundReconnect);
    SendTPRequestToQTF(peripheral, clear);
}

// The consultation keeps its own ECC: it must merge with the call's, which is tried on a scratch call that
// holds a copy of the call's (the call is not changed); a consultation without ECC takes the call's → false
// when the two do not merge.
bool ConsultationECCMerges(TPCSTARequestMsg& msg, const Call& call) {
    int32_t size = 0;
    const uint8_t* ecc = msg.GetECC(&size);
    const int32_t callSize = call.GetECCDataSize();
    if (size <= 0) {
        if (callSize > 0) msg.SetECC(callSize, call.GetECCData());
        return true;
    }
    // With no ECC on the call there is nothing to conflict with, so the consultation's own data
    // stands.
    if (callSize <= 0) return true;
    auto scratch = std::make_unique<Call>();
    // The first merge loads the call's data into the empty scratch call, and the second shows
    // whether the consultation's data fits on top. The scratch call is then dropped with its
    // result; only success or failure is used.
    return scratch->MergeECCImage(std::vector<uint8_t>(call.GetECCData(), call.GetECCData() + callSize),
                                  "ProcessTPConsultationCall") &&
           scratch->MergeECCImage(std::vector<uint8_t>(ecc, ecc + size), "ProcessTPConsultationCall");
}

// Decides whether a call may start a consultation. A network consult may not, nor may a call that
// already has a network consult which has not cleared. An ordinary consultation call does not
// count against it here.
bool Refused(const Call& call) {
    if (call.IsNetworkConsult()) return true;
    const Call* consult = call.GetConsultationCall();
    if (consult == nullptr || !consult->IsNetworkConsult() || consult->IsFlag(CallFlag::CallCleared))
        return false;
    // The exception to an existing network consult: if both the call and its consult belong to a
    // conference, another consultation is allowed. If only one of them does, it is refused.
    return !(InConference(&call) && InConference(consult));
}

void ProcessTPConsultationCall(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    TPCSTAConsultationCallMsg msg(PID(request), *request.image, request.area2);
    Call* call = CallOfConnection(peripheral, msg, TPCSTAConsultationCallMsg::kActiveCall);
    if (call != nullptr) {
        if (Refused(*call)) {
            LNQTraceMessage(
                "ProcessTPConsultationCall for Call:%d is NetworkConsult or has NetworkConsult, rejecting",
                call->GetCallID());
            AnswerWith<TPCSTAConsultationCallConfEventMsg>(request);
            return;
        }
        // Tested before the call is stamped and the request registered, so a failure here leaves
        // no trace on the call or in the invocation map.
        if (!ConsultationECCMerges(msg, *call)) {
            FailAtOnce(request, kUFTooMuchECCData);
            return;
        }
        if (TraceNCT())
            LNQTraceMessage("Save OriginalTPRequest(Initiate-Consult) for callid:%d", call->GetCallID());
        call->SetOriginalTPRequestType(kCompoundConsultation);
        call->SetOriginalTPRequestTime(NowMs());
        // With `store` false the markers are filled from the call, but nothing from the
        // consultation is written to the call.
        ExchangeCallData(msg, *call, TPCSTAConsultationCallMsg::kWrapup, false);
    }
    Register(request, msg);
    // Can be null; KeepRouterCallKey accepts that, and the steps after it do not use the
    // invocation.
    TPInvocation* invocation = GetTPInvocationMap().FindInvocationByQVOInvokeID(msg.GetInvokeID());
    KeepRouterCallKey(invocation, call);
    // A non-zero value means the destination is to be settled by a route request first. Nothing is
    // sent to the QTF from here in that case.
    if (msg.GetInt(TPCSTAConsultationCallMsg::kUnnamedInt16b) != 0) {
        const CSTAConnectionRecord connection = ConnectionOf(msg, TPCSTAConsultationCallMsg::kActiveCall);
        GetTPRouteRequests().CTIRouteRequest(peripheral, msg, &connection, call, kTPRouteConsultation,
                                             request.uniqueInstanceID);
        return;
    }
    SendTPConsultationCallReq(peripheral, msg);
}

// The data steps shared by transfer and conference: ECC merged into the call (297 at once when it does
// not merge) and the call data exchanged → false when the handler ends here.
bool TransferData(const TPRequest& request, TPCSTARequestMsg& msg, Call* call, int wrapupField) {
    // A request for an unknown call goes on with its data as it came, any markers included.
    if (call == nullptr) return true;
    if (!MergeOrTakeECC(msg, *call)) {
        FailAtOnce(request, kUFTooMuchECCData);
        return false;
    }
    // Runs only after the ECC has merged, so a refused request does not change the call's
    // user-to-user data, wrap-up data or variables.
    ExchangeCallData(msg, *call, wrapupField, true);
    return true;
}

void ProcessTPTransferCall(const TPRequest& request) {
    using T = TPCSTATransferCallMsg;
    Peripheral& peripheral = *request.peripheral;
    const int32_t pid = peripheral.GetPeripheralID();
    T msg(PID(request), *request.image, request.area2);
    Call* call = CallOfConnection(peripheral, msg, T::kActiveCall);
    if (!TransferData(request, msg, call, T::kWrapup)) return;
    if (call != nullptr) SaveOriginalRequest(*call, 51, "Initiate-Transfer");
    Register(request, msg);
    TPInvocation* invocation = GetTPInvocationMap().FindInvocationByQVOInvokeID(msg.GetInvokeID());
    KeepRouterCallKey(invocation, call);
    const int32_t heldID = msg.GetCallID(T::kHeldCall);
    // Both conditions are needed: no held call and a non-zero field. A transfer that names a held
    // call is never routed here, whatever the field says.
    if (heldID == -1 && msg.GetInt(T::kUnnamedInt16b) != 0) {
        if (call == nullptr || call->IsNetworkConsult()) {
            if (call == nullptr) {
                QVOTraceMessage(kCategoryTP, "ProcessTPTransferCall - Active CallID not found on PID:%d!",
                                pid);
                TPCSTAUniversalFailureConfEventMsg failure(PID(request), request.image->InvokeID(),
                                                           request.image->ClientInvokeID());
                failure.SetError(kUFNoActiveCall);
                SendCTICSTAMessage(nullptr, 0, nullptr, failure.Image(), nullptr, failure.Area2(),
                                   request.uniqueInstanceID.c_str());
            } else {
                LNQTraceMessage("ProcessTPTransferCall for NetworkConsult Call:%d, rejecting",
                                call->GetCallID());
                AnswerWith<TPCSTAClearConnectionConfEventMsg>(request);
            }
            // The request was registered above and ends here, so its invocation has to be taken
            // out again.
            GetTPInvocationMap().RemoveInvocation(msg.GetInvokeID());
            return;
        }
        // Both marks are set before the route request is made, so they are already on the call
        // when routing starts.
        call->SetBlindConsult();
        call->SetCTINetworkTransfer();
        const CSTAConnectionRecord connection = ConnectionOf(msg, T::kActiveCall);
        GetTPRouteRequests().CTIRouteRequest(peripheral, msg, &connection, call, kTPRouteTransfer,
                                             request.uniqueInstanceID);
        return;
    }
    // Checked only now because the routing path above does not need the invocation, while the
    // network path below reads its id.
    if (invocation == nullptr) {
        QVOTraceMessage(kCategoryTP, "ProcessTPTransferCall - Find of invocation failed on PID:%d!", pid);
        return;
    }
    Call* held = CallOfID(peripheral, heldID);
    if ((call != nullptr && call->IsNetworkConsult()) || (held != nullptr && held->IsNetworkConsult())) {
        if (call == nullptr)
            QVOTraceMessage(kCategoryTP, "ProcessTPTransferCall - active CID:%d not found on PID:%d!",
                            msg.GetCallID(T::kActiveCall), pid);
        if (held == nullptr)
            QVOTraceMessage(kCategoryTP, "ProcessTPTransferCall - held CID:%d not found on PID:%d!", heldID,
                            pid);
        if (TraceNCT())
            LNQTraceMessage("ProcessTPTransferCall for NCT Active:%d Held:%d", CallIDOr(call),
                            CallIDOr(held));
        SendNetworkCallRequest(NetworkCallRequest::kConsultativeTransfer, peripheral, call, held,
                               invocation->GetQVOInvokeID());
        return;
    }
    SendTPTransferCallReq(peripheral, msg);
}

void ProcessTPConferenceCall(const TPRequest& request) {
    using C = TPCSTAConferenceCallMsg;
    Peripheral& peripheral = *request.peripheral;
    const int32_t pid = peripheral.GetPeripheralID();
    C msg(PID(request), *request.image, request.area2);
    const int32_t heldID = msg.GetCallID(C::kHeldCall);
    // The held call, when there is one, supplies and receives the call data; the active call does
    // so only in a single-step conference. With held 501 and active 502, the data is exchanged
    // with 501.
    Call* call = CallOfConnection(peripheral, msg, heldID == -1 ? C::kActiveCall : C::kHeldCall);
    if (!TransferData(request, msg, call, C::kWrapup)) return;
    TPInvocation* invocation = Register(request, msg);
    // Here support leads to the hold, unlike the services checked for alternate and reconnect,
    // where it means the request can be sent whole. This path returns without saving the original
    // request on the call.
    if (heldID == -1 && peripheral.IsThirdPartyServiceSupported(kCompoundSingleStepConference)) {
        TPCSTAHoldCallMsg hold(PID(request), msg.GetInvokeID(), 0);
        CopyConnection(hold, TPCSTAHoldCallMsg::kActiveCall, msg, C::kActiveCall);
        hold.SetInt(TPCSTAHoldCallMsg::kCompoundRequestType, kCompoundSingleStepConference);
        SendTPRequestToQTF(peripheral, hold);
        return;
    }
    if (invocation == nullptr) {
        QVOTraceMessage(kCategoryTP, "ProcessTPConferenceCall - Add of invocation failed on PID:%d!", pid);
        return;
    }
    // Looked up again for the consult check, since `call` above may be the held call. With no held
    // call `held` stays null.
    Call* active = CallOfConnection(peripheral, msg, C::kActiveCall);
    Call* held = heldID == -1 ? nullptr : CallOfConnection(peripheral, msg, C::kHeldCall);
    if ((active != nullptr && active->IsNetworkConsult()) || (held != nullptr && held->IsNetworkConsult())) {
        if (active == nullptr)
            QVOTraceMessage(kCategoryTP, "ProcessTPConferenceCall - active CID:%d not found on PID:%d!",
                            msg.GetCallID(C::kActiveCall), pid);
        if (held == nullptr)
            QVOTraceMessage(kCategoryTP, "ProcessTPConferenceCall - held CID:%d not found on PID:%d!", heldID,
                            pid);
        if (TraceNCT())
            LNQTraceMessage("ProcessTPConferenceCall for NCT Active:%d Held:%d", CallIDOr(active),
                            CallIDOr(held));
        SendNetworkCallRequest(NetworkCallRequest::kConference, peripheral, active, held,
                               invocation->GetQVOInvokeID());
        return;
    }
    // The client's own private data goes to the QTF; the filled copy stays with the invocation.
    SendWithClientArea(request, msg);
    // Only a conference sent whole to the QTF is recorded on the call; the single-step and network
    // paths have returned by now.
    if (call != nullptr) SaveOriginalRequest(*call, 11, "Initiate-Conference");
}

void ProcessTPMakeCall(const TPRequest& request) {
    using M = TPCSTAMakeCallMsg;
    Peripheral& peripheral = *request.peripheral;
    M msg(PID(request), *request.image, request.area2);
    TPInvocation* invocation = Register(request, msg);
    // No call exists yet, so the route request gets neither a connection nor a call.
    if (msg.GetInt(M::kUnnamedInt16b) != 0) {
        GetTPRouteRequests().CTIRouteRequest(peripheral, msg, nullptr, nullptr, kTPRouteMakeCall,
                                             request.uniqueInstanceID);
        return;
    }
    // Sent with the message's own private data area, not the client's as in Forward. The rest of
    // the handler only adds the agent to the invocation, so its early returns do not affect the
    // call being made.
    SendTPRequestToQTF(peripheral, msg);
    if (invocation == nullptr) return;
    const std::string calling = msg.GetDeviceID(M::kCallingDevice);
    PeripheralAgents* agents = &PeripheralAgents::Of(peripheral);
    Agent* agent = agents != nullptr ? agents->FindAgentByExtension(calling.c_str()) : nullptr;
    const bool trace = (LNQGetTraceMask() & 0x40) != 0;
    if (agent == nullptr) {
        if (trace)
            LNQTraceMessage("ProcessTPMakeCall - !ERROR! No agent associated with CallingDevice=%s",
                            calling.c_str());
        return;
    }
    // An id of 0 means the agent is not identified; the invocation is then left without one.
    if (agent->GetSkillTargetID() == 0) {
        if (trace)
            LNQTraceMessage(
                "ProcessTPMakeCall - !WARNING! Failed to find agentID associated with CallingDevice=%s",
                calling.c_str());
        return;
    }
    invocation->SetAgentSkillTargetID(agent->GetSkillTargetID());
    if (trace)
        LNQTraceMessage("ProcessTPMakeCall - Found agentID(%ld) associated with CallingDevice=%s",
                        static_cast<long>(agent->GetSkillTargetID()), calling.c_str());
}

// Pairs a request number with its handler. The number is what InstallTPRequestHandlers registers
// the handler under.
struct HandlerRow {
    uint16_t type;
    TPRequestHandler handler;
};
// In the ForwardOffered rows the constant appears twice, as the request number and as the service
// to check. The two must stay equal, or a request would be gated on a different service.
constexpr HandlerRow kHandlers[] = {
    {1, &ProcessTPAlternateCall},
    {3, &Forward<TPCSTAAnswerCallMsg>},
    {7, &ProcessTPClearCall},
    {9, &ProcessTPClearConnection},
    {11, &ProcessTPConferenceCall},
    {13, &ProcessTPConsultationCall},
    {15, &Forward<TPCSTADeflectCallMsg>},
    {21, &ProcessTPHoldCall},
    {23, &ProcessTPMakeCall},
    {25, &Forward<TPCSTAMakePredictiveCallMsg>},
    {39, &ProcessTPReconnectCall},
    {41, &Forward<TPCSTARetrieveCallMsg>},
    {51, &ProcessTPTransferCall},
    {130, &Forward<TPCSTASendDTMFMsg>},
    {kTPAssociateData, &ForwardOffered<TPCSTAAssociateDataMsg, kTPAssociateData>},
    {kTPSupervisorAssist, &ForwardOffered<TPCSTASupervisorAssistMsg, kTPSupervisorAssist>},
    {kTPEmergencyCall, &ForwardOffered<TPCSTAEmergencyCallMsg, kTPEmergencyCall>},
    {kTPSuperviseCall, &ForwardOffered<TPCSTASuperviseCallMsg, kTPSuperviseCall>},
    {kTPSetDeviceAttributes, &ForwardOffered<TPCSTASetDeviceAttributesMsg, kTPSetDeviceAttributes>},
    {160, &Forward<TPCSTAAgentGreetingControlReqMsg>},
    {209, &Forward<TPCSTARecordCallReqMsg>},
    {211, &Forward<TPCSTAStopRecordCallReqMsg>},
};

}  // namespace tp_request_handlers_impl

// Always uses the message's own private data, where SendWithClientArea prefers the client's.
// Requests built or altered by the handlers go out this way.
void SendTPRequestToQTF(Peripheral& peripheral, TPCSTARequestMsg& request) {
    peripheral.SendCSTAToQTF(request.Image(), request.Area2());
}

// Works from the message alone, without the client's request, so the message must already carry
// its final invoke id. A QTF that lists service 13 gets the consultation whole; any other gets a
// hold of the active call, marked as the start of a consultation.
void SendTPConsultationCallReq(Peripheral& peripheral, TPCSTAConsultationCallMsg& request) {
    if (peripheral.IsThirdPartyServiceSupported(13)) {
        SendTPRequestToQTF(peripheral, request);
        return;
    }
    TPCSTAHoldCallMsg hold(static_cast<uint16_t>(peripheral.GetPeripheralID()), request.GetInvokeID(), 0);
    tp_request_handlers_impl::CopyConnection(hold, TPCSTAHoldCallMsg::kActiveCall, request,
                                             TPCSTAConsultationCallMsg::kActiveCall);
    hold.SetInt(TPCSTAHoldCallMsg::kCompoundRequestType, kCompoundConsultation);
    SendTPRequestToQTF(peripheral, hold);
}

void SendTPTransferCallReq(Peripheral& peripheral, TPCSTATransferCallMsg& request) {
    // The hold is used only when there is no held call and the QTF lists the single-step service.
    // A transfer with held call 501 goes out whole, and so does one with -1 on a QTF without that
    // service.
    if (request.GetCallID(TPCSTATransferCallMsg::kHeldCall) == -1 &&
        peripheral.IsThirdPartyServiceSupported(kCompoundSingleStepTransfer)) {
        TPCSTAHoldCallMsg hold(static_cast<uint16_t>(peripheral.GetPeripheralID()), request.GetInvokeID(), 0);
        tp_request_handlers_impl::CopyConnection(hold, TPCSTAHoldCallMsg::kActiveCall, request,
                                                 TPCSTATransferCallMsg::kActiveCall);
        hold.SetInt(TPCSTAHoldCallMsg::kCompoundRequestType, kCompoundSingleStepTransfer);
        SendTPRequestToQTF(peripheral, hold);
        return;
    }
    SendTPRequestToQTF(peripheral, request);
}

// Takes effect from the next refused clear-connection; the value is a plain global, read at the
// moment of refusal.
void SetNCTClearConnectionRefusedWithFailure(bool on) {
    tp_request_handlers_impl::g_NCTClearConnectionRefusedWithFailure = on;
}

bool IsNCTClearConnectionRefusedWithFailure() {
    return tp_request_handlers_impl::g_NCTClearConnectionRefusedWithFailure;
}

// Hands the whole table to the dispatcher; adding a row to kHandlers is enough to have a new
// request registered.
void InstallTPRequestHandlers() {
    for (const auto& row : tp_request_handlers_impl::kHandlers)
        RegisterTPRequestHandler(row.type, row.handler);
}
