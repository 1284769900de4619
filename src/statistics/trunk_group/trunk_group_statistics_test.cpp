#include "statistics/trunk_group/trunk_group_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/perf_test_support.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"
#include "statistics/trunk_group/trunk_group_providers.h"
#include "statistics/trunk_group/trunk_group_reporting.h"

namespace trunk_group_statistics_test_local {

using config_rows_test::Row;
using perf_test::At;

constexpr uint64_t kSecond = 10'000'000ULL;
constexpr uint64_t kStart = 134'000'000'000'000'000ULL;
constexpr int32_t kNetworkGroup = 40;

config_rows::TrunkGroupConfigRecord GroupRow(int32_t id, int32_t number, int32_t networkGroup) {
    const Row row =
        Row().I32(id).I32(networkGroup).U16(5000).U16(0).I32(number).I32(0).I32(24).Str("7000").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::TrunkGroupConfigRecord record;
    EXPECT_TRUE(config_rows::TrunkGroupConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                          record, config_rows::DefaultRowReporter()));
    return record;
}

// A peripheral of the client type with trunk group 300 (number 2) of network trunk group 40, its
// statistics half made by the installed provider; the clock at kStart.
class TrunkGroupStatisticsTest : public perf_test::PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        InstallTrunkGroupStatistics();
        SetTime(kStart);
        network = NetworkTrunkGroups::Configure(Block(), 1, kNetworkGroup, kAnyPeripheral, 0);
        ASSERT_NE(network, nullptr);
    }
    void TearDown() override {
        group.reset();
        peripheral.reset();
        UninstallTrunkGroupStatistics();
        PerfTest::TearDown();
    }
    static QVOCtrlBlock& Block() { return *GetGlobalInformation()->PeekQVOCtrlBlock(); }
    static void SetTime(uint64_t time) {
        GetGlobalInformation()->PeekGlobalObject()->SetCurrentTime(time, 0);
    }
    TrunkGroupStatistics& Make(int32_t clientType) {
        peripheral = std::make_unique<TestPeripheral>(5000, "p", clientType);
        group.reset(new TrunkGroupPerform(GroupRow(300, 2, kNetworkGroup), peripheral.get()));
        TrunkGroupStatistics* statistics = StatisticsOf(*group);
        EXPECT_NE(statistics, nullptr);
        return *statistics;
    }
    static int32_t Value(TrunkGroupStatistics& s, int32_t element) {
        return s.Current().Value(element)->GetLong();
    }
    int32_t NetworkValue(int32_t element) { return network->Current().Value(element)->GetLong(); }
    int32_t NetworkCounter(int32_t index) {
        return network->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead)->Counter(index);
    }

    struct GroupDeleter {
        void operator()(TrunkGroupPerform* g) const { DestroyObject(g); }
    };
    std::unique_ptr<TestPeripheral> peripheral;
    std::unique_ptr<TrunkGroupPerform, GroupDeleter> group;
    NetworkTrunkGroupPerform* network = nullptr;
};

// The 40-byte half-hour record: the id, then all-trunks-busy, trunks in service, idle, calls in, out,
// abandoned, in-service, in-use inbound and outbound seconds; read back, negative values become 0.
TEST_F(TrunkGroupStatisticsTest, TheHalfHourRecordHasItsFortyByteLayout) {
    TrunkGroupStatistics& s = Make(1);
    TrunkGroupWZUData data;
    const int32_t values[12] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    for (int32_t e = 1; e <= 12; ++e) data.Value(e)->SetValue(values[e - 1]);
    uint8_t record[kTrunkGroupRecordSize];
    EXPECT_EQ(s.ConstructWZUIntervalRecord(data, record), 1);
    const uint32_t golden[10] = {300, 11, 12, 13, 16, 18, 19, 20, 21, 22};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(platform::LoadU32(record + 4 * i), golden[i]) << "word " << i;

    platform::StoreU32(record + 8, static_cast<uint32_t>(-5));
    TrunkGroupWZUData back;
    EXPECT_EQ(TrunkGroupStatistics::ReadWZUIntervalRecord(back, record, sizeof record), 1);
    EXPECT_EQ(back.Value(2)->GetLong(), 0);
    EXPECT_EQ(back.Value(12)->GetLong(), 22);
    EXPECT_EQ(back.Value(4)->GetLong(), -1);  // not recorded
    EXPECT_EQ(TrunkGroupStatistics::ReadWZUIntervalRecord(back, record, 39), 0);
}

// The QTF's 124-byte record: the first one gives the half-hour object the today counters (so the half hour
// counts from the peripheral's values at start); the levels and counters go to the elements and on to the
// network trunk group. Client type 30 supplies elements 1 to 3: its all-trunks-busy seconds are taken.
TEST_F(TrunkGroupStatisticsTest, TheQtfRecordSetsTheElementsAtTheirOffsets) {
    TrunkGroupStatistics& s = Make(30);
    EXPECT_EQ(Value(s, 1), -1);
    EXPECT_EQ(Value(s, 2), -1);
    EXPECT_EQ(Value(s, 3), -1);
    EXPECT_EQ(Value(s, 5), 0);
    std::vector<uint8_t> record(kTrunkGroupTableRecordSize, 0);
    const std::map<size_t, int32_t> words = {{24, 2},   {52, 33},  {56, 100}, {60, 50}, {64, 4},
                                             {68, 900}, {72, 300}, {76, 200}, {80, 24}, {84, 10},
                                             {92, 0},   {96, 9},   {100, 5}};
    for (const auto& [offset, value] : words)
        platform::StoreU32(record.data() + offset, static_cast<uint32_t>(value));
    group->ApplyTrunkGroupRecord(record.data());
    EXPECT_EQ(Value(s, 1), 33);
    EXPECT_EQ(Value(s, 2), 24);
    EXPECT_EQ(Value(s, 3), 10);
    EXPECT_EQ(Value(s, 5), 9);
    EXPECT_EQ(Value(s, 7), 5);
    EXPECT_EQ(s.GetElement(6), 100);
    EXPECT_EQ(s.GetElement(12), 200);
    EXPECT_EQ(s.Ring().GetCurrentHHBucket()->Counter(0), 100);
    EXPECT_EQ(s.Ring().GetFirstBucket(), 0);
    // Levels from -1 (supplied) or 0 pass their value on; counters from 0 their increase.
    EXPECT_EQ(NetworkValue(2), 24);
    EXPECT_EQ(NetworkValue(5), 9);
    EXPECT_EQ(NetworkCounter(0), 100);

    // A later record: the half-hour object stays; a counter going back passes its decrease on.
    platform::StoreU32(record.data() + 56, 90);
    group->ApplyTrunkGroupRecord(record.data());
    EXPECT_EQ(s.Ring().GetCurrentHHBucket()->Counter(0), 100);
    EXPECT_EQ(NetworkCounter(0), 90);
    // Elements the peripheral supplies are not moved by the trunks.
    group->AddToElement(2, 1);
    EXPECT_EQ(Value(s, 2), 24);
    EXPECT_EQ(NetworkValue(2), 24);
}

// Setting and adding elements: a counter at -1 set to 10 passes 0 on, a level at -1 set to 4 passes 4;
// every added element type is passed on, an invalid one too: the trunk group and the network trunk group
// each trace it and neither changes.
TEST_F(TrunkGroupStatisticsTest, AddedElementsReachTheNetworkTrunkGroup) {
    TrunkGroupStatistics& s = Make(6);  // keeps no counters: they stay -1
    EXPECT_EQ(s.GetElement(6), -1);
    s.SetElement(6, 10, false);
    EXPECT_EQ(s.GetElement(6), 10);
    EXPECT_EQ(NetworkCounter(0), 0);
    s.Current().Value(2)->SetValue(-1);
    s.SetElement(2, 4, false);
    EXPECT_EQ(Value(s, 2), 4);
    EXPECT_EQ(NetworkValue(2), 4);
    s.SetElement(2, 6, false);
    EXPECT_EQ(NetworkValue(2), 6);

    group->AddToElement(8, 3);
    group->AddToElement(7, 2);
    EXPECT_EQ(NetworkCounter(1), 3);
    EXPECT_EQ(NetworkValue(7), 2);
    group->AddToElement(1, 5);
    group->AddToElement(4, 1);
    group->AddToElement(13, 1);
    EXPECT_TRUE(Traced("TrunkGroupPerform::AddToElement - Invalid elementType specified 4"));
    EXPECT_TRUE(Traced("NetworkTrunkGroupPerform::AddToElement - Invalid elementType specified 1"));
    EXPECT_TRUE(Traced("NetworkTrunkGroupPerform::AddToElement - Invalid elementType specified 4"));
    EXPECT_TRUE(Traced("NetworkTrunkGroupPerform::AddToElement - Invalid elementType specified 13"));
    EXPECT_EQ(NetworkValue(1), 0);
    EXPECT_EQ(NetworkValue(4), 0);
}

// The busy period on the model's clock: idle trunks from 1 to 0 set all-trunks-busy-now and start it;
// back to 2 after 10.4 s ends it with 10 seconds; a running period moves into the value each second.
TEST_F(TrunkGroupStatisticsTest, TheBusyPeriodCountsWholeSecondsOnTheModelClock) {
    TrunkGroupStatistics& s = Make(1);
    group->AddToElement(3, 1);
    EXPECT_EQ(Value(s, 4), 0);
    group->AddToElement(3, -1);
    EXPECT_EQ(Value(s, 4), 1);
    EXPECT_EQ(s.GetAllTrunksBusyStartTime(), kStart);
    SetTime(kStart + 104 * kSecond / 10);
    group->AddToElement(3, 2);
    EXPECT_EQ(Value(s, 4), 0);
    EXPECT_EQ(Value(s, 1), 10);
    EXPECT_EQ(s.GetAllTrunksBusyStartTime(), 0u);

    group->AddToElement(3, -2);
    SetTime(kStart + 20 * kSecond);
    s.UpdateTrunkStateTimes();
    EXPECT_EQ(Value(s, 1), 20);
    // The end of an interval (15 minutes too) clears it.
    s.ResetAllTrunksBusyTime();
    EXPECT_EQ(Value(s, 1), 0);
}

// Trunk seconds: 3 calls in now for 10 seconds of trunk-state updates add 30 inbound seconds; 4 trunks in
// service add 40 in-service seconds; they reach the network trunk group as well. A clock stepping back
// adds nothing.
TEST_F(TrunkGroupStatisticsTest, TrunkStateUpdatesAddTrunkSeconds) {
    TrunkGroupStatistics& s = Make(1);
    group->AddToElement(2, 4);
    group->AddToElement(5, 3);
    s.UpdateTrunkStateTimes();  // the first update only starts the count
    EXPECT_EQ(s.GetElement(11), 0);
    for (int i = 1; i <= 10; ++i) {
        SetTime(kStart + static_cast<uint64_t>(i) * kSecond);
        s.UpdateTrunkStateTimes();
    }
    EXPECT_EQ(s.GetElement(10), 40);
    EXPECT_EQ(s.GetElement(11), 30);
    EXPECT_EQ(s.GetElement(12), 0);
    EXPECT_EQ(NetworkCounter(3), 40);
    EXPECT_EQ(NetworkCounter(4), 30);
    // A clock that steps back adds nothing (no negative trunk seconds) and counts on from its new time.
    SetTime(kStart + 5 * kSecond);
    s.UpdateTrunkStateTimes();
    EXPECT_EQ(s.GetElement(11), 30);
    SetTime(kStart + 6 * kSecond);
    s.UpdateTrunkStateTimes();
    EXPECT_EQ(s.GetElement(11), 33);
}

// Trunk counts from the QTF so large that a pass's trunk seconds pass the 32-bit range add the largest
// 32-bit count, never a wrapped (negative) product.
TEST_F(TrunkGroupStatisticsTest, TrunkSecondsPastTheRangeAddTheLargestCount) {
    TrunkGroupStatistics& s = Make(1);
    group->AddToElement(2, INT32_MAX);
    group->AddToElement(5, 0x40000000);
    s.UpdateTrunkStateTimes();
    SetTime(kStart + 2 * kSecond);
    s.UpdateTrunkStateTimes();
    EXPECT_EQ(s.GetElement(10), INT32_MAX);
    EXPECT_EQ(s.GetElement(11), INT32_MAX);
    EXPECT_EQ(NetworkCounter(3), INT32_MAX);
    EXPECT_EQ(NetworkCounter(4), INT32_MAX);
}

// The real-time delta: PD 25 writes all twelve values with the trunk group id as record id; PD 24 only
// the changed values that are due (half-hour values every fifth period).
TEST_F(TrunkGroupStatisticsTest, TheDeltaWritesChangedDueValues) {
    TrunkGroupStatistics& s = Make(1);
    auto cycle = [&](int32_t type) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        EXPECT_EQ(message.InitTableUpdateMsg(kWZUPDRevision, type, 7, 6, 0xFFFF, wzu::TRUNK_GROUP_TABLE,
                                             buffer, kWZUMsgBufferLength),
                  1);
        s.ConstructWZUDelta(message, type, true);
        message.QuickAddEndOfTable(wzu::TRUNK_GROUP_TABLE);
        std::map<int, int32_t> sent;
        WZUMsg reader;
        EXPECT_EQ(reader.Open(kWZUPDRevision, buffer, message.GetMsgLength(), type), type);
        int table = 0;
        int32_t recordID = 0;
        WZUElement element;
        while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
            if (element.id < 2 || element.id > 13) continue;
            EXPECT_EQ(recordID, 300);
            sent[element.id] = element.value;
        }
        EXPECT_EQ(s.SelectNextBucket(), 1);
        return sent;
    };
    EXPECT_EQ(cycle(25).size(), 12u);
    group->AddToElement(6, 1);
    group->AddToElement(5, 1);
    std::map<int, int32_t> sent = cycle(24);  // period 1: calls in now only
    EXPECT_EQ(sent, (std::map<int, int32_t>{{6, 1}}));
    for (int i = 2; i < 5; ++i) cycle(24);
    sent = cycle(24);  // period 5: the half-hour value is due
    EXPECT_EQ(sent, (std::map<int, int32_t>{{7, 1}}));
}

// A half-hour change closes the half hour into the daily data, and the next half hour counts from the
// closing values; a change to the half hour the group is already in closes it again, with half values of
// 0 when nothing was counted meanwhile (the daily data keeps its sums).
TEST_F(TrunkGroupStatisticsTest, AnUnchangedHalfHourNumberClosesTheHalfHourAgain) {
    calendar.midnight = At(15, 0, 0);
    constexpr uint64_t kDay = 864'000'000'000ull;
    SetTime(kStart - kStart % kDay + 600 * 10'000'000ull);  // 00:10, the day's first half hour
    TrunkGroupStatistics& s = Make(1);
    group->AddToElement(6, 5);
    s.SelectNextHHBucket(21, 21, At(15, 10, 30));
    EXPECT_EQ(Value(s, 6), 5);
    EXPECT_EQ(s.Daily()->Value(6)->GetLong(), 5);
    EXPECT_EQ(s.Interval().GetDailyCurrentTime(), static_cast<int32_t>(At(15, 10, 30)));
    s.SelectNextHHBucket(21, 21, At(15, 10, 30));
    EXPECT_EQ(Value(s, 6), 0);
    EXPECT_EQ(s.Daily()->Value(6)->GetLong(), 5);
    group->AddToElement(6, 2);
    s.SelectNextHHBucket(21, 21, At(15, 10, 30));
    EXPECT_EQ(Value(s, 6), 2);
    EXPECT_EQ(s.Daily()->Value(6)->GetLong(), 7);
    group->AddToElement(6, 1);
    s.SelectNextHHBucket(22, 22, At(15, 11, 0));
    EXPECT_EQ(Value(s, 6), 1);
    EXPECT_EQ(s.Daily()->Value(6)->GetLong(), 8);
}

// A network trunk group that the peripheral reports itself advances its ring once per real-time period,
// however many of its members the peripheral holds.
TEST_F(TrunkGroupStatisticsTest, AnUnsharedNetworkTrunkGroupAdvancesOncePerPeriod) {
    Peripheral owner(5000, "PR1", 1);
    auto* first = new TrunkGroupPerform(GroupRow(300, 2, kNetworkGroup), &owner);
    auto* second = new TrunkGroupPerform(GroupRow(301, 3, kNetworkGroup), &owner);
    ASSERT_TRUE(owner.GetTables().HashInTrunkGroup(first));
    ASSERT_TRUE(owner.GetTables().HashInTrunkGroup(second));
    ASSERT_EQ(trunk_group_reporting::ListStatistics(owner).size(), 2u);
    ASSERT_FALSE(network->IsShared());
    const int32_t slots = network->Ring().GetNumSlots();
    WZUMsg scratch;
    for (int32_t period = 1; period <= slots + 1; ++period) {
        network->ConstructWZUDelta(scratch, 24, false, 0);  // the period's delta: nothing pending
        trunk_group_reporting::ActivateNextRTBucket(owner);
        EXPECT_EQ(network->Ring().GetCurrentPerfBucket(), period % slots) << period;
    }
    for (TrunkGroupPerform* g : {first, second}) {
        owner.GetTables().UnhashTrunkGroup(g);
        DestroyObject(g);
    }
}

// The daily record restores as a route's does: a set date-time later than the daily data's last half
// hour, or any set date-time while that is unset.
TEST_F(TrunkGroupStatisticsTest, TheDailyRecordRestoresOnlyWhenLater) {
    TrunkGroupStatistics& s = Make(1);
    uint8_t record[kTrunkGroupRecordSize] = {};
    platform::StoreU32(record + 16, 66);  // calls in
    // While the daily data has no half hour yet, as a route's: restored.
    EXPECT_EQ(s.RestoreDailyData(At(15, 9, 0), record, sizeof record), 1);
    EXPECT_EQ(s.Daily()->Value(6)->GetLong(), 66);
    EXPECT_EQ(s.Interval().GetDailyCurrentTime(), static_cast<int32_t>(At(15, 9, 0)));
    platform::StoreU32(record + 16, 77);
    s.Interval().SetDailyCurrentTime(static_cast<int32_t>(At(15, 9, 30)));
    EXPECT_EQ(s.RestoreDailyData(At(15, 9, 0), record, sizeof record), 0);
    EXPECT_EQ(s.RestoreDailyData(At(15, 9, 30), record, sizeof record), 0);
    EXPECT_EQ(s.RestoreDailyData(DailyDataCalendar::kNone, record, sizeof record), 0);
    EXPECT_EQ(s.RestoreDailyData(At(15, 10, 0), record, sizeof record), 1);
    EXPECT_EQ(s.Daily()->Value(6)->GetLong(), 77);
    EXPECT_EQ(s.Interval().GetDailyCurrentTime(), static_cast<int32_t>(At(15, 10, 0)));
}

// Levels join and leave the network trunk group with the group; the QTF's reset takes them out and
// starts the ring anew.
TEST_F(TrunkGroupStatisticsTest, LevelsLeaveTheNetworkTrunkGroupWithTheGroup) {
    TrunkGroupStatistics& s = Make(1);
    group->AddToElement(2, 4);
    group->AddToElement(3, 2);
    EXPECT_EQ(NetworkValue(2), 4);
    group->ResetStatistics();
    EXPECT_EQ(NetworkValue(2), 0);
    EXPECT_EQ(NetworkValue(3), 0);
    EXPECT_EQ(Value(s, 2), 0);
    EXPECT_EQ(s.Ring().GetFirstBucket(), 1);
    group->AddToElement(5, 3);
    group.reset();
    EXPECT_EQ(NetworkValue(5), 0);
}

// A reset of a peripheral's data (the QTF lost its data) takes every trunk group's statistics back to
// their created state, as the QTF's own reset of one group does; a call-manager peripheral's groups keep
// theirs.
TEST_F(TrunkGroupStatisticsTest, ThePeripheralsDataResetReachesItsTrunkGroups) {
    InstallPeripheralModel();
    InstallPeripheralSkillGroupTables();
    for (const int32_t clientType : {1, 51}) {
        SCOPED_TRACE(clientType);
        auto* owner = new Peripheral(5000, "PR", clientType);
        owner->Register();
        auto* member = new TrunkGroupPerform(GroupRow(300, 2, kNetworkGroup), owner);
        ASSERT_TRUE(owner->GetTables().HashInTrunkGroup(member));
        TrunkGroupStatistics* s = StatisticsOf(*member);
        ASSERT_NE(s, nullptr);
        member->AddToElement(2, 4);
        ASSERT_EQ(Value(*s, 2), 4);
        owner->ResetPeripheralDataObjects(1);
        EXPECT_EQ(Value(*s, 2), clientType == 1 ? 0 : 4);
        // A restart of the services stamps the group with the last half-hour update time (the 15th, 16:30).
        const uint32_t halfHour = At(15, 16, 30);
        uint64_t expected = 0;
        ASSERT_TRUE(platform::CalendarToFileTime(platform::UnpackDosDateTime(halfHour), &expected));
        owner->RestartServices(halfHour);
        EXPECT_EQ(s->GetLastHHUpdateTime(), expected);
        owner->RemoveAllObjects();
        DestroyObject(owner);
    }
    SetPeripheralStatisticsServices(nullptr);
    SetPeripheralRealTimeData(nullptr);
    SetPeripheralTablesOwner(nullptr);
}

// The peripheral's trunk group tables as the providers look a group up: only trunk group 300 of the
// fixture's peripheral.
struct OneGroupTables : PeripheralTrunkTables {
    TrunkGroupPerform* group = nullptr;
    TrunkGroupPerformBase* FindTrunkGroupPerform(PeripheralBase& peripheral, int32_t id) override {
        return group != nullptr && group->GetPeripheral() == &peripheral && id == 300 ? group : nullptr;
    }
};

// What a network trunk group asks of its members: their all-trunks-busy-now, their levels as they join or
// leave, and which elements their peripheral supplies.
TEST_F(TrunkGroupStatisticsTest, NetworkTrunkGroupsAskTheirMembersThroughTheProvider) {
    controller_test::UseTestPeripherals();
    PeripheralBase* filed = Block().AddPeripheral(5000, "p", 30);
    ASSERT_NE(filed, nullptr);
    group.reset(new TrunkGroupPerform(GroupRow(300, 2, kNetworkGroup), filed));
    OneGroupTables tables;
    tables.group = group.get();
    SetPeripheralTrunkTables(&tables);
    NetworkTrunkGroupMembers& members = GetNetworkTrunkGroupMembers();
    int32_t busy = 7;
    EXPECT_TRUE(members.AllTrunksBusyNow(5000, 300, &busy));
    EXPECT_EQ(busy, 0);
    EXPECT_FALSE(members.AllTrunksBusyNow(5000, 301, &busy));
    EXPECT_FALSE(members.AllTrunksBusyNow(5001, 300, &busy));
    EXPECT_TRUE(members.SuppliesElement(5000, 2));
    EXPECT_FALSE(members.SuppliesElement(5000, 5));
    EXPECT_FALSE(members.SuppliesElement(5001, 2));

    group->AddToElement(5, 3);  // reaches network trunk group 40 as its own change
    NetworkTrunkGroupPerform* other = NetworkTrunkGroups::Configure(Block(), 1, 41, kAnyPeripheral, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(members.Contribute(5000, 300, *other, 1));
    EXPECT_EQ(other->Current().Value(5)->GetLong(), 3);
    EXPECT_TRUE(members.Contribute(5000, 300, *other, -1));
    EXPECT_EQ(other->Current().Value(5)->GetLong(), 0);
    group.reset();
    SetPeripheralTrunkTables(nullptr);
}

// A trunk group joins the network trunk group its row names as a member (its levels with it), counts its
// changes there, and on leaving takes its levels out and keeps no network trunk group; a row naming an
// unknown network trunk group is traced.
TEST_F(TrunkGroupStatisticsTest, ATrunkGroupJoinsAndLeavesItsNetworkTrunkGroup) {
    controller_test::UseTestPeripherals();
    PeripheralBase* filed = Block().AddPeripheral(5000, "p", 30);
    ASSERT_NE(filed, nullptr);
    group.reset(new TrunkGroupPerform(GroupRow(300, 2, kNetworkGroup), filed));
    OneGroupTables tables;
    tables.group = group.get();
    SetPeripheralTrunkTables(&tables);
    group->JoinNetworkTrunkGroup();
    EXPECT_EQ(network->GetNumPeripheralTrunkGroups(), 1);
    EXPECT_EQ(network->HasPeripheralTrunkGroupAssignment(5000), 1);
    group->AddToElement(5, 3);
    EXPECT_EQ(NetworkValue(5), 3);
    group->LeaveNetworkTrunkGroup();
    EXPECT_EQ(network->GetNumPeripheralTrunkGroups(), 0);
    EXPECT_EQ(NetworkValue(5), 0);
    EXPECT_EQ(group->GetNetworkTrunkGroupID(), -1);
    group->AddToElement(5, 1);
    EXPECT_EQ(NetworkValue(5), 0);
    // Its row again: it joins with the levels it has now.
    group->SetConfiguration(GroupRow(300, 2, kNetworkGroup));
    group->JoinNetworkTrunkGroup();
    EXPECT_EQ(NetworkValue(5), 4);
    group->SetConfiguration(GroupRow(300, 2, 99));
    group->JoinNetworkTrunkGroup();
    EXPECT_TRUE(
        Traced("NetworkTrunkGroupPerform::AddPeripheralTrunkGroup - Invalid Network Trunk Group 99 "
               "specified"));
    group.reset();
    SetPeripheralTrunkTables(nullptr);
}

// A peripheral's restart of its services stamps its trunk group with the last half-hour update time, and
// the network trunk group the trunk group belongs to when that one is not shared (a shared one is stamped
// with the KQ-wide tables).
TEST_F(TrunkGroupStatisticsTest, RestartStampsTheUnsharedNetworkTrunkGroupOnly) {
    controller_test::UseTestPeripherals();
    PeripheralBase* filed = Block().AddPeripheral(5000, "p", 30);
    ASSERT_NE(filed, nullptr);
    group.reset(new TrunkGroupPerform(GroupRow(300, 2, kNetworkGroup), filed));
    ASSERT_FALSE(network->IsShared());
    ASSERT_EQ(network->GetLastHHUpdateTime(), 0u);
    group->SetLastHHUpdateTime(At(15, 8, 0));
    const uint64_t stamped = network->GetLastHHUpdateTime();
    EXPECT_NE(stamped, 0u);
    // Members on two peripherals share the group: a restart leaves its time alone.
    ASSERT_TRUE(network->AddPeripheralTrunkGroup(300, 5000, 2));
    ASSERT_TRUE(network->AddPeripheralTrunkGroup(301, 5001, 3));
    ASSERT_TRUE(network->IsShared());
    group->SetLastHHUpdateTime(At(15, 9, 0));
    EXPECT_EQ(network->GetLastHHUpdateTime(), stamped);
    group.reset();
}

// The admin listing: the header, then one line per trunk group with its number, id, network trunk group,
// configured trunks, last half hour reported ("--" before any), tracing, extension and parameter string.
TEST_F(TrunkGroupStatisticsTest, TheDumpListsTheConfiguredGroup) {
    TrunkGroupStatistics& s = Make(1);
    s.SetTracing(1);
    EXPECT_EQ(
        TrunkGroupStatistics::DumpHeader(),
        " Perph#   SkTargetID NTGSkTargetID NumTrunks  LastHHU       Tracing  Ext         ConfigParam \n");
    EXPECT_EQ(s.Dump(), "      2       300         40            24               --    1           7000 \n");
    s.SetLastHHUpdateTime(At(15, 10, 30));
    EXPECT_EQ(s.Dump(), "      2       300         40            24   12/15 10:30:00    1           7000 \n");
}

// A received ring whose current slot lies past it is traced and made afresh; the group counts on.
TEST_F(TrunkGroupStatisticsTest, AReceivedRingThatIsNotWholeIsMadeAfresh) {
    TrunkGroupStatistics& s = Make(13);
    std::set<StdObjectBase*> held;  // the spoiled ring's buckets, destroyed by the test
    for (int32_t i = 0; i < s.Ring().GetNumSlots(); ++i) held.insert(s.Ring().GetBucket(i));
    held.insert(s.Ring().PeekCurrentHHObject());
    held.insert(s.Ring().PeekPreviousHHObject());
    PerfRingTestAccess::Current(s.Ring()) = kTrunkGroupPerfBuckets;
    s.TransferComplete(1);
    EXPECT_TRUE(Traced("TrunkGroupPerform::TransferComplete - ring violation (5 slots of 5)!"));
    EXPECT_EQ(s.Ring().GetCurrentPerfBucket(), 0);
    EXPECT_EQ(s.Ring().GetNumSlots(), kTrunkGroupPerfBuckets);
    s.AddToElement(6, 2);
    EXPECT_EQ(s.GetElement(6), 2);
    for (StdObjectBase* bucket : held) DestroyObject(bucket);
}

}  // namespace trunk_group_statistics_test_local
