// Seam for the XRB client's performance counters: the client tells the monitor when it registers, starts
// and stops. The installed default does nothing; the counters and their thread come with their own work.
#pragma once

#include <cstdint>

class XrbPerfMonitor {
  public:
    virtual ~XrbPerfMonitor() = default;
    // At registration, with the client's EnablePerformanceMonitor setting.
    virtual void Setup(const char* /*registryBase*/, const char* /*clientName*/, uint32_t /*enabled*/) {}
    // When the receive loop starts → 1 when the monitor runs (or has nothing to run).
    virtual int Start() { return 1; }
    // When the client stops.
    virtual void Stop() {}
};

// The installed monitor (not owned); null restores the do-nothing default.
void XrbSetPerfMonitor(XrbPerfMonitor* monitor);
XrbPerfMonitor& XrbGetPerfMonitor();
