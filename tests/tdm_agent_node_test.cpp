// Priority sub-skill-groups on a qvo-tdm duplex pair: central-sim configures peripheral 5000 (an ATT ACD,
// client type 12) with skill group 6007 (number 7) and its priority-1 sub-group 6107, and agent 5007
// (number 1007) in skill group 6007. qtf-sim's
// agent state table reports the agent logged in to skill group 7 at priority 1 (0x01000007) and then ready:
// central-sim's real-time skill-group records show the agent logged on and available in the sub-group and in
// its base group alike. Both sides keep the same model. A record naming a device target the configuration
// does not know leaves the agent's own target alone at the central side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_agent_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kSkillGroupTable = 2;
constexpr int kClientType = 12;
constexpr int32_t kSubGroupNumber = 0x01000007;

class TdmAgentNodeTest : public ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kClientType;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kClientType, &sim_, &central_, &qtf_));
    }
    void ExpectSameModel() {
        const auto checksums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(checksums.first, checksums.second);
    }
};

TEST_F(TdmAgentNodeTest, AnAgentAtAPriorityCountsInItsSubGroupAndItsBaseGroup) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6107, 7, 1, 6007)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5007, "1007", 6007)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    // The priority level is a skill group of its own (side B received it with the model).
    EXPECT_EQ(Count(*a_, "AgentGroup 7 ID 6107 Priority 1 ADDED to Peripheral 5000"), 1) << a_->Output();

    const std::string group = std::to_string(kSubGroupNumber);
    qtf_->Send("agent-state 5000 1007 " + group + " 0 ext=2007");
    qtf_->Send("agent-state 5000 1007 " + group + " 3 ext=2007");
    // Logged on (2) and available (3) in both skill groups.
    EXPECT_TRUE(TickUntilArrived(
        {{kSkillGroupTable, 6107, {{2, "1"}, {3, "1"}}}, {kSkillGroupTable, 6007, {{2, "1"}, {3, "1"}}}}))
        << central_->Output() << a_->Output();
    ExpectSameModel();

    // Not ready: available no more in either group, not ready (4) in both.
    qtf_->Send("agent-state 5000 1007 " + group + " 2 ext=2007");
    EXPECT_TRUE(TickUntilArrived(
        {{kSkillGroupTable, 6107, {{3, "0"}, {4, "1"}}}, {kSkillGroupTable, 6007, {{3, "0"}, {4, "1"}}}}))
        << central_->Output() << a_->Output();
    ExpectSameModel();
    StopPair();
}

// Agent 5007 logs in on device target 9001; a later READY naming device target 9002, which the
// configuration does not know, leaves the agent's own target alone at the central side: no record removes
// 9001 (element 27). Both sides keep the same model.
TEST_F(TdmAgentNodeTest, AnUnknownNetworkTargetLeavesTheAgentsOwnAtTheCentralSide) {
    ASSERT_NO_FATAL_FAILURE(Section(20, central_rows::DeviceTargetRow(9001)));
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5007, "1007", 6007)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    const auto agentRecordWith = [&](const std::string& part) {
        for (const auto& line : central_->Lines())
            if (line.rfind("@ agent-record 24 5000 5007 ", 0) == 0 &&
                (line + " ").find(part) != std::string::npos)
                return true;
        return false;
    };
    qtf_->Send("agent-state 5000 1007 7 0 ext=2007 ntid=9001");
    ASSERT_TRUE(TickUntilSeen([&] { return agentRecordWith(" 26=9001 "); })) << central_->Output();
    qtf_->Send("agent-state 5000 1007 7 3 ext=2007 ntid=9002");
    ASSERT_TRUE(TickUntilSeen([&] { return agentRecordWith(" 9=6007 10=3 "); }))
        << central_->Output() << a_->Output();
    EXPECT_FALSE(agentRecordWith(" 27=")) << central_->Output();
    ExpectSameModel();
    StopPair();
}

}  // namespace tdm_agent_node_test_local
