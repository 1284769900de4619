// The CTI created event of an ATT call (client types 1 and 12) that a new-transaction indication made while
// the old call's clearing was still pending: the event waits for the call's next delivered event, which
// sends it (then a data update) and clears the call's mark. Main thread only.
#pragma once

#include <cstdint>

class Call;

// The delivered event's CTI step: the created event of a new call, the held-back created event (and a data
// update) of a marked ATT call, else a data update. `handler` names the trace.
void TdmNotifyCreatedOrUpdate(Call& call, bool newCall, int32_t clientType, const char* handler);
