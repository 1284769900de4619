/*
 * Passes a call's simulated cleared event and its cause to the CallClearedEvents seam.
 */
#include "model/call/seams/call_cleared_event.h"

#include "model/call/call.h"

QVO_SEAM_DEFINE(CallClearedEvents)

void Call::SimulateCallClearedEvent(int32_t cause) const {
    GetCallClearedEvents().SimulateCallClearedEvent(*this, cause);
}
