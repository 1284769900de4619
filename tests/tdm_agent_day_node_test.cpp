// An agent's day on a qvo-tdm duplex pair: central-sim configures peripheral 5000 (client type 12, an ATT
// ACD) with skill group 6007 (number 7), its priority-1 sub-group 6107 and agent 5007 (number 1007).
// qtf-sim's agent state table updates log the agent in to skill group 7 at priority 1 (0x01000007), then
// ready, talking, wrap-up (work not ready) and logout. central-sim receives the agent's records: each
// skill-group element names the sub-group with its priority (element 14 = 1), the base group that stands for
// its sub-groups is never named, and the logout removes the sub-group. Talking on one line with a call held
// on another, the agent's real-time record is taken from its lines: the sub-group as the real-time skill
// group and the held call. Both sides keep the same model.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_agent_day_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kClientType = 12;
constexpr int32_t kSubGroupNumber = 0x01000007;

class TdmAgentDayNodeTest : public ReportingPairFixture {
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
    // The records of agent 5007 central-sim decoded, in order.
    std::vector<std::string> AgentRecords() {
        std::vector<std::string> out;
        const std::string head = "@ agent-record 24 5000 5007";
        for (const auto& line : central_->Lines())
            if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size()) + " ");
        return out;
    }
    bool AnyRecordHas(const std::string& part) {
        for (const std::string& record : AgentRecords())
            if (record.find(part) != std::string::npos) return true;
        return false;
    }
    // Ticks (bounded) until a record of the agent holds `part`.
    bool TickUntilRecord(const std::string& part) {
        for (int tick = 0; tick < 30 && !AnyRecordHas(part); ++tick) {
            if (!Tick()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!AnyRecordHas(part) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return AnyRecordHas(part);
    }
    // The base skill group 6007, its priority sub-group 6107 and agent 1007 of the base group configured,
    // then the pair started with the PD service granted.
    void StartWithAgentOfBaseGroup() {
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6107, 7, 1, 6007)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5007, "1007", 6007)));
        StartGrantedPair();
    }
    void ExpectSameModel() {
        const auto checksums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(checksums.first, checksums.second);
    }
};

TEST_F(TdmAgentDayNodeTest, AnAgentsDayAtAPriorityReachesTheCentralSide) {
    ASSERT_NO_FATAL_FAILURE(StartWithAgentOfBaseGroup());

    const std::string group = std::to_string(kSubGroupNumber);
    // Each step and the skill-group elements the central side receives for it (WZU state codes: LOGIN 1,
    // LOGOUT 0, the others as they are).
    struct Step {
        int state;
        std::string elements;
    };
    const Step steps[] = {
        {0, " 5=6107 9=6107 10=2 11=0 12=0 13=0 14=1 "},  // login at priority 1: added, not ready
        {3, " 9=6107 10=3 11=0 12=0 14=1 "},              // ready
        {4, " 9=6107 10=4 11=0 12=0 14=1 "},              // talking
        {5, " 9=6107 10=5 11=0 12=0 14=1 "},              // wrap-up
        {1, " 9=6107 10=0 11=0 12=0 14=1 6=6107 "},       // logout: the sub-group removed
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        qtf_->Send("agent-state 5000 1007 " + group + " " + std::to_string(step.state) + " ext=2007");
        EXPECT_TRUE(TickUntilRecord(step.elements)) << central_->Output() << a_->Output();
    }
    // The extension reached the central side once; the base group was never named.
    EXPECT_TRUE(AnyRecordHas(" 19='2007' ")) << central_->Output();
    for (const std::string& record : AgentRecords())
        EXPECT_EQ(record.find("=6007 "), std::string::npos) << record;
    ExpectSameModel();
    StopPair();
}

TEST_F(TdmAgentDayNodeTest, TheRealTimeRecordIsTakenFromTheAgentsLines) {
    ASSERT_NO_FATAL_FAILURE(StartWithAgentOfBaseGroup());

    const std::string group = std::to_string(kSubGroupNumber);
    qtf_->Send("agent-state 5000 1007 " + group + " 0 ext=2007");
    EXPECT_TRUE(TickUntilRecord(" 5=6107 ")) << central_->Output() << a_->Output();
    // Line 0 holds a call of the sub-group, line 1 (the current one) talks on another.
    qtf_->Send("agent-state 5000 1007 " + group + " 4 ext=2007 line=1 lines=0:0:2:9:" + group +
               ",1:0:1:3:" + group);
    // The real-time skill group comes from the lines (no service on them), then the state elements with the
    // line on hold (element 25).
    EXPECT_TRUE(TickUntilRecord(" 34=1 15=6107 17=4 ")) << central_->Output() << a_->Output();
    EXPECT_TRUE(AnyRecordHas(" 25=1 52=")) << central_->Output();
    ExpectSameModel();
    StopPair();
}

}  // namespace tdm_agent_day_node_test_local
