/*
 * Keeps a route's today counters in one array indexed by RouteCounter, with a table that ties each
 * index to its described name and route element number. The constructor sets the counters to -1
 * and Initialize moves those a client type keeps to 0. From then on Add, Set and ResetDay change
 * them and raise the status bits, while CopyCounters takes over values without raising any.
 */
#include "model/peripheral/tables/route_counters.h"

#include "foundation/ctrl_trace/ctrl_trace.h"

IMPLEMENT_STD_CLASS(Route, StdObject)

namespace {

// Entry i describes RouteCounter i, so the table and the enum must change together. Element 18,
// for example, is found at index 5, kRouteCallsQToday.
const Route::CounterInfo kCounters[kRouteCounterCount] = {
    {"m_CallsOfferedToday", 2},        {"m_CallsIncomingToday", 3},
    {"m_CallsHandledToday", 4},        {"m_CallsAbandQToday", 5},
    {"m_DelayQTimeToday", 6},          {"m_CallsQToday", 18},
    {"m_DelayQAbandTimeToday", 8},     {"m_AnswerWaitTimeToday", 9},
    {"m_CallsAnsweredToday", 17},      {"m_CallsTalkTimeToday", 10},
    {"m_CallsHandleTimeToday", 11},    {"m_CallsLeftQToday", 16},
    {"m_ShortCallsToday", 21},         {"m_ShortCallsTimeToday", 23},
    {"m_ForcedClosedCallsToday", 22},  {"m_OverflowInToday", 26},
    {"m_OverflowOutToday", 27},        {"m_ServiceLevelCallsOfferedToday", 19},
    {"m_ServiceLevelCallsToday", 13},  {"m_ServiceLevelAbandToday", 14},
    {"m_HoldTimeToday", 28},           {"m_BlindTransfersOutToday", 29},
    {"m_RedirectNoAnsCallsToday", 30},
};

// Client type 6 keeps neither handle time nor overflow.
bool KeptForType6(int32_t counter) {
    return counter != kRouteCallsHandleTimeToday && counter != kRouteOverflowInToday &&
           counter != kRouteOverflowOutToday;
}

}  // namespace

const Route::CounterInfo* Route::Counters() {
    return kCounters;
}

bool Route::CounterOfElement(int32_t element, RouteCounter* counter) {
    // When no entry matches, the caller's counter is left as it was.
    for (int32_t i = 0; i < kRouteCounterCount; ++i) {
        if (kCounters[i].element == element) {
            *counter = static_cast<RouteCounter>(i);
            return true;
        }
    }
    return false;
}

const char* Route::TraceName(RouteCounter counter) {
    // Skips "m_", which each name in the table starts with.
    return kCounters[counter].name + 2;
}

Route::Route(int32_t routeID) : m_RouteID(routeID) {
    // The member initialiser gives zeros, which would mean "kept", so -1 is written here.
    for (int32_t& value : m_Counters) value = -1;
    m_Configured = routeID != -1 ? 1 : 0;
}

void Route::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_AbsoluteHalfHour, FT_LONG);
    // Indices 0 to 19 are described here and 20 to 22 only after the four status fields, so a new
    // counter's place in the enum also decides where it is described.
    for (int32_t i = kRouteCallsOfferedToday; i <= kRouteServiceLevelAbandToday; ++i)
        AddField(&m_Counters[i], FT_LONG, 4, kCounters[i].name);
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_LastMissingReportTime, FT_LONG);
    for (int32_t i = kRouteHoldTimeToday; i < kRouteCounterCount; ++i)
        AddField(&m_Counters[i], FT_LONG, 4, kCounters[i].name);
    (void)withStatics;
}

void Route::Initialize(int32_t clientType) {
    switch (clientType) {
        case 1:
        case 4:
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
        case 48:
        case 49:
        case 50:
        case 51:
        case 52:
        case 54:
        case 55:
            for (int32_t& value : m_Counters) value = 0;
            return;
        case 6:
            // On a fresh route 20 of the 23 counters become 0 and the other three stay at -1.
            for (int32_t i = 0; i < kRouteCounterCount; ++i)
                if (KeptForType6(i)) m_Counters[i] = 0;
            return;
        // These types are known but keep none of the counters, so nothing changes and nothing is
        // traced.
        case 9:
        case 15:
        case 24:
            return;
        default:
            QVOTraceMessage(FAIL_MESSAGE, "Route::Initialize - Invalid client type specified %d.",
                            clientType);
            return;
    }
}

void Route::Add(RouteCounter counter, int32_t delta) {
    if (delta == 0) return;
    int32_t& value = m_Counters[counter];
    // The sum is taken unsigned, so an overflow wraps instead of being undefined.
    value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
    m_Status |= kModified | kDeltaPending;
}

void Route::Set(RouteCounter counter, int32_t value) {
    // Returning early also keeps the status bits down when nothing changed.
    if (value == -1 || value == m_Counters[counter]) return;
    m_Counters[counter] = value;
    m_Status |= kModified | kDeltaPending;
}

void Route::ResetDay() {
    for (int32_t& value : m_Counters)
        if (value > 0) value = 0;
    m_Status |= kModified | kDeltaPending;
}

void Route::CopyCounters(const Route& source) {
    m_RouteID = source.m_RouteID;
    m_AbsoluteHalfHour = source.m_AbsoluteHalfHour;
    for (int32_t i = 0; i < kRouteCounterCount; ++i) m_Counters[i] = source.m_Counters[i];
}
