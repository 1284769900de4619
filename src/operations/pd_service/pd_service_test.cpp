#include "operations/pd_service/pd_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "kqwide/router_time/interval_reporting.h"
#include "kqwide/timers/table_sync.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/kq_link/kq_link_test_support.h"
#include "operations/kq_link/peripheral_reporting_link.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "reporting/pd/pass_thru.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace pd_service_test_local {

// The peripheral fixture's environment, with the PD service in place of the recording reporting services.
class PDServiceTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        SetLinkMessages(&link);
        SetPeripheralDataService(&service);
        pd_service::SetQtfSink(&qtf);
        peripheral = new Peripheral(5000, "PR1", 30);
    }
    void TearDown() override {
        delete peripheral;
        pd_service::SetQtfSink(nullptr);
        SetLinkMessages(nullptr);
        PeripheralFixture::TearDown();
    }

    kq_link_test::RecordingLinkMessages link;
    PDService service;
    peripheral_test::RecordingSink qtf;
    Peripheral* peripheral = nullptr;
};

TEST_F(PDServiceTest, ThePeripheralClosedRequestGoesOutOnlyWhileThePDServiceIsActive) {
    pd_service::SendMaintModePeripheralClosed(*peripheral, 1, 1);
    EXPECT_TRUE(link.pd.empty());
    EXPECT_FALSE(pd_service::IsPDServiceActive(*peripheral));

    service.ActivatePDService(*peripheral, 1);
    EXPECT_TRUE(pd_service::IsPDServiceActive(*peripheral));
    pd_service::SendMaintModePeripheralClosed(*peripheral, 1, 1);
    ASSERT_EQ(link.pd.size(), 1u);
    EXPECT_EQ(link.pd[0].type, 54);
    EXPECT_EQ(link.pd[0].header, (std::vector<uint8_t>{0x88, 0x13, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

    service.DeactivatePDService(*peripheral);
    pd_service::SendMaintModePeripheralClosed(*peripheral, 1, 0);
    EXPECT_EQ(link.pd.size(), 1u);
}

// The controller's data-sync timers reach the peripheral's tables through the installed table sync: the
// table is marked for a whole resend.
TEST_F(PDServiceTest, ADataSyncMarksThePeripheralsTableForAWholeResend) {
    InstallPDService();
    EXPECT_EQ(peripheral->GetServiceTableFlags() & 1, 0);
    GetTableSync().SyncPeripheralTable(*peripheral, 4);
    EXPECT_EQ(peripheral->GetServiceTableFlags() & 1, 1);
    EXPECT_EQ(peripheral->GetRouteTableFlags() & 1, 0);
    SetTableSync(nullptr);
}

TEST_F(PDServiceTest, TheRouterPingIsOneUpdateOfThePeripheralTable) {
    service.SendPeripheralStatusReport(*peripheral, 1, 2);
    ASSERT_EQ(link.pd.size(), 1u);
    EXPECT_EQ(link.pd[0].type, 24);
    // Header {0, flags 0, controller 0, peripheral 5000}, one table (10) at offset 10, its marker; record
    // 5000 (two-byte element 1), element 34 = 1, element 2 = 2 (one-byte elements), EOR, EOT.
    EXPECT_EQ(link.pd[0].header,
              (std::vector<uint8_t>{0,    0,    0,    0,    0x88, 0x13, 1,    10, 10,   0,
                                    0xA5, 0x81, 0x88, 0x13, 0x62, 1,    0x42, 2,  0xFE, 0xFF}));
}

TEST_F(PDServiceTest, TheMaintenanceModeMessagesToTheQtf) {
    pd_service::SendQTFSetMMReq(*peripheral, 0, 1);
    pd_service::SendQTFMMStateComplete(*peripheral, 1);
    ASSERT_EQ(qtf.sent.size(), 2u);
    EXPECT_EQ(qtf.sent[0].type, 34);
    EXPECT_EQ(qtf.sent[0].body,
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(qtf.sent[1].type, 35);
    EXPECT_EQ(qtf.sent[1].body, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0}));
}

// The QTF heartbeat goes only to a peripheral with a QTF control block; the KQ link's heartbeat round
// reaches it through the installed reporting link.
TEST_F(PDServiceTest, TheQtfHeartBeatIsThePeripheralIdAloneAndNeedsAQtfControlBlock) {
    InstallPDService();
    GetPeripheralReportingLink().SendQTFHeartBeat(*peripheral);
    EXPECT_TRUE(qtf.sent.empty());

    QTFCtrlBlock block(1, 11, "qtf1");
    ASSERT_TRUE(peripheral->SetQTFCtrlBlock(&block));
    GetPeripheralReportingLink().SendQTFHeartBeat(*peripheral);
    ASSERT_EQ(qtf.sent.size(), 1u);
    EXPECT_EQ(qtf.sent[0].type, 14);
    EXPECT_EQ(qtf.sent[0].body, (std::vector<uint8_t>{0x88, 0x13, 0, 0}));
    peripheral->SetQTFCtrlBlock(nullptr);
}

TEST_F(PDServiceTest, MalformedAndUnknownPDMessagesAreDropped) {
    XrbHeader header;
    header.messageClass = 130;
    const uint8_t shortBody[4] = {};
    for (uint8_t type : {5, 55, 99}) {
        header.messageType = type;
        header.bodyLength = sizeof shortBody;
        pd_service::ProcessPDMsgs(header, shortBody);
    }
    // A record shorter than the response's: the sub-header and two bytes.
    const uint8_t body[10] = {0, 0, 1, 0, 0, 0, 0, 0, 0x88, 0x13};
    header.messageType = 55;
    header.bodyLength = sizeof body;
    pd_service::ProcessPDMsgs(header, body);
    EXPECT_TRUE(link.pd.empty());
    EXPECT_FALSE(pd_service::IsPDServiceActive(*peripheral));
}

// The central controller's table resend request (PD type 22) reaches the control block, which asks the
// KQ-wide reporting for the route table and answers CTRLR_SYNC_TABLE_RESP (type 23) {controller, status}.
class PDTableResendTest : public controller_test::ModelTest, public TableSync {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetLinkMessages(&link);
        SetTableSync(this);
    }
    void TearDown() override {
        SetTableSync(nullptr);
        SetLinkMessages(nullptr);
        ModelTest::TearDown();
    }
    int32_t SyncControllerTable(QVOCtrlBlock&, int32_t type) override {
        tables.push_back(type);
        return 0;
    }

    kq_link_test::RecordingLinkMessages link;
    std::vector<int32_t> tables;
};

TEST_F(PDTableResendTest, ATableResendRequestIsAnswered) {
    block->SetPhysicalControllerID(7);
    // The 8-byte sub-header, then controller 7, one table: 6 (routes).
    const uint8_t body[] = {0, 0, 1, 0, 0, 0, 0, 0, 7, 0, 1, 6};
    XrbHeader header;
    header.messageClass = 130;
    header.messageType = 22;
    header.bodyLength = sizeof body;
    pd_service::ProcessPDMsgs(header, body);
    EXPECT_EQ(tables, std::vector<int32_t>{6});
    ASSERT_EQ(link.pd.size(), 1u);
    EXPECT_EQ(link.pd[0].type, 23);
    EXPECT_EQ(link.pd[0].header, (std::vector<uint8_t>{7, 0, 0, 0}));
}

// The service's request, activation and deactivation as the central controller's PD messages drive them,
// with peripheral 5000 of the control block and its QTF active.
class PDServiceCycleTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        platform::SetRuntimeDir(dir.Path());
        GetGlobalInformation()->CreateGlobalObject();
        GetGlobalInformation()->CreateQVOCtrlBlock();
        block = GetGlobalInformation()->GetQVOCB();
        block->SetActivationPDDelayTime(0);
        controller_test::UsePeripheralMaker([](int32_t id, const char* name, int32_t clientType) {
            return static_cast<PeripheralBase*>(new Peripheral(id, name, clientType));
        });
        peripheral = static_cast<Peripheral*>(block->AddPeripheral(5000, "PR1", 1));
        peripheral->SetStateValue(3);  // QTF_ACTIVE
        SetLinkMessages(&link);
        SetPeripheralDataService(&service);
        pd_service::SetStartPDOutstanding(false);
    }
    void TearDown() override {
        PassThru::DestroyAll();
        SetLinkMessages(nullptr);
        controller_test::DestroyModel(GetGlobalInformation());
        RemovePeripheralMaker();
        PeripheralFixture::TearDown();
    }
    // A PD message of `type`: the 8-byte sub-header, then the record.
    void Receive(uint8_t type, std::vector<uint8_t> record) {
        std::vector<uint8_t> body(8, 0);
        body.insert(body.end(), record.begin(), record.end());
        XrbHeader header;
        header.messageClass = 130;
        header.messageType = type;
        header.bodyLength = static_cast<uint32_t>(body.size());
        pd_service::ProcessPDMsgs(header, body.data());
    }
    // The types of the PD messages sent, in order, and forgets them.
    std::vector<int> SentTypes() {
        std::vector<int> types;
        for (const auto& m : link.pd) types.push_back(m.type);
        link.pd.clear();
        return types;
    }
    void Seconds(int seconds) {
        for (int i = 0; i < seconds; ++i) Tick(env.now + 10'000'000ull);
    }

    platform::TempDir dir;
    kq_link_test::RecordingLinkMessages link;
    PDService service;
    QVOCtrlBlock* block = nullptr;
    Peripheral* peripheral = nullptr;
};

TEST_F(PDServiceCycleTest, TheRequestRepeatsEveryFourSecondsUntilTheServiceIsGranted) {
    service.StartPDRequestTimer(*peripheral, 0);
    ASSERT_EQ(link.pd.size(), 1u);
    EXPECT_EQ(link.pd[0].type, 4);  // START_PD_REQ {peripheral 5000}
    EXPECT_EQ(link.pd[0].header, (std::vector<uint8_t>{0x88, 0x13}));
    EXPECT_TRUE(pd_service::IsStartPDOutstanding());
    link.pd.clear();
    Seconds(4);
    EXPECT_EQ(SentTypes(), std::vector<int>{4});

    // A refusal changes nothing: the request goes on.
    Receive(5, {0x88, 0x13, 0});
    EXPECT_FALSE(service.IsPDServiceActive(*peripheral));
    Seconds(4);
    EXPECT_EQ(SentTypes(), std::vector<int>{4});

    PassThru::Create(5000);  // the peripheral's pass-through records
    Receive(5, {0x88, 0x13, 1});
    EXPECT_TRUE(service.IsPDServiceActive(*peripheral));
    EXPECT_FALSE(pd_service::IsStartPDOutstanding());
    ASSERT_NE(PassThru::Find(5000), nullptr);
    EXPECT_TRUE(PassThru::Find(5000)->IsEnabled());
    SentTypes();
    Seconds(8);
    EXPECT_EQ(SentTypes(), std::vector<int>{});

    // No request while the QTF is not active, unless forced.
    service.DeactivatePDService(*peripheral);
    peripheral->SetStateValue(1);
    service.StartPDRequestTimer(*peripheral, 0);
    EXPECT_EQ(SentTypes(), std::vector<int>{});
    service.StartPDRequestTimer(*peripheral, 1);
    EXPECT_EQ(SentTypes(), std::vector<int>{4});
}

TEST_F(PDServiceCycleTest, TheVoiceActivationWaitsForTheActivationDelay) {
    block->SetActivationPDDelayTime(10);
    Receive(5, {0x88, 0x13, 1});
    EXPECT_FALSE(service.IsPDServiceActive(*peripheral));
    ASSERT_NE(peripheral->GetTimer(PeripheralTimer::kActivateDelayPD), nullptr);
    Seconds(9);
    EXPECT_FALSE(service.IsPDServiceActive(*peripheral));
    Seconds(2);
    EXPECT_TRUE(service.IsPDServiceActive(*peripheral));
    EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kActivateDelayPD), nullptr);
    // A deactivation takes a waiting delay with it.
    service.DeactivatePDService(*peripheral);
    Receive(5, {0x88, 0x13, 1});
    ASSERT_NE(peripheral->GetTimer(PeripheralTimer::kActivateDelayPD), nullptr);
    service.DeactivatePDService(*peripheral);
    EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kActivateDelayPD), nullptr);
    Seconds(11);
    EXPECT_FALSE(service.IsPDServiceActive(*peripheral));
}

// The voice activation gives the voice statistics the peripheral's interval length in force.
TEST_F(PDServiceCycleTest, TheVoiceActivationGivesTheVoiceStatisticsTheIntervalLength) {
    struct FifteenMinutes : IntervalReporting {
        int32_t GetCurHistIntervalTime(PeripheralBase&) override { return 15; }
    } reporting;
    InstallPeripheralStatistics();
    SetIntervalReporting(&reporting);
    block->SetHistoricalReportingInterval(30);
    PeripheralPerform* voice =
        peripheral_statistics::PerformOf(*peripheral, PeripheralPerform::kVoiceMRD, true);
    ASSERT_NE(voice, nullptr);
    voice->SetHistReportInterval(30);
    Receive(5, {0x88, 0x13, 1});
    EXPECT_TRUE(service.IsPDServiceActive(*peripheral));
    EXPECT_EQ(voice->GetWZUData()->m_histReportInterval.GetLong(), 15);
    SetIntervalReporting(nullptr);
    service.DeactivatePDService(*peripheral);
    UninstallPeripheralStatistics();
}

TEST_F(PDServiceCycleTest, AStopRequestDeactivatesAnswersAndAsksAgain) {
    PassThru::Create(5000);
    Receive(5, {0x88, 0x13, 1});
    ASSERT_TRUE(service.IsPDServiceActive(*peripheral));
    SentTypes();
    Receive(6, {0x88, 0x13});
    EXPECT_FALSE(service.IsPDServiceActive(*peripheral));
    EXPECT_FALSE(PassThru::Find(5000)->IsEnabled());
    ASSERT_EQ(link.pd.size(), 2u);
    EXPECT_EQ(link.pd[0].type, 4);  // asked again
    EXPECT_EQ(link.pd[1].type, 7);  // STOP_PD_RESP {5000}
    EXPECT_EQ(link.pd[1].header, (std::vector<uint8_t>{0x88, 0x13}));
}

TEST_F(PDServiceCycleTest, MessagesOfUnknownPeripheralsAndShortOnesAreAnsweredWithAnError) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> record;
        std::vector<uint8_t> answer;  // PD_MESSAGE_ERROR_IND {peripheral, type}; empty: none
    };
    const Case cases[] = {
        {6, {0x89, 0x13}, {0x89, 0x13, 6, 0}},                // STOP_PD_REQ of peripheral 5001
        {5, {0x89, 0x13, 1}, {0x89, 0x13, 5, 0}},             // START_PD_RESP of peripheral 5001
        {5, {0x88, 0x13}, {0x88, 0x13, 5, 0}},                // START_PD_RESP without its status
        {15, {0x89, 0x13, 1, 0, 0, 0}, {0x89, 0x13, 15, 0}},  // GET_PERIPHERAL_TIME_REQ
        {21, std::vector<uint8_t>(16, 0), {0, 0, 21, 0}},     // GET_PERIPHERAL_TEMP_ID_RESP of peripheral 0
        {21, {0x88, 0x13, 0, 0}, {0x88, 0x13, 21, 0}},        // cut short
        {55, {0x88, 0x13}, {}},                               // short, not answered
        {36, {0x88, 0x13, 0, 0}, {}},                         // a type the process does not take
        {14, {0x88, 0x13, 24, 0}, {}},                        // an error indication is only traced
    };
    for (const Case& c : cases) {
        Receive(c.type, c.record);
        if (c.answer.empty()) {
            EXPECT_TRUE(link.pd.empty()) << static_cast<int>(c.type);
        } else {
            ASSERT_EQ(link.pd.size(), 1u) << static_cast<int>(c.type);
            EXPECT_EQ(link.pd[0].type, 14) << static_cast<int>(c.type);
            EXPECT_EQ(link.pd[0].header, c.answer) << static_cast<int>(c.type);
        }
        link.pd.clear();
    }
    EXPECT_FALSE(service.IsPDServiceActive(*peripheral));
    EXPECT_STREQ(pd_service::PDMsgTypeName(36), "<Unknown Message 36>");
    EXPECT_STREQ(pd_service::PDMsgTypeName(55), "MAINT_MODE_PERIPHERAL_CLOSED_RESP");
}

// A later subsystem's type: its handler hears the record of a known peripheral only, and a record shorter
// than the type's size is answered without reaching it.
TEST_F(PDServiceCycleTest, ARegisteredTypeIsHandledAfterItsLengthAndPeripheralAreChecked) {
    constexpr uint8_t kType = 45;  // a type no subsystem handles
    std::vector<std::string> heard;
    pd_service::PDTypeHandler handler;
    handler.recordSize = 6;
    handler.peripheralFirst = true;
    handler.missingEvent = pd_service::kEventTimeReqNoPeripheral;
    handler.errorAnswer = true;
    handler.handle = [&](Peripheral* p, const uint8_t* record, size_t length) {
        heard.push_back(std::to_string(p->GetPeripheralID()) + " " +
                        std::to_string(platform::LoadU32(record + 2)) + " " + std::to_string(length));
    };
    ASSERT_TRUE(pd_service::RegisterPDType(kType, handler));
    EXPECT_FALSE(pd_service::RegisterPDType(kType, handler));
    EXPECT_FALSE(pd_service::RegisterPDType(5, handler));
    Receive(kType, {0x88, 0x13, 7, 0, 0, 0, 9});
    Receive(kType, {0x88, 0x13, 7, 0});
    Receive(kType, {0x89, 0x13, 7, 0, 0, 0});
    EXPECT_EQ(heard, std::vector<std::string>{"5000 7 7"});
    ASSERT_EQ(link.pd.size(), 2u);
    EXPECT_EQ(link.pd[0].header, (std::vector<uint8_t>{0x88, 0x13, kType, 0}));
    EXPECT_EQ(link.pd[1].header, (std::vector<uint8_t>{0x89, 0x13, kType, 0}));
    pd_service::UnregisterPDType(kType);
}

// A short record of a type that is not answered is dropped with a trace that gives the record's own bytes
// (after the sub-header) against the size its type needs.
TEST_F(PDServiceCycleTest, AShortRecordOfATypeWithoutAnswerIsTracedWithItsOwnLength) {
    constexpr uint8_t kType = 45;
    pd_service::PDTypeHandler handler;
    handler.recordSize = 16;
    handler.peripheralFirst = true;
    handler.missingEvent = pd_service::kEventTimeReqNoPeripheral;
    handler.errorAnswer = false;
    bool heard = false;
    handler.handle = [&](Peripheral*, const uint8_t*, size_t) { heard = true; };
    ASSERT_TRUE(pd_service::RegisterPDType(kType, handler));
    Receive(kType, std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(heard);
    EXPECT_TRUE(link.pd.empty());
    EXPECT_TRUE(Traced("of 8 bytes is shorter than its record (16 bytes): dropped"));
    pd_service::UnregisterPDType(kType);
}

}  // namespace pd_service_test_local
