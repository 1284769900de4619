/*
 * Joins the take-back chain to the invocation timers in both directions. DigitDelay::Start
 * schedules the invocation's timer when the chain has digits to play, and TimerSteps leads the
 * expiry back into the chain. Neither class holds state, so one static instance of each is enough,
 * and being static they outlive the pointers installed.
 */
#include "routing/requests/take_back_digit_delay.h"

#include "events/third_party/net_take_back.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_request_seams.h"
#include "model/call/data/call_environment.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "routing/requests/invocation_timer.h"

namespace take_back_digit_delay_impl {

class DigitDelay : public TPDigitDelay {
  public:
    uint32_t Start(Peripheral& peripheral, TPInvocation& invocation, size_t digits) override {
        auto* timer = dynamic_cast<InvocationTimer*>(invocation.GetTakeBacknXferDigitDelayTimer());
        const uint32_t delay = StartTakeBacknXferDigitDelay(timer, invocation.AsObject(),
                                                            call_env::QtfBlockOf(&peripheral), digits);
        // Stored back after the call, so that a timer made on first use is found again by the next
        // Start.
        invocation.SetTakeBacknXferDigitDelayTimer(timer);
        return delay;
    }
};

class TimerSteps : public InvocationTimerInvocations {
  public:
    void SendNetTakeBacknXfer(StdObjectBase& object) override {
        // An object that is no TPInvocation is ignored. The leading :: is needed because the
        // member of the same name hides the free function.
        if (auto* invocation = dynamic_cast<TPInvocation*>(&object)) ::SendNetTakeBacknXfer(*invocation);
    }
};

}  // namespace take_back_digit_delay_impl

void InstallTakeBackDigitDelay() {
    static take_back_digit_delay_impl::DigitDelay delay;
    static take_back_digit_delay_impl::TimerSteps steps;
    SetTPDigitDelay(&delay);
    SetInvocationTimerInvocations(&steps);
}
