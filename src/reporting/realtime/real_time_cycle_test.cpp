#include "reporting/realtime/real_time_cycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/qvo_ctrl_block.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "model/peripheral/services/peripheral_timer_handlers.h"
#include "platform/byte_order.h"
#include "reporting/hist/hist_file.h"

namespace real_time_cycle_test_local {

using namespace peripheral_test;

constexpr int32_t kTable = wzu::PERIPHERAL_CONFIG_TABLE;

struct SwitchedPDService : PeripheralDataService {
    bool active = true;
    bool IsPDServiceActive(Peripheral&) override { return active; }
};

// A table of one object whose value changes when the test says so; it counts its bucket advances and the
// temporary snapshots it wrote (with their tags and write modes).
struct CountingTable : RealTimeTable {
    int32_t value = 0;
    int32_t sent = -1;
    int32_t advances = 0;
    std::vector<std::pair<uint32_t, int32_t>> snapshots;
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        message.FlushIfFull();
        const uint32_t before = message.Builder().GetMsgLength();
        if (message.ServiceActive() && (value != sent || message.PDType() == kRTPDTableUpdateSync)) {
            message.Builder().QuickAddUpdateRecordIntegerElement(kTable, peripheral.GetPeripheralID(),
                                                                 wzu::PC_PERIPHERAL_MODE, value);
            sent = value;
        }
        message.CloseRecord(before, peripheral.GetPeripheralID());
    }
    void WriteTempData(Peripheral&, RealTimeTempPass& pass) override {
        snapshots.emplace_back(pass.tag, pass.writeMode);
        pass.writeMode = 2;
    }
    void ActivateNextBucket(Peripheral&) override { ++advances; }
};

class RealTimeCycleTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        services.UnregisterReporting();
        block = std::make_unique<QVOCtrlBlock>();
        SetPeripheralDataService(&pd);
        InstallRealTimeCycleTimers();
        GetRealTimeTables().Register(PeripheralTimer::kPeripheralRT, kTable, "PERIPHERAL_TABLE", &table);
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
    }
    void TearDown() override {
        peripheral.reset();
        GetRealTimeTables().Remove(kTable);
        for (int32_t kind : {3, 4, 5, 6, 10}) GetPeripheralTimerHandlers().Remove(kind);
        block.reset();
        PeripheralFixture::TearDown();
    }
    // The PD types of the messages sent, in order.
    std::vector<int> Types() const {
        std::vector<int> out;
        for (const auto& m : output.sent) out.push_back(m.type);
        return out;
    }
    void Seconds(int n) {
        for (int i = 0; i < n; ++i) Tick(env.now + kSecond);
    }

    std::unique_ptr<QVOCtrlBlock> block;
    SwitchedPDService pd;
    CountingTable table;
    std::unique_ptr<Peripheral> peripheral;
};

// Activated, the table's timer runs every 3 seconds: a changed table sends one PD 24 and every pass
// advances the buckets; a table without a change sends nothing, its passes still counted.
TEST_F(RealTimeCycleTest, EveryThreeSecondsAChangedTableSendsItsDelta) {
    real_time_cycle::ActivateRTCallBacks(*peripheral);
    Seconds(2);
    ASSERT_EQ(Types(), std::vector<int>{24});
    EXPECT_EQ(output.sent[0].subHeaderType, kRTSubHeaderType);
    EXPECT_EQ(table.advances, 1);
    Seconds(3);
    EXPECT_EQ(Types(), std::vector<int>{24});
    EXPECT_EQ(table.advances, 2);
    table.value = 1;
    Seconds(3);
    EXPECT_EQ(Types(), (std::vector<int>{24, 24}));
    EXPECT_EQ(real_time_cycle::PassCount(*peripheral, kTable), 3);
    // Deactivated, nothing runs any more.
    real_time_cycle::DeActivateRTCallBacks(*peripheral);
    table.value = 2;
    Seconds(6);
    EXPECT_EQ(Types(), (std::vector<int>{24, 24}));
}

// The table's sync flag: the next pass sends every element (PD 25), then the completion naming the
// physical controller and the table (PD 26); the flag is cleared, so the pass after is a delta again.
TEST_F(RealTimeCycleTest, ASyncRequestSendsTheWholeTableThenItsCompletion) {
    env.settings.PhysicalControllerID = 7;
    table.value = 0;
    table.sent = 0;
    peripheral->SyncTable(kTable, 1);
    const RealTimeTables::Entry entry = GetRealTimeTables().Entries().back();
    EXPECT_EQ(real_time_cycle::SendRTDeltas(*peripheral, entry), 1);
    ASSERT_EQ(Types(), (std::vector<int>{25, 26}));
    EXPECT_EQ(output.sent[1].body, (std::vector<uint8_t>{7, 0, kTable, 0}));
    EXPECT_EQ(real_time_cycle::SendRTDeltas(*peripheral, entry), 0);
    EXPECT_EQ(Types(), (std::vector<int>{25, 26}));
}

// With trace bit 0x8 each flush of a table's message is traced with the table, the update kind, and the
// records and length of the message it sent.
TEST_F(RealTimeCycleTest, TheFlushOfATablesMessageIsTraced) {
    LnqSetTraceMask(0x8);
    table.value = 1;
    const RealTimeTables::Entry entry = GetRealTimeTables().Entries().back();
    ASSERT_EQ(real_time_cycle::SendRTDeltas(*peripheral, entry), 1);
    ASSERT_EQ(output.sent.size(), 1u);
    const std::string name = WZUTableTypeName(kTable);
    EXPECT_TRUE(Traced("BEGIN FlushWZURealTimeMsg - (" + std::to_string(kTable) + ")" + name +
                       " update=CTRLR_TABLE_UPDATE_IND"));
    EXPECT_TRUE(Traced("END\tFlushWZURealTimeMsg - (" + std::to_string(kTable) + ")" + name +
                       " NumRecs=1 MsgLen=" + std::to_string(output.sent[0].body.size())));
    LnqSetTraceMask(0);
}

// While the PD service is down the deltas are built and nothing is sent.
TEST_F(RealTimeCycleTest, WithThePDServiceDownNothingIsSent) {
    pd.active = false;
    peripheral->SyncTable(kTable, 1);
    const RealTimeTables::Entry entry = GetRealTimeTables().Entries().back();
    EXPECT_EQ(real_time_cycle::SendRTDeltas(*peripheral, entry), 0);
    EXPECT_TRUE(output.sent.empty());
}

// Temporary files on every Nth pass (with disk writes enabled), alternating between the two backup files
// (a fresh peripheral's first snapshot goes to the day-15 file, the next to the day-14 one); a frequency of
// 0 never writes one.
TEST_F(RealTimeCycleTest, TemporaryFilesAreWrittenOnTheirCadence) {
    const RealTimeTables::Entry entry = GetRealTimeTables().Entries().back();
    for (int i = 0; i < 4; ++i) real_time_cycle::SendRTDeltas(*peripheral, entry);
    EXPECT_TRUE(table.snapshots.empty());
    block->SetRTTmpFileFrequency(2);
    for (int i = 0; i < 4; ++i) real_time_cycle::SendRTDeltas(*peripheral, entry);
    ASSERT_EQ(table.snapshots.size(), 2u);
    EXPECT_EQ(table.snapshots[0].first, hist::kTempTagDay15);
    EXPECT_EQ(table.snapshots[1].first, hist::kTempTagDay14);
    EXPECT_EQ(table.snapshots[0].second, 1);
    EXPECT_EQ(table.snapshots[1].second, 1);
    block->DiskWriteEnabled() = 0;
    for (int i = 0; i < 4; ++i) real_time_cycle::SendRTDeltas(*peripheral, entry);
    EXPECT_EQ(table.snapshots.size(), 2u);
}

// A temporary write outside the cycle (the inactive time-out's) takes the backup file the table's next
// snapshot would have taken, started afresh; the cycle's next snapshot then takes the other one.
TEST_F(RealTimeCycleTest, ATemporaryWriteOutsideTheCycleTakesTheNextBackupFile) {
    block->SetRTTmpFileFrequency(1);
    const RealTimeTables::Entry entry = GetRealTimeTables().Entries().back();
    real_time_cycle::SendRTDeltas(*peripheral, entry);
    ASSERT_EQ(table.snapshots.size(), 1u);
    const RealTimeTempPass outside = real_time_cycle::NextTempPass(*peripheral, kTable);
    EXPECT_NE(outside.tag, table.snapshots[0].first);
    EXPECT_EQ(outside.writeMode, 1);
    real_time_cycle::SendRTDeltas(*peripheral, entry);
    ASSERT_EQ(table.snapshots.size(), 2u);
    EXPECT_EQ(table.snapshots[1].first, table.snapshots[0].first);
}

// The pass counter and the selector word are the peripheral's own: a peripheral that arrived with a
// partner's model (two passes made there, one snapshot taken) takes its next snapshot on the partner's next
// multiple of the cadence, in the backup file the partner's next snapshot would take.
TEST_F(RealTimeCycleTest, TheCadenceAndTheBackupFileFollowThePeripheralsModel) {
    block->SetRTTmpFileFrequency(3);
    const RealTimeTables::Entry entry = GetRealTimeTables().Entries().back();
    ASSERT_NE(peripheral->RTPassCounter(kTable), nullptr);
    ASSERT_NE(peripheral->TempFileSelector(kTable), nullptr);
    *peripheral->RTPassCounter(kTable) = 5;
    *peripheral->TempFileSelector(kTable) = 1;
    real_time_cycle::SendRTDeltas(*peripheral, entry);
    ASSERT_EQ(table.snapshots.size(), 1u);
    EXPECT_EQ(table.snapshots[0].first, hist::kTempTagDay14);
    EXPECT_EQ(*peripheral->TempFileSelector(kTable), 0);
    EXPECT_EQ(real_time_cycle::PassCount(*peripheral, kTable), 6);
    for (int i = 0; i < 2; ++i) real_time_cycle::SendRTDeltas(*peripheral, entry);
    EXPECT_EQ(table.snapshots.size(), 1u);
    real_time_cycle::SendRTDeltas(*peripheral, entry);
    ASSERT_EQ(table.snapshots.size(), 2u);
    EXPECT_EQ(table.snapshots[1].first, hist::kTempTagDay15);
}

// The agent tables (23 agent skill groups, 1 agents) on the peripheral table's timer count no passes of
// their own: they take their snapshots on the passes of the peripheral table's count, each flipping its own
// selector word. They send nothing and start no table update (23 has no real-time element catalogue).
TEST_F(RealTimeCycleTest, TheAgentTablesGoByThePeripheralTablesCount) {
    // As the agent tables do: no deltas, only the temporary snapshots.
    struct SnapshotsOnly : CountingTable {
        void AppendDeltas(Peripheral&, RealTimeMessage&) override {}
    } skillGroups, agents;
    GetRealTimeTables().Register(PeripheralTimer::kPeripheralRT, 23, "AGENT_SKILL_GROUP_TABLE", &skillGroups);
    GetRealTimeTables().Register(PeripheralTimer::kPeripheralRT, 1, "AGENT_TABLE", &agents);
    block->SetRTTmpFileFrequency(2);
    *peripheral->RTPassCounter(kTable) = 3;
    real_time_cycle::RunTimer(*peripheral, PeripheralTimer::kPeripheralRT);
    EXPECT_EQ(real_time_cycle::PassCount(*peripheral, kTable), 4);
    EXPECT_EQ(table.snapshots.size(), 1u);
    EXPECT_EQ(skillGroups.snapshots.size(), 1u);
    EXPECT_EQ(agents.snapshots.size(), 1u);
    EXPECT_EQ(*peripheral->TempFileSelector(23), 1);
    EXPECT_EQ(*peripheral->TempFileSelector(1), 1);
    EXPECT_FALSE(Traced("GetWZUVariableType"));
    real_time_cycle::RunTimer(*peripheral, PeripheralTimer::kPeripheralRT);
    EXPECT_EQ(real_time_cycle::PassCount(*peripheral, kTable), 5);
    EXPECT_EQ(skillGroups.snapshots.size(), 1u);
    EXPECT_EQ(agents.snapshots.size(), 1u);
    GetRealTimeTables().Remove(23);
    GetRealTimeTables().Remove(1);
}

// A peripheral that zeroes its trunks (its QTF left service with the zero-trunks flag, or an IVR gave its
// trunks up) sends its trunk groups' deltas at once, as the trunk-group timer's pass does, and advances
// their buckets.
TEST_F(RealTimeCycleTest, ZeroedTrunksSendTheTrunkGroupDeltasAtOnce) {
    CountingTable trunkGroups;
    GetRealTimeTables().Register(PeripheralTimer::kTrunkGroupRT, wzu::TRUNK_GROUP_TABLE, "TRUNK_GROUP_TABLE",
                                 &trunkGroups);
    trunkGroups.value = 1;
    GetPeripheralReportingListeners().trunksZeroed.Notify(*peripheral);
    GetRealTimeTables().Remove(wzu::TRUNK_GROUP_TABLE);
    EXPECT_EQ(Types(), std::vector<int>{24});
    EXPECT_EQ(trunkGroups.advances, 1);
    EXPECT_EQ(table.advances, 0);
}

// An IVR peripheral of a KQ of client type 51 starts no real-time timer.
TEST_F(RealTimeCycleTest, AnIVRPeripheralStartsNoTimer) {
    env.settings.KQClientType = 51;
    auto ivr = std::make_unique<Peripheral>(5001, "IVR", 13);
    real_time_cycle::ActivateRTCallBacks(*ivr);
    EXPECT_EQ(ivr->GetTimer(PeripheralTimer::kPeripheralRT)->IsPending(), 0);
    real_time_cycle::ActivateRTCallBacks(*peripheral);
    EXPECT_NE(peripheral->GetTimer(PeripheralTimer::kPeripheralRT)->IsPending(), 0);
}

// Activation starts the timers of registered tables, the agent-state timer and the once-a-second
// trunk-state timer; a table timer without a registered table stays idle; deactivation cancels them all.
TEST_F(RealTimeCycleTest, ActivationStartsTheTrunkStateTimerAndDeactivationCancelsIt) {
    real_time_cycle::ActivateRTCallBacks(*peripheral);
    for (int32_t kind :
         {PeripheralTimer::kPeripheralRT, PeripheralTimer::kTrunkState, PeripheralTimer::kAgentStateRT})
        EXPECT_NE(peripheral->GetTimer(kind)->IsPending(), 0) << kind;
    EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kRouteRT)->IsPending(), 0);
    real_time_cycle::DeActivateRTCallBacks(*peripheral);
    for (int32_t kind :
         {PeripheralTimer::kPeripheralRT, PeripheralTimer::kTrunkState, PeripheralTimer::kAgentStateRT})
        EXPECT_EQ(peripheral->GetTimer(kind)->IsPending(), 0) << kind;
}

}  // namespace real_time_cycle_test_local
