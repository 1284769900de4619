#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/table_config/qtf_table_data.h"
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

// The QTF's reset of a skill group's real-time data (by its peripheral number). The services' data keeps
// the interface's own handling.
class SkillGroupRealTimeData : public PeripheralRealTimeData {
  public:
    bool ResetSkillGroup(Peripheral& peripheral, int32_t peripheralNumber) override {
        AgentGroupPerform* group =
            PeripheralAgents::Of(peripheral).FindAgentGroupPerformByPeripheralNumber(peripheralNumber);
        if (group == nullptr) return false;
        group->ResetPerfBuckets();
        return true;
    }
};

}  // namespace

void InstallPeripheralSkillGroupTables() {
    static PeripheralSkillGroupResets resets;
    static SkillGroupRealTimeData realTimeData;
    SetPeripheralStatisticsServices(&resets);
    SetPeripheralRealTimeData(&realTimeData);
}
