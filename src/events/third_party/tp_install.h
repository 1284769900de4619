// The third-party requests' install function: the handlers of the call-control request types with the
// dispatcher, and the confirmation events with the CSTA dispatcher's handlers. The program entry calls it
// once at start-up, after the CSTA event processing's own.
#pragma once

void InstallThirdPartyRequests();
