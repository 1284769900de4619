/*
 * Applies the skill groups' real-time records from a message and sends a requested snapshot in
 * limited steps. ProcessRTAgentGroupRecords finds the group of each record by its key and brings
 * the base group up to date along with a priority sub-group, through SumSubGroupsIntoBase while
 * the base has no record of its own. ProcessQexSnapshot gives RunSnapshotStep two senders that
 * tell whether they sent anything; the request id stored in a group keeps a later step from
 * sending that group again.
 */
#include "flavour/tdm/agent_table/tdm_agent_real_time.h"

#include <utility>

#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"

QVO_SEAM_DEFINE(SkillGroupQexSnapshot)

namespace tdm_agent_table {
namespace {

// The priority takes the top eight bits and the base number the lower 24: base 5000 with priority
// 2 gives 2 * 16777216 + 5000 = 33559432. The shift is done unsigned, as a priority of 128 or more
// would overflow a signed value.
int32_t KeyOf(int32_t baseNumber, int priority) {
    return static_cast<int32_t>((static_cast<uint32_t>(priority) << 24) |
                                (static_cast<uint32_t>(baseNumber) & 0xFFFFFFu));
}

// The base's own real-time data as the sum of its priority sub-groups (1, 2, ... up to the first missing
// one); nothing when one of them still waits for its first record.
void SumSubGroupsIntoBase(PeripheralAgents& agents, AgentGroupPerform& base, int32_t baseNumber) {
    // The sub-groups are gathered before anything is added, so one still waiting for its record
    // leaves the base untouched instead of with a partial sum.
    std::vector<AgentGroupPerform*> subGroups;
    for (int priority = 1; priority <= kHighestSumPriority; ++priority) {
        AgentGroupPerform* sub = agents.FindAgentGroupPerformByPeripheralNumber(KeyOf(baseNumber, priority));
        if (sub == nullptr) break;
        if (sub->IsFirstRTRecordApplied() == 0) return;
        subGroups.push_back(sub);
    }
    RTAgentGroup sum(baseNumber);
    for (AgentGroupPerform* sub : subGroups) sub->AddToRTAgentGroup(sum);
    // Null as the second argument: the sum is for the base alone and has no further group to pass
    // on to.
    base.ApplyRTAgentGroup(sum, nullptr);
}

}  // namespace

int32_t ProcessRTAgentGroupRecords(PeripheralAgents& agents, const uint8_t* records, size_t length,
                                   int32_t count) {
    Peripheral* peripheral = agents.GetPeripheral();
    const int32_t peripheralID = peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
    if (records == nullptr || count < 0) return 0;
    constexpr size_t kBytes = RTAgentGroup::kRecordBytes;
    int32_t applied = 0;
    for (int32_t index = 0; index < count; ++index) {
        const size_t at = static_cast<size_t>(index) * kBytes;
        // The offset is compared first because length - at would wrap if it were past the end.
        // With two and a half records in the message, the third has only half a record left and
        // stops the loop.
        if (at > length || length - at < kBytes) {
            LNQTraceMessage(
                "Peripheral::ProcessRTAgentGroupRecords - record %d of %d on Peripheral %d runs past the end "
                "of "
                "the message: the rest is dropped",
                index + 1, count, peripheralID);
            break;
        }
        const RTAgentGroup record = RTAgentGroup::Read(records + at);
        const auto key = static_cast<int32_t>(record.GetKey());
        AgentGroupPerform* group = agents.FindAgentGroupPerformByPeripheralNumber(key);
        if (group == nullptr) {
            // Repeats with every real-time message of the QTF: reported through the duplicate suppression,
            // with the key, its priority and the peripheral.
            LNQ::ReportEventI3(PeripheralAgents::kEventUnknownRTAgentGroup, 0, 0, key,
                               static_cast<int32_t>(static_cast<uint32_t>(key) >> 24), peripheralID);
            // Records have a fixed size, so an unknown key costs only its own record and the next
            // is still found.
            continue;
        }
        AgentGroupPerform* base = nullptr;
        const int32_t baseNumber = record.GetPeripheralNumber() & 0xFFFFFF;
        // Priority 0 has no base above it, so base stays null and the sum below is skipped; it is
        // skipped too when the base is not known here.
        if (record.GetPriority() > 0) base = agents.FindAgentGroupPerformByPeripheralNumber(baseNumber);
        // The base takes the record too once it has had a first record (ApplyRTAgentGroup leaves out a base
        // that has not).
        group->ApplyRTAgentGroup(record, base);
        ++applied;
        // A base still without a record of its own is rebuilt as the sum of its sub-groups.
        if (base != nullptr && base->IsFirstRTRecordApplied() == 0)
            SumSubGroupsIntoBase(agents, *base, baseNumber);
    }
    return applied;
}

// Agents go first and the groups get what is left of the shared budget. Only a sender's true
// counts against it, so null entries and those already sent are passed over at no cost.
SnapshotStep RunSnapshotStep(const std::vector<Agent*>& agents, const std::vector<AgentGroupPerform*>& groups,
                             const std::function<bool(Agent&)>& sendAgent,
                             const std::function<bool(AgentGroupPerform&)>& sendGroup) {
    SnapshotStep step;
    for (Agent* agent : agents) {
        if (step.agents >= kSnapshotBudget) break;
        if (agent != nullptr && sendAgent(*agent)) ++step.agents;
    }
    for (AgentGroupPerform* group : groups) {
        if (step.agents + step.skillGroups >= kSnapshotBudget) break;
        if (group != nullptr && sendGroup(*group)) ++step.skillGroups;
    }
    // Also true when the last entry used up the budget exactly, so it means that more may be left,
    // not that more is.
    step.budgetRanOut = step.agents + step.skillGroups >= kSnapshotBudget;
    return step;
}

bool ProcessQexSnapshot(Peripheral& peripheral) {
    const std::string& requestID = peripheral.GetCurrentSnapshotRequestID();
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const SnapshotStep step = RunSnapshotStep(
        agents.ListAgents(), agents.ListAgentGroupPerforms(),
        [&](Agent& agent) { return agent_zelvo::SnapshotRequest(agent, requestID); },
        [&](AgentGroupPerform& group) {
            // A group that already has this request id was sent in an earlier step; returning
            // false keeps it from using up the budget, so the step gets on to the groups still
            // due. A new request id makes all groups due again.
            if (group.GetCurrentSnapshotRequestID() == requestID) return false;
            group.SetCurrentSnapshotRequestID(requestID);
            GetSkillGroupQexSnapshot().PublishCallQueuingStatistics(peripheral, group, requestID);
            return true;
        });
    LNQTraceMessage("ProcessQexSnapshot: PID=%d, snapshotReqID %s, %d agent snapshot messages", peripheralID,
                    requestID.c_str(), step.agents);
    LNQTraceMessage(
        "ProcessQexSnapshot: PID=%d, snapshotReqID %s, %d SkillGroup Call Queuing Statistics snapshot "
        "messages",
        peripheralID, requestID.c_str(), step.skillGroups);
    // True asks for another step with the same request id.
    return step.budgetRanOut;
}

}  // namespace tdm_agent_table
