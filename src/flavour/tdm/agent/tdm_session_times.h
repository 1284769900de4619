// The session times of one of an agent's skill-group memberships in qvo-tdm, found by its full skill-group
// number (with its priority): the closed session times plus the time spent so far in the open state, in
// seconds or milliseconds (rounded to the nearest unit). Main thread only.
#pragma once

#include <cstdint>

class Agent;
class AgentSkillGroup;

namespace tdm_agent {

// The times, in the order the agent's session reports them.
struct SessionTimes {
    enum Slot : int {
        kNotReady = 0,
        kWorkReady,
        kWorkNotReady,
        kAvailable,
        kTalkIn,
        kTalkOut,
        kTalkOther,
        kBusyOther,
        kReserved,
        kHold,
        kSinceLogin,  // 0 while logged out
        kTalkAutoOut,
        kTalkPreview,
        kTalkReservation,
        kInterrupted,
        kCount
    };
    int32_t values[kCount] = {};
};

// The session times in seconds of `membership`, or, when none is given, of the agent's membership of
// `number` in any MRD. An unknown number is traced and gives all 0 → false.
bool GetSessionTimes(const Agent& agent, int32_t number, SessionTimes& out,
                     const AgentSkillGroup* membership = nullptr);
// The same in milliseconds.
bool GetSessionMilliseconds(const Agent& agent, int32_t number, SessionTimes& out,
                            const AgentSkillGroup* membership = nullptr);

}  // namespace tdm_agent
