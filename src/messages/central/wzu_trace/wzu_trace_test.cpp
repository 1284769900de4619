/*
 * Builds message bodies and records as byte vectors, prints them through PrintWZUPDMessage or
 * PrintHHMessage into a recording sink, and compares the captured lines with the exact expected
 * text, blanks included. Bodies come either from WZUMsg, as a sender would build them, or from the
 * small store helpers, which place each field at a chosen offset. Several expectations depend on
 * the revision passed in, because the same bytes are laid out and labelled differently from one
 * revision to another.
 */
#include "messages/central/wzu_trace/wzu_trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_layouts.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"

namespace wzu_trace_test_local {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Copies each line into a string of its own, so the text stays valid whatever the printer does
// with its buffer afterwards. Lines accumulate until the test clears them.
class RecordingSink : public WZUTraceSink {
  public:
    void Line(const char* text) override { lines.emplace_back(text); }
    Lines lines;
};

class WZUTraceTest : public lnq_test::LnqTest {
  protected:
    // Each call uses a fresh sink, so the result holds the lines of this message alone. The length
    // passed on is the vector's size, which makes the end of the vector the limit the printer must
    // respect.
    Lines Print(int type, const Bytes& body, uint16_t revision = 0x1261, bool variables = false) {
        RecordingSink sink;
        PrintWZUPDMessage(type, static_cast<uint32_t>(body.size()), body.data(), revision, variables, sink);
        return sink.lines;
    }
    // The expected header line. Length and peripheral are parameters rather than taken from the
    // body, since for many types the header does not show what the body holds.
    static std::string Header(int type, uint16_t revision, int length, int peripheral) {
        char line[160];
        std::snprintf(line, sizeof line, "WZUMsg %s: Rev = 0x%04x mLen = %10d perifID = %10d",
                      WZUPDMsgName(type), revision, length, peripheral);
        return line;
    }
};

// Grows the vector with zeros when the field would not fit and never shrinks it. Fields may thus
// be stored in any order, gaps read as zero, and an offset of b.size() appends.
void U16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    platform::StoreU16(b.data() + at, v);
}
void I32(Bytes& b, size_t at, int32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    platform::StoreU32(b.data() + at, static_cast<uint32_t>(v));
}
// Appends one string as the pre-call bodies carry it: a 16-bit length, the text, a terminating
// zero, then zeros up to a multiple of four. Starting at an aligned offset, "12" takes 2 + 2 + 1 =
// 5 bytes and is padded to 8; an empty string takes 4.
void Floating(Bytes& b, const std::string& text) {
    U16(b, b.size(), static_cast<uint16_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    // The terminator is not counted in the stored length, so a reader has to step over it as well
    // as over the padding.
    b.push_back(0);
    while (b.size() % 4 != 0) b.push_back(0);
}

// Covers the types that print a header and one line, then one with two lines, then types that are
// refused. Multi-byte values are low byte first: 0x88, 0x13 is 0x1388, or 5000. Type 34 appears
// twice because revision 0x111 relabels the id 42 and adds three fields that 0x110 does not show.
TEST_F(WZUTraceTest, FixedLinesAndInvalidTypes) {
    struct {
        int type;
        uint16_t revision;
        Bytes body;
        std::string line;
    } cases[] = {
        {12, 0x1261, {}, "TableUpdateSyncCompleteInd"},
        {31, 0x1261, {}, "AgentSkillGroupLogoutInd"},
        {5, 0x1261, {0x88, 0x13, 1}, "PeripheralID =       5000 ActivateState =          1"},
        {6, 0x1261, {0x88, 0x13}, "PeripheralID =       5000 "},
        {16,
         0x1261,
         {7, 0, 9, 0, 0, 0, 0xAB, 0xCD, 0, 0},
         "GetSystemTimeResp PhysicalControllerID =          7 TransactionID =          9 DateTime = 0xcdab"},
        {34, 0x110, {0x88, 0x13, 1, 0, 42, 0, 0, 0}, "PeripheralID =  5000 SkillTargetID =    42"},
        {34,
         0x111,
         {0x88, 0x13, 1, 0, 42, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0},
         "PeripheralID =  5000 LegacyUnavailCheck = 1 AgentSkillTargetID =    42 MediaRoutingDomainID =     "
         "3 "
         "KQInvokeID =     9"},
        // A body shorter than its fields reads zeros for what is missing.
        {40,
         0x1261,
         {0x88, 0x13},
         "PeripheralID =  5000 AgentSkillTargetID =     0 MediaRoutingDomainID =     0 TaskAssigned = 0 "
         "KQInvokeID = "
         "0"},
    };
    for (const auto& c : cases) {
        const Lines lines = Print(c.type, c.body, c.revision);
        ASSERT_EQ(lines.size(), 2u) << c.type;
        // The length stays 0 and the peripheral 65535 even where the body is not empty and its own
        // line shows 5000.
        EXPECT_EQ(lines[0], Header(c.type, c.revision, 0, 65535));  // types the reader does not open
        EXPECT_EQ(lines[1], c.line);
    }
    // The bytes F6 FF FF FF must come out as -10, so this id has to be read as a signed 32-bit
    // value.
    const Lines lines = Print(21, {7, 0, 0, 0, 5, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0});
    EXPECT_EQ(lines,
              (Lines{Header(21, 0x1261, 0, 65535),
                     "GetPeripheralTempIDResp PhysicalControllerID =          7 TransactionID =          5",
                     "     FirstTempID =         -10 LastTempID =          20"}));
    // A refused type still gets its header line first; the message naming the type follows it.
    for (int type : {37, 38, 3, 42}) {
        EXPECT_EQ(Print(type, {}),
                  (Lines{Header(type, 0x1261, 0, 65535),
                         "Invalid WZU Peripheral Data Message specified " + std::to_string(type) + "."}));
    }
}

// Two records of one element each go through the real message builder, so the test also ties the
// printer to the layout the builder writes. The record line appears once per record, and each
// element gives a name line and a value line.
TEST_F(WZUTraceTest, TableUpdateWalksRecordsAndMarks) {
    uint8_t buffer[kWZUMsgBufferLength + 1] = {};
    WZUMsg msg;
    ASSERT_EQ(msg.InitTableUpdateMsg(0x1261, 24, 7, 1, 5000, wzu::AGENT_TABLE, buffer, kWZUMsgBufferLength),
              1);
    msg.QuickAddUpdateRecordIntegerElement(wzu::AGENT_TABLE, 11, 2, 4);
    msg.QuickAddEndOfRecord(wzu::AGENT_TABLE, 11);
    msg.QuickAddUpdateRecordIntegerElement(wzu::AGENT_TABLE, 12, 2, 7);
    msg.QuickAddEndOfRecord(wzu::AGENT_TABLE, 12);
    msg.QuickAddEndOfTable(wzu::AGENT_TABLE);
    // Taken only after the end-of-table mark has been added, so that the copied body includes it.
    const uint32_t length = msg.GetMsgLength();
    const Lines lines = Print(24, Bytes(buffer, buffer + length));
    const std::string table = WZUTableTypeName(wzu::AGENT_TABLE);
    auto name = [](int id) {
        return std::string("          ") + ElementTypeToString(wzu::AGENT_TABLE, id) + " ";
    };
    // Unlike the types without a read header, this one shows the message's true length and its
    // peripheral, 5000.
    EXPECT_EQ(lines, (Lines{Header(24, 0x1261, static_cast<int>(length), 5000),
                            "     " + table + " RecordID =         11", name(2), "   =          4",
                            "----- EOR -----", "     " + table + " RecordID =         12", name(2),
                            "   =          7", "----- EOR -----", "----- EOT -----"}));
}

TEST_F(WZUTraceTest, HalfHourMessageShowsItsIntervalAndRecords) {
    // 1 March 2026 12:30:00, packed DOS date-time.
    const uint32_t dateTime = ((2026u - 1980) << 25) | (3u << 21) | (1u << 16) | (12u << 11) | (30u << 5);
    uint8_t buffer[kWZUMsgBufferLength + 1] = {};
    WZUMsg msg;
    // A successful start returns 1, whereas adding a record below returns 0 on success.
    ASSERT_EQ(msg.InitHHMsg(0x1261, 7, 1, 5000, wzu::TRUNK_GROUP_HALF_HOUR_TABLE, dateTime, buffer,
                            kWZUMsgBufferLength, 27, 30),
              1);
    // The record size depends on the revision as well as the table, so it is asked for with the
    // revision the message was started with. Fields not set below stay zero.
    Bytes record(static_cast<size_t>(WZUHHRecordSize(0x1261, wzu::TRUNK_GROUP_HALF_HOUR_TABLE)), 0);
    platform::StoreU32(record.data(), 44);      // TRUNK_GROUP_ID
    platform::StoreU32(record.data() + 4, 3);   // AllTrunksBusyToHalf
    platform::StoreU32(record.data() + 8, 24);  // TrunksInServiceNow
    ASSERT_EQ(
        msg.AddHHRecord(wzu::TRUNK_GROUP_HALF_HOUR_TABLE, record.data(), static_cast<int>(record.size())), 0);
    const Lines lines = Print(27, Bytes(buffer, buffer + msg.GetMsgLength()));
    // Guards the indexing below, which would otherwise run past the vector if the printer stopped
    // early.
    ASSERT_GE(lines.size(), 5u);
    // The year prints as years since 1900: the packed date holds 46, counted from 1980, which is
    // 2026 and so shows as 126.
    EXPECT_EQ(lines[1], "     TABLE_TYPE = " + std::string(WZUTableTypeName(9)) +
                            " INTERVAL_TIME = 03/01/126  12:30:00 Interval = 30");
    EXPECT_EQ(lines[2], "TRUNK_GROUP_ID                     =         44");
    EXPECT_EQ(
        lines[3],
        "     AllTrunksBusyToHalf           =          3 TrunksInServiceNow                 =         24");
}

// Calls the record printer directly, without a message around it, and checks the column layout on
// every field line of the first record rather than on a few samples.
TEST_F(WZUTraceTest, RecordTracesPlaceTheirEqualsSigns) {
    int count = 0;
    const WZUHHField* fields = WZUHHRecordFields(wzu::AGENT_SKILL_GROUP_INTERVAL_TABLE, &count);
    ASSERT_NE(fields, nullptr);
    // The record ends exactly where the last listed field ends, so its size follows the field
    // table if that changes.
    Bytes record(static_cast<size_t>(fields[count - 1].offset + fields[count - 1].width), 0);
    platform::StoreU32(record.data() + 16, 101);
    platform::StoreU32(record.data() + 20, 202);
    RecordingSink sink;
    PrintHHMessage(wzu::AGENT_SKILL_GROUP_INTERVAL_TABLE, record.data(), record.size(), sink);
    ASSERT_GE(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0], "AGENT_SKILL_GROUP_INTERVAL");
    EXPECT_EQ(
        sink.lines[1],
        "     AgentSkillTargetID            =        101 SkillGroupSkillTargeID             =        202");
    for (size_t i = 2; i < sink.lines.size(); ++i) {
        EXPECT_EQ(sink.lines[i].find('='), 35u) << sink.lines[i];
        const size_t second = sink.lines[i].find('=', 36);
        if (second != std::string::npos) {
            EXPECT_EQ(second, 83u) << sink.lines[i];
        }
    }

    // The service interval record shows AgentOutCalls as removed.
    fields = WZUHHRecordFields(wzu::SERVICE_INTERVAL_TABLE, &count);
    Bytes service(static_cast<size_t>(fields[count - 1].offset + fields[count - 1].width), 0);
    // Offset 12 holds the id that this table's identifying line shows.
    platform::StoreU32(service.data() + 12, 77);
    sink.lines.clear();
    PrintHHMessage(wzu::SERVICE_INTERVAL_TABLE, service.data(), service.size(), sink);
    EXPECT_EQ(sink.lines[0], "SERVICE_ID =         77");
    bool removed = false;
    for (const std::string& line : sink.lines) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("     PeriphSvcLvlCalls", 0) == 0) {
            // The second name starts at index 48: the first equals sign is at 35, followed by a
            // blank, ten characters of value and another blank. The name column is 35 wide, which
            // puts the second sign at 48 + 35 = 83.
            EXPECT_EQ(line.substr(48), "AgentOutCalls                      = Removed in PD1.5");
            removed = true;
        }
    }
    // Without this the test would pass even if no line held the field, as the comparison inside
    // the loop would not run.
    EXPECT_TRUE(removed);

    sink.lines.clear();
    // For an unknown table type the record is not printed at all; the single line names the type.
    PrintHHMessage(12, record.data(), record.size(), sink);
    EXPECT_EQ(sink.lines, (Lines{"PrintHHMessage:: WZU HalfHour Table Type 12 unknown"}));
}

// Lays out a whole body by hand and checks every line. Afterwards every seventh length of the same
// body is printed with no expectation about the lines; since fields are mostly four bytes wide,
// many of those cuts fall inside a field, a string or the context block.
TEST_F(WZUTraceTest, PreCallAt0x10EWithoutJVNRoutingClientShowsTheShortJVNLine) {
    Bytes body;
    U16(body, 0, 5000);
    U16(body, 4, 3);     // JVN physical controller id; routing client id 0
    I32(body, 32, 8);    // route id
    I32(body, 36, 9);    // cross-reference
    I32(body, 40, 100);  // PLQ call id
    I32(body, 44, 200);
    I32(body, 48, 55);  // network target
    I32(body, 52, 2);   // sequence number
    I32(body, 56, 6);   // delay-queue time
    I32(body, 60, 70);  // skill group
    I32(body, 64, 71);  // agent
    // The last store already ends at 68, so this only marks where the strings begin. It is a
    // multiple of four, as the padding in Floating needs.
    body.resize(68);
    // The order is dialed number, ANI, CED and customer-provided digits. The empty CED accounts
    // for the two blanks after its equals sign in the expected line.
    for (const char* s : {"8005551234", "4155550000", "", "12"}) Floating(body, s);
    for (int i = 1; i <= 10; ++i) Floating(body, "v" + std::to_string(i));
    I32(body, body.size(), 6);  // a context block of 6 bytes
    // Six bytes of data and two of padding, so the next string starts aligned; the trace shows the
    // size 6, without the padding.
    body.insert(body.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    Floating(body, "conn");
    Floating(body, "called");
    const Lines lines = Print(32, body, 0x10E, true);
    EXPECT_EQ(
        lines,
        (Lines{
            Header(32, 0x10E, 0, 65535),
            "PeripheralID =  5000 RouteID =          8 RouteCrossRefID =          9 NetworkTargetID =        "
            "55 ",
            "PLQCallID =        100        200 RouterCallKeySequenceNumber =     2 DelayQTime =     6",
            "SkillGroupSkillTargetID =    70 AgentSkillTargetID =    71",
            "JVN_PhysCtrlrID =     3 JVN_RCID =     0",
            "DialedNumber = 8005551234 ANI = 4155550000 CED =  CustomerDBProvidedDigits = 12",
            "PeripheralVar1 = v1",
            "PeripheralVar2 = v2 PeripheralVar3 = v3 PeripheralVar4 = v4 PeripheralVar5 = v5",
            "PeripheralVar6 = v6 PeripheralVar7 = v7 PeripheralVar8 = v8 PeripheralVar9 = v9 "
            "PeripheralVar10 = v10",
            "ECCSize = 6",
            "JVN_ConnectionID = conn JVN_CalledPartyNumber = called",
        }));
    // Cut anywhere, the same body traces without reading past its end.
    for (size_t cut = 0; cut < body.size(); cut += 7)
        Print(32, Bytes(body.begin(), body.begin() + static_cast<long>(cut)), 0x10E, true);
}

// Checks selected lines for several revisions of type 32 and for type 41, all from the same fixed
// bytes, so a difference in the output comes from the layout chosen for the type and revision.
TEST_F(WZUTraceTest, PreCallFormsByRevisionAndTheLegacyPreCall) {
    // One body of the later forms: ids 4 to 10 set so that the JVN lines show in full.
    Bytes fixed;
    U16(fixed, 0, 5000);
    for (size_t at = 4; at <= 10; at += 2) U16(fixed, at, static_cast<uint16_t>(at));
    // Each field holds its own offset, so an expected value tells where it was read: RouteID = 32
    // comes from offset 32. The skill group shows 60 for type 32 but 56 for type 41, whose field
    // lies four bytes earlier.
    for (size_t at = 12; at < 88; at += 4) I32(fixed, at, static_cast<int32_t>(at));
    U16(fixed, 80, 3);  // threshold time (0x111 to 0x113); low half of the delay router time from 0x114
    // At 0x111 the delay router time is the four bytes from 82: the zero upper half of the field
    // at 80, then this 9 as the high half, giving 9 * 65536 = 589824.
    U16(fixed, 84, 9);  // skill group delay-queue time from 0x114
    // Cuts the fixed part to the offset where the strings start for the case, 80, 84 or 88. The 14
    // empty strings are the four digit strings and ten peripheral variables, then comes an empty
    // context block, then the numbered texts.
    auto body = [&](size_t strings, int texts) {
        Bytes b(fixed.begin(), fixed.end());
        b.resize(strings, 0);
        for (int i = 0; i < 14; ++i) Floating(b, "");
        I32(b, b.size(), 0);
        // Type 32 takes two closing strings, the connection id and called party number; type 41
        // takes a third, the selected route.
        for (int i = 0; i < texts; ++i) Floating(b, "t" + std::to_string(i));
        return b;
    };
    // Here line is the index into the traced lines, with the header at 0, and strings and texts
    // are the arguments for the body builder above.
    struct {
        int type;
        uint16_t revision;
        size_t strings;
        int texts;
        size_t line;
        std::string text;
    } cases[] = {
        {32, 0x111, 88, 2, 3,
         "SkillGroupSkillTargetID =    60 AgentSkillTargetID =    64 MediaRoutingDomainID =    76 "
         "DelayRouterTime = "
         "589824 ThresholdTime =     3"},
        {32, 0x114, 88, 2, 2,
         "PLQCallID =         40         44 RouterCallKeySequenceNumber =    52 DelayQTime =    56 "
         "SkillGroupDelayQTime =     9"},
        {32, 0x110, 84, 2, 4,
         "JVN_PhysCtrlrID =     4 JVN_RCID =     6 JVN_RemotePhysCtrlrID =     8 JVN_RemoteRCID =    10"},
        {32, 0x110, 84, 2, 5,
         "JVN_DialogID =         12 JVN_RemoteDialogID =         16 JVN_GrpDelKey =         20 JVN_Data =    "
         "     24 "
         "JVN_RouterPrivateData =         28"},
        {41, 0x1261, 80, 3, 1, "PeripheralID =  5000 RouteID =         32 RouteCrossRefID =         36"},
        {41, 0x1261, 80, 3, 3,
         "SkillGroupSkillTargetID =    56 AgentSkillTargetID =    60 MediaRoutingDomainID =    72"},
        {41, 0x1261, 80, 3, 7, "JVN_ConnectionID = t0 JVN_CalledPartyNumber = t1 RouteSelected = t2"},
    };
    for (const auto& c : cases) {
        const Lines lines = Print(c.type, body(c.strings, c.texts), c.revision);
        // Strictly greater, because the index counts from zero; it stops the test before an
        // out-of-range access.
        ASSERT_GT(lines.size(), c.line) << c.type << " " << c.revision;
        EXPECT_EQ(lines[c.line], c.text) << c.type << " " << c.revision;
    }
}

}  // namespace wzu_trace_test_local
