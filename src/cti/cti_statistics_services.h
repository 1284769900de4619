// What the CTI control blocks need of the statistics: every operation defaults to doing nothing; the
// KQ-wide statistics provide it and the program installs them at start-up. Main thread only.
#pragma once

#include "controller/seams/installed.h"

// The statistics: the controller table's real-time update to the central controller.
class CtiStatisticsServices {
  public:
    virtual ~CtiStatisticsServices() = default;
    virtual void SendControllerRTDeltas() {}
};
QVO_SEAM(CtiStatisticsServices)
