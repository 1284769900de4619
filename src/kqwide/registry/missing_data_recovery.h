// The manual recovery of historical data ("DateTimeForHistoricalDataRecovery") as it leaves the registry:
// the value's text goes to the controller's router-time code, which reads the date and asks the KQ-wide
// statistics and every peripheral for their data from it again. Installed by the router-time code; the
// default does nothing. Main thread.
#pragma once

#include "controller/seams/installed.h"

class QVOCtrlBlock;

class MissingDataRecovery {
  public:
    virtual ~MissingDataRecovery() = default;
    // The value's text as the registry holds it (the template "MM/DD/YYYY/HH/MM" included).
    virtual void SetDateTimeForHistoricalDataRecovery(QVOCtrlBlock& /*block*/, const char* /*text*/) {}
};
QVO_SEAM(MissingDataRecovery)
