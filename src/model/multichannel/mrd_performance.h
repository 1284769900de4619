// MRDPerformanceManager: a peripheral's statistics objects (`PeripheralPerform`) kept per media routing
// domain, in 37 buckets by MRD id (unsigned modulo 37, new objects at the tail, a lookup takes the first of
// that MRD), plus the peripheral-wide one (MRD id -1). Besides its statistics each object holds the
// peripheral's pending pre-routed (device target pre-call) list of its MRD; the manager forwards the
// peripheral's pre-routed call operations to the object of the right MRD, creating it on first use where
// the operation says so. The voice MRD's object and the peripheral-wide one exist from construction.
//
// The per-MRD objects are owned by the table and the peripheral-wide one by the manager; after a state
// transfer each object inserts itself again (the manager has no transfer hook of its own). Main thread only.
//
// Also the service level of an MRD on the peripheral: the central controller's service level object of the
// MRD (MRDServiceLevelObject) unless it is absent or its threshold is -1 (type 0), else the MRD's own.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/router_call_key.h"
#include "controller/seams/installed.h"

class Peripheral;
class PeripheralPerform;
class PeripheralTables;
class QVOPreRoutedCall;

// The statistics objects as the manager makes, reads and forwards to them. Provided by the peripheral
// reporting's statistics objects.
class PeripheralPerformObjects {
  public:
    virtual ~PeripheralPerformObjects() = default;
    // A new object (registered for state transfer) of the peripheral with `buckets` buckets, starting at the
    // peripheral's current half-hour bucket, for the MRD; none when it cannot be made.
    virtual PeripheralPerform* Create(Peripheral& /*peripheral*/, int32_t /*buckets*/, int32_t /*mrdID*/) {
        return nullptr;
    }
    virtual void Destroy(PeripheralPerform& /*perform*/) {}
    virtual int32_t GetMRDomainID(const PeripheralPerform& /*perform*/) { return -1; }
};

// The peripheral reporting's statistics objects (`PeripheralPerform`) are the provider; until it is installed
// no object is made (tests install doubles).
QVO_SEAM(PeripheralPerformObjects)

// The pending pre-routed calls that each statistics object keeps for its MRD, as the manager forwards the
// peripheral's operations to them. A call is in at most one list.
class PreRoutedCallLists {
  public:
    virtual ~PreRoutedCallLists() = default;
    virtual bool HasPreRoutedCalls(const PeripheralPerform& /*perform*/) { return false; }
    virtual void AddPreRoutedCall(PeripheralPerform& /*perform*/, QVOPreRoutedCall& /*call*/) {}
    virtual QVOPreRoutedCall* FindPreRoutedCall(PeripheralPerform& /*perform*/, int32_t /*targetID*/,
                                                int32_t /*preRouteType*/) {
        return nullptr;
    }
    virtual QVOPreRoutedCall* FindPreRoutedCallByTarget(PeripheralPerform& /*perform*/, int32_t /*targetID*/,
                                                        const RouterCallKey& /*key*/) {
        return nullptr;
    }
    virtual QVOPreRoutedCall* FindPreRoutedCallByAgent(PeripheralPerform& /*perform*/,
                                                       int32_t /*agentSkillTargetID*/,
                                                       const RouterCallKey& /*key*/) {
        return nullptr;
    }
    // Sequence number -1: any.
    virtual QVOPreRoutedCall* FindPreRoutedCallByRouterCallKey(PeripheralPerform& /*perform*/,
                                                               const RouterCallKey& /*key*/,
                                                               int32_t /*sequenceNumber*/) {
        return nullptr;
    }
    // Unlinks exactly that call when the list holds it → the call, none otherwise.
    virtual QVOPreRoutedCall* RemovePreRoutedCall(PeripheralPerform& /*perform*/,
                                                  QVOPreRoutedCall& /*call*/) {
        return nullptr;
    }
    virtual void RemoveAllPreRoutedCalls(PeripheralPerform& /*perform*/) {}
    virtual bool HasDelayedPreCallForAgent(PeripheralPerform& /*perform*/, int32_t /*agentSkillTargetID*/) {
        return false;
    }
    virtual void ProcessDelayedPreCalls(PeripheralPerform& /*perform*/) {}
    virtual void SendDtPreCallsToQTF(PeripheralPerform& /*perform*/, int32_t /*value*/) {}
    // Ages the pending pre-routed calls with that time-out (seconds).
    virtual void MonitorPreRoutedCalls(PeripheralPerform& /*perform*/, int32_t /*timeout*/) {}
};
// The peripheral reporting's pre-routed call lists (reporting/prerouted) are the provider; without it no call
// is kept (tests install doubles).
QVO_SEAM(PreRoutedCallLists)

class MRDPerformanceManager {
  public:
    static constexpr int32_t kBuckets = 37;
    static constexpr int32_t kPerformBuckets = 5;

    // The manager of the peripheral: the peripheral-wide object and the voice MRD's.
    explicit MRDPerformanceManager(Peripheral* peripheral);
    // Without createObjects the manager starts empty: the objects of a received state file themselves.
    MRDPerformanceManager(Peripheral* peripheral, bool createObjects);
    ~MRDPerformanceManager();
    MRDPerformanceManager(const MRDPerformanceManager&) = delete;
    MRDPerformanceManager& operator=(const MRDPerformanceManager&) = delete;

    // The MRD's object; with create a missing one is made and inserted.
    PeripheralPerform* GetPeripheralPerform(int32_t mrdID, bool create);
    void InsertPeripheralPerform(PeripheralPerform& perform);
    void RemovePeripheralPerform(int32_t mrdID);
    PeripheralPerform* GetGlobalPeripheralPerformData() const { return m_GlobalPeripheralPerformData; }
    // The peripheral-wide object (owned from now on; one held before is not destroyed).
    void SetGlobalPeripheralPerformData(PeripheralPerform* perform) {
        m_GlobalPeripheralPerformData = perform;
    }
    const std::vector<std::vector<PeripheralPerform*>>& GetPerformTable() const { return m_Table; }
    static int32_t GetNumBuckets() { return kBuckets; }
    int32_t GetCount() const { return m_Count; }

    // ---- pre-routed calls, forwarded to the MRD's object ----
    void AddPreRoutedCall(QVOPreRoutedCall& call, int32_t mrdID);
    QVOPreRoutedCall* FindPreRoutedCall(int32_t targetID, int32_t preRouteType, int32_t mrdID);
    // Makes no object for an MRD that has none.
    QVOPreRoutedCall* FindPreRoutedCallByTarget(int32_t targetID, const RouterCallKey& key, int32_t mrdID);
    QVOPreRoutedCall* FindPreRoutedCallByAgent(int32_t agentSkillTargetID, const RouterCallKey& key,
                                               int32_t mrdID);
    QVOPreRoutedCall* FindPreRoutedCallByRouterCallKey(const RouterCallKey& key, int32_t mrdID,
                                                       int32_t sequenceNumber);
    QVOPreRoutedCall* FindPreRoutedCallByKey(const RouterCallKey& key, int32_t sequenceNumber, int32_t mrdID);
    // → the call when the MRD's list held it.
    QVOPreRoutedCall* RemovePreRoutedCall(QVOPreRoutedCall& call, int32_t mrdID);
    void RemoveAllPreRoutedCalls(int32_t mrdID);
    bool HasDelayedPreCallForAgent(int32_t agentSkillTargetID);
    void ProcessDelayedPreCalls();
    void SendDtPreCallsToQTF(int32_t value);
    // The peripheral's periodic monitor: every per-MRD object with pending pre-routed calls whose MRD is
    // configured is aged with the MRD's task start time-out, or the controller's translation route time-out
    // when that is 0; a time-out of 0 ages nothing.
    void MonitorPreRoutedCalls(int32_t translationRouteTimeout);

  private:
    static int32_t BucketOf(int32_t mrdID) {
        return static_cast<int32_t>(static_cast<uint32_t>(mrdID) % kBuckets);
    }

    Peripheral* m_Peripheral = nullptr;
    PeripheralPerform* m_GlobalPeripheralPerformData = nullptr;
    std::vector<std::vector<PeripheralPerform*>> m_Table;
    int32_t m_Count = 0;
};

// The service level threshold and type of an MRD on the peripheral (0 for an unknown MRD without a service
// level object).
int32_t GetMRDServiceLevelThreshold(PeripheralTables& tables, int32_t mrdID);
int32_t GetMRDServiceLevelType(PeripheralTables& tables, int32_t mrdID);
