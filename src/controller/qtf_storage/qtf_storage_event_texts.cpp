#include "controller/qtf_storage/qtf_storage_event_texts.h"

#include <mutex>

#include "controller/qtf_storage/qtf_persistent_storage.h"
#include "platform/message_table.h"

namespace qtf_storage {
namespace {

// The entry events carry the peripheral, its entry count and stored bytes after the change, the handle and
// the entry's size; the refusals the peripheral, the handle and the request (ADD, REMOVE, GET).
const platform::MessageText kStorageEventTexts[] = {
    {kEventUnknownPeripheral, "QTF storage %3 request for handle %2 of unknown peripheral %1 ignored."},
    {kEventHandleNotStored, "QTF storage %3 request of peripheral %1: handle %2 is not stored."},
    {kEventEntryRemoved, "Peripheral %1 removed storage handle %4 (%5 bytes): %2 entries, %3 bytes stored."},
    {kEventEntryAdded, "Peripheral %1 stored handle %4 (%5 bytes): %2 entries, %3 bytes stored."},
    {kEventEntryReplaced,
     "Peripheral %1 replaced storage handle %4 (%5 bytes): %2 entries, %3 bytes stored."},
};

}  // namespace

void AddEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kStorageEventTexts,
                                            sizeof kStorageEventTexts / sizeof kStorageEventTexts[0]);
    });
}

}  // namespace qtf_storage
