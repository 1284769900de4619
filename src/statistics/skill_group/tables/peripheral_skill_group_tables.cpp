#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/trunk_group.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

// What a peripheral's reset reaches of its statistics: the skill groups and services of a media routing
// domain and every trunk group return to their created state (each through its own statistics). A service
// restart stamps the skill groups, services, trunk groups and the routes no other peripheral shares with the
// last half-hour update time.
class PeripheralSkillGroupResets : public PeripheralStatisticsServices {
  public:
    void ReinitializeSkillGroups(Peripheral& peripheral, int32_t mrdID) override {
        for (AgentGroupPerform* group : PeripheralAgents::Of(peripheral).ListAgentGroupPerforms())
            if (group != nullptr && group->GetMRDomainID() == mrdID) group->ResetPerfBuckets();
    }
    void ReinitializeServices(Peripheral& peripheral, int32_t mrdID) override {
        peripheral.GetTables().ForEachService([mrdID](ServicePerform& service) {
            if (service.GetMRDomainID() == mrdID) service.ResetStatistics();
            return true;
        });
    }
    void ReinitializeTrunkGroups(Peripheral& peripheral) override {
        peripheral.GetTables().ForEachTrunkGroup([](TrunkGroupPerform& group) {
            group.ResetStatistics();
            return true;
        });
    }
    void SetLastHalfHourUpdateTime(Peripheral& peripheral, uint32_t dateTime) override {
        for (AgentGroupPerform* group : PeripheralAgents::Of(peripheral).ListAgentGroupPerforms())
            if (group != nullptr) group->SetLastHHUpdateTime(static_cast<int32_t>(dateTime));
        peripheral.GetTables().ForEachService([dateTime](ServicePerform& service) {
            service.SetLastHHUpdateTime(static_cast<int32_t>(dateTime));
            return true;
        });
        peripheral.GetTables().ForEachTrunkGroup([dateTime](TrunkGroupPerform& group) {
            group.SetLastHHUpdateTime(dateTime);
            return true;
        });
        peripheral.GetTables().ForEachRoute([dateTime](RoutePeriph& route) {
            route.SetLastHHUpdateTime(dateTime);
            return true;
        });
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
