/*
 * Translates metric kinds into counter numbers and moves those counters in a KwvPerformance
 * library under one process-wide lock. Initialize creates the instance, switches counting on and
 * publishes zeroes; Reset publishes zeroes again and switches it off. All state lives in
 * file-level variables, so every QVOPerfCounters object acts on the same counters.
 */
#include "controller/perf_counters/qvo_perf_counters.h"

#include <atomic>
#include <mutex>

#include "controller/perf_counters/kwv_performance.h"
#include "foundation/lnq/lnq.h"

namespace {

// Indexed by metric kind, so the order must follow QVOMetricKind: kind 13, the logged-out agents,
// is counter 26.
constexpr int32_t kCounters[] = {2,  8,  4,  10, 6,  34, 12, 16, 14, 18, 40,
                                 36, 32, 26, 28, 30, 20, 38, 24, 22, 42};
// Together with the even numbers 12 to 40 zeroed as optional counters, these six cover all 21
// entries of kCounters.
constexpr int32_t kBaseCounters[] = {2, 4, 6, 8, 10, 42};
constexpr int32_t kLoggedInCounter = 4;
constexpr int32_t kConfiguredCounter = 12;
constexpr int32_t kLoggedOutCounter = 26;

// Not recursive: a method that holds it must call the Zero helpers below and not the public Reset
// methods, which would lock it again.
std::mutex g_lock;
// Written under the lock; read without it where a counter that is not kept needs no lock at all.
std::atomic<bool> g_metricInit = false;
// The only upper bound checked before kCounters is indexed when counting, so it must stay below
// QVO_METRICS_TOTAL.
int32_t g_highestKind = QVO_AGENT_ANSWERS_ACTIVE_SESSIONS;
KwvPerformance* g_library = nullptr;

KwvPerformance& Library() {
    static KwvPerformance process;
    return g_library != nullptr ? *g_library : process;
}

// Under the lock.
void ZeroBaseCounters() {
    if (!g_metricInit) return;
    for (int32_t counter : kBaseCounters) Library().SetPerfCounterValueSync(counter, 0);
}
void ZeroOptionalCounters() {
    if (!g_metricInit) return;
    for (int32_t counter = 12; counter <= 40; counter += 2) Library().SetPerfCounterValueSync(counter, 0);
}

}  // namespace

int32_t QVOPerfCounters::CounterOfKind(int32_t kind) {
    if (kind < 0 || kind >= QVO_METRICS_TOTAL) return -1;
    return kCounters[kind];
}

// The pointer is borrowed: the library must live until another one or null is set. Counters
// already on are not initialised again in the new library.
void QVOPerfCounters::SetLibrary(KwvPerformance* library) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_library = library;
}

void QVOPerfCounters::SetHighestKind(int32_t kind) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_highestKind = kind;
}

bool QVOPerfCounters::IsInitialised() const {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_metricInit;
}

bool QVOPerfCounters::Initialize(const std::string& instanceName) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_metricInit) {
        LNQTraceMessage("Metrics already initialised with same instance number");
        return false;
    }
    const int32_t result = Library().InitKWVPerformance(instanceName, kPerformanceObject);
    if (result != 0) {
        LNQTraceMessage("InitKWVPerformance failed. Error %d", result);
        return false;
    }
    LNQTraceMessage("The performance monitor object instance (%s) was created successfully.",
                    instanceName.c_str());
    // Must be set before the two calls below, since both helpers return at once while it is false.
    g_metricInit = true;
    ZeroBaseCounters();
    ZeroOptionalCounters();
    return true;
}

void QVOPerfCounters::Reset() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_metricInit) return;
    // Zeroing comes before the switch-off for the same reason; the other way round the last values
    // would stay published.
    ZeroBaseCounters();
    ZeroOptionalCounters();
    g_metricInit = false;
    LNQTraceMessage("Reset of Perfmon Counters Succeeded");
}

void QVOPerfCounters::ResetBaseCounters() {
    std::lock_guard<std::mutex> lock(g_lock);
    ZeroBaseCounters();
}

void QVOPerfCounters::ResetOptionalCounters() {
    std::lock_guard<std::mutex> lock(g_lock);
    ZeroOptionalCounters();
}

// The flag is tested twice: first without the lock, so that calls cost little while counting is
// off, and again under it, because a Reset may have run in between.
void QVOPerfCounters::IncrementCounter(const int32_t* kind) {
    if (!g_metricInit) return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_metricInit || kind == nullptr || *kind < 0 || *kind > g_highestKind) return;
    Library().IncrementPerfCounterSync(kCounters[*kind]);
}

void QVOPerfCounters::DecrementCounter(const int32_t* kind) {
    if (!g_metricInit) return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_metricInit || kind == nullptr || *kind < 0 || *kind > g_highestKind) return;
    Library().DecrementPerfCounterSync(kCounters[*kind]);
}

void QVOPerfCounters::UpdateCounter(const int32_t* kind) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_metricInit) {
        LNQTraceMessage("Returning from Increment as metricInit not set ");
        return;
    }
    // Kinds other than the derived one are ignored, as they are counted by increments and
    // decrements.
    if (kind == nullptr || *kind != QVO_LOGGEDOUT_AGENTS) return;
    int32_t loggedIn = 0;
    int32_t configured = 0;
    // Counters 4 and 12 are read and their difference set under the same lock, so no counting call
    // can slip in between. With 10 configured and 7 logged in, counter 26 becomes 3.
    Library().GetPerfCounterValue(kLoggedInCounter, &loggedIn);
    Library().GetPerfCounterValue(kConfiguredCounter, &configured);
    Library().SetPerfCounterValueSync(kLoggedOutCounter, configured - loggedIn);
}
