// The call data of a call that reaches a map: handed to the call on the map's other side, or kept in the
// map until the ACD call is known.
#include <string>

#include "foundation/lnq/lnq.h"
#include "model/peripheral/routing/port_map.h"

namespace {

const char* SideName(bool vruSide) {
    return vruSide ? "VRU" : "ACD";
}

// The map keeps ECC in a string; copying by its iterators takes the full length, so zero bytes
// inside the data survive.
std::vector<uint8_t> EccBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// Picks the map by the call's side, then takes one of two paths: while the map has no ACD call id
// the data are parked for HandlePendingCallDataUpdate, otherwise they go straight to the call
// across the map. With ACD call 900 known, data of VRU call 55 on trunk 100 are copied from 55 to
// 900.
void InterPeripheralPortMaps::UpdateCallData(const PortMapCallSide& call, bool vruSide) {
    if (Size() == 0) return;
    const bool trace = m_World.TraceDKM();
    InterPeripheralPortMap* map = nullptr;
    if (vruSide) {
        // The trunk wins over the call id; -1 means no trunk and is not looked up.
        if (call.trunkID != -1) map = FindByVRUId(call.trunkID);
        if (map == nullptr) map = FindByVRUCallId(call.callID);
    } else {
        map = FindByACDPeripheralId(call.peripheralID, call.destinationExtension);
        if (map == nullptr) map = FindByACDId(call.trunkID);
        // An unset connection would compare equal to the default one of a map still waiting for
        // its ACD call, so it must not be searched for.
        if (map == nullptr && call.destination.callID != -1) map = FindByACDConnection(call.destination);
    }
    if (map == nullptr) {
        if (trace)
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::UpdateCallDataOnInterPeripheralPortMap, \n"
                "            InterPeripheralPortMap object was not found for %s call ID: %d.",
                SideName(vruSide), call.callID);
        return;
    }
    if (map->m_acdConnectionID.callID == -1) {
        // The ACD call is not known yet: the data wait in the map.
        map->m_PeripheralVars = call.data.variables;
        // Like the variables, this replaces what an earlier arrival parked; nothing is merged.
        map->m_ExpandedCallContextData.assign(call.data.ecc.begin(), call.data.ecc.end());
        map->m_PendingCallDataUpdate = true;
        // Data from the ACD side are owed to the VRU call; without the flag the later delivery
        // would target the ACD call.
        if (!vruSide) map->m_PendingCallDataUpdateForVRU = true;
        return;
    }
    PortMapCallLookup other;
    if (vruSide) {
        other.peripheralID = ACDPeripheralOf(*map);
        other.connection = map->m_acdConnectionID;
        other.callID = map->m_acdConnectionID.callID;
    } else {
        // The lookup goes by the ACD call's own destination first; the map's VRU call id is the
        // fallback.
        other.peripheralID = m_World.PeripheralOfTrunk(map->m_vruTrunkID);
        other.connection = call.destination;
        other.port = call.destinationExtension;
        other.callID = map->m_vruCallID;
    }
    // Preset to the id asked for, because the lookup may settle on another call by connection and
    // the trace names the one that took the data.
    int32_t otherCallID = other.callID;
    const PortMapDelivery delivery =
        other.peripheralID == -1 ? PortMapDelivery::kNoPeripheral
                                 : m_World.CopyCallData(other, call.peripheralID, call.callID, &otherCallID);
    // The rest only traces: a failed copy is neither parked nor retried here.
    if (!trace) return;
    // The other call is on the other side.
    const char* otherSide = SideName(!vruSide);
    switch (delivery) {
        case PortMapDelivery::kNoPeripheral:
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::UpdateCallDataOnInterPeripheralPortMap, Peripheral object was not "
                "found for %s call ID %d.",
                otherSide, other.callID);
            return;
        case PortMapDelivery::kNoCall:
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::UpdateCallDataOnInterPeripheralPortMap, %s call object was not "
                "found with call ID %d.",
                otherSide, other.callID);
            return;
        case PortMapDelivery::kDelivered:
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::UpdateCallDataOnInterPeripheralPortMap, CallID: %d \n"
                "            on Peripheral: %d was updated with data from CallID: %d on Peripheral: %d",
                otherCallID, other.peripheralID, call.callID, call.peripheralID);
            return;
    }
}

// Delivers the parked copy with GiveCallData rather than CopyCallData, so the call the data came
// from need not exist any more.
void InterPeripheralPortMaps::HandlePendingCallDataUpdate(InterPeripheralPortMap& map) {
    const bool forVRU = map.m_PendingCallDataUpdateForVRU;
    PortMapCallLookup target;
    if (forVRU) {
        target.peripheralID = m_World.PeripheralOfTrunk(map.m_vruTrunkID);
        target.callID = map.m_vruCallID;
        // The map keeps no device id for its VRU call, so the connection carries the call id
        // alone.
        target.connection.callID = map.m_vruCallID;
    } else {
        target.peripheralID = ACDPeripheralOf(map);
        target.connection = map.m_acdConnectionID;
        target.callID = map.m_acdConnectionID.callID;
    }
    // Copied, not moved out: if the peripheral is missing, the map must still hold the data for a
    // later attempt.
    PortMapCallData data;
    data.variables = map.m_PeripheralVars;
    data.ecc = EccBytes(map.m_ExpandedCallContextData);
    const PortMapDelivery delivery =
        target.peripheralID == -1 ? PortMapDelivery::kNoPeripheral : m_World.GiveCallData(target, data);
    const bool trace = m_World.TraceDKM();
    if (delivery == PortMapDelivery::kNoPeripheral) {
        // The data stay until the peripheral is there.
        if (trace)
            LNQTraceMessage(
                "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingCallDataUpdate, \n"
                "            peripheral not found for pending CallDataUpdate for %sCallID: %d.",
                forVRU ? "VRU" : "ACD", target.callID);
        return;
    }
    if (trace) {
        if (delivery == PortMapDelivery::kNoCall)
            LNQTraceMessage(forVRU
                                ? "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingCallDataUpdate, \n"
                                  "            call not found for pending CallDataUpdate for VRUCallID: %d."
                                : "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingCallDataUpdate, \n"
                                  "            call not found for pending CallDataUpdate for ACDCallID: %d.",
                            target.callID);
        else
            LNQTraceMessage(
                "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingCallDataUpdate, \n"
                "            pending CallDataUpdate was handled properly for %sCallID: %d.",
                forVRU ? "VRU" : "ACD", target.callID);
    }
    // Reached after a delivery and also when the peripheral has no such call; in that case the
    // data are dropped.
    map.ClearData();
}
