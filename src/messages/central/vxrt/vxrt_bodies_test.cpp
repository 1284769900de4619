// Body layouts and trace texts of every VXRT class, written from the interface's layouts: the padding
// left between the fields of each description, and per layout one message filled at hand-written
// offsets whose trace must read as the interface shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/ecc/ecc_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "platform/byte_order.h"

namespace vxrt {
namespace {

// The bytes of each body that no field covers (start, length), as the layouts leave them.
using Gaps = std::vector<std::pair<uint32_t, uint32_t>>;

std::map<int32_t, Gaps> ExpectedPadding() {
    // A gap usually sits where a field must start on a multiple of its size. In NEW_CALL the ten
    // 41-byte variables from 452 end at 862, and the ECC length follows at 864, which leaves {862,
    // 2}. A type without an entry is expected to have no gap.
    std::map<int32_t, Gaps> gaps = {
        {KQ_GRACEFUL_SHUTDOWN, {{10, 2}}},
        {NEW_CALL, {{295, 1}, {862, 2}, {3122, 2}, {3421, 3}, {3477, 1}}},
        {REQUEST_INSTRUCTION, {{271, 1}, {554, 2}}},
        {CONNECT, {{169, 3}, {1242, 2}, {3457, 3}, {3979, 1}, {3985, 3}}},
        {VRU_CONNECT, {{1162, 2}, {1242, 2}, {3807, 1}, {3818, 2}, {3861, 3}}},
        {SERVICE_UPDATE, {{18, 2}, {61, 3}}},
        {RUN_SCRIPT, {{862, 2}}},
        {SCRIPT_RESP, {{486, 2}}},
        {MICROAPP_CONTEXT, {{1070, 2}}},
        {MICROAPP_PLAY, {{1721, 3}}},
        {MICROAPP_PLAY_CONTINUE, {{3857, 3}}},
        {MICROAPP_RESULT, {{730, 2}}},
        {VRU_QUEUE_EVENT, {{42, 2}}},
        {ALTERNATE_CALL_REQ_IND, {{118, 2}}},
        {RECONNECT_CALL_REQ_IND, {{118, 2}}},
        {CONSULT_TRANSFER_REQ, {{118, 2}}},
        {CONFERENCE_CALL_REQ_IND, {{118, 2}}},
        {CONSULT_CONF, {{462, 2}}},
    };
    // Every DIALOG_FAIL event is DID, DIDRelSeqNo and an int16 reason code followed by 2 bytes of padding.
    for (uint32_t i = 0; i < 256; ++i) gaps[DIALOG_FAIL].push_back({30 + 12 * i, 2});
    return gaps;
}

// Marks each body byte with the field that claims it, then collects the unclaimed runs. An
// overlap, a field beyond the fixed length or an unlisted hole fails, so a changed description
// must be matched by a change in the expected padding.
TEST(VXRTBodies, EveryDescriptionCoversItsBodyExceptThePadding) {
    const std::map<int32_t, Gaps> padding = ExpectedPadding();
    for (int32_t type = kFirstVXRTType; type <= kLastVXRTType; ++type) {
        // The lookup is dereferenced unchecked, so it has to answer for every type number in the
        // range, including those without a create function, which are skipped next.
        const VXRTClassInfo& info = *FindVXRTClass(type);
        if (!info.create) continue;
        SCOPED_TRACE(info.name);
        // -1 means that no field has claimed the byte; any other number names the claimant.
        std::vector<int> owner(info.fixedLength, -1);
        auto cover = [&](const VXRTField& field, int id) {
            // A failed ASSERT leaves only the lambda, which is enough to keep the writes below
            // inside owner.
            ASSERT_LE(field.End(), info.fixedLength) << field.name;
            for (uint32_t e = 0; e < field.count; ++e) {
                for (uint32_t b = 0; b < field.width; ++b) {
                    // Elements are a stride apart but claim just their width, so arrays
                    // interleaved as records, like the 12-byte DIALOG_FAIL events, can share a
                    // region without counting as overlapping.
                    uint32_t at = field.offset + e * field.Stride() + b;
                    EXPECT_EQ(owner[at], -1) << field.name << " overlaps at " << at;
                    owner[at] = id;
                }
            }
        };
        // The common fields get numbers from 1000 up to stay distinct from the indices used for
        // the class's own fields.
        cover(common::RCID, 1000);
        cover(common::PID, 1001);
        // Classes without a dialog may start their own fields at offset 8, where the others hold
        // the DID.
        if (info.dialog) {
            cover(common::DID, 1002);
            cover(common::DIDRelSeqNo, 1003);
        }
        for (size_t i = 0; i < info.fields.size(); ++i) cover(*info.fields[i], static_cast<int>(i));
        Gaps gaps;
        for (uint32_t at = 0; at < info.fixedLength; ++at) {
            if (owner[at] != -1) continue;
            // Extends the last run when this byte follows it directly: 862 opens {862, 1}, and 863
            // equals 862 + 1, so the run becomes {862, 2}.
            if (!gaps.empty() && gaps.back().first + gaps.back().second == at) {
                ++gaps.back().second;
            } else {
                gaps.push_back({at, 1});
            }
        }
        // A type missing from the map is compared with an empty list, so a new hole cannot pass
        // unnoticed.
        auto expected = padding.find(type);
        EXPECT_EQ(gaps, expected == padding.end() ? Gaps{} : expected->second);
    }
}

// A received internal buffer filled at hand-written body offsets.
class Body {
  public:
    // The length is that of the body, with any variable part included; the 8 header bytes are
    // added here. The type goes to header offset 0 and the revision to 4, and RCID 5 and PID 6
    // fill the first two body words, which is why the expected traces start with them.
    Body(int32_t type, size_t length) : bytes(8 + length, 0) {
        platform::StoreU32(bytes.data(), static_cast<uint32_t>(type));
        platform::StoreU16(bytes.data() + 4, 0x1261);
        I32(0, 5).I32(4, 6);
    }
    // For classes with a dialog: DID 7 and sequence number 1. Other classes use offset 8 for a
    // field of their own, so their tests leave this call out.
    Body& Dialog() { return I32(8, 7).I32(12, 1); }
    Body& I32(size_t at, int32_t v) {
        platform::StoreU32(bytes.data() + 8 + at, static_cast<uint32_t>(v));
        return *this;
    }
    Body& I16(size_t at, int16_t v) {
        platform::StoreU16(bytes.data() + 8 + at, static_cast<uint16_t>(v));
        return *this;
    }
    Body& U8(size_t at, uint8_t v) {
        bytes[8 + at] = v;
        return *this;
    }
    // Copies the text with its NUL; the rest of the field is still zero from construction. The
    // caller must keep the text within the field and the buffer.
    Body& Str(size_t at, const std::string& text) {
        std::memcpy(bytes.data() + 8 + at, text.c_str(), text.size() + 1);
        return *this;
    }
    // A call-id set: PCID, RCID, Remote x 2 (int16), then DID, RemDID, Grp, Data, RtrData, CCID x 2.
    Body& Ids(size_t at, int16_t pcid) {
        // A set takes 36 bytes: four int16 values, then seven int32 words from offset 8. In
        // NEW_CALL the set at 40 therefore ends where the next begins, at 76. A set left all zero
        // is traced as {N/A}.
        I16(at, pcid).I16(at + 2, 2).I16(at + 4, 3).I16(at + 6, 4);
        const int32_t words[] = {0x10, 0x11, 12, 13, 14, 15, 255};
        for (int i = 0; i < 7; ++i) I32(at + 8 + 4 * i, words[i]);
        return *this;
    }
    // A media specifier of protocol 'D': type, format, text.
    Body& Data(size_t at, int32_t type, int32_t format, const std::string& text) {
        // The specifier is packed: its numbers follow the protocol byte directly, so a specifier
        // at 36 has its type at 37, its format at 41 and its text at 45.
        return U8(at, 'D').I32(at + 1, type).I32(at + 5, format).Str(at + 9, text);
    }
    // Writes the image size as an int32 and the image right behind it. With 864 as the argument,
    // the data starts at 868.
    Body& Ecc(size_t lengthAt, const ecc_test::Image& image) {
        I32(lengthAt, image.size());
        std::memcpy(bytes.data() + 8 + lengthAt + 4, image.data(), image.bytes.size());
        return *this;
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result. The message receives
    // a pointer to these bytes, and the tests keep the Body alive for as long as they use the
    // message.
    std::unique_ptr<VXRTBaseMSG> Wrap() {
        std::unique_ptr<VXRTBaseMSG> msg = WrapVXRTMessage(bytes.data(), bytes.size());
        EXPECT_NE(msg, nullptr);
        return msg;
    }
    // Starts with the header, hence the 8 added to each body offset in the setters.
    std::vector<uint8_t> bytes;
};

// The trace of a set written by Ids(at, 1). The text starts at the equals sign so that a test can
// put the name of the set in front. The last two words, 15 and 255, appear as eight hex digits.
const char kCallIds[] =
    "={PCID=1,RCID=2,Remote=3,4,DID=0x10,RemDID=0x11,Grp=12,Data=13,RtrData=14,CCID=x0000000f/x000000ff}";

std::string Printed(const VXRTBaseMSG& msg) {
    std::string text;
    msg.Print(text);
    return text;
}
// Asks for the long trace, which in these tests adds the peripheral variables and, when ECC data
// is present, the table of its values.
std::string Detailed(const VXRTBaseMSG& msg) {
    std::string text;
    msg.PrintDetail(text, 1, 1);
    return text;
}

class VXRTTraceTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        // The ECC configuration is reached through static calls and so is shared by the tests of
        // the process. It is emptied first and then given variable 4, "Lang", which the image
        // refers to; without it the expected table could not show the name.
        LnqTest::SetUp();
        ecc::ECCConfigManagement::DeleteAllVariables();
        ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(4, "Lang", 20, 0, 0), 0);
    }
    void TearDown() override {
        // Clears the shared configuration before the base fixture is torn down, the reverse of the
        // setup order.
        ecc::ECCConfigManagement::DeleteAllVariables();
        LnqTest::TearDown();
    }
    // Lists the ten variables as the long trace shows them, with PV1 and PV3 as the ones a test
    // can fill: Variables("a", "c") starts with " PV1=a PV2= PV3=c PV4=".
    static std::string Variables(const std::string& first = "", const std::string& third = "") {
        std::string text;
        for (int i = 1; i <= 10; ++i)
            text += " PV" + std::to_string(i) + "=" + (i == 1 ? first : i == 3 ? third : "");
        return text;
    }
    // The table expected for the image below: a heading, then one row per variable. Column widths
    // are part of the comparison.
    static constexpr char kContext[] =
        "\nName                           Type        Index    Value"
        "\nLang                           Scalar               fr";
    // The number 4 must match the variable registered in SetUp.
    const ecc_test::Image image = ecc_test::Image().Scalar(4, "fr");
};

TEST_F(VXRTTraceTest, NewCallNewAndFilled) {
    // A new message has defaults that differ from a zeroed buffer, such as QueueType=-1 and
    // MRDomainID=1. Optional parts, among them CallGUID, SIPHeader and UUI, are missing from its
    // trace.
    VXRTMSGNewCall fresh;
    fresh.SetRoutingClientAndPeripheralID(5, 6);
    fresh.SetDialogID(7, 1);
    const std::string head = "NEW_CALL  RCID=5 PID=6 DID=7 DIDRelSeq#=1";
    EXPECT_EQ(
        Printed(fresh),
        head +
            " GrpDelKey=0 PLQ(RtrDate=0,RtrCID=0) RCKSeq#=0 JVNCallID={N/A} KQCallID={N/A}"
            " OperationCode=CLASSIC OperationFlags=COOP_NONE CalledParty#= CallingParty#= CED="
            " MsgOrigin=0 RouteDevType=0 Originator= JVNCalledParty#= NetDelay=0 Priority=0 OrigType=0"
            " atVRU=F CLIDRestrict=F PrefAGSTID=0 MRDomainID=1 LegacyPreCallMsgEnabled=F CID=0, ServiceReq=0"
            " QueueType=-1 QueueID=0 OperationType=CLASSIC");
    // Without ECC data the long trace adds the variables and no table.
    EXPECT_EQ(Detailed(fresh), Printed(fresh) + Variables());

    Body body(NEW_CALL, 3488);
    body.Dialog().I32(16, 11).I32(20, 20260101).I32(24, 99).I32(28, 3).I32(32, 2).I32(36, 1).Ids(40, 1);
    // The call-id set after this one, at 76, is left zero, so the trace must show one set in full
    // and KQCallID as {N/A}.
    body.I16(112, 4).I16(114, 1).Str(116, "5551000").Str(157, "5552000").Str(198, "42");
    // Both bytes are traced in hex without a prefix: 0x1f becomes 1f and 0xa becomes a.
    body.U8(239, 0x1f).U8(240, 0xa).Str(241, "orig").Str(254, "777");
    body.I32(296, 5).I32(300, 6).I32(304, 7).I32(308, 1).I32(312, 0).I32(316, 3).Str(320, "uui");
    // Variables are 41 bytes apart, so 452 + 82 is the third, PV3. The gap at PV2 shows that an
    // empty variable keeps its place in the trace.
    body.Str(452, "a").Str(452 + 82, "c").Ecc(864, image);
    body.I32(2868, 8).I32(2872, 9).Str(2876, "guid").Str(2909, "pk").Str(3089, "trk").I32(3124, 12);
    body.Str(3128, "sip").I32(3424, 1).I32(3428, 2).I32(3432, 3).Str(3436, "ccai").I16(3478, 5);
    std::unique_ptr<VXRTBaseMSG> msg = body.Wrap();
    const std::string filled =
        head + " GrpDelKey=11 PLQ(RtrDate=20260101,RtrCID=99) RCKSeq#=3 JVNCallID" + kCallIds +
        " KQCallID={N/A} OperationCode=RONA OperationFlags=COOP_DROP"
        " CalledParty#=5551000 CallingParty#=5552000 CED=42 MsgOrigin=1f RouteDevType=a Originator=orig"
        " JVNCalledParty#=777 NetDelay=5 Priority=6 OrigType=7 atVRU=T CLIDRestrict=F"
        " PrefAGSTID=8 MRDomainID=2 LegacyPreCallMsgEnabled=T CID=9, ServiceReq=1 QueueType=2 QueueID=3"
        " CCAIConfigParam=ccai OperationType=CONSULT_RONA CallGUID=guid LocationParam(PKID=pk,Name=)"
        " PstnTrkGrp(ID=trk,Chann#=12) SIPHeader=sip UUI(Type=3)=uui";
    EXPECT_EQ(Printed(*msg), filled);
    EXPECT_EQ(Detailed(*msg), filled + Variables("a", "c") + kContext);
    // The getter counts from 0 while the trace counts from 1: index 2 is PV3.
    EXPECT_EQ(static_cast<VXRTMSGNewCall&>(*msg).GetPeripheralVariable(2), "c");
    // A channel without a trunk group id still shows the trunk group.
    Body channelOnly(NEW_CALL, 3488);
    // Channel 0 counts as a value: the new message above prints no trunk group at all, while a
    // received 0 brings out the group with an empty ID.
    channelOnly.I32(3124, 0).I32(3428, -1);
    EXPECT_NE(Printed(*channelOnly.Wrap()).find(" PstnTrkGrp(ID=,Chann#=0)"), std::string::npos);
}

TEST_F(VXRTTraceTest, ConnectAndVRUConnect) {
    Body body(CONNECT, 4000);
    body.Dialog().I32(16, 31).I32(20, 0).I32(24, 20260101).I32(28, 99).I32(32, -1).I32(36, 2).I32(40, 5001);
    body.I32(44, 6001)
        .I32(52, 7001)
        .Str(56, "8000")
        .Str(89, "app2")
        .Str(129, "corr")
        .I32(172, 1)
        .Str(176, "u");
    // Label types are 4 bytes apart from 312 and label texts 48 bytes apart from 352. Entries 0
    // and 2 are filled; entry 1 has type 0 and must not appear in the trace.
    body.I32(308, 3).I32(312, 1).Str(352, "label0").I32(312 + 8, 3).Str(352 + 96, "label2");
    // 832 + 41 is PV2. The ECC length at 1332 and 2000 bytes of data end at 3336, where the
    // billing text starts.
    body.Str(832 + 41, "pv2")
        .I32(1244, 4)
        .Ids(1284, 1)
        .I16(1320, 1)
        .I16(1322, 0)
        .I32(1324, 1)
        .Ecc(1332, image);
    body.Str(3336, "bill").Str(3417, "agent").Str(3468, "g").Str(3630, "site").Str(3937, "whisper");
    body.I32(3980, 9).U8(3984, 1).I32(3988, 44).I32(3992, 55).I32(3996, 66);
    std::unique_ptr<VXRTBaseMSG> msg = body.Wrap();
    const std::string connect =
        "CONNECT  RCID=5 PID=6 DID=7 DIDRelSeq#=1 PLQ(RtrDate=20260101,RtrCID=99) RCKSeq#=2 ErrorCode=0"
        " TRTargetID=-1 CorrID=corr EventSel=3 SvcType=4 JVNCallID={N/A} KQCallID" +
        std::string(kCallIds) +
        " OperationCode=BLIND_TRANSFER OperationFlags=COOP_NONE NetworkTransferEnabled=T ECCPayloadID=55"
        " InvokeID=66 Label(Type=1)=label0 Label(Type=3)=label2 VRUBillingData=bill"
        " JVNCalledParty#=8000 SGSTID=5001 PQID=44 SvcSTID=6001 AGSTID=7001 AGInfo=agent, MRDID=9 "
        "Interruptible=1"
        " ApplicationString2=app2 CallGUID=g LocationParam(PKID=,Name=site) UUI(Type=1)=u "
        "WhisperAnnounce=whisper";
    EXPECT_EQ(Printed(*msg), connect);
    EXPECT_EQ(Detailed(*msg), connect + " PV1= PV2=pv2 PV3= PV4= PV5= PV6= PV7= PV8= PV9= PV10=" + kContext);
    auto& typed = static_cast<VXRTMSGConnect&>(*msg);
    EXPECT_EQ(typed.GetLabel(2), "label2");
    // There are ten label entries, since (352 - 312) / 4 = 10, so index 10 is just past the end
    // and yields an empty text.
    EXPECT_EQ(typed.GetLabel(10), "");
    // RouteID is not part of the trace, so it is read directly.
    EXPECT_EQ(typed.GetInt(connect::RouteID), 31);

    // The fixed part ends at 3864; the 6 bytes behind it are three int16 agent services, matching
    // the count of 3 stored at 3816.
    Body vru(VRU_CONNECT, 3864 + 6);
    vru.Dialog().I32(24, 1).I32(28, 2).I32(36, 3).I32(20, 4).I32(32, 5).Str(52, "c").I32(228, 6).I32(1164, 7);
    vru.I16(1240, 2).I32(1244, 0).I32(232, 9).Str(272, "L").I32(3808, 10).I32(3812, 11);
    // A negative service number must keep its sign, and 300 would not fit in one byte.
    vru.I16(3816, 3).Str(3820, "cc").I16(3864, 7).I16(3866, -2).I16(3868, 300);
    vru.Str(3256, "jvn").I32(40, 12).I32(44, 13).I32(48, 14);
    std::unique_ptr<VXRTBaseMSG> v = vru.Wrap();
    EXPECT_EQ(Printed(*v),
              "VRU_CONNECT  RCID=5 PID=6 DID=7 DIDRelSeq#=1 PLQ(RtrDate=1,RtrCID=2) RCKSeq#=3 ErrorCode=4"
              " TRTargetID=5 CorrID=c EventSel=6 SvcType=7 JVNCallID={N/A} KQCallID={N/A}"
              " OperationCode=CONSULT  NetworkTransferEnabled=F ECCPayloadID=10 InvokeID=11 Label(Type=9)=L"
              " NumAgentEnabledServices=3 CCAIConfigParam=cc AgentServices=[7,-2,300]"
              " JVNCalledParty#=jvn SGSTID=12  SvcSTID=13 AGSTID=14 ");
    // The variable length is given in bytes, not in services: 3 x 2 = 6.
    EXPECT_EQ(v->GetVariableLength(), 6);
}

TEST_F(VXRTTraceTest, ServiceUpdateRequestInstructionRerouteAndCallGap) {
    Body none(SERVICE_UPDATE, 64);
    // With a count of 0 the trace leaves out the configuration text, even though the buffer holds
    // one.
    none.Dialog().Str(20, "hidden");
    EXPECT_EQ(Printed(*none.Wrap()),
              "SERVICE_UPDATE RCID=5 PID=6 DID=7 DIDRelSeq#=1 NumAgentEnabledServices=0");
    // Two int16 services follow the 64 fixed bytes. A count above 0 also brings the configuration
    // text into the trace.
    Body two(SERVICE_UPDATE, 64 + 4);
    two.Dialog().I16(16, 2).Str(20, "cfg").I16(64, 1).I16(66, 2);
    EXPECT_EQ(Printed(*two.Wrap()),
              "SERVICE_UPDATE RCID=5 PID=6 DID=7 DIDRelSeq#=1 NumAgentEnabledServices=2 CCAIConfigParam=cfg"
              " AgentServices=[1,2]");

    Body ri(REQUEST_INSTRUCTION, 816);
    // The call-id set at 272 is filled on purpose although the trace of this class does not show
    // it.
    ri.Dialog().I32(16, 2).Str(20, "corr").Str(60, "100").Str(100, "200").Str(140, "uui").Ids(272, 1);
    ri.Str(308, "guid").Str(341, "pk").Str(470, "nm").Str(521, "t").I32(556, 3).Str(560, "sip");
    EXPECT_EQ(
        Printed(*ri.Wrap()),
        "REQUEST_INSTRUCTION  RCID=5 PID=6 DID=7 DIDRelSeq#=1 CorrID=corr CalledParty#=100 CallingParty#=200"
        " CallGUID=guid LocationParam(PKID=pk,Name=nm) PstnTrkGrp(ID=t,Chann#=3) SIPHeader=sip"
        " UUI(Type=2)=uui");
    VXRTMSGRequestInstr fresh;
    // The field is 40 bytes wide, so a 45-character text is cut to 39 and its NUL.
    fresh.SetCorrelationID(std::string(45, 'k'));
    EXPECT_EQ(fresh.GetText(request_instruction::CorrID), std::string(39, 'k'));

    Body rr(REROUTE_REQ, 24);
    // The dialog words are filled, yet the trace of REROUTE_REQ goes from PID straight to its own
    // fields.
    rr.Dialog().I32(16, 8).I32(20, 9);
    EXPECT_EQ(Printed(*rr.Wrap()), "REROUTE_REQ  RCID=5 PID=6 GrpDelKey=8 Reason=9");

    Body gap(CALL_GAP, 80);
    gap.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I32(28, 4).I32(32, 5).I32(36, 1).Str(40, "5550");
    EXPECT_EQ(
        Printed(*gap.Wrap()),
        "CALL_GAP  RCID=5 PID=6 DID=7 DIDRelSeq#=1 GrpDelKey=1 Reason=2 Duration=3 Interval=4 Priority=5"
        " DialogueEnds=1 CalledParty#=5550");
}

TEST_F(VXRTTraceTest, ScriptMessages) {
    Body rs(RUN_SCRIPT, 3108);
    rs.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I32(28, 4).I32(32, 5).Str(36, "jvn").Str(76, "sid");
    rs.Str(116, "cfg")
        .Str(372, "ani")
        .Str(412, "ced")
        .Str(452, "p1")
        .Ecc(864, image)
        .I32(2868, 6)
        .Str(2872, "u");
    rs.Str(3004, "guid").I32(3104, 30);
    std::unique_ptr<VXRTBaseMSG> run = rs.Wrap();
    const std::string runText =
        "RUN_SCRIPT  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=1 PLQ(RtrDate=2,RtrCID=3) RCKSeq#=4"
        " CallTypeID=5 JVNCalledParty#=jvn ScriptID=sid ScriptConfig=cfg CallingParty#=ani CED=ced "
        "CallGUID=guid"
        " UUI(Type=6)=u";
    EXPECT_EQ(Printed(*run), runText + " EstimatedWaitTime=30");
    // The variables come before EstimatedWaitTime and the ECC table after it, so the long trace is
    // not simply the short one with an addition.
    EXPECT_EQ(Detailed(*run), runText + Variables("p1") + " EstimatedWaitTime=30" + kContext);
    // One byte longer than the ten 41-byte variables. Index 409 must be overwritten with zero and
    // index 410 must still hold 0xAA, which fixes the copied length at exactly 410.
    std::vector<uint8_t> variables(411, 0xAA);
    static_cast<VXRTMSGRunScript&>(*run).CopyPeripheralVariables(variables.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(variables.data())), "p1");
    EXPECT_EQ(variables[409], 0);
    EXPECT_EQ(variables[410], 0xAA);

    Body resp(SCRIPT_RESP, 2492);
    // Variables start at 76 here, so 76 + 82 is again PV3. No ECC data is set, and the trace ends
    // after PV10.
    resp.Dialog().I32(16, 1).I32(20, -3).Str(36, "99").Str(76 + 82, "p3");
    EXPECT_EQ(
        Detailed(*resp.Wrap()),
        "SCRIPT_RESP  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=1 ResultCode=-3 CED=99" + Variables("", "p3"));

    Body ctx(MICROAPP_CONTEXT, 1072);
    // The texts lie directly behind one another, with widths of 11 and 256: 24 + 11 = 35, 35 + 256
    // = 291, 291 + 256 = 547, 547 + 11 = 558 and 558 + 256 = 814.
    ctx.Dialog().I32(16, 20260101).I32(20, 9).Str(24, "EUR").Str(35, "cust").Str(291, "ms").Str(547, "fr_FR");
    ctx.Str(558, "sys").Str(814, "app");
    EXPECT_EQ(
        Printed(*ctx.Wrap()),
        "MICROAPP_CONTEXT  RCID=5 PID=6 DID=7 DIDRelSeq#=1 DateOfCall=20260101 RtrCID=9 Currency=EUR"
        " CustomerID=cust MediaServerSet=ms Locale=fr_FR SystemMediaLibrary=sys ApplicationMediaLibrary=app");

    Body play(MICROAPP_PLAY, 3728);
    play.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I32(28, 1).I32(32, 0).Data(36, 3, 1, "hello.wav");
    // Specifiers take 255 bytes, so the second starts at 36 + 255. For protocol 'F' one library
    // byte lies between the protocol and the text, hence the + 2; it is 0 here.
    play.U8(36 + 255, 'F').Str(36 + 255 + 2, "a.wav");
    std::string specifiers =
        "Media Specifier: Protocol=DATA: Type=3 Format=1 'hello.wav'\n"
        "Media Specifier: Protocol=FILE: Library=  'a.wav'\n";
    // The other three of the five specifiers are untouched, and a protocol byte of 0 is traced as
    // NULL.
    for (int i = 0; i < 3; ++i) specifiers += "Media Specifier: Protocol=NULL\n";
    EXPECT_EQ(Printed(*play.Wrap()),
              "MICROAPP_PLAY  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=1 DateOfCall=2 RtrCID=3 BargeIn=Y"
              " Continued=N\n" +
                  specifiers);

    Body more(MICROAPP_PLAY_CONTINUE, 3860);
    // Specifier 14 is the last of fifteen; it ends at 32 + 15 x 255 = 3857, just before the
    // padding. A 'T' specifier has its text directly behind the protocol byte.
    more.Dialog().I32(28, 1).U8(32 + 14 * 255, 'T').Str(32 + 14 * 255 + 1, "last");
    std::string continued = Printed(*more.Wrap());
    // A search with rfind limited to position 0 succeeds only at the very start, so it tests for a
    // prefix.
    EXPECT_EQ(
        continued.rfind("MICROAPP_PLAY_CONTINUE  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=0 DateOfCall=0"
                        " RtrCID=0 Continued=Y\n",
                        0),
        0u);
    size_t count = 0;
    // Counts the specifiers in the trace; empty ones must be listed too, which makes fifteen with
    // just the last one filled.
    for (size_t at = continued.find("Media Specifier"); at != std::string::npos;
         at = continued.find("Media Specifier", at + 1))
        ++count;
    EXPECT_EQ(count, 15u);
    EXPECT_NE(continued.find("Protocol=TEXT: 'last'\n"), std::string::npos);

    Body collect(MICROAPP_COLLECT_DATA, 3284);
    collect.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I32(28, 0x23).I32(32, 1).I32(36, 0).I32(40, 4).I32(44,
                                                                                                         5);
    // The trace does not follow body order: the lengths at 56 and 60 are printed before the values
    // at 28 to 52. The three prompts start at 105, 360 and 615, the last of them left empty.
    collect.I32(48, 6).I32(52, 7).I32(56, 8).I32(60, 9).Str(64, "digits").Data(105, 1, 2, "p.wav");
    collect.U8(360, 'T').Str(361, "again").Ecc(1280, image);
    EXPECT_EQ(Detailed(*collect.Wrap()),
              "MICROAPP_COLLECT_DATA  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=1 DateOfCall=2 RtrCID=3"
              " MinLength=8 MaxLength=9 DTMFTerminationKey=0x23 BargeIn=Y ASR=N ASRGrammar='digits'"
              " NoEntryTimeout=4 InterdigitTimeout=5 NumOfNoEntryTries=6 NumOfInvalidEntryTries=7\n"
              "Initial Prompt=Media Specifier: Protocol=DATA: Type=1 Format=2 'p.wav'\n"
              "Timeout Prompt=Media Specifier: Protocol=TEXT: 'again'\n"
              "Invalid Prompt=Media Specifier: Protocol=NULL\n" +
                  Variables() + kContext);

    Body menu(MICROAPP_MENU, 3272);
    menu.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I32(28, 4).I32(32, 5).I32(36, 6).I32(40, 0x3FF).I32(44, 0);
    // The prompts start at 93, 348 and 603, so the filled one is the third. For 'H', as for 'F',
    // the text begins two bytes in.
    menu.I32(48, 1).Str(52, "yesno").U8(603, 'H').Str(605, "http://x");
    EXPECT_EQ(Printed(*menu.Wrap()),
              "MICROAPP_MENU  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=1 DateOfCall=2 RtrCID=3"
              " DTMFMenuKeys=0x3FF BargeIn=N ASR=Y ASRGrammar='yesno'"
              " NoEntryTimeout=4 NumOfNoEntryTries=5 NumOfInvalidEntryTries=6\n"
              "Initial Prompt=Media Specifier: Protocol=NULL\n"
              "Timeout Prompt=Media Specifier: Protocol=NULL\n"
              "Invalid Prompt=Media Specifier: Protocol=HTTP: Library=  'http://x'\n");

    Body result(MICROAPP_RESULT, 2736);
    // The "p" at 320 is the first peripheral variable, which the short trace must not show.
    result.Dialog().I32(16, 1).I32(20, 12).Str(24, "1234").Str(64, "no input").Str(320, "p");
    EXPECT_EQ(Printed(*result.Wrap()),
              "MICROAPP_RESULT  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=1 MicroappErrorCode=12 CED=1234"
              " MicroappErrorText='no input'");
}

TEST_F(VXRTTraceTest, OutcomeAndQueueingMessages) {
    VXRTMSGDialogFail fail;
    fail.SetRoutingClientAndPeripheralID(5, 6);
    // The last argument is the index of the event, and 1 reports success. The trace afterwards
    // shows values a new message brings along: failure type 2, one event, and -1 for the router's
    // date, call and sequence numbers.
    EXPECT_EQ(fail.SetEvent(70, 2, 9, 0), 1);
    EXPECT_EQ(Printed(fail),
              "DIALOG_FAIL  RCID=5 PID=6 FailureType=2 NumOfEvents=1 RtrDate=-1 RtrCID=-1 RCKSeq#=-1"
              " DID=70 DIDRelSeqNo=2 ReasonCode=9");

    Body report(CALL_EVENT_REPORT, 32);
    report.Dialog().I32(16, 1).I32(20, 2).I32(24, 1).I32(28, 4);
    EXPECT_EQ(Printed(*report.Wrap()),
              "CALL_EVENT_REPORT  RCID=5 PID=6 DID=7 DIDRelSeq#=1 LabelIndex=1 Event=2 DialogEnds=1 Cause=4");
    Body error(DIALOG_ERROR_CONF, 24);
    error.Dialog().I32(16, 3).I32(20, 4);
    EXPECT_EQ(Printed(*error.Wrap()),
              "DIALOG_ERROR_CONF  RCID=5 PID=6 DID=7 DIDRelSeq#=1 InvokeID=3 ErrorCode=4");
    Body release(RELEASE_IND, 36);
    // The 99 at offset 20 is stored in the message but has no place in the trace.
    release.Dialog().I32(16, 16).I32(20, 99);
    EXPECT_EQ(Printed(*release.Wrap()), "RELEASE_IND  RCID=5 PID=6 DID=7 DIDRelSeq#=1 Cause=16");
    Body terminate(TERMINATE_DIALOG_REQ, 24);
    // The dialog words are filled here as well, but the trace shows just InvokeID and Reason.
    terminate.Dialog().I32(16, 3).I32(20, 4);
    EXPECT_EQ(Printed(*terminate.Wrap()), "TERMINATE_DIALOG_REQ RCID=5 PID=6 InvokeID=3 Reason=4");
    // A new response differs from a zeroed buffer: its last three values start at -1.
    VXRTMSGTerminateDialogueResp terminated;
    EXPECT_EQ(Printed(terminated),
              "TERMINATE_DIALOG_RESP RCID=0 PID=0 InvokeID=0 Status=0 RtrDate=-1 RtrCID=-1 RCKSeq#=-1");
    Body service(VRU_QUEUE_SERVICE, 80);
    service.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I32(28, 4).I32(32, 5);
    EXPECT_EQ(
        Printed(*service.Wrap()),
        "VRU_QUEUE_SERVICE  RCID=5 PID=6 DID=7 DIDRelSeq#=1 RtrDate=1 RtrCID=2 RCKSeq#=3 STID=4 RouteID=5");
    Body taskReq(GET_QUEUED_TASK_REQ, 36);
    // The DID of the header appears as DialogId after InvokeId in this class, not in the usual
    // place behind PID.
    taskReq.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I32(28, 4).I32(32, 5);
    EXPECT_EQ(Printed(*taskReq.Wrap()),
              "GET_QUEUED_TASK_REQ RCID=5 PID=6 InvokeId=1 DialogId=7 QueueType=2 QueueID=3 PreferredAgent=4"
              " ServiceRequested=5");
    Body taskResp(GET_QUEUED_TASK_RESP, 28);
    taskResp.Dialog().I32(16, 1).I32(20, 2);
    EXPECT_EQ(Printed(*taskResp.Wrap()), "GET_QUEUED_TASK_RESP RCID=5 PID=6InvokeId=1 DialogId=7 Reason=2");
}

TEST_F(VXRTTraceTest, CountedListsStopAtTheirCapacity) {
    // VRU_QUEUE_EVENT: 25 queued, 20 points.
    Body queue(VRU_QUEUE_EVENT, 124);
    // The stored count of 25 is traced as received, while the points stop at the 20 that fit: 44 +
    // 20 x 4 = 124, the body length.
    queue.Dialog().I32(16, 1).I32(20, 2).I32(24, 3).I16(40, 25);
    for (int i = 0; i < 20; ++i) queue.I32(44 + 4 * i, 100 + i);
    std::unique_ptr<VXRTBaseMSG> q = queue.Wrap();
    std::string expected =
        "VRU_QUEUE_EVENT  RCID=5 PID=6 DID=7 DIDRelSeq#=1 Event=1 Info=2 CallTypeID=3 NumQueued=25";
    for (int i = 0; i < 20; ++i)
        expected += " QueuePoint[" + std::to_string(i) + "]=" + std::to_string(100 + i);
    EXPECT_EQ(Printed(*q), expected);
    // The starting value of -9 makes it visible whether a call wrote to the variable. The refused
    // index 20 must leave 119 from the call before.
    int32_t point = -9;
    auto& typedQueue = static_cast<VXRTMSGVRUQueueEvent&>(*q);
    EXPECT_EQ(typedQueue.GetQueuePoint(19, point), 1);
    EXPECT_EQ(point, 119);
    EXPECT_EQ(typedQueue.GetQueuePoint(20, point), 0);
    EXPECT_EQ(point, 119);

    // DIALOG_FAIL: a count past 256 clamps; an index past the count answers 0 and changes nothing.
    Body fails(DIALOG_FAIL, 3104);
    // Fills the last of the 256 events, at 20 + 12 x 255 = 3080. A count of 100000 taken at its
    // word would lead far past the 3104-byte body.
    fails.I32(8, 2).I32(12, 100000).I32(20 + 12 * 255, 77).I32(24 + 12 * 255, 78).I16(28 + 12 * 255, -4);
    std::unique_ptr<VXRTBaseMSG> f = fails.Wrap();
    auto& typedFail = static_cast<VXRTMSGDialogFail&>(*f);
    int32_t did = -1, seq = -1, reason = -1;
    EXPECT_EQ(typedFail.GetEvent(255, did, seq, reason), 1);
    EXPECT_EQ(did, 77);
    EXPECT_EQ(seq, 78);
    EXPECT_EQ(reason, -4);
    EXPECT_EQ(typedFail.GetEvent(256, did, seq, reason), 0);
    EXPECT_EQ(typedFail.GetEvent(-1, did, seq, reason), 0);
    EXPECT_EQ(did, 77);
    std::string failText = Printed(*f);
    EXPECT_NE(failText.find(" DID=77 DIDRelSeqNo=78 ReasonCode=-4"), std::string::npos);
    // The search resumes after the reason of event 255 and must find no further event.
    EXPECT_EQ(failText.find("ReasonCode", failText.find("ReasonCode=-4") + 1), std::string::npos);
    VXRTMSGDialogFail one;
    // Index 1 is free in the array but lies past the count of 1, so SetEvent must refuse it. The
    // saved copy proves that the refusal changes no byte of the body.
    const std::vector<uint8_t> before(one.GetBody(), one.GetBody() + one.GetFixedLength());
    EXPECT_EQ(one.SetEvent(1, 2, 3, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(one.GetBody(), one.GetBody() + one.GetFixedLength()), before);

    // ACTIVITY_TEST_REQ and _RESP: a new one has a count of 1 and an all-zero first entry.
    VXRTMSGActivityTestReq req;
    // did and seq still hold 77 and 78 from the earlier calls, so the zeros show that the getter
    // wrote them.
    EXPECT_EQ(req.GetRequest(0, did, seq), 1);
    EXPECT_EQ(did, 0);
    EXPECT_EQ(seq, 0);
    EXPECT_EQ(req.GetRequest(1, did, seq), 0);
    // The count has to be raised first, because an index is checked against it and request 1 lies
    // beyond the initial count of 1.
    req.SetNumOfRequests(2);
    EXPECT_EQ(req.SetRequest(1, 11, 12), 1);
    EXPECT_EQ(Printed(req),
              "ACTIVITY_TEST_REQ  RCID=0 PID=0 NumOfRequests=2 DID=0 DIDRelSeqNo=0 DID=11 DIDRelSeqNo=12");
    // A setter clamps too: 1000 is stored as 256, the capacity of the list.
    req.SetNumOfRequests(1000);
    EXPECT_EQ(req.GetInt(activity_test_req::NumOfRequests), 256);
    VXRTMSGActivityTestResp resp;
    int32_t active = -1;
    EXPECT_EQ(resp.GetResponse(0, did, seq, active), 1);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(resp.SetResponse(0, 4, 5, 1), 1);
    EXPECT_EQ(Printed(resp),
              "ACTIVITY_TEST_RESP  RCID=0 PID=0  NumOfResponses=1\n DID=4 DIDRelSeqNo=5 Active=1");
    // The body holds 12 bytes and 256 entries of 12 bytes, 3084 in total, so a count of 300 must
    // yield 256 traced entries.
    Body bigResp(ACTIVITY_TEST_RESP, 3084);
    bigResp.I32(8, 300);
    std::string respText = Printed(*bigResp.Wrap());
    size_t entries = 0;
    for (size_t at = respText.find(" Active="); at != std::string::npos;
         at = respText.find(" Active=", at + 1))
        ++entries;
    EXPECT_EQ(entries, 256u);

    // KQ_GRACEFUL_SHUTDOWN: 0 peripherals traces no PID; 40 clamps to 32.
    VXRTMSGKQGracefulShutdownInd shutdown;
    shutdown.SetNumPeripherals(0);
    EXPECT_EQ(Printed(shutdown), "KQ_GRACEFUL_SHUTDOWN  RCID=0 PID=0 NumPeripherals=0");
    int32_t pid = -1;
    EXPECT_EQ(shutdown.GetPeripheral(0, pid), 0);
    Body many(KQ_GRACEFUL_SHUTDOWN, 140);
    // The int16 count of 40 exceeds the 32 PIDs that fit from offset 12 to the end at 140. Index
    // 31 is therefore the last one readable.
    many.I16(8, 40);
    for (int i = 0; i < 32; ++i) many.I32(12 + 4 * i, 5000 + i);
    std::unique_ptr<VXRTBaseMSG> m = many.Wrap();
    EXPECT_EQ(static_cast<VXRTMSGKQGracefulShutdownInd&>(*m).GetPeripheral(31, pid), 1);
    EXPECT_EQ(pid, 5031);
    EXPECT_EQ(static_cast<VXRTMSGKQGracefulShutdownInd&>(*m).GetPeripheral(32, pid), 0);
    std::string shutdownText = Printed(*m);
    EXPECT_NE(shutdownText.find(" PID=5031"), std::string::npos);
    EXPECT_EQ(shutdownText.find(" PID=5032"), std::string::npos);
}

TEST_F(VXRTTraceTest, ControlMessages) {
    // The control messages have no dialog, so their own data starts at offset 8, where other
    // classes keep the DID.
    Body deviant(RC_DEVIANT_MSG_RCVD, 12);
    deviant.I32(8, 99);
    EXPECT_EQ(Printed(*deviant.Wrap()), "RC_DEVIANT_MSG_RCVD  RCID=5 PID=6 MsgType=99");
    Body disabled(ROUTING_DISABLED_EVENT, 12);
    disabled.I32(8, 3);
    EXPECT_EQ(Printed(*disabled.Wrap()), "ROUTING_DISABLED_EVENT RCID=5 PID=6 Reason=3");
    Body result(KQ_GRACEFUL_SHUTDOWN_RESPONSE, 12);
    result.I32(8, -1);
    std::unique_ptr<VXRTBaseMSG> r = result.Wrap();
    EXPECT_EQ(Printed(*r), "KQ_GRACEFUL_SHUTDOWN_RESPONSE  RCID=5 PID=6 Result=-1");
    EXPECT_EQ(static_cast<VXRTMSGKQGracefulShutdownResp&>(*r).GetResult(), -1);
    Body begin(BEGIN_RC_RESP, 12);
    begin.I32(8, 1);
    std::unique_ptr<VXRTBaseMSG> b = begin.Wrap();
    EXPECT_EQ(Printed(*b), "BEGIN_RC_RESP  RCID=5 PID=6");
    // The trace of BEGIN_RC_RESP ends after PID; the state is reachable through the field alone.
    EXPECT_EQ(b->GetInt(begin_rc_resp::State), 1);

    // VXRT_METERS: counter i holds 1000 + i; NetRing (offset 164) follows NetBsy (offset 160).
    Body meters(VXRT_METERS, 336);
    // The 82 counters fill the body from 8 to 336. Distinct values let the test tell apart
    // counters whose order in the trace differs from their order in the body.
    for (int i = 0; i < 82; ++i) meters.I32(8 + 4 * i, 1000 + i);
    std::string text = Printed(*meters.Wrap());
    // Gives the number stored at a body offset: 160 leads to 1000 + 152 / 4 = 1038 and 164 to
    // 1039.
    auto value = [](int offset) { return std::to_string(1000 + (offset - 8) / 4); };
    EXPECT_NE(text.find(" Dest=" + value(144) + " Ann=" + value(148) + " PerQ=" + value(152) +
                        " RtrQ=" + value(156) + " NetBsy=" + value(160) + " NetRing=" + value(164) +
                        " PostQuery=" + value(168)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" ConsultConf=" + value(76) + " CallHeldEvent=" + value(80) +
                        " RetrievedEvent=" + value(100) + " ConferencedEvent=" + value(132)),
              std::string::npos);
    EXPECT_NE(text.find(" ConfCallReq=" + value(124) + "  ConfCallConf=" + value(128)), std::string::npos);
    EXPECT_NE(text.find("-Congestion Control Meters- RR=" + value(244) + " HCL=" + value(248) +
                        " CD=" + value(252)),
              std::string::npos);
    // The twenty buckets run from 256 to 332, so the second row starts at 256 + 10 x 4 = 296.
    EXPECT_NE(text.find(" Buckets(00-09): " + value(256) + " " + value(260)), std::string::npos);
    EXPECT_NE(text.find(" Buckets(10-19): " + value(296)), std::string::npos);
    // Every counter has four digits, 1000 to 1081, so the last four characters are the whole final
    // number, 1081.
    EXPECT_EQ(text.substr(text.size() - 4), value(332));
    EXPECT_EQ(text.rfind("VXRT_METERS  RCID=5 PID=6 MSG Type Counters: NewCID=1000 ReqInst=1001", 0), 0u);
}

TEST_F(VXRTTraceTest, NetworkCallControlMessages) {
    Body req(CONSULT_TRANSFER_REQ, 120);
    // The same offset has different meanings by class: the set at 8 is the active JVN call here,
    // although KQCallID is printed first, whereas in DROP_CONNECTION_CONF it is the KQ call.
    req.Ids(8, 1).I16(116, 3);
    EXPECT_EQ(Printed(*req.Wrap()),
              std::string("CONSULT_TRANSFER_REQ  RCID=5 PID=6 KQCallID={N/A} JVNActiveCallID") + kCallIds +
                  " JVNHeldCallID={N/A} OperationFlags=3");
    Body conf(DROP_CONNECTION_CONF, 52);
    conf.Ids(8, 1).I32(44, 2).I32(48, 1);
    EXPECT_EQ(Printed(*conf.Wrap()), std::string("DROP_CONNECTION_CONF  RCID=5 PID=6 KQCallID") + kCallIds +
                                         " ErrorCode=2 CooperationCode=1");
    Body held(CALL_HELD_EVENT_IND, 80);
    // The set at 8 is left empty and the one at 44 filled, which would reveal the two being
    // exchanged.
    held.Ids(44, 1);
    EXPECT_EQ(Printed(*held.Wrap()),
              std::string("CALL_HELD_EVENT_IND  RCID=5 PID=6 KQCallID={N/A} JVNCallID") + kCallIds);
    Body cleared(CONNECTION_CLEARED_EVENT, 84);
    cleared.I32(80, 22);
    EXPECT_EQ(Printed(*cleared.Wrap()),
              "CONNECTION_CLEARED_EVENT  RCID=5 PID=6 KQCallID={N/A} JVNCallID={N/A} EventCause=22");
    Body transfer(TRANSFER_EVENT, 124);
    // The third set, at 80, is the result call; it ends at 116, where ConnState starts.
    transfer.Ids(80, 1).I32(116, 3).I32(120, 4);
    EXPECT_EQ(Printed(*transfer.Wrap()), std::string("TRANSFER_EVENT  RCID=5 PID=6 KQActiveCallID={N/A}"
                                                     " KQHeldCallID={N/A} JVNResultCallID") +
                                             kCallIds + " ConnState=3 Cause=4");
    Body failed(CALL_FAILED_EVENT_IND, 52);
    failed.I32(44, 1).I32(48, 2);
    EXPECT_EQ(Printed(*failed.Wrap()),
              "CALL_FAILED_EVENT_IND  RCID=5 PID=6 KQCallID={N/A} ConnState=1 Cause=2");

    Body blind(BLIND_TRANSFER_CONF, 2612);
    // CooperationCode is an int16 at 60 and traced in hex, so 26 reads 0x1a. The variables begin
    // right behind it at 62 and end at 472, where the ECC length needs no padding.
    blind.Ids(8, 1)
        .I32(44, 20260101)
        .I32(48, 9)
        .I32(52, 10)
        .I32(56, 0)
        .I16(60, 26)
        .Str(62, "b1")
        .Ecc(472, image);
    blind.I32(2476, 2).Str(2480, "uu");
    std::unique_ptr<VXRTBaseMSG> b = blind.Wrap();
    const std::string blindText =
        std::string("BLIND_TRANSFER_CONF  RCID=5 PID=6 KQCallID") + kCallIds +
        " PLQ(RtrDate=20260101,RtrCID=9) TRTargetID=10 ErrorCode=0 CooperationCode=0x1a"
        " UUI(Type=2)=uu";
    EXPECT_EQ(Printed(*b), blindText);
    EXPECT_EQ(Detailed(*b), blindText + Variables("b1") + kContext);
    EXPECT_EQ(static_cast<VXRTMSGBlindTransferConf&>(*b).GetUUI(), "uu");

    Body consult(CONSULT_CONF, 2604);
    // Here the code is an int32 and traced in decimal, so the same 26 stays 26.
    consult.I32(44, 1).I32(48, 26).I32(2468, 2).Str(2472, "cu");
    EXPECT_EQ(Printed(*consult.Wrap()),
              "CONSULT_CONF  RCID=5 PID=6 KQCallID={N/A} ErrorCode=1 CooperationCode=26  UUI(Type=2)=cu");
}

TEST_F(VXRTTraceTest, PiecesAreCutAtTheirBuffer) {
    // CALL_GAP formats into 80-byte pieces: a 39-character called number is cut with its piece.
    Body gap(CALL_GAP, 80);
    // The label takes 14 characters and the number 39, together 53, so it comes out whole at the
    // end of the trace.
    gap.Str(40, std::string(39, '9'));
    std::string text = Printed(*gap.Wrap());
    EXPECT_EQ(text.substr(text.find(" CalledParty#=")), " CalledParty#=" + std::string(39, '9'));
    // REQUEST_INSTRUCTION's first piece holds three 39-character texts: cut at 79 characters.
    Body ri(REQUEST_INSTRUCTION, 816);
    ri.Str(20, std::string(39, 'a')).Str(60, std::string(39, 'b')).Str(100, std::string(39, 'c'));
    std::string riText = Printed(*ri.Wrap());
    // The first label and text take 8 + 39 = 47 characters and the second label 14 more, 61 in
    // total. That leaves 18 of the b's before the cut at 79.
    std::string piece = " CorrID=" + std::string(39, 'a') + " CalledParty#=" + std::string(39, 'b');
    EXPECT_EQ(riText.substr(riText.find(" CorrID="), 79), piece.substr(0, 79));
    // Works because no other part of this trace contains a lowercase c.
    EXPECT_EQ(riText.find(std::string(1, 'c')), std::string::npos);
    // A text field that arrives without its NUL is read within its width.
    Body unterminated(CALL_GAP, 80);
    // Fills the field to its last byte, which is also the last byte of the body, so a search for a
    // NUL that ignored the width would leave the buffer.
    std::memset(unterminated.bytes.data() + 8 + 40, 'x', 40);
    std::unique_ptr<VXRTBaseMSG> u = unterminated.Wrap();
    EXPECT_EQ(u->GetText(call_gap::CalledParty), std::string(40, 'x'));
}

TEST_F(VXRTTraceTest, SendDialogFailBuildsOneEventForTheQTF) {
    struct Link : VXRTPeripheralLink {
        // Copies what the test needs while the call runs, since the message is handed over by
        // reference and belongs to the sender. The vector must have its full size before CopyBody
        // writes into it.
        void SendVXRTToQTF(const VXRTBaseMSG& msg) override {
            body.resize(static_cast<size_t>(msg.GetFixedLength()));
            msg.CopyBody(body.data());
            type = msg.GetType();
            revision = msg.GetRevision();
        }
        std::vector<uint8_t> body;
        int32_t type = 0;
        uint16_t revision = 0;
    } link;
    SendVXRTDialogFail(link, 5, 6, 70, 2, 9);
    EXPECT_EQ(link.type, DIALOG_FAIL);
    EXPECT_EQ(link.revision, 0x1261);
    // Ends the test on a wrong length, as the reads below reach up to offset 3092.
    ASSERT_EQ(link.body.size(), 3104u);
    const uint8_t* b = link.body.data();
    EXPECT_EQ(platform::LoadU32(b), 5u);
    EXPECT_EQ(platform::LoadU32(b + 4), 6u);
    EXPECT_EQ(platform::LoadU32(b + 8), 2u);
    EXPECT_EQ(platform::LoadU32(b + 12), 1u);
    EXPECT_EQ(platform::LoadU32(b + 20), 70u);
    EXPECT_EQ(platform::LoadU32(b + 24), 2u);
    EXPECT_EQ(platform::LoadU16(b + 28), 9u);
    // The 256 events of 12 bytes from offset 20 end at 3092; the word there must still hold the -1
    // of a new message.
    EXPECT_EQ(platform::LoadU32(b + 3092), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vxrt
