// The codes the agent model speaks in: agent state codes (per skill-group membership and per media routing
// domain), the task states of multichannel tasks, the talking modes of a membership, and the voice media
// routing domain. The WZU coding of agent states swaps LOGIN and LOGOUT (AgentStateToWZU).
#pragma once

#include <cstdint>

namespace agent_state {
// The agent state codes of a skill-group membership or a media routing domain (an int32 wherever they are
// stored or sent).
enum AgentStateCode : int32_t {
    LOGIN = 0,
    LOGOUT = 1,
    NOT_READY = 2,
    READY = 3,
    TALKING = 4,
    WORK_NOT_READY = 5,
    WORK_READY = 6,
    BUSY_OTHER = 7,
    RESERVED = 8,
    UNKNOWN = 9,
    HOLD = 10,
    ACTIVE = 11,
    PAUSED = 12,
    INTERRUPTED = 13,
    NOT_ACTIVE = 14,
};
}  // namespace agent_state

// Task states of multichannel tasks; 0 is a task not yet offered.
namespace task_state {
inline constexpr int32_t TS_ACTIVE = 1;
inline constexpr int32_t TS_WRAPUP = 2;
inline constexpr int32_t TS_PAUSED = 3;
inline constexpr int32_t TS_OFFERED = 4;
inline constexpr int32_t TS_INTERRUPTED = 5;
inline constexpr int32_t TS_NOT_READY = 6;
inline constexpr int32_t TS_LOGGED_OUT = 7;
}  // namespace task_state

// Talking modes of a membership (also the skill group's talking-count elements); any other value counts
// as other talk.
namespace talking_mode {
inline constexpr int32_t kNone = -1;
inline constexpr int32_t kInbound = 4;
inline constexpr int32_t kOutbound = 5;
inline constexpr int32_t kOther = 6;
inline constexpr int32_t kAutoOutbound = 79;  // 'O'
inline constexpr int32_t kPreview = 80;       // 'P'
inline constexpr int32_t kReserve = 81;       // 'Q'
}  // namespace talking_mode

inline constexpr int32_t kVoiceMRD = 1;

// Agent state code as the WZU messages carry it: LOGIN 1, LOGOUT 0, the others unchanged.
inline int32_t AgentStateToWZU(int32_t state) {
    if (state == agent_state::LOGIN) return agent_state::LOGOUT;
    if (state == agent_state::LOGOUT) return agent_state::LOGIN;
    return state;
}

// Number of Zelvo change bits of a membership or an MRD entry (bits 0 to 58).
inline constexpr int kQexChangeBits = 59;
inline constexpr uint64_t kAllQexChanges = (uint64_t{1} << kQexChangeBits) - 1;
