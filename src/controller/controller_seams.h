// Interfaces through which the controller's start-up and control block reach subsystems that lie above
// the controller (QTF and CTI control blocks, the peripheral model, the controller timers' actions, the
// operations services, the message intake). Each has a default that does nothing (or the least that
// keeps the process consistent); the subsystem implements the interface and installs its object at
// start-up, before QVOMain::Execute runs. Installed objects are not owned; null restores the default.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/installed.h"

class ControllerTimer;
class PeripheralBase;
class QTFCtrlBlock;  // one per configured QTF process, built by the QTF subsystem
class StdObjectBase;

// QTF control blocks (one per configured QTF process).
class QtfControlBlocks {
  public:
    virtual ~QtfControlBlocks() = default;
    // The block configured for the peripheral ID, or none.
    virtual QTFCtrlBlock* Allocate(int32_t /*peripheralID*/) { return nullptr; }
    // Gives back the block of a peripheral that is removed.
    virtual void Release(QTFCtrlBlock* /*block*/) {}
    // Peripheral IDs of the blocks whose client type is 13, in list order.
    virtual std::vector<int32_t> SimplifiedVRUPeripheralIDs() { return {}; }
};

// Creates the peripheral objects of the control block's peripheral table.
class PeripheralFactory {
  public:
    virtual ~PeripheralFactory() = default;
    // A new, unregistered peripheral; the default makes a PeripheralBase.
    virtual PeripheralBase* Create(int32_t peripheralID, const char* name, int32_t clientType);
};

// Creates the control block's timers by kind (1 to 31) and receives their expiries.
class ControllerTimerServices {
  public:
    virtual ~ControllerTimerServices() = default;
    // A new, unregistered timer of the kind; the default makes a ControllerTimer.
    virtual ControllerTimer* Create(int32_t kind);
    // The action of an expired timer of the kind; the default does nothing.
    virtual void Expired(ControllerTimer* /*timer*/) {}
};

// The operations subsystem as start-up, the settings and the node-manager handler reach it.
class OperationsServices {
  public:
    virtual ~OperationsServices() = default;
    // Process-services stop: the reset of the performance counters (the default resets them).
    virtual void ResetPerfCounters();
    // The monitor server: opens the monitor command pipe (registry base from its first "\").
    virtual void StartMonitorServer(const char* /*regBaseFromSlash*/, const char* /*processName*/) {}
    // Initialises the trace meters with the given value.
    virtual void InitTraceMeters(int32_t /*value*/) {}
    // The admin tool's debug-flag handler: applies a request for debug control word 1 and word 2 (low
    // 16 bits: which flags the request sets; high 16 bits: their values) to the GlobalObject settings.
    virtual void ApplyDebugFlags(uint32_t /*request1*/, uint32_t /*request2*/) {}
    // Sends a message whose body is `length` header bytes to the process's own synchronised input
    // (destination 0) → 1 when it was handed to the output, 0 when no message could be made. The default
    // builds it with QVOOutput.
    virtual int SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body, uint32_t length);
};

// The disk writer of the reporting subsystem.
class DiskWriter {
  public:
    virtual ~DiskWriter() = default;
    virtual void StopDiskWriter() {}
    // Does nothing when the writer runs already.
    virtual void StartDiskWriter() {}
};

// The QEX service of the Zelvo subsystem.
class QexService {
  public:
    virtual ~QexService() = default;
    // Process-services stop.
    virtual void StopQexService() {}
    // The congestion control row's QEX settings.
    virtual void SetQexEnabled(bool /*enabled*/) {}
    virtual void QexAutoConfigurationOff() {}
    // A standby side's received control block: whether QEX is enabled, whether a configuration was ever
    // received, and, with QEX auto-configuration on, the exchange of the configuration when it is needed.
    virtual void SetEnabled(bool /*enabled*/) {}
    virtual void SetConfigurationReceived(bool /*received*/) {}
    virtual void ExchangeConfigurationIfNeeded() {}
};

// The history files of the KQ-wide interval tables (the objects of later subsystems that the control block
// holds are typed parts, installed by their owners: controller/control_block_part.h).
class HistoryFiles {
  public:
    virtual ~HistoryFiles() = default;
    // Set-up at start-up or after a state transfer; restore: restore the newest temporary files.
    virtual void SetUp(bool /*restore*/) {}
};

// The message intake (QVOInput): created and started as the last start-up steps. The default builds a
// fresh model (GlobalObject, control block, registry settings) and returns, as a process without its
// input would; Start returns only when the intake gives up.
class ControllerIntake {
  public:
    virtual ~ControllerIntake() = default;
    virtual void Start();
};

QtfControlBlocks& GetQtfControlBlocks();
void SetQtfControlBlocks(QtfControlBlocks* blocks);
PeripheralFactory& GetPeripheralFactory();
void SetPeripheralFactory(PeripheralFactory* factory);
ControllerTimerServices& GetControllerTimerServices();
void SetControllerTimerServices(ControllerTimerServices* services);
QVO_SEAM(OperationsServices)
QVO_SEAM(DiskWriter)
QVO_SEAM(QexService)
QVO_SEAM(HistoryFiles)
ControllerIntake& GetControllerIntake();
void SetControllerIntake(ControllerIntake* intake);
