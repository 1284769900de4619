// Helpers the router time tests share (tests only): a packed DOS date-time and a UTC file time of a
// calendar date and time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"

namespace router_time_test {

inline uint32_t Dos(int year, int month, int day, int hour, int minute, int second = 0) {
    platform::CalendarTime cal;
    cal.year = year;
    cal.month = month;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    return platform::PackDosDateTime(cal);
}

inline uint64_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
    platform::CalendarTime cal;
    cal.year = year;
    cal.month = month;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    uint64_t time = 0;
    EXPECT_TRUE(platform::CalendarToFileTime(cal, &time));
    return time;
}

}  // namespace router_time_test
