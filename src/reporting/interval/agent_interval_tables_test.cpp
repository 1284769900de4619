// The agent skill-group interval table: a membership's record goes out of a configured agent; in qvo-tdm the
// records of a skill group that another skill group names as its base are computed and dropped, so that
// only its priority sub-groups report.
#include "reporting/interval/agent_interval_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/rows/central_rows.h"
#include "controller/model_test_support.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "reporting/interval/interval_tables.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace agent_interval_tables_test_local {

namespace as = agent_state;

// The skill groups of the records taken.
struct TakenGroups : IntervalTableSend {
    // IDs in the order of the Take calls, so the test checks the order of the records as well as
    // which ones went out.
    std::vector<int32_t> groups;
    // With false here no record is also saved in its membership, leaving Take as the only output
    // to look at.
    bool Suspended() const override { return false; }
    uint32_t DateTime() const override { return 0x5A4A4F00; }
    int32_t Minutes() const override { return 30; }
    int32_t IntervalIndex() const override { return 20; }
    int32_t LocalHalfHour() const override { return 21; }
    int32_t NewHalfHour() const override { return 21; }
    uint64_t BaseIntervalTime() const override { return 0; }
    // Must be true, or Send would close the intervals without building a record.
    bool AgentReporting() const override { return true; }
    bool Reported(int32_t) const override { return true; }
    // Reads the ID from the finished record, not from the membership, so the test also covers the
    // field's place in the record.
    void Take(const uint8_t* record, size_t, bool) override {
        groups.push_back(
            static_cast<int32_t>(platform::LoadU32(record + asg_record::kSkillGroupSkillTargetID)));
    }
};

// Builds a model with one peripheral and calls the interval table directly, without running the
// interval cycle.
class AgentIntervalTablesTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        peripheral_agents::InstallPeripheralAgents();
        InstallAgentMembershipStatistics();
        InstallPeripheralSkillGroupTables();
        agent_states::InstallAgentStateMachine();
        // The table itself, without leaving the agent tables registered for the other tests.
        RegisterAgentIntervalTables();
        // The pointer is fetched before the removal below and stays usable after it, because the
        // registry holds only the address of a static object.
        table = GetIntervalTables().Find(23);
        GetIntervalTables().Remove(23);
        GetIntervalTables().Remove(24);
        // The real-time registry has its own numbers: the agent table is 1 here and 24 in the
        // interval registry.
        GetRealTimeTables().Remove(23);
        GetRealTimeTables().Remove(1);
        SetAgentIntervalDiskWriter(nullptr);
        peripheral = new Peripheral(5000, "PR1", 12);
        peripheral->Register();
        agents = &PeripheralAgents::Of(*peripheral);
    }
    void TearDown() override {
        // Agents go first, then the groups, then the peripheral that both were created on.
        agents->DiscardAgentStates();
        agents->DeleteAllAgents();
        for (AgentGroupPerform* group : groups) {
            // Taken out of the lookup before being destroyed, so that no entry is left pointing to
            // a deleted group.
            agents->HashOutAgentGroupPerform(*group);
            DestroyObject(group);
        }
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        // The setting is static and shared by all agents, so it is put back for the tests that
        // follow.
        Agent::SetTDMMembers(false);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    // Passing the group's own ID as base makes it a plain group; passing another ID makes that
    // other group a base.
    void Group(int32_t number, int16_t priority, int32_t id, int32_t base) {
        auto* group = new AgentGroupPerform(2, number, priority, id, 10, peripheral, kVoiceMRD);
        config_rows::SkillGroupConfigRecord row;
        row.SetSkillTargetID(id);
        row.SetPeripheralNumber(number);
        row.SetPriority(priority);
        row.SetBaseSkillTargetID(base);
        row.SetMRDomainID(kVoiceMRD);
        row.SetPeripheralID(5000);
        // The configuration carries the base ID that Send later reads from the group, so it is set
        // before the group is registered and hashed in.
        group->SetConfiguration(row);
        group->Register();
        agents->HashInAgentGroupPerform(*group);
        groups.push_back(group);
    }

    IntervalTable* table = nullptr;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    // Filled by Group and emptied of its objects in TearDown, which destroys them.
    std::vector<AgentGroupPerform*> groups;
};

TEST_F(AgentIntervalTablesTest, OnlyTheTdmPrioritySubGroupsReportTheirAgentsIntervalData) {
    Group(7, 0, 6007, 6007);
    // Names 6007 as its base, which puts 6007 in the set of dropped groups once the TDM setting is
    // on.
    Group(0x01000007, 1, 6107, 6007);
    ASSERT_NE(table, nullptr);
    for (const bool tdm : {false, true}) {
        SCOPED_TRACE(tdm);
        // Set before the agent is added, so the agent is created and sent under the same setting.
        Agent::SetTDMMembers(tdm);
        Agent* agent = agents->AddAgent("1007", 5007, true);
        ASSERT_NE(agent, nullptr);
        for (const int32_t number : {7, 0x01000007})
            agent_states::ActivateSkillGroup(*agent, number, as::READY, kVoiceMRD, 0);
        TakenGroups send;
        table->Send(*peripheral, send);
        // Without TDM the base set is empty and both groups report; with it, 6007 is dropped and
        // 6107 remains.
        EXPECT_EQ(send.groups, tdm ? std::vector<int32_t>{6107} : (std::vector<int32_t>{6007, 6107}));
        // The next round adds the same agent again, so this one has to be gone first.
        agents->DiscardAgentStates();
        agents->DeleteAllAgents();
    }
}

}  // namespace agent_interval_tables_test_local
