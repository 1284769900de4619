/*
 * Implements the bucket of one service's day counters around a single table, kCounters, whose rows
 * tie each counter's member to its name, setter rule, record offset and client-type groups.
 * Describing, clearing, copying, initializing and reading a record all loop over that table.
 * Record values go through the setters, which mark the bucket only when a counter really changes,
 * while Initialize and CopyCounters write the members directly. A counter at -1 is not kept:
 * clearing leaves it alone, but an add or an accepted set starts it.
 */
#include "statistics/perf/service.h"

#include <cstdio>

#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "statistics/perf/service_mrd.h"

IMPLEMENT_STD_CLASS(Service, StdObject)

namespace {

using service_mrd::kVoiceMRD;

// The client-type table of Initialize: the groups set to 0 for the voice MRD and for the others.
struct ClientTypeGroups {
    uint32_t voice;
    uint32_t other;
};

// Writes the two group sets and returns true for a known client type. On false, groups is left
// unwritten, so the caller must not read it.
bool GroupsOfClientType(int32_t clientType, int32_t aspServ, ClientTypeGroups* groups) {
    switch (clientType) {
        case 1:
        case 5:
        case 11:
        case 12:
        case 13:
        case 18:
        case 19:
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
        case 55: {
            const uint32_t common = Service::kBasic | Service::kAnswer | Service::kOutbound;
            uint32_t voice = common | Service::kVoice;
            // The full voice set is 0x7F and this makes it 0x5F, so Initialize leaves
            // CallsOutToday, the one counter of that group, as it was.
            if (clientType == 5) voice &= ~static_cast<uint32_t>(Service::kCallsOutGroup);
            *groups = {voice, common | Service::kMissingTasks};
            return true;
        }
        case 4:
            if (aspServ) {
                // The voice set here is 0x4E, without kBasic and kVoiceOnly: in a new bucket the
                // queue counters start at 0 while CallsOfferedToday and CallsAbandQToday stay at
                // -1.
                const uint32_t common = Service::kAnswer | Service::kOutbound;
                *groups = {common | Service::kQueue | Service::kRedirect,
                           common | Service::kBasic | Service::kMissingTasks};
            } else {
                const uint32_t common = Service::kAnswer | Service::kOutbound | Service::kBasic;
                *groups = {common | Service::kVoice, common | Service::kMissingTasks};
            }
            return true;
        // On the voice MRD these types start only the outbound counters. On the others they get
        // 0x87, the same set as the first group of types.
        case 6:
        case 9:
        case 24:
        case 48:
            *groups = {Service::kOutbound,
                       Service::kOutbound | Service::kAnswer | Service::kBasic | Service::kMissingTasks};
            return true;
        // A known type with no counters to start: returning true with empty sets avoids the
        // invalid-type trace and leaves every counter unchanged.
        case 15:
            *groups = {Service::kNoGroup, Service::kNoGroup};
            return true;
        default:
            return false;
    }
}

}  // namespace

// The unqualified rule and group names and the private members resolve because the initializer of
// a static member is looked up in class scope.
#define QVO_COUNTER(Name, add, rule, offset, groups) \
    { "m_" #Name, &Service::m_##Name, add, rule, offset, groups }

// Rows must stay in the order of ServiceCounter, because the enum value is both the row index and
// the bit number in the change masks. A swapped row would make Counter() return another member
// than the one asked for. Rows with offset -1 are skipped when a record is read, and rows with
// kNoGroup are never set to 0 by Initialize.
const Service::CounterInfo Service::kCounters[kServiceCounterCount] = {
    QVO_COUNTER(CallsOfferedToday, 1, kPlainSetter, 64, kBasic),
    QVO_COUNTER(CallsIncomingToday, 1, kPlainSetter, 68, kBasic),
    QVO_COUNTER(CallsHandledToday, 1, kPlainSetter, 72, kBasic),
    QVO_COUNTER(CallsAbandQToday, 1, kPlainSetter, 76, kVoiceOnly),
    QVO_COUNTER(DelayQTimeToday, 1, kPlainSetter, 80, kQueue),
    QVO_COUNTER(CallsQToday, 1, kPlainSetter, 84, kQueue),
    QVO_COUNTER(DelayQAbandTimeToday, 1, kPlainSetter, 88, kQueue),
    QVO_COUNTER(AnswerWaitTimeToday, 1, kPlainSetter, 92, kAnswer),
    QVO_COUNTER(CallsAnsweredToday, 1, kPlainSetter, 96, kAnswer),
    QVO_COUNTER(CallsTalkTimeToday, 1, kPlainSetter, 100, kBasic),
    QVO_COUNTER(CallsHandleTimeToday, 1, kPlainSetter, 104, kBasic),
    QVO_COUNTER(CallsLeftQToday, 1, kPlainSetter, 108, kQueue),
    QVO_COUNTER(AgentOutCallsToday, 0, kMonotonicSetter, 120, kNoGroup),
    QVO_COUNTER(PeripheralServiceLevelCallsToday, 0, kMonotonicSetter, 276, kNoGroup),
    QVO_COUNTER(PeripheralServiceLevelCallsOfferedToday, 0, kMonotonicSetter, 280, kNoGroup),
    QVO_COUNTER(ServiceLevelCallsOfferedToday, 1, kPlainSetter, 144, kAnswer),
    QVO_COUNTER(ServiceLevelCallsToday, 1, kPlainSetter, 148, kAnswer),
    QVO_COUNTER(ServiceLevelAbandToday, 1, kPlainSetter, 152, kAnswer),
    QVO_COUNTER(OverflowInToday, 1, kPlainSetter, 112, kBasic),
    QVO_COUNTER(OverflowOutToday, 1, kPlainSetter, 116, kBasic),
    QVO_COUNTER(ShortCallsToday, 1, kPlainSetter, 124, kVoiceOnly),
    QVO_COUNTER(ShortCallsTimeToday, 1, kPlainSetter, 128, kVoiceOnly),
    QVO_COUNTER(ForcedClosedCallsToday, 1, kPlainSetter, 132, kBasic),
    QVO_COUNTER(CallsOutToday, 1, kPlainSetter, 308, kCallsOutGroup),
    QVO_COUNTER(TransferInCallsToday, 1, kPlainSetter, 312, kVoiceOnly),
    QVO_COUNTER(TransferOutCallsToday, 1, kPlainSetter, 316, kVoiceOnly),
    QVO_COUNTER(CallsTerminatedOtherToday, 1, kPlainSetter, 320, kVoiceOnly),
    QVO_COUNTER(AutoOutCallsToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(AutoOutCallsTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(AutoOutCallsTalkTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(AutoOutCallsOnHoldToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(AutoOutCallsOnHoldTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(PreviewCallsToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(PreviewCallsTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(PreviewCallsTalkTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(PreviewCallsOnHoldToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(PreviewCallsOnHoldTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(ReserveCallsToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(ReserveCallsTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(ReserveCallsTalkTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(ReserveCallsOnHoldToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(ReserveCallsOnHoldTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(HoldTimeToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(BlindTransfersOutToday, 0, kPlainSetter, -1, kOutbound),
    QVO_COUNTER(NumMissingTasksToday, 0, kPlainSetter, -1, kMissingTasks),
    QVO_COUNTER(RedirectNoAnsCallsToday, 0, kPlainSetter, -1, kRedirect),
};

#undef QVO_COUNTER

const Service::CounterInfo* Service::Counters() {
    return kCounters;
}

Service::Service(int32_t peripheralNumber) : m_PeripheralNumber(peripheralNumber) {
    // Set once from the constructor argument; the inline SetPeripheralNumber and SetRingKey do not
    // update it.
    m_Configured = peripheralNumber != -1 ? 1 : 0;
}

void Service::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    STD_FIELD(m_AbsoluteHalfHour, FT_LONG);
    // The call counters, the offered count of the peripheral's service level before its answered count.
    for (int32_t i = kCallsOfferedToday; i <= kCallsTerminatedOtherToday; ++i) {
        // Swaps two neighbours only in the description: i = 13 describes row 14 and i = 14
        // describes row 13. The table and the change bits keep the enum order.
        int32_t index = i;
        if (i == kPeripheralServiceLevelCallsToday) index = kPeripheralServiceLevelCallsOfferedToday;
        if (i == kPeripheralServiceLevelCallsOfferedToday) index = kPeripheralServiceLevelCallsToday;
        AddField(&(this->*kCounters[index].member), FT_LONG, 4, kCounters[index].name);
    }
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_LastMissingReportTime, FT_LONG);
    for (int32_t i = kAutoOutCallsToday; i < kServiceCounterCount; ++i)
        AddField(&(this->*kCounters[i].member), FT_LONG, 4, kCounters[i].name);
    (void)withStatics;
}

int32_t Service::AddToCounter(int32_t& counter, int32_t delta, ServiceCounter which) {
    if (delta == 0) return delta;
    // A counter not kept so far starts from 0, so adding 5 to -1 gives 5 and not 4.
    const int32_t from = counter == -1 ? 0 : counter;
    // Adding as unsigned makes an overflow wrap around, where signed addition would be undefined
    // behaviour.
    counter = static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(delta));
    MarkChanged(CounterBit(which));
    return delta;
}

void Service::SetPlain(int32_t& counter, int32_t value, ServiceCounter which) {
    // A value of -1 means no value here, so a setter cannot turn a kept counter back into one that
    // is not kept. Skipping an equal value keeps the change masks down to what moved.
    if (value == -1 || value == counter) return;
    counter = value;
    MarkChanged(CounterBit(which));
}

void Service::SetMonotonic(int32_t& counter, int32_t value, const char* setterName, ServiceCounter which) {
    if (value == -1 || value == counter) return;
    // With the counter at 10, a request for 8 is traced and dropped, and 12 is taken. From -1, any
    // value of 0 or more passes.
    if (value < counter) {
        LNQTraceMessage("Service::%s - Value requested is less than todays value (Today=%d Req=%d)",
                        setterName, counter, value);
        return;
    }
    counter = value;
    MarkChanged(CounterBit(which));
}

void Service::ClearTodayCounters() {
    for (int32_t i = 0; i < kServiceCounterCount; ++i) {
        int32_t& counter = this->*kCounters[i].member;
        if (counter != -1) counter = 0;
    }
    // Claims every counter, including those left at -1 or already 0, so the next
    // TakeUnreadCounters returns the full mask.
    MarkChanged(kAllCounters);
}

void Service::CopyCounters(const Service& source) {
    m_PeripheralNumber = source.m_PeripheralNumber;
    m_AbsoluteHalfHour = source.m_AbsoluteHalfHour;
    for (int32_t i = 0; i < kServiceCounterCount; ++i)
        this->*kCounters[i].member = source.*kCounters[i].member;
    // The copy may differ anywhere from what this bucket held before, so all counters count as
    // changed and the old period source is dropped. StartPeriodCopy narrows these masks and must
    // therefore run after this method, not before. The status bits and the reference count are not
    // touched.
    m_UnreadCounters = kAllCounters;
    m_PeriodCounters = kAllCounters;
    m_PeriodSource = nullptr;
    m_BaseTakenCounters = 0;
}

void Service::Initialize(int32_t clientType, int32_t mrDomainID) {
    ClientTypeGroups table;
    if (!GroupsOfClientType(clientType, GetGlobalInformation()->IsAspServ(), &table)) {
        QVOTraceMessage(FAIL_MESSAGE, "Service::Initialize - Invalid client type specified %d.", clientType);
        return;
    }
    // Any MRD other than the voice one uses the second set, whatever its number.
    const uint32_t groups = mrDomainID == kVoiceMRD ? table.voice : table.other;
    for (int32_t i = 0; i < kServiceCounterCount; ++i) {
        // One shared bit is enough to select a counter. The direct write sets neither status bits
        // nor change masks, unlike ClearTodayCounters, and a selected counter goes to 0 even if it
        // already held a count.
        if ((kCounters[i].groups & groups) != 0) this->*kCounters[i].member = 0;
    }
}

int32_t Service::SetFromTable(const uint8_t* record, size_t length) {
    // Checked before any counter is touched, so a refused record changes nothing. The highest
    // offset read is 320, which ends at byte 324, within the required 336. Longer records are
    // accepted and their extra bytes ignored.
    if (record == nullptr || length < kServiceRecordSize) {
        LNQTraceMessage("Service::SetFromTable - service record of %zu bytes refused (%zu expected).",
                        record == nullptr ? static_cast<size_t>(0) : length, kServiceRecordSize);
        return 0;
    }
    for (int32_t i = 0; i < kServiceCounterCount; ++i) {
        const CounterInfo& info = kCounters[i];
        if (info.recordOffset < 0) continue;
        const auto value = static_cast<int32_t>(platform::LoadU32(record + info.recordOffset));
        if (info.rule == kMonotonicSetter) {
            char setter[64];
            // Skips the "m_" of the member name, so m_AgentOutCallsToday is traced as
            // SetAgentOutCallsToday, the same text the inline setter passes.
            std::snprintf(setter, sizeof setter, "Set%s", info.name + 2);
            SetMonotonic(this->*info.member, value, setter, static_cast<ServiceCounter>(i));
        } else {
            // Plain counters also accept a lower value than the current one. A field of 0xFFFFFFFF
            // reads as -1 and leaves the counter as it is.
            SetPlain(this->*info.member, value, static_cast<ServiceCounter>(i));
        }
    }
    // Means the record was read, not that a counter changed: equal, -1 and refused lower values
    // still end here.
    return 1;
}
