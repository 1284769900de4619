// What the node tests of CTI clients' third-party requests share: a CTI_CSTA_MESSAGE as cti-sim sends it
// (raw type 28) and the requests qtf-sim received from the pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"

namespace cti_request_support {

// A little-endian word as hex.
inline std::string Word(uint32_t value) {
    uint8_t bytes[4];
    platform::StoreU32(bytes, value);
    return platform::HexText(bytes, 4);
}

// CTI_CSTA_MESSAGE of a request for peripheral 5000: CTI number 1, the peripheral id, the CSTA body length at
// 212, the length of private-data area 2 at 220, the unique instance id "app-1" and an empty text at 248,
// then {pid, class 8, type}, the image from its invoke id on and the area's bytes.
inline std::string CtiRequestHex(const TPCSTARequestMsg& request, const std::vector<uint8_t>& area2 = {}) {
    constexpr uint32_t kLength = 364;
    std::vector<uint8_t> body(248, 0);
    platform::StoreU32(&body[0], 1);
    platform::StoreU32(&body[4], 5000);
    platform::StoreU32(&body[212], kLength);
    platform::StoreU32(&body[220], static_cast<uint32_t>(area2.size()));
    const uint8_t strings[] = {5, 0, 'a', 'p', 'p', '-', '1', 0, 0, 0, 0, 0};
    body.insert(body.end(), strings, strings + sizeof strings);
    const CSTAImage& image = request.Image();
    body.insert(body.end(), image.bytes, image.bytes + 6);
    body.insert(body.end(), image.bytes + kCSTAImageInvokeID, image.bytes + kCSTAImageInvokeID + kLength);
    body.insert(body.end(), area2.begin(), area2.end());
    return platform::HexText(body.data(), body.size());
}

// The types of the third-party requests (class 8) among the CSTA_EVENT bodies qtf-sim received (as hex) that
// carry the invoke id.
inline std::vector<int> RequestsUnder(const std::vector<std::string>& bodies, uint32_t invoke) {
    std::vector<int> types;
    for (const std::string& body : bodies) {
        if (body.size() < 52 || body.substr(36, 4) != "0800") continue;
        if (body.substr(44, 8) != Word(invoke)) continue;
        types.push_back(std::stoi(body.substr(42, 2) + body.substr(40, 2), nullptr, 16));
    }
    return types;
}

}  // namespace cti_request_support
