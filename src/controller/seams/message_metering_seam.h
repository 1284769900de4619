// The message metering of the XRB message classes, as the control block's setting
// m_XRBMessageClassMetering switches it (controller/metering provides it). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class MessageMeteringService {
  public:
    virtual ~MessageMeteringService() = default;
    // Switches the XRB client's counting on for the class (once per class).
    virtual void EnableClass(int32_t /*messageClass*/) {}
    // Starts the report every minute (a second start is traced and ignored).
    virtual void Start() {}
    // Stops the report and switches the counting of every enabled class off.
    virtual void Stop() {}
};
QVO_SEAM(MessageMeteringService)
