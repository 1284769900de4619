// The delivered event (type 57) in qvo-tdm: the call offered at a device (CSTACallOfferedDevice) or
// alerting at one (CSTACallAlertingDevice), with the ACD's private data that the peripheral's client type
// chose (ATT, Aspect, NT, VRU, DMS100, media routing, or the generic private data). Both find or make the
// call, give it its trunk (an ATT event without a trunk device gives the trunk group and trunk number,
// combined into the trunk key), take ANI, DNIS, caller-entered digits and the vendor's other values into
// the call, move it to its new state and tell the CTI clients. The IP and call-manager client types (30,
// 51, 52, 54) and the VRU (13) keep the common delivered handling. Main thread only.
#pragma once

#include <cstdint>

#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

class Call;

// The trunk key of an ATT event that names no trunk: (trunk group number AND 0xFFFFFF) shifted left by
// 15, OR (trunk number AND 0x7FFF); -1 while the event names a trunk or either number is -1.
int32_t TdmATTTrunkKey(int32_t eventTrunk, int32_t trunkGroupNumber, int32_t trunkNumber);

// Line type → peripheral call type in qvo-tdm (stored in the call when one is given); true for the
// inside, silent-monitor and other lines, false for ACD and outbound lines.
bool TdmPeripheralCallTypeFromLineType(Call* call, int32_t lineType);

void TdmCallOfferedDevice(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmCallAlertingDevice(TdmCstaEvent& event, CstaEventHandlers& common);
