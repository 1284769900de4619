// What the intake, the XRB service handlers and the configuration exchange hand to subsystems that are not
// built yet, one interface per providing subsystem. Every operation defaults to doing nothing; the
// subsystem implements its interface and installs it at start-up (controller/installed.h) before the
// intake starts; once the subsystem is built below the intake, the intake calls it directly and its
// interface goes. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/installed.h"
#include "transport/xrb/xrb_message.h"

class PeripheralBase;

// The QTF control blocks of the peripheral subsystem (one per configured QTF process).
class QtfIntake {
  public:
    virtual ~QtfIntake() = default;
    // Registers the XRB client status of the QTF and CTI processes, so that their changes are reported.
    virtual void RegisterClientStatus() {}
    // Client status of a process (1 in, 2 out of service) → true when the handle is a QTF's or a CTI
    // server's (its block took the status for the side).
    virtual bool ClientStatus(bool /*sideA*/, uint8_t /*handle*/, uint32_t /*status*/) { return false; }
    // The KQ client type the QTF blocks give for a fresh model (the process's own by default).
    virtual int32_t ClientType(int32_t own) { return own; }
    // The next client type after the central controller refused `current` (status 2).
    virtual uint16_t NextClientType(uint16_t current) { return current; }
};
QVO_SEAM(QtfIntake)

// The CTI control blocks of the CTI subsystem.
class CtiIntake {
  public:
    virtual ~CtiIntake() = default;
    // Registers the XRB client status of the QTF and CTI processes, so that their changes are reported.
    virtual void RegisterClientStatus() {}
    // Client status of a process (1 in, 2 out of service) → true when the handle is a QTF's or a CTI
    // server's (its block took the status for the side).
    virtual bool ClientStatus(bool /*sideA*/, uint8_t /*handle*/, uint32_t /*status*/) { return false; }
    // The CTI monitor's idle check with the three time-outs (seconds).
    virtual void CheckCTIIdleTimeout(int32_t /*nullTimeout*/, int32_t /*idleTimeout*/,
                                     int32_t /*activeTimeout*/) {}
};
QVO_SEAM(CtiIntake)

// The peripheral model.
class PeripheralIntake {
  public:
    virtual ~PeripheralIntake() = default;
    // The configuration of a peripheral is complete (end of a download, end of a configuration update).
    virtual void PeripheralConfigurationComplete(PeripheralBase& /*peripheral*/) {}
    // A restored interval record (peripheral id -1: the KQ-wide statistics); the body as received.
    virtual void RestoredIntervalRecord(int32_t /*peripheralID*/, const uint8_t* /*body*/,
                                        size_t /*length*/) {}
    // A missing-data thread ended (peripheral id 0xFFFF: the KQ-wide statistics resume their logger
    // updates and clear their queued requests).
    virtual void MissingDataThreadCompleted(int32_t /*peripheralID*/, uint32_t /*sideA*/,
                                            uint32_t /*result*/) {}
    // The peripheral sends its buffered interval records.
    virtual void SendHHBuffer(int32_t /*peripheralID*/) {}
    // A missing-data request: answered by the KQ-wide statistics (peripheral id -1) or by the peripheral
    // (which exists); the record as received, `length` bytes.
    virtual void AnswerMissingData(int32_t /*peripheralID*/, const uint8_t* /*record*/, size_t /*length*/) {}
};
QVO_SEAM(PeripheralIntake)

// The KQ-wide statistics (peripheral id -1, or 0xFFFF for the end of a missing-data thread).
class StatisticsIntake {
  public:
    virtual ~StatisticsIntake() = default;
    // A restored interval record (peripheral id -1: the KQ-wide statistics); the body as received.
    virtual void RestoredIntervalRecord(int32_t /*peripheralID*/, const uint8_t* /*body*/,
                                        size_t /*length*/) {}
    // A missing-data thread ended (peripheral id 0xFFFF: the KQ-wide statistics resume their logger
    // updates and clear their queued requests).
    virtual void MissingDataThreadCompleted(int32_t /*peripheralID*/, uint32_t /*sideA*/,
                                            uint32_t /*result*/) {}
    // The disk-queue snapshot time of the KQ-wide statistics (the body's two 32-bit words).
    virtual void SetDiskQueueSnapshotTime(uint32_t /*low*/, uint32_t /*high*/) {}
    // A missing-data request: answered by the KQ-wide statistics (peripheral id -1) or by the peripheral
    // (which exists); the record as received, `length` bytes.
    virtual void AnswerMissingData(int32_t /*peripheralID*/, const uint8_t* /*record*/, size_t /*length*/) {}
};
QVO_SEAM(StatisticsIntake)

// The reporting subsystem: buffered and pass-through records.
class ReportingIntake {
  public:
    virtual ~ReportingIntake() = default;
    // Before the state is sent to the partner: every buffered record of the model is flushed.
    virtual void FlushAll() {}
    // Pass-through records.
    virtual void PassThruRecords(const uint8_t* /*body*/, size_t /*length*/) {}
};
QVO_SEAM(ReportingIntake)

// The operations subsystem: capture, performance counters, process status, registry changes and maintenance
// mode.
class OperationsIntake {
  public:
    virtual ~OperationsIntake() = default;
    // Creates the capture objects (capture of messages or output is on); stateReceived: the model came
    // from the partner and, with message capture on, its state is dumped to the capture directory.
    virtual void StartCapture(bool /*stateReceived*/) {}
    // Whether messages are captured now (capture on and a capture object exists).
    virtual bool Capturing() { return false; }
    // Hands a received message to capture; essential messages are kept by every capture mode.
    virtual void CaptureMessage(const XrbHeader& /*header*/, const uint8_t* /*body*/, bool /*essential*/) {}
    // The performance counters of the process under the instance name "<instance> <node>".
    virtual void InitPerfCounters(const std::string& /*instance*/) {}
    // The process-status timer (every 30 seconds) of a fresh model.
    virtual void CreateProcessStatusTimer() {}
    // A client status changed: the process status table is told.
    virtual void ProcessStatusChanged() {}
    // A registry change message for the process's registry settings.
    virtual void RegistryUpdate(const uint8_t* /*body*/, size_t /*length*/) {}
    // A maintenance-mode request was accepted: maintenance mode starts with "proceed".
    virtual void StartMaintenanceMode(bool /*sideA*/) {}
    // The maintenance-mode status reported for a side (12: rejected).
    virtual void ReportMaintenanceModeStatus(bool /*sideA*/, int32_t /*status*/) {}
    // The next maintenance-mode step after a QTF acknowledged (proceed 1) or rejected (0) its request.
    virtual void AdvanceMaintenanceMode(int32_t /*proceed*/) {}
    // The maintenance-mode error handling of an unknown configuration (text, then the two values).
    virtual void MaintenanceModeError(const std::string& /*text*/, int32_t /*a*/, int32_t /*b*/) {}
    // An unsolicited configuration section while maintenance mode queues them: the section's rows
    // [rows, rows + length) are kept until maintenance mode replays them.
    virtual void QueueSection(uint16_t /*table*/, uint16_t /*rowCount*/, uint8_t /*operation*/,
                              const uint8_t* /*rows*/, size_t /*length*/) {}
};
QVO_SEAM(OperationsIntake)

// The Zelvo subsystem: the time-interval report and the agent snapshot.
class ZelvoIntake {
  public:
    virtual ~ZelvoIntake() = default;
    // The central controller's clock was set (configured controllers only): the time-interval report is
    // published with the central controller time and the controller time (100 ns units).
    virtual void PublishTimeIntervalReport(uint64_t /*centralControllerTime*/, uint64_t /*time*/) {}
    // A Zelvo agent snapshot request: the snapshot is built and published for the request id.
    virtual void ProcessSnapshotRequest(const std::string& /*requestID*/) {}
    // The per-message batch around one message of classes 0, 3, 6 and 129: what the message publishes
    // leaves as one batch when it ends.
    virtual void BeginMessageBatch() {}
    virtual void EndMessageBatch() {}
};
QVO_SEAM(ZelvoIntake)

// The KQ agent state machine: the VKT service state, the capability requests, the timer notification.
class KQAgentIntake {
  public:
    virtual ~KQAgentIntake() = default;
    // The VKT service state of a side (in service, first and second router link connected): the KQ agent
    // state machine → true when it took the state. While it returns false the intake's own stand-in runs
    // (in service starts the activation of the side and the configuration request; out of service stops
    // the configuration timers).
    virtual bool SetVKTServiceState(bool /*sideA*/, uint32_t /*inService*/, uint32_t /*link1*/,
                                    uint32_t /*link2*/) {
        return false;
    }
    // The capability requests to the router after an accepted configuration request.
    virtual void SendCapabilities() {}
    // The central controller's timer notification (DOS date-time).
    virtual void TimerNotification(uint32_t /*dosDateTime*/) {}
};
QVO_SEAM(KQAgentIntake)

// The routing subsystem: pre-routed calls and router call keys.
class RoutingIntake {
  public:
    virtual ~RoutingIntake() = default;
    // The pre-routed call of the router call key is removed and given back to its pool → false when
    // there is none.
    virtual bool ReleasePreRoutedCall(uint32_t /*routerCallKey*/) { return false; }
    // A pre-routed call notification of the router (the IC record as received, `length` bytes).
    virtual void ProcessICCallPreRouteInd(const uint8_t* /*record*/, size_t /*length*/) {}
    // A block of router call keys (count, task day, first key) and the cancellation of a day's keys.
    virtual void ProcessBlockOfTaskIDs(uint32_t /*count*/, uint32_t /*taskDay*/, uint32_t /*firstKey*/) {}
    virtual void CancelRouterCallKeys(uint32_t /*taskDay*/) {}
};
QVO_SEAM(RoutingIntake)
