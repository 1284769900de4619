// A CTI client's status for an agent in qvo-tdm: the status and the CTI signature are taken, a new
// signature joins the calls on the agent's lines, the CTI clients hear of a change, and on peripherals of
// client type 30, 51 or 52 a client status of 0 for an agent logged in to voice (with a skill target id)
// is told to the QTF (agent request code 21) when the request asks for it. InstallTdmCTIStatusForm puts
// it behind the agent model's AgentCTIStatusForm. Main thread only.
#pragma once

#include <cstdint>

class Agent;

namespace tdm_agent {

// → true when the status or the signature changed.
bool SetCTIStatus(Agent& agent, int32_t status, const char* signature, bool requestFlag);

void InstallTdmCTIStatusForm();

}  // namespace tdm_agent
