/*
 * Supplies the default behaviour of the controller's replaceable services and the process-wide
 * holders through which callers reach them. A Get function returns what its holder gives at that
 * moment, so a caller that asks again at each use follows a later Set. The defaults make plain
 * base objects, reset the counters, send through QVOOutput or, for the intake, build a fresh model
 * and return.
 */
#include "controller/controller_seams.h"

#include <cstring>

#include "controller/controller_settings.h"
#include "controller/controller_timer.h"
#include "controller/global_information.h"
#include "controller/installed.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/object/timer_master.h"
#include "transport/qvo_output.h"

PeripheralBase* PeripheralFactory::Create(int32_t peripheralID, const char* name, int32_t clientType) {
    return new PeripheralBase(peripheralID, name, clientType);
}

void OperationsServices::ResetPerfCounters() {
    GetGlobalInformation()->GetPerfCounters().Reset();
}

int OperationsServices::SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body,
                                       uint32_t length) {
    // The output starts its message when it is made: the body is reserved in that message.
    QVOOutput output(0, messageClass, messageType);
    // The body travels as header bytes, so it must be copied before Flush. With no header reserved
    // there is nothing to copy into, and 0 tells the caller that nothing was sent.
    uint8_t* header = output.ReserveHeader(static_cast<int32_t>(length));
    if (header == nullptr) return 0;
    std::memcpy(header, body, length);
    output.Flush();
    return 1;
}

ControllerTimer* ControllerTimerServices::Create(int32_t kind) {
    return new ControllerTimer(kind);
}

void ControllerIntake::Start() {
    GlobalInformation* info = GetGlobalInformation();
    RegisterTimers();
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    // GetQVOCB is dereferenced here, so the control block must exist by now; the settings then
    // replace the defaults it was created with.
    ApplyControllerSettingsFromRegistry(*info->GetQVOCB(), info->GetRegBase());
}

namespace {

Installed<QtfControlBlocks> g_QtfControlBlocks;
Installed<PeripheralFactory> g_PeripheralFactory;
Installed<ControllerTimerServices> g_TimerServices;
Installed<ControllerIntake> g_ControllerIntake;

}  // namespace

QtfControlBlocks& GetQtfControlBlocks() {
    return g_QtfControlBlocks.Get();
}
void SetQtfControlBlocks(QtfControlBlocks* blocks) {
    g_QtfControlBlocks.Set(blocks);
}
PeripheralFactory& GetPeripheralFactory() {
    return g_PeripheralFactory.Get();
}
void SetPeripheralFactory(PeripheralFactory* factory) {
    g_PeripheralFactory.Set(factory);
}
ControllerTimerServices& GetControllerTimerServices() {
    return g_TimerServices.Get();
}
void SetControllerTimerServices(ControllerTimerServices* services) {
    g_TimerServices.Set(services);
}
ControllerIntake& GetControllerIntake() {
    return g_ControllerIntake.Get();
}
void SetControllerIntake(ControllerIntake* intake) {
    g_ControllerIntake.Set(intake);
}

QVO_SEAM_DEFINE(OperationsServices)
QVO_SEAM_DEFINE(DiskWriter)
QVO_SEAM_DEFINE(QexService)
QVO_SEAM_DEFINE(HistoryFiles)
