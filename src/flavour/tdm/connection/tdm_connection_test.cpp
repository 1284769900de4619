// The connection events of qvo-tdm through the TDM dispatch, with vendor records: the ATT established
// event's trunk key, answer delay, priority key, non-monitored mark and SCT id with the values the CTI
// clients hear; the held and retrieved events; the conference party repair of client type 29 and the ATT
// call reference in every party call; the controller's line that a conference takes by the peripheral's
// conference call id rule; a barge-in counted in a priority sub-group and its base group; the
// media-routing router call key filed in the controller's key table; the NT queued event's start time; the
// originated and service-initiated forms; and the agent state a call's hold raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_test_support.h"
#include "events/dispatch/csta_event_body.h"
#include "flavour/tdm/connection/tdm_connection_events.h"
#include "flavour/tdm/connection/tdm_connection_install.h"
#include "flavour/tdm/connection/tdm_connection_support.h"
#include "flavour/tdm/peripheral/acd_private_data_images.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call_pool.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_hold_agent_state.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace tdm_connection_test_local {

using call_test::CallModelTest;

struct Common : CstaEventHandlers {
    std::vector<std::string> log;
    void Handle(CstaEventContext& event) override { log.push_back(event.handler); }
};

// The CSTA relays (CTI message type 28) as sent.
struct Relays : CtiClientOutput {
    std::vector<std::vector<uint8_t>> sent;
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        if (type == kCTICSTAMessageType) sent.emplace_back(records, records + length);
    }
    // The first `count` arguments of the last relay.
    std::vector<int32_t> Arguments(size_t count) const {
        std::vector<int32_t> values;
        if (sent.empty()) return values;
        for (size_t i = 0; i < count; ++i)
            values.push_back(static_cast<int32_t>(platform::LoadU32(sent.back().data() + 32 + 4 * i)));
        return values;
    }
};

struct HoldRecorder : CallHoldAgentState {
    std::vector<std::string> log;
    void HoldChanged(Call& call, const char* extension, int32_t skillGroup, int32_t lineHandle,
                     int32_t lineType, int32_t reason, bool held) override {
        log.push_back(std::string(held ? "hold " : "talk ") + std::to_string(call.GetCallID()) + " " +
                      extension + " sg=" + std::to_string(skillGroup) +
                      " line=" + std::to_string(lineHandle) + "/" + std::to_string(lineType) +
                      " reason=" + std::to_string(reason));
    }
};

constexpr AcdEventKind kKinds[] = {AcdEventKind::kEstablished, AcdEventKind::kOriginated,
                                   AcdEventKind::kQueued,      AcdEventKind::kServiceInitiated,
                                   AcdEventKind::kHeld,        AcdEventKind::kRetrieved,
                                   AcdEventKind::kConferenced, AcdEventKind::kTransferred};

constexpr uint64_t kSecond = 10'000'000ull;

// An ATT established record: the key, line and type, the seconds before the answer, the non-monitored
// flag, the trunk group and trunk number, no original destination, the call reference.
acd_images::Area ATTEstablished(int32_t key, int32_t duration, int32_t nonMonitored, int32_t trunkGroup,
                                int32_t trunk, const std::string& reference) {
    acd_images::Area area(2172);
    area.Int(0, key).Int(4, 2).Int(8, 0).Int(12, duration).Int(16, nonMonitored);
    area.Int(68, trunkGroup).Int(72, trunk);
    area.Connection(76, -1, "", 0);
    area.Text(2152, reference, 20);
    return area;
}

class TdmConnectionTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
        att = AddPeripheral(12, 12);
        dms = AddPeripheral(18, 18);
        generic = AddPeripheral(29, 29);
        info->SetCurrentTime(kStart, 0);
        SetCstaEventHandlers(&dispatch);
        SetCtiClientOutput(&relays);
        block->SetNumCTIServers(1);
        InstallTdmConnectionForms();
    }
    void TearDown() override {
        for (AcdEventKind kind : kKinds) SetTdmCallEventHandler(kind, nullptr);
        SetCallHoldAgentState(nullptr);
        SetCallStatistics(nullptr);
        SetCstaEventHandlers(nullptr);
        SetCtiClientOutput(nullptr);
        LnqSetTraceMask(0);
        Call::SetTVLForm(true);
        CallModelTest::TearDown();
    }
    // Starts an event of `type` from the peripheral: connection `callID` at `device`, the local connection
    // state, cause 22, area 2 holding `area` when given. Devices and lists go in before Send.
    void Prepare(uint16_t type, uint16_t peripheralID, int32_t callID, const char* device, int32_t state,
                 const acd_images::Area* area = nullptr) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(peripheralID, 4, type);
        InitPrivateData(image.Area2());
        if (area != nullptr)
            std::memcpy(image.Area2(), area->bytes.data(), std::min(area->bytes.size(), kPrivateArea2Size));
        layout = FindBodyLayout(type);
        WriteBodyConnection(image, 0, Connection(callID, device));
        WriteBodyInt32(image, LocalConnectionInfoOffset(*layout), state);
        WriteBodyInt32(image, CauseOffset(*layout), 22);
    }
    void Part(int part, const char* device, int32_t type = 0) {
        WriteBodyDevice(image, PartOffset(*layout, part), csta_test::Device(device, type));
    }
    void Send() { CSTAEvent(image, image.Area2()); }
    Call* CallOf(Peripheral* owner, int32_t callID) {
        return dynamic_cast<Call*>(owner->Calls().FindCall(callID));
    }

    CSTAImage image;
    const CSTAEventBodyLayout* layout = nullptr;
    Common common;
    TdmCstaDispatch dispatch{common};
    Relays relays;
    Peripheral* att = nullptr;
    Peripheral* dms = nullptr;
    Peripheral* generic = nullptr;
};

// An ATT call answered at 4001 that qvo-tdm did not know: without a trunk device the trunk group 5 and
// trunk 12 give trunk 5 × 32768 + 12; the call started 30 seconds before the answer; the whole key (priority
// 3, skill group 17) reaches the answering connection; the SCT id is stored; and the CTI clients hear line,
// line type, no service, the key, no skill target, the extra value 1, trunk number 12 and trunk group 5.
TEST_F(TdmConnectionTest, AnATTEstablishedEventMakesTheCallWithTrunkKeyDelayAndKey) {
    const acd_images::Area area = ATTEstablished(0x03000011, 30, 0, 5, 12, "REF-0007");
    Prepare(59, 12, 11, "4001", 3, &area);
    Part(1, "4001");
    Send();
    Call* call = CallOf(att, 11);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(common.log.empty());
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_EQ(call->GetCallInitTime(), kStart - 30 * kSecond);
    EXPECT_EQ(call->GetDestinationConnection().GetSkillGroupPeripheralNumber(), 0x03000011);
    EXPECT_STREQ(call->GetSCTCallReferenceID(), "REF-0007");
    EXPECT_TRUE(Traced("trunk: 163852"));
    EXPECT_EQ(relays.Arguments(9), (std::vector<int32_t>{2, 0, -1, -1, 0x03000011, -1, 1, 12, 5}));
}

// A known call still without a trunk is traced as such when it is answered, also when the event names no
// trunk to give it.
TEST_F(TdmConnectionTest, AnAnsweredCallWithoutATrunkIsTraced) {
    LnqSetTraceMask(0x2);
    NewActiveCall(96, dms);
    const acd_images::Area area = acd_images::Area(16).Int(0, -1).Int(4, -1).Int(8, 1).Int(12, 0);
    Prepare(59, 18, 96, "4001", 3, &area);
    Part(1, "4001");
    Send();
    EXPECT_TRUE(
        Traced("CSTAEstablishedEvent: Trunk not assigned to CallID=96 (callingIDType=0, callingDev=)."));
    dms->RemoveAllObjects();
}

// The trunk key needs both numbers: with the trunk number -1 the call gets no trunk, and the CTI clients
// hear trunk number -1 and trunk group 5 as they came.
TEST_F(TdmConnectionTest, AnATTTrunkGroupWithoutTrunkNumberLeavesTheTrunk) {
    const acd_images::Area area = ATTEstablished(17, 0, 0, 5, -1, "");
    Prepare(59, 12, 12, "4001", 3, &area);
    Part(1, "4001");
    Send();
    Call* call = CallOf(att, 12);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetTrunkNumber(), -1);
    EXPECT_EQ(call->GetCallInitTime(), kStart);
    const std::vector<int32_t> arguments = relays.Arguments(9);
    EXPECT_EQ(arguments[7], -1);
    EXPECT_EQ(arguments[8], 5);
}

TEST(TdmConnectionValuesTest, TheTrunkOfAnEstablishedEventAndWhatTheCTIClientsHear) {
    struct Case {
        int32_t calling, group, number, trunk, relayNumber, relayGroup;
    };
    const Case cases[] = {
        {-1, 5, 12, 163852, 12, 5},            // the key of group and number
        {-1, 5, -1, -1, -1, 5},                // one missing: none, the numbers as they came
        {-1, -1, 12, -1, 12, -1},              //
        {700, 5, 12, 700, 700, 0},             // the calling device's trunk wins
        {-1, 0x1000001, 0x8001, 32769, 1, 1},  // the group keeps 24 bits, the number 15
    };
    for (const Case& c : cases) {
        AcdWorkingValues values;
        values.trunkGroupNumber = c.group;
        values.trunkNumber = c.number;
        const int32_t trunk = TdmEstablishedTrunk(c.calling, values);
        EXPECT_EQ(trunk, c.trunk) << c.group << "/" << c.number;
        int32_t number = 0;
        int32_t group = 0;
        TdmRelayTrunk(trunk, values, &number, &group);
        EXPECT_EQ(number, c.relayNumber) << c.group << "/" << c.number;
        EXPECT_EQ(group, c.relayGroup) << c.group << "/" << c.number;
    }
}

// A call the switch does not monitor is made without the unknown-call event, whatever the setting says;
// a monitored one is reported.
TEST_F(TdmConnectionTest, ANonMonitoredATTCallIsMadeWithoutTheUnknownCallEvent) {
    block->SetReportUnknownEstablishedCalls(1);
    const acd_images::Area quiet = ATTEstablished(17, 0, 1, -1, -1, "");
    Prepare(59, 12, 13, "4001", 3, &quiet);
    Send();
    ASSERT_NE(CallOf(att, 13), nullptr);
    EXPECT_TRUE(CallOf(att, 13)->IsNonMonitoredCallID());
    std::vector<uint32_t> ids = ReportedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kEventUnknownEstablishedCall), 0);
    const acd_images::Area loud = ATTEstablished(17, 0, 0, -1, -1, "");
    Prepare(59, 12, 14, "4001", 3, &loud);
    Send();
    ids = ReportedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kEventUnknownEstablishedCall), 1);
}

// A held event of an ATT peripheral holds the call with no line (handle -1, type 3); a holding device
// that is the call's source agent marks the call held by its source; the retrieve brings it back.
TEST_F(TdmConnectionTest, HeldAndRetrievedEventsOfAnATTPeripheral) {
    HoldRecorder recorder;
    SetCallHoldAgentState(&recorder);
    Call* call = NewActiveCall(21, att);
    const CSTAConnectionRecord source = Connection(21, "4001");
    const CSTAConnectionRecord destination = Connection(21, "4002");
    call->SetSourceConnection(&source, "4001", 17, 1, 0, 0, CS_CONNECT, 0);
    call->SetConnected(&destination, "4002", 18, 2, 0, 0);
    Prepare(61, 12, 21, "4001", 4);
    Part(1, "4001");
    Send();
    EXPECT_EQ(call->GetState(), CS_HOLD);
    EXPECT_TRUE(call->IsHeldBySourceConnection());
    // No line: the holding agent's state is left to the switch's own reports.
    EXPECT_TRUE(recorder.log.empty());
    ASSERT_FALSE(relays.sent.empty());
    Prepare(65, 12, 21, "4001", 3);
    Part(1, "4001");
    Send();
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_TRUE(common.log.empty());
}

// The switch's retrieve of a call whose network consult retrieves it itself is dropped once.
TEST_F(TdmConnectionTest, ARetrieveOfANetworkConsultInProgressOnlyClearsTheMark) {
    Call* call = NewActiveCall(22, att);
    Call* consult = NewActiveCall(23, att);
    const CSTAConnectionRecord source = Connection(22, "4001");
    call->SetSourceConnection(&source, "4001", 17, 1, 0, 0, CS_CONNECT, 0);
    call->SetState(CS_CONNECT);
    const ConnectionIDRef held(source);
    call->SetHeld(&held, "4001", 17, -1, 3, 0);
    ASSERT_EQ(call->GetState(), CS_HOLD);
    consult->SetNetworkConsult();
    consult->SetConsultationOriginalCall(call);
    call->SetNCTRetrievePending();
    Prepare(65, 12, 22, "4001", 3);
    Part(1, "4001");
    Send();
    EXPECT_EQ(call->GetState(), CS_HOLD);
    EXPECT_FALSE(call->IsNCTRetrievePending());
    EXPECT_TRUE(relays.sent.empty());
}

// Call::SetHeld and SetRetrieved raise the agent's state for a line the hold concerns; a reservation
// call's hold (call type 18) and a call without line raise nothing.
TEST_F(TdmConnectionTest, AHoldOnALineRaisesTheAgentsState) {
    HoldRecorder recorder;
    SetCallHoldAgentState(&recorder);
    Call* call = NewActiveCall(24, att);
    const CSTAConnectionRecord source = Connection(24, "4001");
    call->SetSourceConnection(&source, "4001", 17, 1, 0, 0, CS_CONNECT, 0);
    call->SetState(CS_CONNECT);
    const ConnectionIDRef connection(source);
    call->SetHeld(&connection, "4001", 17, 3, 0, 5);
    call->SetRetrieved(&connection, "4001", 17, 3, 0);
    call->SetHeld(&connection, "4001", 17, -1, 0, 5);
    call->SetRetrieved(&connection, "4001", 17, 3, 10);
    call->SetPeripheralCallType(18);
    call->SetHeld(&connection, "4001", 17, 3, 0, 5);
    call->SetRetrieved(&connection, "4001", 17, 3, 0);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"hold 24 4001 sg=17 line=3/0 reason=5",
                                                      "talk 24 4001 sg=17 line=3/0 reason=0",
                                                      "talk 24 4001 sg=17 line=3/0 reason=0"}));
}

TEST(TdmConnectionValuesTest, AConferencePartyWithoutCallIDTakesThePrimaryOrTheSecondaryCall) {
    EXPECT_EQ(TdmRepairedPartyCallID(-1, "4001", "4001", 31, 32), 31);
    EXPECT_EQ(TdmRepairedPartyCallID(-1, "4002", "4001", 31, 32), 32);
    EXPECT_EQ(TdmRepairedPartyCallID(-1, "4001", "4001", -1, 32), 32);  // no primary call id
    EXPECT_EQ(TdmRepairedPartyCallID(40, "4002", "4001", 31, 32), 40);  // a valid id stays
}

// A conferenced event of client type 29 whose first party has call id -1 at the primary's device: the
// conference goes on under the primary call's id.
TEST_F(TdmConnectionTest, AClientType29ConferencePartyListIsRepaired) {
    Call* primary = NewActiveCall(31, generic);
    Call* secondary = NewActiveCall(32, generic);
    const CSTAConnectionRecord a = Connection(31, "4001");
    const CSTAConnectionRecord b = Connection(31, "5000");
    primary->SetSourceConnection(&a, "4001", -1, 1, 0, 0, CS_CONNECT, 0);
    primary->SetConnected(&b, nullptr, -1, -1, 3, 0);
    const CSTAConnectionRecord c = Connection(32, "4001");
    secondary->SetSourceConnection(&c, "4001", -1, 2, 0, 0, CS_CONNECT, 0);
    Prepare(55, 29, 31, "4001", 3);
    ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 55, Connection(31, "4001"), Connection(32, "4001"),
                                                "4001", "4003",
                                                {Connection(-1, "4001"), Connection(32, "4003")}, 3));
    Send();
    EXPECT_TRUE(Traced(
        "CSTAConferencedEvent - ERROR!!! Invalid Call id (-1) in party list replacing with Call ID 31"));
    Call* controller = secondary->GetConferenceControllerCall();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetCallID(), 31);
}

// An ATT conferenced event stores the call reference in every call of the conference, for client type 1
// as well as 12.
TEST_F(TdmConnectionTest, AnATTConferenceStoresTheCallReferenceInEveryPartyCall) {
    Peripheral* att1 = AddPeripheral(1, 1);
    for (Peripheral* owner : {att1, att}) {
        const uint16_t id = static_cast<uint16_t>(owner->GetPeripheralID());
        Call* primary = NewActiveCall(41, owner);
        Call* secondary = NewActiveCall(42, owner);
        const CSTAConnectionRecord a = Connection(41, "4001");
        const CSTAConnectionRecord b = Connection(41, "5000");
        primary->SetSourceConnection(&a, "4001", -1, 1, 0, 0, CS_CONNECT, 0);
        primary->SetConnected(&b, nullptr, -1, -1, 3, 0);
        const CSTAConnectionRecord c = Connection(42, "4001");
        secondary->SetSourceConnection(&c, "4001", -1, 2, 0, 0, CS_CONNECT, 0);
        acd_images::Area area(36);
        area.Int(0, 0x01000015).Int(4, 2).Int(8, 0).Text(16, "UCID-000000000000042", 20);
        Prepare(55, id, 41, "4001", 3, &area);
        ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 55, Connection(41, "4001"), Connection(42, "4001"),
                                                    "4001", "4003", {Connection(41, "4003")}, 3));
        Send();
        EXPECT_STREQ(primary->GetSCTCallReferenceID(), "UCID-000000000000042") << id;
        EXPECT_STREQ(secondary->GetSCTCallReferenceID(), "UCID-000000000000042") << id;
        const std::vector<int32_t> arguments = relays.Arguments(3);
        EXPECT_EQ(arguments, (std::vector<int32_t>{2, 0, 0x01000015})) << id;
    }
}

// The controller agent "A77" at 4001 holds the held call to a customer on line 1 and, on line 2, its
// consultation leg, a party call of the conference that the party updates built under the consultation's
// call id (to 4003 and 4005). By the common rule (1) no line holds a connection on the device of the primary
// call's agent party, and both keep their calls; on a peripheral that keeps one call id per conference (2)
// the party found in the conference on the controller's device (its source, 4001) gives up its line.
TEST_F(TdmConnectionTest, TheConferenceRuleDecidesWhichLineOfTheControllerLeaves) {
    peripheral_agents::InstallPeripheralAgents();
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    struct Case {
        int32_t rule;
        bool consultLineKept;
        const char* found;
    };
    const Case cases[] = {
        {1, true, nullptr},
        {2, false, "CheckForDeviceInConference - Source Call found 232(0xe8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Peripheral* owner = AddPeripheral(20 + c.rule, 12);
        owner->SetCSTAEventConfig(c.rule);
        Agent* controller = PeripheralAgents::Of(*owner).AddAgent("A77", 101, true);
        controller->SetExtensionNumber("4001", "SEP4001");
        for (int32_t handle : {1, 2}) controller->GetInstrument()->UpdateLine(handle, 0, 1, 0, 11);
        const int32_t primaryID = 31 + 100 * c.rule;
        const int32_t consultID = primaryID + 1;
        Call* primary = NewActiveCall(primaryID, owner);
        const CSTAConnectionRecord customer = Connection(primaryID, "5551234");
        const CSTAConnectionRecord agentSide = Connection(primaryID, "4001");
        primary->SetSourceConnection(&customer, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
        primary->SetConnected(&agentSide, "4001", 17, 1, 0, 0);
        primary->SetState(CS_HOLD);
        // The conference under the consultation's call id: the controller's leg and a second party.
        Call* conference = NewActiveCall(consultID, owner);
        conference->SetConferenceControllerCall();
        const CSTAConnectionRecord legSource = Connection(consultID, "4001");
        const CSTAConnectionRecord legFar = Connection(consultID, "4003");
        const CSTAConnectionRecord otherFar = Connection(consultID, "4005");
        Call* leg = CallPool::FindOrCreate(*owner)->Allocate(consultID);
        leg->GetSourceConnection().ConnectionIDObj::SetConnectionID(&legSource);
        leg->SetConnected(&legFar, nullptr, -1, -1, 3, 0);
        Call* other = CallPool::FindOrCreate(*owner)->Allocate(consultID);
        other->SetConnected(&otherFar, nullptr, -1, -1, 3, 0);
        ASSERT_NE(conference->AddConferenceParty(otherFar, other, 0), nullptr);
        ASSERT_NE(conference->AddConferenceParty(legFar, leg, 0), nullptr);
        const AgentConnectionID primaryLine(primaryID, "4001", 0);
        const AgentConnectionID consultLine(consultID, "4001", 0);
        controller->GetInstrument()->GetLineByIndex(1)->SetCallData(primaryLine, 11, false, false, false, -1,
                                                                    nullptr);
        controller->GetInstrument()->GetLineByIndex(2)->SetCallData(consultLine, 11, false, false, false, -1,
                                                                    nullptr);
        outputs.displayed.clear();
        acd_images::Area area(36);
        area.Int(0, 21).Int(4, 2).Int(8, 0);
        Prepare(55, static_cast<uint16_t>(owner->GetPeripheralID()), primaryID, "4001", 3, &area);
        ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 55, agentSide, legSource, "4001", "4003",
                                                    {Connection(consultID, "4003")}, 3));
        Send();
        AgentInstrument* instrument = controller->GetInstrument();
        EXPECT_NE(instrument->FindLineByConnection(primaryLine), nullptr);
        EXPECT_EQ(instrument->FindLineByConnection(consultLine) != nullptr, c.consultLineKept);
        if (c.found != nullptr) {
            EXPECT_TRUE(Traced(c.found));
        } else {
            EXPECT_FALSE(Traced("CheckForDeviceInConference"));
        }
        for (int32_t handle : {1, 2})
            instrument->GetLineByIndex(handle)->RemoveCallReference(false, false, false);
        owner->RemoveAllObjects();
    }
    peripheral_agents::UninstallPeripheralAgents();
}

// An ATT transferred event: the call that stays takes the record's call reference, the KQ's blind
// transfer mark of the consult call is done, and the CTI clients hear the record's line, type and key.
TEST_F(TdmConnectionTest, AnATTTransferStoresTheCallReferenceAndEndsTheBlindTransferMark) {
    Call* primary = NewActiveCall(71, att);
    Call* secondary = NewActiveCall(72, att);
    const CSTAConnectionRecord a = Connection(71, "4001");
    const CSTAConnectionRecord b = Connection(71, "5000");
    primary->SetSourceConnection(&b, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    primary->SetConnected(&a, "4001", 17, 1, 0, 0);
    const CSTAConnectionRecord c = Connection(72, "4001");
    const CSTAConnectionRecord d = Connection(72, "4003");
    secondary->SetSourceConnection(&c, "4001", 17, 2, 0, 0, CS_CONNECT, 0);
    secondary->SetConnected(&d, "4003", 18, 1, 0, 0);
    secondary->SetTPBlindTransferCompoundRequest();
    acd_images::Area area(36);
    area.Int(0, 0x01000015).Int(4, 2).Int(8, 0).Text(16, "REF-XFER", 20);
    Prepare(67, 12, 71, "4001", 3, &area);
    ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 67, Connection(71, "4001"), Connection(72, "4001"),
                                                "4001", "4003", {Connection(72, "4003")}, 3));
    Send();
    EXPECT_TRUE(common.log.empty());
    EXPECT_STREQ(secondary->GetSCTCallReferenceID(), "REF-XFER");
    EXPECT_FALSE(secondary->IsTPBlindTransferCompoundRequest());
    EXPECT_EQ(relays.Arguments(4), (std::vector<int32_t>{2, 0, 0x01000015, -1}));
}

// An established event of a client type qvo-tdm reads no private data of (2): the refusal is traced once,
// and the call is answered from the CSTA body alone.
TEST_F(TdmConnectionTest, AnEstablishedEventOfAnUnservedClientTypeIsTracedOnce) {
    Peripheral* unserved = AddPeripheral(2, 2);
    Prepare(59, 2, 95, "4001", 3);
    Part(1, "4001");
    Send();
    EXPECT_EQ(TraceCount("CSTAEstablishedEvent - Invalid ClientType 2 specified"), 1);
    EXPECT_NE(CallOf(unserved, 95), nullptr);
    unserved->RemoveAllObjects();
}

// A transfer whose transferred-to party has a call id of its own: the consultation call takes that id,
// and qvo-tdm traces the reclassification with the call-event trace on (the common form does not).
TEST_F(TdmConnectionTest, ATransferToANewCallIDTracesTheReclassification) {
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    Call* primary = NewActiveCall(91, att);
    Call* secondary = NewActiveCall(92, att);
    const CSTAConnectionRecord customer = Connection(91, "5000");
    const CSTAConnectionRecord agentSide = Connection(91, "4001");
    primary->SetSourceConnection(&customer, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    primary->SetConnected(&agentSide, "4001", 17, 1, 0, 0);
    const CSTAConnectionRecord consultSource = Connection(92, "4001");
    const CSTAConnectionRecord consultFar = Connection(92, "4003");
    secondary->SetSourceConnection(&consultSource, "4001", 17, 2, 0, 0, CS_CONNECT, 0);
    secondary->SetConnected(&consultFar, "4003", 18, 1, 0, 0);
    acd_images::Area area(36);
    area.Int(0, 17).Int(4, 2).Int(8, 0);
    Prepare(67, 12, 91, "4001", 3, &area);
    ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 67, agentSide, consultSource, "4001", "4003",
                                                {Connection(93, "4003")}, 3));
    Send();
    EXPECT_TRUE(common.log.empty());
    EXPECT_EQ(secondary->GetCallID(), 93);
    EXPECT_TRUE(Traced("ReclassifyCallID=(SecID=92, PartyID=93)"));
    att->RemoveAllObjects();
}

// An ATT transfer whose consultation call began at the transferring agent's device without an agent
// extension on its source: qvo-tdm names that source by its device, so the consultation's leg at 4001 is the
// transferring connection and the agent's line holding it lets the call go (the leg at 4003 would leave
// it held).
TEST_F(TdmConnectionTest, ATransferNamesTheConsultationsSourceByItsDeviceWithoutAnAgentExtension) {
    peripheral_agents::InstallPeripheralAgents();
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    Agent* agent = PeripheralAgents::Of(*att).AddAgent("A77", 101, true);
    agent->SetExtensionNumber("4001", "SEP4001");
    for (int32_t handle : {1, 2}) agent->GetInstrument()->UpdateLine(handle, 0, 1, 0, 11);
    Call* primary = NewActiveCall(81, att);
    Call* secondary = NewActiveCall(82, att);
    const CSTAConnectionRecord customer = Connection(81, "5000");
    const CSTAConnectionRecord agentSide = Connection(81, "4001");
    primary->SetSourceConnection(&customer, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    primary->SetConnected(&agentSide, "4001", 17, 1, 0, 0);
    const CSTAConnectionRecord consultSource = Connection(82, "4001");
    const CSTAConnectionRecord consultFar = Connection(82, "4003");
    secondary->SetSourceConnection(&consultSource, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    secondary->SetConnected(&consultFar, nullptr, -1, -1, 3, 0);
    const AgentConnectionID consultLine(82, "4001", 0);
    agent->GetInstrument()->GetLineByIndex(2)->SetCallData(consultLine, 11, false, false, false, -1, nullptr);
    acd_images::Area area(36);
    area.Int(0, 17).Int(4, 2).Int(8, 0);
    Prepare(67, 12, 81, "4001", 3, &area);
    ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 67, agentSide, consultSource, "4001", "4003",
                                                {Connection(82, "4003")}, 3));
    Send();
    EXPECT_TRUE(common.log.empty());
    EXPECT_TRUE(
        Traced("CSTATransferredEvent - Secondary call(82), source agent ext is null, using source "
               "device(4001) "));
    EXPECT_EQ(agent->GetInstrument()->FindLineByConnection(consultLine), nullptr);
    for (int32_t handle : {1, 2})
        agent->GetInstrument()->GetLineByIndex(handle)->RemoveCallReference(false, false, false);
    att->RemoveAllObjects();
    peripheral_agents::UninstallPeripheralAgents();
}

// A media-routing established event files the record's router call key in the controller's key table as
// it arrives: the key's first use (sequence 1) as sequence 0, a later one as it came; the call takes the
// key with the record's own sequence.
TEST_F(TdmConnectionTest, AMediaRoutingEstablishedEventFilesItsRouterCallKey) {
    Peripheral* mr = AddPeripheral(47, 47);
    struct Case {
        int32_t callID, routerCallID, sequence, filed;
    };
    for (const Case& c : {Case{81, 66, 1, 0}, Case{82, 67, 2, 2}, Case{83, 68, 0, 0}}) {
        acd_images::Area area = acd_images::MREstablished();
        area.Int(12, c.routerCallID).Int(16, c.sequence);
        Prepare(59, 47, c.callID, "4001", 3, &area);
        Part(1, "4001");
        Send();
        const RouterCallKeyObj* key = router_call_keys::Find(*block, 150000, c.routerCallID);
        ASSERT_NE(key, nullptr) << c.callID;
        EXPECT_EQ(key->m_SequenceNumber, c.filed) << c.callID;
        Call* call = CallOf(mr, c.callID);
        ASSERT_NE(call, nullptr) << c.callID;
        EXPECT_EQ(call->GetRouterCallKey().callID, c.routerCallID) << c.callID;
        EXPECT_EQ(call->GetRouterCallKeySequenceNumber(), c.sequence) << c.callID;
    }
    EXPECT_EQ(router_call_keys::Find(*block, 150000, 69), nullptr);
    router_call_keys::RemoveAll(*block);
}

// Counted barge-ins (agent skill-group element 67), as "agent group element"; the answer counts of the
// added party's connection are not what these cases look at.
struct AgentCounts : CallStatistics {
    std::vector<std::string> log;
    void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup, int32_t element,
                                     int32_t delta) override {
        if (element != 67) return;
        char line[64];
        std::snprintf(line, sizeof line, "%s 0x%X %d %+d", agentID, static_cast<unsigned>(skillGroup),
                      element, delta);
        log.emplace_back(line);
    }
};

// A supervisor's barge-in (cause 48) counts the controller agent in the consult call's skill group and the
// added party's agent in the record's key; a key of a priority sub-group counts its base group as well, a
// base key only itself.
TEST_F(TdmConnectionTest, ABargeInCountsAPrioritySubGroupAndItsBaseGroup) {
    static AgentCounts counts;  // installed until TearDown
    SetCallStatistics(&counts);
    agents.agents["4001"] = CallAgentRef{"1001", ""};
    agents.agents["4003"] = CallAgentRef{"1003", ""};
    struct Case {
        int32_t controllerKey, addedKey;
        std::vector<std::string> counted;
    };
    const Case cases[] = {
        {0x02000005,
         0x01000015,
         {"1001 0x2000005 67 +1", "1001 0x5 67 +1", "1003 0x1000015 67 +1", "1003 0x15 67 +1"}},
        {5, 21, {"1001 0x5 67 +1", "1003 0x15 67 +1"}},
    };
    int32_t callID = 91;
    for (const Case& c : cases) {
        counts.log.clear();
        const int32_t primaryID = callID++;
        const int32_t secondaryID = callID++;
        Call* primary = NewActiveCall(primaryID, att);
        Call* secondary = NewActiveCall(secondaryID, att);
        const CSTAConnectionRecord a = Connection(primaryID, "4001");
        const CSTAConnectionRecord b = Connection(primaryID, "5000");
        primary->SetSourceConnection(&a, "4001", c.controllerKey, 1, 0, 0, CS_CONNECT, 0);
        primary->SetConnected(&b, nullptr, -1, -1, 3, 0);
        const CSTAConnectionRecord s = Connection(secondaryID, "4001");
        secondary->SetSourceConnection(&s, "4001", c.controllerKey, 2, 0, 0, CS_CONNECT, 0);
        acd_images::Area area(36);
        area.Int(0, c.addedKey).Int(4, 2).Int(8, 0);
        Prepare(55, 12, primaryID, "4001", 3, &area);
        ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 55, Connection(primaryID, "4001"),
                                                    Connection(secondaryID, "4001"), "4001", "4003",
                                                    {Connection(primaryID, "4003")}, 3));
        WriteBodyInt32(image, CauseOffset(*layout), 48);
        Send();
        EXPECT_EQ(counts.log, c.counted) << std::hex << c.addedKey;
    }
}

// An NT queued event of a new call: 20 seconds before the queue and 5 of delay move the call's start
// back 25 seconds and queue it without delay; an NT call is never a CTI call.
TEST_F(TdmConnectionTest, AnNTQueuedEventStartsTheCall25SecondsBack) {
    acd_images::Area area(12);
    area.Int(0, -1).Int(4, 20).Int(8, 5);
    Prepare(64, 5, 51, "7000", 5, &area);
    Part(1, "33");
    Send();
    Call* call = CallOf(peripheral, 51);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetCallInitTime(), kStart - 25 * kSecond);
    EXPECT_EQ(call->GetSwitchDelayTime(), 0u);
    EXPECT_EQ(call->GetState(), CS_QUEUED);
    EXPECT_FALSE(call->IsCTICall());
    EXPECT_TRUE(relays.sent.empty());
}

// An originated event in the connected state connects a DMS100 call (its connect time is taken), but only
// sets an ATT call's source connection.
TEST_F(TdmConnectionTest, AnOriginatedEventConnectsADMS100CallButNotAnATTCall) {
    acd_images::Area dmsArea(16);
    dmsArea.Int(0, -1).Int(4, 17).Int(8, 1).Int(12, 1);
    Prepare(63, 18, 61, "4001", 3, &dmsArea);
    Part(1, "4001");
    Send();
    ASSERT_NE(CallOf(dms, 61), nullptr);
    EXPECT_EQ(CallOf(dms, 61)->GetCallConnectedTime(), kStart);

    acd_images::Area attArea(128);
    attArea.Int(0, 17).Int(4, 1).Int(8, 1).Connection(16, -1, "", 0).Text(88, "5551000", 40);
    Prepare(63, 12, 62, "4001", 3, &attArea);
    Part(1, "4001");
    Send();
    Call* call = CallOf(att, 62);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetCallConnectedTime(), 0u);
    EXPECT_EQ(call->GetSourceConnection().GetState(), CS_CONNECT);
    EXPECT_STREQ(call->GetDigitsDialed(), "5551000");
    EXPECT_EQ(relays.Arguments(6), (std::vector<int32_t>{1, 1, -1, -1, 17, -1}));
}

// An originated event of an Aspect peripheral is traced as an invalid client type and handled without
// private data.
TEST_F(TdmConnectionTest, AnAspectOriginatedEventIsHandledWithoutPrivateData) {
    Peripheral* aspect = AddPeripheral(4, 4);
    Prepare(63, 4, 63, "4001", 2);
    Send();
    EXPECT_TRUE(Traced("Invalid ClientType 4"));
    EXPECT_NE(CallOf(aspect, 63), nullptr);
}

// A service-initiated ATT event whose extension text is "-1" names no agent; its SCT id is stored.
TEST_F(TdmConnectionTest, AServiceInitiatedATTEventWithExtensionMinusOneNamesNoAgent) {
    acd_images::Area area(52);
    area.Text(0, "-1", 16).Int(16, 1).Int(20, 0).Int(24, 17).Int(28, 0).Text(32, "REF-0066", 20);
    Prepare(66, 12, 66, "4001", 1, &area);
    Send();
    Call* call = CallOf(att, 66);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->IsServiceInitated());
    const char* extension = call->GetSourceAgentExtension();
    EXPECT_TRUE(extension == nullptr || extension[0] == '\0');
    EXPECT_STREQ(call->GetSCTCallReferenceID(), "REF-0066");
    // Line, type, no service, the group and its target, an empty extension text.
    EXPECT_EQ(relays.Arguments(10), (std::vector<int32_t>{1, 0, -1, -1, 17, -1, 0, 0, 0, 0}));
}

// The routing client's short merge of a call that starts at a device target, as asked.
struct RecordingArrivals : PreRoutedCallArrivals {
    std::vector<std::string> log;
    void MatchDeviceTargetPreCall(Peripheral& peripheral, Call& call, const CSTAImage&,
                                  int32_t target) override {
        log.push_back(std::to_string(peripheral.GetPeripheralID()) + " " + std::to_string(call.GetCallID()) +
                      " target" + std::to_string(target));
    }
};

// A service-initiated event of a generic peripheral whose private data names a device (not -1) lets a new
// call take the router's pre-call for that device target, in KQs of client type 30, 51 and 52 only; an ATT
// event's device asks for none.
TEST_F(TdmConnectionTest, AServiceInitiatedCallAtTheGenericDeviceTakesItsPreCall) {
    RecordingArrivals arrivals;
    SetPreRoutedCallArrivals(&arrivals);
    const struct {
        int32_t kq;
        int32_t device;
        const char* matched;  // "" for none
    } cases[] = {{30, 7100, "29 %d target7100"},
                 {51, 7100, "29 %d target7100"},
                 {52, 7100, "29 %d target7100"},
                 {54, 7100, ""},
                 {0, 7100, ""},
                 {30, -1, ""}};
    int32_t callID = 660;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kq) + " " + std::to_string(c.device));
        info->SetClientType(c.kq);
        arrivals.log.clear();
        Prepare(66, 29, ++callID, "4001", 1);
        CSTAServiceInitiatedEvent_PD data;
        data.SetText(CSTAServiceInitiatedEvent_PD::kAGExt, "4001");
        data.SetInt(CSTAServiceInitiatedEvent_PD::kDev, c.device);
        const uint8_t* area = data.Build();
        ASSERT_NE(area, nullptr);
        std::memcpy(image.Area2(), area, kPrivateArea2Size);
        Send();
        ASSERT_NE(CallOf(generic, callID), nullptr);
        char want[40] = "";
        if (c.matched[0] != 0) std::snprintf(want, sizeof want, c.matched, callID);
        EXPECT_EQ(arrivals.log, want[0] == 0 ? std::vector<std::string>{} : std::vector<std::string>{want});
    }
    // An ATT event's device is no device target.
    info->SetClientType(30);
    arrivals.log.clear();
    acd_images::Area att(52);
    att.Text(0, "4001", 16).Int(16, 1).Int(20, 0).Int(24, 17).Int(28, 7100);
    Prepare(66, 12, 670, "4001", 1, &att);
    Send();
    EXPECT_TRUE(arrivals.log.empty());
    info->SetClientType(0);
    SetPreRoutedCallArrivals(nullptr);
}

// A record's connection becomes the call model's connection record as MakeConnectionIDRecord makes one:
// the device id cut to 63 characters at its first NUL, nothing past it, the record's device id type.
TEST(TdmConnectionRecordTest, ARecordConnectionIsMadeAsTheCallModelMakesOne) {
    const std::string cases[] = {"", "2001", std::string(63, '7'), std::string(64, '8'),
                                 std::string("20\0"
                                             "99",
                                             5)};
    for (const std::string& device : cases) {
        SCOPED_TRACE(device.size());
        AcdConnection connection;
        connection.callID = 4711;
        connection.deviceID = device;
        connection.devIDType = 1;
        CSTAConnectionRecord expected;
        std::memset(static_cast<void*>(&expected), 0x5A, sizeof expected);
        MakeConnectionIDRecord(&expected, 4711, device.c_str());
        expected.deviceIDType = 1;
        const CSTAConnectionRecord made = tdm_connection::RecordOf(connection);
        EXPECT_EQ(made.callID, expected.callID);
        EXPECT_EQ(made.deviceIDType, expected.deviceIDType);
        EXPECT_EQ(std::memcmp(made.deviceID, expected.deviceID, sizeof made.deviceID), 0);
    }
}

}  // namespace tdm_connection_test_local
