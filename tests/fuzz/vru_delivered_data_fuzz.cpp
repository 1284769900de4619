// Fuzz target for the readers of a VRU's delivered-event and originated-event data: the input is the data of
// the private-data area (up to its 2872 bytes), read once as loose bytes and once as an area with the input's
// length as its used length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "events/dispatch/vru_delivered_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const VRUDeliveredData loose = ReadVRUDeliveredBytes(bytes.data(), bytes.size());
    if (loose.userToUser.size() > 131 || loose.ani.size() > 40) __builtin_trap();
    const VRUOriginateData originate = ReadVRUOriginateBytes(bytes.data(), bytes.size());
    if (originate.userToUser.size() > 131 || originate.digitsDialed.size() > kVRUOriginateDigitsDialedField)
        __builtin_trap();
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    const size_t used = size < kPrivateArea2DataMax ? size : kPrivateArea2DataMax;
    std::memcpy(PrivateDataAt(area.data(), 0), data, used);
    platform::StoreU16(area.data() + kPrivateDataLengthOffset, static_cast<uint16_t>(size & 0xFFFF));
    const VRUDeliveredData inArea = ReadVRUDeliveredData(area.data());
    if (inArea.ptid.size() > kVRUDeliveredPTIDField) __builtin_trap();
    const VRUOriginateData originateInArea = ReadVRUOriginateData(area.data());
    if (originateInArea.digitsDialed.size() > kVRUOriginateDigitsDialedField) __builtin_trap();
    return 0;
}
