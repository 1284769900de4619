/*
 * Checks the reading of calls-in-queue messages and the mapping of login results. Messages are
 * built as raw bytes and run against an in-memory set of skill groups, whose contents then show
 * what was stored. Cases cover start times, counts that disagree with the length, and a result
 * with upper bits set.
 */
#include "model/peripheral/routing/router_notifications.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/byte_order.h"

namespace router_notifications_test_local {

class FakeTargets : public RouterQueueTargets {
  public:
    std::map<int32_t, std::pair<int32_t, int64_t>> groups;  // id -> count, oldest start
    bool Find(int32_t id, int32_t& previous) override {
        auto it = groups.find(id);
        if (it == groups.end()) return false;
        previous = it->second.first;
        return true;
    }
    // Would add an unknown id, so a group missing from the map shows that Store was not called for
    // it.
    void Store(int32_t id, int32_t count, int64_t oldest) override { groups[id] = {count, oldest}; }
};

// The count is written as given, apart from the number of entries, so a test can make the two
// disagree. Each entry needs three values.
std::vector<uint8_t> Message(int32_t count, const std::vector<std::vector<int32_t>>& entries) {
    std::vector<uint8_t> m(8 + 12 * entries.size());
    platform::StoreU16(m.data(), 5000);
    platform::StoreU32(m.data() + 4, static_cast<uint32_t>(count));
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t w = 0; w < 3; ++w)
            platform::StoreU32(m.data() + 8 + 12 * i + 4 * w, static_cast<uint32_t>(entries[i][w]));
    return m;
}

// 100 s in 100-ns units, longer than the waits used below.
constexpr int64_t kNow = 1000000000;

TEST(RouterCallsInQueueTest, OldestCallTimeFollowsTheCounts) {
    FakeTargets targets;
    targets.groups[11] = {0, 0};
    targets.groups[12] = {4, 99};
    auto m = Message(3, {{11, 2, 30}, {12, 0, 0}, {13, 1, 1}});  // 13 is not configured
    EXPECT_EQ(ProcessRouterCallsInQueue(m.data(), m.size(), kNow, targets, true),
              CallsInQueueResult::kApplied);
    EXPECT_EQ(targets.groups[11], (std::pair<int32_t, int64_t>{2, kNow - 300000000}));
    EXPECT_EQ(targets.groups[12], (std::pair<int32_t, int64_t>{0, kNow}));  // 0 after a positive count: now
    EXPECT_EQ(targets.groups.count(13), 0u);
    // Relies on the count of 0 that the first message stored for group 12.
    m = Message(1, {{12, 0, 0}});  // 0 again: no oldest call
    ProcessRouterCallsInQueue(m.data(), m.size(), kNow, targets, false);
    EXPECT_EQ(targets.groups[12], (std::pair<int32_t, int64_t>{0, 0}));
}

TEST(RouterCallsInQueueTest, CountIsCheckedAgainstTheLength) {
    struct Case {
        int32_t count;
        size_t entries;
        size_t cut;  // bytes taken off the end
        CallsInQueueResult result;
    } cases[] = {
        {2, 2, 0, CallsInQueueResult::kApplied},           {3, 2, 0, CallsInQueueResult::kBadCount},
        {2, 2, 1, CallsInQueueResult::kBadCount},          {-1, 1, 0, CallsInQueueResult::kBadCount},
        {0x7FFFFFFF, 1, 0, CallsInQueueResult::kBadCount}, {0, 0, 0, CallsInQueueResult::kApplied},
        {0, 0, 1, CallsInQueueResult::kTooShort},
    };
    // Two entries make 32 bytes; with one byte cut off, 23 / 12 leaves room for only one entry, so
    // a count of 2 is refused. With no entries, one cut leaves 7 bytes, less than the header.
    for (const Case& c : cases) {
        FakeTargets targets;
        targets.groups[11] = {0, 0};
        auto m = Message(c.count, std::vector<std::vector<int32_t>>(c.entries, {11, 5, 1}));
        EXPECT_EQ(ProcessRouterCallsInQueue(m.data(), m.size() - c.cut, kNow, targets, true), c.result)
            << c.count << " " << c.cut;
        // A refused message changes nothing.
        if (c.result != CallsInQueueResult::kApplied) {
            // An applied entry would have stored 5.
            EXPECT_EQ(targets.groups[11].first, 0);
        }
    }
}

TEST(AgentAttributeLoginTest, RouterResultsMapToQtfResponseCodes) {
    const std::pair<int32_t, int32_t> cases[] = {{30, 3}, {31, 4}, {32, 5}, {0, 1}, {33, 1}, {0x1001F, 4}};
    for (auto [result, code] : cases) EXPECT_EQ(AgentAttributeLoginResponseCode(result), code) << result;
}

}  // namespace router_notifications_test_local
