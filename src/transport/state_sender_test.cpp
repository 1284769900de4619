#include "transport/state_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "platform/runtime_dir.h"
#include "platform/temp_dir.h"
#include "platform/thread.h"
#include "transport/xrb/xrb_message.h"

namespace {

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
    auto good = Request("hostb", 4242, "_pstate1");
    ASSERT_EQ(ParseStateRequest(good.data(), static_cast<uint32_t>(good.size()), true, &r, &reason), 1)
        << reason;
    EXPECT_EQ(r.computer, "hostb");
    EXPECT_EQ(r.processId, 4242u);
    EXPECT_EQ(r.pipeName, "_pstate1");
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
}

TEST_F(StateSenderTest, OnlyThePartnerSideOfThisPairIsServedAndEachRequestGetsItsOwnBuilderAndThread) {
    RecordingHooks hooks;
    StateSender sender(&hooks, /*myHandle=*/5, /*mySideA=*/true);
    auto body = Request("hostb", 7, "_ps");
    const auto n = static_cast<uint32_t>(body.size());
    EXPECT_EQ(sender.HandleGetInSync(5, kXrbFlagSideA, body.data(), n), 0);  // own side
    EXPECT_EQ(sender.HandleGetInSync(6, 0, body.data(), n), 0);              // another client
    EXPECT_EQ(sender.HandleGetInSync(5, 0, body.data(), n), 1);
    EXPECT_EQ(sender.HandleGetInSync(5, 0, body.data(), n), 1);
    ASSERT_EQ(hooks.done.Wait(10000), platform::WaitResult::kSignalled) << "the send threads did not deliver";
    EXPECT_EQ(hooks.reseeds, 2);
    ASSERT_EQ(hooks.builders.size(), 2u);
    EXPECT_NE(hooks.builders[0], hooks.builders[1]);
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

}  // namespace
