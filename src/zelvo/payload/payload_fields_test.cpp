/*
 * Checks the exact JSON text that payloads give through their field lists, and what received JSON
 * puts back into a payload. The write tests pass a payload through Render, so list order, optional
 * members and value formatting are compared as one string. The list test looks at the entries of a
 * PayloadFieldList directly, without writing anything. The read tests parse a literal, wrap it in
 * a reader or an opaque payload, and check the result together with the refusal text or trace.
 * Payload classes shared with other tests come from payload_test_support.h; the two defined here
 * cover unusual field lists.
 */
#include "zelvo/payload/payload_fields.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <climits>
#include <functional>
#include <string>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/payload/json_members.h"
#include "zelvo/payload/json_payload.h"
#include "zelvo/payload/payload_test_support.h"

namespace payload_fields_test_local {

using payload_test::KindsPayload;
using payload_test::RequestPayload;
using payload_test::SkillPayload;

// Uses a new writer per call, so no text carries over between payloads. The result is copied into
// a string because the writer ends with this function.
std::string Render(const QEX::PayloadInterface& payload) {
    QEX::RapidJsonPayloadWriter writer;
    writer.WritePayload(payload);
    return std::string(writer.GetText());
}

// A payload of no class the list knows: getters do not apply.
class OtherPayload : public QEX::EventInterface {
  public:
    const QEX::PayloadFieldList& GetFieldList() const override {
        // The getters in this list are bound to KindsPayload, which OtherPayload does not derive
        // from. The cast in each field writer therefore gives null, and the empty value of the
        // member's type is written instead.
        static const QEX::PayloadFieldList list = KindsPayload::BuildList();
        return list;
    }
};

// A list with a name but no writers. It renders as {}, which also shows that the list's name is
// not part of the object's text.
class EmptyPayload : public QEX::EventInterface {
  public:
    const QEX::PayloadFieldList& GetFieldList() const override {
        static const QEX::PayloadFieldList list("Empty");
        return list;
    }
};

TEST(PayloadWriter, EveryValueKindInListOrder) {
    KindsPayload p;
    p.agentID = -7;
    // Above the signed 32-bit maximum of 2147483647, so the member would come out negative if it
    // went through the signed overload.
    p.state = 4000000000u;
    p.signedBig = -5000000000LL;
    p.unsignedBig = 18446744073709551615ULL;
    p.ready = true;
    p.text = "a\"b\\c\n\x01";
    p.numbers = {1, -2, 3};
    p.optInt.Set(-1);
    p.optU64.Set(42);
    // False, the empty text and the empty list equal the default values of their types, yet Set
    // makes them present, so their keys must appear in the output.
    p.optBool.Set(false);
    p.optText.Set("");
    p.optList.Set({});
    // The null element sits between two real ones, to show that it is written as null and keeps
    // its place instead of being skipped.
    p.skills = {std::make_shared<SkillPayload>(5001), nullptr, std::make_shared<SkillPayload>(5002)};
    EXPECT_EQ(Render(p),
              "{\"agentID\":-7,\"state\":4000000000,\"signedBig\":-5000000000,"
              "\"unsignedBig\":18446744073709551615,\"ready\":true,\"text\":\"a\\\"b\\\\c\\n\\u0001\","
              "\"numbers\":[1,-2,3],\"optInt\":-1,\"optU64\":42,\"optBool\":false,\"optText\":\"\","
              "\"optList\":[],\"skills\":[{\"skillGroupSkillTargetID\":5001},null,"
              "{\"skillGroupSkillTargetID\":5002}]}");
}

// The rules of the framework, one row each: what a payload holds and the exact text it gives.
TEST(PayloadWriter, FrameworkRules) {
    // Each row holds a function, so its payload is built and rendered only when the loop reaches
    // it.
    struct Case {
        const char* what;
        std::function<std::string()> render;
        std::string expected;
    };
    // Members without braces, in the order of KindsPayload::BuildList. The skills list is a plain
    // member as well, but it follows the optional ones, so each row adds it after this part.
    const char* plainDefaults =
        "\"agentID\":0,\"state\":0,\"signedBig\":0,\"unsignedBig\":0,\"ready\":false,\"text\":\"\","
        "\"numbers\":[]";
    std::string absentOptionals = std::string("{") + plainDefaults + ",\"skills\":[]}";
    std::string emptyText = std::string("{") + plainDefaults + ",\"optText\":\"\",\"skills\":[]}";
    const Case cases[] = {
        {"absent optionals are left out", [] { return Render(KindsPayload()); }, absentOptionals},
        {"a set empty text is written \"\"",
         [] {
             KindsPayload p;
             p.optText.Set("");
             return Render(p);
         },
         emptyText},
        {"a payload of another class: plain members empty, optionals out",
         [] { return Render(OtherPayload()); }, absentOptionals},
        {"no fields at all", [] { return Render(EmptyPayload()); }, "{}"},
        {"a null list element is null",
         [] {
             KindsPayload p;
             p.skills = {nullptr};
             return Render(p);
         },
         std::string("{") + plainDefaults + ",\"skills\":[null]}"},
    };
    // The row's description is added to a failure message, since the rendered text alone does not
    // tell which rule broke.
    for (const Case& c : cases) EXPECT_EQ(c.render(), c.expected) << c.what;
}

TEST(PayloadWriter, SignedAndUnsignedOfOneBitPattern) {
    QEX::RapidJsonPayloadWriter writer;
    writer.StartArray();
    // This value and the next share one bit pattern, all 64 bits set: read as signed it is -1,
    // read as unsigned it is 18446744073709551615. The text depends only on which method is
    // called.
    writer.WriteInt64(-1);
    writer.WriteUint64(static_cast<uint64_t>(int64_t{-1}));
    writer.WriteInt(INT_MIN);
    writer.WriteUint(0xFFFFFFFFu);
    writer.WriteDouble(0.5);
    writer.WriteDouble(1e20);
    // Infinity under IEEE arithmetic. JSON has no number for it, so null is expected and the array
    // stays valid.
    writer.WriteDouble(1.0 / 0.0);
    writer.EndArray();
    EXPECT_EQ(writer.GetText(), "[-1,18446744073709551615,-2147483648,4294967295,0.5,1e+20,null]");
}

TEST(PayloadFieldList, AReAddedNameMovesToTheEndOnce) {
    QEX::PayloadFieldList list("X");
    list.AddField("a", &KindsPayload::GetAgentID);
    list.AddField("b", &KindsPayload::GetState);
    list.AddField("c", &KindsPayload::GetText);
    // The second "a" matches by name although its getter returns another type. The list a, b, c
    // first loses its old "a", leaving b, c, and then gains the new one: b, c, a.
    list.AddField("a", &KindsPayload::GetReady);
    ASSERT_EQ(list.Writers().size(), 3u);
    EXPECT_EQ(list.Writers()[0]->GetName(), "b");
    EXPECT_EQ(list.Writers()[1]->GetName(), "c");
    EXPECT_EQ(list.Writers()[2]->GetName(), "a");
    // A copy shares the field objects and keeps the order; its own additions do not touch the original.
    QEX::PayloadFieldList derived = list;
    derived.SetName("Y");
    derived.AddField("d", &KindsPayload::GetAgentID);
    // Compares the shared pointers, so it passes only if both lists hold the very same field
    // object, not an equal copy.
    EXPECT_EQ(derived.Writers()[0], list.Writers()[0]);
    EXPECT_EQ(derived.Writers().size(), 4u);
    EXPECT_EQ(list.Writers().size(), 3u);
    EXPECT_EQ(list.GetName(), "X");
}

class PayloadReaderTest : public lnq_test::LnqTest {
  protected:
    // Returns shared ownership of a read-only document, so the parsed data lives for as long as a
    // holder of the pointer needs it.
    static std::shared_ptr<const rapidjson::Document> Parse(const char* text) {
        auto doc = std::make_shared<rapidjson::Document>();
        doc->Parse(text);
        return doc;
    }
};

TEST_F(PayloadReaderTest, DecodeTable) {
    struct Case {
        const char* line;
        bool decoded;
        const char* requestId;  // the payload's member afterwards
        const char* trace;      // expected trace, or null for none
    };
    // The rows separate a missing member from a wrong one. Without requestId the field reader
    // returns true before calling the setter, so decoding succeeds and the old value stays. With
    // the number 12 the text getter refuses, so decoding fails, again before the setter runs.
    const Case cases[] = {
        {R"({"applicationData":{"requestId":"r-17"}})", true, "r-17", nullptr},
        {R"({"applicationData":{"other":1}})", true, "kept", nullptr},
        {R"({"applicationData":{"requestId":12}})", false, "kept",
         "Failed to decode payload: no value associated with [requestId]"},
        {R"({"msgType":"SnapshotRequest"})", false, "kept",
         "Failed to decode payload: no value associated with [applicationData]"},
        {R"({"applicationData":[1,2]})", false, "kept", "Failed to decode payload"},
    };
    for (const Case& c : cases) {
        // Drops the traces of earlier rows; otherwise a failure trace from one row could satisfy
        // or break the check of the next.
        outputs.displayed.clear();
        QEX::QexOpaquePayload opaque(Parse(c.line));
        RequestPayload request;
        // A starting value that no row's JSON contains, so an untouched member can be told from
        // one set to an empty text.
        request.requestId = "kept";
        EXPECT_EQ(opaque.Decode(request), c.decoded) << c.line;
        EXPECT_EQ(request.requestId, c.requestId) << c.line;
        if (c.trace != nullptr) {
            EXPECT_TRUE(Traced(c.trace)) << c.line;
        } else {
            EXPECT_FALSE(Traced("Failed to decode payload")) << c.line;
        }
    }
}

// The accepted range ends at 2^63 - 1, although the result type could hold twice as much.
TEST_F(PayloadReaderTest, Uint64TakesOnlyNonNegativeSignedRange) {
    QEX::RapidJsonPayloadReader reader(
        Parse(R"({"applicationData":{"zero":0,"max":9223372036854775807,"over":9223372036854775808,"neg":-1,)"
              R"("text":"5","real":5.0}})"));
    uint64_t value = 0;
    std::string error;
    EXPECT_TRUE(reader.GetUint64("zero", &value, &error));
    EXPECT_TRUE(reader.GetUint64("max", &value, &error));
    EXPECT_EQ(value, 9223372036854775807ULL);
    // "over" is 2^63, one past the limit. "text" and "real" hold a five in other JSON forms, and
    // neither is converted. All of them give the same message as a member that is absent.
    for (const char* name : {"over", "neg", "text", "real", "absent"}) {
        EXPECT_FALSE(reader.GetUint64(name, &value, &error)) << name;
        EXPECT_EQ(error, QEX::MissingMemberText(name));
    }
    std::string text;
    // The refusal works the other way too: a number is not turned into text.
    EXPECT_FALSE(reader.GetString("zero", &text, &error));
    EXPECT_EQ(error, "no value associated with [zero]");
}

}  // namespace payload_fields_test_local
