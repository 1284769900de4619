// What the router time change asks of the KQ-wide statistics (one provider: the KQ-wide half-hour and
// interval reporting). The default keeps the half hour in the control block (its current half-hour
// bucket and date-time) and starts the KQ-wide half-hour and interval timers for the next boundaries.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class QVOCtrlBlock;

class KQHalfHourReporting {
  public:
    virtual ~KQHalfHourReporting() = default;
    // The KQ-wide half-hour change to the router's half hour (DOS date-time) of local index hhIndex.
    virtual void HalfHourChange(QVOCtrlBlock& block, uint32_t routerHalfHour, int32_t hhIndex);
    // Reschedules the KQ-wide half-hour and interval timers from the current local minute and second.
    virtual void RescheduleTimers(QVOCtrlBlock& block, int32_t minute, int32_t second);
};

QVO_SEAM(KQHalfHourReporting)
