#include "kqwide/kq_reporting/kq_missing_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/kq_reporting/kq_statistics_test_support.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/perf_test_support.h"

namespace kq_missing_data_test {

namespace {

using kq_statistics_test::Members;
using perf_test::At;

class FakeStarter : public MissingHHThreadStarter {
  public:
    std::vector<MissingHHJob> started;
    bool fail = false;
    bool Start(const MissingHHJob& job) override {
        if (fail) return false;
        started.push_back(job);
        return true;
    }
};

class Output : public KQStatisticsOutput {
  public:
    std::vector<std::vector<uint8_t>> sent;
    void SendPD(int32_t, const uint8_t* body, uint32_t length) override {
        sent.emplace_back(body, body + length);
    }
};

std::array<uint8_t, 16> Request(uint8_t flags, uint32_t dateTime) {
    MissingDataRequest r;
    r.count = 1;
    r.flags = flags;
    r.physicalControllerID = 5001;
    r.dateTime = dateTime;
    r.tableMask = 0x14;
    return r.Bytes();
}

class KQMissingDataTest : public kq_statistics_test::KQReportingTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        SetUpReporting(output);
        block->SetCurHHBucket(20);
        NetworkTrunkGroups::Configure(*block, 1, 10, kAnyPeripheral, 0);
    }
    int32_t Waiting(int32_t slot) {
        return MissingDataRequest::Parse(block->QueuedGetMissingDataInd(slot), 16).count;
    }
    FakeStarter starter;
    Output output;
    KQMissingData service{starter};
};

// One thread at a time: later requests wait in their kind's slot, a newer one replacing the older; the
// thread's job carries the configured groups; the logger stays suspended until its own thread ended; the
// waiting requests start in the order restore, router, logger. With the data service down nothing happens.
TEST_F(KQMissingDataTest, RequestsWaitInSlotsAndStartInOrder) {
    block->SetCDServiceStatus(0);
    service.ProcessGetMissingDataInd(*block, Request(2, At(15, 9, 0)).data());
    EXPECT_TRUE(starter.started.empty());
    block->SetCDServiceStatus(1);

    service.ProcessGetMissingDataInd(*block, Request(2, At(15, 9, 0)).data());
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0].networkTrunkGroupIDs, (std::set<int32_t>{10}));
    EXPECT_EQ(starter.started[0].physicalControllerID, 5001);

    service.ProcessGetMissingDataInd(*block, Request(4, At(15, 8, 0)).data());
    service.ProcessGetMissingDataInd(*block, Request(4, At(15, 8, 30)).data());  // replaces
    service.ProcessGetMissingDataInd(*block, Request(0, 0xFFFFFFFFu).data());
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 0);
    EXPECT_EQ(Waiting(0), 1);
    EXPECT_EQ(Waiting(2), 1);
    EXPECT_EQ(starter.started.size(), 1u);

    service.MissingHHThreadTerminated(*block, true, false, true);  // router ends: restore next
    ASSERT_EQ(starter.started.size(), 2u);
    EXPECT_TRUE(starter.started[1].request.IsRestore());
    EXPECT_EQ(Waiting(0), 0);
    service.MissingHHThreadTerminated(*block, true, true, true);  // restore ends: logger next
    ASSERT_EQ(starter.started.size(), 3u);
    EXPECT_EQ(starter.started[2].request.dateTime, At(15, 8, 30));
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 0);
    service.MissingHHThreadTerminated(*block, true, false, true);
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 1);
    EXPECT_FALSE(KQMissingData::ThreadRunning(*block));
}

// A waiting copy of the finished request is dropped; the end of a thread run by the other side changes
// only the shared state; a thread that cannot start drops its request.
TEST_F(KQMissingDataTest, EqualWaitingRequestIsDroppedAndFailedStartDrops) {
    service.ProcessGetMissingDataInd(*block, Request(2, At(15, 9, 0)).data());
    service.ProcessGetMissingDataInd(*block, Request(2, At(15, 9, 0)).data());
    EXPECT_EQ(Waiting(1), 1);
    service.MissingHHThreadTerminated(*block, true, false, true);
    EXPECT_EQ(Waiting(1), 0);
    EXPECT_EQ(starter.started.size(), 1u);

    starter.fail = true;
    service.ProcessGetMissingDataInd(*block, Request(2, At(15, 9, 0)).data());
    EXPECT_FALSE(KQMissingData::ThreadRunning(*block));
}

// The end of a restore sends the half hours held back meanwhile: the groups' records (flags 7), the
// saved controller record (flags 5) and the completion of that half hour (PD 28).
TEST_F(KQMissingDataTest, EndOfRestoreSendsHeldBackHalfHours) {
    NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(*block, 10);
    group->AddPeripheralTrunkGroup(1, 1, 1);
    group->AddPeripheralTrunkGroup(2, 2, 1);
    group->SaveHHData(At(15, 9, 30));
    block->SavedHHRecordTime() = static_cast<int32_t>(At(15, 9, 30));
    block->SetHHDateTime(static_cast<int32_t>(At(15, 10, 0)));
    service.ProcessGetMissingDataInd(*block, Request(0, 0xFFFFFFFFu).data());
    service.MissingHHThreadTerminated(*block, true, true, true);
    ASSERT_EQ(output.sent.size(), 3u);
    EXPECT_EQ(output.sent[0][1], 7);
    EXPECT_EQ(output.sent[1][1], 5);
    ASSERT_EQ(output.sent[2].size(), 8u);
    EXPECT_EQ(platform::LoadU16(output.sent[2].data()), 5001u);
    EXPECT_EQ(platform::LoadU32(output.sent[2].data() + 4), At(15, 9, 30));
    EXPECT_EQ(block->GetLastRouterHHRecordSent(), static_cast<int32_t>(At(15, 9, 30)));
    EXPECT_EQ(block->SavedHHRecordTime(), -1);
    EXPECT_EQ(group->GetPastHHDateTime(), 0xFFFFFFFFu);
}

}  // namespace

}  // namespace kq_missing_data_test
