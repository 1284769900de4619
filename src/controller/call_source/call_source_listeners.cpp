/*
 * Registers VRUComponent's table set-up as a listener exactly once, since repeated calls skip the
 * static local's initialiser.
 */
#include "controller/call_source/call_source_listeners.h"

#include "controller/call_source/vru_component.h"
#include "controller/qvo_ctrl_block.h"

void InstallCallSourceListeners() {
    static const bool installed = [] {
        TableSetUpListeners().Add([](QVOCtrlBlock& block) { VRUComponent::SetUpTables(block); });
        return true;
    }();
    (void)installed;
}
