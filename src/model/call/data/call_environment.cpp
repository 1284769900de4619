/*
 * Looks up the process-wide information block on first use, and finds a peripheral's QTF control
 * block on the peripheral itself or else among the process's blocks.
 */
#include "model/call/data/call_environment.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_state.h"

namespace call_env {

namespace detail {
std::atomic<GlobalInformation*> g_information{nullptr};

GlobalInformation& LookUpInformation() {
    GlobalInformation* information = GetGlobalInformation();
    // The release store pairs with the acquire load in Information(): a thread that sees the
    // pointer also sees what this thread wrote before it.
    g_information.store(information, std::memory_order_release);
    return *information;
}
}  // namespace detail

}  // namespace call_env

#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace call_env {

QTFCtrlBlock* QtfBlockOf(const Peripheral* peripheral) {
    if (peripheral == nullptr) return nullptr;
    if (QTFCtrlBlock* block = peripheral->GetQTFCtrlBlock()) return block;
    QTFCtrlBlocks* blocks = QTFCtrlBlocks::ProcessBlocks();
    if (blocks == nullptr || !blocks->IsInitialized()) return nullptr;
    return blocks->FindByPeripheralClientType(peripheral->GetPeripheralID(), peripheral->GetClientType());
}

}  // namespace call_env
