// The agent and agent skill-group interval temporary records as the reporting subsystem keeps them: its
// disk writer takes each record, and its temporary file names the interval of its last record. Provided
// by the peripheral reporting's interval cycle (InstallIntervalCycle). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class AgentIntervalDiskWriter {
  public:
    virtual ~AgentIntervalDiskWriter() = default;
    // Queues a copy of `length` bytes of `record` for the writer thread.
    virtual void WriteDiskIOData(int32_t /*file*/, const uint8_t* /*record*/, int32_t /*length*/,
                                 int32_t /*argument*/) {}
    // The packed date-time of the agent interval temporary file's last record; -1 none.
    virtual uint32_t GetAgentIntervalTempFileTime(PeripheralBase& /*peripheral*/) { return 0xFFFFFFFFu; }
};

// The programs install the peripheral reporting's agent disk writer (InstallIntervalCycle); the default drops
// records and knows no temporary file (tests install doubles).
QVO_SEAM(AgentIntervalDiskWriter)
