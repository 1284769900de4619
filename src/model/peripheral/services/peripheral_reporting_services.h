// Statistics and reporting of a peripheral, as the peripheral reaches them. The default does nothing; the
// providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/installed.h"

class Peripheral;
namespace config_rows_kq {
struct PeripheralConfigRecord;
}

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
    // A peripheral row from the central controller handed to the statistics of every media routing domain
    // of the peripheral.
    virtual void ConfigureMRDStatistics(Peripheral& /*peripheral*/,
                                        const config_rows_kq::PeripheralConfigRecord& /*record*/) {}
};
QVO_SEAM(PeripheralReportingServices)
