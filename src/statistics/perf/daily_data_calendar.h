// DailyDataCalendar: what the statistics managers ask of the controller's calendar for their daily data:
// the router midnight (the hour and minute at which the router starts a new day), the acceptance of
// restored daily ranges, and the none-aware comparison and text of packed DOS date-times (-1 none). The
// router-time code above the statistics provides it; the program installs it at start-up. The defaults
// (nothing installed) know no midnight, accept no range, compare every time as none and print nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class DailyDataCalendar {
  public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    virtual ~DailyDataCalendar() = default;
    // The packed date-time of the most recent router midnight; kNone while it is not known.
    virtual uint32_t RouterMidnightDateTime() { return kNone; }
    // True when the time's hour is the midnight's and its minute, rounded down to a quarter hour, is the
    // midnight's minute.
    virtual bool IsRouterMidnightInterval(uint32_t /*dosDateTime*/) { return false; }
    // A restored range [a, b] that covers the current daily range [*start, *end] (or is the first): 1 when
    // it was taken (start and end become a and b); 0 and nothing changed otherwise.
    virtual int32_t MergeDailyDataRange(uint32_t* /*start*/, uint32_t* /*end*/, uint32_t /*a*/,
                                        uint32_t /*b*/) {
        return 0;
    }
    // A restored range [a, b] that ends before the current daily range: 1 when *start became a.
    virtual int32_t ExtendDailyDataStart(uint32_t* /*start*/, uint32_t* /*end*/, uint32_t /*a*/,
                                         uint32_t /*b*/) {
        return 0;
    }
    // 0 both none; 1 a is none and b set, or a is later; 2 b is none and a set, or b is later; 3 equal.
    virtual int32_t CompareDateTime(uint32_t /*a*/, uint32_t /*b*/) { return 0; }
    // "MM/DD/YYYY HH:MM:SS".
    virtual std::string FormatDateTime(uint32_t /*dosDateTime*/) { return std::string(); }
};

QVO_SEAM(DailyDataCalendar)
