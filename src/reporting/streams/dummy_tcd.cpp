/*
 * Builds a termination record from a pre-routed call and appends it to a peripheral's TCD stream,
 * and lets a multichannel task build its own record on the same stream. For the dummy record, the
 * sender gathers the inputs that the call does not hold, sizes the record, then writes it in place
 * in the space the stream gives and traces it from the written bytes. Sizing and writing both go
 * through the same string list and the same context block size, so a change to one must reach the
 * other. The trace reads fixed offsets and must run after the write.
 */
#include "reporting/streams/dummy_tcd.h"

#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/peripheral/texts/call_names.h"
#include "model/call/seams/call_services.h"
#include "model/call/termination/tcd_record.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"
#include "reporting/streams/record_stream_providers.h"
#include "reporting/streams/record_streams.h"

QVO_SEAM_DEFINE(TaskTerminationRecords)

namespace record_streams {

namespace {

// One dialed number, ten variables and thirteen further strings make 24. The number only reserves
// room in the list; the pushes in StringsOf decide what the record holds.
constexpr int32_t kStringsBeforeECC = 24;

// A text of the pre-routed call (none: empty), cut to its limit.
std::string Cut(const char* text, size_t limit) {
    if (text == nullptr) return std::string();
    // strnlen stops at the limit, so a text with no NUL in its first `limit` characters is not
    // read beyond them.
    return std::string(text, strnlen(text, limit));
}

// The 24 floating strings before the expanded call context, in record order.
std::vector<std::string> StringsOf(const QVOPreRoutedCall& call) {
    // The position in this list is the only thing that identifies a string in the record. An
    // unused string therefore still gets an empty entry; leaving one out would shift the strings
    // after it.
    std::vector<std::string> items;
    items.reserve(kStringsBeforeECC);
    items.push_back(Cut(call.GetDialedNumber(), 40));
    for (int32_t i = 0; i < kNumPeripheralVariables; ++i)
        items.push_back(Cut(call.GetPeripheralVariable(i), 40));
    items.emplace_back();  // DNIS
    items.emplace_back();  // user-to-user
    items.push_back(Cut(call.GetANI(), 40));
    items.emplace_back();  // wrap-up data
    items.push_back(Cut(call.GetCED(), 40));
    items.emplace_back();
    items.push_back(Cut(call.GetAgentPeripheralNumber(), 16));
    items.emplace_back();
    items.emplace_back();
    items.push_back(Cut(call.GetSCTCallGUID(), 32));
    items.push_back(Cut(call.GetSCTLocationParamPKID(), 128));
    items.push_back(Cut(call.GetSCTLocationParamName(), 50));
    items.emplace_back();
    return items;
}

// A null pointer or a size of zero or less counts as no context. A result above 0 therefore also
// means that the data pointer is not null, which WriteDummyTCD and TraceRecord rely on.
int32_t ECCSize(const QVOPreRoutedCall& call) {
    return call.GetExpandedCallContextData() != nullptr && call.GetExpandedCallContextDataSize() > 0
               ? call.GetExpandedCallContextDataSize()
               : 0;
}

int32_t ECCBlockSize(const QVOPreRoutedCall& call) {
    // Four bytes for the size word plus the data, rounded up to a multiple of four: no data gives
    // 4, 4 bytes give 8, 5 bytes give 12.
    return (ECCSize(call) + 7) & ~3;
}

// The cast keeps the bit pattern, so -1 is stored as FFFFFFFF and Word reads it back as -1.
void Put(uint8_t* at, size_t offset, int32_t value) {
    platform::StoreU32(at + offset, static_cast<uint32_t>(value));
}

bool IsIPPeripheral(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}

int32_t Word(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// A zero byte printed with %c would put a NUL into the trace text, so it is shown as the character
// 0.
char Flag(uint8_t value) {
    return value != 0 ? static_cast<char>(value) : '0';
}

// Three switches of the global object each control their own trace line: the fixed fields, the
// peripheral variables and the expanded call context. The fields are read back from the record,
// the variables and the context from the call.
void TraceRecord(const Peripheral& peripheral, const QVOPreRoutedCall& call, const uint8_t* r) {
    GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    if (object == nullptr) return;
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
    // undefined.
    const std::string dateTime = FormatFileTimeText(static_cast<uint64_t>(platform::LoadU32(r + 124)) << 32 |
                                                    platform::LoadU32(r + 128));
    if (object->GetDisplayClosedCallInd() != 0) {
        // The arguments follow the order of the format, not of the record: MRDomainID at 148 comes
        // before the key at 0. A new field needs its conversion and its argument at the same place
        // in both lists.
        LNQTraceMessage(
            "SendDummyTerminationCallDetail: DateTime=%s Periph=%d MRDomainID=%d RCK(RtrDate=%d,RtrCID=%d) "
            "RCKSeq#=%d CID=%d PeriphCallType=%d,%s AppTaskCD=%d KWVCK=%d, KWVCKParent=%d KWVCKChild=%d "
            "CD=%d(%s) CDF=%d(%s) NewTransaction=%c AnsWithinSvcLevel=%c NetworkTime=%d Duration=%d "
            "RingTime=%d DelayTime=%d TimeToAband=%d HoldTime=%d TlkTime=%d WorkTime=%d LocalQTime=%d "
            "BillRate=%d SegmentTime=%d RouteID=%d NetworkTID=%d TrkGID=%d InstPort#=%d AGSTID=%d SGSTID=%d "
            "SvcSTID=%d ConfTime=%d Priority=%d Trk=%d SRCAGSTID=%d CallTypeID=%d InvokeID=%d BadCallTag=%c "
            "QueuedByRouter=%d AgentAnswersEnabled=%c AGTeamID=%d NetworkQTime=%d RoutedSGSTID=%d "
            "RoutedSvcSTID=%d RoutedAGSTID=%d SGDelayQTime=%d ECCPayloadID=%d",
            dateTime.c_str(), peripheral.GetPeripheralID(), Word(r, 148), Word(r, 0), Word(r, 4),
            Word(r, 120), Word(r, 8), r[12], PeripheralCallTypeName(r[12]), Word(r, 152), Word(r, 76),
            Word(r, 80), Word(r, 84), r[13], CallDispositionName(r[13]), Word(r, 116),
            CallDispositionFlagName(Word(r, 116)), Flag(r[14]), Flag(r[15]), Word(r, 16), Word(r, 20),
            Word(r, 24), Word(r, 28), Word(r, 32), Word(r, 36), Word(r, 40), Word(r, 44), Word(r, 48),
            Word(r, 52), Word(r, 56), Word(r, 60), Word(r, 64), Word(r, 68), Word(r, 72), Word(r, 88),
            Word(r, 92), Word(r, 96), Word(r, 100), Word(r, 104), Word(r, 108), Word(r, 112), Word(r, 132),
            Word(r, 136), Flag(r[140]), r[141], Flag(r[143]), Word(r, 144), Word(r, 160), Word(r, 164),
            Word(r, 168), Word(r, 172), Word(r, 176), Word(r, 192));
    }
    if (object->GetTracePeriphVars() != 0) {
        std::string vars[kNumPeripheralVariables];
        // Cut to 40 like the strings of the record, so the trace shows what was sent. The call
        // below names the entries 0 to 9 one by one.
        for (int32_t i = 0; i < kNumPeripheralVariables; ++i)
            vars[i] = Cut(call.GetPeripheralVariable(i), 40);
        LNQTraceMessage(
            "SendDummyTerminationCallDetail: DateTime=%s Var1=%s Var2=%s Var3=%s Var4=%s Var5=%s Var6=%s "
            "Var7=%s Var8=%s Var9=%s Var10=%s",
            dateTime.c_str(), vars[0].c_str(), vars[1].c_str(), vars[2].c_str(), vars[3].c_str(),
            vars[4].c_str(), vars[5].c_str(), vars[6].c_str(), vars[7].c_str(), vars[8].c_str(),
            vars[9].c_str());
    }
    if (object->GetTraceECCVars() != 0 && ECCSize(call) > 0) {
        ecc::ExpandedCallContext context;
        std::string text;
        // The line is traced only when both the decoding and the formatting return 0; otherwise
        // the context is left out of the trace and the record is not affected.
        if (context.SetECCBindata(call.GetExpandedCallContextDataSize(), call.GetExpandedCallContextData()) ==
                0 &&
            context.FormatVariables(text) == 0)
            LNQTraceMessage("SendDummyTerminationCallDetail:%s", text.c_str());
    }
}

}  // namespace

// Kinds other than 1 and 9 give 7, including the default -1 of DummyTCDInputs.
int32_t DummyCallDispositionFlag(int32_t kind) {
    if (kind == 1) return 2;
    if (kind == 9) return 4;
    return 7;
}

// Must equal what WriteDummyTCD returns for the same call. With no texts and no context that is
// 280 + 24 * 4 + 4 + 2 * 4 = 388 bytes, as an empty floating string still takes 4.
int32_t DummyTCDSize(const QVOPreRoutedCall& call) {
    int32_t size = kTCDFixedPartSize;
    for (const std::string& text : StringsOf(call)) size += FloatingStringSize(text);
    return size + ECCBlockSize(call) + 2 * FloatingStringSize(std::string());
}

int32_t WriteDummyTCD(uint8_t* at, const QVOPreRoutedCall& call, const DummyTCDInputs& inputs) {
    // Fields that are 0 in the record are not stored below, such as the ring and talk times; they
    // rely on this clearing.
    std::memset(at, 0, kTCDFixedPartSize);
    const RouterCallKey& key = static_cast<const PreRoutedCall&>(call).GetRouterCallKey();
    Put(at, 0, key.dateOfCall);
    Put(at, 4, key.callID);
    Put(at, 8, -1);
    at[12] = IsIPPeripheral(inputs.peripheralClientType) ? 1 : 2;
    at[13] = 1;
    at[14] = 'N';
    at[15] = 'N';
    Put(at, 20, call.GetDelayQTime());
    Put(at, 52, -1);
    Put(at, 56, -1);
    Put(at, 60, call.GetRouteID());
    Put(at, 64, inputs.networkTargetID);
    Put(at, 68, -1);
    Put(at, 72, -1);
    Put(at, 76, inputs.kwvCallKey);
    Put(at, 80, -1);
    Put(at, 84, -1);
    Put(at, 88, call.GetAgentSkillTargetID());
    Put(at, 92, call.GetSkillGroupSkillTargetID());
    Put(at, 96, call.GetServiceSkillTargetID());
    Put(at, 108, -1);
    Put(at, 112, -1);
    Put(at, 116, DummyCallDispositionFlag(inputs.kind));
    // Only the record gets the raised number; the call's own sequence number is left as it is.
    Put(at, 120, call.GetRouterCallKeySequenceNumber() + 1);
    // The 64-bit time is split into two words, high half first, and TraceRecord joins them in the
    // same order.
    Put(at, 124, static_cast<int32_t>(inputs.now >> 32));
    Put(at, 128, static_cast<int32_t>(inputs.now));
    Put(at, 132, call.GetCallTypeID());
    Put(at, 136, call.GetInvokeID());
    at[140] = 'N';
    at[141] = call.GetCallQueuedByRouter();
    at[142] = ' ';
    at[143] = 'N';
    Put(at, 144, -1);
    Put(at, 148, call.GetMRDomainID());
    Put(at, 156, -1);
    Put(at, 160, call.GetDelayQTime());
    Put(at, 164, call.GetSkillGroupSkillTargetID());
    Put(at, 168, call.GetRoutedServiceSkillTargetID());
    Put(at, 172, call.GetAgentSkillTargetID());
    Put(at, 176, call.GetSkillGroupDelayQTime());
    Put(at, 192, call.GetECCPayloadID());
    // Fills the words at 260, 264, 268, 272 and 276. The bound is the size of the fixed part, so
    // enlarging that part would also fill the new words with -1.
    for (size_t offset = 260; offset < static_cast<size_t>(kTCDFixedPartSize); offset += 4)
        Put(at, offset, -1);
    int32_t written = kTCDFixedPartSize;
    for (const std::string& text : StringsOf(call)) written += WriteFloatingString(at + written, text);
    const int32_t ecc = ECCSize(call);
    const int32_t block = ECCBlockSize(call);
    // Clearing the whole block first supplies the padding: 5 data bytes take a 12-byte block, made
    // of the size word, the data and three NUL bytes.
    std::memset(at + written, 0, static_cast<size_t>(block));
    Put(at, static_cast<size_t>(written), ecc);
    // Skipped without data, since the pointer may then be null and must not reach memcpy.
    if (ecc > 0) std::memcpy(at + written + 4, call.GetExpandedCallContextData(), static_cast<size_t>(ecc));
    written += block;
    for (int i = 0; i < 2; ++i) written += WriteFloatingString(at + written, std::string());
    return written;
}

void SendDummyTerminationCallDetail(Peripheral& peripheral, QVOPreRoutedCall& call, int32_t networkTargetID,
                                    int32_t kind) {
    DummyTCDInputs inputs;
    inputs.networkTargetID = networkTargetID;
    inputs.kind = kind;
    inputs.peripheralClientType = peripheral.GetClientType();
    // Takes a new number from the controller's counter for each call of this function, before the
    // stream is asked for space.
    inputs.kwvCallKey = GetCallKeySource().NextCallCounter();
    GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    // Without a global object the record carries time 0, and TraceRecord then traces nothing.
    inputs.now = object != nullptr ? object->GetCurrentTime() : 0;
    // The size is worked out before the record is written, so the call must not change in between.
    // The lambda refers to the locals of this function and may run only while it has not returned.
    RecordStreams::Process().Append(peripheral, kTCD, DummyTCDSize(call), true, [&](uint8_t* at) {
        const int32_t written = WriteDummyTCD(at, call, inputs);
        TraceRecord(peripheral, call, at);
        return written;
    });
}

// The caller fixes the length, and the task's builder must stay within it. The builder's own byte
// count goes back to the stream unchanged.
void SendTaskTerminationCallDetail(Peripheral& peripheral, TaskObj& task, int32_t length, int32_t value) {
    RecordStreams::Process().Append(peripheral, kTCD, length, false, [&](uint8_t* at) {
        return GetTaskTerminationRecords().BuildTerminationRecordMsg(task, at, length, value);
    });
}

}  // namespace record_streams
