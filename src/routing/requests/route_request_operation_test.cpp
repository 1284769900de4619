#include "routing/requests/route_request_operation.h"

#include <gtest/gtest.h>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "config/statistics_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"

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

// A consultation call without a request type of its own takes its original call's when that request was
// made at most 3000 ms before (times in milliseconds, as the request handlers keep them).
TEST_F(RouteRequestOperationTest, TheOriginalCallsRequestTypeCountsForThreeSeconds) {
    Call* original = NewActiveCall(35);
    CSTAConnectionRecord source;
    MakeConnectionIDRecord(&source, 35, "5009");
    original->SetSourceConnection(&source, "1001", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    constexpr uint64_t kRequestMs = 13'350'000'000'000ull;
    original->SetOriginalTPRequestType(13);
    original->SetOriginalTPRequestTime(kRequestMs);
    const struct {
        uint64_t nowMs;
        uint16_t expected;
    } cases[] = {{kRequestMs, 2}, {kRequestMs + 3000, 2}, {kRequestMs + 3001, 0}};
    int32_t callID = 40;
    for (const auto& c : cases) {
        Call* consult = NewActiveCall(callID++);
        consult->SetConsultationOriginalCall(original);
        EXPECT_EQ(SelectRouteOperation(consult, 0, 1, c.nowMs, 905), c.expected) << c.nowMs - kRequestMs;
        EXPECT_EQ(consult->GetOriginalTPRequestType(), c.expected == 2 ? 13 : 0);
    }
}

// The pending third-party invocations: a consultation made under router call key (5, 77), a transfer under
// (5, 78).
struct Invocations : RouteRequestInvocations {
    int32_t RequestTypeByPLQCallID(const RouterCallKey& key) override {
        if (key.dateOfCall != 5) return 0;
        return key.callID == 77 ? 13 : key.callID == 78 ? 51 : 0;
    }
};

// Without an original request type the invocations decide: by the routed call's router call key, else by
// the router call keys of its agent's lines, where the deciding line's call becomes the routed call's
// consultation original call and the call's digits dialed the current route.
TEST_F(RouteRequestOperationTest, TheInvocationsOfTheCallAndOfItsAgentsLinesDecideTheOperation) {
    Invocations invocations;
    SetRouteRequestInvocations(&invocations);
    peripheral_agents::InstallPeripheralAgents();
    Agent* agent = PeripheralAgents::Of(*peripheral).AddAgent("a1", 101, true);
    agent->SetExtensionNumber("2001", "SEP2001");
    Call* original = NewActiveCall(80);
    CSTAConnectionRecord at;
    MakeConnectionIDRecord(&at, 80, "2001");
    original->SetDestinationConnection(&at, "2001", -1, -1, LT_UNKNOWN, 0, CS_HOLD);
    const int32_t key[2] = {5, 77};
    agent->GetInstrument()->SetCallData(AgentConnectionID(80, "2001", 0), 2, 0, 7, false, false, true, -1,
                                        key, -1);

    Call* routed = NewActiveCall(81);
    CSTAConnectionRecord from;
    MakeConnectionIDRecord(&from, 81, "2001");
    routed->SetSourceConnection(&from, "2001", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    EXPECT_EQ(SelectRouteOperation(routed, 0, 1, 0, 902, "6000"), 2);
    EXPECT_EQ(routed->GetConsultationOriginalCall(), original);
    EXPECT_STREQ(routed->GetDigitsDialed(), "6000");

    Call* keyed = NewActiveCall(82);
    keyed->SetConsultationOriginalCall(original);
    keyed->SetRouterCallKey(RouterCallKey{5, 78}, 1);
    EXPECT_EQ(SelectRouteOperation(keyed, 0, 1, 0, 903), 1);
    keyed->SetRouterCallKey(RouterCallKey{5, 79}, 1);
    EXPECT_EQ(SelectRouteOperation(keyed, 0, 1, 0, 904), 0);

    peripheral->RemoveAllObjects();
    peripheral_agents::UninstallPeripheralAgents();
    SetRouteRequestInvocations(nullptr);
}

// Under the network-consult trace each program words the deciding request type its own way: qvo-tvl names
// the call's own request type and its key's invocation, qvo-tdm says "is" of the first and names nothing for
// the second; an agent's line is named alike.
TEST_F(RouteRequestOperationTest, TheDecidingRequestTypeIsTracedInEachProgramsWords) {
    Invocations invocations;
    SetRouteRequestInvocations(&invocations);
    GetGlobalInformation()->PeekGlobalObject()->SetTraceNCT(1);
    Call* own = NewActiveCall(90);
    own->SetOriginalTPRequestType(51);
    Call* keyed = NewActiveCall(91);
    keyed->SetRouterCallKey(RouterCallKey{5, 77}, 1);
    for (const bool tvl : {true, false}) {
        SCOPED_TRACE(tvl);
        env.settings.TVLFlavour = tvl;
        const int32_t id = tvl ? 910 : 920;
        // Neither call has a consultation original call: both end as classic routes.
        EXPECT_EQ(SelectRouteOperation(own, 0, 1, 0, id), 0);
        EXPECT_TRUE(Traced("CSTARouteRequest(" + std::to_string(id) + ") " +
                           (tvl ? "OriginalTPRequestType " : "OriginalTPRequestType is ") +
                           "CSTA_TRANSFER_CALL setting opcode = RC_OP_BLIND_TRANSFER"));
        EXPECT_EQ(SelectRouteOperation(keyed, 0, 1, 0, id + 1), 0);
        EXPECT_TRUE(Traced("CSTARouteRequest(" + std::to_string(id + 1) + ") " + (tvl ? "PLQCallID " : "") +
                           "CSTA_CONSULTATION_CALL setting opcode = RC_OP_CONSULT_CALL"));
    }
    env.settings.TVLFlavour = true;
    GetGlobalInformation()->PeekGlobalObject()->SetTraceNCT(0);
    peripheral->RemoveAllObjects();
    SetRouteRequestInvocations(nullptr);
}

// A request from a dialer port (station 7001) names the customer: the ANI of the call's consultation
// original call, which a call without ANI takes; a request from another device, or whose call has no such
// ANI, keeps its calling device.
TEST_F(RouteRequestOperationTest, ADialerPortsRequestNamesTheCustomersANI) {
    const config_rows_test::Row row = config_rows_test::Row().I32(3).I32(12).U16(5).U16(0).Str("7001");
    const uint8_t* cursor = row.bytes.data();
    config_rows::DialerPortMapConfigRecord record;
    ASSERT_TRUE(config_rows::DialerPortMapConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                             record, config_rows::DefaultRowReporter()));
    auto* map = new DialerPortMap(record, peripheral);
    ASSERT_TRUE(peripheral->GetTables().HashInDialerPortMap(map));

    Call* customer = NewActiveCall(60);
    customer->SetANI("5551234");
    Call* routed = NewActiveCall(61);
    EXPECT_EQ(RouteRequestCallingDevice(*peripheral, routed, "7001"), "7001");  // no original call
    routed->SetConsultationOriginalCall(customer);
    EXPECT_EQ(RouteRequestCallingDevice(*peripheral, routed, "7002"), "7002");
    EXPECT_EQ(RouteRequestCallingDevice(*peripheral, routed, "7001"), "5551234");
    EXPECT_STREQ(routed->GetANI(), "5551234");
    EXPECT_EQ(RouteRequestCallingDevice(*peripheral, nullptr, "7001"), "7001");
    peripheral->GetTables().UnhashDialerPortMap(map);
    delete map;
}

// The peripheral target of a route request: by the trunk group or trunk of its route data with the DNIS
// (the trunk's number kept), else by the DNIS alone when the peripheral maps targets without trunk group.
TEST_F(RouteRequestOperationTest, TheRouteDataFindsThePeripheralTarget) {
    // Network trunk group 40 holds the peripheral's trunk group 12.
    struct Groups : StatisticsTables {
        bool NetworkTrunkGroupHolds(int32_t networkTrunkGroupID, PeripheralBase&, int32_t trunkGroup,
                                    int32_t* order) override {
            *order = networkTrunkGroupID == 40 ? 12 : -1;
            return networkTrunkGroupID == 40 && trunkGroup == 12;
        }
    } groups;
    SetStatisticsTables(&groups);
    SetConfigTableLinkOffsets(*block);
    config_rows_kq::PeripheralTargetConfigRecord row;
    row.Operation = 1;
    row.PeripheralTargetID = 77;
    row.NetworkTrunkGroupID = 40;
    row.DNIS = "8001";
    PeripheralTarget* target = KQConfigTables(*block).AddPeripheralTarget(row);
    ASSERT_NE(target, nullptr);

    int32_t trunk = -1;
    EXPECT_EQ(FindRouteRequestPeripheralTarget(*peripheral, {12, 71, "8001"}, "6000", &trunk), target);
    EXPECT_EQ(trunk, -1);
    EXPECT_EQ(FindRouteRequestPeripheralTarget(*peripheral, {0, 0, "8001"}, "6000", &trunk), target);
    EXPECT_EQ(FindRouteRequestPeripheralTarget(*peripheral, {0, 0, "8009"}, "6000", &trunk), nullptr);
    FindRouteRequestPeripheralTarget(*peripheral, {345, 70, "8009"}, "6000", &trunk);
    EXPECT_EQ(trunk, 345);
    Call* routed = NewActiveCall(90);
    EXPECT_EQ(AssignRouteRequestTarget(*routed, nullptr), 0);

    KQConfigTables(*block).RemovePeripheralTarget(77);
    SetStatisticsTables(nullptr);
}

}  // namespace route_request_operation_test_local
