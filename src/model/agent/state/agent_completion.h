// The counters an agent adds to a membership's interval data when a call on one of its lines ends or a
// multichannel task completes, and the re-work of a voice membership's talking element when a line
// changes type. Elements are the membership's interval elements (AgentSkillGroup::AddToElement). Main
// thread only.
//
// A hold pair (c, t): with hold seconds, element c + 1 and element t + the hold seconds.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentLine;
class AgentSkillGroup;
class Call;

// What the completion of a call asks of the call: its record of the completing agent, the
// agent's leaving and its Zelvo mark. Provided by the call model's agent side.
class AgentCompletionCalls {
  public:
    virtual ~AgentCompletionCalls() = default;
    // The completion of the call on an agent's line: the call records the agent's skill target id, the
    // skill-group number, the line type and the flag → true when it keeps the completion counting for itself.
    virtual bool RecordAgentCompletion(Call& /*call*/, int32_t /*agentSkillTargetID*/,
                                       int32_t /*skillGroupNumber*/, int32_t /*lineType*/, bool /*flag*/) {
        return false;
    }
    // The agent leaves the call with its wrap-up time (100 ns units).
    virtual void DeassignAgent(Call& /*call*/, Agent& /*agent*/, uint64_t /*wrapupTime*/) {}
    // Marks the call handled for Zelvo.
    virtual void MarkHandledForQex(Call& /*call*/) {}
};

// The programs install the call model's agent side as the provider (call_agents::
// InstallAgentCompletionCalls); without it the default leaves the call as it is and keeps no completion for
// it (tests install doubles).
QVO_SEAM(AgentCompletionCalls)

namespace agent_completion {

// The completion counters of a call by line type and peripheral call type (-1 without a call); talk,
// handle and hold in seconds. Nothing for a null membership.
void AddCompletionCounters(Agent& agent, AgentSkillGroup* membership, int32_t lineType, int32_t talk,
                           int32_t handle, int32_t hold, bool flag, int32_t callType, Call* call);
// A handled call: element 15 + 1, 22 + talk, 23 + handle (nothing for a dialer reservation call type).
void SetSkillGroupCompletedCallData(Agent& agent, AgentSkillGroup* membership, int32_t talk, int32_t handle,
                                    int32_t callType, Call* call);
// The completion of the call on a line (times from the line, in 100 ns units); afterwards the agent's
// destination type is cleared for the call type and its supervisor assist flag unless the instrument
// still has a line talking and one on hold.
void TerminateCall(Agent& agent, AgentLine& line);
// A task completes: element 15 + 1, 23 + handle, 22 + talk, hold pair (26, 25) → true when counted.
bool AddTaskCompletion(AgentSkillGroup* membership, int32_t talk, int32_t handle, int32_t hold);
// Adds delta to an interval element of the agent's membership with that skill-group number in the MRD
// (its skill-group number refreshed); nothing without one. Used by call and task handling.
void AddToMembershipElement(Agent& agent, int32_t skillGroupNumber, int32_t element, int32_t delta,
                            int32_t mrdID);
// Whether the agent's voice membership with that number is counted in talk reserve (a held event does
// not put such an agent into HOLD).
bool IsInTalkReserve(const Agent& agent, int32_t skillGroupNumber);
// Moves a bound voice membership's talking element to the one of the new line type.
void ReWorkTalkingMode(Agent& agent, int32_t skillGroupNumber, int32_t lineType);

}  // namespace agent_completion
