// What the router time change asks of the peripheral reporting (one provider: the peripheral's interval
// cycle and its termination call detail stream). The default knows no interval: every peripheral is
// 30-minute, its current interval bucket is -1 (unknown) and nothing is flushed or changed.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
struct RouterTimeChangeInd;

class IntervalReporting {
  public:
    virtual ~IntervalReporting() = default;
    // A time change begins: what the peripherals' flush completions carry (its acknowledgement value).
    virtual void BeginRouterTimeChange(const RouterTimeChangeInd& /*message*/) {}
    // The peripheral's interval length in minutes (15 or 30).
    virtual int32_t GetCurHistIntervalTime(PeripheralBase& /*peripheral*/) { return 30; }
    // The index of the peripheral's current interval bucket; -1 when none is known.
    virtual int32_t GetCurrentIntervalBucket(PeripheralBase& /*peripheral*/) { return -1; }
    // True when the peripheral's intervals follow its ACD's time.
    virtual bool UsesACDTime(PeripheralBase& /*peripheral*/) { return false; }
    // The peripheral's interval change to the interval of that index (routerInterval: the router's
    // half hour, DOS date-time).
    virtual void IntervalChange(PeripheralBase& /*peripheral*/, uint32_t /*routerInterval*/,
                                int32_t /*index*/) {}
    virtual void FlushTerminationCallDetail(PeripheralBase& /*peripheral*/) {}
    // The flush-complete indication with the interval's DOS date-time (-1: none).
    virtual void SendFlushTCDCompleteInd(PeripheralBase& /*peripheral*/, uint32_t /*intervalDateTime*/) {}
    // The peripheral's own part of the router time change.
    virtual void ProcessRouterTimeChangeInd(PeripheralBase& /*peripheral*/,
                                            const RouterTimeChangeInd& /*message*/) {}
};

// The programs install the peripheral reporting's interval cycle (InstallKQStatisticsService, through
// kqwide/kq_reporting/peripheral_interval_link.h); tests install doubles.
QVO_SEAM(IntervalReporting)
