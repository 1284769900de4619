/*
 * Brings the times an agent's skill-group membership keeps in three different shapes into the
 * single layout MemberStateTimes, and takes a membership out of a skill group that is going away.
 * The three readers work alike: they copy slots through a table that pairs a statistics state with
 * a source index, then add up the talk entry last. The session and interval readers share one
 * table and get the logged-on time separately, while the logout reader has its own table.
 * LeaveClearedSkillGroup is independent of them and depends on the order of its steps.
 */
#include "statistics/skill_group/skill_group_members.h"

#include <utility>

#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

using G = AgentGroup;
using L = MembershipLogoutTimes;
using T = IntervalStateTimes;

// The membership's interval state slots by statistics time state.
constexpr std::pair<G::TimeState, int> kStateSlots[] = {{G::kStateAvail, T::kAvailable},
                                                        {G::kStateNotReady, T::kNotReady},
                                                        {G::kStateWorkReady, T::kWorkReady},
                                                        {G::kStateWorkNotReady, T::kWorkNotReady},
                                                        {G::kStateBusyOther, T::kBusyOther},
                                                        {G::kStateReservedState, T::kReserved},
                                                        {G::kStateHold, T::kHold},
                                                        {G::kStateTalkIn, T::kTalkIn},
                                                        {G::kStateTalkOut, T::kTalkOut},
                                                        {G::kStateTalkOther, T::kTalkOther},
                                                        {G::kStateTalkAutoOut, T::kTalkAutoOut},
                                                        {G::kStateTalkPreview, T::kTalkPreview},
                                                        {G::kStateTalkReserve, T::kTalkReserve},
                                                        {G::kStateInterrupted, T::kInterrupted}};

// The logout record numbers its slots by its own enum, so the table above cannot be reused for it.
// It also carries the logged-on time as an ordinary slot, which is why that state appears only
// here. A state missing from a table stays 0 in the result, because MemberStateTimes starts out
// zeroed.
constexpr std::pair<G::TimeState, int> kLogoutSlots[] = {{G::kStateLoggedOn, L::kLoggedOn},
                                                         {G::kStateAvail, L::kAvailable},
                                                         {G::kStateNotReady, L::kNotReady},
                                                         {G::kStateWorkReady, L::kWorkReady},
                                                         {G::kStateWorkNotReady, L::kWorkNotReady},
                                                         {G::kStateBusyOther, L::kBusyOther},
                                                         {G::kStateReservedState, L::kReserved},
                                                         {G::kStateHold, L::kHold},
                                                         {G::kStateTalkIn, L::kTalkIn},
                                                         {G::kStateTalkOut, L::kTalkOut},
                                                         {G::kStateTalkOther, L::kTalkOther},
                                                         {G::kStateTalkAutoOut, L::kTalkAutoOut},
                                                         {G::kStateTalkPreview, L::kTalkPreview},
                                                         {G::kStateTalkReserve, L::kTalkReserve},
                                                         {G::kStateInterrupted, L::kInterrupted}};

// The end reason of the tasks of a skill group that goes away, and the voice media routing domain.
constexpr int32_t kTaskEndSkillGroupDeleted = 27;
constexpr int32_t kVoiceDomain = 1;

// The talk kinds must be filled in before this runs. The total is gathered in a local and then
// assigned, so an earlier talk entry is replaced, not added to.
void SumTalk(MemberStateTimes& times) {
    int64_t talk = 0;
    for (G::TimeState kind : G::kTalkKinds) talk += times[kind];
    times[G::kStateTalk] = talk;
}

}  // namespace

MemberStateTimes MemberSessionStateTimes(const AgentSkillGroup& membership, uint64_t now) {
    constexpr uint64_t kUnit = 10000000;
    MemberStateTimes out;
    // Adding half a unit before the integer division rounds to the nearest second: 14,999,999
    // gives 1 and 15,000,000 gives 2.
    for (const auto& [state, slot] : kStateSlots)
        out[state] = static_cast<int64_t>((membership.GetSessionTime(slot) + kUnit / 2) / kUnit);
    const uint64_t login = membership.GetLoginTime();
    // The test login < now protects the unsigned subtraction. A login one second ahead of now
    // would otherwise wrap round to about 1.8 trillion seconds.
    out[G::kStateLoggedOn] =
        login != 0 && login < now ? static_cast<int64_t>((now - login + kUnit / 2) / kUnit) : 0;
    // Talk is the sum of kinds that are already rounded, so it always matches the entries beside
    // it but can differ from the rounded true total: two kinds of 0.4 seconds each give 0, not 1.
    SumTalk(out);
    return out;
}

MemberStateTimes MemberIntervalStateTimes(AgentSkillGroup& membership, int32_t dateTime, int32_t trace) {
    IntervalStateTimes times;
    membership.GetIntervalStateTimes(static_cast<uint32_t>(dateTime), trace, 0, &times);
    MemberStateTimes out;
    // The interval data holds the logged-on time in a field of its own, outside the states array,
    // so the slot loop cannot deliver it.
    out[G::kStateLoggedOn] = times.loggedOn;
    for (const auto& [state, slot] : kStateSlots) out[state] = times.states[slot];
    SumTalk(out);
    return out;
}

MemberStateTimes MemberLogoutStateTimes(const MembershipLogoutTimes& in) {
    MemberStateTimes out;
    // Values are copied without conversion or rounding, so the result keeps the unit of the logout
    // record.
    for (const auto& [state, slot] : kLogoutSlots) out[state] = in.values[slot];
    SumTalk(out);
    return out;
}

void LeaveClearedSkillGroup(AgentSkillGroup& membership, AgentGroupPerform& group) {
    Agent* agent = membership.GetAgent();
    // This test comes before any change, so a membership without an agent is not even marked
    // deleted.
    if (agent == nullptr) return;
    membership.SetHasBeenDeleted(true);
    // The skill group is going away: the membership stops counting in it before anything else can reach
    // it through the membership (in both programs, so that no membership keeps it).
    if (membership.GetActiveSkillGroup() == &group) membership.SetActiveSkillGroup(nullptr);
    // The entry belongs to the membership's own media routing domain, so only tasks found there
    // are ended. It may be null, and then the whole task step, record included, is skipped.
    MRDListEntry* entry = agent->GetMRDListEntry(membership.GetMRDomainID());
    if (entry != nullptr) {
        // Room for the agent's whole record first, so that the record the ended tasks write never spans
        // two messages to the central controller; the record is closed (sent) whether or not a task ended.
        auto* peripheral = dynamic_cast<Peripheral*>(agent->GetPeripheral());
        PeripheralAgents* agents = peripheral != nullptr ? peripheral->GetAgentsPart().Get() : nullptr;
        // Reserving and closing form a pair around the ending of the tasks and hang on the same
        // pointer. When the agent's peripheral is null or not a Peripheral, the tasks still end,
        // only without this bracket.
        if (agents != nullptr) agents->ReserveAgentStateRecords(*agent);
        entry->EndTasksForSkillGroup(membership.GetSkillTargetID(), agent, agent->GetPeripheral(),
                                     kTaskEndSkillGroupDeleted, false);
        if (agents != nullptr) agents->CloseAgentStateRecord(*agent);
    }
    // This stands outside the entry check on purpose of control flow: a voice membership is
    // deactivated even when no entry was found, and the callee then receives a null entry. It runs
    // after the tasks have ended.
    if (membership.GetMRDomainID() == kVoiceDomain)
        agent_states::DeactivateSkillGroup(*agent, membership.GetSkillGroupPeripheralNumber(), -1, entry);
}
