#include "cti/cti_time_notification.h"

#include <gtest/gtest.h>

#include "cti/cti_test_fixture.h"
#include "kqwide/router_time/timer_notification.h"

namespace cti_time_notification_test_local {

using cti_test::CtiTest;

// The central controller's timer notification reaches every CTI block as its CTI_TIME_NOTIFICATION_EVENT
// (type 6): the CTI number, the seconds since 1970 of the date-time (no zone applied) and the half-hour
// flag.
TEST_F(CtiTest, TheTimerNotificationReachesEveryBlock) {
    MakeBlock();
    auto* second = new CTICtrlBlock(2, 41, "tlqsrv2");
    second->Register();
    CTICtrlBlock::AddBlock(second);
    // 10 March 2026 09:30:00 and 09:44:58.
    const uint32_t halfHour = (2026u - 1980) << 25 | 3u << 21 | 10u << 16 | 9u << 11 | 30u << 5;
    const uint32_t inside = (2026u - 1980) << 25 | 3u << 21 | 10u << 16 | 9u << 11 | 44u << 5 | 29u;
    ProcessTimerNotification(*block, halfHour);
    ProcessTimerNotification(*block, inside);
    ASSERT_EQ(sent.size(), 4u);
    const std::vector<std::vector<int32_t>> words = {
        {1, 1773135000, 1}, {2, 1773135000, 1}, {1, 1773135898, 0}, {2, 1773135898, 0}};
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].type, 6);
        EXPECT_EQ(sent[i].handle, i % 2 == 0 ? cti_test::kCtiHandle : 41);
        EXPECT_EQ(sent[i].words, words[i]);
    }
}

}  // namespace cti_time_notification_test_local
