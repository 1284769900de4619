#include "statistics/service/service_statistics_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/rows/central_rows.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/service_perform.h"
#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace service_statistics_provider_test_local {

using config_rows_test::Row;

// A service row of peripheral 5000: skill target 7001, the peripheral number, threshold 20 s, the members.
config_rows::ServiceConfigRecord ServiceRow(int32_t number, const std::vector<int32_t>& members) {
    Row row;
    row.I32(7001).I32(number).I32(0).I32(20).U8(1).U8(0).U16(5000).U16(static_cast<uint16_t>(members.size()));
    row.I32(1).U8(0).U8(0).Str("x12").Str("cfg").Str("svc").Str("").Str("");
    for (int32_t member : members) row.I32(member).I32(2);
    const uint8_t* cursor = row.bytes.data();
    config_rows::ServiceConfigRecord record;
    EXPECT_TRUE(config_rows::ServiceConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), record,
                                                       config_rows::DefaultRowReporter()));
    return record;
}

// Peripheral 5000 (client type 30) with the service provider installed.
class ServiceStatisticsProviderTest : public perf_test::PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        InstallPeripheralModel();
        InstallServiceStatisticsProvider();
        peripheral = new Peripheral(5000, "PR", 30);
        peripheral->Register();
    }
    void TearDown() override {
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        UninstallServiceStatisticsProvider();
        SetPeripheralTablesOwner(nullptr);
        PerfTest::TearDown();
    }
    ServicePerform& Add(int32_t number, const std::vector<int32_t>& members = {}) {
        ApplyServiceRow(peripheral->GetTables(), nullptr, *peripheral, 5000, ServiceRow(number, members));
        ServicePerform* service = peripheral->GetTables().FindService(7001);
        EXPECT_NE(service, nullptr);
        return *service;
    }
    Peripheral* peripheral = nullptr;
};

// The peripheral's new service gets its statistics half, keyed by its peripheral number; the call model's
// element changes reach it; a new peripheral number reaches every bucket of its ring; the QTF's reset
// takes the counters back to their created state.
TEST_F(ServiceStatisticsProviderTest, AServiceOwnsItsStatisticsAndCallsCountInThem) {
    ServicePerform& service = Add(301);
    ServiceStatistics* statistics = service_statistics::StatisticsOf(service);
    ASSERT_NE(statistics, nullptr);
    EXPECT_EQ(statistics->GetPeripheralNumber(), 301);
    EXPECT_EQ(statistics->facts.report.skillTargetID, 7001);
    EXPECT_EQ(statistics->facts.serviceLevelThreshold, 20);
    CallStatistics calls;
    EXPECT_EQ(calls.FindServiceByPeripheralNumber(*peripheral, 301), &service);
    EXPECT_EQ(calls.GetServicePeripheralNumber(service), 301);
    EXPECT_EQ(calls.ServiceLevelThreshold(service), 20);
    calls.AddToServiceElement(service, 2, 1);  // offered
    calls.AddToServiceElement(service, 1, 1);  // in progress
    EXPECT_EQ(service.GetElement(2), 1);
    EXPECT_EQ(service.GetElement(1), 1);
    EXPECT_EQ(service.GetElement(21), -1);  // invalid

    ApplyServiceRow(peripheral->GetTables(), nullptr, *peripheral, 5000, ServiceRow(302, {}));
    EXPECT_EQ(statistics->GetPeripheralNumber(), 302);
    EXPECT_EQ(statistics->ring.GetCurrentBucket(ServicePerfRing::kRead)->GetPeripheralNumber(), 302);

    service.ResetStatistics();
    EXPECT_EQ(service.GetElement(2), 0);
    EXPECT_EQ(service.GetElement(1), 0);
}

// The peripheral's own resets reach its services: a reset of the peripheral's data (the QTF lost its data)
// takes the voice services' counters back to their created state, and a restart of the services stamps
// each service with the central controller's last half-hour update time.
TEST_F(ServiceStatisticsProviderTest, ThePeripheralsResetAndRestartReachItsServices) {
    InstallPeripheralSkillGroupTables();
    ServicePerform& service = Add(301);
    ASSERT_EQ(service.GetMRDomainID(), 1);
    service.AddToElement(2, 3);  // offered
    ASSERT_EQ(service.GetElement(2), 3);
    peripheral->ResetPeripheralDataObjects(1);
    EXPECT_EQ(service.GetElement(2), 0);

    const uint32_t halfHour = (46u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (30u << 5);
    peripheral->RestartServices(halfHour);
    EXPECT_EQ(static_cast<uint32_t>(service.GetLastHHUpdateTime()), halfHour);
    SetPeripheralStatisticsServices(nullptr);
    SetPeripheralRealTimeData(nullptr);
}

// The real-time pass: a whole table writes every element of the service; once the five-minute window is
// open a delta with no change writes nothing; a call in progress makes the next delta carry it.
TEST_F(ServiceStatisticsProviderTest, TheRealTimePassWritesTheServicesChangedElements) {
    ServicePerform& service = Add(301);
    uint8_t buffer[kWZUMsgBufferLength + 1] = {};
    WZUMsg message;
    message.InitTableUpdateMsg(kWZUPDRevision, 25, 7, 1, 5000, 4, buffer, kWZUMsgBufferLength);
    EXPECT_GT(service_statistics::AppendRTDelta(service, message, 25, true), 50);
    message.InitTableUpdateMsg(kWZUPDRevision, 24, 7, 1, 5000, 4, buffer, kWZUMsgBufferLength);
    // The five-minute window opens on the pass after the first: its values go from -1 to 0 once.
    EXPECT_GT(service_statistics::AppendRTDelta(service, message, 24, true), 0);
    EXPECT_EQ(service_statistics::AppendRTDelta(service, message, 24, true), 0);
    service.AddToElement(1, 1);
    EXPECT_GE(service_statistics::AppendRTDelta(service, message, 24, true), 1);
    // Without the PD service nothing is written, and the ring may advance all the same.
    service.AddToElement(1, 1);
    EXPECT_EQ(service_statistics::AppendRTDelta(service, message, 24, false), 0);
    service_statistics::ActivateNextRTBucket(*peripheral);
    EXPECT_EQ(service_statistics::StatisticsOf(service)->ring.GetCurrentPerfBucket(), 1);
}

// The interval cycle's side of a configured service: a close leaves the closed interval's values in the
// record (skill target 7001 at 12, the interval index at 16, the length at 20, calls offered at 24), and
// the longest-call times start again; data kept while sending was suspended comes back once, before the
// current half hour only; a restored temporary record joins the service found by its skill target ID.
TEST_F(ServiceStatisticsProviderTest, TheClosedIntervalsRecordAndItsKeptAndRestoredData) {
    ServicePerform& service = Add(301);
    ServiceStatistics& statistics = *service_statistics::StatisticsOf(service);
    ASSERT_EQ(service_statistics::FindConfiguredService(*peripheral, 7001), &service);
    EXPECT_EQ(service_statistics::FindConfiguredService(*peripheral, 7002), nullptr);
    const uint32_t t1000 = perf_test::At(17, 10, 0);
    service_statistics::CloseIntervals(*peripheral, 20, 20, perf_test::At(17, 9, 30), 30);
    service.AddToElement(2, 1);  // offered
    service.AddToElement(2, 1);
    service_statistics::CloseIntervals(*peripheral, 21, 21, t1000, 30);

    uint8_t record[service_records::kIntervalRecordSize] = {};
    ASSERT_TRUE(service_statistics::ConstructIntervalRecord(service, record, 30, 21));
    EXPECT_EQ(platform::LoadU32(record + 12), 7001u);
    EXPECT_EQ(platform::LoadU32(record + 16), 21u);
    EXPECT_EQ(platform::LoadU32(record + 20), 30u);
    EXPECT_EQ(platform::LoadU32(record + 24), 2u);

    // Kept while suspended: handed back once, and only before the half hour asked for.
    statistics.interval.SaveHHData(t1000);
    uint32_t dateTime = 0;
    uint8_t past[service_records::kIntervalRecordSize] = {};
    EXPECT_FALSE(service_statistics::TakePastIntervalRecord(service, t1000, 30, past, &dateTime));
    ASSERT_TRUE(
        service_statistics::TakePastIntervalRecord(service, perf_test::At(17, 10, 30), 30, past, &dateTime));
    EXPECT_EQ(dateTime, t1000);
    EXPECT_EQ(platform::LoadU32(past + 12), 7001u);
    EXPECT_EQ(platform::LoadU32(past + 24), 2u);
    EXPECT_FALSE(
        service_statistics::TakePastIntervalRecord(service, perf_test::At(17, 10, 30), 30, past, &dateTime));

    // A restored record of the interval in progress joins its close.
    const uint32_t t1030 = perf_test::At(17, 10, 30);
    EXPECT_EQ(statistics.interval.RestoreTmpData(t1030, record, sizeof record), 1);
    service_statistics::CloseIntervals(*peripheral, 22, 22, t1030, 30);
    ASSERT_TRUE(service_statistics::ConstructIntervalRecord(service, record, 30, 22));
    EXPECT_EQ(platform::LoadU32(record + 24), 2u);
}

// The call model's longest waits reach the service's interval record: the longest abandon wait (84) and
// queue wait (88) keep the largest of the interval, and the next interval of the voice service starts them
// again from 0.
TEST_F(ServiceStatisticsProviderTest, TheLongestWaitsOfCallsReachTheIntervalRecordAndStartAgain) {
    ServicePerform& service = Add(301);
    CallStatistics calls;
    for (int32_t seconds : {7, 3}) calls.RaiseLongestCallAbandTime(service, seconds);
    for (int32_t seconds : {2, 5, 4}) calls.RaiseLongestCallDelayQTime(service, seconds);
    uint8_t record[service_records::kIntervalRecordSize] = {};
    ASSERT_TRUE(service_statistics::ConstructIntervalRecord(service, record, 30, 21));
    EXPECT_EQ(platform::LoadU32(record + 84), 7u);
    EXPECT_EQ(platform::LoadU32(record + 88), 5u);
    ASSERT_TRUE(service_statistics::ConstructIntervalRecord(service, record, 30, 22));
    EXPECT_EQ(platform::LoadU32(record + 84), 0u);
    EXPECT_EQ(platform::LoadU32(record + 88), 0u);
}

// The interval the central controller's time placed the peripheral in.
struct FixedIntervalClock : AgentIntervalClock {
    uint32_t interval = 0;
    uint32_t GetIntervalDateTime(PeripheralBase&) override { return interval; }
};

// The temporary records of a service are keyed by the peripheral's interval (whatever the node's own
// clock says), the interval the restore compares them with; the daily record by the day's start, which
// the first write takes from that interval.
TEST_F(ServiceStatisticsProviderTest, TheTemporaryRecordsAreKeyedByThePeripheralsInterval) {
    ServicePerform& service = Add(301);
    FixedIntervalClock clock;
    clock.interval = perf_test::At(16, 23, 30);
    SetAgentIntervalClock(&clock);
    std::vector<uint32_t> keys;
    service_statistics::WriteTempData(service, [&keys](const uint8_t*, size_t length, uint32_t dateTime) {
        EXPECT_EQ(length, service_records::kIntervalRecordSize);
        keys.push_back(dateTime);
    });
    SetAgentIntervalClock(nullptr);
    EXPECT_EQ(keys, (std::vector<uint32_t>{clock.interval, clock.interval}));
}

// A member whose skill group the peripheral does not have is left out with event 0xE108C013; the service
// is configured all the same.
TEST_F(ServiceStatisticsProviderTest, AMemberOfAnUnknownSkillGroupIsLeftOut) {
    ServicePerform& service = Add(301, {6001});
    EXPECT_TRUE(service.CopyServiceMembers().empty());
    EXPECT_TRUE(service.IsConfigured());
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), ServicePerform::kEventMemberSkillGroupMissing), ids.end());
}

// The administration tool's listing of a service.
TEST_F(ServiceStatisticsProviderTest, TheDumpRowListsTheService) {
    ServicePerform& service = Add(301);
    std::string text;
    ServicePerform::DumpHeader(text);
    service.DumpRow(text);
    EXPECT_EQ(
        text,
        "Perph#   SkTargetID SLThres SLType  PSLType   LastHHU        Ext         Tracing   Configured   "
        "ConfigParam \n"
        "    301     7001         20    1       0                 --         x12     0           Y     "
        "cfg\n");
}

}  // namespace service_statistics_provider_test_local
