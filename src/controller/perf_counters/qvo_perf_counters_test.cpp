/*
 * Runs the counters against a KwvPerformance library whose facility records what is published. The
 * fixture puts that library behind the process-wide state before each test and restores the
 * defaults afterwards. Tests then count by kind and compare the recorded updates, often clearing
 * the record first so that the zeroes published by Initialize do not get in the way.
 */
#include "controller/perf_counters/qvo_perf_counters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controller/perf_counters/kwv_performance.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace qvo_perf_counters_test_local {

// Records every counter update the library publishes.
class RecordingFacility : public PerfCounterFacility {
  public:
    int32_t AddObject(int32_t object) override {
        objects.push_back(object);
        return 0;
    }
    // Answers from what was added before, so a second initialisation finds the object and does not
    // add it again.
    bool HasObject(int32_t object) override {
        for (int32_t o : objects)
            if (o == object) return true;
        return false;
    }
    void RemoveObject(int32_t) override {}
    int32_t AddInstance(int32_t, const std::string& instance) override {
        // A refusal is returned before anything is recorded, so the name does not count as
        // existing and a later attempt asks again.
        if (refuse != 0) return refuse;
        instances.push_back(instance);
        return 0;
    }
    bool HasInstance(int32_t, const std::string& instance) override {
        for (const auto& i : instances)
            if (i == instance) return true;
        return false;
    }
    void RemoveInstance(int32_t, const std::string&) override {}
    int32_t UpdateCounter(int32_t object, const std::string&, int32_t counter, int32_t value) override {
        // Each published update must name the performance object the counters were created under,
        // kPerformanceObject.
        EXPECT_EQ(object, 19);
        // Keeps the sequence with repeats, for checks of order and number, while the map beside it
        // holds just the latest value of each counter.
        updates.push_back({counter, value});
        values[counter] = value;
        return 0;
    }

    int32_t refuse = 0;
    std::vector<int32_t> objects;
    std::vector<std::string> instances;
    std::vector<std::pair<int32_t, int32_t>> updates;
    std::map<int32_t, int32_t> values;
};

class PerfCountersTest : public testing::Test {
  protected:
    void SetUp() override { QVOPerfCounters::SetLibrary(&library); }
    void TearDown() override {
        // Has to run while the test's library is still set: it switches the shared state off, so
        // that the next test can initialise, and its zeroes go to this facility and not to the
        // process's library.
        counters.Reset();
        QVOPerfCounters::SetLibrary(nullptr);
        QVOPerfCounters::SetHighestKind(QVO_AGENT_ANSWERS_ACTIVE_SESSIONS);
    }
    // Takes the kind by value and passes its address on, since the counting calls expect a
    // pointer.
    void Count(int32_t kind, bool up = true) {
        if (up) {
            counters.IncrementCounter(&kind);
        } else {
            counters.DecrementCounter(&kind);
        }
    }

    RecordingFacility facility;
    // Declared after the facility, so it is built later and destroyed earlier than the object it
    // points to.
    KwvPerformance library{&facility};
    QVOPerfCounters counters;
};

// Kind → counter number, as published.
TEST_F(PerfCountersTest, EachKindCountsItsOwnCounter) {
    // Written out again rather than taken from CounterOfKind, so that a wrong entry in the table
    // cannot confirm itself.
    const int32_t expected[] = {2,  8,  4,  10, 6,  34, 12, 16, 14, 18, 40,
                                36, 32, 26, 28, 30, 20, 38, 24, 22, 42};
    ASSERT_TRUE(counters.Initialize("kq1 node"));
    for (int32_t kind = 0; kind < QVO_METRICS_TOTAL; ++kind) {
        facility.updates.clear();
        Count(kind);
        Count(kind);
        // Two up and one down publish 1, 2 and 1. Ending at 1 also proves that no earlier kind
        // moved the same counter, as it would then have started from 1.
        Count(kind, false);
        ASSERT_EQ(facility.updates.size(), 3u) << "kind " << kind;
        EXPECT_EQ(facility.updates.back(), std::make_pair(expected[kind], 1)) << "kind " << kind;
    }
}

TEST_F(PerfCountersTest, InitialisationZeroesBaseThenOptionalCountersAndTracesOnce) {
    ASSERT_TRUE(counters.Initialize("kq1 node"));
    std::vector<int32_t> order;
    // Nothing was counted yet, so the record holds just the zeroes of the initialisation, in the
    // order they were published.
    for (const auto& update : facility.updates) {
        order.push_back(update.first);
        EXPECT_EQ(update.second, 0);
    }
    const std::vector<int32_t> expected = {2,  4,  6,  8,  10, 42, 12, 14, 16, 18, 20,
                                           22, 24, 26, 28, 30, 32, 34, 36, 38, 40};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(facility.instances, std::vector<std::string>{"kq1 node"});
    EXPECT_FALSE(counters.Initialize("kq1 node"));  // already on: the first instance stays
    EXPECT_EQ(facility.instances.size(), 1u);
}

// The counters table: no library call while off (before initialisation, after a reset, refused
// instance), kinds out of range ignored, the derived counter.
TEST_F(PerfCountersTest, SilentWhileOffAndOutOfRangeKindsIgnored) {
    // Covers the time before the first initialisation: counting, recomputing and resetting must
    // all leave the facility alone.
    Count(QVO_ACTIVE_CALLS);
    int32_t derived = QVO_LOGGEDOUT_AGENTS;
    counters.UpdateCounter(&derived);
    counters.Reset();  // a reset while off does nothing
    EXPECT_TRUE(facility.updates.empty());

    // The facility's error makes Initialize return false, and counting must then stay off just as
    // if it had never been called.
    facility.refuse = 5;
    EXPECT_FALSE(counters.Initialize("kq1 node"));
    Count(QVO_ACTIVE_CALLS);
    EXPECT_TRUE(facility.updates.empty());

    facility.refuse = 0;
    ASSERT_TRUE(counters.Initialize("kq1 node"));
    facility.updates.clear();
    // These lie just below the valid kinds, just above them (20 is the last) and far outside; each
    // is tried in both directions.
    for (int32_t kind : {-1, 21, 1000}) {
        Count(kind);
        Count(kind, false);
    }
    EXPECT_TRUE(facility.updates.empty());

    counters.Reset();
    // The reset itself may publish, but zeroes only. The record is cleared afterwards, so the
    // final check sees just the calls made while off.
    for (const auto& update : facility.updates) EXPECT_EQ(update.second, 0);
    facility.updates.clear();
    Count(QVO_ACTIVE_CALLS);
    counters.UpdateCounter(&derived);
    EXPECT_TRUE(facility.updates.empty());
}

TEST_F(PerfCountersTest, LoggedOutAgentsAreConfiguredMinusLoggedIn) {
    ASSERT_TRUE(counters.Initialize("kq1 node"));
    // Kinds 6 and 2 move counters 12 and 4, the two that the recomputation reads: 10 - 7 = 3 is
    // expected in counter 26.
    for (int i = 0; i < 10; ++i) Count(QVO_CONFIGURED_AGENTS);
    for (int i = 0; i < 7; ++i) Count(QVO_LOGGED_IN_AGENTS);
    int32_t derived = QVO_LOGGEDOUT_AGENTS;
    counters.UpdateCounter(&derived);
    EXPECT_EQ(facility.values[26], 3);
    // Another kind recomputes nothing.
    facility.updates.clear();
    int32_t other = QVO_ACTIVE_CALLS;
    counters.UpdateCounter(&other);
    EXPECT_TRUE(facility.updates.empty());
}

TEST_F(PerfCountersTest, TheTdmFlavourCountsKindsUpTo19) {
    // Lowers the limit to 19, so kind 20 is dropped although it has an entry in the table, while
    // kind 19 at the limit still counts. TearDown puts the limit back to 20.
    QVOPerfCounters::SetHighestKind(QVO_WORK_READY_AGENTS);
    ASSERT_TRUE(counters.Initialize("kq1 node"));
    facility.updates.clear();
    Count(QVO_AGENT_ANSWERS_ACTIVE_SESSIONS);
    EXPECT_TRUE(facility.updates.empty());
    Count(QVO_WORK_READY_AGENTS);
    EXPECT_EQ(facility.updates.size(), 1u);
}

TEST_F(PerfCountersTest, WithoutAFacilityTheInstanceIsRefused) {
    // Null given explicitly means no facility at all; the default constructor would use the
    // installed one. The local library may end before TearDown, because a reset while off returns
    // without touching it.
    KwvPerformance none{nullptr};
    QVOPerfCounters::SetLibrary(&none);
    EXPECT_FALSE(counters.Initialize("kq1 node"));
    EXPECT_FALSE(counters.IsInitialised());
}

}  // namespace qvo_perf_counters_test_local
