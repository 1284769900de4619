#pragma once
// Implode/explode codec of the DCL compressed-data format, binary-literal mode.
//
// Stream layout: byte 0 literal mode (0 = literals as plain 8-bit values; 1 = coded literals, not supported
// here), byte 1 dictionary size as log2(size) - 6 (4 = 1024, 5 = 2048, 6 = 4096 bytes). Then a bit stream
// read from the least significant bit of each byte upward. Each item starts with one flag bit:
//   0: a literal, 8 bits, least significant first;
//   1: a match: a length code (prefix code, 16 symbols) with its extra bits, then, unless the length is the
//      end marker 519, a distance code (prefix code, 64 symbols, the distance's high bits) and its low bits
//      (2 bits for a length of 2, else the dictionary's log2(size) - 6 bits). distance = (high << n) + low
//      + 1.
// Prefix codes are canonical codes over fixed code lengths, sent most significant bit first with every bit
// inverted. The stream ends with the length 519; the last byte is padded with zero bits.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvo::compress {

enum DclResult : int {
    kDclOk = 0,
    kDclBadHeader = 1,       // literal mode or dictionary size not supported
    kDclInputEnded = 2,      // the stream ends before its end marker
    kDclTooMuchOutput = 3,   // the expanded bytes would exceed the caller's bound
    kDclDistanceTooFar = 4,  // a match reaches before the first output byte
    kDclBadCode = 5,         // a bit pattern that is no code
};

// Text of a result, for traces.
const char* DclResultText(int result);

// Dictionary sizes accepted: 1024, 2048, 4096.
constexpr unsigned kDclDictionary1K = 1024;

// Appends the imploded form of [data, data + length) to *out (binary-literal mode). Returns kDclOk, or
// kDclBadHeader for an unsupported dictionary size.
int Implode(const uint8_t* data, size_t length, std::vector<uint8_t>* out,
            unsigned dictionary = kDclDictionary1K);

// Expands [data, data + length) into [out, out + capacity). Never reads outside the input nor writes outside
// the output, whatever the bytes; *written receives the bytes produced (also on failure).
int Explode(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* written);

// zlib's crc32 of the bytes, continuing from `crc` (start with 0).
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

}  // namespace qvo::compress
