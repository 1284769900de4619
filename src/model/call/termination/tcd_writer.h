// Writing the fields of a termination record at their offsets, for every record layout: little-endian
// ints, bytes, file times as two ints (high half first), floating strings and the expanded call context
// block. Main thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class Call;

namespace termination {

// Bytes a floating string of `length` characters takes: its 2-byte length, the characters and a NUL,
// padded to 4.
inline int32_t FloatingSize(size_t length) {
    return static_cast<int32_t>((length + 6) & ~size_t{3});
}

// Bytes the expanded call context block of `size` bytes takes: its 4-byte size and the data, padded to 4.
inline int32_t ECCBlockSize(int32_t size) {
    return (size + 7) & ~3;
}

class TCDWriter {
  public:
    explicit TCDWriter(uint8_t* at) : m_At(at) {}
    void Int(size_t offset, int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        if constexpr (std::endian::native == std::endian::little) {
            // One plain store: the compiler does not always merge the bytes of a value it had to compute.
            std::memcpy(m_At + offset, &bits, sizeof bits);
        } else {
            for (size_t i = 0; i < 4; ++i) m_At[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
        }
    }
    void Byte(size_t offset, uint8_t value) { m_At[offset] = value; }
    // High half first.
    void TimePair(size_t offset, uint64_t time) {
        Int(offset, static_cast<int32_t>(static_cast<uint32_t>(time >> 32)));
        Int(offset + 4, static_cast<int32_t>(static_cast<uint32_t>(time)));
    }
    // → the offset after the string.
    size_t Floating(size_t offset, std::string_view text) {
        const auto total = static_cast<size_t>(FloatingSize(text.size()));
        uint8_t* at = m_At + offset;
        // The NUL and the padding (one to four bytes) lie in the last four, which are zeroed first.
        std::memset(at + total - 4, 0, 4);
        at[0] = static_cast<uint8_t>(text.size());
        at[1] = static_cast<uint8_t>(text.size() >> 8);
        if (!text.empty()) std::memcpy(at + 2, text.data(), text.size());
        return offset + total;
    }
    // → the offset after the block.
    size_t Block(size_t offset, const uint8_t* data, int32_t size) {
        const auto total = static_cast<size_t>(ECCBlockSize(size));
        std::memset(m_At + offset, 0, total);
        Int(offset, size);
        if (size > 0) std::memcpy(m_At + offset + 4, data, static_cast<size_t>(size));
        return offset + total;
    }

  private:
    uint8_t* m_At;
};

// The record's date and time: now, or for a call whose wrap-up was extended, now less the wrap-up data
// time-out.
uint64_t RecordDateTime(const Call& call);

}  // namespace termination
