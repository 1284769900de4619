/*
 * Finds the statistics object of an MRD and hands the peripheral's pre-routed call operations on
 * to it. An operation for one MRD gets the object from GetPeripheralPerform, which can make a
 * missing one, tests it for null and goes on through GetPreRoutedCallLists. The manager keeps only
 * pointers and reads an object's MRD id through GetPeripheralPerformObjects. MonitorPreRoutedCalls
 * walks the whole table instead. The two service level functions at the end use no manager: they
 * ask the peripheral's tables first and the MRD's configuration second.
 */
#include "model/multichannel/mrd_performance.h"

#include <algorithm>

#include "model/agent/data/agent_codes.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"

QVO_SEAM_DEFINE(PeripheralPerformObjects)
QVO_SEAM_DEFINE(PreRoutedCallLists)

MRDPerformanceManager::MRDPerformanceManager(Peripheral* peripheral)
    : MRDPerformanceManager(peripheral, true) {}

// The table gets its buckets before the early return, so BucketOf has a bucket to index even in a
// manager that starts empty. The object for MRD id -1 goes into its own member and not into the
// table, so GetCount is 1 once the voice object is made, and MonitorPreRoutedCalls does not visit
// the peripheral-wide one.
MRDPerformanceManager::MRDPerformanceManager(Peripheral* peripheral, bool createObjects)
    : m_Peripheral(peripheral), m_Table(kBuckets) {
    if (m_Peripheral == nullptr || !createObjects) return;
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    m_GlobalPeripheralPerformData = objects.Create(*m_Peripheral, kPerformBuckets, -1);
    // When Create gives no voice object here, the next operation that asks for creation tries
    // again.
    if (PeripheralPerform* voice = objects.Create(*m_Peripheral, kPerformBuckets, kVoiceMRD))
        InsertPeripheralPerform(*voice);
}

MRDPerformanceManager::~MRDPerformanceManager() {
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    // The pending pre-routed calls go back to the pool first: left in a list that is destroyed, they would
    // stay in the model naming a peripheral that is gone, and the next state transfer would carry them.
    for (auto& bucket : m_Table)
        for (PeripheralPerform* perform : bucket) GetPreRoutedCallLists().RemoveAllPreRoutedCalls(*perform);
    for (auto& bucket : m_Table)
        for (PeripheralPerform* perform : bucket) objects.Destroy(*perform);
    m_Table.assign(kBuckets, {});
    m_Count = 0;
    if (m_GlobalPeripheralPerformData != nullptr) objects.Destroy(*m_GlobalPeripheralPerformData);
    m_GlobalPeripheralPerformData = nullptr;
}

// MRD ids that differ by a multiple of 37 share a bucket, 2 and 39 for example, so the id is
// compared as well. The result is null when the object is missing and create is false, there is no
// peripheral, or Create makes none; callers have to test for it.
PeripheralPerform* MRDPerformanceManager::GetPeripheralPerform(int32_t mrdID, bool create) {
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    for (PeripheralPerform* perform : m_Table[BucketOf(mrdID)])
        if (objects.GetMRDomainID(*perform) == mrdID) return perform;
    if (!create || m_Peripheral == nullptr) return nullptr;
    PeripheralPerform* perform = objects.Create(*m_Peripheral, kPerformBuckets, mrdID);
    if (perform != nullptr) InsertPeripheralPerform(*perform);
    return perform;
}

// The bucket follows from the id the object itself reports, so that id must not change while the
// object is in the table, or a lookup may search the wrong bucket. There is no check for an object
// already held for the MRD: a second one goes behind the first and is counted too.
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
    // The pointer is copied before erase, which invalidates the iterator. Unlinking comes before
    // Destroy so that the table does not point at a destroyed object.
    PeripheralPerform* perform = *found;
    bucket.erase(found);
    --m_Count;
    objects.Destroy(*perform);
}

// ---- pre-routed calls ----

void MRDPerformanceManager::AddPreRoutedCall(QVOPreRoutedCall& call, int32_t mrdID) {
    if (PeripheralPerform* perform = GetPeripheralPerform(mrdID, true))
        GetPreRoutedCallLists().AddPreRoutedCall(*perform, call);
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCall(int32_t targetID, int32_t preRouteType,
                                                           int32_t mrdID) {
    // Searching with create set can leave a new object behind for an MRD that had none, even when
    // no call is found.
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, true);
    return perform != nullptr ? GetPreRoutedCallLists().FindPreRoutedCall(*perform, targetID, preRouteType)
                              : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByTarget(int32_t targetID, const RouterCallKey& key,
                                                                   int32_t mrdID) {
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, false);
    return perform != nullptr ? GetPreRoutedCallLists().FindPreRoutedCallByTarget(*perform, targetID, key)
                              : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByAgent(int32_t agentSkillTargetID,
                                                                  const RouterCallKey& key, int32_t mrdID) {
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, true);
    return perform != nullptr
               ? GetPreRoutedCallLists().FindPreRoutedCallByAgent(*perform, agentSkillTargetID, key)
               : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByRouterCallKey(const RouterCallKey& key,
                                                                          int32_t mrdID,
                                                                          int32_t sequenceNumber) {
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, true);
    return perform != nullptr
               ? GetPreRoutedCallLists().FindPreRoutedCallByRouterCallKey(*perform, key, sequenceNumber)
               : nullptr;
}

QVOPreRoutedCall* MRDPerformanceManager::FindPreRoutedCallByKey(const RouterCallKey& key,
                                                                int32_t sequenceNumber, int32_t mrdID) {
    // The two methods take the MRD id and the sequence number in opposite order. Both are int32_t,
    // so a swap would compile unnoticed.
    return FindPreRoutedCallByRouterCallKey(key, mrdID, sequenceNumber);
}

QVOPreRoutedCall* MRDPerformanceManager::RemovePreRoutedCall(QVOPreRoutedCall& call, int32_t mrdID) {
    // An MRD without an object has no list that could hold the call, so none is made just to
    // search it.
    PeripheralPerform* perform = GetPeripheralPerform(mrdID, false);
    return perform != nullptr ? GetPreRoutedCallLists().RemovePreRoutedCall(*perform, call) : nullptr;
}

void MRDPerformanceManager::RemoveAllPreRoutedCalls(int32_t mrdID) {
    if (PeripheralPerform* perform = GetPeripheralPerform(mrdID, true))
        GetPreRoutedCallLists().RemoveAllPreRoutedCalls(*perform);
}

bool MRDPerformanceManager::HasDelayedPreCallForAgent(int32_t agentSkillTargetID) {
    // Delayed pre-calls are looked for in the voice MRD alone, which is why there is no MRD
    // argument.
    PeripheralPerform* perform = GetPeripheralPerform(kVoiceMRD, true);
    return perform != nullptr &&
           GetPreRoutedCallLists().HasDelayedPreCallForAgent(*perform, agentSkillTargetID);
}

void MRDPerformanceManager::ProcessDelayedPreCalls() {
    if (PeripheralPerform* perform = GetPeripheralPerform(kVoiceMRD, true))
        GetPreRoutedCallLists().ProcessDelayedPreCalls(*perform);
}

void MRDPerformanceManager::SendDtPreCallsToQTF(int32_t value) {
    if (PeripheralPerform* perform = GetPeripheralPerform(kVoiceMRD, true))
        GetPreRoutedCallLists().SendDtPreCallsToQTF(*perform, value);
}

// The loops run over the live table, so the list provider must not insert or remove an object
// while it ages calls: changing a bucket invalidates the iterators in use.
void MRDPerformanceManager::MonitorPreRoutedCalls(int32_t translationRouteTimeout) {
    PeripheralPerformObjects& objects = GetPeripheralPerformObjects();
    PreRoutedCallLists& lists = GetPreRoutedCallLists();
    for (const auto& bucket : m_Table)
        for (PeripheralPerform* perform : bucket) {
            if (!lists.HasPreRoutedCalls(*perform)) continue;
            const int32_t mrdID = objects.GetMRDomainID(*perform);
            MediaRoutingDomainSettings settings;
            // The voice MRD is always there, configured or not; another MRD ages only once configured.
            const bool configured = GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings);
            if (!configured && mrdID != kVoiceMRD) continue;
            // With a translation route time-out of 10, a start time-out of 30 gives 30 and one of
            // 0 gives 10. A voice MRD that is not configured takes the 10 too. A negative route
            // time-out is raised to 0 and so ages nothing.
            const int32_t timeout = configured && settings.taskStartTimeout > 0
                                        ? settings.taskStartTimeout
                                        : std::max(translationRouteTimeout, 0);
            if (timeout > 0) lists.MonitorPreRoutedCalls(*perform, timeout);
        }
}

// ---- service levels ----

int32_t GetMRDServiceLevelThreshold(PeripheralTables& tables, int32_t mrdID) {
    const MRDServiceLevelObject* level = tables.FindMRDServiceLevelObject(mrdID);
    // A threshold of 0 is a real value here and is returned without asking the MRD's own settings;
    // only -1 falls through.
    if (level != nullptr && level->GetServiceLevelThreshold() != -1) return level->GetServiceLevelThreshold();
    MediaRoutingDomainSettings settings;
    return GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings) ? settings.serviceLevelThreshold
                                                                             : 0;
}

int32_t GetMRDServiceLevelType(PeripheralTables& tables, int32_t mrdID) {
    const MRDServiceLevelObject* level = tables.FindMRDServiceLevelObject(mrdID);
    // Threshold and type fall back separately: an object with threshold 20 and type 0 supplies the
    // 20 itself, while the type comes from the MRD's settings.
    if (level != nullptr && level->GetServiceLevelType() != 0) return level->GetServiceLevelType();
    MediaRoutingDomainSettings settings;
    return GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings) ? settings.serviceLevelType : 0;
}
