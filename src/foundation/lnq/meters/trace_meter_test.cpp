/*
 * Drives the meters both through their functions and through the console commands, under a
 * hand-set clock and the UTC zone, so that bucket changes, trace periods and printed times are
 * exact. The fixture installs the clock, clears the meters and only then initializes them, since
 * the day start is computed from the current time. Most listing tests build the same small sample
 * of counts and compare the command output character by character, so a change to a column width
 * or to the group order shows up as a failure. The fatal cases run in child processes, outside the
 * fixture.
 */
#include "foundation/lnq/meters/trace_meter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "foundation/command/reader.h"
#include "platform/clock.h"

namespace trace_meter_test_local {

// 2026-12-15 00:00:00 UTC (a Tuesday), in seconds since 1970.
constexpr int64_t kMidnight = 1797292800;

// Time stands still unless a test moves it. The tick never advances by itself, so a listing
// measures 0 ms of lock time and does not yield.
class SetClock : public platform::ClockSource {
  public:
    int64_t seconds = kMidnight;
    uint32_t tick = 1000;
    uint64_t FileTimeNow() override { return platform::FileTimeFromTimeT(seconds); }
    uint32_t TickCount() override { return tick; }
};

class TraceMeterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the meters start, because both the day start and the printed times use local
        // time.
        setenv("TZ", "UTC", 1);
        tzset();
        platform::SetClockSource(&clock_);
        // The clock needs its value before InitTraceMeters, which takes midnight of the current
        // day as the origin of the buckets.
        At(10, 0);
        // Drops whatever an earlier test in the same process left behind, since the groups are
        // global.
        TraceMeterResetForTest();
        InitTraceMeters(1);
    }
    void TearDown() override {
        TraceMeterResetForTest();
        // clock_ is a member of the fixture and is about to be destroyed, so the platform must
        // stop using it first.
        platform::SetClockSource(nullptr);
    }
    // Sets the time relative to the fixed midnight; day 1 with hour 9 gives kMidnight + 86400 +
    // 32400.
    void At(int hour, int minute, int64_t day = 0) {
        clock_.seconds = kMidnight + day * 86400 + hour * 3600 + minute * 60;
    }
    // Goes through the reader, so the tests also cover command names, short names and switch
    // parsing. The result is what the command wrote to the reader.
    std::string Run(const char* line) {
        std::string output;
        reader_.ExecuteLine(line, nullptr, &output);
        return output;
    }
    // Three groups: Link::Send (line 45), Peripheral::SetState (line 120) and Idle (line 7, never counted).
    void CountSample() {
        // 10:04 is minute 604 of the day and 10:06 is minute 606. They fall in different 5-minute
        // buckets (604 / 5 = 120, 606 / 5 = 121) but in the same 30-minute one (20), so the first
        // count drops out of the 5-minute column only.
        At(10, 4);
        TraceMeterCount("Peripheral::SetState", "Active", "/src/model/peripheral.cpp", 120, 0);
        At(10, 6);
        TraceMeterCount("Peripheral::SetState", "Active", "/src/model/peripheral.cpp", 120, 0);
        TraceMeterCountF("Peripheral::SetState", "/src/model/peripheral.cpp", 120, 0, "%s", "Offline");
        TraceMeterCountInt("Link::Send", 3, "src/link.cpp", 45, 0);
        // Setting a period creates the group and its element without counting, which gives the
        // listings a row of zeros.
        TraceMeterSetPeriod("Idle", 60, "x", "/opt/idle.cpp", 7);
        // 10:07 is still in bucket 121, so the listing keeps the 5-minute counts, while the
        // printed last update stays 10:06.
        At(10, 7);
    }

    SetClock clock_;
    Reader reader_;
};

// Stops at "Last" so that each test can add "Update" or "Reset", the word that /lastreset changes.
const char kHeading[] =
    "\nLine# Description                                   Key               5 Min.  30 Min.   Today    Total"
    "   GTotal Last";
const char kSeparator[] = "\n----- ----------------------------                  ----------  \n";
const std::string kDashes = std::string(112, '-') + "\n";

// Counts on both sides of a 5-minute boundary, then reads on the following day. Only two minutes
// lie between the counts, yet the 5-minute figure is 1, because buckets are fixed from midnight
// and do not slide with the last count.
TEST_F(TraceMeterTest, RollingCountsAlignToTheDayStart) {
    At(10, 4);
    TraceMeterCount("Peripheral::SetState", "Active", "/src/p.cpp", 120, 0);
    At(10, 6);
    TraceMeterCount("Peripheral::SetState", "Active", "/src/p.cpp", 120, 0);
    TraceMeterElement* element = TraceMeterFind("Peripheral::SetState", "Active", "/src/p.cpp", 120, 0);
    int expectedToday[] = {1, 2, 2, 2, 2};
    for (int i = 0; i < kTraceMeterCounts; ++i) {
        EXPECT_EQ(TraceMeterElementCount(element, i), expectedToday[i]) << i;
        EXPECT_EQ(TraceMeterGroupCount(element->m_Header, i), expectedToday[i]) << i;
    }
    // Read the next day: the rolling counts are 0, the totals stay.
    At(9, 0, 1);
    int expectedTomorrow[] = {0, 0, 0, 2, 2};
    for (int i = 0; i < kTraceMeterCounts; ++i) {
        EXPECT_EQ(TraceMeterElementCount(element, i), expectedTomorrow[i]) << i;
    }
    // One past the last valid index, for the five counts and then for the three bucket lengths.
    EXPECT_EQ(TraceMeterElementCount(element, 5), -1);
    EXPECT_EQ(TraceMeterGetBucketMinutes(3), -1);
    EXPECT_EQ(TraceMeterGetBucketMinutes(2), 1440);
}

TEST_F(TraceMeterTest, CountingNeedsRecordingButCheckCountsAlways) {
    TraceMeterDisable();
    TraceMeterCount("G", "off", "/a/b.cpp", 1, 0);
    // The call above must not even create the group, and the map is empty.
    EXPECT_EQ(TraceMeterFirstGroup(), nullptr);
    // The integer form of the check does nothing while recording is off.
    EXPECT_EQ(TraceMeterCountAndCheckInt("G", 5, 1, "/a/b.cpp", 1), 1);
    EXPECT_EQ(TraceMeterFirstGroup(), nullptr);
    // Unlike the integer form, the text form creates and counts its element while recording is
    // off. It answers 1 because the element has never been traced.
    EXPECT_EQ(TraceMeterCountAndCheck("G", "e", 1, "/a/b.cpp", 1), 1);
    TraceMeterElement* element = TraceMeterFind("G", "e", "/a/b.cpp", 1, 0);
    // TraceMeterFind creates an element it cannot find, so the count of 1 is what proves that it
    // returned the one used by the check.
    EXPECT_EQ(element->m_Counts.m_Count[4], 1);
    EXPECT_EQ(element->m_Header->m_FileName, "b.cpp");
}

TEST_F(TraceMeterTest, CheckAnswersOncePerTracePeriod) {
    // The count flag is 0 throughout, so only the period logic is exercised. A new element has
    // last trace time 0, which is longer ago than the period.
    EXPECT_EQ(TraceMeterCountAndCheck("G", "e", 0, "/a/b.cpp", 1), 1);
    EXPECT_EQ(TraceMeterCountAndCheck("G", "e", 0, "/a/b.cpp", 1), 0);
    clock_.seconds += 3600;
    // Exactly 3600 seconds is not enough; the period must be exceeded, so the answer turns to 1
    // one second later.
    EXPECT_EQ(TraceMeterCountAndCheck("G", "e", 0, "/a/b.cpp", 1), 0);
    clock_.seconds += 1;
    EXPECT_EQ(TraceMeterCountAndCheck("G", "e", 0, "/a/b.cpp", 1), 1);
    // The check just before stamped the current second, so without this clearing the next answer
    // would be 0.
    TraceMeterClearTraced("G", "e", "/a/b.cpp", 1);
    EXPECT_EQ(TraceMeterCountAndCheck("G", "e", 0, "/a/b.cpp", 1), 1);
    TraceMeterSetPeriodInt("G", 10, 7, "/a/b.cpp", 1);
    TraceMeterMarkTracedInt("G", 7, "/a/b.cpp", 1);
    // Eleven seconds exceed the period of 10 set for this element but not the default of 3600, so
    // the answer shows that the set period is used.
    clock_.seconds += 11;
    EXPECT_EQ(TraceMeterCountAndCheckInt("G", 7, 0, "/a/b.cpp", 1), 1);
    // The line is part of the group key, and of the element key only when asked for.
    TraceMeterCount("G", "e", "/a/b.cpp", 2, 1);
    EXPECT_NE(TraceMeterFind("G", "e", "/a/b.cpp", 2, 1), TraceMeterFind("G", "e", "/a/b.cpp", 1, 0));
}

// The less obvious cases: "[x" has no closing bracket and matches as plain text; "*b" against
// "aXbXb" must give up the first b and go on to the last; "a*b?" fails on "abcbdx" because two
// characters follow the last b.
TEST_F(TraceMeterTest, WildcardMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        int match;
    } cases[] = {
        {"Peripheral::SetState", "Periph*", 1},
        {"Peripheral::SetState", "*State", 1},
        {"Peripheral::SetState", "[A-O]*", 0},
        {"Peripheral::SetState", "[^A-O]*", 1},
        {"Peripheral::SetState", "", 1},
        {"Peripheral::SetState", "*", 1},
        {"Peripheral::SetState", "periph*", 0},
        {"Peripheral::SetState", "Peripheral", 0},
        {"abc", "a?c", 1},
        {"ac", "a?c", 0},
        {"a*c", "a\\*c", 1},
        {"abc", "a\\*c", 0},
        {"abcbd", "a**b?", 1},
        {"abcbdx", "a*b?", 0},
        {"x", "[xyz]", 1},
        {"", "?", 0},
        {"[x", "[x", 1},
        {"ab", "a*b*", 1},
        {"aXbXb", "*b", 1},
        {"abab", "*a?*b", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TraceMeterMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    }
}

// A pattern of many '*' against a long element text that it does not match answers at once rather than
// trying every way of spreading the text over the '*' (with the meter lock held meanwhile).
TEST_F(TraceMeterTest, WildcardMatchWithManyStarsEndsPromptly) {
    // The text is as long as the printf forms can make an element text. It has no b, so the first
    // pattern fails only at its last character, the costliest case for a matcher that retries
    // every star.
    const std::string text(127, 'a');
    EXPECT_EQ(TraceMeterMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"), 0);
    EXPECT_EQ(TraceMeterMatch((text + "b").c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"), 1);
}

TEST_F(TraceMeterTest, ListingRefusedWhileRecordingIsOffAndEmptyOnceEnabled) {
    TraceMeterDisable();
    EXPECT_EQ(Run("list_trace_meters"), "Error: Not a valid cmd for this process\n");
    // The refused command must leave recording off, which the next line checks.
    EXPECT_EQ(Run("ctm /enable /disable"), "Can't specify /enable and /disable.\n");
    EXPECT_FALSE(TraceMeterRecordingOn());
    EXPECT_EQ(Run("control_trace_meters /enable"), "");
    EXPECT_TRUE(TraceMeterRecordingOn());
    // With no groups the dashes follow the heading directly, and the sums are still printed as
    // zeros.
    EXPECT_EQ(Run("ltm"),
              std::string(kHeading) + "Update" + kSeparator + kDashes +
                  "                                                                           0        0"
                  "        0        0        0\n");
}

// The rows come in the order of the group map, not of creation: Link::Send is counted after
// Peripheral::SetState but listed first. The 5-minute sum is 1 + 2 + 0 = 3 and the others are 1 +
// 3 + 0 = 4.
TEST_F(TraceMeterTest, GroupListingGolden) {
    CountSample();
    std::string expected = std::string(kHeading) + "Update" + kSeparator +
                           "45    Link::Send                                                           1     "
                           "   1        1        1        1 "
                           "Tue Dec 15 10:06:00 2026\n"
                           "    FILE=link.cpp\n"
                           "120   Peripheral::SetState                                                 2     "
                           "   3        3        3        3 "
                           "Tue Dec 15 10:06:00 2026\n"
                           "    FILE=peripheral.cpp\n"
                           "7     Idle                                                                 0     "
                           "   0        0        0        0 "
                           "NEVER\n"
                           "    FILE=idle.cpp\n" +
                           kDashes +
                           "                                                                           3     "
                           "   4        4        4        4\n";
    EXPECT_EQ(Run("ltm /file"), expected);
    std::string paths = Run("ltm /path /file /desc Periph*");
    EXPECT_NE(paths.find("    PATH=/src/model/peripheral.cpp\n"), std::string::npos) << paths;
    EXPECT_EQ(paths.find("FILE="), std::string::npos);
    EXPECT_EQ(paths.find("Link::Send"), std::string::npos);
    // The frozen tick makes the elapsed time exactly 0, so it appears here only because /stats
    // asks for it.
    EXPECT_NE(Run("ltm /stats").find("Milliseconds to Process Request: 0\n"), std::string::npos);
}

TEST_F(TraceMeterTest, ElementListingGoldenHidesZeroAndRefusesReset) {
    CountSample();
    std::string elements =
        "45    Link::Send                                    3                      1        1        1      "
        "  1        1 "
        "Tue Dec 15 10:06:00 2026\n"
        "120   Peripheral::SetState                          Active                 1        2        2      "
        "  2        2 "
        "Tue Dec 15 10:06:00 2026\n"
        "120   Peripheral::SetState                          Offline                1        1        1      "
        "  1        1 "
        "Tue Dec 15 10:06:00 2026\n";
    std::string sums =
        "                                                                           3        4        4      "
        "  4        4\n";
    // Element x of group Idle has a grand total of 0 and is left out.
    EXPECT_EQ(Run("ltm /nozero /key *"),
              std::string(kHeading) + "Update" + kSeparator + elements + kDashes + sums);

    std::string refused = Run("ltm /key * /reset /nozero");
    size_t refusals = 0;
    for (size_t at = refused.find("\n/reset not allowed when 'key' specified."); at != std::string::npos;
         at = refused.find("\n/reset not allowed when 'key' specified.", at + 1)) {
        ++refusals;
    }
    // One refusal for each of the three listed elements; the hidden zero element adds none.
    EXPECT_EQ(refusals, 3u);
    // Listing again with the same result proves that the refused reset changed nothing.
    EXPECT_EQ(Run("ltm /nozero /key *"),
              std::string(kHeading) + "Update" + kSeparator + elements + kDashes + sums);
}

TEST_F(TraceMeterTest, ResetClearsAllButTheGrandTotal) {
    CountSample();
    Run("ltm /reset /desc Peripheral*");
    // Reset is given for the group, then read back on one of its elements. The time shown is
    // 10:07, when the reset ran, and only the grand total of 2 remains.
    std::string after = Run("ltm /lastreset /key Active");
    EXPECT_EQ(after, std::string(kHeading) + "Reset" + kSeparator +
                         "120   Peripheral::SetState                          Active                 0       "
                         " 0        0        0 "
                         "       2 Tue Dec 15 10:07:00 2026\n" +
                         kDashes +
                         "                                                                           0       "
                         " 0        0        0"
                         "        2\n");
    TraceMeterElement* element =
        TraceMeterFind("Peripheral::SetState", "Active", "/src/model/peripheral.cpp", 120, 0);
    EXPECT_EQ(element->m_Counts.m_ResetCount, 1);
    // The group keeps its own grand total of 3: two for Active and one for Offline.
    EXPECT_EQ(element->m_Header->m_Counts.m_Count[4], 3);
    // The other groups are untouched.
    EXPECT_EQ(TraceMeterFind("Link::Send", "3", "src/link.cpp", 45, 0)->m_Counts.m_Count[3], 1);
}

// Each statement runs in a child process, so its exit does not end the test run. A path ending in
// a slash has no file name to split off, which is fatal when the group is created. The expected
// code is masked because an exit status carries only its low 8 bits.
TEST(TraceMeterDeathTest, UnsplittablePathAndDestructionAreFatal) {
    EXPECT_EXIT(
        {
            InitTraceMeters(1);
            TraceMeterCount("G", "e", "/dir/", 1, 0);
        },
        ::testing::ExitedWithCode(static_cast<int>(kLnqFailExitCode & 0xFF)), "");
    EXPECT_EXIT({ delete new TraceMeterElement(); },
                ::testing::ExitedWithCode(static_cast<int>(kLnqFailExitCode & 0xFF)), "");
}

}  // namespace trace_meter_test_local
