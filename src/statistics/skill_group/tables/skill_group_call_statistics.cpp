/*
 * Connects the call model to the skill groups of a peripheral through two provider objects, one
 * that counts and queues calls and one that answers skill target ids. A request for a skill group
 * goes through one lookup, which turns a number into the peripheral's statistics object or null,
 * and a null ends the request without counting. Agent elements go to the agent's voice membership,
 * and the day counters go to the peripheral's own statistics. Nothing reaches these objects until
 * the install function has set them in their seams.
 */
#include "statistics/skill_group/tables/skill_group_call_statistics.h"

#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/state/agent_completion.h"
#include "model/call/call.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

AgentGroupPerform* SkillGroupOf(Peripheral& peripheral, int32_t skillGroupNumber) {
    // -1 stands for no skill group and is answered before the tables are asked. Any other value is
    // used as the table key as it is, so a plain number finds the base skill group, whose key is
    // its number.
    if (skillGroupNumber == -1) return nullptr;
    return PeripheralAgents::Of(peripheral).FindAgentGroupPerformByPeripheralNumber(skillGroupNumber);
}

class SkillGroupCallStatistics : public CallStatistics {
  public:
    bool AddToSkillGroupElement(Peripheral& peripheral, int32_t skillGroup, int32_t element,
                                int32_t delta) override {
        AgentGroupPerform* group = SkillGroupOf(peripheral, skillGroup);
        // False tells the caller that the peripheral has no such skill group and that nothing was
        // counted.
        if (group == nullptr) return false;
        group->AddToElement(element, delta);
        return true;
    }
    bool QueueCallToSkillGroup(Peripheral& peripheral, int32_t skillGroup, Call& call) override {
        AgentGroupPerform* group = SkillGroupOf(peripheral, skillGroup);
        if (group == nullptr) return false;
        group->AddQueuedCall(call);
        return true;
    }
    void DequeueCallFromSkillGroup(Peripheral& peripheral, int32_t skillGroup, Call& call) override {
        // There is no result here, so a skill group that is gone by now is passed over silently.
        if (AgentGroupPerform* group = SkillGroupOf(peripheral, skillGroup)) group->RemoveQueuedCall(call);
    }
    void AddToAgentSkillGroupElement(Peripheral& peripheral, const char* agentID, int32_t skillGroup,
                                     int32_t element, int32_t delta) override {
        // The null test must come before the read of the first character. The -1 test is repeated
        // here because this path does not go through SkillGroupOf.
        if (agentID == nullptr || agentID[0] == '\0' || skillGroup == -1) return;
        Agent* agent = PeripheralAgents::Of(peripheral).FindAgentByPeripheralNumber(agentID);
        if (agent != nullptr)
            agent_completion::AddToMembershipElement(*agent, skillGroup, element, delta, kVoiceMRD);
    }
    // The peripheral's day counters of the MRD (elements 5 to 8 of the peripheral's statistics).
    void AddToCallsOfferedToday(Peripheral& peripheral, int32_t delta, int32_t mrd) override {
        // The service takes the routing domain before the element, while this interface has the
        // domain last. All are plain integers, so a swapped pair would still compile and count in
        // the wrong place.
        GetPeripheralPerformServices().AddToElement(peripheral, mrd, 5, delta);
    }
    void AddToServiceLevelCallsOfferedToday(Peripheral& peripheral, int32_t delta, int32_t mrd) override {
        GetPeripheralPerformServices().AddToElement(peripheral, mrd, 6, delta);
    }
    void AddToServiceLevelAbandToday(Peripheral& peripheral, int32_t delta, int32_t mrd) override {
        GetPeripheralPerformServices().AddToElement(peripheral, mrd, 7, delta);
    }
    void AddToServiceLevelCallsToday(Peripheral& peripheral, int32_t delta, int32_t mrd) override {
        GetPeripheralPerformServices().AddToElement(peripheral, mrd, 8, delta);
    }
};

// The skill target ids a call's termination record and a conference name: the peripheral's skill group of
// that number (the skill-group statistics) and its service of that peripheral number.
class SkillGroupAndServiceTargets : public TerminationTargets {
  public:
    int32_t SkillGroupSkillTargetID(Peripheral& peripheral, int32_t skillGroupNumber) override {
        AgentGroupPerform* group = SkillGroupOf(peripheral, skillGroupNumber);
        return group != nullptr ? group->GetSkillTargetID() : -1;
    }
    int32_t ServiceSkillTargetID(Peripheral& peripheral, int32_t servicePeripheralNumber) override {
        // Like a skill group number, -1 means no service, and the answer is the same -1 that an
        // unknown service gives.
        if (servicePeripheralNumber == -1) return -1;
        ServicePerform* service =
            peripheral.GetTables().FindServiceByPeripheralNumber(servicePeripheralNumber);
        return service != nullptr ? service->GetSkillTargetID() : -1;
    }
};

// The seams are given the addresses of these two objects, so they have to outlive every use and
// are static. Neither class adds data of its own, and the peripheral comes in with each call, so
// one instance serves all peripherals.
SkillGroupCallStatistics g_CallStatistics;
SkillGroupAndServiceTargets g_Targets;

}  // namespace

void InstallSkillGroupCallStatistics() {
    SetCallStatistics(&g_CallStatistics);
    SetTerminationTargets(&g_Targets);
}

void UninstallSkillGroupCallStatistics() {
    SetCallStatistics(nullptr);
    SetTerminationTargets(nullptr);
}
