// The inter-peripheral port maps of the control block as the CSTA events and the call model reach them:
// an ACD call appearing on a mapped trunk or port, a conference renaming a call id, a call ending. Each does
// nothing while there is no control block or it holds no maps. Main thread only.
#pragma once

#include <cstdint>

#include "model/call/data/connection_id.h"
#include "model/peripheral/routing/port_map.h"

namespace call_port_maps {

// The ACD call of `connection` appears on ACD trunk `acdTrunkID`.
void SetConnection(const CSTAConnectionRecord& connection, int32_t acdTrunkID);
// The ACD call of `connection` appears on port `port` (an extension's station part) of `acdPeripheralID`.
void SetConnectionByPort(const CSTAConnectionRecord& connection, int32_t acdPeripheralID, const char* port);
// The VRU call `vruCallID` appears on VRU trunk `vruTrunkID`: the trunk's map records it as its VRU call.
void SetVRUCall(int32_t vruTrunkID, int32_t vruCallID);
// The map that holds `connection` takes the new call id.
void ReClassifyCallID(const CSTAConnectionRecord& connection, int32_t newCallID);
// A call ends: a call of a VRU peripheral (client types 13 and 15) releases the VRU side of its map (by its
// call id, else its trunk id); any other call the ACD side (by its call id, else its trunk id as ACD trunk,
// else its peripheral and destination agent extension as port).
void ResetConnection(int32_t peripheralClientType, int32_t peripheralID, int32_t callID, int32_t trunkID,
                     const char* destinationAgentExtension);

// A call's data (variables and ECC) arrived; `vruSide` for a call of a VRU peripheral (client types 13 and
// 15): its map gives them to the call on the map's other side, or keeps them until the ACD call is known.
void UpdateCallDataOnInterPeripheralPortMap(const PortMapCallSide& call, bool vruSide);

}  // namespace call_port_maps
