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
#include "intake/peripheral_intake.h"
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

// The operations subsystem: capture and process status.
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
    // The process-status timer (every 30 seconds) of a fresh model.
    virtual void CreateProcessStatusTimer() {}
    // A client status changed: the process status table is told.
    virtual void ProcessStatusChanged() {}
};
QVO_SEAM(OperationsIntake)

// The Zelvo subsystem: the time-interval report and the QEX machine details.
class ZelvoIntake {
  public:
    virtual ~ZelvoIntake() = default;
    // The central controller's clock was set (configured controllers only): the time-interval report is
    // published with the central controller time and the controller time (100 ns units).
    virtual void PublishTimeIntervalReport(uint64_t /*centralControllerTime*/, uint64_t /*time*/) {}
    // The QEX machine details the other side sent.
    virtual void MachineDetails(const uint8_t* /*body*/, size_t /*length*/) {}
    // The per-message batch around one message of classes 0, 3, 6 and 129: what the message publishes
    // leaves as one batch when it ends.
    virtual void BeginMessageBatch() {}
    virtual void EndMessageBatch() {}
};
QVO_SEAM(ZelvoIntake)

// The central controller's timer notification, for the subsystem that keeps the router's intervals.
class KQAgentIntake {
  public:
    virtual ~KQAgentIntake() = default;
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
    // The cancellation of a day's router call keys.
    virtual void CancelRouterCallKeys(uint32_t /*taskDay*/) {}
};
QVO_SEAM(RoutingIntake)
