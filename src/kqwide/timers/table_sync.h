// The data synchronisation of the central controller's tables as the controller's data-sync timers ask
// for it: a peripheral's table (1 agents, 2 skill groups, 4 services, 8 trunk groups, 10 peripheral) or a
// KQ-wide table (6 routes, 13 network trunk groups, 15 controller); the central controller's table resend
// request (CTRLR_SYNC_TABLE_REQ) asks for the KQ-wide tables the same way. Its provider is the reporting
// subsystem (installed with the peripheral-data service); without one the peripherals' tables are not sent
// again and the KQ-wide tables go to the KQ-wide statistics. Main thread.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

class TableSync {
  public:
    virtual ~TableSync() = default;
    virtual void SyncPeripheralTable(PeripheralBase& /*peripheral*/, int32_t /*tableType*/) {}
    // → 0, or the status the resend request answers with (5: not a KQ-wide table). The default asks the
    // KQ-wide statistics (KQTimers::SyncTable).
    virtual int32_t SyncControllerTable(QVOCtrlBlock& block, int32_t tableType);
};
// The PD service installs the provider (a peripheral's table is marked for a whole resend); the default
// sends the KQ-wide tables only (tests install doubles).
QVO_SEAM(TableSync)
