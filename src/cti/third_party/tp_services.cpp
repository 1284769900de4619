/*
 * Keeps track of third-party requests that wait for their confirmation, and maps the invoke id a
 * CTI client chose to one that is unique here. Each pending request is a TPCSTAInvocation, which
 * TPServices holds in a hash table by QVO invoke id and, if it came with a CTI invoke id, in a
 * second one by that id. Flags and an owner pointer in the invocation say which tables hold it,
 * and they must change together with the buckets. Requests enter through the two Add methods and
 * leave through Delete, often as a result of a confirmation. The tables are not transferred:
 * TransferComplete builds them again from the invocations received.
 */
#include "cti/third_party/tp_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller/control_block_part.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/universal_failure_conf.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer.h"
#include "messages/peripheral/texts/csta_names.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/peripheral/peripheral.h"

IMPLEMENT_STD_CLASS(TPCSTAInvocation, StdObject)
IMPLEMENT_STD_CLASS(TPServices, StdObject)

static const bool TPServices_part_installed =
    (InstallPart<TPServices>([]() { return new TPServices(); }), true);

namespace {

// Ids assigned here have the top four bits set and a 28-bit counter below them: counter 0x25 gives
// 0xF0000025.
constexpr uint32_t kQVOInvokeIDBase = 0xF0000000u;
constexpr uint32_t kQVOInvokeIDCounterMask = 0x0FFFFFFFu;
// The low five bits choose a bucket from 0 to 31, for negative ids too: 0xF0000025 falls into
// bucket 5, and -1 into bucket 31.
constexpr int32_t kHashMask = 0x1F;
// The stored private data: the 2904-byte area and its used length.
constexpr int32_t kStoredPrivateData = 2906;
// Times are counted in units of 100 nanoseconds, ten million to the second.
constexpr uint64_t kTicksPerSecond = 10000000ull;
// The member list of the program (qvo-tdm's has no client invoke id and no unique instance id).
bool g_TDMMembers = false;

GlobalObject* Flags() {
    return GetGlobalInformation()->PeekGlobalObject();
}

bool TraceTPMessages() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceTPMessages() != 0;
}

void TraceRequest(TPCSTARequestMsg& request, const char* heading, int traceFlag) {
    GlobalObject* flags = Flags();
    const int vars = flags != nullptr ? flags->GetTracePeriphVars() : 0;
    request.Trace(heading, 0, vars, vars, traceFlag);
}

}  // namespace

// ---- TPCSTAInvocation ----

TPCSTAInvocation::TPCSTAInvocation() {
    KeepTDMClientIDs();
}

TPCSTAInvocation::TPCSTAInvocation(Peripheral& peripheral, const TPCSTARequestMsg& request) {
    m_Peripheral = &peripheral;
    SetCSTAEvent(request.Image(), request.Image().Area2());
    // Dump measures how long the request has been pending from this time.
    m_DateTimeAdded = GetGlobalInformation()->GetCurrentTime();
    KeepTDMClientIDs();
}

void TPCSTAInvocation::KeepTDMClientIDs() {
    // SetOriginator is handed both values again after construction, so the Add methods repeat this
    // call after it.
    if (!g_TDMMembers) return;
    // Answers of qvo-tdm leave the client's own invoke id unfilled (0) and name no instance.
    m_ClientInvokeID = 0;
    m_UniqueInstanceID.clear();
}

TPCSTAInvocation::~TPCSTAInvocation() {
    // An invocation destroyed from elsewhere takes itself out of the tables, which would otherwise
    // keep a dangling pointer. Where TPServices does the destroying it has set m_Owner to null
    // before, and this step is skipped.
    if (m_Owner != nullptr) m_Owner->Unlink(*this);
    if (m_TakeBacknXferDigitDelayTimer != nullptr) {
        Timer* timer = m_TakeBacknXferDigitDelayTimer;
        // The member is cleared first, so that it does not point at the timer while that is being
        // destroyed.
        m_TakeBacknXferDigitDelayTimer = nullptr;
        DestroyObject(timer);
    }
}

void TPCSTAInvocation::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    AddField(&m_Peripheral, FT_OBJECT_REF, static_cast<int32_t>(sizeof m_Peripheral), "m_Peripheral",
             &StdObjectBase::StaticClassInfo());
    // The event image is described in two pieces, the bytes before its second area and then the
    // used part of that area, which is 2904 bytes of data and 2 of length.
    AddField(m_CSTAEvent.bytes, FT_OPAQUE, static_cast<int32_t>(kCSTAImageArea2), "m_CSTAEvent");
    AddField(m_CSTAEvent.Area2(), FT_OPAQUE, kStoredPrivateData, "m_CSTAPrivateData");
    STD_FIELD(m_CTIInvokeID, FT_LONG);
    // Both bucket indexes travel with the invocation, and RestoreInvocation uses them as they
    // arrive without computing them again. A change of kHashMask would therefore put received
    // invocations into buckets where the lookups do not search.
    STD_FIELD(m_CTIInvokeIDHashIndex, FT_LONG);
    STD_FIELD(m_QVOInvokeID, FT_LONG);
    STD_FIELD(m_QVOInvokeIDHashIndex, FT_LONG);
    AddField(&m_InvokeSource, FT_LONG, static_cast<int32_t>(sizeof m_InvokeSource), "m_InvokeSource");
    AddField(&m_TakeBacknXferDigitDelayTimer, FT_OBJECT_REF,
             static_cast<int32_t>(sizeof m_TakeBacknXferDigitDelayTimer), "m_TakeBacknXferDigitDelayTimer",
             &Timer::StaticClassInfo());
    STD_FIELD(m_CurrentEvent, FT_SHORT);
    STD_FIELD(m_InitEvent, FT_SHORT);
    STD_FIELD(m_DateTimeAdded, FT_TIME);
    AddField(&m_plqCallID, FT_OPAQUE, static_cast<int32_t>(sizeof m_plqCallID), "m_plqCallID");
    STD_FIELD(m_CampaignID, FT_LONG);
    STD_FIELD(m_QueryRuleID, FT_LONG);
    STD_FIELD(m_CustomerPhoneNumber, FT_STD_STRING);
    STD_FIELD(m_CustomerAccountNumber, FT_STD_STRING);
    STD_FIELD(m_AgentSkillTargetID, FT_LONG);
    // These two members are missing from the other member list, so both sides of a transfer need
    // the same setting.
    if (!g_TDMMembers) {
        STD_FIELD(m_ClientInvokeID, FT_LONG);
        STD_FIELD(m_UniqueInstanceID, FT_STD_STRING);
    }
    STD_FIELD(m_CTINumber, FT_LONG);
}

// The field tables describe one member list, so a switch has to throw away those already built.
// Invocations that exist at that moment are not touched and keep their client ids.
void TPCSTAInvocation::SetTDMMembers(bool tdm) {
    g_TDMMembers = tdm;
    ClassInfo& info = StaticClassInfo();
    info.members = FieldTable();
    info.statics = FieldTable();
    info.version = -1;
}

bool TPCSTAInvocation::HasTDMMembers() {
    return g_TDMMembers;
}

// The -1 for an invocation without a peripheral is also the value by which AbortInvocations means
// all peripherals, so such an invocation is picked up only by that call.
int32_t TPCSTAInvocation::GetPeripheralID() const {
    return m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
}

// ---- TPServices ----

TPServices::TPServices() {
    Init();
}

TPServices::~TPServices() {
    // The model is going away with the map: the invocations go with it unanswered (their peripherals may
    // already be gone).
    std::vector<TPCSTAInvocation*> all;
    // Most steps here guard against destroying twice: the first table is taken whole, and from the
    // second only the invocations that the first did not hold.
    for (const auto& bucket : m_QVOTable) all.insert(all.end(), bucket.begin(), bucket.end());
    for (const auto& bucket : m_CTITable)
        for (TPCSTAInvocation* invocation : bucket)
            if (!invocation->m_InQVOTable) all.push_back(invocation);
    for (TPCSTAInvocation* invocation : all) {
        // With the owner gone, the destructor of the invocation does not call Unlink on tables
        // that are being torn down.
        invocation->m_Owner = nullptr;
        invocation->m_InCTITable = invocation->m_InQVOTable = false;
    }
    for (auto& bucket : m_QVOTable) bucket.clear();
    for (auto& bucket : m_CTITable) bucket.clear();
    for (TPCSTAInvocation* invocation : all) DestroyObject(invocation);
}

void TPServices::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    // The counters travel, so the receiving side goes on numbering where the sender stopped, and
    // RestoreInvocation does not count the received invocations again.
    STD_FIELD(m_InvocationsPending, FT_LONG);
    STD_FIELD(m_InvocationsRequested, FT_LONG);
    STD_FIELD(m_InvocationsAborted, FT_LONG);
    STD_FIELD(m_QVOInvokeIDCounter, FT_LONG);
}

// Empties both tables without destroying an invocation or touching the counters. The flags have to
// be cleared as well, because RestoreInvocation passes over a table whose flag is still set.
int32_t TPServices::Init() {
    for (auto& bucket : m_QVOTable) {
        for (TPCSTAInvocation* invocation : bucket) invocation->m_InQVOTable = false;
        bucket.clear();
    }
    for (auto& bucket : m_CTITable) {
        for (TPCSTAInvocation* invocation : bucket) invocation->m_InCTITable = false;
        bucket.clear();
    }
    return 1;
}

void TPServices::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    Init();
    // Every received invocation joins its buckets again, in the order the sender made them.
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        // The list holds objects of other classes too, and invocations that are not registered are
        // left out.
        if (!object->IsRegistered() || !object->IsKindOf(&TPCSTAInvocation::StaticClassInfo())) continue;
        RestoreInvocation(*static_cast<TPCSTAInvocation*>(object));
    }
}

int32_t TPServices::NextQVOInvokeID() {
    // After 2^28 ids the counter comes round to ids that a request the QTF never confirmed may still hold:
    // those are passed over, so that a confirmation finds the one request it answers. Each try passes one
    // pending invocation at most, so the walk ends.
    for (;;) {
        const uint32_t counter = static_cast<uint32_t>(m_QVOInvokeIDCounter) & kQVOInvokeIDCounterMask;
        // The counter moves on before the id is tested, so a used id is not tried again in the
        // next round. After 0x0FFFFFFF the mask brings it back to 0.
        m_QVOInvokeIDCounter = static_cast<int32_t>((counter + 1) & kQVOInvokeIDCounterMask);
        const int32_t id = static_cast<int32_t>(kQVOInvokeIDBase | counter);
        if (FindInvocationByQVOInvokeID(id) == nullptr) return id;
    }
}

TPCSTAInvocation* TPServices::AddInvocationByCTIInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request,
                                                         const std::string& uniqueInstanceID, bool traceFlag,
                                                         int32_t ctiNumber, TPInvokeSource source) {
    // The client's id has to be read now, since SetInvokeID below overwrites it in the request.
    const int32_t ctiInvokeID = request.GetInvokeID();
    // A CTI invoke id is unique only within its CTI number: id 5 from CTI number 1 and id 5 from
    // CTI number 2 are two pending requests and do not displace each other.
    if (TPCSTAInvocation* old = FindInvocationByCTIInvokeID(ctiInvokeID, ctiNumber)) {
        LNQTraceMessage(
            "TPServices::AddInvocationByCTIInvokeID - Attempting to ADD event %s invocation with active "
            "invokeID 0x%x assigned by previous event %s.\n     Removing old reference",
            CSTAMsgTypeName(request.Image().EventType()), static_cast<unsigned>(ctiInvokeID),
            CSTAMsgTypeName(old->GetEventType()));
        // The old request is answered while it is still in the tables, as the failure is addressed
        // by its QVO invoke id. The answer may destroy it, so old must not be used after this
        // call.
        AnswerDisplaced(*old);
        // The answer normally removes it; what is left goes now.
        RemoveInvocationByCTIInvokeID(ctiInvokeID, ctiNumber);
    }
    const int32_t qvoInvokeID = NextQVOInvokeID();
    // The caller's request is changed in place and carries the new id from here on. This comes
    // before the constructor, which takes its event from the request.
    request.SetInvokeID(qvoInvokeID);
    auto* invocation = new TPCSTAInvocation(peripheral, request);
    // The comparison is unsigned, so a negative id such as -1, which becomes 0xFFFFFFFF, does not
    // count as a low console id. A source other than kKQInternal is not kept as passed: the id
    // alone then decides between console and client.
    const bool console =
        source == TPInvokeSource::kKQInternal || static_cast<uint32_t>(ctiInvokeID) < kTPConsoleInvokeIDLimit;
    invocation->SetOriginator(&peripheral, ctiInvokeID, request.GetClientInvokeID(), qvoInvokeID,
                              console ? TPInvokeSource::kKQInternal : TPInvokeSource::kCTIClient,
                              uniqueInstanceID);
    invocation->KeepTDMClientIDs();
    invocation->m_CTIInvokeIDHashIndex = ctiInvokeID & kHashMask;
    invocation->m_QVOInvokeIDHashIndex = qvoInvokeID & kHashMask;
    invocation->m_CTINumber = ctiNumber;
    invocation->m_Owner = this;
    m_CTITable[invocation->m_CTIInvokeIDHashIndex].push_back(invocation);
    invocation->m_InCTITable = true;
    m_QVOTable[invocation->m_QVOInvokeIDHashIndex].push_back(invocation);
    invocation->m_InQVOTable = true;
    invocation->Register();
    if (TraceTPMessages()) {
        LNQTraceMessage(
            "TPServices::AddInvocationByCTIInvokeID - CTIInvokeID 0x%x mapped to QVOInvokeID 0x%x ",
            static_cast<unsigned>(ctiInvokeID), static_cast<unsigned>(qvoInvokeID));
        TraceRequest(request, "TPServices::AddInvocationByCTIInvokeID", traceFlag ? 1 : 0);
    }
    // The pending count goes down again in Delete, while the requested count only grows.
    ++m_InvocationsPending;
    ++m_InvocationsRequested;
    return invocation;
}

// Takes a request whose invoke id the caller has already chosen, and enters it in the QVO table
// alone. An older invocation with the same id is removed without an answer, unlike in
// AddInvocationByCTIInvokeID.
int32_t TPServices::AddInvocationByQVOInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request) {
    const int32_t qvoInvokeID = request.GetInvokeID();
    if (TPCSTAInvocation* old = FindInvocationByQVOInvokeID(qvoInvokeID)) {
        LNQTraceMessage(
            "TPServices::AddInvocation - Attempting to ADD event %s invocation with active invokeID 0x%x "
            "assigned by previous event %s.\n     Removing old reference",
            CSTAMsgTypeName(request.Image().EventType()), static_cast<unsigned>(qvoInvokeID),
            CSTAMsgTypeName(old->GetEventType()));
        RemoveInvocation(qvoInvokeID);
    }
    request.SetInvokeID(qvoInvokeID);
    auto* invocation = new TPCSTAInvocation(peripheral, request);
    // There is no CTI or client invoke id, hence -1 for both. The source kProcess is what later
    // tells RestoreInvocation to keep the invocation out of the CTI table.
    invocation->SetOriginator(&peripheral, -1, -1, qvoInvokeID, TPInvokeSource::kProcess, "");
    invocation->KeepTDMClientIDs();
    invocation->m_QVOInvokeIDHashIndex = qvoInvokeID & kHashMask;
    invocation->m_Owner = this;
    m_QVOTable[invocation->m_QVOInvokeIDHashIndex].push_back(invocation);
    invocation->m_InQVOTable = true;
    invocation->Register();
    if (TraceTPMessages()) TraceRequest(request, "TPServices::AddInvocationByQVOInvokeID", 1);
    ++m_InvocationsPending;
    ++m_InvocationsRequested;
    return 1;
}

TPCSTAInvocation* TPServices::FindInvocationByQVOInvokeID(int32_t invokeID) const {
    for (TPCSTAInvocation* invocation : m_QVOTable[invokeID & kHashMask])
        if (invocation->GetQVOInvokeID() == invokeID) return invocation;
    return nullptr;
}

TPCSTAInvocation* TPServices::FindInvocationByCTIInvokeID(int32_t invokeID, int32_t ctiNumber) const {
    // The value -1 stands for no CTI invoke id and must not match, or requests without an id would
    // be taken for one another.
    if (invokeID == -1) return nullptr;
    for (TPCSTAInvocation* invocation : m_CTITable[invokeID & kHashMask])
        if (invocation->GetCTIInvokeID() == invokeID && invocation->m_CTINumber == ctiNumber)
            return invocation;
    return nullptr;
}

// Neither this search nor the next has a hash for its key, so both walk the whole CTI table. They
// return the first match in bucket order, which need not be the oldest, and do not see requests
// added by QVO invoke id.
TPCSTAInvocation* TPServices::FindInvocationByPLQCallID(const RouterCallKey& key) const {
    for (const auto& bucket : m_CTITable)
        for (TPCSTAInvocation* invocation : bucket)
            if (invocation->GetPLQCallID() == key) return invocation;
    return nullptr;
}

TPCSTAInvocation* TPServices::FindInvocationByAgentSkillTargetID(int32_t agentSkillTargetID) const {
    for (const auto& bucket : m_CTITable)
        for (TPCSTAInvocation* invocation : bucket)
            if (invocation->GetAgentSkillTargetID() == agentSkillTargetID) return invocation;
    return nullptr;
}

// Takes the invocation out of its buckets and clears flags and owner, but neither destroys it nor
// lowers the pending count; Delete does both. The indexes are checked against the table size
// because they may have come in with a transfer.
void TPServices::Unlink(TPCSTAInvocation& invocation) {
    auto take = [&invocation](std::vector<TPCSTAInvocation*>& bucket) {
        bucket.erase(std::remove(bucket.begin(), bucket.end(), &invocation), bucket.end());
    };
    const int32_t cti = invocation.m_CTIInvokeIDHashIndex;
    if (invocation.m_InCTITable && cti >= 0 && cti < kTPInvocationBuckets) take(m_CTITable[cti]);
    const int32_t qvo = invocation.m_QVOInvokeIDHashIndex;
    if (invocation.m_InQVOTable && qvo >= 0 && qvo < kTPInvocationBuckets) take(m_QVOTable[qvo]);
    invocation.m_InCTITable = invocation.m_InQVOTable = false;
    invocation.m_Owner = nullptr;
}

void TPServices::Delete(TPCSTAInvocation* invocation) {
    // Unlinking first clears m_Owner, so the destructor finds no owner and does not unlink a
    // second time.
    Unlink(*invocation);
    DestroyObject(invocation);
    --m_InvocationsPending;
}

bool TPServices::RemoveInvocation(int32_t qvoInvokeID) {
    TPCSTAInvocation* invocation = FindInvocationByQVOInvokeID(qvoInvokeID);
    if (invocation == nullptr) return false;
    Delete(invocation);
    return true;
}

void TPServices::RemoveInvocationByCTIInvokeID(int32_t ctiInvokeID, int32_t ctiNumber) {
    // Finding nothing is normal here: after AnswerDisplaced the answer has usually removed the
    // invocation already.
    if (TPCSTAInvocation* invocation = FindInvocationByCTIInvokeID(ctiInvokeID, ctiNumber))
        Delete(invocation);
}

void TPServices::AnswerDisplaced(TPCSTAInvocation& invocation) {
    Peripheral* peripheral = invocation.GetPeripheral();
    // Without a peripheral there is nobody to give the failure to; the caller's removal then
    // simply drops the invocation.
    if (peripheral == nullptr) return;
    static CSTAImage failure;
    BuildUniversalFailureConf(peripheral->GetPeripheralID(), invocation.GetQVOInvokeID(), 0,
                              kUFGenericUnspecified, failure);
    CSTAUniversalFailureConfEvent(*peripheral, failure, failure.Area2());
}

// Fails the pending requests of one peripheral, or of all with -1, in two passes: the first
// answers each with an out-of-service failure, the second removes those that are still there.
void TPServices::AbortInvocations(int32_t peripheralID) {
    static CSTAImage failure;
    auto concerns = [peripheralID](const TPCSTAInvocation& invocation) {
        return peripheralID == -1 || invocation.GetPeripheralID() == peripheralID;
    };
    // The answers change the buckets: each bucket's ids are taken first, and each id found again.
    for (int32_t bucket = 0; bucket < kTPInvocationBuckets; ++bucket) {
        std::vector<int32_t> ids;
        for (TPCSTAInvocation* invocation : m_QVOTable[bucket])
            if (concerns(*invocation)) ids.push_back(invocation->GetQVOInvokeID());
        for (int32_t id : ids) {
            TPCSTAInvocation* invocation = FindInvocationByQVOInvokeID(id);
            // An earlier answer may have removed this one too, so a missing id is passed over. An
            // invocation without a peripheral gets no answer, is not counted as aborted, and is
            // left to the second pass.
            if (invocation == nullptr || invocation->GetPeripheral() == nullptr) continue;
            ++m_InvocationsAborted;
            BuildUniversalFailureConf(invocation->GetPeripheralID(), id, 0, kUFResourceOutOfService, failure);
            CSTAUniversalFailureConfEvent(*invocation->GetPeripheral(), failure, failure.Area2());
        }
    }
    // Whatever the answers left behind goes now.
    std::vector<int32_t> left;
    // The ids are collected before anything is removed, because RemoveInvocation erases from the
    // very buckets this loop walks.
    for (const auto& bucket : m_QVOTable)
        for (TPCSTAInvocation* invocation : bucket)
            if (concerns(*invocation)) left.push_back(invocation->GetQVOInvokeID());
    for (int32_t id : left) RemoveInvocation(id);
}

// Puts an existing invocation back into its buckets without counting it. The flags make a repeated
// call harmless, as a table that already holds the invocation is skipped. An invocation that
// belongs to another TPServices is first taken out of that one's tables, so that it never has two
// owners.
int32_t TPServices::RestoreInvocation(TPCSTAInvocation& invocation) {
    if (invocation.m_Owner != nullptr && invocation.m_Owner != this) invocation.m_Owner->Unlink(invocation);
    invocation.m_Owner = this;
    const int32_t qvo = invocation.m_QVOInvokeIDHashIndex;
    // A bucket index outside the table leaves the invocation out of that table, though it still
    // gets its owner.
    if (!invocation.m_InQVOTable && qvo >= 0 && qvo < kTPInvocationBuckets) {
        m_QVOTable[qvo].push_back(&invocation);
        invocation.m_InQVOTable = true;
    }
    const int32_t cti = invocation.m_CTIInvokeIDHashIndex;
    // Requests of source kProcess were never in the CTI table, so they stay out of it here as
    // well.
    if (invocation.GetInvokeSource() != TPInvokeSource::kProcess && !invocation.m_InCTITable && cti >= 0 &&
        cti < kTPInvocationBuckets) {
        m_CTITable[cti].push_back(&invocation);
        invocation.m_InCTITable = true;
    }
    return 1;
}

std::string TPServices::Dump() const {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "InvocationsPending=%d InvocationsRequested=%d InvocationsAborted=%d QVOInvokeIDCounter=%d\n",
        m_InvocationsPending, m_InvocationsRequested, m_InvocationsAborted, m_QVOInvokeIDCounter);
    std::string text = line;
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // The QVO table is enough for the listing, since both Add methods enter their invocation
    // there.
    for (const auto& bucket : m_QVOTable) {
        for (const TPCSTAInvocation* invocation : bucket) {
            const uint64_t added = invocation->GetDateTimeAdded();
            // The times are unsigned, so a clock set back to before the time of adding would give
            // a huge difference; it shows as 0 instead. Otherwise the division rounds down:
            // 35000000 ticks make 3 seconds.
            const int32_t seconds = now > added ? static_cast<int32_t>((now - added) / kTicksPerSecond) : 0;
            std::snprintf(line, sizeof line,
                          "    Peripheral=%6d InvockeSource=%2d CTIInvokeID=0x%8x QVOInvokeID=0x%8x\n",
                          invocation->GetPeripheralID(), static_cast<int32_t>(invocation->GetInvokeSource()),
                          static_cast<unsigned>(invocation->GetCTIInvokeID()),
                          static_cast<unsigned>(invocation->GetQVOInvokeID()));
            text += line;
            std::snprintf(line, sizeof line, "    CurrentEvent=%2d InitEvent=%2d Dur=%8d TPCSTAMsg=%20s\n",
                          invocation->GetCurrentEvent(), invocation->GetInitEvent(), seconds,
                          CSTAMsgTypeName(invocation->GetEventType()));
            text += line;
        }
    }
    return text;
}

// Gives null as long as there is no control block, so callers have to check the result.
TPServices* CurrentTPServices() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? block->GetTPServices() : nullptr;
}
