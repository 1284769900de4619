// The terminal configuration broadcast as the peripheral's terminal records reach the CTI clients: one
// terminal address sent to every CTI client with its update kind (the peripheral's agent tables provide
// it: a configuration update of table 14 to every CTI server; tests install doubles); and the agents'
// voice states sent to a CTI server that reloads its picture (the CTI side's unsolicited
// CTI_GET_AGENT_STATE_RESP, still to come: the default sends nothing). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Agent;
class Peripheral;
class TerminalAddress;

class TerminalConfigBroadcast {
  public:
    // Update kinds of a terminal address.
    static constexpr int32_t kAdd = 1;
    static constexpr int32_t kRemove = 2;
    static constexpr int32_t kChange = 3;
    virtual ~TerminalConfigBroadcast() = default;
    virtual void SendTerminalConfig(Peripheral& /*peripheral*/, const TerminalAddress& /*address*/,
                                    int32_t /*kind*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(TerminalConfigBroadcast)

// The agent's state in an MRD sent to the CTI servers as an unsolicited CTI_GET_AGENT_STATE_RESP (invoke id
// -1) with the agent's CTI unique instance id.
class CtiAgentStateReload {
  public:
    virtual ~CtiAgentStateReload() = default;
    virtual void ProcessCTIGetAgentStateResp(int32_t /*invokeID*/, Peripheral& /*peripheral*/,
                                             Agent& /*agent*/, int32_t /*mrdID*/,
                                             const std::string& /*uniqueInstanceID*/) {}
};
// The programs install no provider of this seam yet: the CTI clients' agent requests register one when they
// are built; until then the default sends nothing (tests install doubles).
QVO_SEAM(CtiAgentStateReload)

// Installs the peripheral's agent tables as the terminal broadcast (InstallPeripheralAgents does).
void InstallTerminalBroadcast();
