#include "cti/third_party/tp_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/dispatch/csta_dispatcher.h"
#include "events/third_party/cti_csta_request.h"
#include "events/third_party/tp_install.h"
#include "events/third_party/tp_test_support.h"
#include "foundation/object/std_object.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/peripheral/texts/csta_names.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace tp_services_test_local {

using tp_test::Answer;
using tp_test::CtiOutput;
using tp_test::ReadAnswer;

constexpr int32_t kQtfActive = 3;
constexpr int32_t kClientInvoke = 0x01000042;
constexpr int32_t kClientOwnID = 0x77;
constexpr uint32_t kQVOBase = 0xF0000000u;

class TPServicesTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiClientOutput(&cti);
        InstallTPServices();
        Peripheral::SetQtfSink(&sink);
        block->SetNumActiveCTIServers(1);
        other = AddPeripheral(6, 5);
        for (Peripheral* p : {peripheral, other}) {
            p->SetStateValue(kQtfActive);
            auto qtf = std::make_unique<QTFCtrlBlock>(1, static_cast<uint8_t>(10 + p->GetPeripheralID()),
                                                      "qtf" + std::to_string(p->GetPeripheralID()));
            qtf->SetClientType(p->GetClientType());
            qtf->SetPeripheralIDValue(p->GetPeripheralID());
            ASSERT_TRUE(p->SetQTFCtrlBlock(qtf.get()));
            qtfs.push_back(std::move(qtf));
        }
        InstallThirdPartyRequests();
        // The block made its map with itself (the map's kind is installed wherever the map is linked).
        map = block->GetTPServices();
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override {
        for (Peripheral* p : {peripheral, other}) p->SetQTFCtrlBlock(nullptr);
        SetCstaEventHandlers(nullptr);
        ClearTPRequestHandlers();
        Peripheral::SetQtfSink(nullptr);
        SetCtiClientOutput(nullptr);
        CallModelTest::TearDown();
    }
    // A hold request of the CTI server `ctiNumber` with the client's ids, as CTI_CSTA_MESSAGE carries it.
    void Hold(int32_t invoke = kClientInvoke, int32_t ctiNumber = 1, int32_t pid = 5) {
        TPCSTAHoldCallMsg msg(static_cast<uint16_t>(pid), 0, 0);
        msg.SetConnectionID(TPCSTAHoldCallMsg::kActiveCall, 100, "4000", 1);
        msg.Image().SetHeader(static_cast<uint16_t>(pid), 8, msg.Spec().eventType);
        msg.Image().SetInvokeIDs(invoke, kClientOwnID);
        CTIApplication::ProcessCTIThirdPartyServiceReq(pid, "", "app-1", msg.Image(), msg.Area2(),
                                                       TPInvokeSource::kCTIClient, ctiNumber);
    }
    // The invoke id of the last request the QTFs were sent.
    int32_t LastQtfInvokeID() const {
        if (sink.sent.empty()) return 0;
        const std::vector<uint8_t>& body = sink.sent.back().body;
        int32_t pid = 0;
        auto image = std::make_unique<CSTAImage>();
        if (!ReadCSTAEventBody(body.data(), body.data() + body.size(), &pid, image.get(), nullptr)) return 0;
        return image->InvokeID();
    }
    void Confirm(int32_t pid, uint16_t type, int32_t invokeID) {
        std::unique_ptr<TPCSTAConfEventMsg> conf = NewConfirmation(type, pid, invokeID, 0);
        ASSERT_NE(conf, nullptr);
        CSTAEvent(conf->Image(), conf->Area2());
    }
    std::vector<Answer> Answers() const {
        std::vector<Answer> answers;
        for (const auto& message : cti.sent)
            if (message.type == kCTICSTAMessageType) answers.push_back(ReadAnswer(message.records));
        return answers;
    }
    // A request of the process's own under the next QVO invoke id.
    void OwnRequest(Peripheral& where) {
        TPCSTAClearConnectionMsg msg(static_cast<uint16_t>(where.GetPeripheralID()), map->NextQVOInvokeID(),
                                     0);
        map->AddInvocationByQVOInvokeID(where, msg);
    }

    CtiOutput cti;
    peripheral_test::RecordingSink sink;
    std::vector<std::unique_ptr<QTFCtrlBlock>> qtfs;
    Peripheral* other = nullptr;
    TPServices* map = nullptr;
};

// The road of one request: filed under a QVO invoke id that goes to the QTF, found by the confirmation's id,
// answered once under the client's own ids, and gone from both tables.
TEST_F(TPServicesTest, ARequestIsFiledUnderAQVOIdAndAnsweredUnderTheClientsIds) {
    Hold();
    ASSERT_EQ(map->GetInvocationsPending(), 1);
    const int32_t qvo = LastQtfInvokeID();
    EXPECT_EQ(static_cast<uint32_t>(qvo), kQVOBase);
    TPCSTAInvocation* invocation = map->FindInvocationByQVOInvokeID(qvo);
    ASSERT_NE(invocation, nullptr);
    EXPECT_EQ(invocation->GetCTIInvokeID(), kClientInvoke);
    EXPECT_EQ(invocation->GetClientInvokeID(), kClientOwnID);
    EXPECT_EQ(invocation->GetInvokeSource(), TPInvokeSource::kCTIClient);
    EXPECT_EQ(invocation->GetUniqueInstanceID(), "app-1");
    EXPECT_EQ(invocation->GetCSTAEvent().InvokeID(), qvo);  // the stored copy is what the QTF got
    EXPECT_EQ(map->FindInvocationByCTIInvokeID(kClientInvoke, 1), invocation);

    // The map's seam finds it by the router call key of its call as well (none before the key is set).
    const RouterCallKey key{150001, 77};
    EXPECT_EQ(GetTPInvocationMap().FindInvocationByRouterCallKey(key), nullptr);
    invocation->SetPLQCallID(key);
    EXPECT_EQ(GetTPInvocationMap().FindInvocationByRouterCallKey(key), invocation);

    Confirm(5, 22, qvo);
    const std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].eventType, 22);
    EXPECT_EQ(answers[0].invokeID, kClientInvoke);
    EXPECT_EQ(answers[0].clientInvokeID, kClientOwnID);
    EXPECT_EQ(map->FindInvocationByQVOInvokeID(qvo), nullptr);
    EXPECT_EQ(map->FindInvocationByCTIInvokeID(kClientInvoke, 1), nullptr);
    EXPECT_EQ(map->GetInvocationsPending(), 0);
    EXPECT_EQ(map->GetInvocationsRequested(), 1);

    Confirm(5, 22, qvo);  // a second confirmation of the same id finds nothing to answer
    EXPECT_EQ(Answers().size(), 1u);
}

// The buckets and the source: a console's invoke id (below 0x1000000) gives source 3, a CTI server's
// source 1.
TEST_F(TPServicesTest, TheOriginatorsIdChoosesTheSourceAndTheBuckets) {
    for (int i = 0; i < 3; ++i) OwnRequest(*peripheral);  // ids 0..2 taken
    TPCSTAHoldCallMsg console(5, 7, 0);
    TPCSTAInvocation* filed = map->AddInvocationByCTIInvokeID(*peripheral, console, "", false);
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(console.GetInvokeID()), kQVOBase + 3);
    EXPECT_EQ(console.Image().InvokeID(), console.GetInvokeID());
    EXPECT_EQ(console.GetInvokeIDHashIndex(), 3);
    EXPECT_EQ(filed->GetInvokeSource(), TPInvokeSource::kKQInternal);
    EXPECT_EQ(filed->GetCTIInvokeIDHashIndex(), 7);
    EXPECT_EQ(filed->GetQVOInvokeIDHashIndex(), 3);
    ASSERT_EQ(map->CTIBucket(7).size(), 1u);
    EXPECT_EQ(map->QVOBucket(3).back(), filed);

    TPCSTAHoldCallMsg client(5, 0x02000009, 0x55);
    filed = map->AddInvocationByCTIInvokeID(*peripheral, client, "app-2", false, 1);
    EXPECT_EQ(filed->GetInvokeSource(), TPInvokeSource::kCTIClient);
    EXPECT_EQ(filed->GetClientInvokeID(), 0x55);
    EXPECT_TRUE(filed->IsInCTITable());

    // The process's own requests are in the QVO table only: -1 finds none of them.
    EXPECT_EQ(map->FindInvocationByCTIInvokeID(-1), nullptr);
    EXPECT_FALSE(map->FindInvocationByQVOInvokeID(static_cast<int32_t>(kQVOBase))->IsInCTITable());
    EXPECT_EQ(map->GetInvocationsPending(), 5);
}

TEST_F(TPServicesTest, TheQVOInvokeIdWrapsAfterTwentyEightBits) {
    EXPECT_EQ(static_cast<uint32_t>(map->NextQVOInvokeID()), kQVOBase);
    EXPECT_EQ(static_cast<uint32_t>(map->NextQVOInvokeID()), kQVOBase + 1);
    map->SetQVOInvokeIDCounter(0x0FFFFFFF);
    EXPECT_EQ(static_cast<uint32_t>(map->NextQVOInvokeID()), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(map->NextQVOInvokeID()), kQVOBase);
    EXPECT_EQ(map->GetQVOInvokeIDCounter(), 1);
}

// When the counter comes round to the id of a request the QTF never confirmed, that id is passed over: each
// confirmation then answers its own request's client, and the stale one stays to be found.
TEST_F(TPServicesTest, AWrappedCounterPassesOverTheIdsOfRequestsStillPending) {
    map->SetQVOInvokeIDCounter(0x0FFFFFFF);
    Hold(kClientInvoke);
    const int32_t stale = LastQtfInvokeID();
    ASSERT_EQ(static_cast<uint32_t>(stale), 0xFFFFFFFFu);
    OwnRequest(*peripheral);                 // takes 0xF0000000
    map->SetQVOInvokeIDCounter(0x0FFFFFFF);  // 2^28 ids later, both still pending
    Hold(kClientInvoke + 1);
    const int32_t fresh = LastQtfInvokeID();
    EXPECT_EQ(static_cast<uint32_t>(fresh), kQVOBase + 1);
    EXPECT_EQ(map->GetQVOInvokeIDCounter(), 2);

    Confirm(5, 22, fresh);
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].invokeID, kClientInvoke + 1);
    ASSERT_NE(map->FindInvocationByQVOInvokeID(stale), nullptr);
    EXPECT_EQ(map->FindInvocationByQVOInvokeID(stale)->GetCTIInvokeID(), kClientInvoke);
    EXPECT_EQ(map->GetInvocationsPending(), 2);
}

// A CTI client's agent login carries the agent's password to the QTF; the invocation's stored copy, which the
// admin dumps, the state files and the partner side see, keeps none, and still answers with the agent id and
// mode.
TEST_F(TPServicesTest, TheStoredCopyOfAnAgentLoginKeepsNoPassword) {
    const std::string password = "s3cret-pw";
    TPCSTASetAgentStateMsg msg(5, 0, 0);
    msg.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
    msg.SetText(TPCSTASetAgentStateMsg::kAGID, "1001");
    msg.SetText(TPCSTASetAgentStateMsg::kDev, "4001");
    msg.SetText(TPCSTASetAgentStateMsg::kPassword, password.c_str());
    msg.Image().SetHeader(5, 8, msg.Spec().eventType);
    msg.Image().SetInvokeIDs(kClientInvoke, kClientOwnID);
    CTIApplication::ProcessCTIThirdPartyServiceReq(5, "", "app-1", msg.Image(), msg.Area2(),
                                                   TPInvokeSource::kCTIClient, 1);
    const auto holds = [&password](const uint8_t* bytes, size_t length) {
        return std::search(bytes, bytes + length, password.begin(), password.end()) != bytes + length;
    };
    ASSERT_FALSE(sink.sent.empty());
    EXPECT_TRUE(holds(sink.sent.back().body.data(), sink.sent.back().body.size()));
    const TPCSTAInvocation* invocation = map->FindInvocationByCTIInvokeID(kClientInvoke, 1);
    ASSERT_NE(invocation, nullptr);
    EXPECT_FALSE(holds(invocation->GetCSTAEvent().bytes, sizeof invocation->GetCSTAEvent().bytes));
    TPCSTASetAgentStateMsg stored(5, invocation->GetCSTAEvent(), invocation->GetCSTAPrivateData());
    EXPECT_EQ(stored.GetText(TPCSTASetAgentStateMsg::kAGID), "1001");
    EXPECT_EQ(stored.GetInt(TPCSTASetAgentStateMsg::kAgentMode), 0);
    EXPECT_EQ(stored.GetText(TPCSTASetAgentStateMsg::kPassword), "");
}

// Two CTI servers may use one invoke id at once; the same server reusing an id still pending displaces the
// first request, whose originator is answered with a universal failure instead of being left waiting.
TEST_F(TPServicesTest, AnInvokeIdIsTheCTIServersOwnAndADisplacedRequestIsAnswered) {
    Hold(kClientInvoke, 1);
    const int32_t first = LastQtfInvokeID();
    Hold(kClientInvoke, 2);
    const int32_t second = LastQtfInvokeID();
    EXPECT_NE(first, second);
    EXPECT_EQ(map->GetInvocationsPending(), 2);
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(map->FindInvocationByCTIInvokeID(kClientInvoke, 1)->GetQVOInvokeID(), first);
    EXPECT_EQ(map->FindInvocationByCTIInvokeID(kClientInvoke, 2)->GetQVOInvokeID(), second);

    Hold(kClientInvoke, 1);
    const int32_t third = LastQtfInvokeID();
    std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].eventType, 53);
    EXPECT_EQ(answers[0].invokeID, kClientInvoke);
    EXPECT_EQ(map->FindInvocationByQVOInvokeID(first), nullptr);
    EXPECT_EQ(map->FindInvocationByCTIInvokeID(kClientInvoke, 1)->GetQVOInvokeID(), third);
    EXPECT_EQ(map->GetInvocationsPending(), 2);
    EXPECT_EQ(map->GetInvocationsRequested(), 3);
}

// A peripheral whose QTF leaves service fails each of its pending requests once with error 34 (under the
// client's ids) and leaves the other peripheral's alone; every dropped invocation leaves the count.
TEST_F(TPServicesTest, AQTFLeavingServiceAbortsItsPeripheralsRequestsOnce) {
    Hold(0x01000001, 1, 5);
    Hold(0x01000002, 1, 5);
    Hold(0x01000003, 1, 6);
    OwnRequest(*peripheral);
    ASSERT_EQ(map->GetInvocationsPending(), 4);

    peripheral->SetState(QTF_NULL);
    const std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.eventType, 53);
        EXPECT_EQ(answer.error, kUFResourceOutOfService);
        EXPECT_EQ(answer.clientInvokeID, kClientOwnID);
    }
    EXPECT_EQ(answers[0].invokeID + answers[1].invokeID, 0x01000001 + 0x01000002);
    EXPECT_EQ(map->GetInvocationsAborted(), 3);  // the process's own request is aborted too, unanswered
    EXPECT_EQ(map->GetInvocationsPending(), 1);
    EXPECT_NE(map->FindInvocationByCTIInvokeID(0x01000003, 1), nullptr);

    map->AbortInvocations(-1);
    EXPECT_EQ(map->GetInvocationsPending(), 0);
    EXPECT_EQ(Answers().size(), 3u);
}

TEST_F(TPServicesTest, TheDumpListsTheCountersAndEachInvocation) {
    EXPECT_EQ(map->Dump(),
              "InvocationsPending=0 InvocationsRequested=0 InvocationsAborted=0 QVOInvokeIDCounter=0\n");
    Hold(0x0100002A, 1, 5);
    EXPECT_EQ(map->Dump(),
              "InvocationsPending=1 InvocationsRequested=1 InvocationsAborted=0 QVOInvokeIDCounter=1\n"
              "    Peripheral=     5 InvockeSource= 1 CTIInvokeID=0x 100002a QVOInvokeID=0xf0000000\n"
              "    CurrentEvent= 0 InitEvent= 0 Dur=       0 TPCSTAMsg=" +
                  std::string(20 - std::string(CSTAMsgTypeName(21)).size(), ' ') + CSTAMsgTypeName(21) +
                  "\n");
}

// A receiving side files the received invocations again: found by either id, the source's tables only.
TEST_F(TPServicesTest, AfterAStateTransferTheInvocationsAreFiledAgain) {
    Hold(0x01000001, 1, 5);
    OwnRequest(*other);
    const int32_t client = map->FindInvocationByCTIInvokeID(0x01000001, 1)->GetQVOInvokeID();
    map->Init();  // as a received map starts: empty tables
    EXPECT_EQ(map->FindInvocationByQVOInvokeID(client), nullptr);
    map->TransferComplete(1);
    ASSERT_NE(map->FindInvocationByQVOInvokeID(client), nullptr);
    EXPECT_NE(map->FindInvocationByCTIInvokeID(0x01000001, 1), nullptr);
    TPCSTAInvocation* own = map->FindInvocationByQVOInvokeID(static_cast<int32_t>(kQVOBase + 1));
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->IsInCTITable());
    EXPECT_EQ(map->GetInvocationsPending(), 2);
    Confirm(5, 22, client);
    EXPECT_EQ(Answers().size(), 1u);
}

// What other subsystems end through the map: a routed call's time-out (REQUEST_TIMEOUT_REJECTION, 78) and a
// set-agent-state request a login limit refuses (the limit's error): each answers the client once under its
// own ids and drops the invocation.
TEST_F(TPServicesTest, RoutedCallTimeoutsAndLoginLimitsFailTheirInvocations) {
    struct Case {
        const char* name;
        std::function<void(int32_t)> fail;
        int32_t error;
    };
    const Case cases[] = {
        {"routed call timed out",
         [this](int32_t qvo) { GetRoutedCallInvocations().AbortTPInvocation(*peripheral, qvo); }, 78},
        {"login limit",
         [this](int32_t qvo) { GetSetAgentStateRefusal().AnswerSetAgentState(*peripheral, qvo, 1234); },
         1234},
    };
    int32_t invoke = 0x01000050;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cti.sent.clear();
        Hold(++invoke);
        const int32_t qvo = LastQtfInvokeID();
        c.fail(qvo);
        const std::vector<Answer> answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].eventType, 53);
        EXPECT_EQ(answers[0].invokeID, invoke);
        EXPECT_EQ(answers[0].error, c.error);
        EXPECT_EQ(map->FindInvocationByQVOInvokeID(qvo), nullptr);
        c.fail(qvo);  // nothing left to answer
        EXPECT_EQ(Answers().size(), 1u);
    }
    EXPECT_EQ(map->GetInvocationsPending(), 0);
}

// A login admitted on an IP peripheral counts as pending until its invocation ends, whichever road ends it:
// the QTF's confirmation or failure, the QTF leaving service, a later request that displaces it. A failed
// login also resets the agent's phone; a login refused at the limit is answered PERFORMANCE_LIMIT_EXCEEDED
// under the client's ids and never counted. Were one road to miss the count, logins would lock out.
TEST_F(TPServicesTest, APendingLoginCountsUntilItsInvocationEndsOnEveryRoad) {
    Peripheral* ip = AddPeripheral(7, 30);
    ip->SetStateValue(kQtfActive);
    QTFCtrlBlock qtf(1, 17, "qtf7");
    qtf.SetClientType(30);
    qtf.SetPeripheralIDValue(7);
    ASSERT_TRUE(ip->SetQTFCtrlBlock(&qtf));
    ip->SetAgentLoginLimits(10, 1);
    PeripheralAgents& agents = PeripheralAgents::Of(*ip);
    Agent* agent = agents.AddAgent("1001", 5001, true);
    const auto login = [](const char* agentID, int32_t invoke) {
        TPCSTASetAgentStateMsg msg(7, 0, 0);
        msg.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
        msg.SetText(TPCSTASetAgentStateMsg::kAGID, agentID);
        msg.SetText(TPCSTASetAgentStateMsg::kDev, "4001;5551234");
        msg.Image().SetHeader(7, 8, msg.Spec().eventType);
        msg.Image().SetInvokeIDs(invoke, kClientOwnID);
        CTIApplication::ProcessCTIThirdPartyServiceReq(7, "", "app-1", msg.Image(), msg.Area2(),
                                                       TPInvokeSource::kCTIClient, 1);
    };
    struct Road {
        const char* name;
        std::function<void(int32_t qvo, int32_t invoke)> end;
        bool failed;
    };
    const Road roads[] = {
        {"confirmed", [this](int32_t qvo, int32_t) { Confirm(7, 50, qvo); }, false},
        {"refused by the QTF", [this](int32_t qvo, int32_t) { Confirm(7, 53, qvo); }, true},
        {"QTF out of service",
         [ip](int32_t, int32_t) {
             ip->SetState(QTF_NULL);
             ip->SetStateValue(kQtfActive);
         },
         true},
        // Room for the displacing login, which is itself counted while pending.
        {"displaced",
         [&login, ip](int32_t, int32_t invoke) {
             ip->SetAgentLoginLimits(10, 2);
             login("1001", invoke);
         },
         true},
    };
    int32_t invoke = 0x01000100;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        agent->SetPhoneType(2);
        agent->SetRemotePhoneNumber("5550000");
        cti.sent.clear();
        login("1001", ++invoke);
        const int32_t qvo = LastQtfInvokeID();
        ASSERT_NE(map->FindInvocationByQVOInvokeID(qvo), nullptr);
        EXPECT_EQ(agents.GetPendingAgentLoginRequests(), 1);
        // At the limit another agent's login is refused at once, under its own ids, and not counted.
        login("2002", invoke + 0x1000);
        ASSERT_EQ(Answers().size(), 1u);
        EXPECT_EQ(Answers()[0].error, kUFPerformanceLimitExceeded);
        EXPECT_EQ(Answers()[0].invokeID, invoke + 0x1000);
        EXPECT_EQ(LastQtfInvokeID(), qvo);
        EXPECT_EQ(agents.GetPendingAgentLoginRequests(), 1);

        road.end(qvo, invoke);
        EXPECT_EQ(map->FindInvocationByQVOInvokeID(qvo), nullptr);
        const bool displaced = std::string(road.name) == "displaced";
        // A displacing login is itself pending: one, not two.
        EXPECT_EQ(agents.GetPendingAgentLoginRequests(), displaced ? 1 : 0);
        EXPECT_EQ(agent->GetPhoneType(), road.failed ? 0 : 2);
        // The admitted login took the remote phone number of its device; a failed one gave it back.
        EXPECT_EQ(agent->GetRemotePhoneNumber(), road.failed ? "" : "5551234");
        if (displaced) Confirm(7, 50, LastQtfInvokeID());
        EXPECT_EQ(agents.GetPendingAgentLoginRequests(), 0);
    }
    ip->SetQTFCtrlBlock(nullptr);
    // The agent, its MRD entries and instruments go with it, so the next test's model holds none of them.
    agents.RemoveAgent("1001");
}

}  // namespace tp_services_test_local

namespace tp_services_test_local {

// qvo-tdm's invocation record: neither the client's own invoke id nor its unique instance id is a member,
// and an invocation filed there holds neither (its answers leave the client's own id unfilled, 0); qvo-tvl's
// record keeps both.
TEST_F(TPServicesTest, TheTdmRecordKeepsNeitherTheClientsOwnIdNorItsInstanceId) {
    for (const bool tdm : {true, false}) {
        SCOPED_TRACE(tdm);
        TPCSTAInvocation::SetTDMMembers(tdm);
        Hold(tdm ? 0x01000051 : 0x01000052);
        TPCSTAInvocation* invocation = map->FindInvocationByCTIInvokeID(tdm ? 0x01000051 : 0x01000052, 1);
        ASSERT_NE(invocation, nullptr);
        invocation->MakeFieldTable(1);
        std::vector<std::string> names;
        for (const MemberDescription& member : invocation->GetClassInfo()->members.entries)
            names.push_back(member.name);
        const bool listed = std::find(names.begin(), names.end(), "m_ClientInvokeID") != names.end();
        EXPECT_EQ(listed, !tdm);
        EXPECT_EQ(std::find(names.begin(), names.end(), "m_UniqueInstanceID") != names.end(), !tdm);
        EXPECT_EQ(invocation->GetClientInvokeID(), tdm ? 0 : kClientOwnID);
        EXPECT_EQ(invocation->GetUniqueInstanceID(), tdm ? "" : "app-1");
    }
}

}  // namespace tp_services_test_local

namespace tp_services_test_local {}  // namespace tp_services_test_local
