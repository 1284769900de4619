#include "flavour/tdm/agent_config/tdm_agent_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/available_state_delay.h"
#include "flavour/tdm/agent_config/tdm_agent_config_install.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
#include "model/agent/agent.h"
#include "model/agent/agent_config.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/calls/call_list_form.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral_agents/agent_configuration_form.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace tdm_agent_config_test_local {

namespace as = agent_state;
using platform::HexLines;

struct Servers : CtiConfigTargets {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;  // (CTI number, body)
    std::vector<CtiBlockRef> CtiBlocks() override { return {{3, 9}}; }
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

// The agents' Zelvo events as published: the agent, its old id and its configured mark at that moment.
struct ZelvoAgents : AgentQexPublisher {
    struct Published {
        int32_t skillTargetID;
        int32_t oldSkillTargetID;
        bool marked;
    };
    std::vector<Published> published;
    void Record(Agent& agent) {
        published.push_back({agent.GetSkillTargetID(), agent.GetOldSkillTargetID(),
                             agent.HasZelvoConfigMark(Agent::kZelvoMarkConfigured)});
    }
    void PublishAgentStateEvent(Agent& agent) override { Record(agent); }
    void PublishAgentSnapshotEvent(Agent& agent) override { Record(agent); }
};

struct SilentOutput : PeripheralOutput {
    void SendToKQAgent(uint8_t, uint8_t, std::span<const uint8_t>) override {}
};

int32_t Word(const std::vector<uint8_t>& body, size_t at) {
    return static_cast<int32_t>(platform::LoadU32(body.data() + at));
}

class TdmAgentConfigTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetConfigTableLinkOffsets(*block);  // the skill targets the records file
        peripheral_agents::InstallPeripheralAgents();
        InstallAgentMembershipStatistics();
        InstallPeripheralSkillGroupTables();
        agent_states::InstallAgentStateMachine();
        InstallTdmAgentConfigForms();
        SetPeripheralOutput(&output);
        SetCtiConfigTargets(&servers);
        Peripheral::SetQtfSink(&qtf);
        SetAgentQexPublisher(&zelvo);
        peripheral = new Peripheral(5000, "PR1", 12);
        peripheral->Register();
        peripheral->SetStateValue(3);  // QTF_ACTIVE
        agents = &PeripheralAgents::Of(*peripheral);
        agents->SetTemporaryIDRange(-1000, -1010);
        Group(101, 6001, kVoiceMRD);
        Group(201, 7001, 2);
    }
    void TearDown() override {
        agents->DiscardAgentStates();
        agents->DeleteAllAgents();
        for (AgentGroupPerform* group : groups) {
            agents->HashOutAgentGroupPerform(*group);
            DestroyObject(group);
        }
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        KQConfigTables tables(*block);
        for (int32_t id = 5000; id < 5010; ++id)
            if (tables.FindSkillTarget(id) != nullptr) tables.RemoveSkillTarget(id);
        Peripheral::SetQtfSink(nullptr);
        SetAgentQexPublisher(nullptr);
        SetCtiConfigTargets(nullptr);
        SetPeripheralOutput(nullptr);
        SetAgentConfigurationForm(nullptr);
        SetPeripheralCallListForm(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    void Group(int32_t number, int32_t id, int32_t mrd, int32_t isDefault = -1) {
        auto* group = new AgentGroupPerform(2, number, 0, id, 10, peripheral, mrd);
        config_rows::SkillGroupConfigRecord row;
        row.SetIsDefaultEntry(isDefault);
        row.SetSkillTargetID(id);
        row.SetPeripheralNumber(number);
        row.SetBaseSkillTargetID(id);
        row.SetMRDomainID(mrd);
        row.SetPeripheralID(5000);
        group->SetConfiguration(row);
        group->Register();
        agents->HashInAgentGroupPerform(*group);
        groups.push_back(group);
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
        record.SendToQTF = 0;  // qvo-tdm tells the QTF whatever the flag says
        record.AddSkillGroup(6001);
        record.AddSkillGroup(7001);
        record.Services = {3};
        return record;
    }
    void Configure(const AgentConfig& record) { agents->ConfigureAgentTable(record, true); }
    // An agent the QTF reported (temporary id), logged in on voice.
    Agent* Temporary(const char* number) {
        Agent* agent = agents->AddAgent(number, agents->GetNewDynamicAgentID(), false);
        agent->GetMRDListEntry(kVoiceMRD)->SetStateAndInitTime(as::READY);
        return agent;
    }
    Agent* Configured(int32_t id, const char* number, int32_t voiceState) {
        Configure(Record(1, id, number));
        Agent* agent = agents->FindAgentByPeripheralNumber(number);
        agent->GetMRDListEntry(kVoiceMRD)->SetStateAndInitTime(voiceState);
        if (voiceState != as::LOGOUT) {
            AgentSkillGroup* membership = agent->FindSkillGroup(6001, kVoiceMRD);
            membership->SetState(voiceState);
            membership->UpdateStatus(1, 1);
        }
        Clear();
        return agent;
    }
    void Clear() {
        servers.sent.clear();
        qtf.sent.clear();
        zelvo.published.clear();
    }

    SilentOutput output;
    Servers servers;
    Qtf qtf;
    ZelvoAgents zelvo;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    std::vector<AgentGroupPerform*> groups;
};

// A new agent: the CTI clients hear the plain agent record (no configuration values, terminal name or
// attribute list), the QTF the agent entry with 0 in place of the two configuration values, though the
// record's send flag is off.
TEST_F(TdmAgentConfigTest, AnAddSendsTheGoldenCTIRecordAndQTFEntry) {
    Configure(Record(1, 5001, "1001"));
    Agent* agent = agents->FindAgentByPeripheralNumber("1001");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), agent);

    ASSERT_EQ(servers.sent.size(), 1u);
    // clang-format off
    const std::vector<uint8_t> cti = {
        3, 0, 0, 0,  1, 0, 0, 0,  5, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  // CTI 3, add, item 5, 1 record
        0x89, 0x13, 0, 0,  17, 0, 0, 0,  2, 0, 0, 0,  1, 0, 0, 0,         // 5001, desk 17, 2 groups, 1 MRD
        0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,                // temp, supervisor, disabled, deletable
        0x88, 0x13, 0, 0,  9, 0, 0, 0,  0, 0,  0, 0,  0, 0,  0, 0,        // PID 5000, dept 9, four zero halves
        0, 0, 0, 0,  2, 0, 'p', 'w', 0, 0, 0, 0,  4, 0, '1', '0', '0', '1', 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // five names, empty ninth
        0x71, 0x17, 0, 0,  0x59, 0x1B, 0, 0,                                  // 6001, 7001
        1, 0, 0, 0,  1, 0,  0, 0};                                          // voice MRD 1, LOGOUT; no list
    // clang-format on
    EXPECT_EQ(HexLines(servers.sent[0].second), HexLines(cti));

    ASSERT_EQ(qtf.sent.size(), 1u);
    EXPECT_EQ(qtf.sent[0].first, 8);
    // clang-format off
    const std::vector<uint8_t> entry = {
        0x88, 0x13, 0, 0,  1, 0, 0, 0,  3, 0, 0, 0,  1, 0, 0, 0,          // PID 5000, set, kind 3, 1 entry
        0x89, 0x13, 0, 0,  17, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,         // 5001, desk 17, 1 voice group, temp
        1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  0, 0,  0, 0,               // supervisor, disabled, deletable, 0
        0xFF, 0xFF, 0xFF, 0xFF,                                           // no default skill group
        0, 0, 0, 0,  2, 0, 'p', 'w', 0, 0, 0, 0,  4, 0, '1', '0', '0', '1', 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // five names, second pw
        0x71, 0x17, 0, 0};                                                // the voice group 6001
    // clang-format on
    EXPECT_EQ(HexLines(qtf.sent[0].second), HexLines(entry));
}

// A delete of an agent still logged in on voice keeps it as a temporary agent under a new negative id; its
// delayed READY report goes, and the QTF hears an update for the new id. A logged-out agent is removed; an
// unknown one reaches the CTI clients only.
TEST_F(TdmAgentConfigTest, ADeleteKeepsAVoiceLoggedInAgentAsATemporaryOne) {
    Agent* agent = Configured(5001, "1001", as::READY);
    ObjectList& pending = peripheral->PendingAgentStateUpdates();
    ASSERT_NE(available_state_delay::Add(pending, *agent, 0), nullptr);

    Configure(Record(2, 5001, "1001"));
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1001"), agent);
    EXPECT_EQ(agent->GetSkillTargetID(), -1000);
    EXPECT_FALSE(agent->IsConfigured());
    EXPECT_EQ(agents->FindAgentBySkillTargetID(-1000), agent);
    EXPECT_EQ(peripheral->PendingAgentStateUpdates().count, 0);
    ASSERT_EQ(servers.sent.size(), 1u);
    EXPECT_EQ(Word(servers.sent[0].second, 4), 2);  // CTI: delete
    ASSERT_EQ(qtf.sent.size(), 1u);
    EXPECT_EQ(Word(qtf.sent[0].second, 4), 1);       // QTF: set (an update)
    EXPECT_EQ(Word(qtf.sent[0].second, 16), -1000);  // with the temporary id

    Configured(5002, "1002", as::LOGOUT);
    Configure(Record(2, 5002, "1002"));
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1002"), nullptr);
    ASSERT_EQ(qtf.sent.size(), 1u);
    EXPECT_EQ(Word(qtf.sent[0].second, 4), 2);  // QTF: remove

    Clear();
    Configure(Record(2, 5003, "1003"));
    EXPECT_EQ(servers.sent.size(), 1u);
    EXPECT_TRUE(qtf.sent.empty());
}

// An update for a temporary agent's number: the temporary agent becomes the configured agent of the id.
// The configured agent it replaces goes when it is logged out, and stays as a temporary agent under a new
// id when it is logged in.
TEST_F(TdmAgentConfigTest, AnUpdateReplacesTheConfiguredAgentByTheTemporaryOne) {
    for (const int32_t oldState : {as::LOGOUT, as::READY}) {
        SCOPED_TRACE(oldState);
        Agent* old = Configured(5001, "1000", oldState);
        Agent* temporary = Temporary("1001");
        const int32_t temporaryID = temporary->GetSkillTargetID();

        Configure(Record(3, 5001, "1001"));
        EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), temporary);
        EXPECT_EQ(agents->FindAgentBySkillTargetID(temporaryID), nullptr);
        EXPECT_TRUE(temporary->IsConfigured());
        EXPECT_EQ(temporary->GetMRDListEntry(kVoiceMRD)->GetState(), as::READY);
        if (oldState == as::LOGOUT) {
            EXPECT_EQ(agents->FindAgentByPeripheralNumber("1000"), nullptr);
        } else {
            ASSERT_EQ(agents->FindAgentByPeripheralNumber("1000"), old);
            EXPECT_LT(old->GetSkillTargetID(), -1000);
            EXPECT_EQ(agents->FindAgentBySkillTargetID(old->GetSkillTargetID()), old);
            EXPECT_FALSE(old->IsConfigured());
        }
        EXPECT_EQ(servers.sent.size(), 1u);
        ASSERT_EQ(qtf.sent.size(), 1u);
        EXPECT_EQ(Word(qtf.sent[0].second, 16), 5001);
        // Zelvo heard the configured agent once, marked, with the temporary id it replaces; the id is
        // cleared afterwards.
        ASSERT_EQ(zelvo.published.size(), 1u);
        EXPECT_EQ(zelvo.published[0].skillTargetID, 5001);
        EXPECT_EQ(zelvo.published[0].oldSkillTargetID, temporaryID);
        EXPECT_TRUE(zelvo.published[0].marked);
        EXPECT_EQ(temporary->GetOldSkillTargetID(), 0);
        EXPECT_FALSE(temporary->HasZelvoConfigMark(Agent::kZelvoMarkConfigured));
        agents->DeleteAllAgents();
        Clear();
    }
}

// An update of a number nobody bears renames: a new agent takes the configuration; the logged-in agent of
// the id stays as a temporary one. A configured agent whose number is updated under another id is left
// alone and nobody hears of it; an update of an unknown id reaches the CTI clients only.
TEST_F(TdmAgentConfigTest, UpdatesThatRenameOrAreRefused) {
    Agent* old = Configured(5001, "1000", as::READY);
    const int32_t before = agents->GetNumAgents();
    Configure(Record(3, 5001, "2000"));
    Agent* renewed = agents->FindAgentByPeripheralNumber("2000");
    ASSERT_NE(renewed, nullptr);
    EXPECT_NE(renewed, old);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), renewed);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1000"), old);
    EXPECT_LT(old->GetSkillTargetID(), 0);
    EXPECT_EQ(agents->GetNumAgents(), before + 1);
    EXPECT_EQ(qtf.sent.size(), 1u);

    Clear();
    Configure(Record(3, 5009, "2000"));
    EXPECT_EQ(renewed->GetSkillTargetID(), 5001);
    EXPECT_TRUE(servers.sent.empty());
    EXPECT_TRUE(qtf.sent.empty());

    Configure(Record(3, 5008, "3000"));
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("3000"), nullptr);
    EXPECT_EQ(servers.sent.size(), 1u);
    EXPECT_TRUE(qtf.sent.empty());
    Clear();
    Configure(Record(9, 5001, "2000"));
    EXPECT_EQ(servers.sent.size(), 1u);
    EXPECT_TRUE(qtf.sent.empty());
}

// Numbers that begin with NV, in either case, never reach the QTF.
TEST_F(TdmAgentConfigTest, NVNumbersNeverReachTheQTF) {
    Configure(Record(1, 5001, "nv77"));
    EXPECT_NE(agents->FindAgentByPeripheralNumber("nv77"), nullptr);
    EXPECT_TRUE(qtf.sent.empty());
    EXPECT_EQ(servers.sent.size(), 1u);
    Configure(Record(1, 5002, "7NV7"));
    EXPECT_EQ(qtf.sent.size(), 1u);
}

// An agent's skill-group list begins with the default skill group of every MRD other than voice, in the
// order of the controller's MRD table (an MRD whose peripheral has no default adds nothing), whatever the
// agent has now: the agent tables that the configuration asks keep none of the agent's memberships.
TEST_F(TdmAgentConfigTest, ASkillGroupListBeginsWithTheDefaultsOfTheOtherMRDs) {
    Group(301, 7003, 3);
    Group(302, 7004, 3, 0);
    for (int32_t mrdID : {1, 2, 3, 4}) {
        config_rows_test::Row row;
        row.I32(mrdID).I32(1).U8(1).U8(0).U8(0).U8(0).I32(-1).I32(-1).I32(20).U16(2).U16(0);
        row.I32(-1).I32(10).I32(3).I32(180).Str("").Str("");
        const uint8_t* cursor = row.bytes.data();
        config_rows::MediaRoutingDomainConfigRecord record;
        config_rows_test::RecordingReporter reporter;
        ASSERT_TRUE(config_rows::MediaRoutingDomainConfigRecord::Read(
            1, cursor, row.bytes.data() + row.bytes.size(), record, reporter));
        ASSERT_NE(media_domains::AddMediaRoutingDomain(*block, record), nullptr);
    }
    auto listed = [&](int32_t id) {
        AgentConfig record = Record(1, id, "1001");
        record.ClearSkillGroups();
        GetAgentConfigPeripheral().AddKeptSkillGroupMemberships(*peripheral, record, 1, -1);
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < record.GetNumSkillGroups(); ++i)
            ids.push_back(record.GetSkillGroup(i).SkillTargetID);
        return ids;
    };
    EXPECT_EQ(listed(5001), (std::vector<int32_t>{7001, 7003}));
    // A configured agent with memberships of its own gets the same list.
    Configure(Record(1, 5001, "1001"));
    ASSERT_NE(agents->FindAgentBySkillTargetID(5001), nullptr);
    EXPECT_EQ(listed(5001), (std::vector<int32_t>{7001, 7003}));
    media_domains::RemoveAllMediaRoutingDomains(*block);
}

}  // namespace tdm_agent_config_test_local
