// The disk writer of the reporting subsystem as a change of "DiskIOBufferSize" reaches it: a running
// writer is stopped and started again so that it takes the new buffer size; a writer that does not run is
// left alone. Installed by the reporting subsystem; the default does nothing. Main thread.
#pragma once

#include "controller/seams/installed.h"

class DiskWriterRestart {
  public:
    virtual ~DiskWriterRestart() = default;
    virtual void RestartIfRunning() {}
};
// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(DiskWriterRestart)
