// What the skill-group statistics (and the service, route and trunk-group statistics and the real-time
// reporting beside them) read of their peripheral beyond PeripheralBase, and the peripheral's skill-group
// tables, in which a skill group received by state transfer files itself again (by key and by skill
// target id). The half hour of the day, the interval (length and date-time) and the router's midnight
// come from the model's clock, the KQ's reporting interval and the router-midnight calendar. Main thread
// only.
#pragma once

#include <cstdint>

#include "controller/peripheral_base/peripheral_base.h"

class AgentGroupPerform;

class SkillGroupPeripheral {
  public:
    // Non-zero when the peripheral's QTF supplies the agent state times (the VRU client type, 13).
    int32_t GetQTFSourceOfAgentStateTimes(PeripheralBase& peripheral);
    // Non-zero when released statistics objects of the table (0: skill groups) are kept for reuse: the
    // peripheral always keeps them.
    int32_t GetSaveUnusedPerfObjects(PeripheralBase& peripheral, int32_t table);
    // The half hour of the day counted from the router's midnight (the local midnight while the router's
    // is not known) of the interval that began last: 0 only in the day's first half hour, and before the
    // first clock tick.
    int32_t GetPeriphHalfHour(PeripheralBase& peripheral);
    // The length of the peripheral's current interval in minutes (15 or 30): the KQ's reporting interval.
    int32_t GetCurHistIntervalTime(PeripheralBase& peripheral);
    // The packed date-time of the peripheral's current interval (the local time cut down to the
    // interval's start); -1 before the first clock tick.
    int32_t GetIntervalDateTime(PeripheralBase& peripheral);
    // Whether the packed date-time is the interval that begins at the router's midnight (the day's first).
    bool IsRouterMidnightInterval(PeripheralBase& peripheral, int32_t dateTime);
    // The packed date-time of the router's most recent midnight; -1 when unknown.
    int32_t GetRouterMidnightDateTime(PeripheralBase& peripheral);
    // Files a skill group received by state transfer in the peripheral's two skill-group tables (a
    // peripheral without agent tables files it nowhere).
    void HashInAgentGroupPerform(PeripheralBase& peripheral, AgentGroupPerform& group);
};

// The peripherals' answers to the skill-group statistics (one object for all; it keeps no state).
SkillGroupPeripheral& GetSkillGroupPeripheral();
