/*
 * Each trace uses a fresh local context, so nothing carries over between calls, and a refused
 * image returns its code before any variable is traced.
 */
#include "messages/central/ecc/private_data_ecc_tracer.h"

#include "messages/central/ecc/ecc_errors.h"
#include "messages/central/ecc/expanded_call_context.h"

int PrivateDataECCTracer::TraceECCBindata(int32_t length, const uint8_t* bindata) {
    ecc::ExpandedCallContext context;
    const int32_t result = context.SetECCBindata(length, bindata);
    if (result != ecc::ECC_ERROR_SUCCESS) return result;
    context.TraceVariables();
    return 0;
}

void InstallPrivateDataECCTracer() {
    // Static because it is installed by address and has to outlive this call.
    static PrivateDataECCTracer tracer;
    SetExpandedCallContextTracer(&tracer);
}
