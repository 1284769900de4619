#include "operations/kq_link/link_providers.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/decoders/config_rows.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_test_fixture.h"
#include "model/multichannel/multichannel_test_support.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_maintenance_services.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/kq_link/cti_link.h"
#include "platform/byte_order.h"
#include "routing/seams/routing_controller_services.h"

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

namespace as = agent_state;

// The installed agent link over a real peripheral's agent tables: agent 5001 works in MRD 5 (skill group
// 7021, routable) with one task.
class AgentLinkTest : public multichannel_test::MultichannelTest {
  protected:
    void SetUp() override {
        MultichannelTest::SetUp();
        InstallLinkProviders(nullptr);
        agent = Add("1001", 5001);
        tables.agents[5001] = agent;
        chat = Entry(*agent, 5, as::ACTIVE);
        member = Member(*agent, 7021, 5, 21, as::ACTIVE);
        chat->SetMode(1);
        task.SetTaskID({1, 1, 0});
        task.SetAgentSkillTargetID(5001);
        task.SetSkillGroupSTID(7021);
        task.SetMRDomainID(5);
        task.PutState(task_state::TS_ACTIVE);
        chat->AddTask(&task);
    }
    void TearDown() override {
        chat->RemoveTask(&task);
        SetPeripheralAgentLink(nullptr);
        SetCtiControllerServices(nullptr);
        SetQtfLinkEnvironment(nullptr);
        SetPeripheralMaintenanceServices(nullptr);
        SetRoutingControllerServices(nullptr);
        MultichannelTest::TearDown();
    }

    Agent* agent = nullptr;
    MRDListEntry* chat = nullptr;
    AgentSkillGroup* member = nullptr;
    TestTask task;
};

// An application path gone offline suspends the agents of its MRD (work not ready, not routable, to be
// initialised again); when the member stays down past its grace time the suspended agents' tasks end with
// the path's disposition.
TEST_F(AgentLinkTest, APathDownSuspendsTheMRDsAgentsAndItsOutOfServiceEndsTheirTasks) {
    GetPeripheralAgentLink().SetMRDAgentsWorkNotReady(*peripheral, 5);
    EXPECT_EQ(chat->GetState(), as::WORK_NOT_READY);
    EXPECT_EQ(member->GetState(), as::WORK_NOT_READY);
    EXPECT_EQ(chat->GetMode(), 0);
    EXPECT_TRUE(chat->MustBeInitialized());
    EXPECT_TRUE(tasks.terminated.empty());

    GetPeripheralAgentLink().ProcessMRDOutOfService(*peripheral, 5, 42, 0);
    EXPECT_EQ(tasks.terminated, (std::vector<int32_t>{1}));
    EXPECT_EQ(task.GetHZXDisposition(), 42);
    EXPECT_TRUE(chat->MustBeInitialized());
}

// After the path's initialisation an entry still waiting for it is logged out of the MRD and marked
// initialised; a member removed from its path logs every agent out of the MRD.
TEST_F(AgentLinkTest, AnMRDOutOfServiceAfterInitialisationAndAMemberRemovedLogTheAgentsOut) {
    GetPeripheralAgentLink().SetMRDAgentsWorkNotReady(*peripheral, 5);
    GetPeripheralAgentLink().ProcessMRDOutOfService(*peripheral, 5, 40, 1);
    EXPECT_EQ(chat->GetState(), as::LOGOUT);
    EXPECT_EQ(task.GetHZXDisposition(), 40);
    EXPECT_FALSE(chat->MustBeInitialized());

    Entry(*agent, 6, as::NOT_READY);
    AgentSkillGroup* email = Member(*agent, 7022, 6, 22, as::NOT_READY);
    GetPeripheralAgentLink().LogAgentsOutOfMRD(*peripheral, 6, 27);
    EXPECT_EQ(agent->GetMRDListEntry(6)->GetState(), as::LOGOUT);
    EXPECT_EQ(email->GetState(), as::LOGOUT);
}

}  // namespace link_providers_test_local
