// The routing client on a live peripheral: start requests on the peripheral's StartRC timer until the
// router enables routing, the QTF's route request as a NEW_CALL on the wire, the router's CONNECT as a
// route select (or a route end) to the QTF, and the golden images of route selects and route ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/dialed_number.h"
#include "config/rows/central_rows.h"
#include "config/rows/pending_routing_clients.h"
#include "config/statistics_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/data/call_status.h"
#include "model/call/data/connection_id.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"
#include "routing/routed_call_answers.h"
#include "routing/routed_call_providers.h"
#include "routing/routing_call_services.h"
#include "routing/routing_test_fixture.h"
#include "routing/seams/application_routes.h"
#include "routing/seams/routing_controller_services.h"
#include "routing/seams/simplified_vru_rc_seam.h"

namespace routing_test_local {

using peripheral_test::kSecond;

using platform::HexText;
using namespace routing_test_fixture;

TEST_F(RoutingTest, StartRequestsRepeatEveryFourSecondsUntilTheRouterEnablesRouting) {
    GetPeripheralRoutingServices().StartRCRequestTimer(*peripheral);
    ASSERT_EQ(router.size(), 1u);
    // BEGIN_RC_REQ on the wire: type 1, routing client 44, physical controller 7.
    EXPECT_EQ(HexText(router[0].bytes.data(), router[0].bytes.size()), "01002c000700");
    Tick(env.now + 3 * kSecond);
    EXPECT_EQ(Count(vxrt::BEGIN_RC_REQ), 1u);
    Tick(env.now + 1 * kSecond);
    EXPECT_EQ(Count(vxrt::BEGIN_RC_REQ), 2u);
    Tick(env.now + 4 * kSecond);
    EXPECT_EQ(Count(vxrt::BEGIN_RC_REQ), 3u);

    EnableRouting();
    EXPECT_TRUE(GetPeripheralRoutingServices().IsRCServiceActive(*peripheral));
    EXPECT_FALSE(peripheral->GetTimer(PeripheralTimer::kStartRC)->IsPending());
    Tick(env.now + 8 * kSecond);
    EXPECT_EQ(Count(vxrt::BEGIN_RC_REQ), 3u);
    // A state word of 0 and a QTF that is not active enable nothing.
    GetPeripheralRoutingServices().DeactivateRCService(*peripheral);
    vxrt::VXRTMSGBeginRCResp inactive;
    inactive.SetRoutingClientAndPeripheralID(44, 7);
    Routing().RouterMessage(inactive);
    EXPECT_FALSE(Routing().Service().IsRCServiceActive());
    peripheral->SetStateValue(0);
    EnableRouting();
    EXPECT_FALSE(Routing().Service().IsRCServiceActive());
}

// A peripheral that came from the partner side with an active service routes at once: its routing client
// follows the service's state.
TEST_F(RoutingTest, ServiceStateTakenFromThePartnerSideRoutesAtOnce) {
    peripheral->RCState().m_RCServiceStatus = kRCActive;
    peripheral->RCState().m_RCServiceRoutingClientID = 44;
    RouteRequest(901);
    EXPECT_EQ(Count(vxrt::NEW_CALL), 1u);
    EXPECT_TRUE(CstaToQtf().empty());
    EXPECT_TRUE(GetPeripheralRoutingServices().IsRCServiceActive(*peripheral));
}

// A route request's routed call carries its call and stays pending after the router's CONNECT until the
// switch ends the route dialogue (its route end event), which counts the answer in the meters.
TEST_F(RoutingTest, ARoutedCallStaysPendingUntilTheSwitchEndsTheRouteDialogue) {
    EnableRouting();
    RouteRequest(901);
    const RoutedCallObj* held = Routing().Client().FindRoutedCall(901);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetCallID(), 12);
    Connect(901, "5551234", 0, 0);
    EXPECT_EQ(CstaToQtf().size(), 1u);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 1);
    EXPECT_EQ(Routing().Client().m_Responses, 0);
    static CSTAImage image{};
    image.SetHeader(5000, 6, kCSTARouteEndEventType);
    WriteRouteEndEvent(image, {3, 901, 0});
    Routing().RouteEnd(image);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
    EXPECT_EQ(Routing().Client().m_Responses, 1);
    EXPECT_EQ(Routing().Client().m_RecvInError, 0);
}

// When the router enables routing, a call-manager peripheral whose QTF is active reports KQ status event 3,
// and every activation runs the maintenance-mode completion check once.
TEST_F(RoutingTest, ActivationReportsTheKQStatusEventAndChecksMaintenanceMode) {
    struct Recording : RoutingControllerServices {
        std::vector<std::pair<int32_t, int32_t>> events;  // code, peripheral id
        int checks = 0;
        void KQStatusEvent(int32_t code, int32_t peripheralID) override {
            events.emplace_back(code, peripheralID);
        }
        void CheckMaintenanceModeCompletion() override { ++checks; }
    } recording;
    SetRoutingControllerServices(&recording);
    struct Case {
        int32_t clientType;
        int32_t qtfState;
        bool event;
    };
    const Case cases[] = {{13, 3, false}, {30, 3, true}, {51, 3, true}, {54, 3, true}, {30, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType);
        peripheral.reset();
        peripheral = std::make_unique<Peripheral>(5000, "PR1", c.clientType);
        peripheral->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = 44;
        peripheral->ConfigureRCService(row);
        peripheral->SetStateValue(3);
        Routing().FollowConfiguration();
        peripheral->SetStateValue(c.qtfState);
        recording.events.clear();
        recording.checks = 0;
        // The router's answer is taken only from an active QTF; the activation itself reads the state.
        Routing().Service().ActivateRCService();
        EXPECT_EQ(recording.checks, 1);
        if (c.event) {
            EXPECT_EQ(recording.events, (std::vector<std::pair<int32_t, int32_t>>{{3, 5000}}));
        } else {
            EXPECT_TRUE(recording.events.empty());
        }
        // A second activation while active does nothing.
        Routing().Service().ActivateRCService();
        EXPECT_EQ(recording.checks, 1);
    }
    SetRoutingControllerServices(nullptr);
}

// The router's halt request deactivates the service, drops the pending requests and, when this side
// runs the service, is answered with HALT_RC_RESP {routing client, physical controller}.
TEST_F(RoutingTest, HaltRequestOfTheRouterEndsTheService) {
    EnableRouting();
    RouteRequest(901);
    vxrt::VXRTMSGHaltRCReq halt;
    halt.SetRoutingClientAndPeripheralID(44, 7);
    router.clear();
    Routing().RouterMessage(halt);
    EXPECT_FALSE(Routing().Service().IsRCServiceActive());
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
    ASSERT_EQ(router.size(), 1u);
    EXPECT_EQ(HexText(router[0].bytes.data(), router[0].bytes.size()), "04002c000700");
    // Route requests are refused again until routing is enabled.
    sink.sent.clear();
    RouteRequest(902);
    EXPECT_EQ(CstaToQtf().size(), 1u);
    // When the QTF serves the routing client itself, the halt is not answered.
    EnableRouting();
    Routing().Service().m_RCServiceQVOActivate = false;
    router.clear();
    Routing().RouterMessage(halt);
    EXPECT_FALSE(Routing().Service().IsRCServiceActive());
    EXPECT_TRUE(router.empty());
}

TEST_F(RoutingTest, RouteRequestGoesToTheRouterAndTheLabelBackToTheQtf) {
    EnableRouting();
    RouteRequest(901);
    ASSERT_EQ(Count(vxrt::NEW_CALL), 1u);
    std::vector<uint8_t> internal = Decode(router.back().bytes);
    vxrt::VXRTMSGNewCall call(internal.data());
    EXPECT_EQ(call.GetRoutingClientID(), 44);
    EXPECT_EQ(call.GetPeripheralID(), 7);
    EXPECT_EQ(call.GetDialogID(), 901);
    EXPECT_EQ(call.GetText(vxrt::new_call::CalledParty), "8005550100");
    EXPECT_EQ(call.GetText(vxrt::new_call::CallingParty), "4085550111");
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 1);

    Connect(901, "5551234", 0, 0);
    const auto images = CstaToQtf();
    ASSERT_EQ(images.size(), 1u);
    // Peripheral 5000, L 88, A1 0, then {5000, class 7, type 84}, register request 5000 (the peripheral id),
    // cross-reference 901, the label in its 64-byte field, no retries, no set-up information, no route-used
    // request.
    const std::vector<uint8_t>& select = images[0];
    const std::string hex = HexText(select.data(), 4 + 18 + 88);
    EXPECT_EQ(hex.substr(0, 24), "881300005800000000000000");
    EXPECT_EQ(hex.substr(32),
              "881307005400"
              "88130000"
              "85030000"
              "35353531323334" +
                  std::string(2 * 57, '0') + std::string(32, '0'));
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 1);  // until the switch ends the route dialogue
    // Area 2: the CSTARouteSelect_PD record with label type 0, the router call key and PV1.
    const uint32_t a2 = platform::LoadU32(select.data() + 12);
    ASSERT_EQ(select.size(), 4 + 18 + 88 + a2);
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    platform::StoreU16(area.data() + kPrivateDataLengthOffset, static_cast<uint16_t>(a2));
    std::copy(select.begin() + 4 + 18 + 88, select.end(), area.begin() + kPrivateDataHeaderSize);
    CSTARouteSelect_PD data(area.data());
    EXPECT_TRUE(data.IsValid());
    EXPECT_EQ(data.GetInt(CSTARouteSelect_PD::kDateOfCall), 150001);
    EXPECT_EQ(data.GetInt(CSTARouteSelect_PD::kRouterCallID), 77);
    EXPECT_STREQ(data.GetCallVariable(0), "pv-one");
}

TEST_F(RoutingTest, RefusalsAndRouterFailuresEndTheRouteAtTheQtf) {
    // The route end behind the peripheral id and the record header: {5000, class 7, type 88}, register
    // request, cross-reference id, error value.
    auto routeEnd = [this](int32_t registerRequest, int32_t xref, int32_t error) {
        const auto images = CstaToQtf();
        ASSERT_EQ(images.size(), 1u);
        const std::vector<uint8_t>& end = images[0];
        EXPECT_EQ(platform::LoadU16(end.data() + 20), 88);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(end.data() + 22)), registerRequest);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(end.data() + 26)), xref);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(end.data() + 30)), error);
        sink.sent.clear();
    };
    // Service not active: route end 1008 for the request's register request, nothing to the router.
    RouteRequest(900);
    routeEnd(3, 900, 1008);
    EXPECT_EQ(Count(vxrt::NEW_CALL), 0u);
    EnableRouting();
    // A second request under a cross-reference id still pending is refused with 1008.
    RouteRequest(901);
    RouteRequest(901);
    routeEnd(3, 901, 1008);
    EXPECT_EQ(Count(vxrt::NEW_CALL), 1u);
    // The router's error code: error + 1000.
    Connect(901, "", 0, 5);
    routeEnd(5000, 901, 1005);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
    // A dialogue failure (failure type 2) for two dialogues: reason + 1000 for the pending one; a release:
    // 1011.
    RouteRequest(902);
    RouteRequest(903);
    vxrt::VXRTMSGDialogFail fail;
    fail.SetRoutingClientAndPeripheralID(44, 7);
    fail.SetInt(vxrt::dialog_fail::FailureType, 2);
    fail.SetNumOfEvents(2);
    fail.SetEvent(902, 0, 7, 0);
    fail.SetEvent(999, 0, 7, 1);
    Routing().RouterMessage(fail);
    routeEnd(5000, 902, 1007);
    vxrt::VXRTMSGReleaseInd release;
    release.SetRoutingClientAndPeripheralID(44, 7);
    release.SetDialogID(903, 0);
    Routing().RouterMessage(release);
    routeEnd(5000, 903, 1011);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
    // A VRU's request for the routing device "0" belongs to the port maps, which answer nothing while
    // there are none.
    RouteRequest(906, "", "0");
    EXPECT_TRUE(CstaToQtf().empty());
    EXPECT_EQ(Count(vxrt::NEW_CALL), 3u);
    // Other failure types, and failures of dialogues not pending, end nothing.
    RouteRequest(904);
    fail.SetInt(vxrt::dialog_fail::FailureType, 1);
    fail.SetEvent(904, 0, 7, 0);
    Routing().RouterMessage(fail);
    release.SetDialogID(905, 0);
    Routing().RouterMessage(release);
    EXPECT_TRUE(CstaToQtf().empty());
    // With the QTF not active a failure leaves the request pending.
    peripheral->SetStateValue(0);
    release.SetDialogID(904, 0);
    Routing().RouterMessage(release);
    EXPECT_TRUE(CstaToQtf().empty());
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 1);
}

// The route end the node sends to the QTF is traced, under the route messages' flag, with the error's name.
TEST_F(RoutingTest, TheRouteEndTraceNamesTheError) {
    GlobalInformation* info = GetGlobalInformation();
    const bool ownObject = info->PeekGlobalObject() == nullptr;
    if (ownObject) info->CreateGlobalObject();
    info->PeekGlobalObject()->SetDisplayRouteMsg(1);
    RouteRequest(900);  // the service is not active: route end 1008
    ASSERT_EQ(CstaToQtf().size(), 1u);
    EXPECT_TRUE(Traced(std::string("CSTA_ROUTE_END (PID=5000) -  routingCrossRefID=900 errorValue(1008)=") +
                       CSTAErrorName(1008)))
        << CSTAErrorName(1008);
    info->PeekGlobalObject()->SetDisplayRouteMsg(0);
    if (ownObject) info->DestroyGlobalObject();
}

// Under the route messages' flag the request's decoded private data is traced: its consultation original
// call, preferred agent, route data and request kind (a transfer kind reads TRANSFER), with peripheral
// variables traced (setting 1) also its variables.
TEST_F(RoutingTest, TheRouteRequestsPrivateDataIsTracedUnderTheRouteFlag) {
    GlobalInformation* info = GetGlobalInformation();
    const bool ownObject = info->PeekGlobalObject() == nullptr;
    if (ownObject) info->CreateGlobalObject();
    GlobalObject& flags = *info->PeekGlobalObject();
    EnableRouting();
    CSTARouteRequest_PD data;
    data.SetConnection(CSTARouteRequest_PD::kCOC, 33, "5009", 1);
    data.SetInt(CSTARouteRequest_PD::kRTReqType, 32);
    data.SetInt(CSTARouteRequest_PD::kPrefAGSTID, 5001);
    data.SetInt(CSTARouteRequest_PD::kRTDev, 7);
    data.SetInt(CSTARouteRequest_PD::kRTDevType, 70);
    data.SetText(CSTARouteRequest_PD::kDNIS, "5550");
    uint8_t variables[kCallVariablesSize] = {};
    std::snprintf(reinterpret_cast<char*>(variables) + kCallVariableSize, kCallVariableSize, "%s", "acct-9");
    data.SetCallVariables(variables);
    const uint8_t* area2 = data.Build();
    ASSERT_NE(area2, nullptr);
    const std::string request =
        "CSTARouteRequest_PD: COC=(CID=33 DevID=5009 DevIDType=Dynamic) PrefAGSTID=5001 RouteData=(DevNum=7 "
        "DevIDType=70 DNIS=5550)RRType=TRANSFER ECCSize=0";
    const std::string variablesLine =
        "CSTARouteRequest_PD: COC=(CID=33 DevID=5009 DevIDType=Dynamic) PV1= PV2=acct-9 PV3= ";
    RouteRequest(950, "4085550111", "8005550100", area2);
    EXPECT_FALSE(Traced(request));
    flags.SetDisplayRouteMsg(1);
    RouteRequest(951, "4085550111", "8005550100", area2);
    EXPECT_TRUE(Traced(request));
    EXPECT_FALSE(Traced(variablesLine));
    flags.SetTracePeriphVars(1);
    RouteRequest(952, "4085550111", "8005550100", area2);
    EXPECT_TRUE(Traced(variablesLine));
    flags.SetTracePeriphVars(0);
    flags.SetDisplayRouteMsg(0);
    if (ownObject) info->DestroyGlobalObject();
}

// The switch's route end event is traced as an event under the route messages' flag (with the event trace
// switch), before the routed call is looked for.
TEST_F(RoutingTest, TheSwitchsRouteEndEventIsTracedUnderTheRouteMessagesFlag) {
    GlobalInformation* info = GetGlobalInformation();
    const bool ownObject = info->PeekGlobalObject() == nullptr;
    if (ownObject) info->CreateGlobalObject();
    info->PeekGlobalObject()->SetDisplayCSTACallEventMsg(1);
    static CSTAImage image{};
    image.SetHeader(5000, 6, kCSTARouteEndEventType);
    const std::string trace =
        std::string("CSTA_ROUTE_END(PID=5000): RoutingCrossRefID=%d ErrorValue(0)=") + CSTAErrorName(0);
    for (const int32_t flag : {0, 1}) {
        info->PeekGlobalObject()->SetDisplayRouteMsg(flag);
        const int32_t xref = 950 + flag;
        WriteRouteEndEvent(image, {3, xref, 0});
        Routing().RouteEnd(image);
        char expected[160];
        std::snprintf(expected, sizeof expected, trace.c_str(), xref);
        EXPECT_EQ(Traced(expected), flag == 1) << expected;
    }
    info->PeekGlobalObject()->SetDisplayRouteMsg(0);
    info->PeekGlobalObject()->SetDisplayCSTACallEventMsg(0);
    if (ownObject) info->DestroyGlobalObject();
}

TEST_F(RoutingTest, RouteSelectPrivateDataFollowsTheClientType) {
    // The route select's area 2 by client type: its used length, or no route select at all.
    struct Case {
        int32_t clientType;
        int usedLength;  // -1: not supported, nothing sent
    } cases[] = {{4, 412}, {12, 2424}, {47, 0}, {48, 0}, {2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType);
        RouteSelectAnswer answer;
        answer.clientType = c.clientType;
        answer.label = "5551234";
        answer.routerCallID = 77;
        answer.dateOfCall = 150001;
        answer.variables[0] = "pv-one";
        static CSTAImage image{};
        const RouteSelectBuild built = BuildRouteSelectImage(5000, answer, image);
        if (c.usedLength < 0) {
            EXPECT_EQ(built, RouteSelectBuild::kUnsupportedClientType);
            continue;
        }
        ASSERT_EQ(built, RouteSelectBuild::kBuilt);
        EXPECT_EQ(PrivateDataLength(image.Area2()), c.usedLength);
        if (c.clientType == 12) {
            EXPECT_STREQ(reinterpret_cast<const char*>(PrivateDataAt(image.Area2(), 0)), "pv-one");
            EXPECT_EQ(platform::LoadU32(PrivateDataAt(image.Area2(), 412)), 77u);
            EXPECT_EQ(platform::LoadU32(PrivateDataAt(image.Area2(), 416)), 150001u);
        }
    }
}

// Congestion treatment by mode: 2 the routing client's default label; 1 the dialed number's (none configured
// here), 3 the KQ-wide label (none here), 4, 5 and 0 with the KQ-wide mode unset a route end 1024; an empty
// label falls back to the route end. Each request counts the congested requests and NewCall meters.
TEST_F(RoutingTest, CongestedRequestsAreAnsweredByTheTreatmentMode) {
    static CSTAImage request{};
    request.SetHeader(5000, 3, kCSTARouteRequestType);
    RouteRequestEvent event;
    event.routeRegisterReqID = 3;
    event.routingCrossRefID = 950;
    event.currentRoute = "8005550100";
    event.routedCallID = 12;
    WriteRouteRequestEvent(request, event);
    RoutingClient& client = Routing().Client();
    const struct {
        int32_t mode;
        const char* defaultLabel;
        const char* answer;  // the route selected; empty: a route end
    } cases[] = {{2, "9000", "9000"}, {2, "", ""},     {1, "9000", ""}, {3, "9000", ""},
                 {4, "9000", ""},     {5, "9000", ""}, {0, "9000", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " label " << c.defaultLabel);
        sink.sent.clear();
        client.SetCongestionTreatmentMode(c.mode);
        client.SetDefaultLabel(c.defaultLabel);
        const uint32_t congested = client.GetVXRTMeters()[kMeterCongestedRequests];
        const uint32_t newCalls = client.GetVXRTMeters()[kMeterNewCall];
        HandleCongestedRequest(*peripheral, &request, nullptr);
        const auto images = CstaToQtf();
        ASSERT_EQ(images.size(), 1u);
        const std::vector<uint8_t>& image = images[0];
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(image.data() + 22)), 3);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(image.data() + 26)), 950);
        if (std::string(c.answer).empty()) {
            EXPECT_EQ(platform::LoadU16(image.data() + 20), kCSTARouteEndRequestType);
            EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(image.data() + 30)), kErrorCongested);
        } else {
            EXPECT_EQ(platform::LoadU16(image.data() + 20), kCSTARouteSelectRequestType);
            EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 30), c.answer);
        }
        EXPECT_EQ(client.GetVXRTMeters()[kMeterCongestedRequests], congested + 1);
        EXPECT_EQ(client.GetVXRTMeters()[kMeterNewCall], newCalls + 1);
    }
}

// The congested request's route select and a request of no message are traced under the name of the route
// end's sender in qvo-tvl, under the route select's own in qvo-tdm.
TEST_F(RoutingTest, TheCongestedRouteSelectIsTracedUnderEachProgramsName) {
    static CSTAImage request{};
    request.SetHeader(5000, 3, kCSTARouteRequestType);
    RouteRequestEvent event;
    event.routeRegisterReqID = 3;
    event.routingCrossRefID = 951;
    event.routedCallID = 13;
    WriteRouteRequestEvent(request, event);
    RoutingClient& client = Routing().Client();
    client.SetCongestionTreatmentMode(2);
    client.SetDefaultLabel("9000");
    for (const bool tvl : {true, false}) {
        SCOPED_TRACE(tvl);
        env.settings.TVLFlavour = tvl;
        const std::string name = tvl ? "RoutingClient::SendRouteEndOrDailogFailure- "
                                     : "RoutingClient::SendRouteSelectOrVXRTConnect- ";
        const int before =
            TraceCount(name + "Router Congested. Sent RouteSelect. CallID 13, RouteSelected 9000");
        HandleCongestedRequest(*peripheral, &request, nullptr);
        EXPECT_EQ(TraceCount(name + "Router Congested. Sent RouteSelect. CallID 13, RouteSelected 9000"),
                  before + 1);
        const int refused = TraceCount(name + "Invalid Message pointer");
        SendRouteSelectOrVXRTConnect(*peripheral, nullptr, nullptr, "9000");
        EXPECT_EQ(TraceCount(name + "Invalid Message pointer"), refused + 1);
    }
    env.settings.TVLFlavour = true;
}

TEST_F(RoutingTest, MonitorRemovesRequestsTheRouterLeftUnanswered) {
    EnableRouting();
    RouteRequest(901);
    Tick(env.now + 3 * kSecond);
    RouteRequest(902);
    Routing().MonitorRoutedCalls(0);  // no monitor time-out: nothing goes
    Tick(env.now + 3 * kSecond);
    Routing().MonitorRoutedCalls(5);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 1);
    EXPECT_EQ(Routing().Client().NextRoutedCall(nullptr)->GetCrossReferenceID(), 902);
    EXPECT_EQ(Routing().Client().m_ExceededThreshold, 1);
    // The edge: exactly as old as the time-out a request stays; a millisecond older, it goes.
    Tick(env.now + 2 * kSecond);
    Routing().MonitorRoutedCalls(5);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 1);
    Tick(env.now + kSecond / 1000);
    Routing().MonitorRoutedCalls(5);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
}

TEST_F(RoutingTest, RouterMessagesNoPeripheralCanTakeAreRefused) {
    auto ids = [this] { return ReportedIds(); };
    auto has = [&](uint32_t id) {
        const auto all = ids();
        return std::count(all.begin(), all.end(), id);
    };
    // No peripheral of the (absent) control block has routing client 61: RC_DEVIANT_MSG_RCVD {61, the
    // node's physical controller 7, the type} for a CONNECT and a BEGIN_RC_RESP (with its warning event).
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(61, 7);
    connect.SetDialogID(901, 2);
    Receive(connect);
    vxrt::VXRTMSGBeginRCResp begin;
    begin.SetRoutingClientAndPeripheralID(61, 7);
    Receive(begin);
    ASSERT_EQ(router.size(), 2u);
    EXPECT_EQ(router[0].type, vxrt::RC_DEVIANT_MSG_RCVD);
    std::vector<uint8_t> internal = Decode(router[0].bytes);
    vxrt::VXRTMSGDeviantMsgRcvd deviant(internal.data());
    EXPECT_EQ(deviant.GetRoutingClientID(), 61);
    EXPECT_EQ(deviant.GetPeripheralID(), 7);
    EXPECT_EQ(deviant.GetInt(vxrt::rc_deviant_msg_rcvd::MsgType), vxrt::CONNECT);
    EXPECT_EQ(has(kEventBeginForUnknownRoutingClient), 1);
    // A body without a VXRT message, and a wire form cut short, are dropped.
    const uint8_t shortBody[8] = {};
    XrbHeader header;
    header.messageClass = 136;
    header.bodyLength = 8;
    ProcessVXRTMsgs(header, shortBody);
    const uint8_t cut[12] = {0, 0, 1, 0, 0, 0, 0, 0, 8, 0, 61, 0};
    header.bodyLength = sizeof cut;
    ProcessVXRTMsgs(header, cut);
    EXPECT_EQ(router.size(), 2u);

    // The peripheral's QTF is not active: a CONNECT raises the warning event and fails the dialogue with
    // reason 8, for its DID and DIDRelSeqNo.
    router.clear();
    peripheral->SetStateValue(0);
    connect.SetRoutingClientAndPeripheralID(44, 7);
    Routing().RouterMessage(connect);
    EXPECT_EQ(has(kEventRouterMessageNotTaken), 1);
    ASSERT_EQ(router.size(), 1u);
    internal = Decode(router[0].bytes);
    vxrt::VXRTMSGDialogFail fail(internal.data());
    int32_t did = 0, relSeqNo = 0, reason = 0;
    ASSERT_EQ(fail.GetEvent(0, did, relSeqNo, reason), 1);
    EXPECT_EQ(std::vector<int32_t>({fail.GetRoutingClientID(), did, relSeqNo, reason}),
              (std::vector<int32_t>{44, 901, 2, 8}));
    EXPECT_TRUE(CstaToQtf().empty());
}

TEST_F(RoutingTest, QtfControlMessageAndCallMetersReachTheService) {
    // {notify pre-routed calls 1, device-target pre-calls 1, QVO activate 0, revision 0x1261}: the notify
    // flags become the peripheral's; the QTF serves the routing client itself.
    const uint8_t control[16] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x12, 0, 0};
    Routing().RoutingClientControl(control, sizeof control);
    EXPECT_EQ(peripheral->GetNotifyPreRoutedCalls(), 1);
    EXPECT_EQ(peripheral->GetNotifyDeviceTargetPreCall(), 1);
    EXPECT_FALSE(Routing().Service().m_RCServiceQVOActivate);
    EXPECT_EQ(Routing().Service().m_RCServiceQTFRevision, 0x1261);
    EXPECT_TRUE(Traced("Peripheral::SetRCControl - Peripheral 5000 granted QTF RCService, RCRev=0x1261"));
    // A body shorter than four words changes nothing.
    const uint8_t shortControl[12] = {};
    Routing().RoutingClientControl(shortControl, sizeof shortControl);
    EXPECT_EQ(peripheral->GetNotifyPreRoutedCalls(), 1);

    // The QTF's meters: its word at 220 becomes body word 51 of VXRT_METERS, its word at 264 word 64; a
    // record cut before 264 leaves word 64 at 0. The routing client's meters start again after each.
    vxrt::VXRTMSGConnect connect;
    connect.SetText(vxrt::connect::Label, "5551234", 0);
    connect.SetInt(vxrt::connect::LabelType, 3, 0);
    connect.SetText(vxrt::connect::Label, "5551235", 2);  // behind an empty label: not counted
    Routing().Client().UpdateVXRTMeters(connect);
    std::vector<uint8_t> record(264 + 80, 0);
    platform::StoreU32(record.data() + 220, 11);
    platform::StoreU32(record.data() + 264, 22);
    for (size_t length : {record.size(), size_t{240}}) {
        router.clear();
        Routing().RoutingClientMeters(record.data(), length);
        ASSERT_EQ(router.size(), 1u);
        EXPECT_EQ(router[0].type, vxrt::VXRT_METERS);
        std::vector<uint8_t> internal = Decode(router[0].bytes);
        const uint8_t* body = internal.data() + vxrt::kHeaderSize;
        EXPECT_EQ(platform::LoadU32(body), 44u);
        EXPECT_EQ(platform::LoadU32(body + 4 * 51), 11u);
        EXPECT_EQ(platform::LoadU32(body + 4 * 64), length == record.size() ? 22u : 0u);
        // The CONNECT counted in meter 2 (body word 4) and its label of type 3 in meter 43 (body word 39),
        // the first time only.
        const uint32_t once = length == record.size() ? 1u : 0u;
        EXPECT_EQ(platform::LoadU32(body + 4 * 4), once);
        EXPECT_EQ(platform::LoadU32(body + 4 * 39), once);
        EXPECT_EQ(platform::LoadU32(body + 4 * 40), 0u);
    }
}

// The routing-client row of the central controller: routing client, time-outs 6 / 3 / 9, media routing
// domain 1, congestion treatment mode 2, name, configuration string and default label.
std::unique_ptr<config_rows::RoutingClientConfigRecord> RoutingClientRow(int32_t operation, uint16_t id) {
    config_rows_test::Row row;
    row.U16(id).U16(0).I32(6).I32(3).I32(9).I32(0).I32(1).I32(2).Str("RC44").Str("cfg=1").Str("9000");
    const uint8_t* cursor = row.bytes.data();
    return config_rows::DecodeRow<config_rows::RoutingClientConfigRecord>(
        operation, cursor, row.bytes.data() + row.bytes.size());
}

TEST_F(RoutingTest, ConfigurationRowsReachTheRoutingClientService) {
    auto has = [this](uint32_t id) {
        const auto ids = ReportedIds();
        return std::count(ids.begin(), ids.end(), id);
    };
    // The peripheral row of the fixture reported the routing client as added.
    EXPECT_EQ(has(RCService::kEventRCConfigured), 1);
    // The routing-client row: its values go to the service and, the QTF being active, to the QTF as one
    // routing-client record; then the start request.
    auto record = RoutingClientRow(1, 44);
    ASSERT_NE(record, nullptr);
    GetPeripheralRoutingServices().ConfigureRCTables(*peripheral, *record);
    EXPECT_EQ(Routing().Service().m_RCServiceTimeoutThreshold, 6);
    EXPECT_EQ(Routing().Service().m_RCServiceCFGString, "cfg=1");
    EXPECT_EQ(Routing().Client().GetDefaultLabel(), "9000");
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, qtf_config::QTF_CONFIGURE_REQ);
    // {peripheral 5000, 1, kind 7, one record}, then {44, 6, 3, 9, 1} and "cfg=1" as a floating string.
    const std::vector<int32_t> words = {sink.sent[0].Word(0),  sink.sent[0].Word(8),  sink.sent[0].Word(16),
                                        sink.sent[0].Word(20), sink.sent[0].Word(24), sink.sent[0].Word(28),
                                        sink.sent[0].Word(32)};
    EXPECT_EQ(words, (std::vector<int32_t>{5000, 7, 44, 6, 3, 9, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.sent[0].body.data() + 38), 6),
              std::string("cfg=1\0", 6));
    EXPECT_EQ(Count(vxrt::BEGIN_RC_REQ), 1u);
    // A row of another routing client is refused.
    sink.sent.clear();
    GetPeripheralRoutingServices().ConfigureRCTables(*peripheral, *RoutingClientRow(1, 45));
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(Traced("Peripheral::ConfigureRCTables - RoutingClientID 45 mismatch 44 on PID:5000!"));

    // An update of an inactive service takes the row that waited for it, and the row leaves the list.
    config_rows::ClearPendingRoutingClientConfigs();
    config_rows::AddPendingRoutingClientConfig(RoutingClientRow(1, 46));
    config_rows_kq::PeripheralConfigRecord update;
    update.Operation = 3;
    update.RoutingClientID = 46;
    peripheral->ConfigureRCService(update);
    EXPECT_EQ(Routing().Service().m_RCServiceRoutingClientID, 46);
    EXPECT_EQ(Routing().Service().m_RCServiceName, "RC44");
    EXPECT_EQ(config_rows::CountPendingRoutingClientConfigs(), 0);

    // An update to no routing client on an active service deactivates it.
    EnableRouting();
    vxrt::VXRTMSGBeginRCResp enabled;
    enabled.SetRoutingClientAndPeripheralID(46, 7);
    enabled.SetInt(vxrt::begin_rc_resp::State, 1);
    Routing().RouterMessage(enabled);
    ASSERT_TRUE(Routing().Service().IsRCServiceActive());
    update.RoutingClientID = 0xFFFF;
    peripheral->ConfigureRCService(update);
    EXPECT_FALSE(Routing().Service().IsRCServiceActive());
    EXPECT_EQ(has(RCService::kEventRCDeactivated), 1);
    EXPECT_EQ(Routing().Service().m_RCServiceRoutingClientID, 0xFFFF);
}

// The routing-client row that a call manager's update takes from the pending list also reaches the
// simplified-VRU configuration of its IVRs; an IVR's own update hands it to nobody.
TEST_F(RoutingTest, ACallManagersPendingRowReachesTheSimplifiedVRUConfiguration) {
    struct Recorder : SimplifiedVRURCConfiguration {
        std::vector<std::string> seen;
        void ConfigureSimplifiedVRURCService(Peripheral& callManager, const RCTableRow& row,
                                             int32_t routingClientID) override {
            seen.push_back(std::to_string(callManager.GetPeripheralID()) + " " + row.name + " " +
                           std::to_string(routingClientID));
        }
    } recorder;
    SetSimplifiedVRURCConfiguration(&recorder);
    config_rows_kq::PeripheralConfigRecord update;
    update.Operation = 3;
    update.RoutingClientID = 46;
    config_rows::ClearPendingRoutingClientConfigs();
    config_rows::AddPendingRoutingClientConfig(RoutingClientRow(1, 46));
    peripheral->ConfigureRCService(update);  // the IVR itself (client type 13)
    EXPECT_TRUE(recorder.seen.empty());

    Peripheral callManager(5002, "PR2", 51);
    callManager.GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
    update.RoutingClientID = 47;
    config_rows::AddPendingRoutingClientConfig(RoutingClientRow(1, 47));
    callManager.ConfigureRCService(update);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"5002 RC44 47"}));
    update.Operation = 1;  // an add takes no pending row
    config_rows::AddPendingRoutingClientConfig(RoutingClientRow(1, 47));
    callManager.ConfigureRCService(update);
    EXPECT_EQ(recorder.seen.size(), 1u);
    config_rows::ClearPendingRoutingClientConfigs();
    GetPeripheralRoutingServices().PeripheralDestroyed(callManager);
    SetSimplifiedVRURCConfiguration(nullptr);
}

TEST(RouteAnswersTest, RouteEndAndRouteSelectImagesMatchTheirGoldenRecords) {
    static CSTAImage image{};
    BuildRouteEndImage(5000, 3, 901, 1008, image);
    uint8_t body[4012];
    int32_t size = FrameCSTAImage(5000, image, image.Area2(), body, sizeof body);
    ASSERT_EQ(size, 4 + 18 + 88);
    EXPECT_EQ(HexText(body, 34),
              "88130000"
              "58000000"
              "00000000"
              "00000000"
              "8813"
              "0700"
              "5800"
              "03000000"
              "85030000"
              "f0030000");
    EXPECT_EQ(HexText(body + 34, 76), std::string(152, '0'));

    // A label of 70 characters keeps 63 and a NUL in its 64-byte field.
    RouteSelectAnswer answer;
    answer.routeRegisterReqID = 3;
    answer.routingCrossRefID = 901;
    answer.label = std::string(70, 'L');
    ASSERT_EQ(BuildRouteSelectImage(5000, answer, image), RouteSelectBuild::kBuilt);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.bytes + 16), 64), std::string(63, 'L') + '\0');
    EXPECT_EQ(platform::LoadU16(image.bytes + 80), 0);
}

TEST(RouteAnswersTest, RouteRequestEventFieldsKeepTheirOffsetsAndBounds) {
    static CSTAImage image{};
    RouteRequestEvent event;
    event.routeRegisterReqID = 3;
    event.routingCrossRefID = 901;
    event.currentRoute = std::string(80, 'D');  // longer than its field
    event.callingDevice = "4085550111";
    event.routedCallID = 12;
    event.routedDeviceID = "5001";
    event.routedDeviceIDType = 1;
    event.priority = -1;
    event.value = 42;
    event.text = "x";
    event.itemsLength = 50;
    event.itemsIndexOffset = 36;
    WriteRouteRequestEvent(image, event);
    EXPECT_EQ(platform::LoadU32(image.bytes + 16 + 256), 50u);  // the set-up information: the items
    EXPECT_EQ(platform::LoadU32(image.bytes + 16 + 260), 36u);
    EXPECT_EQ(platform::LoadU32(image.bytes + 20), 901u);
    EXPECT_EQ(image.bytes[16 + 8 + 63], 0);
    EXPECT_EQ(platform::LoadU32(image.bytes + 16 + 136), 12u);
    EXPECT_EQ(image.bytes[16 + 212], 0xFF);
    EXPECT_EQ(platform::LoadU32(image.bytes + 16 + 216), 42u);
    const RouteRequestEvent read = ReadRouteRequestEvent(image);
    EXPECT_EQ(read.currentRoute, std::string(63, 'D'));
    EXPECT_EQ(read.callingDevice, "4085550111");
    EXPECT_EQ(read.routedDeviceID, "5001");
    EXPECT_EQ(read.priority, -1);
    EXPECT_EQ(read.text, "x");
    EXPECT_EQ(read.itemsLength, 50);
    EXPECT_EQ(read.itemsIndexOffset, 36);
    // A field without a NUL reads at most its width.
    std::memset(image.bytes + 16 + 72, 'A', 64);
    EXPECT_EQ(ReadRouteRequestEvent(image).callingDevice, std::string(64, 'A'));
}

// A request at a dialed number that a CTI application controls (seized, application routing permitted)
// goes to the applications, not to the router; one that no application took, or one that the routing
// client cannot serve, is ended with 1008. On a simplified KQ a seized number is served even while the
// router does not serve the routing client.
TEST_F(RoutingTest, RequestsAtApplicationControlledNumbersGoToTheApplications) {
    struct Offered : ApplicationRoutes {
        int32_t answer = 1;
        std::vector<ApplicationRouteRequest> requests;
        int32_t SendRouteRequest(Peripheral&, const ApplicationRouteRequest& request) override {
            requests.push_back(request);
            return answer;
        }
    } offered;
    SetApplicationRoutes(&offered);
    auto add = [&](int32_t id, const std::string& text, uint8_t permit, uint16_t control) {
        config_rows_test::Row row;
        row.I32(id).U16(44).U8(0).U8(permit).I32(1).I32(0).Str(text).Str("");
        config_rows::DialedNumberConfigRecord record;
        const uint8_t* cursor = row.bytes.data();
        ASSERT_TRUE(config_rows::DialedNumberConfigRecord::Read(
            1, cursor, row.bytes.data() + row.bytes.size(), record, config_rows::DefaultRowReporter()));
        auto* number = new DialedNumber(record, peripheral.get());
        number->SetApplicationControl(control);
        peripheral->GetTables().DialedNumbers().HashInDialedNumber(number);
    };
    add(400, "5550", 1, 1);  // controlled
    add(401, "5551", 1, 0);  // permitted, not controlled
    add(402, "5552", 0, 1);  // seized, applications may not route
    // The route ends to the QTF: their error values.
    auto routeEnds = [this] {
        std::vector<int32_t> errors;
        for (const std::vector<uint8_t>& image : CstaToQtf())
            if (platform::LoadU16(image.data() + 20) == 88)
                errors.push_back(platform::LoadU32(image.data() + 30));
        return errors;
    };
    struct Case {
        const char* name;
        bool active;
        int32_t kqType;
        std::string dn;
        int32_t answer;    // of the applications
        bool offered;      // the request went to the route interface
        bool newCall;      // it went to the router
        int32_t routeEnd;  // the error of the route end to the QTF, 0 for none
    };
    const Case cases[] = {
        {"taken by an application", true, 30, "5550", 1, true, false, 0},
        {"no application took it", true, 30, "5550", 0, true, false, 1008},
        {"permitted, not controlled", true, 30, "5551", 1, false, true, 0},
        {"seized, not permitted", true, 30, "5552", 1, false, true, 0},
        {"router not serving, simplified KQ", false, 51, "5550", 1, true, false, 0},
        {"router not serving, other KQ", false, 30, "5550", 1, false, false, 1008},
        {"router not serving, seized, not permitted", false, 51, "5552", 1, false, false, 1008},
    };
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    int32_t xref = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetGlobalInformation()->SetClientType(c.kqType);
        if (c.active)
            EnableRouting();
        else
            GetPeripheralRoutingServices().DeactivateRCService(*peripheral);
        offered.answer = c.answer;
        offered.requests.clear();
        router.clear();
        sink.sent.clear();
        RouteRequest(++xref, "4085550111", c.dn);
        ASSERT_EQ(offered.requests.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            EXPECT_EQ(offered.requests[0].controlledDN, c.dn);
            EXPECT_EQ(offered.requests[0].crossReferenceID, xref);
            EXPECT_EQ(offered.requests[0].cocCallID, -1);  // the private data names no consultation call
        }
        EXPECT_EQ(Count(vxrt::NEW_CALL), c.newCall ? 1u : 0u);
        EXPECT_EQ(routeEnds(), c.routeEnd != 0 ? std::vector<int32_t>{c.routeEnd} : std::vector<int32_t>{});
    }
    // The consultation call of the private data is the offered request's routed connection, and the route
    // request type its operation (32 blind transfer, 51 consult call, 59 the third; others classic) once
    // the routed call is linked to its consultation original call (call 33, whose agent is at 1001) and a
    // CTI server is configured; without a CTI server a blind transfer and a consult call are classic routes.
    {
        Call* original = CallPool::FindOrCreate(*peripheral)->Allocate(33);
        GetActiveCallTable().AddActiveCall(*peripheral, *original);
        CSTAConnectionRecord source;
        MakeConnectionIDRecord(&source, 33, "5009");
        source.deviceIDType = 1;
        original->SetSourceConnection(&source, "1001", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    }
    GetGlobalInformation()->CreateQVOCtrlBlock();
    QVOCtrlBlock* ctrl = GetGlobalInformation()->PeekQVOCtrlBlock();
    for (auto [type, operation, servers] :
         {std::tuple{32, 1, 1}, std::tuple{51, 2, 1}, std::tuple{59, 3, 1}, std::tuple{1, 0, 1},
          std::tuple{32, 0, 0}, std::tuple{51, 0, 0}}) {
        ctrl->SetNumCTIServers(servers);
        CSTARouteRequest_PD data;
        data.SetConnection(CSTARouteRequest_PD::kCOC, 33, "5009", 1);
        data.SetInt(CSTARouteRequest_PD::kRTReqType, type);
        const uint8_t* area2 = data.Build();
        ASSERT_NE(area2, nullptr);
        offered.answer = 1;
        offered.requests.clear();
        RouteRequest(++xref, "4085550111", "5550", area2);
        ASSERT_EQ(offered.requests.size(), 1u) << type;
        EXPECT_EQ(offered.requests[0].cocCallID, 33);
        EXPECT_EQ(offered.requests[0].cocDeviceID, "5009");
        EXPECT_EQ(offered.requests[0].cocDeviceIDType, 1);
        EXPECT_EQ(offered.requests[0].operation, operation) << type << " " << servers;
    }
    // A consultation request made on the original call a moment ago (its time kept in milliseconds) makes
    // the classic request of its consultation call a consult call.
    {
        GlobalInformation* info = GetGlobalInformation();
        const bool ownObject = info->PeekGlobalObject() == nullptr;
        if (ownObject) info->CreateGlobalObject();
        constexpr uint64_t kNow = 133500000000000000ull;
        info->PeekGlobalObject()->SetCurrentTime(kNow, 0);
        auto* original = dynamic_cast<Call*>(peripheral->Calls().FindCall(33));
        ASSERT_NE(original, nullptr);
        original->SetOriginalTPRequestType(13);
        original->SetOriginalTPRequestTime(GlobalInformation::ToMilliseconds(kNow) - 1000);
        ctrl->SetNumCTIServers(1);
        CSTARouteRequest_PD data;
        data.SetConnection(CSTARouteRequest_PD::kCOC, 33, "5009", 1);
        data.SetInt(CSTARouteRequest_PD::kRTReqType, 1);
        const uint8_t* area2 = data.Build();
        ASSERT_NE(area2, nullptr);
        offered.requests.clear();
        RouteRequest(++xref, "4085550111", "5550", area2);
        ASSERT_EQ(offered.requests.size(), 1u);
        EXPECT_EQ(offered.requests[0].operation, 2);
        if (ownObject) info->DestroyGlobalObject();
    }
    GetGlobalInformation()->DestroyQVOCtrlBlock();
    GetGlobalInformation()->SetClientType(kqType);
    SetApplicationRoutes(nullptr);
}

// The route request's type read as a text "INB" (its four bytes 'I', 'N', 'B', 0) marks the routed call
// of an IP peripheral inbound; another type, or a VRU peripheral, leaves the call as it is.
TEST_F(RoutingTest, TheInboundMarkerMarksTheRoutedCallInbound) {
    struct Case {
        int32_t clientType;
        char marker[4];
        bool inbound;
    };
    const Case cases[] = {{30, "INB", true}, {30, "IN", false}, {51, "INB", true}, {13, "INB", false}};
    int32_t xref = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientType) + " " + c.marker);
        peripheral.reset();
        peripheral = std::make_unique<Peripheral>(5000, "PR1", c.clientType);
        peripheral->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = 44;
        peripheral->ConfigureRCService(row);
        peripheral->SetStateValue(3);
        Routing().FollowConfiguration();
        EnableRouting();
        CSTARouteRequest_PD data;
        data.SetInt(CSTARouteRequest_PD::kRTReqType,
                    static_cast<int32_t>(platform::LoadU32(reinterpret_cast<const uint8_t*>(c.marker))));
        const uint8_t* area2 = data.Build();
        ASSERT_NE(area2, nullptr);
        RouteRequest(++xref, "4085550111", "8005550100", area2);
        auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(12));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->IsInboundCall(), c.inbound);
    }
}

// A request for a call the peripheral does not know yet makes the routed call (its source the routed
// connection, an ACD call in) and gives it an ANI: the calling device, or on a simplified KQ the routed
// device; a known call keeps its ANI, which the router then sees as the calling party. The offered request
// carries that call, so an application that gives it back finds a calling number.
TEST_F(RoutingTest, TheRoutedCallIsMadeWhenUnknownAndGivesTheRequestItsANI) {
    struct Offered : ApplicationRoutes {
        std::vector<ApplicationRouteRequest> requests;
        int32_t SendRouteRequest(Peripheral&, const ApplicationRouteRequest& request) override {
            requests.push_back(request);
            return 1;
        }
    } offered;
    SetApplicationRoutes(&offered);
    for (auto [id, text, control] : {std::tuple{400, "5550", 1}, std::tuple{401, "5551", 0}}) {
        config_rows_test::Row row;
        row.I32(id).U16(44).U8(0).U8(1).I32(1).I32(0).Str(text).Str("");
        config_rows::DialedNumberConfigRecord record;
        const uint8_t* cursor = row.bytes.data();
        ASSERT_TRUE(config_rows::DialedNumberConfigRecord::Read(
            1, cursor, row.bytes.data() + row.bytes.size(), record, config_rows::DefaultRowReporter()));
        auto* number = new DialedNumber(record, peripheral.get());
        number->SetApplicationControl(static_cast<uint16_t>(control));
        peripheral->GetTables().DialedNumbers().HashInDialedNumber(number);
    }
    EnableRouting();
    auto request = [this](int32_t xref, int32_t callID, const std::string& route) {
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = xref;
        event.currentRoute = route;
        event.callingDevice = "4085550111";
        event.routedCallID = callID;
        event.routedDeviceID = "5001";
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        Routing().RouteRequest(image, image.Area2());
    };
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    struct Case {
        int32_t kqType;
        int32_t callID;
        const char* ani;
    };
    int32_t xref = 700;
    for (const Case& c : {Case{30, 12, "4085550111"}, Case{51, 13, "5001"}}) {
        SCOPED_TRACE(c.kqType);
        GetGlobalInformation()->SetClientType(c.kqType);
        offered.requests.clear();
        request(++xref, c.callID, "5550");
        ASSERT_EQ(offered.requests.size(), 1u);
        Call* call = offered.requests[0].call;
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(peripheral->Calls().FindCall(c.callID), call);
        EXPECT_EQ(call->GetCallID(), c.callID);
        EXPECT_STREQ(call->GetANI(), c.ani);
        EXPECT_EQ(call->GetPeripheralCallType(), 1);
        EXPECT_EQ(call->GetSourceConnection().GetCallID(), c.callID);
        // A second request for the same call finds it.
        offered.requests.clear();
        request(++xref, c.callID, "5550");
        ASSERT_EQ(offered.requests.size(), 1u);
        EXPECT_EQ(offered.requests[0].call, call);
    }
    // A known call keeps its ANI; the router's calling party is that ANI, not the calling device. With a
    // CTI server the clients hear of the call: created the first time, its data updated the next.
    struct Notices : CallCtiNotices {
        std::vector<std::string> log;
        void SendCallCreated(Call& call, int32_t) override {
            log.push_back("created " + std::to_string(call.GetCallID()));
        }
        void SendCallDataUpdate(Call& call, int32_t, int32_t) override {
            log.push_back("update " + std::to_string(call.GetCallID()));
        }
    } notices;
    SetCallCtiNotices(&notices);
    GetGlobalInformation()->CreateQVOCtrlBlock();
    GetGlobalInformation()->PeekQVOCtrlBlock()->SetNumCTIServers(1);
    GetGlobalInformation()->SetClientType(30);
    request(++xref, 14, "5551");
    auto* known = dynamic_cast<Call*>(peripheral->Calls().FindCall(14));
    ASSERT_NE(known, nullptr);
    known->SetANI("4085550199");
    router.clear();
    request(++xref, 14, "5551");
    ASSERT_EQ(Count(vxrt::NEW_CALL), 1u);
    std::vector<uint8_t> internal = Decode(router.back().bytes);
    vxrt::VXRTMSGNewCall newCall(internal.data());
    EXPECT_EQ(newCall.GetText(vxrt::new_call::CallingParty), "4085550199");
    EXPECT_EQ(notices.log, (std::vector<std::string>{"created 14", "update 14"}));
    GetGlobalInformation()->DestroyQVOCtrlBlock();
    SetCallCtiNotices(nullptr);
    GetGlobalInformation()->SetClientType(kqType);
    SetApplicationRoutes(nullptr);
}

// A route request's private data gives the routed call its variables; a variable the switch left empty
// reaches the router from the call.
TEST_F(RoutingTest, TheRouteRequestsVariablesReachTheCallAndTheCallsTheRouter) {
    EnableRouting();
    auto request = [this](int32_t xref, int32_t callID, const char* first) {
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = xref;
        event.currentRoute = "8005550100";
        event.callingDevice = "4085550111";
        event.routedCallID = callID;
        event.routedDeviceID = "5001";
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        uint8_t variables[kCallVariablesSize] = {};
        std::snprintf(reinterpret_cast<char*>(variables), kCallVariableSize, "%s", first);
        CSTARouteRequest_PD data;
        data.SetCallVariables(variables);
        std::memcpy(image.Area2(), data.Build(), kPrivateArea2Size);
        Routing().RouteRequest(image, image.Area2());
    };
    request(801, 21, "acct-5");
    auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(21));
    ASSERT_NE(call, nullptr);
    EXPECT_STREQ(call->GetPeripheralVariable(0), "acct-5");
    call->SetPeripheralVariables(nullptr, 1, 0);
    Call::PeripheralVariables second{};
    std::snprintf(second[1], sizeof second[1], "%s", "v2");
    call->SetPeripheralVariables(&second, 1, 0);
    router.clear();
    request(802, 21, "acct-6");
    ASSERT_EQ(Count(vxrt::NEW_CALL), 1u);
    std::vector<uint8_t> internal = Decode(router.back().bytes);
    vxrt::VXRTMSGNewCall newCall(internal.data());
    EXPECT_EQ(newCall.GetPeripheralVariable(0), "acct-6");
    EXPECT_EQ(newCall.GetPeripheralVariable(1), "v2");
}

// A route request takes the network data of its call: the transfer form of a call that already holds a
// router call key carries the call's JVN call id (whose Data word also decides whether the network can take
// a consultation transfer), its JVN called party number and its KQ call id, whose Data word is the
// cross-reference id by which the router's later messages about the dialogue find the request. Sent as a
// blind transfer for a call in a network call, it marks the call a blind consultation; it also carries the
// call's GUID, location parameters and SIP header.
TEST_F(RoutingTest, ARouteRequestCarriesItsCallsNetworkData) {
    EnableRouting();
    auto request = [this](int32_t xref) {
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = xref;
        event.currentRoute = "8005550100";
        event.callingDevice = "4085550111";
        event.routedCallID = 21;
        event.routedDeviceID = "5001";
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        Routing().RouteRequest(image, image.Area2());
    };
    request(801);
    auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(21));
    ASSERT_NE(call, nullptr);
    call->SetRouterCallKey({150000, 77}, 1);
    Call::NetworkCallData network;
    network.physicalControllerID = 4;
    network.routingClientID = 33;
    network.dialogID = 0x4455;
    network.data = 0x00020002;
    network.calledPartyNumber = "6125550123";
    call->SetNetworkCallData(network);
    call->SetNetworkRCID(33);
    call->SetNetworkOpInProgress(1);
    call->SetKQActiveCallAdditionalData(5);
    call->SetSCTCallGUID("0A1B2C3D");
    call->SetSCT_LocationParamPKID("pk-77");
    call->SetSCT_LocationParamName("east");
    call->SetSCT_SIPHeader("sip-x");
    EXPECT_FALSE(call->IsBlindConsult());
    router.clear();
    request(812);
    // Sent as a blind transfer of a call in a network call: a blind consultation now.
    EXPECT_TRUE(call->IsBlindConsult());
    EXPECT_FALSE(call->IsNetworkOpInProgress());
    EXPECT_EQ(call->GetKQActiveCallAdditionalData(), 0);
    ASSERT_EQ(Count(vxrt::NEW_CALL), 1u);
    std::vector<uint8_t> internal = Decode(router.back().bytes);
    vxrt::VXRTMSGNewCall newCall(internal.data());
    namespace nc = vxrt::new_call;
    EXPECT_EQ(newCall.GetInt(nc::OperationCode), 1);  // BLIND_TRANSFER: the transfer form
    const uint8_t* jvn = newCall.FieldAddress(nc::JVNCallID);
    EXPECT_EQ(platform::LoadU16(jvn + 2), 33);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(jvn + 8)), 0x4455);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(jvn + 20)), 0x00020002);
    EXPECT_EQ(newCall.GetText(nc::JVNCalledParty), "6125550123");
    const uint8_t* kq = newCall.FieldAddress(nc::KQCallID);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(kq + 8)), 21);    // the call
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(kq + 20)), 812);  // the cross-reference id
    // The call's set-up data.
    EXPECT_EQ(newCall.GetText(nc::CallGUID), "0A1B2C3D");
    EXPECT_EQ(newCall.GetText(nc::PKID), "pk-77");
    EXPECT_EQ(newCall.GetText(nc::Name), "east");
    EXPECT_EQ(newCall.GetText(nc::SIPHeader), "sip-x");
}

// A VRU's routed call takes the target information of the request's route data: the trunk group it names,
// and the peripheral target's DNIS and id when the trunk group and DNIS find one.
TEST_F(RoutingTest, AVRUsRoutedCallTakesTheTargetInformationOfItsRouteData) {
    // Network trunk group 40 holds the peripheral's trunk group 12.
    struct Groups : StatisticsTables {
        bool NetworkTrunkGroupHolds(int32_t networkTrunkGroupID, PeripheralBase&, int32_t trunkGroup,
                                    int32_t* order) override {
            *order = networkTrunkGroupID == 40 ? 12 : -1;
            return networkTrunkGroupID == 40 && trunkGroup == 12;
        }
    } groups;
    SetStatisticsTables(&groups);
    GetGlobalInformation()->CreateQVOCtrlBlock();
    QVOCtrlBlock* kq = GetGlobalInformation()->PeekQVOCtrlBlock();
    ASSERT_NE(kq, nullptr);
    SetConfigTableLinkOffsets(*kq);
    config_rows_kq::PeripheralTargetConfigRecord row;
    row.Operation = 1;
    row.PeripheralTargetID = 77;
    row.NetworkTrunkGroupID = 40;
    row.DNIS = "8001";
    ASSERT_NE(KQConfigTables(*kq).AddPeripheralTarget(row), nullptr);
    EnableRouting();
    const struct {
        int32_t callID;
        int32_t deviceNumber;
        int32_t deviceType;
        const char* dnis;
        int32_t trunkGroup;
        const char* callDNIS;
        int32_t networkTarget;
    } cases[] = {
        {31, 12, 71, "8001", 12, "8001", 77},   // the trunk group and DNIS of target 77
        {32, 15, 71, "8009", 15, nullptr, -1},  // a trunk group of no target
    };
    int32_t xref = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callID);
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = ++xref;
        event.currentRoute = "8005550100";
        event.callingDevice = "4085550111";
        event.routedCallID = c.callID;
        event.routedDeviceID = "5001";
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area1());
        CSTARouteRequest_PD data;
        data.SetInt(CSTARouteRequest_PD::kRTDev, c.deviceNumber);
        data.SetInt(CSTARouteRequest_PD::kRTDevType, c.deviceType);
        data.SetText(CSTARouteRequest_PD::kDNIS, c.dnis);
        std::memcpy(image.Area2(), data.Build(), kPrivateArea2Size);
        Routing().RouteRequest(image, image.Area2());
        auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(c.callID));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetTrunkGroupID(), c.trunkGroup);
        if (c.callDNIS != nullptr)
            EXPECT_STREQ(call->GetDNIS(), c.callDNIS);
        else
            EXPECT_TRUE(call->GetDNIS() == nullptr || call->GetDNIS()[0] == '\0');
        EXPECT_EQ(call->GetNetworkTargetID(), c.networkTarget);
    }
    KQConfigTables(*kq).RemovePeripheralTarget(77);
    GetGlobalInformation()->DestroyQVOCtrlBlock();
    SetStatisticsTables(nullptr);
}

// A consultation's route request whose request type asks for operation 3 types its call 39 in the TDM
// flavour, whatever type the call had; the TVL flavour leaves the type alone.
TEST_F(RoutingTest, OperationThreeTypesTheTdmCall39) {
    EnableRouting();
    auto request = [this](int32_t xref, int32_t callID) {
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = xref;
        event.currentRoute = "8005550100";
        event.callingDevice = "4085550111";
        event.routedCallID = callID;
        event.routedDeviceID = "5001";
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        CSTARouteRequest_PD data;
        data.SetConnection(CSTARouteRequest_PD::kCOC, 33, "5009", 1);
        data.SetInt(CSTARouteRequest_PD::kRTReqType, 59);
        std::memcpy(image.Area2(), data.Build(), kPrivateArea2Size);
        Routing().RouteRequest(image, image.Area2());
        return dynamic_cast<Call*>(peripheral->Calls().FindCall(callID));
    };
    // The consultation original call the request names: operation 3 holds only for a consultation.
    Call* original = CallPool::FindOrCreate(*peripheral)->Allocate(33);
    GetActiveCallTable().AddActiveCall(*peripheral, *original);
    CSTAConnectionRecord source;
    MakeConnectionIDRecord(&source, 33, "5009");
    source.deviceIDType = 1;
    original->SetSourceConnection(&source, "1001", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    const struct {
        bool tvl;
        int32_t callID;
    } cases[] = {{false, 31}, {true, 32}};
    int32_t xref = 811;
    for (const auto& c : cases) {
        env.settings.TVLFlavour = c.tvl;
        router.clear();
        Call* call = request(xref++, c.callID);
        ASSERT_NE(call, nullptr);
        // A consultation's call is typed 12 before the request is routed.
        EXPECT_EQ(call->GetPeripheralCallType(), c.tvl ? 12 : 39) << c.tvl;
        EXPECT_EQ(Count(vxrt::NEW_CALL), 1u);
    }
    env.settings.TVLFlavour = true;
}

// The routing client's activation hands the controller's call rejection percentage to the peripheral, in
// both forms.
TEST_F(RoutingTest, TheActivationAppliesTheCallRejectionPercentage) {
    GlobalInformation* info = GetGlobalInformation();
    const bool ownObject = info->PeekGlobalObject() == nullptr;
    if (ownObject) info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    info->GetQVOCB()->SetCongestionValues(2, 30);
    for (const bool tvl : {false, true}) {
        SCOPED_TRACE(tvl);
        env.settings.TVLFlavour = tvl;
        ASSERT_NO_FATAL_FAILURE(MakePeripheral(12));
        Routing().FollowConfiguration();
        EXPECT_EQ(peripheral->GetCallRejectionPercentage(), 0);  // not in the controller's table
        Routing().Service().ActivateRCService();
        EXPECT_EQ(peripheral->GetCallRejectionPercentage(), 30);
    }
    env.settings.TVLFlavour = true;
    info->DestroyQVOCtrlBlock();
    if (ownObject) info->DestroyGlobalObject();
}

// On a simplified KQ, a routed call still linked to its IVR call: an IVR call that delayed its clear hands
// its context over at once; one that did not is told to delay its clear.
TEST_F(RoutingTest, ARoutedCallSettlesItsPendingIVRCall) {
    struct Component : StdObject {
        Call* ivr = nullptr;
        Call* wlk = nullptr;
    };
    struct Components : VRUComponents {
        static Component& Of(StdObjectBase& c) { return static_cast<Component&>(c); }
        Call* GetIVRCall(StdObjectBase& c) override { return Of(c).ivr; }
        Call* GetWLKCall(StdObjectBase& c) override { return Of(c).wlk; }
        void UnlinkCall(StdObjectBase& c, Call& call) override {
            if (Of(c).ivr == &call) Of(c).ivr = nullptr;
            if (Of(c).wlk == &call) Of(c).wlk = nullptr;
        }
        bool LinksNoCall(StdObjectBase& c) override { return Of(c).ivr == nullptr && Of(c).wlk == nullptr; }
    } components;
    SetVRUComponents(&components);
    EnableRouting();
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    GetGlobalInformation()->SetClientType(51);
    auto add = [this](int32_t callID) {
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(callID);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        return call;
    };
    for (bool delayed : {false, true}) {
        SCOPED_TRACE(delayed);
        Call* wlk = add(delayed ? 31 : 30);
        CSTAConnectionRecord routed;
        MakeConnectionIDRecord(&routed, wlk->GetCallID(), "5001");
        wlk->SetSourceConnection(&routed, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        Call* ivr = add(delayed ? 41 : 40);
        ivr->SetAwaitingWLKCall();
        if (delayed) ivr->SetClearDelayed();
        ivr->SetCallTypeID(88);
        Component component;
        component.ivr = ivr;
        component.wlk = wlk;
        wlk->SetVRUComponent(&component);
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = delayed ? 751 : 750;
        event.currentRoute = "8005550100";
        event.callingDevice = "4085550111";
        event.routedCallID = wlk->GetCallID();
        event.routedDeviceID = "5001";
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area2());
        Routing().RouteRequest(image, image.Area2());
        if (delayed) {
            EXPECT_EQ(wlk->GetCallTypeID(), 88);  // the IVR call's context came over
            EXPECT_FALSE(wlk->HasVRUComponent());
        } else {
            EXPECT_TRUE(ivr->IsClearDelayed());
            EXPECT_FALSE(ivr->IsAwaitingWLKCall());
            EXPECT_NE(wlk->GetCallTypeID(), 88);
            wlk->ClearVRUComponent();
        }
        ivr->ClearVRUComponent();
    }
    GetGlobalInformation()->SetClientType(kqType);
    SetVRUComponents(nullptr);
}

// The user data offered with a request is the digits of the area-1 user-entered code item, only when the
// item is one (kind 2) with digits and its packed byte marks them as user data (2 in bits 5 and 6).
TEST_F(RoutingTest, TheOfferedUserDataIsTheUserEnteredCodeOfTheSwitchItems) {
    struct Offered : ApplicationRoutes {
        std::vector<ApplicationRouteRequest> requests;
        int32_t SendRouteRequest(Peripheral&, const ApplicationRouteRequest& request) override {
            requests.push_back(request);
            return 1;
        }
    } offered;
    SetApplicationRoutes(&offered);
    config_rows_test::Row row;
    row.I32(400).U16(44).U8(0).U8(1).I32(1).I32(0).Str("5550").Str("");
    config_rows::DialedNumberConfigRecord record;
    const uint8_t* cursor = row.bytes.data();
    ASSERT_TRUE(config_rows::DialedNumberConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                            record, config_rows::DefaultRowReporter()));
    auto* number = new DialedNumber(record, peripheral.get());
    number->SetApplicationControl(1);
    peripheral->GetTables().DialedNumbers().HashInDialedNumber(number);
    EnableRouting();
    struct Case {
        const char* name;
        uint16_t kind;
        uint16_t length;
        uint8_t packed;
        int32_t indexShift;  // added to the index offset the descriptor gives
        const char* userData;
    };
    const Case cases[] = {
        {"user data", 2, 34, 0x45, 0, "73519"},
        {"other code type in bits 5 and 6", 2, 34, 0x25, 0, ""},
        {"no digits", 2, 0, 0x40, 0, ""},
        {"another item kind", 126, 34, 0x40, 0, ""},
        {"index outside the private data", 2, 34, 0x40, 2000, ""},
    };
    int32_t xref = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        uint8_t item[kUserEnteredCodeItemSize] = {};
        platform::StoreU16(item, c.kind);
        platform::StoreU16(item + 2, c.length);
        item[4] = 1;
        item[5] = c.packed;
        std::memcpy(item + 6, "73519", 5);
        const int32_t at = AppendPrivateData(image.Area1(), item, sizeof item, kPrivateArea1Size);
        uint8_t index[12];
        platform::StoreU32(index, static_cast<uint32_t>(at));
        platform::StoreU32(index + 4, static_cast<uint32_t>(-1));
        platform::StoreU32(index + 8, static_cast<uint32_t>(-1));
        const int32_t indexAt = AppendPrivateData(image.Area1(), index, sizeof index, kPrivateArea1Size);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = ++xref;
        event.currentRoute = "5550";
        event.callingDevice = "4085550111";
        event.routedCallID = 12;
        event.itemsLength = static_cast<int32_t>(sizeof item + sizeof index);
        event.itemsIndexOffset = indexAt + c.indexShift;
        WriteRouteRequestEvent(image, event);
        offered.requests.clear();
        Routing().RouteRequest(image, image.Area2());
        ASSERT_EQ(offered.requests.size(), 1u);
        EXPECT_EQ(offered.requests[0].userData, c.userData);
    }
    SetApplicationRoutes(nullptr);
}

// A request the router serves carries the user-entered code of its switch items as its caller-entered
// digits (CED), which the call keeps; any other item leaves the CED empty and the call's digits alone.
TEST_F(RoutingTest, TheRouteRequestsUserEnteredCodeIsTheCallersDigits) {
    EnableRouting();
    struct Case {
        const char* name;
        uint16_t kind;
        uint8_t packed;
        const char* ced;
        const char* callDigits;
    };
    const Case cases[] = {
        {"user data", 2, 0x45, "73519", "73519"},
        {"other code type in bits 5 and 6", 2, 0x25, "", "73519"},
        {"another item kind", 126, 0x40, "", "73519"},
    };
    int32_t xref = 820;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        uint8_t item[kUserEnteredCodeItemSize] = {};
        platform::StoreU16(item, c.kind);
        platform::StoreU16(item + 2, 34);
        item[4] = 1;
        item[5] = c.packed;
        std::memcpy(item + 6, "73519", 5);
        const int32_t at = AppendPrivateData(image.Area1(), item, sizeof item, kPrivateArea1Size);
        uint8_t index[12];
        platform::StoreU32(index, static_cast<uint32_t>(at));
        platform::StoreU32(index + 4, static_cast<uint32_t>(-1));
        platform::StoreU32(index + 8, static_cast<uint32_t>(-1));
        const int32_t indexAt = AppendPrivateData(image.Area1(), index, sizeof index, kPrivateArea1Size);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = ++xref;
        event.currentRoute = "8005550100";
        event.callingDevice = "4085550111";
        event.routedCallID = 12;
        event.itemsLength = static_cast<int32_t>(sizeof item + sizeof index);
        event.itemsIndexOffset = indexAt;
        WriteRouteRequestEvent(image, event);
        router.clear();
        Routing().RouteRequest(image, image.Area2());
        ASSERT_EQ(Count(vxrt::NEW_CALL), 1u);
        std::vector<uint8_t> internal = Decode(router.back().bytes);
        vxrt::VXRTMSGNewCall newCall(internal.data());
        EXPECT_EQ(newCall.GetText(vxrt::new_call::CED), c.ced);
        auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(12));
        ASSERT_NE(call, nullptr);
        const char* digits = call->GetCallerEnteredDigits();
        EXPECT_STREQ(digits != nullptr ? digits : "", c.callDigits);
    }
}

// The switch's route end ends the pending request; one that was offered to CTI applications is passed on to
// them with its error value (16 bits), one the router serves is not; an unknown one changes nothing. A caller
// who abandoned while the route was pending (296) also fails the router's dialogue (TVL flavour only).
TEST_F(RoutingTest, RouteEndEventEndsThePendingRequestAndTellsTheApplications) {
    struct Ended : ApplicationRoutes {
        std::vector<std::pair<int32_t, int16_t>> ends;
        void SendRouteEnd(Peripheral&, int32_t xref, int16_t status) override {
            ends.emplace_back(xref, status);
        }
    } ended;
    SetApplicationRoutes(&ended);
    RoutingClient& client = Routing().Client();
    ASSERT_NE(client.AddRoutedCall(77, nullptr, 12, true), nullptr);
    client.FindRoutedCall(77)->SetCTICrossReferenceID(77);
    ASSERT_NE(client.AddRoutedCall(78, nullptr, 12, true), nullptr);
    auto end = [this](int32_t xref, int32_t error) {
        static CSTAImage image{};
        image.SetHeader(5000, 6, kCSTARouteEndEventType);
        WriteRouteEndEvent(image, {3, xref, error});
        Routing().RouteEnd(image);
    };
    end(79, 1);  // none pending
    EXPECT_EQ(client.GetNumRoutesPending(), 2);
    end(78, 0x10021);
    end(77, 0x10021);
    EXPECT_EQ(ended.ends, (std::vector<std::pair<int32_t, int16_t>>{{77, 0x21}}));
    EXPECT_EQ(client.GetNumRoutesPending(), 0);
    EXPECT_TRUE(CstaToQtf().empty());
    EXPECT_EQ(Count(vxrt::DIALOG_FAIL), 0u);

    // A caller who abandoned while the route was pending (296): the router's dialogue fails too, with
    // reason 18 (TVL flavour).
    env.settings.TVLFlavour = true;
    ASSERT_NE(client.AddRoutedCall(80, nullptr, 12, true), nullptr);
    end(80, 296);
    ASSERT_EQ(Count(vxrt::DIALOG_FAIL), 1u);
    std::vector<uint8_t> internal = Decode(router.back().bytes);
    vxrt::VXRTMSGDialogFail fail(internal.data());
    int32_t did = 0, relSeqNo = -1, reason = 0;
    ASSERT_EQ(fail.GetEvent(0, did, relSeqNo, reason), 1);
    EXPECT_EQ(
        std::vector<int32_t>({fail.GetRoutingClientID(), fail.GetPeripheralID(), did, relSeqNo, reason}),
        (std::vector<int32_t>{44, 7, 80, 0, 18}));
    env.settings.TVLFlavour = false;
    ASSERT_NE(client.AddRoutedCall(81, nullptr, 12, true), nullptr);
    end(81, 296);
    EXPECT_EQ(Count(vxrt::DIALOG_FAIL), 1u);
    SetApplicationRoutes(nullptr);
}

// A blind consult with a network operation in progress keeps its routed call at the switch's route end
// until the network blind transfer has fired on it or on its consultation original call.
TEST_F(RoutingTest, ABlindConsultKeepsItsRoutedCallUntilItsTransferFired) {
    RoutingClient& client = Routing().Client();
    auto add = [this](int32_t callID) {
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(callID);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        return call;
    };
    Call* consult = add(12);
    Call* original = add(11);
    consult->SetBlindConsult();
    consult->SetFlag(CallFlag::NetworkOpInProgress);
    auto end = [this](int32_t xref) {
        static CSTAImage image{};
        image.SetHeader(5000, 6, kCSTARouteEndEventType);
        WriteRouteEndEvent(image, {3, xref, 0});
        Routing().RouteEnd(image);
    };
    ASSERT_NE(client.AddRoutedCall(90, nullptr, 12, true), nullptr);
    end(90);
    EXPECT_TRUE((client.FindRoutedCall(90) != nullptr));  // nothing fired yet
    consult->SetDummyTransferFired(1);
    consult->SetConsultationOriginalCall(original);
    end(90);
    EXPECT_TRUE((client.FindRoutedCall(90) != nullptr));  // not yet on the consultation original call
    original->SetQtfTransferFiredForNBT(1);
    end(90);
    EXPECT_FALSE((client.FindRoutedCall(90) != nullptr));
    // Without a network operation in progress the routed call goes at once.
    consult->ClearNetworkOpInProgress();
    consult->SetDummyTransferFired(0);
    ASSERT_NE(client.AddRoutedCall(91, nullptr, 12, true), nullptr);
    end(91);
    EXPECT_FALSE((client.FindRoutedCall(91) != nullptr));
    consult->SetConsultationOriginalCall(nullptr);
}

// The peripheral's end of all its calls reaches the routing client and the CTI clients: its routed calls are
// forgotten and one terminated event for all calls goes out, with the peripheral.
TEST_F(RoutingTest, EndingAllCallsForgetsTheRoutedCallsAndTellsTheCTIClientsOnce) {
    InstallRoutingCallServices();
    struct Notices : CallCtiNotices {
        std::vector<Peripheral*> all;
        void SendTerminateAllCalls(Peripheral* p, int32_t, int32_t, int32_t) override { all.push_back(p); }
    } notices;
    SetCallCtiNotices(&notices);
    EnableRouting();
    RouteRequest(901);
    ASSERT_EQ(Routing().Client().GetNumRoutesPending(), 1);
    peripheral->Calls().TerminateAllCalls(1);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
    EXPECT_EQ(notices.all, std::vector<Peripheral*>{peripheral.get()});
    // Without force and without the QTF block's restart setting the CTI clients hear nothing.
    RouteRequest(902);
    peripheral->Calls().TerminateAllCalls(0);
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
    EXPECT_EQ(notices.all.size(), 1u);
    SetCallCtiNotices(nullptr);
    SetCallListServices(nullptr);
    SetPostRouteClearing(nullptr);
}

// A clearing call with a pending route: its routed call (by its source connection's call id, else by its
// routing cross-reference id) leaves the routing client and the clearing goes on; a call with a network
// routing id whose blind transfer has not fired keeps its routed call, marked cleared, and its clearing
// waits.
TEST_F(RoutingTest, AClearingCallWithAPendingRouteReleasesItsRoutedCall) {
    InstallRoutingCallServices();
    InstallRoutedCallProviders();
    RoutingClient& client = Routing().Client();
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(12);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    CSTAConnectionRecord source;
    MakeConnectionIDRecord(&source, 12, "4085550111");
    call->SetSourceConnection(&source, "4085550111", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    const struct {
        int32_t crossRef;  // the call's routing cross-reference id
        int32_t networkRCID;
        bool kept;
    } cases[] = {{93, 0, false}, {-1, 0, false}, {93, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crossRef);
        client.RemoveAllRoutedCalls();
        ASSERT_NE(client.AddRoutedCall(92, nullptr, 40, true), nullptr);
        ASSERT_NE(client.AddRoutedCall(93, nullptr, 12, true), nullptr);
        call->SetRoutingCrossRefID(c.crossRef);
        call->SetNetworkRCID(c.networkRCID);
        EXPECT_EQ(GetPostRouteClearing().ClearRoutedCall(*call), c.kept ? 1 : 0);
        EXPECT_EQ((client.FindRoutedCall(93) != nullptr), c.kept);
        if (c.kept) {
            EXPECT_TRUE(client.FindRoutedCall(93)->IsCleared());
        }
        EXPECT_TRUE((client.FindRoutedCall(92) != nullptr));
    }
    call->SetNetworkRCID(0);
    client.RemoveAllRoutedCalls();
    SetCallListServices(nullptr);
    SetPostRouteClearing(nullptr);
    SetRoutedCallCalls(nullptr);
    SetPreRoutedCallMembers(nullptr);
    SetPreRoutedCallCalls(nullptr);
}

// No test of this program leaves a peripheral's routing behind. One that outlives its peripheral (a fixture
// that destroyed the peripheral without the routing services installed) is taken by a later peripheral of
// the same id made at the same address, with its destroyed routing client: a failure now and then, far
// from its cause. Checked after every test, so that it shows in the test that left it.
class RoutingsLeftBehind : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        if (NumRoutings() == 0) return;
        ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left the routing of "
                      << NumRoutings() << " peripheral(s) behind";
        ForgetAllRoutings();
    }
};

const bool kRoutingsLeftBehindChecked = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RoutingsLeftBehind);
    return true;
}();

}  // namespace routing_test_local
