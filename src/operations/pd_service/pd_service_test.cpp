#include "operations/pd_service/pd_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/timers/table_sync.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "operations/kq_link/kq_link_test_support.h"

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
    pd_service::SendQTFMMState(*peripheral, 1);
    ASSERT_EQ(qtf.sent.size(), 2u);
    EXPECT_EQ(qtf.sent[0].type, 34);
    EXPECT_EQ(qtf.sent[0].body,
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(qtf.sent[1].type, 35);
    EXPECT_EQ(qtf.sent[1].body, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0}));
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

}  // namespace pd_service_test_local
