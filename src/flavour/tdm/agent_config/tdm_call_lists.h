// The peripheral's call lists in qvo-tdm (PeripheralCallListForm): the dead-call monitor with the TDM
// time-outs (a longer alerting limit on client type 27, a shorter queued limit on client types 1, 18 and
// 27, calls of client type 47 never monitored, a call in an unknown state left alone, the age counted from
// the call's birth), the all-calls-cleared walk that keeps the calls marked for graceful shutdown and stores
// a cause past 1066 as -1, and the dialog-id lookup in which a match in a later bucket wins (on client type
// 47 the call id is compared instead). Main thread only.
#pragma once

#include <cstdint>

#include "model/peripheral/calls/call_list_form.h"

class Call;
class QTFCtrlBlock;

class TdmCallListForm : public PeripheralCallListForm {
  public:
    void MonitorDeadCalls(PeripheralCallLists& lists) override;
    void ClearCallOfAllCalls(PeripheralCallLists& lists, PeripheralCall& call, bool active,
                             int32_t cause) override;
    PeripheralCall* FindCallByDialogID(const PeripheralCallLists& lists, int32_t dialogID) override;
};

namespace tdm_call_lists {

// The highest cause an all-calls-cleared event stores in a call; a higher one is stored as -1.
inline constexpr int32_t kHighestStoredClearCause = 1066;

// The age in seconds a call in `state` may reach before the dead-call monitor ends it: -1 ends it at once
// (a failed call), 0 or below never. With a QTF control block its time-outs take the place of the table.
int32_t DeadCallLimit(int32_t state, bool conferenceController, int32_t clientType,
                      const QTFCtrlBlock* block);
// Seconds since the call's birth.
int32_t CallAge(const Call& call);

}  // namespace tdm_call_lists
