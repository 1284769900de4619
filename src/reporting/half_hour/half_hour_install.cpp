/*
 * Connects the interval cycle's delayed queue and the delay's timer to the delayed_half_hour
 * functions. The adapter holds no state of its own: it asks the controller block for the delay on
 * each call and forwards queued bodies and interval ends with their peripheral.
 */
#include "reporting/half_hour/half_hour_install.h"

#include <utility>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/services/peripheral_timer_handlers.h"
#include "reporting/half_hour/delayed_half_hour.h"
#include "reporting/interval/interval_cycle.h"

namespace {

class DelayedQueue : public DelayedHalfHourQueue {
  public:
    int32_t DelaySeconds() override {
        GlobalInformation* info = GetGlobalInformation();
        QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
        // Without controller information or a block the delay is 0, and the interval then goes out
        // at the boundary.
        return block != nullptr ? block->GetKQHHDelay() : 0;
    }
    void Queue(Peripheral& peripheral, int32_t type, std::vector<uint8_t> body) override {
        delayed_half_hour::Queue(peripheral, type, std::move(body));
    }
    void IntervalQueued(Peripheral& peripheral, uint32_t intervalDateTime, int32_t index,
                        int32_t seconds) override {
        delayed_half_hour::IntervalQueued(peripheral, intervalDateTime, index, seconds);
    }
};

}  // namespace

DelayedHalfHourQueue& DelayedHalfHourQueueProvider() {
    // Built on first use and kept until the program exits, so the pointer given to
    // SetDelayedHalfHourQueue stays valid.
    static DelayedQueue queue;
    return queue;
}

void InstallDelayedHalfHour() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetDelayedHalfHourQueue(&DelayedHalfHourQueueProvider());
    GetPeripheralTimerHandlers().Register(PeripheralTimer::kQTFDLYHalfHour, [](Peripheral& peripheral) {
        delayed_half_hour::QTFDLYHalfHourTimer(peripheral);
    });
}
