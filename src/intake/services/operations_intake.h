// What the intake hands to the operations subsystem. Every operation defaults to doing
// nothing; the subsystem implements the interface and installs it at start-up (controller/seams/installed.h)
// before the intake starts. Main dispatch thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"
#include "transport/xrb/xrb_message.h"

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
    // A new capture's state file is written (the writer's message to the synchronised input, class 6 type
    // 40): the admin tool that asked for it is answered.
    virtual void NewCaptureWritten(uint32_t /*replyHandle*/, uint32_t /*replyTag*/) {}
    // The process-status timer (every 30 seconds) of a fresh model.
    virtual void CreateProcessStatusTimer() {}
    // A client status changed: the process status table is told.
    virtual void ProcessStatusChanged() {}
};
// The programs install the operations' provider (InstallMessageIntake): message capture and the status
// timer (tests install doubles).
QVO_SEAM(OperationsIntake)
