// CSTA private data as qtf-sim's scripts carry it (hex), for the node tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace csta_private_data {

// The private data of an established event as hex: skill group, line handle, line type, service (-1: none),
// no consult connection, keep queued connections, and empty correlation data, unique id and ANI.
inline std::string Established(int32_t skillGroup, int32_t line, int32_t lineType, int32_t service = -1) {
    auto word = [](int32_t value) {
        char text[9];
        const uint32_t v = static_cast<uint32_t>(value);
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                      v >> 24);
        return std::string(text);
    };
    std::string hex = word(skillGroup) + word(line) + word(lineType) + word(service);
    hex += word(-1) + std::string(128, '0') + word(0);  // the consult connection
    hex += word(1);
    for (int i = 0; i < 3; ++i) hex += word(0);  // three empty strings
    return hex;
}

}  // namespace csta_private_data
