/*
 * Pins the text form of the relay's messages in both directions. Decoding is checked with tables
 * of accepted and refused lines, where an accepted message is flattened to one string so that its
 * kind and its fields are compared together. A refused line must give null, and the reporter must
 * hold the expected reason, or nothing when the line is not JSON. Encoding is compared byte for
 * byte, and one answer is encoded and decoded again.
 */
#include "zelvo/wuj/wuj_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wuj_messages_test_local {

// Keeps each reason in order of arrival, so a test can check both the text and that exactly one
// reason was given.
class ReasonRecorder : public WujDecodeReporter {
  public:
    void Refused(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

// Renders a decoded message as "kind|reqTimestamp|reqClusterName|respClusterName|requestId|clusterState".
std::string Render(const WUJMessage& m) {
    std::string out = m.GetMsgType() + "|" + std::to_string(m.GetReqTimestamp());
    // The casts go from the general class to the special one and each adds its own fields. A
    // heartbeat renders as two fields, a connect as three, a request as five and a response as
    // six.
    if (auto* named = dynamic_cast<const WUJMessageWithClusterName*>(&m))
        out += "|" + named->GetReqClusterName();
    if (auto* req = dynamic_cast<const WUJMessageWithRequest*>(&m))
        out += "|" + req->GetRespClusterName() + "|" + std::to_string(req->GetRequestId());
    if (auto* resp = dynamic_cast<const WUJResponseMessage*>(&m)) out += "|" + resp->GetClusterState();
    return out;
}

// Covers the edges of the accepted ranges: reqTimestamp 0 and 2^63 - 1, requestId -2^63, an empty
// respClusterName, an extra member, and members in another order.
TEST(WujMessageDecode, AcceptedLines) {
    struct Case {
        const char* line;
        const char* rendered;
    } cases[] = {
        {R"({"reqClusterName":"A","reqTimestamp":1,"msgType":"WUJConnect"})", "WUJConnect|1|A"},
        {R"({"msgType":"WUJHBRequest","reqTimestamp":9223372036854775807})",
         "WUJHBRequest|9223372036854775807"},
        {R"({"msgType":"WUJHBResponse","reqTimestamp":0,"extra":[1,2]})", "WUJHBResponse|0"},
        {R"({"msgType":"WUJRequest","reqTimestamp":5,"reqClusterName":"A","respClusterName":"B","requestId":-9223372036854775808})",
         "WUJRequest|5|A|B|-9223372036854775808"},
        {R"({"msgType":"WUJResponse","reqTimestamp":5,"reqClusterName":"A","respClusterName":"","requestId":7,"clusterState":"UP"})",
         "WUJResponse|5|A||7|UP"},
        // A carriage return before the newline is white space after the object.
        {"{\"msgType\":\"WUJHBRequest\",\"reqTimestamp\":3}\r", "WUJHBRequest|3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto message = DecodeWujMessage(c.line);
        // Must stop the test here, because the next line dereferences the message.
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(Render(*message), c.rendered);
    }
}

// A value of the wrong type or out of range gets the same text as a missing member: -1, 1.5, "1"
// and 2^63 as reqTimestamp all count as absent. The array case parses as JSON but has no members,
// so msgType is the first one missed.
TEST(WujMessageDecode, RefusedLinesWithTheirReason) {
    struct Case {
        std::string line;
        const char* reason;  // "" when nothing is reported (not JSON)
    } cases[] = {
        {"", ""},
        {"not json", ""},
        {R"({"msgType":"WUJConnect","reqTimestamp":1)", ""},  // truncated object
        {R"({"msgType":"WUJConnect","reqClusterName":"A"})", "no value associated with [reqTimestamp]"},
        {R"({"msgType":"WUJConnect","reqTimestamp":-1,"reqClusterName":"A"})",
         "no value associated with [reqTimestamp]"},
        {R"({"msgType":"WUJConnect","reqTimestamp":1.5,"reqClusterName":"A"})",
         "no value associated with [reqTimestamp]"},
        {R"({"msgType":"WUJConnect","reqTimestamp":9223372036854775808,"reqClusterName":"A"})",
         "no value associated with [reqTimestamp]"},
        {R"({"msgType":"WUJConnect","reqTimestamp":"1","reqClusterName":"A"})",
         "no value associated with [reqTimestamp]"},
        {R"({"msgType":7,"reqTimestamp":1})", "no value associated with [msgType]"},
        {R"({"msgType":"WUJConnect","reqTimestamp":1,"reqClusterName":5})",
         "no value associated with [reqClusterName]"},
        {R"({"msgType":"WUJRequest","reqTimestamp":1,"reqClusterName":"A","respClusterName":"B"})",
         "no value associated with [requestId]"},
        {R"({"msgType":"WUJResponse","reqTimestamp":1,"reqClusterName":"A","respClusterName":"B","requestId":1})",
         "no value associated with [clusterState]"},
        {R"({"msgType":"wujconnect","reqTimestamp":1,"reqClusterName":"A","respClusterName":"B","requestId":1})",
         "unknown msgType [wujconnect]"},
        {R"([1,2,3])", "no value associated with [msgType]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new recorder for each case, so the size checked below counts this line's reasons
        // alone.
        ReasonRecorder reporter;
        EXPECT_EQ(DecodeWujMessage(c.line, &reporter), nullptr);
        if (*c.reason == '\0') {
            EXPECT_TRUE(reporter.reasons.empty());
        } else {
            ASSERT_EQ(reporter.reasons.size(), 1u);
            EXPECT_EQ(reporter.reasons[0], c.reason);
        }
    }
}

// Lines nested as deep as the longest line allows (arrays in arrays, closed and left open) are refused as
// any other line is, without running the thread out of stack.
TEST(WujMessageDecode, DeeplyNestedLinesAreRefused) {
    constexpr size_t kDepth = 500000;
    const std::string open(kDepth, '[');
    ReasonRecorder reporter;
    EXPECT_EQ(DecodeWujMessage(open + std::string(kDepth, ']'), &reporter), nullptr);
    ASSERT_EQ(reporter.reasons.size(), 1u);
    EXPECT_EQ(reporter.reasons[0], "no value associated with [msgType]");
    // The same recorder is used again: its count staying at 1 shows that the unclosed line added
    // no reason.
    EXPECT_EQ(DecodeWujMessage(open, &reporter), nullptr);
    EXPECT_EQ(reporter.reasons.size(), 1u) << "not JSON: nothing reported";
}

TEST(WujMessageEncode, GoldenLines) {
    EXPECT_EQ(EncodeWujMessage(WUJHBRequestMessage(13000000000123ull)),
              "{\"msgType\":\"WUJHBRequest\",\"reqTimestamp\":13000000000123}\n");
    // The encoder writes the full unsigned range: 2^64 - 1 comes out unchanged, although the
    // decoder accepts no more than 2^63 - 1.
    EXPECT_EQ(EncodeWujMessage(WUJHBResponseMessage(18446744073709551615ull)),
              "{\"msgType\":\"WUJHBResponse\",\"reqTimestamp\":18446744073709551615}\n");
    // The answer's member order is fixed, whatever the order in the request it answers; texts are escaped.
    auto request = DecodeWujMessage(
        R"({"requestId":-4,"respClusterName":"B\"2","reqClusterName":"A\\1","reqTimestamp":42,"msgType":"WUJRequest"})");
    ASSERT_NE(request, nullptr);
    auto* typed = dynamic_cast<WUJRequestMessage*>(request.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(EncodeWujMessage(WUJResponseMessage::AnswerTo(*typed, kWujClusterDown)),
              "{\"msgType\":\"WUJResponse\",\"reqClusterName\":\"A\\\\1\",\"reqTimestamp\":42,"
              "\"requestId\":-4,\"respClusterName\":\"B\\\"2\",\"clusterState\":\"DOWN\"}\n");
}

TEST(WujMessageEncode, EncodedLinesDecodeToTheSameMessage) {
    WUJResponseMessage answer(7, "A", "B", 9, kWujClusterTimeout);
    std::string line = EncodeWujMessage(answer);
    // The decoder takes a line without its newline, as the relay's reader delivers it.
    line.pop_back();
    auto decoded = DecodeWujMessage(line);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Render(*decoded), "WUJResponse|7|A|B|9|TIMEOUT");
}

}  // namespace wuj_messages_test_local
