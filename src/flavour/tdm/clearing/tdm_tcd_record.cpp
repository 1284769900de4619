/*
 * Turns a finished call into one binary termination record: fixed fields at set byte offsets, then
 * floating strings, the expanded call context block and three closing strings. CollectParts first
 * gathers the agents, the bounded texts and the exact size; WriteRecord then fills the bytes from
 * those parts and the call, so sizing and writing agree as long as both use the same parts.
 * BuildRecord adds the Zelvo copy and the trace around that write. Agent, skill group and service
 * lookups go through one replaceable targets object shared by the whole process. Writing for
 * disposition 19 also changes the call, so a build is not repeatable there.
 */
#include "flavour/tdm/clearing/tdm_tcd_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/peripheral/texts/call_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_recorder_info.h"
#include "model/call/termination/tcd_data_package.h"
#include "model/call/termination/tcd_writer.h"
#include "model/call/termination/termination_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/trunk_group.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

using termination::ECCBlockSize;
using termination::FloatingSize;
using termination::RecordDateTime;
using termination::Seconds;
using Writer = termination::TCDWriter;

constexpr int32_t kRecordVoiceMRD = 1;
// Compared with the requested disposition, not with the one finally written: it selects the ring
// time, the sequence number and, for client type 50, the redirect service.
constexpr int32_t kRequestedRONA = 19;

TdmRecordTargets g_DefaultTargets;
// Null selects g_DefaultTargets. The pointer is not owned here.
TdmRecordTargets* g_Targets = nullptr;

TdmRecordTargets& Targets() {
    return g_Targets != nullptr ? *g_Targets : g_DefaultTargets;
}

// A call without a peripheral counts as client type 0, which matches none of the special client
// types below and gets the default protocol id.
int32_t ClientTypeOf(const Call& call) {
    return call.GetPeripheral() != nullptr ? call.GetPeripheral()->GetClientType() : 0;
}

bool HasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// The connection whose agent and skill group the record names.
const CallConnection& RecordAgentSide(const Call& call) {
    const CallConnection* side = nullptr;
    // While the call was still alerting, the alerting connection takes the place of the
    // destination. In either state a silent monitor line is passed over in favour of the source
    // connection.
    if (call.GetClearedState() == CS_ALERTING) {
        side = call.GetAlertingConnection().GetLineType() == LT_SILENT_MONITOR
                   ? &call.GetSourceConnection()
                   : &call.GetAlertingConnection();
    } else {
        side = call.GetDestinationConnection().GetLineType() == LT_SILENT_MONITOR
                   ? &call.GetSourceConnection()
                   : &call.GetDestinationConnection();
    }
    const int32_t client = ClientTypeOf(call);
    const bool sourceForIP = client == 30 || client == 50 || client == 51 || client == 52 || client == 54;
    // For these client types a side without an agent id gives way to the source, even when the
    // source has no agent id either. The other types keep the chosen side, and the agent lookup
    // then simply finds nothing.
    if (!HasText(side->GetAgentID()) && sourceForIP) return call.GetSourceConnection();
    return *side;
}

// The agent of an agent id, made in `agent` only when there is an id to look up.
bool FindAgent(const Call& call, const char* agentID, std::optional<TerminationAgent>* agent) {
    if (!HasText(agentID) || call.GetPeripheral() == nullptr) return false;
    // The optional is filled before the lookup runs, so it holds a value even when the lookup
    // fails. Callers must go by the returned flag, not by whether `agent` has a value.
    return Targets().FindAgent(*call.GetPeripheral(), agentID, &agent->emplace());
}

// Whether the call's peripheral knows an agent of that id; its texts are made only for an id to look up.
bool KnowsAgent(const Call& call, const char* agentID) {
    if (!HasText(agentID)) return false;
    std::optional<TerminationAgent> agent;
    return FindAgent(call, agentID, &agent);
}

// A text of the record, cut to its limit (a view of the call's or the agent's text). Trivial, so that the
// parts' texts are not set twice: each is taken once.
struct TextItem {
    // Not owned and not necessarily NUL-terminated at `size`: a text cut at its limit goes on
    // behind it. Use text(), and only while the call and the collected agents are unchanged.
    const char* data;
    size_t size;
    std::string_view text() const { return {data, size}; }
};

// strnlen stops at the limit, so a longer text is cut without being read to its end: with limit
// 40, a text of 55 characters gives size 40. Null and empty both give size 0.
TextItem Item(const char* text, size_t limit) {
    return text != nullptr && text[0] != '\0' ? TextItem{text, strnlen(text, limit)} : TextItem{nullptr, 0};
}

TextItem Item(const std::string& text, size_t limit) {
    return {text.data(), std::min(text.size(), limit)};
}

// The expanded call context the record carries: none when the call holds more than a record takes.
int32_t ECCSize(const Call& call) {
    // The context is taken whole or not at all, since a cut block could not be decoded: 2000 bytes
    // are kept, 2001 give 0. A negative size also gives 0, which keeps the later memcpy length
    // valid.
    const int32_t size = call.GetECCData() != nullptr ? call.GetECCDataSize() : 0;
    return size >= 0 && size <= kTdmRecordMaxECC ? size : 0;
}

// The agents of the record and its texts, each cut to its limit; the size follows from these alone. The
// texts are views of the call's and the agents' texts: the parts stay where they were collected.
struct RecordParts {
    // Copying is ruled out because items can point into the agents held in this same object; the
    // views of a copy would still refer to the original's agents.
    RecordParts() = default;
    RecordParts(const RecordParts&) = delete;
    RecordParts& operator=(const RecordParts&) = delete;
    const CallConnection* agentSide = nullptr;  // the connection whose agent and skill group it names
    bool agentFound = false;
    std::optional<TerminationAgent> agent;  // made only for an agent id to look up
    bool sourceAgentFound = false;
    std::optional<TerminationAgent> sourceAgent;
    std::array<TextItem, 24> items;  // before the expanded call context; set only where `present` says
    uint32_t present = 0;            // bit i: item i has a text (the others are empty)
    int32_t eccSize = 0;
    int32_t size = 0;
};

// Fills a fresh RecordParts. The two agents are looked up before the texts because items 17 and 18
// are views of their numbers. The slot numbers are the order of the strings in the record, so
// moving a text to another slot changes the layout, and the trace reads the same slots.
void CollectParts(const Call& call, RecordParts* collected) {
    RecordParts& parts = *collected;
    parts.agentSide = &RecordAgentSide(call);
    parts.agentFound = FindAgent(call, parts.agentSide->GetAgentID(), &parts.agent);
    parts.sourceAgentFound = FindAgent(call, call.GetSourceAgentID(), &parts.sourceAgent);
    std::array<TextItem, 24>& items = parts.items;
    // Every text counts as an empty floating string; one that has characters adds the rest of its string
    // as it is taken. The three closing strings are empty in this form.
    int32_t size = kTCDFixedPartSize + static_cast<int32_t>(items.size() + 3) * FloatingSize(0);
    uint32_t present = 0;
    // The size already counts an empty string for this slot, so a text adds only the difference
    // between its own floating size and the empty one. An empty text leaves its bit clear and its
    // slot unset. The 24 slots fit the 32 bits of `present`.
    const auto take = [&](size_t at, TextItem item) {
        if (item.size == 0) return;
        items[at] = item;
        present |= 1u << at;
        size += FloatingSize(item.size) - FloatingSize(0);
    };
    take(0, Item(call.GetDigitsDialed(), 40));
    // Written out: most calls have no variables, a read and a test each.
#pragma GCC unroll 10
    for (size_t i = 0; i < 10; ++i) take(1 + i, Item(call.GetPeripheralVar(static_cast<int>(i)), 40));
    // Slots 1 to 10 went to the peripheral variables above, so the fixed slots go on at 11.
    take(11, Item(call.GetDNIS(), 32));
    take(12, Item(call.GetUserToUser(), 131));
    take(13, Item(call.GetANI(), 40));
    take(14, Item(call.GetWrapupData(), 40));
    take(15, Item(call.GetCallerEnteredDigits(), 40));
    // 16: ApplicationData, empty in this form.
    take(17, parts.agentFound ? Item(parts.agent->peripheralNumber, 32) : TextItem{});
    // The found flag is tested, not the optional, because a failed lookup leaves an agent object
    // that names nobody.
    take(18, parts.sourceAgentFound ? Item(parts.sourceAgent->peripheralNumber, 32) : TextItem{});
    take(19, Item(call.GetSCTCallReferenceID(), 32));
    take(20, Item(call.GetSCTCallGUID(), 32));
    take(21, Item(call.GetSCTLocationParamPKID(), 128));
    take(22, Item(call.GetSCTLocationParamName(), 50));
    take(23, Item(call.GetSCTPstnTrunkGroupID(), 32));
    // With no texts at all the size is the 280 fixed bytes plus 27 empty strings of 4 bytes, 388,
    // and the context block on top.
    parts.present = present;
    parts.eccSize = ECCSize(call);
    size += ECCBlockSize(parts.eccSize);
    parts.size = size;
}

// The text of item i (empty when it has none).
std::string_view ItemText(const RecordParts& parts, size_t i) {
    // The shift binds tighter than the mask, so this tests bit i. Without the test an unset slot
    // would be read, whose pointer and size were never assigned.
    return (parts.present >> i & 1u) != 0 ? parts.items[i].text() : std::string_view();
}

// Reads four bytes, lowest first, at any alignment: 01 02 00 00 gives 1 + 2 * 256 = 513.
int32_t ReadInt(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(record[offset]) | static_cast<uint32_t>(record[offset + 1]) << 8 |
        static_cast<uint32_t>(record[offset + 2]) << 16 | static_cast<uint32_t>(record[offset + 3]) << 24);
}

// The call disposition of the record.
int32_t RecordDisposition(const Call& call, int32_t requested) {
    int32_t cd;
    // For dialer call types a request from 1 to 66, except 23, is written as it stands. Any other
    // request, and every other call type, takes the cause derived from the call's events.
    if (termination::IsDialerType(call.GetPeripheralCallType()) && requested >= 1 && requested <= 66 &&
        requested != 23) {
        cd = requested;
    } else {
        cd = call.GetDerivedEventCause();
        // A derived 15 on a blind consult becomes 54 when one of the two transfer marks is set on
        // the call.
        if (call.IsBlindConsult() && cd == 15 &&
            (call.IsQtfTransferFiredForNBT() || call.IsDummyTransferFired()))
            cd = 54;
    }
    // The derived cause can be unset; a value below 1 falls back to the request, so derived 0 with
    // request 13 gives 13.
    return cd < 1 ? requested : cd;
}

// The service number the record names.
int32_t RecordServiceNumber(const Call& call, int32_t requested) {
    // Shadow call data takes precedence over the redirect service and the call's own service, even
    // when its service number is -1.
    if (const ShadowCallData* shadow = call.GetShadowCallData()) return shadow->GetServiceNumber();
    if (requested == kRequestedRONA && ClientTypeOf(call) == 50 && call.GetServiceForRedirect() != -1)
        return call.GetServiceForRedirect();
    return call.PeekServicePeripheralNumber();
}

std::string TimeText(uint64_t time) {
    char text[kLnqTimeTextSize] = {};
    LNQFormatFileTime(time, text);
    return text;
}

// A zero byte printed with %c would put a NUL in the middle of the trace text, so it is shown as
// the character 0.
char Flag(uint8_t value) {
    return value != 0 ? static_cast<char>(value) : '0';
}

// Whether the record is traced: asked inline, the trace itself is written out of line.
inline bool RecordTraced() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    const bool display =
        object != nullptr && (object->GetDisplayClosedCallInd() != 0 || object->GetTraceDefault() != 0);
    if (display) return true;
    // Client types 51 and 52 have a switch of their own, which works even when there is no global
    // object or its two flags are off.
    const int32_t kq = call_env::KQClientType();
    return (kq == 51 || kq == 52) && call_env::TraceSimplified();
}

// Takes nearly all values back from the record bytes, so the trace shows what was written; the
// call may differ by now, as its ring-no-answer sequence number may have been reset. The offsets
// must match those in WriteRecord. The skill group and service numbers are passed in because the
// record holds only their target ids.
[[gnu::noinline]] void WriteRecordTrace(const Call& call, const uint8_t* r, const RecordParts& parts,
                                        int32_t skillGroupNumber, int32_t serviceNumber) {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    const int32_t pid = call.GetPeripheralID();
    const int32_t cd = r[13];
    const int32_t cdf = ReadInt(r, 116);
    // The high half lies at 124 and the low half at 128. The casts to unsigned keep a low half
    // with its top bit set from spreading ones over the high half.
    const uint64_t dateTime = static_cast<uint64_t>(static_cast<uint32_t>(ReadInt(r, 124))) << 32 |
                              static_cast<uint32_t>(ReadInt(r, 128));
    // File time counts units of 100 ns, so 900 seconds are 9,000,000,000 units. Subtracting the
    // remainder gives the start of the quarter hour: 10:07:30 becomes 10:00:00.
    const uint64_t interval = dateTime - dateTime % (900ull * 10'000'000ull);
    // The trace's texts, each with its NUL.
    std::array<std::string, 24> items;
    for (size_t i = 0; i < items.size(); ++i) items[i] = std::string(ItemText(parts, i));
    // The arguments must follow the format's order and types exactly, so a new field needs a
    // change in both places. The temporary strings from TimeText live until the call returns. The
    // call's address is cut to 32 bits to fit %x.
    LNQTraceMessage(
        "BuildClosedCallRecord: CallObj=0x%x DateTime=%s IntervalDatetime=%s BuildClosedCallRecord(PID=%d): "
        "MRDomainID=%d CID=%d RCK(RtrDate=%d,RtrCID=%d) RCKSeq#=%d CD=%d(%s) CDF=%d(%s) PeriphCallType=%d,%s "
        "AppTaskCD=%d KWVCK=%d, KWVCKParent=%d KWVCKChild=%d NetworkTime=%d Duration=%d RingTime=%d "
        "DelayTime=%d TimeToAband=%d HoldTime=%d TlkTime=%d WorkTime=%d LocalQTime=%d NetworkQTime=%d "
        "BillRate=%d SegmentTime=%d NewTransaction=%d RouteID=%d AGSTID=%d(%s) SGSTID=%d(0x%x) "
        "SvcSTID=%d(%d) "
        "RoutedAGSGID=%d RoutedSGSTID=%d RoutedSvcSTID=%d SRCAGSTID=%d(%s) DigDialed=%s NetworkTID=%d "
        "TrkGID=%d(%d) InstPort#=%d DNIS=%s UUIData=%s AnsWithinSvcLevel=%c ConfTime=%d Priority=%d Trk=%d "
        "BadCallTag=%c CallTypeID=%d CED=%s ANI=%s WrapupData=%s ECCSize=%d NetworkConsult=%s CallGUID=%s "
        "LocationParamPKID=%s LocationParamName=%s PstnTrkGrpID=%s PstnTrkGrpChann#=%d CallOrginiated=%d "
        "CallReferenceID=%s ProtocolID=%d ApplicationData='\\0'BuildClosedCallRecord(PID=%d): CID=%d "
        "RCK(RtrDate=%d,RtrCID=%d) ECCPayloadID=%d AgentAnswersEnabled=%c AGTeamID=%d",
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&call)), TimeText(dateTime).c_str(),
        TimeText(interval).c_str(), pid, ReadInt(r, 148), ReadInt(r, 8), ReadInt(r, 0), ReadInt(r, 4),
        ReadInt(r, 120), cd, CallDispositionName(cd), cdf, CallDispositionFlagName(cdf), r[12],
        PeripheralCallTypeName(r[12]), ReadInt(r, 152), ReadInt(r, 76), ReadInt(r, 80), ReadInt(r, 84),
        ReadInt(r, 16), ReadInt(r, 20), ReadInt(r, 24), ReadInt(r, 28), ReadInt(r, 32), ReadInt(r, 36),
        ReadInt(r, 40), ReadInt(r, 44), ReadInt(r, 48), ReadInt(r, 160), ReadInt(r, 52), ReadInt(r, 56),
        r[14], ReadInt(r, 60), ReadInt(r, 88), items[17].c_str(), ReadInt(r, 92),
        static_cast<uint32_t>(skillGroupNumber), ReadInt(r, 96), serviceNumber, ReadInt(r, 172),
        ReadInt(r, 164), ReadInt(r, 168), ReadInt(r, 112), items[18].c_str(), items[0].c_str(),
        ReadInt(r, 64), ReadInt(r, 68), call.GetTrunkGroupID(), ReadInt(r, 72), items[11].c_str(),
        items[12].c_str(), Flag(r[15]), ReadInt(r, 100), ReadInt(r, 104), ReadInt(r, 108), Flag(r[140]),
        ReadInt(r, 132), items[15].c_str(), items[13].c_str(), items[14].c_str(), parts.eccSize,
        call.IsNetworkConsult() ? "TRUE" : "FALSE", items[20].c_str(), items[21].c_str(), items[22].c_str(),
        items[23].c_str(), ReadInt(r, 180), r[142], items[19].c_str(), ReadInt(r, 188), pid, ReadInt(r, 8),
        ReadInt(r, 0), ReadInt(r, 4), ReadInt(r, 192), Flag(r[143]), ReadInt(r, 144));
    if (object != nullptr && object->GetTracePeriphVars() != 0) {
        LNQTraceMessage("PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s",
                        items[1].c_str(), items[2].c_str(), items[3].c_str(), items[4].c_str(),
                        items[5].c_str(), items[6].c_str(), items[7].c_str(), items[8].c_str(),
                        items[9].c_str(), items[10].c_str());
    }
    // An eccSize above 0 also means the call's context pointer is not null, since ECCSize gives 0
    // for a null one.
    if (object != nullptr && object->GetTraceECCVars() != 0 && parts.eccSize > 0) {
        ecc::ExpandedCallContext context;
        std::string text;
        // Both steps report success as 0; a context that cannot be decoded or formatted leaves out
        // this line only.
        if (context.SetECCBindata(parts.eccSize, call.GetECCData()) == 0 &&
            context.FormatVariables(text) == 0)
            LNQTraceMessage("BuildClosedCallRecord:%s", text.c_str());
    }
}

inline void TraceRecord(const Call& call, const uint8_t* r, const RecordParts& parts,
                        int32_t skillGroupNumber, int32_t serviceNumber) {
    if (RecordTraced()) WriteRecordTrace(call, r, parts, skillGroupNumber, serviceNumber);
}

// The numeric value of an extension text, the base detected from the text.
int32_t ExtensionNumber(const std::string& extension) {
    // Base 0 lets the prefix decide: "4100" gives 4100, "0x1F" gives 31 and "010" is read as octal
    // 8. A text without leading digits gives 0, not -1.
    return static_cast<int32_t>(std::strtol(extension.c_str(), nullptr, 0));
}

Agent* AgentByID(Peripheral& peripheral, const char* agentID) {
    if (!HasText(agentID)) return nullptr;
    return PeripheralAgents::Of(peripheral).FindAgentByPeripheralNumber(agentID);
}

// A group without a base of its own is its own base. Only a null group gives -1.
int32_t BaseOf(const AgentGroupPerform* group) {
    if (group == nullptr) return -1;
    return group->GetBaseSkillTargetID() != -1 ? group->GetBaseSkillTargetID() : group->GetSkillTargetID();
}

}  // namespace

// ---- the default targets: the peripheral's tables ----

bool TdmRecordTargets::FindAgent(Peripheral& peripheral, const char* agentID, TerminationAgent* agent) {
    return GetTerminationAgents().FindAgent(peripheral, agentID, agent);
}

bool TdmRecordTargets::FindSkillGroup(Peripheral& peripheral, int32_t number, TdmRecordSkillGroup* group) {
    // -1 stands for no skill group, so it is never looked up. On a false return `group` is left as
    // it was.
    if (number == -1) return false;
    const AgentGroupPerform* found =
        PeripheralAgents::Of(peripheral).FindAgentGroupPerformByPeripheralNumber(number);
    if (found == nullptr) return false;
    group->skillTargetID = found->GetSkillTargetID();
    group->baseSkillTargetID = BaseOf(found);
    return true;
}

// The fallback for a number without a statistics object of its own. The caller passes the number
// already stripped of its priority bits, and the membership found may then be that of a sub-group.
bool TdmRecordTargets::FindMembership(Peripheral& peripheral, const char* agentID, int32_t baseNumber,
                                      TdmRecordSkillGroup* group) {
    const Agent* agent = AgentByID(peripheral, agentID);
    if (agent == nullptr || baseNumber == -1) return false;
    const AgentSkillGroup* membership =
        agent->FindSkillGroupByPeripheralNumberInMRD(baseNumber, agent->GetMRDListEntry(kRecordVoiceMRD));
    // A base group split into sub-groups does not tell which of them the agent worked in, so it
    // counts as not found.
    if (membership == nullptr || membership->IsBaseGroupThatHasSubgroups()) return false;
    group->skillTargetID = membership->GetSkillTargetID();
    const AgentGroupPerform* skillGroup =
        PeripheralAgents::Of(peripheral).FindAgentGroupPerformBySkillTargetID(membership->GetSkillTargetID());
    // A membership whose group has no statistics object serves as its own base.
    group->baseSkillTargetID = skillGroup != nullptr ? BaseOf(skillGroup) : membership->GetSkillTargetID();
    return true;
}

int32_t TdmRecordTargets::ServiceSkillTargetID(Peripheral& peripheral, int32_t servicePeripheralNumber) {
    return GetTerminationTargets().ServiceSkillTargetID(peripheral, servicePeripheralNumber);
}

// Keeps the pointer without taking ownership: the object must stay alive until another one, or
// null, is installed.
void SetTdmRecordTargets(TdmRecordTargets* targets) {
    g_Targets = targets;
}

// ---- the record ----

int32_t TdmProtocolID(const Call& call) {
    switch (ClientTypeOf(call)) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 11:
        case 12:
        case 18:
        case 19:
        case 20:
        case 24:
        case 26:
        case 27:
        case 28:
        case 29:
        case 32:
            return 0;
        // The only client type whose protocol depends on the call itself: 2 when it carries a call
        // GUID, 3 when it does not.
        case 13:
            return HasText(call.GetSCTCallGUID()) ? 2 : 3;
        case 47:
            return 10;
        case 49:
            return 5;
        case 50:
            return 6;
        case 53:
            return 8;
        case 55:
            return 7;
        // Also reached without a peripheral (type 0) and by types such as 30, 51, 52 and 54.
        default:
            return 12;
    }
}

// The parts are dropped afterwards and a later build collects them again. If the call's texts or
// context grow in between, that build finds the buffer too small and returns 0;
// SizeAndBuildTdmClosedCallRecord avoids this by collecting once.
int32_t GetTdmClosedCallRecordSize(const Call& call) {
    RecordParts parts;
    CollectParts(call, &parts);
    return parts.size;
}

namespace {

// Fills the record from parts collected of this same call, which must not have changed since. The
// skill group and service numbers go out through pointers that must not be null;
// `baseSkillTargetID` may be.
int32_t WriteRecord(Call& call, uint8_t* record, int32_t size, int32_t requested, const RecordParts& parts,
                    int32_t* baseSkillTargetID, int32_t* skillGroupNumber, int32_t* serviceNumber) {
    // Tested before anything else, so a refused write leaves the buffer, the outputs and the
    // call's ring-no-answer sequence number untouched and can be tried again with a larger buffer.
    if (record == nullptr || size < parts.size) return 0;
    Peripheral* peripheral = call.GetPeripheral();
    const int32_t client = ClientTypeOf(call);
    Writer w(record);
    const RouterCallKey key = call.GetRouterCallKey();
    w.Int(0, key.dateOfCall);
    w.Int(4, key.callID);
    w.Int(8, call.GetCallID());
    const int32_t callType = call.GetPeripheralCallType();
    w.Byte(12, static_cast<uint8_t>(callType));
    // The time to abandon and the disposition flag below are worked out from this final value, not
    // from the request, so that they agree with byte 13.
    const int32_t cd = RecordDisposition(call, requested);
    w.Byte(13, static_cast<uint8_t>(cd));
    const int32_t transaction = call.GetNewTransaction();
    // 0 writes a zero byte, 1 writes 'N' and any other value writes 'Y'.
    w.Byte(14, transaction == 0 ? 0 : transaction == 1 ? 'N' : 'Y');
    w.Byte(15, call.GetAnsweredWithinServiceLevel());
    w.Int(16, call.GetNetworkTime());
    w.Int(20, call.GetDurationTime());
    // Requested 19 takes the separate ring-no-answer time, whatever disposition was finally
    // chosen.
    w.Int(24, Seconds(requested == kRequestedRONA ? call.GetRONARingTime() : call.GetRingTime()));
    w.Int(28, Seconds(call.GetSwitchDelayTime()));
    w.Int(32, TCDTimeToAbandon(call, cd));
    w.Int(36, Seconds(call.GetHoldTime()));
    w.Int(40, Seconds(call.GetTalkTime()));
    w.Int(44, Seconds(call.GetWrapupTime()));
    w.Int(48, Seconds(call.GetQueueTime()));
    w.Int(52, -1);
    w.Int(56, -1);
    // A route kept for a redirect takes precedence over the current one; -1 means none was kept.
    // The call type at 132 follows the same rule.
    w.Int(60, call.GetRouteIDForRedirect() != -1 ? call.GetRouteIDForRedirect() : call.GetRouteID());
    w.Int(64, call.GetNetworkTargetID());
    int32_t trunkGroupID = -1;
    if (peripheral != nullptr) {
        // The call holds the group's peripheral number while the record takes its id, so it is
        // translated here. Without a peripheral or a matching group the field stays -1.
        if (TrunkGroupPerform* group = peripheral->FindTrunkGroupByPeripheralNumber(call.GetTrunkGroupID()))
            trunkGroupID = group->GetTrunkGroupID();
    }
    w.Int(68, trunkGroupID);
    // A silent-monitor destination or a call of type 9 names the port by the source agent's extension;
    // without that agent the port is unknown (-1).
    int32_t port = call.GetInstrumentPortNumber();
    if (call.GetDestinationConnection().GetLineType() == LT_SILENT_MONITOR || callType == 9)
        port = parts.sourceAgentFound ? ExtensionNumber(parts.sourceAgent->extension) : -1;
    w.Int(72, port);
    w.Int(76, call.GetKWVCallKey());
    w.Int(80, call.GetLinkKWVCallKeyParent());
    w.Int(84, call.GetLinkKWVCallKeyChild());
    int32_t agentTarget = -1;
    // A found agent comes first. Only client type 47 with call type 44 or 45 has a substitute, the
    // task agent stored in the call.
    if (parts.agentFound)
        agentTarget = parts.agent->skillTargetID;
    else if (client == 47 && (callType == 44 || callType == 45))
        agentTarget = call.GetTaskAgentSkillTargetID();
    w.Int(88, agentTarget);
    // The skill group: its own statistics object by the full number, else the agent's membership of the
    // base number; unknown (-1) otherwise.
    const CallConnection& side = *parts.agentSide;
    *skillGroupNumber = side.GetSkillGroupPeripheralNumber();
    TdmRecordSkillGroup group;
    // Without a peripheral no lookup is made and both ids keep their default of -1.
    if (peripheral != nullptr && !Targets().FindSkillGroup(*peripheral, *skillGroupNumber, &group)) {
        group = TdmRecordSkillGroup();
        // The mask drops the priority in the top 8 bits: 0x02000065 becomes 0x65, number 101. The
        // test for -1 must come first, as masking would turn it into the ordinary looking number
        // 0xFFFFFF. The group is set back to -1 around the lookup so that nothing from a failed
        // one reaches the record.
        if (!parts.agentFound || *skillGroupNumber == -1 ||
            !Targets().FindMembership(*peripheral, side.GetAgentID(), *skillGroupNumber & 0xFFFFFF, &group))
            group = TdmRecordSkillGroup();
    }
    w.Int(92, group.skillTargetID);
    if (baseSkillTargetID != nullptr) *baseSkillTargetID = group.baseSkillTargetID;
    *serviceNumber = RecordServiceNumber(call, requested);
    w.Int(96, peripheral != nullptr && *serviceNumber != -1
                  ? Targets().ServiceSkillTargetID(*peripheral, *serviceNumber)
                  : -1);
    w.Int(100, Seconds(call.GetConferenceTime()));
    w.Int(104, call.GetPriority());
    w.Int(108, call.GetTrunkNumber());
    w.Int(112, parts.sourceAgentFound ? parts.sourceAgent->skillTargetID : -1);
    // Asks about the destination's agent itself, which need not be the agent the record names:
    // that one may come from the alerting or the source connection.
    w.Int(116, TCDCallDispositionFlag(call, cd, KnowsAgent(call, call.GetDestinationAgentID())));
    if (requested == kRequestedRONA) {
        // Read before the reset on the next line. A second record written for 19 without a new
        // number in between would carry 0.
        w.Int(120, call.GetRONARouterCallKeySequenceNumber());
        call.SetRONARouterCallKeySequenceNumber(0);
    } else {
        w.Int(120, call.GetRouterCallKeySequenceNumber());
    }
    w.TimePair(124, RecordDateTime(call));
    w.Int(132,
          call.GetCallTypeIDForRedirect() != -1 ? call.GetCallTypeIDForRedirect() : call.GetCallTypeID());
    w.Int(136, call.GetInvokeID());
    w.Byte(140, call.GetBadCallTag());
    w.Byte(141, call.GetCallQueuedByRouter());
    w.Byte(142, call.GetSCTCallOriginated());
    w.Byte(143, call.GetAgentAnswersEnabled());
    w.Int(144, parts.agentFound ? parts.agent->teamID : -1);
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
    w.Int(188, TdmProtocolID(call));
    w.Int(192, call.GetECCPayloadID());
    // Covers offsets 196 to 259. The loop below sets the five integers from 260 to 276 to -1,
    // which completes the 280 fixed bytes.
    std::memset(record + 196, 0, 64);  // no event times in this form
    for (size_t offset = 260; offset < 280; offset += 4) w.Int(offset, -1);
    // An empty floating string is four zero bytes (its length 0, its NUL, the padding): most are. All
    // that follows the fixed part (the texts' strings, the expanded call context block, the three closing
    // strings) is zeroed at once, then what has characters or bytes is written over its place.
    constexpr size_t kEmptyFloating = 4;
    std::memset(record + kTCDFixedPartSize, 0, static_cast<size_t>(parts.size - kTCDFixedPartSize));
    size_t at = kTCDFixedPartSize;
    size_t next = 0;  // the first item not yet passed
    // Visits only the items that have a text, lowest bit first: `rest & (rest - 1)` clears the bit
    // just handled. With bits 0 and 11 set, item 0 goes to offset 280, then 10 empty strings (40
    // bytes) are skipped and item 11 follows.
    for (uint32_t rest = parts.present; rest != 0; rest &= rest - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(rest));
        at += kEmptyFloating * (i - next);
        // Returns the offset behind the string and its padding. It must advance by the
        // FloatingSize counted in CollectParts, or the later strings and the final length would no
        // longer fit the computed size.
        at = w.Floating(at, parts.items[i].text());
        next = i + 1;
    }
    // Skips the empty strings behind the last text. When no item has one, `next` is still 0 and
    // all 24 are skipped here, 96 bytes.
    at += kEmptyFloating * (parts.items.size() - next);
    // The block: its size, then the bytes and the padding (zeroed above).
    w.Int(at, parts.eccSize);
    // Four bytes further on, behind the size just written. With size 0 the call's context pointer
    // may be null and is not touched.
    if (parts.eccSize > 0)
        std::memcpy(record + at + 4, call.GetECCData(), static_cast<size_t>(parts.eccSize));
    at += static_cast<size_t>(ECCBlockSize(parts.eccSize));
    at += 3 * kEmptyFloating;  // the three closing strings, empty in this form
    // The end offset, which equals parts.size when each step advanced as counted.
    return static_cast<int32_t>(at);
}

}  // namespace

int32_t WriteTdmClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition,
                                 int32_t* baseSkillTargetID) {
    RecordParts parts;
    CollectParts(call, &parts);
    // WriteRecord needs places for these two numbers; they matter only to the trace, which this
    // entry point does not write.
    int32_t skillGroupNumber = -1;
    int32_t serviceNumber = -1;
    return WriteRecord(call, record, size, disposition, parts, baseSkillTargetID, &skillGroupNumber,
                       &serviceNumber);
}

namespace {

// The record from the parts collected of the call, then the Zelvo copy and the trace.
int32_t BuildRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition,
                    const RecordParts& parts) {
    int32_t base = -1;
    int32_t skillGroupNumber = -1;
    int32_t serviceNumber = -1;
    const int32_t written =
        WriteRecord(call, record, size, disposition, parts, &base, &skillGroupNumber, &serviceNumber);
    // A null record or a short buffer ends here, before the Zelvo copy and the trace, so neither
    // sees a record that was not written.
    if (written == 0) {
        LNQTraceMessage("BuildClosedCallRecord(PID=%d): !ERROR! record of CID=%d needs %d bytes, %d given",
                        call.GetPeripheralID(), call.GetCallID(), parts.size, size);
        return 0;
    }
    // The sizes differ only when ECCSize refused the context, as too large or negative. The record
    // is still built, with an empty block.
    if (call.GetECCData() != nullptr && call.GetECCDataSize() != parts.eccSize)
        LNQTraceMessage("BuildClosedCallRecord(PID=%d): CID=%d expanded call context of %d bytes left out",
                        call.GetPeripheralID(), call.GetCallID(), call.GetECCDataSize());
    // The Zelvo copy names the base skill group; the record keeps its own.
    const int32_t own = ReadInt(record, 92);
    // The package works on this same buffer, so the base id is put in place before the package is
    // made, and the record's own id is put back only after the update has returned. Leaving out
    // the second write would hand the caller a record with the base group in it.
    Writer(record).Int(92, base);
    TCDDataPackage package(call, record);
    UpdateTCDQEXMessageToZelvo(package);
    Writer(record).Int(92, own);
    // Comes after the restore, so the trace shows the record's own skill group and not the one of
    // the copy.
    TraceRecord(call, record, parts, skillGroupNumber, serviceNumber);
    return written;
}

}  // namespace

int32_t BuildTdmClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition) {
    RecordParts parts;
    CollectParts(call, &parts);
    return BuildRecord(call, record, size, disposition, parts);
}

int32_t SizeAndBuildTdmClosedCallRecord(Call& call, ClosedCallRecordPlace& place, int32_t disposition) {
    RecordParts parts;
    CollectParts(call, &parts);
    // Reserved only once the exact size is known. The parts still view the call's texts at this
    // point, so the call must not change while the place is being reserved.
    uint8_t* record = place.Reserve(parts.size);
    // Without a place the result is 0 and the call keeps its ring-no-answer sequence number, as
    // nothing has been written yet.
    return record != nullptr ? BuildRecord(call, record, parts.size, disposition, parts) : 0;
}
