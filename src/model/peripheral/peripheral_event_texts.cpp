/*
 * Holds the English text for the event codes of the peripheral code and adds the table to the
 * platform's built-in message table. The texts are constant data with numbered insertion places,
 * which the reporting calls fill by position. Startup code needs one call of the function at the
 * end, and further calls add nothing, so several callers need not agree on who goes first.
 */
#include "model/peripheral/peripheral_event_texts.h"

#include <mutex>

#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/message_table.h"

namespace {

// Insertion places: the integer arguments of an event first, then its texts.
const platform::MessageText kPeripheralEventTexts[] = {
    {Peripheral::kEventNoQTFBlock, "Peripheral %1 has no QTF control block: its QTF link is not started."},
    {Peripheral::kEventIdleRetryLimit,
     "Peripheral %1: the QTF did not come up in %2 attempts; the next attempt in %3 seconds."},
    {Peripheral::kEventQTFActive, "Peripheral %1: QTF %2 is active (%3)."},
    {Peripheral::kEventInvalidState, "Peripheral QTF link: invalid new state %1."},
    {Peripheral::kEventInvalidIdleSide,
     "QTF idle request for side %1 of peripheral %2 not sent: no such side."},
    {Peripheral::kEventBlockAlreadyLinked,
     "Peripheral %1: QTF %2 not linked, the peripheral is linked to QTF %3 already."},
    {Peripheral::kEventBlockUnlinked, "Peripheral %1 is no longer linked to QTF %2."},
    {Peripheral::kEventBlockLinked, "QTF of XRB handle %1 linked to peripheral %2 (%3)."},
    {Peripheral::kEventDisabled, "Peripheral %1 is disabled (QTF link state %2)."},
    {Peripheral::kEventConfigured, "Peripheral %1 is configured."},
    {Peripheral::kEventConfigChange, "Peripheral %1 %2 by the configuration."},
    {Peripheral::kEventBadCTIMap, "Peripheral %1: the CTI variable map \"%2\" is not valid."},
    {Peripheral::kEventPeripheralDataReset, "Peripheral %1: its data objects are reset."},
    {Peripheral::kEventInactiveTimeout, "Peripheral %1 stayed inactive: its statistics are reset."},
    {Peripheral::kEventPeripheralOutOfService, "Peripheral %1 is out of service (cause %2)."},
    {Peripheral::kEventDeviceTargetOutOfService, "Peripheral %1: device %3 is out of service (cause %2)."},
    {Peripheral::kEventDeviceTargetInService, "Peripheral %1: device %2 is back in service."},
    {kEventDeadCallEnded,
     "Call %1 (route %2, service %3) ended after %4 seconds without an event, in state %5."},
    {PeripheralTimer::kEventUnknownKind, "Peripheral timer of unknown kind %1 expired."},
    {kEventQtfEnabledWithoutPeripheral,
     "QTF %1 enabled (%3) while its peripheral %2 is not configured: the link starts with the peripheral."},
};

}  // namespace

void AddPeripheralEventTexts() {
    // The flag lives as long as the program, so a later call finds it set and returns at once.
    // Threads that arrive together wait until the first one has finished adding, and if that first
    // call throws, the flag stays unset and the next caller tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        // The entry count comes from the array size, so a text added to the table is registered
        // without a second edit here.
        platform::BuiltInMessageTable().Add(kPeripheralEventTexts,
                                            sizeof kPeripheralEventTexts / sizeof kPeripheralEventTexts[0]);
    });
}
