// Priority sub-skill-groups on a qvo-tdm duplex pair: central-sim configures peripheral 5000 (an ATT ACD,
// client type 12) with skill group 6007 (number 7) and its priority-1 sub-group 6107, and agent 5007
// (number 1007) in skill group 6007. qtf-sim's
// agent state table reports the agent logged in to skill group 7 at priority 1 (0x01000007) and then ready:
// central-sim's real-time skill-group records show the agent logged on and available in the sub-group and in
// its base group alike. Both sides keep the same model.
// A CTI client's status for a logged-in agent, set through cti-sim: in the TDM form a status of 1 is not
// told to the QTF, a status of 0 is (the agent request with code 21 and the agent's skill target id reaches
// qtf-sim once).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cti_request_support.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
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

// CTI_SET_CLIENT_STATUS_REQ (type 16) of cti-sim: CTI number 1, invoke id, peripheral 5000, the status, one
// MRD; agent 1007, the client's signature, no unique instance id; MRD 1.
std::string SetClientStatusHex(int32_t invoke, int32_t status) {
    std::vector<uint8_t> body;
    auto word = [&body](int32_t value) {
        const size_t at = body.size();
        body.resize(at + 4);
        platform::StoreU32(body.data() + at, static_cast<uint32_t>(value));
    };
    auto text = [&body](const std::string& value) {
        const size_t at = body.size();
        body.resize(at + ((value.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(body.data() + at, static_cast<uint16_t>(value.size()));
        std::memcpy(body.data() + at + 2, value.data(), value.size());
    };
    for (int32_t value : {1, invoke, 5000, status, 1}) word(value);
    for (const char* value : {"1007", "desk-7", ""}) text(value);
    word(1);
    return platform::HexText(body.data(), body.size());
}

class TdmAgentCtiNodeTest : public ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kClientType;
    }
    // How many messages qtf-sim received carry the agent notification of `code` for agent 5007.
    int AgentNotificationsAtQtf(int32_t code) const {
        const std::string block =
            cti_request_support::Word(static_cast<uint32_t>(code)) + cti_request_support::Word(5007);
        std::ifstream in(node_.Path() + "/qtf.rec");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("recv ", 0) == 0 && line.find(block) != std::string::npos) ++count;
        return count;
    }
};

TEST_F(TdmAgentCtiNodeTest, AClientStatusOfZeroIsToldToTheQtf) {
    ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(kClientType));
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5007, "1007", 6007)));
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    qtf_->Send("agent-state 5000 1007 7 0 ext=2007");
    qtf_->Send("agent-state 5000 1007 7 3 ext=2007");
    // The agent is logged on and available in its skill group before the client's status comes.
    ASSERT_TRUE(TickUntilArrived({{kSkillGroupTable, 6007, {{2, "1"}, {3, "1"}}}}))
        << central_->Output() << a_->Output();

    cti_->Send("raw 16 " + SetClientStatusHex(0x31, 1));
    cti_->Send("raw 16 " + SetClientStatusHex(0x32, 0));
    for (int i = 0; i < 60 && AgentNotificationsAtQtf(21) == 0; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(AgentNotificationsAtQtf(21), 1) << qtf_->Output() << a_->Output();
    EXPECT_EQ(AgentNotificationsAtQtf(29), 0) << qtf_->Output();
    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

}  // namespace tdm_agent_node_test_local
