/*
 * Checks how event counts turn into a smoothed messages-per-second rate, first on a lone counter,
 * then through the manager that hands out counters by name. Time comes from clock.tick, which a
 * test sets by hand before it runs a calculation. Tests that look for trace text switch the detail
 * mask on before they build the manager and set it back to 0 at the end.
 */
#include "zelvo/qex/event_counter.h"

#include <gtest/gtest.h>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/qex/qex_trace.h"

namespace event_counter_test_local {

class EventCounterTest : public lnq_test::LnqTest {};

TEST_F(EventCounterTest, RateRule) {
    QEX::EventCounter counter("AgentStateEvent");
    for (int i = 0; i < 50; ++i) counter.Increment();
    // 50 events in 5 s are 10 per second. The new value weighs 0.8 and the previous rate, still 0,
    // weighs 0.2, which gives 8.
    counter.CalculateRate(5000);
    EXPECT_DOUBLE_EQ(counter.GetRate(), 8.0);
    EXPECT_EQ(counter.GetPeriodCount(), 0u);
    for (int i = 0; i < 10; ++i) counter.Increment();
    counter.CalculateRate(5999);  // whole seconds: 5
    // 10 / 5 * 0.8 + 8 * 0.2 is 3.2; dividing by 5.999 instead would miss it.
    EXPECT_DOUBLE_EQ(counter.GetRate(), 10.0 / 5 * 0.8 + 8.0 * 0.2);
    // Zero elapsed time sets the rate to 0 outright, without blending in the old 3.2, and the
    // total still holds 50 + 10.
    counter.CalculateRate(0);
    EXPECT_DOUBLE_EQ(counter.GetRate(), 0.0);
    EXPECT_EQ(counter.GetTotal(), 60u);
}

TEST_F(EventCounterTest, FirstCalculationGivesZeroThenTheTickDifference) {
    LnqSetTraceMask(QEX::kTraceDetail);
    QEX::EventCounterManager manager;
    auto counter = manager.GetCounter("AllEvents");
    EXPECT_EQ(manager.GetCounter("AllEvents"), counter);
    EXPECT_EQ(TraceCount("QEX EventCounter [AllEvents] added"), 1);
    for (int i = 0; i < 50; ++i) counter->Increment();
    clock.tick = 10000;
    manager.RunCalculations();
    EXPECT_DOUBLE_EQ(counter->GetRate(), 0.0);
    for (int i = 0; i < 50; ++i) counter->Increment();
    clock.tick = 15000;
    // The span is 15000 - 10000 = 5000 ms and only the second 50 events count; with the first 50
    // still in the period the rate would be 16.
    manager.RunCalculations();
    EXPECT_DOUBLE_EQ(counter->GetRate(), 8.0);
    EXPECT_TRUE(Traced("QEX EventCounter [AllEvents] last rate = 8.00 msgs/sec"));
    LnqSetTraceMask(0);
}

TEST_F(EventCounterTest, StartAndStopTheThread) {
    LnqSetTraceMask(QEX::kTraceDetail);
    QEX::EventCounterManager manager;
    auto counter = manager.GetCounter("AllEvents");
    counter->Increment();
    manager.Start(5000);
    manager.Start(5000);  // a second start while running does nothing
    EXPECT_TRUE(manager.IsRunning());
    manager.Stop();  // the thread ends at once on the stop signal
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_TRUE(Traced("QEX EventCounter stopped calculating rates"));
    EXPECT_EQ(TraceCount("QEX EventCounter started calculating rates at 5000ms interval"), 1);
    EXPECT_DOUBLE_EQ(counter->GetRate(), 0.0);  // the calculation at start saw elapsed 0
    EXPECT_EQ(counter->GetTotal(), 1u);         // counters survive Stop
    LnqSetTraceMask(0);
}

TEST_F(EventCounterTest, StartZeroStartsNoThread) {
    LnqSetTraceMask(QEX::kTraceDetail);
    QEX::EventCounterManager manager;
    manager.Start(0);
    // An interval of 0 still marks the manager as running, so Stop is what clears the state even
    // though no thread was traced.
    EXPECT_TRUE(manager.IsRunning());
    manager.Stop();
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_FALSE(Traced("calculating rates"));
    LnqSetTraceMask(0);
}

}  // namespace event_counter_test_local
