/*
 * Pins the byte layout, size limits and trace texts of the auto-configuration records, messages
 * and relay. The record and message tests compare serialised bytes and lengths with values worked
 * out by hand. The relay tests run CnfgRelay against a RecordingLink, which keeps what was sent in
 * each direction and what was traced, so a refusal shows as one trace line and no message sent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/central/cnfg/cnfg_msg.h"
#include "messages/central/cnfg/cnfg_records.h"
#include "messages/central/cnfg/cnfg_relay.h"
#include "platform/byte_order.h"

namespace cnfg {
namespace {

using Bytes = std::vector<uint8_t>;

// The vector is sized from GetLength first, because CopyBody is given no size to check against.
Bytes BodyOf(const CNFGBaseMSG& msg) {
    Bytes out(msg.GetLength());
    msg.CopyBody(out.data());
    return out;
}

// A record of any fixed size without texts, to fill a body to the byte.
class FixedRecord : public CNFGBaseTABLE {
  public:
    explicit FixedRecord(size_t bytes) : CNFGBaseTABLE(bytes, 0) {}
};

// A text costs 4 bytes even when unset, so a record is never shorter than its fixed part plus 4
// for each text.
TEST(AutoConfigRecordTest, LengthsCountEachTextAsItsFloatingForm) {
    AutoConfigAgent agent;
    EXPECT_EQ(agent.GetRecordLength(), 52u);  // 12 + 10 unset texts of 4
    AutoConfigSkillGroup group;
    group.SetText(0, "abc");
    EXPECT_EQ(group.GetRecordLength(), 60u);  // 32 + 8 + 5 x 4
    EXPECT_EQ(AutoConfigServiceMember().GetRecordLength(), 12u);
    EXPECT_EQ(AutoConfigSkillGroupMember().GetRecordLength(), 8u);
    EXPECT_EQ(AutoConfigService().GetRecordLength(), 24u + 5 * 4);
    // (length + 6) rounded down to a multiple of 4.
    struct {
        const char* text;
        uint32_t size;
    } cases[] = {{"", 4}, {"a", 4}, {"ab", 8}, {"abcde", 8}, {"abcdef", 12}, {"abcdefghij", 16}};
    for (const auto& c : cases) {
        AutoConfigRoute route;
        route.SetText(1, c.text);
        // 16 fixed bytes, 4 for the unset first text, then the text under test: "abcde" gives 5 +
        // 6 = 11, rounded down to 8, so 28 in all; "abcdef" gives 12 and so 32.
        EXPECT_EQ(route.GetRecordLength(), 16u + 4 + c.size) << c.text;
    }
}

TEST(AutoConfigRecordTest, SerialisedFormIsFixedPartThenFloatingStrings) {
    AutoConfigPeripheralMonitor monitor;
    monitor.Fixed()[0] = 0x11;
    monitor.Fixed()[11] = 0x22;
    monitor.SetText(0, "xy");
    monitor.SetText(1, "dropped");
    monitor.SetText(1, "");  // the empty text leaves it unset, as never set
    ASSERT_EQ(monitor.GetRecordLength(), 12u + 8 + 4);
    // The 0xEE fill exposes any byte that Serialize leaves unwritten: padding and unset texts must
    // be stored as zeros, not assumed to be zero already.
    Bytes out(monitor.GetRecordLength(), 0xEE);
    monitor.Serialize(out.data());
    const Bytes golden = {0x11, 0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0x22,  // fixed part
                          2,    0, 'x', 'y', 0, 0, 0, 0,                 // "xy": length, text, NUL, padding
                          0,    0, 0,   0};                              // unset
    EXPECT_EQ(out, golden);
    EXPECT_EQ(monitor.Text(1), nullptr);
    // The record has two texts, so index 2 is the first one out of range.
    EXPECT_FALSE(monitor.SetText(2, "no such text"));
}

TEST(CNFGMessageTest, ErrorTextTakesItsFloatingSize) {
    struct {
        int32_t type;
        const char* text;
        uint32_t length;
    } cases[] = {
        {GET_CONFIG_PERMISSION_RESP, "abcde", 24},   // 16 + 8
        {GET_CONFIG_PERMISSION_RESP, "abcdef", 28},  // 16 + 12
        {GET_CONFIG_PERMISSION_RESP, nullptr, 20},   // empty: 4 bytes
        {UPDATE_CONFIG_COMPLETE, "", 60},           {UPDATE_CONFIG_ABORT, "abc", 20},
        {GET_CONFIG_PERMISSION_IND, "ignored", 24},  // no ErrorText in this type
    };
    for (const auto& c : cases) {
        CNFGBaseMSG msg(c.type);
        msg.SetErrorText(c.text);
        // The other lengths are 56 + 4 for UPDATE_CONFIG_COMPLETE and 12 + 8 for
        // UPDATE_CONFIG_ABORT; GET_CONFIG_PERMISSION_IND stays at its 24 fixed bytes whatever text
        // is set.
        EXPECT_EQ(msg.GetLength(), c.length) << c.type << " " << (c.text ? c.text : "null");
    }
}

TEST(CNFGMessageTest, AbortBodyGolden) {
    CNFGMSGUpdateConfigAbort abort;
    abort.Set(CNFGField::PhysCtrlId, 0x0102);
    abort.Set(CNFGField::PeripheralID, 5000);
    abort.Set(CNFGField::Status, -2);
    abort.Set(CNFGField::TransactionID, 0x0A0B0C0D);
    abort.SetErrorText("bad");
    // In order: 0x0102, 5000 (0x1388) and -2 as 16-bit values, two zero bytes, the 32-bit
    // TransactionID at offset 8, then "bad" as length 3, its characters, a NUL and two bytes of
    // padding.
    const Bytes golden = {0x02, 0x01, 0x88, 0x13, 0xFE, 0xFF, 0,   0, 0x0D, 0x0C,
                          0x0B, 0x0A, 3,    0,    'b',  'a',  'd', 0, 0,    0};
    EXPECT_EQ(BodyOf(abort), golden);
    // The message's buffer begins with its type as a 32-bit word; the body follows it.
    EXPECT_EQ(platform::LoadU32(abort.GetBuffer()), 34u);
    // Copying again writes the same bytes: the floating part always follows the fixed body.
    EXPECT_EQ(BodyOf(abort), golden);
}

TEST(CNFGMessageTest, ReceivedErrorTextIsBoundedByItsLengthAndTheReceivedBytes) {
    struct {
        const char* name;
        Bytes tail;  // after the 12 fixed bytes of UPDATE_CONFIG_ABORT
        std::string text;
    } cases[] = {
        {"regular", {3, 0, 'a', 'b', 'c', 0, 0, 0}, "abc"},
        {"length beyond the received bytes, no NUL", {200, 0, 'a', 'b'}, "ab"},
        {"length shorter than the characters", {1, 0, 'a', 'b', 'c', 0}, "a"},
        {"length field cut off", {3}, ""},
        {"nothing after the fixed body", {}, ""},
    };
    for (const auto& c : cases) {
        // Twelve zero bytes just meet the minimum length for this type, so the cases differ only
        // in their tails.
        Bytes body(12, 0);
        body.insert(body.end(), c.tail.begin(), c.tail.end());
        auto msg = CNFGBaseMSG::Copy(UPDATE_CONFIG_ABORT, body.data(), body.size());
        ASSERT_TRUE(msg) << c.name;
        EXPECT_EQ(msg->GetErrorText(), c.text) << c.name;
        // The length follows the text that was kept, not the bytes received: the tail {1, 0, 'a',
        // 'b', 'c', 0} has 6 bytes but yields "a", which takes 4, so the message is 16 bytes long
        // instead of 18.
        EXPECT_EQ(msg->GetLength(), 12 + FloatingStringSize(c.text.size())) << c.name;
    }
    // A text filling a 4000-byte body without a NUL still leaves the copied body within 4000 bytes.
    Bytes full(kMaxBodySize, 'z');
    // The length field sits right after the 12 fixed bytes and claims 65535 characters, far more
    // than the body holds.
    platform::StoreU16(full.data() + 12, 0xFFFF);
    auto msg = CNFGBaseMSG::Copy(UPDATE_CONFIG_ABORT, full.data(), full.size());
    ASSERT_TRUE(msg);
    // Two bytes go to the length field and one is kept for the NUL, leaving 3985 characters; 3985
    // + 6 rounds down to 3988, which with the 12 fixed bytes makes exactly 4000.
    EXPECT_EQ(msg->GetErrorText().size(), kMaxBodySize - 12 - 3);
    EXPECT_EQ(msg->GetLength(), kMaxBodySize);
}

TEST(CNFGMessageTest, ReceivedBodiesOutsideTheirBoundsAreRefused) {
    // One zeroed buffer, a byte over the limit, serves all cases; each passes only the length it
    // needs.
    Bytes big(kMaxBodySize + 1, 0);
    struct {
        int32_t type;
        size_t length;
        const char* why;
    } cases[] = {
        {29, 16, "invalid CNFG message type"},
        {35, 16, "invalid CNFG message type"},
        {UPDATE_CONFIG_IND, kMaxBodySize + 1, "CNFG body above 4000 bytes"},
        {GET_CONFIG_PERMISSION_IND, 23, "CNFG body shorter than its fixed part"},
        {UPDATE_CONFIG_COMPLETE, 55, "CNFG body shorter than its fixed part"},
    };
    // Types 29 and 35 lie just outside the accepted 30 to 34, and lengths 23 and 55 are one byte
    // short of fixed bodies of 24 and 56.
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(CNFGBaseMSG::Copy(c.type, big.data(), c.length, &why)) << c.type;
        EXPECT_EQ(why, c.why);
        // Wrap takes the type from the word in front of the body, while its length argument counts
        // the body alone; it must refuse with the same reasons as Copy.
        Bytes buffer(4 + c.length, 0);
        platform::StoreU32(buffer.data(), static_cast<uint32_t>(c.type));
        EXPECT_FALSE(CNFGBaseMSG::Wrap(buffer.data(), c.length, &why)) << c.type;
        EXPECT_EQ(why, c.why);
    }
    // Exactly 4000 bytes is still accepted.
    EXPECT_TRUE(CNFGBaseMSG::Copy(UPDATE_CONFIG_IND, big.data(), kMaxBodySize));
}

TEST(CNFGMessageTest, WrappedMessageUsesTheCallersBufferInPlace) {
    // A type word and a body of 24 bytes: 16 fixed and 8 for the text "ok".
    Bytes buffer(4 + 24, 0);
    platform::StoreU32(buffer.data(), 31);
    // Offsets are counted from the body, after the type word: PeripheralID at 2, the text's length
    // at 16 and its characters at 18.
    platform::StoreU16(buffer.data() + 4 + 2, 7);
    platform::StoreU16(buffer.data() + 4 + 16, 2);
    // The count of 3 includes the NUL.
    std::memcpy(buffer.data() + 4 + 18, "ok", 3);
    {
        auto msg = CNFGBaseMSG::Wrap(buffer.data(), 24);
        ASSERT_TRUE(msg);
        EXPECT_FALSE(msg->OwnsBuffer());
        EXPECT_EQ(msg->GetBuffer(), buffer.data());
        EXPECT_EQ(msg->Get(CNFGField::PeripheralID), 7);
        EXPECT_EQ(msg->GetErrorText(), "ok");
        msg->Set(CNFGField::Status, 9);
    }  // the caller's buffer outlives the message and holds what was written through it
    EXPECT_EQ(platform::LoadU16(buffer.data() + 4 + 4), 9);
}

TEST(CNFGMessageTest, UpdateConfigIndFillsTheBodyToItsLastByte) {
    CNFGMSGUpdateConfigInd ind(77, 3, 1);
    EXPECT_EQ(ind.GetLength(), 16u);
    // The 16 fixed bytes leave room for 3984. One byte more is refused, and the refusal must
    // change neither the length nor NumTables.
    EXPECT_FALSE(ind.AddRecord(FixedRecord(3985)));
    EXPECT_EQ(ind.GetLength(), 16u);
    EXPECT_EQ(ind.Get(CNFGField::NumTables), 0);
    EXPECT_TRUE(ind.AddRecord(FixedRecord(3984)));
    EXPECT_EQ(ind.GetLength(), kMaxBodySize);
    // The body is full now, so even the 8-byte record is refused.
    EXPECT_FALSE(ind.AddRecord(AutoConfigSkillGroupMember()));

    ind.Set(CNFGField::Last, 1);
    // Restart drops the records and clears NumTables and Last, but keeps the three values given to
    // the constructor, so the same message can carry the next batch.
    ind.Restart();
    EXPECT_EQ(ind.GetLength(), 16u);
    EXPECT_EQ(ind.Get(CNFGField::NumTables), 0);
    EXPECT_EQ(ind.Get(CNFGField::Last), 0);
    EXPECT_EQ(ind.Get(CNFGField::TransactionID), 77);
    EXPECT_EQ(ind.Get(CNFGField::TableNumber), 3);
    EXPECT_EQ(ind.Get(CNFGField::ConfigOp), 1);

    AutoConfigSkillGroupMember member;
    member.Fixed()[0] = 0xAB;
    AutoConfigRoute route;
    route.SetText(0, "R1");
    ASSERT_TRUE(ind.AddRecord(member));
    ASSERT_TRUE(ind.AddRecord(route));
    Bytes body = BodyOf(ind);
    // 16 fixed bytes, 8 for the member, then the route: 16 fixed, 8 for "R1" and 4 for its unset
    // second text, 52 in all.
    ASSERT_EQ(body.size(), 16u + 8 + 16 + 8 + 4);
    EXPECT_EQ(platform::LoadU16(body.data() + 14), 2);  // NumTables
    EXPECT_EQ(body[16], 0xAB);
    // The records lie back to back, so the route's first text starts at offset 40 with its length,
    // and its characters at 42.
    EXPECT_EQ(body[16 + 8 + 16], 2);  // the route's first text
    EXPECT_EQ(body[16 + 8 + 16 + 2], 'R');
}

// The comparison is exact, so field order, line breaks, the six decimals of the sequence number
// and the space before the final line break in the first text all count.
TEST(CNFGMessageTest, PrintTextsGolden) {
    CNFGMSGGetConfigPermissionInd ind;
    ind.Set(CNFGField::PhysCtrlId, 4);
    ind.Set(CNFGField::PeripheralID, 5000);
    ind.Set(CNFGField::Version, 2);
    ind.Set(CNFGField::TransactionID, 11);
    ind.Set(CNFGField::SavedIDsID, 12);
    ind.SetConfigSequenceNumber(1.5);
    std::string text;
    ind.Print(text);
    EXPECT_EQ(
        text,
        "GET_CONFIG_PERMISSION_IND    PhysCtrlId=4\n"
        "    Version=2 TransactionID=11 PeripheralID=5000 ConfigSequenceNumber=1.500000 SavedIDsID=12 \n");

    CNFGMSGUpdateConfigComplete complete;
    complete.Set(CNFGField::Status, 1);
    complete.Set(CNFGField::LastPeripheralMonitorID, 21);
    complete.Set(CNFGField::LastRouteID, 25);
    complete.SetErrorText("done");
    text.clear();
    complete.Print(text);
    EXPECT_EQ(text,
              "UPDATE_CONFIG_COMPLETE    PhysCtrlId=0\n"
              "    Status=1 TransactionID=0 PeripheralID=0 LastPeripheralMonitorID=21\n"
              "    LastAgentSkillTargetID=0 LastSkillGroupSkillTargetID=0 LastServiceSkillTargetID=0 "
              "LastRouteID=25 LastPeripheralTargetID=0\n"
              "    ErrorText=done\n");

    // The constructor arguments are TransactionID, TableNumber and ConfigOp, in that order.
    CNFGMSGUpdateConfigInd update(3, 4, 2);
    text.clear();
    update.Print(text);
    EXPECT_EQ(text,
              "UPDATE_CONFIG_IND    PhysCtrlId=0\n"
              "    TransactionID=3 PeripheralID=0 ConfigOp=2 Last=0 TableNumber=4 NumTables=0 "
              "PreserveTempIDs=0\n");
}

// --- the relay

struct Sent {
    // The message type for entries in central, the peripheral id for entries in qtf.
    int32_t typeOrPeripheral;
    Bytes bytes;
};

// Copies the bytes of each message, since the relay sends from stack buffers that are gone once
// its call returns.
class RecordingLink : public CnfgRelayLink {
  public:
    void SendToCentral(int32_t type, const uint8_t* body, size_t length) override {
        central.push_back({type, Bytes(body, body + length)});
    }
    void SendToQtf(int32_t peripheralID, const uint8_t* body, size_t length) override {
        qtf.push_back({peripheralID, Bytes(body, body + length)});
    }
    void Trace(const char* line) override { traces.emplace_back(line); }
    std::vector<Sent> central, qtf;
    std::vector<std::string> traces;
};

class CnfgRelayTest : public ::testing::Test {
  protected:
    RecordingLink link;
    // Peripheral 5000 is the only configured one.
    CnfgRelay relay{link, [](int32_t id) { return id == 5000; }};
    // Each test gets a fresh fixture, so a test may switch tracing on without affecting the
    // others.
    CnfgRelaySettings settings{false, 42.0};

    // The QTF body after its peripheral id: the CNFG type and the body.
    static Bytes FromQtf(int32_t type, const Bytes& body) {
        Bytes message(4, 0);
        platform::StoreU32(message.data(), static_cast<uint32_t>(type));
        message.insert(message.end(), body.begin(), body.end());
        return message;
    }
    // A zeroed body with only PeripheralID set, at offset 2; length must be at least 4 to hold it.
    static Bytes Body(size_t length, uint16_t peripheralID) {
        Bytes body(length, 0);
        platform::StoreU16(body.data() + 2, peripheralID);
        return body;
    }
};

TEST_F(CnfgRelayTest, PermissionRequestGoesOnWithTheLastGoodSequenceNumber) {
    Bytes body = Body(24, 5000);
    body[8] = 0x31;                   // TransactionID
    std::memset(&body[16], 0x7F, 8);  // the QTF's sequence number, replaced
    Bytes message = FromQtf(30, body);
    message.resize(message.size() + 8, 0xCC);  // bytes past the fixed body are not relayed
    settings.traceMessages = true;
    ASSERT_TRUE(relay.FromQtf(5000, message.data(), message.size(), settings));
    ASSERT_EQ(link.central.size(), 1u);
    EXPECT_EQ(link.central[0].typeOrPeripheral, 30);
    // 24 bytes expected although 32 followed the type word: the appended 0xCC bytes must be gone.
    Bytes expected = Body(24, 5000);
    expected[8] = 0x31;
    const uint64_t bits = 0x4045000000000000ull;  // 42.0
    // The bits are the IEEE 754 double 42.0 from the fixture's settings, written over the 0x7F
    // bytes at offset 16.
    platform::StoreU64(expected.data() + 16, bits);
    EXPECT_EQ(link.central[0].bytes, expected);
    ASSERT_EQ(link.traces.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(link.traces[0].rfind("SendAutoConfigMessage: GET_CONFIG_PERMISSION_IND", 0), 0u);
}

TEST_F(CnfgRelayTest, UpdateBodiesAreRelayedWholeAndRefusedAbove4000Bytes) {
    Bytes body = Body(kMaxBodySize, 5000);
    // A marker in the last byte shows that the body was not cut short.
    body.back() = 0x5A;
    Bytes message = FromQtf(32, body);
    ASSERT_TRUE(relay.FromQtf(5000, message.data(), message.size(), settings));
    ASSERT_EQ(link.central.size(), 1u);
    EXPECT_EQ(link.central[0].bytes, body);

    body.push_back(0);
    message = FromQtf(32, body);
    EXPECT_FALSE(relay.FromQtf(5000, message.data(), message.size(), settings));
    // The count still stands at the first message. With message tracing off that one left no
    // trace, so the single line belongs to the refusal.
    EXPECT_EQ(link.central.size(), 1u);
    ASSERT_EQ(link.traces.size(), 1u);
    EXPECT_NE(link.traces[0].find("above 4000"), std::string::npos);
}

TEST_F(CnfgRelayTest, QtfMessagesThatCannotGoOnAreTracedAndDropped) {
    struct {
        const char* name;
        int32_t sender;
        Bytes message;
        const char* trace;
    } cases[] = {
        {"another peripheral's id", 5001, FromQtf(32, Body(16, 5000)),
         "for PeripheralID 5000 from the QTF of"},
        {"unknown type", 5000, FromQtf(35, Body(16, 5000)), "Invalid message type = 35"},
        {"short body", 5000, FromQtf(33, Body(40, 5000)), "shorter than its fixed part"},
        {"no type", 5000, Bytes{30, 0}, "without a type"},
    };
    // Each message fails a different check: sender 5001 does not match id 5000, type 35 is
    // unknown, 40 bytes are fewer than the 56 type 33 needs, and two bytes cannot hold a type.
    for (const auto& c : cases) {
        link.traces.clear();
        EXPECT_FALSE(relay.FromQtf(c.sender, c.message.data(), c.message.size(), settings)) << c.name;
        ASSERT_EQ(link.traces.size(), 1u) << c.name;
        EXPECT_NE(link.traces[0].find(c.trace), std::string::npos) << c.name << ": " << link.traces[0];
    }
    EXPECT_TRUE(link.central.empty());
}

TEST_F(CnfgRelayTest, AnswersGoToTheQtfFramedWithPeripheralAndType) {
    Bytes body = Body(16, 5000);
    body[12] = 9;  // ObjectLimit
    // "error" takes 5 + 6 = 11, rounded down to 8 bytes. The text is already in the form the relay
    // writes, so the body goes on unchanged.
    const Bytes text = {5, 0, 'e', 'r', 'r', 'o', 'r', 0};
    body.insert(body.end(), text.begin(), text.end());
    ASSERT_TRUE(relay.FromCentral(31, body.data(), body.size(), settings));
    ASSERT_EQ(link.qtf.size(), 1u);
    EXPECT_EQ(link.qtf[0].typeOrPeripheral, 5000);
    // 5000 is 0x1388, stored low byte first, followed by type 31.
    Bytes golden = {0x88, 0x13, 0, 0, 31, 0, 0, 0};
    golden.insert(golden.end(), body.begin(), body.end());
    EXPECT_EQ(link.qtf[0].bytes, golden);

    // An ErrorText whose length field runs past the received bytes goes on as the text that arrived.
    Bytes cut = Body(12, 5000);
    const Bytes ragged = {0xFF, 0xFF, 'n', 'o'};
    cut.insert(cut.end(), ragged.begin(), ragged.end());
    ASSERT_TRUE(relay.FromCentral(34, cut.data(), cut.size(), settings));
    Bytes expected = {0x88, 0x13, 0, 0, 34, 0, 0, 0};
    Bytes fixed = Body(12, 5000);
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    // The claimed 65535 characters shrink to the two that arrived, and the text is written anew
    // with its NUL and padding, so a 16-byte body goes out as 20.
    const Bytes floating = {2, 0, 'n', 'o', 0, 0, 0, 0};
    expected.insert(expected.end(), floating.begin(), floating.end());
    EXPECT_EQ(link.qtf[1].bytes, expected);
}

TEST_F(CnfgRelayTest, AnswersThatCannotGoOnAreTracedAndDropped) {
    struct {
        int32_t type;
        Bytes body;
        const char* trace;
    } cases[] = {
        {31, Body(20, 77), "ProcessICMsgs - GetConfigPermissionResp - Invalid peripheralID 77 specified"},
        {33, Body(60, 77), "ProcessICMsgs - UpdateConfigComplete - Invalid peripheralID 77 specified"},
        {34, Body(16, 77), "ProcessICMsgs - UpdateConfigAbort - Invalid peripheralID 77 specified"},
        {32, Body(16, 5000), "invalid CNFG message type 32"},
        {34, Body(kMaxBodySize + 1, 5000), "above 4000 bytes"},
    };
    // The first three bodies have a valid size, so only the unknown peripheral 77 stops them. Type
    // 32 travels only towards the central controller, and the last body is one byte too long.
    for (const auto& c : cases) {
        link.traces.clear();
        EXPECT_FALSE(relay.FromCentral(c.type, c.body.data(), c.body.size(), settings));
        ASSERT_EQ(link.traces.size(), 1u);
        EXPECT_NE(link.traces[0].find(c.trace), std::string::npos) << link.traces[0];
    }
    EXPECT_TRUE(link.qtf.empty());
}

}  // namespace
}  // namespace cnfg
