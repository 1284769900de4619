/*
 * Fills the process-wide built-in message table with the CTI control blocks' event texts, once per
 * process, however often and from whichever thread AddCtiEventTexts is called.
 */
#include "cti/cti_event_texts.h"

#include <mutex>

#include "cti/cti_ctrl_block.h"
#include "platform/message_table.h"

namespace {

// Insertion places: the integer arguments of an event first, then its text.
const platform::MessageText kCtiEventTexts[] = {
    {kEventCtiIdleInvalidSide, "CTI_SET_IDLE_REQ for side %1 of CTI server %2 not sent: no such side."},
    {kEventCtiRetriesUsedUp, "CTI server %1 did not come up in %2 attempts: the next attempt in %3 seconds."},
    {kEventCtiActiveTimeout, "CTI server %1 sent nothing within the active time-out: it is restarted."},
    {kEventCtiActive, "CTI server active on %1."},
    {kEventCtiErrorAck, "CTI server %1 refused request type %2 (block state %3): it is restarted."},
    {kEventCtiTypeNotHandled, "CTI message of class %1 not handled: %2."},
    {kEventCtiBadSetState, "CTI control block: invalid new state %1."},
    {kEventCtiBadIdleCheck, "CTI control block time-out check: invalid state %1."},
    {kEventCtiBadHeartBeat, "CTI heartbeat: invalid block state %1."},
    {kEventCtiOutOfService, "The active CTI server is out of service."},
};

}  // namespace

void AddCtiEventTexts() {
    static std::once_flag once;
    // A call that arrives during the first one waits until the table is filled; later calls return
    // at once. If Add throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kCtiEventTexts, sizeof kCtiEventTexts / sizeof kCtiEventTexts[0]);
    });
}
