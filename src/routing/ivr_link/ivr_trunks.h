// The trunks of an IVR peripheral as its call-manager peripherals hold them: the IVR's ports are CTI ports
// of the call managers, organised as trunks of CTI port groups (trunk number = group << 15 | port). The
// IVR owns the call managers' trunk groups that its QTF reports, sets the states of their trunks, and its
// trunks go to state -1 (not known) when it leaves (out of service, halt of its routing client) and back to
// IDLE when it returns. The node's PeripheralTrunkServices provider. Main thread only.
#pragma once

#include <cstdint>

class Peripheral;
class Trunk;

// The trunk of that number on the IVR's call managers, in list order: the first that has it and has the
// dialed number configured wins; else the first found (several: a warning); none: none.
Trunk* FindOwnedTrunk(Peripheral& ivr, int32_t trunkNumber, const char* dialedNumber);
// The trunk group of that peripheral number on every call manager of the IVR becomes owned by the IVR (an
// earlier owner is replaced, with a warning). Returns the number of groups now owned.
int32_t SetIVRTrunkGroupOwnership(Peripheral& ivr, int32_t trunkGroupNumber);
// The trunk of that number on every call manager of the IVR takes the state. Returns the number of trunks.
int32_t SetIVRTrunkState(Peripheral& ivr, int32_t trunkNumber, int32_t state);
// On a call manager: the trunks of the groups owned by the IVR `ivrPeripheralID` go to -1 (reset; those not
// at -1 already) or from -1 back to IDLE (reinstate); the trunk groups' real-time deltas follow. Return the
// number of trunks changed.
int32_t ResetIVRTrunks(Peripheral& callManager, int32_t ivrPeripheralID);
int32_t ReinstateIVRTrunks(Peripheral& callManager, int32_t ivrPeripheralID);
// HALT_RC_RESP of the IVR's QTF: the IVR's trunks are reset on each of its call managers. Returns their
// number.
int32_t ProcessVXRTHaltRCRespFromIVR(Peripheral& ivr);

// Installs the node's PeripheralTrunkServices (the above, the trunk states of a peripheral leaving service
// and the call matrices of a call manager whose QTF restarts) and its IVRTrunkCalls (a call cleared on an
// IVR's trunk hands its context to the call-manager calls of the trunk's matrices).
void InstallIVRTrunkServices();
