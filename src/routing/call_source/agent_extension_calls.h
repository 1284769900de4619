// The last resort of IVR call matching (one provider: the agent model): on a peripheral, the call to a
// dialed number on the instrument of the agent whose extension is the calling number. The default finds
// none.
#pragma once

#include <string>

#include "controller/seams/installed.h"

class Call;
class PeripheralBase;

class AgentExtensionCalls {
  public:
    virtual ~AgentExtensionCalls() = default;
    virtual Call* FindCallOnAgentExtension(PeripheralBase& /*peripheral*/, const std::string& /*extension*/,
                                           const std::string& /*dialedNumber*/) {
        return nullptr;
    }
};

// The programs install the agents' instruments as the provider (InstallCallSourceProviders, with the IVR
// links); without it the default finds no call (tests install doubles).
QVO_SEAM(AgentExtensionCalls)
