/*
 * Runs the call assignment form on a model peripheral with agents and skill groups and checks the
 * agent records that come out. The fixture builds the model and catches outgoing messages. Sent
 * flushes, decodes them to text and empties the store, so each call shows just what happened since
 * the one before. The tests therefore call it once after AddAgent, to drop the records of that
 * step before the one they check.
 */
#include "flavour/tdm/agent_config/tdm_agent_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace tdm_agent_calls_test_local {

namespace as = agent_state;

struct RecordingOutput : PeripheralOutput {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    // The body is copied, because a span only refers to the sender's bytes and Sent reads them
    // later.
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        sent.emplace_back(type, std::vector<uint8_t>(body.begin(), body.end()));
    }
};

struct EventBuffers : CTIAgentEventBuffer {
    // Accepts each record and drops it, as the tests check only what goes through the peripheral
    // output.
    bool AppendAgentEventRecord(int32_t, const std::vector<uint8_t>&) override { return true; }
};

class TdmAgentCallsTest : public controller_test::ModelTest {
  protected:
    // The model comes first, then the providers and outputs, and last the peripheral, from which
    // the agents are fetched. The priority switch and the installed pointers outlive a test unless
    // TearDown resets them.
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        info->SetCurrentTime(kStart, 0);
        config_tables::SetPrioritySubGroupsEnabled(true);
        peripheral_agents::InstallPeripheralAgents();
        InstallAgentMembershipStatistics();
        InstallPeripheralSkillGroupTables();
        agent_states::InstallAgentStateMachine();
        tdm_agent::InstallPriorityGroups();
        SetPeripheralOutput(&output);
        SetCTIAgentEventBuffer(&buffers);
        SetCTICtrlBlockList(&ctiBlocks);
        peripheral = new Peripheral(5000, "PR1", 12);
        peripheral->Register();
        peripheral->SetPDServiceStatus(1);
        agents = &PeripheralAgents::Of(*peripheral);
    }
    void TearDown() override {
        // Pending records are discarded before the agents are deleted, and each group is hashed
        // out before it is destroyed, while the peripheral still exists.
        agents->DiscardAgentStates();
        agents->DeleteAllAgents();
        for (AgentGroupPerform* group : groups) {
            agents->HashOutAgentGroupPerform(*group);
            DestroyObject(group);
        }
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        // The pointers reset here lead to members of the fixture, which ends with the test, so
        // they must not stay set.
        SetCTICtrlBlockList(nullptr);
        SetCTIAgentEventBuffer(nullptr);
        SetPeripheralOutput(nullptr);
        SetAgentPriorityGroups(nullptr);
        config_tables::SetPrioritySubGroupsEnabled(false);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    // A configured skill group of the voice MRD; `base` its base skill group's id (its own for none).
    void Group(int32_t number, int16_t priority, int32_t id, int32_t base) {
        // Number and priority are separate here: number 7 with priority 1 is what a call names as
        // 0x01000007. The configuration is set before the group is registered and hashed in, and
        // `groups` keeps it for TearDown.
        auto* group = new AgentGroupPerform(2, number, priority, id, 10, peripheral, kVoiceMRD);
        config_rows::SkillGroupConfigRecord row;
        row.SetSkillTargetID(id);
        row.SetPeripheralNumber(number);
        row.SetPriority(priority);
        row.SetBaseSkillTargetID(base);
        row.SetMRDomainID(kVoiceMRD);
        row.SetPeripheralID(5000);
        group->SetConfiguration(row);
        group->Register();
        agents->HashInAgentGroupPerform(*group);
        groups.push_back(group);
    }
    // The agent records sent since the last call, one line per record: "id: e=v ...".
    std::vector<std::string> Sent() {
        // Flushed first, so that records still pending reach the output before it is read.
        agents->FlushAgentStates();
        std::vector<std::string> lines;
        for (auto& [type, body] : output.sent) {
            WZUMsg reader;
            // A message that does not open as its own type is passed over, not reported as a
            // failure.
            if (reader.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()), type) != type)
                continue;
            int table = 0;
            int32_t id = 0;
            WZUElement element;
            std::string line;
            while (reader.ReadNextUpdateElement(&table, &id, &element) == 1) {
                // Reading a message stops at its first end of table.
                if (element.id == kWZUEndOfTable) break;
                // The marker closes a record: elements 5 and 9, both 6107, under id 1 give the
                // line "1: 5=6107 9=6107". Clearing the text keeps them out of the next record.
                if (element.id == kWZUEndOfRecord) {
                    lines.push_back(std::to_string(id) + ":" + line);
                    line.clear();
                    continue;
                }
                line += " " + std::to_string(element.id) + "=" +
                        (element.valueType == wzu::WZU_STRING ? "'" + std::string(element.text) + "'"
                                                              : std::to_string(element.value));
            }
        }
        // Emptied, so that the next call does not return these records again.
        output.sent.clear();
        return lines;
    }
    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }

    RecordingOutput output;
    EventBuffers buffers;
    CTICtrlBlockListRecord ctiBlocks;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    std::vector<AgentGroupPerform*> groups;
    TdmAgentCallAssignmentForm form;
};

// A call at priority 1 of skill group 7 for an agent without that membership: the membership is assigned
// and its login record carries priority 1 (element 14); the agent is TALKING with reason 0. A second call at
// the same number assigns nothing and writes no login record.
TEST_F(TdmAgentCallsTest, ANewPriorityMembershipWritesItsLoginAtThePriority) {
    Group(7, 0, 6007, 6007);
    // Shares number 7 with the base group but has its own id, 6107 against 6007, so the id in a
    // record tells which group was written.
    Group(7, 1, 6107, 6007);
    Agent* agent = agents->AddAgent("1007", 5007, true);
    ASSERT_NE(agent, nullptr);
    Sent();
    // Priority 1 in bits 24 to 31 and number 7 below them.
    const int32_t sub = 0x01000007;
    EXPECT_EQ(form.AssignAgentCall(*agents, *agent, 0, 1, sub, 0, false, 0, nullptr, false), 0);
    const std::vector<std::string> sent = Sent();
    const std::string text = Join(sent);
    EXPECT_NE(text.find(" 5=6107 9=6107 10="), std::string::npos) << text;
    EXPECT_NE(text.find(" 14=1"), std::string::npos) << text;
    // The group at priority 1 is configured, so there is no fallback and the base id must not
    // appear.
    EXPECT_EQ(text.find("5=6007"), std::string::npos) << text;
    ASSERT_NE(agent->GetMRDListEntry(kVoiceMRD), nullptr);
    EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::TALKING);
    EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetReasonCode(), 0);

    form.AssignAgentCall(*agents, *agent, 0, 1, sub, 0, false, 0, nullptr, false);
    // The space before the 5 matters: without it element 45, the peripheral number, would match as
    // well.
    EXPECT_EQ(Join(Sent()).find(" 5="), std::string::npos);
}

// A priority of skill group 9 that is not configured: the base skill group's login record is written, at
// priority 0. A recovered call that assigns nothing writes no agent record at all.
TEST_F(TdmAgentCallsTest, AnUnconfiguredPriorityWritesTheBaseAndARecoveredCallWithoutNewMembershipNothing) {
    Group(9, 0, 6009, 6009);
    Agent* agent = agents->AddAgent("1009", 5009, true);
    ASSERT_NE(agent, nullptr);
    Sent();
    // Priority 2 of number 9, of which only priority 0 is configured, so the login falls back to
    // the base group 6009.
    form.AssignAgentCall(*agents, *agent, 0, 1, 0x02000009, 0, false, 0, nullptr, false);
    const std::string text = Join(Sent());
    EXPECT_NE(text.find(" 5=6009 9=6009 10="), std::string::npos) << text;
    EXPECT_NE(text.find(" 14=0"), std::string::npos) << text;

    RecoveredCallParty party;
    party.callID = 77;
    party.deviceID = "2009";
    party.skillGroupNumber = 0x02000009;
    party.lineHandle = 1;
    party.lineType = 1;
    RecoveredCallValues values;
    // The call above has already assigned 0x02000009 to this agent, so nothing is added and the
    // method returns before it writes.
    form.AssociateAgentWithRecoveredCall(*agents, party, *agent, values);
    EXPECT_TRUE(Sent().empty());
    // The first recovered call of a new number writes the record, closed by the peripheral number (45).
    party.skillGroupNumber = 9;
    // A fresh agent has no membership of number 9 yet, so this call assigns one. The number 9
    // carries priority 0, and its own group 6009 is configured.
    Agent* other = agents->AddAgent("1010", 5010, true);
    Sent();
    form.AssociateAgentWithRecoveredCall(*agents, party, *other, values);
    const std::vector<std::string> recovered = Sent();
    // An ASSERT, since the lines below index the first record. A count of one also shows that the
    // login elements and the peripheral number share a record.
    ASSERT_EQ(recovered.size(), 1u) << Join(recovered);
    EXPECT_NE(recovered[0].find(" 5=6009"), std::string::npos) << recovered[0];
    EXPECT_NE(recovered[0].find("45='1010'"), std::string::npos) << recovered[0];
}

}  // namespace tdm_agent_calls_test_local
