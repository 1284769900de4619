// The target of a call answered before it was routed (a call at a device target takes over its pre-call):
// the call's target assignment (model/call/targets) provides it. The default assigns nothing.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;
class StdObjectBase;

class CallAfterConnectionTargets {
  public:
    virtual ~CallAfterConnectionTargets() = default;
    virtual void AssignTargetAfterCallConnected(Call& /*call*/, StdObjectBase* /*route*/,
                                                int32_t /*servicePeripheralNumber*/,
                                                int32_t /*queueSeconds*/) {}
};
// The programs install the call's target assignment (InstallCallAfterConnectionTargets); tests install it or
// doubles.
QVO_SEAM(CallAfterConnectionTargets)
