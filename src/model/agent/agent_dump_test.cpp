/*
 * Compares the text that the dump functions append for one agent with literal text, so a changed
 * column, key or line order fails here. The fixture builds agent 1001 with skill target 5001 on
 * peripheral 5, and the tests then add the MRD entries, memberships and tasks they need. Parts
 * that depend on the model's defaults are compared whole, while longer or variable parts are
 * checked by prefix or by a searched fragment. The functions append, so the tests clear their
 * string between calls unless it is known to be empty.
 */
#include "model/agent/agent_dump.h"

#include <gtest/gtest.h>

#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"

namespace agent_dump_test_local {

// Gives each test a fresh registered agent without skill-group memberships, so the tests can look
// at the text before and after they add one.
class AgentDumpTest : public agent_test::AgentModelTest {
  protected:
    // The base fixture must run first, because the peripheral is added to its block.
    void SetUp() override {
        AgentModelTest::SetUp();
        peripheral = block->AddPeripheral(5, "PR5", 13);
        agent = new Agent("1001", peripheral);
        agent->Register();
        agent->SetSkillTargetID(5001);
        // One password is set and the other empty, so a single agent dump shows both masked forms:
        // Password="<set>" and Enc2Password="<empty>".
        agent->SetPasswords("hunter2", "");
    }
    // Undoes SetUp in reverse: the agent goes before the base fixture takes down what the agent
    // refers to.
    void TearDown() override {
        DestroyObject(agent);
        AgentModelTest::TearDown();
    }
    PeripheralBase* peripheral = nullptr;
    Agent* agent = nullptr;
};

// Written out as a literal so that a moved or renamed column fails the comparison instead of
// changing both sides together.
const char kHeader[] =
    "Perph#    Ext AgSTID    MRD  SGPeriph# SGSTID #Tsk State                    Dur   Logon   Avail  TalkIn "
    "TalkOut TalkOthr NotRdy  WrkRdy WrkNRdy    Busy  Reserv    Hold  Inter  TalkAutoOut TalkPreview "
    "TalkReserve\n";
// The 15 state times from Logon to TalkReserve, all 0 and padded to the header's widths. Dur
// stands before them and belongs to the row literals.
const char kZeroTimes[] =
    "     0       0       0       0       0       0       0       0       0       0       0       0          "
    "0   "
    "        0           0";

// The agent dump: rows of every MRD entry in slot order (the voice entry every agent has first; an entry
// without memberships as one LOGOUT row), the skill-group
// column of the full listing as -1 in hexadecimal with its "x", and the secrets masked.
TEST_F(AgentDumpTest, TheAgentDumpListsItsRowsAndSettingsAndNeverItsPasswords) {
    // With this entry the agent has two, MRD 1 and MRD 5, and neither has a membership, so exactly
    // two LOGOUT rows are expected.
    agent->GetOrAddMRDListEntry(5);
    std::string text;
    agent_dump::AppendAgentDump(*agent, text);
    const std::string rows =
        std::string(kHeader) +
        "1001            5001      1  ffffffffx     -1    0 AS_LOG_OUT                 0 " + kZeroTimes +
        "\n" + "1001            5001      5  ffffffffx     -1    0 AS_LOG_OUT                 0 " +
        kZeroTimes + "\n";
    const std::string settings =
        "\n   SkillTargetID=5001 NetworkTargetID=-1\n"
        "   PeripheralNumber=\"1001\" ExtensionString=\"\" Password=\"<set>\" Enc2Password=\"<empty>\"\n"
        "   EnterpriseName=\"\" Description=\"\" UserDeletable=T\n"
        "   FirstName=\"\" LastName=\"\" LoginName=\"\" T\n"
        "   SSOEnabled=0 VerificationSatus=0\n"
        "\n   WorkingOnNonInterruptibleTask=F WorkingOnRogueNonInterruptibleTask=F "
        "InterruptingMRDomainID=-1\n"
        "   SentTempNotRoutableForInterruptingDomain=F InterruptingInvokeID=-1\n\n"
        "   AgentDeskSettingsID=-1 AgentTeamID=-1 TemporaryAgent=N LoginDisabled=N\n"
        "   AgentTraceMode=0 ConfigParam=\"\" TerminalName=\n\n";
    // Asserted first so that a text that is too short stops the test and prints what was written.
    ASSERT_GE(text.size(), rows.size() + settings.size()) << text;
    EXPECT_EQ(text.substr(0, rows.size() + settings.size()), rows + settings);
    // Searches the whole text, so a password written in the later MRD or instrument parts would be
    // found too.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("   MRDomainID=5 "), std::string::npos) << text;
    EXPECT_NE(text.find("   CurrentLine=-1 Tracing=0 ActiveCallInvokeID=-1\n"), std::string::npos) << text;
    // The fragment stops right after "NextAgentInvokeID=", so the value of that id is left open.
    EXPECT_NE(text.find("   SupervisorAssistFlag=F LinesOnHold=0\n   Supervisor=F DestinationType=0\n"
                        "   SentModeAndTaskLimit=F NextAgentInvokeID="),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n   Number of Services Enabled=0, ServiceTypes=\n\n"), std::string::npos) << text;
}

// Rows by filter: a skill-group listing prints the number it was asked for (and LOGOUT without times when
// the agent has no such membership); the state filter and the LOGOUT switch drop rows.
TEST_F(AgentDumpTest, FilteredRowsPrintTheAskedSkillGroupAndDropOtherStates) {
    // Skill target 6001 in MRD 1 under peripheral number 101; rows are filtered by the peripheral
    // number, while the SGSTID column prints 6001.
    AgentSkillGroup* membership = agent->AddSkillGroup(6001, 1, 101, true);
    ASSERT_NE(membership, nullptr);
    membership->SetState(agent_state::NOT_READY);
    agent->GetOrAddMRDListEntry(1)->SetStateAndInitTime(agent_state::NOT_READY);
    std::string text;
    // The filter fields are skill group, state, showLogout and MRD, in that order. Group 101
    // prints as 65x, since 101 is 0x65.
    agent_dump::AppendSkillGroupRows(*agent, {101, -1, true, -1}, text);
    // 80 characters cover the columns from Perph# to Dur with its trailing space; the state times
    // after them are not compared.
    EXPECT_EQ(text.substr(0, 80),
              "1001            5001      1        65x   6001    0 AS_NOT_READY               0 ")
        << text;
    text.clear();
    // The agent has no membership 202, so the row shows the asked number (0xca) with MRD and
    // SGSTID as -1, and it ends after Dur without state times.
    agent_dump::AppendSkillGroupRows(*agent, {202, -1, true, -1}, text);
    EXPECT_EQ(text, "1001            5001     -1        cax     -1    0 AS_LOG_OUT                 0 \n");
    text.clear();
    agent_dump::AppendSkillGroupRows(*agent, {202, -1, false, -1}, text);
    EXPECT_EQ(text, "");
    text.clear();
    agent_dump::AppendSkillGroupRows(*agent, {-1, agent_state::READY, true, -1}, text);
    EXPECT_EQ(text, "");
    // No clear is needed before this call because the line above proved the text empty. With group
    // -1 the column reads ffffffff even though the row belongs to membership 6001.
    agent_dump::AppendSkillGroupRows(*agent, {-1, agent_state::NOT_READY, true, 1}, text);
    EXPECT_NE(text.find("ffffffffx   6001"), std::string::npos) << text;
}

// The key/value text: a line per key and per value, in order; without the membership every value is 0.
TEST_F(AgentDumpTest, StatisticsKeyValuesAreZeroWithoutTheMembership) {
    std::string text;
    // There is no entry for MRD 5 yet. Even the id keys read 0 then, although the agent does have
    // a skill target and a peripheral.
    agent_dump::AppendStatisticsKeyValues(*agent, 5, 6001, text);
    // The order matters as much as the names: 8 keys for identity and current state, then 17
    // session times.
    const char* keys[] = {"SkillTargetID",
                          "PeripheralID",
                          "MRDomainID",
                          "SkillGroupSkillTargetID",
                          "Routable",
                          "TaskCount",
                          "State",
                          "Duration",
                          "LoginSessionTime",
                          "RoutableInMRDSessionTime",
                          "HZXAvailableInMRDSessionTime",
                          "AvailSessionTime",
                          "TalkInSessionTime",
                          "TalkOutSessionTime",
                          "TalkOtherSessionTime",
                          "NotReadySessionTime",
                          "WorkReadySessionTime",
                          "WorkNotReadySessionTime",
                          "BusyOtherSessionTime",
                          "ReserveSessionTime",
                          "HoldSessionTime",
                          "InterruptedSessionTime",
                          "TalkAutoOutSessionTime",
                          "TalkPreviewSessionTime",
                          "TalkReserveSessionTime"};
    std::string expected;
    for (const char* key : keys) expected += std::string(key) + "\n0\n";
    EXPECT_EQ(text, expected);

    // The same MRD and skill target as asked for above, so the next call finds the membership and
    // fills in the ids.
    AgentSkillGroup* membership = agent->AddSkillGroup(6001, 5, 101, true);
    ASSERT_NE(membership, nullptr);
    text.clear();
    agent_dump::AppendStatisticsKeyValues(*agent, 5, 6001, text);
    // 41 characters reach into the third key, which is enough to show both ids and that MRDomainID
    // follows them.
    EXPECT_EQ(text.substr(0, 41), "SkillTargetID\n5001\nPeripheralID\n5\nMRDomai") << text;
    // A value of more than 9 characters is cut to 9.
    agent->SetSkillTargetID(-1234567890);
    text.clear();
    agent_dump::AppendStatisticsKeyValues(*agent, 5, 6001, text);
    // The minus sign counts towards the 9 characters: -1234567890 becomes -12345678.
    EXPECT_EQ(text.substr(0, 24), "SkillTargetID\n-12345678\n");
}

// The task key/value text: a "[NEWTASK]" line per task of the MRD, then its keys and values in order; the
// task id stays whole however long. An MRD without tasks, or without an entry, gives nothing.
TEST_F(AgentDumpTest, TaskKeyValuesListEachTaskOfTheMRD) {
    std::string text;
    // No entry for MRD 5 here; the second call below has the entry but no tasks. Both must leave
    // the text empty.
    agent_dump::AppendTaskKeyValues(*agent, 5, text);
    EXPECT_EQ(text, "");
    MRDListEntry* chat = agent->GetOrAddMRDListEntry(5);
    agent_dump::AppendTaskKeyValues(*agent, 5, text);
    EXPECT_EQ(text, "");

    TestTask first;
    // Printed as 20261216.123456.2, which is 17 characters, so a cut to 9 would show.
    first.SetTaskID({20261216, 123456, 2});
    first.SetMRDomainID(5);
    first.SetAgentSkillTargetID(5001);
    first.SetSkillGroupSTID(7001);
    first.SetServiceSTID(6001);
    TestTask second;
    second.SetTaskID({20261216, 123457, 0});
    second.SetMRDomainID(5);
    chat->AddTask(&first);
    chat->AddTask(&second);
    agent_dump::AppendTaskKeyValues(*agent, 5, text);
    // Read from the task so that the expected text does not fix the number of a new task's state.
    const std::string state = std::to_string(first.GetState());
    const std::string expected =
        "[NEWTASK]\nTaskID\n20261216.123456.2\nMRDomainID\n5\nPeripheralID\n5\n"
        "AgentSkillTargetID\n5001\nTaskState\n" +
        state +
        "\nSkillGroupSkillTargetID\n7001\nServiceSkillTargetID\n6001\n"
        "OfferDuration\n0\nBeginDuration\n0\nPausedDuration\n0\n"
        "InterruptedDuration\n0\nWrapupDuration\n0\n";
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    // Only the start of the second block is compared: it shows that the tasks follow in the order
    // they were added and that each opens its own block.
    const std::string next = "[NEWTASK]\nTaskID\n20261216.123457.0\nMRDomainID\n5\n";
    EXPECT_EQ(text.substr(expected.size(), next.size()), next);
    // The tasks are locals of this test, while the entry lives until TearDown destroys the agent,
    // so they are taken out before they go out of scope.
    chat->RemoveTask(&first);
    chat->RemoveTask(&second);
}

TEST(AgentDumpSecretTest, ASecretIsSetOrEmptyNeverItsValue) {
    // SecretText returns a C string, so the contents are compared and not the pointers.
    EXPECT_STREQ(agent_dump::SecretText(""), "<empty>");
    EXPECT_STREQ(agent_dump::SecretText("x"), "<set>");
}

}  // namespace agent_dump_test_local
