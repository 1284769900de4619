// Bytes as hexadecimal text, for traces and for tests that compare byte layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Two lower-case digits a byte, nothing between.
inline std::string HexText(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

inline std::string HexText(const std::vector<uint8_t>& bytes) {
    return HexText(bytes.data(), bytes.size());
}

// Sixteen bytes a line, each followed by a blank or the line's end: a mismatch shows where.
inline std::string HexLines(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += HexText(&bytes[i], 1);
        text += i % 16 == 15 ? '\n' : ' ';
    }
    return text;
}

}  // namespace platform
