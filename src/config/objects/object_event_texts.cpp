/*
 * Supplies the message texts of the service array events and of the unknown-route event, and adds
 * them to the built-in message table on the first call of AddObjectEventTexts.
 */
#include <mutex>

#include "config/config_table_objects.h"
#include "config/objects/object_events.h"
#include "platform/message_table.h"

namespace config_objects {
namespace {

const platform::MessageText kObjectEventTexts[] = {
    {kEventServiceArrayExists, "Service array %1 added twice: applied as an update."},
    {kEventServiceArrayDeleteMissing, "Delete of unknown service array %1 ignored."},
    {kEventServiceArrayUpdateMissing, "Update of unknown service array %1 ignored."},
    {PeripheralTarget::kEventRouteUnknown,
     "Peripheral target %1 (network trunk group %3, DNIS %4) names unknown route %2: no route data."},
};

}  // namespace

void AddObjectEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The count is computed from the array, so a new row is added without touching this call.
        platform::BuiltInMessageTable().Add(kObjectEventTexts,
                                            sizeof kObjectEventTexts / sizeof kObjectEventTexts[0]);
    });
}

}  // namespace config_objects
