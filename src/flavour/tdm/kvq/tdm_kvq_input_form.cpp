/*
 * Decides which task messages a task's state accepts, and carries counts made on a priority
 * sub-group over to its base group. Group statistics and the agent's own membership elements are
 * separate counts: the first finds its base through the peripheral's tables, the second among the
 * agent's memberships. Both hooks add only the base's share. Offers of pre-called tasks go through
 * AddToMembershipAndBase, which adds both shares.
 */
#include "flavour/tdm/kvq/tdm_kvq_input_form.h"

#include <initializer_list>

#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent/tdm_agent_skill_group.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/task_record/task_record.h"
#include "model/tasks/task_obj.h"

namespace tdm_kvq {

namespace {

using namespace task_states;

// The accepted list does not own its numbers. They last as long as the table because the rows are
// initialised in place at namespace scope; a row copied out of a function would be left dangling.
struct TaskRuleRow {
    int32_t state;
    std::initializer_list<int32_t> accepted;
};

// -1 stands for "no task object"; TS_NOT_READY takes every type (below).
const TaskRuleRow kTaskRules[] = {
    {-1, {58, 59, 61, 62}},    {TS_PRE_CALL, {58, 61}},           {TS_ACTIVE, {64, 66, 67, 78}},
    {TS_WRAPUP, {64, 67, 78}}, {TS_PAUSED, {65, 66, 67, 78}},     {TS_OFFERED, {61, 67, 78}},
    {TS_INTERRUPTED, {78}},    {TS_LOGGED_OUT, {58, 59, 61, 62}},
};

}  // namespace

// The row of the state decides alone, and a state without a row refuses everything. For example,
// TS_PRE_CALL accepts 61 but refuses 67, while TS_ACTIVE accepts 67.
bool IsTaskMessageAllowed(int32_t state, int32_t messageType) {
    if (state == TS_NOT_READY) return true;
    for (const TaskRuleRow& row : kTaskRules) {
        if (row.state != state) continue;
        for (int32_t type : row.accepted)
            if (type == messageType) return true;
        return false;
    }
    return false;
}

bool TdmKVQInputForm::IsTaskMessageAllowed(const TaskObj* task, int32_t messageType) {
    // The namespace qualifier is needed: the bare name would find this member, which takes a task
    // pointer and not a state.
    return tdm_kvq::IsTaskMessageAllowed(task != nullptr ? task->GetState() : -1, messageType);
}

void TdmKVQInputForm::SkillGroupElementAdded(Agent& agent, AgentSkillGroup& membership, int32_t element,
                                             int32_t delta) {
    const int32_t number = membership.GetSkillGroupPeripheralNumber();
    if (!tdm_priority::CarriesPriority(number) || agent.GetPeripheral() == nullptr) return;
    AgentGroupPerform* base = GetPeripheralAgentTables().FindAgentGroupPerformByPeripheralNumber(
        *agent.GetPeripheral(), tdm_priority::BaseNumber(number));
    // When the base is the membership's own active group, adding here would count the delta twice
    // on it.
    if (base != nullptr && base != membership.GetActiveSkillGroup())
        GetAgentGroupStatistics().AddToElement(*base, element, delta);
}

void TdmKVQInputForm::MembershipElementAdded(Agent& agent, AgentSkillGroup& membership, int32_t element,
                                             int32_t delta) {
    const int32_t number = membership.GetSkillGroupPeripheralNumber();
    if (!tdm_priority::CarriesPriority(number)) return;
    // The base is looked up within the membership's own MRD, so a count does not cross into
    // another one.
    TdmAgentSkillGroup* base = tdm_agent::FindBaseMembership(agent, number, membership.GetMRDomainID());
    if (base != nullptr && base != &membership) base->AddToElement(element, delta);
}

void AddToMembershipAndBase(Agent& agent, AgentSkillGroup& membership, int32_t element, int32_t delta) {
    membership.AddToElement(element, delta);
    // A temporary will do, as the form declares no data members. For a delta of 1, a priority
    // sub-group and its base membership each rise by 1; a plain group rises alone.
    TdmKVQInputForm().MembershipElementAdded(agent, membership, element, delta);
}

void TdmKVQInputForm::PreCalledTaskOffered(Agent& agent, AgentSkillGroup* membership, TaskObj& task) {
    if (task.GetServiceRequested() != kCountedServiceRequest) return;
    if (membership != nullptr) AddToMembershipAndBase(agent, *membership, kServiceRequestedOffers, 1);
    // Clearing the value makes a repeated call stop at the first test, so one offer is counted
    // once. It is cleared without a membership too, and then nothing is counted.
    task.SetServiceRequested(0);
}

void TdmKVQPreCallForm::PreCallForExistingTask(Agent& agent, MRDListEntry& entry, TaskRecord& task,
                                               int32_t serviceRequested) {
    if (serviceRequested != kCountedServiceRequest) return;
    // The group comes from the existing task, but the requested service comes from the caller.
    AgentSkillGroup* membership = agent.FindSkillGroupInMRD(task.GetSkillGroupSkillTargetID(), &entry);
    if (membership == nullptr) {
        LNQTraceMessage("Peripheral::ProcessKVQPreCallMsg - Unable to find skill group %d for agent %d",
                        task.GetSkillGroupSkillTargetID(), agent.GetSkillTargetID());
        return;
    }
    AddToMembershipAndBase(agent, *membership, kServiceRequestedOffers, 1);
}

}  // namespace tdm_kvq
