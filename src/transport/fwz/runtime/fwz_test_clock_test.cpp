// The clock the FWZ tests drive their time with: its advancer must not let one thread's deadline overtake
// another thread that is between two waits, however long that thread waits for a processor.
#include "transport/fwz/runtime/fwz_test_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace fwz_test_clock_test_local {

// Keeps the calling thread runnable for `ms` of real time, as a thread of a loaded machine that the system
// does not let run.
void StayRunnable(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
    }
}

TEST(FwzTestClock, AThreadHeldUpBetweenTwoWaitsHoldsTheTime) {
    FwzTestClock clock;
    const uint64_t start = clock.NowMs();
    std::vector<uint64_t> ticks;
    uint64_t longWokeAt = 0;
    {
        FwzClockAdvancer advancing(clock, true);
        std::thread ticker([&] {
            for (int i = 0; i < 5; ++i) {
                clock.WaitReadable(nullptr, 0, 1000);
                ticks.push_back(clock.NowMs() - start);
                StayRunnable(60);  // longer than any pause a real-time rule would wait for
            }
        });
        std::thread sleeper([&] {
            clock.WaitReadable(nullptr, 0, 3500);
            longWokeAt = clock.NowMs() - start;
        });
        ticker.join();
        sleeper.join();
    }
    EXPECT_EQ(ticks, (std::vector<uint64_t>{1000, 2000, 3000, 4000, 5000}));
    EXPECT_EQ(longWokeAt, 3500u);
}

}  // namespace fwz_test_clock_test_local
