/*
 * Keeps two mirrored maps of links between call managers and IVRs: one lists the IVRs of a call
 * manager, the other the call managers of an IVR. The Add and Remove methods for a single pair
 * change one map each, so a full link needs both, which Link does. Unlink clears a peripheral from
 * both maps and, on request, hands IVRs left without a call manager to a callback for deletion.
 * The maps hold plain pointers and own nothing, so a peripheral must be unlinked while it is still
 * alive.
 */
#include "kqwide/ivr_link/ivr_links.h"

#include <algorithm>

#include "foundation/lnq/lnq_trace.h"
#include "kqwide/ivr_link/ivr_link_trace.h"

using ivr_link::Address;
using ivr_link::PIDOf;

// The accepted values are not a range: 53 gives false. Unlink relies on this answer alone to
// decide which side of the links a peripheral is on.
bool IsSimplifiedCallManager(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}

bool IsVRUClientType(int32_t clientType) {
    return clientType == kClientTypeVRU || clientType == kClientTypeVRUOther;
}

namespace {

// ListOf returns a reference, so an owner without an entry needs a list that outlives the call.
const IVRLinks::PeripheralList kEmpty;

// Returns the position of the entry, whether it was just added or already there, so a pointer
// occurs at most once in a list. A later removal shifts the entries behind it, so do not keep the
// index.
int32_t Append(IVRLinks::PeripheralList& list, PeripheralBase& entry) {
    auto found = std::find(list.begin(), list.end(), &entry);
    if (found != list.end()) return static_cast<int32_t>(found - list.begin());
    list.push_back(&entry);
    return static_cast<int32_t>(list.size() - 1);
}

bool RemoveFirst(IVRLinks::PeripheralList& list, PeripheralBase& entry) {
    auto found = std::find(list.begin(), list.end(), &entry);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

const IVRLinks::PeripheralList& ListOf(const std::map<const PeripheralBase*, IVRLinks::PeripheralList>& lists,
                                       const PeripheralBase& owner) {
    auto found = lists.find(&owner);
    return found != lists.end() ? found->second : kEmpty;
}

}  // namespace

int32_t IVRLinks::AddIVRPeripheral(PeripheralBase& callManager, PeripheralBase& ivr) {
    auto& list = m_IVRPeripheralList[&callManager];
    const size_t before = list.size();
    const int32_t index = Append(list, ivr);
    // The index cannot tell a new entry from a duplicate, so the size is compared to trace real
    // additions only.
    if (list.size() != before) {
        LNQTraceMessage("AddIVRPeripheral(IVRPID=%d): PeripheralObj=0x%x ADDED to PID=%d PeripheralObj=0x%x",
                        PIDOf(&ivr), Address(&ivr), PIDOf(&callManager), Address(&callManager));
    }
    return index;
}

int32_t IVRLinks::AddAgentPeripheral(PeripheralBase& ivr, PeripheralBase& callManager) {
    auto& list = m_AgentPeripheralList[&ivr];
    const size_t before = list.size();
    const int32_t index = Append(list, callManager);
    if (list.size() != before) {
        LNQTraceMessage("AddAgentPeripheral(PID=%d): PeripheralObj=0x%x ADDED to PID=%d PeripheralObj=0x%x",
                        PIDOf(&callManager), Address(&callManager), PIDOf(&ivr), Address(&ivr));
    }
    return index;
}

// Changes the call manager's side only. When the last IVR goes, the empty list stays in the map.
bool IVRLinks::RemoveIVRPeripheral(PeripheralBase& callManager, PeripheralBase& ivr) {
    auto found = m_IVRPeripheralList.find(&callManager);
    if (found == m_IVRPeripheralList.end() || !RemoveFirst(found->second, ivr)) return false;
    LNQTraceMessage(
        "RemoveIVRPeripheral(IVRPID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
        PIDOf(&ivr), Address(&ivr), PIDOf(&callManager), Address(&callManager));
    return true;
}

bool IVRLinks::RemoveAgentPeripheral(PeripheralBase& ivr, PeripheralBase& callManager) {
    auto found = m_AgentPeripheralList.find(&ivr);
    if (found == m_AgentPeripheralList.end() || !RemoveFirst(found->second, callManager)) return false;
    LNQTraceMessage(
        "RemoveAgentPeripheral(PID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
        PIDOf(&callManager), Address(&callManager), PIDOf(&ivr), Address(&ivr));
    return true;
}

// With flags equal to 1, an IVR that loses its last call manager is passed to deleteIVR. If A
// lists X and Y, X knows only A, and Y knows A and B, then X is deleted and Y stays with B.
void IVRLinks::RemoveAllIVRPeripherals(PeripheralBase& callManager, int32_t flags,
                                       const std::function<void(PeripheralBase&)>& deleteIVR) {
    auto found = m_IVRPeripheralList.find(&callManager);
    if (found == m_IVRPeripheralList.end()) return;
    // The list is moved out and its entry erased before the loop, so a callback that changes the
    // maps cannot invalidate the iteration.
    PeripheralList list = std::move(found->second);
    m_IVRPeripheralList.erase(found);
    for (PeripheralBase* ivr : list) {
        LNQTraceMessage(
            "RemoveAllIVRPeripherals(IVRPID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
            PIDOf(ivr), Address(ivr), PIDOf(&callManager), Address(&callManager));
        // The IVR forgets this call manager too, so that a deleted IVR leaves no list behind.
        auto agents = m_AgentPeripheralList.find(ivr);
        if (agents != m_AgentPeripheralList.end()) RemoveFirst(agents->second, callManager);
        // A missing entry and an empty list both count as having no call manager, since removing
        // single links leaves empty lists behind.
        const bool orphan = agents == m_AgentPeripheralList.end() || agents->second.empty();
        if (flags == 1 && orphan) {
            // The entry goes before the callback, because its key is the pointer to the IVR about
            // to be deleted.
            m_AgentPeripheralList.erase(ivr);
            if (deleteIVR) deleteIVR(*ivr);
        }
    }
}

// Clears the IVR's side only; the call managers' lists may still name this IVR. Unlink therefore
// removes it from those lists first.
void IVRLinks::RemoveAllAgentPeripherals(PeripheralBase& ivr) {
    auto found = m_AgentPeripheralList.find(&ivr);
    if (found == m_AgentPeripheralList.end()) return;
    PeripheralList list = std::move(found->second);
    m_AgentPeripheralList.erase(found);
    for (PeripheralBase* callManager : list) {
        LNQTraceMessage(
            "RemoveAllAgentPeripherals(PID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
            PIDOf(callManager), Address(callManager), PIDOf(&ivr), Address(&ivr));
    }
}

// Appends to out without clearing it and returns the number added: with 2 entries already in out
// and 3 call managers, out ends with 5 and the result is 3.
int32_t IVRLinks::GetAgentPeripheralList(const PeripheralBase& ivr, PeripheralList& out) const {
    const PeripheralList& list = AgentPeripheralsOf(ivr);
    out.insert(out.end(), list.begin(), list.end());
    return static_cast<int32_t>(list.size());
}

const IVRLinks::PeripheralList& IVRLinks::IVRPeripheralsOf(const PeripheralBase& callManager) const {
    return ListOf(m_IVRPeripheralList, callManager);
}

const IVRLinks::PeripheralList& IVRLinks::AgentPeripheralsOf(const PeripheralBase& ivr) const {
    return ListOf(m_AgentPeripheralList, ivr);
}

// Additions go to the end and removals keep the order, so this is the longest-standing link, or
// null when there is none.
PeripheralBase* IVRLinks::FirstAgentPeripheral(const PeripheralBase& ivr) const {
    const PeripheralList& list = AgentPeripheralsOf(ivr);
    return list.empty() ? nullptr : list.front();
}

void IVRLinks::Link(PeripheralBase& callManager, PeripheralBase& ivr) {
    AddIVRPeripheral(callManager, ivr);
    AddAgentPeripheral(ivr, callManager);
}

void IVRLinks::Unlink(PeripheralBase& removed, int32_t flags,
                      const std::function<void(PeripheralBase&)>& deleteIVR) {
    if (IsSimplifiedCallManager(removed.GetClientType())) {
        // Scanning all agent lists also catches an IVR that names this call manager but is absent
        // from its IVR list. RemoveFirst alters the lists, not the map, so the loop stays valid.
        for (auto& [ivr, agents] : m_AgentPeripheralList) {
            if (RemoveFirst(agents, removed)) {
                LNQTraceMessage(
                    "RemoveAgentPeripheral(PID=%d): PeripheralObj=0x%x REMOVED from PID=%d "
                    "PeripheralObj=0x%x",
                    PIDOf(&removed), Address(&removed), PIDOf(ivr), Address(ivr));
            }
        }
        // The agent lists no longer name `removed`; an IVR left with none is an orphan.
        auto found = m_IVRPeripheralList.find(&removed);
        if (found == m_IVRPeripheralList.end()) return;
        PeripheralList list = std::move(found->second);
        m_IVRPeripheralList.erase(found);
        for (PeripheralBase* ivr : list) {
            LNQTraceMessage(
                "RemoveAllIVRPeripherals(IVRPID=%d): PeripheralObj=0x%x REMOVED from PID=%d "
                "PeripheralObj=0x%x",
                PIDOf(ivr), Address(ivr), PIDOf(&removed), Address(&removed));
            if (flags == 1 && AgentPeripheralsOf(*ivr).empty()) {
                m_AgentPeripheralList.erase(ivr);
                if (deleteIVR) deleteIVR(*ivr);
            }
        }
        return;
    }
    // Any other client type is handled as an IVR; flags and deleteIVR play no part here.
    for (auto& [callManager, ivrs] : m_IVRPeripheralList) {
        if (RemoveFirst(ivrs, removed)) {
            LNQTraceMessage(
                "RemoveIVRPeripheral(IVRPID=%d): PeripheralObj=0x%x REMOVED from PID=%d PeripheralObj=0x%x",
                PIDOf(&removed), Address(&removed), PIDOf(callManager), Address(callManager));
        }
    }
    RemoveAllAgentPeripherals(removed);
}
