/*
 * Turns a pre-routed call into a fixed-size byte record with each value at a set offset. ExtrasOf
 * collects the values that a caller may replace before handing them to Build. Build starts from
 * zeroed bytes, writes numbers through the platform's byte-order helpers, then texts, call context
 * data and, on request, the tail.
 */
#include "reporting/prerouted/pre_call_record.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace pre_call_record {

namespace {

void Put(uint8_t* record, size_t offset, int32_t value) {
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}

// Copies at most field - 1 bytes and writes no terminator, relying on the zeroed record for it. A
// field of 33 takes up to 32 characters. The zero test keeps field - 1 from wrapping around.
void PutText(uint8_t* record, size_t offset, const char* text, size_t field) {
    if (text == nullptr || field == 0) return;
    std::memcpy(record + offset, text, strnlen(text, field - 1));
}

}  // namespace

// The resend flag, primary call ID and route target are not set here and keep their defaults
// unless the caller fills them.
Extras ExtrasOf(const QVOPreRoutedCall& call) {
    Extras extras;
    extras.crossReferenceID = call.GetRoutingCrossRefID();
    extras.serviceSkillTargetID = call.GetServiceSkillTargetID();
    extras.word32 = call.GetRequeryEnabled();
    return extras;
}

std::array<uint8_t, kSize> Build(const QVOPreRoutedCall& call, const Extras& extras) {
    std::array<uint8_t, kSize> bytes{};
    uint8_t* record = bytes.data();
    const RouterCallKey& key = static_cast<const PreRoutedCall&>(call).GetRouterCallKey();
    Put(record, 0, call.GetRouteID());
    Put(record, 4, extras.crossReferenceID);
    Put(record, 8, key.dateOfCall);
    Put(record, 12, key.callID);
    Put(record, 16, call.GetPeripheralTargetID());
    Put(record, 20, call.GetRouterCallKeySequenceNumber());
    Put(record, 24, call.GetDelayQTime());
    Put(record, 28, extras.serviceSkillTargetID);
    Put(record, 32, extras.word32);
    Put(record, 36, extras.routeTargetSkillTargetID);
    Put(record, 40, call.GetSkillGroupSkillTargetID());
    Put(record, 44, call.GetAgentSkillTargetID());
    // These four fields start 40 bytes apart, so kTextField must not exceed 40 or one text could
    // run into the next.
    PutText(record, 48, call.GetDialedNumber(), kTextField);
    PutText(record, 88, call.GetANI(), kTextField);
    PutText(record, 128, call.GetCED(), kTextField);
    PutText(record, 168, call.GetDBString(), kTextField);
    for (int32_t i = 0; i < kNumPeripheralVariables; ++i)
        PutText(record, kPeripheralVariables + static_cast<size_t>(i) * kPeripheralVariableSlot,
                call.GetPeripheralVariable(i), kPeripheralVariableSlot);
    // A negative size becomes 0, since the cast to size_t below would otherwise make it huge; a
    // size above kMaxECC is cut to it. Null data gives length 0 whatever the size says.
    const int32_t eccSize = std::clamp(call.GetExpandedCallContextDataSize(), 0, kMaxECC);
    if (call.GetExpandedCallContextData() == nullptr) {
        Put(record, kECCLength, 0);
    } else {
        Put(record, kECCLength, eccSize);
        std::memcpy(record + kECCData, call.GetExpandedCallContextData(), static_cast<size_t>(eccSize));
    }
    // The array keeps its full size without the tail; those bytes just stay zero.
    if (!extras.withTail) return bytes;
    Put(record, kTail, call.GetCustomerDefinitionID());
    PutText(record, 2628, call.GetAgentGreeting(), 33);
    Put(record, 2664, call.GetWhisperEnabled());
    Put(record, kPrimaryCallID, extras.primaryCallID);
    Put(record, 2672, call.GetRoutingType());
    Put(record, 2676, call.GetServiceRequested());
    const QVOPreRoutedCall::NetworkIDs ids = call.GetNetworkIDs();
    // Each ID keeps only its low 16 bits, so 65537 would be stored as 1. The four fill bytes 2680
    // to 2687, right up to the dialog ID.
    platform::StoreU16(record + 2680, static_cast<uint16_t>(ids.physicalControllerID));
    platform::StoreU16(record + 2682, static_cast<uint16_t>(ids.routingClientID));
    platform::StoreU16(record + 2684, static_cast<uint16_t>(ids.remotePhysicalControllerID));
    platform::StoreU16(record + 2686, static_cast<uint16_t>(ids.remoteRoutingClientID));
    Put(record, 2688, ids.dialogID);
    Put(record, 2692, ids.remoteDialogID);
    Put(record, 2696, ids.groupDeliveryKey);
    Put(record, 2700, ids.data);
    Put(record, 2704, ids.routerPrivateData);
    std::memcpy(record + 2708, ids.ccid, sizeof ids.ccid);
    Put(record, kResendFlag, extras.resendFlag);
    return bytes;
}

}  // namespace pre_call_record
