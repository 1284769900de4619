#include "foundation/compress/dcl_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qvo::compress {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& input, unsigned dictionary = kDclDictionary1K) {
    std::vector<uint8_t> packed;
    EXPECT_EQ(Implode(input.data(), input.size(), &packed, dictionary), kDclOk);
    std::vector<uint8_t> back(input.size() + 1);
    size_t written = 0;
    EXPECT_EQ(Explode(packed.data(), packed.size(), back.data(), back.size(), &written), kDclOk);
    back.resize(written);
    return back;
}

TEST(DclCodec, KnownVectorImplodesToPublishedBytesAndBack) {
    const auto text = Bytes("AIAIAIAIAIAIA");
    std::vector<uint8_t> packed;
    ASSERT_EQ(Implode(text.data(), text.size(), &packed), kDclOk);
    EXPECT_EQ(packed, (std::vector<uint8_t>{0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}));
    uint8_t out[13];
    size_t written = 0;
    ASSERT_EQ(Explode(packed.data(), packed.size(), out, sizeof out, &written), kDclOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "AIAIAIAIAIAIA");
}

TEST(DclCodec, RoundTripsRandomAndRepetitiveInputsUpTo64KiB) {
    std::mt19937 rng(1234);
    for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{519}, size_t{1025}, size_t{8192},
                        size_t{40000}, size_t{65536}}) {
        std::vector<uint8_t> random(size), repetitive(size), mixed(size);
        for (size_t i = 0; i < size; ++i) {
            random[i] = static_cast<uint8_t>(rng());
            repetitive[i] = static_cast<uint8_t>("ABCA"[i % 4]);
            // runs and back-references at every distance up to the dictionary and beyond
            mixed[i] = (i / 700) % 2 ? static_cast<uint8_t>(i >= 1024 ? mixed[i - 1024] : i)
                                     : static_cast<uint8_t>(rng() % 3);
        }
        for (const auto* input : {&random, &repetitive, &mixed}) {
            for (unsigned dictionary : {1024u, 4096u}) {
                EXPECT_EQ(RoundTrip(*input, dictionary), *input) << size;
            }
        }
        std::vector<uint8_t> zeros(size, 0), packed;
        Implode(zeros.data(), zeros.size(), &packed);
        if (size >= 8192) {
            EXPECT_LT(packed.size(), size / 50);  // long runs use the 518-byte matches
        }
    }
}

// Two equal bytes are worth a match (at most 14 bits against 18 for two literals) as far back as a
// two-byte match reaches (256 bytes), and never beyond it.
TEST(DclCodec, TwoByteRepeatsBecomeMatchesWithinTheirReach) {
    std::mt19937 rng(77);
    for (size_t distance : {size_t{200}, size_t{256}, size_t{300}}) {
        std::vector<uint8_t> input(distance);
        for (auto& b : input) b = static_cast<uint8_t>(rng());
        // The same bytes again with every third one changed: only two-byte pieces repeat.
        for (size_t i = 0; i < distance; ++i)
            input.push_back(i % 3 == 2 ? static_cast<uint8_t>(input[i] ^ 0x5A) : input[i]);
        std::vector<uint8_t> packed;
        ASSERT_EQ(Implode(input.data(), input.size(), &packed), kDclOk);
        const size_t literalsOnly = 2 + (input.size() * 9 + 16 + 7) / 8;
        if (distance <= 256) {
            EXPECT_LT(packed.size(), literalsOnly * 95 / 100) << distance;
        } else {
            EXPECT_GE(packed.size(), literalsOnly - 2) << distance;
        }
        EXPECT_EQ(RoundTrip(input), input) << distance;
    }
}

TEST(DclCodec, ExplodeRefusesBadStreamsWithinItsBuffers) {
    const auto text = Bytes("AIAIAIAIAIAIA");
    std::vector<uint8_t> packed;
    Implode(text.data(), text.size(), &packed);
    uint8_t out[13];
    size_t written = 0;
    // bound one short of the text
    EXPECT_EQ(Explode(packed.data(), packed.size(), out, 12, &written), kDclTooMuchOutput);
    EXPECT_LE(written, 12u);
    // every truncation ends before the end marker
    for (size_t cut = 0; cut + 1 < packed.size(); ++cut)
        EXPECT_EQ(Explode(packed.data(), cut, out, sizeof out, &written), kDclInputEnded) << cut;
    // headers: coded literals and unknown dictionary sizes
    for (auto header : {std::pair<uint8_t, uint8_t>{1, 4}, {0, 3}, {0, 7}, {2, 4}}) {
        auto bad = packed;
        bad[0] = header.first;
        bad[1] = header.second;
        EXPECT_EQ(Explode(bad.data(), bad.size(), out, sizeof out, &written), kDclBadHeader);
    }
    // a match as the very first item reaches before the output
    // flag 1; length code 00 (length 3) and distance code 00 (high bits 0), both inverted to 11; low bits 0
    const uint8_t early[] = {0x00, 0x04, 0x1F, 0, 0};
    EXPECT_EQ(Explode(early, sizeof early, out, sizeof out, &written), kDclDistanceTooFar);
}

TEST(DclCodec, ExplodeOfArbitraryBytesStaysInBounds) {
    std::mt19937 rng(99);
    std::vector<uint8_t> out(300);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> junk(2 + rng() % 64);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        junk[0] = 0;
        junk[1] = static_cast<uint8_t>(4 + rng() % 3);
        size_t written = 0;
        const int result = Explode(junk.data(), junk.size(), out.data(), out.size(), &written);
        EXPECT_LE(written, out.size());
        EXPECT_GE(result, kDclOk);
        EXPECT_LE(result, kDclBadCode);
    }
}

TEST(DclCodec, Crc32MatchesTheStandardCheckValue) {
    const auto text = Bytes("123456789");
    EXPECT_EQ(Crc32(text.data(), text.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(text.data() + 4, 5, Crc32(text.data(), 4)), 0xCBF43926u);
}

}  // namespace
}  // namespace qvo::compress
