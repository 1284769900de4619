// The call-derived elements of an agent's voice real-time record: the active call of the connection on the
// agent's current line gives the campaign, the query rule and the customer's phone and account numbers,
// which also become the MRD entry's values for Zelvo. The call model finds the call (AgentLineCalls, a seam
// whose default knows no call); the program installs its provider. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Agent;
class AgentLine;
class MRDListEntry;
class Peripheral;
class PeripheralAgents;

// What the agent real-time record takes of the call on a line.
struct AgentLineCallValues {
    int32_t campaignID = -1;
    int32_t queryRuleID = -1;
    std::string customerPhoneNumber;
    std::string customerAccountNumber;
    // The call's id and router call key (day, key, sequence number), for the agent state trace records.
    int32_t callID = -1;
    int32_t routerCallKeyDay = -1;
    int32_t routerCallKey = -1;
    int32_t routerCallKeySequence = -1;
};

class AgentLineCalls {
  public:
    virtual ~AgentLineCalls() = default;
    // The values of the active call of the line's connection → false when the line has no known call.
    virtual bool FindLineCall(Peripheral& /*peripheral*/, const AgentLine& /*line*/,
                              AgentLineCallValues* /*out*/) {
        return false;
    }
};
QVO_SEAM(AgentLineCalls)

namespace agent_line_call {

// Writes elements 32, 33, 30 and 31 of the line's call into the agent's open record and stores them as the
// entry's Zelvo values → false (nothing written) when the line has no known call. `found`, when given,
// receives the call's values (for the agent state trace record).
bool SendLineCallRealTime(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry, const AgentLine& line,
                          AgentLineCallValues* found = nullptr);

}  // namespace agent_line_call
