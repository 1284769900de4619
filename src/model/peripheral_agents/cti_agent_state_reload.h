// The agents' voice states sent to a CTI server that reloads its picture (the CTI side's unsolicited
// CTI_GET_AGENT_STATE_RESP). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Agent;
class Peripheral;

// The agent's state in an MRD sent to the reloading CTI server (by its CTI number) alone as an unsolicited
// CTI_GET_AGENT_STATE_RESP (invoke id -1) with the agent's CTI unique instance id.
class CtiAgentStateReload {
  public:
    virtual ~CtiAgentStateReload() = default;
    virtual void ProcessCTIGetAgentStateResp(int32_t /*ctiNumber*/, int32_t /*invokeID*/,
                                             Peripheral& /*peripheral*/, Agent& /*agent*/, int32_t /*mrdID*/,
                                             const std::string& /*uniqueInstanceID*/) {}
};
// The programs install the CTI clients' agent requests as the provider (InstallCtiRequests); the default
// sends nothing (tests install doubles).
QVO_SEAM(CtiAgentStateReload)
