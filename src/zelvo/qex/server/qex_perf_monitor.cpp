/*
 * Registers one named instance with the counter facility, pushes the stored values into it on
 * request and takes the registration down again. Initialize has to succeed before UpdateCounters
 * writes anything; values set earlier are kept and go out with the first push. Each monitor takes
 * its facility pointer at construction, so a later SetPerfCounterFacility does not reach it, and
 * the facility must live until the destructor has done its last push.
 */
#include "zelvo/qex/server/qex_perf_monitor.h"

#include <atomic>

#include "foundation/lnq/lnq.h"
#include "platform/host.h"

namespace {

std::atomic<PerfCounterFacility*> g_facility{nullptr};

}  // namespace

void SetPerfCounterFacility(PerfCounterFacility* facility) {
    g_facility.store(facility);
}
PerfCounterFacility* GetPerfCounterFacility() {
    return g_facility.load();
}

int16_t CQexPerfMonitor::Fail() {
    // Widening extends the sign, so -9993 is stored as 0xFFFFD8F7.
    platform::SetThreadLastError(static_cast<uint32_t>(static_cast<int32_t>(kFailure)));
    return kFailure;
}

int16_t CQexPerfMonitor::Initialize(const std::string& registryBase) {
    // A second call keeps the first instance, even when it brings another base.
    if (initialized_) return 0;
    if (registryBase.empty()) {
        LNQTraceMessage("QexPerfMon init error: Empty registry base string.");
        return Fail();
    }
    if (registryBase.size() < 4 || registryBase.compare(0, 4, "HZX\\") != 0) {
        LNQTraceMessage("QexPerfMon init error: could not build instance name from: '%s'.",
                        registryBase.c_str());
        return Fail();
    }
    if (facility_ == nullptr) {
        LNQTraceMessage("QexPerfMon init error: no performance counter facility.");
        return Fail();
    }
    // "HZX\inst\KQ1A" loses its first four characters and becomes "inst KQ1A".
    std::string name = registryBase.substr(4);
    for (char& c : name)
        if (c == '\\') c = ' ';
    int32_t result = facility_->AddObject(kObjectNumber);
    if (result != 0) {
        LNQTraceMessage("QexPerfMon init error: AddPO(NODE_QEX) returned (%ld).", static_cast<long>(result));
        return Fail();
    }
    if (!facility_->HasObject(kObjectNumber)) {
        LNQTraceMessage("QexPerfMon init error: Error getting 'NODE_QEX' performance object (%d).",
                        kObjectNumber);
        return Fail();
    }
    result = facility_->AddInstance(kObjectNumber, name);
    if (result != 0) {
        LNQTraceMessage("QexPerfMon init error (%ld): Error adding instance: %s.", static_cast<long>(result),
                        name.c_str());
    } else if (!facility_->HasInstance(kObjectNumber, name)) {
        LNQTraceMessage("QexPerfMon init error: Error getting instance: %s.", name.c_str());
        facility_->RemoveInstance(kObjectNumber, name);
    } else {
        instance_ = name;
        initialized_ = true;
        LNQTraceMessage("QexPerfMon successfully initialized; instance '%s' added.", name.c_str());
        return 0;
    }
    // Reached when the instance could not be added or found again: the object added above is taken
    // back before the failure is answered.
    facility_->RemoveObject(kObjectNumber);
    return Fail();
}

int32_t CQexPerfMonitor::UpdateCounters() {
    if (!initialized_) {
        LNQTraceMessage("QexPerfMon not initialized; cannot update counters.");
        return Fail();
    }
    // An instance that has gone from the facility is traced and answered with 0; nothing is
    // pushed.
    if (!facility_->HasInstance(kObjectNumber, instance_)) {
        LNQTraceMessage("QexPerfMon::UpdateCouters(): Error getting instance: %s.", instance_.c_str());
        return 0;
    }
    int32_t result = 0;
    for (int i = 0; i < kCounterCount; ++i) {
        int32_t error =
            facility_->UpdateCounter(kObjectNumber, instance_, 2 * (i + 1), values_[static_cast<size_t>(i)]);
        if (error != 0) result = error;  // the highest-numbered failure wins; counter 28 is the last
    }
    if (result != 0)
        LNQTraceMessage("QexPerfMon::UpdatePerfMonCounter failed: %ld.", static_cast<long>(result));
    return result;
}

int32_t CQexPerfMonitor::Uninitialize() {
    if (!initialized_) return 0;
    // With the flag cleared, the destructor's call after an explicit Uninitialize does not remove
    // the registration twice.
    initialized_ = false;
    facility_->RemoveInstance(kObjectNumber, instance_);
    facility_->RemoveObject(kObjectNumber);
    LNQTraceMessage("QexPerfMon successfully uninitialized; instance '%s' removed.", instance_.c_str());
    return 0;
}

CQexPerfMonitor::~CQexPerfMonitor() {
    // The push has to come before Uninitialize, which clears the flag that UpdateCounters needs.
    values_.fill(0);
    UpdateCounters();
    Uninitialize();
}
