// What start-up, the settings and the node-manager handler reach in the operations subsystem; it installs
// its object at start-up (controller/seams/installed.h).
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class GlobalObject;

// The trace switches of the two debug-control words by flag bit (0 to 15; a request's state of switch n is
// bit 16 + n); bit 9 of word 2 (the group of the admin tool) switches nothing of its own (null).
using DebugFlagSwitch = void (*)(GlobalObject& global, int32_t on);
const DebugFlagSwitch* DebugFlagSwitches(int word);

// The operations subsystem as start-up, the settings and the node-manager handler reach it.
class OperationsServices {
  public:
    virtual ~OperationsServices() = default;
    // Process-services stop: the reset of the performance counters (the default resets them).
    virtual void ResetPerfCounters();
    // The monitor server: opens the monitor command pipe (registry base from its first "\").
    virtual void StartMonitorServer(const char* /*regBaseFromSlash*/, const char* /*processName*/) {}
    // Initialises the trace meters with the given recording switch (the default sets them up).
    virtual void InitTraceMeters(int32_t value);
    // The admin tool's debug-flag handler: applies a request for debug control word 1 and word 2 (low
    // 16 bits: which flags the request sets; high 16 bits: their values) to the GlobalObject's display and
    // trace switches (the default sets them; so the registry's "DebugControlFlags1" and "DebugControlFlags2"
    // reach the switches).
    virtual void ApplyDebugFlags(uint32_t request1, uint32_t request2);
    // Sends a message whose body is `length` header bytes to the process's own synchronised input
    // (destination 0) → 1 when it was handed to the output, 0 when no message could be made. The default
    // builds it with QVOOutput.
    virtual int SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body, uint32_t length);
};

// The operations console installs the programs' provider (InstallOperationsConsole), which opens the monitor
// command pipe; tests install doubles.
QVO_SEAM(OperationsServices)
