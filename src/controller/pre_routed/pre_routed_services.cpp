/*
 * Builds the 24-byte body of a device-target abort and sends it to the central controller as a
 * peripheral-data message. Build only lays out bytes and Send only wraps and flushes them, so a
 * caller runs Build first and hands its result to the sender. Neither keeps state between calls,
 * and Send reports nothing back when it cannot send.
 */
#include "controller/pre_routed/pre_routed_services.h"

#include "controller/global_information.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

QVO_SEAM_DEFINE(PreRoutedCallPeripherals)
QVO_SEAM_DEFINE(PreRoutedCallCalls)
QVO_SEAM_DEFINE(PreRoutedCallMembers)
QVO_SEAM_DEFINE(DeviceTargetAbortSender)

namespace device_target_abort {

std::array<uint8_t, kBodySize> Build(int32_t peripheralID, const RouterCallKey& key,
                                     int32_t peripheralTargetID, int32_t mrDomainID) {
    std::array<uint8_t, kBodySize> body{};
    // Only the low 16 bits of the peripheral ID fit this field: 5000 is stored as the bytes 88 13
    // (hex), while 70000 would go out as 4464.
    platform::StoreU16(body.data() + kPeripheralID, static_cast<uint16_t>(peripheralID));
    platform::StoreU32(body.data() + kRouterCallKeyDate, static_cast<uint32_t>(key.dateOfCall));
    platform::StoreU32(body.data() + kRouterCallID, static_cast<uint32_t>(key.callID));
    platform::StoreU32(body.data() + kPeripheralTargetID, static_cast<uint32_t>(peripheralTargetID));
    platform::StoreU32(body.data() + kMRDomainID, static_cast<uint32_t>(mrDomainID));
    return body;
}

}  // namespace device_target_abort

namespace {

// Sub-header type of the device-target abort (a peripheral-data message to the central controller's data
// interface) and the central controller's system ID.
constexpr uint8_t kSubHeaderDataInterface = 1;
constexpr uint8_t kCentralSystemID = 0;

}  // namespace

void DeviceTargetAbortSender::Send(const std::array<uint8_t, device_target_abort::kBodySize>& body) {
    GlobalInformation* info = GetGlobalInformation();
    if (info == nullptr) return;
    QVOOutput output(kDestinationCentralController, info->GetKQAgentXRBHandle(), kCentralSystemID,
                     device_target_abort::kClass, device_target_abort::kType, kSubHeaderDataInterface);
    // Reserves room for the whole body inside the message. On null the function returns before
    // Flush, so no message with an unfilled body goes out.
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(body.size()));
    if (area == nullptr) return;
    std::copy(body.begin(), body.end(), area);
    output.Flush();
}
