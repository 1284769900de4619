/*
 * Checks the reader and the builder of the relayed termination record against one made-up QTF
 * structure. Each test takes its bytes from the same builder, cuts or patches them, and runs
 * ReadQtfTcd over them; the layout test then passes the result on to BuildRelayedTcd. Almost every
 * field holds its own value, so a word read from or written to a wrong offset shows up. The
 * relayed record's floating strings have no fixed offsets and are walked in order with a cursor.
 */
#include "flavour/tdm/qtf/tdm_qtf_tcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace tdm_qtf_tcd_test_local {

using namespace tdm_qtf;

// Keeps the reasons in order, so comparing the whole list also shows that a refusal is told
// exactly once.
struct Reasons : QtfTcdReporter {
    std::vector<std::string> refused;
    void Refused(const char* reason, size_t) override { refused.push_back(reason); }
};

// A QTF structure of `size` bytes with every field of the golden record set.
std::vector<uint8_t> Structure(size_t size = kQtfTcdSize) {
    // Filled at full size whatever size is asked, so the writes below stay inside the buffer; the
    // cut comes last.
    std::vector<uint8_t> s(kQtfTcdSize, 0);
    auto word = [&s](size_t offset, int32_t value) {
        platform::StoreU32(s.data() + offset, static_cast<uint32_t>(value));
    };
    // Copies no NUL: the zero fill ends the text, so a value has to be shorter than its field.
    auto text = [&s](size_t offset, const char* value) {
        std::memcpy(s.data() + offset, value, std::strlen(value));
    };
    word(0, 150);
    word(4, 7001);
    word(8, 42);
    s[12] = 1;
    s[13] = 13;
    s[14] = 'Y';
    s[15] = 'y';
    // The word at offset o holds 100 + (o - 16) / 4: offset 52 holds 109.
    for (size_t i = 0; i < 12; ++i) word(16 + 4 * i, static_cast<int32_t>(100 + i));
    word(64, 1007);
    word(68, 7);
    word(72, 3);
    text(76, "5551234");
    text(116, "var one");
    // The tenth variable starts at 116 + 41 * 9 = 485.
    text(116 + 41 * 9, "var ten");
    word(528, 12);
    word(532, 8001);
    word(536, 44);
    text(540, "8005550000");
    text(572, "uui");
    word(716, 5);
    word(720, 2);
    word(724, 17);
    text(728, "4085551111");
    text(768, "wrap");
    word(808, -1);
    word(812, 9);
    word(816, 3);
    // With 6 bytes of expanded call context, a structure needs at least 824 + 6 = 830 bytes to be
    // accepted.
    word(820, 6);
    std::memcpy(s.data() + 824, "\x01\x02\x03\x04\x05\x06", 6);
    text(2824, "0123456789ABCDEF0123456789ABCDEF");
    word(2860, 21);
    word(2864, 5002);
    s.resize(size);
    return s;
}

// The floating string at `at`: its text; `at` moves past it.
std::string Floating(const std::vector<uint8_t>& record, size_t& at) {
    const size_t length = platform::LoadU16(record.data() + at);
    std::string text(reinterpret_cast<const char*>(record.data() + at + 2), length);
    EXPECT_EQ(record[at + 2 + length], 0);
    // Length word, text and NUL are rounded up to a multiple of 4: "5551234" takes 2 + 7 + 1 = 10,
    // so 12 bytes, and an empty text takes 4.
    at += (2 + length + 1 + 3) & ~size_t{3};
    return text;
}

// Signed, so that the -1 of an absent number compares directly.
int32_t Word(const std::vector<uint8_t>& record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record.data() + offset));
}

TEST(TdmQtfTcdTest, StructuresThatDoNotHoldTheirFieldsAreRefused) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> longEcc = Structure();
    // One more than the field holds. The 2868 bytes would still cover 824 + 2001 = 2825, so only
    // the field's limit can refuse it.
    platform::StoreU32(longEcc.data() + 820, 2001);
    std::vector<uint8_t> negativeEcc = Structure();
    platform::StoreU32(negativeEcc.data() + 820, 0xFFFFFFFFu);
    const Case cases[] = {
        {Structure(823), "shorter than its fixed fields"},
        {{}, "shorter than its fixed fields"},
        {longEcc, "with an expanded call context longer than its field"},
        {negativeEcc, "with an expanded call context longer than its field"},
        {Structure(829), "with an expanded call context past its end"},
    };
    for (const Case& c : cases) {
        Reasons reasons;
        QtfTcdStructure tcd;
        EXPECT_FALSE(ReadQtfTcd(c.bytes.data(), c.bytes.data() + c.bytes.size(), &tcd, reasons));
        EXPECT_EQ(reasons.refused, std::vector<std::string>{c.reason});
    }
}

TEST(TdmQtfTcdTest, AShortStructureReadsZeroPastItsEndAndTextsStopAtTheirFields) {
    // The shortest structure that holds its context: the call GUID at 2824 and the words after it
    // lie past the end.
    std::vector<uint8_t> bytes = Structure(830);
    // A DNIS that fills its field without a NUL runs into UUIData: it stops at its field's end.
    std::memset(bytes.data() + 540, 'D', 32);
    Reasons reasons;
    QtfTcdStructure tcd;
    ASSERT_TRUE(ReadQtfTcd(bytes.data(), bytes.data() + bytes.size(), &tcd, reasons));
    EXPECT_EQ(tcd.dnis, std::string(32, 'D'));
    EXPECT_EQ(tcd.userToUser, "uui");
    EXPECT_EQ(tcd.expandedCallContext.size(), 6u);
    EXPECT_EQ(tcd.callGUID, "");
    EXPECT_EQ(tcd.networkQTime, 0);
    EXPECT_EQ(tcd.callTypeID, 0);
}

TEST(TdmQtfTcdTest, TheRelayedRecordTakesTheStructureInTheTcdLayout) {
    const std::vector<uint8_t> bytes = Structure();
    Reasons reasons;
    QtfTcdStructure tcd;
    ASSERT_TRUE(ReadQtfTcd(bytes.data(), bytes.data() + bytes.size(), &tcd, reasons));
    // The builder above leaves the three call keys zero; they are set here because the record
    // takes them from the structure.
    tcd.callKey = 900;
    tcd.callKeyParent = -1;
    tcd.callKeyChild = -1;
    // Filled by position: trunk group, agent, skill group, service, source agent. They come out at
    // offsets 68, 88, 92, 96 and 112.
    RelayedTcdIDs ids{6044, 5007, 6007, 7003, -1};
    const uint64_t when = 0x01DB000012345678ull;
    // Both forms have the same size and strings; only some fixed words and the byte at 140 differ.
    for (bool extended : {false, true}) {
        const std::vector<uint8_t> r = BuildRelayedTcd(tcd, ids, when, extended);
        ASSERT_EQ(r.size(), RelayedTcdSize(tcd));
        EXPECT_EQ(Word(r, 0), 150);
        EXPECT_EQ(Word(r, 4), 7001);
        EXPECT_EQ(Word(r, 8), 42);
        EXPECT_EQ(r[12], 1);
        EXPECT_EQ(r[13], 13);
        EXPECT_EQ(r[14], 'Y');
        EXPECT_EQ(r[15], 'Y');  // 'y' is written as 'Y'
        EXPECT_EQ(Word(r, 16), 100);
        EXPECT_EQ(Word(r, 48), 108);
        // The extended form drops BillRate and SegmentTime, but keeps RouteID after them.
        EXPECT_EQ(Word(r, 52), extended ? 0 : 109);
        EXPECT_EQ(Word(r, 56), extended ? 0 : 110);
        EXPECT_EQ(Word(r, 60), 111);
        EXPECT_EQ(Word(r, 64), 8001);
        EXPECT_EQ(Word(r, 68), 6044);
        EXPECT_EQ(Word(r, 72), 12);
        EXPECT_EQ(Word(r, 76), 900);
        EXPECT_EQ(Word(r, 80), -1);
        EXPECT_EQ(Word(r, 84), -1);
        EXPECT_EQ(Word(r, 88), 5007);
        EXPECT_EQ(Word(r, 92), 6007);
        EXPECT_EQ(Word(r, 96), 7003);
        EXPECT_EQ(Word(r, 100), 5);
        EXPECT_EQ(Word(r, 104), 2);
        EXPECT_EQ(Word(r, 108), 17);
        EXPECT_EQ(Word(r, 112), -1);
        EXPECT_EQ(Word(r, 116), 9);
        EXPECT_EQ(Word(r, 120), 3);
        // The high half of the date-time comes first.
        EXPECT_EQ(static_cast<uint32_t>(Word(r, 124)), 0x01DB0000u);
        EXPECT_EQ(static_cast<uint32_t>(Word(r, 128)), 0x12345678u);
        // The structure's CallTypeID reaches the record only in the extended form, as does its
        // NetworkQTime at 160.
        EXPECT_EQ(Word(r, 132), extended ? 5002 : -1);
        EXPECT_EQ(r[140], extended ? 'N' : 0);
        EXPECT_EQ(r[141], 0);
        EXPECT_EQ(Word(r, 148), extended ? 1 : -1);
        EXPECT_EQ(Word(r, 160), extended ? 21 : 0);
        EXPECT_EQ(Word(r, 184), 0);
        EXPECT_EQ(Word(r, 192), 0);
        for (size_t offset = 196; offset < 260; offset += 4) EXPECT_EQ(Word(r, offset), 0) << offset;
        for (size_t offset = 260; offset < 280; offset += 4) EXPECT_EQ(Word(r, offset), -1) << offset;
        // From here the order of the reads is the check: a string missing or added shifts all that
        // follow.
        size_t at = kTcdFixedSize;
        EXPECT_EQ(Floating(r, at), "5551234");
        EXPECT_EQ(Floating(r, at), "var one");
        for (int i = 2; i <= 9; ++i) EXPECT_EQ(Floating(r, at), "");
        EXPECT_EQ(Floating(r, at), "var ten");
        EXPECT_EQ(Floating(r, at), "8005550000");
        EXPECT_EQ(Floating(r, at), "uui");
        EXPECT_EQ(Floating(r, at), "4085551111");
        EXPECT_EQ(Floating(r, at), "wrap");
        EXPECT_EQ(Floating(r, at), "");      // CED
        EXPECT_EQ(Floating(r, at), "");      // ApplicationData
        EXPECT_EQ(Floating(r, at), "1007");  // the agent's peripheral number
        EXPECT_EQ(Floating(r, at), "");      // the source agent's: -1 gives the empty text
        EXPECT_EQ(Floating(r, at), "");      // CallReferenceID
        EXPECT_EQ(Floating(r, at), "0123456789ABCDEF0123456789ABCDEF");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Floating(r, at), "");
        // The expanded call context has a 32-bit length and no NUL; its 6 bytes are padded with
        // zeros to 8, hence the step of 12.
        EXPECT_EQ(Word(r, at), 6);
        EXPECT_EQ(std::memcmp(r.data() + at + 4, "\x01\x02\x03\x04\x05\x06\0\0", 8), 0);
        at += 12;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Floating(r, at), "");
        // Nothing may follow the last string.
        EXPECT_EQ(at, r.size());
    }
}

}  // namespace tdm_qtf_tcd_test_local
