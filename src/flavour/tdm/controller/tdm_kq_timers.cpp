/*
 * Stands in for the central controller's time change when the interval timer expires. Expired
 * builds a time change from the global object's local time plus its zone delta and hands it to
 * ProcessRouterTimeChangeInd; other timer kinds go on to the provider found at installation.
 * InstallTdmKQTimers has to run after that provider is set, or there is nothing to forward to.
 */
#include "flavour/tdm/controller/tdm_kq_timers.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "kqwide/router_time/router_time_change.h"
#include "platform/clock.h"

namespace tdm_kq_timers {

namespace {

constexpr uint32_t kTraceInterval = 0x40;

}  // namespace

bool IntervalTimeoutIndication(uint64_t localTime, int32_t logicalControllerID, RouterTimeChangeInd* out) {
    platform::CalendarTime cal{};
    if (!platform::FileTimeToCalendar(localTime, &cal)) {
        LNQTraceMessage("Error from FileTimeToSystemTime!");
        return false;
    }
    // Cuts the minute down to its quarter hour: 44 % 15 is 14, so 10:44:59 becomes 10:30.
    cal.minute -= cal.minute % 15;
    cal.second = 2;  // the packed seconds field counts two-second steps: 1
    cal.millisecond = 0;
    out->routerTime = platform::PackDosDateTime(cal);
    out->ackValue = -1;
    out->controllerID = static_cast<uint16_t>(logicalControllerID);
    out->tcdFlag = 0;
    return true;
}

void TdmKQTimers::Expired(QVOCtrlBlock& block, QVOTimer& timer) {
    if (timer.GetKind() != kTimerKQInterval) {
        if (next != nullptr) next->Expired(block, timer);
        return;
    }
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr) return;
    RouterTimeChangeInd indication;
    // A time that does not convert gives no quarter hour to act on: this expiry is skipped.
    if (!IntervalTimeoutIndication(global->GetLocalTime() + global->GetZoneDeltaLong(),
                                   global->GetLogicalControllerID(), &indication))
        return;
    if ((LNQGetTraceMask() & kTraceInterval) != 0) {
        LNQTraceMessage("QVOCtrlBlock::KQIntervalTimer: RouterTimeChangeInd timed out. Current HH %d",
                        block.GetCurHHBucket());
    }
    ProcessRouterTimeChangeInd(block, &indication);
}

void InstallTdmKQTimers() {
    static TdmKQTimers timers;
    // A second call must not wrap the object in itself: next would point back here and the first
    // timer of another kind would recurse without end.
    if (HasKQTimers() && &GetKQTimers() == &timers) return;
    timers.next = HasKQTimers() ? &GetKQTimers() : nullptr;
    SetKQTimers(&timers);
}

}  // namespace tdm_kq_timers
