#include "events/third_party/tp_request_dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/cti_csta_request.h"
#include "model/call/call_test_support.h"
#include "platform/byte_order.h"

namespace tp_request_dispatcher_test_local {

// The relays the CTI clients were sent: each message's records.
struct RecordingOutput : CtiClientOutput {
    std::vector<std::vector<uint8_t>> sent;
    void SendToCTIClients(uint8_t, const uint8_t* records, size_t length) override {
        sent.emplace_back(records, records + length);
    }
};

// The invoke ids and error of a relayed confirmation: record 2 (6 bytes) follows record 1, whose length is
// its fixed part plus its floating strings; record 3 starts with the invoke ids.
struct Answer {
    uint16_t peripheralID = 0, eventClass = 0, eventType = 0;
    int32_t invokeID = 0, clientInvokeID = 0, error = 0;
};
bool Find(const std::vector<uint8_t>& records, Answer* answer) {
    // Record 2 is found by its class and type words (5, 53).
    for (size_t i = 0; i + 6 + 12 <= records.size(); ++i) {
        if (platform::LoadU16(&records[i + 2]) != 5 || platform::LoadU16(&records[i + 4]) != 53) continue;
        answer->peripheralID = platform::LoadU16(&records[i]);
        answer->eventClass = 5;
        answer->eventType = 53;
        answer->invokeID = static_cast<int32_t>(platform::LoadU32(&records[i + 6]));
        answer->clientInvokeID = static_cast<int32_t>(platform::LoadU32(&records[i + 10]));
        answer->error = static_cast<int32_t>(platform::LoadU32(&records[i + 14]));
        return true;
    }
    return false;
}

// The peripheral's QTF state once its QTF is active.
constexpr int32_t kQtfActive = 3;

int handled = 0;
void CountingHandler(const TPRequest&) {
    ++handled;
}

class TPRequestDispatcherTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiClientOutput(&output);
        block->SetNumActiveCTIServers(1);
        peripheral->SetStateValue(kQtfActive);
        handled = 0;
    }
    void TearDown() override {
        SetCtiClientOutput(nullptr);
        ClearTPRequestHandlers();
        CallModelTest::TearDown();
    }
    const CSTAImage& Request(uint16_t pid, uint16_t type, int32_t invoke) {
        std::memset(request.bytes, 0, sizeof request.bytes);
        request.SetHeader(pid, 8, type);
        request.SetInvokeIDs(invoke, 0x77);
        InitPrivateData(request.Area1());
        InitPrivateData(request.Area2());
        return request;
    }
    Answer Dispatch(int32_t pid, uint16_t type, int32_t invoke,
                    TPInvokeSource source = TPInvokeSource::kCTIClient) {
        const size_t before = output.sent.size();
        CTIApplication::ProcessCTIThirdPartyServiceReq(
            pid, "", "app-1", Request(static_cast<uint16_t>(pid), type, invoke), request.Area2(), source);
        Answer answer;
        if (output.sent.size() == before + 1) {
            EXPECT_TRUE(Find(output.sent.back(), &answer));
        }
        return answer;
    }

    RecordingOutput output;
    CSTAImage request{};
};

TEST_F(TPRequestDispatcherTest, RequestsThatCannotBeServedAreAnsweredWithTheirFailure) {
    struct Case {
        int32_t pid;
        uint16_t type;
        int32_t qtfState;
        int32_t error;
    };
    const int32_t active = kQtfActive;
    const Case cases[] = {
        {4711, 23, active, kUFUnknownPID},              // no peripheral has the id
        {5, 23, 2, kUFResourceOutOfService},            // configured, QTF not yet active
        {5, 5, active, kUFGenericOperationRejection},   // call completion: not in the list
        {5, 17, active, kUFGenericOperationRejection},  // pickup call
        {5, 0, active, kUFGenericOperationRejection},
        {5, 212, active, kUFGenericOperationRejection},
        {5, 23, active, kUFGenericOperationRejection},  // listed, but no handler installed
    };
    for (const Case& c : cases) {
        peripheral->SetStateValue(c.qtfState);
        const Answer answer = Dispatch(c.pid, c.type, 0x01000005);
        EXPECT_EQ(answer.error, c.error) << c.pid << " " << c.type;
        EXPECT_EQ(answer.peripheralID, static_cast<uint16_t>(c.pid));
        EXPECT_EQ(answer.invokeID, 0x01000005);
        EXPECT_EQ(answer.clientInvokeID, 0x77);
    }
    EXPECT_EQ(handled, 0);
}

TEST_F(TPRequestDispatcherTest, AListedTypeReachesItsHandler) {
    ASSERT_TRUE(RegisterTPRequestHandler(23, &CountingHandler));
    EXPECT_FALSE(RegisterTPRequestHandler(5, &CountingHandler));
    Dispatch(5, 23, 0x01000006);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(output.sent.empty());
    EXPECT_TRUE(IsTPRequestType(209, true));
    EXPECT_FALSE(IsTPRequestType(209, false));
    EXPECT_STREQ(TPRequestHandlerName(156), "ProcessTPSetDeviceAttributes");
}

// The road decides where an answer goes, not the invoke id: a CTI client's request with a small invoke id is
// still answered to the CTI clients, the console's is not sent to them.
TEST_F(TPRequestDispatcherTest, TheRoadOfTheRequestDecidesWhereItsAnswerGoes) {
    EXPECT_EQ(Dispatch(4711, 23, 0x00FFFFFF).error, kUFUnknownPID);
    EXPECT_EQ(output.sent.size(), 1u);
    Dispatch(4711, 23, 0x01000000, TPInvokeSource::kKQInternal);
    EXPECT_EQ(output.sent.size(), 1u);
    // With no CTI server active a CTI client's answer is dropped.
    block->SetNumActiveCTIServers(0);
    Dispatch(4711, 23, 0x01000001);
    EXPECT_EQ(output.sent.size(), 1u);
    CTIApplication::SendUniversalFailureConf(5, 34, 1, static_cast<int32_t>(0xF0000001), 0x01000009, nullptr,
                                             "a");
    EXPECT_EQ(output.sent.size(), 1u);
    block->SetNumActiveCTIServers(1);
    CTIApplication::SendUniversalFailureConf(5, 34, 1, static_cast<int32_t>(0xF0000001), 0x01000009, nullptr,
                                             "a");
    ASSERT_EQ(output.sent.size(), 2u);
    Answer answer;
    ASSERT_TRUE(Find(output.sent.back(), &answer));
    EXPECT_EQ(answer.invokeID, 0x01000009);
    EXPECT_EQ(answer.clientInvokeID, 0);
    EXPECT_EQ(answer.error, 34);
    CTIApplication::SendUniversalFailureConf(5, 34, 2, 1, 2, nullptr, "a");
    EXPECT_EQ(output.sent.size(), 2u);
}

// The CTI channel's message: a body built as the CTI server sends it, and its refusals.
std::vector<uint8_t> Message(uint16_t eventClass, int32_t bodyLength, const std::string& unique) {
    std::vector<uint8_t> body(248, 0);
    platform::StoreU32(&body[0], 1);
    platform::StoreU32(&body[4], 5);
    platform::StoreU32(&body[212], static_cast<uint32_t>(bodyLength));
    platform::StoreU32(&body[220], 4);  // area 2: one word
    const size_t size = (unique.size() + 6) & ~size_t{3};
    body.resize(body.size() + size + 4, 0);
    platform::StoreU16(&body[248], static_cast<uint16_t>(unique.size()));
    std::memcpy(&body[250], unique.data(), unique.size());
    const size_t at = body.size();
    body.resize(at + 6 + static_cast<size_t>(bodyLength) + 4, 0);
    platform::StoreU16(&body[at], 5);
    platform::StoreU16(&body[at + 2], eventClass);
    platform::StoreU16(&body[at + 4], 23);
    platform::StoreU32(&body[at + 6], 0x01000010);
    platform::StoreU32(&body[at + 6 + static_cast<size_t>(bodyLength)], 0xABCD);
    return body;
}

struct Reasons : CSTAReadReporter {
    std::vector<uint32_t> codes;
    void Refused(uint32_t code, const char*) override { codes.push_back(code); }
};

TEST(CTICSTARequestTest, TheRequestIsReadWithinItsMessage) {
    static CTICSTARequest request;
    const std::vector<uint8_t> good = Message(8, 12, "app-1");
    Reasons reasons;
    ASSERT_TRUE(ReadCTICSTARequest(good.data(), good.size(), &request, &reasons));
    EXPECT_EQ(request.peripheralID, 5);
    EXPECT_EQ(request.uniqueInstanceID, "app-1");
    EXPECT_EQ(request.image.EventType(), 23);
    EXPECT_EQ(request.image.InvokeID(), 0x01000010);
    EXPECT_EQ(PrivateDataLength(request.image.Area2()), 4);
    EXPECT_EQ(platform::LoadU32(PrivateDataAt(request.image.Area2(), 0)), 0xABCDu);

    // Every cut of the message is refused without reading past it.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::vector<uint8_t> shorter(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(ReadCTICSTARequest(shorter.data(), shorter.size(), &request, &reasons)) << cut;
    }
    std::vector<uint8_t> wide = good;
    platform::StoreU32(&wide[212], 1305);
    EXPECT_FALSE(ReadCTICSTARequest(wide.data(), wide.size(), &request, &reasons));
    EXPECT_EQ(reasons.codes.back(), kCSTAReadFixedLength);
    wide = good;
    platform::StoreU32(&wide[220], 2873);
    EXPECT_FALSE(ReadCTICSTARequest(wide.data(), wide.size(), &request, &reasons));
    EXPECT_EQ(reasons.codes.back(), kCSTAReadAreaLength);
}

// A console call-control request comes as a CTI_CSTA_MESSAGE too; refused at once (here: its peripheral's
// QTF is not active), its answer is the console's and never reaches the CTI clients, whose own request is
// answered.
TEST_F(TPRequestDispatcherTest, AConsoleRequestRefusedAtOnceIsNotAnsweredToTheCTIClients) {
    peripheral->SetStateValue(2);
    const std::vector<uint8_t> message = Message(8, 12, "");
    ProcessCTICSTAReq(1, message.data(), message.size(), TPInvokeSource::kKQInternal);
    EXPECT_TRUE(output.sent.empty());
    ProcessCTICSTAReq(1, message.data(), message.size());
    ASSERT_EQ(output.sent.size(), 1u);
    Answer answer;
    ASSERT_TRUE(Find(output.sent.back(), &answer));
    EXPECT_EQ(answer.invokeID, 0x01000010);
    EXPECT_EQ(answer.error, kUFResourceOutOfService);
}

}  // namespace tp_request_dispatcher_test_local
