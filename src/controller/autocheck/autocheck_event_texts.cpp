/*
 * Gives the events of the checksum comparison their readable texts by adding a fixed table to the
 * built-in message table. The wrong-test text names %2 before %1 because the event passes this
 * side's number first.
 */
#include "controller/autocheck/autocheck_event_texts.h"

#include <mutex>

#include "controller/autocheck/auto_checksum.h"
#include "platform/message_table.h"

namespace {

using namespace autocheck;

// Insertion places: the integer arguments of an event first, then its text.
const platform::MessageText kAutoChecksumEventTexts[] = {
    {kEventDumpWritten, "The checksums of the two sides differ: the model is dumped to %1."},
    {kEventIncomplete, "Automatic checksum test %1 did not complete: deleted."},
    {kEventWrongTest, "Automatic checksum reply for test %2 while test %1 runs: ignored."},
    {kEventOwnMismatch, "Automatic checksum: this side's own checksum did not come back."},
    {kEventComparedOK, "The checksums of the two sides compare equal."},
};

}  // namespace

void AddAutoChecksumEventTexts() {
    static std::once_flag once;
    // Repeated calls, from several threads too, add the table once.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(
            kAutoChecksumEventTexts, sizeof kAutoChecksumEventTexts / sizeof kAutoChecksumEventTexts[0]);
    });
}
