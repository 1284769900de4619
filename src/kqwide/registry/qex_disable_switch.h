// The Zelvo publishing switch as the registry value "Disable" of the key QEX sets it: the Zelvo controller
// (QEXController::SetDisabled) records a nonzero value as publishing disabled and traces when the switch
// changes. Installed by the Zelvo subsystem; the default keeps nothing. Main thread.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class QexDisableSwitch {
  public:
    virtual ~QexDisableSwitch() = default;
    virtual void SetDisabled(uint32_t /*value*/) {}
};
// The programs install the Zelvo controller (InstallQexController); without it the switch is kept nowhere
// (tests install doubles).
QVO_SEAM(QexDisableSwitch)
