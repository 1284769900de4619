// The agent state a call's hold and retrieve raise: the holding agent goes to HOLD (line state 2), the
// retrieving one back to TALKING (line state 1, reason 0), as one agent state record through the peripheral's
// agent state table form (qvo-tvl's single-record update, which takes only those two states; qvo-tdm's
// one-record table update).
#include <cstdint>

#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/data/agent_codes.h"
#include "model/call/call.h"
#include "model/call/seams/call_hold_agent_state.h"
#include "model/call_agents/call_agents_provider.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/agent_state_table_form.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace call_agents {

namespace {

class HoldAgentState : public CallHoldAgentState {
  public:
    void HoldChanged(Call& call, const char* extension, int32_t skillGroup, int32_t lineHandle,
                     int32_t lineType, int32_t reason, bool held) override {
        Peripheral* peripheral = call.GetPeripheral();
        if (peripheral == nullptr || extension == nullptr) return;
        PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
        Agent* agent = agents.FindAgentByExtension(extension);
        if (agent == nullptr) return;
        agent_batch::AgentStateRecord record;
        record.skillGroupNumber = skillGroup;
        record.state = held ? agent_state::HOLD : agent_state::TALKING;
        record.duration = 0;
        record.currentLine = lineHandle;
        record.numLines = 1;
        record.reason = held ? reason : 0;
        record.networkTargetID = agent->GetNetworkTargetID();
        record.peripheralNumber = agent->GetPeripheralNumber();
        record.extension = extension;
        record.lines = {lineHandle, lineType, held ? line_state::LS_HOLD : line_state::LS_TALKING, 0,
                        skillGroup};
        GetAgentStateTableForm().UpdateAgentState(agents, record);
    }
};

HoldAgentState g_holdAgentState;

}  // namespace

void InstallHoldAgentState() {
    SetCallHoldAgentState(&g_holdAgentState);
}

void UninstallHoldAgentState() {
    SetCallHoldAgentState(nullptr);
}

}  // namespace call_agents
