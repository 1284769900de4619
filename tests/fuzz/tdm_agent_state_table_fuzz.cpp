// Fuzz target for qvo-tdm's agent state table: the bytes are the body after the peripheral id of an
// UPDATE_AGENT_STATE_TABLE (type 4) that skill-group numbers with priorities fill, applied to a fresh
// peripheral (client type 1, delayed READY reports on) with skill group 7, its priority-1 sub-group and one
// configured agent. Every record the bare reader takes from the same bytes is then applied again as a
// record raised inside the controller, the due delayed reports are sent, and the bytes go as they come to
// the real-time skill-group records (type 1) with their base-group sums. The readers run on a copy of
// exactly those bytes so that reading past them is seen by the sanitizer; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent_table/tdm_agent_real_time.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct FixedEnvironment : QtfLinkEnvironment {
    uint64_t Now() override { return 133000000000000000ull; }
    QtfLinkSettings Settings() override { return QtfLinkSettings(); }
};

AgentGroupPerform* Group(Peripheral& peripheral, int32_t number, int16_t priority, int32_t id, int32_t base) {
    auto* group = new AgentGroupPerform(2, number, priority, id, 10, &peripheral, kVoiceMRD);
    config_rows::SkillGroupConfigRecord row;
    row.SetSkillTargetID(id);
    row.SetPeripheralNumber(number);
    row.SetPriority(priority);
    row.SetBaseSkillTargetID(base);
    row.SetMRDomainID(kVoiceMRD);
    row.SetPeripheralID(peripheral.GetPeripheralID());
    group->SetConfiguration(row);
    group->Register();
    PeripheralAgents::Of(peripheral).HashInAgentGroupPerform(*group);
    return group;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static FixedEnvironment environment;
    static bool initialised = (
        LNQSetOutputs(&outputs), InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull),
        GetGlobalInformation()->CreateGlobalObject(), GetGlobalInformation()->CreateQVOCtrlBlock(),
        GetGlobalInformation()->GetQVOCB()->SetAgentAvailableStateUpdateDelay(1000),
        SetQtfLinkEnvironment(&environment), InstallPeripheralModel(),
        config_tables::SetPrioritySubGroupsEnabled(true), agent_states::InstallAgentStateMachine(),
        peripheral_agents::InstallPeripheralAgents(), InstallAgentMembershipStatistics(),
        InstallPeripheralSkillGroupTables(), tdm_agent::InstallPriorityGroups(),
        QtfTraceSink() = [](uint32_t, const std::string&) {}, true);
    (void)initialised;
    const std::vector<uint8_t> body(data, data + size);
    auto* peripheral = new Peripheral(5000, "PR", 1);
    peripheral->Register();
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    agents.SetTemporaryIDRange(-1000, -1003);
    std::vector<AgentGroupPerform*> groups = {Group(*peripheral, 7, 0, 6007, 6007),
                                              Group(*peripheral, 7, 1, 6107, 6007)};
    agents.AddAgent("1007", 5007, true);

    tdm_agent_table::UpdateAgentStateTable(agents, body.data(), body.size());
    {
        agent_batch::BatchReader reader(body.data(), body.size());
        int32_t count = 0;
        if (reader.ReadCount(&count)) {
            agent_batch::AgentStateRecord record;
            for (int32_t i = 0; i < count && reader.Next(&record); ++i)
                tdm_agent_table::UpdateAgentState(agents, record);
        }
    }
    tdm_agent_table::ProcessPendingAgentStateUpdates(agents);
    const auto records = static_cast<int32_t>(body.size() / PeripheralAgents::kRTAgentGroupRecordBytes) + 1;
    tdm_agent_table::ProcessRTAgentGroupRecords(agents, body.data(), body.size(), records);

    tdm_agent_table::RemoveAllPendingAgentStateUpdates(*peripheral);
    agents.DiscardAgentStates();
    agents.DeleteAllAgents();
    for (AgentGroupPerform* group : groups) {
        agents.HashOutAgentGroupPerform(*group);
        DestroyObject(group);
    }
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    return 0;
}
