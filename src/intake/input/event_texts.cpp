/*
 * Collects the subsystems' event texts in one call, so that an event raised anywhere in the
 * process can be shown with its text. The two texts of the QTF message intake are held here and
 * added under a once flag; the other tables are added by functions of their own subsystems, which
 * run again on every call.
 */
#include "intake/input/event_texts.h"

#include <mutex>

#include "config/objects/object_events.h"
#include "controller/autocheck/autocheck_event_texts.h"
#include "controller/qtf_storage/qtf_storage_event_texts.h"
#include "cti/cti_event_texts.h"
#include "events/csta_event_texts.h"
#include "intake/input/qtf_message_intake.h"
#include "messages/peripheral/csta/csta_event_texts.h"
#include "model/peripheral/peripheral_event_texts.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/table_config/table_event_texts.h"
#include "operations/kq_link/kq_link.h"
#include "platform/message_table.h"
#include "zelvo/qex/server/qex_event_texts.h"

namespace {

// The QTF message intake's events: the refused message's class and type name; the refused request's
// peripheral, type and the link's state.
const platform::MessageText kIntakeEventTexts[] = {
    {kEventQtfRequestRefused,
     "QTF message %2 (class %1) is not accepted in the link's present state: dropped."},
    {kEventQtfErrorAck,
     "The QTF of peripheral %1 refused request type %2 (link state %3): the link restarts."},
};

}  // namespace

void InstallEventTexts() {
    static std::once_flag once;
    // The flag guards only the array above. A concurrent caller waits here until the first Add is
    // done, and later calls skip it.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kIntakeEventTexts,
                                            sizeof kIntakeEventTexts / sizeof kIntakeEventTexts[0]);
    });
    // These calls lie outside the flag, so each must tolerate being repeated.
    AddPeripheralEventTexts();
    AddRoutingEventTexts();
    AddTableRowEventTexts();
    AddAutoChecksumEventTexts();
    AddQexServerEventTexts();
    AddCstaEventTexts();
    AddCtiEventTexts();
    config_objects::AddObjectEventTexts();
    InstallKQLinkEventTexts();
    qtf_storage::AddEventTexts();
    AddCstaEventProcessingTexts();
}
