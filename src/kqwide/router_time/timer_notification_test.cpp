#include "kqwide/router_time/timer_notification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/seams/peripheral_timer_notification.h"
#include "platform/clock.h"

namespace timer_notification_test_local {

// A DOS date-time from its raw fields (no range check, so that invalid fields can be packed).
uint32_t RawDos(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                uint32_t halfSeconds) {
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | halfSeconds;
}

// Records the fan-out to the peripherals in order: "peripheral <id> <date-time>" (the CTI blocks' share is
// shown by what their CTI servers receive, in cti_time_notification_test.cpp).
struct RecordingNotification : PeripheralTimerNotification {
    std::vector<std::string> calls;
    void TimerNotification(PeripheralBase& peripheral, uint32_t dosDateTime) override {
        calls.push_back("peripheral " + std::to_string(peripheral.GetPeripheralID()) + " " +
                        std::to_string(dosDateTime));
    }
};

class TimerNotificationTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetPeripheralTimerNotification(&recording);
    }
    void TearDown() override {
        SetPeripheralTimerNotification(nullptr);
        ModelTest::TearDown();
    }
    RecordingNotification recording;
};

// Each row: the notification's date-time, the seconds since 1970 and the half-hour flag every CTI block
// gets, and whether the date-to-file-time conversion is traced as failed (the notification goes out all
// the same, with 0 seconds).
TEST_F(TimerNotificationTest, ConversionsAndFanOut) {
    struct Case {
        const char* name;
        uint32_t dosDateTime;
        uint32_t seconds;
        bool newHalfHour;
        bool conversionFails;
    };
    const Case cases[] = {
        {"a half hour", RawDos(2026, 3, 10, 9, 30, 0), 1773135000u, true, false},
        {"the hour", RawDos(2026, 12, 31, 23, 0, 0), 1798758000u, true, false},
        {"inside a half hour, seconds doubled", RawDos(2026, 3, 10, 9, 44, 29), 1773135898u, false, false},
        {"the first DOS date-time", RawDos(1980, 1, 1, 0, 0, 0), 315532800u, true, false},
        {"month 13", RawDos(2026, 13, 10, 9, 30, 0), 0u, true, true},
        {"day 0", RawDos(2026, 3, 0, 9, 0, 0), 0u, true, true},
        {"30 February", RawDos(2026, 2, 30, 9, 15, 0), 0u, false, true},
        {"hour 24", RawDos(2026, 3, 10, 24, 0, 0), 0u, true, true},
        {"minute 60", RawDos(2026, 3, 10, 9, 60, 0), 0u, false, true},
        {"second 60", RawDos(2026, 3, 10, 9, 30, 30), 0u, true, true},
        {"zero", 0u, 0u, true, true},
    };
    block->AddPeripheral(5000, "a", 0);
    block->AddPeripheral(5001, "b", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording.calls.clear();
        outputs.displayed.clear();
        ProcessTimerNotification(*block, c.dosDateTime);
        const TimerNotificationTimes times = ConvertTimerNotification(c.dosDateTime);
        EXPECT_EQ(times.seconds, c.seconds);
        EXPECT_EQ(times.newHalfHour, c.newHalfHour);
        const std::vector<std::string> expected = {"peripheral 5000 " + std::to_string(c.dosDateTime),
                                                   "peripheral 5001 " + std::to_string(c.dosDateTime)};
        EXPECT_EQ(recording.calls, expected);
        EXPECT_EQ(Traced("Error from DosDateTimeToFileTime converting DOS time to FILETIME."),
                  c.conversionFails);
        EXPECT_FALSE(Traced("Error from SystemTimeToFileTime converting SYSTEM time to FILETIME."));
        if (!c.conversionFails) {
            uint64_t expectedFileTime = 0;
            ASSERT_TRUE(
                platform::CalendarToFileTime(platform::UnpackDosDateTime(c.dosDateTime), &expectedFileTime));
            EXPECT_EQ(ConvertTimerNotification(c.dosDateTime).fileTime, expectedFileTime);
        }
    }
}

// Without CTI blocks or peripherals the notification reaches nobody and changes nothing.
TEST_F(TimerNotificationTest, NoPeripheralsNoFanOut) {
    ProcessTimerNotification(*block, RawDos(2026, 3, 10, 9, 30, 0));
    EXPECT_TRUE(recording.calls.empty());
}

}  // namespace timer_notification_test_local
