// The connection-cleared and call-cleared events of qvo-tdm, with the ACD private data read by the
// peripheral's client type, and the all-calls-cleared event. The CTI clients hear a cleared event with the
// cause remapped from the call's ring-no-answer outcome; the call's stored cause follows the TDM rules
// (1034 is kept, causes past the table are -1, a cancelled call is a bad call). Peripherals of the call
// manager's client types (30, 51, 52, 54) keep the common handling. Main thread only.
#pragma once

#include <cstdint>

#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

class Call;

// The cause a cleared event carries to the CTI clients for the call (none: the event's own).
int32_t TdmCTICause(int32_t cause, const Call* call);
// The stored cause of a generic peripheral of client type 26, 49 or 50 from the CTI cause it was sent
// (54 to 58 become 1058 to 1062; others are unchanged).
int32_t TdmReverseCTICause(int32_t cause);
// Stores a clearing event's cause in the call: a stored 1034 stays; 5 stores 1026 and marks the call bad.
void TdmStoreClearingCause(Call& call, int32_t cause);

void TdmConnectionClearedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmCallClearedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
// Applies a call-cleared event to one call by the client type of the call's peripheral → 1 when handled.
int32_t ProcessTdmCallClearedEvent(Call& call, TdmCstaEvent& event);
// Moves the call to the state a local connection information value names (the TDM form of the common
// routine): 2 alerting, 3 and 4 connected, 5 queued (in the call's alerting skill group on a peripheral of
// client type 29, else in none), 6 failed, any other value the null state.
void TdmSetCallStateFromConnectionState(const CSTAConnectionRecord& connection, Call& call, int32_t state);
// The peripheral call type of a media-routing task by its media code: 4, 6 and 8 pick (44), 5 and 9 pull
// (45), whatever type the call had; any other code leaves the call. A change marks the call's context
// (0x40) → whether the type changed.
bool SetPeripheralCallTypeForTask(Call& call, int32_t mediaCode);
// Every call of the peripheral ends with the event's cause.
void TdmClearAllActiveCalls(Peripheral& peripheral, int32_t cause, CstaEventContext& event,
                            CstaEventHandlers& common);
