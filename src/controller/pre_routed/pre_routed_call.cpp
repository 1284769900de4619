/*
 * Implements the record of a pre-routed call: owned copies of texts and data, plain values,
 * routing client members and the field description used for state transfer. Setters copy into
 * field blocks; reset and clearing give the blocks back and null the pointers, so a second
 * clearing finds nothing left to free. Work on peripherals, members, IVR calls and abort messages
 * goes through service objects fetched when needed. After a transfer, TransferComplete chooses
 * from the received fields where the call is filed again. One process-wide switch, g_TVLFields,
 * decides which fields QVOPreRoutedCall describes, so it must be set before the field table is
 * built.
 */
#include "controller/pre_routed/pre_routed_call.h"

#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(PreRoutedCall, StdObject)
IMPLEMENT_STD_CLASS(QVOPreRoutedCall, PreRoutedCall)

namespace {

// Read by QVOPreRoutedCall::DefineFields while it runs; change it through
// SetPreRoutedCallTVLFields, which also drops the description made under the old value.
bool g_TVLFields = true;

// One literal for each element, indexed in step with m_PeripheralVar in DefineFields. If
// kNumPeripheralVariables grows, add names here too: elements without an initialiser would be
// null.
const char* const kPeripheralVarNames[kNumPeripheralVariables] = {
    "m_PeripheralVar[0]", "m_PeripheralVar[1]", "m_PeripheralVar[2]", "m_PeripheralVar[3]",
    "m_PeripheralVar[4]", "m_PeripheralVar[5]", "m_PeripheralVar[6]", "m_PeripheralVar[7]",
    "m_PeripheralVar[8]", "m_PeripheralVar[9]"};

// Copies at most limit characters into a new field block that the caller owns and frees with
// FreeFieldBlock. strnlen stops at the limit, so the text need not be terminated within it. With
// limit 40, a 41-character slot without a terminator gives a length of 40 and a block of 41 bytes.
// Returns null when the allocation fails, which callers store as an unset text.
char* CopyBounded(const char* text, size_t limit) {
    const size_t length = strnlen(text, limit);
    auto* copy = static_cast<char*>(AllocateFieldBlock(length + 1));
    if (copy == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                       static_cast<int>(length + 1), "PREROUTE", __LINE__);
        return nullptr;
    }
    std::memcpy(copy, text, length);
    return copy;
}

// The process's current time (the last clock tick); 0 before the model has its GlobalObject.
uint64_t CurrentTime() {
    // Both checks are needed: the GlobalInformation can exist while its GlobalObject does not yet.
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr && info->PeekGlobalObject() != nullptr ? info->GetCurrentTime() : 0;
}

}  // namespace

void SetPreRoutedCallTVLFields(bool on) {
    g_TVLFields = on;
    // DefineFields looks at the switch only while it describes the fields, so a table built
    // earlier would keep the old set. Emptying both tables and setting the version to -1 discards
    // it.
    ClassInfo& info = QVOPreRoutedCall::StaticClassInfo();
    info.members = FieldTable();
    info.statics = FieldTable();
    info.version = -1;
}

bool PreRoutedCallTVLFields() {
    return g_TVLFields;
}

// ---- PreRoutedCall ----

PreRoutedCall::PreRoutedCall() : PreRoutedCall(-1) {}

// Nothing has to be freed here, as the in-class initialisers have already made the pointers null;
// only the plain values are set.
PreRoutedCall::PreRoutedCall(int32_t peripheralTargetID) {
    ResetBaseFields(peripheralTargetID);
}

PreRoutedCall::~PreRoutedCall() {
    FreeBaseData();
}

// The old block is freed before the copy is made, so text must not point into the member's current
// value. The limit is half the range of size_t, in effect none, and keeps length + 1 from
// overflowing.
void PreRoutedCall::ReplaceText(char** member, const char* text) {
    FreeFieldBlock(*member);
    *member = text != nullptr ? CopyBounded(text, static_cast<size_t>(-1) >> 1) : nullptr;
}

// Both setters are called for their freeing half: null slots unset each variable, and length 0
// returns once the old block is gone. Plain values stay as they are.
void PreRoutedCall::FreeBaseData() {
    for (char** text : {&m_ANI, &m_DialedNumber, &m_CED, &m_DBstring}) {
        FreeFieldBlock(*text);
        *text = nullptr;
    }
    SetPeripheralVariables(nullptr);
    SetExpandedCallContextData(0, nullptr);
}

// Sets plain values only and frees nothing, so on a used object FreeBaseData has to run as well.
// The call source connection is not among the values reset.
void PreRoutedCall::ResetBaseFields(int32_t peripheralTargetID) {
    m_DateTime = 0;
    m_RouteID = -1;
    m_RouterCallKey = {};
    m_RouterCallKeySequenceNumber = -1;
    m_PeripheralTargetID = peripheralTargetID;
    m_DelayQTime = 0;
    m_PreRouteType = 0;
    m_RoutingCrossRefID = -1;
}

void PreRoutedCall::Reset(int32_t peripheralTargetID) {
    FreeBaseData();
    ResetBaseFields(peripheralTargetID);
}

void PreRoutedCall::SetExpandedCallContextData(int32_t length, const uint8_t* bytes) {
    // Pointer and size are cleared first and set again only after the copy succeeded. A failed
    // allocation, a null pointer or a length of 0 or less therefore leaves null with size 0, never
    // a size without a block. bytes must not point into the old block.
    FreeFieldBlock(m_ExpandedCallContextData);
    m_ExpandedCallContextData = nullptr;
    m_ExpandedCallContextDataSize = 0;
    if (length <= 0 || bytes == nullptr) return;
    auto* block = static_cast<uint8_t*>(AllocateFieldBlock(static_cast<size_t>(length)));
    if (block == nullptr) return;
    std::memcpy(block, bytes, static_cast<size_t>(length));
    m_ExpandedCallContextData = block;
    m_ExpandedCallContextDataSize = length;
}

void PreRoutedCall::SetPeripheralVariables(const char (*slots)[kPeripheralVariableSlot]) {
    for (int32_t i = 0; i < kNumPeripheralVariables; ++i) {
        FreeFieldBlock(m_PeripheralVar[i]);
        m_PeripheralVar[i] = nullptr;
        // An empty slot still gets a block of one byte, so after a call with slots an empty
        // variable is non-null, while an unset one is null.
        if (slots != nullptr) m_PeripheralVar[i] = CopyBounded(slots[i], kPeripheralVariableSlot - 1);
    }
}

void PreRoutedCall::GetPeripheralVariables(char (*slots)[kPeripheralVariableSlot]) const {
    if (slots == nullptr) return;
    for (int32_t i = 0; i < kNumPeripheralVariables; ++i) {
        // Zeroing the whole slot first supplies the terminator: at most 40 characters are copied,
        // so byte 40 stays 0. Unset and empty variables look the same in the result.
        std::memset(slots[i], 0, kPeripheralVariableSlot);
        if (m_PeripheralVar[i] != nullptr)
            std::memcpy(slots[i], m_PeripheralVar[i],
                        strnlen(m_PeripheralVar[i], kPeripheralVariableSlot - 1));
    }
}

void PreRoutedCall::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // A version of 0 or less describes only what StdObject adds.
    if (version <= 0) return;
    STD_FIELD(m_DateTime, FT_TIME);
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_RouterCallKey, FT_OPAQUE);
    STD_FIELD(m_RouterCallKeySequenceNumber, FT_LONG);
    STD_FIELD(m_PeripheralTargetID, FT_LONG);
    STD_FIELD(m_DelayQTime, FT_LONG);
    STD_FIELD(m_PreRouteType, FT_LONG);
    STD_FIELD(m_ANI, FT_C_STRING);
    STD_FIELD(m_DialedNumber, FT_C_STRING);
    STD_FIELD(m_CED, FT_C_STRING);
    STD_FIELD(m_DBstring, FT_C_STRING);
    // Each element is its own string field, so each needs its own name and the loop calls AddField
    // directly.
    for (int32_t i = 0; i < kNumPeripheralVariables; ++i)
        AddField(&m_PeripheralVar[i], FT_C_STRING, static_cast<int32_t>(sizeof(char*)),
                 kPeripheralVarNames[i]);
    // The length is described directly ahead of the block it measures; keep the two together and
    // in this order.
    STD_FIELD(m_ExpandedCallContextDataSize, FT_DATA_LENGTH);
    STD_FIELD(m_ExpandedCallContextData, FT_DATA_BLOCK);
    STD_FIELD(m_CallSourceConnection, FT_OPAQUE);
    STD_FIELD(m_RoutingCrossRefID, FT_LONG);
    STD_FIELD(m_ThreadedList, FT_OBJECT_LINK);
    (void)withStatics;
}

// ---- QVOPreRoutedCall ----

QVOPreRoutedCall::QVOPreRoutedCall() {
    InitialValues();
}

// The base was constructed with target -1 and time 0, so both are set here.
QVOPreRoutedCall::QVOPreRoutedCall(int32_t peripheralTargetID) {
    InitialValues();
    m_PeripheralTargetID = peripheralTargetID;
    m_DateTime = CurrentTime();
}

// Covers only what this class adds; the base destructor runs afterwards and frees the base texts,
// variables and context data.
QVOPreRoutedCall::~QVOPreRoutedCall() {
    DestroyMembers();
    FreeQVOStrings();
}

// Values set after ResetQVOFields are given at construction only. Reset does not come here, so the
// call type, invoke ID and network IDs, for example, survive it.
void QVOPreRoutedCall::InitialValues() {
    ResetQVOFields();
    m_JVN_PhysCtrlrID = m_JVN_RCID = m_JVN_RemotePhysCtrlrID = m_JVN_RemoteRCID = 0;
    m_JVN_DialogID = m_JVN_RemoteDialogID = m_JVN_GrpDelKey = m_JVN_Data = m_JVN_RouterPrivateData = 0;
    std::memset(m_JVN_CCID, 0, sizeof m_JVN_CCID);
    m_CallTypeID = -1;
    m_InvokeID = -1;
    m_TaskStartTimeout = 0;
    m_DelayTime = 0;
    m_CallQueuedByRouter = kCallQueuedByRouterUnknown;
    m_SkillGroupDelayQTime = 0;
    m_QueueInitTime = 0;
    m_ServiceRequested = 0;
    m_PreCallDelayStartTime = 0;
    std::memset(m_OrigRCCallID, 0, sizeof m_OrigRCCallID);
    m_OrigOperationType = 0;
}

// The fields with a reset value (the others keep theirs through a reset).
void QVOPreRoutedCall::ResetQVOFields() {
    m_MRDomainID = 1;
    m_ServiceSkillTargetID = -1;
    m_RoutedServiceSkillTargetID = -1;
    m_SkillGroupSkillTargetID = -1;
    m_AgentSkillTargetID = -1;
    m_RequeryEnabled = 0;
    m_PendingRNADTAbortInd = 0;
    m_directagent = 0;
    m_ECCPayloadID = 0;
    m_WhisperEnabled = 0;
    m_CustomerDefinitionID = 0;
    m_RoutingType = 0;
    m_AgentServices.RemoveAll();
    m_CcaiConfigId.clear();
}

// A new owned char* member of this class has to be added to this list, or its block is never
// freed.
void QVOPreRoutedCall::FreeQVOStrings() {
    for (char** text : {&m_Instrument, &m_JVN_CalledPartyNumber, &m_RouteSelected, &m_AgentPeripheralNumber,
                        &m_SCT_CallGUID, &m_SCT_LocationParamPKID, &m_SCT_LocationParamName, &m_SCT_SIPHeader,
                        &m_AgentGreeting}) {
        FreeFieldBlock(*text);
        *text = nullptr;
    }
}

void QVOPreRoutedCall::DestroyMembers() {
    PreRoutedCallMembers& members = GetPreRoutedCallMembers();
    // The objects are destroyed while the array still names them; then array and count are emptied
    // together, as SetRouteSelected also advances them together.
    for (int32_t i = 0; i < m_RoutingClientMembers.GetSize(); ++i) {
        StdObjectBase* member = m_RoutingClientMembers.GetAt(i);
        if (member != nullptr) members.Destroy(member);
    }
    m_RoutingClientMembers.RemoveAll();
    m_NumRoutingClients = 0;
}

// Gives up what the call owns or links to; plain values such as the router call key and the target
// remain until Reset.
void QVOPreRoutedCall::ClearCall() {
    DestroyMembers();
    FreeQVOStrings();
    SetIVRCall(nullptr);
    FreeBaseData();
}

void QVOPreRoutedCall::Reset(int32_t peripheralTargetID) {
    PreRoutedCall::Reset(peripheralTargetID);
    ClearCall();
    // Has to follow the base reset, which sets the time to 0. Target -1 keeps 0; any other target
    // gets the current time.
    m_DateTime = peripheralTargetID == -1 ? 0 : CurrentTime();
    ResetQVOFields();
}

void QVOPreRoutedCall::SetCallSource(PeripheralBase* peripheral, const ConnectionID& connection) {
    m_CallSourceConnection = connection;
    m_Peripheral = peripheral;
}

// Reset and ClearCall leave these two fields alone, so a call that is to lose its source needs
// this call.
void QVOPreRoutedCall::ClearCallSource() {
    m_CallSourceConnection = ConnectionID{};
    m_Peripheral = nullptr;
}

StdObjectBase* QVOPreRoutedCall::FindCall() const {
    if (m_Peripheral == nullptr) return nullptr;
    return GetPreRoutedCallPeripherals().FindCall(*m_Peripheral, m_CallSourceConnection);
}

void QVOPreRoutedCall::SetRouterCallKey(int32_t dateOfCall, int32_t callID, int32_t sequenceNumber) {
    // The three-argument overload hides the base one of the same name, hence the qualification.
    PreRoutedCall::SetRouterCallKey(dateOfCall, callID);
    m_RouterCallKeySequenceNumber = sequenceNumber;
}

void QVOPreRoutedCall::GetRouterCallKey(int32_t* dateOfCall, int32_t* callID, int32_t* sequenceNumber) const {
    // Each output is optional; a null pointer skips that part.
    if (dateOfCall != nullptr) *dateOfCall = m_RouterCallKey.dateOfCall;
    if (callID != nullptr) *callID = m_RouterCallKey.callID;
    if (sequenceNumber != nullptr) *sequenceNumber = m_RouterCallKeySequenceNumber;
}

// Keeps one member for each routing client. Setting "1001" and then "1002" for client 5000
// relabels the same member, and the count stays 1. These labels are separate from m_RouteSelected,
// which SetRouteSelectedLabel sets.
void QVOPreRoutedCall::SetRouteSelected(int32_t routingClientID, const char* label) {
    PreRoutedCallMembers& members = GetPreRoutedCallMembers();
    for (int32_t i = 0; i < m_RoutingClientMembers.GetSize(); ++i) {
        StdObjectBase* member = m_RoutingClientMembers.GetAt(i);
        if (member != nullptr && members.RoutingClientIDOf(*member) == routingClientID) {
            members.SetLabel(*member, label);
            return;
        }
    }
    StdObjectBase* member = members.Create(routingClientID, label);
    // A failed creation leaves array and count unchanged.
    if (member == nullptr) return;
    member->Register();
    m_RoutingClientMembers.Add(member);
    ++m_NumRoutingClients;
}

// The label comes back by value, so it stays valid after the member is relabelled or destroyed.
std::string QVOPreRoutedCall::GetRouteSelected(int32_t routingClientID) const {
    PreRoutedCallMembers& members = GetPreRoutedCallMembers();
    for (int32_t i = 0; i < m_RoutingClientMembers.GetSize(); ++i) {
        StdObjectBase* member = m_RoutingClientMembers.GetAt(i);
        if (member != nullptr && members.RoutingClientIDOf(*member) == routingClientID)
            return members.LabelOf(*member);
    }
    return "";
}

void QVOPreRoutedCall::AddAgentService(int32_t id) {
    if (m_AgentServices.Find(id) < 0) m_AgentServices.Add(id);
}

// Removing one entry is enough, because AddAgentService does not add an ID twice.
void QVOPreRoutedCall::RemoveAgentService(int32_t id) {
    const int32_t index = m_AgentServices.Find(id);
    if (index >= 0) m_AgentServices.RemoveAt(index);
}

void QVOPreRoutedCall::SetIVRCall(StdObjectBase* call) {
    // Without this check, setting the same call again would release its link and then link it
    // anew.
    if (m_IVRCall == call) return;
    PreRoutedCallCalls& calls = GetPreRoutedCallCalls();
    if (m_IVRCall != nullptr) calls.ReleaseIVRCall(m_IVRCall);
    m_IVRCall = call;
    if (m_IVRCall != nullptr) calls.LinkIVRCall(m_IVRCall);
}

// Needs the peripheral for both the abort message and the dummy record; without one it only
// traces, with -1 as the PID. It does not clear m_PendingRNADTAbortInd itself.
void QVOPreRoutedCall::RNAAbortCallHandler() {
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("QVOPreRoutedCall::RNAAbortCallHandler - %s - PID=%d NTID=%d RtrCallKey=(%d-%d).",
                        "NULL Peripheral, dropping the dummy TCD", -1, m_PeripheralTargetID,
                        m_RouterCallKey.dateOfCall, m_RouterCallKey.callID);
        return;
    }
    GetDeviceTargetAbortSender().Send(device_target_abort::Build(
        m_Peripheral->GetPeripheralID(), m_RouterCallKey, m_PeripheralTargetID, m_MRDomainID));
    GetPreRoutedCallPeripherals().SendDummyTerminationCallDetail(*m_Peripheral, *this, m_PeripheralTargetID,
                                                                 -1);
}

void QVOPreRoutedCall::TransferComplete(int16_t /*version*/) {
    if (m_Peripheral == nullptr) return;
    // The order sets the priority: a call with a pending abort is refiled as such even if it also
    // has a call source or a label. A call with none of the three is not refiled.
    if (m_PendingRNADTAbortInd != 0)
        GetPreRoutedCallPeripherals().RefilePendingRNAAbortCall(*m_Peripheral, *this);
    else if (HasCallSource())
        GetPreRoutedCallPeripherals().RefilePendingACDRequest(*m_Peripheral, *this);
    else if (m_RouteSelected != nullptr)
        GetPreRoutedCallPeripherals().RefileLegacyPreCall(*m_Peripheral, *this);
}

// Fields are described in a fixed order, base fields first. The switch both adds fields and moves
// the pending-abort link, which is described exactly once either way: here beside its mark when
// off, at the end when on.
void QVOPreRoutedCall::DefineFields(int16_t version, int32_t withStatics) {
    PreRoutedCall::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_NumRoutingClients, FT_LONG);
    AddField(&m_RoutingClientMembers, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_RoutingClientMembers)),
             "m_RoutingClientMembers");
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_Instrument, FT_C_STRING);
    STD_FIELD(m_JVN_PhysCtrlrID, FT_LONG);
    STD_FIELD(m_JVN_RCID, FT_LONG);
    STD_FIELD(m_JVN_RemotePhysCtrlrID, FT_LONG);
    STD_FIELD(m_JVN_RemoteRCID, FT_LONG);
    STD_FIELD(m_JVN_DialogID, FT_LONG);
    STD_FIELD(m_JVN_RemoteDialogID, FT_LONG);
    STD_FIELD(m_JVN_GrpDelKey, FT_LONG);
    STD_FIELD(m_JVN_Data, FT_LONG);
    STD_FIELD(m_JVN_RouterPrivateData, FT_LONG);
    STD_FIELD(m_JVN_CCID, FT_OPAQUE);
    STD_FIELD(m_JVN_CalledPartyNumber, FT_C_STRING);
    STD_FIELD(m_CallTypeID, FT_LONG);
    STD_FIELD(m_InvokeID, FT_LONG);
    STD_FIELD(m_TaskStartTimeout, FT_LONG);
    STD_FIELD(m_DelayTime, FT_LONG);
    STD_FIELD(m_RouteSelected, FT_C_STRING);
    STD_FIELD(m_ServiceSkillTargetID, FT_LONG);
    STD_FIELD(m_RoutedServiceSkillTargetID, FT_LONG);
    STD_FIELD(m_SkillGroupSkillTargetID, FT_LONG);
    STD_FIELD(m_AgentSkillTargetID, FT_LONG);
    STD_FIELD(m_AgentPeripheralNumber, FT_C_STRING);
    STD_FIELD(m_RequeryEnabled, FT_BOOL);
    STD_FIELD(m_CallQueuedByRouter, FT_BYTE);
    STD_FIELD(m_SkillGroupDelayQTime, FT_LONG);
    STD_FIELD(m_IVRCall, FT_OBJECT_REF);
    STD_FIELD(m_PendingRNADTAbortInd, FT_BOOL);
    // qvo-tdm keeps the pending-abort thread beside its mark; qvo-tvl's list ends with it.
    if (!g_TVLFields) STD_FIELD(m_PendingRNADTAbortIndThreadedList, FT_OBJECT_LINK);
    STD_FIELD(m_QueueInitTime, FT_TIME);
    STD_FIELD(m_SCT_CallGUID, FT_C_STRING);
    STD_FIELD(m_SCT_LocationParamPKID, FT_C_STRING);
    STD_FIELD(m_SCT_LocationParamName, FT_C_STRING);
    STD_FIELD(m_SCT_SIPHeader, FT_C_STRING);
    if (g_TVLFields) STD_FIELD(m_directagent, FT_BYTE);
    STD_FIELD(m_ServiceRequested, FT_LONG);
    STD_FIELD(m_ECCPayloadID, FT_LONG);
    if (g_TVLFields) {
        STD_FIELD(m_WhisperEnabled, FT_BOOL);
        STD_FIELD(m_AgentGreeting, FT_C_STRING);
        STD_FIELD(m_CustomerDefinitionID, FT_LONG);
        STD_FIELD(m_RoutingType, FT_LONG);
        STD_FIELD(m_PreCallDelayStartTime, FT_TIME);
        AddField(&m_AgentServices, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AgentServices)),
                 "m_AgentServices");
        STD_FIELD(m_CcaiConfigId, FT_STD_STRING);
        STD_FIELD(m_OrigRCCallID, FT_OPAQUE);
        STD_FIELD(m_OrigOperationType, FT_SHORT);
    }
    if (g_TVLFields) STD_FIELD(m_PendingRNADTAbortIndThreadedList, FT_OBJECT_LINK);
}

QVOPreRoutedCall::NetworkIDs QVOPreRoutedCall::GetNetworkIDs() const {
    NetworkIDs ids;
    ids.physicalControllerID = m_JVN_PhysCtrlrID;
    ids.routingClientID = m_JVN_RCID;
    ids.remotePhysicalControllerID = m_JVN_RemotePhysCtrlrID;
    ids.remoteRoutingClientID = m_JVN_RemoteRCID;
    ids.dialogID = m_JVN_DialogID;
    ids.remoteDialogID = m_JVN_RemoteDialogID;
    ids.groupDeliveryKey = m_JVN_GrpDelKey;
    ids.data = m_JVN_Data;
    ids.routerPrivateData = m_JVN_RouterPrivateData;
    std::memcpy(ids.ccid, m_JVN_CCID, sizeof ids.ccid);
    return ids;
}

// Overwrites every network value, so to change one, take GetNetworkIDs, alter it and pass the
// result back; a default NetworkIDs sets them all to 0. A new field has to go into both methods.
void QVOPreRoutedCall::SetNetworkIDs(const NetworkIDs& ids) {
    m_JVN_PhysCtrlrID = ids.physicalControllerID;
    m_JVN_RCID = ids.routingClientID;
    m_JVN_RemotePhysCtrlrID = ids.remotePhysicalControllerID;
    m_JVN_RemoteRCID = ids.remoteRoutingClientID;
    m_JVN_DialogID = ids.dialogID;
    m_JVN_RemoteDialogID = ids.remoteDialogID;
    m_JVN_GrpDelKey = ids.groupDeliveryKey;
    m_JVN_Data = ids.data;
    m_JVN_RouterPrivateData = ids.routerPrivateData;
    std::memcpy(m_JVN_CCID, ids.ccid, sizeof m_JVN_CCID);
}
