/*
 * Supplies the message table with the wording of the server's events and registers it a single
 * time per process. The numbers in the texts are argument positions, so a text and the call that
 * raises its event have to change together. QexManager, for example, passes port, two limits,
 * state and address for a queue event, which become %1 to %5 in that order.
 */
#include "zelvo/qex/server/qex_event_texts.h"

#include <mutex>

#include "platform/message_table.h"
#include "zelvo/qex/server/connection_handler.h"
#include "zelvo/qex/server/qex_manager.h"

namespace {

using namespace QEX;

// Insertion places: the integer arguments of an event first, then its texts. The queue events carry the
// listening port, two limits (megabytes, or a queue size), the queue's state and the listening address.
const platform::MessageText kQexServerEventTexts[] = {
    {kQexEventListening, "QEX server listening on %2 port %1."},
    {kQexEventFailure, "QEX server on %2 port %1 failed: %3"},
    {kQexEventNullService, "QEX server: no service manager; no connection is served."},
    {kQexEventWaiting, "QEX server on %2 port %1 is waiting for a client."},
    {kQexEventAccepted, "QEX server on %3 port %1 accepted a client from %4 port %2."},
    {kQexEventSenderStarted, "QEX server on %3 port %1 started sending to %4 port %2."},
    {kQexEventConnectionEnded, "QEX connection from %4 port %2 to %3 port %1 ended: %5"},
    {kQexEventAcceptLoopEnded, "QEX server on %2 port %1 no longer accepts clients."},
    {kEventQueueNormal, "QEX queue of %5 port %1 is within its limits: %4."},
    {kEventQueueLimit,
     "QEX queue of %5 port %1 reached its limit of %2 messages: the oldest is dropped; %4."},
    {kEventWarningOverflow,
     "QEX memory warning (%2 MB, abates at %3 MB): the oldest message of %5 port %1 is dropped; %4."},
    {kEventWarningHeld, "QEX memory warning (%2 MB): the queue of %5 port %1 is held at %3 messages; %4."},
    {kEventCriticalOverflow,
     "QEX memory critical (%2 MB, abates at %3 MB): old messages of %5 port %1 are dropped; %4."},
    {kEventCriticalHeld, "QEX memory critical (%2 MB): the queue of %5 port %1 is held at %3 messages; %4."},
};

}  // namespace

// Can be called from several places and threads: the first call adds the table, and a call made
// meanwhile waits until that is done.
void AddQexServerEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The count is derived from the array, so a new row needs no other change here.
        platform::BuiltInMessageTable().Add(kQexServerEventTexts,
                                            sizeof kQexServerEventTexts / sizeof kQexServerEventTexts[0]);
    });
}
