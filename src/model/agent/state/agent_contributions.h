// The contributions of an agent's skill-group memberships to the real-time counters of their skill groups
// and to the process performance counters. Each contribution kind has a bit in the membership's status;
// a set bit records that the contribution is counted, so that every addition and every removal happens
// exactly once however often a state is repeated. Only a membership bound to its skill group's statistics
// moves the skill group's elements; an unbound one keeps its bits all the same, so that a performance
// counter it raised is lowered again by its removal. Main thread only.
//
// kind (bit): element — not ready (0x08): 2; ready (0x02): 3; available (0x04): 1 (and 85 for voice when
// not temporarily not routable); talking (0x10): the talking element; busy other (0x80): 13; hold
// (0x200): 16; reserved (0x100): 15; interrupted (0x400): 83; work ready (0x20): 8; work not ready
// (0x40): 7. Element 0 counts the logged-on memberships.
#pragma once

#include <cstdint>

class Agent;
class AgentSkillGroup;

namespace agent_contributions {

inline constexpr int32_t kBitReady = 0x02;
inline constexpr int32_t kBitAvailable = 0x04;
inline constexpr int32_t kBitNotReady = 0x08;
inline constexpr int32_t kBitTalking = 0x10;
inline constexpr int32_t kBitWorkReady = 0x20;
inline constexpr int32_t kBitWorkNotReady = 0x40;
inline constexpr int32_t kBitBusyOther = 0x80;
inline constexpr int32_t kBitReserved = 0x100;
inline constexpr int32_t kBitHold = 0x200;
inline constexpr int32_t kBitInterrupted = 0x400;

inline constexpr int32_t kElementLoggedOn = 0;
inline constexpr int32_t kElementAvailable = 1;
inline constexpr int32_t kElementNotReady = 2;
inline constexpr int32_t kElementReady = 3;
inline constexpr int32_t kElementWorkNotReady = 7;
inline constexpr int32_t kElementWorkReady = 8;
inline constexpr int32_t kElementBusyOther = 13;
inline constexpr int32_t kElementReserved = 15;
inline constexpr int32_t kElementHold = 16;
inline constexpr int32_t kElementInterrupted = 83;
inline constexpr int32_t kElementVoiceRoutable = 85;

// The contributions of a state (nothing for an inactive membership, LOGIN, LOGOUT or UNKNOWN).
void AddToSkillGroupStats(Agent& agent, AgentSkillGroup* membership, int32_t state);
// Removes the contributions of the membership's current state (the requested state only names the
// trace). The ready contribution stays; only not ready, work not ready and the logout remove it.
void RemoveFromSkillGroupStats(Agent& agent, AgentSkillGroup* membership, int32_t requestedState);
// Every contribution of a logging-out membership, in the order ready, interrupted, available, not ready,
// work not ready, work ready, talking, busy other, reserved, hold.
void RemoveAllContributions(Agent& agent, AgentSkillGroup* membership);
// The login of a membership: its interval data, its binding to the skill group's statistics (element 0
// plus one), the MRD entry's login and the logged-in-agents counter for the agent's first MRD.
void AddLoggedOnAgent(Agent& agent, AgentSkillGroup& membership);
// The first part of that login alone: the interval data and the binding to the skill group's statistics
// (element 0 plus one, or the non-configured trace); the bound statistics manager, or none.
AgentGroupPerform* BindLoggedOnMembership(Agent& agent, AgentSkillGroup& membership);

void AddReadyAgent(Agent& agent, AgentSkillGroup* membership);
void RemoveReadyAgent(Agent& agent, AgentSkillGroup* membership);
void AddAvailableAgent(Agent& agent, AgentSkillGroup* membership);
void RemoveAvailableAgent(Agent& agent, AgentSkillGroup* membership);
void AddTalkingAgent(Agent& agent, AgentSkillGroup* membership);
void RemoveTalkingAgent(Agent& agent, AgentSkillGroup* membership);

// The talking element of a line: by its call type first (auto-out 79, preview 80, reserve 81), then by
// its line type (ACD in or DID 4, ACD out or outbound 5, other 6).
int32_t TalkingElementOfLine(int32_t callType, int32_t lineType);

}  // namespace agent_contributions
