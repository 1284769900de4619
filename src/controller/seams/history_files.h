// The statistics subsystem's history files as the control block reaches them; the statistics subsystem
// installs them at start-up (controller/seams/installed.h).
#pragma once

#include "controller/seams/installed.h"

// The history files of the KQ-wide interval tables (the objects of later subsystems that the control block
// holds are typed parts, installed by their owners: controller/control_block_part.h).
class HistoryFiles {
  public:
    virtual ~HistoryFiles() = default;
    // Set-up at start-up or after a state transfer; restore: restore the newest temporary files.
    virtual void SetUp(bool /*restore*/) {}
};

// The program installs the KQ-wide statistics as its provider (kqwide/kq_reporting/kq_statistics_service.h).
QVO_SEAM(HistoryFiles)
