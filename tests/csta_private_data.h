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

// A connection id {call id, device id text[64], device id type} as hex; call id -1 and no device: none.
inline std::string Connection(int32_t callID = -1, const std::string& device = "", int32_t type = 0) {
    return Word(callID) + Text(device, 64) + Word(type);
}

// The private data of an established event as hex: skill group, line handle, line type, service (-1: none),
// the consult's original connection (none by default), keep queued connections, and empty correlation data,
// unique id and ANI.
inline std::string Established(int32_t skillGroup, int32_t line, int32_t lineType, int32_t service = -1,
                               const std::string& consultOriginal = Connection()) {
    std::string hex = Word(skillGroup) + Word(line) + Word(lineType) + Word(service);
    hex += consultOriginal;
    hex += Word(1);
    for (int i = 0; i < 3; ++i) hex += Word(0);  // three empty strings
    return hex;
}

// The private data of a service-initiated event as hex: skill group, line handle, line type, no instrument
// port, the consult's original connection, the agent's extension (text[16]), no agent skill target, no
// router call key and empty correlation data.
inline std::string ServiceInitiated(int32_t skillGroup, int32_t line, int32_t lineType,
                                    const std::string& consultOriginal, const std::string& extension) {
    return Word(skillGroup) + Word(line) + Word(lineType) + Word(-1) + consultOriginal + Text(extension, 16) +
           Word(-1) + Word(0) + Word(0) + Word(0);
}

}  // namespace csta_private_data
