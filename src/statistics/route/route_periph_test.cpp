// The peripheral's routes bound to the route statistics: the delta sequences of the QTF's route table,
// the contributions of the levels, the configuration rows and the peripheral count.
#include "model/peripheral/tables/route_periph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/rows/central_rows.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/service_perform.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/perf/perf_test_support.h"
#include "statistics/route/route_perform.h"
#include "statistics/route/route_statistics.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace route_periph_test_local {

using config_rows_test::Row;
using perf_test::PerfTest;

class RoutePeriphTest : public PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        InstallPeripheralModel();
        route = new RoutePerform(kRoutePerfBuckets, -1, 700, -1);
        route->Register();
        route->SelectNextHHBucket(46, 46, perf_test::At(15, 23, 0));
    }
    void TearDown() override {
        for (Peripheral* peripheral : peripherals) {
            peripheral->RemoveAllObjects();
            DestroyObject(peripheral);
        }
        DestroyObject(route);
        SetPeripheralTablesOwner(nullptr);
        PerfTest::TearDown();
    }
    Peripheral& MakePeripheral(int32_t id, int32_t clientType) {
        auto* peripheral = new Peripheral(id, "PR", clientType);
        peripheral->Register();
        peripherals.push_back(peripheral);
        return *peripheral;
    }
    static config_rows_kq::RouteConfigRecord RouteRow(int32_t operation, int32_t service, int32_t type) {
        config_rows_kq::RouteConfigRecord row;
        row.Operation = operation;
        row.RouteID = 700;
        row.ServiceSkillTargetID = service;
        row.SkillTargetID = 900;
        row.SkillTargetType = type;
        return row;
    }
    static void AddService(Peripheral& peripheral, int32_t skillTargetID, int32_t number) {
        Row row;
        row.I32(skillTargetID).I32(number).I32(0).I32(20).U8(0).U8(0).U16(5000).U16(0).I32(1).U8(0).U8(0);
        row.Str("").Str("").Str("").Str("").Str("");
        const uint8_t* cursor = row.bytes.data();
        config_rows::ServiceConfigRecord record;
        ASSERT_TRUE(config_rows::ServiceConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                           record, config_rows::DefaultRowReporter()));
        ApplyServiceRow(peripheral.GetTables(), nullptr, peripheral, peripheral.GetPeripheralID(), record);
    }
    RoutePeriph& Bound(Peripheral& peripheral) {
        ApplyRouteRow(peripheral.GetTables(), peripheral, peripheral.GetPeripheralID(), RouteRow(1, -1, 4),
                      route);
        return *peripheral.GetTables().FindRoute(700);
    }
    int32_t Offered() {
        return route->ring.GetCurrentBucket(RoutePerfRing::kRead)->Get(kRouteCallsOfferedToday);
    }
    // A route table record of the QTF: every value -1 but the half-hour number and those given.
    static std::vector<uint8_t> Record(int32_t halfHour,
                                       std::initializer_list<std::pair<int32_t, int32_t>> values) {
        std::vector<uint8_t> record(RoutePeriph::kRouteTableRecordSize, 0xFF);
        platform::StoreU32(record.data() + 24, 700);
        platform::StoreU32(record.data() + 28, static_cast<uint32_t>(halfHour));
        for (const auto& [type, value] : values)
            platform::StoreU32(record.data() + RoutePeriph::ElementRecordOffset(type),
                               static_cast<uint32_t>(value));
        return record;
    }

    RoutePerform* route = nullptr;
    std::vector<Peripheral*> peripherals;
};

// A peripheral whose type keeps no route counter: 50 on an image at -1 passes 0, then 53 passes 3, then
// 40 is an invalid delta of -13 (traced, 0 passed, 40 kept as the image).
TEST_F(RoutePeriphTest, CounterDeltaSequence) {
    RoutePeriph& periph = Bound(MakePeripheral(5000, 15));
    EXPECT_EQ(periph.GetElement(2), -1);
    periph.SetElement(2, 50);
    EXPECT_EQ(Offered(), 0);
    periph.SetElement(2, 53);
    EXPECT_EQ(Offered(), 3);
    periph.SetElement(2, 40);
    EXPECT_EQ(Offered(), 3);
    EXPECT_EQ(periph.GetElement(2), 40);
    EXPECT_TRUE(Traced("Periph 5000 Route 700: Invalid delta -13, (CallsOfferedToday: 53 -> 40, HH -1)"));
    periph.SetElement(2, -5);
    EXPECT_EQ(periph.GetElement(2), 40);
}

// Levels: the first add counts from 0; an absolute level passes its difference, or its whole value when
// the old level was -1 (so the route never drifts below what is withdrawn); the contribution goes back to
// the route on removal; a level at 0 passes nothing.
TEST_F(RoutePeriphTest, LevelsAndRemoveContributions) {
    RoutePeriph& periph = Bound(MakePeripheral(5000, 5));
    RouteWZUData& data = *route->GetRouteWZUData();
    periph.AddToElement(1, 1);
    EXPECT_EQ(periph.GetElement(1), 1);
    EXPECT_EQ(data.m_CallsInProgress.GetLong(), 1);
    periph.SetElement(12, 3);
    EXPECT_EQ(data.m_CallsQNow.GetLong(), 3);
    periph.SetElement(12, 5);
    EXPECT_EQ(data.m_CallsQNow.GetLong(), 5);
    route->AddToElement(12, 1);  // another peripheral's call
    periph.SetElement(15, 0);
    periph.SetElement(7, 30);
    EXPECT_EQ(route->GetLongestCallQ(), 30);
    periph.RemoveContributions();
    EXPECT_EQ(periph.GetElement(12), 0);
    EXPECT_EQ(periph.GetElement(1), 0);
    EXPECT_EQ(periph.GetElement(7), 0);
    EXPECT_EQ(data.m_CallsQNow.GetLong(), 1);
    EXPECT_EQ(data.m_CallsInProgress.GetLong(), 0);
    EXPECT_EQ(data.m_AgentsTalking.GetLong(), 0);
    EXPECT_EQ(route->GetLongestCallQ(), 0);
}

// A level or element 30 carried past the 32-bit range by the QTF's values wraps as the counters do, here
// and in the route's statistics.
TEST_F(RoutePeriphTest, AddsPastTheRangeWrap) {
    RoutePeriph& periph = Bound(MakePeripheral(5000, 5));
    RouteWZUData& data = *route->GetRouteWZUData();
    periph.SetElement(15, INT32_MAX);
    periph.AddToElement(15, 1);
    EXPECT_EQ(periph.GetElement(15), INT32_MIN);
    EXPECT_EQ(data.m_AgentsTalking.GetLong(), INT32_MIN);
    periph.SetElement(30, INT32_MAX);
    periph.AddToElement(30, 1);
    EXPECT_EQ(periph.GetElement(30), INT32_MIN);
}

// Adding to element 7 is refused here and by the route, and the delta changes nothing.
TEST_F(RoutePeriphTest, AddingToTheLongestCallIsRefusedTwice) {
    RoutePeriph& periph = Bound(MakePeripheral(5000, 5));
    periph.AddToElement(7, 4);
    EXPECT_TRUE(Traced("RoutePeriph::AddToElement - Invalid elementType specified 7"));
    EXPECT_TRUE(Traced("RoutePerform::AddToElement - Invalid elementType specified 7"));
    EXPECT_EQ(periph.GetElement(7), -1);
    EXPECT_EQ(periph.GetElement(31), -1);
    EXPECT_TRUE(Traced("RoutePeriph::GetElement - Invalid elementType specified 31"));
}

// The QTF's route table: a record of half hour 0 after one of 47 starts the image's new day first, so
// its counts pass in full.
TEST_F(RoutePeriphTest, RouteTableRecordsAndTheNewDay) {
    RoutePeriph& periph = Bound(MakePeripheral(5000, 5));
    std::vector<uint8_t> record = Record(47, {{2, 40}, {4, 10}, {1, 2}});
    periph.UpdateFromRouteTable(record.data());
    EXPECT_EQ(Offered(), 40);
    EXPECT_EQ(periph.GetRoute()->GetAbsoluteHalfHour(), 47);
    record = Record(0, {{2, 3}, {4, 1}, {1, 2}});
    periph.UpdateFromRouteTable(record.data());
    EXPECT_EQ(periph.GetElement(2), 3);
    EXPECT_EQ(Offered(), 43);
    EXPECT_EQ(periph.GetRoute()->GetAbsoluteHalfHour(), 0);
    EXPECT_EQ(route->ring.GetCurrentBucket(RoutePerfRing::kRead)->Get(kRouteCallsHandledToday), 11);
}

// Configuration: a route whose service the peripheral does not have reports 0xA1088030 (not for target
// type 4); with the service it keeps its peripheral number and threshold. Each peripheral bound counts;
// the second makes the route shared; removing a peripheral's routes gives its levels back and uncounts it.
TEST_F(RoutePeriphTest, ConfigurationRowsAndThePeripheralCount) {
    Peripheral& first = MakePeripheral(5000, 5);
    ApplyRouteRow(first.GetTables(), first, 5000, RouteRow(1, 900, 2), route);
    const std::vector<uint32_t> reported = ReportedIds();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), RoutePeriph::kEventRouteServiceMissing), 1);
    RoutePeriph* periph = first.GetTables().FindRoute(700);
    ASSERT_NE(periph, nullptr);
    EXPECT_TRUE(periph->IsConfigured());
    EXPECT_EQ(periph->GetServicePeripheralNumber(), -1);
    EXPECT_EQ(periph->GetServiceLevelThreshold(), 0);
    AddService(first, 900, 8);
    ApplyRouteRow(first.GetTables(), first, 5000, RouteRow(3, 900, 2), route);
    EXPECT_EQ(periph->GetServicePeripheralNumber(), 8);
    EXPECT_EQ(periph->GetServiceLevelThreshold(), 20);
    EXPECT_EQ(route->GetPeripheralCount(), 1);
    EXPECT_FALSE(route->IsShared());
    Peripheral& second = MakePeripheral(5001, 5);
    RoutePeriph& other = Bound(second);
    EXPECT_EQ(route->GetPeripheralCount(), 2);
    EXPECT_TRUE(route->IsShared());
    other.AddToElement(15, 2);
    EXPECT_EQ(route->GetRouteWZUData()->m_AgentsTalking.GetLong(), 2);
    second.GetTables().RemoveAll();
    EXPECT_EQ(route->GetRouteWZUData()->m_AgentsTalking.GetLong(), 0);
    EXPECT_EQ(route->GetPeripheralCount(), 1);
    EXPECT_EQ(route_statistics::PeripheralRoutes(first), std::vector<RoutePerform*>{route});
    // A row of another route id is refused.
    config_rows_kq::RouteConfigRecord row = RouteRow(3, 900, 2);
    row.RouteID = 701;
    periph->SetConfiguration(row, nullptr);
    EXPECT_TRUE(Traced("RoutePeriph::SetConfiguration - RouteID 700 mismatch 701!"));
}

// A reset of the peripheral's only route withdraws its levels, makes the route's buckets anew and gives
// the route a fresh image.
TEST_F(RoutePeriphTest, ResetOfTheOnlyPeripheral) {
    RoutePeriph& periph = Bound(MakePeripheral(5000, 5));
    periph.SetElement(2, 9);
    periph.SetElement(2, 12);
    periph.AddToElement(1, 1);
    EXPECT_EQ(Offered(), 12);
    periph.Reset(true);
    EXPECT_EQ(Offered(), 0);
    EXPECT_EQ(periph.GetElement(2), 0);
    EXPECT_EQ(periph.GetElement(1), 0);
    EXPECT_EQ(route->ring.GetCurrentHHBucketIndex(), -1);
}

// A restart of the peripheral's services stamps its route with the central controller's last half-hour
// update time while the route is its own; a route a second peripheral shares keeps its time.
TEST_F(RoutePeriphTest, ARestartStampsOnlyAnUnsharedRoute) {
    InstallPeripheralSkillGroupTables();
    Peripheral& first = MakePeripheral(5000, 5);
    Bound(first);
    const uint32_t halfHour = perf_test::At(15, 16, 30);
    uint64_t expected = 0;
    ASSERT_TRUE(platform::CalendarToFileTime(platform::UnpackDosDateTime(halfHour), &expected));
    first.RestartServices(halfHour);
    EXPECT_EQ(route->GetLastHHUpdateFileTime(), expected);

    Bound(MakePeripheral(5001, 5));
    ASSERT_TRUE(route->IsShared());
    first.RestartServices(perf_test::At(15, 17, 0));
    EXPECT_EQ(route->GetLastHHUpdateFileTime(), expected);
    SetPeripheralStatisticsServices(nullptr);
    SetPeripheralRealTimeData(nullptr);
}

// Call handling reaches the peripheral's route itself: the call model finds the route, reads its id and
// target type, and a call linked to it counts in progress and offered; it queues in the route's queue.
TEST_F(RoutePeriphTest, CallsOnTheRouteCountInIt) {
    Peripheral& peripheral = MakePeripheral(5000, 30);
    RoutePeriph& periph = Bound(peripheral);
    CallStatistics& statistics = GetCallStatistics();
    EXPECT_EQ(statistics.FindRoute(peripheral, 700), &periph);
    EXPECT_EQ(statistics.FindRoute(peripheral, 701), nullptr);
    EXPECT_EQ(statistics.GetRouteID(periph), 700);
    EXPECT_EQ(statistics.GetRouteSkillTargetType(periph), 4);
    EXPECT_EQ(statistics.GetRouteService(periph), nullptr);
    Call* call = CallPool::FindOrCreate(peripheral)->Allocate(301);
    ASSERT_NE(call, nullptr);
    call->LinkRoute(&periph);
    EXPECT_EQ(route->GetRouteWZUData()->m_CallsInProgress.GetLong(), 1);
    EXPECT_EQ(Offered(), 1);
    EXPECT_EQ(periph.GetElement(2), 1);
    call->SetState(CS_QUEUED);
    statistics.QueueCall(periph, *call);
    statistics.DequeueCall(periph, *call);
    call->UnlinkRoute();
    EXPECT_EQ(route->GetRouteWZUData()->m_CallsInProgress.GetLong(), 0);
    EXPECT_EQ(periph.GetElement(1), 0);
}

// What the real-time cycle of a peripheral and the KQ's half-hour cycle reach: a row per changed route of
// the peripheral, none when nothing changed; the configured routes of the control block's table.
TEST_F(RoutePeriphTest, RowsOfThePeripheralsRoutesAndTheKQRoutes) {
    Peripheral& peripheral = MakePeripheral(5000, 5);
    RoutePeriph& periph = Bound(peripheral);
    periph.AddToElement(2, 1);
    uint8_t buffer[kWZUMsgBufferLength] = {};
    WZUMsg message;
    message.InitTableUpdateMsg(kWZUPDRevision, 24, 1, 0, 5000, kRouteTable, buffer, kWZUMsgBufferLength);
    int32_t flushes = 0;
    EXPECT_EQ(route_statistics::AppendPeripheralRouteRows(peripheral, message, 24, true, [&] { ++flushes; }),
              1);
    route_statistics::ActivateNextPeripheralRouteBuckets(peripheral);
    EXPECT_EQ(route->ring.GetCurrentPerfBucket(), 1);
    EXPECT_EQ(route_statistics::AppendPeripheralRouteRows(peripheral, message, 24, true, [&] { ++flushes; }),
              0);
    EXPECT_EQ(flushes, 0);

    InstallRouteStatistics();
    config_rows_kq::RouteConfigRecord row = RouteRow(1, -1, 4);
    route->SetConfiguration(row);
    SetConfigTableLinkOffsets(*block);  // the route table's links
    block->GetRouteTable().Add(700, route);
    EXPECT_EQ(GetKQRoutes().ConfiguredRoutes(*block), std::vector<KQRoute*>{route});
    block->GetRouteTable().Remove(700, route);
    UninstallRouteStatistics();
}

}  // namespace route_periph_test_local
