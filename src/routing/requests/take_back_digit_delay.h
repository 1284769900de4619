// The digit delay of a network take-back-and-transfer, on the invocation timers of the routing client's
// requests: the invocation's timer is made on first use and scheduled for the DTMF digits to play; on
// expiry the invocation sends its last step (the clear connection of the party that sent the digits).
// Main thread only.
#pragma once

void InstallTakeBackDigitDelay();
