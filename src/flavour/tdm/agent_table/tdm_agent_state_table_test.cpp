#include "flavour/tdm/agent_table/tdm_agent_state_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/device_target.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent_table/tdm_agent_line_real_time.h"
#include "flavour/tdm/agent_table/tdm_agent_real_time.h"
#include "foundation/lnq/lnq_record.h"
#include "foundation/object/timer_master.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/state/agent_completion.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/multichannel/mrd_availability.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral_agents/agent_line_call.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/agent_state_table_form.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace tdm_agent_state_table_test_local {

namespace as = agent_state;

constexpr uint64_t kSecond = 10000000ull;

struct RecordingOutput : PeripheralOutput {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        sent.emplace_back(type, std::vector<uint8_t>(body.begin(), body.end()));
    }
};

struct TraceRecords : AgentStateTraceRecords {
    std::vector<std::string> records;
    void SendAgentStateTrace(PeripheralBase&, Agent& agent, const AgentStateTraceRecord& r) override {
        records.push_back(std::to_string(agent.GetSkillTargetID()) +
                          " sg=" + std::to_string(r.skillGroupNumber) + " st=" + std::to_string(r.state));
    }
};

struct EventBuffers : CTIAgentEventBuffer {
    int events = 0;
    bool AppendAgentEventRecord(int32_t, const std::vector<uint8_t>&) override {
        ++events;
        return true;
    }
};

void PutWord(std::vector<uint8_t>& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// A floating string: 16-bit length, the text, a NUL, zeros up to (length + 6) rounded down to 4.
void PutFloating(std::vector<uint8_t>& out, const std::string& text) {
    const size_t total = (text.size() + 6) / 4 * 4;
    out.push_back(static_cast<uint8_t>(text.size()));
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
    for (size_t written = 2 + text.size(); written < total; ++written) out.push_back(0);
}

struct Row {
    std::string agent;
    int32_t group;
    int32_t state;
    std::string extension = "-1";
    int32_t networkTarget = -1;
    int32_t currentLine = -1;
    // Line records of five words: handle, line type, line state, duration, skill-group number.
    std::vector<int32_t> lines = {};
};

std::vector<uint8_t> Record(const Row& row) {
    std::vector<uint8_t> out;
    const auto lineCount = static_cast<int32_t>(row.lines.size() / 5);
    for (int32_t word : {row.group, row.state, 0, row.currentLine, lineCount, 0, row.networkTarget})
        PutWord(out, word);
    PutFloating(out, row.agent);
    PutFloating(out, row.extension);
    for (int32_t word : row.lines) PutWord(out, word);
    return out;
}

std::vector<uint8_t> Batch(const std::vector<Row>& rows) {
    std::vector<uint8_t> out;
    PutWord(out, static_cast<int32_t>(rows.size()));
    for (const Row& row : rows) {
        const std::vector<uint8_t> record = Record(row);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

class TdmAgentStateTableTest : public controller_test::ModelTest {
  protected:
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
        SetAgentStateTraceRecords(&traces);
        SetCTIAgentEventBuffer(&buffers);
        SetCTICtrlBlockList(&ctiBlocks);
        ctiBlocks.blocks = {{true, 3, 9}};
        block->SetPhysicalControllerID(7);
    }
    void TearDown() override {
        if (peripheral != nullptr) {
            tdm_agent_table::RemoveAllPendingAgentStateUpdates(*peripheral);
            agents->DiscardAgentStates();
            agents->DeleteAllAgents();
            for (AgentGroupPerform* group : groups) {
                agents->HashOutAgentGroupPerform(*group);
                DestroyObject(group);
            }
            peripheral->RemoveAllObjects();
            DestroyObject(peripheral);
        }
        SetCTICtrlBlockList(nullptr);
        SetCTIAgentEventBuffer(nullptr);
        SetAgentStateTraceRecords(nullptr);
        SetPeripheralOutput(nullptr);
        SetAgentPriorityGroups(nullptr);
        config_tables::SetPrioritySubGroupsEnabled(false);
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    void MakePeripheral(int32_t clientType) {
        peripheral = new Peripheral(5000, "PR1", clientType);
        peripheral->Register();
        peripheral->SetPDServiceStatus(1);
        agents = &PeripheralAgents::Of(*peripheral);
    }
    // A configured skill group of the voice MRD; `base` its base skill group's id (its own for none).
    AgentGroupPerform* Group(int32_t number, int16_t priority, int32_t id, int32_t base) {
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
        return group;
    }
    bool Apply(const std::vector<uint8_t>& body) {
        return tdm_agent_table::UpdateAgentStateTable(*agents, body.data(), body.size());
    }
    // Every agent record sent since the last call (flushed first), one line per record: "id: e=v ...".
    std::vector<std::string> Sent() {
        agents->FlushAgentStates();
        std::vector<std::string> lines;
        for (auto& [type, body] : output.sent) {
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
                    lines.push_back(std::to_string(type) + " " + std::to_string(id) + ":" + line);
                    line.clear();
                    continue;
                }
                line += " " + std::to_string(element.id) + "=" +
                        (element.valueType == wzu::WZU_STRING ? "'" + std::string(element.text) + "'"
                                                              : std::to_string(element.value));
            }
        }
        output.sent.clear();
        return lines;
    }
    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& part) {
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    RecordingOutput output;
    TraceRecords traces;
    EventBuffers buffers;
    CTICtrlBlockListRecord ctiBlocks;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    std::vector<AgentGroupPerform*> groups;
};

// A batch of two records for one agent at priority 1 of base group 7: the message room is reserved and the
// agent's record completed once, after the second record. The sub-group is the reported one (its priority
// in element 14); the base group, which stands for its sub-groups, is never written.
TEST_F(TdmAgentStateTableTest, ABatchAtAPrioritySubGroupWritesTheGoldenElements) {
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    Group(7, 1, 6107, 6007);
    Agent* agent = agents->AddAgent("1007", 5007, true);
    ASSERT_NE(agent, nullptr);
    const int32_t sub = 0x01000007;
    ASSERT_TRUE(Apply(Batch({{"1007", sub, as::LOGIN, "2007"}, {"1007", sub, as::READY}})));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << Join(sent);
    const std::string& record = sent[0];
    EXPECT_EQ(
        record.find(
            "24 5007: 34=1 5=6107 9=6107 10=2 11=0 12=0 13=0 14=1 19='2007' 34=1 9=6107 10=3 11=0 12=0 14=1"),
        0u)
        << record;
    EXPECT_EQ(record.find("=6007"), std::string::npos) << record;
    // Both records reached the CTI clients; the voice MRD follows the sub-group.
    EXPECT_EQ(buffers.events, 2);
    EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::READY);
}

// Priority 2 of base group 23 is not a configured skill group: the agent logs in to base group 23 (priority
// 0) with priority 2 marked; a LOGOUT of priority 2 writes the base's logout only when no other priority of
// it remains.
TEST_F(TdmAgentStateTableTest, AnUnconfiguredPriorityLogsTheAgentIntoItsBase) {
    MakePeripheral(30);
    Group(23, 0, 6023, 6023);
    agents->AddAgent("1023", 5023, true);
    const int32_t two = 0x02000017;
    const int32_t three = 0x03000017;
    ASSERT_TRUE(Apply(Batch({{"1023", two, as::READY}})));
    std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "5=6023 9=6023 10=2 11=0 12=0 13=0 14=0")) << Join(sent);
    ASSERT_TRUE(Apply(Batch({{"1023", three, as::READY}})));
    ASSERT_TRUE(Apply(Batch({{"1023", two, as::LOGOUT}})));
    sent = Sent();
    EXPECT_FALSE(Has(sent, "6=6023")) << Join(sent);
    ASSERT_TRUE(Apply(Batch({{"1023", three, as::LOGOUT}})));
    sent = Sent();
    EXPECT_TRUE(Has(sent, "9=6023 10=0 11=0 12=0 14=3 6=6023")) << Join(sent);
}

// Talking on a line of priority 2 of base group 23, which has no skill group of its own: the real-time
// skill group (element 15) is the base's.
TEST_F(TdmAgentStateTableTest, TalkingAtAnUnconfiguredPriorityNamesTheBaseAsRealTimeSkillGroup) {
    MakePeripheral(30);
    Group(23, 0, 6023, 6023);
    agents->AddAgent("1023", 5023, true);
    const int32_t two = 0x02000017;
    ASSERT_TRUE(Apply(Batch({{"1023", two, as::READY}})));
    Sent();
    agent_batch::AgentStateRecord record;
    record.peripheralNumber = "1023";
    record.extension = "-1";
    record.skillGroupNumber = two;
    record.state = as::TALKING;
    record.currentLine = 0;
    record.numLines = 1;
    record.lines = {0, 0, 1, 0, two};  // handle 0, inbound ACD, talking
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, " 15=6023 ")) << Join(sent);
}

// Talking at a configured priority sub-group names the sub-group as the real-time skill group, while Zelvo
// is shown the base skill group the configuration names for it.
TEST_F(TdmAgentStateTableTest, ZelvoSeesTheBaseOfTheRealTimeSkillGroup) {
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    const int32_t one = 0x01000007;
    Group(one, 1, 6107, 6007);
    agents->AddAgent("1007", 5007, true);
    ASSERT_TRUE(Apply(Batch({{"1007", one, as::READY}})));
    Sent();
    agent_batch::AgentStateRecord record;
    record.peripheralNumber = "1007";
    record.extension = "-1";
    record.skillGroupNumber = one;
    record.state = as::TALKING;
    record.currentLine = 0;
    record.numLines = 1;
    record.lines = {0, 0, 1, 0, one};  // handle 0, inbound ACD, talking
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, " 15=6107 ")) << Join(sent);
    Agent* agent = agents->FindAgentByPeripheralNumber("1007");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetActiveSkillGroupSTIDForQex(), 6007);
}

// Every element added to a skill group (skill target id, element, delta), passed on to the real statistics.
struct AddedElements : AgentGroupStatistics {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> added;
    AgentGroupStatistics* next = nullptr;
    void AddToElement(AgentGroupPerform& group, int32_t element, int32_t delta) override {
        added.emplace_back(group.GetSkillTargetID(), element, delta);
        next->AddToElement(group, element, delta);
    }
    int32_t GetPeripheralNumber(const AgentGroupPerform& g) override { return next->GetPeripheralNumber(g); }
    int32_t GetSkillTargetID(const AgentGroupPerform& g) override { return next->GetSkillTargetID(g); }
    int32_t GetMRDomainID(const AgentGroupPerform& g) override { return next->GetMRDomainID(g); }
    int32_t GetBaseSkillTargetID(const AgentGroupPerform& g) override {
        return next->GetBaseSkillTargetID(g);
    }
    int32_t GetPQID(const AgentGroupPerform& g) override { return next->GetPQID(g); }
    int32_t IsTraced(const AgentGroupPerform& g) override { return next->IsTraced(g); }
    int32_t QueuedCallCount(const AgentGroupPerform& g) override { return next->QueuedCallCount(g); }
    void UnlinkActiveMember(AgentGroupPerform& g, AgentSkillGroup& m) override {
        next->UnlinkActiveMember(g, m);
    }
    void AppendActiveMember(AgentGroupPerform& g, AgentSkillGroup& m) override {
        next->AppendActiveMember(g, m);
    }
    int32_t IsDefaultEntry(const AgentGroupPerform& g) override { return next->IsDefaultEntry(g); }
    void TakeLogoutTimes(AgentGroupPerform& g, AgentSkillGroup& m, uint64_t login,
                         const MembershipLogoutTimes& s, const MembershipLogoutTimes& ms) override {
        next->TakeLogoutTimes(g, m, login, s, ms);
    }
    void ApplyRTAgentGroup(AgentGroupPerform& g, const uint8_t* record) override {
        next->ApplyRTAgentGroup(g, record);
    }
    int32_t Sum(int32_t skillTargetID, int32_t element) const {
        int32_t sum = 0;
        for (const auto& [group, e, delta] : added)
            if (group == skillTargetID && e == element) sum += delta;
        return sum;
    }
};

// The voice availability counts of an agent READY in two priority sub-groups of base group 7: each
// sub-group counts once on itself and once on the base, which is not counted for itself.
TEST_F(TdmAgentStateTableTest, EachReadySubGroupCountsItsAvailabilityOnItsBaseToo) {
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    const int32_t one = 0x01000007;
    const int32_t two = 0x02000007;
    Group(one, 1, 6107, 6007);
    Group(two, 2, 6207, 6007);
    agents->AddAgent("1007", 5007, true);
    ASSERT_TRUE(Apply(Batch({{"1007", one, as::READY}, {"1007", two, as::READY}})));
    Sent();
    Agent* agent = agents->FindAgentByPeripheralNumber("1007");
    ASSERT_NE(agent, nullptr);
    AddedElements elements;
    elements.next = &GetAgentGroupStatistics();
    SetAgentGroupStatistics(&elements);
    MRDAvailability availability(*agents);
    availability.ReportVoiceSGAvailabilityCounts(*agent, *agent->GetMRDListEntry(kVoiceMRD), 1);
    SetAgentGroupStatistics(elements.next);
    constexpr int32_t kAvailable = MRDAvailability::kElementHZXAvailable;
    EXPECT_EQ(elements.Sum(6107, kAvailable), -1);
    EXPECT_EQ(elements.Sum(6207, kAvailable), -1);
    EXPECT_EQ(elements.Sum(6007, kAvailable), -2);
}

// A priority sub-group configured while an agent is logged on to its number: the agent's membership takes
// the new skill group over and the agent's record names it with its priority (element 14 = 1).
TEST_F(TdmAgentStateTableTest, ANewlyConfiguredSubGroupIsTakenOverByItsLoggedOnAgents) {
    MakePeripheral(30);
    Group(5, 0, 6005, 6005);
    agents->AddAgent("1005", 5005, true);
    const int32_t one = 0x01000005;
    ASSERT_TRUE(Apply(Batch({{"1005", one, as::READY}})));
    Sent();
    Group(one, 1, 6105, 6005);
    tdm_agent_table::AssignAgentsToNewSkillGroup(*agents, one, 6105);
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, " 5=6105 9=6105 10=3 ")) << Join(sent);
    EXPECT_TRUE(Has(sent, " 14=1 ")) << Join(sent);
    EXPECT_TRUE(Traced("AssignAgentsToNewSkillGroup - SkillGroup 5 Pri 1 For Peripheral 5000"));
    Agent* agent = agents->FindAgentByPeripheralNumber("1005");
    ASSERT_NE(agent, nullptr);
    AgentSkillGroup* membership =
        agent->FindSkillGroupByPeripheralNumberInMRD(one, agent->GetMRDListEntry(kVoiceMRD));
    ASSERT_NE(membership, nullptr);
    EXPECT_EQ(membership->GetSkillTargetID(), 6105);
    EXPECT_NE(membership->GetActiveSkillGroup(), nullptr);
}

// A priority sub-group that goes away takes its active memberships with it: each is marked deleted and
// deactivated with the priority-aware step, so the base membership that stood only for it goes as well.
TEST_F(TdmAgentStateTableTest, ClearingASubGroupsActiveListDeactivatesItsMembershipsAndTheirBase) {
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    const int32_t one = 0x01000007;
    AgentGroupPerform* sub = Group(one, 1, 6107, 6007);
    agents->AddAgent("1007", 5007, true);
    ASSERT_TRUE(Apply(Batch({{"1007", one, as::READY}})));
    Sent();
    Agent* agent = agents->FindAgentByPeripheralNumber("1007");
    ASSERT_NE(agent, nullptr);
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    AgentSkillGroup* membership = agent->FindSkillGroupByPeripheralNumberInMRD(one, voice);
    AgentSkillGroup* base = agent->FindSkillGroupByPeripheralNumberInMRD(7, voice);
    ASSERT_NE(membership, nullptr);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(base->IsActive());
    sub->ClearActiveSkillGroupList(1);
    EXPECT_TRUE(membership->HasBeenDeleted());
    EXPECT_FALSE(membership->IsActive());
    base = agent->FindSkillGroupByPeripheralNumberInMRD(7, voice);
    EXPECT_TRUE(base == nullptr || !base->IsActive());
    EXPECT_EQ(voice->GetState(), as::LOGOUT);
    EXPECT_EQ(sub->GetNumActiveAgents(), 0);
}

// Interrupting a talking agent interrupts its priority sub-group; the base group that stands for it is not
// interrupted on its own (it follows the sub-group) and its state is never written.
TEST_F(TdmAgentStateTableTest, AnInterruptionReachesTheBaseOnlyThroughItsSubGroup) {
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    const int32_t one = 0x01000007;
    Group(one, 1, 6107, 6007);
    agents->AddAgent("1007", 5007, true);
    ASSERT_TRUE(Apply(Batch({{"1007", one, as::READY}})));
    agent_batch::AgentStateRecord record;
    record.peripheralNumber = "1007";
    record.extension = "-1";
    record.skillGroupNumber = one;
    record.state = as::TALKING;
    record.currentLine = 0;
    record.numLines = 1;
    record.lines = {0, 0, 1, 0, one};  // handle 0, inbound ACD, talking
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    Sent();
    Agent* agent = agents->FindAgentByPeripheralNumber("1007");
    ASSERT_NE(agent, nullptr);
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    AgentSkillGroup* sub = agent->FindSkillGroupByPeripheralNumberInMRD(one, voice);
    AgentSkillGroup* base = agent->FindSkillGroupByPeripheralNumberInMRD(7, voice);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(base->IsBaseGroupThatHasSubgroups());
    agents->ReserveAgentStateRecords(*agent);
    MRDAvailability(*agents).InterruptAgentInMRD(*agent, *voice);
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, " 9=6107 10=13 ")) << Join(sent);
    EXPECT_FALSE(Has(sent, " 9=6007 10=13 ")) << Join(sent);
    EXPECT_EQ(sub->GetState(), as::INTERRUPTED);
    EXPECT_EQ(sub->GetStateWhenInterrupted(), as::TALKING);
    EXPECT_EQ(base->GetStateWhenInterrupted(), as::NOT_ACTIVE);
}

// Priority 2 of base group 7 has no skill group of its own: interrupting the talking agent writes no
// skill-group state record under the sub-group's unconfigured id (-1).
TEST_F(TdmAgentStateTableTest, AnInterruptionWritesNoStateOfAnUnconfiguredSubGroup) {
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    const int32_t two = 0x02000007;
    agents->AddAgent("1007", 5007, true);
    ASSERT_TRUE(Apply(Batch({{"1007", two, as::READY}})));
    agent_batch::AgentStateRecord record;
    record.peripheralNumber = "1007";
    record.extension = "-1";
    record.skillGroupNumber = two;
    record.state = as::TALKING;
    record.currentLine = 0;
    record.numLines = 1;
    record.lines = {0, 0, 1, 0, two};  // handle 0, inbound ACD, talking
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    Sent();
    Agent* agent = agents->FindAgentByPeripheralNumber("1007");
    ASSERT_NE(agent, nullptr);
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    agents->ReserveAgentStateRecords(*agent);
    MRDAvailability(*agents).InterruptAgentInMRD(*agent, *voice);
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, " 17=13 ")) << Join(sent);
    EXPECT_FALSE(Has(sent, "9=-1 ")) << Join(sent);
}

// A second READY of an agent already READY at priority 1 of base group 7, with a stale task in progress on
// the sub-group: completing the record clears the count and writes the MRD task record, whose skill-group
// count comes after the MRD's own counts.
TEST_F(TdmAgentStateTableTest, AnUnchangedRecordClearsTheCallProgressInsideTheMRDTaskRecord) {
    mrd_availability::InstallVoiceMRDAvailability();
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    const int32_t one = 0x01000007;
    Group(one, 1, 6107, 6007);
    Agent* agent = agents->AddAgent("1007", 5007, true);
    ASSERT_TRUE(Apply(Batch({{"1007", one, as::READY}})));
    Sent();
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    AgentSkillGroup* sub = agent->FindSkillGroupByPeripheralNumberInMRD(one, voice);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->GetState(), as::READY);
    sub->SetOneTaskInProgress();
    ASSERT_TRUE(Apply(Batch({{"1007", one, as::READY}})));
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(sub->GetNumTasksInProgress(), 0);
    EXPECT_TRUE(Has(sent, " 37=0 36=0 9=6107 44=0")) << Join(sent);
    SetVoiceMRDAvailability(nullptr);
}

// An unknown agent: a LOGOUT record makes none (and says nothing); a READY record makes a temporary agent
// with the next temporary id, whose record names its peripheral number (element 45).
TEST_F(TdmAgentStateTableTest, AnUnknownAgentIsAddedAsATemporaryAgent) {
    MakePeripheral(30);
    Group(9, 0, 6009, 6009);
    agents->SetTemporaryIDRange(-1000, -1999);
    output.sent.clear();
    ASSERT_TRUE(Apply(Batch({{"3001", 9, as::LOGOUT}, {"3002", 9, as::READY}})));
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("3001"), nullptr);
    Agent* added = agents->FindAgentByPeripheralNumber("3002");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetSkillTargetID(), -1000);
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "24 -1000: 34=1 45='3002' 5=6009")) << Join(sent);
}

// A record's network target counts only when the configuration knows it. In a batch an agent holding
// another one keeps its own (reported removed from this record); a one-record LOGIN gives the agent the
// record's target in place of its own (removal of the old one, then the new one). An unknown id changes
// nothing and reports nothing in either form.
TEST_F(TdmAgentStateTableTest, OnlyAKnownNetworkTargetIsTakenOrComparedWithTheAgents) {
    MakePeripheral(30);
    Group(9, 0, 6009, 6009);
    for (int32_t id : {9001, 9003}) {
        config_rows_test::Row row;
        row.I32(id).I32(1).I32(1).Str("").Str("");
        const uint8_t* cursor = row.bytes.data();
        config_rows::DeviceTargetConfigRecord target;
        ASSERT_TRUE(config_rows::DeviceTargetConfigRecord::Read(
            3, cursor, row.bytes.data() + row.bytes.size(), target, config_rows::DefaultRowReporter()));
        AddDeviceTarget(*block, target);
    }
    Agent* agent = agents->AddAgent("1009", 5009, true);
    Row login{"1009", 9, as::LOGIN};
    login.networkTarget = 9001;
    ASSERT_TRUE(Apply(Batch({login})));
    ASSERT_EQ(agent->GetNetworkTargetID(), 9001);
    Sent();

    const struct Case {
        const char* name;
        bool oneRecord;
        int32_t networkTarget;
        const char* removal;   // the element 27 written, empty for none
        const char* addition;  // the target element 26 names, empty for none
        int32_t held;
    } cases[] = {
        {"batch, unknown", false, 9002, "", "", 9001},
        {"batch, known other", false, 9003, " 27=9001", "", 9001},
        {"one record, unknown", true, 9002, "", "", 9001},
        {"one record, known other", true, 9003, " 27=9001", " 26=9003", 9003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.oneRecord) {
            agent_batch::AgentStateRecord record;
            record.peripheralNumber = "1009";
            record.extension = "-1";
            record.skillGroupNumber = 9;
            record.state = as::LOGIN;
            record.currentLine = 0;
            record.networkTargetID = c.networkTarget;
            ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
        } else {
            Row ready{"1009", 9, as::READY};
            ready.networkTarget = c.networkTarget;
            ASSERT_TRUE(Apply(Batch({ready})));
        }
        const std::string sent = Join(Sent());
        EXPECT_EQ(sent.find(" 27=") != std::string::npos, *c.removal != 0) << sent;
        if (*c.removal != 0) {
            EXPECT_NE(sent.find(c.removal), std::string::npos) << sent;
        }
        // (the real-time record repeats the target the agent holds in its element 26)
        const std::string added = " 26=" + std::to_string(c.networkTarget);
        EXPECT_EQ(sent.find(added) != std::string::npos, *c.addition != 0) << sent;
        EXPECT_EQ(agent->GetNetworkTargetID(), c.held);
    }
}

// Priority 2 of base group 7 has no skill group of its own, while priority 1 is configured: the base skill
// group stands for its configured sub-groups. An unchanged one-record state of priority 2 clears its call
// progress without writing it under that base (elements 9 and 44).
TEST_F(TdmAgentStateTableTest, ABaseStandingForSubGroupsGetsNoCallProgressOfAnUnconfiguredPriority) {
    mrd_availability::InstallVoiceMRDAvailability();
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    Group(0x01000007, 1, 6107, 6007);
    const int32_t two = 0x02000007;
    agents->AddAgent("1007", 5007, true);
    ASSERT_TRUE(Apply(Batch({{"1007", two, as::READY}})));
    Sent();
    agent_batch::AgentStateRecord record;
    record.peripheralNumber = "1007";
    record.extension = "-1";
    record.skillGroupNumber = two;
    record.state = as::READY;
    record.currentLine = 0;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    const std::vector<std::string> sent = Sent();
    EXPECT_FALSE(Has(sent, "9=6007")) << Join(sent);
    SetVoiceMRDAvailability(nullptr);
}

// A one-record update without a current line (-1) takes the agent's current line, traced under the table
// update's name; a record that names its line says nothing.
TEST_F(TdmAgentStateTableTest, AOneRecordUpdateWithoutACurrentLineTakesTheAgentsLine) {
    MakePeripheral(30);
    Group(9, 0, 6009, 6009);
    agents->AddAgent("1009", 5009, true);
    ASSERT_TRUE(Apply(Batch({{"1009", 9, as::READY}})));
    constexpr const char* kText =
        "Peripheral::UpdateAgentStateTable AgentStateUpdate CurLine is -1. Setting agent line to ";
    agent_batch::AgentStateRecord record;
    record.peripheralNumber = "1009";
    record.extension = "-1";
    record.skillGroupNumber = 9;
    record.state = as::NOT_READY;
    record.currentLine = 2;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    EXPECT_FALSE(Traced(kText));
    record.state = as::READY;
    record.currentLine = -1;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    EXPECT_EQ(TraceCount(kText), 1);
    EXPECT_FALSE(Traced("Peripheral::GetAgentCurrentLine"));
}

// A batch that ends early still finishes what it applied: the previous agent's record is completed and
// closed, its CTI event sent and the table synchronised. Cases: a record that runs past the end, and an
// unknown agent that cannot be added (no temporary ids).
TEST_F(TdmAgentStateTableTest, ABatchThatStopsFinishesTheRecordsItApplied) {
    MakePeripheral(30);
    Group(9, 0, 6009, 6009);
    agents->AddAgent("1009", 5009, true);
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        const char* trace;
    };
    std::vector<uint8_t> cut = Batch({{"1009", 9, as::LOGIN}, {"1009", 9, as::READY}});
    cut.resize(cut.size() - 3);
    const Case cases[] = {
        {"cut", cut, "does not fit in the rest of the message"},
        {"unknown", Batch({{"1009", 9, as::READY}, {"4444", 9, as::READY}}),
         "Failed to dynamically add Agent PeripheralNumber 4444 AgentID -1 on Peripheral 5000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffers.events = 0;
        ASSERT_TRUE(Apply(c.body));
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_EQ(buffers.events, 1);
        const std::vector<std::string> sent = Sent();
        // The completion's real-time elements (17: the agent's state) closed the record.
        EXPECT_TRUE(Has(sent, " 17=")) << Join(sent);
    }
}

// On an ATT ACD (client type 1) with a delay of 2000 ms, a READY while the agent's skill group has a call
// queued holds the agent's real-time record back; the first monitor pass 2000 ms later sends the agent's
// state. A NOT_READY in between drops the pending report, and so does the deletion of the agent.
TEST_F(TdmAgentStateTableTest, AReadyWhileCallsAreQueuedIsReportedAfterTheDelay) {
    MakePeripheral(1);
    block->SetAgentAvailableStateUpdateDelay(2000);
    AgentGroupPerform* group = Group(9, 0, 6009, 6009);
    Agent* agent = agents->AddAgent("1009", 5009, true);
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(301);
    GetSkillGroupCallQueue().AddQueuedCall(*group, *call);
    agent_batch::AgentStateRecord record;
    record.peripheralNumber = "1009";
    record.extension = "-1";
    record.skillGroupNumber = 9;
    record.state = as::NOT_READY;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    Sent();
    record.state = as::READY;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    EXPECT_FALSE(Has(Sent(), " 17=3"));
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    EXPECT_NE(voice->GetPermanentStatus() & 0x10, 0);
    info->SetCurrentTime(kStart + kSecond, 0);
    EXPECT_EQ(tdm_agent_table::ProcessPendingAgentStateUpdates(*agents), 0);
    info->SetCurrentTime(kStart + 2 * kSecond, 0);
    EXPECT_EQ(tdm_agent_table::ProcessPendingAgentStateUpdates(*agents), 1);
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "25 5009:")) << Join(sent);
    EXPECT_EQ(voice->GetPermanentStatus() & 0x10, 0);

    record.state = as::READY;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    info->SetCurrentTime(kStart + 3 * kSecond, 0);
    record.state = as::NOT_READY;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    EXPECT_TRUE(
        Traced("  - Pending Agent State (Available) Update REMOVED for AgentSTID=5009 Periph#=1009 "
               "Duration=1000ms"));
    EXPECT_EQ(tdm_agent_table::PendingAgentStateUpdateCount(*peripheral), 0);

    // An agent deleted while its report is pending: the record goes with it, unread.
    record.state = as::READY;
    ASSERT_TRUE(tdm_agent_table::UpdateAgentState(*agents, record));
    EXPECT_EQ(tdm_agent_table::PendingAgentStateUpdateCount(*peripheral), 1);
    agents->RemoveAgent("1009");
    info->SetCurrentTime(kStart + 6 * kSecond, 0);
    EXPECT_EQ(tdm_agent_table::ProcessPendingAgentStateUpdates(*agents), 0);
    EXPECT_EQ(tdm_agent_table::PendingAgentStateUpdateCount(*peripheral), 0);
    GetSkillGroupCallQueue().RemoveQueuedCall(*group, *call);
}

// A call ended on priority sub-group 0x03000009 counts as handled on the sub-group and on base group 9.
TEST_F(TdmAgentStateTableTest, ACallEndedOnASubGroupCountsOnItsBaseToo) {
    MakePeripheral(30);
    Group(9, 0, 6009, 6009);
    Group(9, 3, 6309, 6009);
    Agent* agent = agents->AddAgent("1009", 5009, true);
    const int32_t sub = 0x03000009;
    ASSERT_TRUE(Apply(Batch({{"1009", sub, as::READY}})));
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    AgentSkillGroup* subGroup = agent->FindSkillGroupByPeripheralNumberInMRD(sub, voice);
    AgentSkillGroup* base = agent->FindSkillGroupByPeripheralNumberInMRD(9, voice);
    ASSERT_NE(subGroup, nullptr);
    ASSERT_NE(base, nullptr);
    auto handled = [](AgentSkillGroup* m) { return m->GetCurrentWZUHHData()->m_HandledCallsSession; };
    const int32_t subBefore = handled(subGroup);
    const int32_t baseBefore = handled(base);
    const int32_t line[5] = {0, 0, 1, 0, sub};  // handle 0, inbound ACD, talking, no duration
    agent->GetInstrument()->UpdateInstruments(1, line);
    AgentLine* held = agent->GetInstrument()->GetLine(0, 0);
    ASSERT_NE(held, nullptr);
    agent_completion::TerminateCall(*agent, *held);
    EXPECT_NE(handled(subGroup), subBefore);
    EXPECT_EQ(handled(base) - baseBefore, handled(subGroup) - subBefore);
}

// Real-time records of priority sub-groups 4, 1 and 2 of base group 7, whose base has had no record of its
// own: once both 1 and 2 have had theirs the base gets their sum; sub-group 4 is not summed while sub-group 3
// does not exist.
TEST_F(TdmAgentStateTableTest, RealTimeRecordsOfSubGroupsSumIntoTheirBase) {
    MakePeripheral(30);
    AgentGroupPerform* base = Group(7, 0, 6007, 6007);
    Group(7, 1, 6107, 6007);
    Group(7, 2, 6207, 6007);
    Group(7, 4, 6407, 6007);
    std::vector<uint8_t> body;
    for (auto [priority, loggedOn] : {std::pair{4, 50}, std::pair{1, 2}, std::pair{2, 3}}) {
        RTAgentGroup record(7);
        record.SetPriority(static_cast<int16_t>(priority));
        record.SetCount(RTAgentGroup::kAgentsLoggedOn, loggedOn);
        std::vector<uint8_t> image(RTAgentGroup::kRecordBytes);
        record.Encode(image.data());
        body.insert(body.end(), image.begin(), image.end());
    }
    EXPECT_EQ(tdm_agent_table::ProcessRTAgentGroupRecords(*agents, body.data(), body.size(), 3), 3);
    RTAgentGroup total(7);
    base->AddToRTAgentGroup(total);
    EXPECT_EQ(total.Get(RTAgentGroup::kAgentsLoggedOn), 5);
}

// With duplicate suppression on, a real-time record of an unknown skill group that comes again within the
// window is reported once.
TEST_F(TdmAgentStateTableTest, AnUnknownRealTimeSkillGroupRepeatedWithinTheSuppressionWindowIsReportedOnce) {
    MakePeripheral(30);
    LNQ::SetEnabled(1);
    std::vector<uint8_t> body(RTAgentGroup::kRecordBytes);
    RTAgentGroup(99).Encode(body.data());
    for (int i = 0; i < 3; ++i)
        tdm_agent_table::ProcessRTAgentGroupRecords(*agents, body.data(), body.size(), 1);
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), PeripheralAgents::kEventUnknownRTAgentGroup), 1);
}

// A real-time record whose key names no skill group is skipped with the warning that carries the key, its
// priority and the peripheral.
TEST_F(TdmAgentStateTableTest, ARealTimeRecordOfAnUnknownSkillGroupIsReportedWithItsPriority) {
    MakePeripheral(30);
    Group(7, 0, 6007, 6007);
    RTAgentGroup record(7);
    record.SetPriority(3);
    std::vector<uint8_t> body(RTAgentGroup::kRecordBytes);
    record.Encode(body.data());
    const size_t before = outputs.displayed.size();
    EXPECT_EQ(tdm_agent_table::ProcessRTAgentGroupRecords(*agents, body.data(), body.size(), 1), 0);
    std::vector<std::vector<std::string>> raised;
    for (size_t i = before; i < outputs.displayed.size(); ++i)
        if (platform::LoadU32(outputs.displayed[i].data() + lnq_record::kMessageId) == 0xA1088078)
            raised.push_back(lnq_test::ArgumentsOf(outputs.displayed[i]));
    EXPECT_EQ(raised, (std::vector<std::vector<std::string>>{{std::to_string(0x03000007), "3", "5000"}}));
}

// One snapshot step sends at most 200 messages: 150 agents and 50 of 80 skill groups, and says the budget ran
// out; the next step sends the remaining 30 skill groups (the objects sent already do not count).
TEST_F(TdmAgentStateTableTest, ASnapshotStepKeepsItsBudget) {
    MakePeripheral(30);
    for (int i = 0; i < 150; ++i) agents->AddAgent(std::to_string(2000 + i).c_str(), 5000 + i, true);
    for (int i = 0; i < 80; ++i) Group(100 + i, 0, 7000 + i, 7000 + i);
    std::set<const void*> sent;
    auto send = [&](const void* object) { return sent.insert(object).second; };
    auto sendAgent = [&](Agent& agent) { return send(&agent); };
    auto sendGroup = [&](AgentGroupPerform& group) { return send(&group); };
    tdm_agent_table::SnapshotStep step = tdm_agent_table::RunSnapshotStep(
        agents->ListAgents(), agents->ListAgentGroupPerforms(), sendAgent, sendGroup);
    EXPECT_EQ(step.agents, 150);
    EXPECT_EQ(step.skillGroups, 50);
    EXPECT_TRUE(step.budgetRanOut);
    step = tdm_agent_table::RunSnapshotStep(agents->ListAgents(), agents->ListAgentGroupPerforms(), sendAgent,
                                            sendGroup);
    EXPECT_EQ(step.agents, 0);
    EXPECT_EQ(step.skillGroups, 30);
    EXPECT_FALSE(step.budgetRanOut);
}

// qvo-tdm's batch ends each agent's record with the real-time record taken from the agent's lines.
struct TdmLineRealTimeForm : AgentStateTableForm {
    void SendAgentLineRealTime(PeripheralAgents& agents, Agent& agent, int32_t mrdID, bool close,
                               bool full) override {
        tdm_agent_table::SendAgentLineRealTime(agents, agent, mrdID, close, full);
    }
};

// The call on every line that has a connection, as the call model would give it.
struct LineCalls : AgentLineCalls {
    bool FindLineCall(Peripheral&, const AgentLine& line, AgentLineCallValues* out) override {
        if (!line.HasCall()) return false;
        out->campaignID = 44;
        out->queryRuleID = 55;
        out->customerPhoneNumber = "5551234";
        out->callID = line.GetConnection().m_CallID;
        out->routerCallKeyDay = 150000;
        out->routerCallKey = 77;
        out->routerCallKeySequence = 2;
        return true;
    }
};

// Every agent state trace record with its call keys: "sg st call day key seq".
struct CallTraceRecords : AgentStateTraceRecords {
    std::vector<std::string> records;
    void SendAgentStateTrace(PeripheralBase&, Agent&, const AgentStateTraceRecord& r) override {
        records.push_back(std::to_string(r.skillGroupNumber) + " " + std::to_string(r.state) + " " +
                          std::to_string(r.callID) + " " + std::to_string(r.routerCallKeyDay) + " " +
                          std::to_string(r.routerCallKey) + " " + std::to_string(r.routerCallKeySequence));
    }
};

class TdmAgentLineRealTimeTest : public TdmAgentStateTableTest {
  protected:
    void SetUp() override {
        TdmAgentStateTableTest::SetUp();
        SetAgentStateTableForm(&form);
    }
    void TearDown() override {
        SetAgentLineCalls(nullptr);
        SetAgentStateTableForm(nullptr);
        TdmAgentStateTableTest::TearDown();
    }
    // Agent 1007 logged in to priority 1 of base group 7 (skill groups 6107 and 6007).
    void LoggedInAgent() {
        MakePeripheral(12);
        Group(7, 0, 6007, 6007);
        Group(kOne, 1, 6107, 6007);
        agents->AddAgent("1007", 5007, true);
        ASSERT_TRUE(Apply(Batch({{"1007", kOne, as::LOGIN}})));
        Sent();
    }
    static constexpr int32_t kOne = 0x01000007;
    TdmLineRealTimeForm form;
};

// Talking on line 1 while line 0 holds another call of the sub-group: the record's real-time part names the
// sub-group from the lines (element 15), the held line (element 25) and then the state elements.
TEST_F(TdmAgentLineRealTimeTest, ABatchEndsTheAgentsRecordWithItsLines) {
    ASSERT_NO_FATAL_FAILURE(LoggedInAgent());
    Row talking{"1007", kOne, as::TALKING};
    talking.currentLine = 1;
    talking.lines = {0, 0, 2, 9, kOne, 1, 0, 1, 3, kOne};
    ASSERT_TRUE(Apply(Batch({talking})));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << Join(sent);
    const std::string& record = sent[0];
    const size_t realTime = record.find(" 34=1 15=6107 17=4 47=");
    ASSERT_NE(realTime, std::string::npos) << record;
    EXPECT_NE(record.find(" 24=", realTime), std::string::npos) << record;
    EXPECT_NE(record.find(" 25=1 52=0 53='' 22=0 23=", realTime), std::string::npos) << record;
    EXPECT_NE(record.find(" 28=", realTime), std::string::npos) << record;
    Agent* agent = agents->FindAgentByPeripheralNumber("1007");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetLinesOnHold(), 1);
    EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetActiveSkillGroupSTIDForQex(), 6007);
}

// A line of priority 2 of base group 23, which has no skill group of its own, names the base group, whose
// membership reports; a line of a number without any skill group names none.
TEST_F(TdmAgentLineRealTimeTest, ALineOfAnUnconfiguredPriorityNamesItsBase) {
    MakePeripheral(12);
    Group(23, 0, 6023, 6023);
    agents->AddAgent("1023", 5023, true);
    const int32_t two = 0x02000017;
    ASSERT_TRUE(Apply(Batch({{"1023", two, as::LOGIN}})));
    Sent();
    struct Case {
        int32_t lineGroup;
        const char* element;
    } cases[] = {{two, " 15=6023 "}, {0x00000031, " 15=0 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Row talking{"1023", two, as::TALKING};
        talking.currentLine = 0;
        talking.lines = {0, 0, 1, 3, c.lineGroup};
        ASSERT_TRUE(Apply(Batch({talking})));
        std::vector<std::string> sent = Sent();
        EXPECT_TRUE(Has(sent, std::string(" 34=1") + c.element + "17=4 ")) << Join(sent);
        ASSERT_TRUE(Apply(Batch({{"1023", two, as::READY}})));
        Sent();
    }
}

// With the full record every line's call gives the campaign, query rule and customer numbers and a trace
// record with the call's keys; out of work they are reset (0, -1 and empty texts) and the reason is the
// MRD's.
TEST_F(TdmAgentLineRealTimeTest, TheLinesCallsGiveTheCallElementsAndTheirResetOutOfWork) {
    ASSERT_NO_FATAL_FAILURE(LoggedInAgent());
    LineCalls calls;
    SetAgentLineCalls(&calls);
    CallTraceRecords records;
    SetAgentStateTraceRecords(&records);
    Agent* agent = agents->FindAgentByPeripheralNumber("1007");
    ASSERT_NE(agent, nullptr);
    // Line 0 carries call 31 of service 9.
    agent->GetInstrument()->SetCallData(AgentConnectionID(31, "2007", 0), 0, 0, kOne, false, false, true, 9,
                                        nullptr, -1);

    Row talking{"1007", kOne, as::WORK_READY};
    talking.currentLine = 0;
    talking.lines = {0, 0, 1, 3, kOne};
    ASSERT_TRUE(Apply(Batch({talking})));
    std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, " 34=1 16=9 32=44 33=55 30='5551234' 31='' 15=6107 17=6 ")) << Join(sent);
    const std::string callTrace = std::to_string(kOne) + " 6 31 150000 77 2";
    EXPECT_EQ(std::count(records.records.begin(), records.records.end(), callTrace), 1) << callTrace;

    Row notReady{"1007", kOne, as::NOT_READY};
    notReady.lines = {0, 0, 0, 0, -1};
    ASSERT_TRUE(Apply(Batch({notReady})));
    sent = Sent();
    EXPECT_TRUE(Has(sent, " 15=0 16=0 32=-1 33=-1 30='' 31='' 17=2 ")) << Join(sent);
    SetAgentStateTraceRecords(&traces);
}

}  // namespace tdm_agent_state_table_test_local
