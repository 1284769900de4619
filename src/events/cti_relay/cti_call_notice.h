// The CTI call events a CSTA handler asks for (created, data update, terminated): the CTI subsystem builds
// and sends them to its clients. The default sends nothing (a node without CTI clients).
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;
class Peripheral;

class CtiCallEvents {
  public:
    virtual ~CtiCallEvents() = default;
    virtual void SendCallCreated(Call& /*call*/, int32_t /*reason*/) {}
    virtual void SendCallDataUpdate(Call& /*call*/, int32_t /*reason*/, int32_t /*force*/) {}
    virtual void SendCallTerminated(Call& /*call*/, int32_t /*reason*/) {}
    // The call stops (deactivated) or starts again (reactivated) being the active call of its device; the
    // call's ActiveCTICall follows.
    virtual void SendCallDeactivated(Call& /*call*/, int32_t /*reason*/) {}
    virtual void SendCallReactivated(Call& /*call*/, int32_t /*reason*/) {}
    // The call is about to take a new call id and connections.
    virtual void SendCallReclassified(Call& /*call*/, int32_t /*reason*/, int32_t /*newCallID*/,
                                      const char* /*newSource*/, int32_t /*newSourceType*/,
                                      const char* /*newDestination*/, int32_t /*newDestinationType*/) {}
    // Every call of the peripheral ended at once (one event for all).
    virtual void SendTerminateAllCalls(Peripheral* /*peripheral*/, int32_t /*kqClientType*/, int32_t /*dkm*/,
                                       int32_t /*trace*/) {}
};
QVO_SEAM(CtiCallEvents)
