/*
 * Answers questions that start from a device target or an agent's skill target id, and aborts a
 * pre-call waiting for a device target. Lookups fill a default answer step by step and return
 * early at the first missing link, so the flags show how far the search came. Device targets come
 * from the global control block, agents from the given peripheral.
 */
#include "model/device_target_agents/device_target_agents.h"

#include "config/model_objects/device_target.h"
#include "controller/global_information.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

DeviceTargetAgent DeviceTargetAgentLookup::DeviceTargetOf(Peripheral& /*peripheral*/,
                                                          int32_t networkTargetID) {
    DeviceTargetAgent answer;
    // A missing control block and an unknown target id give the same answer, with found left
    // unset.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const DeviceTarget* target = block != nullptr ? FindDeviceTarget(*block, networkTargetID) : nullptr;
    if (target == nullptr) return answer;
    answer.found = true;
    const Agent* agent = target->GetAgent();
    // A target without an agent is still reported as found; only hasAgent stays unset.
    if (agent == nullptr) return answer;
    answer.hasAgent = true;
    answer.agentSkillTargetID = agent->GetSkillTargetID();
    if (!agent->GetExtension().empty()) answer.extension = agent->GetExtension();
    return answer;
}

PeripheralAgentInstrument DeviceTargetAgentLookup::AgentOf(Peripheral& peripheral,
                                                           int32_t agentSkillTargetID) {
    PeripheralAgentInstrument answer;
    const Agent* agent = PeripheralAgents::Of(peripheral).FindAgentBySkillTargetID(agentSkillTargetID);
    if (agent == nullptr) return answer;
    answer.found = true;
    const AgentInstrument* instrument = agent->GetInstrument();
    const char* text = instrument != nullptr ? instrument->GetInstrumentString() : nullptr;
    // A missing instrument, a null text and an empty text all leave the field unset, while found
    // stays true for the agent.
    if (text != nullptr && *text != '\0') answer.instrument = text;
    return answer;
}

std::string DeviceTargetAgentLookup::AgentExtensionOfTarget(Peripheral& peripheral, int32_t networkTargetID) {
    // An unknown target, a target without an agent and an agent without an extension all become an
    // empty string here; callers that must tell them apart need DeviceTargetOf.
    return DeviceTargetOf(peripheral, networkTargetID).extension.value_or("");
}

void DeviceTargetAgentAborts::AbortDeviceTargetPreCall(PeripheralBase& peripheral, int32_t networkTargetID,
                                                       int32_t agentSkillTargetID) {
    // The interface passes the base type, but the pre-call search and the abort need a Peripheral;
    // another kind of peripheral is ignored.
    auto* owner = dynamic_cast<Peripheral*>(&peripheral);
    if (owner == nullptr) return;
    PeripheralPreRoutedCall* preCall =
        GetDeviceTargetPreCalls().FindByNetworkTarget(*owner, 1, networkTargetID);
    if (preCall == nullptr) return;
    // The key is copied out first, because the abort is addressed by key and target id and the
    // pre-call may be gone afterwards.
    const RouterCallKey key = preCall->GetRouterCallKey();
    DeviceTargetAbort(*owner, 1, key.dateOfCall, key.callID, -1, networkTargetID, 0, agentSkillTargetID);
}

void InstallDeviceTargetAgents() {
    // Function statics are built on the first call and outlive it, so the registered pointers stay
    // valid; calling again registers the same two objects.
    static DeviceTargetAgentLookup lookup;
    static DeviceTargetAgentAborts aborts;
    SetDeviceTargetPreCalls(&lookup);
    SetAgentDeviceTargets(&aborts);
}
