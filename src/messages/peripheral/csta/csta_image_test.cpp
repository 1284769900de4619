/*
 * Checks the CSTA record byte by byte in both directions: what a message or an image is framed
 * into, and what a record is read back as. A sample message with a predictable byte pattern feeds
 * the framing tests, and hand-built headers feed the reader with valid and malformed records. A
 * reporter that collects refusal codes shows why a record was turned down. The remaining tests
 * look at the traces that the hex dump and the base printer leave in the test fixture.
 */
#include "messages/peripheral/csta/csta_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"

namespace csta_image_test_local {

// Keeps every refusal in order, so a test can check the number of reports as well as the code.
struct RecordingReporter : CSTAReadReporter {
    void Refused(uint32_t code, const char* reason) override {
        codes.push_back(code);
        reasons.push_back(reason);
    }
    std::vector<uint32_t> codes;
    std::vector<std::string> reasons;
};

// Vectors compare by length and content, and a failed expectation prints their bytes.
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) {
    return std::vector<uint8_t>(p, p + n);
}

// A message whose header, fixed part and areas hold recognisable bytes.
class SampleMsg : public TPCSTAMsg {
  public:
    // The same arguments give the same bytes, so the tests can compute an expected byte from its
    // position alone.
    SampleMsg(uint16_t eventClass, uint16_t eventType, size_t area1, size_t area2)
        : TPCSTAMsg(0x11223344, 0x55) {
        m_Image.SetHeader(0x0102, eventClass, eventType);
        // The base constructor keeps the ids in members only; records take them from the image, so
        // they are written there as well.
        m_Image.SetInvokeIDs(0x11223344, 0x55);
        m_Image.bytes[6] = 0xEE;  // padding: never framed
        m_Image.bytes[7] = 0xEE;
        // Byte i holds i modulo 256, so fixed-part byte 355 holds 99.
        for (size_t i = 0; i < kCSTAFixedPartSize; ++i) m_Image.Fixed()[i] = static_cast<uint8_t>(i);
        // One buffer serves both areas, so each of them starts with 0xA0.
        std::vector<uint8_t> data(std::max(area1, area2));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i % 16);
        AppendPrivateData(Area1(), data.data(), area1, kPrivateArea1Size);
        AppendPrivateData(Area2(), data.data(), area2, kPrivateArea2Size);
    }
};

// The lengths are signed and go in unchecked, so malformed headers can be built too; the
// peripheral id is the one SampleMsg uses.
std::vector<uint8_t> RecordHeader(int32_t l, int32_t a1, int32_t a2, uint16_t cls, uint16_t type) {
    std::vector<uint8_t> h(18);
    platform::StoreU32(h.data(), static_cast<uint32_t>(l));
    platform::StoreU32(h.data() + 4, static_cast<uint32_t>(a1));
    platform::StoreU32(h.data() + 8, static_cast<uint32_t>(a2));
    platform::StoreU16(h.data() + 12, 0x0102);
    platform::StoreU16(h.data() + 14, cls);
    platform::StoreU16(h.data() + 16, type);
    return h;
}

using CSTAImageTest = lnq_test::LnqTest;

TEST_F(CSTAImageTest, ARequestRecordCarries364FixedBytesAndBothAreas) {
    SampleMsg msg(kCSTAClassRequest, 23, 6, 4);
    const uint8_t* record = nullptr;
    size_t size = 0;
    msg.GetFrameRecord(&record, &size);
    // Header 18, L 364, then 8 and 4 area bytes: the 6 bytes of area 1 count as 8.
    ASSERT_EQ(size, 18u + 364 + 8 + 4);
    // clang-format off
    const std::vector<uint8_t> header = {
        0x6C, 0x01, 0, 0,   0x08, 0, 0, 0,   0x04, 0, 0, 0,      // L 364, A1 6 rounded to 8, A2 4
        0x02, 0x01,  0x08, 0x00,  0x17, 0x00,                    // peripheral 0x102, class 8, type 23
        0x44, 0x33, 0x22, 0x11,  0x55, 0, 0, 0,                  // invoke id, client invoke id
        0x00, 0x01, 0x02, 0x03,                                  // fixed part from its first byte
    };
    // clang-format on
    EXPECT_EQ(Bytes(record, header.size()), header);
    // L starts with the 8 bytes of invoke ids, so record byte 18 + 363 is fixed-part byte 355.
    EXPECT_EQ(record[18 + 363], 355 & 0xFF);  // the last of the 356 fixed-part bytes
    // The two zeros are the rounding of area 1; area 2 begins only behind them.
    EXPECT_EQ(Bytes(record + 18 + 364, 12),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0xA0, 0xA1, 0xA2, 0xA3}));

    // built once: a changed image does not change the record
    msg.Image().Fixed()[0] = 0x99;
    const uint8_t* again = nullptr;
    size_t againSize = 0;
    msg.GetFrameRecord(&again, &againSize);
    EXPECT_EQ(again, record);
    EXPECT_EQ(againSize, size);
    // Offset 26 is the first fixed-part byte: 18 header bytes and 8 bytes of ids precede it. It
    // still holds the old 0, not 0x99.
    EXPECT_EQ(again[26], 0x00);
}

TEST_F(CSTAImageTest, FramesCarryTheFixedLengthOfTheirEventClass) {
    struct Case {
        uint16_t eventClass;
        int32_t length;
    };
    for (const Case& c :
         {Case{kCSTAClassEvent, 140}, Case{kCSTAClassRouteAnswer, 88}, Case{kCSTAClassRequest, 364}}) {
        SampleMsg msg(c.eventClass, 57, 0, 0);
        std::vector<uint8_t> body(4012);
        const int32_t size = FrameCSTAImage(5000, msg.Image(), nullptr, body.data(), body.size());
        ASSERT_EQ(size, 4 + 18 + c.length);
        // 5000 is 0x1388, low byte first. This id comes from the argument, while the record behind
        // it carries 0x0102 from the image.
        std::vector<uint8_t> head = {0x88, 0x13, 0, 0};  // peripheral 5000
        const std::vector<uint8_t> record = RecordHeader(c.length, 0, 0, c.eventClass, 57);
        head.insert(head.end(), record.begin(), record.end());
        EXPECT_EQ(Bytes(body.data(), head.size()), head);
        // The body has 22 bytes before L, and L has 8 before the fixed part, so its last byte is
        // fixed-part byte L - 9: 131 for L 140, 79 for 88, and 355, stored as 99, for 364.
        EXPECT_EQ(body[22 + c.length - 1], (c.length - 9) & 0xFF);  // last fixed-part byte framed
    }
}

TEST_F(CSTAImageTest, Area2OfTheFrameComesFromTheGivenSource) {
    // The image's own area 2 holds 8 bytes, so the 4 framed bytes can only come from the
    // notification.
    SampleMsg msg(kCSTAClassEvent, 93, 4, 8);
    // A zeroed buffer has a used length of 0 and so serves as an empty area to append to.
    std::vector<uint8_t> notification(kPrivateArea2Size, 0);
    const uint8_t code[4] = {7, 0, 0, 0};
    AppendPrivateData(notification.data(), code, 4, kPrivateArea2Size);
    std::vector<uint8_t> body(4012);
    const int32_t size = FrameCSTAImage(1, msg.Image(), notification.data(), body.data(), body.size());
    ASSERT_EQ(size, 4 + 18 + 140 + 4 + 4);
    EXPECT_EQ(platform::LoadU32(body.data() + 12), 4u);
    // Offset 162 is the end of the fixed part; area 1 of the image comes first, then the
    // notification's code.
    EXPECT_EQ(Bytes(body.data() + 22 + 140, 8), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 7, 0, 0, 0}));
}

TEST_F(CSTAImageTest, UnframedClassesAndOversizedRecordsAreRefused) {
    // The confirmation class has no frame length, so the image is refused however large the buffer
    // is.
    SampleMsg confirmation(kCSTAClassConfirmation, 24, 0, 0);
    std::vector<uint8_t> body(4012);
    EXPECT_EQ(FrameCSTAImage(1, confirmation.Image(), nullptr, body.data(), body.size()),
              kCSTAFrameWrongClass);
    EXPECT_EQ(ReportedIds().back(), kEventCSTAClassNotFramed);

    // Both areas at their limits need 4 + 18 + 364 + 990 + 2872 = 4248 bytes.
    SampleMsg full(kCSTAClassRequest, 23, 990, 2872);
    EXPECT_EQ(FrameCSTAImage(1, full.Image(), full.Area2(), body.data(), body.size()), kCSTAFrameTooLarge);
    EXPECT_TRUE(Traced("exceeds the message body of 4012 bytes"));
    // the largest request that fits: 3626 bytes of private data in all
    SampleMsg fits(kCSTAClassRequest, 23, 752, 2872);
    EXPECT_EQ(FrameCSTAImage(1, fits.Image(), fits.Area2(), body.data(), body.size()), 4010);
    // One byte more counts as 756 after rounding, which makes 4014 bytes and exceeds the 4012.
    SampleMsg over(kCSTAClassRequest, 23, 753, 2872);
    EXPECT_EQ(FrameCSTAImage(1, over.Image(), over.Area2(), body.data(), body.size()), kCSTAFrameTooLarge);
}

TEST_F(CSTAImageTest, AFramedImageReadsBackIntoTheSameImage) {
    SampleMsg msg(kCSTAClassEvent, 57, 20, 36);
    std::vector<uint8_t> body(4012);
    const int32_t size = FrameCSTAImage(77, msg.Image(), msg.Area2(), body.data(), body.size());
    CSTAImage image;
    // The filler makes bytes that the reader does not write recognisable.
    std::memset(image.bytes, 0xCC, sizeof image.bytes);
    int32_t peripheral = 0;
    ASSERT_TRUE(ReadCSTAEventBody(body.data(), body.data() + size, &peripheral, &image, nullptr));
    EXPECT_EQ(peripheral, 77);
    EXPECT_TRUE(CheckCSTAEventType(image, kCSTAClassEvent, 57));
    EXPECT_EQ(CSTAPeripheralID(image), 0x0102u);
    EXPECT_EQ(image.InvokeID(), 0x11223344);
    // An event has L 140; less the 8 bytes of ids, 132 fixed-part bytes travel.
    EXPECT_EQ(Bytes(image.Fixed(), 132), Bytes(msg.Image().Fixed(), 132));
    EXPECT_EQ(image.Fixed()[132], 0xCC);  // beyond L: untouched
    EXPECT_EQ(PrivateDataLength(image.Area1()), 20);
    EXPECT_EQ(PrivateDataLength(image.Area2()), 36);
    EXPECT_EQ(Bytes(PrivateDataAt(image.Area2(), 0), 36), Bytes(PrivateDataAt(msg.Area2(), 0), 36));
}

TEST_F(CSTAImageTest, LoadingARecordWithoutAreasTakesItsInvokeId) {
    // L 8 covers just the two invoke ids: no fixed part and no areas follow.
    std::vector<uint8_t> record = RecordHeader(8, 0, 0, kCSTAClassRequest, 3);
    const uint8_t ids[8] = {37, 0, 0, 0, 9, 0, 0, 0};
    record.insert(record.end(), ids, ids + 8);
    // The message starts with data in both areas, so the zero lengths below prove that loading
    // empties them.
    SampleMsg msg(kCSTAClassRequest, 1, 8, 8);
    ASSERT_TRUE(msg.LoadFrameRecord(record.data(), record.data() + record.size(), nullptr));
    EXPECT_EQ(msg.GetInvokeID(), 37);
    EXPECT_EQ(msg.GetInvokeIDHashIndex(), 5);
    // The record's client invoke id is 9, but loading leaves the member at the 0 set by Reset.
    EXPECT_EQ(msg.GetClientInvokeID(), 0);
    EXPECT_EQ(PrivateDataLength(msg.Area1()), 0);
    EXPECT_EQ(PrivateDataLength(msg.Area2()), 0);
    EXPECT_EQ(msg.Image().EventType(), 3);

    TPCSTAMsg none(-1, 0);
    EXPECT_EQ(none.GetInvokeIDHashIndex(), 31);
    // 0x40 has its low five bits clear, so the index falls from 31 to 0.
    none.SetInvokeID(0x40);
    EXPECT_EQ(none.Image().InvokeID(), 0x40);
    EXPECT_EQ(none.GetInvokeIDHashIndex(), 0);
}

TEST_F(CSTAImageTest, MalformedRecordsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<uint8_t> record;
        uint32_t code;
    };
    // Appends zero bytes, enough in the length cases that the bad length, and not a truncation, is
    // what gets refused.
    auto with = [](std::vector<uint8_t> header, size_t extra) {
        header.resize(header.size() + extra, 0);
        return header;
    };
    // The cases sit just beyond the limits: 17 of 18 header bytes, L 1305, areas of 991 and 2873,
    // and 159 of 160 bytes behind the header. The last one has three huge lengths and must fail on
    // L, before any sum is formed.
    const std::vector<Case> cases = {
        {std::vector<uint8_t>(17, 0), kCSTAReadShort},
        {with(RecordHeader(-1, 0, 0, 6, 57), 100), kCSTAReadFixedLength},
        {with(RecordHeader(1305, 0, 0, 6, 57), 1400), kCSTAReadFixedLength},
        {with(RecordHeader(140, 991, 0, 6, 57), 1200), kCSTAReadAreaLength},
        {with(RecordHeader(140, 0, 2873, 6, 57), 3100), kCSTAReadAreaLength},
        {with(RecordHeader(140, -4, 0, 6, 57), 200), kCSTAReadAreaLength},
        {with(RecordHeader(140, 8, 12, 6, 57), 140 + 8 + 11), kCSTAReadTruncated},
        {with(RecordHeader(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 6, 57), 10), kCSTAReadFixedLength},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        RecordingReporter reporter;
        CSTAImage image;
        const auto& record = cases[i].record;
        EXPECT_FALSE(ReadCSTARecord(record.data(), record.data() + record.size(), &image, &reporter)) << i;
        // Reading stops at the first fault, so there is exactly one report for each record.
        ASSERT_EQ(reporter.codes.size(), 1u) << i;
        EXPECT_EQ(reporter.codes[0], cases[i].code) << i;
    }
    RecordingReporter reporter;
    CSTAImage image;
    // One byte short of the peripheral id, so the body is refused before any record is looked at.
    const uint8_t three[3] = {};
    int32_t peripheral = 0;
    EXPECT_FALSE(ReadCSTAEventBody(three, three + 3, &peripheral, &image, &reporter));
    EXPECT_EQ(reporter.codes, std::vector<uint32_t>{kCSTAReadShort});
}

TEST_F(CSTAImageTest, PrivateDataDumpShowsSixteenBytesALineAndTwelveLinesATrace) {
    SampleMsg empty(kCSTAClassRequest, 1, 0, 0);
    empty.PrivateDataDump();
    EXPECT_FALSE(Traced("PrivateDataDump"));

    SampleMsg small(kCSTAClassRequest, 1, 0, 0);
    // The 19 bytes count as 20, so the dump ends with a 00 that was not part of the text.
    AppendPrivateData(small.Area2(), "ABCDEFGHIJKLMNOPQR\x01", 19, kPrivateArea2Size);  // used length 20
    small.PrivateDataDump();
    EXPECT_TRUE(
        Traced("     PrivateDataDump Length=20 (0, 19)\n"
               "     00000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   |ABCDEFGHIJKLMNOP|\n"
               "     00010  51 52 01 00 " +
               std::string(12, ' ') + "  |QR.." + std::string(12, ' ') + "|"));

    // 200 bytes take 13 lines: twelve fill the first trace, and the last 8 bytes, from offset
    // 0xc0, go into a second.
    SampleMsg large(kCSTAClassRequest, 1, 0, 200);
    large.PrivateDataDump();
    EXPECT_TRUE(Traced("     PrivateDataDump Length=200 (0, 191)\n"));
    EXPECT_TRUE(Traced("     PrivateDataDump Length=200 (192, 199)\n     000c0  "));
}

TEST_F(CSTAImageTest, TheBasePrinterWritesTheInvokeIds) {
    TPCSTAMsg msg(0x25, 0x31);
    // The base Trace passes on to Print, which writes the label and the ids and ignores the
    // numbers given here.
    msg.Trace("sent", 1, 0, 0, 1);
    EXPECT_TRUE(Traced("TPCSTAMsg: sent InvokeID=0x25 InvokeIDHashIndex=5, ClientInvokeID=0x31"));
}

}  // namespace csta_image_test_local
