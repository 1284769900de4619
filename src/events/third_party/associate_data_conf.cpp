/*
 * Finishes an associate-data request once its confirmation arrives. The data to apply comes from
 * the request stored in the invocation, not from the confirmation. The handler finds the call,
 * updates it, answers according to who made the request, and finally removes the invocation.
 * Building the answer is kept apart from sending it, so the byte layout depends only on its
 * arguments.
 */
#include "events/third_party/associate_data_conf.h"

#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/cti_relay/cti_instance_id.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"

namespace {

constexpr int32_t kResultCallNotFound = -4;
// The cut made by BuildSetCallDataResp and the buffer in SendCTISetCallDataResp both rest on this
// limit.
constexpr size_t kTextMax = 255;

Call* CallOfRequest(Peripheral& peripheral, const TPCSTAAssociateDataMsg& request) {
    using R = TPCSTAAssociateDataMsg;
    // A device id type other than 1 is looked up as 0, so the key holds just these two values.
    const ConnectionKey key{request.GetCallID(R::kExistingCall), request.GetDeviceID(R::kExistingCall),
                            request.GetDeviceIDType(R::kExistingCall) == 1 ? 1 : 0};
    const PeripheralCallLists& calls = peripheral.Calls();
    // A call id of -1 skips only the active calls; the cleared and wrap-up lists are still
    // searched with the same key.
    PeripheralCall* found = key.callID != -1 ? calls.FindCallByConnectionID(key) : nullptr;
    if (found == nullptr) found = calls.FindClearedCallByConnectionID(key, nullptr);
    if (found == nullptr) found = calls.FindWrapupDataCallByConnectionID(key, nullptr);
    // The cast is unchecked and relies on these lists holding Call objects. A null result stays
    // null and means no call was found.
    return static_cast<Call*>(found);
}

}  // namespace

size_t BuildSetCallDataResp(const SetCallDataResult& result, const std::string& uniqueInstanceID,
                            uint8_t* out, size_t capacity) {
    const size_t length = std::min(uniqueInstanceID.size(), kTextMax);
    // The string part is the length word, the characters and a NUL, rounded up to a multiple of 4.
    // Length 5 takes 8 bytes (24 in all), length 6 takes 12 (28 in all), and an empty id takes 4.
    const size_t size = 16 + ((length + 6) & ~size_t{3});
    if (out == nullptr || size > capacity) return 0;
    // The clearing supplies the NUL and the padding, since the copy below writes the characters
    // alone.
    std::memset(out, 0, size);
    platform::StoreU32(out, static_cast<uint32_t>(result.invokeID));
    platform::StoreU32(out + 4, static_cast<uint32_t>(result.resultCode));
    platform::StoreU32(out + 8, static_cast<uint32_t>(result.flags));
    platform::StoreU32(out + 12, static_cast<uint32_t>(result.echoed));
    platform::StoreU16(out + 16, static_cast<uint16_t>(length));
    std::memcpy(out + 18, uniqueInstanceID.data(), length);
    return size;
}

void SendCTISetCallDataResp(const SetCallDataResult& result, const std::string& uniqueInstanceID) {
    // The longest record is 16 + 260 = 276 bytes and this buffer has 280, so the build cannot fail
    // for want of space.
    uint8_t record[16 + 6 + kTextMax + 3];
    const size_t size = BuildSetCallDataResp(result, uniqueInstanceID, record, sizeof record);
    GetCtiClientOutput().SendToCTIClients(kCTISetCallDataResp, record, size);
    const GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    // Only the trace wording depends on this test; the record has already gone out, built with the
    // id in either case.
    if (flags != nullptr && flags->GetTraceCTIMsg() != 0 && cti_relay::UniqueInstanceIDCarried())
        LNQTraceMessage("CTI_SET_CALL_DATA_RESP InvokeID=0x%x ResultCode=%d Flags=%d UniqueInstanceID=%s",
                        static_cast<unsigned>(result.invokeID), result.resultCode, result.flags,
                        uniqueInstanceID.c_str());
    else if (flags != nullptr && flags->GetTraceCTIMsg() != 0)
        LNQTraceMessage("CTI_SET_CALL_DATA_RESP InvokeID=0x%x ResultCode=%d Flags=%d",
                        static_cast<unsigned>(result.invokeID), result.resultCode, result.flags);
}

void CSTAAssociateDataConfEvent(Peripheral& peripheral, TPCSTAConfEventMsg& conf, TPInvocation& invocation) {
    using R = TPCSTAAssociateDataMsg;
    const R request(static_cast<uint16_t>(peripheral.GetPeripheralID()), invocation.GetCSTAEvent(),
                    invocation.GetCSTAPrivateData());
    // Stays in force unless a call is found and updated, so the answer below needs no separate
    // test.
    int32_t result = kResultCallNotFound;
    if (Call* call = CallOfRequest(peripheral, request)) {
        // These four strings are named because the update keeps bare pointers into them; they must
        // outlive the UpdateCallData call.
        const std::string ani = request.GetText(R::kANI);
        const std::string uui = request.GetText(R::kUUIData);
        const std::string ced = request.GetText(R::kCED);
        const std::string wrapup = request.GetText(R::kWrapupData);
        Call::PeripheralVariables variables = {};
        request.GetCallVariables(reinterpret_cast<uint8_t*>(&variables[0][0]));
        // Forces an end on each variable, so a value that fills its whole slot loses its last
        // byte.
        for (auto& variable : variables) variable[sizeof variable - 1] = '\0';
        int32_t eccSize = 0;
        const uint8_t* ecc = request.GetECC(&eccSize);
        Call::CallDataUpdate update;
        // Call type and disposition are taken from the call itself, so the update carries its
        // present values for them.
        update.callType = call->GetPeripheralCallType();
        update.calledPartyDisposition = call->GetCalledPartyDisposition();
        update.ani = ani.c_str();
        update.userToUser = uui.c_str();
        update.callerEnteredDigits = ced.c_str();
        update.wrapupData = wrapup.c_str();
        update.variables = &variables;
        update.eccSize = eccSize;
        update.ecc = ecc;
        update.campaignID = invocation.GetCampaignID();
        update.queryRuleID = invocation.GetQueryRuleID();
        update.customerPhoneNumber = invocation.GetCustomerPhoneNumber().c_str();
        update.customerAccountNumber = invocation.GetCustomerAccountNumber().c_str();
        call->UpdateCallData(update, 1, nullptr);
        result = 0;
    }
    // A client is answered whether or not a call was found. A source other than these two gets no
    // answer, but its invocation is still removed.
    if (invocation.GetInvokeSource() == TPInvokeSource::kCTIClient) {
        SendCTISetCallDataResp({invocation.GetCTIInvokeID(), result, 0, invocation.GetClientInvokeID()},
                               invocation.GetUniqueInstanceID());
    } else if (invocation.GetInvokeSource() == TPInvokeSource::kKQInternal) {
        // The image must carry the requester's invoke id before it is passed on; the client invoke
        // id is written back unchanged.
        conf.Image().SetInvokeIDs(invocation.GetCTIInvokeID(), conf.Image().ClientInvokeID());
        TPProcmonConf(conf.Image());
    }
    // Comes last because the answers above still read the invocation; do not use the reference
    // after this.
    GetTPInvocationMap().RemoveInvocation(invocation.GetQVOInvokeID());
}
