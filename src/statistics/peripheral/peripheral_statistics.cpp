/*
 * Keeps one performance manager per peripheral in a process-wide map keyed by the peripheral's
 * address, and reaches the statistics objects through it. The namespace functions find or make the
 * manager, then pick the peripheral-wide object or the one of an MRD and pass the operation on.
 * The provider classes further down turn the model's calls into these functions, so they share the
 * same map. Installing hands the providers to the model; the map is emptied separately, by
 * peripheral or as a whole.
 */
#include "statistics/peripheral/peripheral_statistics.h"

#include <iterator>
#include <map>
#include <memory>

#include "messages/central/wzu/wzu_msg.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "platform/message_table.h"

namespace peripheral_statistics {
namespace {

// The managers by peripheral. A received state brings the objects first; their TransferComplete makes
// the manager (without new objects) and files them.
// Never destroyed: the objects it owns go with their peripherals, not at the process's exit.
std::map<const Peripheral*, std::unique_ptr<MRDPerformanceManager>>& Managers() {
    static auto* managers = new std::map<const Peripheral*, std::unique_ptr<MRDPerformanceManager>>();
    return *managers;
}

}  // namespace

// The one-argument constructor gives the manager its peripheral-wide and voice objects, so a mere
// lookup through here can create statistics. Use FindManager to ask without that effect.
MRDPerformanceManager& ManagerOf(Peripheral& peripheral) {
    auto& managers = Managers();
    auto found = managers.find(&peripheral);
    if (found != managers.end()) return *found->second;
    auto made = std::make_unique<MRDPerformanceManager>(&peripheral);
    // The reference is taken before the pointer moves into the map. The manager itself stays where
    // it is on the heap, so the reference holds until the peripheral is forgotten.
    MRDPerformanceManager& manager = *made;
    managers.emplace(&peripheral, std::move(made));
    return manager;
}

// The pointer is borrowed from the map and dangles once the peripheral is forgotten.
MRDPerformanceManager* FindManager(const Peripheral& peripheral) {
    auto& managers = Managers();
    auto found = managers.find(&peripheral);
    return found != managers.end() ? found->second.get() : nullptr;
}

// Erasing destroys the manager; a peripheral without one is a no-op. A stale entry would be found
// by a later peripheral allocated at the same address, so this has to run when a peripheral goes.
void ForgetPeripheral(Peripheral& peripheral) {
    Managers().erase(&peripheral);
}

void ForgetAll() {
    Managers().clear();
}

void FileTransferred(PeripheralPerform& perform) {
    Peripheral* peripheral = perform.GetPeripheral();
    if (peripheral == nullptr) return;
    auto& managers = Managers();
    auto found = managers.find(peripheral);
    // ManagerOf will not do here: it would make a fresh voice object, and the check below would
    // then find that MRD taken and leave the received object unfiled.
    if (found == managers.end())
        found =
            managers.emplace(peripheral, std::make_unique<MRDPerformanceManager>(peripheral, false)).first;
    MRDPerformanceManager& manager = *found->second;
    if (perform.IsGlobal()) {
        manager.SetGlobalPeripheralPerformData(&perform);
    } else if (manager.GetPeripheralPerform(perform.GetMRDomainID(), false) == nullptr) {
        manager.InsertPeripheralPerform(perform);
    }
}

PeripheralPerform& GlobalOf(Peripheral& peripheral) {
    MRDPerformanceManager& manager = ManagerOf(peripheral);
    // A manager made by FileTransferred has no peripheral-wide object until one is received. If
    // MRD 7 arrives first and a count is then asked for, the object is made here.
    if (manager.GetGlobalPeripheralPerformData() == nullptr) {
        auto* global = new PeripheralPerform(&peripheral, PeripheralPerform::kNumPerfBuckets, -1,
                                             PeripheralPerform::kGlobalMRD);
        global->Register();
        manager.SetGlobalPeripheralPerformData(global);
    }
    return *manager.GetGlobalPeripheralPerformData();
}

// The create flag governs the per-MRD lookup alone: asking for kGlobalMRD makes the object even
// with false. For other domains the result can be null, and callers that pass false must check it.
PeripheralPerform* PerformOf(Peripheral& peripheral, int32_t mrDomainID, bool create) {
    if (mrDomainID == PeripheralPerform::kGlobalMRD) return &GlobalOf(peripheral);
    return ManagerOf(peripheral).GetPeripheralPerform(mrDomainID, create);
}

// Returns a copy of the pointers, bucket by bucket, so a caller's loop does not walk the manager's
// table itself. The objects stay with the manager, and the peripheral-wide one is not among them.
std::vector<PeripheralPerform*> PerMRDPerforms(Peripheral& peripheral) {
    std::vector<PeripheralPerform*> performs;
    for (const auto& bucket : ManagerOf(peripheral).GetPerformTable())
        for (PeripheralPerform* perform : bucket) performs.push_back(perform);
    return performs;
}

// Makes the MRD's object when it is missing; kGlobalMRD leads to the peripheral-wide one. The
// result is 0 when no object could be had.
int32_t AddToElement(Peripheral& peripheral, int32_t mrDomainID, int32_t type, int32_t amount) {
    PeripheralPerform* perform = PerformOf(peripheral, mrDomainID, true);
    return perform != nullptr ? perform->AddToElement(type, amount) : 0;
}

void SetElement(Peripheral& peripheral, int32_t mrDomainID, int32_t type, int32_t value) {
    if (PeripheralPerform* perform = PerformOf(peripheral, mrDomainID, true))
        perform->SetElement(type, value);
}

int32_t IncrementVRUPorts(Peripheral& peripheral) {
    return GlobalOf(peripheral).IncrementVRUPorts();
}
int32_t IncrementCallControlPorts(Peripheral& peripheral) {
    return GlobalOf(peripheral).IncrementCallControlPorts();
}
void DecrementVRUPorts(Peripheral& peripheral) {
    GlobalOf(peripheral).DecrementVRUPorts();
}
void DecrementCallControlPorts(Peripheral& peripheral) {
    GlobalOf(peripheral).DecrementCallControlPorts();
}

int32_t AppendRealTimeRows(Peripheral& peripheral, WZUMsg& message, int32_t messageType, bool configFlag,
                           int32_t minutes, bool sample) {
    const int32_t id = peripheral.GetPeripheralID();
    int32_t rows = 0;
    // Writes one object's elements straight into the message. An object that wrote none gets no
    // end of record and is not counted, so three objects of which one is silent give 2 rows.
    auto row = [&](PeripheralPerform& perform, bool flag, int32_t rowMinutes) {
        perform.ConstructWZURTDelta(message, messageType, flag, rowMinutes);
        if (perform.GetLastElementsWritten() == 0) return;
        message.QuickAddEndOfRecord(kEndOfRecordTable, id);
        ++rows;
    };
    row(GlobalOf(peripheral), configFlag, minutes);
    for (PeripheralPerform* perform : PerMRDPerforms(peripheral)) {
        // The configuration flag and the interval minutes belong to the peripheral-wide row, hence
        // false and 0 here.
        row(*perform, false, 0);
        // The sample follows the row, and is taken even when the row was empty: the early return
        // leaves the lambda, not this loop.
        if (sample) perform->SampleCallsInProgress();
    }
    return rows;
}

void SelectNextBuckets(Peripheral& peripheral) {
    // The peripheral-wide object is held outside the per-MRD table, so it needs its own call to
    // stay in step with the others.
    GlobalOf(peripheral).SelectNextBucket();
    for (PeripheralPerform* perform : PerMRDPerforms(peripheral)) perform->SelectNextBucket();
}

void CloseIntervals(Peripheral& peripheral, int32_t hhBucket, int32_t intervalOfDay, uint32_t dateTime,
                    int32_t minutes, const PeripheralPerform::IntervalTimes& times) {
    for (PeripheralPerform* perform : PerMRDPerforms(peripheral))
        perform->SelectNextHHBucket(hhBucket, intervalOfDay, dateTime, minutes, times);
}

void BuildIntervalRecords(Peripheral& peripheral, int32_t reportingInterval, int32_t reportingHalfHour,
                          const IntervalRecordSink& sink) {
    for (PeripheralPerform* perform : PerMRDPerforms(peripheral)) {
        // The buffer lives for one pass of the loop, so a sink must copy whatever it wants to
        // keep.
        uint8_t record[peripheral_records::kIntervalRecordSize];
        // The final true restarts the samples, so building is not a pure read: a second call for
        // the same interval starts from restarted samples.
        perform->ConstructWZUIntervalRecord(*perform->GetWZUData(), record, reportingInterval,
                                            reportingHalfHour, true);
        sink(*perform, record, sizeof record);
    }
}

}  // namespace peripheral_statistics

namespace {

namespace ps = peripheral_statistics;

// The statistics objects as the manager makes and reads them (the pending pre-routed call lists are the
// record streams' and keep the interface's defaults until those are built).
class PerformObjects : public PeripheralPerformObjects {
  public:
    // Hands out a registered object by raw pointer; Destroy is its counterpart and goes through
    // DestroyObject rather than a plain delete.
    PeripheralPerform* Create(Peripheral& peripheral, int32_t buckets, int32_t mrdID) override {
        auto* perform = new PeripheralPerform(&peripheral, buckets, -1, mrdID);
        perform->Register();
        return perform;
    }
    void Destroy(PeripheralPerform& perform) override { DestroyObject(&perform); }
    int32_t GetMRDomainID(const PeripheralPerform& perform) override { return perform.GetMRDomainID(); }
};

// The calls in progress of the peripheral's statistics.
class CallsInProgress : public CallsInProgressStatistics {
  public:
    void AddToCallsInProgress(PeripheralBase& base, int32_t mrdID, int32_t delta) override {
        // Another kind of PeripheralBase fails the cast and its calls are not counted here.
        if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
            ps::AddToElement(*peripheral, mrdID, PeripheralPerform::kCallsInProgress, delta);
    }
};

const platform::MessageText kPeripheralStatisticsTexts[] = {
    {PeripheralPerform::kEventPeripheralMode, "Peripheral mode changed to %1 (was %2)."},
};

// The install passes the addresses of these three objects, so they need to live as long as they
// may be installed.
PerformObjects g_Objects;
PeripheralPerformProvider g_Services;
CallsInProgress g_CallsInProgress;

}  // namespace

// The answer is true because asking makes the object when it is missing.
bool PeripheralPerformProvider::HasGlobalPerform(Peripheral& peripheral) {
    ps::GlobalOf(peripheral);
    return true;
}
int32_t PeripheralPerformProvider::GetGlobalPeripheralMode(Peripheral& peripheral) {
    return ps::GlobalOf(peripheral).GetPeripheralMode();
}
void PeripheralPerformProvider::SetGlobalPeripheralMode(Peripheral& peripheral, int32_t mode) {
    ps::GlobalOf(peripheral).SetPeripheralMode(mode);
}
void PeripheralPerformProvider::ReinitializeGlobal(Peripheral& peripheral, int32_t flag) {
    ps::GlobalOf(peripheral).Reinitialize(flag);
}
int32_t PeripheralPerformProvider::GetGlobalPeripheralStatus(Peripheral& peripheral) {
    return ps::GlobalOf(peripheral).GetElement(PeripheralPerform::kStatus);
}
void PeripheralPerformProvider::SetGlobalPeripheralStatus(Peripheral& peripheral, int32_t status) {
    ps::GlobalOf(peripheral).SetElement(PeripheralPerform::kStatus, status);
}
bool PeripheralPerformProvider::ApplyPeripheralRecord(Peripheral& peripheral, const uint8_t* record,
                                                      size_t length, int32_t value) {
    PeripheralPerform& global = ps::GlobalOf(peripheral);
    global.SetTable(record, length);
    global.SetAbsHalfHour(value);
    // The voice object is looked up without being made. When it is missing the result is false,
    // yet the peripheral-wide object has already taken the record.
    PeripheralPerform* voice = ps::PerformOf(peripheral, PeripheralPerform::kVoiceMRD, false);
    if (voice == nullptr) return false;
    voice->SetTable(record, length);
    voice->SetAbsHalfHour(value);
    return true;
}
bool PeripheralPerformProvider::ReinitializeVoice(Peripheral& peripheral, int32_t flag) {
    PeripheralPerform* voice = ps::PerformOf(peripheral, PeripheralPerform::kVoiceMRD, false);
    if (voice == nullptr) return false;
    voice->Reinitialize(flag);
    return true;
}
void PeripheralPerformProvider::SetLastHalfHourUpdateTime(Peripheral& peripheral, uint32_t dateTime) {
    ps::GlobalOf(peripheral).SetLastHHUpdateTime(dateTime);
    for (PeripheralPerform* perform : ps::PerMRDPerforms(peripheral)) perform->SetLastHHUpdateTime(dateTime);
}
void PeripheralPerformProvider::IncrementVRUPorts(Peripheral& peripheral) {
    ps::IncrementVRUPorts(peripheral);
}
void PeripheralPerformProvider::IncrementCallControlPorts(Peripheral& peripheral) {
    ps::IncrementCallControlPorts(peripheral);
}
void PeripheralPerformProvider::DecrementVRUPorts(Peripheral& peripheral) {
    ps::DecrementVRUPorts(peripheral);
}
void PeripheralPerformProvider::DecrementCallControlPorts(Peripheral& peripheral) {
    ps::DecrementCallControlPorts(peripheral);
}
void PeripheralPerformProvider::AddToElement(Peripheral& peripheral, int32_t mrdID, int32_t type,
                                             int32_t amount) {
    ps::AddToElement(peripheral, mrdID, type, amount);
}
void PeripheralPerformProvider::PeripheralDestroyed(Peripheral& peripheral) {
    ps::ForgetPeripheral(peripheral);
}

void InstallPeripheralStatistics() {
    // The static's initializer runs once per process, so installing again, even after an
    // uninstall, does not add the texts a second time.
    static const bool textsAdded = [] {
        platform::BuiltInMessageTable().Add(kPeripheralStatisticsTexts,
                                            std::size(kPeripheralStatisticsTexts));
        return true;
    }();
    (void)textsAdded;
    SetPeripheralPerformObjects(&g_Objects);
    SetPeripheralPerformServices(&g_Services);
    SetCallsInProgressStatistics(&g_CallsInProgress);
}

// Null puts the defaults back. The managers stay in the map; ForgetAll drops them.
void UninstallPeripheralStatistics() {
    SetPeripheralPerformObjects(nullptr);
    SetPeripheralPerformServices(nullptr);
    SetCallsInProgressStatistics(nullptr);
}
