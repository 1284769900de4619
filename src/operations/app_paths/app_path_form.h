// AppPathForm: the form the application paths take in this program where a flavour serves a path with one
// application at a time (no path sessions). Each operation answers true when it did the work; its default
// answers false and the common form of AppPaths runs, which is qvo-tvl's behaviour. qvo-tdm installs its form
// (InstallTdmCtiForms). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class QVOCtrlBlock;

class AppPathForm {
  public:
    virtual ~AppPathForm() = default;
    // The path leaves the active list and goes out of service at `time` (its members pending down).
    virtual bool SetAppPathOutOfService(QVOCtrlBlock& /*block*/, int32_t /*pathID*/, uint64_t /*time*/) {
        return false;
    }
    // The periodic walk of the pending-down members.
    virtual bool MonitorPendingDownAppPathMembers(QVOCtrlBlock& /*block*/) { return false; }
    // The central controller deleted the configured path.
    virtual bool RemoveApplicationPath(QVOCtrlBlock& /*block*/, int32_t /*pathID*/) { return false; }
};
QVO_SEAM(AppPathForm)
