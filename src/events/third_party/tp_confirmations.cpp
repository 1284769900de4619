/*
 * Takes each confirmation that comes back for a third-party request and either sends the next step
 * of a compound sequence or brings the call model up to date and answers the requester.
 * CSTAConfirmationEvent reads the image into a typed message, Confirmation branches on its event
 * type, and ConfirmInvocation relays the result. The steps share the invocation map: the steps of
 * one compound request carry the same QVO invoke id, so each confirmation finds the stored
 * original request again. Model updates must come before ConfirmInvocation, because it sends the
 * confirmation's fields as they then stand and removes the invocation.
 */
#include "events/third_party/tp_confirmations.h"

#include <cstring>
#include <memory>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_lookups.h"
#include "events/third_party/associate_data_conf.h"
#include "events/third_party/device_agent_requests.h"
#include "events/third_party/net_take_back.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_request_dispatcher.h"
#include "events/third_party/tp_request_handlers.h"
#include "events/third_party/universal_failure_conf.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace tp_confirmations_impl {

// The call state in which HoldConfirmed answers the other call of an alternate instead of
// retrieving it.
constexpr int32_t kCallAlerting = 2;
// Room for the variables record that GetCallVariables writes. TakeCallData copies
// sizeof(Call::PeripheralVariables) bytes out of such a buffer, so that structure must not grow
// past this size.
constexpr size_t kVariablesSize = 410;
// Doubles as the "no line found" mark in SetAgentLine: while the line type still has this value,
// the confirmation keeps its own connection.
constexpr int32_t kLineTypeUnknown = 3;

GlobalObject* Flags() {
    return GetGlobalInformation()->PeekGlobalObject();
}
// Tracing is off while there is no global object, so messages can be handled before one exists.
bool TraceTP() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceTPMessages() != 0;
}
bool TraceNCT() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceNCT() != 0;
}

uint16_t PID(const Peripheral& peripheral) {
    return static_cast<uint16_t>(peripheral.GetPeripheralID());
}

// Falls back to a general name when the handler table has no row for the type, so a trace label is
// never null.
const char* HandlerName(uint16_t type) {
    const CstaHandlerRow* row = FindCstaHandlerRow(kCSTAClassConfirmationEvent, type);
    return row != nullptr ? row->handler : "CSTAConfirmationEvent";
}

void Trace(TPCSTAConfEventMsg& conf, const char* label) {
    if (TraceTP()) conf.Print(label, 0);
}

// A call id of -1 means that the request names no call, which gives null without a table lookup.
Call* CallOfID(Peripheral& peripheral, int32_t callID) {
    return callID == -1 ? nullptr : GetActiveCallTable().FindCall(peripheral, callID);
}

// Finds the call that a raw connection record names. The event type goes along to the table
// lookup, and callers pass the type of the message the record came from. A record with call id -1
// gives null, as in CallOfID.
Call* CallOfConnection(Peripheral& peripheral, uint16_t type, const uint8_t* connection) {
    const CSTAConnectionRecord record = ReadConnectionRecord(connection);
    if (record.callID == -1) return nullptr;
    return GetActiveCallTable().FindCallByConnectionID(peripheral, type, record);
}

// Call id, device id and device id type together name one connection, so they are always moved as
// a set. Field numbers are per message class, which is why source and target each need their own.
void Copy(TPCSTARequestMsg& to, int toField, const TPCSTARequestMsg& from, int fromField) {
    to.SetConnectionID(toField, from.GetCallID(fromField), from.GetDeviceID(fromField).c_str(),
                       from.GetDeviceIDType(fromField));
}

// Both halves must be set, and 0 and -1 each count as unset: date 5 with call id 9 is valid, date
// 5 with call id -1 is not. Callers leave the call's present key alone when this is false.
bool ValidKey(const RouterCallKey& key) {
    return key.dateOfCall != 0 && key.dateOfCall != -1 && key.callID != 0 && key.callID != -1;
}

// ---- the new call of a consultation, conference, transfer or make call ----

struct NewCallRequest {
    int32_t type;  // 13, 11, 51 or 23
    const char* what;
    const char* label;
};

// The make call that a compound consultation, transfer or conference sends once the active call is held:
// its devices, options and call data come from the stored request.
template <class Stored>
void SendCompoundMakeCall(Peripheral& peripheral, TPInvocation& invocation, const Stored& stored,
                          const std::string& called) {
    // Reusing the invocation's QVO invoke id is what ties the sequence together: the confirmation
    // of this make call finds the same invocation, and MakeCallConfirmed then sees the original
    // request type (13, 51 or 11) instead of 23.
    TPCSTAMakeCallMsg make(PID(peripheral), invocation.GetQVOInvokeID(), 0);
    make.SetText(TPCSTAMakeCallMsg::kCallingDevice, stored.GetDeviceID(Stored::kActiveCall).c_str());
    make.SetText(TPCSTAMakeCallMsg::kCalledDevice, called.c_str());
    uint8_t variables[kVariablesSize];
    stored.GetCallVariables(variables);
    make.SetCallVariables(variables);
    int32_t size = 0;
    const uint8_t* ecc = stored.GetECC(&size);
    make.SetECC(size, ecc);
    make.SetInt(TPCSTAMakeCallMsg::kCallPlacement, stored.GetInt(Stored::kCallPlacement));
    make.SetInt(TPCSTAMakeCallMsg::kCallManner, stored.GetInt(Stored::kCallManner));
    // The branch is discarded at compile time for a conference, so that message class need not
    // have a kConsultType field.
    if constexpr (!std::is_same_v<Stored, TPCSTAConferenceCallMsg>)
        make.SetInt(TPCSTAMakeCallMsg::kConsultType, stored.GetInt(Stored::kConsultType));
    SendTPRequestToQTF(peripheral, make);
}

// When the stored request's variables and ECC give way to an ECC payload the new call already has.
enum class EccRule {
    kSkipWhenPayload,             // the make call
    kSkipWhenPayloadOfPostRoute,  // the consultation: only a post-route call keeps its payload
    kNeverSkip,                   // the make predictive call
};
// MakeCallConfirmed also leaves a call of this type unchanged when it marks consultation calls.
constexpr int32_t kAutoOutCallType = 7;

// The new call takes the stored request's call data: router call key, user-to-user and wrap-up data, the
// variables and the ECC (by `rule`; a predictive call becomes DBCD_AUTO_OUT before its ECC).
template <class Stored>
void TakeCallData(Call& call, const TPInvocation& invocation, const Stored& stored, EccRule rule,
                  bool predictive = false) {
    const RouterCallKey key = invocation.GetPLQCallID();
    // The sequence number already on the call is passed back in, so only the key itself changes.
    if (ValidKey(key)) call.SetRouterCallKey(key, call.GetRouterCallKeySequenceNumber());
    const int32_t uuiLength = stored.GetUserToUserLength();
    if (uuiLength > 0) {
        const char* data = reinterpret_cast<const char*>(stored.GetUserToUserData());
        // The text ends at the first zero byte or at the stated length, whichever comes first. A
        // length of 10 over "AB" and a zero byte gives "AB", and data without a zero byte is not
        // read past its length.
        call.SetUserToUser(std::string(data, strnlen(data, static_cast<size_t>(uuiLength))).c_str());
    }
    const std::string wrapup = stored.GetText(Stored::kWrapup);
    if (!wrapup.empty()) call.SetWrapupData(wrapup.c_str());
    // A payload id of 0 means the call has no payload, so nothing is skipped. kNeverSkip matches
    // neither alternative and always goes on. By this point the router call key, user-to-user data
    // and wrap-up data have been taken, so the rule holds back only what follows: the variables,
    // the predictive call type and the ECC.
    const bool skip =
        call.GetECCPayloadID() != 0 && (rule == EccRule::kSkipWhenPayload ||
                                        (rule == EccRule::kSkipWhenPayloadOfPostRoute && call.IsPostRoute()));
    if (skip) {
        GlobalObject* flags = Flags();
        if (flags != nullptr && flags->GetTraceCallStatus() != 0)
            LNQTraceMessage("Ignoring ECC merge as payload is already set on call %d", call.GetCallID());
        return;
    }
    uint8_t variables[kVariablesSize];
    stored.GetCallVariables(variables);
    Call::PeripheralVariables values{};
    // Takes as many bytes as the structure holds from the start of the larger record.
    std::memcpy(values, variables, sizeof values);
    call.SetPeripheralVariables(&values, 3, 0);
    if (predictive) call.SetPeripheralCallType(kAutoOutCallType);
    int32_t size = 0;
    const uint8_t* ecc = stored.GetECC(&size);
    // A request without ECC leaves the call's own ECC as it is. Otherwise the image is merged into
    // it, not put in its place.
    if (size > 0) call.MergeECCImage(std::vector<uint8_t>(ecc, ecc + size), "TPConfirmation");
}

// Which agent's line holds the new call.
enum class LineAgent { kSource, kDestination, kDestinationElseSource };

// The line of the new call at its agent: the confirmation names the line's connection when the agent has
// one for it, and carries its line handle and line type (-1 and LT_UNKNOWN without).
void SetAgentLine(Peripheral& peripheral, TPCSTAConfEventMsg& conf, const Call& call, LineAgent which) {
    const char* destination = call.GetDestinationConnection().GetAgentID();
    const char* source = call.GetSourceConnection().GetAgentID();
    auto named = [](const char* id) { return id != nullptr && id[0] != '\0'; };
    const char* agentID = which == LineAgent::kSource        ? source
                          : which == LineAgent::kDestination ? destination
                          : named(destination)               ? destination
                                                             : source;
    // These defaults stand when the call has no agent id on the chosen side, when the agent is not
    // found, or when the lookup leaves them alone.
    int32_t handle = -1;
    int32_t lineType = kLineTypeUnknown;
    AgentConnectionID line;
    Agent* agent =
        named(agentID) ? PeripheralAgents::Of(peripheral).FindAgentByPeripheralNumber(agentID) : nullptr;
    // The agent is asked with the connection as the switch named it. The lookup returns the handle
    // and fills in the line type and the line's own connection.
    if (agent != nullptr) {
        const CSTAConnectionRecord record = ReadConnectionRecord(conf.GetNewCall());
        AgentConnectionID connection;
        connection.m_CallID = record.callID;
        connection.m_DeviceID = record.deviceID;
        connection.m_DeviceIDType = record.deviceIDType;
        handle = agent->GetLineInfoByCTIConnection(connection, &lineType, &line);
    }
    // Only a known line type replaces the connection. The handle and line type below are written
    // in every case, so a confirmation without a line carries -1 and 3.
    if (lineType != kLineTypeUnknown)
        conf.SetNewCall(line.m_CallID, line.m_DeviceID.c_str(), line.m_DeviceIDType);
    conf.SetRecordInt(LinePrivateData::kLineHandle, handle);
    conf.SetRecordInt(LinePrivateData::kLineType, lineType);
}

// The consultation, conference or transfer of the invocation links its new call to the call of its active
// connection and leaves its request type on the new call.
template <class Stored>
void LinkNewCall(Peripheral& peripheral, Call& call, const Stored& stored, const NewCallRequest& request) {
    if (TraceNCT())
        LNQTraceMessage("Save OriginalTPRequest(%s) for callid:%d", request.what, call.GetCallID());
    // Set before the active call is looked up, so the new call keeps its request type even when
    // that call is gone.
    call.SetOriginalTPRequestType(request.type);
    Call* active =
        CallOfConnection(peripheral, static_cast<uint16_t>(request.type), stored.At(Stored::kActiveCall));
    // Both connections can resolve to the same Call, which must not be linked to itself.
    if (active != nullptr && active != &call) CSTAUpdateCOCPointers(request.label, active, &call);
}

// Null when the confirmation names no call or the active call table does not have it. Callers then
// leave out the model updates, and the confirmation can still be relayed.
Call* NewCallOf(Peripheral& peripheral, TPCSTAConfEventMsg& conf) {
    return CallOfConnection(peripheral, conf.Image().EventType(), conf.GetNewCall());
}

// Serves both a real consultation confirmation (14) and the one MakeCallConfirmed builds after a
// compound make call. The invocation must hold a consultation request, since its stored image is
// read as one. The call is resolved first because SetAgentLine can change the connection it is
// found by, and the update event goes last so that it follows the link and the call data.
void ConsultationSteps(Peripheral& peripheral, TPCSTAConfEventMsg& conf, TPInvocation& invocation,
                       const char* label) {
    Call* call = NewCallOf(peripheral, conf);
    if (call == nullptr) return;
    TPCSTAConsultationCallMsg stored(PID(peripheral), invocation.GetCSTAEvent(),
                                     invocation.GetCSTAPrivateData());
    LinkNewCall(peripheral, *call, stored, {13, "Consult", label});
    TakeCallData(*call, invocation, stored, EccRule::kSkipWhenPayloadOfPostRoute);
    SetAgentLine(peripheral, conf, *call, LineAgent::kSource);
    call->SendCTICallDataUpdateEvent(0, 1);
}

// The transfer's and the conference's new call: with the invocation its link, router call key and data
// update event; the line of its destination agent whenever it is found.
template <class Stored>
void TransferOrConferenceSteps(Peripheral& peripheral, TPCSTAConfEventMsg& conf, TPInvocation* invocation,
                               const NewCallRequest& request) {
    Call* call = NewCallOf(peripheral, conf);
    if (call == nullptr) return;
    // Without an invocation there is no stored request to link from or take a key from, so only
    // the agent line is filled in.
    if (invocation != nullptr) {
        Stored stored(PID(peripheral), invocation->GetCSTAEvent(), invocation->GetCSTAPrivateData());
        LinkNewCall(peripheral, *call, stored, request);
        const RouterCallKey key = invocation->GetPLQCallID();
        // The key is written only when it is valid and differs from the one the call already has.
        if (ValidKey(key) && !(key == call->GetRouterCallKey()))
            call->SetRouterCallKey(key, call->GetRouterCallKeySequenceNumber());
        call->SendCTICallDataUpdateEvent(0, 1);
    }
    SetAgentLine(peripheral, conf, *call, LineAgent::kDestination);
}

// The make predictive call's new call: router call key, call data (never giving way to a payload), the
// call type DBCD_AUTO_OUT, and the line of its destination (else source) agent.
void PredictiveSteps(Peripheral& peripheral, TPCSTAConfEventMsg& conf, TPInvocation& invocation) {
    Call* call = NewCallOf(peripheral, conf);
    if (call == nullptr) return;
    TPCSTAMakePredictiveCallMsg stored(PID(peripheral), invocation.GetCSTAEvent(),
                                       invocation.GetCSTAPrivateData());
    // The final argument also gives the call its automatic outbound type, between setting the
    // variables and merging the ECC.
    TakeCallData(*call, invocation, stored, EccRule::kNeverSkip, true);
    SetAgentLine(peripheral, conf, *call, LineAgent::kDestinationElseSource);
}

// ---- compound sequences ----

// The hold of a compound request is confirmed: its second step → true (the hold is not relayed).
bool HoldConfirmed(Peripheral& peripheral, TPInvocation& invocation) {
    const CSTAImage& image = invocation.GetCSTAEvent();
    const uint8_t* area2 = invocation.GetCSTAPrivateData();
    switch (invocation.GetEventType()) {
        case 1: {
            TPCSTAAlternateCallMsg alternate(PID(peripheral), image, area2);
            Call* other = CallOfID(peripheral, alternate.GetCallID(TPCSTAAlternateCallMsg::kOtherCall));
            // An alerting call has not been answered yet, so it cannot be retrieved from hold. A
            // call that the model does not know takes the retrieve branch.
            if (other != nullptr && other->GetState() == kCallAlerting) {
                TPCSTAAnswerCallMsg answer(PID(peripheral), invocation.GetQVOInvokeID(), 0);
                Copy(answer, TPCSTAAnswerCallMsg::kAlertingCall, alternate,
                     TPCSTAAlternateCallMsg::kOtherCall);
                answer.SetText(TPCSTAAnswerCallMsg::kAnsweringDevice,
                               alternate.GetText(TPCSTAAlternateCallMsg::kAnsweringDevice).c_str());
                SendTPRequestToQTF(peripheral, answer);
            } else {
                TPCSTARetrieveCallMsg retrieve(PID(peripheral), invocation.GetQVOInvokeID(), 0);
                Copy(retrieve, TPCSTARetrieveCallMsg::kHeldCall, alternate,
                     TPCSTAAlternateCallMsg::kOtherCall);
                SendTPRequestToQTF(peripheral, retrieve);
            }
            return true;
        }
        case 13: {
            TPCSTAConsultationCallMsg consult(PID(peripheral), image, area2);
            SendCompoundMakeCall(peripheral, invocation, consult,
                                 consult.GetText(TPCSTAConsultationCallMsg::kCalledDevice));
            return true;
        }
        case 51: {
            TPCSTATransferCallMsg transfer(PID(peripheral), image, area2);
            SendCompoundMakeCall(peripheral, invocation, transfer,
                                 transfer.GetText(TPCSTATransferCallMsg::kDialedNumber));
            return true;
        }
        case 11: {
            TPCSTAConferenceCallMsg conference(PID(peripheral), image, area2);
            SendCompoundMakeCall(peripheral, invocation, conference,
                                 conference.GetText(TPCSTAConferenceCallMsg::kDialedNumber));
            return true;
        }
        // An ordinary hold has no second step, so its confirmation is relayed to the requester.
        default:
            return false;
    }
}

// The second leg of a single-step transfer or conference is up: the transfer (conference) of the held
// call and the confirmation's new call (as the calling agent's line names it) goes to the QTF under the
// same invoke id.
template <class Stored>
void SendSingleStepFinish(Peripheral& peripheral, TPInvocation& invocation, TPCSTAConfEventMsg& conf,
                          int32_t compound) {
    // Two messages of one class: `stored` reads the client's request, `finish` is a new one to
    // send. The call that was active in the request has been put on hold since, so it becomes the
    // held call, and the new call becomes the active one. A transfer of call 100 whose make call
    // created call 200 is sent as held 100, active 200.
    Stored stored(PID(peripheral), invocation.GetCSTAEvent(), invocation.GetCSTAPrivateData());
    Stored finish(PID(peripheral), invocation.GetQVOInvokeID(), 0);
    Copy(finish, Stored::kHeldCall, stored, Stored::kActiveCall);
    // Read from the confirmation and not from the request. MakeCallConfirmed runs SetAgentLine
    // before this, so the connection is the agent line's when one was found.
    const CSTAConnectionRecord newCall = ReadConnectionRecord(conf.GetNewCall());
    finish.SetConnectionID(Stored::kActiveCall, newCall.callID, newCall.deviceID, newCall.deviceIDType);
    finish.SetInt(Stored::kCompoundRequestType, compound);
    SendTPRequestToQTF(peripheral, finish);
}

// The make call of a compound sequence is confirmed → true when the confirmation is not relayed as it is.
bool MakeCallConfirmed(Peripheral& peripheral, TPCSTAConfEventMsg& conf, TPInvocation& invocation) {
    // The type of the original request tells a compound make call (13, 51, 11) from a plain one
    // (23), as all of them are confirmed by the same event.
    const uint16_t type = invocation.GetEventType();
    Call* call = NewCallOf(peripheral, conf);
    if (type == 13) {
        // The client asked for a consultation, so it gets a consultation confirmation in place of
        // the make call's. The new one carries the same invoke id and new call, and
        // ConsultationSteps completes it with the agent line.
        TPCSTAConsultationCallConfEventMsg consult(PID(peripheral), invocation.GetQVOInvokeID(), 0);
        const CSTAConnectionRecord newCall = ReadConnectionRecord(conf.GetNewCall());
        consult.SetNewCall(newCall.callID, newCall.deviceID, newCall.deviceIDType);
        ConsultationSteps(peripheral, consult, invocation, "TPMakeCallConf(Consult)");
        if (call != nullptr) {
            const int32_t callType = call->GetPeripheralCallType();
            // Call types 7, 17 to 24 and 27 to 37 are kept, and every other type becomes 12: type
            // 20 stays, while 25 turns into 12. The flag below is set in both cases.
            const bool keep =
                callType == 7 || (callType >= 17 && callType <= 24) || (callType >= 27 && callType <= 37);
            if (!keep) call->SetPeripheralCallType(12);
            call->SetFlag(CallFlag::ConsultContextUpdated);
        }
        Trace(consult, "CSTAMakeCallConfEvent");
        // Removes the invocation, so nothing after this may use it.
        ConfirmInvocation(consult);
        return true;
    }
    if (type == 51 || type == 11) {
        // The model updates need the call, but the finishing request below does not: it is built
        // from the confirmation's connection and goes out even when the model has no such call.
        if (call != nullptr) {
            // The branches differ only in the message class through which the stored request is
            // read.
            if (type == 51) {
                TPCSTATransferCallMsg stored(PID(peripheral), invocation.GetCSTAEvent(),
                                             invocation.GetCSTAPrivateData());
                TakeCallData(*call, invocation, stored, EccRule::kSkipWhenPayloadOfPostRoute);
            } else {
                TPCSTAConferenceCallMsg stored(PID(peripheral), invocation.GetCSTAEvent(),
                                               invocation.GetCSTAPrivateData());
                TakeCallData(*call, invocation, stored, EccRule::kSkipWhenPayloadOfPostRoute);
            }
            call->SetFlag(CallFlag::ConsultContextUpdated);
            // The line of the calling agent names the new call in the transfer (conference) that follows.
            SetAgentLine(peripheral, conf, *call, LineAgent::kSource);
            call->SendCTICallDataUpdateEvent(0, 1);
        }
        // Comes before the finishing transfer is sent, while this call is still the consultation
        // leg.
        if (type == 51 && call != nullptr) GetTPConfirmationForm().BlindTransferConsultCall(*call);
        if (type == 51)
            SendSingleStepFinish<TPCSTATransferCallMsg>(peripheral, invocation, conf,
                                                        kCompoundSingleStepTransfer);
        else
            SendSingleStepFinish<TPCSTAConferenceCallMsg>(peripheral, invocation, conf,
                                                          kCompoundSingleStepConference);
        // The invocation stays in the map. The confirmation of the finishing request (52 or 12)
        // finds it there and ends it.
        return true;
    }
    // A plain make call updates the model and the confirmation's line fields, then returns false
    // so that Confirmation relays that same message.
    if (type == 23 && call != nullptr) {
        TPCSTAMakeCallMsg stored(PID(peripheral), invocation.GetCSTAEvent(), invocation.GetCSTAPrivateData());
        TakeCallData(*call, invocation, stored, EccRule::kSkipWhenPayload);
        call->SetFlag(CallFlag::ConsultContextUpdated);
        SetAgentLine(peripheral, conf, *call, LineAgent::kSource);
        call->SendCTICallDataUpdateEvent(0, 1);
    }
    return false;
}

// The final confirmation of a take-back: what the client asked for (transfer, consultation), else the
// take-back's own.
void FinishTakeBack(Peripheral& peripheral, TPInvocation& invocation, const char* label) {
    // The initial event is what the client first asked for, while the invocation's own event type
    // is that of the take-back. A transfer (51) is therefore answered with 52 and a consultation
    // (13) with 14.
    const uint16_t type = invocation.GetInitEvent() == 51   ? 52
                          : invocation.GetInitEvent() == 13 ? 14
                                                            : kTPTakeBacknXferConf;
    std::unique_ptr<TPCSTAConfEventMsg> conf =
        NewConfirmation(type, PID(peripheral), invocation.GetQVOInvokeID(), 0);
    if (conf == nullptr) return;
    Trace(*conf, label);
    ConfirmInvocation(*conf);
}

void SendSetDeviceAttributesResp(const TPInvocation& invocation, int32_t resultCode) {
    GetTPConfirmationForm().SendSetDeviceAttributesResp(invocation, resultCode);
}

}  // namespace tp_confirmations_impl

QVO_SEAM_DEFINE(TPConfirmationForm)

// The common form: the client invoke id and the unique instance id of the invocation.
void TPConfirmationForm::SendSetDeviceAttributesResp(const TPInvocation& invocation, int32_t resultCode) {
    using tp_confirmations_impl::Flags;
    // Holds the largest record BuildSetDeviceAttributesResp can make. It cuts the id at 255
    // characters, which gives 12 + ((255 + 6) rounded down to a multiple of 4) = 272 bytes, within
    // these 274.
    uint8_t record[12 + 6 + 256];
    const size_t size =
        BuildSetDeviceAttributesResp(invocation.GetCTIInvokeID(), resultCode, invocation.GetClientInvokeID(),
                                     invocation.GetUniqueInstanceID().c_str(), record, sizeof record);
    GetCtiClientOutput().SendToCTIClients(kCTISetDeviceAttributesResp, record, size);
    GlobalObject* flags = Flags();
    if (flags != nullptr && flags->GetTraceCTIMsg() != 0)
        LNQTraceMessage("CTI_SET_DEVICE_ATTRIBUTES_RESP  InvokeID=0x%x ResultCode=%d UniqueInstanceID=%s\n",
                        static_cast<unsigned>(invocation.GetCTIInvokeID()), resultCode,
                        invocation.GetUniqueInstanceID().c_str());
}

namespace tp_confirmations_impl {

// ---- the confirmation handlers ----

void Confirmation(Peripheral& peripheral, TPCSTAConfEventMsg& conf) {
    const uint16_t type = conf.Image().EventType();
    const char* name = HandlerName(type);
    TPInvocationMap& map = GetTPInvocationMap();
    TPInvocation* invocation = map.FindInvocationByQVOInvokeID(conf.GetInvokeID());
    const uint16_t requestType = invocation != nullptr ? invocation->GetEventType() : 0;
    // Tested before the switch because a take-back's steps are confirmed by types, such as 10,
    // that the switch would treat as belonging to other requests.
    if (invocation != nullptr && requestType == kTPTakeBacknXfer) {
        if (ContinueNetTakeBacknXfer(peripheral, *invocation, type)) return;
        // Reached when the take-back has no further step for this confirmation. These two types
        // end it, and any other falls through to the switch.
        if (type == 131 || type == 10) {
            FinishTakeBack(peripheral, *invocation, name);
            return;
        }
    }
    switch (type) {
        case 22:
            if (invocation != nullptr && HoldConfirmed(peripheral, *invocation)) return;
            break;
        case 42:
            // This retrieve was the last step of an alternate (1) or a reconnect (39), so the
            // client gets the confirmation of what it asked for: 2 or 40. A retrieve requested as
            // such is relayed as it is.
            if (invocation != nullptr && (requestType == 1 || requestType == 39)) {
                std::unique_ptr<TPCSTAConfEventMsg> instead = NewConfirmation(
                    requestType == 1 ? 2 : 40, PID(peripheral), invocation->GetQVOInvokeID(), 0);
                Trace(*instead, name);
                ConfirmInvocation(*instead);
                return;
            }
            break;
        case 10:
            // First step of a reconnect: the active connection is cleared, so the held call is
            // retrieved next. That confirmation arrives as 42 and is turned into 40 above.
            if (invocation != nullptr && requestType == 39) {
                TPCSTAReconnectCallMsg reconnect(PID(peripheral), invocation->GetCSTAEvent(),
                                                 invocation->GetCSTAPrivateData());
                TPCSTARetrieveCallMsg retrieve(PID(peripheral), invocation->GetQVOInvokeID(), 0);
                Copy(retrieve, TPCSTARetrieveCallMsg::kHeldCall, reconnect,
                     TPCSTAReconnectCallMsg::kHeldCall);
                SendTPRequestToQTF(peripheral, retrieve);
                return;
            }
            break;
        case 14:
            // The request type is checked because ConsultationSteps reads the stored image as a
            // consultation request.
            if (invocation != nullptr && requestType == 13)
                ConsultationSteps(peripheral, conf, *invocation, "TPConsultCallConf");
            break;
        case 24:
            if (invocation != nullptr && MakeCallConfirmed(peripheral, conf, *invocation)) return;
            break;
        case 52:
            // The invocation may be null here, and the line fields are then still filled in.
            TransferOrConferenceSteps<TPCSTATransferCallMsg>(peripheral, conf, invocation,
                                                             {51, "Transfer", "TPTransferCallConf"});
            break;
        case 12:
            TransferOrConferenceSteps<TPCSTAConferenceCallMsg>(peripheral, conf, invocation,
                                                               {11, "Conference", "TPConferenceCallConf"});
            break;
        case 26:
            if (invocation != nullptr) PredictiveSteps(peripheral, conf, *invocation);
            break;
        case 34:
            // The client's question is answered from the model; the switch's own answer is not used.
            if (invocation != nullptr) {
                Trace(conf, name);
                AnswerQueryAgentState(peripheral, *invocation);
                // The query has been answered above, so the invocation is removed here instead of
                // through ConfirmInvocation, which would send a second answer.
                map.RemoveInvocation(invocation->GetQVOInvokeID());
                return;
            }
            break;
        case 133:
            if (invocation != nullptr && requestType == kTPAssociateData) {
                CSTAAssociateDataConfEvent(peripheral, conf, *invocation);
                return;
            }
            break;
        case 38:
            // Filled in from the peripheral's configuration in the model, whether or not an
            // invocation is found.
            conf.SetRecordInt(QueryDeviceInfoPrivateData::kPeripheralType, peripheral.GetClientType());
            break;
        case 50:
            // The last argument says whether the request failed; CSTAUniversalFailureConfEvent
            // passes true. The confirmation is still relayed afterwards.
            if (invocation != nullptr) EndSetAgentStateInvocation(peripheral, *invocation, false);
            break;
        case 157:
            // The response is made up of the invocation's ids, so without one there is nothing to
            // send.
            if (invocation == nullptr) {
                LNQTraceMessage(
                    "CSTASetDeviceAttributesConfEvent - Fail to find the invocation Object by InvokeID 0x%x ",
                    static_cast<unsigned>(conf.GetInvokeID()));
                return;
            }
            SendSetDeviceAttributesResp(*invocation, 0);
            map.RemoveInvocation(invocation->GetQVOInvokeID());
            return;
        default:
            break;
    }
    if (type != 123) Trace(conf, name);
    // Comes last because it removes the invocation that the cases above use.
    ConfirmInvocation(conf);
}

}  // namespace tp_confirmations_impl

// Layout: three 32-bit values, a 16-bit text length, the text, then zeros up to a multiple of 4.
// Returns the bytes written, or 0 with `out` untouched when the record does not fit. A null id is
// written as an empty one.
size_t BuildSetDeviceAttributesResp(int32_t invokeID, int32_t resultCode, int32_t clientInvokeID,
                                    const char* uniqueInstanceID, uint8_t* out, size_t capacity) {
    const char* text = uniqueInstanceID != nullptr ? uniqueInstanceID : "";
    const size_t length = strnlen(text, 255);
    // Covers the 2-byte length, the text and at least one closing zero, rounded up to 4. For 5
    // characters, (5 + 6) & ~3 = 8, so the record has 20 bytes: 12 + 2 + 5 and one zero.
    const size_t size = 12 + ((length + 6) & ~size_t{3});
    if (size > capacity) return 0;
    // Supplies the closing zero and the padding, which are not written separately.
    std::memset(out, 0, size);
    platform::StoreU32(out, static_cast<uint32_t>(invokeID));
    platform::StoreU32(out + 4, static_cast<uint32_t>(resultCode));
    platform::StoreU32(out + 8, static_cast<uint32_t>(clientInvokeID));
    platform::StoreU16(out + 12, static_cast<uint16_t>(length));
    std::memcpy(out + 14, text, length);
    return size;
}

// Ends a request: finds its invocation by the confirmation's invoke id, answers the requester if
// there is one to answer, and removes the invocation. A second call for the same request finds
// nothing and only traces that.
void ConfirmInvocation(TPCSTAMsg& conf) {
    TPInvocationMap& map = GetTPInvocationMap();
    TPInvocation* invocation = map.FindInvocationByQVOInvokeID(conf.GetInvokeID());
    if (invocation == nullptr) {
        // In playback mode a missing invocation is reported only when bit 0x4 of the trace mask is
        // on.
        const bool silent = GetGlobalInformation()->IsPlaybackMode() != 0 && (LNQGetTraceMask() & 0x4) == 0;
        if (!silent)
            LNQTraceMessage("ConfirmInvocation - Fail to find the Invocation Object by InvokeID 0x%x ",
                            static_cast<unsigned>(conf.GetInvokeID()));
        return;
    }
    const TPInvokeSource source = invocation->GetInvokeSource();
    // Requests from any other source get no answer here; their invocation is simply removed.
    if (source == TPInvokeSource::kCTIClient || source == TPInvokeSource::kKQInternal) {
        // Replaces the QVO invoke id in the image with the requester's own, so the lookup above
        // has to come first. An internal requester keeps the client invoke id that the image
        // already carries.
        conf.Image().SetInvokeIDs(invocation->GetCTIInvokeID(), source == TPInvokeSource::kCTIClient
                                                                    ? invocation->GetClientInvokeID()
                                                                    : conf.Image().ClientInvokeID());
        AnswerTPRequester(conf.Image(), conf.Area2(), invocation->GetUniqueInstanceID(), source);
    }
    // Uses the invocation's id, because the confirmation's own may have been overwritten above.
    map.RemoveInvocation(invocation->GetQVOInvokeID());
}

namespace {

// A confirmation of the QTF that could not be read (its lists or its private data reach past what it
// carries) is dropped; the request it answers still ends, with a universal failure of `error` in its place.
void AnswerUnreadConfirmation(Peripheral& peripheral, const CSTAImage& image, int32_t error) {
    const int32_t invokeID = image.InvokeID();
    // With no invocation nobody is waiting for an answer, so the confirmation is dropped without a
    // trace.
    if (GetTPInvocationMap().FindInvocationByQVOInvokeID(invokeID) == nullptr) return;
    auto failure = std::make_unique<CSTAImage>();
    BuildUniversalFailureConf(peripheral.GetPeripheralID(), invokeID, 0, error, *failure);
    // Goes through the ordinary failure handler, so take-backs, device attributes and agent state
    // requests get the same special endings as with a failure from the switch.
    CSTAUniversalFailureConfEvent(peripheral, *failure, failure->Area2());
}

}  // namespace

// Ends or continues a request that failed. A take-back may go on with another step, device
// attributes and agent state queries have their own answers, and the other requests get the
// failure relayed through ConfirmInvocation.
void CSTAUniversalFailureConfEvent(Peripheral& peripheral, const CSTAImage& image, const uint8_t* area2) {
    using namespace tp_confirmations_impl;
    TPCSTAUniversalFailureConfEventMsg failure(PID(peripheral), image, area2);
    // The error code is the first 32-bit value of the image's fixed part, so it can be passed on
    // even though the message as a whole could not be read.
    if (!failure.Constructed()) {
        // the failure as the QTF gave it, without the private data that could not be read
        if (CheckCSTAEventType(image, kCSTAClassConfirmation, kCSTAUniversalFailureConfType))
            AnswerUnreadConfirmation(peripheral, image,
                                     static_cast<int32_t>(platform::LoadU32(image.Fixed())));
        return;
    }
    TPInvocationMap& map = GetTPInvocationMap();
    TPInvocation* invocation = map.FindInvocationByQVOInvokeID(failure.GetInvokeID());
    if (invocation != nullptr) {
        const uint16_t requestType = invocation->GetEventType();
        // 53 stands in the place of the confirmation type, telling the take-back that its step
        // failed. When it has no way to continue, the failure is relayed below.
        if (requestType == kTPTakeBacknXfer && ContinueNetTakeBacknXfer(peripheral, *invocation, 53)) return;
        // The same response as on success, with result code -1 instead of 0.
        if (requestType == kTPSetDeviceAttributes) {
            SendSetDeviceAttributesResp(*invocation, -1);
            map.RemoveInvocation(invocation->GetQVOInvokeID());
            return;
        }
        // Answered from the model just as a successful query is, so the client does not see the
        // switch's failure.
        if (requestType == kTPQueryAgentState) {
            Trace(failure, "CSTAUniversalFailureConfEvent");
            AnswerQueryAgentState(peripheral, *invocation);
            map.RemoveInvocation(invocation->GetQVOInvokeID());
            return;
        }
        // Does not return: after the agent state handling, the failure is still traced and
        // relayed.
        if (requestType == kTPSetAgentState) EndSetAgentStateInvocation(peripheral, *invocation, true);
    }
    Trace(failure, "CSTAUniversalFailureConfEvent");
    ConfirmInvocation(failure);
}

// Chooses the reader for the image. Universal failures go first because they have their own
// handler and fallback, and the greeting control message is handled apart because it is not passed
// to Confirmation.
void CSTAConfirmationEvent(Peripheral& peripheral, const CSTAImage& image, const uint8_t* area2) {
    if (image.EventType() == kCSTAUniversalFailureConfType) {
        CSTAUniversalFailureConfEvent(peripheral, image, area2);
        return;
    }
    if (image.EventType() == TPCSTAAgentGreetingControlConfMsg::kEventType) {
        // no fields of its own: built, traced and relayed
        TPCSTAAgentGreetingControlConfMsg conf(tp_confirmations_impl::PID(peripheral), image, area2);
        if (!conf.Constructed()) return;
        if (tp_confirmations_impl::TraceTP())
            conf.Print(tp_confirmations_impl::HandlerName(image.EventType()), 0, 0);
        ConfirmInvocation(conf);
        return;
    }
    std::unique_ptr<TPCSTAConfEventMsg> conf =
        ReadConfirmation(tp_confirmations_impl::PID(peripheral), image, area2);
    if (conf == nullptr) return;
    // Its fields cannot be used, so the request is ended with a general failure and the requester
    // is not left waiting.
    if (!conf->Constructed()) {
        AnswerUnreadConfirmation(peripheral, image, kUFGenericUnspecified);
        return;
    }
    tp_confirmations_impl::Confirmation(peripheral, *conf);
}

namespace tp_confirmations_impl {

// A link in the chain of event handlers: it takes confirmations and hands every other event to the
// handler that was installed before it.
class ConfirmationHandler : public CstaEventHandlers {
  public:
    // Keeps a reference only, so the next handler must live as long as this one.
    explicit ConfirmationHandler(CstaEventHandlers& next) : m_Next(next) {}
    void Handle(CstaEventContext& event) override {
        // The row is tested for null before its class is read. An event without a peripheral or an
        // image is passed on too, since both are dereferenced below.
        if (event.row == nullptr || event.row->eventClass != kCSTAClassConfirmationEvent ||
            event.peripheral == nullptr || event.image == nullptr) {
            m_Next.Handle(event);
            return;
        }
        CSTAConfirmationEvent(*event.peripheral, *event.image, event.area2);
    }

  private:
    CstaEventHandlers& m_Next;
};

}  // namespace tp_confirmations_impl

void InstallTPConfirmations() {
    // The static is built on the first call and captures the handlers installed at that moment, so
    // those it should fall back to must be installed earlier. A later call installs the same
    // object without capturing again, which keeps it from becoming its own successor.
    static tp_confirmations_impl::ConfirmationHandler handler(GetCstaEventHandlers());
    SetCstaEventHandlers(&handler);
}
