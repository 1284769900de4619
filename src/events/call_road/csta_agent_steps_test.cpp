#include "events/agent_line/csta_agent_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace csta_agent_steps_test_local {

using call_test::CallModelTest;

// The agents of the stations: agent "a1" at extension 2001 and supervisor "s1" at 3001, each in skill
// group 7 (voice) with line 1 of that skill group.
class CstaAgentStepsTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        SetCstaEventHandlers(&handlers);
        agents = &PeripheralAgents::Of(*peripheral);
        agent = AddAgent("a1", 101, "2001");
        supervisor = AddAgent("s1", 102, "3001");
    }
    void TearDown() override {
        SetCstaEventHandlers(nullptr);
        peripheral->RemoveAllObjects();
        peripheral_agents::UninstallPeripheralAgents();
        CallModelTest::TearDown();
    }
    // A CTI call `callID` whose party left while agent a1's line at 2001 still showed it: on the pending
    // cleared calls.
    Call* PendingClearedCallAtA1(int32_t callID) {
        CallModelTest::agents.agents["2001"] = CallAgentRef{"a1", ""};
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord destination = Connection(callID, "2001");
        call->SetDestinationConnection(&destination, "2001", 7, 1, 0, 0, CS_CONNECT);
        call->SetFlag(CallFlag::CTICall);
        call->SetCallCleared();
        peripheral->Calls().RemoveActiveCall(call);
        peripheral->Calls().AddPendingClearedCall(call, Call::KeyOf(call->GetDestinationConnection()), "a1");
        return call;
    }
    Agent* AddAgent(const char* number, int32_t id, const char* extension) {
        Agent* added = agents->AddAgent(number, id, true);
        added->SetExtensionNumber(extension, (std::string("SEP") + extension).c_str());
        AgentSkillGroup* membership = added->AddSkillGroup(900 + id, 1, 7, true);
        membership->SetState(3);
        added->GetInstrument()->UpdateLine(1, 0, 1, 0, 7);
        return added;
    }
    static int32_t Counter(Agent* who, int32_t AgentSkillGroupWZUHHData::*counter) {
        AgentSkillGroup* membership = who->FindSkillGroupByPeripheralNumber(7);
        return membership != nullptr ? membership->GetCurrentWZUHHData()->*counter : -99;
    }
    CSTAImage& Event(uint16_t type, int32_t callID, const char* device, int32_t state, int32_t cause) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(5, 4, type);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        const CSTAEventBodyLayout* layout = FindBodyLayout(type);
        WriteBodyConnection(image, 0, Connection(callID, device));
        WriteBodyInt32(image, LocalConnectionInfoOffset(*layout), state);
        WriteBodyInt32(image, CauseOffset(*layout), cause);
        return image;
    }
    void SetDevice(uint16_t type, int part, const char* id) {
        CSTAExtendedDevice device;
        std::snprintf(device.deviceID, sizeof device.deviceID, "%s", id);
        device.deviceIDType = 0;
        device.deviceIDStatus = kDeviceIDProvided;
        WriteBodyDevice(image, PartOffset(*FindBodyLayout(type), part), device);
    }
    void SetArea2(CSTABase_PD& data) {
        const uint8_t* area = data.Build();
        ASSERT_NE(area, nullptr);
        std::memcpy(image.Area2(), area, kPrivateArea2Size);
    }
    void Dispatch() { CSTAEvent(image, image.Area2()); }
    Call* Find(int32_t callID) { return CSTAGetCallByCallID(*peripheral, callID); }

    CSTAImage image;
    CstaCallHandlers handlers;
    PeripheralAgents* agents = nullptr;
    Agent* agent = nullptr;
    Agent* supervisor = nullptr;
};

using D = AgentSkillGroupWZUHHData;

// Supervisor causes on a delivered call: the source agent asks for its supervisor and its skill group on
// the source line counts an emergency (44) or an assist (43) request; other causes count nothing.
TEST(StationExtension, KeepsTheTextTheDispatcherGives) {
    struct Case {
        std::string id;
        int32_t type;
        int32_t status;
    };
    const Case cases[] = {
        {"4001", 0, kDeviceIDProvided},
        {"4001", 78, kDeviceIDProvided},
        {"4001.kq.1", 0, kDeviceIDProvided},
        {"4001", 70, kDeviceIDProvided},
        {"4001", 0, kDeviceIDProvided + 1},
        {"", 0, kDeviceIDProvided},
        {".4001", 0, kDeviceIDProvided},
        {"123456789012345", 0, kDeviceIDProvided},
        {"1234567890123456", 0, kDeviceIDProvided},
        {"123456789012345.x", 0, kDeviceIDProvided},
        {"1234567890123456.x", 0, kDeviceIDProvided},
        {std::string(64, '7'), 0, kDeviceIDProvided},  // fills the field: no NUL of its own
    };
    for (const Case& c : cases) {
        CSTAExtendedDevice device;
        std::memcpy(device.deviceID, c.id.data(), std::min(c.id.size() + 1, sizeof device.deviceID));
        device.deviceIDType = c.type;
        device.deviceIDStatus = c.status;
        const std::string expected = CSTAExtensionFromDevice(device);
        const StationExtension extension(device);
        EXPECT_EQ(extension.Text(), expected) << c.id;
        EXPECT_EQ(extension.Empty(), expected.empty()) << c.id;
        EXPECT_EQ(extension.TextOrNull() == nullptr, expected.empty()) << c.id;
        // Read in place from the device's wire record (in an image, as the handlers read it).
        CSTAImage image;
        WriteBodyDevice(image, 0, device);
        EXPECT_EQ(StationExtension(image.Fixed()).Text(), expected) << c.id;
    }
}

TEST_F(CstaAgentStepsTest, DeliveredSupervisorRequestsCountAtTheSourceAgent) {
    const struct {
        int32_t cause;
        int32_t callType;
        int32_t emergency;
        int32_t assist;
        bool flag;
    } cases[] = {{44, 20, 1, 0, true}, {43, 19, 0, 1, true}, {22, 38, 0, 0, false}};
    int32_t callID = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        agent->SetSupervisorAssistFlag(false);
        const int32_t emergency = Counter(agent, &D::m_EmergencyAssistsToHalf);
        const int32_t assist = Counter(agent, &D::m_SupervisorAssistCallsToHalf);
        Call* call = NewActiveCall(++callID);
        const CSTAConnectionRecord source = Connection(callID, "2001");
        call->SetSourceConnection(&source, "2001", 7, 1, 0, 0, CS_CONNECT, 0);
        call->SetPeripheralCallType(38);
        Event(57, callID, "3001", CS_ALERTING, c.cause);
        SetDevice(57, 1, "3001");
        Dispatch();
        EXPECT_EQ(call->GetPeripheralCallType(), c.callType);
        EXPECT_EQ(agent->GetSupervisorAssistFlag(), c.flag);
        EXPECT_EQ(Counter(agent, &D::m_EmergencyAssistsToHalf) - emergency, c.emergency);
        EXPECT_EQ(Counter(agent, &D::m_SupervisorAssistCallsToHalf) - assist, c.assist);
    }
}

// An established barge-in (48) counts a monitor call for both parties and the pending request at the
// answering supervisor (emergency before assist), then clears both pending flags.
TEST_F(CstaAgentStepsTest, EstablishedBargeInCountsBothPartiesAndThePendingRequest) {
    const struct {
        bool emergencyPending;
        bool assistPending;
        int32_t emergency;
        int32_t assist;
    } cases[] = {{true, true, 1, 0}, {false, true, 0, 1}, {false, false, 0, 0}};
    int32_t callID = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(callID);
        const int32_t agentMonitor = Counter(agent, &D::m_BargeInCallsToHalf);
        const int32_t supervisorMonitor = Counter(supervisor, &D::m_BargeInCallsToHalf);
        const int32_t emergency = Counter(supervisor, &D::m_EmergencyAssistsToHalf);
        const int32_t assist = Counter(supervisor, &D::m_SupervisorAssistCallsToHalf);
        Call* call = NewActiveCall(++callID);
        const CSTAConnectionRecord source = Connection(callID, "2001");
        call->SetSourceConnection(&source, "2001", 7, 1, 0, 0, CS_CONNECT, 0);
        call->SetFlagValue(CallFlag::SupervisoryEmergencyPending, c.emergencyPending ? 1 : 0);
        call->SetFlagValue(CallFlag::SupervisoryAssistPending, c.assistPending ? 1 : 0);
        Event(59, callID, "3001", CS_CONNECT, 48);
        SetDevice(59, 1, "3001");
        CSTAEstablishedEvent_PD data;
        data.SetInt(CSTAEstablishedEvent_PD::kLine, 1);
        data.SetInt(CSTAEstablishedEvent_PD::kSG, 7);
        SetArea2(data);
        Dispatch();
        EXPECT_EQ(call->GetPeripheralCallType(), 23);
        EXPECT_EQ(Counter(agent, &D::m_BargeInCallsToHalf) - agentMonitor, 1);
        EXPECT_EQ(Counter(supervisor, &D::m_BargeInCallsToHalf) - supervisorMonitor, 1);
        EXPECT_EQ(Counter(supervisor, &D::m_EmergencyAssistsToHalf) - emergency, c.emergency);
        EXPECT_EQ(Counter(supervisor, &D::m_SupervisorAssistCallsToHalf) - assist, c.assist);
        EXPECT_FALSE(call->IsSupervisoryEmergencyPending());
        EXPECT_FALSE(call->IsSupervisoryAssistPending());
    }
}

// A supervisor's silent-monitor line: marked (status 2) when the call alerts on it with line type 9,
// released (status 0) when the destination connection held on that line clears. Unknown extensions and
// other line types change nothing.
TEST_F(CstaAgentStepsTest, SilentMonitorLineMarkedAndReleased) {
    EXPECT_FALSE(CSTAMarkSilentMonitorLine(*peripheral, "9999", 2, 9));
    EXPECT_FALSE(CSTAMarkSilentMonitorLine(*peripheral, "3001", 2, 0));
    EXPECT_FALSE(CSTAMarkSilentMonitorLine(*peripheral, "", 2, 9));

    Event(57, 500, "3001", CS_ALERTING, 22);
    SetDevice(57, 1, "3001");
    CSTADeliveredEvent_PD delivered;
    delivered.SetInt(CSTADeliveredEvent_PD::kAlertLine, 2);
    delivered.SetInt(CSTADeliveredEvent_PD::kAlertLineType, 9);
    SetArea2(delivered);
    Dispatch();
    AgentLine* line = supervisor->GetInstrument()->GetLineByIndex(2);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetSilentMonitorStatus(), 2);

    // The supervisor's line holds the call's destination connection; it clears from "3001.1".
    const CSTAConnectionRecord destination = Connection(500, "3001");
    supervisor->GetInstrument()->SetCallData(AgentConnectionID(500, "3001", 0), 2, 9, 7, false, false, true,
                                             -1, nullptr, 0);
    CSTAExtendedDevice releasing;
    std::snprintf(releasing.deviceID, sizeof releasing.deviceID, "%s", "3001.1");
    releasing.deviceIDStatus = kDeviceIDProvided;
    CSTAExtendedDevice absent;
    EXPECT_FALSE(CSTAReleaseSilentMonitorLine(*peripheral, absent, destination, destination));
    EXPECT_EQ(line->GetSilentMonitorStatus(), 2);
    // A releasing device that names no station (here a CTI port of the same text) releases nothing.
    CSTAExtendedDevice port = releasing;
    port.deviceIDType = 73;
    EXPECT_FALSE(CSTAReleaseSilentMonitorLine(*peripheral, port, destination, destination));
    EXPECT_EQ(line->GetSilentMonitorStatus(), 2);
    EXPECT_TRUE(CSTAReleaseSilentMonitorLine(*peripheral, releasing, destination, destination));
    EXPECT_EQ(line->GetSilentMonitorStatus(), 0);
}

// The same through the connection cleared event: the call's destination clears, released by a device
// (one case a test: the first call of the fixture) → the line's status after the event. The supervisor's
// station ("3001.1" names the instrument "3001") releases the line; a device of another extension, or one
// that is no station, leaves it alone.
struct SilentMonitorClearedCase {
    const char* releasing;
    int32_t type;
    int32_t status;
};

class CstaSilentMonitorClearedTest : public CstaAgentStepsTest,
                                     public ::testing::WithParamInterface<SilentMonitorClearedCase> {};

TEST_P(CstaSilentMonitorClearedTest, ReleasedOnlyByTheSupervisorsStation) {
    const SilentMonitorClearedCase& c = GetParam();
    constexpr int32_t kCallID = 601;
    Event(57, kCallID, "3001", CS_ALERTING, 22);
    SetDevice(57, 1, "3001");
    CSTADeliveredEvent_PD delivered;
    delivered.SetInt(CSTADeliveredEvent_PD::kAlertLine, 2);
    delivered.SetInt(CSTADeliveredEvent_PD::kAlertLineType, 9);
    SetArea2(delivered);
    Dispatch();
    AgentLine* line = supervisor->GetInstrument()->GetLineByIndex(2);
    Call* call = Find(kCallID);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(line->GetSilentMonitorStatus(), 2);
    const CSTAConnectionRecord destination = Connection(kCallID, "3001");
    call->SetDestinationConnection(&destination, nullptr, -1, -1, 0, 0, CS_CONNECT);
    supervisor->GetInstrument()->SetCallData(AgentConnectionID(kCallID, "3001", 0), 2, 9, 7, false, false,
                                             true, -1, nullptr, 0);
    CSTAImage& cleared = Event(56, kCallID, "3001", CS_NULL, 22);
    CSTAExtendedDevice releasing;
    std::snprintf(releasing.deviceID, sizeof releasing.deviceID, "%s", c.releasing);
    releasing.deviceIDType = c.type;
    releasing.deviceIDStatus = kDeviceIDProvided;
    WriteBodyDevice(cleared, PartOffset(*FindBodyLayout(56), 1), releasing);
    Dispatch();
    EXPECT_EQ(line->GetSilentMonitorStatus(), c.status);
}

INSTANTIATE_TEST_SUITE_P(Devices, CstaSilentMonitorClearedTest,
                         ::testing::Values(SilentMonitorClearedCase{"3001.1", 0, 0},
                                           SilentMonitorClearedCase{"3001", 78, 0},
                                           SilentMonitorClearedCase{"3002.1", 0, 2},
                                           SilentMonitorClearedCase{"3001.1", 73, 2},
                                           SilentMonitorClearedCase{"", 0, 2}));

// A call offered to a VRU peripheral (client type 13) takes the service, user-to-user data, router DID
// and ANI of the VRU's delivered data.
TEST_F(CstaAgentStepsTest, VRUOfferedCallTakesItsDeliveredData) {
    Peripheral* vru = AddPeripheral(6, 13);
    ASSERT_NE(vru, nullptr);
    Event(57, 800, "7100", 0, 22);
    image.SetHeader(6, 4, 57);
    std::vector<uint8_t> data(224, 0);
    platform::StoreU32(data.data(), 12);
    platform::StoreU16(data.data() + 4, 4);
    platform::StoreU16(data.data() + 6, 6);
    std::memcpy(data.data() + 8, "123456", 6);
    std::memcpy(data.data() + 140, "5551234", 7);
    platform::StoreU32(data.data() + 180, 7001);
    std::memcpy(data.data() + 184, "P12", 3);
    ASSERT_GE(AppendPrivateData(image.Area2(), data.data(), data.size(), kPrivateArea2Size), 0);
    Dispatch();
    Call* call = CSTAGetCallByCallID(*vru, 800);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetPeripheralCallType(), 1);
    EXPECT_STREQ(call->GetUserToUser(), "123456");
    EXPECT_STREQ(call->GetANI(), "5551234");
    EXPECT_EQ(call->GetVRURouterDID(), 7001);
}

// On a KQ of client type 51 or 54 an IVR port's trunk is looked for on the call managers (the IVR has none of
// its own); on a KQ of client type 51 or 52 a CTI port (device id type 73) of a call manager releasing its
// connection reaches the IVR link, when the event provides the port's device id. Other KQs ask nothing.
TEST_F(CstaAgentStepsTest, AnIVRPortsTrunkAndAClearedCTIPortReachTheIVRLink) {
    struct Ports : IVRCallPorts {
        std::vector<std::string> heard;
        Trunk* FindOwnedTrunk(Peripheral& ivr, int32_t trunkNumber, const char*) override {
            heard.push_back("trunk " + std::to_string(trunkNumber) + " of " +
                            std::to_string(ivr.GetPeripheralID()));
            return nullptr;
        }
        void ConnectionClearedAtCTIPort(Peripheral& callManager, const std::string& port) override {
            heard.push_back("port " + port + " of " + std::to_string(callManager.GetPeripheralID()));
        }
    } ports;
    SetIVRCallPorts(&ports);
    AddPeripheral(6, 13);
    int32_t callID = 800;
    for (int32_t kq : {51, 54, 30}) {
        SCOPED_TRACE(kq);
        info->SetClientType(kq);
        ports.heard.clear();
        // The caller comes in on the IVR's port 3 of CTI port group 1, a trunk of the call managers.
        Event(57, ++callID, "7100", 0, 22);
        image.SetHeader(6, 4, 57);
        CSTAExtendedDevice calling;
        std::snprintf(calling.deviceID, sizeof calling.deviceID, "%s", "32771");
        calling.deviceIDType = 70;
        calling.deviceIDStatus = kDeviceIDProvided;
        WriteBodyDevice(image, PartOffset(*FindBodyLayout(57), 2), calling);
        Dispatch();
        EXPECT_EQ(ports.heard,
                  kq != 30 ? std::vector<std::string>{"trunk 32771 of 6"} : std::vector<std::string>{});
    }
    for (int32_t kq : {51, 52, 30}) {
        SCOPED_TRACE(kq);
        info->SetClientType(kq);
        ports.heard.clear();
        Event(56, 801, "7100", 0, 22);
        CSTAExtendedDevice port;
        std::snprintf(port.deviceID, sizeof port.deviceID, "%s", "CTIP1");
        port.deviceIDType = 73;
        port.deviceIDStatus = kDeviceIDProvided;
        WriteBodyDevice(image, PartOffset(*FindBodyLayout(56), 1), port);
        Dispatch();
        EXPECT_EQ(ports.heard,
                  kq != 30 ? std::vector<std::string>{"port CTIP1 of 5"} : std::vector<std::string>{});
        // A port device whose id the event does not provide (status 1) names no port.
        ports.heard.clear();
        port.deviceIDStatus = 1;
        WriteBodyDevice(image, PartOffset(*FindBodyLayout(56), 1), port);
        Dispatch();
        EXPECT_TRUE(ports.heard.empty());
    }
    SetIVRCallPorts(nullptr);
}

// The agent state trace records of the reporting, one line each.
struct RecordingStateTraces : AgentStateTraceRecords {
    std::vector<std::string> log;
    void SendAgentStateTrace(PeripheralBase&, Agent& who, const AgentStateTraceRecord& r) override {
        log.push_back(who.GetPeripheralNumber() + " sg" + std::to_string(r.skillGroupNumber) + " ev" +
                      std::to_string(r.eventCode) + " st" + std::to_string(r.state) + " cid" +
                      std::to_string(r.callID) + " rck" + std::to_string(r.routerCallKey));
    }
};

// Held and retrieved calls leave a state trace record of the agent at the holding or retrieving station,
// with the skill group of its party and the call's keys: held (event 10, state 10), retrieved (event 11,
// state 4). An agent holding a reservation call (talking mode reserve in that skill group) leaves none for
// the hold; a device that is not a provided station names no agent and leaves none.
TEST_F(CstaAgentStepsTest, HeldAndRetrievedLeaveAgentStateTraces) {
    RecordingStateTraces traces;
    SetAgentStateTraceRecords(&traces);
    struct Step {
        uint16_t type;
        int32_t state;
        const char* device;
        int32_t deviceType;
    };
    const struct {
        const char* name;
        int32_t talkingMode;
        Step hold, retrieve;
        std::vector<std::string> want;
    } cases[] = {
        {"agent",
         talking_mode::kInbound,
         {61, CS_HOLD, "2001", 0},
         {65, CS_CONNECT, "2001", 0},
         {"a1 sg7 ev10 st10 cid601 rck77", "a1 sg7 ev11 st4 cid601 rck77"}},
        {"reservation",
         talking_mode::kReserve,
         {61, CS_HOLD, "2001", 0},
         {65, CS_CONNECT, "2001", 0},
         {"a1 sg7 ev11 st4 cid602 rck77"}},
        {"trunk device", talking_mode::kInbound, {61, CS_HOLD, "2001", 70}, {65, CS_CONNECT, "2001", 70}, {}},
    };
    int32_t callID = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        traces.log.clear();
        agent->FindSkillGroupByPeripheralNumber(7)->SetTalkingMode(c.talkingMode);
        Call* call = NewActiveCall(++callID);
        const CSTAConnectionRecord source = Connection(callID, "2001");
        call->SetSourceConnection(&source, "2001", 7, 1, 0, 0, CS_CONNECT, 0);
        call->SetRouterCallKey(RouterCallKey{150, 77}, 3);
        call->SetCallStateNow(CS_CONNECT);
        for (const Step& step : {c.hold, c.retrieve}) {
            Event(step.type, callID, "2001", step.state, 22);
            CSTAExtendedDevice device;
            std::snprintf(device.deviceID, sizeof device.deviceID, "%s", step.device);
            device.deviceIDType = step.deviceType;
            device.deviceIDStatus = kDeviceIDProvided;
            WriteBodyDevice(image, PartOffset(*FindBodyLayout(step.type), 1), device);
            Dispatch();
        }
        EXPECT_EQ(call->GetState(), CS_CONNECT);
        EXPECT_EQ(traces.log, c.want);
    }
    agent->FindSkillGroupByPeripheralNumber(7)->SetTalkingMode(talking_mode::kNone);
    SetAgentStateTraceRecords(nullptr);
}

// A call whose party left while agent a1's line still showed it waits on the pending cleared calls; an
// established event for that connection at a1's extension takes it back: an active call again, no longer
// cleared, reactivated for the CTI clients (a call they were told of), and no new call is made.
TEST_F(CstaAgentStepsTest, EstablishedEventReactivatesAPendingClearedCall) {
    struct Events : CtiCallEvents {
        std::vector<std::string> log;
        void SendCallCreated(Call& call, int32_t) override { log.push_back("created " + Id(call)); }
        void SendCallReactivated(Call& call, int32_t) override { log.push_back("reactivated " + Id(call)); }
        static std::string Id(const Call& call) { return std::to_string(call.GetCallID()); }
    } events;
    SetCtiCallEvents(&events);
    InstallCallCtiNotices();
    block->SetNumCTIServers(1);
    Call* call = PendingClearedCallAtA1(800);
    ASSERT_TRUE(call->IsPendingClearedCall());
    ASSERT_STREQ(call->GetDestinationAgentID(), "a1");

    Event(59, 800, "2001", CS_CONNECT, 22);
    SetDevice(59, 1, "2001");
    Dispatch();
    EXPECT_EQ(Find(800), call);
    EXPECT_FALSE(call->IsPendingClearedCall());
    EXPECT_TRUE(call->IsPeripheralActiveCall());
    EXPECT_FALSE(call->IsCallCleared());
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_EQ(events.log, std::vector<std::string>{"reactivated 800"});
    SetCtiCallEvents(nullptr);
    SetCallCtiNotices(nullptr);
}

// A new call of a call id whose earlier call still waits on the pending cleared calls: the earlier call
// leaves the notice of the call's end to the CTI clients to the new one (hint 6, DONT_NOTIFY_HINT), traced
// under mask 0x40.
TEST_F(CstaAgentStepsTest, ANewCallOfAPendingClearedCallsIdTakesOverItsEndNotice) {
    Call* earlier = PendingClearedCallAtA1(810);
    ASSERT_TRUE(earlier->IsPendingClearedCall());
    ASSERT_EQ(earlier->GetCTITerminationHint(), 0);
    LnqSetTraceMask(0x40);
    bool created = false;
    const CSTAConnectionRecord caller = Connection(810, "5551234");
    Call* call = CSTAAddActiveCall("CSTADeliveredEvent", *peripheral, caller, false, &created);
    LnqSetTraceMask(0);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(created);
    EXPECT_NE(call, earlier);
    EXPECT_EQ(earlier->GetCTITerminationHint(), 6);
    EXPECT_EQ(call->GetCTITerminationHint(), 0);
    EXPECT_TRUE(
        Traced("CSTAAddActiveCall - CallID=810(0x32a) on Peripheral 5 found under pending clear list. "
               "Hint=DONT_NOTIFY_HINT"));
}

// A voice callback (service initiated, cause 4) of a call that waits for an answer to a request: the
// agent of the initiating extension takes the request's invoke id as its active call's, and the central
// controller receives that agent's real-time record. Without a pending invoke id the agent is left alone.
TEST_F(CstaAgentStepsTest, VoiceCallbackGivesTheAgentItsActiveCall) {
    peripheral_test::RecordingOutput output;
    SetPeripheralOutput(&output);
    peripheral->SetPDServiceStatus(1);
    const struct {
        int32_t callID;
        int32_t invokeID;
        int32_t activeCall;  // the agent's active-call invoke id after the event
        size_t records;      // messages to the central controller
    } cases[] = {{820, 0x1234, 0x1234, 1}, {821, -1, 0x1234, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callID);
        output.sent.clear();
        Call* call = NewActiveCall(c.callID);
        const CSTAConnectionRecord source = Connection(c.callID, "2001");
        call->SetSourceConnection(&source, "2001", 7, 1, 0, 0, CS_INITIATE, 0);
        call->SetInvokeID(c.invokeID);
        Event(66, c.callID, "2001", CS_INITIATE, 4);
        CSTAServiceInitiatedEvent_PD data;
        data.SetText(CSTAServiceInitiatedEvent_PD::kAGExt, "2001");
        data.SetInt(CSTAServiceInitiatedEvent_PD::kSG, 7);
        data.SetInt(CSTAServiceInitiatedEvent_PD::kLine, 1);
        data.SetInt(CSTAServiceInitiatedEvent_PD::kLineType, 1);
        data.SetInt(CSTAServiceInitiatedEvent_PD::kAGSTID, -1);
        SetArea2(data);
        Dispatch();
        EXPECT_EQ(call->GetPeripheralCallType(), 41);  // DBCD_VOICE_CALLBACK
        EXPECT_EQ(agent->GetActiveCallInvokeID(), c.activeCall);
        agents->FlushAgentStates();
        ASSERT_EQ(output.sent.size(), c.records);
        if (c.records == 0) continue;
        EXPECT_EQ(output.sent[0].type, PeripheralAgents::kTableUpdate);
        const std::vector<uint8_t>& body = output.sent[0].body;
        WZUMsg reader;
        ASSERT_EQ(
            reader.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()), output.sent[0].type),
            output.sent[0].type);
        int table = 0;
        int32_t recordID = 0;
        WZUElement element;
        ASSERT_EQ(reader.ReadNextUpdateElement(&table, &recordID, &element), 1);
        EXPECT_EQ(table, wzu::AGENT_TABLE);
        EXPECT_EQ(recordID, agent->GetSkillTargetID());
    }
    SetPeripheralOutput(nullptr);
}

// A supervisor intercepts device 6001 of a three-party conference: the party of 6001 and the conference
// call whose source is 6001 (which becomes an intercept call) count an intercept at agent a1's line skill
// group; another conference call keeps its type. Another call type counts nothing.
TEST_F(CstaAgentStepsTest, SupervisorInterceptCountsAtTheInterceptedParties) {
    Call* controller = NewActiveCall(900);
    controller->SetConferenceControllerCall();
    std::vector<Call*> parties;
    for (int32_t i = 0; i < 3; ++i) {
        Call* party = NewActiveCall(901 + i);
        const CSTAConnectionRecord destination = Connection(901 + i, "2001");
        party->SetDestinationConnection(&destination, "2001", 7, 1, 0, 0, CS_CONNECT);
        const std::string device = "600" + std::to_string(i);
        const std::string caller = "555" + std::to_string(i);
        const CSTAConnectionRecord source = Connection(901 + i, i == 2 ? "6001" : caller.c_str());
        party->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        party->SetPeripheralCallType(15);
        ASSERT_NE(controller->AddConferenceParty(Connection(900, device.c_str()), party, 0), nullptr);
        parties.push_back(party);
    }
    const int32_t before = Counter(agent, &D::m_InterceptCallsToHalf);
    CSTAProcessSupervisorIntercept(*peripheral, *controller, 23, Connection(900, "6001"));
    EXPECT_EQ(Counter(agent, &D::m_InterceptCallsToHalf), before);
    CSTAProcessSupervisorIntercept(*peripheral, *controller, 24, Connection(900, "6001"));
    EXPECT_EQ(Counter(agent, &D::m_InterceptCallsToHalf) - before, 2);
    EXPECT_EQ(parties[0]->GetPeripheralCallType(), 15);
    EXPECT_EQ(parties[2]->GetPeripheralCallType(), 24);
}

}  // namespace csta_agent_steps_test_local
