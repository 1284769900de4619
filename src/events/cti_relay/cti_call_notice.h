// The CTI call events a CSTA handler asks for (created, data update, terminated): the CTI subsystem builds
// and sends them to its clients. The default sends nothing (a node without CTI clients).
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;

class CtiCallEvents {
  public:
    virtual ~CtiCallEvents() = default;
    virtual void SendCallCreated(Call& /*call*/, int32_t /*reason*/) {}
    virtual void SendCallDataUpdate(Call& /*call*/, int32_t /*reason*/, int32_t /*force*/) {}
    virtual void SendCallTerminated(Call& /*call*/, int32_t /*reason*/) {}
};
QVO_SEAM(CtiCallEvents)
