/*
 * Supplies the message texts for call events that name an unknown call or put a known call on a
 * different trunk. Each table row pairs an event ID with a text whose numbered placeholders stand
 * for the event's parameters, so a sentence may use them in another order than they are passed.
 * With parameters 5, 10, 12 and 100, a stale-trunk text reads "Peripheral 5", call 100, on trunk
 * 12 while it was on trunk 10. Renumbering a placeholder or reordering a caller's parameters
 * therefore changes the meaning of the message.
 */
#include "events/csta_event_texts.h"

#include <mutex>

#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_conferenced.h"
#include "events/call_road/csta_queued.h"
#include "events/dispatch/csta_lookups.h"
#include "platform/message_table.h"

namespace {

// The stale-trunk events carry the peripheral, the trunk the call was on, the event's trunk and the call ID.
const platform::MessageText kCstaProcessingTexts[] = {
    {kEventStaleTrunkDelivered,
     "Peripheral %1: a delivered event puts call %4 on trunk %3 while it was on trunk %2: the old call "
     "ends."},
    {kEventStaleTrunkRouteRequest,
     "Peripheral %1: a route request puts call %4 on trunk %3 while it was on trunk %2: the old call ends."},
    {kEventStaleTrunkEstablished,
     "Peripheral %1: an established event puts call %4 on trunk %3 while it was on trunk %2: the old call "
     "ends."},
    {kEventStaleTrunkQueued,
     "Peripheral %1: a queued event puts call %4 on trunk %3 while it was on trunk %2: the old call ends."},
    // The events of unknown calls carry the peripheral, the call ID, the trunk and "device\\service\\".
    {kEventUnknownEstablishedCall,
     "Peripheral %1: an established event names call %2 (trunk %3, device and service %4) that is not "
     "known: the call is made."},
    {kEventUnknownDivertedCall,
     "Peripheral %1: a diverted event names call %2 (trunk %3, device and service %4) that is not known: the "
     "call is made."},
    {kEventUnknownHeldCall, "Peripheral %1: a held event names call %2 that is not known: it is ignored."},
    {kEventUnknownRetrievedCall,
     "Peripheral %1: a retrieved event names call %2 that is not known: it is ignored."},
    {kEventUnknownQueuedCall,
     "Peripheral %1: a queued event names call %2 (trunk %3, device and service %4) that is not known: the "
     "call is made."},
    // Peripheral, call ID, "Primary" or "Secondary".
    {kEventConferencedCallNotFound,
     "Peripheral %1: a conferenced event names the %3 call %2 that is not known."},
};

}  // namespace

void AddCstaEventProcessingTexts() {
    static std::once_flag once;
    // The flag is shared by all callers, so repeated or concurrent calls add the table once, and a
    // caller returns only after it has been added.
    std::call_once(once, [] {
        // The row count comes from the array itself, so a new row needs no other change here.
        platform::BuiltInMessageTable().Add(kCstaProcessingTexts,
                                            sizeof kCstaProcessingTexts / sizeof kCstaProcessingTexts[0]);
    });
}
