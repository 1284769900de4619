// What the central table handlers hand to the peripheral model: the rows of a peripheral's own tables
// (services, skill groups, trunks, trunk groups, service level thresholds) and the routing-client row of a
// configured routing client. The handlers find the peripheral and report a row whose peripheral is
// unknown; the peripheral model implements this interface and installs it at start-up
// (controller/installed.h). Main thread only.
//
// The defaults keep what the control block itself needs of a service or skill group (its skill target,
// filed on add and taken away on delete, so that service arrays find their members' peripherals) and
// trace what they do not keep.
#pragma once

#include "config/rows/central_rows.h"
#include "controller/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

class PeripheralTableRows {
  public:
    virtual ~PeripheralTableRows() = default;
    virtual void ConfigureServiceTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                                       const config_rows::ServiceConfigRecord& record);
    // Only rows of base skill groups (Priority 0) arrive.
    virtual void ConfigureGroupTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                                     const config_rows::SkillGroupConfigRecord& record);
    virtual void ConfigureTrunkTable(PeripheralBase& peripheral,
                                     const config_rows::TrunkConfigRecord& record);
    virtual void ConfigureTrunkGroupTable(PeripheralBase& peripheral,
                                          const config_rows::TrunkGroupConfigRecord& record);
    virtual void ConfigureMRDServiceLevelTable(PeripheralBase& peripheral,
                                               const config_rows::ServiceLevelThresholdConfigRecord& record);
    // The row of the peripheral's routing-client service (found by its routing client ID).
    virtual void ConfigureRoutingClient(PeripheralBase& peripheral,
                                        const config_rows::RoutingClientConfigRecord& record);
};

QVO_SEAM(PeripheralTableRows)
