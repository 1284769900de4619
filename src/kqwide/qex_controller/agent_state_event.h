// The Zelvo events of one agent. AgentStateEvent ("AgentStateEvent") carries the agent's identity and time
// stamp, an element for each MRD in which something Zelvo shows changed, and an element for each changed
// skill-group membership; Build decides whether there is anything to publish, comparing the MRDs' states,
// lines and outbound values with those last published (and recording the new ones) and reading the change
// bits the agent model sets. AgentSnapshotEvent ("AgentStateSnapshotEvent") carries every member of every
// MRD and membership and records them as published. Built on the main thread, then read only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kqwide/qex_controller/agent_payloads.h"
#include "zelvo/payload/payload_fields.h"

class Agent;
class MRDListEntry;

namespace QEX {

class AbstractAgentState : public EventInterface {
  public:
    const std::string& GetAgentID() const { return agentID_; }
    void SetAgentID(const std::string& v) { agentID_ = v; }
    int32_t GetSkillTargetID() const { return skillTargetID_; }
    void SetSkillTargetID(int32_t v) { skillTargetID_ = v; }
    int32_t GetPeripheralID() const { return peripheralID_; }
    void SetPeripheralID(int32_t v) { peripheralID_ = v; }
    int64_t GetDateTime() const { return dateTime_; }
    void SetDateTime(int64_t v) { dateTime_ = v; }
    // Set only by a program whose agents can turn from temporary into configured ones.
    const OptionalField<int32_t>& GetOldSkillTargetID() const { return oldSkillTargetID_; }
    void SetOldSkillTargetID(int32_t v) { oldSkillTargetID_.Set(v); }
    const OptionalField<bool>& GetConfigured() const { return configured_; }
    void SetConfigured(bool v) { configured_.Set(v); }
    const std::vector<std::shared_ptr<AbstractAgentMRD>>& GetAgentMRD() const { return agentMRD_; }
    void SetAgentMRD(std::vector<std::shared_ptr<AbstractAgentMRD>> v) { agentMRD_ = std::move(v); }
    const std::vector<std::shared_ptr<AbstractAgentSkillGroup>>& GetAgentSkillGroup() const {
        return agentSkillGroup_;
    }
    void SetAgentSkillGroup(std::vector<std::shared_ptr<AbstractAgentSkillGroup>> v) {
        agentSkillGroup_ = std::move(v);
    }

    // The agent's skill target id, peripheral id (0 without peripheral), peripheral number and the
    // controller's time → true.
    virtual bool Build(Agent& agent, const std::vector<MRDListEntry*>& entries);

  protected:
    // The members in JSON order, bound for the concrete class.
    template <class Concrete>
    static PayloadFieldList BuildFieldList();

  private:
    int32_t skillTargetID_ = 0;
    int32_t peripheralID_ = 0;
    std::string agentID_;
    int64_t dateTime_ = 0;
    OptionalField<int32_t> oldSkillTargetID_;
    OptionalField<bool> configured_;
    std::vector<std::shared_ptr<AbstractAgentSkillGroup>> agentSkillGroup_;
    std::vector<std::shared_ptr<AbstractAgentMRD>> agentMRD_;
};

class AgentStateEvent : public AbstractAgentState {
  public:
    const PayloadFieldList& GetFieldList() const override;
    // → true when at least one MRD changed (the event is then complete). Every check runs on every MRD, so
    // the recorded values are brought up to date also when nothing is published.
    bool Build(Agent& agent, const std::vector<MRDListEntry*>& entries) override;
};

class AgentSnapshotEvent : public AbstractAgentState {
  public:
    const PayloadFieldList& GetFieldList() const override;
    // Every MRD and membership in full; the line and the state are recorded as published → true.
    bool Build(Agent& agent, const std::vector<MRDListEntry*>& entries) override;
};

// The agent's MRD entries in slot order, empty slots left out.
std::vector<MRDListEntry*> AgentMRDEntries(const Agent& agent);

// The per-MRD checks of the state event (exposed for tests).
namespace agent_state_checks {
bool StateChanged(Agent& agent, MRDListEntry& entry);
void TraceSkillGroupReasons(Agent& agent, MRDListEntry& entry);
bool LineChanged(Agent& agent, MRDListEntry& entry);
bool OutboundChanged(Agent& agent, MRDListEntry& entry);
bool InboundChanged(Agent& agent, MRDListEntry& entry);
bool SkillGroupChanged(MRDListEntry& entry);
bool NonAcdChanged(MRDListEntry& entry);
}  // namespace agent_state_checks

}  // namespace QEX
