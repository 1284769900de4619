#include "messages/peripheral/qtf_notify/qtf_notification.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "messages/peripheral/csta/csta_event_template.h"
#include "platform/byte_order.h"

namespace qtf_notification_test_local {

using namespace qtf_notify;

struct Area {
    std::array<uint8_t, kPrivateArea2Size> bytes;
    Area() { bytes.fill(0xAA); }  // whatever the buffer held before
    uint8_t* data() { return bytes.data(); }
    const uint8_t* Block() const { return bytes.data() + kPrivateDataHeaderSize; }
    int32_t Word(size_t offset) const { return static_cast<int32_t>(platform::LoadU32(Block() + offset)); }
};

// Every byte of the block from `from` on is zero.
::testing::AssertionResult ZeroFrom(const Area& area, size_t from) {
    for (size_t i = from; i < kBlockSize; ++i)
        if (area.Block()[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " not zero";
    return ::testing::AssertionSuccess();
}

TEST(QtfNotificationTest, RequeryResultInItsWholeCstaEventFrame) {
    CSTAImage image;
    std::memset(image.bytes, 0xAA, sizeof image.bytes);
    ASSERT_TRUE(PrepareCSTAEventTemplate(image, 5000, CSTA_PRIVATE));
    Area area;
    RequeryResult result;
    result.routerCallKeyDay = 150000;  // 0x000249F0
    result.routerCallKeyCallID = 77;
    result.targetID = 5001;  // 0x1389
    result.requeryResult = 2;
    result.peripheralCallKey = -1;
    BuildRequeryResultBlock(area.data(), result);

    std::vector<uint8_t> out(4012, 0xCC);
    const int32_t size = FrameCSTAImage(5000, image, area.data(), out.data(), out.size());
    ASSERT_EQ(size, 4 + 18 + 140 + 2872);
    // clang-format off
    std::vector<uint8_t> golden = {
        0x88, 0x13, 0, 0,             // peripheral ID 5000
        140, 0, 0, 0,                 // L: an event report
        0, 0, 0, 0,                   // no area-1 data
        0x38, 0x0B, 0, 0,             // 2872 bytes of area-2 data
        0x88, 0x13, 6, 0, 93, 0,      // header: peripheral, class 6, CSTA_PRIVATE
        0xFF, 0xFF, 0xFF, 0xFF,       // invoke id -1
        0xFF, 0xFF, 0xFF, 0xFF,       // client invoke id -1
    };
    golden.resize(golden.size() + 132, 0);  // the rest of L: an empty private event body
    const std::vector<uint8_t> block = {
        26, 0, 0, 0,                  // notification code
        0xF0, 0x49, 0x02, 0,          // router call key day
        77, 0, 0, 0,                  // router call key call ID
        0, 0, 0, 0,
        0x89, 0x13, 0, 0,             // target ID
        2, 0, 0, 0,                   // requery result
        0xFF, 0xFF, 0xFF, 0xFF,       // peripheral call key
    };
    // clang-format on
    golden.insert(golden.end(), block.begin(), block.end());
    golden.resize(static_cast<size_t>(size), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), golden);
}

TEST(QtfNotificationTest, EachCodeWritesOnlyItsFields) {
    struct Case {
        int32_t code;
        std::vector<std::pair<size_t, int32_t>> words;  // expected words after the code
        size_t zeroFrom;
    };
    const Case cases[] = {
        {kPeripheralTimeReq, {{4, 1234}}, 8},
        {kAgentStatus, {{4, 1234}}, 8},
        {kAgentStatusEx, {{4, 1234}}, 8},
    };
    for (const Case& c : cases) {
        Area area;
        BuildValueBlock(area.data(), c.code, 1234);
        EXPECT_EQ(PrivateDataLength(area.data()), kBlockSize);
        EXPECT_EQ(area.Word(0), c.code);
        for (const auto& [offset, value] : c.words) EXPECT_EQ(area.Word(offset), value) << c.code;
        EXPECT_TRUE(ZeroFrom(area, c.zeroFrom)) << c.code;
    }

    Area half;
    BeginBlock(half.data(), kHalfHourInd);
    EXPECT_EQ(half.Word(0), 3);
    EXPECT_TRUE(ZeroFrom(half, 4));

    Area login;
    BuildAttributeLoginRespBlock(login.data(), 5150, 9);
    EXPECT_EQ(login.Word(0), 28);
    EXPECT_EQ(login.Word(4), 5150);
    EXPECT_EQ(login.Word(8), 0);
    EXPECT_EQ(login.Word(12), 9);
    EXPECT_TRUE(ZeroFrom(login, 16));
}

TEST(QtfNotificationTest, RecordsAreCopiedAtOffsetFourAndBoundedByTheirSize) {
    for (auto [code, size] : {std::pair{kCallPreRouteInd, kCallPreRouteRecordSize},
                              std::pair{kDeviceTargetPreCall, kDeviceTargetPreCallRecordSize},
                              std::pair{kLegacyPreCallInd, kLegacyPreCallRecordSize}}) {
        std::vector<uint8_t> record(size + 40);  // longer than the code's record: only its size is sent
        for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i % 251 + 1);
        Area area;
        BuildRecordBlock(area.data(), code, record);
        EXPECT_EQ(area.Word(0), code);
        EXPECT_EQ(std::memcmp(area.Block() + 4, record.data(), size), 0) << code;
        EXPECT_TRUE(ZeroFrom(area, 4 + size)) << code;
        ASSERT_NE(FindCode(code), nullptr);
        EXPECT_EQ(FindCode(code)->fieldsSize, size);
    }
    // A short record leaves the rest of its place zero.
    Area area;
    const std::vector<uint8_t> shortRecord(10, 0x5A);
    BuildRecordBlock(area.data(), kLegacyPreCallInd, shortRecord);
    EXPECT_EQ(area.Block()[13], 0x5A);
    EXPECT_TRUE(ZeroFrom(area, 14));
    EXPECT_EQ(FindCode(4), nullptr);
}

}  // namespace qtf_notification_test_local
