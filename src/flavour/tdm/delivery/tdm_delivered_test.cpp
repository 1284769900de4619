// The delivered and diverted events of qvo-tdm through the TDM dispatch: an ATT delivered event builds the
// call with its trunk key, ANI, DNIS, caller-entered digits and call reference; a VRU's delivered data
// gives the call its service, user-to-user data, ANI and router DID; an offered call counts among the
// initiated calls; a diverted event takes the service only from the vendors that name one.
#include "flavour/tdm/delivery/tdm_delivered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "controller/global_information.h"
#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/published_counters_test_support.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "flavour/tdm/clearing/tdm_call_clearing.h"
#include "flavour/tdm/delivery/delivered_images.h"
#include "flavour/tdm/delivery/tdm_call_progress.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

namespace tdm_delivered_test_local {

using call_test::CallModelTest;

struct Common : CstaEventHandlers {
    std::vector<std::string> log;
    void Handle(CstaEventContext& event) override { log.push_back(event.handler); }
};

// Services by peripheral number.
struct Services : CallStatistics {
    std::map<int32_t, StdObject*> services;
    void AddToServiceElement(StdObjectBase&, int32_t, int32_t) override {}
    void QueueCall(StdObjectBase&, Call&) override {}
    void DequeueCall(StdObjectBase&, Call&) override {}
    int32_t ServiceLevelThreshold(StdObjectBase&) override { return 0; }
    StdObjectBase* FindRoute(Peripheral&, int32_t) override { return nullptr; }
    StdObjectBase* FindServiceByPeripheralNumber(Peripheral&, int32_t number) override {
        auto found = services.find(number);
        return found != services.end() ? found->second : nullptr;
    }
    int32_t GetServicePeripheralNumber(StdObjectBase& service) override {
        for (const auto& [number, object] : services)
            if (object == &service) return number;
        return -1;
    }
};

class TdmDeliveredTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
        att = AddPeripheral(12, 12);
        AddPeripheral(4, 4);  // Aspect
        SetCstaEventHandlers(&dispatch);
        SetCallStatistics(&statistics);
        statistics.services = {{11, &s11}};
        SetTdmCallEventHandler(AcdEventKind::kDeliveredOffered, &TdmCallOfferedDevice);
        SetTdmCallEventHandler(AcdEventKind::kDeliveredAlerting, &TdmCallAlertingDevice);
        SetTdmCallEventHandler(AcdEventKind::kDiverted, &TdmDivertedEvent);
        LnqSetTraceMask(0x42);
    }
    void TearDown() override {
        SetTdmCallEventHandler(AcdEventKind::kDeliveredOffered, nullptr);
        SetTdmCallEventHandler(AcdEventKind::kDeliveredAlerting, nullptr);
        SetTdmCallEventHandler(AcdEventKind::kDiverted, nullptr);
        SetCstaEventHandlers(nullptr);
        SetCallStatistics(nullptr);
        LnqSetTraceMask(0);
        Call::SetTVLForm(true);
        CallModelTest::TearDown();
    }
    // A call event of `type` from the peripheral: connection call 11 at `device`, local connection `state`,
    // cause 22, area 2 holding `area` (header included) when given.
    void Dispatch(uint16_t type, uint16_t peripheralID, const char* device, int32_t state,
                  const std::vector<uint8_t>* area) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(peripheralID, 4, type);
        InitPrivateData(image.Area2());
        if (area != nullptr)
            std::memcpy(image.Area2(), area->data(), std::min(area->size(), kPrivateArea2Size));
        const CSTAEventBodyLayout& layout = *FindBodyLayout(type);
        WriteBodyConnection(image, 0, Connection(11, device));
        WriteBodyInt32(image, LocalConnectionInfoOffset(layout), state);
        WriteBodyInt32(image, CauseOffset(layout), 22);
        CSTAEvent(image, image.Area2());
    }
    Call* CallOf(Peripheral* owner, int32_t callID) {
        return dynamic_cast<Call*>(owner->Calls().FindCall(callID));
    }

    CSTAImage image;
    Common common;
    TdmCstaDispatch dispatch{common};
    Services statistics;
    StdObject s11;
    Peripheral* att = nullptr;
};

// A call offered by a peripheral of a client type qvo-tdm reads no private data of (2): the refusal is
// traced once, and the call is made from the CSTA body alone.
TEST_F(TdmDeliveredTest, AnOfferedEventOfAnUnservedClientTypeIsTracedOnceAndStillMakesTheCall) {
    Peripheral* unserved = AddPeripheral(2, 2);
    Dispatch(57, 2, "4001", 3, nullptr);
    EXPECT_EQ(TraceCount("CSTACallOfferedDevice - Invalid ClientType 2 specified"), 1);
    EXPECT_NE(CallOf(unserved, 11), nullptr);
    unserved->RemoveAllObjects();
}

// An ATT call offered without a trunk device: the trunk group 5 and trunk 7 of its private data give
// trunk key 5 × 32768 + 7; ANI, DNIS, caller-entered digits, user-to-user data and the call reference go
// into the call; the call rings (alerting event) at the agent's line of the record.
TEST_F(TdmDeliveredTest, AnATTDeliveredEventBuildsTheCall) {
    delivered_images::ATTDelivered record;
    record.ani = "4085550111";
    record.dnis = "8005550100";
    record.trunkGroupNumber = 5;
    record.trunkNumber = 7;
    record.callerEnteredDigits = "1234";
    record.callReferenceID = "REF-0042";
    record.userToUser = "hello";
    const std::vector<uint8_t> offered = delivered_images::Area(record).bytes;
    Dispatch(57, 12, "8000", 3, &offered);
    Call* call = CallOf(att, 11);
    ASSERT_NE(call, nullptr);
    EXPECT_STREQ(call->GetANI(), "4085550111");
    EXPECT_STREQ(call->GetDNIS(), "8005550100");
    EXPECT_STREQ(call->GetCallerEnteredDigits(), "1234");
    EXPECT_STREQ(call->GetSCTCallReferenceID(), "REF-0042");
    EXPECT_STREQ(call->GetUserToUser(), "hello");
    EXPECT_EQ(call->GetPeripheralCallType(), 1);  // DBCD_ACD_IN
    EXPECT_TRUE(Traced("CSTACallOfferedDevice: Assigning trunk to CallID=11"));
    EXPECT_TRUE(Traced("(peripheral: 12, trunk: 163847, call ID: 11)"));
    EXPECT_TRUE(common.log.empty());

    record.lineHandle = 2;
    record.lineType = 0;
    record.dnis = "8005550199";  // a later DNIS does not replace the call's
    const std::vector<uint8_t> alerting = delivered_images::Area(record).bytes;
    Dispatch(57, 12, "4001", 2, &alerting);
    EXPECT_EQ(call->GetState(), CS_ALERTING);
    EXPECT_EQ(call->GetAlertingConnection().GetLineHandle(), 2);
    EXPECT_STREQ(call->GetDNIS(), "8005550100");
}

// The QTF offers again, after a graceful switch-over, a call the model kept for it: the event is traced and
// changes nothing (neither the call's data nor its state).
TEST_F(TdmDeliveredTest, AKnownCallOfferedAgainAfterAGracefulSwitchOverChangesNothing) {
    delivered_images::ATTDelivered record;
    record.ani = "4085550111";
    const std::vector<uint8_t> first = delivered_images::Area(record).bytes;
    Dispatch(57, 12, "8000", 3, &first);
    Call* call = CallOf(att, 11);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->GetState(), CS_CONNECT);
    call->SetMarkedForGracefulShutdown();
    record.ani = "4085550222";
    const std::vector<uint8_t> again = delivered_images::Area(record).bytes;
    Dispatch(57, 12, "8000", 5, &again);
    EXPECT_STREQ(call->GetANI(), "4085550111");
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_TRUE(Traced("Call::CSTACallOfferedDevice - Its a known call 11 ("));
    EXPECT_TRUE(Traced("QTF resubmitting after Graceful switchover"));
}

// An NT call offered after waiting 12 seconds in the network began 12 seconds before the offer; another
// vendor's call begins at the offer.
TEST_F(TdmDeliveredTest, AnNTCallBeginsWhenItsNetworkDelayBegan) {
    constexpr uint64_t kSecond = 10'000'000ull;
    info->GetGlobalObject()->SetCurrentTime(kStart, 0);
    Peripheral* nt = AddPeripheral(55, 5);
    ASSERT_NE(nt, nullptr);
    const std::vector<uint8_t> area =
        acd_images::Area(144).Int(0, -1).Int(4, 12).Int(20, -1).Int(92, -1).Int(96, 3).Int(140, -1).bytes;
    Dispatch(57, 55, "8000", 3, &area);
    Call* call = CallOf(nt, 11);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetCallInitTime(), kStart - 12 * kSecond);
    EXPECT_EQ(call->GetCurrentStateInitTime(), kStart - 12 * kSecond);
}

// An NT peripheral's delivered record carries the pre-call, CTI-call and termination-call flags (offsets 8,
// 12 and 16): a new call takes them, offered or ringing; a shadow call offered again without the pre-call
// flag becomes a call of its own.
TEST_F(TdmDeliveredTest, AnNTCallTakesThePreCallFlagsOfItsRecord) {
    const auto record = [](int32_t shadow, int32_t cti, int32_t term) {
        return acd_images::Area(144)
            .Int(0, -1)
            .Int(4, 0)
            .Int(8, shadow)
            .Int(12, cti)
            .Int(16, term)
            .Int(20, -1)
            .Int(92, -1)
            .Int(96, 3)
            .Int(140, -1)
            .bytes;
    };
    const struct {
        int32_t state, shadow, cti, term;
    } cases[] = {{3, 0, 0, 1}, {3, 0, 1, 0}, {3, 1, 1, 1}, {2, 0, 0, 0}, {2, 1, 1, 1}};
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    uint16_t id = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.shadow) + std::to_string(c.cti) +
                     std::to_string(c.term));
        // A peripheral of its own (NT) for each case: each case's call 11 is new.
        Peripheral* nt = AddPeripheral(++id, 5);
        ASSERT_NE(nt, nullptr);
        const std::vector<uint8_t> area = record(c.shadow, c.cti, c.term);
        Dispatch(57, id, c.state == 2 ? "2001" : "8000", c.state, &area);
        Call* call = CallOf(nt, 11);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->IsCTICall(), c.cti != 0);
        EXPECT_EQ(call->IsTerminationCall(), c.term != 0);
        EXPECT_EQ(call->HasShadowCallData(), c.shadow != 0);
    }
    // The offered record is traced with the flags read of it.
    EXPECT_TRUE(
        Traced("NTPrivate: Svc=-1 secondsDelayTime=0 shadow=0 CTI=1 Term=0 ANI= LineHdl=-1 LineType=3 "
               "SG=-1"));
    Peripheral* nt = AddPeripheral(++id, 5);
    const std::vector<uint8_t> shadow = record(1, 1, 1);
    Dispatch(57, id, "8000", 3, &shadow);
    const std::vector<uint8_t> plain = record(0, 1, 1);
    Dispatch(57, id, "8000", 3, &plain);
    Call* call = CallOf(nt, 11);
    ASSERT_NE(call, nullptr);
    EXPECT_FALSE(call->HasShadowCallData());
}

// A media-routing call (client type 47) offered with its record: the router call key and sequence, the
// record's media routing domain and its call-originated byte go to the call; the call is counted in progress
// under that domain once it is known (not under domain 1 before), and leaves the count it joined.
TEST_F(TdmDeliveredTest, AMediaRoutingCallTakesItsDomainAndRouterCallKey) {
    struct InProgress : CallsInProgressStatistics {
        std::map<int32_t, int32_t> counts;
        void AddToCallsInProgress(PeripheralBase&, int32_t mrdID, int32_t delta) override {
            counts[mrdID] += delta;
        }
    } inProgress;
    SetCallsInProgressStatistics(&inProgress);
    Peripheral* mr = AddPeripheral(147, 47);
    ASSERT_NE(mr, nullptr);
    std::vector<uint8_t> area = acd_images::Area(2560)
                                    .Int(0, 5)
                                    .Int(4, 150000)
                                    .Int(8, 66)
                                    .Int(12, 2)
                                    .Int(16, -1)
                                    .Text(20, "8000", 40)
                                    .Text(60, "5551234", 40)
                                    .bytes;
    area[kAcdPrivateHeaderSize + 2556] = 1;  // CallOriginated
    Dispatch(57, 147, "8000", 3, &area);
    Call* call = CallOf(mr, 11);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetMRDomainID(), 5);
    EXPECT_EQ(call->GetRouterCallKey().dateOfCall, 150000);
    EXPECT_EQ(call->GetRouterCallKey().callID, 66);
    EXPECT_EQ(call->GetRouterCallKeySequenceNumber(), 2);
    EXPECT_EQ(call->GetSCTCallOriginated(), 1);
    EXPECT_EQ(inProgress.counts, (std::map<int32_t, int32_t>{{5, 1}}));
    ASSERT_TRUE(mr->Calls().RemoveActiveCall(call));
    EXPECT_EQ(inProgress.counts, (std::map<int32_t, int32_t>{{5, 0}}));
    mr->RemoveAllObjects();
    SetCallsInProgressStatistics(nullptr);
}

// A VRU call offered (client type 13): the VRU's delivered data names service 11, which the call takes, and
// gives its user-to-user data, ANI and router DID (44); a process that is no IVR process leaves the call's
// VRU component alone.
TEST_F(TdmDeliveredTest, AVRUCallTakesTheServiceAndDataOfTheVRUsRecord) {
    Peripheral* vru = AddPeripheral(13, 13);
    ASSERT_NE(vru, nullptr);
    const std::vector<uint8_t> area = acd_images::Area(186)
                                          .Int(0, 11)
                                          .Int(4, 5)
                                          .Text(8, "hello", 132)
                                          .Text(140, "4085550111", 40)
                                          .Int(180, 44)
                                          .Text(184, "P1", 2)
                                          .bytes;
    Dispatch(57, 13, "8000", 3, &area);
    Call* call = CallOf(vru, 11);
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->GetService(), nullptr);
    EXPECT_EQ(statistics.GetServicePeripheralNumber(*call->GetService()), 11);
    EXPECT_STREQ(call->GetUserToUser(), "hello");
    EXPECT_STREQ(call->GetANI(), "4085550111");
    EXPECT_EQ(call->GetVRURouterDID(), 44);
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_TRUE(common.log.empty());
}

using CounterValues = perf_counters_test::PublishedCounters;

// With the optional performance counters on, an offered event counts an initiated call (kind 12), except
// for a known call offered again after a graceful switch-over; an alerting event counts none. With the
// counters off nothing is counted.
TEST_F(TdmDeliveredTest, AnOfferedCallCountsAnInitiatedCallWithTheOptionalCounters) {
    CounterValues facility;
    KwvPerformance library(&facility);
    QVOPerfCounters::SetLibrary(&library);
    QVOPerfCounters& counters = GetGlobalInformation()->GetPerfCounters();
    ASSERT_TRUE(counters.Initialize("kq1 test"));
    const int32_t counter = QVOPerfCounters::CounterOfKind(QVO_INITIATED_CALLS);
    delivered_images::ATTDelivered record;
    const std::vector<uint8_t> offered = delivered_images::Area(record).bytes;
    Dispatch(57, 12, "8000", 3, &offered);
    EXPECT_EQ(facility.values[counter], 0);
    block->SetQVOOptionalCounters(1);
    Dispatch(57, 12, "8000", 3, &offered);
    EXPECT_EQ(facility.values[counter], 1);
    record.lineHandle = 2;
    record.lineType = 0;
    const std::vector<uint8_t> alerting = delivered_images::Area(record).bytes;
    Dispatch(57, 12, "4001", 2, &alerting);
    EXPECT_EQ(facility.values[counter], 1);
    CallOf(att, 11)->SetMarkedForGracefulShutdown();
    Dispatch(57, 12, "8000", 3, &offered);
    EXPECT_EQ(facility.values[counter], 1);
    block->SetQVOOptionalCounters(0);
    counters.Reset();
    QVOPerfCounters::SetLibrary(nullptr);
}

// The diverted event: an Aspect event names service 11, which the call takes; an ATT event names none.
TEST_F(TdmDeliveredTest, ADivertedEventTakesTheServiceOnlyWhereTheVendorNamesOne) {
    const std::vector<uint8_t> aspect = acd_images::Area(4).Int(0, 11).bytes;
    Dispatch(58, 4, "8000", 5, &aspect);
    Call* call = CallOf(dynamic_cast<Peripheral*>(block->FindPeripheral(4)), 11);
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->GetService(), nullptr);
    EXPECT_EQ(statistics.GetServicePeripheralNumber(*call->GetService()), 11);
    EXPECT_EQ(call->GetPeripheralCallType(), 5);

    const std::vector<uint8_t> attArea = acd_images::Area(4).Int(0, 11).bytes;
    Dispatch(58, 12, "8000", 5, &attArea);
    Call* attCall = CallOf(att, 11);
    ASSERT_NE(attCall, nullptr);
    EXPECT_EQ(attCall->GetService(), nullptr);
}

// A known call still without a trunk is traced as such when it rings, also when the event names no trunk
// to give it.
TEST_F(TdmDeliveredTest, AnAlertingCallWithoutATrunkIsTraced) {
    Peripheral* aspect = dynamic_cast<Peripheral*>(block->FindPeripheral(4));
    NewActiveCall(11, aspect);
    Dispatch(57, 4, "4001", 2, nullptr);
    EXPECT_TRUE(
        Traced("CSTACallAlertingDevice: Trunk not assigned to CallID=11 (callingIDType=0, callingDev=)."));
    aspect->RemoveAllObjects();
}

// The CSTA relay of a diverted event names the call's service by its peripheral number (11 for the Aspect
// event's service) and its skill target id; a call without a service (the ATT event names none) gives -1
// and -1, never the peripheral's own id.
TEST_F(TdmDeliveredTest, ADivertedEventsRelayNamesTheCallsServiceOrNone) {
    struct Relays : CtiClientOutput {
        std::vector<std::vector<uint8_t>> sent;
        void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
            if (type == kCTICSTAMessageType) sent.emplace_back(records, records + length);
        }
    } relays;
    SetCtiClientOutput(&relays);
    block->SetNumCTIServers(1);
    const std::vector<uint8_t> area = acd_images::Area(4).Int(0, 11).bytes;
    const struct {
        uint16_t peripheral;
        int32_t serviceNumber;
    } cases[] = {{4, 11}, {12, -1}};
    for (const auto& c : cases) {
        relays.sent.clear();
        Dispatch(58, c.peripheral, "8000", 5, &area);
        ASSERT_EQ(relays.sent.size(), 1u) << c.peripheral;
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(relays.sent[0].data() + 32)), c.serviceNumber)
            << c.peripheral;
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(relays.sent[0].data() + 36)), -1) << c.peripheral;
    }
    block->SetNumCTIServers(0);
    SetCtiClientOutput(nullptr);
}

}  // namespace tdm_delivered_test_local

namespace tdm_delivered_test_local {

// A generic peripheral (client type 28) whose agent a1 at extension 2001 has line 1 in skill group 21 of
// priority 2 (number 0x02000015) and a membership of its base group 21 too.
class TdmSupervisorRequestTest : public TdmDeliveredTest {
  protected:
    void SetUp() override {
        TdmDeliveredTest::SetUp();
        generic = AddPeripheral(28, 28);
        peripheral_agents::InstallPeripheralAgents();
        agent = PeripheralAgents::Of(*generic).AddAgent("a1", 101, true);
        agent->SetExtensionNumber("2001", "SEP2001");
        for (int32_t number : {kSubGroup, 21})
            agent->AddSkillGroup(number == 21 ? 921 : 922, 1, number, true)->SetState(3);
        agent->GetInstrument()->UpdateLine(1, 0, 1, 0, kSubGroup);
    }
    void TearDown() override {
        generic->RemoveAllObjects();
        peripheral_agents::UninstallPeripheralAgents();
        TdmDeliveredTest::TearDown();
    }
    int32_t Assists(int32_t number) {
        AgentSkillGroup* membership = agent->FindSkillGroupByPeripheralNumber(number);
        return membership != nullptr ? membership->GetCurrentWZUHHData()->m_SupervisorAssistCallsToHalf : -99;
    }
    static constexpr int32_t kSubGroup = 0x02000015;
    Peripheral* generic = nullptr;
    Agent* agent = nullptr;
};

// A generic alerting event with cause 43 (supervisor assist) from the agent's call on its priority
// sub-group's line counts the assist in the sub-group and in base group 21; the call becomes a supervisor
// assist call.
TEST_F(TdmSupervisorRequestTest, AnAssistRequestCountsInTheSubGroupAndItsBase) {
    Call* call = NewActiveCall(11, generic);
    const CSTAConnectionRecord source = Connection(11, "2001");
    call->SetSourceConnection(&source, "2001", kSubGroup, 1, 0, 0, CS_CONNECT, 0);
    const int32_t sub = Assists(kSubGroup);
    const int32_t base = Assists(21);
    CSTADeliveredEvent_PD data;
    data.SetInt(CSTADeliveredEvent_PD::kAlertLine, 2);
    data.SetInt(CSTADeliveredEvent_PD::kAlertLineType, 2);
    const uint8_t* built = data.Build();
    const std::vector<uint8_t> area(built, built + kPrivateArea2Size);
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(28, 4, 57);
    std::memcpy(image.Area2(), area.data(), area.size());
    const CSTAEventBodyLayout& layout = *FindBodyLayout(57);
    WriteBodyConnection(image, 0, Connection(11, "3001"));
    WriteBodyInt32(image, LocalConnectionInfoOffset(layout), CS_ALERTING);
    WriteBodyInt32(image, CauseOffset(layout), 43);
    CSTAEvent(image, image.Area2());
    EXPECT_EQ(Assists(kSubGroup) - sub, 1);
    EXPECT_EQ(Assists(21) - base, 1);
    EXPECT_EQ(call->GetPeripheralCallType(), 19);
    EXPECT_TRUE(agent->GetSupervisorAssistFlag());
}

// A supervisor's intercept of a conference: the party of the agent's device counts it on the skill group
// of its destination line, a priority sub-group, and in base group 21 too; another code counts nothing.
TEST_F(TdmSupervisorRequestTest, AnInterceptCountsInTheSubGroupAndItsBase) {
    Call* controller = NewActiveCall(20, generic);
    controller->SetConferenceControllerCall();
    Call* party = NewActiveCall(21, generic);
    const CSTAConnectionRecord destination = Connection(21, "2001");
    party->SetConnected(&destination, "2001", kSubGroup, 1, 0, 0);
    ASSERT_NE(controller->AddConferenceParty(Connection(20, "2001"), party, 0), nullptr);
    const auto intercepts = [&](int32_t number) {
        AgentSkillGroup* membership = agent->FindSkillGroupByPeripheralNumber(number);
        return membership != nullptr ? membership->GetCurrentWZUHHData()->m_InterceptCallsToHalf : -99;
    };
    const int32_t sub = intercepts(kSubGroup);
    const int32_t base = intercepts(21);
    CountConferenceOnAgentSkillGroups(*controller, 23, Connection(20, "2001"));
    EXPECT_EQ(intercepts(kSubGroup), sub);
    CountConferenceOnAgentSkillGroups(*controller, 24, Connection(20, "2001"));
    EXPECT_EQ(intercepts(kSubGroup) - sub, 1);
    EXPECT_EQ(intercepts(21) - base, 1);
}

// qvo-tdm keeps the dialed number of an IP peripheral (client types 30 and 51) as the switch gave it, where
// qvo-tvl keeps its extension part. On a call-manager deployment with call tracing, a call that has a
// peripheral target takes only its network target id and names the target's service; one without a target
// takes trunk group and DNIS ("-" for none).
TEST_F(TdmDeliveredTest, AnIPCallsTargetInformationKeepsTheDialedNumberAndIsTraced) {
    info->SetClientType(51);
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    CSTAExtendedDevice calling;
    CSTAExtendedDevice called;
    called.deviceIDStatus = kDeviceIDProvided;
    std::snprintf(called.deviceID, sizeof called.deviceID, "%s", "10.4001.7");
    for (const int32_t clientType : {30, 51}) {
        SCOPED_TRACE(clientType);
        Peripheral* ip = AddPeripheral(100 + clientType, clientType);
        Call* call = NewActiveCall(200 + clientType, ip);
        CSTAAssignTargetInfoToCall(call, ip, nullptr, calling, called);
        EXPECT_STREQ(call->GetDNIS(), "10.4001.7");
        EXPECT_EQ(call->GetNetworkTargetID(), -1);
        const std::string id = std::to_string(200 + clientType);
        EXPECT_TRUE(Traced("CSTAAssignTargetInfoToCall - !INFORM! - CallID:" + id + "(0x") &&
                    Traced(" on PID:" + std::to_string(100 + clientType) +
                           " DN:10.4001.7 ANI: \n\t\t\t\t\tTargeted with NetworkTargetID:-1 TrunkGroup:-1 "
                           "DNIS:10.4001.7."));
    }
    Peripheral* manager = AddPeripheral(152, 52);
    Call* empty = NewActiveCall(252, manager);
    CSTAExtendedDevice none;
    CSTAAssignTargetInfoToCall(empty, manager, nullptr, calling, none);
    EXPECT_TRUE(Traced("Targeted with NetworkTargetID:-1 TrunkGroup:-1 DNIS:-."));

    PeripheralTarget target(77);
    target.m_ServicePeripheralNumber = 11;
    target.m_DNIS = "8000";
    Call* targeted = NewActiveCall(253, manager);
    CSTAAssignTargetInfoToCall(targeted, manager, &target, calling, called);
    EXPECT_EQ(targeted->GetNetworkTargetID(), 77);
    EXPECT_TRUE(targeted->GetDNIS() == nullptr || targeted->GetDNIS()[0] == '\0');  // only the target id
    EXPECT_TRUE(
        Traced("CallID:253(0xfd) on PID:152 DN:10.4001.7 ANI: \n\t\t\t\t\tTargeted to NetworkTargetID:77 "
               "Service:11."));

    // Without call tracing nothing is written.
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(0);
    Call* quiet = NewActiveCall(254, manager);
    CSTAAssignTargetInfoToCall(quiet, manager, &target, calling, called);
    EXPECT_EQ(quiet->GetNetworkTargetID(), 77);
    EXPECT_FALSE(Traced("CallID:254("));
}

}  // namespace tdm_delivered_test_local
