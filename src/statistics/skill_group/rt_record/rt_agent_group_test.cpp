/*
 * Exercises the RTAgentGroup record, its two codecs and the table reader against byte images laid
 * out by hand. Expected offsets and values are mostly written as plain numbers, so a shift in the
 * record's layout shows up here instead of moving with the constants. Hand-built images go through
 * Read or the table reader, while Encode output goes through Decode and back out again. The
 * remaining cases work on a live record: its key, setters, status marking, copying, day change and
 * text dumps.
 */
#include "statistics/skill_group/rt_record/rt_agent_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"

namespace rt_agent_group_test_local {

class RTAgentGroupTest : public lnq_test::LnqTest {
  protected:
    // The trace mask is set through a free function and not on the fixture, so a mask left on by
    // one test would still be in force for the next one; it is cleared before the base class takes
    // its own state down.
    void TearDown() override {
        LnqSetTraceMask(0);
        LnqTest::TearDown();
    }
};

// Keeps each refusal as its own string, in order, so a test can tell one report from none or from
// several.
struct Reasons : RTAgentGroupReporter {
    std::vector<std::string> reasons;
    void TableRefused(const char* reason) override { reasons.emplace_back(reason); }
};

// The offset is not checked: the vector must already hold offset + 4 bytes. The cast keeps the bit
// pattern, so -1 is stored as 0xFFFFFFFF.
void Put32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    platform::StoreU32(bytes.data() + offset, static_cast<uint32_t>(value));
}

// One record as a peripheral sends it, written at the documented offsets: every counter word k (offset
// 64 + 4k) holds 1000 + k; the header, text and link bytes hold 0xEE.
std::vector<uint8_t> GoldenRecord(int32_t peripheralNumber, int16_t priority) {
    // The filler is neither 0 nor -1, so a reader that took a header, text or link byte by mistake
    // would return a value that stands out.
    std::vector<uint8_t> bytes(376, 0xEE);
    Put32(bytes, 24, peripheralNumber);
    platform::StoreU16(bytes.data() + 28, static_cast<uint16_t>(priority));
    // The loop also fills the two counter words a receiver must skip: offset 164 gets 1025 and
    // offset 244 gets 1045. Seeing neither number in the record read proves that they were passed
    // over.
    for (size_t offset = 64; offset <= 356; offset += 4)
        Put32(bytes, offset, 1000 + static_cast<int32_t>((offset - 64) / 4));
    return bytes;
}

TEST_F(RTAgentGroupTest, ARecordIsReadAtItsDocumentedOffsets) {
    const std::vector<uint8_t> bytes = GoldenRecord(5012, 2);
    const RTAgentGroup record = RTAgentGroup::Read(bytes.data());
    EXPECT_EQ(record.GetPeripheralNumber(), 5012);
    EXPECT_EQ(record.GetPriority(), 2);
    struct Expect {
        RTAgentGroup::Field field;
        int32_t value;
    };
    // Picks words on both sides of the skipped ones and at both ends of the counter block, so that
    // an offset slipping by one word shows as a value off by one. For instance, offset 240 is word
    // (240 - 64) / 4 = 44 and must read 1044.
    const Expect expected[] = {
        {RTAgentGroup::kAgentsLoggedOn, 1000},         // 64
        {RTAgentGroup::kAgentsReserved, 1010},         // 104
        {RTAgentGroup::kCallsHandledToday, 1011},      // 108
        {RTAgentGroup::kCallsTalkTimeToday, 1024},     // 160
        {RTAgentGroup::kAvailableHoldoffDelay, -1},    // 164: not read on receipt
        {RTAgentGroup::kPercentUtilizationTo5, 1026},  // 168
        {RTAgentGroup::kAgentsHold, 1027},             // 172
        {RTAgentGroup::kLongestCallQ, 1044},           // 240
        {RTAgentGroup::kHashIndex, 5012 & 0x1F},       // 244: not read, the record's own
        {RTAgentGroup::kAbandonRingCallsToday, 1046},  // 248
        {RTAgentGroup::kDelayQTimeToday, 1073},        // 356
    };
    for (const Expect& e : expected)
        EXPECT_EQ(record.Get(e.field), e.value) << RTAgentGroup::FieldName(e.field);

    // Written again: the fields read back at the same offsets; what a receiver does not read is zero.
    std::vector<uint8_t> written(376, 0xAA);
    // The buffer starts as 0xAA, so the zeros expected at offsets 0 and 364 can only come from
    // Write itself.
    record.Write(written.data());
    EXPECT_EQ(platform::LoadU32(written.data() + 24), 5012u);
    EXPECT_EQ(platform::LoadU16(written.data() + 28), 2u);
    EXPECT_EQ(platform::LoadU32(written.data() + 108), 1011u);
    EXPECT_EQ(platform::LoadU32(written.data() + 356), 1073u);
    EXPECT_EQ(platform::LoadU32(written.data() + 0), 0u);
    EXPECT_EQ(platform::LoadU32(written.data() + 364), 0u);
    // All counters can be compared, even the two that Read skips: both records have the same
    // number, so HashIndex is derived alike, and AvailableHoldoffDelay is -1 in each.
    const RTAgentGroup again = RTAgentGroup::Read(written.data());
    for (int32_t k = 0; k < RTAgentGroup::kFieldCount; ++k)
        EXPECT_EQ(again.Get(static_cast<RTAgentGroup::Field>(k)),
                  record.Get(static_cast<RTAgentGroup::Field>(k)));
}

TEST_F(RTAgentGroupTest, TheKeyIsPriorityOverTheLow24BitsOfTheNumber) {
    struct Case {
        int32_t number;
        int16_t priority;
        uint32_t key;
    };
    // The rows cover a number wider than 24 bits, whose top byte is cut off, and priorities
    // outside 0 to 255. Priority -1 fills the top byte with 0xFF, while 0x0102 shifted left by 24
    // keeps only its low byte, 0x02. Different priorities can therefore share one key.
    const Case cases[] = {
        {5012, 0, 5012u},
        {0x12345678, 2, 0x02345678u},
        {-1, 0, 0x00FFFFFFu},
        {0x00ABCDEF, -1, 0xFFABCDEFu},
        {0x00ABCDEF, 0x0102, 0x02ABCDEFu},
    };
    for (const Case& c : cases) {
        RTAgentGroup record(c.number);
        record.SetPriority(c.priority);
        EXPECT_EQ(record.GetKey(), c.key) << c.number << "/" << c.priority;
    }
}

TEST_F(RTAgentGroupTest, TodaySettersTraceInTheirTwoFormsAndAddersIgnoreZero) {
    // The backwards traces depend on this bit, so it has to be set before the first lowering call.
    LnqSetTraceMask(RTAgentGroup::kTraceBackwardsBit);
    RTAgentGroup record(5012);
    record.SetPriority(1);
    record.SetToday(RTAgentGroup::kTalkTimeToday, 40);
    // Going from 40 to 30 is the backwards step; the earlier step from -1 to 40 was a rise. The
    // trace gives the new value first and then the one it replaces.
    record.SetToday(RTAgentGroup::kTalkTimeToday, 30);
    EXPECT_TRUE(Traced("RTAgentGroup::SetTalkTimeToday - Calls going backwards 5012 30 40"));
    // A counter of calls uses the second text form, which adds the priority after the number:
    // 5012/1.
    record.SetToday(RTAgentGroup::kShortCallsToday, 4);
    record.SetToday(RTAgentGroup::kShortCallsToday, 3);
    EXPECT_TRUE(Traced("RTAgentGroup::SetShortCallsToday - Number of calls going backwards 5012/1 3 4"));
    EXPECT_EQ(record.Get(RTAgentGroup::kShortCallsToday), 3);

    // The setters above have already marked the record, so the status is cleared to show that
    // adding 0 and storing the same value 3 leave it unmarked.
    record.m_Status = 0;
    record.Add(RTAgentGroup::kCallsHandledToday, 0);
    record.SetToday(RTAgentGroup::kShortCallsToday, 3);
    EXPECT_EQ(record.m_Status, 0);
    record.Add(RTAgentGroup::kAgentsHold, 2);
    EXPECT_EQ(record.Get(RTAgentGroup::kAgentsHold), 1);  // -1 + 2: the adder adds to what is there
    EXPECT_EQ(record.m_Status, RTAgentGroup::kChanged);
}

// A table body: a 32-bit peripheral id, a 32-bit count, the records back to back (record k at 8 + 376 k).
TEST_F(RTAgentGroupTest, TheTableReaderRefusesBodiesItCannotReadWhole) {
    // Builds a body whose stated count may differ from the records really present, with extra zero
    // bytes after them. The records are numbered from 100 up, which lets the loop below check
    // their order as well as how many came back.
    auto body = [](int32_t count, size_t records, size_t extra) {
        std::vector<uint8_t> bytes(8 + 376 * records + extra, 0);
        platform::StoreU32(bytes.data(), 5000);
        platform::StoreU32(bytes.data() + 4, static_cast<uint32_t>(count));
        for (size_t k = 0; k < records; ++k) {
            const std::vector<uint8_t> record = GoldenRecord(100 + static_cast<int32_t>(k), 0);
            std::copy(record.begin(), record.end(), bytes.begin() + 8 + 376 * k);
        }
        return bytes;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t records;
        const char* reason;  // "" when read
    };
    // The fourth row is one byte short: two records need 8 + 752 = 760 bytes and the body has 8 +
    // 376 + 375 = 759. The 0x7FFFFFFF row guards the length check against overflow: that count
    // times 376, cut to 32 bits, is -376, which would pass a plain comparison with the bytes left.
    const Case cases[] = {
        {body(2, 2, 0), 2, ""},
        {body(1, 2, 0), 1, ""},  // bytes after the counted records are ignored
        {body(0, 0, 3), 0, ""},
        {body(2, 1, 375), 0, "records run past the end of the body"},
        {body(-1, 1, 0), 0, "negative record count"},
        {body(0x7FFFFFFF, 1, 0), 0, "records run past the end of the body"},
        {std::vector<uint8_t>(7, 0), 0, "body shorter than its 8-byte head"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Reasons reasons;
        // The reader walks the bytes in place and the cases outlive it. It stores neither the end
        // nor the reporter, so a body is judged during construction, before the first Next.
        RTAgentGroupTableReader reader(c.bytes.data(), c.bytes.data() + c.bytes.size(), reasons);
        std::vector<int32_t> numbers;
        RTAgentGroup record;
        while (reader.Next(record)) numbers.push_back(record.GetPeripheralNumber());
        EXPECT_EQ(static_cast<int32_t>(numbers.size()), c.records);
        for (size_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], 100 + static_cast<int32_t>(k));
        // The peripheral id is checked only for bodies that were read. For the others the list
        // must hold exactly one reason, so a second report from Next would fail here too.
        if (*c.reason == '\0') {
            EXPECT_TRUE(reasons.reasons.empty());
            EXPECT_EQ(reader.GetPeripheralID(), 5000);
        } else {
            EXPECT_EQ(reasons.reasons, std::vector<std::string>{c.reason});
        }
    }
}

// The full codec: every field at its offset (header, report throttle, priority and queue as 16-bit
// fields, the extension text with its NUL, both links as -1 words); decoded and encoded again the data
// bytes come back alike, and the link words of an image are never taken.
TEST_F(RTAgentGroupTest, TheFullCodecRoundTripsEveryDataField) {
    RTAgentGroup record(0x01234567);
    record.SetPriority(-2);
    record.SetAbsHalfHour(61);
    record.SetExtension("4711");
    record.SetNumCallsInQueue(-3);
    // HashIndex is left out because the constructor derives it from the number, and the image must
    // show that value: 0x01234567 AND 0x1F is 7. SetCount accepts any field, so one loop can give
    // every other word its own value.
    for (int32_t k = 0; k < RTAgentGroup::kFieldCount; ++k)
        if (k != RTAgentGroup::kHashIndex) record.SetCount(static_cast<RTAgentGroup::Field>(k), 2000 + k);
    std::vector<uint8_t> image(376, 0xAA);
    record.Encode(image.data());
    struct Word {
        size_t offset;
        uint32_t value;
    };
    // The status word at offset 4 is 3 because the SetCount calls marked the record, and offset 0
    // is 1 because a record built with a number other than -1 is configured.
    const Word golden[] = {{0, 1},
                           {4, 3},
                           {8, 0},
                           {12, 3600000},
                           {16, 0},
                           {20, 0},
                           {24, 0x01234567},
                           {32, 61},
                           {56, 4711},
                           {64, 2000},
                           {244, 0x01234567 & 0x1F},
                           {356, 2073},
                           {360, 0xFFFFFFFFu},
                           {364, 0xFFFFFFFFu},
                           {368, 0xFFFFFFFFu},
                           {372, 0xFFFFFFFFu}};
    for (const Word& w : golden) EXPECT_EQ(platform::LoadU32(image.data() + w.offset), w.value) << w.offset;
    // Both fields are read as 16 bits since only two bytes belong to each: -2 is 0xFFFE and -3 is
    // 0xFFFD.
    EXPECT_EQ(platform::LoadU16(image.data() + 28), 0xFFFEu);
    EXPECT_EQ(platform::LoadU16(image.data() + 60), 0xFFFDu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 36)), "4711");

    const RTAgentGroup decoded = RTAgentGroup::Decode(image.data());
    EXPECT_EQ(decoded.GetKey(), record.GetKey());
    EXPECT_EQ(decoded.GetKey(), 0xFE234567u);
    std::vector<uint8_t> again(376, 0);
    decoded.Encode(again.data());
    // The range leaves out the header and throttle before byte 24 and the links from 360 on. It
    // does include the padding: one buffer was filled with 0xAA and the other with 0, so they
    // agree only if Encode writes the padding bytes as well.
    EXPECT_TRUE(std::equal(image.begin() + 24, image.begin() + 360, again.begin() + 24));

    // An image whose text has no NUL within its 16 characters and whose links hold other words.
    std::memset(image.data() + 36, 'x', 20);
    // With the text area and its padding all 'x', a copy that ran to the next NUL would go on into
    // the following fields. The 0x11 links must vanish on decoding, so encoding again gives -1
    // words.
    std::memset(image.data() + 360, 0x11, 16);
    const RTAgentGroup hostile = RTAgentGroup::Decode(image.data());
    EXPECT_EQ(std::string(hostile.GetExtensionText()), std::string(16, 'x'));
    hostile.Encode(again.data());
    EXPECT_EQ(platform::LoadU32(again.data() + 360), 0xFFFFFFFFu);
}

// A copy takes the data fields but not the header; extension setters keep 16 characters; a new day
// clears the set today counters but the queue and network ones; the dumps show the fields by name.
TEST_F(RTAgentGroupTest, CopiesExtensionsNewDaysAndDumps) {
    RTAgentGroup record(5012);
    record.SetExtension("12345678901234567890");
    EXPECT_EQ(std::string(record.GetExtensionText()), "1234567890123456");
    record.SetExtension(nullptr);
    EXPECT_EQ(std::string(record.GetExtensionText()), "-1");
    EXPECT_EQ(record.GetExtensionNumber(), -1);
    record.SetExtension(815);
    EXPECT_EQ(std::string(record.GetExtensionText()), "815");
    record.SetToday(RTAgentGroup::kTalkTimeToday, 40);
    record.SetToday(RTAgentGroup::kCallsQToday, 7);
    record.SetToday(RTAgentGroup::kNetConsultativeCallsToday, 2);
    record.SetCount(RTAgentGroup::kAgentsLoggedOn, 5);

    const RTAgentGroup copy(record);
    // The source is configured and marked as changed at this point, so zeros here show that the
    // header was not copied along with the data.
    EXPECT_EQ(copy.m_Status, 0);
    EXPECT_EQ(copy.m_Configured, 0);
    EXPECT_EQ(copy.Get(RTAgentGroup::kTalkTimeToday), 40);
    EXPECT_EQ(std::string(copy.GetExtensionText()), "815");

    // Cleared so that the mark seen afterwards must come from StartNewDay.
    record.m_Status = 0;
    record.StartNewDay();
    EXPECT_EQ(record.m_Status, RTAgentGroup::kChanged);
    EXPECT_EQ(record.Get(RTAgentGroup::kTalkTimeToday), 0);
    // HoldTimeToday was never set. It has to stay -1, as a 0 would claim a supplied value.
    EXPECT_EQ(record.Get(RTAgentGroup::kHoldTimeToday), -1);
    EXPECT_EQ(record.Get(RTAgentGroup::kCallsQToday), 7);
    EXPECT_EQ(record.Get(RTAgentGroup::kNetConsultativeCallsToday), 2);
    EXPECT_EQ(record.Get(RTAgentGroup::kAgentsLoggedOn), 5);

    const std::string dump = copy.Dump();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // dump's first line.
    EXPECT_EQ(dump.rfind("PeripheralNumber=5012 ExtensionNumber=815 m_AbsHalfHour=-1 HashIndex=20\n", 0), 0u);
    EXPECT_NE(dump.find("     AgentsLoggedOn=5 AgentsAvail=-1 AgentsReady=-1 AgentNotReady=-1\n"),
              std::string::npos);
    EXPECT_NE(dump.find("AvailableHoldoffDelay=-1 NumCallsInQueue=-1 PercentUtilizationTo5=-1\n"),
              std::string::npos);
    EXPECT_NE(dump.find("     m_CallsQToday=7 m_DelayQTimeToday=-1 m_NetTransferOutCallsToday=-1\n"),
              std::string::npos);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 21);  // 20 lines, one of them followed by a blank
    // Column widths are part of the expected text, so a change to the line's format must be
    // matched here and in DumpHeader.
    EXPECT_EQ(
        copy.DumpLine(),
        "      5012    0       815       5      -1      -1      -1      -1      -1        -1      -1\n");
}

}  // namespace rt_agent_group_test_local
