/*
 * Accessors for a connection record held in a caller's buffer: each works in place at fixed
 * offsets, so the pointer must have all 72 bytes behind it. Numbers go through the platform load
 * and store helpers, and the device text is bounded by its field width.
 */
#include "messages/peripheral/tpcsta/connection_id.h"

#include <algorithm>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace TCPCSTAMSG {

void SetConnectionID(uint8_t* connection, int32_t callId, const char* deviceId, int32_t deviceIdType) {
    platform::StoreU32(connection, static_cast<uint32_t>(callId));
    uint8_t* device = connection + 4;
    std::memset(device, 0, kConnectionIDDeviceSize);
    if (deviceId != nullptr) {
        // Looking one character past the field tells 64 characters, which fit, from 65, which are
        // traced and cut, without scanning a longer id.
        const size_t length = strnlen(deviceId, kConnectionIDDeviceSize + 1);
        if (length > kConnectionIDDeviceSize) {
            LNQTraceMessage("TCPCSTAMSG::SetConnectionID - DeviceID length to long for device %.200s",
                            deviceId);
        }
        std::memcpy(device, deviceId, std::min(length, kConnectionIDDeviceSize));
    }
    // As unsigned, -1 becomes 4294967295, so one comparison turns away negative types as well as 2
    // and above.
    if (static_cast<uint32_t>(deviceIdType) > 1) {
        LNQTraceMessage("TCPCSTAMSG::SetConnectionID - Invalid DeviceType %d specified.", deviceIdType);
        return;
    }
    platform::StoreU32(connection + 68, static_cast<uint32_t>(deviceIdType));
}

}  // namespace TCPCSTAMSG

void ResetConnectionID(uint8_t* connection) {
    platform::StoreU32(connection, 0xFFFFFFFFu);
    std::memset(connection + 4, 0, kConnectionIDDeviceSize);
    platform::StoreU32(connection + 68, 0);
}

int32_t ConnectionCallID(const uint8_t* connection) {
    return static_cast<int32_t>(platform::LoadU32(connection));
}

std::string ConnectionDeviceID(const uint8_t* connection) {
    const char* device = reinterpret_cast<const char*>(connection + 4);
    return std::string(device, strnlen(device, kConnectionIDDeviceSize));
}

int32_t ConnectionDeviceIDType(const uint8_t* connection) {
    return static_cast<int32_t>(platform::LoadU32(connection + 68));
}
