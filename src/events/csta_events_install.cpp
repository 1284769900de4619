#include "events/csta_events_install.h"

#include "events/agent_line/agent_line_calls.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_conferenced.h"
#include "events/cti_relay/call_cleared_simulation.h"
#include "events/private/agent_private_events.h"
#include "events/private/csta_private_events.h"

void InstallCstaEvents(bool tvlForm) {
    InstallCstaCallHandlers();
    // A conferenced event of qvo-tdm tells the central controller no call service information and leaves
    // multiline devices' ids as reported.
    if (!tvlForm) CSTAConferenced::SetTVLForm(false);
    InstallCallCtiNotices();
    // The call-cleared events a call makes up itself (a peripheral or VRU ending a call).
    InstallCallClearedEvents();
    InstallAgentLineCalls();
    InstallAgentPrivateEvents();  // the QTF's skill-group reassignment and agent routing invoke id
    InstallCallPrivateEvents();   // the QTF's call dequeue, call-party updates and call id reassignment
}
