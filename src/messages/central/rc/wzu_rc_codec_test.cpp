/*
 * Checks the codec against wire images built here without its help. A table describes message
 * layouts as items with body offsets; one helper turns a row into an internal message, another
 * turns the same row into wire bytes, and both derive their values from the offset, so a field
 * taken from the wrong place shows as a mismatch. The encoder must produce the wire image, and the
 * decoder, fed that image, must restore the internal message. Other tests use hand-written bytes,
 * shortened buffers, and unknown or obsolete types. Decoding needs the revision in the header
 * beforehand.
 */
#include "messages/central/rc/wzu_rc_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace wzu_rc {
namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the refusal texts in order, so a test can demand silence for a good message and exactly
// one given text for an obsolete one.
class RecordingReporter : public WZUReporter {
  public:
    void Refused(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// One wire item of the golden layouts: kind 'b' uint8, 'h' uint16, 'w' uint32, 't' text4, 'a' align;
// count fields `stride` body bytes apart (the text width for texts, 4 for uint32).
struct G {
    char kind;
    uint16_t offset = 0;
    // Doubles as the distance between repeated elements. It stays 0 for 'b', 'h' and 'a' items,
    // whose count of 1 keeps the computed position at the offset itself.
    uint16_t width = 0;
    uint16_t count = 1;
};
G B(uint16_t o) {
    return {'b', o};
}
G H(uint16_t o) {
    return {'h', o};
}
G W(uint16_t o, uint16_t n = 1) {
    return {'w', o, 4, n};
}
// T(80, 40, 11) stands for eleven texts of width 40 at body offsets 80, 120 and so on up to 480.
G T(uint16_t o, uint16_t w, uint16_t n = 1) {
    return {'t', o, w, n};
}
G A() {
    return {'a'};
}

// The value a field at a body offset holds in the tests, and its text.
uint32_t ValueAt(size_t o) {
    // The low half carries the offset and the high half is fixed: offset 132 gives 0x01020084, so
    // a uint8 item holds 0x84, a uint16 item 0x0084, and a uint32 item that loses its upper bytes
    // is noticed.
    return 0x01020000u + static_cast<uint32_t>(o);
}
// With offset 146 and width 8 the result is "t146xxx": seven characters, which leave just the last
// byte for the NUL.
std::string TextAt(size_t o, size_t width) {
    std::string text = "t" + std::to_string(o) + std::string(width, 'x');
    text.resize(width - 1);  // the longest text the field holds
    return text;
}

struct Internal {
    Bytes bytes = Bytes(kInternalSize, 0);
    uint8_t* body() { return bytes.data() + kHeaderSize; }
};

// Builds the internal message a row describes. Bytes that no item names stay zero, including the
// upper half of a wider member stored as 'h'; the round trip relies on that when it compares whole
// buffers.
Internal Fill(int32_t type, uint16_t revision, const std::vector<G>& items) {
    Internal in;
    platform::StoreU32(in.bytes.data(), static_cast<uint32_t>(type));
    platform::StoreU16(in.bytes.data() + 4, revision);
    for (const G& g : items) {
        for (uint16_t i = 0; i < g.count; ++i) {
            const size_t at = g.offset + static_cast<size_t>(i) * g.width;
            switch (g.kind) {
                case 'b':
                    in.body()[at] = static_cast<uint8_t>(ValueAt(at));
                    break;
                case 'h':
                    platform::StoreU16(in.body() + at, static_cast<uint16_t>(ValueAt(at)));
                    break;
                case 'w':
                    platform::StoreU32(in.body() + at, ValueAt(at));
                    break;
                case 't': {
                    const std::string text = TextAt(at, g.width);
                    std::memcpy(in.body() + at, text.c_str(), text.size() + 1);
                    break;
                }
                default:
                    break;
            }
        }
    }
    return in;
}

// Counts from the message start because the vector already holds the two type bytes.
void Pad(Bytes& wire) {
    while (wire.size() % 4 != 0) wire.push_back(0);
}

// Assembles the expected wire bytes by shifts and appends. Items follow one another without gaps,
// so a body offset decides only the value here, while the position on the wire comes from the
// order of the list.
Bytes Golden(int32_t wireType, const std::vector<G>& items) {
    Bytes wire(2);
    platform::StoreU16(wire.data(), static_cast<uint16_t>(wireType));
    for (const G& g : items) {
        for (uint16_t i = 0; i < g.count; ++i) {
            const size_t at = g.offset + static_cast<size_t>(i) * g.width;
            const uint32_t v = ValueAt(at);
            switch (g.kind) {
                case 'b':
                    wire.push_back(static_cast<uint8_t>(v));
                    break;
                case 'h':
                    wire.push_back(static_cast<uint8_t>(v));
                    wire.push_back(static_cast<uint8_t>(v >> 8));
                    break;
                case 'w':
                    for (int k = 0; k < 4; ++k) wire.push_back(static_cast<uint8_t>(v >> (8 * k)));
                    break;
                case 't': {
                    const std::string text = TextAt(at, g.width);
                    wire.insert(wire.end(), text.begin(), text.end());
                    wire.push_back(0);
                    Pad(wire);
                    break;
                }
                case 'a':
                    Pad(wire);
                    break;
            }
        }
    }
    return wire;
}

struct LayoutCase {
    const char* name;
    int32_t type;
    uint16_t revision;
    // Equals the type except in the CALL_REROUTE_REQ row, where 10 goes out as 8.
    int32_t wireType;
    std::vector<G> items;
};

// The wire layouts, item by item in wire order.
std::vector<LayoutCase> Layouts() {
    // On the wire the type and first three numbers take 12 bytes, the three texts bring that to
    // 132, the uint32 to 136 and the three single bytes to 139. A() then adds one zero, so the
    // width-8 text starts at 140, and the message ends at 552.
    const std::vector<G> routeReq = {H(0),   W(4),   W(8),   T(12, 40), T(52, 40), T(92, 40), W(132),
                                     B(136), B(137), B(140), A(),       T(146, 8), W(156),    T(160, 40, 10)};
    // Wire order is not body order: offset 28 precedes 20 and 24. No align item follows the two
    // single bytes, so the width-48 text starts at wire offset 26, ends at 74 and is padded to 76.
    const std::vector<G> routeResp = {H(0),  W(4),  W(8),  W(12),     W(16),
                                      W(28), B(20), B(24), T(32, 48), T(80, 40, 11)};
    // The refusal test picks a row by its index, so a row inserted before CALL_TRANSFER_REQ from
    // 0x109 shifts that choice. Type 13, and type 16 from 0x106, have no row because encoding them
    // ends the process.
    return {
        {"CONFIGURE_RC_REQ", 1, 0x1261, 1, {H(0), H(4)}},
        {"CONFIGURE_RC_RESP",
         2,
         0x1261,
         2,
         {H(0), H(4), H(8), H(12), H(16), H(20), H(24), T(28, 32), T(60, 256)}},
        {"CONFIGURE_RC_UPDATE_IND", 3, 0x1261, 3, {H(0), H(4), H(8), H(12), T(16, 32), T(48, 256)}},
        {"START_RC_REQ", 4, 0x1261, 4, {H(0)}},
        {"START_RC_RESP", 5, 0x1261, 5, {H(0), B(4)}},
        {"STOP_RC_REQ", 6, 0x1261, 6, {H(0)}},
        {"STOP_RC_RESP", 7, 0x1261, 7, {H(0)}},
        {"CALL_ROUTE_REQ from 0x106", 8, 0x106, 8, routeReq},
        {"CALL_ROUTE_REQ below 0x106",
         8,
         0x105,
         8,
         {H(0), W(4), W(8), T(12, 40), T(52, 40), T(92, 40), W(132), B(136), B(137), A(), T(140, 8),
          T(148, 40, 5)}},
        {"CALL_ROUTE_RESP from 0x106", 9, 0x1261, 9, routeResp},
        {"CALL_ROUTE_RESP below 0x106",
         9,
         0x105,
         9,
         {H(0), W(4), W(8), W(12), H(16), B(20), B(24), T(28, 48), T(76, 40, 6)}},
        {"CALL_REROUTE_REQ goes out as CALL_ROUTE_REQ", 10, 0x105, 8, routeReq},
        {"CALL_TRANSFER_REQ from 0x109",
         11,
         0x109,
         11,
         {H(0), W(4), W(8), W(12), W(16), W(20), T(24, 40), T(64, 40), T(104, 40), W(144), B(148), B(149),
          B(152), A(), T(158, 8), W(168), T(172, 40, 10)}},
        {"CALL_TRANSFER_REQ below 0x109",
         11,
         0x108,
         11,
         {H(0), W(4), W(8), W(12), W(16), T(20, 40), T(60, 40), T(100, 40), W(140), B(144), B(145), B(148),
          A(), T(154, 8), W(164), T(168, 40, 10)}},
        {"CALL_TRANSFER_RESP", 12, 0x100, 12, routeResp},
        {"CALL_METERS_IND from 0x106", 14, 0x106, 14, {H(0), H(4), W(8, 8), W(120), W(124), W(40, 20)}},
        {"CALL_METERS_IND below 0x106", 14, 0x105, 14, {H(0), H(4), W(8, 8), W(40, 20)}},
        {"RC_MESSAGE_ERROR_IND", 15, 0x1261, 15, {H(0), H(4)}},
        {"RELEASE_TRANSLATION_ROUTE_IND below 0x106", 16, 0x105, 16, {H(0), W(4), H(8)}},
    };
}

TEST(WZURCCodecTest, LayoutsGolden) {
    for (const LayoutCase& c : Layouts()) {
        SCOPED_TRACE(c.name);
        Internal in = Fill(c.type, c.revision, c.items);
        const Bytes golden = Golden(c.wireType, c.items);
        // The 0xEE filling exposes padding that the encoder skips instead of writing as zero. The
        // longest row needs 564 bytes, so room is never the limit here.
        Bytes wire(1024, 0xEE);
        RecordingReporter reporter;
        const size_t n = EncodeWZURCMsg(in.bytes.data(), in.bytes.size(), wire.data(), wire.size(), reporter);
        wire.resize(n);
        EXPECT_EQ(wire, golden);
        EXPECT_TRUE(reporter.texts.empty());

        // Read back: the same fields, the type as it came on the wire. A CALL_REROUTE_REQ goes out in the
        // newer CALL_ROUTE_REQ layout at every revision, so only a reader at 0x106 or later reads it whole.
        const uint16_t readAt = c.type == CALL_REROUTE_REQ ? kRCRevision16 : c.revision;
        // The revision must be in place before the call, since the decoder chooses the layout by
        // it.
        Internal out;
        platform::StoreU16(out.bytes.data() + 4, readAt);
        // Reads the assembled image, not the encoder's output, so matching mistakes in the two
        // directions cannot cancel out.
        DecodeWZURCMsg(golden.data(), golden.size(), out.bytes.data(), out.bytes.size(), reporter);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(out.bytes.data())), c.wireType);
        Internal expected = Fill(c.wireType, readAt, c.items);
        // Compares the full 580 bytes, so a write outside the fields of the layout fails as well.
        EXPECT_EQ(out.bytes, expected.bytes);
    }
}

TEST(WZURCCodecTest, SmallMessagesByteForByte) {
    struct {
        const char* name;
        int32_t type;
        Bytes body;
        Bytes wire;
    } cases[] = {
        {"START_RC_REQ is the type and one uint16", 4, {0x34, 0x12}, {4, 0, 0x34, 0x12}},
        {"START_RC_RESP adds one byte, no padding", 5, {7, 0, 0, 0, 1}, {5, 0, 7, 0, 1}},
        {"texts pad to a multiple of 4 from the message start",
         3,
         [] {
             // The four numbers end at wire offset 10; "ab" and its NUL reach 13 and are padded to
             // 16. The empty second text is one NUL at 16, padded to 20.
             Bytes b(304, 0);
             b[0] = 1;
             b[16] = 'a';
             b[17] = 'b';
             return b;
         }(),
         {3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The revision stays 0 in these messages, which is enough because types 3, 4 and 5 have one
    // layout at every revision.
    for (const auto& c : cases) {
        Internal in;
        platform::StoreU32(in.bytes.data(), static_cast<uint32_t>(c.type));
        std::memcpy(in.body(), c.body.data(), c.body.size());
        Bytes wire(64);
        wire.resize(EncodeWZURCMsg(in.bytes.data(), in.bytes.size(), wire.data(), wire.size()));
        EXPECT_EQ(wire, c.wire) << c.name;
    }
    // CALL_METERS_IND below 0x106: 2 + 4 + 4 x 28 bytes.
    Internal meters;
    platform::StoreU32(meters.bytes.data(), CALL_METERS_IND);
    platform::StoreU16(meters.bytes.data() + 4, 0x105);
    Bytes wire(512);
    EXPECT_EQ(EncodeWZURCMsg(meters.bytes.data(), meters.bytes.size(), wire.data(), wire.size()), 118u);
}

TEST(WZURCCodecTest, RefusalsLeaveTypeZeroOrWriteNothing) {
    RecordingReporter reporter;
    // Row 12 is CALL_TRANSFER_REQ from 0x109, the largest: its last text ends at 172 + 400 = 572,
    // exactly the body size, so any shortfall in a buffer matters.
    const LayoutCase transfer = Layouts()[12];
    Internal in = Fill(transfer.type, transfer.revision, transfer.items);
    const Bytes golden = Golden(transfer.wireType, transfer.items);

    // Every cut of a received message is refused without reading past its end.
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        Internal out;
        platform::StoreU16(out.bytes.data() + 4, transfer.revision);
        // A separate vector of exactly the cut length lets a memory checker notice a read past the
        // end. From cut 2 on the type itself is present, so a 0 in the header shows that a refusal
        // does not leave it there.
        Bytes part(golden.begin(), golden.begin() + static_cast<long>(cut));
        DecodeWZURCMsg(part.data(), part.size(), out.bytes.data(), out.bytes.size(), reporter);
        EXPECT_EQ(platform::LoadU32(out.bytes.data()), 0u) << cut;
    }
    // An output one byte short, and an internal form shorter than the layout, write nothing usable.
    Bytes wire(golden.size() - 1);
    EXPECT_EQ(EncodeWZURCMsg(in.bytes.data(), in.bytes.size(), wire.data(), wire.size(), reporter), 0u);
    // One more byte makes the same call succeed, which places the limit at the exact length.
    wire.resize(golden.size());
    EXPECT_EQ(EncodeWZURCMsg(in.bytes.data(), in.bytes.size(), wire.data(), wire.size(), reporter),
              golden.size());
    EXPECT_EQ(EncodeWZURCMsg(in.bytes.data(), kHeaderSize + 500, wire.data(), wire.size(), reporter), 0u);
    // An output buffer too small to read a layout into is refused too.
    Internal small;
    platform::StoreU16(small.bytes.data() + 4, transfer.revision);
    DecodeWZURCMsg(golden.data(), golden.size(), small.bytes.data(), kHeaderSize + 100, reporter);
    EXPECT_EQ(platform::LoadU32(small.bytes.data()), 0u);
    // A length above 65536 is refused before anything is read.
    Bytes huge(65537, 0);
    // Type 4 needs only four bytes and they are present, so the length limit alone causes this
    // refusal.
    huge[0] = 4;
    DecodeWZURCMsg(huge.data(), huge.size(), small.bytes.data(), small.bytes.size(), reporter);
    EXPECT_EQ(platform::LoadU32(small.bytes.data()), 0u);

    // A type outside 1 to 16: not encoded; decoded as the bare type.
    Internal unknown;
    platform::StoreU32(unknown.bytes.data(), 17);
    EXPECT_EQ(EncodeWZURCMsg(unknown.bytes.data(), unknown.bytes.size(), wire.data(), wire.size(), reporter),
              0u);
    // The type bytes 0xFF 0xFF must become -1, not 65535; the bytes 1 and 2 behind them are not
    // read.
    const Bytes minus = {0xFF, 0xFF, 1, 2};
    DecodeWZURCMsg(minus.data(), minus.size(), unknown.bytes.data(), unknown.bytes.size(), reporter);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(unknown.bytes.data())), -1);  // sign-extended
}

TEST(WZURCCodecTest, ObsoleteTypesAreRefusedWhenReceived) {
    // The second message is complete for the layout below 0x106, with 1, 2 and 3 in its fields, so
    // its revision is what makes it obsolete.
    struct {
        Bytes wire;
        uint16_t revision;
        const char* trace;
    } cases[] = {
        {{13, 0, 1, 0}, 0x105, "CALL_PREROUTE_IND obsolete in WZU RC Rev 1.6"},
        {{16, 0, 1, 0, 2, 0, 0, 0, 3, 0}, 0x106, "RELEASE_TRANSLATION_ROUTE_IND obsolete in WZU RC Rev 1.6"},
    };
    for (const auto& c : cases) {
        RecordingReporter reporter;
        Internal out;
        platform::StoreU16(out.bytes.data() + 4, c.revision);
        DecodeWZURCMsg(c.wire.data(), c.wire.size(), out.bytes.data(), out.bytes.size(), reporter);
        EXPECT_EQ(platform::LoadU32(out.bytes.data()), 0u);
        // Stops here on a wrong count, because the next line indexes the first text.
        ASSERT_EQ(reporter.texts.size(), 1u);
        EXPECT_EQ(reporter.texts[0], c.trace);
    }
}

// EXPECT_DEATH runs the call in a child process, so the test program survives it. Googletest runs
// suites whose names end in DeathTest ahead of the others.
TEST(WZURCCodecDeathTest, EncodingAnObsoleteTypeIsACallersMisuse) {
    Internal in;
    platform::StoreU32(in.bytes.data(), CALL_PREROUTE_IND);
    Bytes wire(64);
    EXPECT_DEATH(EncodeWZURCMsg(in.bytes.data(), in.bytes.size(), wire.data(), wire.size()), "");
}

}  // namespace
}  // namespace wzu_rc
