// The disk writer of the reporting subsystem as a change of "DiskIOBufferSize" reaches it: a running
// writer is stopped and started again so that it takes the new buffer size; a writer that does not run is
// left alone. The default does nothing. Main thread.
#pragma once

#include "controller/seams/installed.h"

class DiskWriterRestart {
  public:
    virtual ~DiskWriterRestart() = default;
    virtual void RestartIfRunning() {}
};
// The program installs the KQ-wide statistics' provider (kqwide/kq_reporting), which restarts the
// process's disk writer.
QVO_SEAM(DiskWriterRestart)
