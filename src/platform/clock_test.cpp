/*
 * Checks the clock conversions in both directions against fixed instants, the refusal of bad
 * calendar fields, the DOS packing and the swapping of the clock source. Cal builds the calendar
 * inputs, and FakeClock replaces the system clocks in one test. That test has to restore them,
 * because the source is shared by the whole process.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace clock_test_local {

using platform::CalendarTime;

// dayOfWeek stays 0 here; CalendarToFileTime does not read it, and the first test compares it with
// a separate expected value.
CalendarTime Cal(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    CalendarTime c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    c.millisecond = ms;
    return c;
}

TEST(Clock, CalendarAndFileTimeConvertBothWays) {
    const struct {
        CalendarTime cal;
        uint64_t fileTime;
        int dayOfWeek;
    } cases[] = {
        {Cal(1601, 1, 1), 0, 1},
        {Cal(1970, 1, 1), 116444736000000000ULL, 4},
        {Cal(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ULL, 2},
        {Cal(2026, 12, 13, 13, 28, 47, 5), 134416421270050000ULL, 0},
    };
    for (const auto& c : cases) {
        uint64_t fileTime = 0;
        ASSERT_TRUE(platform::CalendarToFileTime(c.cal, &fileTime));
        EXPECT_EQ(fileTime, c.fileTime) << c.cal.year;
        CalendarTime back;
        ASSERT_TRUE(platform::FileTimeToCalendar(c.fileTime, &back));
        EXPECT_EQ(back.year, c.cal.year);
        EXPECT_EQ(back.month, c.cal.month);
        EXPECT_EQ(back.day, c.cal.day);
        EXPECT_EQ(back.hour, c.cal.hour);
        EXPECT_EQ(back.minute, c.cal.minute);
        EXPECT_EQ(back.second, c.cal.second);
        EXPECT_EQ(back.millisecond, c.cal.millisecond);
        EXPECT_EQ(back.dayOfWeek, c.dayOfWeek) << c.cal.year;
    }
}

TEST(Clock, InvalidCalendarFieldsAreRefused) {
    uint64_t out = 0;
    // 2001 has no 29 February, while 2000, accepted below, is a leap year by the 400-year rule.
    // The other refused values lie one past a limit.
    EXPECT_FALSE(platform::CalendarToFileTime(Cal(2001, 2, 29), &out));
    EXPECT_FALSE(platform::CalendarToFileTime(Cal(1600, 12, 31), &out));
    EXPECT_FALSE(platform::CalendarToFileTime(Cal(2000, 13, 1), &out));
    EXPECT_FALSE(platform::CalendarToFileTime(Cal(2000, 1, 1, 24), &out));
    EXPECT_TRUE(platform::CalendarToFileTime(Cal(2000, 2, 29), &out));
    CalendarTime cal;
    // The largest 64-bit file time falls tens of thousands of years after 1601, beyond year 30827.
    EXPECT_FALSE(platform::FileTimeToCalendar(0xFFFFFFFFFFFFFFFFULL, &cal));
}

TEST(Clock, TimeTAndSystemClockConversions) {
    EXPECT_EQ(platform::FileTimeFromTimeT(0), platform::kFileTimeUnixEpoch);
    EXPECT_EQ(
        platform::TimeTFromFileTime(platform::kFileTimeUnixEpoch + 15 * platform::kFileTimeUnitsPerSecond),
        15);
    EXPECT_EQ(platform::TimeTFromFileTime(0), -11644473600LL);
    // One second before 1601-01-01 is clamped to 0 rather than wrapping to a huge unsigned value.
    EXPECT_EQ(platform::FileTimeFromTimeT(-11644473601LL), 0u);
    // The final digits 1234 are below a millisecond, so the round trip shows that single 100 ns
    // units survive.
    const uint64_t fileTime = 134101109270051234ULL;
    EXPECT_EQ(platform::FileTimeFromSystemClock(platform::SystemClockFromFileTime(fileTime)), fileTime);
}

TEST(Clock, DosDateTimePacksDateHighAndHalvedSecondsLow) {
    const uint32_t packed = platform::PackDosDateTime(Cal(2026, 12, 13, 13, 28, 47));
    EXPECT_EQ(packed >> 16, static_cast<uint32_t>((2026 - 1980) << 9 | 12 << 5 | 13));
    EXPECT_EQ(packed & 0xFFFF, static_cast<uint32_t>(13 << 11 | 28 << 5 | 23));
    const CalendarTime back = platform::UnpackDosDateTime(packed);
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.day, 13);
    EXPECT_EQ(back.hour, 13);
    EXPECT_EQ(back.minute, 28);
    EXPECT_EQ(back.second, 46);
    // A later date compares greater as an unsigned value.
    EXPECT_GT(platform::PackDosDateTime(Cal(2027, 1, 1)), packed);
}

class FakeClock : public platform::ClockSource {
  public:
    uint64_t FileTimeNow() override { return 42; }
    // Sixteen ticks before the wrap, so a later reading of 0x20 lies past it.
    uint32_t TickCount() override { return 0xFFFFFFF0u; }
};

TEST(Clock, ClockSourceIsReplaceableAndTickDifferencesSurviveTheWrap) {
    FakeClock fake;
    platform::SetClockSource(&fake);
    EXPECT_EQ(platform::FileTimeNow(), 42u);
    const uint32_t start = platform::TickCount();
    // The fake is a local object, so the system clocks must be back before it goes out of scope.
    platform::SetClockSource(nullptr);
    EXPECT_NE(platform::FileTimeNow(), 42u);
    // Modulo 2^32, 0x20 - 0xFFFFFFF0 is 16 ticks up to the wrap plus 32 after it, 48 in all.
    EXPECT_EQ(static_cast<uint32_t>(0x20u - start), 0x30u);  // wrapped tick minus start: elapsed ms
}

TEST(Clock, LocalCalendarFollowsTheTimeZone) {
    CalendarTime utc;
    CalendarTime local;
    const uint64_t fileTime = 134416421270050000ULL;
    ASSERT_TRUE(platform::FileTimeToCalendar(fileTime, &utc));
    ASSERT_TRUE(platform::FileTimeToLocalCalendar(fileTime, &local));
    EXPECT_EQ(local.millisecond, utc.millisecond);
    EXPECT_EQ(local.minute % 15, utc.minute % 15);  // zones differ by whole quarter hours
}

}  // namespace clock_test_local
