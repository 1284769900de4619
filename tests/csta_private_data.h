// CSTA private data as qtf-sim's scripts carry it (hex), for the node tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace csta_private_data {

// A 32-bit little-endian word as hex.
inline std::string Word(int32_t value) {
    char text[9];
    const uint32_t v = static_cast<uint32_t>(value);
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                  v >> 24);
    return std::string(text);
}

// A text in a NUL-padded field of `size` bytes as hex (cut at the field's size).
inline std::string Text(const std::string& value, size_t size) {
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x",
                      i < value.size() ? static_cast<unsigned char>(value[i]) : 0u);
        hex += byte;
    }
    return hex;
}

// The private data of an established event as hex: skill group, line handle, line type, service (-1: none),
// no consult connection, keep queued connections, and empty correlation data, unique id and ANI.
inline std::string Established(int32_t skillGroup, int32_t line, int32_t lineType, int32_t service = -1) {
    std::string hex = Word(skillGroup) + Word(line) + Word(lineType) + Word(service);
    hex += Word(-1) + std::string(128, '0') + Word(0);  // the consult connection
    hex += Word(1);
    for (int i = 0; i < 3; ++i) hex += Word(0);  // three empty strings
    return hex;
}

}  // namespace csta_private_data
