#include "flavour/tdm/agent/tdm_agent_install.h"

void InstallTdmAgentForms() {}
