// The KQ-wide timers of the control block (kinds 8 to 15: the real-time cycles of the network trunk groups
// and routes, the hourly status, the disk-write check, the KQ-wide half-hour and interval fallbacks, the
// delayed half hour and the network trunk groups' state) and the central controller's resend of a KQ-wide
// table, as the KQ-wide statistics handle them. One provider: the KQ-wide statistics. Main thread.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class QVOTimer;
class QVOCtrlBlock;

class KQTimers {
  public:
    virtual ~KQTimers() = default;
    // The handler of an expired KQ-wide timer (the timer's own rule reschedules it afterwards).
    virtual void Expired(QVOCtrlBlock& /*block*/, QVOTimer& /*timer*/) {}
    // The next real-time update of the KQ-wide table (6 routes, 13 network trunk groups, 15 controller) is
    // a full one → 0; 5 for another table type.
    virtual int32_t SyncTable(QVOCtrlBlock& /*block*/, int32_t /*tableType*/) { return 0; }
};
// Installed by the KQ-wide statistics (tests install doubles).
QVO_SEAM(KQTimers)
