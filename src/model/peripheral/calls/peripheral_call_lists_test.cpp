#include "model/peripheral/calls/peripheral_call_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/test_peripheral_test_support.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/test_call.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"

namespace peripheral_call_lists_test_local {

using calls_test::TestCall;
using calls_test::TestPreRoutedCall;

struct AgentNumbers : CallListServices {
    // Agents by peripheral number → skill target ID.
    std::map<std::string, int32_t> agents;
    bool FindAgentSkillTargetID(PeripheralBase&, const std::string& number, int32_t* id) override {
        auto found = agents.find(number);
        if (found == agents.end()) return false;
        *id = found->second;
        return true;
    }
};
struct CallsInProgress : CallsInProgressStatistics {
    std::vector<std::pair<int32_t, int32_t>> changes;  // (mrd, delta)
    void AddToCallsInProgress(PeripheralBase&, int32_t mrd, int32_t delta) override {
        changes.emplace_back(mrd, delta);
    }
};

class CallListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetCallListServices(&services);
        SetCallsInProgressStatistics(&inProgress);
        saved = QtfTraceSink();
        QtfTraceSink() = [this](uint32_t, const std::string& text) { traces.push_back(text); };
    }
    void TearDown() override {
        QtfTraceSink() = saved;
        SetCallListServices(nullptr);
        SetCallsInProgressStatistics(nullptr);
    }
    void Make(int32_t clientType) {
        peripheral = std::make_unique<TestPeripheral>(7, "P7", clientType);
        lists = std::make_unique<PeripheralCallLists>(*peripheral);
    }
    bool Traced(const std::string& part) const {
        for (const auto& t : traces) {
            if (t.find(part) != std::string::npos) return true;
        }
        return false;
    }

    AgentNumbers services;
    CallsInProgress inProgress;
    QtfTraceSinkFn saved;
    std::vector<std::string> traces;
    std::unique_ptr<TestPeripheral> peripheral;
    std::unique_ptr<PeripheralCallLists> lists;
};

// The counters of the four places and the holder bits, after each step of one call's journey.
TEST_F(CallListsTest, CallMovesBetweenTheTablesWithItsHolderBitAndCounters) {
    Make(3);
    TestCall call(300, lists.get());
    ConnectionKey connection{300, "5001", 0};
    call.destination = connection;
    call.hasDestinationAgent = true;
    call.destinationAgent = "1001";
    struct Step {
        const char* name;
        std::function<void()> run;
        int32_t holders, calls, cleared, wrapup, rna;
    };
    const std::string agent = "1001";
    const Step steps[] = {
        {"active", [&] { lists->AddActiveCall(&call); }, 0x10, 1, 0, 0, 0},
        {"cleared", [&] { lists->AddPendingClearedCall(&call, connection, agent.c_str()); }, 0x20, 0, 1, 0,
         0},
        {"wrap-up", [&] { lists->AddPendingWrapupDataCall(&call, connection, agent.c_str()); }, 0x40, 0, 0, 1,
         0},
        {"list 0", [&] { lists->AddPendingRNAAbortCall(&call); }, 0x01, 0, 0, 0, 1},
        {"active again", [&] { lists->AddActiveCall(&call); }, 0x10, 1, 0, 0, 0},
        {"removed", [&] { EXPECT_TRUE(lists->RemoveActiveCall(&call)); }, 0, 0, 0, 0, 0},
    };
    for (const Step& step : steps) {
        step.run();
        SCOPED_TRACE(step.name);
        EXPECT_EQ(call.holders, step.holders);
        EXPECT_EQ(lists->GetNumCalls(), step.calls);
        EXPECT_EQ(lists->GetNumClearedCalls(), step.cleared);
        EXPECT_EQ(lists->GetNumWrapupDataCalls(), step.wrapup);
        EXPECT_EQ(lists->GetNumPendingRNAAbortCalls(), step.rna);
        EXPECT_EQ(call.active, step.calls == 1);
        EXPECT_EQ(call.cleared, step.cleared == 1);
        EXPECT_EQ(call.wrapup, step.wrapup == 1);
        EXPECT_EQ(call.rnaBit, step.rna == 1);
    }
    EXPECT_TRUE(call.tcdRNA);  // left set by list 0; only the status bit goes with the list
    EXPECT_FALSE(lists->RemoveActiveCall(&call));
    EXPECT_TRUE(Traced("Call 300 is not on Peripheral 7 Active Call Hash Table"));
}

// An agent taken off a call unfiles the pending cleared (wrap-up-data) call of the call's destination
// connection and agent, or of its source when the destination has no call ID; a call whose connection took
// another call ID after it was filed is not found by it and leaves all the same; another agent's call stays.
TEST_F(CallListsTest, RemovingTheMatchingPendingCallOfAnAgent) {
    Make(3);
    struct Case {
        const char* name;
        bool wrapup;
        bool bySource;        // the destination has no call ID: the source side names the call
        bool movedAfterward;  // the call's connection changed after it was filed
    };
    const Case cases[] = {
        {"cleared by destination", false, false, false}, {"cleared by source", false, true, false},
        {"cleared after a move", false, false, true},    {"wrap-up by destination", true, false, false},
        {"wrap-up by source", true, true, false},        {"wrap-up after a move", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCall call(400, lists.get());
        TestCall other(400, lists.get());
        const ConnectionKey kept{400, "5001", 0};
        const ConnectionKey otherKept{400, "5002", 0};
        if (c.bySource) {
            call.source = kept;
            call.sourceAgent = "1001";
            call.hasSourceAgent = true;
            call.destination = {-1, "", 0};
        } else {
            call.destination = kept;
            call.destinationAgent = "1001";
            call.hasDestinationAgent = true;
        }
        other.destination = otherKept;
        other.destinationAgent = "1002";
        other.hasDestinationAgent = true;
        auto file = [&](TestCall& x, const ConnectionKey& key, const char* agent) {
            if (c.wrapup) {
                ASSERT_EQ(lists->AddPendingWrapupDataCall(&x, key, agent), 0);
            } else {
                ASSERT_EQ(lists->AddPendingClearedCall(&x, key, agent), 0);
            }
        };
        file(call, kept, "1001");
        file(other, otherKept, "1002");
        // Another call ID puts the connection in another bucket than the one the call is filed in.
        if (c.movedAfterward) call.destination = {9400, "5009", 0};
        if (c.wrapup) {
            lists->RemoveMatchingWrapupDataCall(call);
            EXPECT_EQ(lists->GetNumWrapupDataCalls(), 1);
            EXPECT_FALSE(call.wrapup);
            EXPECT_TRUE(other.wrapup);
            EXPECT_EQ(lists->FindWrapupDataCallByConnectionIDObj(otherKept, "1002"), &other);
            lists->RemoveMatchingWrapupDataCall(other);
        } else {
            lists->RemoveMatchingClearedCall(call);
            EXPECT_EQ(lists->GetNumClearedCalls(), 1);
            EXPECT_FALSE(call.cleared);
            EXPECT_TRUE(other.cleared);
            EXPECT_EQ(lists->FindClearedCallByConnectionIDObj(otherKept, "1002"), &other);
            lists->RemoveMatchingClearedCall(other);
        }
        EXPECT_EQ(call.holders, 0);
        EXPECT_EQ(other.holders, 0);
        EXPECT_EQ(lists->GetNumClearedCalls() + lists->GetNumWrapupDataCalls(), 0);
    }
}

TEST_F(CallListsTest, RefusedFilingsLeaveTheCallWhereItWas) {
    Make(3);
    TestCall invalid(-1, lists.get());
    lists->AddActiveCall(&invalid);
    EXPECT_EQ(lists->GetNumCalls(), 0);
    EXPECT_TRUE(Traced("Invalid Call ID -1 on Peripheral 7"));

    TestCall call(12, lists.get());
    lists->AddActiveCall(&call);
    lists->AddActiveCall(&call);
    EXPECT_EQ(lists->GetNumCalls(), 1);
    EXPECT_TRUE(Traced("Call 12 already on Peripheral 7 Active Call Hash Table"));

    // Held by another holder (a trunk) and not by a matrix, trunk or conference: refused everywhere.
    TestCall held(13, lists.get());
    held.holders = kCallHolderTrunk;
    lists->AddActiveCall(&held);
    EXPECT_EQ(lists->AddPendingClearedCall(&held, {13, "x", 0}, nullptr), 0);
    lists->AddPendingRNAAbortCall(&held);
    EXPECT_EQ(held.holders, kCallHolderTrunk);
    EXPECT_EQ(lists->GetNumCalls(), 1);
    EXPECT_EQ(lists->GetNumClearedCalls(), 0);
    EXPECT_EQ(lists->GetNumPendingRNAAbortCalls(), 0);
    EXPECT_TRUE(Traced("Peripheral::AddActiveCall - Call 13("));
    EXPECT_TRUE(Traced("already associated with these list 8 on Peripheral 7"));
    // Held by a matrix: the call may move.
    held.heldByMatrix = true;
    lists->AddActiveCall(&held);
    EXPECT_EQ(lists->GetNumCalls(), 2);
}

// Client type 47 does not count voice calls in progress when they become active, yet every call that
// leaves the active table subtracts one.
TEST_F(CallListsTest, CallsInProgressFollowTheClientTypeAndShadowData) {
    struct Case {
        int32_t clientType, mrd;
        bool shadow;
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    const Case cases[] = {
        {3, 1, false, {{1, 1}, {1, -1}}},
        {47, 1, false, {{1, -1}}},
        {47, 2, false, {{2, 1}, {2, -1}}},
        {3, 1, true, {}},
    };
    for (const Case& c : cases) {
        Make(c.clientType);
        inProgress.changes.clear();
        TestCall call(40, lists.get());
        call.mrd = c.mrd;
        call.shadow = c.shadow;
        lists->AddActiveCall(&call);
        lists->RemoveActiveCall(&call);
        EXPECT_EQ(inProgress.changes, c.expected) << c.clientType << " mrd " << c.mrd;
    }
}

// A second cleared call for one agent and connection: which of the two stays depends on whether each
// has a valid destination connection.
TEST_F(CallListsTest, SecondClearedCallForOneAgentAndConnection) {
    struct Case {
        int32_t clientType;
        bool oldValid, newValid;
        int32_t result;
        bool olderEnded, newFiled;
        int32_t olderHint, newHint;
        const char* trace;
    };
    const Case cases[] = {
        {30, true, true, 0, true, true, 6, 0,
         "(DEST!TermExistingCall) - CallID 2 for Agent /1001 on peripheral 7"},
        {3, true, true, 0, true, true, 0, 0, "(DEST!TermExistingCall)"},
        {30, true, false, 1, false, false, 4, 6, "(DEST!TermNewCall) - CallID 2"},
        {3, true, false, 1, false, false, 6, 6, "(DEST!TermNewCall)"},
        {52, false, true, 0, true, true, 6, 0, "(SOURCE!TermNewCall)"},
        {54, false, false, 0, true, true, 0, 0, "(SOURCE!TermNewCall)"},
    };
    for (const Case& c : cases) {
        Make(c.clientType);
        traces.clear();
        const ConnectionKey connection{2, "5001", 0};
        const std::string agent = "1001";
        TestCall older(1, lists.get()), newer(2, lists.get());
        for (TestCall* call : {&older, &newer}) {
            call->hasDestinationAgent = true;
            call->destinationAgent = agent;
        }
        older.destination = c.oldValid ? connection : ConnectionKey{-1, "5001", 0};
        newer.destination = c.newValid ? ConnectionKey{2, "5002", 0} : ConnectionKey{-1, "", 0};
        older.hint = 6;
        newer.hint = 4;
        // The older call is filed under the connection it cleared on.
        older.source = connection;
        older.hasSourceAgent = true;
        older.sourceAgent = agent;
        older.callID = 2;
        ASSERT_EQ(lists->AddPendingClearedCall(&older, connection, agent.c_str()), 0);
        ASSERT_EQ(lists->GetNumClearedCalls(), 1);
        if (c.olderHint == 0) older.hint = 0;  // the case checks only whether the hint became 6
        EXPECT_EQ(lists->AddPendingClearedCall(&newer, connection, agent.c_str()), c.result) << c.trace;
        EXPECT_EQ(!older.log.empty(), c.olderEnded) << c.trace;
        EXPECT_EQ(newer.cleared, c.newFiled) << c.trace;
        EXPECT_EQ(older.hint, c.olderHint) << c.trace;
        if (c.result == 1) {
            EXPECT_EQ(newer.hint, c.newHint) << c.trace;
        }
        EXPECT_TRUE(Traced(c.trace)) << c.trace;
        // Either the older call was ended (unfiled) and the new one filed, or the older one stays alone.
        EXPECT_EQ(lists->GetNumClearedCalls(), 1) << c.trace;
    }
}

TEST_F(CallListsTest, AnOlderWrapupDataCallOfTheAgentExpiresAtOnce) {
    Make(3);
    const ConnectionKey connection{9, "5001", 0};
    const std::string agent = "1001";
    TestCall older(9, lists.get()), newer(9, lists.get());
    for (TestCall* call : {&older, &newer}) {
        call->destination = connection;
        call->hasDestinationAgent = true;
        call->destinationAgent = agent;
    }
    EXPECT_EQ(lists->AddPendingWrapupDataCall(&older, connection, agent.c_str()), 0);
    EXPECT_EQ(lists->AddPendingWrapupDataCall(&newer, connection, agent.c_str()), 0);
    EXPECT_EQ(older.log, std::vector<std::string>{"WrapupDataTimeout"});
    EXPECT_FALSE(older.wrapup);
    EXPECT_TRUE(newer.wrapup);
    EXPECT_EQ(lists->GetNumWrapupDataCalls(), 1);
    EXPECT_TRUE(Traced(
        "Forcing expiration of WrapupData delay for previous callID 9 for Agent /1001 on peripheral 7."));
    EXPECT_EQ(lists->AddPendingWrapupDataCall(&newer, {-1, "", 0}, agent.c_str()), 1);
    EXPECT_EQ(lists->AddPendingWrapupDataCall(nullptr, connection, agent.c_str()), 1);
}

// A freed call still filed is unlinked and no longer counted in the table it was in.
TEST_F(CallListsTest, DeadCallLowersTheCounterOfItsOwnTable) {
    Make(3);
    TestCall a(5, lists.get()), b(5 + 257, lists.get()), c(5, lists.get()), d(6, lists.get());
    lists->AddActiveCall(&a);
    lists->AddActiveCall(&b);
    c.destination = {5, "x", 0};
    c.hasDestinationAgent = true;
    c.destinationAgent = "1";
    const std::string agent = "1";
    lists->AddPendingClearedCall(&c, c.destination, agent.c_str());
    lists->AddPendingRNAAbortCall(&d);
    lists->RemoveReferenceToDeadCall(a);
    EXPECT_EQ(lists->GetNumCalls(), 1);
    EXPECT_EQ(lists->GetNumClearedCalls(), 1);
    EXPECT_EQ(lists->FindCall(5), nullptr);
    EXPECT_EQ(lists->FindCall(262), &b);
    lists->RemoveReferenceToDeadCall(c);
    EXPECT_EQ(lists->GetNumClearedCalls(), 0);
    EXPECT_EQ(lists->GetNumCalls(), 1);
    EXPECT_TRUE(Traced("Peripheral::RemoveReferenceToDeadCall - PeripheralID=7 CallID=5"));
    EXPECT_TRUE(Traced("HashedClearedCallObject="));
    lists->RemoveReferenceToDeadCall(d);
    EXPECT_EQ(lists->GetNumPendingRNAAbortCalls(), 0);
    // A call object that is flagged but not in its bucket changes nothing.
    TestCall stray(5, lists.get());
    stray.active = true;
    lists->RemoveReferenceToDeadCall(stray);
    EXPECT_EQ(lists->GetNumCalls(), 1);
}

TEST_F(CallListsTest, NetworkConsultCallIDsFollowTheClientTypeRuleAndNeverCollide) {
    struct Case {
        int32_t clientType, seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 5, 0x40000005u},  {12, 0x40000005, 5u}, {3, 5, 0x80000005u},
        {3, -5, 0x7FFFFFFBu}, {1, -5, 0x7FFFFFFBu},
    };
    for (const Case& c : cases) {
        Make(c.clientType);
        EXPECT_EQ(static_cast<uint32_t>(lists->GetNewNCTCallID(c.seed)), c.expected)
            << c.clientType << " " << c.seed;
    }
    // Seed 0 draws; two peripherals with the same generator state draw the same IDs.
    Make(3);
    PeripheralCallLists other(*peripheral);
    const int32_t first = lists->GetNewNCTCallID(0);
    EXPECT_EQ(other.GetNewNCTCallID(0), first);
    EXPECT_NE(first, 0);
    EXPECT_NE(first, -1);
    // An active call with the candidate's ID pushes the draw on, away from every active call.
    TestCall taken(static_cast<int32_t>(0x80000005u), lists.get());
    lists->AddActiveCall(&taken);
    const int32_t id = lists->GetNewNCTCallID(5);
    EXPECT_NE(id, taken.callID);
    EXPECT_EQ(lists->FindCall(id), nullptr);
    EXPECT_NE(id, 0);
}

TEST_F(CallListsTest, ANewCallTakesTheIDOfAnActiveNetworkConsultCall) {
    Make(3);
    TestCall consult(77, lists.get()), fresh(77, lists.get());
    consult.networkConsult = true;
    lists->AddActiveCall(&consult);
    lists->AddActiveCall(&fresh);
    EXPECT_EQ(lists->FindCall(77), &fresh);
    EXPECT_NE(consult.callID, 77);
    EXPECT_EQ(lists->FindCall(consult.callID), &consult);
    EXPECT_EQ(lists->GetNumCalls(), 2);
    EXPECT_TRUE(Traced("ReassignNCTCall 77 to "));
}

TEST_F(CallListsTest, Finders) {
    Make(3);
    TestCall a(10, lists.get()), b(10 + 257, lists.get()), c(20, lists.get());
    a.source = {10, "4001", 0};
    a.key = {100, 555};
    a.preRouteSequence = 2;
    a.vruDID = 900;
    b.key = {100, 555};
    b.preRouteSequence = 3;
    c.vruDID = 10;
    for (TestCall* call : {&a, &b, &c}) lists->AddActiveCall(call);
    EXPECT_EQ(lists->FindCall(267), &b);
    EXPECT_EQ(lists->FindCallByConnectionID({10, "4001", 0}), &a);
    EXPECT_EQ(lists->FindCallByConnectionID({10, "4001", 1}), nullptr);
    // A conference controller of the connection's call ID answers with its party, of the kind asked for.
    TestCall controller(20, lists.get()), party(99, lists.get());
    controller.controller = true;
    controller.party = &party;
    controller.partyKind = 2;
    lists->AddActiveCall(&controller);
    EXPECT_EQ(lists->FindCallByConnectionID({20, "x", 0}), &party);
    EXPECT_EQ(lists->FindCallByConnectionIDAndKind({20, "x", 0}, 2), &party);
    EXPECT_EQ(lists->FindCallByConnectionIDAndKind({20, "x", 0}, 1), nullptr);
    // The connection record of a CSTA event body (72 bytes, little-endian): the same search, the device id
    // read up to its NUL or its 64 bytes; a record cut short by the body's end finds nothing.
    auto record = [](int32_t callID, const std::string& device, int32_t type) {
        std::vector<uint8_t> bytes(72, 0);
        platform::StoreU32(bytes.data(), static_cast<uint32_t>(callID));
        std::memcpy(bytes.data() + 4, device.data(), std::min<size_t>(device.size(), 64));
        platform::StoreU32(bytes.data() + 68, static_cast<uint32_t>(type));
        return bytes;
    };
    const std::string longDevice(64, 'd');
    TestCall wide(30, lists.get());
    wide.destination = {30, longDevice, 1};
    lists->AddActiveCall(&wide);
    const struct {
        std::vector<uint8_t> bytes;
        size_t length;
        PeripheralCall* expected;
    } records[] = {
        {record(10, "4001", 0), 72, &a},        {record(10, "4001", 1), 72, nullptr},
        {record(10, "40", 0), 72, nullptr},     {record(20, "x", 0), 72, &party},
        {record(30, longDevice, 1), 72, &wide}, {record(10, "4001", 0), 71, nullptr},
        {record(10, "4001", 0), 0, nullptr},
    };
    for (const auto& r : records) {
        EXPECT_EQ(lists->FindCallByConnectionRecord(r.bytes.data(), r.bytes.data() + r.length), r.expected)
            << r.length;
    }
    lists->RemoveActiveCall(&wide);
    EXPECT_EQ(lists->FindConferenceControllerCall(20), &controller);
    lists->RemoveActiveCall(&controller);
    EXPECT_EQ(lists->FindCallByRouterCallKey({100, 555}, 3), &b);
    EXPECT_EQ(lists->FindCallByRouterCallKey({100, 555}, -1), &a);
    EXPECT_EQ(lists->FindCallByRouterCallKey({101, 555}, -1), nullptr);
    EXPECT_EQ(lists->FindCallByRouterCallID({101, 555}, -1), &a);
    EXPECT_EQ(lists->FindCallByVRURouterDID(-1), nullptr);
    EXPECT_EQ(lists->FindCallByVRURouterDIDOrCallID(10), &c);  // DID first
    EXPECT_EQ(lists->FindCallByVRURouterDIDOrCallID(267), &b);
    std::vector<PeripheralCall*> collected;
    lists->CollectCalls(10, collected);
    EXPECT_EQ(collected, std::vector<PeripheralCall*>{&a});

    // User-to-user data: the call ID follows "\;c" up to the next "\;".
    EXPECT_EQ(lists->FindCallFromUUI("abc;c20"), nullptr);
    EXPECT_FALSE(c.didFromUUI);
    EXPECT_EQ(lists->FindCallFromUUI("x\\;c20\\;y"), &c);
    EXPECT_TRUE(c.didFromUUI);
    EXPECT_EQ(lists->FindCallFromUUI("\\;c267"), &b);

    // Snapshot: a device finds by connection, "0" or empty by call ID; cleared calls come next.
    EXPECT_EQ(lists->FindSnapshotCall({10, "4001", 0}), &a);
    EXPECT_EQ(lists->FindSnapshotCall({20, "0", 0}), &c);
    TestCall gone(30, lists.get());
    gone.destination = {30, "4002", 0};
    lists->AddPendingClearedCall(&gone, gone.destination, nullptr);
    EXPECT_EQ(lists->GetNumClearedCalls(), 1);
    EXPECT_EQ(lists->FindSnapshotCall({30, "4002", 0}), &gone);
    EXPECT_EQ(lists->FindClearedCallByConnectionID({30, "4002", 0}, nullptr), &gone);
    const std::string agent = "1";
    EXPECT_EQ(lists->FindClearedCallByConnectionIDObj({30, "4002", 0}, agent.c_str()), nullptr);
    EXPECT_EQ(lists->FindClearedCallByConnectionIDObj({30, "4002", 0}, nullptr), nullptr);
}

// The agent of a call for a router call key: by its state and line types; a call without a known agent
// matches only -1.
TEST_F(CallListsTest, MatchCallByAgentSkillTargetID) {
    struct Case {
        const char* name;
        int32_t clientType, state, alertingLineType, destinationLineType;
        bool destination, alerting;
        int32_t keyCallID, wanted;
        bool match;
    };
    // Agents: source "S" is 100, destination "D" 200, alerting "A" 300; "X" is unknown.
    const Case cases[] = {
        {"alerting: the alerting agent", 3, CS_ALERTING, 0, 0, true, true, 55, 300, true},
        {"alerting, line type 9: the source agent", 3, CS_ALERTING, 9, 0, true, true, 55, 100, true},
        {"connected: the destination agent", 3, CS_CONNECT, 0, 0, true, true, 55, 200, true},
        {"connected, line type 9: the source agent", 3, CS_CONNECT, 0, 9, true, true, 55, 100, true},
        {"no destination, call manager: alerting", 30, CS_CONNECT, 0, 0, false, true, 55, 300, true},
        {"no destination elsewhere: only -1", 3, CS_CONNECT, 0, 0, false, true, 55, 300, false},
        {"no destination elsewhere, -1", 3, CS_CONNECT, 0, 0, false, true, 55, -1, true},
        {"other router call: only -1", 3, CS_CONNECT, 0, 0, true, true, 56, 200, false},
        {"other router call, -1", 3, CS_CONNECT, 0, 0, true, true, 56, -1, true},
    };
    services.agents = {{"S", 100}, {"D", 200}, {"A", 300}};
    for (const Case& c : cases) {
        Make(c.clientType);
        TestCall call(1, lists.get());
        call.key = {9, 55};
        call.state = c.state;
        call.alertingLineType = c.alertingLineType;
        call.destinationLineType = c.destinationLineType;
        call.hasSourceAgent = true;
        call.sourceAgent = "S";
        call.hasDestinationAgent = c.destination;
        call.destinationAgent = "D";
        call.hasAlertingAgent = c.alerting;
        call.alertingAgent = "A";
        EXPECT_EQ(lists->MatchCallByAGSTID(&call, {9, c.keyCallID}, c.wanted), c.match) << c.name;
    }
    TestCall unknown(2, lists.get());
    unknown.key = {9, 55};
    unknown.hasDestinationAgent = true;
    unknown.destinationAgent = "X";
    EXPECT_TRUE(lists->MatchCallByAGSTID(&unknown, {9, 55}, -1));
    EXPECT_FALSE(lists->MatchCallByAGSTID(&unknown, {9, 55}, 7));
    EXPECT_TRUE(Traced(" Warning :Peripheral::MatchCallByAGSTID : FindAgent returned NULL for Agent ID X"));
    EXPECT_FALSE(lists->MatchCallByAGSTID(nullptr, {9, 55}, -1));
    lists->AddActiveCall(&unknown);
    EXPECT_EQ(lists->FindCallByAGSTID({0, 55}, -1), &unknown);
    EXPECT_EQ(lists->FindCallByAGSTID({0, 55}, 7), nullptr);
}

TEST_F(CallListsTest, CollectCallsByANIIgnoresCaseAndLooksIntoConferences) {
    Make(3);
    TestCall plain(1, lists.get()), other(2, lists.get()), controller(3, lists.get()), party(4, lists.get());
    plain.hasANI = party.hasANI = other.hasANI = true;
    plain.ani = "sip:Anna";
    party.ani = "SIP:ANNA";
    other.ani = "sip:bob";
    controller.controller = true;
    controller.parties = {&party};
    for (TestCall* call : {&plain, &other, &controller}) lists->AddActiveCall(call);
    std::vector<PeripheralCall*> found;
    const std::string ani = "Sip:anna";
    EXPECT_EQ(lists->CollectCallsByANI(ani.c_str(), found), 2);
    EXPECT_EQ(found, (std::vector<PeripheralCall*>{&plain, &party}));
    EXPECT_EQ(lists->CollectCallsByANI(nullptr, found), 0);
}

TEST_F(CallListsTest, CallsByNetworkCorrelationIDs) {
    Make(3);
    const std::array<uint8_t, 8> ccid = {1, 2, 3, 4, 5, 6, 7, 8};
    TestCall original(40, lists.get()), first(40 + 257, lists.get()), second(40, lists.get()),
        consult(41, lists.get());
    first.jvnCCID = second.jvnCCID = ccid;
    second.consultationOriginal = &original;
    consult.networkConsult = true;
    for (TestCall* call : {&original, &first, &second}) lists->AddActiveCall(call);
    // Mode 0: the last match (whatever its call ID in the bucket), followed back to its active original.
    EXPECT_EQ(lists->FindCallByJVN_CCID(40, ccid, 0), &original);
    first.destinationExtension = true;
    EXPECT_EQ(lists->FindCallByJVN_CCID(40, ccid, 0), &first);
    // Mode 1: only a match whose consultation call is a network consult call.
    EXPECT_EQ(lists->FindCallByJVN_CCID(40, ccid, 1), nullptr);
    second.consultation = &consult;
    EXPECT_EQ(lists->FindCallByJVN_CCID(40, ccid, 1), &second);
    EXPECT_EQ(lists->FindCallByJVN_CCID(41, ccid, 0), nullptr);

    // Other CCID: the call of that ID, else its consultation call (or that one's conference parties).
    TestCall party(42, lists.get()), controller(43, lists.get());
    controller.controller = true;
    controller.parties = {&party};
    party.jvnOtherCCID = 77;
    consult.confController = &controller;
    EXPECT_EQ(lists->FindCallByJVN_OtherCCID(40, 77), &party);
    original.jvnOtherCCID = 77;
    EXPECT_EQ(lists->FindCallByJVN_OtherCCID(40, 77), &original);
    EXPECT_EQ(lists->FindCallByJVN_OtherCCID(297, 78), nullptr);
}

TEST_F(CallListsTest, PendingPreRoutedCallsInArrivalOrder) {
    Make(3);
    std::vector<std::string> events;
    TestPreRoutedCall first, second, stranger;
    first.targetID = 1;
    second.targetID = 2;
    stranger.targetID = 2;
    for (TestPreRoutedCall* call : {&first, &second, &stranger}) call->events = &events;
    lists->AddPendingPreRoutedCall(first);
    lists->AddPendingPreRoutedCall(second);
    EXPECT_EQ(lists->FindPendingPreRoutedCall(2), &second);
    // A call not in the list is left alone, even when one of its target is.
    lists->RemovePendingPreRoutedCall(stranger);
    EXPECT_EQ(lists->GetNumPendingPreRoutedCalls(), 2);
    lists->RemoveAllPendingPreRoutedCalls();
    EXPECT_EQ(lists->GetNumPendingPreRoutedCalls(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"ReleaseToPool(1)", "ReleaseToPool(2)"}));
    EXPECT_EQ(lists->FindPendingPreRoutedCall(1), nullptr);
}

TEST_F(CallListsTest, ConsultativeCallIDsByClientType) {
    EXPECT_TRUE(PeripheralCallLists::PeripheralsConsultativeCallsUniqueIDs(13));
    EXPECT_FALSE(PeripheralCallLists::PeripheralsConsultativeCallsUniqueIDs(27));
    EXPECT_TRUE(PeripheralCallLists::PeripheralsConsultativeCallsUniqueIDs(99));
    EXPECT_TRUE(Traced("PeripheralsConsultativeCallsUniqueIDs - Invalid ClientType 99 specified"));
}

// After a transfer the counters arrive with the peripheral and each call files itself again.
TEST_F(CallListsTest, RefileRebuildsTheTablesWithoutCounting) {
    Make(3);
    TestCall active(3, lists.get()), pending(4, lists.get());
    active.active = true;
    pending.rnaBit = true;
    lists->Refile(active);
    lists->Refile(pending);
    lists->Refile(active);
    EXPECT_EQ(lists->FindCall(3), &active);
    EXPECT_EQ(lists->GetNumPendingRNAAbortCalls(), 1);
    EXPECT_EQ(lists->GetNumCalls(), 0);
}

}  // namespace peripheral_call_lists_test_local

namespace peripheral_call_lists_test_local {

// A received side files its calls in the order the sender filed them, whatever order they arrive in: the
// calls of one bucket (ids 1, 258 and 515) filed 515, 1, 258 on the sender arrive 1, 258, 515 and walk in
// the sender's order; a call filed after the transfer goes behind them.
TEST_F(CallListsTest, ReceivedCallsTakeTheSendersOrderInTheirBucket) {
    Make(3);
    TestCall c515(515, lists.get()), c1(1, lists.get()), c258(258, lists.get());
    for (TestCall* call : {&c515, &c1, &c258}) lists->AddActiveCall(call);
    auto bucket = [](const PeripheralCallLists& where) {
        std::vector<int32_t> ids;
        for (PeripheralCall* at = where.ActiveCalls()[1].Head(); at != nullptr;
             at = at->PeripheralLink().next)
            ids.push_back(at->GetCallID());
        return ids;
    };
    const std::vector<int32_t> sent = bucket(*lists);
    ASSERT_EQ(sent, (std::vector<int32_t>{515, 1, 258}));

    // The receiver's objects carry the flags and filing sequences, not the links.
    PeripheralCallLists received(*peripheral);
    received.m_FilingSequence = lists->m_FilingSequence;
    TestCall r1(1, &received), r258(258, &received), r515(515, &received);
    for (auto [copy, from] : {std::pair{&r1, &c1}, std::pair{&r258, &c258}, std::pair{&r515, &c515}}) {
        copy->active = true;
        copy->PeripheralLink().filed = from->PeripheralLink().filed;
        received.Refile(*copy);
    }
    EXPECT_EQ(bucket(received), sent);
    TestCall later(772, &received);
    received.AddActiveCall(&later);
    EXPECT_EQ(bucket(received), (std::vector<int32_t>{515, 1, 258, 772}));
}

}  // namespace peripheral_call_lists_test_local
