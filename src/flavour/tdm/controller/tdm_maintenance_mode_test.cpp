#include "flavour/tdm/controller/tdm_maintenance_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/controller/tdm_maintenance_mode_form.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode_form.h"

namespace tdm_maintenance_mode_test_local {

// The control block, the router and the QTFs as the course sees them: every reply, notice, deactivation,
// timer change and process end is recorded.
class FakeSite : public TdmMaintenanceModeSite {
  public:
    int32_t State() override { return state; }
    void SetState(int32_t s) override { state = s; }
    int32_t MaintenanceSide() override { return maintenanceSide; }
    void SetMaintenanceSide(int32_t side) override { maintenanceSide = side; }
    int32_t OwnSide() override { return ownSide; }
    int32_t CongestionLevel() override { return congestion; }
    int32_t KQClientType() override { return clientType; }
    bool AllowGenericKQ() override { return allowGeneric; }
    std::vector<TdmMMPeripheral> Peripherals() override { return peripherals; }
    bool SendGracefulShutdownNotice(const std::vector<int32_t>& ids) override {
        notices.push_back(ids);
        return routerReachable;
    }
    void DeactivateOnSide(int32_t id, int32_t side) override { deactivations.push_back({id, side}); }
    void SwitchKQAgentOverIfActiveOn(int32_t side) override { switchedFrom.push_back(side); }
    void ClearKQAgentSwitchedOver() override { ++switchClears; }
    void ArmTimer(int32_t seconds) override { timer = seconds; }
    void CancelTimer() override { timer = 0; }
    void ReplyToNodeManager(int32_t code) override { replies.push_back(code); }
    void EndProcess(uint32_t code, uint32_t delayMs) override {
        exitCode = code;
        exitDelay = delayMs;
    }

    int32_t state = 0;
    int32_t maintenanceSide = 0;
    int32_t ownSide = 1;
    int32_t congestion = 0;
    int32_t clientType = 13;
    bool allowGeneric = false;
    bool routerReachable = true;
    std::vector<TdmMMPeripheral> peripherals;
    std::vector<std::vector<int32_t>> notices;
    std::vector<std::pair<int32_t, int32_t>> deactivations;
    std::vector<int32_t> switchedFrom;
    int switchClears = 0;
    int32_t timer = 0;
    std::vector<int32_t> replies;
    uint32_t exitCode = 0;
    uint32_t exitDelay = 0;
};

// An MR peripheral whose routing client supports graceful shutdown, both QTF sides present, active on `side`.
TdmMMPeripheral Mr(int32_t id, int32_t activeSide, bool graceful = true) {
    TdmMMPeripheral p;
    p.peripheralID = id;
    p.clientType = kTdmMRClientType;
    p.hasQtf = p.enabled = p.active = p.sideAPresent = p.sideBPresent = true;
    p.gracefulRC = graceful;
    p.activeSide = activeSide;
    return p;
}

TdmMMPeripheral Acd(int32_t id) {
    TdmMMPeripheral p;
    p.peripheralID = id;
    p.clientType = 12;
    return p;
}

using Replies = std::vector<int32_t>;

TEST(TdmMaintenanceMode, WithoutMrPeripheralsTheRequestCompletesInOneCall) {
    FakeSite site;
    site.peripherals = {Acd(5000)};
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    EXPECT_EQ(site.replies, (Replies{13, 11, 11, 14}));
    EXPECT_TRUE(site.notices.empty());
    EXPECT_TRUE(site.deactivations.empty());
    EXPECT_EQ(site.state, kTdmMMNone);
    EXPECT_EQ(site.timer, 0);  // armed for 60 seconds in phase 1, cancelled at the end
    EXPECT_EQ(site.exitCode, kTdmMaintainedSideExitCode);
    EXPECT_EQ(site.exitDelay, 2000u);
    EXPECT_EQ(site.switchClears, 1);
}

// The full course with a router and two QTFs: the notice lists the graceful MR peripherals, the router's
// answer starts phase 1, which deactivates those active on the maintained side; their acknowledgements
// complete it.
TEST(TdmMaintenanceMode, FullCourseWaitsForTheRouterAndEachQtf) {
    FakeSite site;
    site.peripherals = {Acd(5000), Mr(6001, 1), Mr(6002, 0), Mr(6003, 1), Mr(6004, 1, false)};
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    EXPECT_EQ(site.replies, (Replies{13}));
    ASSERT_EQ(site.notices.size(), 1u);
    EXPECT_EQ(site.notices[0], (std::vector<int32_t>{6001, 6002, 6003}));
    EXPECT_EQ(site.state, kTdmMMWaitingForRouter);
    EXPECT_EQ(site.timer, 0);

    // A QTF acknowledgement before the router answered moves nothing.
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kQtf, 6001);
    EXPECT_EQ(site.state, kTdmMMWaitingForRouter);

    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kRouter);
    EXPECT_EQ(site.replies, (Replies{13, 11}));
    EXPECT_EQ(site.timer, kTdmMaintenanceModeSeconds);
    EXPECT_EQ(site.deactivations, (std::vector<std::pair<int32_t, int32_t>>{{6001, 1}, {6003, 1}}));
    EXPECT_EQ(site.switchedFrom, (std::vector<int32_t>{1}));
    EXPECT_EQ(site.state, kTdmMMWaitingForDeactivation);
    EXPECT_EQ(mm.QtfAcksPending(), 2);

    // A second router answer and an acknowledgement of a peripheral not draining do not count.
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kRouter);
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kQtf, 6002);
    EXPECT_EQ(mm.QtfAcksPending(), 2);
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kQtf, 6001);
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kQtf, 6001);
    EXPECT_EQ(site.replies, (Replies{13, 11}));
    EXPECT_EQ(site.exitCode, 0u);

    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kQtf, 6003);
    EXPECT_EQ(site.replies, (Replies{13, 11, 11, 14}));
    EXPECT_EQ(site.state, kTdmMMNone);
    EXPECT_EQ(site.timer, 0);
    EXPECT_EQ(site.exitCode, kTdmMaintainedSideExitCode);
}

// Only the maintained side answers the node manager and ends; the other side carries on.
TEST(TdmMaintenanceMode, TheOtherSideRunsTheCourseSilently) {
    FakeSite site;
    site.ownSide = 0;
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    EXPECT_TRUE(site.replies.empty());
    EXPECT_EQ(site.exitCode, 0u);
    EXPECT_EQ(site.state, kTdmMMNone);
}

TEST(TdmMaintenanceMode, AFailedPreCheckRepliesTwelveAndAllowsANewRequest) {
    struct Case {
        const char* name;
        int32_t congestion;
        int32_t clientType;
        bool allowGeneric;
        std::vector<TdmMMPeripheral> peripherals;
        bool passes;
    };
    TdmMMPeripheral oneSide = Mr(6001, 1);
    oneSide.sideBPresent = false;
    TdmMMPeripheral disabled = oneSide;
    disabled.enabled = false;
    TdmMMPeripheral notGraceful = Mr(6001, 1, false);
    notGraceful.sideBPresent = false;
    TdmMMPeripheral inactive = Mr(6001, 1);
    inactive.active = false;
    const std::vector<Case> cases = {
        {"congestion", 2, 13, false, {}, false},
        {"generic KQ", 0, 42, false, {}, false},
        {"generic KQ allowed", 0, 42, true, {}, true},
        {"one QTF side", 0, 13, false, {oneSide}, false},
        {"disabled peripheral skipped", 0, 13, false, {disabled}, true},
        {"routing client without graceful shutdown", 0, 13, false, {notGraceful}, true},
        {"inactive MR peripheral with both sides", 0, 13, false, {inactive}, true},
        {"simplified KQ has no check here", 0, 51, false, {}, true},
    };
    for (const Case& c : cases) {
        FakeSite site;
        site.congestion = c.congestion;
        site.clientType = c.clientType;
        site.allowGeneric = c.allowGeneric;
        site.peripherals = c.peripherals;
        site.routerReachable = false;
        TdmMaintenanceMode mm(site);
        mm.Request(1);
        if (c.passes) {
            EXPECT_EQ(site.replies.front(), 13) << c.name;
            continue;
        }
        EXPECT_EQ(site.replies, (Replies{12})) << c.name;
        EXPECT_EQ(site.state, kTdmMMNone) << c.name;
        // A new request is accepted (and fails again the same way).
        mm.Request(1);
        EXPECT_EQ(site.replies, (Replies{12, 12})) << c.name;
    }
}

TEST(TdmMaintenanceMode, ARequestWhileOneRunsIsRejected) {
    FakeSite site;
    site.peripherals = {Mr(6001, 1)};
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    mm.Request(1);
    EXPECT_EQ(site.replies, (Replies{13, 12}));
    EXPECT_EQ(site.state, kTdmMMWaitingForRouter);
}

// A QTF's rejection fails the course and cancels the timer: no time-out reply follows.
TEST(TdmMaintenanceMode, AFailureAnswerDuringPhaseOneCancelsTheTimer) {
    FakeSite site;
    site.peripherals = {Mr(6001, 1)};
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kRouter);
    ASSERT_EQ(site.timer, kTdmMaintenanceModeSeconds);
    mm.ContinueMaintenanceMode(0, TdmMMAnswerSource::kQtf, 6001);
    EXPECT_EQ(site.replies, (Replies{13, 11, 12}));
    EXPECT_EQ(site.state, kTdmMMNone);
    EXPECT_EQ(site.timer, 0);
    EXPECT_EQ(site.exitCode, 0u);
}

// The time-out shuts the maintained side down with reply 14 although a peripheral is still draining.
TEST(TdmMaintenanceMode, TheTimeOutRepliesCompleteAndEndsTheMaintainedSide) {
    FakeSite site;
    site.peripherals = {Mr(6001, 1), Mr(6003, 1)};
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kRouter);
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kQtf, 6001);
    EXPECT_EQ(mm.Draining(), (std::vector<int32_t>{6003}));
    mm.TimerExpired();
    EXPECT_EQ(site.replies, (Replies{13, 11, 14}));
    EXPECT_EQ(site.state, kTdmMMNone);
    EXPECT_EQ(site.exitCode, kTdmMaintainedSideExitCode);
    EXPECT_TRUE(mm.Draining().empty());
}

// Without a router to take the notice the course does not wait for an answer that cannot come.
TEST(TdmMaintenanceMode, ANoticeThatCannotBeSentIsNotAwaited) {
    FakeSite site;
    site.peripherals = {Mr(6001, 0)};
    site.routerReachable = false;
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    EXPECT_EQ(site.notices.size(), 1u);
    EXPECT_EQ(site.replies, (Replies{13, 11, 11, 14}));
}

TEST(TdmMaintenanceMode, LostSynchronisationEndsWithoutReplyAndStrayAnswersAreInvalid) {
    FakeSite site;
    site.peripherals = {Mr(6001, 1)};
    TdmMaintenanceMode mm(site);
    mm.Request(1);
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kRouter);
    mm.SynchronisationLost();
    EXPECT_EQ(site.replies, (Replies{13, 11}));
    EXPECT_EQ(site.state, kTdmMMNone);
    EXPECT_EQ(site.timer, 0);
    // A router answer while no maintenance mode runs changes nothing.
    mm.ContinueMaintenanceMode(1, TdmMMAnswerSource::kRouter);
    EXPECT_EQ(site.replies, (Replies{13, 11}));
    EXPECT_EQ(site.state, kTdmMMNone);
}

// The running process: a side that is reported out of step with its partner ends the maintenance mode in
// progress without a reply, at every such report, also when it was out of step before the course began.
class TdmMaintenanceModeProcessTest : public controller_test::ModelTest {
  protected:
    void TearDown() override {
        SetMaintenanceModeForm(nullptr);
        ModelTest::TearDown();
    }
};

TEST_F(TdmMaintenanceModeProcessTest, EachReportOfLostSynchronisationEndsTheCourse) {
    CreateModel();
    InstallTdmMaintenanceMode();
    GlobalObject* global = info->PeekGlobalObject();
    ASSERT_EQ(block->GetSynchronized(), 0);
    for (const int32_t state : {kTdmMMWaitingForRouter, kTdmMMDeactivationDone}) {
        global->SetMaintenanceModeState(state);
        KQLink(*block, *info).SetSynchronized(0);
        EXPECT_EQ(global->GetMaintenanceModeState(), kTdmMMNone) << state;
    }
}

}  // namespace tdm_maintenance_mode_test_local
