// The TDM route request's route data and operation: the ACD's record gives the request type, the device,
// the DNIS, the variables and the ECC; a consultation's request type carries over to its route request
// only within 3000 ms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/dispatch/csta_event_body.h"
#include "flavour/tdm/routing/tdm_route_request.h"
#include "flavour/tdm/routing/tdm_routing_install.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call_test_support.h"
#include "routing/requests/route_request_operation.h"

namespace tdm_routing_test_local {

TdmCstaEvent ATTEvent(int32_t requestType) {
    TdmCstaEvent event;
    event.kind = AcdEventKind::kRouteRequest;
    event.clientType = 12;
    event.interpretation = AcdInterpretation::kATT;
    event.privateDataRead = true;
    event.values.routeRequestType = requestType;
    event.values.devNum = 44;
    event.values.devType = 71;
    event.values.routeDNIS = "8005550100";
    event.values.variablesPresent = true;
    event.values.variables[0] = "one";
    event.values.variables[9] = "ten";
    return event;
}

TEST(TdmRouteRequestTest, TheAcdRecordGivesTheRouteDataAndTheStartingOperation) {
    const struct {
        int32_t requestType;
        uint16_t operation;
    } cases[] = {{32, 1}, {51, 2}, {0, 0}};
    for (const auto& c : cases) {
        const RouteRequestPrivateFields fields = TdmRouteRequestFields(ATTEvent(c.requestType));
        EXPECT_TRUE(fields.present);
        EXPECT_FALSE(fields.readGeneric);
        EXPECT_EQ(RouteOperationFromRequestType(fields.requestType), c.operation) << c.requestType;
        EXPECT_EQ(fields.deviceNumber, 44);
        EXPECT_EQ(fields.deviceType, 71);
        EXPECT_EQ(fields.dnis, "8005550100");
        EXPECT_EQ(fields.variables[0], "one");
        EXPECT_EQ(fields.variables[9], "ten");
        EXPECT_TRUE(fields.ecc.empty());
        EXPECT_EQ(fields.cocCallID, -1);
    }
    // A record that did not fit the data gives no route data; the generic private data is left to the
    // common reader; client type 47 reads none.
    TdmCstaEvent unread = ATTEvent(32);
    unread.privateDataRead = false;
    EXPECT_FALSE(TdmRouteRequestFields(unread).present);
    TdmCstaEvent generic = ATTEvent(0);
    generic.interpretation = AcdInterpretation::kPD;
    EXPECT_TRUE(TdmRouteRequestFields(generic).readGeneric);
    TdmCstaEvent none = ATTEvent(0);
    none.clientType = 47;
    none.interpretation = AcdInterpretation::kNone;
    none.privateDataRead = false;
    const RouteRequestPrivateFields nothing = TdmRouteRequestFields(none);
    EXPECT_FALSE(nothing.present);
    EXPECT_FALSE(nothing.readGeneric);
}

class TdmRouteOperationTest : public call_test::CallModelTest {};

// The handlers behind the TDM dispatch: each event they get, by handler name.
struct CommonHandlersLog : CstaEventHandlers {
    std::vector<std::string> log;
    void Handle(CstaEventContext& event) override { log.push_back(event.handler); }
};

// The call information event of a TDM peripheral goes to the common handler as the installed TDM forms
// have it, not through the dispatch's stand-in.
TEST_F(TdmRouteOperationTest, TheCallInformationEventKeepsTheCommonHandling) {
    ASSERT_NE(AddPeripheral(28, 28), nullptr);
    CommonHandlersLog common;
    TdmCstaDispatch dispatch(common);
    SetCstaEventHandlers(&dispatch);
    InstallTdmRoutingForms();
    CSTAImage image;
    image.SetHeader(28, 4, 68);
    InitPrivateData(image.Area2());
    WriteBodyConnection(image, 0, Connection(11, "4001"));
    CSTAEvent(image, image.Area2());
    SetCstaEventHandlers(nullptr);
    SetTdmCallEventHandler(AcdEventKind::kRouteRequest, nullptr);
    SetTdmEventReportHandler(87, nullptr);
    SetTdmUnreadCallEventHandler(68, nullptr);
    EXPECT_EQ(common.log, std::vector<std::string>{"CSTACallInformationEvent"});
    EXPECT_FALSE(Traced("TDM handler reached"));
}

// A consultation made 3000 ms before the route request passes its request type (13, consultation) on; one
// made 3001 ms before does not, and the request stays a classic route.
TEST_F(TdmRouteOperationTest, AConsultationPassesItsRequestTypeOnWithin3000Milliseconds) {
    // The request time and the route request's time are both in milliseconds.
    constexpr uint64_t kMade = 13'350'000'000'000ull;
    Call* original = NewActiveCall(33);
    CSTAConnectionRecord source;
    MakeConnectionIDRecord(&source, 33, "5009");
    original->SetSourceConnection(&source, "1001", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    original->SetOriginalTPRequestType(13);
    original->SetOriginalTPRequestTime(kMade);
    const struct {
        uint64_t elapsedMs;
        uint16_t expected;
    } cases[] = {{3000, 2}, {3001, 0}};
    int32_t callID = 40;
    for (const auto& c : cases) {
        Call* consult = NewActiveCall(callID++);
        consult->SetConsultationOriginalCall(original);
        EXPECT_EQ(SelectRouteOperation(consult, 0, 1, kMade + c.elapsedMs, 901), c.expected) << c.elapsedMs;
        EXPECT_EQ(consult->GetOriginalTPRequestType(), c.expected == 2 ? 13 : 0) << c.elapsedMs;
    }
}

}  // namespace tdm_routing_test_local
