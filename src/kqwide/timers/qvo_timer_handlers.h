// The handlers of the controller timers that drive other parts of the model: the data synchronisation
// timers (kinds 16 to 23), which ask every peripheral or the KQ-wide statistics to send a table again and
// start themselves again while their setting is above 0, and the Zelvo service registration timers (kinds
// 28 and 29), which repeat the registration request at most nine times while the central-data service is
// active and the logger ready, then give up with an event; and the pre-call delay timer (kind 31), which has
// every peripheral of client type 30 release the voice pre-calls whose delay has run. The intake's timer
// actions hand these kinds here. Main thread.
#pragma once

#include <cstdint>

class QVOTimer;
class QVOCtrlBlock;

namespace qvo_timers {

inline constexpr uint32_t kEventRegistrationGaveUp = 0xE108C02C;
inline constexpr uint32_t kRegistrationAttempts = 9;

// Runs the handler of a timer of these kinds → true; false for another kind (nothing done).
bool Expired(QVOTimer& timer);
// The registration timer of a side, created or reused with nine attempts left (not started).
QVOTimer* CreateQEXServiceRegistrationTimer(QVOCtrlBlock& block, bool sideA);
// Connects the QTF blocks' "AgentDataSyncTime" to the agent-table synchronisation timer (kind 16).
void InstallAgentDataSyncTimer();

}  // namespace qvo_timers
