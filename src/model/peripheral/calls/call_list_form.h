// The form in which a peripheral's call lists run their dead-call monitor, clear every call on the ACD's
// all-calls-cleared event and find a call by its VRU router dialog id. The default is the common form
// (the members of PeripheralCallLists); qvo-tdm installs its own form (flavour/tdm/agent_config:
// InstallTdmAgentConfigForms). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralCall;
class PeripheralCallLists;

class PeripheralCallListForm {
  public:
    virtual ~PeripheralCallListForm() = default;
    // One pass of the dead-call monitor over the lists.
    virtual void MonitorDeadCalls(PeripheralCallLists& lists);
    // One call of the all-calls-cleared walk (bucket by bucket; active calls first, then the pending
    // cleared and wrap-up-data calls of the same bucket); `active`: the call is from the active table.
    virtual void ClearCallOfAllCalls(PeripheralCallLists& lists, PeripheralCall& call, bool active,
                                     int32_t cause);
    // The active call of the VRU router dialog id (-1: none).
    virtual PeripheralCall* FindCallByDialogID(const PeripheralCallLists& lists, int32_t dialogID);
};

// Its default is the real behaviour of qvo-tvl (the common form); qvo-tdm installs its own form
// (InstallTdmAgentConfigForms). Tests install doubles.
QVO_SEAM(PeripheralCallListForm)
