#include "model/peripheral_agents/agent_line_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/qvo_ctrl_block.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace agent_line_call_test_local {

namespace as = agent_state;

struct RecordingTypesAndBodies : PeripheralOutput {
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<uint8_t> types;
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        types.push_back(type);
        bodies.emplace_back(body.begin(), body.end());
    }
};

// The call model as the test sets it: the call of call id 77 carries the values.
struct OneCall : AgentLineCalls {
    bool FindLineCall(Peripheral&, const AgentLine& line, AgentLineCallValues* out) override {
        if (line.GetConnection().m_CallID != 77) return false;
        *out = {12, 34, "5551234", "ACC9", 77, 150, 9001, 2};
        return true;
    }
};

// The agent state trace records queued, as text.
struct RecordedTraces : AgentStateTraceRecords {
    std::vector<std::string> records;
    void SendAgentStateTrace(PeripheralBase&, Agent& agent, const AgentStateTraceRecord& r) override {
        records.push_back(std::to_string(agent.GetSkillTargetID()) +
                          " sg=" + std::to_string(r.skillGroupNumber) + " ev=" + std::to_string(r.eventCode) +
                          " st=" + std::to_string(r.state) + " rc=" + std::to_string(r.reason) +
                          " mrd=" + std::to_string(r.mrdID) + " line=" + std::to_string(r.lineRouterCallKey) +
                          " call=" + std::to_string(r.callID) + " rck=" + std::to_string(r.routerCallKeyDay) +
                          "." + std::to_string(r.routerCallKey) + "." +
                          std::to_string(r.routerCallKeySequence));
    }
};

// The elements of the agent records of a table update, as "id=value" (strings quoted).
std::vector<std::string> Elements(uint8_t type, const std::vector<uint8_t>& body) {
    std::vector<std::string> elements;
    WZUMsg reader;
    EXPECT_EQ(reader.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()), type), type);
    int table = 0;
    int32_t recordID = 0;
    WZUElement element;
    while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
        if (element.id == kWZUEndOfTable || element.id == kWZUEndOfRecord) continue;
        elements.push_back(std::to_string(element.id) + "=" +
                           (element.valueType == wzu::WZU_STRING ? "'" + std::string(element.text) + "'"
                                                                 : std::to_string(element.value)));
    }
    return elements;
}

class AgentLineCallTest : public agent_test::AgentModelTest {
  protected:
    void SetUp() override {
        AgentModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        SetPeripheralOutput(&output);
        SetAgentLineCalls(&calls);
        block->SetPhysicalControllerID(7);
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
        agents = &PeripheralAgents::Of(*peripheral);
        peripheral->SetPDServiceStatus(1);
    }
    void TearDown() override {
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        SetAgentLineCalls(nullptr);
        SetPeripheralOutput(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        AgentModelTest::TearDown();
    }

    RecordingTypesAndBodies output;
    OneCall calls;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
};

// A talking agent's voice record carries the campaign, query rule and customer numbers of the call on its
// current line, after the voice elements and before the CTI status that closes it, and they become the
// entry's values for Zelvo; a line whose call is not known, or a line without a call, leaves them out.
TEST_F(AgentLineCallTest, TheCallOnTheCurrentLineGivesTheVoiceRecordItsCallElements) {
    const struct Case {
        const char* name;
        int32_t lineCallID;
        bool known;
    } cases[] = {{"known call", 77, true}, {"unknown call", 78, false}, {"no call", -1, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string number = "100" + std::to_string(++n);
        Agent* agent = agents->AddAgent(number.c_str(), 5000 + n, true);
        ASSERT_NE(agent, nullptr);
        MRDListEntry* entry = agent->GetOrAddMRDListEntry(kVoiceMRD);
        entry->SetStateAndInitTime(as::TALKING);
        AgentInstrument* instrument = agent->GetInstrument();
        if (c.lineCallID != -1) {
            instrument->SetCallData(AgentConnectionID(c.lineCallID, "4711", 0), 0, 0, 33, false, false, true,
                                    24, nullptr, -1);
        } else {
            instrument->UpdateLine(0, 0, 0, 0, 33);
        }
        ASSERT_NE(instrument->GetLineByIndex(0), nullptr);
        entry->ClearAllQexChanges();
        output.bodies.clear();
        output.types.clear();
        agents->ReserveAgentStateRecords(*agent);
        agents->SendAgentRealTime(*agent, 0, false, 0, -1, false, kVoiceMRD, true);
        agents->FlushAgentStates();
        ASSERT_EQ(output.bodies.size(), 1u);
        const std::vector<std::string> elements = Elements(output.types[0], output.bodies[0]);
        const std::vector<std::string> callElements = {"32=12", "33=34", "30='5551234'", "31='ACC9'"};
        const auto at =
            std::search(elements.begin(), elements.end(), callElements.begin(), callElements.end());
        EXPECT_EQ(at != elements.end(), c.known);
        if (c.known) {
            EXPECT_EQ(*(at - 1), "23=0");  // the destination type
            EXPECT_EQ(*(at + 4), "28=0");  // the CTI status
        }
        for (int bit : {MRDListEntry::kBitCampaign, MRDListEntry::kBitQueryRule,
                        MRDListEntry::kBitCustomerPhone, MRDListEntry::kBitCustomerAccount})
            EXPECT_EQ(entry->IsQexChanged(bit), c.known) << bit;
    }
}

// A real-time record asked to queue a trace record queues exactly one, after the record, with the skill-group
// number and reason it was given and the MRD state's event code; a working voice state takes the call id and
// router call key of the current line's call, any other state or MRD carries -1 for them. Without the ask
// nothing is queued.
TEST_F(AgentLineCallTest, ARealTimeRecordQueuesItsAgentStateTraceRecordWhenAsked) {
    RecordedTraces traces;
    SetAgentStateTraceRecords(&traces);
    const struct Case {
        const char* name;
        int32_t mrdID;
        int32_t state;
        bool queue;
        const char* expected;  // nullptr: nothing queued
    } cases[] = {
        {"talking on a known call", kVoiceMRD, as::TALKING, true,
         "sg=33 ev=4 st=4 rc=5 mrd=1 line=4242 call=77 rck=150.9001.2"},
        {"talking, not asked", kVoiceMRD, as::TALKING, false, nullptr},
        {"ready", kVoiceMRD, as::READY, true, "sg=33 ev=3 st=3 rc=5 mrd=1 line=-1 call=-1 rck=-1.-1.-1"},
        {"logged in", kVoiceMRD, as::LOGIN, true, "sg=33 ev=1 st=0 rc=5 mrd=1 line=-1 call=-1 rck=-1.-1.-1"},
        {"another MRD", 2, as::NOT_READY, true, "sg=33 ev=2 st=2 rc=5 mrd=2 line=-1 call=-1 rck=-1.-1.-1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = 6000 + ++n;
        const std::string number = "200" + std::to_string(n);
        Agent* agent = agents->AddAgent(number.c_str(), id, true);
        ASSERT_NE(agent, nullptr);
        MRDListEntry* entry = agent->GetOrAddMRDListEntry(c.mrdID);
        ASSERT_NE(entry, nullptr);
        entry->SetStateAndInitTime(c.state);
        const int32_t key[2] = {150, 4242};
        agent->GetInstrument()->SetCallData(AgentConnectionID(77, "4711", 0), 0, 0, 33, false, false, true,
                                            24, key, -1);
        traces.records.clear();
        agents->ReserveAgentStateRecords(*agent);
        agents->SendAgentRealTime(*agent, 0, false, 5, 33, c.queue, c.mrdID, true);
        if (c.expected == nullptr) {
            EXPECT_TRUE(traces.records.empty());
        } else {
            ASSERT_EQ(traces.records.size(), 1u);
            EXPECT_EQ(traces.records[0], std::to_string(id) + " " + c.expected);
        }
    }
    agents->FlushAgentStates();
    SetAgentStateTraceRecords(nullptr);
}

// The line update of an agent's voice state. Without `full` the record names the MRD, the services of the
// lines, the lines on hold when that flips, the call's invoke id and the lines' skill group; a state without
// work clears the skill group, service and call elements. With `full` the lines' calls give their elements
// and trace records, and the reason code goes only with NOT_READY and LOGOUT.
TEST_F(AgentLineCallTest, TheLineUpdateWritesTheGoldenRealTimeRecord) {
    RecordedTraces traces;
    SetAgentStateTraceRecords(&traces);
    AgentGroupPerform group;
    group.peripheralNumber = 33;
    group.skillTargetID = 7033;
    agents->HashInAgentGroupPerform(group);
    auto update = [&](Agent& agent, int32_t mrdID, bool full) {
        output.bodies.clear();
        output.types.clear();
        agents->ReserveAgentStateRecords(agent);
        agents->UpdateAgentLineSGRealTime(agent, mrdID, true, full);
        agents->FlushAgentStates();
        EXPECT_EQ(output.bodies.size(), 1u);
        return output.bodies.empty() ? std::vector<std::string>{}
                                     : Elements(output.types[0], output.bodies[0]);
    };
    using Elements_ = std::vector<std::string>;

    // Talking on line 0 (call 77 of service 24, skill group 33) with line 1 on hold, a reason code left on
    // the entry and the call's invoke id to send.
    Agent* agent = agents->AddAgent("1001", 5001, true);
    ASSERT_NE(agent, nullptr);
    MRDListEntry* voice = agent->GetOrAddMRDListEntry(kVoiceMRD);
    voice->SetStateAndInitTime(as::TALKING);
    voice->SetReasonCode(7);
    AgentInstrument* instrument = agent->GetInstrument();
    const int32_t key[2] = {150, 4242};
    instrument->SetCallData(AgentConnectionID(77, "4711", 0), 0, 0, 33, false, false, true, 24, key, -1);
    instrument->UpdateLine(0, 0, 1, 0, 33);
    instrument->UpdateLine(1, 0, 2, 0, -1);
    agent->SetActiveCallInvokeID(33);
    EXPECT_EQ(update(*agent, kVoiceMRD, false),
              (Elements_{"34=1", "16=24", "25=1", "49=33", "15=7033", "46=0"}));
    EXPECT_TRUE(traces.records.empty());
    EXPECT_EQ(agent->GetActiveCallInvokeID(), -1);
    // The full record: the call's elements, no reason while talking, the lines on hold among the voice
    // elements; the call's trace record.
    EXPECT_EQ(update(*agent, kVoiceMRD, true),
              (Elements_{"34=1", "16=24", "32=12", "33=34", "30='5551234'", "31='ACC9'", "15=7033",
                         "17=4", "47=0",  "18=0",  "20=0",  "48=0",         "21=0",      "24=0",
                         "25=1", "52=0",  "53=''", "22=0",  "23=0",         "28=0"}));
    EXPECT_EQ(traces.records,
              std::vector<std::string>{"5001 sg=33 ev=4 st=4 rc=0 mrd=1 line=4242 call=77 rck=150.9001.2"});

    // Without work the line's skill group, service and call are cleared; the reason code goes only with
    // NOT_READY and LOGOUT.
    const struct {
        int32_t state;
        int32_t wzuState;
        int32_t reason;
    } states[] = {{as::READY, 3, 0}, {as::NOT_READY, 2, 7}, {as::LOGOUT, 0, 7}, {as::LOGIN, 1, 0}};
    for (const auto& c : states) {
        SCOPED_TRACE(c.state);
        voice->SetStateAndInitTime(c.state);
        voice->SetReasonCode(7);
        traces.records.clear();
        const Elements_ idle = {"34=1", "15=0", "16=0", "32=-1", "33=-1", "30=''", "31=''"};
        Elements_ partial = idle;
        partial.push_back("46=0");
        EXPECT_EQ(update(*agent, kVoiceMRD, false), partial);
        // The line's call still gives its elements before they are cleared.
        Elements_ full = {"34=1", "32=12", "33=34", "30='5551234'", "31='ACC9'"};
        full.insert(full.end(), idle.begin() + 1, idle.end());
        for (const std::string& e :
             {"17=" + std::to_string(c.wzuState), std::string("47=0"), "18=" + std::to_string(c.reason),
              std::string("20=0"), std::string("48=0"), std::string("21=0"), std::string("24=0"),
              std::string("25=1"), std::string("52=0"), std::string("53=''"), std::string("22=0"),
              std::string("23=0"), std::string("28=0")})
            full.push_back(e);
        EXPECT_EQ(update(*agent, kVoiceMRD, true), full);
        // The line's call still gives its trace record, without the working line's call id.
        EXPECT_EQ(traces.records,
                  std::vector<std::string>{
                      "5001 sg=33 ev=" + std::to_string(agent_batch::TraceEventCode(c.state)) +
                      " st=" + std::to_string(c.state) + " rc=0 mrd=1 line=-1 call=-1 rck=150.9001.2"});
    }

    // Another MRD without tasks: its own id, no skill group and no service.
    agent->GetOrAddMRDListEntry(2)->SetStateAndInitTime(as::NOT_READY);
    EXPECT_EQ(update(*agent, 2, false), (Elements_{"34=2", "15=0", "16=0", "46=0"}));

    agents->HashOutAgentGroupPerform(group);
    SetAgentStateTraceRecords(nullptr);
}

}  // namespace agent_line_call_test_local
