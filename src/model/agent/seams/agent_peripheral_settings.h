// The peripheral's settings that decide how an agent's calls and skill groups count, and the peripheral's
// reporting interval as the agent's interval data follow it. They come from the peripheral model (its
// configuration, its QTF control block's CallControl settings and its interval timer). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

// The peripheral's call-counting settings.
class AgentPeripheralSettings {
  public:
    virtual ~AgentPeripheralSettings() = default;
    // The peripheral's answered-short-calls threshold in seconds, -1 when none.
    virtual int32_t GetAnsweredShortCalls(PeripheralBase& /*peripheral*/) { return -1; }
    // The CallControl setting IgnoreNotConfigSG of the peripheral's QTF control block.
    virtual int32_t GetIgnoreNotConfigSG(PeripheralBase& /*peripheral*/) { return 0; }
    // The CallControl setting CountOutboundAgentCallsHandled of the peripheral's QTF control block.
    virtual int32_t GetCountOutboundAgentCallsHandled(PeripheralBase& /*peripheral*/) { return 0; }
};

// The programs install the peripheral's settings as the provider (peripheral_agents::
// InstallAgentPeripheralSettings); without it the default gives no short-call threshold and 0 for both
// settings (tests install doubles).
QVO_SEAM(AgentPeripheralSettings)

// The peripheral's reporting interval.
class AgentIntervalClock {
  public:
    virtual ~AgentIntervalClock() = default;
    // The packed date-time of the peripheral's current interval; -1 none.
    virtual uint32_t GetIntervalDateTime(PeripheralBase& /*peripheral*/) { return 0xFFFFFFFFu; }
    // The start of the peripheral's current interval (100 ns units), 0 before the first.
    virtual uint64_t GetBaseIntervalCurrentTime(PeripheralBase& /*peripheral*/) { return 0; }
};

// The programs install the peripheral reporting's interval cycle (InstallIntervalCycle); tests install
// doubles.
QVO_SEAM(AgentIntervalClock)
