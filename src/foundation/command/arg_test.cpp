/*
 * Checks number and date parsing through tables of input texts, and the given flag of argument
 * objects through direct calls. The parser tests compare the exact error text as well as the
 * result. The argument objects here have no command, so their errors go to standard output, where
 * one test captures the boolean's message.
 */
#include "foundation/command/arg.h"

#include <gtest/gtest.h>

#include <ctime>

namespace arg_test_local {

// min and max count only when useRange is 1, and value only when ok is 1; error is compared in
// both cases, so a success has to leave the text empty.
struct NumberCase {
    const char* text;
    int useRange;
    int32_t min;
    int32_t max;
    int ok;
    int32_t value;
    const char* error;
};

TEST(ParseNumberTest, DecimalThenHexadecimalWithRangeAndLimits) {
    const NumberCase cases[] = {
        {"16", 0, 0, 0, 1, 16, ""},
        {"0x10", 0, 0, 0, 1, 16, ""},
        {"ff", 0, 0, 0, 1, 255, ""},  // base 16 is tried without a prefix too
        {"-5", 0, 0, 0, 1, -5, ""},
        {" 7", 0, 0, 0, 1, 7, ""},
        {"99999999999", 0, 0, 0, 1, INT32_MAX, ""},  // beyond 32 bits: the nearest limit
        {"-99999999999", 0, 0, 0, 1, INT32_MIN, ""},
        {"12g", 0, 0, 0, 0, 0, "Invalid number: 12g"},
        {"", 0, 0, 0, 0, 0, "Invalid number: "},
        {"7 ", 0, 0, 0, 0, 0, "Invalid number: 7 "},
        {"0", 1, 1, 100000000, 0, 0, "Value of 0 too small. Minimum is 1."},
        {"256", 1, 0, 255, 0, 0, "Value of 256 too large. Maximum is 255."},
        {"-1", 1, 0, 255, 0, 0, "Value of -1 too small. Minimum is 0."},
        {"255", 1, 0, 255, 1, 255, ""},
    };
    for (const NumberCase& c : cases) {
        int32_t value = 0;
        std::string error;
        EXPECT_EQ(c.ok, ParseNumber(c.text, c.useRange, c.min, c.max, &value, &error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }
}

// Expected times come from mktime too, so the tests do not depend on the time zone of the machine.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

// The years 39 and 40 lie on the two sides of the century split; 12am must give hour 0, while
// 12:30 pM must stay at hour 12.
TEST(ParseDateTimeTest, FormsYearsAndMeridiem) {
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"12/31/99 11:59:59 PM", LocalSeconds(1999, 12, 31, 23, 59, 59)},
        {"1/2/39", LocalSeconds(2039, 1, 2, 0, 0, 0)},
        {"1/2/40", LocalSeconds(1940, 1, 2, 0, 0, 0)},
        {" 3 / 4 / 2021_10:05 ", LocalSeconds(2021, 3, 4, 10, 5, 0)},
        {"3/4/2021 12am", LocalSeconds(2021, 3, 4, 0, 0, 0)},
        {"3/4/2021 12:30 pM", LocalSeconds(2021, 3, 4, 12, 30, 0)},
        {"3/4/2021 7", LocalSeconds(2021, 3, 4, 7, 0, 0)},
    };
    for (const Case& c : cases) {
        int64_t seconds = 0;
        std::string error;
        EXPECT_EQ(1, ParseDateTime(c.text, &seconds, &error)) << c.text << ": " << error;
        EXPECT_EQ(c.expected, seconds) << c.text;
    }
}

// The texts fail at different stages: "1/1" and "10:" while the form is read, month 13 and hour 25
// in the range test, and 2/30 only after mktime has turned it into March 1.
TEST(ParseDateTimeTest, RejectsMissingPartsAndDatesThatDoNotExist) {
    for (const char* text : {"2/30/2020", "13/1/2020", "1/1", "1/1/2020 25:00", "1/1/2020 10:00 XM",
                             "1-1-2020", "1/1/2020 10:", ""}) {
        int64_t seconds = 0;
        std::string error;
        EXPECT_EQ(0, ParseDateTime(text, &seconds, &error)) << text;
        EXPECT_EQ(std::string("Invalid date/time: ") + text, error);
    }
}

TEST(ArgTest, GivenFlagsAndBooleanRefusesAWord) {
    ArgNumber number(0, 10);
    // SetDefault does not check the range, so the default can be a value outside 0 to 10 that no
    // word could set.
    number.SetDefault(-1);
    EXPECT_EQ(0, number.IsSet());
    EXPECT_EQ(-1, number.Value());
    EXPECT_EQ(0, number.SetValue("11"));
    EXPECT_EQ(0, number.IsSet());
    EXPECT_EQ(1, number.SetValue("0xA"));
    EXPECT_EQ(10, number.Value());
    EXPECT_EQ(1, number.IsSet());

    testing::internal::CaptureStdout();
    ArgBOOL flag;
    EXPECT_EQ(0, flag.SetValue("yes"));
    EXPECT_EQ("Illegal to set a boolean argument. yes\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, flag.IsSet());
    // Clearing the flag still counts as given, which is how "/noname" differs from an absent
    // switch.
    flag.SetBool(0);
    EXPECT_EQ(1, flag.IsSet());
    EXPECT_EQ(0, flag.Value());

    ArgNumberArray numbers;
    EXPECT_EQ(1, numbers.SetValue("1"));
    EXPECT_EQ(1, numbers.SetValue("-2"));
    EXPECT_EQ((std::vector<int32_t>{1, -2}), numbers.Values());
    EXPECT_EQ(ARG_NUMBER_ARRAY, numbers.Type());
    EXPECT_EQ(1, numbers.IsArray());
}

}  // namespace arg_test_local
