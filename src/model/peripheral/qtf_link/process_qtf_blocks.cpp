#include "model/peripheral/qtf_link/process_qtf_blocks.h"

#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/controller_notifications.h"
#include "controller/seams/qtf_control_blocks.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_recorded_handles.h"
#include "transport/xrb/xrb_client.h"

QTFCtrlBlocks& ProcessQtfBlocks() {
    static QTFCtrlBlocks* blocks = [] {
        static QTFCtrlBlocks made;
        made.SetAsProcessBlocks();  // the blocks a received state brings join these
        made.SetPeripheralFinder([](int32_t peripheralID) -> PeripheralBase* {
            QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
            return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
        });
        made.SetWBXRHook([] { GetGlobalInformation()->SetWBXREnabled(1); });
        SetQtfControlBlocks(&made);
        // The partner side went out of service: every QTF is taken as gone on that side (a peripheral
        // active on it restarts its link on the other) and reported out of service there.
        GetControllerNotifications().partnerOutOfService.Add(
            [](bool partnerSideA) { made.ResetAllClientStatus(partnerSideA ? 1 : 0); });
        return &made;
    }();
    return *blocks;
}

void BuildProcessQtfBlocks() {
    QTFCtrlBlocks& blocks = ProcessQtfBlocks();
    if (blocks.IsInitialized()) return;
    GlobalInformation* info = GetGlobalInformation();
    if (info->IsPlaybackMode()) {
        const std::string regBase = info->GetRegBase();
        blocks.InitPlayback([&regBase](const std::string& name) { return RecordedQtfHandle(regBase, name); });
    } else if (info->IsXRBOut()) {
        blocks.Init([](const std::string& name) { return XRBGetHandle(name.c_str()); });
    } else {
        // Output to the test sink, no XRB clients to ask: the five test blocks, the fifth present here.
        blocks.InitTestBlocks(info->IsSideA() != 0 ? 1 : 0);
    }
}
