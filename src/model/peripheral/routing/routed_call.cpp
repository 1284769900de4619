/*
 * Lends out objects that each hold one pending route request and takes them back for reuse.
 * Allocate pops the head of the free list, growing the pool when it is empty, and Initialize
 * overwrites what the last request left. Free appends at the tail and drops the head when more
 * than m_NumToGrowBy are free. The free list and a client's pending list chain through the same
 * link, so an object must be out of one before it enters the other.
 */
#include "model/peripheral/routing/routed_call.h"

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"

IMPLEMENT_STD_CLASS(RoutedCallObj, StdObject)
IMPLEMENT_STD_CLASS(RoutedCallObjPool, StdObject)

namespace {

constexpr uint32_t kCategoryPoolViolation = 4;

}  // namespace

// Worked out on the first call and kept; the pool's list and the pending list must use the same
// value.
int32_t RoutedCallLinkOffset() {
    static const int32_t offset = MemberOffsetOf(&RoutedCallObj::m_ThreadedList);
    return offset;
}

// ---- RoutedCallObj ----

void RoutedCallObj::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_CrossReferenceID, FT_LONG);
    AddField(&m_Connection.callID, FT_LONG, sizeof(int32_t), "m_Connection.m_CallID");
    AddField(&m_Connection.deviceID, FT_STD_STRING, static_cast<int32_t>(sizeof(std::string)),
             "m_Connection.m_DeviceID");
    AddField(&m_Connection.deviceIDType, FT_LONG, sizeof(int32_t), "m_Connection.m_DeviceIDType");
    STD_FIELD(m_RouteRequestTime, FT_ULONG);
    STD_FIELD(m_TRPeripheralTargetID, FT_LONG);
    AddField(&m_RouterCallKey, FT_OPAQUE, 8, "m_RouterCallKey");
    STD_FIELD(m_TPInvokeID, FT_LONG);
    STD_FIELD(m_Cleared, FT_BOOL);
    STD_FIELD(m_ThreadedList, FT_OBJECT_LINK);
    STD_FIELD(m_CTICrossReferenceID, FT_LONG);
    (void)withStatics;
}

// Sets each data field, because a pooled object still holds its last request; m_ThreadedList is
// left alone, as it belongs to the lists. A null connection gives call id -1, an empty device id
// and type -1.
void RoutedCallObj::Initialize(int32_t crossReferenceID, const RoutedConnection* connection, uint32_t nowMs) {
    m_CrossReferenceID = crossReferenceID;
    m_Connection = connection != nullptr ? *connection : RoutedConnection{};
    m_RouteRequestTime = nowMs;
    m_RequestTick = nowMs;
    m_TRPeripheralTargetID = -1;
    m_CTICrossReferenceID = -1;
    m_RouterCallKey = {};
    m_TPInvokeID = 0;
    m_Cleared = 0;
}

// ---- RoutedCallObjPool ----

RoutedCallObjPool::RoutedCallObjPool() {
    m_PoolList.linkOffset = RoutedCallLinkOffset();
}

RoutedCallObjPool::RoutedCallObjPool(int32_t maxNumPoolObjects, int32_t numToGrowBy)
    : m_MaxNumPoolObjects(maxNumPoolObjects), m_NumToGrowBy(numToGrowBy) {
    m_PoolList.linkOffset = RoutedCallLinkOffset();
}

// Reaches only what is in the free list, so calls still pending must be given back through Free
// first.
RoutedCallObjPool::~RoutedCallObjPool() {
    while (StdObjectBase* routedCall = m_PoolList.RemoveHead()) DestroyObject(routedCall);
    m_NumAvailable = 0;
}

void RoutedCallObjPool::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MaxNumPoolObjects, FT_LONG);
    STD_FIELD(m_NumToGrowBy, FT_LONG);
    STD_FIELD(m_NumAvailable, FT_LONG);
    STD_FIELD(m_NumAllocated, FT_LONG);
    STD_FIELD(m_PoolList, FT_OBJECT_LIST);
    (void)withStatics;
}

void RoutedCallObjPool::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_PoolList.linkOffset = RoutedCallLinkOffset();
}

RoutedCallObj* RoutedCallObjPool::Allocate(int32_t crossReferenceID, const RoutedConnection* connection,
                                           uint32_t nowMs) {
    // A growth step of 0 or less adds nothing, so the list is tested again after growing.
    if (m_PoolList.IsEmpty()) ExpandPool();
    if (m_PoolList.IsEmpty()) {
        if ((LNQGetTraceMask() & 0x1) != 0) LNQTraceMessage("Failure expanding RoutedCallObjPool pool.");
        return nullptr;
    }
    RoutedCallObj* routedCall = RemoveFromPool();
    if (routedCall != nullptr) routedCall->Initialize(crossReferenceID, connection, nowMs);
    return routedCall;
}

void RoutedCallObjPool::ExpandPool() {
    // With a maximum of 128 and a step of 16, growing from 112 to 128 passes silently; growing
    // from 128 to 144 is traced but still happens.
    if (m_MaxNumPoolObjects < m_NumToGrowBy + m_NumAllocated && (LNQGetTraceMask() & 0x1) != 0)
        LNQTraceMessage(
            "RoutedCallObjPool::ExpandPool - Expanding beyound configured limits Max %d NumAlloc %d.",
            m_MaxNumPoolObjects, m_NumToGrowBy + m_NumAllocated);
    for (int32_t i = 0; i < m_NumToGrowBy; ++i) {
        auto* routedCall = new RoutedCallObj();
        routedCall->Register();
        m_PoolList.AddTail(routedCall);
        ++m_NumAvailable;
        ++m_NumAllocated;
    }
}

RoutedCallObj* RoutedCallObjPool::RemoveFromPool() {
    StdObjectBase* head = m_PoolList.RemoveHead();
    if (head == nullptr) {
        QVOTraceMessage(kCategoryPoolViolation, "RoutedCallObjPool::RemoveFromPool - pool list violation!");
        return nullptr;
    }
    --m_NumAvailable;
    return static_cast<RoutedCallObj*>(head);
}

void RoutedCallObjPool::Free(RoutedCallObj* routedCall) {
    if (routedCall == nullptr) return;
    m_PoolList.AddTail(routedCall);
    ++m_NumAvailable;
    // With a step of 16, a 17th free object makes the head go and leaves 16. With a step of 0 the
    // object just freed can itself be destroyed, so callers must not touch it after Free.
    if (m_NumAvailable <= m_NumToGrowBy) return;
    StdObjectBase* oldest = m_PoolList.RemoveHead();
    if (oldest == nullptr) {
        QVOTraceMessage(kCategoryPoolViolation, "RoutedCallObjPool::Free - pool list violation!");
        return;
    }
    DestroyObject(oldest);
    --m_NumAvailable;
    --m_NumAllocated;
}
