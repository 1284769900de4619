// How start-up reaches the message intake, which lies above the controller; the intake installs itself
// before QVOMain::Execute runs (not owned; null restores the default).
#pragma once

#include "controller/seams/installed.h"

// The message intake (QVOInput): created and started as the last start-up steps. The default builds a
// fresh model (GlobalObject, control block, registry settings) and returns, as a process without its
// input would; Start returns only when the intake gives up.
class ControllerIntake {
  public:
    virtual ~ControllerIntake() = default;
    virtual void Start();
};

QVO_SEAM(ControllerIntake)
