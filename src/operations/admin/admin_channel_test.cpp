/*
 * Feeds small hand-made inputs to the admin channel and its helpers and compares the results with
 * written-out expectations. The tests of the request check, the subtype table, the handle and
 * record parsing, the state file names and the listing need no model. The debug-flag tests do:
 * their fixture builds one, and the switches sent through debug_flags are read back from its
 * global object and its control block. Words returned by one Apply call can be passed to the next
 * as the old words, which is how a switch is followed on and off again.
 */
#include "operations/admin/admin_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "operations/admin/admin_listing.h"
#include "operations/admin/debug_flags.h"
#include "operations/admin/state_file_name.h"

namespace admin_channel_test_local {

// Builds a header alone, which is enough because Check takes no body. The bodyLength counts the
// 8-byte sub-header too, so a record of 28 bytes is asked for as 8 + 28.
XrbHeader Request(uint8_t subtype, uint8_t source, uint16_t bodyLength) {
    XrbHeader header;
    header.messageClass = admin::kClassAdmin;
    header.messageType = subtype;
    header.source = source;
    header.bodyLength = bodyLength;
    return header;
}

// The cases sit on the edges of each rule: 28 record bytes pass for subtype 21 and 27 do not, and
// 7 bytes cannot even hold the sub-header. Source 20 is not in the list and passes only with
// anySender. Subtype 1 needs no record, so a bare sub-header of 8 bytes is enough for it, but not
// for subtype 5.
TEST(AdminChannelTest, RequestsComeOnlyFromAdminToolsWithTheirWholeRecord) {
    const std::vector<uint8_t> tools = {40, 41};
    struct Case {
        uint8_t subtype;
        uint8_t source;
        uint16_t bodyLength;
        bool anySender;
        admin::Refusal refusal;
    } cases[] = {
        {21, 40, 8 + 28, false, admin::Refusal::kNone},
        {21, 41, 8 + 28, false, admin::Refusal::kNone},
        {21, 20, 8 + 28, false, admin::Refusal::kNotAdminTool},
        {21, 40, 8 + 27, false, admin::Refusal::kShortRecord},
        {21, 40, 7, false, admin::Refusal::kNoSubHeader},
        {21, 20, 8 + 28, true, admin::Refusal::kNone},
        {68, 40, 8 + 1031, false, admin::Refusal::kShortRecord},
        {68, 40, 8 + 1032, false, admin::Refusal::kNone},
        {1, 40, 8, false, admin::Refusal::kNone},
        {5, 40, 8, false, admin::Refusal::kShortRecord},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(admin::Check(Request(c.subtype, c.source, c.bodyLength), tools, c.anySender), c.refusal)
            << static_cast<int>(c.subtype) << " from " << static_cast<int>(c.source) << " of "
            << c.bodyLength;
    }
}

TEST(AdminChannelTest, SubtypesAreHandledIgnoredOrUnknown) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int subtype = 0; subtype < 256; ++subtype) {
        const auto s = static_cast<uint8_t>(subtype);
        admin::SubtypeKind expected = admin::SubtypeKind::kHandled;
        if (s == 2 || s == 8 || s == 12 || s == 16) expected = admin::SubtypeKind::kIgnored;
        if (s == 0 || s == 4 || s == 7 || s == 11 || s == 13 || s == 14 || s > 76)
            expected = admin::SubtypeKind::kUnknown;
        EXPECT_EQ(admin::Kind(s), expected) << subtype;
        if (expected == admin::SubtypeKind::kHandled) {
            ASSERT_NE(admin::FindSubtype(s), nullptr) << subtype;
        }
    }
    // The row can be dereferenced here: the ASSERT in the loop leaves the test if a handled
    // subtype, 21 among them, has no row.
    EXPECT_STREQ(admin::FindSubtype(21)->name, "ADMIN_LIST_CALLS");
}

TEST(AdminChannelTest, AdminToolHandlesAreNumbersBelow255) {
    EXPECT_EQ(admin::ParseAdminHandles("40, 41 7"), (std::vector<uint8_t>{40, 41, 7}));
    // A number that is too large is dropped whole, not cut to a byte: 1000 does not turn up as
    // 232. The x is skipped by itself, so the 12 after it still counts.
    EXPECT_EQ(admin::ParseAdminHandles("255,1000,x12"), (std::vector<uint8_t>{12}));
    EXPECT_TRUE(admin::ParseAdminHandles("").empty());
}

TEST(AdminChannelTest, RecordTextsStayInsideTheirFieldAndTheRecord) {
    const uint8_t record[] = {'a', 'b', 0, 'z', 'x', 'y', 'z', 'w'};
    admin::AdminRequest request;
    request.record = record;
    request.length = sizeof record;
    EXPECT_EQ(request.Text(0, 16), "ab");
    // A field without its terminator keeps the room of one.
    EXPECT_EQ(request.Text(3, 4), "zxy");
    // The field would run to byte 20 but the record ends at 8, so the four bytes that are left are
    // the text.
    EXPECT_EQ(request.Text(4, 16), "xyzw");
    EXPECT_EQ(request.Text(8, 16), "");
    // Bytes 4 to 7 are 78 79 7A 77 in hex, read with the lowest byte first. At offset 5 the fourth
    // byte would lie beyond the record, so the answer is 0.
    EXPECT_EQ(request.Int(4), static_cast<int32_t>(0x777A7978));
    EXPECT_EQ(request.Int(5), 0);
}

// The lengths are given explicitly because a std::string made from the literal alone would stop at
// the first NUL and lose the terminator under test. The name "255" is a marker for a name of that
// length, the longest one taken; 256 is refused.
TEST(StateFileNameTest, OnlyAPlainNameTerminatedWithinItsBoundIsTaken) {
    struct Case {
        std::string bytes;
        const char* name;  // null: refused
    } cases[] = {
        {std::string("state.sod\0", 10), "state.sod"},
        {std::string("../etc/passwd\0", 14), nullptr},
        {std::string("dir/state\0", 10), nullptr},
        {std::string("..\0", 3), nullptr},
        {std::string(".\0", 2), nullptr},
        {std::string("\0", 1), nullptr},
        {std::string("a\tb\0", 4), nullptr},
        {std::string("nonul"), nullptr},
        {std::string(255, 'n') + std::string(1, '\0'), "255"},
        {std::string(256, 'n') + std::string(1, '\0'), nullptr},
    };
    for (const Case& c : cases) {
        std::string name;
        const char* refusal =
            state_file_name::Read(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &name);
        if (c.name == nullptr) {
            EXPECT_NE(refusal, nullptr) << c.bytes;
            // A refusal must leave the output name untouched, so a caller cannot pick up half a
            // name.
            EXPECT_TRUE(name.empty());
        } else if (std::string(c.name) == "255") {
            EXPECT_EQ(refusal, nullptr);
            EXPECT_EQ(name.size(), 255u);
        } else {
            EXPECT_EQ(refusal, nullptr) << c.bytes;
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST(ListingTest, TheHeaderStandsBeforeRowsOne21And41) {
    std::string text;
    admin::Listing listing(text, [](std::string& t) { t += "H"; });
    for (int row = 1; row <= 45; ++row) listing.Row() += "r";
    std::vector<size_t> headers;
    int rows = 0;
    for (char c : text) {
        // The header is noted with the number of the row that follows it: after 20 rows the next H
        // is recorded as 21.
        if (c == 'H') headers.push_back(static_cast<size_t>(rows + 1));
        if (c == 'r') ++rows;
    }
    EXPECT_EQ(headers, (std::vector<size_t>{1, 21, 41}));
    std::string empty;
    admin::Listing none(empty, [](std::string& t) { t += "H"; });
    // Creating a listing writes nothing; the header comes with the first row, so a listing without
    // rows stays empty.
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(none.Rows(), 0);
}

class DebugFlagsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        global = info->PeekGlobalObject();
        global->SetTraceDefault(0);
    }
    GlobalObject* global = nullptr;
};

// Each switch of the two words: its select bit reaches its GlobalObject member, on and off.
TEST_F(DebugFlagsTest, EverySwitchOfBothWordsReachesItsMember) {
    using Getter = int32_t (GlobalObject::*)() const;
    // The position in each table is the switch's bit number, so the order of the entries matters.
    const Getter word1[16] = {
        &GlobalObject::GetDisplayRealTimeMsg,      &GlobalObject::GetDisplayHalfHourMsg,
        &GlobalObject::GetDisplayAgentChanges,     &GlobalObject::GetDisplayRCMeters,
        &GlobalObject::GetDisplayRouteMsg,         &GlobalObject::GetTraceRCMessages,
        &GlobalObject::GetDisplaySkillGroupData,   &GlobalObject::GetDisplayClosedCallInd,
        &GlobalObject::GetDisplayCSTACallEventMsg, &GlobalObject::GetTraceQTFMsg,
        &GlobalObject::GetTraceVKTMessages,        &GlobalObject::GetTraceICMessages,
        &GlobalObject::GetTraceQVOMessages,        &GlobalObject::GetTraceXRBMessages,
        &GlobalObject::GetTracePDMessages,         &GlobalObject::GetDisplayPassThruRecords};
    const Getter word2[16] = {&GlobalObject::GetTraceCTIMsg,
                              &GlobalObject::GetTraceTPMessages,
                              &GlobalObject::GetTracePhysicalController,
                              &GlobalObject::GetTracePeripheral,
                              &GlobalObject::GetTraceDailyData,
                              &GlobalObject::GetTraceMissingData,
                              &GlobalObject::GetTraceTaskEvents,
                              &GlobalObject::GetTraceDiskIO,
                              &GlobalObject::GetTraceSimplified,
                              nullptr,
                              &GlobalObject::GetTraceNCT,
                              &GlobalObject::GetTraceAutoConfigMessages,
                              &GlobalObject::GetTraceDefault,
                              &GlobalObject::GetTraceCallStatus,
                              &GlobalObject::GetTraceECCVars,
                              &GlobalObject::GetTracePeriphVars};
    for (int word = 1; word <= 2; ++word) {
        for (int bit = 0; bit < 16; ++bit) {
            const Getter get = word == 1 ? word1[bit] : word2[bit];
            // Bit 9 of the second word is the group switch, which has no single member and has its
            // own test below. Bit 12, the default tracing, is left out as well.
            if (get == nullptr || (word == 2 && bit == 12)) continue;
            // The low half of a word selects a switch and the high half carries its new value: bit
            // 3 on is 0x00080008, and bit 3 off is 0x00000008.
            const uint32_t on = (1u << bit) | (1u << (16 + bit));
            debug_flags::Words words =
                debug_flags::Apply(*global, {}, word == 1 ? on : 0, word == 2 ? on : 0);
            EXPECT_EQ((global->*get)(), 1) << "word " << word << " bit " << bit;
            // The select bit is not kept; only the value bit remains in the returned word.
            EXPECT_EQ(word == 1 ? words.word1 : words.word2, 1u << (16 + bit));
            words =
                debug_flags::Apply(*global, words, word == 1 ? (1u << bit) : 0, word == 2 ? (1u << bit) : 0);
            EXPECT_EQ((global->*get)(), 0) << "word " << word << " bit " << bit;
            EXPECT_EQ(words.word1 | words.word2, 0u);
        }
    }
}

// 0x2000200 is select bit 9 with value bit 25, the group on; 0x1 selects bit 0 with value bit 16
// clear, the CTI switch off.
TEST_F(DebugFlagsTest, TheGroupWinsOverItsOwnSwitchesInOneRequest) {
    // Group on, and the CTI switch selected off in the same request.
    const debug_flags::Words words = debug_flags::Apply(*global, {}, 0, 0x2000200u | 0x1u);
    EXPECT_EQ(global->GetTraceCTIMsg(), 1);
    EXPECT_EQ(global->GetTraceTPMessages(), 1);
    EXPECT_EQ(global->GetTraceTaskEvents(), 1);
    EXPECT_EQ(global->GetDisplayRouteMsg(), 1);
    // The request's first word was 0, yet the group sets its bits there too.
    EXPECT_EQ(words.word1, debug_flags::kGroupWord1Bits);
    EXPECT_EQ(words.word2, debug_flags::kGroupWord2Bits);
    // Group off clears exactly its bits.
    const debug_flags::Words off = debug_flags::Apply(*global, {0xFFFF0000u, 0xFFFF0000u}, 0, 0x200u);
    // Starting from every value bit set, the first word comes back as 0xFE4B0000 and the second as
    // 0xFEBC0000: the cleared bits are those of the group's switches.
    EXPECT_EQ(off.word1, 0xFE4BFFFFu & 0xFFFF0000u);
    EXPECT_EQ(off.word2, 0xFEBCFFFFu & 0xFFFF0000u);
    EXPECT_EQ(global->GetTraceCTIMsg(), 0);
}

TEST_F(DebugFlagsTest, AppliedWordsAreStoredInTheControlBlock) {
    debug_flags::ApplyDebugControlFlags(0x80008000u, 0x00010001u, false);
    EXPECT_EQ(static_cast<uint32_t>(block->GetDebugControlFlags1()), 0x80000000u);
    EXPECT_EQ(static_cast<uint32_t>(block->GetDebugControlFlags2()), 0x00010000u);
    EXPECT_EQ(global->GetDisplayPassThruRecords(), 1);
    EXPECT_EQ(global->GetTraceCTIMsg(), 1);
}

}  // namespace admin_channel_test_local
