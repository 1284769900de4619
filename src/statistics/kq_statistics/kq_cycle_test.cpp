#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/central/wzu_trace/wzu_trace.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/kq_real_time.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/kq_test_support.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/kq_statistics/router_call_keys.h"
#include "statistics/perf/perf_test_support.h"

namespace kq_cycle_test_local {

using kq_test::kController;
using kq_test::kSecond;
using perf_test::At;

struct SentPD {
    int32_t type;
    std::vector<uint8_t> body;
};
struct History {
    int32_t file;
    std::vector<uint8_t> record;
    uint32_t dateTime;
};

class RecordingOutput : public KQStatisticsOutput {
  public:
    std::vector<SentPD> sent;
    std::vector<History> history;
    void SendPD(int32_t type, const uint8_t* body, uint32_t length) override {
        sent.push_back({type, std::vector<uint8_t>(body, body + length)});
    }
    void QueueHistory(int32_t file, const uint8_t* record, size_t length, uint32_t dateTime) override {
        history.push_back({file, std::vector<uint8_t>(record, record + length), dateTime});
    }
    std::vector<int32_t> tempModes;
    void QueueTempRecord(int32_t file, const uint8_t* record, size_t length, int32_t, uint32_t dateTime,
                         int32_t writeMode) override {
        history.push_back({file, std::vector<uint8_t>(record, record + length), dateTime});
        tempModes.push_back(writeMode);
    }
};

// Every peripheral keeps every element; trunk groups join with nothing in service.
class AllMembers : public NetworkTrunkGroupMembers {
  public:
    bool Contribute(int32_t, int32_t, NetworkTrunkGroupPerform&, int32_t) override { return true; }
    bool SuppliesElement(int32_t, int32_t) override { return true; }
};

// A PD 27 message read back: flags, table, date-time and the first word (id) of each record.
struct ReadHH {
    int flags = -1;
    int table = -1;
    uint32_t dateTime = 0;
    std::vector<int32_t> ids;
};
ReadHH Read(const SentPD& message) {
    ReadHH out;
    WZUMsg reader;
    EXPECT_EQ(
        reader.Open(kWZUPDRevision, message.body.data(), static_cast<uint32_t>(message.body.size()), 27), 27);
    out.flags = message.body.size() > 1 ? message.body[1] : -1;  // header byte 1
    out.dateTime = reader.GetDateTime();
    uint8_t record[kMaxWZUHHRecordSize] = {};
    int size = sizeof record;
    int table = 0;
    while (reader.ReadNextHHRecord(&table, record, &size) == 1) {
        out.table = table;
        out.ids.push_back(static_cast<int32_t>(platform::LoadU32(record)));
        size = sizeof record;
    }
    return out;
}

class KQHalfHourRecordsTest : public perf_test::PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        SetKQStatisticsOutput(&output);
        SetNetworkTrunkGroupMembers(&members);
        block = GetGlobalInformation()->GetQVOCtrlBlock();
        block->SetCurHHBucket(20);
        // Group 10 on two peripherals (shared), group 11 on one, group 12 shared too.
        for (int32_t id : {10, 11, 12}) NetworkTrunkGroups::Configure(*block, 1, id, kAnyPeripheral, 0);
        NetworkTrunkGroups::Find(*block, 10)->AddPeripheralTrunkGroup(1, 1, 1);
        NetworkTrunkGroups::Find(*block, 10)->AddPeripheralTrunkGroup(2, 2, 1);
        NetworkTrunkGroups::Find(*block, 11)->AddPeripheralTrunkGroup(3, 1, 2);
        NetworkTrunkGroups::Find(*block, 12)->AddPeripheralTrunkGroup(4, 1, 3);
        NetworkTrunkGroups::Find(*block, 12)->AddPeripheralTrunkGroup(5, 3, 1);
    }
    void TearDown() override {
        NetworkTrunkGroups::RemoveAll(*block);
        SetNetworkTrunkGroupMembers(nullptr);
        SetKQStatisticsOutput(nullptr);
        PerfTest::TearDown();
    }
    std::vector<NetworkTrunkGroupPerform*> Shared() {
        std::vector<NetworkTrunkGroupPerform*> shared;
        for (NetworkTrunkGroupPerform* group : NetworkTrunkGroups::All(*block))
            if (group->IsShared()) shared.push_back(group);
        return shared;
    }
    KQHalfHourClose Close(uint32_t dateTime) {
        KQHalfHourClose close;
        close.dateTime = dateTime;
        close.physicalControllerID = kController;
        close.serviceActive = true;
        KQActiveTime a{1, 0}, b{0, 0}, vkt{0, 0};
        close.controllerRecord = BuildPhysicalControllerRecord(kController, a, b, vkt, 1 + 600 * kSecond);
        return close;
    }
    RecordingOutput output;
    AllMembers members;
    QVOCtrlBlock* block = nullptr;
};

TEST_F(KQHalfHourRecordsTest, TheTableFilesConfiguredGroupsAndFindsThemById) {
    EXPECT_EQ(NetworkTrunkGroups::All(*block).size(), 3u);
    EXPECT_EQ(NetworkTrunkGroups::Find(*block, 11)->GetNetworkTrunkGroupID(), 11);
    EXPECT_EQ(NetworkTrunkGroups::Configure(*block, 3, 99, kAnyPeripheral, 0), nullptr);  // update of unknown
    EXPECT_EQ(NetworkTrunkGroups::Configure(*block, 2, 11, kAnyPeripheral, 0), nullptr);
    EXPECT_EQ(NetworkTrunkGroups::Find(*block, 11), nullptr);
    EXPECT_EQ(Shared().size(), 2u);
}

// A normal close: the shared groups' records in one PD 27 (flags 6, table 14), the physical controller
// record in another (flags 4, table 18), history for both, then PD 28 {controller id, 0, date-time}.
TEST_F(KQHalfHourRecordsTest, CloseSendsSharedGroupsControllerRecordAndComplete) {
    const uint32_t t = At(15, 10, 0);
    const KQHalfHourSent sent = SendHalfHourRecords(Close(t), Shared());
    EXPECT_EQ(sent.messages, 2);
    EXPECT_TRUE(sent.completeSent);
    ASSERT_EQ(output.sent.size(), 3u);
    const ReadHH groups = Read(output.sent[0]);
    EXPECT_EQ(groups.flags, 6);
    EXPECT_EQ(groups.table, 14);
    EXPECT_EQ(groups.dateTime, t);
    EXPECT_EQ(groups.ids, (std::vector<int32_t>{10, 12}));
    // Header: controller id, peripheral -1, 30 minutes.
    EXPECT_EQ(platform::LoadU16(output.sent[0].body.data() + 2), kController);
    EXPECT_EQ(platform::LoadU16(output.sent[0].body.data() + 4), 0xFFFF);
    EXPECT_EQ(output.sent[0].body[16], 30);
    const ReadHH controller = Read(output.sent[1]);
    EXPECT_EQ(controller.flags, 4);
    EXPECT_EQ(controller.table, 18);
    EXPECT_EQ(controller.ids, (std::vector<int32_t>{kController}));
    EXPECT_EQ(output.sent[2].type, 28);
    std::vector<uint8_t> complete(8);
    platform::StoreU16(complete.data(), kController);
    platform::StoreU32(complete.data() + 4, t);
    EXPECT_EQ(output.sent[2].body, complete);
    ASSERT_EQ(output.history.size(), 3u);
    EXPECT_EQ(output.history[0].file, kKQHistoryNetworkTrunkGroups);
    EXPECT_EQ(output.history[2].file, kKQHistoryPhysicalController);
    EXPECT_EQ(output.history[2].dateTime, t);
}

// Held back by a restore: nothing is sent for the groups and no group history is written, but the
// controller history record is; the late sending then uses flags 7 and 5 for the same half hour.
TEST_F(KQHalfHourRecordsTest, HeldBackRecordsAreSentLateWithTheirFlags) {
    const uint32_t t = At(15, 10, 0);
    KQHalfHourClose close = Close(t);
    close.heldBack = true;
    close.routerRequestPending = true;
    const KQHalfHourSent sent = SendHalfHourRecords(close, Shared());
    EXPECT_EQ(sent.messages, 0);
    EXPECT_FALSE(sent.completeSent);
    EXPECT_TRUE(sent.controllerRecordSaved);
    EXPECT_TRUE(output.sent.empty());
    ASSERT_EQ(output.history.size(), 1u);
    EXPECT_EQ(output.history[0].file, kKQHistoryPhysicalController);

    EXPECT_EQ(SendLateHalfHourRecords(t, kController, Shared(), close.controllerRecord.data()), 2);
    ASSERT_EQ(output.sent.size(), 2u);
    const ReadHH groups = Read(output.sent[0]);
    EXPECT_EQ(groups.flags, 7);
    EXPECT_EQ(groups.ids, (std::vector<int32_t>{10, 12}));
    EXPECT_EQ(Read(output.sent[1]).flags, 5);
    for (NetworkTrunkGroupPerform* group : Shared()) EXPECT_EQ(group->GetPastHHDateTime(), 0xFFFFFFFFu);
}

// The logger not ready: the controller record is written but not sent; the completion still goes. The
// data service down: nothing is sent, history is still written.
TEST_F(KQHalfHourRecordsTest, LoggerNotReadyAndServiceDown) {
    KQHalfHourClose close = Close(At(15, 10, 0));
    close.loggerReady = false;
    SendHalfHourRecords(close, Shared());
    ASSERT_EQ(output.sent.size(), 2u);
    EXPECT_EQ(Read(output.sent[0]).table, 14);
    EXPECT_EQ(output.sent[1].type, 28);

    output.sent.clear();
    output.history.clear();
    close.serviceActive = false;
    close.loggerReady = true;
    SendHalfHourRecords(close, Shared());
    EXPECT_TRUE(output.sent.empty());
    EXPECT_EQ(output.history.size(), 3u);
}

// The records of a real-time table update: record id -> element ids, in message order.
std::map<int32_t, std::vector<int>> ReadRT(const SentPD& message) {
    std::map<int32_t, std::vector<int>> records;
    WZUMsg reader;
    if (reader.Open(kWZUPDRevision, message.body.data(), static_cast<uint32_t>(message.body.size()),
                    message.type) != message.type) {
        ADD_FAILURE() << "unreadable PD " << message.type;
        return records;
    }
    int table = 0;
    int32_t record = 0;
    WZUElement element;
    while (reader.ReadNextUpdateElement(&table, &record, &element) == 1) {
        if (element.id < 2 || element.id > 13) continue;
        EXPECT_EQ(table, 13);
        records[record].push_back(element.id);
    }
    return records;
}

// The real-time cycle: a full update (PD 25) carries every element of every shared group and is followed
// by PD 26 {controller id, table 13}; a normal update (PD 24) carries only the shared groups that changed;
// a due snapshot writes both temp records of every group, shared or not, the first starting the file.
TEST_F(KQHalfHourRecordsTest, RealTimeCycleSendsSharedGroupsOnly) {
    KQRealTimeCycle cycle;
    cycle.physicalControllerID = kController;
    cycle.serviceActive = true;
    cycle.fullUpdate = true;
    const auto groups = NetworkTrunkGroups::All(*block);
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, groups), 1);
    ActivateNextNetworkTrunkGroupRTBucket(groups);
    ASSERT_EQ(output.sent.size(), 2u);
    EXPECT_EQ(output.sent[0].type, 25);
    const auto full = ReadRT(output.sent[0]);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full.at(10).size(), 12u);
    EXPECT_EQ(full.at(12).size(), 12u);
    EXPECT_EQ(output.sent[1].type, 26);
    std::vector<uint8_t> complete(4);
    platform::StoreU16(complete.data(), kController);
    platform::StoreU16(complete.data() + 2, 13);
    EXPECT_EQ(output.sent[1].body, complete);

    output.sent.clear();
    NetworkTrunkGroups::Find(*block, 10)->AddToElement(kNtgCallsInNow, 1);
    NetworkTrunkGroups::Find(*block, 11)->AddToElement(kNtgCallsInNow, 1);
    cycle.fullUpdate = false;
    cycle.snapshotDue = true;
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, groups), 1);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].type, 24);
    EXPECT_EQ(ReadRT(output.sent[0]), (std::map<int32_t, std::vector<int>>{{10, {6}}}));
    EXPECT_EQ(output.tempModes, (std::vector<int32_t>{1, 2, 2, 2, 2, 2}));

    // Nothing changed: nothing is sent.
    output.sent.clear();
    cycle.snapshotDue = false;
    ActivateNextNetworkTrunkGroupRTBucket(groups);
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, groups), 0);
    EXPECT_TRUE(output.sent.empty());
}

class RecordingSink : public WZUTraceSink {
  public:
    std::vector<std::string> lines;
    void Line(const char* text) override { lines.emplace_back(text); }
};

// The real-time display shows each message that holds records as it is closed, as the printer reads the
// message the central controller gets; while the controller data service is down the message is shown and
// dropped. A cycle without a change shows nothing, and without a display nothing is printed.
TEST_F(KQHalfHourRecordsTest, RealTimeDisplayShowsEachMessageWithRecords) {
    RecordingSink display;
    KQRealTimeCycle cycle;
    cycle.physicalControllerID = kController;
    cycle.serviceActive = true;
    cycle.fullUpdate = true;
    cycle.display = &display;
    const auto groups = NetworkTrunkGroups::All(*block);
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, groups), 1);
    ASSERT_EQ(output.sent.size(), 2u);  // the update and its sync-complete indication
    RecordingSink expected;
    PrintWZUPDMessage(output.sent[0].type, static_cast<uint32_t>(output.sent[0].body.size()),
                      output.sent[0].body.data(), kWZUPDRevision, false, expected);
    ASSERT_FALSE(expected.lines.empty());
    EXPECT_EQ(display.lines, expected.lines);

    // Service down: nothing goes out, the change is still shown.
    ActivateNextNetworkTrunkGroupRTBucket(groups);
    output.sent.clear();
    display.lines.clear();
    NetworkTrunkGroups::Find(*block, 10)->AddToElement(kNtgCallsInNow, 1);
    cycle.fullUpdate = false;
    cycle.serviceActive = false;
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, groups), 0);
    EXPECT_TRUE(output.sent.empty());
    EXPECT_FALSE(display.lines.empty());

    // No change: no message, nothing shown.
    ActivateNextNetworkTrunkGroupRTBucket(groups);
    display.lines.clear();
    cycle.serviceActive = true;
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, groups), 0);
    EXPECT_TRUE(display.lines.empty());

    // No display: a change goes out unprinted.
    NetworkTrunkGroups::Find(*block, 10)->AddToElement(kNtgCallsInNow, 1);
    cycle.display = nullptr;
    EXPECT_EQ(SendNetworkTrunkGroupRTDeltas(cycle, groups), 1);
    EXPECT_TRUE(display.lines.empty());
}

// A route of the KQ as the real-time cycle reaches it: its delta writes element 2 with its value when it
// changed (every element on a full update), its temp records are the route id and the date-time given.
class FakeRoute : public KQRoute {
  public:
    FakeRoute(int32_t id, bool shared) : m_ID(id), m_Shared(shared) {}
    int32_t RouteID() const override { return m_ID; }
    bool IsShared() const override { return m_Shared; }
    void SelectNextHHBucket(int32_t, int32_t, uint32_t) override {}
    void ConstructWZUIntervalRecord(uint8_t*) override {}
    void SaveHHData(uint32_t) override {}
    void SetLastHHUpdateTime(uint32_t) override {}
    uint32_t GetPastHHDateTime() override { return 0xFFFFFFFFu; }
    bool TakePastHHRecord(uint8_t*) override { return false; }
    int32_t ConstructWZUDelta(WZUMsg& message, int32_t messageType, bool serviceActive) override {
        ++deltas;
        if (!serviceActive || (messageType != 25 && value == sentValue)) return 0;
        message.QuickAddUpdateRecordIntegerElement(6, m_ID, 2, value);
        sentValue = value;
        return 1;
    }
    int32_t SelectNextBucket() override { return ++advances; }
    int32_t WriteTempFile(StatisticsTempFile& file, uint32_t halfHour) override {
        uint8_t record[kRouteRecordSize] = {};
        platform::StoreU32(record, static_cast<uint32_t>(m_ID));
        file.WriteRecord(record, sizeof record, static_cast<int32_t>(halfHour));
        file.WriteRecord(record, sizeof record, static_cast<int32_t>(halfHour - 1));
        return 1;
    }
    int32_t value = 0;
    int32_t sentValue = -1;
    int32_t deltas = 0;
    int32_t advances = 0;

  private:
    int32_t m_ID;
    bool m_Shared;
};

// The elements of each record of a PD 24/25 message of table 6, by route id.
std::map<int32_t, std::vector<int32_t>> ReadRouteRT(const SentPD& message) {
    std::map<int32_t, std::vector<int32_t>> records;
    WZUMsg reader;
    EXPECT_EQ(reader.Open(kWZUPDRevision, message.body.data(), static_cast<uint32_t>(message.body.size()),
                          message.type),
              message.type);
    int table = 0;
    int32_t record = 0;
    WZUElement element;
    while (reader.ReadNextUpdateElement(&table, &record, &element) == 1) {
        if (element.id < 2 || element.id > 100) continue;  // the end-of-record and end-of-table marks
        EXPECT_EQ(table, 6);
        records[record].push_back(element.id);
    }
    return records;
}

// The shared routes run on the KQ's real-time cycle: a full update (PD 25) carries each shared route
// under the physical controller and peripheral -1 and is followed by PD 26 {controller id, table 6}; a
// normal one only the shared routes that changed; a route reported by its peripheral gives no delta and
// does not advance, but a due snapshot writes the temp records of every configured route into the KQ's
// route temp file, the first starting the file.
TEST_F(KQHalfHourRecordsTest, RealTimeCycleSendsSharedRoutes) {
    FakeRoute shared(700, true);
    FakeRoute single(701, false);
    FakeRoute other(702, true);
    const std::vector<KQRoute*> routes{&shared, &single, &other};
    KQRealTimeCycle cycle;
    cycle.physicalControllerID = kController;
    cycle.serviceActive = true;
    cycle.fullUpdate = true;
    EXPECT_EQ(SendRouteRTDeltas(cycle, routes), 1);
    ActivateNextRouteRTBucket(routes);
    ASSERT_EQ(output.sent.size(), 2u);
    EXPECT_EQ(output.sent[0].type, 25);
    WZUMsg header;
    ASSERT_EQ(header.Open(kWZUPDRevision, output.sent[0].body.data(),
                          static_cast<uint32_t>(output.sent[0].body.size()), 25),
              25);
    EXPECT_EQ(header.GetPhysicalControllerID(), kController);
    EXPECT_EQ(header.GetPeripheralID(), 0xFFFF);
    EXPECT_EQ(ReadRouteRT(output.sent[0]), (std::map<int32_t, std::vector<int32_t>>{{700, {2}}, {702, {2}}}));
    EXPECT_EQ(output.sent[1].type, 26);
    std::vector<uint8_t> complete(4);
    platform::StoreU16(complete.data(), kController);
    platform::StoreU16(complete.data() + 2, 6);
    EXPECT_EQ(output.sent[1].body, complete);
    EXPECT_EQ((std::vector<int32_t>{shared.deltas, single.deltas, other.deltas}),
              (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ((std::vector<int32_t>{shared.advances, single.advances, other.advances}),
              (std::vector<int32_t>{1, 0, 1}));
    EXPECT_TRUE(output.history.empty());

    output.sent.clear();
    other.value = 9;
    cycle.fullUpdate = false;
    cycle.snapshotDue = true;
    cycle.snapshotTag = 77;
    cycle.currentHalfHour = 0x5000;
    EXPECT_EQ(SendRouteRTDeltas(cycle, routes), 1);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].type, 24);
    EXPECT_EQ(ReadRouteRT(output.sent[0]), (std::map<int32_t, std::vector<int32_t>>{{702, {2}}}));
    ASSERT_EQ(output.history.size(), 6u);
    std::vector<int32_t> ids;
    for (const History& h : output.history) {
        EXPECT_EQ(h.file, kKQTempRoutes);
        EXPECT_EQ(h.record.size(), kRouteRecordSize);
        ids.push_back(static_cast<int32_t>(platform::LoadU32(h.record.data())));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{700, 700, 701, 701, 702, 702}));
    EXPECT_EQ(output.history[0].dateTime, 0x5000u);
    EXPECT_EQ(output.history[1].dateTime, 0x4FFFu);
    EXPECT_EQ(output.tempModes, (std::vector<int32_t>{1, 2, 2, 2, 2, 2}));

    // Nothing changed, or the service is down: nothing is sent.
    output.sent.clear();
    cycle.snapshotDue = false;
    EXPECT_EQ(SendRouteRTDeltas(cycle, routes), 0);
    other.value = 10;
    cycle.serviceActive = false;
    EXPECT_EQ(SendRouteRTDeltas(cycle, routes), 0);
    EXPECT_TRUE(output.sent.empty());
}

// The KQ-wide groups and router call keys travel with the state: the receiving side files them again in
// the control block's tables, with their members, ring position, values and sequence numbers, and computes
// the same checksum.
TEST_F(KQHalfHourRecordsTest, GroupsAndKeysSurviveAStateTransfer) {
    NetworkTrunkGroupPerform* sent = NetworkTrunkGroups::Find(*block, 10);
    sent->AddToElement(kNtgCallsInHalf, 3);
    sent->AddToElement(kNtgCallsInNow, 2);
    sent->SetTracing(1);
    router_call_keys::GetNextSequence(*block, 150, 600, 13, 0);
    router_call_keys::GetNextSequence(*block, 150, 600, 13, 0);
    EXPECT_EQ(block->NumNetworkTrunkGroups(), 3);

    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    NetworkTrunkGroups::RemoveAll(*block);
    router_call_keys::RemoveAll(*block);
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), checksum);

    block = GetGlobalInformation()->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(NetworkTrunkGroups::All(*block).size(), 3u);
    NetworkTrunkGroupPerform* received = NetworkTrunkGroups::Find(*block, 10);
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->IsShared());
    EXPECT_EQ(received->GetNumPeripheralTrunkGroups(), 2);
    EXPECT_EQ(received->IsTracing(), 1);
    EXPECT_EQ(received->Current().Value(kNtgCallsInNow)->GetLong(), 2);
    EXPECT_EQ(received->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead)->Counter(0), 3);
    EXPECT_EQ(Shared().size(), 2u);
    EXPECT_EQ(router_call_keys::GetNextSequence(*block, 150, 600, 13, 0), 3);
    EXPECT_EQ(block->NumRouterCallKeys(), 1);
}

// Each time of the physical controller record is min(1800, rounded seconds connected + accumulated); the
// accumulated seconds are cleared.
TEST(PhysicalControllerRecord, TimesAreCappedAndAccumulationCleared) {
    const uint64_t now = 100'000 * kSecond;
    KQActiveTime a{now - 600 * kSecond - kSecond / 2, 100};  // 600.5 s rounds to 601
    KQActiveTime b{0, 2000};                                 // accumulated only, capped
    KQActiveTime vkt{now - 3600 * kSecond, 0};               // capped
    const auto record = BuildPhysicalControllerRecord(kController, a, b, vkt, now);
    EXPECT_EQ(platform::LoadU32(record.data()), static_cast<uint32_t>(kController));
    EXPECT_EQ(platform::LoadU32(record.data() + 4), 701u);
    EXPECT_EQ(platform::LoadU32(record.data() + 8), 1800u);
    EXPECT_EQ(platform::LoadU32(record.data() + 12), 1800u);
    EXPECT_EQ(a.accumulated, 0);
    EXPECT_EQ(b.accumulated, 0);
}

}  // namespace kq_cycle_test_local
