// The agent records of a running duplex pair end to end: central-sim grants peripheral 5000 its PD service,
// hands it a temporary agent id range and asks for the agent table; the pair answers once with the agent
// table's synchronisation, which central-sim decodes (its records, then the end of the synchronisation
// with the physical controller id). The node has no agent yet (agents come with their configuration rows
// and the QTF's agent state updates), so the synchronisation holds no record.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace agent_records_node_test_local {

using namespace qtf_duplex_test;

class AgentRecordsNodeTest : public QtfDuplexNodeFixture {};

TEST_F(AgentRecordsNodeTest, TheAgentTableSynchronisationReachesTheCentralSideOnce) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, active, 1, 60)) << a->Output() << "----\n" << b->Output();
    ASSERT_NE(central_->WaitFor("@ recv 130 20 "), "") << central_->Output();

    // (The KQ-wide tables' full updates end with a type 26 message of their own: tables 13 and 6.)
    const std::string agentTable = "@ agent-sync-complete 7 1";
    const auto isAgentTable = [&](const std::string& line) { return line == agentTable; };
    central_->Send("temp-ids 5000 -1000 -1999");
    ASSERT_NE(central_->WaitFor("@ sent pd 21 "), "") << central_->Output();
    // The grant of the PD service synchronises the agent table once.
    central_->Send("pd-start 5000 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 5 "), "") << central_->Output();
    EXPECT_EQ(central_->WaitUntil(isAgentTable), agentTable) << central_->Output();
    const size_t granted = central_->LineCount();
    central_->Send("sync-table 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 22 "), "") << central_->Output();
    // The pair's answer and the end of the agent table's synchronisation, each once.
    ASSERT_TRUE(Shown(*central_, "@ recv 130 23 ", 1, kWaitMs)) << central_->Output();
    EXPECT_EQ(central_->WaitUntil(isAgentTable, nullptr, granted), agentTable) << central_->Output();
    ASSERT_TRUE(Tick());
    ASSERT_TRUE(Tick());
    const auto lines = central_->Lines();
    EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(granted), lines.end(), isAgentTable),
              1)
        << central_->Output();
    EXPECT_EQ(Count(*central_, "@ agent-refused "), 0) << central_->Output();

    // Both sides computed the same model.
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

}  // namespace agent_records_node_test_local
