// The delayed half hour across the duplex sides as the programs install it: the interval cycle's delayed
// queue (with the controller's "KQHHDelay" above 0 a closed interval waits for the sides' decision) and the
// handler of the delay's timer (kind 17), which posts the decision message.
#pragma once

class DelayedHalfHourQueue;

// Later calls change nothing.
void InstallDelayedHalfHour();
// The interval cycle's delayed queue that InstallDelayedHalfHour installs (its delay: the controller's).
DelayedHalfHourQueue& DelayedHalfHourQueueProvider();
