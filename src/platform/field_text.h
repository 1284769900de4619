// The texts of fixed-width fields of wire records (device ids and the like): NUL-padded, or filling their
// field without a NUL. They are read eight bytes at a time: most are short, and the whole field lies in the
// record whatever the text's length.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"

namespace platform {

// One eight-byte word of a field (its first byte the lowest).
struct FieldWord {
    static constexpr uint64_t kOnes = 0x0101010101010101ULL;
    static constexpr uint64_t kHighs = 0x8080808080808080ULL;

    // High bit of every byte of the word that is NUL (the lowest one set is exact: the first NUL byte).
    static uint64_t Nuls(uint64_t word) { return (word - kOnes) & ~word & kHighs; }
    // The same for the bytes equal to `c`.
    static uint64_t Bytes(uint64_t word, char c) { return Nuls(word ^ (kOnes * static_cast<uint8_t>(c))); }
    // Index of the first byte marked in a non-zero mask of Nuls or Bytes.
    static size_t FirstMarked(uint64_t marks) { return static_cast<size_t>(std::countr_zero(marks)) / 8; }
    static uint64_t Load(const uint8_t* at) { return LoadU64(at); }
    static void Store(char* at, uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &word, sizeof word);
        } else {
            StoreU64(reinterpret_cast<uint8_t*>(at), word);
        }
    }
};

// Copies the text of a field of `width` bytes (a multiple of 8) to `to`, which holds `width` zeroed bytes:
// the bytes before the field's first NUL, all `width` when it has none → the text's length. The bytes of
// `to` after the text stay zero.
inline size_t CopyFieldText(char* to, const uint8_t* from, size_t width) {
    for (size_t at = 0; at < width; at += 8) {
        const uint64_t word = FieldWord::Load(from + at);
        const uint64_t nuls = FieldWord::Nuls(word);
        if (nuls == 0) {
            FieldWord::Store(to + at, word);
            continue;
        }
        // Only the bytes below the first NUL are the text's.
        const size_t length = FieldWord::FirstMarked(nuls);
        FieldWord::Store(to + at, word & ((uint64_t{1} << (8 * length)) - 1));
        return at + length;
    }
    return width;
}

// The length of the text of a field of `width` bytes (a multiple of 8): the index of its first NUL, `width`
// when it has none.
inline size_t FieldTextLength(const char* text, size_t width) {
    for (size_t at = 0; at < width; at += 8) {
        const uint64_t nuls = FieldWord::Nuls(FieldWord::Load(reinterpret_cast<const uint8_t*>(text) + at));
        if (nuls != 0) return at + FieldWord::FirstMarked(nuls);
    }
    return width;
}

// The end of the text of a field of `width` bytes (a multiple of 8) or of its first part before `stop`:
// the index of the first NUL or `stop` among the field's bytes, `width` when there is neither.
inline size_t FieldTextEnd(const char* text, size_t width, char stop) {
    for (size_t at = 0; at < width; at += 8) {
        const uint64_t word = FieldWord::Load(reinterpret_cast<const uint8_t*>(text) + at);
        const uint64_t ends = FieldWord::Nuls(word) | FieldWord::Bytes(word, stop);
        if (ends != 0) return at + FieldWord::FirstMarked(ends);
    }
    return width;
}

// Copies the NUL-terminated text `from` into `to`, cut to N - 1 bytes and NUL-terminated (as snprintf with
// "%s" does, without formatting).
template <size_t N>
inline void CopyText(char (&to)[N], const char* from) {
    static_assert(N > 0);
    const size_t length = from != nullptr ? strnlen(from, N - 1) : 0;
    if (length > 0) std::memcpy(to, from, length);
    to[length] = '\0';
}

}  // namespace platform
