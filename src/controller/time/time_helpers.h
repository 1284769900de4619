// The time helpers of the whole program: conversions of the controller's 64-bit times (100 ns units since
// 1601-01-01 UTC), packed DOS date-times (date in the high 16 bits, time in the low 16 bits, seconds
// halved; -1 none; compared as unsigned) and their texts. "Now" is the controller clock of
// GlobalInformation, set by the XRB clock tick; the local time is that clock less the tick's zone delta.
// Calendar seconds of a local date-time are those of its fields taken as UTC plus the zone delta, so both
// sides of a pair compute the same values whatever the machines' own time-zone rules.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr uint32_t kNoDosDateTime = 0xFFFFFFFFu;
inline constexpr uint64_t kTimeUnitsPerSecond = 10000000ull;
inline constexpr uint64_t kTimeUnitsPerDay = 864000000000ull;

// (t + 5000) / 10000.
uint64_t TimeToMilliseconds(uint64_t t);
// (t + 5000000) / 10000000.
uint64_t TimeToSeconds(uint64_t t);
// TimeToSeconds held within the int32 range (a duration past it counts as INT32_MAX).
int32_t TimeToClampedSeconds(uint64_t t);
// The sum of durations in seconds held within the int32 range (durations a peer reports can reach it).
int32_t ClampedSecondsSum(int64_t a, int64_t b, int64_t c = 0);
// 0 for s of 0 or less; else s x 10000000 - 5000000.
uint64_t SecondsToTime(int32_t s);
uint64_t AddSecondsToTime(uint64_t t, int32_t s);
// a - b (b must not be later than a).
uint64_t GetTimeDifference(uint64_t a, uint64_t b);
// (a - b + 5000000) / 10000000; b must not be later than a.
uint64_t GetSecondsBetween(uint64_t a, uint64_t b);
// Current time - t; GetSecondsBetween(current time, t).
uint64_t GetElapsedTime(uint64_t t);
uint64_t GetElapsedSeconds(uint64_t t);
// 0 for t of 0; else (t + 50000) / 10000.
uint64_t TimeToMillisecondsRounded(uint64_t t);
// 0 while the clock is 0; else TimeToMillisecondsRounded(current time).
uint64_t GetCurrentTimeMilliseconds();
uint64_t MakeTime64(uint32_t low, uint32_t high);
// The 64-bit value stored little-endian at the address.
uint64_t ReadTime64(const uint8_t* address);

// 0 for -1; else the calendar seconds of the local date-time, less the zone delta in seconds, less the
// calendar seconds of the current local date and time (a signed 32-bit count).
int32_t GetSecondsUntil(uint32_t dosDateTime);
// 0 when a or b is -1; else (calendar seconds of b - calendar seconds of a) / 60, truncated toward 0.
int32_t GetMinutesBetween(uint32_t a, uint32_t b);
// 0 both -1; 1 a is -1 and b is not, or a is later; 2 b is -1 and a is not, or b is later; 3 equal.
int32_t CompareDateTime(uint32_t a, uint32_t b);

// "MM/DD/YYYY HH:MM:SS" (seconds doubled back); 0 gives "01/01/1980 00:00:00". buffer holds 32 bytes.
char* FormatDOSDateTime(uint32_t dosDateTime, char* buffer);
std::string FormatDOSDateTime(uint32_t dosDateTime);
// "YYYY-MM-DD HH:MM:SS.mmm" of a file time; the raw number when it does not convert.
void FormatFileTime(std::FILE* stream, uint64_t fileTime);
std::string FormatFileTimeText(uint64_t fileTime);

// The current local time as a DOS date-time; false when the clock cannot be converted (before 1980).
bool CurrentLocalDosDateTime(uint32_t* out);
// The DOS date-time of a file time's calendar fields (the time as it is, no zone applied); false when it
// cannot be packed.
bool DosDateTimeOfTime(uint64_t time, uint32_t* out);

// The time stamp the CTI channel carries for a local time (and a call keeps for each CTI client that acted
// on it): the calendar fields of the 64-bit local time turned back into seconds since 1970 through the C
// library's local-time conversion (daylight saving left to the library), low 32 bits; 0 when the year is
// before 1900. Fields that cannot be taken from the time are traced ("Error from FileTimeToSystemTime.")
// and give 0.
uint32_t LocalTimeStamp(uint64_t localTime);

// The marker of the real-time delta builders: flips the flag and returns 0xFFAEBF7D when it was set,
// 0xFFAFBF7D when it was clear.
uint32_t ToggleRTMarker(int32_t* flag);

// The helper of the agent half-hour traces: rounds an interval's fourteen durations (milliseconds) to
// whole seconds that add up to the interval length, which is itself rounded (to exactly 1,800,000 when
// within a second of it). length and durations are read and written back; returns the carry.
int32_t RoundIntervalTimes(int32_t carry, int32_t* intervalLength, int32_t durations[14]);
