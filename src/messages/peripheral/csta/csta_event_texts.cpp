/*
 * Supplies the text of the event that FrameCSTAImage raises for a class it cannot frame, and adds
 * it to the built-in message table.
 */
#include "messages/peripheral/csta/csta_event_texts.h"

#include <mutex>

#include "messages/peripheral/csta/csta_image.h"
#include "platform/message_table.h"

namespace {

const platform::MessageText kCstaEventTexts[] = {
    {kEventCSTAClassNotFramed, "A CSTA image of event class %1 cannot be framed: not sent."},
};

}  // namespace

void AddCstaEventTexts() {
    static std::once_flag once;
    // Repeated or concurrent calls add it just once.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kCstaEventTexts,
                                            sizeof kCstaEventTexts / sizeof kCstaEventTexts[0]);
    });
}
