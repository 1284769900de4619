// The diverted (58), failed (60) and network-reached (62) events in qvo-tdm. The diverted event takes the
// service that the ACD's private data names (none from ATT and the other client types without it), makes
// the call it names when none is known, and hands the call to the new service as a redirection on client
// type 50; the failed event is the common one; the network-reached event takes the trunk used, the
// generic private data of the agent's line and the consultation connection, and tells the CTI clients the
// line and the trunk. Main thread only.
#pragma once

#include "events/call_road/csta_call_handlers.h"
#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

// The text of the unknown-call event of a diverted call the model did not know
// (kEventUnknownDivertedCall) in the process's message table (once).
void AddTdmDeliveryEventTexts();

void TdmDivertedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmFailedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmNetworkReachedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
