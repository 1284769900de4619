#include "routing/route_interface/call_model_route_calls.h"

#include <gtest/gtest.h>

#include "model/call/call_test_support.h"
#include "model/call/data/call_status.h"

namespace call_model_route_calls_test_local {

class CallModelRouteCallsTest : public call_test::CallModelTest {};

// The route interface reads a routed call of the peripheral's call model and gives it what the application's
// route select carries: variables (an empty one leaves the call's value), requery, enterprise queue time; an
// ECC image that does not load leaves the call's own.
TEST_F(CallModelRouteCallsTest, ARoutedCallIsReadAndTakesTheRouteSelect) {
    Call* call = NewActiveCall(700);
    call->SetANI("4085550100");
    call->SetDNIS("5550");
    call->SetCallerEnteredDigits("12");
    const CSTAConnectionRecord source = Connection(700, "3001", 2);
    call->GetSourceConnection().SetConnectionID(&source);
    CallModelRouteCalls calls(*peripheral);

    ASSERT_EQ(calls.FindCall(700), call);
    EXPECT_EQ(calls.FindCall(701), nullptr);
    EXPECT_EQ(calls.GetCallID(call), 700);
    EXPECT_EQ(calls.GetDNIS(call), "5550");
    EXPECT_EQ(calls.GetANI(call), "4085550100");
    EXPECT_EQ(calls.GetCED(call), "12");
    const HBFOConnection connection = calls.GetSourceConnection(call);
    EXPECT_EQ(connection.callID, 700);
    EXPECT_EQ(connection.deviceID, "3001");
    EXPECT_EQ(connection.deviceIDType, 2);
    EXPECT_EQ(calls.GetCurrentRoute(call), "");
    calls.SetCurrentRoute(call, "7000");
    EXPECT_EQ(calls.GetCurrentRoute(call), "7000");

    std::array<std::string, 10> variables;
    variables[0] = "first";
    variables[9] = std::string(50, 'x');  // cut to its 40 characters
    calls.SetPeripheralVariables(call, variables);
    variables[0] = "";
    variables[1] = "second";
    calls.SetPeripheralVariables(call, variables);
    const std::array<std::string, 10> now = calls.GetPeripheralVariables(call);
    EXPECT_EQ(now[0], "first");
    EXPECT_EQ(now[1], "second");
    EXPECT_EQ(now[9], std::string(40, 'x'));

    calls.MergeECC(call, {1, 2, 3});  // not an image
    EXPECT_TRUE(calls.GetECC(call).empty());
    EXPECT_FALSE(call->IsFlag(CallFlag::RequeryEnabled));
    calls.EnableRequery(call);
    EXPECT_TRUE(call->IsFlag(CallFlag::RequeryEnabled));
    calls.SetEnterpriseQueueTime(call, 42);
    EXPECT_EQ(call->GetEnterpriseQTime(), 42);

    // The call's KQ call id: the node's ids, the call id and the cross-reference id in its Data word.
    const CallIdSet kq = calls.GetKQCallID(call, 7, 12, 78);
    EXPECT_EQ(kq.pcid, 7);
    EXPECT_EQ(kq.rcid, 12);
    EXPECT_EQ(kq.did, 700);
    EXPECT_EQ(kq.grp, 12);
    EXPECT_EQ(kq.data, 78);
}

}  // namespace call_model_route_calls_test_local
