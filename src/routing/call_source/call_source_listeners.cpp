#include "routing/call_source/call_source_listeners.h"

#include "controller/qvo_ctrl_block.h"
#include "routing/call_source/vru_component.h"

namespace {

// The tables are not transferred: a received block files every component of its list again, in list order.
void RefileReceivedComponents(QVOCtrlBlock& block) {
    ObjectList& list = block.GetVRUComponentList();
    for (StdObjectBase* element = list.first; element != nullptr; element = list.Next(element))
        static_cast<VRUComponent*>(element)->RefileReceived(block);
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
