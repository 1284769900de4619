#include "messages/peripheral/csta/csta_event_template.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace csta_event_template_test_local
