#include "statistics/skill_group/peripheral_skill_group_tables.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/clock.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

// The model's local time (from the clock tick) as calendar fields; false before the first tick.
bool LocalNow(platform::CalendarTime* now) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr || global->GetLocalTime() == 0) return false;
    return platform::FileTimeToCalendar(global->GetLocalTime(), now);
}

int32_t IntervalMinutes() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetHistoricalReportingInterval() == 15 ? 15 : 30;
}

struct PeripheralSkillGroupTables : SkillGroupPeripheral {
    // The half hour of the day counted from the router's midnight (the local midnight while the router's
    // is not known): 0 only in the day's first half hour.
    int32_t GetPeriphHalfHour(PeripheralBase& /*peripheral*/) override {
        platform::CalendarTime now{};
        if (!LocalNow(&now)) return 0;
        int32_t minutes = now.hour * 60 + now.minute;
        const uint32_t midnight = GetDailyDataCalendar().RouterMidnightDateTime();
        if (midnight != DailyDataCalendar::kNone) {
            const platform::CalendarTime m = platform::UnpackDosDateTime(midnight);
            minutes = (minutes - (m.hour * 60 + m.minute) + 1440) % 1440;
        }
        return minutes / 30;
    }
    int32_t GetCurHistIntervalTime(PeripheralBase& /*peripheral*/) override { return IntervalMinutes(); }
    // The current interval: the local time cut down to the interval's start; -1 before the first tick.
    int32_t GetIntervalDateTime(PeripheralBase& /*peripheral*/) override {
        platform::CalendarTime now{};
        if (!LocalNow(&now)) return -1;
        const int32_t length = IntervalMinutes();
        now.minute = now.minute / length * length;
        now.second = 0;
        now.millisecond = 0;
        return static_cast<int32_t>(platform::PackDosDateTime(now));
    }
    bool IsRouterMidnightInterval(PeripheralBase& /*peripheral*/, int32_t dateTime) override {
        return dateTime != -1 &&
               GetDailyDataCalendar().IsRouterMidnightInterval(static_cast<uint32_t>(dateTime));
    }
    int32_t GetRouterMidnightDateTime(PeripheralBase& /*peripheral*/) override {
        const uint32_t midnight = GetDailyDataCalendar().RouterMidnightDateTime();
        return midnight == DailyDataCalendar::kNone ? -1 : static_cast<int32_t>(midnight);
    }
    void HashInAgentGroupPerform(PeripheralBase& peripheral, AgentGroupPerform& group) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->HashInAgentGroupPerform(group);
    }
};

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
    static PeripheralSkillGroupTables tables;
    static PeripheralSkillGroupResets resets;
    static SkillGroupRealTimeData realTimeData;
    SetSkillGroupPeripheral(&tables);
    SetPeripheralStatisticsServices(&resets);
    SetPeripheralRealTimeData(&realTimeData);
}
