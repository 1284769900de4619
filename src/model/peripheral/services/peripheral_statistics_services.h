// The statistics of a peripheral's skill groups, trunk groups, services and routes, as the peripheral's
// resets and service restarts reach them. The default does nothing; the statistics subsystem installs its
// own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

class PeripheralStatisticsServices {
  public:
    virtual ~PeripheralStatisticsServices() = default;
    // Every skill group (services) of the media routing domain: statistics reinitialised.
    virtual void ReinitializeSkillGroups(Peripheral& /*peripheral*/, int32_t /*mrdID*/) {}
    virtual void ReinitializeServices(Peripheral& /*peripheral*/, int32_t /*mrdID*/) {}
    // Every trunk group's statistics reinitialised.
    virtual void ReinitializeTrunkGroups(Peripheral& /*peripheral*/) {}
    // The last half-hour update time (packed date-time) of every skill group, trunk group, service and
    // route statistics object (shared ones excepted).
    virtual void SetLastHalfHourUpdateTime(Peripheral& /*peripheral*/, uint32_t /*dateTime*/) {}
};
// The programs install the skill-group statistics' provider (InstallPeripheralSkillGroupTables): a reset
// reinitialises the skill groups, services and trunk groups, and a restart stamps them and the unshared
// routes with the last half-hour update time (tests install doubles).
QVO_SEAM(PeripheralStatisticsServices)
