// What the skill-group statistics read of the agent skill-group memberships logged on to a skill group
// (the memberships are the agent model's): where a membership keeps its link of the skill group's active
// list, its login time and its state times so far, and its interval times. The programs install the
// agent model's AgentSkillGroup as the provider (InstallAgentMembershipStatistics); without one no
// membership can join a skill group's active list (the link position is unknown) and a skill group has no
// logged-on memberships to sum. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"
#include "statistics/skill_group/agent_group.h"

class AgentGroupPerform;
class StdObjectBase;

// One membership's times by state (AgentGroup::TimeState; the talk entry is the sum of the six talk kinds).
struct MemberStateTimes {
    int64_t times[AgentGroup::kTimeStateCount] = {};
    int64_t& operator[](AgentGroup::TimeState state) { return times[state]; }
    int64_t operator[](AgentGroup::TimeState state) const { return times[state]; }
};

class SkillGroupMembers {
  public:
    virtual ~SkillGroupMembers() = default;
    // Byte offset of the membership's link of its skill group's active list; -1 when unknown.
    virtual int32_t ActiveLinkOffset() { return -1; }
    // The membership's login time (100 ns units, 0 when logged out).
    virtual uint64_t LoginTime(StdObjectBase& /*membership*/) { return 0; }
    // The membership's state times in seconds at `now` (session time plus the time in the current state).
    virtual void StateTimes(StdObjectBase& /*membership*/, uint64_t /*now*/, MemberStateTimes& /*out*/) {}
    // The membership's times in milliseconds of the interval of that packed date-time.
    virtual void IntervalTimes(StdObjectBase& /*membership*/, int32_t /*dateTime*/, int32_t /*trace*/,
                               MemberStateTimes& /*out*/) {}
    // Whether the membership's agent exists.
    virtual bool HasAgent(StdObjectBase& /*membership*/) { return false; }
    // The skill target id of the membership's skill group.
    virtual int32_t SkillTargetID(StdObjectBase& /*membership*/) { return -1; }
    // The skill group goes away with the membership still on its active list: the agent model takes the
    // membership out of it (marked deleted, no longer counted in `group`, the agent's tasks of the skill
    // group ended, a voice membership deactivated). The membership may leave the active list meanwhile.
    virtual void LeaveClearedSkillGroup(StdObjectBase& /*membership*/, AgentGroupPerform& /*group*/) {}
};

QVO_SEAM(SkillGroupMembers)
