#include "flavour/tdm/qtf/tdm_interval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/clock.h"
#include "reporting/interval/peripheral_interval.h"

namespace tdm_interval_test_local {

using namespace peripheral_test;

// The packed date-time of 2026-03-04 at the hour and minute.
uint32_t At(int hour, int minute) {
    platform::CalendarTime at{};
    at.year = 2026;
    at.month = 3;
    at.day = 4;
    at.hour = hour;
    at.minute = minute;
    return platform::PackDosDateTime(at);
}

// Peripheral 5000 (an ATT ACD) linked to QTF 1, under a control block whose time source and interval
// length the test sets before the peripheral is made.
class TdmIntervalTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        info = GetGlobalInformation();
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        qtf->SetPeripheralEnabledValue(1);
        qtf->SetPeripheralIDValue(5000);
    }
    void TearDown() override {
        peripheral.reset();
        qtf.reset();
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        PeripheralFixture::TearDown();
    }
    void Make() {
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 12);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
    }
    int Reported(uint32_t id) const {
        const std::vector<uint32_t> ids = ReportedIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }

    IntervalReporting common;
    tdm_qtf::TdmIntervals intervals{common};
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    std::unique_ptr<QTFCtrlBlock> qtf;
    std::unique_ptr<Peripheral> peripheral;
};

// A peripheral made while the node takes the ACD's time keeps that source when the node's setting changes:
// the router's time changes are only traced, and nothing of its interval moves.
TEST_F(TdmIntervalTest, APeripheralKeepsTheTimeSourceItWasMadeWith) {
    block->SetEnableACDTime(1);
    ASSERT_NO_FATAL_FAILURE(Make());
    block->SetEnableACDTime(0);
    EXPECT_EQ(peripheral->GetEnableACDTime(), 1);
    EXPECT_TRUE(intervals.UsesACDTimeOf(*peripheral));
    intervals.RouterTimeChange(*peripheral, At(10, 44));
    EXPECT_TRUE(Traced("Peripheral::ProcessRouterTimeChangeInd: !INFORM! Router HH 21, QVO Current HH -1"));
    EXPECT_EQ(PeripheralInterval::Of(*peripheral).m_CurHHBucket, PeripheralInterval::kNone);
    EXPECT_EQ(PeripheralInterval::Of(*peripheral).m_CurHistIntervalTime, 30);
}

// Without a half hour yet the configured length holds at once; later a change of length waits for a new
// half hour and is refused, with event 0x61080095, while the peripheral's source differs from the node's.
TEST_F(TdmIntervalTest, TheConfiguredLengthHoldsAtOnceOrWaitsForAMatchingTimeSource) {
    block->SetHistoricalReportingInterval(15);
    ASSERT_NO_FATAL_FAILURE(Make());
    EXPECT_EQ(peripheral->GetEnableACDTime(), 0);
    PeripheralInterval& interval = PeripheralInterval::Of(*peripheral);
    intervals.RouterTimeChange(*peripheral, At(10, 44));
    EXPECT_EQ(interval.m_CurHistIntervalTime, 15);
    EXPECT_TRUE(Traced("changing current interval time from 30 to 15 minutes"));

    interval.m_CurHHBucket = 20;
    interval.m_CurHistIntervalTime = 30;
    block->SetEnableACDTime(1);
    intervals.RouterTimeChange(*peripheral, At(10, 44));
    EXPECT_EQ(interval.m_CurHistIntervalTime, 30);
    EXPECT_EQ(Reported(tdm_qtf::kEventTimeSourceMismatch), 1);
    EXPECT_FALSE(Traced("QVO Interval DateTime"));
}

}  // namespace tdm_interval_test_local
