/*
 * Fills an array with the session times of one membership and installs this as the way memberships
 * get their times. Both public functions go through Fill and differ only in unit and trace name.
 * The installed object starts from a membership, goes to its agent and number, and lets Fill
 * search for the membership again.
 */
#include "flavour/tdm/agent/tdm_session_times.h"

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"

namespace tdm_agent {
namespace {

// Goes through the MRD entries in slot order and returns the first match, so a number present in
// two MRDs gives the membership of the lower slot.
const AgentSkillGroup* FindInAnyMRD(const Agent& agent, int32_t number) {
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        if (const AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, entry)) return m;
    }
    return nullptr;
}

const AgentSkillGroup* Fill(const char* name, int32_t unit, const Agent& agent, int32_t number,
                            int32_t out[AgentStateTimes::kSlotCount], const AgentSkillGroup* membership) {
    // Cleared first, so that the return for an unknown number leaves zeros and not the caller's
    // old values.
    for (int i = 0; i < AgentStateTimes::kSlotCount; ++i) out[i] = 0;
    // A membership handed in wins, and `number` is then not used.
    if (membership == nullptr) membership = FindInAnyMRD(agent, number);
    if (membership == nullptr) {
        const PeripheralBase* peripheral = agent.GetPeripheral();
        // For 0x01000007 the trace shows 16777223 (0x1000007) and priority=1. The mask keeps the
        // priority within 0 to 255 even when the number is negative.
        QVOTraceMessage(
            FAIL_AGENT, "%s - SkillGroup %d (0x%X) priority=%d unknown for agent %s on Peripheral %d.", name,
            number, static_cast<unsigned>(number), static_cast<int>((number >> 24) & 0xFF),
            agent.GetPeripheralNumber().c_str(), peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
        return nullptr;
    }
    std::unique_ptr<AgentStateTimes> times =
        CreateAgentStateTimes(*membership, unit, GetGlobalInformation()->GetCurrentTime());
    times->Calculate();
    // The slots are read only after Calculate has run on the new object, which lives just for this
    // call.
    for (int i = 0; i < AgentStateTimes::kSlotCount; ++i) out[i] = times->Get(i);
    return membership;
}

// A membership's times taken by its agent and the number it keeps.
class TdmMembershipSessionTimes : public MembershipSessionTimes {
  public:
    // With an agent, `now` is not used, as Fill asks for the current time itself. A unit other
    // than kSeconds gives milliseconds.
    void GetSessionTimes(const AgentSkillGroup& membership, int32_t unit, uint64_t now,
                         int32_t out[AgentStateTimes::kSlotCount]) override {
        const Agent* agent = membership.GetAgent();
        if (agent == nullptr) {
            // Without an agent there are no MRD entries to search, so the base class works from
            // the membership itself.
            MembershipSessionTimes::GetSessionTimes(membership, unit, now, out);
            return;
        }
        // The number as the look-up compares it: refreshed from the membership's skill group (a cache, so
        // the membership is logically unchanged), so that a renumbered skill group keeps its times.
        const int32_t number = const_cast<AgentSkillGroup&>(membership).GetSkillGroupPeripheralNumber();
        if (unit == AgentStateTimes::kSeconds)
            tdm_agent::GetSessionTimes(*agent, number, out);
        else
            tdm_agent::GetSessionMilliseconds(*agent, number, out);
    }
};

}  // namespace

const AgentSkillGroup* GetSessionTimes(const Agent& agent, int32_t number,
                                       int32_t out[AgentStateTimes::kSlotCount],
                                       const AgentSkillGroup* membership) {
    return Fill("Agent::GetSessionTimes", AgentStateTimes::kSeconds, agent, number, out, membership);
}

const AgentSkillGroup* GetSessionMilliseconds(const Agent& agent, int32_t number,
                                              int32_t out[AgentStateTimes::kSlotCount],
                                              const AgentSkillGroup* membership) {
    return Fill("Agent::GetSessionMilliseconds", AgentStateTimes::kMilliseconds, agent, number, out,
                membership);
}

void InstallTdmSessionTimes() {
    // Static, because its address stays installed after this function returns.
    static TdmMembershipSessionTimes times;
    SetMembershipSessionTimes(&times);
}

}  // namespace tdm_agent
