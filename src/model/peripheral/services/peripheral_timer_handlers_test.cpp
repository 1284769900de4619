/*
 * Checks the handler table on a local instance, so the process's own table stays untouched. Each
 * handler appends its own number to a vector, which shows which handler ran and how often.
 */
#include "model/peripheral/services/peripheral_timer_handlers.h"

#include <gtest/gtest.h>

#include <vector>

namespace peripheral_timer_handlers_test_local {

TEST(PeripheralTimerHandlersTest, OneHandlerPerKindAndNothingForAKindWithout) {
    PeripheralTimerHandlers handlers;
    std::vector<int> ran;
    auto& peripheral = *reinterpret_cast<Peripheral*>(&ran);  // handed on, never used
    EXPECT_TRUE(handlers.Register(3, [&ran](Peripheral&) { ran.push_back(1); }));
    EXPECT_FALSE(handlers.Register(3, [&ran](Peripheral&) { ran.push_back(2); }));
    EXPECT_FALSE(handlers.Register(4, nullptr));
    handlers.Run(3, peripheral);
    handlers.Run(4, peripheral);
    EXPECT_EQ(ran, std::vector<int>{1});
    handlers.Remove(3);
    EXPECT_FALSE(handlers.Has(3));
    handlers.Run(3, peripheral);
    EXPECT_EQ(ran, std::vector<int>{1});
    // Once removed, kind 3 takes a new handler, whose 2 joins the 1 from the first run.
    EXPECT_TRUE(handlers.Register(3, [&ran](Peripheral&) { ran.push_back(2); }));
    handlers.Run(3, peripheral);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace peripheral_timer_handlers_test_local
