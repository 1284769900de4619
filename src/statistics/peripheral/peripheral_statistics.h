// The statistics objects of each peripheral (PeripheralPerform, one per media routing domain plus the
// peripheral-wide one) as the running program reaches them: every peripheral's MRDPerformanceManager, made
// with the first use of the peripheral's statistics and forgotten with the peripheral; the peripheral's
// counts that call, agent and VRU events move; and what the real-time and interval cycles take of them
// (the PERIPHERAL table rows and the 108-byte interval records).
//
// InstallPeripheralStatistics installs the providers of the peripheral's statistics seams
// (PeripheralPerformObjects: the objects themselves; PeripheralPerformServices: the peripheral's mode,
// status, QTF record, resets and port counts; CallListServices: the calls in progress). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "statistics/peripheral/peripheral_perform.h"

class Peripheral;
class WZUMsg;

namespace peripheral_statistics {

// The peripheral's manager (made, with its peripheral-wide and voice objects, on first use).
MRDPerformanceManager& ManagerOf(Peripheral& peripheral);
// The manager of a peripheral, none while its statistics were never used.
MRDPerformanceManager* FindManager(const Peripheral& peripheral);
// The peripheral goes: its manager and objects with it.
void ForgetPeripheral(Peripheral& peripheral);
// Every manager (tests and the end of the model).
void ForgetAll();
// A transferred object files itself with its peripheral's manager.
void FileTransferred(PeripheralPerform& perform);

// The peripheral-wide object and the object of an MRD (made when missing).
PeripheralPerform& GlobalOf(Peripheral& peripheral);
PeripheralPerform* PerformOf(Peripheral& peripheral, int32_t mrDomainID, bool create);
// The per-MRD objects of the peripheral in the manager's table order.
std::vector<PeripheralPerform*> PerMRDPerforms(Peripheral& peripheral);

// ---- the peripheral's counts (the element operations of the MRD's object) ----
int32_t AddToElement(Peripheral& peripheral, int32_t mrDomainID, int32_t type, int32_t amount);
void SetElement(Peripheral& peripheral, int32_t mrDomainID, int32_t type, int32_t value);
// The VRU and call-control ports in use (on the peripheral-wide object).
int32_t IncrementVRUPorts(Peripheral& peripheral);
int32_t IncrementCallControlPorts(Peripheral& peripheral);
void DecrementVRUPorts(Peripheral& peripheral);
void DecrementCallControlPorts(Peripheral& peripheral);

// ---- what the cycles take ----
// End-of-record code of the PERIPHERAL table rows.
inline constexpr int kEndOfRecordTable = 10;
// One real-time pass: the peripheral-wide object's row (configFlag: the peripheral's PD service is
// active, with the interval minutes) and then every per-MRD object's row, each row closed with
// end-of-record 10 and the peripheral id when it holds an element; with sample each per-MRD object then
// takes its calls-in-progress sample. Returns the number of rows written.
int32_t AppendRealTimeRows(Peripheral& peripheral, WZUMsg& message, int32_t messageType, bool configFlag,
                           int32_t minutes, bool sample);
// Advances every object's ring by one slot after a real-time pass.
void SelectNextBuckets(Peripheral& peripheral);
// Closes the interval of every per-MRD object (the interval cycle, at an interval boundary).
void CloseIntervals(Peripheral& peripheral, int32_t hhBucket, int32_t intervalOfDay, uint32_t dateTime,
                    int32_t minutes, const PeripheralPerform::IntervalTimes& times);
// The interval record of every per-MRD object's current data (reset: the samples restart), in table
// order: (object, record of peripheral_records::kIntervalRecordSize bytes).
using IntervalRecordSink = std::function<void(PeripheralPerform&, const uint8_t*, size_t)>;
void BuildIntervalRecords(Peripheral& peripheral, int32_t reportingInterval, int32_t reportingHalfHour,
                          const IntervalRecordSink& sink);

}  // namespace peripheral_statistics

// The provider of PeripheralPerformServices over the objects above. The interval and real-time cycles
// operations (AdvanceInterval, InactiveTimeout, ActivateRTCallbacks) keep the interface's defaults here: the
// reporting subsystem derives from this provider to give them and installs its own in its place (the
// real-time cycle gives ActivateRTCallbacks).
class PeripheralPerformProvider : public PeripheralPerformServices {
  public:
    bool HasGlobalPerform(Peripheral& peripheral) override;
    int32_t GetGlobalPeripheralMode(Peripheral& peripheral) override;
    void SetGlobalPeripheralMode(Peripheral& peripheral, int32_t mode) override;
    void ReinitializeGlobal(Peripheral& peripheral, int32_t flag) override;
    int32_t GetGlobalPeripheralStatus(Peripheral& peripheral) override;
    void SetGlobalPeripheralStatus(Peripheral& peripheral, int32_t status) override;
    // The record applied to the peripheral-wide object and the voice object, both taking `value` as their
    // absolute half hour → whether the voice object exists.
    bool ApplyPeripheralRecord(Peripheral& peripheral, const uint8_t* record, size_t length,
                               int32_t value) override;
    bool ReinitializeVoice(Peripheral& peripheral, int32_t flag) override;
    void SetLastHalfHourUpdateTime(Peripheral& peripheral, uint32_t dateTime) override;
    void IncrementVRUPorts(Peripheral& peripheral) override;
    void IncrementCallControlPorts(Peripheral& peripheral) override;
    void DecrementVRUPorts(Peripheral& peripheral) override;
    void DecrementCallControlPorts(Peripheral& peripheral) override;
    void AddToElement(Peripheral& peripheral, int32_t mrdID, int32_t type, int32_t amount) override;
    void PeripheralDestroyed(Peripheral& peripheral) override;
};

// Installs the providers named above (idempotent); the uninstall restores the defaults (tests).
void InstallPeripheralStatistics();
void UninstallPeripheralStatistics();
