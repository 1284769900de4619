#include "statistics/route/route_perform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/perf/perf_test_support.h"

namespace route_perform_test_local {

using perf_test::PerfTest;

// A route without service (client type 30: every counter kept, levels 0, service levels not computed) in
// half hour 46 of the day.
class RoutePerformTest : public PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        route = new RoutePerform(kRoutePerfBuckets, -1, 700, -1);
        route->Register();
        route->SelectNextHHBucket(46, 46, perf_test::At(15, 23, 0));
    }
    void TearDown() override {
        DestroyObject(route);
        PerfTest::TearDown();
    }
    // One real-time period: the delta is built into a scratch message, then the ring advances.
    int32_t Period(int32_t messageType = 24, bool advance = true) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        message.InitTableUpdateMsg(kWZUPDRevision, messageType, 1, 0, 5000, kRouteTable, buffer,
                                   kWZUMsgBufferLength);
        const int32_t written = route->ConstructWZUDelta(message, messageType, true);
        if (advance) {
            EXPECT_EQ(route->SelectNextBucket(), 1);
        }
        return written;
    }
    RouteWZUData& Data() { return *route->GetRouteWZUData(); }
    RoutePerform* route = nullptr;
};

// One call offered on a fresh route is 1 in the half hour and in the last five minutes at the next delta,
// and leaves the five minutes after 99 further periods, when the compare bucket already holds it.
TEST_F(RoutePerformTest, OneCallOfferedLeavesTheFiveMinutesAfterTheRing) {
    route->AddToElement(2, 1);
    EXPECT_GT(Period(), 0);
    EXPECT_EQ(Data().m_CallsOfferedHalf.GetLong(), 1);
    EXPECT_EQ(Data().m_CallsOfferedTo5.GetLong(), 1);
    for (int32_t i = 0; i < 98; ++i) Period();
    EXPECT_EQ(Data().m_CallsOfferedTo5.GetLong(), 1);
    Period();
    EXPECT_EQ(Data().m_CallsOfferedTo5.GetLong(), 0);
    EXPECT_EQ(Data().m_CallsOfferedHalf.GetLong(), 1);
}

// A delta not yet built holds the ring; an unchanged route writes nothing in a delta but everything in a
// full table.
TEST_F(RoutePerformTest, TheDeltaGatesTheRingAndOnlyChangesAreSent) {
    route->AddToElement(4, 2);
    EXPECT_EQ(route->SelectNextBucket(), 0);
    EXPECT_TRUE(Traced("RoutePerform::SelectNextBucket - DeltaDataPending!"));
    EXPECT_EQ(route->ring.GetCurrentPerfBucket(), 0);
    EXPECT_GT(Period(), 0);
    EXPECT_EQ(Period(), 0);
    EXPECT_EQ(Period(25), 41);
}

// With the peripheral in the first half hour of its day and the compare bucket in the previous half hour,
// a counter that went from 40 (five minutes ago) to 45 (end of the day) and restarted at 2 gives 7.
TEST_F(RoutePerformTest, FiveMinutesAcrossTheDayStart) {
    route->AddToElement(2, 40);
    for (int32_t i = 0; i < 99; ++i) Period();
    route->AddToElement(2, 5);
    Period(24, false);
    route->SelectNextHHBucket(47, 0, perf_test::At(16, 0, 0));
    EXPECT_EQ(route->ring.GetCurrentBucket(RoutePerfRing::kRead)->Get(kRouteCallsOfferedToday), 0);
    route->AddToElement(2, 2);
    Period(24, false);
    EXPECT_EQ(Data().m_CallsOfferedTo5.GetLong(), 7);
    EXPECT_EQ(Data().m_CallsOfferedHalf.GetLong(), 2);
}

// A half-hour change to the same number, or the first one, closes nothing.
TEST_F(RoutePerformTest, SameOrFirstHalfHourClosesNothing) {
    route->AddToElement(2, 3);
    Period();
    route->SelectNextHHBucket(46, 1, perf_test::At(15, 23, 30));
    EXPECT_EQ(route->interval.GetDailyCurrentTime(), -1);
    route->SelectNextHHBucket(47, 1, perf_test::At(15, 23, 30));
    EXPECT_EQ(route->interval.GetDailyCurrentTime(), static_cast<int32_t>(perf_test::At(15, 23, 30)));
    EXPECT_EQ(route->GetDailyRouteWZUData()->m_CallsOfferedHalf.GetLong(), 3);
}

// The element table: levels move the current data, counters the current bucket, 30 by its set operation,
// 7 and unknown types are refused; a negative level is traced and kept.
TEST_F(RoutePerformTest, ElementTypes) {
    route->AddToElement(1, 2);
    route->AddToElement(12, 3);
    route->AddToElement(15, -1);
    EXPECT_EQ(Data().m_CallsInProgress.GetLong(), 2);
    EXPECT_EQ(Data().m_CallsQNow.GetLong(), 3);
    EXPECT_EQ(Data().m_AgentsTalking.GetLong(), -1);
    EXPECT_TRUE(Traced("RoutePerform::AddToAgentsTalking - AgentsTalking invalid!"));
    route->AddToElement(30, 4);
    route->AddToElement(18, 5);
    Route* bucket = route->ring.GetCurrentBucket(RoutePerfRing::kRead);
    EXPECT_EQ(bucket->Get(kRouteRedirectNoAnsCallsToday), 4);
    EXPECT_EQ(bucket->Get(kRouteCallsQToday), 5);
    for (int32_t invalid : {7, 0, 31}) {
        route->AddToElement(invalid, 1);
        EXPECT_TRUE(
            Traced("RoutePerform::AddToElement - Invalid elementType specified " + std::to_string(invalid)));
    }
}

// Element 30 past the 32-bit range wraps as the other counters do.
TEST_F(RoutePerformTest, RedirectCountPastTheRangeWraps) {
    route->AddToElement(30, INT32_MAX);
    route->AddToElement(30, 1);
    route->AddToElement(18, INT32_MAX);
    route->AddToElement(18, 1);
    Route* bucket = route->ring.GetCurrentBucket(RoutePerfRing::kRead);
    EXPECT_EQ(bucket->Get(kRouteRedirectNoAnsCallsToday), INT32_MIN);
    EXPECT_EQ(bucket->Get(kRouteCallsQToday), INT32_MIN);
}

TEST_F(RoutePerformTest, ServiceLevels) {
    const struct {
        int32_t type;
        int32_t offered, abandoned, calls;
        int32_t expected;
    } cases[] = {
        {1, 10, 2, 6, 750}, {2, 10, 2, 6, 600}, {3, 10, 2, 6, 800},
        {1, 0, 0, 0, 0},    {2, 5, 0, 9, 1000}, {4, 10, 2, 6, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route->ComputeServiceLevel(c.offered, c.abandoned, c.calls, c.type), c.expected) << c.type;
    EXPECT_TRUE(
        Traced("RoutePerform::ComputeServiceLevel - Invalid serviceLevelType 4 specified for Route 700."));
}

// Counts of any value: their difference and sum wrap as the 32-bit counters do, and a level below the
// 32-bit range gives its smallest value.
TEST_F(RoutePerformTest, ServiceLevelsOfCountsAtTheEndsOfTheRange) {
    const struct {
        int32_t type;
        int32_t offered, abandoned, calls;
        int32_t expected;
    } cases[] = {
        {1, INT32_MIN, 1, INT32_MAX, 1000},
        {3, 1, 1, INT32_MAX, INT32_MIN},
        {2, 1, 0, -2000000000, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route->ComputeServiceLevel(c.offered, c.abandoned, c.calls, c.type), c.expected) << c.type;
}

// The half-hour record, byte by byte.
TEST_F(RoutePerformTest, GoldenHalfHourRecord) {
    RouteWZUData data;
    int32_t value = 10;
    int32_t count = 0;
    const RouteWZUData::MemberInfo* members = RouteWZUData::Members(&count);
    for (int32_t i = 0; i < count; ++i)
        if (members[i].recordOffset > 0) (data.*members[i].variable).SetValue(value++);
    data.m_CallsIncomingHalf.SetValue(-7);        // written as -1
    data.m_CallsQHalf.SetValue(0);                // average delay in queue 0
    data.m_CallsAbandQHalf.SetValue(-1);          // average delay of abandoned calls -1
    data.m_AnswerWaitTimeHalf.SetValue(1000000);  // average speed of answer held at 32767
    data.m_CallsTalkTimeHalf.SetValue(60);        // average talk time 5, average handle time 1
    data.m_LongestCallAbandTime = 90;
    data.m_LongestCallDelayQTime = 95;
    uint8_t record[RouteWZUData::kIntervalRecordSize];
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(route->ConstructWZUIntervalRecord(data, record, true), 1);
    // clang-format off
    const uint8_t expected[118] = {
        0xBC, 0x02, 0x00, 0x00,  10, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  12, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF,  19, 0, 0, 0,  20, 0, 0, 0,  0x40, 0x42, 0x0F, 0x00,
        60, 0, 0, 0,  22, 0, 0, 0,  17, 0, 0, 0,  0, 0, 0, 0,
        14, 0, 0, 0,  15, 0, 0, 0,  16, 0, 0, 0,  90, 0, 0, 0,
        95, 0, 0, 0,  0, 0,  0xFF, 0xFF,  0xFF, 0x7F,  1, 0,  5, 0,
        0, 0, 0, 0,  24, 0, 0, 0,  28, 0, 0, 0,  25, 0, 0, 0,
        26, 0, 0, 0,  27, 0, 0, 0,  29, 0, 0, 0,  30, 0, 0, 0,  31, 0, 0, 0,
        1, 0, 0, 0,
    };
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(record, record + 118), std::vector<uint8_t>(expected, expected + 118));
    EXPECT_EQ(data.m_LongestCallAbandTime, 0);
    EXPECT_EQ(data.m_LongestCallDelayQTime, 0);
    // Read back: counts and times (negative as 0), the maxima the larger.
    RouteWZUData back;
    back.m_LongestCallAbandTime = 100;
    RoutePerform::ReadWZUIntervalRecord(back, record);
    EXPECT_EQ(back.m_CallsIncomingHalf.GetLong(), 0);
    EXPECT_EQ(back.m_CallsHandledHalf.GetLong(), 12);
    EXPECT_EQ(back.m_LongestCallAbandTime, 100);
    EXPECT_EQ(back.m_LongestCallDelayQTime, 95);
    // The service level of the half hour: type 1 (no service) over offered less abandoned.
    data.m_ServiceLevelCallsOfferedHalf.SetValue(10);
    data.m_ServiceLevelAbandsHalf.SetValue(2);
    data.m_ServiceLevelCallsHalf.SetValue(6);
    route->ConstructWZUIntervalRecord(data, record, false);
    EXPECT_EQ(platform::LoadU32(record + 78), 750u);
}

// With the peripheral's QTF counting calls offered as the sum of the completed ones, counts past the 32-bit
// range wrap as the counters do, and a sum that comes out negative is written as -1.
TEST_F(RoutePerformTest, SumOfCompletedPastTheRange) {
    auto* peripheral = new ::Peripheral(901, "PRSUM", 30);
    peripheral->Register();
    QTFCtrlBlock qtf(1, 3, "qtf1");
    qtf.SetCallsOfferedSumOfCompleted(1);
    peripheral->SetQTFCtrlBlock(&qtf);
    route->SetService(peripheral, 77);
    const struct {
        int32_t handled, abandoned, shortCalls, overflowOut, offered;
    } cases[] = {
        {3, 4, -1, 5, 12},
        {INT32_MAX, 1, 0, 0, -1},
        {INT32_MAX, INT32_MAX, 2, 0, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX, 2, INT32_MAX},
    };
    for (const auto& c : cases) {
        RouteWZUData data;
        data.m_CallsOfferedHalf.SetValue(99);
        data.m_CallsHandledHalf.SetValue(c.handled);
        data.m_CallsAbandQHalf.SetValue(c.abandoned);
        data.m_ShortCallsHalf.SetValue(c.shortCalls);
        data.m_OverflowOutHalf.SetValue(c.overflowOut);
        uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
        route->ConstructWZUIntervalRecord(data, record, false);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record + 4)), c.offered)
            << c.handled << "+" << c.abandoned;
    }
    route->SetService(nullptr, -1);
    peripheral->SetQTFCtrlBlock(nullptr);
    DestroyObject(peripheral);
}

// Half-hour averages: talk time 100 over 0 handled calls gives 0, over -1 gives -1.
TEST_F(RoutePerformTest, AveragesOfTheRecord) {
    for (const auto& c : {std::pair<int32_t, int16_t>{0, 0}, {-1, -1}, {3, 33}}) {
        RouteWZUData data;
        data.m_CallsTalkTimeHalf.SetValue(100);
        data.m_CallsHandledHalf.SetValue(c.first);
        uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
        route->ConstructWZUIntervalRecord(data, record, false);
        EXPECT_EQ(static_cast<int16_t>(platform::LoadU16(record + 76)), c.second) << c.first;
    }
}

// Accumulating: half-hour sums with -1 as unset, maxima the larger, levels only with the flag.
TEST_F(RoutePerformTest, AccumulateRules) {
    const struct {
        int32_t target, source, expected;
    } cases[] = {{-1, 7, 7}, {3, 7, 10}, {3, -1, 3}, {3, 0, 3}, {-1, -1, -1}};
    for (const auto& c : cases) {
        RouteWZUData target;
        RouteWZUData source;
        target.m_CallsOfferedHalf.SetValue(c.target);
        source.m_CallsOfferedHalf.SetValue(c.source);
        target.m_CallsQNow.SetValue(1);
        source.m_CallsQNow.SetValue(5);
        source.m_LongestCallAbandTime = 9;
        target.Accumulate(source, false);
        EXPECT_EQ(target.m_CallsOfferedHalf.GetLong(), c.expected) << c.target << "+" << c.source;
        EXPECT_EQ(target.m_CallsQNow.GetLong(), 1);
        EXPECT_EQ(target.m_LongestCallAbandTime, 9);
        target.Accumulate(source, true);
        EXPECT_EQ(target.m_CallsQNow.GetLong(), 5);
    }
}

// A restored temporary record of the closing half hour joins it exactly once.
TEST_F(RoutePerformTest, RestoredTemporaryDataJoinsItsHalfHourOnce) {
    RouteWZUData saved;
    saved.m_CallsAnsweredHalf.SetValue(4);
    uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
    route->ConstructWZUIntervalRecord(saved, record, false);
    const uint32_t closing = perf_test::At(15, 23, 30);
    route->RestoreTmpData(closing, record);
    route->AddToElement(17, 1);
    Period();
    route->SelectNextHHBucket(47, 1, closing);
    EXPECT_EQ(Data().m_CallsAnsweredHalf.GetLong(), 5);
    route->SelectNextHHBucket(48, 2, closing);
    EXPECT_EQ(route->interval.GetRestoreData(), nullptr);
    EXPECT_EQ(route->GetDailyRouteWZUData()->m_CallsAnsweredHalf.GetLong(), 5);
}

// A daily record is taken while there is no daily data yet and when it is later than the daily data;
// one not later, or of no time, is not.
TEST_F(RoutePerformTest, DailyRestoreRules) {
    RouteWZUData daily;
    daily.m_CallsHandledHalf.SetValue(20);
    uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
    route->ConstructWZUIntervalRecord(daily, record, false);
    route->RestoreDailyData(0xFFFFFFFFu, record);
    EXPECT_EQ(route->interval.GetDailyCurrentTime(), -1);
    const uint32_t ten = perf_test::At(15, 10, 0);
    route->RestoreDailyData(ten, record);
    EXPECT_EQ(route->interval.GetDailyCurrentTime(), static_cast<int32_t>(ten));
    EXPECT_EQ(route->GetDailyRouteWZUData()->m_CallsHandledHalf.GetLong(), 20);
    daily.m_CallsHandledHalf.SetValue(30);
    route->ConstructWZUIntervalRecord(daily, record, false);
    route->RestoreDailyData(ten, record);
    route->RestoreDailyData(perf_test::At(15, 9, 30), record);
    EXPECT_EQ(route->GetDailyRouteWZUData()->m_CallsHandledHalf.GetLong(), 20);
    route->RestoreDailyData(perf_test::At(15, 10, 30), record);
    EXPECT_EQ(route->GetDailyRouteWZUData()->m_CallsHandledHalf.GetLong(), 30);
}

// Configuration: a row of another route is refused; a row sets target and time and configures; a time
// that does not convert becomes 0.
TEST_F(RoutePerformTest, ConfigurationRows) {
    config_rows_kq::RouteConfigRecord row;
    row.Operation = 1;
    row.RouteID = 701;
    row.SkillTargetID = 5;
    route->SetConfiguration(row);
    EXPECT_TRUE(Traced("RoutePerform::SetConfiguration - RouteID 700 mismatch 701!"));
    EXPECT_FALSE(route->IsConfigured());
    row.RouteID = 700;
    row.SkillTargetType = 2;
    row.LastHHUpdateTime = static_cast<int32_t>(perf_test::At(15, 8, 0));
    route->SetConfiguration(row);
    EXPECT_TRUE(route->IsConfigured());
    EXPECT_EQ(route->m_SkillTargetID, 5);
    EXPECT_NE(route->GetLastHHUpdateFileTime(), 0u);
    route->SetLastHHUpdateTime(0xFFFFFFFFu);
    EXPECT_EQ(route->GetLastHHUpdateFileTime(), 0u);
    std::string text;
    RoutePerform::DumpHeader(text);
    route->Dump(text);
    EXPECT_NE(text.find("     700         5"), std::string::npos) << text;
}

// The temporary records of a pass: the first route's half-hour record in the pass's mode (the file started
// afresh), everything after it appended, each keyed by its date-time (the current half hour, the daily
// data's last half hour).
TEST_F(RoutePerformTest, TemporaryRecordsOfAPassAppendAfterTheFirst) {
    auto* other = new RoutePerform(kRoutePerfBuckets, -1, 701, -1);
    other->Register();
    other->SelectNextHHBucket(46, 46, perf_test::At(15, 23, 0));
    for (RoutePerform* r : {route, other}) r->SelectNextHHBucket(47, 47, perf_test::At(15, 23, 30));
    perf_test::RecordingTempFile file;
    const uint32_t halfHour = perf_test::At(15, 23, 30);
    EXPECT_EQ(route->WriteTempFile(file, halfHour), 1);
    EXPECT_EQ(other->WriteTempFile(file, halfHour), 1);
    ASSERT_EQ(file.queued.size(), 4u);
    const int32_t modes[] = {1, 2, 2, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(file.queued[i].mode, modes[i]) << i;
        EXPECT_EQ(file.queued[i].dateTime, static_cast<int32_t>(halfHour)) << i;
        EXPECT_EQ(file.queued[i].record.size(), RouteWZUData::kIntervalRecordSize) << i;
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(file.queued[i].record.data())), i < 2 ? 700 : 701)
            << i;
    }
    DestroyObject(other);
}

// A route without daily data (here one built by the class factory, whose current data came with a kept
// half hour) still writes its daily record, so the file keeps its pairs and the next route appends rather
// than starting the file afresh.
TEST_F(RoutePerformTest, RouteWithoutDailyDataLeavesTheNextRouteAppending) {
    auto* bare = new RoutePerform();
    bare->Register();
    bare->SaveHHData(perf_test::At(15, 23, 0));
    ASSERT_NE(bare->interval.GetData(), nullptr);
    ASSERT_EQ(bare->interval.GetDailyData(), nullptr);
    route->SelectNextHHBucket(47, 47, perf_test::At(15, 23, 30));
    perf_test::RecordingTempFile file;
    const uint32_t halfHour = perf_test::At(15, 23, 30);
    EXPECT_EQ(bare->WriteTempFile(file, halfHour), 1);
    EXPECT_EQ(route->WriteTempFile(file, halfHour), 1);
    ASSERT_EQ(file.queued.size(), 4u);
    const int32_t modes[] = {1, 2, 2, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(file.queued[i].mode, modes[i]) << i;
        EXPECT_EQ(file.queued[i].record.size(), RouteWZUData::kIntervalRecordSize) << i;
    }
    EXPECT_EQ(file.queued[1].dateTime, -1);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(file.queued[2].record.data())), 700);
    DestroyObject(bare);
}

// The KQ-wide half-hour records of a shared route held back by a restore: the route's half hour is kept
// with its longest waits, and the record sent late carries them as one sent at once would.
TEST_F(RoutePerformTest, AHeldBackSharedHalfHourKeepsItsLongestWaits) {
    struct Histories : KQStatisticsOutput {
        std::vector<std::vector<uint8_t>> routes;
        void QueueHistory(int32_t file, const uint8_t* record, size_t length, uint32_t) override {
            if (file == kKQHistoryRoutes) routes.emplace_back(record, record + length);
        }
    } output;
    SetKQStatisticsOutput(&output);
    const uint32_t closing = perf_test::At(15, 23, 0);
    for (const bool heldBack : {false, true}) {
        route->RaiseLongestCallAbandTime(45);
        route->RaiseLongestCallDelayQTime(30);
        route->SelectNextHHBucket(heldBack ? 0 : 47, heldBack ? 0 : 47, closing);
        KQHalfHourClose close;
        close.dateTime = closing;
        close.serviceActive = true;
        close.heldBack = heldBack;
        output.routes.clear();
        SendHalfHourRecords(close, {}, {route});
        if (heldBack) {
            EXPECT_TRUE(output.routes.empty());
            EXPECT_EQ(route->GetPastHHDateTime(), closing);
            SendLateHalfHourRecords(closing, 1, {}, nullptr, {route});
        }
        ASSERT_EQ(output.routes.size(), 1u) << heldBack;
        EXPECT_EQ(platform::LoadU32(output.routes[0].data() + 60), 45u) << heldBack;
        EXPECT_EQ(platform::LoadU32(output.routes[0].data() + 64), 30u) << heldBack;
        EXPECT_EQ(Data().m_LongestCallAbandTime, 0) << heldBack;
    }
    SetKQStatisticsOutput(nullptr);
}

// A received ring whose current slot lies past it is traced and made afresh; the route counts on.
TEST_F(RoutePerformTest, AReceivedRingThatIsNotWholeIsMadeAfresh) {
    std::set<StdObjectBase*> held;  // the spoiled ring's buckets, destroyed by the test
    for (int32_t i = 0; i < route->ring.GetNumSlots(); ++i) held.insert(route->ring.GetBucket(i));
    held.insert(route->ring.PeekCurrentHHObject());
    held.insert(route->ring.PeekPreviousHHObject());
    PerfRingTestAccess::Current(route->ring) = 1000;
    route->TransferComplete(1);
    EXPECT_TRUE(Traced("RoutePerform::TransferComplete - ring violation (100 slots of 100)!"));
    EXPECT_EQ(route->ring.GetCurrentPerfBucket(), 0);
    EXPECT_EQ(route->ring.GetNumSlots(), kRoutePerfBuckets);
    route->AddToElement(2, 1);
    EXPECT_GT(Period(), 0);
    EXPECT_EQ(Data().m_CallsOfferedHalf.GetLong(), 1);
    EXPECT_EQ(Data().m_CallsOfferedTo5.GetLong(), 1);
    for (StdObjectBase* bucket : held) DestroyObject(bucket);
}

}  // namespace route_perform_test_local
