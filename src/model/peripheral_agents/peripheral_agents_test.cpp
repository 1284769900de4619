#include "model/peripheral_agents/peripheral_agents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/model_objects/device_target.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/media_login.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral/terminal_address.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/agent_zelvo_update_set.h"
#include "model/peripheral_agents/cti_agent_state_reload.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace peripheral_agents_test_local {

using agent_test::At;
namespace as = agent_state;

struct SentMessage {
    uint8_t type;
    uint8_t subHeaderType;
    std::vector<uint8_t> body;
};

struct RecordingOutput : PeripheralOutput {
    std::vector<SentMessage> sent;
    void SendToKQAgent(uint8_t type, uint8_t subHeaderType, std::span<const uint8_t> body) override {
        sent.push_back({type, subHeaderType, std::vector<uint8_t>(body.begin(), body.end())});
    }
};

struct ZelvoSet : AgentZelvoUpdateSet {
    std::set<std::pair<int32_t, int32_t>> pairs;
    void Add(int32_t peripheralID, int32_t agentSkillTargetID) override {
        pairs.emplace(peripheralID, agentSkillTargetID);
    }
};

// One decoded agent record: its record id and its elements as "id=value" (strings quoted), in order.
struct Record {
    int32_t id;
    std::vector<std::string> elements;
};

// Decodes a table-update body; every record must end with EOR and the message with EOT.
std::vector<Record> Decode(const SentMessage& message) {
    std::vector<Record> records;
    WZUMsg reader;
    EXPECT_EQ(reader.Open(kWZUPDRevision, message.body.data(), static_cast<uint32_t>(message.body.size()),
                          message.type),
              message.type);
    int table = 0;
    int32_t recordID = 0;
    WZUElement element;
    bool open = false;
    while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
        EXPECT_EQ(table, wzu::AGENT_TABLE);
        if (element.id == kWZUEndOfTable) {
            EXPECT_FALSE(open) << "a record runs into the end of the message";
            return records;
        }
        if (element.id == kWZUEndOfRecord) {
            EXPECT_TRUE(open);
            open = false;
            continue;
        }
        if (!open) records.push_back({recordID, {}});
        open = true;
        records.back().elements.push_back(std::to_string(element.id) + "=" +
                                          (element.valueType == wzu::WZU_STRING
                                               ? "'" + std::string(element.text) + "'"
                                               : std::to_string(element.value)));
    }
    // The reader ends at the message's last table without handing back its EOT.
    EXPECT_FALSE(open) << "a record runs into the end of the message";
    EXPECT_EQ(message.body.back(), kWZUEndOfTable);
    return records;
}

class PeripheralAgentsTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        SetPeripheralOutput(&output);
        SetAgentZelvoUpdateSet(&zelvo);
        block->SetPhysicalControllerID(7);
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
        agents = &PeripheralAgents::Of(*peripheral);
    }
    void TearDown() override {
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        SetAgentZelvoUpdateSet(nullptr);
        SetPeripheralOutput(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        AgentModelTest::TearDown();
    }
    Agent* Add(const char* number, int32_t id) { return agents->AddAgent(number, id, true); }
    // A membership of the agent in a state (active unless said otherwise).
    AgentSkillGroup* Member(Agent& agent, int32_t skillTargetID, int32_t mrdID, int32_t number, int32_t state,
                            bool active = true) {
        AgentSkillGroup* membership = agent.AddSkillGroup(skillTargetID, mrdID, number, true);
        membership->SetState(state);
        if (active) membership->UpdateStatus(1, 1);
        return membership;
    }
    MRDListEntry* Entry(Agent& agent, int32_t mrdID, int32_t state) {
        MRDListEntry* entry = agent.GetOrAddMRDListEntry(mrdID);
        entry->SetStateAndInitTime(state);
        return entry;
    }
    void ActivatePD() { peripheral->SetPDServiceStatus(1); }

    RecordingOutput output;
    ZelvoSet zelvo;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
};

TEST_F(PeripheralAgentsTest, TablesFindEveryAgentByEveryKeyAndKeepTheirCounts) {
    // abc and cba have the same character sum: one bucket, each found by exact comparison.
    Agent* abc = Add("abc", 5001);
    Agent* cba = Add("cba", 5002);
    ASSERT_NE(abc, nullptr);
    ASSERT_NE(cba, nullptr);
    EXPECT_EQ(abc->GetPeripheralNumberIndex(), cba->GetPeripheralNumberIndex());
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("abc"), abc);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("cba"), cba);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber(""), nullptr);
    EXPECT_EQ(agents->FindAgentByPeripheralNumber(nullptr), nullptr);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5002), cba);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5002 + PeripheralAgents::kBuckets), nullptr);
    EXPECT_EQ(GetPeripheralAgentTables().FindAgent(5001), abc);
    // A duplicate peripheral number adds nothing.
    EXPECT_EQ(Add("abc", 5009), nullptr);
    EXPECT_EQ(agents->GetNumAgents(), 2);
    // Extensions and instruments; the same extension twice: the first filed is found.
    abc->SetExtensionNumber("4711", "SEP4711");
    EXPECT_EQ(agents->FindAgentByExtension("4711"), abc);
    EXPECT_EQ(agents->FindAgentInstrument("SEP4711"), abc);
    EXPECT_EQ(agents->FindInstrumentByAgentPeripheralNumber("abc"), abc->GetInstrument());
    Agent* third = Add("x3", 5003);
    agents->HashOutAgentExtensionString(*abc);
    agents->HashInAgentExtensionString(*abc);
    EXPECT_EQ(agents->FindAgentByExtension("4711"), abc);
    // Removing: unknown is traced, known ones leave every table.
    agents->RemoveAgent("nobody");
    EXPECT_TRUE(Traced("Peripheral::RemoveAgent - Agent nobody not found on PID:5000!"));
    EXPECT_EQ(agents->GetNumAgents(), 3);
    agents->RemoveAgent("x3");
    (void)third;
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5003), nullptr);
    EXPECT_EQ(GetPeripheralAgentTables().FindAgent(5003), nullptr);
    EXPECT_EQ(agents->GetNumAgents(), 2);
    // The skill groups' statistics objects; -1 is never found.
    AgentGroupPerform group;
    group.peripheralNumber = 33;
    group.skillTargetID = 6001;
    agents->HashInAgentGroupPerform(group);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(33), &group);
    EXPECT_EQ(agents->FindAgentGroupPerformBySkillTargetID(6001), &group);
    EXPECT_EQ(agents->FindAgentGroupPerformBySkillTargetID(-1), nullptr);
    // The listing walks the table's buckets in order and follows every group hashed in or out between
    // two listings.
    using GroupList = std::vector<AgentGroupPerform*>;
    EXPECT_EQ(agents->ListAgentGroupPerforms(), GroupList{&group});
    AgentGroupPerform second;
    second.peripheralNumber = 2;
    second.skillTargetID = 6002;
    AgentGroupPerform first;
    first.peripheralNumber = 64;
    first.skillTargetID = 6003;
    agents->HashInAgentGroupPerform(second);
    EXPECT_EQ(agents->ListAgentGroupPerforms(), (GroupList{&group, &second}));
    agents->HashInAgentGroupPerform(first);
    EXPECT_EQ(agents->ListAgentGroupPerforms(), (GroupList{&first, &group, &second}));
    agents->HashOutAgentGroupPerform(first);
    agents->HashOutAgentGroupPerform(second);
    EXPECT_EQ(agents->ListAgentGroupPerforms(), GroupList{&group});
    agents->HashOutAgentGroupPerform(group);
    EXPECT_EQ(agents->FindAgentGroupPerformByPeripheralNumber(33), nullptr);
    EXPECT_TRUE(agents->ListAgentGroupPerforms().empty());
    // Validation of the QTF's texts.
    EXPECT_EQ(agents->ValidateAgentPeripheralNum(nullptr), 0);
    EXPECT_EQ(agents->ValidateAgentPeripheralNum(""), 0);
    EXPECT_EQ(agents->ValidateAgentPeripheralNum("-1"), 0);
    EXPECT_EQ(agents->ValidateAgentPeripheralNum("1001"), 1);
    EXPECT_EQ(PeripheralAgents::GetValidExtension("-1"), nullptr);
    EXPECT_STREQ(PeripheralAgents::GetValidExtension("4711"), "4711");
    // The tear-down deletes every agent and empties every table.
    agents->DeleteAllAgents();
    EXPECT_EQ(agents->GetNumAgents(), 0);
    EXPECT_EQ(agents->FindAgentByExtension("4711"), nullptr);
    EXPECT_EQ(agents->FindAgentInstrument("SEP4711"), nullptr);
    EXPECT_EQ(GetPeripheralAgentTables().FindAgent(5001), nullptr);
    // The emptied tables file extensions again; an extension given up is no longer found.
    Agent* again = Add("abc", 5001);
    again->SetExtensionNumber("4711", "SEP4711");
    EXPECT_EQ(agents->FindAgentByExtension("4711"), again);
    again->SetExtensionNumber(nullptr, nullptr);
    EXPECT_EQ(agents->FindAgentByExtension("4711"), nullptr);
    again->SetExtensionNumber("4712", "SEP4712");
    EXPECT_EQ(agents->FindAgentByExtension("4712"), again);
}

// The tear-down tells the CTI clients once that every agent of the peripheral is gone (an agent-removed
// indication without a number), with or without agents; not without CTI servers or a peripheral id.
TEST_F(PeripheralAgentsTest, TheTearDownRemovesEveryAgentAtTheCTIClientsOnce) {
    info->PeekGlobalObject()->SetTraceCTIMsg(1);
    const std::string removed = "CTI_AGENT_REMOVED_IND  AgentID=";
    auto* unnamed = new Peripheral(-1, "PR0", 1);
    unnamed->Register();
    const struct {
        Peripheral* peripheral;
        int32_t ctiServers;
        bool withAgents;
        int expected;
    } cases[] = {
        {peripheral, 0, true, 0},
        {peripheral, 1, true, 1},
        {peripheral, 1, false, 1},
        {unnamed, 1, false, 0},
    };
    for (const auto& c : cases) {
        block->SetNumCTIServers(c.ctiServers);
        PeripheralAgents& each = PeripheralAgents::Of(*c.peripheral);
        if (c.withAgents) {
            ASSERT_NE(each.AddAgent("1001", 5001, true), nullptr);
            ASSERT_NE(each.AddAgent("1002", -1000, false), nullptr);
        }
        const int before = TraceCount(removed);
        each.DeleteAllAgents();
        EXPECT_EQ(TraceCount(removed) - before, c.expected) << c.ctiServers << " " << c.withAgents;
        EXPECT_EQ(each.GetNumAgents(), 0);
    }
    block->SetNumCTIServers(0);
    unnamed->RemoveAllObjects();
    DestroyObject(unnamed);
}

TEST_F(PeripheralAgentsTest, TemporaryIdCycleHandsOutTheRangeDownwardsAndRenumbersOnANewRange) {
    // No range yet.
    EXPECT_EQ(agents->GetNewDynamicAgentID(), -1);
    EXPECT_TRUE(Traced("GetNewDynamicAgentID: No temporary ID range for peripheral 5000."));
    // Ranges that cannot be used are refused: -1 as first id, a first id above the last, ids of configured
    // agents.
    for (auto range :
         std::vector<std::pair<int32_t, int32_t>>{{-1, -5}, {-5, -3}, {10, 5}, {-1, -1}, {0, -3}}) {
        agents->SetTemporaryIDRange(range.first, range.second);
        EXPECT_EQ(agents->GetFirstTempID(), -1) << range.first << " " << range.second;
    }
    agents->SetTemporaryIDRange(-1000, -1002);
    std::vector<Agent*> temporary;
    for (const char* number : {"t1", "t2", "t3", "t4"}) {
        const int32_t id = agents->GetNewDynamicAgentID();
        temporary.push_back(id != -1 ? agents->AddAgent(number, id, false) : nullptr);
    }
    ASSERT_NE(temporary[2], nullptr);
    EXPECT_EQ(temporary[0]->GetSkillTargetID(), -1000);
    EXPECT_EQ(temporary[1]->GetSkillTargetID(), -1001);
    EXPECT_EQ(temporary[2]->GetSkillTargetID(), -1002);
    EXPECT_EQ(temporary[3], nullptr);  // the range is used up
    EXPECT_EQ(agents->GetNewDynamicAgentID(), -1);
    EXPECT_EQ(TraceCount("GetNewDynamicAgentID: Temporary ID range for peripheral 5000 exhausted."), 2);
    EXPECT_EQ(agents->GetFirstTempID(), -1000);
    EXPECT_EQ(agents->GetLastTempID(), -1002);
    Agent* configured = Add("c1", 5001);

    // The same range again renumbers nothing and sends nothing.
    ActivatePD();
    peripheral->SyncTable(1, 1);  // the central side asks for the agent table: one synchronisation
    const size_t afterSync = output.sent.size();
    ASSERT_GE(afterSync, 2u);
    EXPECT_EQ(output.sent.back().type, PeripheralAgents::kTableUpdateSyncComplete);
    agents->SetTemporaryIDRange(-1000, -1002);
    EXPECT_EQ(output.sent.size(), afterSync);
    EXPECT_EQ(temporary[0]->GetSkillTargetID(), -1000);

    // A new range renumbers every temporary agent (in table order); the table is resent only when the
    // central side asked for it (the request above was answered at once).
    output.sent.clear();
    agents->SetTemporaryIDRange(-2000, -2001);
    EXPECT_TRUE(output.sent.empty());
    std::set<int32_t> ids;
    for (Agent* agent : temporary)
        if (agent != nullptr) ids.insert(agent->GetSkillTargetID());
    EXPECT_EQ(ids, (std::set<int32_t>{-2000, -2001, -1}));
    EXPECT_EQ(configured->GetSkillTargetID(), 5001);
    for (Agent* agent : temporary) {
        if (agent == nullptr) continue;
        const int32_t id = agent->GetSkillTargetID();
        EXPECT_EQ(agents->FindAgentBySkillTargetID(id), id == -1 ? nullptr : agent);
    }
    EXPECT_EQ(agents->FindAgentBySkillTargetID(-1000), nullptr);
    EXPECT_EQ(GetPeripheralAgentTables().FindAgent(-1000), nullptr);
}

TEST_F(PeripheralAgentsTest, ClosingARecordSendsTheGoldenTableUpdate) {
    Agent* agent = Add("1001", 5001);
    ActivatePD();
    agents->CloseAgentStateRecord(*agent);
    EXPECT_TRUE(agents->HasPendingMessage());
    agents->FlushAgentStates();
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].type, 24);
    EXPECT_EQ(output.sent[0].subHeaderType, 2);
    const std::vector<uint8_t> golden = {0x00, 0x00, 0x07, 0x00,
                                         0x88, 0x13,  // form, flags, physical controller 7, peripheral 5000
                                         0x01, 0x01, 0x0A, 0x00,  // one table: AGENT_TABLE at offset 10
                                         0xA5,                    // table marker
                                         0x81, 0x89, 0x13,        // record id 5001
                                         0x6E, 0x00,              // element 46 = 0
                                         0xFE, 0xFF};             // EOR, EOT
    EXPECT_EQ(output.sent[0].body, golden);
    EXPECT_EQ(zelvo.pairs, (std::set<std::pair<int32_t, int32_t>>{{5000, 5001}}));
    // Nothing pending: the flush sends nothing.
    agents->FlushAgentStates();
    EXPECT_EQ(output.sent.size(), 1u);
}

TEST_F(PeripheralAgentsTest, FlushWithoutPDServiceDiscardsAndATypeChangeSendsThePendingMessageFirst) {
    Agent* agent = Add("1001", 5001);
    agents->CloseAgentStateRecord(*agent);
    agents->FlushAgentStates();
    EXPECT_TRUE(output.sent.empty());
    EXPECT_FALSE(agents->HasPendingMessage());
    ActivatePD();
    agents->CloseAgentStateRecord(*agent);
    agents->QueueAgentCommandRecord(*agent);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].type, 24);
    agents->FlushAgentStates();
    ASSERT_EQ(output.sent.size(), 2u);
    EXPECT_EQ(output.sent[1].type, 25);
    const std::vector<Record> records = Decode(output.sent[1]);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].elements, (std::vector<std::string>{"8=1"}));
}

TEST_F(PeripheralAgentsTest, RealTimeRecordOfAReadyAgentAndOfAVoiceCallerWithABadRemoteNumber) {
    Agent* agent = Add("1001", 5001);
    agent->SetExtensionNumber("4711", nullptr);
    agent->SetPhoneType(2);
    ActivatePD();
    struct Case {
        const char* remote;
        const char* sent;
    } cases[] = {{"+4930123", "'+4930123'"}, {"030-123", "''"}, {"", "''"}};
    for (const Case& c : cases) {
        output.sent.clear();
        agent->SetRemotePhoneNumber(c.remote);
        Entry(*agent, kVoiceMRD, as::READY);
        agents->SendAgentRealTimeAndState(*agent, kVoiceMRD);
        agents->FlushAgentStates();
        ASSERT_EQ(output.sent.size(), 1u);
        const std::vector<Record> records = Decode(output.sent[0]);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].id, 5001);
        const std::vector<std::string> expected = {"34=1",
                                                   "15=0",
                                                   "16=0",
                                                   "32=-1",
                                                   "33=-1",
                                                   "30=''",
                                                   "31=''",
                                                   "17=3",
                                                   "47=0",
                                                   "18=0",
                                                   "20=0",
                                                   "48=0",
                                                   "21=0",
                                                   "24=0",
                                                   "25=0",
                                                   "52=2",
                                                   std::string("53=") + c.sent,
                                                   "22=0",
                                                   "23=0",
                                                   "28=0",
                                                   "46=0"};
        EXPECT_EQ(records[0].elements, expected) << c.remote;
    }
    // The line update of the voice state names itself in the trace of a bad remote number.
    const char* const sendText = "Peripheral::SendAgentRealTime - invalid dialNumber";
    const char* const lineText = "Peripheral::UpdateAgentLineSGRealTime - invalid dialNumber";
    const int sent = TraceCount(sendText);
    EXPECT_EQ(sent, 1);
    output.sent.clear();
    agent->SetRemotePhoneNumber("030-123");
    agents->UpdateAgentLineSGRealTime(*agent, kVoiceMRD, true, true);
    agents->FlushAgentStates();
    ASSERT_EQ(output.sent.size(), 1u);
    const std::vector<Record> lineRecords = Decode(output.sent[0]);
    ASSERT_EQ(lineRecords.size(), 1u);
    EXPECT_NE(std::find(lineRecords[0].elements.begin(), lineRecords[0].elements.end(), "53=''"),
              lineRecords[0].elements.end());
    EXPECT_EQ(TraceCount(lineText), 1);
    EXPECT_EQ(TraceCount(sendText), sent);
    // An MRD the agent does not have writes nothing of the record.
    output.sent.clear();
    agents->SendAgentRealTime(*agent, -1, false, 0, -1, false, 5, true);
    agents->FlushAgentStates();
    EXPECT_TRUE(output.sent.empty());
}

TEST_F(PeripheralAgentsTest, TasksDecideTheRealTimeSkillGroupOfAMultichannelEntry) {
    Agent* agent = Add("1001", 5001);
    MRDListEntry* entry = Entry(*agent, 5, as::WORK_NOT_READY);
    std::vector<std::unique_ptr<TestTask>> owned;
    auto task = [&](int32_t state, int32_t group, int32_t service) {
        owned.push_back(std::make_unique<TestTask>());
        TestTask& t = *owned.back();
        t.PutState(state);
        t.SetSkillGroupSTID(group);
        t.SetServiceSTID(service);
        t.SetAgentSkillTargetID(5001);
        t.SetTaskID({1, static_cast<int32_t>(owned.size()), 0});
        entry->AddTask(&t);
        entry->IncrementNumTasksInProgress(nullptr);
    };
    int32_t group = -1;
    int32_t service = -1;
    task(task_state::TS_PAUSED, 11, 21);
    task(task_state::TS_PAUSED, 12, 22);
    task(task_state::TS_WRAPUP, 13, 23);
    agents->FigureOutAgentRealTimeSkillGroupAndService(entry, &group, &service);
    EXPECT_EQ(std::make_pair(group, service), std::make_pair(13, 23));
    task(task_state::TS_WRAPUP, 14, 24);
    task(task_state::TS_PAUSED, 15, 25);
    agents->FigureOutAgentRealTimeSkillGroupAndService(entry, &group, &service);
    EXPECT_EQ(std::make_pair(group, service), std::make_pair(14, 24));
    task(task_state::TS_ACTIVE, 16, 26);
    agents->FigureOutAgentRealTimeSkillGroupAndService(entry, &group, &service);
    EXPECT_EQ(std::make_pair(group, service), std::make_pair(16, 26));
    agents->FigureOutAgentRealTimeSkillGroupAndService(nullptr, &group, &service);
    EXPECT_EQ(std::make_pair(group, service), std::make_pair(0, 0));
    for (auto& t : owned) entry->RemoveTask(t.get());
}

// The agents count their calls with the peripheral's answered-short-calls threshold and the CallControl
// flags of its QTF control block; without a block the flags are 0.
TEST_F(PeripheralAgentsTest, TheCallCountingSettingsComeFromThePeripheralAndItsQtfBlock) {
    peripheral_agents::InstallAgentPeripheralSettings();
    AgentPeripheralSettings& settings = GetAgentPeripheralSettings();
    EXPECT_EQ(settings.GetAnsweredShortCalls(*peripheral), peripheral->GetAnsweredShortCallsThreshold());
    EXPECT_EQ(settings.GetIgnoreNotConfigSG(*peripheral), 0);
    EXPECT_EQ(settings.GetCountOutboundAgentCallsHandled(*peripheral), 0);
    QTFCtrlBlock qtf(1, 11, "qtf1");
    qtf.SetIgnoreNotConfigSG(1);
    qtf.SetCountOutboundAgentCallsHandled(1);
    ASSERT_TRUE(peripheral->SetQTFCtrlBlock(&qtf));
    EXPECT_EQ(settings.GetIgnoreNotConfigSG(*peripheral), 1);
    EXPECT_EQ(settings.GetCountOutboundAgentCallsHandled(*peripheral), 1);
    peripheral->SetQTFCtrlBlock(nullptr);
    peripheral_agents::UninstallAgentPeripheralSettings();
}

// The entry's own task list decides, whatever agent id the entry and its tasks hold: a temporary agent
// (negative skill target id) and an agent renumbered after its entry was made report their task's skill
// group and service, not 0.
TEST_F(PeripheralAgentsTest, TheEntrysOwnTasksDecideForTemporaryAndRenumberedAgents) {
    struct Case {
        const char* name;
        int32_t agentID;       // the agent's skill target id when the entry is made
        int32_t renumberedTo;  // its id afterwards (the same when not renumbered)
        int32_t taskAgent;     // the agent id the tasks hold
    };
    const Case cases[] = {
        {"temporary agent", -1000, -1000, -1000},
        {"renumbered agent", 5001, 5009, 5001},
        {"task of an agent id 0", 5002, 5002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string number = std::to_string(7000 + c.agentID % 1000 + 1000);
        Agent* agent = Add(number.c_str(), c.agentID);
        ASSERT_NE(agent, nullptr);
        MRDListEntry* entry = Entry(*agent, 5, as::WORK_NOT_READY);
        if (c.renumberedTo != c.agentID) agent->SetSkillTargetID(c.renumberedTo);
        std::vector<std::unique_ptr<TestTask>> owned;
        for (const auto& [state, group, service] :
             {std::tuple{task_state::TS_PAUSED, 31, 41}, std::tuple{task_state::TS_WRAPUP, 32, 42}}) {
            owned.push_back(std::make_unique<TestTask>());
            TestTask& t = *owned.back();
            t.PutState(state);
            t.SetSkillGroupSTID(group);
            t.SetServiceSTID(service);
            t.SetAgentSkillTargetID(c.taskAgent);
            t.SetTaskID({1, static_cast<int32_t>(owned.size()), 0});
            entry->AddTask(&t);
            entry->IncrementNumTasksInProgress(nullptr);
            int32_t skillGroup = -1;
            int32_t serviceID = -1;
            agents->FigureOutAgentRealTimeSkillGroupAndService(entry, &skillGroup, &serviceID);
            EXPECT_EQ(std::make_pair(skillGroup, serviceID), std::make_pair(group, service)) << owned.size();
        }
        for (auto& t : owned) entry->RemoveTask(t.get());
        agents->RemoveAgent(number.c_str());
    }
}

TEST_F(PeripheralAgentsTest, SyncAgentStateTableSendsEveryAgentThenTheSyncComplete) {
    Agent* agent = Add("1001", 5001);
    Entry(*agent, kVoiceMRD, as::READY);
    Member(*agent, 6001, kVoiceMRD, 33, as::READY);
    Member(*agent, 6002, kVoiceMRD, 34, as::LOGOUT, false);
    Entry(*agent, 5, as::LOGOUT);
    ActivatePD();
    // A pending ordinary update is dropped by the synchronisation.
    agents->CloseAgentStateRecord(*agent);
    peripheral->SyncTable(1, 1);
    ASSERT_EQ(output.sent.size(), 2u);
    EXPECT_EQ(output.sent[0].type, 25);
    EXPECT_EQ(output.sent[1].type, 26);
    EXPECT_EQ(output.sent[1].body, (std::vector<uint8_t>{0x07, 0x00, 0x01, 0x00}));
    const std::vector<Record> records = Decode(output.sent[0]);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> expected = {
        "8=1",   "45='1001'", "34=1",   "5=6001", "9=6001", "10=3", "11=0", "12=0",  "13=0",
        "14=0",  "6=6002",    "9=6002", "10=0",   "34=1",   "15=0", "16=0", "32=-1", "33=-1",
        "30=''", "31=''",     "17=3",   "47=0",   "18=0",   "20=0", "48=0", "21=0",  "24=0",
        "25=0",  "19=''",     "52=0",   "53=''",  "22=0",   "23=0", "28=0", "38=0",  "42=0",
        "35=0",  "54=0",      "37=0",   "36=0",   "48=0",   "47=0", "34=5", "17=0",  "46=0"};
    EXPECT_EQ(records[0].elements, expected);
    // Without the central side's request nothing is sent again.
    agents->SyncAgentStateTable(1);
    EXPECT_EQ(output.sent.size(), 2u);
}

TEST_F(PeripheralAgentsTest, EveryWayThroughSyncAgentStateClosesTheRecord) {
    Agent* agent = Add("1001", 5001);
    Entry(*agent, kVoiceMRD, as::READY);
    Entry(*agent, 5, as::ACTIVE);
    ActivatePD();
    struct Case {
        const char* name;
        int32_t interrupting;
        bool rogue;
    } cases[] = {
        {"no interrupting MRD", -1, false}, {"interrupting entry gone", 9, true}, {"interrupting", 5, true}};
    for (const Case& c : cases) {
        output.sent.clear();
        agent->SetWorkingOnNonInterruptibleTask(true);
        agent->SetInterruptingMRDomainID(c.interrupting);
        agent->SetInterruptingInvokeID(77);
        if (c.rogue) agent->SetWorkingOnRogueNonInterruptibleTask();
        agents->SyncAgentState(*agent, 0);
        agents->FlushAgentStates();
        ASSERT_EQ(output.sent.size(), 1u) << c.name;
        const std::vector<Record> records = Decode(output.sent[0]);
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].elements.back(), "46=0") << c.name;
        if (c.interrupting == 9) {
            EXPECT_EQ(agent->GetInterruptingMRDomainID(), -1);
            EXPECT_EQ(agent->GetInterruptingInvokeID(), -1);
            EXPECT_FALSE(agent->IsWorkingOnRogueNonInterruptibleTask());
            EXPECT_FALSE(agent->HasSentTempNotRoutableForInterruptingDomain());
        }
        if (c.interrupting == 5) {
            EXPECT_TRUE(agent->HasSentTempNotRoutableForInterruptingDomain());
        }
        agent->ClearWorkingOnRogueNonInterruptibleTask();
    }
}

TEST_F(PeripheralAgentsTest, TheSyncTraceNamesEachMRDStateByTheAgentStateAbbreviation) {
    Agent* agent = Add("1001", 5001);
    Entry(*agent, kVoiceMRD, as::READY);
    Entry(*agent, 5, as::NOT_ACTIVE);
    ActivatePD();
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    agents->SyncAgentState(*agent, 0);
    info->PeekGlobalObject()->SetDisplayAgentChanges(0);
    EXPECT_TRUE(
        Traced("SyncAgentState - On Periph '5000' MRD '1' AgentID=5001(1001) Avail=Not State=AV(3) "));
    EXPECT_TRUE(
        Traced("SyncAgentState - On Periph '5000' MRD '5' AgentID=5001(1001) Avail=Not State=NA(14) "));
}

TEST_F(PeripheralAgentsTest, AgentsWithFourMRDsAndMaximalStringsNeverSpanTwoMessages) {
    const std::string longText(40, '7');
    constexpr int kAgents = 12;
    for (int i = 0; i < kAgents; ++i) {
        std::string number = std::to_string(i) + std::string(38, 'n');
        Agent* agent = Add(number.c_str(), 7000 + i);
        agent->SetExtensionNumber((std::to_string(i) + longText.substr(0, 39)).c_str(), nullptr);
        agent->SetRemotePhoneNumber(longText.c_str());
        agent->SetNetworkTargetID(-1);
        for (int32_t mrd : {kVoiceMRD, 5, 6, 7}) {
            Entry(*agent, mrd, mrd == kVoiceMRD ? as::TALKING : as::ACTIVE);
            for (int32_t g = 0; g < 3; ++g)
                Member(*agent, 60000 + mrd * 10 + g, mrd, mrd * 10 + g, as::READY);
        }
    }
    ActivatePD();
    peripheral->SyncTable(1, 1);
    ASSERT_GE(output.sent.size(), 3u);  // the agents need more than one message
    EXPECT_EQ(output.sent.back().type, 26);
    std::set<int32_t> seen;
    for (size_t m = 0; m + 1 < output.sent.size(); ++m) {
        EXPECT_EQ(output.sent[m].type, 25);
        EXPECT_LE(output.sent[m].body.size(), kWZUMsgBufferLength);
        for (const Record& record : Decode(output.sent[m])) {
            EXPECT_TRUE(seen.insert(record.id).second) << "agent " << record.id << " in two records";
            EXPECT_EQ(record.elements.at(1),
                      "45='" + std::to_string(record.id - 7000) + std::string(38, 'n') + "'");
            EXPECT_EQ(record.elements.back(), "46=0");
            int mrds = 0;
            for (const std::string& element : record.elements) mrds += element.rfind("34=", 0) == 0 ? 1 : 0;
            EXPECT_EQ(mrds, 8) << record.id;  // each entry and its real-time part
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kAgents));
    EXPECT_FALSE(Traced("No room"));
}

// The CTI servers a terminal's record reaches (CTI numbers 3 and 4) and the updates each received.
struct CtiServers : CtiConfigTargets {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;  // (CTI number, body)
    std::vector<CtiBlockRef> CtiBlocks() override { return {{3, 9}, {4, 10}}; }
    void SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) override {
        sent.emplace_back(block.ctiNumber, std::vector<uint8_t>(body, body + length));
    }
    // The terminal updates CTI server 3 received: "operation name type typeName addresses...".
    std::vector<std::string> Terminals() const {
        std::vector<std::string> lines;
        for (const auto& [cti, body] : sent) {
            if (cti != 3 || body.size() < 36) continue;
            std::string line = std::to_string(body[4]);
            const uint32_t type = platform::LoadU32(body.data() + 28);
            const uint32_t count = platform::LoadU32(body.data() + 32);
            std::vector<std::string> texts;
            for (size_t at = 36; at + 2 <= body.size();) {
                const size_t characters = platform::LoadU16(body.data() + at);
                texts.emplace_back(reinterpret_cast<const char*>(body.data() + at + 2), characters);
                at += (characters + 6) & ~size_t{3};
            }
            if (texts.size() != count + 2) continue;
            line += " " + texts[0] + " " + std::to_string(type) + " " + texts[1];
            for (size_t i = 2; i < texts.size(); ++i) line += " " + texts[i];
            lines.push_back(line);
        }
        return lines;
    }
};

// A terminal record: operation, count, type, then the floating strings (16-bit length, the characters,
// zero padding to (length + 6) rounded down to a multiple of 4).
std::vector<uint8_t> TerminalRecord(int32_t operation, uint32_t count, int32_t type,
                                    const std::vector<std::string>& texts) {
    std::vector<uint8_t> record(12, 0);
    for (int i = 0; i < 4; ++i) {
        record[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(operation) >> (8 * i));
        record[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(count >> (8 * i));
        record[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(type) >> (8 * i));
    }
    for (const std::string& text : texts) {
        const size_t size = (text.size() + 6) & ~size_t{3};
        const size_t at = record.size();
        record.resize(at + size, 0);
        record[at] = static_cast<uint8_t>(text.size());
        record[at + 1] = static_cast<uint8_t>(text.size() >> 8);
        std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    return record;
}

TEST_F(PeripheralAgentsTest, TerminalRecordsAddReplaceAndRemoveTerminalAddresses) {
    CtiServers servers;
    SetCtiConfigTargets(&servers);
    // The golden layout of a record with a three-character name: 2 + 3 characters + 3 padding bytes.
    const std::vector<uint8_t> add = TerminalRecord(1, 2, 4, {"T01", "SIP", "4711", "4712"});
    const std::vector<uint8_t> golden = {1,   0,   0,   0,   2, 0, 0, 0,   4,   0,   0,   0,   3, 0, 'T',
                                         '0', '1', 0,   0,   0, 3, 0, 'S', 'I', 'P', 0,   0,   0, 4, 0,
                                         '4', '7', '1', '1', 0, 0, 4, 0,   '4', '7', '1', '2', 0, 0};
    EXPECT_EQ(add, golden);
    EXPECT_TRUE(agents->UpdateTerminalExtension(add.data(), add.size()));
    ASSERT_NE(peripheral->FindTerminalAddress("T01"), nullptr);
    // The same name again replaces the stored address (freed) and is a change for the clients.
    const std::vector<uint8_t> again = TerminalRecord(1, 1, 5, {"T01", "H323", "4800"});
    EXPECT_TRUE(agents->UpdateTerminalExtension(again.data(), again.size()));
    EXPECT_EQ(peripheral->FindTerminalAddress("T01")->GetTerminalType(), 5);
    int stored = 0;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* o = all->first; o != nullptr; o = all->Next(o))
        stored += std::string(o->GetClassName()) == "TerminalAddress" ? 1 : 0;
    EXPECT_EQ(stored, 1);
    // Removing a name never added sends nothing; a known one is sent as a removal and deleted.
    const std::vector<uint8_t> removeUnknown = TerminalRecord(0, 0, 0, {"T99", ""});
    EXPECT_TRUE(agents->UpdateTerminalExtension(removeUnknown.data(), removeUnknown.size()));
    const std::vector<uint8_t> remove = TerminalRecord(0, 0, 0, {"T01", ""});
    EXPECT_TRUE(agents->UpdateTerminalExtension(remove.data(), remove.size()));
    EXPECT_EQ(peripheral->FindTerminalAddress("T01"), nullptr);
    // Added and replaced terminals reach the CTI servers as an add or change (1), the removal as 2.
    EXPECT_EQ(servers.Terminals(),
              (std::vector<std::string>{"1 T01 4 SIP 4711 4712", "1 T01 5 H323 4800", "2 T01 5 H323 4800"}));
    // Records that cannot be read whole change nothing: short, a name past the end, more addresses than
    // the record holds, a huge count.
    std::vector<uint8_t> cut = add;
    cut.resize(cut.size() - 2);
    std::vector<uint8_t> bigCount = add;
    bigCount[4] = bigCount[5] = bigCount[6] = bigCount[7] = 0xFF;
    std::vector<uint8_t> longName = TerminalRecord(1, 0, 4, {"T02"});
    longName[12] = 0xFF;
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>(add.begin(), add.begin() + 11), cut, bigCount, longName}) {
        EXPECT_FALSE(agents->UpdateTerminalExtension(bad.data(), bad.size()));
    }
    EXPECT_EQ(peripheral->FindTerminalAddress("T01"), nullptr);
    EXPECT_EQ(peripheral->FindTerminalAddress("T02"), nullptr);
    EXPECT_EQ(servers.Terminals().size(), 3u);
    SetCtiConfigTargets(nullptr);
}

struct QtfSink : QtfMessageSink {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    void SendToQTF(PeripheralBase&, uint8_t type, const uint8_t* body, size_t length) override {
        sent.emplace_back(type, std::vector<uint8_t>(body, body + length));
    }
};

TEST_F(PeripheralAgentsTest, TheActiveAgentsQueryListsTheVoiceLoggedInAgentsThenEnds) {
    QtfSink sink;
    Peripheral::SetQtfSink(&sink);
    // Without agents logged in and without a QTF: nothing at all.
    Agent* ready = Add("1001", 5001);
    Entry(*ready, kVoiceMRD, as::LOGOUT);
    agents->QueryActiveAgentsReq();
    EXPECT_TRUE(sink.sent.empty());
    // With a QTF: only the end message when no agent is logged in.
    auto block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
    ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
    agents->QueryActiveAgentsReq();
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].first, 27);
    EXPECT_EQ(sink.sent[0].second, (std::vector<uint8_t>{0x88, 0x13, 0, 0}));
    // One agent READY at extension 4711: its record, golden; an agent in LOGOUT is left out.
    sink.sent.clear();
    ready->SetExtensionNumber("4711", nullptr);
    Entry(*ready, kVoiceMRD, as::READY);
    Add("1002", 5002);
    Now(At(9, 0, 5));
    agents->QueryActiveAgentsReq();
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].first, 26);
    const std::vector<uint8_t> golden = {
        0x88, 0x13, 0,    0,    1,   0,   0, 0,  // peripheral 5000, one record
        3,    0,    0,    0,    5,   0,   0, 0,
        0xFF, 0xFF, 0xFF, 0xFF,                   // READY for 5 seconds, no device target
        4,    0,    '1',  '0',  '0', '1', 0, 0,   // peripheral number
        4,    0,    '4',  '7',  '1', '1', 0, 0};  // extension
    EXPECT_EQ(sink.sent[0].second, golden);
    EXPECT_EQ(sink.sent[1].first, 27);
    peripheral->SetQTFCtrlBlock(nullptr);
    Peripheral::SetQtfSink(nullptr);
}

// More active agents than one message holds: the table goes on in further messages, each with the header
// and its own record count, none longer than a message body, and every agent listed once.
TEST_F(PeripheralAgentsTest, TheActiveAgentsTableContinuesInFurtherMessagesWhenOneIsFull) {
    QtfSink sink;
    Peripheral::SetQtfSink(&sink);
    auto block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
    ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
    constexpr int32_t kAgents = 400;  // 28 bytes each: 11200 bytes in all
    for (int32_t i = 0; i < kAgents; ++i) {
        Agent* agent = Add(std::to_string(10000 + i).c_str(), 6000 + i);
        agent->SetExtensionNumber(std::to_string(20000 + i).c_str(), nullptr);
        Entry(*agent, kVoiceMRD, as::READY);
    }
    agents->QueryActiveAgentsReq();
    ASSERT_GE(sink.sent.size(), 3u);
    EXPECT_EQ(sink.sent.back().first, 27);
    std::set<std::string> listed;
    int32_t counted = 0;
    for (size_t m = 0; m + 1 < sink.sent.size(); ++m) {
        const std::vector<uint8_t>& body = sink.sent[m].second;
        EXPECT_EQ(sink.sent[m].first, 26);
        ASSERT_GE(body.size(), 8u);
        EXPECT_LE(body.size(), static_cast<size_t>(QVOOutput::kBodySize));
        EXPECT_EQ(platform::LoadU32(body.data()), 5000u);
        const auto count = static_cast<int32_t>(platform::LoadU32(body.data() + 4));
        EXPECT_GT(count, 0);
        counted += count;
        // Each record: three words, then the peripheral number and the extension (5 characters: 8 bytes
        // each).
        size_t at = 8;
        for (int32_t r = 0; r < count; ++r) {
            ASSERT_LE(at + 12 + 16, body.size());
            listed.insert(std::string(reinterpret_cast<const char*>(body.data() + at + 14), 5));
            at += 12 + 16;
        }
        EXPECT_EQ(at, body.size());
    }
    EXPECT_EQ(counted, kAgents);
    EXPECT_EQ(listed.size(), static_cast<size_t>(kAgents));
    peripheral->SetQTFCtrlBlock(nullptr);
    Peripheral::SetQtfSink(nullptr);
}

// An agent's status reaches the QTF of its IP peripheral through the installed notification: private-data
// code 21 with the agent's skill target id, or 29 once the agent has a CTI client; nothing for an agent
// logged out.
TEST_F(PeripheralAgentsTest, AnAgentsStatusReachesTheQtfOfItsIPPeripheral) {
    QtfSink sink;
    Peripheral::SetQtfSink(&sink);
    Peripheral ip(6000, "PR2", 30);
    auto block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
    ASSERT_TRUE(ip.SetQTFCtrlBlock(block.get()));
    ip.SetStateValue(QTF_ACTIVE);
    Agent* agent = PeripheralAgents::Of(ip).AddAgent("2001", 6001, true);
    ASSERT_NE(agent, nullptr);
    Entry(*agent, kVoiceMRD, as::LOGOUT);
    agent_cti::NotifyQTFAboutAgentStatus(*agent);
    EXPECT_TRUE(sink.sent.empty());
    Entry(*agent, kVoiceMRD, as::READY);
    for (const int32_t status : {0, 1}) {
        SCOPED_TRACE(status);
        agent->SetCTIClientStatus(status);
        sink.sent.clear();
        agent_cti::NotifyQTFAboutAgentStatus(*agent);
        ASSERT_EQ(sink.sent.size(), 1u);
        EXPECT_EQ(sink.sent[0].first, 7);
        const std::vector<uint8_t>& body = sink.sent[0].second;
        ASSERT_GE(body.size(), 170u);
        // The notification block of the private data: its code, then the agent's skill target id.
        EXPECT_EQ(platform::LoadU32(body.data() + 162), status != 0 ? 29u : 21u);
        EXPECT_EQ(platform::LoadU32(body.data() + 166), 6001u);
    }
    PeripheralAgents::Of(ip).RemoveAgent("2001");
    ip.SetQTFCtrlBlock(nullptr);
    Peripheral::SetQtfSink(nullptr);
}

TEST_F(PeripheralAgentsTest, StateTransferCarriesTheRangeAndTheAgentsFileThemselvesAgain) {
    // The timer service travels with the model: registered before the peripheral makes its timers.
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    DeleteTimers();
    InitTimers(0, 0, At(9, 0), At(9, 0));
    RegisterTimers();
    peripheral = new Peripheral(5000, "PR1", 1);
    peripheral->Register();
    agents = &PeripheralAgents::Of(*peripheral);
    agents->SetTemporaryIDRange(-1000, -1999);
    Agent* temporary = agents->AddAgent("t1", agents->GetNewDynamicAgentID(), false);
    ASSERT_NE(temporary, nullptr);
    Agent* configured = Add("1001", 5001);
    configured->SetExtensionNumber("4711", "SEP4711");
    // The dead-task scan is part way round the table: the receiving side goes on from the same bucket.
    agents->m_NextMonitorDeadTaskHashIndex = 1218;
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    peripheral = nullptr;
    controller_test::DestroyModel(info);
    block = nullptr;
    const int received = transfer_test::ReceiveStateRecords(records);
    if (received != 1) {
        for (const auto& record : outputs.displayed)
            std::fprintf(stderr, "%s\n", LnqPlainEventText(record.data()).c_str());
    }
    ASSERT_EQ(received, 1);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    ObjectList* all = GetObjectList();
    for (StdObjectBase* o = all->first; o != nullptr; o = all->Next(o))
        if (std::string(o->GetClassName()) == "Peripheral") peripheral = static_cast<Peripheral*>(o);
    ASSERT_NE(peripheral, nullptr);
    int parts = 0;
    for (StdObjectBase* o = all->first; o != nullptr; o = all->Next(o))
        parts += std::string(o->GetClassName()) == "PeripheralAgents" ? 1 : 0;
    EXPECT_EQ(parts, 1);
    agents = &PeripheralAgents::Of(*peripheral);
    EXPECT_EQ(agents->GetNumAgents(), 2);
    EXPECT_EQ(agents->GetNextTempID(), -1001);
    EXPECT_EQ(agents->GetLastTempID(), -1999);
    Agent* standby = agents->FindAgentByPeripheralNumber("1001");
    ASSERT_NE(standby, nullptr);
    EXPECT_EQ(agents->FindAgentBySkillTargetID(5001), standby);
    EXPECT_EQ(agents->FindAgentByExtension("4711"), standby);
    EXPECT_EQ(agents->FindAgentInstrument("SEP4711"), standby);
    EXPECT_NE(agents->FindAgentBySkillTargetID(-1000), nullptr);
    EXPECT_EQ(agents->m_NextMonitorDeadTaskHashIndex, 1218);
    // The scan point is compared between the sides too: a side scanning elsewhere has another checksum.
    agents->m_NextMonitorDeadTaskHashIndex = 0;
    EXPECT_NE(TransferBuilder().ComputeChecksum(1), sent);
}

TEST_F(PeripheralAgentsTest, TheQtfOutOfServiceLogsEveryAgentOutAndADataResetOnlyTheVoiceMRD) {
    auto loggedIn = [&](const char* number, int32_t id) {
        Agent* agent = Add(number, id);
        Entry(*agent, kVoiceMRD, as::READY);
        Member(*agent, id + 1000, kVoiceMRD, 33, as::READY);
        Entry(*agent, 5, as::ACTIVE);
        Member(*agent, id + 2000, 5, 34, as::ACTIVE);
        return agent;
    };
    Agent* first = loggedIn("1001", 5001);
    Agent* second = loggedIn("1002", 5002);
    // A voice membership with a reason, an interrupted state and a task in progress: the data reset takes it
    // back to its initial state; the other domain's membership keeps its state.
    AgentSkillGroup* voiceMembership = first->GetMRDListEntry(kVoiceMRD)->GetSkillGroup(0);
    ASSERT_NE(voiceMembership, nullptr);
    voiceMembership->SetReasonCode(7);
    voiceMembership->SaveStateWhenInterrupted();
    voiceMembership->IncrementNumTasksInProgress();
    AgentSkillGroup* otherMembership = first->GetMRDListEntry(5)->GetSkillGroup(0);
    ASSERT_NE(otherMembership, nullptr);
    GetPeripheralAgentServices().ResetVoiceDomains(*peripheral, 1);
    for (Agent* agent : {first, second}) {
        EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::LOGOUT);
        EXPECT_EQ(agent->GetMRDListEntry(5)->GetState(), as::ACTIVE);
    }
    EXPECT_EQ(voiceMembership->GetState(), as::LOGOUT);
    EXPECT_EQ(voiceMembership->GetReasonCode(), 0);
    EXPECT_EQ(voiceMembership->GetStateWhenInterrupted(), as::NOT_ACTIVE);
    EXPECT_EQ(voiceMembership->GetNumTasksInProgress(), 0);
    EXPECT_EQ(voiceMembership->GetLoginTime(), 0u);
    EXPECT_EQ(otherMembership->GetState(), as::ACTIVE);
    GetPeripheralAgentServices().LogoutAllAgents(*peripheral, 50002);
    for (Agent* agent : {first, second}) {
        EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::LOGOUT);
        EXPECT_EQ(agent->GetMRDListEntry(5)->GetState(), as::LOGOUT);
    }
    // An agent without its voice entry is traced and skipped.
    first->DeleteMRDListEntry(kVoiceMRD);
    GetPeripheralAgentServices().ResetVoiceDomains(*peripheral, 1);
    EXPECT_TRUE(Traced("Peripheral::ResetPeripheralDataObjects - voice MRD not found on PID:5000!"));
}

TEST_F(PeripheralAgentsTest, PendingMediaLoginsAreFoundByMRDAndAgent) {
    MediaLoginRequest first;
    MediaLoginRequest sameBucket;
    MediaAgentInitRequest otherMRD;
    first.m_AgentSkillTargetID = 5001;
    first.m_MRDID = 5;
    sameBucket.m_AgentSkillTargetID = 5001 + PeripheralAgents::kBuckets;
    sameBucket.m_MRDID = 5;
    otherMRD.m_AgentSkillTargetID = 5001;
    otherMRD.m_MRDID = 6;
    for (MediaLoginBase* request : std::initializer_list<MediaLoginBase*>{&first, &sameBucket, &otherMRD})
        GetPendingMediaLogins().AddPendingMediaLogin(*peripheral, *request);
    EXPECT_EQ(agents->FindPendingMediaLogin(5, 5001), &first);
    EXPECT_EQ(agents->FindPendingMediaLogin(5, 5001 + PeripheralAgents::kBuckets), &sameBucket);
    EXPECT_EQ(agents->FindPendingMediaLogin(6, 5001), &otherMRD);
    EXPECT_EQ(agents->FindPendingMediaLogin(7, 5001), nullptr);
    for (MediaLoginBase* request : std::initializer_list<MediaLoginBase*>{&first, &sameBucket, &otherMRD})
        agents->HashOutPendingMediaLogin(*request);
    EXPECT_EQ(agents->FindPendingMediaLogin(5, 5001), nullptr);
    EXPECT_FALSE(first.m_QueueElement.IsLinked());
}

// ---- the QTF's agent state batches ----

void PutWord(std::vector<uint8_t>& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

void PutFloating(std::vector<uint8_t>& out, const std::string& text) {
    const size_t size = (text.size() + 6) & ~size_t{3};
    out.push_back(static_cast<uint8_t>(text.size()));
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + size - 2 - text.size(), 0);
}

struct StateRec {
    int32_t group;
    int32_t state;
    int32_t duration;
    int32_t reason;
    std::string number;
    std::string extension;
    std::vector<int32_t> lines = {};
    int32_t currentLine = -1;
    int32_t networkTargetID = -1;
};

std::vector<uint8_t> StateBytes(const StateRec& r) {
    std::vector<uint8_t> out;
    for (int32_t v : {r.group, r.state, r.duration, r.currentLine, static_cast<int32_t>(r.lines.size() / 5),
                      r.reason, r.networkTargetID})
        PutWord(out, v);
    PutFloating(out, r.number);
    PutFloating(out, r.extension);
    for (int32_t v : r.lines) PutWord(out, v);
    return out;
}

// A type-4 body after the peripheral id: the count, then the records.
std::vector<uint8_t> StateBatch(const std::vector<StateRec>& records, int32_t count = -1) {
    std::vector<uint8_t> out;
    PutWord(out, count >= 0 ? count : static_cast<int32_t>(records.size()));
    for (const StateRec& r : records) {
        const std::vector<uint8_t> bytes = StateBytes(r);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<uint8_t> DeviceBatch(const std::vector<std::vector<std::string>>& records) {
    std::vector<uint8_t> out;
    PutWord(out, static_cast<int32_t>(records.size()));
    for (const auto& r : records) {
        out.push_back(0x5A);
        for (const std::string& text : r) PutFloating(out, text);
    }
    return out;
}

struct TraceRecords : AgentStateTraceRecords {
    std::vector<std::string> records;
    void SendAgentStateTrace(PeripheralBase&, Agent& agent, const AgentStateTraceRecord& r) override {
        records.push_back(std::to_string(agent.GetSkillTargetID()) +
                          " sg=" + std::to_string(r.skillGroupNumber) + " ev=" + std::to_string(r.eventCode) +
                          " st=" + std::to_string(r.state) + " rc=" + std::to_string(r.reason) +
                          " dir=" + std::to_string(r.direction));
    }
};

struct EventBuffers : CTIAgentEventBuffer {
    // Per agent event: agent skill target id, MRD state, requested state, skill-group number.
    std::vector<std::string> events;
    bool AppendAgentEventRecord(int32_t, const std::vector<uint8_t>& record) override {
        auto u16 = [&](size_t at) { return static_cast<int32_t>(record[at] | (record[at + 1] << 8)); };
        auto i32 = [&](size_t at) { return static_cast<int32_t>(platform::LoadU32(record.data() + at)); };
        events.push_back(std::to_string(i32(20)) + " req=" + std::to_string(u16(6)) +
                         " mrd=" + std::to_string(u16(8)) + " sg=" + std::to_string(i32(32)));
        return true;
    }
};

MediaLoginRequestRef Request(int32_t invokeID) {
    MediaLoginRequestRef request;
    request.invokeID = invokeID;
    return request;
}

struct Refusals : MediaLoginRefusal, SetAgentStateRefusal {
    std::vector<std::pair<int32_t, int32_t>> answers;
    void AnswerMediaLogin(PeripheralBase&, const MediaLoginRequestRef& request, int32_t error) override {
        answers.emplace_back(request.invokeID, error);
    }
    void AnswerSetAgentState(PeripheralBase&, int32_t invokeID, int32_t error) override {
        answers.emplace_back(invokeID, error);
    }
};

class AgentStateBatchTest : public PeripheralAgentsTest {
  protected:
    void SetUp() override {
        PeripheralAgentsTest::SetUp();
        SetAgentStateTraceRecords(&traces);
        SetCTIAgentEventBuffer(&buffers);
        SetCTICtrlBlockList(&ctiBlocks);
        ctiBlocks.blocks = {{true, 3, 9}};
        for (auto [number, stid] : {std::pair{12, 7001}, std::pair{13, 7002}}) {
            auto* group = new AgentGroupPerform;
            group->peripheralNumber = number;
            group->skillTargetID = stid;
            groups.emplace_back(group);
            agents->HashInAgentGroupPerform(*group);
        }
        ActivatePD();
    }
    void TearDown() override {
        for (auto& group : groups) agents->HashOutAgentGroupPerform(*group);
        SetCTICtrlBlockList(nullptr);
        SetCTIAgentEventBuffer(nullptr);
        SetAgentStateTraceRecords(nullptr);
        PeripheralAgentsTest::TearDown();
    }
    // A configured agent with configured (not logged in) memberships of skill groups 12 and 13.
    Agent* Configured(const char* number, int32_t id) {
        Agent* agent = Add(number, id);
        agent->AddSkillGroup(7001, kVoiceMRD, 12, true);
        agent->AddSkillGroup(7002, kVoiceMRD, 13, true);
        return agent;
    }
    bool Apply(const std::vector<uint8_t>& body) {
        return agents->UpdateAgentStateTable(body.data(), body.size());
    }
    // Every record sent since the last call, flushed first.
    std::vector<Record> Sent() {
        agents->FlushAgentStates();
        std::vector<Record> all;
        for (const SentMessage& message : output.sent)
            for (Record& r : Decode(message)) all.push_back(std::move(r));
        output.sent.clear();
        return all;
    }
    static std::string Join(const std::vector<Record>& records) {
        std::string text;
        for (const Record& r : records) {
            text += std::to_string(r.id) + ":";
            for (const std::string& e : r.elements) text += " " + e;
            text += "\n";
        }
        return text;
    }

    TraceRecords traces;
    EventBuffers buffers;
    CTICtrlBlockListRecord ctiBlocks;
    std::vector<std::unique_ptr<AgentGroupPerform>> groups;
};

TEST_F(AgentStateBatchTest, LoginReadyAndLogoutWriteTheGoldenElementsTracesAndCTIEvents) {
    Agent* agent = Configured("1001", 5001);
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    const std::string notReadyRealTime =
        "5001: 34=1 15=0 16=0 32=-1 33=-1 30='' 31='' 17=2 47=0 18=0 20=0 48=0 21=0 24=0 25=0 52=0 53='' "
        "22=0 "
        "23=0 28=0 46=0\n";
    struct Step {
        StateRec record;
        std::string elements;
        std::vector<std::string> traces;
        std::vector<std::string> events;
        int32_t voiceState;
    };
    const std::vector<Step> steps = {
        // Login to skill group 12 with extension 2001: the membership is activated NOT_READY.
        {{12, as::LOGIN, 0, 0, "1001", "2001"},
         "5001: 34=1 5=7001 9=7001 10=2 11=0 12=0 13=0 14=0 19='2001' 46=0\n" + notReadyRealTime,
         {"5001 sg=12 ev=1 st=0 rc=0 dir=0", "5001 sg=-1 ev=2 st=2 rc=0 dir=0"},
         {"5001 req=0 mrd=2 sg=12"},
         as::NOT_READY},
        // Ready; the extension "-1" changes nothing and writes no element 19.
        {{12, as::READY, 3, 0, "1001", "-1"},
         "5001: 34=1 9=7001 10=3 11=0 12=3 14=0 46=0\n"
         "5001: 34=1 15=0 16=0 32=-1 33=-1 30='' 31='' 17=3 47=1 18=0 20=0 48=0 21=0 24=0 25=0 52=0 53='' "
         "22=0 23=0 28=0 46=0\n",
         {"5001 sg=-1 ev=3 st=3 rc=0 dir=0"},
         {"5001 req=3 mrd=3 sg=12"},
         as::READY},
        // Logout as a whole: a removal group for the active membership, the trace record carries its number;
        // one CTI agent event, the record's own.
        {{-1, as::LOGOUT, 0, 7, "1001", "-1"},
         "5001: 34=1 9=7001 10=0 11=7 12=0 14=0 6=7001 46=0\n"
         "5001: 34=1 15=0 16=0 32=-1 33=-1 30='' 31='' 17=0 47=0 18=7 20=0 48=0 21=0 24=0 25=0 52=0 53='' "
         "22=0 23=0 28=0 46=0\n",
         {"5001 sg=12 ev=0 st=1 rc=7 dir=0"},
         {"5001 req=1 mrd=1 sg=12"},
         as::LOGOUT},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.record.state);
        traces.records.clear();
        buffers.events.clear();
        ASSERT_TRUE(Apply(StateBatch({step.record})));
        EXPECT_EQ(Join(Sent()), step.elements);
        EXPECT_EQ(traces.records, step.traces);
        EXPECT_EQ(buffers.events, step.events);
        EXPECT_EQ(voice->GetState(), step.voiceState);
    }
    EXPECT_EQ(agent->GetExtension(), "");
    EXPECT_FALSE(agent->FindSkillGroupByPeripheralNumberInMRD(12, voice)->IsActive());
    EXPECT_TRUE(Traced("AgentStateUpdate (DateTime="));
    EXPECT_TRUE(Traced("PID=5000 AGSTID=5001 Periph#=1001 Ext=2001 NR->AV[7001] Reason=0"));
}

// A voice logout releases the agent's device target, and the central controller hears of it once: in the
// logout's own record when an active membership writes it, else (the batch's logout took every membership
// out first) in a closed record of its own {34=1 27=target} before the real-time record.
// A record naming a network target the configuration does not know leaves the agent's own alone (no
// removal at the central controller); a known other one is answered with the removal of the agent's, which
// it keeps.
TEST_F(AgentStateBatchTest, OnlyAConfiguredNetworkTargetIsComparedWithTheAgents) {
    for (int32_t id : {9001, 9003}) {
        config_rows_test::Row row;
        row.I32(id).I32(1).I32(1).Str("").Str("");
        const uint8_t* cursor = row.bytes.data();
        config_rows::DeviceTargetConfigRecord target;
        ASSERT_TRUE(config_rows::DeviceTargetConfigRecord::Read(
            3, cursor, row.bytes.data() + row.bytes.size(), target, config_rows::DefaultRowReporter()));
        AddDeviceTarget(*block, target);
    }
    Agent* agent = Configured("1001", 5001);
    StateRec login{12, as::LOGIN, 0, 0, "1001", "2001"};
    login.networkTargetID = 9002;  // not configured: not taken
    ASSERT_TRUE(Apply(StateBatch({login})));
    EXPECT_EQ(agent->GetNetworkTargetID(), -1);
    EXPECT_EQ(Join(Sent()).find(" 26="), std::string::npos);
    StateRec ready{12, as::READY, 0, 0, "1001", "-1"};
    ready.networkTargetID = 9001;
    ASSERT_TRUE(Apply(StateBatch({ready})));
    ASSERT_EQ(agent->GetNetworkTargetID(), 9001);
    EXPECT_NE(Join(Sent()).find(" 26=9001 "), std::string::npos);

    const struct Case {
        const char* name;
        int32_t networkTargetID;
        bool removal;
    } cases[] = {
        {"unknown", 9002, false}, {"none", 0, false}, {"its own", 9001, false}, {"known other", 9003, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateRec update{12, as::READY, 5, 0, "1001", "-1"};
        update.networkTargetID = c.networkTargetID;
        ASSERT_TRUE(Apply(StateBatch({update})));
        const std::string sent = Join(Sent());
        EXPECT_EQ(sent.find(" 27=9001") != std::string::npos, c.removal) << sent;
        EXPECT_EQ(sent.find(" 26="), std::string::npos) << sent;
        EXPECT_EQ(agent->GetNetworkTargetID(), 9001);
    }
}

TEST_F(AgentStateBatchTest, AVoiceLogoutRemovesTheNetworkTargetAtTheCentralControllerOnce) {
    config_rows_test::Row row;
    row.I32(9001).I32(1).I32(1).Str("").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::DeviceTargetConfigRecord target;
    ASSERT_TRUE(config_rows::DeviceTargetConfigRecord::Read(3, cursor, row.bytes.data() + row.bytes.size(),
                                                            target, config_rows::DefaultRowReporter()));
    AddDeviceTarget(*block, target);
    Agent* agent = Configured("1001", 5001);
    StateRec login{12, as::LOGIN, 0, 0, "1001", "2001"};
    login.networkTargetID = 9001;
    ASSERT_TRUE(Apply(StateBatch({login})));
    ASSERT_EQ(agent->GetNetworkTargetID(), 9001);
    EXPECT_NE(Join(Sent()).find(" 26=9001 "), std::string::npos);

    ASSERT_TRUE(Apply(StateBatch({{-1, as::LOGOUT, 0, 7, "1001", "-1"}})));
    const std::vector<Record> records = Sent();
    int removals = 0;
    for (const Record& r : records)
        for (const std::string& e : r.elements) removals += e == "27=9001";
    EXPECT_EQ(removals, 1) << Join(records);
    ASSERT_EQ(records.size(), 3u) << Join(records);
    EXPECT_EQ(records[1].elements, (std::vector<std::string>{"34=1", "27=9001"}));
    EXPECT_EQ(agent->GetNetworkTargetID(), -1);
    EXPECT_EQ(FindDeviceTarget(*block, 9001)->GetAgent(), nullptr);

    // A later logout has no target left to remove.
    ASSERT_TRUE(Apply(StateBatch({{-1, as::LOGOUT, 0, 7, "1001", "-1"}})));
    EXPECT_EQ(Join(Sent()).find("27="), std::string::npos);
}

// An agent deleted while it holds a device target: the central controller is sent the target's removal in
// a record of its own (the voice MRD and element 27) before the target is released.
TEST_F(AgentStateBatchTest, DeletingAnAgentThatHoldsANetworkTargetRemovesItAtTheCentralController) {
    config_rows_test::Row row;
    row.I32(9001).I32(1).I32(1).Str("").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::DeviceTargetConfigRecord target;
    ASSERT_TRUE(config_rows::DeviceTargetConfigRecord::Read(3, cursor, row.bytes.data() + row.bytes.size(),
                                                            target, config_rows::DefaultRowReporter()));
    AddDeviceTarget(*block, target);
    Agent* agent = Configured("1001", 5001);
    StateRec login{12, as::LOGIN, 0, 0, "1001", "2001"};
    login.networkTargetID = 9001;
    ASSERT_TRUE(Apply(StateBatch({login})));
    ASSERT_EQ(agent->GetNetworkTargetID(), 9001);
    Sent();

    agents->RemoveAgent("1001");
    const std::vector<Record> records = Sent();
    int removals = 0;
    for (const Record& r : records)
        for (const std::string& e : r.elements) removals += e == "27=9001";
    EXPECT_EQ(removals, 1) << Join(records);
    bool own = false;
    for (const Record& r : records) own = own || r.elements == std::vector<std::string>{"34=1", "27=9001"};
    EXPECT_TRUE(own) << Join(records);
    EXPECT_EQ(FindDeviceTarget(*block, 9001)->GetAgent(), nullptr);
}

// An agent whose recorded team is gone leaves no team when it is deleted, and says so.
TEST_F(AgentStateBatchTest, DeletingAnAgentOfAMissingTeamIsTraced) {
    Agent* agent = Configured("1001", 5001);
    agent->SetAgentTeamID(44);
    agents->RemoveAgent("1001");
    EXPECT_TRUE(Traced("Agent::~Agent - AgentTeam:44 not found!"));
}

TEST_F(AgentStateBatchTest, UnknownAgentsAreSkippedAndAMissingVoiceEntrySkipsOnlyThatAgent) {
    Agent* first = Configured("1001", 5001);
    Agent* second = Configured("1002", 5002);
    Agent* broken = Configured("1003", 5003);
    broken->DeleteMRDListEntry(kVoiceMRD);
    ASSERT_TRUE(Apply(StateBatch({{12, as::LOGOUT, 0, 0, "9998", "-1"},
                                  {12, as::LOGIN, 0, 0, "9999", "-1"},
                                  {12, as::LOGIN, 0, 0, "1001", "-1"},
                                  {13, as::LOGIN, 0, 0, "1001", "-1"},
                                  {12, as::LOGIN, 0, 0, "1003", "-1"},
                                  {13, as::LOGIN, 0, 0, "1002", "-1"},
                                  {12, as::LOGIN, 0, 0, "", "-1"}})));
    EXPECT_FALSE(Traced("unknown peripheral number 9998"));
    EXPECT_TRUE(
        Traced("Received WBKR agent state update for agent with unknown peripheral number 9999.  Update "
               "will be ignored"));
    EXPECT_TRUE(Traced("Peripheral::UpdateAgentStateTable - voiceMRD not found on PID:5000!"));
    // Two records of one agent: two closed records, one voice update (one real-time record), one summary.
    const std::vector<Record> records = Sent();
    std::vector<int32_t> ids;
    for (const Record& r : records) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{5001, 5001, 5001, 5002, 5002}));
    EXPECT_EQ(TraceCount("AGSTID=5001 Periph#=1001 Ext= LO->NR[7001,7002] Reason=0"), 1);
    EXPECT_EQ(TraceCount("AGSTID=5002 Periph#=1002 Ext= LO->NR[7002] Reason=0"), 1);
    // The events of the agents applied are still sent, after the skipped one.
    EXPECT_EQ(buffers.events, (std::vector<std::string>{"5001 req=0 mrd=2 sg=12", "5001 req=0 mrd=2 sg=13",
                                                        "5002 req=0 mrd=2 sg=13"}));
    EXPECT_EQ(second->GetMRDListEntry(kVoiceMRD)->GetState(), as::NOT_READY);
    (void)first;
}

TEST_F(AgentStateBatchTest, ShortBodiesAreRefusedAndARecordPastTheEndDropsTheRest) {
    Configured("1001", 5001);
    Configured("1002", 5002);
    for (const std::vector<uint8_t>& body : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 0, 0},
                                             std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}}) {
        EXPECT_FALSE(Apply(body));
        EXPECT_FALSE(agents->UpdateAgentDeviceDataTable(body.data(), body.size()));
    }
    EXPECT_FALSE(agents->UpdateAgentStateTable(nullptr, 8));
    EXPECT_TRUE(
        Traced("Peripheral::UpdateAgentStateTable - body of 0 bytes on Peripheral 5000 is too short"));
    // The second record cut at every length short of whole: the first still applies, the second never.
    const std::vector<uint8_t> whole = StateBatch(
        {{12, as::LOGIN, 0, 0, "1001", "-1"}, {12, as::LOGIN, 0, 0, "1002", "2002", {0, 0, 1, 0, 12}}});
    const size_t firstEnd = 4 + StateBytes({12, as::LOGIN, 0, 0, "1001", "-1"}).size();
    for (size_t cut : {firstEnd, firstEnd + 3, firstEnd + 28, firstEnd + 33, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        Agent* agent = agents->FindAgentByPeripheralNumber("1002");
        std::vector<uint8_t> body(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_TRUE(Apply(body));
        EXPECT_TRUE(Traced("record 2 of 2 on Peripheral 5000 runs past the end of the message"));
        EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::LOGOUT);
        EXPECT_EQ(agent->GetExtension(), "");
    }
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1001")->GetMRDListEntry(kVoiceMRD)->GetState(),
              as::NOT_READY);
    // A count larger than a line list can hold is read as past the end, never allocated.
    std::vector<uint8_t> lines = StateBatch({{12, as::LOGIN, 0, 0, "1002", "-1"}});
    lines[4 + 16] = 0xFF;
    lines[4 + 17] = 0xFF;
    lines[4 + 18] = 0xFF;
    lines[4 + 19] = 0x7F;
    ASSERT_TRUE(Apply(lines));
    EXPECT_EQ(agents->FindAgentByPeripheralNumber("1002")->GetMRDListEntry(kVoiceMRD)->GetState(),
              as::LOGOUT);
}

TEST_F(AgentStateBatchTest, DeviceDataAddsATemporaryAgentAndSetsExtensionInstrumentAndTerminal) {
    agents->SetTemporaryIDRange(-100, -200);
    Agent* known = Configured("1001", 5001);
    const std::vector<uint8_t> body = DeviceBatch(
        {{"2002", "SEP2002;x", "1002", "T2"}, {"2001", "SEP2001", "1001", "T1"}, {"-1", "", "-1", ""}});
    ASSERT_TRUE(agents->UpdateAgentDeviceDataTable(body.data(), body.size()));
    Agent* added = agents->FindAgentByPeripheralNumber("1002");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetSkillTargetID(), -100);
    EXPECT_FALSE(added->IsConfigured());
    EXPECT_EQ(added->GetExtension(), "2002");
    EXPECT_EQ(added->GetTerminalName(), "T2");
    EXPECT_EQ(known->GetExtension(), "2001");
    EXPECT_EQ(agents->FindAgentInstrument("SEP2001"), known);
    EXPECT_TRUE(
        Traced("Peripheral::UpdateAgentDeviceDataTable - Invalid Agent Peripheral Number -1 specified on "
               "Peripheral 5000."));
    EXPECT_EQ(Join(Sent()), "-100: 45='1002' 34=1 19='2002' 46=0\n5001: 34=1 19='2001' 46=0\n");
}

// Without a temporary id to give (no range yet, or a range used up) an unknown agent's device data are
// dropped with a trace: no agent of id -1 is added and no record of one reaches the central controller.
// A known agent of the same batch is still updated.
TEST_F(AgentStateBatchTest, DeviceDataOfAnUnknownAgentWithoutATemporaryIDAreDropped) {
    for (const bool exhausted : {false, true}) {
        SCOPED_TRACE(exhausted ? "range used up" : "no range");
        if (exhausted) agents->SetTemporaryIDRange(-100, -100);
        Agent* known = Configured(exhausted ? "1011" : "1001", exhausted ? 5011 : 5001);
        const char* first = exhausted ? "1012" : "1002";
        const char* second = exhausted ? "1013" : "1003";
        const std::vector<uint8_t> body =
            DeviceBatch({{"2002", "SEP2002", first, "T2"},
                         {"2003", "SEP2003", second, "T3"},
                         {"2001", "SEP2001", known->GetPeripheralNumber(), "T1"}});
        ASSERT_TRUE(agents->UpdateAgentDeviceDataTable(body.data(), body.size()));
        // A range of one id gives it to the first unknown agent only.
        EXPECT_EQ(agents->FindAgentByPeripheralNumber(first) != nullptr, exhausted);
        EXPECT_EQ(agents->FindAgentByPeripheralNumber(second), nullptr);
        EXPECT_TRUE(Traced(std::string("Peripheral::UpdateAgentDeviceDataTable - No temporary agent ID for "
                                       "Agent PeripheralNumber ") +
                           second + " on Peripheral 5000: its device data are dropped."));
        EXPECT_EQ(known->GetExtension(), "2001");
        for (const Record& record : Sent()) EXPECT_NE(record.id, -1);
    }
}

TEST_F(AgentStateBatchTest, AssignedCallsMakeTheAgentTalkingExceptOnNonACDLines) {
    Agent* agent = Configured("1001", 5001);
    ASSERT_TRUE(
        Apply(StateBatch({{12, as::LOGIN, 0, 0, "1001", "2001"}, {12, as::READY, 0, 0, "1001", "-1"}})));
    Sent();
    traces.records.clear();
    EXPECT_EQ(agents->AssignAgentCall(*agent, 0, 11, 12, 0, false, 7), 11);
    EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::READY);
    EXPECT_EQ(agents->AssignAgentCall(*agent, 0, 0, 13, 0, true, 7), 0);
    EXPECT_FALSE(
        agent->FindSkillGroupByPeripheralNumberInMRD(13, agent->GetMRDListEntry(kVoiceMRD))->IsActive());
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    const AgentConnectionID connection(900, "2001", 1);
    EXPECT_EQ(agents->AssignAgentCall(*agent, 0, 0, 12, 0, false, 7, &connection, true), 0);
    info->PeekGlobalObject()->SetDisplayAgentChanges(0);
    EXPECT_TRUE(
        Traced("AssignAgentCall: PID=5000 AGID=5001 Periph#=1001 LineHandle=0 LineType=0 "
               "Conn(CID=900,Dev=2001,DevType=DYNAMIC) SG#=12 shadow=0 CTI=1 AgentObj=0x"));
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    EXPECT_EQ(voice->GetState(), as::TALKING);
    EXPECT_EQ(voice->GetNumTasksInProgress(), 1);
    const std::vector<Record> records = Sent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].elements[0], "34=1");
    EXPECT_NE(std::find(records[0].elements.begin(), records[0].elements.end(), "17=4"),
              records[0].elements.end());
    // The line carries no service (-1): the talking agent's record says none (16=0), never -1; a line
    // with a service gives its id.
    auto service = [](const Record& r) {
        for (const std::string& e : r.elements)
            if (e.rfind("16=", 0) == 0) return e;
        return std::string();
    };
    EXPECT_EQ(service(records[0]), "16=0");
    const int32_t key[2] = {150, 77};
    agent->GetInstrument()->SetCallData(AgentConnectionID(900, "2001", 0), 0, 0, 12, false, false, false,
                                        8123, key, 7);
    agents->SendAgentRealTimeAndState(*agent, kVoiceMRD);
    const std::vector<Record> again = Sent();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(service(again[0]), "16=8123");
}

TEST_F(AgentStateBatchTest, LoginLimitsAdmitRefuseAndReportTheCrossings) {
    Refusals refusals;
    SetMediaLoginRefusal(&refusals);
    SetSetAgentStateRefusal(&refusals);
    // Checking is off while either limit is 0.
    peripheral->SetAgentLoginLimits(0, 10);
    EXPECT_TRUE(agents->IsAgentLoginAllowed(0));
    EXPECT_FALSE(agents->RejectMediaLoginIfOverLimit(Request(1), 0));
    peripheral->SetAgentLoginLimits(10, 10);
    // Agents log in one by one (one membership each): the count crosses the limit upwards once.
    std::vector<Agent*> all;
    for (int i = 0; i < 11; ++i) {
        Agent* agent = Configured(std::to_string(2000 + i).c_str(), 6000 + i);
        all.push_back(agent);
        if (i == 9) {
            // 9 logged on and one login pending: a new agent is refused, an exempt one admitted.
            agents->UpdatePendingAgentLoginRequests(1);
            EXPECT_FALSE(agents->IsAgentLoginAllowed(0));
            EXPECT_TRUE(agents->RejectMediaLoginIfOverLimit(Request(77), 0));
            EXPECT_FALSE(agents->RejectMediaLoginIfOverLimit(Request(78), 1));
            EXPECT_TRUE(agents->RejectSetAgentStateIfOverLimit(79, 0));
            EXPECT_FALSE(agents->RejectSetAgentStateIfOverLimit(80, 1));
            agents->UpdatePendingAgentLoginRequests(-1);
        }
        ASSERT_TRUE(Apply(StateBatch({{12, as::LOGIN, 0, 0, std::to_string(2000 + i), "-1"}})));
        // A second membership of the same agent changes nothing.
        ASSERT_TRUE(Apply(StateBatch({{13, as::LOGIN, 0, 0, std::to_string(2000 + i), "-1"}})));
        EXPECT_EQ(agents->GetLoggedOnAgentsCount(), i + 1);
    }
    EXPECT_EQ(refusals.answers, (std::vector<std::pair<int32_t, int32_t>>{{77, 34}, {79, 52}}));
    EXPECT_EQ(agents->GetAgentQueuePairCount(), 22);
    // 11 to 9: the limit is left once.
    for (int i : {10, 9})
        ASSERT_TRUE(Apply(StateBatch({{-1, as::LOGOUT, 0, 0, std::to_string(2000 + i), "-1"}})));
    EXPECT_EQ(agents->GetLoggedOnAgentsCount(), 9);
    EXPECT_EQ(agents->GetAgentQueuePairCount(), 18);
    int reached = 0;
    int left = 0;
    for (uint32_t id : ReportedIds()) {
        reached += id == PeripheralAgents::kEventAgentLimitReached ? 1 : 0;
        left += id == PeripheralAgents::kEventAgentLimitLeft ? 1 : 0;
    }
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(left, 1);
    // Counts never go below 0.
    agents->UpdateAgentQueuePairCount(-100);
    agents->UpdatePendingAgentLoginRequests(-5);
    agents->UpdateLoggedOnAgentsCount(-1, nullptr, nullptr);
    EXPECT_EQ(agents->GetAgentQueuePairCount(), 0);
    EXPECT_EQ(agents->GetPendingAgentLoginRequests(), 0);
    SetSetAgentStateRefusal(nullptr);
    SetMediaLoginRefusal(nullptr);
}

// qvo-tdm keeps the limits of its configuration but neither counts logins nor refuses them nor reports the
// crossings: its duplex partner, which receives no counters, decides every login the same way.
TEST_F(AgentStateBatchTest, TheTDMFormNeitherCountsNorRefusesLogins) {
    PeripheralAgents::SetTVLFlavour(false);
    Refusals refusals;
    SetMediaLoginRefusal(&refusals);
    peripheral->SetAgentLoginLimits(1, 1);
    for (int i = 0; i < 2; ++i) {
        Configured(std::to_string(2000 + i).c_str(), 6000 + i);
        ASSERT_TRUE(Apply(StateBatch({{12, as::LOGIN, 0, 0, std::to_string(2000 + i), "-1"}})));
    }
    agents->UpdatePendingAgentLoginRequests(1);
    EXPECT_EQ(agents->GetLoggedOnAgentsCount(), 0);
    EXPECT_EQ(agents->GetAgentQueuePairCount(), 0);
    EXPECT_EQ(agents->GetPendingAgentLoginRequests(), 0);
    EXPECT_TRUE(agents->IsAgentLoginAllowed(0));
    EXPECT_FALSE(agents->RejectMediaLoginIfOverLimit(Request(77), 0));
    EXPECT_TRUE(refusals.answers.empty());
    for (uint32_t id : ReportedIds()) EXPECT_NE(id, PeripheralAgents::kEventAgentLimitReached);
    SetMediaLoginRefusal(nullptr);
    PeripheralAgents::SetTVLFlavour(true);
}

TEST_F(AgentStateBatchTest, InvokeIdsReachTheCentralSideAndTheRouter) {
    Agent* agent = Configured("1001", 5001);
    agents->ProcessASInvokeIDReceivedInd(4711, 9);
    EXPECT_TRUE(Traced(
        "Peripheral::ProcessASInvokeIDReceivedInd - No agent found with agent skill target id '4711'"));
    agents->ProcessASInvokeIDReceivedInd(5001, 9);
    EXPECT_EQ(Join(Sent()), "5001: 41=9\n");
    ASSERT_TRUE(
        Apply(StateBatch({{12, as::LOGIN, 0, 0, "1001", "2001"}, {12, as::READY, 0, 0, "1001", "-1"}})));
    ASSERT_EQ(agents->AssignAgentCall(*agent, 0, 0, 12, 0, false, 7), 0);
    Sent();
    // While TALKING the active call's invoke id goes once, then it is forgotten.
    agent->SetActiveCallInvokeID(33);
    agents->UpdateActiveInvokeIDToRouter(*agent, kVoiceMRD);
    agents->UpdateActiveInvokeIDToRouter(*agent, kVoiceMRD);
    agents->UpdateActiveInvokeIDToRouter(*agent, 7);
    EXPECT_TRUE(
        Traced("Peripheral::UpdateActiveInvokeIDToRouter - MRD not found for the domain ID 7 for Agent "
               "(1001-2001)"));
    EXPECT_EQ(Join(Sent()), "5001: 34=1 9=0 49=33 46=0\n5001: 34=1 9=0 46=0\n");
}

// The QTF's real-time skill-group records reach the statistics object of their key (priority << 24 |
// peripheral number); an unknown key raises its event with the key and the peripheral id; a record the
// message does not hold whole ends the batch.
TEST_F(AgentStateBatchTest, RealTimeSkillGroupRecordsReachTheirStatisticsObject) {
    auto record = [](int32_t number, int16_t priority, int32_t firstCounter) {
        std::vector<uint8_t> bytes(PeripheralAgents::kRTAgentGroupRecordBytes, 0);
        platform::StoreU32(bytes.data() + 24, static_cast<uint32_t>(number));
        platform::StoreU16(bytes.data() + 28, static_cast<uint16_t>(priority));
        platform::StoreU32(bytes.data() + 64, static_cast<uint32_t>(firstCounter));
        return bytes;
    };
    std::vector<uint8_t> body;
    for (const auto& r : {record(13, 0, 5), record(12, 1, 6), record(12, 0, 7)})
        body.insert(body.end(), r.begin(), r.end());
    EXPECT_EQ(agents->ProcessRTAgentGroupRecords(body.data(), body.size(), 3), 2);
    EXPECT_EQ(statistics.realTime, (std::vector<std::pair<int32_t, int32_t>>{{7002, 5}, {7001, 7}}));
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), PeripheralAgents::kEventUnknownRTAgentGroup), 1);
    // A count beyond the bytes: the records that fit are applied, the rest dropped with a trace.
    statistics.realTime.clear();
    EXPECT_EQ(agents->ProcessRTAgentGroupRecords(body.data(), body.size() - 1, 3), 1);
    EXPECT_TRUE(Traced("record 3 of 3 on Peripheral 5000 runs past the end of the message"));
    EXPECT_EQ(agents->ProcessRTAgentGroupRecords(nullptr, 0, 2), 0);
}

// With duplicate suppression on, an unknown real-time skill group that comes again with the QTF's next
// message within the window is reported once, and again once the window has run out.
TEST_F(AgentStateBatchTest, AnUnknownRealTimeSkillGroupIsReportedOncePerSuppressionWindow) {
    LNQ::SetEnabled(1);
    std::vector<uint8_t> body(PeripheralAgents::kRTAgentGroupRecordBytes, 0);
    platform::StoreU32(body.data() + 24, 99u);
    auto reported = [this] {
        const std::vector<uint32_t> ids = ReportedIds();
        return std::count(ids.begin(), ids.end(), PeripheralAgents::kEventUnknownRTAgentGroup);
    };
    EXPECT_EQ(agents->ProcessRTAgentGroupRecords(body.data(), body.size(), 1), 0);
    Now(At(9, 0) + 30 * 10000000ull);
    agents->ProcessRTAgentGroupRecords(body.data(), body.size(), 1);
    EXPECT_EQ(reported(), 1);
    Now(At(9, 1));
    agents->ProcessRTAgentGroupRecords(body.data(), body.size(), 1);
    EXPECT_EQ(reported(), 2);
}

// A record raised inside the process applies only TALKING and HOLD; a current line of -1 keeps the agent's
// own line (traced); the membership's state, the voice task counts and the real-time record follow, and
// one CTI agent event is sent.
TEST_F(AgentStateBatchTest, ASingleRecordFromInsideTheProcessAppliesOnlyTalkingAndHold) {
    Agent* agent = Configured("1001", 5001);
    ASSERT_TRUE(
        Apply(StateBatch({{12, as::LOGIN, 0, 0, "1001", "2001"}, {12, as::READY, 0, 0, "1001", "-1"}})));
    Sent();
    buffers.events.clear();
    agent_batch::AgentStateRecord record;
    record.skillGroupNumber = 12;
    record.peripheralNumber = "1001";
    record.extension = "-1";
    for (const int32_t refused : {as::READY, as::NOT_READY, as::LOGOUT}) {
        record.state = refused;
        EXPECT_FALSE(agents->QVOUpdateAgentState(record));
    }
    record.peripheralNumber = "9999";
    record.state = as::TALKING;
    EXPECT_FALSE(agents->QVOUpdateAgentState(record));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(buffers.events.empty());
    EXPECT_EQ(agent->GetMRDListEntry(kVoiceMRD)->GetState(), as::READY);

    agent->SetCurrentLine(2);
    record.peripheralNumber = "1001";
    record.currentLine = -1;
    record.duration = 4;
    ASSERT_TRUE(agents->QVOUpdateAgentState(record));
    EXPECT_TRUE(
        Traced("Peripheral::GetAgentCurrentLine - AgentStateUpdate CurLine is -1. Setting agent line to 2 "));
    MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
    EXPECT_EQ(voice->GetState(), as::TALKING);
    EXPECT_EQ(voice->GetNumTasksInProgress(), 1);
    const std::vector<Record> records = Sent();
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> head(records[0].elements.begin(), records[0].elements.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"9=7001", "10=4", "11=0", "12=4", "14=0", "34=1"}));
    EXPECT_EQ(buffers.events, (std::vector<std::string>{"5001 req=4 mrd=4 sg=12"}));
    // HOLD is taken too.
    record.state = as::HOLD;
    EXPECT_TRUE(agents->QVOUpdateAgentState(record));
    EXPECT_EQ(voice->GetState(), as::HOLD);
}

// The lines of a single record reach the agent's instrument as a batch's do, with the same trace.
TEST_F(AgentStateBatchTest, ASingleRecordsLinesAreTracedAsABatchsAre) {
    Agent* agent = Configured("1001", 5001);
    ASSERT_TRUE(
        Apply(StateBatch({{12, as::LOGIN, 0, 0, "1001", "2001"}, {12, as::READY, 0, 0, "1001", "-1"}})));
    Sent();
    ASSERT_NE(agent->GetInstrument(), nullptr);
    agent_batch::AgentStateRecord record;
    record.skillGroupNumber = 12;
    record.state = as::TALKING;
    record.currentLine = 0;
    record.peripheralNumber = "1001";
    record.extension = "-1";
    record.numLines = 1;
    record.lines = {0, 0, 1, 4, 12};  // handle, type ACDIN, state TLK, duration, skill group
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    LnqSetTraceMask(0x2);
    const bool applied = agents->QVOUpdateAgentState(record);
    LnqSetTraceMask(0);
    info->PeekGlobalObject()->SetDisplayAgentChanges(0);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(
        Traced("UpdateInstruments: PID=5000 AGSTID=5001 Periph#=1001 Ext=2001 SG#=12(0xC) InstObj=0x"));
    const AgentLine* line = agent->GetInstrument()->GetLineByIndex(0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLineState(), 1);
    Sent();
}

// A voice logout drops the agent's precision-queue memberships of the voice domain (qvo-tvl); qvo-tdm keeps
// them.
TEST_F(AgentStateBatchTest, AVoiceLogoutDropsThePrecisionQueueMemberships) {
    for (const bool tvl : {true, false}) {
        SCOPED_TRACE(tvl);
        PeripheralAgents::SetTVLFlavour(tvl);
        Agent* agent = Configured("1001", 5001);
        agent->FindSkillGroupByPeripheralNumberInMRD(13, agent->GetMRDListEntry(kVoiceMRD))
            ->SetPQSkillGroup(44);
        ASSERT_TRUE(
            Apply(StateBatch({{12, as::LOGIN, 0, 0, "1001", "-1"}, {13, as::LOGIN, 0, 0, "1001", "-1"}})));
        ASSERT_TRUE(Apply(StateBatch({{-1, as::LOGOUT, 0, 0, "1001", "-1"}})));
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        EXPECT_EQ(voice->GetState(), as::LOGOUT);
        EXPECT_NE(agent->FindSkillGroupByPeripheralNumberInMRD(12, voice), nullptr);
        EXPECT_EQ(agent->FindSkillGroupByPeripheralNumberInMRD(13, voice) == nullptr, tvl);
        agents->RemoveAgent("1001");
        Sent();
    }
    PeripheralAgents::SetTVLFlavour(true);
}

// A terminal's record goes to every CTI server as a table-14 update: the golden bytes of an add, and a
// removal as operation 2.
TEST_F(PeripheralAgentsTest, TerminalRecordsReachEveryCTIServerAsTable14Updates) {
    CtiServers servers;
    SetCtiConfigTargets(&servers);
    const std::vector<uint8_t> add = TerminalRecord(1, 1, 4, {"T01", "SIP", "4711"});
    ASSERT_TRUE(agents->UpdateTerminalExtension(add.data(), add.size()));
    const std::vector<uint8_t> remove = TerminalRecord(0, 0, 0, {"T01", ""});
    ASSERT_TRUE(agents->UpdateTerminalExtension(remove.data(), remove.size()));
    ASSERT_EQ(servers.sent.size(), 4u);
    // clang-format off
    const std::vector<uint8_t> golden = {
        3, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // CTI 3, add, table 14, 1 entry, 1
        0x88, 0x13, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,         // PID 5000, reserved, type 4, 1 address
        3, 0, 'T', '0', '1', 0, 0, 0, 3, 0, 'S', 'I', 'P', 0, 0, 0,   // name, type name
        4, 0, '4', '7', '1', '1', 0, 0};                              // the address
    // clang-format on
    EXPECT_EQ(servers.sent[0].first, 3);
    EXPECT_EQ(servers.sent[0].second, golden);
    EXPECT_EQ(servers.sent[1].first, 4);
    EXPECT_EQ(servers.sent[2].second[4], 2);  // the removal
    SetCtiConfigTargets(nullptr);
}

struct StateReloads : CtiAgentStateReload {
    std::vector<std::string> sent;
    void ProcessCTIGetAgentStateResp(int32_t ctiNumber, int32_t invokeID, Peripheral&, Agent& agent,
                                     int32_t mrdID, const std::string& unique) override {
        sent.push_back(std::to_string(ctiNumber) + " " + std::to_string(invokeID) + " " +
                       std::to_string(agent.GetSkillTargetID()) + " " + std::to_string(mrdID) + " " + unique);
    }
};

// A CTI server that reloads hears the voice state of every agent logged in to voice, nobody else.
TEST_F(PeripheralAgentsTest, AReloadingCTIServerHearsTheAgentsLoggedInToVoice) {
    StateReloads reloads;
    SetCtiAgentStateReload(&reloads);
    const std::pair<int32_t, int32_t> agentsAndStates[] = {
        {5001, as::READY}, {5002, as::LOGOUT}, {5003, as::UNKNOWN}, {5004, as::TALKING}};
    for (auto [id, state] : agentsAndStates) {
        Agent* agent = Add(std::to_string(id - 4000).c_str(), id);
        agent->SetCTIUniqueInstanceID("u" + std::to_string(id));
        Entry(*agent, kVoiceMRD, state);
    }
    Add("1005", 5005)->DeleteMRDListEntry(kVoiceMRD);
    EXPECT_EQ(agents->ReloadCTIAgentStates(3), 2);
    std::sort(reloads.sent.begin(), reloads.sent.end());
    EXPECT_EQ(reloads.sent, (std::vector<std::string>{"3 -1 5001 1 u5001", "3 -1 5004 1 u5004"}));
    SetCtiAgentStateReload(nullptr);
}

// A surviving call's party binds the agent's line again unless it is an alerting source (client type 1),
// a handle beyond 10 or line type 3; the real-time record and element 45 come in every case.
TEST_F(AgentStateBatchTest, ARecoveredCallPartyBindsTheLineAgain) {
    struct Case {
        const char* name;
        bool source;
        int32_t connectionState;
        int32_t handle;
        int32_t lineType;
        bool bound;
    };
    const Case cases[] = {
        {"destination party", false, 3, 1, 0, true},
        {"alerting source on client type 1", true, 2, 1, 0, false},
        {"connected source", true, 3, 1, 1, true},
        {"handle 11", false, 3, 11, 0, false},
        {"line type 3", false, 3, 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent* agent = Configured("1001", 5001);
        RecoveredCallParty party;
        party.callID = 300;
        party.deviceID = "2001";
        party.sourceConnection = c.source;
        party.localConnectionState = c.connectionState;
        party.skillGroupNumber = 12;
        party.lineHandle = c.handle;
        party.lineType = c.lineType;
        RecoveredCallValues call;
        call.callType = 7;
        call.serviceSkillTargetID = 8123;
        call.routerCallKey[0] = 150;
        call.routerCallKey[1] = 77;
        agents->AssociateAgentWithRecoveredCall(party, *agent, call);
        AgentLine* line = agent->GetInstrument()->FindLineByConnection(AgentConnectionID(300, "2001", 0));
        EXPECT_EQ(line != nullptr, c.bound);
        if (line != nullptr) {
            EXPECT_EQ(line->GetServiceSkillTargetID(), 8123);
            EXPECT_EQ(line->GetRouterCallKey(), 77);
            EXPECT_EQ(line->GetLineCallType(), c.source ? -1 : 7);
            EXPECT_EQ(line->IsCallReceivedOnLine(), !c.source);
        }
        // The membership of skill group 12 was activated and announced; the record ends with element 45.
        const std::vector<Record> records = Sent();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].elements.front(), "5=7001");
        EXPECT_EQ(records[0].elements.back(), "45='1001'");
        agents->RemoveAgent("1001");
    }
}

// At a session initialisation a non-voice membership's logged-on time that its state times miss is booked
// as NOT_ACTIVE, once; MRDs outside the path and the voice MRD are left alone.
TEST_F(AgentStateBatchTest, UnaccountedTimeAtSessionInitIsBookedAsNotActiveOnce) {
    Now(At(9, 0, 0));
    Agent* agent = Add("1001", 5001);
    Entry(*agent, 5, as::READY);
    AgentSkillGroup* membership = Member(*agent, 7005, 5, 21, as::READY);
    membership->SetLoginTime(At(8, 59, 0));
    membership->SetStateInitTime(At(8, 59, 30));
    EXPECT_EQ(agents->AccountNotActiveTimeAtSessionInit(*agent, {6}), 0);
    EXPECT_EQ(agents->AccountNotActiveTimeAtSessionInit(*agent, {1, 5}), 1);
    EXPECT_EQ(membership->GetState(), as::READY);
    EXPECT_EQ(agents->AccountNotActiveTimeAtSessionInit(*agent, {5}), 0);
}

// qvo-tdm books the unaccounted time of every non-voice MRD entry, whatever MRDs the path serves.
TEST_F(AgentStateBatchTest, TheTdmSessionInitBooksEveryNonVoiceMRDWhateverThePath) {
    struct Flavour {
        Flavour() { Agent::SetTDMMembers(true); }
        ~Flavour() { Agent::SetTDMMembers(false); }
    } flavour;
    Now(At(9, 0, 0));
    Agent* agent = Add("1001", 5001);
    Entry(*agent, 5, as::READY);
    AgentSkillGroup* membership = Member(*agent, 7005, 5, 21, as::READY);
    membership->SetLoginTime(At(8, 59, 0));
    membership->SetStateInitTime(At(8, 59, 30));
    EXPECT_EQ(agents->AccountNotActiveTimeAtSessionInit(*agent, {6}), 1);
    EXPECT_EQ(membership->GetState(), as::READY);
    EXPECT_EQ(agents->AccountNotActiveTimeAtSessionInit(*agent, {}), 0);
    agents->RemoveAgent("1001");
}

// A KVQ media login meets the login limits before anything else: over the limit an agent that is logged
// on nowhere is refused with 34 (the default answer is a MEDIA_LOGIN_RESP on the KVQ channel), an agent
// already logged on elsewhere is admitted. The request goes to its agent's peripheral whatever peripheral
// id it carries; one for an agent that is not known is answered with 2; one cut short is dropped.
TEST_F(AgentStateBatchTest, AKVQMediaLoginMeetsTheLoginLimitsFirst) {
    peripheral->SetAgentLoginLimits(1, 1);
    Configured("1001", 5001);
    ASSERT_TRUE(Apply(StateBatch({{12, as::LOGIN, 0, 0, "1001", "-1"}})));
    ASSERT_EQ(agents->GetLoggedOnAgentsCount(), 1);
    Agent* second = Configured("1002", 5002);
    Entry(*second, 5, as::LOGOUT);
    auto image = [](int32_t invokeID, int32_t agentID, int32_t peripheralID) {
        KVQMsg request(kKVQMediaLoginReq);
        request.SetInt(KVQField::InvokeID, invokeID);
        request.SetInt(KVQField::ClientInvokeID, 5);
        request.SetInt(KVQField::MRDID, 5);
        request.SetInt(KVQField::HZXAgentID, agentID);
        request.SetInt(KVQField::PeripheralID, peripheralID);
        request.SetUniqueInstanceID("desk-1");
        std::vector<uint8_t> bytes(static_cast<size_t>(request.GetLength()));
        request.Serialize(bytes.data());
        return bytes;
    };
    Refusals refusals;
    SetMediaLoginRefusal(&refusals);
    const std::vector<uint8_t> refused = image(77, 5002, 5000);
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    EXPECT_EQ(agents->ProcessKVQMediaLoginReq(refused.data(), refused.size()), 34);
    info->PeekGlobalObject()->SetDisplayAgentChanges(0);
    EXPECT_TRUE(Traced(
        "KVQInput::ProcessKVQMediaLoginReq - Applied KVQ Agent Login Enforcement. Agent 5002, Peripheral "
        "5000"));
    const std::vector<uint8_t> admitted = image(78, 5001, 5000);
    EXPECT_EQ(agents->ProcessKVQMediaLoginReq(admitted.data(), admitted.size()), KVQMediaLogins::kNotHandled);
    EXPECT_TRUE(Traced("Agent '5001' admitted to MRD '5' on Peripheral 5000"));
    const std::vector<uint8_t> elsewhere = image(79, 5002, 4999);
    EXPECT_EQ(PeripheralAgents::RouteKVQMediaLoginReq(elsewhere.data(), elsewhere.size()), 34);
    EXPECT_EQ(PeripheralAgents::RouteKVQMediaLoginReq(refused.data(), 10), -1);
    EXPECT_EQ(agents->ProcessKVQMediaLoginReq(refused.data(), 10), -1);
    EXPECT_EQ(agents->ProcessKVQMediaLoginReq(nullptr, 0), -1);
    EXPECT_EQ(refusals.answers, (std::vector<std::pair<int32_t, int32_t>>{{77, 34}, {79, 34}}));
    ctiBlocks.trace = true;
    const std::vector<uint8_t> unknown = image(80, 5999, 5000);
    info->PeekGlobalObject()->SetDisplayAgentChanges(1);
    EXPECT_EQ(PeripheralAgents::RouteKVQMediaLoginReq(unknown.data(), unknown.size()), 2);
    info->PeekGlobalObject()->SetDisplayAgentChanges(0);
    EXPECT_TRUE(Traced("MediaLoginResp - InvokeID = 80, ClientInvokeID = 5, Status = 2"));
    EXPECT_TRUE(
        Traced("KVQInput::ProcessKVQMediaLoginReq - No agent found with agent skill target id '5999'"));
    EXPECT_TRUE(Traced(
        "MEDIA_LOGIN_RESP-- InvokeID = 80, ClientInvokeID = 5, Status = 2, AgentSkillTargetID = 5999"));
    ctiBlocks.trace = false;
    // The default answer.
    SetMediaLoginRefusal(nullptr);
    ctiBlocks.trace = true;
    EXPECT_EQ(agents->ProcessKVQMediaLoginReq(refused.data(), refused.size()), 34);
    EXPECT_TRUE(Traced(
        "MEDIA_LOGIN_RESP-- InvokeID = 77, ClientInvokeID = 5, Status = 34, AgentSkillTargetID = 5002"));
}

}  // namespace peripheral_agents_test_local
