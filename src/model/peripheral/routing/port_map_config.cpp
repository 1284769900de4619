/*
 * Turns configuration rows into PortMapRow values and applies them to the control block's maps.
 * Each call fetches the block afresh and works through a temporary InterPeripheralPortMaps, so no
 * state is held here. Without a control block the query answers false and changes do nothing.
 */
#include "model/peripheral/routing/port_map_config.h"

#include "config/decoders/config_rows.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/routing/port_map.h"

namespace {

// A row of map type 0 pairs the VRU trunk with an ACD trunk, type 1 with an ACD port; any other pairs none.
PortMapRow RowOf(const config_rows::InterPeripheralPortMapConfigRecord& record) {
    // The ACD fields are copied whatever the type; the map chooses among them later, so type 0
    // with trunk 302 and port "4005" keeps only the trunk.
    PortMapRow row;
    row.vruTrunkID = record.GetVRUTrunkID();
    row.pairingType = record.GetMapType();
    row.acdTrunkID = record.GetACDTrunkID();
    row.acdPeripheralID = record.GetACDPeripheralID();
    row.acdPortNumber = record.GetACDPortID();
    return row;
}

QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

}  // namespace

bool PortMapConfigServices::HasInterPeripheralPortMap(int32_t vruTrunkID) {
    QVOCtrlBlock* block = Block();
    return block != nullptr && ControlBlockPortMaps(*block).Has(vruTrunkID);
}

void PortMapConfigServices::AddInterPeripheralPortMap(
    const config_rows::InterPeripheralPortMapConfigRecord& record) {
    // The result is ignored: a refused duplicate VRU trunk shows only in the trace.
    if (QVOCtrlBlock* block = Block()) ControlBlockPortMaps(*block).Add(RowOf(record));
}

void PortMapConfigServices::RemoveInterPeripheralPortMap(int32_t vruTrunkID) {
    if (QVOCtrlBlock* block = Block()) ControlBlockPortMaps(*block).Remove(vruTrunkID);
}

void PortMapConfigServices::UpdateInterPeripheralPortMap(
    const config_rows::InterPeripheralPortMapConfigRecord& record) {
    if (QVOCtrlBlock* block = Block()) ControlBlockPortMaps(*block).Update(RowOf(record));
}
