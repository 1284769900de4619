#include "reporting/interval/interval_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "reporting/hist/hist_file.h"
#include "reporting/interval/interval_install.h"
#include "reporting/interval/interval_test_support.h"
#include "reporting/interval/missing_data_thread.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace interval_cycle_test_local {

using namespace interval_test;

class IntervalCycleTest : public IntervalFixture {};

TEST(IntervalTime, IndexesAndDateTimesOfBothLengths) {
    const struct {
        uint32_t time;
        int32_t minutes;
        int32_t index;
        uint32_t start;
    } cases[] = {
        {Dos(2026, 6, 17, 10, 44), 15, 42, Dos(2026, 6, 17, 10, 30)},
        {Dos(2026, 6, 17, 10, 44), 30, 21, Dos(2026, 6, 17, 10, 30)},
        {Dos(2026, 6, 17, 10, 45) | 7, 15, 43, Dos(2026, 6, 17, 10, 45)},
        {Dos(2026, 6, 17, 0, 0), 15, 0, Dos(2026, 6, 17, 0, 0)},
        {Dos(2026, 6, 17, 23, 59), 15, 95, Dos(2026, 6, 17, 23, 45)},
        {Dos(2026, 6, 17, 23, 59), 30, 47, Dos(2026, 6, 17, 23, 30)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interval_cycle::IntervalIndex(c.time, c.minutes), c.index) << std::hex << c.time;
        EXPECT_EQ(interval_cycle::IntervalDateTime(c.time, c.minutes), c.start) << std::hex << c.time;
    }
    EXPECT_EQ(interval_cycle::HalfHourIndex(Dos(2026, 6, 17, 10, 44)), 21);
}

// With 15-minute intervals: the first time change only positions the peripheral; a change within the same
// interval does nothing; 10:00 to 10:15 closes the interval tables only; 10:15 to 10:30 also the half-hour
// tables (trunk groups, network trunk groups, routes). Each close sends its tables in the fixed order with
// their masks and then the completion; the logger not being ready leaves out all but the skill groups
// (which the router takes) and the peripheral (whose mask drops the logger).
TEST_F(IntervalCycleTest, FifteenMinuteBoundariesSendTheirTablesInOrderThenTheCompletion) {
    block->SetHistoricalReportingInterval(15);
    block->SetRouterUsesSkillGroupData(1);
    Change(Dos(2026, 6, 17, 10, 2));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Interval().m_CurIntervalBucket, 40);
    EXPECT_EQ(Interval().m_CurHistIntervalTime, 15);
    Change(Dos(2026, 6, 17, 10, 10));
    EXPECT_TRUE(Messages().empty());

    Interval().m_LoggerReadyToReceive = 1;
    const uint32_t t1000 = Dos(2026, 6, 17, 10, 0);
    log.clear();
    Change(Dos(2026, 6, 17, 10, 15));
    EXPECT_EQ(log, (std::vector<std::string>{"close 20 15", "close 21 15", "close 23 15", "close 24 15",
                                             "close 22 15"}));
    EXPECT_EQ(
        Messages(),
        (std::vector<Sent>{{27, 20, 7, t1000}, {27, 21, 7, t1000}, {27, 22, 7, t1000}, {19, -1, 0, t1000}}));
    EXPECT_EQ(Interval().m_LastRouterHHRecordSent, static_cast<int32_t>(t1000));

    output.sent.clear();
    log.clear();
    const uint32_t t1015 = Dos(2026, 6, 17, 10, 15);
    Change(Dos(2026, 6, 17, 10, 30));
    EXPECT_EQ(log, (std::vector<std::string>{"close 20 15", "close 21 15", "close 23 15", "close 24 15",
                                             "close 22 15", "close 9 15", "close 14 15", "close 7 15"}));
    EXPECT_EQ(Messages(), (std::vector<Sent>{{27, 20, 7, t1015},
                                             {27, 9, 7, t1000},
                                             {27, 14, 7, t1000},
                                             {27, 21, 7, t1015},
                                             {27, 7, 7, t1000},
                                             {27, 22, 7, t1015},
                                             {19, -1, 0, t1015}}));
    EXPECT_EQ(Interval().m_HHDateTime, static_cast<int32_t>(Dos(2026, 6, 17, 10, 30)));
}

// The logger not ready: only the skill groups (the router takes their data) and the peripheral go, the
// peripheral's mask without the logger; and the peripheral asks itself for the last two hours.
TEST_F(IntervalCycleTest, WithoutTheLoggerOnlyRouterTablesGoAndThePeripheralAsksItselfForTheData) {
    block->SetRouterUsesSkillGroupData(1);
    MissingDataThread::RefuseStarts(true);
    Change(Dos(2026, 6, 17, 10, 2));
    Change(Dos(2026, 6, 17, 10, 31));
    MissingDataThread::RefuseStarts(false);
    const uint32_t t1000 = Dos(2026, 6, 17, 10, 0);
    EXPECT_EQ(Messages(), (std::vector<Sent>{{27, 20, 7, t1000}, {27, 22, 3, t1000}, {19, -1, 0, t1000}}));
    const PeripheralMissingRequest queued = Interval().Request(PeripheralInterval::kQueuedLogger);
    EXPECT_EQ(queued.flags, 5);
    EXPECT_EQ(queued.peripheralID, 5000);
    EXPECT_EQ(queued.dateTime, Dos(2026, 6, 17, 8, 0));
    EXPECT_EQ(queued.tableMask, 0xFFFFFFFFu);
    EXPECT_EQ(Interval().m_LoggerReadyToReceive, 0);
}

// A change of the configured length from 30 to 15 minutes: the half hour that is open closes with 30
// minutes; the new length holds from the next half hour on.
TEST_F(IntervalCycleTest, ALengthChangeTakesEffectAfterTheNextHalfHourClosed) {
    Interval().m_LoggerReadyToReceive = 1;
    Change(Dos(2026, 6, 17, 10, 2));
    EXPECT_EQ(Interval().m_CurHistIntervalTime, 30);
    block->SetHistoricalReportingInterval(15);
    log.clear();
    Change(Dos(2026, 6, 17, 10, 20));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(log.empty());
    Change(Dos(2026, 6, 17, 10, 30));
    EXPECT_EQ(log.front(), "close 20 30");
    EXPECT_EQ(Interval().m_CurHistIntervalTime, 15);
    log.clear();
    output.sent.clear();
    Change(Dos(2026, 6, 17, 10, 45));
    EXPECT_EQ(log, (std::vector<std::string>{"close 20 15", "close 21 15", "close 23 15", "close 24 15",
                                             "close 22 15"}));
    EXPECT_EQ(Interval().m_CurIntervalBucket, 43);
}

// Without the PD service the tables are built and written, nothing is sent, and no completion goes.
TEST_F(IntervalCycleTest, WithoutThePDServiceNothingIsSent) {
    pd.active = false;
    MissingDataThread::RefuseStarts(true);
    Change(Dos(2026, 6, 17, 10, 2));
    log.clear();
    Change(Dos(2026, 6, 17, 10, 30));
    MissingDataThread::RefuseStarts(false);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(log.size(), 8u);
    EXPECT_FALSE(Interval().Request(PeripheralInterval::kQueuedLogger).Empty());
}

// The statistics' re-initialisation (a reset of the peripheral's data) closes the current interval again
// with its own values: the interval tables close, the half-hour tables do not, nothing is sent and the
// peripheral stays in its interval. Before the first time change there is nothing to close.
TEST_F(IntervalCycleTest, TheStatisticsReinitialisationClosesTheCurrentIntervalAgainWithoutSending) {
    Interval().m_LoggerReadyToReceive = 1;
    IntervalPerformServices().AdvanceInterval(*peripheral);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Interval().m_CurIntervalBucket, PeripheralInterval::kNone);
    Change(Dos(2026, 6, 17, 10, 2));
    Change(Dos(2026, 6, 17, 10, 31));
    log.clear();
    output.sent.clear();
    IntervalPerformServices().AdvanceInterval(*peripheral);
    EXPECT_EQ(log, (std::vector<std::string>{"close 20 30", "close 21 30", "close 23 30", "close 24 30",
                                             "close 22 30"}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(tables.front()->lastClose.intervalIndex, 21);
    EXPECT_EQ(tables.front()->lastClose.intervalDateTime, Dos(2026, 6, 17, 10, 30));
    EXPECT_EQ(Interval().m_CurIntervalBucket, 21);
    EXPECT_EQ(Interval().m_CurHHBucket, 21);
    EXPECT_EQ(Interval().m_IntervalDateTime, static_cast<int32_t>(Dos(2026, 6, 17, 10, 30)));
}

// An interval index past the day's last raises its event and advances nothing.
TEST_F(IntervalCycleTest, AnIndexPastTheDayAdvancesNothing) {
    Change(Dos(2026, 6, 17, 10, 2));
    log.clear();
    interval_cycle::AdvanceInterval(*peripheral, Dos(2026, 6, 17, 10, 30), Dos(2026, 6, 17, 10, 30), 96, 21,
                                    true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Interval().m_CurIntervalBucket, 20);
}

// The TCD flush completion: sequence, peripheral, the minutes in force and the interval.
TEST_F(IntervalCycleTest, TheFlushCompletionCarriesSequencePeripheralMinutesAndInterval) {
    Change(Dos(2026, 6, 17, 10, 2));
    interval_cycle::SendFlushTCDCompleteInd(*peripheral, 77, 20, Dos(2026, 6, 17, 10, 0));
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].type, kPDFlushTCDCompleteInd);
    std::vector<uint8_t> expected(12, 0);
    platform::StoreU32(expected.data(), 77);
    platform::StoreU16(expected.data() + 4, 5000);
    platform::StoreU16(expected.data() + 6, 30);
    platform::StoreU32(expected.data() + 8, Dos(2026, 6, 17, 10, 0));
    EXPECT_EQ(output.sent[0].body, expected);
}

// The peripheral table's pass reports the interval length it is given (a switch to a new length at the
// boundary), else the length in force.
TEST_F(IntervalCycleTest, ThePeripheralTablesPassReportsTheLengthItIsGiven) {
    Change(Dos(2026, 6, 17, 10, 2));
    InstallRealTimeCycle();
    LongVariable& reported = peripheral_statistics::GlobalOf(*peripheral).GetWZUData()->m_histReportInterval;
    SendPeripheralRTDeltas(*peripheral, false, 15);
    EXPECT_EQ(reported.GetLong(), 15);
    SendPeripheralRTDeltas(*peripheral, false);
    EXPECT_EQ(reported.GetLong(), 30);
    for (int32_t type : {2, 4, 6, 8, 10, 13}) GetRealTimeTables().Remove(type);
    InstallPeripheralStatistics();
}

// The real-time peripheral table sent just before a boundary closes reports the configured length: at the
// half hour where a switch from 30 to 15 minutes takes effect it already says 15.
TEST_F(IntervalCycleTest, TheBoundarysRealTimePassReportsTheConfiguredLength) {
    Change(Dos(2026, 6, 17, 10, 2));
    InstallRealTimeCycle();
    block->SetHistoricalReportingInterval(15);
    output.sent.clear();
    Change(Dos(2026, 6, 17, 10, 30));
    std::vector<int32_t> lengths;
    for (const auto& m : output.sent) {
        if (m.type != wzu::CTRLR_TABLE_UPDATE_IND) continue;
        WZUMsg message;
        ASSERT_EQ(message.Open(kWZUPDRevision, m.body.data(), m.body.size(), wzu::CTRLR_TABLE_UPDATE_IND),
                  wzu::CTRLR_TABLE_UPDATE_IND);
        int table = 0;
        int32_t record = 0;
        WZUElement element;
        while (message.ReadNextUpdateElement(&table, &record, &element) == 1)
            if (table == wzu::PERIPHERAL_CONFIG_TABLE && element.id == wzu::PC_HISTORICAL_REPORTING_INTERVAL)
                lengths.push_back(element.value);
    }
    EXPECT_EQ(lengths, std::vector<int32_t>{15});
    for (int32_t type : {2, 4, 6, 8, 10, 13}) GetRealTimeTables().Remove(type);
    InstallPeripheralStatistics();
}

// The active QTF going out of service takes the peripheral-wide statistics offline (mode 0, status 64)
// and sends the peripheral table's deltas at once, so the central controller hears of it before the PD
// service goes down.
TEST_F(IntervalCycleTest, AQTFOutOfServiceSendsThePeripheralOffline) {
    Change(Dos(2026, 6, 17, 10, 2));
    InstallRealTimeCycle();
    PeripheralPerform& global = peripheral_statistics::GlobalOf(*peripheral);
    global.SetPeripheralMode(PeripheralPerform::PRIMARY_PROCESSOR);
    SendPeripheralRTDeltas(*peripheral, false);
    output.sent.clear();
    GetPeripheralReportingListeners().qtfOutOfService.Notify(*peripheral);
    EXPECT_EQ(global.GetPeripheralMode(), PeripheralPerform::PROCESSOR_OFFLINE);
    std::vector<std::pair<int, int32_t>> elements;
    for (const auto& m : output.sent) {
        if (m.type != wzu::CTRLR_TABLE_UPDATE_IND) continue;
        WZUMsg message;
        ASSERT_EQ(message.Open(kWZUPDRevision, m.body.data(), m.body.size(), wzu::CTRLR_TABLE_UPDATE_IND),
                  wzu::CTRLR_TABLE_UPDATE_IND);
        int table = 0;
        int32_t record = 0;
        WZUElement element;
        while (message.ReadNextUpdateElement(&table, &record, &element) == 1)
            if (table == wzu::PERIPHERAL_CONFIG_TABLE &&
                (element.id == wzu::PC_PERIPHERAL_MODE || element.id == wzu::PC_STATUS))
                elements.emplace_back(element.id, element.value);
    }
    EXPECT_EQ(elements,
              (std::vector<std::pair<int, int32_t>>{{wzu::PC_PERIPHERAL_MODE, 0}, {wzu::PC_STATUS, 64}}));
    for (int32_t type : {2, 4, 6, 8, 10, 13}) GetRealTimeTables().Remove(type);
    InstallPeripheralStatistics();
}

struct RecordingTimeReport : IntervalTimeReport {
    std::vector<std::pair<int32_t, bool>> reports;
    void PublishTimeReportEvent(uint64_t, int32_t, int32_t peripheralID, int32_t index,
                                bool midnight) override {
        if (peripheralID == 5000) reports.emplace_back(index, midnight);
    }
};

// Each interval's time report names the local interval of the day; the one that begins the day says so.
TEST_F(IntervalCycleTest, TheTimeReportNamesTheLocalIntervalAndTheNewDay) {
    RecordingTimeReport report;
    SetIntervalTimeReport(&report);
    Interval().m_LoggerReadyToReceive = 1;
    Change(Dos(2026, 6, 17, 23, 31));
    Change(Dos(2026, 6, 18, 0, 0));
    Change(Dos(2026, 6, 18, 0, 30));
    SetIntervalTimeReport(nullptr);
    EXPECT_EQ(report.reports, (std::vector<std::pair<int32_t, bool>>{{47, false}, {0, true}, {1, false}}));
}

// The local day follows the controller's zone delta (UTC minus local, 60 minutes here): the interval that
// begins at 01:00 UTC begins the local day.
TEST_F(IntervalCycleTest, TheLocalDayFollowsTheZoneDelta) {
    RecordingTimeReport report;
    SetIntervalTimeReport(&report);
    GetGlobalInformation()->SetCurrentTime(env.now, 60);
    Interval().m_LoggerReadyToReceive = 1;
    Change(Dos(2026, 6, 18, 0, 31));
    Change(Dos(2026, 6, 18, 1, 0));
    SetIntervalTimeReport(nullptr);
    EXPECT_EQ(report.reports, (std::vector<std::pair<int32_t, bool>>{{47, false}, {0, true}}));
    EXPECT_EQ(Interval().m_PeriphHalfHour, 0);
}

// The time report's trace gives the controller's UTC time to the millisecond, the zone delta, the local
// interval and whether the local day begins.
TEST_F(IntervalCycleTest, TheTimeReportTraceGivesTheUtcTimeAndTheZoneDelta) {
    platform::CalendarTime utc;
    utc.year = 2026;
    utc.month = 6;
    utc.day = 18;
    utc.hour = 1;
    utc.minute = 0;
    utc.second = 5;
    utc.millisecond = 250;
    uint64_t now = 0;
    ASSERT_TRUE(platform::CalendarToFileTime(utc, &now));
    GetGlobalInformation()->SetCurrentTime(now, 60);
    Interval().m_LoggerReadyToReceive = 1;
    Change(Dos(2026, 6, 18, 0, 31));
    Change(Dos(2026, 6, 18, 1, 0));
    EXPECT_TRUE(
        Traced("SendKqIntervalQEXMessage: Sending KqTime UTC (06/18/2026 01:00:05.250) tzDeltaInMin (60) "
               "Interval (47) Midnight rollover (0)"));
    EXPECT_TRUE(
        Traced("SendKqIntervalQEXMessage: Sending KqTime UTC (06/18/2026 01:00:05.250) tzDeltaInMin (60) "
               "Interval (0) Midnight rollover (1)"));
}

}  // namespace interval_cycle_test_local

namespace interval_cycle_test_local {

// The interval clock of the running programs: the peripheral's interval from its interval state.
struct PositionedClock : AgentIntervalClock {
    uint32_t GetIntervalDateTime(PeripheralBase& base) override {
        auto* p = dynamic_cast<Peripheral*>(&base);
        PeripheralInterval* interval = p != nullptr ? PeripheralInterval::Find(*p) : nullptr;
        return interval != nullptr ? static_cast<uint32_t>(interval->m_IntervalDateTime) : 0xFFFFFFFFu;
    }
};

struct ApplicationPathService : SwitchedPDService {
    bool applicationPath = false;
    bool HasActiveApplicationPath() override { return applicationPath; }
};

class InactiveTimeoutTest : public IntervalFixture {
  protected:
    void SetUp() override {
        IntervalFixture::SetUp();
        SetPeripheralDataService(&service);
        SetAgentIntervalClock(&clock);
        // The first temporary write of the peripheral table takes the first backup file (the peripheral's
        // pass counters start with it); the writer runs (an earlier test may have stopped it).
        DiskIO::Process().Start();
    }
    void TearDown() override {
        SetAgentIntervalClock(nullptr);
        IntervalFixture::TearDown();
    }
    // The (key, record) pairs of the peripheral's backup temporary file that the last snapshot took: the
    // peripheral table's selector word names it (1 the day-15 file, 0 the day-14 one).
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> VoiceTempRecords() {
        DiskIO::Process().WaitWritten(std::chrono::milliseconds(1000));
        constexpr int32_t kPeripheralTable = 10;
        const int32_t* selector = peripheral->TempFileSelector(kPeripheralTable);
        const uint32_t tag =
            selector != nullptr && *selector != 0 ? hist::kTempTagDay15 : hist::kTempTagDay14;
        std::ifstream in(dir.Path() + "/hist/" + hist::FileName("PRINT", 5000, tag), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
        for (size_t at = 8; at + 4 + 108 <= bytes.size(); at += 4 + 108)
            records.emplace_back(platform::LoadU32(bytes.data() + at),
                                 std::vector<uint8_t>(bytes.begin() + static_cast<long>(at + 4),
                                                      bytes.begin() + static_cast<long>(at + 4 + 108)));
        return records;
    }
    PositionedClock clock;
    ApplicationPathService service;
};

// The peripheral stays inactive in its 10:00 interval: its voice statistics write the interval's record
// (keyed by the interval the central controller's time placed it in, whatever the node's clock says) and
// the daily one to the peripheral's temporary file; the temporary files are to be restored without the
// routes'; its statistics are reset; its real-time timers stop unless an application path is active; its
// interval positions are cleared, and the next time change positions it afresh without sending anything.
TEST_F(InactiveTimeoutTest, TheVoiceIntervalIsKeptTheStatisticsResetAndThePositionsCleared) {
    for (const bool applicationPath : {false, true}) {
        SCOPED_TRACE(applicationPath);
        service.applicationPath = applicationPath;
        block->SetHistoricalReportingInterval(15);
        Change(Dos(2026, 6, 17, 10, 2));
        ASSERT_EQ(Interval().m_CurIntervalBucket, 40);
        real_time_cycle::ActivateRTCallBacks(*peripheral);
        ASSERT_NE(peripheral->GetTimer(PeripheralTimer::kTrunkState)->IsPending(), 0);
        services.log.clear();
        events.clear();
        output.sent.clear();

        interval_cycle::InactiveTimeout(*peripheral);

        const auto records = VoiceTempRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].first, Dos(2026, 6, 17, 10, 0));
        EXPECT_EQ(platform::LoadU32(records[0].second.data() + 84), 1u);  // the voice domain
        EXPECT_EQ(Interval().m_TempDataRecovered, 1);
        EXPECT_EQ(Interval().m_TempDataWithRoutes, 0);
        EXPECT_NE(std::find(events.begin(), events.end(), Peripheral::kEventPeripheralDataReset),
                  events.end());
        EXPECT_NE(std::find(services.log.begin(), services.log.end(), "ResetVoiceDomains(0)"),
                  services.log.end());
        EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kTrunkState)->IsPending() != 0, applicationPath);
        for (int32_t position :
             {Interval().m_HHDateTime, Interval().m_CurHHBucket, Interval().m_CurIntervalBucket,
              Interval().m_CurHistIntervalTime, Interval().m_IntervalDateTime})
            EXPECT_EQ(position, PeripheralInterval::kNone);

        Change(Dos(2026, 6, 17, 10, 20));
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(Interval().m_CurIntervalBucket, 41);
        EXPECT_EQ(Interval().m_CurHistIntervalTime, 15);
        real_time_cycle::DeActivateRTCallBacks(*peripheral);
    }
}

// qvo-tdm's media-routing peripheral (client type 47) stops its real-time reporting at the inactive
// time-out even while an application path is active.
TEST_F(InactiveTimeoutTest, TheTdmMediaRoutingPeripheralStopsItsRealTimeReporting) {
    env.settings.TVLFlavour = false;
    service.applicationPath = true;
    peripheral.reset();
    peripheral = std::make_unique<Peripheral>(5000, "MR1", 47);
    peripheral_statistics::PerformOf(*peripheral, 1, true)->ActivatePDService();
    real_time_cycle::ActivateRTCallBacks(*peripheral);
    ASSERT_NE(peripheral->GetTimer(PeripheralTimer::kTrunkState)->IsPending(), 0);
    interval_cycle::InactiveTimeout(*peripheral);
    EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kTrunkState)->IsPending(), 0);
}

// qvo-tdm's media-routing peripheral keeps the interval of every MRD at the inactive time-out: each MRD's
// interval and daily records follow the ones before in the one temporary file; the other client types keep
// the voice MRD's alone.
TEST_F(InactiveTimeoutTest, TheTdmMediaRoutingPeripheralKeepsEveryMRDsInterval) {
    env.settings.TVLFlavour = false;
    for (const int32_t clientType : {47, 12}) {
        SCOPED_TRACE(clientType);
        peripheral.reset();
        peripheral = std::make_unique<Peripheral>(5000, "MR1", clientType);
        for (const int32_t mrd : {1, 5}) peripheral_statistics::PerformOf(*peripheral, mrd, true);
        Change(Dos(2026, 6, 17, 10, 2));
        interval_cycle::InactiveTimeout(*peripheral);
        const auto records = VoiceTempRecords();
        std::vector<uint32_t> domains;
        for (const auto& record : records) domains.push_back(platform::LoadU32(record.second.data() + 84));
        if (clientType == 47) {
            EXPECT_EQ(domains, (std::vector<uint32_t>{1, 1, 5, 5}));
        } else {
            EXPECT_EQ(domains, (std::vector<uint32_t>{1, 1}));
        }
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].first, Dos(2026, 6, 17, 10, 0));
    }
}

}  // namespace interval_cycle_test_local
