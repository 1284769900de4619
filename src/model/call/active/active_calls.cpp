#include "model/call/active/active_calls.h"

#include "model/call/call.h"
#include "model/peripheral/calls/peripheral_call_filing.h"
#include "model/peripheral/peripheral.h"

QVO_SEAM_DEFINE(ActiveCallTable)

namespace {

// The lists hold only the calls of the call model.
Call* AsCall(PeripheralCall* call) {
    return static_cast<Call*>(call);
}

ConnectionKey KeyOfRecord(const CSTAConnectionRecord& connection) {
    ConnectionKey key;
    key.callID = connection.callID;
    key.deviceID = connection.deviceID;
    key.deviceIDType = connection.deviceIDType == 1 ? 1 : 0;
    return key;
}

}  // namespace

Call* ActiveCallTable::FindCall(Peripheral& peripheral, int32_t callID) {
    return AsCall(peripheral.Calls().FindCall(callID));
}

void ActiveCallTable::CollectCalls(Peripheral& peripheral, int32_t callID, std::vector<Call*>* calls) {
    // The bucket of the call id, in order (as the peripheral's own collection walks it).
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return;
    const auto& bucket = peripheral.Calls().ActiveCalls()[static_cast<size_t>(index)];
    for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
        if (AsCall(at)->GetCallID() == callID) calls->push_back(AsCall(at));
    }
}

namespace {

// The walk of FindCallNamedByCallID from the first call of a bucket (out of line: a call id without calls,
// as a new call's, is answered without a frame).
[[gnu::noinline]] Call* CallNamedInBucket(PeripheralCall* head, int32_t callID,
                                          bool (*names)(const Call& call, int32_t callID)) {
    Call* last = nullptr;
    for (PeripheralCall* at = head; at != nullptr; at = at->PeripheralLink().next) {
        Call* call = AsCall(at);
        if (call->GetCallID() != callID) continue;
        const bool controller = call->IsConferenceControllerCall();
        // Conference parties are kept by the conference logic; without them the controller stands.
        if (controller && last == nullptr) return call;
        if (!controller && names(*call, callID)) return call;
        last = call;
    }
    return last;
}

}  // namespace

Call* ActiveCallTable::FindCallNamedByCallID(Peripheral& peripheral, int32_t callID,
                                             bool (*names)(const Call& call, int32_t callID)) {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return nullptr;
    PeripheralCall* head = peripheral.Calls().ActiveCalls()[static_cast<size_t>(index)].Head();
    return head != nullptr ? CallNamedInBucket(head, callID, names) : nullptr;
}

Call* ActiveCallTable::FindCallByConnectionID(Peripheral& peripheral, int32_t eventType,
                                              const CSTAConnectionRecord& connection) {
    (void)eventType;
    const int32_t index = CallHashIndex(connection.callID);
    if (index < 0) return nullptr;
    const auto& bucket = peripheral.Calls().ActiveCalls()[static_cast<size_t>(index)];
    for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
        Call* call = AsCall(at);
        if (call->GetCallID() != connection.callID) continue;
        // Either end names the call (the comparisons have no effects): the destination first, which most
        // events of a call's life name (the agent's end).
        if (call->GetDestinationConnection().Compare(&connection) == 0 ||
            call->GetSourceConnection().Compare(&connection) == 0)
            return call;
    }
    return nullptr;
}

Call* ActiveCallTable::FindCallBySourceOrDestination(Peripheral& peripheral,
                                                     const CSTAConnectionRecord& connection) {
    // Either side may carry another call id than the call (a transferred or consulted call): every
    // bucket is searched, a conference controller answering with its party of the connection.
    for (const auto& bucket : peripheral.Calls().ActiveCalls()) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            Call* call = AsCall(at);
            if (call->IsConferenceControllerCall() && call->GetCallID() == connection.callID) {
                if (PeripheralCall* party = call->FindConferenceParty(KeyOfRecord(connection)))
                    return AsCall(party);
            }
            if (call->GetSourceConnection().Compare(&connection) == 0 ||
                call->GetDestinationConnection().Compare(&connection) == 0)
                return call;
        }
    }
    return nullptr;
}

void ActiveCallTable::AddActiveCall(Peripheral& peripheral, Call& call) {
    peripheral.Calls().AddActiveCallOf(call);
}

void ActiveCallTable::RemoveActiveCall(Peripheral& peripheral, Call& call) {
    if (!call.IsPeripheralActiveCall()) return;
    peripheral.Calls().RemoveActiveCall(&call);
}
