/*
 * Passes the XRB client's counter calls on to a counter facility, which Facility() picks anew at
 * each call. Without a facility, adding and updating answer kNoFacility and the removals do
 * nothing.
 */
#include "controller/perf_counters/xrb_counter_export.h"

namespace {
// Answer of every call while no facility is installed.
constexpr int32_t kNoFacility = 1;
}  // namespace

// kNoFacility is 1, apart from the shared table's own error codes 2 to 5, so a caller can tell the
// two cases apart.
int32_t XrbCounterExportOverFacility::AddObject(int32_t object) {
    PerfCounterFacility* facility = Facility();
    return facility != nullptr ? facility->AddObject(object) : kNoFacility;
}

void XrbCounterExportOverFacility::RemoveObject(int32_t object) {
    if (PerfCounterFacility* facility = Facility()) facility->RemoveObject(object);
}

int32_t XrbCounterExportOverFacility::AddInstance(int32_t object, const std::string& instance) {
    // Looked up once, so the null check and the call use the same pointer.
    PerfCounterFacility* facility = Facility();
    return facility != nullptr ? facility->AddInstance(object, instance) : kNoFacility;
}

void XrbCounterExportOverFacility::RemoveInstance(int32_t object, const std::string& instance) {
    if (PerfCounterFacility* facility = Facility()) facility->RemoveInstance(object, instance);
}

int32_t XrbCounterExportOverFacility::UpdateCounter(int32_t object, const std::string& instance,
                                                    int32_t counter, int32_t value) {
    PerfCounterFacility* facility = Facility();
    return facility != nullptr ? facility->UpdateCounter(object, instance, counter, value) : kNoFacility;
}
