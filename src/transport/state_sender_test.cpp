#include "transport/state_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_message.h"
#include "transport/xrb/xrb_pipe.h"

namespace state_sender_test_local {

std::vector<uint8_t> Request(const std::string& computer, uint32_t pid, const std::string& pipe) {
    std::vector<uint8_t> body(state_request::kMinSize, 0);
    std::copy(computer.begin(), computer.end(), body.begin());
    platform::StoreU32(body.data() + state_request::kProcessIdOffset, pid);
    std::copy(pipe.begin(), pipe.end(), body.begin() + state_request::kPipeOffset);
    return body;
}

class RecordingHooks : public StateSenderHooks {
  public:
    // The send threads are joined before the hooks they use go away.
    ~RecordingHooks() override {
        for (auto& thread : threads)
            if (thread.joinable()) thread.join();
    }
    bool StartSendThread(void (*fn)(void*), void* arg) override {
        threads.emplace_back();
        return platform::LaunchThread(&threads.back(), [fn, arg] { fn(arg); });
    }
    bool InputIsXrb() override { return viaXrb; }
    void Reseed() override { ++reseeds; }
    int DeliverState(TransferBuilder* builder) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            builders.push_back(builder);
        }
        if (++delivered == expected) done.Set();
        done.Wait(10000);  // both builders alive at once: they are distinct objects
        return 1;
    }
    bool viaXrb = true;
    int reseeds = 0;
    std::vector<TransferBuilder*> builders;
    std::mutex lock;
    std::atomic<int> delivered{0};
    int expected = 2;
    platform::Event done{true, false};
    std::deque<std::thread> threads;
};

class StateSenderTest : public lnq_test::LnqTest {};

TEST_F(StateSenderTest, RequestFieldsAreCheckedBeforeUse) {
    StateRequest r;
    std::string reason;
    auto good = Request("hostb", 4242, "_p-1794967296.4242");
    ASSERT_EQ(ParseStateRequest(good.data(), static_cast<uint32_t>(good.size()), true, &r, &reason), 1)
        << reason;
    EXPECT_EQ(r.computer, "hostb");
    EXPECT_EQ(r.processId, 4242u);
    EXPECT_EQ(r.pipeName, "_p-1794967296.4242");
    auto plain = Request("hostb", 7, "_p12.7");
    EXPECT_EQ(ParseStateRequest(plain.data(), static_cast<uint32_t>(plain.size()), true, &r, &reason), 1)
        << reason;
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        uint32_t length;
    } cases[] = {
        {"short", good, static_cast<uint32_t>(state_request::kMinSize - 1)},
        {"computer without NUL", Request(std::string(32, 'c'), 1, "_px"),
         static_cast<uint32_t>(state_request::kMinSize)},
        {"pipe without NUL", Request("h", 1, "_p" + std::string(30, 'x')),
         static_cast<uint32_t>(state_request::kMinSize)},
        {"pipe without prefix", Request("h", 1, "../etc"), static_cast<uint32_t>(state_request::kMinSize)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStateRequest(c.body.data(), c.length, true, &r, &reason), 0) << c.name;
    // Only "_p<n>.<n>" (the form a requester makes) is joined below the pipe directory.
    for (const char* name : {"_p/../../x", "_p12.7/../x", "_p..", "_p", "_p12", "_p12.", "_p.7", "_pstate1",
                             "_p1.2.3", "_p12345678901.1", "_p--1.2", "_p1.2 ", "_p1\\2.3"}) {
        auto body = Request("h", 1, name);
        EXPECT_EQ(ParseStateRequest(body.data(), static_cast<uint32_t>(body.size()), true, &r, &reason), 0)
            << name;
    }
    // A request that comes through XRB names no pipe: its pipe field is not looked at.
    auto viaXrb = Request("h", 1, "_p/../../x");
    EXPECT_EQ(ParseStateRequest(viaXrb.data(), static_cast<uint32_t>(viaXrb.size()), false, &r, &reason), 1);
}

// Requests are served from the partner side only, whether it names itself by this process's handle or by
// the pair's handle; two requesters get their own builder and thread, and a requester whose send still runs
// gets no second one (forged repeats hold no threads) until that send has ended.
TEST_F(StateSenderTest, OnlyThePartnerSideIsServedOnceAtATimePerRequester) {
    RecordingHooks hooks;
    StateSender sender(&hooks, /*myHandle=*/5, /*mySideA=*/true, /*pairHandle=*/20);
    auto first = Request("hostb", 7, "_ps");
    auto second = Request("hostb", 8, "_ps");
    const auto n = static_cast<uint32_t>(first.size());
    EXPECT_EQ(sender.HandleGetInSync(5, kXrbFlagSideA, first.data(), n), 0);  // own side
    EXPECT_EQ(sender.HandleGetInSync(20, kXrbFlagSideA, first.data(), n),
              0);                                                 // own side by the pair's handle
    EXPECT_EQ(sender.HandleGetInSync(6, 0, first.data(), n), 0);  // another client
    EXPECT_EQ(sender.HandleGetInSync(5, 0, first.data(), n), 1);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(sender.HandleGetInSync(5, 0, first.data(), n), 0);
    EXPECT_TRUE(Traced("GetInSync request from hostb/7 refused: the state is being sent to it."));
    EXPECT_EQ(sender.HandleGetInSync(20, 0, second.data(), n), 1);  // the partner by the pair's handle
    ASSERT_EQ(hooks.done.Wait(10000), platform::WaitResult::kSignalled) << "the send threads did not deliver";
    for (auto& thread : hooks.threads) thread.join();
    hooks.threads.clear();
    EXPECT_EQ(hooks.reseeds, 2);
    ASSERT_EQ(hooks.builders.size(), 2u);
    EXPECT_NE(hooks.builders[0], hooks.builders[1]);
    // Both sends have ended: the first requester is served again.
    hooks.expected = 3;
    hooks.done.Reset();
    EXPECT_EQ(sender.HandleGetInSync(5, 0, first.data(), n), 1);
    ASSERT_EQ(hooks.done.Wait(10000), platform::WaitResult::kSignalled);
}

// Without a pair handle only this process's own handle names the partner.
TEST_F(StateSenderTest, WithoutAPairHandleOnlyTheOwnHandleIsThePartner) {
    RecordingHooks hooks;
    hooks.expected = 1;
    StateSender sender(&hooks, /*myHandle=*/5, /*mySideA=*/false);
    auto body = Request("hosta", 9, "_ps");
    const auto n = static_cast<uint32_t>(body.size());
    EXPECT_EQ(sender.HandleGetInSync(0xFF, kXrbFlagSideA, body.data(), n), 0);
    EXPECT_EQ(sender.HandleGetInSync(5, kXrbFlagSideA, body.data(), n), 1);
    ASSERT_EQ(hooks.done.Wait(10000), platform::WaitResult::kSignalled);
}

TEST_F(StateSenderTest, ARequesterWhosePipeIsGoneIsTracedAndThisSideKeepsRunning) {
    platform::TempDir dir("qvo-state-sender");
    platform::SetRuntimeDir(dir.Path());
    struct PipeHooks : StateSenderHooks {
        bool InputIsXrb() override { return false; }
        void Reseed() override {}
    } plain;
    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    EXPECT_EQ(plain.DeliverPipe(&builder, "_pnobody"), 0);
    platform::SetRuntimeDir("");
}

// A requester that connects its state pipe and then stops reading: the delivery gives up when its bounded
// wait ends, so the sender's thread ends.
TEST_F(StateSenderTest, APipeRequesterThatStopsReadingDoesNotHoldTheSender) {
    platform::TempDir dir("qvo-state-sender");
    platform::SetRuntimeDir(dir.Path());
    const XrbClientTiming saved = XrbGetClientTiming();
    XrbClientTiming timing = saved;
    timing.stateAckMs = 200;
    XrbSetClientTiming(timing);
    static platform::Event release(true, false);
    release.Reset();
    XRBPipe server("_pstalled", ".");
    // The requester takes the connection and never reads from it (until released; then it closes it, as
    // the owner of a connection handed to it).
    ASSERT_EQ(server.Listen(
                  nullptr,
                  [](XRBPipeConnection* connection) {
                      release.Wait(30000);
                      delete connection;
                  },
                  0, nullptr, 4096),
              1);
    std::vector<StdObjectBase*> objects;  // more records than a pipe queues unread
    for (int i = 0; i < 2000; ++i) {
        objects.push_back(new Timer());
        objects.back()->Register();
    }
    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    for (StdObjectBase* object : objects) DestroyObject(object);
    struct PipeHooks : StateSenderHooks {
        bool InputIsXrb() override { return false; }
        void Reseed() override {}
    } plain;
    platform::Event done(true, false);
    std::atomic<int> delivered{-1};
    std::thread send([&] {
        delivered.store(plain.DeliverPipe(&builder, "_pstalled"));
        done.Set();
    });
    const bool ended = done.Wait(20000) == platform::WaitResult::kSignalled;
    EXPECT_TRUE(ended) << "the delivery waits for a reader that never reads";
    if (ended) {
        send.join();
        EXPECT_EQ(delivered.load(), 0);
    } else {
        send.detach();
    }
    release.Set();
    server.Close();
    // The requester's thread has let go of its connection before the test ends.
    for (int i = 0; i < 1000 && server.GetOpenConnections() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.GetOpenConnections(), 0);
    XrbSetClientTiming(saved);
    platform::SetRuntimeDir("");
}

}  // namespace state_sender_test_local
