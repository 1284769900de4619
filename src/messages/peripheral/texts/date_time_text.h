// Date and time texts shared by reporting, call records and traces: the text of a file time with an
// optional age, the age text, and the packed DOS date-times of the interval reporting.
//
// One time base for the whole process: UTC. File times are UTC (the process clock), a file time's text
// shows its UTC calendar fields, its age is measured against the UTC clock, and packed interval times
// hold UTC fields, compared with the UTC clock packed the same way. "Now" comes from the platform clock
// source, which tests replace.
#pragma once

#include <cstddef>
#include <cstdint>

// Packed DOS date-time: date in the high 16 bits ((year - 1980) << 9 | month << 5 | day), time in the low
// 16 bits (hour << 11 | minute << 5 | second / 2). Values of one day compare in time order as unsigned.
inline constexpr uint32_t kPackedTimeInvalid = 0xFFFFFFFFu;
inline constexpr size_t kFileTimeTextSize = 64;

// "--" for 0; else "%02d/%02d %02d:%02d:%02d" (month, day, hour, minute, second) and, with `withAge`, the
// age; "Invalid" when the time cannot be converted. `out` holds kFileTimeTextSize bytes → out.
const char* FormatFileTime(uint64_t fileTime, char* out, int withAge);
// Appends " (age)" to the text in out[0..size): seconds up to 120 "%d sec", up to 7200 "%.1f min", up to
// 172800 "%.1f hr", beyond "%.1f day", each fraction rounded down to one decimal; a time in the future
// gets a "+" in front of its age.
void FormatAge(uint64_t fileTime, char* out, size_t size);
// The packed time moved by `minutes` (across days, months and years), or kPackedTimeInvalid when the
// packed time is no valid date-time or the result cannot be packed. Seconds keep their 2-second steps.
uint32_t AddMinutesToPackedTime(uint32_t packed, int16_t minutes);
// 1 when the clock, packed the same way, is at or past `packed` (unsigned comparison), else 0.
int IsPackedTimeReached(uint32_t packed);
