// The interval length and time of qvo-tdm's peripherals. A peripheral may take its interval time from its
// ACD ("ACD time": the peripheral's own switch, a transferred member taken from the control block's
// EnableACDTime when the peripheral is made, or its QTF block's EnableACDTimeInterval): the central
// controller's time changes are then only traced, and the half-hour boundaries come from the QTF's peripheral
// record (the ACD's interval date-time at byte 32), in half hours only. With the central controller's time, a
// change of the interval length waits for the next half hour and is refused (with event 0x61080095) while the
// peripheral's time source differs from the configured one. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kqwide/router_time/interval_reporting.h"

class Peripheral;

namespace tdm_qtf {

// The QTF's peripheral record: the ACD's interval date-time and its interval index.
inline constexpr size_t kRecordACDDateTime = 32;
inline constexpr size_t kRecordACDIndex = 36;
inline constexpr size_t kPeripheralRecordMinSize = 180;
// The interval length is not changed: the peripheral's time source is not the configured one.
inline constexpr uint32_t kEventTimeSourceMismatch = 0x61080095;

// The half-hour date-time of a packed date-time (minute cut to 0 or 30, seconds cleared).
uint32_t HalfHourTime(uint32_t dateTime);

class TdmIntervals : public IntervalReporting {
  public:
    // `common`: the provider installed before (the interval cycle), which serves the rest.
    explicit TdmIntervals(IntervalReporting& common) : m_Common(common) {}

    // The peripheral's own ACD-time switch (the control block's when the peripheral was made).
    int32_t PeripheralEnableACDTime(const Peripheral& peripheral);
    // The peripheral's switch or its QTF block's; false without a QTF block.
    bool UsesACDTimeOf(Peripheral& peripheral);

    // The central controller's time change for the peripheral (routerTime: the packed date-time).
    void RouterTimeChange(Peripheral& peripheral, uint32_t routerTime);
    // The QTF's peripheral record (at least kPeripheralRecordMinSize bytes).
    void UpdatePeripheralPerform(Peripheral& peripheral, const uint8_t* record, size_t length);

    // IntervalReporting.
    void BeginRouterTimeChange(const RouterTimeChangeInd& message) override {
        m_Common.BeginRouterTimeChange(message);
    }
    int32_t GetCurHistIntervalTime(PeripheralBase& peripheral) override {
        return m_Common.GetCurHistIntervalTime(peripheral);
    }
    int32_t GetCurrentIntervalBucket(PeripheralBase& peripheral) override {
        return m_Common.GetCurrentIntervalBucket(peripheral);
    }
    bool UsesACDTime(PeripheralBase& peripheral) override;
    void IntervalChange(PeripheralBase& peripheral, uint32_t routerInterval, int32_t index) override {
        m_Common.IntervalChange(peripheral, routerInterval, index);
    }
    void FlushTerminationCallDetail(PeripheralBase& peripheral) override {
        m_Common.FlushTerminationCallDetail(peripheral);
    }
    void SendFlushTCDCompleteInd(PeripheralBase& peripheral, uint32_t intervalDateTime) override {
        m_Common.SendFlushTCDCompleteInd(peripheral, intervalDateTime);
    }
    void ProcessRouterTimeChangeInd(PeripheralBase& peripheral, const RouterTimeChangeInd& message) override;

  private:
    IntervalReporting& m_Common;
};

// The installed form (null before InstallTdmIntervals).
TdmIntervals* GetTdmIntervals();
// Wraps the interval reporting installed so far (qvo-tdm, after every common install).
void InstallTdmIntervals();

}  // namespace tdm_qtf
