/*
 * Checks the counter table from both ends: it counts through the table and the counter classes
 * above it, then reads the values back by segment name with the static ReadCounter. The steps
 * build on each other, from the refused calls through counting and reset to removal.
 */
#include "controller/perf_counters/shared_counter_table.h"

#include <gtest/gtest.h>

#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temp_dir.h"

namespace shared_counter_table_test_local {

// Points the platform's runtime directory at a temporary one for each test; dir is a member, so it
// exists before SetUp and outlasts TearDown.
class SharedCounterTableTest : public testing::Test {
  protected:
    void SetUp() override { platform::SetRuntimeDir(dir.Path()); }
    void TearDown() override { platform::SetRuntimeDir(""); }
    platform::TempDir dir{"qvo-perf"};
};

// What the process counts is read from the machine's segment by any reader; a removed instance is gone.
TEST_F(SharedCounterTableTest, CountsAreReadFromTheMachinesSegment) {
    SharedCounterTable table;
    // The object must be registered first, so this early call is refused and creates nothing.
    EXPECT_EQ(table.AddInstance(19, "kq1 node"), SharedCounterTable::kErrorNoObject);
    ASSERT_EQ(table.AddObject(19), 0);
    ASSERT_EQ(table.AddInstance(19, "kq1 node"), 0);
    EXPECT_TRUE(table.HasInstance(19, "kq1 node"));
    // Slots run from 0 to 63, which makes 64 the first bad counter.
    EXPECT_EQ(table.UpdateCounter(19, "kq1 node", 64, 1), SharedCounterTable::kErrorBadCounter);
    EXPECT_EQ(table.UpdateCounter(19, "other", 2, 1), SharedCounterTable::kErrorNoInstance);

    KwvPerformance library(&table);
    QVOPerfCounters::SetLibrary(&library);
    QVOPerfCounters counters;
    ASSERT_TRUE(counters.Initialize("kq1 node"));
    const int32_t kinds[] = {QVO_CONFIGURED_AGENTS, QVO_CONFIGURED_AGENTS, QVO_LOGGED_IN_AGENTS};
    for (const int32_t& kind : kinds) counters.IncrementCounter(&kind);
    const int32_t derived = QVO_LOGGEDOUT_AGENTS;
    counters.UpdateCounter(&derived);
    int32_t value = -1;
    ASSERT_EQ(SharedCounterTable::ReadCounter(19, "kq1 node", 12, &value), 0);
    // Two of the three increments were of the same kind, hence 2.
    EXPECT_EQ(value, 2);
    ASSERT_EQ(SharedCounterTable::ReadCounter(19, "kq1 node", 26, &value), 0);
    EXPECT_EQ(value, 1);
    counters.Reset();
    ASSERT_EQ(SharedCounterTable::ReadCounter(19, "kq1 node", 12, &value), 0);
    EXPECT_EQ(value, 0);  // a stopped process leaves zeros behind
    // The library is a local object, so the shared pointer to it is cleared before it goes out of
    // scope.
    QVOPerfCounters::SetLibrary(nullptr);

    table.RemoveInstance(19, "kq1 node");
    EXPECT_EQ(SharedCounterTable::ReadCounter(19, "kq1 node", 12, &value),
              SharedCounterTable::kErrorNoInstance);
    // The table is still alive here, so it is RemoveInstance and not the destructor that must have
    // removed the segment.
    EXPECT_TRUE(platform::SharedMemoryObjectsOf(dir.Path()).empty());
}

}  // namespace shared_counter_table_test_local
