#include "model/call/data/call_environment.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_state.h"

namespace call_env {

namespace detail {
std::atomic<GlobalInformation*> g_information{nullptr};

GlobalInformation& LookUpInformation() {
    GlobalInformation* information = GetGlobalInformation();
    g_information.store(information, std::memory_order_release);
    return *information;
}
}  // namespace detail

namespace {
GlobalInformation& Information() {
    GlobalInformation* information = detail::g_information.load(std::memory_order_acquire);
    return information != nullptr ? *information : detail::LookUpInformation();
}
GlobalObject* Object() {
    return detail::Object();
}
}  // namespace

uint64_t Now() {
    GlobalObject* object = Object();
    return object != nullptr ? object->GetCurrentTime() : 0;
}
bool DisplayCSTACallEventMsg() {
    GlobalObject* object = Object();
    return object != nullptr && object->GetDisplayCSTACallEventMsg() != 0;
}
bool TracePeriphVars() {
    GlobalObject* object = Object();
    return object != nullptr && object->GetTracePeriphVars() != 0;
}
int32_t KQClientType() {
    return Information().GetClientType();
}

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
