/*
 * Checks the numbering object by itself and the performance monitor against an in-memory counter
 * facility. The fake keeps the instance name and the last value pushed for each counter number.
 * The monitors live in an inner scope, because their destructor does the last push and the removal
 * that the checks after the scope look for; the fake therefore has to outlive them.
 */
#include "zelvo/qex/server/qex_message_sequence.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace qex_message_sequence_test_local {

TEST(QEXMessageSequence, FreshGroupAndNumbers) {
    QEXMessageSequence sequence;
    EXPECT_EQ(sequence.GetNumber(), 1u);
    std::string group = sequence.GetUuid();
    ASSERT_EQ(group.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(group[i], '-');
    for (char c : group) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'a' && c <= 'f')) << group;
    EXPECT_NE(QEXMessageSequence().GetUuid(), group);
    EXPECT_EQ(QEXMessageSequence::FallbackGroupName(0x0000000500000007ULL), "5-7");

    sequence.m_number = 0;
    sequence.Decrement();
    EXPECT_EQ(sequence.GetNumber(), 0u);
    // The carry has to leave the low 32 bits: 0xFFFFFFFF plus one is 0x100000000, not 0.
    sequence.m_number = 0xFFFFFFFFULL;
    EXPECT_EQ(sequence.Increment().GetNumber(), 0x100000000ULL);
}

// A counter facility that keeps its values and can be told to fail.
class FakeFacility : public PerfCounterFacility {
  public:
    int32_t AddObject(int32_t) override { return addObjectResult; }
    bool HasObject(int32_t) override { return true; }
    void RemoveObject(int32_t) override { ++objectsRemoved; }
    int32_t AddInstance(int32_t, const std::string& name) override {
        instance = name;
        return 0;
    }
    bool HasInstance(int32_t, const std::string& name) override { return name == instance; }
    void RemoveInstance(int32_t, const std::string&) override { instance.clear(); }
    int32_t UpdateCounter(int32_t, const std::string&, int32_t counter, int32_t value) override {
        // Stored before the error is answered, so the failing counter is in the map too.
        values[counter] = value;
        return counter == failing ? 7 : 0;
    }
    int32_t addObjectResult = 0;
    int objectsRemoved = 0;
    std::string instance;
    std::map<int32_t, int32_t> values;
    int32_t failing = -1;
};

class QexPerfMonitorTest : public lnq_test::LnqTest {};

TEST_F(QexPerfMonitorTest, InstanceFromTheRegistryBaseAndEveryCounterPushed) {
    FakeFacility facility;
    {
        CQexPerfMonitor monitor(&facility);
        ASSERT_EQ(monitor.Initialize("HZX\\inst\\KQ1A"), 0);
        EXPECT_EQ(facility.instance, "inst KQ1A");
        // Index i feeds counter 2 * (i + 1), so index 13 puts 113 into counter 28.
        for (int i = 0; i < CQexPerfMonitor::kCounterCount; ++i) monitor.SetValue(i, 100 + i);
        // Counter 10 is index 4, in the middle of the run, so nine more counters follow the
        // failure.
        facility.failing = 10;
        EXPECT_EQ(monitor.UpdateCounters(), 7);
        EXPECT_EQ(facility.values.size(), 14u);  // a failing counter does not stop the others
        EXPECT_EQ(facility.values[28], 113);
    }
    EXPECT_EQ(facility.values[28], 0);  // zeroed and pushed once more, then removed
    EXPECT_TRUE(facility.instance.empty());
    EXPECT_EQ(facility.objectsRemoved, 1);
}

TEST_F(QexPerfMonitorTest, ABaseNotUnderHzxOrNoFacilityRegistersNothing) {
    FakeFacility facility;
    {
        CQexPerfMonitor monitor(&facility);
        EXPECT_EQ(monitor.Initialize("other\\inst"), CQexPerfMonitor::kFailure);
        EXPECT_TRUE(Traced("QexPerfMon init error: could not build instance name from: 'other\\inst'."));
    }
    // The destructor calls UpdateCounters on this monitor as well; it stops at the missing
    // initialisation and leaves this one trace.
    EXPECT_EQ(TraceCount("QexPerfMon not initialized; cannot update counters."), 1);
    CQexPerfMonitor none(nullptr);
    // The prefix is checked before the facility, and the destructor returns early, so the null
    // pointer is not used.
    EXPECT_EQ(none.Initialize("other\\inst"), CQexPerfMonitor::kFailure);
    EXPECT_TRUE(facility.values.empty());
}

}  // namespace qex_message_sequence_test_local
