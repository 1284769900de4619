#include "reporting/prerouted/peripheral_pre_routed_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/task_record/task_record.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/peripheral/peripheral_perform.h"

namespace peripheral_pre_routed_lists_test_local {

namespace as = agent_state;

constexpr uint64_t kSecond = 10'000'000ull;

// A multichannel task as the agent's MRD entry holds it.
class Task : public TaskRecord {
  public:
    void PutState(int32_t state) { m_State = state; }
};

// The installed lists over a real peripheral's agent tables: agent 5001 works in MRD 5 (skill group 7021,
// routable) on the task {1, 1, 0} that a pre-call of MRD 5 announced.
class PeripheralPreRoutedListsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        peripheral_agents::InstallPeripheralAgents();
        agent_states::InstallAgentStateMachine();
        InstallPreRoutedCallLists();
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
        agent = PeripheralAgents::Of(*peripheral).AddAgent("1001", 5001, true);
        ASSERT_NE(agent, nullptr);
        chat = agent->GetOrAddMRDListEntry(5);
        chat->SetStateAndInitTime(as::ACTIVE);
        chat->SetMode(1);
        member = agent->AddSkillGroup(7021, 5, 21, true);
        member->SetState(as::ACTIVE);
        member->UpdateStatus(1, 1);
        task.SetTaskID({1, 1, 0});
        task.SetAgentSkillTargetID(5001);
        task.SetSkillGroupSTID(7021);
        task.SetMRDomainID(5);
        task.PutState(task_state::TS_ACTIVE);
        chat->AddTask(&task);
        perform = std::make_unique<PeripheralPerform>(peripheral, 10, 0, 5);
    }
    void TearDown() override {
        // A call that left the list went back to the pool (or was destroyed) there.
        if (GetPreRoutedCallLists().HasPreRoutedCalls(*perform) &&
            GetPreRoutedCallLists().RemovePreRoutedCall(*perform, *call) != nullptr)
            DestroyObject(call);
        perform.reset();
        chat->RemoveTask(&task);
        PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
        agents.DiscardAgentStates();
        agents.DeleteAllAgents();
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        SetPreRoutedCallLists(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    // The pre-call of the task for the agent, made at kStart and monitored `age` seconds later.
    void Monitor(int32_t agentSkillTargetID, uint64_t age) {
        info->SetCurrentTime(kStart, 0);
        call = new QVOPreRoutedCall(9001);
        call->SetRouterCallKey(1, 1, 0);
        call->SetAgentSkillTargetID(agentSkillTargetID);
        call->SetMRDomainID(5);
        GetPreRoutedCallLists().AddPreRoutedCall(*perform, *call);
        info->SetCurrentTime(kStart + age * kSecond, 0);
        GetPreRoutedCallLists().MonitorPreRoutedCalls(*perform, 30);
    }

    Peripheral* peripheral = nullptr;
    Agent* agent = nullptr;
    MRDListEntry* chat = nullptr;
    AgentSkillGroup* member = nullptr;
    Task task;
    QVOPreRoutedCall* call = nullptr;
    std::unique_ptr<PeripheralPerform> perform;
};

// A non-voice pre-call past its time-out is taken over by the agent's MRD: its task ends with the
// pre-call time-out, the agent is no longer routable there, and the call stays in the list.
TEST_F(PeripheralPreRoutedListsTest, ATimedOutMultichannelPreCallIsTakenOverByItsAgent) {
    Monitor(5001, 31);
    EXPECT_EQ(task.GetHZXDisposition(), KVQAgentModes::kPreCallTimeoutDisposition);
    EXPECT_EQ(chat->GetMode(), 0);
    EXPECT_TRUE(GetPreRoutedCallLists().HasPreRoutedCalls(*perform));
}

}  // namespace peripheral_pre_routed_lists_test_local
