// qvo-tdm's form of the call's target, answer, alerting and ring-no-answer steps, on the call model with
// doubles of the statistics, the agents and the record stream.
#include "flavour/tdm/delivery/tdm_call_target_form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flavour/tdm/delivery/tdm_delivered.h"
#include "foundation/lnq/lnq_state.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_services.h"

namespace tdm_call_target_form_test_local {

using call_test::CallModelTest;
constexpr uint64_t kSecond = 10'000'000ull;

// Routes and services by object, skill groups by number; every element moved is logged.
struct Statistics : CallStatistics {
    struct Route : StdObject {
        int32_t id = -1;
        StdObjectBase* service = nullptr;
    };
    std::map<int32_t, StdObject*> services;  // peripheral number → service
    std::vector<int32_t> configuredGroups;
    std::vector<std::string> groups;  // "sg5 e14 +1"
    std::vector<std::string> agent;   // "A77 sg12 e35 +1"
    std::vector<std::string> route;   // "r100 e1 +1"
    void AddToRouteElement(StdObjectBase& r, int32_t element, int32_t delta) override {
        route.push_back("r" + std::to_string(static_cast<Route&>(r).id) + " e" + std::to_string(element) +
                        " " + (delta >= 0 ? "+" : "") + std::to_string(delta));
    }
    void AddToServiceElement(StdObjectBase&, int32_t, int32_t) override {}
    void QueueCall(StdObjectBase&, Call&) override {}
    void DequeueCall(StdObjectBase&, Call&) override {}
    bool AddToSkillGroupElement(Peripheral&, int32_t skillGroup, int32_t element, int32_t delta) override {
        bool configured = false;
        for (int32_t number : configuredGroups) configured = configured || number == skillGroup;
        if (configured)
            groups.push_back("sg" + std::to_string(skillGroup) + " e" + std::to_string(element) + " +" +
                             std::to_string(delta));
        return configured;
    }
    void AddToAgentSkillGroupElement(Peripheral&, const char* agentID, int32_t skillGroup, int32_t element,
                                     int32_t delta) override {
        agent.push_back(std::string(agentID) + " sg" + std::to_string(skillGroup) + " e" +
                        std::to_string(element) + " +" + std::to_string(delta));
    }
    int32_t ServiceLevelThreshold(StdObjectBase&) override { return 0; }
    StdObjectBase* FindRoute(Peripheral&, int32_t) override { return nullptr; }
    StdObjectBase* FindServiceByPeripheralNumber(Peripheral&, int32_t number) override {
        auto found = services.find(number);
        return found != services.end() ? found->second : nullptr;
    }
    int32_t GetRouteID(StdObjectBase& r) override { return static_cast<Route&>(r).id; }
    StdObjectBase* GetRouteService(StdObjectBase& r) override { return static_cast<Route&>(r).service; }
    int32_t GetRouteSkillTargetType(StdObjectBase&) override { return 1; }
    int32_t GetServicePeripheralNumber(StdObjectBase& service) override {
        for (const auto& [number, object] : services)
            if (object == &service) return number;
        return -1;
    }
};

struct Agents : TerminationAgents {
    bool FindAgent(Peripheral&, const char* agentID, TerminationAgent* agent) override {
        if (std::string(agentID) != "A77") return false;
        *agent = TerminationAgent{5001, 6001, "A77", "4001", "S-1"};
        return true;
    }
    int32_t firstGroup = 7;
    int32_t FirstSkillGroupNumber(Peripheral&, const char*, int32_t mrd) override {
        return mrd == 1 ? firstGroup : -1;
    }
};

struct Stream : TCDStream {
    int sent = 0;
    int32_t lastEventCause = 0;
    int32_t lastDisposition = 0;
    void SendTerminationCallDetail(Peripheral&, Call& call, int32_t disposition) override {
        ++sent;
        lastEventCause = call.GetEventCause();
        lastDisposition = disposition;
    }
};

// The TDM form, counting the associate-data requests its ring-no-answer asks for.
struct Form : TdmCallTargetForm {
    int associateData = 0;
    void RingNoAnswerCounted(Call&) override { ++associateData; }
};

class TdmCallTargetFormTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
        InstallCallTermination();
        SetTerminationAgents(&terminationAgents);
        SetTCDStream(&stream);
        SetCallStatistics(&statistics);
        SetCallTargetForm(&form);
        agents.agents["4001"] = CallAgentRef{"A77", ""};
        LnqSetTraceMask(0x40);
    }
    void TearDown() override {
        SetCallTargetForm(nullptr);
        SetCallEnding(nullptr);
        SetTerminationAgents(nullptr);
        SetTCDStream(nullptr);
        SetCallStatistics(nullptr);
        LnqSetTraceMask(0);
        Call::SetTVLForm(true);
        CallModelTest::TearDown();
    }
    struct Object : ConnectionIDObj {
        Object(int32_t callID, const char* device) {
            const CSTAConnectionRecord record = Connection(callID, device);
            SetConnectionID(&record);
        }
    };
    // An active call ringing at agent A77's extension 4001 in skill group `skillGroup`.
    Call* RingingCall(int32_t callID, int32_t skillGroup) {
        Call* call = NewActiveCall(callID);
        const CSTAConnectionRecord source = Connection(callID, "T5");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        const Object device(callID, "4001");
        call->SetAlerting(&device, "4001", 2, 0, skillGroup, 0);
        return call;
    }
    template <class T>
    static void SetMember(StdObjectBase& object, const char* name, T value) {
        object.MakeFieldTable(1);
        for (const MemberDescription& entry : object.GetClassInfo()->members.entries) {
            if (entry.name != name) continue;
            std::memcpy(reinterpret_cast<char*>(&object) + entry.offset, &value, sizeof value);
            return;
        }
        FAIL() << "no member " << name;
    }

    Statistics statistics;
    Agents terminationAgents;
    Stream stream;
    Form form;
};

// The TDM table: each time-out type and cause gives its event cause (as the record carries it; 0: the
// disposition's, 1000 + disposition) and counts the redirect (with the associate-data request) where
// marked. Type 6 has no row of its own. Type 1 compares the call's whole time with the abandoned-call
// wait: an unset wait (-1) classes no call as short.
TEST_F(TdmCallTargetFormTest, RingNoAnswerTable) {
    const struct Case {
        int32_t reason, cause, clearedState, wait;
        bool abortReceived;
        int32_t eventCause;
        bool counted;
    } cases[] = {
        {1, 0, CS_CONNECT, 100, false, 1006, false},
        {1, 0, CS_ALERTING, 20, false, 1007, false},  // 4 s ring + 10 s talk + 3 s queue = 17 s below 20
        {1, 0, CS_ALERTING, 17, false, 1003, false},
        {1, 0, CS_ALERTING, -1, false, 1003, false},  // unset wait: never short
        {6, 0, CS_ALERTING, 0, true, 0, false},
        {7, 0, CS_ALERTING, 0, false, 1019, true},
        {7, 0, CS_CONNECT, 0, false, 1058, true},
        {8, 0, CS_ALERTING, 0, false, 1059, true},
        {9, 0, CS_CONNECT, 0, false, 1061, false},
        {9, 0, CS_ALERTING, 0, false, 1060, false},
        {10, 0, CS_ALERTING, 0, false, 1062, false},
        {-2, 0, CS_ALERTING, 0, false, 0, true},
        {3, 0, CS_ALERTING, 0, false, 0, false},
        {11, 0, CS_ALERTING, 0, false, 0, false},
        {0, 0, CS_ALERTING, 0, false, 1019, true},
        {0, -1, CS_CONNECT, 0, false, 1058, true},
        {0, 27, CS_ALERTING, 0, true, 1058, true},
        {0, 27, CS_ALERTING, 0, false, 1059, true},
        {0, 28, CS_ALERTING, 0, false, 1058, true},
        {0, 35, CS_ALERTING, 0, false, 0, false},
        {0, 40, CS_ALERTING, 0, false, 0, false},
    };
    int32_t id = 1200;
    for (const Case& c : cases) {
        SCOPED_TRACE("reason " + std::to_string(c.reason) + " cause " + std::to_string(c.cause) + " wait " +
                     std::to_string(c.wait));
        SetMember<int32_t>(*peripheral, "m_AbandonedCallWaitTime", c.wait);
        statistics.agent.clear();
        form.associateData = 0;
        Call* call = RingingCall(++id, 12);
        const CSTAConnectionRecord destination = Connection(id, "4001");
        call->SetDestinationConnection(&destination, "4001", 12, 2, 0, 0, CS_CONNECT);
        SetMember<uint64_t>(*call, "m_RingTime", 4 * kSecond);
        SetMember<uint64_t>(*call, "m_TalkTime", 10 * kSecond);
        SetMember<uint64_t>(*call, "m_QueueTime", 3 * kSecond);
        call->SetClearedState(c.clearedState);
        call->SetFlag(CallFlag::TerminationCall);
        if (c.abortReceived) call->SetFlag(CallFlag::RNAAbortReceived);
        const int sent = stream.sent;

        call->RNACallHandler(c.reason, c.cause);

        ASSERT_EQ(stream.sent, sent + 1);
        EXPECT_EQ(stream.lastEventCause, c.eventCause != 0 ? c.eventCause : 1000 + stream.lastDisposition);
        std::vector<std::string> redirects;
        for (const std::string& entry : statistics.agent)
            if (entry.find(" e35 ") != std::string::npos || entry.find(" e36 ") != std::string::npos)
                redirects.push_back(entry);
        const std::vector<std::string> counted{"A77 sg12 e35 +1", "A77 sg12 e36 +4"};
        EXPECT_EQ(redirects, c.counted ? counted : std::vector<std::string>{});
        EXPECT_EQ(form.associateData, c.counted ? 1 : 0);
    }
}

// A ring nobody answered at an agent without a skill group and without an active one counts nothing but
// still tells the QTF.
TEST_F(TdmCallTargetFormTest, RingNoAnswerWithoutSkillGroupStillSendsTheAssociateData) {
    terminationAgents.firstGroup = -1;
    Call* call = RingingCall(1300, -1);
    call->SetClearedState(CS_ALERTING);
    call->RNACallHandler(7, 0);
    EXPECT_TRUE(statistics.agent.empty()) << statistics.agent.front();
    EXPECT_EQ(form.associateData, 1);
}

// The unset wait against the common rule, directly: -1 and 0 class no call as short, whatever its time.
TEST_F(TdmCallTargetFormTest, UnsetAbandonedCallWaitClassesNoCallAsShort) {
    Call* call = NewActiveCall(1350);
    call->SetClearedState(CS_ALERTING);
    bool count = true;
    for (int32_t wait : {-1, 0}) {
        SetMember<int32_t>(*peripheral, "m_AbandonedCallWaitTime", wait);
        EXPECT_EQ(TdmRingNoAnswerCause(*call, 1, 0, &count), 1003) << wait;
        EXPECT_FALSE(count);
    }
    SetMember<int32_t>(*peripheral, "m_AbandonedCallWaitTime", 5);
    EXPECT_EQ(TdmRingNoAnswerCause(*call, 1, 0, &count), 1007);
}

// An alerting record without a skill group takes the agent's first active voice skill group.
TEST_F(TdmCallTargetFormTest, AlertingWithoutSkillGroupTakesTheAgentsFirstVoiceGroup) {
    Call* call = RingingCall(1400, -1);
    EXPECT_EQ(call->GetAlertingConnection().GetSkillGroupPeripheralNumber(), 7);
    EXPECT_EQ(call->GetState(), CS_ALERTING);
}

// An answer in a priority sub-group (priority 2, base 5) counts in the sub-group and in base group 5; an
// answer in group 5 counts only there.
TEST_F(TdmCallTargetFormTest, AnswerInAPrioritySubGroupCountsInItsBaseGroupToo) {
    const int32_t subGroup = (2 << 24) | 5;
    statistics.configuredGroups = {subGroup, 5};
    const struct Case {
        int32_t skillGroup;
        std::vector<std::string> counted;
    } cases[] = {
        {subGroup, {"sg" + std::to_string(subGroup) + " e14 +1", "sg5 e14 +1"}},
        {5, {"sg5 e14 +1"}},
    };
    int32_t id = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skillGroup);
        statistics.groups.clear();
        Call* call = RingingCall(++id, c.skillGroup);
        const CSTAConnectionRecord answering = Connection(id, "4001");
        call->SetConnected(&answering, "4001", c.skillGroup, 2, 0, 0);
        std::vector<std::string> answered;
        for (const std::string& entry : statistics.groups)
            if (entry.find(" e14 ") != std::string::npos) answered.push_back(entry);
        EXPECT_EQ(answered, c.counted);
    }
}

// With agent changes displayed, the answer is traced in the answering skill group and, for a priority
// sub-group, in its base group; an unconfigured skill group counts and traces nothing.
TEST_F(TdmCallTargetFormTest, AnswerIsTracedInTheSkillGroupAndItsBase) {
    const int32_t subGroup = (2 << 24) | 5;
    statistics.configuredGroups = {subGroup, 5};
    info->GetGlobalObject()->SetDisplayAgentChanges(1);
    Call* call = RingingCall(1600, subGroup);
    const CSTAConnectionRecord answering = Connection(1600, "4001");
    call->SetConnected(&answering, "4001", subGroup, 2, 0, 0);
    Call* other = RingingCall(1601, 9);
    const CSTAConnectionRecord otherAnswering = Connection(1601, "4001");
    other->SetConnected(&otherAnswering, "4001", 9, 2, 0, 0);
    info->GetGlobalObject()->SetDisplayAgentChanges(0);
    EXPECT_TRUE(Traced("Call::CallConnected - ! CallsAnswered ! - CID:1600(0x640), SkgGrp=" +
                       std::to_string(subGroup) + ", Agent=A77 STID=5001"));
    EXPECT_TRUE(
        Traced("Call::CallConnected - ! CallsAnswered ! - CID:1600(0x640), Base SkgGrp=5, Agent=A77 "
               "STID=5001"));
    EXPECT_FALSE(Traced("CID:1601(0x641), SkgGrp"));
}

// Two redirections of a ringing call keep the first service and the first route id; the call stays
// alerting through the service changes. The route the call already has runs its service assignment again
// without counting on the route.
TEST_F(TdmCallTargetFormTest, RedirectionsKeepTheFirstServiceAndRoute) {
    StdObject s11, s12, s13;
    statistics.services = {{11, &s11}, {12, &s12}, {13, &s13}};
    Statistics::Route r100, r200, r300;
    r100.id = 100;
    r100.service = &s11;
    r200.id = 200;
    r200.service = &s12;
    r300.id = 300;
    r300.service = &s13;
    Call* call = RingingCall(1600, 12);
    ASSERT_EQ(call->GetState(), CS_ALERTING);
    EXPECT_EQ(call->AssignRouteTarget(&r100, -1, 1, 1, 0), 1);
    EXPECT_EQ(call->GetServiceForRedirect(), -1);
    EXPECT_EQ(call->AssignRouteTarget(&r200, -1, 1, 1, 1), 1);
    EXPECT_EQ(call->GetState(), CS_ALERTING);
    EXPECT_EQ(call->AssignRouteTarget(&r300, -1, 1, 1, 1), 1);
    EXPECT_EQ(call->GetState(), CS_ALERTING);
    EXPECT_EQ(call->GetServiceForRedirect(), 11);
    EXPECT_EQ(call->GetRouteIDForRedirect(), 100);
    EXPECT_EQ(call->GetRouteID(), 300);
    EXPECT_EQ(statistics.GetServicePeripheralNumber(*call->GetService()), 13);

    // The same route again: nothing counted on it, the service assigned again.
    call->AssignTarget(11, 1, 1, 0);
    statistics.route.clear();
    EXPECT_EQ(call->AssignRouteTarget(&r300, -1, 1, 1, 0), 1);
    EXPECT_TRUE(statistics.route.empty()) << statistics.route.front();
    EXPECT_EQ(statistics.GetServicePeripheralNumber(*call->GetService()), 13);
}

// A service the peripheral does not know loses the call its service, traced with the calls bit.
TEST_F(TdmCallTargetFormTest, NonConfiguredServiceIsTraced) {
    StdObject s11;
    statistics.services = {{11, &s11}};
    Call* call = RingingCall(1700, 12);
    EXPECT_EQ(call->AssignTarget(11, 1, 0), 1);
    EXPECT_EQ(call->AssignTarget(99, 1, 0), 0);
    EXPECT_EQ(call->GetService(), nullptr);
    EXPECT_TRUE(Traced("AssignTarget(PID=5): Trying to assign to non-configured service 99 to call 1700."));
}

// The ATT trunk key and the TDM line-type map.
TEST(TdmDeliveredSteps, TrunkKeyAndLineTypes) {
    EXPECT_EQ(TdmATTTrunkKey(-1, 5, 7), 5 * 32768 + 7);
    EXPECT_EQ(TdmATTTrunkKey(-1, 0x1000005, 0x8007), 5 * 32768 + 7);
    EXPECT_EQ(TdmATTTrunkKey(12, 5, 7), -1);
    EXPECT_EQ(TdmATTTrunkKey(-1, -1, 7), -1);
    EXPECT_EQ(TdmATTTrunkKey(-1, 5, -1), -1);
    const struct {
        int32_t lineType;
        bool result;
    } lines[] = {{0, false}, {8, false}, {1, false}, {7, false}, {2, true},
                 {9, true},  {10, true}, {11, true}, {3, true}};
    for (const auto& line : lines)
        EXPECT_EQ(TdmPeripheralCallTypeFromLineType(nullptr, line.lineType), line.result);
}

}  // namespace tdm_call_target_form_test_local
