// The data synchronisation of the central controller's tables as the controller's data-sync timers ask
// for it: a peripheral's table (1 agents, 2 skill groups, 4 services, 8 trunk groups, 10 peripheral) or a
// KQ-wide table (6 routes, 13 network trunk groups, 15 controller). Installed by the reporting subsystem;
// the default sends nothing. Main thread.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

class TableSync {
  public:
    virtual ~TableSync() = default;
    virtual void SyncPeripheralTable(PeripheralBase& /*peripheral*/, int32_t /*tableType*/) {}
    virtual void SyncControllerTable(QVOCtrlBlock& /*block*/, int32_t /*tableType*/) {}
};
QVO_SEAM(TableSync)
