// The form in which a peripheral applies agent state updates: the QTF's agent state table update (type 4),
// its real-time skill-group records (type 1) and one agent state record raised inside the process (the
// network IVR side's agent state step). The default is the common form (the members of PeripheralAgents);
// qvo-tdm installs the form in which a skill-group number carries a priority (flavour/tdm/agent_table).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class PeripheralAgents;
namespace agent_batch {
struct AgentStateRecord;
}

class AgentStateTableForm {
  public:
    virtual ~AgentStateTableForm() = default;
    // UPDATE_AGENT_STATE_TABLE: `data` is the body after the peripheral id → false when it was refused.
    virtual bool UpdateAgentStateTable(PeripheralAgents& agents, const uint8_t* data, size_t length);
    // UPDATE_AGENT_GROUP_TABLE: `count` records of 376 bytes → the number applied.
    virtual int32_t ProcessRTAgentGroupRecords(PeripheralAgents& agents, const uint8_t* records,
                                               size_t length, int32_t count);
    // One agent state record raised inside the process → true when applied.
    virtual bool UpdateAgentState(PeripheralAgents& agents, const agent_batch::AgentStateRecord& record);
    // The real-time record taken from the agent's lines that ends an agent's record inside a batch (`full`:
    // with the state elements; `close`: the record is closed after it).
    virtual void SendAgentLineRealTime(PeripheralAgents& agents, Agent& agent, int32_t mrdID, bool close,
                                       bool full);
};

// Its default is the real behaviour of qvo-tvl (the common form); qvo-tdm installs its own form
// (InstallTdmAgentTableForms). Tests install doubles.
QVO_SEAM(AgentStateTableForm)
