#include "routing/route_interface/route_interface.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/routing/routing_client_test_support.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"

namespace route_interface_test_local {

using namespace peripheral_test;
using config_rows_test::Row;

// Routed calls are identified by their call id; the double keeps what the interface changed.
struct RouteCalls : HBFORouteCalls {
    std::map<int32_t, int> known;  // call ids
    std::map<int32_t, std::string> currentRoute;
    std::map<int32_t, std::array<std::string, 10>> variables;
    std::vector<int32_t> requery, dataUpdates;
    static int32_t Id(const Call* c) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(c)); }
    static Call* Of(int32_t id) { return reinterpret_cast<Call*>(static_cast<uintptr_t>(id)); }
    int32_t GetCallID(const Call* c) override { return Id(c); }
    Call* FindCall(int32_t id) override { return known.count(id) != 0 ? Of(id) : nullptr; }
    std::string GetDNIS(const Call*) override { return "5550"; }
    std::string GetANI(const Call*) override { return "4085550100"; }
    std::string GetCED(const Call*) override { return "12"; }
    std::string GetCurrentRoute(const Call* c) override { return currentRoute[Id(c)]; }
    void SetCurrentRoute(Call* c, const std::string& route) override { currentRoute[Id(c)] = route; }
    HBFOConnection GetSourceConnection(const Call* c) override { return {Id(c), "3001", 0}; }
    std::array<std::string, 10> GetPeripheralVariables(const Call* c) override { return variables[Id(c)]; }
    void SetPeripheralVariables(Call* c, const std::array<std::string, 10>& v) override {
        variables[Id(c)] = v;
    }
    std::vector<uint8_t> GetECC(const Call*) override { return {}; }
    void MergeECC(Call*, const std::vector<uint8_t>&) override {}
    void EnableRequery(Call* c) override { requery.push_back(Id(c)); }
    void SetEnterpriseQueueTime(Call*, int32_t) override {}
    void SendCallDataUpdate(Call* c) override { dataUpdates.push_back(Id(c)); }
};

struct Sent {
    uint8_t handle, type, priority;
    std::vector<uint8_t> body;
};

class RouteInterfaceTest : public lnq_test::LnqTest {
  protected:
    HBFOContext Context() {
        HBFOContext context{.peripheralID = 5000,
                            .routingClientID = 12,
                            .clientType = 51,
                            .client = client,
                            .calls = calls,
                            .rcServiceActive = true,
                            .monitorTimeoutSeconds = 70,
                            .physicalControllerID = 7,
                            .ctiClients = [this] { return clients; },
                            .sendToCTI = {},
                            .sendRouteSelect = {},
                            .sendRouteEnd = {},
                            .sendToRouter = {}};
        context.sendToCTI = [this](uint8_t h, uint8_t t, uint8_t p, const std::vector<uint8_t>& b) {
            sent.push_back({h, t, p, b});
        };
        context.sendRouteSelect = [this](const RouteSelectAnswer& a) { selects.push_back(a); };
        context.sendRouteEnd = [this](int32_t xref, int32_t error) { ends.emplace_back(xref, error); };
        context.sendToRouter = [this](const vxrt::VXRTBaseMSG& m) {
            auto* newCall = dynamic_cast<const vxrt::VXRTMSGNewCall*>(&m);
            ASSERT_NE(newCall, nullptr);
            newCalls.push_back(newCall->GetDialogID());
            newCallPeripheralIDs.push_back(newCall->GetPeripheralID());
            originators.push_back(newCall->GetText(vxrt::new_call::Originator));
            calledParties.push_back(newCall->GetText(vxrt::new_call::CalledParty));
        };
        return context;
    }
    routing_client_test::FixedRoutingClock clock;
    RoutingClient client{nullptr};
    RouteCalls calls;
    std::vector<HBFOClient> clients;
    std::vector<Sent> sent;
    std::vector<RouteSelectAnswer> selects;
    std::vector<std::pair<int32_t, int32_t>> ends;
    std::vector<int32_t> newCalls, newCallPeripheralIDs;
    std::vector<std::string> originators, calledParties;
};

// The route request event, byte for byte: the CTI server number, the 28-byte fixed part, five texts and
// ten variables as floating strings, the ECC block.
TEST(HBFOEvents, GoldenLayouts) {
    HBFORouteRequest r;
    r.invokeID = 0x11;
    r.peripheralID = 5000;
    r.crossReferenceID = 77;
    r.callID = 9;
    r.sourceDeviceIDType = 0;
    r.monitorTimeout = static_cast<int16_t>(70000 & 0xFFFF);
    r.routed = {-1, "", 0};
    r.transfer = 1;
    r.controlledDN = "5550";
    r.ani = "41";
    r.sourceDeviceID = "3001";
    r.ced = "";
    r.variables[0] = "a";
    r.ecc = {0xAB};
    std::vector<uint8_t> expected = {
        3,    0,    0,    0,                       // CTI server 3
        0x11, 0,    0,    0,    0x88, 0x13, 0, 0,  // invoke id, PID 5000
        77,   0,    0,    0,    9,    0,    0, 0,  // xref, call id
        0,    0,    0x70, 0x11,                    // source type 0, 70000 & 0xFFFF
        0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    1, 0,  // routed call -1, type 0, transfer
        4,    0,    '5',  '5',  '5',  '0',  0, 0,  // DN
        2,    0,    '4',  '1',  0,    0,    0, 0,  // ANI
        4,    0,    '3',  '0',  '0',  '1',  0, 0,  // source device
        0,    0,    0,    0,    0,    0,    0, 0,  // routed device, CED
        1,    0,    'a',  0};                      // PV1
    for (int i = 1; i < 10; ++i) expected.insert(expected.end(), {0, 0, 0, 0});
    expected.insert(expected.end(), {1, 0, 0, 0, 0xAB, 0, 0, 0});
    EXPECT_EQ(EncodeHBFORouteRequestEvent(3, r), expected);

    EXPECT_EQ(EncodeHBFORouteEndEvent(3, 0x12, 77, 1008 & 0x7FFF),
              (std::vector<uint8_t>{3, 0, 0, 0, 0x12, 0, 0, 0, 77, 0, 0, 0, 0xF0, 0x03, 0, 0}));
}

TEST(HBFOEvents, RouteSelectIsReadWithinItsBytes) {
    std::vector<uint8_t> record = {0,  0, 0, 0, 0, 0, 0,   0,   1,   0,   0, 0,
                                   30, 0, 0, 0, 4, 0, '7', '0', '0', '1', 0, 0};
    for (int i = 0; i < 10; ++i) record.insert(record.end(), {0, 0, 0, 0});
    record.insert(record.end(), {2, 0, 0, 0, 0xCD, 0xEF, 0, 0});
    HBFORouteSelect select;
    ASSERT_TRUE(DecodeHBFORouteSelect(record, select));
    EXPECT_EQ(select.requery, 1);
    EXPECT_EQ(select.enterpriseQueueTime, 30);
    EXPECT_EQ(select.label, "7001");
    EXPECT_EQ(select.ecc, (std::vector<uint8_t>{0xCD, 0xEF}));
    for (size_t cut = 0; cut < record.size(); cut += 3) {
        HBFORouteSelect partial;
        EXPECT_FALSE(DecodeHBFORouteSelect(std::span(record.data(), cut), partial)) << cut;
    }
    record[record.size() - 8] = 0xFF;  // an ECC length past the end
    EXPECT_FALSE(DecodeHBFORouteSelect(record, select));
}

TEST_F(RouteInterfaceTest, ARequestIsRegisteredOnceAndOfferedToEveryPresentClient) {
    HBFOContext context = Context();
    calls.known[9] = 1;
    clients = {{1, 0x21, true}, {2, 0x22, false}, {3, 0x23, true}};
    EXPECT_EQ(SendHBFORouteRequestEvent(context, RouteCalls::Of(9), "5551", 77, {}, "12", 0), 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].handle, 0x21);
    EXPECT_EQ(sent[1].handle, 0x23);
    EXPECT_EQ(sent[0].type, kHBFORouteRequestEvent);
    EXPECT_EQ(sent[0].priority, 1);
    EXPECT_NE(platform::LoadU32(sent[0].body.data() + 4), platform::LoadU32(sent[1].body.data() + 4));
    EXPECT_EQ(client.GetNumRoutesPending(), 1);
    EXPECT_EQ(calls.currentRoute[9], "5551");  // the DNIS differs from the controlled DN

    // The same cross-reference id again: refused by the registration, nothing more goes out.
    EXPECT_EQ(SendHBFORouteRequestEvent(context, RouteCalls::Of(9), "5551", 77, {}, "12", 0), 0);
    EXPECT_EQ(sent.size(), 2u);

    // Clients, none present; no client; no call: not redirected, not registered.
    clients = {{1, 0x21, false}};
    EXPECT_EQ(SendHBFORouteRequestEvent(context, RouteCalls::Of(9), "5551", 78, {}, "", 0), 0);
    clients.clear();
    EXPECT_EQ(SendHBFORouteRequestEvent(context, RouteCalls::Of(9), "5551", 79, {}, "", 0), 0);
    EXPECT_EQ(SendHBFORouteRequestEvent(context, nullptr, "5551", 80, {}, "", 0), 0);
    EXPECT_EQ(client.GetNumRoutesPending(), 1);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(RouteInterfaceTest, TheApplicationsAnswersReachTheQTFOrTheRouter) {
    HBFOContext context = Context();
    calls.known[9] = 1;
    clients = {{1, 0x21, true}};

    // Route select (even with an empty label) goes to the QTF with the routed call's data.
    ASSERT_NE(client.AddRoutedCall(77, nullptr, 9, true), nullptr);
    HBFORouteSelect select;
    select.requery = 1;
    select.variables[2] = "pv3";
    ProcessHBFORouteSelectEvent(context, 77, 9, select);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].routingCrossRefID, 77);
    EXPECT_EQ(selects[0].label, "");
    EXPECT_EQ(calls.variables[9][2], "pv3");
    EXPECT_EQ(calls.requery, (std::vector<int32_t>{9}));
    EXPECT_EQ(client.GetNumRoutesPending(), 0);

    // Route end 1008 with the routing client active: a NEW_CALL under the same cross-reference id.
    ASSERT_NE(client.AddRoutedCall(78, nullptr, 9, true), nullptr);
    ProcessHBFORouteEndEvent(context, 78, 9, kErrorRoutingClientInactive, 0);
    EXPECT_EQ(newCalls, (std::vector<int32_t>{78}));
    EXPECT_EQ(newCallPeripheralIDs, (std::vector<int32_t>{7}));  // the node's physical controller
    EXPECT_EQ(originators, (std::vector<std::string>{"5550"}));
    EXPECT_EQ(calledParties, (std::vector<std::string>{"5550"}));  // no current route: the DNIS
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(client.GetNumRoutesPending(), 1);  // it goes on as a router request

    // The same with the routing client inactive, and any other error: a route end to the QTF, removed.
    context.rcServiceActive = false;
    ProcessHBFORouteEndEvent(context, 78, 9, kErrorRoutingClientInactive, 0);
    ASSERT_NE(client.AddRoutedCall(79, nullptr, 9, true), nullptr);
    context.rcServiceActive = true;
    ProcessHBFORouteEndEvent(context, 79, 9, 31, 0);
    EXPECT_EQ(ends, (std::vector<std::pair<int32_t, int32_t>>{{78, 1008}, {79, 31}}));
    EXPECT_EQ(client.GetNumRoutesPending(), 0);
    EXPECT_EQ(newCalls.size(), 1u);

    // Route end events go to every present client.
    clients = {{1, 0x21, true}, {2, 0x22, true}};
    EXPECT_EQ(SendHBFORouteEndEvent(context, 80, 1), 2);
    clients.clear();
    EXPECT_EQ(SendHBFORouteEndEvent(context, 80, 1), 0);
}

// A request the application gives back (route end 1008) goes to the router with the call's KQ call id: the
// node's physical controller and routing client ids, the call id and the cross-reference id in its Data
// word, by which the router's later messages about the dialogue find the request.
TEST_F(RouteInterfaceTest, AGivenBackRequestCarriesItsKQCallID) {
    HBFOContext context = Context();
    calls.known[9] = 1;
    ASSERT_NE(client.AddRoutedCall(78, nullptr, 9, true), nullptr);
    std::vector<uint8_t> kq;
    context.sendToRouter = [&kq](const vxrt::VXRTBaseMSG& m) {
        const uint8_t* body = m.GetBody();
        kq.assign(body + 76, body + 76 + 36);
    };
    ProcessHBFORouteEndEvent(context, 78, 9, kErrorRoutingClientInactive, 0);
    ASSERT_EQ(kq.size(), 36u);
    EXPECT_EQ(platform::LoadU16(kq.data()), 7);       // physical controller id
    EXPECT_EQ(platform::LoadU16(kq.data() + 2), 12);  // routing client id
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(kq.data() + 8)), 9);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(kq.data() + 16)), 12);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(kq.data() + 20)), 78);
}

// Under route-message display the given-back request's NEW_CALL is traced in the route request's form:
// no router call key, route data -1, -1 and the DNIS, no preferred agent; the peripheral variables follow
// under peripheral-variable tracing.
TEST_F(RouteInterfaceTest, AGivenBackRequestIsTracedUnderRouteMessageDisplay) {
    GlobalInformation* info = GetGlobalInformation();
    const bool ownGlobal = info->PeekGlobalObject() == nullptr;
    if (ownGlobal) info->CreateGlobalObject();
    GlobalObject* global = info->PeekGlobalObject();
    HBFOContext context = Context();
    calls.known[9] = 1;
    calls.variables[9][0] = "acct";
    const std::string line =
        "KWV_NEW_CALL_REQ: PID=7 RCID=12 CID=9 XRefID=78 DN=5550 ANI=4085550100 CED=12 RouteDevType=6 "
        "Orig=5550 "
        "Pri=0 RCK=(-1--1) Seq#=1 Op=CLASSIC OpFlags=COOP_NONE JVNCalledParty#= JVNCallID={N/A} "
        "KQCallID={PCID=7,RCID=12,Remote=0,0,DID=0x9,RemDID=0x0,Grp=12,Data=78,RtrData=0,CCID=x00000000/"
        "x00000000} RouteData=(DevNum=-1 DevType=-1 DNIS=5550) ECCSize=0 PrefAG=-1";
    const std::string variables =
        "KWV_NEW_CALL_REQ: PID=7 RCID=12 CID=9 XRefID=78 PV1=acct PV2= PV3= PV4= PV5= PV6= PV7= PV8= PV9= "
        "PV10=";
    struct Case {
        int display, variables;
        int lines, variableLines;
    } cases[] = {{0, 1, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        global->SetDisplayRouteMsg(c.display);
        global->SetTracePeriphVars(c.variables);
        const int before = TraceCount(line), beforeVariables = TraceCount(variables);
        ASSERT_NE(client.AddRoutedCall(78, nullptr, 9, true), nullptr);
        ProcessHBFORouteEndEvent(context, 78, 9, kErrorRoutingClientInactive, 0);
        client.RemoveRoutedCallByCrossReferenceID(78, 0);
        EXPECT_EQ(TraceCount(line) - before, c.lines);
        EXPECT_EQ(TraceCount(variables) - beforeVariables, c.variableLines);
    }
    global->SetDisplayRouteMsg(0);
    global->SetTracePeriphVars(0);
    if (ownGlobal) info->DestroyGlobalObject();
}

// A route end from the application counts among the routing client's answers in error, whatever error
// value it carries: neither as a router answer (0) nor as a monitor time-out (78).
TEST_F(RouteInterfaceTest, ARouteEndOfTheApplicationCountsAsAnAnswerInError) {
    HBFOContext context = Context();
    calls.known[9] = 1;
    const int32_t errors[] = {0, 78, 31};
    int32_t xref = 90;
    for (int32_t error : errors) {
        ASSERT_NE(client.AddRoutedCall(xref, nullptr, 9, true), nullptr);
        ProcessHBFORouteEndEvent(context, xref, 9, error, 0);
        ++xref;
    }
    EXPECT_EQ(client.GetNumRoutesPending(), 0);
    EXPECT_EQ(client.m_RecvInError, 3);
    EXPECT_EQ(client.m_Responses, 0);
    EXPECT_EQ(client.m_ExceededThreshold, 0);
}

// The applications' answers find a request only while it is theirs: from the route request event until
// a route end with 1008 gives it to the router (a request the router serves is never theirs).
TEST_F(RouteInterfaceTest, AnswersFindARequestOnlyWhileItIsOfferedToTheApplications) {
    HBFOContext context = Context();
    calls.known[9] = 1;
    clients = {{1, 0x21, true}};
    ASSERT_NE(client.AddRoutedCall(70, nullptr, 9, true), nullptr);  // one the router serves
    ASSERT_EQ(SendHBFORouteRequestEvent(context, RouteCalls::Of(9), "5550", 77, {}, "", 0), 1);
    EXPECT_FALSE((client.FindRoutedCallByCTICrossReferenceID(70) != nullptr));
    ASSERT_TRUE((client.FindRoutedCallByCTICrossReferenceID(77) != nullptr));
    EXPECT_EQ(client.FindRoutedCallByCTICrossReferenceID(77)->GetCallID(), 9);

    ProcessHBFORouteEndEvent(context, 77, 9, kErrorRoutingClientInactive, 0);
    EXPECT_EQ(newCalls, (std::vector<int32_t>{77}));
    EXPECT_TRUE((client.FindRoutedCall(77) != nullptr));
    EXPECT_FALSE((client.FindRoutedCallByCTICrossReferenceID(77) != nullptr));
}

// A simplified KQ (client type 51) with simplified tracing on: the register is traced.
class RouteRegisterTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        GlobalInformation* info = GetGlobalInformation();
        savedType = info->GetClientType();
        ownGlobal = info->PeekGlobalObject() == nullptr;
        if (ownGlobal) info->CreateGlobalObject();
        info->SetClientType(51);
        info->PeekGlobalObject()->SetTraceSimplified(1);
    }
    void TearDown() override {
        GlobalInformation* info = GetGlobalInformation();
        info->PeekGlobalObject()->SetTraceSimplified(0);
        info->SetClientType(savedType);
        if (ownGlobal) info->DestroyGlobalObject();
        PeripheralFixture::TearDown();
    }
    int32_t savedType = 0;
    bool ownGlobal = false;
};

TEST_F(RouteRegisterTest, OnlyAConfiguredPermittingDNGrantsControl) {
    Peripheral p(5000, "PR1", 51);
    auto add = [&](int32_t id, const std::string& text, uint8_t permit) {
        config_rows::DialedNumberConfigRecord record;
        const Row row = Row().I32(id).U16(12).U8(0).U8(permit).I32(1).I32(0).Str(text).Str("label");
        const uint8_t* cursor = row.bytes.data();
        ASSERT_TRUE(config_rows::DialedNumberConfigRecord::Read(
            1, cursor, row.bytes.data() + row.bytes.size(), record, config_rows::DefaultRowReporter()));
        p.GetTables().DialedNumbers().HashInDialedNumber(new DialedNumber(record, &p));
    };
    add(400, "5550", 1);
    add(401, "5551", 0);
    struct Case {
        std::string dn;
        uint32_t request;
        int32_t result;
        int32_t control;  // of DN 5550 afterwards
        const char* trace;
    };
    for (const Case& c :
         {Case{"5550", 0x00030007u, 0, 7, "is GRANTING control"},
          Case{"5550", 0x00010000u, 0, 0, "is TAKING BACK control"},
          Case{"5551", 1, 5, 0, "is NOT granting control"},
          Case{"5559", 1, 4, 0, "is not found ResultCode:HBFO_ROUTE_REGISTER_DN_NOT_CONFIGURED(4)"}}) {
        EXPECT_EQ(PermissibleForApplicationControl(p, c.dn, c.request), c.result) << c.dn;
        EXPECT_EQ(p.GetTables().FindDialedNumber("5550")->GetSeized(), c.control) << c.dn;
        EXPECT_TRUE(Traced(c.trace)) << c.trace;
    }
    // Without simplified tracing the register still answers, untraced.
    GetGlobalInformation()->PeekGlobalObject()->SetTraceSimplified(0);
    const int before = TraceCount("PermissibleForApplicationControl");
    EXPECT_EQ(PermissibleForApplicationControl(p, "5550", 1), 0);
    EXPECT_EQ(PermissibleForApplicationControl(p, "5559", 1), 4);
    EXPECT_EQ(TraceCount("PermissibleForApplicationControl"), before);
}

}  // namespace route_interface_test_local
