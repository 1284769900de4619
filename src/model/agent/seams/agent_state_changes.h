// What an agent and its lines ask of the agent's state machine: the agent's state changes, the completion
// of a call on a line and the re-work of a line's talking membership. The provider is the state machine
// (model/agent/state), which the program installs at start-up. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentLine;
class AgentSkillGroup;
class Call;

class AgentStateMachine {
  public:
    virtual ~AgentStateMachine() = default;
    // Sets the agent's state in an MRD (LOGOUT, skill group -1, line -1 logs it out of the MRD).
    virtual void SetAgentState(Agent& /*agent*/, int32_t /*state*/, int32_t /*skillGroup*/, int32_t /*line*/,
                               int32_t /*reason*/, int32_t /*mrdID*/, bool /*notify*/) {}
    // Logs the agent out of every active membership of every MRD (the agent is being deleted).
    virtual void LogOutAllMemberships(Agent& /*agent*/, int32_t /*reason*/) {}
    // The agent completes the call of a line that ends (talk, wrap-up and hold times in 100 ns units).
    virtual void TerminateCall(Agent& /*agent*/, AgentLine& /*line*/) {}
    // The agent moves its talking membership to a line's new line type.
    virtual void ReWorkTalkingMode(Agent& /*agent*/, int32_t /*lineHandle*/, int32_t /*oldLineType*/,
                                   int32_t /*newLineType*/) {}
    // The agent accounts the handled call of a line in its membership (talk, talk plus wrap-up plus hold,
    // and hold seconds).
    virtual void AccountHandledCall(Agent& /*agent*/, AgentSkillGroup& /*membership*/, AgentLine& /*line*/,
                                    Call& /*call*/, int32_t /*talkSeconds*/, int32_t /*handledSeconds*/,
                                    int32_t /*holdSeconds*/) {}
};

QVO_SEAM(AgentStateMachine)
