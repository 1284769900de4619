// The CTI clients' agent, statistics and call requests as the dispatcher of the CTI server's messages hands
// them over, and the sender of unsolicited agent state answers that a reloading CTI server receives. The
// program entry calls it once at start-up with the dispatcher.
#pragma once

class CTIDispatcher;

void InstallCtiRequests(CTIDispatcher& dispatcher);
