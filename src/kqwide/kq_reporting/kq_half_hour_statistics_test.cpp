#include "kqwide/kq_reporting/kq_half_hour_statistics.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/kq_reporting/kq_statistics_test_support.h"
#include "messages/central/wzu/wzu_msg.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/perf_test_support.h"

namespace kq_half_hour_statistics_test_local {

using kq_statistics_test::Members;
using perf_test::At;

struct Sent {
    int32_t type;
    std::vector<uint8_t> body;
};

class Output : public KQStatisticsOutput {
  public:
    std::vector<Sent> sent;
    std::vector<int32_t> historyFiles;
    void SendPD(int32_t type, const uint8_t* body, uint32_t length) override {
        sent.push_back({type, std::vector<uint8_t>(body, body + length)});
    }
    void QueueHistory(int32_t file, const uint8_t*, size_t, uint32_t) override {
        historyFiles.push_back(file);
    }
};

class KQHalfHourStatisticsTest : public kq_statistics_test::KQReportingTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        SetUpReporting(output);
    }
    Output output;
    KQHalfHourStatistics provider;
};

// Every half-hour change sends the controller table (PD 24) first; the first half hour only takes the
// time; the next closes the shared group's interval and sends its record (PD 27 flags 6), the controller
// record (PD 27 flags 4) and the completion (PD 28); the unshared group is left to its peripheral. An
// index above 47 changes nothing and sends nothing.
TEST_F(KQHalfHourStatisticsTest, HalfHourChangeClosesSharedGroupsAndSendsTheRecords) {
    NetworkTrunkGroupPerform* shared = NetworkTrunkGroups::Configure(*block, 1, 10, kAnyPeripheral, 0);
    shared->AddPeripheralTrunkGroup(1, 1, 1);
    shared->AddPeripheralTrunkGroup(2, 2, 1);
    NetworkTrunkGroupPerform* own = NetworkTrunkGroups::Configure(*block, 1, 11, kAnyPeripheral, 0);
    own->AddPeripheralTrunkGroup(3, 1, 2);

    provider.HalfHourChange(*block, At(15, 10, 0), 20);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].type, 24);
    EXPECT_EQ(block->GetCurHHBucket(), 20);
    output.sent.clear();

    shared->AddToElement(kNtgCallsInHalf, 4);
    own->AddToElement(kNtgCallsInHalf, 4);
    WZUMsg unused;
    shared->ConstructWZUDelta(unused, 24, false, 0);  // the real-time cycle ran (no elements added)
    provider.HalfHourChange(*block, At(15, 10, 30), 21);
    ASSERT_EQ(output.sent.size(), 4u);
    EXPECT_EQ(output.sent[0].type, 24);
    EXPECT_EQ(output.sent[1].type, 27);
    EXPECT_EQ(output.sent[1].body[1], 6);
    EXPECT_EQ(output.sent[2].body[1], 4);
    EXPECT_EQ(output.sent[3].type, 28);
    EXPECT_EQ(shared->Current().Value(kNtgCallsInHalf)->GetLong(), 4);
    EXPECT_EQ(own->Current().Value(kNtgCallsInHalf)->GetLong(), 0);  // not closed here
    EXPECT_EQ(output.historyFiles,
              (std::vector<int32_t>{kKQHistoryNetworkTrunkGroups, kKQHistoryPhysicalController}));
    EXPECT_EQ(block->GetCurHHBucket(), 21);
    EXPECT_EQ(block->GetLastRouterHHRecordSent(), static_cast<int32_t>(At(15, 10, 0)));

    output.sent.clear();
    provider.HalfHourChange(*block, At(15, 11, 0), 48);
    EXPECT_TRUE(output.sent.empty());
    EXPECT_EQ(block->GetCurHHBucket(), 21);
}

// The first change after the start moves the shared groups to their half hour too: each later change
// closes only what its own half hour counted (4 calls, change, 1 call, change: the records count 4, then
// 1; the interval data hold the closing half hour's values afterwards).
TEST_F(KQHalfHourStatisticsTest, EachHalfHourRecordCountsOnlyItsOwnHalfHourFromTheFirstChangeOn) {
    NetworkTrunkGroupPerform* shared = NetworkTrunkGroups::Configure(*block, 1, 10, kAnyPeripheral, 0);
    shared->AddPeripheralTrunkGroup(1, 1, 1);
    shared->AddPeripheralTrunkGroup(2, 2, 1);
    WZUMsg unused;
    provider.HalfHourChange(*block, At(15, 10, 0), 20);
    const struct {
        int32_t calls;
        uint32_t change;
        int32_t index;
    } halves[] = {{4, At(15, 10, 30), 21}, {1, At(15, 11, 0), 22}, {0, At(15, 11, 30), 23}};
    for (const auto& half : halves) {
        SCOPED_TRACE(half.index);
        if (half.calls != 0) shared->AddToElement(kNtgCallsInHalf, half.calls);
        shared->ConstructWZUDelta(unused, 24, false, 0);  // the real-time cycle ran
        provider.HalfHourChange(*block, half.change, half.index);
        EXPECT_EQ(shared->Current().Value(kNtgCallsInHalf)->GetLong(), half.calls);
    }
}

}  // namespace kq_half_hour_statistics_test_local
