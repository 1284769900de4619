#include "foundation/compress/dcl_codec.h"

#include <zlib.h>

#include <array>
#include <cstring>

#include "platform/byte_order.h"

namespace qvo::compress {
namespace {

constexpr unsigned kLengthSymbols = 16;
constexpr unsigned kDistanceSymbols = 64;
constexpr unsigned kMinMatch = 2;
constexpr unsigned kMaxMatch = 518;
constexpr unsigned kEndLength = 519;

// Length symbol s covers lengths kLengthBase[s] .. kLengthBase[s] + 2^kLengthExtra[s] - 1.
constexpr uint16_t kLengthBase[kLengthSymbols] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kLengthExtra[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
// Code lengths, symbol order.
constexpr uint8_t kLengthBits[kLengthSymbols] = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
constexpr uint8_t kDistanceBits[kDistanceSymbols] = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

// A code as it appears in the stream: `bits` low bits of `pattern`, first stream bit in bit 0.
struct StreamCode {
    uint16_t pattern = 0;
    uint8_t bits = 0;
};

// Canonical codes (shorter codes first, then symbol order), turned into stream form: most significant code
// bit first, every bit inverted.
template <size_t N>
std::array<StreamCode, N> MakeCodes(const uint8_t (&lengths)[N]) {
    std::array<StreamCode, N> codes{};
    unsigned code = 0;
    for (unsigned len = 1; len <= 8; ++len) {
        for (size_t s = 0; s < N; ++s) {
            if (lengths[s] != len) continue;
            uint16_t pattern = 0;
            for (unsigned i = 0; i < len; ++i) {
                const unsigned bit = (code >> (len - 1 - i)) & 1u;
                pattern |= static_cast<uint16_t>((bit ^ 1u) << i);
            }
            codes[s] = {pattern, static_cast<uint8_t>(len)};
            ++code;
        }
        code <<= 1;
    }
    return codes;
}

// Decoding table indexed by the next 8 stream bits: symbol and code length (0 = no code).
struct DecodeEntry {
    uint8_t symbol = 0;
    uint8_t bits = 0;
};

template <size_t N>
std::array<DecodeEntry, 256> MakeDecodeTable(const std::array<StreamCode, N>& codes) {
    std::array<DecodeEntry, 256> table{};
    for (size_t s = 0; s < N; ++s) {
        const unsigned step = 1u << codes[s].bits;
        for (unsigned i = codes[s].pattern; i < 256; i += step)
            table[i] = {static_cast<uint8_t>(s), codes[s].bits};
    }
    return table;
}

struct Tables {
    std::array<StreamCode, kLengthSymbols> lengthCodes = MakeCodes(kLengthBits);
    std::array<StreamCode, kDistanceSymbols> distanceCodes = MakeCodes(kDistanceBits);
    std::array<DecodeEntry, 256> lengthDecode = MakeDecodeTable(lengthCodes);
    std::array<DecodeEntry, 256> distanceDecode = MakeDecodeTable(distanceCodes);
    // For each length 2..519: its symbol.
    std::array<uint8_t, kEndLength + 1> lengthSymbol{};
    Tables() {
        for (unsigned s = 0; s < kLengthSymbols; ++s)
            for (unsigned l = kLengthBase[s]; l < kLengthBase[s] + (1u << kLengthExtra[s]) && l <= kEndLength;
                 ++l)
                lengthSymbol[l] = static_cast<uint8_t>(s);
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

int DictionaryLog(unsigned dictionary) {
    switch (dictionary) {
        case 1024:
            return 4;
        case 2048:
            return 5;
        case 4096:
            return 6;
        default:
            return 0;
    }
}

// Writes into room the caller has made beforehand (End gives the bytes written).
class BitWriter {
  public:
    explicit BitWriter(uint8_t* out) : m_Start(out), m_Next(out) {}
    void Put(uint32_t value, unsigned bits) {
        m_Buffer |= static_cast<uint64_t>(value) << m_Count;
        m_Count += bits;
        if (m_Count >= 32) {
            for (int i = 0; i < 4; ++i) m_Next[i] = static_cast<uint8_t>(m_Buffer >> (8 * i));
            m_Next += 4;
            m_Buffer >>= 32;
            m_Count -= 32;
        }
    }
    void Flush() {
        while (m_Count > 0) {
            *m_Next++ = static_cast<uint8_t>(m_Buffer);
            m_Buffer >>= 8;
            m_Count = m_Count > 8 ? m_Count - 8 : 0;
        }
    }
    size_t Written() const { return static_cast<size_t>(m_Next - m_Start); }

  private:
    uint8_t* m_Start;
    uint8_t* m_Next;
    uint64_t m_Buffer = 0;
    unsigned m_Count = 0;
};

class BitReader {
  public:
    BitReader(const uint8_t* p, const uint8_t* end) : m_Next(p), m_End(end) {}
    // Makes at least `bits` (<= 32) bits available; false when the input cannot supply them.
    bool Need(unsigned bits) {
        if (m_Count >= bits) return true;
        Refill();
        while (m_Count < bits) {
            if (m_Next == m_End) return false;
            m_Buffer |= static_cast<uint64_t>(*m_Next++) << m_Count;
            m_Count += 8;
        }
        return true;
    }
    // The next 8 bits, zero-filled beyond the end of the input (for table look-ups only).
    unsigned Peek8() {
        if (m_Count < 8) {
            Refill();
            while (m_Count < 8 && m_Next != m_End) {
                m_Buffer |= static_cast<uint64_t>(*m_Next++) << m_Count;
                m_Count += 8;
            }
        }
        return static_cast<unsigned>(m_Buffer & 0xFF);
    }
    unsigned Available() const { return m_Count; }
    // The next `bits` (< 32) bits, which must be available.
    uint32_t Peek(unsigned bits) const { return static_cast<uint32_t>(m_Buffer & ((1ull << bits) - 1)); }
    uint32_t Take(unsigned bits) {
        const uint32_t v = static_cast<uint32_t>(m_Buffer & ((1ull << bits) - 1));
        m_Buffer >>= bits;
        m_Count -= bits;
        return v;
    }

  private:
    // Tops the buffer up to at least 56 bits in one load while 8 input bytes remain (whole bytes only:
    // the bytes taken are exactly those whose bits now lie in the buffer).
    void Refill() {
        if (m_End - m_Next < 8) return;
        m_Buffer |= platform::LoadU64(m_Next) << m_Count;
        m_Next += (63 - m_Count) >> 3;
        m_Count |= 56;
    }

    const uint8_t* m_Next;
    const uint8_t* m_End;
    uint64_t m_Buffer = 0;
    unsigned m_Count = 0;
};

// The window is at most 4 KiB: a few candidates per position find nearly every match worth taking (the
// output grows by under 1% against 32), at about twice the speed.
constexpr unsigned kHashBits = 12;
constexpr unsigned kHashSize = 1u << kHashBits;
constexpr unsigned kMaxChain = 4;
// Matches shorter than this are checked against a longer one starting a byte later.

inline unsigned HashOf(uint32_t v) {
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Two-byte prefixes: matches of length 2 reach back at most 256 bytes (2 low bits of distance).
constexpr unsigned kPairHashBits = 12;
constexpr unsigned kPairHashSize = 1u << kPairHashBits;
constexpr size_t kPairReach = 256;

inline unsigned PairHash(const uint8_t* p) {
    return ((static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8) * 2654435761u) >>
           (32 - kPairHashBits);
}

inline unsigned Hash3(const uint8_t* p) {
    return HashOf(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                  static_cast<uint32_t>(p[2]) << 16);
}

// The hash of the 3 bytes at p where a fourth byte may be read behind them.
inline unsigned Hash3Wide(const uint8_t* p) {
    return HashOf(platform::LoadU32(p) & 0xFFFFFFu);
}

// How many of the first `limit` bytes at a and b agree.
inline size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t l = 0;
    while (l + 8 <= limit) {
        const uint64_t differ = platform::LoadU64(a + l) ^ platform::LoadU64(b + l);
        if (differ != 0) return l + static_cast<size_t>(__builtin_ctzll(differ) >> 3);
        l += 8;
    }
    while (l < limit && a[l] == b[l]) ++l;
    return l;
}

}  // namespace

const char* DclResultText(int result) {
    switch (result) {
        case kDclOk:
            return "no error";
        case kDclBadHeader:
            return "literal mode or dictionary size not supported";
        case kDclInputEnded:
            return "compressed data ends before its end marker";
        case kDclTooMuchOutput:
            return "expanded data exceeds its bound";
        case kDclDistanceTooFar:
            return "match distance reaches before the start of the data";
        case kDclBadCode:
            return "invalid code in the compressed data";
        default:
            return "unknown result";
    }
}

int Implode(const uint8_t* data, size_t length, std::vector<uint8_t>* out, unsigned dictionary) {
    const int dictLog = DictionaryLog(dictionary);
    if (dictLog == 0) return kDclBadHeader;
    const Tables& t = GetTables();
    // At most 9 bits per input byte, the end marker and a partly filled last word.
    const size_t start = out->size();
    out->resize(start + 2 + length + length / 8 + 8);
    uint8_t* const header = out->data() + start;
    header[0] = 0;
    header[1] = static_cast<uint8_t>(dictLog);
    BitWriter w(header + 2);

    // Hash chains of 3-byte prefixes over the window: head per hash, previous position per window slot.
    const unsigned windowMask = dictionary - 1;
    std::array<int32_t, kHashSize> head;
    head.fill(-1);
    std::vector<int32_t> prev(dictionary, -1);
    // A position is entered when 3 bytes remain from it; the hash reads 4 while a fourth one follows.
    auto insert = [&](size_t pos, unsigned h) {
        prev[pos & windowMask] = head[h];
        head[h] = static_cast<int32_t>(pos);
    };
    const size_t hashEnd = length > 2 ? length - 2 : 0;  // positions below it have 3 bytes
    // The newest position of each two-byte prefix (by hash; a candidate's bytes are compared before use).
    std::array<int32_t, kPairHashSize> pairHead;
    pairHead.fill(-1);
    const size_t pairEnd = length > 1 ? length - 1 : 0;  // positions below it have 2 bytes
    auto enterPairs = [&](size_t from, size_t to) {
        if (to > pairEnd) to = pairEnd;
        for (size_t p = from; p < to; ++p) pairHead[PairHash(data + p)] = static_cast<int32_t>(p);
    };
    const size_t wideEnd = length > 3 ? length - 3 : 0;  // and below this one 4

    // The longest match within the window for the 3 bytes at p (hash h), among the newest candidates.
    auto longest = [&](size_t p, unsigned h, unsigned* bestLen, size_t* bestDist) {
        const size_t left = length - p;
        const size_t maxLen = left < kMaxMatch ? left : kMaxMatch;
        unsigned found = 0;
        size_t foundDist = 0;
        int32_t cand = head[h];
        for (unsigned chain = 0; cand >= 0 && chain < kMaxChain; ++chain) {
            const size_t dist = p - static_cast<size_t>(cand);
            if (dist > dictionary) break;
            const uint8_t* a = data + cand;
            const uint8_t* b = data + p;
            if (a[found] == b[found] || found == 0) {
                const size_t l = MatchLength(a, b, maxLen);
                if (l > found) {
                    found = static_cast<unsigned>(l);
                    foundDist = dist;
                    if (l == maxLen) break;
                }
            }
            const int32_t next = prev[static_cast<size_t>(cand) & windowMask];
            if (next >= cand) break;  // slot reused by a newer position
            cand = next;
        }
        *bestLen = found;
        *bestDist = foundDist;
    };
    auto hashAt = [&](size_t p) { return p < wideEnd ? Hash3Wide(data + p) : Hash3(data + p); };

    size_t pos = 0;
    while (pos < length) {
        unsigned bestLen = 0;
        size_t bestDist = 0;
        const size_t remaining = length - pos;
        unsigned hash = 0;
        if (remaining >= 3) {
            hash = hashAt(pos);
            longest(pos, hash, &bestLen, &bestDist);
        }
        // A hash candidate that shares fewer than 3 bytes is no match: two-byte matches have a shorter reach.
        if (bestLen < 3) bestLen = 0;
        if (bestLen == 0 && remaining >= 2) {
            // Two-byte matches reach back at most 256 bytes: the newest position of the same two bytes.
            const int32_t cand = pairHead[PairHash(data + pos)];
            if (cand >= 0 && static_cast<size_t>(cand) < pos &&
                pos - static_cast<size_t>(cand) <= kPairReach && data[cand] == data[pos] &&
                data[cand + 1] == data[pos + 1]) {
                bestLen = 2;
                bestDist = pos - static_cast<size_t>(cand);
            }
        }
        if (bestLen >= kMinMatch) {
            const unsigned sym = t.lengthSymbol[bestLen];
            w.Put(1, 1);
            w.Put(t.lengthCodes[sym].pattern, t.lengthCodes[sym].bits);
            if (kLengthExtra[sym] != 0) w.Put(bestLen - kLengthBase[sym], kLengthExtra[sym]);
            const unsigned lowBits = bestLen == 2 ? 2u : static_cast<unsigned>(dictLog);
            const size_t d = bestDist - 1;
            const unsigned high = static_cast<unsigned>(d >> lowBits);
            w.Put(t.distanceCodes[high].pattern, t.distanceCodes[high].bits);
            w.Put(static_cast<uint32_t>(d & ((1u << lowBits) - 1)), lowBits);
            // Every position of the match from which 3 bytes remain enters the chains.
            const size_t end = pos + bestLen;
            enterPairs(pos, end);
            const size_t hashed = end < hashEnd ? end : hashEnd;
            // A run of equal prefixes (a run of one byte value) chains each position to the one before it
            // without going through the head just stored.
            unsigned last = kHashSize;
            if (pos < hashed) {
                insert(pos++, hash);
                last = hash;
            }
            const size_t wide = hashed < wideEnd ? hashed : wideEnd;
            for (; pos < wide; ++pos) {
                const unsigned h = Hash3Wide(data + pos);
                if (h == last) {
                    prev[pos & windowMask] = static_cast<int32_t>(pos - 1);
                    head[h] = static_cast<int32_t>(pos);
                } else {
                    insert(pos, h);
                    last = h;
                }
            }
            for (; pos < hashed; ++pos) insert(pos, Hash3(data + pos));
            pos = end;
        } else {
            w.Put(static_cast<uint32_t>(data[pos]) << 1, 9);
            if (remaining >= 3) insert(pos, hash);
            enterPairs(pos, pos + 1);
            ++pos;
        }
    }
    // End marker: the length 519.
    const unsigned endSym = t.lengthSymbol[kEndLength];
    w.Put(1, 1);
    w.Put(t.lengthCodes[endSym].pattern, t.lengthCodes[endSym].bits);
    w.Put(kEndLength - kLengthBase[endSym], kLengthExtra[endSym]);
    w.Flush();
    out->resize(start + 2 + w.Written());
    return kDclOk;
}

int Explode(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t* written) {
    *written = 0;
    if (length < 2) return kDclInputEnded;
    if (data[0] != 0) return kDclBadHeader;
    const unsigned dictLog = data[1];
    if (dictLog < 4 || dictLog > 6) return kDclBadHeader;
    const Tables& t = GetTables();
    BitReader r(data + 2, data + length);
    size_t produced = 0;
    int result = kDclOk;
    for (;;) {
        if (r.Need(9)) {
            // A literal: its flag bit and its 8 bits at once.
            if ((r.Peek(9) & 1) == 0) {
                if (produced == capacity) {
                    result = kDclTooMuchOutput;
                    break;
                }
                out[produced++] = static_cast<uint8_t>(r.Take(9) >> 1);
                continue;
            }
            r.Take(1);
        } else {
            // A literal needs 9 bits; a match may need fewer only at the very end, so decode it below.
            if (!r.Need(1)) {
                result = kDclInputEnded;
                break;
            }
            if (r.Take(1) == 0) {
                result = kDclInputEnded;
                break;
            }
        }
        const DecodeEntry le = t.lengthDecode[r.Peek8()];
        if (le.bits == 0) {
            result = kDclBadCode;
            break;
        }
        if (r.Available() < le.bits) {
            result = kDclInputEnded;
            break;
        }
        r.Take(le.bits);
        const unsigned extra = kLengthExtra[le.symbol];
        if (!r.Need(extra)) {
            result = kDclInputEnded;
            break;
        }
        const unsigned len = kLengthBase[le.symbol] + (extra ? r.Take(extra) : 0);
        if (len == kEndLength) break;
        const DecodeEntry de = t.distanceDecode[r.Peek8()];
        if (de.bits == 0) {
            result = kDclBadCode;
            break;
        }
        if (r.Available() < de.bits) {
            result = kDclInputEnded;
            break;
        }
        r.Take(de.bits);
        const unsigned lowBits = len == 2 ? 2u : dictLog;
        if (!r.Need(lowBits)) {
            result = kDclInputEnded;
            break;
        }
        const size_t dist = (static_cast<size_t>(de.symbol) << lowBits) + r.Take(lowBits) + 1;
        if (dist > produced) {
            result = kDclDistanceTooFar;
            break;
        }
        if (len > capacity - produced) {
            result = kDclTooMuchOutput;
            break;
        }
        uint8_t* dst = out + produced;
        const uint8_t* src = dst - dist;
        if (dist >= len) {
            std::memcpy(dst, src, len);
        } else {
            for (unsigned i = 0; i < len; ++i) dst[i] = src[i];
        }
        produced += len;
    }
    *written = produced;
    return result;
}

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
    uLong c = crc;
    while (length > 0) {
        const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        c = ::crc32(c, data, chunk);
        data += chunk;
        length -= chunk;
    }
    return static_cast<uint32_t>(c);
}

}  // namespace qvo::compress
