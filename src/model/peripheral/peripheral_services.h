// What the peripheral reaches of the subsystems that come with later work, one interface per providing
// subsystem, each installed by that subsystem at start-up (QVO_SEAM): the agent model, the call model,
// the trunk states, statistics and reporting, the routing client, the CTI server's third-party requests,
// and maintenance mode. Every default does nothing and reports nothing, so a peripheral without those
// subsystems brings its QTF link up and down on its own. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/installed.h"

class Peripheral;

// The agent model (agents, tasks, agent records of a peripheral).
class PeripheralAgentServices {
  public:
    virtual ~PeripheralAgentServices() = default;
    // Every agent of the peripheral logged out with the reason code (-1: none).
    virtual void LogoutAllAgents(Peripheral& /*peripheral*/, int32_t /*reasonCode*/) {}
    virtual void SyncAgentStateTable(Peripheral& /*peripheral*/, int32_t /*full*/) {}
    virtual void MonitorDeadTasks(Peripheral& /*peripheral*/) {}
    virtual void FlushAgentStates(Peripheral& /*peripheral*/) {}
    virtual void ProcessQueuedAgentAttributeSGAssignment(Peripheral& /*peripheral*/) {}
    // True when the snapshot has more to send (the timer runs again with the same period).
    virtual bool ProcessQexSnapshot(Peripheral& /*peripheral*/) { return false; }
    virtual void MonitorMediaLoginRequests(Peripheral& /*peripheral*/) {}
    // The request of a temporary agent ID range to the central controller.
    virtual void RequestTempIDRange(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralAgentServices)

// The call model and the call bookkeeping of a peripheral.
class PeripheralCallServices {
  public:
    virtual ~PeripheralCallServices() = default;
    virtual void TerminateAllCalls(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    virtual void EmptyPendingPreRoutedCalls(Peripheral& /*peripheral*/) {}
    virtual void MonitorPendingPreRoutedCalls(Peripheral& /*peripheral*/) {}
    virtual void MonitorDeadCalls(Peripheral& /*peripheral*/) {}
    virtual void ExpireLegacyPreCallMessages(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralCallServices)

// The trunks of a peripheral.
class PeripheralTrunkServices {
  public:
    virtual ~PeripheralTrunkServices() = default;
    // Every trunk of the peripheral to state -1 (not known).
    virtual void SetTrunkStatesUnknown(Peripheral& /*peripheral*/) {}
    virtual void UpdateTrunkGroupStates(Peripheral& /*peripheral*/) {}
    // In a simplified deployment (KQ client type 51 or 52) in place of the trunk states.
    virtual void SimplifiedPeripheralOutOfService(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralTrunkServices)

// Statistics and reporting: the peripheral-wide statistics, the real-time deltas, the buffered records,
// the peripheral-data service and the peripheral status report to the central controller.
class PeripheralReportingServices {
  public:
    virtual ~PeripheralReportingServices() = default;
    virtual void SetPeripheralMode(Peripheral& /*peripheral*/, int32_t /*mode*/) {}
    // The peripheral mode of the peripheral-wide statistics (0 offline, 1 primary, 2 backup).
    virtual int32_t GetPeripheralMode(Peripheral& /*peripheral*/) { return 0; }
    virtual int32_t GetMediaRoutingDomain(Peripheral& /*peripheral*/) { return 1; }
    virtual void SendPeripheralRTDeltas(Peripheral& /*peripheral*/) {}
    virtual void SendSkillGroupRTDeltas(Peripheral& /*peripheral*/) {}
    virtual void SendTrunkGroupRTDeltas(Peripheral& /*peripheral*/) {}
    virtual void SendServiceRTDeltas(Peripheral& /*peripheral*/) {}
    virtual void SendRouteRTDeltas(Peripheral& /*peripheral*/) {}
    virtual void SendPeripheralRTTables(Peripheral& /*peripheral*/) {}
    virtual void InactiveTimeout(Peripheral& /*peripheral*/) {}
    virtual void FlushTerminationCallDetail(Peripheral& /*peripheral*/) {}
    virtual void FlushAgentLogoutRecords(Peripheral& /*peripheral*/) {}
    virtual void FlushAgentSkillGroupLogoutRecords(Peripheral& /*peripheral*/) {}
    virtual void FlushAgentStateTraceRecords(Peripheral& /*peripheral*/) {}
    virtual void FlushAgentEventDetailRecords(Peripheral& /*peripheral*/) {}
    // The delayed half-hour step (a class-6 type-16 message to the process's own input).
    virtual void DelayedHalfHour(Peripheral& /*peripheral*/) {}
    virtual bool IsPDServiceActive(Peripheral& /*peripheral*/) { return false; }
    virtual void ActivatePDService(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    virtual void StartPDRequestTimer(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    virtual void DeactivatePDService(Peripheral& /*peripheral*/) {}
    // The peripheral status report (real-time update of the peripheral table: element 34 the media routing
    // domain, element 2 the peripheral mode) to the central controller.
    virtual void SendPeripheralStatusReport(Peripheral& /*peripheral*/, int32_t /*mediaRoutingDomain*/,
                                            int32_t /*peripheralMode*/) {}
};
QVO_SEAM(PeripheralReportingServices)

// The routing client of a peripheral.
class PeripheralRoutingServices {
  public:
    virtual ~PeripheralRoutingServices() = default;
    virtual void StartRCRequestTimer(Peripheral& /*peripheral*/) {}
    virtual void DeactivateRCService(Peripheral& /*peripheral*/) {}
    virtual void MonitorRoutedCalls(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralRoutingServices)

// The third-party requests of the CTI clients.
class PeripheralCtiServices {
  public:
    virtual ~PeripheralCtiServices() = default;
    // The pending third-party requests of the peripheral fail.
    virtual void FailPendingRequests(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralCtiServices)

// Maintenance mode: errors that happen while it runs.
class PeripheralMaintenanceServices {
  public:
    virtual ~PeripheralMaintenanceServices() = default;
    virtual void HandleErrorsDuringMM(const std::string& /*text*/, bool /*sideA*/, int32_t /*errorType*/) {}
};
QVO_SEAM(PeripheralMaintenanceServices)
