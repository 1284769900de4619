// The KQ-wide half-hour change of the statistics (the provider of KQHalfHourReporting): closes the half
// hour of every shared network trunk group, sends (or holds back) the KQ-wide half-hour records of the
// closing half hour and takes the new half hour into the control block. The first half hour after start
// only takes the time. Main thread only.
#pragma once

#include <cstdint>

#include "kqwide/router_time/kq_half_hour.h"

inline constexpr uint32_t kEventKQHalfHourInvalid = 0x61080070;
inline constexpr uint32_t kEventKQHalfHourActivated = 0x61080071;

class KQHalfHourStatistics : public KQHalfHourReporting {
  public:
    void HalfHourChange(QVOCtrlBlock& block, uint32_t routerHalfHour, int32_t hhIndex) override;

    // Whether the records are held back: a restore of missing data is queued or running. Without the
    // missing-data requests built, nothing is held back.
    virtual bool RecordsHeldBack(QVOCtrlBlock& /*block*/) { return false; }
    // Whether a router missing-data request is queued or active (no completion is sent then).
    virtual bool RouterRequestPending(QVOCtrlBlock& /*block*/) { return false; }

    // The half-hour index of D within the router's day (D shifted back by the router midnight's time of
    // day); the local index when the router midnight is not known.
    static int32_t RouterDayIndex(QVOCtrlBlock& block, uint32_t dateTime, int32_t localIndex);
};

// Installs the provider (the program, at start-up): the KQ-wide statistics service with its missing-data
// requests (kq_statistics_service.h).
void InstallKQHalfHourStatistics();
