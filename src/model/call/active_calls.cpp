/*
 * Answers the lookups of active calls by walking the peripheral's call pool and passing over the
 * calls without the PeripheralActiveCall flag. That flag alone makes a call active here, so adding
 * and removing keep it in step with the kHolderActiveCalls reference and file nothing elsewhere.
 * The finders end the walk at their first match, while collecting sees the walk through.
 */
#include "model/call/active_calls.h"

#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/peripheral/peripheral.h"

QVO_SEAM_DEFINE(ActiveCallTable)

namespace {

// `visit` returns true to go on and false to stop. An inactive call answers true without being
// visited, and a peripheral without a pool has nothing to visit.
template <class Visit>
void ForEachActive(Peripheral& peripheral, Visit visit) {
    CallPool* pool = CallPool::Find(peripheral);
    if (pool == nullptr) return;
    pool->ForEachCall([&visit](Call& call) { return !call.IsPeripheralActiveCall() || visit(call); });
}

}  // namespace

Call* ActiveCallTable::FindCall(Peripheral& peripheral, int32_t callID) {
    Call* found = nullptr;
    ForEachActive(peripheral, [&](Call& call) {
        if (call.GetCallID() != callID) return true;
        found = &call;
        return false;
    });
    return found;
}

void ActiveCallTable::CollectCalls(Peripheral& peripheral, int32_t callID, std::vector<Call*>* calls) {
    ForEachActive(peripheral, [&](Call& call) {
        if (call.GetCallID() == callID) calls->push_back(&call);
        return true;
    });
}

Call* ActiveCallTable::FindCallByConnectionID(Peripheral& peripheral, int32_t eventType,
                                              const CSTAConnectionRecord& connection) {
    (void)eventType;
    Call* found = nullptr;
    ForEachActive(peripheral, [&](Call& call) {
        // A connection carrying another call id than the call itself is not matched here;
        // FindCallBySourceOrDestination leaves this test out.
        if (call.GetCallID() != connection.callID) return true;
        const bool source = call.GetSourceConnection().Compare(&connection) == 0;
        const bool destination = call.GetDestinationConnection().Compare(&connection) == 0;
        if (source || destination) {
            found = &call;
            return false;
        }
        return true;
    });
    return found;
}

Call* ActiveCallTable::FindCallBySourceOrDestination(Peripheral& peripheral,
                                                     const CSTAConnectionRecord& connection) {
    Call* found = nullptr;
    ForEachActive(peripheral, [&](Call& call) {
        if (call.GetSourceConnection().Compare(&connection) != 0 &&
            call.GetDestinationConnection().Compare(&connection) != 0)
            return true;
        found = &call;
        return false;
    });
    return found;
}

void ActiveCallTable::AddActiveCall(Peripheral& /*peripheral*/, Call& call) {
    // A second filing is ignored, so an active call holds one reference for it and one removal
    // undoes it.
    if (call.IsPeripheralActiveCall()) return;
    call.AddReference(kHolderActiveCalls);
    call.SetFlag(CallFlag::PeripheralActiveCall);
}

void ActiveCallTable::RemoveActiveCall(Peripheral& /*peripheral*/, Call& call) {
    if (!call.IsPeripheralActiveCall()) return;
    call.ClearFlag(CallFlag::PeripheralActiveCall);
    call.RemoveReference(kHolderActiveCalls);
}
