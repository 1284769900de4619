#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"
#include "reporting/interval/interval_install.h"
#include "reporting/interval/interval_test_support.h"
#include "reporting/interval/missing_data.h"
#include "statistics/kq_statistics/network_trunk_group.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/route/route_perform.h"
#include "statistics/trunk_group/trunk_group_providers.h"
#include "statistics/trunk_group/trunk_group_reporting.h"

namespace interval_statistics_tables_test_local {

using namespace interval_test;

class PeripheralRestoreTest : public IntervalFixture {
  protected:
    void SetUp() override {
        IntervalFixture::SetUp();
        GetIntervalTables().Remove(interval_tables::kPeripheralInterval);
        RegisterStatisticsIntervalTables();
    }
    // A restored temporary record (mask 1) of the voice MRD for `dateTime`: 3 calls offered, active
    // times 100 (PD service), 200 (routing client), 300 (QTF) and 400 (CTI servers).
    std::vector<uint8_t> VoiceRecordBody(uint32_t dateTime) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        message.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5000, interval_tables::kPeripheralInterval, dateTime,
                               buffer, kWZUMsgBufferLength, 30);
        uint8_t record[peripheral_records::kIntervalRecordSize] = {};
        platform::StoreU32(record + peripheral_records::kCallsOffered, 3);
        platform::StoreU32(record + peripheral_records::kActivePeripheralDataTime, 100);
        platform::StoreU32(record + peripheral_records::kActiveRoutingClientTime, 200);
        platform::StoreU32(record + peripheral_records::kActivePeripheralTime, 300);
        platform::StoreU32(record + peripheral_records::kActiveCTIServerTime, 400);
        platform::StoreU32(record + peripheral_records::kMRDomainID, 1);
        EXPECT_EQ(message.AddHHRecord(interval_tables::kPeripheralInterval, record, sizeof record), 0);
        return std::vector<uint8_t>(buffer, buffer + message.GetMsgLength());
    }
};

// A temporary record of the voice statistics restored for the interval in progress joins the voice
// object's restored data; its active times are taken only when the temporary files were recovered with
// the routes' (at the peripheral's creation), and are 0 when they were recovered after its inactive
// time-out.
TEST_F(PeripheralRestoreTest, TheRecordsActiveTimesFollowTheRecovery) {
    Change(Dos(2026, 6, 17, 10, 2));
    const uint32_t current = Dos(2026, 6, 17, 10, 0);
    PeripheralPerform* voice = peripheral_statistics::PerformOf(*peripheral, 1, false);
    ASSERT_NE(voice, nullptr);
    for (const auto& [withRoutes, qtfSeconds] : {std::pair{1, 300}, std::pair{0, 0}}) {
        Interval().m_TempDataWithRoutes = withRoutes;
        const std::vector<uint8_t> body = VoiceRecordBody(current);
        missing_data::ProcessRestoredIntRecord(*peripheral, body.data(), body.size());
        ASSERT_EQ(voice->interval.GetRestoreDateTime(), static_cast<int32_t>(current)) << withRoutes;
        PeripheralWZUData* restored = voice->interval.GetRestoreData();
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->m_CallsOfferedHalf.GetLong(), 3) << withRoutes;
        EXPECT_EQ(restored->m_ActivePeripheralTimeHalf.GetLong(), qtfSeconds) << withRoutes;
        EXPECT_EQ(restored->m_ActiveCTIServerTimeHalf.GetLong(), qtfSeconds == 0 ? 0 : 400) << withRoutes;
    }
}

// Trunk group 300 of the peripheral in network trunk group 40, which no other peripheral shares.
class TrunkGroupIntervalTest : public IntervalFixture {
  protected:
    void SetUp() override {
        IntervalFixture::SetUp();
        for (int32_t type :
             {interval_tables::kTrunkGroupHalfHour, interval_tables::kNetworkTrunkGroupHalfHour})
            GetIntervalTables().Remove(type);
        RegisterStatisticsIntervalTables();
        InstallTrunkGroupStatistics();
        QVOCtrlBlock& block = *GetGlobalInformation()->PeekQVOCtrlBlock();
        network = NetworkTrunkGroups::Configure(block, 1, 40, kAnyPeripheral, 0);
        ASSERT_NE(network, nullptr);
        const config_rows_test::Row row =
            config_rows_test::Row().I32(300).I32(40).U16(5000).U16(0).I32(2).I32(0).I32(24).Str("7000").Str(
                "");
        const uint8_t* cursor = row.bytes.data();
        config_rows::TrunkGroupConfigRecord record;
        ASSERT_TRUE(config_rows::TrunkGroupConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                              record, config_rows::DefaultRowReporter()));
        group = new TrunkGroupPerform(record, peripheral.get());
        ASSERT_TRUE(peripheral->GetTables().HashInTrunkGroup(group));
        ASSERT_FALSE(network->IsShared());
    }
    void TearDown() override {
        peripheral->GetTables().UnhashTrunkGroup(group);
        DestroyObject(group);
        UninstallTrunkGroupStatistics();
        IntervalFixture::TearDown();
    }
    TrunkGroupPerform* group = nullptr;
    NetworkTrunkGroupPerform* network = nullptr;
};

// At the end of an interval, after its records, the unshared network trunk group's seconds with all
// trunks busy start again, as its trunk groups' do: the next half hour's record does not carry them.
TEST_F(TrunkGroupIntervalTest, AnUnsharedNetworkTrunkGroupsBusySecondsStartAgainAfterItsRecord) {
    Change(Dos(2026, 6, 17, 10, 2));
    network->Current().Value(kNtgAllTrunksBusy)->SetValue(120);
    Change(Dos(2026, 6, 17, 10, 31));
    EXPECT_EQ(network->Current().Value(kNtgAllTrunksBusy)->GetLong(), 0);
}

// Which of two packed date-times is the later one, none (all bits set) counting as later.
struct ComparingCalendar : DailyDataCalendar {
    int32_t CompareDateTime(uint32_t a, uint32_t b) override {
        if (a == kNone && b == kNone) return 0;
        if (a == b) return 3;
        return a == kNone || (b != kNone && a > b) ? 1 : 2;
    }
};

// Route 700 of the peripheral alone, in its first half hour (index 20).
class RouteIntervalTest : public IntervalFixture {
  protected:
    void SetUp() override {
        IntervalFixture::SetUp();
        SetDailyDataCalendar(&calendar);
        GetIntervalTables().Remove(interval_tables::kRouteHalfHour);
        RegisterStatisticsIntervalTables();
        route = new RoutePerform(kRoutePerfBuckets, -1, 700, -1);
        route->Register();
        config_rows_kq::RouteConfigRecord row;
        row.Operation = 1;
        row.RouteID = 700;
        row.ServiceSkillTargetID = -1;
        row.SkillTargetID = 900;
        row.SkillTargetType = 4;
        ApplyRouteRow(peripheral->GetTables(), *peripheral, peripheral->GetPeripheralID(), row, route);
        ASSERT_NE(peripheral->GetTables().FindRoute(700), nullptr);
        route->SelectNextHHBucket(20, 20, Dos(2026, 6, 17, 10, 0));
    }
    void TearDown() override {
        peripheral->RemoveAllObjects();
        DestroyObject(route);
        SetDailyDataCalendar(nullptr);
        IntervalFixture::TearDown();
    }
    ComparingCalendar calendar;
    RoutePerform* route = nullptr;
};

// The half-hour records of one table as they are taken: suspended or not, and the late ones with their
// date-times.
struct TakenRecords : IntervalTableSend, IntervalPastSend {
    bool suspended = false;
    uint32_t dateTime = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    bool Suspended() const override { return suspended; }
    uint32_t DateTime() const override { return dateTime; }
    int32_t Minutes() const override { return 30; }
    int32_t IntervalIndex() const override { return 20; }
    int32_t LocalHalfHour() const override { return 21; }
    int32_t NewHalfHour() const override { return 21; }
    uint64_t BaseIntervalTime() const override { return 0; }
    bool AgentReporting() const override { return false; }
    bool Reported(int32_t) const override { return true; }
    void Take(const uint8_t* record, size_t length, bool) override {
        records.emplace_back(dateTime, std::vector<uint8_t>(record, record + length));
    }
    uint32_t Before() const override { return 0xFFFFFFF0u; }
    void Take(uint32_t when, const uint8_t* record, size_t length, bool) override {
        records.emplace_back(when, std::vector<uint8_t>(record, record + length));
    }
};

// A half hour kept while the records are suspended keeps the route's longest waits of the half hour: the
// record sent late carries them, as the record sent at once does.
TEST_F(RouteIntervalTest, ASuspendedHalfHourKeepsItsLongestWaits) {
    IntervalTable* table = GetIntervalTables().Find(interval_tables::kRouteHalfHour);
    ASSERT_NE(table, nullptr);
    const uint32_t closing = Dos(2026, 6, 17, 10, 0);
    for (const bool suspended : {false, true}) {
        route->RaiseLongestCallAbandTime(45);
        route->RaiseLongestCallDelayQTime(30);
        route->SelectNextHHBucket(suspended ? 22 : 21, suspended ? 22 : 21, closing);
        TakenRecords taken;
        taken.suspended = suspended;
        taken.dateTime = closing;
        table->Send(*peripheral, taken);
        if (suspended) {
            taken.records.clear();
            table->SendPast(*peripheral, taken);
        }
        ASSERT_EQ(taken.records.size(), 1u) << suspended;
        EXPECT_EQ(taken.records[0].first, closing) << suspended;
        const std::vector<uint8_t>& record = taken.records[0].second;
        ASSERT_EQ(record.size(), RouteWZUData::kIntervalRecordSize);
        EXPECT_EQ(platform::LoadU32(record.data()), 700u) << suspended;
        EXPECT_EQ(platform::LoadU32(record.data() + 60), 45u) << suspended;
        EXPECT_EQ(platform::LoadU32(record.data() + 64), 30u) << suspended;
        // The next half hour's waits start again.
        EXPECT_EQ(route->GetRouteWZUData()->m_LongestCallAbandTime, 0) << suspended;
    }
}

// A half hour kept while the records are suspended keeps the peripheral's call maxima and samples of the
// half hour: the record sent late carries them, as the record sent at once does, and the next half hour
// starts them again either way.
TEST_F(PeripheralRestoreTest, ASuspendedHalfHourKeepsItsCallMaximaAndSamples) {
    ComparingCalendar calendar;
    SetDailyDataCalendar(&calendar);
    IntervalTable* table = GetIntervalTables().Find(interval_tables::kPeripheralInterval);
    ASSERT_NE(table, nullptr);
    PeripheralPerform* voice = peripheral_statistics::PerformOf(*peripheral, 1, false);
    ASSERT_NE(voice, nullptr);
    const uint32_t closing = Dos(2026, 6, 17, 10, 0);
    for (const bool suspended : {false, true}) {
        PeripheralWZUData& data = *voice->GetWZUData();
        data.m_MaxCallsInProgress = 9;
        data.m_NumCallsInProgressSamples = 4;
        data.m_TotalCallsInProgressSamples = 22;
        data.m_MaxNumberLoggedOnAgents = 3;
        TakenRecords taken;
        taken.suspended = suspended;
        taken.dateTime = closing;
        table->Send(*peripheral, taken);
        if (suspended) {
            taken.records.clear();
            table->SendPast(*peripheral, taken);
        }
        ASSERT_EQ(taken.records.size(), 1u) << suspended;
        EXPECT_EQ(taken.records[0].first, closing) << suspended;
        const std::vector<uint8_t>& record = taken.records[0].second;
        ASSERT_EQ(record.size(), peripheral_records::kIntervalRecordSize);
        EXPECT_EQ(platform::LoadU32(record.data() + peripheral_records::kMaxCallsInProgress), 9u)
            << suspended;
        EXPECT_EQ(platform::LoadU32(record.data() + peripheral_records::kNumCallsInProgressSamples), 4u)
            << suspended;
        EXPECT_EQ(platform::LoadU32(record.data() + peripheral_records::kTotalCallsInProgressSamples), 22u)
            << suspended;
        EXPECT_EQ(platform::LoadU32(record.data() + peripheral_records::kMaxNumberLoggedOnAgents), 3u)
            << suspended;
        EXPECT_EQ(data.m_MaxCallsInProgress, 0) << suspended;
        EXPECT_EQ(data.m_NumCallsInProgressSamples, 0) << suspended;
    }
    SetDailyDataCalendar(nullptr);
}

}  // namespace interval_statistics_tables_test_local
