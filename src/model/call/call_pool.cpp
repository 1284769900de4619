#include "model/call/call_pool.h"

#include <algorithm>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"

IMPLEMENT_STD_CLASS(CallPool, StdObject)

CallPool::CallPool(Peripheral* peripheral) : m_Peripheral(peripheral) {}

CallPool::~CallPool() {
    if (m_Peripheral != nullptr && m_Peripheral->GetCallPoolPart().Get() == this)
        m_Peripheral->GetCallPoolPart().Clear();
    for (StdObjectArray* calls : {&m_InUse, &m_Free}) {
        for (int32_t i = 0; i < calls->GetSize(); ++i) delete calls->GetAt(i);
        calls->RemoveAll();
    }
}

void CallPool::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    AddField(&m_Peripheral, FT_OBJECT_REF, static_cast<int32_t>(sizeof(void*)), "m_Peripheral",
             &Peripheral::StaticClassInfo());
    AddField(&m_InUse, FT_EMBEDDED, 0, "m_InUse");
    AddField(&m_Free, FT_EMBEDDED, 0, "m_Free");
    (void)withStatics;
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

Call* CallPool::Allocate(int32_t callID) {
    Call* call = nullptr;
    if (m_Free.GetSize() > 0) {
        const int32_t last = m_Free.GetSize() - 1;
        call = static_cast<Call*>(m_Free.GetAt(last));
        m_Free.RemoveAt(last);
    } else {
        call = new Call(m_Peripheral);
        call->Register();
    }
    call->Initialize(callID, 0);
    m_InUse.Add(call);
    return call;
}

bool CallPool::Free(Call* call) {
    if (call == nullptr) return false;
    const int32_t index = m_InUse.Find(call);
    if (index < 0) {
        LNQTraceMessage("CallPool::Free - Call %d (0x%p) is not a call in use of this pool",
                        call->GetCallID(), static_cast<const void*>(call));
        return false;
    }
    if (call->GetReferenceCount() > 1) {
        LNQTraceMessage("CallPool::Free - Call %d still referenced (count %d, holders 0x%x)",
                        call->GetCallID(), call->GetReferenceCount(), call->GetReferenceHolders());
        return false;
    }
    m_InUse.RemoveAt(index);
    call->Initialize(-1, 0);
    m_Free.Add(call);
    return true;
}

void CallPool::ForEachCall(const std::function<bool(Call&)>& visit) const {
    for (int32_t i = 0; i < m_InUse.GetSize(); ++i) {
        if (!visit(*static_cast<Call*>(m_InUse.GetAt(i)))) return;
    }
}
