/*
 * Checks the admin text views of a skill group by giving counters, agent counts and table columns
 * known values and comparing the text that comes out. Each test gets a group through the base
 * fixture, writes into its buckets or counts, runs a view on a caller's string and compares whole
 * lines, name columns or the length. The agent-count test also attaches a QTF block owned by the
 * fixture to the peripheral, which has to be detached before that block is destroyed.
 */
#include "statistics/skill_group/views/admin_dump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace admin_dump_test_local {

using G = AgentGroup;
using W = SkillGroupWZUData;

class AdminDumpTest : public skill_group_test::SkillGroupTest {
  protected:
    // The peripheral was given a plain pointer to the block qtf owns, so it is cleared before the
    // base fixture tears down and before qtf goes with the fixture. A test that attaches nothing
    // leaves attached null and skips this.
    void TearDown() override {
        if (attached != nullptr) attached->SetQTFCtrlBlock(nullptr);
        SkillGroupTest::TearDown();
    }
    // Gives each count its place in the list plus one, so a number in the text tells which count
    // it came from: Avail is 2, Hold is 12, TalkingReserve is 15. The list follows the order of
    // the printed labels, and the loop bound must match its length.
    void SetCounts(AgentGroupPerform* group) {
        W& data = *group->GetSkillGroupWZUData();
        const W::Element counts[] = {W::kAgentsLoggedOn,     W::kAgentsAvail,     W::kAgentsNotReady,
                                     W::kAgentsReady,        W::kAgentsTalkingIn, W::kAgentsTalkingOut,
                                     W::kAgentsTalkingOther, W::kAgentsWorkReady, W::kAgentsWorkNotReady,
                                     W::kAgentsBusyOther,    W::kAgentsReserved,  W::kAgentsHold,
                                     W::kTalkingAutoOut,     W::kTalkingPreview,  W::kTalkingReserve};
        for (int32_t i = 0; i < 15; ++i) data[counts[i]].Set(i + 1);
    }

    std::unique_ptr<QTFCtrlBlock> qtf;
    PeripheralBase* attached = nullptr;
};

// Splits at each newline and drops whatever follows the last one, so a dump whose final line lost
// its newline comes out one line short.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(AdminDumpTest, CounterDumpShowsEachCounterNowAtTheIntervalStartAndTheirDifference) {
    AgentGroupPerform* group = Group(Peripheral(30), 1, 5012, 2);
    G* current = group->GetCurrentBucket(AgentGroupPerform::kWrite);
    current->SetToday(G::kLoggedOnTimeToday, 900);
    current->SetToday(G::kAvailTimeToday, 400);
    current->SetStateSession(G::kStateAvail, 30);
    current->SetToday(G::kInterruptedTimeToday, 12);
    G* start = group->GetCurrentHHBucket();
    start->StoreToday(G::kLoggedOnTimeToday, 600);
    start->StoreToday(G::kAvailTimeToday, -1);  // not set at the start
    start->SetStateSession(G::kStateAvail, 10);
    start->StoreToday(G::kInterruptedTimeToday, 2);

    std::string text = "before\n";
    EXPECT_EQ(&AgentGroupDump(*group).DumpCounters(text), &text);
    const std::vector<std::string> lines = Lines(text);
    // The caller's own line, the identity line and 95 counter lines: the first counter stands at
    // index 2, the last at 96.
    ASSERT_EQ(lines.size(), 1u + 1u + 95u);
    EXPECT_EQ(lines[0], "before");
    EXPECT_EQ(lines[1], "   SkillTargetID=12012 PeripheralNumber=5012  Priority=2");
    EXPECT_EQ(lines[2], "   LoggedOnTimeToday                - Current=900 Base=600 (300)");
    // A base of -1 is subtracted like any other number: 400 - (-1) gives 401.
    EXPECT_EQ(lines[3], "   AvailableTimeToday               - Current=400 Base=-1 (401)");
    EXPECT_EQ(lines[12], "   AvailableTimeSession             - Current=30 Base=10 (20)");
    EXPECT_EQ(lines[96], "   InterruptedTimeToday             - Current=12 Base=2 (10)");
    // The names in their order, a sample across the list.
    EXPECT_EQ(lines[11].substr(0, 35), "   LoggedOnTimeSession             ");
    // The 35 characters compared are three blanks and the name padded to 32, which keeps the
    // values out of it.
    EXPECT_EQ(lines[20].substr(0, 35), "   HandledCallsTimeToday           ");
    EXPECT_EQ(lines[72].substr(0, 35), "   LongestCallQToday               ");
    EXPECT_EQ(lines[91].substr(0, 35), "   BargeInCallsToday               ");
}

TEST_F(AdminDumpTest, AgentCountLineTakesTheLongFormWhenTheQtfIgnoresUnconfiguredSkillGroups) {
    PeripheralBase* peripheral = Peripheral(30);
    AgentGroupPerform* group = Group(peripheral, 1, 42, 3);
    SetCounts(group);
    std::string text;
    AgentGroupDump(*group).DumpAgentCounts(text);
    EXPECT_EQ(text,
              "SkillGroup=    42 Pri= 3 ----- LoggedOn=1 Avail=2 NotReady=3 Ready=4 TalkingIn=5\n"
              "                        TalkingOut=6 TalkingOther=7 WorkRdy=8 WorkNRdy=9 Busy=10 Reserved=11 "
              "Hold=12\n");

    // The same group and counts are printed again, so the new layout comes from the QTF flag
    // alone: the lines break elsewhere and the values 13 to 15 appear.
    qtf = std::make_unique<QTFCtrlBlock>(1, 3, "qtf1");
    qtf->SetIgnoreNotConfigSG(1);
    peripheral->SetQTFCtrlBlock(qtf.get());
    attached = peripheral;
    text.clear();
    AgentGroupDump(*group).DumpAgentCounts(text);
    EXPECT_EQ(text,
              "SkillGroup=    42 Pri= 3 ----- LoggedOn=1 Avail=2 NotReady=3 Ready=4 TalkingIn=5 TalkingOut=6 "
              "TalkingOther=7\n"
              "                        WorkRdy=8 WorkNRdy=9 Busy=10 Reserved=11 Hold=12 TalkingAutoOut=13 "
              "TalkingPreview=14 TalkingReserve=15\n");
}

TEST_F(AdminDumpTest, AgentCountLineIsCutAtItsBuffer) {
    AgentGroupPerform* group = Group(Peripheral(30), 1, 42, 3);
    W& data = *group->GetSkillGroupWZUData();
    // -2000000000 fits 32 bits and prints as eleven characters, which pushes the line past its 256
    // bytes. One byte goes to the terminating zero, so 255 characters reach the text and the
    // closing newline is lost.
    for (int32_t e = W::kAgentsLoggedOn; e <= W::kAgentsHold; ++e)
        data[static_cast<W::Element>(e)].Set(-2000000000);
    std::string text;
    AgentGroupDump(*group).DumpAgentCounts(text);
    EXPECT_EQ(text.size(), 255u);
}

TEST_F(AdminDumpTest, TableHeaderAndLine) {
    AgentGroupPerform* group = Group(Peripheral(30), 1, 5012, 2);
    group->SetTracing(1);
    group->SetExtension("7001");
    group->SetConfigParam(nullptr);
    group->SetPQID(88);
    group->SetNumActiveAgents(4);
    std::string text;
    AgentGroupDump::WriteTableHeader(text);
    AgentGroupDump(*group).WriteTableLine(text);
    EXPECT_EQ(
        text,
        " Perph#  SkTgtID    MRD  BaseSkTgID Pri AvailHoff  LastHHU       Trace AGTrace IsBaseGrp #AgActive "
        "#LogoutTo5 HHLoginTime Extension   ConfigParam  PQID       \n"
        "   5012    12012      1       -1     2       -1              --    1     0         0           4"
        "         0        0 7001        88\n");
    // The views append, so the text is emptied first. Header and line get the same flag, or the
    // PQID heading and value would not match.
    text.clear();
    AgentGroupDump::WriteTableHeader(text, false);
    AgentGroupDump(*group).WriteTableLine(text, false);
    EXPECT_EQ(
        text,
        " Perph#  SkTgtID    MRD  BaseSkTgID Pri AvailHoff  LastHHU       Trace AGTrace IsBaseGrp #AgActive "
        "#LogoutTo5 HHLoginTime Extension   ConfigParam  \n"
        "   5012    12012      1       -1     2       -1              --    1     0         0           4"
        "         0        0 7001 \n");
}

}  // namespace admin_dump_test_local
