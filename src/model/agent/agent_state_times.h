// AgentStateTimes: the state times of one skill-group membership at the current time, per state, in
// seconds or milliseconds (each rounded to the nearest unit): the closed session times plus the time already
// spent in the open state, and the time since login. One subclass per open state; they differ only in the
// slot that receives the open state's time (AgentLoginLogoutTime: none). CreateAgentStateTimes picks the
// subclass for the membership's state. Short-lived helper objects; main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controller/seams/installed.h"

class AgentSkillGroup;

class AgentStateTimes {
  public:
    // Slots, in this order.
    enum Slot : int {
        kLoggedOn = 0,
        kAvailable,
        kNotReady,
        kWorkReady,
        kWorkNotReady,
        kBusyOther,
        kInterrupted,
        kHold,
        kReserved,
        kTalkAutoOut,
        kTalkPreview,
        kTalkReserve,
        kTalkIn,
        kTalkOut,
        kTalkOther,
        kSlotCount
    };
    static constexpr int32_t kSeconds = 1;
    static constexpr int32_t kMilliseconds = 0;

    // unit: kSeconds (1); any other value gives milliseconds. now: the controller's current time.
    AgentStateTimes(const AgentSkillGroup& membership, int32_t unit, uint64_t now)
        : m_Membership(membership), m_Unit(unit), m_Now(now) {}
    virtual ~AgentStateTimes() = default;
    AgentStateTimes(const AgentStateTimes&) = delete;
    AgentStateTimes& operator=(const AgentStateTimes&) = delete;

    // Fills the slots.
    virtual void Calculate() = 0;
    // A slot as a 32-bit value.
    int32_t Get(int slot) const { return static_cast<int32_t>(m_Slots[slot]); }

  protected:
    // Slot 0 = 0, the others = the membership's 14 closed session times (100 ns units).
    void Load();
    // Adds now - state start to the slot (0 when the start is 0 or not before now).
    void AddOpenTime(int slot);
    // Slot 0 = now - login time unless the membership is logged out (0 for a login time of 0 or in the
    // future).
    void SetLoggedOnTime();
    // Every slot to the unit, rounded to the nearest.
    void ConvertToUnit();

    const AgentSkillGroup& m_Membership;
    int32_t m_Unit;
    uint64_t m_Now;
    uint64_t m_Slots[kSlotCount] = {};
};

// The subclass whose open state goes to slot OpenSlot.
template <int OpenSlot>
class AgentOpenStateTime : public AgentStateTimes {
  public:
    using AgentStateTimes::AgentStateTimes;
    void Calculate() override {
        Load();
        AddOpenTime(OpenSlot);
        SetLoggedOnTime();
        ConvertToUnit();
    }
};

using AgentAvailTime = AgentOpenStateTime<AgentStateTimes::kAvailable>;
using AgentNotReadyTime = AgentOpenStateTime<AgentStateTimes::kNotReady>;
using AgentWorkReadyTime = AgentOpenStateTime<AgentStateTimes::kWorkReady>;
using AgentWorkNotReadyTime = AgentOpenStateTime<AgentStateTimes::kWorkNotReady>;
using AgentBusyOtherTime = AgentOpenStateTime<AgentStateTimes::kBusyOther>;
using AgentInterruptedTime = AgentOpenStateTime<AgentStateTimes::kInterrupted>;
using AgentHoldTime = AgentOpenStateTime<AgentStateTimes::kHold>;
using AgentReservedTime = AgentOpenStateTime<AgentStateTimes::kReserved>;
using AgentTalkAutoOutTime = AgentOpenStateTime<AgentStateTimes::kTalkAutoOut>;
using AgentTalkPreviewTime = AgentOpenStateTime<AgentStateTimes::kTalkPreview>;
using AgentTalkReserveTime = AgentOpenStateTime<AgentStateTimes::kTalkReserve>;
using AgentTalkInTime = AgentOpenStateTime<AgentStateTimes::kTalkIn>;
using AgentTalkOutTime = AgentOpenStateTime<AgentStateTimes::kTalkOut>;
using AgentTalkOtherTime = AgentOpenStateTime<AgentStateTimes::kTalkOther>;

// LOGIN, LOGOUT, UNKNOWN and unknown states: no open-state time.
class AgentLoginLogoutTime : public AgentStateTimes {
  public:
    using AgentStateTimes::AgentStateTimes;
    void Calculate() override {
        Load();
        SetLoggedOnTime();
        ConvertToUnit();
    }
};

// The object for the membership's current state (and talking mode), at `now`.
std::unique_ptr<AgentStateTimes> CreateAgentStateTimes(const AgentSkillGroup& membership, int32_t unit,
                                                       uint64_t now);
// The open-state slot of a state and talking mode; -1 for none (AgentLoginLogoutTime).
int OpenStateSlotOf(int32_t state, int32_t talkingMode);

// The session times of a membership as its half-hour record and its agent dump row take them, by slot of
// AgentStateTimes in `unit` at `now`. The default computes them from the membership itself, the real
// behaviour of qvo-tvl; qvo-tdm looks the membership up by its agent and full skill-group number
// (InstallTdmSessionTimes). Main thread only.
class MembershipSessionTimes {
  public:
    virtual ~MembershipSessionTimes() = default;
    virtual void GetSessionTimes(const AgentSkillGroup& membership, int32_t unit, uint64_t now,
                                 int32_t out[AgentStateTimes::kSlotCount]);
};
QVO_SEAM(MembershipSessionTimes)
