/*
 * Keeps a trunk's state and call in step with its trunk group's counts and with the call model. A
 * state change is turned into differences that go to the group object attached at that moment, so
 * the group has to be set before the state for the trunk to be counted. SetCall and ClearCall pair
 * one reference and one trunk-assigned mark per held call, and neither touches the state or the
 * call counts. The peripheral's tables, the call model and the IVR link are reached through
 * installed providers, which are defined at the end.
 */
#include "model/trunk/trunk.h"

#include <cstdio>
#include <utility>

#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk_calls.h"
#include "model/trunk/trunk_group_perform.h"

IMPLEMENT_STD_CLASS(TrunkGroupPerformBase, StdObject)
IMPLEMENT_STD_CLASS(Trunk, StdObject)

// ---- TrunkGroupPerformBase ----

void TrunkGroupPerformBase::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_TrunkGroupID, FT_LONG);
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    (void)withStatics;
}

// The base object has no counts to move: it ignores the delta and only checks the element, so a
// valid one passes silently and an unknown one is traced.
void TrunkGroupPerformBase::AddToElement(int32_t element, int32_t /*delta*/) {
    switch (element) {
        case kTrunksInService:
        case kTrunksIdle:
        case kTrunksBusyInbound:
        case kCallsIn:
        case kTrunksBusyOutbound:
        case kCallsOut:
            return;
        default:
            LNQTraceMessage("TrunkGroupPerform::AddToElement - Invalid elementType specified %d", element);
    }
}

// ---- Trunk ----

namespace {

// What one state adds to the counts {idle, in service, busy inbound, busy outbound}; states -1 to 3.
struct StateCounts {
    int32_t idle, inService, busyInbound, busyOutbound;
};
// Indexed by state + 1 because states start at -1: busy inbound (1) reads kCounts[2], which is {0,
// 1, 1, 0}. A new state needs its row in this order and a wider range in KnownState.
constexpr StateCounts kCounts[] = {
    {0, 0, 0, 0},  // -1 not known
    {1, 1, 0, 0},  // 0 idle
    {0, 1, 1, 0},  // 1 busy inbound
    {0, 1, 0, 1},  // 2 busy outbound
    {0, 0, 0, 0},  // 3 out of service
};

// Guards the index into kCounts; a state outside -1 to 3 must not reach the table.
bool KnownState(int32_t state) {
    return state >= Trunk::kUnknown && state <= Trunk::kOutOfService;
}

// Without a peripheral the type is -1, for which PortOf returns the trunk number unchanged.
int32_t ClientTypeOf(const PeripheralBase* peripheral) {
    return peripheral != nullptr ? peripheral->GetClientType() : -1;
}

}  // namespace

// The peripheral is set in the initialiser list because SetTrunkGroup looks the group up through
// it. The state stays unknown, so a new trunk adds nothing to the group's counts until its first
// SetState.
Trunk::Trunk(const config_rows::TrunkConfigRecord& record, PeripheralBase* peripheral)
    : m_TrunkID(record.GetTrunkID()),
      m_PeripheralNumber(record.GetPeripheralNumber()),
      m_Peripheral(peripheral) {
    SetTrunkGroup(record.GetTrunkGroupID());
    ComputeBuckets();
}

// The buckets and the two links are not described; TransferComplete computes and resets them on
// the receiving side.
void Trunk::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_TrunkID, FT_LONG);
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    STD_FIELD(m_TrunkGroupPeripheralNumber, FT_LONG);
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_Call, FT_OBJECT_REF);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_TrunkGroupPerform, FT_OBJECT_REF);
    (void)withStatics;
}

// A trunk without an ID (-1) keeps its earlier ID bucket, which is -1 for a new trunk; the number
// bucket is computed each time.
void Trunk::ComputeBuckets() {
    m_NumberBucket = BucketTable::BucketOf(m_PeripheralNumber, kBuckets);
    if (m_TrunkID != -1) m_IDBucket = BucketTable::BucketOf(m_TrunkID, kBuckets);
}

// The links are reset before filing, since they must not tie the trunk to a list from before the
// transfer, and the buckets are computed first because HashInTrunk relies on them. Without a
// peripheral there is no table to file in, so the trunk is only traced.
void Trunk::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_NumberLink.Reset();
    m_IDLink.Reset();
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("Trunk::TransferComplete - invalid state transfer!");
        return;
    }
    ComputeBuckets();
    GetPeripheralTrunkTables().HashInTrunk(*m_Peripheral, *this);
}

void Trunk::Reconfigure(const config_rows::TrunkConfigRecord& record) {
    m_TrunkID = record.GetTrunkID();
    m_PeripheralNumber = record.GetPeripheralNumber();
    // The group is forgotten first because SetTrunkGroup traces a group number that is still set
    // as invalid. The trunk's state and call are kept.
    m_TrunkGroupPeripheralNumber = -1;
    m_TrunkGroupPerform = nullptr;
    SetTrunkGroup(record.GetTrunkGroupID());
}

// Expects the trunk to have no group number yet, from construction, DetachFromTrunkGroup or
// Reconfigure; a leftover number is traced but does not stop the lookup. If the group is not found
// the object pointer becomes null, and later state changes move no counts.
void Trunk::SetTrunkGroup(int32_t trunkGroupID) {
    if (m_TrunkGroupPeripheralNumber != -1) {
        LNQTraceMessage("Trunk::SetTrunkGroup - TrunkGroupPeripheralNumber %d invalid!",
                        m_TrunkGroupPeripheralNumber);
    }
    m_TrunkGroupPerform = m_Peripheral != nullptr
                              ? GetPeripheralTrunkTables().FindTrunkGroupPerform(*m_Peripheral, trunkGroupID)
                              : nullptr;
    if (m_TrunkGroupPerform != nullptr) {
        m_TrunkGroupPeripheralNumber = m_TrunkGroupPerform->GetPeripheralNumber();
    } else {
        LNQTraceMessage("Trunk::SetTrunkGroup - TrunkGroup %d not found!", trunkGroupID);
    }
}

const char* Trunk::StateName(int32_t state) {
    switch (state) {
        case kIdle:
            return "IDLE";
        case kBusyInbound:
            return "BUSY_INBOUND";
        case kBusyOutbound:
            return "BUSY_OUTBOUND";
        case kOutOfService:
            return "OUT_OF_SERVICE";
        default:
            return "UNKNOWN";
    }
}

void Trunk::SetState(int32_t state) {
    // Repeating the current state must return here, before the trace and the count changes.
    if (state == m_State) return;
    const int32_t clientType = GetGlobalInformation()->GetClientType();
    GlobalObject* global = GetGlobalInformation()->GetGlobalObject();
    if ((clientType == 51 || clientType == 52) && global != nullptr && global->GetTraceSimplified()) {
        // The number is split into group and port: 98309 is 3 * 32768 + 5, so it prints as trunk
        // 98309(5) in trunk group 3.
        LNQTraceMessage(
            "Trunk::SetState - !INFORM! - Trunk:%d(%d) in Trunk Group:%d on PID:%d. OldState:%s NewState:%s.",
            m_PeripheralNumber, m_PeripheralNumber & 0x7FFF, m_PeripheralNumber >> 15,
            m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1, StateName(m_State),
            StateName(state));
    }
    // The delta takes away what the old state counted and adds what the new one counts. From idle
    // to busy inbound it goes from {-1, -1, 0, 0} to {-1, 0, 1, 0}: one idle fewer, one busy
    // inbound more, in service unchanged.
    StateCounts delta{0, 0, 0, 0};
    if (KnownState(m_State)) {
        const StateCounts& old = kCounts[m_State + 1];
        delta = {-old.idle, -old.inService, -old.busyInbound, -old.busyOutbound};
    } else {
        LNQTraceMessage("Trunk::SetState -- old trunk state %d invalid.", m_State);
    }
    if (KnownState(state)) {
        const StateCounts& now = kCounts[state + 1];
        delta.idle += now.idle;
        delta.inService += now.inService;
        delta.busyInbound += now.busyInbound;
        delta.busyOutbound += now.busyOutbound;
    } else {
        LNQTraceMessage("Trunk::SetState -- invalid trunk state %d specified.", state);
    }
    if (m_TrunkGroupPerform != nullptr) {
        const std::pair<int32_t, int32_t> moves[] = {
            {TrunkGroupPerformBase::kTrunksIdle, delta.idle},
            {TrunkGroupPerformBase::kTrunksInService, delta.inService},
            {TrunkGroupPerformBase::kTrunksBusyInbound, delta.busyInbound},
            {TrunkGroupPerformBase::kTrunksBusyOutbound, delta.busyOutbound}};
        for (const auto& [element, amount] : moves) {
            // Counts that do not change, such as in service between idle and busy, are not sent to
            // the group.
            if (amount != 0) m_TrunkGroupPerform->AddToElement(element, amount);
        }
    }
    // An invalid state added nothing above, and the next change takes nothing away for it, so the
    // counts stay balanced.
    m_State = state;  // also an invalid one, as traced
}

// Takes over a call for this trunk. A null call or one with an invalid ID is refused with a trace
// before anything changes, so the trunk keeps the call it had; use ClearCall to release a call.
void Trunk::SetCall(StdObjectBase* call) {
    TrunkCalls& calls = GetTrunkCalls();
    if (call == nullptr) {
        LNQTraceMessage("Trunk::SetCall - Call Object NULL. CallID=%d, TG=%d, TrunkNum=%d.", -1,
                        m_TrunkGroupPeripheralNumber, m_PeripheralNumber);
        return;
    }
    const int32_t callID = calls.CallIDOf(call);
    if (!calls.IsValidCallID(callID)) {
        LNQTraceMessage("Trunk::SetCall - Invalid CallId. CallID=%d(0x%x), TG=%d, TrunkNum=%d.", callID,
                        calls.HandleOf(call), m_TrunkGroupPeripheralNumber, m_PeripheralNumber);
        return;
    }
    if (m_Call != nullptr) {
        const int32_t oldID = calls.CallIDOf(m_Call);
        // Only a different call ID makes the held call stale. Assigning the same ID again just
        // renews the reference and the mark.
        if (oldID != callID) {
            LNQTraceMessage(
                "Trunk::SetCall - Stale call assignment to trunk terminated (oldCallID=%d(0x%x) "
                "newCallID=%d(0x%x) TG=%d trunkNum=%d TrunkObj=0x%x).",
                oldID, calls.HandleOf(m_Call), callID, calls.HandleOf(call), m_TrunkGroupPeripheralNumber,
                m_PeripheralNumber, objectID);
            // The stale call is ended while the trunk's reference still holds it; the reference is
            // dropped afterwards.
            calls.EndStaleCall(m_Call);
        }
        calls.DropReference(m_Call, TrunkCalls::kTrunkReference);
    }
    m_Call = call;
    calls.AddReference(call, TrunkCalls::kTrunkReference);
    calls.SetTrunkAssigned(call, true);
    // Successful assignments are traced only with this mask bit set, while refused and stale calls
    // are traced regardless.
    if (LNQGetTraceMask() & 0x40) {
        LNQTraceMessage(
            "Trunk::SetCall - trunk assigned to call (CallID=%d(0x%x) TG=%d trunkNum=%d trunkObject=0x%x).",
            callID, calls.HandleOf(call), m_TrunkGroupPeripheralNumber, m_PeripheralNumber, objectID);
    }
}

// Undoes SetCall: removes the mark, tells the IVR peripheral if asked to, then gives the reference
// back. Without a call it does nothing, so it may be called twice.
void Trunk::ClearCall(bool notify) {
    if (m_Call == nullptr) return;
    TrunkCalls& calls = GetTrunkCalls();
    StdObjectBase* call = m_Call;  // the trunk's reference holds it until the end
    calls.SetTrunkAssigned(call, false);
    if (LNQGetTraceMask() & 0x40) {
        LNQTraceMessage(
            "Trunk::ClearCall - trunk removed from call (CallID=%d(0x%x) TG=%d trunkNum=%d TrunkObj=0x%x).",
            calls.CallIDOf(call), calls.HandleOf(call), m_TrunkGroupPeripheralNumber, m_PeripheralNumber,
            objectID);
    }
    const int32_t clientType = GetGlobalInformation()->GetClientType();
    PeripheralBase* callPeripheral = calls.PeripheralOf(call);
    // The notice needs this process to be of client type 51 or 54 and the call to belong to a
    // peripheral of client type 13. It goes out before m_Call is cleared, so the receiver can
    // still find the call on the trunk.
    if (notify && (clientType == 51 || clientType == 54) && callPeripheral != nullptr &&
        callPeripheral->GetClientType() == 13) {
        GetIVRTrunkCalls().CallClearedOnTrunk(*callPeripheral, call, m_PeripheralNumber);
    }
    // The pointer is cleared before the reference is dropped, so the trunk never points to a call
    // that the drop may have released.
    m_Call = nullptr;
    calls.DropReference(call, TrunkCalls::kTrunkReference);
}

// SetCall does not count calls, so the caller must count each inbound call here once; without a
// group object nothing is counted.
void Trunk::CountInboundCall() {
    if (m_TrunkGroupPerform != nullptr) m_TrunkGroupPerform->AddToElement(TrunkGroupPerformBase::kCallsIn, 1);
}

void Trunk::CountOutboundCall() {
    if (m_TrunkGroupPerform != nullptr)
        m_TrunkGroupPerform->AddToElement(TrunkGroupPerformBase::kCallsOut, 1);
}

// The first group of types keeps the low 15 bits: 98309 gives port 5. Types 5 and 29 keep the last
// three decimal digits, so 12034 gives 34, but 0xFFFF gives 0 instead of 535. Other types use the
// number as it is.
int32_t Trunk::PortOf(int32_t peripheralNumber, int32_t clientType) {
    switch (clientType) {
        case 1:
        case 12:
        case 13:
        case 27:
        case 51:
        case 52:
        case 54:
            return peripheralNumber & 0x7FFF;
        case 5:
        case 29:
            return peripheralNumber == 0xFFFF ? 0 : peripheralNumber % 1000;
        default:
            return peripheralNumber;
    }
}

// The column widths match the titles in DumpHeader, so change both together. A trunk without a
// call shows call ID -1.
void Trunk::DumpLine(std::string& text) const {
    char line[160];
    std::snprintf(line, sizeof line, "%7d  %8d  %8d  %8d       %-16s %8d\n", m_PeripheralNumber, m_TrunkID,
                  PortOf(m_PeripheralNumber, ClientTypeOf(m_Peripheral)), m_TrunkGroupPeripheralNumber,
                  StateName(m_State), m_Call != nullptr ? GetTrunkCalls().CallIDOf(m_Call) : -1);
    text += line;
}

void Trunk::DumpHeader(std::string& text) {
    text += " Perph#   TrunkID    PortID      TGPeriph#   State              CallID\n";
}

QVO_SEAM_DEFINE(PeripheralTrunkTables)
QVO_SEAM_DEFINE(IVRTrunkCalls)
QVO_SEAM_DEFINE(TrunkCalls)
