// Helpers of the timer tests (also used by the tests of a timer service carried by state transfer): a
// controller time from a calendar date in December 2026, and a timer that records its runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/object/timer.h"
#include "platform/clock.h"

namespace timer_test {

inline uint64_t At(int hour, int minute, int second, int day = 14) {
    platform::CalendarTime cal;
    cal.year = 2026;
    cal.month = 12;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    uint64_t time = 0;
    EXPECT_TRUE(platform::CalendarToFileTime(cal, &time));
    return time;
}

// A timer whose expiry runs a test action and records its name.
class ProbeTimer : public Timer {
  public:
    ProbeTimer(std::vector<std::string>* log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
    ~ProbeTimer() override {
        if (m_Destroyed != nullptr) *m_Destroyed = true;
    }
    void Execute() override {
        if (m_Log != nullptr) m_Log->push_back(m_Name);
        ++m_Runs;
        if (m_Action) m_Action(this);
    }
    void WriteName(char* buffer, size_t size) override { std::snprintf(buffer, size, "%s", m_Name.c_str()); }

    std::vector<std::string>* m_Log;
    std::string m_Name;
    std::function<void(ProbeTimer*)> m_Action;
    bool* m_Destroyed = nullptr;
    int m_Runs = 0;
};

}  // namespace timer_test
