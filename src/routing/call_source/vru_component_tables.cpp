/*
 * Files VRU components in the control block's tables and component list, takes them out again, and
 * looks them up by text or ID key. Filing and unfiling are guarded by the kFiled status bit and
 * reach the tables through the bucket numbers held by the component, so those numbers and the
 * tables have to change together. The finders end in one shared walk over a single bucket, given a
 * hash and an exact comparison for the kind of key. The dumps read the list and the dialogue array
 * without changing them.
 */
#include "routing/call_source/vru_component_tables.h"

#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/vru_component.h"

namespace {

// Gives -1 for a component without a peripheral, so the warnings below can be traced for it too.
int32_t PeripheralIDOf(const VRUComponent* component) {
    return component->GetPeripheral() != nullptr ? component->GetPeripheral()->GetPeripheralID() : -1;
}

// Unequal keys can share a bucket, so the matcher has to compare the full key: with 37 buckets the
// IDs 5 and 42 both fall in bucket 5.
template <class Matches>
int32_t Search(QVOCtrlBlock& block, int32_t table, int32_t bucket, VRUComponentArray& result, uint32_t mask,
               Matches&& matches) {
    result.clear();
    ObjectList& list = block.GetVRUComponentTable(table).GetBucket(bucket);
    for (StdObjectBase* element = list.first; element != nullptr; element = list.Next(element)) {
        auto* component = static_cast<VRUComponent*>(element);
        // One common bit is enough: a mask of 0x21 accepts a status of 0x01 or 0x20. A mask of 0
        // finds nothing.
        if ((component->GetStatus() & mask) != 0 && matches(*component)) result.push_back(component);
    }
    return static_cast<int32_t>(result.size());
}

int32_t SearchText(QVOCtrlBlock& block, int32_t table, const char* text, VRUComponentArray& result,
                   uint32_t mask, const std::string& (VRUComponent::*key)() const) {
    // Cleared before the null check, so that a reused array does not keep the hits of an earlier
    // search.
    result.clear();
    if (text == nullptr) return 0;
    return Search(block, table, HashText37(text), result, mask,
                  [&](const VRUComponent& c) { return std::strcmp((c.*key)().c_str(), text) == 0; });
}

int32_t SearchID(QVOCtrlBlock& block, int32_t table, int32_t id, VRUComponentArray& result, uint32_t mask,
                 int32_t (VRUComponent::*key)() const) {
    // The remainder is taken on the unsigned value so that a negative ID still gives a valid
    // bucket: with 37 buckets, -2 becomes 4294967294 and falls in bucket 5, where a signed
    // remainder would be -2.
    const int32_t bucket = static_cast<int32_t>(static_cast<uint32_t>(id) % VRUComponent::kBuckets);
    return Search(block, table, bucket, result, mask,
                  [&](const VRUComponent& c) { return (c.*key)() == id; });
}

}  // namespace

bool TraceSimplifiedCalls() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Without a global object the setting cannot be read, and the traces count as off.
    if (global == nullptr) return false;
    const int32_t type = global->GetClientType();
    return (type == 51 || type == 52) && global->GetTraceSimplified() != 0;
}

void HashInVRUComponent(QVOCtrlBlock& block, VRUComponent* component, int32_t renew) {
    if (component == nullptr) return;
    // This clears the bit alone and unlinks nothing, so renew is meant for a component whose
    // earlier entries are already gone; otherwise the steps below would add it a second time.
    if (renew != 0) component->ClearStatusBits(VRUComponent::kFiled);
    if ((component->GetStatus() & VRUComponent::kFiled) != 0) {
        if (TraceSimplifiedCalls()) {
            LNQTraceMessage(
                "QVOCtrlBlock::HashInVRUComponent !!!WARNING!!! - Trying to Queue  for VRUComponent:0x%x on "
                "PID: "
                "%d that is already Queued.",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(component)), PeripheralIDOf(component));
        }
        return;
    }
    for (int32_t table = 0; table < VRUComponent::kTableCount; ++table) {
        const int32_t bucket = component->GetBucket(table);
        // A bucket of -1 means the key is unset. The component is then missing from that table
        // only and still goes into the list.
        if (bucket != -1) block.GetVRUComponentTable(table).Add(bucket, component);
    }
    block.GetVRUComponentList().AddTail(component);
    // The bit and the block pointer are set together here and reset together in
    // RemoveVRUComponent, so a filed component knows which block holds its entries.
    component->SetStatusBits(VRUComponent::kFiled);
    component->m_FiledIn = &block;
}

void RemoveVRUComponent(QVOCtrlBlock& block, VRUComponent* component) {
    if (component == nullptr) return;
    // Stops a second removal from unlinking an element that is in no table or list.
    if ((component->GetStatus() & VRUComponent::kFiled) == 0) {
        if (TraceSimplifiedCalls()) {
            LNQTraceMessage(
                "QVOCtrlBlock::RemoveVRUComponent !!!WARNING!!! - Trying to UnQueue for VRUComponent:0x%x on "
                "PID: "
                "%d that is already UnQueued.",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(component)), PeripheralIDOf(component));
        }
        return;
    }
    for (int32_t table = 0; table < VRUComponent::kTableCount; ++table) {
        // The bucket comes from the component, not from its key, so it must still be the one the
        // component was filed under in this table.
        const int32_t bucket = component->GetBucket(table);
        if (bucket != -1) block.GetVRUComponentTable(table).Remove(bucket, component);
    }
    block.GetVRUComponentList().Unlink(component);
    component->ClearStatusBits(VRUComponent::kFiled);
    component->m_FiledIn = nullptr;
}

int32_t DeletePeripheralVRUComponents(QVOCtrlBlock& block, const PeripheralBase* peripheral) {
    if (peripheral == nullptr) return 0;
    // Collected first and deleted in a second loop, because the walk needs each element still
    // linked when it asks the list for the next one.
    VRUComponentArray doomed;
    ObjectList& list = block.GetVRUComponentList();
    for (StdObjectBase* element = list.first; element != nullptr; element = list.Next(element)) {
        auto* component = static_cast<VRUComponent*>(element);
        if (component->GetPeripheral() == peripheral) doomed.push_back(component);
    }
    for (VRUComponent* component : doomed) {
        // Unfiling comes first, so no search can return the component while it lets go of its
        // calls. Deletion comes last, since both other steps use the object.
        RemoveVRUComponent(block, component);
        component->DropCalls();
        DestroyObject(component);
    }
    // The pointers in the array are dead by now; only their number is used.
    return static_cast<int32_t>(doomed.size());
}

// The four text searches differ only in the table and the getter they pass. The two must belong to
// the same key, or the walk compares one field in the buckets of another.
int32_t FindVRUComponentsByANI(QVOCtrlBlock& block, const char* ani, VRUComponentArray& result,
                               uint32_t mask) {
    return SearchText(block, VRUComponent::kCallingParty, ani, result, mask, &VRUComponent::GetANI);
}
int32_t FindVRUComponentsByOrigANI(QVOCtrlBlock& block, const char* ani, VRUComponentArray& result,
                                   uint32_t mask) {
    return SearchText(block, VRUComponent::kOrigCallingParty, ani, result, mask, &VRUComponent::GetOrigANI);
}
int32_t FindVRUComponentsByDN(QVOCtrlBlock& block, const char* dn, VRUComponentArray& result, uint32_t mask) {
    return SearchText(block, VRUComponent::kCalledParty, dn, result, mask, &VRUComponent::GetDN);
}
int32_t FindVRUComponentsByLabel(QVOCtrlBlock& block, const char* label, VRUComponentArray& result,
                                 uint32_t mask) {
    return SearchText(block, VRUComponent::kLabel, label, result, mask, &VRUComponent::GetLabel);
}
int32_t FindVRUComponentsByAgent(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result, uint32_t mask) {
    result.clear();
    // The value -1 stands for an unset ID, which has no bucket, so there is nothing to walk.
    if (id == -1) return 0;
    return SearchID(block, VRUComponent::kAgent, id, result, mask, &VRUComponent::GetAgentSkillTargetID);
}
int32_t FindVRUComponentsByRouterCallID(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result,
                                        uint32_t mask) {
    result.clear();
    if (id == -1) return 0;
    return SearchID(block, VRUComponent::kRouterCall, id, result, mask, &VRUComponent::GetRouterCallID);
}
int32_t FindVRUComponentsByTRTarget(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result,
                                    uint32_t mask) {
    result.clear();
    // Here 0 counts as unset as well, while the agent and router call searches do look up 0.
    if (id == -1 || id == 0) return 0;
    return SearchID(block, VRUComponent::kTranslationRoute, id, result, mask, &VRUComponent::GetTRTargetID);
}
int32_t FindVRUComponentsByWLKCallID(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result,
                                     uint32_t mask) {
    result.clear();
    if (id == -1 || id == 0) return 0;
    return SearchID(block, VRUComponent::kWLKCall, id, result, mask, &VRUComponent::GetWLKCallID);
}

std::string DumpVRUComponents(QVOCtrlBlock& block) {
    std::string text = VRUComponent::DumpHeader();
    CallSourceCalls& calls = GetCallSourceCalls();
    ObjectList& list = block.GetVRUComponentList();
    for (StdObjectBase* element = list.first; element != nullptr; element = list.Next(element)) {
        auto* component = static_cast<VRUComponent*>(element);
        // The component refers to its calls, and the call source turns these references into the
        // IDs to print.
        text +=
            component->DumpLine(calls.GetCallID(component->m_IVRCall), calls.GetCallID(component->m_WLKCall));
    }
    return text;
}

std::string DumpDialogIDs(QVOCtrlBlock& block, uint64_t now) {
    std::string text = DialogID::DumpHeader();
    StdObjectArray& list = block.GetDialogList();
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        // An entry that is null or of another type fails the cast and gets no line.
        if (auto* entry = dynamic_cast<DialogID*>(list.GetAt(i))) text += entry->DumpLine(now);
    }
    return text;
}
