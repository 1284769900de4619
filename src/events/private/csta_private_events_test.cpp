// The QTF's private events about calls: the record readers' bounds (counts and texts stop at the area's
// used length), the call dequeue and its relay, the call-party updates that rebuild calls after a QTF
// restart and their end, the call id reassignment, and the private types no handler knows.
#include "events/private/csta_private_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/rows/central_rows.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_test_support.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/private/agent_private_events.h"
#include "events/private/csta_call_party_update.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/tables/service_statistics_hooks.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"

namespace csta_private_events_test_local {

using call_test::CallModelTest;

struct Refusals : PrivateRecordReporter {
    std::vector<std::string> reasons;
    void Refused(int32_t type, const char* reason) override {
        reasons.push_back(std::to_string(type) + " " + reason);
    }
};

// A private-event area: the type, then the record's bytes as given.
struct Area {
    uint8_t bytes[kPrivateArea2Size] = {};
    Area(int32_t type, const std::vector<uint8_t>& record) {
        InitPrivateData(bytes);
        uint8_t word[4];
        platform::StoreU32(word, static_cast<uint32_t>(type));
        AppendPrivateData(bytes, word, 4, sizeof bytes);
        if (!record.empty()) AppendPrivateData(bytes, record.data(), record.size(), sizeof bytes);
    }
};

void PutInt(std::vector<uint8_t>& record, size_t offset, int32_t value) {
    if (record.size() < offset + 4) record.resize(offset + 4);
    platform::StoreU32(record.data() + offset, static_cast<uint32_t>(value));
}
void PutConnection(std::vector<uint8_t>& record, size_t offset, const CSTAConnectionRecord& connection) {
    if (record.size() < offset + kConnectionRecordSize) record.resize(offset + kConnectionRecordSize);
    WriteConnectionRecord(connection, record.data() + offset);
}
void PutText(std::vector<uint8_t>& record, size_t offset, const char* text) {
    const size_t length = std::strlen(text);
    if (record.size() < offset + length) record.resize(offset + length);
    std::memcpy(record.data() + offset, text, length);
}

std::vector<uint8_t> Dequeue(const CSTAConnectionRecord& connection, int32_t state, int32_t numGroups,
                             int32_t present) {
    std::vector<uint8_t> record;
    PutConnection(record, 0, connection);
    PutInt(record, 72, state);
    PutInt(record, 76, numGroups);
    for (int32_t i = 0; i < present; ++i) PutInt(record, 80 + 4 * static_cast<size_t>(i), 100 + i);
    return record;
}

// The dequeue reader takes numGroups entries only as far as the used length reaches.
TEST(CallDequeueRecord, GroupsStopAtTheUsedLength) {
    struct Case {
        int32_t numGroups, present, read;
        size_t refusals;
    };
    const Case cases[] = {{0, 0, 0, 0},  {3, 3, 3, 0},          {25, 25, 25, 0},
                          {25, 3, 3, 1}, {2147483647, 2, 2, 1}, {-5, 4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numGroups);
        Area area(8, Dequeue(CallModelTest::Connection(7, "4001"), CS_QUEUED, c.numGroups, c.present));
        static CallDequeueRecord record;
        Refusals refusals;
        ASSERT_TRUE(ReadCallDequeueRecord(area.bytes, &record, refusals));
        EXPECT_EQ(record.groupsRead, c.read);
        EXPECT_EQ(refusals.reasons.size(), c.refusals);
        if (c.read > 0) {
            EXPECT_EQ(record.groups[c.read - 1], 100 + c.read - 1);
        }
    }
}

// Records shorter than their fixed fields are refused; texts are cut at the used length.
TEST(PrivateRecords, ShortRecordsAreRefusedAndTextsBounded) {
    Refusals refusals;
    static CallDequeueRecord dequeue;
    CallPartyUpdateRecord party;
    NewTransactionRecord transaction;
    ReassignCallIDRecord reassign;
    Area shortArea(8, std::vector<uint8_t>(40, 0));
    EXPECT_FALSE(ReadCallDequeueRecord(shortArea.bytes, &dequeue, refusals));
    EXPECT_FALSE(ReadCallPartyUpdateRecord(shortArea.bytes, &party, refusals));
    EXPECT_FALSE(ReadNewTransactionRecord(shortArea.bytes, &transaction, refusals));
    EXPECT_FALSE(ReadReassignCallIDRecord(shortArea.bytes, &reassign, refusals));
    EXPECT_EQ(refusals.reasons.size(), 4u);

    // A called party number with no NUL before the used length ends there.
    std::vector<uint8_t> record(168, 0);
    PutText(record, 168, "5550100");
    Area area(9, record);
    ASSERT_TRUE(ReadNewTransactionRecord(area.bytes, &transaction, refusals));
    EXPECT_EQ(transaction.calledPartyNumber, "5550100");

    // An extension filling its whole field is cut at 64 characters; the optional tail reads as none.
    std::vector<uint8_t> update(228, 0);
    PutText(update, 80, std::string(64, '7').c_str());
    PutInt(update, 144, 9);
    Area updateArea(13, update);
    ASSERT_TRUE(ReadCallPartyUpdateRecord(updateArea.bytes, &party, refusals));
    EXPECT_EQ(party.agentExtension, std::string(64, '7'));
    EXPECT_EQ(party.connectedParty.callID, -1);
}

class CallPrivateEventsTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiClientOutput(&output);
        SetCallEnding(&ending);
        InstallCstaCallHandlers();
        InstallCallPrivateEvents();
        block->SetNumCTIServers(1);
    }
    void TearDown() override {
        SetCstaEventHandlers(nullptr);
        SetCtiClientOutput(nullptr);
        SetCallEnding(nullptr);
        CallModelTest::TearDown();
    }
    void Send(int32_t type, const std::vector<uint8_t>& record, uint16_t peripheralID = 5) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(peripheralID, 6, 93);
        InitPrivateData(image.Area1());
        Area area(type, record);
        std::memcpy(image.Area2(), area.bytes, kPrivateArea2Size);
        CSTAEvent(image, image.Area2());
    }
    std::vector<uint8_t> PartyUpdate(const CSTAConnectionRecord& connection, int32_t source, int32_t state,
                                     const char* extension, int32_t lineType = 0, int32_t lineHandle = 1) {
        std::vector<uint8_t> record(228, 0);
        PutConnection(record, 0, connection);
        PutInt(record, 72, source);
        PutInt(record, 76, state);
        PutText(record, 80, extension);
        PutInt(record, 144, 12);
        PutInt(record, 148, lineHandle);
        PutInt(record, 152, lineType);
        PutConnection(record, 156, Connection(-1, ""));
        return record;
    }
    // The first two relay arguments of the last message sent to the CTI clients.
    std::vector<int32_t> LastArguments() const {
        const std::vector<uint8_t>& records = output.messages.back();
        return {static_cast<int32_t>(platform::LoadU32(records.data() + 32)),
                static_cast<int32_t>(platform::LoadU32(records.data() + 36))};
    }

    CSTAImage image;
    csta_test::RecordingCtiOutput output;
    csta_test::RecordingEnding ending;
};

// A call dequeue removes the listed skill groups (or -1 without any) and, for a CTI call, relays 4 + 2n
// arguments with at most 20 pairs.
TEST_F(CallPrivateEventsTest, CallDequeueRelaysAtMostTwentyPairs) {
    Call* call = NewActiveCall(40);
    const CSTAConnectionRecord at = Connection(40, "7000");
    call->SetSourceConnection(&at, nullptr, -1, -1, 3, 0, CS_QUEUED, 0);
    call->SetState(CS_QUEUED);
    call->SetFlag(CallFlag::CTICall);
    Send(8, Dequeue(at, CS_QUEUED, 25, 25));
    ASSERT_EQ(output.messages.size(), 1u);
    Send(8, Dequeue(Connection(-1, "7000"), CS_QUEUED, 1, 1));
    EXPECT_TRUE(Traced("CALL_DEQUEUE_IND received an invalid callID -1 for peripheral 5"));
    EXPECT_EQ(output.messages.size(), 1u);
}

// With the display switch the dequeue trace names the record's local connection state.
TEST_F(CallPrivateEventsTest, CallDequeueTraceNamesTheLocalConnectionState) {
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    const struct {
        int32_t state;
        const char* text;
    } cases[] = {{CS_QUEUED, "ConnectionInfo=QUEUED NumGroups=2"},
                 {CS_CONNECT, "ConnectionInfo=CONNECT NumGroups=2"},
                 {-1, "ConnectionInfo=NONE NumGroups=2"},
                 {77, "ConnectionInfo=Unknown NumGroups=2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Send(8, Dequeue(Connection(42, "7000"), c.state, 2, 2));
        EXPECT_TRUE(Traced(c.text));
    }
}

// The dequeue relay names the call's service by its peripheral number and carries the calls that service
// has queued now (element 12); the relay leaves the call's own service peripheral number in place.
TEST_F(CallPrivateEventsTest, CallDequeueRelayCarriesTheServiceQueue) {
    struct Statistics : ServiceStatisticsHooks {
        StdObjectBase* Create(ServicePerform&) override { return new CTIClientHistory; }
        int32_t GetElement(ServicePerform&, uint32_t element) override { return element == 12 ? 6 : 0; }
    } statistics;
    SetServiceStatisticsHooks(&statistics);
    ASSERT_TRUE(csta_test::AddService(*peripheral, 900, 8));

    const struct {
        int32_t callID;
        bool withService;
        int32_t number;
        int32_t queuedNow;
    } cases[] = {{41, true, 8, 6}, {42, false, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callID);
        output.messages.clear();
        Call* call = NewActiveCall(c.callID);
        const CSTAConnectionRecord at = Connection(c.callID, "7000");
        call->SetSourceConnection(&at, nullptr, -1, -1, 3, 0, CS_QUEUED, 0);
        call->SetState(CS_QUEUED);
        call->SetFlag(CallFlag::CTICall);
        if (c.withService) {
            call->SetServicePeripheralNumber(8);
            call->LinkService(peripheral->GetTables().FindServiceByPeripheralNumber(8));
        }
        Send(8, Dequeue(at, CS_QUEUED, 1, 1));
        ASSERT_EQ(output.messages.size(), 1u);
        EXPECT_EQ(LastArguments()[0], c.number);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(output.messages.back().data() + 40)), c.queuedNow);
        EXPECT_EQ(call->PeekServicePeripheralNumber(), c.withService ? 8 : -1);
        call->DropRouteAndService();
    }
    peripheral->GetTables().RemoveAll();
    SetServiceStatisticsHooks(nullptr);
}

// A new transaction record of service id and PLQ fields, old call -> new call.
std::vector<uint8_t> NewTransactionRecordBytes(const CSTAConnectionRecord& from,
                                               const CSTAConnectionRecord& to, int32_t service,
                                               int32_t plqDate, int32_t plqNumber, int32_t plqSequence,
                                               int32_t callType, const char* called) {
    std::vector<uint8_t> record;
    PutConnection(record, 0, from);
    PutConnection(record, 72, to);
    PutInt(record, 144, service);
    PutInt(record, 148, CS_CONNECT);
    PutInt(record, 152, plqDate);
    PutInt(record, 156, plqNumber);
    PutInt(record, 160, plqSequence);
    PutInt(record, 164, callType);
    PutText(record, 168, called);
    return record;
}

// On a VRU peripheral the old call of a new transaction takes the router's call key, sequence number, call
// type and network called number before it ends; on another peripheral it keeps its own.
TEST_F(CallPrivateEventsTest, NewTransactionAtAVRUGivesTheOldCallTheRoutersKey) {
    // What the old call holds as it ends (its termination record is built from it).
    struct AtEnd : csta_test::RecordingEnding {
        RouterCallKey key;
        int32_t sequence = 0, callType = 0;
        std::string dialed;
        void EndCall(Call& call, int32_t failed, int32_t notify) override {
            key = call.GetRouterCallKey();
            sequence = call.GetRouterCallKeySequenceNumber();
            callType = call.GetCallTypeID();
            dialed = call.GetDigitsDialed() != nullptr ? call.GetDigitsDialed() : "";
            RecordingEnding::EndCall(call, failed, notify);
        }
    } atEnd;
    SetCallEnding(&atEnd);
    Peripheral* vru = AddPeripheral(13, 13);
    const struct {
        Peripheral* where;
        int32_t callID;
        bool taken;
    } cases[] = {{vru, 90, true}, {peripheral, 92, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callID);
        Call* old = NewActiveCall(c.callID, c.where);
        const CSTAConnectionRecord at = Connection(c.callID, "7000");
        old->SetSourceConnection(&at, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
        atEnd.log.clear();
        Send(9,
             NewTransactionRecordBytes(at, Connection(c.callID + 1, "7001"), -1, 20261218, 77, 3, 12,
                                       "8005550100"),
             static_cast<uint16_t>(c.where->GetPeripheralID()));
        ASSERT_NE(c.where->Calls().FindCall(c.callID + 1), nullptr);
        ASSERT_EQ(atEnd.log, std::vector<std::string>{"end " + std::to_string(c.callID) + " 0 1"});
        EXPECT_EQ(atEnd.key == (RouterCallKey{20261218, 77}), c.taken);
        EXPECT_EQ(atEnd.sequence == 3, c.taken);
        EXPECT_EQ(atEnd.callType == 12, c.taken);
        EXPECT_EQ(atEnd.dialed == "8005550100", c.taken);
    }
    SetCallEnding(&ending);
}

// A new call whose old call has no route and whose service id names no service takes the peripheral's
// default route.
TEST_F(CallPrivateEventsTest, NewTransactionFallsBackToTheDefaultRoute) {
    config_rows_kq::RouteConfigRecord route;
    route.Operation = 1;
    route.RouteID = 70;
    route.ServiceSkillTargetID = 900;
    route.SkillTargetID = 800;
    route.SkillTargetType = 2;
    peripheral->ConfigureRouteTable(route, nullptr);
    const config_rows_test::Row row = config_rows_test::Row().I32(5).I32(70).I32(0);
    const uint8_t* cursor = row.bytes.data();
    config_rows::DefaultRouteConfigRecord fallback;
    ASSERT_TRUE(config_rows::DefaultRouteConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                            fallback, config_rows::DefaultRowReporter()));
    peripheral->ConfigureDefaultRoute(fallback);
    ASSERT_NE(peripheral->GetTables().FindDefaultRoute(), nullptr);

    Call* old = NewActiveCall(94);
    const CSTAConnectionRecord at = Connection(94, "7000");
    old->SetSourceConnection(&at, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    Send(9, NewTransactionRecordBytes(at, Connection(95, "7000"), 4242, -1, -1, -1, -1, ""));
    auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(95));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetRoute(), static_cast<StdObjectBase*>(peripheral->GetTables().FindDefaultRoute()));
    EXPECT_FALSE(Traced("failed service 4242 target assigment"));
    call->DropRouteAndService();
    peripheral->GetTables().RemoveAll();
}

// On an IVR node (KQ client type 51 or 54) a dequeue at a VRU peripheral names the IVR call by its router
// dialogue id: the call manager's call of its VRU component takes called-party disposition 13 and nothing
// else of the event applies. Another KQ type, or a peripheral that is not a VRU, takes the ordinary road.
TEST_F(CallPrivateEventsTest, CallDequeueAtAnIVRNodeMarksTheCallManagersCall) {
    struct Component : StdObject {
        Call* wlk = nullptr;
    };
    struct Components : VRUComponents {
        Call* GetWLKCall(StdObjectBase& c) override { return static_cast<Component&>(c).wlk; }
    } components;
    SetVRUComponents(&components);
    Peripheral* vru = AddPeripheral(13, 13);
    Call* wlk = NewActiveCall(71);
    Call* ivr = NewActiveCall(72, vru);
    const CSTAConnectionRecord at = Connection(72, "7000");
    ivr->SetSourceConnection(&at, nullptr, -1, -1, 3, 0, CS_QUEUED, 0);
    ivr->SetState(CS_QUEUED);
    ivr->SetFlag(CallFlag::CTICall);
    ivr->SetVRURouterDID(4711);
    Component component;
    component.wlk = wlk;
    ivr->SetVRUComponent(&component);

    struct Case {
        int32_t kq;
        int32_t callID;  // the dequeue's connection call id
        int32_t disposition;
        size_t relayed;
    };
    const Case cases[] = {
        {51, 4711, 13, 0},  // the IVR call's dialogue id
        {54, 4711, 13, 0},
        {51, 4712, 0, 0},  // no IVR call of that dialogue id: nothing
        {52, 72, 0, 1},    // another KQ type: the call of the connection is dequeued and relayed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kq);
        info->SetClientType(c.kq);
        wlk->SetCalledPartyDisposition(0);
        output.messages.clear();
        Send(8, Dequeue(Connection(c.callID, "7000"), CS_QUEUED, 1, 1), 13);
        EXPECT_EQ(wlk->GetCalledPartyDisposition(), c.disposition);
        EXPECT_EQ(output.messages.size(), c.relayed);
    }
    ivr->ClearVRUComponent();
    SetVRUComponents(nullptr);
}

// After a QTF restart: a party update of an unknown call makes it at the agent; one with call id -1 ends
// every call of that agent's extension; the update end with command 1 ends connected calls still pending,
// with command 0 it is only relayed.
TEST_F(CallPrivateEventsTest, CallPartyUpdateRecovery) {
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    Send(13, PartyUpdate(Connection(60, "4001"), 0, CS_CONNECT, "4001"));
    // The display trace names the party's state and line type.
    EXPECT_TRUE(Traced(std::string("SourceConn=0 State=CONNECT AgentExt=4001\n     SkillGroup#=12 LineHdl=1 "
                                   "LineType=") +
                       LineTypeName(0) + " COC=(callID=-1 "));
    Call* made = dynamic_cast<Call*>(peripheral->Calls().FindCall(60));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetState(), CS_CONNECT);
    EXPECT_STREQ(made->GetDestinationAgentExtension(), "4001");
    EXPECT_STREQ(made->GetSourceConnection().GetDeviceID(), "DROPPED_CONNECTION");

    Call* pending = NewActiveCall(61);
    pending->SetState(CS_CONNECT);
    pending->SetCallPartyUpdatePending();
    std::vector<uint8_t> command(4, 0);
    Send(14, command);
    EXPECT_TRUE(ending.log.empty());
    PutInt(command, 0, 1);
    Send(14, command);
    EXPECT_EQ(ending.log, (std::vector<std::string>{"end 61 1 1"}));

    ending.log.clear();
    Send(13, PartyUpdate(Connection(-1, "4001"), 0, CS_CONNECT, "4001"));
    EXPECT_EQ(ending.log, (std::vector<std::string>{"end 60 1 1"}));
    EXPECT_TRUE(Traced("ProcessCallPartyUpdateInd - Invalid callID"));
}

// In a conference: a party the controller does not know becomes a new party call of the controller (its far
// end dropped) and is relayed with its own call type; a party it knows is relayed with the controller's.
TEST_F(CallPrivateEventsTest, CallPartyUpdateOfAConferenceParty) {
    Call* controller = NewActiveCall(90);
    controller->SetConferenceControllerCall();
    controller->SetPeripheralCallType(15);
    controller->SetCallPartyUpdatePending();
    Call* known = NewActiveCall(90);
    const CSTAConnectionRecord first = Connection(90, "4001");
    known->SetDestinationConnection(&first, "4001", 12, 1, 0, 0, CS_CONNECT);
    known->SetPeripheralCallType(1);
    ASSERT_NE(controller->AddConferenceParty(first, known, 0), nullptr);

    Send(13, PartyUpdate(Connection(90, "4002"), 0, CS_CONNECT, "4002"));
    ConferenceParty* party = controller->FindConferenceParty(Connection(90, "4002"));
    ASSERT_NE(party, nullptr);
    Call* joined = party->GetCall();
    ASSERT_NE(joined, nullptr);
    EXPECT_NE(joined, known);
    EXPECT_EQ(joined->GetState(), CS_CONNECT);
    EXPECT_STREQ(joined->GetSourceConnection().GetDeviceID(), "DROPPED_CONNECTION");
    EXPECT_FALSE(controller->IsCallPartyUpdatePending());
    ASSERT_FALSE(output.messages.empty());
    EXPECT_EQ(LastArguments()[0], joined->GetPeripheralCallType());

    Send(13, PartyUpdate(first, 0, CS_CONNECT, "4001"));
    EXPECT_EQ(LastArguments()[0], 15);
    EXPECT_EQ(controller->GetConferenceListCount(), 2);
}

// A second destination of a known call on a peripheral that keeps one call id for a conference makes the
// call a conference: a controller takes the call's two parties and a new party call of the new destination.
TEST_F(CallPrivateEventsTest, CallPartyUpdateOfASecondDestinationMakesAConference) {
    peripheral->SetCSTAEventConfig(2);
    Call* call = NewActiveCall(95);
    const CSTAConnectionRecord customer = Connection(95, "5551234");
    const CSTAConnectionRecord agent = Connection(95, "4001");
    call->SetSourceConnection(&customer, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    call->SetDestinationConnection(&agent, "4001", 12, 1, 0, 0, CS_CONNECT);
    call->SetState(CS_CONNECT);

    Send(13, PartyUpdate(Connection(95, "4002"), 0, CS_CONNECT, "4002"));
    auto* controller = dynamic_cast<Call*>(peripheral->Calls().FindConferenceControllerCall(95));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetConferenceListCount(), 3);
    EXPECT_EQ(call->GetConferenceInitiator(), 1);
    ConferenceParty* party = controller->FindConferenceParty(Connection(95, "4002"));
    ASSERT_NE(party, nullptr);
    ASSERT_NE(party->GetCall(), call);
    EXPECT_EQ(party->GetCall()->GetState(), CS_CONNECT);
    EXPECT_EQ(party->GetCall()->GetLinkKWVCallKeyParent(), call->GetKWVCallKey());
    EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "4001");
}

// A non-ACD line of a simple call: the side that names the extension part of the party's device id takes
// the party's full connection, with the instrument part as its extension; an unknown one changes nothing.
TEST_F(CallPrivateEventsTest, CallPartyUpdateOfANonAcdLine) {
    Call* call = NewActiveCall(97);
    const CSTAConnectionRecord named = Connection(97, "2001");
    call->SetDestinationConnection(&named, nullptr, -1, -1, 3, 0, CS_CONNECT);
    call->SetState(CS_CONNECT);

    Send(13, PartyUpdate(Connection(97, "4001.2001"), 0, CS_CONNECT, "4001", kLineTypeNonAcdIn));
    EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "4001.2001");
    ASSERT_EQ(output.messages.size(), 1u);

    // No side names the extension part: the ordinary form takes the record (a new destination).
    Send(13, PartyUpdate(Connection(98, "4002.2002"), 0, CS_CONNECT, "4002", kLineTypeNonAcdOut));
    Call* made = dynamic_cast<Call*>(peripheral->Calls().FindCall(98));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPeripheralCallType(), 38);  // DBCD_NON_ACD
}

// The agents of the recovered parties: an agent whose line lost the call gets it back, and a supervisor's
// silent-monitor line learns on which side of the monitored call it is.
class CallPartyUpdateAgentsTest : public CallPrivateEventsTest {
  protected:
    void SetUp() override {
        CallPrivateEventsTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        PeripheralAgents& all = PeripheralAgents::Of(*peripheral);
        agent = all.AddAgent("a1", 101, true);
        agent->SetExtensionNumber("4001", "SEP4001");
        agent->AddSkillGroup(912, 1, 12, true)->SetState(3);
        supervisor = all.AddAgent("s1", 102, true);
        supervisor->SetExtensionNumber("3001", "SEP3001");
    }
    void TearDown() override {
        peripheral->RemoveAllObjects();
        peripheral_agents::UninstallPeripheralAgents();
        CallPrivateEventsTest::TearDown();
    }
    Agent* agent = nullptr;
    Agent* supervisor = nullptr;
};

TEST_F(CallPartyUpdateAgentsTest, RecoveredPartiesBindTheAgentsLines) {
    // The call survived with its party; the agent's line lost it.
    Call* survived = NewActiveCall(120);
    const CSTAConnectionRecord at = Connection(120, "4001");
    survived->SetDestinationConnection(&at, "4001", 12, 1, 0, 0, CS_CONNECT);
    survived->SetState(CS_CONNECT);
    ASSERT_EQ(agent->GetInstrument()->FindLineByConnection(AgentConnectionID(120, "4001", 0)), nullptr);
    Send(13, PartyUpdate(at, 0, CS_CONNECT, "4001"));
    const AgentLine* line = agent->GetInstrument()->FindLineByConnection(AgentConnectionID(120, "4001", 0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLineHandle(), 1);

    Send(13, PartyUpdate(Connection(121, "3001"), 1, CS_CONNECT, "3001", kLineTypeSilentMonitor, 2));
    const AgentLine* monitor = supervisor->GetInstrument()->GetLineByIndex(2);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->GetSilentMonitorStatus(), 1);
    Call* monitored = dynamic_cast<Call*>(peripheral->Calls().FindCall(121));
    ASSERT_NE(monitored, nullptr);
    EXPECT_EQ(monitored->GetPeripheralCallType(), 21);  // DBCD_SUPERVISOR_MONITOR
}

// A skill-group reassignment that finds its agent by peripheral number gives an agent without extension the
// record's extension only in the form that asks for it.
TEST_F(CallPartyUpdateAgentsTest, AReassignedAgentWithoutExtensionTakesTheRecordsOnlyWhenAsked) {
    Agent* bare = PeripheralAgents::Of(*peripheral).AddAgent("a2", 103, true);
    ASSERT_NE(bare, nullptr);
    std::vector<uint8_t> record(92, 0);
    PutInt(record, 0, 912);
    PutInt(record, 4, 913);
    PutText(record, 12, "a2");
    PutText(record, 28, "4002");
    Area area(16, record);
    CSTAReassignAgentSkillGroupInd(*peripheral, area.bytes, false);
    EXPECT_EQ(bare->GetExtension(), "");
    CSTAReassignAgentSkillGroupInd(*peripheral, area.bytes, true);
    EXPECT_EQ(bare->GetExtension(), "4002");
    // An agent that has an extension keeps it.
    PutText(record, 12, "a1");
    PutText(record, 28, "4009");
    Area other(16, record);
    CSTAReassignAgentSkillGroupInd(*peripheral, other.bytes, true);
    EXPECT_EQ(agent->GetExtension(), "4001");
}

// A call id reassignment gives the call its new id; with the display switch the trace names the call and
// its source connection.
TEST_F(CallPrivateEventsTest, ReassignCallID) {
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    Call* call = NewActiveCall(70);
    const CSTAConnectionRecord at = Connection(70, "4001");
    call->SetSourceConnection(&at, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    std::vector<uint8_t> record;
    PutConnection(record, 0, at);
    PutInt(record, 72, 71);
    Send(15, record);
    EXPECT_EQ(call->GetCallID(), 71);
    EXPECT_TRUE(call->IsCallIDReclassified());
    char object[16];
    std::snprintf(object, sizeof object, "0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(call)));
    const std::string source = std::to_string(call->GetSourceConnection().GetCallID());
    EXPECT_TRUE(
        Traced(std::string("CSTA_PRIVATE::PROCESS_REASSIGN_CALLID_IND - Connection=(CallID=70 Device=4001 "
                           "Type=Static) NewCallID=71 RequestedCallObj=") +
               object + " Src(CallID = " + source + " DeviceID = 4001 DevType = Static)"));
}

// Unknown peripheral and unknown private type: one trace each.
TEST_F(CallPrivateEventsTest, UnknownPeripheralAndType) {
    Send(22, {}, 9);
    EXPECT_TRUE(Traced("CSTAPrivateEventMessages:: Invalid PeripheralID 9 specified."));
    Send(99, {});
    EXPECT_TRUE(Traced("CSTAPrivateEventMessages:: Invalid message type specified 99"));
    Send(23, {});
    EXPECT_EQ(output.messages.size(), 1u);
}

// A new transaction: the call goes on under the new call id with the old call's data; the old call ends
// with event cause 1053. With equal call ids the call already holding the new connection is cleared first.
TEST_F(CallPrivateEventsTest, NewTransactionHandsTheCallOver) {
    Call* old = NewActiveCall(80);
    const CSTAConnectionRecord at = Connection(80, "7000");
    old->SetSourceConnection(&at, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    old->SetANI("5551234");
    old->SetPeripheralCallType(4);
    old->SetCalledPartyDisposition(13);
    // The old call's trunk and outbound trunk go on with the new call.
    Trunk* trunks[2];
    for (int i = 0; i < 2; ++i) {
        const config_rows_test::Row row =
            config_rows_test::Row().I32(60 + i).U16(5).U16(0).I32(53 + i).I32(-1);
        const uint8_t* cursor = row.bytes.data();
        config_rows::TrunkConfigRecord trunkRow;
        ASSERT_TRUE(config_rows::TrunkConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                         trunkRow, config_rows::DefaultRowReporter()));
        trunks[i] = new Trunk(trunkRow, nullptr);
        ASSERT_TRUE(peripheral->GetTables().HashInTrunk(trunks[i]));
        trunks[i]->SetCall(old);
    }
    old->SetTrunk(trunks[0]);
    old->SetOutboundTrunk(trunks[1]);
    std::vector<uint8_t> record;
    PutConnection(record, 0, at);
    PutConnection(record, 72, Connection(81, "7000"));
    PutInt(record, 144, -1);
    PutInt(record, 148, CS_CONNECT);
    for (size_t offset = 152; offset < 168; offset += 4) PutInt(record, offset, -1);
    Send(9, record);
    Call* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(81));
    ASSERT_NE(call, nullptr);
    EXPECT_STREQ(call->GetANI(), "5551234");
    EXPECT_EQ(call->GetPeripheralCallType(), 4);
    EXPECT_EQ(call->GetNewTransaction(), 6);
    EXPECT_EQ(call->GetCalledPartyDisposition(), 13);
    EXPECT_EQ(call->GetTrunk(), trunks[0]);
    EXPECT_EQ(call->GetOutboundTrunk(), trunks[1]);
    EXPECT_EQ(old->GetTrunk(), nullptr);
    EXPECT_EQ(old->GetOutboundTrunk(), nullptr);
    EXPECT_EQ(trunks[0]->GetCall(), call);
    EXPECT_EQ(trunks[1]->GetCall(), call);
    EXPECT_EQ(ending.log, (std::vector<std::string>{"end 80 0 1"}));

    // The same call id again: the holder of the new connection is cleared, a new call takes it.
    ending.log.clear();
    std::vector<uint8_t> again;
    PutConnection(again, 0, Connection(81, "7000"));
    PutConnection(again, 72, Connection(81, "7000"));
    PutInt(again, 144, -1);
    PutInt(again, 148, CS_CONNECT);
    for (size_t offset = 152; offset < 168; offset += 4) PutInt(again, offset, -1);
    Send(9, again);
    Call* next = dynamic_cast<Call*>(peripheral->Calls().FindCall(81));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetState(), CS_CONNECT);
}

}  // namespace csta_private_events_test_local
