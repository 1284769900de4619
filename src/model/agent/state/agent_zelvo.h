// What an agent asks of Zelvo publishing: state events and snapshots of the agent with its MRD entries,
// and the refresh of an entry's on-hold status for the state event builder, plus the small queries of
// the reporting code about an agent's MRDs. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/seams/installed.h"

class Agent;
class MRDListEntry;

// Zelvo publishing of agent events (provided by the Zelvo controller).
class AgentQexPublisher {
  public:
    virtual ~AgentQexPublisher() = default;
    virtual void PublishAgentStateEvent(Agent& /*agent*/) {}
    virtual void PublishAgentSnapshotEvent(Agent& /*agent*/) {}
};

// The programs install the Zelvo controller (InstallQexController); without it nothing is published (tests
// install doubles).
QVO_SEAM(AgentQexPublisher)

namespace agent_zelvo {

// A snapshot for a new request id (stored) → true; a repeated id publishes nothing and answers false.
bool SnapshotRequest(Agent& agent, const std::string& requestID);
// A state event; a request id not seen before asks for a snapshot instead.
void StateEventRequest(Agent& agent, const std::string& requestID);
// Refreshes the entry's on-hold status for Zelvo (voice: lines on hold; other MRDs: a paused task) → 1
// when the current line moved since the last test (the previous line takes it), else whether the entry's
// on-hold change bit is set.
int OnHoldAndLineChange(Agent& agent, MRDListEntry& entry);
// On hold in an MRD (voice: lines on hold; other MRDs: a paused task); false without entry.
bool IsOnHold(const Agent& agent, int32_t mrdID);
// Seconds since the MRD entry's login, 0 when not logged in (never negative).
int32_t SecondsSinceMRDLogin(const Agent& agent, int32_t mrdID);
// The MRDs a KVQ agent tasks request names: entries not voice and neither LOGOUT nor UNKNOWN, slot order.
std::vector<int32_t> MRDsForTasksRequest(const Agent& agent);

}  // namespace agent_zelvo
