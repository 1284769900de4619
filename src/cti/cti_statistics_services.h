// What the CTI control blocks need of the statistics, which is not built yet: every operation defaults to
// doing nothing (or to "not blocked"); the provider implements the interface and installs it at start-up.
// Main thread only.
#pragma once

#include "controller/seams/installed.h"

// The statistics: the controller table's real-time update to the central controller.
class CtiStatisticsServices {
  public:
    virtual ~CtiStatisticsServices() = default;
    virtual void SendControllerRTDeltas() {}
};
// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(CtiStatisticsServices)
