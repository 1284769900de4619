// What the skill-group statistics read of the agent skill-group memberships logged on to a skill group
// (the memberships are the agent model's AgentSkillGroup objects, linked into the skill group's active
// list by their m_ActiveSkillGroupList): their state times so far and their interval times, by statistics
// time state, and the membership's leave of a skill group that goes away. Main thread only.
#pragma once

#include <cstdint>

#include "statistics/skill_group/data/agent_group.h"

class AgentGroupPerform;
class AgentSkillGroup;
struct MembershipLogoutTimes;

// One membership's times by state (AgentGroup::TimeState; the talk entry is the sum of the six talk kinds).
struct MemberStateTimes {
    int64_t times[AgentGroup::kTimeStateCount] = {};
    int64_t& operator[](AgentGroup::TimeState state) { return times[state]; }
    int64_t operator[](AgentGroup::TimeState state) const { return times[state]; }
};

// The membership's state times in seconds at `now`: its closed session times, and the logged-on time
// since its login (0 when it has none or it lies ahead).
MemberStateTimes MemberSessionStateTimes(const AgentSkillGroup& membership, uint64_t now);
// The membership's times in milliseconds of the interval of that packed date-time (its half-hour data
// with the time in its current state, rounded to whole seconds by the membership).
MemberStateTimes MemberIntervalStateTimes(AgentSkillGroup& membership, int32_t dateTime, int32_t trace);
// The times a membership closes at logout, by statistics time state.
MemberStateTimes MemberLogoutStateTimes(const MembershipLogoutTimes& times);
// The skill group goes away with the membership still on its active list: the membership is marked
// deleted and no longer counted in `group`, its agent's tasks of the skill group end, and a voice
// membership is deactivated. The membership may leave the active list meanwhile. Nothing happens to a
// membership whose agent is gone.
void LeaveClearedSkillGroup(AgentSkillGroup& membership, AgentGroupPerform& group);
