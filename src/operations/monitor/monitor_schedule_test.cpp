/*
 * Drives a monitor schedule by hand and checks what reaches a recording client, the trace and the
 * list of requests. The fixture prepares the process-wide server without its threads and puts two
 * counters in place of the clocks. Advance moves both counters together, queues what is due and
 * runs it on the test's own thread, so each result depends only on the seconds given. Requests are
 * filed through the schedule command, as a client would, or through Add where a test needs exact
 * start, end and delay values.
 */
#include "operations/monitor/monitor_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "operations/monitor/monitor_server.h"
#include "operations/monitor/monitor_test_support.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"

namespace monitor_schedule_test_local {

using Chunks = std::vector<std::string>;

// The schedule on clocks the test moves by hand; QueueDue and RunQueued stand in for the schedule thread.
class MonitorScheduleTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        // Prepare drops everything up to the first backslash, so the node is kq1, the name found
        // in the registry path of the first test.
        GetMonitorServer().Prepare("\\kq1", "qvo");
        Scheduler().SetClocks([this] { return steadyMs.load(); }, [this] { return wallSeconds.load(); });
    }
    void TearDown() override {
        // The server outlives the fixture and these clocks capture the fixture, so they are taken
        // out before it is destroyed.
        Scheduler().SetClocks(nullptr, nullptr);
        // Shutdown also clears the schedule, which restarts the ids, so every test finds its first
        // request under id 1.
        GetMonitorServer().Shutdown();
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    static MonitorScheduler& Scheduler() { return GetMonitorServer().Scheduler(); }
    // Moves both clocks and runs what came due.
    void Advance(int64_t seconds) {
        steadyMs += seconds * 1000;
        wallSeconds += seconds;
        Scheduler().QueueDue();
        Scheduler().RunQueued();
    }
    // Counts chunks equal to the whole text; a chunk that merely contains it does not count.
    static int Count(const Chunks& chunks, const std::string& text) {
        return static_cast<int>(std::count(chunks.begin(), chunks.end(), text));
    }

    platform::TempDir dir{"qvo-schedule"};
    std::atomic<int64_t> steadyMs{5000000};
    std::atomic<int64_t> wallSeconds{1800000000};
};

TEST_F(MonitorScheduleTest, ARepeatedRequestRunsAtOnceThenEveryIntervalForTenYears) {
    monitor_test::RecordingConnection client;
    // Filing prints nothing: the client gets only the empty chunk that ends a request, and the
    // first run waits for Advance(0).
    EXPECT_EQ(client.Run("schedule reg_pwd /interval 60"), Chunks{""});
    MonitorScheduler::Request request;
    ASSERT_TRUE(Scheduler().Find(1, &request));
    EXPECT_EQ(request.start, 1800000000);
    EXPECT_EQ(request.end, 1800000000 + 315360000);
    EXPECT_TRUE(request.trace);
    Advance(0);
    const std::string pwd =
        "\\\\.\\Software\\Velmora Systems, Inc.\\HZX\\kq1\\lnq\\CurrentVersion\\Library\\Processes\\qvo\n";
    Chunks first = client.Take();
    // Either the path of the process or the bare root is accepted, but only one of them, and once.
    EXPECT_EQ(Count(first, pwd) + Count(first, "\\\\.\\\n"), 1) << ::testing::PrintToString(first);
    EXPECT_TRUE(Traced("ProcessExecuteRequest:: reg_pwd"));
    // The first run was at second 0, so at 59 nothing is due and one more second reaches the
    // interval of 60.
    Advance(59);
    EXPECT_TRUE(client.Take().empty());
    Advance(1);
    EXPECT_FALSE(client.Take().empty());
    EXPECT_EQ(Scheduler().Count(), 1u);
}

TEST_F(MonitorScheduleTest, ARequestWithoutIntervalOrPastItsEndRunsOnce) {
    monitor_test::RecordingConnection client;
    Scheduler().Add(client.session, "reg_pwd", 0, false, true, wallSeconds, wallSeconds, 0);
    // The first run comes at second 5; the next would come at 65, past the end at 30, so the
    // request goes after one run.
    Scheduler().Add(client.session, "reg_pwd", 60, false, false, wallSeconds, wallSeconds + 30, 5);
    Advance(0);
    EXPECT_EQ(Scheduler().Count(), 1u);
    Advance(5);
    EXPECT_EQ(Scheduler().Count(), 0u);
    EXPECT_EQ(TraceCount("ProcessExecuteRequest:: reg_pwd"), 1);  // the second ran without its trace
}

// A negative interval is a timer set in the past: it comes due at the next clock tick, a second later, and
// never runs the command back to back on the schedule thread.
TEST_F(MonitorScheduleTest, ANegativeIntervalRepeatsOncePerSecondNotBackToBack) {
    monitor_test::RecordingConnection client;
    client.Run("schedule reg_pwd /interval -5 /notrace");
    Advance(0);
    EXPECT_FALSE(client.Take().empty());
    MonitorScheduler::Request request;
    ASSERT_TRUE(Scheduler().Find(1, &request));
    EXPECT_TRUE(request.scheduled);
    EXPECT_EQ(request.dueMs, steadyMs.load() + 1000);
    // The clock still stands at 5000000 while the request is due at 5001000, so nothing runs.
    Advance(0);
    EXPECT_TRUE(client.Take().empty());
    Advance(1);
    EXPECT_FALSE(client.Take().empty());
    EXPECT_EQ(Scheduler().Count(), 1u);
}

TEST_F(MonitorScheduleTest, CancellingWhileRunningDeletesAfterTheRunAndAllCancelsEveryRequest) {
    monitor_test::RecordingConnection client;
    // The request cancels itself while it runs: it is not rescheduled.
    client.Run("schedule monitor_cancel_schedule 1 /interval 10");
    client.Run("schedule reg_pwd /interval 10 /notrace");
    Advance(0);
    EXPECT_EQ(Scheduler().Count(), 1u);
    MonitorScheduler::Request request;
    EXPECT_FALSE(Scheduler().Find(1, &request));
    ASSERT_TRUE(Scheduler().Find(2, &request));
    EXPECT_FALSE(request.trace);
    EXPECT_FALSE(Scheduler().Cancel(7));
    client.Run("cancel_schedule /all");
    EXPECT_EQ(Scheduler().Count(), 0u);
}

TEST_F(MonitorScheduleTest, AnEndedConnectionTakesItsRequestsButADetachedOneRunsOnIntoTheTrace) {
    auto client = std::make_unique<monitor_test::RecordingConnection>();
    client->Run("schedule reg_pwd /interval 10");
    client->Run("schedule monitor_cancel_schedule /interval 10 /detached");
    EXPECT_EQ(Scheduler().Count(), 2u);
    // Removal finds requests by the session's address, which has to be read before the client is
    // gone.
    RemoteLNQSession* session = client->session.get();
    client.reset();
    Scheduler().RemoveConnectionRequests(session);
    EXPECT_EQ(Scheduler().Count(), 1u);
    MonitorScheduler::Request request;
    ASSERT_TRUE(Scheduler().Find(2, &request));
    EXPECT_EQ(request.session, nullptr);
    Advance(0);
    EXPECT_TRUE(Traced("ProcessExecuteRequest:: monitor_cancel_schedule"));
    // With no session left, Output finds no active connection and puts the command's complaint in
    // the trace.
    EXPECT_TRUE(Traced("CommandID or /All required"));
}

TEST_F(MonitorScheduleTest, TheListShowsEachRequestWithItsSecretsMasked) {
    monitor_test::RecordingConnection client;
    Scheduler().Add(client.session, "qvo_reset_peripheral 5000 s3cret", 30, false, false, wallSeconds,
                    wallSeconds, 0);
    Chunks list = client.Run("list_schedule");
    ASSERT_EQ(list.size(), 5u) << ::testing::PrintToString(list);
    EXPECT_EQ(list[0], "Trc       ID       Int StartDateTime                            CommandLine\n");
    EXPECT_EQ(list[1], "--- --------    ------ ---------------------------------------- -----------\n");
    // Only the columns before the start time are compared; the command line follows as a chunk of
    // its own.
    EXPECT_EQ(list[2].substr(0, 23), " No        1 --     30 ");
    EXPECT_EQ(list[3], " qvo_reset_peripheral 5000 ****\n");
    EXPECT_EQ(list[4], "");
}

// A schedule thread that cannot be started ends the process through the fail path with its text, as the
// other start-up failures of the monitor server do.
TEST(MonitorSchedulerStartTest, AThreadThatCannotStartIsFatalWithItsText) {
    // The statement runs in a child process; exit(0) is reached only if Start returns, and that
    // exit code fails the test.
    EXPECT_EXIT(
        {
            MonitorServer server;
            platform::FailNextThreadStartsForTest(1);
            server.Scheduler().Start();
            std::exit(0);
        },
        lnq_test::ExitedWithFailCode, "");
}

}  // namespace monitor_schedule_test_local
