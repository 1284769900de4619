// The agent payloads of Zelvo in qvo-tdm: an agent's "agentSkillGroup" array lists a membership only when its
// skill group is configured and either is a base group or is named without a priority (or, logged out, when
// it is named without a priority), so that priority sub-groups reach Zelvo through their base group; the
// elements carry no precision queue (-1) and the attribute list [0]; an MRD element has none of the members
// of change bits 20 and above, and its precision queue member is always set to -1. An agent that was
// announced as not configured, or whose temporary id turned into a configured one, carries "configured"
// (and "oldSkillTargetID") and is published even when none of its MRDs changed. Main thread.
#pragma once

#include <cstdint>

#include "kqwide/qex_controller/agent_payload_form.h"
#include "model/agent/agent.h"

namespace tdm_small_forms {

// The agent's change marks of its configuration (Agent::SetZelvoConfigMark).
inline constexpr int kMarkNotConfigured = Agent::kZelvoMarkNotConfigured;
inline constexpr int kMarkTempToConfigured = Agent::kZelvoMarkConfigured;

inline constexpr const char* kTempToConfiguredTrace =
    "AgentConfigChanged : AgentSkillTargetID (temp->configured) changed, Trigger AgentState QEX Message ";

class TdmAgentPayloadForm : public AgentPayloadForm {
  public:
    bool ListsMembership(AgentSkillGroup& membership) override;
    void FinishSkillGroup(QEX::AbstractAgentSkillGroup& element) override;
    bool FillsMRDBit(int bit) override;
    void FinishMRD(QEX::AbstractAgentMRD& element) override;
    bool FillAgentMembers(QEX::AbstractAgentState& event, Agent& agent) override;
};

}  // namespace tdm_small_forms
