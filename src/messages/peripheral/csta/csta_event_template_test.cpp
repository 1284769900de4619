#include "messages/peripheral/csta/csta_event_template.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace csta_event_template_test_local {

int32_t Word(const CSTAImage& image, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(image.bytes + offset));
}
int32_t BodyWord(const CSTAImage& image, size_t offset) {
    return Word(image, kCSTAImageFixedPart + offset);
}

// An image as a previous event left it: every byte set, both areas in use.
void Dirty(CSTAImage& image) {
    std::memset(image.bytes, 0xAA, sizeof image.bytes);
    InitPrivateData(image.Area1());
    InitPrivateData(image.Area2());
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    AppendPrivateData(image.Area1(), data, sizeof data, kPrivateArea1Size);
    AppendPrivateData(image.Area2(), data, sizeof data, kPrivateArea2Size);
}

TEST(CSTAEventTemplateTest, HeaderIdentifiersAndAreasByType) {
    struct Case {
        int32_t type;
        uint16_t eventClass;
        size_t connection, localConnectionInfo, cause;  // body offsets of the -1 fields (0 when none)
        bool area2Cleared;
    };
    const Case cases[] = {
        {CSTA_CALL_CLEARED, 4, kCSTACallClearedConnection, kCSTACallClearedLocalConnectionInfo,
         kCSTACallClearedCause, false},
        {CSTA_QUEUED, 4, kCSTAQueuedConnection, kCSTAQueuedLocalConnectionInfo, kCSTAQueuedCause, false},
        {CSTA_PRIVATE, 6, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        CSTAImage image;
        Dirty(image);
        ASSERT_TRUE(PrepareCSTAEventTemplate(image, 5000, c.type));
        // Header bytes 0-5: peripheral, class, type.
        const uint8_t header[6] = {
            0x88, 0x13, static_cast<uint8_t>(c.eventClass), 0, static_cast<uint8_t>(c.type), 0};
        EXPECT_EQ(std::memcmp(image.bytes, header, 6), 0) << c.type;
        EXPECT_EQ(Word(image, 8), -1);
        EXPECT_EQ(Word(image, 12), -1);
        EXPECT_EQ(PrivateDataLength(image.Area1()), 0) << c.type;
        EXPECT_EQ(PrivateDataLength(image.Area2()), c.area2Cleared ? 0 : 8) << c.type;
        size_t minusOne = 0;
        for (size_t i = 0; i < kCSTAFixedPartSize; ++i) {
            const uint8_t b = image.Fixed()[i];
            if (b == 0xFF) {
                ++minusOne;
            } else {
                ASSERT_EQ(b, 0) << "type " << c.type << " body byte " << i;
            }
        }
        if (c.type == CSTA_PRIVATE) {
            EXPECT_EQ(minusOne, 0u);
            continue;
        }
        EXPECT_EQ(minusOne, 12u) << c.type;  // call id, localConnectionInfo and cause
        EXPECT_EQ(BodyWord(image, c.connection + kCSTAConnectionCallID), -1);
        EXPECT_EQ(BodyWord(image, c.localConnectionInfo), -1);
        EXPECT_EQ(BodyWord(image, c.cause), -1);
    }
}

TEST(CSTAEventTemplateTest, AnyOtherTypeGivesNoneAndLeavesTheImage) {
    CSTAImage image;
    Dirty(image);
    CSTAImage before = image;
    for (int32_t type : {0, 53, 55, 63, 92, 94, -1}) EXPECT_FALSE(PrepareCSTAEventTemplate(image, 1, type));
    EXPECT_EQ(std::memcmp(image.bytes, before.bytes, sizeof image.bytes), 0);
}

TEST(CSTAEventTemplateTest, TheProcessImageIsOneImage) {
    EXPECT_EQ(&ProcessCSTAEventImage(), &ProcessCSTAEventImage());
}

// Records read into the process image, between writes of others into it, leave it as reading into a cleared
// image would: the fixed part zero behind L, both areas' lengths the record's; a refused record leaves the
// fixed part zero and both areas empty.
TEST(CSTAEventTemplateTest, ReadingIntoTheProcessImageLeavesNothingOfTheEventBefore) {
    struct Step {
        int32_t l, a1, a2;  // a record, or l < 0: another writer sets [a1, a2) of the image to 0xCC
        bool refused;       // the record arrives one byte short
    };
    const Step steps[] = {{-1, 0, kCSTAImageSize, false},
                          {1304, 4, 8, false},
                          {12, 0, 0, false},
                          {700, 0, 990, false},
                          {-1, 0, kCSTAImageSize, false},
                          {0, 0, 0, false},
                          {1304, 0, 0, false},
                          {131, 4, 0, true},
                          {1, 0, 0, false},
                          {-1, 100, 200, false},
                          {132, 0, 0, false},
                          {-1, 1200, 1400, false},
                          {8, 0, 0, true},
                          {1303, 0, 2872, false}};
    // Only read through this reference: each write below asks for the image again, as other writers do.
    const CSTAImage& image = ProcessCSTAEventImage();
    CSTAImage expected{};
    std::memcpy(expected.bytes, image.bytes, sizeof expected.bytes);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        if (step.l < 0) {
            std::memset(ProcessCSTAEventImage().bytes + step.a1, 0xCC,
                        static_cast<size_t>(step.a2 - step.a1));
            std::memset(expected.bytes + step.a1, 0xCC, static_cast<size_t>(step.a2 - step.a1));
            continue;
        }
        std::vector<uint8_t> body;
        for (const int32_t word : {77, step.l, step.a1, step.a2})
            for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<uint8_t>(word >> shift));
        for (const uint8_t b : {0x02, 0x01, 0x04, 0x00, 0x39, 0x00}) body.push_back(b);
        for (int32_t n = 0; n < step.l + step.a1 + step.a2; ++n)
            body.push_back(static_cast<uint8_t>(1 + (n + i) % 200));
        const size_t size = body.size() - (step.refused ? 1 : 0);
        // As the image was read before: cleared, then the record read over it.
        std::memset(expected.bytes + kCSTAImageInvokeID, 0, kCSTAImageArea1 - kCSTAImageInvokeID);
        InitPrivateData(expected.Area1());
        InitPrivateData(expected.Area2());
        int32_t peripheral = 0;
        EXPECT_EQ(ReadCSTAEventBody(body.data(), body.data() + size, &peripheral, &expected, nullptr),
                  !step.refused)
            << i;
        const CSTAImage* read = ReadProcessCSTAEvent(body.data(), body.data() + size, &peripheral, nullptr);
        EXPECT_EQ(read, step.refused ? nullptr : &image) << i;
        for (size_t at = 0; at < kCSTAImageSize; ++at)
            ASSERT_EQ(image.bytes[at], expected.bytes[at]) << "step " << i << " byte " << at;
    }
}

}  // namespace csta_event_template_test_local
