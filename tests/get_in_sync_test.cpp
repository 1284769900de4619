// Get-in-sync end to end: xrb-sim with a duplex pair (handles 20 and 21) and two gis-client sides, each a
// process of its own; the node's clock ticks drive the handshake.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace get_in_sync_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

// The same text goes into the node registry and to each client's --base, so both sides look under
// the key the fixture wrote.
constexpr const char* kBase = "inst\\KQ1A";

// Splits at whitespace, so "@ init 1 123 50" gives five fields: [2] the result, [3] the checksum,
// [4] the object count. An empty line gives none, which is why the tests check for size 5 before
// they index.
std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

class GetInSyncEndToEnd : public testing::Test {
  protected:
    // The registry is written only after the simulator has started, because it holds the ports
    // that process reports. Sides must be started after this, since they find the node through it.
    void StartSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> options = {"--pair", "20,21", "--tick-ms", "20", "--paired-flag"};
        // Extra options come after the defaults, so a test can repeat one: the short-tick test
        // ends up with --tick-ms 20 followed by --tick-ms 0.
        options.insert(options.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, nodeDir_.Path(), options);
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(nodeDir_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"pgA", 20}, {"pgB", 21}}));
    }
    // Both sides get the same --gis-client value, 20, whichever handle the registry gives their
    // name. Without --model a side that starts fresh builds no objects.
    std::unique_ptr<ChildProcess> StartSide(const std::string& name, const std::string& side,
                                            std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {
            "--runtime-dir", nodeDir_.Path(), "--name", name,           "--base",
            kBase,           "--side",        side,     "--gis-client", "20"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(GIS_CLIENT_PROGRAM, arguments);
    }

    // Declared before the simulator, so it is destroyed after it and the directory outlives the
    // process object using it.
    platform::TempDir nodeDir_{"gis_node"};
    std::unique_ptr<XrbSimProcess> sim_;
};

TEST_F(GetInSyncEndToEnd, SimplexBuildsAFreshModelAtItsFirstTick) {
    StartSim();
    auto side = StartSide("pgA", "A", {"--simplex", "--model", "50"});
    const auto init = Fields(side->WaitFor("@ init "));
    ASSERT_EQ(init.size(), 5u) << side->Output();
    EXPECT_EQ(init[2], "1");
    EXPECT_EQ(init[4], "50");
}

TEST_F(GetInSyncEndToEnd, SimultaneousStartGivesOneFreshSideAndOneWithTheSameModel) {
    StartSim();
    auto a = StartSide("pgA", "A", {"--model", "300"});
    auto b = StartSide("pgB", "B", {"--model", "300"});
    const auto ia = Fields(a->WaitFor("@ init ")), ib = Fields(b->WaitFor("@ init "));
    ASSERT_EQ(ia.size(), 5u) << a->Output() << sim_->Output();
    ASSERT_EQ(ib.size(), 5u) << b->Output() << sim_->Output();
    // Either side may win the start, so only the sum is fixed: results 1 and 2 give 1, while two
    // fresh sides would give 2.
    EXPECT_EQ((ia[2] == "1" ? 1 : 0) + (ib[2] == "1" ? 1 : 0), 1) << "exactly one fresh side";
    EXPECT_NE(ia[2], ib[2]);
    // Both models have 300 objects, so the counts alone would not show that one came from the
    // other.
    EXPECT_EQ(ia[3], ib[3]) << "checksum of the received model";
    EXPECT_EQ(ia[4], "300");
    EXPECT_EQ(ib[4], "300");
}

TEST_F(GetInSyncEndToEnd, ARestartingSideReceivesTheRunningSidesState) {
    StartSim();
    auto a = StartSide("pgA", "A", {"--model", "200"});
    // Waiting for A's result before B starts makes A the running side; otherwise the two would
    // race as in a simultaneous start.
    const auto ia = Fields(a->WaitFor("@ init "));
    ASSERT_EQ(ia.size(), 5u) << a->Output();
    EXPECT_EQ(ia[2], "1");
    // The sizes differ on purpose: a fresh B would report 7, so 200 can only be A's state.
    auto b = StartSide("pgB", "B", {"--model", "7"});
    const auto ib = Fields(b->WaitFor("@ init "));
    ASSERT_EQ(ib.size(), 5u) << b->Output() << a->Output() << sim_->Output();
    EXPECT_EQ(ib[2], "2");
    EXPECT_EQ(ib[3], ia[3]);
    EXPECT_EQ(ib[4], "200");
    EXPECT_NE(a->WaitFor("@ state-built"), "");
}

// A clock tick from the node too short to hold its time, before the side has initialised, is dropped: the
// side initialises at the next whole tick instead of ending.
TEST_F(GetInSyncEndToEnd, AClockTickWithoutItsTimeIsDroppedAndTheNextTickInitialises) {
    StartSim({"--tick-ms", "0"});
    auto side = StartSide("pgA", "A", {"--simplex", "--model", "5"});
    // The side must be connected before the short message is delivered to its handle.
    ASSERT_NE(sim_->WaitFor("started 20"), "") << sim_->Output() << side->Output();
    // Handle 20, class 0, type 2, then 16 hex digits, which make an 8-byte body.
    sim_->Send("deliver 20 0 2 0011223344556677");
    ASSERT_NE(sim_->WaitFor("ok deliver"), "") << sim_->Output();
    // Sent only after the delivery is confirmed, so the whole tick follows the short one.
    sim_->Send("tick");
    const auto init = Fields(side->WaitFor("@ init "));
    ASSERT_EQ(init.size(), 5u) << side->Output() << sim_->Output();
    EXPECT_EQ(init[2], "1");
    EXPECT_EQ(init[4], "5");
}

// The node drops the sending side's transfer at one phase. The receiving side never reports a model: its
// receive fails and it ends with its exit code (100003, low byte 163), to be restarted.
class DroppedSender : public GetInSyncEndToEnd {
  protected:
    void Run(const std::string& phase) {
        StartSim({"--drop-sender-at", phase});
        auto a = StartSide("pgA", "A", {"--model", "3000"});
        // The trailing space ends the result field, so only a fresh start matches. A must hold the
        // model before B asks for it.
        ASSERT_NE(a->WaitFor("@ init 1 "), "") << a->Output();
        auto b = StartSide("pgB", "B");
        ASSERT_NE(sim_->WaitFor("state-sender-dropped " + phase), "") << sim_->Output() << "---- A\n"
                                                                      << a->Output() << "---- B\n"
                                                                      << b->Output();
        // An exit status keeps only the low eight bits, hence the mask.
        EXPECT_EQ(b->WaitExit(), 100003 & 0xFF) << b->Output();
        // Checked after the exit, when B can print nothing more; rfind from position 0 tests
        // whether the line starts with the text.
        for (const auto& line : b->Lines()) EXPECT_EQ(line.rfind("@ init", 0), std::string::npos) << line;
    }
};

TEST_F(DroppedSender, BeforeTheFirstFrame) {
    Run("0");
}
TEST_F(DroppedSender, InTheMiddleOfTheStream) {
    Run("3");
}
TEST_F(DroppedSender, BeforeTheEndMessage) {
    Run("-1");
}

}  // namespace get_in_sync_test_local
