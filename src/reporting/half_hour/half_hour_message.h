// The delayed half-hour decision: the message each side of a pair posts to the process's own synchronised
// input (class 6, type 16) when its half-hour delay runs out, so that both sides decide at the same point of
// their input which of them sends the delayed interval. 12 bytes, little-endian:
//   0  peripheral id (int32)
//   4  the delayed interval's packed date-time (uint32)
//   8  its interval bucket (int32; -1 none)
// A body may be longer (the rest is not read); a shorter one is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace half_hour_message {

inline constexpr uint8_t kClassQVO = 6;
inline constexpr uint8_t kTypeSendHHBuffer = 16;
inline constexpr size_t kSize = 12;

struct SendHHBuffer {
    int32_t peripheralID = -1;
    uint32_t dateTime = 0xFFFFFFFFu;
    int32_t bucket = -1;
    bool operator==(const SendHHBuffer&) const = default;
};

// Told why a body is refused.
class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void Refused(const char* reason) = 0;
};

std::array<uint8_t, kSize> Encode(const SendHHBuffer& message);
// Reads the message from [cursor, end) → false (reported) when it does not hold one.
bool Read(const uint8_t* cursor, const uint8_t* end, SendHHBuffer* out, Reporter& reporter);

}  // namespace half_hour_message
