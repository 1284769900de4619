#include "model/call/call_pool.h"

#include <algorithm>

#include "controller/control_block_part.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/peripheral/peripheral.h"

IMPLEMENT_STD_CLASS(CallPool, StdObject)

namespace {

// Whether the call is still marked as filed in one of its peripheral's tables or lists (read from its own
// status flags; the usual freed call was unfiled when it ended).
bool MarkedAsFiled(const Call& call) {
    return call.IsPeripheralActiveCall() || call.IsPendingClearedCall() || call.IsPendingWrapupDataCall() ||
           call.IsPendingRNAAbortCall();
}

// The calls in use keep their order (it is transferred). A call is appended in place while the array has
// room; a call that ends is most often the last one taken, which leaves the array as its last element
// without a search or a move.
void AppendInUse(StdObjectArray& inUse, Call* call) {
    if (inUse.m_pData != nullptr && inUse.m_nSize >= 0 && inUse.m_nSize < inUse.m_nMaxSize) {
        inUse.m_pData[inUse.m_nSize++] = call;
    } else {
        inUse.Add(call);
    }
}

// False when the call is not in the array.
bool RemoveInUse(StdObjectArray& inUse, const Call* call) {
    const int32_t size = inUse.GetSize();
    if (size > 0 && inUse.m_pData[size - 1] == call) {
        inUse.m_nSize = size - 1;
        return true;
    }
    const int32_t index = inUse.Find(call);
    if (index < 0) return false;
    inUse.RemoveAt(index);
    return true;
}

}  // namespace

CallPool::CallPool() {
    m_PoolList.linkOffset = MemberOffsetOf(&Call::m_FreeList);
}

CallPool::CallPool(Peripheral* peripheral) : CallPool() {
    init(kMaxNumPoolObjects, kNumToGrowBy, peripheral);
}

CallPool::~CallPool() {
    if (m_Peripheral != nullptr && m_Peripheral->GetCallPoolPart().Get() == this)
        m_Peripheral->GetCallPoolPart().Clear();
    while (StdObjectBase* call = m_PoolList.RemoveHead()) DestroyObject(call);
    // The calls in use go with the pool only when the peripheral goes; its tables forget them first, and
    // while all of them still live, they let go of each other's conference links, so that none is reached
    // through a party after it went.
    for (int32_t i = 0; i < m_InUse.GetSize(); ++i)
        static_cast<Call*>(m_InUse.GetAt(i))->ForgetConferenceLinks();
    for (int32_t i = 0; i < m_InUse.GetSize(); ++i) {
        auto* call = static_cast<Call*>(m_InUse.GetAt(i));
        if (m_Peripheral != nullptr) m_Peripheral->Calls().RemoveReferenceToDeadCall(*call);
        DestroyObject(call);
    }
    m_InUse.RemoveAll();
}

void CallPool::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    AddField(&m_Peripheral, FT_OBJECT_REF, static_cast<int32_t>(sizeof(void*)), "m_Peripheral",
             &Peripheral::StaticClassInfo());
    STD_FIELD(m_MaxNumPoolObjects, FT_LONG);
    STD_FIELD(m_NumToGrowBy, FT_LONG);
    STD_FIELD(m_NumAvailable, FT_LONG);
    STD_FIELD(m_NumAllocated, FT_LONG);
    STD_FIELD(m_PoolList, FT_OBJECT_LIST);
    AddField(&m_InUse, FT_EMBEDDED, 0, "m_InUse");
    (void)withStatics;
}

void CallPool::init(int32_t max, int32_t growBy, Peripheral* peripheral) {
    m_MaxNumPoolObjects = max;
    m_NumToGrowBy = std::max(1, growBy);
    m_Peripheral = peripheral;
    m_NumAvailable = 0;
    m_NumAllocated = 0;
}

Call* CallPool::GetCallInUse(int32_t index) const {
    return index >= 0 && index < m_InUse.GetSize() ? static_cast<Call*>(m_InUse.GetAt(index)) : nullptr;
}

CallPool* CallPool::Find(Peripheral& peripheral) {
    return peripheral.GetCallPoolPart().Get();
}

CallPool* CallPool::FindOrCreate(Peripheral& peripheral) {
    if (CallPool* pool = Find(peripheral)) return pool;
    InstallPart<CallPool>();
    auto* pool = new CallPool(&peripheral);
    pool->Register();
    *peripheral.GetCallPoolPart().Slot() = pool;
    return pool;
}

void CallPool::DeletePoolOf(Peripheral& peripheral) {
    CallPool* pool = Find(peripheral);
    peripheral.GetCallPoolPart().Clear();
    if (pool != nullptr) DestroyObject(pool);
}

void CallPool::ExpandPool() {
    if (m_NumToGrowBy + m_NumAllocated > m_MaxNumPoolObjects && call_env::TraceMaskBit(0x40)) {
        LNQTraceMessage(
            "CallPool::ExpandPool - Expanding beyound configured limits Max %d NumAlloc %d on "
            "peripheral %d.",
            m_MaxNumPoolObjects, m_NumToGrowBy + m_NumAllocated,
            m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
    }
    for (int32_t i = 0; i < m_NumToGrowBy; ++i) {
        auto* call = new Call(m_Peripheral);
        call->Register();
        m_PoolList.AddTail(call);
        ++m_NumAvailable;
        ++m_NumAllocated;
    }
}

Call* CallPool::RemoveFromPool() {
    StdObjectBase* head = m_PoolList.RemoveHead();
    if (head == nullptr) {
        QVOTraceMessage(FAIL_CALL, "CallPool::RemoveFromPool - call not found!");
        return nullptr;
    }
    --m_NumAvailable;
    return static_cast<Call*>(head);
}

Call* CallPool::Allocate(int32_t callID) {
    if (m_PoolList.IsEmpty()) ExpandPool();
    Call* call = m_PoolList.IsEmpty() ? nullptr : RemoveFromPool();
    if (call == nullptr) {
        const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage("Failure expanding expanding CallPool for Peripheral %d.", peripheralID);
        QVOTraceMessage(FAIL_CALL,
                        "CallPool::Allocate:: Failed to allocate call from Peripheral %d CallPool.",
                        peripheralID);
        return nullptr;
    }
    // A free call was reset when it was freed (or made).
    call->InitializeFromReset(callID);
    AppendInUse(m_InUse, call);
    return call;
}

bool CallPool::Free(Call* call) {
    if (call == nullptr) return false;
    if (call->GetReferenceCount() > 1) {
        LNQTraceMessage(
            "CallPool::Free(): This call object SHOULD NOT BE FREED: still owned by other lists: "
            "therefore RETURNING HERE : CALL-ID: %d, Call pointer: %p, ref-count: %d, ownerMask: %d",
            call->GetCallID(), static_cast<const void*>(call), call->GetReferenceCount(),
            static_cast<int32_t>(call->GetReferenceHolders()));
        return false;
    }
    if (!RemoveInUse(m_InUse, call)) {
        LNQTraceMessage("CallPool::Free - Call %d (0x%p) is not a call in use of this pool",
                        call->GetCallID(), static_cast<const void*>(call));
        return false;
    }
    // A call still marked as filed leaves its peripheral's tables before it is reused.
    if (m_Peripheral != nullptr && MarkedAsFiled(*call))
        m_Peripheral->Calls().RemoveReferenceToDeadCall(*call);
    // Its trunks and consultation links go before the reset (a terminated call has released its trunks).
    call->ClearTrunk(1);
    call->ClearConsultationLinks();
    call->SetTrunk(nullptr);
    call->SetOutboundTrunk(nullptr);
    call->Initialize(-1, 0);
    m_PoolList.AddTail(call);
    ++m_NumAvailable;
    if (m_NumAvailable <= m_NumToGrowBy) return true;
    // More free calls than a growth step: the oldest free call goes.
    StdObjectBase* oldest = m_PoolList.RemoveHead();
    if (oldest == nullptr) {
        QVOTraceMessage(FAIL_CALL, "CallPool::Free - callToFree not found!");
        return true;
    }
    auto* surplus = static_cast<Call*>(oldest);
    surplus->RemoveReference(0);
    if (surplus->GetReferenceCount() == 0) DestroyObject(surplus);
    --m_NumAvailable;
    --m_NumAllocated;
    return true;
}
