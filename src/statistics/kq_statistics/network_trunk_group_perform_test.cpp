#include "statistics/kq_statistics/network_trunk_group_perform.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/perf/perf_test_support.h"

namespace network_trunk_group_perform_test_local {

using perf_test::At;
using perf_test::PerfTest;

constexpr int32_t kGroup = 41;

// The members' trunk groups: all-trunks-busy states, now values handed over on joining, the elements each
// peripheral keeps.
class FakeMembers : public NetworkTrunkGroupMembers {
  public:
    std::map<std::pair<int32_t, int32_t>, int32_t> busy;  // (peripheral, trunk group) -> state
    std::map<std::pair<int32_t, int32_t>, int32_t> inService;
    bool keepsEverything = true;

    bool AllTrunksBusyNow(int32_t peripheralID, int32_t trunkGroupID, int32_t* value) override {
        auto it = busy.find({peripheralID, trunkGroupID});
        if (it == busy.end()) return false;
        *value = it->second;
        return true;
    }
    bool Contribute(int32_t peripheralID, int32_t trunkGroupID, NetworkTrunkGroupPerform& group,
                    int32_t sign) override {
        auto it = inService.find({peripheralID, trunkGroupID});
        if (it == inService.end()) return false;
        if (it->second > 0) group.AddToElement(kNtgTrunksInService, sign * it->second);
        return true;
    }
    bool SuppliesElement(int32_t, int32_t) override { return keepsEverything; }
};

class NetworkTrunkGroupTest : public PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        SetNetworkTrunkGroupMembers(&members);
    }
    void TearDown() override {
        SetNetworkTrunkGroupMembers(nullptr);
        PerfTest::TearDown();
    }
    static std::unique_ptr<NetworkTrunkGroupPerform> Make(int32_t peripheralID = kAnyPeripheral) {
        auto group = std::make_unique<NetworkTrunkGroupPerform>(kNetworkTrunkGroupPerfBuckets, kGroup, 10);
        group->SetConfiguration(kGroup, peripheralID, 0);
        return group;
    }
    // One real-time period: the delta (type 24 or 25) then the advance; the elements sent, id -> value.
    static std::map<int, int32_t> Cycle(NetworkTrunkGroupPerform& group, int32_t type = 24,
                                        int64_t nowMs = 0) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        EXPECT_EQ(message.InitTableUpdateMsg(kWZUPDRevision, type, 7, 6, 0xFFFF,
                                             wzu::NETWORK_TRUNK_GROUP_TABLE, buffer, kWZUMsgBufferLength),
                  1);
        group.ConstructWZUDelta(message, type, true, nowMs);
        message.QuickAddEndOfTable(wzu::NETWORK_TRUNK_GROUP_TABLE);
        std::map<int, int32_t> sent;
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, buffer, message.GetMsgLength(), type) == type) {
            int table = 0;
            int32_t record = 0;
            WZUElement element;
            while (reader.ReadNextUpdateElement(&table, &record, &element) == 1) {
                if (element.id < 2 || element.id > 13) continue;
                EXPECT_EQ(record, kGroup);
                sent[element.id] = element.value;
            }
        }
        EXPECT_EQ(group.SelectNextBucket(), 1);
        return sent;
    }
    static int32_t Value(NetworkTrunkGroupPerform& group, int32_t element) {
        return group.Current().Value(element)->GetLong();
    }
    FakeMembers members;
};

// Members: the group counts peripherals, not trunk groups; a second peripheral makes it shared and its
// leaving unshared again; duplicates and trunk groups of another peripheral than the configured one are
// refused; joining and leaving members hand over their now values.
TEST_F(NetworkTrunkGroupTest, MembersMakeTheGroupSharedByPeripheralCount) {
    members.inService = {{{1, 100}, 4}, {{1, 101}, 2}, {{2, 200}, 3}};
    auto group = Make();
    EXPECT_TRUE(group->AddPeripheralTrunkGroup(100, 1, 10));
    EXPECT_TRUE(group->AddPeripheralTrunkGroup(101, 1, 11));
    EXPECT_FALSE(group->AddPeripheralTrunkGroup(100, 1, 10));
    EXPECT_EQ(group->GetPeripheralCount(), 1);
    EXPECT_FALSE(group->IsShared());
    EXPECT_TRUE(group->AddPeripheralTrunkGroup(200, 2, 20));
    EXPECT_TRUE(group->IsShared());
    EXPECT_EQ(group->GetNumPeripheralTrunkGroups(), 3);
    EXPECT_EQ(Value(*group, kNtgTrunksInService), 9);
    EXPECT_EQ(group->ListPeripherals(), (std::vector<int32_t>{1, 2}));

    int32_t lowest = 0;
    EXPECT_EQ(group->FindPeripheralTrunkGroup(11, 1, &lowest), 1);
    EXPECT_EQ(lowest, 10);
    EXPECT_EQ(group->FindPeripheralTrunkGroup(11, 2, &lowest), 0);
    EXPECT_EQ(lowest, 20);
    EXPECT_EQ(group->HasPeripheralTrunkGroupAssignment(2), 1);

    EXPECT_TRUE(group->RemovePeripheralTrunkGroup(200, 2));
    EXPECT_FALSE(group->IsShared());
    EXPECT_EQ(Value(*group, kNtgTrunksInService), 6);
    EXPECT_FALSE(group->RemovePeripheralTrunkGroup(200, 2));
    EXPECT_TRUE(group->RemovePeripheralTrunkGroup(100, 1));
    EXPECT_EQ(group->GetPeripheralCount(), 1);  // trunk group 101 still lies on peripheral 1

    auto pinned = Make(1);
    EXPECT_FALSE(pinned->AddPeripheralTrunkGroup(200, 2, 20));
    EXPECT_TRUE(pinned->AddPeripheralTrunkGroup(100, 1, 10));
    EXPECT_EQ(pinned->GetNumPeripheralTrunkGroups(), 1);
}

// A group without members starts every value and today counter at 0; with members, the values the first
// peripheral keeps start unset.
TEST_F(NetworkTrunkGroupTest, InitialValuesFollowTheFirstPeripheral) {
    auto empty = Make();
    for (int32_t e = 1; e <= kNtgElementCount; ++e) EXPECT_EQ(Value(*empty, e), 0) << e;
    EXPECT_EQ(empty->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead)->Counter(0), 0);

    members.inService = {{{1, 100}, 0}};
    auto group = Make();
    group->AddPeripheralTrunkGroup(100, 1, 10);
    group->Reset();
    for (int32_t e = 1; e <= kNtgElementCount; ++e) EXPECT_EQ(Value(*group, e), -1) << e;
    EXPECT_EQ(group->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead)->Counter(0), -1);
}

// All-trunks-busy of the group from its members' states, folded in member order: an unknown member (-1)
// resets the result, the members after the last unknown one decide (all busy: 1). A member the
// peripherals do not know is skipped.
TEST_F(NetworkTrunkGroupTest, AllTrunksBusyFromTheMembers) {
    struct Case {
        std::vector<int32_t> states;  // per member; -9: the peripheral does not know the trunk group
        int32_t expected;
    };
    const Case cases[] = {
        {{1, 1, 1}, 1},     {{1, 0, 1}, 0},   {{0, -1}, -1}, {{-1, 0}, 0},   {{1, -1}, -1},
        {{-1, 1}, 1},       {{1, -9}, 1},     {{-9}, -1},    {{-1, -1}, -1}, {{0, -1, 1}, 1},
        {{0, -1, 1, 0}, 0}, {{-9, -1, 1}, 1}, {{}, -1},
    };
    for (const Case& c : cases) {
        members.busy.clear();
        members.inService.clear();
        auto group = Make();
        for (size_t i = 0; i < c.states.size(); ++i) {
            const auto tg = static_cast<int32_t>(100 + i);
            if (c.states[i] != -9) members.busy[{1, tg}] = c.states[i];
            group->AddPeripheralTrunkGroup(tg, 1, tg);
        }
        group->SetAllTrunksBusyNow(7, 0);  // a state no member gives: the update always stores
        group->UpdateTrunkStateTimes(1000);
        EXPECT_EQ(Value(*group, kNtgAllTrunksBusyNow), c.expected) << ::testing::PrintToString(c.states);
    }
}

// Seconds all-trunks-busy accumulate in the half value (rounded to the nearest second), are charged at each
// real-time delta, and the half value goes back to 0 after the interval's records.
TEST_F(NetworkTrunkGroupTest, AllTrunksBusyTimeIsChargedToTheHalfValue) {
    members.busy = {{{1, 100}, 1}};
    members.inService = {{{1, 100}, 0}};
    auto group = Make();
    group->AddPeripheralTrunkGroup(100, 1, 10);
    group->UpdateTrunkStateTimes(10'000);
    EXPECT_EQ(Value(*group, kNtgAllTrunksBusy), 0);
    EXPECT_EQ(group->GetAllTrunksBusyStartTime(), 10'000);
    Cycle(*group, 24, 12'600);  // 2.6 s
    EXPECT_EQ(Value(*group, kNtgAllTrunksBusy), 3);
    members.busy[{1, 100}] = 0;
    group->UpdateTrunkStateTimes(14'000);  // 1.4 s more
    EXPECT_EQ(Value(*group, kNtgAllTrunksBusy), 4);
    EXPECT_EQ(group->GetAllTrunksBusyStartTime(), 0);
    group->ResetAllTrunksBusyToHalf();
    EXPECT_EQ(Value(*group, kNtgAllTrunksBusy), 0);
}

// Now values are sent in every period when they changed; half values only when the current slot is 0, or
// all of them on a full update (type 25).
TEST_F(NetworkTrunkGroupTest, DeltaSendsEachElementOnItsPeriod) {
    auto group = Make();
    auto first = Cycle(*group, 25);  // slot 0, full: all twelve
    EXPECT_EQ(first.size(), 12u);

    group->AddToElement(kNtgCallsInNow, 2);
    group->AddToElement(kNtgCallsInHalf, 5);
    auto slot1 = Cycle(*group);
    EXPECT_EQ(slot1, (std::map<int, int32_t>{{6, 2}}));
    EXPECT_EQ(Value(*group, kNtgCallsInHalf), 5);  // computed, not yet sent

    EXPECT_TRUE(Cycle(*group).empty());  // slot 2
    group->AddToElement(kNtgCallsOutNow, 1);
    EXPECT_EQ(Cycle(*group), (std::map<int, int32_t>{{8, 1}}));  // slot 3
    EXPECT_TRUE(Cycle(*group).empty());                          // slot 4
    EXPECT_EQ(Cycle(*group), (std::map<int, int32_t>{{7, 5}}));  // slot 0 again

    auto full = Cycle(*group, 25);  // slot 1, full
    EXPECT_EQ(full.size(), 12u);
    EXPECT_EQ(full[7], 5);
    EXPECT_EQ(full[6], 2);

    // An unknown element changes nothing; a result of -1 is not stored.
    group->AddToElement(kNtgAllTrunksBusyNow, 3);
    group->AddToElement(kNtgCallsOutNow, -2);
    EXPECT_EQ(Value(*group, kNtgCallsOutNow), 1);
}

// A period with an unsent delta does not advance; one without change advances without a private copy.
TEST_F(NetworkTrunkGroupTest, PendingDeltaHoldsTheRing) {
    auto group = Make();
    group->AddToElement(kNtgCallsInHalf, 1);
    EXPECT_EQ(group->SelectNextBucket(), 0);
    EXPECT_EQ(group->Ring().GetCurrentPerfBucket(), 0);
    Cycle(*group);
    auto* before = group->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead);
    EXPECT_EQ(group->SelectNextBucket(), 1);
    EXPECT_EQ(group->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead), before);
}

// Interval close: the closing interval's half values stay in the current data for the records (golden
// 40-byte record), the daily data sums the intervals, the first interval of the router day resets the today
// counters, and the daily data restarts only in the router-midnight quarter hour.
TEST_F(NetworkTrunkGroupTest, IntervalCloseRecordAndDay) {
    members.busy = {{{1, 100}, 0}};
    members.inService = {{{1, 100}, 6}};
    auto group = Make();
    group->AddPeripheralTrunkGroup(100, 1, 10);
    group->AddToElement(kNtgTrunksIdle, 4);
    group->AddToElement(kNtgCallsInHalf, 3);
    group->AddToElement(kNtgCallsOutHalf, 2);
    group->AddToElement(kNtgCallsAbandHalf, 1);
    group->AddToElement(kNtgInServiceTimeHalf, 1800);
    group->AddToElement(kNtgInUseInboundTimeHalf, 90);
    group->AddToElement(kNtgInUseOutboundTimeHalf, 60);
    group->UpdateTrunkStateTimes(0);
    Cycle(*group);
    group->SelectNextHHBucket(11, 21, At(15, 10, 30));

    uint8_t record[kNetworkTrunkGroupRecordSize] = {};
    group->ConstructWZUIntervalRecord(group->Current(), record);
    const uint8_t golden[kNetworkTrunkGroupRecordSize] = {41, 0, 0, 0, 0,  0, 0, 0, 6,  0, 0, 0, 4, 0,
                                                          0,  0, 3, 0, 0,  0, 2, 0, 0,  0, 1, 0, 0, 0,
                                                          8,  7, 0, 0, 90, 0, 0, 0, 60, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(record, record + sizeof record),
              std::vector<uint8_t>(golden, golden + sizeof golden));
    EXPECT_EQ(group->Daily()->Value(kNtgCallsInHalf)->GetLong(), 3);

    // The next interval measures from the new start.
    group->AddToElement(kNtgCallsInHalf, 2);
    Cycle(*group);
    group->SelectNextHHBucket(12, 22, At(15, 11, 0));
    EXPECT_EQ(Value(*group, kNtgCallsInHalf), 2);
    EXPECT_EQ(group->Daily()->Value(kNtgCallsInHalf)->GetLong(), 5);

    // The router day's first interval resets the today counters; the daily data restarts in the
    // router-midnight quarter hour only.
    calendar.midnight = At(16, 0, 0);
    group->AddToElement(kNtgCallsInHalf, 1);
    Cycle(*group);
    group->SelectNextHHBucket(13, 0, At(16, 0, 0));
    EXPECT_EQ(Value(*group, kNtgCallsInHalf), 1);
    EXPECT_EQ(group->Daily()->Value(kNtgCallsInHalf)->GetLong(), 1);
    EXPECT_EQ(group->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead)->Counter(0), 0);
    group->AddToElement(kNtgCallsInHalf, 4);
    Cycle(*group);
    group->SelectNextHHBucket(14, 1, At(16, 0, 30));
    EXPECT_EQ(Value(*group, kNtgCallsInHalf), 4);
    EXPECT_EQ(group->Daily()->Value(kNtgCallsInHalf)->GetLong(), 5);
}

// A current bucket of another half hour than the group's stops the interval change: traced, nothing is
// closed and the group stays in its half hour; once the bucket agrees the next change closes.
TEST_F(NetworkTrunkGroupTest, AHalfHourMismatchClosesNothing) {
    auto group = Make();
    group->AddToElement(kNtgCallsInHalf, 3);
    Cycle(*group);
    NetworkTrunkGroup* current = group->Ring().GetCurrentBucket(NetworkTrunkGroupRing::kRead);
    current->SetAbsoluteHalfHour(9);
    group->SelectNextHHBucket(11, 21, At(15, 10, 30));
    EXPECT_TRUE(Traced("NetworkTrunkGroupPerform::SelectNextHHBucket - AbsoluteHalfHour 9 mismatch 10!"));
    EXPECT_EQ(group->Ring().GetCurrentHHBucketIndex(), 10);
    EXPECT_EQ(group->Interval().GetDailyCurrentTime(), -1);
    EXPECT_EQ(current->GetAbsoluteHalfHour(), 9);

    current->SetAbsoluteHalfHour(10);
    group->SelectNextHHBucket(11, 21, At(15, 10, 30));
    EXPECT_EQ(group->Ring().GetCurrentHHBucketIndex(), 11);
    EXPECT_EQ(group->Interval().GetDailyCurrentTime(), static_cast<int32_t>(At(15, 10, 30)));
    EXPECT_EQ(group->Daily()->Value(kNtgCallsInHalf)->GetLong(), 3);
}

// Temporary records: a record read back for the current half hour joins the current values in the temp
// record and the interval when it closes; negative fields restore as 0.
TEST_F(NetworkTrunkGroupTest, RestoredTempDataJoinsItsInterval) {
    auto group = Make();
    group->SelectNextHHBucket(11, 21, At(15, 10, 30));
    uint8_t saved[kNetworkTrunkGroupRecordSize] = {};
    platform::StoreU32(saved, kGroup);
    platform::StoreU32(saved + 16, 7);            // calls in
    platform::StoreU32(saved + 20, 0xFFFFFFFFu);  // calls out -1 -> 0
    group->RestoreTempData(At(15, 11, 0), saved, sizeof saved);
    group->RestoreTempData(At(15, 11, 0), saved, 12);  // too short: refused

    group->AddToElement(kNtgCallsInHalf, 2);
    group->AddToElement(kNtgTrunksIdle, 0);  // a "now" value of 0: no trunk idle, which is not "unknown"
    Cycle(*group);
    uint8_t current[kNetworkTrunkGroupRecordSize] = {};
    uint8_t daily[kNetworkTrunkGroupRecordSize] = {};
    group->BuildTempRecords(At(15, 11, 0), current, daily);
    EXPECT_EQ(platform::LoadU32(current + 16), 9u);
    EXPECT_EQ(platform::LoadU32(current + 20), 0u);
    // The now values come from the current data as they are, a 0 too (never written as -1 for unknown).
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(current + 12)), 0);

    group->SelectNextHHBucket(12, 22, At(15, 11, 0));
    EXPECT_EQ(Value(*group, kNtgCallsInHalf), 9);
    EXPECT_EQ(group->GetPastHHDateTime(), 0xFFFFFFFFu);
}

}  // namespace network_trunk_group_perform_test_local
