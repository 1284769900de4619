#include "controller/operations_services.h"

#include <cstring>

#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "foundation/lnq/meters/trace_meter.h"
#include "transport/qvo_output.h"

void OperationsServices::ResetPerfCounters() {
    GetGlobalInformation()->GetPerfCounters().Reset();
}

void OperationsServices::InitTraceMeters(int32_t value) {
    ::InitTraceMeters(value);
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
