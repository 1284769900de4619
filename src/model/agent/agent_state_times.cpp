/*
 * Turns one membership's stored session times and its current state into a set of per-state
 * durations as of a given moment. The state and talking mode select a slot, the slot selects the
 * subclass, and that subclass's Calculate runs the protected steps over the shared slot array. The
 * order matters: Load overwrites the slots, the open time and logged-on time are then put in as
 * raw 100 ns counts, and the unit conversion comes last. GetSessionTimes drives the whole path and
 * copies the result into the caller's array.
 */
#include "model/agent/agent_state_times.h"

#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"

namespace {

// The slot of each closed session time, by IntervalStateTimes index.
constexpr int kSlotOfSessionTime[IntervalStateTimes::kCount] = {
    AgentStateTimes::kNotReady,    AgentStateTimes::kWorkReady,   AgentStateTimes::kWorkNotReady,
    AgentStateTimes::kAvailable,   AgentStateTimes::kTalkIn,      AgentStateTimes::kTalkOut,
    AgentStateTimes::kTalkOther,   AgentStateTimes::kBusyOther,   AgentStateTimes::kReserved,
    AgentStateTimes::kHold,        AgentStateTimes::kTalkAutoOut, AgentStateTimes::kTalkPreview,
    AgentStateTimes::kTalkReserve, AgentStateTimes::kInterrupted,
};

}  // namespace

void AgentStateTimes::Load() {
    m_Slots[kLoggedOn] = 0;
    // Session times and slots are ordered differently, so the table translates: session time 3
    // goes to slot kAvailable, which is 1. The table names each slot except kLoggedOn once, so no
    // closed time overwrites another.
    for (int i = 0; i < IntervalStateTimes::kCount; ++i)
        m_Slots[kSlotOfSessionTime[i]] = m_Membership.GetSessionTime(i);
}

void AgentStateTimes::AddOpenTime(int slot) {
    const uint64_t start = m_Membership.GetStateStartTime();
    // The times are unsigned, so a start later than now would wrap to a huge duration; the slot
    // then keeps just its closed time.
    if (start == 0 || start >= m_Now) return;
    m_Slots[slot] += m_Now - start;
}

void AgentStateTimes::SetLoggedOnTime() {
    // A logged-out membership keeps the 0 that Load put in the slot, so Load has to run first.
    if (m_Membership.GetState() == agent_state::LOGOUT) return;
    const uint64_t login = m_Membership.GetLoginTime();
    // A login time of 0 (none) or in the future gives no logged-on time, never a wrapped one.
    m_Slots[kLoggedOn] = login != 0 && login < m_Now ? m_Now - login : 0;
}

void AgentStateTimes::ConvertToUnit() {
    // Adding half a unit before the integer division rounds to nearest: in seconds, 14999999 gives
    // 1 and 15000000 gives 2. Slots are rounded separately, so two states of 0.5 s each show 1 s
    // apiece while a 1 s login shows 1. The slots are converted in place, so a second call would
    // divide them again.
    for (uint64_t& slot : m_Slots)
        slot = m_Unit == kSeconds ? (slot + 5000000) / 10000000 : (slot + 5000) / 10000;
}

int OpenStateSlotOf(int32_t state, int32_t talkingMode) {
    using namespace agent_state;
    switch (state) {
        case NOT_READY:
            return AgentStateTimes::kNotReady;
        case READY:
        case NOT_ACTIVE:
            return AgentStateTimes::kAvailable;
        case TALKING:
        case ACTIVE:
            // The talking mode counts only in these two states; elsewhere it is ignored.
            switch (talkingMode) {
                case talking_mode::kInbound:
                    return AgentStateTimes::kTalkIn;
                case talking_mode::kOutbound:
                    return AgentStateTimes::kTalkOut;
                case talking_mode::kAutoOutbound:
                    return AgentStateTimes::kTalkAutoOut;
                case talking_mode::kPreview:
                    return AgentStateTimes::kTalkPreview;
                case talking_mode::kReserve:
                    return AgentStateTimes::kTalkReserve;
                // A talking mode not listed above still counts as talk time.
                default:
                    return AgentStateTimes::kTalkOther;
            }
        case WORK_NOT_READY:
            return AgentStateTimes::kWorkNotReady;
        case WORK_READY:
            return AgentStateTimes::kWorkReady;
        case BUSY_OTHER:
            return AgentStateTimes::kBusyOther;
        case RESERVED:
            return AgentStateTimes::kReserved;
        case HOLD:
        case PAUSED:
            return AgentStateTimes::kHold;
        case INTERRUPTED:
            return AgentStateTimes::kInterrupted;
        default:
            // Not a valid slot index, so it must not reach AddOpenTime; the factory's default case
            // catches it.
            return -1;
    }
}

std::unique_ptr<AgentStateTimes> CreateAgentStateTimes(const AgentSkillGroup& membership, int32_t unit,
                                                       uint64_t now) {
    // The subclass is fixed here from the state at this moment. The object keeps a reference to
    // the membership, which must outlive it, and reads its times only in Calculate.
    switch (OpenStateSlotOf(membership.GetState(), membership.GetTalkingMode())) {
        case AgentStateTimes::kAvailable:
            return std::make_unique<AgentAvailTime>(membership, unit, now);
        case AgentStateTimes::kNotReady:
            return std::make_unique<AgentNotReadyTime>(membership, unit, now);
        case AgentStateTimes::kWorkReady:
            return std::make_unique<AgentWorkReadyTime>(membership, unit, now);
        case AgentStateTimes::kWorkNotReady:
            return std::make_unique<AgentWorkNotReadyTime>(membership, unit, now);
        case AgentStateTimes::kBusyOther:
            return std::make_unique<AgentBusyOtherTime>(membership, unit, now);
        case AgentStateTimes::kInterrupted:
            return std::make_unique<AgentInterruptedTime>(membership, unit, now);
        case AgentStateTimes::kHold:
            return std::make_unique<AgentHoldTime>(membership, unit, now);
        case AgentStateTimes::kReserved:
            return std::make_unique<AgentReservedTime>(membership, unit, now);
        case AgentStateTimes::kTalkAutoOut:
            return std::make_unique<AgentTalkAutoOutTime>(membership, unit, now);
        case AgentStateTimes::kTalkPreview:
            return std::make_unique<AgentTalkPreviewTime>(membership, unit, now);
        case AgentStateTimes::kTalkReserve:
            return std::make_unique<AgentTalkReserveTime>(membership, unit, now);
        case AgentStateTimes::kTalkIn:
            return std::make_unique<AgentTalkInTime>(membership, unit, now);
        case AgentStateTimes::kTalkOut:
            return std::make_unique<AgentTalkOutTime>(membership, unit, now);
        case AgentStateTimes::kTalkOther:
            return std::make_unique<AgentTalkOtherTime>(membership, unit, now);
        default:
            return std::make_unique<AgentLoginLogoutTime>(membership, unit, now);
    }
}

QVO_SEAM_DEFINE(MembershipSessionTimes)

void MembershipSessionTimes::GetSessionTimes(const AgentSkillGroup& membership, int32_t unit, uint64_t now,
                                             int32_t out[AgentStateTimes::kSlotCount]) {
    // Every slot is written, so the caller's array needs room for kSlotCount values; the parameter
    // is really a pointer and its size is not checked.
    std::unique_ptr<AgentStateTimes> times = CreateAgentStateTimes(membership, unit, now);
    times->Calculate();
    for (int i = 0; i < AgentStateTimes::kSlotCount; ++i) out[i] = times->Get(i);
}
