// The router's calls-in-queue indication on a running model: the skill group statistics of the peripheral
// take each entry's count and the age of the longest router-queued call.
#include "routing/requests/router_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "model/agent/seams/agent_peripheral_tables.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace router_queue_test_local {

// {int16 peripheral id, 2 bytes, int32 count, then {skill target id, calls queued, seconds} per entry}.
std::vector<uint8_t> Indication(int32_t pid, int32_t count,
                                const std::vector<std::array<int32_t, 3>>& entries) {
    std::vector<uint8_t> record(8 + 12 * entries.size(), 0);
    platform::StoreU16(record.data(), static_cast<uint16_t>(pid));
    platform::StoreU32(record.data() + 4, static_cast<uint32_t>(count));
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t w = 0; w < 3; ++w)
            platform::StoreU32(record.data() + 8 + 12 * i + 4 * w, static_cast<uint32_t>(entries[i][w]));
    return record;
}

class RouterQueueTest : public skill_group_test::SkillGroupTest {
  protected:
    struct Tables : PeripheralAgentTables {
        std::map<int32_t, AgentGroupPerform*> groups;
        AgentGroupPerform* FindAgentGroupPerformBySkillTargetID(PeripheralBase&, int32_t id) override {
            auto found = groups.find(id);
            return found != groups.end() ? found->second : nullptr;
        }
    };
    void SetUp() override {
        SkillGroupTest::SetUp();
        SetPeripheralAgentTables(&tables);
        info->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        SetPeripheralAgentTables(nullptr);
        SkillGroupTest::TearDown();
    }
    bool Apply(const std::vector<uint8_t>& record) {
        return ProcessSkillGroupCallsQueuedInd(record.data(), record.size());
    }
    Tables tables;
};

TEST_F(RouterQueueTest, SkillGroupsTakeTheCountsAndTheLongestCall) {
    AgentGroupPerform* group = Group(Peripheral(13, 5));
    tables.groups[12012] = group;
    struct Case {
        int32_t calls, seconds;
        int32_t wantCalls, wantAge;
    } cases[] = {
        {3, 45, 3, 45},  // queued calls: the longest is 45 seconds old
        {0, 10, 0, 10},  // the count falls to 0 after a positive one: still now minus the seconds
        {0, 10, 0, 0},   // 0 after 0: no longest call
        {2, 0, 2, 0},    // calls that just arrived
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Apply(Indication(5, 1, {{12012, c.calls, c.seconds}})));
        EXPECT_EQ(group->GetRouterCallsInQueue(), c.wantCalls) << c.calls << "/" << c.seconds;
        EXPECT_EQ(group->GetLongestRouterCallInQueueTime(), c.wantAge) << c.calls << "/" << c.seconds;
    }
    // An unknown skill group is skipped; a count whose entries do not fit the message applies nothing.
    ASSERT_TRUE(Apply(Indication(5, 2, {{99, 1, 1}, {12012, 7, 7}})));
    EXPECT_EQ(group->GetRouterCallsInQueue(), 7);
    ASSERT_TRUE(Apply(Indication(5, 3, {{12012, 1, 1}, {12012, 1, 1}})));
    EXPECT_EQ(group->GetRouterCallsInQueue(), 7);
    // A peripheral id that names no peripheral is reported.
    EXPECT_FALSE(Apply(Indication(6, 1, {{12012, 1, 1}})));
    const auto ids = ReportedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kEventPDMessageNoPeripheral), 1);
    EXPECT_TRUE(Apply({5}));  // too short for its peripheral id: dropped
}

}  // namespace router_queue_test_local
