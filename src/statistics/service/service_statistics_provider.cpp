/*
 * Carries calls on a ServicePerform to the ServiceStatistics object attached to it, and builds
 * real-time rows and half-hour records from that object. The statistics work from a copy of
 * service and peripheral values, their facts, so AddToElement and the row and record builders
 * renew that copy first. For a real-time cycle RTPass reads the peripheral's part once and shares
 * it among the services. Queued calls are kept apart in a CallQueue, whose waiting times are
 * copied into the data just before a row is built.
 */
#include "statistics/service/service_statistics_provider.h"

#include <typeinfo>

#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/call/call.h"
#include "model/call/queues/call_queue.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

ServiceStatisticsProvider g_Provider;

Peripheral* PeripheralOf(ServicePerform& service) {
    return dynamic_cast<Peripheral*>(service.GetPeripheral());
}

// The peripheral's queue object of the service, made on the first call when `make`.
CallQueue* QueueOf(ServicePerform& service, bool make) {
    if (auto* queue = dynamic_cast<CallQueue*>(service.GetCallQueue())) return queue;
    // Lookups pass false, so reading or removing does not create a queue for a service that never
    // had a call waiting.
    if (!make) return nullptr;
    auto* queue = new CallQueue(PeripheralOf(service));
    queue->Register();
    queue->CreatePool();
    service.SetCallQueue(queue);
    return queue;
}

using service_statistics::PeripheralFacts;

// Collects what is the same for every service of a peripheral, so that a pass can do this once. A
// null peripheral leaves the other members at their defaults, and FactsOf stops at that null.
PeripheralFacts PeripheralFactsOf(Peripheral* peripheral) {
    PeripheralFacts facts;
    facts.peripheral = peripheral;
    if (peripheral == nullptr) return facts;
    facts.clientType = peripheral->GetClientType();
    facts.abandonedCallWaitTime = peripheral->GetAbandonedCallWaitTime();
    SkillGroupPeripheral& interval = GetSkillGroupPeripheral();
    // The interval the central controller's time placed the peripheral in (the key of the temporary
    // records, which a restore compares with that same interval).
    facts.intervalDateTime = GetAgentIntervalClock().GetIntervalDateTime(*peripheral);
    facts.intervalBucket = interval.GetPeriphHalfHour(*peripheral);
    facts.intervalMinutes = interval.GetCurHistIntervalTime(*peripheral);
    return facts;
}

ServiceStatistics::Facts FactsOf(ServicePerform& service, const PeripheralFacts& of) {
    ServiceStatistics::Facts facts;
    facts.report.skillTargetID = service.GetSkillTargetID();
    facts.report.peripheralNumber = service.GetPeripheralNumber();
    facts.report.voice = service.GetMRDomainID() == 1;
    facts.report.tracing = service.IsTracing() != 0;
    // Without a peripheral the facts carry just the service's own identity and flags; the
    // service-level and interval members keep their defaults.
    if (of.peripheral == nullptr) return facts;
    PeripheralTables& tables = of.peripheral->GetTables();
    const int32_t mrd = service.GetMRDomainID();
    // The service's own setting goes before the one of its MRD. The marks for unset differ, 0 for
    // the type and -1 for the threshold, so a threshold of 0 is a real value and is kept.
    facts.report.serviceLevelType = service.GetServiceLevelType() != 0 ? service.GetServiceLevelType()
                                                                       : GetMRDServiceLevelType(tables, mrd);
    facts.clientType = of.clientType;
    facts.serviceLevelThreshold = service.GetServiceLevelThreshold() != -1
                                      ? service.GetServiceLevelThreshold()
                                      : GetMRDServiceLevelThreshold(tables, mrd);
    facts.abandonedCallWaitTime = of.abandonedCallWaitTime;
    facts.intervalDateTime = of.intervalDateTime;
    facts.intervalBucket = of.intervalBucket;
    facts.intervalMinutes = of.intervalMinutes;
    return facts;
}

ServiceStatistics::Facts FactsOf(ServicePerform& service) {
    return FactsOf(service, PeripheralFactsOf(PeripheralOf(service)));
}

// The call queue's part of the real-time values of a voice service (unless the peripheral reports the
// longest call itself): the longest call queued (kept while the call reported last is still the longest,
// except for a whole table) and the total time of the calls queued now.
void TakeQueueValues(ServicePerform& service, ServiceStatistics& statistics, int32_t messageType) {
    if (service.GetMRDomainID() != 1 || statistics.Supplies(7)) return;
    ServiceWZUData* data = statistics.interval.GetData();
    if (data == nullptr) return;
    CallQueue* queue = QueueOf(service, false);
    if (queue == nullptr) return;
    // Type 25 writes the longest call even if it was reported before. For other types a nonzero
    // answer from the queue leaves the value and its change mark alone, while the total below is
    // set and marked on each pass that gets here.
    if (messageType == 25 || queue->CheckLongestCallInQReportedOn() == 0) {
        data->m_LongestCallQ.ForceChanged();
        data->m_LongestCallQ.SetValue(queue->GetLongestCallQueueTime());
        statistics.MarkElementChanged(7);
    }
    data->m_CallsQNowTime.SetValue(queue->GetTotalQueueTime());
    statistics.MarkElementChanged(40);
}

}  // namespace

StdObjectBase* ServiceStatisticsProvider::Create(ServicePerform& service) {
    const ServiceStatistics::Facts facts = FactsOf(service);
    auto* statistics = new ServiceStatistics(facts, service.GetPeripheralNumber(), service.GetMRDomainID());
    statistics->Register();
    return statistics;
}

void ServiceStatisticsProvider::Configured(ServicePerform& service) {
    ServiceStatistics* statistics = service_statistics::StatisticsOf(service);
    if (statistics == nullptr) return;
    statistics->ApplyPeripheralNumber(service.GetPeripheralNumber());
    service_statistics::RefreshFacts(service, *statistics);
}

void ServiceStatisticsProvider::AddToElement(ServicePerform& service, uint32_t element, int32_t delta) {
    ServiceStatistics* statistics = service_statistics::StatisticsOf(service);
    if (statistics == nullptr) return;
    // Renewed before the count, so that the change is made with the present interval and
    // thresholds.
    service_statistics::RefreshFacts(service, *statistics);
    statistics->AddToElement(element, delta);
}

int32_t ServiceStatisticsProvider::GetElement(ServicePerform& service, uint32_t element) {
    ServiceStatistics* statistics = service_statistics::StatisticsOf(service);
    return statistics != nullptr ? statistics->GetElement(element) : -1;
}

void ServiceStatisticsProvider::ApplyServiceRecord(ServicePerform& service, const uint8_t* record) {
    ServiceStatistics* statistics = service_statistics::StatisticsOf(service);
    if (statistics == nullptr) return;
    service_statistics::RefreshFacts(service, *statistics);
    // The length is a constant and not the caller's, so the record must hold at least
    // Service::kServiceRecordSize bytes.
    statistics->SetTable(record, Service::kServiceRecordSize);
}

void ServiceStatisticsProvider::Reset(ServicePerform& service) {
    ServiceStatistics* statistics = service_statistics::StatisticsOf(service);
    if (statistics == nullptr) return;
    service_statistics::RefreshFacts(service, *statistics);
    // The ring and the values for the central controller are separate stores and are reset
    // together, or one would keep counts the other has lost.
    statistics->ring.ResetPerfBuckets();
    statistics->InitializeWZUData();
}

void ServiceStatisticsProvider::AddQueuedCall(ServicePerform& service, StdObjectBase& object) {
    auto* call = dynamic_cast<Call*>(&object);
    if (call == nullptr) return;
    if (CallQueue* queue = QueueOf(service, true)) queue->AddQueuedCall(call);
}

int32_t ServiceStatisticsProvider::RemoveQueuedCall(ServicePerform& service, int32_t callID) {
    CallQueue* queue = QueueOf(service, false);
    return queue != nullptr ? queue->RemoveQueuedCall(callID) : 0;
}

void ServiceStatisticsProvider::RaiseLongestCallAbandTime(ServicePerform& service, int32_t seconds) {
    if (ServiceStatistics* statistics = service_statistics::StatisticsOf(service))
        statistics->RaiseLongestCallAbandTime(seconds);
}

void ServiceStatisticsProvider::RaiseLongestCallDelayQTime(ServicePerform& service, int32_t seconds) {
    if (ServiceStatistics* statistics = service_statistics::StatisticsOf(service))
        statistics->RaiseLongestCallDelayQTime(seconds);
}

bool ServiceStatisticsProvider::FindSkillGroup(PeripheralBase& base, int32_t skillTargetID, int32_t* number) {
    auto* peripheral = dynamic_cast<Peripheral*>(&base);
    AgentGroupPerform* group =
        peripheral != nullptr
            ? PeripheralAgents::Of(*peripheral).FindAgentGroupPerformBySkillTargetID(skillTargetID)
            : nullptr;
    // The number is written just on success, and a caller that wants to know only whether the
    // group exists may pass null.
    if (group == nullptr) return false;
    if (number != nullptr) *number = group->GetPeripheralNumber();
    return true;
}

namespace service_statistics {

ServiceStatistics* StatisticsOf(ServicePerform& service) {
    StdObjectBase* half = service.GetStatistics();
    // Has to come before the typeid below, which throws std::bad_typeid when it is given a
    // dereferenced null pointer of a polymorphic type.
    if (half == nullptr) return nullptr;
    // The usual case first, in place: the statistics object is of the class itself.
    if (typeid(*half) == typeid(ServiceStatistics)) return static_cast<ServiceStatistics*>(half);
    // Accepts classes derived from ServiceStatistics, which the exact typeid comparison misses;
    // another kind of object yields null, as if the service had none.
    if (!half->IsKindOf(&ServiceStatistics::StaticClassInfo())) return nullptr;
    return static_cast<ServiceStatistics*>(half);
}

std::vector<ServicePerform*> ListConfiguredServices(Peripheral& peripheral) {
    std::vector<ServicePerform*> services;
    peripheral.GetTables().ForEachService([&services](ServicePerform& service) {
        // The filter is a promise to callers: a listed service has statistics, which is why
        // CloseIntervals uses StatisticsOf without a null check.
        if (service.IsConfigured() && StatisticsOf(service) != nullptr) services.push_back(&service);
        return true;
    });
    return services;
}

void RefreshFacts(ServicePerform& service, ServiceStatistics& statistics) {
    statistics.facts = FactsOf(service);
}

int32_t AppendRTDelta(ServicePerform& service, WZUMsg& message, int32_t messageType, bool pdActive) {
    Peripheral* peripheral = PeripheralOf(service);
    // RTPass needs a peripheral to refer to, so a service without one goes through the same steps
    // here with facts of its own.
    if (peripheral == nullptr) {
        ServiceStatistics* statistics = StatisticsOf(service);
        if (statistics == nullptr) return 0;
        RefreshFacts(service, *statistics);
        TakeQueueValues(service, *statistics, messageType);
        return statistics->ConstructWZURTDelta(message, messageType, pdActive,
                                               statistics->facts.intervalBucket);
    }
    return RTPass(*peripheral).Append(service, message, messageType, pdActive);
}

// The facts are a snapshot from construction, so a pass is for one cycle: kept across an interval
// change, it would go on giving services the old interval.
RTPass::RTPass(Peripheral& peripheral) : m_Peripheral(peripheral), m_Facts(PeripheralFactsOf(&peripheral)) {}

int32_t RTPass::Append(ServicePerform& service, WZUMsg& message, int32_t messageType, bool pdActive) {
    ServiceStatistics* statistics = StatisticsOf(service);
    if (statistics == nullptr) return 0;
    // The shared facts fit services of this peripheral; one that belongs elsewhere gets facts from
    // its own.
    if (service.GetPeripheral() == static_cast<PeripheralBase*>(&m_Peripheral))
        statistics->facts = FactsOf(service, m_Facts);
    else
        RefreshFacts(service, *statistics);
    // Must come before the delta is constructed, or this message would miss the current waiting
    // times.
    TakeQueueValues(service, *statistics, messageType);
    return statistics->ConstructWZURTDelta(message, messageType, pdActive, statistics->facts.intervalBucket);
}

void RTPass::PrefetchAhead(const std::vector<ServicePerform*>& services, size_t index) {
    // Step s for the service s + 1 places ahead: by the time its turn comes each service went through every
    // step, the furthest first. The furthest step only fetches the statistics object's lines (it reads
    // nothing of it); the nearer ones read what the step before fetched.
    constexpr int32_t kFurthest = ServiceStatistics::kPrefetchSteps - 1;
    // With four steps, for example, a call at index 10 does step 3 for service 14, 2 for 13, 1 for
    // 12 and 0 for 11; at index 11 service 14 is due for step 2.
    const auto ahead = [index](int32_t step) { return index + 1 + static_cast<size_t>(step); };
    if (ahead(kFurthest) < services.size())
        ServiceStatistics::PrefetchObject(services[ahead(kFurthest)]->GetStatistics());
    for (int32_t step = kFurthest - 1; step >= 0; --step) {
        // Goes on instead of stopping, because the loop runs from far to near: when one step is
        // past the end, a nearer one may still be in the list.
        if (ahead(step) >= services.size()) continue;
        if (ServiceStatistics* statistics = StatisticsOf(*services[ahead(step)]))
            statistics->PrefetchForPass(step);
    }
}

void WriteTempData(ServicePerform& service, const ServiceStatistics::RecordWriter& write) {
    ServiceStatistics* statistics = StatisticsOf(service);
    if (statistics == nullptr) return;
    // The temporary records are keyed by the interval in the facts, so these must be current
    // before writing.
    RefreshFacts(service, *statistics);
    statistics->WriteTempData(write);
}

void ActivateNextRTBucket(Peripheral& peripheral) {
    // The table walked in place: the advance is a few loads per service, less than a call through a
    // function object.
    WalkBuckets<ServicePerform>(peripheral.GetTables().ServicesByNumber(), [](ServicePerform& service) {
        if (!service.IsConfigured()) return true;
        if (ServiceStatistics* statistics = StatisticsOf(service)) statistics->SelectNextBucket();
        return true;
    });
}

// Gives the first match in table order, or null. Each call builds the full list, which is costly
// inside a loop over services.
ServicePerform* FindConfiguredService(Peripheral& peripheral, int32_t skillTargetID) {
    for (ServicePerform* service : ListConfiguredServices(peripheral))
        if (service->GetSkillTargetID() == skillTargetID) return service;
    return nullptr;
}

void CloseIntervals(Peripheral& peripheral, int32_t intervalIndex, int32_t localIntervalIndex,
                    uint32_t intervalDateTime, int32_t minutes) {
    for (ServicePerform* service : ListConfiguredServices(peripheral)) {
        ServiceStatistics* statistics = StatisticsOf(*service);
        // Facts are renewed before the ring and the interval data are closed, and the marking
        // follows the close so that it covers the values the close left.
        RefreshFacts(*service, *statistics);
        CloseServiceInterval(statistics->ring, statistics->interval, intervalIndex, localIntervalIndex,
                             intervalDateTime, minutes);
        statistics->MarkAllChanged();
    }
}

namespace {

// The record of `data` with the previous half-hour object's peripheral service-level counts.
void BuildRecord(ServiceStatistics& statistics, ServiceWZUData& data, uint8_t* record, int32_t b, int32_t a,
                 bool reset) {
    // The record refreshes the peripheral's ratios in the current data.
    statistics.MarkAllChanged();
    // The current data and the data of the record are one object for the running half hour and
    // differ for a kept one; with no current data, the record's data serves as both.
    ServiceWZUData* current = statistics.interval.GetData();
    const Service* prev = statistics.ring.PeekPreviousHHObject();
    // -1 stands for a missing previous half-hour object, which keeps it apart from a count of 0.
    const int32_t prevOffered =
        prev != nullptr ? prev->Counter(kPeripheralServiceLevelCallsOfferedToday) : -1;
    const int32_t prevCalls = prev != nullptr ? prev->Counter(kPeripheralServiceLevelCallsToday) : -1;
    service_records::ConstructWZUIntervalRecord(current != nullptr ? *current : data, data, record, b, a,
                                                reset, prevOffered, prevCalls, statistics.facts.report);
}

}  // namespace

bool ConstructIntervalRecord(ServicePerform& service, uint8_t* record, int32_t minutes,
                             int32_t intervalIndex) {
    ServiceStatistics* statistics = StatisticsOf(service);
    // On false the record is left untouched; otherwise the caller's buffer must have room for a
    // full record.
    if (statistics == nullptr || statistics->interval.GetData() == nullptr) return false;
    RefreshFacts(service, *statistics);
    BuildRecord(*statistics, *statistics->interval.GetData(), record, minutes, intervalIndex, true);
    return true;
}

bool TakePastIntervalRecord(ServicePerform& service, uint32_t before, int32_t minutes, uint8_t* record,
                            uint32_t* dateTime) {
    ServiceStatistics* statistics = StatisticsOf(service);
    if (statistics == nullptr) return false;
    const uint32_t time = statistics->interval.GetPastRecordTime();
    // Strictly earlier than the limit: with before at 1000, a record of 999 is taken and one of
    // 1000 waits.
    if (time == DailyDataCalendar::kNone || time >= before) return false;
    ServiceWZUData* data = statistics->interval.GetPastRecordData();
    if (data == nullptr) return false;
    RefreshFacts(service, *statistics);
    BuildRecord(*statistics, *data, record, minutes, 0, false);
    // Dropped after the record is built, because data points at the kept half hour; without this
    // the next call would find the same half hour again.
    statistics->interval.DiscardPastRecord();
    *dateTime = time;
    return true;
}

}  // namespace service_statistics

void InstallServiceStatisticsProvider() {
    // The hooks are set by address; g_Provider has static storage, so nobody has to free it.
    SetServiceStatisticsHooks(&g_Provider);
}

void UninstallServiceStatisticsProvider() {
    SetServiceStatisticsHooks(nullptr);
}
