/*
 * Turns a type, a priority byte and a body into one output message and flushes it, with the two
 * public methods differing in destination, handle, system and class.
 */
#include "model/peripheral/peripheral_output.h"

#include <cstring>

#include "controller/global_information.h"
#include "transport/qvo_output.h"

QVO_SEAM_DEFINE(PeripheralOutput)

namespace {

void Send(int32_t destination, uint8_t handle, uint8_t system, uint8_t messageClass, uint8_t type,
          uint8_t subHeaderType, std::span<const uint8_t> body) {
    QVOOutput output(destination, handle, system, messageClass, type, subHeaderType);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(body.size()));
    // Without a reserved area the message is dropped, and the caller gets no result to tell it so.
    if (area == nullptr) return;
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!body.empty()) std::memcpy(area, body.data(), body.size());
    output.Flush();
}

}  // namespace

void PeripheralOutput::SendToKQAgent(uint8_t type, uint8_t subHeaderType, std::span<const uint8_t> body) {
    Send(kDestinationCentralController, GetGlobalInformation()->GetKQAgentXRBHandle(), 0,
         kPeripheralDataClass, type, subHeaderType, body);
}

void PeripheralOutput::SendToCTIServer(uint8_t xrbHandle, uint8_t type, uint8_t subHeaderType,
                                       const std::vector<uint8_t>& body) {
    if (xrbHandle == QVOOutput::kNoHandle) return;
    Send(kDestinationCTI, xrbHandle, 255, kCTIChannelClass, type, subHeaderType, body);
}
