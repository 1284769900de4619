#include "controller/operations_services.h"

#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "foundation/lnq/meters/trace_meter.h"
#include "transport/qvo_output.h"

void OperationsServices::ResetPerfCounters() {
    GetGlobalInformation()->GetPerfCounters().Reset();
}

void OperationsServices::InitTraceMeters(int32_t value) {
    ::InitTraceMeters(value);
}

namespace {

using FlagSetter = void (GlobalObject::*)(int32_t);

// The switches of the two debug-control words, by flag bit (0 to 15; the state is bit 16 + n). Bit 9 of
// word 2 switches nothing.
const FlagSetter kWord1Switches[16] = {
    &GlobalObject::SetDisplayRealTimeMsg,      &GlobalObject::SetDisplayHalfHourMsg,
    &GlobalObject::SetDisplayAgentChanges,     &GlobalObject::SetDisplayRCMeters,
    &GlobalObject::SetDisplayRouteMsg,         &GlobalObject::SetTraceRCMessages,
    &GlobalObject::SetDisplaySkillGroupData,   &GlobalObject::SetDisplayClosedCallInd,
    &GlobalObject::SetDisplayCSTACallEventMsg, &GlobalObject::SetTraceQTFMsg,
    &GlobalObject::SetTraceVKTMessages,        &GlobalObject::SetTraceICMessages,
    &GlobalObject::SetTraceQVOMessages,        &GlobalObject::SetTraceXRBMessages,
    &GlobalObject::SetTracePDMessages,         &GlobalObject::SetDisplayPassThruRecords};
const FlagSetter kWord2Switches[16] = {&GlobalObject::SetTraceCTIMsg,
                                       &GlobalObject::SetTraceTPMessages,
                                       &GlobalObject::SetTracePhysicalController,
                                       &GlobalObject::SetTracePeripheral,
                                       &GlobalObject::SetTraceDailyData,
                                       &GlobalObject::SetTraceMissingData,
                                       &GlobalObject::SetTraceTaskEvents,
                                       &GlobalObject::SetTraceDiskIO,
                                       &GlobalObject::SetTraceSimplified,
                                       nullptr,
                                       &GlobalObject::SetTraceNCT,
                                       &GlobalObject::SetTraceAutoConfigMessages,
                                       &GlobalObject::SetTraceDefault,
                                       &GlobalObject::SetTraceCallStatus,
                                       &GlobalObject::SetTraceECCVars,
                                       &GlobalObject::SetTracePeriphVars};

void ApplyWord(GlobalObject& global, uint32_t request, const FlagSetter (&switches)[16]) {
    for (int bit = 0; bit < 16; ++bit) {
        if ((request & (1u << bit)) == 0 || switches[bit] == nullptr) continue;
        (global.*switches[bit])((request >> (16 + bit)) & 1u);
    }
}

}  // namespace

void OperationsServices::ApplyDebugFlags(uint32_t request1, uint32_t request2) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr) return;
    ApplyWord(*global, request1, kWord1Switches);
    ApplyWord(*global, request2, kWord2Switches);
}

int OperationsServices::SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body,
                                       uint32_t length) {
    // The output starts its message when it is made: the body is reserved in that message.
    QVOOutput output(0, messageClass, messageType);
    uint8_t* header = output.ReserveHeader(static_cast<int32_t>(length));
    if (header == nullptr) return 0;
    std::memcpy(header, body, length);
    output.Flush();
    return 1;
}

QVO_SEAM_DEFINE(OperationsServices)
