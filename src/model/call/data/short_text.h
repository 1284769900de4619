// Short texts of the call model (device ids, extensions) compared a word at a time. The call model keeps
// them in heap blocks, which hold whole eight-byte words (the allocator aligns its blocks to 16 bytes and
// sizes them in words), so a word that holds a byte of the text lies wholly in its block; the words after
// the one that holds the terminator are never read. Address-sanitized builds compare byte by byte (the
// sanitizer knows a block by the bytes asked for, not by its words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// GCC names an address-sanitized build with a macro; clang (before 15) only with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define QVO_SHORT_TEXT_BYTE_BY_BYTE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVO_SHORT_TEXT_BYTE_BY_BYTE 1
#endif
#endif
#if !defined(QVO_SHORT_TEXT_BYTE_BY_BYTE) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#define QVO_SHORT_TEXT_BYTE_BY_BYTE 1
#endif

namespace short_text {

// Whether the text of a heap block equals the text of a 65-byte field whose last byte is a NUL (the
// field's text ends within it): the texts are equal up to and including the block's terminator. The
// field's first 64 bytes are read a word at a time; the block's up to the word that holds its terminator.
inline bool SameAsField(const char* block, const char* field) {
#if defined(QVO_SHORT_TEXT_BYTE_BY_BYTE)
    for (size_t i = 0;; ++i) {
        if (block[i] != field[i]) return false;
        if (block[i] == '\0') return true;
    }
#else
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    for (size_t at = 0; at < 64; at += 8) {
        uint64_t mine;
        uint64_t theirs;
        std::memcpy(&mine, block + at, sizeof mine);
        std::memcpy(&theirs, field + at, sizeof theirs);
        // The high bit of the block's first NUL byte is the lowest bit set (bytes above a NUL may be
        // marked too, never one below it).
        const uint64_t nuls = (mine - kOnes) & ~mine & kHighs;
        if (nuls != 0) {
            // The bytes up to and including the terminator decide (the bytes after it are not the text's).
            const uint64_t text = ((nuls & (0 - nuls)) << 1) - 1;
            return ((mine ^ theirs) & text) == 0;
        }
        if (mine != theirs) return false;
    }
    // 64 characters alike: the field's text ends there.
    return block[64] == '\0';
#endif
}

}  // namespace short_text
