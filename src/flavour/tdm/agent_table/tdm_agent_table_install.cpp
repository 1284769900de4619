/*
 * Plugs the TDM agent table into the shared peripheral code at run time by registering three
 * objects: an agent state table form, a handler for new skill groups and a layer over the agent
 * services. The first two hold no state and hand each call to a function in tdm_agent_table. The
 * services layer keeps a pointer to whatever services were installed before it and passes most
 * calls on, adding work before or after some of them. Install order therefore matters: services
 * set earlier stay reachable through this layer.
 */
#include "flavour/tdm/agent_table/tdm_agent_table_install.h"

#include <string>

#include "flavour/tdm/agent/available_state_delay.h"
#include "flavour/tdm/agent_table/tdm_agent_line_real_time.h"
#include "flavour/tdm/agent_table/tdm_agent_real_time.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral_agents/agent_state_table_form.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/tables/new_skill_group_agents.h"

namespace {

// Agents logged on to a skill group's number before it was configured take it over.
class TdmNewSkillGroupAgents : public NewSkillGroupAgents {
  public:
    void AssignAgentsToNewSkillGroup(Peripheral& peripheral, int32_t number, int32_t skillTargetID) override {
        tdm_agent_table::AssignAgentsToNewSkillGroup(PeripheralAgents::Of(peripheral), number, skillTargetID);
    }
};

class TdmAgentStateTableForm : public AgentStateTableForm {
  public:
    bool UpdateAgentStateTable(PeripheralAgents& agents, const uint8_t* data, size_t length) override {
        return tdm_agent_table::UpdateAgentStateTable(agents, data, length);
    }
    int32_t ProcessRTAgentGroupRecords(PeripheralAgents& agents, const uint8_t* records, size_t length,
                                       int32_t count) override {
        return tdm_agent_table::ProcessRTAgentGroupRecords(agents, records, length, count);
    }
    bool UpdateAgentState(PeripheralAgents& agents, const agent_batch::AgentStateRecord& record) override {
        return tdm_agent_table::UpdateAgentState(agents, record);
    }
    void SendAgentLineRealTime(PeripheralAgents& agents, Agent& agent, int32_t mrdID, bool close,
                               bool full) override {
        tdm_agent_table::SendAgentLineRealTime(agents, agent, mrdID, close, full);
    }
};

// The peripheral's agent services around the installed ones: the monitor pass also sends the delayed READY
// reports that are due, the snapshot step also covers the skill groups, and the pending reports go before
// the agents they name.
class TdmAgentServices : public PeripheralAgentServices {
  public:
    // The services this layer wraps, not owned. It is dereferenced without a check, so the
    // installer must set it before the layer is registered.
    PeripheralAgentServices* next = nullptr;

    void MonitorDeadTasks(Peripheral& peripheral) override {
        next->MonitorDeadTasks(peripheral);
        // Runs after the wrapped pass, so delayed reports go out against whatever state that pass
        // leaves behind.
        tdm_agent_table::ProcessPendingAgentStateUpdates(PeripheralAgents::Of(peripheral));
    }
    // Unlike the other overrides, this one does not call next: the TDM version replaces the
    // wrapped snapshot step, and its result alone goes back to the caller.
    bool ProcessQexSnapshot(Peripheral& peripheral) override {
        return tdm_agent_table::ProcessQexSnapshot(peripheral);
    }
    void ResetVoiceDomains(Peripheral& peripheral, int32_t flag) override {
        tdm_agent_table::RemoveAllPendingAgentStateUpdates(peripheral);
        next->ResetVoiceDomains(peripheral, flag);
    }
    void DeleteAllAgents(Peripheral& peripheral) override {
        tdm_agent_table::RemoveAllPendingAgentStateUpdates(peripheral);
        next->DeleteAllAgents(peripheral);
    }
    // Plain forwarding: this layer leaves pending state updates alone here, whereas the reset and
    // delete calls clear them first.
    void LogoutAllAgents(Peripheral& peripheral, int32_t reasonCode) override {
        next->LogoutAllAgents(peripheral, reasonCode);
    }
    void SyncAgentStateTable(Peripheral& peripheral, int32_t full) override {
        next->SyncAgentStateTable(peripheral, full);
    }
    void FlushAgentStates(Peripheral& peripheral) override { next->FlushAgentStates(peripheral); }
    void ProcessQueuedAgentAttributeSGAssignment(Peripheral& peripheral) override {
        next->ProcessQueuedAgentAttributeSGAssignment(peripheral);
    }
    void MonitorMediaLoginRequests(Peripheral& peripheral) override {
        next->MonitorMediaLoginRequests(peripheral);
    }
    bool FindAgentInstrument(int32_t skillTargetID, std::string* peripheralNumber, bool* hasInstrument,
                             std::string* instrument) override {
        return next->FindAgentInstrument(skillTargetID, peripheralNumber, hasInstrument, instrument);
    }
};

}  // namespace

void InstallTdmAgentTableForms() {
    // qvo-tdm's peripherals keep their pending available-state updates as a member of their own.
    Peripheral::SetTDMMembers(true, MemberOffsetOf(&AvailableStateDelayRecord::m_RecordLink));
    // Function-local statics live until program exit, so the raw pointers registered here stay
    // valid after this function returns, and repeated calls register the same objects.
    static TdmAgentStateTableForm form;
    SetAgentStateTableForm(&form);
    static TdmNewSkillGroupAgents newSkillGroups;
    SetNewSkillGroupAgents(&newSkillGroups);
    static TdmAgentServices services;
    // A second call finds this layer already installed and stops. Without the check, next would be
    // set to the layer itself and the first forwarded call would recurse without end.
    if (HasPeripheralAgentServices() && &GetPeripheralAgentServices() == &services) return;
    static PeripheralAgentServices none;
    // With nothing installed yet, a base-class object takes the place of the wrapped services, so
    // next is never null and the forwarding methods need no test.
    services.next = HasPeripheralAgentServices() ? &GetPeripheralAgentServices() : &none;
    SetPeripheralAgentServices(&services);
}
