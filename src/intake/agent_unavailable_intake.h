// The central controller's AGENT_UNAVAILABLE_RESP (PD type 35): the answer to a request that an agent be
// made unavailable. For the voice MRD it goes on to the agent's QTF; for another MRD it completes the KVQ
// request parked on the agent's MRD entry (not routable, not ready, max task limit). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace agent_unavailable_intake {
// The record after the sub-header: u16 peripheral id @0, u16 approved @2, int32 agent skill target id @4,
// int32 MRD id @8, int32 KQ invoke id @12, int32 router invoke id @16.
inline constexpr size_t kRecordSize = 20;
inline constexpr uint8_t kAgentUnavailableResp = 35;
void ProcessAgentUnavailableResp(const uint8_t* record, size_t length);
}  // namespace agent_unavailable_intake

// Registers the handler of PD type 35.
void InstallAgentUnavailableIntake();
