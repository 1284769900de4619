#include "events/dispatch/vru_delivered_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace vru_delivered_data_test_local {

// The delivered data of a VRU as it sends it: service, user-to-user record, ANI, DID and PTID.
std::vector<uint8_t> VRUData(int32_t service, const std::string& uui, const std::string& ani, int32_t did,
                             const std::string& ptid) {
    std::vector<uint8_t> data(kVRUDeliveredSize, 0);
    platform::StoreU32(data.data(), static_cast<uint32_t>(service));
    platform::StoreU16(data.data() + 4, 4);
    platform::StoreU16(data.data() + 6, static_cast<uint16_t>(uui.size()));
    std::memcpy(data.data() + 8, uui.data(), std::min<size_t>(uui.size(), 132));
    std::memcpy(data.data() + 140, ani.data(), std::min<size_t>(ani.size(), 40));
    platform::StoreU32(data.data() + 180, static_cast<uint32_t>(did));
    std::memcpy(data.data() + 184, ptid.data(), std::min<size_t>(ptid.size(), 40));
    return data;
}

// Every field at its offset, read bounded: texts without a terminator are cut at their field, fields
// past the data are absent, an invalid user-to-user record is ignored, a PTID not beginning with 'P' is
// dropped.
TEST(VRUDeliveredData, FieldsReadBoundedAtTheirOffsets) {
    const std::string fortyDigits(40, '7');
    const std::string longUUI(132, 'u');  // no room for its terminator: invalid
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        size_t length;  // bytes handed to the reader
        int32_t service;
        bool validUUI;
        std::string uui;
        std::string ani;
        int32_t did;
        std::string ptid;
    } cases[] = {
        {"whole", VRUData(12, "123456", "5551234", 7001, "P123"), kVRUDeliveredSize, 12, true, "123456",
         "5551234", 7001, "P123"},
        {"ANI fills its field", VRUData(12, "", fortyDigits, 7001, "P1"), kVRUDeliveredSize, 12, true, "",
         fortyDigits, 7001, "P1"},
        {"PTID not a P", VRUData(1, "x", "1", 2, "Q9"), kVRUDeliveredSize, 1, true, "x", "1", 2, ""},
        {"UUI without terminator", VRUData(1, longUUI, "1", 2, "P"), kVRUDeliveredSize, 1, false, "", "1", 2,
         "P"},
        {"cut before the DID", VRUData(3, "ab", "555", 9, "P1"), 150, 3, true, "ab", "555", -1, ""},
        {"only the service", VRUData(3, "ab", "555", 9, "P1"), 4, 3, false, "", "", -1, ""},
        {"nothing", VRUData(3, "ab", "555", 9, "P1"), 0, -1, false, "", "", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VRUDeliveredData got = ReadVRUDeliveredBytes(c.data.data(), c.length);
        EXPECT_EQ(got.service, c.service);
        EXPECT_EQ(got.validUserToUser, c.validUUI);
        EXPECT_EQ(got.userToUser, c.uui);
        EXPECT_EQ(got.ani, c.ani);
        EXPECT_EQ(got.did, c.did);
        EXPECT_EQ(got.ptid, c.ptid);
    }
    // In an area the used length bounds the read.
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    InitPrivateData(area.data());
    const std::vector<uint8_t> data = VRUData(5, "42", "999", 8, "P7");
    ASSERT_GE(AppendPrivateData(area.data(), data.data(), 150, kPrivateArea2Size), 0);
    const VRUDeliveredData inArea = ReadVRUDeliveredData(area.data());
    EXPECT_EQ(inArea.service, 5);
    EXPECT_EQ(inArea.ani, "999");
    EXPECT_EQ(inArea.did, -1);
    EXPECT_EQ(ReadVRUDeliveredData(nullptr).service, -1);
}

// A diverted event's service is the area's first long, within the used length only (bytes behind it, as a
// reused area holds them, are not read).
TEST(VRUDeliveredData, DivertedServiceIsTheFirstLongWithinTheUsedLength) {
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    InitPrivateData(area.data());
    uint8_t service[4];
    platform::StoreU32(service, 301);
    ASSERT_GE(AppendPrivateData(area.data(), service, sizeof service, kPrivateArea2Size), 0);
    EXPECT_EQ(ReadVRUDivertedService(area.data()), 301);
    InitPrivateData(area.data());  // the long stays in the bytes, the used length is 0
    EXPECT_EQ(ReadVRUDivertedService(area.data()), -1);
    EXPECT_EQ(ReadVRUDivertedService(nullptr), -1);
}

}  // namespace vru_delivered_data_test_local
