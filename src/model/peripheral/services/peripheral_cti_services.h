// The CTI clients' third-party requests of a peripheral, as the peripheral reaches them. The default does
// nothing; the providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class Peripheral;

// A CTI server connection that is present: its CTI server number and XRB handle.
struct PresentCTIServer {
    int32_t number = 0;
    uint8_t xrbHandle = 255;
};

// The third-party requests of the CTI clients.
class PeripheralCtiServices {
  public:
    virtual ~PeripheralCtiServices() = default;
    // The pending third-party requests of the peripheral fail.
    virtual void FailPendingRequests(Peripheral& /*peripheral*/) {}
    // The active CTI servers are told that the peripheral is PROCESSOR_OFFLINE.
    virtual void ReportProcessorOffline(Peripheral& /*peripheral*/) {}
    // The CTI server connections that are present, in block order.
    virtual std::vector<PresentCTIServer> PresentCTIServers() { return {}; }
};
// The programs install the CTI control blocks as the provider (InstallCtiBlocks): they name the present
// CTI servers; the third-party invocation map wraps them (InstallTPServices) and fails the peripheral's
// pending requests. The PROCESSOR_OFFLINE report keeps its default (no CTI server told) until the CTI
// server's peripheral reports are built (tests install doubles).
QVO_SEAM(PeripheralCtiServices)
