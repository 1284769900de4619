// Test helpers of the WZU folder: a reporter that keeps every refusal, byte-vector shorthands, and the
// exit status of a failed assertion.
#pragma once

#include <string>
#include <vector>

#include "messages/central/coding/wzu_cursor.h"

namespace wzu_test {

using Bytes = std::vector<uint8_t>;

// A failed assertion ends the process with exit code 100002, of which Linux keeps the low 8 bits.
inline constexpr int kFailExit = 100002 & 0xFF;

class RecordingReporter : public WZUReporter {
  public:
    void Refused(const char* text) override { texts.emplace_back(text); }
    bool Heard(const std::string& part) const {
        for (const std::string& t : texts) {
            if (t.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> texts;
};

inline void Append(Bytes* bytes, std::initializer_list<uint8_t> more) {
    bytes->insert(bytes->end(), more);
}
inline void AppendU16(Bytes* bytes, uint16_t v) {
    Append(bytes, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}
inline void AppendU32(Bytes* bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace wzu_test
