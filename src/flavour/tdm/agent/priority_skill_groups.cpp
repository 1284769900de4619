/*
 * Keeps an agent's base skill-group membership in step with its memberships in that base's
 * priority sub-groups. The agent model calls the provider's hooks when a membership is activated,
 * configured, given a state or deactivated, and each of these hooks splits the full number into
 * base and priority first. The state they share is the set of active priorities in the base
 * membership: activation adds to it, deactivation takes away, and the base leaves once no other
 * priority remains. InstallPriorityGroups has to run before memberships are created, because the
 * lookups of a base accept only the TDM form.
 */
#include "flavour/tdm/agent/priority_skill_groups.h"

#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/agent/tdm_agent_skill_group.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/state/agent_contributions.h"
#include "model/agent/state/agent_state_machine.h"
#include "platform/message_table.h"

namespace tdm_agent {
namespace {

namespace as = agent_state;
namespace ac = agent_contributions;
using tdm_priority::BaseNumber;
using tdm_priority::CarriesPriority;
using tdm_priority::PriorityOf;

// A skill-group number (with its priority) that names no configured skill group of the peripheral: raised
// for a real-time skill-group record and for an agent's membership in a priority sub-group.
constexpr uint32_t kEventSkillGroupNotConfigured = 0xA1088078;
// The placeholders are filled in the order NonConfiguredMembershipAdding passes its values: base
// number, priority, peripheral id. Both places have to change together.
const platform::MessageText kSkillGroupEventTexts[] = {
    {kEventSkillGroupNotConfigured, "Skill group %1 with priority %2 is not configured on Peripheral %3."},
};

// The global display switch turns tracing on for every agent; only without it, or without a global
// object, does the agent's own setting decide.
bool Traced(const Agent& agent, const AgentSkillGroup* membership) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global != nullptr && global->GetDisplayAgentChanges() != 0) return true;
    return agent.IsTracing(membership);
}

// Cuts the pointer to the 32 bits that the %x in the traces expects. The result serves to match
// trace lines of one agent and cannot be turned back into a pointer where pointers are wider.
unsigned AgentObj(const Agent& agent) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(&agent));
}

int32_t PeripheralID(const Agent& agent) {
    return agent.GetPeripheral() != nullptr ? agent.GetPeripheral()->GetPeripheralID() : -1;
}

// Marks or unmarks a number's priority in its base membership, with the operation's trace.
void ChangeMask(Agent& agent, int32_t number, int32_t mrdID, bool active, const char* operation) {
    TdmAgentSkillGroup* base = FindBaseMembership(agent, number, mrdID);
    if (base == nullptr) return;
    // Read before the change so that the trace can show both masks. With priorities 1 and 2
    // active, clearing 2 traces 00005->00001; with 2 and 34 active, clearing 34 leaves 00004, as
    // both use the same bit.
    const uint32_t old = base->GetLoggedInMask();
    base->SetPriorityActive(PriorityOf(number), active);
    if (Traced(agent, base))
        LNQTraceMessage("%s: SGSTID=%d SG#=%d SGMask=(%05X->%05X) AgentObj=0x%x", operation,
                        base->GetSkillTargetID(), BaseNumber(number), old, base->GetLoggedInMask(),
                        AgentObj(agent));
}

// The base membership of an active priority sub-group's membership, when it is active.
AgentSkillGroup* ActiveBaseOf(Agent& agent, AgentSkillGroup& membership) {
    const int32_t number = membership.GetSkillGroupPeripheralNumber();
    if (!CarriesPriority(number)) return nullptr;
    // Searches with FindMembership, so a base membership that is not of the TDM form is found here
    // too.
    AgentSkillGroup* base = FindMembership(agent, BaseNumber(number), membership.GetMRDomainID());
    if (base == nullptr || base == &membership || !base->IsActive()) return nullptr;
    return base;
}

// Whether priority sub-groups of the base skill group are configured (sub-groups name it as their base).
bool HasConfiguredSubGroups(PeripheralBase& peripheral, AgentGroupPerform& base, int32_t baseNumber) {
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    const int32_t baseID = statistics.GetSkillTargetID(base);
    // Priority 0 is the base itself, so the search starts at 1: for base 7 it tries 0x01000007 up
    // to 0xFF000007 and stops at the first match.
    for (int priority = 1; priority < tdm_priority::kPriorityCount; ++priority) {
        AgentGroupPerform* group = GetPeripheralAgentTables().FindAgentGroupPerformByPeripheralNumber(
            peripheral, tdm_priority::MakeNumber(baseNumber, priority));
        // A matching number is not enough: the group must name this base as its own base and have
        // a different skill target id, which rules out another entry for the base itself.
        if (group != nullptr && group != &base && statistics.GetBaseSkillTargetID(*group) == baseID &&
            statistics.GetSkillTargetID(*group) != baseID)
            return true;
    }
    return false;
}

// Whether a sub-group's states count on its base: not for a sub-group without a skill group of its own when
// the QTF ignores such skill groups (IgnoreNotConfigSG).
bool CountsOnBase(Agent& agent, const AgentSkillGroup& subGroup) {
    // The setting matters only for a sub-group without a skill group of its own. Without a
    // peripheral there is no setting to ask, and the sub-group counts.
    if (subGroup.IsCountedInSkillGroup()) return true;
    PeripheralBase* peripheral = agent.GetPeripheral();
    return peripheral == nullptr || GetAgentPeripheralSettings().GetIgnoreNotConfigSG(*peripheral) == 0;
}

// The base stands for its sub-groups in the MRD state unless the sub-group has no skill group of its own
// and the base has one.
void MarkBaseForSubgroup(TdmAgentSkillGroup& base, const AgentSkillGroup& subGroup) {
    // The flag becomes false in just one case, an uncounted sub-group under a counted base. If
    // neither is counted, it is true.
    base.SetBaseGroupThatHasSubgroups(subGroup.IsCountedInSkillGroup() || !base.IsCountedInSkillGroup());
}

// Holds no data of its own, so one instance serves all agents; what has to be remembered lives in
// the memberships.
class TdmPriorityGroups : public AgentPriorityGroups {
  public:
    // Plain numbers get the TDM form as well, since a membership without priority may later have
    // to record the priorities of its sub-groups.
    AgentSkillGroup* CreateMembership(Agent* agent, int32_t skillTargetID, int32_t mrdID,
                                      int32_t skillGroupNumber) override {
        return new TdmAgentSkillGroup(agent, skillTargetID, mrdID, skillGroupNumber);
    }

    AgentSkillGroup* BaseMembershipOf(Agent& agent, AgentSkillGroup& membership) override {
        return ActiveBaseOf(agent, membership);
    }

    void MembershipActivated(Agent& agent, AgentSkillGroup& membership, int32_t state,
                             int32_t duration) override {
        const int32_t number = membership.GetSkillGroupPeripheralNumber();
        if (!CarriesPriority(number)) return;
        // A result of 0 means that no base membership could be had, for instance because the base
        // is not configured; the sub-group then stays active on its own.
        if (ActivateBaseAgentSkillGroup(agent, number, state, membership.GetMRDomainID(), duration,
                                        CountsOnBase(agent, membership)) == 0)
            return;
        if (TdmAgentSkillGroup* base = FindBaseMembership(agent, number, membership.GetMRDomainID()))
            MarkBaseForSubgroup(*base, membership);
    }

    bool HasPrioritySubGroups() override { return true; }

    // A configured priority sub-group makes the agent a configured member of its base skill group too, the
    // base standing for its sub-groups; a configured skill group without priority stands for itself.
    void MembershipConfigured(Agent& agent, AgentSkillGroup& membership, bool configured) override {
        const int32_t number = membership.GetSkillGroupPeripheralNumber();
        if (!CarriesPriority(number)) {
            if (TdmAgentSkillGroup* own = AsTdm(&membership)) own->SetBaseGroupThatHasSubgroups(false);
            return;
        }
        PeripheralBase* peripheral = agent.GetPeripheral();
        AgentGroupPerform* group = peripheral != nullptr
                                       ? GetPeripheralAgentTables().FindAgentGroupPerformByPeripheralNumber(
                                             *peripheral, BaseNumber(number))
                                       : nullptr;
        // Only the base is left out here. The sub-group's own membership keeps its configuration.
        if (group == nullptr) {
            LNQTraceMessage(
                "Agent::SetConfiguration - SkillGroup SkillTargetID %d unknown for agent %s on Peripheral "
                "%d.",
                membership.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), PeripheralID(agent));
            return;
        }
        // The flags below are set on whatever membership comes back, so configuring the same
        // sub-group again ends in the same state.
        TdmAgentSkillGroup* base =
            AsTdm(agent.AddSkillGroup(GetAgentGroupStatistics().GetSkillTargetID(*group),
                                      membership.GetMRDomainID(), BaseNumber(number), configured));
        if (base == nullptr) return;
        base->SetSkillGroupMemberConfigured(configured);
        base->SetSkillGroupNotRemoved(false);
        base->SetBaseGroupThatHasSubgroups(true);
    }

    // An agent joins a priority sub-group that is not configured: reported when its base skill group is not
    // configured either (priority 0), or when the base expects priority sub-groups.
    void NonConfiguredMembershipAdding(Agent& agent, int32_t number) override {
        PeripheralBase* peripheral = agent.GetPeripheral();
        if (!CarriesPriority(number) || peripheral == nullptr) return;
        const int32_t baseNumber = BaseNumber(number);
        AgentGroupPerform* base =
            GetPeripheralAgentTables().FindAgentGroupPerformByPeripheralNumber(*peripheral, baseNumber);
        // Stays 0 when the base is unknown: number 0x0300002C (base 44, priority 3) is reported as
        // 44 with priority 0. With base 7 configured and expecting sub-groups, an unconfigured
        // priority 5 is reported as 7 with priority 5.
        int32_t priority = 0;
        if (base != nullptr) {
            if (!HasConfiguredSubGroups(*peripheral, *base, baseNumber)) return;
            priority = PriorityOf(number);
        }
        LNQEventDataI3(kEventSkillGroupNotConfigured, 0, 0, 0, nullptr, baseNumber, priority,
                       peripheral->GetPeripheralID());
    }

    // With sub-groups 1 and 2 active, the exit of 2 turns the mask from 0x5 to 0x1 and the base
    // stays. The exit of 1 then empties it, and the base is removed too.
    void MembershipDeactivated(Agent& agent, AgentSkillGroup& membership, MRDListEntry& entry,
                               int32_t reason) override {
        const int32_t number = membership.GetSkillGroupPeripheralNumber();
        const int32_t mrdID = membership.GetMRDomainID();
        if (!CarriesPriority(number)) {
            // A base membership that leaves keeps no sub-group priorities.
            if (TdmAgentSkillGroup* own = AsTdm(&membership)) own->ClearPriorities();
            agent_states::LogoutIfNoAgentSkillGroupsActive(agent, &entry, reason);
            return;
        }
        ClearAgentBaseSkillGroupMask(agent, number, mrdID);
        TdmAgentSkillGroup* base = FindBaseMembership(agent, number, mrdID);
        // The answer is also 1 when there is no base membership, hence the null check on the base
        // below.
        if (IsAgentBaseSkillGroupMaskClear(agent, number, mrdID) != 0) {
            // The last sub-group of the base went: the base leaves without a skill-group logout record, and
            // an entry left without an active membership logs the agent out of the MRD.
            if (base != nullptr && base->IsActive()) {
                agent_states::RemoveActiveAgent(agent, base, reason, true);
                base->ClearPriorities();
            }
            // Has to follow the removal of the base: a base that is still active would count as an
            // active membership and keep the agent logged in to the MRD.
            agent_states::LogoutIfNoAgentSkillGroupsActive(agent, &entry, reason);
            return;
        }
        // A sub-group that does not count on its base must not cause the base to count the agent
        // here either.
        if (base == nullptr || !base->IsActive() || !CountsOnBase(agent, membership)) return;
        // The sub-group's removal took its counts off the base as well, while other sub-groups keep the
        // base active: the base is counted again in its state.
        ac::AddToSkillGroupStats(agent, base, base->GetState());
    }

    void MembershipStateSet(Agent& agent, AgentSkillGroup& membership, int32_t state, int32_t duration,
                            int32_t reason) override {
        const int32_t number = membership.GetSkillGroupPeripheralNumber();
        // LOGOUT is not copied to the base, because other sub-groups may still hold it active;
        // MembershipDeactivated decides whether the base goes.
        if (!CarriesPriority(number) || state == as::LOGOUT || !membership.IsActive()) return;
        const int32_t mrdID = membership.GetMRDomainID();
        TdmAgentSkillGroup* base = FindBaseMembership(agent, number, mrdID);
        if (base == nullptr || !base->IsActive()) {
            agent_states::ActivateSkillGroup(agent, BaseNumber(number), as::LOGIN, mrdID, 0);
            // Looked up again because the activation may have just created the membership. It can
            // still be missing, which the next check handles.
            base = FindBaseMembership(agent, number, mrdID);
        }
        if (base == nullptr || !base->IsActive()) {
            LNQTraceMessage(
                "Agent::SetAgentState - Base SkillGroup %d (0x%X) priority=%d unknown for agent %s on "
                "Peripheral %d.",
                BaseNumber(number), static_cast<unsigned>(number), PriorityOf(number),
                agent.GetPeripheralNumber().c_str(), PeripheralID(agent));
            return;
        }
        // State reports repeat while the priority stays the same, so the check saves a mark and a
        // trace line on each of them.
        if (!base->IsPriorityActive(PriorityOf(number))) SetAgentBaseSkillGroupMask(agent, number, mrdID);
        MarkBaseForSubgroup(*base, membership);
        // The base follows the sub-group: the time of its old state closes, its counts move to the new
        // state (each count once: the sub-group's own change may have moved them already).
        const uint64_t start = agent_states::CloseStateTime(*base, duration);
        // Runs before SetState, while the base still holds its old state; the new one is passed as
        // an argument. Moving SetState above this block would hide the old state from both calls.
        if (CountsOnBase(agent, membership)) {
            ac::RemoveFromSkillGroupStats(agent, base, state);
            ac::AddToSkillGroupStats(agent, base, state);
        }
        // The start time only moves forward; a computed start that is not later than the recorded
        // one is dropped.
        if (start > base->GetStateInitTime()) base->SetStateInitTime(start);
        base->SetState(state);
        base->SetDurationState(duration < 0 ? 0 : duration);
        base->SetReasonCode(reason);
    }
};

}  // namespace

// The class check comes before the static_cast, which would not notice a membership of another
// form. Null passes through as null, so lookups can be wrapped directly.
TdmAgentSkillGroup* AsTdm(AgentSkillGroup* membership) {
    if (membership == nullptr || !membership->IsKindOf(&TdmAgentSkillGroup::StaticClassInfo()))
        return nullptr;
    return static_cast<TdmAgentSkillGroup*>(membership);
}

AgentSkillGroup* FindMembership(Agent& agent, int32_t number, int32_t mrdID) {
    if (number == -1) return nullptr;
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    return entry != nullptr ? agent.FindSkillGroupByPeripheralNumberInMRD(number, entry) : nullptr;
}

TdmAgentSkillGroup* FindBaseMembership(Agent& agent, int32_t number, int32_t mrdID) {
    // Checked before the mask is applied: -1 AND 0xFFFFFF gives 16777215, an ordinary-looking base
    // number that the -1 check in FindMembership would let through.
    if (number == -1) return nullptr;
    return AsTdm(FindMembership(agent, BaseNumber(number), mrdID));
}

void SetAgentBaseSkillGroupMask(Agent& agent, int32_t number, int32_t mrdID) {
    ChangeMask(agent, number, mrdID, true, "SetAgentBaseSkillGroupMask");
}

void ClearAgentBaseSkillGroupMask(Agent& agent, int32_t number, int32_t mrdID) {
    ChangeMask(agent, number, mrdID, false, "ClearAgentBaseSkillGroupMask");
}

int IsAgentBaseSkillGroupMaskClear(Agent& agent, int32_t number, int32_t mrdID) {
    TdmAgentSkillGroup* base = FindBaseMembership(agent, number, mrdID);
    if (base == nullptr) return 1;
    if (Traced(agent, base))
        LNQTraceMessage("IsAgentBaseSkillGroupMaskClear: SGSTID=%d SG#=%d SGMask=%05X AgentObj=0x%x",
                        base->GetSkillTargetID(), BaseNumber(number), base->GetLoggedInMask(),
                        AgentObj(agent));
    // Asks the exact set and not the mask. If 2 and 34 are active and 34 is leaving, the shared
    // bit cannot tell, but the set still holds 2 and the answer is 0. The number's own priority is
    // ignored, so the result is the same before and after it is cleared.
    return base->HasActivePriorityOtherThan(PriorityOf(number)) ? 0 : 1;
}

int ActivateBaseAgentSkillGroup(Agent& agent, int32_t number, int32_t initialState, int32_t mrdID,
                                int32_t seconds, bool counted) {
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // Widened to 64 bits before the multiplication so that long durations do not overflow;
    // negative seconds count as none.
    const uint64_t span = uint64_t(seconds < 0 ? 0 : seconds) * kTimeUnitsPerSecond;
    // The times are unsigned, so a span reaching back to or beyond time zero gives 0 instead of
    // wrapping round to a huge value.
    const uint64_t activation = span < now ? now - span : 0;
    const int32_t baseNumber = BaseNumber(number);
    TdmAgentSkillGroup* base = FindBaseMembership(agent, number, mrdID);
    if (base == nullptr) {
        PeripheralBase* peripheral = agent.GetPeripheral();
        AgentGroupPerform* group =
            peripheral != nullptr
                ? GetPeripheralAgentTables().FindAgentGroupPerformByPeripheralNumber(*peripheral, baseNumber)
                : nullptr;
        if (group == nullptr) return 0;
        // The last argument adds the base as not configured: being active in a sub-group does not
        // by itself make the agent a configured member of the base.
        base = AsTdm(agent.AddSkillGroup(GetAgentGroupStatistics().GetSkillTargetID(*group), mrdID,
                                         baseNumber, false));
        if (base == nullptr) return 0;
    }
    const uint32_t old = base->GetLoggedInMask();
    // Comes before the check for an active base, so that a second sub-group is recorded as well.
    // If 2 is active and 1 joins, the mask goes from 0x4 to 0x5 and the base's state, times and
    // counts stay untouched.
    base->SetPriorityActive(PriorityOf(number), true);
    if (Traced(agent, base))
        LNQTraceMessage("ActivateBaseAgentSkillGroup: SGSTID=%d SG#=%d SGMask=(%05X->%05X) AgentObj=0x%x",
                        base->GetSkillTargetID(), baseNumber, old, base->GetLoggedInMask(), AgentObj(agent));
    if (base->IsActive()) return 1;
    // Not subject to `counted`, which holds back only the state counts at the end.
    ac::AddLoggedOnAgent(agent, *base);
    base->UpdateStatus(1, 1);
    base->SetLoginTime(activation);
    base->SetStateInitTime(activation);
    base->SetState(initialState);
    base->SetDurationState(0);
    base->SetReasonCode(0);
    if (counted) ac::AddToSkillGroupStats(agent, base, initialState);
    return 1;
}

void AssignAgentSkillGroup(Agent& agent, int32_t number, int32_t mrdID) {
    // The MRD entry is a precondition; it is not created here, and without it nothing is assigned.
    if (agent.GetMRDListEntry(mrdID) == nullptr) {
        LNQTraceMessage("Agent::AssignAgentSkillGroup - voiceMRD not found on PID:%d!", PeripheralID(agent));
        return;
    }
    // The final argument keeps the activation from tracing that the agent is not a member of the
    // skill group.
    agent_states::ActivateSkillGroup(agent, number, as::LOGIN, mrdID, 0, true);
    if (!CarriesPriority(number)) return;
    // If the activation gave no membership, the base must not be marked with a priority that
    // nobody holds.
    if (FindMembership(agent, number, mrdID) == nullptr) return;
    TdmAgentSkillGroup* base = FindBaseMembership(agent, number, mrdID);
    // The activation above may have brought up the base already, through MembershipActivated. Then
    // only the priority needs marking; otherwise the base is activated here.
    if (base != nullptr && base->IsActive()) {
        SetAgentBaseSkillGroupMask(agent, number, mrdID);
    } else {
        ActivateBaseAgentSkillGroup(agent, number, as::LOGIN, mrdID, 0);
    }
}

int AssignNewConfiguredSkillGroup(Agent& agent, int32_t number, int32_t skillTargetID) {
    AgentSkillGroup* m = FindMembership(agent, number, kVoiceMRD);
    if (m != nullptr && Traced(agent, m))
        LNQTraceMessage("AssignNewConfiguredSkillGroup - SG#=%d (0x%X) priority=%d", BaseNumber(number),
                        static_cast<unsigned>(number), PriorityOf(number));
    if (m == nullptr || !m->IsActive() || m->GetState() == as::LOGOUT) return 0;
    // The id is replaced before the counting calls, so that the login and the current state count
    // in the newly configured skill group.
    m->SetSkillTargetID(skillTargetID);
    ac::AddLoggedOnAgent(agent, *m);
    ac::AddToSkillGroupStats(agent, m, m->GetState());
    return 1;
}

void InstallPriorityGroups() {
    // Static because only its address is handed over, and the agent model goes on using it after
    // this function returns.
    static TdmPriorityGroups provider;
    SetAgentPriorityGroups(&provider);
    platform::BuiltInMessageTable().Add(kSkillGroupEventTexts,
                                        sizeof kSkillGroupEventTexts / sizeof kSkillGroupEventTexts[0]);
}

}  // namespace tdm_agent
