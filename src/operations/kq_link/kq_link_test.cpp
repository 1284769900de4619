#include "operations/kq_link/kq_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/qvo_timer.h"
#include "kqwide/timers/table_sync.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/app_paths.h"
#include "operations/kq_link/kq_link_test_support.h"
#include "operations/kq_link/maintenance_mode.h"

namespace kq_link_test_local {

using namespace kq_link_test;

class KQLinkTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        info->SetProfileTimeout(30);
        info->SetQTFHeartBeat(5);
        InstallAppPaths();
        CreateModel();
        SetLinkMessages(&messages);
        exit.Install();
        SetQtfLinkStates(&qtf);
        InstallPeripheralLinks(&peripherals);
        KQLinkConfiguration configuration;
        configuration.configureKQReq = [this](const std::vector<int32_t>& offline) {
            configureRequests.push_back(offline);
        };
        configuration.nextTransactionID = [this] { return ++transaction; };
        configuration.writeGenerationCounter = [this](int32_t g) { generations.push_back(g); };
        SetKQLinkConfiguration(configuration);
    }
    void TearDown() override {
        SetLinkMessages(nullptr);
        RecordingExit::Remove();
        SetQtfLinkStates(nullptr);
        InstallPeripheralLinks(nullptr);
        SetKQLinkConfiguration({});
        cti.Clear();
        ModelTest::TearDown();
        qtfBlocks.clear();
    }
    KQLink Link() { return KQLink(*block, *info); }
    // A peripheral of the client type whose QTF is in `state`, active on `activeSide` (1 A, 2 B).
    PeripheralBase* Peripheral(int32_t id, int32_t clientType, int32_t state, int32_t activeSide) {
        PeripheralBase* peripheral = block->AddPeripheral(id, "p", clientType);
        auto qtfBlock = std::make_unique<QTFCtrlBlock>(static_cast<int32_t>(qtfBlocks.size() + 1), 40, "qtf");
        qtfBlock->SetActiveSide(activeSide);
        qtfBlock->SetClientType(clientType);
        qtfBlock->SetPeripheralEnabledValue(1);
        peripheral->SetQTFCtrlBlock(qtfBlock.get());
        qtfBlocks.push_back(std::move(qtfBlock));
        qtf.states[id] = state;
        return peripheral;
    }
    void SetState(int32_t state) {
        // Through the public path: the state value (and the weights it sends).
        Link().SetKQAgentStateValue(state);
    }

    RecordingLinkMessages messages;
    TestCtiBlocks cti;
    RecordingExit exit;
    QtfStates qtf;
    RecordingPeripheralLinks peripherals;
    std::vector<std::unique_ptr<QTFCtrlBlock>> qtfBlocks;
    std::vector<std::vector<int32_t>> configureRequests;
    std::vector<int32_t> generations;
    uint32_t transaction = 0;
};

// The KQ agent state machine: from each state, with the presence of the two sides and a router link, the
// state it moves to and the activation it sends (0: none).
TEST_F(KQLinkTest, InitializeKQAgentFollowsItsTable) {
    struct Case {
        int32_t state;
        bool a, b, router;
        int32_t next;
        int32_t activation;
    } cases[] = {
        {0, true, true, false, 3, 1},   {0, false, true, false, 4, 2},  {0, false, false, false, 0, 0},
        {1, true, true, true, 3, 0},    {1, true, true, false, 4, 2},   {1, true, false, false, 3, 1},
        {1, false, false, false, 0, 0}, {2, true, true, false, 3, 1},   {2, false, true, false, 4, 2},
        {2, false, false, true, 4, 0},  {3, true, true, false, 4, 2},   {3, true, false, true, 3, 0},
        {4, true, true, false, 3, 1},   {4, false, false, false, 0, 0}, {9, true, true, false, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " A" + std::to_string(c.a) + " B" + std::to_string(c.b) +
                     " R" + std::to_string(c.router));
        // Presence and links as the case gives them (a side coming in while in state 0 runs the machine:
        // the state is set again afterwards).
        block->SetKQAgentState(c.state);
        if (c.a) Link().KQAgentSideInService(1);
        if (c.b) Link().KQAgentSideInService(0);
        block->SetKQAgentState(c.state);
        messages.activations.clear();
        KQLink link = Link();
        link.UpdateRouterConnections(c.router ? 1 : 0, 0);
        link.InitializeKQAgent();
        EXPECT_EQ(block->GetKQAgentState(), c.next);
        EXPECT_EQ(messages.activations,
                  c.activation ? std::vector<int32_t>{c.activation} : std::vector<int32_t>{});
        // Back to no presence for the next case.
        link.KQAgentSideOutOfService(1, 0);
        link.KQAgentSideOutOfService(0, 0);
        link.UpdateRouterConnections(0, 0);
    }
    // An activation starts the guard timer; its expiry runs the machine again.
    block->SetKQAgentState(0);
    Link().KQAgentSideInService(1);
    EXPECT_TRUE(block->GetTimer(kTimerKQAgentInitialize)->IsPending());
}

// The side-weight example: the KQ agent active and present on side A (10), one active CTI server on side
// B (20), one active QTF of client type 47 on side A (50); a QTF of client type 5 counts 100, one active
// on no side nothing.
TEST_F(KQLinkTest, SideWeightsAddTheSharesOfWhatIsActiveOnEachSide) {
    cti.Make({CtiBlockView{1, 60, 2, 2, 1, 1}, CtiBlockView{2, 61, 1, 1, 1, 1}});
    Peripheral(5000, 47, QTF_ACTIVE, 1);
    Link().KQAgentSideInService(1);  // state 3 on side A
    messages.weights.clear();
    Link().KQAgentActivated(1);
    ASSERT_EQ(messages.weights.size(), 1u);
    EXPECT_EQ(messages.weights[0], std::make_pair(60, 20));

    Peripheral(5001, 5, QTF_ACTIVE, 2);
    Peripheral(5002, 5, QTF_ACTIVE, 0);
    Peripheral(5003, 13, QTF_IDLE, 2);
    Link().CalculateWeightOnBothSides();
    EXPECT_EQ(messages.weights.back(), std::make_pair(60, 120));
}

// The VKT service state: the action each state takes for a status of either side. A: nothing (in service
// resends the active paths' status); B: the active side went out of service (logger data suspended, KQ
// status code 2, the agent machine runs again); C: the side being activated is in service (KQ status code
// 1, activated, configuration requested); D: it stays out of service with no router link.
TEST_F(KQLinkTest, VKTServiceStateTakesActionsAToD) {
    cti.Make({CtiBlockView{1, 60, 2, 1, 1, 1}});
    struct Case {
        int32_t state;
        int32_t sideA, inService, linkA, linkB;
        char action;
        int32_t next;
    } cases[] = {
        {0, 1, 1, 1, 1, 'A', 0}, {1, 0, 0, 0, 0, 'A', 1}, {1, 1, 1, 1, 1, 'A', 1}, {1, 1, 0, 1, 0, 'B', 3},
        {2, 1, 0, 0, 0, 'A', 2}, {2, 0, 0, 0, 0, 'B', 4}, {3, 0, 1, 1, 1, 'A', 3}, {3, 1, 1, 1, 1, 'C', 1},
        {3, 1, 0, 0, 0, 'D', 3}, {3, 1, 0, 1, 0, 'A', 3}, {4, 0, 1, 0, 1, 'C', 2}, {4, 0, 0, 0, 0, 'D', 4},
        {4, 1, 1, 1, 1, 'A', 4}, {7, 1, 1, 1, 1, 'A', 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " side " + std::to_string(c.sideA) + " in " +
                     std::to_string(c.inService));
        KQLink link = Link();
        link.KQAgentSideInService(1);
        link.KQAgentSideInService(0);
        link.UpdateRouterConnections(0, 0);
        block->SetKQAgentState(c.state);
        messages.statusCodes.clear();
        configureRequests.clear();
        link.SetVKTServiceState(c.sideA, c.inService, c.linkA, c.linkB);
        char action = 'A';
        if (messages.statusCodes == std::vector<int32_t>{2}) action = 'B';
        if (messages.statusCodes == std::vector<int32_t>{1} && configureRequests.size() == 1) action = 'C';
        if (messages.statusCodes.empty() && block->GetKQAgentState() != c.state) action = 'D';
        // D moves the activation to the other side (both present): state 3 <-> 4.
        if (c.action == 'D') {
            EXPECT_TRUE(messages.statusCodes.empty());
            EXPECT_TRUE(configureRequests.empty());
            EXPECT_EQ(block->GetKQAgentState(), c.state == 3 ? 4 : 3);
        } else {
            EXPECT_EQ(action, c.action);
            if (c.action != 'B') {
                EXPECT_EQ(block->GetKQAgentState(), c.next);
            }
        }
    }
}

// An in-service status that changes no state reports the activation (and resends the active paths' status)
// in qvo-tvl; qvo-tdm (its timer numbering) does nothing then.
TEST_F(KQLinkTest, AnUnchangedInServiceStateIsQuietInTheTdmForm) {
    cti.Make({CtiBlockView{1, 60, 2, 1, 1, 1}});
    auto reported = [this] {
        const std::vector<uint32_t> ids = ReportedIds();
        return std::count(ids.begin(), ids.end(), kEventVKTInServiceActivated);
    };
    for (bool tdm : {false, true}) {
        SCOPED_TRACE(tdm);
        QVOTimer::UseTDMNumbering(tdm);
        KQLink link = Link();
        link.KQAgentSideInService(1);
        block->SetKQAgentState(1);
        const auto before = reported();
        link.SetVKTServiceState(1, 1, 1, 1);
        EXPECT_EQ(block->GetKQAgentState(), 1);
        EXPECT_EQ(reported() - before, tdm ? 0 : 1);
    }
    QVOTimer::UseTDMNumbering(false);
}

// After an outage of the VKT service, the configuration request lists the peripherals whose QTF state
// changed meanwhile; a dirty previous shutdown is reported at the first activation only.
TEST_F(KQLinkTest, TheConfigurationRequestAfterAnOutageListsThePeripheralsThatChanged) {
    PeripheralBase* before = Peripheral(5000, 47, QTF_ACTIVE, 1);
    PeripheralBase* during = Peripheral(5001, 47, QTF_ACTIVE, 1);
    const uint64_t start = kStart;
    info->PeekGlobalObject()->SetCurrentTime(start, 0);
    peripherals.stateInit[before->GetPeripheralID()] = start - 1;
    KQLink link = Link();
    link.KQAgentSideInService(1);
    link.SetVKTServiceState(1, 1, 1, 1);
    ASSERT_EQ(block->GetKQAgentState(), 1);
    ASSERT_EQ(configureRequests.size(), 1u);
    link.SetVKTServiceState(1, 0, 1, 0);  // B: logger data suspended, the machine runs again (router up)
    EXPECT_EQ(block->GetKQAgentState(), 3);
    EXPECT_FALSE(block->GetTimer(kTimerKQHeartBeatInd)->IsPending());
    info->PeekGlobalObject()->SetCurrentTime(start + 10 * 10000000ull, 0);
    peripherals.stateInit[during->GetPeripheralID()] = start + 5 * 10000000ull;
    link.SetVKTServiceState(1, 1, 1, 1);
    ASSERT_EQ(configureRequests.size(), 2u);
    EXPECT_EQ(configureRequests[1], std::vector<int32_t>{5001});
}

// The times the links and the VKT service were up are counted in seconds rounded to the nearest, as every
// elapsed time of the controller is: 2.6 seconds up count 3, 1.4 seconds count 1.
TEST_F(KQLinkTest, UpTimesAreCountedInRoundedSeconds) {
    const uint64_t second = 10000000ull;
    GlobalObject* global = info->PeekGlobalObject();
    global->SetCurrentTime(kStart, 0);
    KQLink link = Link();
    link.UpdateRouterConnections(1, 1);
    global->SetCurrentTime(kStart + 26 * second / 10, 0);
    link.UpdateRouterConnections(0, 1);
    global->SetCurrentTime(kStart + 14 * second / 10, 0);  // the clock came back: B was up 1.4 seconds
    link.UpdateRouterConnections(0, 0);
    EXPECT_EQ(block->ActiveKQAgentSideATimeToHalf(), 3);
    EXPECT_EQ(block->ActiveKQAgentSideBTimeToHalf(), 1);

    cti.Make({CtiBlockView{1, 60, 2, 1, 1, 1}});
    link.KQAgentSideInService(1);
    block->SetKQAgentState(3);
    global->SetCurrentTime(kStart + 100 * second, 0);
    link.SetVKTServiceState(1, 1, 1, 1);  // C: in service with the agent activated
    ASSERT_EQ(block->GetKQAgentState(), 1);
    global->SetCurrentTime(kStart + 100 * second + 15 * second / 10, 0);
    link.SetVKTServiceState(1, 0, 0, 0);  // B: out of service
    EXPECT_EQ(block->VKTInServiceTimeToHalf(), 2);
}

TEST_F(KQLinkTest, CapabilitySetsFollowTheClientType) {
    struct Case {
        int32_t clientType;
        int32_t wbxr;
        int32_t queueReporting;
        std::vector<int32_t> types;
    } cases[] = {
        {51, 0, 0, {2, 3, 4, 1}}, {52, 1, 0, {2, 3, 4, 1, 5}}, {47, 0, 0, {}}, {47, 1, 0, {3, 5}},
        {47, 0, 1, {1}},          {30, 1, 1, {3, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType);
        info->SetClientType(c.clientType);
        info->SetWBXREnabled(c.wbxr);
        block->SetQueueReporting(c.queueReporting);
        messages.ic.clear();
        Link().SendCapabilities();
        EXPECT_EQ(messages.Capabilities(), c.types);
    }
    // Each request its own transaction id.
    ASSERT_GE(messages.ic.size(), 2u);
    EXPECT_NE(platform::LoadU32(messages.ic[0].header.data() + 4),
              platform::LoadU32(messages.ic[1].header.data() + 4));
}

// The notices' other form: sub-header type 2 and the trace with colons; the 16-byte record is the same.
TEST_F(KQLinkTest, TheOtherCapabilityFormChangesSubHeaderAndTraceOnly) {
    CapabilityNoticeForm form;
    form.subHeaderType = 2;
    form.colonTrace = true;
    SetCapabilityNoticeForm(form);
    info->SetClientType(13);
    info->SetWBXREnabled(1);
    block->SetQueueReporting(1);
    block->SetPhysicalControllerID(7);
    transaction = 10;
    Link().SendCapabilities();
    SetCapabilityNoticeForm(CapabilityNoticeForm());
    EXPECT_EQ(messages.Capabilities(), (std::vector<int32_t>{3, 1, 5}));
    ASSERT_EQ(messages.ic.size(), 3u);
    for (const SentIC& m : messages.ic) EXPECT_EQ(m.subHeaderType, 2);
    const std::vector<uint8_t> first = {7, 0, 0, 0, 11, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(messages.ic[0].header, first);
    EXPECT_TRUE(Traced("Sending CAPABILITY_TYPE_DIRECT_AGENT_ROUTING: TransactionID: 11"));
    EXPECT_TRUE(Traced("Sending CAPABILITY_TYPE_ALTERNATE_DEVICE_TARGET_ABORT_FORMAT: TransactionID: 13"));
}

TEST_F(KQLinkTest, ProfileTimeoutStopsActiveQTFsAndEndsWithItsCode) {
    Peripheral(5000, 47, QTF_ACTIVE, 1);
    Peripheral(5001, 47, QTF_IDLE, 1);
    Link().StartProfileTimer();
    EXPECT_TRUE(block->GetTimer(kTimerProfile)->IsPending());
    Link().ProfileTimeout();
    EXPECT_EQ(qtf.transitions, std::vector<std::string>{"5000->0"});
    EXPECT_EQ(exit.stops, 1);
    EXPECT_EQ(exit.exits, (std::vector<std::pair<uint32_t, uint32_t>>{{98, 0}}));
}

TEST_F(KQLinkTest, QTFHeartbeatsGoToActivePeripheralsAndCallCountersChangeGeneration) {
    Peripheral(5000, 47, QTF_ACTIVE, 1);
    Peripheral(5001, 47, QTF_CONFIGURED, 1);
    Peripheral(5002, 47, 4, 1);
    Link().CheckQTFHeartBeats();
    EXPECT_EQ(peripherals.calls, std::vector<std::string>{"QTFHeartBeat 5000"});

    block->SetGenerationCounter(0);
    KQLink link = Link();
    EXPECT_EQ(link.GetNextCallCounter(), 1);
    link.SetCallCounter(0x0FFFFFFF);
    EXPECT_EQ(link.GetNextCallCounter(), 0x10000000);
    EXPECT_EQ(block->GetGenerationCounter(), 1);
    EXPECT_EQ(generations, std::vector<int32_t>{2});
    EXPECT_EQ(link.GetNextCallCounter(), 0x10000001);
    // The last generation wraps to 0; the result never becomes negative.
    link.SetCallCounter(0x7FFFFFFF);
    EXPECT_EQ(link.GetNextCallCounter(), 0);
    EXPECT_EQ(block->GetGenerationCounter(), 0);
}

TEST_F(KQLinkTest, ATableResendRequestIsBoundedByItsLengthAndAnswered) {
    block->SetPhysicalControllerID(7);
    Peripheral(5000, 47, QTF_ACTIVE, 1);
    peripherals.syncStatus = 3;
    // Count 9 in a body with room for two types: two are taken.
    const uint8_t request[] = {7, 0, 9, 2, 4};
    Link().ProcessCtrlrSyncTableReq(request, request + sizeof request);
    EXPECT_EQ(peripherals.calls, (std::vector<std::string>{"SyncTable 5000 2 1", "SyncTable 5000 4 1"}));
    ASSERT_EQ(messages.pd.size(), 1u);
    EXPECT_EQ(messages.pd[0].type, 23);
    EXPECT_EQ(messages.pd[0].header, (std::vector<uint8_t>{7, 0, 3, 0}));
    const uint8_t other[] = {8, 0, 1, 2};
    Link().ProcessCtrlrSyncTableReq(other, other + sizeof other);
    EXPECT_EQ(messages.pd[1].header, (std::vector<uint8_t>{8, 0, 1, 0}));
    const uint8_t shortBody[] = {7, 0};
    Link().ProcessCtrlrSyncTableReq(shortBody, shortBody + sizeof shortBody);
    EXPECT_EQ(messages.pd.size(), 2u);
}

// The KQ-wide tables of a resend request (6 routes, 13 network trunk groups, 15 controller) go to the
// KQ-wide reporting too, whose answer becomes the status; the peripherals' tables do not.
TEST_F(KQLinkTest, ATableResendRequestReachesTheKQWideTables) {
    struct KQWideTables : TableSync {
        int32_t SyncControllerTable(QVOCtrlBlock&, int32_t type) override {
            types.push_back(type);
            return type == 13 ? 5 : 0;
        }
        std::vector<int32_t> types;
    } tables;
    SetTableSync(&tables);
    block->SetPhysicalControllerID(7);
    Peripheral(5000, 47, QTF_ACTIVE, 1);
    const uint8_t request[] = {7, 0, 4, 6, 2, 13, 15};
    Link().ProcessCtrlrSyncTableReq(request, request + sizeof request);
    SetTableSync(nullptr);
    EXPECT_EQ(tables.types, (std::vector<int32_t>{6, 13, 15}));
    EXPECT_EQ(peripherals.calls.size(), 4u);
    ASSERT_EQ(messages.pd.size(), 1u);
    EXPECT_EQ(messages.pd[0].header, (std::vector<uint8_t>{7, 0, 5, 0}));
}

TEST_F(KQLinkTest, KQStatusRecordsCarryTheMaskCodeAndText) {
    cti.Make({CtiBlockView{1, 60, 2, 1, 1, 1}, CtiBlockView{2, 61, 2, 1, 1, 1}});
    Link().KQStatusEvent(2, 0, 0, 0, "");
    Link().KQStatusEvent(6, 5, 1, 2, "abc");
    ASSERT_EQ(messages.statusRecords.size(), 4u);
    // 20 bytes, then the floating string: length 3, "abc", NUL, padded to 4 bytes.
    const std::vector<uint8_t>& last = messages.statusRecords[3];
    ASSERT_EQ(last.size(), 20u + 8u);
    EXPECT_EQ(platform::LoadU32(last.data()), platform::LoadU32(messages.statusRecords[0].data()));
    EXPECT_EQ(platform::LoadU32(last.data() + 4), 6u);
    EXPECT_EQ(platform::LoadU16(last.data() + 20), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data() + 22), 3), "abc");
    EXPECT_EQ(last[25], 0);
    EXPECT_EQ(messages.statusRecords[0].size(), 24u);
}

}  // namespace kq_link_test_local
