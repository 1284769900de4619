#include "flavour/tdm/controller/tdm_kq_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/qex_service.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "kqwide/router_time/router_time_change.h"
#include "platform/clock.h"

namespace tdm_kq_timers_test_local {

uint64_t FileTimeOf(int hour, int minute, int second) {
    platform::CalendarTime at{};
    at.year = 2026;
    at.month = 3;
    at.day = 4;
    at.hour = hour;
    at.minute = minute;
    at.second = second;
    uint64_t fileTime = 0;
    EXPECT_TRUE(platform::CalendarToFileTime(at, &fileTime));
    return fileTime;
}

// The interval time-out stands in for the router's time change of the local quarter hour: minutes cut to
// 0, 15, 30 or 45, the packed seconds field 1, no acknowledgement, the logical controller id.
TEST(TdmKQIntervalTimeout, TheIndicationNamesTheLocalQuarterHour) {
    struct Case {
        int hour, minute, second;
        int quarter;
    };
    const Case cases[] = {{10, 44, 59, 30}, {10, 45, 0, 45}, {0, 14, 3, 0}, {23, 59, 59, 45}};
    for (const Case& c : cases) {
        RouterTimeChangeInd indication;
        ASSERT_TRUE(tdm_kq_timers::IntervalTimeoutIndication(FileTimeOf(c.hour, c.minute, c.second), 4711,
                                                             &indication));
        platform::CalendarTime expected{};
        expected.year = 2026;
        expected.month = 3;
        expected.day = 4;
        expected.hour = c.hour;
        expected.minute = c.quarter;
        expected.second = 2;
        EXPECT_EQ(indication.routerTime, platform::PackDosDateTime(expected)) << c.hour << ":" << c.minute;
        EXPECT_EQ(indication.routerTime & 0x1F, 1u);
        EXPECT_EQ(indication.ackValue, -1);
        EXPECT_EQ(indication.controllerID, 4711);
        EXPECT_EQ(indication.tcdFlag, 0);
    }
    // A time that does not convert gives nothing to act on.
    RouterTimeChangeInd untouched;
    untouched.routerTime = 0x12345678;
    EXPECT_FALSE(tdm_kq_timers::IntervalTimeoutIndication(~uint64_t{0}, 1, &untouched));
    EXPECT_EQ(untouched.routerTime, 0x12345678u);
}

// qvo-tdm's control block keeps the KQ service request type and the QEX switch as members of its own, in
// their places of its list, without the members the TDM form lacks; they reach the side that receives the
// model.
class TdmControlBlockMembersTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        QVOTimer::UseTDMNumbering(true);
    }
    void TearDown() override {
        ModelTest::TearDown();
        QVOTimer::UseTDMNumbering(false);
    }
};

// Other kinds go to the provider installed before; the interval kind is handled here on every expiry, as if
// the router's time change had come.
TEST_F(TdmControlBlockMembersTest, TheIntervalTimeoutActsOnEveryExpiryAndOtherKindsGoOn) {
    struct Recording : KQTimers {
        std::vector<int32_t> kinds;
        void Expired(QVOCtrlBlock&, QVOTimer& timer) override { kinds.push_back(timer.GetKind()); }
        int32_t SyncTable(QVOCtrlBlock&, int32_t tableType) override { return tableType + 100; }
    } common;
    tdm_kq_timers::TdmKQTimers timers;
    timers.next = &common;
    CreateModel();
    LnqSetTraceMask(0x40);
    QVOTimer halfHour(kTimerKQHalfHour);
    QVOTimer interval(kTimerKQInterval);
    timers.Expired(*block, halfHour);
    timers.Expired(*block, interval);
    timers.Expired(*block, interval);
    EXPECT_EQ(common.kinds, std::vector<int32_t>({kTimerKQHalfHour}));
    EXPECT_EQ(TraceCount("QVOCtrlBlock::KQIntervalTimer: RouterTimeChangeInd timed out. Current HH "), 2);
    EXPECT_EQ(timers.SyncTable(*block, 6), 106);
    LnqSetTraceMask(0);
}

TEST_F(TdmControlBlockMembersTest, TheServiceRequestTypeAndTheQexSwitchTravel) {
    CreateModel();
    block->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : block->GetClassInfo()->members.entries)
        names.push_back(member.name);
    auto at = [&names](const std::string& name) {
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const int end = static_cast<int>(names.size());
    EXPECT_EQ(at("m_QEXEnabled"), at("m_opControllerQEXEnabled") + 1);
    EXPECT_EQ(at("m_KQServiceRequestType"), at(QVOTimerName(kTimerQEXServiceRegistrationSideB)) + 1);
    for (const char* absent :
         {"m_AgentAttributeSGATimeout", "m_BlockTPRequestsForMM", "m_DeploymentType",
          "m_GetXRBTimeFromCCFrequency", "m_MaintModePeripheralClosed", "m_PreCallDelay", "m_SSOEnabled"})
        EXPECT_EQ(at(absent), end) << absent;
    EXPECT_EQ(at(QVOTimerName(kTimerGetXRBTime)), end);
    EXPECT_EQ(at(QVOTimerName(kTimerPreCallDelay)), end);

    block->Flags().m_KQServiceRequestType = 2;
    block->Flags().m_QEXEnabled = 0;
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    QVOCtrlBlock* standby = info->PeekQVOCtrlBlock();
    ASSERT_NE(standby, nullptr);
    EXPECT_EQ(standby->Flags().m_KQServiceRequestType, 2);
    EXPECT_EQ(standby->Flags().m_QEXEnabled, 0);
}

// The time texts of the last capture changes are members of qvo-tdm's block in their places: the side that
// receives the model prints them. Its received block exchanges the QEX configuration for the KQ service
// request type (2: without the ports), and does not write the TVL trace of that step.
TEST_F(TdmControlBlockMembersTest, TheCaptureTimesTravelAndTheExchangeTakesTheRequestType) {
    struct Recording : QexService {
        std::vector<int32_t> exchanges;
        void ExchangeConfigurationIfNeeded() override { exchanges.push_back(-1); }
        void ExchangeConfigurationWithPorts(int32_t withPorts) override { exchanges.push_back(withPorts); }
    } qex;
    CreateModel();
    block->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : block->GetClassInfo()->members.entries)
        names.push_back(member.name);
    auto at = [&names](const std::string& name) {
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    EXPECT_EQ(at("m_CaptureEnabledDisabledTime"), at("m_CaptureCompressionExt") + 1);
    EXPECT_EQ(at("m_OutputCaptureEnabledDisabledTime"), at("m_CaptureEnabledAfterQVOStartup") + 1);

    block->SetCaptureEnabledDisabledTime("9:15:0");
    block->SetOutputCaptureEnabledDisabledTime("9:16:30");
    block->Settings().m_CaptureOutput = 0;
    block->Flags().m_KQServiceRequestType = 2;
    block->Flags().m_opControllerQEXAutoConfigEnabled = 1;
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    controller_test::DestroyModel(info);
    SetQexService(&qex);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    SetQexService(nullptr);
    QVOCtrlBlock* standby = info->PeekQVOCtrlBlock();
    ASSERT_NE(standby, nullptr);
    ASSERT_NE(standby->GetCaptureEnabledDisabledTime(), nullptr);
    EXPECT_STREQ(standby->GetCaptureEnabledDisabledTime(), "9:15:0");
    EXPECT_STREQ(standby->GetOutputCaptureEnabledDisabledTime(), "9:16:30");
    EXPECT_EQ(qex.exchanges, std::vector<int32_t>({2}));
    EXPECT_FALSE(Traced("QVOCB::TransferComplete: Declares the QEXAutoConfig"));
    standby->LogCaptureState();
    EXPECT_TRUE(Traced("Capture was enabled at 9:15:0"));
    EXPECT_TRUE(Traced("Output Capture was disabled at 9:16:30"));
}

// qvo-tdm's texts: the debug word names no bit from 24 to 27 and bit 31 before bit 30; a capture that waits
// for the restart says so in its own words.
TEST_F(TdmControlBlockMembersTest, DebugFlagsAndCaptureTextsInTheTdmForm) {
    CreateModel();
    block->Settings().m_DebugControlFlags2 = static_cast<int32_t>(0xFFFF0000u);
    char text[256];
    block->FormatDebugControlFlags2(text, sizeof text);
    EXPECT_STREQ(text,
                 "DebugControlFlag2 (0xffff0000): /ctimsg /tpmsg /physctrlr /periph /dailydata /missingdata "
                 "/task /diskio /default /callstatus /periph_variables /ecc_variables ");
    block->Settings().m_DebugControlFlags2 = 0x0F000000;
    block->FormatDebugControlFlags2(text, sizeof text);
    EXPECT_STREQ(text, "DebugControlFlag2 (0xf000000): ");
    block->FormatDebugControlFlags2(nullptr, 0);

    block->SetCaptureEnabledAfterQVOStartup(1);
    block->LogCaptureState();
    EXPECT_TRUE(Traced("Capture was enabled at startup  But waiting for QVO restart to take effect"));
    block->SetCaptureEnabledAfterQVOStartup(0);
    block->SetOutputCaptureEnabledAfterQVOStartup(1);
    block->LogCaptureState();
    EXPECT_TRUE(Traced("Output Capture was enabled at startup  But waiting for QVO restart to take effect"));
}

}  // namespace tdm_kq_timers_test_local
