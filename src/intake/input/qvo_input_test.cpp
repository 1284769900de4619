#include "intake/input/qvo_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/ic_messages/ic_messages.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/qvo_timer_services.h"
#include "controller/seams/controller_notifications.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/qtf_control_blocks.h"
#include "controller/test_peripheral_test_support.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/registry/registry_key.h"
#include "foundation/transfer/transfer_builder.h"
#include "intake/services/operations_intake.h"
#include "intake/services/peripheral_intake.h"
#include "intake/services/reporting_intake.h"
#include "intake/services/routing_intake.h"
#include "intake/services/zelvo_intake.h"
#include "kqwide/registry/qvo_registry.h"
#include "model/peripheral/qtf_link/process_qtf_blocks.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/app_paths/app_paths.h"
#include "operations/kq_link/kq_link_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "transport/xrb/xrb_send_sink.h"

namespace qvo_input_test_local {

constexpr uint64_t kStart = 133000000000000000ull;
constexpr uint8_t kOwnHandle = 20;
constexpr uint8_t kAgentHandle = 30;

// The intake with its events and traces recorded instead of reported.
class RecordingInput : public QVOInput {
  public:
    using QVOInput::QVOInput;
    std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> events;
    std::vector<std::string> traces;

    bool Traced(const std::string& text) const {
        for (const auto& line : traces)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

  protected:
    void Event(uint32_t id, int32_t i1, int32_t i2) override { events.push_back({id, {i1, i2}}); }
    void Trace(const std::string& text) override { traces.push_back(text); }
};

XrbHeader HeaderOf(uint8_t messageClass, uint8_t type, uint16_t length) {
    XrbHeader header;
    header.messageClass = messageClass;
    header.messageType = type;
    header.bodyLength = length;
    return header;
}

class QVOInputTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        Initialize();
        // The process's QTF blocks start empty in every test (a start-up builds them from the XRB
        // clients "qtfN", of which the test node has none).
        ProcessQtfBlocks().Clear();
        platform::SetRuntimeDir(dir.Path());
        InitTimers(0, 0, kStart, kStart);
        controller_test::UseTestPeripherals();
        info = GetGlobalInformation();
        info->SetXRBIn(0);  // no XRB client in a unit test: no handler registration
        info->SetXRBOut(1);
        info->SetSideA(1);
        info->SetVKTSystemID(3);
        info->SetLogicalControllerID(5);
        info->SetRegBase("HZX\\kq1");
        info->SetXRBHandle(kOwnHandle);
        info->SetKQAgentXRBHandle(kAgentHandle);
        // A model of an earlier test may have changed it.
        info->SetClientType(GlobalInformation::kDefaultClientType);
        input = std::make_unique<RecordingInput>(*info);
        QVOInput::SetCurrent(input.get());
    }
    void TearDown() override {
        input.reset();
        ProcessQtfBlocks().Clear();
        SetQtfControlBlocks(nullptr);
        QVORegistry::Destroy();
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        LNQ::DeleteTable(1);
        LNQ::ResetSettings();
        DeleteTimers();
        RemovePeripheralMaker();
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    // Builds the registered objects into records and destroys them, as a partner would send them; then
    // receives them again, as the partner side would.
    void TransferModel() {
        TransferBuilder sender;
        ASSERT_EQ(sender.BuildState(1), 1);
        std::vector<std::vector<uint8_t>> records;
        const auto& queue = sender.GetQueue();
        for (size_t i = 0; i < queue.Count(); ++i)
            records.emplace_back(queue.Record(i), queue.Record(i) + queue.RecordLength(i));
        info->DestroyGlobalObject();
        info->DestroyQVOCtrlBlock();
        QVORegistry::Destroy();
        LNQ::DeleteTable(1);
        TransferBuilder receiver;
        receiver.SetVersion(1);
        for (const auto& record : records)
            ASSERT_TRUE(receiver.PutRecord(record.data(), static_cast<uint32_t>(record.size())));
        ASSERT_EQ(receiver.EndReceive(), 1);
    }

    platform::TempDir dir{"qvo-input"};
    GlobalInformation* info = nullptr;
    std::unique_ptr<RecordingInput> input;
};

TEST_F(QVOInputTest, AFreshModelStartsAtTheGivenTimeWithTheProcessIdentity) {
    const uint64_t time = kStart + 7 * 10000000ull;
    input->InitComplete(QVOInput::kFreshModel, time, 60);
    GlobalObject* global = info->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    ASSERT_NE(info->PeekQVOCtrlBlock(), nullptr);
    EXPECT_EQ(global->GetCurrentTime(), time);
    EXPECT_EQ(GetTimerTime(), time);
    EXPECT_EQ(global->GetVKTSystemID(), 3);
    EXPECT_EQ(global->GetLogicalControllerID(), 5);
    EXPECT_TRUE(input->IsInitialised());
    // The exchange took its identity from the model.
    EXPECT_EQ(input->Exchange().m_LogicalControllerID, 5);
    EXPECT_EQ(input->Exchange().ClientType(), GlobalInformation::kDefaultClientType);
}

// Without XRB output (the test output) there are no XRB clients to ask for the QTFs' handles: the start
// builds the five test blocks, numbers and handles 1 to 5, the fifth present on the process's own side.
TEST_F(QVOInputTest, WithoutXRBOutputTheStartBuildsTheFiveTestQTFBlocks) {
    info->SetXRBOut(0);
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    QTFCtrlBlocks& blocks = ProcessQtfBlocks();
    ASSERT_TRUE(blocks.IsInitialized());
    ASSERT_EQ(blocks.Count(), 5u);
    for (size_t i = 0; i < blocks.Count(); ++i) {
        SCOPED_TRACE(i);
        const QTFCtrlBlock& block = *blocks.At(i);
        EXPECT_EQ(block.GetQTFNumber(), static_cast<int32_t>(i) + 1);
        EXPECT_EQ(block.GetXRBHandle(), i + 1);
        EXPECT_EQ(block.GetXRBClientName(), "qtf" + std::to_string(i + 1));
        EXPECT_EQ(block.GetQTFSideAPresent(), i == 4 ? 1 : 0);
        EXPECT_EQ(block.GetQTFSideBPresent(), 0);
    }
    // The start made the CTI server's test block as well: it goes, so that no later test finds it.
    if (CTICtrlBlock* cti = CTICtrlBlock::FindByCTINumber(1)) DestroyObject(cti);
    CTICtrlBlock::ForgetAll();
}

TEST_F(QVOInputTest, AnInvalidInitResultBuildsNoModel) {
    input->InitComplete(3, kStart, 0);
    EXPECT_TRUE(input->IsInitialised());
    EXPECT_EQ(info->PeekGlobalObject(), nullptr);
    EXPECT_EQ(info->PeekQVOCtrlBlock(), nullptr);
}

TEST_F(QVOInputTest, TheDefaultHandlerReportsOnlyAfterInitialisation) {
    input->DefaultXRBHandler(HeaderOf(99, 4, 0), nullptr);
    EXPECT_TRUE(input->events.empty());
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    input->DefaultXRBHandler(HeaderOf(99, 4, 0), nullptr);
    ASSERT_EQ(input->events.size(), 1u);
    EXPECT_EQ(input->events[0].first, intake_events::kEventNoClassHandler);
    EXPECT_EQ(input->events[0].second, std::make_pair(99, 4));
}

TEST_F(QVOInputTest, OwnMessageTypesWithoutHandlingAreRefusedWithTheirEvent) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    uint8_t body[16] = {};
    struct Case {
        uint8_t messageClass, type;
        uint32_t event;
    };
    const Case cases[] = {
        {ic::kClassQVO, 3, intake_events::kEventQVOTypeUnhandled},
        {ic::kClassQVO, 4, intake_events::kEventQVOTypeUnhandled},
        {ic::kClassQVO, 15, intake_events::kEventQVOTypeUnhandled},
        {ic::kClassQVO, 77, intake_events::kEventQVOTypeUnhandled},
        {ic::kClassQEX, 1, intake_events::kEventQVOTypeUnhandled},
    };
    for (const Case& c : cases) {
        input->events.clear();
        const XrbHeader header = HeaderOf(c.messageClass, c.type, sizeof body);
        if (c.messageClass == ic::kClassQVO)
            input->Dispatch(header, body);
        else
            input->Dispatch(header, body);
        ASSERT_EQ(input->events.size(), 1u) << int(c.messageClass) << "/" << int(c.type);
        EXPECT_EQ(input->events[0].first, c.event);
        EXPECT_EQ(input->events[0].second, std::make_pair(int32_t(c.messageClass), int32_t(c.type)));
    }
    // A checksum comparison that nobody started reports its sequence number.
    input->events.clear();
    platform::StoreU32(body + ic::ChecksumCompare::kSequence, 41);
    input->Dispatch(HeaderOf(ic::kClassQVO, 2, 8), body);
    ASSERT_EQ(input->events.size(), 1u);
    EXPECT_EQ(input->events[0].first, intake_events::kEventUnexpectedChecksum);
    EXPECT_EQ(input->events[0].second.first, 41);
    // Records shorter than their layout are dropped without an event.
    input->events.clear();
    input->Dispatch(HeaderOf(ic::kClassQVO, 2, 7), body);
    input->Dispatch(HeaderOf(ic::kClassQVO, 6, 11), body);
    input->Dispatch(HeaderOf(ic::kClassQVO, 19, 3), body);
    input->Dispatch(HeaderOf(ic::kClassQEX, 0, 3), body);
    EXPECT_TRUE(input->events.empty());
    EXPECT_TRUE(input->Traced("shorter than its record"));
}

TEST_F(QVOInputTest, AMaintenanceRequestWhileOneRunsIsRejectedAndLeavesTheState) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    GlobalObject* global = info->PeekGlobalObject();
    global->SetMaintenanceModeSide(0);
    global->SetMaintenanceModeState(2);
    uint8_t body[ic::MaintenanceModeInit::kSize] = {};
    platform::StoreU32(body + ic::MaintenanceModeInit::kSideA, 1);
    input->Dispatch(HeaderOf(ic::kClassQVO, 19, sizeof body), body);
    EXPECT_EQ(global->GetMaintenanceModeState(), 2);
    EXPECT_EQ(global->GetMaintenanceModeSide(), 0);
}

TEST_F(QVOInputTest, OnlyThePartnerGoingOutOfServiceClearsTheSyncInformation) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    GlobalObject* global = info->PeekGlobalObject();
    global->MarkSynchronized('A');
    auto status = [&](uint32_t sideA, uint8_t handle, uint32_t value) {
        ic::QVOClientStatus record;
        record.sideA = sideA;
        record.handle = handle;
        record.status = value;
        uint8_t body[ic::QVOClientStatus::kSize];
        ic::Encode(record, body);
        input->Dispatch(HeaderOf(ic::kClassQVO, 6, sizeof body), body);
    };
    status(1, kOwnHandle, ic::QVOClientStatus::kOutOfService);  // this side: nothing changes
    EXPECT_EQ(global->GetQVOSyncFrom(), 'A');
    status(0, kOwnHandle, ic::QVOClientStatus::kInService);
    EXPECT_EQ(global->GetQVOSyncFrom(), 'A');
    status(1, kAgentHandle, ic::QVOClientStatus::kOutOfService);
    EXPECT_EQ(info->GetKQAgentStatus(), 0u);
    status(1, 77, ic::QVOClientStatus::kInService);
    EXPECT_TRUE(input->Traced("unknown client 77"));
    status(0, kOwnHandle, ic::QVOClientStatus::kOutOfService);  // the partner
    EXPECT_EQ(global->GetQVOSyncFrom(), '?');
    EXPECT_EQ(global->GetQVOSyncTime(), 0u);
}

// A side that receives the model in the middle of a download continues it where the partner is.
TEST_F(QVOInputTest, TheDownloadStateTravelsWithTheModel) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    // The model the exchange works on, as the download left it on this side.
    QVOCtrlBlock* sentBlock = info->PeekQVOCtrlBlock();
    GlobalObject* sentGlobal = info->PeekGlobalObject();
    sentBlock->SetPhysicalControllerID(9);
    sentGlobal->SetClientType(13);
    sentGlobal->SetICRevisionNumber(0x1301);
    sentGlobal->SetPDRevisionNumber(0x1302);
    sentGlobal->SetRCRevisionNumber(0x1303);
    sentGlobal->SetConfigSequenceNumbers(12.0, 11.0, 10.0);
    sentBlock->SetConfigState(20);
    sentBlock->SetConfigured(0);
    sentBlock->SetConfigTransactionID(65535);
    sentBlock->SetRouterMidnight(config_exchange::kMidnightDownload);
    ASSERT_NO_FATAL_FAILURE(TransferModel());

    RecordingInput partner(*info);
    QVOInput::SetCurrent(&partner);
    partner.InitComplete(QVOInput::kModelReceived, kStart, 0);
    const config_exchange::ConfigExchange& got = partner.Exchange();
    EXPECT_EQ(got.PhysicalControllerID(), 9);
    EXPECT_EQ(got.ClientType(), 13);
    EXPECT_EQ(got.ICRevision(), 0x1301);
    EXPECT_EQ(got.PDRevision(), 0x1302);
    EXPECT_EQ(got.RCRevision(), 0x1303);
    EXPECT_EQ(got.Versions().m_CurrentConfigSequenceNumber, 12.0);
    EXPECT_EQ(got.Versions().m_LastGoodConfigSequenceNumber, 11.0);
    EXPECT_EQ(got.Versions().m_ControllerConfigSequenceNumber, 10.0);
    EXPECT_EQ(got.ConfigState(), 20);
    EXPECT_FALSE(got.Configured());
    EXPECT_EQ(got.ConfigTransactionID(), 65535);
    EXPECT_EQ(got.PendingMidnight(), config_exchange::kMidnightDownload);
    ASSERT_NE(info->PeekQVOCtrlBlock(), nullptr);
    EXPECT_EQ(info->PeekQVOCtrlBlock()->GetSynchronized(), 1);
    QVOInput::SetCurrent(input.get());
}

// Keeps every message sent to another process: class, type and body (sub-header first).
struct SentMessage {
    uint8_t messageClass, messageType;
    std::vector<uint8_t> body;
};
struct RecordingSink : XRBSendSink {
    std::vector<SentMessage> sent;
    uint8_t* AllocBuffer(uint32_t length) override {
        return new uint8_t[length + kXRBBufferHeaderRoom]() + kXRBBufferHeaderRoom;
    }
    void FreeBuffer(uint8_t* body) override { delete[](body - kXRBBufferHeaderRoom); }
    int SendCheckpoint(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Drop(body); }
    int SendInput(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Drop(body); }
    int SendOutput(uint8_t, uint8_t messageClass, uint8_t messageType, uint8_t* body,
                   uint32_t length) override {
        sent.push_back({messageClass, messageType, std::vector<uint8_t>(body, body + length)});
        FreeBuffer(body);
        return 1;
    }
    int Drop(uint8_t* body) {
        FreeBuffer(body);
        return 1;
    }
    // The bodies (after the 8-byte sub-header) of the messages of one class and type.
    std::vector<std::vector<uint8_t>> Records(uint8_t messageClass, uint8_t type) const {
        std::vector<std::vector<uint8_t>> out;
        for (const SentMessage& m : sent)
            if (m.messageClass == messageClass && m.messageType == type && m.body.size() >= 8)
                out.emplace_back(m.body.begin() + 8, m.body.end());
        return out;
    }
};

// Records what the intake hands to the subsystems that are not built yet.
struct RecordingServices : PeripheralIntake, ReportingIntake, OperationsIntake, ZelvoIntake, RoutingIntake {
    std::vector<std::string> calls;
    void ResetClientStatus(bool sideA) { calls.push_back(std::string("reset ") + (sideA ? "A" : "B")); }
    void ProcessStatusChanged() override { calls.push_back("process status"); }
    void KickstartKQRT() { calls.push_back("kickstart"); }
    void StartCapture(bool stateReceived) override {
        calls.push_back(std::string("capture") + (stateReceived ? " with state" : ""));
    }
    bool capturing = false;
    std::vector<std::string> captured;  // "class/type" with "!" for an essential message
    bool Capturing() override { return capturing; }
    void CaptureMessage(const XrbHeader& h, const uint8_t*, bool essential) override {
        captured.push_back(std::to_string(h.messageClass) + "/" + std::to_string(h.messageType) +
                           (essential ? "!" : ""));
    }
    void RestoredIntervalRecord(int32_t id, const uint8_t*, size_t n) override {
        calls.push_back("restored " + std::to_string(id) + " " + std::to_string(n));
    }
    void PassThruRecords(uint8_t, const uint8_t*, size_t n) override {
        calls.push_back("passthru " + std::to_string(n));
    }
    // The peripheral's thread end (its run number shows only when it is marked).
    void MissingDataThreadCompleted(int32_t id, uint32_t sideA, uint32_t result, uint32_t run) override {
        calls.push_back("thread done " + std::to_string(id) + " " + std::to_string(sideA) + " " +
                        std::to_string(result) + (run != 0 ? " run " + std::to_string(run) : ""));
    }
    void SendHHBuffer(int32_t id, const uint8_t*, size_t length) override {
        calls.push_back("send buffer " + std::to_string(id) + " " + std::to_string(length));
    }
    std::vector<std::string> batches;
    void BeginMessageBatch() override { batches.push_back("begin"); }
    void EndMessageBatch() override { batches.push_back("end"); }
    std::vector<uint64_t> ticks;
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    void ClockTick(uint64_t time) { ticks.push_back(time); }
    void PublishTimeIntervalReport(uint64_t central, uint64_t time) override {
        reports.push_back({central, time});
    }
    void RestartReporting(int32_t lastHHUpdateTime) {
        calls.push_back("restart reporting " + std::to_string(lastHHUpdateTime));
    }
    bool Called(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

// One CTI server; keeps the configuration updates it is sent and the disk writer's starts.
struct RecordingTableServices : CtiConfigTargets, DiskWriter {
    std::vector<std::vector<uint8_t>> updates;
    int diskStarts = 0;
    std::vector<CtiBlockRef> CtiBlocks() override { return {CtiBlockRef{7, 60}}; }
    void SendCtiConfigUpdate(const CtiBlockRef&, const uint8_t* body, size_t length) override {
        updates.emplace_back(body, body + length);
    }
    void StartDiskWriter() override { ++diskStarts; }
};

void InstallIntakeServices(RecordingServices* services) {
    SetPeripheralIntake(services);
    SetReportingIntake(services);
    SetOperationsIntake(services);
    SetZelvoIntake(services);
    SetRoutingIntake(services);
}

// A peripheral whose end of configuration is a line "configured <id>" of `calls`.
class ConfiguredPeripheral : public TestPeripheral {
  public:
    ConfiguredPeripheral(int32_t id, const char* name, int32_t clientType, std::vector<std::string>* calls)
        : TestPeripheral(id, name, clientType), m_Calls(calls) {}
    void ConfigurationComplete() override {
        m_Calls->push_back("configured " + std::to_string(m_PeripheralID));
    }
    void RestartServices(uint32_t dateTime) override {
        m_Calls->push_back("restart services " + std::to_string(m_PeripheralID) + " " +
                           std::to_string(dateTime));
    }

  private:
    std::vector<std::string>* m_Calls;
};

class QVOInputServicesTest : public QVOInputTest {
  protected:
    void SetUp() override {
        QVOInputTest::SetUp();
        SetXRBSendSink(&sink);
        InstallIntakeServices(&services);
        // The notifications the recording services hear.
        ControllerNotifications& notifications = GetControllerNotifications();
        listeners = {
            notifications.partnerOutOfService.Add([this](bool sideA) { services.ResetClientStatus(sideA); }),
            notifications.downloadComplete.Add([this](QVOCtrlBlock&) { services.KickstartKQRT(); }),
            notifications.clockTick.Add([this](uint64_t time) { services.ClockTick(time); }),
            notifications.routerMidnight.Add([this](int32_t time) { services.RestartReporting(time); })};
        SetCtiConfigTargets(&tables);
        SetDiskWriter(&tables);
        // The timers' expiries as the started intake installs them.
        timerActions = std::make_unique<QVOTimerActions>(input->Actions());
        SetQVOTimerServices(timerActions.get());
        // The peripherals note the end of their configuration among the services' calls.
        controller_test::UsePeripheralMaker([this](int32_t id, const char* name, int32_t clientType) {
            return new ConfiguredPeripheral(id, name, clientType, &services.calls);
        });
    }
    void TearDown() override {
        // A configuration that ended while capturing is the process's memo, which a new process starts clear.
        info->SetConfiguredWhileCapturing(0);
        SetQVOTimerServices(nullptr);
        SetCtiConfigTargets(nullptr);
        SetDiskWriter(nullptr);
        ControllerNotifications& notifications = GetControllerNotifications();
        notifications.partnerOutOfService.Remove(listeners[0]);
        notifications.downloadComplete.Remove(listeners[1]);
        notifications.clockTick.Remove(listeners[2]);
        notifications.routerMidnight.Remove(listeners[3]);
        InstallIntakeServices(nullptr);
        QVOInputTest::TearDown();
        SetXRBSendSink(nullptr);
    }
    // Sends the configuration request and answers it with status 0.
    void Accept(int16_t heartbeat, double currentSeq) {
        config_exchange::ConfigExchange& x = input->Exchange();
        x.ConfigureKQReq();
        ic::ConfigureKQResp answer;
        answer.logicalControllerID = 5;
        answer.physicalControllerID = 9;
        answer.transactionID = x.ConfigTransactionID();
        answer.heartbeatInterval = heartbeat;
        answer.lastIntervalUpdate = 0x5A21'6000;
        answer.currentSeq = answer.lastGoodSeq = answer.controllerSeq = currentSeq;
        answer.congestionLevel = 2;
        answer.congestionReduction = 30;
        uint8_t record[ic::ConfigureKQResp::kSize];
        ic::Encode(answer, record);
        x.ProcessConfigureKQResp(record, record + sizeof record);
    }
    bool Pending(int32_t kind) {
        QVOTimer* timer = info->PeekQVOCtrlBlock()->GetTimer(kind);
        return timer != nullptr && timer->IsPending() != 0;
    }

    RecordingSink sink;
    RecordingServices services;
    std::vector<int> listeners;
    RecordingTableServices tables;
    std::unique_ptr<QVOTimerActions> timerActions;
};

// An accepted request starts the heartbeat and the XRB time requests; both timers send their message
// on every expiry and run on; a heartbeat interval of 0 cancels the heartbeat.
TEST_F(QVOInputServicesTest, AnAcceptedRequestStartsTheHeartbeatAndTheXRBTimeRequests) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    block->SetGetXRBTimeFromCCFrequency(300);
    Accept(20, 4.0);
    EXPECT_TRUE(Pending(kTimerKQHeartBeatInd));
    EXPECT_TRUE(Pending(kTimerGetXRBTime));
    EXPECT_EQ(block->GetLastHHUpdateTime(), 0x5A216000);
    EXPECT_EQ(block->GetCongestionLevel(), 2);
    EXPECT_EQ(block->GetReductionPercent(), 30);
    auto times = sink.Records(ic::kClassIC, ic::kXRBTimeReq);
    ASSERT_EQ(times.size(), 1u);
    ASSERT_EQ(times[0].size(), 12u);
    EXPECT_EQ(platform::LoadU16(times[0].data()), 9);
    EXPECT_EQ(platform::LoadU16(times[0].data() + 2), 0);
    EXPECT_EQ(platform::LoadU64(times[0].data() + 4), kStart);

    // 300 seconds later both timers have sent their message and still run.
    const uint64_t later = kStart + 300 * 10000000ull;
    input->Actions().ClockTick(later, 0);
    times = sink.Records(ic::kClassIC, ic::kXRBTimeReq);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(platform::LoadU64(times[1].data() + 4), later);
    EXPECT_EQ(services.ticks.back(), later);
    // Every tick publishes the time-interval report with the controller time and 0.
    ASSERT_FALSE(services.reports.empty());
    EXPECT_EQ(services.reports.back(), std::make_pair(later, uint64_t{0}));
    const auto beats = sink.Records(ic::kClassIC, ic::kHeartBeatInd);
    ASSERT_FALSE(beats.empty());
    ASSERT_EQ(beats[0].size(), 2u);
    EXPECT_EQ(platform::LoadU16(beats[0].data()), 9);
    EXPECT_TRUE(Pending(kTimerKQHeartBeatInd));
    EXPECT_TRUE(Pending(kTimerGetXRBTime));

    Accept(0, 4.0);
    EXPECT_FALSE(Pending(kTimerKQHeartBeatInd));
}

// The capability requests that follow an accepted CONFIGURE_KQ_RESP take their transaction ids while the
// accepted answer is not yet stored in the model: the physical controller id it gave stays.
// A tick that the timers do not take (one before the last, or more than a day after it) still sets the
// controller time, and Zelvo is told that time like on any tick.
TEST_F(QVOInputServicesTest, ATickThatJumpsStillPublishesTheTimeReport) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    const uint64_t second = 10000000ull;
    for (const uint64_t time :
         {kStart + 10 * second, kStart + 5 * second, kStart + 5 * second + 48 * 3600 * second}) {
        SCOPED_TRACE(time);
        services.reports.clear();
        input->Actions().ClockTick(time, 0);
        ASSERT_EQ(services.reports.size(), 1u);
        EXPECT_EQ(services.reports[0], std::make_pair(time, uint64_t{0}));
    }
}

TEST_F(QVOInputServicesTest, CapabilitiesAfterAnAcceptedRequestKeepTheAcceptedControllerID) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    info->PeekGlobalObject()->SetClientType(51);  // a KQ that announces its capabilities
    info->SetClientType(51);
    Accept(0, 4.0);
    EXPECT_EQ(info->PeekQVOCtrlBlock()->GetPhysicalControllerID(), 9);
    const auto capabilities = sink.Records(ic::kClassIC, 25);
    ASSERT_EQ(capabilities.size(), 4u);
    uint32_t transaction = 0;
    for (const auto& record : capabilities) {
        ASSERT_GE(record.size(), 8u);
        EXPECT_EQ(platform::LoadU16(record.data()), 9);
        EXPECT_GT(platform::LoadU32(record.data() + 4), transaction);
        transaction = platform::LoadU32(record.data() + 4);
    }
}

// Each message of classes 0, 3, 6 and 129 runs inside one Zelvo batch; a class-78 message does not.
TEST_F(QVOInputServicesTest, EachCoreMessageRunsInsideOneZelvoBatch) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    uint8_t body[16] = {};
    input->Dispatch(HeaderOf(ic::kClassQVO, 77, sizeof body), body);
    EXPECT_EQ(services.batches, (std::vector<std::string>{"begin", "end"}));
    services.batches.clear();
    input->Dispatch(HeaderOf(ic::kClassQEX, 1, sizeof body), body);
    EXPECT_TRUE(services.batches.empty());
    input->Dispatch(HeaderOf(ic::kClassVKT, 200, sizeof body), body);
    EXPECT_EQ(services.batches, (std::vector<std::string>{"begin", "end"}));
}

// A message whose handling is left by an exception still ends its batch: the agents it queued are published,
// and the next message does not start inside a batch left open.
TEST_F(QVOInputServicesTest, AZelvoBatchEndsAlsoWhenTheHandlerThrows) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    ClassHandler throwing;
    throwing.name = "ProcessThrowingMsgs";
    throwing.handle = [](const XrbHeader&, const uint8_t*) { throw std::runtime_error("handler fault"); };
    throwing.zelvoBatch = true;
    constexpr uint8_t kUnusedClass = 250;
    ASSERT_TRUE(input->Classes().Register(kUnusedClass, throwing));
    uint8_t body[4] = {};
    EXPECT_THROW(input->Dispatch(HeaderOf(kUnusedClass, 1, sizeof body), body), std::runtime_error);
    EXPECT_EQ(services.batches, (std::vector<std::string>{"begin", "end"}));
}

// The periodic controller timers run on after each expiry with their own interval.
TEST_F(QVOInputServicesTest, ThePeriodicQVOTimersRunOnAfterTheyExpire) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    const int32_t kinds[] = {kTimerQTFHeartBeat, kTimerPeripheralMonitor, kTimerCTIMonitor,
                             kTimerCTIHeartBeat, kTimerPreCallDelay};
    int started = 0;
    for (const int32_t kind : kinds) {
        QVOTimer* timer = block->GetTimer(kind);
        if (timer == nullptr) continue;  // a heartbeat of -1 makes no timer
        timer->Start(10);
        ++started;
    }
    ASSERT_GE(started, 3);
    for (int round = 1; round <= 3; ++round) {
        input->Actions().ClockTick(kStart + round * 10 * 10000000ull, 0);
        for (const int32_t kind : kinds) {
            QVOTimer* timer = block->GetTimer(kind);
            if (timer == nullptr) continue;
            EXPECT_TRUE(timer->IsScheduled()) << "kind " << kind << " round " << round;
            EXPECT_TRUE(Pending(kind)) << "kind " << kind << " round " << round;
        }
    }
}

// The QTF heartbeat check runs on the clock ticks every QTF heartbeat seconds: each active peripheral sends
// its QTF a heartbeat; HEART_BEAT_IND goes to the central controller on its own timer.
TEST_F(QVOInputServicesTest, TheQTFHeartbeatCheckAndTheHeartbeatIndicationFollowTheirTimers) {
    info->SetQTFHeartBeat(5);
    kq_link_test::QtfStates states;
    kq_link_test::RecordingPeripheralLinks peripherals;
    SetQtfLinkStates(&states);
    SetPeripheralReportingLink(&peripherals);
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    ASSERT_TRUE(Pending(kTimerQTFHeartBeat));
    Accept(20, 4.0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    block->AddPeripheral(5000, "active", 47);
    block->AddPeripheral(5001, "idle", 47);
    states.states = {{5000, 3}, {5001, 1}};
    // The peripheral monitor (every second) leaves the active peripheral alone: it was heard from (a test
    // peripheral's supervision does nothing).
    block->SetQTFActiveTimeout(1000);
    const uint64_t second = 10000000ull;
    auto heartbeats = [&] {
        return std::count(peripherals.calls.begin(), peripherals.calls.end(),
                          std::string("QTFHeartBeat 5000"));
    };
    input->Actions().ClockTick(kStart + 4 * second, 0);
    EXPECT_EQ(heartbeats(), 0);
    input->Actions().ClockTick(kStart + 5 * second, 0);
    EXPECT_EQ(heartbeats(), 1);
    input->Actions().ClockTick(kStart + 10 * second, 0);
    EXPECT_EQ(heartbeats(), 2);
    EXPECT_TRUE(sink.Records(ic::kClassIC, ic::kHeartBeatInd).empty());
    input->Actions().ClockTick(kStart + 20 * second, 0);
    EXPECT_EQ(sink.Records(ic::kClassIC, ic::kHeartBeatInd).size(), 1u);
    EXPECT_EQ(heartbeats(), 4);
    EXPECT_EQ(
        std::count(peripherals.calls.begin(), peripherals.calls.end(), std::string("QTFHeartBeat 5001")), 0);
    SetQtfLinkStates(nullptr);
    SetPeripheralReportingLink(nullptr);
}

// The end of a download and the end of a configuration update tell every peripheral in table order;
// the download also restarts the KQ-wide reporting and the CTI idle check, the update sends the new
// sequence number to the CTI servers.
TEST_F(QVOInputServicesTest, TheEndOfADownloadTellsEveryPeripheral) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    block->SetQTFActiveTimeout(25);
    Accept(0, -1.0);
    EXPECT_EQ(tables.diskStarts, 1);  // the wipe of an unknown configuration starts it again
    ASSERT_NE(block->AddPeripheral(5001, "p1", 13), nullptr);
    ASSERT_NE(block->AddPeripheral(5000, "p0", 13), nullptr);
    services.calls.clear();
    config_exchange::ConfigExchange& x = input->Exchange();
    x.RouterMidnightArrived(config_exchange::kMidnightDownload);
    for (uint16_t table = x.ConfigState(); table != 0; table = x.ConfigState())
        x.TableConfigured(table, false);
    EXPECT_EQ(block->GetConfigured(), 1);
    EXPECT_EQ(tables.diskStarts, 2);
    // A configured controller publishes its time-interval report when the central controller's clock is
    // set: the answer to a request sent 2 s ago (100 ns units) puts the central clock 1 s past its time.
    {
        const uint64_t now = info->PeekGlobalObject()->GetCurrentTime();
        services.reports.clear();
        std::vector<uint8_t> message(8 + ic::XRBTimeResp::kSize);
        ic::Encode(ic::XRBTimeResp{now - 20000000ull, now + 500000000ull}, message.data() + 8);
        input->Dispatch(HeaderOf(ic::kClassIC, ic::kXRBTimeResp, static_cast<uint16_t>(message.size())),
                        message.data());
        ASSERT_EQ(services.reports.size(), 1u);
        EXPECT_EQ(services.reports[0], std::make_pair(uint64_t{now + 510000000ull}, now));
    }
    const std::vector<std::string> expected = {"kickstart", "configured 5001", "configured 5000"};
    EXPECT_EQ(services.calls, expected);

    services.calls.clear();
    x.ConfigurationUpdateComplete(7.0, 6.0, 5.0);
    const std::vector<std::string> told = {"configured 5001", "configured 5000"};
    EXPECT_EQ(services.calls, told);
    EXPECT_EQ(info->PeekGlobalObject()->GetCurrentConfigSequenceNumber(), 7.0);
    // The CTI server's update: CTI number 7, kind 3, item 10, one entry, value 1, then eight copies of
    // the new current sequence number (7.0 = 0x401C000000000000).
    ASSERT_EQ(tables.updates.size(), 1u);
    std::vector<uint8_t> golden = {7, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) golden.insert(golden.end(), {0, 0, 0, 0, 0, 0, 0x1C, 0x40});
    EXPECT_EQ(tables.updates[0], golden);
}

// Client status: a QTF's handle moves its block's side, the partner's end resets the partner's client
// status of every block; each change tells the process status. Maintenance-mode requests start
// maintenance mode once and report the rejection of a second one.
TEST_F(QVOInputServicesTest, ClientStatusAndMaintenanceRequestsReachTheirParts) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    ProcessQtfBlocks().Add(std::make_unique<QTFCtrlBlock>(1, 44, "qtf1"));
    QTFCtrlBlock& qtf = *ProcessQtfBlocks().At(0);
    services.calls.clear();
    input->ProcessXRBClientStatus(false, 44, ic::QVOClientStatus::kInService);
    EXPECT_EQ(qtf.GetQTFSideBPresent(), 1);
    EXPECT_EQ(qtf.GetQTFSideAPresent(), 0);
    input->ProcessXRBClientStatus(false, 44, ic::QVOClientStatus::kOutOfService);
    EXPECT_EQ(qtf.GetQTFSideBPresent(), 0);
    input->ProcessXRBClientStatus(false, 45, ic::QVOClientStatus::kInService);  // no one's: dropped
    EXPECT_TRUE(input->Traced("XRB client status message for unknown client 45."));
    input->ProcessXRBClientStatus(false, kOwnHandle, ic::QVOClientStatus::kOutOfService);
    const std::vector<std::string> expected = {"process status", "process status", "reset B",
                                               "process status"};
    EXPECT_EQ(services.calls, expected);
    EXPECT_EQ(info->GetKQAgentStatus(), 0u);

    services.calls.clear();
    uint8_t body[ic::MaintenanceModeInit::kSize] = {};
    platform::StoreU32(body + ic::MaintenanceModeInit::kSideA, 1);
    input->Dispatch(HeaderOf(ic::kClassQVO, 19, sizeof body), body);
    // A KQ without a client-type-30 peripheral fails the pre-check: maintenance mode ends at once.
    EXPECT_EQ(info->PeekGlobalObject()->GetMaintenanceModeState(), 0);
    input->Dispatch(HeaderOf(ic::kClassQVO, 19, sizeof body), body);
    EXPECT_EQ(info->PeekGlobalObject()->GetMaintenanceModeState(), 0);
}

// Missing-data records of types 10 to 14 go to the central controller unchanged as peripheral-data
// messages of their type; a restored interval record only when its flags ask for it.
TEST_F(QVOInputServicesTest, MissingDataRecordsAreForwardedUnchanged) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    struct Case {
        uint8_t type, flags, forwardedAs;
    };
    const Case cases[] = {{10, 0, 30}, {11, 0, 31},  {12, 0, 29},  {13, 0, 48},
                          {14, 0, 17}, {5, 0x2, 27}, {5, 0x4, 27}, {5, 0x1, 0}};
    for (const Case& c : cases) {
        sink.sent.clear();
        std::vector<uint8_t> body(300);
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
        body[1] = c.flags;
        input->Dispatch(HeaderOf(ic::kClassQVO, c.type, static_cast<uint16_t>(body.size())), body.data());
        if (c.forwardedAs == 0) {
            EXPECT_TRUE(sink.sent.empty()) << int(c.type);
            continue;
        }
        const auto records = sink.Records(ic::kClassPD, c.forwardedAs);
        ASSERT_EQ(records.size(), 1u) << int(c.type);
        EXPECT_EQ(records[0], body) << int(c.type);
    }
}

// Every captured message is handed over; the essential ones are those both sides need to replay the
// model: service changes, client status, the first clock tick and later ticks until a configuration
// update ended while capturing, VKT status, own client-status, registry and missing-data messages, and
// every interface-controller message.
// Capture starts with a fresh model when messages or output are captured; a playback captures nothing and
// keeps the model's capture settings as they were captured (its checksum is the captured run's).
// Capture and clock-tick capture switched on in the machine's registry, as the process reads it.
void WriteCaptureSettings() {
    RegistryKey key;
    ASSERT_EQ(key.Create("SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\KQ\\CurrentVersion\\QVO",
                         platform::kKeyAllAccess),
              1);
    for (const char* name : {"CaptureMessages", "CaptureOutput", "CaptureXRBClockTick"})
        ASSERT_EQ(key.SetDWORD(name, 1), 1);
}

TEST_F(QVOInputServicesTest, PlaybackCapturesNothingAndKeepsTheCaptureSettings) {
    WriteCaptureSettings();
    info->SetPlaybackMode(1);
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    info->SetPlaybackMode(0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetCaptureMessages(), 1);
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "capture"), 0);
}

TEST_F(QVOInputServicesTest, CapturedMessagesAreMarkedEssentialByClassAndType) {
    WriteCaptureSettings();
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    services.capturing = true;
    uint8_t body[16] = {};
    platform::StoreU64(body, kStart + 10000000ull);
    auto feed = [&](uint8_t messageClass, uint8_t type) {
        input->Dispatch(HeaderOf(messageClass, type, sizeof body), body);
    };
    feed(ic::kClassXRB, ic::kXRBClockTick);
    feed(ic::kClassXRB, ic::kXRBClockTick);
    info->SetConfiguredWhileCapturing(1);
    feed(ic::kClassXRB, ic::kXRBClockTick);
    feed(ic::kClassXRB, 0);
    feed(ic::kClassXRB, 4);
    feed(ic::kClassXRB, 13);
    feed(ic::kClassVKT, 130);
    feed(ic::kClassVKT, 132);
    feed(ic::kClassQVO, 6);
    feed(ic::kClassQVO, 3);
    feed(ic::kClassQEX, 1);
    feed(ic::kClassIC, 99);
    const std::vector<std::string> expected = {"0/2!",  "0/2!",   "0/2",  "0/0!", "0/4",  "0/13!",
                                               "3/130", "3/132!", "6/6!", "6/3",  "78/1", "129/99!"};
    EXPECT_EQ(services.captured, expected);
    EXPECT_TRUE(input->Traced("Capturing the first XRB Clock Tick"));
}

// The client type a refusal moves to is the process's own from then on, not only the one the next request
// carries: the parts that read the process's client type (a new agent peripheral's VRU peripherals among
// them) act on it, as a standby side does that takes it with the state.
TEST_F(QVOInputServicesTest, ARefusedClientTypeBecomesTheProcessClientType) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    config_exchange::ConfigExchange& x = input->Exchange();
    auto qtf = std::make_unique<QTFCtrlBlock>(1, 44, "qtf1");
    qtf->SetClientType(51);
    ProcessQtfBlocks().Add(std::move(qtf));
    info->SetClientType(GlobalInformation::kDefaultClientType);
    info->PeekGlobalObject()->SetClientType(GlobalInformation::kDefaultClientType);
    x.ConfigureKQReq();
    ic::ConfigureKQResp refusal;
    refusal.logicalControllerID = 5;
    refusal.transactionID = x.ConfigTransactionID();
    refusal.status = 2;
    uint8_t record[ic::ConfigureKQResp::kSize];
    ic::Encode(refusal, record);
    x.ProcessConfigureKQResp(record, record + sizeof record);
    ASSERT_EQ(x.ClientType(), 51);
    EXPECT_EQ(info->PeekGlobalObject()->GetClientType(), 51);
    EXPECT_EQ(info->GetClientType(), 51);
}

// A refusal of the client type takes the next one the QTF blocks give; the maintenance-mode peripherals
// (client type 30) travel in the request at their table position; the router midnight of a known
// configuration restarts reporting from the last interval update time.
TEST_F(QVOInputServicesTest, TheExchangeAsksTheRestOfTheProcess) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    config_exchange::ConfigExchange& x = input->Exchange();
    x.ConfigureKQReq();
    ic::ConfigureKQResp refusal;
    refusal.logicalControllerID = 5;
    refusal.transactionID = x.ConfigTransactionID();
    refusal.status = 2;
    uint8_t record[ic::ConfigureKQResp::kSize];
    ic::Encode(refusal, record);
    x.ProcessConfigureKQResp(record, record + sizeof record);
    EXPECT_EQ(x.ClientType(), GlobalInformation::kDefaultClientType);  // no QTF gives another type
    auto qtf = std::make_unique<QTFCtrlBlock>(1, 44, "qtf1");
    qtf->SetClientType(GlobalInformation::kDefaultClientType + 1);
    ProcessQtfBlocks().Add(std::move(qtf));
    x.ConfigureKQReq();
    refusal.transactionID = x.ConfigTransactionID();
    ic::Encode(refusal, record);
    x.ProcessConfigureKQResp(record, record + sizeof record);
    EXPECT_EQ(x.ClientType(), GlobalInformation::kDefaultClientType + 1);

    ASSERT_NE(block->AddPeripheral(5000, "p0", 13), nullptr);
    ASSERT_NE(block->AddPeripheral(5001, "p1", 30), nullptr);
    info->PeekGlobalObject()->SetMaintenanceModeState(1);
    block->SetMaintModeKQAgentSwitchedOver(1);
    sink.sent.clear();
    x.ConfigureKQReq();
    const auto requests = sink.Records(ic::kClassIC, ic::kConfigureKQReq);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].size(), ic::ConfigureKQReq::kSize);
    EXPECT_EQ(platform::LoadU32(requests[0].data() + ic::ConfigureKQReq::kMaintList), 0u);
    EXPECT_EQ(platform::LoadU32(requests[0].data() + ic::ConfigureKQReq::kMaintList + 4), 5001u);
    EXPECT_EQ(block->GetMaintModeKQAgentSwitchedOver(), 0);
    info->PeekGlobalObject()->SetMaintenanceModeState(0);

    Accept(0, 4.0);  // a known configuration: the router midnight is asked for with -3
    services.calls.clear();
    ic::RouterMidnightResp midnight;
    midnight.physicalControllerID = 9;
    std::vector<uint8_t> message(8 + ic::RouterMidnightResp::kSize);
    ic::Encode(midnight, message.data() + 8);
    input->Dispatch(HeaderOf(ic::kClassIC, ic::kGetRouterMidnightResp, static_cast<uint16_t>(message.size())),
                    message.data());
    // The listeners first, then every peripheral in table order restarts its services from the same time.
    const std::string time = std::to_string(0x5A216000);
    const std::vector<std::string> expected = {"restart reporting " + time, "restart services 5000 " + time,
                                               "restart services 5001 " + time};
    EXPECT_EQ(services.calls, expected);
}

// The router midnight answer to a known configuration restarts the reporting: besides its listeners, the
// CTI servers' idle check (a block in CTI_IDLE of a configured controller is asked to go active at once)
// and the full real-time record of every active application path.
TEST_F(QVOInputServicesTest, RestartingTheReportingChecksTheCTIServersAndSendsTheActivePaths) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    Accept(0, 4.0);  // a known configuration: the router midnight is asked for with -3
    // Application path 7 (instance 3) with one session, online.
    uint8_t row[8];
    platform::StoreU32(row, 7);
    platform::StoreU32(row + 4, 3);
    const uint8_t* cursor = row;
    config_rows::ApplicationPathConfigRecord record;
    struct : config_rows::RowReporter {
        void RowRefused(uint16_t, const char*) override {}
    } reporter;
    ASSERT_TRUE(config_rows::ApplicationPathConfigRecord::Read(1, cursor, row + 8, record, reporter));
    AppPaths paths(*block);
    paths.ConfigureApplicationPath(record);
    ASSERT_EQ(paths.AddActiveApplicationPath(7, 1, 100, nullptr), kAppPathAdded);
    paths.BringPathOnline(7);
    app_path_test::RecordingPathRecords records;
    SetAppPathRecordSender(&records);
    // CTI server 1 in CTI_IDLE on side B.
    auto* cti = new CTICtrlBlock(1, 40, "tlqsrv");
    cti->Register();
    CTICtrlBlock::AddBlock(cti);
    cti->SetActiveSide(kCtiSideB);
    std::vector<uint8_t> ctiTypes;
    const CtiSendFn savedSend = CtiSendSink();
    CtiSendSink() = [&ctiTypes](uint8_t, uint8_t type, const uint8_t*, size_t) { ctiTypes.push_back(type); };
    cti->SetState(CTI_IDLE);
    block->SetConfigured(1);
    ctiTypes.clear();
    records.records.clear();

    ic::RouterMidnightResp midnight;
    midnight.physicalControllerID = 9;
    std::vector<uint8_t> message(8 + ic::RouterMidnightResp::kSize);
    ic::Encode(midnight, message.data() + 8);
    input->Dispatch(HeaderOf(ic::kClassIC, ic::kGetRouterMidnightResp, static_cast<uint16_t>(message.size())),
                    message.data());
    CtiSendSink() = savedSend;
    SetAppPathRecordSender(nullptr);
    CTICtrlBlock::ForgetAll();
    DestroyObject(cti);
    EXPECT_EQ(ctiTypes, std::vector<uint8_t>{1});  // CTI_SET_ACTIVE_REQ
    EXPECT_EQ(records.records.size(), 1u);
}

// Own synchronised messages reach the subsystem that handles them; a peripheral id that names no peripheral
// is traced instead.
TEST_F(QVOInputServicesTest, OwnMessagesReachTheirParts) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    ASSERT_NE(info->PeekQVOCtrlBlock()->AddPeripheral(5000, "p0", 13), nullptr);
    struct Case {
        uint8_t type;
        std::vector<uint8_t> body;
        std::string call;  // empty: nothing handed over
        std::string trace;
    };
    const Case cases[] = {
        {5, {0, 0, 0, 0, 0x88, 0x13}, "restored 5000 6", ""},
        {5, {0, 0, 0, 0, 0xFF, 0xFF, 9}, "", ""},  // the KQ-wide statistics take none
        {5,
         {0, 0, 0, 0, 0x89, 0x13},
         "",
         "ProcessMissingHHRecords message: Invalid peripheralID 5001 specified"},
        {7, {1, 2, 3}, "", ""},
        {8, {1, 2}, "passthru 2", ""},
        {9, {0x88, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "thread done 5000 0 0", ""},
        {9,
         {0x89, 0x13, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         "",
         "ProcessMissingHHThreadCompleted:: Invalid peripheralID 5001 specified (sideA=1)"},
        {16, {0x88, 0x13}, "send buffer 5000 2", ""},
        // The whole decision message goes on: peripheral id, delayed date-time, bucket.
        {16, {0x88, 0x13, 0, 0, 0, 0x50, 0xF1, 0x5C, 20, 0, 0, 0}, "send buffer 5000 12", ""},
        {16, {0xFF, 0xFF}, "", ""},
        {16, {0x89, 0x13}, "", "ProcessSendHHBuffer message: Invalid peripheralID 5001 specified"},
        {17, {1, 0, 0, 0, 2, 0, 0, 0}, "", "Processing SetDiskQueueSnapshotTime"},
        // QEX machine details shorter than their record: traced and dropped.
        {18, {9, 9, 9, 9}, "", "of 4 bytes is shorter than its record: dropped"},
    };
    for (const Case& c : cases) {
        services.calls.clear();
        input->traces.clear();
        std::vector<uint8_t> body = c.body;
        input->Dispatch(HeaderOf(ic::kClassQVO, c.type, static_cast<uint16_t>(body.size())), body.data());
        const std::vector<std::string> expected =
            c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
        EXPECT_EQ(services.calls, expected) << int(c.type);
        if (!c.trace.empty()) {
            EXPECT_TRUE(input->Traced(c.trace)) << c.trace;
        }
    }
}

// The KQ-wide statistics take the end of their missing-data run (the end of a run that is not the one in
// progress leaves it running) and the disk-queue snapshot time; the peripherals' intake hears none of it.
TEST_F(QVOInputServicesTest, KQWideMessagesReachTheKQStatistics) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    block->ActiveGetMissingDataInd()[0] = 1;  // a request of one record runs as run 259
    block->MissingHHRunNumber() = 259;
    services.calls.clear();
    auto dispatch = [this](uint8_t type, std::vector<uint8_t> body) {
        input->Dispatch(HeaderOf(ic::kClassQVO, type, static_cast<uint16_t>(body.size())), body.data());
    };
    dispatch(9, {0xFF, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0});  // run 258
    EXPECT_EQ(block->ActiveGetMissingDataInd()[0], 1);
    dispatch(9, {0xFF, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0});  // run 259, side A
    EXPECT_EQ(block->ActiveGetMissingDataInd()[0], 0);
    dispatch(17, {1, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_EQ(block->DiskQueueSnapshotTime(), (uint64_t{2} << 32) | 1u);
    EXPECT_TRUE(services.calls.empty());
}

// A fresh model takes the client type its QTF blocks give, with 15 stored as 13.
TEST_F(QVOInputServicesTest, AFreshModelTakesTheClientTypeOfItsQTFBlocks) {
    auto qtf = std::make_unique<QTFCtrlBlock>(1, 44, "qtf1");
    qtf->SetClientType(15);
    ProcessQtfBlocks().Add(std::move(qtf));
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    EXPECT_EQ(info->GetClientType(), 13);
    EXPECT_EQ(info->PeekGlobalObject()->GetClientType(), 13);
}

// With the trace flag of its class set, a handled message is framed by BEGIN and END lines naming the
// type, the header's source, destination and flags (VKT messages also the side of flags bit 1).
TEST_F(QVOInputTest, TraceFlagsFrameEachMessage) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    GlobalObject* global = info->PeekGlobalObject();
    global->SetTraceQVOMessages(1);
    global->SetTraceVKTMessages(1);
    info->m_WatchdogTimeout = 60000;  // traced messages are announced to the watchdog
    XrbHeader own = HeaderOf(ic::kClassQVO, 3, 0);
    own.source = 4;
    own.flags = 1;
    input->Dispatch(own, nullptr);
    XrbHeader vkt = HeaderOf(ic::kClassVKT, 130, 0);
    vkt.source = 2;
    vkt.flags = 2;
    input->Dispatch(vkt, nullptr);
    global->SetTraceQVOMessages(0);
    input->Dispatch(HeaderOf(ic::kClassQVO, 4, 0), nullptr);
    EXPECT_EQ(info->m_TraceCount, 2u);  // the two traced messages, each ended
    EXPECT_EQ(info->m_TraceStart, 0u);
    EXPECT_EQ(info->m_TraceType, 0u);
    info->m_WatchdogTimeout = 0;
    info->ResetWatchdogRecord();
    std::vector<std::string> lines;
    for (const auto& record : outputs.logged) {
        const std::string text = LnqPlainEventText(record.data());
        if (text.find(" - BEGIN ") != std::string::npos || text.find(" - END ") != std::string::npos)
            lines.push_back(text.substr(text.find("Process")));
    }
    const std::vector<std::string> expected = {
        "ProcessQVOMsgs - BEGIN Msg=msgTest src=4 dest=0 flag=1",
        "ProcessQVOMsgs - END Msg=msgTest src=4 dest=0 flag=1",
        "ProcessVKTMsgs - BEGIN Msg=VKT_MSG_INITIALIZE side=A src=2 dest=0 flag=2",
        "ProcessVKTMsgs - END Msg=VKT_MSG_INITIALIZE side=A src=2 dest=0 flag=2",
    };
    EXPECT_EQ(lines, expected);
}

// The KQ agent process coming into service on side A is asked to become active there (class 3, type 130
// {1, A present, B present}); a VKT in-service status of side A then confirms it and the central controller
// is asked for the configuration. Before the activation a VKT status changes nothing.
TEST_F(QVOInputServicesTest, TheKQAgentActivationPrecedesTheConfigurationRequest) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    uint8_t status[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    XrbHeader header = HeaderOf(ic::kClassVKT, 132, sizeof status);
    header.flags = 2;  // side A
    input->Dispatch(header, status);
    EXPECT_TRUE(sink.Records(ic::kClassIC, ic::kConfigureKQReq).empty());
    input->ProcessXRBClientStatus(true, kAgentHandle, ic::QVOClientStatus::kInService);
    std::vector<std::vector<uint8_t>> activations;
    for (const auto& m : sink.sent)
        if (m.messageClass == 3 && m.messageType == 130) activations.push_back(m.body);
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0], (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(info->PeekQVOCtrlBlock()->GetKQAgentState(), 3);
    input->Dispatch(header, status);
    EXPECT_EQ(sink.Records(ic::kClassIC, ic::kConfigureKQReq).size(), 1u);
    EXPECT_EQ(info->PeekQVOCtrlBlock()->GetKQAgentState(), 1);
}

}  // namespace qvo_input_test_local

namespace qvo_input_test_local {

// A subsystem as a later one plugs in: the handler of its message class, the handler of its
// configuration table and a clock-tick listener, registered at start-up.
struct TestSubsystem {
    static constexpr uint8_t kClass = 10;  // a class of the catalogue that has no handler yet
    static constexpr uint16_t kTable = 1;  // a table that takes rows and has no handler yet

    bool Register(QVOInput& input) {
        const bool classTaken =
            input.Classes().Register(kClass, {"ProcessQTFMsgs",
                                              [this](const XrbHeader& header, const uint8_t* body) {
                                                  messages.push_back({header.messageType, body[0]});
                                              },
                                              &GlobalObject::GetTraceQTFMsg, kTraceTypeQTF, ","});
        const bool tableTaken = config_tables::RegisterTableHandler(
            kTable, [this](QVOCtrlBlock&, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                           const uint8_t* end) {
                rowSections.push_back({operation, rowCount, static_cast<int32_t>(end - rows)});
            });
        tickListener =
            GetControllerNotifications().clockTick.Add([this](uint64_t time) { ticks.push_back(time); });
        return classTaken && tableTaken;
    }
    void Unregister() {
        config_tables::RemoveTableHandler(kTable);
        GetControllerNotifications().clockTick.Remove(tickListener);
    }

    std::vector<std::pair<int, int>> messages;      // type, first body byte
    std::vector<std::vector<int32_t>> rowSections;  // operation, row count, bytes
    std::vector<uint64_t> ticks;
    int tickListener = 0;
};

class SubsystemRegistrationTest : public QVOInputTest {
  protected:
    bool Logged(const std::string& text) const {
        for (const auto* list : {&outputs.logged, &outputs.displayed}) {
            for (const auto& record : *list)
                if (LnqPlainEventText(record.data()).find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(SubsystemRegistrationTest, ItsMessagesRowsAndTicksReachTheSubsystem) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    TestSubsystem subsystem;
    ASSERT_TRUE(subsystem.Register(*input));

    const uint8_t body[4] = {0x5A, 0, 0, 0};
    input->Dispatch(HeaderOf(TestSubsystem::kClass, 7, sizeof body), body);
    EXPECT_EQ(subsystem.messages, (std::vector<std::pair<int, int>>{{7, 0x5A}}));

    const uint8_t rows[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    input->Actions().ApplyRows(TestSubsystem::kTable, 2, 3, rows, rows + sizeof rows);
    EXPECT_EQ(subsystem.rowSections, (std::vector<std::vector<int32_t>>{{3, 2, 8}}));

    input->Actions().ClockTick(kStart + 10000000ull, 0);
    EXPECT_EQ(subsystem.ticks, std::vector<uint64_t>{kStart + 10000000ull});
    subsystem.Unregister();
}

TEST_F(SubsystemRegistrationTest, ASecondRegistrationIsRefusedAndTheFirstStays) {
    TestSubsystem first;
    ASSERT_TRUE(first.Register(*input));
    TestSubsystem second;
    EXPECT_FALSE(second.Register(*input));
    GetControllerNotifications().clockTick.Remove(second.tickListener);  // the table stays the first's
    EXPECT_TRUE(Logged("Message class 10 has the handler ProcessQTFMsgs already: ProcessQTFMsgs refused"));
    // A table the configuration applies itself refuses another handler too.
    EXPECT_FALSE(config_tables::RegisterTableHandler(
        10, [](QVOCtrlBlock&, int32_t, uint16_t, const uint8_t*, const uint8_t*) {}));

    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    const uint8_t body[1] = {9};
    input->Dispatch(HeaderOf(TestSubsystem::kClass, 1, sizeof body), body);
    const uint8_t rows[4] = {};
    input->Actions().ApplyRows(TestSubsystem::kTable, 1, 1, rows, rows + sizeof rows);
    EXPECT_EQ(first.messages.size(), 1u);
    EXPECT_EQ(first.rowSections.size(), 1u);
    EXPECT_TRUE(second.messages.empty());
    EXPECT_TRUE(second.rowSections.empty());
    first.Unregister();
}

// Without their subsystem: a catalogued class is traced and dropped, any other class refused with the
// no-handler event; a table's rows are traced and dropped.
TEST_F(SubsystemRegistrationTest, UnregisteredClassesAndTablesBehaveAsBefore) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    input->Dispatch(HeaderOf(TestSubsystem::kClass, 7, 0), nullptr);
    EXPECT_TRUE(input->Traced(
        "ProcessQTFMsgs - <Unknown Message 7> (class 10, type 7) left to its subsystem: dropped"));
    input->Dispatch(HeaderOf(200, 4, 0), nullptr);
    ASSERT_EQ(input->events.size(), 1u);
    EXPECT_EQ(input->events[0].first, intake_events::kEventNoClassHandler);
    EXPECT_EQ(input->events[0].second, (std::pair<int32_t, int32_t>{200, 4}));

    const uint8_t rows[4] = {};
    input->Actions().ApplyRows(TestSubsystem::kTable, 1, 1, rows, rows + sizeof rows);
    EXPECT_TRUE(Logged("Configuration table Agents (1): 1 rows of operation 1 not applied in this build"));
}

}  // namespace qvo_input_test_local
