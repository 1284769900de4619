/*
 * Keeps the statistics of a network trunk group built from trunk groups on one or more
 * peripherals. Changes arrive through AddToElement: now values go straight into the interval data,
 * while counted events and times grow the cumulative counters of the current ring bucket.
 * Half-hour values are computed from the current bucket and the ring's half-hour bucket whenever a
 * delta is built or the ring moves on, then go into messages and records. All-trunks-busy time
 * takes a separate path, from the members' states through a start time that is charged in seconds.
 * The NetworkTrunkGroups functions at the end file the groups in the control block's table and
 * create, find and destroy them.
 */
#include "statistics/kq_statistics/network_trunk_group_perform.h"

#include <algorithm>

#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/clock.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"

IMPLEMENT_STD_CLASS(PeripheralTrunkGroup, StdObject)
IMPLEMENT_STD_CLASS(NetworkTrunkGroupPerform, StdObject)

QVO_SEAM_DEFINE(NetworkTrunkGroupMembers)

namespace {

// Divisor of m_HashIndex in both the constructor and TransferComplete, which must agree: id 5000
// gives 5000 % 37 = 5.
constexpr int32_t kHashBuckets = 37;

// Built on the first call and shared by all groups from then on, so nothing in it may depend on a
// single group.
const PerfRingTraits& RingTraits() {
    static const PerfRingTraits traits{"NetworkTrunkGroupPerform",
                                       "m_NTGPerfBucket",
                                       "NetworkTrunkGroupID %d mismatch %d!",
                                       true,
                                       false,
                                       true,
                                       "AbsoluteHalfHour %d mismatch %d!"};
    return traits;
}

const PerfIntervalTexts& IntervalTexts() {
    static const PerfIntervalTexts texts{
        "m_NetworkTrunkGroupWZUData",
        "m_DailyNetworkTrunkGroupWZUData",
        "m_RestoreNetworkTrunkGroupWZUData",
        "m_SaveHHNetworkTrunkGroupWZUData",
        "Restore Data added to HH Data: Ntg ID %-4d HH %s (%d)",
        "HH Daily Data: Ntg ID %-4d Start %s Current %s HH %s (%d)",
        "Network Trunk Group Temp Data Restored (NtgID %-4d) -> RestoreDateTime %s",
        "Network Trunk Group Daily Data Restored (NtgID %-4d) -> %s - %s (daily %s - %s, midnight %s)",
        "Network Trunk Group Daily Data Added (NtgID %-4d) -> %s - %s (daily %s - %s, midnight %s)",
        "Network Trunk Group Daily Data Not Restored (NtgID %-4d) -> %s - %s (daily %s - %s, midnight %s)"};
    return texts;
}

// Gates the messages about rejected input, such as a duplicate or unknown trunk group. Broken
// internal counts go through QVOTraceMessage instead and do not ask this bit.
bool TraceBit1() {
    return (LNQGetTraceMask() & 0x1) != 0;
}

}  // namespace

// With a version of 0 or below only the base class's fields are described.
void PeripheralTrunkGroup::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_TrunkGroupID, FT_LONG);
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    (void)withStatics;
}

// Leaves the object bare: no WZU values are prepared and no buckets are created, unlike in the
// other constructor. Current() therefore makes the interval data on demand, and TransferComplete
// sets the hash index and files the group.
NetworkTrunkGroupPerform::NetworkTrunkGroupPerform()
    : m_Ring(*this, RingTraits(), kNetworkTrunkGroupPerfBuckets, -1), m_Interval(*this, IntervalTexts()) {}

NetworkTrunkGroupPerform::NetworkTrunkGroupPerform(int32_t numBuckets, int32_t networkTrunkGroupID,
                                                   int32_t currentHHBucket)
    : m_NetworkTrunkGroupID(networkTrunkGroupID),
      m_Ring(*this, RingTraits(), numBuckets, currentHHBucket),
      m_Interval(*this, IntervalTexts()) {
    // The group has no members yet, so ListPeripherals is empty here and all twelve values of both
    // data sets start at 0.
    InitializeWZUData();
    m_HashIndex = networkTrunkGroupID % kHashBuckets;
    m_Ring.CreatePerfBuckets();
}

// Takes the group out of its table before anything else goes, so whoever deletes a group needs
// only DestroyObject. The members were created by the group and are destroyed with it; the list is
// emptied afterwards so that it holds no pointers to destroyed objects.
NetworkTrunkGroupPerform::~NetworkTrunkGroupPerform() {
    BucketTable::Unfile(m_NetworkTrunkGroupID, this, m_Link, &m_FiledIn);
    for (int32_t i = 0; i < m_PeripheralTrunkGroups.GetSize(); ++i)
        DestroyObject(m_PeripheralTrunkGroups.GetAt(i));
    m_PeripheralTrunkGroups.RemoveAll();
}

// The hash index, the table link and m_FiledIn are left out of the description because they belong
// to the local table; TransferComplete sets them again.
void NetworkTrunkGroupPerform::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_NetworkTrunkGroupID, FT_LONG);
    STD_FIELD(m_PeripheralID, FT_LONG);
    m_Ring.DescribeFields(*this);
    STD_FIELD(m_LastHHUpdateTime, FT_TIME);
    STD_FIELD(m_NumPeripheralTrunkGroups, FT_LONG);
    AddField(&m_PeripheralTrunkGroups, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_PeripheralTrunkGroups)),
             "m_PeripheralTrunkGroups");
    m_Interval.DescribeFields(*this);
    STD_FIELD(m_AllTrunksBusyStartTime, FT_TIME);
    STD_FIELD(m_PeripheralCount, FT_LONG);
    STD_FIELD(m_Shared, FT_LONG);
    STD_FIELD(m_Tracing, FT_LONG);
    (void)withStatics;
}

// The peripheral of the first member decides for the whole group. A counter whose element that
// peripheral supplies keeps the value it already has, and the others become 0. Without members
// nothing is supplied, so all six become 0.
void NetworkTrunkGroupPerform::InitializePerfBucket(NetworkTrunkGroup& bucket) {
    const std::vector<int32_t> peripherals = ListPeripherals();
    if (peripherals.empty()) {
        bucket.InitializeCounters([](int32_t) { return false; });
        return;
    }
    const int32_t first = peripherals.front();
    bucket.InitializeCounters(
        [first](int32_t element) { return GetNetworkTrunkGroupMembers().SuppliesElement(first, element); });
}

// Applies the rule of InitializePerfBucket to the twelve values of the current and the daily data:
// what the first member's peripheral does not supply becomes 0, the rest stays as Initialize left
// it. Both data sets are used without a null check, so Initialize must have made them.
void NetworkTrunkGroupPerform::InitializeWZUData() {
    m_Interval.Initialize();
    const std::vector<int32_t> peripherals = ListPeripherals();
    NetworkTrunkGroupWZUData* both[2] = {m_Interval.GetData(), m_Interval.GetDailyData()};
    for (NetworkTrunkGroupWZUData* data : both) {
        for (int32_t e = 1; e <= kNtgElementCount; ++e) {
            if (peripherals.empty() || !GetNetworkTrunkGroupMembers().SuppliesElement(peripherals.front(), e))
                data->Value(e)->SetValue(0);
        }
    }
}

// Gives the interval data of the running half hour, making it first if needed, so callers can use
// the reference without testing for null.
NetworkTrunkGroupWZUData& NetworkTrunkGroupPerform::Current() {
    if (m_Interval.GetData() == nullptr) m_Interval.Initialize();
    return *m_Interval.GetData();
}

void NetworkTrunkGroupPerform::SetConfiguration(int32_t rowID, int32_t peripheralID,
                                                uint32_t lastHHUpdateTime) {
    // A different row id is only traced. The group keeps its own id, under which it is filed, and
    // still takes the other settings.
    if (rowID != m_NetworkTrunkGroupID) {
        QVOTraceMessage(FAIL_CONFIG,
                        "NetworkTrunkGroupPerform::SetConfiguration - NetworkTrunkGroupID %d mismatch %d!",
                        m_NetworkTrunkGroupID, rowID);
    }
    SetLastHHUpdateTime(lastHHUpdateTime);
    m_PeripheralID = peripheralID;
}

// Converts a packed DOS date and time into a file time. Zero, or a value that is no valid calendar
// time, is stored as 0.
void NetworkTrunkGroupPerform::SetLastHHUpdateTime(uint32_t dosDateTime) {
    uint64_t fileTime = 0;
    if (dosDateTime == 0 ||
        !platform::CalendarToFileTime(platform::UnpackDosDateTime(dosDateTime), &fileTime)) {
        if (TraceBit1()) {
            LNQTraceMessage(
                "NetworkTrunkGroupPerform::SetConfiguration - Invalid LastHHUpdateTime specified 0x%x %d",
                dosDateTime, dosDateTime);
        }
        // Clears whatever a failed conversion may have left in the variable.
        fileTime = 0;
    }
    m_LastHHUpdateTime = fileTime;
}

void NetworkTrunkGroupPerform::Reset() {
    // Clearing the start drops a busy stretch still running; its time since the last charge is not
    // counted.
    m_AllTrunksBusyStartTime = 0;
    InitializeWZUData();
    m_Ring.ResetPerfBuckets();
}

// The separate member count must equal the size of the list. A mismatch is traced and reported as
// false, but the callers ignore the result and go on, walking the list by its real size, so a
// wrong count cannot take them past its end.
bool NetworkTrunkGroupPerform::CheckMembers(const char* operation) {
    if (m_NumPeripheralTrunkGroups == m_PeripheralTrunkGroups.GetSize()) return true;
    QVOTraceMessage(FAIL_STATISTICS,
                    "NetworkTrunkGroupPerform::%s - PeripheralTrunkGroups size %d mismatch %d!", operation,
                    m_NumPeripheralTrunkGroups, m_PeripheralTrunkGroups.GetSize());
    return false;
}

PeripheralTrunkGroup* NetworkTrunkGroupPerform::MemberAt(int32_t index) const {
    return static_cast<PeripheralTrunkGroup*>(m_PeripheralTrunkGroups.GetAt(index));
}

// Returns false and changes nothing for a pair of peripheral and trunk group that is already a
// member, or for a peripheral the group is not configured for. A mismatch of the member count is
// traced but does not stop the addition.
bool NetworkTrunkGroupPerform::AddPeripheralTrunkGroup(int32_t trunkGroupID, int32_t peripheralID,
                                                       int32_t peripheralNumber) {
    if (m_NumPeripheralTrunkGroups != m_PeripheralTrunkGroups.GetSize()) {
        QVOTraceMessage(
            FAIL_STATISTICS,
            "NetworkTrunkGroupPerform::AddPeripheralTrunkGroup - NumPeripheralTrunkGroups size %d "
            "mismatch %d!",
            m_NumPeripheralTrunkGroups, m_PeripheralTrunkGroups.GetSize());
    }
    // Becomes true when another member sits on the same peripheral. m_PeripheralCount counts
    // distinct peripherals, not members: with a member on peripheral 5, a second one there leaves
    // the count at 1, and one on peripheral 6 makes it 2 and the group shared.
    bool peripheralKnown = false;
    for (int32_t i = 0; i < m_PeripheralTrunkGroups.GetSize(); ++i) {
        PeripheralTrunkGroup* member = MemberAt(i);
        if (member->m_PeripheralID != peripheralID) continue;
        if (member->m_TrunkGroupID == trunkGroupID) {
            if (TraceBit1()) {
                LNQTraceMessage(
                    "NetworkTrunkGroupPerform::AddPeripheralTrunkGroup - Duplicate peripheral %d trunk group "
                    "%d "
                    "specified",
                    peripheralID, trunkGroupID);
            }
            return false;
        }
        peripheralKnown = true;
    }
    // A group configured with kAnyPeripheral takes members from everywhere; otherwise the
    // peripheral must be the configured one.
    if (m_PeripheralID != kAnyPeripheral && m_PeripheralID != peripheralID) {
        QVOTraceMessage(FAIL_STATISTICS,
                        "NetworkTrunkGroupPerform::AddPeripheralTrunkGroup - PeripheralID %d mismatch %d!",
                        m_PeripheralID, peripheralID);
        return false;
    }
    auto* member = new PeripheralTrunkGroup(trunkGroupID, peripheralID, peripheralNumber);
    member->Register();
    m_PeripheralTrunkGroups.Add(member);
    ++m_NumPeripheralTrunkGroups;
    if (!peripheralKnown) {
        ++m_PeripheralCount;
        m_Shared = m_PeripheralCount > 1 ? 1 : 0;
    }
    // Comes after the list and counts are updated, because the provider calls back into this group
    // through AddToElement. The result is ignored: a trunk group that the peripheral does not hold
    // stays a member and simply adds nothing.
    GetNetworkTrunkGroupMembers().Contribute(peripheralID, trunkGroupID, *this, 1);
    return true;
}

// Undoes AddPeripheralTrunkGroup. Returns false, with nothing changed, when the pair is not a
// member.
bool NetworkTrunkGroupPerform::RemovePeripheralTrunkGroup(int32_t trunkGroupID, int32_t peripheralID) {
    CheckMembers("RemovePeripheralTrunkGroup");
    int32_t found = -1;
    // Tells whether the peripheral still has a member once the found one is gone. Only if it has
    // none does the count of distinct peripherals drop.
    bool otherOnPeripheral = false;
    for (int32_t i = 0; i < m_PeripheralTrunkGroups.GetSize(); ++i) {
        PeripheralTrunkGroup* member = MemberAt(i);
        if (member->m_PeripheralID != peripheralID) continue;
        if (member->m_TrunkGroupID == trunkGroupID && found < 0) {
            found = i;
        } else {
            otherOnPeripheral = true;
        }
    }
    if (found < 0) {
        if (TraceBit1()) {
            LNQTraceMessage(
                "NetworkTrunkGroupPerform::RemovePeripheralTrunkGroup - Invalid peripheral %d trunk group %d "
                "specified",
                peripheralID, trunkGroupID);
        }
        return false;
    }
    // The pointer is kept because RemoveAt takes the member out of the list while the object
    // itself is destroyed at the end.
    StdObjectBase* removed = m_PeripheralTrunkGroups.GetAt(found);
    m_PeripheralTrunkGroups.RemoveAt(found);
    --m_NumPeripheralTrunkGroups;
    if (!otherOnPeripheral) {
        if (m_PeripheralCount < 1) {
            QVOTraceMessage(
                FAIL_STATISTICS,
                "NetworkTrunkGroupPerform::RemovePeripheralTrunkGroup - PeripheralCount %d violation!",
                m_PeripheralCount);
        }
        --m_PeripheralCount;
        m_Shared = m_PeripheralCount > 1 ? 1 : 0;
    }
    // Takes the trunk group's share of the now values back out. If the peripheral no longer knows
    // the trunk group this is only traced, and the member is removed all the same.
    if (!GetNetworkTrunkGroupMembers().Contribute(peripheralID, trunkGroupID, *this, -1)) {
        QVOTraceMessage(
            FAIL_STATISTICS,
            "NetworkTrunkGroupPerform::RemovePeripheralTrunkGroup - TrunkGroup %d not found on PID:%d!",
            trunkGroupID, peripheralID);
    }
    DestroyObject(removed);
    return true;
}

// Returns 1 when a member has the given peripheral number, else 0. A peripheralID of -1 searches
// all peripherals. The walk stops at a match, so lowest then covers only the members seen so far;
// without a match it is the lowest number searched, or -1 if there was none. With numbers 30, 12,
// 20, asking for 99 returns 0 and lowest 12.
int32_t NetworkTrunkGroupPerform::FindPeripheralTrunkGroup(int32_t peripheralNumber, int32_t peripheralID,
                                                           int32_t* lowest) {
    CheckMembers("FindPeripheralTrunkGroup");
    int32_t low = -1;
    int32_t result = 0;
    for (int32_t i = 0; i < m_PeripheralTrunkGroups.GetSize(); ++i) {
        PeripheralTrunkGroup* member = MemberAt(i);
        if (peripheralID != -1 && member->m_PeripheralID != peripheralID) continue;
        if (low == -1 || member->m_PeripheralNumber < low) low = member->m_PeripheralNumber;
        if (member->m_PeripheralNumber == peripheralNumber) {
            result = 1;
            break;
        }
    }
    if (lowest != nullptr) *lowest = low;
    return result;
}

int32_t NetworkTrunkGroupPerform::HasPeripheralTrunkGroupAssignment(int32_t peripheralID) {
    CheckMembers("HasPeripheralTrunkGroupAssignment");
    for (int32_t i = 0; i < m_PeripheralTrunkGroups.GetSize(); ++i)
        if (MemberAt(i)->m_PeripheralID == peripheralID) return 1;
    return 0;
}

// Lists each peripheral once, in member order. The order matters: the initialization functions
// take the front entry as the first member's peripheral.
std::vector<int32_t> NetworkTrunkGroupPerform::ListPeripherals() {
    CheckMembers("ListPeripherals");
    std::vector<int32_t> peripherals;
    for (int32_t i = 0; i < m_PeripheralTrunkGroups.GetSize(); ++i) {
        const int32_t id = MemberAt(i)->m_PeripheralID;
        if (std::find(peripherals.begin(), peripherals.end(), id) == peripherals.end())
            peripherals.push_back(id);
    }
    return peripherals;
}

// Entry point for changes reported by the peripherals. Now values are changed in place in the
// interval data. Half-hour elements are not touched there: their delta goes to the cumulative
// counter of the current bucket, and ComputeHalfValues works out the half-hour value later.
void NetworkTrunkGroupPerform::AddToElement(int32_t perfElement, int32_t delta) {
    NetworkTrunkGroup* bucket = m_Ring.GetCurrentBucket(NetworkTrunkGroupRing::kWrite);
    NetworkTrunkGroupWZUData& data = Current();
    switch (perfElement) {
        case kNtgTrunksInService:
        case kNtgTrunksIdle:
        case kNtgCallsInNow:
        case kNtgCallsOutNow: {
            LongVariable& value = *data.Value(perfElement);
            const int32_t now = value.GetLong();
            // A negative value means not yet known, so the delta becomes the value: -1 with delta
            // 4 gives 4, and 4 with delta -1 then gives 3. Adding as unsigned avoids signed
            // overflow, which is undefined.
            const int32_t next =
                now < 0 ? delta
                        : static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(delta));
            // -1 is the mark for an unknown value, so a sum that comes out as -1 is not stored: 0
            // with delta -1 stays 0.
            if (next == -1) return;
            if (perfElement == kNtgTrunksIdle && next == now) return;
            value.SetValue(next);
            return;
        }
        case kNtgCallsInHalf:
        case kNtgCallsOutHalf:
        case kNtgCallsAbandHalf:
        case kNtgInServiceTimeHalf:
        case kNtgInUseInboundTimeHalf:
        case kNtgInUseOutboundTimeHalf:
            bucket->AddToCounter(perfElement, delta);
            return;
        // The two all-trunks-busy elements, 1 and 4, end up here as well. They are driven by
        // UpdateTrunkStateTimes and do not accept deltas.
        default:
            QVOTraceMessage(FAIL_STATISTICS,
                            "NetworkTrunkGroupPerform::AddToElement - Invalid elementType specified %d",
                            perfElement);
    }
}

// Asks each member for its all-trunks-busy state, combines the answers and passes the result to
// SetAllTrunksBusyNow. If the member count does not match the list, the state and its time stay as
// they are.
void NetworkTrunkGroupPerform::UpdateTrunkStateTimes(int64_t nowMs) {
    if (m_NumPeripheralTrunkGroups != m_PeripheralTrunkGroups.GetSize()) {
        QVOTraceMessage(
            FAIL_STATISTICS,
            "NetworkTrunkGroupPerform::UpdateTrunkStateTimes - PeripheralTrunkGroups count %d mismatch %d!",
            m_NumPeripheralTrunkGroups, m_PeripheralTrunkGroups.GetSize());
        return;
    }
    // Folded in member order: an unknown member (-1) resets the result, the first known member after it
    // starts it, every later one is ANDed in. The group is all-trunks-busy when every member after the
    // last unknown one is.
    int32_t result = -1;
    // States 1, 0, 1 give 0; 1, -1, 1 give 1, because the unknown member discards what came before
    // it. Without members the result stays -1.
    for (int32_t i = 0; i < m_PeripheralTrunkGroups.GetSize(); ++i) {
        PeripheralTrunkGroup* member = MemberAt(i);
        int32_t busy = -1;
        if (!GetNetworkTrunkGroupMembers().AllTrunksBusyNow(member->m_PeripheralID, member->m_TrunkGroupID,
                                                            &busy)) {
            QVOTraceMessage(
                FAIL_STATISTICS,
                "NetworkTrunkGroupPerform::UpdateTrunkStateTimes - PeripheralTrunkGroup %d not found on "
                "PID:%d!",
                member->m_TrunkGroupID, member->m_PeripheralID);
            // A member its peripheral does not hold is passed over and leaves the result as it is,
            // unlike a member whose state is unknown.
            continue;
        }
        if (busy < 0) {
            result = -1;
        } else {
            result = result < 0 ? busy : (result & busy);
        }
    }
    SetAllTrunksBusyNow(result, nowMs);
}

// Adds the time since the start to the half-hour busy seconds. With restart the stretch goes on
// from nowMs, so the next charge does not count the same time twice; without it the stretch ends.
// A start of 0 means no stretch is running.
void NetworkTrunkGroupPerform::ChargeAllTrunksBusy(int64_t nowMs, bool restart) {
    if (m_AllTrunksBusyStartTime == 0) return;
    LongVariable& half = *Current().Value(kNtgAllTrunksBusy);
    // Rounds to the nearest second: from 10000 to 12600 ms is (2600 + 500) / 1000 = 3. What
    // rounding gains or loses is not carried into the next charge. A clock that went back gives no
    // negative time, because results below 0 count as 0.
    const int64_t seconds = (nowMs - m_AllTrunksBusyStartTime + 500) / 1000;
    const int32_t before = half.GetLong() < 0 ? 0 : half.GetLong();
    half.SetValue(static_cast<int32_t>(before + (seconds > 0 ? seconds : 0)));
    m_AllTrunksBusyStartTime = restart ? nowMs : 0;
}

void NetworkTrunkGroupPerform::SetAllTrunksBusyNow(int32_t value, int64_t nowMs) {
    NetworkTrunkGroupWZUData& data = Current();
    LongVariable& now = *data.Value(kNtgAllTrunksBusyNow);
    // Only a change of state goes further. Otherwise each update during a busy stretch would move
    // its start forward and lose the time before it.
    if (now.GetLong() == value) return;
    now.SetValue(value);
    LongVariable& half = *data.Value(kNtgAllTrunksBusy);
    // Once the state is known, the busy time is known too, so it turns from unknown to 0 even if
    // the group is not busy.
    if (value >= 0 && half.GetLong() < 0) half.SetValue(0);
    if (value > 0) {
        // A clock of 0 would read as "not busy": the start is at least 1 ms.
        m_AllTrunksBusyStartTime = nowMs > 0 ? nowMs : 1;
    } else {
        // Reached for 0 and for unknown, so losing sight of the state also ends a stretch. Coming
        // from unknown to 0 no stretch is running, and the call does nothing.
        ChargeAllTrunksBusy(nowMs, false);
    }
}

// Fills the six half-hour values that have a cumulative counter, each under the perf element
// CounterElement gives for its index. When HalfDifference yields no value for a pair, the element
// keeps its previous one.
void NetworkTrunkGroupPerform::ComputeHalfValues(NetworkTrunkGroup& cur, NetworkTrunkGroup& hh) {
    NetworkTrunkGroupWZUData& data = Current();
    for (int32_t i = 0; i < NetworkTrunkGroup::kCounterCount; ++i) {
        int32_t value = 0;
        if (HalfDifference(cur.Counter(i), hh.Counter(i), &value))
            data.Value(NetworkTrunkGroup::CounterElement(i))->SetValue(value);
    }
}

// Brings the busy time and half-hour values up to date, then puts the due elements into the
// message. Without addElements the values are still refreshed and the pending mark cleared, but
// nothing is added. The refresh must come first, since the loop tests and sends what it produced.
void NetworkTrunkGroupPerform::ConstructWZUDelta(WZUMsg& message, int32_t messageType, bool addElements,
                                                 int64_t nowMs) {
    NetworkTrunkGroup* cur = m_Ring.GetCurrentBucket(NetworkTrunkGroupRing::kRead);
    NetworkTrunkGroup* hh = m_Ring.GetCurrentHHBucket();
    ChargeAllTrunksBusy(nowMs, true);
    ComputeHalfValues(*cur, *hh);
    if (addElements) {
        NetworkTrunkGroupWZUData& data = Current();
        for (int32_t e = 1; e <= kNtgElementCount; ++e) {
            LongVariable& value = *data.Value(e);
            // An element is due when the ring position is a multiple of its period: with a period
            // of 4, at positions 0, 4, 8 and so on.
            const bool due = m_Ring.GetCurrentPerfBucket() % NetworkTrunkGroupWZUData::Period(e) == 0;
            // Message type 25 takes all twelve elements, whether due and changed or not. The rest
            // need both.
            if (messageType != 25 && !(due && value.IsChanged() != 0)) continue;
            // Read before UpdateCompareValue replaces it, so the trace can show the value sent
            // before. Elements skipped above keep their compare value.
            const int32_t previous = value.GetCompare();
            message.QuickAddUpdateRecordIntegerElement(kNetworkTrunkGroupTable, m_NetworkTrunkGroupID, e + 1,
                                                       value.GetLong());
            value.UpdateCompareValue();
            if (m_Tracing != 0) {
                LNQTraceMessage("NetworkTrunkGroupTable(%6d) %s=%d (%d)", m_NetworkTrunkGroupID,
                                NetworkTrunkGroupWZUData::ElementName(e), value.GetLong(), previous);
            }
        }
    }
    // Clears just this bit; the other status bits of the bucket stay.
    cur->m_Status &= ~NetworkTrunkGroup::kDeltaPending;
}

// The buffer must have room for kNetworkTrunkGroupRecordSize bytes.
void NetworkTrunkGroupPerform::ConstructWZUIntervalRecord(NetworkTrunkGroupWZUData& data, uint8_t* record) {
    data.BuildRecord(m_NetworkTrunkGroupID, record);
}

// Sets only a positive value to 0, so -1 stays unknown. The start time is not touched: a running
// stretch goes on, and its next charge covers the time since the last one.
void NetworkTrunkGroupPerform::ResetAllTrunksBusyToHalf() {
    LongVariable& half = *Current().Value(kNtgAllTrunksBusy);
    if (half.GetLong() > 0) half.SetValue(0);
}

void NetworkTrunkGroupPerform::SelectNextHHBucket(int32_t halfHour, int32_t halfHourOfRouterDay,
                                                  uint32_t dateTime) {
    // The ring calls back with the two buckets to compare, so the half-hour values in the interval
    // data are worked out from them. CloseInterval follows only when the ring reports a closed
    // half hour; any other outcome leaves the interval open.
    const auto change = m_Ring.SelectNextHHBucket(
        halfHour, halfHourOfRouterDay,
        [this](NetworkTrunkGroup& cur, NetworkTrunkGroup& hh) { ComputeHalfValues(cur, hh); });
    if (change != NetworkTrunkGroupRing::kClosed) return;
    m_Interval.CloseInterval(dateTime, 30);
}

// Writes two records, the running half hour and the daily data, each needing a 40-byte buffer. A
// daily start time still at -1 is set to this half hour first.
void NetworkTrunkGroupPerform::BuildTempRecords(uint32_t currentHalfHour, uint8_t* current, uint8_t* daily) {
    if (m_Interval.GetDailyStartTime() == -1)
        m_Interval.SetDailyStartTime(static_cast<int32_t>(currentHalfHour));
    NetworkTrunkGroupWZUData* restore = m_Interval.GetRestoreData();
    // Restored data counts only for the half hour it was saved in. It is added in a local sum, so
    // neither source changes and repeated calls do not add it twice: 7 restored calls and 5
    // current ones give 12 each time. Now values come from the current data alone, since an old
    // state cannot be added to a present one.
    if (restore != nullptr && static_cast<uint32_t>(m_Interval.GetRestoreDateTime()) == currentHalfHour) {
        NetworkTrunkGroupWZUData sum;
        sum.AddData(*restore, false);
        sum.AddData(Current(), true);
        sum.BuildRecord(m_NetworkTrunkGroupID, current);
    } else {
        Current().BuildRecord(m_NetworkTrunkGroupID, current);
    }
    NetworkTrunkGroupWZUData* dailyData = m_Interval.GetDailyData();
    if (dailyData != nullptr) {
        dailyData->BuildRecord(m_NetworkTrunkGroupID, daily);
    } else {
        // Without daily data the caller's buffer is still filled, with a record of the group's id
        // and default values.
        NetworkTrunkGroupWZUData none;
        none.BuildRecord(m_NetworkTrunkGroupID, daily);
    }
}

void NetworkTrunkGroupPerform::RestoreTempData(uint32_t dateTime, const uint8_t* record, size_t length) {
    m_Interval.RestoreTmpData(dateTime, record, length);
}

// Makes a transferred group usable here: the hash index is recomputed, and the link and m_FiledIn
// are cleared before the group is filed in the local table. Without a control block the group
// stays unfiled, and Find will not return it.
void NetworkTrunkGroupPerform::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_HashIndex = m_NetworkTrunkGroupID % kHashBuckets;
    m_Link.Reset();
    m_FiledIn = nullptr;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) {
        QVOTraceMessage(FAIL_STATISTICS,
                        "NetworkTrunkGroupPerform::TransferComplete - no control block for %d!",
                        m_NetworkTrunkGroupID);
        return;
    }
    NetworkTrunkGroups::File(*block, this);
}

// The table reaches the link inside each group by its offset, which is negative until set. The
// functions below get the table through here, so the offset is in place before anything is filed
// or walked.
BucketTable& NetworkTrunkGroups::TableOf(QVOCtrlBlock& block) {
    BucketTable& table = block.GetNetworkTrunkGroupTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&NetworkTrunkGroupPerform::m_Link));
    return table;
}

// Passes m_FiledIn along so that the destructor can later take the group out again. It does not
// look for an existing group with the same id; Configure does that beforehand.
void NetworkTrunkGroups::File(QVOCtrlBlock& block, NetworkTrunkGroupPerform* group) {
    TableOf(block).File(group->m_NetworkTrunkGroupID, group, &group->m_FiledIn);
}

NetworkTrunkGroupPerform* NetworkTrunkGroups::Find(QVOCtrlBlock& block, int32_t networkTrunkGroupID) {
    // Compares the full id, because different ids can share a bucket.
    return static_cast<NetworkTrunkGroupPerform*>(
        TableOf(block).Find(networkTrunkGroupID, [networkTrunkGroupID](StdObjectBase* element) {
            return static_cast<NetworkTrunkGroupPerform*>(element)->GetNetworkTrunkGroupID() ==
                   networkTrunkGroupID;
        }));
}

// Operation 2 deletes the group and returns null, also when there was none. Operation 1 creates a
// missing group or updates an existing one. Any other operation updates an existing group and
// returns null for an unknown id.
NetworkTrunkGroupPerform* NetworkTrunkGroups::Configure(QVOCtrlBlock& block, int32_t operation,
                                                        int32_t networkTrunkGroupID, int32_t peripheralID,
                                                        uint32_t lastHHUpdateTime) {
    NetworkTrunkGroupPerform* group = Find(block, networkTrunkGroupID);
    if (operation == 2) {
        if (group != nullptr) {
            // The destructor unfiles the group, so only the count is left to adjust, and only if a
            // group existed.
            DestroyObject(group);
            --block.NumNetworkTrunkGroups();
        }
        return nullptr;
    }
    if (group == nullptr) {
        if (operation != 1) return nullptr;
        group = new NetworkTrunkGroupPerform(kNetworkTrunkGroupPerfBuckets, networkTrunkGroupID,
                                             block.GetCurHHBucket());
        group->Register();
        File(block, group);
        ++block.NumNetworkTrunkGroups();
    }
    // Runs for new and existing groups alike, so a repeated configuration overwrites the
    // peripheral and the last update time but leaves members and counters alone.
    group->SetConfiguration(networkTrunkGroupID, peripheralID, lastHHUpdateTime);
    return group;
}

// Returns a snapshot in bucket order, not id order. The pointers are borrowed: destroying a group
// leaves its entry dangling.
std::vector<NetworkTrunkGroupPerform*> NetworkTrunkGroups::All(QVOCtrlBlock& block) {
    std::vector<NetworkTrunkGroupPerform*> groups;
    BucketTable& table = TableOf(block);
    for (int32_t b = 0; b < table.GetBucketCount(); ++b) {
        ObjectList& list = table.GetBucket(b);
        for (StdObjectBase* e = list.first; e != nullptr; e = list.Next(e))
            groups.push_back(static_cast<NetworkTrunkGroupPerform*>(e));
    }
    return groups;
}

// One clock value serves all groups, so their busy times are charged up to the same moment.
void NetworkTrunkGroups::UpdateTrunkStateTimes(QVOCtrlBlock& block, int64_t nowMs) {
    for (NetworkTrunkGroupPerform* group : All(block)) group->UpdateTrunkStateTimes(nowMs);
}

// Sets the count straight to 0 instead of lowering it per group as Configure does. Each group's
// destructor also destroys its members.
int32_t NetworkTrunkGroups::RemoveAll(QVOCtrlBlock& block) {
    block.NumNetworkTrunkGroups() = 0;
    return TableOf(block).RemoveAll([](StdObjectBase* element) { DestroyObject(element); });
}
