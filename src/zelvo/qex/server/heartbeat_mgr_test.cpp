/*
 * Checks the heartbeat countdown, the late answers, the disabled mode and the meters without a
 * real connection. A recording owner stands in for the connection and keeps the requests and
 * resets it is given, while Tick moves the test clock and calls OnTimer directly. The tests answer
 * by passing a recorded timestamp back to OnResponse.
 */
#include "zelvo/qex/server/heartbeat_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/qex/qex_trace.h"

namespace heartbeat_mgr_test_local {

class RecordingOwner : public HeartbeatOwner {
  public:
    bool SendHeartbeatReq(const QEX::QexHeartbeatReq& request) override {
        timestamps.push_back(static_cast<uint64_t>(request.GetTimestamp()));
        ids.push_back(request.GetRequestId());
        // False plays a connection whose writes fail; the request is recorded all the same.
        return writes;
    }
    void Reset(const std::string& reason) override { resets.push_back(reason); }

    std::vector<uint64_t> timestamps;
    std::vector<std::string> ids;
    std::vector<std::string> resets;
    bool writes = true;
};

// The ticks are driven by hand; the timer itself only runs inside an alertable read.
class HeartbeatMgrTest : public lnq_test::LnqTest {
  protected:
    void Tick() {
        // A second passes before the tick, so successive requests carry different timestamps, the
        // one thing by which OnResponse tells them apart.
        clock.now += 1000 * platform::kFileTimeUnitsPerMillisecond;
        manager.OnTimer();
    }
    RecordingOwner owner;
    HeartbeatMgr manager{&owner};
};

TEST_F(HeartbeatMgrTest, AClientThatNeverAnswersIsResetOnTheFifthTick) {
    manager.Start(1000, 5);
    ASSERT_EQ(owner.timestamps.size(), 1u);  // the first request goes out at once
    // Each tick finds the request before it unanswered: four ticks bring the countdown from 5 to
    // 1, and the fifth brings it to 0.
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_TRUE(owner.resets.empty());
    Tick();
    ASSERT_EQ(owner.resets.size(), 1u);
    EXPECT_EQ(owner.resets[0], "Heartbeat loss");
    for (int n = 5; n >= 1; --n)
        EXPECT_EQ(TraceCount("QEX heartbeat response loss countdown " + std::to_string(n)), 1) << n;
    EXPECT_TRUE(Traced("QEX Stop connection due to heartbeat response losses!"));
    EXPECT_EQ(owner.timestamps.size(), 6u);  // the tick of the final loss still writes a request
    EXPECT_FALSE(manager.IsStarted());
    // Reading with reset returns the five losses and clears them, so the next read gives 0.
    EXPECT_EQ(manager.GetTimeouts(true), 5u);
    EXPECT_EQ(manager.GetTimeouts(false), 0u);
    Tick();  // stopped: nothing more
    EXPECT_EQ(owner.timestamps.size(), 6u);
}

TEST_F(HeartbeatMgrTest, AnAnswerRestoresTheCountdownALateOneDoesNot) {
    manager.Start(1000, 5);
    Tick();
    Tick();
    EXPECT_EQ(manager.GetCountdown(), 3);
    manager.OnResponse(owner.timestamps.front());  // answers a request that was replaced: late
    EXPECT_TRUE(Traced("QEX heartbeat response received late"));
    EXPECT_EQ(manager.GetCountdown(), 3);
    manager.OnResponse(owner.timestamps.back());
    EXPECT_EQ(manager.GetCountdown(), 5);
    EXPECT_TRUE(Traced("QEX heartbeat response received, countdown stopped"));
    Tick();  // answered: no loss counted
    EXPECT_EQ(manager.GetCountdown(), 5);
    // The two losses stay counted; an answer restores the countdown but not the time-out meter.
    EXPECT_EQ(manager.GetTimeouts(false), 2u);
    // Request ids are one process-wide count.
    EXPECT_EQ(std::stoi(owner.ids[1]), std::stoi(owner.ids[0]) + 1);
}

TEST_F(HeartbeatMgrTest, IntervalOrCountZeroDisablesHeartbeats) {
    for (auto [interval, count] : {std::pair<uint32_t, uint32_t>{0, 5}, {1000, 0}}) {
        HeartbeatMgr disabled(&owner);
        disabled.Start(interval, count);
        disabled.OnTimer();
        // Disabled still counts as started, although no request goes out and a tick does nothing.
        EXPECT_TRUE(disabled.IsStarted());
        disabled.Stop();
    }
    EXPECT_EQ(TraceCount("QEX Heartbeats disabled"), 2);
    EXPECT_TRUE(owner.timestamps.empty());
    EXPECT_TRUE(owner.resets.empty());
}

TEST_F(HeartbeatMgrTest, MetersEveryHundredRequestsWithTheDetailBit) {
    LnqSetTraceMask(QEX::kTraceDetail);
    manager.Start(1000, 5);
    // Start sends request 1 and the 199 ticks send 2 to 200, so the meters are traced at 100 and
    // 200. When request 100 goes out, the 99 before it have been answered.
    for (int i = 1; i < 200; ++i) {
        manager.OnResponse(owner.timestamps.back());
        Tick();
    }
    EXPECT_EQ(TraceCount("HeartbeatMgr meters --"), 2);
    EXPECT_TRUE(Traced("..# sent: 100\n..# rcvd: 99\n..# timeout: 0\n..# out of order: 0\n"));
    manager.Start(1000, 5);
    EXPECT_TRUE(Traced("QEX HeartbeatMgr already started!"));
    // Puts the mask back so that the detail bit does not reach later tests.
    LnqSetTraceMask(0);
}

TEST_F(HeartbeatMgrTest, AFailedWriteLeavesTheRequestOutstanding) {
    owner.writes = false;
    // The request of Start already fails, so with a count of 2 the first tick leaves 1 and the
    // second resets.
    manager.Start(1000, 2);
    Tick();
    EXPECT_EQ(manager.GetCountdown(), 1);
    Tick();
    EXPECT_EQ(owner.resets.size(), 1u);
}

}  // namespace heartbeat_mgr_test_local
