/*
 * Gives the numeric event ids and XRB status codes their wording by loading two sources into the
 * built-in message table. The first is a constant array with one row per event id, grouped by
 * facility and handed over in a single call. The second is the status list from xrb_errors.h,
 * whose texts are reshaped into sentences one at a time, so these strings are built at run time.
 * Both loads sit in one function behind a once flag, and nothing is registered until it is called,
 * so the call has to come before the first event whose text is wanted.
 */
#include "foundation/lnq/event_texts.h"

#include <cctype>
#include <mutex>
#include <string>

#include "foundation/lnq/xrb_errors.h"
#include "platform/message_table.h"

namespace {

// One row per id. Insertion places: the integer arguments of an event first, then its texts (%1 ...).
// Events that carry a status code show it on a line of their own ("Last API Error ..."), not here.
const platform::MessageText kEventTexts[] = {
    // XRB client (facility 0x104).
    {0x21040019, "XRB: %1 received a message."},
    {0x2104001A, "XRB: %1 sent a message."},
    {0x2104002D, "XRB: %1 received a state transfer packet."},
    {0x2104002E, "XRB: %1 sent a state transfer packet."},
    {0x6104001B, "XRB: the XRB process acknowledged the stop of this client."},
    {0x61048002, "XRB: connected to the XRB process."},
    {0x61048003, "XRB: registered with the XRB process."},
    {0x61048004, "XRB: the client stops (normal stop)."},
    {0x61048006, "XRB: the client stops on request of the XRB process."},
    {0x61048008, "XRB: state transfer to the partner side started (send)."},
    {0x61048009, "XRB: state transfer from the partner side started (receive)."},
    {0x6104800A, "XRB: state transfer to the partner side started (send, alternate channel)."},
    {0x6104800B, "XRB: state transfer from the partner side started (receive, alternate channel)."},
    {0x6104800C, "XRB: state transfer complete."},
    {0xA1040006, "XRB: the message capture file %1 cannot be opened."},
    {0xA104001C, "XRB: the client stopped without the XRB process's acknowledgement."},
    {0xA1048005, "XRB: the client stops (abnormal stop)."},
    {0xE1040003, "XRB: the registry key %1 cannot be read."},
    {0xE1040004, "XRB: the address of node %1 (port %2) for client %3 cannot be resolved."},
    {0xE1040005, "XRB: registration with the XRB process failed."},
    {0xE104000A, "XRB: the registry key of client %1 lacks the value %2."},
    {0xE104000B, "XRB: the %1 of node %2 (%3) is not a valid port."},
    {0xE1048001, "XRB: the connection to the XRB process was lost."},
    {0xE104800D, "XRB: state transfer failed."},
    {0xE104800E, "XRB: reconnection to the XRB process failed; retrying."},
    {0xE104800F, "XRB: the state transfer connection to the XRB process failed."},
    // The node manager's responder (facility 0x102).
    {0x61020001, "The node manager responder started."},
    // Controller (facility 0x108).
    {0x21080064, "Error message sent to the central controller for message type %1."},
    {0x21080075, "Pre-routed call released: router call key and count %1."},
    {0x21080087, "%1"},
    {0x61080003, "VKT status: side %1, %2, links %3 %4."},
    {0x61080004, "VKT initialize received."},
    {0x61080006, "Late ConfigureKQResp dropped: %1."},
    {0x61080008, "The XRB service is in service."},
    {0x61080009, "The XRB service is out of service."},
    {0x6108000A, "Shutdown requested by the node manager."},
    {0x6108002C, "ConfigureKQResp accepted, revisions (IC PD RC): %1"},
    {0x61080021, "Controller timer of unknown kind %1 expired."},
    {0x6108002D, "%1"},
    {0x61080034, "Registry value %2 set to %1."},
    {0x61080035, "QTF %1 registry value %3 set to %2."},
    {0x61080036, "System time adjusted: %1"},
    {0x61080037, "QVO started: %1"},
    {0x61080040, "Synchronized from side A at %1."},
    {0x61080041, "Synchronized from the other side at %1."},
    {0x61080042, "Current time: %1"},
    {0x61080043, "Local time: %1"},
    {0x61080044, "Router midnight: %1"},
    {0x61080045, "QVO start time: %1"},
    {0x61080066, "Peripheral %1: interval index %2 (current %3) of %4 is not valid; nothing advanced (%5)."},
    {0x6108006C, "%1"},
    {0x6108006D, "Configuration section applied: %1"},
    {0x6108006F, "No QTF control block for QTF %1: registry value %3 (%2) not applied."},
    {0x61080091, "Interval %1 of peripheral %2 begins at %3."},
    {0x61080094, "Physical controller %1: router interval %2 before the last update; last record sent %3."},
    {0xA108800D, "ConfigureKQResp for another logical controller (%1) dropped."},
    {0xA108800F, "The central controller rejected message type %1."},
    {0xA1088010, "%1"},
    {0xA1088011, "Peripheral not added: %1 peripherals, at most %2."},
    {0xA1088013, "Peripheral %1 added twice: applied as an update."},
    {0xA1088014, "Update of unknown peripheral %1 ignored."},
    {0xA1088015, "Peripheral table: unknown operation %1."},
    {0xA1088017, "%1"},
    {0xA1088023,
     "Peripheral %1: the missing-data thread could not be started; the request waits for a retry."},
    {0xA1088029, "Unknown routing client %1."},
    {0xA1088030, "Route %1 (target type %2): service %3 and target %4 do not match the configured services."},
    {0xA1088056, "%5 %1 added twice (route %2, peripheral controller %3, trunk group %4)."},
    {0xA1088057, "Delete of unknown %5 %1 (route %2, peripheral controller %3, trunk group %4)."},
    {0xA1088058, "Update of unknown %5 %1 (route %2, peripheral controller %3, trunk group %4)."},
    {0xA1088059, "Routing client type change refused: %1"},
    {0xA108805D, "%3 %2 names unknown peripheral %1."},
    {0xA108805E, "Unknown configuration table %1."},
    {0xA1088067, "Configuration section error: %1"},
    {0xA108806D, "%3 %1 added twice."},
    {0xA108806E, "Delete of unknown %3 %1."},
    {0xA108806F, "Update of unknown %3 %1."},
    {0xA1088071, "%2 %1 added twice."},
    {0xA1088072, "Delete of unknown %2 %1."},
    {0xA1088073, "Update of unknown %2 %1."},
    {0xA1088079, "Delete of unknown inter-peripheral port map %1."},
    {0xA1088080, "Inter-peripheral port map %1 added twice."},
    {0xA1088081, "Update of unknown inter-peripheral port map %1."},
    {0xA1088099, "Refused: %1"},
    {0xA108C025, "Unexpected model checksum comparison (sequence %1)."},
    {0xE1080005, "Unhandled VKT message: %1"},
    {0xE1080007, "Unhandled XRB message: %1"},
    {0xE1080024, "Unhandled QVO message: class %1, type %2."},
    {0xE1080023, "Message of unknown class %1 (type %2) dropped."},
    {0xE1080025, "No handler for message class %1 (type %2)."},
    {0xE1080085, "Configuration refused by the central controller: %1"},
    {0xE1080086, "VKT system id rejected by the central controller: %1"},
    {0xE1080088, "%4 mismatch: this process has %1, side %3 of the state has %2."},
    {0xE1088070, "%3: unknown operation %1."},
    {0xE1088074, "%2: unknown operation %1."},
    {0xE108C004, "Unknown node manager request %1."},
    {0xE108C00F, "Peripheral target table: unknown operation %1 (peripheral controller %2)."},
    {0xE108C014, "Input initialised while synchronized."},
    {0xE108C018, "Configuration refused: the IC revision does not match (%1)."},
    {0xE108C019, "Configuration refused: the peripheral revision does not match (%1)."},
    {0xE108C01A, "Configuration refused: the routing client revision does not match (%1)."},
    {0xE108C02C, "Zelvo service registration of side %3 given up (system %1, code %2)."},
    // Get-in-sync (facility 0x10E).
    {0x610E0001, "GetInSync: the XRB service is in service."},
    {0xA10E8004, "GetInSync: partner state version differs on receive: own %1, partner %2."},
    {0xA10E8005, "GetInSync: partner state version differs on send: own %1, partner %2."},
    {0xA10E8006, "GetInSync: a partner message arrived although this side is not duplexed."},
    {0xE10E0002, "GetInSync: the state send thread cannot be started (error %1)."},
    {0xE10E0003, "GetInSync: the state send failed (error %1)."},
    {0xE10E8002, "GetInSync: the XRB service went out of service."},
    {0xE10E8003, "GetInSync: the state receive failed (error %1)."},
    // Registry mirror (facility 0x115).
    {0xE1150005, "Registry mirror: the mirrored registry key cannot be opened."},
};

}  // namespace

// Fills the table in two passes inside one guarded block: first the fixed rows, then one built
// sentence per entry of kXrbErrors. There is no result to check; when the call returns normally,
// both passes have run, in this call or an earlier one. A new event needs only a new row in
// kEventTexts, and a new status code only a new entry in kXrbErrors; this function stays as it is.
void LnqAddEventTexts() {
    // Local static, so every call shares the same flag. As an ordinary local it would be new on
    // each call, and the rows would be added again each time.
    static std::once_flag once;
    // Threads that arrive while the first one is still filling the table wait here until it is
    // done, so none goes on with half the texts. If the block throws, for instance when memory
    // runs out while a string is built, the flag stays unset, and the next call starts again from
    // the first row. The block must not call LnqAddEventTexts itself, since it would then wait for
    // its own end.
    std::call_once(once, [] {
        platform::MessageTable& table = platform::BuiltInMessageTable();
        // The row count comes from the array's size, so added or removed rows need no other
        // change. The array has static storage and stays valid until the process ends. Its rows
        // are not in ascending order of id: 0x6108002C stands before 0x61080021. The places in a
        // row follow the order of the arguments, not that of the sentence: for 0x61080034 the
        // integer 5 and the text Abc give "Registry value Abc set to 5."
        table.Add(kEventTexts, sizeof kEventTexts / sizeof kEventTexts[0]);
        // Status codes of the XRB client, as "Last API Error [code]: <text>".
        for (const platform::ErrorInfo& error : kXrbErrors) {
            // Works on a copy, because the next step changes the first letter and the shared
            // kXrbErrors entry must keep its own spelling.
            std::string text = error.text;
            // An empty text has no first letter to change and is left alone. The cast to unsigned
            // char is needed because toupper is defined only for EOF and values an unsigned char
            // can hold; a plain char above 0x7F may be negative. A first character that is no
            // lower-case letter, such as a digit, stays as it is.
            if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            // The prefix and the full stop are added here, so entries in kXrbErrors should carry
            // neither: a text "link lost" becomes "XRB: Link lost.", while "link lost." would end
            // in two stops. The joined string is a temporary that ends with this statement, unlike
            // the static rows above, which is why it goes through AddOwned and not Add.
            table.AddOwned(error.code, "XRB: " + text + ".");
        }
    });
}
