/*
 * Keeps components findable by eight keys while those keys change, after a transfer and until
 * destruction. Each keyed setter stores its value, turns it into a bucket (-1 for an unset key)
 * and hands that to Rekey, which leaves the old bucket remembered in m_Bucket and enters the new
 * one. SetWLKCall and SetIVRCall exchange calls through ReplaceCall, and SetWLKCall also rekeys by
 * call id. SetUpTables has to give the tables their link offsets before components are filed.
 * Destruction unfiles the component before it ends calls still held.
 */
#include "routing/call_source/vru_component.h"

#include <cstdio>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component_tables.h"

IMPLEMENT_STD_CLASS(VRUComponent, StdObject)
IMPLEMENT_STD_CLASS(DialogID, StdObject)

namespace {

// Only -1 counts as unset; 0 is an ordinary id in bucket 0. The unsigned conversion keeps the
// remainder from going negative for other negative ids: 100 gives 26 and -2 gives 5.
int32_t IDBucket(int32_t id) {
    return id == -1 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(id) % VRUComponent::kBuckets);
}
// An empty text gets no bucket, although HashText37 itself would return 0 for it, which is a valid
// bucket.
int32_t TextBucket(const std::string& text) {
    return text.empty() ? -1 : HashText37(text.c_str());
}
// Times count ten million units to the second, so a difference of 25000000 gives 2. The comparison
// comes first because the unsigned subtraction would wrap for a birth time later than now.
int32_t AgeSeconds(uint64_t birth, uint64_t now) {
    return now > birth ? static_cast<int32_t>((now - birth) / 10000000ull) : 0;
}
// Shortens the pointer to fit the %x of the traces and dumps; where pointers are wider than
// unsigned, two objects can show the same value.
unsigned DumpAddress(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object));
}

}  // namespace

// The order of characters does not count: "101" and "110" both sum to 50 and land in bucket 13. A
// shared bucket therefore does not prove equal texts, and a search has to compare the keys as
// well.
int32_t HashText37(const char* text) {
    if (text == nullptr) return 0;
    uint32_t sum = 0;
    for (const char* c = text; *c != '\0'; ++c) sum += static_cast<uint8_t>(*c) & 0x1F;
    return static_cast<int32_t>(sum % 37);
}

VRUComponent::VRUComponent(PeripheralBase* peripheral, uint64_t creationTime)
    : m_Peripheral(peripheral), m_BirthTime(creationTime) {}

VRUComponent::~VRUComponent() {
    QVOCtrlBlock* block = m_FiledIn;
    m_FiledIn = nullptr;
    // A block that goes lets go of its components without unfiling them (its tables emptied, its list
    // drained) after its peripherals and their calls went: nothing of the model is touched or ended then.
    const bool blockGoes = block != nullptr && !m_ListLink.IsLinked();
    // The test for a departing block stands before this step because Unlink changes the list link
    // it reads.
    if (block != nullptr) {
        // Only what is still linked: a refused receive unlinks the list links it carried.
        for (int32_t table = 0; table < kTableCount; ++table) {
            if (m_Bucket[table] != -1 && m_Links[table].IsLinked())
                block->GetVRUComponentTable(table).Remove(m_Bucket[table], this);
        }
        if (m_ListLink.IsLinked()) block->GetVRUComponentList().Unlink(this);
    }
    if (blockGoes) {
        // The pointers are only cleared, without a look at the calls, which may no longer exist.
        m_WLKCall = m_IVRCall = nullptr;
        return;
    }
    // A call still held is one no caller meant to keep (a caller that keeps its calls drops them first):
    // it forgets the component and ends as failed.
    const bool traced = TraceSimplifiedCalls();
    // If both members hold the same call, this first step clears both and the second finds nothing
    // to end.
    EndHeldCall(m_WLKCall, traced, "VRUComponent::~VRUComponent (0x%x) Ending WLKCallID:%d(0x%x) on PID:%d.");
    EndHeldCall(m_IVRCall, traced, "VRUComponent::~VRUComponent (0x%x) Ending IVRCallID:%d(0x%x) on PID:%d.");
    if (traced)
        LNQTraceMessage("VRUComponent::~VRUComponent (0x%x) PID:%d.", DumpAddress(this), GetPeripheralID());
    // Cleared last, since the trace above still reads the peripheral's id.
    m_Peripheral = nullptr;
}

// `slot` refers to one of the two call members and is emptied before any other work, so a call
// being ended is no longer reachable from the component.
void VRUComponent::EndHeldCall(Call*& slot, bool traced, const char* format) {
    Call* call = slot;
    slot = nullptr;
    if (call == nullptr) return;
    if (m_WLKCall == call) m_WLKCall = nullptr;
    if (m_IVRCall == call) m_IVRCall = nullptr;
    CallSourceCalls& calls = GetCallSourceCalls();
    // A call that went on with another component (or none) is not this one's to end.
    if (calls.GetVRUComponent(call) != this) return;
    // The id is read while the call is still there, before EndCall.
    const int32_t callID = calls.GetCallID(call);
    if (traced) {
        const PeripheralBase* peripheral = calls.GetPeripheral(call);
        LNQTraceMessage(format, DumpAddress(this), callID, static_cast<unsigned>(callID),
                        peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
    }
    // The call must forget the component before it ends, or its ending could reach an object that
    // is being destroyed.
    calls.SetVRUComponent(call, nullptr);
    calls.EndCall(call, 1, 1);
}

// Only the links between component and calls are cut. The component stays filed and keeps its WLK
// call id as a key, unlike after SetWLKCall with no call. A call that has moved to another
// component keeps that link.
void VRUComponent::DropCalls() {
    CallSourceCalls& calls = GetCallSourceCalls();
    for (Call** slot : {&m_WLKCall, &m_IVRCall}) {
        Call* call = *slot;
        *slot = nullptr;
        if (call != nullptr && calls.GetVRUComponent(call) == this) calls.SetVRUComponent(call, nullptr);
    }
}

// A version of 0 or less transfers the base class fields alone. The buckets, the table links and
// m_FiledIn are not listed, so RefileReceived has to rebuild them on the receiving side.
void VRUComponent::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_DateOfCall, FT_LONG);
    STD_FIELD(m_RouterCallID, FT_LONG);
    STD_FIELD(m_SequenceNumber, FT_LONG);
    STD_FIELD(m_TRPeripheralTargetID, FT_LONG);
    STD_FIELD(m_AgentSkillTargetID, FT_LONG);
    STD_FIELD(m_RoutingXrefID, FT_LONG);
    // The status travels whole, including kFiled, although the table links do not.
    STD_FIELD(m_Status, FT_ULONG);
    STD_FIELD(m_WLKRoutingCrossRefID, FT_LONG);
    STD_FIELD(m_IVRRoutingCrossRefID, FT_LONG);
    STD_FIELD(m_CalledPartyNumber, FT_STD_STRING);
    STD_FIELD(m_CallingPartyNumber, FT_STD_STRING);
    STD_FIELD(m_OrigCallingPartyNumber, FT_STD_STRING);
    STD_FIELD(m_CorrelationID, FT_STD_STRING);
    STD_FIELD(m_Label, FT_STD_STRING);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_IVRCall, FT_OBJECT_REF);
    STD_FIELD(m_WLKCall, FT_OBJECT_REF);
    STD_FIELD(m_BirthTime, FT_TIME);
    // The key of the WLK-call table and the place in the control block's component list.
    STD_FIELD(m_WLKCallID, FT_LONG);
    STD_FIELD(m_ListLink, FT_OBJECT_LINK);
}

// Changes no table, so it must not run on a component that is filed: a later Remove would look in
// the new bucket instead of the one that holds it.
void VRUComponent::ComputeBuckets() {
    m_Bucket[kCalledParty] = TextBucket(m_CalledPartyNumber);
    m_Bucket[kCallingParty] = TextBucket(m_CallingPartyNumber);
    m_Bucket[kOrigCallingParty] = TextBucket(m_OrigCallingPartyNumber);
    m_Bucket[kLabel] = TextBucket(m_Label);
    m_Bucket[kAgent] = IDBucket(m_AgentSkillTargetID);
    m_Bucket[kRouterCall] = IDBucket(m_RouterCallID);
    m_Bucket[kTranslationRoute] = IDBucket(m_TRPeripheralTargetID);
    m_Bucket[kWLKCall] = IDBucket(m_WLKCallID);
}

void VRUComponent::RefileReceived(QVOCtrlBlock& block) {
    ComputeBuckets();
    // The links carry no membership from the sender and have to be blank before Add joins them to
    // this block's tables.
    for (ObjectLink& link : m_Links) link.Reset();
    for (int32_t table = 0; table < kTableCount; ++table) {
        if (m_Bucket[table] != -1) block.GetVRUComponentTable(table).Add(m_Bucket[table], this);
    }
    // From here on the keyed setters move the component between buckets, and the destructor takes
    // it out of this block.
    SetStatusBits(kFiled);
    m_FiledIn = &block;
}

int32_t VRUComponent::GetPeripheralID() const {
    return m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
}

int32_t VRUComponent::GetAge(uint64_t now) const {
    return AgeSeconds(m_BirthTime, now);
}

// The columns follow the argument order in DumpLine, so both have to change together.
std::string VRUComponent::DumpHeader() {
    return " PID   IVRCID    WLKCID      DN        ANI     OrigANI  ASTID  CorrID     Label     RCKID     "
           "RCKDay  SN  TRID\n"
           "----- --------- --------- --------- --------- --------- ----- --------- --------- --------- "
           "--------- -- ------\n";
}

// The widths are minimums, so a longer value pushes the later columns to the right. Text beyond
// the buffer is cut off, and the closing newline with it.
std::string VRUComponent::DumpLine(int32_t ivrCallID, int32_t wlkCallID) const {
    char line[512];
    std::snprintf(line, sizeof line, "%5d %9d %9d %9s %9s %9s %5d %9s %9s %9d %9d %2d %5d\n",
                  GetPeripheralID(), ivrCallID, wlkCallID, m_CalledPartyNumber.c_str(),
                  m_CallingPartyNumber.c_str(), m_OrigCallingPartyNumber.c_str(), m_AgentSkillTargetID,
                  m_CorrelationID.c_str(), m_Label.c_str(), m_RouterCallID, m_DateOfCall, m_SequenceNumber,
                  m_TRPeripheralTargetID);
    return line;
}

// Each table threads components through its own element of m_Links: kLabel, number 3, uses the
// first offset plus three link sizes.
void VRUComponent::SetUpTables(QVOCtrlBlock& block) {
    const int32_t first = MemberOffsetOf(&VRUComponent::m_Links);
    for (int32_t table = 0; table < kTableCount; ++table) {
        BucketTable& bucketTable = block.GetVRUComponentTable(table);
        // A table with entries keeps its offset, because its members are already chained through
        // the link found there.
        if (bucketTable.GetCount() == 0)
            bucketTable.SetLinkOffset(first + table * static_cast<int32_t>(sizeof(ObjectLink)));
    }
    block.GetVRUComponentList().linkOffset = MemberOffsetOf(&VRUComponent::m_ListLink);
}

// Removal has to come before m_Bucket is overwritten, as the old bucket is known only from there.
// A router call id going from 100 to 40 moves the component from bucket 26 to 3; going from -1 to
// 40 it is only added. The block must be the one that filed the component, since this is not
// compared with m_FiledIn. For an unfiled component only the remembered bucket changes.
void VRUComponent::Rekey(QVOCtrlBlock* block, int32_t table, int32_t bucket) {
    const bool filed = block != nullptr && (m_Status & kFiled) != 0;
    if (filed && m_Bucket[table] != -1) block->GetVRUComponentTable(table).Remove(m_Bucket[table], this);
    m_Bucket[table] = bucket;
    if (filed && bucket != -1) block->GetVRUComponentTable(table).Add(bucket, this);
}

// The old text can be overwritten before Rekey because the table is left by the remembered bucket,
// not by hashing the old value again. The other keyed setters work the same way.
void VRUComponent::SetDN(QVOCtrlBlock* block, const std::string& dn) {
    if (dn == m_CalledPartyNumber) return;
    m_CalledPartyNumber = dn;
    Rekey(block, kCalledParty, TextBucket(dn));
}
void VRUComponent::SetANI(QVOCtrlBlock* block, const std::string& ani) {
    if (ani == m_CallingPartyNumber) return;
    m_CallingPartyNumber = ani;
    Rekey(block, kCallingParty, TextBucket(ani));
}
void VRUComponent::SetOrigANI(QVOCtrlBlock* block, const std::string& origANI) {
    if (origANI == m_OrigCallingPartyNumber) return;
    m_OrigCallingPartyNumber = origANI;
    Rekey(block, kOrigCallingParty, TextBucket(origANI));
}
void VRUComponent::SetLabel(QVOCtrlBlock* block, const std::string& label) {
    if (label == m_Label) return;
    m_Label = label;
    Rekey(block, kLabel, TextBucket(label));
}
void VRUComponent::SetAgentSkillTargetID(QVOCtrlBlock* block, int32_t id) {
    if (id == m_AgentSkillTargetID) return;
    m_AgentSkillTargetID = id;
    Rekey(block, kAgent, IDBucket(id));
}
void VRUComponent::SetRouterCallID(QVOCtrlBlock* block, int32_t id) {
    if (id == m_RouterCallID) return;
    m_RouterCallID = id;
    Rekey(block, kRouterCall, IDBucket(id));
}
void VRUComponent::SetTRTargetID(QVOCtrlBlock* block, int32_t id) {
    if (id == m_TRPeripheralTargetID) return;
    m_TRPeripheralTargetID = id;
    Rekey(block, kTranslationRoute, IDBucket(id));
}
// SetWLKCall passes -1 here when the call is taken away, which removes the component from the
// WLK-call table.
void VRUComponent::SetWLKCallID(QVOCtrlBlock* block, int32_t id) {
    if (id == m_WLKCallID) return;
    m_WLKCallID = id;
    Rekey(block, kWLKCall, IDBucket(id));
}

namespace {

// Steps 1 to 3 of attaching a call to `slot`: the old call forgets the component, the new one is stored and
// a dialogue id record of its routing cross-reference id is noted in `xref`. False: the same call again.
bool ReplaceCall(VRUComponent& component, QVOCtrlBlock* block, Call*& slot, Call* call, int32_t& xref,
                 const char* format) {
    // This also covers no call replacing no call.
    if (slot == call) return false;
    CallSourceCalls& calls = GetCallSourceCalls();
    if (Call* old = slot) {
        VRUComponent* held = calls.GetVRUComponent(old);
        // A call pointing to another component breaks the pairing, so it is traced even when
        // simplified call tracing is off.
        if (held != nullptr && held != &component) {
            const PeripheralBase* oldPeripheral = calls.GetPeripheral(old);
            LNQTraceMessage(format, DumpAddress(held), held->GetPeripheralID(), calls.GetCallID(old),
                            oldPeripheral != nullptr ? oldPeripheral->GetPeripheralID() : -1);
        }
        calls.SetVRUComponent(old, nullptr);
        slot = nullptr;
    }
    slot = call;
    // Without a new call or a block there is no dialogue id to look up, and `xref` keeps its
    // former value, as it does when no record is found.
    if (call == nullptr || block == nullptr) return true;
    const int32_t callXref = calls.GetRoutingXRefID(call);
    if (callXref != -1 && FindDialogID(*block, callXref) != nullptr) xref = callXref;
    return true;
}

}  // namespace

void VRUComponent::SetWLKCall(QVOCtrlBlock* block, Call* call) {
    if (!ReplaceCall(
            *this, block, m_WLKCall, call, m_WLKRoutingCrossRefID,
            "VRUComponent::SetWLKCall.1 - !ERROR! - BAD VRUComponent:0x%x on PID:%d on WLK CID:%d on "
            "PID:%d"))
        return;
    // Reached only when the call has changed, so a new id on the same call has to be set through
    // SetWLKCallID.
    SetWLKCallID(block, call != nullptr ? GetCallSourceCalls().GetCallID(call) : -1);
}

// The result is not needed, as no table is keyed by the IVR call.
void VRUComponent::SetIVRCall(QVOCtrlBlock* block, Call* call) {
    ReplaceCall(
        *this, block, m_IVRCall, call, m_IVRRoutingCrossRefID,
        "VRUComponent::SetIVRCall.1 - !ERROR! - BAD VRUComponent:0x%x on PID:%d on IVR CID:%d on PID:%d");
}

void DialogID::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_DialogID, FT_LONG);
    STD_FIELD(m_DialogIDReplaced, FT_LONG);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_BirthTime, FT_TIME);
}

int32_t DialogID::GetPeripheralID() const {
    return m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
}

int32_t DialogID::GetAge(uint64_t now) const {
    return AgeSeconds(m_BirthTime, now);
}

std::string DialogID::DumpHeader() {
    return "    Peripheral            DialogID         DIDReplaced       Age    \n"
           "-----------------   --------------------   -----------   -----------\n";
}

std::string DialogID::DumpLine(uint64_t now) const {
    const int32_t age = GetAge(now);
    char ageText[32];
    // The hours are not wrapped into days: an age of 3725 seconds prints as 00001:02:05. The
    // newline here also ends the whole dump line.
    std::snprintf(ageText, sizeof ageText, "%05d:%02d:%02d\n", age / 3600, age / 60 % 60, age % 60);
    char line[160];
    // A missing peripheral prints as 0 here, whereas GetPeripheralID would give -1.
    std::snprintf(line, sizeof line, "%05d(0x%08x)   %08d(0x%08x)     %08d    %s",
                  m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : 0, DumpAddress(m_Peripheral),
                  m_DialogID, DumpAddress(this), m_DialogIDReplaced, ageText);
    return line;
}
