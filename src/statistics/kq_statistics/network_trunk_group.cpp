/*
 * Keeps two views of a network trunk group: running totals for the day and a set of twelve perf
 * values that can be merged and turned into a 40-byte history record or read back from one. Both
 * are addressed by perf element number, and small tables translate that number to a member, a name
 * or a place in the record. A negative value counts as not yet known, so the first real figure
 * replaces it instead of being added to it. The two classes do not call each other; they share
 * only the element numbering.
 */
#include "statistics/kq_statistics/network_trunk_group.h"

#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(NetworkTrunkGroup, StdObject)
IMPLEMENT_STD_CLASS(NetworkTrunkGroupWZUData, StdObject)

namespace {

// Entry i must name the element whose total is entry i of the pointer array in Counter();
// reordering one without the other would credit deltas to the wrong total.
constexpr int32_t kCounterElements[NetworkTrunkGroup::kCounterCount] = {
    kNtgCallsInHalf,       kNtgCallsOutHalf,         kNtgCallsAbandHalf,
    kNtgInServiceTimeHalf, kNtgInUseInboundTimeHalf, kNtgInUseOutboundTimeHalf};

// Indexed by element number minus one, since elements start at 1.
const char* const kElementNames[kNtgElementCount] = {"NT_ALL_TRUNKS_BUSY_HALF",
                                                     "NT_TRUNKS_IN_SERVICE",
                                                     "NT_TRUNKS_IDLE",
                                                     "NT_ALL_TRUNKS_BUSY_NOW",
                                                     "NT_CALLS_IN_NOW",
                                                     "NT_CALLS_IN_HALF",
                                                     "NT_CALLS_OUT_NOW",
                                                     "NT_CALLS_OUT_HALF",
                                                     "NT_CALLS_ABAND_HALF",
                                                     "NT_IN_SERVICE_TIME_HALF",
                                                     "NT_IN_USE_INBOUND_TIME_HALF",
                                                     "NT_IN_USE_OUTBOUND_TIME_HALF"};

// Record fields 2..10 in order, as perf elements.
constexpr int32_t kRecordElements[9] = {
    kNtgAllTrunksBusy,     kNtgTrunksInService,      kNtgTrunksIdle,
    kNtgCallsInHalf,       kNtgCallsOutHalf,         kNtgCallsAbandHalf,
    kNtgInServiceTimeHalf, kNtgInUseInboundTimeHalf, kNtgInUseOutboundTimeHalf};

}  // namespace

NetworkTrunkGroup::NetworkTrunkGroup(int32_t networkTrunkGroupID)
    : m_NetworkTrunkGroupID(networkTrunkGroupID) {
    // An id of -1 marks an object that stands for no configured group.
    m_Configured = networkTrunkGroupID != -1 ? 1 : 0;
}

void NetworkTrunkGroup::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_LastMissingReportTime, FT_LONG);
    // The id is registered under KeyFieldName() instead of its member name, unlike its neighbours.
    AddField(&m_NetworkTrunkGroupID, FT_LONG, 4, KeyFieldName());
    STD_FIELD(m_AbsoluteHalfHour, FT_LONG);
    STD_FIELD(m_CallsInToday, FT_LONG);
    STD_FIELD(m_CallsOutToday, FT_LONG);
    STD_FIELD(m_CallsAbandToday, FT_LONG);
    STD_FIELD(m_InServiceTimeToday, FT_LONG);
    STD_FIELD(m_InUseInboundTimeToday, FT_LONG);
    STD_FIELD(m_InUseOutboundTimeToday, FT_LONG);
    (void)withStatics;
}

int32_t NetworkTrunkGroup::CounterElement(int32_t index) {
    return kCounterElements[index];
}

// Returns a reference so callers can update the total in place. The index is not checked and must
// lie in 0 to kCounterCount - 1.
int32_t& NetworkTrunkGroup::Counter(int32_t index) {
    int32_t* counters[kCounterCount] = {&m_CallsInToday,          &m_CallsOutToday,
                                        &m_CallsAbandToday,       &m_InServiceTimeToday,
                                        &m_InUseInboundTimeToday, &m_InUseOutboundTimeToday};
    return *counters[index];
}

// The cast only lets the const version reuse the table above; the value is returned by copy, so
// nothing is modified.
int32_t NetworkTrunkGroup::Counter(int32_t index) const {
    return const_cast<NetworkTrunkGroup*>(this)->Counter(index);
}

// Null for an element without a daily total, such as the momentary values; AddToCounter relies on
// this to ignore them.
int32_t* NetworkTrunkGroup::CounterOfElement(int32_t perfElement) {
    for (int32_t i = 0; i < kCounterCount; ++i)
        if (kCounterElements[i] == perfElement) return &Counter(i);
    return nullptr;
}

// A negative total is replaced by the delta: -1 plus 5 gives 5, while 7 plus 5 gives 12. The
// addition is unsigned so that an overflow wraps instead of being undefined. A zero delta leaves
// an unknown total unknown and sets no status bits.
void NetworkTrunkGroup::AddToCounter(int32_t perfElement, int32_t delta) {
    int32_t* counter = CounterOfElement(perfElement);
    if (counter == nullptr || delta == 0) return;
    *counter = *counter < 0
                   ? delta
                   : static_cast<int32_t>(static_cast<uint32_t>(*counter) + static_cast<uint32_t>(delta));
    m_Status |= kModified | kDeltaPending;
}

void NetworkTrunkGroup::ResetTodayCounters() {
    // Totals still at -1 stay there, so a reset does not turn an unknown value into a zero.
    for (int32_t i = 0; i < kCounterCount; ++i)
        if (Counter(i) != -1) Counter(i) = 0;
    m_Status |= kModified | kDeltaPending;
}

// Copies identity, half hour and totals only; the configured flag, status bits and reference count
// of the target are kept.
void NetworkTrunkGroup::CopyCounters(const NetworkTrunkGroup& source) {
    m_NetworkTrunkGroupID = source.m_NetworkTrunkGroupID;
    m_AbsoluteHalfHour = source.m_AbsoluteHalfHour;
    for (int32_t i = 0; i < kCounterCount; ++i) Counter(i) = source.Counter(i);
}

void NetworkTrunkGroupWZUData::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    for (int32_t e = 1; e <= kNtgElementCount; ++e) {
        // Must follow the same order as the array in Value(), because both are indexed by the
        // element number minus one.
        static const char* const kMembers[kNtgElementCount] = {
            "m_AllTrunksBusy",  "m_NumTrunksInService", "m_NumTrunksIdle",        "m_AllTrunksBusyNow",
            "m_CallsInNow",     "m_CallsInHalf",        "m_CallsOutNow",          "m_CallsOutHalf",
            "m_CallsAbandHalf", "m_InServiceTimeHalf",  "m_InUseInboundTimeHalf", "m_InUseOutboundTimeHalf"};
        AddField(Value(e), FT_EMBEDDED, static_cast<int32_t>(sizeof(LongVariable)), kMembers[e - 1]);
    }
    (void)withStatics;
}

LongVariable* NetworkTrunkGroupWZUData::Value(int32_t perfElement) {
    LongVariable* values[kNtgElementCount] = {
        &m_AllTrunksBusy,  &m_NumTrunksInService, &m_NumTrunksIdle,        &m_AllTrunksBusyNow,
        &m_CallsInNow,     &m_CallsInHalf,        &m_CallsOutNow,          &m_CallsOutHalf,
        &m_CallsAbandHalf, &m_InServiceTimeHalf,  &m_InUseInboundTimeHalf, &m_InUseOutboundTimeHalf};
    // Elements run from 1 to kNtgElementCount; callers passing a number from outside that range
    // must handle null.
    if (perfElement < 1 || perfElement > kNtgElementCount) return nullptr;
    return values[perfElement - 1];
}

const char* NetworkTrunkGroupWZUData::ElementName(int32_t perfElement) {
    if (perfElement < 1 || perfElement > kNtgElementCount) return "";
    return kElementNames[perfElement - 1];
}

bool NetworkTrunkGroupWZUData::IsNowValue(int32_t perfElement) {
    return perfElement == kNtgTrunksInService || perfElement == kNtgTrunksIdle ||
           perfElement == kNtgAllTrunksBusyNow || perfElement == kNtgCallsInNow ||
           perfElement == kNtgCallsOutNow;
}

// Any element that is not momentary gets 5, including an unknown number.
int32_t NetworkTrunkGroupWZUData::Period(int32_t perfElement) {
    return IsNowValue(perfElement) ? 1 : 5;
}

// Merges source into this object. Momentary values are overwritten, and only when copyNow is set,
// because adding two snapshots would be meaningless; the others are summed. A negative source
// never changes the target: 7 merged with -1 stays 7, and -1 merged with 0 becomes 0.
void NetworkTrunkGroupWZUData::AddData(NetworkTrunkGroupWZUData& source, bool copyNow) {
    for (int32_t e = 1; e <= kNtgElementCount; ++e) {
        LongVariable& target = *Value(e);
        const int32_t from = source.Value(e)->GetLong();
        if (IsNowValue(e)) {
            if (copyNow && from >= 0) target.SetValue(from);
            continue;
        }
        const int32_t to = target.GetLong();
        if (to < 0) {
            if (from >= 0) target.SetValue(from);
        } else if (from > 0) {
            target.SetValue(static_cast<int32_t>(static_cast<uint32_t>(to) + static_cast<uint32_t>(from)));
        }
    }
}

// Returns 0 and changes nothing when the record is null or too short. The leading group id is not
// read, so matching the record to its group is up to the caller.
int32_t NetworkTrunkGroupWZUData::SetFromRecord(const uint8_t* record, size_t length) {
    if (record == nullptr || length < kNetworkTrunkGroupRecordSize) return 0;
    for (size_t i = 0; i < 9; ++i) {
        // Field i sits after the 4-byte id: i = 0 reads offset 4 and i = 8 reads offset 36, ending
        // at byte 40. Negative fields are stored as 0.
        const auto field = static_cast<int32_t>(platform::LoadU32(record + 4 * (i + 1)));
        Value(kRecordElements[i])->SetValue(field < 0 ? 0 : field);
    }
    return 1;
}

// The buffer must hold 40 bytes. Negative values are written unchanged, so an unknown -1 comes
// back from SetFromRecord as 0.
void NetworkTrunkGroupWZUData::BuildRecord(int32_t networkTrunkGroupID, uint8_t* record) {
    platform::StoreU32(record, static_cast<uint32_t>(networkTrunkGroupID));
    for (size_t i = 0; i < 9; ++i)
        platform::StoreU32(record + 4 * (i + 1), static_cast<uint32_t>(Value(kRecordElements[i])->GetLong()));
}
