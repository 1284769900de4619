// The peripheral's call event report to the router (Peripheral::SendCallEventReport): a VXRT
// CALL_EVENT_REPORT (class 136, type 9) for one dialogue, with the peripheral's routing client id, the node's
// physical controller id, the dialogue id and its second value, label index 0, the event (6 when 0 is
// given), the dialog-ends value and cause 0. The peripheral's routing client counts it among its VXRT meters.
// Main thread only.
#pragma once

#include <cstdint>

class Peripheral;

// Traced ("Peripheral::SendCallEventReport: <the printed message>") under the routing-message trace, or on a
// simplified KQ (client type 51 or 52) with the simplified trace.
void SendCallEventReport(Peripheral& peripheral, int32_t dialogID, int32_t secondValue, int32_t event,
                         int32_t dialogEnds);
