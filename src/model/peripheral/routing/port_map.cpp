#include "model/peripheral/routing/port_map.h"

#include <algorithm>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"

namespace {

constexpr int32_t kErrorNoRoute = 1008;

}  // namespace

void InterPeripheralPortMap::Apply(const PortMapRow& row) {
    if (row.pairingType == 0) {
        m_acdTrunkID = row.acdTrunkID;
        m_acdPeripheralID = -1;
        m_acdPortNumber.clear();
    } else {
        m_acdPeripheralID = row.acdPeripheralID;
        m_acdPortNumber = row.acdPortNumber;
        m_acdTrunkID = -1;
    }
    m_vruTrunkID = row.vruTrunkID;
}

void InterPeripheralPortMap::ClearData() {
    m_ExpandedCallContextData.clear();
    m_PeripheralVars = {};
    m_PendingCallDataUpdate = false;
    m_PendingCallDataUpdateForVRU = false;
}

void InterPeripheralPortMap::ClearRequest() {
    m_eventData = PortMapRouteSelect{};
    m_PendingVRURouteRequest = false;
    m_routeSelectReceipient = -1;
    m_routeSelectSender = -1;
}

bool InterPeripheralPortMaps::Has(int32_t vruTrunkID) const {
    return std::any_of(m_Maps.begin(), m_Maps.end(),
                       [&](const InterPeripheralPortMap& m) { return m.m_vruTrunkID == vruTrunkID; });
}

bool InterPeripheralPortMaps::Add(const PortMapRow& row) {
    if (Has(row.vruTrunkID)) {
        QVOTraceMessage(
            8, "Peripheral::AddInterPeripheralPortMap - InterPeripheralPortMap VRUTrunkID %d already added!",
            row.vruTrunkID);
        return false;
    }
    m_Maps.emplace_back();
    m_Maps.back().Apply(row);
    return true;
}

bool InterPeripheralPortMaps::Remove(int32_t vruTrunkID) {
    auto it = std::find_if(m_Maps.begin(), m_Maps.end(),
                           [&](const InterPeripheralPortMap& m) { return m.m_vruTrunkID == vruTrunkID; });
    if (it == m_Maps.end()) return false;
    m_Maps.erase(it);
    return true;
}

bool InterPeripheralPortMaps::Update(const PortMapRow& row) {
    for (InterPeripheralPortMap& map : m_Maps) {
        if (map.m_vruTrunkID == row.vruTrunkID) {
            map.Apply(row);
            return true;
        }
    }
    return false;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByVRUId(int32_t vruTrunkID) {
    for (InterPeripheralPortMap& map : m_Maps)
        if (map.m_vruTrunkID == vruTrunkID) return &map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByVRUId, failed to find an object with "
            "vruTrunkID: %d",
            vruTrunkID);
    return nullptr;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByVRUCallId(int32_t vruCallID) {
    for (InterPeripheralPortMap& map : m_Maps)
        if (map.m_vruCallID == vruCallID) return &map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByVRUCallId, failed to find an object "
            "with vruCallID: %d",
            vruCallID);
    return nullptr;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByACDId(int32_t acdTrunkID) {
    for (InterPeripheralPortMap& map : m_Maps)
        if (map.m_acdTrunkID == acdTrunkID) return &map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByACDId, failed to find an object with "
            "acdTrunkID: %d",
            acdTrunkID);
    return nullptr;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByACDPeripheralId(int32_t acdPeripheralID,
                                                                       const std::string& port) {
    if (port.empty()) return nullptr;
    for (InterPeripheralPortMap& map : m_Maps)
        if (map.m_acdPeripheralID == acdPeripheralID && map.m_acdPortNumber == port) return &map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByACDId, failed to find \n"
            "            an object with acdPeriphID: %d acdPortNumber: %s",
            acdPeripheralID, port.c_str());
    return nullptr;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByACDConnection(const PortMapConnection& connection) {
    for (InterPeripheralPortMap& map : m_Maps)
        if (map.m_acdConnectionID == connection) return &map;
    return nullptr;
}

int32_t InterPeripheralPortMaps::ACDPeripheralOf(const InterPeripheralPortMap& map) {
    if (map.m_acdPeripheralID != -1) return map.m_acdPeripheralID;
    if (map.m_acdTrunkID == -1) return -1;
    return m_World.PeripheralOfTrunk(map.m_acdTrunkID);
}

void InterPeripheralPortMaps::ProcessVRURouteRequest(const VRURouteRequest& request) {
    if (m_Maps.empty()) return;
    const bool trace = m_World.TraceDKM();
    InterPeripheralPortMap* map = nullptr;
    const int32_t trunkID = request.trunkNumber == -1
                                ? -1
                                : m_World.TrunkIDOfTrunkNumber(request.vruPeripheralID, request.trunkNumber);
    if (trunkID != -1) map = FindByVRUId(trunkID);
    if (map == nullptr) map = FindByVRUCallId(request.callID);
    if (map == nullptr) {
        if (trace)
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::ProcessVRURouteRequest, \n"
                "            InterPeripheralPortMap object was not found for VRU call ID %d.",
                request.callID);
        m_World.SendRouteEnd(request.vruPeripheralID, request.crossReferenceID, kErrorNoRoute);
        return;
    }
    const int32_t acdPeripheral = ACDPeripheralOf(*map);
    if (acdPeripheral == -1) {
        if (trace)
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::ProcessVRURouteRequest, \n"
                "            Peripheral object was not found for VRU call ID %d.",
                request.callID);
        m_World.SendRouteEnd(request.vruPeripheralID, request.crossReferenceID, kErrorNoRoute);
        return;
    }
    PortMapRouteSelect select;
    select.headerWord = request.headerWord;
    select.routeRegisterReqID = request.routeRegisterReqID;
    select.crossReferenceID = request.crossReferenceID;
    select.label = kDataLabel;
    if (map->m_acdConnectionID.callID == -1) {
        map->m_eventData = select;
        map->m_ExpandedCallContextData = request.ecc;
        map->m_PendingVRURouteRequest = true;
        map->m_routeSelectReceipient = request.vruPeripheralID;
        map->m_routeSelectSender = acdPeripheral;
        return;
    }
    if (!m_World.MergeAndTakeCallData(acdPeripheral, map->m_acdConnectionID, request.ecc, select.data)) {
        if (trace)
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::ProcessVRURouteRequest, \n"
                "            VRU call object was not found with call ID %d.",
                map->m_acdConnectionID.callID);
        m_World.SendRouteEnd(request.vruPeripheralID, request.crossReferenceID, kErrorNoRoute);
        return;
    }
    m_World.SendRouteSelect(request.vruPeripheralID, select);
    if (trace)
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::ProcessVRURouteRequest, \n"
            "            ACD call: %d context data is delivered to VRU peripheral: %d.",
            map->m_acdConnectionID.callID, request.vruPeripheralID);
}

void InterPeripheralPortMaps::HandlePendingVRURouteRequest(InterPeripheralPortMap& map) {
    map.m_PendingVRURouteRequest = false;
    const int32_t callID = map.m_acdConnectionID.callID;
    bool handled = false;
    if (map.m_routeSelectReceipient != -1 && map.m_routeSelectSender != -1) {
        PortMapRouteSelect select = map.m_eventData;
        if (m_World.MergeAndTakeCallData(map.m_routeSelectSender, map.m_acdConnectionID,
                                         map.m_ExpandedCallContextData, select.data)) {
            m_World.SendRouteSelect(map.m_routeSelectReceipient, select);
            handled = true;
        } else {
            m_World.SendRouteEnd(map.m_routeSelectReceipient, map.m_eventData.crossReferenceID,
                                 kErrorNoRoute);
        }
    }
    if (m_World.TraceDKM())
        LNQTraceMessage(
            handled ? "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingVRURouteRequest, \n"
                      "            pending VRU route request was properly handled for acdCallID: %d."
                    : "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingVRURouteRequest, \n"
                      "            pending VRU route request was not properly handled for acdCallID: %d.",
            callID);
    map.ClearRequest();
    if (!map.m_PendingCallDataUpdate) map.m_ExpandedCallContextData.clear();
}

void InterPeripheralPortMaps::HandlePending(InterPeripheralPortMap& map) {
    if (map.m_PendingVRURouteRequest) HandlePendingVRURouteRequest(map);
}

void InterPeripheralPortMaps::SetConnection(const PortMapConnection& connection, int32_t acdTrunkID) {
    InterPeripheralPortMap* map = FindByACDId(acdTrunkID);
    if (map == nullptr) return;
    map->m_acdConnectionID = connection;
    HandlePending(*map);
}

void InterPeripheralPortMaps::SetConnectionByPort(const PortMapConnection& connection,
                                                  int32_t acdPeripheralID, const std::string& port) {
    InterPeripheralPortMap* map = FindByACDPeripheralId(acdPeripheralID, port);
    if (map == nullptr) return;
    map->m_acdConnectionID = connection;
    HandlePending(*map);
}

void InterPeripheralPortMaps::ReleaseVRUCall(int32_t vruCallID, int32_t vruTrunkID) {
    InterPeripheralPortMap* map = FindByVRUCallId(vruCallID);
    if (map == nullptr) map = FindByVRUId(vruTrunkID);
    if (map == nullptr) return;
    map->m_vruCallID = -1;
    map->ClearData();
    map->ClearRequest();
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::ResetInterPeripheralPortMapConnection, released VRUCallID: %d",
            vruCallID);
}

void InterPeripheralPortMaps::ReleaseACDCall(int32_t acdCallID, int32_t acdTrunkID) {
    InterPeripheralPortMap* map = nullptr;
    for (InterPeripheralPortMap& m : m_Maps) {
        if (acdCallID != -1 && m.m_acdConnectionID.callID == acdCallID) {
            map = &m;
            break;
        }
    }
    if (map == nullptr) map = FindByACDId(acdTrunkID);
    if (map == nullptr) return;
    HandlePending(*map);
    map->m_acdConnectionID = PortMapConnection{};
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::ResetInterPeripheralPortMapConnection, released ACDCallID: %d",
            acdCallID);
}
