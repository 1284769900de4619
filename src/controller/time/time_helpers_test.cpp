#include "controller/time/time_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>

#include "controller/model_test_support.h"
#include "platform/clock.h"

namespace time_helpers_test_local {

uint32_t Dos(int year, int month, int day, int hour, int minute, int second = 0) {
    platform::CalendarTime cal;
    cal.year = year;
    cal.month = month;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    return platform::PackDosDateTime(cal);
}

uint64_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
    platform::CalendarTime cal;
    cal.year = year;
    cal.month = month;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    uint64_t time = 0;
    EXPECT_TRUE(platform::CalendarToFileTime(cal, &time));
    return time;
}

TEST(TimeHelpersTest, ConversionsRoundAsTheirTableSays) {
    EXPECT_EQ(TimeToMilliseconds(4999), 0u);
    EXPECT_EQ(TimeToMilliseconds(5000), 1u);
    EXPECT_EQ(TimeToSeconds(4999999), 0u);
    EXPECT_EQ(TimeToSeconds(5000000), 1u);
    EXPECT_EQ(SecondsToTime(0), 0u);
    EXPECT_EQ(SecondsToTime(-3), 0u);
    EXPECT_EQ(SecondsToTime(2), 15000000u);
    EXPECT_EQ(AddSecondsToTime(100, 2), 20000100u);
    EXPECT_EQ(AddSecondsToTime(30000000, -2), 10000000u);
    EXPECT_EQ(GetSecondsBetween(25000000, 10000000), 2u);  // 1.5 s rounds up
    EXPECT_EQ(GetSecondsBetween(24999999, 10000000), 1u);
    EXPECT_EQ(TimeToMillisecondsRounded(0), 0u);
    EXPECT_EQ(TimeToMillisecondsRounded(1), 5u);
    EXPECT_EQ(MakeTime64(0x89ABCDEF, 0x01234567), 0x0123456789ABCDEFull);
    const uint8_t bytes[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ(ReadTime64(bytes), 0x0123456789ABCDEFull);
}

TEST(TimeHelpersTest, DateTimesCompareAndPrint) {
    const uint32_t a = Dos(2026, 3, 10, 9, 30), b = Dos(2026, 3, 10, 10, 0);
    EXPECT_EQ(CompareDateTime(kNoDosDateTime, kNoDosDateTime), 0);
    EXPECT_EQ(CompareDateTime(kNoDosDateTime, a), 1);
    EXPECT_EQ(CompareDateTime(b, a), 1);
    EXPECT_EQ(CompareDateTime(a, kNoDosDateTime), 2);
    EXPECT_EQ(CompareDateTime(a, b), 2);
    EXPECT_EQ(CompareDateTime(a, a), 3);
    EXPECT_EQ(FormatDOSDateTime(0), "01/01/1980 00:00:00");
    EXPECT_EQ(FormatDOSDateTime(Dos(2026, 3, 10, 9, 5, 58)), "03/10/2026 09:05:58");
    EXPECT_EQ(GetMinutesBetween(a, b), 30);
    EXPECT_EQ(GetMinutesBetween(b, a), -30);
    EXPECT_EQ(GetMinutesBetween(Dos(2026, 3, 10, 23, 50), Dos(2026, 3, 11, 0, 10)), 20) << "across midnight";
    EXPECT_EQ(GetMinutesBetween(kNoDosDateTime, a), 0);
    EXPECT_EQ(FormatFileTimeText(Utc(2026, 3, 10, 9, 5, 7) + 1230000), "2026-03-10 09:05:07.123");
    int32_t marker = 0;
    EXPECT_EQ(ToggleRTMarker(&marker), 0xFFAFBF7Du);
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(ToggleRTMarker(&marker), 0xFFAEBF7Du);
    EXPECT_EQ(marker, 0);
}

class ClockedTimeHelpersTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
    }
};

// Times from the controller clock and its zone delta only: the local date-time "now" and the seconds
// until a date-time are the same on every machine.
TEST_F(ClockedTimeHelpersTest, NowIsTheControllerClock) {
    info->SetCurrentTime(Utc(2026, 3, 10, 9, 0), -60);  // local 10:00
    uint32_t local = 0;
    ASSERT_TRUE(CurrentLocalDosDateTime(&local));
    EXPECT_EQ(local, Dos(2026, 3, 10, 10, 0));
    // The calendar seconds of 11:00 as a local time, less the zone delta, less those of now (10:00 local):
    // 11:00 comes out as a UTC time, two hours after 09:00 UTC.
    EXPECT_EQ(GetSecondsUntil(Dos(2026, 3, 10, 11, 0)), 7200);
    EXPECT_EQ(GetSecondsUntil(kNoDosDateTime), 0);
    EXPECT_EQ(GetElapsedSeconds(Utc(2026, 3, 10, 8, 59)), 60u);
    EXPECT_EQ(GetCurrentTimeMilliseconds(), (Utc(2026, 3, 10, 9, 0) + 50000) / 10000);
}

// ---- RoundIntervalTimes ----

int64_t Sum(const std::array<int32_t, 14>& d) {
    return std::accumulate(d.begin(), d.end(), int64_t{0});
}

// The interval length the helper settles on.
int32_t RoundedLength(int32_t length) {
    if (length >= 1799000 && length <= 1801000) return 1800000;
    return (length + 500) / 1000 * 1000;
}

// Over random durations and interval lengths (whole and quarter hours, lengths at the edges of the
// half-hour window, a short last interval of a day): every duration ends as whole seconds, never below its
// own whole seconds; when the whole seconds fit into the interval the results add up to it exactly, else
// they stay as they were; a duration without time stays 0 (only d8 takes what is left over); and the
// carry comes back unchanged or 0.
TEST(RoundIntervalTimesTest, WholeSecondsThatAddUpToTheInterval) {
    std::mt19937 random(20260310);
    const int32_t lengths[] = {1800000, 1799000, 1801000, 1798999, 1801001, 1799500, 900000,
                               899501,  900499,  60000,   1000,    0,       3600000, 1234567};
    for (int run = 0; run < 20000; ++run) {
        const int32_t length =
            run % 3 == 0 ? lengths[run % std::size(lengths)] : static_cast<int32_t>(random() % 1900000);
        std::array<int32_t, 14> in{};
        const int mode = run % 4;
        for (int32_t& d : in) {
            if (mode == 0) d = static_cast<int32_t>(random() % 300000);                          // anything
            if (mode == 1) d = random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % 200000);  // some empty
            if (mode == 2) d = static_cast<int32_t>(random() % 1000);  // below a second
        }
        if (mode == 3) {
            // A partition of the interval: the durations add up to it before rounding.
            int32_t left = length;
            for (int i = 0; i < 13; ++i) {
                in[i] = left > 0 ? static_cast<int32_t>(random() % (left / 4 + 1)) : 0;
                left -= in[i];
            }
            in[13] = left;
        }
        const int32_t carry = static_cast<int32_t>(random() % 1000);
        std::array<int32_t, 14> out = in;
        int32_t interval = length;
        const int32_t carryOut = RoundIntervalTimes(carry, &interval, out.data());
        SCOPED_TRACE("run " + std::to_string(run) + " length " + std::to_string(length));
        ASSERT_EQ(interval, RoundedLength(length));
        int64_t wholeSum = 0;
        for (int i = 0; i < 14; ++i) {
            const int32_t whole = in[i] - in[i] % 1000;
            wholeSum += whole;
            ASSERT_EQ(out[i] % 1000, 0) << "d" << i + 1;
            ASSERT_GE(out[i], whole) << "d" << i + 1;
            if (in[i] == 0 && i != 7) {
                ASSERT_EQ(out[i], 0) << "d" << i + 1;
            }
        }
        if (wholeSum <= interval) {
            ASSERT_EQ(Sum(out), interval);
        } else {
            for (int i = 0; i < 14; ++i) ASSERT_EQ(out[i], in[i] - in[i] % 1000);
        }
        ASSERT_TRUE(carryOut == carry || carryOut == 0);
    }
}

// Worked cases: the half-hour window, the first three, and the remainders ranked largest first.
TEST(RoundIntervalTimesTest, WorkedCases) {
    struct Case {
        const char* name;
        int32_t carry, length;
        std::array<int32_t, 14> in, out;
        int32_t lengthOut, carryOut;
    };
    const Case cases[] = {
        {"seconds left over go to the ranked group by remainder, largest first, before d14",
         0,
         10000,
         {0, 2400, 2700, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4900},
         {0, 3000, 3000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4000},
         10000,
         0},
        {"one second left over: the larger remainder of the ranked group takes it",
         0,
         9000,
         {0, 2400, 2700, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4900},
         {0, 2000, 3000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4000},
         9000,
         0},
        {"d4 above half a second takes its step first",
         0,
         5000,
         {0, 0, 0, 4600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         5000,
         0},
        {"what no duration claims goes to d8",
         7,
         9000,
         {1000, 0, 0, 0, 0, 0, 0, 2000, 0, 0, 0, 0, 0, 0},
         {1000, 0, 0, 0, 0, 0, 0, 8000, 0, 0, 0, 0, 0, 0},
         9000,
         7},
        {"within a second of the half hour the interval is the half hour",
         0,
         1799400,
         {1799000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1799000, 0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0},
         1800000,
         0},
        {"whole seconds beyond the interval stay as they are",
         0,
         2000,
         {1500, 1500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {1000, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         2000,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int32_t, 14> out = c.in;
        int32_t length = c.length;
        EXPECT_EQ(RoundIntervalTimes(c.carry, &length, out.data()), c.carryOut);
        EXPECT_EQ(length, c.lengthOut);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace time_helpers_test_local
