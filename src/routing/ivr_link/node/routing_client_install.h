// The routing client's install function: each peripheral's routing client (its start requests, the QTF's
// route requests, the router's answers), the IVR link (VXRT dialogues, call managers, IVR trunks, call-source
// matching, VRU components) and the route interface of the dialed numbers that CTI applications control.
// The program entry calls it once at start-up, after the CSTA event processing (whose handlers the routing
// client's handler wraps).
#pragma once

void InstallRoutingClient();
