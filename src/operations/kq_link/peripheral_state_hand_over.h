// PeripheralStateHandOver: what maintenance mode hands over of a peripheral to the QTF of the other side
// (side: 1 side A, 0 side B): the login requests of its agents when maintenance mode is activated there,
// and, when the state is sent over, the delayed device-target pre-calls of its voice media routing domain,
// the context of its calls and the final set-agent-state requests of its agents. The peripheral-data
// service implements it over the agents, calls and pre-routed calls of the peripheral and installs it at
// start-up (operations/pd_service/maintenance_hand_over); until then nothing is sent. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralStateHandOver {
  public:
    virtual ~PeripheralStateHandOver() = default;
    virtual void SendAgentLoginsForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendDtPreCallsToQTF(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendCallContextForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendAgentStatesForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
};
// InstallPDService installs the provider; tests install doubles.
QVO_SEAM(PeripheralStateHandOver)
