#include "statistics/skill_group/peripheral_skill_group_tables.h"

#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

// What a peripheral's reset reaches of its statistics: the skill groups of a media routing domain return
// to their created state. The trunk groups, services and routes keep the interface's defaults until their
// statistics objects reset themselves.
class PeripheralSkillGroupResets : public PeripheralStatisticsServices {
  public:
    void ReinitializeSkillGroups(Peripheral& peripheral, int32_t mrdID) override {
        for (AgentGroupPerform* group : PeripheralAgents::Of(peripheral).ListAgentGroupPerforms())
            if (group != nullptr && group->GetMRDomainID() == mrdID) group->ResetPerfBuckets();
    }
};

}  // namespace

void InstallPeripheralSkillGroupTables() {
    static PeripheralSkillGroupResets resets;
    SetPeripheralStatisticsServices(&resets);
}
