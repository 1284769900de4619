#include "events/call_road/csta_queued.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace csta_queued_test_local {

CSTAExtendedDevice Queue(const char* id, int32_t type = 0, int32_t status = kDeviceIDProvided) {
    CSTAExtendedDevice device;
    std::snprintf(device.deviceID, sizeof device.deviceID, "%s", id);
    device.deviceIDType = type;
    device.deviceIDStatus = status;
    return device;
}

TEST(CSTAQueuedSkillGroupsTest, TheQueueDeviceNamesItsSkillGroupsSeparatedByBlanks) {
    const struct {
        CSTAExtendedDevice queue;
        std::vector<int32_t> groups;
    } cases[] = {
        {Queue("12 0x1F 7"), {12, 31, 7}},  // the second written in hexadecimal
        {Queue("  40   41 "), {40, 41}},    // runs of blanks separate as one
        {Queue("5001", 78), {5001}},        // a non-ACD device identifier
        {Queue(""), {}},
        {Queue("12 13", 70), {}},    // a trunk identifier names no skill group
        {Queue("12 13", 0, 1), {}},  // not provided
    };
    for (const auto& c : cases) EXPECT_EQ(CSTAQueuedSkillGroups(c.queue), c.groups) << c.queue.deviceID;
    // More than twenty numbers (within the 64 characters of the device id): all of them are read (the CTI
    // clients are told of the first twenty only).
    std::string many;
    for (int i = 1; i <= 25; ++i) many += std::to_string(i % 10) + " ";
    const std::vector<int32_t> all = CSTAQueuedSkillGroups(Queue(many.c_str()));
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), 5);
}

}  // namespace csta_queued_test_local
