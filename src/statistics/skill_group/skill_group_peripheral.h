// What the skill-group statistics read of their peripheral beyond PeripheralBase, and the peripheral's
// skill-group tables, in which a skill group received by state transfer files itself again. The peripheral
// model offers these when its agent tables land; until a provider is installed the defaults hold: the QTF
// supplies agent state times for the VRU client type (13) only, released buckets are kept for reuse, the
// peripheral's half hour of the day is 0, its interval 30 minutes without a date-time, the router's midnight
// unknown, and a received skill group is filed nowhere. Main thread only.
#pragma once

#include <cstdint>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/seams/installed.h"

class AgentGroupPerform;

class SkillGroupPeripheral {
  public:
    virtual ~SkillGroupPeripheral() = default;
    // Non-zero when the peripheral's QTF supplies the agent state times.
    virtual int32_t GetQTFSourceOfAgentStateTimes(PeripheralBase& peripheral) {
        return peripheral.GetClientType() == 13 ? 1 : 0;
    }
    // Non-zero when released statistics objects of the table (0: skill groups) are kept for reuse.
    virtual int32_t GetSaveUnusedPerfObjects(PeripheralBase& /*peripheral*/, int32_t /*table*/) { return 1; }
    // The half hour of the day (from the router's midnight) of the interval that began last.
    virtual int32_t GetPeriphHalfHour(PeripheralBase& /*peripheral*/) { return 0; }
    // The length of the peripheral's current interval in minutes (15 or 30).
    virtual int32_t GetCurHistIntervalTime(PeripheralBase& /*peripheral*/) { return 30; }
    // The packed date-time of the peripheral's current interval; -1 when none.
    virtual int32_t GetIntervalDateTime(PeripheralBase& /*peripheral*/) { return -1; }
    // Whether the packed date-time is the interval that begins at the router's midnight (the day's first).
    virtual bool IsRouterMidnightInterval(PeripheralBase& /*peripheral*/, int32_t /*dateTime*/) {
        return false;
    }
    // The packed date-time of the router's most recent midnight; -1 when unknown.
    virtual int32_t GetRouterMidnightDateTime(PeripheralBase& /*peripheral*/) { return -1; }
    // Files a skill group received by state transfer in the peripheral's two skill-group tables.
    virtual void HashInAgentGroupPerform(PeripheralBase& /*peripheral*/, AgentGroupPerform& /*group*/) {}
};

// The programs install the peripheral's skill-group tables (peripheral_skill_group_tables.h), which file a
// received skill group and answer the half hour, interval and router midnight from the model's clock and
// calendar; tests install doubles.
QVO_SEAM(SkillGroupPeripheral)
