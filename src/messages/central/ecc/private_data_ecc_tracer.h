// The tracer of the ECC bindata that CSTA private data carries: an ExpandedCallContext is loaded with the
// bindata and traces its variables. Installed by the program at start-up (InstallPrivateDataECCTracer).
#pragma once

#include "messages/peripheral/csta/csta_private_data.h"

class PrivateDataECCTracer : public ExpandedCallContextTracer {
  public:
    int TraceECCBindata(int32_t length, const uint8_t* bindata) override;
};

void InstallPrivateDataECCTracer();
