/*
 * Keeps what one peripheral reports about a route: its current levels, the image of its today
 * counters in an owned Route, and the service the route belongs to. A report is compared with the
 * stored value and the difference goes to the route statistics, which other peripherals may share,
 * so unbinding or resetting first takes this peripheral's levels back out. Configuration rows find
 * the object in the peripheral's tables, create it on the first add and only mark it unconfigured
 * on removal. Without statistics the local values are still kept.
 */
#include "model/peripheral/tables/route_periph.h"

#include <cstdint>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_table_rows.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/route_counters.h"
#include "model/peripheral/tables/service_perform.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(RoutePeriph, StdObject)

namespace {

// The record offsets of the route elements 1 to 30 (-1: not in the record).
constexpr int32_t kRecordOffsets[Route::kMaxElement + 1] = {
    -1, 32, 36, 40,  44,  48, 52, 132, 60,  64,  72, 76,  128, 116, 120, 124,
    80, 68, 56, 112, 136, 84, 92, 88,  144, 148, 96, 100, -1,  -1,  -1,
};
// The half-hour number is the word just before element 1 at offset 32.
constexpr size_t kHalfHourOffset = 28;

// The offset must be a real one; an element that is not in the record (-1) would read before its
// start.
int32_t Word(const uint8_t* record, int32_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

bool TraceBit1() {
    return (LNQGetTraceMask() & 0x1) != 0;
}

}  // namespace

// Gives -1 both for a type outside 1 to 30 and for 28 to 30, which the record lacks; type 7, for
// example, gives 132.
int32_t RoutePeriph::ElementRecordOffset(int32_t type) {
    return type >= 1 && type <= Route::kMaxElement ? kRecordOffsets[type] : -1;
}

// The new object is neither filed nor bound; the creator does both, as ApplyRouteRow shows.
// ClientType reads m_Peripheral, which the initialiser list has already set.
RoutePeriph::RoutePeriph(int32_t routeID, PeripheralBase* peripheral, RoutePerformBase* routePerform)
    : m_RouteID(routeID), m_Peripheral(peripheral), m_RoutePerform(routePerform) {
    m_Route = new Route(routeID);
    m_Route->Register();
    m_Route->Initialize(ClientType());
}

// Destroys the owned Route but does not unbind: levels still counted in the statistics stay there
// unless Unbind ran before.
RoutePeriph::~RoutePeriph() {
    if (m_Route != nullptr) DestroyObject(m_Route);
    m_Route = nullptr;
}

void RoutePeriph::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_SkillTargetType, FT_LONG);
    STD_FIELD(m_ServiceObject, FT_OBJECT_REF);
    STD_FIELD(m_ServiceSkillTargetID, FT_LONG);
    STD_FIELD(m_ServicePeripheralNumber, FT_LONG);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_RoutePerform, FT_OBJECT_REF);
    STD_FIELD(m_Route, FT_OBJECT_REF);
    STD_FIELD(m_CallsInProgress, FT_LONG);
    STD_FIELD(m_LongestCallQ, FT_LONG);
    STD_FIELD(m_CallsQNow, FT_LONG);
    STD_FIELD(m_AgentsTalking, FT_LONG);
    STD_FIELD(m_OverflowInNow, FT_LONG);
    STD_FIELD(m_OverflowOutNow, FT_LONG);
    STD_FIELD(m_ServiceLevelCallsQHeld, FT_LONG);
    STD_FIELD(m_Tracing, FT_LONG);
    STD_FIELD(m_Configured, FT_BOOL);
    STD_FIELD(m_Default, FT_LONG);
    STD_FIELD(m_Bound, FT_LONG);
    (void)withStatics;
}

void RoutePeriph::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The link is not among the described fields, so it is cleared before the object is filed in
    // the tables here.
    m_Link.Reset();
    // Without a peripheral there are no tables to look up, so the object stays unfiled.
    if (m_Peripheral == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "RoutePeriph::TransferComplete - invalid state transfer!");
        return;
    }
    if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(*m_Peripheral))
        tables->HashInRoute(this);
}

int32_t RoutePeriph::ClientType() const {
    // Without a peripheral the type counts as 30, for which Route::Initialize keeps every counter.
    return m_Peripheral != nullptr ? m_Peripheral->GetClientType() : 30;
}

RouteStatistics* RoutePeriph::Statistics() const {
    // Gives null both when there is no perform object and when it is not a RouteStatistics, so
    // callers test the result before use.
    return dynamic_cast<RouteStatistics*>(m_RoutePerform);
}

void RoutePeriph::SetLastHHUpdateTime(uint32_t dosDateTime) {
    RouteStatistics* statistics = Statistics();
    // Statistics that are shared do not take the time from a single peripheral.
    if (statistics != nullptr && !statistics->IsShared()) statistics->SetLastHHUpdateTime(dosDateTime);
}

void RoutePeriph::SetConfigured(bool configured) {
    m_Configured = configured ? 1 : 0;
    if (TraceBit1())
        LNQTraceMessage("RoutePeriph::SetConfigured - Route ID %d ADDED to %s in the KQ configuration.",
                        m_RouteID, configured ? "CONFIGURED" : "NON CONFIGURED");
}

void RoutePeriph::SetConfiguration(const config_rows_kq::RouteConfigRecord& record,
                                   RoutePerformBase* routePerform) {
    // A row for another route is refused before any field changes.
    if (record.RouteID != m_RouteID) {
        QVOTraceMessage(FAIL_CONFIG, "RoutePeriph::SetConfiguration - RouteID %d mismatch %d!", m_RouteID,
                        record.RouteID);
        return;
    }
    // A null routePerform keeps the present one.
    if (routePerform != nullptr && routePerform != m_RoutePerform) {
        const bool bound = m_Bound != 0;
        // Unbind must run while m_RoutePerform still points to the old statistics, so that they
        // lose this peripheral's levels and its count. With 3 calls in queue, the old statistics
        // lose 3, the local level becomes 0, and the next report of 3 adds 3 to the new ones.
        if (bound) Unbind();
        m_RoutePerform = routePerform;
        if (bound) Bind();
    }
    m_SkillTargetID = record.SkillTargetID;
    m_SkillTargetType = record.SkillTargetType;
    m_ServiceSkillTargetID = record.ServiceSkillTargetID;
    PeripheralTables* tables =
        m_Peripheral != nullptr ? GetPeripheralTablesOwner().TablesOf(*m_Peripheral) : nullptr;
    // The service is looked up among those filed at this moment and the pointer is kept; with no
    // match the number becomes -1.
    m_ServiceObject = tables != nullptr ? tables->FindService(m_ServiceSkillTargetID) : nullptr;
    m_ServicePeripheralNumber = m_ServiceObject != nullptr ? m_ServiceObject->GetPeripheralNumber() : -1;
    // Target type 4 may lack a service without an event. Even when the event is reported, the
    // route still ends up configured.
    if (m_ServiceObject == nullptr && m_SkillTargetType != 4) {
        LNQ::ReportEventI4(kEventRouteServiceMissing, 0, 0, m_RouteID, m_SkillTargetType,
                           m_ServicePeripheralNumber, m_SkillTargetID);
    } else if (TraceBit1()) {
        LNQTraceMessage("RoutePeriph::SetConfiguration - RouteID %d configured Service=%d STType=%d STID=%d",
                        m_RouteID, m_ServicePeripheralNumber, m_SkillTargetType, m_SkillTargetID);
        LNQTraceMessage("%55sServiceObj=0x%x", "",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_ServiceObject)));
    }
    SetConfigured(true);
}

// Levels live in members of their own, because they rise and fall and are withdrawn on unbind,
// while the today counters live in m_Route. Type 7 gets null too: it is a maximum, not a sum, and
// is handled apart.
int32_t* RoutePeriph::LevelOf(int32_t type) {
    switch (type) {
        case 1:
            return &m_CallsInProgress;
        case 12:
            return &m_CallsQNow;
        case 15:
            return &m_AgentsTalking;
        case 20:
            return &m_ServiceLevelCallsQHeld;
        case 24:
            return &m_OverflowInNow;
        case 25:
            return &m_OverflowOutNow;
        default:
            return nullptr;
    }
}

void RoutePeriph::AddToElement(int32_t type, int32_t delta) {
    RouteStatistics* statistics = Statistics();
    // The start value is only a placeholder; CounterOfElement overwrites it whenever it returns
    // true.
    RouteCounter counter = kRouteCallsOfferedToday;
    // A level not reported yet (-1) counts as 0, so a delta of 2 gives 2 and not 1.
    if (int32_t* level = LevelOf(type)) {
        *level = static_cast<int32_t>(static_cast<uint32_t>(*level < 0 ? 0 : *level) +
                                      static_cast<uint32_t>(delta));
    } else if (type >= 28 && type <= 30 && m_Route != nullptr && Route::CounterOfElement(type, &counter)) {
        // These three elements are stored through Set, which ignores a sum of -1, whereas the
        // other counters go through Add.
        m_Route->Set(counter, static_cast<int32_t>(static_cast<uint32_t>(m_Route->Get(counter)) +
                                                   static_cast<uint32_t>(delta)));
    } else if (m_Route != nullptr && Route::CounterOfElement(type, &counter)) {
        m_Route->Add(counter, delta);
    } else {
        QVOTraceMessage(FAIL_STATISTICS, "RoutePeriph::AddToElement - Invalid elementType specified %d",
                        type);
    }
    // The statistics get the delta itself, not the new local value, as they may hold the sum of
    // several peripherals.
    if (statistics != nullptr) statistics->AddToElement(type, delta);
}

void RoutePeriph::SetElement(int32_t type, int32_t value) {
    // A negative value means nothing was reported, so the stored value stays.
    if (value < 0) return;
    RouteStatistics* statistics = Statistics();
    if (int32_t* level = LevelOf(type)) {
        if (*level == value) return;
        // The old level is saved before it is overwritten, since the statistics need the
        // difference: 5 to 3 passes on -2. A fall is normal for a level, unlike for a today
        // counter.
        const int32_t old = *level;
        *level = value;
        // A level not reported before (-1) counts in full, as its withdrawal will.
        if (statistics != nullptr) statistics->AddToElement(type, old >= 0 ? value - old : value);
        return;
    }
    if (type == 7) {
        m_LongestCallQ = value;
        // The statistics keep the longest wait of all reports, so a report only raises it: with 40
        // there, a report of 25 is stored here and leaves the 40.
        if (statistics != nullptr && statistics->GetLongestCallQ() < value)
            statistics->SetLongestCallQ(value);
        return;
    }
    RouteCounter counter = kRouteCallsOfferedToday;
    if (m_Route == nullptr || !Route::CounterOfElement(type, &counter)) {
        QVOTraceMessage(FAIL_STATISTICS, "RoutePeriph::SetElement - Invalid elementType specified %d", type);
        return;
    }
    const int32_t old = m_Route->Get(counter);
    if (old == value) return;
    int32_t delta = 0;
    // A counter still at -1 takes its first value as a starting point without adding it: -1 to 120
    // passes on 0, then 123 passes on 3.
    if (old >= 0) {
        delta = value - old;
        // Today counters only grow within a day, so a fall is traced and passed on as 0. The lower
        // value is stored all the same and becomes the new base: 50 to 10 adds 0, then 12 adds 2.
        if (delta < 0) {
            LNQTraceMessage("Periph %d Route %d: Invalid delta %d, (%s: %d -> %d, HH %d)",
                            m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1, m_RouteID, delta,
                            Route::TraceName(counter), old, value, m_Route->GetAbsoluteHalfHour());
            delta = 0;
        }
    }
    m_Route->Set(counter, value);
    if (statistics != nullptr) statistics->AddToElement(type, delta);
}

// A result of -1 can also be a valid element that has no value yet; only an invalid type is
// traced.
int32_t RoutePeriph::GetElement(int32_t type) {
    if (type == 7) return m_LongestCallQ;
    if (int32_t* level = LevelOf(type)) return *level;
    RouteCounter counter = kRouteCallsOfferedToday;
    if (m_Route != nullptr && Route::CounterOfElement(type, &counter)) return m_Route->Get(counter);
    QVOTraceMessage(FAIL_STATISTICS, "RoutePeriph::GetElement - Invalid elementType specified %d", type);
    return -1;
}

// The record must hold at least 152 bytes, as the last word read is element 25 at offset 148.
void RoutePeriph::UpdateFromRouteTable(const uint8_t* record) {
    if (m_Route == nullptr) return;
    const int32_t halfHour = Word(record, kHalfHourOffset);
    if (halfHour != m_Route->GetAbsoluteHalfHour()) {
        // Half-hour 0 starts a new day, and the counters must be cleared before the new values are
        // compared: 500 becomes 0 and a report of 3 adds 3, where 3 against 500 would be dropped
        // as an invalid delta. This happens only when the number changes; clearing on each record
        // of half-hour 0 would add the same 3 again.
        if (halfHour == 0) m_Route->ResetDay();
        m_Route->SetAbsoluteHalfHour(halfHour);
    }
    // Types 1 to 27 all have an offset in the record.
    for (int32_t type = 1; type <= 27; ++type) SetElement(type, Word(record, kRecordOffsets[type]));
}

// Takes back levels only; the today counters already added to the statistics are past events and
// stay there.
void RoutePeriph::RemoveContributions() {
    RouteStatistics* statistics = Statistics();
    for (int32_t type : {1, 12, 15, 20, 24, 25}) {
        int32_t* level = LevelOf(type);
        // A level of 0 or -1 added nothing, and -1 stays as "not reported".
        if (*level <= 0) continue;
        if (statistics != nullptr) statistics->AddToElement(type, -*level);
        *level = 0;
    }
    if (m_LongestCallQ > 0) {
        // If this peripheral may have set the maximum, it falls to 0, and the next report of any
        // peripheral's longest wait raises it again, as even an unchanged value is compared.
        if (statistics != nullptr && m_LongestCallQ >= statistics->GetLongestCallQ())
            statistics->SetLongestCallQ(0);
        m_LongestCallQ = 0;
    }
}

void RoutePeriph::Reset(bool resetRoute) {
    RemoveContributions();
    RouteStatistics* statistics = Statistics();
    // The statistics' buckets are cleared only when at most one peripheral is bound, because they
    // also hold what the others reported.
    if (resetRoute && statistics != nullptr && statistics->GetPeripheralCount() <= 1)
        statistics->ResetPerfBuckets(m_Peripheral);
    // A new Route is built instead of clearing the old one, so the half-hour number also returns
    // to -1 and the client type decides afresh which counters are kept.
    if (m_Route != nullptr) DestroyObject(m_Route);
    m_Route = new Route(m_RouteID);
    m_Route->Register();
    m_Route->Initialize(ClientType());
}

// Bind and Unbind can be called twice without harm: m_Bound lets the peripheral count move once
// per change.
void RoutePeriph::Bind() {
    if (m_Bound != 0) return;
    m_Bound = 1;
    if (RouteStatistics* statistics = Statistics()) statistics->AdjustPeripheralCount(1);
}

void RoutePeriph::Unbind() {
    if (m_Bound == 0) return;
    // The levels go out before the count falls, so the statistics never count fewer peripherals
    // while still holding this one's levels.
    RemoveContributions();
    m_Bound = 0;
    if (RouteStatistics* statistics = Statistics()) statistics->AdjustPeripheralCount(-1);
}

void RoutePeriph::AddQueuedCall(StdObjectBase& call) {
    if (RouteStatistics* statistics = Statistics()) statistics->AddQueuedCall(call);
}

// Queued calls are kept by the statistics alone, so without them the answer is 0.
int32_t RoutePeriph::RemoveQueuedCall(int32_t callID) {
    RouteStatistics* statistics = Statistics();
    return statistics != nullptr ? statistics->RemoveQueuedCall(callID) : 0;
}

void RoutePeriph::RaiseLongestCallAbandTime(int32_t seconds) {
    if (RouteStatistics* statistics = Statistics()) statistics->RaiseLongestCallAbandTime(seconds);
}

void RoutePeriph::RaiseLongestCallDelayQTime(int32_t seconds) {
    if (RouteStatistics* statistics = Statistics()) statistics->RaiseLongestCallDelayQTime(seconds);
}

void RoutePeriph::SetTracing(int32_t tracing) {
    m_Tracing = tracing;
    if (RouteStatistics* statistics = Statistics()) statistics->SetTracing(tracing);
}

int32_t RoutePeriph::GetServiceLevelThreshold() const {
    // A route without a service has a threshold of 0.
    return m_ServiceObject != nullptr ? m_ServiceObject->GetServiceLevelThreshold() : 0;
}

namespace {

bool AcceptedTargetType(int32_t type) {
    return type >= 1 && type <= 4;
}

}  // namespace

// Applies one route row by its operation: 1 adds, 2 removes, 3 updates. The peripheral's tables
// say whether the route exists, and a mismatch is reported as an event.
void ApplyRouteRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                   const config_rows_kq::RouteConfigRecord& record, RoutePerformBase* routePerform) {
    const int32_t routeID = record.RouteID;
    RoutePeriph* route = tables.FindRoute(routeID);
    switch (record.Operation) {
        case 1: {
            // A route removed earlier is still filed but unconfigured, so adding it again reuses
            // the object; the event is only for one that is still configured.
            if (route != nullptr) {
                if (route->IsConfigured())
                    LNQ::ReportEventI2(RoutePeriph::kEventRoutePresent, 0, 0, routeID, peripheralID);
                route->SetConfiguration(record, routePerform);
            } else {
                route = new RoutePeriph(routeID, &peripheral, routePerform);
                route->Register();
                tables.HashInRoute(route);
                route->SetConfiguration(record, routePerform);
                // Binding happens once, at creation. Removal does not unbind, so the later
                // branches need not bind again.
                route->Bind();
            }
            // The target type is checked after the row was applied, so a bad one is reported and
            // only the trace is left out.
            if (!AcceptedTargetType(record.SkillTargetType)) {
                LNQ::ReportEventI2(RoutePeriph::kEventRouteBadTargetType, 0, 0, record.SkillTargetType,
                                   routeID);
                break;
            }
            if (config_tables::TraceConfigOutcome())
                LNQTraceMessage("Route ID %d ADDED to Peripheral %d configuration.", routeID, peripheralID);
            break;
        }
        case 2:
            if (route == nullptr) {
                LNQ::ReportEventI2(RoutePeriph::kEventRouteDeleteMissing, 0, 0, routeID, peripheralID);
                QVOTraceMessage(FAIL_CONFIG, "Peripheral::RemoveRoutePeriph - route %d not found on PID:%d!",
                                routeID, peripheralID);
                break;
            }
            if (!route->IsConfigured()) {
                if ((LNQGetTraceMask() & 0x1) != 0)
                    LNQTraceMessage(
                        "Route ID %d is NOT CONFIGURED in the Peripheral %d configuration and trying to "
                        "REMOVE",
                        routeID, peripheralID);
                break;
            }
            // The object stays filed and bound, so lookups still find it; a later add or update
            // makes it configured again.
            route->SetConfigured(false);
            break;
        case 3:
            if (route == nullptr) {
                LNQ::ReportEventI2(RoutePeriph::kEventRouteUpdateMissing, 0, 0, routeID, peripheralID);
                break;
            }
            route->SetConfiguration(record, routePerform);
            if (config_tables::TraceConfigOutcome())
                LNQTraceMessage("Route ID %d configuration UPDATED on Peripheral %d.", routeID, peripheralID);
            break;
        default:
            LNQ::ReportEventI2(RoutePeriph::kEventRouteBadOperation, 0, 0, record.Operation, peripheralID);
            break;
    }
}

void ApplyDefaultRouteRow(PeripheralTables& tables, int32_t peripheralID,
                          const config_rows::DefaultRouteConfigRecord& record) {
    const int32_t routeID = record.GetRouteID();
    const int32_t operation = record.GetOperation();
    // The operation is checked first, so a bad row leaves the present default route in place.
    if (operation < 1 || operation > 3) {
        LNQ::ReportEventI2(RoutePeriph::kEventRouteBadOperation, 0, 0, operation, peripheralID);
        return;
    }
    // The old default goes before the new one is set, whatever the operation, so two routes are
    // not marked at once. If the new route is unknown, no default remains.
    if (RoutePeriph* previous = tables.FindDefaultRoute()) previous->SetDefault(false);
    if (operation == 2) {
        LNQ::ReportEventI2(RoutePeriph::kEventDefaultRouteCleared, 0, 0, routeID, peripheralID);
        return;
    }
    RoutePeriph* route = tables.FindRoute(routeID);
    if (route != nullptr) route->SetDefault(true);
    // Operation 3 reports an update whether or not the route was found; only operation 1 tells a
    // known route from an unknown one.
    const uint32_t event = operation == 3     ? RoutePeriph::kEventDefaultRouteUpdated
                           : route != nullptr ? RoutePeriph::kEventDefaultRouteSet
                                              : RoutePeriph::kEventDefaultRouteUnknown;
    LNQ::ReportEventI2(event, 0, 0, routeID, peripheralID);
}
