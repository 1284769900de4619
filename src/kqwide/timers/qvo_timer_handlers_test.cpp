#include "kqwide/timers/qvo_timer_handlers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/qvo_timer_services.h"
#include "controller/seams/qtf_control_blocks.h"
#include "foundation/object/timer_master.h"
#include "kqwide/timers/qex_service_registration.h"
#include "kqwide/timers/table_sync.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace qvo_timer_handlers_test_local {

constexpr uint64_t kSecond = 10000000ull;

// The intake's timer actions as far as these kinds go: every expiry recorded, the handlers of this folder
// run.
class Recorder : public QVOTimerServices, public TableSync, public QexServiceRegistration {
  public:
    void Expired(QVOTimer* timer) override {
        expired.push_back(timer->GetKind());
        qvo_timers::Expired(*timer);
    }
    void SyncPeripheralTable(PeripheralBase& peripheral, int32_t type) override {
        syncs.push_back(std::to_string(peripheral.GetPeripheralID()) + "/" + std::to_string(type));
    }
    int32_t SyncControllerTable(QVOCtrlBlock&, int32_t type) override {
        syncs.push_back("kq/" + std::to_string(type));
        return 0;
    }
    void IssueRegistrationRequest(bool sideA) override { requests.push_back(sideA ? "A" : "B"); }

    std::vector<int32_t> expired;
    std::vector<std::string> syncs;
    std::vector<std::string> requests;
};

class QVOTimersTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        info->SetVKTSystemID(4);
        SetQVOTimerServices(&recorder);
        SetTableSync(&recorder);
        SetQexServiceRegistration(&recorder);
        CreateModel();
        now = kStart;
    }
    void TearDown() override {
        ModelTest::TearDown();
        SetQVOTimerServices(nullptr);
        SetTableSync(nullptr);
        SetQexServiceRegistration(nullptr);
    }
    void Advance(uint64_t seconds) {
        now += seconds * kSecond;
        ProcessTimerTick(now, now);
    }
    int Reported(uint32_t id) const {
        int count = 0;
        for (uint32_t reported : ReportedIds())
            if (reported == id) ++count;
        return count;
    }

    Recorder recorder;
    uint64_t now = 0;
};

// Every kind: its name, and what it does after an expiry (started for 5 seconds at the model's start).
TEST_F(QVOTimersTest, KindsTable) {
    enum After { kOnce, kRepeat, kBoundary };
    struct Kind {
        int32_t kind;
        const char* name;
        After after;
        uint32_t boundary;
    };
    block->SetRTTmpFileFrequency(20);
    const Kind kinds[] = {
        {1, "Configuration", kOnce, 0},
        {2, "Unknown", kOnce, 0},
        {3, "QTFHeartBeat", kRepeat, 0},
        {4, "PeripheralMonitor", kRepeat, 0},
        {5, "ProfileTimeout", kOnce, 0},
        {6, "KQAgentInitializeTimer", kOnce, 0},
        {7, "KQHeartBeatIndTimer", kRepeat, 0},
        {8, "NetworkTrunkGroupRTTimer", kBoundary, 3},
        {9, "RouteRTTimer", kBoundary, 3},
        {10, "KQRTStatusTimer", kBoundary, 3600},
        {11, "KQRTCheckpTimer", kBoundary, 60},
        {12, "KQHalfHourTimer", kBoundary, 1800},
        {13, "KQIntervalTimer", kOnce, 0},
        {14, "KQDLYHalfHourTimer", kOnce, 0},
        {15, "NetworkTrunkGroupStateTimer", kBoundary, 1},
        {16, "AgentTableSyncTimer", kOnce, 0},
        {17, "SkillGroupDataSyncTimer", kOnce, 0},
        {18, "ServiceDataSyncTimer", kOnce, 0},
        {19, "RouteDataSyncTimer", kOnce, 0},
        {20, "TrunkGroupDataSyncTimer", kOnce, 0},
        {21, "PeripheralDataSyncTimer", kOnce, 0},
        {22, "ControllerDataSyncTimer", kOnce, 0},
        {23, "NetworkTrunkGroupDataSyncTimer", kOnce, 0},
        {24, "CTIMonitor", kRepeat, 0},
        {25, "CTIHeartBeat", kRepeat, 0},
        {26, "Get TaskIDBlockTimer", kOnce, 0},
        {27, "Unknown", kRepeat, 0},
        {28, "MachineDetailsSideATimer", kRepeat, 0},  // waiting: the central-data service is inactive
        {29, "MachineDetailsSideBTimer", kRepeat, 0},
        {30, "Unknown", kOnce, 0},
        {31, "Unknown", kRepeat, 0},
    };
    for (const Kind& k : kinds) {
        QVOTimer timer(k.kind);
        char name[64];
        timer.WriteName(name, sizeof name);
        EXPECT_EQ(std::string(name), std::string("QVOTimer - ") + k.name) << k.kind;
        const uint64_t started = now;
        timer.Start(5);
        EXPECT_EQ(timer.IsPending(), 1);
        recorder.expired.clear();
        Advance(5);
        EXPECT_EQ(recorder.expired, std::vector<int32_t>{k.kind});
        switch (k.after) {
            case kOnce:
                EXPECT_FALSE(timer.IsScheduled()) << k.kind;
                EXPECT_EQ(timer.IsPending(), 0) << k.kind;
                break;
            case kRepeat:
                EXPECT_TRUE(timer.IsScheduled()) << k.kind;
                EXPECT_EQ(timer.GetTimeScheduled(), started + 10 * kSecond) << k.kind;
                EXPECT_EQ(timer.IsPending(), 1) << k.kind;
                break;
            case kBoundary: {
                const uint64_t step = k.boundary * kSecond;
                EXPECT_TRUE(timer.IsScheduled()) << k.kind;
                EXPECT_EQ(timer.GetTimeScheduled(), (now / step + 1) * step) << k.kind;
                break;
            }
        }
        timer.Cancel();
    }
    // Outside 1 to 31: "Unknown", and an expiry only raises its event.
    for (int32_t kind : {0, 32}) {
        QVOTimer timer(kind);
        char name[64];
        timer.WriteName(name, sizeof name);
        EXPECT_STREQ(name, "QVOTimer - Unknown");
        recorder.expired.clear();
        timer.Start(1);
        Advance(1);
        EXPECT_TRUE(recorder.expired.empty());
        EXPECT_FALSE(timer.IsScheduled());
    }
    EXPECT_EQ(Reported(QVOTimer::kEventUnknownKind), 2);
}

// A per-peripheral data-sync timer (kinds 17, 18, 20, 21) asks every peripheral for its table and is
// started again once per peripheral while its setting is above 0: without a peripheral it expires once and
// stays stopped. A KQ-wide one (kinds 19, 22, 23) asks the KQ-wide statistics and starts again either way.
TEST_F(QVOTimersTest, PeripheralDataSyncTimersRestartPerPeripheralAndStopWithoutOne) {
    const int32_t perPeripheral[] = {kTimerSkillGroupSync, kTimerServiceSync, kTimerTrunkGroupSync,
                                     kTimerPeripheralSync};
    for (int32_t kind : perPeripheral) block->SetDataSyncTime(kind, 30);
    block->SetDataSyncTime(kTimerRouteSync, 40);
    Advance(30);
    EXPECT_TRUE(recorder.syncs.empty());  // no peripheral yet
    for (int32_t kind : perPeripheral) EXPECT_FALSE(block->GetTimer(kind)->IsScheduled()) << kind;

    ASSERT_NE(block->AddPeripheral(5000, "a", 0), nullptr);
    ASSERT_NE(block->AddPeripheral(5001, "b", 0), nullptr);
    Advance(10);
    EXPECT_EQ(recorder.syncs, std::vector<std::string>{"kq/6"});
    EXPECT_EQ(block->GetTimer(kTimerRouteSync)->GetTimeScheduled(), now + 40 * kSecond);
    QVOTimer* skillGroups = block->GetTimer(kTimerSkillGroupSync);
    block->SetDataSyncTime(kTimerSkillGroupSync, 30);
    recorder.syncs.clear();
    Advance(30);
    EXPECT_EQ(recorder.syncs, (std::vector<std::string>{"5000/2", "5001/2"}));
    ASSERT_TRUE(skillGroups->IsScheduled());
    EXPECT_EQ(skillGroups->GetTimeScheduled(), now + 30 * kSecond);

    // 0 cancels; an expiry with the setting back at 0 does not restart.
    block->SetDataSyncTime(kTimerSkillGroupSync, 0);
    EXPECT_FALSE(skillGroups->IsScheduled());
}

// The agent table timer (kind 16): each peripheral whose QTF has an agent data-sync time above 0 sends its
// agents and starts the timer again with its own QTF's time, in table order (the last one's time holds,
// not the shortest); without such a peripheral it stays stopped.
TEST_F(QVOTimersTest, TheAgentTableTimerFollowsTheQtfSetting) {
    QTFCtrlBlocks blocks;
    blocks.Add(std::make_unique<QTFCtrlBlock>(1, 1, "qtf1"));
    blocks.Add(std::make_unique<QTFCtrlBlock>(2, 2, "qtf2"));
    SetQtfControlBlocks(&blocks);
    qvo_timers::InstallAgentDataSyncTimer();
    PeripheralBase* first = block->AddPeripheral(5000, "a", 0);
    PeripheralBase* second = block->AddPeripheral(5001, "b", 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    QTFCtrlBlock* qtf1 = blocks.FindByQTFNumber(1);
    QTFCtrlBlock* qtf2 = blocks.FindByQTFNumber(2);
    ASSERT_TRUE(first->SetQTFCtrlBlock(qtf1));
    ASSERT_TRUE(second->SetQTFCtrlBlock(qtf2));
    qtf1->SetAgentDataSyncTime(20);
    QVOTimer* timer = block->GetTimer(kTimerAgentTableSync);
    ASSERT_TRUE(timer->IsScheduled());
    Advance(20);
    EXPECT_EQ(recorder.syncs, std::vector<std::string>{"5000/1"});
    EXPECT_EQ(timer->GetTimeScheduled(), now + 20 * kSecond);

    qtf2->SetAgentDataSyncTime(50);
    timer->Cancel();
    timer->Start(5);
    recorder.syncs.clear();
    Advance(5);
    EXPECT_EQ(recorder.syncs, (std::vector<std::string>{"5000/1", "5001/1"}));
    EXPECT_EQ(timer->GetTimeScheduled(), now + 50 * kSecond);

    // No peripheral with a time above 0 (the QTFs keep theirs, the peripherals lose their links).
    first->SetQTFCtrlBlock(nullptr);
    second->SetQTFCtrlBlock(nullptr);
    block->RemoveAllPeripherals();
    timer->Cancel();
    timer->Start(5);
    recorder.syncs.clear();
    Advance(5);
    EXPECT_TRUE(recorder.syncs.empty());
    EXPECT_FALSE(timer->IsScheduled());
    qtf1->SetAgentDataSyncTime(0);
    EXPECT_FALSE(timer->IsScheduled());
    QTFCtrlBlock::AgentDataSyncTimer() = nullptr;
    SetQtfControlBlocks(nullptr);
}

// The Zelvo registration of a side waits while the central-data service is inactive or the logger not
// ready, then makes nine attempts and gives up with its event.
TEST_F(QVOTimersTest, TheZelvoRegistrationWaitsThenGivesUpAfterNineAttempts) {
    QVOTimer* timer = qvo_timers::CreateQEXServiceRegistrationTimer(*block, true);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->m_ExecutionCount, 9);
    timer->Start(10);
    for (int i = 0; i < 5; ++i) Advance(10);
    block->SetCDServiceStatus(1);
    for (int i = 0; i < 5; ++i) Advance(10);  // the logger is not ready yet
    EXPECT_TRUE(recorder.requests.empty());
    EXPECT_EQ(timer->m_ExecutionCount, 9);
    EXPECT_TRUE(timer->IsScheduled());

    block->SetLoggerReadyToReceive(1);
    for (int i = 0; i < 9; ++i) Advance(10);
    EXPECT_EQ(recorder.requests, std::vector<std::string>(9, "A"));
    EXPECT_TRUE(timer->IsScheduled());
    EXPECT_EQ(Reported(qvo_timers::kEventRegistrationGaveUp), 0);
    Advance(10);
    EXPECT_FALSE(timer->IsScheduled());
    EXPECT_EQ(timer->IsPending(), 0);
    EXPECT_EQ(Reported(qvo_timers::kEventRegistrationGaveUp), 1);
    Advance(100);
    EXPECT_EQ(recorder.requests.size(), 9u);

    // Asked again: the same timer, nine attempts again.
    EXPECT_EQ(qvo_timers::CreateQEXServiceRegistrationTimer(*block, true), timer);
    EXPECT_EQ(timer->m_ExecutionCount, 9);
    EXPECT_TRUE(
        Traced("QVOCtrlBlock::CreateQEXServiceRegistrationTimer - Using existing timer for KQ sideA"));
    QVOTimer* sideB = qvo_timers::CreateQEXServiceRegistrationTimer(*block, false);
    ASSERT_NE(sideB, nullptr);
    EXPECT_NE(sideB, timer);
    EXPECT_EQ(sideB->GetKind(), kTimerQEXServiceRegistrationSideB);
}

}  // namespace qvo_timer_handlers_test_local
