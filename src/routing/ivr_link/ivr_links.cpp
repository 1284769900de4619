/*
 * Maintains the many-to-many links between call managers and IVRs. The lists live in the
 * peripherals themselves: a call manager holds its IVRs and an IVR holds its call managers, so a
 * complete link is two entries. Link and Unlink handle both sides, while the single add and remove
 * methods change one side and leave the other to the caller. Entries keep the order in which they
 * were added, which matters because the relay works with an IVR's first call manager.
 */
#include "routing/ivr_link/ivr_links.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_trace.h"
#include "routing/ivr_link/ivr_link_trace.h"

using ivr_link::Address;
using ivr_link::PIDOf;

// Unlink uses this to tell which side of the links a departing peripheral is on; whatever fails
// the test is treated as an IVR.
bool IsSimplifiedCallManager(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}

bool IsVRUClientType(int32_t clientType) {
    return clientType == kClientTypeVRU || clientType == kClientTypeVRUOther;
}

namespace {

// Compares addresses, not peripheral ids, so two objects with the same id count as different
// entries.
int32_t IndexOf(StdObjectArray& list, const PeripheralBase* entry) {
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (list.GetAt(i) == entry) return i;
    }
    return -1;
}

// Adding twice is harmless: with a list of A and B, adding B again returns 1 with `added` false,
// while adding C returns 2 with `added` true.
int32_t Append(StdObjectArray& list, PeripheralBase& entry, bool& added) {
    const int32_t index = IndexOf(list, &entry);
    added = index < 0;
    if (!added) return index;
    list.Add(&entry);
    return list.GetSize() - 1;
}

// Taking out one entry is enough for lists filled through Append, which lets no duplicate in.
bool RemoveFirst(StdObjectArray& list, const PeripheralBase& entry) {
    const int32_t index = IndexOf(list, &entry);
    if (index < 0) return false;
    list.RemoveAt(index);
    return true;
}

// Builds a separate vector, so a caller can change the links while walking the result. Null slots
// are dropped, so positions may differ from those in the stored list.
IVRLinks::PeripheralList ListOf(StdObjectArray& list) {
    IVRLinks::PeripheralList out;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (auto* p = static_cast<PeripheralBase*>(list.GetAt(i))) out.push_back(p);
    }
    return out;
}

// The cast lets the const queries reach the list through the accessor. What comes back is the live
// list, and changes to it change the peripheral.
StdObjectArray& IVRListOf(const PeripheralBase& p) {
    return const_cast<PeripheralBase&>(p).GetIVRPeripherals();
}
StdObjectArray& AgentListOf(const PeripheralBase& p) {
    return const_cast<PeripheralBase&>(p).GetAgentPeripherals();
}

}  // namespace

// Returns the IVR's position whether it was added now or already there; only a real addition is
// traced.
int32_t IVRLinks::AddIVRPeripheral(PeripheralBase& callManager, PeripheralBase& ivr) {
    bool added = false;
    const int32_t index = Append(IVRListOf(callManager), ivr, added);
    if (added) {
        LNQTraceMessage("AddIVRPeripheral(IVRPID=%d): PeripheralObj=0x%x ADDED to PID=%d PeripheralObj=0x%x",
                        PIDOf(&ivr), Address(&ivr), PIDOf(&callManager), Address(&callManager));
    }
    return index;
}

int32_t IVRLinks::AddAgentPeripheral(PeripheralBase& ivr, PeripheralBase& callManager) {
    bool added = false;
    const int32_t index = Append(AgentListOf(ivr), callManager, added);
    if (added) {
        LNQTraceMessage("AddAgentPeripheral(PID=%d): PeripheralObj=0x%x ADDED to PID=%d PeripheralObj=0x%x",
                        PIDOf(&callManager), Address(&callManager), PIDOf(&ivr), Address(&ivr));
    }
    return index;
}

// Clears the call manager's side only; the IVR still lists the call manager until
// RemoveAgentPeripheral or one of the bulk removals runs.
bool IVRLinks::RemoveIVRPeripheral(PeripheralBase& callManager, PeripheralBase& ivr) {
    if (!RemoveFirst(IVRListOf(callManager), ivr)) return false;
    LNQTraceMessage(
        "RemoveIVRPeripheral(IVRPID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
        PIDOf(&ivr), Address(&ivr), PIDOf(&callManager), Address(&callManager));
    return true;
}

bool IVRLinks::RemoveAgentPeripheral(PeripheralBase& ivr, PeripheralBase& callManager) {
    if (!RemoveFirst(AgentListOf(ivr), callManager)) return false;
    LNQTraceMessage(
        "RemoveAgentPeripheral(PID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
        PIDOf(&callManager), Address(&callManager), PIDOf(&ivr), Address(&ivr));
    return true;
}

void IVRLinks::RemoveAllIVRPeripherals(PeripheralBase& callManager, int32_t flags,
                                       const std::function<void(PeripheralBase&)>& deleteIVR) {
    StdObjectArray& list = IVRListOf(callManager);
    // Each pass takes the head off before doing anything else, so the loop ends even on null
    // slots, and the list no longer names the IVR when `deleteIVR` is called.
    while (list.GetSize() > 0) {
        auto* ivr = static_cast<PeripheralBase*>(list.GetAt(0));
        list.RemoveAt(0);
        if (ivr == nullptr) continue;
        LNQTraceMessage(
            "RemoveAllIVRPeripherals(IVRPID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
            PIDOf(ivr), Address(ivr), PIDOf(&callManager), Address(&callManager));
        // The IVR forgets this call manager too, so that no list names a peripheral that left.
        RemoveFirst(AgentListOf(*ivr), callManager);
        // Must follow the removal above, or the count would still include this call manager. An
        // IVR linked to A and B survives the removal of A with one entry left; removing B brings
        // it to zero, and with `flags` at 1 the callback gets it.
        if (flags == 1 && AgentListOf(*ivr).GetSize() == 0 && deleteIVR) deleteIVR(*ivr);
    }
}

// The mirror of RemoveAllIVRPeripherals without a delete step: a call manager left with no IVR
// stays.
void IVRLinks::RemoveAllAgentPeripherals(PeripheralBase& ivr) {
    StdObjectArray& list = AgentListOf(ivr);
    while (list.GetSize() > 0) {
        auto* callManager = static_cast<PeripheralBase*>(list.GetAt(0));
        list.RemoveAt(0);
        if (callManager == nullptr) continue;
        LNQTraceMessage(
            "RemoveAllAgentPeripherals(PID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
            PIDOf(callManager), Address(callManager), PIDOf(&ivr), Address(&ivr));
        RemoveFirst(IVRListOf(*callManager), ivr);
    }
}

// Appends to `out` without clearing it and returns only the number added: with two entries already
// there and three call managers, `out` ends with five and the result is 3.
int32_t IVRLinks::GetAgentPeripheralList(const PeripheralBase& ivr, PeripheralList& out) const {
    const PeripheralList list = AgentPeripheralsOf(ivr);
    out.insert(out.end(), list.begin(), list.end());
    return static_cast<int32_t>(list.size());
}

IVRLinks::PeripheralList IVRLinks::IVRPeripheralsOf(const PeripheralBase& callManager) const {
    return ListOf(IVRListOf(callManager));
}

IVRLinks::PeripheralList IVRLinks::AgentPeripheralsOf(const PeripheralBase& ivr) const {
    return ListOf(AgentListOf(ivr));
}

// Null when the IVR has no call manager, which callers must check. Unlike the list queries, this
// reads slot 0 as it is and doesn't skip a null entry.
PeripheralBase* IVRLinks::FirstAgentPeripheral(const PeripheralBase& ivr) const {
    StdObjectArray& list = AgentListOf(ivr);
    return list.GetSize() > 0 ? static_cast<PeripheralBase*>(list.GetAt(0)) : nullptr;
}

// Can be repeated for a linked pair, since each side ignores an entry it already has.
void IVRLinks::Link(PeripheralBase& callManager, PeripheralBase& ivr) {
    AddIVRPeripheral(callManager, ivr);
    AddAgentPeripheral(ivr, callManager);
}

// `flags` and `deleteIVR` matter only when a call manager leaves, as only then can an IVR lose its
// last one.
void IVRLinks::Unlink(PeripheralBase& removed, int32_t flags,
                      const std::function<void(PeripheralBase&)>& deleteIVR) {
    if (IsSimplifiedCallManager(removed.GetClientType())) {
        RemoveAllIVRPeripherals(removed, flags, deleteIVR);
        return;
    }
    // Walks a copy of the IVR's list to take it out of each call manager's list. The call after
    // the loop then finds those entries gone and has just the IVR's own list to empty.
    for (PeripheralBase* callManager : AgentPeripheralsOf(removed))
        RemoveIVRPeripheral(*callManager, removed);
    RemoveAllAgentPeripherals(removed);
}
