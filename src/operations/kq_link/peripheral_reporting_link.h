// PeripheralReportingLink: what the KQ agent link asks of a peripheral's reporting (the logger, the table
// resends and records, its peripheral mode, the QTF heartbeat). The peripheral reporting subsystem implements
// it and installs it at start-up; until then each operation does nothing and answers "not offline". The
// maintenance-mode messages (peripheral_maintenance_messages.h) and the hand-over of a peripheral's state
// (peripheral_state_hand_over.h) have their own seams. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralReportingLink {
  public:
    virtual ~PeripheralReportingLink() = default;
    virtual void SetLoggerReadyToReceive(PeripheralBase& /*peripheral*/, int32_t /*ready*/) {}
    // A table marked for a full resend → a status (0 done).
    virtual int32_t SyncTable(PeripheralBase& /*peripheral*/, int32_t /*tableType*/, int32_t /*full*/) {
        return 0;
    }
    virtual void FlushAllRecords(PeripheralBase& /*peripheral*/) {}
    // The peripheral-wide performance data is in peripheral mode 0 (PROCESSOR_OFFLINE).
    virtual bool IsProcessorOffline(PeripheralBase& /*peripheral*/) { return false; }
    virtual void SendQTFHeartBeat(PeripheralBase& /*peripheral*/) {}
};
// The peripheral-data service installs the provider at start-up (tests install doubles).
QVO_SEAM(PeripheralReportingLink)
