// The agent state that a call's hold and retrieve raise. The call calls it from SetHeld and SetRetrieved
// when the holding (retrieving) agent is known, the line handle is not -1 and the line type is neither 10
// nor 11 (a hold also not for the peripheral call types 18 and 27 to 31). Its default does nothing; both
// programs install the one-record agent state update (call_agents::InstallHoldAgentState). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;

class CallHoldAgentState {
  public:
    virtual ~CallHoldAgentState() = default;
    // `held`: the call went to HOLD at the agent of `extension` (agent state HOLD, line state 2, the
    // reason); else it is talking again (TALKING, line state 1, reason 0).
    virtual void HoldChanged(Call& /*call*/, const char* /*extension*/, int32_t /*skillGroup*/,
                             int32_t /*lineHandle*/, int32_t /*lineType*/, int32_t /*reason*/,
                             bool /*held*/) {}
};
QVO_SEAM(CallHoldAgentState)
