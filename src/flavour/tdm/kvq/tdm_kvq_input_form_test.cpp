// The TDM form of the KVQ task input: the order in which a task takes the task messages, the skill-group
// counts of a task message repeated on the base group of a priority sub-group, the count of an offered
// pre-called task, and the golden bytes of the agent-unavailable request to the central controller.
#include "flavour/tdm/kvq/tdm_kvq_input_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "config/config_tables.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent/tdm_agent_skill_group.h"
#include "flavour/tdm/kvq/tdm_interrupt_restore.h"
#include "flavour/tdm/kvq/tdm_kvq_agent_requests.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/multichannel/mrd_availability.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace tdm_kvq_input_form_test_local {

using namespace task_states;
namespace as = agent_state;

TEST(TdmKvqTaskRules, EachStateTakesItsOwnMessages) {
    struct Case {
        int32_t state;
        std::vector<int32_t> allowed;
    };
    const std::vector<int32_t> all = {58, 59, 61, 62, 64, 65, 66, 67, 78};
    const Case cases[] = {
        {-1, {58, 59, 61, 62}},
        // A task made by a pre-call takes no End Task (the common form lets it end).
        {TS_PRE_CALL, {58, 61}},
        {TS_ACTIVE, {64, 66, 67, 78}},
        {TS_WRAPUP, {64, 67, 78}},
        {TS_PAUSED, {65, 66, 67, 78}},
        {TS_OFFERED, {61, 67, 78}},
        // An interrupted task never ends by a message.
        {TS_INTERRUPTED, {78}},
        {TS_NOT_READY, all},
        {TS_LOGGED_OUT, {58, 59, 61, 62}},
        {42, {}},
    };
    for (const Case& c : cases)
        for (int32_t type : all) {
            const bool expected = std::find(c.allowed.begin(), c.allowed.end(), type) != c.allowed.end();
            EXPECT_EQ(tdm_kvq::IsTaskMessageAllowed(c.state, type), expected)
                << "state " << c.state << " type " << type;
        }
    tdm_kvq::TdmKVQInputForm form;
    EXPECT_TRUE(form.IsTaskMessageAllowed(nullptr, 62));
    EXPECT_FALSE(form.IsTaskMessageAllowed(nullptr, 67));
}

TEST(TdmKvqAgentUnavailableRequest, NotReadyAndNotRoutableAreSixteenGoldenBytes) {
    const auto notReady = tdm_kvq::BuildAgentUnavailableRequest(5000, 0x01020304, 5, tdm_kvq::kKindNotReady);
    const std::array<uint8_t, 16> notReadyBytes = {0x88, 0x13, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,
                                                   0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(notReady, notReadyBytes);
    const auto notRoutable = tdm_kvq::BuildAgentUnavailableRequest(7, 4001, 2, tdm_kvq::kKindNotRoutable);
    const std::array<uint8_t, 16> notRoutableBytes = {0x07, 0x00, 0x00, 0x00, 0xA1, 0x0F, 0x00, 0x00,
                                                      0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(notRoutable, notRoutableBytes);
}

// Every element added to a skill group: (skill target id, element, delta).
struct GroupElements : AgentGroupStatistics {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> added;
    AgentGroupStatistics* next = nullptr;
    void AddToElement(AgentGroupPerform& group, int32_t element, int32_t delta) override {
        added.emplace_back(group.GetSkillTargetID(), element, delta);
        next->AddToElement(group, element, delta);
    }
    int32_t GetPeripheralNumber(const AgentGroupPerform& g) override { return next->GetPeripheralNumber(g); }
    int32_t GetSkillTargetID(const AgentGroupPerform& g) override { return next->GetSkillTargetID(g); }
    int32_t GetMRDomainID(const AgentGroupPerform& g) override { return next->GetMRDomainID(g); }
    int32_t GetPQID(const AgentGroupPerform& g) override { return next->GetPQID(g); }
    int32_t IsTraced(const AgentGroupPerform& g) override { return next->IsTraced(g); }
    int32_t QueuedCallCount(const AgentGroupPerform& g) override { return next->QueuedCallCount(g); }
    void UnlinkActiveMember(AgentGroupPerform& g, AgentSkillGroup& m) override {
        next->UnlinkActiveMember(g, m);
    }
    void AppendActiveMember(AgentGroupPerform& g, AgentSkillGroup& m) override {
        next->AppendActiveMember(g, m);
    }
    int32_t IsDefaultEntry(const AgentGroupPerform& g) override { return next->IsDefaultEntry(g); }
    void TakeLogoutTimes(AgentGroupPerform& g, AgentSkillGroup& m, uint64_t login,
                         const MembershipLogoutTimes& s, const MembershipLogoutTimes& ms) override {
        next->TakeLogoutTimes(g, m, login, s, ms);
    }
    void ApplyRTAgentGroup(AgentGroupPerform& g, const uint8_t* record) override {
        next->ApplyRTAgentGroup(g, record);
    }
    int32_t Count(int32_t skillTargetID, int32_t element) const {
        int32_t sum = 0;
        for (const auto& [group, e, delta] : added)
            if (group == skillTargetID && e == element) sum += delta;
        return sum;
    }
};

constexpr int32_t kSub1 = 0x01000007;
constexpr int32_t kPlain = 8;
constexpr int32_t kBaseID = 6007;
constexpr int32_t kSubID = 6107;
constexpr int32_t kPlainID = 6008;

class TdmKvqCountingTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        info->SetCurrentTime(kStart, 0);
        config_tables::SetPrioritySubGroupsEnabled(true);
        peripheral_agents::InstallPeripheralAgents();
        InstallAgentMembershipStatistics();
        InstallPeripheralSkillGroupTables();
        agent_states::InstallAgentStateMachine();
        tdm_agent::InstallPriorityGroups();
        SetCTICtrlBlockList(&ctiBlocks);
        peripheral = new Peripheral(5000, "PR1", 12);
        peripheral->Register();
        agents = &PeripheralAgents::Of(*peripheral);
        Group(7, 0, kBaseID, kBaseID);
        Group(7, 1, kSubID, kBaseID);
        Group(8, 0, kPlainID, kPlainID);
        agent = agents->AddAgent("1007", 5007, true);
        for (int32_t number : {kSub1, kPlain})
            agent_states::SetAgentState(*agent, as::READY, 0, number, -1, 0, kVoiceMRD, true);
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        sub = agent->FindSkillGroupByPeripheralNumberInMRD(kSub1, voice);
        plain = agent->FindSkillGroupByPeripheralNumberInMRD(kPlain, voice);
        stats.next = &GetAgentGroupStatistics();
        SetAgentGroupStatistics(&stats);
    }
    void TearDown() override {
        SetAgentGroupStatistics(stats.next);
        agents->DiscardAgentStates();
        agents->DeleteAllAgents();
        for (AgentGroupPerform* group : groups) {
            agents->HashOutAgentGroupPerform(*group);
            DestroyObject(group);
        }
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        SetCTICtrlBlockList(nullptr);
        SetAgentPriorityGroups(nullptr);
        config_tables::SetPrioritySubGroupsEnabled(false);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    void Group(int32_t number, int16_t priority, int32_t id, int32_t base) {
        auto* group = new AgentGroupPerform(2, number, priority, id, 10, peripheral, kVoiceMRD);
        config_rows::SkillGroupConfigRecord row;
        row.SetSkillTargetID(id);
        row.SetPeripheralNumber(number);
        row.SetPriority(priority);
        row.SetBaseSkillTargetID(base);
        row.SetMRDomainID(kVoiceMRD);
        row.SetPeripheralID(5000);
        group->SetConfiguration(row);
        group->Register();
        agents->HashInAgentGroupPerform(*group);
        groups.push_back(group);
    }

    // The membership's calls answered (element 14) and counted service requests (element 45) so far.
    static int32_t Answered(AgentSkillGroup* m) { return m->GetCurrentWZUHHData()->m_CallsAnsweredToHalf; }
    static int32_t TransferredIn(AgentSkillGroup* m) {
        return m->GetCurrentWZUHHData()->m_TransferredInCallsToHalf;
    }

    GroupElements stats;
    CTICtrlBlockListRecord ctiBlocks;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    std::vector<AgentGroupPerform*> groups;
    Agent* agent = nullptr;
    AgentSkillGroup* sub = nullptr;
    AgentSkillGroup* plain = nullptr;
    tdm_kvq::TdmKVQInputForm form;
};

// A task's count on a priority sub-group's skill group is repeated on its base group; a plain group's is not.
TEST_F(TdmKvqCountingTest, ASubGroupsCountsRepeatOnItsBaseGroup) {
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(plain, nullptr);
    form.SkillGroupElementAdded(*agent, *sub, 82, 1);
    form.SkillGroupElementAdded(*agent, *plain, 82, 1);
    EXPECT_EQ(stats.Count(kBaseID, 82), 1);
    EXPECT_EQ(stats.Count(kSubID, 82), 0);  // the caller counted the sub-group itself
    EXPECT_EQ(stats.Count(kPlainID, 82), 0);

    // The membership's own elements: the base membership counts the same; a plain membership has no base.
    TdmAgentSkillGroup* base = tdm_agent::FindBaseMembership(*agent, kSub1, kVoiceMRD);
    ASSERT_NE(base, nullptr);
    const int32_t subBefore = Answered(sub), baseBefore = Answered(base), plainBefore = Answered(plain);
    tdm_kvq::AddToMembershipAndBase(*agent, *sub, 14, 1);
    tdm_kvq::AddToMembershipAndBase(*agent, *plain, 14, 1);
    EXPECT_EQ(Answered(sub), subBefore + 1);
    EXPECT_EQ(Answered(base), baseBefore + 1);
    EXPECT_EQ(Answered(plain), plainBefore + 1);
}

// An offered pre-called task whose router asked for a service counts once on element 45 of its skill group
// and of the base group; a second offer counts nothing.
TEST_F(TdmKvqCountingTest, AnOfferedPreCalledTaskWithARequestedServiceCountsOnce) {
    TdmAgentSkillGroup* base = tdm_agent::FindBaseMembership(*agent, kSub1, kVoiceMRD);
    ASSERT_NE(base, nullptr);
    const int32_t subBefore = TransferredIn(sub), baseBefore = TransferredIn(base);
    TaskObj task;
    task.SetServiceRequested(tdm_kvq::kCountedServiceRequest);
    form.PreCalledTaskOffered(*agent, sub, task);
    EXPECT_EQ(TransferredIn(sub), subBefore + 1);
    EXPECT_EQ(TransferredIn(base), baseBefore + 1);
    EXPECT_EQ(task.GetServiceRequested(), 0);
    form.PreCalledTaskOffered(*agent, sub, task);
    EXPECT_EQ(TransferredIn(sub), subBefore + 1);
    EXPECT_EQ(TransferredIn(base), baseBefore + 1);

    const int32_t plainBefore = TransferredIn(plain);
    TaskObj other;
    other.SetServiceRequested(1);
    form.PreCalledTaskOffered(*agent, plain, other);
    EXPECT_EQ(TransferredIn(plain), plainBefore);
}

// The router's pre-call for a task the agent has already counts once on element 45 of the task's skill group
// and its base group when the router asked for a service; any other request counts nothing.
TEST_F(TdmKvqCountingTest, APreCallForAnExistingTaskCountsItsRequestedService) {
    TdmAgentSkillGroup* base = tdm_agent::FindBaseMembership(*agent, kSub1, kVoiceMRD);
    ASSERT_NE(base, nullptr);
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    const int32_t subBefore = TransferredIn(sub), baseBefore = TransferredIn(base);
    TaskObj task;
    task.SetSkillGroupSTID(kSubID);
    tdm_kvq::TdmKVQPreCallForm preCalls;
    preCalls.PreCallForExistingTask(*agent, *voice, task, 1);
    EXPECT_EQ(TransferredIn(sub), subBefore);
    preCalls.PreCallForExistingTask(*agent, *voice, task, tdm_kvq::kCountedServiceRequest);
    EXPECT_EQ(TransferredIn(sub), subBefore + 1);
    EXPECT_EQ(TransferredIn(base), baseBefore + 1);
    task.SetSkillGroupSTID(4242);  // no membership: traced, nothing counted
    preCalls.PreCallForExistingTask(*agent, *voice, task, tdm_kvq::kCountedServiceRequest);
    EXPECT_EQ(TransferredIn(sub), subBefore + 1);
}

// An MRD entry back from an interrupt in the TDM form: an interrupted membership returns to the state it had
// (one interrupted while not active, made not ready from another state, to that state); a reserved one and a
// base group that stands for its sub-groups are left as they are. The common steps also settle the reserved
// one.
TEST_F(TdmKvqCountingTest, AnInterruptEndsInTheTDMForm) {
    TdmAgentSkillGroup* base = tdm_agent::FindBaseMembership(*agent, kSub1, kVoiceMRD);
    ASSERT_NE(base, nullptr);
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    const auto interrupt = [&] {
        sub->SetState(as::READY);
        sub->SaveStateWhenInterrupted();
        sub->SetState(as::INTERRUPTED);
        plain->SetState(as::RESERVED);
        base->SetState(as::INTERRUPTED);
    };
    tdm_kvq::TdmInterruptRestoreForm restore;
    SetInterruptRestoreForm(&restore);
    interrupt();
    agents->ReserveAgentStateRecords(*agent);
    MRDAvailability(*agents).ResumeAgentFromInterruptInMRD(*agent, *voice, mrd_events::kInterruptDone, true);
    SetInterruptRestoreForm(nullptr);
    EXPECT_EQ(sub->GetState(), as::READY);
    EXPECT_EQ(plain->GetState(), as::RESERVED);
    EXPECT_EQ(base->GetState(), as::INTERRUPTED);

    interrupt();
    agents->ReserveAgentStateRecords(*agent);
    MRDAvailability(*agents).ResumeAgentFromInterruptInMRD(*agent, *voice, mrd_events::kInterruptDone, true);
    EXPECT_NE(plain->GetState(), as::RESERVED);
    base->SetState(as::READY);
}

}  // namespace tdm_kvq_input_form_test_local
