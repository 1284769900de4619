// The routing target of a call the switch offers: its peripheral target (the dialed number, found by the
// trunk or trunk group it came on and the called device), the target information that the call keeps
// (trunk group, DNIS, network target) and the target it counts in: the peripheral target's route, else the
// service the peripheral named, else the peripheral's default route. The offered and established events
// of a new call use them. Main thread only.
#pragma once

#include <cstdint>

#include "events/dispatch/csta_event_body.h"

class Call;
class Peripheral;
class PeripheralTarget;

// The peripheral target of a new call → none when the called device is not provided. A trunk calling
// device looks it up by the trunk's group, a trunk group device by that group; any other calling device
// by the called device alone, when the QTF maps peripheral targets without trunk group (on without a QTF).
PeripheralTarget* CSTAFindPeripheralTarget(Peripheral& peripheral, const CSTAExtendedDevice& calling,
                                           const CSTAExtendedDevice& called);

// The call's trunk group (of the calling trunk or trunk group), DNIS (the target's, else the called
// device's, when the QTF's NewCallOffersUpdateDNIS is on or the call has none) and network target, as the
// peripheral's client type keeps them. Nothing without a call.
void CSTAAssignTargetInfoToCall(Call* call, Peripheral* peripheral, const PeripheralTarget* target,
                                const CSTAExtendedDevice& calling, const CSTAExtendedDevice& called);

// The call's trunk group (of a trunk record: a trunk (device id type 70) or a trunk group (71)), DNIS (the
// peripheral target's, when the QTF's NewCallOffersUpdateDNIS is on or the call has none) and network
// target (kept on IP peripherals), for a call whose target comes from route data rather than from a called
// device. Nothing without a call.
void CSTAAssignTrunkGroupInfoToCall(Call* call, Peripheral* peripheral, const PeripheralTarget* target,
                                    int32_t trunkNumber, int32_t trunkDeviceIDType);

// The target of a call → 1 when one took effect: the peripheral target (a VRU call of a simplified
// deployment is only linked to it), else the service of that peripheral number, else the default route.
// 0 for none call or a non-monitored call id. On a VRU peripheral of a simplified deployment (KQ client
// type 51 or 54, default matching method) only a CTI-aware call with a routing-client peripheral gets a
// target, looked up on that peripheral.
int32_t CSTAAssignTarget(Call* call, Peripheral& peripheral, const CSTAExtendedDevice& calling,
                         const CSTAExtendedDevice& called, int32_t servicePeripheralNumber, int32_t incoming);
