/*
 * Checks the QEX line format in both directions: messages are encoded and compared with exact
 * golden lines, and received lines are decoded and compared by kind, refusal reason and member
 * values. The decode table gives each line a new reporter, so a refusal cannot carry over to the
 * next case, while one formatter serves all lines of a test because Decode keeps no state. The
 * time test at the end sets the clock itself, since a message built with timestamp zero takes its
 * time from there.
 */
#include "zelvo/qex/wire_formatter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/payload/payload_test_support.h"
#include "zelvo/qex/qex_time.h"

namespace wire_formatter_test_local {

using namespace QEX;

// Must not be zero: a zero timestamp makes the message take the clock, and the golden lines would
// then differ from run to run.
constexpr int64_t kTs = 1700000000123;

// A payload that is JSON text already. It lets the golden table show that an event puts such text
// into applicationData as it stands, nested array and null included.
class RawBody : public QexApplicationDataPayload {
  public:
    explicit RawBody(std::string text) : text_(std::move(text)) {}
    std::string GetJsonText() const override { return text_; }

  private:
    std::string text_;
};

// A connect response with the five members set that the plain one in the golden table leaves out,
// which shows that they are written only once set. The peripheral type of -3 shows that the sign
// is kept. The round trip test encodes the same message.
std::shared_ptr<QexConnectResponse> FullConnectResponse() {
    auto r = std::make_shared<QexConnectResponse>(kTs, "c1", 41, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    r->SetQexVersion(2);
    r->SetQexServerType("KQ");
    r->SetPeripheralID(5000);
    r->SetPeripheralType(-3);
    r->SetLogicalControllerID(5001);
    return r;
}

// Every message class and the exact line it gives.
TEST(WireFormatter, GoldenLines) {
    // The last case points at this object through a shared_ptr whose deleter does nothing, so it
    // has to be declared before the table and outlive it.
    payload_test::KindsPayload kinds;
    // Only the agent id and the text are set. The golden line therefore also shows that untouched
    // members are written with their zero, false or empty array and are not skipped.
    kinds.agentID = 1001;
    kinds.text = "x";
    struct Case {
        std::shared_ptr<QexMessage> message;
        // The expected text without its line end, which the loop adds.
        const char* line;
    };
    // The comparison is on the whole text, so the order of the members counts as much as their
    // values: class, type and timestamp come first, then those of the message class.
    const Case cases[] = {
        {std::make_shared<QexMessage>("C", "T", kTs),
         R"({"msgClass":"C","msgType":"T","msgTimestamp":1700000000123})"},
        {std::make_shared<QexHeartbeatReq>(kTs, "7"),
         R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":1700000000123,"requestId":"7"})"},
        {std::make_shared<QexHeartbeatResp>(kTs, "7"),
         R"({"msgClass":"Heartbeat","msgType":"HeartbeatResponse","msgTimestamp":1700000000123,"requestId":"7"})"},
        {std::make_shared<QexAckResponse>(kTs, "s1"),
         R"({"msgClass":"QEX-protocol","msgType":"GenericAck","msgTimestamp":1700000000123,"requestId":"s1"})"},
        {std::make_shared<QexNakResponse>(kTs, "s1"),
         R"({"msgClass":"QEX-protocol","msgType":"GenericNak","msgTimestamp":1700000000123,"requestId":"s1"})"},
        {std::make_shared<QexConnectRequest>(kTs, "c1"),
         R"({"msgClass":"QEX-protocol","msgType":"ConnectRequest","msgTimestamp":1700000000123,"requestId":"c1"})"},
        {std::make_shared<QexConnectResponse>(kTs, "c1", 41, "g"),
         R"({"msgClass":"QEX-protocol","msgType":"ConnectResponse","msgTimestamp":1700000000123,"requestId":"c1",)"
         R"("oldestSequenceNum":41,"sequenceNumGroup":"g"})"},
        {FullConnectResponse(),
         R"({"msgClass":"QEX-protocol","msgType":"ConnectResponse","msgTimestamp":1700000000123,"requestId":"c1",)"
         R"("oldestSequenceNum":41,"sequenceNumGroup":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","qexVersion":2,)"
         R"("qexServerType":"KQ","peripheralID":5000,"peripheralType":-3,"logicalControllerID":5001})"},
        {std::make_shared<QexSeqNumAckRequest>(kTs, "a", 9),
         R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":1700000000123,"requestId":"a",)"
         R"("ackSequenceNum":9})"},
        {std::make_shared<QexStartDataRequest>(kTs, "s", 0),
         R"({"msgClass":"QEX-protocol","msgType":"StartDataRequest","msgTimestamp":1700000000123,"requestId":"s",)"
         R"("startSequenceNum":0})"},
        {std::make_shared<QexEvent>("AgentStateEvent", kTs, 12,
                                    std::make_shared<RawBody>(R"({"a":[1,{"b":null}]})")),
         R"({"msgClass":"QEX-application","msgType":"AgentStateEvent","msgTimestamp":1700000000123,)"
         R"("appMsgSequenceNum":12,"applicationData":{"a":[1,{"b":null}]}})"},
        {std::make_shared<QexEvent>("KindsEvent", kTs, 13,
                                    std::make_shared<QexEventBody>(std::shared_ptr<const EventInterface>(
                                        &kinds, [](const EventInterface*) {}))),
         R"({"msgClass":"QEX-application","msgType":"KindsEvent","msgTimestamp":1700000000123,)"
         R"("appMsgSequenceNum":13,"applicationData":{"agentID":1001,"state":0,"signedBig":0,"unsignedBig":0,)"
         R"("ready":false,"text":"x","numbers":[],"skills":[]}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(WireFormatter::Encode(*c.message), std::string(c.line) + "\n");
}

// Collects the reasons in a list, so that a test can check how often the reporter was called as
// well as what it was told.
class Refusals : public LineDecodeReporter {
  public:
    void Refused(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// Each line, the kind it decodes to (-1: nothing) and the refusal the reporter hears (empty: none).
TEST(WireFormatter, DecodeTable) {
    // The number cases mark what is accepted: -5 is refused as a timestamp, and so is
    // 9223372036854775808, one more than the largest int64_t. A sequence number is refused as -1,
    // as the text "4" and as 2.0, which has a whole value but is not written as an integer. Each
    // of them gets the same reason as a missing member.
    struct Case {
        const char* line;
        int kind;
        const char* refusal;
    };
    // The cases also fix the order of the checks. The protocol type "Whatever" without a requestId
    // is refused for the requestId, and only with one for its type, while an unknown class is
    // refused without a requestId being asked for. A heartbeat is more lenient: the type "Other"
    // still decodes, as a heartbeat response. An application message is accepted whatever its
    // type, and its applicationData may be a plain text.
    const Case cases[] = {
        {"plain words, not JSON", -1, ""},
        {"", -1, ""},
        {R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":5,"requestId":"1"} x)", -1,
         ""},
        {R"([1,2])", -1, "no value associated with [msgClass]"},
        {R"("text")", -1, "no value associated with [msgClass]"},
        {R"({"msgType":"T","msgTimestamp":1})", -1, "no value associated with [msgClass]"},
        {R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","requestId":"1"})", -1,
         "no value associated with [msgTimestamp]"},
        {R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":-5,"requestId":"1"})", -1,
         "no value associated with [msgTimestamp]"},
        {R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":9223372036854775808,"requestId":"1"})",
         -1, "no value associated with [msgTimestamp]"},
        {R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":5})", -1,
         "no value associated with [requestId]"},
        {R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":5,"requestId":"1"})",
         kKindHeartbeatRequest, ""},
        {R"({"msgClass":"Heartbeat","msgType":"HeartbeatResponse","msgTimestamp":5,"requestId":"1"})",
         kKindHeartbeatResponse, ""},
        {R"({"msgClass":"Heartbeat","msgType":"Other","msgTimestamp":5,"requestId":"1"})",
         kKindHeartbeatResponse, ""},
        {R"({"msgClass":"QEX-protocol","msgType":"Whatever","msgTimestamp":5})", -1,
         "no value associated with [requestId]"},
        {R"({"msgClass":"QEX-protocol","msgType":"Whatever","msgTimestamp":5,"requestId":"r"})", -1,
         "unknown message type"},
        {R"({"msgClass":"QEX-other","msgType":"X","msgTimestamp":5})", -1, "unknown message class"},
        {R"({"msgClass":"QEX-protocol","msgType":"ConnectRequest","msgTimestamp":5,"requestId":"r"})",
         kKindRequest, ""},
        {R"({"msgClass":"QEX-protocol","msgType":"GenericAck","msgTimestamp":5,"requestId":"r"})",
         kKindResponse, ""},
        {R"({"msgClass":"QEX-protocol","msgType":"GenericNak","msgTimestamp":5,"requestId":"r"})",
         kKindResponse, ""},
        {R"({"msgClass":"QEX-protocol","msgType":"ConnectResponse","msgTimestamp":5,"requestId":"r",)"
         R"("oldestSequenceNum":3,"sequenceNumGroup":"g"})",
         kKindResponse, ""},
        {R"({"msgClass":"QEX-protocol","msgType":"ConnectResponse","msgTimestamp":5,"requestId":"r",)"
         R"("oldestSequenceNum":3})",
         -1, "no value associated with [sequenceNumGroup]"},
        {R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":5,"requestId":"r","ackSequenceNum":4})",
         kKindRequest, ""},
        {R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":5,"requestId":"r","ackSequenceNum":-1})",
         -1, "no value associated with [ackSequenceNum]"},
        {R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":5,"requestId":"r","ackSequenceNum":"4"})",
         -1, "no value associated with [ackSequenceNum]"},
        {R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":5,"requestId":"r"})", -1,
         "no value associated with [ackSequenceNum]"},
        {R"({"msgClass":"QEX-protocol","msgType":"StartDataRequest","msgTimestamp":5,"requestId":"r","startSequenceNum":2.0})",
         -1, "no value associated with [startSequenceNum]"},
        {R"({"msgClass":"QEX-protocol","msgType":"StartDataRequest","msgTimestamp":5,"requestId":"r","startSequenceNum":7})",
         kKindRequest, ""},
        {R"({"msgClass":"QEX-application","msgType":"SnapshotRequest","msgTimestamp":5,"applicationData":"?"})",
         kKindApplicationData, ""},
        {R"({"msgClass":5,"msgType":"X","msgTimestamp":5})", -1, "no value associated with [msgClass]"},
    };
    WireFormatter formatter;
    for (const Case& c : cases) {
        Refusals refusals;
        auto message = formatter.Decode(c.line, &refusals);
        // A null message counts as -1, so one comparison covers both decoded and refused lines.
        // The line is printed on failure because the loop has no other way to name the case.
        EXPECT_EQ(message ? message->GetType() : -1, c.kind) << c.line;
        // Kind -1 alone does not tell a line that is no JSON from a refused message; the silence
        // of the reporter does.
        if (*c.refusal == '\0') {
            EXPECT_TRUE(refusals.reasons.empty()) << c.line;
        } else {
            // Exactly one reason is expected for a refused line. This has to be an ASSERT, as
            // reading element 0 of an empty list below would be undefined; a failure ends the
            // whole table.
            ASSERT_EQ(refusals.reasons.size(), 1u) << c.line;
            EXPECT_EQ(refusals.reasons[0], c.refusal) << c.line;
        }
    }
}

// Lines nested as deep as the longest line allows (arrays in arrays in the application data, closed and
// left open) are decoded or refused as any other line is, without running the thread out of stack.
TEST(WireFormatter, DeeplyNestedLines) {
    // With the closing brackets the line is about a million characters long. A parser that called
    // itself once for each level would need 500000 stack frames here.
    constexpr size_t kDepth = 500000;
    const std::string head = R"({"msgClass":"QEX-application","msgType":"SnapshotRequest","msgTimestamp":5,)"
                             R"("applicationData":)";
    const std::string open(kDepth, '[');
    WireFormatter formatter;
    // The decoded message keeps its document, so this covers the release of the deep value as well
    // as its parsing.
    auto message = formatter.Decode(head + open + std::string(kDepth, ']') + "}", nullptr);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetType(), kKindApplicationData);
    // The arrays are never closed, so this is not JSON text and gives nothing.
    EXPECT_FALSE(formatter.Decode(head + open, nullptr));
    // This is valid JSON, but its outermost value is an array and so has no msgClass. The null
    // reporter shows that a refusal needs no listener.
    EXPECT_FALSE(formatter.Decode(open + std::string(kDepth, ']'), nullptr));
}

TEST(WireFormatter, DecodedMembersComeBack) {
    WireFormatter formatter;
    std::string line = WireFormatter::Encode(*FullConnectResponse());
    // Encode ends the line with "\n", while Decode expects the line without it.
    line.pop_back();
    // The cast gives null when nothing was decoded and also when the message has another class.
    // The kind could not show the second case, because acknowledgements and connect responses
    // share kKindResponse.
    auto response = std::dynamic_pointer_cast<QexConnectResponse>(formatter.Decode(line, nullptr));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetTimestamp(), kTs);
    EXPECT_EQ(response->GetRequestId(), "c1");
    EXPECT_EQ(response->GetOldestSequenceNum(), 41u);
    EXPECT_EQ(response->GetSequenceNumGroup(), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

    // The start number is the largest int64_t. On a way through double it would be rounded up to
    // 9223372036854775808, so the comparison below shows that it stays an integer.
    auto start = std::dynamic_pointer_cast<QexStartDataRequest>(formatter.Decode(
        R"({"msgClass":"QEX-protocol","msgType":"StartDataRequest","msgTimestamp":5,"requestId":"r","startSequenceNum":9223372036854775807})",
        nullptr));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->GetStartSequenceNum(), 9223372036854775807ULL);

    // An application message keeps its document: an observer decodes the payload it expects.
    auto app = std::dynamic_pointer_cast<QexApplicationData>(formatter.Decode(
        R"({"msgClass":"QEX-application","msgType":"SnapshotRequest","msgTimestamp":5,"applicationData":{"requestId":"q9"}})",
        nullptr));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->GetMsgType(), "SnapshotRequest");
    // The requestId "q9" stands inside applicationData and not beside msgType, so it is reached
    // through the payload and not through the message.
    payload_test::RequestPayload request;
    EXPECT_TRUE(app->GetMessage()->GetPayload()->Decode(request));
    EXPECT_EQ(request.requestId, "q9");
}

class QexTimeTest : public lnq_test::LnqTest {};

TEST_F(QexTimeTest, TimestampZeroTakesTheClockAndBefore1970IsZero) {
    // The clock counts file time units, so 1234 milliseconds are scaled up before they are added
    // to the value of 1970. The message must bring them back to exactly 1234.
    clock.now = platform::kFileTimeUnixEpoch + 1234 * platform::kFileTimeUnitsPerMillisecond;
    EXPECT_EQ(QexHeartbeatReq(0, "1").GetTimestamp(), 1234);
    // One second before 1970 would be -1000 milliseconds. The result is held at 0, and a message
    // that takes this clock gets 0 too.
    clock.now = platform::kFileTimeUnixEpoch - platform::kFileTimeUnitsPerSecond;
    EXPECT_EQ(GetCurrentTimeMs(), 0);
    EXPECT_EQ(QexHeartbeatReq(0, "1").GetTimestamp(), 0);
    // The two arguments are the high and the low 32 bits of a file time. Together they are
    // 0x019DB1DED53E8000, or 116444736000000000 units of 100 nanoseconds since 1601.
    EXPECT_EQ(FileTimeToMs(0x019DB1DE, 0xD53E8000), 0);  // 1970-01-01 exactly
}

}  // namespace wire_formatter_test_local
