// The conferenced event: the conference controller call it builds, the added party's state, the barge-in
// counts, the calls it does not know, the instrument port number and the five relay arguments.
#include "events/call_road/csta_conferenced.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_test_support.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace csta_conferenced_test_local {

using call_test::CallModelTest;

struct Targets : TerminationTargets {
    int32_t SkillGroupSkillTargetID(Peripheral&, int32_t number) override { return 7000 + number; }
};

struct Statistics : CallStatistics {
    std::vector<std::string> agent;
    void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup, int32_t element,
                                     int32_t delta) override {
        agent.push_back(std::string(agentID) + " sg" + std::to_string(skillGroup) + " e" +
                        std::to_string(element) + " +" + std::to_string(delta));
    }
};

class CSTAConferencedTest : public csta_test::TwoAgentCallHandlersTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetUpHandlers(targets);
        SetCallStatistics(&statistics);
    }
    void TearDown() override {
        SetCallStatistics(nullptr);
        TwoAgentCallHandlersTest::TearDown();
    }
    // A conferenced event of peripheral 5 with its connection list and private data (SG#, Line, LineType).
    void Event(const CSTAConnectionRecord& primary, const CSTAConnectionRecord& secondary,
               const char* controller, const char* added, const std::vector<CSTAConnectionRecord>& list,
               int32_t state, int32_t cause, int32_t skillGroup = 12) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(eventPeripheral, 4, 55);
        InitPrivateData(image.Area1());
        uint8_t* area = image.Area2();
        InitPrivateData(area);
        CSTAConferencedEvent_PD data;
        data.SetInt(CSTAConferencedEvent_PD::kSG, skillGroup);
        data.SetInt(CSTAConferencedEvent_PD::kLine, 1);
        data.SetInt(CSTAConferencedEvent_PD::kLineType, 0);
        const uint8_t* built = data.Build();
        ASSERT_NE(built, nullptr);
        std::memcpy(area, built, kPrivateArea2Size);
        ASSERT_TRUE(
            csta_test::WriteTwoCallListBody(image, 55, primary, secondary, controller, added, list, state));
        WriteBodyInt32(image, CauseOffset(*FindBodyLayout(55)), cause);
    }
    void Dispatch() { CSTAEvent(image, image.Area2()); }
    // A connection cleared event of peripheral 5: the connection (call id, device) that clears, released
    // by that device.
    void Cleared(int32_t callID, const char* device) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(eventPeripheral, 4, 56);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        const CSTAEventBodyLayout& layout = *FindBodyLayout(56);
        WriteBodyConnection(image, 0, Connection(callID, device));
        WriteBodyDevice(image, PartOffset(layout, 1), csta_test::Device(device));
        WriteBodyInt32(image, LocalConnectionInfoOffset(layout), CS_NULL);
        WriteBodyInt32(image, CauseOffset(layout), 22);
    }
    // A held call from a customer to the controller's extension, and its consultation call from the
    // controller to the added party.
    void TwoCalls(Call** primary, Call** secondary) {
        *primary = NewActiveCall(100);
        const CSTAConnectionRecord customer = Connection(100, "5551234");
        (*primary)->SetSourceConnection(&customer, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        const CSTAConnectionRecord agent = Connection(100, "4001");
        (*primary)->SetDestinationConnection(&agent, "4001", 12, 1, 0, 0, CS_HOLD);
        (*primary)->SetState(CS_HOLD);
        *secondary = NewActiveCall(101);
        const CSTAConnectionRecord controller = Connection(101, "4001");
        (*secondary)->SetSourceConnection(&controller, "4001", 11, 2, 2, 0, CS_CONNECT, 0);
        (*secondary)->SetState(CS_CONNECT);
    }
    // The conference of call 200: the held call 100 at its customer and at the controller's extension, and
    // the consultation call 101's added party 4002.
    void ConferenceOfThree(Call** primary, Call** secondary) {
        TwoCalls(primary, secondary);
        Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002",
              {Connection(200, "4002"), Connection(200, "5551234"), Connection(200, "4001")}, CS_CONNECT, 22);
        Dispatch();
    }
    static int32_t Argument(const std::vector<uint8_t>& records, int index) {
        return static_cast<int32_t>(platform::LoadU32(records.data() + 32 + 4 * index));
    }

    CSTAImage image;
    uint16_t eventPeripheral = 5;
    Targets targets;
    Statistics statistics;
};

// The first new party of the conference takes the consultation's controller side as its source agent and
// the other side as its destination agent; with trace bit 0x40 both halves of the party are traced.
TEST_F(CSTAConferencedTest, TheFirstNewPartyIsTracedWithBothItsAgents) {
    Call *primary = nullptr, *secondary = nullptr;
    TwoCalls(&primary, &secondary);
    const CSTAConnectionRecord added = Connection(101, "4002");
    secondary->SetDestinationConnection(&added, "4002", 13, 1, 0, 0, CS_CONNECT);
    LnqSetTraceMask(0x40);
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002",
          {Connection(200, "4002"), Connection(200, "5551234"), Connection(200, "4001")}, CS_CONNECT, 22);
    Dispatch();
    LnqSetTraceMask(0);
    EXPECT_TRUE(Traced(
        "CSTAConferencedEvent - Updated conference party (callID=200 Device=4002 DevType=Static) with\n"
        "               SourceAgentID:A77 SourceAgentSkillGroupID:0xb"));
    EXPECT_TRUE(
        Traced("               SourceConferenceParty:(callID=101 Device=4001 DevType=Static)\n"
               "               DestinationAgentID:B88 DestinationAgentSkillGroupID:0xd"));
}

// A three-party conference: a controller call of the resulting call id holds the customer, the controller
// and the added party; the held primary call is retrieved, the consultation call is a conference, and the
// relay carries Line, LineType, SG#, the skill group's skill target id and the number of parties.
TEST_F(CSTAConferencedTest, ConferenceBuildsTheControllerCall) {
    Call *primary = nullptr, *secondary = nullptr;
    ConferenceOfThree(&primary, &secondary);

    Call* controller = primary->GetConferenceControllerCall();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->IsConferenceControllerCall());
    EXPECT_EQ(controller->GetCallID(), 200);
    EXPECT_TRUE(controller->IsPeripheralActiveCall());
    EXPECT_FALSE(controller->IsCTICall());
    EXPECT_EQ(controller->GetNumConferenceParties(), 3);
    EXPECT_EQ(secondary->GetConferenceControllerCall(), controller);
    EXPECT_EQ(primary->GetCallID(), 200);
    EXPECT_EQ(secondary->GetCallID(), 200);
    EXPECT_EQ(primary->GetState(), CS_CONNECT);
    EXPECT_EQ(primary->GetConferenceInitiator(), 1);
    EXPECT_EQ(secondary->GetPeripheralCallType(), 15);
    EXPECT_EQ(secondary->GetInstrumentPortNumber(), 4002);
    // The party of the first entry carries the controller's side of the consultation call.
    ConferenceParty* party = controller->FindConferenceParty(Connection(200, "4002"));
    ASSERT_NE(party, nullptr);
    EXPECT_STREQ(party->GetSrcAgentID(), "A77");
    EXPECT_EQ(party->GetSrcAgentSkillGrpNumber(), 11);

    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ((std::vector<int32_t>{Argument(output.messages[0], 0), Argument(output.messages[0], 1),
                                    Argument(output.messages[0], 2), Argument(output.messages[0], 3),
                                    Argument(output.messages[0], 4), Argument(output.messages[0], 5)}),
              (std::vector<int32_t>{1, 0, 12, 7012, 3, -1}));
}

// A well-framed sequence a peer can send: the conference of the test above, whose controller holds the held
// call at two devices (its customer and the controller's extension) and the added party, then the added
// party's connection clears. The two parties left are one call: it becomes a simple call again and the
// controller ends (the collapse once took a third party that was not there and crashed).
TEST_F(CSTAConferencedTest, TheAddedPartyClearingLeavesTheHeldCallAlone) {
    InstallCallTermination();
    Call *primary = nullptr, *secondary = nullptr;
    ConferenceOfThree(&primary, &secondary);
    Call* controller = primary->GetConferenceControllerCall();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->GetNumConferenceParties(), 3);
    EXPECT_EQ(controller->FindConferenceParty(Connection(200, "5551234"))->GetCall(), primary);
    EXPECT_EQ(controller->FindConferenceParty(Connection(200, "4001"))->GetCall(), primary);

    Cleared(200, "4002");
    Dispatch();

    EXPECT_FALSE(primary->HasConferenceControllerCall());
    EXPECT_TRUE(primary->IsPeripheralActiveCall());
    EXPECT_EQ(primary->GetCallID(), 200);
    EXPECT_FALSE(controller->IsConferenceControllerCall() && controller->GetNumConferenceParties() > 0);
    SetCallEnding(nullptr);
}

// The fourth relay argument is -1 when the private data names no skill group; a consultation conference
// of one party is a consult conference.
TEST_F(CSTAConferencedTest, NoSkillGroupAndOnePartyWithoutPrimary) {
    Call* secondary = NewActiveCall(101);
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {}, CS_CONNECT, 22, -1);
    Dispatch();
    EXPECT_TRUE(Traced("Primary"));
    EXPECT_EQ(secondary->GetPeripheralCallType(), 15);  // without a primary call: two parties
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(Argument(output.messages[0], 2), -1);
    EXPECT_EQ(Argument(output.messages[0], 3), -1);
    EXPECT_EQ(Argument(output.messages[0], 4), 2);
}

// Both calls unknown: the two "is the same as" traces and nothing else.
TEST_F(CSTAConferencedTest, BothCallsUnknown) {
    Event(Connection(300, "4001"), Connection(-1, "4001"), "4001", "4002", {}, CS_CONNECT, 22);
    Dispatch();
    EXPECT_TRUE(
        Traced("CSTAConferencedEvent - PrimaryOldCall is the same as SecondaryOldCall PrimaryConnectionID  "
               "(CallID=300 DeviceID=4001 DevType=Static) from peripheral 5."));
    EXPECT_TRUE(
        Traced("CSTAConferencedEvent - SecondaryOldCall is the same as PrimaryOldCall "
               "SecondaryConnectionID(CallID=-1 DeviceID=4001 DevType=Static) from peripheral 5."));
    EXPECT_TRUE(output.messages.empty());
}

// An unknown secondary call is made; only a supervisor's cause (46, 47, 48) makes it without the event.
TEST_F(CSTAConferencedTest, UnknownSecondaryIsCreated) {
    for (int32_t cause : {22, 48}) {
        SCOPED_TRACE(cause);
        const int32_t id = cause == 22 ? 400 : 500;
        Call* primary = NewActiveCall(id);
        const CSTAConnectionRecord agent = Connection(id, "4001");
        primary->SetDestinationConnection(&agent, "4001", 12, 1, 0, 0, CS_CONNECT);
        primary->SetState(CS_CONNECT);
        const int before = TraceCount("Secondary");
        Event(Connection(id, "4001"), Connection(id + 1, "4001"), "4001", "4002",
              {Connection(id + 1, "4002")}, CS_CONNECT, cause);
        Dispatch();
        EXPECT_EQ(TraceCount("Secondary"), before + (cause == 22 ? 1 : 0));
        ASSERT_NE(primary->GetConferenceControllerCall(), nullptr);
    }
}

// A barge-in (cause 48) counts at both memberships; a supervisor-assist call also counts the assist at the
// added party's membership.
TEST_F(CSTAConferencedTest, BargeInCounts) {
    Call *primary = nullptr, *secondary = nullptr;
    TwoCalls(&primary, &secondary);
    secondary->SetPeripheralCallType(19);
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {Connection(200, "4002")},
          CS_CONNECT, 48);
    Dispatch();
    EXPECT_EQ(std::count(statistics.agent.begin(), statistics.agent.end(), "A77 sg11 e67 +1"), 1);
    EXPECT_EQ(std::count(statistics.agent.begin(), statistics.agent.end(), "B88 sg12 e67 +1"), 1);
    EXPECT_EQ(std::count(statistics.agent.begin(), statistics.agent.end(), "B88 sg12 e40 +1"), 1);
    EXPECT_EQ(std::count(statistics.agent.begin(), statistics.agent.end(), "B88 sg12 e71 +1"), 0);
}

struct TraceRecords : AgentStateTraceRecords {
    std::vector<std::string> log;
    void SendAgentStateTrace(PeripheralBase&, Agent& agent, const AgentStateTraceRecord& r) override {
        log.push_back(agent.GetPeripheralNumber() + " sg" + std::to_string(r.skillGroupNumber) + " ev" +
                      std::to_string(r.eventCode) + " st" + std::to_string(r.state) + " cid" +
                      std::to_string(r.callID));
    }
};

// The peripheral's own agents: the controller "A77" at extension 4001 (lines 1 and 2) and "B88" at 4002.
class CSTAConferencedAgentsTest : public CSTAConferencedTest {
  protected:
    void SetUp() override {
        CSTAConferencedTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        SetAgentStateTraceRecords(&traces);
    }
    void TearDown() override {
        SetAgentStateTraceRecords(nullptr);
        for (Peripheral* each : made) each->RemoveAllObjects();
        peripheral_agents::UninstallPeripheralAgents();
        CSTAConferencedTest::TearDown();
    }
    Agent* AddAgent(Peripheral& on, const char* number, int32_t id, const char* extension) {
        made.push_back(&on);
        Agent* added = PeripheralAgents::Of(on).AddAgent(number, id, true);
        added->SetExtensionNumber(extension, (std::string("SEP") + extension).c_str());
        added->GetInstrument()->UpdateLine(1, 0, 1, 0, 11);
        added->GetInstrument()->UpdateLine(2, 0, 1, 0, 11);
        return added;
    }
    // The line `handle` holds the connection, with a shadow CTI connection when asked.
    static void Hold(Agent* agent, int32_t handle, const AgentConnectionID& connection, bool shadow) {
        AgentLine* line = agent->GetInstrument()->GetLineByIndex(handle);
        ASSERT_NE(line, nullptr);
        if (shadow) line->SetCallData(connection, 11, true, true, false, -1, nullptr);
        line->SetCallData(connection, 11, false, false, false, -1, nullptr);
    }
    std::vector<Peripheral*> made;
    TraceRecords traces;
};

// The controller agent's line drops the consultation leg: its source connection when the primary call's
// agent party is on the controller's device (or there is no primary call), else its destination
// connection when that one is on the device of a primary party; the shadow CTI connection of the source
// goes in every case, and the controller's agent state trace records the conference.
TEST_F(CSTAConferencedAgentsTest, ControllerAgentLinesAndTrace) {
    struct Case {
        const char* name;
        bool primary;
        const char* primaryAgentDevice;  // the primary's destination (an agent) device
        const char* secondaryDestination;
        bool sourceDropped;
        bool destinationDropped;
        const char* trace;
    };
    const Case cases[] = {
        {"primary party on the controller's device", true, "4001", nullptr, true, false,
         "A77 sg11 ev13 st4 cid%d"},
        {"no primary call", false, nullptr, nullptr, true, false, "A77 sg11 ev13 st4 cid-1"},
        {"destination on a primary party's device", true, "4002", "4002", false, true,
         "A77 sg11 ev13 st4 cid%d"},
        {"neither on a primary party's device", true, "4002", "4003", false, false,
         "A77 sg11 ev13 st4 cid%d"},
    };
    Agent* controller = AddAgent(*peripheral, "A77", 101, "4001");
    int32_t primaryID = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traces.log.clear();
        primaryID += 1000;  // each case its own calls
        const int32_t secondaryID = primaryID + 1;
        Call* primary = nullptr;
        if (c.primary) {
            primary = NewActiveCall(primaryID);
            const CSTAConnectionRecord customer = Connection(primaryID, "5551234");
            primary->SetSourceConnection(&customer, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
            const CSTAConnectionRecord agentSide = Connection(primaryID, c.primaryAgentDevice);
            primary->SetDestinationConnection(&agentSide, c.primaryAgentDevice, 12, 1, 0, 0, CS_HOLD);
            primary->SetState(CS_HOLD);
        }
        Call* secondary = NewActiveCall(secondaryID);
        const CSTAConnectionRecord source = Connection(secondaryID, "4001");
        secondary->SetSourceConnection(&source, "4001", 11, 2, 2, 0, CS_CONNECT, 0);
        const AgentConnectionID sourceID(secondaryID, "4001", 0);
        Hold(controller, 1, sourceID, true);
        AgentConnectionID destinationID;
        if (c.secondaryDestination != nullptr) {
            const CSTAConnectionRecord far = Connection(secondaryID, c.secondaryDestination);
            secondary->GetDestinationConnection().ConnectionIDObj::SetConnectionID(&far);
            destinationID.Set(AgentConnectionID(secondaryID, c.secondaryDestination, 0));
            Hold(controller, 2, destinationID, false);
        }
        secondary->SetState(CS_CONNECT);
        const CSTAConnectionRecord held =
            c.primary ? Connection(primaryID, c.primaryAgentDevice) : Connection(primaryID + 90, "4001");
        Event(held, Connection(secondaryID, "4001"), "4001", "4002", {}, CS_CONNECT, 22);
        Dispatch();
        AgentInstrument* instrument = controller->GetInstrument();
        EXPECT_EQ(instrument->FindLineByCTIConnection(sourceID), nullptr);
        EXPECT_EQ(instrument->FindLineByConnection(sourceID) == nullptr, c.sourceDropped);
        if (c.secondaryDestination != nullptr) {
            EXPECT_EQ(instrument->FindLineByConnection(destinationID) == nullptr, c.destinationDropped);
        }
        char trace[64];
        std::snprintf(trace, sizeof trace, c.trace, primaryID);
        EXPECT_EQ(traces.log, std::vector<std::string>{trace});
        for (int32_t handle : {1, 2}) {
            AgentLine* line = instrument->GetLineByIndex(handle);
            line->RemoveCallReference(false, false, false);
        }
    }
}

// A ghost call-manager call in a conference on an IP peripheral is replaced by the consultation call; when
// the ghost's party belongs to the controller agent, that agent has a ghost call in the house.
TEST_F(CSTAConferencedAgentsTest, GhostCallInTheHouse) {
    Peripheral* ip = AddPeripheral(51, 51);
    eventPeripheral = 51;
    Agent* controller = AddAgent(*ip, "A77", 101, "4001");
    int32_t base = 0;
    for (const char* partyAgent : {"A77", "B88"}) {
        SCOPED_TRACE(partyAgent);
        base += 1000;  // each round its own calls
        controller->ClearGhostCallInTheHouse();
        Call* primary = NewActiveCall(base, ip);
        const CSTAConnectionRecord customer = Connection(base, "5551234");
        primary->SetSourceConnection(&customer, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        primary->SetState(CS_HOLD);
        Call* conference = NewActiveCall(base + 50, ip);
        conference->SetConferenceControllerCall();
        conference->SetHasGhostAppearance();
        primary->LinkConferenceControllerCall(conference);  // the held call stays an active call
        Call* ghost = NewActiveCall(base + 60, ip);
        ghost->SetAwaitingIVRXfer();
        ConferenceParty* party = conference->AddConferenceParty(Connection(base + 60, "4001"), ghost, 0);
        ASSERT_NE(party, nullptr);
        party->SetSrcAgentID(partyAgent);
        Call* secondary = NewActiveCall(base + 1, ip);
        const CSTAConnectionRecord source = Connection(base + 1, "4001");
        secondary->SetSourceConnection(&source, "4001", 11, 2, 2, 0, CS_CONNECT, 0);
        secondary->SetState(CS_CONNECT);
        // The ghost, a connected call-manager call, is named in the note by the conference's call id.
        ghost->SetState(CS_CONNECT);
        Event(Connection(base, "5551234"), Connection(base + 1, "4001"), "4001", "4002", {}, CS_CONNECT, 22);
        info->SetClientType(51);
        info->PeekGlobalObject()->SetTraceSimplified(1);
        Dispatch();
        info->PeekGlobalObject()->SetTraceSimplified(0);
        char note[160];
        std::snprintf(
            note, sizeof note,
            "CSTAConferencedEvent - !INFORM! - Ghost WLKCID:%d(0x%x) in state:CS_CONNECT on PID:51 is "
            "being replaced by WLKCID:%d(0x%x).",
            base + 1, base + 1, base + 1, base + 1);
        EXPECT_TRUE(Traced(note)) << note;
        EXPECT_FALSE(conference->IsHasGhostAppearance());
        EXPECT_EQ(controller->HasGhostCallInTheHouse(), std::string(partyAgent) == "A77");
    }
}

// The two forms of the conferenced event: the TVL form tells the central controller the call service
// information of a pre-call and moves the consultation call's controller connection to the line the
// primary call knows ("4001.2" reported, "4001.1" known); the TDM form does neither and the rest of the
// event is the same.
TEST_F(CSTAConferencedTest, TVLAndTDMForms) {
    info->PeekGlobalObject()->SetTraceDefault(1);
    const struct {
        bool tvl;
        bool serviceInfo;
        const char* secondarySource;
    } cases[] = {{true, true, "4001.1"}, {false, false, "4001.2"}};
    int32_t base = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tvl ? "TVL" : "TDM");
        CSTAConferenced::SetTVLForm(c.tvl);
        Call* primary = NewActiveCall(base);
        const CSTAConnectionRecord customer = Connection(base, "5551234");
        primary->SetSourceConnection(&customer, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        const CSTAConnectionRecord line1 = Connection(base, "4001.1");
        primary->SetDestinationConnection(&line1, "4001", 12, 1, 0, 0, CS_HOLD);
        primary->SetState(CS_HOLD);
        Call* secondary = NewActiveCall(base + 1);
        const CSTAConnectionRecord line2 = Connection(base + 1, "4001.2");
        secondary->SetSourceConnection(&line2, "4001", 11, 2, 2, 0, CS_CONNECT, 0);
        secondary->SetState(CS_CONNECT);
        secondary->SetPreCallInvokeId(base);
        Event(Connection(base, "4001.1"), Connection(base + 1, "4001.2"), "4001.2", "4002",
              {Connection(base, "4002"), Connection(base, "5551234"), Connection(base, "4001.1")}, CS_CONNECT,
              22);
        Dispatch();
        EXPECT_EQ(Traced("CSTAconferenced Sending CallServiceInfoInd with Invoke ID : " +
                         std::to_string(base) + " to Router"),
                  c.serviceInfo);
        EXPECT_STREQ(secondary->GetSourceConnection().GetDeviceID(), c.secondarySource);
        EXPECT_EQ(secondary->GetPeripheralCallType(), 15);
        EXPECT_EQ(primary->GetState(), CS_CONNECT);
        base += 10;
    }
    CSTAConferenced::SetTVLForm(true);
    info->PeekGlobalObject()->SetTraceDefault(0);
}

TEST(ConferencedInstrumentPortNumber, Extensions) {
    EXPECT_EQ(ConferencedInstrumentPortNumber("12345"), 12345);
    EXPECT_EQ(ConferencedInstrumentPortNumber("ABC"), 0);
    EXPECT_EQ(ConferencedInstrumentPortNumber("2147483647"), -1);
    EXPECT_EQ(ConferencedInstrumentPortNumber("-2147483647"), -2147483647);
    EXPECT_EQ(ConferencedInstrumentPortNumber("0x10"), 16);
    EXPECT_EQ(ConferencedInstrumentPortNumber(""), -1);
}

}  // namespace csta_conferenced_test_local

namespace csta_conferenced_test_local {

// The call service information of a pre-call: golden header bytes.
TEST(CallServiceInfoInd, GoldenHeader) {
    uint8_t header[16];
    BuildCallServiceInfoInd(5000, 0x01020304, 0x1122334455667788ull, header);
    const uint8_t expected[16] = {0x88, 0x13, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,
                                  0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::vector<uint8_t>(header, header + 16), std::vector<uint8_t>(expected, expected + 16));
}

}  // namespace csta_conferenced_test_local
