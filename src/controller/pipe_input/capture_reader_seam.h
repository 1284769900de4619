// The capture reader of the operations subsystem: in playback the captured input may come from a capture
// file instead of the input pipe. Until a reader is installed, playback reads the pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "controller/seams/installed.h"

class CaptureReader {
  public:
    virtual ~CaptureReader() = default;
    // True when playback is to read a capture file.
    virtual bool HasCapture() { return false; }
    // Starts feeding on a thread of its own: `queue` takes one captured message (header and body, as the
    // input pipe carries it; false when it was refused), `ended` is called once at the end of the capture.
    // False when it cannot start.
    virtual bool Start(std::function<bool(const uint8_t*, size_t)> /*queue*/,
                       std::function<void()> /*ended*/) {
        return false;
    }
    // Stops feeding and waits for the reader's thread.
    virtual void Stop() {}
};
// The programs install the playback of a capture directory (InstallCapture); without a configured capture,
// playback reads the input pipe (tests install doubles).
QVO_SEAM(CaptureReader)
