/*
 * Drives the process status table through its free functions and compares the status text with
 * fixed strings. The fixture gives the process its own handle and one for its KQ agent, so a
 * report's handle decides which process name it lands on. Times are passed in as offsets from one
 * fixed start time, which keeps ages, limits and event order exact. The table is shared by the
 * whole process, so each fixture test empties it at the end. The plain tests at the bottom build
 * their facts and entries by hand and need no model.
 */
#include "operations/admin/process_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "operations/admin/status_text.h"

namespace process_status_test_local {

// Controller times count 100-nanosecond units, so one second is 10,000,000 of them.
constexpr uint64_t kSecond = 10000000ull;
constexpr uint64_t kNow = controller_test::kModelStart;
constexpr uint8_t kOwnHandle = 20;
constexpr uint8_t kAgentHandle = 30;

class ProcessStatusTest : public controller_test::ModelTest {
  protected:
    // The model must exist before the handles are set on it, and the handles before a report
    // arrives, because ProcessReported matches a report's handle against them.
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        info->SetXRBHandle(kOwnHandle);
        info->SetKQAgentXRBHandle(kAgentHandle);
        process_status::InstallProcessStatusTexts();
    }
    // Empties the table and puts both handles back to "none" before the base class takes its own
    // state down, so the next test starts with no entries and no known handles.
    void TearDown() override {
        process_status::DestroyEntries();
        info->SetXRBHandle(GlobalInformation::kNoXRBHandle);
        info->SetKQAgentXRBHandle(GlobalInformation::kNoXRBHandle);
        ModelTest::TearDown();
    }
    // The ids of the table's events reported so far, in order.
    std::vector<uint32_t> Events() const {
        // Other parts of the model may report events too. Only ids whose upper 16 bits are 0x6108
        // or 0xE108 are kept; the two differ in the top bit alone.
        std::vector<uint32_t> events;
        for (uint32_t id : ReportedIds())
            if ((id & 0xFFFF0000u) == 0x61080000u || (id & 0xFFFF0000u) == 0xE1080000u) events.push_back(id);
        return events;
    }
};

// A heartbeat alone creates the entry and stamps it, but the process turns OK only once it is also
// reported in service. The first argument of ProcessReported picks the side: 1 is found again with
// FindEntry(..., true), and side B still has no entry.
TEST_F(ProcessStatusTest, AFirstHeartbeatWithoutInServiceSeesHeartbeatsButIsNotOK) {
    process_status::ProcessReported(1, kAgentHandle, process_status::kHeartbeat, kNow);
    ProcessStatusEntry* entry = process_status::FindEntry("kqag", true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_HeartbeatOK, 1);
    EXPECT_EQ(entry->m_LastHeartbeat, kNow);
    EXPECT_EQ(entry->m_ProcessOK, 0);
    EXPECT_EQ(process_status::FindEntry("kqag", false), nullptr);
    EXPECT_TRUE(entry->IsRegistered());
}

// A node that gives each side a handle of its own: side B (handle 21) of a pair whose shared handle is 20
// names side A's self reports, which carry 20, as its own reports "qvo"; a third handle stays unknown.
TEST_F(ProcessStatusTest, BothSidesOfAPairNameTheSelfReportsAlike) {
    info->SetXRBHandle(21);
    process_status::SetPairClientHandle(kOwnHandle);
    EXPECT_EQ(process_status::PairClientHandle(), kOwnHandle);
    process_status::ProcessReported(1, kOwnHandle, process_status::kHeartbeat, kNow);
    process_status::ProcessReported(0, 21, process_status::kHeartbeat, kNow);
    process_status::ProcessReported(0, 22, process_status::kHeartbeat, kNow);
    // Three reports leave two entries: handle 20 is the pair handle and 21 the own one, so both
    // become "qvo", one on each side, while 22 matches nothing.
    ASSERT_EQ(process_status::Entries().size(), 2u);
    EXPECT_NE(process_status::FindEntry("qvo", true), nullptr);
    EXPECT_NE(process_status::FindEntry("qvo", false), nullptr);
    // 0xFF clears the pair handle, after which PairClientHandle falls back to the process's own
    // handle, 21 here. It also keeps the setting from reaching later tests.
    process_status::SetPairClientHandle(0xFF);
    EXPECT_EQ(process_status::PairClientHandle(), 21);
}

// Walks one entry through OK, lost and OK again. The limit itself still passes and 121 seconds
// fails, which pins the comparison at the boundary.
TEST_F(ProcessStatusTest, HeartbeatsLostAtTheCheckThenBackRaiseTheirEventsInOrder) {
    process_status::ProcessReported(1, kOwnHandle, process_status::kInService, kNow);
    process_status::ProcessReported(1, kOwnHandle, process_status::kHeartbeat, kNow);
    EXPECT_EQ(process_status::GetProcessOK("qvo", true), 1);
    // Just under 121 seconds is still in time.
    process_status::CheckHeartbeats(kNow + process_status::kHeartbeatLimit);
    EXPECT_EQ(process_status::GetProcessOK("qvo", true), 1);
    process_status::CheckHeartbeats(kNow + 121 * kSecond);
    EXPECT_EQ(process_status::GetProcessOK("qvo", true), 0);
    process_status::ProcessReported(1, kOwnHandle, process_status::kHeartbeat, kNow + 122 * kSecond);
    EXPECT_EQ(process_status::GetProcessOK("qvo", true), 1);
    // The in-service report alone gives the first OK event; the first heartbeat adds none, since
    // nothing had been lost. The loss and the return then each raise the heartbeat event before
    // the process event that follows from it.
    const std::vector<uint32_t> expected = {
        process_status::kEventProcessOK, process_status::kEventHeartbeatLost,
        process_status::kEventProcessNotOK, process_status::kEventHeartbeatRestored,
        process_status::kEventProcessOK};
    EXPECT_EQ(Events(), expected);
    // The state change carries the time of the report that brought the process back, not the time
    // of the failed check.
    EXPECT_EQ(process_status::FindEntry("qvo", true)->m_LastStateChange, kNow + 122 * kSecond);
}

// The heartbeat is stamped 10 seconds after the time of the check, as can happen when the clock is
// set back. It must not pass as fresh, or the process would look alive until the clock caught up.
TEST_F(ProcessStatusTest, ALastHeartbeatLaterThanNowCountsAsLost) {
    process_status::ProcessReported(0, kOwnHandle, process_status::kHeartbeat, kNow + 10 * kSecond);
    process_status::CheckHeartbeats(kNow);
    EXPECT_EQ(process_status::FindEntry("qvo", false)->m_HeartbeatOK, 0);
}

// The handle 77 is neither the process's own nor its KQ agent's, so there is no name to file the
// report under. It leaves a trace line and no entry.
TEST_F(ProcessStatusTest, AnUnknownHandleAddsNothingAndIsTraced) {
    process_status::ProcessReported(1, 77, process_status::kInService, kNow);
    EXPECT_TRUE(process_status::Entries().empty());
    EXPECT_TRUE(Traced("ProcessReported:: XRB client status message for unknown client 77."));
}

TEST_F(ProcessStatusTest, EntriesKeepTheOrderOfTheirFirstReportAndLeaveWhenDestroyed) {
    process_status::ProcessReported(0, kAgentHandle, process_status::kInService, kNow);
    process_status::ProcessReported(1, kOwnHandle, process_status::kInService, kNow);
    // A second report for the same process and side updates the existing entry: the table stays at
    // two and "kqag" keeps its first place although it was reported last.
    process_status::ProcessReported(0, kAgentHandle, process_status::kOutOfService, kNow);
    ASSERT_EQ(process_status::Entries().size(), 2u);
    EXPECT_EQ(process_status::Entries()[0]->m_ProcessName, "kqag");
    EXPECT_EQ(process_status::Entries()[1]->m_ProcessName, "qvo");
    // Deleting an entry takes it out of the table by itself, so the caller has nothing to erase
    // and the remaining entry moves up to index 0.
    delete process_status::Entries()[0];
    ASSERT_EQ(process_status::Entries().size(), 1u);
    EXPECT_EQ(process_status::Entries()[0]->m_ProcessName, "qvo");
}

// With 'A' as the sending side, the entry of side B goes out of service and takes the given time
// as its state change. The entry of side A stays OK, and it got there by an in-service report
// without any heartbeat.
TEST_F(ProcessStatusTest, SendingTheStateTakesThePartnersEntryOutOfService) {
    process_status::ProcessReported(0, kOwnHandle, process_status::kInService, kNow);
    process_status::ProcessReported(1, kOwnHandle, process_status::kInService, kNow);
    process_status::SetQVOOutOfService('A', kNow + kSecond);
    EXPECT_EQ(process_status::GetProcessOK("qvo", false), 0);
    EXPECT_EQ(process_status::GetProcessOK("qvo", true), 1);
    EXPECT_EQ(process_status::FindEntry("qvo", false)->m_LastStateChange, kNow + kSecond);
}

TEST_F(ProcessStatusTest, TheTimerChecksHeartbeatsAndSchedulesItselfEvery30Seconds) {
    process_status::ProcessReported(1, kOwnHandle, process_status::kInService, kNow);
    process_status::ProcessReported(1, kOwnHandle, process_status::kHeartbeat, kNow);
    // Execute takes no time argument, so the controller's clock is moved instead: 200 seconds
    // after the heartbeat is well past the limit.
    info->PeekGlobalObject()->SetCurrentTime(kNow + 200 * kSecond, 0);
    ProcessStatusTimer timer;
    timer.SetSeconds(30);
    const uint64_t first = timer.GetTimeScheduled();
    timer.Execute();
    EXPECT_EQ(process_status::GetProcessOK("qvo", true), 0);
    // The next run is counted from the previous scheduled time, so the timer keeps its 30-second
    // grid.
    EXPECT_EQ(timer.GetTimeScheduled(), first + 30 * kSecond);
    // The timer has scheduled itself again and is a local object, so it is cancelled before it
    // goes out of scope.
    timer.Cancel();
}

// The age texts of the status time formatter.
TEST(FormatStatusTimeTest, AgesAndTheirUnits) {
    // The cases sit in pairs on both sides of each change of unit. 120 seconds stays in seconds,
    // while 120.5 rounds to 121 and becomes 2.0 min; 7,200 seconds is still 120.0 min and 7,201 is
    // 2.0 hr; 172,800 seconds is 48.0 hr and 172,801 is 2.0 day.
    struct Case {
        int64_t offsetTenthsOfSecond;  // time - now
        const char* age;
    } cases[] = {
        {50, " (+5 sec)"},        {-50, " (5 sec)"},     {-1200, " (120 sec)"},    {-1205, " (2.0 min)"},
        {-72000, " (120.0 min)"}, {-72010, " (2.0 hr)"}, {-1728000, " (48.0 hr)"}, {-1728010, " (2.0 day)"},
    };
    for (const Case& c : cases) {
        // A tenth of a second is 1,000,000 units. A negative offset wraps when cast to unsigned,
        // and adding it to kNow wraps back to the intended earlier time.
        const uint64_t time = kNow + static_cast<uint64_t>(c.offsetTenthsOfSecond * 1000000);
        const std::string text = status_text::FormatStatusTime(time, kNow, true);
        // The date and time take exactly 14 characters ("06/18 04:26:40"), so the rest is the age
        // with its leading blank.
        EXPECT_EQ(text.substr(14), c.age) << c.offsetTenthsOfSecond;
    }
    EXPECT_EQ(status_text::FormatStatusTime(kNow, kNow, false), "06/18 04:26:40");
    EXPECT_EQ(status_text::FormatStatusTime(0, kNow, true), "--");
    EXPECT_EQ(status_text::FormatStatusTime(~0ull, kNow, true), "Invalid");
}

// Fills an entry's fields directly, which allows combinations that reports would not easily give.
// The caller owns the result and must delete it.
ProcessStatusEntry* Entry(const char* name, bool sideA, uint64_t heartbeat, uint64_t change, bool inService,
                          bool heartbeatOK, bool ok) {
    auto* entry = new ProcessStatusEntry();
    entry->m_ProcessName = name;
    entry->m_SideA = sideA;
    entry->m_LastHeartbeat = heartbeat;
    entry->m_LastStateChange = change;
    entry->m_XRBInService = inService;
    entry->m_HeartbeatOK = heartbeatOK;
    entry->m_ProcessOK = ok;
    return entry;
}

// Compares the whole text byte for byte, so a change of column width, blank or line order fails
// here. The facts are chosen to reach different branches: an active and an idle KQ agent side, a
// connected and a disconnected router, zero times and an unknown side.
TEST(StatusTextTest, MatchesItsGoldenForAFixture) {
    status_text::StatusFacts facts;
    facts.version = "Release 12.6.1.0 , Build 00100";
    // The year counts from 1900 and the month from 1, so 126, 12, 1 prints as 12/01/26.
    facts.releaseDate = {126, 12, 1, 10, 20, 30};
    facts.now = kNow;
    facts.localTime = kNow - 3 * 3600 * kSecond;
    // 25,000,000 units are 2.5 seconds, shown as 2500 ms.
    facts.centralControllerOffset = 25000000;
    facts.startTime = kNow - 90 * kSecond;
    facts.syncTime = kNow - 60 * kSecond;
    facts.syncFrom = 'A';
    // State 1 means active on side A. Side A therefore prints the router connections, and side B,
    // being present only, prints as idle with its own presence time.
    facts.kqAgentState = 1;
    facts.kqAgentPresentA = 1;
    facts.kqAgentPresentB = 1;
    facts.kqAgentStateTime = kNow - 120 * kSecond;
    facts.kqAgentPresentTimeB = kNow - 7201 * kSecond;
    facts.routerATime = kNow - 300 * kSecond;
    facts.routerA = 1;
    facts.peripherals.push_back({5000, 1, "ACTIVE", true, false, kNow - 30 * kSecond, kNow - 5 * kSecond});
    // Active side 0 prints as '?', and the two zero times as "--".
    facts.ctiServers.push_back({1, 0, "CTI_IDLE", false, false, 0, 0});
    // The three entries cover the flag columns: in service with a heartbeat, never heard from, and
    // in service with a lost heartbeat. The last one leaves the OK column blank and its heartbeat
    // age of 200 seconds reads 3.3 min.
    std::vector<ProcessStatusEntry*> entries = {
        Entry("qvo", true, kNow - 10 * kSecond, kNow - 100 * kSecond, true, true, true),
        Entry("kqag", false, 0, 0, false, false, false),
        Entry("qvo", false, kNow - 200 * kSecond, kNow - 50 * kSecond, true, false, false),
    };
    std::string text;
    status_text::AppendStatusText(text, facts, entries);
    for (ProcessStatusEntry* entry : entries) delete entry;
    const std::string golden =
        "QVO Version: Release 12.6.1.0 , Build 00100\n"
        "Release Date:   12/01/26 10:20:30\n\n"
        "Current Time:   06/18 04:26:40\n"
        "Local Time:     06/18 01:26:40 (3.0 hr)\n"
        "Central Controller Time Offset:     2500 ms\n"
        "QVO Up:      06/18 04:25:10 (90 sec)\n"
        "QVO Sync:    06/18 04:25:40 (60 sec) (A->B)\n"
        "\n"
        "Process              LastStateChange             LastHeartBeat\n"
        "A qvo          OK MH 06/18 04:25:00 (100 sec)    06/18 04:26:30 (10 sec)\n"
        "B kqag             - --                          --\n"
        "B qvo             M  06/18 04:25:50 (50 sec)     06/18 04:23:20 (3.3 min)\n"
        "\n"
        "KQAgent     LastStateChangeTime         ConnectATime                Status       ConnectBTime       "
        " "
        "        Status\n"
        "SideA   PIA 06/18 04:24:40 (120 sec)    06/18 04:21:40 (5.0 min)    CONNECTED   --                  "
        "        "
        "DISCONNECTED\n"
        "SideB   P-- 06/18 02:26:39 (2.0 hr)                                 IDLE AGENT                      "
        "        "
        "IDLE AGENT  \n"
        "\n"
        "PeripheralID  Side   State            LastStateChange            LastHeardFrom\n"
        "  5000         A   ACTIVE      P-   06/18 04:26:10 (30 sec)      06/18 04:26:35 (5 sec)      \n"
        "\n"
        "CTIServerNo   Side   State            LastStateChange            LastHeardFrom\n"
        "  1            ?   CTI_IDLE         --                           --                          \n";
    EXPECT_EQ(text, golden);
}

// The same offset as in the golden test is set here, so its absence from the text comes from the
// form and not from a zero value. The last field of each row is the graceful shutdown flag, shown
// as a third letter.
TEST(StatusTextTest, TheTdmFormShowsGracefulShutdownAndNoTimeOffset) {
    status_text::StatusFacts facts;
    facts.now = kNow;
    facts.tvlForm = false;
    facts.centralControllerOffset = 25000000;
    facts.peripherals.push_back(
        {5000, 1, "ACTIVE", true, false, kNow - 30 * kSecond, kNow - 5 * kSecond, true});
    facts.peripherals.push_back({5001, 2, "NULL", false, true, 0, 0, false});
    std::string text;
    status_text::AppendStatusText(text, facts, {});
    EXPECT_EQ(text.find("Central Controller Time Offset"), std::string::npos) << text;
    EXPECT_NE(
        text.find("  5000         A   ACTIVE      P-G   06/18 04:26:10 (30 sec)      06/18 04:26:35 (5 sec)"
                  "      \n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("  5001         B   NULL        -R-   --"), std::string::npos) << text;
}

}  // namespace process_status_test_local
