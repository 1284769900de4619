#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/rows/agent_rows.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "model/agent/agent.h"
#include "model/agent/agent_config.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral_agents/agent_attribute_assignment.h"
#include "model/peripheral_agents/agent_team.h"
#include "model/peripheral_agents/agent_zelvo_update_set.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"

namespace agent_table_config_test_local {

namespace as = agent_state;

using platform::HexLines;

struct Servers : CtiConfigTargets {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;  // (CTI number, body)
    std::vector<CtiBlockRef> CtiBlocks() override { return {{3, 9}, {4, 10}}; }
    void SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) override {
        sent.emplace_back(block.ctiNumber, std::vector<uint8_t>(body, body + length));
    }
};

struct Qtf : QtfMessageSink {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    void SendToQTF(PeripheralBase&, uint8_t type, const uint8_t* body, size_t length) override {
        sent.emplace_back(type, std::vector<uint8_t>(body, body + length));
    }
};

struct SilentOutput : PeripheralOutput {
    void SendToKQAgent(uint8_t, uint8_t, std::span<const uint8_t>) override {}
};

struct NoZelvo : AgentZelvoUpdateSet {
    void Add(int32_t, int32_t) override {}
};

// Skill groups with their media routing domain and default flag.
struct Statistics : agent_test::RecordingStatistics {
    std::map<const AgentGroupPerform*, std::pair<int32_t, int32_t>> domains;  // (MRD, default)
    int32_t GetMRDomainID(const AgentGroupPerform& group) override { return domains[&group].first; }
    int32_t IsDefaultEntry(const AgentGroupPerform& group) override { return domains[&group].second; }
};

class AgentTableConfigTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        SetConfigTableLinkOffsets(*block);  // the skill targets the rows file
        SetAgentGroupStatistics(&groupStatistics);
        peripheral_agents::InstallPeripheralAgents();
        SetPeripheralOutput(&output);
        SetAgentZelvoUpdateSet(&zelvo);
        SetCtiConfigTargets(&servers);
        Peripheral::SetQtfSink(&qtf);
        controller_test::UsePeripheralMaker([](int32_t id, const char* name, int32_t clientType) {
            return static_cast<PeripheralBase*>(new Peripheral(id, name, clientType));
        });
        peripheral = static_cast<Peripheral*>(block->AddPeripheral(5000, "PR1", 1));
        peripheral->SetStateValue(3);  // QTF_ACTIVE
        agents = &PeripheralAgents::Of(*peripheral);
        agents->SetTemporaryIDRange(-1000, -1010);
        Group(6001, 101, 1);
        Group(7001, 201, 2);
    }
    void TearDown() override {
        peripheral->RemoveAllObjects();
        for (auto& group : groups) agents->HashOutAgentGroupPerform(*group);
        // The skill targets the rows filed (this block has no configuration listeners to free them).
        KQConfigTables tables(*block);
        for (int32_t id = 5000; id < 5010; ++id)
            if (tables.FindSkillTarget(id) != nullptr) tables.RemoveSkillTarget(id);
        Peripheral::SetQtfSink(nullptr);
        SetCtiConfigTargets(nullptr);
        SetAgentZelvoUpdateSet(nullptr);
        SetPeripheralOutput(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        AgentModelTest::TearDown();
    }
    void Group(int32_t id, int32_t number, int32_t mrd, int32_t isDefault = 0) {
        groups.push_back(std::make_unique<AgentGroupPerform>());
        groups.back()->skillTargetID = id;
        groups.back()->peripheralNumber = number;
        groupStatistics.domains[groups.back().get()] = {mrd, isDefault};
        agents->HashInAgentGroupPerform(*groups.back());
    }
    // The record of agent `number` with id `id`, configured for skill groups 6001 (voice) and 7001.
    static AgentConfig Record(int32_t operation, int32_t id, const char* number) {
        AgentConfig record;
        record.UpdateType = operation;
        record.SkillTargetID = id;
        record.PeripheralNumber = number;
        record.PeripheralID = 5000;
        record.DepartmentID = 9;
        record.AgentDeskSettingsID = 17;
        record.Supervisor = 1;
        record.Password = "pw";
        record.SSOEnabled = 1;
        record.VerificationStatus = 2;
        record.AddSkillGroup(6001);
        record.AddSkillGroup(7001);
        record.Services = {3};
        return record;
    }
    // An agent the QTF reported (temporary id), logged in on voice.
    Agent* Temporary(const char* number) {
        Agent* agent = agents->AddAgent(number, agents->GetNewDynamicAgentID(), false);
        agent->GetMRDListEntry(1)->SetStateAndInitTime(as::READY);
        return agent;
    }
    void Clear() {
        servers.sent.clear();
        qtf.sent.clear();
    }

    Statistics groupStatistics;
    SilentOutput output;
    NoZelvo zelvo;
    Servers servers;
    Qtf qtf;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    std::vector<std::unique_ptr<AgentGroupPerform>> groups;
};

// A new agent: filed under its number and id, configured for both skill groups; every CTI client hears
// the golden item-5 record, the QTF the golden kind-3 entry with only the voice skill group.
TEST_F(AgentTableConfigTest, ANewAgentReachesTheCTIClientsAndTheQTFAsGoldenRecords) {
    agents->ConfigureAgentTable(Record(1, 5001, "1001"), true);
    Agent* agent = agents->FindAgentByPeripheralNumber("1001");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), agent);
    EXPECT_TRUE(agent->IsConfigured());
    EXPECT_EQ(agent->GetPassword(), "pw");
    EXPECT_EQ(agent->GetAgentDeskSettingsID(), 17);
    ASSERT_NE(agent->FindSkillGroup(6001, 1), nullptr);
    EXPECT_TRUE(agent->FindSkillGroup(6001, 1)->IsSkillGroupMemberConfigured());
    ASSERT_NE(agent->FindSkillGroup(7001, 2), nullptr);

    ASSERT_EQ(servers.sent.size(), 2u);
    // clang-format off
    const std::vector<uint8_t> cti = {
        3, 0, 0, 0,  1, 0, 0, 0,  5, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  // CTI 3, add, item 5, 1 record
        0x89, 0x13, 0, 0,  17, 0, 0, 0,  2, 0, 0, 0,  2, 0, 0, 0,         // 5001, desk 17, 2 groups, 2 MRDs
        0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,                // temp, supervisor, disabled, deletable
        0x88, 0x13, 0, 0,  9, 0, 0, 0,  1, 0,  2, 0,  1, 0,  0, 0,        // PID 5000, dept 9, SSO, verif, 1 service
        0, 0, 0, 0,  2, 0, 'p', 'w', 0, 0, 0, 0,  4, 0, '1', '0', '0', '1', 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // five names, terminal
        0x71, 0x17, 0, 0,  0x59, 0x1B, 0, 0,                                  // 6001, 7001
        1, 0, 0, 0,  1, 0,  0, 0,  2, 0, 0, 0,  1, 0,  0, 0,                // MRD 1 and 2, both LOGOUT
        3, 0,  0, 0};                                                       // service type 3
    // clang-format on
    EXPECT_EQ(servers.sent[0].first, 3);
    EXPECT_EQ(HexLines(servers.sent[0].second), HexLines(cti));
    EXPECT_EQ(servers.sent[1].first, 4);

    ASSERT_EQ(qtf.sent.size(), 1u);
    EXPECT_EQ(qtf.sent[0].first, 8);
    // clang-format off
    const std::vector<uint8_t> entry = {
        0x88, 0x13, 0, 0,  1, 0, 0, 0,  3, 0, 0, 0,  1, 0, 0, 0,          // PID 5000, set, kind 3, 1 entry
        0x89, 0x13, 0, 0,  17, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,         // 5001, desk 17, 1 voice group, temp
        1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  1, 0,  2, 0,               // supervisor, disabled, deletable, SSO
        0xFF, 0xFF, 0xFF, 0xFF,                                           // no default skill group
        0, 0, 0, 0,  2, 0, 'p', 'w', 0, 0, 0, 0,  4, 0, '1', '0', '0', '1', 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // five names, second pw
        0x71, 0x17, 0, 0};                                                // the voice group 6001
    // clang-format on
    EXPECT_EQ(HexLines(qtf.sent[0].second), HexLines(entry));
}

// An add for a number a temporary agent bears converts that agent in place; one for a configured agent's
// number changes nothing; both still tell the CTI clients and the QTF.
TEST_F(AgentTableConfigTest, AnAddConvertsTheTemporaryAgentInPlace) {
    Agent* temporary = Temporary("1001");
    EXPECT_EQ(temporary->GetSkillTargetID(), -1000);
    agents->ConfigureAgentTable(Record(1, 5001, "1001"), true);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1001"), temporary);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), temporary);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(-1000), nullptr);
    EXPECT_EQ(temporary->GetMRDListEntry(1)->GetState(), as::READY);
    EXPECT_EQ(agents->GetNumAgents(), 1);
    EXPECT_EQ(servers.sent.size(), 2u);
    EXPECT_EQ(qtf.sent.size(), 1u);
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), PeripheralAgents::kEventTempAgentConverted), ids.end());

    Clear();
    agents->ConfigureAgentTable(Record(1, 5009, "1001"), true);
    EXPECT_EQ(temporary->GetSkillTargetID(), 5001);
    EXPECT_EQ(TraceCount("invalid temp agent 1001"), 1);
    EXPECT_EQ(servers.sent.size(), 2u);
    EXPECT_EQ(qtf.sent.size(), 1u);
}

// An update whose number another configured agent holds renames that one out of the way, then replaces
// the configured agent of the record's id by a new agent of the number (the old one, logged out, goes).
TEST_F(AgentTableConfigTest, AnUpdateRenamesTheAgentHoldingTheNumberAndReplacesTheOldOne) {
    agents->ConfigureAgentTable(Record(1, 5002, "1001"), true);
    agents->ConfigureAgentTable(Record(1, 5002, "1001.config_error.0"), true);  // a different id below
    Agent* squatter = agents->FindAgentByPeripheralNumber("1001.config_error.0");
    ASSERT_NE(squatter, nullptr);
    agents->ConfigureAgentTable(Record(2, 5002, "1001.config_error.0"), true);  // logged out: gone
    agents->ConfigureAgentTable(Record(1, 5001, "1000"), true);
    agents->FindAgentByPeripheralNumber("1000")->GetMRDListEntry(1)->SetStateAndInitTime(as::LOGOUT);
    Agent* holder = agents->FindAgentByPeripheralNumber("1001");
    ASSERT_NE(holder, nullptr);
    Clear();

    agents->ConfigureAgentTable(Record(3, 5001, "1001"), true);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1001.config_error.0"), holder);
    EXPECT_EQ(holder->GetSkillTargetID(), 5002);
    Agent* renewed = agents->FindAgentByPeripheralNumber("1001");
    ASSERT_NE(renewed, nullptr);
    EXPECT_NE(renewed, holder);
    EXPECT_EQ(renewed->GetSkillTargetID(), 5001);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), renewed);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1000"), nullptr);
    EXPECT_EQ(agents->GetNumAgents(), 2);
    EXPECT_EQ(TraceCount("Changing PeripheralNumber from [1001] to [1001.config_error.0]"), 1);
    ASSERT_EQ(servers.sent.size(), 2u);
    EXPECT_EQ(servers.sent[0].second[4], 3);  // update
    ASSERT_EQ(qtf.sent.size(), 1u);
    // The new agent, never logged in, goes with its delete.
    agents->ConfigureAgentTable(Record(2, 5001, "1001"), true);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1001"), nullptr);
    EXPECT_EQ(agent_test::Field(qtf.sent.back().second.data(), 4), 2);
}

// An update that gives a configured agent a number no agent bears replaces the agent object: the new one
// takes the old one's place in its team.
TEST_F(AgentTableConfigTest, AnAgentRenumberedByAnUpdateKeepsItsTeam) {
    agents->ConfigureAgentTable(Record(1, 5001, "1000"), true);
    config_rows::AgentTeamConfig team;
    team.UpdateType = 1;
    team.AgentTeamID = 7;
    team.PeripheralID = 5000;
    team.AgentTeamName = "Team7";
    agents->ConfigureAgentTeam(team);
    config_rows::AgentTeamMemberConfig member;
    member.UpdateType = 1;
    member.AgentTeamID = 7;
    member.SkillTargetID = 5001;
    agents->ConfigureAgentTeamMember(member);
    ASSERT_EQ(agents->FindAgentTeam(7)->GetNumMembers(), 1);
    agents->FindAgentByPeripheralNumber("1000")->GetMRDListEntry(1)->SetStateAndInitTime(as::LOGOUT);

    agents->ConfigureAgentTable(Record(3, 5001, "1001"), true);
    Agent* renewed = agents->FindAgentByPeripheralNumber("1001");
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1000"), nullptr);
    EXPECT_EQ(renewed->GetAgentTeamID(), 7);
    EXPECT_EQ(agents->FindAgentTeam(7)->ListMembers(), std::vector<Agent*>{renewed});
}

// An update for a temporary agent's number: it becomes the configured agent; the old configured agent,
// still logged in on voice, stays as a temporary agent. Without a voice entry on the old agent nothing
// changes at all.
TEST_F(AgentTableConfigTest, AnUpdateMakesTheTemporaryAgentPermanentOrChangesNothing) {
    agents->ConfigureAgentTable(Record(1, 5001, "1000"), true);
    Agent* old = agents->FindAgentByPeripheralNumber("1000");
    old->GetMRDListEntry(1)->SetStateAndInitTime(as::READY);
    Agent* temporary = Temporary("1001");

    old->DeleteMRDListEntry(1);
    Clear();
    agents->ConfigureAgentTable(Record(3, 5001, "1001"), true);
    EXPECT_EQ(temporary->GetSkillTargetID(), -1000);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(-1000), temporary);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), old);
    EXPECT_TRUE(qtf.sent.empty());
    EXPECT_EQ(servers.sent.size(), 2u);

    old->GetOrAddMRDListEntry(1)->SetStateAndInitTime(as::READY);
    Clear();
    agents->ConfigureAgentTable(Record(3, 5001, "1001"), true);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), temporary);
    EXPECT_TRUE(temporary->IsConfigured());
    EXPECT_EQ(old->GetSkillTargetID(), -1001);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(-1001), old);
    EXPECT_FALSE(old->IsConfigured());
    EXPECT_EQ(qtf.sent.size(), 1u);
}

// A delete of an agent logged in on voice keeps it as a temporary agent: the CTI clients hear a delete, the
// QTF an add/update with its new temporary id. A logged-out agent is removed (the QTF hears a removal).
TEST_F(AgentTableConfigTest, ADeleteKeepsAVoiceLoggedInAgentAsATemporaryOne) {
    agents->ConfigureAgentTable(Record(1, 5001, "1001"), true);
    Agent* agent = agents->FindAgentByPeripheralNumber("1001");
    agent->GetMRDListEntry(1)->SetStateAndInitTime(as::READY);
    agent->FindSkillGroup(6001, 1)->SetState(as::READY);
    agent->FindSkillGroup(6001, 1)->UpdateStatus(1, 1);
    Clear();
    agents->ConfigureAgentTable(Record(2, 5001, "1001"), true);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1001"), agent);
    EXPECT_EQ(agent->GetSkillTargetID(), -1000);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(-1000), agent);
    ASSERT_EQ(servers.sent.size(), 2u);
    EXPECT_EQ(servers.sent[0].second[4], 2);  // CTI: delete
    ASSERT_EQ(qtf.sent.size(), 1u);
    EXPECT_EQ(agent_test::Field(qtf.sent[0].second.data(), 4), 1);       // QTF: set
    EXPECT_EQ(agent_test::Field(qtf.sent[0].second.data(), 16), -1000);  // with the temporary id

    agents->ConfigureAgentTable(Record(1, 5002, "1002"), true);
    Clear();
    agents->ConfigureAgentTable(Record(2, 5002, "1002"), true);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1002"), nullptr);
    ASSERT_EQ(qtf.sent.size(), 1u);
    EXPECT_EQ(agent_test::Field(qtf.sent[0].second.data(), 4), 2);  // QTF: remove
    // An unknown agent: the CTI clients still hear it, the QTF does not.
    Clear();
    agents->ConfigureAgentTable(Record(2, 5003, "1003"), true);
    EXPECT_EQ(servers.sent.size(), 2u);
    EXPECT_TRUE(qtf.sent.empty());
}

// NV numbers never reach the QTF; a number that merely contains the letters does.
TEST_F(AgentTableConfigTest, NVNumbersNeverReachTheQTF) {
    agents->ConfigureAgentTable(Record(1, 5001, "nV77"), true);
    EXPECT_TRUE(qtf.sent.empty());
    EXPECT_EQ(servers.sent.size(), 2u);
    agents->ConfigureAgentTable(Record(1, 5002, "7NV7"), true);
    EXPECT_EQ(qtf.sent.size(), 1u);
}

// A skill group dropped from the configuration while the agent has tasks in it stays, marked unconfigured,
// and the agent's record says so (element 6); configured again it is reported back (element 5).
TEST_F(AgentTableConfigTest, TasksKeepADroppedSkillGroupUnconfigured) {
    agents->ConfigureAgentTable(Record(1, 5001, "1001"), true);
    Agent* agent = agents->FindAgentByPeripheralNumber("1001");
    agent->GetMRDListEntry(2)->SetStateAndInitTime(as::ACTIVE);
    AgentSkillGroup* membership = agent->FindSkillGroup(7001, 2);
    membership->IncrementNumTasksInProgress();
    AgentConfig dropped = Record(3, 5001, "1001");
    dropped.ClearSkillGroups();
    dropped.AddSkillGroup(6001);
    agents->ConfigureAgentTable(dropped, true);
    ASSERT_EQ(agent->FindSkillGroup(7001, 2), membership);
    EXPECT_TRUE(membership->HasBeenUnconfigured());
    EXPECT_TRUE(membership->IsSkillGroupNotRemoved());
    EXPECT_FALSE(membership->IsSkillGroupMemberConfigured());

    agents->ConfigureAgentTable(Record(3, 5001, "1001"), true);
    EXPECT_FALSE(membership->HasBeenUnconfigured());
    EXPECT_FALSE(membership->IsSkillGroupNotRemoved());
    EXPECT_TRUE(membership->IsSkillGroupMemberConfigured());
}

// The agent table's rows through the configuration's dispatch: decoded, found their peripheral, applied.
TEST_F(AgentTableConfigTest, AgentTableRowsAreAppliedThroughTheTableDispatch) {
    std::vector<uint8_t> row(32, 0);
    platform::StoreU32(&row[0], 5001);
    platform::StoreU32(&row[4], 17);
    platform::StoreU16(&row[8], 5000);
    row[24] = 1;
    platform::StoreU32(&row[26], static_cast<uint32_t>(-1));
    for (const char* text : {"", "", "1001", "", "", "", "", "", ""}) {
        const std::string value = text;
        const size_t at = row.size();
        row.resize(at + ((value.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(&row[at], static_cast<uint16_t>(value.size()));
        std::copy(value.begin(), value.end(), row.begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    std::vector<uint8_t> section = row;
    platform::StoreU16(&row[8], 77);  // a peripheral nobody configured
    section.insert(section.end(), row.begin(), row.end());
    config_tables::DispatchTableRows(*block, 1, 1, 2, section.data(), section.data() + section.size());
    ASSERT_NE(agents->FindAgentByPeripheralNumber("1001"), nullptr);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1001")->GetSkillTargetID(), 5001);
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0xA108805Du), ids.end());
}

}  // namespace agent_table_config_test_local

namespace agent_table_config_test_local {

// The agent attribute table (qvo-tvl): the agent of the row takes the flag and the QTF hears the golden
// kind-23 entry; an unknown agent is traced and nothing is sent.
TEST_F(AgentTableConfigTest, AgentAttributeRowsSetTheFlagAndReachTheQTF) {
    agents->ConfigureAgentTable(Record(1, 5001, "1001"), true);
    Clear();
    config_tables::SetAgentAttributeTablesEnabled(true);
    std::vector<uint8_t> rows(24, 0);
    for (const auto& [at, value] : std::vector<std::pair<size_t, int32_t>>{
             {0, 5001}, {4, 5000}, {8, 1}, {12, 5009}, {16, 5000}, {20, 1}})
        platform::StoreU32(&rows[at], static_cast<uint32_t>(value));
    config_tables::DispatchTableRows(*block, 39, 1, 2, rows.data(), rows.data() + rows.size());
    config_tables::SetAgentAttributeTablesEnabled(false);
    EXPECT_TRUE(agents->FindAgentBySkillTargetID(5001)->HasAttributes());
    ASSERT_EQ(qtf.sent.size(), 1u);
    const std::vector<uint8_t> golden = {0x88, 0x13, 0, 0, 1, 0, 0, 0, 23, 0, 0, 0, 1, 0, 0, 0,  // header
                                         0x89, 0x13, 0, 0, 1, 0, 0, 0};                          // 5001, has
    EXPECT_EQ(HexLines(qtf.sent[0].second), HexLines(golden));
    EXPECT_EQ(TraceCount("Unable to find agent with skill target id 5009 for agent attribute config"), 1);
    EXPECT_TRUE(servers.sent.empty());
}

}  // namespace agent_table_config_test_local

namespace agent_table_config_test_local {

// The whole configuration download's agents. Kind 3: the configured agents in bucket order of their
// numbers ("1001" in bucket 66 before "2001" in 67, though added after it), each with the configured
// memberships of its voice entry in that entry's order (not 7001 of MRD 2, not the unconfigured 6002);
// left out are a temporary agent, an NV agent and an agent without a voice entry (traced). Kind 23: every
// agent with attributes, configured or not ("2001" and the temporary "1002" share bucket 67, in the order
// filed).
TEST_F(AgentTableConfigTest, TheDownloadSendsTheConfiguredAgentsAndTheAgentsWithAttributes) {
    Group(6002, 102, 1);
    Group(6003, 103, 1);
    AgentConfig second = Record(1, 5002, "2001");
    second.ClearSkillGroups();
    second.AddSkillGroup(7001);
    agents->ConfigureAgentTable(second, true);
    agents->ConfigureAgentTable(Record(1, 5001, "1001"), true);
    Agent* first = agents->FindAgentByPeripheralNumber("1001");
    ASSERT_NE(first, nullptr);
    first->AddSkillGroup(6002, 1, 102, false);
    first->AddSkillGroup(6003, 1, 103, true);
    Agent* temporary = Temporary("1002");
    agents->ConfigureAgentTable(Record(1, 5003, "nV03"), true);
    agents->ConfigureAgentTable(Record(1, 5004, "1004"), true);
    agents->FindAgentByPeripheralNumber("1004")->DeleteMRDListEntry(1);
    agents->FindAgentByPeripheralNumber("2001")->SetHasAttributes(true);
    temporary->SetHasAttributes(true);
    Clear();

    ASSERT_TRUE(ConfigDownload(*peripheral, &qtf).Run());
    auto ofKind = [&](int32_t kind) {
        std::vector<std::vector<uint8_t>> bodies;
        for (const auto& [type, body] : qtf.sent)
            if (type == 8 && body.size() >= 16 && static_cast<int32_t>(platform::LoadU32(&body[8])) == kind)
                bodies.push_back(body);
        return bodies;
    };
    const std::vector<std::vector<uint8_t>> members = ofKind(3);
    ASSERT_EQ(members.size(), 1u);
    // clang-format off
    const std::vector<uint8_t> kind3 = {
        0x88, 0x13, 0, 0,  1, 0, 0, 0,  3, 0, 0, 0,  2, 0, 0, 0,          // PID 5000, set, kind 3, 2 entries
        0x89, 0x13, 0, 0,  17, 0, 0, 0,  2, 0, 0, 0,  0, 0, 0, 0,         // 5001, desk 17, 2 voice groups, temp
        1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  1, 0,  2, 0,               // supervisor, disabled, deletable, SSO
        0xFF, 0xFF, 0xFF, 0xFF,                                           // no default skill group
        0, 0, 0, 0,  2, 0, 'p', 'w', 0, 0, 0, 0,  4, 0, '1', '0', '0', '1', 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // five names, second pw
        0x71, 0x17, 0, 0,  0x73, 0x17, 0, 0,                              // 6001, 6003
        0x8A, 0x13, 0, 0,  17, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,         // 5002, desk 17, no voice group
        1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  1, 0,  2, 0,
        0xFF, 0xFF, 0xFF, 0xFF,
        0, 0, 0, 0,  2, 0, 'p', 'w', 0, 0, 0, 0,  4, 0, '2', '0', '0', '1', 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(HexLines(members[0]), HexLines(kind3));
    EXPECT_EQ(TraceCount("Peripheral::ConfigureQTF - voice MRD not found on PID:5000!"), 1);

    const std::vector<std::vector<uint8_t>> flags = ofKind(23);
    ASSERT_EQ(flags.size(), 1u);
    const std::vector<uint8_t> kind23 = {0x88, 0x13, 0,    0,    1,    0,    0, 0, 23, 0, 0, 0,  // header
                                         2,    0,    0,    0,    0x8A, 0x13, 0, 0, 1,  0, 0, 0,  // 5002
                                         0x18, 0xFC, 0xFF, 0xFF, 1,    0,    0, 0};              // -1000
    EXPECT_EQ(HexLines(flags[0]), HexLines(kind23));
}

}  // namespace agent_table_config_test_local

namespace agent_table_config_test_local {

// An assignment indication body: controller id 7, then the records {agent, peripheral, SendToQTF, MRD,
// skill groups (each with attribute id = group id + 1 in its first slot)}.
struct AssignmentRecord {
    int32_t agent;
    int32_t peripheral;
    int32_t mrd;
    std::vector<int32_t> groups;
};
std::vector<uint8_t> Indication(const std::vector<AssignmentRecord>& records, int32_t count = -1) {
    std::vector<uint8_t> body(8, 0);
    platform::StoreU32(&body[0], 7);
    platform::StoreU32(&body[4],
                       static_cast<uint32_t>(count >= 0 ? count : static_cast<int32_t>(records.size())));
    for (const AssignmentRecord& r : records) {
        const size_t at = body.size();
        body.resize(at + 16 + 44 * r.groups.size(), 0);
        platform::StoreU32(&body[at], static_cast<uint32_t>(r.agent));
        platform::StoreU16(&body[at + 4], static_cast<uint16_t>(r.peripheral));
        platform::StoreU16(&body[at + 6], 1);
        platform::StoreU32(&body[at + 8], static_cast<uint32_t>(r.groups.size()));
        platform::StoreU32(&body[at + 12], static_cast<uint32_t>(r.mrd));
        for (size_t i = 0; i < r.groups.size(); ++i) {
            platform::StoreU32(&body[at + 16 + 44 * i], static_cast<uint32_t>(r.groups[i]));
            platform::StoreU32(&body[at + 20 + 44 * i], static_cast<uint32_t>(r.groups[i] + 1));
        }
    }
    return body;
}

class AgentAttributeAssignmentTest : public AgentTableConfigTest {
  protected:
    void SetUp() override {
        AgentTableConfigTest::SetUp();
        Group(7002, 202, 2);
        Group(7003, 203, 2);
        agents->ConfigureAgentTable(Record(1, 5001, "1001"), true);
        agents->ConfigureAgentTable(Record(1, 5002, "1002"), true);
        Clear();
    }
    void TearDown() override {
        info->GetGlobalObject()->SetMaintenanceModeState(0);
        AgentTableConfigTest::TearDown();
    }
    void Receive(const std::vector<uint8_t>& body) {
        agent_attributes::ProcessAgentAttributeSGAssignmentInd(body.data(), body.size());
    }
    bool Member(int32_t agent, int32_t group) {
        const AgentSkillGroup* membership = agents->FindAgentBySkillTargetID(agent)->FindSkillGroup(group, 2);
        return membership != nullptr && membership->IsSkillGroupMemberConfigured();
    }
};

TEST_F(AgentAttributeAssignmentTest, TheRecordsOfABodyAreReadWholeOrNotAtAll) {
    AgentAttributeSGAssignmentIndView view;
    const std::vector<uint8_t> two = Indication({{5001, 5000, 2, {7002, 7003}}, {5002, 5000, 2, {}}});
    ASSERT_TRUE(view.Read(two.data(), two.size()));
    EXPECT_EQ(view.PhysicalControllerID, 7);
    ASSERT_EQ(view.Records.size(), 2u);
    EXPECT_EQ(view.Records[0].AgentSkillTargetID, 5001);
    EXPECT_EQ(view.Records[0].PeripheralID, 5000);
    EXPECT_EQ(view.Records[0].MRDomainID, 2);
    ASSERT_EQ(view.Records[0].SkillGroups.size(), 2u);
    EXPECT_EQ(view.Records[0].SkillGroups[1].SkillTargetID, 7003);
    EXPECT_EQ(view.Records[0].SkillGroups[1].AttributeIDs[0], 7004);
    EXPECT_TRUE(view.Records[1].SkillGroups.empty());

    std::vector<uint8_t> longCount = two;
    platform::StoreU32(&longCount[8 + 8], 0x10000000);  // the first record counts groups past the end
    std::vector<uint8_t> negativeGroups = two;
    platform::StoreU32(&negativeGroups[8 + 8], 0xFFFFFFFF);
    std::vector<uint8_t> negativeRecords = Indication({});
    platform::StoreU32(&negativeRecords[4], 0xFFFFFFFE);
    const struct {
        const char* name;
        std::vector<uint8_t> body;
    } refused[] = {
        {"short header", {7, 0, 0}},
        {"more records than bytes", Indication({{5001, 5000, 2, {}}}, 3)},
        {"negative record count", negativeRecords},
        {"groups past the end", longCount},
        {"negative group count", negativeGroups},
        {"cut inside a group", std::vector<uint8_t>(two.begin(), two.end() - 20)},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(view.Read(c.body.data(), c.body.size())) << c.name;
        EXPECT_TRUE(view.Records.empty()) << c.name;
    }
}

// One record applied at once: the agent keeps its memberships and takes the record's groups of the MRD;
// the QTF and the CTI clients hear the update.
TEST_F(AgentAttributeAssignmentTest, ASingleRecordIsAppliedAtOnce) {
    Receive(Indication({{5001, 5000, 2, {7002}}}));
    EXPECT_TRUE(Member(5001, 7001));
    EXPECT_TRUE(Member(5001, 7002));
    EXPECT_FALSE(Member(5001, 7003));
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 0);
    EXPECT_FALSE(qtf.sent.empty());
    EXPECT_FALSE(servers.sent.empty());
    EXPECT_EQ(
        TraceCount("ProcessAgentAttributeSGAssignment: agent find for AgentSkillTargetID 5001, numSGGrp 1"),
        1);

    Receive(Indication({{5009, 5000, 2, {7003}}}));
    EXPECT_EQ(TraceCount("ProcessAgentAttributeSGAssignment: No agent found for AgentSkillTargetID 5009 "),
              1);
    Receive(Indication({{5001, 5077, 2, {7003}}}));
    EXPECT_EQ(TraceCount("ProcessAgentAttributeSGAssignmentInd: No peripheral find for PeripheralID 5077"),
              1);
    EXPECT_FALSE(Member(5001, 7003));
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 0);
}

// Several records, or a peripheral that queues already, wait for the timer; one expiry applies the head and
// goes on only past indications of a single record.
TEST_F(AgentAttributeAssignmentTest, QueuedIndicationsWaitForTheTimerAndOneLongOneGoesPerExpiry) {
    Receive(Indication({{5001, 5000, 2, {7002}}, {5002, 5000, 2, {7002}}}));
    Receive(Indication({{5001, 5000, 2, {7003}}}));
    Receive(Indication({{5002, 5000, 2, {7003}}}));
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 3);
    EXPECT_FALSE(Member(5001, 7002));
    EXPECT_EQ(TraceCount("QueueProcessAgentAttributeSGAssignmentInd:NumRecords 2, PhysicalControllerID 7"),
              1);

    agents->ProcessQueuedAgentAttributeSGAssignment();
    EXPECT_TRUE(Member(5001, 7002));
    EXPECT_TRUE(Member(5002, 7002));
    EXPECT_FALSE(Member(5001, 7003));
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 2);

    agents->ProcessQueuedAgentAttributeSGAssignment();
    EXPECT_TRUE(Member(5001, 7003));
    EXPECT_TRUE(Member(5002, 7003));
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 0);
    EXPECT_EQ(TraceCount("ProcessQueuedAgentAttributeSGAssignment:Number of Queued 3"), 1);
}

TEST_F(AgentAttributeAssignmentTest, MaintenanceModeHoldsAssignmentsBackUntilItEnds) {
    info->GetGlobalObject()->SetMaintenanceModeState(5);
    Receive(Indication({{5001, 5000, 2, {7002}}}));
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 1);
    EXPECT_EQ(TraceCount("Queue AgentAttributeSGAssignmentInd for Maintenannce Mode: NumRecords 1, "
                         "PhysicalControllerID 7"),
              1);
    agents->ProcessQueuedAgentAttributeSGAssignment();
    EXPECT_FALSE(Member(5001, 7002));
    info->GetGlobalObject()->SetMaintenanceModeState(0);
    agents->ProcessQueuedAgentAttributeSGAssignment();
    EXPECT_TRUE(Member(5001, 7002));
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 0);
}

// A hostile body changes nothing and queues nothing.
TEST_F(AgentAttributeAssignmentTest, ABodyThatDoesNotHoldItsRecordsIsDropped) {
    std::vector<uint8_t> body = Indication({{5001, 5000, 2, {7002}}, {5002, 5000, 2, {7002}}});
    body.resize(body.size() - 1);
    Receive(body);
    EXPECT_EQ(agents->GetNumQueuedAgentAttributeSGAssignmentInd(), 0);
    EXPECT_FALSE(Member(5001, 7002));
    EXPECT_TRUE(qtf.sent.empty());
}

}  // namespace agent_table_config_test_local
