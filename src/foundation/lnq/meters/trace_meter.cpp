/*
 * Counts events per group and element over three rolling time windows plus counts that do not
 * roll, and tells callers when an element may be traced again. The counting calls take the lock,
 * find or create the meter with TraceMeterFind, clear windows that have passed with TraceMeterRoll
 * and then add one to the element and its group. Formatted and integer variants turn their value
 * into element text and pass it on. InitTraceMeters sets the day start that the windows are
 * measured from, so it belongs before any counting. Find, Roll and the group walk take no lock
 * themselves.
 */
#include "foundation/lnq/meters/trace_meter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/critical_section.h"

int TraceMeterCommandsAnchor();

namespace {

constexpr uint32_t kMapHashSize = 601;

// Headers are reachable in two ways: m_Groups finds one by key, and m_GroupBuckets with the
// m_MapNext chains gives the walk over all groups its order. Both must be changed together.
struct MeterState {
    platform::CriticalSection m_Lock;
    int64_t m_DayStart = 0;
    int m_BucketMinutes[kTraceMeterRollingCounts] = {5, 30, 1440};
    int m_Recording = 0;
    std::vector<TraceMeterHeader*> m_GroupBuckets = std::vector<TraceMeterHeader*>(kMapHashSize, nullptr);
    std::unordered_map<std::string, TraceMeterHeader*> m_Groups;
    std::unordered_map<std::string, TraceMeterElement*> m_Elements;
};

// Set while the test reset releases the meters it drops: their destruction is not a fault then.
bool g_ReleasingForTest = false;

MeterState& State() {
    // Never destroyed, so code that counts during static destruction at exit still finds it.
    static MeterState* state = new MeterState();  // lives until the process ends
    return *state;
}

// Holds the meter lock for a scope. TraceMeterFind, TraceMeterRoll, CountOne and CheckPeriod rely
// on their caller holding it.
class MeterLock {
  public:
    MeterLock() { State().m_Lock.Enter(); }
    ~MeterLock() { State().m_Lock.Leave(); }
    MeterLock(const MeterLock&) = delete;
    MeterLock& operator=(const MeterLock&) = delete;
};

// The hash wraps at 32 bits, and the cast gives the same bucket whether char is signed or not. For
// the key "1__" it runs 49, 1712, 56591, and 56591 % 601 is bucket 97.
uint32_t KeyBucket(const std::string& key) {
    uint32_t hash = 0;
    for (char c : key) {
        hash = hash * 33 + static_cast<unsigned char>(c);
    }
    return hash % kMapHashSize;
}

// Keys are cut at kTraceMeterMaxKey characters, so names that differ only beyond that point share
// one meter.
std::string MakeKey(const char* format, ...) LNQ_PRINTF(1, 2);
std::string MakeKey(const char* format, ...) {
    char buffer[kTraceMeterMaxKey + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Uses up the argument list, which the caller still has to end with va_end. Longer texts are cut,
// and two that agree up to the cut count as the same element.
std::string FormatElement(const char* format, va_list args) {
    char buffer[kTraceMeterMaxElementText + 1];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

std::string IntElement(int value) {
    return std::to_string(value);
}

template <class T>
T* AllocateMeterObject(int line) {
    T* object = new (std::nothrow) T();
    // The nothrow form returns null instead of throwing, so running out of memory goes to the LNQ
    // failure path. The line passed in is that of the allocating call.
    if (object == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                       static_cast<int>(sizeof(T)), "tmeter", line);
    }
    return object;
}

// The file name and extension of a full path; empty when the path has none.
std::string SplitFileName(const char* path) {
    if (path == nullptr) {
        return {};
    }
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        // Both slash styles and the drive colon count as separators: "C:\src\a.cpp" gives "a.cpp",
        // and a path that ends in a separator gives an empty name.
        if (*p == '/' || *p == '\\' || *p == ':') {
            name = p + 1;
        }
    }
    return name;
}

// Rolling has to come before the increments and the new m_LastUpdate. It compares the old update
// time with the present, so with the time set first an outdated window would never be cleared. The
// group is rolled by its own update time, which may be newer than the element's.
void CountOne(TraceMeterElement* element) {
    int64_t now = TraceMeterNow();
    TraceMeterRoll(element->m_Counts);
    for (int32_t& count : element->m_Counts.m_Count) {
        ++count;
    }
    element->m_Counts.m_LastUpdate = now;
    TraceMeterHeader* header = element->m_Header;
    TraceMeterRoll(header->m_Counts);
    for (int32_t& count : header->m_Counts.m_Count) {
        ++count;
    }
    header->m_Counts.m_LastUpdate = now;
}

// Answers 1 at most once per period, because a positive answer also restarts the period. With a
// period of 60 and a last trace at 1000, second 1060 still gives 0 and 1061 gives 1.
int CheckPeriod(TraceMeterElement* element) {
    int64_t now = TraceMeterNow();
    if (now - element->m_LastTraced > element->m_TracePeriod) {
        element->m_LastTraced = now;
        return 1;
    }
    return 0;
}

// One '[...]' set at pattern (after the '['); sets *end past the closing ']'. False for a broken set.
bool MatchSet(char c, const char* pattern, const char** end, bool* matched) {
    bool negate = false;
    if (*pattern == '^') {
        negate = true;
        ++pattern;
    }
    bool found = false;
    // A ']' directly after the opening belongs to the set, so "[]a]" matches ']' or 'a'.
    bool first = true;
    while (*pattern != '\0' && (*pattern != ']' || first)) {
        first = false;
        char low = *pattern;
        if (low == '\\' && pattern[1] != '\0') {
            low = *++pattern;
        }
        char high = low;
        // A '-' makes a range only with a character after it that does not close the set. In
        // "[a-]" it stands for itself.
        if (pattern[1] == '-' && pattern[2] != '\0' && pattern[2] != ']') {
            high = pattern[2];
            pattern += 2;
        }
        ++pattern;
        // A range written backwards, such as "z-a", matches nothing.
        if (c >= low && c <= high) {
            found = true;
        }
    }
    // The text ran out before the set closed. Neither output is written, so the caller sets its
    // own position.
    if (*pattern != ']') {
        return false;
    }
    *end = pattern + 1;
    *matched = found != negate;
    return true;
}

// Whether the one-character item at pattern (not '*') matches c (not NUL); *next: past the item.
bool MatchItem(char c, const char* pattern, const char** next) {
    switch (*pattern) {
        case '?':
            *next = pattern + 1;
            return true;
        case '[': {
            bool matched = false;
            if (!MatchSet(c, pattern + 1, next, &matched)) {
                // An unclosed set stands for the literal '['.
                *next = pattern + 1;
                return c == '[';
            }
            return matched;
        }
        case '\\':
            // A backslash at the very end has nothing to escape and falls through to match itself.
            if (pattern[1] != '\0') {
                *next = pattern + 2;
                return c == pattern[1];
            }
            [[fallthrough]];
        default:
            *next = pattern + 1;
            return c == *pattern;
    }
}

// The whole text against the pattern. Every item but '*' takes one character, so on a mismatch only the
// latest '*' needs to take one more character: the time stays proportional to text x pattern length
// however many '*' the pattern holds.
bool MatchHere(const char* text, const char* pattern) {
    const char* starPattern = nullptr;  // the items after the latest '*'
    const char* starText = nullptr;     // where they were last tried
    // For "aab" against "*ab", the items after the star are first tried at index 0 and fail at the
    // second 'a'. The retry starts at index 1, matches "ab" and uses up the text.
    while (*text != '\0') {
        if (*pattern == '*') {
            while (*pattern == '*') ++pattern;
            // A star at the end takes whatever text is left.
            if (*pattern == '\0') return true;
            starPattern = pattern;
            starText = text;
            continue;
        }
        const char* next = nullptr;
        if (*pattern != '\0' && MatchItem(*text, pattern, &next)) {
            ++text;
            pattern = next;
            continue;
        }
        if (starPattern == nullptr) return false;
        pattern = starPattern;
        // Each retry starts one character later than the one before, which is why the loop must
        // end.
        text = ++starText;
    }
    while (*pattern == '*') ++pattern;
    // Stars left over match nothing at all, but any other item would still need a character.
    return *pattern == '\0';
}

}  // namespace

// Outside the test reset no meter is deleted, so a pointer from TraceMeterFind or the group walk
// stays valid after the lock is released.
TraceMeterHeader::~TraceMeterHeader() {
    if (!g_ReleasingForTest) LNQFailMessage("TraceMeterHeader destructor not implemented.");
}

TraceMeterElement::~TraceMeterElement() {
    if (!g_ReleasingForTest) LNQFailMessage("TraceMeterElement destructor not implemented.");
}

int64_t TraceMeterNow() {
    return platform::TimeTFromFileTime(platform::FileTimeNow());
}

void InitTraceMeters(int recordingOn) {
    MeterState& state = State();
    MeterLock lock;
    // One clock reading serves both the seconds and the local time. With two readings, a second
    // passing in between would shift the day start.
    uint64_t fileTime = platform::FileTimeNow();
    int64_t now = platform::TimeTFromFileTime(fileTime);
    platform::CalendarTime local;
    if (!platform::FileTimeToLocalCalendar(fileTime, &local)) {
        LNQFailMessage("InitTraceMeters - error getting localtime.");
        return;
    }
    // Local midnight in seconds: at 10:30:15 local time, 37815 seconds are taken off. Later days
    // are numbered on from this same point.
    state.m_DayStart = now - (local.hour * 3600 + local.minute * 60 + local.second);
    state.m_BucketMinutes[0] = 5;
    state.m_BucketMinutes[1] = 30;
    state.m_BucketMinutes[2] = 1440;
    state.m_Recording = recordingOn ? 1 : 0;
    // Keeps the console commands linked with every program that sets the meters up.
    (void)TraceMeterCommandsAnchor();
}

// Clears the windows that have ended since the last update. It leaves m_LastUpdate alone, so
// readers can call it without it counting as an update. Counts past the rolling ones are never
// touched here.
void TraceMeterRoll(TraceMeterCounts& counts) {
    // Zero means nothing was counted since creation or the last reset, so no window can be out of
    // date.
    if (counts.m_LastUpdate == 0) {
        return;
    }
    MeterState& state = State();
    int64_t now = TraceMeterNow();
    for (int i = 0; i < kTraceMeterRollingCounts; ++i) {
        int64_t length = state.m_BucketMinutes[i];
        // A length of zero or less switches rolling off for this window and keeps the divisions
        // below from dividing by zero.
        if (length <= 0) {
            continue;
        }
        // Windows lie on fixed marks from the day start and do not slide. With 5 minutes, an
        // update at 10:04 is minute 604, window 120; at 10:05 it is minute 605, window 121, so the
        // count restarts although only a minute has passed.
        int64_t last = ((counts.m_LastUpdate - state.m_DayStart) / 60) / length;
        int64_t current = ((now - state.m_DayStart) / 60) / length;
        if (last != current) {
            counts.m_Count[i] = 0;
        }
    }
}

TraceMeterElement* TraceMeterFind(const char* group, const char* element, const char* path, int line,
                                  int useLine) {
    MeterState& state = State();
    group = group != nullptr ? group : "";
    element = element != nullptr ? element : "";
    std::string elementKey = MakeKey("%d__%s__%s", useLine ? line : 0, group, element);
    auto found = state.m_Elements.find(elementKey);
    if (found != state.m_Elements.end()) {
        return found->second;
    }
    std::string groupKey = MakeKey("%d__%s", line, group);
    TraceMeterHeader* header = nullptr;
    auto foundGroup = state.m_Groups.find(groupKey);
    if (foundGroup != state.m_Groups.end()) {
        header = foundGroup->second;
    } else {
        std::string fileName = SplitFileName(path);
        // Reached only for a new group; for a known one the path is not looked at.
        if (fileName.empty()) {
            LNQFailMessage("TraceMeterHeader unable to split fullPathName.");
            return nullptr;
        }
        header = AllocateMeterObject<TraceMeterHeader>(__LINE__);
        header->m_Line = line;
        header->m_Group = group;
        header->m_FullPath = path;
        header->m_FileName = fileName;
        uint32_t bucket = KeyBucket(groupKey);
        // New groups go to the front of their bucket's chain, so the walk meets the newest one of
        // a bucket first.
        header->m_MapNext = state.m_GroupBuckets[bucket];
        state.m_GroupBuckets[bucket] = header;
        state.m_Groups.emplace(groupKey, header);
    }
    TraceMeterElement* created = AllocateMeterObject<TraceMeterElement>(__LINE__);
    created->m_Header = header;
    created->m_Text = element;
    // Elements are appended at the tail, so a group lists them in the order they were first seen.
    if (header->m_Last != nullptr) {
        header->m_Last->m_Next = created;
    } else {
        header->m_First = created;
    }
    header->m_Last = created;
    ++header->m_ElementCount;
    state.m_Elements.emplace(elementKey, created);
    return created;
}

void TraceMeterCount(const char* group, const char* element, const char* path, int line, int useLine) {
    MeterLock lock;
    // Tested under the same lock as the count, so nothing is counted or created once
    // TraceMeterDisable has cleared the switch.
    if (!State().m_Recording) {
        return;
    }
    CountOne(TraceMeterFind(group, element, path, line, useLine));
}

void TraceMeterCountF(const char* group, const char* path, int line, int useLine, const char* format, ...) {
    // Saves the formatting while recording is off. TraceMeterCount tests again, since the switch
    // can change after this look.
    if (!TraceMeterRecordingOn()) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = FormatElement(format, args);
    va_end(args);
    TraceMeterCount(group, text.c_str(), path, line, useLine);
}

void TraceMeterCountInt(const char* group, int value, const char* path, int line, int useLine) {
    if (!TraceMeterRecordingOn()) {
        return;
    }
    TraceMeterCount(group, IntElement(value).c_str(), path, line, useLine);
}

// One lock spans the lookup, the count and the period check, so of several threads arriving
// together only one is told to trace. The countFlag alone decides about counting here, not the
// recording switch.
int TraceMeterCountAndCheck(const char* group, const char* element, int countFlag, const char* path,
                            int line) {
    MeterLock lock;
    TraceMeterElement* found = TraceMeterFind(group, element, path, line, 0);
    if (countFlag) {
        CountOne(found);
    }
    return CheckPeriod(found);
}

int TraceMeterCountAndCheckF(const char* group, int countFlag, const char* path, int line, const char* format,
                             ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatElement(format, args);
    va_end(args);
    return TraceMeterCountAndCheck(group, text.c_str(), countFlag, path, line);
}

int TraceMeterCountAndCheckInt(const char* group, int value, int countFlag, const char* path, int line) {
    // While recording is off it answers 1 without touching a meter, so no period holds back the
    // caller's trace.
    if (!TraceMeterRecordingOn()) {
        return 1;
    }
    return TraceMeterCountAndCheck(group, IntElement(value).c_str(), countFlag, path, line);
}

// Starts the period as if the element had just been traced, creating it if needed, so that checks
// answer 0 until the period has run out.
void TraceMeterMarkTraced(const char* group, const char* element, const char* path, int line) {
    MeterLock lock;
    TraceMeterFind(group, element, path, line, 0)->m_LastTraced = TraceMeterNow();
}

void TraceMeterMarkTracedF(const char* group, const char* path, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatElement(format, args);
    va_end(args);
    TraceMeterMarkTraced(group, text.c_str(), path, line);
}

void TraceMeterMarkTracedInt(const char* group, int value, const char* path, int line) {
    TraceMeterMarkTraced(group, IntElement(value).c_str(), path, line);
}

// Puts the last trace back to time zero, so the next check answers 1 unless the period is longer
// than the time since 1970.
void TraceMeterClearTraced(const char* group, const char* element, const char* path, int line) {
    MeterLock lock;
    TraceMeterFind(group, element, path, line, 0)->m_LastTraced = 0;
}

void TraceMeterClearTracedF(const char* group, const char* path, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatElement(format, args);
    va_end(args);
    TraceMeterClearTraced(group, text.c_str(), path, line);
}

void TraceMeterClearTracedInt(const char* group, int value, const char* path, int line) {
    TraceMeterClearTraced(group, IntElement(value).c_str(), path, line);
}

// The period is kept per element, in seconds. The time of the last trace stays, so a shorter
// period can let the very next check through.
void TraceMeterSetPeriod(const char* group, int64_t seconds, const char* element, const char* path,
                         int line) {
    MeterLock lock;
    TraceMeterFind(group, element, path, line, 0)->m_TracePeriod = seconds;
}

void TraceMeterSetPeriodF(const char* group, int64_t seconds, const char* path, int line, const char* format,
                          ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatElement(format, args);
    va_end(args);
    TraceMeterSetPeriod(group, seconds, text.c_str(), path, line);
}

void TraceMeterSetPeriodInt(const char* group, int64_t seconds, int value, const char* path, int line) {
    TraceMeterSetPeriod(group, seconds, IntElement(value).c_str(), path, line);
}

void TraceMeterEnable() {
    {
        MeterLock lock;
        State().m_Recording = 1;
    }
    LNQTraceMessage("Recording of trace meters has been enabled.");
}

void TraceMeterDisable() {
    {
        MeterLock lock;
        State().m_Recording = 0;
    }
    LNQTraceMessage("Recording of trace meters has been disabled.");
}

int TraceMeterRecordingOn() {
    MeterLock lock;
    return State().m_Recording;
}

// The new length counts from the next roll on, for the old update time as well. Zero or less stops
// this window from rolling.
void TraceMeterSetBucketMinutes(int index, int minutes) {
    if (index < 0 || index >= kTraceMeterRollingCounts) {
        return;
    }
    MeterLock lock;
    State().m_BucketMinutes[index] = minutes;
}

int TraceMeterGetBucketMinutes(int index) {
    if (index < 0 || index >= kTraceMeterRollingCounts) {
        return -1;
    }
    MeterLock lock;
    return State().m_BucketMinutes[index];
}

int32_t TraceMeterGroupCount(TraceMeterHeader* header, int index) {
    if (index < 0 || index >= kTraceMeterCounts) {
        return -1;
    }
    MeterLock lock;
    // Rolled before reading, because counts are otherwise cleared only by new events. Without it,
    // a 5 minute count from 10:04 would still show at 10:20.
    TraceMeterRoll(header->m_Counts);
    return header->m_Counts.m_Count[index];
}

int32_t TraceMeterElementCount(TraceMeterElement* element, int index) {
    if (index < 0 || index >= kTraceMeterCounts) {
        return -1;
    }
    MeterLock lock;
    TraceMeterRoll(element->m_Counts);
    return element->m_Counts.m_Count[index];
}

void TraceMeterResetGroup(TraceMeterHeader* header) {
    MeterLock lock;
    int64_t now = TraceMeterNow();
    auto reset = [now](TraceMeterCounts& counts) {
        // Stops before the last count, which therefore runs on across resets.
        for (int i = 0; i < kTraceMeterCounts - 1; ++i) {
            counts.m_Count[i] = 0;
        }
        // With no update time, the next roll leaves these counts alone.
        counts.m_LastUpdate = 0;
        ++counts.m_ResetCount;
        counts.m_LastReset = now;
    };
    // Group and elements are reset under one lock, so no event can be counted in one and missed in
    // the other.
    reset(header->m_Counts);
    for (TraceMeterElement* element = header->m_First; element != nullptr; element = element->m_Next) {
        reset(element->m_Counts);
    }
}

int TraceMeterMatch(const char* text, const char* pattern) {
    // A missing or empty pattern selects everything, as "*" does. A null text is matched as an
    // empty one.
    if (pattern == nullptr || pattern[0] == '\0' || std::strcmp(pattern, "*") == 0) {
        return 1;
    }
    return MatchHere(text != nullptr ? text : "", pattern) ? 1 : 0;
}

// For callers that walk the groups: hold it from TraceMeterFirstGroup through the last
// TraceMeterNextGroup, as neither locks and a new group changes the chains. Pair each call with
// TraceMeterUnlock.
void TraceMeterLock() {
    State().m_Lock.Enter();
}

void TraceMeterUnlock() {
    State().m_Lock.Leave();
}

TraceMeterHeader* TraceMeterFirstGroup() {
    MeterState& state = State();
    for (TraceMeterHeader* header : state.m_GroupBuckets) {
        if (header != nullptr) {
            return header;
        }
    }
    return nullptr;
}

TraceMeterHeader* TraceMeterNextGroup(TraceMeterHeader* header) {
    if (header->m_MapNext != nullptr) {
        return header->m_MapNext;
    }
    MeterState& state = State();
    // The bucket is not stored in the header, so the key is built again. Its format must stay the
    // same as the group key in TraceMeterFind, or the walk would skip or repeat groups.
    std::string key = MakeKey("%d__%s", header->m_Line, header->m_Group.c_str());
    // The chain of the header's own bucket is finished at this point, so the search starts one
    // further on.
    for (uint32_t bucket = KeyBucket(key) + 1; bucket < kMapHashSize; ++bucket) {
        if (state.m_GroupBuckets[bucket] != nullptr) {
            return state.m_GroupBuckets[bucket];
        }
    }
    return nullptr;
}

void TraceMeterResetForTest() {
    MeterLock lock;
    MeterState& state = State();
    // The meters the maps drop are released with them (the process itself never drops one).
    g_ReleasingForTest = true;
    // Each meter is in its map exactly once, so it is deleted once. Pointers taken earlier are
    // invalid afterwards, and the chains must not be walked until the buckets are emptied below.
    for (auto& [key, element] : state.m_Elements) delete element;
    for (auto& [key, header] : state.m_Groups) delete header;
    g_ReleasingForTest = false;
    state.m_Groups.clear();
    state.m_Elements.clear();
    state.m_GroupBuckets.assign(kMapHashSize, nullptr);
    // Recording ends up off, while the day start and the window lengths keep their values.
    state.m_Recording = 0;
}
