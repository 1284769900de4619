/*
 * Sizes and writes a call's termination detail record: a fixed part of numbers at set offsets,
 * then length-prefixed texts with the expanded call context among them. Sizing and writing both
 * start from CollectParts, so they agree on agents, text order and cut lengths. The public size
 * and build functions go through the installed layout. The common form writes the record,
 * publishes it to Zelvo, traces it and only then lets the call drop its route and service.
 * Disposition, disposition flag and time to abandon are derived from the call's state on the way.
 */
#include "model/call/termination/tcd_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/peripheral/texts/call_names.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/termination/tcd_data_package.h"
#include "model/call/termination/tcd_writer.h"
#include "model/call/termination/termination_services.h"
#include "model/call/termination/termination_support.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk_group.h"

namespace {

using termination::FloatingSize;
using termination::IsDialerType;
using termination::IsIPClientType;
using termination::RecordDateTime;
using termination::Seconds;
using termination::Text;
using Writer = termination::TCDWriter;

// A call without a peripheral counts as type 0, which TCDProtocolID maps to its default 12.
int32_t ClientTypeOf(const Call& call) {
    return call.GetPeripheral() != nullptr ? call.GetPeripheral()->GetClientType() : 0;
}

// False without a lookup for a null or empty id or a call with no peripheral; callers must test
// the result before they use the agent.
bool FindAgent(const Call& call, const char* agentID, TerminationAgent* agent) {
    if (agentID == nullptr || agentID[0] == '\0' || call.GetPeripheral() == nullptr) return false;
    return GetTerminationAgents().FindAgent(*call.GetPeripheral(), agentID, agent);
}

// The connection whose agent and skill group the record names (rule 5).
const CallConnection& RecordAgentSide(const Call& call) {
    // A call cleared while ringing names the agent it rang at, since that agent sits on the
    // alerting connection and not yet on the destination. A silent monitor line is passed over for
    // the source side here and below.
    if (call.GetClearedState() == CS_ALERTING) {
        return call.GetAlertingConnection().GetLineType() == LT_SILENT_MONITOR ? call.GetSourceConnection()
                                                                               : call.GetAlertingConnection();
    }
    const CallConnection& destination = call.GetDestinationConnection();
    if (destination.GetLineType() == LT_SILENT_MONITOR) return call.GetSourceConnection();
    // Only a null agent id moves an IP peripheral's record to the source side; an empty one stays
    // with the destination and simply finds no agent.
    if (destination.GetAgentID() == nullptr && IsIPClientType(ClientTypeOf(call)))
        return call.GetSourceConnection();
    return destination;
}

// One text item: the text (none: empty) and its limit.
struct TextItem {
    std::string text;
    size_t limit;
};

// The agents the record names and the texts of the variable part, in order; the expanded call context
// goes between items 24 and 26.
struct RecordParts {
    // The two found flags decide whether the agent data beside them may be used; without them the
    // record gets -1 or an empty text.
    bool agentFound = false;
    TerminationAgent agent;
    bool sourceAgentFound = false;
    TerminationAgent sourceAgent;
    std::vector<TextItem> beforeECC;
    std::vector<TextItem> afterECC;
};

// The order of the pushes is the order in the record. Exactly 24 items stand before the expanded
// call context (digits, ten variables and thirteen more), and SessionIDOf skips that same number,
// so an item added here needs a change there.
RecordParts CollectParts(const Call& call) {
    RecordParts parts;
    parts.agentFound = FindAgent(call, RecordAgentSide(call).GetAgentID(), &parts.agent);
    parts.sourceAgentFound = FindAgent(call, call.GetSourceAgentID(), &parts.sourceAgent);
    std::vector<TextItem>& items = parts.beforeECC;
    items.push_back({Text(call.GetDigitsDialed()), 40});
    for (int i = 0; i < 10; ++i) items.push_back({Text(call.GetPeripheralVar(i)), 40});
    items.push_back({Text(call.GetDNIS()), 32});
    items.push_back({Text(call.GetUserToUser()), 131});
    items.push_back({Text(call.GetANI()), 40});
    items.push_back({Text(call.GetWrapupData()), 40});
    items.push_back({Text(call.GetCallerEnteredDigits()), 40});
    // An empty item still takes its place, so the items after it keep their positions.
    items.push_back({std::string(), 0});
    items.push_back({parts.agentFound ? parts.agent.peripheralNumber : std::string(), 32});
    items.push_back({parts.sourceAgentFound ? parts.sourceAgent.peripheralNumber : std::string(), 32});
    items.push_back({Text(call.GetSCTCallReferenceID()), 32});
    items.push_back({Text(call.GetSCTCallGUID()), 32});
    items.push_back({Text(call.GetSCTLocationParamPKID()), 128});
    items.push_back({Text(call.GetSCTLocationParamName()), 50});
    items.push_back({Text(call.GetSCTPstnTrunkGroupID()), 32});
    // The session id must stay first after the context, because SessionIDOf reads the item right
    // behind that block.
    parts.afterECC.push_back({parts.agentFound ? parts.agent.sessionID : std::string(), 64});
    parts.afterECC.push_back({std::string(), 0});
    parts.afterECC.push_back({std::string(), 0});
    for (std::vector<TextItem>* list : {&parts.beforeECC, &parts.afterECC}) {
        for (TextItem& item : *list) {
            // Cut here, before anything is measured or written, so that SizeOf and the writer see
            // the same lengths: 45 dialled digits count and are written as 40.
            if (item.text.size() > item.limit) item.text.resize(item.limit);
        }
    }
    return parts;
}

// Without a data pointer the size counts as 0, whatever the call reports; the write of the block
// follows the same rule.
int32_t ECCItemSize(const Call& call) {
    const int32_t size = call.GetECCData() != nullptr ? call.GetECCDataSize() : 0;
    return termination::ECCBlockSize(size);
}

// Must add up exactly the pieces WriteClosedCallRecord lays down, because its only check of the
// buffer is made against this total.
int32_t SizeOf(const Call& call, const RecordParts& parts) {
    int32_t total = kTCDFixedPartSize;
    for (const std::vector<TextItem>* list : {&parts.beforeECC, &parts.afterECC}) {
        for (const TextItem& item : *list) total += FloatingSize(item.text.size());
    }
    return total + ECCItemSize(call);
}

// A number as the switch writes extensions: decimal, hexadecimal with a 0x prefix.
int32_t ExtensionNumber(const std::string& extension) {
    // The base is chosen explicitly, so a leading zero does not mean octal: "010" gives 10 and
    // "0x1F" gives 31. Text that starts with no digit gives 0.
    const bool hex =
        extension.size() > 2 && extension[0] == '0' && (extension[1] == 'x' || extension[1] == 'X');
    return static_cast<int32_t>(std::strtol(extension.c_str(), nullptr, hex ? 16 : 10));
}

// Returned as a string so that the c_str() taken in a trace call stays valid until that call is
// done.
std::string TimeText(uint64_t time) {
    char text[kLnqTimeTextSize] = {};
    LNQFormatFileTime(time, text);
    return text;
}

int32_t ReadInt(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(record[offset]) | static_cast<uint32_t>(record[offset + 1]) << 8 |
        static_cast<uint32_t>(record[offset + 2]) << 16 | static_cast<uint32_t>(record[offset + 3]) << 24);
}

// The high half lies at the offset and the low half four bytes on. The casts to unsigned keep a
// low half with its top bit set from spreading ones over the high half.
uint64_t ReadTime(const uint8_t* record, size_t offset) {
    return static_cast<uint64_t>(static_cast<uint32_t>(ReadInt(record, offset))) << 32 |
           static_cast<uint32_t>(ReadInt(record, offset + 4));
}

// A zero byte printed as a character would put a terminator into the trace line, so it is shown as
// '0'.
char Flag(uint8_t value) {
    return value != 0 ? static_cast<char>(value) : '0';
}

// The agent session id item of a written record of `size` bytes (empty when the walk leaves the record).
std::string SessionIDOf(const uint8_t* record, int32_t size) {
    size_t at = kTCDFixedPartSize;
    const size_t end = static_cast<size_t>(size);
    // Each text starts with a two-byte length, low byte first, and FloatingSize turns that into
    // the step to the next item. The bounds are tested before each read, so a short record ends
    // the walk with an empty text.
    for (int item = 0; item < 24; ++item) {
        if (at + 2 > end) return "";
        at += static_cast<size_t>(FloatingSize(record[at] | record[at + 1] << 8));
    }
    if (at + 4 > end) return "";
    // The context block is a four-byte length and its data, rounded up to a multiple of four:
    // length 5 gives (5 + 7) & ~3 = 12, that is 4 + 5 and 3 of padding; length 0 gives 4.
    at += static_cast<size_t>((ReadInt(record, at) + 7) & ~3);
    if (at + 2 > end) return "";
    const size_t length = record[at] | record[at + 1] << 8;
    if (at + 2 + length > end) return "";
    return std::string(reinterpret_cast<const char*>(record + at + 2), length);
}

void TraceRecord(const Call& call, const uint8_t* r, int32_t size) {
    GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    const bool display = object != nullptr && object->GetDisplayClosedCallInd() != 0;
    const int32_t kq = call_env::KQClientType();
    // This test governs the whole trace, including the peripheral variables and the expanded call
    // context further down: either the global display setting is on, or the client type is 51 or
    // 52 with simplified tracing.
    if (!display && !((kq == 51 || kq == 52) && call_env::TraceSimplified())) return;
    const int32_t cd = r[13];
    const int32_t cdf = ReadInt(r, 116);
    // The interval of the record: the one the date-time falls in (15-minute boundary).
    const uint64_t dateTime = ReadTime(r, 124);
    // 900 seconds of 10,000,000 ticks each; taking off the remainder moves 10:22:30 back to
    // 10:15:00.
    const uint64_t interval = dateTime - dateTime % (900ull * 10'000'000ull);
    LNQTraceMessage(
        "BuildClosedCallRecord(PID=%d): CallObj=0x%x DateTime=%s IntervalDatetime=%s MRDomainID=%d CID=%d "
        "RCK(RtrDate=%d,RtrCID=%d) RCKSeq#=%d CD=%d(%s) CDF=%d(%s) PeriphCallType=%d,%s AppTaskCD=%d "
        "NewTransaction=%c AnsWithinSvcLevel=%c NetworkTime=%d Duration=%d RingTime=%d DelayTime=%d "
        "TimeToAband=%d HoldTime=%d TlkTime=%d WorkTime=%d LocalQTime=%d BillRate=%d SegmentTime=%d "
        "RouteID=%d NetworkTID=%d TrkGID=%d InstPort#=%d KWVCK=%d KWVCKParent=%d KWVCKChild=%d AGSTID=%d "
        "SGSTID=%d SvcSTID=%d ConfTime=%d Priority=%d Trk=%d SRCAGSTID=%d CallTypeID=%d BadCallTag=%c "
        "CallOrginiated=%c AgentAnswersEnabled=%c AGTeamID=%d NetworkQTime=%d RoutedSGSTID=%d "
        "RoutedSvcSTID=%d RoutedAGSGID=%d PstnTrkGrpChann#=%d ProtocolID=%d ECCPayloadID=%d "
        "NetworkConsult=%s",
        call.GetPeripheralID(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&call)),
        TimeText(ReadTime(r, 124)).c_str(), TimeText(interval).c_str(), ReadInt(r, 148), ReadInt(r, 8),
        ReadInt(r, 0), ReadInt(r, 4), ReadInt(r, 120), cd, CallDispositionName(cd), cdf,
        CallDispositionFlagName(cdf), r[12], PeripheralCallTypeName(r[12]), ReadInt(r, 152), Flag(r[14]),
        Flag(r[15]), ReadInt(r, 16), ReadInt(r, 20), ReadInt(r, 24), ReadInt(r, 28), ReadInt(r, 32),
        ReadInt(r, 36), ReadInt(r, 40), ReadInt(r, 44), ReadInt(r, 48), ReadInt(r, 52), ReadInt(r, 56),
        ReadInt(r, 60), ReadInt(r, 64), ReadInt(r, 68), ReadInt(r, 72), ReadInt(r, 76), ReadInt(r, 80),
        ReadInt(r, 84), ReadInt(r, 88), ReadInt(r, 92), ReadInt(r, 96), ReadInt(r, 100), ReadInt(r, 104),
        ReadInt(r, 108), ReadInt(r, 112), ReadInt(r, 132), Flag(r[140]), Flag(r[142]), Flag(r[143]),
        ReadInt(r, 144), ReadInt(r, 160), ReadInt(r, 164), ReadInt(r, 168), ReadInt(r, 172), ReadInt(r, 180),
        ReadInt(r, 188), ReadInt(r, 192), call.IsNetworkConsult() ? "TRUE" : "FALSE");
    // The session id and the times are read back from the record bytes, so the trace shows what
    // was written and not what the call holds by now.
    LNQTraceMessage(
        " AgentSessionID=%s AnswerTime=%s WrapupStartTime=%s ConsultStartTime=%s ConsultEndTime=%s "
        "ConferenceStartTime=%s ConferenceEndTime=%s TransferredTime=%s CallClearedTime=%s",
        SessionIDOf(r, size).c_str(), TimeText(ReadTime(r, 196)).c_str(), TimeText(ReadTime(r, 204)).c_str(),
        TimeText(ReadTime(r, 212)).c_str(), TimeText(ReadTime(r, 220)).c_str(),
        TimeText(ReadTime(r, 228)).c_str(), TimeText(ReadTime(r, 236)).c_str(),
        TimeText(ReadTime(r, 244)).c_str(), TimeText(ReadTime(r, 252)).c_str());
    if (object != nullptr && object->GetTracePeriphVars() != 0) {
        std::string vars[10];
        // Taken from the call, so a value longer than the record's 40 characters is not cut to
        // that limit here.
        for (int i = 0; i < 10; ++i) vars[i] = Text(call.GetPeripheralVar(i));
        LNQTraceMessage(" PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s",
                        vars[0].c_str(), vars[1].c_str(), vars[2].c_str(), vars[3].c_str(), vars[4].c_str(),
                        vars[5].c_str(), vars[6].c_str(), vars[7].c_str(), vars[8].c_str(), vars[9].c_str());
    }
    // Either the global setting or the trace mask bit is enough. The line appears only if the
    // context data can be both parsed and formatted, each step reporting 0.
    const bool eccTracing =
        (object != nullptr && object->GetTraceECCVars() != 0) || call_env::TraceMaskBit(0x10000);
    if (eccTracing && call.GetECCData() != nullptr && call.GetECCDataSize() > 0) {
        ecc::ExpandedCallContext context;
        std::string text;
        if (context.SetECCBindata(call.GetECCDataSize(), call.GetECCData()) == 0 &&
            context.FormatVariables(text) == 0)
            LNQTraceMessage("BuildClosedCallRecord:%s", text.c_str());
    }
}

}  // namespace

namespace termination {

// With an extended wrap-up the record is dated back by the wrap-up data time-out: a time-out of 30
// takes off 300,000,000 ticks. Without a control block or with a time-out of 0 or less, the
// present time stands.
uint64_t RecordDateTime(const Call& call) {
    uint64_t now = call_env::Now();
    if (!call.IsWrapupIsExtended()) return now;
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const int32_t timeout = block != nullptr ? block->GetWrapupDataTimeout() : 0;
    const uint64_t span = timeout > 0 ? static_cast<uint64_t>(timeout) * 10'000'000ull : 0;
    // The times are unsigned, so a span longer than the present time must give 0 instead of
    // wrapping to a huge value.
    return now > span ? now - span : 0;
}

}  // namespace termination

// Nonzero only for dispositions 2, 3, 4 and 7. Ring, delay and queue times add up, so 12, 0 and 20
// seconds give 32. For client type 30 the network queue time replaces the local one and is added
// without conversion.
int32_t TCDTimeToAbandon(const Call& call, int32_t disposition) {
    if (disposition != 2 && disposition != 3 && disposition != 4 && disposition != 7) return 0;
    const int32_t queue = ClientTypeOf(call) == 30 ? call.GetNetworkQTime() : Seconds(call.GetQueueTime());
    return Seconds(call.GetRingTime()) + Seconds(call.GetSwitchDelayTime()) + queue;
}

int32_t TCDCallDisposition(const Call& call, int32_t disposition) {
    const int32_t derived = call.GetDerivedEventCause();
    int32_t chosen;
    // For a dialer call the caller's disposition stands, unless the derived cause is 28, 29 or 30
    // and the disposition is not 33: disposition 10 with cause 29 gives 29, but 33 with cause 29
    // stays 33.
    if (IsDialerType(call.GetPeripheralCallType()) && disposition >= 1 && disposition <= 66 &&
        disposition != 23) {
        chosen =
            (derived == 28 || derived == 29 || derived == 30) && disposition != 33 ? derived : disposition;
    } else {
        // Other calls take the derived cause. A blind consult with cause 15 whose transfer has
        // fired becomes 54, which TCDCallDispositionFlag maps to 1 instead of 5.
        chosen = derived;
        if (call.IsBlindConsult() && derived == 15 &&
            (call.IsQtfTransferFiredForNBT() || call.IsDummyTransferFired()))
            chosen = 54;
    }
    // A derived cause of 0 or less means none was set, so the caller's disposition is used.
    return chosen > 0 ? chosen : disposition;
}

int32_t TCDCallDispositionFlag(const Call& call, int32_t cd, bool destinationAgentFound) {
    // Codes outside 2 to 65 are settled first, so 1 and 66 both give 4.
    if (cd < 2 || cd > 65) return 4;
    switch (cd) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 35:
        case 36:
        case 37:
        case 57:
            return 2;
        case 7:
            return 3;
        case 15:
            return 5;
        case 19:
            // A redirect on no answer gives 6 instead of 5 when an abort was received for it or is
            // still pending.
            return call.IsRNAAbortReceived() || call.IsFlag(CallFlag::TCDPendingRNAAbortInd) ? 6 : 5;
        case 58:
        case 59:
            return 6;
        case 27:
        case 60:
        case 61:
        case 62:
            return 4;
        case 6:
        case 13:
        case 14:
        case 23:
        case 28:
        case 29:
        case 30:
        case 34:
        case 38:
        case 40:
        case 41:
        case 43:
        case 52:
        case 54:
        case 55:
        case 56:
        case 63:
        case 65:
            return 1;
        default:
            break;
    }
    // Reached only by codes not listed above, such as 8 to 12 or 31. These give 1 only when the
    // destination agent was found and the call was answered: within the service level, or with
    // talk time and no time to abandon. The abandon test uses the called party's disposition, not
    // cd.
    const bool answered =
        call.IsAnsweredWithinServiceLevel() ||
        (TCDTimeToAbandon(call, call.GetCalledPartyDisposition()) == 0 && Seconds(call.GetTalkTime()) != 0);
    return destinationAgentFound && answered ? 1 : 4;
}

int32_t TCDProtocolID(const Call& call) {
    switch (ClientTypeOf(call)) {
        case 13:
            // A missing GUID and an empty one are treated alike.
            return call.GetSCTCallGUID() != nullptr && call.GetSCTCallGUID()[0] != '\0' ? 2 : 3;
        case 30:
        case 51:
            // The top byte of the call id decides: 0x7F000012 gives 11 and 0x01000012 gives 1. The
            // unsigned cast keeps a negative id from filling the shifted value with sign bits.
            return (static_cast<uint32_t>(call.GetCallID()) >> 24) == 0x7F ? 11 : 1;
        case 52:
            return 9;
        default:
            return 12;
    }
}

QVO_SEAM_DEFINE(ClosedCallRecordLayout)

int32_t GetClosedCallRecordSize(const Call& call) {
    return GetClosedCallRecordLayout().Size(call);
}

// Uses the same installed layout as GetClosedCallRecordSize, so a buffer sized there fits the form
// built here.
int32_t BuildClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition) {
    return GetClosedCallRecordLayout().Build(call, record, size, disposition);
}

int32_t SizeAndBuildClosedCallRecord(Call& call, ClosedCallRecordPlace& place, int32_t disposition) {
    return GetClosedCallRecordLayout().SizeAndBuild(call, place, disposition);
}

int32_t GetCommonClosedCallRecordSize(const Call& call) {
    // Valid only for the call's present texts and agents. WriteClosedCallRecord collects them anew
    // and refuses the buffer if they have grown since.
    return SizeOf(call, CollectParts(call));
}

int32_t WriteClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition) {
    const RecordParts parts = CollectParts(call);
    const int32_t total = SizeOf(call, parts);
    // Tested before the first byte is written and before the call is changed, so a result of 0
    // leaves both as they were.
    if (record == nullptr || size < total) return 0;
    Peripheral* peripheral = call.GetPeripheral();
    Writer w(record);
    const RouterCallKey key = call.GetRouterCallKey();
    w.Int(0, key.dateOfCall);
    w.Int(4, key.callID);
    w.Int(8, call.GetCallID());
    w.Byte(12, static_cast<uint8_t>(call.GetPeripheralCallType()));
    // Two dispositions are in use from here on: cd, the derived one, goes into the record and
    // decides the flag at 116, while the caller's disposition selects the ring time, the time to
    // abandon and the sequence number.
    const int32_t cd = TCDCallDisposition(call, disposition);
    w.Byte(13, static_cast<uint8_t>(cd));
    const int32_t transaction = call.GetNewTransaction();
    // Three states: 0 stays a zero byte, 1 becomes 'N' and anything else 'Y'.
    w.Byte(14, transaction == 0 ? 0 : transaction == 1 ? 'N' : 'Y');
    w.Byte(15, call.GetAnsweredWithinServiceLevel());
    w.Int(16, call.GetNetworkTime());
    w.Int(20, call.GetDurationTime());
    // For disposition 19 the ring time kept for the ring-no-answer leg is used, not the call's
    // current one.
    w.Int(24, Seconds(disposition == 19 ? call.GetRONARingTime() : call.GetRingTime()));
    w.Int(28, Seconds(call.GetSwitchDelayTime()));
    w.Int(32, TCDTimeToAbandon(call, disposition));
    w.Int(36, Seconds(call.GetHoldTime()));
    w.Int(40, Seconds(call.GetTalkTime()));
    w.Int(44, Seconds(call.GetWrapupTime()));
    w.Int(48, Seconds(call.GetQueueTime()));
    w.Int(52, -1);
    w.Int(56, -1);
    w.Int(60, call.GetRouteID());
    w.Int(64, call.GetNetworkTargetID());
    // The call knows the trunk group by its peripheral number; the record wants the group's own
    // id, and -1 when there is no peripheral or no such group.
    int32_t trunkGroupID = -1;
    if (peripheral != nullptr) {
        if (TrunkGroupPerform* group = peripheral->FindTrunkGroupByPeripheralNumber(call.GetTrunkGroupID()))
            trunkGroupID = group->GetTrunkGroupID();
    }
    w.Int(68, trunkGroupID);
    int32_t port = call.GetInstrumentPortNumber();
    const int32_t type = call.GetPeripheralCallType();
    // For a silent monitor line and for call types 9 and 41 the source agent's extension replaces
    // the port, as in "0x1F" giving 31; with no source agent found it is -1, not the call's port.
    if (call.GetDestinationConnection().GetLineType() == LT_SILENT_MONITOR || type == 9 || type == 41)
        port = parts.sourceAgentFound ? ExtensionNumber(parts.sourceAgent.extension) : -1;
    w.Int(72, port);
    w.Int(76, call.GetKWVCallKey());
    w.Int(80, call.GetLinkKWVCallKeyParent());
    w.Int(84, call.GetLinkKWVCallKeyChild());
    w.Int(88, parts.agentFound ? parts.agent.skillTargetID : -1);
    const CallConnection& agentSide = RecordAgentSide(call);
    int32_t skillGroupTarget = -1;
    if (peripheral != nullptr) {
        skillGroupTarget = GetTerminationTargets().SkillGroupSkillTargetID(
            *peripheral, agentSide.GetSkillGroupPeripheralNumber());
        // The membership of the agent is asked only when the skill group number alone finds
        // nothing. The agent id comes from the same connection that gave parts.agent.
        if (skillGroupTarget == -1 && parts.agentFound) {
            skillGroupTarget = GetTerminationAgents().MembershipSkillTargetID(
                *peripheral, agentSide.GetAgentID(), agentSide.GetSkillGroupPeripheralNumber());
        }
    }
    w.Int(92, skillGroupTarget);
    // A shadow call counts in no service; its record names the service its shadow data remembers.
    const ShadowCallData* shadow = call.GetShadowCallData();
    const int32_t serviceNumber =
        shadow != nullptr ? shadow->GetServiceNumber() : call.GetServicePeripheralNumber();
    w.Int(96, peripheral != nullptr ? GetTerminationTargets().ServiceSkillTargetID(*peripheral, serviceNumber)
                                    : -1);
    w.Int(100, Seconds(call.GetConferenceTime()));
    w.Int(104, call.GetPriority());
    w.Int(108, call.GetTrunkNumber());
    w.Int(112, parts.sourceAgentFound ? parts.sourceAgent.skillTargetID : -1);
    TerminationAgent destinationAgent;
    // Only whether the destination agent exists matters here; the agent data is not used. This
    // lookup can differ from parts.agentFound, which may rest on the alerting or source side.
    w.Int(116,
          TCDCallDispositionFlag(call, cd, FindAgent(call, call.GetDestinationAgentID(), &destinationAgent)));
    if (disposition == 19) {
        w.Int(120, call.GetRONARouterCallKeySequenceNumber());
        // The kept sequence number is used up by this record, so writing a second one with
        // disposition 19 gives 0 unless the number has been set again. Writing is therefore not
        // repeatable without effect on the call.
        call.SetRONARouterCallKeySequenceNumber(0);
    } else {
        w.Int(120, call.GetRouterCallKeySequenceNumber());
    }
    w.TimePair(124, RecordDateTime(call));
    // A call type kept for a redirect goes before the current one; -1 means none is kept.
    w.Int(132,
          call.GetCallTypeIDForRedirect() != -1 ? call.GetCallTypeIDForRedirect() : call.GetCallTypeID());
    w.Int(136, call.GetInvokeID());
    w.Byte(140, call.GetBadCallTag());
    w.Byte(141, call.GetCallQueuedByRouter());
    w.Byte(142, call.GetSCTCallOriginated());
    w.Byte(143, call.GetAgentAnswersEnabled());
    w.Int(144, parts.agentFound ? parts.agent.teamID : -1);
    w.Int(148, call.GetMRDomainID());
    w.Int(152, 0);
    w.Int(156, -1);
    w.Int(160, call.GetNetworkQTime());
    w.Int(164, call.GetRoutedSkillGroupSkillTargetID());
    w.Int(168, call.GetRoutedServiceSkillTargetID());
    w.Int(172, call.GetRoutedAgentSkillTargetID());
    w.Int(176, call.GetSkillGroupDelayQTime());
    w.Int(180, static_cast<int32_t>(call.GetSCTPstnTrunkGroupChannelNumber()));
    w.Int(184, call.GetEnterpriseQTime());
    w.Int(188, TCDProtocolID(call));
    w.Int(192, call.GetECCPayloadID());
    w.TimePair(196, call.GetAnsweredTime());
    w.TimePair(204, call.GetWrapupStartTime());
    w.TimePair(212, call.GetConsultStartTime());
    w.TimePair(220, call.GetConsultEndTime());
    w.TimePair(228, call.GetConferenceStartTime());
    w.TimePair(236, call.GetConferenceEndTime());
    w.TimePair(244, call.GetTransferredTime());
    w.TimePair(252, call.GetCallTerminatedTime());
    // Fills the last five fields, 260 to 276, so that no byte up to the end of the fixed part
    // keeps old buffer content.
    for (size_t offset = 260; offset < 280; offset += 4) w.Int(offset, -1);
    // The variable part starts right behind the fixed one. Each write returns the offset for the
    // next, so the last offset is the length of the record.
    size_t at = kTCDFixedPartSize;
    for (const TextItem& item : parts.beforeECC) at = w.Floating(at, item.text);
    at = w.Block(at, call.GetECCData(), call.GetECCData() != nullptr ? call.GetECCDataSize() : 0);
    for (const TextItem& item : parts.afterECC) at = w.Floating(at, item.text);
    return static_cast<int32_t>(at);
}

void UpdateTCDQEXMessageToZelvo(TCDDataPackage& package) {
    auto& call = const_cast<Call&>(package.GetCall());
    // The flag makes the package answer 8 in place of 1; the record bytes keep the 1. It must be
    // set before the trace and the publishing, which both ask the package.
    if (package.GetCallDispositionFlag() == 1 && !call.IsVoiceCallHandledForZelvo()) package.SetFlag(1);
    if (call_env::TraceCallStatus()) {
        const int32_t cd = package.GetCallDisposition();
        const int32_t cdf = package.GetCallDispositionFlag();
        LNQTraceMessage(
            "UpdateTCDQEXMessageToZelvo: CallObj=0x%x (PID=%d): MRDomainID=%d CID=%lld CD=%d(%s) CDF=%d(%s) "
            "PeriphCallType=%d(%s)",
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&call)), call.GetPeripheralID(),
            package.GetMRDomainID(), static_cast<long long>(package.GetCallID()), cd, CallDispositionName(cd),
            cdf, CallDispositionFlagName(cdf), package.GetPeripheralCallType(),
            PeripheralCallTypeName(package.GetPeripheralCallType()));
    }
    GetTCDPublisher().PublishTCD(package);
    // Cleared only after the test above and the publishing, so that the mark counts for one record
    // and the call's next record starts without it.
    call.ClearVoiceCallHandledForZelvo();
}

int32_t BuildCommonClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition) {
    const int32_t written = WriteClosedCallRecord(call, record, size, disposition);
    // A refused buffer ends everything here: no counter is lowered, nothing is published, and the
    // call keeps its route and service.
    if (written == 0) {
        LNQTraceMessage("BuildClosedCallRecord(PID=%d): !ERROR! record of CID=%d needs %d bytes, %d given",
                        call.GetPeripheralID(), call.GetCallID(), GetCommonClosedCallRecordSize(call), size);
        return 0;
    }
    if (call.IsAgentAnswersEnabled())
        GetGlobalInformation()->DecrementPerfCounter(QVO_AGENT_ANSWERS_ACTIVE_SESSIONS);
    // The package only refers to the call and the buffer, so it is published while both are still
    // in place.
    TCDDataPackage package(call, record);
    UpdateTCDQEXMessageToZelvo(package);
    TraceRecord(call, record, written);
    // The call's route and service are released (unless the call is already cleared) and forgotten.
    if (!call.IsCallCleared()) call.UnlinkRouteAndService();
    // Has to follow the write, which takes the route id and the service number from the call.
    call.DropRouteAndService();
    return written;
}
