// The peripheral's tables as the agent model files itself in them and looks itself up: agents by peripheral
// number, skill target id and extension, instruments by name, and the skill groups' statistics objects
// (`AgentGroupPerform`, only declared here) by skill target id and peripheral number. Provided by the
// peripheral's agent and skill-group tables (model/peripheral_agents). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Agent;
class AgentGroupPerform;
class AgentInstrument;
class PeripheralBase;

class PeripheralAgentTables {
  public:
    virtual ~PeripheralAgentTables() = default;
    // The skill group statistics object of a skill target id on the peripheral, or none.
    virtual AgentGroupPerform* FindAgentGroupPerformBySkillTargetID(PeripheralBase& /*peripheral*/,
                                                                    int32_t /*skillTargetID*/) {
        return nullptr;
    }
    // The skill group statistics object of a skill-group peripheral number on the peripheral, or none.
    virtual AgentGroupPerform* FindAgentGroupPerformByPeripheralNumber(PeripheralBase& /*peripheral*/,
                                                                       int32_t /*number*/) {
        return nullptr;
    }
    // The peripheral's agent that holds an extension, or none.
    virtual Agent* FindAgentByExtension(PeripheralBase& /*peripheral*/, const std::string& /*extension*/) {
        return nullptr;
    }
    // The controller's agent of a skill target id (its 2039-bucket table), or none.
    virtual Agent* FindAgent(int32_t /*agentSkillTargetID*/) { return nullptr; }
    // Files an agent in the peripheral's tables by peripheral number and skill target id (its indices are
    // computed) and in the controller's agent table by skill target id.
    virtual void HashInAgent(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // Enters and removes an agent in the peripheral's extension table.
    virtual void HashInExtension(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    virtual void HashOutExtension(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // Enters and removes an instrument in the peripheral's instrument table (by its table index).
    virtual void HashInAgentInstrument(PeripheralBase& /*peripheral*/, AgentInstrument& /*instrument*/) {}
    virtual void HashOutAgentInstrument(PeripheralBase& /*peripheral*/, AgentInstrument& /*instrument*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(PeripheralAgentTables)
