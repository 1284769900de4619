#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/timer_master.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/call_timer.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group_perform.h"

namespace call_target_assignment_test_local {

using call_test::CallModelTest;
using Log = std::vector<std::string>;
constexpr uint64_t kSecond = 10'000'000ull;

// A route or service of the statistics subsystem as the call holds it.
class FakeTarget : public StdObject {
  public:
    FakeTarget(std::string name, int32_t id, int32_t threshold)
        : label(std::move(name)), id(id), threshold(threshold) {}
    std::string label;
    int32_t id;  // route id or service peripheral number
    int32_t threshold;
    FakeTarget* service = nullptr;  // of a route
    int32_t skillTargetType = 1;    // of a route
};

// The routes and services of the peripherals, and every element move as "S10 1 +1".
struct FakeStatistics : CallStatistics {
    std::map<int32_t, FakeTarget*> routes, services;
    Log log;
    static FakeTarget& Of(StdObjectBase& target) { return static_cast<FakeTarget&>(target); }
    static std::string Move(StdObjectBase& target, int32_t element, int32_t delta) {
        return Of(target).label + " " + std::to_string(element) + " " + (delta >= 0 ? "+" : "") +
               std::to_string(delta);
    }
    void AddToRouteElement(StdObjectBase& route, int32_t element, int32_t delta) override {
        log.push_back(Move(route, element, delta));
    }
    void AddToServiceElement(StdObjectBase& service, int32_t element, int32_t delta) override {
        log.push_back(Move(service, element, delta));
    }
    void QueueCall(StdObjectBase& target, Call&) override { log.push_back("queue " + Of(target).label); }
    void DequeueCall(StdObjectBase& target, Call&) override { log.push_back("dequeue " + Of(target).label); }
    bool QueueCallToSkillGroup(Peripheral& where, int32_t skillGroup, Call&) override {
        log.push_back("queue sg" + std::to_string(skillGroup) + " on " +
                      std::to_string(where.GetPeripheralID()));
        return true;
    }
    void DequeueCallFromSkillGroup(Peripheral& where, int32_t skillGroup, Call&) override {
        log.push_back("dequeue sg" + std::to_string(skillGroup) + " on " +
                      std::to_string(where.GetPeripheralID()));
    }
    int32_t ServiceLevelThreshold(StdObjectBase& target) override {
        FakeTarget& fake = Of(target);
        if (fake.label[0] == 'R') return fake.service != nullptr ? fake.service->threshold : 0;
        return fake.threshold;
    }
    StdObjectBase* FindRoute(Peripheral&, int32_t routeID) override {
        auto found = routes.find(routeID);
        return found != routes.end() ? found->second : nullptr;
    }
    StdObjectBase* FindServiceByPeripheralNumber(Peripheral&, int32_t number) override {
        auto found = services.find(number);
        return found != services.end() ? found->second : nullptr;
    }
    int32_t GetRouteID(StdObjectBase& route) override { return Of(route).id; }
    StdObjectBase* GetRouteService(StdObjectBase& route) override { return Of(route).service; }
    int32_t GetRouteSkillTargetType(StdObjectBase& route) override { return Of(route).skillTargetType; }
    int32_t GetServicePeripheralNumber(StdObjectBase& service) override { return Of(service).id; }
    // Service S<n> has skill target id 5000 + n.
    int32_t GetServiceSkillTargetID(StdObjectBase& service) override { return 5000 + Of(service).id; }
    void AddToCallsOfferedToday(Peripheral&, int32_t delta, int32_t) override {
        log.push_back("offered today " + std::to_string(delta));
    }
    void AddToServiceLevelCallsOfferedToday(Peripheral&, int32_t delta, int32_t) override {
        log.push_back("sl offered today " + std::to_string(delta));
    }
    void AddToServiceLevelCallsToday(Peripheral&, int32_t delta, int32_t) override {
        log.push_back("sl calls today " + std::to_string(delta));
    }
    Log Take() {
        Log taken;
        taken.swap(log);
        return taken;
    }
};

class CallTargetTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCallStatistics(&statistics);
        now = kStart;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
        statistics.services = {{10, &s10}, {11, &s11}};
        statistics.routes = {{100, &r100}, {101, &r101}, {102, &r102}};
        r100.service = &s10;
        r101.service = &s11;
    }
    void TearDown() override {
        if (qtf != nullptr) peripheral->SetQTFCtrlBlock(nullptr);
        SetCallStatistics(nullptr);
        CallModelTest::TearDown();
    }
    void Advance(int32_t seconds) {
        for (int32_t i = 0; i < seconds; ++i) {
            now += kSecond;
            info->GetGlobalObject()->SetCurrentTime(now, 0);
            ProcessTimerTick(now, now);
        }
    }
    // Seconds from now to the timer's expiry; -1 when it is not pending.
    int64_t Due(CallTimer* timer) const {
        if (timer->IsPending() == 0) return -1;
        return static_cast<int64_t>((timer->GetTimeScheduled() - now) / kSecond);
    }
    Call* InboundCall(int32_t callID, Peripheral* owner = nullptr) {
        Call* call = NewActiveCall(callID, owner);
        call->SetInboundCall();
        return call;
    }
    void UseQtfBlock(int32_t restartsServiceLevel, int32_t resetsASA) {
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        qtf->SetClientType(peripheral->GetClientType());
        qtf->SetPeripheralIDValue(peripheral->GetPeripheralID());
        qtf->SetDeliveredEventsRestartsServiceLevel(restartsServiceLevel);
        qtf->SetDeliveredEventsResetASACalculation(resetsASA);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
    }

    FakeStatistics statistics;
    FakeTarget s10{"S10", 10, 20}, s11{"S11", 11, 30};
    FakeTarget r100{"R100", 100, 0}, r101{"R101", 101, 0}, r102{"R102", 102, 0};
    std::unique_ptr<QTFCtrlBlock> qtf;
    uint64_t now = 0;
};

// A service is counted once; another service moves the call with one overflow out and one in; an
// unknown one leaves the call without a service; transaction kinds 2 and 3 count no overflow.
TEST_F(CallTargetTest, AssigningServicesMovesTheCallAndItsOverflow) {
    Call* call = InboundCall(700);
    EXPECT_EQ(call->AssignTarget(10, 1, 0), 1);
    EXPECT_EQ(statistics.Take(), (Log{"S10 1 +1", "S10 35 +1", "S10 3 +1", "S10 2 +1"}));
    EXPECT_EQ(call->GetSkillTargetType(), 2);
    EXPECT_EQ(Due(call->GetShortCallTimer()), 0);  // the abandoned-call wait of the peripheral is 0
    EXPECT_EQ(Due(call->GetServiceLevelTimer()), 20);
    EXPECT_EQ(call->AssignTarget(10, 1, 0), 1);
    EXPECT_TRUE(statistics.Take().empty());

    EXPECT_EQ(call->AssignTarget(11, 1, 0), 1);
    EXPECT_EQ(statistics.Take(), (Log{"S10 1 -1", "S10 35 -1", "S10 32 +1", "S10 23 +1", "S11 31 +1",
                                      "S11 22 +1", "S11 1 +1", "S11 35 +1", "S11 3 +1", "S11 2 +1"}));
    EXPECT_EQ(call->GetOverflowOutService(), &s10);
    // The overflow pair is taken back with the next release.
    EXPECT_EQ(call->AssignTarget(99, 1, 0), 0);
    EXPECT_EQ(statistics.Take(),
              (Log{"S11 1 -1", "S11 35 -1", "S10 32 -1", "S11 31 -1", "S11 32 +1", "S11 23 +1"}));
    EXPECT_EQ(call->GetService(), nullptr);

    // A transferred-in call (transaction 3) becomes 4 on its first service; kinds 2 and 3 count no overflow.
    Call* transferred = InboundCall(701);
    transferred->SetNewTransaction(3);
    transferred->AssignTarget(10, 1, 0);
    EXPECT_EQ(statistics.Take(), (Log{"S10 38 +1", "S10 1 +1", "S10 35 +1", "S10 3 +1", "S10 2 +1"}));
    EXPECT_EQ(transferred->GetNewTransaction(), 4);
    EXPECT_TRUE(transferred->IsTransferredInCall());
    transferred->SetNewTransaction(2);
    transferred->AssignTarget(11, 1, 0);
    EXPECT_EQ(statistics.Take(),
              (Log{"S10 1 -1", "S10 35 -1", "S11 1 +1", "S11 35 +1", "S11 3 +1", "S11 2 +1"}));
    EXPECT_EQ(transferred->GetOverflowOutService(), nullptr);
    transferred->SetNewTransaction(3);
    transferred->AssignTarget(10, 1, 0);
    EXPECT_EQ(statistics.Take(),
              (Log{"S11 1 -1", "S11 35 -1", "S10 38 +1", "S10 1 +1", "S10 35 +1", "S10 3 +1", "S10 2 +1"}));
    EXPECT_EQ(transferred->GetOverflowOutService(), nullptr);

    // A dialer call type counts in its dialer element; a cleared call takes no service.
    Call* dialer = NewActiveCall(702);
    dialer->SetPeripheralCallType(34);
    dialer->AssignTarget(10, 0, 0);
    EXPECT_EQ(statistics.Take(), (Log{"S10 1 +1", "S10 2 +1", "S10 42 +1"}));
    dialer->SetCallCleared();
    EXPECT_EQ(dialer->AssignTarget(11, 0, 0), 0);
    EXPECT_EQ(dialer->GetService(), nullptr);
}

// Re-assignment moves the statistics of the call's state from the old target to the new one: the
// release takes the call through NULL (keeping its skill groups) and the maintain flag brings it back.
TEST_F(CallTargetTest, MaintainFlagKeepsTheStateAcrossAReassignment) {
    Call* call = InboundCall(710);
    call->AssignTarget(10, 1, 0);
    const CSTAConnectionRecord record = Connection(710, "4001");
    call->SetSourceConnection(&record, nullptr, -1, -1, 3, 0, CS_NULL, 0);
    ConnectionIDObj source;
    source.SetConnectionID(&record);
    call->SetQueued(&source, 33, 0, 0, -1);
    statistics.Take();
    EXPECT_EQ(call->AssignTarget(11, 1, 1), 1);
    EXPECT_EQ(call->GetState(), CS_QUEUED);
    EXPECT_TRUE(call->IsQueuedToSkillGroup(33));
    EXPECT_EQ(statistics.Take(),
              (Log{"S10 1 -1", "S10 35 -1", "S10 12 -1", "dequeue S10", "S10 32 +1", "S10 23 +1", "S11 31 +1",
                   "S11 22 +1", "S11 1 +1", "S11 35 +1", "S11 3 +1", "S11 2 +1", "S11 12 +1", "queue S11"}));
    // Without the maintain flag the call stays in NULL; a NULL call is not moved through NULL again.
    LnqSetTraceMask(0x40);
    EXPECT_EQ(call->AssignTarget(10, 1, 0), 1);
    EXPECT_EQ(call->GetState(), CS_NULL);
    const int changes = TraceCount("Call:SetCallState");
    call->AssignTarget(11, 1, 0);
    EXPECT_EQ(TraceCount("Call:SetCallState"), changes);
    // Taking over another call's route keeps the state with the maintain flag.
    Call* other = InboundCall(711);
    other->AssignRouteTarget(&r101, -1, 1, 0);
    call->SetCallStateNow(CS_ALERTING);
    EXPECT_EQ(call->AssignTargetFromCall(other, 1, 1), 1);
    EXPECT_EQ(call->GetRoute(), &r101);
    EXPECT_EQ(call->GetService(), &s11);
    EXPECT_EQ(call->GetState(), CS_ALERTING);
    Call* bare = NewActiveCall(712);
    EXPECT_EQ(call->AssignTargetFromCall(bare, 1, 1), 0);
    EXPECT_EQ(call->GetRoute(), nullptr);
    EXPECT_EQ(call->GetService(), nullptr);
}

// A call answers with the skill target id of its service and of the service and route it overflowed out
// of; the sweeps run before a service or route is deleted end the calls that overflowed out of it too.
TEST_F(CallTargetTest, CallsThatOverflowedOutOfADeletedServiceOrRouteEnd) {
    Call* call = InboundCall(730);
    EXPECT_EQ(call->GetServiceSkillTargetID(), -1);
    EXPECT_EQ(call->GetOverflowOutServiceSkillTargetID(), -1);
    EXPECT_EQ(call->GetOverflowOutRouteID(), -1);
    call->AssignTarget(10, 1, 0);
    EXPECT_EQ(call->GetServiceSkillTargetID(), 5010);
    EXPECT_EQ(call->GetServicePeripheralNumber(), 10);
    call->AssignTarget(11, 1, 0);
    EXPECT_EQ(call->GetServiceSkillTargetID(), 5011);
    EXPECT_EQ(call->GetOverflowOutServiceSkillTargetID(), 5010);
    Call* stays = InboundCall(731);
    stays->AssignTarget(11, 1, 0);
    Call* routed = InboundCall(732);
    routed->AssignRouteTarget(&r101, -1, 1, 0);
    routed->AssignRouteTarget(&r102, -1, 1, 0);
    EXPECT_EQ(routed->GetRouteID(), 102);
    EXPECT_EQ(routed->GetOverflowOutRouteID(), 101);

    PeripheralCallLists& lists = peripheral->Calls();
    lists.TerminateCallsOfService(5010);
    EXPECT_EQ(lists.FindCall(730), nullptr);
    EXPECT_EQ(lists.FindCall(731), stays);
    lists.TerminateCallsOfRoute(101);
    EXPECT_EQ(lists.FindCall(732), nullptr);
    EXPECT_EQ(lists.FindCall(731), stays);
}

TEST_F(CallTargetTest, RoutesBringTheirServiceAndTheirThreshold) {
    Call* call = InboundCall(720);
    EXPECT_EQ(call->AssignRouteTarget(&r100, -1, 1, 0), 1);
    EXPECT_EQ(statistics.Take(),
              (Log{"R100 1 +1", "R100 3 +1", "R100 2 +1", "S10 1 +1", "S10 35 +1", "S10 3 +1", "S10 2 +1"}));
    EXPECT_EQ(call->GetRouteID(), 100);
    EXPECT_EQ(call->GetSkillTargetType(), 1);
    info->GetGlobalObject()->SetTraceCallStatus(1);
    EXPECT_EQ(call->AssignRouteTarget(&r100, -1, 1, 0), 1);
    EXPECT_TRUE(Traced("AssignTarget: Target already assigned for the route"));
    EXPECT_TRUE(statistics.Take().empty());

    // A route without a service: its threshold (0) has run out, so the time-out runs at once.
    Advance(3);
    EXPECT_EQ(statistics.Take(), (Log{"offered today 1"}));  // the short call timer ran out
    EXPECT_EQ(call->AssignRouteTarget(&r102, -1, 1, 0), 1);
    EXPECT_EQ(statistics.Take(), (Log{"R100 1 -1", "R100 25 +1", "R100 27 +1", "R102 24 +1", "R102 26 +1",
                                      "R102 1 +1", "R102 3 +1", "R102 2 +1", "S10 1 -1", "S10 35 -1",
                                      "S10 32 +1", "S10 23 +1", "sl offered today 1", "R102 19 +1"}));
    EXPECT_EQ(call->GetService(), nullptr);
    EXPECT_EQ(call->GetServiceLevelTimer()->IsPending(), 0);

    // A translation route (type 4) keeps the call's route id while MethodForMatchRouteID is set.
    Call* translated = InboundCall(721);
    r101.skillTargetType = 4;
    block->SetMethodForMatchRouteID(1);
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    translated->AssignRouteTarget(&r101, -1, 1, 0);
    EXPECT_EQ(translated->GetRouteID(), -1);
    EXPECT_EQ(translated->GetSkillTargetType(), 4);
    EXPECT_TRUE(Traced("Registry key MethodForMatchRouteID is set and hence matching  RouteID"));

    // No route: route and service are released and dropped.
    EXPECT_EQ(translated->AssignRouteTarget(nullptr, -1, 1, 0), 0);
    EXPECT_EQ(translated->GetRoute(), nullptr);
    EXPECT_EQ(translated->GetService(), nullptr);
    // A peripheral target names its route by id; only skill target types 1 to 4 are targets.
    PeripheralTarget target(5);
    target.m_RouteID = 100;
    target.m_SkillTargetType = 5;
    EXPECT_EQ(translated->AssignTargetFromPeripheralTarget(&target, -1, 1, 0), 0);
    target.m_SkillTargetType = 2;
    EXPECT_EQ(translated->AssignTargetFromPeripheralTarget(&target, -1, 1, 0), 1);
    EXPECT_EQ(translated->GetRoute(), &r100);
}

// The service level timer after a service assignment, by client type, the QTF's restart setting and the
// seconds already gone since the call began (threshold 20).
TEST_F(CallTargetTest, ServiceLevelTimerRules) {
    struct Case {
        int32_t clientType;
        int32_t restarts;
        int32_t elapsed;
        int64_t due;  // -1: not started
        bool timedOut;
    };
    const Case cases[] = {
        {5, 0, 5, 15, false},  {5, 1, 5, 20, false},  {5, 0, 25, -1, false},
        {52, 0, 5, 15, false}, {52, 1, 5, 15, false}, {52, 0, 25, -1, true},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientType) + "/" + std::to_string(c.restarts) + "/" +
                     std::to_string(c.elapsed));
        if (qtf != nullptr) peripheral->SetQTFCtrlBlock(nullptr);
        peripheral = AddPeripheral(100 + id, c.clientType);
        UseQtfBlock(c.restarts, 0);
        Call* call = InboundCall(730 + id++, peripheral);
        Advance(c.elapsed);
        statistics.Take();
        call->AssignTarget(10, 1, 0);
        EXPECT_EQ(Due(call->GetServiceLevelTimer()), c.due);
        const Log log = statistics.Take();
        EXPECT_EQ(std::find(log.begin(), log.end(), "S10 19 +1") != log.end(), c.timedOut);
    }
}

TEST_F(CallTargetTest, LinkTargetUsesTheRoutingClientPeripheral) {
    Call* call = NewActiveCall(740);
    PeripheralTarget target(6);
    target.m_RouteID = 101;
    target.m_SkillTargetType = 1;
    EXPECT_EQ(call->LinkTarget(&target), 0);  // no routing-client peripheral: no route
    EXPECT_EQ(call->GetRoute(), nullptr);
    call->SetRCPeripheral(peripheral);
    EXPECT_EQ(call->LinkTarget(&target), 1);
    EXPECT_EQ(statistics.Take(),
              (Log{"R101 1 +1", "R101 3 +1", "R101 2 +1", "S11 1 +1", "S11 3 +1", "S11 35 +1", "S11 2 +1"}));
    EXPECT_TRUE(call->IsInboundCall());
    EXPECT_EQ(call->GetRouteID(), 101);
    EXPECT_EQ(Due(call->GetServiceLevelTimer()), 30);
    EXPECT_EQ(call->LinkTarget(&target), 1);
    EXPECT_TRUE(statistics.Take().empty());
}

// A call answered before it was routed: route and service count it as offered and answered at once,
// with its answer wait, and as a service level call while the threshold has not run out.
TEST_F(CallTargetTest, LateAssignmentOfAnAnsweredCall) {
    agents.agents["5001"] = CallAgentRef{"a1", ""};
    Call* call = NewActiveCall(750);
    const CSTAConnectionRecord record = Connection(750, "4001");
    call->SetSourceConnection(&record, nullptr, -1, -1, 3, 0, CS_NULL, 0);
    ConnectionIDObj agent;
    const CSTAConnectionRecord agentRecord = Connection(750, "5001");
    agent.SetConnectionID(&agentRecord);
    call->SetAlerting(&agent, "5001", 1, 0, 33, 0);
    Advance(4);
    call->SetConnected(&agent, "5001", 33, 1, 0, 0);
    statistics.Take();
    call->AssignTargetAfterCallConnected(&r100, -1, 0);
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_EQ(statistics.Take(),
              (Log{"R100 1 +1",          "R100 3 +1",       "R100 2 +1",  "R100 17 +1", "R100 9 +4",
                   "S10 1 +1",           "S10 3 +1",        "S10 2 +1",   "S10 17 +1",  "S10 9 +4",
                   "S10 35 +1",          "offered today 1", "R100 15 +1", "S10 15 +1",  "sl calls today 1",
                   "sl offered today 1", "R100 13 +1",      "R100 19 +1", "S10 13 +1",  "S10 19 +1"}));
    EXPECT_TRUE(call->IsAnsweredWithinServiceLevel());
    EXPECT_TRUE(call->IsAgentsTalkingCall());
    EXPECT_EQ(call->GetRouteID(), 100);
    // Moving it to another route takes its talking count along through the NULL passage.
    call->AssignTargetAfterCallConnected(&r101, -1, 0);
    const Log moved = statistics.Take();
    EXPECT_EQ(std::count(moved.begin(), moved.end(), "R100 15 -1"), 1);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), "R101 15 +1"), 1);
    EXPECT_EQ(call->GetState(), CS_CONNECT);
}

// The call's trunks: the inbound trunk counts the group's calls in, the outbound one comes from a trunk
// identifier (a trunk-group identifier counts the call out but names no trunk), and both go idle when
// the call releases them.
TEST_F(CallTargetTest, TrunksFollowTheCall) {
    struct Group : TrunkGroupPerformBase {
        Group() : TrunkGroupPerformBase(300, 2) {}
        void AddToElement(int32_t element, int32_t delta) override {
            moves.push_back(std::to_string(element) + " " + std::to_string(delta));
        }
        Log moves;
    } group;
    struct Tables : PeripheralTrunkTables {
        TrunkGroupPerformBase* group = nullptr;
        TrunkGroupPerformBase* FindTrunkGroupPerform(PeripheralBase&, int32_t id) override {
            return id == 300 ? group : nullptr;
        }
    } tables;
    tables.group = &group;
    SetPeripheralTrunkTables(&tables);
    auto makeTrunk = [&](int32_t id, int32_t number) {
        config_rows::TrunkConfigRecord row;
        row.SetOperation(1);
        row.SetTrunkID(id);
        row.SetPeripheralNumber(number);
        row.SetTrunkGroupID(300);
        auto* trunk = new Trunk(row, peripheral);
        trunk->SetIdle();
        peripheral->GetTables().HashInTrunk(trunk);
        return trunk;
    };
    Trunk* first = makeTrunk(1, 7);
    Trunk* second = makeTrunk(2, 8);
    Trunk* outbound = makeTrunk(3, 16);
    group.moves.clear();
    Call* call = NewActiveCall(760);
    call->SetTrunk(first, 1);
    EXPECT_EQ(first->GetState(), Trunk::kBusyInbound);
    EXPECT_EQ(std::count(group.moves.begin(), group.moves.end(), "6 1"), 1);
    call->SetTrunk(second, 0);
    EXPECT_EQ(first->GetState(), Trunk::kIdle);
    EXPECT_EQ(call->GetTrunk(), second);

    call->AssignTarget(10, 0, 0);
    statistics.Take();
    call->AssignOutboundTrunk("0x10", 70, 1, 1);  // not provided: nothing
    EXPECT_EQ(call->GetOutboundTrunk(), nullptr);
    EXPECT_TRUE(statistics.Take().empty());
    call->AssignOutboundTrunk("4711", 71, 0, 1);
    EXPECT_EQ(statistics.Take(), (Log{"S10 36 +1", "S10 37 +1"}));
    EXPECT_EQ(call->GetOutboundTrunk(), nullptr);
    EXPECT_TRUE(call->IsOutboundCall());
    call->AssignOutboundTrunk("0x10", 70, 0, 1);
    EXPECT_EQ(call->GetOutboundTrunk(), outbound);
    EXPECT_EQ(outbound->GetState(), Trunk::kBusyOutbound);
    EXPECT_EQ(statistics.Take(), (Log{"S10 37 +1"}));  // calls out now counts once per binding

    call->ClearTrunk(0);
    EXPECT_EQ(call->GetTrunk(), nullptr);
    EXPECT_EQ(call->GetOutboundTrunk(), nullptr);
    EXPECT_EQ(second->GetState(), Trunk::kIdle);
    EXPECT_EQ(outbound->GetState(), Trunk::kIdle);
    // Releasing the service takes the calls-out-now count back.
    call->ClearTarget();
    EXPECT_EQ(statistics.Take(), (Log{"S10 1 -1", "S10 36 -1"}));
    SetPeripheralTrunkTables(nullptr);
}

// The skill groups of an IVR peripheral's call (client type 13) are those of its routing-client peripheral
// on a KQ of client type 51 or 54; every other call queues on its own peripheral.
TEST_F(CallTargetTest, QueuedSkillGroupsOfAnIVRCallLiveOnItsRoutingClientPeripheral) {
    Peripheral* ivr = AddPeripheral(13, 13);
    struct Case {
        int32_t kqClientType;
        bool withRoutingClient;
        const char* queued;
    };
    const Case cases[] = {{51, true, "queue sg33 on 5"},
                          {54, true, "queue sg33 on 5"},
                          {52, true, "queue sg33 on 13"},
                          {51, false, "queue sg33 on 13"}};
    int32_t id = 770;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        info->SetClientType(c.kqClientType);
        Call* call = NewActiveCall(id, ivr);
        if (c.withRoutingClient) call->SetRCPeripheral(peripheral);
        const CSTAConnectionRecord record = Connection(id++, "4001");
        call->SetSourceConnection(&record, nullptr, -1, -1, 3, 0, CS_NULL, 0);
        ConnectionIDObj source;
        source.SetConnectionID(&record);
        statistics.Take();
        call->SetQueued(&source, 33, 0, 0, -1);
        call->RemoveQueuedSkillGroups(34);  // never queued there: nothing
        EXPECT_TRUE(call->IsQueuedToSkillGroup(33));
        call->SetNull();
        const std::string dequeued = "de" + std::string(c.queued);
        EXPECT_EQ(statistics.Take(), (Log{c.queued, dequeued}));
    }
}

}  // namespace call_target_assignment_test_local

namespace call_target_assignment_test_local {

// A shadow call remembers only a configured service: one the peripheral does not know is refused and the
// remembered service stays.
TEST_F(CallTargetTest, AShadowCallRemembersOnlyAConfiguredService) {
    Call* call = InboundCall(901);
    call->MakeShadowCall();
    EXPECT_EQ(call->AssignTarget(99, 1, 0), 0);
    EXPECT_EQ(call->GetShadowCallData()->GetServiceNumber(), -1);
    EXPECT_EQ(call->AssignTarget(10, 1, 0), 1);
    EXPECT_EQ(call->AssignTarget(99, 1, 0), 0);
    EXPECT_EQ(call->GetShadowCallData()->GetServiceNumber(), 10);
    EXPECT_EQ(statistics.Take(), Log{});
}

// A shadow call remembers the service, route and trunk it is given in its shadow call data and counts in
// no service or route; made a normal call it has no service until the next assignment, which counts.
TEST_F(CallTargetTest, ShadowCallRemembersItsTargetsOnly) {
    Call* call = InboundCall(900);
    call->MakeShadowCall();
    ASSERT_NE(call->GetShadowCallData(), nullptr);
    EXPECT_EQ(call->GetShadowCallData()->GetServiceNumber(), -1);
    EXPECT_EQ(call->AssignTarget(10, 1, 0), 1);
    EXPECT_EQ(call->GetShadowCallData()->GetServiceNumber(), 10);
    EXPECT_EQ(call->AssignRouteTarget(&r101, -1, 1, 0), 1);
    EXPECT_EQ(call->GetShadowCallData()->GetRoute(), &r101);
    EXPECT_EQ(call->GetShadowCallData()->GetServiceNumber(), 11);
    EXPECT_EQ(call->GetService(), nullptr);
    EXPECT_EQ(call->GetRoute(), nullptr);
    EXPECT_EQ(statistics.Take(), Log{});

    call->MakeNonShadowCall();
    EXPECT_EQ(call->GetShadowCallData(), nullptr);
    EXPECT_FALSE(call->HasShadowCallData());
    EXPECT_EQ(call->GetService(), nullptr);
    EXPECT_EQ(call->AssignTarget(10, 1, 0), 1);
    EXPECT_EQ(call->GetService(), &s10);
    const Log counted = statistics.Take();
    EXPECT_NE(std::find(counted.begin(), counted.end(), "S10 1 +1"), counted.end());

    // A normal call made a shadow call again, then reused from the pool: no shadow call data is left.
    call->MakeShadowCall();
    call->Initialize(901, 0);
    EXPECT_FALSE(call->HasShadowCallData());
    call->MakeNonShadowCall();
    EXPECT_TRUE(Traced("Call::MakeNonShadowCall() - Invalid call!"));
}

}  // namespace call_target_assignment_test_local
