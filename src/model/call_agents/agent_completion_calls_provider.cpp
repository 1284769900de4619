// The completion of a call on an agent's line as the call model takes it: the call keeps the completion
// for its ring-no-answer handling when one is pending, the agent leaves the call with its wrap-up time, and
// a handled voice call is marked for Zelvo.
#include "model/agent/agent.h"
#include "model/agent/state/agent_completion.h"
#include "model/call/call.h"
#include "model/call/termination/call_termination.h"
#include "model/call_agents/call_agents_provider.h"

namespace {

class AgentCompletionCallsProvider : public AgentCompletionCalls {
  public:
    bool RecordAgentCompletion(Call& call, int32_t agentSkillTargetID, int32_t skillGroupNumber,
                               int32_t lineType, bool flag) override {
        return CallTermination::AgentCompletingCall(call, agentSkillTargetID, skillGroupNumber, lineType,
                                                    flag ? 1 : 0);
    }
    void DeassignAgent(Call& call, Agent& /*agent*/, uint64_t wrapupTime) override {
        CallTermination::DeassignAgent(call, wrapupTime);
    }
    void MarkHandledForQex(Call& call) override { call.SetVoiceCallHandledForZelvo(); }
};

AgentCompletionCallsProvider g_AgentCompletionCalls;

}  // namespace

namespace call_agents {

void InstallAgentCompletionCalls() {
    SetAgentCompletionCalls(&g_AgentCompletionCalls);
}

void UninstallAgentCompletionCalls() {
    SetAgentCompletionCalls(nullptr);
}

}  // namespace call_agents
