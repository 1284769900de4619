#include "operations/kq_link/link_providers.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/decoders/config_rows.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_test_fixture.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/kq_link/cti_link.h"
#include "platform/byte_order.h"

namespace link_providers_test_local {

using cti_test::CtiTest;
using cti_test::kCtiHandle;

class NullReporter : public config_rows::RowReporter {
  public:
    void RowRefused(uint16_t, const char*) override {}
};

// The installed providers over a real CTI control block and the block's application paths.
class LinkProvidersTest : public CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        InstallAppPaths();
        InstallLinkProviders(nullptr);
        app_path_test::InstallPeripheralLinks(&link);
        SetAgentModel(&agents);
        SetAppPathRecordSender(&records);
        block->AddPeripheral(5000, "mc", 47);
        agents.mrds[1] = {30, -1};
    }
    void TearDown() override {
        SetCtiControllerServices(nullptr);
        app_path_test::InstallPeripheralLinks(nullptr);
        SetAgentModel(nullptr);
        SetAppPathRecordSender(nullptr);
        CtiTest::TearDown();
    }
    void Path(int32_t pathID) {
        uint8_t row[8];
        platform::StoreU32(row, static_cast<uint32_t>(pathID));
        platform::StoreU32(row + 4, 3);
        const uint8_t* cursor = row;
        config_rows::ApplicationPathConfigRecord record;
        ASSERT_TRUE(config_rows::ApplicationPathConfigRecord::Read(1, cursor, row + 8, record, reporter));
        AppPaths(*block).ConfigureApplicationPath(record);
    }

    app_path_test::RecordingPeripheralLink link;
    app_path_test::MRDAgentModel agents;
    app_path_test::RecordingPathRecords records;
    NullReporter reporter;
};

// A CTI block that leaves CTI_ACTIVE takes every active application path out of service: each loses all
// its sessions, goes offline with down cause 0 (the CTI server left), and the list of active paths empties.
TEST_F(LinkProvidersTest, ACTIBlockLeavingActiveTakesEveryActivePathOutOfService) {
    Path(7);
    Path(8);
    AppPaths paths(*block);
    for (int32_t id : {7, 8}) {
        ASSERT_EQ(paths.AddActiveApplicationPath(id, 1, 100, nullptr), kAppPathAdded);
        ASSERT_EQ(paths.AddActiveApplicationPath(id, 0, 101, nullptr), kAppPathAdded);
        paths.BringPathOnline(id);
    }
    ASSERT_EQ(paths.GetNumActiveApplicationPaths(), 2);
    CTICtrlBlock* cti = BlockIn(CTI_ACTIVE);
    ASSERT_EQ(cti->GetState(), CTI_ACTIVE);

    cti->SetState(CTI_NULL);

    EXPECT_EQ(paths.GetNumActiveApplicationPaths(), 0);
    for (int32_t id : {7, 8}) {
        ApplicationPath* path = paths.FindApplicationPath(id);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetStatus(), 0) << id;
        EXPECT_EQ(path->GetDownCause(), 0) << id;
        EXPECT_EQ(path->CountSessions(), 0) << id;
    }
}

// The CTI link sees the blocks as they are and reaches them by XRB handle (sides 1 A, 0 B here).
TEST_F(LinkProvidersTest, TheCTILinkShowsTheBlocksAndSetsTheirSidesPresent) {
    CTICtrlBlock* cti = BlockIn(CTI_ACTIVE);
    EXPECT_FALSE(cti_link::SetCTIPresentState(kCtiHandle + 1, 1, 1));
    EXPECT_TRUE(cti_link::SetCTIPresentState(kCtiHandle, 1, 1));
    const std::vector<CtiBlockView> views = cti_link::Blocks();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].ctiNumber, 1);
    EXPECT_EQ(views[0].xrbHandle, kCtiHandle);
    EXPECT_EQ(views[0].state, CTI_ACTIVE);
    EXPECT_EQ(views[0].activeSide, kCtiSideB);
    EXPECT_EQ(views[0].sideAPresent, 1);
    EXPECT_EQ(views[0].sideBPresent, 0);
    EXPECT_TRUE(cti->IsCTISideAPresent());
}

// A new router call key is the head of the controller's spare keys, in the order the blocks came; none is
// given once the list is empty.
TEST_F(LinkProvidersTest, ANewRouterCallKeyIsTheHeadOfTheSpareKeys) {
    block->AddTaskID(20261216, 9000, 0);
    block->AddTaskID(20261216, 9001, 0);
    RouterCallKey key;
    ASSERT_TRUE(GetCtiControllerServices().GetNewRouterCallKey(&key));
    EXPECT_EQ(key, (RouterCallKey{20261216, 9000}));
    ASSERT_TRUE(GetCtiControllerServices().GetNewRouterCallKey(&key));
    EXPECT_EQ(key, (RouterCallKey{20261216, 9001}));
    EXPECT_EQ(block->GetNumTaskIDs(), 0);
    EXPECT_FALSE(GetCtiControllerServices().GetNewRouterCallKey(&key));
}

}  // namespace link_providers_test_local
