/*
 * Turns a WZU message into lines of text and hands them to a WZUTraceSink. PrintWZUPDMessage
 * writes a heading and then chooses by type number: table updates and half-hour messages are
 * walked with WZUMsg, while the other types are read at fixed offsets through Body or print just a
 * name. Pre-call bodies also carry strings after their fixed part, which StringReader must take in
 * order. PrintHHMessage lays out one half-hour record in two columns from a field table. Refusals
 * by the reader go to the same sink through SinkReporter, so they appear among the printed lines.
 */
#include "messages/central/wzu_trace/wzu_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_layouts.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"

namespace {

class LnqSink : public WZUTraceSink {
  public:
    // The text goes in as an argument, not as the format, so a percent sign inside a received
    // string is printed as it is.
    void Line(const char* text) override { LNQTraceMessage("%s", text); }
};

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format and the values start at 3.
void Out(WZUTraceSink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Out(WZUTraceSink& sink, const char* format, ...) {
    // A longer line is cut to 1023 characters; vsnprintf still ends it with a NUL.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sink.Line(line);
}

// Fixed fields of a received body: zero past its length.
struct Body {
    const uint8_t* bytes;
    uint32_t length;

    // A field that is only partly inside the body also reads as 0: with a length of 10, I32(8)
    // would need 12 bytes and gives 0.
    int32_t I32(uint32_t at) const {
        return at + 4 <= length ? static_cast<int32_t>(platform::LoadU32(bytes + at)) : 0;
    }
    // Widened without a sign, so 0xFFFF prints as 65535 and not as -1.
    int32_t U16(uint32_t at) const { return at + 2 <= length ? platform::LoadU16(bytes + at) : 0; }
    int32_t U8(uint32_t at) const { return at + 1 <= length ? bytes[at] : 0; }
};

// The floating strings and the length-prefixed context block of a pre-call body, read in order; a string
// that runs past the body reads as empty and ends the reading.
class StringReader {
  public:
    // Keeps a reference to the body, which therefore has to outlive the reader.
    StringReader(const Body& body, uint32_t at) : m_Body(body), m_At(at) {}

    std::string Next() {
        if (m_At + 2 > m_Body.length) return End();
        const uint32_t length = platform::LoadU16(m_Body.bytes + m_At);
        // Rounds 2 + length + 1 up to a multiple of 4. A length of 1 takes (1 + 6) & ~3 = 4 bytes,
        // a length of 3 takes 8.
        const uint32_t size = (length + 6) & ~3u;  // length, characters, NUL, padding
        // Only the characters must lie inside the body. If the NUL or padding is missing at the
        // very end, m_At moves past the length and the next read ends by its own check.
        if (m_At + 2 + length > m_Body.length) return End();
        const auto* chars = reinterpret_cast<const char*>(m_Body.bytes + m_At + 2);
        // The text stops at the first NUL within the stated length, while the position still moves
        // by the full stored size.
        std::string text(chars, strnlen(chars, length));
        m_At += size;
        return text;
    }
    // The context block: uint32 length, the bytes, padding to a multiple of 4 → its length.
    int32_t Block() {
        if (m_At + 4 > m_Body.length) {
            End();
            return 0;
        }
        const uint32_t length = platform::LoadU32(m_Body.bytes + m_At);
        // Compared by subtraction so that a huge length cannot wrap round; the check above
        // guarantees that m_At + 4 is not beyond the body.
        if (length > m_Body.length - m_At - 4) {
            End();
            // The stated length is returned even though the block is cut short, so the trace still
            // shows what the message claimed.
            return static_cast<int32_t>(length);
        }
        // A block of 5 bytes moves the position by 4 + 8 = 12.
        m_At += 4 + ((length + 3) & ~3u);
        return static_cast<int32_t>(length);
    }

  private:
    std::string End() {
        // Standing at the end makes each later Next or Block fail its first check, so one bad
        // length is not followed by strings read from the wrong place.
        m_At = m_Body.length;
        return {};
    }
    const Body& m_Body;
    uint32_t m_At;
};

bool From(uint16_t revision, uint16_t minimum) {
    // The two arguments change places here: the reader's function takes the minimum first.
    return WZUMsg::IsRevisionAtLeast(minimum, revision);
}

// Hears the reader's refusals: they go to the trace, and tell a message cut short from one that ended.
class SinkReporter : public WZUReporter {
  public:
    explicit SinkReporter(WZUTraceSink& sink) : m_Sink(sink) {}
    void Refused(const char* text) override {
        // Stays set once raised, so a reporter serves one message; PrintWZUPDMessage makes a new
        // one for each call.
        refused = true;
        m_Sink.Line(text);
    }
    bool refused = false;

  private:
    WZUTraceSink& m_Sink;
};

void PrintElements(WZUMsg& msg, const SinkReporter& reporter, WZUTraceSink& sink) {
    int table = 0;
    bool endShown = false;
    int32_t recordId = 0;
    // Lies outside the 32-bit range, so the first record gets its heading whatever its id is, 0
    // and -1 included.
    int64_t printed = INT64_MIN;
    WZUElement element;
    while (msg.ReadNextUpdateElement(&table, &recordId, &element) == 1) {
        if (element.id == kWZUEndOfRecord) {
            Out(sink, "----- EOR -----");
            continue;
        }
        if (element.id == kWZUEndOfTable) {
            Out(sink, "----- EOT -----");
            endShown = true;
            continue;
        }
        // The heading appears only when the id changes. An EOR does not reset `printed`, so two
        // records in a row with the same id share one heading.
        if (recordId != printed) {
            Out(sink, "     %s RecordID = %10d", WZUTableTypeName(table), recordId);
            printed = recordId;
        }
        int count = 0;
        // Tables without an element list get no name line, but the value below is still printed.
        if (GetWZUElements(table, &count) != nullptr)
            Out(sink, "          %s ", ElementTypeToString(table, element.id));
        // 3 is the string type; the other types are printed as numbers.
        if (element.valueType == 3) {
            Out(sink, "   = %s", element.text);
        } else {
            Out(sink, "   = %10d", element.value);
        }
    }
    // The reader takes an EOT where a record would start as the end of the table without handing it out.
    if (!endShown && !reporter.refused) Out(sink, "----- EOT -----");
}

void PrintHalfHours(WZUMsg& msg, WZUTraceSink& sink) {
    const uint32_t dt = msg.GetDateTime();
    // The time is packed as in MS-DOS: from the top, 7 bits of year since 1980, 4 of month, 5 of
    // day, 5 of hour, 6 of minute and 5 of seconds halved. Adding 80 gives years since 1900, so
    // 0x586573C5 prints as 03/05/124 14:30:10.
    Out(sink, "     TABLE_TYPE = %s INTERVAL_TIME = %02d/%02d/%d  %02d:%02d:%02d Interval = %d",
        WZUTableTypeName(msg.GetHHTableType()), static_cast<int>((dt >> 21) & 0xF),
        static_cast<int>((dt >> 16) & 0x1F), static_cast<int>((dt >> 25) & 0x7F) + 80,
        static_cast<int>((dt >> 11) & 0x1F), static_cast<int>((dt >> 5) & 0x3F),
        static_cast<int>(dt & 0x1F) * 2, msg.GetIntervalMinutes());
    uint8_t record[1024];
    int table = 0;
    for (;;) {
        // Set again for each record, because the call receives the buffer size through it and
        // leaves the size of the record there.
        int size = sizeof record;
        if (msg.ReadNextHHRecord(&table, record, &size) != 1) break;
        PrintHHMessage(table, record, static_cast<size_t>(size), sink);
    }
}

// Type 41 has one fixed layout whatever the revision; type 32 grew with the revisions, so its
// offsets are worked out first and the fields are then read relative to them. The `variables` flag
// affects only the printing of the peripheral variables, not the reading.
void PrintPreCall(int type, const Body& b, uint16_t revision, bool variables, WZUTraceSink& sink) {
    const bool legacy = type == 41;
    // The form: where the route fields start, the strings start, and which optional fields it has.
    const bool jvn = legacy || From(revision, 0x10E);
    // The JVN fields fill bytes 4 to 31 when present and push the route fields from 4 to 32.
    uint32_t route = jvn ? 32 : 4;
    uint32_t strings = 32;
    // The newest revision is tested first because From is a minimum test: with 0x10D at the top,
    // all later revisions would stop there and get 40. The offsets follow from the fixed fields:
    // at 0x10D the route fields start at 4 and run for 28 bytes, and two skill group ids of 4
    // bytes each bring the strings to 40. At 0x10E the JVN fields add 28 more, which gives 68.
    if (legacy) {
        strings = 80;
    } else if (From(revision, 0x111)) {
        strings = 88;
    } else if (From(revision, 0x110)) {
        strings = 84;
    } else if (From(revision, 0x10F)) {
        strings = 80;
    } else if (From(revision, 0x10E)) {
        strings = 68;
    } else if (From(revision, 0x10D)) {
        strings = 40;
    }
    const int32_t peripheral = b.U16(0);
    if (legacy) {
        Out(sink, "PeripheralID = %5d RouteID = %10d RouteCrossRefID = %10d", peripheral, b.I32(32),
            b.I32(36));
    } else {
        // Sits between the PLQ call id and the sequence number; type 41 does not have it, so its
        // sequence number follows directly at 48.
        const uint32_t target = route + 16;
        Out(sink, "PeripheralID = %5d RouteID = %10d RouteCrossRefID = %10d NetworkTargetID =%10d ",
            peripheral, b.I32(route), b.I32(route + 4), b.I32(target));
    }
    // PLQ call id, sequence number and delay-queue time.
    const uint32_t plq = route + 8;
    const uint32_t seq = legacy ? 48 : route + 20;
    const int32_t delayQ = b.I32(seq + 4);
    // The 16-bit value at 84 is printed as SkillGroupDelayQTime only from 0x114 on, as earlier
    // revisions use those bytes differently.
    if (!legacy && From(revision, 0x114)) {
        Out(sink,
            "PLQCallID = %10d %10d RouterCallKeySequenceNumber = %5d DelayQTime = %5d SkillGroupDelayQTime = "
            "%5d",
            b.I32(plq), b.I32(plq + 4), b.I32(seq), delayQ, b.U16(84));
    } else {
        Out(sink, "PLQCallID = %10d %10d RouterCallKeySequenceNumber = %5d DelayQTime = %5d", b.I32(plq),
            b.I32(plq + 4), b.I32(seq), delayQ);
    }
    const uint32_t skillGroup = seq + 8;
    if (legacy || From(revision, 0x110)) {
        const int32_t mrd = b.I32(legacy ? 72 : 76);
        if (!legacy && From(revision, 0x114)) {
            // From 0x114 the 32-bit DelayRouterTime stands at 80 with a 16-bit field behind it at
            // 84. Revisions 0x111 to 0x113 use the same six bytes the other way round, a 16-bit
            // ThresholdTime at 80 and DelayRouterTime at 82, so the two branches must not be
            // merged.
            Out(sink,
                "SkillGroupSkillTargetID = %5d AgentSkillTargetID = %5d MediaRoutingDomainID = %5d "
                "DelayRouterTime = "
                "%5d",
                b.I32(skillGroup), b.I32(skillGroup + 4), mrd, b.I32(80));
        } else if (!legacy && From(revision, 0x111)) {
            Out(sink,
                "SkillGroupSkillTargetID = %5d AgentSkillTargetID = %5d MediaRoutingDomainID = %5d "
                "DelayRouterTime = "
                "%5d ThresholdTime = %5d",
                b.I32(skillGroup), b.I32(skillGroup + 4), mrd, b.I32(82), b.U16(80));
        } else {
            Out(sink, "SkillGroupSkillTargetID = %5d AgentSkillTargetID = %5d MediaRoutingDomainID = %5d",
                b.I32(skillGroup), b.I32(skillGroup + 4), mrd);
        }
    } else if (From(revision, 0x10D)) {
        // Reached by 0x10D to 0x10F, which print no media routing domain. Below 0x10D this offset
        // would be 4 + 20 + 8 = 32, where the strings already start, so nothing is printed.
        Out(sink, "SkillGroupSkillTargetID = %5d AgentSkillTargetID = %5d", b.I32(skillGroup),
            b.I32(skillGroup + 4));
    }
    if (jvn) {
        // The remote side and the dialog fields are shown only when both local ids are set. A body
        // too short to hold them reads as 0 and takes the short form.
        if (b.U16(4) != 0 && b.U16(6) != 0) {
            Out(sink, "JVN_PhysCtrlrID = %5d JVN_RCID = %5d JVN_RemotePhysCtrlrID = %5d JVN_RemoteRCID = %5d",
                b.U16(4), b.U16(6), b.U16(8), b.U16(10));
            Out(sink,
                "JVN_DialogID = %10d JVN_RemoteDialogID = %10d JVN_GrpDelKey = %10d JVN_Data = %10d "
                "JVN_RouterPrivateData = %10d",
                b.I32(12), b.I32(16), b.I32(20), b.I32(24), b.I32(28));
        } else {
            Out(sink, "JVN_PhysCtrlrID = %5d JVN_RCID = %5d", b.U16(4), b.U16(6));
        }
    }
    StringReader read(b, strings);
    // Each string is read in its own declarator because these run from left to right. Calling Next
    // inside the arguments of Out would leave the order open and could swap the strings.
    const std::string dialed = read.Next(), ani = read.Next(), ced = read.Next(), digits = read.Next();
    Out(sink, "DialedNumber = %s ANI = %s CED = %s CustomerDBProvidedDigits = %s", dialed.c_str(),
        ani.c_str(), ced.c_str(), digits.c_str());
    std::string pv[10];
    // All ten are read even when they are not to be printed, since the context block can only be
    // found by passing over them.
    for (std::string& v : pv) v = read.Next();
    if (variables) {
        Out(sink, "PeripheralVar1 = %s", pv[0].c_str());
        Out(sink, "PeripheralVar2 = %s PeripheralVar3 = %s PeripheralVar4 = %s PeripheralVar5 = %s",
            pv[1].c_str(), pv[2].c_str(), pv[3].c_str(), pv[4].c_str());
        Out(sink,
            "PeripheralVar6 = %s PeripheralVar7 = %s PeripheralVar8 = %s PeripheralVar9 = %s PeripheralVar10 "
            "= %s",
            pv[5].c_str(), pv[6].c_str(), pv[7].c_str(), pv[8].c_str(), pv[9].c_str());
    }
    const int32_t ecc = read.Block();
    if (ecc != 0) Out(sink, "ECCSize = %d", ecc);
    if (jvn) {
        // These strings follow the context block, so Block must have run before them; type 41 has
        // one more at the end.
        const std::string connection = read.Next(), called = read.Next();
        if (legacy) {
            const std::string selected = read.Next();
            Out(sink, "JVN_ConnectionID = %s JVN_CalledPartyNumber = %s RouteSelected = %s",
                connection.c_str(), called.c_str(), selected.c_str());
        } else {
            Out(sink, "JVN_ConnectionID = %s JVN_CalledPartyNumber = %s", connection.c_str(), called.c_str());
        }
    }
}

}  // namespace

WZUTraceSink& DefaultWZUTraceSink() {
    // Made on the first call and kept until the program ends, so the returned reference can be
    // stored.
    static LnqSink sink;
    return sink;
}

void PrintWZUPDMessage(int type, uint32_t messageLength, const uint8_t* body, uint16_t revision,
                       bool tracePeripheralVariables, WZUTraceSink& sink) {
    // With length 0 each fixed field reads as 0, so a null body still gives the usual lines
    // without being touched.
    if (body == nullptr) messageLength = 0;
    SinkReporter reporter(sink);
    // The reader reports to the sink at once, so a refusal made while opening appears above the
    // heading line.
    WZUMsg msg{&reporter};
    // Only the types the reader opens are given to it; the others leave it idle (length 0, id 65535).
    const bool readable = type == 10 || type == 11 || type == 13 || type == 18 || type == 24 || type == 25 ||
                          type == 27 || type == 36;
    const bool opened = readable && body != nullptr && msg.Open(revision, body, messageLength, type) != 0;
    // Written before the type is checked, so an invalid type gets a heading as well. Length and id
    // come from the opened reader, not from the caller's length; when nothing was opened they show
    // as 0 and 65535.
    Out(sink, "WZUMsg %s: Rev = 0x%.4x mLen = %10d perifID = %10d", WZUPDMsgName(type), revision,
        opened ? static_cast<int>(msg.GetMsgLength()) : 0, opened ? msg.GetPeripheralID() : 65535);
    // 37 and 38 lie inside the range but have no case below. A new type needs both a case and a
    // place within this test, otherwise it is reported as invalid.
    if (type < 4 || type > 41 || type == 37 || type == 38) {
        Out(sink, "Invalid WZU Peripheral Data Message specified %d.", type);
        return;
    }
    const Body b{body, messageLength};
    switch (type) {
        case 10:
        case 11:
        case 24:
        case 25:
            // When opening failed, the heading and any refusal are all that is printed.
            if (opened) PrintElements(msg, reporter, sink);
            return;
        case 13:
        case 27:
        case 36:
            if (opened) PrintHalfHours(msg, sink);
            return;
        case 12:
            Out(sink, "TableUpdateSyncCompleteInd");
            return;
        case 18:
            // This type is opened just for the length and id in the heading; its contents are not
            // listed.
            Out(sink, "TableUpdatePassthruInd");
            return;
        case 19:
            Out(sink, "HHTableUpdateCompleteInd");
            return;
        case 26:
            Out(sink, "CtrlrTableUpdateSyncCompleteInd");
            return;
        case 28:
            Out(sink, "CtrlrHHTableUpdateCompleteInd");
            return;
        case 29:
            Out(sink, "AgentStateTraceInd");
            return;
        case 30:
            Out(sink, "AgentLogoutInd");
            return;
        case 31:
            Out(sink, "AgentSkillGroupLogoutInd");
            return;
        case 4:
            Out(sink, "PeripheralID = %10d", b.U16(0));
            return;
        case 5:
            Out(sink, "PeripheralID = %10d ActivateState = %10d", b.U16(0), b.U8(2));
            return;
        case 6:
        case 7:
            Out(sink, "PeripheralID = %10d ", b.U16(0));
            return;
        case 8:
            Out(sink, "PeripheralID = %10d NumTables = %10d", b.U16(0), b.U8(2));
            return;
        case 9:
            Out(sink, "PeripheralID = %10d ErrorCode = %10d", b.U16(0), b.U16(2));
            return;
        case 14:
            Out(sink, "PeripheralID = %10d MsgType = %10d", b.U16(0), b.U16(2));
            return;
        case 15:
            // The transaction id follows the 16-bit controller id directly, at offset 2; types 20
            // and 21 have it at 4.
            Out(sink, "GetSystemTimeReq PhysicalControllerID = %10d TransactionID = %10d", b.U16(0),
                b.I32(2));
            return;
        case 16:
            Out(sink, "GetSystemTimeResp PhysicalControllerID = %10d TransactionID = %10d DateTime = 0x%x",
                b.U16(0), b.I32(2), static_cast<unsigned>(b.I32(6)));
            return;
        case 17:
            Out(sink, "PeripheralID=%10d NumRecords=%10d", b.U16(0), b.I32(4));
            return;
        case 20:
            Out(sink, "GetPeripheralTempIDReq PhysicalControllerID = %10d TransactionID = %10d", b.U16(0),
                b.I32(4));
            return;
        case 21:
            Out(sink, "GetPeripheralTempIDResp PhysicalControllerID = %10d TransactionID = %10d", b.U16(0),
                b.I32(4));
            Out(sink, "     FirstTempID = %11d LastTempID = %11d", b.I32(8), b.I32(12));
            return;
        case 22:
            Out(sink, "PhysicalControllerID = %10d NumTables = %10d", b.U16(0), b.U8(2));
            return;
        case 23:
            Out(sink, "PhysicalControllerID = %10d ErrorCode = %10d", b.U16(0), b.U16(2));
            return;
        case 33:
            // Printed in another order than stored: the PLQ call id lies at 4 and 8, before the
            // network target at 12.
            Out(sink, "PeripheralID = %5d NetworkTargetID = %10d PLQCallID = %10d %10d MRDomainID = %5d",
                b.U16(0), b.I32(12), b.I32(4), b.I32(8), b.I32(16));
            return;
        case 34:
            // Older revisions print only the two ids; the check value at 2 and the fields at 8 and
            // 12 are read from 0x111 on.
            if (!From(revision, 0x111)) {
                Out(sink, "PeripheralID = %5d SkillTargetID = %5d", b.U16(0), b.I32(4));
            } else {
                Out(sink,
                    "PeripheralID = %5d LegacyUnavailCheck = %d AgentSkillTargetID = %5d "
                    "MediaRoutingDomainID = %5d "
                    "KQInvokeID = %5d",
                    b.U16(0), b.U16(2), b.I32(4), b.I32(8), b.I32(12));
            }
            return;
        case 35:
            // Approved stands at 2 in both forms; 0x111 adds the three fields from offset 8.
            if (!From(revision, 0x111)) {
                Out(sink, "PeripheralID = %5d AgentSkillTargetID = %5d Approved = %d", b.U16(0), b.I32(4),
                    b.U16(2));
            } else {
                Out(sink,
                    "PeripheralID = %5d AgentSkillTargetID = %5d Approved = %d MediaRoutingDomainID = %5d "
                    "KQInvokeID = "
                    "%d RouterInvokeID = %d",
                    b.U16(0), b.I32(4), b.U16(2), b.I32(8), b.I32(12), b.I32(16));
            }
            return;
        case 39:
            Out(sink,
                "PeripheralID = %5d AgentSkillTargetID = %5d MediaRoutingDomainID = %5d KQInvokeID = %d",
                b.U16(0), b.I32(4), b.I32(8), b.I32(12));
            return;
        case 40:
            Out(sink,
                "PeripheralID = %5d AgentSkillTargetID = %5d MediaRoutingDomainID = %5d TaskAssigned = %d "
                "KQInvokeID "
                "= %d",
                b.U16(0), b.I32(4), b.I32(8), b.U16(2), b.I32(12));
            return;
        case 32:
        case 41:
            // The type goes along because 41 selects the fixed layout there.
            PrintPreCall(type, b, revision, tracePeripheralVariables, sink);
            return;
        default:
            return;
    }
}

// Prints one record from the field table of its type: first the identifying fields, then the
// remaining labelled fields two to a line. A record shorter than its table is accepted, and the
// fields beyond its length print as 0 or as empty text.
void PrintHHMessage(int tableType, const uint8_t* record, size_t length, WZUTraceSink& sink) {
    int count = 0;
    const WZUHHField* fields = WZUHHRecordFields(tableType, &count);
    if (fields == nullptr || record == nullptr) {
        Out(sink, "PrintHHMessage:: WZU HalfHour Table Type %d unknown", tableType);
        return;
    }
    auto value = [&](const WZUHHField& f) -> int32_t {
        if (f.offset + f.width > length) return 0;
        // Two-byte fields are signed here, so 0xFFFF prints as -1, unlike Body::U16.
        return f.width == 2 ? static_cast<int16_t>(platform::LoadU16(record + f.offset))
                            : static_cast<int32_t>(platform::LoadU32(record + f.offset));
    };
    // "name = value" with the name padded so that the equals sign stands at `column`, starting at `from`.
    auto field = [&](std::string& line, const WZUHHField& f, size_t equalsAt) {
        char text[160];
        // The column counts from the start of the line, so text already there is included. After
        // five spaces and a label of 13 characters, 17 more spaces fill 35 places and the equals
        // sign is the 36th character. A label that reaches beyond the column is not cut; its
        // equals sign just follows it.
        line += f.label;
        while (line.size() + 1 < equalsAt) line += ' ';
        if (f.width == 32) {
            const auto* chars = reinterpret_cast<const char*>(record + f.offset);
            // Text fields are 32 bytes and may fill them without a NUL, so the length is bounded
            // here and passed to the print as a precision.
            const size_t n = static_cast<size_t>(f.offset) + 32 <= length ? strnlen(chars, 32) : 0;
            std::snprintf(text, sizeof text, "= %.*s", static_cast<int>(n), chars);
        } else if (tableType == wzu::SERVICE_INTERVAL_TABLE && std::strcmp(f.label, "AgentOutCalls") == 0) {
            std::snprintf(text, sizeof text, "= %-10s", "Removed in PD1.5");
        } else {
            std::snprintf(text, sizeof text, "= %10d", value(f));
        }
        line += text;
    };
    // The identifying line(s); `skip` fields are done with them.
    int first = 0;
    // Left empty when there is no identifying line still to send, as for the service table, which
    // writes its own directly.
    std::string line;
    switch (tableType) {
        case wzu::PHYSICAL_CONTROLLER_HALF_HOUR_TABLE:
            Out(sink, "PHYSICAL_CONTROLLER_HALF_HOUR_TABLE");
            line = "     ";
            field(line, fields[0], 36);
            first = 1;
            break;
        case wzu::SERVICE_INTERVAL_TABLE:
            Out(sink, "SERVICE_ID = %10d", value(fields[0]));
            first = 1;
            break;
        case wzu::AGENT_SKILL_GROUP_INTERVAL_TABLE:
            Out(sink, "AGENT_SKILL_GROUP_INTERVAL");
            line = "     ";
            field(line, fields[0], 36);
            line += ' ';
            field(line, fields[1], 84);
            first = 2;
            break;
        case wzu::AGENT_INTERVAL_TABLE:
            Out(sink, "AGENT_INTERVAL");
            line = "     ";
            field(line, fields[0], 36);
            first = 1;
            break;
        case wzu::PERIPHERAL_INTERVAL_TABLE:
            Out(sink, "PERIPHERAL");
            // Found by label instead of position and pulled to the front. `first` stays 0 because
            // the field may stand anywhere in the table, so the loop further down has to skip it
            // by name.
            for (int i = 0; i < count; ++i) {
                if (fields[i].label != nullptr && std::strcmp(fields[i].label, "MRDomainID") == 0) {
                    line = "     ";
                    field(line, fields[i], 36);
                }
            }
            break;
        default:  // the id in capitals, its equals sign at the 36th character
            field(line, fields[0], 36);
            first = 1;
            break;
    }
    if (!line.empty()) sink.Line(line.c_str());
    // From here an empty line means that the next field goes to the left column; a filled one is
    // waiting for its right half.
    line.clear();
    for (int i = first; i < count; ++i) {
        const WZUHHField& f = fields[i];
        // Fields without a label are left out and take up no column. The test also has to come
        // before the strcmp calls, which need a real string.
        if (f.label == nullptr) continue;
        if (tableType == wzu::PERIPHERAL_INTERVAL_TABLE && std::strcmp(f.label, "MRDomainID") == 0) continue;
        if (tableType == wzu::SERVICE_INTERVAL_TABLE && std::strcmp(f.label, "PeriphSvcLvlCalls") == 0) {
            // The record no longer carries AgentOutCalls; its place beside PeriphSvcLvlCalls says so.
            if (!line.empty()) sink.Line(line.c_str());
            line = "     ";
            // A half-filled line was sent first, so this pair starts on a line of its own, and the
            // pairing begins again at the left afterwards.
            field(line, f, 36);
            line += ' ';
            // The offset is only a filler: for this label in this table the print puts a fixed
            // text and does not read the record. A width of 4 keeps it out of the text-field
            // branch, which is tested earlier.
            field(line, WZUHHField{f.offset, 4, "AgentOutCalls"}, 84);
            sink.Line(line.c_str());
            line.clear();
            continue;
        }
        if (line.empty()) {
            line = "     ";
            field(line, f, 36);
        } else {
            line += ' ';
            field(line, f, 84);
            sink.Line(line.c_str());
            line.clear();
        }
    }
    // Sends the last field when their number was odd and no right half came.
    if (!line.empty()) sink.Line(line.c_str());
}
