// The filing of a call in its peripheral's active table for a call of a class the caller knows: the steps
// of PeripheralCallLists::AddActiveCall and HashOutActiveCall, written once for any call class. The lists'
// own entries take them for PeripheralCall (each question to the call a virtual call); the call model takes
// them for its final Call, whose questions are then direct calls, most of them inlined. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/peripheral_base/peripheral_base.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call_lists.h"

template <class C>
void PeripheralCallLists::AddActiveCallOf(C& call) {
    const int32_t callID = call.GetCallID();
    if (callID == -1) [[unlikely]] {
        TraceActiveCallRefused(call, callID, 0);
        return;
    }
    if (call.IsPeripheralActiveCall()) [[unlikely]] {
        TraceActiveCallRefused(call, callID, 1);
        return;
    }
    // A new call is held by nothing but its own reference: there is no list to take it out of.
    if (call.GetReferenceCount() > 1 && !HashOutFromOtherLists(&call)) {
        TraceActiveCallRefused(call, callID, 2);
        return;
    }
    // A bucket without calls holds no older call of the ID to move away (the usual new call).
    CallChain<PeripheralCall>& bucket = m_ActiveCalls[static_cast<size_t>(CallHashIndex(callID))];
    if (bucket.Head() == nullptr) {
        File(bucket, call);
    } else {
        HashInActiveCall(call, callID);
    }
    // The holder bit is taken after an older network consult call of the ID moved away; nothing there
    // reads it.
    const ActiveFilingFacts facts = call.JoinActiveTable();
    if (!facts.shadowCallData && !(facts.mediaRoutingDomainID == 1 && m_Owner.GetClientType() == 47)) {
        GetCallsInProgressStatistics().AddToCallsInProgress(m_Owner, facts.mediaRoutingDomainID, 1);
    }
    ++m_NumCalls;
    CountActiveCall(true);
}

template <class C>
void PeripheralCallLists::HashOutActiveCallOf(C& call) {
    const int32_t index = CallHashIndex(call.GetCallID());
    if (index >= 0) m_ActiveCalls[static_cast<size_t>(index)].Unlink(call);
    const ActiveFilingFacts facts = call.LeaveActiveTable();
    if (!facts.shadowCallData) {
        GetCallsInProgressStatistics().AddToCallsInProgress(m_Owner, facts.mediaRoutingDomainID, -1);
    }
    --m_NumCalls;
    CountActiveCall(false);
}
