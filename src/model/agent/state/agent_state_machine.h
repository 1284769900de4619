// The agent's state machine: a request sets the state of one skill-group membership, the membership's
// statistics contributions move with it, and the state of its media routing domain is recomputed from all
// active memberships of the MRD by the precedence of agent_state_precedence.h. Also the activation and
// deactivation of memberships with the agent skill-group logout record. Main thread only.
//
// Durations are seconds the agent has already been in the new state; a negative one counts as 0, and a
// state never starts before the membership's login time.
#pragma once

#include <array>
#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;
class MRDListEntry;
class PeripheralBase;

// The agent skill-group logout record, 24 bytes, little-endian: @0 agent skill target id, @4 skill-group
// skill target id, @8 logout time high 32 bits, @12 low 32 bits (100 ns units since 1601), @16 logged-on
// seconds (never below 0), @20 reason code.
namespace agent_sg_logout {
inline constexpr size_t kSize = 24;
using Record = std::array<uint8_t, kSize>;
Record Build(int32_t agentSkillTargetID, int32_t skillGroupSkillTargetID, uint64_t logoutTime,
             int32_t loggedOnSeconds, int32_t reasonCode);
}  // namespace agent_sg_logout

// The peripheral's stream of agent skill-group logout records.
class AgentSGLogoutStream {
  public:
    virtual ~AgentSGLogoutStream() = default;
    // The agent and the membership the record is of are for the trace only.
    virtual void SendAgentSGLogout(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                   const AgentSkillGroup& /*membership*/,
                                   const agent_sg_logout::Record& /*record*/) {}
};

// The programs install the reporting's agent skill-group logout stream
// (reporting/streams/record_stream_providers.h); the default drops the record (tests install doubles).
QVO_SEAM(AgentSGLogoutStream)

// The peripheral's agent handling as the agent's state and reporting code hand work back to it. Provided
// by the peripheral's agent tables (model/peripheral_agents).
class AgentStateSync {
  public:
    virtual ~AgentStateSync() = default;
    // Re-derives the agent's state in every MRD from its lines and memberships and sends it (flag 1 after
    // a skill group was reassigned).
    virtual void SyncAgentState(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*flag*/) {}
    // A CTI client set status 0 for a non-voice MRD: its memberships go to WORK_NOT_READY unless the MRD
    // is LOGOUT or already WORK_NOT_READY.
    virtual void CTIClientStatusZero(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*mrdID*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(AgentStateSync)

namespace agent_states {

// Sets a membership's state (skill group -1: the whole MRD, LOGOUT only) and recomputes the MRD state →
// 1 when the MRD state changed, else 0 (also when refused).
int SetAgentState(Agent& agent, int32_t state, int32_t duration, int32_t skillGroupNumber, int32_t line,
                  int32_t reasonCode, int32_t mrdID, bool notify);
// The same for one membership of a batch, without recomputing the MRD state → 1 when applied.
int SetAgentSkillGroupState(Agent& agent, int32_t state, int32_t duration, int32_t skillGroupNumber,
                            int32_t line, int32_t reasonCode, int32_t mrdID);
// The voice MRD state after a batch → 1 when the state, or in NOT_READY the reason, changed.
int ComputeNewVoiceOverallAgentState(Agent& agent);
// Closes the time of the membership's old state (its session time) up to the start of a new state that
// the agent has been in for `duration` seconds → that start (never before the membership's login).
uint64_t CloseStateTime(AgentSkillGroup& membership, int32_t duration);
// The MRD state from the active memberships; LOGOUT without an entry (traced).
int32_t ComputeOverallAgentStateInMRD(const Agent& agent, int32_t mrdID);
// The reason of the last active membership (slot order) with a reason, else 0; an entry not LOGOUT takes it.
int32_t UpdateReasonCodeInMRDListEntry(Agent& agent, MRDListEntry* entry);
// Makes a membership active (one not configured is added first) → 1 when it is active. `quiet`: the
// addition of a membership the agent was not configured for is not traced.
int ActivateSkillGroup(Agent& agent, int32_t skillGroupNumber, int32_t initialState, int32_t mrdID,
                       int32_t duration, bool quiet = false);
void DeactivateSkillGroup(Agent& agent, int32_t skillGroupNumber, int32_t reasonCode, MRDListEntry* entry);
// Binds the agent's logged-on voice membership of `skillGroupNumber` (active, not LOGOUT, not yet counted in
// a skill group) to a skill group configured after the login: the membership takes `skillTargetID`, joins
// the skill group's logged-on agents and counts in its statistics in its current state → 1; otherwise 0
// and nothing changes. Called when a voice skill group is configured while the QTF is active.
int AttachToNewSkillGroup(Agent& agent, int32_t skillGroupNumber, int32_t skillTargetID);
// An MRD entry none of whose memberships is active any more is logged out as a whole: its login ends, the
// agent logout record goes out with the not-ready and logout agent events, and in the voice MRD the
// extension, phone type and remote number are cleared (qvo-tdm runs it when a deactivation leaves no
// priority sub-group of the base). Nothing while a membership is active or the entry is LOGOUT, nor within
// a state request (SetAgentState, SetAgentSkillGroupState), whose own recomputation of the MRD state logs
// the entry out.
void LogoutIfNoAgentSkillGroupsActive(Agent& agent, MRDListEntry* entry, int32_t reasonCode);
// Logs a membership out: counts, logout times, the logout record (unless suppressed), every contribution.
void RemoveActiveAgent(Agent& agent, AgentSkillGroup* membership, int32_t reasonCode, bool suppressRecord);
// Moves a voice membership's state to another skill group (the QTF's reassign-skill-group event): the new
// membership takes the old one's state (NOT_READY without one), then the old one logs out, and the
// peripheral re-derives and sends the agent's state (AgentStateSync, flag 1). An old membership outside
// the voice MRD is refused → false. Called by the QTF's private reassign-skill-group event
// (events/agent_private_events).
bool ReassignAgentSkillGroup(Agent& agent, int32_t oldNumber, int32_t newNumber);
// Logs the agent out of every active membership of every MRD (the agent is being deleted; reason -2).
void LogOutAllMemberships(Agent& agent, int32_t reasonCode);
// Logs the agent out of one MRD as a whole (the active QTF side went out of service, or the peripheral's
// data objects are reset): nothing without an entry. Voice: the lines drop their call references, every
// membership logs out, the agent gets a fresh instrument and its line bookkeeping is reset
// (Agent::ResetVoiceAfterLogout). Other MRDs: every membership logs out. Then the entry's session is
// reset (with its interval accumulators when clear is set), the alerting call is forgotten and the agent
// no longer counts as migrated.
void LogOutOfMRD(Agent& agent, int32_t mrdID, bool clear, int32_t reasonCode, bool notify);
// The clean-up of a voice entry an update left LOGOUT: the device target is released, every line goes
// idle, the extension is cleared (remembered as the last logged-in one), the remote phone number cleared
// and the phone type 0. Nothing while the voice entry is not LOGOUT.
void VoiceLogoutCleanUp(Agent& agent);

// Installs the state machine as the agent model's AgentStateMachine provider.
void InstallAgentStateMachine();

}  // namespace agent_states
