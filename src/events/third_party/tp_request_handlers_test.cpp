#include "events/third_party/tp_request_handlers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/third_party/associate_data_conf.h"
#include "events/third_party/net_take_back.h"
#include "events/third_party/network_call_requests.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_install.h"
#include "events/third_party/tp_request_seams.h"
#include "events/third_party/tp_test_support.h"
#include "messages/central/vxrt/vxrt_msg.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace tp_request_handlers_test_local {

constexpr int32_t kQtfActive = 3;
constexpr int32_t kClientInvoke = 0x01000042;
constexpr int32_t kClientOwnID = 0x77;

using tp_test::Answer;
using tp_test::CtiOutput;
using tp_test::ReadAnswer;

// A request the peripheral sent to its QTF.
struct ToQtf {
    uint16_t eventType = 0;
    int32_t invokeID = 0;
    std::unique_ptr<CSTAImage> image = std::make_unique<CSTAImage>();
};

class TPRequestTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiClientOutput(&cti);
        SetTPInvocationMap(&map);
        Peripheral::SetQtfSink(&sink);
        block->SetNumActiveCTIServers(1);
        peripheral->SetStateValue(kQtfActive);
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        qtf->SetClientType(peripheral->GetClientType());
        qtf->SetPeripheralIDValue(peripheral->GetPeripheralID());
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
        InstallThirdPartyRequests();
    }
    void TearDown() override {
        map.invocations.clear();
        peripheral->SetQTFCtrlBlock(nullptr);
        SetCstaEventHandlers(nullptr);
        ClearTPRequestHandlers();
        Peripheral::SetQtfSink(nullptr);
        SetTPInvocationMap(nullptr);
        SetCtiClientOutput(nullptr);
        CallModelTest::TearDown();
    }

    // A client's request of `type` whose fields the caller fills in the request object.
    template <class Msg>
    void Request(Msg& msg, int32_t invoke = kClientInvoke) {
        msg.Image().SetHeader(5, 8, msg.Spec().eventType);
        msg.Image().SetInvokeIDs(invoke, kClientOwnID);
        CTIApplication::ProcessCTIThirdPartyServiceReq(5, "", "app-1", msg.Image(), msg.Area2(),
                                                       TPInvokeSource::kCTIClient);
    }
    // The QTF confirms with `type` under the invoke id of its last request (a new call for the new-call
    // confirmations).
    void Confirm(uint16_t type, int32_t newCallID = -1) {
        std::unique_ptr<TPCSTAConfEventMsg> conf = NewConfirmation(type, 5, LastToQtf().invokeID, 0);
        ASSERT_NE(conf, nullptr);
        if (newCallID != -1) conf->SetNewCall(newCallID, "4001", 1);
        CSTAEvent(conf->Image(), conf->Area2());
    }
    ToQtf LastToQtf() const {
        ToQtf out;
        if (sink.sent.empty()) return out;
        const std::vector<uint8_t>& body = sink.sent.back().body;
        int32_t pid = 0;
        if (!ReadCSTAEventBody(body.data(), body.data() + body.size(), &pid, out.image.get(), nullptr))
            return out;
        out.eventType = out.image->EventType();
        out.invokeID = out.image->InvokeID();
        return out;
    }
    // The requests sent to the QTF, by type, in order.
    std::vector<uint16_t> QtfTypes() const {
        std::vector<uint16_t> types;
        for (const auto& message : sink.sent) {
            if (message.type != qtf_requests::QTF_CSTA_EVENT) continue;
            types.push_back(platform::LoadU16(message.body.data() + 4 + 12 + 4));
        }
        return types;
    }
    std::vector<Answer> Answers() const {
        std::vector<Answer> answers;
        for (const auto& message : cti.sent)
            if (message.type == kCTICSTAMessageType) answers.push_back(ReadAnswer(message.records));
        return answers;
    }

    CtiOutput cti;
    tp_test::FakeInvocationMap map;
    peripheral_test::RecordingSink sink;
    std::unique_ptr<QTFCtrlBlock> qtf;
};

// Each compound chain runs under one QVO invoke id and ends with exactly one answer to the client, under
// the client's own invoke ids and of the type the client asked for.
TEST_F(TPRequestTest, CompoundChainsEndWithOneAnswerUnderTheClientsInvokeID) {
    struct Step {
        uint16_t sent;     // the request the QTF receives
        uint16_t confirm;  // and confirms
    };
    struct Case {
        const char* name;
        int service;  // offered by the peripheral (0: none)
        std::vector<Step> steps;
        uint16_t answer;
    };
    const Case cases[] = {
        {"alternate", 0, {{21, 22}, {41, 42}}, 2},
        {"reconnect", 0, {{9, 10}, {41, 42}}, 40},
        {"consultation", 0, {{21, 22}, {23, 24}}, 14},
        {"single-step transfer", kCompoundSingleStepTransfer, {{21, 22}, {23, 24}, {51, 52}}, 52},
        {"single-step conference", kCompoundSingleStepConference, {{21, 22}, {23, 24}, {11, 12}}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.sent.clear();
        cti.sent.clear();
        for (int s : {kCompoundSingleStepTransfer, kCompoundSingleStepConference})
            peripheral->SetThirdPartyServiceSupported(s, s == c.service);
        const std::string name = c.name;
        if (name == "alternate") {
            TPCSTAAlternateCallMsg msg(5, 0, 0);
            msg.SetConnectionID(TPCSTAAlternateCallMsg::kActiveCall, 100, "4000", 1);
            msg.SetConnectionID(TPCSTAAlternateCallMsg::kOtherCall, 101, "4000", 1);
            Request(msg);
        } else if (name == "reconnect") {
            TPCSTAReconnectCallMsg msg(5, 0, 0);
            msg.SetConnectionID(TPCSTAReconnectCallMsg::kActiveCall, 100, "4000", 1);
            msg.SetConnectionID(TPCSTAReconnectCallMsg::kHeldCall, 101, "4000", 1);
            Request(msg);
        } else if (name == "consultation") {
            TPCSTAConsultationCallMsg msg(5, 0, 0);
            msg.SetConnectionID(TPCSTAConsultationCallMsg::kActiveCall, 100, "4000", 1);
            msg.SetText(TPCSTAConsultationCallMsg::kCalledDevice, "5000");
            Request(msg);
        } else if (name == "single-step transfer") {
            TPCSTATransferCallMsg msg(5, 0, 0);
            msg.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 100, "4000", 1);
            msg.SetText(TPCSTATransferCallMsg::kDialedNumber, "5000");
            Request(msg);
        } else {
            TPCSTAConferenceCallMsg msg(5, 0, 0);
            msg.SetConnectionID(TPCSTAConferenceCallMsg::kActiveCall, 100, "4000", 1);
            msg.SetText(TPCSTAConferenceCallMsg::kDialedNumber, "5000");
            Request(msg);
        }
        ASSERT_EQ(map.invocations.size(), 1u);
        const int32_t qvo = map.invocations.begin()->first;
        for (const Step& step : c.steps) {
            const ToQtf sent = LastToQtf();
            EXPECT_EQ(sent.eventType, step.sent);
            EXPECT_EQ(sent.invokeID, qvo);
            EXPECT_TRUE(Answers().empty()) << "answered before the chain ended";
            Confirm(step.confirm, step.confirm == 24 ? 300 : -1);
        }
        const std::vector<Answer> answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].eventClass, 5);
        EXPECT_EQ(answers[0].eventType, c.answer);
        EXPECT_EQ(answers[0].invokeID, kClientInvoke);
        EXPECT_EQ(answers[0].clientInvokeID, kClientOwnID);
        EXPECT_TRUE(map.invocations.empty());
        EXPECT_EQ(QtfTypes().size(), c.steps.size());
    }
}

// The single-step transfer's last request joins the client's active call (now held) with the new call.
TEST_F(TPRequestTest, TheSingleStepTransferJoinsTheHeldCallWithTheNewCall) {
    peripheral->SetThirdPartyServiceSupported(kCompoundSingleStepTransfer, true);
    TPCSTATransferCallMsg msg(5, 0, 0);
    msg.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 100, "4000", 1);
    msg.SetText(TPCSTATransferCallMsg::kDialedNumber, "5000");
    Request(msg);
    const ToQtf hold = LastToQtf();
    TPCSTAHoldCallMsg held(5, *hold.image, hold.image->Area2());
    EXPECT_EQ(held.GetInt(TPCSTAHoldCallMsg::kCompoundRequestType), kCompoundSingleStepTransfer);
    Confirm(22);
    const ToQtf make = LastToQtf();
    TPCSTAMakeCallMsg made(5, *make.image, make.image->Area2());
    EXPECT_EQ(made.GetText(TPCSTAMakeCallMsg::kCallingDevice), "4000");
    EXPECT_EQ(made.GetText(TPCSTAMakeCallMsg::kCalledDevice), "5000");
    Confirm(24, 300);
    const ToQtf last = LastToQtf();
    TPCSTATransferCallMsg transfer(5, *last.image, last.image->Area2());
    EXPECT_EQ(transfer.GetCallID(TPCSTATransferCallMsg::kHeldCall), 100);
    EXPECT_EQ(transfer.GetCallID(TPCSTATransferCallMsg::kActiveCall), 300);
    EXPECT_EQ(transfer.GetInt(TPCSTATransferCallMsg::kCompoundRequestType), kCompoundSingleStepTransfer);
}

// The make call of a single-step transfer (conference) lands on the calling agent's line: the line's own
// connection of the new call is what the confirmation reports and what the transfer (conference) that
// follows joins with the held call.
TEST_F(TPRequestTest, TheSingleStepFollowUpNamesTheNewCallAsTheAgentsLineHoldsIt) {
    Agent* agent = PeripheralAgents::Of(*peripheral).AddAgent("1001", 5001, true);
    const AgentConnectionID onLine(300, "SEP4001", 0);
    agent->GetInstrument()->SetCallData(onLine, 2, 0, -1, false, true, false, -1, nullptr, -1);
    Call* made = NewActiveCall(300);
    const CSTAConnectionRecord calling = Connection(300, "4001", 1);
    made->GetSourceConnection().SetConnectionID(&calling);
    made->GetSourceConnection().SetAgentData("1001", "4001", -1, -1, 3, 0);
    struct Case {
        const char* name;
        int service;
        uint16_t followUp;
    };
    for (const Case& c : {Case{"transfer", kCompoundSingleStepTransfer, 51},
                          Case{"conference", kCompoundSingleStepConference, 11}}) {
        SCOPED_TRACE(c.name);
        sink.sent.clear();
        peripheral->SetThirdPartyServiceSupported(c.service, true);
        if (c.followUp == 51) {
            TPCSTATransferCallMsg msg(5, 0, 0);
            msg.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 100, "4000", 1);
            msg.SetText(TPCSTATransferCallMsg::kDialedNumber, "4001");
            Request(msg);
        } else {
            TPCSTAConferenceCallMsg msg(5, 0, 0);
            msg.SetConnectionID(TPCSTAConferenceCallMsg::kActiveCall, 100, "4000", 1);
            msg.SetText(TPCSTAConferenceCallMsg::kDialedNumber, "4001");
            Request(msg);
        }
        Confirm(22);
        Confirm(24, 300);
        const ToQtf last = LastToQtf();
        ASSERT_EQ(last.eventType, c.followUp);
        auto check = [&](const auto& followUp, int held, int active) {
            EXPECT_EQ(followUp.GetCallID(held), 100);
            EXPECT_EQ(followUp.GetCallID(active), 300);
            EXPECT_EQ(followUp.GetDeviceID(active), "SEP4001");
            EXPECT_EQ(followUp.GetDeviceIDType(active), 0);
        };
        if (c.followUp == 51)
            check(TPCSTATransferCallMsg(5, *last.image, last.image->Area2()),
                  TPCSTATransferCallMsg::kHeldCall, TPCSTATransferCallMsg::kActiveCall);
        else
            check(TPCSTAConferenceCallMsg(5, *last.image, last.image->Area2()),
                  TPCSTAConferenceCallMsg::kHeldCall, TPCSTAConferenceCallMsg::kActiveCall);
        cti.sent.clear();
        Confirm(static_cast<uint16_t>(c.followUp + 1));
        EXPECT_EQ(Answers().size(), 1u);
        EXPECT_TRUE(map.invocations.empty());
        peripheral->SetThirdPartyServiceSupported(c.service, false);
    }
}

// An alternate whose other call is alerting answers it instead of retrieving it, under the same invoke id;
// that answer's confirmation is relayed as the alternate's.
TEST_F(TPRequestTest, AnAlternateToAnAlertingCallAnswersIt) {
    Call* ringing = NewActiveCall(101);
    ringing->SetCallState(2, kStart, 0);
    TPCSTAAlternateCallMsg msg(5, 0, 0);
    msg.SetConnectionID(TPCSTAAlternateCallMsg::kActiveCall, 100, "4000", 1);
    msg.SetConnectionID(TPCSTAAlternateCallMsg::kOtherCall, 101, "4000", 1);
    msg.SetText(TPCSTAAlternateCallMsg::kAnsweringDevice, "4000");
    Request(msg);
    Confirm(22);
    const ToQtf answer = LastToQtf();
    ASSERT_EQ(answer.eventType, 3);
    TPCSTAAnswerCallMsg answerCall(5, *answer.image, answer.image->Area2());
    EXPECT_EQ(answerCall.GetCallID(TPCSTAAnswerCallMsg::kAlertingCall), 101);
    EXPECT_EQ(answerCall.GetText(TPCSTAAnswerCallMsg::kAnsweringDevice), "4000");
    Confirm(4);
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].eventType, 4);
    EXPECT_EQ(Answers()[0].invokeID, kClientInvoke);
    EXPECT_TRUE(map.invocations.empty());
}

// The five gated types: without the service the client is answered GENERIC_OPERATION_REJECTION at once and
// nothing is filed or sent; with it, the request goes to the QTF under a QVO invoke id.
TEST_F(TPRequestTest, GatedRequestsWithoutTheirServiceAreRejected) {
    for (uint16_t type : {kTPAssociateData, kTPSupervisorAssist, kTPEmergencyCall, kTPSuperviseCall,
                          kTPSetDeviceAttributes}) {
        SCOPED_TRACE(type);
        sink.sent.clear();
        cti.sent.clear();
        TPCSTAClearCallMsg carrier(5, 0, 0);  // only the header and invoke ids are read
        carrier.Image().SetHeader(5, 8, type);
        carrier.Image().SetInvokeIDs(kClientInvoke, kClientOwnID);
        peripheral->SetThirdPartyServiceSupported(type, false);
        CTIApplication::ProcessCTIThirdPartyServiceReq(5, "", "app-1", carrier.Image(), carrier.Area2(),
                                                       TPInvokeSource::kCTIClient);
        ASSERT_EQ(Answers().size(), 1u);
        EXPECT_EQ(Answers()[0].eventType, kCSTAUniversalFailureConfType);
        EXPECT_EQ(Answers()[0].error, kUFGenericOperationRejection);
        EXPECT_EQ(Answers()[0].invokeID, kClientInvoke);
        EXPECT_TRUE(sink.sent.empty());
        EXPECT_TRUE(map.invocations.empty());

        peripheral->SetThirdPartyServiceSupported(type, true);
        CTIApplication::ProcessCTIThirdPartyServiceReq(5, "", "app-1", carrier.Image(), carrier.Area2(),
                                                       TPInvokeSource::kCTIClient);
        ASSERT_EQ(map.invocations.size(), 1u);
        EXPECT_EQ(LastToQtf().eventType, type);
        EXPECT_EQ(LastToQtf().invokeID, map.invocations.begin()->first);
        map.invocations.clear();
    }
}

// Requests on a call that runs through a network consult are refused at once, and nothing goes to the QTF.
TEST_F(TPRequestTest, NetworkConsultCallsRefuseHoldAndClearCall) {
    Call* call = NewActiveCall(100);
    call->SetFlag(CallFlag::NetworkConsult);
    TPCSTAHoldCallMsg hold(5, 0, 0);
    hold.SetConnectionID(TPCSTAHoldCallMsg::kActiveCall, 100, "4000", 1);
    Request(hold);
    TPCSTAClearCallMsg clear(5, 0, 0);
    clear.SetConnectionID(TPCSTAClearCallMsg::kCall, 100, "4000", 1);
    Request(clear, kClientInvoke + 1);
    const std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].eventType, 22);
    EXPECT_EQ(answers[1].eventType, kCSTAUniversalFailureConfType);
    EXPECT_EQ(answers[1].error, kUFGenericUnspecified);
    EXPECT_EQ(answers[1].invokeID, kClientInvoke + 1);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(map.invocations.empty());
}

// A clear connection of such a call is refused with a clear-connection confirmation, or, in the form that
// refuses it like the clear call, with a universal failure 0; nothing goes to the QTF either way.
TEST_F(TPRequestTest, ANetworkConsultClearConnectionIsRefusedInEitherForm) {
    Call* call = NewActiveCall(100);
    call->SetFlag(CallFlag::NetworkConsult);
    for (const bool failure : {false, true}) {
        SetNCTClearConnectionRefusedWithFailure(failure);
        TPCSTAClearConnectionMsg clear(5, 0, 0);
        clear.SetConnectionID(TPCSTAClearConnectionMsg::kCall, 100, "4000", 1);
        Request(clear, kClientInvoke + 7);
        const std::vector<Answer> answers = Answers();
        ASSERT_FALSE(answers.empty());
        if (failure) {
            EXPECT_EQ(answers.back().eventType, kCSTAUniversalFailureConfType);
            EXPECT_EQ(answers.back().error, kUFGenericUnspecified);
        } else {
            EXPECT_NE(answers.back().eventType, kCSTAUniversalFailureConfType);
        }
        EXPECT_EQ(answers.back().invokeID, kClientInvoke + 7);
    }
    SetNCTClearConnectionRefusedWithFailure(false);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(map.invocations.empty());
}

// A failure of the QTF answers the client under its own ids; a confirmation whose invocation is gone
// changes nothing and answers nobody.
TEST_F(TPRequestTest, AFailureIsAnsweredOnceAndAStrayConfirmationNotAtAll) {
    TPCSTARetrieveCallMsg retrieve(5, 0, 0);
    retrieve.SetConnectionID(TPCSTARetrieveCallMsg::kHeldCall, 100, "4000", 1);
    Request(retrieve);
    std::unique_ptr<TPCSTAConfEventMsg> failure =
        NewConfirmation(kCSTAUniversalFailureConfType, 5, LastToQtf().invokeID, 0);
    failure->SetError(kUFResourceOutOfService);
    CSTAEvent(failure->Image(), failure->Area2());
    CSTAEvent(failure->Image(), failure->Area2());
    const std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error, kUFResourceOutOfService);
    EXPECT_EQ(answers[0].invokeID, kClientInvoke);
    EXPECT_EQ(answers[0].clientInvokeID, kClientOwnID);
}

// The agent-greeting control request goes to the QTF, and the QTF's confirmation (159) is the client's
// answer, under the client's own invoke ids.
TEST_F(TPRequestTest, TheGreetingControlConfirmationAnswersTheClient) {
    TPCSTAAgentGreetingControlReqMsg request(5, 0, 0);
    request.SetText(TPCSTAAgentGreetingControlReqMsg::kAGID, "1001");
    Request(request);
    ASSERT_EQ(LastToQtf().eventType, 160);
    ASSERT_EQ(map.invocations.size(), 1u);
    TPCSTAAgentGreetingControlConfMsg conf(5, LastToQtf().invokeID, 0);
    CSTAEvent(conf.Image(), conf.Area2());
    const std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].eventClass, 5);
    EXPECT_EQ(answers[0].eventType, TPCSTAAgentGreetingControlConfMsg::kEventType);
    EXPECT_EQ(answers[0].invokeID, kClientInvoke);
    EXPECT_EQ(answers[0].clientInvokeID, kClientOwnID);
    EXPECT_TRUE(map.invocations.empty());
}

// A confirmation of the QTF that cannot be read (a list outside area 1, private data beyond 2872 bytes)
// still ends the client's request: the client gets a universal failure (the failure's own error code when
// the unreadable confirmation was a failure) and the invocation goes.
TEST_F(TPRequestTest, AConfirmationThatCannotBeReadIsAnsweredAsAFailure) {
    struct Case {
        const char* name;
        uint16_t confirm;
        bool listOutsideArea1;
        int32_t error;  // of the answer
    };
    const Case cases[] = {
        {"connection list outside area 1", 12, true, kUFGenericUnspecified},
        {"private data beyond its area", 42, false, kUFGenericUnspecified},
        {"failure with private data beyond its area", kCSTAUniversalFailureConfType, false,
         kUFResourceOutOfService},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cti.sent.clear();
        TPCSTARetrieveCallMsg retrieve(5, 0, 0);
        retrieve.SetConnectionID(TPCSTARetrieveCallMsg::kHeldCall, 100, "4000", 1);
        Request(retrieve);
        ASSERT_EQ(map.invocations.size(), 1u);
        std::unique_ptr<TPCSTAConfEventMsg> conf = NewConfirmation(c.confirm, 5, LastToQtf().invokeID, 0);
        ASSERT_NE(conf, nullptr);
        if (c.listOutsideArea1) {
            platform::StoreU32(conf->Image().Fixed() + 72, 3);  // three connections in an empty area 1
        } else {
            platform::StoreU16(conf->Area2() + kPrivateDataLengthOffset, 3000);
        }
        if (c.confirm == kCSTAUniversalFailureConfType) conf->SetError(kUFResourceOutOfService);
        CSTAEvent(conf->Image(), conf->Area2());
        const std::vector<Answer> answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].eventClass, 5);
        EXPECT_EQ(answers[0].eventType, kCSTAUniversalFailureConfType);
        EXPECT_EQ(answers[0].error, c.error);
        EXPECT_EQ(answers[0].invokeID, kClientInvoke);
        EXPECT_EQ(answers[0].clientInvokeID, kClientOwnID);
        EXPECT_TRUE(map.invocations.empty());
    }
}

// The set-device-attributes answer: {invoke id, result, client invoke id} and the unique instance id as a
// floating string; for a 5-character id the record is 20 bytes.
TEST_F(TPRequestTest, TheSetDeviceAttributesAnswerHasItsLayout) {
    uint8_t record[300];
    ASSERT_EQ(BuildSetDeviceAttributesResp(0x01000042, -1, 0x77, "ABCDE", record, sizeof record), 20u);
    const std::vector<uint8_t> golden = {0x42, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x77, 0x00,
                                         0x00, 0x00, 0x05, 0x00, 'A',  'B',  'C',  'D',  'E',  0x00};
    EXPECT_EQ(std::vector<uint8_t>(record, record + 20), golden);
    EXPECT_EQ(BuildSetDeviceAttributesResp(1, 0, 2, "", record, sizeof record), 16u);
    EXPECT_EQ(BuildSetDeviceAttributesResp(1, 0, 2, "ABCDE", record, 19), 0u);

    peripheral->SetThirdPartyServiceSupported(kTPSetDeviceAttributes, true);
    TPCSTASetDeviceAttributesMsg msg(5, 0, 0);
    msg.SetText(TPCSTASetDeviceAttributesMsg::kDev, "4000");
    msg.Image().SetHeader(5, 8, kTPSetDeviceAttributes);
    msg.Image().SetInvokeIDs(kClientInvoke, kClientOwnID);
    CTIApplication::ProcessCTIThirdPartyServiceReq(5, "", "ABCDE", msg.Image(), msg.Area2(),
                                                   TPInvokeSource::kCTIClient);
    Confirm(157);
    ASSERT_EQ(cti.sent.size(), 1u);
    EXPECT_EQ(cti.sent[0].type, kCTISetDeviceAttributesResp);
    ASSERT_EQ(cti.sent[0].records.size(), 20u);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(cti.sent[0].records.data())), kClientInvoke);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(cti.sent[0].records.data() + 4)), 0);
    EXPECT_TRUE(map.invocations.empty());
    // A refusal of the QTF gives ResultCode -1 in the same answer, and nothing else.
    CTIApplication::ProcessCTIThirdPartyServiceReq(5, "", "ABCDE", msg.Image(), msg.Area2(),
                                                   TPInvokeSource::kCTIClient);
    Confirm(kCSTAUniversalFailureConfType);
    ASSERT_EQ(cti.sent.size(), 2u);
    EXPECT_EQ(cti.sent[1].type, kCTISetDeviceAttributesResp);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(cti.sent[1].records.data() + 4)), -1);
    EXPECT_TRUE(map.invocations.empty());
}

// The switch's confirmation of an associate-data request stores the request's call data on its call and
// answers the client with CTI_SET_CALL_DATA_RESP (not a relayed confirmation); a call that is gone is
// answered -4. The answer's record, byte for byte.
TEST_F(TPRequestTest, AnAssociateDataConfirmationStoresTheDataAndAnswersTheSetCallData) {
    uint8_t record[300];
    ASSERT_EQ(BuildSetCallDataResp({0x01000042, -4, 0, 0x77}, "ABCDE", record, sizeof record), 24u);
    const std::vector<uint8_t> golden = {0x42, 0, 0, 1, 0xFC, 0xFF, 0xFF, 0xFF, 0,   0,   0,   0,
                                         0x77, 0, 0, 0, 5,    0,    'A',  'B',  'C', 'D', 'E', 0};
    EXPECT_EQ(std::vector<uint8_t>(record, record + 24), golden);

    peripheral->SetThirdPartyServiceSupported(kTPAssociateData, true);
    const CSTAConnectionRecord agent = Connection(101, "4000", 1);
    Call* call = NewActiveCall(101);
    call->GetSourceConnection().SetConnectionID(&agent);
    const auto associate = [&](int32_t callID, int32_t invoke) {
        using R = TPCSTAAssociateDataMsg;
        R msg(5, 0, 0);
        msg.SetConnectionID(R::kExistingCall, callID, "4000", 1);
        msg.SetText(R::kANI, "5551234");
        msg.SetText(R::kWrapupData, "sold");
        Call::PeripheralVariables vars{};
        std::snprintf(vars[0], sizeof vars[0], "%s", "order-42");
        msg.SetCallVariables(reinterpret_cast<const uint8_t*>(&vars[0][0]));
        Request(msg, invoke);
        ASSERT_EQ(LastToQtf().eventType, kTPAssociateData);
        map.invocations.begin()->second->SetCampaignData(77, 5, "5550000", "acct-9");
        Confirm(133);
    };
    associate(101, kClientInvoke);
    ASSERT_EQ(cti.sent.size(), 1u);
    EXPECT_EQ(cti.sent[0].type, kCTISetCallDataResp);
    const std::vector<uint8_t>& answer = cti.sent[0].records;
    ASSERT_EQ(answer.size(), 24u);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(answer.data())), kClientInvoke);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(answer.data() + 4)), 0);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(answer.data() + 12)), kClientOwnID);
    EXPECT_STREQ(call->GetANI(), "5551234");
    EXPECT_STREQ(call->GetWrapupData(), "sold");
    EXPECT_STREQ(call->GetPeripheralVariable(0), "order-42");
    EXPECT_EQ(call->GetAgentRTCampaignID(), 77);
    EXPECT_STREQ(call->GetAgentRTCustomerAccountNumber(), "acct-9");
    EXPECT_TRUE(map.invocations.empty());

    associate(109, kClientInvoke + 1);
    ASSERT_EQ(cti.sent.size(), 2u);
    EXPECT_EQ(cti.sent[1].type, kCTISetCallDataResp);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(cti.sent[1].records.data() + 4)), -4);
    EXPECT_TRUE(Answers().empty());
    EXPECT_TRUE(map.invocations.empty());
}

// The process's own take-back: reconnect, then the DTMF digits, then the final confirmation, which answers
// nobody; a client's routed transfer that became a take-back ends with a transfer confirmation under the
// client's invoke id.
TEST_F(TPRequestTest, TakeBackChainsRunToTheirFinalConfirmation) {
    EXPECT_TRUE(StartsWithDTMF("dtmf123"));
    EXPECT_FALSE(StartsWithDTMF("DTM"));
    EXPECT_TRUE(StartsWithDTMFD("DtMfD9"));
    EXPECT_FALSE(StartsWithDTMFD("DTMF9"));

    peripheral->SetThirdPartyServiceSupported(39, true);
    Call* call = NewActiveCall(100);
    ProcessNetTakeBacknXfer(*peripheral, 7, "DTMF123", call);
    ASSERT_EQ(map.invocations.size(), 1u);
    EXPECT_EQ(LastToQtf().eventType, 39);
    Confirm(40);
    const ToQtf dtmf = LastToQtf();
    ASSERT_EQ(dtmf.eventType, 130);
    TPCSTASendDTMFMsg digits(5, *dtmf.image, dtmf.image->Area2());
    EXPECT_EQ(digits.GetText(TPCSTASendDTMFMsg::kDTMFSeq), "123");
    Confirm(131);
    EXPECT_TRUE(map.invocations.empty());
    EXPECT_TRUE(Answers().empty());

    // A client's transfer carried out as a take-back (its invocation keeps the client's ids).
    TPCSTANetTakeBacknXferMsg takeBack(5, kClientInvoke, kClientOwnID);
    takeBack.SetText(TPCSTANetTakeBacknXferMsg::kDtmfSequence, "55");
    TPInvocation* invocation =
        map.AddInvocationByCTIInvokeID(*peripheral, takeBack, "app-1", TPInvokeSource::kCTIClient);
    invocation->SetInitEvent(51);
    invocation->SetCurrentEvent(130);
    std::unique_ptr<TPCSTAConfEventMsg> conf = NewConfirmation(131, 5, invocation->GetQVOInvokeID(), 0);
    CSTAEvent(conf->Image(), conf->Area2());
    const std::vector<Answer> answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].eventType, 52);
    EXPECT_EQ(answers[0].invokeID, kClientInvoke);
    EXPECT_EQ(answers[0].clientInvokeID, kClientOwnID);
}

// The process's own take-back on a peripheral without reconnect: a clear call that fails is followed by
// the retrieve all the same, then the digits; the last confirmation answers nobody.
TEST_F(TPRequestTest, ATakeBackWithoutReconnectClearsAndRetrievesTheCall) {
    Call* call = NewActiveCall(100);
    ProcessNetTakeBacknXfer(*peripheral, 7, "DTMF9", call);
    ASSERT_EQ(map.invocations.size(), 1u);
    const int32_t qvo = map.invocations.begin()->first;
    std::vector<uint16_t> steps{LastToQtf().eventType};
    std::unique_ptr<TPCSTAConfEventMsg> failure = NewConfirmation(kCSTAUniversalFailureConfType, 5, qvo, 0);
    failure->SetError(kUFResourceOutOfService);
    CSTAEvent(failure->Image(), failure->Area2());
    steps.push_back(LastToQtf().eventType);
    Confirm(42);
    steps.push_back(LastToQtf().eventType);
    EXPECT_EQ(steps, (std::vector<uint16_t>{7, 41, 130}));
    EXPECT_EQ(LastToQtf().invokeID, qvo);
    Confirm(131);
    EXPECT_TRUE(map.invocations.empty());
    EXPECT_TRUE(Answers().empty());
}

// A client's routed consultation (transfer) that the router answered with a DTMFD label: the digits go out
// on the call, the clear connection of the sending party waits for the digit delay (two digits), and the
// client hears one consultation (transfer) confirmation under its own ids at the end. A failure of a step
// after the clear call ends the chain with that failure, once.
TEST_F(TPRequestTest, ARoutedRequestTakenBackByDTMFEndsWithTheClientsOwnConfirmation) {
    struct Delays : TPDigitDelay, TPRouteRequests {
        std::vector<size_t> digits;
        uint32_t Start(Peripheral&, TPInvocation&, size_t count) override {
            digits.push_back(count);
            return 0;
        }
        bool CTIRouteRequest(Peripheral&, const TPCSTARequestMsg&, const CSTAConnectionRecord*, Call*,
                             int32_t, const std::string&) override {
            return true;
        }
    } delays;
    SetTPDigitDelay(&delays);
    SetTPRouteRequests(&delays);
    Call* call = NewActiveCall(101);
    const CSTAConnectionRecord agent = Connection(101, "4000", 1);
    const CSTAConnectionRecord far = Connection(101, "6000", 0);
    call->GetSourceConnection().SetConnectionID(&agent);
    call->GetDestinationConnection().SetConnectionID(&far);
    struct Case {
        uint16_t request;
        bool failDTMF;
        uint16_t answer;
    };
    int32_t invoke = kClientInvoke;
    for (const Case& c :
         {Case{13, false, 14}, Case{51, false, 52}, Case{51, true, kCSTAUniversalFailureConfType}}) {
        SCOPED_TRACE(c.request);
        sink.sent.clear();
        cti.sent.clear();
        delays.digits.clear();
        if (c.request == 13) {
            TPCSTAConsultationCallMsg consult(5, 0, 0);
            consult.SetConnectionID(TPCSTAConsultationCallMsg::kActiveCall, 101, "4000", 1);
            consult.SetInt(TPCSTAConsultationCallMsg::kUnnamedInt16b, 1);
            Request(consult, ++invoke);
        } else {
            TPCSTATransferCallMsg transfer(5, 0, 0);
            transfer.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 101, "4000", 1);
            transfer.SetInt(TPCSTATransferCallMsg::kUnnamedInt16b, 1);
            Request(transfer, ++invoke);
        }
        ASSERT_EQ(map.invocations.size(), 1u);
        ASSERT_TRUE(sink.sent.empty());
        TPInvocation& invocation = *map.invocations.begin()->second;
        const int32_t qvo = invocation.GetQVOInvokeID();
        StartRoutedTakeBacknXfer(*peripheral, invocation, call, "42", true);
        const ToQtf dtmf = LastToQtf();
        ASSERT_EQ(dtmf.eventType, 130);
        EXPECT_EQ(dtmf.invokeID, qvo);
        TPCSTASendDTMFMsg digits(5, *dtmf.image, dtmf.image->Area2());
        EXPECT_EQ(digits.GetText(TPCSTASendDTMFMsg::kDTMFSeq), "42");
        EXPECT_EQ(digits.GetDeviceID(TPCSTASendDTMFMsg::kTransferParty), "4000");
        EXPECT_EQ(digits.GetDeviceID(TPCSTASendDTMFMsg::kReceiveParty), "6000");
        if (c.failDTMF) {
            std::unique_ptr<TPCSTAConfEventMsg> failure =
                NewConfirmation(kCSTAUniversalFailureConfType, 5, qvo, 0);
            failure->SetError(kUFResourceOutOfService);
            CSTAEvent(failure->Image(), failure->Area2());
        } else {
            Confirm(131);
            EXPECT_EQ(delays.digits, std::vector<size_t>{2});
            EXPECT_TRUE(Answers().empty()) << "answered before the digit delay ran out";
            SendNetTakeBacknXfer(invocation);
            const ToQtf clear = LastToQtf();
            ASSERT_EQ(clear.eventType, 9);
            EXPECT_EQ(clear.invokeID, qvo);
            TPCSTAClearConnectionMsg cleared(5, *clear.image, clear.image->Area2());
            EXPECT_EQ(cleared.GetCallID(TPCSTAClearConnectionMsg::kCall), 101);
            EXPECT_EQ(cleared.GetDeviceID(TPCSTAClearConnectionMsg::kCall), "4000");
            Confirm(10);
        }
        const std::vector<Answer> answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].eventType, c.answer);
        EXPECT_EQ(answers[0].invokeID, invoke);
        EXPECT_EQ(answers[0].clientInvokeID, kClientOwnID);
        EXPECT_TRUE(map.invocations.empty());
    }
    SetTPDigitDelay(nullptr);
    SetTPRouteRequests(nullptr);
}

// The requests that leave the QTF out: network-consult calls go to the router, post-routed ones to the
// routing client, each with the invocation's QVO invoke id.
struct Recorded : NetworkCallRequestSender, TPRouteRequests {
    std::vector<std::string> log;
    // A network request as the router gets it: its type and the node's identifier of the dialogue (the
    // call it names and the invocation's QVO invoke id).
    void SendToRouter(const vxrt::VXRTBaseMSG& msg) override {
        std::string text;
        msg.Print(text);
        const size_t at = text.find("KQCallID={");
        const std::string kq = at == std::string::npos ? "" : text.substr(at, text.find('}', at) - at);
        const size_t did = kq.find("DID=");
        log.push_back(std::to_string(msg.GetType()) + " " +
                      (did == std::string::npos ? "-" : kq.substr(did + 4, kq.find(',', did) - did - 4)) +
                      " " +
                      std::to_string(kq.find("Data=" + std::to_string(qvoSeen) + ",") != std::string::npos));
    }
    bool CTIRouteRequest(Peripheral&, const TPCSTARequestMsg& request, const CSTAConnectionRecord* connection,
                         Call* call, int32_t kind, const std::string&) override {
        log.push_back("route " + std::to_string(kind) + " " +
                      std::to_string(request.GetInvokeID() == qvoSeen) + " " +
                      (connection != nullptr ? std::to_string(connection->callID) : "-") + " " +
                      (call != nullptr ? std::to_string(call->GetCallID()) : "-"));
        return true;
    }
    int32_t qvoSeen = 0;
};

TEST_F(TPRequestTest, NetworkConsultAndPostRoutedRequestsLeaveTheQTFOut) {
    Recorded recorded;
    SetNetworkCallRequestSender(&recorded);
    SetTPRouteRequests(&recorded);
    Call* network = NewActiveCall(100);
    network->SetFlag(CallFlag::NetworkConsult);
    const CSTAConnectionRecord agent = Connection(101, "4000", 1);
    Call* local = NewActiveCall(101);
    local->GetSourceConnection().SetConnectionID(&agent);
    const auto next = [&] { recorded.qvoSeen = static_cast<int32_t>(0xF0000000u | map.counter); };

    next();
    TPCSTAAlternateCallMsg alternate(5, 0, 0);
    alternate.SetConnectionID(TPCSTAAlternateCallMsg::kActiveCall, 101, "4000", 1);
    alternate.SetConnectionID(TPCSTAAlternateCallMsg::kOtherCall, 100, "4000", 1);
    Request(alternate, kClientInvoke);
    next();
    TPCSTAReconnectCallMsg reconnect(5, 0, 0);
    reconnect.SetConnectionID(TPCSTAReconnectCallMsg::kActiveCall, 101, "4000", 1);
    reconnect.SetConnectionID(TPCSTAReconnectCallMsg::kHeldCall, 100, "4000", 1);
    Request(reconnect, kClientInvoke + 1);
    next();
    TPCSTATransferCallMsg transfer(5, 0, 0);
    transfer.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 101, "4000", 1);
    transfer.SetConnectionID(TPCSTATransferCallMsg::kHeldCall, 100, "4000", 1);
    Request(transfer, kClientInvoke + 2);
    // A post-routed blind transfer of the local call and a post-routed make call go to the routing client.
    next();
    TPCSTATransferCallMsg blind(5, 0, 0);
    blind.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 101, "4000", 1);
    blind.SetInt(TPCSTATransferCallMsg::kUnnamedInt16b, 1);
    Request(blind, kClientInvoke + 3);
    next();
    TPCSTAMakeCallMsg make(5, 0, 0);
    make.SetText(TPCSTAMakeCallMsg::kCallingDevice, "4000");
    make.SetInt(TPCSTAMakeCallMsg::kUnnamedInt16b, 1);
    Request(make, kClientInvoke + 4);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"41 0x65 1", "44 0x64 1", "47 0x64 1",
                                                      "route 1 1 101 101", "route 0 1 - -"}));
    EXPECT_TRUE(local->IsBlindConsult());
    EXPECT_TRUE(local->IsCTINetworkTransfer());
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(map.invocations.size(), 5u);

    // A post-routed blind transfer without its call is failed at once (NO_ACTIVE_CALL) and filed no longer.
    TPCSTATransferCallMsg lost(5, 0, 0);
    lost.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 555, "4000", 1);
    lost.SetInt(TPCSTATransferCallMsg::kUnnamedInt16b, 1);
    Request(lost, kClientInvoke + 5);
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].error, kUFNoActiveCall);
    EXPECT_EQ(Answers()[0].invokeID, kClientInvoke + 5);
    EXPECT_EQ(map.invocations.size(), 5u);
    SetNetworkCallRequestSender(nullptr);
    SetTPRouteRequests(nullptr);
}

// The marker (a text of the single byte 0xFF) in a consultation takes the call's value; a transfer's own
// values are stored on its call.
TEST_F(TPRequestTest, CallDataFlowsBetweenTheRequestAndItsCall) {
    const CSTAConnectionRecord agent = Connection(101, "4000", 1);
    Call* call = NewActiveCall(101);
    call->GetSourceConnection().SetConnectionID(&agent);
    call->SetUserToUser("from-call");
    call->SetWrapupData("wrap-call");
    const uint8_t marker[] = {0xFF, 0};
    TPCSTAConsultationCallMsg consult(5, 0, 0);
    consult.SetConnectionID(TPCSTAConsultationCallMsg::kActiveCall, 101, "4000", 1);
    consult.SetUserToUserData(marker, 1);
    consult.SetText(TPCSTAConsultationCallMsg::kWrapup, "\xFF");
    Request(consult);
    ASSERT_EQ(map.invocations.size(), 1u);
    const TPInvocation& filed = *map.invocations.begin()->second;
    TPCSTAConsultationCallMsg stored(5, filed.GetCSTAEvent(), filed.GetCSTAPrivateData());
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.GetUserToUserData()), "from-call");
    EXPECT_EQ(stored.GetText(TPCSTAConsultationCallMsg::kWrapup), "wrap-call");
    EXPECT_EQ(call->GetOriginalTPRequestType(), 13);

    TPCSTATransferCallMsg transfer(5, 0, 0);
    transfer.SetConnectionID(TPCSTATransferCallMsg::kActiveCall, 101, "4000", 1);
    transfer.SetConnectionID(TPCSTATransferCallMsg::kHeldCall, 102, "4000", 1);
    const char uui[] = "to-call";
    transfer.SetUserToUserData(reinterpret_cast<const uint8_t*>(uui), 7);
    transfer.SetText(TPCSTATransferCallMsg::kWrapup, "wrap-new");
    Request(transfer, kClientInvoke + 1);
    EXPECT_STREQ(call->GetUserToUser(), "to-call");
    EXPECT_STREQ(call->GetWrapupData(), "wrap-new");
    EXPECT_EQ(call->GetOriginalTPRequestType(), 51);
}

// A consultation keeps its own ECC, which must merge with its call's (tried on a scratch call): one that
// does not is refused with TOO_MUCH_ECC_DATA (297) and nothing is filed; one that merges goes on unchanged
// and leaves the call's ECC as it was; a consultation without ECC takes the call's.
TEST_F(TPRequestTest, AConsultationsECCMustMergeWithItsCalls) {
    const CSTAConnectionRecord agent = Connection(101, "4000", 1);
    Call* call = NewActiveCall(101);
    call->GetSourceConnection().SetConnectionID(&agent);
    const uint8_t callECC[] = {1, 0, 0, 0, 'a', 'b', 0};  // scalar 1 = "ab"
    ASSERT_EQ(call->SetECCBindata(sizeof callECC, callECC), 0);
    const uint8_t mergesECC[] = {2, 0, 0, 0, 'c', 0};  // scalar 2 = "c"
    const uint8_t brokenECC[] = {1, 0, 0, 0, 'a'};     // a value without its NUL
    struct Case {
        const char* name;
        const uint8_t* ecc;
        int32_t size;
        bool refused;
        std::vector<uint8_t> filed;
    };
    const Case cases[] = {
        {"merges", mergesECC, sizeof mergesECC, false, {mergesECC, mergesECC + sizeof mergesECC}},
        {"does not merge", brokenECC, sizeof brokenECC, true, {}},
        {"none: the call's", nullptr, 0, false, {callECC, callECC + sizeof callECC}},
    };
    int32_t invoke = kClientInvoke;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.invocations.clear();
        cti.sent.clear();
        TPCSTAConsultationCallMsg consult(5, 0, 0);
        consult.SetConnectionID(TPCSTAConsultationCallMsg::kActiveCall, 101, "4000", 1);
        consult.SetECC(c.size, c.ecc);
        Request(consult, ++invoke);
        const std::vector<Answer> answers = Answers();
        ASSERT_EQ(answers.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(answers[0].eventType, kCSTAUniversalFailureConfType);
            EXPECT_EQ(answers[0].error, kUFTooMuchECCData);
            EXPECT_EQ(answers[0].invokeID, invoke);
            EXPECT_TRUE(map.invocations.empty());
        } else {
            ASSERT_EQ(map.invocations.size(), 1u);
            const TPInvocation& filed = *map.invocations.begin()->second;
            TPCSTAConsultationCallMsg stored(5, filed.GetCSTAEvent(), filed.GetCSTAPrivateData());
            int32_t size = 0;
            const uint8_t* ecc = stored.GetECC(&size);
            EXPECT_EQ(std::vector<uint8_t>(ecc, ecc + size), c.filed);
        }
        ASSERT_EQ(call->GetECCDataSize(), static_cast<int32_t>(sizeof callECC));
        EXPECT_EQ(std::memcmp(call->GetECCData(), callECC, sizeof callECC), 0);
    }
}

}  // namespace tp_request_handlers_test_local
