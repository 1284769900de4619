#include "model/multichannel/mrd_performance.h"

#include <algorithm>

#include "model/agent/data/agent_codes.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"

QVO_SEAM_DEFINE(PeripheralPerformObjects)

MRDPerformanceManager::MRDPerformanceManager(Peripheral* peripheral)
    : MRDPerformanceManager(peripheral, true) {}

MRDPerformanceManager::MRDPerformanceManager(Peripheral* peripheral, bool createObjects)
    : m_Peripheral(peripheral), m_Table(kBuckets) {
    if (m_Peripheral == nullptr || !createObjects) return;
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    m_GlobalPeripheralPerformData = objects.Create(*m_Peripheral, kPerformBuckets, -1);
    if (PeripheralPerform* voice = objects.Create(*m_Peripheral, kPerformBuckets, kVoiceMRD))
        InsertPeripheralPerform(*voice);
}

MRDPerformanceManager::~MRDPerformanceManager() {
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    for (auto& bucket : m_Table)
        for (PeripheralPerform* perform : bucket) objects.Destroy(*perform);
    m_Table.assign(kBuckets, {});
    m_Count = 0;
    if (m_GlobalPeripheralPerformData != nullptr) objects.Destroy(*m_GlobalPeripheralPerformData);
    m_GlobalPeripheralPerformData = nullptr;
}

PeripheralPerform* MRDPerformanceManager::GetPeripheralPerform(int32_t mrdID, bool create) {
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    for (PeripheralPerform* perform : m_Table[BucketOf(mrdID)])
        if (objects.GetMRDomainID(*perform) == mrdID) return perform;
    if (!create || m_Peripheral == nullptr) return nullptr;
    PeripheralPerform* perform = objects.Create(*m_Peripheral, kPerformBuckets, mrdID);
    if (perform != nullptr) InsertPeripheralPerform(*perform);
    return perform;
}

void MRDPerformanceManager::InsertPeripheralPerform(PeripheralPerform& perform) {
    m_Table[BucketOf(GetPeripheralPerformObjects().GetMRDomainID(perform))].push_back(&perform);
    ++m_Count;
}

void MRDPerformanceManager::RemovePeripheralPerform(int32_t mrdID) {
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    std::vector<PeripheralPerform*>& bucket = m_Table[BucketOf(mrdID)];
    auto found = std::find_if(bucket.begin(), bucket.end(),
                              [&](PeripheralPerform* p) { return objects.GetMRDomainID(*p) == mrdID; });
    if (found == bucket.end()) return;
    PeripheralPerform* perform = *found;
    bucket.erase(found);
    --m_Count;
    objects.Destroy(*perform);
}

// ---- pre-routed calls ----

void MRDPerformanceManager::AddPreRoutedCall(QVOPreRoutedCall& call, int32_t mrdID) {
    if (PeripheralPerform* perform = GetPeripheralPerform(mrdID, true))
        GetPeripheralPerformObjects().AddPreRoutedCall(*perform, call);
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCall(int32_t targetID, int32_t preRouteType,
                                                           int32_t mrdID) {
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, true);
    return perform != nullptr
               ? GetPeripheralPerformObjects().FindPreRoutedCall(*perform, targetID, preRouteType)
               : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByTarget(int32_t targetID, int32_t routerCallKey,
                                                                   int32_t mrdID) {
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, false);
    return perform != nullptr
               ? GetPeripheralPerformObjects().FindPreRoutedCallByTarget(*perform, targetID, routerCallKey)
               : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByAgent(int32_t agentSkillTargetID,
                                                                  int32_t routerCallKey, int32_t mrdID) {
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, true);
    return perform != nullptr ? GetPeripheralPerformObjects().FindPreRoutedCallByAgent(
                                    *perform, agentSkillTargetID, routerCallKey)
                              : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByRouterCallKey(int32_t routerCallKey,
                                                                          int32_t mrdID,
                                                                          int32_t sequenceNumber) {
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, true);
    return perform != nullptr ? GetPeripheralPerformObjects().FindPreRoutedCallByRouterCallKey(
                                    *perform, routerCallKey, sequenceNumber)
                              : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByKey(int32_t routerCallKey, int32_t sequenceNumber,
                                                                int32_t mrdID) {
    return FindPreRoutedCallByRouterCallKey(routerCallKey, mrdID, sequenceNumber);
}

void MRDPerformanceManager::RemovePreRoutedCall(QVOPreRoutedCall& call, int32_t mrdID) {
    if (PeripheralPerform* perform = GetPeripheralPerform(mrdID, true))
        GetPeripheralPerformObjects().RemovePreRoutedCall(*perform, call);
}

void MRDPerformanceManager::RemoveAllPreRoutedCalls(int32_t mrdID) {
    if (PeripheralPerform* perform = GetPeripheralPerform(mrdID, true))
        GetPeripheralPerformObjects().RemoveAllPreRoutedCalls(*perform);
}

bool MRDPerformanceManager::HasDelayedPreCallForAgent(int32_t agentSkillTargetID) {
    PeripheralPerform* perform = GetPeripheralPerform(kVoiceMRD, true);
    return perform != nullptr &&
           GetPeripheralPerformObjects().HasDelayedPreCallForAgent(*perform, agentSkillTargetID);
}

void MRDPerformanceManager::ProcessDelayedPreCalls() {
    if (PeripheralPerform* perform = GetPeripheralPerform(kVoiceMRD, true))
        GetPeripheralPerformObjects().ProcessDelayedPreCalls(*perform);
}

void MRDPerformanceManager::SendDtPreCallsToQTF(int32_t value) {
    if (PeripheralPerform* perform = GetPeripheralPerform(kVoiceMRD, true))
        GetPeripheralPerformObjects().SendDtPreCallsToQTF(*perform, value);
}

void MRDPerformanceManager::MonitorPreRoutedCalls(int32_t translationRouteTimeout) {
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    for (const auto& bucket : m_Table)
        for (PeripheralPerform* perform : bucket) {
            if (!objects.HasPreRoutedCalls(*perform)) continue;
            MediaRoutingDomainSettings settings;
            if (!GetMediaRoutingDomains().FindMediaRoutingDomain(objects.GetMRDomainID(*perform), &settings))
                continue;
            const int32_t timeout = settings.taskStartTimeout > 0 ? settings.taskStartTimeout
                                                                  : std::max(translationRouteTimeout, 0);
            if (timeout > 0) objects.MonitorPreRoutedCalls(*perform, timeout);
        }
}

// ---- service levels ----

int32_t GetMRDServiceLevelThreshold(PeripheralTables& tables, int32_t mrdID) {
    const PeripheralServiceLevel* level = tables.FindServiceLevel(mrdID);
    if (level != nullptr && level->GetServiceLevelThreshold() != -1) return level->GetServiceLevelThreshold();
    MediaRoutingDomainSettings settings;
    return GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings) ? settings.serviceLevelThreshold
                                                                             : 0;
}

int32_t GetMRDServiceLevelType(PeripheralTables& tables, int32_t mrdID) {
    const PeripheralServiceLevel* level = tables.FindServiceLevel(mrdID);
    if (level != nullptr && level->GetServiceLevelType() != 0) return level->GetServiceLevelType();
    MediaRoutingDomainSettings settings;
    return GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings) ? settings.serviceLevelType : 0;
}
