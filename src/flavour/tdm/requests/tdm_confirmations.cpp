/*
 * Answers a set-device-attributes request with a fixed 16-byte record sent through the CTI client
 * output, and marks the consult call of a blind transfer. Neither method keeps state of its own:
 * the invoke id comes from the invocation, the mark lives in the call.
 */
#include "flavour/tdm/requests/tdm_confirmations.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "platform/byte_order.h"

namespace tdm_requests {

std::array<uint8_t, kTdmSetDeviceAttributesRespSize> BuildTdmSetDeviceAttributesResp(int32_t invokeID,
                                                                                     int32_t resultCode) {
    // Zeroed as a whole, so only the first two words need writing.
    std::array<uint8_t, kTdmSetDeviceAttributesRespSize> record{};
    platform::StoreU32(record.data(), static_cast<uint32_t>(invokeID));
    platform::StoreU32(record.data() + 4, static_cast<uint32_t>(resultCode));
    // Bytes 8 to 11 are reserved (zero); the empty floating string at 12 is its zero length and NUL.
    return record;
}

void TdmTPConfirmationForm::SendSetDeviceAttributesResp(const TPInvocation& invocation, int32_t resultCode) {
    const auto record = BuildTdmSetDeviceAttributesResp(invocation.GetCTIInvokeID(), resultCode);
    GetCtiClientOutput().SendToCTIClients(kCTISetDeviceAttributesResp, record.data(), record.size());
    // Tracing comes after the send and is skipped when there is no global object, so the answer
    // never depends on it.
    const GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    if (flags != nullptr && flags->GetTraceCTIMsg() != 0)
        LNQTraceMessage("CTI_SET_DEVICE_ATTRIBUTES_RESP  InvokeID=0x%x ResultCode=%d\n",
                        static_cast<unsigned>(invocation.GetCTIInvokeID()), resultCode);
}

void TdmTPConfirmationForm::BlindTransferConsultCall(Call& call) {
    call.SetTPBlindTransferCompoundRequest();
}

}  // namespace tdm_requests
