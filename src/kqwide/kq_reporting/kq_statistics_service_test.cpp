#include "kqwide/kq_reporting/kq_statistics_service.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/kq_reporting/kq_statistics_test_support.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "statistics/kq_statistics/kq_real_time.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/perf_test_support.h"

namespace kq_statistics_service_test_local {

using kq_statistics_test::Members;
using perf_test::At;

constexpr int32_t kController = 7;

// A message read back: PD or class 6 type, header flags and table, date-time, the first word of each
// record; or the raw body of any other message.
struct Message {
    int32_t type = 0;
    int flags = -1;
    int table = -1;
    uint32_t dateTime = 0;
    std::vector<int32_t> ids;
    std::vector<uint8_t> body;
};

Message Read(int32_t type, const uint8_t* body, uint32_t length, bool halfHour) {
    Message m;
    m.type = type;
    m.body.assign(body, body + length);
    if (!halfHour) return m;
    WZUMsg reader;
    EXPECT_EQ(reader.Open(kWZUPDRevision, body, length, 27), 27);
    m.flags = body[1];
    m.table = body[7];
    m.dateTime = reader.GetDateTime();
    uint8_t record[kMaxWZUHHRecordSize] = {};
    int size = sizeof record;
    int table = 0;
    while (reader.ReadNextHHRecord(&table, record, &size) == 1) {
        m.ids.push_back(static_cast<int32_t>(platform::LoadU32(record)));
        size = sizeof record;
    }
    return m;
}

// The writer of the program with the messages to the central controller kept: its history and temp
// records go to the process's disk writer, into the test's runtime directory.
class KeptWriter : public KQStatisticsWriter {
  public:
    std::vector<Message> sent;
    void SendPD(int32_t type, const uint8_t* body, uint32_t length) override {
        sent.push_back(Read(type, body, length, type == 27));
    }
};

class Starter : public MissingHHThreadStarter {
  public:
    std::vector<MissingHHJob> started;
    bool Start(const MissingHHJob& job) override {
        started.push_back(job);
        return true;
    }
};

class FakeClock : public MissingHHClock {
  public:
    uint32_t now = 0;
    int32_t slept = 0;
    uint32_t NowDosDateTime() override { return now; }
    void SleepMs(int32_t ms) override { slept += ms; }
};

class Sink : public MissingHHSink {
  public:
    std::vector<Message> sent;
    void SendToSelf(int32_t type, const uint8_t* body, uint32_t length) override {
        sent.push_back(Read(type, body, length, type == kMissingDataSelfType));
    }
};

// A route of the KQ as the route statistics will offer it: its record is its id and the half hour it
// closed; a held-back half hour is kept until taken.
class FakeRoute : public KQRoute {
  public:
    FakeRoute(int32_t id, bool shared) : m_ID(id), m_Shared(shared) {}
    int32_t RouteID() const override { return m_ID; }
    bool IsShared() const override { return m_Shared; }
    void SelectNextHHBucket(int32_t, int32_t, uint32_t dateTime) override {
        m_Closing = m_Current, m_Current = dateTime;
    }
    void ConstructWZUIntervalRecord(uint8_t* record) override {
        std::fill(record, record + kRouteRecordSize, uint8_t{0});
        platform::StoreU32(record, static_cast<uint32_t>(m_ID));
        platform::StoreU32(record + 4, m_Closing);
    }
    void SaveHHData(uint32_t dateTime) override { m_Past = dateTime; }
    void SetLastHHUpdateTime(uint32_t dateTime) override { lastUpdate = dateTime; }
    uint32_t GetPastHHDateTime() override { return m_Past; }
    void RestoreTmpData(uint32_t dateTime, const uint8_t* record) override {
        restored.emplace_back(dateTime, static_cast<int32_t>(platform::LoadU32(record + 4)));
    }
    bool TakePastHHRecord(uint8_t* record) override {
        if (m_Past == 0xFFFFFFFFu) return false;
        ConstructWZUIntervalRecord(record);
        m_Past = 0xFFFFFFFFu;
        return true;
    }
    uint32_t lastUpdate = 0;
    std::vector<std::pair<uint32_t, int32_t>> restored;  // date-time, second word of each restored record

  private:
    int32_t m_ID;
    bool m_Shared;
    uint32_t m_Current = 0;
    uint32_t m_Closing = 0;
    uint32_t m_Past = 0xFFFFFFFFu;
};

class FakeRoutes : public KQRoutes {
  public:
    FakeRoute shared{7, true};
    FakeRoute own{8, false};
    std::vector<KQRoute*> ConfiguredRoutes(QVOCtrlBlock&) override { return {&shared, &own}; }
};

std::array<uint8_t, 16> Request(uint8_t flags, uint32_t dateTime, uint32_t mask) {
    MissingDataRequest r;
    r.count = 1;
    r.flags = flags;
    r.physicalControllerID = kController;
    r.dateTime = dateTime;
    r.tableMask = mask;
    return r.Bytes();
}

// The half-hour date-time (element 2) of a controller-table update (PD 24), 0 when it has none.
uint32_t ControllerHalfHour(const Message& m) {
    if (m.type != 24) return 0;
    for (int type : {24, 25}) {
        WZUMsg message;
        if (message.Open(kWZUPDRevision, m.body.data(), static_cast<uint32_t>(m.body.size()), type) != type)
            continue;
        int table = 0;
        int32_t record = 0;
        WZUElement element{};
        while (message.ReadNextUpdateElement(&table, &record, &element) == 1) {
            if (table == 15 && element.id == 2) return static_cast<uint32_t>(element.value);
        }
    }
    return 0;
}

class KQStatisticsServiceTest : public perf_test::PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        DiskIO::Process().Start();
        SetKQStatisticsOutput(&writer);
        SetNetworkTrunkGroupMembers(&members);
        SetKQRoutes(&routes);
        block = GetGlobalInformation()->GetQVOCtrlBlock();
        block->SetPhysicalControllerID(kController);
        block->SetCDServiceStatus(1);
        block->SetLoggerReadyToReceive(1);
        // Group 10 on two peripherals (shared), group 11 on one (its peripheral reports it).
        for (int32_t id : {10, 11}) NetworkTrunkGroups::Configure(*block, 1, id, kAnyPeripheral, 0);
        NetworkTrunkGroups::Find(*block, 10)->AddPeripheralTrunkGroup(1, 1, 1);
        NetworkTrunkGroups::Find(*block, 10)->AddPeripheralTrunkGroup(2, 2, 1);
        NetworkTrunkGroups::Find(*block, 11)->AddPeripheralTrunkGroup(3, 1, 2);
    }
    void TearDown() override {
        DiskIO::Process().Stop();
        NetworkTrunkGroups::RemoveAll(*block);
        SetNetworkTrunkGroupMembers(nullptr);
        SetKQRoutes(nullptr);
        SetKQStatisticsOutput(nullptr);
        platform::SetRuntimeDir("");
        PerfTest::TearDown();
    }
    // Writes what the disk writer holds (the writer starts again with the next record).
    void Flush() {
        DiskIO::Process().Stop();
        DiskIO::Process().Start();
    }
    // Runs the last started job as its thread would, over the test's history directory.
    std::vector<Message> Serve(uint32_t now) {
        EXPECT_FALSE(starter.started.empty());
        if (starter.started.empty()) return {};
        const MissingHHJob& job = starter.started.back();
        if (job.restoreTempFiles) RestoreKQTempFiles(job.physicalControllerID);
        KQHistoryFilesReader reader(job.physicalControllerID);
        clock.now = now;
        Sink sink;
        RunMissingHHRecords(job, reader, clock, sink);
        return sink.sent;
    }

    // The number of the run in progress (or of the last run started).
    uint32_t Run() const { return static_cast<uint32_t>(block->MissingHHRunNumber()); }

    platform::TempDir dir{"qvo-kqstats"};
    KeptWriter writer;
    Members members;
    FakeRoutes routes;
    Starter starter;
    FakeClock clock;
    KQStatisticsService service{starter};
    QVOCtrlBlock* block = nullptr;
};

// A simulated run: the real-time cycle sends the shared group (PD 25, then PD 26) and snapshots both groups
// into the temp file; the half hour closes with PD 27 (flags 6 the shared group, flags 4 the controller
// record) and PD 28 and writes the history files; router, logger and restore requests are then served
// from those files, each record of a configured group, the end message last.
TEST_F(KQStatisticsServiceTest, ASimulatedRunWritesTheFilesItsRequestsAreServedFrom) {
    const uint32_t h1 = At(15, 10, 0);
    const uint32_t h2 = At(15, 10, 30);
    KQRealTimeCycle cycle;
    cycle.physicalControllerID = kController;
    cycle.fullUpdate = true;
    cycle.serviceActive = true;
    cycle.snapshotDue = true;
    cycle.snapshotTag = static_cast<int32_t>(hist::kTempTagDay15);
    cycle.currentHalfHour = h1;
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, NetworkTrunkGroups::All(*block)), 1);
    ASSERT_EQ(writer.sent.size(), 2u);
    EXPECT_EQ(writer.sent[0].type, 25);
    EXPECT_EQ(writer.sent[1].type, 26);

    writer.sent.clear();
    service.HalfHourChange(*block, h1, 20);
    ASSERT_EQ(writer.sent.size(), 1u) << "the first half hour only takes the time";
    EXPECT_EQ(ControllerHalfHour(writer.sent[0]), h1);
    writer.sent.clear();
    service.HalfHourChange(*block, h2, 21);
    ASSERT_EQ(writer.sent.size(), 5u);
    EXPECT_EQ(ControllerHalfHour(writer.sent[0]), h2) << "the controller table carries the new half hour";
    writer.sent.erase(writer.sent.begin());
    EXPECT_EQ(writer.sent[0].type, 27);
    EXPECT_EQ(writer.sent[0].flags, 6);
    EXPECT_EQ(writer.sent[0].table, 14);
    EXPECT_EQ(writer.sent[0].ids, std::vector<int32_t>{10});
    EXPECT_EQ(writer.sent[1].flags, 6);
    EXPECT_EQ(writer.sent[1].table, 7);
    EXPECT_EQ(writer.sent[1].ids, std::vector<int32_t>{7}) << "the unshared route is its peripheral's";
    EXPECT_EQ(routes.shared.lastUpdate, h1);
    EXPECT_EQ(writer.sent[2].flags, 4);
    EXPECT_EQ(writer.sent[2].table, 18);
    EXPECT_EQ(writer.sent[2].ids, std::vector<int32_t>{kController});
    EXPECT_EQ(writer.sent[3].type, 28);
    Flush();

    // Router: the network trunk groups and routes of the half hours after h1 - 30 up to now.
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x14).data(), 16);
    EXPECT_EQ(starter.started.back().routeIDs, (std::set<int32_t>{7, 8}));
    std::vector<Message> sent = Serve(At(15, 10, 40));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, kMissingDataSelfType);
    EXPECT_EQ(sent[0].flags, 2);
    EXPECT_EQ(sent[0].table, 14);
    EXPECT_EQ(sent[0].dateTime, h1);
    EXPECT_EQ(sent[0].ids, std::vector<int32_t>{10});
    EXPECT_EQ(sent[1].table, 7);
    EXPECT_EQ(sent[1].ids, std::vector<int32_t>{7});
    EXPECT_EQ(sent[2].type, kMissingDataThreadEnd);
    EXPECT_EQ(platform::LoadU32(sent[2].body.data()), 0xFFFFu);
    EXPECT_EQ(platform::LoadU32(sent[2].body.data() + 8), 0u);
    service.MissingDataThreadCompleted(*block, starter.started.back().sideA, 0, starter.started.back().sideA,
                                       starter.started.back().runNumber);
    EXPECT_FALSE(KQMissingData::ThreadRunning(*block));

    // Logger: also the physical controller records; the logger is suspended until its thread ended.
    service.AnswerMissingData(*block, Request(4, At(15, 9, 30), 0xFFFFFFFF).data(), 16);
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 0);
    sent = Serve(At(15, 10, 40));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].table, 14);
    EXPECT_EQ(sent[0].flags, 4);
    EXPECT_EQ(sent[1].table, 7);
    EXPECT_EQ(sent[2].table, 18);
    EXPECT_EQ(sent[2].ids, std::vector<int32_t>{kController});
    EXPECT_EQ(sent[3].type, kMissingDataThreadEnd);
    service.MissingDataThreadCompleted(*block, starter.started.back().sideA, 0, starter.started.back().sideA,
                                       starter.started.back().runNumber);
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 1);

    // Restore: the newest temp snapshot in pairs (interval, daily) of every group, shared or not.
    service.MissingData().RestoreNewestTempFilesOnce();
    service.AnswerMissingData(*block, Request(0, 0xFFFFFFFF, 0x14).data(), 16);
    ASSERT_TRUE(starter.started.back().restoreTempFiles);
    sent = Serve(At(15, 10, 40));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].flags, 0);
    EXPECT_EQ(sent[0].ids, (std::vector<int32_t>{10, 10}));
    EXPECT_EQ(sent[1].ids, (std::vector<int32_t>{11, 11}));
    EXPECT_EQ(platform::LoadU32(sent[2].body.data() + 8), 1u);
    EXPECT_EQ(clock.slept, 0);

    // A request shorter than its record is dropped.
    const size_t started = starter.started.size();
    service.MissingDataThreadCompleted(*block, starter.started.back().sideA, 1, starter.started.back().sideA,
                                       starter.started.back().runNumber);
    service.AnswerMissingData(*block, Request(2, h1, 0x10).data(), 15);
    EXPECT_EQ(starter.started.size(), started);
}

// The start of KQ-wide reporting on a block built from scratch activates the data service and starts the
// restore; while it runs the half hour is held back (no group records, no controller record, which also
// waits for the logger) and the logger, not ready, asks for the last two hours; the end of the restore
// sends the held-back records late (flags 7) and the completion, then starts the waiting logger request.
TEST_F(KQStatisticsServiceTest, KickstartRestoresAFreshBlockWhileTheHalfHourWaits) {
    block->SetCDServiceStatus(0);
    service.SetRestorePending(true);
    service.KickstartKQRT(*block);
    EXPECT_EQ(block->GetCDServiceStatus(), 1);
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 0);
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_TRUE(starter.started[0].request.IsRestore());
    EXPECT_EQ(starter.started[0].request.tableMask, 0x14u);
    EXPECT_EQ(starter.started[0].request.dateTime, 0xFFFFFFFFu);
    EXPECT_TRUE(starter.started[0].restoreTempFiles);
    EXPECT_TRUE(service.RecordsHeldBack(*block));
    EXPECT_FALSE(service.RouterRequestPending(*block));

    const uint32_t h1 = At(15, 10, 0);
    service.HalfHourChange(*block, h1, 20);
    service.HalfHourChange(*block, At(15, 10, 30), 21);
    // The controller table of each change, then the completion of the first held-back half hour.
    ASSERT_EQ(writer.sent.size(), 3u);
    EXPECT_EQ(writer.sent[0].type, 24);
    EXPECT_EQ(writer.sent[1].type, 24);
    EXPECT_EQ(writer.sent[2].type, 28);
    const MissingDataRequest logger = MissingDataRequest::Parse(block->QueuedGetMissingDataInd(2), 16);
    EXPECT_EQ(logger.flags, MissingDataRequest::kLogger);
    EXPECT_EQ(logger.dateTime, At(15, 8, 0));
    EXPECT_EQ(logger.tableMask, 0xFFFFFFFFu);

    writer.sent.clear();
    service.MissingDataThreadCompleted(*block, starter.started[0].sideA, 1, starter.started[0].sideA,
                                       starter.started[0].runNumber);
    ASSERT_EQ(writer.sent.size(), 3u);
    EXPECT_EQ(writer.sent[0].type, 27);
    EXPECT_EQ(writer.sent[0].flags, 7);
    EXPECT_EQ(writer.sent[0].dateTime, h1);
    EXPECT_EQ(writer.sent[0].ids, std::vector<int32_t>{10});
    EXPECT_EQ(writer.sent[1].flags, 7);
    EXPECT_EQ(writer.sent[1].table, 7);
    EXPECT_EQ(writer.sent[1].ids, std::vector<int32_t>{7});
    EXPECT_EQ(routes.shared.GetPastHHDateTime(), 0xFFFFFFFFu);
    EXPECT_EQ(writer.sent[2].type, 28);
    EXPECT_EQ(platform::LoadU32(writer.sent[2].body.data() + 4), h1);
    EXPECT_EQ(block->SavedHHRecordTime(), -1);
    ASSERT_EQ(starter.started.size(), 2u);
    EXPECT_EQ(starter.started[1].request.flags, MissingDataRequest::kLogger);
    EXPECT_FALSE(starter.started[1].restoreTempFiles);

    // A later start of reporting on the same block restores nothing.
    service.MissingDataThreadCompleted(*block, starter.started[1].sideA, 0, starter.started[1].sideA,
                                       starter.started[1].runNumber);
    service.KickstartKQRT(*block);
    EXPECT_EQ(starter.started.size(), 2u);
}

}  // namespace kq_statistics_service_test_local

namespace kq_statistics_service_test_local {

// The calls-in half-hour value (offset 16) of a 40-byte network trunk group record in a message body.
int32_t CallsInHalfOfFirstRecord(const Message& m) {
    WZUMsg reader;
    if (reader.Open(kWZUPDRevision, m.body.data(), static_cast<uint32_t>(m.body.size()), 27) != 27) return -9;
    uint8_t record[kMaxWZUHHRecordSize] = {};
    int size = sizeof record;
    int table = 0;
    if (reader.ReadNextHHRecord(&table, record, &size) != 1 || size < 20) return -9;
    return static_cast<int32_t>(platform::LoadU32(record + 16));
}

// A start from scratch finds its network trunk groups' values back: the real-time snapshot writes every
// group's interval values into the temp file; after the restart (the groups configured anew, empty) the
// restore reads the newest snapshot and its records, coming back through the synchronized input, become
// each group's restore data for the snapshot's half hour; the end of the restore sends the shared group's
// restored half hour to the central controller (flags 7). Records flagged for the router or logger, of a
// group not configured, or that do not read, restore nothing.
TEST_F(KQStatisticsServiceTest, ARestartFindsTheSnapshotValuesBack) {
    const uint32_t h1 = At(15, 10, 0);
    const uint32_t h2 = At(15, 10, 30);
    // Calls in: the shared group counts them (its delta makes the half value), the other one holds its
    // half value as its peripheral's cycle left it.
    NetworkTrunkGroups::Find(*block, 10)->AddToElement(6, 4);
    NetworkTrunkGroups::Find(*block, 11)->Current().Value(6)->SetValue(9);
    KQRealTimeCycle cycle;
    cycle.physicalControllerID = kController;
    cycle.serviceActive = true;
    cycle.snapshotDue = true;
    cycle.snapshotTag = static_cast<int32_t>(hist::kTempTagDay15);
    cycle.currentHalfHour = h1;
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, NetworkTrunkGroups::All(*block)), 1);
    Flush();

    // The restart: the groups come anew from the configuration.
    NetworkTrunkGroups::RemoveAll(*block);
    for (int32_t id : {10, 11}) NetworkTrunkGroups::Configure(*block, 1, id, kAnyPeripheral, 0);
    NetworkTrunkGroups::Find(*block, 10)->AddPeripheralTrunkGroup(1, 1, 1);
    NetworkTrunkGroups::Find(*block, 10)->AddPeripheralTrunkGroup(2, 2, 1);
    NetworkTrunkGroups::Find(*block, 11)->AddPeripheralTrunkGroup(3, 1, 2);
    EXPECT_EQ(NetworkTrunkGroups::Find(*block, 10)->GetPastHHDateTime(), 0xFFFFFFFFu);

    service.MissingData().RestoreNewestTempFilesOnce();
    service.AnswerMissingData(*block, Request(0, 0xFFFFFFFF, 0x10).data(), 16);
    const std::vector<Message> sent = Serve(At(15, 10, 40));
    ASSERT_EQ(sent.size(), 3u);
    for (const Message& m : sent) {
        if (m.type == kMissingDataSelfType) service.RestoredRecords(*block, m.body.data(), m.body.size());
    }
    for (const auto& [id, calls] : {std::pair{10, 4}, std::pair{11, 9}}) {
        NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(*block, id);
        EXPECT_EQ(group->GetPastHHDateTime(), h1) << id;
        ASSERT_NE(group->Interval().GetRestoreData(), nullptr) << id;
        EXPECT_EQ(group->Interval().GetRestoreData()->Value(6)->GetLong(), calls) << id;
    }

    // What restores nothing: a body flagged for the router, a group not configured, a body that does not
    // read.
    std::vector<uint8_t> routerBody = sent[1].body;
    routerBody[1] = MissingDataRequest::kRouter;
    NetworkTrunkGroups::Configure(*block, 2, 11, kAnyPeripheral, 0);
    service.RestoredRecords(*block, sent[1].body.data(), sent[1].body.size());
    NetworkTrunkGroups::Configure(*block, 1, 11, kAnyPeripheral, 0);
    service.RestoredRecords(*block, routerBody.data(), routerBody.size());
    service.RestoredRecords(*block, sent[1].body.data(), 3);
    EXPECT_EQ(NetworkTrunkGroups::Find(*block, 11)->GetPastHHDateTime(), 0xFFFFFFFFu);
    service.RestoredRecords(*block, sent[1].body.data(), sent[1].body.size());
    EXPECT_EQ(NetworkTrunkGroups::Find(*block, 11)->GetPastHHDateTime(), h1);

    block->SetHHDateTime(static_cast<int32_t>(h2));
    writer.sent.clear();
    service.MissingDataThreadCompleted(*block, starter.started.back().sideA, 1, starter.started.back().sideA,
                                       starter.started.back().runNumber);
    ASSERT_FALSE(writer.sent.empty());
    EXPECT_EQ(writer.sent[0].type, 27);
    EXPECT_EQ(writer.sent[0].flags, 7);
    EXPECT_EQ(writer.sent[0].table, 14);
    EXPECT_EQ(writer.sent[0].dateTime, h1);
    EXPECT_EQ(writer.sent[0].ids, std::vector<int32_t>{10});
    EXPECT_EQ(CallsInHalfOfFirstRecord(writer.sent[0]), 4);
}

// A restored route pair (interval record, then daily record) comes back as one message: the configured
// route of the first record's id takes the interval record as its restore data for the message's half
// hour; the daily record and a route that is not configured restore nothing.
TEST_F(KQStatisticsServiceTest, RestoredRouteRecordsBecomeTheConfiguredRoutesRestoreData) {
    const uint32_t h1 = At(15, 10, 0);
    auto pair = [&](uint32_t id) {
        std::vector<uint8_t> body(kWZUMsgBufferLength);
        WZUMsg message;
        message.InitCtrlrHHMsg(kWZUPDRevision, kController, 0, 0xFFFF, kRouteHalfHourTable, h1, body.data(),
                               kWZUMsgBufferLength, 30);
        for (uint32_t value : {55u, 66u}) {
            std::vector<uint8_t> record(kRouteRecordSize);
            platform::StoreU32(record.data(), id);
            platform::StoreU32(record.data() + 4, value);
            EXPECT_EQ(
                message.AddHHRecord(kRouteHalfHourTable, record.data(), static_cast<int>(record.size())), 0);
        }
        body.resize(message.GetMsgLength());
        return body;
    };
    const std::vector<uint8_t> own = pair(8);
    service.RestoredRecords(*block, own.data(), own.size());
    EXPECT_EQ(routes.own.restored, (std::vector<std::pair<uint32_t, int32_t>>{{h1, 55}}));
    const std::vector<uint8_t> unknown = pair(9);
    service.RestoredRecords(*block, unknown.data(), unknown.size());
    EXPECT_TRUE(routes.shared.restored.empty());
    EXPECT_EQ(routes.own.restored.size(), 1u);
}

// Pacing over the history directory: a hundred records read while records are pending cost one second of
// the thread's clock; a half hour's records that do not fit one message continue in the next.
TEST_F(KQStatisticsServiceTest, ReadingTheHistoryDirectoryIsPaced) {
    const uint32_t h1 = At(15, 10, 0);
    std::vector<uint8_t> record(40);
    platform::StoreU32(record.data(), 10);
    for (int i = 0; i < 150; ++i) writer.QueueHistory(kKQHistoryNetworkTrunkGroups, record.data(), 40, h1);
    Flush();
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);
    const std::vector<Message> sent = Serve(At(15, 10, 40));
    size_t records = 0;
    size_t messages = 0;
    for (const Message& m : sent) {
        if (m.type != kMissingDataSelfType) continue;
        ++messages;
        records += m.ids.size();
        EXPECT_EQ(m.dateTime, h1);
    }
    EXPECT_EQ(records, 150u);
    EXPECT_GE(messages, 2u);
    EXPECT_EQ(clock.slept, 1000);
}

}  // namespace kq_statistics_service_test_local

namespace kq_statistics_service_test_local {

// A router request for daily data carries the daily records of the shared groups, taken on the main
// thread when the request is accepted.
TEST_F(KQStatisticsServiceTest, DailyDataIsTakenWhenTheRouterRequestIsAccepted) {
    service.HalfHourChange(*block, At(15, 10, 0), 20);
    WZUMsg unused;
    for (NetworkTrunkGroupPerform* group : NetworkTrunkGroups::All(*block))
        group->ConstructWZUDelta(unused, 24, false, 0);  // the real-time cycle ran
    service.HalfHourChange(*block, At(15, 10, 30), 21);  // the groups learn their half hour
    service.HalfHourChange(*block, At(15, 11, 0), 22);   // and close it into their daily data
    service.AnswerMissingData(*block, Request(2 | 8, At(15, 9, 30), 0x10).data(), 16);
    ASSERT_EQ(starter.started.size(), 1u);
    const std::vector<MissingHHDailyRecord>& daily = starter.started[0].dailyRecords;
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(daily[0].table, 14);
    EXPECT_EQ(platform::LoadU32(daily[0].record.data()), 10u);
    EXPECT_EQ(daily[0].dateTime, At(15, 11, 0));

    service.MissingDataThreadCompleted(*block, starter.started[0].sideA, 0, starter.started[0].sideA,
                                       starter.started[0].runNumber);
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);
    EXPECT_TRUE(starter.started.back().dailyRecords.empty()) << "without the daily flag";
}

}  // namespace kq_statistics_service_test_local

namespace kq_statistics_service_test_local {

// In a duplex pair both sides run a thread for each request and see both end messages in one order: the
// run ends with side A's, on both sides alike; once side A is gone, with this side's own.
TEST_F(KQStatisticsServiceTest, InAPairTheRunEndsWithSideAsEndMessage) {
    GetGlobalInformation()->SetDuplex(1);
    block->SetSynchronized(1);
    for (bool thisSideA : {true, false}) {
        KQStatisticsService side{starter};
        side.AnswerMissingData(*block, Request(4, At(15, 9, 30), 0x10).data(), 16);
        ASSERT_TRUE(KQMissingData::ThreadRunning(*block));
        side.MissingDataThreadCompleted(*block, 0, 0, thisSideA, Run());
        EXPECT_TRUE(KQMissingData::ThreadRunning(*block)) << "side B's end message: " << thisSideA;
        EXPECT_EQ(block->GetLoggerReadyToReceive(), 0);
        side.MissingDataThreadCompleted(*block, 1, 0, thisSideA, Run());
        EXPECT_FALSE(KQMissingData::ThreadRunning(*block)) << "side A's end message: " << thisSideA;
        EXPECT_EQ(block->GetLoggerReadyToReceive(), 1) << thisSideA;
    }
    KQStatisticsService sideB{starter};
    sideB.AnswerMissingData(*block, Request(4, At(15, 9, 30), 0x10).data(), 16);
    KQStatisticsService::PartnerOutOfService(*block, true);
    sideB.MissingDataThreadCompleted(*block, 0, 0, false, Run());
    EXPECT_FALSE(KQMissingData::ThreadRunning(*block)) << "side A is gone";
    GetGlobalInformation()->SetDuplex(0);
}

// What ends a run is the model's: side B alone starts a run (it ends with B's end message); side A comes
// back with B's state in the middle of it and, a process that never saw the request, ends it with B's
// end message as B does, the logger resumed and the next waiting request started on both. The next run,
// with the pair in step again, ends with side A's end message only.
TEST_F(KQStatisticsServiceTest, ASideTakingThePartnersStateMidRunEndsItAlike) {
    GetGlobalInformation()->SetDuplex(1);
    block->SetSynchronized(0);
    KQStatisticsService sideB{starter};
    sideB.AnswerMissingData(*block, Request(4, At(15, 9, 30), 0x10).data(), 16);
    sideB.AnswerMissingData(*block, Request(2, At(15, 9, 0), 0x10).data(), 16);  // waits
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(block->MissingHHEndsOnAnySide(), 1);

    block->SetSynchronized(1);  // side A is back, in step with B's model
    KQStatisticsService sideA{starter};
    EXPECT_TRUE(KQMissingData::ThreadRunning(*block));
    sideA.AnswerMissingData(*block, Request(4, At(15, 10, 0), 0x10).data(), 16);  // waits too
    EXPECT_EQ(starter.started.size(), 1u);
    sideA.MissingDataThreadCompleted(*block, 0, 0, true, Run());
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 1);
    ASSERT_EQ(starter.started.size(), 2u);
    EXPECT_EQ(starter.started[1].request.flags, MissingDataRequest::kRouter);
    EXPECT_EQ(block->MissingHHEndsOnAnySide(), 0) << "the pair is in step again";
    sideA.MissingDataThreadCompleted(*block, 0, 0, true, Run());
    EXPECT_TRUE(KQMissingData::ThreadRunning(*block)) << "side B's end message";
    sideA.MissingDataThreadCompleted(*block, 1, 0, true, Run());
    EXPECT_EQ(starter.started.size(), 3u) << "the logger's request follows";
    GetGlobalInformation()->SetDuplex(0);
}

}  // namespace kq_statistics_service_test_local

namespace kq_statistics_service_test_local {

// Each run is numbered and its thread's end message carries the number. The start of reporting clears run
// A while its thread still reads; run B starts; A's late end message (as the thread body wrote it) must not
// end B, on a side alone or on either side of a pair in step: B's own end message ends it.
TEST_F(KQStatisticsServiceTest, AClearedRunsLateEndMessageDoesNotEndTheNextRun) {
    for (bool duplex : {false, true}) {
        SCOPED_TRACE(duplex ? "pair" : "alone");
        GetGlobalInformation()->SetDuplex(duplex ? 1 : 0);
        block->SetSynchronized(duplex ? 1 : 0);
        starter.started.clear();
        service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);  // run A
        ASSERT_EQ(starter.started.size(), 1u);
        const std::vector<Message> sentA = Serve(At(15, 9, 40));  // nothing to read yet: the end message
        ASSERT_EQ(sentA.size(), 1u);
        ic::MissingHHThreadCompleted endA;
        ASSERT_TRUE(ic::Decode(sentA[0].body.data(), sentA[0].body.data() + sentA[0].body.size(), &endA));
        EXPECT_EQ(endA.run, starter.started[0].runNumber);

        service.KickstartKQRT(*block);
        service.AnswerMissingData(*block, Request(4, At(15, 9, 0), 0x10).data(), 16);  // run B
        ASSERT_EQ(starter.started.size(), 2u);
        EXPECT_NE(starter.started[1].runNumber, endA.run);
        EXPECT_EQ(block->GetLoggerReadyToReceive(), 0);

        for (uint32_t side : {0u, 1u})  // A's thread on each side of a pair
            service.MissingDataThreadCompleted(*block, side, endA.result, side != 0, endA.run);
        EXPECT_TRUE(KQMissingData::ThreadRunning(*block)) << "run B goes on";
        EXPECT_EQ(MissingDataRequest::Parse(block->ActiveGetMissingDataInd(), 16).flags,
                  MissingDataRequest::kLogger);
        EXPECT_EQ(block->GetLoggerReadyToReceive(), 0) << "the logger waits for B";
        // An end message without a run number (12 bytes) ends nothing either.
        service.MissingDataThreadCompleted(*block, 1, 0, true, 0);
        EXPECT_TRUE(KQMissingData::ThreadRunning(*block));

        service.MissingDataThreadCompleted(*block, 1, 0, true, starter.started[1].runNumber);
        EXPECT_FALSE(KQMissingData::ThreadRunning(*block));
        EXPECT_EQ(block->GetLoggerReadyToReceive(), 1);
    }
    GetGlobalInformation()->SetDuplex(0);
}

// A request with a count of 0 (the mark of an empty slot) is dropped: a logger's does not suspend the
// logger, none starts a run, and one arriving while a run is in progress is not queued.
TEST_F(KQStatisticsServiceTest, ARequestWithCountZeroIsDropped) {
    std::array<uint8_t, 16> empty = Request(4, At(15, 9, 30), 0x10);
    empty[0] = 0;
    service.AnswerMissingData(*block, empty.data(), empty.size());
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 1);
    EXPECT_TRUE(starter.started.empty());
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);
    service.AnswerMissingData(*block, empty.data(), empty.size());
    EXPECT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(block->GetLoggerReadyToReceive(), 1);
    EXPECT_EQ(MissingDataRequest::Parse(block->QueuedGetMissingDataInd(2), 16).flags, 0);
}

// The run number is the block's: a side that takes the partner's state mid-run numbers its next run after
// the partner's, so both sides agree on which end message is stale.
TEST_F(KQStatisticsServiceTest, RunNumbersFollowTheBlock) {
    block->MissingHHRunNumber() = 41;
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0].runNumber, 42u);
    EXPECT_EQ(block->MissingHHRunNumber(), 42);
    KQStatisticsService partner{starter};  // the other side, with the same block
    partner.MissingDataThreadCompleted(*block, 1, 0, true, 41);
    EXPECT_TRUE(KQMissingData::ThreadRunning(*block));
    partner.MissingDataThreadCompleted(*block, 1, 0, true, 42);
    EXPECT_FALSE(KQMissingData::ThreadRunning(*block));
    block->MissingHHRunNumber() = 0x7FFFFFFF;  // the numbers wrap to 1, never 0
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);
    EXPECT_EQ(starter.started.back().runNumber, 1u);
}

// A restore cleared by the start of reporting leaves its held-back half hour behind; its late end message
// sends it (flags 7, then the completion), as nothing else would. While a newer restore runs, that
// restore's end sends them instead.
TEST_F(KQStatisticsServiceTest, AClearedRestoresLateEndSendsWhatItHeldBack) {
    const uint32_t h1 = At(15, 10, 0);
    service.HalfHourChange(*block, h1, 20);
    service.AnswerMissingData(*block, Request(0, 0xFFFFFFFF, 0x14).data(), 16);  // restore R1
    service.HalfHourChange(*block, At(15, 10, 30), 21);                          // h1 held back
    ASSERT_EQ(block->SavedHHRecordTime(), static_cast<int32_t>(h1));
    const uint32_t r1 = starter.started.back().runNumber;

    // Cleared, then a newer restore R2 runs: R1's end leaves the held-back half hour to R2.
    service.KickstartKQRT(*block);
    service.AnswerMissingData(*block, Request(0, 0xFFFFFFFF, 0x14).data(), 16);
    const uint32_t r2 = starter.started.back().runNumber;
    writer.sent.clear();
    service.MissingDataThreadCompleted(*block, 1, 1, true, r1);
    EXPECT_TRUE(writer.sent.empty());
    EXPECT_EQ(block->SavedHHRecordTime(), static_cast<int32_t>(h1));

    // Cleared again, no restore left: R2's late end sends it.
    service.KickstartKQRT(*block);
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);  // a router run
    writer.sent.clear();
    service.MissingDataThreadCompleted(*block, 1, 1, true, r2);
    EXPECT_TRUE(KQMissingData::ThreadRunning(*block)) << "the router run goes on";
    ASSERT_FALSE(writer.sent.empty());
    EXPECT_EQ(writer.sent[0].type, 27);
    EXPECT_EQ(writer.sent[0].flags, 7);
    EXPECT_EQ(writer.sent[0].dateTime, h1);
    EXPECT_EQ(writer.sent[0].ids, std::vector<int32_t>{10});
    EXPECT_EQ(writer.sent.back().type, 27) << "no completion while a router run is in progress";
    EXPECT_EQ(block->SavedHHRecordTime(), -1);
}

}  // namespace kq_statistics_service_test_local

namespace kq_statistics_service_test_local {

// "DiskIOBufferSize" reaches the process's writer through a restart: the running writer keeps the size
// it started with; restarted, it has written what it held and takes the new size (200 records of one half
// hour then take three writes of at most 4096 bytes, one with the default size); a writer that does not
// run stays stopped.
TEST_F(KQStatisticsServiceTest, ANewDiskIOBufferSizeRestartsTheRunningWriter) {
    GlobalObject* global = GetGlobalInformation()->GetGlobalObject();
    DiskIO& disk = DiskIO::Process();
    disk.SetBufferSizeSource(&KQDiskIOBufferSize);
    std::vector<uint8_t> record(40);
    platform::StoreU32(record.data(), 10);
    // Queues 200 records, then stops the writer: the writes it took.
    const auto writes = [&] {
        const size_t before = disk.Writes();
        disk.Lock();
        for (int i = 0; i < 200; ++i)
            writer.QueueHistory(kKQHistoryNetworkTrunkGroups, record.data(), 40, At(15, 10, 0));
        disk.Unlock();
        disk.Stop();
        return disk.Writes() - before;
    };
    KQDiskWriterRestart restart;
    ASSERT_TRUE(disk.Running());
    global->SetDiskIOBufferSize(4096);
    EXPECT_EQ(writes(), 1u) << "not restarted: the size it started with";
    disk.Start();
    writer.QueueHistory(kKQHistoryNetworkTrunkGroups, record.data(), 40, At(15, 10, 0));
    global->SetDiskIOBufferSize(262144);
    restart.RestartIfRunning();
    EXPECT_TRUE(disk.Running());
    EXPECT_EQ(disk.Pending(), 0u) << "what it held was written";
    EXPECT_EQ(writes(), 1u);
    disk.Start();
    global->SetDiskIOBufferSize(4096);
    restart.RestartIfRunning();
    EXPECT_EQ(writes(), 3u);
    restart.RestartIfRunning();
    EXPECT_FALSE(disk.Running()) << "a stopped writer stays stopped";
    disk.SetBufferSizeSource(nullptr);
    global->SetDiskIOBufferSize(262144);
    disk.Start();
}

}  // namespace kq_statistics_service_test_local

#include "config/config_tables.h"
#include "controller/global_object.h"
#include "controller/operations_services.h"
#include "controller/qvo_timer.h"
#include "controller/qvo_timer_services.h"
#include "foundation/object/timer_master.h"
#include "kqwide/kq_reporting/kq_real_time_timers.h"
#include "kqwide/router_time/router_time_change.h"
#include "kqwide/timers/qvo_timer_handlers.h"
#include "kqwide/timers/table_sync.h"
#include "platform/clock.h"

namespace kq_statistics_service_test_local {

// The timers of the block run their handlers as in the program.
class TimerActions : public QVOTimerServices {
  public:
    void Expired(QVOTimer* timer) override { qvo_timers::Expired(*timer); }
};

class KQRealTimeTest : public KQStatisticsServiceTest {
  protected:
    void SetUp() override {
        KQStatisticsServiceTest::SetUp();
        SetQVOTimerServices(&actions);
        SetKQTimers(&timers);
        SetRouterTimeICSender([this](uint8_t type, uint8_t, const uint8_t* header, uint32_t length) {
            icSent.emplace_back(type, std::vector<uint8_t>(header, header + length));
        });
        now = kStart;
    }
    void TearDown() override {
        SetRouterTimeICSender(nullptr);
        SetKQTimers(nullptr);
        SetQVOTimerServices(nullptr);
        KQStatisticsServiceTest::TearDown();
    }
    void Advance(uint64_t seconds) {
        for (uint64_t i = 0; i < seconds; ++i) {
            now += 10000000ull;
            ProcessTimerTick(now, now);
        }
    }
    // The PD types sent, in order.
    std::vector<int32_t> Types() const {
        std::vector<int32_t> types;
        for (const Message& m : writer.sent) types.push_back(m.type);
        return types;
    }

    TimerActions actions;
    KQRealTimeTimers timers;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> icSent;
    uint64_t now = 0;
};

// After the start of reporting the cycles run on the block's timers: the controller table (PD 24 carrying
// a full table-15 update) in front of the first network trunk group update, which is a full one (PD 25
// with the shared group only) and ends with PD 26; the routes' first update is full too (PD 26 for table
// 6). Later updates are deltas, every 3 seconds; a sync request makes the next one full again.
TEST_F(KQRealTimeTest, KickstartStartsTheRealTimeCyclesWithFullUpdates) {
    service.KickstartKQRT(*block);
    ASSERT_EQ(icSent.size(), 1u);  // KQ_DATA_READY_IND, ready
    EXPECT_EQ(icSent[0].first, kq_data_ready_ind::kType);
    EXPECT_EQ(icSent[0].second[kq_data_ready_ind::kReady], 1);
    for (int32_t table : {6, 13, 15}) EXPECT_EQ(block->KQTableFlags(table) & 1, 1) << table;
    EXPECT_TRUE(block->GetTimer(kTimerKQHalfHour)->IsScheduled());
    EXPECT_TRUE(block->GetTimer(kTimerKQInterval)->IsScheduled());
    writer.sent.clear();

    Advance(1);
    ASSERT_EQ(Types(), (std::vector<int32_t>{24, 25, 26}));
    WZUMsg controller;
    ASSERT_EQ(controller.Open(kWZUPDRevision, writer.sent[0].body.data(),
                              static_cast<uint32_t>(writer.sent[0].body.size()), 25),
              25);
    int table = 0;
    int32_t record = 0;
    WZUElement element{};
    std::vector<int> elements;
    while (controller.ReadNextUpdateElement(&table, &record, &element) == 1) {
        EXPECT_EQ(table, 15);
        EXPECT_EQ(record, kController);
        if (element.id <= 61) elements.push_back(element.id);
    }
    EXPECT_EQ(elements, (std::vector<int>{2, 3}));
    WZUMsg groups;
    ASSERT_EQ(groups.Open(kWZUPDRevision, writer.sent[1].body.data(),
                          static_cast<uint32_t>(writer.sent[1].body.size()), 25),
              25);
    std::set<int32_t> ids;
    while (groups.ReadNextUpdateElement(&table, &record, &element) == 1) ids.insert(record);
    EXPECT_EQ(ids, std::set<int32_t>{10});
    EXPECT_EQ(writer.sent[2].body, (std::vector<uint8_t>{kController, 0, 13, 0}));

    writer.sent.clear();
    Advance(1);  // the routes' first update
    ASSERT_FALSE(writer.sent.empty());
    EXPECT_EQ(writer.sent[0].type, 26);
    EXPECT_EQ(writer.sent[0].body, (std::vector<uint8_t>{kController, 0, 6, 0}));

    // Deltas from then on, no full update and no completion; a sync request of the central controller
    // makes the next update of its table full again.
    writer.sent.clear();
    Advance(9);
    for (const Message& m : writer.sent) EXPECT_EQ(m.type, 24);
    const int32_t updates = block->NumNetworkTrunkGroupRTUpdates();
    EXPECT_GE(updates, 4);
    EXPECT_EQ(GetTableSync().SyncControllerTable(*block, 13), 0);
    EXPECT_EQ(GetTableSync().SyncControllerTable(*block, 8), 5);
    writer.sent.clear();
    Advance(3);
    EXPECT_EQ(block->NumNetworkTrunkGroupRTUpdates(), updates + 1);
    std::vector<int32_t> full;
    for (const Message& m : writer.sent)
        if (m.type != 24) full.push_back(m.type);
    EXPECT_EQ(full, (std::vector<int32_t>{25, 26}));

    KQRealTimeTimers::StopKQTimers(*block);
    for (int32_t kind : {kTimerNetworkTrunkGroupRT, kTimerRouteRT, kTimerNTGState, kTimerKQHalfHour})
        EXPECT_FALSE(block->GetTimer(kind)->IsScheduled()) << kind;
}

// A new download empties the model: the KQ-wide timers stop with it and nothing more goes to the central
// controller until the next start of reporting.
TEST_F(KQRealTimeTest, ANewDownloadStopsTheKQWideTimers) {
    service.KickstartKQRT(*block);
    Advance(2);
    config_tables::WipeTables(*block);
    for (int32_t kind : {kTimerNetworkTrunkGroupRT, kTimerRouteRT, kTimerNTGState, kTimerKQHalfHour,
                         kTimerKQInterval, kTimerKQDLYHalfHour}) {
        QVOTimer* timer = block->GetTimer(kind);
        EXPECT_TRUE(timer == nullptr || !timer->IsScheduled()) << kind;
    }
    writer.sent.clear();
    Advance(4);
    EXPECT_TRUE(writer.sent.empty());
}

// The start of reporting clears the missing-data request in progress with the queued ones, in the block:
// the next request starts a run at once on either side, and no router request holds the completion back.
TEST_F(KQRealTimeTest, KickstartClearsTheActiveMissingDataRequest) {
    service.AnswerMissingData(*block, Request(2, At(15, 9, 30), 0x10).data(), 16);
    service.AnswerMissingData(*block, Request(4, At(15, 9, 0), 0x10).data(), 16);  // waits
    ASSERT_EQ(starter.started.size(), 1u);
    ASSERT_TRUE(service.RouterRequestPending(*block));
    service.KickstartKQRT(*block);
    EXPECT_FALSE(KQMissingData::ThreadRunning(*block));
    EXPECT_FALSE(service.RouterRequestPending(*block));
    EXPECT_EQ(block->MissingHHEndsOnAnySide(), 0);
    for (int32_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(MissingDataRequest::Parse(block->QueuedGetMissingDataInd(slot), 16).count, 0) << slot;
    EXPECT_EQ(starter.started.size(), 1u) << "nothing was left to start";
    service.AnswerMissingData(*block, Request(2, At(15, 10, 0), 0x10).data(), 16);
    ASSERT_EQ(starter.started.size(), 2u);
    EXPECT_EQ(starter.started[1].request.dateTime, At(15, 10, 0));
}

// The router midnight of a known configuration: the shared group and the shared route take the last
// half-hour update time (the others keep theirs), and the KQ-wide reporting starts again as after a
// download: the router hears the data are ready and every KQ-wide table's next update is full.
TEST_F(KQRealTimeTest, TheRouterMidnightOfAKnownConfigurationRestartsTheKqReporting) {
    service.KickstartKQRT(*block);
    for (int32_t table : {6, 13, 15}) block->KQTableFlags(table) &= ~1;
    icSent.clear();
    block->SetCDServiceStatus(0);
    const uint32_t lastUpdate = At(15, 9, 30);
    service.RestartReporting(*block, lastUpdate);

    uint64_t expected = 0;
    ASSERT_TRUE(platform::CalendarToFileTime(platform::UnpackDosDateTime(lastUpdate), &expected));
    EXPECT_EQ(NetworkTrunkGroups::Find(*block, 10)->GetLastHHUpdateTime(), expected);
    EXPECT_EQ(NetworkTrunkGroups::Find(*block, 11)->GetLastHHUpdateTime(), 0u) << "not shared";
    EXPECT_EQ(routes.shared.lastUpdate, lastUpdate);
    EXPECT_EQ(routes.own.lastUpdate, 0u) << "not shared";
    EXPECT_EQ(block->GetCDServiceStatus(), 1);
    ASSERT_EQ(icSent.size(), 1u);
    EXPECT_EQ(icSent[0].first, kq_data_ready_ind::kType);
    EXPECT_EQ(icSent[0].second[kq_data_ready_ind::kReady], 1);
    for (int32_t table : {6, 13, 15}) EXPECT_EQ(block->KQTableFlags(table) & 1, 1) << table;
    writer.sent.clear();
    Advance(1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{24, 25, 26}));
}

// A CTI server changing state sends the controller table (PD 24): whether a CTI server is active, and the
// half hour only when the table's update is a full one (a sync request or the start of reporting).
TEST_F(KQRealTimeTest, ACtiServerChangingStateSendsTheControllerTable) {
    block->SetCDServiceStatus(1);
    block->SetHHDateTime(static_cast<int32_t>(At(15, 10, 0)));
    KQControllerTableUpdates updates;
    struct Case {
        bool sync;
        int32_t activeServers;
        std::vector<int> elements;
        int32_t online;
    };
    const Case cases[] = {{false, 1, {3}, 1}, {true, 1, {2, 3}, 1}, {false, 0, {3}, 0}};
    for (const Case& c : cases) {
        writer.sent.clear();
        block->KQTableFlags(15) = c.sync ? 1 : 0;
        block->SetNumActiveCTIServers(c.activeServers);
        updates.SendControllerRTDeltas();
        ASSERT_EQ(Types(), std::vector<int32_t>{24}) << c.sync;
        const int inner = c.sync ? 25 : 24;
        WZUMsg message;
        ASSERT_EQ(message.Open(kWZUPDRevision, writer.sent[0].body.data(),
                               static_cast<uint32_t>(writer.sent[0].body.size()), inner),
                  inner);
        int table = 0;
        int32_t record = 0;
        WZUElement element{};
        std::vector<int> elements;
        while (message.ReadNextUpdateElement(&table, &record, &element) == 1) {
            if (element.id > 61) continue;
            EXPECT_EQ(record, kController);
            elements.push_back(element.id);
            if (element.id == 2) {
                EXPECT_EQ(static_cast<uint32_t>(element.value), At(15, 10, 0));
            }
            if (element.id == 3) {
                EXPECT_EQ(element.value, c.online) << c.activeServers;
            }
        }
        EXPECT_EQ(elements, c.elements) << c.sync;
        EXPECT_EQ(block->KQTableFlags(15) & 1, 0) << "a full update clears its sync bit";
    }
    block->SetCDServiceStatus(0);
    writer.sent.clear();
    updates.SendControllerRTDeltas();
    EXPECT_TRUE(writer.sent.empty()) << "nothing goes out while the controller data service is inactive";
}

// The first expiries of the KQ-wide half-hour and interval timers from the minute and second.
TEST_F(KQRealTimeTest, HalfHourAndIntervalTimersArmForTheNextBoundaries) {
    struct Case {
        int32_t minute, second;
        uint64_t halfHour, interval;
    };
    const Case cases[] = {{29, 59, 61, 31}, {30, 0, 1860, 930}, {0, 0, 1860, 930}, {44, 30, 990, 60}};
    for (const Case& c : cases) {
        KQRealTimeTimers::SetKQHalfHourTimer(*block, c.minute, c.second);
        KQRealTimeTimers::SetKQIntervalTimer(*block, c.minute, c.second);
        EXPECT_EQ(block->GetTimer(kTimerKQHalfHour)->GetTimeScheduled(), now + c.halfHour * 10000000ull)
            << c.minute << ":" << c.second;
        EXPECT_EQ(block->GetTimer(kTimerKQInterval)->GetTimeScheduled(), now + c.interval * 10000000ull)
            << c.minute << ":" << c.second;
    }
}

// With no side of the central controller connected the KQ's own timers stand in for its time change: the
// half-hour timer activates the current local half hour (once: a second expiry in it changes nothing).
TEST_F(KQRealTimeTest, WithoutTheCentralControllerTheHalfHourTimerActivatesTheHalfHour) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    global->SetCurrentTime(kStart, 0);
    platform::CalendarTime local{};
    ASSERT_TRUE(platform::FileTimeToCalendar(GetGlobalInformation()->GetLocalTime(), &local));
    const int32_t hh = local.hour * 2 + local.minute / 30;
    block->SetCurHHBucket((hh + 1) % 48);
    QVOTimer* timer = block->GetTimer(kTimerKQHalfHour);
    ASSERT_NE(timer, nullptr);
    timers.Expired(*block, *timer);
    EXPECT_EQ(block->GetCurHHBucket(), hh);
    const platform::CalendarTime taken =
        platform::UnpackDosDateTime(static_cast<uint32_t>(block->GetHHDateTime()));
    EXPECT_EQ(taken.minute % 30, 0);
    EXPECT_EQ(taken.second, 0);
    const int32_t dateTime = block->GetHHDateTime();
    timers.Expired(*block, *timer);
    EXPECT_EQ(block->GetHHDateTime(), dateTime);
}

// Temp snapshots every RTTmpFileFrequency-th update while disk writes are enabled; a disk writer backlog
// stops them until a check 3 x RTTmpFileFrequency seconds later.
TEST_F(KQRealTimeTest, DiskWriterBacklogHoldsTheTempSnapshotsBack) {
    class Temp : public KeptWriter {
      public:
        int records = 0;
        std::set<int32_t> tags;
        void QueueTempRecord(int32_t, const uint8_t*, size_t, int32_t tag, uint32_t, int32_t) override {
            ++records;
            tags.insert(tag);
        }
    } temp;
    SetKQStatisticsOutput(&temp);
    block->SetRTTmpFileFrequency(1);
    timers.SendRTDeltas(*block, 13);
    timers.SendRTDeltas(*block, 13);
    EXPECT_EQ(temp.records, 8);  // two groups, two records each, twice
    EXPECT_EQ(temp.tags,
              (std::set<int32_t>{static_cast<int32_t>(0xFFAFBF7Du), static_cast<int32_t>(0xFFAEBF7Du)}));

    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    global->SetCurrentTime(kStart, 0);
    KQStatisticsService::ProcessSetDiskQueueSnapshotTime(*block, kStart - 2 * 10000000ull);
    timers.KQRTCheckTimerExpired(*block);
    EXPECT_EQ(block->DiskWriteEnabled(), 0);
    timers.SendRTDeltas(*block, 13);
    EXPECT_EQ(temp.records, 8);
    global->SetCurrentTime(kStart + 1 * 10000000ull, 0);
    timers.KQRTCheckTimerExpired(*block);
    EXPECT_EQ(block->DiskWriteEnabled(), 1);
    timers.SendRTDeltas(*block, 13);
    EXPECT_EQ(temp.records, 12);
    block->SetRTTmpFileFrequency(0);
    timers.SendRTDeltas(*block, 13);
    EXPECT_EQ(temp.records, 12);
    SetKQStatisticsOutput(&writer);
}

// Which snapshot tag comes next is the block's (so it follows the model's input, not the process): a
// cycle that did not take the last snapshot continues with the other tag.
TEST_F(KQRealTimeTest, TheSnapshotToggleIsTheBlocks) {
    class Temp : public KeptWriter {
      public:
        std::vector<int32_t> tags;
        void QueueTempRecord(int32_t, const uint8_t*, size_t, int32_t tag, uint32_t, int32_t mode) override {
            if (mode == 1) tags.push_back(tag);
        }
    } temp;
    SetKQStatisticsOutput(&temp);
    block->SetRTTmpFileFrequency(1);
    timers.SendRTDeltas(*block, 13);
    EXPECT_EQ(block->KQSnapshotToggle(0), 1);
    KQRealTimeTimers other;
    other.SendRTDeltas(*block, 13);
    timers.SendRTDeltas(*block, 13);
    EXPECT_EQ(temp.tags,
              (std::vector<int32_t>{static_cast<int32_t>(0xFFAFBF7Du), static_cast<int32_t>(0xFFAEBF7Du),
                                    static_cast<int32_t>(0xFFAFBF7Du)}));
    EXPECT_EQ(block->KQSnapshotToggle(1), 0) << "the routes' toggle is its own";
    block->SetRTTmpFileFrequency(0);
    SetKQStatisticsOutput(&writer);
}

// The disk writer's backlog goes to the process's own input with the current time (low word first), once
// in more than RTTmpFileFrequency seconds however often the writer reports it.
TEST(KQDiskQueueWatchTest, TheBacklogIsSentAtMostOncePerFrequency) {
    class Own : public OperationsServices {
      public:
        std::vector<std::vector<uint8_t>> sent;
        int SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body,
                           uint32_t length) override {
            EXPECT_EQ(messageClass, 6);
            EXPECT_EQ(messageType, 17);
            const uint8_t* bytes = static_cast<const uint8_t*>(body);
            sent.emplace_back(bytes, bytes + length);
            return 1;
        }
    } own;
    SetOperationsServices(&own);
    KQDiskQueueWatch watch;
    watch.SetFrequency(5);
    const uint64_t t0 = 0x0123456789ABCDEFull;
    const uint64_t second = 10000000ull;
    EXPECT_TRUE(watch.SendDiskQueueSnapshotTime(t0));
    EXPECT_FALSE(watch.SendDiskQueueSnapshotTime(t0 + 5 * second));
    EXPECT_TRUE(watch.SendDiskQueueSnapshotTime(t0 + 5 * second + 1));
    SetOperationsServices(nullptr);
    ASSERT_EQ(own.sent.size(), 2u);
    EXPECT_EQ(own.sent[0], (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}));
}

}  // namespace kq_statistics_service_test_local
