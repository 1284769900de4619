// The values of an agent's MRD entry that Zelvo measures its changes against and that only the Zelvo
// publishing recomputes: the on-hold status, the direction of the agent's work, and the agent's line. Each
// stores the new value in the entry and sets the entry's change bit when it changed. Main thread only.
#pragma once

#include <cstdint>

class Agent;
class MRDListEntry;

namespace agent_qex {

// On hold in the entry's MRD (voice: a line on hold; other MRDs: a paused task) → the stored value; bit 5.
bool UpdateOnHoldStatusForQex(Agent& agent, MRDListEntry& entry);
// The direction code of the agent's current work in the MRD → the stored value; bit 12.
int32_t UpdateDirectionForQex(Agent& agent, MRDListEntry& entry);
// The on-hold status refreshed, then true when bit 5 is set or the agent's current line moved since the
// last test (which records it).
bool IsLineChangedForQex(Agent& agent, MRDListEntry& entry);

}  // namespace agent_qex
