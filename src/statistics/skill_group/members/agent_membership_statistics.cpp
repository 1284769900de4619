/*
 * Passes the agent model's calls on to the skill group given with each call. The adapter holds no
 * data of its own, so one shared instance serves all groups, and the counts, lists and times stay
 * in AgentGroupPerform. A membership is appended at logon and taken out with its times at logout;
 * a plain unlink takes it out without booking times.
 */
#include "statistics/skill_group/members/agent_membership_statistics.h"

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_members.h"

namespace {

struct MembershipStatistics : AgentGroupStatistics {
    void AddToElement(AgentGroupPerform& group, int32_t element, int32_t delta) override {
        group.AddToElement(element, delta);
    }
    // The skill-group number with its priority: a priority sub-group's carries the priority in its top 8
    // bits and the base number in the low 24; a base skill group's is its peripheral number.
    int32_t GetPeripheralNumber(const AgentGroupPerform& group) override {
        const int32_t priority = group.GetPriority() & 0xFF;
        if (priority == 0) return group.GetPeripheralNumber();
        // Priority 2 with number 5012 gives 0x02001394, or 33559444. The mask keeps the number out
        // of the priority byte, and shifting as unsigned avoids signed overflow for priorities of
        // 128 and up, which come out as negative numbers.
        return static_cast<int32_t>((static_cast<uint32_t>(priority) << 24) |
                                    (static_cast<uint32_t>(group.GetPeripheralNumber()) & 0xFFFFFFu));
    }
    int32_t GetSkillTargetID(const AgentGroupPerform& group) override { return group.GetSkillTargetID(); }
    int32_t GetMRDomainID(const AgentGroupPerform& group) override { return group.GetMRDomainID(); }
    int32_t GetPQID(const AgentGroupPerform& group) override { return group.GetPQID(); }
    int32_t GetBaseSkillTargetID(const AgentGroupPerform& group) override {
        return group.GetBaseSkillTargetID();
    }
    int32_t IsTraced(const AgentGroupPerform& group) override { return group.IsTracing(); }
    int32_t IsDefaultEntry(const AgentGroupPerform& group) override { return group.IsDefaultEntry(); }
    int32_t QueuedCallCount(const AgentGroupPerform& group) override {
        // The interface hands over a const group, but this getter needs a non-const one.
        return const_cast<AgentGroupPerform&>(group).GetNumCallsQueued();
    }
    void UnlinkActiveMember(AgentGroupPerform& group, AgentSkillGroup& membership) override {
        ObjectList* list = group.GetActiveAgentList();
        // The count drops only together with a real unlink, so it stays in step with the list and
        // a second call for the same membership changes nothing.
        if (list->linkOffset >= 0 && list->LinkOf(&membership).IsLinked()) {
            list->Unlink(&membership);
            group.SetNumActiveAgents(group.GetNumActiveAgents() - 1);
        }
    }
    void AppendActiveMember(AgentGroupPerform& group, AgentSkillGroup& membership) override {
        group.AddActiveAgent(&membership);
    }
    void TakeLogoutTimes(AgentGroupPerform& group, AgentSkillGroup& membership, uint64_t loginTime,
                         const MembershipLogoutTimes& seconds,
                         const MembershipLogoutTimes& milliseconds) override {
        // This also takes the membership off the active list and lowers the count, so no separate
        // unlink is needed. The seconds go with the removal, the milliseconds to their own day
        // totals.
        group.RemoveActiveAgent(&membership, loginTime, MemberLogoutStateTimes(seconds));
        group.AddMSTimesToday(MemberLogoutStateTimes(milliseconds));
    }
    void ApplyRTAgentGroup(AgentGroupPerform& group, const uint8_t* record) override {
        // A null record is ignored. The null second argument means that no base skill group is
        // moved along with this one.
        if (record != nullptr) group.ApplyRTAgentGroup(RTAgentGroup::Read(record), nullptr);
    }
};

}  // namespace

void InstallAgentMembershipStatistics() {
    // Being static, the object outlives this call, so the installed pointer stays valid; a
    // repeated call installs the same object again.
    static MembershipStatistics statistics;
    SetAgentGroupStatistics(&statistics);
}
