// PeripheralLink: what the application paths, the KQ agent link and maintenance mode ask of a peripheral of
// the peripheral model (its peripheral-data and routing-client services, its agents by MRD, its QTF
// heartbeat and the maintenance-mode hand-over). The peripheral model implements it and installs it at
// start-up; until then each operation does nothing and answers "not active". The QTF state itself is
// reached through QtfLinkStates (model/peripheral/qtf_ctrl_block.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/installed.h"

class PeripheralBase;

class PeripheralLink {
  public:
    virtual ~PeripheralLink() = default;

    // ---- peripheral-data (PD) and routing-client (RC) services ----
    virtual bool IsPDServiceActive(PeripheralBase& /*peripheral*/) { return false; }
    virtual void ActivatePDService(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/) {}
    // mrdID -1: every MRD.
    virtual void DeactivatePDService(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*flag*/) {}
    virtual bool IsRCServiceActive(PeripheralBase& /*peripheral*/) { return false; }
    virtual void DeactivateRCService(PeripheralBase& /*peripheral*/) {}
    virtual void SetLoggerReadyToReceive(PeripheralBase& /*peripheral*/, int32_t /*ready*/) {}
    virtual void SetTempIDRangeNeeded(PeripheralBase& /*peripheral*/) {}
    // Clears the four pending-request flags of every MRD entry of every agent of the peripheral.
    virtual void ClearAgentPendingRequests(PeripheralBase& /*peripheral*/) {}
    virtual void StopServiceRequestTimers(PeripheralBase& /*peripheral*/) {}

    // ---- QTF link ----
    virtual void SendQTFHeartBeat(PeripheralBase& /*peripheral*/) {}
    // The peripheral-wide performance data is in peripheral mode 0 (PROCESSOR_OFFLINE).
    virtual bool IsProcessorOffline(PeripheralBase& /*peripheral*/) { return false; }

    // ---- reporting ----
    // A table marked for a full resend → a status (0 done).
    virtual int32_t SyncTable(PeripheralBase& /*peripheral*/, int32_t /*tableType*/, int32_t /*full*/) {
        return 0;
    }
    virtual void NotifyQTFAboutAllAgentStatus(PeripheralBase& /*peripheral*/) {}
    virtual void FlushAllRecords(PeripheralBase& /*peripheral*/) {}
    virtual void RequestAgentSnapshot(PeripheralBase& /*peripheral*/, const std::string& /*requestID*/) {}

    // ---- agents by MRD ----
    virtual void LogAgentsOutOfMRD(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*reason*/) {}
    virtual void SetMRDAgentsWorkNotReady(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/) {}
    virtual void ProcessMRDOutOfService(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*reason*/,
                                        int32_t /*flag*/) {}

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
QVO_SEAM(PeripheralLink)
