#include "statistics/skill_group/peripheral_skill_group_tables.h"

#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

struct PeripheralSkillGroupTables : SkillGroupPeripheral {
    void HashInAgentGroupPerform(PeripheralBase& peripheral, AgentGroupPerform& group) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->HashInAgentGroupPerform(group);
    }
};

}  // namespace

void InstallPeripheralSkillGroupTables() {
    static PeripheralSkillGroupTables tables;
    SetSkillGroupPeripheral(&tables);
}
