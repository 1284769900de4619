#include "model/call/data/call_environment.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_state.h"

namespace call_env {

namespace {
// The process's information block lives as long as the process: it is looked up once.
GlobalInformation& Information() {
    static GlobalInformation& information = *GetGlobalInformation();
    return information;
}
GlobalObject* Object() {
    return Information().PeekGlobalObject();
}
}  // namespace

uint64_t Now() {
    GlobalObject* object = Object();
    return object != nullptr ? object->GetCurrentTime() : 0;
}
bool TraceCallStatus() {
    GlobalObject* object = Object();
    return object != nullptr && object->GetTraceCallStatus() != 0;
}
bool TraceSimplified() {
    GlobalObject* object = Object();
    return object != nullptr && object->GetTraceSimplified() != 0;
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
