/*
 * Passes call events on to the inter-peripheral port maps of the QVO control block. Each function
 * first asks BlockWithMaps for a block that holds maps and does nothing without one. It then
 * builds a ControlBlockPortMaps on that block for the single operation, so no state is kept here
 * between calls.
 */
#include "model/call/data/call_port_maps.h"

#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/routing/port_map.h"

namespace call_port_maps {

namespace {

// The control block when it holds maps.
QVOCtrlBlock* BlockWithMaps() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // A block with zero maps is reported as null, so callers have one pointer to test for both
    // cases.
    return block != nullptr && block->NumInterPeripheralPortMaps() > 0 ? block : nullptr;
}

PortMapConnection Of(const CSTAConnectionRecord& connection) {
    return PortMapConnection{connection.callID, connection.deviceID, connection.deviceIDType};
}

}  // namespace

void SetConnection(const CSTAConnectionRecord& connection, int32_t acdTrunkID) {
    if (QVOCtrlBlock* block = BlockWithMaps())
        ControlBlockPortMaps(*block).SetConnection(Of(connection), acdTrunkID);
}

void SetConnectionByPort(const CSTAConnectionRecord& connection, int32_t acdPeripheralID, const char* port) {
    if (port == nullptr || port[0] == '\0') return;
    if (QVOCtrlBlock* block = BlockWithMaps())
        ControlBlockPortMaps(*block).SetConnectionByPort(Of(connection), acdPeripheralID, port);
}

void SetVRUCall(int32_t vruTrunkID, int32_t vruCallID) {
    // A trunk id of -1 means no trunk, so it must not be looked up as a map's VRU id.
    if (vruTrunkID == -1) return;
    if (QVOCtrlBlock* block = BlockWithMaps())
        if (InterPeripheralPortMap* map = ControlBlockPortMaps(*block).FindByVRUId(vruTrunkID))
            map->m_vruCallID = vruCallID;
}

void ReClassifyCallID(const CSTAConnectionRecord& connection, int32_t newCallID) {
    if (QVOCtrlBlock* block = BlockWithMaps())
        ControlBlockPortMaps(*block).ReClassifyCallID(Of(connection), newCallID);
}

void UpdateCallDataOnInterPeripheralPortMap(const PortMapCallSide& call, bool vruSide) {
    if (QVOCtrlBlock* block = BlockWithMaps()) ControlBlockPortMaps(*block).UpdateCallData(call, vruSide);
}

void ResetConnection(int32_t peripheralClientType, int32_t peripheralID, int32_t callID, int32_t trunkID,
                     const char* destinationAgentExtension) {
    QVOCtrlBlock* block = BlockWithMaps();
    if (block == nullptr) return;
    InterPeripheralPortMaps maps = ControlBlockPortMaps(*block);
    // The VRU side is released by call id and trunk alone; the peripheral and the extension matter
    // just for the ACD side.
    if (peripheralClientType == 13 || peripheralClientType == 15) {
        maps.ReleaseVRUCall(callID, trunkID);
        return;
    }
    // A missing extension is passed as an empty string, so ReleaseACDCall receives a text in
    // either case.
    maps.ReleaseACDCall(callID, trunkID, peripheralID,
                        destinationAgentExtension != nullptr ? destinationAgentExtension : "");
}

}  // namespace call_port_maps
