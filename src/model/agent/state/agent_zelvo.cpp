/*
 * Turns requests about an agent into publisher calls and answers small queries about its MRD
 * entries. The snapshot request id kept in the agent picks the kind of event: an id that differs
 * from it brings a snapshot and is then stored, while a repeat brings a state event or nothing.
 * On-hold is judged for voice by the agent's lines, for other MRDs by the entry's tasks.
 */
#include "model/agent/state/agent_zelvo.h"

#include "controller/time/time_helpers.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_state_common.h"

QVO_SEAM_DEFINE(AgentQexPublisher)

namespace agent_zelvo {

bool SnapshotRequest(Agent& agent, const std::string& requestID) {
    if (requestID == agent.GetCurrentSnapshotRequestID()) return false;
    GetAgentQexPublisher().PublishAgentSnapshotEvent(agent);
    // Stored only after publishing, so during the call the agent still holds the previous id.
    agent.SetCurrentSnapshotRequestID(requestID);
    return true;
}

void StateEventRequest(Agent& agent, const std::string& requestID) {
    if (requestID != agent.GetCurrentSnapshotRequestID()) {
        SnapshotRequest(agent, requestID);
        return;
    }
    GetAgentQexPublisher().PublishAgentStateEvent(agent);
}

int OnHoldAndLineChange(Agent& agent, MRDListEntry& entry) {
    entry.SetOnHoldStatusForQex(entry.GetMRDomainID() == kVoiceMRD ? agent.GetLinesOnHold() > 0
                                                                   : entry.HasPausedTask());
    if (agent.GetCurrentLine() != agent.GetPreviousCurrentLine()) {
        agent.SetPreviousCurrentLine(agent.GetCurrentLine());
        return 1;
    }
    return entry.IsQexChanged(MRDListEntry::kBitOnHold) ? 1 : 0;
}

bool IsOnHold(const Agent& agent, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    // Tested before the voice case too: lines on hold do not count without a voice entry.
    if (entry == nullptr) return false;
    return mrdID == kVoiceMRD ? agent.GetLinesOnHold() > 0 : entry->HasPausedTask();
}

int32_t SecondsSinceMRDLogin(const Agent& agent, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr || entry->GetLoginTime() == 0) return 0;
    const uint64_t now = agent_state_common::Now();
    // A login time ahead of the clock would wrap the unsigned difference.
    return entry->GetLoginTime() >= now ? 0
                                        : static_cast<int32_t>(TimeToSeconds(now - entry->GetLoginTime()));
}

std::vector<int32_t> MRDsForTasksRequest(const Agent& agent) {
    std::vector<int32_t> mrds;
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr || entry->GetMRDomainID() == kVoiceMRD) continue;
        if (entry->GetState() == agent_state::LOGOUT || entry->GetState() == agent_state::UNKNOWN) continue;
        mrds.push_back(entry->GetMRDomainID());
    }
    return mrds;
}

}  // namespace agent_zelvo
