// Test support: the process's performance counters as the library publishes them, by counter number.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "controller/perf_counters/qvo_perf_counters.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace perf_counters_test {

// A counter facility that keeps the last value published for each counter number.
struct PublishedCounters : PerfCounterFacility {
    std::map<int32_t, int32_t> values;
    int32_t AddObject(int32_t) override { return 0; }
    bool HasObject(int32_t) override { return true; }
    void RemoveObject(int32_t) override {}
    int32_t AddInstance(int32_t, const std::string&) override { return 0; }
    bool HasInstance(int32_t, const std::string&) override { return false; }
    void RemoveInstance(int32_t, const std::string&) override {}
    int32_t UpdateCounter(int32_t, const std::string&, int32_t counter, int32_t value) override {
        values[counter] = value;
        return 0;
    }
    // The value of the counter that an event kind moves.
    int32_t Of(int32_t kind) { return values[QVOPerfCounters::CounterOfKind(kind)]; }
};

}  // namespace perf_counters_test
