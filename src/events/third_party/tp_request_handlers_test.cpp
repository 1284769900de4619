#include "events/third_party/tp_request_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/third_party/net_take_back.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_install.h"
#include "events/third_party/tp_test_support.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "platform/byte_order.h"

namespace tp_request_handlers_test_local {

constexpr int32_t kQtfActive = 3;
constexpr int32_t kClientInvoke = 0x01000042;
constexpr int32_t kClientOwnID = 0x77;

// The answers the CTI clients were sent: type and records.
struct CtiOutput : CtiClientOutput {
    struct Sent {
        uint8_t type;
        std::vector<uint8_t> records;
    };
    std::vector<Sent> sent;
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        sent.push_back({type, std::vector<uint8_t>(records, records + length)});
    }
};

// A relayed answer: record 1 holds no texts (320 bytes), record 2 is {peripheral id, class, type}, record 3
// starts with the invoke ids.
struct Answer {
    uint16_t eventClass = 0, eventType = 0;
    int32_t invokeID = 0, clientInvokeID = 0, error = 0;
};
Answer ReadAnswer(const std::vector<uint8_t>& records) {
    constexpr size_t kRecord2 = 320;
    Answer answer;
    if (records.size() < kRecord2 + 6 + 12) return answer;
    answer.eventClass = platform::LoadU16(&records[kRecord2 + 2]);
    answer.eventType = platform::LoadU16(&records[kRecord2 + 4]);
    answer.invokeID = static_cast<int32_t>(platform::LoadU32(&records[kRecord2 + 6]));
    answer.clientInvokeID = static_cast<int32_t>(platform::LoadU32(&records[kRecord2 + 10]));
    answer.error = static_cast<int32_t>(platform::LoadU32(&records[kRecord2 + 14]));
    return answer;
}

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

}  // namespace tp_request_handlers_test_local
