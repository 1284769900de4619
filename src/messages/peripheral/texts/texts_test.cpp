/*
 * Tests the date, age and packed-time texts and the dial number check. The time tests run on a
 * fixture that installs a clock standing still at 14 December 2026, 10:00:00 UTC, so ages and
 * comparisons come out the same on each run; a test moves time by setting the clock's `now`. The
 * dial number test needs no clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/peripheral/texts/date_time_text.h"
#include "messages/peripheral/texts/dial_number.h"
#include "platform/clock.h"

namespace texts_test_local {

class FixedClock : public platform::ClockSource {
  public:
    uint64_t now = 0;
    uint64_t FileTimeNow() override { return now; }
    uint32_t TickCount() override { return 0; }
};

// An impossible date fails the running test but does not stop it; the result then comes from
// whatever the conversion left in `fileTime`.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
    platform::CalendarTime cal;
    cal.year = year;
    cal.month = month;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    uint64_t fileTime = 0;
    EXPECT_TRUE(platform::CalendarToFileTime(cal, &fileTime));
    return fileTime;
}

// Packs by hand without checking the fields, so tests can build values such as 30 February or
// month 13 that a conversion would refuse. Odd seconds lose one: 59 is stored as 29 and reads back
// as 58.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
           static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
}

class DateTimeTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock.now = FileTimeOf(2026, 12, 14, 10, 0, 0);
        platform::SetClockSource(&clock);
    }
    // The clock is a member of the fixture and dies with it, so its registration must end first.
    void TearDown() override { platform::SetClockSource(nullptr); }
    FixedClock clock;
};

TEST_F(DateTimeTextTest, FileTimesAndTheirAges) {
    char text[kFileTimeTextSize];
    EXPECT_STREQ(FormatFileTime(0, text, 1), "--");
    EXPECT_STREQ(FormatFileTime(0, text, 0), "--");
    const uint64_t second = 10000000ULL;
    // Positive values lie in the past, negative ones in the future. The pairs 120 and 121, 7199
    // and 7201 sit on both sides of a change of unit.
    struct Case {
        int64_t secondsAgo;
        const char* age;
    };
    const std::vector<Case> cases = {
        {90, " (90 sec)"},   {120, " (120 sec)"},       {121, " (2.0 min)"}, {7199, " (119.9 min)"},
        {7201, " (2.0 hr)"}, {3 * 86400, " (3.0 day)"}, {-30, " (+30 sec)"}, {0, " (0 sec)"},
    };
    for (const Case& c : cases) {
        // For -30 the product turns into a huge unsigned number, and the wrapping subtraction then
        // adds 30 seconds to the clock.
        const uint64_t time = clock.now - static_cast<uint64_t>(c.secondsAgo * static_cast<int64_t>(second));
        FormatFileTime(time, text, 1);
        const std::string full = text;
        // The date and time are separated by a space at index 5; searching from 6 finds the one
        // before the age.
        EXPECT_EQ(full.substr(full.find(' ', 6)), c.age) << c.secondsAgo;
    }
    EXPECT_STREQ(FormatFileTime(FileTimeOf(2026, 3, 7, 8, 9, 5), text, 0), "03/07 08:09:05");
    EXPECT_STREQ(FormatFileTime(FileTimeOf(2026, 12, 14, 9, 58, 30), text, 1), "12/14 09:58:30 (90 sec)");
    // A failed conversion returns before the age is added, even though an age was asked for.
    EXPECT_STREQ(FormatFileTime(~0ULL, text, 1), "Invalid");
}

TEST_F(DateTimeTextTest, PackedTimesMoveAcrossMidnightAndBack) {
    struct Case {
        uint32_t from;
        int16_t minutes;
        uint32_t to;
    };
    // Covers midnight in both directions, the year's end, and 29 February of a leap year. The
    // seconds are even, so the way back restores the exact value.
    const std::vector<Case> cases = {
        {Packed(2026, 12, 14, 23, 45, 0), 30, Packed(2026, 12, 15, 0, 15, 0)},
        {Packed(2026, 12, 15, 0, 10, 0), -15, Packed(2026, 12, 14, 23, 55, 0)},
        {Packed(2026, 12, 31, 23, 50, 58), 15, Packed(2027, 1, 1, 0, 5, 58)},
        {Packed(2028, 2, 28, 23, 30, 0), 60, Packed(2028, 2, 29, 0, 30, 0)},
        {Packed(2026, 12, 14, 12, 0, 0), 0, Packed(2026, 12, 14, 12, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddMinutesToPackedTime(c.from, c.minutes), c.to) << c.minutes;
        // and back again: a time packs and unpacks to itself
        EXPECT_EQ(AddMinutesToPackedTime(c.to, static_cast<int16_t>(-c.minutes)), c.from) << c.minutes;
    }
    EXPECT_EQ(AddMinutesToPackedTime(Packed(2026, 2, 30, 10, 0, 0), 5),
              kPackedTimeInvalid);  // no 30 February
    EXPECT_EQ(AddMinutesToPackedTime(Packed(2026, 13, 1, 10, 0, 0), 5), kPackedTimeInvalid);
    EXPECT_EQ(AddMinutesToPackedTime(Packed(2026, 1, 1, 24, 0, 0), 5), kPackedTimeInvalid);
    // Lands on 31 December 1979, a valid file time that the packed form cannot hold; the next case
    // runs into 2108 at the other end.
    EXPECT_EQ(AddMinutesToPackedTime(Packed(1980, 1, 1, 0, 10, 0), -15), kPackedTimeInvalid);
    EXPECT_EQ(AddMinutesToPackedTime(Packed(2107, 12, 31, 23, 55, 0), 10), kPackedTimeInvalid);
}

TEST_F(DateTimeTextTest, APackedTimeIsReachedAtItsUtcMinute) {
    clock.now = FileTimeOf(2026, 12, 14, 23, 59, 59);
    const uint32_t midnight = Packed(2026, 12, 15, 0, 0, 0);
    EXPECT_EQ(IsPackedTimeReached(midnight), 0);
    // The clock's 23:59:59 packs to 23:59:58, so the two values are equal, and equal counts as
    // reached.
    EXPECT_EQ(IsPackedTimeReached(Packed(2026, 12, 14, 23, 59, 58)), 1);
    clock.now = FileTimeOf(2026, 12, 15, 0, 0, 0);
    EXPECT_EQ(IsPackedTimeReached(midnight), 1);
    EXPECT_EQ(IsPackedTimeReached(AddMinutesToPackedTime(midnight, 1)), 0);
}

TEST(DialNumberTest, DigitsWithAnOptionalLeadingPlus) {
    struct Case {
        std::string text;
        size_t length;
        bool valid;
    };
    // "12x" passes with length 2 and "abc" with length 0, because characters beyond the length are
    // not looked at. In "++1" the second plus is no longer in first place.
    const std::vector<Case> cases = {
        {"", 0, true},      {"+", 1, true},        {"0", 1, true},           {"+12a", 4, false},
        {"12+3", 4, false}, {"+4930123", 8, true}, {"9175551234", 10, true}, {"12x", 2, true},
        {"++1", 3, false},  {" 12", 3, false},     {"abc", 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidDialNumber(c.text.c_str(), c.length), c.valid) << c.text;
}

}  // namespace texts_test_local
