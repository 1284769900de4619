/*
 * Checks the queue arithmetic, the instance names, the order and life of the counters, and the
 * monitor that switches them on and off. RecordingExport stands where the real counter export
 * would and keeps what it is told under a mutex, so a test can wait for calls made by the
 * monitor's thread. The installed export is one process-wide pointer that owns nothing, so tests
 * that install a recorder put null back before the recorder goes. The registry watch test starts
 * the monitor thread; the others drive the counters or the monitor directly.
 */
#include "transport/xrb/xrb_perf_counters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "platform/machine/temp_dir.h"

namespace xrb_perf_counters_test_local {

// Records the counters as an export keeps them; every wait is bounded.
class RecordingExport : public XrbCounterExport {
  public:
    int32_t AddObject(int32_t object) override {
        std::lock_guard<std::mutex> lock(mu);
        objects.insert(object);
        return 0;
    }
    void RemoveObject(int32_t object) override {
        std::lock_guard<std::mutex> lock(mu);
        objects.erase(object);
        changed.notify_all();
    }
    int32_t AddInstance(int32_t object, const std::string& instance) override {
        std::lock_guard<std::mutex> lock(mu);
        // Object and instance are joined into one key, such as "10:inst1-KQ1A-QVO", which is the
        // text the watch test looks for.
        instances.insert(std::to_string(object) + ":" + instance);
        changed.notify_all();
        return 0;
    }
    void RemoveInstance(int32_t object, const std::string& instance) override {
        std::lock_guard<std::mutex> lock(mu);
        instances.erase(std::to_string(object) + ":" + instance);
        changed.notify_all();
    }
    int32_t UpdateCounter(int32_t, const std::string&, int32_t counter, int32_t value) override {
        std::lock_guard<std::mutex> lock(mu);
        // The order list keeps every call, repeats included, while the map below holds just the
        // latest value of each counter.
        order.push_back(counter);
        values[counter] = value;
        changed.notify_all();
        return 0;
    }
    // The predicate runs with mu held, so it may read the recorded sets directly but must not lock
    // mu itself. The result is false when 10 seconds pass without it coming true.
    template <class Predicate>
    bool WaitFor(Predicate predicate) {
        std::unique_lock<std::mutex> lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(10), predicate);
    }

    std::mutex mu;
    std::condition_variable changed;
    std::set<int32_t> objects;
    std::set<std::string> instances;
    std::vector<int32_t> order;
    std::map<int32_t, int32_t> values;
};

// Each row gives put, taken and length, then the expected percent, mean and 90th percentile. For
// put 2, taken 2, length 4 the load is 2/2 = 100 percent, the wait is 4/2 = 2 s = 2000 ms, and
// 2000 x 2.3 = 4600. In the last row 1000 buffers at one a second give 1,000,000 ms, while the
// percentage no longer fits 32 bits and stays at UINT32_MAX.
TEST(XrbPerfCountersTest, QueueFigures) {
    struct Case {
        uint32_t put, taken, length;
        uint32_t percent, meanMs, p90Ms;
    } cases[] = {
        {1, 2, 1, 50, 1000, 2300},    // rho 0.5: (1/2) / (1 - 0.5) = 1 s
        {5, 0, 3, 100, 8000, 18400},  // put but nothing taken: 8 s
        {0, 0, 0, 0, 0, 0},
        {4, 2, 6, 200, 3000, 6899},  // rho above 1: n / g; 3 x 2.3 x 1000 in single precision is 6899.9995
        {2, 2, 4, 100, 2000, 4600},  // rho 1: n / g
        {3, 6, 0, 0, 0, 0},          // an empty queue waits for nothing
        // A stuck queue: the figures stay at the top of their counters.
        {UINT32_MAX, 1, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX},
        {UINT32_MAX, 1, 1000, UINT32_MAX, 1000000, 2300000},
    };
    for (const Case& c : cases) {
        XrbQueueFigures f = ComputeXrbQueueFigures(c.put, c.taken, c.length);
        EXPECT_EQ(f.utilisationPercent, c.percent) << c.put << "/" << c.taken << "/" << c.length;
        EXPECT_EQ(f.meanMs, c.meanMs) << c.put << "/" << c.taken << "/" << c.length;
        EXPECT_EQ(f.p90Ms, c.p90Ms) << c.put << "/" << c.taken << "/" << c.length;
    }
}

TEST(XrbPerfCountersTest, InstanceNamesAndUpdateOrder) {
    EXPECT_EQ(XrbPerfInstanceName("HZX\\inst1\\KQ1A", "QVO"), "inst1-KQ1A-QVO");
    // What stands before the first "HZX\" is dropped, leaving "my inst\KQ 2"; without its spaces
    // and with "-" for the backslash it becomes "myinst-KQ2".
    EXPECT_EQ(XrbPerfInstanceName("Lab\\HZX\\my inst\\KQ 2", "C"), "myinst-KQ2-C");
    EXPECT_EQ(XrbPerfInstanceName("plain", "C"), "plain-C");

    RecordingExport out;
    XrbSetCounterExport(&out);
    XrbClientPerfCounters counters;
    XrbClientPerfStats stats;
    // Before a successful Init both calls must answer with the not-made code instead of reaching
    // the export.
    EXPECT_EQ(counters.Update(stats), kXrbPerfNotInitialised);
    EXPECT_EQ(counters.Remove(), kXrbPerfNotInitialised);
    EXPECT_EQ(counters.Init("", "x", kXrbPerfObjectId), kXrbPerfBadArgument);
    ASSERT_EQ(counters.Init("QVO", "inst1-KQ1A-QVO", kXrbPerfObjectId), 0);
    stats.messagesSent = 7;
    stats.utilisationPercent = 50.0f;
    ASSERT_EQ(counters.Update(stats), 0);
    // Compared as a list because the order is not ascending: 6 comes before 4 and 10 before 8,
    // which the sorted map could not show.
    EXPECT_EQ(out.order,
              (std::vector<int32_t>{2, 6, 4, 10, 8, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}));
    EXPECT_EQ(out.values[6], 7);
    EXPECT_EQ(out.values[34], 50);
    ASSERT_EQ(counters.Remove(), 0);
    EXPECT_TRUE(out.instances.empty());
    EXPECT_TRUE(out.objects.empty());
    // The recorder is a local of this test, so the global pointer must let go of it here.
    XrbSetCounterExport(nullptr);
}

// Depends on the default export being in place: its AddObject answers 1, so creation fails
// although Setup was asked to enable reporting.
TEST(XrbPerfCountersTest, FailingToCreateTheCountersSwitchesReportingOff) {
    XrbLibPerfMon monitor;
    monitor.Setup("HZX\\inst1\\KQ1A", "QVO", 1);  // no export installed: traced, not fatal
    EXPECT_FALSE(monitor.IsReporting());
}

// Reporting switched on by the registry value is traced only under the XRB thread bit; switched off, it is
// always traced, so the log shows why the counters went.
class XrbPerfSwitchTraceTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        XrbSetCounterExport(&out_);
    }
    // The export pointer and the trace mask outlive the fixture, so both are put back for the
    // tests that follow.
    void TearDown() override {
        XrbSetCounterExport(nullptr);
        LnqSetTraceMask(0);
        LnqTest::TearDown();
    }
    RecordingExport out_;
};

TEST_F(XrbPerfSwitchTraceTest, StopIsAlwaysTracedStartOnlyUnderTheThreadBit) {
    XrbLibPerfMon monitor;
    monitor.Setup("HZX\\inst1\\KQ1A", "QVO", 0);
    LnqSetTraceMask(0);
    monitor.ApplyEnableValue(1);
    EXPECT_TRUE(monitor.IsReporting());
    EXPECT_EQ(TraceCount("XRB: Start perfmon reporting."), 0);
    monitor.ApplyEnableValue(0);
    EXPECT_FALSE(monitor.IsReporting());
    EXPECT_EQ(TraceCount("XRB: Stop perfmon reporting."), 1);

    // The trace counts add up over the whole test. The first start left no line, so this one
    // brings the start count to 1, while the second stop brings its count to 2.
    LnqSetTraceMask(0x80000000u);
    monitor.ApplyEnableValue(1);
    EXPECT_EQ(TraceCount("XRB: Start perfmon reporting."), 1);
    monitor.ApplyEnableValue(0);
    EXPECT_EQ(TraceCount("XRB: Stop perfmon reporting."), 2);
}

class XrbPerfWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_ = std::make_unique<platform::RegistryStore>(tmp_.Path() + "/registry.reg");
        XrbSetCounterExport(&out_);
    }
    void TearDown() override {
        XrbSetCounterExport(nullptr);
        // The key was opened in the store, so it is closed before the store is destroyed.
        key_.Close();
        store_.reset();
    }
    platform::TempDir tmp_{"qvo_xrbperf"};
    std::unique_ptr<platform::RegistryStore> store_;
    RegistryKey key_;
    RecordingExport out_;
};

TEST_F(XrbPerfWatchTest, CountersAppearAndDisappearWithTheRegistryValue) {
    XrbLibPerfMon monitor(store_->Root());
    monitor.Setup("HZX\\inst1\\KQ1A", "QVO", 0);
    // The path is built from the names given to Setup, so Setup comes first; the key and its zero
    // value exist before Start, so reporting begins switched off.
    ASSERT_TRUE(key_.Create(monitor.WatchedKeyPath().c_str(), platform::kKeyAllAccess, store_->Root()));
    ASSERT_TRUE(RegWriteDWORD(key_.GetHandle(), "EnablePerformanceMonitor", 0));
    monitor.SetStatsSource([](XrbClientPerfStats& s) { s.messagesReceived = 3; }, 42);
    ASSERT_EQ(monitor.Start(), 1);
    EXPECT_TRUE(out_.instances.empty());

    ASSERT_TRUE(RegWriteDWORD(key_.GetHandle(), "EnablePerformanceMonitor", 1));
    ASSERT_TRUE(out_.WaitFor([&] { return out_.instances.count("10:inst1-KQ1A-QVO") == 1; }));
    // Counters follow the instance in separate calls, hence a second wait. Counter 2 is sent
    // before counter 4, so once 4 has arrived the handle 42 is recorded too.
    ASSERT_TRUE(out_.WaitFor([&] { return out_.values.count(4) == 1; }));
    EXPECT_EQ(out_.values[2], 42);
    EXPECT_EQ(out_.values[4], 3);

    ASSERT_TRUE(RegWriteDWORD(key_.GetHandle(), "EnablePerformanceMonitor", 0));
    // Instance and object are removed by separate calls, so the wait covers both.
    ASSERT_TRUE(out_.WaitFor([&] { return out_.instances.empty() && out_.objects.empty(); }));
    EXPECT_FALSE(monitor.IsReporting());
    monitor.Stop();
}

}  // namespace xrb_perf_counters_test_local
