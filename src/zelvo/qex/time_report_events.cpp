/*
 * Defines the field lists of the two clock events: each pairs JSON names with getters in output
 * order, is built on the first call and is then shared by all objects of its class.
 */
#include "zelvo/qex/time_report_events.h"

namespace QEX {

const PayloadFieldList& TimeReportEvent::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l("TimeReportEvent");
        l.AddField("kqTime", &TimeReportEvent::GetKqTime);
        l.AddField("referenceTime", &TimeReportEvent::GetReferenceTime);
        l.AddField("peripheralIds", &TimeReportEvent::GetPeripheralIds);
        return l;
    }();
    return list;
}

const PayloadFieldList& TimeIntervalReportEvent::GetFieldList() const {
    static const PayloadFieldList list = [] {
        using C = TimeIntervalReportEvent;
        // The names must match what receivers expect; only the getters are checked by the
        // compiler.
        PayloadFieldList l("TimeIntervalReportEvent");
        l.AddField("kqTime", &C::GetKqTime);
        l.AddField("tzDeltaInMin", &C::GetTzDeltaInMin);
        l.AddField("intervalCount", &C::GetIntervalCount);
        l.AddField("midnightRolloverIndicator", &C::GetMidnightRolloverIndicator);
        l.AddField("peripheralId", &C::GetPeripheralId);
        return l;
    }();
    return list;
}

}  // namespace QEX
