// What the running side hands over of a peripheral to the QTF of the other side in maintenance mode (side:
// 1 side A, 0 side B): the login requests of its agents when maintenance mode is activated there, and, when
// the state is sent over, the delayed device-target pre-calls of its voice media routing domain, the
// context of its active calls and the final set-agent-state requests of its agents. Every request to the
// QTF is a CSTA message (QTF type 7) under a fresh QVO invoke id of the third-party invocation map. Installed
// with the peripheral-data service. Main thread only.
#pragma once

#include <cstdint>

#include "operations/kq_link/peripheral_state_hand_over.h"

class Peripheral;

namespace maintenance_hand_over {

// The agent requests go to the agents whose voice entry is logged in, in the order of the peripheral's agent
// table; each returns the number of requests sent.
// The LOG_IN request of every agent not yet migrated; each counts as migrated from then on.
int32_t SendAgentLoginsForMM(Peripheral& peripheral, int32_t side);
// For every such agent the LOG_IN request when it still needs one, then its final state request.
int32_t SendAgentStatesForMM(Peripheral& peripheral, int32_t side);
// One associate-data request per active call that can carry its context (a connection with a call id and a
// device that is neither blind nor dropped); returns the number sent.
int32_t SendCallContextForMM(Peripheral& peripheral, int32_t side);
// The voice MRD's pending device-target pre-calls, sent again.
void SendDtPreCallsToQTF(Peripheral& peripheral, int32_t side);

}  // namespace maintenance_hand_over

// Installs the hand-over of the peripheral's state (called by InstallPDService).
void InstallMaintenanceHandOver();
