/*
 * Hands one timer notification to every CTI control block, passing over null list entries.
 */
#include "cti/cti_time_notification.h"

#include "cti/cti_ctrl_block.h"

void SendCtiTimeNotification(uint32_t seconds, bool newHalfHour) {
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList())
        if (block != nullptr) block->SendTimeNotificationEvent(seconds, newHalfHour);
}
