/*
 * Decodes two requests of a CTI client, acts on a peripheral's calls and answers the asking block.
 * Setting call data runs as a chain: read the body, find the call, store the data in it, then file
 * an associate-data request for the switch. The connection that found the call is carried along
 * the chain, because it picks the device and agent the switch is given. Once that request is
 * filed, no answer is sent from here; the earlier exits answer at once, except that an unreadable
 * body is dropped. The pre-call request only asks the installed announcer to announce again and
 * reports how that went.
 */
#include "cti/requests/cti_call_data_requests.h"

#include <cstdio>
#include <string>

#include "cti/cti_controller_services.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_support.h"
#include "cti/requests/cti_agent_requests.h"
#include "cti/requests/cti_call_requests.h"
#include "cti/requests/cti_request_body.h"
#include "cti/third_party/tp_services.h"
#include "events/third_party/tp_request_dispatcher.h"
#include "events/third_party/tp_request_handlers.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"

QVO_SEAM_DEFINE(CtiPreCallAnnouncer)
QVO_SEAM_DEFINE(SetCallDataForm)

namespace cti_requests {

namespace {

using cti_support::TraceCTIMsg;

// A request with this disposition is an abort and nothing else: none of its call data is stored.
constexpr int32_t kDispositionRNAAbort = 19;
constexpr int32_t kRNAAbortReason = 6;
constexpr size_t kCallVariableMax = 40;
// Upper bound for the client's ECC length, checked before any of the block is read.
constexpr int32_t kECCMax = 2000;

// The decoded body. The strings are copies, but `ecc` is a bare pointer that this struct does not
// own or free, and it is null when the length is 0.
struct SetCallDataRequest {
    int32_t invokeID = 0;
    int32_t peripheralID = 0;
    RequestedCall call;  // A the source connection, B the destination
    int32_t searchActive = 0;
    int32_t callType = 0;
    int32_t disposition = 0;
    int32_t campaignID = 0;
    int32_t queryRuleID = 0;
    int32_t echoed = 0;
    char callOriginated = 0;
    std::string uniqueInstanceID, ani, userToUser, ced, wrapup, phone, account;
    Call::PeripheralVariables variables{};
    int32_t eccSize = 0;
    const uint8_t* ecc = nullptr;
};

// The reads follow the wire layout field by field, so their order must not change. On false the
// struct is left partly filled; the caller then uses no more of it than the ECC length, for its
// trace.
bool ReadSetCallData(BodyReader& reader, SetCallDataRequest& r) {
    // The leading CTI number is skipped; answers take the number from the control block instead.
    reader.I32();
    r.invokeID = reader.I32();
    r.peripheralID = reader.I32();
    r.call.hasB = true;
    r.call.callID = reader.I32();
    r.call.typeA = reader.I32();
    r.call.typeB = reader.I32();
    r.searchActive = reader.I32();
    // Read unsigned, so a 0xFFFF on the wire becomes 65535 and not -1.
    r.callType = reader.U16();
    r.disposition = reader.U16();
    r.campaignID = reader.I32();
    r.queryRuleID = reader.I32();
    r.echoed = reader.I32();
    // The code byte and its three padding bytes are read as one little-endian value, and the mask
    // keeps the first byte: 'D' is 0x44 whatever the padding holds.
    r.callOriginated = static_cast<char>(reader.I32() & 0xFF);
    r.uniqueInstanceID = reader.InstanceID();
    r.call.agentID = reader.Text();
    r.call.deviceA = reader.Text(kDeviceIDMax);
    r.call.deviceB = reader.Text(kDeviceIDMax);
    r.ani = reader.Text();
    r.userToUser = reader.Text();
    r.ced = reader.Text();
    r.wrapup = reader.Text();
    r.phone = reader.Text();
    r.account = reader.Text();
    for (auto& variable : r.variables) {
        const std::string text = reader.Text(kCallVariableMax);
        std::snprintf(variable, sizeof variable, "%s", text.c_str());
    }
    // For example, a length of 2001 is refused even when the bytes are there, and 500 is refused
    // when 300 are left.
    r.eccSize = reader.I32();
    // The ECC length is bounded by the bytes received and by the largest ECC image.
    if (!reader.Ok() || r.eccSize < 0 || r.eccSize > kECCMax ||
        static_cast<size_t>(r.eccSize) > reader.Left())
        return false;
    r.ecc = r.eccSize > 0 ? reader.Bytes(static_cast<size_t>(r.eccSize)) : nullptr;
    // Checked again because the ECC bytes were read after the first check.
    return reader.Ok();
}

// The call and which of the request's connections found it (true: the destination).
Call* FindSetCallDataCall(Peripheral& peripheral, const SetCallDataRequest& r, bool* byDestination) {
    // With the search-active flag set there are up to six lookups, otherwise four.
    std::vector<CallSearch> order;
    if (r.searchActive != 0) order.push_back(CallSearch::kActive);
    order.push_back(CallSearch::kCleared);
    order.push_back(CallSearch::kWrapup);
    // The call state is the outer loop, so an active call matched by its source wins over a
    // cleared call matched by its destination.
    for (CallSearch search : order) {
        for (bool destination : {true, false}) {
            // Each connection is searched on its own, placed in the A fields, so that a hit tells
            // which of the two matched.
            RequestedCall one;
            one.callID = r.call.callID;
            one.deviceA = destination ? r.call.deviceB : r.call.deviceA;
            one.typeA = destination ? r.call.typeB : r.call.typeA;
            one.agentID = r.call.agentID;
            if (Call* call = FindRequestedCall(peripheral, one, {search})) {
                *byDestination = destination;
                return call;
            }
        }
    }
    // `byDestination` is left untouched here; it is written only on a hit.
    return nullptr;
}

// Sends every answer given directly by this request. The result is the caller's, and the echoed
// value and instance id go back as they came.
void SendSetCallDataResp(CTICtrlBlock& block, const SetCallDataRequest& r, int32_t result) {
    if (TraceCTIMsg() && UniqueInstanceIDCarried())
        LNQTraceMessage("CTI_SET_CALL_DATA_RESP InvokeID=0x%x ResultCode=%d Flags=%d, UniqueInstanceID=%s",
                        static_cast<unsigned>(r.invokeID), result, 0, r.uniqueInstanceID.c_str());
    else if (TraceCTIMsg())
        LNQTraceMessage("CTI_SET_CALL_DATA_RESP InvokeID=0x%x ResultCode=%d Flags=%d",
                        static_cast<unsigned>(r.invokeID), result, 0);
    AnswerWriter answer(block.GetCTINumber());
    answer.I32(r.invokeID);
    answer.I32(result);
    // The field traced above as Flags; it is 0 in each answer sent from here.
    answer.I32(0);
    answer.I32(r.echoed);
    answer.Text(r.uniqueInstanceID);
    SendTo(block, kSetCallDataResp, answer);
}

// Type 7 counts here, although a request cannot set it through the type check in
// ProcessCTISetCallDataReq, which takes 17 and 27 to 37.
bool IsDialerCallType(int32_t type) {
    return type == 7 || type == 17 || (type >= 27 && type <= 37);
}

// The associate-data request that carries the call data to the switch; the switch's confirmation answers
// the client → false when the switch takes no associate data (nothing was filed).
bool SendAssociateData(CTICtrlBlock& block, Peripheral& peripheral, Call& call, const SetCallDataRequest& r,
                       bool byDestination, const std::string& agentID) {
    // Tested before anything is built; on false the caller has to answer the client itself.
    if (!peripheral.IsQTFActive() || !peripheral.IsThirdPartyServiceSupported(kTPAssociateData)) return false;
    using R = TPCSTAAssociateDataMsg;
    R request(static_cast<uint16_t>(peripheral.GetPeripheralID()), r.invokeID, r.echoed);
    // The side that found the call names the connection. After a search by call id alone, its
    // device and type are the lent ones, not those the client sent.
    request.SetConnectionID(R::kExistingCall, r.call.callID,
                            (byDestination ? r.call.deviceB : r.call.deviceA).c_str(),
                            byDestination ? r.call.typeB : r.call.typeA);
    // The variables are passed as one block starting at the first character of the first, which
    // relies on the array being contiguous.
    request.SetCallVariables(reinterpret_cast<const uint8_t*>(&r.variables[0][0]));
    request.SetText(R::kWrapupData, r.wrapup.c_str());
    request.SetText(R::kAGID, agentID.c_str());
    request.SetText(R::kCED, r.ced.c_str());
    request.SetText(R::kANI, r.ani.c_str());
    request.SetText(R::kUUIData, r.userToUser.c_str());
    // The ECC data comes from the call and not from the request, so this must run after
    // UpdateCallData has succeeded.
    if (call.GetECCDataSize() > 0) request.SetECC(call.GetECCDataSize(), call.GetECCData());
    CTIApplication::ProcessCTIThirdPartyServiceReq(peripheral.GetPeripheralID(), "", r.uniqueInstanceID,
                                                   request.Image(), request.Area2(),
                                                   TPInvokeSource::kCTIClient, block.GetCTINumber());
    // The invocation is looked up by invoke id and CTI number to learn whether the request was
    // filed; finding none counts as not filed.
    TPServices* services = CurrentTPServices();
    TPCSTAInvocation* invocation =
        services != nullptr ? services->FindInvocationByCTIInvokeID(r.invokeID, block.GetCTINumber())
                            : nullptr;
    if (invocation == nullptr) return false;
    // The campaign, query rule, phone and account are not set in the request above, so they are
    // attached to the invocation.
    invocation->SetCampaignData(r.campaignID, r.queryRuleID, r.phone.c_str(), r.account.c_str());
    return true;
}

// A call the dialer originated ('D') gets a router call key of its own from the controller, sequence 0.
// Without a spare key the call keeps its key; the code is stored either way.
void GiveNewRouterCallKey(Call& call, int32_t invokeID) {
    RouterCallKey key;
    // The sequence number is reset to 0 only together with a new key; on failure the key and its
    // sequence stay as they are.
    if (GetCtiControllerServices().GetNewRouterCallKey(&key)) {
        call.SetRouterCallKey(key, 0);
    } else {
        LNQTraceMessage("CTI_SET_CALL_DATA_REQ InvokeID=0x%x - No new router call key for CallID=%d",
                        static_cast<unsigned>(invokeID), call.GetCallID());
    }
    call.SetSCT_CallOriginated('D');
}

}  // namespace

// The order of the steps matters: the abort comes before the peripheral check, the call is updated
// before the switch is told, and each failure ends the request with its own result code.
void ProcessCTISetCallDataReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    SetCallDataRequest r;
    if (!ReadSetCallData(reader, r)) {
        CtiTrace(
            0,
            "ProcessCTISetCallDataReq - CTI_SET_CALL_DATA_REQ from CTIServer %d does not read (%u bytes, ECC "
            "length %d): dropped",
            block.GetCTINumber(), static_cast<unsigned>(length), r.eccSize);
        // No answer goes out, since the fields read so far, the invoke id included, cannot be
        // relied on.
        return;
    }
    if (TraceCTIMsg() && UniqueInstanceIDCarried())
        LNQTraceMessage(
            "CTI_SET_CALL_DATA_REQ  InvokeID=0x%x CallID=%d Src=%s Dest=%s\n"
            "               AgentID=%s ANI=%s UserToUser=%s CED=%s Wrapup=%s\n"
            "               CustPhoneNO=%s CustAccNO=%s CampaignID=%d QueryRuleID=%d\n"
            "               CallOriginated=%c, uniqueInstanceID=%s",
            static_cast<unsigned>(r.invokeID), r.call.callID, r.call.deviceA.c_str(), r.call.deviceB.c_str(),
            r.call.agentID.c_str(), r.ani.c_str(), r.userToUser.c_str(), r.ced.c_str(), r.wrapup.c_str(),
            r.phone.c_str(), r.account.c_str(), r.campaignID, r.queryRuleID,
            r.callOriginated != 0 ? r.callOriginated : ' ', r.uniqueInstanceID.c_str());
    else if (TraceCTIMsg())
        LNQTraceMessage(
            "CTI_SET_CALL_DATA_REQ  InvokeID=0x%x CallID=%d Src=%s Dest=%s\n"
            "               AgentID=%s ANI=%s UserToUser=%s CED=%s Wrapup=%s\n"
            "               CustPhoneNO=%s CustAccNO=%s CampaignID=%d QueryRuleID=%d\n"
            "               CallOriginated=%c",
            static_cast<unsigned>(r.invokeID), r.call.callID, r.call.deviceA.c_str(), r.call.deviceB.c_str(),
            r.call.agentID.c_str(), r.ani.c_str(), r.userToUser.c_str(), r.ced.c_str(), r.wrapup.c_str(),
            r.phone.c_str(), r.account.c_str(), r.campaignID, r.queryRuleID,
            r.callOriginated != 0 ? r.callOriginated : ' ');
    // With false the id is taken literally, so -1 does not stand for the only peripheral.
    Peripheral* peripheral = RequestPeripheral(r.peripheralID, false);
    // Handled ahead of the null check, so an abort that names an unknown peripheral is still
    // answered 0 and not -2.
    if (r.disposition == kDispositionRNAAbort) {
        // The client aborts the ring-no-answer of the call: answered 0 whether or not a call waits for it.
        auto* waiting =
            peripheral != nullptr
                ? static_cast<Call*>(peripheral->Calls().FindPendingRNAAbortCallByCallID(r.call.callID))
                : nullptr;
        if (waiting != nullptr) {
            waiting->SetRNAAbortReceived(kRNAAbortReason);
            waiting->RNACallHandler(kRNAAbortReason, 0);
        }
        SendSetCallDataResp(block, r, kResultOK);
        return;
    }
    if (peripheral == nullptr) {
        SendSetCallDataResp(block, r, kResultInvalidPeripheral);
        return;
    }
    bool byDestination = false;
    // A call id of -1 skips this search and the one by call id alone, and ends as call not found.
    Call* call = r.call.callID == -1 ? nullptr : FindSetCallDataCall(*peripheral, r, &byDestination);
    if (call == nullptr && r.call.callID != -1) {
        SetCallDataLoan loan;
        call =
            GetSetCallDataForm().FindByCallID(*peripheral, r.invokeID, r.call.callID, r.call.agentID, &loan);
        if (call != nullptr) {
            // Set first, because it decides which side's device and type are replaced in the next
            // two assignments.
            byDestination = loan.byDestination;
            (byDestination ? r.call.deviceB : r.call.deviceA) = loan.device;
            (byDestination ? r.call.typeB : r.call.typeA) = loan.deviceType;
            r.call.agentID = loan.agentID;
        }
    }
    if (call == nullptr) {
        SendSetCallDataResp(block, r, kResultCallNotFound);
        return;
    }
    // The agent id for the switch: the request's own or the lent one, else that of the connection
    // that found the call.
    std::string agentID = r.call.agentID;
    if (agentID.empty()) {
        const CallConnection& side =
            byDestination ? call->GetDestinationConnection() : call->GetSourceConnection();
        // The null test is needed because assigning a null pointer to a std::string is undefined.
        if (side.GetAgentID() != nullptr) agentID = side.GetAgentID();
        // Only traced; the request goes on with an empty agent id.
        if (agentID.empty() && (LNQGetTraceMask() & 0x40) != 0)
            LNQTraceMessage(
                "CTI_SET_CALL_DATA_REQ(%sConnection) InvokeID=0x%x - Unable to find the AgentID for "
                "CallID=%d",
                byDestination ? "Dest" : "Src", static_cast<unsigned>(r.invokeID), r.call.callID);
    }
    // The update holds pointers into `r`, which must therefore stay alive and unchanged until
    // UpdateCallData returns.
    Call::CallDataUpdate update;
    update.callType = r.callType;
    update.calledPartyDisposition = r.disposition;
    update.ani = r.ani.c_str();
    update.userToUser = r.userToUser.c_str();
    update.callerEnteredDigits = r.ced.c_str();
    update.wrapupData = r.wrapup.c_str();
    update.variables = &r.variables;
    update.eccSize = r.eccSize;
    update.ecc = r.ecc;
    update.campaignID = r.campaignID;
    update.queryRuleID = r.queryRuleID;
    update.customerPhoneNumber = r.phone.c_str();
    update.customerAccountNumber = r.account.c_str();
    // A failure code goes to the client unchanged, and the call type, disposition, router call key
    // and switch steps are all skipped.
    const int32_t result = call->UpdateCallData(update, 1, nullptr);
    if (result != kResultOK) {
        SendSetCallDataResp(block, r, result);
        return;
    }
    // A type of 28 is set on the call; a type of 5 or 7 leaves the call's type to what
    // UpdateCallData made of it.
    if (r.callType == 17 || (r.callType >= 27 && r.callType <= 37)) call->SetPeripheralCallType(r.callType);
    // Tests the call's type and not the request's, so it must follow the line above: type 28 with
    // disposition 10 stores the 10, while dispositions 0 and 67 are passed over.
    if (IsDialerCallType(call->GetPeripheralCallType()) && r.disposition >= 1 && r.disposition <= 66)
        call->SetCalledPartyDisposition(r.disposition);
    if (r.callOriginated == 'D') GiveNewRouterCallKey(*call, r.invokeID);
    // When the request was filed, the switch's confirmation answers, and a reply here would be a
    // second one. Otherwise the data is already in the call, so the result is OK.
    if (!SendAssociateData(block, *peripheral, *call, r, byDestination, agentID))
        SendSetCallDataResp(block, r, kResultOK);
}

// Whatever is announced goes out through the announcer; the asking block gets just a result code,
// sent after the announcer has returned.
void ProcessCTIGetPreCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    const int32_t mrdID = reader.I32();
    const int32_t echoed = reader.I32();
    const std::string uniqueInstanceID = reader.InstanceID();
    if (!reader.Ok()) {
        CtiTrace(0, "ProcessCTIGetPreCallReq - CTI_GET_PRE_CALL_REQ from CTIServer %d does not read: dropped",
                 block.GetCTINumber());
        return;
    }
    if (TraceCTIMsg() && UniqueInstanceIDCarried())
        LNQTraceMessage(
            "CTI_GET_PRE_CALL_REQ InvokeID=0x%x PeripheralID=%d MRDomainID=%d uniqueInstanceID=%s\n",
            static_cast<unsigned>(invokeID), peripheralID, mrdID, uniqueInstanceID.c_str());
    else if (TraceCTIMsg())
        LNQTraceMessage("CTI_GET_PRE_CALL_REQ InvokeID=0x%x PeripheralID=%d MRDomainID=%d\n",
                        static_cast<unsigned>(invokeID), peripheralID, mrdID);
    Peripheral* peripheral = RequestPeripheral(peripheralID, false);
    int32_t result = kResultOK;
    if (peripheral == nullptr) {
        // The announcer takes a reference, so a missing peripheral has to be settled before it is
        // called.
        result = kResultInvalidPeripheral;
    } else if (!GetCtiPreCallAnnouncer().AnnounceWaitingPreCalls(*peripheral, mrdID)) {
        result = kResultMRDNotFound;
    }
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_GET_PRE_CALL_RESP InvokeID=0x%x PeripheralID=%d ResultCode=%d\n",
                        static_cast<unsigned>(invokeID), peripheralID, result);
    // Unlike the set-call-data answer, this one has no flags field between the result and the
    // echoed value.
    AnswerWriter answer(block.GetCTINumber());
    answer.I32(invokeID);
    answer.I32(result);
    answer.I32(echoed);
    answer.Text(uniqueInstanceID);
    SendTo(block, kGetPreCallResp, answer);
}

}  // namespace cti_requests
