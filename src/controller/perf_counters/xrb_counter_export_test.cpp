/*
 * Runs the XRB client's counters through the export into a real shared table and reads them back
 * by segment name, before and after their removal.
 */
#include "controller/perf_counters/xrb_counter_export.h"

#include <gtest/gtest.h>

#include "controller/perf_counters/shared_counter_table.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace xrb_counter_export_test_local {

// The XRB client's counters land in the machine's shared table, where any process reads them, and are gone
// once removed.
TEST(XrbCounterExportTest, ClientCountersAppearInTheSharedTableAndGoWithTheirRemoval) {
    platform::TempDir dir{"qvo-xrbperf"};
    platform::SetRuntimeDir(dir.Path());
    {
        // The inner block ends the table's life before the runtime directory is set again.
        SharedCounterTable table;
        // With the table given here, the export does not ask for the installed facility.
        XrbCounterExportOverFacility facilityExport(&table);
        XrbSetCounterExport(&facilityExport);
        XrbClientPerfCounters counters;
        // The first part of the path drops out: the reads below expect "inst1-KQ1A-QVO".
        const std::string instance = XrbPerfInstanceName("HZX\\inst1\\KQ1A", "QVO");
        ASSERT_EQ(counters.Init("QVO", instance, kXrbPerfObjectId), 0);
        XrbClientPerfStats stats;
        stats.handle = 5;
        stats.messagesSent = 7;
        stats.p90QueueMs = 2300;
        ASSERT_EQ(counters.Update(stats), 0);
        int32_t value = -1;
        ASSERT_EQ(SharedCounterTable::ReadCounter(kXrbPerfObjectId, "inst1-KQ1A-QVO", 6, &value), 0);
        EXPECT_EQ(value, 7);
        ASSERT_EQ(SharedCounterTable::ReadCounter(kXrbPerfObjectId, "inst1-KQ1A-QVO", 38, &value), 0);
        EXPECT_EQ(value, 2300);
        ASSERT_EQ(counters.Remove(), 0);
        EXPECT_NE(SharedCounterTable::ReadCounter(kXrbPerfObjectId, "inst1-KQ1A-QVO", 6, &value), 0);
        // The export is a local object, so it is uninstalled before it goes out of scope.
        XrbSetCounterExport(nullptr);
    }
    platform::SetRuntimeDir("");
}

}  // namespace xrb_counter_export_test_local
