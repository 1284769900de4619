/*
 * Collects the statistics of one route, derives its real-time values and builds its interval and
 * daily records. AddToElement takes the events in: levels go straight to the interval data, today
 * counters to the current bucket of the ring. ComputeRealTimeValues derives the Half and To5
 * values from pairs of buckets, ConstructWZUDelta sends those that are due, and SelectNextHHBucket
 * closes the interval. The current, past, joined and daily data share one record builder,
 * ConstructWZUIntervalRecord. The client type decides how the data is prepared, so SetService
 * rebuilds data and buckets when it changes.
 */
#include "statistics/route/route_perform.h"

#include <cstdio>
#include <iterator>

#include "config/decoders/config_table_rows.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/queues/call_queue.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "statistics/perf/service_records.h"
#include "statistics/skill_group/skill_group_peripheral.h"

IMPLEMENT_STD_CLASS(RoutePerform, RoutePerformBase)

namespace {

bool TraceBit1() {
    return (LNQGetTraceMask() & 0x1) != 0;
}

// One Half or To5 value and the today counter it is derived from.
struct ValueSource {
    LongVariable RouteWZUData::*value;
    RouteCounter counter;
};

// ComputeHalfValues walks this table, so a Half member without a row here is not derived from a
// counter.
const ValueSource kHalfValues[] = {
    {&RouteWZUData::m_CallsOfferedHalf, kRouteCallsOfferedToday},
    {&RouteWZUData::m_CallsIncomingHalf, kRouteCallsIncomingToday},
    {&RouteWZUData::m_CallsHandledHalf, kRouteCallsHandledToday},
    {&RouteWZUData::m_CallsAbandQHalf, kRouteCallsAbandQToday},
    {&RouteWZUData::m_ServiceLevelCallsOfferedHalf, kRouteServiceLevelCallsOfferedToday},
    {&RouteWZUData::m_ServiceLevelCallsHalf, kRouteServiceLevelCallsToday},
    {&RouteWZUData::m_ServiceLevelAbandsHalf, kRouteServiceLevelAbandToday},
    {&RouteWZUData::m_CallsAnsweredHalf, kRouteCallsAnsweredToday},
    {&RouteWZUData::m_AnswerWaitTimeHalf, kRouteAnswerWaitTimeToday},
    {&RouteWZUData::m_DelayQTimeHalf, kRouteDelayQTimeToday},
    {&RouteWZUData::m_DelayQAbandTimeHalf, kRouteDelayQAbandTimeToday},
    {&RouteWZUData::m_CallsQHalf, kRouteCallsQToday},
    {&RouteWZUData::m_CallsHandleTimeHalf, kRouteCallsHandleTimeToday},
    {&RouteWZUData::m_CallsTalkTimeHalf, kRouteCallsTalkTimeToday},
    {&RouteWZUData::m_ShortCallsHalf, kRouteShortCallsToday},
    {&RouteWZUData::m_ShortCallsTimeHalf, kRouteShortCallsTimeToday},
    {&RouteWZUData::m_ForcedClosedCallsHalf, kRouteForcedClosedCallsToday},
    {&RouteWZUData::m_OverflowInHalf, kRouteOverflowInToday},
    {&RouteWZUData::m_OverflowOutHalf, kRouteOverflowOutToday},
    {&RouteWZUData::m_HoldTimeHalf, kRouteHoldTimeToday},
    {&RouteWZUData::m_BlindTransfersOutHalf, kRouteBlindTransfersOutToday},
    {&RouteWZUData::m_RedirectNoAnsCallsHalf, kRouteRedirectNoAnsCallsToday},
};

// The two tables do not mirror each other: calls that left the queue have only a To5 row, and the
// queue delay time has only a Half row.
const ValueSource kTo5Values[] = {
    {&RouteWZUData::m_CallsOfferedTo5, kRouteCallsOfferedToday},
    {&RouteWZUData::m_CallsHandledTo5, kRouteCallsHandledToday},
    {&RouteWZUData::m_CallsAbandQTo5, kRouteCallsAbandQToday},
    {&RouteWZUData::m_DelayQAbandTimeTo5, kRouteDelayQAbandTimeToday},
    {&RouteWZUData::m_AnswerWaitTimeTo5, kRouteAnswerWaitTimeToday},
    {&RouteWZUData::m_CallsTalkTimeTo5, kRouteCallsTalkTimeToday},
    {&RouteWZUData::m_CallsHandleTimeTo5, kRouteCallsHandleTimeToday},
    {&RouteWZUData::m_ServiceLevelCallsOfferedTo5, kRouteServiceLevelCallsOfferedToday},
    {&RouteWZUData::m_ServiceLevelCallsTo5, kRouteServiceLevelCallsToday},
    {&RouteWZUData::m_ServiceLevelAbandTo5, kRouteServiceLevelAbandToday},
    {&RouteWZUData::m_CallsLeftQTo5, kRouteCallsLeftQToday},
    {&RouteWZUData::m_CallsAnsweredTo5, kRouteCallsAnsweredToday},
    {&RouteWZUData::m_HoldTimeTo5, kRouteHoldTimeToday},
    {&RouteWZUData::m_RedirectNoAnsCallsTo5, kRouteRedirectNoAnsCallsToday},
};

// One element of the real-time route table: id, name, the value, every how many periods it is due, and
// whether it is written as a scaled percentage.
struct RealTimeElement {
    int32_t id;
    const char* name;
    LongVariable RouteWZUData::*value;
    // Tested against the current bucket number in ConstructWZUDelta: with 5, an element is due in
    // buckets 0, 5 and 10 but not in 7.
    int32_t every;
    bool percentage;
};

// The macro puts m_ in front of the member by token pasting, so the rows name the members without
// the prefix.
#define QVO_RT(id, name, member, every, pct) \
    { id, name, &RouteWZUData::m_##member, every, pct }
// The ids are written out because they do not follow the row position: they start at 2 and leave
// out 11.
const RealTimeElement kRealTimeElements[] = {
    QVO_RT(2, "RP_CALLS_IN_PROGRESS", CallsInProgress, 1, false),
    QVO_RT(3, "RP_CALLS_OFFERED_HALF", CallsOfferedHalf, 1, false),
    QVO_RT(4, "RP_CALLS_INCOMING_HALF", CallsIncomingHalf, 1, false),
    QVO_RT(5, "RP_CALLS_HANDLED_HALF", CallsHandledHalf, 1, false),
    QVO_RT(6, "RP_CALLS_ABAND_Q_HALF", CallsAbandQHalf, 1, false),
    QVO_RT(7, "RP_LONGEST_CALL_Q", LongestCallQ, 1, false),
    QVO_RT(8, "RP_AVG_DELAY_Q_ABAND_TO5", AvgDelayQAbandTo5, 1, false),
    QVO_RT(9, "RP_DELAY_Q_ABAND_TIME_TO5", DelayQAbandTimeTo5, 1, false),
    QVO_RT(10, "RP_CALLS_ABAND_Q_TO5", CallsAbandQTo5, 1, false),
    QVO_RT(12, "RP_AVG_SPEED_ANSWER_TO5", AvgSpeedAnswerTo5, 1, false),
    QVO_RT(13, "RP_ANSWER_WAIT_TIME_TO5", AnswerWaitTimeTo5, 1, false),
    QVO_RT(14, "RP_CALLS_OFFERED_TO5", CallsOfferedTo5, 1, false),
    QVO_RT(15, "RP_AVG_TALK_TIME_TO5", AvgTalkTimeTo5, 1, false),
    QVO_RT(16, "RP_TALK_TIME_TO5", CallsTalkTimeTo5, 1, false),
    QVO_RT(17, "RP_CALLS_HANDLED_TO5", CallsHandledTo5, 1, false),
    QVO_RT(18, "RP_AVG_HANDLE_TIME_TO5", AvgHandleTimeTo5, 1, false),
    QVO_RT(19, "RP_HANDLE_TIME_TO5", CallsHandleTimeTo5, 1, false),
    QVO_RT(20, "RP_CALLS_Q_NOW", CallsQNow, 1, false),
    QVO_RT(21, "RP_SERVICE_LEVEL_HALF", ServiceLevelHalf, 5, true),
    QVO_RT(22, "RP_SERVICE_LEVEL_TO5", ServiceLevelTo5, 1, true),
    QVO_RT(23, "RP_SERVICE_LEVEL_CALLS_HALF", ServiceLevelCallsHalf, 5, false),
    QVO_RT(24, "RP_SERVICE_LEVEL_CALLS_TO5", ServiceLevelCallsTo5, 1, false),
    QVO_RT(25, "RP_SERVICE_LEVEL_ABAND_HALF", ServiceLevelAbandsHalf, 5, false),
    QVO_RT(26, "RP_SERVICE_LEVEL_ABAND_TO5", ServiceLevelAbandTo5, 1, false),
    QVO_RT(27, "RP_AGENTS_TALKING", AgentsTalking, 1, false),
    QVO_RT(28, "RP_CALLS_LEFT_Q_TO5", CallsLeftQTo5, 1, false),
    QVO_RT(29, "RP_CALLS_ANSWERED_TO5", CallsAnsweredTo5, 1, false),
    QVO_RT(30, "RP_CALLS_ANSWERED_HALF", CallsAnsweredHalf, 1, false),
    QVO_RT(31, "RP_SERVICE_LEVEL_CALLS_OFFERED_HALF", ServiceLevelCallsOfferedHalf, 5, false),
    QVO_RT(32, "RP_SERVICE_LEVEL_CALLS_OFFERED_TO5", ServiceLevelCallsOfferedTo5, 1, false),
    QVO_RT(33, "RP_SERVICE_LEVEL_CALLS_Q_HELD", ServiceLevelCallsQHeld, 1, false),
    QVO_RT(34, "RP_AVG_DELAY_Q_NOW", AvgDelayQNow, 1, false),
    QVO_RT(35, "RP_CALLS_Q_NOW_TIME", CallsQNowTime, 1, false),
    QVO_RT(36, "RP_ANSWER_WAIT_TIME_HALF", AnswerWaitTimeHalf, 1, false),
    QVO_RT(37, "RP_HANDLE_TIME_HALF", CallsHandleTimeHalf, 1, false),
    QVO_RT(38, "RP_TALK_TIME_HALF", CallsTalkTimeHalf, 1, false),
    QVO_RT(39, "RP_OVERFLOW_IN_NOW", OverflowInNow, 1, false),
    QVO_RT(40, "RP_OVERFLOW_OUT_NOW", OverflowOutNow, 1, false),
    QVO_RT(41, "RP_HOLD_TIME_TO5", HoldTimeTo5, 1, false),
    QVO_RT(42, "RP_HOLD_TIME_HALF", HoldTimeHalf, 1, false),
    QVO_RT(43, "(unnamed element 43)", RedirectNoAnsCallsTo5, 5, false),
};
#undef QVO_RT

// Client types whose routes keep levels and maxima; their service levels and averages are not computed.
bool KeepsLevels(int32_t clientType) {
    // Type 30 is also what ClientType returns without a peripheral, so a route that has none yet
    // passes this test.
    return clientType == 13 || clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// A 16-bit average of the record: -1 when either operand is -1, 0 when either is 0, else the quotient held
// at 32767.
int16_t Average(int32_t numerator, int32_t denominator) {
    // The test for -1 comes before the one for 0, so an unset operand gives -1 even when the other
    // is 0. The test for 0 also keeps the division from a zero denominator. For example, 130 over
    // 40 gives 3, and 70000 over 2 is 35000 and is held at 32767.
    if (numerator == -1 || denominator == -1) return -1;
    if (numerator == 0 || denominator == 0) return 0;
    const int32_t quotient = numerator / denominator;
    if (quotient > 32767) return 32767;
    return static_cast<int16_t>(quotient);
}

void Store32(uint8_t* record, size_t offset, int32_t value) {
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}

std::string DateText(int32_t dateTime) {
    return FormatDOSDateTime(static_cast<uint32_t>(dateTime));
}

}  // namespace

// The traits are built on the first call and shared by the routes from then on.
const PerfRingTraits& RouteRingTraits() {
    static const PerfRingTraits traits{
        "RoutePerform", "m_RoutePerfBucket", "RouteID %d mismatch %d !.", true, true, true, nullptr};
    return traits;
}

// Most of these texts are format strings. Their placeholders must keep matching the arguments
// given where they are printed, in number, type and order.
const PerfIntervalTexts& RouteIntervalTexts() {
    static const PerfIntervalTexts texts{
        "m_RouteWZUData",
        "m_DailyRouteWZUData",
        "m_RestoreRouteWZUData",
        "m_SaveHHRouteWZUData",
        "Restore Data added to HH Data: Route %-4d HH %s (%d)",
        "HH Daily Data: Route %-4d Start %s Current %s HH %s (%d)",
        "Route Temp Data Restored (Route %-4d) -> RestoreDateTime %s",
        "Route Daily Data Restored (RouteID %-4d) -> %s to %s vs. Daily %s to %s Router Midnight %s",
        "Route Daily Data Added (RouteID %-4d) -> %s to %s vs. Daily %s to %s Router Midnight %s",
        "Route Daily Data Not Restored (RouteID %-4d) -> %s to %s vs. Daily %s to %s Router Midnight %s",
    };
    return texts;
}

RoutePerform::RoutePerform() = default;

// The data is prepared before the buckets are created, the same order SetService uses when it
// rebuilds them.
RoutePerform::RoutePerform(int32_t numBuckets, int32_t currentHHBucket, int32_t routeID,
                           int32_t serviceSkillTargetID)
    : RoutePerformBase(routeID), ring(*this, RouteRingTraits(), numBuckets, currentHHBucket) {
    m_ServiceSkillTargetID = serviceSkillTargetID;
    InitializeWZUData();
    ring.CreatePerfBuckets();
    MakeCallQueue();
}

// The queue is made by this class and must be destroyed by it. The service object is only looked
// up in the peripheral's tables, so it is left alone here.
RoutePerform::~RoutePerform() {
    if (m_CallQueue != nullptr) DestroyObject(m_CallQueue);
    m_CallQueue = nullptr;
}

void RoutePerform::DefineFields(int16_t version, int32_t withStatics) {
    RoutePerformBase::DefineFields(version, 0);
    if (version <= 0) return;
    ring.DescribeFields(*this);
    STD_FIELD(m_ServiceObject, FT_OBJECT_REF);
    STD_FIELD(m_LastHHUpdateFileTime, FT_TIME);
    interval.DescribeFields(*this);
    STD_FIELD(m_CallQueue, FT_OBJECT_REF);
    STD_FIELD(m_PeripheralCount, FT_LONG);
    STD_FIELD(m_Shared, FT_BOOL);
    STD_FIELD(m_Tracing, FT_LONG);
    STD_FIELD(m_Configured, FT_BOOL);
    (void)withStatics;
}

void RoutePerform::TransferComplete(int16_t version) {
    RoutePerformBase::TransferComplete(version);
    ring.RepairReceived();
}

// The peripheral of the service object comes first; m_ServicePeripheral is used only while no
// service object is known. The casts give null for an object of another class, so callers must
// test the result.
Peripheral* RoutePerform::GetPeripheral() const {
    if (m_ServiceObject != nullptr) return dynamic_cast<Peripheral*>(m_ServiceObject->GetPeripheral());
    return dynamic_cast<Peripheral*>(m_ServicePeripheral);
}

// The fallback 30 is a type that KeepsLevels accepts, so InitializeWZUData can prepare the levels
// before the peripheral is known.
int32_t RoutePerform::ClientType() const {
    Peripheral* peripheral = GetPeripheral();
    return peripheral != nullptr ? peripheral->GetClientType() : 30;
}

// Without a peripheral there is no local time to ask for, and the index is 0.
int32_t RoutePerform::LocalHalfHour() const {
    Peripheral* peripheral = GetPeripheral();
    return peripheral != nullptr ? GetSkillGroupPeripheral().GetPeriphHalfHour(*peripheral) : 0;
}

int32_t RoutePerform::GetServiceLevelThreshold() const {
    return m_ServiceObject != nullptr ? m_ServiceObject->GetServiceLevelThreshold() : 0;
}

// Without a service object type 1 applies, so a service level can still be computed.
int32_t RoutePerform::GetServiceLevelType() const {
    return m_ServiceObject != nullptr ? m_ServiceObject->GetServiceLevelType() : 1;
}

void RoutePerform::InitializeWZUData() {
    interval.Initialize();
    const int32_t clientType = ClientType();
    // For other client types the levels and the computed values stay as interval.Initialize left
    // them.
    if (!KeepsLevels(clientType)) {
        QVOTraceMessage(FAIL_MESSAGE, "RoutePerform::InitializeWZUData - Invalid client type specified %d.",
                        clientType);
        return;
    }
    RouteWZUData& data = *interval.GetData();
    // AddToElement moves these levels up and down by deltas, so they need a real 0 to start from.
    for (LongVariable* level :
         {&data.m_CallsInProgress, &data.m_CallsQNow, &data.m_CallsQNowTime, &data.m_ServiceLevelCallsQHeld,
          &data.m_AgentsTalking, &data.m_OverflowInNow, &data.m_OverflowOutNow})
        level->SetValue(0);
    // The two Raise methods only replace a maximum by a larger time, so 0 lets the first time
    // above it in.
    data.m_LongestCallAbandTime = 0;
    data.m_LongestCallDelayQTime = 0;
    // The mark -2 switches a computation off: UpdateQueueValues tests it for the delay average and
    // ComputeRealTimeValues for the two service levels, and neither overwrites it.
    for (LongVariable* computed :
         {&data.m_ServiceLevelHalf, &data.m_ServiceLevelTo5, &data.m_AvgDelayQNow, &data.m_AvgDelayQAbandTo5,
          &data.m_AvgSpeedAnswerTo5, &data.m_AvgTalkTimeTo5, &data.m_AvgHandleTimeTo5})
        computed->SetValue(-2);
}

// Calls held by an earlier queue are not carried over. The new queue is registered and given its
// pool before a call can be put into it.
void RoutePerform::MakeCallQueue() {
    if (m_CallQueue != nullptr) DestroyObject(m_CallQueue);
    m_CallQueue = new CallQueue();
    m_CallQueue->Register();
    m_CallQueue->CreatePool();
}

// ---- configuration ----

void RoutePerform::SetConfiguration(const config_rows_kq::RouteConfigRecord& record) {
    // A route id of -1 means none is known yet, so the first record is accepted whatever its id.
    // Later only records of the same route are; a mismatch changes nothing and does not set the
    // configured flag.
    if (m_RouteID != -1 && record.RouteID != m_RouteID) {
        QVOTraceMessage(FAIL_STATISTICS, "RoutePerform::SetConfiguration - RouteID %d mismatch %d!",
                        m_RouteID, record.RouteID);
        return;
    }
    RoutePerformBase::SetConfiguration(record);
    SetLastHHUpdateTime(static_cast<uint32_t>(record.LastHHUpdateTime));
    if (TraceBit1())
        LNQTraceMessage("RoutePerform::SetConfiguration - RouteID %d configured STType=%d STID=%d", m_RouteID,
                        m_SkillTargetType, m_SkillTargetID);
    SetConfigured(true);
}

void RoutePerform::SetService(PeripheralBase* peripheral, int32_t serviceSkillTargetID) {
    // The type must be read before the base class and the service object are updated, as both feed
    // GetPeripheral. Comparing it with the type afterwards shows whether a rebuild is needed.
    const int32_t clientType = ClientType();
    RoutePerformBase::SetService(peripheral, serviceSkillTargetID);
    auto* own = dynamic_cast<Peripheral*>(peripheral);
    // A null peripheral, or one of another class, leaves no service object; the threshold then
    // reads 0 and the service level type 1.
    m_ServiceObject = own != nullptr ? own->GetTables().FindService(serviceSkillTargetID) : nullptr;
    // The buckets and data are made for the peripheral's client type: a route created before its service
    // was known starts again for it.
    if (ClientType() != clientType) {
        // Rebuilding discards the counts collected so far, so it is done only when the type really
        // differs. The data is set up between deleting and creating the buckets.
        ring.DeletePerfBuckets();
        InitializeWZUData();
        ring.CreatePerfBuckets();
    }
}

void RoutePerform::SetConfigured(bool configured) {
    if (TraceBit1())
        LNQTraceMessage("RoutePerform::SetConfigured - Route ID %d ADDED to %s in the KQ configuration.",
                        m_RouteID, configured ? "CONFIGURED" : "NON CONFIGURED");
    m_Configured = configured ? 1 : 0;
}

// A date that cannot be converted is stored as 0, which Dump shows as "--".
void RoutePerform::SetLastHHUpdateTime(uint32_t dosDateTime) {
    uint64_t fileTime = 0;
    if (!platform::CalendarToFileTime(platform::UnpackDosDateTime(dosDateTime), &fileTime)) {
        if (TraceBit1())
            LNQTraceMessage("RoutePerform::SetConfiguration - Invalid LastHHUpdateTime specified 0x%x %d",
                            dosDateTime, m_RouteID);
        // Set again so that the stored value does not depend on what the failed conversion left in
        // the variable.
        fileTime = 0;
    }
    m_LastHHUpdateFileTime = fileTime;
}

void RoutePerform::AdjustPeripheralCount(int32_t delta) {
    m_PeripheralCount += delta;
    // The route counts as shared from the second peripheral on: a count of 1 gives 0, a count of 2
    // gives 1.
    m_Shared = m_PeripheralCount > 1 ? 1 : 0;
    if (m_PeripheralCount < 0)
        QVOTraceMessage(FAIL_STATISTICS,
                        "RoutePerform::AdjustPeripheralCount - RouteID %d PeripheralCount %d invalid!",
                        m_RouteID, m_PeripheralCount);
}

void RoutePerform::ResetPerfBuckets(PeripheralBase* /*peripheral*/) {
    // Buckets, data and queue start again together. If the queue were kept, it could still hold
    // calls that the levels set back to 0 no longer count.
    ring.ResetPerfBuckets();
    InitializeWZUData();
    MakeCallQueue();
}

// ---- elements ----

void RoutePerform::AddToElement(int32_t type, int32_t delta) {
    // Types 1, 12, 15, 20, 24 and 25 are levels that rise and fall, and they live in the interval
    // data. The other accepted types are today counters and go to the bucket open for writing.
    Route* bucket = ring.GetCurrentBucket(RoutePerfRing::kWrite);
    RouteWZUData* data = interval.GetData();
    auto addLevel = [&](LongVariable RouteWZUData::*member, const char* text) {
        if (data == nullptr) return;
        LongVariable& level = data->*member;
        level.Add(delta);
        // A level below 0 means that more was taken off than was added. It is traced and not
        // corrected; types 12 and 20 pass no text and stay silent.
        if (text != nullptr && level.GetLong() < 0) QVOTraceMessage(FAIL_STATISTICS, "%s", text);
    };
    switch (type) {
        case 1:
            addLevel(&RouteWZUData::m_CallsInProgress,
                     "RoutePerform::AddToCallsInProgress - CallsInProgress invalid!");
            return;
        case 12:
            addLevel(&RouteWZUData::m_CallsQNow, nullptr);
            return;
        case 15:
            addLevel(&RouteWZUData::m_AgentsTalking,
                     "RoutePerform::AddToAgentsTalking - AgentsTalking invalid!");
            return;
        case 20:
            addLevel(&RouteWZUData::m_ServiceLevelCallsQHeld, nullptr);
            return;
        case 24:
            addLevel(&RouteWZUData::m_OverflowInNow,
                     "RoutePerform::AddToOverflowInNow - OverflowInNow invalid!");
            return;
        case 25:
            addLevel(&RouteWZUData::m_OverflowOutNow,
                     "RoutePerform::AddToOverflowOutNow - OverflowOutNow invalid!");
            return;
        default:
            break;
    }
    // The starting value is only a placeholder, as the counter is used only after CounterOfElement
    // has filled it in.
    RouteCounter counter = kRouteCallsOfferedToday;
    // Type 7 is refused before the lookup, whatever CounterOfElement would say about it.
    if (type == 7 || !Route::CounterOfElement(type, &counter)) {
        QVOTraceMessage(FAIL_STATISTICS, "RoutePerform::AddToElement - Invalid elementType specified %d",
                        type);
        return;
    }
    // Type 30 is summed here and stored with Set, without going through Add. The unsigned addition
    // wraps instead of overflowing.
    if (type == 30) {
        bucket->Set(counter, static_cast<int32_t>(static_cast<uint32_t>(bucket->Get(counter)) +
                                                  static_cast<uint32_t>(delta)));
    } else {
        bucket->Add(counter, delta);
    }
}

// The result is -1 when the route has no interval data.
int32_t RoutePerform::GetLongestCallQ() {
    RouteWZUData* data = interval.GetData();
    return data != nullptr ? data->m_LongestCallQ.GetLong() : -1;
}

void RoutePerform::SetLongestCallQ(int32_t seconds) {
    if (RouteWZUData* data = interval.GetData()) data->m_LongestCallQ.SetValue(seconds);
}

void RoutePerform::RaiseLongestCallAbandTime(int32_t seconds) {
    RouteWZUData* data = interval.GetData();
    // Only a longer time replaces the maximum. It returns to 0 when ConstructWZUIntervalRecord is
    // called with resetMaxima, or when the data is initialized again.
    if (data != nullptr && seconds > data->m_LongestCallAbandTime) data->m_LongestCallAbandTime = seconds;
}

void RoutePerform::RaiseLongestCallDelayQTime(int32_t seconds) {
    RouteWZUData* data = interval.GetData();
    if (data != nullptr && seconds > data->m_LongestCallDelayQTime) data->m_LongestCallDelayQTime = seconds;
}

void RoutePerform::AddQueuedCall(StdObjectBase& call) {
    auto* queued = dynamic_cast<Call*>(&call);
    // An object that is not a Call is ignored, and in that case no queue is made for it.
    if (queued == nullptr) return;
    if (m_CallQueue == nullptr) MakeCallQueue();
    m_CallQueue->AddQueuedCall(queued);
}

int32_t RoutePerform::RemoveQueuedCall(int32_t callID) {
    // Without a queue there is nothing to remove, and the result is 0.
    return m_CallQueue != nullptr ? m_CallQueue->RemoveQueuedCall(callID) : 0;
}

// ---- real time ----

void RoutePerform::UpdateQueueValues(bool force) {
    RouteWZUData* data = interval.GetData();
    if (data == nullptr || m_CallQueue == nullptr) return;
    // The longest queue time is refreshed only when forced or while the queue answers 0 here. The
    // total queue time below is refreshed on each call.
    if (force || m_CallQueue->CheckLongestCallInQReportedOn() == 0) {
        data->m_LongestCallQ.ForceChanged();
        data->m_LongestCallQ.SetValue(m_CallQueue->GetLongestCallQueueTime());
    }
    data->m_CallsQNowTime.SetValue(m_CallQueue->GetTotalQueueTime());
    // The average is not kept when it holds -2; the total queue time has been updated by then.
    if (data->m_AvgDelayQNow.GetLong() == -2) return;
    const int32_t time = data->m_CallsQNowTime.GetLong();
    const int32_t calls = data->m_CallsQNow.GetLong();
    // An unknown operand gives an unknown average, and only then is 0 tested, which also prevents
    // a division by zero. For example, 95 seconds over 4 calls give 23.
    if (time == -1 || calls == -1) {
        data->m_AvgDelayQNow.SetValue(-1);
    } else if (time == 0 || calls == 0) {
        data->m_AvgDelayQNow.SetValue(0);
    } else {
        data->m_AvgDelayQNow.SetValue(time / calls);
    }
}

void RoutePerform::ComputeHalfValues(Route& cur, Route& hh) {
    RouteWZUData* data = interval.GetData();
    if (data == nullptr) return;
    // When HalfDifference returns false, the Half value keeps its earlier number. The same loop
    // serves the real-time path and the change of interval, so both follow one rule.
    for (const ValueSource& source : kHalfValues) {
        int32_t value = 0;
        if (HalfDifference(cur.Counter(source.counter), hh.Counter(source.counter), &value))
            (data->*source.value).SetValue(value);
    }
}

void RoutePerform::ComputeTo5Values(Route& cur, Route& cmp, Route& previous) {
    RouteWZUData* data = interval.GetData();
    if (data == nullptr) return;
    // The window holds the half-hour indexes of the two buckets and the peripheral's local one. It
    // is the same for each row, so it is built once before the loop.
    const To5Window window{cur.GetAbsoluteHalfHour(), cmp.GetAbsoluteHalfHour(), LocalHalfHour()};
    for (const ValueSource& source : kTo5Values) {
        int32_t value = 0;
        if (To5Difference(cur.Counter(source.counter), cmp.Counter(source.counter),
                          previous.Counter(source.counter), window, &value))
            (data->*source.value).SetValue(value);
    }
}

// The order matters: the service levels at the end are computed from the Half and To5 counts that
// the two calls before them have just refreshed.
void RoutePerform::ComputeRealTimeValues(bool force) {
    if (m_ServiceObject != nullptr) {
        // Without a service object the queue values are left as they are, but the values derived
        // from the buckets are still computed.
        UpdateQueueValues(force);
    } else if (TraceBit1()) {
        LNQTraceMessage("RoutePerform::ConstructWZUDelta - Can't find service perform object for route %d",
                        m_RouteID);
    }
    Route* cur = ring.GetCurrentBucket(RoutePerfRing::kRead);
    Route* hh = ring.GetCurrentHHBucket();
    Route* cmp = ring.GetCompareBucketTo5();
    ComputeHalfValues(*cur, *hh);
    ComputeTo5Values(*cur, *cmp, *ring.GetPreviousHHObject());
    RouteWZUData* data = interval.GetData();
    if (data == nullptr) return;
    const int32_t type = GetServiceLevelType();
    // Each level is computed from the counts of its own window, and a level holding -2 is left
    // alone.
    if (data->m_ServiceLevelTo5.GetLong() != -2)
        data->m_ServiceLevelTo5.SetValue(ComputeServiceLevel(data->m_ServiceLevelCallsOfferedTo5.GetLong(),
                                                             data->m_ServiceLevelAbandTo5.GetLong(),
                                                             data->m_ServiceLevelCallsTo5.GetLong(), type));
    if (data->m_ServiceLevelHalf.GetLong() != -2)
        data->m_ServiceLevelHalf.SetValue(ComputeServiceLevel(data->m_ServiceLevelCallsOfferedHalf.GetLong(),
                                                              data->m_ServiceLevelAbandsHalf.GetLong(),
                                                              data->m_ServiceLevelCallsHalf.GetLong(), type));
}

// Returns the number of elements written. The values are computed even when the service is not
// active; only the writing is skipped then.
int32_t RoutePerform::ConstructWZUDelta(WZUMsg& message, int32_t messageType, bool serviceActive) {
    // Message type 25 asks for the full set: it forces the longest queue time here and passes over
    // both the period test and the change test below.
    ComputeRealTimeValues(messageType == 25);
    int32_t written = 0;
    RouteWZUData* data = interval.GetData();
    const int32_t period = ring.GetCurrentPerfBucket();
    if (serviceActive && data != nullptr) {
        for (const RealTimeElement& element : kRealTimeElements) {
            LongVariable& value = data->*element.value;
            // An element with a period of 5 is skipped in bucket 7, since 7 % 5 is 2, and goes out
            // in bucket 10 if it has changed. A skipped element does not reach UpdateCompareValue,
            // so its compare value stays the one of the last sending.
            if (messageType != 25 && (period % element.every != 0 || value.IsChanged() == 0)) continue;
            if (m_Tracing != 0)
                LNQTraceMessage("RouteTable(%8d) %s=%d (%d)", m_RouteID, element.name, value.GetLong(),
                                value.GetCompare());
            if (element.percentage) {
                message.QuickAddUpdateRecordScaledPercentageElement(kRouteTable, m_RouteID, element.id,
                                                                    value.GetLong());
            } else {
                message.QuickAddUpdateRecordIntegerElement(kRouteTable, m_RouteID, element.id,
                                                           value.GetLong());
            }
            // This must follow the trace above, which still shows the old compare value next to
            // the new one.
            value.UpdateCompareValue();
            ++written;
        }
    }
    // The pending bit is cleared even when no element was written. The mask leaves the other
    // status bits of the bucket as they are.
    ring.GetCurrentBucket(RoutePerfRing::kRead)->m_Status &= ~Route::kDeltaPending;
    return written;
}

// ---- half hours ----

void RoutePerform::SelectNextHHBucket(int32_t hhBucket, int32_t localHalfHour, uint32_t dateTime) {
    // The ring receives ComputeHalfValues as a callback, so the Half values can be brought up to
    // date from the buckets it chooses before CloseInterval takes over the data.
    const RoutePerfRing::IntervalChange change = ring.SelectNextHHBucket(
        hhBucket, localHalfHour, [this](Route& cur, Route& hh) { ComputeHalfValues(cur, hh); });
    // Other answers from the ring leave the interval data open.
    if (change != RoutePerfRing::kClosed) return;
    interval.CloseInterval(dateTime, 30);
}

int32_t RoutePerform::ComputeServiceLevel(int32_t offered, int32_t abandoned, int32_t calls,
                                          int32_t type) const {
    int32_t level = 0;
    // A false result means the type is unknown. The level is then 0 after a trace, so the caller
    // cannot tell it from a real level of 0.
    if (service_records::ServiceLevelPerMille(offered, abandoned, calls, type, &level)) return level;
    LNQTraceMessage("RoutePerform::ComputeServiceLevel - Invalid serviceLevelType %d specified for Route %d.",
                    type, m_RouteID);
    return 0;
}

// The record must hold RouteWZUData::kIntervalRecordSize bytes. The data need not be the current
// interval: callers also pass joined, past and daily objects. The route id, the service level type
// and the peripheral's setting come from this route at the time of writing.
int32_t RoutePerform::ConstructWZUIntervalRecord(RouteWZUData& data, uint8_t* record, bool resetMaxima) {
    auto value = [](LongVariable& variable) { return variable.GetLong(); };
    int32_t offered = value(data.m_CallsOfferedHalf);
    Peripheral* peripheral = GetPeripheral();
    QTFCtrlBlock* qtf = peripheral != nullptr ? call_env::QtfBlockOf(peripheral) : nullptr;
    // With this setting the offered calls are the sum of the completed ones, and unset parts are
    // left out. For example, 40 handled, 5 abandoned, 2 short and -1 overflowed out give 47, not
    // 46.
    if (qtf != nullptr && qtf->GetCallsOfferedSumOfCompleted() != 0) {
        offered = 0;
        for (LongVariable* part : {&data.m_CallsHandledHalf, &data.m_CallsAbandQHalf, &data.m_ShortCallsHalf,
                                   &data.m_OverflowOutHalf})
            if (part->GetLong() > 0)
                offered = static_cast<int32_t>(static_cast<uint32_t>(offered) +
                                               static_cast<uint32_t>(part->GetLong()));
    }
    Store32(record, 0, m_RouteID);
    // Each negative mark is written as -1, so a -2 for "not kept" does not reach this word or the
    // next one.
    Store32(record, 4, offered < 0 ? -1 : offered);
    const int32_t incoming = value(data.m_CallsIncomingHalf);
    Store32(record, 8, incoming < 0 ? -1 : incoming);
    int32_t count = 0;
    const RouteWZUData::MemberInfo* members = RouteWZUData::Members(&count);
    for (int32_t i = 0; i < count; ++i) {
        const size_t offset = static_cast<size_t>(members[i].recordOffset);
        // The words up to offset 8 have been written above by their own rules and must not be
        // overwritten. The signed offset is tested, so a negative one writes nothing. The other
        // members are stored as they are, negative marks included.
        if (members[i].recordOffset > 8) Store32(record, offset, value(data.*members[i].variable));
    }
    Store32(record, 60, data.m_LongestCallAbandTime);
    Store32(record, 64, data.m_LongestCallDelayQTime);
    // These averages take two bytes each, from offset 68 to 77, so an unknown average is stored as
    // 0xFFFF.
    const auto average = [&](size_t offset, LongVariable& numerator, LongVariable& denominator) {
        platform::StoreU16(record + offset,
                           static_cast<uint16_t>(Average(numerator.GetLong(), denominator.GetLong())));
    };
    average(68, data.m_DelayQTimeHalf, data.m_CallsQHalf);
    average(70, data.m_DelayQAbandTimeHalf, data.m_CallsAbandQHalf);
    average(72, data.m_AnswerWaitTimeHalf, data.m_CallsAnsweredHalf);
    average(74, data.m_CallsHandleTimeHalf, data.m_CallsHandledHalf);
    average(76, data.m_CallsTalkTimeHalf, data.m_CallsHandledHalf);
    const int32_t type = GetServiceLevelType();
    // The level is computed from the counts in the data passed in, so the record gets one even
    // when m_ServiceLevelHalf holds -2. The word begins directly after the last average and is not
    // aligned to four bytes, hence the store through a byte pointer.
    Store32(
        record, 78,
        ComputeServiceLevel(value(data.m_ServiceLevelCallsOfferedHalf), value(data.m_ServiceLevelAbandsHalf),
                            value(data.m_ServiceLevelCallsHalf), type));
    Store32(record, 114, type);
    // The maxima may be cleared only after they have been stored at offsets 60 and 64. Callers
    // that write a copy while counting goes on pass false.
    if (resetMaxima) {
        data.m_LongestCallAbandTime = 0;
        data.m_LongestCallDelayQTime = 0;
    }
    return 1;
}

void RoutePerform::ConstructWZUIntervalRecord(uint8_t* record) {
    // Without interval data the caller's buffer is left untouched. This form clears the maxima of
    // the current interval, so calling it twice gives 0 for them the second time unless new times
    // came in between.
    if (RouteWZUData* data = interval.GetData()) ConstructWZUIntervalRecord(*data, record, true);
}

void RoutePerform::ReadWZUIntervalRecord(RouteWZUData& data, const uint8_t* record) {
    data.RestoreFromIntervalRecord(record, RouteWZUData::kIntervalRecordSize);
}

// ---- temporary and daily data ----

int32_t RoutePerform::WriteTempFile(StatisticsTempFile& file, uint32_t halfHourDateTime) {
    const auto h = static_cast<int32_t>(halfHourDateTime);
    // The first half hour written becomes the start of the daily range; later calls find it set
    // and leave it.
    if (interval.GetDailyStartTime() == -1) interval.SetDailyStartTime(h);
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    const bool traceMissing = global != nullptr && global->GetTraceMissingData() != 0;
    const bool traceDaily = global != nullptr && global->GetTraceDailyData() != 0;
    if (m_Tracing != 0 && traceMissing)
        LNQTraceMessage(
            "Route Temp Date Time (RouteID %-4d) -> RestoreDateTime %s, Current Half Hour DateTime %s",
            m_RouteID, DateText(interval.GetRestoreDateTime()).c_str(), DateText(h).c_str());
    uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
    RouteWZUData* current = interval.GetData();
    RouteWZUData* restored = interval.GetRestoreData();
    if (current == nullptr) return 1;
    // When the restored data belongs to the half hour being written, the record must cover both
    // parts. They are joined in a local object, so neither source changes and the next write does
    // not add the restored counts again.
    if (restored != nullptr && interval.GetRestoreDateTime() == h) {
        RouteWZUData joined;
        joined.Accumulate(*restored, false);
        joined.Accumulate(*current, true);
        ConstructWZUIntervalRecord(joined, record, false);
    } else {
        ConstructWZUIntervalRecord(*current, record, false);
    }
    file.WriteRecord(record, sizeof record, h);
    if (m_Tracing != 0 && traceDaily)
        LNQTraceMessage(
            "Route Daily Date Time (RouteID %-4d) -> Daily Start DateTime %s, Daily Current DateTime %s",
            m_RouteID, DateText(interval.GetDailyStartTime()).c_str(),
            DateText(interval.GetDailyCurrentTime()).c_str());
    // The daily record always follows, so that the file keeps its pairs and the next object appends;
    // a route without daily data writes one of no values (its daily current time is none).
    RouteWZUData none;
    RouteWZUData* daily = interval.GetDailyData();
    ConstructWZUIntervalRecord(daily != nullptr ? *daily : none, record, false);
    // The change has to fall between the two writes: the first record uses the mode the file came
    // with, and without the change the daily record would be written in mode 1 as well.
    if (file.GetWriteMode() == 1) file.SetWriteMode(2);
    file.WriteRecord(record, sizeof record, interval.GetDailyCurrentTime());
    return 1;
}

void RoutePerform::RestoreTmpData(uint32_t dateTime, const uint8_t* record) {
    interval.RestoreTmpData(dateTime, record, RouteWZUData::kIntervalRecordSize);
}

void RoutePerform::RestoreDailyData(uint32_t dateTime, const uint8_t* record) {
    const int32_t current = interval.GetDailyCurrentTime();
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    const bool trace = global != nullptr && global->GetTraceDailyData() != 0;
    const std::string midnight =
        DateText(static_cast<int32_t>(GetDailyDataCalendar().RouterMidnightDateTime()));
    // The comparison is unsigned because packed DOS dates from 2044 on have the top bit set and
    // would look negative. The mark -1 is tested first, as it would otherwise be the largest value
    // and refuse each record.
    const bool later = current == -1 || dateTime > static_cast<uint32_t>(current);
    if (dateTime != DailyDataCalendar::kNone && later && interval.GetDailyData() != nullptr) {
        interval.GetDailyData()->RestoreFromIntervalRecord(record, RouteWZUData::kIntervalRecordSize);
        // The daily time moves along with the data, so a record of the same or an earlier time
        // that comes later is refused.
        interval.SetDailyCurrentTime(static_cast<int32_t>(dateTime));
        if (trace)
            LNQTraceMessage(
                "Route Daily Data Restored (RouteID %-4d) -> Restored Data Time %s vs. Current Daily Date "
                "Time %s "
                "Router Midnight %s",
                m_RouteID, DateText(static_cast<int32_t>(dateTime)).c_str(), DateText(current).c_str(),
                midnight.c_str());
        return;
    }
    if (trace)
        LNQTraceMessage(
            "Route Daily Data Not Restored (RouteID %-4d) -> Restored Data Time %s vs. Current Daily Date "
            "Time %s "
            "Router Midnight %s",
            m_RouteID, DateText(static_cast<int32_t>(dateTime)).c_str(), DateText(current).c_str(),
            midnight.c_str());
}

// Hands out the past interval once: it is discarded after the record is built. When there is none,
// the result is false and the buffer is untouched.
bool RoutePerform::TakePastHHRecord(uint8_t* record) {
    RouteWZUData* data = interval.GetPastRecordData();
    if (data == nullptr) return false;
    ConstructWZUIntervalRecord(*data, record, false);
    interval.DiscardPastRecord();
    return true;
}

bool RoutePerform::BuildDailyRecord(uint8_t* record, uint32_t* dailyCurrentTime) {
    RouteWZUData* daily = interval.GetDailyData();
    // Daily data without a current time counts as no data. Both outputs are written only when the
    // result is true.
    if (daily == nullptr || interval.GetDailyCurrentTime() == -1) return false;
    ConstructWZUIntervalRecord(*daily, record, false);
    *dailyCurrentTime = static_cast<uint32_t>(interval.GetDailyCurrentTime());
    return true;
}

// ---- admin listing ----

void RoutePerform::DumpHeader(std::string& text) {
    // The column titles are lined up by hand with the widths in Dump, so the two must be changed
    // together.
    text +=
        " RouteID   SkTgtID   SkTgtTyp  ServiceSkTgID ServicePeriph# LastHHU         PeriphCount Shared "
        "Tracing SLTresh SLType Configured\n";
}

void RoutePerform::Dump(std::string& text) {
    const std::string last = m_LastHHUpdateFileTime == 0 ? "--" : FormatFileTimeText(m_LastHHUpdateFileTime);
    char line[256];
    // The size limit cuts a line that would be too long for the buffer. Without a service object
    // the peripheral number is shown as -1.
    std::snprintf(line, sizeof line,
                  "%8d  %8d  %8d  %8d      %8d        %14s %8d      %2d     %2d    %4d    %4d         %1c\n",
                  m_RouteID, m_SkillTargetID, m_SkillTargetType, m_ServiceSkillTargetID,
                  m_ServiceObject != nullptr ? m_ServiceObject->GetPeripheralNumber() : -1, last.c_str(),
                  m_PeripheralCount, m_Shared, m_Tracing, GetServiceLevelThreshold(), GetServiceLevelType(),
                  m_Configured != 0 ? 'Y' : 'N');
    text += line;
}
