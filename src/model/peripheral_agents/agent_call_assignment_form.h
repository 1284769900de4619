// The form in which a peripheral attaches a call to an agent's line: a call that reaches the line
// (AssignAgentCall) and a surviving call re-announced after a failover (AssociateAgentWithRecoveredCall).
// The default is the common form (the members of PeripheralAgents); qvo-tdm installs its own form
// (flavour/tdm/agent_config), in which the skill-group number carries a priority. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentConnectionID;
class PeripheralAgents;
struct RecoveredCallParty;
struct RecoveredCallValues;

class AgentCallAssignmentForm {
  public:
    virtual ~AgentCallAssignmentForm() = default;
    // Whether the agent's line takes the call data of the non-ACD line types (10 and 11) as well.
    virtual bool BindsNonACDLines() { return false; }
    virtual int32_t AssignAgentCall(PeripheralAgents& agents, Agent& agent, int32_t lineHandle,
                                    int32_t lineType, int32_t skillGroupNumber, int32_t duration, bool shadow,
                                    int32_t callType, const AgentConnectionID* connection, bool cti);
    virtual void AssociateAgentWithRecoveredCall(PeripheralAgents& agents, const RecoveredCallParty& party,
                                                 Agent& agent, const RecoveredCallValues& call);
};

// Its default is the real behaviour of qvo-tvl (the common form); qvo-tdm installs its own form
// (InstallTdmAgentConfigForms). Tests install doubles.
QVO_SEAM(AgentCallAssignmentForm)
