/*
 * Pairs the event ids of configuration rows and real-time data with their English texts and hands
 * the pairs to the built-in message table. The array is constant and local to this source, so its
 * texts reach that table only through AddTableRowEventTexts. The number after a percent sign
 * selects an argument by its position in the event, not by its place in the sentence: arguments 7,
 * 12 and 3 of kEventTrunkGroupUnknown read as trunk 12 of peripheral 3 naming trunk group 7.
 * Reordering the arguments of an event therefore means renumbering its text.
 */
#include "model/peripheral/table_config/table_event_texts.h"

#include <mutex>

#include "config/model_objects/dialed_number.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/table_config/table_rows.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "platform/message_table.h"

namespace {

using Rows = PeripheralOwnTableRows;

// Insertion places: the integer arguments of an event, in order.
const platform::MessageText kTableRowEventTexts[] = {
    {Rows::kEventTrunkGroupPresent, "Trunk group %1 of peripheral %2 added twice: applied as an update."},
    {Rows::kEventTrunkGroupDeleteMissing, "Delete of unknown trunk group %1 of peripheral %2 ignored."},
    {Rows::kEventTrunkGroupUpdateMissing, "Update of unknown trunk group %1 of peripheral %2 ignored."},
    {Rows::kEventTrunkPresent,
     "Trunk %1 of trunk group %2 (peripheral %3) added twice: applied as an update."},
    {Rows::kEventTrunkDeleteMissing, "Delete of unknown trunk %1 of trunk group %2 (peripheral %3) ignored."},
    {Rows::kEventTrunkUpdateMissing, "Update of unknown trunk %1 of trunk group %2 (peripheral %3) ignored."},
    {Rows::kEventTrunkGroupUnknown,
     "Trunk %2 of peripheral %3 names trunk group %1, which is not configured."},
    {Rows::kEventMonitorPresent, "Peripheral monitor %1 of peripheral %2 added twice: applied as an update."},
    {Rows::kEventMonitorDeleteMissing, "Delete of unknown peripheral monitor %1 of peripheral %2 ignored."},
    {Rows::kEventMonitorUpdateMissing, "Update of unknown peripheral monitor %1 of peripheral %2 ignored."},
    {Rows::kEventMonitorBadOperation, "Peripheral monitor table: unknown operation %1 (peripheral %2)."},
    {qtf_table_data::kEventUnknownRoute,
     "Real-time data of unknown route or service %1 from peripheral %2 ignored."},
    {qtf_table_data::kEventUnknownTrunkGroup,
     "Real-time data of unknown trunk group %1 from peripheral %2 ignored."},
    {qtf_table_data::kEventUnknownTrunks,
     "%1 trunk state(s) of peripheral %3 name no known trunk (first trunk group %2): ignored."},
    {RoutePeriph::kEventRoutePresent, "Route %1 of peripheral %2 added while configured: applied again."},
    {RoutePeriph::kEventRouteDeleteMissing, "Delete of unknown route %1 of peripheral %2 ignored."},
    {RoutePeriph::kEventRouteUpdateMissing, "Update of unknown route %1 of peripheral %2 ignored."},
    {RoutePeriph::kEventRouteBadTargetType, "Route %2 names target type %1, which no route can take."},
    {RoutePeriph::kEventDefaultRouteUnknown,
     "Default route %1 of peripheral %2 is not configured: none set."},
    {RoutePeriph::kEventDefaultRouteSet, "Default route of peripheral %2 set to route %1."},
    {RoutePeriph::kEventDefaultRouteCleared, "Default route %1 of peripheral %2 removed."},
    {RoutePeriph::kEventDefaultRouteUpdated, "Default route of peripheral %2 updated to route %1."},
    {ServicePerform::kEventServicePresent,
     "Service %1 of peripheral %2 added while configured: applied again."},
    {ServicePerform::kEventServiceDeleteMissing, "Delete of unknown service %1 of peripheral %2 ignored."},
    {ServicePerform::kEventServiceUpdateMissing, "Update of unknown service %1 of peripheral %2 ignored."},
    {ServicePerform::kEventServiceBadOperation, "Service table: unknown operation %1 (peripheral %2)."},
    {ServicePerform::kEventMemberSkillGroupMissing,
     "Service %1: member skill group %2 is not on peripheral %3; the member is left out."},
    {kEventDialedNumberPresent, "Dialed number %1 of routing client %2 added twice: applied as an update."},
    {kEventDialedNumberDeleteMissing, "Delete of unknown dialed number %1 of routing client %2 ignored."},
    {kEventDialedNumberUpdateMissing, "Update of unknown dialed number %1 of routing client %2 ignored."},
    {kEventDialedNumberPlanPresent,
     "Dialed number plan item %1 of routing client %2 added twice: applied as an update."},
    {kEventDialedNumberPlanDeleteMissing,
     "Delete of unknown dialed number plan item %1 of routing client %2 ignored."},
    {kEventDialedNumberPlanUpdateMissing,
     "Update of unknown dialed number plan item %1 of routing client %2 ignored."},
};

}  // namespace

// Can be called repeatedly and from several threads: one call adds the texts and the others return
// without adding them again. A caller that arrives while the texts are being added waits, so they
// have been added whenever this returns normally.
void AddTableRowEventTexts() {
    // Static so that all calls share one flag; a flag created per call would let each call add the
    // texts again.
    static std::once_flag once;
    // If adding throws, the exception reaches the caller and the flag stays unset, so the next
    // call tries again.
    std::call_once(once, [] {
        // The count comes from the array itself, so a new entry needs no change here. The division
        // works only while the name denotes an array; on a pointer it would not give the number of
        // entries. The array has static storage and stays in place until the program ends.
        platform::BuiltInMessageTable().Add(kTableRowEventTexts,
                                            sizeof kTableRowEventTexts / sizeof kTableRowEventTexts[0]);
    });
}
