// The clock ticks of the node tests: a tick counts as sent only once xrb-sim has ordered that tick, however
// many other messages it orders into the same input meanwhile.
#include "node_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace node_clock_test_local {

TEST(NodeClockTest, OnlyATickOrderedLineShowsTheTick) {
    struct Case {
        const char* line;
        bool tick;
    };
    const Case cases[] = {
        {"ordered 312 0 2 0", true},      // a tick
        {"ordered 310 10 13 50", false},  // a peer's heartbeat ordered meanwhile
        {"ordered 311 10 7 50", false},   // a peer's event
        {"ordered 40 0 3 0", false},      // class 0, another type
        {"ok send", false},
        {"data 50 20 10 7 -1 25 2 255 182", false},
    };
    for (const Case& c : cases) EXPECT_EQ(node_clock::IsOrderedTick(c.line), c.tick) << c.line;
}

// Messages put into the group's input just before the tick are ordered first; the tick has been ordered
// when TickAt returns, not just one of them.
TEST(NodeClockTest, TickAtReturnsOnceTheTickItselfIsOrdered) {
    platform::TempDir dir("qvo-node-clock");
    xrbsim::XrbSimProcess sim(XRB_SIM_PROGRAM, dir.Path(), {"--tick-ms", "0", "--log-messages"});
    ASSERT_TRUE(sim.Started()) << sim.Output();
    std::string sends;
    for (int i = 0; i < 2000; ++i) sends += "send 20 10 13 00000000\n";
    sends.pop_back();
    sim.Send(sends);
    ASSERT_TRUE(node_clock::TickAt(sim, 20, node_clock::kSecond));
    const auto lines = sim.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), node_clock::IsOrderedTick), 1) << sim.Output();
}

}  // namespace node_clock_test_local
