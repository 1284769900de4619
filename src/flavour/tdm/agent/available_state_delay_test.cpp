#include "flavour/tdm/agent/available_state_delay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "model/agent/agent.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"

namespace available_state_delay_test_local {

using agent_test::At;
namespace asd = available_state_delay;

class AvailableStateDelayTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        peripheral = block->AddPeripheral(5, "PR5", 13);
        for (const char* number : {"100", "200"}) {
            Agent* agent = new Agent(number, peripheral);
            agent->Register();
            agent->SetSkillTargetID(std::atoi(number));
            agent->GetOrAddMRDListEntry(kVoiceMRD);
            agents.push_back(agent);
        }
        asd::InitList(list);
    }
    void TearDown() override {
        asd::RemoveAll(list, At(9, 0));
        for (Agent* agent : agents) DestroyObject(agent);
        AgentModelTest::TearDown();
    }
    bool Pending(int i) {
        return (agents[i]->GetMRDListEntry(kVoiceMRD)->GetPermanentStatus() & asd::kPendingStatusBit) != 0;
    }

    PeripheralBase* peripheral = nullptr;
    std::vector<Agent*> agents;
    ObjectList list;
};

// The age is a difference of model times in milliseconds; a clock before the birth reads 0, and an age
// beyond 32 bits stays the longest one instead of wrapping round to a young one.
TEST_F(AvailableStateDelayTest, TheAgeIsAWrapSafeDifference) {
    AvailableStateDelayRecord record(UnlistedObject{}, nullptr, At(9, 0));
    const struct {
        uint64_t now;
        uint32_t age;
    } cases[] = {
        {At(9, 0), 0},
        {At(9, 0, 1, 500), 1500},
        {At(8, 59), 0},
        {At(9, 0) + 0xFFFFFFFFull * 10000u, 0xFFFFFFFFu},
        {At(9, 0) + 0x100000000ull * 10000u, 0xFFFFFFFFu},
        {At(9, 0) + 0x100000005ull * 10000u, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(record.GetAgeMilliseconds(c.now), c.age) << c.now;
}

// Oldest first: the walk expires the records the delay has passed and stops at the first younger one;
// a second READY keeps the first record; another state cancels it.
TEST_F(AvailableStateDelayTest, RecordsExpireInOrderOfBirthAndCancel) {
    AvailableStateDelayRecord* first = asd::Add(list, *agents[0], At(9, 0));
    EXPECT_EQ(asd::Add(list, *agents[0], At(9, 0, 1)), first);
    asd::Add(list, *agents[1], At(9, 0, 1));
    EXPECT_EQ(list.count, 2);
    EXPECT_TRUE(Pending(0));
    EXPECT_TRUE(Traced("Pending Agent State (Available) Update ADDED for AgentSTID=100 Periph#=100"));

    std::vector<Agent*> expired;
    auto collect = [&](Agent& agent) { expired.push_back(&agent); };
    EXPECT_EQ(asd::ProcessExpired(list, 1500, At(9, 0, 1, 499), collect), 0);
    EXPECT_EQ(asd::ProcessExpired(list, 1500, At(9, 0, 1, 500), collect), 1);
    EXPECT_EQ(expired, (std::vector<Agent*>{agents[0]}));
    EXPECT_FALSE(Pending(0));
    EXPECT_TRUE(Pending(1));

    EXPECT_FALSE(asd::Cancel(list, *agents[0], At(9, 0, 2)));
    EXPECT_TRUE(asd::Cancel(list, *agents[1], At(9, 0, 2)));
    EXPECT_TRUE(Traced(
        "Pending Agent State (Available) Update REMOVED for AgentSTID=200 Periph#=200 Duration=1000ms"));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(Pending(1));
}

}  // namespace available_state_delay_test_local
