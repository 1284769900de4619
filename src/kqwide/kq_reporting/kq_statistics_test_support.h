// Test doubles the KQ statistics tests share (tests only): network trunk group members that contribute
// to every group and supply every element, and a controller block ready for KQ-wide reporting.
#pragma once

#include <cstdint>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/perf_test_support.h"

namespace kq_statistics_test {

class Members : public NetworkTrunkGroupMembers {
  public:
    bool Contribute(int32_t, int32_t, NetworkTrunkGroupPerform&, int32_t) override { return true; }
    bool SuppliesElement(int32_t, int32_t) override { return true; }
};

// Physical controller 5001 with its central data service and logger up; the test's output and these
// members are installed for its length, and its network trunk groups removed at its end.
class KQReportingTest : public perf_test::PerfTest {
  protected:
    void SetUpReporting(KQStatisticsOutput& output) {
        SetKQStatisticsOutput(&output);
        SetNetworkTrunkGroupMembers(&members);
        block = GetGlobalInformation()->GetQVOCtrlBlock();
        block->SetPhysicalControllerID(5001);
        block->SetCDServiceStatus(1);
        block->SetLoggerReadyToReceive(1);
    }
    void TearDown() override {
        NetworkTrunkGroups::RemoveAll(*block);
        SetNetworkTrunkGroupMembers(nullptr);
        SetKQStatisticsOutput(nullptr);
        PerfTest::TearDown();
    }
    Members members;
    QVOCtrlBlock* block = nullptr;
};

}  // namespace kq_statistics_test
