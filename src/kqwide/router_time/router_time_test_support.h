// Helpers the router time tests share (tests only): a packed DOS date-time and a UTC file time of a
// calendar date and time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"

namespace router_time_test {

inline uint32_t Dos(int year, int month, int day, int hour, int minute, int second = 0) {
    return platform::PackDosDateTime({year, month, day, hour, minute, second});
}

inline uint64_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
    uint64_t time = 0;
    EXPECT_TRUE(platform::CalendarToFileTime({year, month, day, hour, minute, second}, &time));
    return time;
}

}  // namespace router_time_test
