/*
 * Tests the record list against real WZUMsg objects. The first test writes one list through
 * WriteTo and the same update by single calls, compares the bytes, then reads them into a second
 * list and compares the contents. The second test gives WriteTo a buffer that is too small and
 * checks that the message length stays as it was.
 */
#include "messages/central/wzu/wzu_record_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"

namespace wzu_record_list_test_local {

using Bytes = std::vector<uint8_t>;

// A list written through WriteTo gives the bytes of the same elements written one by one, and reads back
// into the same list.
TEST(WZURecordListTest, WritesAndReadsAWholeUpdate) {
    WZURecordList list;
    list.AddIntegerElement(3, 2, 5);
    list.AddStringElement(4, 19, "abc", 3);
    // Added after record 4 on purpose: the element has to land in record 3, which keeps its first
    // place in the list.
    list.AddScaledPercentageElement(3, 12, 40000);  // joins record 3
    ASSERT_EQ(list.Records().size(), 2u);
    ASSERT_NE(list.FindRecord(3), nullptr);
    EXPECT_EQ(list.FindRecord(3)->elements.size(), 2u);
    // 40000 is above 32767, so a value squeezed through a signed 16-bit field would come back
    // changed.
    EXPECT_EQ(list.FindRecord(3)->FindElement(12)->value, 40000);
    EXPECT_EQ(list.FindRecord(3)->FindElement(19), nullptr);
    EXPECT_EQ(list.FindRecord(9), nullptr);

    uint8_t viaList[4004] = {};
    uint8_t byHand[4004] = {};
    WZUMsg a;
    WZUMsg b;
    ASSERT_EQ(a.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 5000, wzu::AGENT_TABLE,
                                   viaList, kWZUMsgBufferLength),
              1);
    ASSERT_EQ(b.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 5000, wzu::AGENT_TABLE,
                                   byHand, kWZUMsgBufferLength),
              1);
    ASSERT_EQ(list.WriteTo(a, wzu::AGENT_TABLE), 1);
    // Both elements of record 3 come first here although the list received the second one after
    // record 4, because WriteTo goes record by record.
    b.QuickAddUpdateRecordIntegerElement(wzu::AGENT_TABLE, 3, 2, 5);
    b.QuickAddUpdateRecordScaledPercentageElement(wzu::AGENT_TABLE, 3, 12, 40000);
    b.QuickAddEndOfRecord(wzu::AGENT_TABLE, 3);
    b.QuickAddUpdateRecordStringElement(wzu::AGENT_TABLE, 4, 19, "abc", 3);
    b.QuickAddEndOfRecord(wzu::AGENT_TABLE, 4);
    b.QuickAddEndOfTable(wzu::AGENT_TABLE);
    // Only the bytes up to the message length count; the rest of each buffer is left out of the
    // comparison.
    const Bytes written(viaList, viaList + a.GetMsgLength());
    ASSERT_EQ(written, Bytes(byHand, byHand + b.GetMsgLength()));

    WZUMsg reader;
    // A successful Open gives back the message type, which is why the expected result equals the
    // type passed in.
    ASSERT_EQ(reader.Open(kWZUPDRevision, written.data(), static_cast<uint32_t>(written.size()),
                          wzu::CTRLR_TABLE_UPDATE_IND),
              wzu::CTRLR_TABLE_UPDATE_IND);
    WZURecordList back;
    // The count is 2 because `back` starts empty, so both record ids are new to it.
    EXPECT_EQ(back.ReadFrom(reader), 2);
    // Has to stop the test on failure, since the loop below indexes both lists up to 2.
    ASSERT_EQ(back.Records().size(), 2u);
    for (size_t r = 0; r < 2; ++r) {
        const WZURecord& want = list.Records()[r];
        const WZURecord& got = back.Records()[r];
        EXPECT_EQ(got.recordId, want.recordId);
        ASSERT_EQ(got.elements.size(), want.elements.size()) << r;
        for (size_t e = 0; e < want.elements.size(); ++e) {
            EXPECT_EQ(got.elements[e].id, want.elements[e].id);
            EXPECT_EQ(got.elements[e].value, want.elements[e].value);
            // Holds for number elements too: their text is empty on both sides.
            EXPECT_EQ(got.elements[e].text, want.elements[e].text);
        }
    }
    back.Clear();
    EXPECT_TRUE(back.Empty());
}

TEST(WZURecordListTest, AListThatDoesNotFitLeavesTheMessageUnchanged) {
    WZURecordList list;
    // 60 characters are more than the 40 a string element keeps, so this covers the cut as well as
    // the refusal.
    const std::string forty(60, 'x');
    list.AddStringElement(1, 19, forty.c_str(), static_cast<int>(forty.size()));
    EXPECT_EQ(list.Records()[0].elements[0].text.size(), 40u);  // cut as on the wire
    // WriteTo asks for 1 + 7 + (2 + 40 + 1 + 3) = 54 bytes, more than the whole buffer, so it must
    // refuse however much the message head has used.
    uint8_t buffer[32] = {};
    WZUMsg msg;
    ASSERT_EQ(msg.InitTableUpdateMsg(kWZUPDRevision, wzu::TABLE_UPDATE_IND, 0, 0, 5, wzu::AGENT_TABLE, buffer,
                                     sizeof buffer),
              1);
    // Taken after the head is built, so that the comparison shows only what WriteTo did.
    const uint32_t before = msg.GetMsgLength();
    EXPECT_EQ(list.WriteTo(msg, wzu::AGENT_TABLE), 0);
    EXPECT_EQ(msg.GetMsgLength(), before);
}

}  // namespace wzu_record_list_test_local
