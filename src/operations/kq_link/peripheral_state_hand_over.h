// PeripheralStateHandOver: what maintenance mode hands over of a peripheral to the QTF of the other side
// (side: 1 side A, 0 side B): the set-agent-state requests of its agents when maintenance mode is activated
// there, and, when the state is sent over, the delayed device-target pre-calls of its voice media routing
// domain, the context of its calls and the final set-agent-state requests of its agents. The peripheral's
// reporting implements it over the agents, calls and pre-routed calls of the peripheral and installs it at
// start-up; until then nothing is sent. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralStateHandOver {
  public:
    virtual ~PeripheralStateHandOver() = default;
    virtual void SendSetAgentStateRequestsForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendDtPreCallsToQTF(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendCallContextForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
    virtual void SendFinalSetAgentStateRequestsForMM(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
};
// The programs install no provider of this seam yet: the agents' maintenance-mode set-agent-state requests
// (model/agent/state/agent_maintenance) and the voice MRD's pending device-target pre-calls are built, but
// each request to the QTF takes a fresh QVO invoke id from the CTI clients' third-party services
// (TPServices): the peripheral reporting's maintenance-mode hand-over messages provide it together with those
// invoke ids; until then maintenance mode hands nothing over (tests install doubles).
QVO_SEAM(PeripheralStateHandOver)
