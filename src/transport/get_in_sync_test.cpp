#include "transport/get_in_sync.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "platform/host.h"
#include "transport/xrb/xrb_message.h"

namespace get_in_sync_test_local {

constexpr uint64_t kSecond = 10000000;  // clock units

// One message as the node orders it for both sides.
struct Ordered {
    uint8_t type;
    std::vector<uint8_t> body;
};

// A port that records what the handshake does; checkpoints go to a shared ordered stream.
class FakePort : public GetInSyncPort {
  public:
    explicit FakePort(std::deque<Ordered>* stream) : m_Stream(stream) {}
    int SendCheckpoint(uint8_t type, const uint8_t* body, uint32_t length) override {
        sent.push_back(type);
        if (m_Stream) m_Stream->push_back({type, {body, body + length}});
        return 1;
    }
    int Forward(uint8_t client, uint8_t, uint8_t, const uint8_t*, uint32_t) override {
        forwarded.push_back(client);
        return 1;
    }
    uint32_t TickCount() override { return ++tick; }
    int32_t CurrentVtime() override { return 7; }
    bool LastClockTick(uint64_t* time, int32_t* delta) override {
        *time = clock;
        *delta = 0;
        return true;
    }
    bool TryLockSerialization() override { return !lockBusy && (locked = true); }
    void UnlockSerialization() override { locked = false; }
    int ReceiveState(TransferBuilder*) override {
        ++receives;
        if (!receiveOk) platform::SetThreadLastError(receiveError);
        return receiveOk;
    }
    int SendState(TransferBuilder*) override {
        ++sends;
        sending.Set();
        release.Wait(10000);
        if (!sendOk) platform::SetThreadLastError(sendError);
        return sendOk;
    }
    // The send then fails (as the XRB client's wait ends): released with its error.
    void AbandonStateSend() override {
        ++abandons;
        sendOk = 0;
        sendError = 0xE1043F09;
        release.Set();
    }
    void SystemErrorEvent(uint32_t id, uint32_t error) override {
        std::lock_guard<std::mutex> hold(errorLock);
        errorEvents.emplace_back(id, error);
    }
    void InitComplete(int result, uint64_t, int32_t) override { inits.push_back(result); }
    void Fatal(const char* text) override { fatal = text; }
    void Exit(uint32_t code) override { exitCode = code; }
    void Event(uint32_t id, int32_t, int32_t) override { events.push_back(id); }

    std::deque<Ordered>* m_Stream;
    std::vector<uint8_t> sent, forwarded;
    std::vector<int> inits;
    std::vector<uint32_t> events;
    std::string fatal;
    uint32_t exitCode = 0, tick = 0;
    uint64_t clock = 0;
    bool lockBusy = false, locked = false;
    int receiveOk = 1, receives = 0, sends = 0, sendOk = 1, abandons = 0;
    uint32_t receiveError = 0, sendError = 0;
    std::mutex errorLock;
    std::vector<std::pair<uint32_t, uint32_t>> errorEvents;  // (event id, system error)
    platform::Event sending{true, false}, release{true, false};
};

class GetInSyncTest : public lnq_test::LnqTest {
  protected:
    struct Side {
        explicit Side(std::deque<Ordered>* stream) : port(stream), gis(&port) {}
        FakePort port;
        GetInSync gis;
    };
    std::unique_ptr<Side> MakeSide(int sideA, int duplexed = 1, uint32_t holdOff = 0) {
        auto side = std::make_unique<Side>(&stream);
        GetInSyncSettings s;
        s.sideA = sideA;
        s.duplexed = duplexed;
        s.client = 9;
        s.holdOffSeconds = holdOff;
        EXPECT_EQ(side->gis.Setup(s), 1);
        return side;
    }
    void Tick(Side& side) {
        uint8_t body[kXrbClockTickSize] = {};
        platform::StoreU64(body, clock);
        side.port.clock = clock;
        side.gis.Handle(0, 1, kXrbClassService, XRB_MSG_CLOCK_TICK, body, sizeof body);
    }
    // Delivers the ordered stream to the given sides, flagged as paired or not.
    void Deliver(std::initializer_list<Side*> sides, uint8_t flags = kXrbFlagSynchronised) {
        while (!stream.empty()) {
            Ordered m = stream.front();
            stream.pop_front();
            for (Side* s : sides)
                s->gis.Handle(flags, 3, gis::kClass, m.type, m.body.data(),
                              static_cast<uint32_t>(m.body.size()));
        }
    }
    std::vector<uint8_t> PartnerGis(uint8_t side, uint64_t deadline) {
        std::vector<uint8_t> body(gis::kGisHeaderSize, 0);
        body[0] = side;
        body[1] = 9;
        platform::StoreU16(body.data() + 2, 1);
        platform::StoreU32(body.data() + 4, 0x1234);
        platform::StoreU64(body.data() + 8, deadline);
        return body;
    }

    std::deque<Ordered> stream;
    uint64_t clock = 1000 * kSecond;
};

TEST_F(GetInSyncTest, GisLayoutIsSideClientVersionTokenDeadlineDataSizeReservedData) {
    auto side = MakeSide(0);
    Tick(*side);
    ASSERT_EQ(stream.size(), 1u);
    const auto& b = stream.front().body;
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(b[0], 2);  // side B
    EXPECT_EQ(b[1], 9);
    EXPECT_EQ(platform::LoadU16(b.data() + 2), 1);
    EXPECT_EQ(platform::LoadU32(b.data() + 4), 1u);  // the tick count
    EXPECT_EQ(platform::LoadU64(b.data() + 8), clock + 10 * kSecond);
    EXPECT_EQ(platform::LoadU32(b.data() + 16), 0u);
    EXPECT_TRUE(side->port.locked);
}

TEST_F(GetInSyncTest, SimplexInitialisesFreshAtItsFirstTick) {
    auto side = MakeSide(1, /*duplexed=*/0);
    Tick(*side);
    EXPECT_EQ(side->port.inits, std::vector<int>{gis::kFreshModel});
    EXPECT_EQ(side->gis.GetState(), gis::kInitialized);
    EXPECT_TRUE(stream.empty());
}

TEST_F(GetInSyncTest, APartnerThatIsNotRunningLeavesThisSideFresh) {
    // own GIS back without the pairing flag
    auto alone = MakeSide(1);
    Tick(*alone);
    Deliver({alone.get()}, /*flags=*/0);
    EXPECT_EQ(alone->port.inits, std::vector<int>{gis::kFreshModel});
    EXPECT_FALSE(alone->port.locked);  // released with the transition
    // a GISU for the own GIS
    auto undelivered = MakeSide(1);
    Tick(*undelivered);
    const auto gisBody = stream.front().body;
    stream.clear();
    undelivered->gis.Handle(kXrbFlagSynchronised, 3, gis::kClass, gis::kTypeGisu, gisBody.data(),
                            gis::kGisuSize);
    EXPECT_EQ(undelivered->port.inits, std::vector<int>{gis::kFreshModel});
}

TEST_F(GetInSyncTest, SimultaneousStartGivesOneFreshSideAndOneThatReceivesTheState) {
    auto a = MakeSide(1);
    auto b = MakeSide(0);
    Tick(*a);
    Tick(*b);
    Deliver({a.get(), b.get()});  // A's GIS first, then B's, then A's GISR
    EXPECT_EQ(a->port.inits, std::vector<int>{gis::kFreshModel});
    EXPECT_EQ(b->port.inits, std::vector<int>{gis::kModelReceived});
    EXPECT_EQ(b->port.receives, 1);
    ASSERT_EQ(a->port.sending.Wait(10000), platform::WaitResult::kSignalled)
        << "A never started sending its state";
    EXPECT_EQ(a->port.sends, 1);
    EXPECT_TRUE(a->gis.IsRefusing());
    a->port.release.Set();
    EXPECT_TRUE(a->gis.WaitForSend(10000));
    EXPECT_EQ(a->gis.GetState(), gis::kInitialized);
    EXPECT_EQ(b->gis.GetState(), gis::kInitialized);
    EXPECT_TRUE(a->port.fatal.empty() && b->port.fatal.empty()) << a->port.fatal << b->port.fatal;
}

TEST_F(GetInSyncTest, ARestartingSideReceivesAndAGisDuringASendAbandonsTheSend) {
    auto a = MakeSide(1);
    Tick(*a);
    Deliver({a.get()}, /*flags=*/0);  // started alone: fresh
    ASSERT_EQ(a->port.inits, std::vector<int>{gis::kFreshModel});
    auto b = MakeSide(0);
    // restart of B: its GIS reaches the running side, which answers; the GISR brings the state
    Tick(*b);
    Deliver({a.get(), b.get()});
    EXPECT_EQ(b->port.inits, std::vector<int>{gis::kModelReceived});
    ASSERT_EQ(a->port.sending.Wait(10000), platform::WaitResult::kSignalled);
    // B restarts again while A still sends to the B that is gone: A gives that send up and does not answer
    // at once; the new B's next request, once its deadline has passed, is answered.
    auto again = MakeSide(0);
    again->port.tick = 100;  // its request's token is not the first B's
    clock += kSecond;
    Tick(*again);
    const size_t sentBefore = a->port.sent.size();
    Deliver({a.get()});
    EXPECT_EQ(a->port.sent.size(), sentBefore);
    EXPECT_EQ(a->port.abandons, 1);
    ASSERT_TRUE(a->gis.WaitForSend(10000)) << "the abandoned send did not end";
    {
        std::lock_guard<std::mutex> hold(a->port.errorLock);
        EXPECT_EQ(a->port.errorEvents,
                  (std::vector<std::pair<uint32_t, uint32_t>>{{0xE10E0003, 0xE1043F09}}));
    }
    clock += gis::kDeadlineUnits + kSecond;
    Tick(*again);
    ASSERT_FALSE(stream.empty()) << "the new B did not ask again";
    Deliver({a.get()});
    ASSERT_EQ(a->port.sent.size(), sentBefore + 1);
    EXPECT_EQ(a->port.sent.back(), gis::kTypeGisr);
    EXPECT_EQ(a->port.abandons, 1);  // no send ran when it came
    EXPECT_TRUE(a->port.fatal.empty() && b->port.fatal.empty()) << a->port.fatal << b->port.fatal;
}

TEST_F(GetInSyncTest, HoldOffOfFiveSendsTheFirstGisOnTheEleventhTick) {
    auto side = MakeSide(1, 1, 5);
    for (int tick = 1; tick <= 10; ++tick) {
        Tick(*side);
        EXPECT_TRUE(stream.empty()) << "tick " << tick;
    }
    Tick(*side);
    EXPECT_EQ(stream.size(), 1u);
}

TEST_F(GetInSyncTest, BusySerialisationWaitsAndAnExpiredPartnerGisIsIgnored) {
    auto side = MakeSide(1);
    side->port.lockBusy = true;
    Tick(*side);
    Tick(*side);
    EXPECT_TRUE(stream.empty());
    EXPECT_EQ(side->gis.GetState(), gis::kDelaying);
    side->port.lockBusy = false;
    Tick(*side);
    ASSERT_EQ(side->gis.GetState(), gis::kGisSent);
    stream.clear();
    const auto stale = PartnerGis(2, clock);  // deadline not later than the clock
    side->gis.Handle(kXrbFlagSynchronised, 3, gis::kClass, gis::kTypeGis, stale.data(),
                     static_cast<uint32_t>(stale.size()));
    EXPECT_EQ(side->gis.GetState(), gis::kGisSent);
    // a GIS for another client of the node is forwarded, a short one refused
    auto other = PartnerGis(2, clock + kSecond);
    other[1] = 4;
    side->gis.Handle(0, 3, gis::kClass, gis::kTypeGis, other.data(), static_cast<uint32_t>(other.size()));
    EXPECT_EQ(side->port.forwarded, std::vector<uint8_t>{4});
    side->gis.Handle(0, 3, gis::kClass, gis::kTypeGis, other.data(), 10);
    EXPECT_EQ(side->gis.GetState(), gis::kGisSent);
    EXPECT_TRUE(side->port.fatal.empty()) << side->port.fatal;
}

TEST_F(GetInSyncTest, AFailedReceiveEndsTheSideWithoutInitialising) {
    auto a = MakeSide(1);
    auto b = MakeSide(0);
    b->port.receiveOk = 0;
    Tick(*a);
    Tick(*b);
    Deliver({a.get(), b.get()});
    EXPECT_EQ(b->port.exitCode, gis::kExitCode);
    EXPECT_TRUE(b->port.inits.empty());
    a->port.release.Set();
    EXPECT_TRUE(a->gis.WaitForSend(10000));
}

// The events of a failed receive and a failed send report the system error of the failed call as the
// event's error.
TEST_F(GetInSyncTest, AFailedReceiveOrSendReportsItsSystemError) {
    auto a = MakeSide(1);
    auto b = MakeSide(0);
    b->port.receiveOk = 0;
    b->port.receiveError = 0xE1043F0B;
    a->port.sendOk = 0;
    a->port.sendError = 0x2745;  // asymmetric bytes: a swapped or truncated code shows
    Tick(*a);
    Tick(*b);
    Deliver({a.get(), b.get()});
    using Reported = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(b->port.errorEvents, (Reported{{0xE10E8003, 0xE1043F0B}}));
    a->port.release.Set();
    ASSERT_TRUE(a->gis.WaitForSend(10000));
    std::lock_guard<std::mutex> hold(a->port.errorLock);
    EXPECT_EQ(a->port.errorEvents, (Reported{{0xE10E0003, 0x2745}}));
}

// The port's own report of a failed call carries the error as the insert its text shows ("(error %1)"), not
// only as its status code.
TEST_F(GetInSyncTest, TheSystemErrorEventShowsItsErrorInItsText) {
    Initialize();
    FakePort port(&stream);
    port.GetInSyncPort::SystemErrorEvent(0xE10E0003, 0x2745);
    ASSERT_FALSE(outputs.logged.empty());
    const std::vector<std::string> arguments = lnq_test::ArgumentsOf(outputs.logged.back());
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0], "10053");
}

// A GISU for this side's own GIS while the two GIS collide is ignored: the collision decides, and neither
// a fresh model nor a state receive starts from it.
TEST_F(GetInSyncTest, AGisuDuringACollisionIsIgnored) {
    auto side = MakeSide(0);
    Tick(*side);
    ASSERT_EQ(side->gis.GetState(), gis::kGisSent);
    const auto own = stream.front().body;
    stream.clear();
    const auto partner = PartnerGis(1, clock + kSecond);
    side->gis.Handle(kXrbFlagSynchronised, 3, gis::kClass, gis::kTypeGis, partner.data(),
                     static_cast<uint32_t>(partner.size()));
    ASSERT_EQ(side->gis.GetState(), gis::kCollision1);
    side->gis.Handle(kXrbFlagSynchronised, 4, gis::kClass, gis::kTypeGisu, own.data(), gis::kGisuSize);
    EXPECT_EQ(side->gis.GetState(), gis::kCollision1);
    side->gis.Handle(kXrbFlagSynchronised, 5, gis::kClass, gis::kTypeGis, own.data(),
                     static_cast<uint32_t>(own.size()));
    ASSERT_EQ(side->gis.GetState(), gis::kCollision2);
    side->gis.Handle(kXrbFlagSynchronised, 6, gis::kClass, gis::kTypeGisu, own.data(), gis::kGisuSize);
    EXPECT_EQ(side->gis.GetState(), gis::kCollision2);
    EXPECT_TRUE(side->port.inits.empty());
    EXPECT_EQ(side->port.receives, 0);
    EXPECT_TRUE(side->port.fatal.empty()) << side->port.fatal;
}

TEST_F(GetInSyncTest, AClockTickTooShortForItsTimeIsTracedAndDropped) {
    auto side = MakeSide(0);
    uint8_t body[kXrbClockTickSize] = {};
    platform::StoreU64(body, clock);
    for (uint32_t length : {0u, 8u, static_cast<uint32_t>(kXrbClockTickSize) - 1}) {
        side->gis.Handle(0, 1, kXrbClassService, XRB_MSG_CLOCK_TICK, body, length);
        EXPECT_TRUE(side->port.fatal.empty()) << side->port.fatal;
        EXPECT_EQ(side->gis.GetState(), gis::kUninitialized) << length;
    }
    EXPECT_EQ(TraceCount("GIS: clock tick of 8 bytes ignored"), 1);
    EXPECT_TRUE(stream.empty());
    // The next whole tick starts the handshake as the first one would have.
    Tick(*side);
    EXPECT_EQ(side->gis.GetState(), gis::kGisSent);
    EXPECT_EQ(stream.size(), 1u);
}

TEST_F(GetInSyncTest, MisuseIsFatal) {
    FakePort port(nullptr);
    GetInSync gis(&port);
    gis.Handle(0, 0, kXrbClassService, XRB_MSG_CLOCK_TICK, nullptr, 0);
    EXPECT_EQ(port.fatal, "GIS: KWVGetInSynchSetup not called.");
    GetInSyncSettings s;
    s.data.resize(gis::kMaxData + 1);
    EXPECT_EQ(gis.Setup(s), 0);
    EXPECT_EQ(port.fatal, "KWVGetInSynchSetup:  DataSize (3989) exceeds maximum allowed value (3988).");
}

}  // namespace get_in_sync_test_local
