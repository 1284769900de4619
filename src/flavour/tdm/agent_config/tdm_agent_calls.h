// Agent call assignment in qvo-tdm (AgentCallAssignmentForm): a call that reaches an agent's line, and a
// surviving call re-announced after a failover, attach to skill groups named with a priority (bits 24 to
// 31 of the number). A membership the call newly assigns writes its skill-group login record at the
// number's priority, or for the base skill group at priority 0 when the number's own group is not
// configured; base skill groups are never written. The TALKING state takes reason 0, the non-ACD lines
// (types 10 and 11) are attached like the others, and a recovered call writes the agent's record only when
// it assigned a membership. Main thread only.
#pragma once

#include <cstdint>

#include "model/peripheral_agents/agent_call_assignment_form.h"

class TdmAgentCallAssignmentForm : public AgentCallAssignmentForm {
  public:
    bool BindsNonACDLines() override { return true; }
    int32_t AssignAgentCall(PeripheralAgents& agents, Agent& agent, int32_t lineHandle, int32_t lineType,
                            int32_t skillGroupNumber, int32_t duration, bool shadow, int32_t callType,
                            const AgentConnectionID* connection, bool cti) override;
    void AssociateAgentWithRecoveredCall(PeripheralAgents& agents, const RecoveredCallParty& party,
                                         Agent& agent, const RecoveredCallValues& call) override;
};
