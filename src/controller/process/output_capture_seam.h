// Output capture: the process's send path (QVOOutput, through the process identity) hands every framed
// message it sends to the message capture when output capture runs. Without a provider nothing is captured.
// Called from any thread that flushes an output message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

class OutputCapture {
  public:
    virtual ~OutputCapture() = default;
    // 1 when the controller's output capture is on and a capture runs.
    virtual int32_t IsOn() { return 0; }
    // One framed outgoing message: the 16-byte frame header, then bodyLength bytes; the capture copies it.
    virtual void Capture(const uint8_t* /*frame*/, size_t /*bodyLength*/) {}
};
// The programs install the message capture's output stream (InstallCapture); tests install doubles.
QVO_SEAM(OutputCapture)
