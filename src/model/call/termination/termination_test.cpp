// The end of a call: the two-party collapse of a conference, clearing and termination with the end-of-call
// statistics once, and the termination call detail record (golden bytes) with its Zelvo view.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "controller/global_object.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/tcd_data_package.h"
#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"
#include "model/call/termination/termination_support.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"

namespace termination_test_local {

using call_test::CallModelTest;
constexpr uint64_t kSecond = 10'000'000ull;

// Writes a described member of a model object by its name (members that have no setter of their own).
template <class T>
void SetMember(StdObjectBase& object, const char* name, T value) {
    object.MakeFieldTable(1);
    for (const MemberDescription& entry : object.GetClassInfo()->members.entries) {
        if (entry.name != name) continue;
        ASSERT_EQ(entry.size, static_cast<int32_t>(sizeof(T))) << name;
        std::memcpy(reinterpret_cast<char*>(&object) + entry.offset, &value, sizeof value);
        return;
    }
    FAIL() << "no member " << name;
}

void SetTextMember(Call& call, const char* name, const char* text) {
    call.MakeFieldTable(1);
    for (const MemberDescription& entry : call.GetClassInfo()->members.entries) {
        if (entry.name != name) continue;
        AssignFieldString(*reinterpret_cast<char**>(
                              reinterpret_cast<char*>(static_cast<StdObjectBase*>(&call)) + entry.offset),
                          text);
        return;
    }
    FAIL() << "no member " << name;
}

struct Agents : TerminationAgents {
    std::map<std::string, TerminationAgent> known;
    std::vector<std::string> holding;  // agent ids whose line holds the call
    int32_t holdingLineState = -1;     // the state of that line (-1: any state asked for)
    std::vector<std::string> log;
    bool FindAgent(Peripheral&, const char* agentID, TerminationAgent* agent) override {
        auto found = known.find(agentID);
        if (found == known.end()) return false;
        *agent = found->second;
        return true;
    }
    bool LineHoldsConnection(Peripheral&, const char* agentID, const ConnectionIDObj&,
                             int32_t lineState) override {
        const bool inState =
            holdingLineState == -1 || lineState < 0 || lineState > 5 || lineState == holdingLineState;
        for (const std::string& id : holding)
            if (id == agentID) return inState;
        return false;
    }
    void RemoveCallFromLines(Peripheral&, const char* agentID, Call&) override {
        log.push_back(std::string("drop ") + agentID);
    }
    void DropLineOfConnection(Peripheral&, const char* agentID, const ConnectionIDObj& connection) override {
        log.push_back(std::string("drop line ") + agentID + " " + std::to_string(connection.GetCallID()) +
                      "/" + connection.GetDeviceID());
    }
    void SendRealTimeUpdate(Peripheral&, const char* agentID) override {
        log.push_back(std::string("rt ") + agentID);
    }
    bool FindAgentBySkillTargetID(Peripheral&, int32_t id, TerminationAgent* agent) override {
        for (const auto& [key, value] : known) {
            if (value.skillTargetID != id) continue;
            *agent = value;
            return true;
        }
        return false;
    }
    int32_t MembershipSkillTargetID(Peripheral&, const char*, int32_t number) override {
        return number < 0 ? -1 : 7000 + number;
    }
    int32_t FirstSkillGroupNumber(Peripheral&, const char*, int32_t mrd) override {
        return mrd == 1 ? 44 : -1;
    }
};

struct Targets : TerminationTargets {
    int32_t SkillGroupSkillTargetID(Peripheral&, int32_t number) override { return 7000 + number; }
    int32_t ServiceSkillTargetID(Peripheral&, int32_t number) override {
        return number < 0 ? -1 : 8000 + number;
    }
};

// The stream stands in for the TCD stream (building the record as the default does) and counts.
struct Stream : TCDStream {
    int sent = 0;
    int32_t lastEventCause = 0, lastDisposition = 0, lastDuration = 0, lastPeripheralID = -1;
    void SendTerminationCallDetail(Peripheral& peripheral, Call& call, int32_t disposition) override {
        ++sent;
        lastPeripheralID = peripheral.GetPeripheralID();
        lastEventCause = call.GetEventCause();
        lastDisposition = disposition;
        lastDuration = call.GetDurationTime();
        TCDStream::SendTerminationCallDetail(peripheral, call, disposition);
    }
};

// What Zelvo read of each published package.
struct Publisher : TCDPublisher {
    struct Seen {
        int32_t flag, disposition, uniqueKey, agent, sourceAgent, skillGroup, callType, mrd;
        int64_t callID, talk;
        uint64_t dateTime;
        std::string ani, dnis, digits, wrapup;
    };
    std::vector<Seen> seen;
    void PublishTCD(const QEX::TCDData& p) override {
        seen.push_back({p.GetCallDispositionFlag(), p.GetCallDisposition(), p.GetUniqueKey(),
                        p.GetAgentSkillTargetID(), p.GetSourceAgentSkillTargetID(),
                        p.GetSkillGroupSkillTargetID(), p.GetCallTypeID(), p.GetMRDomainID(), p.GetCallID(),
                        p.GetTalkTime(), p.GetDateTime(), p.GetANI(), p.GetDNIS(), p.GetDigitsDialed(),
                        p.GetWrapupData()});
    }
};

// Route and service elements as (element, delta) pairs.
struct Statistics : CallStatistics {
    std::vector<std::pair<int32_t, int32_t>> route;
    void AddToRouteElement(StdObjectBase&, int32_t element, int32_t delta) override {
        route.emplace_back(element, delta);
    }
    std::vector<std::string> agent;  // "A77 sg12 e35 +1"
    void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup, int32_t element,
                                     int32_t delta) override {
        agent.push_back(std::string(agentID) + " sg" + std::to_string(skillGroup) + " e" +
                        std::to_string(element) + " +" + std::to_string(delta));
    }
    // Raised maxima: "route abandon 7", "service delay-q 4".
    StdObjectBase* routeObject = nullptr;
    std::vector<std::string> maxima;
    void Raise(StdObjectBase& target, const char* which, int32_t seconds) {
        maxima.push_back(std::string(&target == routeObject ? "route " : "service ") + which + " " +
                         std::to_string(seconds));
    }
    void RaiseLongestCallAbandTime(StdObjectBase& target, int32_t seconds) override {
        Raise(target, "abandon", seconds);
    }
    void RaiseLongestCallDelayQTime(StdObjectBase& target, int32_t seconds) override {
        Raise(target, "delay-q", seconds);
    }
    // The peripheral's day counters: "sl aband mrd1 +1", "sl offered mrd1 +1".
    std::vector<std::string> today;
    void AddToServiceLevelAbandToday(Peripheral&, int32_t delta, int32_t mrd) override {
        today.push_back("sl aband mrd" + std::to_string(mrd) + " +" + std::to_string(delta));
    }
    void AddToServiceLevelCallsOfferedToday(Peripheral&, int32_t delta, int32_t mrd) override {
        today.push_back("sl offered mrd" + std::to_string(mrd) + " +" + std::to_string(delta));
    }
    int RouteCount(int32_t element) const {
        int count = 0;
        for (const auto& entry : route) count += entry.first == element ? 1 : 0;
        return count;
    }
};

class TerminationTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        InstallCallTermination();
        SetTerminationAgents(&terminationAgents);
        SetTerminationTargets(&targets);
        SetTCDStream(&stream);
        SetTCDPublisher(&publisher);
        SetCallStatistics(&statistics);
        LnqSetTraceMask(0x40);
        now = kStart;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
    }
    void TearDown() override {
        SetCallEnding(nullptr);
        SetTerminationAgents(nullptr);
        SetTerminationTargets(nullptr);
        SetTCDStream(nullptr);
        SetTCDPublisher(nullptr);
        SetCallStatistics(nullptr);
        CallModelTest::TearDown();
    }
    void Advance(int32_t seconds) {
        now += static_cast<uint64_t>(seconds) * kSecond;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
    }
    static CSTAConnectionRecord Record(int32_t callID, const char* device) {
        return Connection(callID, device);
    }
    // A connection id object of the call id and device.
    struct Object : ConnectionIDObj {
        Object(int32_t callID, const char* device) {
            const CSTAConnectionRecord record = Record(callID, device);
            SetConnectionID(&record);
        }
    };
    static void SetSource(Call& call, const char* device) {
        const CSTAConnectionRecord record = Record(call.GetCallID(), device);
        call.SetSourceConnection(&record, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    }
    static void SetDestination(Call& call, const char* device) {
        const CSTAConnectionRecord record = Record(call.GetCallID(), device);
        call.SetDestinationConnection(&record, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    }

    uint64_t now = 0;
    Agents terminationAgents;
    Targets targets;
    Stream stream;
    Publisher publisher;
    Statistics statistics;
};

// A conference of three parties loses the party of device "7000": the two parties left (A older, B
// younger) collapse by the first rule that applies; the survivor is an active call again with its
// connections changed by the rule, the other call and the controller end.
TEST_F(TerminationTest, TwoPartyCollapseRules) {
    const char* kDropped = "DROPPED_CONNECTION";
    struct Case {
        const char* rule;
        const char *aSource, *aDestination, *bSource, *bDestination;
        bool aDummy, aMissing, bMissing;
        char survivor;  // 'A' or 'B'
        const char *survivorSource, *survivorDestination;
    } cases[] = {
        {"2.dummy.1", "a1", "a2", "7000", "b2", true, false, false, 'B', "a2", "b2"},
        {"2.1", "a1", "7000", "b1", "7000", false, false, false, 'B', "b1", "a1"},
        {"2.3", "7000", "a2", "7000", "b2", false, false, false, 'B', "a2", "b2"},
        {"2.2", "a1", "7000", "7000", "b2", false, false, false, 'B', "a1", "b2"},
        {"2.4", "7000", "a2", "b1", "7000", false, false, false, 'A', "b1", "a2"},
        {"2.6", "a1", "7000", kDropped, "b2", false, false, false, 'B', "a1", "b2"},
        {"2.5", "7000", "a2", kDropped, "b2", false, false, false, 'B', "a2", "b2"},
        {"2.9", kDropped, "a2", kDropped, "b2", false, false, false, 'B', "a2", "b2"},
        {"2.11", "a1", "a2", "b1", "b2", false, false, false, 'A', "a1", "a2"},
        {"2.12", "a1", "a2", "b1", "b2", false, false, true, 'A', "p1", "a2"},
        {"2.13", "a1", "a2", "b1", "b2", false, true, false, 'B', "p1", "b2"},
    };
    int32_t base = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        base += 10;
        Call* controller = NewActiveCall(base);
        controller->SetConferenceControllerCall();
        Call* p = NewActiveCall(base + 1);
        SetSource(*p, "p1");
        SetDestination(*p, "7000");
        ASSERT_NE(controller->AddConferenceParty(Record(base, "7000"), p, 0), nullptr);
        Advance(1);
        Call* a = c.aMissing ? nullptr : NewActiveCall(base + 2);
        Advance(1);
        Call* b = c.bMissing ? nullptr : NewActiveCall(base + 3);
        for (auto [call, source, destination] :
             {std::tuple{a, c.aSource, c.aDestination}, std::tuple{b, c.bSource, c.bDestination}}) {
            if (call == nullptr) continue;
            SetSource(*call, source);
            SetDestination(*call, destination);
        }
        if (c.aDummy) a->SetDummyConferencePartyCall();
        ASSERT_NE(controller->AddConferenceParty(Record(base, "a-dev"), a, 0), nullptr);
        ASSERT_NE(controller->AddConferenceParty(Record(base, "b-dev"), b, 0), nullptr);

        CallTermination::ConnectionCleared(*controller, Object(base, "7000"), p);

        EXPECT_TRUE(Traced("Call::ConnectionCleared-" + std::string(c.rule) +
                           " (PID=5) - Conference call (callID=" + std::to_string(base) +
                           " Device=7000 DevType=Static) changing to simple call."));
        Call* survivor = c.survivor == 'A' ? a : b;
        Call* other = c.survivor == 'A' ? b : a;
        ASSERT_NE(survivor, nullptr);
        EXPECT_EQ(survivor->GetCallID(), c.survivor == 'A' ? base + 2 : base + 3);
        EXPECT_TRUE(survivor->IsPeripheralActiveCall());
        EXPECT_FALSE(survivor->HasConferenceControllerCall());
        EXPECT_EQ(survivor->GetCTITerminationHint(), 0);
        EXPECT_EQ(survivor->GetConferenceEndTime(), now);
        EXPECT_STREQ(survivor->GetSourceConnection().GetDeviceID(), c.survivorSource);
        EXPECT_STREQ(survivor->GetDestinationConnection().GetDeviceID(), c.survivorDestination);
        if (other != nullptr) {
            EXPECT_EQ(other->GetCallID(), -1);  // terminated, back in the pool
        }
        EXPECT_EQ(controller->GetCallID(), -1);
        // The party call of the cleared device is not ended by the controller.
        EXPECT_EQ(p->GetCallID(), base + 1);
    }
}

// Three parties left: the ones whose source was the cleared device show it as dropped.
TEST_F(TerminationTest, ALargerConferenceMarksDroppedSources) {
    Call* controller = NewActiveCall(400);
    controller->SetConferenceControllerCall();
    std::vector<Call*> parties;
    for (int i = 0; i < 4; ++i) {
        Call* party = NewActiveCall(401 + i);
        SetSource(*party, i == 1 || i == 2 ? "7000" : "x");
        SetDestination(*party, i == 0 ? "7000" : "y");
        ASSERT_NE(controller->AddConferenceParty(
                      Record(400, i == 0 ? "7000" : ("d" + std::to_string(i)).c_str()), party, 0),
                  nullptr);
        parties.push_back(party);
    }
    EXPECT_EQ(CallTermination::ConnectionCleared(*controller, Object(400, "7000"), parties[0]), 0);
    EXPECT_EQ(controller->GetConferenceListCount(), 3);
    EXPECT_STREQ(parties[1]->GetSourceConnection().GetDeviceID(), "DROPPED_CONNECTION");
    EXPECT_EQ(parties[1]->GetSourceConnection().GetCallID(), 400);
    EXPECT_STREQ(parties[2]->GetSourceConnection().GetDeviceID(), "DROPPED_CONNECTION");
    EXPECT_STREQ(parties[3]->GetSourceConnection().GetDeviceID(), "x");
    EXPECT_TRUE(Traced("Call::ConnectionCleared- (PID=5): 3 parties remain in the conference."));
}

// One party left: its call becomes a simple call again and the controller ends.
TEST_F(TerminationTest, OnePartyLeftBecomesASimpleCall) {
    Call* controller = NewActiveCall(450);
    controller->SetConferenceControllerCall();
    Call* p = NewActiveCall(451);
    Call* a = NewActiveCall(452);
    ASSERT_NE(controller->AddConferenceParty(Record(450, "7000"), p, 0), nullptr);
    ASSERT_NE(controller->AddConferenceParty(Record(450, "a-dev"), a, 0), nullptr);
    EXPECT_FALSE(a->IsPeripheralActiveCall());
    EXPECT_EQ(CallTermination::ConnectionCleared(*controller, Object(450, "7000"), p), 1);
    EXPECT_TRUE(
        Traced("Call::ConnectionCleared-1 (PID=5) - Conference call (callID=450 Device=7000 DevType=Static) "
               "changing to simple call."));
    EXPECT_TRUE(a->IsPeripheralActiveCall());
    EXPECT_FALSE(a->HasConferenceControllerCall());
    EXPECT_EQ(controller->GetCallID(), -1);
}

// A call that clears with no agent hands the CTI notification to another CTI call object of its call id:
// the trace names the hint that the cleared call takes.
TEST_F(TerminationTest, AClearedCallHandsItsNotificationToAnotherObjectOfItsCallID) {
    Call* a = NewActiveCall(521);
    Call* b = NewActiveCall(521);
    a->SetFlag(CallFlag::CTICall);
    b->SetFlag(CallFlag::CTICall);
    Call* found = dynamic_cast<Call*>(peripheral->Calls().FindCall(521));
    ASSERT_TRUE(found == a || found == b);
    Call* cleared = found == a ? b : a;
    found->SetCTITerminationHint(6);
    CallTermination::ClearCall(*cleared, 0);
    EXPECT_TRUE(
        Traced("CSTAConnectionClearedEvent - CallID=521(0x209) on Peripheral 5 found under active clear "
               "list. Hint=DONT_NOTIFY_HINT"));
    EXPECT_EQ(found->GetCTITerminationHint(), 0);
}

// The parties a conference holds when a connection clears need not be two calls: one call can stand at two
// devices (a conferenced call's source and destination), and a call cannot be a party of itself. Each shape
// collapses without touching a party that is gone: the one call left becomes a simple call, the controller
// ends, and the cleared device's own call is not ended by the controller.
TEST_F(TerminationTest, ConferencesWhosePartiesAreNotTwoCallsCollapseSafely) {
    struct Case {
        const char* name;
        int32_t left;    // parties left after the cleared device's party goes
        bool selfParty;  // the controller tries to hold itself as a party
    } cases[] = {
        {"one call at two devices", 2, false},
        {"one call at two devices and a third call", 3, false},
        {"the controller offered as its own party", 1, true},
    };
    int32_t base = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base += 10;
        Call* controller = NewActiveCall(base);
        controller->SetConferenceControllerCall();
        Call* p = NewActiveCall(base + 1);
        SetSource(*p, "p1");
        SetDestination(*p, "7000");
        ASSERT_NE(controller->AddConferenceParty(Record(base, "7000"), p, 0), nullptr);
        Call* a = NewActiveCall(base + 2);
        SetSource(*a, "a-src");
        SetDestination(*a, "a-dst");
        if (c.selfParty) {
            EXPECT_EQ(controller->AddConferenceParty(Record(base, "self"), controller, 0), nullptr);
            EXPECT_FALSE(controller->HasConferenceControllerCall());
            ASSERT_NE(controller->AddConferenceParty(Record(base, "a-src"), a, 0), nullptr);
        } else {
            ASSERT_NE(controller->AddConferenceParty(Record(base, "a-src"), a, 0), nullptr);
            ASSERT_NE(controller->AddConferenceParty(Record(base, "a-dst"), a, 0), nullptr);
        }
        Call* b = nullptr;
        if (c.left == 3) {
            b = NewActiveCall(base + 3);
            SetSource(*b, "b-src");
            SetDestination(*b, "b-dst");
            ASSERT_NE(controller->AddConferenceParty(Record(base, "b-dst"), b, 0), nullptr);
        }
        ASSERT_EQ(controller->GetConferenceListCount(), c.left + 1);

        CallTermination::ConnectionCleared(*controller, Object(base, "7000"), p);

        if (c.left == 3) {
            // Three parties of two calls stay a conference; the next clearing leaves the one call.
            EXPECT_EQ(controller->GetConferenceListCount(), 3);
            CallTermination::ConnectionCleared(*controller, Object(base, "b-dst"), b);
        }
        EXPECT_TRUE(a->IsPeripheralActiveCall());
        EXPECT_FALSE(a->HasConferenceControllerCall());
        EXPECT_EQ(a->GetCallID(), base + 2);
        EXPECT_EQ(controller->GetCallID(), -1);
        EXPECT_EQ(p->GetCallID(), base + 1);
    }
}

// TerminateCall (0) computes the end-of-call statistics and keeps the call; TerminateCall (1) then sends
// the record once, without computing the statistics again, and frees the call.
TEST_F(TerminationTest, TerminateCallComputesTheRecordOnce) {
    StdObject route;
    Call* call = NewActiveCall(501);
    call->LinkRoute(&route);
    SetSource(*call, "5551234");
    const Object destination(501, "4001");
    call->SetConnected(&destination, nullptr, -1, -1, LT_UNKNOWN, 0);
    Advance(5);
    EXPECT_EQ(CallTermination::ClearCall(*call, 1), 0);  // held: not terminated now
    EXPECT_TRUE(call->IsCallCleared());
    EXPECT_EQ(call->GetClearedState(), CS_CONNECT);

    GetCallEnding().TerminateCall(*call, 0);
    EXPECT_EQ(stream.sent, 0);
    EXPECT_EQ(statistics.RouteCount(4), 1);            // handled
    EXPECT_EQ(call->GetCalledPartyDisposition(), 14);  // handled, no destination agent
    EXPECT_EQ(call->GetDurationTime(), 5);
    EXPECT_FALSE(call->IsCallTerminated());

    GetCallEnding().TerminateCall(*call, 1);
    EXPECT_EQ(stream.sent, 1);
    EXPECT_EQ(statistics.RouteCount(4), 1);
    EXPECT_EQ(call->GetCallID(), -1);  // back in the pool
    ASSERT_EQ(publisher.seen.size(), 1u);
    EXPECT_EQ(publisher.seen[0].disposition, 14);
}

// A call control call of a VRU peripheral of type 10 leaves the peripheral's correlation map when it clears,
// under its own correlation id and under any other id it was filed under; another call's entry stays.
TEST_F(TerminationTest, AClearedCallLeavesTheCorrelationMap) {
    peripheral->SetVRUType(10);
    Call* call = NewActiveCall(511);
    call->SetCorrelationID("own-511");
    peripheral->SetCorrelatedCall(call, "own-511");
    peripheral->SetCorrelatedCall(call, "router-511");
    Call* other = NewActiveCall(512);
    peripheral->SetCorrelatedCall(other, "router-512");
    CallTermination::ClearCall(*call, 0);
    EXPECT_EQ(peripheral->GetCorrelatedCall("own-511"), nullptr);
    EXPECT_EQ(peripheral->GetCorrelatedCall("router-511"), nullptr);
    EXPECT_EQ(peripheral->GetCorrelatedCall("router-512"), other);
}

// A clock that jumps a year ahead and comes back: a call stamped while it was ahead ends with durations of
// no time (its start lies ahead of the end), never a wrapped difference; a call that began before the jump
// and ends after the return counts the time the clock shows between the two.
TEST_F(TerminationTest, DurationsAcrossAClockThatJumpsAndReturns) {
    const uint64_t kYear = 365ull * 24 * 3600 * kSecond;
    const uint64_t start = now;
    Call* before = NewActiveCall(701);
    SetSource(*before, "5551234");
    const Object beforeDestination(701, "4001");
    before->SetConnected(&beforeDestination, nullptr, -1, -1, LT_UNKNOWN, 0);
    now = start + kYear;
    info->GetGlobalObject()->SetCurrentTime(now, 0);
    Call* ahead = NewActiveCall(702);
    SetSource(*ahead, "5551235");
    const Object aheadDestination(702, "4002");
    ahead->SetConnected(&aheadDestination, nullptr, -1, -1, LT_UNKNOWN, 0);
    now = start;
    Advance(5);
    for (Call* call : {before, ahead}) {
        EXPECT_EQ(CallTermination::ClearCall(*call, 1), 0);
        GetCallEnding().TerminateCall(*call, 0);
    }
    EXPECT_EQ(before->GetDurationTime(), 5);
    EXPECT_EQ(ahead->GetDurationTime(), 0);
    EXPECT_EQ(ahead->GetTalkTime(), 0u);
}

// A call cleared while an agent line still shows it waits on the pending cleared list; EndCall ends it in
// one go.
TEST_F(TerminationTest, ACallOnAnAgentLineWaitsUntilEnded) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    terminationAgents.holding = {"A77"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    Call* call = NewActiveCall(601);
    SetSource(*call, "5551234");
    const Object destination(601, "4001");
    call->SetConnected(&destination, "4001", 12, 2, 0, 0);
    Advance(3);
    EXPECT_EQ(CallTermination::ClearCall(*call, 0), 0);
    EXPECT_TRUE(call->IsPendingClearedCall());
    EXPECT_FALSE(call->GetSourceConnection().HasDeviceID());  // the side without the agent is cleared
    EXPECT_EQ(stream.sent, 0);
    EXPECT_EQ(CallTermination::ClearCall(*call, 0), 0);  // cleared already: only whether it is terminated
    GetCallEnding().EndCall(*call, 0, 1);
    EXPECT_EQ(stream.sent, 1);
    EXPECT_EQ(call->GetCallID(), -1);

    // The agent lets the next such call go with its wrap-up time: the call leaves the pending list and ends.
    Call* next = NewActiveCall(602);
    SetSource(*next, "5551234");
    const Object nextDestination(602, "4001");
    next->SetConnected(&nextDestination, "4001", 12, 2, 0, 0);
    Advance(2);
    EXPECT_EQ(CallTermination::ClearCall(*next, 0), 0);
    ASSERT_TRUE(next->IsPendingClearedCall());
    terminationAgents.holding.clear();
    CallTermination::DeassignAgent(*next, 3 * kSecond);
    ASSERT_EQ(stream.sent, 2);
    EXPECT_EQ(next->GetCallID(), -1);
    EXPECT_EQ(stream.LastRecordHex().substr(2 * 44, 8), "03000000");  // work time
    EXPECT_EQ(stream.LastRecordHex().substr(2 * 13, 2), "0d");        // handled by the agent
}

// While a network operation is in progress the agent's letting go ends nothing: a network consult call or a
// call with a VRU component leaves the pending cleared list, any other call stays on it.
TEST_F(TerminationTest, ANetworkOperationKeepsTheCallWhileAConsultOrIVRCallLeavesThePendingList) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    StdObject component;
    const struct {
        const char* name;
        bool consult, vru, leaves;
    } cases[] = {{"plain", false, false, false},
                 {"network consult", true, false, true},
                 {"with a VRU component", false, true, true}};
    int32_t callID = 640;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminationAgents.holding = {"A77"};
        Call* call = NewActiveCall(callID);
        SetSource(*call, "5551234");
        const Object destination(callID, "4001");
        call->SetConnected(&destination, "4001", 12, 2, 0, 0);
        EXPECT_EQ(CallTermination::ClearCall(*call, 0), 0);
        ASSERT_TRUE(call->IsPendingClearedCall());
        terminationAgents.holding.clear();
        call->SetNetworkOpInProgress(1);
        if (c.consult) call->SetFlag(CallFlag::NetworkConsult);
        if (c.vru) call->SetVRUComponent(&component);
        const int32_t sent = stream.sent;
        CallTermination::DeassignAgent(*call, kSecond);
        EXPECT_EQ(call->IsPendingClearedCall(), !c.leaves);
        EXPECT_EQ(call->GetCallID(), callID);
        EXPECT_EQ(stream.sent, sent);
        call->ClearNetworkOpInProgress();
        call->ClearFlag(CallFlag::NetworkConsult);
        call->ClearVRUComponent();
        GetCallEnding().EndCall(*call, 0, 0);
        ++callID;
    }
}

// The dead-call walk leaves a call alone while an agent line holds it as its state needs: a connected call
// on a talking line, a held call on a held or talking line. A call whose connection still names an agent
// whose line no longer holds it, and a call in another state, are not at the agent.
TEST_F(TerminationTest, ACallIsStillAtAnAgentWhileItsLineHoldsItAsItsStateNeeds) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    constexpr int32_t kTalking = 1, kHold = 2, kRinging = 3;
    const struct Case {
        const char* name;
        int32_t state;
        bool lineHolds;
        int32_t lineState;
        bool atAgent;
    } cases[] = {
        {"connected, talking line", CS_CONNECT, true, kTalking, true},
        {"connected, held line", CS_CONNECT, true, kHold, false},
        {"held, held line", CS_HOLD, true, kHold, true},
        {"held, talking line", CS_HOLD, true, kTalking, true},
        {"held, ringing line", CS_HOLD, true, kRinging, false},
        {"connected, the line let it go", CS_CONNECT, false, kTalking, false},
        {"queued, talking line", CS_QUEUED, true, kTalking, false},
    };
    int32_t id = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminationAgents.holding =
            c.lineHolds ? std::vector<std::string>{"A77"} : std::vector<std::string>{};
        terminationAgents.holdingLineState = c.lineState;
        Call* call = NewActiveCall(++id);
        const Object destination(id, "4001");
        call->SetConnected(&destination, "4001", 12, 2, 0, 0);
        ASSERT_NE(call->GetDestinationAgentID(), nullptr);
        call->SetState(c.state);
        EXPECT_EQ(call->IsStillAtAgent(), c.atAgent);
        GetCallEnding().EndCall(*call, 0, 1);
    }
    terminationAgents.holding.clear();
    terminationAgents.holdingLineState = -1;
}

config_rows::TrunkGroupConfigRecord GroupRow(int32_t id, int32_t number) {
    const config_rows_test::Row row =
        config_rows_test::Row().I32(id).I32(-1).U16(5).U16(0).I32(number).I32(0).I32(4).Str("ext").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::TrunkGroupConfigRecord record;
    EXPECT_TRUE(config_rows::TrunkGroupConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                          record, config_rows::DefaultRowReporter()));
    return record;
}

config_rows::TrunkConfigRecord TrunkRow(int32_t id, int32_t number) {
    const config_rows_test::Row row = config_rows_test::Row().I32(id).U16(5).U16(0).I32(number).I32(-1);
    const uint8_t* cursor = row.bytes.data();
    config_rows::TrunkConfigRecord record;
    EXPECT_TRUE(config_rows::TrunkConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), record,
                                                     config_rows::DefaultRowReporter()));
    return record;
}

// An outbound trunk holds its call: the trunk names it, the call is trunk-assigned and the trunk keeps a
// reference on it until the call lets the trunk go. Another call taking the trunk ends the stale one.
TEST_F(TerminationTest, AnOutboundTrunkHoldsItsCallAndAStaleCallEndsWhenAnotherTakesIt) {
    auto* group = new TrunkGroupPerform(GroupRow(52, 9), nullptr);
    ASSERT_TRUE(peripheral->GetTables().HashInTrunkGroup(group));
    auto* trunk = new Trunk(TrunkRow(60, 53), nullptr);
    ASSERT_TRUE(peripheral->GetTables().HashInTrunk(trunk));

    Call* first = NewActiveCall(201);
    first->AssignOutboundTrunk("53", 70, 0, 1);
    EXPECT_EQ(trunk->GetCall(), first);
    EXPECT_TRUE(first->IsTrunkAssigned());
    EXPECT_NE(first->GetReferenceHolders() & kHolderTrunk, 0u);

    Call* second = NewActiveCall(202);
    second->AssignOutboundTrunk("53", 70, 0, 1);
    EXPECT_EQ(trunk->GetCall(), second);
    // The stale call ended (its record went out) and went back to its pool.
    EXPECT_EQ(stream.sent, 1);
    EXPECT_EQ(first->GetCallID(), -1);
    EXPECT_EQ(first->GetReferenceHolders() & kHolderTrunk, 0u);

    second->ClearTrunk(0);
    EXPECT_EQ(trunk->GetCall(), nullptr);
    EXPECT_FALSE(second->IsTrunkAssigned());
    EXPECT_EQ(second->GetReferenceHolders() & kHolderTrunk, 0u);
}

// A scripted call (source agent on 4002, alerting and answered at 4001, held, retrieved, cleared) with a
// distinct value in every field of its record.
TEST_F(TerminationTest, ScriptedCallWritesTheGoldenRecord) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    terminationAgents.known["B88"] = TerminationAgent{5002, 6002, "B88", "4002", "S-2"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    agents.agents["4002"] = CallAgentRef{"B88", ""};
    auto* group = new TrunkGroupPerform(GroupRow(52, 9), nullptr);
    ASSERT_TRUE(peripheral->GetTables().HashInTrunkGroup(group));
    auto* trunk = new Trunk(TrunkRow(60, 53), nullptr);
    ASSERT_TRUE(peripheral->GetTables().HashInTrunk(trunk));

    Call* call = NewActiveCall(101);
    const CSTAConnectionRecord source = Record(101, "5551234");
    call->SetSourceConnection(&source, "4002", 11, 1, 0, 0, CS_CONNECT, 0);
    const Object destination(101, "4001");
    Advance(1);
    call->SetAlerting(&destination, "4001", 2, 0, 12, 0);
    Advance(3);
    call->SetConnected(&destination, "4001", 12, 2, 0, 0);
    Advance(5);
    call->SetHeld(&destination, "4001", 12, 2, 0, 0);
    Advance(2);
    call->SetRetrieved(&destination, "4001", 12, 2, 0);
    Advance(2);

    call->SetTrunk(trunk);
    call->SetPeripheralCallType(4);
    call->SetRouterCallKey(RouterCallKey{150001, 150002}, 37);
    call->SetInvokeID(39);
    call->SetServicePeripheralNumber(44);
    call->SetWrapupTime(4 * kSecond);
    SetMember<int32_t>(*call, "m_NewTransaction", 2);
    SetMember<uint8_t>(*call, "m_AnsweredWithinServiceLevel", 'Y');
    SetMember<int32_t>(*call, "m_NetworkTime", 21);
    SetMember<uint64_t>(*call, "m_QueueTime", 6 * kSecond);
    SetMember<uint64_t>(*call, "m_ConferenceTime", 9 * kSecond);
    SetMember<int32_t>(*call, "m_RouteID", 31);
    SetMember<int32_t>(*call, "m_NetworkTargetID", 32);
    SetMember<int32_t>(*call, "m_TrunkGroupID", 9);
    SetMember<int32_t>(*call, "m_InstrumentPortNumber", 33);
    SetMember<int32_t>(*call, "m_LinkKWVCallKeyParent", 34);
    SetMember<int32_t>(*call, "m_LinkKWVCallKeyChild", 35);
    SetMember<int32_t>(*call, "m_Priority", 36);
    SetMember<int32_t>(*call, "m_CallTypeID", 38);
    SetMember<uint8_t>(*call, "m_CallQueuedByRouter", 'Q');
    SetMember<uint8_t>(*call, "m_SCT_CallOriginated", 'O');
    SetMember<uint8_t>(*call, "m_AgentAnswersEnabled", 'Y');
    SetMember<int32_t>(*call, "m_MRDomainID", 41);
    SetMember<int32_t>(*call, "m_NetworkQTime", 42);
    SetMember<int32_t>(*call, "m_RoutedSkillGroupSkillTargetID", 45);
    SetMember<int32_t>(*call, "m_RoutedServiceSkillTargetID", 46);
    SetMember<int32_t>(*call, "m_RoutedAgentSkillTargetID", 47);
    SetMember<int32_t>(*call, "m_SkillGroupDelayQTime", 48);
    SetMember<uint32_t>(*call, "m_SCT_PstnTrunkGroupChannelNumber", 49);
    SetMember<int32_t>(*call, "m_EnterpriseQTime", 50);
    SetMember<uint64_t>(*call, "m_answeredTimeUTC", kStart + 4 * kSecond);
    SetMember<uint64_t>(*call, "m_wrapupStartTimeUTC", kStart + 14 * kSecond);
    SetMember<uint64_t>(*call, "m_consultStartTimeUTC", kStart + 2 * kSecond);
    SetMember<uint64_t>(*call, "m_consultEndTimeUTC", kStart + 3 * kSecond);
    SetMember<uint64_t>(*call, "m_conferenceStartDateTimeUTC", kStart + 5 * kSecond);
    SetMember<uint64_t>(*call, "m_conferenceEndDateTimeUTC", kStart + 6 * kSecond);
    SetMember<uint64_t>(*call, "m_transferredDateTimeUTC", kStart + 7 * kSecond);
    call->SetDigitsDialed("8000", 0);
    Call::PeripheralVariables vars = {};
    for (int i = 0; i < 10; ++i) std::snprintf(vars[i], sizeof vars[i], "v%d", i + 1);
    call->SetPeripheralVariables(&vars, 1, 0);
    call->SetDNIS("8001");
    call->SetUserToUser("uu");
    call->SetANI("5551234");
    call->SetWrapupData("wrap");
    call->SetCallerEnteredDigits("123");
    SetTextMember(*call, "m_SCT_CallReferenceID", "ref");
    call->SetSCTCallGUID("guid");
    SetTextMember(*call, "m_SCT_LocationParamPKID", "pk");
    SetTextMember(*call, "m_SCT_LocationParamName", "loc");
    SetTextMember(*call, "m_SCT_PstnTrunkGroupID", "ptg");
    const uint8_t ecc[] = {7, 0, 0, 0, 'a', 'b', 0};
    ASSERT_EQ(call->SetECCBindata(sizeof ecc, ecc), 0);
    call->SetECCPayloadID(51);

    info->GetGlobalObject()->SetDisplayClosedCallInd(1);
    GetCallEnding().EndCall(*call, 0, 1);

    EXPECT_TRUE(Traced("BuildClosedCallRecord(PID=5): CallObj=0x"));
    EXPECT_TRUE(Traced("MRDomainID=41 CID=101 RCK(RtrDate=150001,RtrCID=150002) RCKSeq#=37 CD=30("));
    EXPECT_TRUE(Traced(" AgentSessionID=S-1 AnswerTime="));
    ASSERT_EQ(stream.sent, 1);
    const std::string golden =
        // fixed part
        "f1490200"
        "f2490200"  // router call key 150001, 150002
        "65000000"  // call id 101
        "04"
        "1e"
        "59"
        "59"        // type 4, disposition 30 (conferenced), new transaction 'Y', answered 'Y'
        "15000000"  // network time 21
        "17000000"  // duration 4 + 2 + 1 + 7 + 3 + 6 = 23
        "03000000"  // ring 3
        "01000000"  // delay 1
        "00000000"  // time to abandon
        "02000000"  // hold 2
        "07000000"  // talk 5 + 2
        "04000000"  // work 4
        "06000000"  // local queue 6
        "ffffffff"
        "ffffffff"  // bill rate, segment time
        "1f000000"
        "20000000"  // route id 31, network target id 32
        "34000000"  // trunk group id 52 (peripheral number 9)
        "21000000"  // instrument port 33
        "e8030000"  // call key 1000
        "22000000"
        "23000000"          // parent 34, child 35
        "89130000"          // agent 5001
        "641b0000"          // skill group 12: 7012
        "6c1f0000"          // service 44: 8044
        "09000000"          // conference time 9
        "24000000"          // priority 36
        "ffffffff"          // trunk: released when the call cleared
        "8a130000"          // source agent 5002
        "01000000"          // flag: handled
        "25000000"          // sequence number 37
        "cb82d8018024e0a2"  // date-time: start + 13 s, high half first
        "26000000"
        "27000000"  // call type id 38, invoke id 39
        "4e"
        "51"
        "4f"
        "59"        // bad call 'N', queued by router 'Q', originated 'O', agent answers 'Y'
        "71170000"  // team 6001
        "29000000"  // MRD 41
        "00000000"
        "ffffffff"  // application task disposition, reserved
        "2a000000"  // network queue time 42
        "2d000000"
        "2e000000"
        "2f000000"          // routed skill group, service, agent 45, 46, 47
        "30000000"          // skill group delay queue time 48
        "31000000"          // PSTN trunk group channel 49
        "32000000"          // enterprise queue time 50
        "0c000000"          // protocol id 12 (client type 5)
        "33000000"          // ECC payload 51
        "cb82d80100da829d"  // answered, start + 4 s
        "cb82d80100bb78a3"  // wrap-up start + 14 s
        "cb82d80100ad519c"  // consult start + 2 s
        "cb82d8018043ea9c"  // consult end + 3 s
        "cb82d80180701b9e"  // conference start + 5 s
        "cb82d8010007b49e"  // conference end + 6 s
        "cb82d801809d4c9f"  // transferred + 7 s
        "cb82d8018024e0a2"  // cleared + 13 s
        "ffffffffffffffffffffffffffffffffffffffff"
        // variable part
        "0400383030300000"  // dialed digits
        "0200763100000000"
        "0200763200000000"
        "0200763300000000"
        "0200763400000000"
        "0200763500000000"
        "0200763600000000"
        "0200763700000000"
        "0200763800000000"
        "0200763900000000"
        "0300763130000000"          // v10
        "0400383030310000"          // DNIS
        "0200757500000000"          // user-to-user data
        "070035353531323334000000"  // ANI
        "0400777261700000"          // wrap-up data
        "0300313233000000"          // caller-entered digits
        "00000000"                  // application data
        "0300413737000000"          // agent A77
        "0300423838000000"          // source agent B88
        "0300726566000000"          // call reference id
        "0400677569640000"          // call GUID
        "0200706b00000000"          // location key
        "03006c6f63000000"          // location name
        "0300707467000000"          // PSTN trunk group id
        "070000000700000061620000"  // ECC: 7 bytes, padded to 12
        "0300532d31000000"          // agent session id S-1
        "00000000"
        "00000000";  // reserved texts
    std::string want;
    for (char ch : golden)
        if (ch != ' ') want += ch;
    EXPECT_EQ(stream.LastRecordHex(), want);

    ASSERT_EQ(publisher.seen.size(), 1u);
    const Publisher::Seen& seen = publisher.seen[0];
    EXPECT_EQ(seen.flag, 8);  // handled, not yet counted as handled for Zelvo
    EXPECT_EQ(seen.disposition, 30);
    EXPECT_EQ(seen.uniqueKey, 41 + 101 + 5);
    EXPECT_EQ(seen.agent, 5001);
    EXPECT_EQ(seen.sourceAgent, 5002);
    EXPECT_EQ(seen.skillGroup, 7012);
    EXPECT_EQ(seen.callType, 38);
    EXPECT_EQ(seen.mrd, 41);
    EXPECT_EQ(seen.callID, 101);
    EXPECT_EQ(seen.talk, 7);
    EXPECT_EQ(seen.dateTime, kStart + 13 * kSecond);
    EXPECT_EQ(seen.ani, "5551234");
    EXPECT_EQ(seen.dnis, "8001");
    EXPECT_EQ(seen.digits, "8000");
    EXPECT_EQ(seen.wrapup, "wrap");
    EXPECT_EQ(call->GetCallID(), -1);  // terminated and back in the pool
}

// The rules of the fixed part, by their inputs.
TEST_F(TerminationTest, DispositionFlagAndLimits) {
    Call* call = NewActiveCall(701);
    const struct {
        int32_t cd, flag;
        bool agent;
    } flags[] = {
        {1, 4, true},   {66, 4, true},  {2, 2, false},  {57, 2, false}, {7, 3, false},
        {15, 5, false}, {19, 5, false}, {58, 6, false}, {27, 4, false}, {13, 1, false},
        {54, 1, false}, {8, 4, true},   {8, 4, false}};  // 8: handled only with an agent and an answer
    for (const auto& c : flags) EXPECT_EQ(TCDCallDispositionFlag(*call, c.cd, c.agent), c.flag) << c.cd;
    call->SetFlag(CallFlag::RNAAbortReceived);
    EXPECT_EQ(TCDCallDispositionFlag(*call, 19, false), 6);
    SetMember<uint8_t>(*call, "m_AnsweredWithinServiceLevel", 'Y');
    EXPECT_EQ(TCDCallDispositionFlag(*call, 8, true), 1);

    // Texts are cut to their limits; an empty DNIS is a 4-byte item; a call without agents gives -1.
    const std::string digits(41, '9');
    call->SetDigitsDialed(digits.c_str(), 0);  // the setter keeps 40
    const int32_t size = GetClosedCallRecordSize(*call);
    // digits 40 (44 bytes), ten empty variables, thirteen more empty texts, no ECC, three empty texts
    EXPECT_EQ(size, 280 + 44 + 10 * 4 + 13 * 4 + 4 + 3 * 4);
    std::vector<uint8_t> record(static_cast<size_t>(size));
    EXPECT_EQ(WriteClosedCallRecord(*call, record.data(), size - 1, 8), 0);  // too small: nothing
    ASSERT_EQ(WriteClosedCallRecord(*call, record.data(), size, 8), size);
    EXPECT_EQ(record[280], 40);
    for (size_t offset : {88u, 112u, 144u}) {
        int32_t value = 0;
        std::memcpy(&value, record.data() + offset, 4);
        EXPECT_EQ(value, -1) << offset;
    }
}

// The disposition and the route's handled (4), abandoned (5), short (21) and failed (22) counts of the end
// of a call, by the state it was cleared in.
TEST_F(TerminationTest, EndOfCallDispositionByClearedState) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    StdObject route;
    const struct Case {
        const char* name;
        int32_t state;
        bool agent, failed;
        int32_t waitTime;  // the peripheral's abandoned-call wait time
        int32_t disposition, handled, abandoned, shortCalls, failedCalls;
    } cases[] = {
        {"initiate", CS_INITIATE, false, false, 0, 27, 0, 0, 0, 1},
        {"alerting", CS_ALERTING, false, false, 0, 3, 0, 1, 0, 0},
        {"queued", CS_QUEUED, false, false, 0, 2, 0, 1, 0, 0},
        {"null", CS_NULL, false, false, 0, 4, 0, 1, 0, 0},
        {"short", CS_NULL, false, false, 10, 7, 0, 0, 1, 0},
        {"connected", CS_CONNECT, false, false, 0, 14, 1, 0, 0, 0},
        {"connected to an agent", CS_CONNECT, true, false, 0, 13, 1, 0, 0, 0},
        {"held", CS_HOLD, true, false, 0, 6, 1, 0, 0, 0},
        {"failed", CS_CONNECT, true, true, 0, 27, 0, 0, 0, 1},
    };
    int32_t id = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMember<int32_t>(*peripheral, "m_AbandonedCallWaitTime", c.waitTime);
        statistics.route.clear();
        Call* call = NewActiveCall(++id);
        call->LinkRoute(&route);
        if (c.agent) {
            const CSTAConnectionRecord destination = Record(id, "4001");
            call->SetDestinationConnection(&destination, "4001", 12, 2, 0, 0, CS_CONNECT);
        }
        call->SetState(c.state);
        if (c.failed) call->SetCallFailed();
        ASSERT_EQ(CallTermination::ClearCall(*call, 1), 0);
        GetCallEnding().TerminateCall(*call, 0);
        EXPECT_EQ(call->GetCalledPartyDisposition(), c.disposition);
        EXPECT_EQ(statistics.RouteCount(4), c.handled);
        EXPECT_EQ(statistics.RouteCount(5), c.abandoned);
        EXPECT_EQ(statistics.RouteCount(21), c.shortCalls);
        EXPECT_EQ(statistics.RouteCount(22), c.failedCalls);
        GetCallEnding().TerminateCall(*call, 1);
        EXPECT_EQ(call->GetCallID(), -1);
    }
}

// A call abandoned while its service level still ran counts on the peripheral's day as a service level
// call offered and abandoned; one whose service level had passed, or that was answered, counts neither.
TEST_F(TerminationTest, AnAbandonWithinTheServiceLevelCountsOnThePeripheralsDay) {
    const struct Case {
        const char* name;
        int32_t state;
        bool serviceLevelRunning;
        std::vector<std::string> today;
    } cases[] = {
        {"abandoned in queue within", CS_QUEUED, true, {"sl aband mrd1 +1", "sl offered mrd1 +1"}},
        {"abandoned ringing within", CS_ALERTING, true, {"sl aband mrd1 +1", "sl offered mrd1 +1"}},
        {"abandoned after the service level", CS_QUEUED, false, {}},
        {"answered within", CS_CONNECT, true, {}},
    };
    SetMember<int32_t>(*peripheral, "m_AbandonedCallWaitTime", 0);
    int32_t id = 860;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statistics.today.clear();
        Call* call = NewActiveCall(++id);
        call->SetState(c.state);
        if (c.serviceLevelRunning) call->GetServiceLevelTimer()->Start(30);
        ASSERT_EQ(CallTermination::ClearCall(*call, 1), 0);
        GetCallEnding().TerminateCall(*call, 0);
        EXPECT_EQ(statistics.today, c.today);
        GetCallEnding().TerminateCall(*call, 1);
    }
}

// The end of a call raises the longest waits of its route and service: an abandoned call its wait (ring,
// switch delay and queue seconds) as the longest abandon wait, a handled call that waited in queue its
// queue seconds as the longest queue wait; a handled call that never queued and a call cleared while being
// set up raise nothing.
TEST_F(TerminationTest, EndOfCallRaisesTheLongestWaitsOfRouteAndService) {
    StdObject route;
    StdObject service;
    statistics.routeObject = &route;
    const struct Case {
        const char* name;
        int32_t state;
        int32_t queueSeconds, ringSeconds;
        std::vector<std::string> maxima;
    } cases[] = {
        {"abandoned in queue", CS_QUEUED, 7, 0, {"route abandon 7", "service abandon 7"}},
        {"abandoned ringing after queueing", CS_ALERTING, 3, 4, {"route abandon 7", "service abandon 7"}},
        {"abandoned without a wait", CS_NULL, 0, 0, {"route abandon 0", "service abandon 0"}},
        {"answered after queueing", CS_CONNECT, 9, 0, {"route delay-q 9", "service delay-q 9"}},
        {"held after queueing", CS_HOLD, 2, 0, {"route delay-q 2", "service delay-q 2"}},
        {"answered at once", CS_CONNECT, 0, 0, {}},
        {"cleared while set up", CS_INITIATE, 5, 0, {}},
    };
    int32_t id = 850;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statistics.maxima.clear();
        Call* call = NewActiveCall(++id);
        call->LinkRoute(&route);
        call->LinkService(&service);
        call->SetState(c.state);
        SetMember<uint64_t>(*call, "m_QueueTime", static_cast<uint64_t>(c.queueSeconds) * kSecond);
        SetMember<uint64_t>(*call, "m_RingTime", static_cast<uint64_t>(c.ringSeconds) * kSecond);
        ASSERT_EQ(CallTermination::ClearCall(*call, 1), 0);
        GetCallEnding().TerminateCall(*call, 0);
        EXPECT_EQ(statistics.maxima, c.maxima);
        GetCallEnding().TerminateCall(*call, 1);
    }
}

// A call cleared while alerting with no agents and requery enabled waits for the router's ring-no-answer
// answer instead of ending; disposition 19 writes the ring-no-answer ring time and sequence number.
TEST_F(TerminationTest, RingNoAnswerWaitAndRecord) {
    Call* call = NewActiveCall(901);
    const Object destination(901, "4001");
    call->SetAlerting(&destination, nullptr, -1, LT_UNKNOWN, -1, 0);
    Advance(4);
    call->SetRequeryEnabled();
    EXPECT_EQ(CallTermination::ClearCall(*call, 0), 1);
    EXPECT_TRUE(call->IsPendingRNAAbort());
    EXPECT_FALSE(call->IsCallTerminated());
    EXPECT_EQ(stream.sent, 0);
    EXPECT_TRUE(Traced("Cleared: AddPendingRNAAbortCall PID=5 CID=901"));

    SetMember<uint64_t>(*call, "m_RONARingTime", 8 * kSecond);
    call->SetRouterCallKey(RouterCallKey{1, 2}, 3);
    call->SetRONARouterCallKeySequenceNumber(17);
    std::vector<uint8_t> record(static_cast<size_t>(GetClosedCallRecordSize(*call)));
    ASSERT_GT(WriteClosedCallRecord(*call, record.data(), static_cast<int32_t>(record.size()), 19), 0);
    EXPECT_EQ(record[24], 8);    // ring-no-answer ring time
    EXPECT_EQ(record[120], 17);  // its sequence number, then reset
    EXPECT_EQ(call->GetRONARouterCallKeySequenceNumber(), 0);
    EXPECT_EQ(record[13], 19);
    ASSERT_TRUE(call->IsTCDPendingRNAAbortInd());  // the pending list marks it
    EXPECT_EQ(record[116], 6);                     // requery
    call->SetTCDPendingRNAAbortInd(false);
    EXPECT_EQ(TCDCallDispositionFlag(*call, 19, false), 5);  // redirected
}

// A call that waits for the ring-no-answer answer has told the CTI clients that it terminated; its final
// termination after the answer does not tell them again.
TEST_F(TerminationTest, RingNoAnswerWaitTellsTheCTIClientsOnce) {
    struct Notices : TerminationNotices {
        std::vector<int32_t> terminated;
        void SendCallTerminated(Call& call, int32_t) override { terminated.push_back(call.GetCallID()); }
    } notices;
    SetTerminationNotices(&notices);
    block->SetNumCTIServers(1);
    Call* call = NewActiveCall(902);
    call->SetFlag(CallFlag::CTICall);
    const Object destination(902, "4001");
    call->SetAlerting(&destination, nullptr, -1, LT_UNKNOWN, -1, 0);
    call->SetRequeryEnabled();
    EXPECT_EQ(CallTermination::ClearCall(*call, 0), 1);
    ASSERT_TRUE(call->IsPendingRNAAbort());
    EXPECT_EQ(notices.terminated, std::vector<int32_t>{902});
    CallTermination::HandleRingNoAnswer(*call, 8, 0);
    EXPECT_EQ(notices.terminated, std::vector<int32_t>{902});
    EXPECT_EQ(stream.sent, 1);
    SetTerminationNotices(nullptr);
}

// A clearing call empties its conference list: a controller traces each lingering party, every party call
// is cleared as a whole call, and the CTI clients hear of the emptied list once. A call that is no
// controller also takes its own entry off the list of a party call that still carries the party's call id.
TEST_F(TerminationTest, AClearedCallEmptiesItsConferenceList) {
    struct Notices : CallCtiNotices {
        std::vector<std::pair<int32_t, int32_t>> updates;  // call id, reason
        void SendCallDataUpdate(Call& call, int32_t reason, int32_t) override {
            updates.emplace_back(call.GetCallID(), reason);
        }
    } notices;
    SetCallCtiNotices(&notices);
    block->SetNumCTIServers(1);
    Call* controller = NewActiveCall(970);
    controller->SetConferenceControllerCall();
    Call* first = NewActiveCall(971);
    Call* second = NewActiveCall(972);
    ASSERT_NE(controller->AddConferenceParty(Record(970, "d1"), first, 0), nullptr);
    ASSERT_NE(controller->AddConferenceParty(Record(970, "d2"), second, 0), nullptr);
    CallTermination::ClearCall(*controller, 0);
    EXPECT_EQ(first->GetCallID(), -1);  // cleared as whole calls: back in the pool
    EXPECT_EQ(second->GetCallID(), -1);
    EXPECT_EQ(controller->GetCallID(), -1);
    EXPECT_TRUE(
        Traced("Call::ClearConferencedCallList - Conference Controller 970 has lingering party "
               "(CallID=970 DeviceID=d1 DevType=Static) on list."));
    EXPECT_TRUE(
        Traced("Call::ClearConferencedCallList - Conference Controller 970 has lingering party "
               "(CallID=970 DeviceID=d2 DevType=Static) on list."));
    const std::pair<int32_t, int32_t> emptied{970, 4};
    EXPECT_EQ(std::count(notices.updates.begin(), notices.updates.end(), emptied), 1);

    // Two plain calls that list each other: the clearing one leaves the other's list too. The other one
    // was cleared already, so it stays to be looked at.
    notices.updates.clear();
    Call* plain = NewActiveCall(980);
    Call* other = NewActiveCall(981);
    ASSERT_NE(plain->AddConferenceParty(Record(981, "e1"), other, 0), nullptr);
    ASSERT_NE(other->AddConferenceParty(Record(980, "e2"), plain, 0), nullptr);
    other->SetCallCleared();
    CallTermination::ClearCall(*plain, 0);
    EXPECT_EQ(plain->GetCallID(), -1);
    EXPECT_EQ(other->GetCallID(), 981);
    EXPECT_EQ(other->GetConferenceListCount(), 0);
    const std::pair<int32_t, int32_t> plainEmptied{980, 4};
    EXPECT_EQ(std::count(notices.updates.begin(), notices.updates.end(), plainEmptied), 1);
    EXPECT_FALSE(Traced("Conference Controller 980"));

    // A call without parties tells nobody of an emptied list.
    notices.updates.clear();
    Call* single = NewActiveCall(990);
    CallTermination::ClearCall(*single, 0);
    for (const auto& update : notices.updates) EXPECT_NE(update.second, 4);
    SetCallCtiNotices(nullptr);
}

// A released CTI client stops the wrap-up wait of every call of the conference; a new transaction takes
// the old call's data and trunk.
TEST_F(TerminationTest, ReleaseAndNewTransaction) {
    Call* controller = NewActiveCall(950);
    controller->SetConferenceControllerCall();
    Call* party = NewActiveCall(951);
    ASSERT_NE(controller->AddConferenceParty(Record(950, "d1"), party, 0), nullptr);
    CallTermination::CTIClientReleaseCall(*controller);
    EXPECT_TRUE(party->IsCTIClientReleasedCall());
    EXPECT_TRUE(controller->IsCTIClientReleasedCall());

    Call* old = NewActiveCall(960);
    Call* next = NewActiveCall(961);
    old->SetPeripheralCallType(12);
    old->SetCalledPartyDisposition(28);
    old->SetInboundCall();
    old->SetDNIS("8001");
    old->SetTrunkGroupID(9);
    old->SetNetworkTargetID(77);
    old->SetInstrumentPortNumber(5);
    CallTermination::HandOverToNewTransaction(*old, next);
    EXPECT_EQ(next->GetPeripheralCallType(), 12);
    EXPECT_EQ(next->GetCalledPartyDisposition(), 28);
    EXPECT_TRUE(next->IsInboundCall());
    EXPECT_STREQ(next->GetDNIS(), "8001");
    EXPECT_EQ(next->GetTrunkGroupID(), 9);
    EXPECT_EQ(next->GetNetworkTargetID(), 77);
    EXPECT_EQ(next->GetInstrumentPortNumber(), 5);
    CallTermination::HandOverToNewTransaction(*old, nullptr);  // nothing without a new call
}

// The instrument port of a silent-monitor line or an outbound call is the source agent's extension, read as
// decimal (hexadecimal only with 0x); without a source agent -1.
TEST_F(TerminationTest, InstrumentPortFromTheSourceAgentsExtension) {
    const struct {
        int32_t callType;
        const char* extension;  // of the source agent; none: no source agent
        int32_t port;
    } cases[] = {{4, "0017", 33}, {9, "0017", 17}, {41, "0x1F", 31}, {9, nullptr, -1}};
    int32_t id = 970;
    for (const auto& c : cases) {
        Call* call = NewActiveCall(++id);
        SetMember<int32_t>(*call, "m_InstrumentPortNumber", 33);
        call->SetPeripheralCallType(c.callType);
        if (c.extension != nullptr) {
            terminationAgents.known["B88"] = TerminationAgent{5002, 6002, "B88", c.extension, ""};
            agents.agents["4002"] = CallAgentRef{"B88", ""};
            const CSTAConnectionRecord source = Record(id, "4002");
            call->SetSourceConnection(&source, "4002", 11, 1, 0, 0, CS_CONNECT, 0);
        }
        std::vector<uint8_t> record(static_cast<size_t>(GetClosedCallRecordSize(*call)));
        ASSERT_GT(WriteClosedCallRecord(*call, record.data(), static_cast<int32_t>(record.size()), 14), 0);
        int32_t port = 0;
        std::memcpy(&port, record.data() + 72, 4);
        EXPECT_EQ(port, c.port) << c.callType << " " << (c.extension != nullptr ? c.extension : "-");
    }
}

// The record's service: a shadow call counts in no service and names the one its shadow data remembers.
TEST_F(TerminationTest, AShadowCallsRecordNamesItsRememberedService) {
    Call* shadow = NewActiveCall(981);
    shadow->MakeShadowCall();
    shadow->GetShadowCallData()->SetServiceNumber(12);
    Call* plain = NewActiveCall(982);
    for (const auto& [call, service] : {std::pair{shadow, 8012}, std::pair{plain, -1}}) {
        std::vector<uint8_t> record(static_cast<size_t>(GetClosedCallRecordSize(*call)));
        ASSERT_GT(WriteClosedCallRecord(*call, record.data(), static_cast<int32_t>(record.size()), 14), 0);
        int32_t written = 0;
        std::memcpy(&written, record.data() + 96, 4);
        EXPECT_EQ(written, service) << call->GetCallID();
    }
}

// The destination party leaves: its agent's line that holds the destination connection drops it, named by
// the given call id when there is one (1 or more), else by the connection's own; the destination connection
// is cleared.
TEST_F(TerminationTest, TheDestinationPartyLeavesTheLineThatHoldsItsConnection) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    const struct {
        int32_t callID;
        const char* dropped;
    } cases[] = {
        {0, "drop line A77 991/4001"}, {-1, "drop line A77 991/4001"}, {777, "drop line A77 777/4001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callID);
        terminationAgents.log.clear();
        Call* call = NewActiveCall(991);
        const CSTAConnectionRecord destination = Record(991, "4001");
        call->SetDestinationConnection(&destination, "4001", 12, 2, 0, 0, CS_CONNECT);
        CallTermination::DestinationConnectionCleared(*call, 0, c.callID);
        EXPECT_EQ(terminationAgents.log, std::vector<std::string>{c.dropped});
        EXPECT_EQ(call->GetDestinationCallID(), -1);
        GetCallEnding().EndCall(*call, 0, 0);
    }
}

// The ring-no-answer handler: the reason code (or, with reason 0, the event cause) decides the call's
// event cause as its record carries it, and whether the agent's membership counts the redirect with its
// ring seconds; the call then terminates.
TEST_F(TerminationTest, RingNoAnswerReasonTable) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    const struct Case {
        int32_t reason, cause, clearedState, waitTime;
        bool abortReceived;
        int32_t eventCause;  // 0: the disposition's (1000 + disposition)
        bool counted;
    } cases[] = {
        {1, 0, CS_CONNECT, 100, false, 1006, false},  // connected: regardless of the times
        {1, 0, CS_ALERTING, 10, false, 1007, false},  // rang 4 s, below the wait: short
        {1, 0, CS_ALERTING, 2, false, 1003, false},  {6, 0, CS_CONNECT, 0, true, 1058, true},
        {7, 0, CS_ALERTING, 0, false, 1019, true},   {8, 0, CS_ALERTING, 0, false, 1059, true},
        {9, 0, CS_CONNECT, 0, false, 1061, false},   {9, 0, CS_ALERTING, 0, false, 1060, false},
        {10, 0, CS_ALERTING, 0, false, 1062, false}, {-2, 0, CS_ALERTING, 0, false, 0, true},
        {3, 0, CS_ALERTING, 0, false, 0, false},     {0, 0, CS_ALERTING, 0, false, 1019, true},
        {0, -1, CS_CONNECT, 0, false, 1058, true},   {0, 27, CS_ALERTING, 0, true, 1058, true},
        {0, 27, CS_ALERTING, 0, false, 1059, true},  {0, 28, CS_ALERTING, 0, false, 1058, true},
        {0, 35, CS_ALERTING, 0, false, 0, false},    {0, 40, CS_ALERTING, 0, false, 0, false},
    };
    int32_t id = 1200;
    for (const Case& c : cases) {
        SCOPED_TRACE("reason " + std::to_string(c.reason) + " cause " + std::to_string(c.cause) +
                     " cleared " + std::to_string(c.clearedState));
        SetMember<int32_t>(*peripheral, "m_AbandonedCallWaitTime", c.waitTime);
        statistics.agent.clear();
        Call* call = NewActiveCall(++id);
        const Object device(id, "4001");
        call->SetAlerting(&device, "4001", 2, 0, 12, 0);
        const CSTAConnectionRecord destination = Record(id, "4001");
        call->SetDestinationConnection(&destination, "4001", 12, 2, 0, 0, CS_CONNECT);
        Advance(4);
        SetMember<uint64_t>(*call, "m_RingTime", 4 * kSecond);
        call->SetClearedState(c.clearedState);
        call->SetFlag(CallFlag::TerminationCall);
        if (c.abortReceived) call->SetFlag(CallFlag::RNAAbortReceived);
        const int sent = stream.sent;

        call->RNACallHandler(c.reason, c.cause);

        ASSERT_EQ(stream.sent, sent + 1);
        EXPECT_EQ(stream.lastEventCause, c.eventCause != 0 ? c.eventCause : 1000 + stream.lastDisposition);
        // The redirect elements (the end of an alerting call books its own elements 0 and 1).
        std::vector<std::string> redirects;
        for (const std::string& entry : statistics.agent) {
            if (entry.find(" e35 ") != std::string::npos || entry.find(" e36 ") != std::string::npos)
                redirects.push_back(entry);
        }
        const std::vector<std::string> counted{"A77 sg12 e35 +1", "A77 sg12 e36 +4"};
        EXPECT_EQ(redirects, c.counted ? counted : std::vector<std::string>{});
        EXPECT_EQ(call->GetCallID(), -1);  // terminated, back in its pool
    }
    EXPECT_TRUE(Traced("Call::RNACallHandler - Handling PendingRNACall Timeout: EventCause="));
    EXPECT_TRUE(Traced("Call::RNACallHandler - PID=5 CID=1201 AgentID=A77 Instrument=4001 RtrCallKey="));
}

// A redirect counted at an alerting connection without a skill group goes to the agent's first skill
// group of the voice domain.
TEST_F(TerminationTest, RingNoAnswerCountsTheFirstSkillGroupWithoutOne) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    Call* call = NewActiveCall(1300);
    const Object device(1300, "4001");
    call->SetAlerting(&device, "4001", 2, 0, -1, 0);
    call->SetClearedState(CS_ALERTING);
    call->RNACallHandler(7, 0);
    EXPECT_EQ(statistics.agent, (std::vector<std::string>{"A77 sg44 e35 +1", "A77 sg44 e36 +0"}));
}

// A leg that rang at an agent ends while the call goes on: an IP peripheral sends the record with
// disposition 19 at once (its duration the times so far), the call keeps going without ring time, and its
// final termination sends no second record; another client type only books the alerting statistics.
TEST_F(TerminationTest, EarlyRecordOfARingNoAnswerLeg) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    agents.agents["4001"] = CallAgentRef{"A77", ""};
    StdObject route;
    for (int32_t clientType : {51, 13}) {
        SCOPED_TRACE(clientType);
        Peripheral* ip = AddPeripheral(clientType == 51 ? 6 : 7, clientType);
        statistics.route.clear();
        Call* call = NewActiveCall(clientType == 51 ? 1400 : 1401, ip);
        call->LinkRoute(&route);
        call->SetFlag(CallFlag::TerminationCall);
        SetMember<uint64_t>(*call, "m_QueueTime", 3 * kSecond);
        const Object device(call->GetCallID(), "4001");
        call->SetAlerting(&device, "4001", 2, 0, 12, 0);
        call->SetInvokeID(77);
        ASSERT_EQ(call->GetState(), CS_ALERTING);
        call->SetClearedState(CS_NULL);
        Advance(6);
        const int sent = stream.sent;

        call->ReportRONATCDCut();

        EXPECT_EQ(statistics.RouteCount(30), 1);
        if (clientType == 13) {
            EXPECT_EQ(call->GetState(), CS_ALERTING);
            EXPECT_EQ(stream.sent, sent);
            EXPECT_EQ(call->GetClearedState(), CS_ALERTING);
            EXPECT_EQ(call->GetRingTime(), 6 * kSecond);
            EXPECT_FALSE(call->IsRONATCDCut());
            continue;
        }
        ASSERT_EQ(stream.sent, sent + 1);
        EXPECT_EQ(stream.lastDisposition, 19);
        EXPECT_EQ(stream.lastDuration, 3 + 6);  // queue and ring-no-answer ring seconds
        EXPECT_EQ(call->GetClearedState(), CS_NULL);
        EXPECT_EQ(call->GetRingTime(), 0u);
        EXPECT_EQ(call->GetRONARingTime(), 0u);
        EXPECT_EQ(call->GetCurrentStateInitTime(), now);
        EXPECT_EQ(call->GetAlertingConnection().GetAgentID(), nullptr);
        EXPECT_EQ(call->GetInvokeID(), -1);
        EXPECT_EQ(call->GetCallTypeIDForRedirect(), -1);
        EXPECT_TRUE(call->IsRONATCDCut());
        GetCallEnding().EndCall(*call, 0, 1);
        EXPECT_EQ(stream.sent, sent + 1);  // no second record
    }
}

// The completed-call data of the pending ring-no-answer agent, by its line type and the call type (talk
// 10 s, hold 2 s, wrap-up 3 s: handle time 15 s).
TEST_F(TerminationTest, CompletedCallDataOfThePendingAgent) {
    terminationAgents.known["A77"] = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
    TerminationAgent ghost{5002, 6002, "G9", "4009", ""};
    ghost.ghostCallInTheHouse = true;
    terminationAgents.known["G9"] = ghost;
    const struct Case {
        const char* name;
        int32_t agent, lineType, received, callType;
        std::vector<std::string> elements;  // "element+delta" of skill group 12
    } cases[] = {
        {"inbound", 5001, 0, 0, 6, {"15+1", "22+10", "23+15", "26+1", "25+2"}},
        {"outbound", 5001, 1, 0, 6, {"5+1", "3+15", "4+10", "6+1", "7+2"}},
        {"inside received", 5001, 2, 1, 6, {"30+1", "29+15", "28+1", "27+2"}},
        {"inside made", 5001, 2, 0, 6, {"32+1", "31+15", "28+1", "27+2"}},
        {"inside made by a ghost", 5002, 2, 0, 6, {"28+1", "27+2"}},
        {"supervisor", 5001, 4, 0, 6, {"40+1", "39+15"}},
        {"auto out", 5001, 3, 0, 7, {"49+1", "50+15", "51+10", "52+1", "53+2"}},
        {"reserve", 5001, 0, 0, 18, {"59+1", "60+15", "61+10", "62+1", "63+2"}},
        {"unknown agent", 9999, 0, 0, 6, {}},
    };
    int32_t id = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statistics.agent.clear();
        Call* call = NewActiveCall(++id);
        SetMember<uint64_t>(*call, "m_TalkTime", 10 * kSecond);
        SetMember<uint64_t>(*call, "m_HoldTime", 2 * kSecond);
        call->SetWrapupTime(3 * kSecond);
        call->SetPeripheralCallType(c.callType);
        call->SetCalledPartyDisposition(13);
        call->SetPendingRNACompletion(c.agent, 12, c.lineType, c.received);
        CallTermination::SetSkillGroupCompletedCallData(*call);
        std::vector<std::string> seen;
        for (const std::string& entry : statistics.agent) {
            const std::string prefix = (c.agent == 5002 ? "G9" : "A77") + std::string(" sg12 e");
            ASSERT_EQ(entry.rfind(prefix, 0), 0u) << entry;
            std::string rest = entry.substr(prefix.size());
            rest.erase(rest.find(' '), 1);
            seen.push_back(rest);
        }
        EXPECT_EQ(seen, c.elements);
        EXPECT_EQ(call->IsVoiceCallHandledForZelvo(), c.lineType == 0 && c.callType == 6 && c.agent == 5001);
    }
}

// The call managers an IVR peripheral serves, as the IVR links would give them.
struct CallManagers : IVRCallManagers {
    std::map<Peripheral*, Peripheral*> first;
    std::vector<std::string> heard;  // "abnormal <call id>", "final <call id>"
    Peripheral* FirstCallManager(Peripheral& ivr) override {
        auto found = first.find(&ivr);
        return found != first.end() ? found->second : nullptr;
    }
    void AbnormalCallTermination(Call& call) override {
        heard.push_back("abnormal " + std::to_string(call.GetCallID()));
    }
    void CallClearedFinalWalk(Call& call) override {
        heard.push_back("final " + std::to_string(call.GetCallID()));
    }
};

TEST(IVRRecordCallID, PeripheralIDThenCallIDAsOneNumber) {
    const struct {
        int32_t peripheralID, callID, want;
    } cases[] = {
        {5000, 1234, 50001234},
        {6, 42, 642},
        {5000, 0x7F000001, INT32_MAX},      // "5000" + "213070643": saturated
        {123456789, 987654321, INT32_MAX},  // 18 digits
        {21, 47483647, INT32_MAX},          // 2147483647 exactly
        {21, 47483646, 2147483646},
        {7, -1, 7},  // the sign ends the number
        {-3, 15, -315},
        {-3, 999999999, INT32_MIN},  // "-3" + "999999999": held at the low end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallTermination::IVRRecordCallID(c.peripheralID, c.callID), c.want)
            << c.peripheralID << " " << c.callID;
    }
}

// On a KQ of client type 51 an IVR call whose call-manager call is not identified is re-keyed and its record
// goes out through the parent call manager: the IVR's first call manager when calls are matched by call
// matrix, else the call's routing-client peripheral. Without a parent nothing is sent.
TEST_F(TerminationTest, IVRCallRecordGoesThroughItsCallManager) {
    info->SetClientType(51);
    info->GetGlobalObject()->SetTraceSimplified(1);
    Peripheral* ivr = AddPeripheral(6, 13);
    Peripheral* manager = AddPeripheral(7, 51);
    Peripheral* router = AddPeripheral(8, 51);
    CallManagers managers;
    SetIVRCallManagers(&managers);
    const struct Case {
        int32_t method;
        bool linked, routingClient;
        int32_t wantPeripheral;  // -1: nothing sent
    } cases[] = {
        {0x2222, true, true, 7},
        {0x2222, false, true, -1},
        {0x1111, true, true, 8},
        {0x1111, true, false, -1},
    };
    int32_t callID = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.method << " linked " << c.linked << " rc " << c.routingClient);
        outputs.displayed.clear();
        stream.sent = 0;
        info->GetGlobalObject()->SetMethodForMatchingCalls(c.method);
        managers.first.clear();
        if (c.linked) {
            managers.first[ivr] = manager;
        }
        Call* call = NewActiveCall(++callID, ivr);
        SetSource(*call, "5551234");
        call->SetRCPeripheral(c.routingClient ? router : nullptr);
        CallTermination::SendTerminationRecord(*call, 13);
        const int32_t rekeyed = 600 + callID;   // "6" then the call id
        EXPECT_EQ(call->GetCallID(), rekeyed);  // re-keyed either way
        if (c.wantPeripheral < 0) {
            EXPECT_EQ(stream.sent, 0);
            EXPECT_TRUE(
                Traced("Call::SendTerminationRecord - !ERROR! - IVR PID:6 does not have a parent WLK "
                       "peripheral"));
            EXPECT_FALSE(Traced("TCD is being sent"));
            continue;
        }
        ASSERT_EQ(stream.sent, 1);
        EXPECT_EQ(stream.lastPeripheralID, c.wantPeripheral);
        const std::string& hex = stream.LastRecordHex();
        char want[9];
        std::snprintf(want, sizeof want, "%02x%02x0000", rekeyed & 0xFF, rekeyed >> 8);
        EXPECT_EQ(hex.substr(2 * 8, 8), want);   // the record carries the new call id
        EXPECT_EQ(hex.substr(2 * 13, 2), "0d");  // the disposition given
        EXPECT_TRUE(
            Traced("Call::SendTerminationRecord - !WARNING! - TCD is being sent to Router for IVR Call:" +
                   std::to_string(rekeyed)));
        EXPECT_FALSE(Traced("does not have a parent"));
    }

    // An identified IVR call sends nothing and keeps its call id.
    stream.sent = 0;
    info->GetGlobalObject()->SetMethodForMatchingCalls(0x2222);
    managers.first[ivr] = manager;
    Call* identified = NewActiveCall(90, ivr);
    identified->SetWLKCallIdentified();
    CallTermination::SendTerminationRecord(*identified, 13);
    EXPECT_EQ(stream.sent, 0);
    EXPECT_EQ(identified->GetCallID(), 90);
    EXPECT_TRUE(Traced("NO TCD is sent to Router for IVR Call:90"));
    SetIVRCallManagers(nullptr);
}

// The IVR links hear the end of calls on a simplified KQ: an IVR call that is ended (client type 13 on a KQ
// of client type 51 or 54) and the final walk of every call terminated for good (KQ client types 42, 51, 52).
TEST_F(TerminationTest, TheIVRLinksHearTheEndOfCallsOnASimplifiedKQ) {
    Peripheral* ivr = AddPeripheral(6, 13);
    CallManagers managers;
    SetIVRCallManagers(&managers);
    const struct Case {
        int32_t kq;
        Peripheral* where;
        std::vector<std::string> heard;
    } cases[] = {
        {51, ivr, {"abnormal 101", "final 101"}},
        {54, ivr, {"abnormal 102"}},
        {52, peripheral, {"final 103"}},
        {30, ivr, {}},
    };
    int32_t callID = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kq);
        info->SetClientType(c.kq);
        managers.heard.clear();
        Call* call = NewActiveCall(++callID, c.where);
        GetCallEnding().EndCall(*call, 0, 1);
        EXPECT_EQ(managers.heard, c.heard);
    }
    SetIVRCallManagers(nullptr);
}

// A record's seconds are the 100 ns duration rounded half up, held at INT32_MAX from the first duration
// that rounds past it (the largest durations too, which must not wrap).
TEST(TerminationSecondsTest, DurationsRoundHalfUpAndStopAtTheLargestInt) {
    constexpr uint64_t kMaxSeconds = static_cast<uint64_t>(INT32_MAX);
    const struct {
        uint64_t time;
        int32_t seconds;
    } cases[] = {
        {0, 0},
        {kSecond / 2 - 1, 0},
        {kSecond / 2, 1},
        {kSecond + kSecond / 2 - 1, 1},
        {kSecond + kSecond / 2, 2},
        {30 * kSecond, 30},
        {(kMaxSeconds - 1) * kSecond + kSecond / 2, INT32_MAX},
        {kMaxSeconds * kSecond + kSecond / 2 - 1, INT32_MAX},
        {kMaxSeconds * kSecond + kSecond / 2, INT32_MAX},
        {(kMaxSeconds + 1) * kSecond + kSecond / 2 - 1, INT32_MAX},
        {UINT64_MAX - kSecond / 2 + 1, INT32_MAX},
        {UINT64_MAX, INT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(termination::Seconds(c.time), c.seconds) << c.time;
    EXPECT_EQ(termination::Seconds((kMaxSeconds - 1) * kSecond + kSecond / 2 - 1), INT32_MAX - 1);
}

}  // namespace termination_test_local
