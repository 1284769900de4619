/*
 * Drives the team, member, supervisor, target rule and range configuration of one peripheral and
 * checks both the resulting model and the messages it sends out. The fixture puts recorders in
 * place of the CTI and QTF sinks, creates peripheral 5000 with agents 5001 and 5002 and teams 7
 * and 9, then clears the recorders so that a test sees only its own traffic. Tests feed records
 * built by the static helpers to PeripheralAgents and compare the recorded entries in order. The
 * last test skips the records' handlers and completes transferred objects by hand, inside and
 * outside a receive.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/model_objects/cti_config_targets.h"
#include "config/qtf_config/qtf_config_message.h"
#include "config/rows/agent_rows.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "foundation/lnq/lnq_state.h"
#include "model/agent/agent.h"
#include "model/agent/agent_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral_agents/agent_target_rule.h"
#include "model/peripheral_agents/agent_team.h"
#include "model/peripheral_agents/agent_zelvo_update_set.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace agent_team_config_test_local {

using namespace config_rows;

// Reports a single CTI block, so one configuration update is recorded once and the size of sent
// can be read as the number of updates. The body is copied because the tests compare it after the
// call has returned.
struct Servers : CtiConfigTargets {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;  // (CTI number, body)
    std::vector<CtiBlockRef> CtiBlocks() override { return {{3, 9}}; }
    void SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) override {
        sent.emplace_back(block.ctiNumber, std::vector<uint8_t>(body, body + length));
    }
};

// One QTF configuration message as (kind, action, first two words of its first entry).
struct QtfEntry {
    int32_t kind;
    int32_t action;
    int32_t first;
    int32_t second;
    // Comparing all four fields lets a test match the whole vector of messages at once, so an
    // extra, missing or misordered message fails it.
    bool operator==(const QtfEntry&) const = default;
};

struct Qtf : QtfMessageSink {
    std::vector<QtfEntry> sent;
    void SendToQTF(PeripheralBase&, uint8_t, const uint8_t* body, size_t length) override {
        // A body without room for the header and one word of an entry is not recorded, which also
        // keeps the header reads below within bounds.
        if (length < qtf_config::kHeaderSize + 4) return;
        const auto word = [&](size_t at) {
            // A word that would run past the end reads as -1. An entry of just one word, for
            // instance, is recorded with its second field as -1.
            return at + 4 <= length ? static_cast<int32_t>(platform::LoadU32(body + at)) : -1;
        };
        sent.push_back({word(qtf_config::kHeaderEntryKind), word(qtf_config::kHeaderAction),
                        word(qtf_config::kHeaderSize), word(qtf_config::kHeaderSize + 4)});
    }
};

// Discards what is meant for agents, so these tests need no real output behind the peripheral.
struct SilentOutput : PeripheralOutput {
    void SendToKQAgent(uint8_t, uint8_t, std::span<const uint8_t>) override {}
};

struct NoZelvo : AgentZelvoUpdateSet {
    void Add(int32_t, int32_t) override {}
};

// Walks the global object list, so it also finds objects that no table or rule refers to any more.
// That is how the tests notice an object left behind. The names are compared as strings, not as
// pointers.
int CountObjectsOf(const char* className) {
    int count = 0;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::string(object->GetClassName()) == className) ++count;
    return count;
}

class AgentTeamConfigTest : public agent_test::AgentModelTest {
  protected:
    // The order matters: the sinks and the maker are set before the peripheral is created, and the
    // agents and teams come after its state is set.
    void SetUp() override {
        AgentModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        SetPeripheralOutput(&output);
        SetAgentZelvoUpdateSet(&zelvo);
        SetCtiConfigTargets(&servers);
        Peripheral::SetQtfSink(&qtf);
        // Makes the block create a real Peripheral, which the static_cast after AddPeripheral
        // relies on.
        controller_test::UsePeripheralMaker([](int32_t id, const char* name, int32_t clientType) {
            return static_cast<PeripheralBase*>(new Peripheral(id, name, clientType));
        });
        peripheral = static_cast<Peripheral*>(block->AddPeripheral(5000, "PR1", 1));
        peripheral->SetStateValue(3);  // QTF_ACTIVE
        agents = &PeripheralAgents::Of(*peripheral);
        // The agent's name is its ID less 4000, so 5001 is called "1001" and 5002 is called
        // "1002". RemoveAgent takes this name, the member records take the ID.
        for (int32_t id : {5001, 5002}) agents->AddAgent(std::to_string(id - 4000).c_str(), id, true);
        for (int32_t team : {7, 9}) agents->ConfigureAgentTeam(Team(1, team));
        // Forgets whatever the set-up itself sent, so the tests can expect exact message lists.
        Clear();
    }
    // The objects are removed while the sinks are still in place. The sinks are then reset because
    // they point into this fixture, which is destroyed after the test and would leave them
    // dangling for the next one.
    void TearDown() override {
        peripheral->RemoveAllObjects();
        Peripheral::SetQtfSink(nullptr);
        SetCtiConfigTargets(nullptr);
        SetAgentZelvoUpdateSet(nullptr);
        SetPeripheralOutput(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        LnqSetTraceMask(0);
        AgentModelTest::TearDown();
    }
    // Operation 1 adds and 2 deletes, here and in the other record helpers. The supervisor 5002
    // appears as the second word of a team's QTF entry.
    static AgentTeamConfig Team(int32_t operation, int32_t id) {
        AgentTeamConfig record;
        record.UpdateType = operation;
        record.AgentTeamID = id;
        record.PeripheralID = 5000;
        record.PriSupervisorID = 5002;
        record.DialedNumberID = 900;
        record.DepartmentID = 3;
        record.AgentTeamName = "Team" + std::to_string(id);
        return record;
    }
    static AgentTeamMemberConfig Member(int32_t operation, int32_t team, int32_t id) {
        AgentTeamMemberConfig record;
        record.UpdateType = operation;
        record.AgentTeamID = team;
        record.SkillTargetID = id;
        return record;
    }
    static AgentTargetRuleCFGData Rule(int32_t operation, int32_t id) {
        AgentTargetRuleCFGData record;
        record.UpdateType = operation;
        record.AgentTargetRuleID = id;
        record.PeripheralID = 5000;
        return record;
    }
    // The extensions are the same for each range, so tests tell ranges apart by ID alone.
    static AgentTargetRuleRangeCFGData Range(int32_t operation, int32_t rule, int32_t id) {
        AgentTargetRuleRangeCFGData record;
        record.UpdateType = operation;
        record.AgentTargetRuleID = rule;
        record.AgentTargetRuleRangeID = id;
        record.PeripheralID = 5000;
        record.LowExtension = "1000";
        record.HighExtension = "1999";
        return record;
    }
    // Empties only what was recorded; agents, teams and rules stay as they are.
    void Clear() {
        servers.sent.clear();
        qtf.sent.clear();
        outputs.displayed.clear();
    }
    Agent* AgentOf(int32_t id) const { return agents->FindAgentBySkillTargetID(id); }

    SilentOutput output;
    NoZelvo zelvo;
    Servers servers;
    Qtf qtf;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
};

TEST_F(AgentTeamConfigTest, AMemberMovedToAnotherTeamLeavesTheOldOneFirst) {
    agents->ConfigureAgentTeamMember(Member(1, 7, 5001));
    EXPECT_EQ(AgentOf(5001)->GetAgentTeamID(), 7);
    EXPECT_EQ(agents->FindAgentTeam(7)->GetNumMembers(), 1);
    Clear();
    agents->ConfigureAgentTeamMember(Member(1, 9, 5001));
    EXPECT_EQ(AgentOf(5001)->GetAgentTeamID(), 9);
    EXPECT_EQ(agents->FindAgentTeam(7)->GetNumMembers(), 0);
    EXPECT_EQ(agents->FindAgentTeam(9)->ListMembers(), std::vector<Agent*>{AgentOf(5001)});
    // Kind 15 is the membership entry, holding team and agent. The delete from team 7 has to come
    // before the add to team 9, as the agent is in one team at a time.
    EXPECT_EQ(qtf.sent, (std::vector<QtfEntry>{{15, 2, 7, 5001}, {15, 1, 9, 5001}}));
    ASSERT_EQ(servers.sent.size(), 2u);  // the same pair to the CTI client: a delete, then the add
    EXPECT_NE(servers.sent[0].second, servers.sent[1].second);
}

TEST_F(AgentTeamConfigTest, AMemberWhoseRecordedTeamIsGoneIsAddedWithOnlyTheAdd) {
    // Team 44 was never configured, so there is no old team to leave and no delete to send, only
    // the add to team 9.
    AgentOf(5001)->SetAgentTeamID(44);
    agents->ConfigureAgentTeamMember(Member(1, 9, 5001));
    EXPECT_EQ(AgentOf(5001)->GetAgentTeamID(), 9);
    EXPECT_EQ(qtf.sent, (std::vector<QtfEntry>{{15, 1, 9, 5001}}));
    EXPECT_EQ(servers.sent.size(), 1u);
}

TEST_F(AgentTeamConfigTest, RefusedMemberRecordsSendNothing) {
    agents->ConfigureAgentTeamMember(Member(1, 8, 5001));  // no team 8
    agents->ConfigureAgentTeamMember(Member(1, 7, 6000));  // no agent 6000
    agents->ConfigureAgentTeamMember(Member(1, 7, 5001));
    Clear();
    // The agent is in team 7 while the record names team 9, so its membership must survive and
    // neither side may hear of a delete.
    agents->ConfigureAgentTeamMember(Member(2, 9, 5001));  // a delete from the wrong team
    EXPECT_EQ(AgentOf(5001)->GetAgentTeamID(), 7);
    EXPECT_TRUE(qtf.sent.empty());
    EXPECT_TRUE(servers.sent.empty());
    // With the right team the delete goes through, and the agent's team ID falls back to -1,
    // meaning no team.
    agents->ConfigureAgentTeamMember(Member(2, 7, 5001));
    EXPECT_EQ(AgentOf(5001)->GetAgentTeamID(), -1);
    EXPECT_EQ(qtf.sent, (std::vector<QtfEntry>{{15, 2, 7, 5001}}));
}

TEST_F(AgentTeamConfigTest, ASupervisorThatIsNoAgentLeavesTheTeamAloneButIsStillSent) {
    AgentTeamSupervisorConfig record;
    record.UpdateType = 1;
    record.AgentTeamID = 7;
    record.SkillTargetID = 6000;
    agents->ConfigureAgentTeamSupervisors(record);
    EXPECT_TRUE(agents->FindAgentTeam(7)->ListTeamSupervisors().empty());
    EXPECT_EQ(qtf.sent, (std::vector<QtfEntry>{{21, 1, 7, 6000}}));
    ASSERT_EQ(servers.sent.size(), 1u);
    // The CTI record ends in an empty floating string: length 0 and its padding.
    const std::vector<uint8_t>& body = servers.sent[0].second;
    // Guards the iterator arithmetic below, which steps back 12 bytes from the end.
    ASSERT_GE(body.size(), 12u);
    // Little-endian words: team 7, then 0x1770, which is 6000, the supervisor ID, then four zero
    // bytes for the empty string.
    EXPECT_EQ(std::vector<uint8_t>(body.end() - 12, body.end()),
              (std::vector<uint8_t>{7, 0, 0, 0, 0x70, 0x17, 0, 0, 0, 0, 0, 0}));
    record.SkillTargetID = 5002;
    agents->ConfigureAgentTeamSupervisors(record);
    agents->ConfigureAgentTeamSupervisors(record);  // already there: traced, kept once
    EXPECT_EQ(agents->FindAgentTeam(7)->ListTeamSupervisors(), std::vector<int32_t>{5002});
}

TEST_F(AgentTeamConfigTest, RemovingATeamDropsItsMembersAndDeletingAnAgentLeavesItsTeam) {
    agents->ConfigureAgentTeamMember(Member(1, 7, 5001));
    agents->ConfigureAgentTeamMember(Member(1, 7, 5002));
    // "1002" is agent 5002. Deleting the agent must also take it off the team's list, or the team
    // would keep a pointer to an object that is gone.
    agents->RemoveAgent("1002");
    EXPECT_EQ(agents->FindAgentTeam(7)->ListMembers(), std::vector<Agent*>{AgentOf(5001)});
    Clear();
    // Agent 5001 is still a member here, so removing the team has to release it first. The 5002 in
    // the team's own delete below is its primary supervisor, not the removed member.
    agents->ConfigureAgentTeam(Team(2, 7));
    EXPECT_EQ(agents->FindAgentTeam(7), nullptr);
    EXPECT_EQ(AgentOf(5001)->GetAgentTeamID(), -1);
    // The lingering member's delete, then the team's own delete.
    EXPECT_EQ(qtf.sent, (std::vector<QtfEntry>{{15, 2, 7, 5001}, {14, 2, 7, 5002}}));
    // Only team 9 is left, so the object of team 7 was really destroyed and not just dropped from
    // the table.
    EXPECT_EQ(CountObjectsOf("AgentTeam"), 1);
}

TEST_F(AgentTeamConfigTest, RangesShareBucketsAndGoWithTheirRule) {
    agents->ConfigureAgentTargetRule(Rule(1, 11));
    for (int32_t id : {7, 57, 8}) agents->ConfigureAgentTargetRuleRange(Range(1, 11, id));
    AgentTargetRule* rule = agents->FindAgentTargetRule(11);
    ASSERT_NE(rule, nullptr);
    // IDs 7 and 57 fall into the same bucket and 8 into another, so bucket 7 counts two of the
    // three ranges.
    EXPECT_EQ(rule->GetRangeTable()[7].count, 2);
    EXPECT_EQ(rule->FindRange(57)->GetAgentTargetRuleRangeID(), 57);
    // Taking out one range of a shared bucket must leave the other reachable.
    rule->RemoveRange(7);
    ASSERT_NE(rule->FindRange(57), nullptr);
    EXPECT_EQ(rule->FindRange(7), nullptr);
    rule->RemoveRange(99);  // unknown: nothing
    EXPECT_EQ(rule->ListRanges().size(), 2u);
    agents->ConfigureAgentTargetRuleRange(Range(1, 11, 7));
    EXPECT_EQ(CountObjectsOf("AgentTargetRuleRange"), 3);
    outputs.displayed.clear();
    // Deleting the rule destroys its three ranges too, so the count drops from 3 to 0.
    agents->ConfigureAgentTargetRule(Rule(2, 11));
    EXPECT_EQ(CountObjectsOf("AgentTargetRuleRange"), 0);
    // Rule 11 is already gone, so this range delete finds nothing to work on and is reported
    // instead.
    agents->ConfigureAgentTargetRuleRange(Range(2, 11, 57));
    EXPECT_EQ(ReportedIds().back(), 0xA108806Eu);
}

TEST_F(AgentTeamConfigTest, ARangeOfAMissingRuleLeavesNothingButReachesTheQtf) {
    agents->ConfigureAgentTargetRuleRange(Range(1, 12, 3));
    // The range object must not outlive the failed attempt to join rule 12, although the QTF is
    // still told of it and the CTI side is not.
    EXPECT_EQ(CountObjectsOf("AgentTargetRuleRange"), 0);
    EXPECT_EQ(qtf.sent, (std::vector<QtfEntry>{{25, 1, 12, 3}}));
    EXPECT_TRUE(servers.sent.empty());
}

// The receiving side of a state transfer: a received rule files itself in its peripheral's table, a
// received team too (with its transferred members), and the received ranges join their rules once every
// object has completed, whatever order they complete in; a range whose rule did not come is traced.
TEST_F(AgentTeamConfigTest, ReceivedRangesJoinTheirRulesOnceEveryObjectCompleted) {
    auto* range = new AgentTargetRuleRange();
    range->Register();
    range->SetConfiguration(Range(1, 21, 70));
    auto* orphan = new AgentTargetRuleRange();
    orphan->Register();
    orphan->SetConfiguration(Range(1, 33, 5));
    auto* rule = new AgentTargetRule();
    rule->Register();
    rule->SetConfiguration(Rule(1, 21));
    // From here until EndTransferCompletion, completed ranges wait instead of looking for their
    // rule, so a range may complete before it.
    BeginTransferCompletion();
    range->TransferComplete(1);  // before its rule
    orphan->TransferComplete(1);
    rule->TransferComplete(1);
    EXPECT_EQ(rule->FindRange(70), nullptr);  // not yet: the pass runs at the end of the receive
    // The argument 1 accepts the receive and runs the linking pass: range 70 finds rule 21, while
    // range 5 asks for rule 33, which did not come, and is traced.
    EndTransferCompletion(1);
    EXPECT_EQ(agents->FindAgentTargetRule(21), rule);
    EXPECT_EQ(rule->FindRange(70), range);
    EXPECT_TRUE(Traced("AgentTargetRuleRange 5 has no AgentTargetRule 33 on PID:5000"));
    // No rule took this range, so none will destroy it and the test does so itself.
    DestroyObject(orphan);
    // Outside a receive a completed range joins its rule at once.
    auto* late = new AgentTargetRuleRange();
    late->Register();
    late->SetConfiguration(Range(1, 21, 71));
    late->TransferComplete(1);
    EXPECT_EQ(rule->FindRange(71), late);
    // A refused receive links nothing.
    auto* refused = new AgentTargetRuleRange();
    refused->Register();
    refused->SetConfiguration(Range(1, 21, 72));
    BeginTransferCompletion();
    refused->TransferComplete(1);
    // The argument 0 refuses the receive, so range 72 stays unlinked even though its rule 21
    // exists. It is then destroyed by hand like the orphan.
    EndTransferCompletion(0);
    EXPECT_EQ(rule->FindRange(72), nullptr);
    DestroyObject(refused);
}

}  // namespace agent_team_config_test_local
