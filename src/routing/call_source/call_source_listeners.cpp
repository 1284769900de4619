#include "routing/call_source/call_source_listeners.h"

#include "controller/qvo_ctrl_block.h"
#include "routing/call_source/vru_component.h"

namespace {

// The tables are not transferred: a received block files its filed components again, in list order.
void RefileReceivedComponents(QVOCtrlBlock& block) {
    ObjectList& list = block.GetVRUComponentList();
    for (StdObjectBase* element = list.first; element != nullptr; element = list.Next(element)) {
        auto* component = static_cast<VRUComponent*>(element);
        for (int32_t table = 0; table < VRUComponent::kTableCount; ++table) {
            const int32_t bucket = component->GetBucket(table);
            if (bucket != -1) block.GetVRUComponentTable(table).Add(bucket, component);
        }
    }
}

}  // namespace

void InstallCallSourceListeners() {
    static const bool installed = [] {
        TableSetUpListeners().Add([](QVOCtrlBlock& block) { VRUComponent::SetUpTables(block); });
        ReceivedBlockListeners().Add(RefileReceivedComponents);
        return true;
    }();
    (void)installed;
}
