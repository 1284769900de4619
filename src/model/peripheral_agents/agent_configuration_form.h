// The form in which a peripheral applies the central controller's agent configuration (add, delete and
// update of one agent) to its agent tables and passes it on to the CTI clients and the QTF. The default is
// the common form (PeripheralAgents::ConfigureAgentTableCommonForm); qvo-tdm installs its own form
// (flavour/tdm/agent_config). Main thread only.
#pragma once

#include "controller/seams/installed.h"

class AgentConfig;
class PeripheralAgents;

class AgentConfigurationForm {
  public:
    virtual ~AgentConfigurationForm() = default;
    virtual void ConfigureAgentTable(PeripheralAgents& agents, const AgentConfig& record, bool informCTI);
};

// Its default is the real behaviour of qvo-tvl (the common form); qvo-tdm installs its own form
// (InstallTdmAgentConfigForms). Tests install doubles.
QVO_SEAM(AgentConfigurationForm)
