/*
 * Checks that the installed provider passes a notification on to a Peripheral and drops it for
 * another kind, judged by the traced lines.
 */
#include "model/peripheral_time/peripheral_time_notification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/test_peripheral_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"

namespace peripheral_time_notification_test_local {

using namespace peripheral_test;

class PeripheralTimeNotificationTest : public PeripheralFixture {};

TEST_F(PeripheralTimeNotificationTest, EveryPeripheralOfTheModelTakesTheNotification) {
    InstallPeripheralTimerNotification();
    Peripheral acd(5000, "ACD", 5);
    TestPeripheral plain(6000, "PLAIN", 5);
    GetPeripheralTimerNotification().TimerNotification(acd, 0x5A8E6000);
    GetPeripheralTimerNotification().TimerNotification(plain, 0x5A8E6000);
    // The exact match of one line also shows that the plain peripheral traced nothing.
    EXPECT_EQ(traces,
              std::vector<std::string>{"Peripheral::TimerNotification - For Peripheral 5000. Is the QTF "
                                       "providing the Half-Hour!!!!!"});
    // The provider would otherwise stay installed for the tests that follow.
    SetPeripheralTimerNotification(nullptr);
}

}  // namespace peripheral_time_notification_test_local
