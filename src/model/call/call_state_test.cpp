#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/rows/central_rows.h"
#include "controller/global_object.h"
#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/published_counters_test_support.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/timer_master.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/call_test_support.h"
#include "model/call/call_timer.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/table_config/domain_service_levels.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/tables/service_statistics_hooks.h"

namespace call_state_test_local {

using call_test::CallModelTest;

// A route or service of the statistics subsystem as the call holds it.
class FakeTarget : public StdObject {
  public:
    explicit FakeTarget(const char* name) : label(name) {}
    std::string label;
};

// Every statistics move, as "route 12 +1", "sg33 14 +1", "agent a1/33 9 +30", "queue route" ...
struct RecordingStatistics : CallStatistics {
    std::vector<std::string> log;
    int32_t threshold = 20;
    static std::string Delta(int32_t delta) { return (delta >= 0 ? "+" : "") + std::to_string(delta); }
    void AddToRouteElement(StdObjectBase& route, int32_t element, int32_t delta) override {
        log.push_back(static_cast<FakeTarget&>(route).label + " " + std::to_string(element) + " " +
                      Delta(delta));
    }
    void AddToServiceElement(StdObjectBase& service, int32_t element, int32_t delta) override {
        log.push_back(static_cast<FakeTarget&>(service).label + " " + std::to_string(element) + " " +
                      Delta(delta));
    }
    void QueueCall(StdObjectBase& target, Call&) override {
        log.push_back("queue " + static_cast<FakeTarget&>(target).label);
    }
    void DequeueCall(StdObjectBase& target, Call&) override {
        log.push_back("dequeue " + static_cast<FakeTarget&>(target).label);
    }
    bool QueueCallToSkillGroup(Peripheral&, int32_t skillGroup, Call&) override {
        log.push_back("queue sg" + std::to_string(skillGroup));
        return true;
    }
    void DequeueCallFromSkillGroup(Peripheral&, int32_t skillGroup, Call&) override {
        log.push_back("dequeue sg" + std::to_string(skillGroup));
    }
    bool AddToSkillGroupElement(Peripheral&, int32_t skillGroup, int32_t element, int32_t delta) override {
        log.push_back("sg" + std::to_string(skillGroup) + " " + std::to_string(element) + " " + Delta(delta));
        return true;
    }
    void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup, int32_t element,
                                     int32_t delta) override {
        log.push_back("agent " + std::string(agentID) + "/" + std::to_string(skillGroup) + " " +
                      std::to_string(element) + " " + Delta(delta));
    }
    int32_t ServiceLevelThreshold(StdObjectBase&) override { return threshold; }
    void AddToCallsOfferedToday(Peripheral&, int32_t delta, int32_t mrd) override {
        log.push_back("offered today " + Delta(delta) + " mrd" + std::to_string(mrd));
    }
    void AddToServiceLevelCallsOfferedToday(Peripheral&, int32_t delta, int32_t mrd) override {
        log.push_back("sl offered today " + Delta(delta) + " mrd" + std::to_string(mrd));
    }
    void AddToServiceLevelCallsToday(Peripheral&, int32_t delta, int32_t mrd) override {
        log.push_back("sl calls today " + Delta(delta) + " mrd" + std::to_string(mrd));
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }
};

using Log = std::vector<std::string>;
using peripheral_test::kSecond;

class CallStateTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCallStatistics(&statistics);
        now = kStart;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
        agents.agents["5001"] = CallAgentRef{"a1", ""};
    }
    void TearDown() override {
        SetCallStatistics(nullptr);
        CallModelTest::TearDown();
    }
    // The clock moves on and the timers that fall due run.
    void Advance(int32_t seconds) {
        for (int32_t i = 0; i < seconds; ++i) {
            now += kSecond;
            info->GetGlobalObject()->SetCurrentTime(now, 0);
            ProcessTimerTick(now, now);
        }
    }
    static void Conn(ConnectionIDObj* object, int32_t callID, const char* device) {
        const CSTAConnectionRecord record = Connection(callID, device);
        object->SetConnectionID(&record);
    }
    Call* ActiveCall(int32_t callID) {
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord source = Connection(callID, "4001");
        call->SetSourceConnection(&source, nullptr, -1, -1, 3, 0, CS_NULL, 0);
        return call;
    }

    RecordingStatistics statistics;
    FakeTarget route{"route"}, service{"service"};
    uint64_t now = 0;
};

// A call's life on a fake clock: queued, alerting, connected, held, retrieved, cleared; the accumulators,
// the element moves of its route, service, skill group and agent, and its timers firing.
TEST_F(CallStateTest, ACallsLifeMovesItsAccumulatorsStatisticsAndTimers) {
    LnqSetTraceMask(0x40);
    Call* call = ActiveCall(900);
    call->SetInboundCall();
    call->LinkRoute(&route);
    call->LinkService(&service);
    EXPECT_EQ(statistics.Take(), (Log{"route 1 +1", "route 3 +1", "route 2 +1", "service 1 +1",
                                      "service 35 +1", "service 3 +1", "service 2 +1"}));
    EXPECT_EQ(call->GetShortCallTimer()->IsPending(), 1);
    EXPECT_EQ(call->GetServiceLevelTimer()->IsPending(), 1);
    ConnectionIDObj source;
    Conn(&source, 900, "4001");
    Advance(2);  // the short call timer (abandoned-call wait 0) fires at the first tick
    EXPECT_EQ(statistics.Take(), (Log{"offered today +1 mrd1"}));
    EXPECT_TRUE(call->IsPeripheralCallsOffered());

    call->SetQueued(&source, 33, 0, 0, -1);
    EXPECT_EQ(call->GetState(), CS_QUEUED);
    EXPECT_EQ(call->GetSwitchDelayTime(), 2 * kSecond);
    EXPECT_TRUE(Traced("Call:SetCallState (PID=5) - CallID=900"));
    EXPECT_TRUE(Traced("NewState=QUEUED OldState=NONE."));
    EXPECT_EQ(statistics.Take(), (Log{"route 12 +1", "queue route", "service 12 +1", "queue service",
                                      "queue sg33", "sg33 21 +1"}));

    Advance(20);  // the service level threshold (20 s from the call's start) runs out while queued
    EXPECT_EQ(statistics.Take(), (Log{"sl offered today +1 mrd1", "route 19 +1", "service 19 +1",
                                      "route 20 +1", "service 20 +1"}));
    EXPECT_TRUE(call->IsServiceLevelCallQHeld());
    EXPECT_EQ(call->CancelServiceLevelTimer(), 0);

    Advance(3);
    ConnectionIDObj agent;
    Conn(&agent, 900, "5001");
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);
    EXPECT_EQ(call->GetState(), CS_ALERTING);
    EXPECT_EQ(call->GetQueueTime(), 23 * kSecond);
    EXPECT_FALSE(call->IsServiceLevelCallQHeld());
    EXPECT_EQ(statistics.Take(), (Log{"route 20 -1", "service 20 -1", "route 16 +1", "route 12 -1",
                                      "dequeue route", "service 16 +1", "service 12 -1", "dequeue service"}));
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);  // the same agent again: ignored
    EXPECT_TRUE(statistics.Take().empty());

    Advance(5);
    call->SetConnected(&agent, "5001", 33, 1, 0, 0);
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_EQ(call->GetRingTime(), 5 * kSecond);
    EXPECT_STREQ(call->GetDestinationAgentID(), "a1");
    // Answer wait: ring 5 + switch delay 2 + queue 23.
    EXPECT_EQ(statistics.Take(), (Log{"route 15 +1", "service 15 +1", "route 17 +1", "route 9 +30",
                                      "service 17 +1", "service 9 +30", "sg33 14 +1", "sg33 20 +30",
                                      "agent a1/33 14 +1", "agent a1/33 9 +30", "dequeue sg33"}));
    EXPECT_TRUE(call->IsAgentsTalkingCall());
    EXPECT_FALSE(call->IsAnsweredWithinServiceLevel());
    EXPECT_EQ(call->GetNumQueuedSkillGroups(), 0);

    Advance(10);
    call->SetHeld(&agent, "5001", 33, 1, 0, 0);
    EXPECT_EQ(call->GetState(), CS_HOLD);
    Advance(5);
    call->SetRetrieved(&agent, "5001", 33, 1, 0);
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_TRUE(statistics.Take().empty());  // agents talking kept through the hold
    Advance(15);
    call->SetNull();
    EXPECT_EQ(call->GetState(), CS_NULL);
    EXPECT_EQ(call->GetTalkTime(), 25 * kSecond);
    EXPECT_EQ(call->GetHoldTime(), 5 * kSecond);
    EXPECT_EQ(statistics.Take(), (Log{"route 15 -1", "service 15 -1"}));
    EXPECT_FALSE(Traced("Invalid state change"));
    // Every change of the life is traced with its old and new state.
    EXPECT_EQ(TraceCount("Call:SetCallState (PID=5) - CallID=900 CallObj="), 6);
    for (const char* change : {"NewState=QUEUED OldState=NONE.", "NewState=ALERTING OldState=QUEUED.",
                               "NewState=CONNECTED OldState=ALERTING.", "NewState=HOLD OldState=CONNECTED.",
                               "NewState=CONNECTED OldState=HOLD.", "NewState=NULL OldState=CONNECTED."}) {
        EXPECT_TRUE(Traced(change)) << change;
    }
}

// A call without route or service counts its answer wait for the answering skill group and agent alone:
// switch delay 2 + queue 4 + ring 3.
TEST_F(CallStateTest, AnAnswerWithoutRouteOrServiceCountsTheWaitForItsSkillGroup) {
    Call* call = ActiveCall(901);
    ConnectionIDObj source;
    Conn(&source, 901, "4001");
    Advance(2);
    call->SetQueued(&source, 33, 0, 0, -1);
    Advance(4);
    ConnectionIDObj agent;
    Conn(&agent, 901, "5001");
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);
    Advance(3);
    statistics.Take();
    call->SetConnected(&agent, "5001", 33, 1, 0, 0);
    EXPECT_EQ(statistics.Take(),
              (Log{"sg33 14 +1", "sg33 20 +9", "agent a1/33 14 +1", "agent a1/33 9 +9", "dequeue sg33"}));
}

// A shadow call answered at an agent counts no answer for the skill group or the agent.
TEST_F(CallStateTest, AShadowCallsAnswerCountsForNoSkillGroupOrAgent) {
    Call* call = ActiveCall(902);
    call->MakeShadowCall();
    ConnectionIDObj source;
    Conn(&source, 902, "4001");
    call->SetQueued(&source, 33, 0, 0, -1);
    Advance(4);
    ConnectionIDObj agent;
    Conn(&agent, 902, "5001");
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);
    Advance(3);
    statistics.Take();
    call->SetConnected(&agent, "5001", 33, 1, 0, 0);
    EXPECT_EQ(statistics.Take(), (Log{"dequeue sg33"}));
    EXPECT_EQ(call->GetState(), CS_CONNECT);
}

// The transitions the state machine expects, one row per old state; an unexpected one is traced
// and applied.
TEST_F(CallStateTest, TransitionTable) {
    const char* expected[8] = {
        // targets NONE NULL INIT ALERT CONN HOLD QUEUE FAIL
        "YYNYYNYY",  // NONE
        "YYNYYNYY",  // NULL
        "YYYYYYYY",  // INITIATE
        "YYNNYNYN",  // ALERTING
        "YYNNYYYN",  // CONNECT (to itself handled apart)
        "YYNNYNYN",  // HOLD
        "YYNYYNNN",  // QUEUED
        "YYNYYNYN",  // FAIL
    };
    for (int32_t from = -1; from <= 6; ++from) {
        for (int32_t to = -1; to <= 6; ++to) {
            EXPECT_EQ(Call::IsExpectedTransition(from, to), expected[from + 1][to + 1] == 'Y')
                << from << "->" << to;
        }
    }
    EXPECT_FALSE(Call::IsExpectedTransition(0, 7));
    LnqSetTraceMask(0x40);
    Call* call = ActiveCall(901);
    call->SetCallStateNow(CS_NULL);
    call->SetCallStateNow(CS_HOLD);
    EXPECT_EQ(call->GetState(), CS_HOLD);
    EXPECT_TRUE(Traced("ChangeFromNullState (PID=5): Invalid state change specified 4 (ID=901)."));
    Call* initiated = ActiveCall(902);
    initiated->SetCallStateNow(CS_INITIATE);
    initiated->SetCallStateNow(CS_HOLD);
    EXPECT_EQ(initiated->GetState(), CS_HOLD);
    EXPECT_FALSE(Traced("ChangeFromInitiateState"));
}

TEST_F(CallStateTest, RingNoAnswerIsCountedForTheAlertingAgent) {
    Call* call = ActiveCall(903);
    ConnectionIDObj agent;
    Conn(&agent, 903, "5001");
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);
    Advance(8);
    statistics.Take();
    call->SetNull();
    EXPECT_EQ(statistics.Take(), (Log{"agent a1/33 35 +1", "agent a1/33 36 +8"}));
    EXPECT_EQ(call->GetAlertingConnection().GetAgentID(), nullptr);
    EXPECT_EQ(call->GetRONARingTime(), 0u);
    // Alerting to connect charges no ring-no-answer statistics.
    Call* answered = ActiveCall(904);
    ConnectionIDObj agent2;
    Conn(&agent2, 904, "5001");
    answered->SetAlerting(&agent2, "5001", 1, 0, 33, 0);
    Advance(3);
    statistics.Take();
    answered->SetConnected(&agent2, "5001", 33, 1, 0, 0);
    for (const std::string& move : statistics.Take()) EXPECT_EQ(move.find(" 35 "), std::string::npos) << move;
}

TEST_F(CallStateTest, EntryOperationEdgeCases) {
    // Queued 30 seconds on a call that entered its state 10 seconds ago: the queue began 10 seconds ago.
    Call* call = ActiveCall(905);
    Advance(10);
    ConnectionIDObj source;
    Conn(&source, 905, "4001");
    call->SetQueued(&source, -1, 30, 0, -1);
    EXPECT_EQ(call->GetCurrentStateInitTime(), now - 10 * kSecond);
    EXPECT_EQ(call->GetSwitchDelayTime(), 0u);
    // A source connection whose device is the connecting extension: connections change, the state not.
    Call* other = ActiveCall(906);
    const CSTAConnectionRecord ext = Connection(906, "5001");
    other->SetSourceConnection(&ext, nullptr, -1, -1, 3, 0, CS_ALERTING, 0);
    statistics.Take();
    ConnectionIDObj connecting;
    Conn(&connecting, 906, "5001");
    other->SetConnected(&connecting, "5001", 33, 1, 0, 0);
    EXPECT_EQ(other->GetState(), CS_NONE);
    EXPECT_STREQ(other->GetSourceAgentID(), "a1");
    EXPECT_TRUE(statistics.Take().empty());
    // An event for another call id is ignored with its trace.
    ConnectionIDObj stranger;
    Conn(&stranger, 999, "5001");
    other->SetHeld(&stranger, "5001", 33, 1, 0, 0);
    EXPECT_TRUE(
        Traced("Call::SetHeld - Callobject IS CLEARED - Connection=(CallID=999 Dev=5001 DevType=Static) "
               "Object-CallID=906 Ext=5001 State="));
    // The alerting and connecting twins name the agent's extension.
    const CSTAConnectionRecord strangerRecord = Connection(999, "5001");
    other->SetAlerting(&strangerRecord, "5001", 1, 0, 33, 0);
    other->SetConnected(&stranger, "5001", 33, 1, 0, 0);
    for (const char* operation : {"SetAlerting", "SetConnected"})
        EXPECT_TRUE(Traced(std::string("Call::") + operation +
                           " - Callobject IS CLEARED - Connection=(CallID=999 Dev=5001 DevType=Static) "
                           "Object-CallID=906 AgtExt=5001 State="))
            << operation;
    // keepSkillGroups 1 to NULL leaves the queued and offered skill groups.
    Call* queued = ActiveCall(907);
    ConnectionIDObj q;
    Conn(&q, 907, "4001");
    queued->SetQueued(&q, 33, 0, 0, -1);
    queued->SetCallState(CS_NULL, now, 1);
    EXPECT_TRUE(queued->IsQueuedToSkillGroup(33));
    EXPECT_TRUE(queued->IsOfferedToSkillGroup(33));
    queued->SetCallState(CS_NONE, now, 0);
    EXPECT_FALSE(queued->IsQueuedToSkillGroup(33));
    EXPECT_FALSE(queued->IsOfferedToSkillGroup(33));
}

// The connecting party takes the blind destination, the agent's own source or a blind source; each case
// traces the side it replaces as it was, and only the destination case changes the call's state.
TEST_F(CallStateTest, TheConnectingPartyTracesTheSideItReplaces) {
    LnqSetTraceMask(0x40);
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
        const char* trace;
        bool stateChanges;
    } cases[] = {
        {"blind destination", "4001", "BLIND_CONNECTION",
         "Call::SetConnected - Replaced old destination connection (callID=910 Device=BLIND_CONNECTION "
         "DevType=Static) with ...",
         true},
        {"agent's own source", "5001", nullptr,
         "Call::SetConnected - Old Source connection already set (callID=911 Device=5001 DevType=Static) "
         "with ...",
         false},
        {"blind source", "BLIND_CONNECTION", nullptr,
         "Call::SetConnected - Replaced old Source connection (callID=912 Device=BLIND_CONNECTION "
         "DevType=Static) with ...",
         false},
    };
    int32_t callID = 910;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord source = Connection(callID, c.source);
        call->SetSourceConnection(&source, nullptr, -1, -1, 3, 0, CS_ALERTING, 0);
        if (c.destination != nullptr) {
            const CSTAConnectionRecord destination = Connection(callID, c.destination);
            call->SetDestinationConnection(&destination, nullptr, -1, -1, 3, 0, CS_CONNECT);
        }
        ConnectionIDObj connecting;
        Conn(&connecting, callID, "5001");
        call->SetConnected(&connecting, "5001", 33, 1, 0, 0);
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_EQ(call->GetState() == CS_CONNECT, c.stateChanges);
        ++callID;
    }
    // A plain answer replaces nothing and says so nowhere.
    Call* plain = ActiveCall(913);
    ConnectionIDObj connecting;
    Conn(&connecting, 913, "5001");
    plain->SetConnected(&connecting, "5001", 33, 1, 0, 0);
    EXPECT_EQ(TraceCount("Call::SetConnected - "), 3);
}

// The hold and retrieve entries against every state: a hold is taken in CONNECT and HOLD only, a retrieve in
// HOLD only; in any other state (ALERTING, QUEUED, ...) the call and its connection stay as they were.
TEST_F(CallStateTest, HoldAndRetrieveAgainstEveryState) {
    for (int32_t state = CS_NONE; state <= CS_FAIL; ++state) {
        for (const bool hold : {true, false}) {
            SCOPED_TRACE(testing::Message() << (hold ? "hold" : "retrieve") << " in state " << state);
            Call* call = ActiveCall(920 + 2 * (state + 1) + (hold ? 1 : 0));
            call->SetCallStateNow(state);
            ConnectionIDObj source;
            Conn(&source, call->GetCallID(), "4001");
            const int32_t sourceState = call->GetSourceConnection().GetState();
            if (hold) {
                call->SetHeld(&source, "4001", 33, 1, 0, 0);
            } else {
                call->SetRetrieved(&source, "4001", 33, 1, 0);
            }
            const bool taken = hold ? state == CS_CONNECT || state == CS_HOLD : state == CS_HOLD;
            const int32_t expected = !taken ? state : hold ? CS_HOLD : CS_CONNECT;
            EXPECT_EQ(call->GetState(), expected);
            EXPECT_EQ(call->GetSourceConnection().GetState(), taken ? expected : sourceState);
        }
    }
}

TEST_F(CallStateTest, TimerExpiries) {
    // A service level timer expiring while alerting counts only element 19 and the offered count.
    Call* call = ActiveCall(910);
    call->LinkService(&service);
    ConnectionIDObj agent;
    Conn(&agent, 910, "5001");
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);
    call->SetPeripheralCallsOffered();  // the short call timer then changes nothing
    statistics.Take();
    Advance(20);
    EXPECT_EQ(statistics.Take(), (Log{"sl offered today +1 mrd1", "service 19 +1"}));
    EXPECT_EQ(call->GetShortCallTimer()->IsPending(), 0);
    // A wrap-up data timer during a network operation leaves the call.
    struct Ending : CallEnding {
        int terminated = 0;
        void TerminateCall(Call&, int32_t) override { ++terminated; }
    } ending;
    SetCallEnding(&ending);
    call->SetNetworkOpInProgress(1);
    call->GetWrapupDataTimer()->Start(1);
    Advance(2);
    EXPECT_EQ(ending.terminated, 0);
    call->SetNetworkOpInProgress(0);
    call->GetWrapupDataTimer()->Start(1);
    Advance(2);
    EXPECT_EQ(ending.terminated, 1);
    SetCallEnding(nullptr);
    // An unknown kind raises its event.
    CallTimer stray(call, 9);
    stray.Execute();
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), kEventUnknownCallTimer), ids.end());
    char name[64];
    stray.WriteName(name, sizeof name);
    EXPECT_STREQ(name, "QVOCallTimer - Unknown");
    call->GetServiceLevelTimer()->WriteName(name, sizeof name);
    EXPECT_STREQ(name, "CallTimer - CallServiceLevelTimer");
}

TEST_F(CallStateTest, PoolGrowthAndTrim) {
    CallPool* pool = CallPool::FindOrCreate(*peripheral);
    Call* first = pool->Allocate(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool->GetNumAvailable(), 31);
    EXPECT_EQ(pool->GetNumAllocated(), 32);
    // The free list is first in, first out.
    std::vector<Call*> calls{first};
    for (int32_t id = 2; id <= 32; ++id) calls.push_back(pool->Allocate(id));
    EXPECT_EQ(pool->GetNumAvailable(), 0);
    calls.push_back(pool->Allocate(33));  // a second step
    EXPECT_EQ(pool->GetNumAllocated(), 64);
    EXPECT_EQ(pool->GetNumAvailable(), 31);
    for (Call* call : calls) ASSERT_TRUE(pool->Free(call));
    // A call freed twice is refused the second time (it is not in use any more).
    EXPECT_FALSE(pool->Free(calls.back()));
    EXPECT_TRUE(Traced("is not a call in use of this pool"));
    // Freeing the 33rd free call deletes the oldest free one.
    EXPECT_EQ(pool->GetNumAvailable(), 32);
    EXPECT_EQ(pool->GetNumAllocated(), 32);
    EXPECT_EQ(pool->Allocate(50), calls[1]);  // the oldest kept free call comes first
    // The 8193rd call is given all the same, with the trace.
    LnqSetTraceMask(0x40);
    pool->init(64, 32, peripheral);  // the counts start again: 32 free calls, then new steps
    for (int32_t id = 0; id < 100; ++id) ASSERT_NE(pool->Allocate(100 + id), nullptr);
    EXPECT_TRUE(
        Traced("CallPool::ExpandPool - Expanding beyound configured limits Max 64 NumAlloc 96 on "
               "peripheral 5."));
}

// A wrap-up data time-out ends the call: it goes back to its pool reset, and nothing touches it afterwards
// (its timers are idle, later ticks find nothing of it).
TEST_F(CallStateTest, AnEndedCallIsBackInItsPoolAndLeftAlone) {
    Call* call = ActiveCall(920);
    call->LinkService(&service);
    CallPool* pool = CallPool::Find(*peripheral);
    const int32_t free = pool->GetNumAvailable();
    call->GetWrapupDataTimer()->Start(1);
    Advance(1);
    EXPECT_EQ(pool->GetNumAvailable(), free + 1);
    EXPECT_EQ(call->GetCallID(), -1);
    EXPECT_EQ(call->GetService(), nullptr);
    for (CallTimer* timer :
         {call->GetServiceLevelTimer(), call->GetWrapupDataTimer(), call->GetShortCallTimer()})
        EXPECT_EQ(timer->IsPending(), 0);
    statistics.Take();
    Advance(30);  // the service level and short call timers it had are gone with it
    EXPECT_TRUE(statistics.Take().empty());
}

// The configured maximum is a trace threshold only: the 8193rd call of a peripheral is given all the same.
// A growth step below 1 is taken as 1, so an expansion always makes a call.
TEST_F(CallStateTest, PoolGrowsPastItsConfiguredMaximum) {
    CallPool* pool = CallPool::FindOrCreate(*peripheral);
    EXPECT_EQ(pool->GetMaxNumPoolObjects(), 8192);
    EXPECT_EQ(pool->GetNumToGrowBy(), 32);
    for (int32_t id = 1; id <= 8192; ++id) ASSERT_NE(pool->Allocate(id), nullptr);
    EXPECT_EQ(pool->GetNumAllocated(), 8192);
    EXPECT_EQ(pool->GetNumAvailable(), 0);
    LnqSetTraceMask(0x40);
    EXPECT_NE(pool->Allocate(8193), nullptr);
    EXPECT_EQ(pool->GetNumAllocated(), 8224);
    EXPECT_EQ(pool->GetNumAvailable(), 31);
    EXPECT_TRUE(
        Traced("CallPool::ExpandPool - Expanding beyound configured limits Max 8192 NumAlloc 8224 on "
               "peripheral 5."));

    Peripheral* other = AddPeripheral(6, 5);
    CallPool* small = CallPool::FindOrCreate(*other);
    small->init(8192, 0, other);
    EXPECT_EQ(small->GetNumToGrowBy(), 1);
    Call* call = small->Allocate(1);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(small->GetNumAllocated(), 1);
    EXPECT_EQ(small->GetNumAvailable(), 0);
    // Freeing it keeps it (one free call is the most a step of 1 keeps) and reuses it next.
    EXPECT_TRUE(small->Free(call));
    EXPECT_EQ(small->GetNumAvailable(), 1);
    EXPECT_EQ(small->Allocate(2), call);
    EXPECT_FALSE(Traced("Failed to allocate call"));
}

using PublishedCounters = perf_counters_test::PublishedCounters;

// With the optional counters on, each entry operation raises the counter of the state it enters and every
// state change lowers the counter of the state left (NONE and NULL lower the null and the no-state calls;
// INITIATE and FAIL are left even for themselves). With the counters off nothing moves.
TEST_F(CallStateTest, TheOptionalCountersFollowTheCallsStates) {
    PublishedCounters published;
    KwvPerformance library(&published);
    QVOPerfCounters::SetLibrary(&library);
    QVOPerfCounters& counters = info->GetPerfCounters();
    ASSERT_TRUE(counters.Initialize("kq1 test"));
    ConnectionIDObj source, agent;
    Conn(&source, 901, "4001");
    Conn(&agent, 901, "5001");

    Call* off = ActiveCall(900);
    ConnectionIDObj offSource;
    Conn(&offSource, 900, "4001");
    off->SetQueued(&offSource, 33, 0, 0, -1);
    const int32_t stateKinds[] = {QVO_CONNECTED_CALLS,  QVO_ALERTING_CALLS,  QVO_FAILED_CALLS,
                                  QVO_HELD_CALLS,       QVO_INITIATED_CALLS, QVO_NONE_STATE_CALLS,
                                  QVO_NULL_STATE_CALLS, QVO_QUEUED_CALLS};
    for (int32_t kind : stateKinds) EXPECT_EQ(published.Of(kind), 0) << kind;

    block->SetQVOOptionalCounters(1);
    Call* call = ActiveCall(901);
    call->SetQueued(&source, 33, 0, 0, -1);  // leaves NONE
    EXPECT_EQ(published.Of(QVO_QUEUED_CALLS), 1);
    EXPECT_EQ(published.Of(QVO_NULL_STATE_CALLS), -1);
    EXPECT_EQ(published.Of(QVO_NONE_STATE_CALLS), -1);
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);
    EXPECT_EQ(published.Of(QVO_QUEUED_CALLS), 0);
    EXPECT_EQ(published.Of(QVO_ALERTING_CALLS), 1);
    call->SetConnected(&agent, "5001", 33, 1, 0, 0);
    EXPECT_EQ(published.Of(QVO_ALERTING_CALLS), 0);
    EXPECT_EQ(published.Of(QVO_CONNECTED_CALLS), 1);
    call->SetHeld(&agent, "5001", 33, 1, 0, 0);
    EXPECT_EQ(published.Of(QVO_CONNECTED_CALLS), 0);
    EXPECT_EQ(published.Of(QVO_HELD_CALLS), 1);
    call->SetRetrieved(&agent, "5001", 33, 1, 0);
    EXPECT_EQ(published.Of(QVO_HELD_CALLS), 0);
    EXPECT_EQ(published.Of(QVO_CONNECTED_CALLS), 1);
    call->SetNull();
    EXPECT_EQ(published.Of(QVO_CONNECTED_CALLS), 0);
    EXPECT_EQ(published.Of(QVO_NULL_STATE_CALLS), 0);
    call->SetFailed(&source);  // leaves NULL: the null and the no-state calls fall
    EXPECT_EQ(published.Of(QVO_NULL_STATE_CALLS), -1);
    EXPECT_EQ(published.Of(QVO_NONE_STATE_CALLS), -2);
    EXPECT_EQ(published.Of(QVO_FAILED_CALLS), 1);
    call->SetFailed(&source);  // FAIL again: left and entered
    EXPECT_EQ(published.Of(QVO_FAILED_CALLS), 1);

    block->SetQVOOptionalCounters(0);
    counters.Reset();
    QVOPerfCounters::SetLibrary(nullptr);
}

// The counters switch a state change reads is the process's current control block's own setting: changed
// in place, on a received block that takes over, back on the older block when the receive is refused, and
// after the received block is gone. Each leaving of the queue below could take the quick change.
TEST_F(CallStateTest, AStateChangeReadsTheCountersSwitchOfTheCurrentBlock) {
    PublishedCounters published;
    KwvPerformance library(&published);
    QVOPerfCounters::SetLibrary(&library);
    QVOPerfCounters& counters = info->GetPerfCounters();
    ASSERT_TRUE(counters.Initialize("kq1 test"));
    int32_t callID = 7000;
    // 1 when leaving the queue lowered the queued calls, 0 when nothing was counted.
    auto countedLeavingTheQueue = [&] {
        Call* call = ActiveCall(++callID);
        call->SetCallState(CS_QUEUED, now, 0);
        const int32_t before = published.Of(QVO_QUEUED_CALLS);
        call->SetCallState(CS_ALERTING, now + kSecond, 0);
        const int32_t counted = before - published.Of(QVO_QUEUED_CALLS);
        call->SetCallState(CS_NULL, now + 2 * kSecond, 0);
        return counted;
    };
    EXPECT_EQ(countedLeavingTheQueue(), 0);
    block->SetQVOOptionalCounters(1);
    EXPECT_EQ(countedLeavingTheQueue(), 1);
    block->Settings().m_QVOOptionalCounters = 0;
    EXPECT_EQ(countedLeavingTheQueue(), 0);

    auto* received = new QVOCtrlBlock();
    received->SetQVOOptionalCounters(1);
    BeginTransferCompletion();
    info->InstallReceivedQVOCB(received);
    ASSERT_EQ(info->PeekQVOCtrlBlock(), received);
    EXPECT_EQ(countedLeavingTheQueue(), 1);
    received->SetQVOOptionalCounters(0);
    block->SetQVOOptionalCounters(1);  // the retired block's switch is not read
    EXPECT_EQ(countedLeavingTheQueue(), 0);
    EndTransferCompletion(0);  // refused: the older block takes its role back
    ASSERT_EQ(info->PeekQVOCtrlBlock(), block);
    EXPECT_EQ(countedLeavingTheQueue(), 1);
    received->SetQVOOptionalCounters(1);
    block->SetQVOOptionalCounters(0);
    EXPECT_EQ(countedLeavingTheQueue(), 0);
    delete received;
    EXPECT_EQ(countedLeavingTheQueue(), 0);

    counters.Reset();
    QVOPerfCounters::SetLibrary(nullptr);
}

// Every change from every state, untraced and traced (the trace takes the full road of the state machine):
// the call ends in the same state with the same times charged and the same statistics moved, with and
// without agents talking on it.
TEST_F(CallStateTest, AStateChangeChargesTheSameUntracedAndTraced) {
    struct Outcome {
        int32_t state;
        uint64_t stateStart, switchDelay, ring, rona, queue, talk, hold;
        bool talking;
        Log moves;
        bool operator==(const Outcome&) const = default;
    };
    int32_t callID = 3000;
    auto change = [&](int32_t from, int32_t to, bool talking, uint32_t mask) {
        LnqSetTraceMask(0);
        Call* call = ActiveCall(++callID);
        call->LinkRoute(&route);
        call->SetCallState(from, now, 1);
        if (talking) call->SetFlag(CallFlag::AgentsTalkingCall);
        statistics.Take();
        LnqSetTraceMask(mask);
        call->SetCallState(to, now + 7 * kSecond, 0);
        LnqSetTraceMask(0);
        Outcome outcome{call->GetState(),
                        call->GetCurrentStateInitTime(),
                        call->GetSwitchDelayTime(),
                        call->GetRingTime(),
                        call->GetRONARingTime(),
                        call->GetQueueTime(),
                        call->GetTalkTime(),
                        call->GetHoldTime(),
                        call->IsAgentsTalkingCall(),
                        statistics.Take()};
        call->SetCallState(CS_NULL, now + 8 * kSecond, 0);
        return outcome;
    };
    for (int32_t from = CS_NONE; from <= CS_FAIL; ++from) {
        for (int32_t to = CS_NONE; to <= CS_FAIL; ++to) {
            for (const bool talking : {false, true}) {
                SCOPED_TRACE(testing::Message() << from << "->" << to << (talking ? " talking" : ""));
                const Outcome untraced = change(from, to, talking, 0);
                const Outcome traced = change(from, to, talking, 0x40);
                EXPECT_TRUE(untraced == traced);
                EXPECT_EQ(untraced.state, to);
            }
        }
    }
}

// A change charges the old state the time since it began; one stamped at or before that start (a stamp
// taken while the clock was ahead) charges nothing, never a time that wraps; untraced or traced alike.
TEST_F(CallStateTest, AChangeStampedBeforeTheStateBeganChargesNothing) {
    struct Case {
        uint64_t start, change, charged;
    };
    const Case cases[] = {
        {now, now + 7 * kSecond, 7 * kSecond},
        {now, now + 1, 1},
        {now, now, 0},
        {now, now - 1, 0},
        {now, 0, 0},
        {UINT64_MAX, now, 0},
        {0, now, now},
        {0, UINT64_MAX, UINT64_MAX},
    };
    int32_t callID = 4000;
    for (const Case& c : cases) {
        for (const uint32_t mask : {0u, 0x40u}) {
            SCOPED_TRACE(testing::Message() << c.start << " -> " << c.change << " mask " << mask);
            LnqSetTraceMask(0);
            Call* call = ActiveCall(++callID);
            call->SetCallState(CS_CONNECT, c.start, 1);
            LnqSetTraceMask(mask);
            call->SetCallState(CS_HOLD, c.change, 0);
            LnqSetTraceMask(0);
            EXPECT_EQ(call->GetTalkTime(), c.charged);
            EXPECT_EQ(call->GetCurrentStateInitTime(), c.change);
            call->SetCallState(CS_NULL, c.change, 0);
        }
    }
}

// Entering and leaving the queue with a route and a service: the untraced change moves the same elements,
// queues, service level hold and times as the traced one, whatever the service level hold, the kept skill
// groups and a pending IVR transfer.
TEST_F(CallStateTest, EnteringAndLeavingTheQueueMoveTheSameUntracedAndTraced) {
    struct Outcome {
        int32_t state;
        uint64_t stateStart, switchDelay, queue;
        bool held;
        Log moves;
        bool operator==(const Outcome&) const = default;
    };
    struct Case {
        int32_t from, to;
        bool held;
        int32_t keep;
        bool ivr;
    };
    int32_t callID = 5000;
    auto change = [&](const Case& c, uint32_t mask) {
        LnqSetTraceMask(0);
        Call* call = ActiveCall(++callID);
        call->LinkRoute(&route);
        call->LinkService(&service);
        call->SetCallState(c.from, now, 1);
        if (c.held) call->SetServiceLevelCallQHeld();
        if (c.ivr) call->SetAwaitingIVRXfer();
        statistics.Take();
        LnqSetTraceMask(mask);
        call->SetCallState(c.to, now + 7 * kSecond, c.keep);
        LnqSetTraceMask(0);
        Outcome outcome{call->GetState(),     call->GetCurrentStateInitTime(), call->GetSwitchDelayTime(),
                        call->GetQueueTime(), call->IsServiceLevelCallQHeld(), statistics.Take()};
        call->SetCallState(CS_NULL, now + 8 * kSecond, 0);
        return outcome;
    };
    std::vector<Case> cases;
    for (int32_t other = CS_NONE; other <= CS_FAIL; ++other) {
        for (const bool held : {false, true}) {
            for (const int32_t keep : {0, 1}) {
                for (const bool ivr : {false, true}) {
                    cases.push_back({other, CS_QUEUED, held, keep, ivr});
                    cases.push_back({CS_QUEUED, other, held, keep, ivr});
                }
            }
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " held " << c.held << " keep " << c.keep
                                        << " ivr " << c.ivr);
        const Outcome untraced = change(c, 0);
        EXPECT_TRUE(untraced == change(c, 0x40));
        EXPECT_EQ(untraced.state, c.to);
    }
    // What the untraced change moves, leaving the queue held past its service level and with its skill
    // groups kept, and entering it from NULL.
    const Outcome left = change({CS_QUEUED, CS_ALERTING, true, 1, false}, 0);
    EXPECT_EQ(left.moves, (Log{"route 20 -1", "service 20 -1", "route 12 -1", "dequeue route",
                               "service 12 -1", "dequeue service"}));
    EXPECT_EQ(left.queue, 7 * kSecond);
    EXPECT_FALSE(left.held);
    const Outcome entered = change({CS_NULL, CS_QUEUED, false, 0, false}, 0);
    EXPECT_EQ(entered.moves, (Log{"route 12 +1", "queue route", "service 12 +1", "queue service"}));
    EXPECT_EQ(entered.switchDelay, 7 * kSecond);
}

// The service statistics half's call queue, as "queue" and "dequeue <call id>".
struct QueueHooks : ServiceStatisticsHooks {
    std::vector<std::string> log;
    void AddQueuedCall(ServicePerform&, StdObjectBase&) override { log.push_back("queue"); }
    int32_t RemoveQueuedCall(ServicePerform&, int32_t callID) override {
        log.push_back("dequeue " + std::to_string(callID));
        return 0;
    }
};

// The statistics defaults reach the model's own routes and services by their class and nothing else: the
// route's calls in queue move, the service queues the call and lets it go, an object of another class is
// left alone.
TEST_F(CallStateTest, TheStatisticsDefaultsReachOnlyTheModelsRoutesAndServices) {
    QueueHooks hooks;
    SetServiceStatisticsHooks(&hooks);
    CallStatistics defaults;
    RoutePeriph routePeriph;
    ServicePerform servicePerform;
    Call* call = ActiveCall(6001);
    for (StdObjectBase* target :
         {static_cast<StdObjectBase*>(&routePeriph), static_cast<StdObjectBase*>(&servicePerform),
          static_cast<StdObjectBase*>(&route)}) {
        defaults.AddToRouteElement(*target, 12, 2);
        defaults.QueueCall(*target, *call);
        defaults.DequeueCall(*target, *call);
    }
    EXPECT_EQ(routePeriph.GetElement(12), 2);
    EXPECT_EQ(hooks.log, (Log{"queue", "dequeue 6001"}));
    EXPECT_EQ(defaults.GetRouteService(route), nullptr);
    EXPECT_EQ(defaults.ServiceLevelThreshold(route), 0);
    SetServiceStatisticsHooks(nullptr);
}

// A service without a threshold of its own (-1) takes the peripheral's for its media routing domain: the
// peripheral's service level object of the domain unless it is missing or -1, then the domain's own
// threshold, 0 for an unknown domain. A route takes its service's.
TEST_F(CallStateTest, AServiceWithoutAThresholdTakesThePeripheralsForItsDomain) {
    struct Domains : DomainServiceLevels {
        bool FindDomainServiceLevel(int32_t mrdID, int32_t* threshold, int32_t* type) override {
            if (mrdID != 5) return false;
            *threshold = 20;
            *type = 1;
            return true;
        }
    } domains;
    struct Owner : PeripheralTablesOwner {
        PeripheralTables* TablesOf(PeripheralBase& of) override {
            auto* own = dynamic_cast<Peripheral*>(&of);
            return own != nullptr ? &own->GetTables() : nullptr;
        }
    } owner;
    SetDomainServiceLevels(&domains);
    SetPeripheralTablesOwner(&owner);
    PeripheralTables& tables = peripheral->GetTables();
    auto service = [&](int32_t skillTargetID, int32_t threshold, int32_t mrdID) {
        config_rows_test::Row row;
        row.I32(skillTargetID).I32(skillTargetID - 800).I32(0).I32(threshold).U8(0).U8(0).U16(5).U16(0);
        row.I32(mrdID).U8(0).U8(0).Str("").Str("").Str("").Str("").Str("");
        const uint8_t* cursor = row.bytes.data();
        config_rows::ServiceConfigRecord record;
        EXPECT_TRUE(config_rows::ServiceConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                           record, config_rows::DefaultRowReporter()));
        ApplyServiceRow(tables, nullptr, *peripheral, 5, record);
        return tables.FindService(skillTargetID);
    };
    auto level = [&](int32_t mrdID, int32_t threshold) {
        config_rows_test::Row row;
        row.I32(5).I32(mrdID).I32(threshold).U16(0).U16(0);
        const uint8_t* cursor = row.bytes.data();
        config_rows::ServiceLevelThresholdConfigRecord record;
        EXPECT_TRUE(config_rows::ServiceLevelThresholdConfigRecord::Read(
            1, cursor, row.bytes.data() + row.bytes.size(), record, config_rows::DefaultRowReporter()));
        ApplyServiceLevelRow(tables, *peripheral, 5, record);
    };
    CallStatistics defaults;
    ServicePerform* own = service(901, 12, 5);
    ServicePerform* byDomain = service(902, -1, 5);
    ServicePerform* unknownDomain = service(903, -1, 7);
    ServicePerform* byObject = service(904, -1, 6);
    level(6, 15);
    ServicePerform* objectUnset = service(905, -1, 8);
    level(8, -1);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(byDomain, nullptr);
    ASSERT_NE(unknownDomain, nullptr);
    ASSERT_NE(byObject, nullptr);
    ASSERT_NE(objectUnset, nullptr);
    EXPECT_EQ(defaults.ServiceLevelThreshold(*own), 12);
    EXPECT_EQ(defaults.ServiceLevelThreshold(*byDomain), 20);
    EXPECT_EQ(defaults.ServiceLevelThreshold(*unknownDomain), 0);
    EXPECT_EQ(defaults.ServiceLevelThreshold(*byObject), 15);
    EXPECT_EQ(defaults.ServiceLevelThreshold(*objectUnset), 0);
    config_rows_kq::RouteConfigRecord route;
    route.Operation = 1;
    route.RouteID = 71;
    route.ServiceSkillTargetID = 902;
    route.SkillTargetID = 902;
    route.SkillTargetType = 2;
    peripheral->ConfigureRouteTable(route, nullptr);
    RoutePeriph* routed = tables.FindRoute(71);
    ASSERT_NE(routed, nullptr);
    ASSERT_EQ(routed->GetServiceObject(), byDomain);
    EXPECT_EQ(defaults.ServiceLevelThreshold(*routed), 20);
    tables.RemoveAll();
    SetPeripheralTablesOwner(nullptr);
    SetDomainServiceLevels(nullptr);
}

}  // namespace call_state_test_local
