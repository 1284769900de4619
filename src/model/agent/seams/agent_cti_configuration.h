// The CTI servers' copy of an agent's configuration record, as the agent model reaches it when the agent's
// MRD memberships change: after the agent was logged out of an MRD and after it was joined to an MRD's
// default skill group, its record is sent again to every CTI server. Main thread only.
#pragma once

#include "controller/seams/installed.h"

class Agent;

class AgentCtiConfiguration {
  public:
    virtual ~AgentCtiConfiguration() = default;
    // Sends the agent's configuration record again to every CTI server.
    virtual void SendAgentToAllCtiServers(Agent& /*agent*/) {}
};

// The programs install the CTI configuration download as the provider (InstallCtiConfigurationDownload);
// tests install doubles.
QVO_SEAM(AgentCtiConfiguration)
