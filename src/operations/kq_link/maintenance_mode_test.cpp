#include "operations/kq_link/maintenance_mode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/process/node_manager.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/transfer/state_file_dump.h"
#include "foundation/transfer/state_file_secrets.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent_config.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/app_paths.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/kq_link_test_support.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/kq_link/maintenance_mode_queues.h"
#include "platform/machine/temp_dir.h"
#include "routing/call_source/call_source_matching.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace maintenance_mode_test_local {

using namespace kq_link_test;
using Calls = std::vector<std::string>;

constexpr uint64_t kSecond = 10000000;

class MaintenanceModeTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        info->SetSideA(1);
        InstallAppPaths();
        CreateModel();
        SetLinkMessages(&messages);
        exit.Install();
        SetQtfLinkStates(&qtf);
        InstallPeripheralLinks(&peripherals);
        info->PeekGlobalObject()->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        SetLinkMessages(nullptr);
        RecordingExit::Remove();
        SetQtfLinkStates(nullptr);
        InstallPeripheralLinks(nullptr);
        ModelTest::TearDown();
        info->SetSideA(0);
        qtfBlocks.clear();
    }
    MaintenanceMode MM() { return MaintenanceMode(*block, *info); }
    int32_t State() { return info->PeekGlobalObject()->GetMaintenanceModeState(); }
    PeripheralBase* Peripheral(int32_t id, int32_t clientType, int32_t activeSide, bool bothPresent = true) {
        PeripheralBase* peripheral = block->AddPeripheral(id, "p", clientType);
        auto qtfBlock = std::make_unique<QTFCtrlBlock>(static_cast<int32_t>(qtfBlocks.size() + 1), 40, "qtf");
        qtfBlock->SetActiveSide(activeSide);
        qtfBlock->SetClientType(clientType);
        qtfBlock->SetPeripheralEnabledValue(1);
        // Present sides through the block's own setter; its link restart goes to the QTF state double.
        qtfBlock->SetQTFPresentState(1, 1);
        if (bothPresent) qtfBlock->SetQTFPresentState(0, 1);
        qtfBlock->SetActiveSide(activeSide);
        peripheral->SetQTFCtrlBlock(qtfBlock.get());
        qtfBlocks.push_back(std::move(qtfBlock));
        qtf.states[id] = QTF_ACTIVE;
        return peripheral;
    }
    Calls TakeCalls() {
        Calls calls;
        calls.swap(peripherals.calls);
        return calls;
    }

    RecordingLinkMessages messages;
    RecordingCtiReplay cti;
    RecordingExit exit;
    QtfStates qtf;
    RecordingPeripheralLinks peripherals;
    std::vector<std::unique_ptr<QTFCtrlBlock>> qtfBlocks;
};

TEST_F(MaintenanceModeTest, ThePreCheckRefusesWhatCannotBeMaintained) {
    struct Case {
        const char* what;
        int32_t congestion, clientType, peripheralType, activeSide;
        bool bothPresent;
        bool passes;
    } cases[] = {
        {"eligible", 0, 47, 30, 1, true, true},
        {"congestion", 1, 47, 30, 1, true, false},
        {"simplified KQ", 0, 51, 30, 1, true, false},
        {"generic KQ", 0, 42, 30, 1, true, false},
        {"no client-type-30 peripheral", 0, 47, 47, 1, true, false},
        {"not active", 0, 47, 30, 0, true, false},
        {"one side", 0, 47, 30, 1, false, false},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        block->RemoveAllPeripherals();
        block->SetCongestionValues(c.congestion, 0);
        info->SetClientType(c.clientType);
        Peripheral(++id, c.peripheralType, c.activeSide, c.bothPresent);
        EXPECT_EQ(MM().MaintenanceModePreCheck(), c.passes);
    }
}

// A maintenance mode of side A on side A without CTI servers: the peripheral is closed at the central
// controller, maintenance mode activated on side B's QTF, de-activated on side A's, and the state handed
// over; the maintained side ends with 100008. Held-back configuration sections are applied at the end.
TEST_F(MaintenanceModeTest, AMaintenanceModeRunsThroughItsPhasesWithTheAnswersItWaitsFor) {
    info->SetClientType(47);
    Peripheral(5000, 30, 1);
    block->SetKQAgentState(kKQAgentActiveA);
    MM().Request(1);
    EXPECT_EQ(State(), MM_ROUTER_CHECK);
    EXPECT_EQ(TakeCalls(), Calls{"PeripheralClosed 5000 1 1"});
    EXPECT_EQ(GetNodeManagerResponder().GetMaintenanceModeMessage(), kMMStatusWorking);
    // A second request meanwhile is refused and changes nothing.
    MM().Request(0);
    EXPECT_EQ(State(), MM_ROUTER_CHECK);
    EXPECT_EQ(info->PeekGlobalObject()->GetMaintenanceModeSide(), 1);

    // The router confirms: the timer runs, side B's QTF is asked.
    MM().ProcessMaintenanceMode(1);
    EXPECT_EQ(State(), MM_IN_PROGRESS_PHASE1);
    EXPECT_EQ(TakeCalls(), (Calls{"SetMMReq 5000 0 1", "ConfigureQTF 5000", "SetAgentStatesMM 5000 0"}));
    EXPECT_EQ(GetNodeManagerResponder().GetMaintenanceModeMessage(), kMMStatusInProgress);
    // An unsolicited section now waits.
    const uint8_t rows[4] = {1, 2, 3, 4};
    MM().QueueConfigChangesForMM(1, 3, 1, rows, sizeof rows);
    EXPECT_EQ(MM().QueuedConfigSections(), 1u);

    // Side B's QTF acknowledged: side A's is de-activated and third-party requests are held back.
    MM().ProcessMaintenanceMode(1);
    EXPECT_EQ(State(), MM_IN_PROGRESS_PHASE2);
    EXPECT_EQ(TakeCalls(), Calls{"SetMMReq 5000 1 0"});
    const std::vector<uint8_t> request = HeldCtiRequest(6, {0, 0, 0, 0, 0, 0});
    MM().QueueCTIRequestForMM(7, request.data(), request.size());

    // Side A's QTF acknowledged: the KQ agent moves, the state goes to side B, side A ends.
    MM().ProcessMaintenanceMode(1);
    EXPECT_EQ(messages.activations, std::vector<int32_t>{3});
    EXPECT_EQ(exit.exits, (std::vector<std::pair<uint32_t, uint32_t>>{{kMaintainedSideExitCode, 2000}}));
    EXPECT_EQ(GetNodeManagerResponder().GetMaintenanceModeMessage(), kMMStatusComplete);
    EXPECT_EQ(TakeCalls(), (Calls{"DeactivatePD 5000 -1 1", "DeactivateRC 5000", "DtPreCalls 5000 0",
                                  "CallContextMM 5000 0", "FinalAgentStatesMM 5000 0", "QTFMMState 5000 0",
                                  "StateValue 5000 3"}));
    EXPECT_EQ(qtfBlocks[0]->GetActiveSide(), kQtfSideB);
    EXPECT_EQ(State(), MM_IN_PROGRESS_PHASE3);
    // On the side that carries on, the last step completes it once its services are active again.
    peripherals.rcActive[5000] = true;
    MM().ProcessMaintenanceMode(1);
    EXPECT_EQ(MM().QueuedConfigSections(), 0u);
    EXPECT_EQ(State(), MM_NONE);
    EXPECT_EQ(TakeCalls(), Calls{"PeripheralClosed 5000 1 0"});
    EXPECT_EQ(cti.replayed, Calls{"6 6"});
}

// A QTF that refuses after the peripheral was closed at the central controller (and, from phase 2, while
// third-party requests are held back): the peripheral reopens and the held-back requests go through.
TEST_F(MaintenanceModeTest, ARefusalAfterThePeripheralClosedReopensItAndReleasesHeldRequests) {
    struct Case {
        const char* what;
        int32_t answersBeforeRefusal;  // positive answers after the router check
        int32_t stateRefused;
        bool held;
    } cases[] = {
        {"other side's QTF refuses", 0, MM_IN_PROGRESS_PHASE1, false},
        {"maintained side's QTF refuses", 1, MM_IN_PROGRESS_PHASE2, true},
    };
    info->SetClientType(47);
    Peripheral(5000, 30, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cti.replayed.clear();
        MM().Request(1);
        MM().ProcessMaintenanceMode(1);  // the router confirmed the peripheral closed
        for (int32_t i = 0; i < c.answersBeforeRefusal; ++i) MM().ProcessMaintenanceMode(1);
        ASSERT_EQ(State(), c.stateRefused);
        if (c.held) {
            const std::vector<uint8_t> request = HeldCtiRequest(6, {0, 0, 0, 0, 0, 0});
            MM().QueueCTIRequestForMM(7, request.data(), request.size());
        }
        TakeCalls();
        MM().ProcessMaintenanceMode(0);
        EXPECT_EQ(State(), MM_NONE);
        EXPECT_EQ(GetNodeManagerResponder().GetMaintenanceModeMessage(), kMMStatusFailed);
        EXPECT_EQ(TakeCalls(), Calls{"PeripheralClosed 5000 1 0"});
        EXPECT_EQ(cti.replayed, c.held ? Calls{"6 6"} : Calls{});
        // The next request closes the peripheral afresh.
        MM().Request(1);
        EXPECT_EQ(TakeCalls(), Calls{"PeripheralClosed 5000 1 1"});
        MM().ProcessMaintenanceMode(0);
        TakeCalls();
    }
}

// An answer moves maintenance mode on only in the step that waits for it: a late or repeated QTF or CTI
// server acknowledgement while the central controller has not yet confirmed the peripheral closed is dropped.
TEST_F(MaintenanceModeTest, AnAcknowledgementThatNoStepWaitsForIsDropped) {
    info->SetClientType(47);
    Peripheral(5000, 30, 1);
    MM().Request(1);
    ASSERT_EQ(State(), MM_ROUTER_CHECK);
    TakeCalls();
    for (const int32_t answeredBy : {5000, -1}) {
        SCOPED_TRACE(answeredBy);
        GetMaintenanceModeForm().Proceed(*block, 1, answeredBy);
        EXPECT_EQ(State(), MM_ROUTER_CHECK);
        EXPECT_EQ(TakeCalls(), Calls{});
    }
    // The awaited answers still move it: the router's, then the QTF's.
    GetMaintenanceModeForm().PeripheralClosed(*block);
    EXPECT_EQ(State(), MM_IN_PROGRESS_PHASE1);
    GetMaintenanceModeForm().Proceed(*block, 1, -1);
    EXPECT_EQ(State(), MM_IN_PROGRESS_PHASE1);
    GetMaintenanceModeForm().Proceed(*block, 1, 5000);
    EXPECT_EQ(State(), MM_IN_PROGRESS_PHASE2);
}

TEST_F(MaintenanceModeTest, ErrorsDuringMaintenanceModeAreIgnoredOrEndTheProcessBySideAndPhase) {
    info->SetClientType(47);
    GlobalObject* global = info->PeekGlobalObject();
    struct Case {
        int32_t state;
        int32_t maintainedSide;  // own side is A (1)
        int32_t failingSide;
        int32_t errorType;
        uint32_t exitCode;  // 0: none
        int32_t stateAfter;
    } cases[] = {
        {MM_NONE, 1, 1, 1, 0, MM_NONE},
        {MM_CTI_CHECK, 1, 1, 1, 0, MM_NONE},
        {MM_IN_PROGRESS_PHASE1, 1, 1, kMMErrorCTI, 0, MM_IN_PROGRESS_PHASE1},
        {MM_IN_PROGRESS_PHASE1, 1, 0, kMMErrorCTI, kMaintainedSideExitCode, MM_IN_PROGRESS_PHASE1},
        {MM_IN_PROGRESS_PHASE1, 0, 1, kMMErrorCTI, kOtherSideRestartExitCode, MM_IN_PROGRESS_PHASE1},
        {MM_IN_PROGRESS_PHASE3, 1, 1, kMMErrorKQAgent, 0, MM_IN_PROGRESS_PHASE3},
        {MM_IN_PROGRESS_PHASE2, 1, 1, kMMErrorKQAgent, kMaintainedSideExitCode, MM_IN_PROGRESS_PHASE2},
        {MM_IN_PROGRESS_PHASE3, 0, 0, kMMErrorOutOfSync, 0, MM_IN_PROGRESS_PHASE3},
        {MM_IN_PROGRESS_PHASE3, 1, 1, kMMErrorOutOfSync, kMaintainedSideExitCode, MM_IN_PROGRESS_PHASE3},
        {MM_COMPLETE, 1, 0, kMMErrorQTF, 0, MM_COMPLETE},
        {MM_COMPLETE, 1, 0, kMMErrorConfiguration, kMaintainedSideExitCode, MM_COMPLETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " maintained " + std::to_string(c.maintainedSide) +
                     " failing " + std::to_string(c.failingSide) + " type " + std::to_string(c.errorType));
        global->SetMaintenanceModeSide(c.maintainedSide);
        global->SetMaintenanceModeState(c.state);
        exit.exits.clear();
        MM().HandleErrorsDuringMM("failure", c.failingSide, c.errorType);
        EXPECT_EQ(exit.exits.empty() ? 0u : exit.exits[0].first, c.exitCode);
        EXPECT_EQ(State(), c.stateAfter);
    }
}

TEST_F(MaintenanceModeTest, TheTimerShutsTheMaintainedSideDownAndReopensThePeripheralOnTheOther) {
    info->SetClientType(47);
    Peripheral(5000, 30, 2);
    GlobalObject* global = info->PeekGlobalObject();
    global->SetMaintenanceModeSide(0);  // side B maintained; this is side A
    global->SetMaintenanceModeState(MM_INITIATED);
    MM().ProcessMaintenanceMode(1);
    MM().ProcessMaintenanceMode(1);  // the router confirmed: the timer runs
    TakeCalls();
    const uint8_t rows[4] = {};
    MM().QueueConfigChangesForMM(1, 3, 1, rows, sizeof rows);
    MM().ShutDownMaintainedSide(1);
    EXPECT_TRUE(exit.exits.empty());
    EXPECT_EQ(TakeCalls(), Calls{"PeripheralClosed 5000 1 0"});
    EXPECT_EQ(MM().QueuedConfigSections(), 0u);
    // Maintenance mode is over on this side: a later failure of a component is no error during maintenance
    // mode, and a new request is taken.
    EXPECT_EQ(State(), MM_NONE);
    MM().HandleErrorsDuringMM("CTI Server side A is out of service", 1, kMMErrorCTI);
    EXPECT_TRUE(exit.exits.empty());
    MM().Request(0);
    EXPECT_NE(State(), MM_NONE);
}

// The held-back work and the maintenance-mode timer are part of the model: a side that receives the state
// holds the same queues (in their order) and the running timer, with the sender's checksum, and replays them.
TEST_F(MaintenanceModeTest, TheHeldBackWorkAndTheTimerTravelWithTheState) {
    RegisterTimers();  // the timer service travels with the model
    MM().SetMaintenanceModeTimer();
    ASSERT_NE(block->GetTimer(kMaintenanceModeTimerKind), nullptr);
    const uint8_t first[4] = {1, 0, 0, 0};
    const uint8_t second[8] = {2, 0, 0, 0, 0, 0xFF, 0, 7};
    MM().QueueConfigChangesForMM(1, 3, 1, first, sizeof first);
    MM().QueueConfigChangesForMM(2, 3, 3, second, sizeof second);
    MM().SetBlockTPRequestsForMM(1);
    const std::vector<uint8_t> request = HeldCtiRequest(28, {28, 0, 0, 0, 0});
    MM().QueueCTIRequestForMM(2, request.data(), request.size());

    uint32_t checksum = 0;
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    info->DestroyGlobalObject();
    info->DestroyQVOCtrlBlock();
    DeleteTimers();
    block = nullptr;
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    block = info->GetQVOCB();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), checksum);

    EXPECT_EQ(MM().QueuedConfigSections(), 2u);
    EXPECT_EQ(MM().QueuedCTIRequests(), 1u);
    QVOTimer* timer = block->GetTimer(kMaintenanceModeTimerKind);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->IsPending());
    // The requests are replayed when the block is lifted, the timer cancelled, the sections taken.
    MM().SetBlockTPRequestsForMM(0);
    EXPECT_EQ(cti.replayed, Calls{"28 5"});
    MM().CancelMaintenanceModeTimer();
    EXPECT_FALSE(timer->IsPending());
    MM().ProcessQueuedConfigChangesForMM();
    EXPECT_EQ(MM().QueuedConfigSections(), 0u);
}

std::string Bytes(const transfer::RecordQueue& queue) {
    std::string bytes;
    for (size_t i = 0; i < queue.Count(); ++i)
        bytes.append(reinterpret_cast<const char*>(queue.Record(i)), queue.RecordLength(i));
    return bytes;
}

// Both queues can hold a password: an agent table row carries the agent's passwords among its floating
// strings, a CTI client's set-agent-state request the password it logs in with. A state file holds neither
// in the clear and its dump shows neither; the same installation loads the queues back byte for byte (with
// the sender's checksum) and replays them; with another installation's key the state fails its checksum,
// and where a mismatch is accepted the blank entries are dropped, never replayed.
TEST_F(MaintenanceModeTest, HeldPasswordsAreSealedInStateFilesAndComeBackWholeOnTheSameInstallation) {
    platform::TempDir dir;
    transfer::SetStateSecretsKeyFile(dir.Path() + "/installation.key");
    config_rows_test::Row row;
    row.I32(77)
        .I32(-1)
        .U16(5000)
        .I32(-1)
        .U16(0)
        .U16(0)
        .U16(0)
        .U16(0)
        .U8(0)
        .U8(0)
        .U8(1)
        .U8(0)
        .I32(-1)
        .U8(0)
        .U8(0);
    for (const char* text : {"", "row-pw-1234", "1001", "agent", "A", "B", "login", "", "row-enc-5678"})
        row.Str(text);
    const uint8_t* cursor = row.bytes.data();
    const auto parsed = AgentConfig::BuildConfigData(1, cursor, row.bytes.data() + row.bytes.size(),
                                                     config_rows::DefaultRowReporter());
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(parsed->Password, "row-pw-1234");
    ASSERT_EQ(parsed->Enc2Password, "row-enc-5678");
    TPCSTASetAgentStateMsg login(5000, 1, 1);
    login.SetText(TPCSTASetAgentStateMsg::kPassword, "cti-pw-9876");
    std::vector<uint8_t> body = {1, 0, 0, 0};
    body.insert(body.end(), login.Image().bytes, login.Image().bytes + sizeof login.Image().bytes);
    const std::vector<uint8_t> request = HeldCtiRequest(28, body);
    MM().QueueConfigChangesForMM(1, kTableAgents, 1, row.bytes.data(), row.bytes.size());
    MM().SetBlockTPRequestsForMM(1);
    MM().QueueCTIRequestForMM(1, request.data(), request.size());

    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    const uint32_t checksum = builder.GetChecksum();
    const std::string state = Bytes(builder.GetQueue());  // as the partner side receives it
    const char* secrets[] = {"row-pw-1234", "row-enc-5678", "cti-pw-9876"};
    for (const char* secret : secrets) ASSERT_NE(state.find(secret), std::string::npos) << secret;
    const std::string path = dir.Path() + "/QVOXferData.dat";
    ASSERT_EQ(builder.WriteStateFile(path.c_str()), 1);
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string dump;
    ASSERT_TRUE(transfer::StateFileDump(builder.GetQueue()).Dump(&dump, false));
    EXPECT_NE(dump.find("MaintenanceModeQueues"), std::string::npos);
    for (const char* secret : secrets) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    }

    info->DestroyGlobalObject();
    info->DestroyQVOCtrlBlock();
    block = nullptr;
    TransferBuilder loader;
    ASSERT_EQ(loader.LoadFile(path.c_str()), 1);
    EXPECT_EQ(Bytes(loader.GetQueue()), state);
    ASSERT_EQ(loader.BuildObjects(1), 1);
    block = info->GetQVOCB();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), checksum);
    MaintenanceModeQueues& queues = MaintenanceModeQueues::Of(*block);
    const std::vector<MaintenanceModeQueues::QueuedTableConfig> sections = queues.TakeConfig();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].table, kTableAgents);
    EXPECT_EQ(sections[0].rows, row.bytes);
    MaintenanceModeQueues::QueuedCTIRequest held;
    ASSERT_TRUE(queues.PopCTIRequest(&held));
    EXPECT_EQ(held.ctiNumber, 1);
    EXPECT_EQ(held.message, request);

    transfer::SetStateSecretsKeyFile(dir.Path() + "/other.key");
    info->DestroyGlobalObject();
    info->DestroyQVOCtrlBlock();
    block = nullptr;
    TransferBuilder other;
    ASSERT_EQ(other.LoadFile(path.c_str()), 1);
    other.SetContinueOnChecksumFail(1);
    ASSERT_EQ(other.BuildObjects(1), 1);
    block = info->GetQVOCB();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MM().QueuedConfigSections(), 1u);
    EXPECT_EQ(MM().QueuedCTIRequests(), 1u);
    EXPECT_TRUE(MaintenanceModeQueues::Of(*block).TakeConfig().empty());
    MM().SetBlockTPRequestsForMM(0);
    EXPECT_TRUE(cti.replayed.empty());
    EXPECT_EQ(MM().QueuedCTIRequests(), 0u);
    transfer::SetStateSecretsKeyFile("");
}

// The peripheral monitor: every peripheral of the table supervises its QTF link, in table order (the
// time-outs of its states are the peripheral's own).
TEST_F(MaintenanceModeTest, ThePeripheralMonitorSupervisesEveryPeripheralInTableOrder) {
    Peripheral(1, 47, 1);
    Peripheral(2, 47, 1);
    Peripheral(3, 47, 1);
    Peripheral(4, 47, 1);
    TakeCalls();
    MM().MonitorPeripherals();
    EXPECT_EQ(TakeCalls(), (Calls{"Supervise 1", "Supervise 2", "Supervise 3", "Supervise 4"}));
}

// The KQ agent's switch-over of maintenance mode deactivates the services of the peripheral it is given,
// not those of every client-type-30 peripheral; with the KQ agent on the other side nothing happens.
TEST_F(MaintenanceModeTest, TheKQAgentSwitchOverDeactivatesOnlyTheGivenPeripheral) {
    PeripheralBase* first = Peripheral(1, 30, 1);
    Peripheral(2, 30, 1);
    info->PeekGlobalObject()->SetMaintenanceModeSide(1);
    KQLink(*block, *info).SetKQAgentStateValue(kKQAgentActiveB);
    TakeCalls();
    MM().SwitchoverKQAgentIfActiveOnMaintenanceSide(*first);
    EXPECT_EQ(TakeCalls(), Calls{});
    KQLink(*block, *info).SetKQAgentStateValue(kKQAgentActiveA);
    MM().SwitchoverKQAgentIfActiveOnMaintenanceSide(*first);
    EXPECT_EQ(TakeCalls(), (Calls{"DeactivatePD 1 -1 1", "DeactivateRC 1"}));
    EXPECT_EQ(block->GetMaintModeKQAgentSwitchedOver(), 1);
}

// The monitor also ages the VRU components and the dialogue IDs: an ID older than 3599 seconds goes, a
// younger one stays.
TEST_F(MaintenanceModeTest, ThePeripheralMonitorDeletesLingeringDialogueIDs) {
    PeripheralBase* peripheral = Peripheral(1, 47, 1);
    AddDialogID(*block, peripheral, 1000, -1);
    info->PeekGlobalObject()->SetCurrentTime(kStart + 3000 * kSecond, 0);
    AddDialogID(*block, peripheral, 1001, -1);
    info->PeekGlobalObject()->SetCurrentTime(kStart + 3600 * kSecond, 0);
    MM().MonitorPeripherals();
    EXPECT_EQ(FindDialogID(*block, 1000), nullptr);
    EXPECT_NE(FindDialogID(*block, 1001), nullptr);
}

// The monitor ages the KQ's router call keys, 16 buckets a run, to the default limit without a QTF
// control block 1: an unreferenced key 21599 seconds old stays; at 21600 seconds it goes when the scan
// reaches its bucket again (17 runs cover the table).
TEST_F(MaintenanceModeTest, ThePeripheralMonitorAgesRouterCallKeys) {
    ASSERT_NE(router_call_keys::Add(*block, 100, 5, 1, 0, kStart), nullptr);
    info->PeekGlobalObject()->SetCurrentTime(kStart + 21599 * kSecond, 0);
    MM().MonitorPeripherals();
    EXPECT_NE(router_call_keys::Find(*block, 100, 5), nullptr);
    info->PeekGlobalObject()->SetCurrentTime(kStart + 21600 * kSecond, 0);
    for (int run = 0; run < 17; ++run) MM().MonitorPeripherals();
    EXPECT_EQ(router_call_keys::Find(*block, 100, 5), nullptr);
}

}  // namespace maintenance_mode_test_local
