// The statistics half of the peripheral's services: each ServicePerform gets its ServiceStatistics when
// the peripheral adds it (100 ring slots, the peripheral's current interval bucket), and its call queue on
// the first call queued. What the statistics take of the service and its peripheral (skill target ID,
// peripheral number, service level threshold and type, client type, abandoned-call wait time, the current
// interval) is refreshed from them before each use, so a change of configuration or interval needs no
// notice of its own. The reporting cycles reach a service's statistics through the functions below. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/peripheral/tables/service_statistics_hooks.h"
#include "statistics/perf/service_statistics.h"

class Peripheral;
class PeripheralBase;
class WZUMsg;

class ServiceStatisticsProvider : public ServiceStatisticsHooks {
  public:
    StdObjectBase* Create(ServicePerform& service) override;
    void Configured(ServicePerform& service) override;
    void AddToElement(ServicePerform& service, uint32_t element, int32_t delta) override;
    int32_t GetElement(ServicePerform& service, uint32_t element) override;
    void ApplyServiceRecord(ServicePerform& service, const uint8_t* record) override;
    void Reset(ServicePerform& service) override;
    void AddQueuedCall(ServicePerform& service, StdObjectBase& call) override;
    int32_t RemoveQueuedCall(ServicePerform& service, int32_t callID) override;
    void RaiseLongestCallAbandTime(ServicePerform& service, int32_t seconds) override;
    void RaiseLongestCallDelayQTime(ServicePerform& service, int32_t seconds) override;
    bool FindSkillGroup(PeripheralBase& peripheral, int32_t skillTargetID, int32_t* number) override;
};

namespace service_statistics {

// The service's statistics half, none when it has none.
ServiceStatistics* StatisticsOf(ServicePerform& service);
// The configured services of the peripheral that have a statistics half, by peripheral number.
std::vector<ServicePerform*> ListConfiguredServices(Peripheral& peripheral);
// The facts the statistics take from the service and its peripheral, as they are now.
void RefreshFacts(ServicePerform& service, ServiceStatistics& statistics);
// The real-time pass of SERVICE_TABLE (4) for one service: the queue's longest and total queue time into
// the current data (voice services), then the due elements (all of them for PD type 25) when pdActive.
// Returns the elements written (the caller closes the record when any was).
int32_t AppendRTDelta(ServicePerform& service, WZUMsg& message, int32_t messageType, bool pdActive);
// One real-time pass over services of the peripheral: what the statistics take of the peripheral is
// read once, when the pass starts; Append is AppendRTDelta for one service.
// What the statistics take of a service's peripheral.
struct PeripheralFacts {
    Peripheral* peripheral = nullptr;
    int32_t clientType = 13;
    int32_t abandonedCallWaitTime = 0;
    uint32_t intervalDateTime = 0;
    int32_t intervalBucket = 0;
    int32_t intervalMinutes = 30;
};
class RTPass {
  public:
    explicit RTPass(Peripheral& peripheral);
    int32_t Append(ServicePerform& service, WZUMsg& message, int32_t messageType, bool pdActive);
    // Before Append of services[index]: fetches ahead what the passes of the next few services will read
    // (ServiceStatistics::PrefetchForPass). Changes nothing.
    static void PrefetchAhead(const std::vector<ServicePerform*>& services, size_t index);

  private:
    Peripheral& m_Peripheral;
    PeripheralFacts m_Facts;
};
// The temporary records of the service (the interval's and the daily one) to `write`.
void WriteTempData(ServicePerform& service, const ServiceStatistics::RecordWriter& write);
// Every configured service of the peripheral starts its next real-time bucket.
void ActivateNextRTBucket(Peripheral& peripheral);

// The configured service of the peripheral with that skill target ID (the record id of its interval
// records), none when there is none.
ServicePerform* FindConfiguredService(Peripheral& peripheral, int32_t skillTargetID);
// Every configured service of the peripheral closes its interval at the boundary: intervalIndex is the new
// interval's index, localIntervalIndex its local index of the day, intervalDateTime the closing interval's
// date-time and minutes its length.
void CloseIntervals(Peripheral& peripheral, int32_t intervalIndex, int32_t localIntervalIndex,
                    uint32_t intervalDateTime, int32_t minutes);
// The 268-byte interval record of the closed interval from the service's current data: A (offset 16) the
// interval index, B (offset 20) the length; the longest-call times of a voice service start again. False
// when the service has no interval data.
bool ConstructIntervalRecord(ServicePerform& service, uint8_t* record, int32_t minutes,
                             int32_t intervalIndex);
// The record of the older interval kept while sending was suspended (or restored from the temporary file),
// with its date-time; the kept data goes. False when none is kept before `before`.
bool TakePastIntervalRecord(ServicePerform& service, uint32_t before, int32_t minutes, uint8_t* record,
                            uint32_t* dateTime);

}  // namespace service_statistics

// Installs the provider (the programs' InstallServiceStatistics); tests install and uninstall it.
void InstallServiceStatisticsProvider();
void UninstallServiceStatisticsProvider();
