// ProcessExit: how the profile time-out and maintenance mode end the process. The default stops the
// process's services and leaves through the LNQ exit path (exit handlers, XRB client stopped) after the
// given delay; tests install a recorder, after which the caller carries on.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class ProcessExit {
  public:
    virtual ~ProcessExit() = default;
    virtual void StopProcessServices();
    // Waits `delayMs` milliseconds, then ends the process with `code`.
    virtual void Exit(uint32_t code, uint32_t delayMs);
};
// Its default is the real behaviour: the programs install it as the provider (tests install doubles).
QVO_SEAM(ProcessExit)
