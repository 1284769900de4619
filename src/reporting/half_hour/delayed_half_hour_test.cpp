#include "reporting/half_hour/delayed_half_hour.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/services/peripheral_timer_handlers.h"
#include "platform/byte_order.h"
#include "reporting/half_hour/half_hour_install.h"
#include "reporting/interval/interval_test_support.h"
#include "reporting/interval/missing_data_thread.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"

namespace delayed_half_hour_test_local {

using namespace interval_test;
using half_hour_message::SendHHBuffer;

constexpr uint32_t k1000 = Dos(2026, 6, 17, 10, 0);
constexpr uint32_t k1030 = Dos(2026, 6, 17, 10, 30);
constexpr uint32_t k1100 = Dos(2026, 6, 17, 11, 0);

// A pair's two sides in one process: side A's peripheral is the fixture's, side B's a second one of the
// same id; each side has its own output to the central controller. The side flag of the process is set
// while a side acts. The decision messages the sides post to their synchronised input are caught.
class DelayedHalfHourTest : public IntervalFixture {
  protected:
    void SetUp() override {
        IntervalFixture::SetUp();
        identity.sideA = 1;
        SetProcessIdentity(&identity);
        GetGlobalInformation()->SetSideA(1);
        SetXRBSendSink(&posted);
        MissingDataThread::RefuseStarts(true);
        GetPeripheralTimerHandlers().Remove(PeripheralTimer::kQTFDLYHalfHour);
        GetPeripheralTimerHandlers().Register(PeripheralTimer::kQTFDLYHalfHour, [](Peripheral& p) {
            delayed_half_hour::QTFDLYHalfHourTimer(p);
        });
        SetDelayedHalfHourQueue(&DelayedHalfHourQueueProvider());
        // The controller's delay is the registry's value times the VKT system id: 5 seconds.
        GetGlobalInformation()->SetVKTSystemID(1);
        block->SetKQHHDelay(5);
        sideB = std::make_unique<Peripheral>(5000, "PR1", 30);
        peripheral_statistics::PerformOf(*sideB, 1, true)->ActivatePDService();
    }
    void TearDown() override {
        sideB.reset();
        SetDelayedHalfHourQueue(nullptr);
        MissingDataThread::RefuseStarts(false);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        GetGlobalInformation()->SetSideA(1);
        GetGlobalInformation()->SetVKTSystemID(0);
        IntervalFixture::TearDown();
    }
    Peripheral& Side(char side) { return side == 'A' ? *peripheral : *sideB; }
    RecordingOutput& OutputOf(char side) { return side == 'A' ? output : outputB; }
    // Runs `act` as `side`: the process's side flag and the side's output.
    template <class Act>
    void As(char side, Act act) {
        GetGlobalInformation()->SetSideA(side == 'A' ? 1 : 0);
        SetPeripheralOutput(&OutputOf(side));
        act(Side(side));
        GetGlobalInformation()->SetSideA(1);
        SetPeripheralOutput(&output);
    }
    // Both sides take the central controller's time change.
    void Change(uint32_t time) {
        for (char side : {'A', 'B'})
            As(side, [time](Peripheral& p) { interval_cycle::ProcessRouterTimeChangeInd(p, time); });
    }
    // Both sides positioned at 10:00 with the logger ready, then closing the 10:00 interval at 10:30.
    void CloseTenOClock() {
        Change(Dos(2026, 6, 17, 10, 2));
        for (char side : {'A', 'B'}) PeripheralInterval::Of(Side(side)).m_LoggerReadyToReceive = 1;
        Change(k1030);
    }
    // The decision message the side's timer posts.
    std::vector<uint8_t> Expire(char side) {
        const size_t from = posted.SentCount();
        As(side, [](Peripheral& p) { delayed_half_hour::QTFDLYHalfHourTimer(p); });
        const auto sent = posted.Sent();
        EXPECT_EQ(sent.size(), from + 1);
        if (sent.size() != from + 1) return {};
        EXPECT_EQ(sent.back().messageClass, 6);
        EXPECT_EQ(sent.back().messageType, 16);
        return sent.back().body;
    }
    // Both sides take `message` at the same point of their input.
    void Decide(const std::vector<uint8_t>& message) {
        for (char side : {'A', 'B'}) {
            As(side, [&message](Peripheral& p) {
                delayed_half_hour::ProcessSendHHBuffer(p, message.data(), message.size());
            });
        }
    }
    // (PD type, table) of each interval message (27 tables, 19 completion) a side sent to the central
    // controller (the real-time tables of the time change left out).
    static std::vector<std::pair<int, int>> Kinds(const RecordingOutput& out) {
        std::vector<std::pair<int, int>> kinds;
        for (const auto& m : out.sent) {
            if (m.type == 27) kinds.push_back({27, m.body[7]});
            if (m.type == 19) kinds.push_back({19, -1});
        }
        return kinds;
    }
    // The date-time of each completion a side sent.
    static std::vector<uint32_t> Completions(const RecordingOutput& out) {
        std::vector<uint32_t> done;
        for (const auto& m : out.sent)
            if (m.type == 19) done.push_back(platform::LoadU32(m.body.data() + 4));
        return done;
    }
    DelayedHalfHour& Delayed(char side) { return DelayedHalfHour::Of(Side(side)); }

    ProcessIdentityRecord identity;
    transport_test::RecordingSink posted;
    RecordingOutput outputB;
    std::unique_ptr<Peripheral> sideB;
};

// The 10:00 interval closed at 10:30 (a half-hour change): skill groups, trunk groups, network trunk groups,
// services, routes, the peripheral, then the completion.
const std::vector<std::pair<int, int>> kTenOClock = {{27, 20}, {27, 9},  {27, 14}, {27, 21},
                                                     {27, 7},  {27, 22}, {19, -1}};

TEST(HalfHourMessage, TheDecisionMessageLayoutAndItsRefusal) {
    const SendHHBuffer message{5000, k1000, 20};
    const auto bytes = half_hour_message::Encode(message);
    const std::vector<uint8_t> golden = {0x88, 0x13, 0, 0, 0x00, 0x50, 0xD1, 0x5C, 20, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), golden);
    struct Reasons : half_hour_message::Reporter {
        std::vector<std::string> reasons;
        void Refused(const char* reason) override { reasons.push_back(reason); }
    } reporter;
    SendHHBuffer read;
    ASSERT_TRUE(half_hour_message::Read(golden.data(), golden.data() + golden.size(), &read, reporter));
    EXPECT_EQ(read, message);
    EXPECT_FALSE(half_hour_message::Read(golden.data(), golden.data() + 11, &read, reporter));
    EXPECT_EQ(reporter.reasons,
              std::vector<std::string>{"shorter than the 12-byte delayed half-hour message"});
    const SendHHBuffer none{5000, 0xFFFFFFFFu, -1};
    const auto noneBytes = half_hour_message::Encode(none);
    EXPECT_EQ(platform::LoadU32(noneBytes.data() + 8), 0xFFFFFFFFu);
}

// With a delay the boundary sends nothing: each side queues the closed interval, holds its bucket in its own
// member and starts the delay; the timer fires after the delay and not before, posting the decision.
TEST_F(DelayedHalfHourTest, TheBoundaryQueuesTheIntervalAndTheDelayTimerPostsTheDecision) {
    CloseTenOClock();
    for (char side : {'A', 'B'}) {
        EXPECT_TRUE(Kinds(OutputOf(side)).empty()) << side;
        EXPECT_EQ(Delayed(side).m_Queue.size(), kTenOClock.size()) << side;
        EXPECT_EQ(Delayed(side).m_DelayedBucket, 20) << side;
        EXPECT_EQ(Delayed(side).m_DelayedDateTime, k1000) << side;
    }
    EXPECT_EQ(Delayed('A').m_DlySideAGotTheHH, 20);
    EXPECT_EQ(Delayed('A').m_DlySideBGotTheHH, -1);
    EXPECT_EQ(Delayed('B').m_DlySideAGotTheHH, -1);
    EXPECT_EQ(Delayed('B').m_DlySideBGotTheHH, 20);
    ASSERT_TRUE(peripheral->GetTimer(PeripheralTimer::kQTFDLYHalfHour)->IsPending());

    sideB.reset();  // side A's timer alone
    Tick(env.now + 4 * 10'000'000ull);
    EXPECT_EQ(posted.SentCount(), 0u);
    Tick(env.now + 2 * 10'000'000ull);
    ASSERT_EQ(posted.SentCount(), 1u);
    const auto message = posted.Sent()[0];
    EXPECT_EQ(message.messageClass, 6);
    EXPECT_EQ(message.messageType, 16);
    EXPECT_EQ(message.body, (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0x00, 0x50, 0xD1, 0x5C, 20, 0, 0, 0}));
}

// Without a delay every table goes out at the boundary and nothing is queued or posted.
TEST_F(DelayedHalfHourTest, WithoutADelayTheIntervalGoesOutAtOnce) {
    block->SetKQHHDelay(0);
    CloseTenOClock();
    EXPECT_EQ(Kinds(output), kTenOClock);
    EXPECT_TRUE(Delayed('A').m_Queue.empty());
    EXPECT_EQ(Delayed('A').m_DelayedBucket, -1);
    EXPECT_FALSE(peripheral->GetTimer(PeripheralTimer::kQTFDLYHalfHour)->IsPending());
    Tick(env.now + 30 * 10'000'000ull);
    EXPECT_EQ(posted.SentCount(), 0u);
}

// Both sides post a decision and take both in the same order: at the first each side sends its queue once,
// in the order built (skill groups first, the completion last), and both clear; the second finds no side
// holding the half hour and sends nothing.
TEST_F(DelayedHalfHourTest, BothSidesDecideThroughTheirMessagesAndEachSendsItsQueueOnce) {
    CloseTenOClock();
    const std::vector<uint8_t> fromA = Expire('A');
    const std::vector<uint8_t> fromB = Expire('B');
    EXPECT_EQ(fromA, fromB);
    Decide(fromA);
    for (char side : {'A', 'B'}) {
        EXPECT_EQ(Kinds(OutputOf(side)), kTenOClock) << side;
        EXPECT_TRUE(Delayed(side).m_Queue.empty());
        EXPECT_EQ(Delayed(side).m_DlySideAGotTheHH, -1);
        EXPECT_EQ(Delayed(side).m_DlySideBGotTheHH, -1);
        EXPECT_EQ(Delayed(side).m_DelayedBucket, -1);
        EXPECT_EQ(Delayed(side).m_DelayedDateTime, 0xFFFFFFFFu);
    }
    Decide(fromB);
    for (char side : {'A', 'B'}) EXPECT_EQ(Kinds(OutputOf(side)), kTenOClock) << side;
}

// Side A is gone at the boundary: side B's own decision alone makes it send the half hour, once.
TEST_F(DelayedHalfHourTest, TheSurvivingSideSendsTheHalfHourOnItsOwnDecision) {
    CloseTenOClock();
    const std::vector<uint8_t> fromB = Expire('B');
    As('B',
       [&fromB](Peripheral& p) { delayed_half_hour::ProcessSendHHBuffer(p, fromB.data(), fromB.size()); });
    EXPECT_EQ(Kinds(outputB), kTenOClock);
    EXPECT_TRUE(Delayed('B').m_Queue.empty());
}

// A second boundary before the decision adds the next interval to the queue and the decision for the newer
// bucket sends both, oldest first.
TEST_F(DelayedHalfHourTest, ANewBoundaryBeforeTheDecisionJoinsTheQueue) {
    CloseTenOClock();
    Change(k1100);
    EXPECT_EQ(Delayed('A').m_DelayedBucket, 21);
    EXPECT_EQ(Delayed('A').m_DlySideAGotTheHH, 21);
    EXPECT_EQ(Delayed('A').m_Queue.size(), 2 * kTenOClock.size());
    Decide(Expire('A'));
    EXPECT_EQ(Kinds(output).size(), 2 * kTenOClock.size());
    EXPECT_EQ(Completions(output), (std::vector<uint32_t>{k1000, k1030}));
    EXPECT_EQ(Kinds(output).back(), (std::pair<int, int>{19, -1}));
}

// The decision table of a side, in the order of its questions.
TEST_F(DelayedHalfHourTest, EachSideDecidesBySideMemberPeripheralBucketAndPDService) {
    struct Case {
        const char* name;
        int32_t own;
        int32_t delayedBucket;
        SendHHBuffer message;
        bool pdActive;
        int32_t lastSent;  // the last interval whose completion went out
        int32_t decision;
        uint32_t askedFrom;  // 0: no logger request
    };
    PeripheralInterval& interval = Interval();
    const Case cases[] = {
        {"this side holds nothing", -1, 20, {5000, k1000, 20}, true, -1, 0, 0},
        {"this side's member is no interval", 96, 96, {5000, k1000, 96}, true, -1, 0, 0},
        {"another peripheral", 20, 20, {5001, k1000, 20}, true, -1, 0, 0},
        {"the bucket held", 20, 20, {5000, k1000, 20}, true, -1, 1, 0},
        {"held without the PD service", 20, 20, {5000, k1000, 20}, false, -1, 0, Dos(2026, 6, 17, 8, 0)},
        {"both members none at the expiry",
         20,
         -1,
         {5000, 0xFFFFFFFFu, -1},
         false,
         -1,
         0,
         Dos(2026, 6, 17, 8, 30)},
        {"another bucket, already current",
         20,
         21,
         {5000, k1000, 20},
         false,
         static_cast<int32_t>(k1000),
         0,
         0},
        {"another bucket, half hours missed",
         20,
         21,
         {5000, k1000, 20},
         false,
         static_cast<int32_t>(Dos(2026, 6, 17, 9, 0)),
         0,
         Dos(2026, 6, 17, 8, 30)},
    };
    for (const Case& c : cases) {
        interval.m_CurHHBucket = 21;
        interval.m_HHDateTime = static_cast<int32_t>(k1030);
        interval.m_LastRouterHHRecordSent = c.lastSent;
        interval.ClearRequest(PeripheralInterval::kQueuedLogger);
        pd.active = c.pdActive;
        DelayedHalfHour& delayed = Delayed('A');
        delayed.m_DlySideAGotTheHH = c.own;
        delayed.m_DelayedBucket = c.delayedBucket;
        EXPECT_EQ(delayed_half_hour::DelayHHTransmitBuffer(*peripheral, c.message), c.decision) << c.name;
        const PeripheralMissingRequest asked = interval.Request(PeripheralInterval::kQueuedLogger);
        if (c.askedFrom == 0) {
            EXPECT_TRUE(asked.Empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(asked.Empty()) << c.name;
        EXPECT_EQ(asked.flags, PeripheralMissingRequest::kPeripheral | PeripheralMissingRequest::kLogger);
        EXPECT_EQ(asked.peripheralID, 5000);
        EXPECT_EQ(asked.tableMask, 0xFFFFFFFFu);
        EXPECT_EQ(asked.dateTime, c.askedFrom) << c.name;
    }
}

// A side that received the state after the boundary holds no queue (the model's members travel, the queue
// does not): the decision finds no member of its own and it drops nothing it never built, while the side
// that built the queue sends it.
TEST_F(DelayedHalfHourTest, ASideThatJoinedAfterTheBoundarySendsNothing) {
    CloseTenOClock();
    DelayedHalfHour& joined = Delayed('B');
    joined.m_Queue.clear();
    joined.m_DlySideBGotTheHH = -1;
    joined.m_DlySideAGotTheHH = 20;  // side A's member, as side A's model holds it
    Decide(Expire('A'));
    EXPECT_EQ(Kinds(output), kTenOClock);
    EXPECT_TRUE(outputB.sent.empty());
    EXPECT_EQ(joined.m_DlySideAGotTheHH, -1);
}

// A decision message shorter than its 12 bytes is dropped and the queue waits for a readable one.
TEST_F(DelayedHalfHourTest, AShortDecisionIsDropped) {
    CloseTenOClock();
    const std::vector<uint8_t> shortMessage = {0x88, 0x13, 0, 0, 0, 0x50};
    Decide(shortMessage);
    EXPECT_TRUE(Kinds(output).empty());
    EXPECT_EQ(Delayed('A').m_Queue.size(), kTenOClock.size());
    EXPECT_EQ(Delayed('A').m_DelayedBucket, 20);
}

}  // namespace delayed_half_hour_test_local
