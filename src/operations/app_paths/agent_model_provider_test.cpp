#include "operations/app_paths/agent_model_provider.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/app_paths/agent_model.h"

namespace agent_model_provider_test_local {

namespace as = agent_state;

// The installed agent model over the real agent tables of peripheral 5000: agent 5001 ("1001") with an
// MRD 5 entry that must be initialised and two memberships of it (skill groups 7005 and 7006, numbers 21
// and 22), the first with a task in progress.
class AgentModelProviderTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        SetPeripheralOutput(&output);
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
        agent = PeripheralAgents::Of(*peripheral).AddAgent("1001", 5001, true);
        ASSERT_NE(agent, nullptr);
        entry = agent->GetOrAddMRDListEntry(5);
        entry->SetStateAndInitTime(as::READY);
        entry->SetMustBeInitialized();
        busy = Member(7005, 21);
        busy->IncrementNumTasksInProgress();
        idle = Member(7006, 22);
        app_paths::InstallAgentModel();
    }
    void TearDown() override {
        app_paths::UninstallAgentModel();
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        SetPeripheralOutput(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        AgentModelTest::TearDown();
    }
    AgentSkillGroup* Member(int32_t skillTargetID, int32_t number) {
        AgentSkillGroup* membership = agent->AddSkillGroup(skillTargetID, 5, number, true);
        membership->SetState(as::READY);
        membership->UpdateStatus(1, 1);
        return membership;
    }

    peripheral_test::RecordingOutput output;
    Peripheral* peripheral = nullptr;
    Agent* agent = nullptr;
    MRDListEntry* entry = nullptr;
    AgentSkillGroup* busy = nullptr;
    AgentSkillGroup* idle = nullptr;
};

// Agents, entries and memberships are found by the ids a session initialisation gives: the agent's skill
// target id, the MRD id and the skill group's skill target id.
TEST_F(AgentModelProviderTest, AgentsEntriesAndMembershipsAreFoundByTheirIds) {
    AgentModel& model = GetAgentModel();
    EXPECT_TRUE(model.AgentExists(5001));
    EXPECT_FALSE(model.AgentExists(5002));
    EXPECT_FALSE(model.AgentExists(-1));
    EXPECT_EQ(model.GetMRDEntryState(5001, 5), MRDEntryState::kMustBeInitialized);
    EXPECT_EQ(model.GetMRDEntryState(5001, 6), MRDEntryState::kNone);
    EXPECT_EQ(model.GetMRDEntryState(5002, 5), MRDEntryState::kNone);
    EXPECT_TRUE(model.HasSkillGroupInMRD(5001, 5, 7006));
    EXPECT_FALSE(model.HasSkillGroupInMRD(5001, 5, 7007));
    EXPECT_FALSE(model.HasSkillGroupInMRD(5001, 6, 7006));
    // Only the membership without a task in progress is idle.
    EXPECT_EQ(model.IdleSkillGroups(5001, 5), std::vector<int32_t>{7006});
    EXPECT_TRUE(model.IdleSkillGroups(5001, 6).empty());
}

// The initialisation durations find the entry; the entry counts as initialised only once every announced
// task was received.
TEST_F(AgentModelProviderTest, AnInitialisationMarksTheEntryInitialisedOnlyWhenComplete) {
    AgentModel& model = GetAgentModel();
    const AgentInitDurations durations{60, 50, 40, 10};
    EXPECT_FALSE(model.RestoreInitDurations(5001, 6, durations, true));
    EXPECT_FALSE(model.RestoreInitDurations(5002, 5, durations, true));
    EXPECT_TRUE(model.RestoreInitDurations(5001, 5, durations, false));
    EXPECT_EQ(model.GetMRDEntryState(5001, 5), MRDEntryState::kMustBeInitialized);
    EXPECT_TRUE(model.RestoreInitDurations(5001, 5, durations, true));
    EXPECT_EQ(model.GetMRDEntryState(5001, 5), MRDEntryState::kReady);
}

// The application's durations become the entry's session: the login time is set back by the logged-on
// seconds and the routable session takes the routable seconds (the interval clock's start is 0 here, so
// it all lies in the interval).
TEST_F(AgentModelProviderTest, AnInitialisationBringsTheEntrysSessionToTheApplicationsDurations) {
    constexpr uint64_t kSecond = 10'000'000ull;
    Now(kStart + 3600 * kSecond);
    ASSERT_TRUE(GetAgentModel().RestoreInitDurations(5001, 5, AgentInitDurations{600, 500, 0, 0}, false));
    EXPECT_EQ(entry->GetLoginTime(), kStart + 3000 * kSecond);
    EXPECT_EQ(entry->GetSessionTime(kTimeRoutableInMRD), 500 * static_cast<int64_t>(kSecond));
    EXPECT_EQ(entry->GetHalfTime(kHalfRoutable), 500 * static_cast<int64_t>(kSecond));
}

// A booked state: the membership passes through it for the seconds given and stays in it; a refresh sets
// the membership's own state again. Nothing is booked for 0 seconds or an unknown membership.
TEST_F(AgentModelProviderTest, BookingAStateMovesTheMembershipThroughIt) {
    AgentModel& model = GetAgentModel();
    model.BookState(5001, 5, 7006, as::BUSY_OTHER, 0);
    EXPECT_EQ(idle->GetState(), as::READY);
    model.BookState(5001, 5, 7007, as::BUSY_OTHER, 30);
    EXPECT_EQ(idle->GetState(), as::READY);
    model.BookState(5001, 5, 7006, as::BUSY_OTHER, 30);
    EXPECT_EQ(idle->GetState(), as::BUSY_OTHER);
    EXPECT_EQ(busy->GetState(), as::READY);
    model.RefreshState(5001, 5, 7006);
    EXPECT_EQ(idle->GetState(), as::BUSY_OTHER);
}

}  // namespace agent_model_provider_test_local
