// What an agent's configuration (`AgentConfig` and `Agent::SetConfiguration`) asks of the agent's
// peripheral: its agents by peripheral number, the default skill group of an MRD, the memberships a new
// skill-group list keeps, room in and elements of the pending agent-state message, and the KVQ logins and
// logouts of one skill group. The peripheral's agent tables (model/peripheral_agents) provide it; the
// programs install them. The defaults find nothing and write nothing. The KVQ skill-group login and logout
// belong to the peripheral's KVQ agent handling, above the agent tables: it installs a forwarding provider
// over the tables that takes them over (model/multichannel, and qvo-tdm's own over that). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentConfig;
class PeripheralBase;

class AgentConfigPeripheral {
  public:
    virtual ~AgentConfigPeripheral() = default;
    // The peripheral's agent of that peripheral number, or none.
    virtual Agent* FindAgentByPeripheralNumber(PeripheralBase& /*peripheral*/, const char* /*number*/) {
        return nullptr;
    }
    // The skill target id of the MRD's default skill group, -1 when it has none.
    virtual int32_t FindDefaultSkillGroupSkillTargetID(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/) {
        return -1;
    }
    // Appends to `record` the memberships of the agent with the record's skill target id that survive a
    // new skill-group list (mode 1: a central controller row; 0: an attribute assignment for `mrdID`).
    virtual void AddKeptSkillGroupMemberships(PeripheralBase& /*peripheral*/, AgentConfig& /*record*/,
                                              int32_t /*mode*/, int32_t /*mrdID*/) {}
    // Room for the agent's whole record in the pending agent-state message.
    virtual void ReserveAgentRecord(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // One element of the agent's real-time record (5: a skill group configured again, 6: one dropped while
    // it still has tasks), the skill group's skill target id as value; the record stays open.
    virtual void AgentStateElement(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*elementId*/,
                                   int32_t /*value*/) {}
    // Closes the agent's record in the pending agent-state message.
    virtual void CloseAgentRecord(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // The KVQ login of the agent into one skill group of a logged-in MRD, in `state`.
    virtual void SkillGroupLogin(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*mrdID*/,
                                 int32_t /*skillGroupSkillTargetID*/, int32_t /*state*/) {}
    // The KVQ logout of the agent from one skill group of an MRD, with the reason.
    virtual void SkillGroupLogout(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*mrdID*/,
                                  int32_t /*skillGroupSkillTargetID*/, int32_t /*reason*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(AgentConfigPeripheral)

// A provider that passes every request on to the provider it was installed over; a higher layer derives from
// it to take some of them over.
class ForwardingAgentConfigPeripheral : public AgentConfigPeripheral {
  public:
    // Installs `wrapper` over the provider installed now (over the defaults when there is none). Nothing
    // changes when `wrapper` is already in the chain of installed providers.
    static void InstallOver(ForwardingAgentConfigPeripheral& wrapper);

    Agent* FindAgentByPeripheralNumber(PeripheralBase& peripheral, const char* number) override {
        return Next().FindAgentByPeripheralNumber(peripheral, number);
    }
    int32_t FindDefaultSkillGroupSkillTargetID(PeripheralBase& peripheral, int32_t mrdID) override {
        return Next().FindDefaultSkillGroupSkillTargetID(peripheral, mrdID);
    }
    void AddKeptSkillGroupMemberships(PeripheralBase& peripheral, AgentConfig& record, int32_t mode,
                                      int32_t mrdID) override {
        Next().AddKeptSkillGroupMemberships(peripheral, record, mode, mrdID);
    }
    void ReserveAgentRecord(PeripheralBase& peripheral, Agent& agent) override {
        Next().ReserveAgentRecord(peripheral, agent);
    }
    void AgentStateElement(PeripheralBase& peripheral, Agent& agent, int32_t elementId,
                           int32_t value) override {
        Next().AgentStateElement(peripheral, agent, elementId, value);
    }
    void CloseAgentRecord(PeripheralBase& peripheral, Agent& agent) override {
        Next().CloseAgentRecord(peripheral, agent);
    }
    void SkillGroupLogin(PeripheralBase& peripheral, Agent& agent, int32_t mrdID,
                         int32_t skillGroupSkillTargetID, int32_t state) override {
        Next().SkillGroupLogin(peripheral, agent, mrdID, skillGroupSkillTargetID, state);
    }
    void SkillGroupLogout(PeripheralBase& peripheral, Agent& agent, int32_t mrdID,
                          int32_t skillGroupSkillTargetID, int32_t reason) override {
        Next().SkillGroupLogout(peripheral, agent, mrdID, skillGroupSkillTargetID, reason);
    }

  protected:
    AgentConfigPeripheral& Next();

  private:
    AgentConfigPeripheral* m_Next = nullptr;
};
