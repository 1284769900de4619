/*
 * Lets the call model use VRU components it holds only as StdObjectBase; an object of another type
 * is answered with null, -1 or empty text, or left unchanged. A component and its calls point at
 * each other, and much of the code keeps those links consistent: UnlinkCall and ForgetCall clear
 * the component's side only, while Delete clears both sides before destroying it. The control
 * block that lists the components is fetched at each use, because it may be absent.
 */
#include "routing/ivr_link/providers/vru_component_links.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/call/call.h"
#include "model/call/seams/call_vru.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"
#include "routing/ivr_link/ivr_link_trace.h"

namespace {

// The cast reads the object's runtime type, so the object must still be alive; ForgetCall, which
// may be given a stale pointer, does not use it.
VRUComponent* AsComponent(StdObjectBase& object) {
    return dynamic_cast<VRUComponent*>(&object);
}

QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

class ComponentLinks : public VRUComponents {
  public:
    Call* GetIVRCall(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? component->m_IVRCall : nullptr;
    }
    Call* GetWLKCall(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? component->m_WLKCall : nullptr;
    }
    int32_t GetPeripheralID(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? ivr_link::PIDOf(component->GetPeripheral()) : -1;
    }
    std::string GetCallingNumber(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? component->GetANI() : std::string();
    }
    std::string GetCalledNumber(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? component->GetDN() : std::string();
    }
    std::string GetLabel(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? component->GetLabel() : std::string();
    }
    int32_t GetTRPeripheralTargetID(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? component->GetTRTargetID() : -1;
    }
    std::string GetOriginalCallingNumber(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        return component != nullptr ? component->GetOrigANI() : std::string();
    }
    void SetOriginalCallingNumber(StdObjectBase& object, const std::string& number) override {
        if (VRUComponent* component = AsComponent(object)) component->SetOrigANI(Block(), number);
    }
    void Delete(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        if (component == nullptr) return;
        QVOCtrlBlock* block = Block();
        // Only a component marked as filed is taken out of the block's tables, and this must
        // happen while the object still exists.
        if (block != nullptr && (component->GetStatus() & VRUComponent::kFiled) != 0)
            RemoveVRUComponent(*block, component);
        // The callers keep the calls: they are let go before the component goes, so none is ended.
        for (Call** slot : {&component->m_WLKCall, &component->m_IVRCall}) {
            Call* call = *slot;
            *slot = nullptr;
            // A call that has meanwhile taken another component keeps that newer link; only the
            // slot here is emptied.
            if (call != nullptr && call->GetVRUComponent() == component) call->ClearVRUComponent();
        }
        // The caller's reference is dead after this line.
        DestroyObject(component);
    }
    // The two slots are tested separately, so a call held in both is dropped from both. The call's
    // own pointer to the component is not touched.
    void UnlinkCall(StdObjectBase& object, Call& call) override {
        VRUComponent* component = AsComponent(object);
        if (component == nullptr) return;
        if (component->m_IVRCall == &call) component->m_IVRCall = nullptr;
        if (component->m_WLKCall == &call) component->m_WLKCall = nullptr;
    }
    // Only a component of the control block's list is touched: the call's link may name one gone.
    bool ForgetCall(StdObjectBase* object, Call& call) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr || object == nullptr) return false;
        ObjectList& list = block->GetVRUComponentList();
        // The search compares addresses and does not dereference the given pointer, so one that is
        // no longer listed simply yields false.
        for (StdObjectBase* element = list.first; element != nullptr; element = list.Next(element)) {
            if (element != object) continue;
            // The unchecked cast relies on the list holding nothing but VRUComponents.
            auto* component = static_cast<VRUComponent*>(element);
            if (component->m_IVRCall == &call) component->m_IVRCall = nullptr;
            if (component->m_WLKCall == &call) component->m_WLKCall = nullptr;
            // True means no call is left: with IVR call A and call-manager call B, forgetting A
            // gives false and forgetting B then gives true. The component stays listed either way.
            return component->m_IVRCall == nullptr && component->m_WLKCall == nullptr;
        }
        return false;
    }
    bool LinksNoCall(StdObjectBase& object) override {
        VRUComponent* component = AsComponent(object);
        // An object of another type links no call, so it answers true.
        return component == nullptr || (component->m_IVRCall == nullptr && component->m_WLKCall == nullptr);
    }
    void ReKey(StdObjectBase& object, Call& call, int32_t /*oldCallID*/) override {
        VRUComponent* component = AsComponent(object);
        // The new id is read from the call, which must therefore already carry it. A change of the
        // IVR call's id is ignored.
        if (component != nullptr && component->m_WLKCall == &call)
            component->SetWLKCallID(Block(), call.GetCallID());
    }
};

}  // namespace

void InstallVRUComponentLinks() {
    // Built on the first install and reused by later ones, so the pointer handed over stays the
    // same.
    static ComponentLinks links;
    SetVRUComponents(&links);
}
