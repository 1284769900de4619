// The Zelvo clock events. TimeReportEvent: the KQ's time, a reference time (the central controller's time,
// 0 when none) and the ids of the KQ's peripherals in table order. TimeIntervalReportEvent: one peripheral
// begins a reporting interval (its index of the day, whether it is the day's first, the zone delta). Times
// are milliseconds since 1970; every member is always written. Built on the main thread, then read only.
#pragma once

#include <cstdint>
#include <vector>

#include "zelvo/payload/payload_fields.h"

namespace QEX {

class TimeReportEvent : public EventInterface {
  public:
    uint64_t GetKqTime() const { return kqTime_; }
    void SetKqTime(uint64_t ms) { kqTime_ = ms; }
    uint64_t GetReferenceTime() const { return referenceTime_; }
    void SetReferenceTime(uint64_t ms) { referenceTime_ = ms; }
    const std::vector<int32_t>& GetPeripheralIds() const { return peripheralIds_; }
    // The KQ's peripherals, in table order.
    void Populate(std::vector<int32_t> peripheralIds) { peripheralIds_ = std::move(peripheralIds); }

    const PayloadFieldList& GetFieldList() const override;

  private:
    uint64_t kqTime_ = 0;
    uint64_t referenceTime_ = 0;
    std::vector<int32_t> peripheralIds_;
};

class TimeIntervalReportEvent : public EventInterface {
  public:
    uint64_t GetKqTime() const { return kqTime_; }
    void SetKqTime(uint64_t ms) { kqTime_ = ms; }
    int32_t GetTzDeltaInMin() const { return tzDeltaInMin_; }
    void SetTzDeltaInMin(int32_t v) { tzDeltaInMin_ = v; }
    int32_t GetIntervalCount() const { return intervalCount_; }
    void SetIntervalCount(int32_t v) { intervalCount_ = v; }
    int32_t GetMidnightRolloverIndicator() const { return midnightRolloverIndicator_; }
    void SetMidnightRolloverIndicator(int32_t v) { midnightRolloverIndicator_ = v; }
    int32_t GetPeripheralId() const { return peripheralId_; }
    void SetPeripheralId(int32_t v) { peripheralId_ = v; }
    // Every value comes from the caller.
    void Populate() {}

    const PayloadFieldList& GetFieldList() const override;

  private:
    uint64_t kqTime_ = 0;
    int32_t tzDeltaInMin_ = 0;
    int32_t intervalCount_ = 0;
    int32_t midnightRolloverIndicator_ = 0;
    int32_t peripheralId_ = 0;
};

}  // namespace QEX
