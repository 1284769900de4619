// The precedence of agent states inside one media routing domain: the MRD state follows from the states of
// the agent's active memberships of the MRD. One class-level table maps a state to the states that beat
// it; it is built once, on first use, and lives for the process.
#pragma once

#include <cstdint>

class Agent;
class MRDListEntry;

namespace agent_precedence {

// True when the state has a row in the table (LOGIN, LOGOUT, TALKING, ACTIVE, WORK_READY and UNKNOWN
// have none).
bool HasRow(int32_t state);
// True when `winner` beats `state`.
bool Beats(int32_t winner, int32_t state);
// Combines a membership state into the result so far: LOGIN and LOGOUT leave it, WORK_READY takes it, a
// state without a row leaves it, a result that beats the state stays, otherwise the state is taken (so
// of two states that do not beat each other the later one wins).
int32_t Combine(int32_t result, int32_t state);
// The MRD state from the entry's active memberships in slot order: LOGOUT to start; a membership in
// TALKING or ACTIVE ends the walk with its state; the others are combined.
int32_t ComputeFromMemberships(const MRDListEntry& entry);
// The voice rule: a computed READY where the membership went from or to BUSY_OTHER keeps the entry's
// current state.
int32_t ApplyVoiceBusyOtherRule(const MRDListEntry& entry, int32_t computed, int32_t oldState,
                                int32_t newState);

}  // namespace agent_precedence
