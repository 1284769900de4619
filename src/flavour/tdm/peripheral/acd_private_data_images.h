// Golden images of ACD vendor records (tests and fuzz seeds only): private-data areas written byte by
// byte from the records' documented offsets, not by the reader under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flavour/tdm/peripheral/acd_private_data.h"
#include "platform/byte_order.h"

namespace acd_images {

// A private-data area: the 34-byte header (used length at 32) and `used` data bytes, zero-filled.
struct Area {
    std::vector<uint8_t> bytes;
    explicit Area(size_t used) : bytes(kAcdPrivateHeaderSize + used, 0) {
        platform::StoreU16(bytes.data() + 32, static_cast<uint16_t>(used));
    }
    Area& Int(size_t offset, int32_t value) {
        platform::StoreU32(bytes.data() + kAcdPrivateHeaderSize + offset, static_cast<uint32_t>(value));
        return *this;
    }
    // The text's characters in a field of `width` bytes (not NUL-terminated when it fills the field).
    Area& Text(size_t offset, const std::string& text, size_t width) {
        for (size_t i = 0; i < width && i < text.size(); ++i)
            bytes[kAcdPrivateHeaderSize + offset + i] = static_cast<uint8_t>(text[i]);
        return *this;
    }
    Area& Connection(size_t offset, int32_t callID, const std::string& device, int32_t type) {
        Int(offset, callID);
        Text(offset + 4, device, 64);
        return Int(offset + 68, type);
    }
};

// ATT established (client types 1 and 12): SG 21 with priority 2, line 7, line type 1, 12 seconds before
// the answer, not monitored, ANI 5551234, trunk 9 of group 3, the original destination call 77 at agent
// device 4001, SCT call reference REF-0001.
inline Area ATTEstablished() {
    Area area(2172);
    area.Int(0, 0x02000015).Int(4, 7).Int(8, 1).Int(12, 12).Int(16, 1);
    area.Text(24, "5551234", 41).Int(68, 3).Int(72, 9);
    area.Connection(76, 77, "4001", 76);
    area.Text(2152, "REF-0001", 20);
    return area;
}

// Aspect service initiated (client type 4): agent 4002, SG 30, line 1 type 0, device 8, consultation of
// call 41 at 5000.
inline Area AspectServiceInitiated() {
    Area area(92);
    area.Int(0, 4002).Int(4, 30).Int(8, 1).Int(12, 0).Int(16, 8);
    area.Connection(20, 41, "5000", 0);
    return area;
}

// Media-routing established (client type 47): SG 44, service 55, router call key 150000/66 sequence 2,
// destination 5001, Var1 "first", Var10 "tenth", three ECC bytes.
inline Area MREstablished() {
    Area area(443);
    area.Int(0, 44).Int(4, 55).Int(8, 150000).Int(12, 66).Int(16, 2).Int(20, 5001);
    area.Text(24, "first", 41).Text(24 + 9 * 41, "tenth", 41);
    area.Int(436, 3);
    area.bytes[kAcdPrivateHeaderSize + 440] = 1;
    area.bytes[kAcdPrivateHeaderSize + 441] = 2;
    area.bytes[kAcdPrivateHeaderSize + 442] = 3;
    return area;
}

// VRU call cleared (client type 13): PLQ call id 150001/88/4, call type 6001, called party 8005551000, no
// ECC, peripheral call type 44, payload 9.
inline Area VRUCallCleared() {
    Area area(2480);
    area.Int(0, 150001).Int(4, 88).Int(8, 4).Int(12, 6001).Text(16, "8005551000", 40);
    area.Int(468, 0).Int(2472, 44).Int(2476, 9);
    return area;
}

// Meridian route data (client type 5): a consultation (51) from device 12 of type 2, DNIS 9000, the call
// 31 at 4003 it was made from, no ECC.
inline Area NTRouteRequest() {
    Area area(532);
    area.Int(0, 51).Int(4, 12).Int(8, 2).Text(12, "9000", 32);
    area.Connection(456, 31, "4003", 0);
    area.Int(528, 0);
    return area;
}

}  // namespace acd_images
