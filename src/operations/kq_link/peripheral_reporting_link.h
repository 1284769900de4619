// PeripheralReportingLink: what the KQ agent link and maintenance mode ask of a peripheral's reporting (the
// logger, the table resends and records, its peripheral mode, the QTF heartbeat and the maintenance-mode
// hand-over messages). The peripheral reporting subsystem implements it and installs it at start-up; until
// then each operation does nothing and answers "not offline". Main thread only.
#pragma once

#include <cstdint>

#include "controller/installed.h"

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

    // ---- maintenance mode (side: 1 side A, 0 side B) ----
    virtual void SendMaintModePeripheralClosed(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/,
                                               int32_t /*closed*/) {}
    virtual void SendQTFSetMMReq(PeripheralBase& /*peripheral*/, int32_t /*side*/, int32_t /*on*/) {}
    virtual void SendSetAgentStateRequestsForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendDtPreCallsToQTF(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendCallContextForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendFinalSetAgentStateRequestsForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendQTFMMState(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
};
QVO_SEAM(PeripheralReportingLink)
