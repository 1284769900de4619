/*
 * Checks metering against counters held in a local map, so no XRB client counting is needed. The
 * fixture installs the four functions below, and each enable, clear and disable call is logged in
 * g_Calls for the order checks. One test checks the text of single lines, one takes a timer
 * through start, report and stop, and one covers a listed class without a table.
 */
#include "controller/metering/message_metering.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "transport/xrb/xrb_client.h"

namespace message_metering_test_local {

// Per-class counters of our own in place of the XRB client's.
std::map<uint8_t, XRBClassStatistics> g_Tables;
// Get is not logged, so the expected call lists hold no entry for it.
std::vector<std::string> g_Calls;

int Enable(uint8_t c) {
    g_Calls.push_back("enable " + std::to_string(c));
    // Indexing the map creates the table on the first enable and leaves an existing one as it is.
    g_Tables[c];
    return 1;
}
// The pointer leads into the map and holds until Disable or SetUp erases the entry.
XRBClassStatistics* Get(uint8_t c) {
    auto it = g_Tables.find(c);
    return it != g_Tables.end() ? &it->second : nullptr;
}
int Clear(uint8_t c) {
    g_Calls.push_back("clear " + std::to_string(c));
    // The statistics are reset in place and the type pointers stay, so a test sees the clearing in
    // its own object.
    if (XRBClassStatistics* table = Get(c))
        for (XRBStatistics*& type : table->types)
            if (type != nullptr) *type = XRBStatistics();
    return 1;
}
int Disable(uint8_t c) {
    g_Calls.push_back("disable " + std::to_string(c));
    g_Tables.erase(c);
    return 1;
}

class MessageMeteringTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        const ClassCounters counters = {&Enable, &Get, &Clear, &Disable};
        MessageMetering::SetCounters(&counters);
        g_Tables.clear();
        g_Calls.clear();
    }
    void TearDown() override {
        // Stop comes before the counters are restored, so that its disable calls reach the local
        // functions and not the XRB client. It also empties the static list and removes the timer,
        // which would otherwise carry over into the next test.
        MessageMetering::Stop();
        MessageMetering::SetCounters(nullptr);
        ModelTest::TearDown();
    }
    std::vector<std::string> Traces() const {
        std::vector<std::string> texts;
        for (const auto& record : outputs.displayed) texts.push_back(LnqPlainEventText(record.data()));
        return texts;
    }
};

TEST(MessageMeteringLine, GoldenValues) {
    struct Case {
        uint32_t count;
        uint64_t elapsedMs;
        uint64_t kernel;
        uint64_t user;
        const char* line;
    };
    // In the second case 2 ms are 0.002 s, which prints as 0.00 in the seconds column but as 2.00
    // in the average, and 10,000 CPU units are 1.00 ms. The last two cases lie on both sides of
    // the skip limit.
    const Case cases[] = {
        {3, 1500, 1000000, 2000000, "   10    7        3       1.50      500.00   100.00"},
        {1, 2, 0, 10000, "   10    7        1       0.00        2.00     1.00"},
        {0, 10000000, 0, 0, ""},  // no count and at most 10,000,000 ms: skipped
        {0, 10000001, 0, 0, "   10    7        0     10000.00        0.00     0.00"},
    };
    for (const Case& c : cases) {
        XRBStatistics statistics;
        statistics.count = c.count;
        statistics.totalElapsed = c.elapsedMs;
        statistics.totalKernel = c.kernel;
        statistics.totalUser = c.user;
        EXPECT_EQ(MessageMetering::FormatLine(10, 7, statistics), c.line) << c.count << " " << c.elapsedMs;
    }
    EXPECT_STREQ(MessageMetering::Heading(), "Class Type    Count  ElapsedT(s) ElapsedA(ms)  CPUA(ms)");
}

TEST_F(MessageMeteringTest, EnablesOnceReportsEachMinuteClearsAndStops) {
    MessageMetering::EnableClass(10);
    MessageMetering::EnableClass(3);
    // Enabling class 10 again reaches the counters a second time but adds no second list entry.
    MessageMetering::EnableClass(10);
    EXPECT_EQ(MessageMetering::m_Classes.m_nSize, 2);
    MessageMetering::Start();
    ASSERT_NE(MessageMetering::m_Timer, nullptr);
    MessageMeteringTimer* timer = MessageMetering::m_Timer;
    MessageMetering::Start();  // a second start is traced and ignored
    EXPECT_EQ(MessageMetering::m_Timer, timer);
    EXPECT_EQ(Traces().back(), "MessageMetering::Start - Timer already running!");

    XRBStatistics type7;
    type7.count = 3;
    type7.totalElapsed = 1500;
    type7.totalKernel = 3000000;
    // The table points to the local type7, so Stop has to erase the table before this test
    // returns.
    g_Tables[10].types[7] = &type7;
    // Drops the trace of the refused second start, so that the heading is the first text found
    // below.
    outputs.displayed.clear();
    // The first whole minute after the start.
    ProcessTimerTick(kStart + 60 * 10000000ull, kStart + 60 * 10000000ull);
    const std::vector<std::string> traces = Traces();
    // Ends the test here if lines are missing, since the next checks index the first two.
    ASSERT_GE(traces.size(), 2u);
    EXPECT_EQ(traces[0], "Class Type    Count  ElapsedT(s) ElapsedA(ms)  CPUA(ms)");
    EXPECT_EQ(traces[1], "   10    7        3       1.50      500.00   100.00");
    EXPECT_EQ(traces.size(), 2u);  // class 3 has no types counted
    EXPECT_EQ(type7.count, 0u);    // cleared: each report covers one minute
    EXPECT_TRUE(timer->IsScheduled());

    MessageMetering::Stop();
    EXPECT_EQ(MessageMetering::m_Timer, nullptr);
    EXPECT_EQ(MessageMetering::m_Classes.m_nSize, 0);
    // Class 3 is cleared although it gave no line, because it has a table. Clearing and disabling
    // follow the list order, 10 before 3.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"enable 10", "enable 3", "enable 10", "clear 10", "clear 3",
                                                 "disable 10", "disable 3"}));
}

TEST_F(MessageMeteringTest, AClassNeverEnabledGivesNoLine) {
    // Added to the list directly, so Enable never runs for 17 and Get returns null. Report then
    // skips the class before it traces the heading.
    MessageMetering::m_Classes.Add(17);  // listed, but the client counts nothing for it
    outputs.displayed.clear();
    MessageMetering::Report();
    EXPECT_TRUE(Traces().empty());
}

}  // namespace message_metering_test_local
