/*
 * Builds a service ring with its interval data for tests, computes packed date-times and checks
 * the state of a ring. The holder passes itself to the ring as owner, so its plain members answer
 * for the key, client type and pool setting. The calendar double has its settable midnight as its
 * only state, and RingViolation stops at the first broken rule and returns it as text.
 */
#include "statistics/perf/perf_test_support.h"

#include <cstdio>
#include <map>

IMPLEMENT_STD_CLASS(PerfRingHolder, StdObject)

PerfRingHolder::PerfRingHolder(int32_t numBuckets, int32_t currentHHBucket, int32_t peripheralNumber,
                               int32_t clientType, int32_t mrDomainID, int32_t keepUnused)
    : m_PeripheralNumber(peripheralNumber),
      m_ClientType(clientType),
      m_MRDomainID(mrDomainID),
      m_KeepUnused(keepUnused),
      ring(*this, ServiceRingTraits(), numBuckets, currentHHBucket) {
    // The ring is declared after the key, client type, MRD and pool setting, so these already hold
    // the arguments when a call comes back to this owner.
    interval.Initialize();
    ring.CreatePerfBuckets();
}

void PerfRingHolder::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    ring.DescribeFields(*this);
    STD_FIELD(m_ClientType, FT_LONG);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_KeepUnused, FT_LONG);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    interval.DescribeFields(*this);
    (void)withStatics;
}

namespace perf_test {

uint32_t At(int32_t day, int32_t hour, int32_t minute) {
    // Year since 1980, month and day fill the high word, hour and minute the low one, so later
    // times compare greater as plain numbers. At(3, 10, 30) gives 0x5D83 and 0x53C0, together
    // 0x5D8353C0. Nothing is range-checked.
    const uint32_t date = ((2026u - 1980u) << 9) | (12u << 5) | static_cast<uint32_t>(day);
    const uint32_t time = (static_cast<uint32_t>(hour) << 11) | (static_cast<uint32_t>(minute) << 5);
    return (date << 16) | time;
}

bool TestCalendar::IsRouterMidnightInterval(uint32_t dosDateTime) {
    if (midnight == kNone) return false;
    const uint32_t hour = (dosDateTime >> 11) & 0x1F, minute = (dosDateTime >> 5) & 0x3F;
    // Only the time of day counts, not the date. The minute is rounded down to its quarter: with
    // midnight at 00:00, 00:14 matches and 00:15 does not.
    return hour == ((midnight >> 11) & 0x1F) && minute / 15 * 15 == ((midnight >> 5) & 0x3F);
}

bool TestCalendar::Refused(uint32_t a, uint32_t b) const {
    return a == kNone || b == kNone || a < midnight || b < a;
}

int32_t TestCalendar::MergeDailyDataRange(uint32_t* start, uint32_t* end, uint32_t a, uint32_t b) {
    if (Refused(a, b) || (a == *start && b == *end)) return 0;
    // The range may only grow, and an unset end accepts any value. A stored 10:00 to 11:00 becomes
    // 09:00 to 11:30, but 10:30 to 12:00 is turned down because it would lose the first half hour.
    if (*start != kNone && *start < a) return 0;
    if (*end != kNone && *end > b) return 0;
    *start = a;
    *end = b;
    return 1;
}

int32_t TestCalendar::ExtendDailyDataStart(uint32_t* start, uint32_t* end, uint32_t a, uint32_t b) {
    // The new data must end before the stored start: 08:00 to 09:45 turns 10:00 to 12:00 into
    // 08:00 to 12:00.
    if (Refused(a, b) || *start == kNone || *end == kNone || (a == *start && b == *end) || b >= *start)
        return 0;
    *start = a;
    return 1;
}

int32_t TestCalendar::CompareDateTime(uint32_t a, uint32_t b) {
    // Tested before equality, since two unset times would otherwise give 3.
    if (a == kNone && b == kNone) return 0;
    if (a == b) return 3;
    if (b == kNone || (a != kNone && b > a)) return 2;
    return 1;
}

std::string TestCalendar::FormatDateTime(uint32_t dosDateTime) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u %02u:%02u", (dosDateTime >> 21) & 0xF,
                  (dosDateTime >> 16) & 0x1F, (dosDateTime >> 11) & 0x1F, (dosDateTime >> 5) & 0x3F);
    return text;
}

std::vector<StdObjectBase*> LiveObjects(const char* className) {
    std::vector<StdObjectBase*> objects;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == className) objects.push_back(object);
    }
    return objects;
}

std::string RingViolation(ServicePerfRing& ring, int32_t key) {
    std::map<Service*, int32_t> held;
    const int32_t n = ring.GetNumSlots();
    if (n != ring.GetNumPerfBuckets()) return "slot count " + std::to_string(n);
    for (int32_t i = 0; i < n; ++i) {
        Service* bucket = ring.GetBucket(i);
        if (bucket == nullptr) return "slot " + std::to_string(i) + " empty";
        ++held[bucket];
        if ((bucket->m_Status & Service::kModified) != 0 && i != ring.GetCurrentPerfBucket())
            return "modified bucket in slot " + std::to_string(i);
    }
    for (const auto& [bucket, count] : held) {
        // A bucket held by slots 0, 1 and 2 must have a reference count of exactly 3.
        if (bucket->m_NumReferenced != count)
            return "count " + std::to_string(bucket->m_NumReferenced) + " for " + std::to_string(count) +
                   " slots";
        if (bucket->GetPeripheralNumber() != key) return "ring bucket of another key";
    }
    for (int32_t i = 0; i < ring.GetNumUnusedPerfObjects(); ++i) {
        if (held.count(ring.PooledAt(i)) != 0) return "pooled bucket still in a slot";
        if (ring.PooledAt(i)->GetPeripheralNumber() != key) return "pooled bucket of another key";
    }
    Service* hh = ring.PeekCurrentHHObject();
    Service* prev = ring.PeekPreviousHHObject();
    if (hh == nullptr || prev == nullptr || hh == prev) return "half-hour objects";
    if (held.count(hh) != 0 || held.count(prev) != 0) return "half-hour object in a slot";
    if (hh->GetPeripheralNumber() != key || prev->GetPeripheralNumber() != key) return "half-hour key";
    return std::string();
}

}  // namespace perf_test
