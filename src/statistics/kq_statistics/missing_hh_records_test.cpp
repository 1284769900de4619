#include "statistics/kq_statistics/missing_hh_records.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/kq_test_support.h"
#include "statistics/perf/perf_test_support.h"

namespace missing_hh_records_test_local {

using kq_test::kController;
using perf_test::At;

std::vector<uint8_t> Record(int32_t id, size_t size) {
    std::vector<uint8_t> record(size);
    platform::StoreU32(record.data(), static_cast<uint32_t>(id));
    return record;
}

// A history directory in memory: per kind and day (packed DOS date) the records in file order; per kind
// the newest temp snapshot.
class FakeHistory : public KQHistoryReader {
  public:
    std::map<std::pair<int32_t, uint32_t>, std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> days;
    std::map<int32_t, std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> snapshots;
    std::vector<std::pair<int32_t, uint32_t>> opened;  // (kind, day) of every OpenDay, found or not

    void Add(int32_t kind, uint32_t at, std::vector<uint8_t> record) {
        days[{kind, at >> 16}].push_back({at, std::move(record)});
    }
    bool OpenDay(int32_t kind, uint32_t day) override {
        opened.push_back({kind, day >> 16});
        auto it = days.find({kind, day >> 16});
        if (it == days.end()) return false;
        m_Open = &it->second;
        m_Next = 0;
        return true;
    }
    bool OpenSnapshot(int32_t kind, uint32_t tag) override {
        EXPECT_EQ(tag, kRestoreSnapshotTag);
        auto it = snapshots.find(kind);
        if (it == snapshots.end()) return false;
        m_Open = &it->second;
        m_Next = 0;
        return true;
    }
    bool ReadNext(std::vector<uint8_t>& record, uint32_t* dateTime) override {
        if (m_Open == nullptr || m_Next >= m_Open->size()) return false;
        *dateTime = (*m_Open)[m_Next].first;
        record = (*m_Open)[m_Next].second;
        ++m_Next;
        return true;
    }
    void Close() override { m_Open = nullptr; }

  private:
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>>* m_Open = nullptr;
    size_t m_Next = 0;
};

class FakeClock : public MissingHHClock {
  public:
    uint32_t now = 0;
    std::vector<int32_t> sleeps;
    uint32_t NowDosDateTime() override { return now; }
    void SleepMs(int32_t ms) override { sleeps.push_back(ms); }
};

struct Message {
    int32_t type = 0;
    int flags = -1;
    int table = -1;
    uint32_t dateTime = 0;
    std::vector<int32_t> ids;
    std::vector<uint8_t> body;
};

class Sink : public MissingHHSink {
  public:
    std::vector<Message> sent;
    std::vector<Message> central;  // the daily data: flags, table, date-time and ids of each message
    void SendToCentral(int32_t type, const uint8_t* body, uint32_t length) override {
        Message m;
        m.type = type;
        m.flags = body[1];
        m.table = body[7];
        WZUMsg reader;
        EXPECT_EQ(reader.Open(kWZUPDRevision, body, length, 36), 36);
        m.dateTime = reader.GetDateTime();
        uint8_t record[kMaxWZUHHRecordSize] = {};
        int size = sizeof record;
        int table = 0;
        while (reader.ReadNextHHRecord(&table, record, &size) == 1) {
            m.ids.push_back(static_cast<int32_t>(platform::LoadU32(record)));
            size = sizeof record;
        }
        central.push_back(m);
    }
    void SendToSelf(int32_t type, const uint8_t* body, uint32_t length) override {
        Message m;
        m.type = type;
        m.body.assign(body, body + length);
        if (type == kMissingDataSelfType) {
            m.flags = body[1];
            WZUMsg reader;
            EXPECT_EQ(reader.Open(kWZUPDRevision, body, length, 27), 27);
            m.dateTime = reader.GetDateTime();
            uint8_t record[kMaxWZUHHRecordSize] = {};
            int size = sizeof record;
            int table = 0;
            while (reader.ReadNextHHRecord(&table, record, &size) == 1) {
                m.table = table;
                m.ids.push_back(static_cast<int32_t>(platform::LoadU32(record)));
                size = sizeof record;
            }
        }
        sent.push_back(m);
    }
};

class MissingHHRecordsTest : public ::testing::Test {
  protected:
    MissingHHJob Job(uint8_t flags, uint32_t from,
                     uint32_t mask = MissingDataRequest::kNetworkTrunkGroupMask) {
        MissingHHJob job;
        job.request.count = 1;
        job.request.flags = flags;
        job.request.physicalControllerID = kController;
        job.request.dateTime = from;
        job.request.tableMask = mask;
        job.physicalControllerID = kController;
        job.networkTrunkGroupIDs = {10, 12};
        job.runNumber = 0x0203;
        return job;
    }
    // The end message: 0xFFFF, side A, restore, the job's run number.
    std::vector<uint8_t> EndBody(uint8_t sideA, uint8_t restore) {
        return {0xFF, 0xFF, 0, 0, sideA, 0, 0, 0, restore, 0, 0, 0, 0x03, 0x02, 0, 0};
    }
    FakeHistory history;
    FakeClock clock;
    Sink sink;
};

TEST(MissingDataRequestTest, GoldenLayoutAndSources) {
    const uint8_t bytes[16] = {1, 0, 6, 0, 0x89, 0x13, 0, 0, 0x78, 0x56, 0x34, 0x12, 0x14, 0, 0, 0};
    EXPECT_EQ(MissingDataRequest::Parse(bytes, 15).count, 0);  // too short: empty
    const MissingDataRequest r = MissingDataRequest::Parse(bytes, sizeof bytes);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.flags, 6);
    EXPECT_EQ(r.physicalControllerID, 5001);
    EXPECT_EQ(r.dateTime, 0x12345678u);
    EXPECT_EQ(r.tableMask, 0x14u);
    const auto written = r.Bytes();
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), std::vector<uint8_t>(bytes, bytes + 16));
    const std::pair<uint8_t, const char*> sources[] = {
        {6, "Router and Logger"}, {2, "Router"}, {4, "Logger"}, {0, "Restore"}, {8, "Restore"}};
    for (const auto& [flags, text] : sources) {
        MissingDataRequest s;
        s.flags = flags;
        EXPECT_STREQ(s.Source(), text);
    }
}

// A router request serves each half hour after its date-time up to the current time, one message per
// half hour with the request's flags, skipping groups no longer configured; no physical controller
// records for a router-only request; then the end message.
TEST_F(MissingHHRecordsTest, RouterRequestServesHalfHoursUpToNow) {
    for (int32_t id : {10, 11, 12}) history.Add(kHistKindNetworkTrunkGroup, At(15, 9, 30), Record(id, 40));
    for (int32_t id : {10, 11, 12}) history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 0), Record(id, 40));
    history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 30), Record(12, 40));
    history.Add(kHistKindNetworkTrunkGroup, At(15, 11, 0), Record(10, 40));
    history.Add(kHistKindPhysicalController, At(15, 10, 0), Record(kController, 16));
    clock.now = At(15, 10, 40);

    const MissingHHResult result = RunMissingHHRecords(Job(2, At(15, 9, 30)), history, clock, sink);
    ASSERT_EQ(sink.sent.size(), 3u);
    EXPECT_EQ(sink.sent[0].flags, 2);
    EXPECT_EQ(sink.sent[0].table, 14);
    EXPECT_EQ(sink.sent[0].dateTime, At(15, 10, 0));
    EXPECT_EQ(sink.sent[0].ids, (std::vector<int32_t>{10, 12}));
    EXPECT_EQ(sink.sent[1].dateTime, At(15, 10, 30));
    EXPECT_EQ(sink.sent[1].ids, (std::vector<int32_t>{12}));
    EXPECT_EQ(sink.sent[2].type, kMissingDataThreadEnd);
    EXPECT_EQ(sink.sent[2].body, EndBody(1, 0));
    EXPECT_EQ(result.records, 3);
    EXPECT_TRUE(clock.sleeps.empty());
}

// A router request with daily data sends the daily records the main thread took first, straight to the
// central controller (PD 36, flags 3), one message per table and daily current time; a record of the
// wrong size is left out. Without the daily flag, or for the logger, none is sent.
TEST_F(MissingHHRecordsTest, RouterRequestWithDailyDataSendsTheDailyRecordsFirst) {
    MissingHHJob job = Job(2 | 8, At(15, 9, 30));
    job.dailyRecords = {{14, At(15, 0, 0), Record(10, 40)},
                        {14, At(15, 0, 0), Record(12, 40)},
                        {14, At(15, 8, 0), Record(13, 40)},
                        {14, At(15, 8, 0), Record(14, 39)},
                        {7, At(15, 0, 0), Record(7, 118)}};
    clock.now = At(15, 9, 40);
    RunMissingHHRecords(job, history, clock, sink);
    ASSERT_EQ(sink.central.size(), 3u);
    const struct {
        int table;
        uint32_t dateTime;
        std::vector<int32_t> ids;
    } expected[] = {{14, At(15, 0, 0), {10, 12}}, {14, At(15, 8, 0), {13}}, {7, At(15, 0, 0), {7}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.central[i].type, kCtrlrTableUpdateDaily);
        EXPECT_EQ(sink.central[i].flags, kDailyDataFlags);
        EXPECT_EQ(sink.central[i].table, expected[i].table);
        EXPECT_EQ(sink.central[i].dateTime, expected[i].dateTime);
        EXPECT_EQ(sink.central[i].ids, expected[i].ids);
    }
    for (uint8_t flags : {uint8_t{2}, uint8_t{4 | 8}}) {
        Sink other;
        job.request.flags = flags;
        RunMissingHHRecords(job, history, clock, other);
        EXPECT_TRUE(other.central.empty()) << int{flags};
    }
}

// A request whose first half hour is not reached yet ends at once.
TEST_F(MissingHHRecordsTest, RecentRequestEndsWithoutRecords) {
    history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 0), Record(10, 40));
    clock.now = At(15, 9, 50);
    RunMissingHHRecords(Job(2, At(15, 9, 30)), history, clock, sink);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, kMissingDataThreadEnd);
    EXPECT_TRUE(history.opened.empty());
}

// Pacing: one second of sleep once a hundred records were read while records are pending; the messages
// still carry every record, split where they are full.
TEST_F(MissingHHRecordsTest, PacingSleepsAfterEachHundredRecords) {
    MissingHHJob job = Job(4, At(15, 9, 30));
    for (int32_t id = 1; id <= 250; ++id) {
        history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 0), Record(id, 40));
        job.networkTrunkGroupIDs.insert(id);
    }
    clock.now = At(15, 10, 20);
    const MissingHHResult result = RunMissingHHRecords(job, history, clock, sink);
    EXPECT_EQ(clock.sleeps, (std::vector<int32_t>{kPauseMs, kPauseMs}));
    EXPECT_EQ(result.records, 250);
    int32_t carried = 0;
    for (const Message& m : sink.sent) {
        carried += static_cast<int32_t>(m.ids.size());
        if (m.type == kMissingDataSelfType) {
            EXPECT_EQ(m.flags, 4);
        }
    }
    EXPECT_EQ(carried, 250);
}

// A logger request also serves the physical controller table; a day whose file cannot be opened is not
// tried again for every half hour of that day within the run.
TEST_F(MissingHHRecordsTest, LoggerRequestAndTheUnopenableDay) {
    history.Add(kHistKindPhysicalController, At(15, 10, 0), Record(kController, 16));
    clock.now = At(15, 11, 50);
    RunMissingHHRecords(Job(4, At(15, 9, 30)), history, clock, sink);
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].table, 18);
    EXPECT_EQ(sink.sent[0].ids, (std::vector<int32_t>{kController}));
    int32_t networkOpens = 0;
    for (const auto& [kind, day] : history.opened)
        if (kind == kHistKindNetworkTrunkGroup) ++networkOpens;
    EXPECT_EQ(networkOpens, 1);  // four half hours, one missing file
}

// A restore reads the newest temp snapshot once, a message per pair (interval then daily values), with
// the request's flags 0, whatever the date-time; the end message says restore.
TEST_F(MissingHHRecordsTest, RestoreSendsSnapshotPairs) {
    history.snapshots[kHistKindNetworkTrunkGroup] = {{At(15, 10, 0), Record(10, 40)},
                                                     {At(15, 9, 30), Record(10, 40)},
                                                     {At(15, 10, 0), Record(12, 40)},
                                                     {At(15, 9, 30), Record(12, 40)}};
    history.snapshots[kHistKindPhysicalController] = {};
    clock.now = At(15, 10, 10);
    RunMissingHHRecords(Job(0, 0xFFFFFFFFu), history, clock, sink);
    ASSERT_EQ(sink.sent.size(), 3u);
    EXPECT_EQ(sink.sent[0].flags, 0);
    EXPECT_EQ(sink.sent[0].dateTime, At(15, 10, 0));
    EXPECT_EQ(sink.sent[0].ids, (std::vector<int32_t>{10, 10}));
    EXPECT_EQ(sink.sent[1].ids, (std::vector<int32_t>{12, 12}));
    EXPECT_EQ(sink.sent[2].body, EndBody(1, 1));
}

// Records of the wrong size for their table are skipped; a snapshot whose daily record is cut short ends
// the restore reading without sending the pair.
TEST_F(MissingHHRecordsTest, DamagedRecordsAreSkippedOrEndTheReading) {
    history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 0), Record(10, 39));
    history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 0), Record(12, 40));
    history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 0), Record(10, 118));
    clock.now = At(15, 10, 20);
    RunMissingHHRecords(Job(2, At(15, 9, 30)), history, clock, sink);
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].ids, (std::vector<int32_t>{12}));

    sink.sent.clear();
    history.snapshots[kHistKindNetworkTrunkGroup] = {{At(15, 10, 0), Record(10, 40)},
                                                     {At(15, 9, 30), std::vector<uint8_t>{1, 2}}};
    RunMissingHHRecords(Job(0, 0xFFFFFFFFu), history, clock, sink);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, kMissingDataThreadEnd);
}

// With the controller data service inactive nothing is read or sent; the thread still ends.
TEST_F(MissingHHRecordsTest, InactiveServiceSendsNothing) {
    history.Add(kHistKindNetworkTrunkGroup, At(15, 10, 0), Record(10, 40));
    std::atomic<bool> active{false};
    MissingHHJob job = Job(2, At(15, 9, 30));
    job.serviceActive = &active;
    job.sideA = false;
    clock.now = At(15, 10, 40);
    RunMissingHHRecords(job, history, clock, sink);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].body, EndBody(0, 0));
}

}  // namespace missing_hh_records_test_local
