// Golden images of the ATT delivered record (tests, node tests and fuzz seeds only): the private-data area
// written byte by byte from the record's documented offsets, not by the reader under test.
#pragma once

#include <string>

#include "flavour/tdm/peripheral/acd_private_data_images.h"

namespace delivered_images {

// What an ATT delivered record carries.
struct ATTDelivered {
    std::string userToUser;
    int32_t cocCallID = -1;
    std::string cocDevice;
    int32_t lineHandle = -1;
    int32_t lineType = 3;
    std::string ani;
    std::string dnis;
    int32_t trunkGroupNumber = -1;
    int32_t trunkNumber = -1;
    int32_t multipleAlert = 0;
    std::string callerEnteredDigits;
    std::string callReferenceID;
};

// The area of the record (392 bytes): UUI header @0, UUI @4 (132), coc @136 (72), line handle @212, line
// type @216, ANI @220 (40), DNIS @260 (36), trunk group @296, trunk @300, multiple alert @304, login digits
// @308 (32), CED @340 (32), call reference @372 (20).
inline acd_images::Area Area(const ATTDelivered& r) {
    acd_images::Area area(392);
    area.Int(0, r.userToUser.empty() ? 0 : static_cast<int32_t>(r.userToUser.size()));
    area.Text(4, r.userToUser, 132);
    area.Connection(136, r.cocCallID, r.cocDevice, 0);
    area.Int(212, r.lineHandle).Int(216, r.lineType);
    area.Text(220, r.ani, 40).Text(260, r.dnis, 36);
    area.Int(296, r.trunkGroupNumber).Int(300, r.trunkNumber).Int(304, r.multipleAlert);
    area.Text(340, r.callerEnteredDigits, 32).Text(372, r.callReferenceID, 20);
    return area;
}

// The vendor data of an area (behind its 34-byte header) as qtf-sim's pd= hex.
inline std::string VendorHex(const acd_images::Area& area) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = kAcdPrivateHeaderSize; i < area.bytes.size(); ++i) {
        hex += digits[area.bytes[i] >> 4];
        hex += digits[area.bytes[i] & 0xF];
    }
    return hex;
}

}  // namespace delivered_images
