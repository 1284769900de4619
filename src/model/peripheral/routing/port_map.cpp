/*
 * Pairs VRU trunks with ACD trunks or ports, and uses the pairs to hand the context data of an ACD
 * call to the VRU that asks for it. A VRU route request is answered at once if its map already
 * knows the ACD call. Otherwise it is parked in the map and answered when SetConnection or
 * SetConnectionByPort supplies the connection, or at the latest when ReleaseACDCall runs. The maps
 * live in one table shared by all methods, and messages, call data and trunk lookups go through
 * m_World.
 */
#include "model/peripheral/routing/port_map.h"

#include <algorithm>

#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/object_array.h"

IMPLEMENT_STD_CLASS(InterPeripheralPortMap, StdObject)
QVO_SEAM_DEFINE(PortMapWorld)

bool PortMapWorld::TraceDKM() const {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// Takes the table and the count from the control block and the world from GetPortMapWorld, so the
// methods below need no block argument.
InterPeripheralPortMaps ControlBlockPortMaps(QVOCtrlBlock& block) {
    return InterPeripheralPortMaps(GetPortMapWorld(), block.GetInterPeripheralPortMapTable(),
                                   block.NumInterPeripheralPortMaps());
}

namespace {

// The error sent in every route end of this code, whether the map, the peripheral or the call data
// could not be found.
constexpr int32_t kErrorNoRoute = 1008;

// The names of the ten described peripheral variables (a field name outlives the description).
constexpr const char* kVariableNames[10] = {
    "m_PeripheralVars[0]", "m_PeripheralVars[1]", "m_PeripheralVars[2]", "m_PeripheralVars[3]",
    "m_PeripheralVars[4]", "m_PeripheralVars[5]", "m_PeripheralVars[6]", "m_PeripheralVars[7]",
    "m_PeripheralVars[8]", "m_PeripheralVars[9]"};

// Copies by length, so null bytes inside the context data are kept.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// Describes the members by address, type, size and name. Nested members go through AddField with
// their full dotted name. The data member of m_eventData is not described: a parked request has
// none yet, because it is filled only when the answer is sent.
void InterPeripheralPortMap::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    (void)withStatics;
    // Version 0 and below get the fields of the base class only.
    if (version <= 0) return;
    STD_FIELD(m_acdPeripheralID, FT_LONG);
    STD_FIELD(m_acdPortNumber, FT_STD_STRING);
    STD_FIELD(m_acdTrunkID, FT_LONG);
    STD_FIELD(m_vruTrunkID, FT_LONG);
    STD_FIELD(m_vruCallID, FT_LONG);
    AddField(&m_acdConnectionID.callID, FT_LONG, 4, "m_acdConnectionID.callID");
    AddField(&m_acdConnectionID.deviceID, FT_STD_STRING, static_cast<int32_t>(sizeof(std::string)),
             "m_acdConnectionID.deviceID");
    AddField(&m_acdConnectionID.deviceIDType, FT_LONG, 4, "m_acdConnectionID.deviceIDType");
    STD_FIELD(m_routeSelectReceipient, FT_LONG);
    STD_FIELD(m_routeSelectSender, FT_LONG);
    STD_FIELD(m_ExpandedCallContextData, FT_STD_STRING);
    AddField(&m_PendingCallDataUpdate, FT_ONE_BYTE_BOOL, 1, "m_PendingCallDataUpdate");
    AddField(&m_PendingVRURouteRequest, FT_ONE_BYTE_BOOL, 1, "m_PendingVRURouteRequest");
    AddField(&m_PendingCallDataUpdateForVRU, FT_ONE_BYTE_BOOL, 1, "m_PendingCallDataUpdateForVRU");
    for (size_t i = 0; i < m_PeripheralVars.size(); ++i)
        AddField(&m_PeripheralVars[i], FT_STD_STRING, static_cast<int32_t>(sizeof(std::string)),
                 kVariableNames[i]);
    AddField(&m_eventData.headerWord, FT_LONG, 4, "m_eventData.headerWord");
    AddField(&m_eventData.routeRegisterReqID, FT_LONG, 4, "m_eventData.routeRegisterReqID");
    AddField(&m_eventData.crossReferenceID, FT_LONG, 4, "m_eventData.crossReferenceID");
    AddField(&m_eventData.label, FT_STD_STRING, static_cast<int32_t>(sizeof(std::string)),
             "m_eventData.label");
}

// Takes over a configuration row. A map is paired by trunk (type 0) or by port (type 1), and the
// members of the other kind are reset. Otherwise, after a change from port to trunk,
// ACDPeripheralOf would still return the old peripheral, since it looks at that member first. Any
// other type leaves the ACD side as it was. Call state is not touched, so Update can run during a
// call.
void InterPeripheralPortMap::Apply(const PortMapRow& row) {
    if (row.pairingType == 0) {
        m_acdTrunkID = row.acdTrunkID;
        m_acdPeripheralID = -1;
        m_acdPortNumber.clear();
    } else if (row.pairingType == 1) {
        m_acdPeripheralID = row.acdPeripheralID;
        m_acdPortNumber = row.acdPortNumber;
        m_acdTrunkID = -1;
    }
    m_vruTrunkID = row.vruTrunkID;
}

// Drops the call's context data and variables with their two update flags. The parked route
// request is left to ClearRequest, because the two can end at different times.
void InterPeripheralPortMap::ClearData() {
    m_ExpandedCallContextData.clear();
    m_PeripheralVars = {};
    m_PendingCallDataUpdate = false;
    m_PendingCallDataUpdateForVRU = false;
}

// Forgets the parked route request. Both peripheral ids return to -1, which
// HandlePendingVRURouteRequest takes as nobody to answer.
void InterPeripheralPortMap::ClearRequest() {
    m_eventData = PortMapRouteSelect{};
    m_PendingVRURouteRequest = false;
    m_routeSelectReceipient = -1;
    m_routeSelectSender = -1;
}

size_t InterPeripheralPortMaps::Size() const {
    return static_cast<size_t>(m_Table.GetSize());
}

// The cast is unchecked, so the table must hold nothing but InterPeripheralPortMap objects and the
// index must be below Size.
InterPeripheralPortMap& InterPeripheralPortMaps::At(size_t index) const {
    return *static_cast<InterPeripheralPortMap*>(m_Table.GetAt(static_cast<int32_t>(index)));
}

// Scans in table order and returns the first match or null. The pointer refers to the object held
// by the table, so it must not be used after Remove or RemoveAll has destroyed that map.
template <class Match>
InterPeripheralPortMap* InterPeripheralPortMaps::FirstWhere(Match&& match) const {
    for (size_t i = 0; i < Size(); ++i)
        if (match(At(i))) return &At(i);
    return nullptr;
}

bool InterPeripheralPortMaps::Has(int32_t vruTrunkID) const {
    return FirstWhere([&](const InterPeripheralPortMap& m) { return m.m_vruTrunkID == vruTrunkID; }) !=
           nullptr;
}

// The VRU trunk id is the key of the table. A second row with the same id is refused and the
// existing map stays unchanged; Update is the way to alter it.
bool InterPeripheralPortMaps::Add(const PortMapRow& row) {
    if (Has(row.vruTrunkID)) {
        QVOTraceMessage(
            8, "Peripheral::AddInterPeripheralPortMap - InterPeripheralPortMap VRUTrunkID %d already added!",
            row.vruTrunkID);
        return false;
    }
    auto* map = new InterPeripheralPortMap;
    map->Register();
    map->Apply(row);
    m_Table.Add(map);
    // The count is kept apart from the table and must be set again after every change of its size.
    m_Count = m_Table.GetSize();
    return true;
}

bool InterPeripheralPortMaps::Remove(int32_t vruTrunkID) {
    for (int32_t i = 0; i < m_Table.GetSize(); ++i) {
        if (At(static_cast<size_t>(i)).m_vruTrunkID != vruTrunkID) continue;
        StdObjectBase* map = m_Table.GetAt(i);
        // The map leaves the table before it is destroyed, so the table does not hold a pointer to
        // a dead object.
        m_Table.RemoveAt(i);
        m_Count = m_Table.GetSize();
        DestroyObject(map);
        return true;
    }
    return false;
}

void InterPeripheralPortMaps::RemoveAll() {
    // Works from the end, so no remaining entry has to move.
    while (m_Table.GetSize() > 0) {
        StdObjectBase* map = m_Table.GetAt(m_Table.GetSize() - 1);
        m_Table.RemoveAt(m_Table.GetSize() - 1);
        DestroyObject(map);
    }
    m_Count = 0;
}

bool InterPeripheralPortMaps::Update(const PortMapRow& row) {
    InterPeripheralPortMap* map =
        FirstWhere([&](const InterPeripheralPortMap& m) { return m.m_vruTrunkID == row.vruTrunkID; });
    if (map == nullptr) return false;
    map->Apply(row);
    return true;
}

// A miss is normal here, as callers go on to another key, so it is traced only when the DKM trace
// bit is set. The other lookups that trace do the same.
InterPeripheralPortMap* InterPeripheralPortMaps::FindByVRUId(int32_t vruTrunkID) {
    if (auto* map = FirstWhere([&](const InterPeripheralPortMap& m) { return m.m_vruTrunkID == vruTrunkID; }))
        return map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByVRUId, failed to find an object with "
            "vruTrunkID: %d",
            vruTrunkID);
    return nullptr;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByVRUCallId(int32_t vruCallID) {
    // -1 is no call: it names no map (a map without a VRU call holds -1 too).
    if (vruCallID == -1) return nullptr;
    if (auto* map = FirstWhere([&](const InterPeripheralPortMap& m) { return m.m_vruCallID == vruCallID; }))
        return map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByVRUCallId, failed to find an object "
            "with vruCallID: %d",
            vruCallID);
    return nullptr;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByACDId(int32_t acdTrunkID) {
    // -1 is no trunk: it names no map (a port pairing holds -1 as its trunk).
    if (acdTrunkID == -1) return nullptr;
    if (auto* map = FirstWhere([&](const InterPeripheralPortMap& m) { return m.m_acdTrunkID == acdTrunkID; }))
        return map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByACDId, failed to find an object with "
            "acdTrunkID: %d",
            acdTrunkID);
    return nullptr;
}

InterPeripheralPortMap* InterPeripheralPortMaps::FindByACDPeripheralId(int32_t acdPeripheralID,
                                                                       const std::string& port) {
    // A map paired by trunk holds peripheral -1 and an empty port, so a search with those values
    // would wrongly match it.
    if (port.empty()) return nullptr;
    if (auto* map = FirstWhere([&](const InterPeripheralPortMap& m) {
            return m.m_acdPeripheralID == acdPeripheralID && m.m_acdPortNumber == port;
        }))
        return map;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindInterPeripheralPortMapByACDId, failed to find \n"
            "            an object with acdPeriphID: %d acdPortNumber: %s",
            acdPeripheralID, port.c_str());
    return nullptr;
}

// Compares the whole connection, not only the call id.
InterPeripheralPortMap* InterPeripheralPortMaps::FindByACDConnection(const PortMapConnection& connection) {
    return FirstWhere([&](const InterPeripheralPortMap& m) { return m.m_acdConnectionID == connection; });
}

// A port pairing names its peripheral directly, while a trunk pairing has to ask the world who
// owns the trunk. The result is -1 when the map has neither.
int32_t InterPeripheralPortMaps::ACDPeripheralOf(const InterPeripheralPortMap& map) {
    if (map.m_acdPeripheralID != -1) return map.m_acdPeripheralID;
    if (map.m_acdTrunkID == -1) return -1;
    return m_World.PeripheralOfTrunk(map.m_acdTrunkID);
}

// Finds the map, then the ACD peripheral, then the call data; a failure at any of these steps
// answers the VRU with a route end. On success the VRU gets a route select with the merged data.
// If the map has no ACD call yet, the request is parked and nothing is sent now.
void InterPeripheralPortMaps::ProcessVRURouteRequest(const VRURouteRequest& request) {
    // Without any maps the request is ignored and no route end is sent.
    if (Size() == 0) return;
    const bool trace = m_World.TraceDKM();
    InterPeripheralPortMap* map = nullptr;
    // The trunk is tried first and the VRU call id second. A trunk number of -1 means none was
    // given, so the world is not asked to translate it.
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
        m_World.SendRouteEnd(request.vruPeripheralID, request.routeRegisterReqID, request.crossReferenceID,
                             kErrorNoRoute);
        return;
    }
    const int32_t acdPeripheral = ACDPeripheralOf(*map);
    if (acdPeripheral == -1) {
        if (trace)
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::ProcessVRURouteRequest, \n"
                "            Peripheral object was not found for VRU call ID %d.",
                request.callID);
        m_World.SendRouteEnd(request.vruPeripheralID, request.routeRegisterReqID, request.crossReferenceID,
                             kErrorNoRoute);
        return;
    }
    PortMapRouteSelect select;
    // The ids of the request are copied into the answer, so the VRU can match the two.
    select.headerWord = request.headerWord;
    select.routeRegisterReqID = request.routeRegisterReqID;
    select.crossReferenceID = request.crossReferenceID;
    select.label = kDataLabel;
    // A call id of -1 means that the ACD call is not known yet. Everything the later answer needs
    // is stored in the map: the prepared select, the request's context data and the two
    // peripherals. HandlePendingVRURouteRequest picks them up from there.
    if (map->m_acdConnectionID.callID == -1) {
        map->m_eventData = select;
        map->m_ExpandedCallContextData.assign(request.ecc.begin(), request.ecc.end());
        map->m_PendingVRURouteRequest = true;
        map->m_routeSelectReceipient = request.vruPeripheralID;
        map->m_routeSelectSender = acdPeripheral;
        return;
    }
    // Gets the data of the ACD call, together with the context data of the request, into
    // select.data. The select must not be sent before this has succeeded.
    if (!m_World.MergeAndTakeCallData(acdPeripheral, map->m_acdConnectionID, request.ecc, select.data)) {
        if (trace)
            LNQTraceMessage(
                "<<DKM-INFO>>QVOCtrlBlock::ProcessVRURouteRequest, \n"
                "            VRU call object was not found with call ID %d.",
                map->m_acdConnectionID.callID);
        m_World.SendRouteEnd(request.vruPeripheralID, request.routeRegisterReqID, request.crossReferenceID,
                             kErrorNoRoute);
        return;
    }
    m_World.SendRouteSelect(request.vruPeripheralID, select);
    if (trace)
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::ProcessVRURouteRequest, \n"
            "            ACD call: %d context data is delivered to VRU peripheral: %d.",
            map->m_acdConnectionID.callID, request.vruPeripheralID);
}

// Answers a parked request in the same way as the direct path, but with the values stored in the
// map. The connection must already be set, since it tells the world which call to take the data
// from.
void InterPeripheralPortMaps::HandlePendingVRURouteRequest(InterPeripheralPortMap& map) {
    map.m_PendingVRURouteRequest = false;
    const int32_t callID = map.m_acdConnectionID.callID;
    bool handled = false;
    // If either peripheral is missing, no message is sent at all and the request only shows up in
    // the trace as not properly handled.
    if (map.m_routeSelectReceipient != -1 && map.m_routeSelectSender != -1) {
        PortMapRouteSelect select = map.m_eventData;
        if (m_World.MergeAndTakeCallData(map.m_routeSelectSender, map.m_acdConnectionID,
                                         Bytes(map.m_ExpandedCallContextData), select.data)) {
            m_World.SendRouteSelect(map.m_routeSelectReceipient, select);
            handled = true;
        } else {
            m_World.SendRouteEnd(map.m_routeSelectReceipient, map.m_eventData.routeRegisterReqID,
                                 map.m_eventData.crossReferenceID, kErrorNoRoute);
        }
    }
    if (m_World.TraceDKM())
        LNQTraceMessage(
            handled ? "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingVRURouteRequest, \n"
                      "            pending VRU route request was properly handled for acdCallID: %d."
                    : "<<DKM-INFO>>InterPeripheralPortMap::HandlePendingVRURouteRequest, \n"
                      "            pending VRU route request was not properly handled for acdCallID: %d.",
            callID);
    // This has to come after the sending, which still reads the recipient and the ids that are
    // cleared here.
    map.ClearRequest();
    // The context data is shared with a pending call data update, so it is kept while such an
    // update still waits.
    if (!map.m_PendingCallDataUpdate) map.m_ExpandedCallContextData.clear();
}

// The route request is served first. Its handler leaves the context data in place while
// m_PendingCallDataUpdate is set, so the data is still there for the second step.
void InterPeripheralPortMaps::HandlePending(InterPeripheralPortMap& map) {
    if (map.m_PendingVRURouteRequest) HandlePendingVRURouteRequest(map);
    if (map.m_PendingCallDataUpdate) HandlePendingCallDataUpdate(map);
}

namespace {

const char* DeviceIDTypeText(int32_t type) {
    // Every type other than 0 is shown as dynamic.
    return type == 0 ? "STATIC_ID" : "DYNAMIC_ID";
}

}  // namespace

void InterPeripheralPortMaps::SetConnection(const PortMapConnection& connection, int32_t acdTrunkID) {
    InterPeripheralPortMap* map = FindByACDId(acdTrunkID);
    if (map == nullptr) return;
    // The connection must be stored before HandlePending runs, because the handlers read the call
    // from the map.
    map->m_acdConnectionID = connection;
    HandlePending(*map);
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::SetInterPeripheralPortMapConnection, Associated \n"
            "            acdTrunkID: %d on acdPeripheral: %d with connection: 0x%X (callID: %d, deviceID: "
            "%s, "
            "deviceIDType: %s)",
            acdTrunkID, map->m_acdPeripheralID, static_cast<unsigned>(connection.callID), connection.callID,
            connection.deviceID.c_str(), DeviceIDTypeText(connection.deviceIDType));
}

// The counterpart of SetConnection for maps paired by port: only the lookup and the trace text
// differ.
void InterPeripheralPortMaps::SetConnectionByPort(const PortMapConnection& connection,
                                                  int32_t acdPeripheralID, const std::string& port) {
    InterPeripheralPortMap* map = FindByACDPeripheralId(acdPeripheralID, port);
    if (map == nullptr) return;
    map->m_acdConnectionID = connection;
    HandlePending(*map);
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::SetInterPeripheralPortMapConnection, Associated \n"
            "            acdPort: %s on acdPeripheral: %d with connection: 0x%X (callID: %d, deviceID: %s, "
            "deviceIDType: %s)",
            port.c_str(), acdPeripheralID, static_cast<unsigned>(connection.callID), connection.callID,
            connection.deviceID.c_str(), DeviceIDTypeText(connection.deviceIDType));
}

// Gives the map a new id for the same ACD call. The device stays the same and pending work is not
// started.
void InterPeripheralPortMaps::ReClassifyCallID(const PortMapConnection& connection, int32_t newCallID) {
    InterPeripheralPortMap* map = FindByACDConnection(connection);
    if (map == nullptr) return;
    map->m_acdConnectionID.callID = newCallID;
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::ReClassifyInterPeripheralPortMapCallID, replaced the call id\n"
            "            in connection: %d (callID: %d, deviceID: %s, deviceIDType: %s) with callID: %d",
            connection.callID, connection.callID, connection.deviceID.c_str(),
            DeviceIDTypeText(connection.deviceIDType), newCallID);
}

// Ends the VRU side of a map: its call id, the context data and any parked request go, while the
// ACD connection stays. The trunk is used only if the call id names no map.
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

// Ends the ACD side of a map, found by call id, then by trunk, then by port, so a caller may pass
// -1 or an empty port for what it does not know.
void InterPeripheralPortMaps::ReleaseACDCall(int32_t acdCallID, int32_t acdTrunkID, int32_t acdPeripheralID,
                                             const std::string& port) {
    InterPeripheralPortMap* map = nullptr;
    // Maps without an ACD call hold -1 too, so searching for -1 would pick an unrelated idle map.
    if (acdCallID != -1)
        map = FirstWhere(
            [&](const InterPeripheralPortMap& m) { return m.m_acdConnectionID.callID == acdCallID; });
    if (map == nullptr) map = FindByACDId(acdTrunkID);
    if (map == nullptr) map = FindByACDPeripheralId(acdPeripheralID, port);
    if (map == nullptr) return;
    // Pending work has to run before the connection is reset, since this is the last moment at
    // which the map still names the call that has the data.
    HandlePending(*map);
    map->m_acdConnectionID = PortMapConnection{};
    if (m_World.TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::ResetInterPeripheralPortMapConnection, released ACDCallID: %d",
            acdCallID);
}
