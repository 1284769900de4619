// The peripheral's own statistics objects (one per media routing domain and a global one for all
// domains) and its interval processing, as the peripheral's service events, resets and restarts reach
// them. The default has no statistics objects and does nothing; the peripheral reporting installs its own
// at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

class PeripheralPerformServices {
  public:
    virtual ~PeripheralPerformServices() = default;
    // The global statistics object exists.
    virtual bool HasGlobalPerform(Peripheral& /*peripheral*/) { return false; }
    virtual int32_t GetGlobalPeripheralMode(Peripheral& /*peripheral*/) { return 0; }
    virtual void SetGlobalPeripheralMode(Peripheral& /*peripheral*/, int32_t /*mode*/) {}
    virtual void ReinitializeGlobal(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    // Element 2 of the global object: the last peripheral status taken.
    virtual int32_t GetGlobalPeripheralStatus(Peripheral& /*peripheral*/) { return 0; }
    virtual void SetGlobalPeripheralStatus(Peripheral& /*peripheral*/, int32_t /*status*/) {}
    // The QTF's peripheral record applied to the global object and, when it exists, to the voice object
    // (with the historical reporting interval) → whether the voice object exists. `value` is the record's
    // 32-bit word at byte 36.
    virtual bool ApplyPeripheralRecord(Peripheral& /*peripheral*/, const uint8_t* /*record*/,
                                       size_t /*length*/, int32_t /*value*/) {
        return false;
    }
    // The voice object reinitialised with the flag → false when there is none.
    virtual bool ReinitializeVoice(Peripheral& /*peripheral*/, int32_t /*flag*/) { return false; }
    // The interval processing advanced with the peripheral's interval and half-hour date-times and buckets.
    virtual void AdvanceInterval(Peripheral& /*peripheral*/) {}
    // The inactive time-out work of the peripheral (its data can no longer be trusted).
    virtual void InactiveTimeout(Peripheral& /*peripheral*/) {}
    // The real-time peripheral deltas sent and the real-time callbacks activated (the QTF became active,
    // or its peripheral record came while the PD service is active).
    virtual void ActivateRTCallbacks(Peripheral& /*peripheral*/) {}
    // Every media routing domain's statistics object takes the last half-hour update time and is marked
    // changed.
    virtual void SetLastHalfHourUpdateTime(Peripheral& /*peripheral*/, uint32_t /*dateTime*/) {}
    // The VRU ports and the call-control ports in use on the peripheral-wide object: one taken or one
    // given back.
    virtual void IncrementVRUPorts(Peripheral& /*peripheral*/) {}
    virtual void IncrementCallControlPorts(Peripheral& /*peripheral*/) {}
    virtual void DecrementVRUPorts(Peripheral& /*peripheral*/) {}
    virtual void DecrementCallControlPorts(Peripheral& /*peripheral*/) {}
    // An element (1 mode .. 8 service-level calls today) of the MRD's object moves by `amount`.
    virtual void AddToElement(Peripheral& /*peripheral*/, int32_t /*mrdID*/, int32_t /*type*/,
                              int32_t /*amount*/) {}
    // The peripheral is being destroyed: its statistics objects go with it.
    virtual void PeripheralDestroyed(Peripheral& /*peripheral*/) {}
};
// The programs install the peripheral statistics as the provider (InstallPeripheralStatistics): the
// objects, mode, status, QTF record, resets, port counts and element counts; the peripheral reporting
// (InstallPeripheralReporting) installs its derived provider in its place, which adds ActivateRTCallbacks;
// the interval cycle (InstallIntervalCycle) derives from that one and adds AdvanceInterval and
// InactiveTimeout (tests install doubles).
QVO_SEAM(PeripheralPerformServices)
