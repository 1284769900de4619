// What the CTI control blocks need of the CTI configuration download, which is not built yet: every operation
// defaults to doing nothing (or to "not blocked"); the provider implements the interface and installs it at
// start-up. Main thread only.
#pragma once

#include "controller/installed.h"

class CTICtrlBlock;

// The CTI configuration download: every configuration table to one CTI server.
class CtiConfigurationDownload {
  public:
    virtual ~CtiConfigurationDownload() = default;
    virtual void SendConfigurationData(CTICtrlBlock& /*block*/) {}
};
QVO_SEAM(CtiConfigurationDownload)
