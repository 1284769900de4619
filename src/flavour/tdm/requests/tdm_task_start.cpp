/*
 * Sends an agent's real-time record and state when a task starts, by way of the agents of its
 * peripheral; an agent without a Peripheral sends nothing.
 */
#include "flavour/tdm/requests/tdm_task_start.h"

#include "model/agent/agent.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/kvq_input/kvq_task_listeners.h"

namespace tdm_requests {

void SendStartedTaskAgentRealTime(Agent& agent, TaskObj& /*task*/, int32_t mrdID) {
    auto* peripheral = dynamic_cast<Peripheral*>(agent.GetPeripheral());
    if (peripheral != nullptr) PeripheralAgents::Of(*peripheral).SendAgentRealTimeAndState(agent, mrdID);
}

void ListenToTaskStarts() {
    // The initializer of a function's static runs once, so repeated calls add one listener.
    static const bool listening = [] {
        TaskStartedListeners().Add(&SendStartedTaskAgentRealTime);
        return true;
    }();
    (void)listening;
}

}  // namespace tdm_requests
