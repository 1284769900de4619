// The confirmations of CTI call-control requests in qvo-tdm (the provider of TPConfirmationForm). Its
// invocations keep no client invoke id and no unique instance id, so a set-device-attributes request is
// answered with the shorter CTI_SET_DEVICE_ATTRIBUTES_RESP; and the consult call of a single-step blind
// transfer is marked as a compound request before the transfer goes to the QTF (the transferred event
// clears the mark). Main thread only.
//
// CTI_SET_DEVICE_ATTRIBUTES_RESP (CTI message type 46) body after the CTI number, 16 bytes:
//   0 int32 InvokeID (the CTI client's) | 4 int32 ResultCode (0 confirmed, -1 failed) | 8 int32 reserved, 0
//   12 an empty floating string (length 0, two zero bytes)
#pragma once

#include <array>
#include <cstdint>

#include "events/third_party/tp_confirmations.h"

namespace tdm_requests {

inline constexpr size_t kTdmSetDeviceAttributesRespSize = 16;
std::array<uint8_t, kTdmSetDeviceAttributesRespSize> BuildTdmSetDeviceAttributesResp(int32_t invokeID,
                                                                                     int32_t resultCode);

class TdmTPConfirmationForm : public TPConfirmationForm {
  public:
    void SendSetDeviceAttributesResp(const TPInvocation& invocation, int32_t resultCode) override;
    void BlindTransferConsultCall(Call& call) override;
};

}  // namespace tdm_requests
