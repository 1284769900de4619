/*
 * Tests the call sweeps by filing fake calls in a real PeripheralCallLists, running one sweep and
 * reading back what the calls logged. The fixture replaces the call-list services, the clock, the
 * trace sink and the event observer, which are process-wide hooks, and puts them back after each
 * test. Make builds a fresh peripheral, control block and lists, so table-driven tests call it
 * once per case. Time moves only when a test changes the fake clock or sets a call's seconds,
 * which lets limits be checked exactly at and just below their value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/test_peripheral_test_support.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/calls/test_call.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "platform/byte_order.h"

namespace peripheral_call_sweeps_test_local {

using calls_test::TestCall;
using calls_test::TestPreRoutedCall;

// Must match the tick unit the sweeps divide by, or the ages set up here would come out wrong.
constexpr uint64_t kSecond = 10'000'000ull;

struct Clock : QtfLinkEnvironment {
    // Starts well above zero so that a test can subtract an age, up to 100 seconds here, without
    // wrapping the unsigned value.
    uint64_t now = 1000 * kSecond;
    uint64_t Now() override { return now; }
};

// Records the two bulk notifications in order, so a test can check both that they were sent and
// which came first. The graceful-shutdown query only returns the preset answer and leaves no log
// entry.
struct Services : CallListServices {
    std::vector<std::string> log;
    void SendCTITerminateAllCalls(PeripheralBase& p) override {
        log.push_back("SendCTITerminateAllCalls(" + std::to_string(p.GetPeripheralID()) + ")");
    }
    void RemoveAllRoutedCalls(PeripheralBase&) override { log.push_back("RemoveAllRoutedCalls"); }
    bool RoutingClientSupportsGracefulShutdown(PeripheralBase&) override { return gracefulRC; }
    bool gracefulRC = false;
};

class CallSweepsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetCallListServices(&services);
        SetQtfLinkEnvironment(&clock);
        // Kept so that TearDown can restore the sink that was in place; the replacement captures
        // this fixture and must not outlive it.
        saved = QtfTraceSink();
        QtfTraceSink() = [this](uint32_t, const std::string& text) { traces.push_back(text); };
        PeripheralCallLists::EventObserver() = [this](uint32_t id) { events.push_back(id); };
        Make(3, true);
    }
    // Removes the hooks that point into the fixture before its members are destroyed.
    void TearDown() override {
        PeripheralCallLists::EventObserver() = nullptr;
        QtfTraceSink() = saved;
        SetQtfLinkEnvironment(nullptr);
        SetCallListServices(nullptr);
    }
    void Make(int32_t clientType, bool withBlock) {
        // The lists hold a reference to the peripheral, so they go before the peripheral is
        // replaced.
        lists.reset();
        peripheral = std::make_unique<TestPeripheral>(7, "P7", clientType);
        block = std::make_unique<QTFCtrlBlock>(1, 5, "qtf1");
        // The block is built in either case but attached only on request. Tests can therefore set
        // limits on it without a null check, and in the cases without a block those settings have
        // no effect.
        if (withBlock) peripheral->SetQTFCtrlBlock(block.get());
        lists = std::make_unique<PeripheralCallLists>(*peripheral);
    }
    // A call in the active table of the given state and seconds in it.
    std::unique_ptr<TestCall> Active(int32_t id, int32_t state, int32_t seconds) {
        // The caller owns the call and the lists only keep a pointer to it, so the returned object
        // must be held for as long as the lists may walk it.
        auto call = std::make_unique<TestCall>(id, lists.get());
        call->state = state;
        call->seconds = seconds;
        lists->AddActiveCall(call.get());
        return call;
    }
    bool Ended(const TestCall& call) const {
        for (const auto& line : call.log) {
            // Matches the prefix only, so it tells that the call was ended but not with which
            // arguments; tests that care compare the log itself.
            if (line.rfind("EndCall", 0) == 0) return true;
        }
        return false;
    }
    // Searches all traces since SetUp. Make does not clear them, so lines from earlier cases of a
    // loop are still found.
    bool Traced(const std::string& part) const {
        for (const auto& t : traces) {
            if (t.find(part) != std::string::npos) return true;
        }
        return false;
    }

    Services services;
    Clock clock;
    QtfTraceSinkFn saved;
    std::vector<std::string> traces;
    std::vector<uint32_t> events;
    // The lists are declared last and so are destroyed first, before the block and peripheral they
    // work with.
    std::unique_ptr<TestPeripheral> peripheral;
    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<PeripheralCallLists> lists;
};

// The limit table of the dead-call monitor: with a QTF block its per-state limits (-1 at once, 0 never),
// without one the fixed limits of IVR and other peripherals.
TEST_F(CallSweepsTest, DeadCallMonitorEndsCallsByTheLimitTable) {
    struct Case {
        const char* name;
        int32_t clientType;
        bool withBlock;
        // Read only in cases with a block; the cases without one leave them at 0 to show that the
        // fixed limits come from the code.
        int32_t nullLimit, connectedLimit, alertingLimit, queueLimit;
        bool controller;
        int32_t state, seconds;
        bool ended;
    };
    // States 9 and -2 lie beyond either end of the known range. In the controller case the null
    // limit of 10 would have ended the call at 20 seconds, so staying proves that the connected
    // limit of 50 was used.
    const Case cases[] = {
        {"block, all limits 0, connected long", 3, true, 0, 0, 0, 0, false, CS_CONNECT, 999999, false},
        {"block, all limits 0, failed", 3, true, 0, 0, 0, 0, false, CS_FAIL, 0, true},
        {"block, all limits 0, unknown state", 3, true, 0, 0, 0, 0, false, 9, 0, true},
        {"block, all limits 0, state -2", 3, true, 0, 0, 0, 0, false, -2, 0, true},
        {"block, null limit -1", 3, true, -1, 0, 0, 0, false, CS_NULL, 0, true},
        {"block, alerting below", 3, true, 0, 0, 30, 0, false, CS_ALERTING, 29, false},
        {"block, alerting at", 3, true, 0, 0, 30, 0, false, CS_ALERTING, 30, true},
        {"block, queued at", 3, true, 0, 0, 0, 40, false, CS_QUEUED, 40, true},
        {"block, hold by connected", 3, true, 0, 50, 0, 0, false, CS_HOLD, 50, true},
        {"block, controller none uses connected", 3, true, 10, 50, 0, 0, true, CS_NONE, 20, false},
        {"no block, type 3 alerting 119", 3, false, 0, 0, 0, 0, false, CS_ALERTING, 119, false},
        {"no block, type 3 alerting 120", 3, false, 0, 0, 0, 0, false, CS_ALERTING, 120, true},
        {"no block, type 13 alerting 120", 13, false, 0, 0, 0, 0, false, CS_ALERTING, 120, false},
        {"no block, type 13 alerting 43200", 13, false, 0, 0, 0, 0, false, CS_ALERTING, 43200, true},
        {"no block, type 3 null 3600", 3, false, 0, 0, 0, 0, false, CS_NULL, 3600, true},
        {"no block, type 3 controller null 3600", 3, false, 0, 0, 0, 0, true, CS_NULL, 3600, false},
        {"no block, type 3 connected 7200", 3, false, 0, 0, 0, 0, false, CS_CONNECT, 7200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.clientType, c.withBlock);
        block->SetMaxNullTimeAllowedForCall(c.nullLimit);
        block->SetMaxConnectedTimeAllowedForCall(c.connectedLimit);
        block->SetMaxAlertingTimeAllowedForCall(c.alertingLimit);
        block->SetMaxQueueTimeAllowedForCall(c.queueLimit);
        auto call = std::make_unique<TestCall>(3, lists.get());
        call->state = c.state;
        call->seconds = c.seconds;
        call->controller = c.controller;
        lists->AddActiveCall(call.get());
        lists->MonitorDeadCalls();
        EXPECT_EQ(Ended(*call), c.ended);
        if (c.ended) {
            // The VRU component must be released before the call ends, which the first and last
            // log entries pin down.
            EXPECT_EQ(call->log.front(), "ReleaseVRUComponentOfDeadCall");
            EXPECT_EQ(call->log.back(), "EndCall(1,1)");
            EXPECT_EQ(lists->GetNumCalls(), 0);
        }
    }
    // Checked after the loop because the failed and unknown-state cases ran in earlier rounds and
    // their traces accumulate.
    EXPECT_TRUE(Traced("Peripheral::MonitorDeadCalls - Call 3 on Peripheral 7 is in CS_FAILED state"));
    EXPECT_TRUE(Traced("Peripheral::MonitorDeadCalls - Call 3 on Peripheral 7 has unknown state 9"));
}

TEST_F(CallSweepsTest, DeadCallMonitorSkipsCallsAtAnAgentExceptOnIVRs) {
    for (int32_t clientType : {3, 13}) {
        Make(clientType, false);
        // A failed call would otherwise end at once whatever its time, so its survival on client
        // type 3 shows that the agent check comes first.
        auto call = Active(4, CS_FAIL, 0);
        call->atAgent = true;
        lists->MonitorDeadCalls();
        EXPECT_EQ(Ended(*call), clientType == 13) << clientType;
    }
}

TEST_F(CallSweepsTest, DeadCallMonitorWalksSixteenBucketsAndWraps) {
    std::vector<std::unique_ptr<TestCall>> calls;
    // The IDs pick buckets by their remainder modulo 257: 249 lies just before the start, 250 and
    // 256 before the wrap, 257 and 265 fall in buckets 0 and 8, and 266 in bucket 9, one past the
    // end of the pass.
    for (int32_t id : {249, 250, 256, 257, 257 + 8, 257 + 9}) calls.push_back(Active(id, CS_FAIL, 0));
    lists->SetNextMonitorDeadCallHashIndex(250);
    lists->MonitorDeadCalls();
    const bool expected[] = {false, true, true, true, true, false};
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(Ended(*calls[i]), expected[i]) << calls[i]->callID;
    // 250 + 16 is 266, which wraps to 9, the first bucket not yet checked.
    EXPECT_EQ(lists->GetNextMonitorDeadCallHashIndex(), 9);
    // A stored index of 257 or more starts at 0.
    lists->SetNextMonitorDeadCallHashIndex(400);
    lists->MonitorDeadCalls();
    EXPECT_EQ(lists->GetNextMonitorDeadCallHashIndex(), 16);
}

TEST_F(CallSweepsTest, DeadCallMonitorEndsOldClearedCallsUnlessAnAgentHoldsThem) {
    block->SetMaxClearedCallTimeAllowedForCall(60);
    const std::string agent = "1";
    std::vector<std::unique_ptr<TestCall>> calls;
    // Around the limit of 60: 59 is too young, 60 is just due, and 61 is due but will be held by
    // the agent line set below.
    for (int32_t seconds : {59, 60, 61}) {
        auto call = std::make_unique<TestCall>(static_cast<int32_t>(10 + calls.size()), lists.get());
        call->seconds = seconds;
        call->destination = {call->callID, "d", 0};
        call->hasDestinationAgent = true;
        call->destinationAgent = agent;
        lists->AddPendingClearedCall(call.get(), call->destination, agent.c_str());
        // Moving the pointer leaves the call object where it is, so the address already filed in
        // the lists stays valid.
        calls.push_back(std::move(call));
    }
    calls[2]->agentLineInState4 = true;
    lists->MonitorDeadCalls();
    EXPECT_FALSE(Ended(*calls[0]));
    EXPECT_TRUE(Ended(*calls[1]));
    EXPECT_FALSE(Ended(*calls[2]));
    // One event for the one call ended; the two calls that stay report nothing.
    EXPECT_EQ(events, std::vector<uint32_t>{kEventDeadCallEnded});
    EXPECT_EQ(lists->GetNumClearedCalls(), 2);
}

// Force 0 on a block that does not end calls on restarts: a CTI call stays, released from its trunks
// and waiting for the QTF's party update; the party-update end takes it when still connected.
TEST_F(CallSweepsTest, TerminateAllCallsKeepsCTICallsUntilThePartyUpdate) {
    auto cti = Active(1, CS_CONNECT, 0);
    cti->cti = true;
    auto ringing = Active(2, CS_ALERTING, 0);
    ringing->cti = true;
    auto outbound = Active(3, CS_CONNECT, 0);
    outbound->cti = true;
    // The lowest of the types 27 to 31, which are ended although the call is a CTI call.
    outbound->callType = 27;
    auto plain = Active(4, CS_CONNECT, 0);
    auto conference = Active(5, CS_HOLD, 0);
    conference->controller = true;
    lists->TerminateAllCalls(0);
    // No terminate-all event is sent, so the calls that do end carry a CTI flag of 1.
    EXPECT_EQ(services.log, std::vector<std::string>{"RemoveAllRoutedCalls"});
    EXPECT_EQ(cti->log, (std::vector<std::string>{"ClearTrunk(0)"}));
    EXPECT_EQ(ringing->log, (std::vector<std::string>{"SetNull", "ClearTrunk(0)"}));
    EXPECT_EQ(outbound->log, (std::vector<std::string>{"EndCall(1,1)"}));
    EXPECT_EQ(plain->log, (std::vector<std::string>{"EndCall(1,1)"}));
    EXPECT_TRUE(cti->partyUpdate);
    // The CTI, ringing and conference calls remain; the outbound and plain ones are gone.
    EXPECT_EQ(lists->GetNumCalls(), 3);

    lists->EndCallsAwaitingPartyUpdate();
    EXPECT_EQ(cti->log.back(), "EndCall(1,1)");
    EXPECT_EQ(ringing->log.back(), "ClearTrunk(0)");  // now NULL, not CONNECTED
    // The controller still awaits its update but is on HOLD, and only connected calls are taken.
    EXPECT_EQ(conference->log.back(), "ClearTrunk(0)");
    EXPECT_EQ(lists->GetNumCalls(), 2);
}

// A conference controller awaiting its party update ends its parties with it; the parties, ended already,
// are not ended a second time by the same walk, and a call not awaiting the update stays.
TEST_F(CallSweepsTest, CallsAwaitingThePartyUpdateEndOnceEvenWhenOneEndsAnother) {
    struct Controller : TestCall {
        using TestCall::TestCall;
        std::vector<TestCall*> parties;
        void EndCall(int32_t markFailed, int32_t sendCTI) override {
            // The base class ends the controller first, then its parties follow. The active check
            // keeps a party from being ended twice from here, so a second log entry could only
            // come from the sweep under test.
            TestCall::EndCall(markFailed, sendCTI);
            for (TestCall* party : parties)
                if (party->active) party->EndCall(markFailed, sendCTI);
        }
    } controller(9, lists.get());
    controller.state = CS_CONNECT;
    controller.partyUpdate = true;
    lists->AddActiveCall(&controller);
    // All four calls share ID 9 and therefore one bucket, which is what puts the parties in the
    // list the sweep copied before the controller ended them.
    auto first = Active(9, CS_CONNECT, 0);
    auto second = Active(9, CS_CONNECT, 0);
    auto confirmed = Active(9, CS_CONNECT, 0);
    first->partyUpdate = second->partyUpdate = true;
    controller.parties = {first.get(), second.get()};
    lists->EndCallsAwaitingPartyUpdate();
    // The copied list still names both parties when the sweep reaches them; the check that they
    // are still filed is what limits each log to a single entry.
    for (const TestCall* call :
         {static_cast<const TestCall*>(&controller), static_cast<const TestCall*>(first.get()),
          static_cast<const TestCall*>(second.get())})
        EXPECT_EQ(call->log, std::vector<std::string>{"EndCall(1,1)"});
    // Connected and in the same bucket, but without the pending mark, so it is the one call left.
    EXPECT_TRUE(confirmed->log.empty());
    EXPECT_EQ(lists->GetNumCalls(), 1);
}

TEST_F(CallSweepsTest, ForcedTerminateTellsCTIOnceAndEndsEveryTable) {
    auto active = Active(1, CS_CONNECT, 0);
    // Without termination a CTI call would be kept, so its end shows that force overrode that.
    active->cti = true;
    const std::string agent = "1";
    TestCall cleared(2, lists.get()), wrapup(3, lists.get()), pending(4, lists.get());
    cleared.destination = {2, "d", 0};
    lists->AddPendingClearedCall(&cleared, cleared.destination, agent.c_str());
    lists->AddPendingWrapupDataCall(&wrapup, {3, "e", 0}, agent.c_str());
    pending.seconds = 5;
    lists->AddPendingRNAAbortCall(&pending);
    lists->TerminateAllCalls(1);
    EXPECT_EQ(services.log,
              (std::vector<std::string>{"RemoveAllRoutedCalls", "SendCTITerminateAllCalls(7)"}));
    // The second argument is 0 because the terminate-all event has already told the CTI clients.
    // The first is 1 for active calls and 0 for those from the cleared and wrap-up tables.
    EXPECT_EQ(active->log, std::vector<std::string>{"EndCall(1,0)"});
    EXPECT_EQ(cleared.log, std::vector<std::string>{"EndCall(0,0)"});
    EXPECT_EQ(wrapup.log, std::vector<std::string>{"EndCall(0,0)"});
    EXPECT_EQ(pending.log, std::vector<std::string>{"RNACallHandler(0,35)"});  // hold-off 0
    EXPECT_EQ(lists->GetNumCalls() + lists->GetNumClearedCalls() + lists->GetNumWrapupDataCalls(), 0);

    // Without any QTF block nothing asks to terminate: per-call CTI events, no sweep.
    Make(3, false);
    services.log.clear();
    auto lone = Active(9, CS_CONNECT, 0);
    // Force is 1 but has no effect without a block. The call still ends because it is neither a
    // CTI call nor a controller, and its flag of 1 shows that no bulk event replaced its own.
    lists->TerminateAllCalls(1);
    EXPECT_EQ(services.log, std::vector<std::string>{"RemoveAllRoutedCalls"});
    EXPECT_EQ(lone->log, std::vector<std::string>{"EndCall(1,1)"});
}

// The graceful-shutdown form (qvo-tdm) keeps the calls of a client-type-47 peripheral whose routing client
// supports graceful shutdown while the process is in maintenance mode: active calls are marked, cleared and
// wrap-up-data calls stay. Without the form (qvo-tvl), or when any condition is missing, the common form
// ends them. The routed calls and the CTI clients' terminate-all event are the same in both.
TEST_F(CallSweepsTest, TerminateAllCallsKeepsCallsForAGracefulShutdownOnlyInThatForm) {
    struct Case {
        const char* name;
        bool form;
        int32_t clientType;
        bool gracefulRC;
        int32_t maintenanceMode;
        bool kept;
    };
    // The first case meets all the conditions; each later one breaks exactly one of the form, the
    // client type, the routing client's support or the maintenance mode.
    const Case cases[] = {
        {"tdm, every condition", true, 47, true, GlobalObject::MM_IN_PROGRESS_PHASE1, true},
        {"tvl, every condition", false, 47, true, GlobalObject::MM_IN_PROGRESS_PHASE1, false},
        {"tdm, client type 3", true, 3, true, GlobalObject::MM_IN_PROGRESS_PHASE1, false},
        {"tdm, routing client without graceful shutdown", true, 47, false, GlobalObject::MM_INITIATED, false},
        {"tdm, no maintenance mode", true, 47, true, GlobalObject::MM_NONE, false},
    };
    GlobalInformation* info = GetGlobalInformation();
    // The global object belongs to the whole process, so the test destroys it at the end only if
    // it created it here.
    const bool created = info->PeekGlobalObject() == nullptr;
    if (created) info->CreateGlobalObject();
    GlobalObject* global = info->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    const std::string agent = "1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeripheralCallLists::SetGracefulShutdownForm(c.form);
        global->SetMaintenanceModeState(c.maintenanceMode);
        services.gracefulRC = c.gracefulRC;
        Make(c.clientType, true);
        services.log.clear();
        auto active = Active(1, CS_CONNECT, 0);
        // Two calls in one chain check that marking goes on past the first member.
        auto other = Active(258, CS_ALERTING, 0);  // same bucket as call 1
        TestCall cleared(2, lists.get()), wrapup(3, lists.get());
        lists->AddPendingClearedCall(&cleared, {2, "d", 0}, agent.c_str());
        lists->AddPendingWrapupDataCall(&wrapup, {3, "e", 0}, agent.c_str());
        lists->TerminateAllCalls(1);
        EXPECT_EQ(services.log,
                  (std::vector<std::string>{"RemoveAllRoutedCalls", "SendCTITerminateAllCalls(7)"}));
        if (c.kept) {
            EXPECT_EQ(active->log, std::vector<std::string>{"SetMarkedForGracefulShutdown"});
            EXPECT_EQ(other->log, std::vector<std::string>{"SetMarkedForGracefulShutdown"});
            EXPECT_TRUE(cleared.log.empty());
            EXPECT_TRUE(wrapup.log.empty());
            EXPECT_EQ(lists->GetNumCalls(), 2);
            EXPECT_EQ(lists->GetNumClearedCalls(), 1);
            EXPECT_EQ(lists->GetNumWrapupDataCalls(), 1);
        } else {
            EXPECT_EQ(active->log, std::vector<std::string>{"EndCall(1,0)"});
            EXPECT_EQ(other->log, std::vector<std::string>{"EndCall(1,0)"});
            EXPECT_EQ(cleared.log, std::vector<std::string>{"EndCall(0,0)"});
            EXPECT_EQ(wrapup.log, std::vector<std::string>{"EndCall(0,0)"});
            EXPECT_EQ(lists->GetNumCalls() + lists->GetNumClearedCalls() + lists->GetNumWrapupDataCalls(), 0);
        }
        // In the kept case four calls of this iteration are still filed, so the lists are
        // initialised before those calls go out of scope.
        lists->InitCallLists();
    }
    // The form switch and the maintenance state outlive the fixture; left set, they would change
    // how later tests end their calls.
    PeripheralCallLists::SetGracefulShutdownForm(false);
    global->SetMaintenanceModeState(GlobalObject::MM_NONE);
    if (created) info->DestroyGlobalObject();
}

TEST_F(CallSweepsTest, RingNoAnswerSweepByHoldOff) {
    block->SetRNATCDHoldOffTimeout(10);
    TestCall young(1, lists.get()), old(2, lists.get());
    // One second below the hold-off and exactly at it, since the comparison includes the limit.
    young.seconds = 9;
    old.seconds = 10;
    lists->AddPendingRNAAbortCall(&young);
    lists->AddPendingRNAAbortCall(&old);
    std::vector<std::string> log;
    TestPreRoutedCall fresh, stale;
    fresh.targetID = 1;
    stale.targetID = 2;
    fresh.events = stale.events = &log;
    lists->AddPendingRNAAbortPreRoutedCall(stale);
    EXPECT_TRUE(stale.pendingRNADT);
    // Filing the call stamps it with the current fake time, from which the sweep measures its
    // wait.
    EXPECT_EQ(stale.queueInit, clock.now);
    // Ages the stale call to exactly the hold-off of 10 seconds; the fresh one is filed after the
    // step and so has waited 0 seconds.
    clock.now += 10 * kSecond;
    lists->AddPendingRNAAbortPreRoutedCall(fresh);
    lists->MonitorDeadCalls();
    EXPECT_TRUE(young.log.empty());
    EXPECT_EQ(old.log, std::vector<std::string>{"RNACallHandler(0,35)"});
    // Both calls write to one shared log, so this also shows that the fresh call was not touched
    // and that the handler ran before the release.
    EXPECT_EQ(log, (std::vector<std::string>{"RNAAbortCallHandler(2)", "ReleaseToPool(2)"}));
    EXPECT_FALSE(stale.pendingRNADT);
    EXPECT_EQ(lists->GetNumPendingRNAAbortPreRoutedCalls(), 1);
}

TEST_F(CallSweepsTest, QueryActiveCallsGolden) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    auto send = [&](uint8_t type, const std::vector<uint8_t>& body) { sent.emplace_back(type, body); };
    lists->QueryActiveCalls(true, send);
    // With no active calls there is no table message, only the closing type 30.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 30);
    EXPECT_EQ(sent[0].second, (std::vector<uint8_t>{7, 0, 0, 0}));

    sent.clear();
    auto a = Active(0x102, CS_CONNECT, 0);
    a->key = {0x0A0B, 0x55};
    // Without a QTF handle the closing message is left out, so the table is the only one sent.
    lists->QueryActiveCalls(false, send);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 29);
    // Words are stored low byte first: call ID 0x102 appears as 02 01, and the fixed -1 at the end
    // of the record as four FF bytes.
    const std::vector<uint8_t> golden = {7,    0,    0,    0,   1,    0,    0, 0,  // peripheral, count
                                         0x02, 0x01, 0,    0,   0x0B, 0x0A, 0, 0, 0x55, 0, 0, 0,  // call, key
                                         0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(sent[0].second, golden);
    EXPECT_TRUE(Traced("QueryActiveCalls - On Peripheral 7"));
}

// More active calls than one message body holds go on in a further table message.
TEST_F(CallSweepsTest, QueryActiveCallsSplitsAFullTable) {
    std::vector<std::unique_ptr<TestCall>> calls;
    // One call more than the 250 records a body holds. The first table is then 8 + 250 * 16 = 4008
    // bytes and the second 24, followed by the closing message.
    for (int32_t id = 1; id <= 251; ++id) calls.push_back(Active(id, CS_CONNECT, 0));
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    lists->QueryActiveCalls(
        true, [&](uint8_t type, const std::vector<uint8_t>& body) { sent.emplace_back(type, body); });
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].second.size(), 8u + 250 * 16);
    EXPECT_EQ(platform::LoadU32(&sent[0].second[4]), 250u);
    EXPECT_EQ(sent[1].second.size(), 8u + 16);
    EXPECT_EQ(platform::LoadU32(&sent[1].second[4]), 1u);
    // Byte 8 is the first word after the header, the call ID of the first record. It shows that
    // the walk went on with the next call and neither repeated nor dropped one at the split.
    EXPECT_EQ(platform::LoadU32(&sent[1].second[8]), 251u);
    EXPECT_EQ(sent[2].first, 30);
}

// The first call matches by its route, the second only by the service it overflowed out of, and
// the third by neither. The third must therefore survive both terminations and be there for the
// update and the clear.
TEST_F(CallSweepsTest, BulkOperationsReachEveryTable) {
    auto a = Active(1, CS_CONNECT, 0);
    a->route = 40;
    auto b = Active(2, CS_CONNECT, 0);
    b->overflowService = 50;
    auto c = Active(3, CS_CONNECT, 0);
    lists->TerminateCallsOfRoute(40);
    lists->TerminateCallsOfService(50);
    EXPECT_EQ(a->log, std::vector<std::string>{"EndCall(1,1)"});
    EXPECT_EQ(b->log, std::vector<std::string>{"EndCall(1,1)"});
    EXPECT_TRUE(c->log.empty());
    lists->SendCTICallDataUpdateForAllCalls();
    EXPECT_EQ(c->log, std::vector<std::string>{"SendCTICallDataUpdateEvent(0,1)"});
    lists->ClearAllCalls(22);
    EXPECT_EQ(c->log.back(), "Cleared(0)");
    EXPECT_EQ(lists->GetNumCalls(), 0);
}

TEST_F(CallSweepsTest, PendingPreRoutedCallsAgeOutOldestFirst) {
    std::vector<std::string> log;
    TestPreRoutedCall calls[3];
    // Against a timeout of 60 the first two are due and the last is not. They are filed oldest
    // first because the sweep stops at the first call that is too young.
    const uint64_t ages[] = {100, 61, 10};
    for (int i = 0; i < 3; ++i) {
        calls[i].targetID = i;
        calls[i].events = &log;
        calls[i].created = clock.now - ages[i] * kSecond;
        lists->AddPendingPreRoutedCall(calls[i]);
    }
    // A timeout of 0 turns the sweep off, so even the call aged 100 seconds stays.
    lists->MonitorPendingPreRoutedCalls(0);
    EXPECT_EQ(lists->GetNumPendingPreRoutedCalls(), 3);
    lists->MonitorPendingPreRoutedCalls(60);
    EXPECT_EQ(log, (std::vector<std::string>{"ReleaseToPool(0)", "ReleaseToPool(1)"}));
    EXPECT_EQ(lists->GetNumPendingPreRoutedCalls(), 1);
    // No active call was filed, so the lookup by connection finds none and the trace gives call ID
    // -1. Target 0 and time 100 identify the oldest call.
    EXPECT_TRUE(
        Traced("MonitorPendingPreRoutedCalls TIMEOUT - PeripheralID=7 RCID=65535 CallID=-1 RouteID=-1 "
               "PeripheralTargetID=0 Time=100"));
}

}  // namespace peripheral_call_sweeps_test_local
