// The QTF's reset of a skill group's data on a running duplex pair: central-sim configures skill group 6001
// (number 101) of peripheral 5000 and grants the PD service; qtf-sim's skill-group record gives the group
// two agents logged on, which its real-time record at central-sim shows; qtf-sim then resets the group's
// data (RESET_QVO_DATA_TABLE, table 0, number 101): the group's next record at central-sim starts again
// with no agent logged on, and both sides keep the same model.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"

namespace skill_group_reset_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kSkillGroupTable = 2;

class SkillGroupResetNodeTest : public ReportingPairFixture {
  protected:
    void ExpectSameModel() {
        const auto checksums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(checksums.first, checksums.second);
    }
};

TEST_F(SkillGroupResetNodeTest, TheQtfsResetOfASkillGroupStartsItsDataAgain) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    const size_t counter =
        RTAgentGroup::kFirstCounterOffset + 4 * static_cast<size_t>(RTAgentGroup::kAgentsLoggedOn);
    const std::string record = qtf_node_peers::DataBody(
        RTAgentGroup::kRecordBytes, {{{RTAgentGroup::kPeripheralNumberOffset, 101}, {counter, 2}}});
    ASSERT_NE(qtf_->Ask("raw 1 " + record, "@ sent "), "") << qtf_->Output();
    ASSERT_TRUE(TickUntilArrived({{kSkillGroupTable, 6001, {{2, "2"}}}}))
        << central_->Output() << a_->Output();
    const size_t before = RealTimeRecords(*central_, kSkillGroupTable, 6001).size();
    // Two reset records: skill group 999 (unknown: traced), then skill group 101.
    const std::string reset = qtf_node_peers::DataBody(8, {{{4, 999}}, {{4, 101}}});
    ASSERT_NE(qtf_->Ask("raw 23 " + reset, "@ sent "), "") << qtf_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()},
                          "ProcessResetQVODataTable: Unknown AgentGroup 999 from Peripheral 5000.", 1, 10))
        << a_->Output();
    // The group's next real-time record starts again: no agent logged on (element 2).
    auto resetArrived = [&] {
        const auto records = RealTimeRecords(*central_, kSkillGroupTable, 6001);
        const std::vector<TableRecord> after(records.begin() + static_cast<std::ptrdiff_t>(before),
                                             records.end());
        return AnyRecordHas(after, {{2, "0"}});
    };
    EXPECT_TRUE(TickUntilSeen(resetArrived, 20)) << central_->Output() << a_->Output();
    ExpectSameModel();
    StopPair();
}

}  // namespace skill_group_reset_node_test_local
