#include "routing/call_source/call_source_listeners.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"

namespace {

// The tables are not transferred: a received block files every component of its list again, in list order.
void RefileReceivedComponents(QVOCtrlBlock& block) {
    ObjectList& list = block.GetVRUComponentList();
    for (StdObjectBase* element = list.first; element != nullptr; element = list.Next(element))
        static_cast<VRUComponent*>(element)->RefileReceived(block);
}

// A peripheral that leaves the configuration takes its waiting VRU components and its dialogue ids with it:
// neither an arriving IVR call nor a router message is handed to it once it is deleted.
void ForgetPeripheral(PeripheralBase& peripheral) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return;
    DeletePeripheralVRUComponents(*block, &peripheral);
    DeletePeripheralDialogIDs(*block, &peripheral);
}

}  // namespace

void InstallCallSourceListeners() {
    static const bool installed = [] {
        TableSetUpListeners().Add([](QVOCtrlBlock& block) { VRUComponent::SetUpTables(block); });
        ReceivedBlockListeners().Add(RefileReceivedComponents);
        PeripheralWipeListeners().Add(ForgetPeripheral);
        return true;
    }();
    (void)installed;
}
