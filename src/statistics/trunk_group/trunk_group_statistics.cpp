/*
 * Keeps the counts, levels and busy times of one trunk group and turns them into real-time update
 * elements and half-hour records. Changes come in through AddToElement for events counted here and
 * through SetElement for values the peripheral gives; Supplies tells, by client type, which
 * elements the first path must leave alone. Today counters live in the ring's buckets, while
 * levels and half-hour values live in the interval data, which ComputeHalfValues fills from the
 * current and half-hour buckets. Level and counter changes are forwarded as differences, so that a
 * network trunk group can add up its trunk groups. UpdateTrunkStateTimes has to run regularly for
 * the time elements to grow while no event arrives.
 */
#include "statistics/trunk_group/trunk_group_statistics.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

IMPLEMENT_STD_CLASS(TrunkGroupStatistics, StdObject)

namespace {

// File times count 100 ns steps. Adding half of this before dividing rounds to the nearest second:
// 14,000,000 steps give 1 and 15,000,000 give 2.
constexpr uint64_t kSecond = 10000000ull;

// The ring as a trunk group keeps it: the shared middle bucket keeps -1, the first half hour marks only
// the current bucket, and a half-hour change to the half hour the group is already in closes it again
// (with half values of 0 when nothing was counted meanwhile).
const PerfRingTraits& RingTraits() {
    static const PerfRingTraits traits{"TrunkGroupPerform",
                                       "m_TGPerfBucket",
                                       "PeripheralNumber %d mismatch %d!",
                                       false,
                                       false,
                                       false,
                                       nullptr};
    return traits;
}

const PerfIntervalTexts& IntervalTexts() {
    static const PerfIntervalTexts texts{
        "m_TrunkGroupWZUData", "m_DailyTrunkGroupWZUData", "m_RestoreTrunkGroupWZUData",
        "m_SaveHHTrunkGroupWZUData", "Restore Data added to HH Data: TrkGrp %-4d HH %s (%d)",
        "HH Daily Data: TrkGrp %-4d Start %s Current %s HH %s (%d)",
        "Trunk Group Temp Data Restored (TrkGrp %-4d) -> RestoreDateTime %s",
        // A trunk group's daily record restores by the later-than-current rule (RestoreDailyData below),
        // not through the range rules of the machinery.
        "Trunk Group Daily Data Restored (TrkGrp %-4d) -> %s - %s (daily %s - %s, midnight %s)",
        "Trunk Group Daily Data Added (TrkGrp %-4d) -> %s - %s (daily %s - %s, midnight %s)",
        "Trunk Group Daily Data Not Restored (TrkGrp %-4d) -> %s - %s (daily %s - %s, midnight %s)"};
    return texts;
}

// Elements 1 and 4 are neither levels nor counters: SetElement and GetElement handle them before
// these tests, and AddToElement traces them as invalid.
bool IsLevel(int32_t type) {
    return type == 2 || type == 3 || type == 5 || type == 7;
}

bool IsCounter(int32_t type) {
    return type == 6 || (type >= 8 && type <= 12);
}

// The bucket counter index of a today element (6, 8 to 12).
int32_t CounterIndex(int32_t type) {
    // 6 maps to 0, and 8 to 12 map to 1 to 5. Element 7 would also give 0 and reach the calls-in
    // counter, so callers test IsCounter first.
    return type == 6 ? 0 : type - 7;
}

// Adding as unsigned makes a counter past INT32_MAX wrap to negative values instead of being a
// signed overflow, which is undefined behaviour.
int32_t Plus(int32_t value, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

std::string DateText(uint32_t dateTime) {
    return GetDailyDataCalendar().FormatDateTime(dateTime);
}

}  // namespace

TrunkGroupStatistics::TrunkGroupStatistics()
    : m_Ring(*this, RingTraits(), kTrunkGroupPerfBuckets, -1), m_Interval(*this, IntervalTexts()) {}

TrunkGroupStatistics::TrunkGroupStatistics(TrunkGroupPerform& group, PeripheralBase* peripheral,
                                           int32_t currentHHBucket)
    : m_Group(&group),
      m_Peripheral(peripheral),
      m_Ring(*this, RingTraits(), kTrunkGroupPerfBuckets, currentHHBucket),
      m_Interval(*this, IntervalTexts()) {
    // The ring calls back into PerfBucketKey and InitializePerfBucket, which read m_Group and
    // m_Peripheral, so both are set before the buckets are created.
    InitializeWZUData();
    m_Ring.CreatePerfBuckets();
}

// The network trunk group's id is read through m_Group, so the owning group must still be usable
// when its half is destroyed. A half without a group has nothing to take back.
TrunkGroupStatistics::~TrunkGroupStatistics() {
    if (m_Group != nullptr) RemoveLevelsFromNetworkTrunkGroup();
}

// A version of 0 or less describes no fields of this class. The ring and the interval data
// describe their own fields in the middle of the list.
void TrunkGroupStatistics::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Group, FT_OBJECT_REF);
    m_Ring.DescribeFields(*this);
    STD_FIELD(m_LastHHUpdateTime, FT_TIME);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    m_Interval.DescribeFields(*this);
    STD_FIELD(m_AllTrunksBusyStartTime, FT_TIME);
    STD_FIELD(m_TrunkStateStartTime, FT_TIME);
    STD_FIELD(m_Tracing, FT_LONG);
    (void)withStatics;
}

void TrunkGroupStatistics::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Ring.RepairReceived();
}

int32_t TrunkGroupStatistics::GetTrunkGroupID() const {
    return m_Group != nullptr ? m_Group->GetTrunkGroupID() : -1;
}

int32_t TrunkGroupStatistics::GetPeripheralNumber() const {
    return m_Group != nullptr ? m_Group->GetPeripheralNumber() : -1;
}

int32_t TrunkGroupStatistics::GetNetworkTrunkGroupID() const {
    return m_Group != nullptr ? m_Group->GetNetworkTrunkGroupID() : -1;
}

// The buckets are keyed by the peripheral's number, not by the trunk group's id, which is why
// Configure applies the key again when that number changes.
int32_t TrunkGroupStatistics::PerfBucketKey() {
    return GetPeripheralNumber();
}

int32_t TrunkGroupStatistics::PerfTraceID() {
    return GetTrunkGroupID();
}

int32_t TrunkGroupStatistics::ClientType() const {
    return m_Peripheral != nullptr ? m_Peripheral->GetClientType() : -1;
}

// Without a global object the time is 0. The start times use 0 for "not running", so a stored
// start has to be kept apart from it.
uint64_t TrunkGroupStatistics::Now() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr ? global->GetCurrentTime() : 0;
}

void TrunkGroupStatistics::InitializePerfBucket(TrunkGroup& bucket) {
    bucket.m_Peripheral = m_Peripheral;
    bucket.Initialize(ClientType());
}

bool TrunkGroupStatistics::Supplies(int32_t element) const {
    return TrunkGroupElementSupplied(ClientType(), element);
}

void TrunkGroupStatistics::InitializeWZUData() {
    m_Interval.Initialize();
    TrunkGroupWZUData& data = *m_Interval.GetData();
    // Elements the peripheral supplies keep the value Initialize gave them until it reports one;
    // the others are counted here and need 0 as their base.
    for (int32_t e = 1; e <= kNtgElementCount; ++e)
        if (!Supplies(e)) data.Value(e)->SetValue(0);
}

// Creates the data on first use, so that a half from the class factory can be used before its
// state has arrived.
TrunkGroupWZUData& TrunkGroupStatistics::Current() {
    if (m_Interval.GetData() == nullptr) m_Interval.Initialize();
    return *m_Interval.GetData();
}

// Passes on the change, not the new value, because several trunk groups add into one network trunk
// group. Without an id, a control block or a known group the change is dropped silently.
void TrunkGroupStatistics::Forward(int32_t type, int32_t delta) {
    const int32_t id = GetNetworkTrunkGroupID();
    if (id == -1) return;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return;
    if (NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(*block, id))
        group->AddToElement(type, delta);
}

// -1 stands for "no value" and leaves the level as it is. Trunks idle takes its own path because
// element 4 can depend on it.
void TrunkGroupStatistics::SetLevel(int32_t type, int32_t value) {
    if (value == -1) return;
    if (type == 3) {
        SetTrunksIdle(value);
        return;
    }
    Current().Value(type)->SetValue(value);
}

void TrunkGroupStatistics::SetTrunksIdle(int32_t value) {
    if (value == -1) return;
    LongVariable& idle = *Current().Value(kNtgTrunksIdle);
    if (idle.GetLong() == value) return;
    idle.SetValue(value);
    // When the peripheral does not report element 4, it follows from the idle count: going from 3
    // to 0 sets it to 1 and starts a busy period, and going back to 2 sets it to 0 and ends the
    // period.
    if (!Supplies(kNtgAllTrunksBusyNow)) SetAllTrunksBusyNow(value <= 0 ? 1 : 0);
}

void TrunkGroupStatistics::SetAllTrunksBusyNow(int32_t value) {
    if (value == -1) return;
    TrunkGroupWZUData& data = Current();
    LongVariable& now = *data.Value(kNtgAllTrunksBusyNow);
    if (now.GetLong() == value) return;
    now.SetValue(value);
    // A peripheral that supplies the busy seconds itself gets no timing here; otherwise the time
    // would be counted on top of its own value.
    if (Supplies(kNtgAllTrunksBusy)) return;
    if (value != 0) {
        // A clock of 0 would read as "not busy": the start is at least 1.
        const uint64_t start = Now();
        m_AllTrunksBusyStartTime = start != 0 ? start : 1;
        return;
    }
    // No period is running, for instance when the first value received is 0, so there is nothing
    // to add.
    if (m_AllTrunksBusyStartTime == 0) return;
    const uint64_t now64 = Now();
    // A clock that was set back gives 0 here; the unsigned subtraction would otherwise wrap to a
    // huge time.
    const uint64_t elapsed = now64 > m_AllTrunksBusyStartTime ? now64 - m_AllTrunksBusyStartTime : 0;
    LongVariable& busy = *data.Value(kNtgAllTrunksBusy);
    const int32_t before = busy.GetLong() < 0 ? 0 : busy.GetLong();
    busy.SetValue(Plus(before, static_cast<int32_t>((elapsed + kSecond / 2) / kSecond)));
    m_AllTrunksBusyStartTime = 0;
}

void TrunkGroupStatistics::AddToElement(int32_t type, int32_t delta) {
    if (Supplies(type)) return;
    TrunkGroup* bucket = m_Ring.GetCurrentBucket(TrunkGroupRing::kWrite);
    if (IsLevel(type)) {
        // The delta is applied to the current level: 12 trunks in service and -1 give 11. SetLevel
        // then also updates the busy state when the element is trunks idle.
        SetLevel(type, Plus(Current().Value(type)->GetLong(), delta));
    } else if (IsCounter(type)) {
        bucket->AddToCounter(type, delta);
    } else {
        QVOTraceMessage(FAIL_STATISTICS, "TrunkGroupPerform::AddToElement - Invalid elementType specified %d",
                        type);
    }
    // Every type goes on to the network trunk group, the refused ones too (it traces them itself).
    Forward(type, delta);
}

// Takes absolute values and works out the difference for the network trunk group itself. The
// checks for unchanged values keep a repeated report from being forwarded again.
void TrunkGroupStatistics::SetElement(int32_t type, int32_t value, bool onlyIfSupplied) {
    if (onlyIfSupplied && !Supplies(type)) return;
    TrunkGroup* bucket = m_Ring.GetCurrentBucket(TrunkGroupRing::kWrite);
    if (value < 0) return;
    if (type == kNtgAllTrunksBusy) {
        Current().Value(kNtgAllTrunksBusy)->SetValue(value);
        return;
    }
    if (type == kNtgAllTrunksBusyNow) {
        SetAllTrunksBusyNow(value);
        return;
    }
    if (IsLevel(type)) {
        const int32_t old = Current().Value(type)->GetLong();
        if (old == value) return;
        SetLevel(type, value);
        // From 5 to 3 forwards -2. From a negative old value nothing of this group has been
        // counted yet, so the whole new value is forwarded.
        Forward(type, old < 0 ? value : value - old);
        return;
    }
    if (IsCounter(type)) {
        const int32_t index = CounterIndex(type);
        const int32_t old = bucket->Counter(index);
        if (old == value) return;
        bucket->SetCounter(index, value);
        // From 40 to 43 forwards 3. A first value of 40 forwards 0, because a today total reached
        // before the first report is not new traffic.
        Forward(type, old < 0 ? 0 : value - old);
        return;
    }
    QVOTraceMessage(FAIL_STATISTICS, "TrunkGroupPerform::SetElement - Invalid elementType specified %d",
                    type);
}

// For a counter this is the running today value from the current bucket, not the half-hour value
// that the records carry.
int32_t TrunkGroupStatistics::GetElement(int32_t type) {
    TrunkGroup* bucket = m_Ring.GetCurrentBucket(TrunkGroupRing::kWrite);
    if (type == kNtgAllTrunksBusy || type == kNtgAllTrunksBusyNow || IsLevel(type))
        return Current().Value(type)->GetLong();
    if (IsCounter(type)) return bucket->Counter(CounterIndex(type));
    QVOTraceMessage(FAIL_STATISTICS, "TrunkGroupPerform::GetElement - Invalid elementType specified %d",
                    type);
    return -1;
}

void TrunkGroupStatistics::UpdateFromTrunkGroupTable(const uint8_t* record) {
    namespace r = trunk_group_record;
    m_Ring.GetCurrentBucket(TrunkGroupRing::kWrite);
    // The first record becomes the base of the half hour. If calls in starts at 40 in both
    // buckets, a later 43 counts as 3 for this half hour, not as 43.
    if (m_Ring.GetFirstBucket() != 0) {
        m_Ring.GetCurrentHHBucket()->SetFromTable(record);
        m_Ring.SetFirstBucket(0);
    }
    auto word = [record](size_t offset) { return static_cast<int32_t>(platform::LoadU32(record + offset)); };
    // Applied only when supplied, so that the record cannot overwrite the busy seconds measured
    // here.
    SetElement(kNtgAllTrunksBusy, word(r::kAllTrunksBusy), true);
    const struct {
        int32_t type;
        size_t offset;
    } fields[] = {{2, r::kTrunksInService},
                  {3, r::kTrunksIdle},
                  {4, r::kAllTrunksBusyNow},
                  {5, r::kCallsInNow},
                  {6, 56},
                  {7, r::kCallsOutNow},
                  {8, 60},
                  {9, 64},
                  {10, 68},
                  {11, 72},
                  {12, 76}};
    // Trunks idle comes before all trunks busy now on purpose: setting idle may derive the busy
    // state, and the record's own value, unless negative, must have the last word.
    for (const auto& field : fields) SetElement(field.type, word(field.offset), false);
}

// Brings the time elements up to date from two independent start times, one for the busy period
// and one for the previous pass.
void TrunkGroupStatistics::UpdateTrunkStateTimes() {
    m_Ring.GetCurrentBucket(TrunkGroupRing::kWrite);
    const uint64_t now = Now();
    TrunkGroupWZUData& data = Current();
    if (m_AllTrunksBusyStartTime != 0) {
        const uint64_t elapsed = now > m_AllTrunksBusyStartTime ? now - m_AllTrunksBusyStartTime : 0;
        LongVariable& busy = *data.Value(kNtgAllTrunksBusy);
        const int32_t before = busy.GetLong() < 0 ? 0 : busy.GetLong();
        busy.SetValue(Plus(before, static_cast<int32_t>((elapsed + kSecond / 2) / kSecond)));
        // The start moves to this pass, so that SetAllTrunksBusyNow later adds only the rest of
        // the period and no second is counted twice.
        m_AllTrunksBusyStartTime = now != 0 ? now : 1;
    }
    // The first pass has no earlier time to measure from and only sets the start below. A clock
    // that stands still or goes back adds nothing.
    if (m_TrunkStateStartTime != 0 && now > m_TrunkStateStartTime) {
        const auto seconds = static_cast<int32_t>((now - m_TrunkStateStartTime + kSecond / 2) / kSecond);
        const struct {
            int32_t level;
            int32_t time;
        } uses[] = {{kNtgTrunksInService, kNtgInServiceTimeHalf},
                    {kNtgCallsInNow, kNtgInUseInboundTimeHalf},
                    {kNtgCallsOutNow, kNtgInUseOutboundTimeHalf}};
        // 3 seconds with 20 trunks in service add 60 trunk-seconds. AddToElement skips the time
        // elements the peripheral supplies and forwards the others.
        for (const auto& use : uses) {
            const int32_t count = data.Value(use.level)->GetLong();
            // Trunk-seconds of the pass; a product past the 32-bit range adds the largest count.
            if (count > 0 && seconds > 0)
                AddToElement(use.time, static_cast<int32_t>(std::min<int64_t>(
                                           static_cast<int64_t>(seconds) * count, INT32_MAX)));
        }
    }
    m_TrunkStateStartTime = now;
}

// A negative value stays, so an element without a value does not turn into a reported 0. The start
// of a running busy period stays too, so its seconds since the last update go to the next
// interval.
void TrunkGroupStatistics::ResetAllTrunksBusyTime() {
    LongVariable& busy = *Current().Value(kNtgAllTrunksBusy);
    if (busy.GetLong() > 0) busy.SetValue(0);
}

void TrunkGroupStatistics::ComputeHalfValues(TrunkGroup& cur, TrunkGroup& hh) {
    TrunkGroupWZUData& data = Current();
    for (int32_t i = 0; i < TrunkGroup::kCounterCount; ++i) {
        int32_t value = 0;
        // When no difference can be formed, the previous half-hour value stays in place. A today
        // counter of 140 against 100 in the half-hour bucket stands for 40 in this half hour.
        if (HalfDifference(cur.Counter(i), hh.Counter(i), &value))
            data.Value(TrunkGroup::CounterElement(i))->SetValue(value);
    }
}

int32_t TrunkGroupStatistics::ConstructWZUDelta(WZUMsg& message, int32_t messageType, bool serviceActive) {
    TrunkGroup* cur = m_Ring.GetCurrentBucket(TrunkGroupRing::kRead);
    // The half-hour values are derived even when the service is inactive, so the interval data
    // follows the counters whether or not anything is sent.
    ComputeHalfValues(*cur, *m_Ring.GetCurrentHHBucket());
    int32_t written = 0;
    if (serviceActive) {
        TrunkGroupWZUData& data = Current();
        const int32_t id = GetTrunkGroupID();
        for (int32_t e = 1; e <= kNtgElementCount; ++e) {
            LongVariable& value = *data.Value(e);
            // An element is due only in slots whose number its period divides: a period of 5 would
            // mean slot 0 alone in this ring of 5. A change in another slot waits for the due one.
            const bool due = m_Ring.GetCurrentPerfBucket() % TrunkGroupWZUData::Period(e) == 0;
            if (messageType != 25 && !(due && value.IsChanged() != 0)) continue;
            if (m_Tracing != 0) {
                LNQTraceMessage("TrunkGroupTable %6d (%6d) %s=%d (%d)", id, GetPeripheralNumber(),
                                TrunkGroupWZUData::ElementName(e), value.GetLong(), value.GetCompare());
            }
            message.QuickAddUpdateRecordIntegerElement(kTrunkGroupTable, id, e + 1, value.GetLong());
            // The compare value moves only when the element has been written, so changes held back
            // by the period or by an inactive service remain pending.
            value.UpdateCompareValue();
            ++written;
        }
    }
    cur->m_Status &= ~TrunkGroup::kDeltaPending;
    return written;
}

void TrunkGroupStatistics::SelectNextHHBucket(int32_t halfHour, int32_t localHalfHour, uint32_t dateTime) {
    // The ring calls back with its current and half-hour buckets, so the final counter differences
    // are in the interval data before it is closed.
    const auto change = m_Ring.SelectNextHHBucket(
        halfHour, localHalfHour, [this](TrunkGroup& cur, TrunkGroup& hh) { ComputeHalfValues(cur, hh); });
    // Results other than kClosed leave the interval data open and the daily data untouched.
    if (change != TrunkGroupRing::kClosed) return;
    m_Interval.CloseInterval(dateTime, 30);
}

// Takes its values from the data passed in, not from Current(), so the caller can also have a
// record built from saved half-hour data.
int32_t TrunkGroupStatistics::ConstructWZUIntervalRecord(TrunkGroupWZUData& data, uint8_t* record) {
    data.BuildRecord(GetTrunkGroupID(), record);
    return 1;
}

int32_t TrunkGroupStatistics::ReadWZUIntervalRecord(TrunkGroupWZUData& data, const uint8_t* record,
                                                    size_t length) {
    return data.SetFromRecord(record, length);
}

void TrunkGroupStatistics::BuildTempRecords(uint32_t halfHourDateTime, uint8_t* current, uint8_t* daily) {
    if (m_Interval.GetDailyStartTime() == -1)
        m_Interval.SetDailyStartTime(static_cast<int32_t>(halfHourDateTime));
    const int32_t id = GetTrunkGroupID();
    TrunkGroupWZUData* restore = m_Interval.GetRestoreData();
    // Restored values count only for the half hour they belong to. The sum goes into a local
    // object, so writing the file repeatedly does not add them to the live values again.
    if (restore != nullptr && static_cast<uint32_t>(m_Interval.GetRestoreDateTime()) == halfHourDateTime) {
        TrunkGroupWZUData sum;
        sum.AddData(*restore, false);
        sum.AddData(Current(), true);
        sum.BuildRecord(id, current);
    } else {
        Current().BuildRecord(id, current);
    }
    // Without daily data the second record is still written, from empty data, so the file gets
    // both records.
    TrunkGroupWZUData none;
    TrunkGroupWZUData* dailyData = m_Interval.GetDailyData();
    (dailyData != nullptr ? *dailyData : none).BuildRecord(id, daily);
}

void TrunkGroupStatistics::RestoreTmpData(uint32_t dateTime, const uint8_t* record, size_t length) {
    m_Interval.RestoreTmpData(dateTime, record, length);
}

int32_t TrunkGroupStatistics::RestoreDailyData(uint32_t dateTime, const uint8_t* record, size_t length) {
    const auto current = static_cast<uint32_t>(m_Interval.GetDailyCurrentTime());
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    const bool trace = global != nullptr && global->GetTraceDailyData() != 0;
    // As a route's: a record later than the daily data's last half hour, or any while the daily data has
    // none (a restart that restores the day before its first half hour closes).
    const bool later = current == DailyDataCalendar::kNone || dateTime > current;
    const bool restore =
        dateTime != DailyDataCalendar::kNone && record != nullptr && length >= kTrunkGroupRecordSize && later;
    if (restore) {
        if (m_Interval.GetDailyData() == nullptr) m_Interval.Initialize();
        m_Interval.GetDailyData()->SetFromRecord(record, length);
        // Moving the daily time forward makes a second restore of the same record fail the
        // later-than check.
        m_Interval.SetDailyCurrentTime(static_cast<int32_t>(dateTime));
    }
    if (trace) {
        LNQTraceMessage(
            restore ? "Trunk Group Daily Data Restored (TrkGrp %-4d) -> Restored Data Time %s Current "
                      "Daily Date Time %s Router Midnight %s"
                    : "Trunk Group Daily Data Not Restored (TrkGrp %-4d) -> Restored Data Time %s "
                      "Current Daily Date Time %s Router Midnight %s",
            GetTrunkGroupID(), DateText(dateTime).c_str(), DateText(current).c_str(),
            DateText(GetDailyDataCalendar().RouterMidnightDateTime()).c_str());
    }
    return restore ? 1 : 0;
}

// The id is looked up at the time of the call. When a group changes its network trunk group, the
// levels must be removed before the id changes and added after it.
void TrunkGroupStatistics::MoveLevelsToNetworkTrunkGroup(int32_t sign) {
    const int32_t id = GetNetworkTrunkGroupID();
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (id == -1 || block == nullptr) return;
    if (NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(*block, id)) MoveLevels(*group, sign);
}

void TrunkGroupStatistics::MoveLevels(NetworkTrunkGroupPerform& group, int32_t sign) {
    TrunkGroupWZUData& data = Current();
    for (int32_t type : {kNtgTrunksInService, kNtgTrunksIdle, kNtgCallsInNow, kNtgCallsOutNow}) {
        const int32_t value = data.Value(type)->GetLong();
        // Zero and unset negative levels are skipped. With sign -1, 20 trunks in service are sent
        // as -20; counters are not moved, so past calls stay in the network totals.
        if (value > 0) group.AddToElement(type, sign * value);
    }
}

void TrunkGroupStatistics::ResetPerfBuckets() {
    // This must come first, because it reads the current levels, which InitializeWZUData discards
    // below. The network trunk group would otherwise keep them and count the next reported levels
    // on top.
    RemoveLevelsFromNetworkTrunkGroup();
    m_Ring.DeletePerfBuckets();
    m_AllTrunksBusyStartTime = 0;
    m_TrunkStateStartTime = 0;
    InitializeWZUData();
    m_Ring.ResetPerfBuckets();
}

void TrunkGroupStatistics::Configure(const config_rows::TrunkGroupConfigRecord& row, int32_t oldNumber) {
    // The old number comes from the caller, since GetPeripheralNumber reads the group, which may
    // already hold the new one.
    if (row.GetPeripheralNumber() != oldNumber) m_Ring.ApplyKey(row.GetPeripheralNumber());
    SetLastHHUpdateTime(static_cast<uint32_t>(row.GetLastHHUpdateTime()));
}

// Converts a packed DOS date-time to a file time. A value of 0 or an impossible date is traced
// when mask bit 0x1 is on and stored as 0.
void TrunkGroupStatistics::SetLastHHUpdateTime(uint32_t dosDateTime) {
    uint64_t fileTime = 0;
    if (dosDateTime == 0 ||
        !platform::CalendarToFileTime(platform::UnpackDosDateTime(dosDateTime), &fileTime)) {
        if ((LNQGetTraceMask() & 0x1) != 0) {
            LNQTraceMessage(
                "TrunkGroupPerform::SetConfiguration - Invalid LastHHUpdateTime specified 0x%x %d",
                dosDateTime, GetPeripheralNumber());
        }
        fileTime = 0;
    }
    m_LastHHUpdateTime = fileTime;
}

std::string TrunkGroupStatistics::DumpHeader() {
    return " Perph#   SkTargetID NTGSkTargetID NumTrunks  LastHHU       Tracing  Ext         ConfigParam \n";
}

std::string TrunkGroupStatistics::Dump() const {
    char when[kFileTimeTextSize];
    FormatFileTime(m_LastHHUpdateTime, when, 0);
    const int32_t trunks = m_Group != nullptr ? m_Group->GetNumTrunksConfigured() : 0;
    // The texts are held in local strings so that the c_str() pointers stay valid until snprintf
    // has run. A line longer than the buffer is cut off.
    const std::string extension = m_Group != nullptr ? m_Group->GetExtension() : "";
    const std::string config = m_Group != nullptr ? m_Group->GetConfigParam() : "";
    char line[512];
    std::snprintf(line, sizeof line, "%7d  %8d   %8d      %8d   %14s   %2d     %10s %s\n",
                  GetPeripheralNumber(), GetTrunkGroupID(), GetNetworkTrunkGroupID(), trunks, when, m_Tracing,
                  extension.c_str(), config.c_str());
    return line;
}
