#include "routing/route_request_operation.h"

#include <gtest/gtest.h>

#include "model/call/call_test_support.h"

namespace route_request_operation_test_local {

class RouteRequestOperationTest : public call_test::CallModelTest {};

// The operation of a request: the route request type names it, the third-party request that made the
// routed call may change it, and the checks fall back to a classic route.
TEST_F(RouteRequestOperationTest, TheRoutedCallsRequestAndItsOriginalDecideTheOperation) {
    EXPECT_EQ(RouteOperationFromRequestType(32), 1);
    EXPECT_EQ(RouteOperationFromRequestType(51), 2);
    EXPECT_EQ(RouteOperationFromRequestType(59), 3);
    EXPECT_EQ(RouteOperationFromRequestType(60), 0);

    Call* original = NewActiveCall(33);
    CSTAConnectionRecord source;
    MakeConnectionIDRecord(&source, 33, "5009");
    original->SetSourceConnection(&source, "1001", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    Call* lonely = NewActiveCall(11);
    Call* consult = NewActiveCall(12);
    consult->SetConsultationOriginalCall(original);
    Call* agentless = NewActiveCall(14);
    agentless->SetConsultationOriginalCall(NewActiveCall(34));
    const struct {
        const char* name;
        Call* call;
        int32_t tpType;  // the call's original third-party request type
        uint16_t operation;
        int32_t ctiServers;
        uint16_t expected;
    } cases[] = {
        {"no call", nullptr, 0, 1, 1, 0},
        {"no consultation original call", lonely, 0, 2, 1, 0},
        {"blind transfer", consult, 0, 1, 1, 1},
        {"consultation request", consult, 13, 0, 1, 2},
        {"conference request", consult, 11, 0, 1, 2},
        {"transfer request", consult, 51, 2, 1, 1},
        {"the third operation keeps its own", consult, 51, 3, 1, 3},
        {"no CTI server", consult, 51, 0, 0, 0},
        {"consult without agent data", agentless, 13, 0, 1, 0},
        {"blind transfer without agent data", agentless, 51, 0, 1, 1},
    };
    for (const auto& c : cases) {
        if (c.call != nullptr) c.call->SetOriginalTPRequestType(c.tpType);
        EXPECT_EQ(SelectRouteOperation(c.call, c.operation, c.ctiServers, 0, 901), c.expected) << c.name;
    }
}

}  // namespace route_request_operation_test_local
