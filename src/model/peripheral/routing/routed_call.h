// One pending route request of a routing client (RoutedCallObj) and the free list its routing client takes
// them from (RoutedCallObjPool). A routed call is chained through its one link either in the pool's free
// list or in its routing client's pending list, never both. Both classes travel with the peripheral to the
// partner side by state transfer. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/router_call_key.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

// The peripheral connection of a routed call (call id -1: the request has no call).
struct RoutedConnection {
    int32_t callID = -1;
    std::string deviceID;
    int32_t deviceIDType = -1;
};

class RoutedCallObj : public StdObject {
    DECLARE_STD_CLASS(RoutedCallObj)
  public:
    RoutedCallObj() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // A fresh request: the cross-reference id, the connection (none: cleared), registered now (controller
    // time in ms), no translation route, router call key, invocation, cleared mark or CTI id.
    void Initialize(int32_t crossReferenceID, const RoutedConnection* connection, uint32_t nowMs);

    int32_t GetCrossReferenceID() const { return m_CrossReferenceID; }
    int32_t GetCallID() const { return m_Connection.callID; }
    const RoutedConnection& GetConnection() const { return m_Connection; }
    void SetConnection(const RoutedConnection& connection) { m_Connection = connection; }
    uint32_t GetRouteRequestTime() const { return m_RouteRequestTime; }
    int32_t GetTRPeripheralTargetID() const { return m_TRPeripheralTargetID; }
    void SetTRPeripheralTargetID(int32_t id) { m_TRPeripheralTargetID = id; }
    bool HasTranslationRouteTarget() const { return m_TRPeripheralTargetID != -1; }
    const RouterCallKey& GetRouterCallKey() const { return m_RouterCallKey; }
    void SetRouterCallKey(const RouterCallKey& key) { m_RouterCallKey = key; }
    void SetRouterCallKey(int32_t dateOfCall, int32_t routerCallID) {
        m_RouterCallKey = {dateOfCall, routerCallID};
    }
    int32_t GetTPInvokeID() const { return m_TPInvokeID; }
    void SetTPInvokeID(int32_t id) { m_TPInvokeID = id; }
    bool IsCleared() const { return m_Cleared != 0; }
    void SetCleared(bool cleared = true) { m_Cleared = cleared ? 1 : 0; }
    int32_t GetCTICrossReferenceID() const { return m_CTICrossReferenceID; }
    void SetCTICrossReferenceID(int32_t id) { m_CTICrossReferenceID = id; }
    // The local time of the registration (ms); not transferred.
    uint32_t GetRequestTick() const { return m_RequestTick; }

    int32_t m_CrossReferenceID = 0;
    RoutedConnection m_Connection;
    uint32_t m_RouteRequestTime = 0;
    int32_t m_TRPeripheralTargetID = -1;
    RouterCallKey m_RouterCallKey;
    int32_t m_TPInvokeID = 0;
    int32_t m_Cleared = 0;
    ObjectLink m_ThreadedList;
    int32_t m_CTICrossReferenceID = -1;
    uint32_t m_RequestTick = 0;
};

// The offset of RoutedCallObj::m_ThreadedList, for the lists that chain routed calls.
int32_t RoutedCallLinkOffset();

class RoutedCallObjPool : public StdObject {
    DECLARE_STD_CLASS(RoutedCallObjPool)
  public:
    static constexpr int32_t kMaxNumPoolObjects = 128;
    static constexpr int32_t kNumToGrowBy = 16;

    RoutedCallObjPool();
    RoutedCallObjPool(int32_t maxNumPoolObjects, int32_t numToGrowBy);
    // Deletes the free routed calls.
    ~RoutedCallObjPool() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // A routed call initialised for the request, growing the pool first when the free list is empty; none
    // (traced under mask 0x1) when growth yields nothing.
    RoutedCallObj* Allocate(int32_t crossReferenceID, const RoutedConnection* connection, uint32_t nowMs);
    // Creates m_NumToGrowBy registered routed calls at the tail of the free list; the maximum is advisory
    // (passing it is traced under mask 0x1).
    void ExpandPool();
    // Unlinks the head of the free list; none (category-4 trace) when it is empty.
    RoutedCallObj* RemoveFromPool();
    // Appends the routed call at the tail of the free list; with more than m_NumToGrowBy free, the one freed
    // longest ago is deleted.
    void Free(RoutedCallObj* routedCall);

    int32_t GetMaxNumPoolObjects() const { return m_MaxNumPoolObjects; }
    int32_t GetNumToGrowBy() const { return m_NumToGrowBy; }
    int32_t GetNumAvailable() const { return m_NumAvailable; }
    int32_t GetNumAllocated() const { return m_NumAllocated; }

    int32_t m_MaxNumPoolObjects = kMaxNumPoolObjects;
    int32_t m_NumToGrowBy = kNumToGrowBy;
    int32_t m_NumAvailable = 0;
    int32_t m_NumAllocated = 0;
    ObjectList m_PoolList;
};
