/*
 * Keeps the statistics of one service, from single events to real-time messages and interval
 * records. AddToElement and SetTable feed running day totals into the current bucket of a ring,
 * and momentary values into the interval data. ComputeRealTimeValues then derives the Half and To5
 * values by comparing the current bucket with the half-hour bucket and the oldest slot of the
 * window. What the last pass worked from is remembered in m_Pass, so a later pass can limit itself
 * to counters that moved; SelectNextBucket carries that memory across a ring step.
 * ConstructWZURTDelta runs the pass before it sends, and WriteTempData writes the interval and
 * daily records.
 */
#include "statistics/perf/service_statistics.h"

#include <ctime>
#include <vector>

#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(ServiceStatistics, StdObject)

namespace {

using W = ServiceWZUData;

// How an element type reaches its value.
enum ElementKind : int32_t {
    kInvalid,
    kBucketAdd,      // the current bucket's add operation
    kBucketSetPlus,  // the current bucket's setter with the current value plus the delta
    kDataAdd,        // the current interval data's statistic variable
    kDataRead,       // read only
    kRouteAgents,    // the plain long of the route's agents talking
};

// The kind decides which field counts. Bucket kinds use counter and leave member null; data kinds
// use member and carry kCallsOfferedToday as a filler that is not read. The route agents use
// neither, since their value is a plain long.
struct ElementEntry {
    ElementKind kind;
    ServiceCounter counter;
    LongVariable W::*member;
    const char* negative;  // traced when an add leaves the value negative; null: not checked
};

constexpr ElementEntry Bucket(ElementKind kind, ServiceCounter counter) {
    return {kind, counter, nullptr, nullptr};
}
constexpr ElementEntry Data(ElementKind kind, LongVariable W::*member, const char* negative = nullptr) {
    return {kind, kCallsOfferedToday, member, negative};
}
constexpr ElementEntry kNone{kInvalid, kCallsOfferedToday, nullptr, nullptr};

// Element types 0 to 62 of the service's element interface.
const ElementEntry kElements[] = {
    kNone,
    Data(kDataAdd, &W::m_CallsInProgress, "ServicePerform::AddToCallsInProgress - CallsInProgress invalid!"),
    Bucket(kBucketAdd, kCallsOfferedToday),
    Bucket(kBucketAdd, kCallsIncomingToday),
    Bucket(kBucketAdd, kCallsHandledToday),
    Bucket(kBucketAdd, kCallsAbandQToday),
    Bucket(kBucketAdd, kDelayQTimeToday),
    Data(kDataRead, &W::m_LongestCallQ),
    Bucket(kBucketAdd, kDelayQAbandTimeToday),
    Bucket(kBucketAdd, kAnswerWaitTimeToday),
    Bucket(kBucketAdd, kCallsTalkTimeToday),
    Bucket(kBucketAdd, kCallsHandleTimeToday),
    Data(kDataAdd, &W::m_CallsQNow),
    Bucket(kBucketAdd, kServiceLevelCallsToday),
    Bucket(kBucketAdd, kServiceLevelAbandToday),
    {kRouteAgents, kCallsOfferedToday, nullptr, "ServicePerform::AddToElement - RouteAgentsTalking invalid!"},
    Bucket(kBucketAdd, kCallsLeftQToday),
    Bucket(kBucketAdd, kCallsAnsweredToday),
    Bucket(kBucketAdd, kCallsQToday),
    Bucket(kBucketAdd, kServiceLevelCallsOfferedToday),
    Data(kDataAdd, &W::m_ServiceLevelCallsQHeld),
    kNone,
    Bucket(kBucketAdd, kOverflowInToday),
    Bucket(kBucketAdd, kOverflowOutToday),
    Bucket(kBucketAdd, kShortCallsToday),
    Bucket(kBucketAdd, kForcedClosedCallsToday),
    Bucket(kBucketAdd, kShortCallsTimeToday),
    kNone,
    kNone,
    kNone,
    Data(kDataAdd, &W::m_CallsQNowTime),
    Data(kDataAdd, &W::m_OverflowInNow, "ServicePerform::AddToElement - OverflowInNow invalid!"),
    Data(kDataAdd, &W::m_OverflowOutNow, "ServicePerform::AddToElement - OverflowOutNow invalid!"),
    Data(kDataRead, &W::m_OverflowInMode),
    Data(kDataRead, &W::m_OverflowOutMode),
    Data(kDataAdd, &W::m_CallsInNow, "ServicePerform::AddToCallsInNow - CallsInNow invalid!"),
    Data(kDataAdd, &W::m_CallsOutNow, "ServicePerform::AddToCallsOutNow - CallsOutNow invalid!"),
    Bucket(kBucketAdd, kCallsOutToday),
    Bucket(kBucketAdd, kTransferInCallsToday),
    Bucket(kBucketAdd, kTransferOutCallsToday),
    Bucket(kBucketAdd, kCallsTerminatedOtherToday),
    Data(kDataAdd, &W::m_AutoOutCallsNow, "ServicePerform::AddToElement - AutoOutCallsNow invalid!"),
    Bucket(kBucketSetPlus, kAutoOutCallsToday),
    Bucket(kBucketSetPlus, kAutoOutCallsTimeToday),
    Bucket(kBucketSetPlus, kAutoOutCallsTalkTimeToday),
    Bucket(kBucketSetPlus, kAutoOutCallsOnHoldToday),
    Bucket(kBucketSetPlus, kAutoOutCallsOnHoldTimeToday),
    Data(kDataAdd, &W::m_PreviewCallsNow, "ServicePerform::AddToElement - PreviewCallsNow invalid!"),
    Bucket(kBucketSetPlus, kPreviewCallsToday),
    Bucket(kBucketSetPlus, kPreviewCallsTimeToday),
    Bucket(kBucketSetPlus, kPreviewCallsTalkTimeToday),
    Bucket(kBucketSetPlus, kPreviewCallsOnHoldToday),
    Bucket(kBucketSetPlus, kPreviewCallsOnHoldTimeToday),
    Data(kDataAdd, &W::m_ReserveCallsNow, "ServicePerform::AddToElement - ReserveCallsNow invalid!"),
    Bucket(kBucketSetPlus, kReserveCallsToday),
    Bucket(kBucketSetPlus, kReserveCallsTimeToday),
    Bucket(kBucketSetPlus, kReserveCallsTalkTimeToday),
    Bucket(kBucketSetPlus, kReserveCallsOnHoldToday),
    Bucket(kBucketSetPlus, kReserveCallsOnHoldTimeToday),
    Bucket(kBucketSetPlus, kHoldTimeToday),
    Bucket(kBucketSetPlus, kBlindTransfersOutToday),
    Bucket(kBucketSetPlus, kNumMissingTasksToday),
    Bucket(kBucketSetPlus, kRedirectNoAnsCallsToday),
};
// An entry's place in the table is its element type, so a row added or dropped in the middle
// renumbers those after it. CheckServiceLevelAband relies on 14 and SetTable on 7. The assertion
// catches a change of length, not a swap.
constexpr uint32_t kElementCount = sizeof kElements / sizeof kElements[0];
static_assert(kElementCount == 63);

int32_t Word(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// Minutes from one packed DOS date-time to a later one (0 when either is not a valid time).
int32_t MinutesBetween(uint32_t from, uint32_t to) {
    auto seconds = [](uint32_t dos, int64_t* out) {
        std::tm t{};
        // DOS years count from 1980 and tm_year from 1900, hence the 80. DOS months start at 1 and
        // tm_mon at 0, so a zero month becomes -1 and is rejected below.
        t.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
        t.tm_mon = static_cast<int>((dos >> 21) & 0xF) - 1;
        t.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
        t.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
        t.tm_min = static_cast<int>((dos >> 5) & 0x3F);
        if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday == 0) return false;
        *out = static_cast<int64_t>(::timegm(&t));
        return true;
    };
    int64_t a = 0;
    int64_t b = 0;
    if (!seconds(from, &a) || !seconds(to, &b) || b < a) return 0;
    return static_cast<int32_t>((b - a) / 60);
}

// The position (ServiceRTElementOrder) of a member's element, -1 when it has none.
int32_t PositionOfMember(LongVariable W::*member) {
    // A linear search, so its callers keep the answer: in the table built below and in function
    // statics.
    const W::MemberInfo* members = W::Members();
    for (int32_t i = 0; i < W::kMemberCount; ++i)
        if (members[i].variable == member)
            return service_records::ServiceRTElementPosition(members[i].element);
    return -1;
}

// The Half and To5 members of each counter, with their element positions.
struct CounterValues {
    LongVariable W::*half = nullptr;
    int32_t halfPosition = -1;
    LongVariable W::*to5 = nullptr;
    int32_t to5Position = -1;
};

struct CounterValueTable {
    CounterValues byCounter[kServiceCounterCount];
    // Element positions of the element types whose member is a value of the current data.
    int32_t positionOfType[kElementCount];
    // Turns the two source lists into an array indexed by counter, so a pass finds the targets of
    // a counter without searching. A counter missing from a list keeps a null member and position
    // -1, which the pass tests for.
    CounterValueTable() {
        int32_t count = 0;
        const ServiceValueSource* half = ServiceHalfValues(&count);
        for (int32_t i = 0; i < count; ++i) {
            byCounter[half[i].counter].half = half[i].value;
            byCounter[half[i].counter].halfPosition = PositionOfMember(half[i].value);
        }
        const ServiceValueSource* to5 = ServiceTo5Values(&count);
        for (int32_t i = 0; i < count; ++i) {
            byCounter[to5[i].counter].to5 = to5[i].value;
            byCounter[to5[i].counter].to5Position = PositionOfMember(to5[i].value);
        }
        // Bucket types and the route agents have no member and get -1: their changes reach the
        // real-time values through the counters or the levels flag.
        for (uint32_t type = 0; type < kElementCount; ++type)
            positionOfType[type] =
                kElements[type].member != nullptr ? PositionOfMember(kElements[type].member) : -1;
    }
};

// The table is built once, apart from the look-up: the look-up that every pass makes is only the check of
// its guard.
[[gnu::noinline, gnu::cold]] const CounterValueTable& BuildCounterValuesTable() {
    static const CounterValueTable table;
    return table;
}
const CounterValueTable& CounterValuesTable() {
    // Keeps a reference to the table, so the large constructor stays out of this function.
    static const CounterValueTable& table = BuildCounterValuesTable();
    return table;
}

// The counters the service levels are computed from.
constexpr uint64_t kLevelCounters = Service::CounterBit(kServiceLevelCallsOfferedToday) |
                                    Service::CounterBit(kServiceLevelAbandToday) |
                                    Service::CounterBit(kServiceLevelCallsToday) |
                                    Service::CounterBit(kPeripheralServiceLevelCallsOfferedToday) |
                                    Service::CounterBit(kPeripheralServiceLevelCallsToday);

}  // namespace

ServiceStatistics::ServiceStatistics(const Facts& given, int32_t peripheralNumber, int32_t mrDomainID)
    : facts(given),
      ring(*this, ServiceRingTraits(), kServicePerfBuckets, given.intervalBucket),
      m_PeripheralNumber(peripheralNumber),
      m_MRDomainID(mrDomainID) {
    // The report context is brought into line with the object's own number and domain, whatever
    // the given facts held. Voice means domain 1 exactly, although Supplies accepts -1 as well.
    facts.report.peripheralNumber = peripheralNumber;
    facts.report.voice = mrDomainID == 1;
    // Runs after the domain is set, because the choice of starting values depends on it.
    InitializeWZUData();
    ring.CreatePerfBuckets();
}

// A version of 0 or less describes the base fields alone. Neither facts nor m_Pass is described
// here, so they are not among the fields this method adds.
void ServiceStatistics::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    ring.DescribeFields(*this);
    STD_FIELD(m_MRDomainID, FT_LONG);
    interval.DescribeFields(*this);
    (void)withStatics;
}

// The number is held in three places: here, in the report context and as the key of the ring. All
// three must change together. An unchanged number returns early, so it does not cause every value
// to be sent again.
void ServiceStatistics::ApplyPeripheralNumber(int32_t peripheralNumber) {
    if (peripheralNumber == m_PeripheralNumber) return;
    m_PeripheralNumber = peripheralNumber;
    facts.report.peripheralNumber = peripheralNumber;
    ring.ApplyKey(peripheralNumber);
    MarkAllChanged();
}

// The ring is repaired after the base class has finished and before anything is computed from it.
// Received values did not pass through AddToElement, so no position was marked for them and
// everything is marked here.
void ServiceStatistics::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    ring.RepairReceived();
    MarkAllChanged();
}

void ServiceStatistics::MarkElementChanged(int32_t element) {
    MarkPosition(service_records::ServiceRTElementPosition(element));
}

// Tells whether an element comes from outside, in which case AddToElement must not count it too.
// Bit n of suppliedElements stands for element n, so Supplies(7) tests bit 7. Domains other than 1
// and -1 have no supplied elements.
bool ServiceStatistics::Supplies(int32_t element) const {
    if (m_MRDomainID != 1 && m_MRDomainID != -1) return false;
    // Keeps the shift count below within 0 to 63.
    if (element < 0 || element > 63) return false;
    return ((facts.suppliedElements >> element) & 1u) != 0;
}

// The single entry for counted events. Unknown and read-only types are traced and refused; the
// rest go to the current bucket or to the interval data, depending on the kind.
void ServiceStatistics::AddToElement(uint32_t type, int32_t delta) {
    if (type >= kElementCount || kElements[type].kind == kInvalid || kElements[type].kind == kDataRead) {
        QVOTraceMessage(FAIL_STATISTICS, "ServicePerform::AddToElement - Invalid elementType specified %d",
                        static_cast<int32_t>(type));
        return;
    }
    // Dropped without a trace, as a supplied value arrives through SetTable and a local count
    // would add to it a second time.
    if (Supplies(static_cast<int32_t>(type))) return;
    const ElementEntry& entry = kElements[type];
    W* data = interval.GetData();
    switch (entry.kind) {
        case kBucketAdd:
            ring.GetCurrentBucket(ServicePerfRing::kWrite)->AddTo(entry.counter, delta);
            return;
        case kBucketSetPlus: {
            // The addition is done unsigned because signed overflow is undefined in C++. INT32_MAX
            // plus 1 becomes INT32_MIN.
            Service* cur = ring.GetCurrentBucket(ServicePerfRing::kWrite);
            cur->Set(entry.counter, static_cast<int32_t>(static_cast<uint32_t>(cur->Counter(entry.counter)) +
                                                         static_cast<uint32_t>(delta)));
            return;
        }
        case kRouteAgents:
            if (data == nullptr) return;
            // This long has no element position to mark. The flag makes the next pass run
            // ComputeServiceLevels, which uses it for m_AgentsTalking.
            m_Pass.levels = true;
            data->m_RouteAgentsTalking = static_cast<int32_t>(
                static_cast<uint32_t>(data->m_RouteAgentsTalking) + static_cast<uint32_t>(delta));
            if (data->m_RouteAgentsTalking < 0) QVOTraceMessage(FAIL_STATISTICS, "%s", entry.negative);
            return;
        case kDataAdd:
            if (data == nullptr) return;
            // The mark is what lets the next pass see a new m_CallsQNow or m_CallsQNowTime and
            // work out their average again.
            MarkPosition(CounterValuesTable().positionOfType[type]);
            (data->*entry.member).Add(delta);
            // A negative value is reported but stays as it is; later additions continue from it.
            if (entry.negative != nullptr && (data->*entry.member).GetLong() < 0)
                QVOTraceMessage(FAIL_STATISTICS, "%s", entry.negative);
            return;
        default:
            return;
    }
}

// Reads what AddToElement writes, and also the read-only types 7, 33 and 34. The result is -1 for
// an invalid type and when there is no interval data, so a caller cannot tell these from an unset
// value.
int32_t ServiceStatistics::GetElement(uint32_t type) {
    if (type >= kElementCount || kElements[type].kind == kInvalid) {
        QVOTraceMessage(FAIL_STATISTICS, "ServicePerform::GetElement - Invalid elementType specified %d",
                        static_cast<int32_t>(type));
        return -1;
    }
    const ElementEntry& entry = kElements[type];
    W* data = interval.GetData();
    switch (entry.kind) {
        case kBucketAdd:
        case kBucketSetPlus:
            return ring.GetCurrentBucket(ServicePerfRing::kRead)->Counter(entry.counter);
        case kRouteAgents:
            return data == nullptr ? -1 : data->m_RouteAgentsTalking;
        default:
            return data == nullptr ? -1 : (data->*entry.member).GetLong();
    }
}

// The lower bound is included and the upper one is not. With a wait time of 5 and a threshold of
// 20, waits of 5 to 19 count while 4 and 20 do not. The return value reports the range test, so it
// is 1 even when element 14 is supplied and the addition is dropped.
int32_t ServiceStatistics::CheckServiceLevelAband(int32_t wait) {
    if (wait < facts.abandonedCallWaitTime || wait >= facts.serviceLevelThreshold) return 0;
    AddToElement(14, 1);
    return 1;
}

// A running maximum in a plain long, so no element position is marked. It goes out in the interval
// record, at offset 84, and not through the real-time elements.
void ServiceStatistics::RaiseLongestCallAbandTime(int32_t seconds) {
    W* data = interval.GetData();
    if (data != nullptr && seconds > data->m_LongestCallAbandTime) data->m_LongestCallAbandTime = seconds;
}

// The counterpart for offset 88 of the interval record.
void ServiceStatistics::RaiseLongestCallDelayQTime(int32_t seconds) {
    W* data = interval.GetData();
    if (data != nullptr && seconds > data->m_LongestCallDelayQTime) data->m_LongestCallDelayQTime = seconds;
}

// Takes over a complete table of the service. A null or short record is ignored as a whole,
// because the reads below use fixed offsets up to 304.
void ServiceStatistics::SetTable(const uint8_t* record, size_t length) {
    if (record == nullptr || length < Service::kServiceRecordSize) return;
    Service* cur = ring.GetCurrentBucket(ServicePerfRing::kWrite);
    const int32_t position = ring.GetCurrentPerfBucket();
    // The first record is also written into the half-hour object and the other slots, so that
    // differences start from it. If it reports 500 calls offered, the first Half value is 500 -
    // 500 = 0 and not the whole day's 500.
    if (ring.GetFirstBucket() != 0) {
        if ((LNQGetTraceMask() & 0x2) != 0)
            LNQTraceMessage("ServicePerform::SetTable(%d) CurBucket=%d - FIRST_BUCKET", m_PeripheralNumber,
                            position);
        if (Service* hh = ring.PeekCurrentHHObject(); hh != nullptr) hh->SetFromTable(record, length);
        // Several slots may point to the same object, so those already filled are remembered and
        // each object is set once. The current bucket is left for the common path below.
        std::vector<Service*> done;
        for (int32_t i = 0; i < ring.GetNumSlots(); ++i) {
            Service* slot = ring.GetBucket(i);
            if (slot == nullptr || slot == cur) continue;
            bool seen = false;
            for (Service* d : done) seen = seen || d == slot;
            if (seen) continue;
            done.push_back(slot);
            slot->SetFromTable(record, length);
            // Seeding the history is not news. The flags are cleared after SetFromTable, so none
            // that it raised remain.
            slot->m_Status &= ~(Service::kModified | Service::kDeltaPending);
        }
        ring.SetFirstBucket(0);
    }
    // Kept for the trace at the end, which shows the flags before and after the record.
    const int32_t before = cur->m_Status;
    cur->SetFromTable(record, length);
    W* data = interval.GetData();
    if (data != nullptr) {
        // Three rules for a word of the record. This one stores whatever arrives, even -1; the
        // next skips -1 and so keeps the local value.
        auto setAlways = [&](LongVariable& member, size_t at) { member.SetValue(Word(record, at)); };
        auto setUnlessUnset = [&](LongVariable& member, size_t at) {
            if (Word(record, at) != -1) member.SetValue(Word(record, at));
        };
        // Also leaves a member at -2 alone. InitializeWZUData uses -2 for values that are switched
        // off, and a record must not switch them on.
        auto setGuarded = [&](LongVariable& member, size_t at) {
            if (Word(record, at) != -1 && member.GetLong() != -2) member.SetValue(Word(record, at));
        };
        setAlways(data->m_ServiceModeIndicator, 188);
        setUnlessUnset(data->m_OverflowInNow, 200);
        setUnlessUnset(data->m_OverflowOutNow, 204);
        setAlways(data->m_OverflowInMode, 192);
        setAlways(data->m_OverflowOutMode, 196);
        setUnlessUnset(data->m_CallsInProgress, 60);
        if (Word(record, 164) != -1) data->m_PeripheralAgentsTalking = Word(record, 164);
        setGuarded(data->m_ExpectedDelay, 168);
        setUnlessUnset(data->m_CallsQNow, 172);
        setUnlessUnset(data->m_CallsQNowTime, 176);
        // Without the supplied bit the local value stays, even if the record holds one.
        if (Supplies(7)) data->m_LongestCallQ.SetValue(Word(record, 180));
        setUnlessUnset(data->m_ServiceLevelCallsQHeld, 184);
        setUnlessUnset(data->m_CallsInNow, 300);
        setUnlessUnset(data->m_CallsOutNow, 304);
        setGuarded(data->m_PeripheralServiceLevelToday, 284);
        setGuarded(data->m_PeripheralServiceLevelHalf, 288);
        setGuarded(data->m_PeripheralServiceLevelTo5, 292);
        // Offset 208 holds an average and 172 the count of queued calls, so their product is the
        // total time: 30 times 4 gives 120. It has to follow the write from offset 176, which it
        // replaces. The product is formed in 64 bits before it is cut to 32.
        if (Word(record, 208) != -1)
            data->m_CallsQNowTime.SetValue(
                static_cast<int32_t>(static_cast<int64_t>(Word(record, 208)) * Word(record, 172)));
        setGuarded(data->m_AvgDelayQAbandTo5, 212);
        setGuarded(data->m_AvgSpeedAnswerTo5, 224);
        setGuarded(data->m_AvgTalkTimeTo5, 240);
        setGuarded(data->m_AvgHandleTimeTo5, 252);
    }
    if ((LNQGetTraceMask() & 0x2) != 0) {
        // Packs both states into one number: the flag after the record in its own place, the flag
        // before it 16 bits higher.
        const int32_t modified = (cur->m_Status & Service::kModified) | ((before & Service::kModified) << 16);
        const int32_t pending =
            (cur->m_Status & Service::kDeltaPending) | ((before & Service::kDeltaPending) << 16);
        LNQTraceMessage("ServicePerform::SetTable(%d) CurBucket=%d - Modfied=0x%x Pending=0x%x",
                        m_PeripheralNumber, position, modified, pending);
    }
    // The setters above write members directly and mark no positions, so everything is marked at
    // once.
    MarkAllChanged();
}

// Chooses the starting values by client type and by voice or not: 0 for a count that is kept, -2
// for a value that is switched off. A member that a case does not mention keeps what
// interval.Initialize gave it, so leaving one out is a choice too.
void ServiceStatistics::InitializeWZUData() {
    MarkAllChanged();
    interval.Initialize();
    // Depends on the Initialize call above having made the data object; the groups below write
    // through this reference.
    W& d = *interval.GetData();
    auto now = [&d] {
        for (LongVariable* v : {&d.m_OverflowInNow, &d.m_OverflowOutNow, &d.m_CallsInProgress,
                                &d.m_CallsInNow, &d.m_AgentsTalking})
            v->SetValue(0);
        // At -2 a service level is not computed by ComputeServiceLevels, so these two remain off
        // until something else sets them.
        d.m_ServiceLevelHalf.SetValue(-2);
        d.m_ServiceLevelTo5.SetValue(-2);
        d.m_RouteAgentsTalking = 0;
        d.m_PeripheralAgentsTalking = 0;
    };
    auto averages = [&d] {
        d.m_AvgHandleTimeTo5.SetValue(-2);
        d.m_AvgTalkTimeTo5.SetValue(-2);
        d.m_AvgSpeedAnswerTo5.SetValue(-2);
    };
    auto queue = [&d] {
        d.m_ExpectedDelay.SetValue(-2);
        d.m_ServiceLevelCallsQHeld.SetValue(0);
        // The pass tests this -2 before it works out the average of the queued time.
        d.m_AvgDelayQNow.SetValue(-2);
        d.m_CallsQNow.SetValue(0);
        d.m_CallsQNowTime.SetValue(0);
    };
    auto longest = [&d] {
        d.m_LongestCallAbandTime = 0;
        d.m_LongestCallDelayQTime = 0;
        d.m_AvgDelayQAbandTo5.SetValue(-2);
    };
    auto tail = [&d] {
        d.m_ServiceModeIndicator.SetValue(1);
        d.m_AutoOutCallsNow.SetValue(0);
        d.m_PreviewCallsNow.SetValue(0);
        d.m_ReserveCallsNow.SetValue(0);
    };
    auto missing = [&d] { d.m_NumMissingTasksHalf.SetValue(0); };
    const bool voice = m_MRDomainID == 1;
    // The long first group shares one set of values. The other cases differ in which groups they
    // take and in whether voice matters.
    switch (facts.clientType) {
        case 1:
        case 5:
        case 11:
        case 12:
        case 13:
        case 15:
        case 18:
        case 19:
        case 24:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 32:
        case 47:
        case 49:
        case 50:
        case 51:
        case 52:
        case 54:
        case 55:
            now();
            averages();
            if (voice) {
                queue();
                d.m_CallsOutNow.SetValue(0);
                longest();
                tail();
            } else {
                missing();
            }
            return;
        case 4:
            now();
            if (voice) {
                // On an AspServ three of the averages are not set to -2 here: talk time, speed of
                // answer and delay to abandon. With -2 in them, the guarded setter of SetTable
                // would refuse the values of a record.
                const bool aspserv = GetGlobalInformation()->IsAspServ() != 0;
                d.m_AvgHandleTimeTo5.SetValue(-2);
                if (!aspserv) {
                    d.m_AvgTalkTimeTo5.SetValue(-2);
                    d.m_AvgSpeedAnswerTo5.SetValue(-2);
                }
                queue();
                d.m_CallsOutNow.SetValue(0);
                d.m_LongestCallAbandTime = 0;
                d.m_LongestCallDelayQTime = 0;
                if (!aspserv) d.m_AvgDelayQAbandTo5.SetValue(-2);
                tail();
            } else {
                averages();
                missing();
            }
            return;
        case 6:
            // Written out because now() does not fit: m_CallsInNow is not touched in this case,
            // and the two overflow counts are zeroed for non-voice alone.
            d.m_CallsInProgress.SetValue(0);
            d.m_ServiceLevelHalf.SetValue(-2);
            d.m_ServiceLevelTo5.SetValue(-2);
            d.m_AgentsTalking.SetValue(0);
            d.m_RouteAgentsTalking = 0;
            d.m_PeripheralAgentsTalking = 0;
            averages();
            if (voice) {
                queue();
                longest();
                tail();
            } else {
                d.m_OverflowInNow.SetValue(0);
                d.m_OverflowOutNow.SetValue(0);
                missing();
            }
            return;
        case 9:
            averages();
            // Voice does not take now() here, so its service levels are not switched off by this
            // case.
            if (voice) {
                d.m_ExpectedDelay.SetValue(-2);
                tail();
            } else {
                now();
                missing();
            }
            return;
        case 48:
            // For voice, this client type starts with the values of Initialize as they are.
            if (!voice) {
                now();
                averages();
                missing();
            }
            return;
        default:
            // An unknown type is traced but not fatal; the data object exists and holds its
            // initial values.
            QVOTraceMessage(FAIL_MESSAGE,
                            "ServicePerform::InitializeWZUData - Invalid client type specified %d.",
                            facts.clientType);
            return;
    }
}

// Brings the derived values up to date at the least cost. When buckets, window and report facts
// match the last pass, it recomputes just the counters that moved; otherwise it does them all. A
// new current bucket does not force a full pass if its PeriodSource is the bucket read last time,
// since it continues the same totals.
void ServiceStatistics::ComputeRealTimeValues(int32_t localHalfHour) {
    W* data = interval.GetData();
    if (data == nullptr) return;
    Service* cur = ring.GetCurrentBucket(ServicePerfRing::kRead);
    Service* hh = ring.GetCurrentHHBucket();
    Service* b5 = ring.GetCompareBucketTo5();
    Service* prev = ring.PeekPreviousHHObject();
    // Without these three there is nothing to compare. The members keep their old values, and both
    // words of element bits are filled so that no element is left out as unmarked.
    if (cur == nullptr || hh == nullptr || b5 == nullptr) {
        MarkAllChanged();
        m_Pass.elements[0] = m_Pass.elements[1] = ~uint64_t{0};
        return;
    }
    // Without a previous object the half-hour bucket stands in, so the reference is valid; its
    // address is also what the memo compares next time.
    Service& previous = prev != nullptr ? *prev : *hh;
    const To5Window window{cur->GetAbsoluteHalfHour(), b5->GetAbsoluteHalfHour(), localHalfHour};
    // Unless everything the last pass computed from is still in place, every value is computed again.
    const bool whole = !m_Pass.known || data != m_Pass.data || hh != m_Pass.hh || &previous != m_Pass.prev ||
                       b5 != m_Pass.b5 || ring.GetCurrentPerfBucket() != m_Pass.position ||
                       ring.GetCurrentHHBucketIndex() != m_Pass.hhIndex || !(window == m_Pass.window) ||
                       !(facts.report == m_Pass.report) ||
                       (cur != m_Pass.cur && cur->PeriodSource() != m_Pass.cur);
    // Called on a full pass too, where the result is not needed: a full pass covers those
    // counters, so they should not be due again afterwards.
    const uint64_t unread = cur->TakeUnreadCounters();
    const uint64_t counters = whole ? Service::kAllCounters : (m_Pass.counters | unread);
    if (whole) m_Pass.elements[0] = m_Pass.elements[1] = ~uint64_t{0};

    // The Half and To5 values of the counters that moved. A To5 base still unset takes the current value
    // and reports nothing: the counter is due again at the next pass, when it reports from that base.
    const CounterValueTable& table = CounterValuesTable();
    // The previous half-hour object's counters count only for a window that reaches back across midnight;
    // otherwise the object is not read at all.
    const bool acrossMidnight = window.currentHalfHour != window.baseHalfHour && window.localHalfHour == 0;
    uint64_t again = 0;
    // Visits the set bits from the lowest up; bits & (bits - 1) clears the one just handled. For
    // binary 10100 the loop runs for counters 2 and 4.
    for (uint64_t bits = counters; bits != 0; bits &= bits - 1) {
        const auto counter = static_cast<ServiceCounter>(__builtin_ctzll(bits));
        const CounterValues& values = table.byCounter[counter];
        int32_t value = 0;
        if (values.half != nullptr && HalfDifference(cur->Counter(counter), hh->Counter(counter), &value))
            SetComputedValue(data->*values.half, value, values.halfPosition);
        if (values.to5 != nullptr) {
            // Has to look at the base before To5Difference runs, because that call fills an unset
            // base. The mark lets SelectNextBucket know that this slot gained a base after it was
            // made.
            if (b5->Counter(counter) == -1 && cur->Counter(counter) != -1) {
                again |= Service::CounterBit(counter);
                b5->MarkBaseTaken(counter);
            }
            // Example: the base lies in half-hour 47, the current bucket in another one, and the
            // local half-hour is 0. Then the day totals may have restarted, and the previous
            // object tells how far they had come. In other windows -1 is passed.
            const int32_t before = acrossMidnight ? previous.Counter(counter) : -1;
            if (To5Difference(cur->Counter(counter), b5->Counter(counter), before, window, &value))
                SetComputedValue(data->*values.to5, value, values.to5Position);
        }
    }
    const int32_t type = facts.report.serviceLevelType;
    // Types 1 to 3 wait until one of their inputs has moved or the route agents have changed. A
    // type outside that range is computed at each pass.
    if (whole || m_Pass.levels || (counters & kLevelCounters) != 0 || type < 1 || type > 3) {
        service_records::ComputeServiceLevels(*data, cur->Counter(kPeripheralServiceLevelCallsOfferedToday),
                                              cur->Counter(kPeripheralServiceLevelCallsToday), facts.report);
        static const int32_t kLevelPositions[] = {PositionOfMember(&W::m_ServiceLevelTo5),
                                                  PositionOfMember(&W::m_ServiceLevelHalf),
                                                  PositionOfMember(&W::m_PeripheralServiceLevelTo5),
                                                  PositionOfMember(&W::m_PeripheralServiceLevelHalf),
                                                  PositionOfMember(&W::m_PeripheralServiceLevelToday),
                                                  PositionOfMember(&W::m_AgentsTalking)};
        // All six are marked whether or not their value differs, since ComputeServiceLevels does
        // not report here which ones it set.
        for (int32_t position : kLevelPositions) MarkPosition(position);
    }
    static const int32_t kQueueNow = PositionOfMember(&W::m_CallsQNow);
    static const int32_t kQueueNowTime = PositionOfMember(&W::m_CallsQNowTime);
    static const int32_t kAverageNow = PositionOfMember(&W::m_AvgDelayQNow);
    // The marks come from AddToElement on elements 12 and 30 and from SetTable. An average at -2
    // is switched off and stays so.
    if ((whole || PositionMarked(kQueueNow) || PositionMarked(kQueueNowTime)) &&
        data->m_AvgDelayQNow.GetLong() != -2) {
        const int32_t time = data->m_CallsQNowTime.GetLong();
        const int32_t count = data->m_CallsQNow.GetLong();
        int32_t average = 0;
        // An unset input makes the average unset. A zero time or count leaves it at 0, which also
        // keeps the division from a zero divisor; otherwise 120 seconds over 4 calls give 30.
        if (time == -1 || count == -1)
            average = -1;
        else if (time != 0 && count != 0)
            average = time / count;
        data->m_AvgDelayQNow.SetValue(average);
        MarkPosition(kAverageNow);
    }
    // Recorded at the very end, once the values agree with these inputs. The addresses serve for
    // comparison with the next pass.
    m_Pass.known = true;
    m_Pass.data = data;
    m_Pass.cur = cur;
    m_Pass.hh = hh;
    m_Pass.prev = &previous;
    m_Pass.b5 = b5;
    m_Pass.position = ring.GetCurrentPerfBucket();
    m_Pass.hhIndex = ring.GetCurrentHHBucketIndex();
    m_Pass.window = window;
    m_Pass.report = facts.report;
    // Just the counters whose base was taken in this pass remain due. The element bits are not
    // cleared here, because the send that follows still needs them.
    m_Pass.counters = again;
    m_Pass.levels = false;
}

// Hints to the processor in steps of 64 bytes over the whole object; a null pointer is passed
// over. It changes no state, so results do not depend on it.
void ServiceStatistics::PrefetchObject(const StdObjectBase* half) {
    const char* at = reinterpret_cast<const char*>(half);
    if (at == nullptr) return;
    for (size_t line = 0; line < sizeof(ServiceStatistics); line += 64) __builtin_prefetch(at + line);
}

// Fetches ahead, in stages, the memory that the pass will touch. Step 3 takes the object, step 2
// the slots and half-hour counters, step 1 the counters of the current and oldest buckets, and
// lower steps the target members. Each stage reads what the one above it fetched, so the gain
// depends on going down from 3 to 0.
void ServiceStatistics::PrefetchForPass(int32_t step) {
    if (step >= 3) {
        PrefetchObject(this);
        return;
    }
    if (step == 2) {
        ring.PrefetchSlots();
        // The previous half-hour object is read only in the rare window across midnight: not fetched.
        if (const Service* hh = ring.PeekCurrentHHObject()) hh->PrefetchCounters();
        return;
    }
    const Service* cur = ring.PeekCurrentBucket();
    if (step == 1) {
        if (cur != nullptr) cur->PrefetchCounters();
        if (const Service* b5 = ring.PeekCompareBucketTo5()) b5->PrefetchCounters();
        return;
    }
    // Peeks at the unread counters and does not take them, as the pass itself still has to find
    // them.
    W* data = interval.GetData();
    if (data == nullptr || cur == nullptr) return;
    // The values of the counters that moved (as the pass will find them) and, with them, the levels.
    const uint64_t due = m_Pass.counters | cur->PeekUnreadCounters();
    const CounterValueTable& table = CounterValuesTable();
    for (uint64_t bits = due; bits != 0; bits &= bits - 1) {
        const CounterValues& values = table.byCounter[__builtin_ctzll(bits)];
        if (values.half != nullptr) __builtin_prefetch(&(data->*values.half));
        if (values.to5 != nullptr) __builtin_prefetch(&(data->*values.to5));
    }
    // Follows the pass's own reasons for computing levels, apart from a full pass and an odd level
    // type, which are not foreseen here.
    if (m_Pass.levels || (due & kLevelCounters) != 0) {
        for (LongVariable W::*level :
             {&W::m_ServiceLevelTo5, &W::m_ServiceLevelHalf, &W::m_PeripheralServiceLevelTo5,
              &W::m_PeripheralServiceLevelHalf, &W::m_PeripheralServiceLevelToday, &W::m_AgentsTalking})
            __builtin_prefetch(&(data->*level));
    }
}

// Updates the values and then writes the due elements to the message, returning how many were
// written. The pass runs even when pdActive is false, so the values and the memo stay current
// while nothing is sent; the result is then 0.
int32_t ServiceStatistics::ConstructWZURTDelta(WZUMsg& message, int32_t messageType, bool pdActive,
                                               int32_t localHalfHour) {
    ComputeRealTimeValues(localHalfHour);
    int32_t written = 0;
    W* data = interval.GetData();
    if (pdActive && data != nullptr)
        written = service_records::ConstructWZURTDelta(
            *data, message, messageType, ring.GetCurrentPerfBucket(), facts.report, m_Pass.elements);
    // Cleared whether or not anything was written, since the pass has already taken in the
    // bucket's changes.
    if (Service* cur = ring.GetCurrentBucket(ServicePerfRing::kRead); cur != nullptr)
        cur->m_Status &= ~Service::kDeltaPending;
    return written;
}

// Steps the ring and carries the memo of the last pass along, so that a normal step does not cost
// a full pass. The ring's own result is returned in every case.
int32_t ServiceStatistics::SelectNextBucket() {
    Service* leaving = ring.GetCompareBucketTo5();
    // Must be read before the ring moves. It holds when the memo still describes the ring as it
    // stands; if not, or if the ring did not advance, the memo is left untouched.
    const bool followed =
        m_Pass.known && ring.GetCurrentPerfBucket() == m_Pass.position && leaving == m_Pass.b5;
    const int32_t advanced = ring.SelectNextBucket();
    if (advanced == 0 || !followed) return advanced;
    // The window's new oldest slot differs from the leaving one in what was counted in its own period and
    // in the bases the leaving one took since, when it was copied from the leaving one (the slot before
    // it); otherwise in anything.
    const Service* oldest = ring.GetCompareBucketTo5();
    // The To5 values change when their base does, even for a counter that stood still, so such
    // counters are added to those due. With three counters counted in the slot's period and one
    // base taken later, at most four are added.
    if (oldest != leaving)
        m_Pass.counters |= oldest->PeriodSource() == leaving
                               ? oldest->PeriodCounters() | leaving->BaseTakenCounters()
                               : Service::kAllCounters;
    // The next pass compares position and oldest slot with the memo; without these two lines it
    // would see a mismatch and compute everything.
    m_Pass.position = ring.GetCurrentPerfBucket();
    m_Pass.b5 = oldest;
    return advanced;
}

// Hands two records to the writer: first the current interval, stamped with its own time, then the
// day so far, stamped with the day's start. Nothing is written if either data object is absent.
// Both calls pass false for the reset, so the longest times are not cleared by writing.
void ServiceStatistics::WriteTempData(const RecordWriter& write) {
    W* current = interval.GetData();
    W* daily = interval.GetDailyData();
    if (current == nullptr || daily == nullptr) return;
    const auto intervalTime = static_cast<int32_t>(facts.intervalDateTime);
    // The first call fixes the start of the day; a start that is already set is kept. It must come
    // before the daily record below, which uses it.
    if (interval.GetDailyStartTime() == -1) interval.SetDailyStartTime(intervalTime);
    Service* prev = ring.PeekPreviousHHObject();
    // With no previous half-hour object both counts are -1, which makes the ratio built from them
    // unset and not 0.
    const int32_t prevOffered =
        prev != nullptr ? prev->Counter(kPeripheralServiceLevelCallsOfferedToday) : -1;
    const int32_t prevCalls = prev != nullptr ? prev->Counter(kPeripheralServiceLevelCallsToday) : -1;
    uint8_t record[service_records::kIntervalRecordSize];
    W* restored = interval.GetRestoreData();
    // Restored values count when they belong to this same interval. They are added to the current
    // ones in a temporary, so *current is not changed and a later call does not add them twice.
    if (restored != nullptr && interval.GetRestoreDateTime() == intervalTime) {
        W joined(m_MRDomainID);
        joined.Add(*restored, 0);
        joined.Add(*current, 1);
        service_records::ConstructWZUIntervalRecord(*current, joined, record, facts.intervalMinutes,
                                                    facts.intervalBucket, false, prevOffered, prevCalls,
                                                    facts.report);
    } else {
        service_records::ConstructWZUIntervalRecord(*current, *current, record, facts.intervalMinutes,
                                                    facts.intervalBucket, false, prevOffered, prevCalls,
                                                    facts.report);
    }
    // The buffer is filled again for the daily record, so a writer that needs the bytes after it
    // returns has to copy them.
    write(record, sizeof record, facts.intervalDateTime);
    const int32_t start = interval.GetDailyStartTime();
    const int32_t end = interval.GetDailyCurrentTime();
    // An unset end gives a length of 0. The length is split for the daily record: 150 minutes pass
    // as 30 in the place of the interval minutes and 2 in the place of the interval bucket.
    const int32_t minutes =
        end == -1 ? 0 : MinutesBetween(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    service_records::ConstructWZUIntervalRecord(*current, *daily, record, minutes % 60, minutes / 60, false,
                                                prevOffered, prevCalls, facts.report);
    write(record, sizeof record, static_cast<uint32_t>(start));
}
