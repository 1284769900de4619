// The transferred event: announced and blind transfers of a held call, the resulting call it creates when
// the consultation call is unknown, the causes it leaves on the primary call, the relay's four arguments,
// a network blind transfer already reported, and a connection list that does not lie within the area.
#include "events/call_road/csta_transferred.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_conferenced.h"
#include "events/call_road/csta_test_support.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace csta_transferred_test_local {

using call_test::CallModelTest;

// Records each ended call's event cause and transfer marks before the call returns to its pool.
struct CauseEnding : csta_test::RecordingEnding {
    std::vector<std::string> causes;
    void EndCall(Call& call, int32_t failed, int32_t notify) override {
        causes.push_back(std::to_string(call.GetCallID()) + " cause " + std::to_string(call.GetEventCause()) +
                         (call.IsTransferredOutCall() ? " out" : "") + " key " +
                         std::to_string(call.GetKWVCallKey()));
        csta_test::RecordingEnding::EndCall(call, failed, notify);
    }
};

struct SkillTargets : TerminationTargets {
    int32_t SkillGroupSkillTargetID(Peripheral&, int32_t number) override { return 9000 + number; }
};

class CSTATransferredTest : public csta_test::TwoAgentCallHandlersTest {
  protected:
    static constexpr int32_t kAuto = csta_test::kOwnList;
    void SetUp() override {
        CallModelTest::SetUp();
        SetUpHandlers(targets);
        SetCallEnding(&ending);
    }
    void TearDown() override {
        SetCallEnding(nullptr);
        ending.log.clear();
        ending.causes.clear();
        TwoAgentCallHandlersTest::TearDown();
    }
    // A transferred event of peripheral 5 with its connection list and private data (SG# 12, Line 1,
    // LineType 0); the list's count and offset are the list's own unless given.
    void Event(const CSTAConnectionRecord& primary, const CSTAConnectionRecord& secondary,
               const char* transferring, const char* transferred,
               const std::vector<CSTAConnectionRecord>& list, int32_t state, int32_t listCount = kAuto,
               int32_t listOffset = kAuto) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(5, 4, 67);
        InitPrivateData(image.Area1());
        uint8_t* area = image.Area2();
        CSTATransferredEvent_PD data;
        data.SetInt(CSTATransferredEvent_PD::kSG, 12);
        data.SetInt(CSTATransferredEvent_PD::kLine, 1);
        data.SetInt(CSTATransferredEvent_PD::kLineType, 0);
        const uint8_t* built = data.Build();
        ASSERT_NE(built, nullptr);
        std::memcpy(area, built, kPrivateArea2Size);
        ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, 67, primary, secondary, transferring, transferred,
                                                    list, state, listCount, listOffset));
    }
    void Dispatch() { CSTAEvent(image, image.Area2()); }
    // A customer's call 100 held at agent 4001, and the agent's consultation call 101 to 4002 (connected, or
    // alerting for a blind consult).
    void TwoCalls(int32_t secondaryState) {
        primary = NewActiveCall(100);
        const CSTAConnectionRecord customer = Connection(100, "5551234");
        primary->SetSourceConnection(&customer, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        const CSTAConnectionRecord agent = Connection(100, "4001");
        primary->SetDestinationConnection(&agent, "4001", 12, 1, 0, 0, CS_HOLD);
        primary->SetState(CS_HOLD);
        secondary = NewActiveCall(101);
        const CSTAConnectionRecord from = Connection(101, "4001");
        secondary->SetSourceConnection(&from, "4001", 11, 2, 2, 0, CS_CONNECT, 0);
        const CSTAConnectionRecord to = Connection(101, "4002");
        secondary->SetDestinationConnection(&to, "4002", 12, 1, 0, 0, secondaryState);
        secondary->SetState(secondaryState);
    }
    bool Ended(int32_t callID) const {
        for (const std::string& line : ending.log)
            if (line.rfind("end " + std::to_string(callID) + " ", 0) == 0) return true;
        return false;
    }
    static int32_t Argument(const std::vector<uint8_t>& records, int index) {
        return static_cast<int32_t>(platform::LoadU32(records.data() + 32 + 4 * index));
    }

    CSTAImage image;
    SkillTargets targets;
    CauseEnding ending;
    Call* primary = nullptr;
    Call* secondary = nullptr;
};

// An announced transfer: the consultation call goes on as the resulting call under the first transferred
// connection's call id, offered to the consulted agent (DBCD_CONSULT_OFFERED) and connected there; the
// primary call ends with the announced cause after its data moved; the relay carries Line, LineType, SG#
// and the skill group's skill target id.
TEST_F(CSTATransferredTest, AnnouncedTransferContinuesOnTheConsultationCall) {
    TwoCalls(CS_CONNECT);
    primary->SetANI("5551234");
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002",
          {Connection(102, "4002"), Connection(102, "5551234")}, CS_CONNECT);

    const int32_t primaryKey = primary->GetKWVCallKey();
    Dispatch();
    ASSERT_FALSE(ending.causes.empty());
    EXPECT_EQ(ending.causes[0], "100 cause 1029 out key " + std::to_string(primaryKey));
    EXPECT_EQ(secondary->GetCallID(), 102);
    EXPECT_TRUE(secondary->IsPeripheralActiveCall());
    EXPECT_EQ(secondary->GetPeripheralCallType(), 13);
    EXPECT_EQ(secondary->GetState(), CS_CONNECT);
    EXPECT_STREQ(secondary->GetANI(), "5551234");
    EXPECT_EQ(secondary->GetLinkKWVCallKeyParent(), primaryKey);
    EXPECT_EQ(secondary->GetInstrumentPortNumber(), 4002);
    EXPECT_TRUE(secondary->IsTransferredInCall());
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ((std::vector<int32_t>{Argument(output.messages[0], 0), Argument(output.messages[0], 1),
                                    Argument(output.messages[0], 2), Argument(output.messages[0], 3)}),
              (std::vector<int32_t>{1, 3, -1, -1}));  // SG# and LineType only on an IP peripheral
}

// Asking whether the consultation call has a service peripheral number leaves the number on the call: the
// resulting call keeps it for its termination record.
TEST_F(CSTATransferredTest, TheConsultationCallKeepsItsServicePeripheralNumber) {
    TwoCalls(CS_CONNECT);
    secondary->SetServicePeripheralNumber(8);
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {Connection(102, "4002")},
          CS_CONNECT);
    Dispatch();
    EXPECT_EQ(secondary->GetCallID(), 102);
    EXPECT_EQ(secondary->PeekServicePeripheralNumber(), 8);
    EXPECT_EQ(secondary->GetNewTransaction(), 4);
}

// Blind transfers: the cause depends on the consultation call (ordinary 1028, blind consult 1034 whose
// alerting state is taken as none, so the resulting call is null without a trunk).
TEST_F(CSTATransferredTest, BlindTransferCauses) {
    struct Case {
        bool blindConsult;
        int32_t state;
        int32_t cause;
        int32_t resultingState;
    };
    const Case cases[] = {
        {false, CS_ALERTING, kEventCauseBlindTransfer, CS_ALERTING},
        {true, CS_ALERTING, 1034, CS_NULL},
        {false, CS_HOLD, kEventCauseAnnouncedTransfer, CS_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        TearDown();
        SetUp();
        TwoCalls(CS_ALERTING);
        if (c.blindConsult) secondary->SetBlindConsult();
        Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {Connection(102, "4002")},
              c.state);
        Dispatch();
        ASSERT_FALSE(ending.causes.empty());
        EXPECT_EQ(ending.causes[0].substr(0, ending.causes[0].find(" out")),
                  "100 cause " + std::to_string(c.cause));
        EXPECT_EQ(secondary->GetCallID(), 102);
        EXPECT_EQ(secondary->GetState(), c.resultingState);
        EXPECT_STREQ(secondary->GetDestinationConnection().GetDeviceID(), "BLIND_CONNECTION");
        EXPECT_EQ(output.messages.size(), 1u);
    }
}

// A blind transfer on an IP peripheral: the resulting call alerts at the transferred agent with the event's
// line, line type and skill group (SG# 12), and the relay carries the same values.
TEST_F(CSTATransferredTest, BlindTransferAlertsWithTheEventsSkillGroupOnAnIPPeripheral) {
    peripheral = AddPeripheral(30, 30);
    TwoCalls(CS_CONNECT);
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {Connection(102, "4002")},
          CS_ALERTING);
    image.SetHeader(30, 4, 67);
    Dispatch();
    EXPECT_EQ(secondary->GetCallID(), 102);
    EXPECT_EQ(secondary->GetState(), CS_ALERTING);
    const CallConnection& alerting = secondary->GetAlertingConnection();
    EXPECT_STREQ(alerting.GetAgentExtension(), "4002");
    EXPECT_EQ(alerting.GetSkillGroupPeripheralNumber(), 12);
    EXPECT_EQ(alerting.GetLineHandle(), 1);
    EXPECT_EQ(alerting.GetLineType(), 0);
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ((std::vector<int32_t>{Argument(output.messages[0], 0), Argument(output.messages[0], 1),
                                    Argument(output.messages[0], 2), Argument(output.messages[0], 3)}),
              (std::vector<int32_t>{1, 0, 12, 9012}));
}

// Without a secondary call the resulting call is made with the first transferred connection's call id.
TEST_F(CSTATransferredTest, UnknownConsultationCallCreatesTheResultingCall) {
    TwoCalls(CS_CONNECT);
    Event(Connection(100, "4001"), Connection(777, "4001"), "4001", "4002", {Connection(300, "4002")},
          CS_ALERTING);
    // The consultation call the event names is not the one the model has.
    secondary->EndCall(0, 0);
    Dispatch();
    Call* resulting = dynamic_cast<Call*>(peripheral->Calls().FindCall(300));
    ASSERT_NE(resulting, nullptr);
    EXPECT_EQ(resulting->GetState(), CS_ALERTING);
    bool primaryEnded = false;
    for (const std::string& line : ending.causes) primaryEnded |= line.rfind("100 cause 1028", 0) == 0;
    EXPECT_TRUE(primaryEnded);
    EXPECT_EQ(output.messages.size(), 1u);
}

// A transfer whose network blind transfer was already reported changes nothing.
TEST_F(CSTATransferredTest, AlreadyReportedNetworkBlindTransferChangesNothing) {
    TwoCalls(CS_CONNECT);
    secondary->SetDummyTransferFired(1);
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {Connection(102, "4002")},
          CS_CONNECT);
    Dispatch();
    EXPECT_EQ(secondary->GetCallID(), 101);
    EXPECT_EQ(primary->GetState(), CS_HOLD);
    EXPECT_FALSE(Ended(100));
    EXPECT_TRUE(output.messages.empty());
}

// A list whose count or offset points past the area is read as empty: the event is processed without it
// (and without the resulting call it would have named), and nothing is read out of bounds.
TEST_F(CSTATransferredTest, ListOutsideTheAreaCountsEmpty) {
    const int32_t bad[][2] = {{100000, kAuto}, {1, 60000}, {-3, kAuto}, {2147483647, 8}, {1, -144}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b[0]);
        TearDown();
        SetUp();
        TwoCalls(CS_CONNECT);
        Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {Connection(102, "4002")},
              CS_CONNECT, b[0], b[1]);
        Dispatch();
        EXPECT_NE(secondary->GetCallID(), 102);
    }
}

// The service a call's shadow data names (number 7), and every element move.
class CountedService : public StdObject {};
struct TransferStatistics : CallStatistics {
    CountedService service;
    std::vector<std::string> log;
    void AddToServiceElement(StdObjectBase&, int32_t element, int32_t delta) override {
        log.push_back("service e" + std::to_string(element) + " +" + std::to_string(delta));
    }
    void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup, int32_t element,
                                     int32_t delta) override {
        log.push_back(std::string(agentID) + " sg" + std::to_string(skillGroup) + " e" +
                      std::to_string(element) + " +" + std::to_string(delta));
    }
    StdObjectBase* FindServiceByPeripheralNumber(Peripheral&, int32_t number) override {
        return number == 7 ? &service : nullptr;
    }
};

// What a new transaction counts: kind 4 the service's transferred-in calls (the shadow data's service when
// the call has none); kind 5 its transferred-out calls, with flag 1 the blind ones, and the transferred-out
// calls of the destination agent's membership when the peripheral knows the agent; other kinds are stored.
TEST_F(CSTATransferredTest, NewTransactionCountsTheTransfer) {
    TransferStatistics statistics;
    SetCallStatistics(&statistics);
    Call* call = NewActiveCall(200);
    call->MakeShadowCall();
    call->GetShadowCallData()->SetServiceNumber(7);
    CSTASetNewTransaction(*call, 4, 0);
    EXPECT_EQ(statistics.log, (std::vector<std::string>{"service e38 +1"}));
    EXPECT_TRUE(call->IsTransferredInCall());

    const CSTAConnectionRecord to = Connection(200, "4001");
    call->SetDestinationConnection(&to, "4001", 12, 1, 0, 0, CS_CONNECT);
    statistics.log.clear();
    CSTASetNewTransaction(*call, 5, 1);  // the agent A77 is not one of the peripheral's
    EXPECT_EQ(statistics.log, (std::vector<std::string>{"service e39 +1", "service e60 +1"}));
    PeripheralAgents::Of(*peripheral).AddAgent("A77", 5001, true);
    statistics.log.clear();
    CSTASetNewTransaction(*call, 5, 0);
    EXPECT_EQ(statistics.log, (std::vector<std::string>{"service e39 +1", "A77 sg12 e46 +1"}));
    EXPECT_TRUE(call->IsTransferredOutCall());

    statistics.log.clear();
    CSTASetNewTransaction(*call, 6, 1);
    EXPECT_TRUE(statistics.log.empty());
    EXPECT_EQ(call->GetNewTransaction(), 6);
    peripheral->RemoveAllObjects();
    SetCallStatistics(nullptr);
}

// A primary call in a conference: the transfer ends the party call whose destination is the transferring
// extension, not the one the event names.
TEST_F(CSTATransferredTest, PrimaryInAConferenceIsThePartyAtTheTransferringAgent) {
    TwoCalls(CS_CONNECT);
    Call* controller = NewActiveCall(100);
    controller->SetConferenceControllerCall();
    Call* other = NewActiveCall(100);
    const CSTAConnectionRecord third = Connection(100, "4003");
    other->SetDestinationConnection(&third, "4003", 12, 1, 0, 0, CS_CONNECT);
    ASSERT_NE(controller->AddConferenceParty(third, other, 0), nullptr);
    const CSTAConnectionRecord agent = Connection(100, "4001");
    ASSERT_NE(controller->AddConferenceParty(agent, primary, 0), nullptr);
    ASSERT_EQ(other->GetConferenceControllerCall(), controller);
    // The event names the other party's connection as the primary call.
    Event(third, Connection(101, "4001"), "4001", "4002", {Connection(102, "4002")}, CS_CONNECT);
    Dispatch();
    bool primaryEnded = false;
    for (const std::string& line : ending.causes) primaryEnded |= line.rfind("100 cause 1029", 0) == 0;
    EXPECT_TRUE(primaryEnded);
    EXPECT_NE(other->GetEventCause(), kEventCauseAnnouncedTransfer);
}

// A route-pending primary call hands its open dialogue to the resulting call: the pending request names
// the resulting call's id, and the route-pending mark moves with it.
TEST_F(CSTATransferredTest, ARoutePendingPrimaryCallHandsItsDialogueToTheResultingCall) {
    TwoCalls(CS_CONNECT);
    primary->SetRoutePending();
    RoutingClient& routes = *peripheral->GetRoutingClient();
    routes.SetActive();
    const RoutedConnection routed{100, "4001", -1};
    ASSERT_NE(routes.AddRoutedCall(77, &routed, 100, false), nullptr);
    Event(Connection(100, "4001"), Connection(101, "4001"), "4001", "4002", {Connection(102, "4002")},
          CS_CONNECT);
    Dispatch();
    ASSERT_NE(routes.FindRoutedCall(77), nullptr);
    EXPECT_EQ(routes.FindRoutedCall(77)->GetCallID(), 102);
    EXPECT_TRUE(secondary->IsRoutePending());
    routes.RemoveAllRoutedCalls();
}

// An announced transfer to an agent the peripheral knows: the agent's line takes the call from its
// consultation connection to the resulting call's connection.
TEST_F(CSTATransferredTest, TheTransferredAgentsLineTakesTheResultingCall) {
    peripheral_agents::InstallPeripheralAgents();
    Agent* consulted = PeripheralAgents::Of(*peripheral).AddAgent("B88", 102, true);
    consulted->SetExtensionNumber("4002", "SEP4002");
    consulted->AddSkillGroup(912, 1, 12, true)->SetState(3);
    const int32_t noKey[2] = {-1, -1};
    consulted->GetInstrument()->SetCallData(AgentConnectionID(101, "4002", 0), 1, 0, 12, false, false, true,
                                            -1, noKey, -1);
    TwoCalls(CS_CONNECT);
    Event(Connection(100, "4001"), Connection(101, "4002"), "4001", "4002", {Connection(102, "4002")},
          CS_CONNECT);
    Dispatch();
    const AgentLine* line = consulted->GetInstrument()->GetLineByIndex(1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetConnection().m_CallID, 102);
    EXPECT_EQ(secondary->GetState(), CS_CONNECT);
    peripheral->RemoveAllObjects();
    peripheral_agents::UninstallPeripheralAgents();
}

// The transferred extension is read as the conferenced event reads an added party's extension: automatic
// base, 0 for a text that is no number, -1 when empty or out of range.
TEST(TransferredInstrumentPortNumber, ReadsAsTheConferencedEventDoes) {
    for (const char* extension : {"4002", "0123", "0x10", "", "abc", "99999999999", "2147483647",
                                  "-2147483647", "2147483646", "-2147483648"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(TransferredInstrumentPortNumber(extension), ConferencedInstrumentPortNumber(extension));
    }
    EXPECT_EQ(TransferredInstrumentPortNumber("4002"), 4002);
    EXPECT_EQ(TransferredInstrumentPortNumber("0123"), 83);
    EXPECT_EQ(TransferredInstrumentPortNumber("0x10"), 16);
    EXPECT_EQ(TransferredInstrumentPortNumber("abc"), 0);
    EXPECT_EQ(TransferredInstrumentPortNumber(""), -1);
    EXPECT_EQ(TransferredInstrumentPortNumber("99999999999"), -1);
}

}  // namespace csta_transferred_test_local
