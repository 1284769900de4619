// Trace meters: in-memory counts of how often a traced situation occurs, per place in the source (line,
// source file and a group text) and per element text within the group, in rolling 5-minute, 30-minute
// and daily counts plus totals. A meter also answers whether its trace period has passed, so that a
// repeated trace is written at most once per period. Groups and elements are never destroyed, so
// pointers to them stay valid for the life of the process.
//
// Every operation takes the meter lock. Counting through TraceMeterCount happens only while recording
// is on; InitTraceMeters is called once, before any other operation.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/lnq/lnq_trace.h"

struct TraceMeterElement;

// The five counts of a group or an element: 5-minute, 30-minute, today, total and grand total.
inline constexpr int kTraceMeterRollingCounts = 3;
inline constexpr int kTraceMeterCounts = 5;
// Default trace period of an element in seconds.
inline constexpr int64_t kTraceMeterDefaultPeriod = 3600;
// Longest key text; longer keys are cut.
inline constexpr size_t kTraceMeterMaxKey = 1023;
// Longest element text made by the printf forms.
inline constexpr size_t kTraceMeterMaxElementText = 127;

// The rolling counter set shared by groups and elements. Times are seconds since 1970, 0 = never.
struct TraceMeterCounts {
    int32_t m_Count[kTraceMeterCounts] = {0, 0, 0, 0, 0};
    int64_t m_LastUpdate = 0;
    int64_t m_LastReset = 0;
    int32_t m_ResetCount = 0;
};

// One meter group (line and group text); never destroyed.
struct TraceMeterHeader {
    TraceMeterElement* m_First = nullptr;  // elements in creation order
    TraceMeterElement* m_Last = nullptr;
    int32_t m_ElementCount = 0;
    int32_t m_Line = 0;
    std::string m_Group;
    std::string m_FullPath;
    std::string m_FileName;  // file name and extension of m_FullPath
    TraceMeterCounts m_Counts;
    TraceMeterHeader* m_MapNext = nullptr;  // next group of the same bucket of the group map

    TraceMeterHeader() = default;
    TraceMeterHeader(const TraceMeterHeader&) = delete;
    TraceMeterHeader& operator=(const TraceMeterHeader&) = delete;
    // Fatal: groups live until the process ends.
    ~TraceMeterHeader();
};

// One counted element text within a group; never destroyed.
struct TraceMeterElement {
    TraceMeterHeader* m_Header = nullptr;
    TraceMeterElement* m_Next = nullptr;  // link in the header's element list
    std::string m_Text;
    TraceMeterCounts m_Counts;
    int64_t m_TracePeriod = kTraceMeterDefaultPeriod;
    int64_t m_LastTraced = 0;

    TraceMeterElement() = default;
    TraceMeterElement(const TraceMeterElement&) = delete;
    TraceMeterElement& operator=(const TraceMeterElement&) = delete;
    // Fatal: elements live until the process ends.
    ~TraceMeterElement();
};

// Sets up the lock, the day start (local midnight of today), the bucket lengths 5, 30 and 1440 minutes,
// the maps and the recording switch.
void InitTraceMeters(int recordingOn);

// Counts one occurrence while recording is on. With useLine the line number is part of the element key.
void TraceMeterCount(const char* group, const char* element, const char* path, int line, int useLine);
void TraceMeterCountF(const char* group, const char* path, int line, int useLine, const char* format, ...)
    LNQ_PRINTF(5, 6);
void TraceMeterCountInt(const char* group, int value, const char* path, int line, int useLine);

// Counts one occurrence when countFlag is set (also while recording is off) and answers 1 (stamping the
// last trace time with now) when more than the element's trace period has passed since its last trace,
// else 0. The integer form answers 1 and does nothing while recording is off.
int TraceMeterCountAndCheck(const char* group, const char* element, int countFlag, const char* path,
                            int line);
int TraceMeterCountAndCheckF(const char* group, int countFlag, const char* path, int line, const char* format,
                             ...) LNQ_PRINTF(5, 6);
int TraceMeterCountAndCheckInt(const char* group, int value, int countFlag, const char* path, int line);

// Stamp the last trace time with now / clear it (the next check answers 1) / set the trace period.
void TraceMeterMarkTraced(const char* group, const char* element, const char* path, int line);
void TraceMeterMarkTracedF(const char* group, const char* path, int line, const char* format, ...)
    LNQ_PRINTF(4, 5);
void TraceMeterMarkTracedInt(const char* group, int value, const char* path, int line);
void TraceMeterClearTraced(const char* group, const char* element, const char* path, int line);
void TraceMeterClearTracedF(const char* group, const char* path, int line, const char* format, ...)
    LNQ_PRINTF(4, 5);
void TraceMeterClearTracedInt(const char* group, int value, const char* path, int line);
void TraceMeterSetPeriod(const char* group, int64_t seconds, const char* element, const char* path, int line);
void TraceMeterSetPeriodF(const char* group, int64_t seconds, const char* path, int line, const char* format,
                          ...) LNQ_PRINTF(5, 6);
void TraceMeterSetPeriodInt(const char* group, int64_t seconds, int value, const char* path, int line);

// Switch recording on or off, with the trace line saying so.
void TraceMeterEnable();
void TraceMeterDisable();
int TraceMeterRecordingOn();

// Bucket lengths of the three rolling counts (index 0 to 2) in minutes; Get answers -1 above 2.
void TraceMeterSetBucketMinutes(int index, int minutes);
int TraceMeterGetBucketMinutes(int index);

// Count i (0 = 5 minutes, 1 = 30 minutes, 2 = today, 3 = total, 4 = grand total) after rolling; -1 for
// an index outside 0..4. Take the meter lock around these.
int32_t TraceMeterGroupCount(TraceMeterHeader* header, int index);
int32_t TraceMeterElementCount(TraceMeterElement* element, int index);
// Rolls a counter set to now: a rolling count whose bucket (aligned to the day start) has changed
// since the last update becomes 0.
void TraceMeterRoll(TraceMeterCounts& counts);
// Resets a group and each of its elements (the grand total stays).
void TraceMeterResetGroup(TraceMeterHeader* header);

// Shell-style match of the whole text: '*', '?', '[a-z]', '[^...]', '\' escapes. An empty pattern and
// "*" match everything.
int TraceMeterMatch(const char* text, const char* pattern);

void TraceMeterLock();
void TraceMeterUnlock();

// Current time of the meters in seconds since 1970.
int64_t TraceMeterNow();
// Groups in the group map's order (bucket by bucket, the newest first within a bucket); the first, then
// the next after a group, null at the end. Take the meter lock around a walk.
TraceMeterHeader* TraceMeterFirstGroup();
TraceMeterHeader* TraceMeterNextGroup(TraceMeterHeader* header);
// Finds or creates the element of a key (the meter lock must be held).
TraceMeterElement* TraceMeterFind(const char* group, const char* element, const char* path, int line,
                                  int useLine);

// Forgets every group and element and turns recording off (tests only). The groups and elements are
// released: pointers to them taken before the reset are no longer valid.
void TraceMeterResetForTest();
