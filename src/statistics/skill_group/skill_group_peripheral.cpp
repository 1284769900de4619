/*
 * Answers the skill-group statistics' questions about time and intervals from process-wide
 * objects: the global object's local time, the control block's reporting interval and the daily
 * calendar. The peripheral argument matters only for the client type and for filing a skill group;
 * the other answers are the same for every peripheral. Nothing is cached, so each call reads the
 * clock and settings afresh, and two calls on either side of a clock tick can disagree.
 */
#include "statistics/skill_group/skill_group_peripheral.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/clock.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

// The VRU client type, whose QTF supplies the agent state times.
constexpr int32_t kVRUClientType = 13;

// The model's local time (from the clock tick) as calendar fields; false before the first tick.
bool ModelLocalNow(platform::CalendarTime* now) {
    // A missing global object counts the same as a clock that has not ticked yet, so callers have
    // one failure case to handle.
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr || global->GetLocalTime() == 0) return false;
    return platform::FileTimeToCalendar(global->GetLocalTime(), now);
}

int32_t ReportingIntervalMinutes() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Only a setting of exactly 15 selects quarter hours; any other value, or no control block,
    // gives 30. The result therefore always divides the hour evenly, which the rounding in
    // GetIntervalDateTime needs.
    return block != nullptr && block->GetHistoricalReportingInterval() == 15 ? 15 : 30;
}

}  // namespace

SkillGroupPeripheral& GetSkillGroupPeripheral() {
    static SkillGroupPeripheral answers;
    return answers;
}

int32_t SkillGroupPeripheral::GetQTFSourceOfAgentStateTimes(PeripheralBase& peripheral) {
    return peripheral.GetClientType() == kVRUClientType ? 1 : 0;
}

int32_t SkillGroupPeripheral::GetSaveUnusedPerfObjects(PeripheralBase& /*peripheral*/, int32_t /*table*/) {
    return 1;
}

int32_t SkillGroupPeripheral::GetPeriphHalfHour(PeripheralBase& /*peripheral*/) {
    platform::CalendarTime now{};
    if (!ModelLocalNow(&now)) return 0;
    int32_t minutes = now.hour * 60 + now.minute;
    const uint32_t midnight = GetDailyDataCalendar().RouterMidnightDateTime();
    if (midnight != DailyDataCalendar::kNone) {
        const platform::CalendarTime m = platform::UnpackDosDateTime(midnight);
        // Adding 1440 keeps the remainder from going negative when the local time is earlier than
        // the router's midnight. With midnight at 01:00, 00:20 gives 20 - 60 + 1440 = 1400, half
        // hour 46, and 02:45 gives 105, half hour 3.
        minutes = (minutes - (m.hour * 60 + m.minute) + 1440) % 1440;
    }
    // The divisor stays 30 even when the reporting interval is 15 minutes, so the result runs from
    // 0 to 47.
    return minutes / 30;
}

int32_t SkillGroupPeripheral::GetCurHistIntervalTime(PeripheralBase& /*peripheral*/) {
    return ReportingIntervalMinutes();
}

int32_t SkillGroupPeripheral::GetIntervalDateTime(PeripheralBase& /*peripheral*/) {
    platform::CalendarTime now{};
    if (!ModelLocalNow(&now)) return -1;
    const int32_t length = ReportingIntervalMinutes();
    // Integer division cuts down to the interval's start: minute 47 becomes 45 with a length of
    // 15, and 30 with a length of 30. Clearing the seconds as well lets every moment of an
    // interval pack to the same value.
    now.minute = now.minute / length * length;
    now.second = 0;
    now.millisecond = 0;
    return static_cast<int32_t>(platform::PackDosDateTime(now));
}

bool SkillGroupPeripheral::IsRouterMidnightInterval(PeripheralBase& /*peripheral*/, int32_t dateTime) {
    // The -1 that GetIntervalDateTime returns for an unknown time is ruled out before the cast,
    // which would turn it into a huge unsigned date-time.
    return dateTime != -1 && GetDailyDataCalendar().IsRouterMidnightInterval(static_cast<uint32_t>(dateTime));
}

int32_t SkillGroupPeripheral::GetRouterMidnightDateTime(PeripheralBase& /*peripheral*/) {
    const uint32_t midnight = GetDailyDataCalendar().RouterMidnightDateTime();
    return midnight == DailyDataCalendar::kNone ? -1 : static_cast<int32_t>(midnight);
}

void SkillGroupPeripheral::HashInAgentGroupPerform(PeripheralBase& peripheral, AgentGroupPerform& group) {
    if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) agents->HashInAgentGroupPerform(group);
}
