// The program's form of the agent payloads (agent_state_event.h, agent_payloads.h): which memberships an
// agent's "agentSkillGroup" array lists, which change bits an MRD element takes, and the agent's own
// members beyond the common ones. The interface's defaults are the common form, which qvo-tvl keeps;
// qvo-tdm installs its own (InstallTdmSmallForms). Main thread.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;

namespace QEX {
class AbstractAgentMRD;
class AbstractAgentSkillGroup;
class AbstractAgentState;
}  // namespace QEX

class AgentPayloadForm {
  public:
    virtual ~AgentPayloadForm() = default;
    // Whether the membership has an element in the agent's "agentSkillGroup" array.
    virtual bool ListsMembership(AgentSkillGroup& /*membership*/) { return true; }
    // After the common fill of a membership's element.
    virtual void FinishSkillGroup(QEX::AbstractAgentSkillGroup& /*element*/) {}
    // Whether an MRD element takes the member of change bit `bit` at all.
    virtual bool FillsMRDBit(int /*bit*/) { return true; }
    // After the fill of an MRD element (its entry's change bits are cleared after this).
    virtual void FinishMRD(QEX::AbstractAgentMRD& /*element*/) {}
    // Before an agent state event looks at the MRDs: fills the agent's own members of the flavour → whether
    // the event is published even when no MRD changed.
    virtual bool FillAgentMembers(QEX::AbstractAgentState& /*event*/, Agent& /*agent*/) { return false; }
};

QVO_SEAM(AgentPayloadForm)
