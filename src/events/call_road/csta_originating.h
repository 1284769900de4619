// The handlers of the events that start a call at a device: service initiated (an agent's device goes off
// hook), originated (the device dials) and network reached (the call leaves the switch on a trunk). Each
// creates the call when the model does not know it yet, takes the line, skill group and service that the
// peripheral's private data reports, applies the event's local connection state through the call's entry
// operations and relays the event to the CTI clients. Main thread only, nothing kept between events.
#pragma once

#include <cstdint>
#include <string>

#include "events/dispatch/csta_dispatcher.h"

// The service initiated event (type 66): the call of the initiated connection (new when none has it; one
// that has it is kept, traced) is marked service-initiated, takes its call type from the extension's dialer
// port map or its line type, is linked to the call it consults, and gets its source connection at the
// extension's line in the initiated state; then the local connection state, the agent state trace record
// (event 9, state 4) and the CTI call event and relay (10 arguments, the extension in the last four).
void CSTAServiceInitiatedEvent(CstaEventContext& event);

// The originated event (type 63): the call of the originated connection (else of its call id, with the
// consult rule) takes the calling station as its instrument port (a trunk: its trunk and trunk group), a new
// call its source connection, call type, service target, trunk and ANI; then its peripheral target, the
// outbound trunk of the called device, the call manager's call reference, the local connection state, the
// user-to-user data and dialed digits, and the CTI call event and relay (6 arguments). A consult call whose
// transfer the network already fired changes nothing more.
void CSTAOriginatedEvent(CstaEventContext& event);

// The network reached event (type 62): the call of the connection (else of its call id, with the consult
// rule) whose outbound trunk is another than the trunk used ends and a new call takes its place; a new call
// gets a blind source connection and its target from the trunk used and the called device (not incoming).
// The call becomes an outbound call (DBCD_OUT, a voice callback keeps its type), takes the outbound trunk,
// and the agent of the private data's extension (else of the call's source) sees its line talking; then
// the local connection state and, for a CTI call, the CTI call event and relay (4 arguments).
void CSTANetworkReachedEvent(CstaEventContext& event);

// The network reached event's agent and state steps, shared by the handler of each program: the agent of
// the extension (else of the call's source) takes the call on its line, with the agent state trace, and the
// call takes the event's local connection state. `clearAlertingOnOtherState` says what a state other than
// alerting, connect, hold, queued and fail does: clear the alerting connection, or (false) make the call
// null.
void CSTANetworkReachedAgentAndState(Peripheral& peripheral, Call& call, const CstaEventContext& event,
                                     const std::string& extensionText,
                                     const CSTAConnectionRecord& agentConnection, int32_t line,
                                     int32_t lineType, int32_t skillGroup, int32_t state,
                                     bool clearAlertingOnOtherState);
