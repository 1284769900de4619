#include "reporting/interval/missing_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/tables/service_perform.h"
#include "platform/byte_order.h"
#include "reporting/hist/hist_file.h"
#include "reporting/interval/interval_install.h"
#include "reporting/interval/interval_test_support.h"
#include "reporting/interval/missing_data_thread.h"
#include "statistics/service/service_statistics_provider.h"

namespace missing_data_test_local {

using namespace interval_test;

PeripheralMissingRequest Request(uint8_t flags, uint32_t from, uint32_t mask = 0xFFFFFFFFu) {
    PeripheralMissingRequest request;
    request.count = 1;
    request.flags = static_cast<uint8_t>(flags | PeripheralMissingRequest::kPeripheral);
    request.physicalControllerID = 7;
    request.peripheralID = 5000;
    request.dateTime = from;
    request.tableMask = mask;
    return request;
}

class MissingDataTest : public IntervalFixture {
  protected:
    void SetUp() override {
        IntervalFixture::SetUp();
        MissingDataThread::RefuseStarts(true);
        MissingDataThread::SetPoster([this](int32_t type, const uint8_t* body, size_t length) {
            std::lock_guard<std::mutex> guard(lock);
            posted.push_back({type, std::vector<uint8_t>(body, body + length)});
        });
        MissingDataThread::SetClock([] { return Dos(2026, 6, 17, 11, 10); });
    }
    void TearDown() override {
        MissingDataThread::RefuseStarts(false);
        MissingDataThread::SetPoster(nullptr);
        MissingDataThread::SetClock(nullptr);
        IntervalFixture::TearDown();
    }
    bool SideA() const { return GetGlobalInformation()->IsSideA() != 0; }
    // Plants one record of a history kind for the peripheral, keyed by its interval.
    void Plant(int32_t kind, uint32_t key, uint8_t mark) {
        HistFile file;
        ASSERT_TRUE(file.SetTable(kind, 5000));
        ASSERT_TRUE(file.Open(key, HistFile::kAppend));
        std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordLength()), 0);
        record[20] = mark;
        ASSERT_TRUE(file.WriteNextRecord(record.data(), static_cast<int32_t>(record.size()), key));
    }
    // "mask table date count" of each type-5 message, then "end side restore" of the type-9 one.
    std::vector<std::string> Posted() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        for (const auto& [type, body] : posted) {
            if (type >= 10 && type <= 14) {
                // A record stream's history: {u16 peripheral id, u16 0, u32 count} and the records.
                out.push_back("stream " + std::to_string(type) + " " +
                              std::to_string(platform::LoadU16(body.data())) + " " +
                              std::to_string(platform::LoadU32(body.data() + 4)) + " " +
                              std::to_string(body.size()));
                continue;
            }
            if (type == 9) {
                out.push_back("end " + std::to_string(platform::LoadU32(body.data())) + " " +
                              std::to_string(platform::LoadU32(body.data() + 4)) + " " +
                              std::to_string(platform::LoadU32(body.data() + 8)));
                continue;
            }
            WZUMsg message;
            EXPECT_NE(message.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()), 27), 0);
            int table = 0, records = 0, size = kMaxWZUHHRecordSize;
            uint8_t record[kMaxWZUHHRecordSize];
            while (message.ReadNextHHRecord(&table, record, &size) == 1) {
                ++records;
                size = kMaxWZUHHRecordSize;
            }
            out.push_back(std::to_string(body[1]) + " " + std::to_string(message.GetHHTableType()) + " " +
                          std::to_string(message.GetDateTime() == Dos(2026, 6, 17, 10, 30) ? 1030 : 1100) +
                          " " + std::to_string(records));
        }
        return out;
    }

    std::mutex lock;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> posted;
};

// A request whose thread cannot start stays queued; a newer one of the same source replaces it; a logger
// request suspends the logger. The end of the thread resumes the logger after a logger request, clears a
// queued request equal to the one served and serves the next (restore before router before logger).
TEST_F(MissingDataTest, RequestsWaitPerSourceAndTheThreadEndServesTheNext) {
    PeripheralInterval& interval = Interval();
    interval.m_LoggerReadyToReceive = 1;
    missing_data::ProcessGetMissingDataInd(*peripheral, Request(4, Dos(2026, 6, 17, 9, 0)));
    EXPECT_EQ(interval.m_LoggerReadyToReceive, 0);
    EXPECT_EQ(interval.Request(PeripheralInterval::kQueuedLogger), Request(4, Dos(2026, 6, 17, 9, 0)));
    EXPECT_TRUE(interval.Request(PeripheralInterval::kCurrent).Empty());

    // A thread serves a logger request: two more logger requests leave the newer queued, a router one
    // and a restore their own slots.
    interval.m_MissingThreadRunning = 1;
    interval.SetRequest(PeripheralInterval::kCurrent, Request(4, Dos(2026, 6, 17, 9, 0)));
    missing_data::ProcessGetMissingDataInd(*peripheral, Request(4, Dos(2026, 6, 17, 9, 30)));
    missing_data::ProcessGetMissingDataInd(*peripheral, Request(2, Dos(2026, 6, 17, 8, 0)));
    missing_data::ProcessGetMissingDataInd(*peripheral, Request(0, Dos(2026, 6, 17, 10, 0)));
    EXPECT_EQ(interval.Request(PeripheralInterval::kQueuedLogger), Request(4, Dos(2026, 6, 17, 9, 30)));
    EXPECT_TRUE(missing_data::RecordsSuspended(*peripheral));
    EXPECT_TRUE(missing_data::RouterRequestPending(*peripheral));

    // The end of another run changes nothing.
    missing_data::MissingHHThreadTerminated(*peripheral, SideA(), false, 5);
    EXPECT_EQ(interval.m_LoggerReadyToReceive, 0);
    missing_data::MissingHHThreadTerminated(*peripheral, SideA(), false, 0);
    EXPECT_EQ(interval.m_LoggerReadyToReceive, 1);
    // The restore came first (its thread could not start: it waits again).
    EXPECT_FALSE(interval.Request(PeripheralInterval::kQueuedRestore).Empty());
    EXPECT_FALSE(interval.Request(PeripheralInterval::kQueuedRouter).Empty());

    // A queued request equal to the one served is cleared, not served again.
    interval.m_MissingThreadRunning = 1;
    interval.SetRequest(PeripheralInterval::kCurrent, Request(2, Dos(2026, 6, 17, 8, 0)));
    interval.ClearRequest(PeripheralInterval::kQueuedRestore);
    interval.ClearRequest(PeripheralInterval::kQueuedLogger);
    missing_data::MissingHHThreadTerminated(*peripheral, SideA(), false, 0);
    EXPECT_TRUE(interval.Request(PeripheralInterval::kQueuedRouter).Empty());
    EXPECT_TRUE(interval.Request(PeripheralInterval::kCurrent).Empty());
}

// A logger request from 10:00 with 30-minute intervals: the windows from 10:30 on, up to the present, each
// window's tables in order (skill groups, agent skill groups, the peripheral), records before the first
// window left out; then the end message. A router request takes no agent table.
TEST_F(MissingDataTest, TheThreadReplaysTheHistoryFilesWindowByWindow) {
    Plant(hist::kSGINT, Dos(2026, 6, 17, 10, 0), 1);
    Plant(hist::kSGINT, Dos(2026, 6, 17, 10, 30), 2);
    Plant(hist::kSGINT, Dos(2026, 6, 17, 10, 30), 3);
    Plant(hist::kSGINT, Dos(2026, 6, 17, 11, 0), 4);
    Plant(hist::kASGINT, Dos(2026, 6, 17, 10, 30), 5);
    Plant(hist::kPRINT, Dos(2026, 6, 17, 10, 30), 6);
    Plant(hist::kPRINT, Dos(2026, 6, 17, 11, 0), 7);
    std::atomic<bool> active{true};
    std::atomic<int32_t> minutes{30};
    MissingDataThread::Job job;
    job.peripheralID = 5000;
    job.physicalControllerID = 7;
    job.request = Request(4, Dos(2026, 6, 17, 10, 0));
    job.sideA = true;
    MissingDataThread(active, minutes, job).Run();
    EXPECT_EQ(Posted(), (std::vector<std::string>{"5 20 1030 2", "5 23 1030 1", "5 22 1030 1", "5 20 1100 1",
                                                  "5 22 1100 1", "end 5000 1 0"}));

    posted.clear();
    job.request = Request(2, Dos(2026, 6, 17, 10, 0));
    job.sideA = false;
    MissingDataThread(active, minutes, job).Run();
    EXPECT_EQ(Posted(), (std::vector<std::string>{"3 20 1030 2", "3 22 1030 1", "3 20 1100 1", "3 22 1100 1",
                                                  "end 5000 0 0"}));

    // With the missing-data trace flag each table of a window traces its first and last record sent.
    EXPECT_EQ(TraceCount("SendMissingIntRecords - HH start: PID 5000 table_type 20 "), 0);
    job.traceMissingData = true;
    MissingDataThread(active, minutes, job).Run();
    EXPECT_EQ(TraceCount("SendMissingIntRecords - HH start: PID 5000 table_type 20 "), 2);
    EXPECT_EQ(TraceCount("SendMissingIntRecords - HH end\t: PID 5000 table_type 22 "), 2);
}

// A logger request also replays the record streams' history files of each window, before the peripheral
// table: agent logout (kind 10), agent skill-group logout (11), agent state trace (12), agent event detail
// (14), then TCD (13), each as its class-6 type (the TCD as 14, the agent event detail as 13) with the
// peripheral id and the record count before the records; only the kinds the mask asks for. A router request
// replays none of them.
TEST_F(MissingDataTest, ALoggerRequestReplaysTheRecordStreamsHistoryWindowByWindow) {
    auto plant = [](int32_t kind, uint32_t key, int32_t length) {
        HistFile file;
        ASSERT_TRUE(file.SetTable(kind, 5000));
        ASSERT_TRUE(file.Open(key, HistFile::kAppend));
        const std::vector<uint8_t> record(static_cast<size_t>(length), 0x5A);
        ASSERT_TRUE(file.WriteNextRecord(record.data(), length, key));
    };
    plant(hist::kTCD, Dos(2026, 6, 17, 10, 0), 30);  // before the first window
    plant(hist::kTCD, Dos(2026, 6, 17, 10, 30), 30);
    plant(hist::kTCD, Dos(2026, 6, 17, 10, 40), 50);
    plant(hist::kAED, Dos(2026, 6, 17, 10, 45), 20);
    plant(hist::kAGENTSTATE, Dos(2026, 6, 17, 11, 0), 56);
    plant(hist::kAGENTLOGOUT, Dos(2026, 6, 17, 11, 5), 36);
    Plant(hist::kPRINT, Dos(2026, 6, 17, 10, 30), 6);
    std::atomic<bool> active{true};
    std::atomic<int32_t> minutes{30};
    MissingDataThread::Job job;
    job.peripheralID = 5000;
    job.physicalControllerID = 7;
    job.request = Request(4, Dos(2026, 6, 17, 10, 0));
    MissingDataThread(active, minutes, job).Run();
    EXPECT_EQ(Posted(),
              (std::vector<std::string>{"stream 13 5000 1 28", "stream 14 5000 2 88", "5 22 1030 1",
                                        "stream 10 5000 1 44", "stream 12 5000 1 64", "end 5000 1 0"}));

    // Without the agent state trace's bit; a router request takes none.
    posted.clear();
    job.request = Request(4, Dos(2026, 6, 17, 10, 30), 0xFFFFFFFFu & ~0x400u);
    MissingDataThread(active, minutes, job).Run();
    EXPECT_EQ(Posted(), (std::vector<std::string>{"stream 10 5000 1 44", "end 5000 1 0"}));
    posted.clear();
    job.request = Request(2, Dos(2026, 6, 17, 10, 0));
    MissingDataThread(active, minutes, job).Run();
    EXPECT_EQ(Posted(), (std::vector<std::string>{"3 22 1030 1", "end 5000 1 0"}));
}

// A restore after a restart: the newer temporary snapshot of each table becomes the restored file, and each
// of its interval records goes back alone with the destination mask 1, the daily record after it with 9
// (agent tables keep no daily record); then the end message marks the restore.
TEST_F(MissingDataTest, ARestoreSendsTheNewestTemporaryRecordsOneByOne) {
    const uint32_t interval = Dos(2026, 6, 17, 10, 30);
    for (const auto& [kind, tag] :
         {std::pair{hist::kSGINT, hist::kTempTagDay15}, {hist::kPRINT, hist::kTempTagDay14}}) {
        HistFile file;
        ASSERT_TRUE(file.SetTable(kind, 5000));
        ASSERT_TRUE(file.Open(tag, HistFile::kRewrite));
        std::vector<uint8_t> record(static_cast<size_t>(file.GetRecordLength()), 0);
        ASSERT_TRUE(file.WriteNextRecord(record.data(), static_cast<int32_t>(record.size()), interval));
        ASSERT_TRUE(
            file.WriteNextRecord(record.data(), static_cast<int32_t>(record.size()), Dos(2026, 6, 17, 0, 0)));
    }
    std::atomic<bool> active{true};
    std::atomic<int32_t> minutes{30};
    MissingDataThread::Job job;
    job.peripheralID = 5000;
    job.physicalControllerID = 7;
    job.request = Request(0, 0);
    job.restoreTempFiles = true;
    MissingDataThread(active, minutes, job).Run();
    const std::vector<std::string> posted = Posted();
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0], "1 20 1030 1");
    EXPECT_EQ(posted[1].substr(0, 5), "9 20 ");
    EXPECT_EQ(posted[2], "1 22 1030 1");
    EXPECT_EQ(posted[3].substr(0, 5), "9 22 ");
    EXPECT_EQ(posted[4], "end 5000 1 1");
    // Each record is traced as it goes.
    EXPECT_EQ(
        TraceCount("SendRestoreIntRecords - Restoring Temp Data Interval start: PID 5000 table_type 20 "), 1);
    EXPECT_EQ(
        TraceCount("SendRestoreIntRecords - Restoring Daily Data Interval start: PID 5000 table_type 22 "),
        1);
}

// While a restore is queued the closed interval's records stay in their objects and nothing goes out; the
// end of the restore sends them in the table order, then the completion of that interval.
TEST_F(MissingDataTest, ARestoreHoldsTheIntervalBackAndItsEndSendsIt) {
    Interval().m_LoggerReadyToReceive = 1;
    Change(Dos(2026, 6, 17, 10, 2));
    missing_data::ProcessGetMissingDataInd(*peripheral, Request(0, 0));
    ASSERT_FALSE(Interval().Request(PeripheralInterval::kQueuedRestore).Empty());
    Change(Dos(2026, 6, 17, 10, 30));
    EXPECT_TRUE(Messages().empty());

    // The restore runs, then ends.
    Interval().ClearRequest(PeripheralInterval::kQueuedRestore);
    Interval().SetRequest(PeripheralInterval::kCurrent, Request(0, 0));
    Interval().m_MissingThreadRunning = 1;
    missing_data::MissingHHThreadTerminated(*peripheral, SideA(), true, 0);
    const uint32_t t1000 = Dos(2026, 6, 17, 10, 0);
    EXPECT_EQ(Messages(), (std::vector<Sent>{{27, 20, 5, t1000},
                                             {27, 9, 7, t1000},
                                             {27, 14, 7, t1000},
                                             {27, 21, 7, t1000},
                                             {27, 7, 7, t1000},
                                             {27, 22, 7, t1000},
                                             {19, -1, 0, t1000}}));
    EXPECT_EQ(Interval().m_LastRouterHHRecordSent, static_cast<int32_t>(t1000));
    EXPECT_FALSE(missing_data::RecordsSuspended(*peripheral));
}

// Restored records back on the main thread: the router's peripheral records mark the last interval it got;
// temporary data of the current interval and daily data go to their tables' objects.
TEST_F(MissingDataTest, RestoredRecordsReachTheirObjectsOrMarkTheRouter) {
    Change(Dos(2026, 6, 17, 10, 2));
    log.clear();
    const uint32_t current = Dos(2026, 6, 17, 10, 0);
    auto body = [&](uint8_t mask, int table) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        message.InitCtrlrHHMsg(kWZUPDRevision, 7, mask, 5000, table, current, buffer, kWZUMsgBufferLength,
                               30);
        std::vector<uint8_t> record(static_cast<size_t>(WZUHHRecordSize(kWZUPDRevision, table)), 0);
        message.AddHHRecord(table, record.data(), static_cast<int>(record.size()));
        return std::vector<uint8_t>(buffer, buffer + message.GetMsgLength());
    };
    std::vector<uint8_t> router = body(3, 22);
    missing_data::ProcessRestoredIntRecord(*peripheral, router.data(), router.size());
    EXPECT_EQ(Interval().m_LastRouterHHRecordSent, static_cast<int32_t>(current));
    EXPECT_TRUE(log.empty());
    std::vector<uint8_t> temp = body(1, 9);
    missing_data::ProcessRestoredIntRecord(*peripheral, temp.data(), temp.size());
    std::vector<uint8_t> daily = body(9, 9);
    missing_data::ProcessRestoredIntRecord(*peripheral, daily.data(), daily.size());
    EXPECT_EQ(log, (std::vector<std::string>{"restore 9 " + std::to_string(current) + " 40",
                                             "daily 9 " + std::to_string(current) + " 40"}));
    // A body that does not read is dropped.
    missing_data::ProcessRestoredIntRecord(*peripheral, temp.data(), 3);
    EXPECT_EQ(log.size(), 2u);
}

// A service's temporary record restored at a restart (mask 1, the interval in progress) reaches the
// service found by the record's skill target ID, and joins its interval when that closes.
TEST_F(MissingDataTest, ARestoredServiceRecordJoinsItsServicesInterval) {
    InstallServiceStatisticsProvider();
    GetIntervalTables().Remove(interval_tables::kServiceInterval);
    RegisterStatisticsIntervalTables();
    config_rows_test::Row row;
    row.I32(7001).I32(301).I32(0).I32(20).U8(1).U8(0).U16(5000).U16(0).I32(1);
    row.U8(0).U8(0).Str("").Str("").Str("svc").Str("").Str("PR1");
    const uint8_t* cursor = row.bytes.data();
    config_rows::ServiceConfigRecord config;
    ASSERT_TRUE(config_rows::ServiceConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), config,
                                                       config_rows::DefaultRowReporter()));
    ApplyServiceRow(peripheral->GetTables(), nullptr, *peripheral, 5000, config);
    ServicePerform* service = peripheral->GetTables().FindService(7001);
    ASSERT_NE(service, nullptr);
    Change(Dos(2026, 6, 17, 10, 2));
    const uint32_t current = Dos(2026, 6, 17, 10, 0);
    uint8_t buffer[kWZUMsgBufferLength] = {};
    WZUMsg message;
    message.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5000, interval_tables::kServiceInterval, current, buffer,
                           kWZUMsgBufferLength, 30);
    uint8_t record[268] = {};
    platform::StoreU32(record + 12, 7001);
    platform::StoreU32(record + 24, 3);  // calls offered
    ASSERT_EQ(message.AddHHRecord(interval_tables::kServiceInterval, record, sizeof record), 0);
    missing_data::ProcessRestoredIntRecord(*peripheral, buffer, message.GetMsgLength());
    ServiceStatistics* statistics = service_statistics::StatisticsOf(*service);
    ASSERT_NE(statistics, nullptr);
    EXPECT_EQ(statistics->interval.GetRestoreDateTime(), static_cast<int32_t>(current));
    ASSERT_NE(statistics->interval.GetRestoreData(), nullptr);
    EXPECT_EQ(statistics->interval.GetRestoreData()->m_CallsOfferedHalf.GetLong(), 3);
    // The half hour's close reports the service's record and stamps the service with its date-time.
    Interval().m_LoggerReadyToReceive = 1;
    Change(Dos(2026, 6, 17, 10, 31));
    EXPECT_EQ(service->GetLastHHUpdateTime(), static_cast<int32_t>(current));
    peripheral.reset();
    UninstallServiceStatisticsProvider();
}

}  // namespace missing_data_test_local

namespace missing_data_test_local {

// A router's request for daily data: every table's daily records go straight to the central controller as
// CTRLR_TABLE_UPDATE_DAILY_IND (36) with the router's mask (3), in the table order, dated by their daily
// start; then the thread replays the windows.
TEST_F(MissingDataTest, ARoutersDailyRequestSendsTheDailyRecordsInTableOrder) {
    const uint32_t start = Dos(2026, 6, 17, 0, 0);
    for (const auto& table : tables) table->dailyStart = start;
    missing_data::SendMissingDailyData(*peripheral);
    std::vector<Sent> daily;
    for (const Sent& sent : Messages())
        if (sent.type == kPDCtrlrTableUpdateDailyInd) daily.push_back(sent);
    EXPECT_EQ(daily, (std::vector<Sent>{{36, 20, 3, start},
                                        {36, 9, 3, start},
                                        {36, 14, 3, start},
                                        {36, 21, 3, start},
                                        {36, 7, 3, start},
                                        {36, 23, 3, start},
                                        {36, 24, 3, start},
                                        {36, 22, 3, start}}));
    // Without the PD service nothing goes.
    output.sent.clear();
    pd.active = false;
    missing_data::SendMissingDailyData(*peripheral);
    EXPECT_TRUE(Messages().empty());
}

// The records of a replayed body that go on to the central controller: a record whose object is gone is
// left out (the body is rebuilt with the same header); a body whose objects all exist goes unchanged; none
// left, nothing goes.
TEST_F(MissingDataTest, ReplayedRecordsOfDeletedObjectsAreNotRelayed) {
    const uint32_t at = Dos(2026, 6, 17, 10, 30);
    auto body = [&](std::vector<uint32_t> ids) {
        std::vector<uint8_t> buffer(kWZUMsgBufferLength + 1, 0);
        WZUMsg message;
        message.InitCtrlrHHMsg(kWZUPDRevision, 7, 5, 5000, 21, at, buffer.data(), kWZUMsgBufferLength, 30);
        for (uint32_t id : ids) {
            std::vector<uint8_t> record(static_cast<size_t>(WZUHHRecordSize(kWZUPDRevision, 21)), 0);
            platform::StoreU32(record.data() + 40, id);
            message.AddHHRecord(21, record.data(), static_cast<int>(record.size()));
        }
        buffer.resize(message.GetMsgLength());
        return buffer;
    };
    RecordingTable* services = static_cast<RecordingTable*>(GetIntervalTables().Find(21));
    services->gone = 2;
    std::vector<uint8_t> all = body({1, 3});
    EXPECT_EQ(missing_data::FilterRelayedRecords(*peripheral, all.data(), all.size()), all.size());
    std::vector<uint8_t> some = body({1, 2, 3});
    const std::vector<uint8_t> kept = body({1, 3});
    const size_t length = missing_data::FilterRelayedRecords(*peripheral, some.data(), some.size());
    ASSERT_EQ(length, kept.size());
    EXPECT_EQ(std::vector<uint8_t>(some.begin(), some.begin() + static_cast<std::ptrdiff_t>(length)), kept);
    std::vector<uint8_t> none = body({2});
    EXPECT_EQ(missing_data::FilterRelayedRecords(*peripheral, none.data(), none.size()), 0u);
}

}  // namespace missing_data_test_local
