// The KQ-wide timers of qvo-tdm's control block: the interval time-out (kind 13) acts on every expiry as if
// the central controller's time change had come, for the quarter hour of the node's local time; the other
// kinds are the installed provider's. Main thread only.
#pragma once

#include <cstdint>

#include "kqwide/timers/kq_timers.h"

struct RouterTimeChangeInd;

namespace tdm_kq_timers {

// The time change the interval time-out stands in for, at `localTime` (the global object's local time
// plus its zone delta, 100 ns units): the packed date-time of its quarter hour with the seconds field 1,
// ack value -1 and the logical controller id → false when the time does not convert (nothing to do).
bool IntervalTimeoutIndication(uint64_t localTime, int32_t logicalControllerID, RouterTimeChangeInd* out);

class TdmKQTimers : public KQTimers {
  public:
    // The provider installed before, which serves the other kinds.
    KQTimers* next = nullptr;

    void Expired(QVOCtrlBlock& block, QVOTimer& timer) override;
    int32_t SyncTable(QVOCtrlBlock& block, int32_t tableType) override {
        return next != nullptr ? next->SyncTable(block, tableType) : 0;
    }
};

// Wraps the KQ-wide timers installed so far (qvo-tdm, after every common install).
void InstallTdmKQTimers();

}  // namespace tdm_kq_timers
