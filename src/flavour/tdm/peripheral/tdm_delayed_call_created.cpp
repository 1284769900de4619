/*
 * Picks the CTI messages for one delivered event: a new call yields only a created event, while
 * another call yields a data update, preceded by its created event if that is still owed.
 */
#include "flavour/tdm/peripheral/tdm_delayed_call_created.h"

#include "events/cti_relay/cti_call_notice.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"

void TdmNotifyCreatedOrUpdate(Call& call, bool newCall, int32_t clientType, const char* handler) {
    CtiCallEvents& events = GetCtiCallEvents();
    if (newCall) {
        events.SendCallCreated(call, 0);
        return;
    }
    if ((clientType == 1 || clientType == 12) && call.IsCallCreatedDelayed()) {
        // Cleared before the send, so the call's next delivered event sends the update alone.
        call.ClearCallCreatedDelayed();
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "%s - Sending delayed CALL_CREATED_EVENT after NEW_TRANSACTION for call=%ld(0x%x)", handler,
                static_cast<long>(call.GetCallID()), static_cast<unsigned>(call.GetCallID()));
        events.SendCallCreated(call, 0);
    }
    events.SendCallDataUpdate(call, 0, 0);
}
