// The set-agent-state requests that carry an agent's voice state to the other QTF side in maintenance
// mode: an initial LOG_IN request (reason 50100) for an agent not yet migrated, and a final NOT_READY
// request (reason 50101) whose record words 1152 to 1164 hold the voice state, the seconds in it, the
// state before the call and the reason, and whose handled calls are the failover records of the agent's
// lines and of the call alerting at it (those with a call, in that order, at most five). The requests carry
// the agent's password; their traces never show it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "messages/peripheral/tpcsta/tpcsta_request.h"

class Agent;

namespace agent_maintenance {

inline constexpr int32_t kInitialReasonCode = 50100;
inline constexpr int32_t kFinalReasonCode = 50101;

// None for an agent already migrated; otherwise the request, and the agent counts as migrated.
std::unique_ptr<TPCSTASetAgentStateMsg> CreateInitialSetAgentStateRequestForMM(Agent& agent,
                                                                               uint16_t peripheralID,
                                                                               int32_t invokeID);
// Always the request; the agent no longer counts as migrated.
std::unique_ptr<TPCSTASetAgentStateMsg> CreateFinalSetAgentStateRequestForMM(Agent& agent,
                                                                             uint16_t peripheralID,
                                                                             int32_t invokeID);

}  // namespace agent_maintenance
