#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_services.h"
#include "model/call/termination/termination_services.h"
#include "model/call_agents/call_agents_provider.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace call_agents_test_local {

namespace as = agent_state;

// The real call model on peripheral 5 with the real agent tables of that peripheral behind its seam.
class CallAgentsTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        call_agents::InstallCallAgents();
        call_agents::InstallAgentCalls();
        call_agents::InstallHoldAgentState();
        table = &PeripheralAgents::Of(*peripheral);
    }
    void TearDown() override {
        // The agents go while their tables are installed: an agent left behind would outlive its peripheral.
        table->DeleteAllAgents();
        call_agents::UninstallHoldAgentState();
        call_agents::UninstallAgentCalls();
        call_agents::UninstallCallAgents();
        peripheral_agents::UninstallPeripheralAgents();
        CallModelTest::TearDown();
    }
    // A configured agent at an extension, READY in skill group 12 of the voice domain.
    Agent* ReadyAgent(const char* number, int32_t id, const char* extension) {
        Agent* agent = table->AddAgent(number, id, true);
        EXPECT_NE(agent, nullptr);
        agent->SetExtensionNumber(extension, (std::string("SEP") + extension).c_str());
        agent->SetCTISignature(std::string("sig-") + number);
        agent->GetOrAddMRDListEntry(kVoiceMRD)->SetStateAndInitTime(as::READY);
        AgentSkillGroup* membership = agent->AddSkillGroup(id + 100, kVoiceMRD, 12, true);
        membership->SetState(as::READY);
        membership->UpdateStatus(1, 1);
        return agent;
    }
    static AgentConnectionID Of(const CSTAConnectionRecord& record) {
        return AgentConnectionID(record.callID, record.deviceID, record.deviceIDType);
    }
    static int32_t VoiceState(Agent& agent) { return agent.GetMRDListEntry(kVoiceMRD)->GetState(); }

    PeripheralAgents* table = nullptr;
};

// The call's destination at an agent's extension: the agent is found by its extension, the call's
// connection, router call key and call type go onto the line, the line talks and the agent goes TALKING.
// Unknown extensions, non-ACD lines and silent monitoring leave the agent's state as it was.
TEST_F(CallAgentsTest, ADestinationAtAnAgentsExtensionBindsTheLineAndMakesTheAgentTalk) {
    struct Case {
        const char* name;
        const char* extension;
        int32_t lineHandle;
        int32_t lineType;
        bool agentFound;
        bool destinationAgent;  // the call names the agent at its destination
        bool lineHoldsCall;
        int32_t voiceState;
    };
    const Case cases[] = {
        {"inbound ACD line", "2001", 1, line_type::LT_INBOUND_ACD, true, true, true, as::TALKING},
        {"unknown extension", "2999", 1, line_type::LT_INBOUND_ACD, false, false, false, as::READY},
        {"non-ACD line", "2001", 1, line_type::LT_NON_ACD_IN, true, true, false, as::READY},
        {"silent monitor (shadow)", "2001", 2, line_type::LT_SILENT_MONITOR, true, false, true, as::READY},
    };
    int32_t callID = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent* agent = ReadyAgent("1001", 5001, "2001");
        Call* call = NewActiveCall(callID);
        call->SetRouterCallKey(RouterCallKey{150, 77}, 1);
        call->SetPeripheralCallType(7);
        const CSTAConnectionRecord destination = Connection(callID, "2001");
        CallAgentRef ref;
        EXPECT_EQ(call->SetDestinationConnection(&destination, c.extension, 12, c.lineHandle, c.lineType, 0,
                                                 CS_CONNECT, &ref),
                  c.agentFound);
        if (c.agentFound) {
            EXPECT_EQ(ref.agentID, "1001");
            EXPECT_EQ(ref.ctiSignature, "sig-1001");
        }
        if (c.destinationAgent) {
            ASSERT_NE(call->GetDestinationAgentID(), nullptr);
            EXPECT_STREQ(call->GetDestinationAgentID(), "1001");
        } else {
            EXPECT_EQ(call->GetDestinationAgentID(), nullptr);
        }
        AgentLine* line = agent->GetInstrument()->FindLineByConnection(Of(destination));
        EXPECT_EQ(line != nullptr, c.lineHoldsCall);
        if (line != nullptr && c.lineType == line_type::LT_SILENT_MONITOR) {
            // A monitoring supervisor's line keeps only the CTI connection, marked shadow.
            EXPECT_TRUE(line->HasCTIConnection(Of(destination)));
            EXPECT_TRUE(line->IsCTIConnectionShadow());
            EXPECT_FALSE(line->HasCall());
        } else if (line != nullptr) {
            EXPECT_EQ(line->GetLineHandle(), c.lineHandle);
            EXPECT_EQ(line->GetRouterCallKeyDay(), 150);
            EXPECT_EQ(line->GetRouterCallKey(), 77);
            EXPECT_EQ(line->GetSkillGroupPeripheralNumber(), 12);
            EXPECT_TRUE(line->IsCallReceivedOnLine());
        }
        if (c.voiceState == as::TALKING) {
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->GetLineState(), line_state::LS_TALKING);
            EXPECT_EQ(line->GetLineCallType(), 7);
        }
        EXPECT_EQ(VoiceState(*agent), c.voiceState);
        table->RemoveAgent("1001");
        ++callID;
    }
}

// A call held at the agent's line puts the agent in HOLD, retrieved back to TALKING, through the agent state
// table's single-record update; a line that the hold does not concern (no handle, or line type 10 or 11)
// leaves the agent as it was.
TEST_F(CallAgentsTest, AHoldAndRetrieveAtTheAgentsLineMoveTheAgentsState) {
    struct Case {
        const char* name;
        int32_t lineHandle;
        int32_t lineType;
        int32_t heldState;
    };
    const Case cases[] = {
        {"inbound ACD line", 1, line_type::LT_INBOUND_ACD, as::HOLD},
        {"no line handle", -1, line_type::LT_INBOUND_ACD, as::TALKING},
        {"line type 10", 1, 10, as::TALKING},
        {"line type 11", 1, 11, as::TALKING},
    };
    int32_t callID = 350;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent* agent = ReadyAgent("1001", 5001, "2001");
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord destination = Connection(callID, "2001");
        CallAgentRef ref;
        ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", 12, 1, line_type::LT_INBOUND_ACD, 0,
                                                   CS_CONNECT, &ref));
        call->SetConnected(&destination, "2001", 12, 1, line_type::LT_INBOUND_ACD, 0);
        ASSERT_EQ(VoiceState(*agent), as::TALKING);
        call->SetHeld(&destination, "2001", 12, c.lineHandle, c.lineType, 0);
        EXPECT_EQ(call->GetState(), CS_HOLD);
        EXPECT_EQ(VoiceState(*agent), c.heldState);
        call->SetRetrieved(&destination, "2001", 12, c.lineHandle, c.lineType);
        EXPECT_EQ(call->GetState(), CS_CONNECT);
        EXPECT_EQ(VoiceState(*agent), as::TALKING);
        table->RemoveAgent("1001");
        ++callID;
    }
}

// A call alerting at an agent's extension: the agent keeps the call as the one alerting at it. By default
// the line stays free and the agent's voice entry takes the call as its event context (line number =
// handle + 1); with the controller's setting, or when the event asks for it, the line takes the call and
// rings. The agent's state does not change either way. No line data: neither line nor context; a silent
// monitor's alerting names no agent.
TEST_F(CallAgentsTest, ACallAlertingAtAnAgentIsHeldByTheAgentsLineOrItsVoiceEntry) {
    struct Case {
        const char* name;
        bool setting;
        int32_t connectLine;
        int32_t lineHandle;
        int32_t lineType;
        bool lineHoldsCall;
        bool context;
        bool alertingCall;
    };
    const Case cases[] = {
        {"default", false, 0, 2, line_type::LT_INBOUND_ACD, false, true, true},
        {"setting on", true, 0, 2, line_type::LT_INBOUND_ACD, true, false, true},
        {"event connects the line", false, 1, 2, line_type::LT_INBOUND_ACD, true, false, true},
        {"no line handle", true, 0, -1, line_type::LT_INBOUND_ACD, false, false, true},
        {"unknown line type", true, 0, 2, line_type::LT_UNKNOWN, false, false, true},
        {"silent monitor", false, 0, 2, line_type::LT_SILENT_MONITOR, false, true, false},
    };
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    int32_t callID = 350;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        global->SetCallAlertingConnectsAgentLine(c.setting ? 1 : 0);
        Agent* agent = ReadyAgent("1001", 5001, "2001");
        Call* call = NewActiveCall(callID);
        call->SetRouterCallKey(RouterCallKey{150, 79}, 1);
        const CSTAConnectionRecord alerting = Connection(callID, "2001");
        call->SetAlerting(&alerting, "2001", c.lineHandle, c.lineType, 12, c.connectLine);
        EXPECT_EQ(call->GetState(), CS_ALERTING);
        AgentLine* line = agent->GetInstrument()->FindLineByConnection(Of(alerting));
        ASSERT_EQ(line != nullptr, c.lineHoldsCall);
        if (line != nullptr) {
            EXPECT_EQ(line->GetLineHandle(), c.lineHandle);
            EXPECT_EQ(line->GetLineState(), line_state::LS_RINGING);
            EXPECT_EQ(line->GetSkillGroupPeripheralNumber(), 12);
            EXPECT_EQ(line->GetRouterCallKey(), 79);
            EXPECT_TRUE(line->IsCallReceivedOnLine());
        }
        const MRDEventContext& context = agent->GetMRDListEntry(kVoiceMRD)->GetEventContext();
        EXPECT_EQ(context.callID, c.context ? callID : MRDEventContext().callID);
        if (c.context) {
            EXPECT_EQ(context.lineNumber, c.lineHandle + 1);
            EXPECT_EQ(context.routerCallKey, 79);
        }
        EXPECT_EQ(agent->GetAlertingCallID(), c.alertingCall ? callID : -1);
        EXPECT_EQ(VoiceState(*agent), as::READY);
        table->RemoveAgent("1001");
        ++callID;
    }
    global->SetCallAlertingConnectsAgentLine(0);
}

// The alerting call answered at the same agent: the line that rang takes the call's talking state.
TEST_F(CallAgentsTest, TheAlertingCallAnsweredTalksOnTheLineThatRang) {
    Agent* agent = ReadyAgent("1001", 5001, "2001");
    Call* call = NewActiveCall(370);
    const CSTAConnectionRecord destination = Connection(370, "2001");
    call->SetAlerting(&destination, "2001", 0, line_type::LT_INBOUND_ACD, 12, 1);
    call->SetConnected(&destination, "2001", 12, 0, line_type::LT_INBOUND_ACD, 0);
    AgentLine* line = agent->GetInstrument()->FindLineByConnection(Of(destination));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLineHandle(), 0);
    EXPECT_EQ(line->GetLineState(), line_state::LS_TALKING);
    EXPECT_EQ(VoiceState(*agent), as::TALKING);
}

// A call's source at an agent's extension binds the agent's line as the source side.
TEST_F(CallAgentsTest, ASourceAtAnAgentsExtensionBindsTheLineAsTheSource) {
    Agent* agent = ReadyAgent("1001", 5001, "2001");
    Call* call = NewActiveCall(400);
    const CSTAConnectionRecord source = Connection(400, "2001");
    CallAgentRef ref;
    ASSERT_TRUE(
        call->SetSourceConnection(&source, "2001", 12, 0, line_type::LT_OUTBOUND, 0, CS_CONNECT, 0, &ref));
    AgentLine* line = agent->GetInstrument()->FindLineByConnection(Of(source));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->IsCallReceivedOnLine());
    EXPECT_EQ(line->GetLineCallType(), -1);
    EXPECT_EQ(VoiceState(*agent), as::TALKING);
}

// The same destination connection handed from one agent's extension to another's: the first agent's line
// drops the call and the second agent's line takes it.
TEST_F(CallAgentsTest, ADestinationMovingToAnotherAgentReleasesTheFirstAgentsLine) {
    Agent* first = ReadyAgent("1001", 5001, "2001");
    Agent* second = ReadyAgent("1002", 5002, "2002");
    Call* call = NewActiveCall(500);
    const CSTAConnectionRecord destination = Connection(500, "HZX-pilot");
    ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", 12, 0, line_type::LT_INBOUND_ACD, 0,
                                               CS_CONNECT));
    ASSERT_NE(first->GetInstrument()->FindLineByConnection(Of(destination)), nullptr);
    ASSERT_TRUE(call->SetDestinationConnection(&destination, "2002", 12, 0, line_type::LT_INBOUND_ACD, 0,
                                               CS_CONNECT));
    EXPECT_EQ(first->GetInstrument()->FindLineByConnection(Of(destination)), nullptr);
    EXPECT_NE(second->GetInstrument()->FindLineByConnection(Of(destination)), nullptr);
    EXPECT_STREQ(call->GetDestinationAgentID(), "1002");
    EXPECT_EQ(VoiceState(*second), as::TALKING);
}

// A call with a pending third-party request gives its invoke id to the agent it reaches (kept until the
// agent's real-time record carries it; a call bound to a line would send it at once).
TEST_F(CallAgentsTest, TheCallsInvokeIdBecomesTheAgentsActiveCallInvokeId) {
    Agent* agent = ReadyAgent("1001", 5001, "2001");
    Call* call = NewActiveCall(600);
    call->SetInvokeID(91);
    const CSTAConnectionRecord destination = Connection(600, "2001");
    ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", -1, 0, line_type::LT_INBOUND_ACD, 0,
                                               CS_CONNECT));
    EXPECT_EQ(agent->GetActiveCallInvokeID(), 91);
    EXPECT_EQ(VoiceState(*agent), as::READY);
}

// A call that takes a new call id with the agent flag: the agent at its destination renames the call on its
// line, so the line still holds the call's connection; without the flag the line keeps the old id.
TEST_F(CallAgentsTest, ACallsNewCallIDIsTakenByItsAgentsLine) {
    for (const int32_t agentFlag : {1, 0}) {
        SCOPED_TRACE(agentFlag);
        Agent* agent = ReadyAgent("1001", 5001, "2001");
        Call* call = NewActiveCall(600);
        const CSTAConnectionRecord destination = Connection(600, "2001");
        CallAgentRef ref;
        ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", 12, 1, line_type::LT_INBOUND_ACD, 0,
                                                   CS_CONNECT, &ref));
        call->AssignNewCallID(601, agentFlag);
        const CSTAConnectionRecord renamed = Connection(601, "2001");
        EXPECT_EQ(agent->GetInstrument()->FindLineByConnection(Of(renamed)) != nullptr, agentFlag != 0);
        EXPECT_EQ(agent->GetInstrument()->FindLineByConnection(Of(destination)) != nullptr, agentFlag == 0);
        table->RemoveAgent("1001");
    }
}

// The agent model reaches the calls of its lines through the call model: the active call of a line's
// connection, its end at the agent (destination 1, source 2), its event-context values, and the time its
// wrap-up began; once the call waits in the cleared table, only a search naming the agent finds it.
TEST_F(CallAgentsTest, TheAgentModelFindsTheCallsOfItsLinesActiveOrCleared) {
    Agent* agent = ReadyAgent("1001", 5001, "2001");
    Call* call = NewActiveCall(700);
    call->SetRouterCallKey(RouterCallKey{150, 88}, 3);
    call->SetDNIS("8100");
    call->SetWrapupData("sale");
    const CSTAConnectionRecord source = Connection(700, "HZX-trunk");
    const CSTAConnectionRecord destination = Connection(700, "2001");
    EXPECT_FALSE(call->SetSourceConnection(&source, "", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0));  // no agent
    ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", 12, 1, line_type::LT_INBOUND_ACD, 0,
                                               CS_CONNECT));
    AgentLine* line = agent->GetInstrument()->FindLineByConnection(Of(destination));
    ASSERT_NE(line, nullptr);
    AgentCalls& calls = GetAgentCalls();
    EXPECT_EQ(calls.FindActiveCall(*peripheral, Of(destination)), call);
    EXPECT_EQ(calls.FindCall(*peripheral, 700), call);
    EXPECT_EQ(calls.FindCallOfLine(*peripheral, Of(destination), "1001"), call);
    EXPECT_EQ(calls.FindActiveCall(*peripheral, Of(Connection(701, "2001"))), nullptr);
    EXPECT_EQ(calls.FindCall(*peripheral, -1), nullptr);
    EXPECT_EQ(calls.GetConnectionRole(*call, Of(destination)), 1);
    EXPECT_EQ(calls.GetConnectionRole(*call, Of(source)), 2);
    EXPECT_EQ(calls.GetConnectionRole(*call, Of(Connection(700, "2002"))), 0);
    EXPECT_EQ(calls.GetDestinationDeviceID(*call), "2001");
    EXPECT_EQ(calls.GetSourceDeviceID(*call), "HZX-trunk");
    const AgentCalls::EventContextValues values = calls.GetEventContextValues(*call);
    EXPECT_EQ(values.callID, 700);
    EXPECT_EQ(values.routerCallKeyDay, 150);
    EXPECT_EQ(values.routerCallKey, 88);
    EXPECT_EQ(values.sequenceNumber, 3);
    EXPECT_EQ(values.dnis, "8100");
    EXPECT_EQ(values.wrapupData, "sale");
    line->SetCallWrapupStart(1234);
    EXPECT_EQ(call->GetWrapupStartTime(), 1234u);

    // The call leaves the active table for the cleared one, kept for agent 1001.
    ConnectionKey key{700, "2001", 0};
    peripheral->Calls().RemoveActiveCall(call);
    ASSERT_EQ(peripheral->Calls().AddPendingClearedCall(call, key, "1001"), 0);
    EXPECT_EQ(calls.FindActiveCall(*peripheral, Of(destination)), nullptr);
    EXPECT_EQ(calls.FindClearedCall(*peripheral, Of(destination), "1001"), call);
    EXPECT_EQ(calls.FindClearedCall(*peripheral, Of(destination), "1002"), nullptr);
    EXPECT_EQ(calls.FindCallOfLine(*peripheral, Of(destination), "1001"), call);
    line->SetCallWrapupStart(5678);
    EXPECT_EQ(call->GetWrapupStartTime(), 5678u);
}

// A party of a surviving call re-announced after a failover binds the agent's line with the call's router
// call key and call type; the agent's record ends with its peripheral number.
TEST_F(CallAgentsTest, ARecoveredCallsPartyBindsTheAgentsLineWithTheCallsValues) {
    Agent* agent = ReadyAgent("1001", 5001, "2001");
    Call* call = NewActiveCall(800);
    call->SetRouterCallKey(RouterCallKey{151, 99}, 2);
    call->SetPeripheralCallType(34);
    const CSTAConnectionRecord destination = Connection(800, "2001");
    call->GetDestinationConnection().SetConnectionID(&destination);  // the call survived as it was
    RecoveredCallParty party;
    party.callID = 800;
    party.deviceID = "2001";
    party.localConnectionState = CS_CONNECT;
    party.skillGroupNumber = 12;
    party.lineHandle = 3;
    party.lineType = line_type::LT_INBOUND_ACD;
    table->AssociateAgentWithRecoveredCall(party, *agent, call_agents::RecoveredCallValuesOf(*call));
    AgentLine* line = agent->GetInstrument()->FindLineByConnection(Of(Connection(800, "2001")));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLineHandle(), 3);
    EXPECT_EQ(line->GetRouterCallKeyDay(), 151);
    EXPECT_EQ(line->GetRouterCallKey(), 99);
    EXPECT_EQ(line->GetLineCallType(), 34);
    EXPECT_EQ(GetAgentCalls().FindCallOfLine(*peripheral, line->GetConnection(), "1001"), call);
}

// The agent's line, as the call binds it and as a recovered call gives it, carries the skill target id of
// the call's service (-1 without one).
TEST_F(CallAgentsTest, TheAgentsLineCarriesTheSkillTargetIDOfTheCallsService) {
    config_rows::ServiceConfigRecord record;
    record.SetSkillTargetID(6100);
    record.SetPeripheralNumber(8);
    ServicePerform service(record, nullptr);
    for (const bool withService : {true, false}) {
        SCOPED_TRACE(withService ? "with a service" : "without a service");
        const int32_t expected = withService ? 6100 : -1;
        Agent* agent = ReadyAgent("1001", 5001, "2001");
        Call* call = NewActiveCall(withService ? 810 : 811);
        if (withService) call->LinkService(&service);
        EXPECT_EQ(call_agents::RecoveredCallValuesOf(*call).serviceSkillTargetID, expected);
        const CSTAConnectionRecord destination = Connection(call->GetCallID(), "2001");
        CallAgentRef ref;
        ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", 12, 1, line_type::LT_INBOUND_ACD, 0,
                                                   CS_CONNECT, &ref));
        AgentLine* line = agent->GetInstrument()->FindLineByConnection(Of(destination));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetServiceSkillTargetID(), expected);
        call->DropRouteAndService();
        table->RemoveAgent("1001");
    }
}

// The end of a call meets the peripheral's real agents: the agent found by its agent id or skill target id
// with its identity, its line holding the call's connection (in any state or the one asked), its voice
// membership and first active skill group, and its line letting the call go.
TEST_F(CallAgentsTest, TheEndOfACallFindsTheAgentItsLineAndMembershipAndFreesTheLine) {
    call_agents::InstallTerminationAgents();
    Agent* agent = ReadyAgent("1001", 5001, "2001");
    Call* call = NewActiveCall(900);
    const CSTAConnectionRecord destination = Connection(900, "2001");
    ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", 12, 0, line_type::LT_INBOUND_ACD, 0,
                                               CS_CONNECT));
    TerminationAgents& agents = GetTerminationAgents();
    TerminationAgent found;
    ASSERT_TRUE(agents.FindAgent(*peripheral, "1001", &found));
    EXPECT_EQ(found.skillTargetID, 5001);
    EXPECT_EQ(found.peripheralNumber, "1001");
    EXPECT_EQ(found.extension, "2001");
    EXPECT_FALSE(agents.FindAgent(*peripheral, "1999", &found));
    EXPECT_FALSE(agents.FindAgent(*peripheral, "", &found));
    TerminationAgent byID;
    ASSERT_TRUE(agents.FindAgentBySkillTargetID(*peripheral, 5001, &byID));
    EXPECT_EQ(byID.peripheralNumber, "1001");
    EXPECT_FALSE(agents.FindAgentBySkillTargetID(*peripheral, -1, &byID));
    EXPECT_EQ(agents.MembershipSkillTargetID(*peripheral, "1001", 12), 5101);
    EXPECT_EQ(agents.MembershipSkillTargetID(*peripheral, "1001", 13), -1);
    EXPECT_EQ(agents.FirstSkillGroupNumber(*peripheral, "1001", kVoiceMRD), 12);

    const ConnectionIDObj& held = call->GetDestinationConnection();
    EXPECT_TRUE(agents.LineHoldsConnection(*peripheral, "1001", held, -1));
    EXPECT_TRUE(agents.LineHoldsConnection(*peripheral, "1001", held, line_state::LS_TALKING));
    EXPECT_FALSE(agents.LineHoldsConnection(*peripheral, "1001", held, line_state::LS_HOLD));
    EXPECT_FALSE(agents.LineHoldsConnection(*peripheral, "1001", call->GetSourceConnection(), -1));
    agents.RemoveCallFromLines(*peripheral, "1001", *call);
    EXPECT_FALSE(agents.LineHoldsConnection(*peripheral, "1001", held, -1));
    EXPECT_EQ(agent->GetInstrument()->FindLineByConnection(Of(destination)), nullptr);
    call_agents::UninstallTerminationAgents();
}

// The end of a non-ACD call counts on its agents' voice MRD entries when the peripheral has multiline agent
// control: the destination's incoming line (10) and the source's outgoing line (11), each with the call's
// talk and hold seconds. An ACD line, a call without talk or hold time, or a peripheral without multiline
// control counts nothing.
TEST_F(CallAgentsTest, TheEndOfANonACDCallCountsOnItsAgentsVoiceEntriesUnderMultilineControl) {
    constexpr uint64_t kSecond = 10'000'000ull;
    struct Case {
        int32_t multiline;
        int32_t destinationType, sourceType;
        uint64_t talk, hold;
        int32_t in[4],
            out[4];  // the non-ACD counts of agents 1001 and 1002: in time, in count, out time, out
    };
    const Case cases[] = {
        {1,
         line_type::LT_NON_ACD_IN,
         line_type::LT_NON_ACD_OUT,
         40 * kSecond,
         5 * kSecond,
         {45, 1, 0, 0},
         {0, 0, 45, 1}},
        {1,
         line_type::LT_INBOUND_ACD,
         line_type::LT_NON_ACD_OUT,
         40 * kSecond,
         0,
         {0, 0, 0, 0},
         {0, 0, 40, 1}},
        {1, line_type::LT_NON_ACD_IN, line_type::LT_NON_ACD_OUT, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0,
         line_type::LT_NON_ACD_IN,
         line_type::LT_NON_ACD_OUT,
         40 * kSecond,
         5 * kSecond,
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
    };
    call_agents::InstallTerminationAgents();
    int32_t callID = 900;
    for (const Case& c : cases) {
        Agent* in = ReadyAgent("1001", 5001, "2001");
        Agent* out = ReadyAgent("1002", 5002, "2002");
        peripheral->MakeFieldTable(1);
        for (const MemberDescription& entry : peripheral->GetClassInfo()->members.entries)
            if (entry.name == std::string("m_MultilineAgentControl"))
                std::memcpy(reinterpret_cast<char*>(peripheral) + entry.offset, &c.multiline,
                            sizeof c.multiline);
        ASSERT_EQ(peripheral->GetMultilineAgentControl(), c.multiline);
        Call* call = NewActiveCall(++callID);
        const CSTAConnectionRecord destination = Connection(callID, "2001");
        const CSTAConnectionRecord source = Connection(callID, "2002");
        call->SetDestinationConnection(&destination, "2001", 12, 1, c.destinationType, 0, CS_CONNECT);
        call->SetSourceConnection(&source, "2002", 12, 1, c.sourceType, 0, CS_CONNECT, 0);
        ASSERT_STREQ(call->GetDestinationAgentID(), "1001");
        ASSERT_STREQ(call->GetSourceAgentID(), "1002");
        call->MakeFieldTable(1);
        for (const MemberDescription& entry : call->GetClassInfo()->members.entries) {
            if (entry.name == std::string("m_TalkTime"))
                std::memcpy(reinterpret_cast<char*>(call) + entry.offset, &c.talk, sizeof c.talk);
            if (entry.name == std::string("m_HoldTime"))
                std::memcpy(reinterpret_cast<char*>(call) + entry.offset, &c.hold, sizeof c.hold);
        }
        GetTerminationAgents().CountNonACDCall(*call);
        int32_t counts[4] = {};
        in->GetMRDListEntry(kVoiceMRD)->GetCTITodayNonACDCounts(counts);
        EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), std::vector<int32_t>(c.in, c.in + 4))
            << c.multiline << " " << c.destinationType;
        out->GetMRDListEntry(kVoiceMRD)->GetCTITodayNonACDCounts(counts);
        EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), std::vector<int32_t>(c.out, c.out + 4))
            << c.multiline << " " << c.sourceType;
        call->ClearDestinationConnection();
        call->ClearSourceConnection();
        table->DeleteAllAgents();
    }
    call_agents::UninstallTerminationAgents();
}

// A changed CTI signature of an agent joins the CTI client history of the call on its line, and the CTI
// clients hear that the call's data changed; the same signature again changes nothing.
TEST_F(CallAgentsTest, AnAgentsNewCTISignatureJoinsTheHistoryOfTheCallOnItsLine) {
    struct Updates : CallCtiNotices {
        std::vector<int32_t> calls;
        void SendCallDataUpdate(Call& call, int32_t, int32_t) override { calls.push_back(call.GetCallID()); }
    } updates;
    SetCallCtiNotices(&updates);
    Agent* agent = ReadyAgent("1001", 5001, "2001");
    Call* call = NewActiveCall(310);
    const CSTAConnectionRecord destination = Connection(310, "2001");
    ASSERT_TRUE(call->SetDestinationConnection(&destination, "2001", 12, 1, line_type::LT_INBOUND_ACD, 0,
                                               CS_CONNECT, nullptr));
    ASSERT_EQ(call->GetNumCTIClients(), 1);  // the binding filed the agent's first signature
    EXPECT_TRUE(agent_cti::SetCTIClientStatus(*agent, 1, "sig-desk", nullptr, kVoiceMRD, false));
    ASSERT_EQ(call->GetNumCTIClients(), 2);
    EXPECT_EQ(call->GetCTIClient(1)->m_ClientSignature, "sig-desk");
    EXPECT_EQ(updates.calls, std::vector<int32_t>{310});
    agent_cti::SetCTIClientStatus(*agent, 1, "sig-desk", nullptr, kVoiceMRD, false);
    EXPECT_EQ(call->GetNumCTIClients(), 2);
    EXPECT_EQ(updates.calls.size(), 1u);
    SetCallCtiNotices(nullptr);
    table->RemoveAgent("1001");
}

}  // namespace call_agents_test_local
