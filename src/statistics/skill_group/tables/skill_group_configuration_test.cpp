#include "statistics/skill_group/tables/skill_group_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/config_table_objects.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/rows/central_rows.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/services/skill_group_table_rows.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/hex_text.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/skill_group_test_support.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace skill_group_configuration_test_local {

using platform::HexLines;

struct Servers : CtiConfigTargets {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;
    std::vector<CtiBlockRef> CtiBlocks() override { return {{3, 9}}; }
    void SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) override {
        sent.emplace_back(block.ctiNumber, std::vector<uint8_t>(body, body + length));
    }
};

struct Qtf : QtfMessageSink {
    std::vector<std::vector<uint8_t>> sent;
    void SendToQTF(PeripheralBase&, uint8_t type, const uint8_t* body, size_t length) override {
        EXPECT_EQ(type, 8);
        sent.emplace_back(body, body + length);
    }
};

struct SilentOutput : PeripheralOutput {
    void SendToKQAgent(uint8_t, uint8_t, std::span<const uint8_t>) override {}
};

class SkillGroupConfigurationTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetConfigTableLinkOffsets(*block);
        peripheral_agents::InstallPeripheralAgents();
        InstallAgentMembershipStatistics();
        InstallPeripheralSkillGroupTables();
        skill_group_config::InstallSkillGroupConfiguration();
        SetPeripheralOutput(&output);
        SetCtiConfigTargets(&servers);
        Peripheral::SetQtfSink(&qtf);
        controller_test::UsePeripheralMaker([](int32_t id, const char* name, int32_t clientType) {
            return static_cast<PeripheralBase*>(new Peripheral(id, name, clientType));
        });
        peripheral = static_cast<Peripheral*>(block->AddPeripheral(5000, "PR1", 1));
        peripheral->SetStateValue(3);
        agents = &PeripheralAgents::Of(*peripheral);
    }
    void TearDown() override {
        peripheral->RemoveAllObjects();
        // The skill targets the rows filed (this block has no configuration listeners to free them).
        KQConfigTables tables(*block);
        for (int32_t id : {6001, 6002, 6009, 7001})
            if (tables.FindSkillTarget(id) != nullptr) tables.RemoveSkillTarget(id);
        Peripheral::SetQtfSink(nullptr);
        SetCtiConfigTargets(nullptr);
        SetPeripheralOutput(nullptr);
        SetAgentGroupStatistics(nullptr);
        SetSkillGroupTableRows(nullptr);
        RegisterConfigKindSource(qtf_config::kEntrySkillGroup, nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    static config_rows::SkillGroupConfigRecord Row(int32_t operation, int32_t id, int32_t number,
                                                   int32_t mrd) {
        config_rows::SkillGroupConfigRecord record;
        record.SetOperation(operation);
        record.SetSkillTargetID(id);
        record.SetPeripheralNumber(number);
        record.SetLastHHUpdateTime(0);
        record.SetAvailableHoldoffDelay(5);
        record.SetBaseSkillTargetID(id);
        record.SetPriority(0);
        record.SetPeripheralID(5000);
        record.SetMRDomainID(mrd);
        record.SetIsIPTA(0);
        record.SetIsDefaultEntry(0);
        record.SetUserDeletable(1);
        record.SetPQID(0);
        record.SetDepartmentID(-1);
        record.SetExtension("x1");
        record.SetEnterpriseName("Sales");
        return record;
    }
    void Apply(const config_rows::SkillGroupConfigRecord& record) {
        skill_group_config::ConfigureSkillGroupTable(*block, *peripheral, record);
    }

    SilentOutput output;
    Servers servers;
    Qtf qtf;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
};

// A default voice skill group: its manager filed under key and id, every agent a configured member, the CTI
// clients and the QTF told with the golden records.
TEST_F(SkillGroupConfigurationTest, ANewDefaultVoiceSkillGroupReachesAgentsCTIAndQTF) {
    Agent* agent = agents->AddAgent("1001", 5001, true);
    auto row = Row(1, 6001, 101, 1);
    row.SetIsDefaultEntry(1);
    Apply(row);
    AgentGroupPerform* group = agents->FindAgentGroupPerformBySkillTargetID(6001);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(101), group);
    EXPECT_EQ(agents->GetNumAgentGroups(), 1);
    EXPECT_EQ(group->GetEnterpriseName(), "Sales");
    EXPECT_EQ(group->IsDefaultEntry(), 1);
    EXPECT_EQ(group->GetLastHHUpdateTime(), 0u);
    EXPECT_EQ(agents->FindDefaultSkillGroupSkillTargetID(1), 6001);
    ASSERT_NE(agent->FindSkillGroup(6001, 1), nullptr);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralBySkillTargetID(6001), peripheral);

    ASSERT_EQ(servers.sent.size(), 1u);
    // clang-format off
    const std::vector<uint8_t> cti = {
        3, 0, 0, 0,  1, 0, 0, 0,  6, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,  // CTI 3, add, item 6, 1 record
        0x71, 0x17, 0, 0,  101, 0, 0, 0,  5, 0, 0, 0,  0, 0, 0, 0,        // 6001, number 101, holdoff, priority
        1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,                // MRD 1, IPTA, default, deletable
        0x88, 0x13, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,                       // PID 5000, zero, PQID
        2, 0, 'x', '1', 0, 0, 0, 0,  0, 0, 0, 0,  5, 0, 'S', 'a', 'l', 'e', 's', 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(HexLines(servers.sent[0].second), HexLines(cti));
    ASSERT_EQ(qtf.sent.size(), 1u);
    // clang-format off
    const std::vector<uint8_t> entry = {
        0x88, 0x13, 0, 0,  1, 0, 0, 0,  5, 0, 0, 0,  1, 0, 0, 0,          // PID 5000, set, kind 5, 1 entry
        0x71, 0x17, 0, 0,  101, 0, 0, 0,  5, 0, 0, 0,  0, 0, 0, 0,
        1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,
        2, 0, 'x', '1', 0, 0, 0, 0,  0, 0, 0, 0,  5, 0, 'S', 'a', 'l', 'e', 's', 0,
        0, 0, 0, 0,  0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(HexLines(qtf.sent[0]), HexLines(entry));

    // The same skill target again: the event, the CTI clients and the QTF still told.
    Apply(row);
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), skill_group_config::kEventSkillGroupPresent), ids.end());
    EXPECT_EQ(servers.sent.size(), 2u);
    EXPECT_EQ(qtf.sent.size(), 2u);
}

// An agent without a membership in an MRD joins its default skill group, and its configuration goes to the
// CTI servers again; one with a membership, or an MRD without a default skill group, changes nothing.
TEST_F(SkillGroupConfigurationTest, AnAgentWithoutAMembershipJoinsTheDefaultSkillGroupOfItsMRD) {
    struct Resends : AgentCtiConfiguration {
        std::vector<int32_t> agents;
        void SendAgentToAllCtiServers(Agent& agent) override { agents.push_back(agent.GetSkillTargetID()); }
    } resends;
    SetAgentCtiConfiguration(&resends);
    auto row = Row(1, 7001, 201, 2);
    row.SetIsDefaultEntry(1);
    Apply(row);
    Apply(Row(1, 7002, 202, 2));
    Agent* newcomer = agents->AddAgent("1001", 5001, true);
    Agent* member = agents->AddAgent("1002", 5002, true);
    member->AddSkillGroup(7002, 2, 202, true);
    for (Agent* agent : {newcomer, member}) skill_group_config::JoinDefaultSkillGroup(*peripheral, *agent, 2);
    ASSERT_NE(newcomer->FindSkillGroup(7001, 2), nullptr);
    EXPECT_EQ(newcomer->FindSkillGroup(7001, 2)->GetSkillGroupPeripheralNumber(1), 201);
    EXPECT_EQ(member->FindSkillGroup(7001, 2), nullptr);
    skill_group_config::JoinDefaultSkillGroup(*peripheral, *newcomer, 3);
    EXPECT_EQ(newcomer->GetMRDListEntry(3), nullptr);
    EXPECT_EQ(resends.agents, (std::vector<int32_t>{5001}));
    SetAgentCtiConfiguration(nullptr);
}

// A skill group of another media routing domain is never told to the QTF.
TEST_F(SkillGroupConfigurationTest, ASkillGroupOfMRD2ReachesOnlyTheCTIClients) {
    Apply(Row(1, 7001, 201, 2));
    EXPECT_NE(agents->FindAgentGroupPerformBySkillTargetID(7001), nullptr);
    EXPECT_EQ(servers.sent.size(), 1u);
    EXPECT_TRUE(qtf.sent.empty());
}

// The whole configuration download sends every skill group of the peripheral, of every media routing
// domain, in bucket order of the key table: 7001 (number 36, bucket 4) before 6001 (number 101, bucket
// 5), though configured after it; each entry as the change notice lays it out.
TEST_F(SkillGroupConfigurationTest, TheDownloadSendsEverySkillGroupInBucketOrder) {
    Apply(Row(1, 6001, 101, 1));
    auto other = Row(1, 7001, 36, 2);
    other.SetIsIPTA(1);
    other.SetExtension("");
    other.SetPeripheralName("PR1.chat");
    Apply(other);
    qtf.sent.clear();

    ASSERT_TRUE(ConfigDownload(*peripheral, &qtf).Run());
    std::vector<std::vector<uint8_t>> groups;
    for (const std::vector<uint8_t>& body : qtf.sent)
        if (body.size() >= 16 && body[8] == 5) groups.push_back(body);
    ASSERT_EQ(groups.size(), 1u);
    // clang-format off
    const std::vector<uint8_t> kind5 = {
        0x88, 0x13, 0, 0,  1, 0, 0, 0,  5, 0, 0, 0,  2, 0, 0, 0,          // PID 5000, set, kind 5, 2 entries
        0x59, 0x1B, 0, 0,  36, 0, 0, 0,  5, 0, 0, 0,  0, 0, 0, 0,         // 7001, number 36, holdoff, priority
        2, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,                // MRD 2, IPTA, default, deletable
        0, 0, 0, 0,  0, 0, 0, 0,  5, 0, 'S', 'a', 'l', 'e', 's', 0,  0, 0, 0, 0,
        8, 0, 'P', 'R', '1', '.', 'c', 'h', 'a', 't', 0, 0,
        0x71, 0x17, 0, 0,  101, 0, 0, 0,  5, 0, 0, 0,  0, 0, 0, 0,        // 6001, number 101
        1, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,                // MRD 1
        2, 0, 'x', '1', 0, 0, 0, 0,  0, 0, 0, 0,  5, 0, 'S', 'a', 'l', 'e', 's', 0,
        0, 0, 0, 0,  0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(HexLines(groups[0]), HexLines(kind5));
}

// A base skill group's new peripheral number re-keys it (the old key finds nothing, its buckets carry the
// new number); a skill group whose base is another keeps its key; names change in place.
TEST_F(SkillGroupConfigurationTest, ABaseSkillGroupIsRenumberedAndOthersKeepTheirKey) {
    Apply(Row(1, 6001, 101, 1));
    Apply(Row(1, 6002, 102, 1));
    AgentGroupPerform* base = agents->FindAgentGroupPerformBySkillTargetID(6001);
    auto renumbered = Row(3, 6001, 111, 1);
    renumbered.SetDescription("new");
    Apply(renumbered);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(101), nullptr);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(111), base);
    EXPECT_EQ(base->GetCurrentBucket(AgentGroupPerform::kRead)->GetPeripheralNumber(), 111);
    EXPECT_EQ(base->GetDescription(), "new");

    auto other = Row(3, 6002, 112, 1);
    other.SetBaseSkillTargetID(6001);
    Apply(other);
    EXPECT_NE(agents->FindAgentGroupPerformByPeripheralNumber(102), nullptr);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(112), nullptr);
    EXPECT_EQ(servers.sent.size(), 4u);
    EXPECT_EQ(servers.sent[2].second[4], 3);  // update
}

// Deletes: a configured skill group goes (and its skill target); an unknown one raises the event and the
// CTI clients still hear the row.
TEST_F(SkillGroupConfigurationTest, ADeleteRemovesTheManagerAndAnUnknownOneIsReported) {
    Apply(Row(1, 6001, 101, 1));
    Apply(Row(2, 6001, 101, 1));
    EXPECT_EQ(agents->FindAgentGroupPerformBySkillTargetID(6001), nullptr);
    EXPECT_EQ(agents->GetNumAgentGroups(), 0);
    EXPECT_EQ(KQConfigTables(*block).FindSkillTarget(6001), nullptr);
    ASSERT_EQ(qtf.sent.size(), 2u);
    EXPECT_EQ(qtf.sent[1][4], 2);  // remove
    Apply(Row(2, 6009, 109, 1));
    Apply(Row(3, 6009, 109, 1));
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), skill_group_config::kEventSkillGroupDeleteMissing),
              ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), skill_group_config::kEventSkillGroupUpdateMissing),
              ids.end());
    EXPECT_EQ(servers.sent.size(), 4u);
}

// A delete whose number names another skill group takes away the skill group with its id, never the one of
// that number.
TEST_F(SkillGroupConfigurationTest, ADeleteRemovesTheSkillGroupOfItsIdWhateverNumberItGives) {
    Apply(Row(1, 6001, 101, 1));
    Apply(Row(1, 6002, 102, 1));
    AgentGroupPerform* other = agents->FindAgentGroupPerformBySkillTargetID(6002);
    Apply(Row(2, 6001, 102, 1));
    EXPECT_EQ(agents->FindAgentGroupPerformBySkillTargetID(6001), nullptr);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(101), nullptr);
    EXPECT_EQ(agents->FindAgentGroupPerformBySkillTargetID(6002), other);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(102), other);
    EXPECT_EQ(agents->GetNumAgentGroups(), 1);
}

// The half-hour update time: a valid packed date-time is kept as a file time, date 0 as none.
TEST_F(SkillGroupConfigurationTest, TheLastHalfHourUpdateTimeKeepsOnlyValidDates) {
    auto row = Row(1, 6001, 101, 1);
    row.SetLastHHUpdateTime(static_cast<int32_t>((((2026 - 1980) << 9 | 12 << 5 | 15) << 16) | (9 << 11)));
    Apply(row);
    AgentGroupPerform* group = agents->FindAgentGroupPerformBySkillTargetID(6001);
    EXPECT_NE(group->GetLastHHUpdateTime(), 0u);
    group->SetLastHHUpdateTime(0);
    EXPECT_EQ(group->GetLastHHUpdateTime(), 0u);
}

}  // namespace skill_group_configuration_test_local

namespace skill_group_configuration_test_local {

// A row whose skill target id, priority and media routing domain differ from the manager's: each is traced
// and kept as it was; the names and flags are taken all the same.
TEST_F(SkillGroupConfigurationTest, AMismatchingIdentityIsTracedAndTheRestTaken) {
    Apply(Row(1, 6001, 101, 1));
    AgentGroupPerform* group = agents->FindAgentGroupPerformBySkillTargetID(6001);
    auto other = Row(3, 6009, 101, 2);
    other.SetPriority(3);
    other.SetDescription("moved");
    other.SetIsIPTA(1);
    group->SetConfiguration(other);
    EXPECT_EQ(TraceCount("AgentGroupPerform::SetConfiguration - STID:6001 does not match 6009!"), 1);
    EXPECT_EQ(TraceCount("AgentGroupPerform::SetConfiguration - Pri:0 does not match 3!"), 1);
    EXPECT_EQ(TraceCount("AgentGroupPerform::SetConfiguration - MRDID:1 does not match 2!"), 1);
    EXPECT_EQ(group->GetSkillTargetID(), 6001);
    EXPECT_EQ(group->GetPriority(), 0);
    EXPECT_EQ(group->GetMRDomainID(), 1);
    EXPECT_EQ(group->GetDescription(), "moved");
    EXPECT_EQ(group->GetIsIPTA(), 1);
    EXPECT_EQ(group->GetPeripheralNumber(), 101);  // not a base skill group: its key stays
}

}  // namespace skill_group_configuration_test_local

namespace skill_group_configuration_test_local {

struct RecordingOutput : PeripheralOutput {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        sent.emplace_back(type, std::vector<uint8_t>(body.begin(), body.end()));
    }
};

class NewSkillGroupAgentsTest : public SkillGroupConfigurationTest {
  protected:
    void SetUp() override {
        SkillGroupConfigurationTest::SetUp();
        SetPeripheralOutput(&recording);
        peripheral->SetPDServiceStatus(1);
    }
    void TearDown() override {
        agents->DiscardAgentStates();
        SkillGroupConfigurationTest::TearDown();
    }
    // Every agent record sent (flushed first), one line per record: "id: e=v e=v ...".
    std::vector<std::string> Sent() {
        agents->FlushAgentStates();
        std::vector<std::string> lines;
        for (auto& [type, body] : recording.sent) {
            WZUMsg reader;
            if (reader.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()), type) != type)
                continue;
            int table = 0;
            int32_t id = 0;
            WZUElement element;
            std::string line;
            while (reader.ReadNextUpdateElement(&table, &id, &element) == 1) {
                if (element.id == kWZUEndOfTable) break;
                if (element.id == kWZUEndOfRecord) {
                    lines.push_back(std::to_string(id) + ":" + line + " ");
                    line.clear();
                    continue;
                }
                if (element.valueType != wzu::WZU_STRING)
                    line += " " + std::to_string(element.id) + "=" + std::to_string(element.value);
            }
        }
        recording.sent.clear();
        return lines;
    }
    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }

    RecordingOutput recording;
};

// A voice skill group configured while the QTF is active: the agent logged on to its number takes it over
// (the membership counts in the skill group, the agent's record names it with its login elements and
// priority 0); an agent of another number and a logged-out member of the number are left alone.
TEST_F(NewSkillGroupAgentsTest, ALoggedOnAgentTakesOverANewlyConfiguredVoiceSkillGroup) {
    namespace as = agent_state;
    Agent* taker = agents->AddAgent("1001", 5001, true);
    Agent* other = agents->AddAgent("1002", 5002, true);
    Agent* away = agents->AddAgent("1003", 5003, true);
    ASSERT_EQ(agent_states::ActivateSkillGroup(*taker, 101, as::READY, kVoiceMRD, 0), 1);
    ASSERT_EQ(agent_states::ActivateSkillGroup(*other, 102, as::READY, kVoiceMRD, 0), 1);
    ASSERT_NE(away->AddSkillGroup(-1, kVoiceMRD, 101, false), nullptr);
    Sent();

    Apply(Row(1, 6001, 101, kVoiceMRD));
    AgentGroupPerform* group = agents->FindAgentGroupPerformBySkillTargetID(6001);
    ASSERT_NE(group, nullptr);
    AgentSkillGroup* m = taker->FindSkillGroupByPeripheralNumberInMRD(101, taker->GetMRDListEntry(kVoiceMRD));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetSkillTargetID(), 6001);
    EXPECT_EQ(m->GetActiveSkillGroup(), group);
    EXPECT_EQ(group->GetElement(0), 1);  // logged on

    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << Join(sent);
    EXPECT_EQ(sent[0].rfind("5001:", 0), 0u) << Join(sent);
    EXPECT_NE(sent[0].find(" 5=6001 9=6001 10=3 11=0 12="), std::string::npos) << Join(sent);
    EXPECT_NE(sent[0].find(" 14=0 "), std::string::npos) << Join(sent);

    AgentSkillGroup* left =
        away->FindSkillGroupByPeripheralNumberInMRD(101, away->GetMRDListEntry(kVoiceMRD));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetActiveSkillGroup(), nullptr);

    // A second configuration of the same number finds the membership already counted: nothing twice.
    skill_group_config::AssignAgentsToNewSkillGroup(*peripheral, 101, 6001);
    EXPECT_EQ(group->GetElement(0), 1);
    EXPECT_TRUE(Sent().empty());
}

// The membership that takes the new skill group over was already counted as logged on when it became
// active: the takeover binds it without counting it again, so its logout leaves the voice MRD with no active
// membership, the agent out of the peripheral's logged-on agents and the login-limit pair count where it
// began (a membership of the MRD's default skill group is no non-default login).
TEST_F(NewSkillGroupAgentsTest, TheTakeoverCountsTheMembershipsLoginOnce) {
    namespace as = agent_state;
    Agent* taker = agents->AddAgent("1001", 5001, true);
    const int32_t pairsBefore = agents->GetAgentQueuePairCount();
    const int32_t loggedOnBefore = agents->GetLoggedOnAgentsCount();
    ASSERT_EQ(agent_states::ActivateSkillGroup(*taker, 101, as::READY, kVoiceMRD, 0), 1);
    MRDListEntry* voice = taker->GetMRDListEntry(kVoiceMRD);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->GetLoginCount(), 1);
    Sent();

    Apply(Row(1, 6001, 101, kVoiceMRD));
    ASSERT_NE(taker->FindSkillGroupByPeripheralNumberInMRD(101, voice)->GetActiveSkillGroup(), nullptr);
    EXPECT_EQ(voice->GetLoginCount(), 1);

    agent_states::SetAgentState(*taker, as::LOGOUT, 0, 101, -1, 0, kVoiceMRD, false);
    EXPECT_EQ(voice->GetLoginCount(), 0);
    EXPECT_EQ(agents->GetLoggedOnAgentsCount(), loggedOnBefore);
    EXPECT_EQ(agents->GetAgentQueuePairCount(), pairsBefore);
}

// While the QTF is not active the skill group is only configured: the agent keeps its membership unbound.
TEST_F(NewSkillGroupAgentsTest, WithoutAnActiveQTFNoAgentTakesTheSkillGroupOver) {
    Agent* agent = agents->AddAgent("1001", 5001, true);
    ASSERT_EQ(agent_states::ActivateSkillGroup(*agent, 101, agent_state::READY, kVoiceMRD, 0), 1);
    Sent();
    peripheral->SetStateValue(1);
    Apply(Row(1, 6001, 101, kVoiceMRD));
    ASSERT_NE(agents->FindAgentGroupPerformBySkillTargetID(6001), nullptr);
    AgentSkillGroup* m = agent->FindSkillGroupByPeripheralNumberInMRD(101, agent->GetMRDListEntry(kVoiceMRD));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetActiveSkillGroup(), nullptr);
    EXPECT_NE(m->GetSkillTargetID(), 6001);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace skill_group_configuration_test_local
