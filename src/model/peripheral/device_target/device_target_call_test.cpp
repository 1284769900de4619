/*
 * Runs UpdateCallAtDeviceTarget on a real Peripheral whose surroundings are doubles: Controller
 * answers for device targets, agents and router call keys, while the test calls record what is
 * done to them. Each call keeps its own text log, and the pre-call writes into the controller's
 * log, so comparing whole logs checks the order of the steps as well as their values. Make builds
 * the peripheral, files one pre-call and two calls and empties the logs last; Report then sends
 * the one report under test. Cases that change the pre-call or a call must do so between Make and
 * Report, because Make sets both up anew.
 */
#include "model/peripheral/device_target/device_target_call.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "messages/central/ecc/ecc_test_support.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "model/peripheral/calls/test_call.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"

namespace device_target_call_test_local {

using config_rows_test::Row;
using namespace peripheral_test;

// A row that does not read fails the test through EXPECT_TRUE, yet the record is still returned;
// the ASSERT macros cannot be used in a function that returns a value.
config_rows::ServiceConfigRecord DecodeService(const Row& row) {
    const uint8_t* cursor = row.bytes.data();
    config_rows::ServiceConfigRecord record;
    EXPECT_TRUE(config_rows::ServiceConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), record,
                                                       config_rows::DefaultRowReporter()));
    return record;
}

// The device targets, agents and router call keys of the controller, and the service statistics.
struct Controller : DeviceTargetPreCalls, PeripheralRealTimeData {
    // Only 9001 is a device target. Other IDs, such as the 0 and 9002 used below, get the default
    // answer and so lead to the search by agent or to no pre-call.
    DeviceTargetAgent DeviceTargetOf(Peripheral&, int32_t networkTargetID) override {
        return networkTargetID == 9001 ? target : DeviceTargetAgent{};
    }
    // Only agent 600 has an instrument. Agent 601 gets the default answer, which is how a pre-call
    // can be found while its agent stays unknown.
    PeripheralAgentInstrument AgentOf(Peripheral&, int32_t agentSkillTargetID) override {
        return agentSkillTargetID == 600 ? agent : PeripheralAgentInstrument{};
    }
    // Finds nothing until a test sets byAgent. Agent and key must then both match, so a report for
    // agent 600 with sequence number 78 would still miss the pre-call of key 150001-77.
    PeripheralPreRoutedCall* FindByAgent(Peripheral&, int32_t, int32_t agentSkillTargetID,
                                         const RouterCallKey& key) override {
        return byAgent != nullptr && byAgent->GetAgentSkillTargetID() == agentSkillTargetID &&
                       byAgent->GetRouterCallKey() == key
                   ? byAgent
                   : nullptr;
    }
    // Logs the key as day and call ID, then the pre-call's own sequence number: 150001-77,3.
    void RegisterRouterCallKey(Peripheral&, const RouterCallKey& key, int32_t sequence) override {
        log.push_back("RegisterRouterCallKey(" + std::to_string(key.dateOfCall) + "-" +
                      std::to_string(key.callID) + "," + std::to_string(sequence) + ")");
    }
    // Names the service by its peripheral number, so "service 8" shows that the service with skill
    // target ID 900 was resolved to its configured row.
    void AddToServiceElement(Peripheral&, ServicePerform& service, int32_t element, int32_t delta) override {
        log.push_back("service " + std::to_string(service.GetPeripheralNumber()) + " element " +
                      std::to_string(element) + " +" + std::to_string(delta));
    }
    // A found device target with agent 600 at extension 4001, the extension of the second call.
    // The agent's instrument below has the same extension, so both ways of matching lead to that
    // call.
    DeviceTargetAgent target{true, true, 600, std::string("4001")};
    PeripheralAgentInstrument agent{true, std::string("4001")};
    // Points at the fixture's pre-call and is not owned. Make assigns the pre-call in place, so
    // the pointer stays good across a rebuild, and Make does not reset it.
    PeripheralPreRoutedCall* byAgent = nullptr;
    std::vector<std::string> log;
};

// Peripheral 5000 with route 70 (service 900, peripheral number 8), a pre-call of router call key
// 150001-77 (sequence 3) for network target 9001, and two calls of call ID 31: the first at extension 4002,
// the second at 4001.
class DeviceTargetCallTest : public PeripheralFixture {
  protected:
    // The global object must exist before its trace flags can be set. Both flags start at 1, so a
    // test that expects silence has to turn them off.
    void SetUp() override {
        PeripheralFixture::SetUp();
        SetDeviceTargetPreCalls(&controller);
        SetPeripheralRealTimeData(&controller);
        GetGlobalInformation()->CreateGlobalObject();
        GetGlobalInformation()->PeekGlobalObject()->SetDisplayRouteMsg(1);
        GetGlobalInformation()->PeekGlobalObject()->SetTracePeriphVars(1);
        Make(30);
    }
    // Undoes SetUp in reverse order. The peripheral goes first, while the doubles and the global
    // object are still there, and the installed pointers are set to null before the controller
    // they point at is destroyed.
    void TearDown() override {
        Clear();
        GetGlobalInformation()->DestroyGlobalObject();
        SetPeripheralRealTimeData(nullptr);
        SetDeviceTargetPreCalls(nullptr);
        PeripheralFixture::TearDown();
    }
    // The calls and the pre-call are fixture members that the peripheral only files. They have to
    // leave its tables before it is destroyed and before Make overwrites them. On the first Make
    // there is no peripheral and nothing to do.
    void Clear() {
        if (!peripheral) return;
        for (auto* call : {&first, &second}) {
            // Only a call still marked active is hashed out.
            if (call->active) peripheral->Calls().HashOutActiveCall(*call);
        }
        // Also runs after a successful report, when the pre-call has already left the pending
        // list.
        peripheral->Calls().RemovePendingPreRoutedCall(preCall);
        peripheral->RemoveAllObjects();
        peripheral.reset();
    }
    // May be called repeatedly in a test, once per case. It renews the peripheral, the pre-call
    // and the calls, but the controller's answers and the trace flags carry over, so a case must
    // set those it depends on.
    void Make(int32_t clientType) {
        Clear();
        peripheral = std::make_unique<Peripheral>(5000, "PR1", clientType);
        config_rows_kq::RouteConfigRecord route;
        route.Operation = 1;
        route.RouteID = 70;
        // 900 ties three things together: this route, the service row below and the pre-call's
        // service.
        route.ServiceSkillTargetID = 900;
        route.SkillTargetID = 900;
        route.SkillTargetType = 2;
        peripheral->ConfigureRouteTable(route, nullptr);
        Row row;
        // The values are written in the order in which the record is read, so none may be moved or
        // left out. 900 is the skill target ID and 8 the peripheral number that later appears in
        // AssignTargetAfterConnection(70,8,12).
        row.I32(900).I32(8).I32(0).I32(-1).U8(0).U8(0).U16(5000).U16(0).I32(1).U8(0).U8(0);
        row.Str("").Str("").Str("").Str("").Str("");
        ApplyServiceRow(peripheral->GetTables(), nullptr, *peripheral, 5000, DecodeService(row));
        preCall = calls_test::TestPreRoutedCall{};
        preCall.targetID = preCall.networkTargetID = 9001;
        preCall.key = RouterCallKey{150001, 77};
        // Not the number a report carries: Report's sequence is matched with the 77 of the key,
        // while this 3 is what gets registered with the key.
        preCall.sequence = 3;
        preCall.routeID = 70;
        preCall.agent = 600;
        // Sharing the controller's log puts the release to the pool in one sequence with the key
        // registration and the service count.
        preCall.events = &controller.log;
        preCall.extra.ani = "5551234";
        preCall.extra.xrefID = 17;
        preCall.extra.peripheralVariables[0] = "pv1";
        // Three bytes, hence ECCSize=3 in the arrival trace; they do not load as expanded call
        // variables.
        preCall.extra.expandedCallContext = {1, 2, 3};
        // Above 0, so the start time moves back and the service is counted unless a case sets it
        // to 0.
        preCall.extra.networkQueueTime = 12;
        preCall.extra.serviceSkillTargetID = 900;
        preCall.extra.callTypeID = 44;
        preCall.extra.invokeID = 5;
        preCall.extra.dialogID = 81;
        peripheral->Calls().AddPendingPreRoutedCall(preCall);
        first = calls_test::TestCall(31, &peripheral->Calls());
        second = calls_test::TestCall(31, &peripheral->Calls());
        // The call at the wrong extension is filed first, so a match by call ID alone would pick
        // it and fail the tests.
        first.destinationAgentExtension = "4002";
        second.destinationAgentExtension = "4001";
        peripheral->Calls().AddActiveCall(&first);
        peripheral->Calls().AddActiveCall(&second);
        // Filing may already have written to the logs; emptying them here leaves only what the
        // report causes.
        first.log.clear();
        second.log.clear();
        controller.log.clear();
    }
    // The defaults make a full match. Day 150001 and sequence 77 together form the router call key
    // of the pre-call.
    void Report(int32_t networkTargetID = 9001, int32_t agent = 600, int32_t sequence = 77) {
        UpdateCallAtDeviceTarget(*peripheral, networkTargetID, 31, agent, 150001, sequence);
    }
    bool PreCallPending() const { return peripheral->Calls().FindPendingPreRoutedCall(9001) != nullptr; }

    Controller controller;
    std::unique_ptr<Peripheral> peripheral;
    calls_test::TestPreRoutedCall preCall;
    calls_test::TestCall first, second;
};

// The matched call takes the router data in order; the pre-call leaves and goes back to the pool; the
// route's service counts the network-queued call once.
TEST_F(DeviceTargetCallTest, ThePreCallsRouterDataMovesOntoTheCallAtTheDeviceTarget) {
    Report();
    EXPECT_TRUE(first.log.empty());
    // Client type 30 is no call manager and the call has no kept type, so the type becomes 2. The
    // 12 of queue time moves the start time, goes into the assignment with route 70 and service
    // number 8, and is set as network queue time; 9001, 44 and 5 are network target, call type and
    // invoke ID.
    EXPECT_EQ(second.log,
              (std::vector<std::string>{"SetDeviceTargetCallType(2)", "TakeRouterData(route 70)",
                                        "MoveStartTimeBack(12)", "AssignTargetAfterConnection(70,8,12)",
                                        "SetNetworkQueueTime(12)", "SetPreCallTarget(9001,44,5)"}));
    EXPECT_EQ(second.routerData.ani, "5551234");
    EXPECT_EQ(second.routerData.peripheralVariables[0], "pv1");
    EXPECT_EQ(second.routerData.expandedCallContext, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(second.routerData.dialogID, 81);
    EXPECT_EQ(second.routerData.key, (RouterCallKey{150001, 77}));
    EXPECT_EQ(controller.log, (std::vector<std::string>{"RegisterRouterCallKey(150001-77,3)",
                                                        "service 8 element 16 +1", "ReleaseToPool(9001)"}));
    EXPECT_FALSE(PreCallPending());
    EXPECT_TRUE(
        Traced("PROCESS_DEVICE_TARGET_CALL_ARRIVAL(MATCH AFTER CALL ESTABLISHED): RCID=65535 CID=31 "
               "ANI=5551234 XrefID=17 RouteID=70 NetworkTargetID=9001 PeriphActive=T ECCSize=3"));
    // Only the first variable is filled; the second is still named, with nothing after its equals
    // sign.
    EXPECT_TRUE(Traced("PV1=pv1 PV2= "));
}

// qvo-tdm's texts of the arrival name the call id in full after a dash.
TEST_F(DeviceTargetCallTest, TheArrivalTracesTakeTheTdmTextsInTheTdmProgram) {
    env.settings.TVLFlavour = false;
    Report();
    EXPECT_TRUE(
        Traced("PROCESS_DEVICE_TARGET_CALL_ARRIVAL(MATCH AFTER CALL ESTABLISHED)-RCID=65535 CallID=31 "
               "ANI=5551234 XrefID=17 RouteID=70 NetworkTargetID=9001 PeriphActive=T ECCSize=3"));
    // The other program's text has a colon after the bracket and must not appear beside the dash
    // form.
    EXPECT_FALSE(Traced("PROCESS_DEVICE_TARGET_CALL_ARRIVAL(MATCH AFTER CALL ESTABLISHED): RCID="));
}

// With ECC tracing on, the router's expanded call variables of the arriving call are traced as a table under
// the arrival's name; without the flag, without bindata or with bindata that does not load, they are not.
TEST_F(DeviceTargetCallTest, TheRoutersExpandedCallVariablesAreTracedWithTheArrival) {
    const std::vector<uint8_t> bindata = ecc_test::AccountBindata("A-1");
    // With empty bindata the cases that expect a table could not show anything.
    ASSERT_FALSE(bindata.empty());
    const std::string table =
        "PROCESS_DEVICE_TARGET_CALL_ARRIVAL:\nName                           Type        Index    Value"
        "\nAccount                        Scalar               A-1";
    struct Case {
        int32_t eccFlag;
        int32_t variablesFlag;
        bool valid;
        int expected;
    };
    // The second case shows that the table does not need the peripheral-variable flag, the third
    // that this flag alone does not bring it.
    const Case cases[] = {{1, 1, true, 1}, {1, 0, true, 1}, {0, 1, true, 0}, {1, 1, false, 0}};
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: 101 means ECC flag on, variable
        // flag off, valid bindata.
        SCOPED_TRACE(c.eccFlag * 100 + c.variablesFlag * 10 + (c.valid ? 1 : 0));
        Make(30);
        GetGlobalInformation()->PeekGlobalObject()->SetTraceECCVars(c.eccFlag);
        GetGlobalInformation()->PeekGlobalObject()->SetTracePeriphVars(c.variablesFlag);
        preCall.extra.expandedCallContext = c.valid ? bindata : std::vector<uint8_t>{1, 2, 3};
        // Traces of earlier cases still count, so only the difference over this report is
        // compared. The second count uses the heading alone and would also catch a table with
        // other contents.
        const int before = TraceCount(table);
        const int any = TraceCount("PROCESS_DEVICE_TARGET_CALL_ARRIVAL:\n");
        Report();
        EXPECT_EQ(TraceCount(table) - before, c.expected);
        EXPECT_EQ(TraceCount("PROCESS_DEVICE_TARGET_CALL_ARRIVAL:\n") - any, c.expected);
    }
    // The variables are removed through a static function and not by the fixture, so the test
    // clears them itself.
    ecc::ECCConfigManagement::DeleteAllVariables();
}

// What differs by the peripheral and the call: a call manager adds the queue time and keeps the call
// type; a call of a kept type keeps it; no network queue time moves nothing and counts nothing.
TEST_F(DeviceTargetCallTest, CallManagersCallTypesAndQueueTimes) {
    struct Case {
        const char* name;
        int32_t clientType, callType, queueTime;
        std::vector<std::string> log;
        std::vector<std::string> controllerLog;
    };
    // Type 0 would become 2 on another peripheral, but a call manager leaves it and adds the queue
    // time instead of setting it. Type 27 is the lower end of the kept range 27 to 37. Type 3 is
    // not kept and becomes 2; with queue time 0 the assignment still receives the 0, while the
    // start time, the queue time and the service count are left alone.
    const Case cases[] = {
        {"call manager",
         51,
         0,
         12,
         {"TakeRouterData(route 70)", "MoveStartTimeBack(12)", "AssignTargetAfterConnection(70,8,12)",
          "AddToQueueTime(12)", "SetPreCallTarget(9001,44,5)"},
         {"RegisterRouterCallKey(150001-77,3)", "service 8 element 16 +1", "ReleaseToPool(9001)"}},
        {"kept call type 27",
         30,
         27,
         12,
         {"TakeRouterData(route 70)", "MoveStartTimeBack(12)", "AssignTargetAfterConnection(70,8,12)",
          "SetNetworkQueueTime(12)", "SetPreCallTarget(9001,44,5)"},
         {"RegisterRouterCallKey(150001-77,3)", "service 8 element 16 +1", "ReleaseToPool(9001)"}},
        {"no network queue time",
         30,
         3,
         0,
         {"SetDeviceTargetCallType(2)", "TakeRouterData(route 70)", "AssignTargetAfterConnection(70,8,0)",
          "SetPreCallTarget(9001,44,5)"},
         {"RegisterRouterCallKey(150001-77,3)", "ReleaseToPool(9001)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.clientType);
        second.callType = c.callType;
        preCall.extra.networkQueueTime = c.queueTime;
        Report();
        EXPECT_EQ(second.log, c.log);
        EXPECT_EQ(controller.log, c.controllerLog);
    }
}

// Each way the report finds no pre-call, no extension or no call: the trace, and nothing changes.
TEST_F(DeviceTargetCallTest, ReportsThatMatchNothingChangeNothing) {
    struct Case {
        const char* name;
        int32_t networkTargetID, agent, sequence;
        DeviceTargetAgent target;
        PeripheralAgentInstrument agentAnswer;
        const char* trace;
    };
    const DeviceTargetAgent withAgent{true, true, 600, std::string("4001")};
    // The cases stop at successively later steps. The second misses in every way: 9002 is no
    // device target, agent 0 is below 1 and so is not searched for, and 78 is not the key's
    // number. The third and last have a pre-call but no call to match, and both end in the "is not
    // found" trace.
    const Case cases[] = {
        {"sequence number 0",
         9001,
         600,
         0,
         withAgent,
         {},
         "Peripheral::UpdateCallAtDeviceTarget.1 - No Pre_Call_Ind for CallID:31 at DeviceTargetID:9001."},
        {"another key, unknown target and agent",
         9002,
         0,
         78,
         withAgent,
         {},
         "Peripheral::UpdateCallAtDeviceTarget - No Pre_Call_Ind for CallID:31 at DeviceTargetID:9002."},
        {"device target without agent",
         9001,
         600,
         77,
         {true, false, -1, std::nullopt},
         {},
         "Peripheral::UpdateCallAtDeviceTarget - CallID:31 at DeviceTargetID:9001 is not found."},
        {"agent without extension",
         9001,
         600,
         77,
         {true, true, 600, std::nullopt},
         {},
         "Peripheral::UpdateCallAtDeviceTarget - AgentID:600 on PID:5000 is not logged into a valid "
         "extension."},
        {"extension of no call",
         9001,
         600,
         77,
         {true, true, 600, std::string("4003")},
         {},
         "Peripheral::UpdateCallAtDeviceTarget - CallID:31 at DeviceTargetID:9001 is not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(30);
        // Set for each case because Make leaves the controller's answers as the case before left
        // them.
        controller.target = c.target;
        controller.agent = c.agentAnswer;
        Report(c.networkTargetID, c.agent, c.sequence);
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_TRUE(second.log.empty());
        EXPECT_TRUE(controller.log.empty());
        // A report that matches nothing must leave the pre-call filed for a later one.
        EXPECT_TRUE(PreCallPending());
    }
}

// Without a device target the pre-call is found by agent and router call key, and the agent's instrument
// is the extension to match; a pre-call of an agent the peripheral does not know matches nothing.
TEST_F(DeviceTargetCallTest, WithoutADeviceTargetTheAgentsInstrumentMatches) {
    controller.byAgent = &preCall;
    // Network target 0 names no device target, so the pre-call comes from FindByAgent and the
    // extension 4001 from AgentOf.
    Report(0, 600);
    // As many steps as in the match through the device target.
    EXPECT_EQ(second.log.size(), 6u);
    EXPECT_FALSE(PreCallPending());

    Make(30);
    controller.byAgent = &preCall;
    preCall.agent = 601;  // a pre-call of an agent the peripheral does not know
    // FindByAgent accepts 601 because the pre-call now carries it; the report then stops at
    // AgentOf, before any call is touched.
    Report(0, 601);
    EXPECT_TRUE(
        Traced("Peripheral::UpdateCallAtDeviceTarget - Neither a Device Target nor an agent is found on "
               "PID:5000."));
    EXPECT_TRUE(second.log.empty());
    EXPECT_TRUE(PreCallPending());

    // Without the trace flags nothing is traced.
    Make(30);
    GetGlobalInformation()->PeekGlobalObject()->SetDisplayRouteMsg(0);
    const int before = TraceCount("No Pre_Call_Ind");
    // Sequence 0 is the report that traces "No Pre_Call_Ind" when the flag is on.
    Report(9001, 600, 0);
    EXPECT_EQ(TraceCount("No Pre_Call_Ind"), before);
}

}  // namespace device_target_call_test_local
