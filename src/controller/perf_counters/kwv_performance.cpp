/*
 * Keeps a local 32-bit value for each counter and passes every change on to a counter facility.
 * InitKWVPerformance has to succeed first: until then the changing calls do nothing and reading
 * returns an error. Reads are answered from the local values, never from the facility.
 */
#include "controller/perf_counters/kwv_performance.h"

#include "zelvo/qex/server/qex_perf_monitor.h"

namespace {
constexpr int32_t kErrorNoInstance = 2;
constexpr int32_t kErrorBadCounter = 3;
}  // namespace

KwvPerformance::KwvPerformance() = default;

// Looked up at each call, so a facility installed later is still found. The separate flag lets a
// test pass null and really have no facility, instead of falling back to the installed one.
PerfCounterFacility* KwvPerformance::Facility() const {
    return m_UseInstalled ? GetPerfCounterFacility() : m_Facility;
}

int32_t KwvPerformance::InitKWVPerformance(const std::string& instance, int32_t object) {
    PerfCounterFacility* facility = Facility();
    if (facility == nullptr) return kErrorNoFacility;
    if (!facility->HasObject(object)) {
        const int32_t result = facility->AddObject(object);
        if (result != 0) return result;
    }
    // An instance that already exists is taken over, which allows the same name to be initialised
    // again.
    if (!facility->HasInstance(object, instance)) {
        const int32_t result = facility->AddInstance(object, instance);
        if (result != 0) return result;
    }
    // Reached only when object and instance both exist, so a failed call leaves the earlier state
    // as it was. The zeroes set here are local; nothing is published yet.
    m_Created = true;
    m_Object = object;
    m_Instance = instance;
    m_Values.fill(0);
    return 0;
}

void KwvPerformance::Publish(int32_t counter, int32_t value) {
    m_Values[static_cast<size_t>(counter)] = value;
    PerfCounterFacility* facility = Facility();
    if (facility != nullptr) facility->UpdateCounter(m_Object, m_Instance, counter, value);
}

// Counts in unsigned arithmetic, where overflow is defined: 2147483647 goes to -2147483648.
void KwvPerformance::IncrementPerfCounterSync(int32_t counter) {
    if (!m_Created || counter < 0 || counter > kMaxCounter) return;
    Publish(counter,
            static_cast<int32_t>(static_cast<uint32_t>(m_Values[static_cast<size_t>(counter)]) + 1u));
}

// There is no floor at zero: a decrement at 0 publishes -1.
void KwvPerformance::DecrementPerfCounterSync(int32_t counter) {
    if (!m_Created || counter < 0 || counter > kMaxCounter) return;
    Publish(counter,
            static_cast<int32_t>(static_cast<uint32_t>(m_Values[static_cast<size_t>(counter)]) - 1u));
}

void KwvPerformance::SetPerfCounterValueSync(int32_t counter, int32_t value) {
    if (!m_Created || counter < 0 || counter > kMaxCounter) return;
    Publish(counter, value);
}

// On an error *value is left untouched, so callers should give it a starting value.
int32_t KwvPerformance::GetPerfCounterValue(int32_t counter, int32_t* value) const {
    if (!m_Created) return kErrorNoInstance;
    if (counter < 0 || counter > kMaxCounter || value == nullptr) return kErrorBadCounter;
    *value = m_Values[static_cast<size_t>(counter)];
    return 0;
}
