// AvailableStateDelayRecord: one agent whose report of READY to the central controller is held back while
// calls are queued for its skill groups (ATT ACDs, with "AgentAvailableStateUpdateDelayInMilliSeconds"
// under QVO\WZUData set). The agent's state is in the model at once; the record only delays its report.
// The records live in the peripheral's list of pending available-state updates, oldest first, linked
// through m_RecordLink; the functions of available_state_delay keep that list. While an agent has a record,
// bit 0x10 of its voice MRD entry's permanent status is set. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class Agent;

class AvailableStateDelayRecord : public StdObject {
    DECLARE_STD_CLASS(AvailableStateDelayRecord)
  public:
    AvailableStateDelayRecord() = default;
    // birth: the model time (100 ns units) at which the READY state arrived.
    AvailableStateDelayRecord(Agent* agent, uint64_t birth) : m_TimeofBirth(birth), m_Agent(agent) {}
    // A record outside the model (a value for one call).
    AvailableStateDelayRecord(UnlistedObject tag, Agent* agent, uint64_t birth)
        : StdObject(tag), m_TimeofBirth(birth), m_Agent(agent) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    Agent* GetAgent() const { return m_Agent; }
    uint64_t GetTimeOfBirth() const { return m_TimeofBirth; }
    // Milliseconds since birth at `now`: 0 when the clock stands before the birth, and at most 0xFFFFFFFF
    // (an age too long for 32 bits never reads as a young one).
    uint32_t GetAgeMilliseconds(uint64_t now) const;

    ObjectLink m_RecordLink;

  private:
    uint64_t m_TimeofBirth = 0;
    Agent* m_Agent = nullptr;
};

namespace available_state_delay {

// Bit of the voice MRD entry's permanent status while the agent has a pending record.
inline constexpr int32_t kPendingStatusBit = 0x10;

// Prepares an empty list to hold records (its link offset).
void InitList(ObjectList& list);
// The agent's pending record, or none.
AvailableStateDelayRecord* Find(const ObjectList& list, const Agent& agent);
// Appends a record for the agent born `now` (none when it has one already → that one); sets the pending
// bit and traces "  - Pending Agent State (Available) Update ADDED for AgentSTID=%d Periph#=%s".
AvailableStateDelayRecord* Add(ObjectList& list, Agent& agent, uint64_t now);
// Unlinks and deletes a record, clearing its agent's pending bit, with the trace of its age → the age in
// milliseconds.
uint32_t Remove(ObjectList& list, AvailableStateDelayRecord& record, uint64_t now);
// The agent reports another state: its pending record, if any, is removed → whether there was one.
bool Cancel(ObjectList& list, const Agent& agent, uint64_t now);
// Removes every record at least `delayMilliseconds` old, oldest first, stopping at the first younger one,
// and hands each one's agent to `expired` (which sends the agent's state again) → how many expired.
template <class Expired>
int ProcessExpired(ObjectList& list, uint32_t delayMilliseconds, uint64_t now, Expired expired);
// Removes and deletes every record.
void RemoveAll(ObjectList& list, uint64_t now);

template <class Expired>
int ProcessExpired(ObjectList& list, uint32_t delayMilliseconds, uint64_t now, Expired expired) {
    int count = 0;
    while (!list.IsEmpty()) {
        auto* record = static_cast<AvailableStateDelayRecord*>(list.first);
        if (record->GetAgeMilliseconds(now) < delayMilliseconds) break;
        Agent* agent = record->GetAgent();
        Remove(list, *record, now);
        ++count;
        if (agent != nullptr) expired(*agent);
    }
    return count;
}

}  // namespace available_state_delay
