/*
 * Turns a termination call detail that a QTF sends inside a private CSTA event into a record of
 * the TCD stream. PrivateEvent picks the events of the right type and finds their peripheral;
 * RelayPeripheralTerminationRecord then reads the fixed-offset structure, gives it a new call key,
 * replaces peripheral numbers by database IDs, builds the record, traces it and appends it. Input
 * that fails the length checks is dropped with a trace before anything is changed. Reading and
 * building use different layouts, and RelayedTcdSize must count exactly what BuildRelayedTcd
 * writes.
 */
#include "flavour/tdm/qtf/tdm_qtf_tcd.h"

#include <algorithm>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "events/dispatch/csta_dispatcher.h"
#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"
#include "reporting/streams/record_streams.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace tdm_qtf {

namespace {

constexpr int32_t kPrivateEventType = 93;

// The structure's fields.
constexpr size_t kDigitsDialed = 76, kDigitsDialedWidth = 40;
// Variable i starts at 116 + 41 * i. The ten that the trace prints end at 526, two bytes before
// the next word field at 528.
constexpr size_t kVariables = 116, kVariableWidth = 41;
constexpr size_t kDNIS = 540, kDNISWidth = 32;
constexpr size_t kUserToUser = 572, kUserToUserWidth = 132;
constexpr size_t kANI = 728, kANIWidth = 40;
constexpr size_t kWrapup = 768, kWrapupWidth = 40;
constexpr size_t kEccLength = 820, kEcc = 824;
constexpr size_t kCallGUID = 2824, kCallGUIDWidth = 36;
// The assertions tie the offsets together: the context field ends where the call GUID begins, and
// the two words after the GUID, at 2860 and 2864, close the structure.
static_assert(kEcc + kQtfTcdEccMax == kCallGUID);
static_assert(kCallGUID + kCallGUIDWidth + 8 == kQtfTcdSize);
static_assert(kQtfTcdMinSize == kEcc);

// The structure as it came, zero past its end.
struct Bytes {
    // Zeroed, so that fields past the end of a short input read as 0 or as empty text and the
    // reader needs no length check per field.
    std::array<uint8_t, kQtfTcdSize> data{};
    int32_t Word(size_t offset) const {
        return static_cast<int32_t>(platform::LoadU32(data.data() + offset));
    }
    std::string Text(size_t offset, size_t width) const {
        const char* at = reinterpret_cast<const char*>(data.data() + offset);
        // The text ends at its first zero byte or at the field's width, so a completely filled
        // field without a terminator is read whole and not beyond.
        return std::string(at, strnlen(at, width));
    }
};

// Two length bytes, the text and a terminating zero, rounded up to a multiple of 4. An empty text
// takes 4 bytes, five characters take 8 and six take 12.
size_t FloatingSize(size_t length) {
    return (2 + length + 1 + 3) & ~size_t{3};
}

// Writes into a vector that must already have its final size and be filled with zeros: no method
// checks bounds, and terminators and padding are left as they are. Words and bytes go to given
// offsets, while the variable part grows from the end of the fixed fields.
class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : m_Out(out) {}
    void Word(size_t offset, int32_t value) {
        platform::StoreU32(m_Out.data() + offset, static_cast<uint32_t>(value));
    }
    void Byte(size_t offset, uint8_t value) { m_Out[offset] = value; }
    // The stored length leaves out the terminator and the padding, which the advance of the
    // position does include.
    void Floating(const std::string& text) {
        const size_t size = FloatingSize(text.size());
        platform::StoreU16(m_Out.data() + m_At, static_cast<uint16_t>(text.size()));
        std::memcpy(m_Out.data() + m_At + 2, text.data(), text.size());
        m_At += size;
    }
    // Unlike the texts, the block has a 4-byte length and no terminator. Five bytes take 4 + 8 =
    // 12, an empty block just the 4 of its length.
    void Block(const std::vector<uint8_t>& bytes) {
        Word(m_At, static_cast<int32_t>(bytes.size()));
        if (!bytes.empty()) std::memcpy(m_Out.data() + m_At + 4, bytes.data(), bytes.size());
        m_At += 4 + ((bytes.size() + 3) & ~size_t{3});
    }
    size_t At() const { return m_At; }

  private:
    std::vector<uint8_t>& m_Out;
    size_t m_At = kTcdFixedSize;
};

// The record's texts in their order, before the expanded call context.
std::vector<std::string> TextsOf(const QtfTcdStructure& tcd) {
    std::vector<std::string> texts;
    texts.push_back(tcd.digitsDialed);
    for (const std::string& variable : tcd.variables) texts.push_back(variable);
    texts.push_back(tcd.dnis);
    texts.push_back(tcd.userToUser);
    texts.push_back(tcd.ani);
    texts.push_back(tcd.wrapupData);
    texts.push_back("");  // CED
    texts.push_back("");  // ApplicationData
    texts.push_back(AgentNumberText(tcd.agentNumber));
    texts.push_back(AgentNumberText(tcd.sourceAgentNumber));
    texts.push_back("");  // CallReferenceID
    texts.push_back(tcd.callGUID);
    texts.push_back("");  // LocationParamPKID
    texts.push_back("");  // LocationParamName
    texts.push_back("");  // PstnTrkGrpID
    return texts;
}

GlobalObject* Global() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekGlobalObject() : nullptr;
}

}  // namespace

bool ReadQtfTcd(const uint8_t* cursor, const uint8_t* end, QtfTcdStructure* out, QtfTcdReporter& reporter) {
    // A null cursor or an end that is not after it counts as length 0 and is refused like any
    // short input.
    const size_t length = cursor != nullptr && end > cursor ? static_cast<size_t>(end - cursor) : 0;
    if (length < kQtfTcdMinSize) {
        reporter.Refused("shorter than its fixed fields", length);
        return false;
    }
    Bytes bytes;
    // Input beyond the structure's size is ignored, and shorter input leaves the zeros in place.
    std::memcpy(bytes.data.data(), cursor, std::min(length, kQtfTcdSize));
    const int32_t eccLength = bytes.Word(kEccLength);
    // With the length between 0 and the field's size, the sum below cannot overflow and the later
    // copy stays inside the field.
    if (eccLength < 0 || static_cast<size_t>(eccLength) > kQtfTcdEccMax) {
        reporter.Refused("with an expanded call context longer than its field", length);
        return false;
    }
    // Compared with the real length, not with the zero-filled buffer. An input of 824 bytes that
    // claims 100 bytes of context needs 924 and is refused; otherwise 100 zeros would pass as its
    // context.
    if (kEcc + static_cast<size_t>(eccLength) > length) {
        reporter.Refused("with an expanded call context past its end", length);
        return false;
    }
    QtfTcdStructure& s = *out;
    // The result is touched only after all checks, so a refusal leaves the caller's structure
    // unchanged.
    s = QtfTcdStructure{};
    s.rtrDate = bytes.Word(0);
    s.rtrCID = bytes.Word(4);
    s.callID = bytes.Word(8);
    s.periphCallType = bytes.data[12];
    s.cd = bytes.data[13];
    s.newTransaction = bytes.data[14];
    s.ansWithinSvcLevel = bytes.data[15];
    // Entry i is at 16 + 4 * i; the last one the trace uses, entry 11, is at 60, directly before
    // the agent number at 64.
    for (size_t i = 0; i < s.times.size(); ++i) s.times[i] = bytes.Word(16 + 4 * i);
    s.agentNumber = bytes.Word(64);
    s.skillGroupNumber = bytes.Word(68);
    s.serviceNumber = bytes.Word(72);
    s.digitsDialed = bytes.Text(kDigitsDialed, kDigitsDialedWidth);
    for (size_t i = 0; i < s.variables.size(); ++i)
        s.variables[i] = bytes.Text(kVariables + kVariableWidth * i, kVariableWidth);
    s.instPort = bytes.Word(528);
    s.networkTargetID = bytes.Word(532);
    s.trunkGroupNumber = bytes.Word(536);
    s.dnis = bytes.Text(kDNIS, kDNISWidth);
    s.userToUser = bytes.Text(kUserToUser, kUserToUserWidth);
    s.callKey = bytes.Word(704);
    s.callKeyParent = bytes.Word(708);
    s.callKeyChild = bytes.Word(712);
    s.conferenceTime = bytes.Word(716);
    s.priority = bytes.Word(720);
    s.trunk = bytes.Word(724);
    s.ani = bytes.Text(kANI, kANIWidth);
    s.wrapupData = bytes.Text(kWrapup, kWrapupWidth);
    s.sourceAgentNumber = bytes.Word(808);
    s.cdf = bytes.Word(812);
    s.rckSequence = bytes.Word(816);
    // Takes the stated length, not the whole field, so the relayed block has no trailing filler.
    s.expandedCallContext.assign(bytes.data.begin() + kEcc, bytes.data.begin() + kEcc + eccLength);
    s.callGUID = bytes.Text(kCallGUID, kCallGUIDWidth);
    s.networkQTime = bytes.Word(2860);
    s.callTypeID = bytes.Word(2864);
    return true;
}

std::string AgentNumberText(int32_t number) {
    // The number -1 stands for no agent and gives an empty text; any other value is written in
    // decimal, 0 as "0".
    return number == -1 ? std::string() : std::to_string(number);
}

size_t RelayedTcdSize(const QtfTcdStructure& tcd) {
    // The sum follows the builder's order: fixed fields, texts, context block, then three empty
    // texts of 4 bytes. A field added there without being counted here would be written past the
    // vector's end.
    size_t size = kTcdFixedSize;
    for (const std::string& text : TextsOf(tcd)) size += FloatingSize(text.size());
    size += 4 + ((tcd.expandedCallContext.size() + 3) & ~size_t{3});
    size += 3 * FloatingSize(0);
    return size;
}

std::vector<uint8_t> BuildRelayedTcd(const QtfTcdStructure& s, const RelayedTcdIDs& ids, uint64_t dateTime,
                                     bool extended) {
    // Starting from zeros gives a defined value to every fixed word that is not set below, and
    // supplies the terminators and padding of the variable part.
    std::vector<uint8_t> out(RelayedTcdSize(s), 0);
    Writer w(out);
    w.Word(0, s.rtrDate);
    w.Word(4, s.rtrCID);
    w.Word(8, s.callID);
    w.Byte(12, s.periphCallType);
    w.Byte(13, s.cd);
    w.Byte(14, s.newTransaction);
    const uint8_t answered = s.ansWithinSvcLevel;
    // Either case of the letter is accepted and stored as a capital; any other value becomes 0.
    w.Byte(15, answered == 'N' || answered == 'n' ? 'N' : (answered == 'Y' || answered == 'y' ? 'Y' : 0));
    for (size_t i = 0; i < s.times.size(); ++i) w.Word(16 + 4 * i, s.times[i]);
    // From here the layout departs from the QTF's structure: offset 64 held the agent number there
    // and holds the network target here. Offsets must not be carried over from the reader.
    w.Word(64, s.networkTargetID);
    w.Word(68, ids.trunkGroupID);
    w.Word(72, s.instPort);
    w.Word(76, s.callKey);
    w.Word(80, s.callKeyParent);
    w.Word(84, s.callKeyChild);
    w.Word(88, ids.agentSkillTargetID);
    w.Word(92, ids.skillGroupSkillTargetID);
    w.Word(96, ids.serviceSkillTargetID);
    w.Word(100, s.conferenceTime);
    w.Word(104, s.priority);
    w.Word(108, s.trunk);
    w.Word(112, ids.sourceAgentSkillTargetID);
    w.Word(116, s.cdf);
    w.Word(120, s.rckSequence);
    // The 64-bit time is stored as two words, the high one first: 0x0000000112345678 gives 1 at
    // 124 and 0x12345678 at 128.
    w.Word(124, static_cast<int32_t>(dateTime >> 32));
    w.Word(128, static_cast<int32_t>(dateTime));
    // Fields the QTF's structure has no source for: -1 for ids, 0 for counts and flags.
    w.Word(132, -1);  // CallTypeID
    w.Word(136, -1);  // InvokeID
    w.Word(144, -1);  // AGTeamID
    w.Word(148, -1);  // MRDomainID
    w.Word(156, -1);
    for (size_t offset : {164, 168, 172}) w.Word(offset, -1);  // routed skill group, service, agent
    w.Word(180, -1);                                           // PstnTrkGrpChann#
    w.Word(188, -1);                                           // ProtocolID
    // The words from 260 to the end of the fixed fields are all set to -1, so a larger fixed part
    // would be filled the same way.
    for (size_t offset = 260; offset < kTcdFixedSize; offset += 4) w.Word(offset, -1);
    // Has to come after the defaults, because it replaces the -1 at 132 and 148. Offsets 52 and 56
    // are times 9 and 10 (16 + 4 * 9 and 16 + 4 * 10), written above and set to 0 here.
    if (extended) {
        w.Byte(140, 'N');
        w.Word(160, s.networkQTime);
        w.Word(132, s.callTypeID);
        w.Word(52, 0);
        w.Word(56, 0);
        w.Word(148, 1);
    }
    for (const std::string& text : TextsOf(s)) w.Floating(text);
    w.Block(s.expandedCallContext);
    for (int i = 0; i < 3; ++i) w.Floating("");
    return out;
}

namespace {

RelayedTcdIDs LookUp(Peripheral& peripheral, const QtfTcdStructure& s) {
    // An ID whose number is not found keeps the default of RelayedTcdIDs, so an unknown trunk
    // group, skill group or service does not stop the relay.
    RelayedTcdIDs ids;
    if (TrunkGroupPerform* group = peripheral.FindTrunkGroupByPeripheralNumber(s.trunkGroupNumber))
        ids.trunkGroupID = group->GetTrunkGroupID();
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    auto agentOf = [&agents](int32_t number) {
        const std::string text = AgentNumberText(number);
        // Number -1 has an empty text and skips the search. No agent number and an unknown agent
        // both end as -1.
        Agent* agent = text.empty() ? nullptr : agents.FindAgentByPeripheralNumber(text.c_str());
        return agent != nullptr ? agent->GetSkillTargetID() : -1;
    };
    ids.agentSkillTargetID = agentOf(s.agentNumber);
    ids.sourceAgentSkillTargetID = agentOf(s.sourceAgentNumber);
    if (AgentGroupPerform* group = agents.FindAgentGroupPerformByPeripheralNumber(s.skillGroupNumber))
        ids.skillGroupSkillTargetID = group->GetSkillTargetID();
    if (ServicePerform* service = peripheral.GetTables().FindServiceByPeripheralNumber(s.serviceNumber))
        ids.serviceSkillTargetID = service->GetSkillTargetID();
    return ids;
}

// Writes up to two lines under separate switches, and none without the global object. It gets the
// same IDs and time as the builder, so the trace agrees with the record.
void Trace(Peripheral& peripheral, const QtfTcdStructure& s, const RelayedTcdIDs& ids, uint64_t dateTime,
           bool extended) {
    GlobalObject* global = Global();
    if (global == nullptr) return;
    const std::string when = FormatFileTimeText(dateTime);
    if (global->GetDisplayClosedCallInd() != 0) {
        // Same choice as in the record, but with a blank in place of 0, since a zero character
        // would cut the text short where it is read as a C string.
        const char answered = s.ansWithinSvcLevel == 'N' || s.ansWithinSvcLevel == 'n'   ? 'N'
                              : s.ansWithinSvcLevel == 'Y' || s.ansWithinSvcLevel == 'y' ? 'Y'
                                                                                         : ' ';
        // The arguments must stay in step with the format. The two empty strings fill the %s after
        // the call type and after CD. For the last two times a peripheral in extended form shows
        // 0, as its record does; the others show network queue time 0 and call type -1.
        LNQTraceMessage(
            "SendTerminationCallDetail: DateTime=%s Periph=%d RCK(RtrDate=%d,RtrCID=%d) RCKSeq#=%d CID=%d "
            "PeriphCallType=%d %s KWVCK=%d, KWVCKParent=%d KWVCKChild=%d CD=%d,%s NetworkTime=%d Duration=%d "
            "RingTime=%d DelayTime=%d TimeToAband=%d HoldTime=%d TalkTime=%d WorkTime=%d LocalQTime=%d "
            "NetworkQTime=%d CallTypeID=%d BillRate=%d SegmentTime=%d NewTransaction=%d RouteID=%d "
            "AGSTID=%d(%s) "
            "SGSTID=%d(0x%x) SvcSTID=%d(%d) SRCAGSTID=%d(%s) CDF=%d DigitsDialed=%s NetworkTID=%d TrkGID=%d "
            "(%d) "
            "InstPort#=%d DNIS=%s UUIData=%s AnsWithinSvcLevel=%c ConferenceTime=%d Priority=%d Trunk=%d "
            "ANI=%s "
            "WrapupData=%s CallGUID=%s ECCSize=%d",
            when.c_str(), peripheral.GetPeripheralID(), s.rtrDate, s.rtrCID, s.rckSequence, s.callID,
            s.periphCallType, "", s.callKey, s.callKeyParent, s.callKeyChild, s.cd, "", s.times[0],
            s.times[1], s.times[2], s.times[3], s.times[4], s.times[5], s.times[6], s.times[7], s.times[8],
            extended ? s.networkQTime : 0, extended ? s.callTypeID : -1, extended ? 0 : s.times[9],
            extended ? 0 : s.times[10], s.newTransaction, s.times[11], ids.agentSkillTargetID,
            AgentNumberText(s.agentNumber).c_str(), ids.skillGroupSkillTargetID, s.skillGroupNumber,
            ids.serviceSkillTargetID, s.serviceNumber, ids.sourceAgentSkillTargetID,
            AgentNumberText(s.sourceAgentNumber).c_str(), s.cdf, s.digitsDialed.c_str(), s.networkTargetID,
            ids.trunkGroupID, s.trunkGroupNumber, s.instPort, s.dnis.c_str(), s.userToUser.c_str(), answered,
            s.conferenceTime, s.priority, s.trunk, s.ani.c_str(), s.wrapupData.c_str(), s.callGUID.c_str(),
            static_cast<int32_t>(s.expandedCallContext.size()));
    }
    // This switch must be exactly 1, while the one above accepts any value but 0.
    if (global->GetTracePeriphVars() == 1) {
        LNQTraceMessage(
            "SendTerminationCallDetail: DateTime=%s Var1=%s Var2=%s Var3=%s Var4=%s Var5=%s Var6=%s Var7=%s "
            "Var8=%s Var9=%s Var10=%s",
            when.c_str(), s.variables[0].c_str(), s.variables[1].c_str(), s.variables[2].c_str(),
            s.variables[3].c_str(), s.variables[4].c_str(), s.variables[5].c_str(), s.variables[6].c_str(),
            s.variables[7].c_str(), s.variables[8].c_str(), s.variables[9].c_str());
    }
}

// Puts the reader's reason into the middle of a sentence, so reasons are worded to follow "of 100
// bytes", as in "shorter than its fixed fields".
struct TraceReporter : QtfTcdReporter {
    int32_t peripheralID = 0;
    void Refused(const char* reason, size_t length) override {
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTAPrivateEventMessages:: QTF termination call detail of %u bytes %s for peripheral %d: "
            "dropped.",
            static_cast<unsigned>(length), reason, peripheralID);
    }
};

// The peripheral the event names (the dispatcher's, or the one of the event's peripheral ID).
Peripheral* PeripheralOf(const CstaEventContext& event) {
    // The dispatcher's peripheral wins, and the ID in the event is looked up only without it. The
    // cast gives null for an object that is not a Peripheral, which the caller treats like an
    // unknown ID.
    if (event.peripheral != nullptr) return event.peripheral;
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    if (block == nullptr || event.image == nullptr) return nullptr;
    return dynamic_cast<Peripheral*>(
        block->FindPeripheral(static_cast<int32_t>(CSTAPeripheralID(*event.image))));
}

// Private events of the TDM peripherals: type 7 is relayed here, the others go on.
void PrivateEvent(CstaEventContext& event, CstaEventHandlers& common) {
    const uint8_t* area = event.area2;
    uint8_t typeBytes[4];
    // A missing area, or one whose type cannot be read, goes to the common handler just like
    // another type, so this handler takes away nothing but its own events.
    if (area == nullptr || ReadPrivateData(area, 0, typeBytes, 4) == 0 ||
        static_cast<int32_t>(platform::LoadU32(typeBytes)) != kPrivateTypeQtfTcd) {
        common.Handle(event);
        return;
    }
    Peripheral* peripheral = PeripheralOf(event);
    // An event of the relayed type without a known peripheral ends here with a trace and is not
    // passed to the common handler.
    if (peripheral == nullptr) {
        QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: Invalid PeripheralID %d specified.",
                        event.image != nullptr ? static_cast<int32_t>(CSTAPeripheralID(*event.image)) : -1);
        return;
    }
    // The stated length is capped at the area's capacity, so the end pointer cannot leave the area
    // whatever the event claims.
    const size_t used = std::min<size_t>(PrivateDataLength(area), kPrivateArea2DataMax);
    const uint8_t* begin = PrivateDataAt(area, 4);
    const uint8_t* end = PrivateDataAt(area, used);
    // The 4 type bytes are skipped. If the area holds no more than these, the range is empty and
    // the reader refuses it as length 0.
    RelayPeripheralTerminationRecord(*peripheral, begin, end > begin ? end : begin);
}

}  // namespace

void RelayPeripheralTerminationRecord(Peripheral& peripheral, const uint8_t* cursor, const uint8_t* end) {
    TraceReporter reporter;
    reporter.peripheralID = peripheral.GetPeripheralID();
    QtfTcdStructure tcd;
    if (!ReadQtfTcd(cursor, end, &tcd, reporter)) return;
    // The keys the QTF sent are replaced: the call gets the next number of this process's counter
    // and no parent or child. As this comes after the reading, a refused record uses up no number.
    tcd.callKey = GetCallKeySource().NextCallCounter();
    tcd.callKeyParent = -1;
    tcd.callKeyChild = -1;
    QTFCtrlBlock* qtf = peripheral.GetQTFCtrlBlock();
    // Two independent reasons for the extended form: client type 55, or the flag that
    // DeviceConfiguration sets on the QTF block. A peripheral without a block can qualify by its
    // client type alone.
    const bool extended =
        peripheral.GetClientType() == 55 || (qtf != nullptr && qtf->GetExtendedAgentPeripheral() != 0);
    // Read once, so the record and its trace carry the same time.
    const uint64_t now = GetQtfLinkEnvironment().Now();
    const RelayedTcdIDs ids = LookUp(peripheral, tcd);
    const std::vector<uint8_t> record = BuildRelayedTcd(tcd, ids, now, extended);
    Trace(peripheral, tcd, ids, now, extended);
    // The record is announced with its size and copied in by the callback, which returns the
    // number of bytes written. The callback holds the vector by reference and so has to run during
    // this call. A failure is traced and the record is not tried again, although its detail trace
    // has already been written.
    if (!RecordStreams::Process().Append(peripheral, record_streams::kTCD,
                                         static_cast<int32_t>(record.size()), true, [&record](uint8_t* at) {
                                             std::memcpy(at, record.data(), record.size());
                                             return static_cast<int32_t>(record.size());
                                         }))
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::SendTerminationCallDetail - TerminationCallDetailInd VString encoding failed!");
}

void InstallTdmQtfTcdRelay() {
    SetTdmEventReportHandler(kPrivateEventType, &PrivateEvent);
}

}  // namespace tdm_qtf
