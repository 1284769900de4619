/*
 * Drives one WZUMsg object through building and reading table updates, strings and pass-through
 * records, and pins down bytes, return values and reported texts. In the fixture, msg writes into
 * buffer, Body() copies the result, and Open() turns the same object into a reader; ReadAll then
 * drains it into a list of Read values. Body() asks msg for its length, so the copy has to be
 * taken before Open. Broken input should give 0 and a text in the reporter, while misuse by the
 * caller should end the process.
 */
#include "messages/central/wzu/wzu_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_test_support.h"

namespace wzu_msg_test_local {

using wzu_test::Append;
using wzu_test::AppendU16;
using wzu_test::Bytes;
using wzu_test::kFailExit;
using wzu_test::RecordingReporter;

// What a reader returns for one call: table, record id, element id (or mark) and value or text.
struct Read {
    int table;
    int32_t record;
    int id;
    int32_t value;
    std::string text;
    // Lets EXPECT_EQ compare whole lists of Read in one step.
    bool operator==(const Read&) const = default;
};

// GoogleTest uses this to print the entries when two lists differ.
std::ostream& operator<<(std::ostream& out, const Read& r) {
    return out << "{" << r.table << ", " << r.record << ", " << r.id << ", " << r.value << ", \"" << r.text
               << "\"}";
}

// Collects elements and end marks until the reader answers something other than 1. The same
// WZUElement is reused for each call, so an integer read after a string shows up with empty text
// only if the reader clears it.
std::vector<Read> ReadAll(WZUMsg& msg) {
    std::vector<Read> all;
    int table = 0;
    int32_t record = 0;
    WZUElement element;
    while (msg.ReadNextUpdateElement(&table, &record, &element) == 1) {
        all.push_back({table, record, element.id, element.value, element.text});
        // Stops a reader that fails to advance from looping forever; the lists expected here are
        // far shorter.
        if (all.size() > 1000) break;
    }
    return all;
}

// GoogleTest builds a new fixture for each test, so buffer, reporter and msg start fresh. Within a
// test, msg is reused on purpose: a new Init or Open has to replace what the previous message
// left.
class WZUMsgTest : public ::testing::Test {
  protected:
    Bytes Body() const { return Bytes(buffer, buffer + msg.GetMsgLength()); }
    // Starts a table update of type 24 for peripheral 5000 on controller 7 (flags 1).
    void StartCtrlrUpdate(int table) {
        // An ASSERT returns from this helper alone, so after a failed Init the calling test still
        // goes on to its next line.
        ASSERT_EQ(msg.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 5000, table,
                                         buffer, kWZUMsgBufferLength),
                  1);
    }
    // Gives back the message type on success and 0 on refusal, which is why the tests compare the
    // result with the type they passed.
    int Open(const Bytes& body, int type) { return msg.Open(kWZUPDRevision, body.data(), body.size(), type); }

    uint8_t buffer[4004] = {};
    // Declared before msg, which holds its address: members are destroyed in reverse order, so the
    // reporter outlives the message.
    RecordingReporter reporter;
    WZUMsg msg{&reporter};
};

// Fixes the header bytes of both update forms. Numbers are little-endian: peripheral 5000 is
// 0x1388 and appears as 88 13. The two bytes before 0xA5 give the offset of that 0xA5, where the
// table starts: 10 in the controller form, 6 in the short one.
TEST_F(WZUMsgTest, CtrlrTableUpdateHeader) {
    StartCtrlrUpdate(wzu::AGENT_TABLE);
    EXPECT_EQ(Body(), (Bytes{0x00, 0x01, 0x07, 0x00, 0x88, 0x13, 0x01, 0x01, 0x0A, 0x00, 0xA5}));
    EXPECT_EQ(msg.GetMsgLength(), 11u);  // the first element goes to offset 11
    EXPECT_EQ(msg.GetNumRecords(), 0);

    // Controller 7 and flags 1 are passed here too, but the short form has no place for them and
    // they must not appear in the body.
    ASSERT_EQ(msg.InitTableUpdateMsg(kWZUPDRevision, wzu::TABLE_UPDATE_IND, 7, 1, 5000, wzu::SERVICE_TABLE,
                                     buffer, kWZUMsgBufferLength),
              1);
    EXPECT_EQ(Body(), (Bytes{0x88, 0x13, 0x01, 0x04, 0x06, 0x00, 0xA5}));
}

// Shortest width by the value seen unsigned; ids from 62 on in an extension byte.
TEST_F(WZUMsgTest, ElementWidths) {
    // The top two bits of the tag give the width: 0x40 for one byte, 0x80 for two, 0xC0 for four.
    // The low six bits hold the id, so id 61 gives 0x7D, while 62 leaves them 0 and follows as its
    // own byte 0x3E. The values sit on both sides of the limits: 126 is the last in one byte,
    // 32766 the last in two. -1 counts as 0xFFFFFFFF and takes four.
    struct Case {
        int id;
        int32_t value;
        Bytes bytes;
    } cases[] = {
        {2, 0, {0x42, 0x00}},
        {2, 126, {0x42, 0x7E}},
        {2, 127, {0x82, 0x7F, 0x00}},
        {2, 32766, {0x82, 0xFE, 0x7F}},
        {2, 32767, {0xC2, 0xFF, 0x7F, 0x00, 0x00}},
        {2, -1, {0xC2, 0xFF, 0xFF, 0xFF, 0xFF}},
        {2, 70000, {0xC2, 0x70, 0x11, 0x01, 0x00}},
        {61, 5, {0x7D, 0x05}},
        {62, -1, {0xC0, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF}},
        {62, 300, {0x80, 0x3E, 0x2C, 0x01}},
        {99, 1, {0x40, 0x63, 0x01}},
    };
    for (const Case& c : cases) {
        StartCtrlrUpdate(wzu::SERVICE_TABLE);
        msg.QuickAddUpdateRecordIntegerElement(wzu::SERVICE_TABLE, 9, c.id, c.value);
        msg.QuickAddEndOfRecord(wzu::SERVICE_TABLE, 9);
        msg.QuickAddEndOfTable(wzu::SERVICE_TABLE);
        // The 11 header bytes are taken from the buffer itself, since CtrlrTableUpdateHeader
        // checks them. What is compared here is the part behind: record id 9 as 41 09, the
        // element, then the end marks 0xFE and 0xFF.
        Bytes expected(buffer, buffer + 11);
        Append(&expected, {0x41, 0x09});
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        Append(&expected, {0xFE, 0xFF});
        EXPECT_EQ(Body(), expected) << c.id << " " << c.value;

        const Bytes body = Body();
        ASSERT_EQ(Open(body, wzu::CTRLR_TABLE_UPDATE_IND), wzu::CTRLR_TABLE_UPDATE_IND);
        // Reading back must give the value that was put in, whichever width it travelled in. The
        // final 0xFF follows an end of record, so it is not among the results.
        EXPECT_EQ(ReadAll(msg), (std::vector<Read>{{4, 9, c.id, c.value, ""}, {4, 9, 0xFE, 0, ""}}));
    }
    EXPECT_TRUE(reporter.texts.empty());
}

// Width bits decide how a value is read: one byte unsigned, two bytes signed.
TEST_F(WZUMsgTest, ReaderWidenings) {
    // Written by hand because the writer would not produce these widths: it puts 200 into two
    // bytes and -2 into four.
    Bytes body{0x00, 0x00, 0x07, 0x00, 0x01, 0x00, 0x01, 0x04, 0x0A, 0x00, 0xA5};
    // 42 C8 reads as 200 although its top bit is set, 83 FE FF as 0xFFFE and so -2, and C4 00 00
    // 00 80 as the smallest 32-bit integer.
    Append(&body, {0x41, 0x01, 0x42, 200, 0x83, 0xFE, 0xFF, 0xC4, 0x00, 0x00, 0x00, 0x80, 0xFE, 0xFF});
    ASSERT_EQ(Open(body, wzu::CTRLR_TABLE_UPDATE_IND), wzu::CTRLR_TABLE_UPDATE_IND);
    EXPECT_EQ(msg.GetPeripheralID(), 1);
    EXPECT_EQ(msg.GetPhysicalControllerID(), 7);
    EXPECT_EQ(msg.GetFlags(), 0);
    EXPECT_EQ(ReadAll(msg),
              (std::vector<Read>{
                  {4, 1, 2, 200, ""}, {4, 1, 3, -2, ""}, {4, 1, 4, INT32_MIN, ""}, {4, 1, 0xFE, 0, ""}}));
}

// A string element: its characters, one NUL, zero bytes to the next multiple of 4 from the body start.
TEST_F(WZUMsgTest, StringElementPadding) {
    // Tag at offset 11: record id (7-8) and a one-byte element (9-10) go first in a type-10 update.
    msg.InitTableUpdateMsg(kWZUPDRevision, wzu::TABLE_UPDATE_IND, 0, 0, 3, wzu::AGENT_TABLE, buffer,
                           kWZUMsgBufferLength);
    msg.QuickAddUpdateRecordIntegerElement(1, 5, wzu::AS_PRIMARY_STATE, 3);
    // The characters take offsets 12 to 14 and the NUL 15. The next offset, 16, is already a
    // multiple of 4, so no padding follows and the end mark comes at once.
    msg.QuickAddUpdateRecordStringElement(1, 5, wzu::AS_RT_EXTENSION, "abc", 3);
    msg.QuickAddEndOfRecord(1, 5);
    EXPECT_EQ(Body(), (Bytes{0x03, 0x00, 0x01, 0x01, 0x06, 0x00, 0xA5, 0x41, 0x05, 0x42, 0x03, 0x13, 'a', 'b',
                             'c', 0x00, 0xFE}));

    // Tag at offset 12: a four-byte record id (7-11) goes first.
    msg.InitTableUpdateMsg(kWZUPDRevision, wzu::TABLE_UPDATE_IND, 0, 0, 3, wzu::AGENT_TABLE, buffer,
                           kWZUMsgBufferLength);
    // One byte further on, the NUL falls on offset 16, and three zero bytes at 17 to 19 bring the
    // end mark to offset 20.
    msg.QuickAddUpdateRecordStringElement(1, 70000, wzu::AS_RT_EXTENSION, "abc", 3);
    msg.QuickAddEndOfRecord(1, 70000);
    EXPECT_EQ(Body(), (Bytes{0x03, 0x00, 0x01, 0x01, 0x06, 0x00, 0xA5, 0xC1, 0x70, 0x11, 0x01,
                             0x00, 0x13, 'a',  'b',  'c',  0x00, 0x00, 0x00, 0x00, 0xFE}));

    const Bytes body = Body();
    // This body has no end of table, so the test reads just the one element and does not drain it
    // with ReadAll.
    ASSERT_EQ(Open(body, wzu::TABLE_UPDATE_IND), wzu::TABLE_UPDATE_IND);
    int table = 0;
    int32_t record = 0;
    WZUElement element;
    ASSERT_EQ(msg.ReadNextUpdateElement(&table, &record, &element), 1);
    EXPECT_EQ(element.valueType, wzu::WZU_STRING);
    EXPECT_STREQ(element.text, "abc");
    EXPECT_EQ(element.length, 3);
    // The reader has passed the padding as well and stands on the end-of-record mark.
    EXPECT_EQ(msg.Offset(), 20u);
}

// A table update with two records: the same record id continues a record, a new id closes the open one.
TEST_F(WZUMsgTest, TableUpdateBodyWithRecordsAndMarks) {
    StartCtrlrUpdate(wzu::AGENT_TABLE);
    // The first element of a record makes the writer put the record id in front: 41 64 for 100.
    // The second element with the same id adds just its own bytes.
    msg.QuickAddUpdateRecordIntegerElement(1, 100, wzu::AS_PRIMARY_STATE, 3);
    msg.QuickAddUpdateRecordIntegerElement(1, 100, wzu::AS_DURATION_PRIMARY_STATE, 300);
    // Record id 200 is above 126, so it needs two bytes: 81 C8 00.
    msg.QuickAddUpdateRecordIntegerElement(1, 200, wzu::AS_PRIMARY_STATE, 4);  // EOR of record 100 first
    msg.QuickAddEndOfRecord(1, 200);
    msg.QuickAddEndOfRecord(1, 200);  // no record open: nothing written
    msg.QuickAddEndOfTable(1);
    EXPECT_EQ(Body(), (Bytes{0x00, 0x01, 0x07, 0x00, 0x88, 0x13, 0x01, 0x01, 0x0A, 0x00, 0xA5,  // header
                             0x41, 0x64, 0x42, 0x03, 0x84, 0x2C, 0x01, 0xFE,                    // record 100
                             0x81, 0xC8, 0x00, 0x42, 0x04, 0xFE,                                // record 200
                             0xFF}));
    // Counts records, not elements or calls: three elements and a repeated end of record still
    // make two.
    EXPECT_EQ(msg.GetNumRecords(), 2);

    const Bytes body = Body();
    ASSERT_EQ(Open(body, wzu::CTRLR_TABLE_UPDATE_IND), wzu::CTRLR_TABLE_UPDATE_IND);
    EXPECT_EQ(msg.GetPeripheralID(), 5000);
    // EOT right after EOR ends the message; it is not returned.
    EXPECT_EQ(ReadAll(msg), (std::vector<Read>{{1, 100, 2, 3, ""},
                                               {1, 100, 4, 300, ""},
                                               {1, 100, 0xFE, 0, ""},
                                               {1, 200, 2, 4, ""},
                                               {1, 200, 0xFE, 0, ""}}));
    EXPECT_TRUE(reporter.texts.empty());
}

// Two tables in one body: EOT after an element moves to the next table, EOT after EOR ends the message.
TEST_F(WZUMsgTest, DirectoryOfTwoTables) {
    // Builds a body with two directory entries by hand: peripheral 1, the table count, then type
    // and start offset for each table. Table 1 starts at 9; the start of table 2 depends on how
    // table 1 ends and is filled in afterwards.
    auto body = [](uint8_t endOfFirst) {
        Bytes b{0x01, 0x00, 0x02, 0x01, 0x09, 0x00, 0x02, 0x00, 0x00};
        Append(&b, {0xA5, 0x41, 0x01, 0x42, 0x05});
        // The argument is a switch: 0xFE adds an end of record, another value adds nothing.
        if (endOfFirst == 0xFE) b.push_back(0xFE);
        b.push_back(0xFF);
        const uint16_t second = static_cast<uint16_t>(b.size());
        // Low byte of the second start offset. The offset is 15 or 16, so the high byte at b[8]
        // can stay 0.
        b[7] = static_cast<uint8_t>(second);
        Append(&b, {0xA5, 0x41, 0x02, 0x43, 0x06, 0xFE, 0xFF});
        return b;
    };
    // Without an end of record, 0xFF comes right after an element. The caller sees it as a mark of
    // table 1, and reading goes on in table 2.
    const Bytes moves = body(0x42);
    ASSERT_EQ(Open(moves, wzu::TABLE_UPDATE_SYNC_IND), wzu::TABLE_UPDATE_SYNC_IND);
    EXPECT_EQ(
        ReadAll(msg),
        (std::vector<Read>{{1, 1, 2, 5, ""}, {1, 1, 0xFF, 0, ""}, {2, 2, 3, 6, ""}, {2, 2, 0xFE, 0, ""}}));
    // With the end of record in place, the same 0xFF finishes the message, so table 2 is never
    // returned although the directory names it.
    const Bytes ends = body(0xFE);
    ASSERT_EQ(Open(ends, wzu::TABLE_UPDATE_SYNC_IND), wzu::TABLE_UPDATE_SYNC_IND);
    EXPECT_EQ(ReadAll(msg), (std::vector<Read>{{1, 1, 2, 5, ""}, {1, 1, 0xFE, 0, ""}}));
    EXPECT_TRUE(reporter.texts.empty());
}

TEST_F(WZUMsgTest, OpenRefusesWhatItCannotRead) {
    // A complete update that several cases cut by passing a smaller length. Length 6 ends before
    // the table count at offset 6, length 8 inside the directory entry at 7 to 9, and length 10
    // just before the table's first byte.
    const Bytes update{0x00, 0x00, 0x07, 0x00, 0x01, 0x00, 0x01, 0x01, 0x0A, 0x00, 0xA5, 0x41, 0x01, 0xFE};
    struct Case {
        const char* what;
        Bytes body;
        // Kept apart from the body size so that a case can claim fewer bytes than the body holds.
        // That is also why the loop calls msg.Open directly and not the fixture's helper.
        uint32_t length;
        int type;
        const char* heard;
    } cases[] = {
        {"type 12", update, 14, wzu::TABLE_UPDATE_SYNC_COMPLETE_IND, "Message type 12"},
        {"length 0", update, 0, wzu::CTRLR_TABLE_UPDATE_IND, "Invalid message length 0"},
        {"length 65537", Bytes(65537, 0), 65537, wzu::CTRLR_TABLE_UPDATE_IND, "Invalid message length 65537"},
        {"short header", update, 6, wzu::CTRLR_TABLE_UPDATE_IND, "shorter than its header"},
        {"short directory", update, 8, wzu::CTRLR_TABLE_UPDATE_IND, "Directory entry 0"},
        {"table past the end", update, 10, wzu::CTRLR_TABLE_UPDATE_IND, "starts past the end"},
        {"unknown table",
         {0, 0, 7, 0, 1, 0, 1, 3, 10, 0, 0xA5},
         11,
         wzu::CTRLR_TABLE_UPDATE_IND,
         "Invalid table type 3"},
        {"half hour table 1",
         {0, 0, 1, 1, 12, 0, 0, 0, 0, 0, 0, 0},
         12,
         wzu::TABLE_UPDATE_HH_IND,
         "Invalid HalfHour table 1"},
        {"short pass-through", {1, 0, 1}, 3, wzu::TABLE_UPDATE_PASSTHRU_IND, "shorter than its header"},
    };
    for (const Case& c : cases) {
        reporter.texts.clear();
        EXPECT_EQ(msg.Open(kWZUPDRevision, c.body.data(), c.length, c.type), 0) << c.what;
        // A refused Open must leave nothing of the message behind: type 0, peripheral 0xFFFF and
        // the idle status. The reused msg would also show leftovers from an earlier case.
        EXPECT_EQ(msg.GetMsgType(), 0) << c.what;
        EXPECT_EQ(msg.GetPeripheralID(), 0xFFFF) << c.what;
        EXPECT_EQ(msg.GetStatus(), WZUMsg::kIdle) << c.what;
        EXPECT_TRUE(reporter.Heard(c.heard))
            << c.what << ": " << (reporter.texts.empty() ? "" : reporter.texts[0]);
    }
    EXPECT_EQ(msg.Open(kWZUPDRevision, nullptr, 10, wzu::CTRLR_TABLE_UPDATE_IND), 0);
}

// A body that breaks off or lies is answered with 0 and the rest of it is not read.
TEST_F(WZUMsgTest, ReadingRefusesBrokenBodies) {
    // Header and directory are correct, so Open accepts these bodies and the damage shows up
    // during reading.
    const Bytes head{0x00, 0x00, 0x07, 0x00, 0x01, 0x00, 0x01, 0x01, 0x0A, 0x00, 0xA5};
    struct Case {
        const char* what;
        Bytes elements;
        // How many elements come back before the damage is met. It is 1 where a complete element
        // precedes the break, and 0 where the first element is already bad.
        size_t good;
        const char* heard;
    } cases[] = {
        {"no record id", {0x42, 0x01, 0xFE, 0xFF}, 0, "Expected recordElementID missing (id=2)"},
        {"ends in a record", {0x41, 0x01, 0x42, 0x01}, 1, "Message ends inside record 1"},
        {"value cut", {0x41, 0x01, 0xC2, 0x01, 0x02}, 0, "Element 2 runs past the end"},
        {"unknown element",
         {0x41, 0x01, 0x40, 60, 0x01},
         0,
         "Invalid WZU variable type -1 (table=1, recordID=1)"},
        {"string width on an integer", {0x41, 0x01, 0x02, 0x01}, 0, "Invalid WZU recordSize 1"},
        {"string without NUL", {0x41, 0x01, 0x13, 'a', 'b'}, 0, "String element 19 runs past the end"},
        {"string padding cut", {0x41, 0x01, 0x13, 0x00}, 0, "String element 19 runs past the end"},
        {"extension byte missing", {0x41, 0x01, 0x40}, 0, "Message ends inside an element"},
        {"no end", {}, 0, "Message ends inside table 1"},
    };
    for (const Case& c : cases) {
        reporter.texts.clear();
        Bytes body = head;
        body.insert(body.end(), c.elements.begin(), c.elements.end());
        ASSERT_EQ(Open(body, wzu::CTRLR_TABLE_UPDATE_IND), wzu::CTRLR_TABLE_UPDATE_IND) << c.what;
        EXPECT_EQ(ReadAll(msg).size(), c.good) << c.what;
        EXPECT_TRUE(reporter.Heard(c.heard))
            << c.what << ": " << (reporter.texts.empty() ? "" : reporter.texts[0]);
        int table = 0;
        int32_t record = 0;
        WZUElement element;
        // Asks again after the failure: the answer must stay 0 and not resume at the bytes behind
        // the damage.
        EXPECT_EQ(msg.ReadNextUpdateElement(&table, &record, &element), 0) << c.what;
    }
}

// Strings are cut at 40 characters both ways: the writer with a trace, the reader skipping the rest.
TEST_F(WZUMsgTest, StringsLongerThanFortyCharacters) {
    const std::string fifty(50, 'x');
    StartCtrlrUpdate(wzu::AGENT_TABLE);
    msg.QuickAddUpdateRecordStringElement(1, 1, wzu::AS_RT_EXTENSION, fifty.c_str(), 50);
    // Placed behind the cut string to show that the writer pads from the shortened end, so the
    // next tag lands on offset 56.
    msg.QuickAddUpdateRecordIntegerElement(1, 1, wzu::AS_PRIMARY_STATE, 2);
    msg.QuickAddEndOfRecord(1, 1);
    EXPECT_TRUE(reporter.Heard("cut to 40"));
    // Record id at 11, tag at 13, 40 characters at 14 to 53, the NUL at 54, padding to 56.
    EXPECT_EQ(buffer[13], 0x13);
    EXPECT_EQ(buffer[53], 'x');
    EXPECT_EQ(buffer[54], 0);
    EXPECT_EQ(buffer[55], 0);
    EXPECT_EQ(buffer[56], 0x42);
    // Element 2 takes offsets 56 and 57 and the end of record 58.
    EXPECT_EQ(msg.GetMsgLength(), 59u);

    Bytes body(buffer, buffer + 11);
    Append(&body, {0x41, 0x01, 0x13});
    // The writer stops at 40 characters, so a longer string has to be put together by hand. The 60
    // characters reach offset 73, and the loop below adds one more so that the NUL sits at 75 and
    // needs no padding.
    body.insert(body.end(), 60, 'y');
    while ((body.size() + 1) % 4 != 0) body.push_back('y');
    Append(&body, {0x00, 0x42, 0x07, 0xFE, 0xFF});
    ASSERT_EQ(Open(body, wzu::CTRLR_TABLE_UPDATE_IND), wzu::CTRLR_TABLE_UPDATE_IND);
    // The reader returns 40 characters but must step over the other 21 and the NUL, or it would
    // not find element 2 with value 7.
    EXPECT_EQ(ReadAll(msg), (std::vector<Read>{
                                {1, 1, 19, 0, std::string(40, 'y')}, {1, 1, 2, 7, ""}, {1, 1, 0xFE, 0, ""}}));
}

// The buffer leaves 34 bytes behind the 11-byte header, exactly what one record needs. One extra
// byte is therefore refused, while a negative extra is accepted.
TEST_F(WZUMsgTest, RoomForRecords) {
    msg.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 1, wzu::CONTROLLER_TABLE,
                           buffer, 11 + 34);
    EXPECT_TRUE(msg.HasRoomForRecord(wzu::CONTROLLER_TABLE, 0));  // 32 + EOR + EOT
    EXPECT_FALSE(msg.HasRoomForRecord(wzu::CONTROLLER_TABLE, 1));
    EXPECT_TRUE(msg.HasRoomForRecord(wzu::CONTROLLER_TABLE, -5));
}

TEST_F(WZUMsgTest, PassThroughRecords) {
    // The 30 bytes hold the 4-byte header, record 9 with 8 + 3 bytes and record 10 with 8, which
    // makes 23. Another 11 would reach 34, so record 11 is refused and must change neither the
    // count nor the body.
    ASSERT_EQ(msg.InitPassThruMsg(kWZUPDRevision, 5000, buffer, 30), 1);
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(msg.AddPassThruRecord(9, 3, data), 0);
    EXPECT_EQ(msg.AddPassThruRecord(10, 0, data), 0);
    EXPECT_EQ(msg.AddPassThruRecord(11, 3, data), 1);  // 8 + 3 do not fit in the 30 bytes
    EXPECT_EQ(msg.GetNumRecords(), 2);
    // The first field of a record counts the bytes behind the marker: type, size and data. That
    // gives 2 + 2 + 3 = 7 for record 9 and 4 for the empty record 10.
    const Bytes expected{0x88, 0x13, 0x02, 0x00,                                   // header
                         0x07, 0x00, 0xA5, 0xA5, 0x09, 0x00, 0x03, 0x00, 1, 2, 3,  // record 9
                         0x04, 0x00, 0xA5, 0xA5, 0x0A, 0x00, 0x00, 0x00};          // record 10
    EXPECT_EQ(Body(), expected);

    ASSERT_EQ(Open(expected, wzu::TABLE_UPDATE_PASSTHRU_IND), wzu::TABLE_UPDATE_PASSTHRU_IND);
    EXPECT_EQ(msg.GetNumRecords(), 2);
    int type = 0;
    uint8_t out[8] = {};
    int size = sizeof out;
    ASSERT_EQ(msg.ReadNextPassThruRecord(&type, &size, out), 1);
    EXPECT_EQ(type, 9);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
    // size came back as 3 from the first read, so it is set to the capacity again before the next
    // call.
    size = sizeof out;
    ASSERT_EQ(msg.ReadNextPassThruRecord(&type, &size, out), 1);
    EXPECT_EQ(type, 10);
    EXPECT_EQ(size, 0);
    // Both counted records are used up, so a third call finds nothing.
    EXPECT_EQ(msg.ReadNextPassThruRecord(&type, &size, out), 0);
}

TEST_F(WZUMsgTest, PassThroughRecordsThatCannotBeRead) {
    // The marker case reports 0xa4a5 because the bytes A5 A4 are read low byte first. The size
    // error names 7, the record's length field, not its 3 data bytes. In the last two cases the
    // body stops one byte short of the data and inside the record header.
    struct Case {
        const char* what;
        Bytes body;
        int bufferSize;
        const char* heard;
    } cases[] = {
        {"bad marker",
         {1, 0, 2, 0, 7, 0, 0xA5, 0xA4, 9, 0, 3, 0, 1, 2, 3},
         8,
         "Invalid PassThru Record Marker read 0xa4a5"},
        {"larger than the buffer",
         {1, 0, 1, 0, 7, 0, 0xA5, 0xA5, 9, 0, 3, 0, 1, 2, 3},
         2,
         "Provided buffer size 2 is to small for next record size 7"},
        {"data cut", {1, 0, 1, 0, 7, 0, 0xA5, 0xA5, 9, 0, 3, 0, 1, 2}, 8, "No enough data"},
        {"record header cut", {1, 0, 1, 0, 7, 0, 0xA5}, 8, "No enough data"},
    };
    for (const Case& c : cases) {
        reporter.texts.clear();
        ASSERT_EQ(Open(c.body, wzu::TABLE_UPDATE_PASSTHRU_IND), wzu::TABLE_UPDATE_PASSTHRU_IND) << c.what;
        int type = 0;
        uint8_t out[8] = {};
        int size = c.bufferSize;
        EXPECT_EQ(msg.ReadNextPassThruRecord(&type, &size, out), 0) << c.what;
        EXPECT_TRUE(reporter.Heard(c.heard))
            << c.what << ": " << (reporter.texts.empty() ? "" : reporter.texts[0]);
        // Restores a capacity that would be enough, so the second 0 comes from the reading having
        // ended and not from the small buffer.
        size = 8;
        EXPECT_EQ(msg.ReadNextPassThruRecord(&type, &size, out), 0) << c.what;  // the rest is not read
    }
}

// The whole-record call returns a record together with its 8-byte header, as it stands in the
// body. SkipRestOfMessage is then tried on a pass-through message, on one being built and on a
// table update.
TEST_F(WZUMsgTest, WholePassThroughRecordsAndSkippingTheRest) {
    const Bytes body{0x88, 0x13, 0x03, 0x00,                                   // three records
                     0x07, 0x00, 0xA5, 0xA5, 0x09, 0x00, 0x03, 0x00, 1, 2, 3,  // record 9
                     0x04, 0x00, 0xA5, 0xA5, 0x0A, 0x00, 0x00, 0x00,           // record 10
                     0x05, 0x00, 0xA5, 0xA5, 0x0B, 0x00, 0x01, 0x00, 4};       // record 11
    ASSERT_EQ(Open(body, wzu::TABLE_UPDATE_PASSTHRU_IND), wzu::TABLE_UPDATE_PASSTHRU_IND);
    uint8_t out[16] = {};
    int size = sizeof out;
    ASSERT_EQ(msg.ReadNextPassThruRecordWhole(out, &size), 1);
    // Record 9 takes offsets 4 to 14, so 11 bytes come back, and size must say so.
    EXPECT_EQ(Bytes(out, out + size), Bytes(body.begin() + 4, body.begin() + 15));
    size = 7;  // record 10 is 8 bytes whole
    EXPECT_EQ(msg.ReadNextPassThruRecordWhole(out, &size), 0);
    EXPECT_TRUE(reporter.Heard("Provided buffer size 7 is to small for next record size 8"));
    // The buffer is large enough now; the 0 shows that the refusal above ended the reading.
    size = sizeof out;
    EXPECT_EQ(msg.ReadNextPassThruRecordWhole(out, &size), 0);  // the rest is not read

    ASSERT_EQ(Open(body, wzu::TABLE_UPDATE_PASSTHRU_IND), wzu::TABLE_UPDATE_PASSTHRU_IND);
    // Skipping sets the number of remaining records to 0, which leaves the next read without a
    // record.
    EXPECT_EQ(msg.SkipRestOfMessage(), 1);
    EXPECT_EQ(msg.GetNumRecords(), 0);
    int type = 0;
    EXPECT_EQ(msg.ReadNextPassThruRecord(&type, &size, out), 0);

    StartCtrlrUpdate(wzu::AGENT_TABLE);
    msg.QuickAddUpdateRecordIntegerElement(wzu::AGENT_TABLE, 3, 2, 5);
    msg.QuickAddEndOfRecord(wzu::AGENT_TABLE, 3);
    msg.QuickAddEndOfTable(wzu::AGENT_TABLE);
    EXPECT_EQ(msg.SkipRestOfMessage(), 0);  // building, not reading
    const Bytes update = Body();
    ASSERT_EQ(Open(update, wzu::CTRLR_TABLE_UPDATE_IND), wzu::CTRLR_TABLE_UPDATE_IND);
    // Drops the text from the small buffer above, so the final check covers just the skipping.
    reporter.texts.clear();
    EXPECT_EQ(msg.SkipRestOfMessage(), 1);
    EXPECT_TRUE(ReadAll(msg).empty());
    EXPECT_TRUE(reporter.texts.empty()) << reporter.texts.front();
}

// The setters change the bytes already written, not just the fields behind the getters: flags at
// offset 1, controller at 2 and peripheral at 4. The length and the other bytes stay as they were;
// 5001 is 89 13.
TEST_F(WZUMsgTest, HeaderSettersRewriteTheHeaderWhileBuilding) {
    StartCtrlrUpdate(wzu::AGENT_TABLE);
    msg.SetFlags(3);
    msg.SetPhysicalControllerID(9);
    msg.SetPeripheralID(5001);
    EXPECT_EQ(Body(), (Bytes{0x00, 0x03, 0x09, 0x00, 0x89, 0x13, 0x01, 0x01, 0x0A, 0x00, 0xA5}));
    EXPECT_EQ(msg.GetFlags(), 3);
    EXPECT_EQ(msg.GetPhysicalControllerID(), 9);
    EXPECT_EQ(msg.GetPeripheralID(), 5001);

    ASSERT_EQ(msg.InitPassThruMsg(kWZUPDRevision, 5000, buffer, 30), 1);
    // In a pass-through header the peripheral id comes first, so 0x0102 appears as 02 01 at offset
    // 0, followed by the record count.
    msg.SetPeripheralID(0x0102);
    msg.SetFlags(7);  // a pass-through header has no flags
    EXPECT_EQ(Body(), (Bytes{0x02, 0x01, 0x00, 0x00}));
    msg.SetMsgType(wzu::TABLE_UPDATE_IND);
    EXPECT_EQ(msg.GetMsgType(), wzu::TABLE_UPDATE_IND);
}

TEST(WZUMsgRevisionTest, RevisionInSet) {
    // The third argument limits the search: 0x1261 stands last and is missed with a count of 2. A
    // null set gives false even when a count of 3 comes with it.
    const uint16_t set[] = {0x1201, 0x1251, 0x1261};
    EXPECT_TRUE(WZUMsg::IsRevisionInSet(0x1261, set, 3));
    EXPECT_TRUE(WZUMsg::IsRevisionInSet(0x1201, set, 3));
    EXPECT_FALSE(WZUMsg::IsRevisionInSet(0x1261, set, 2));
    EXPECT_FALSE(WZUMsg::IsRevisionInSet(0x1260, set, 3));
    EXPECT_FALSE(WZUMsg::IsRevisionInSet(0xFFFF, set, 3));
    EXPECT_FALSE(WZUMsg::IsRevisionInSet(0x1261, nullptr, 3));
}

// The VXRT codec works on the same object through the cursor's primitives.
TEST_F(WZUMsgTest, VXRTCodecUsesTheCursor) {
    // Three bytes take one 16-bit value. The second has a single byte left and is refused whole,
    // so the offset stays at 2.
    msg.BeginVXRTEncoding(buffer, 3);
    EXPECT_TRUE(msg.WriteShort(8));
    EXPECT_FALSE(msg.WriteShort(9));  // the capacity is checked
    EXPECT_EQ(msg.GetStatus(), WZUMsg::kEncodingVXRT);
    // Encoding moves the cursor but builds no WZU message, so the message length stays 0 while the
    // offset is 2.
    EXPECT_EQ(msg.GetMsgLength(), 0u);
    EXPECT_EQ(msg.Offset(), 2u);
    // Low byte first: 0x1170 is 4464.
    const uint8_t wire[] = {0x70, 0x11};
    msg.BeginVXRTDecoding(wire, sizeof wire);
    uint16_t value = 0;
    EXPECT_TRUE(msg.ReadShort(&value));
    EXPECT_EQ(value, 4464);
    EXPECT_EQ(msg.GetStatus(), WZUMsg::kReadingVXRT);
    int table = 0;
    int32_t record = 0;
    WZUElement element;
    // The VXRT reading status is distinct from kReading, so the table update reader must not touch
    // these bytes.
    EXPECT_EQ(msg.ReadNextUpdateElement(&table, &record, &element), 0);
}

// EXPECT_EXIT runs its statement in a child process, so the test itself goes on after each
// expected exit. The cases are calls a correct caller does not make, unlike the broken input
// above, which is answered with 0.
TEST(WZUMsgDeathTest, MisuseByTheCallerEndsTheProcess) {
    uint8_t buffer[32] = {};
    EXPECT_EXIT(WZUMsg().GetNumRecords(), testing::ExitedWithCode(kFailExit), "");
    EXPECT_EXIT(WZUMsg().SetPDMessageRev(0x1262), testing::ExitedWithCode(kFailExit), "");
    // Behind the header 5 of the 16 bytes are left. Record id 1 and the value 3 would take 4
    // bytes, but the check asks for the widest forms, 5 for the id and 6 for the element, so the
    // call must fail.
    EXPECT_EXIT(
        {
            WZUMsg msg;
            msg.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 1, 1, buffer, 16);
            msg.QuickAddUpdateRecordIntegerElement(1, 1, 2, 3);  // 5 + 6 bytes must fit behind offset 11
        },
        testing::ExitedWithCode(kFailExit), "");
    // One byte is left and no record is open. With enough room such a call writes nothing, yet
    // here it is expected to end the process, so the room is checked first and a single byte is
    // not enough.
    EXPECT_EXIT(
        {
            WZUMsg msg;
            msg.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 1, 1, buffer, 12);
            msg.QuickAddEndOfRecord(1, 1);
        },
        testing::ExitedWithCode(kFailExit), "");
    // Table 3 is also the type that Open refuses as invalid; passed directly by a caller, it ends
    // the process.
    EXPECT_EXIT(GetMAXWZURecordLength(3), testing::ExitedWithCode(kFailExit), "");
}

}  // namespace wzu_msg_test_local
