/*
 * Ties the inter-peripheral port maps to the live model. The maps know peripherals, trunks and
 * calls only by id; the code here resolves those ids to objects, moves call data between them and
 * sends the answers to the VRU peripheral's QTF. A VRU's route request enters through
 * ProcessVRURouteRequest, which reduces the event to plain values for the control block's maps,
 * and the maps reach back through RoutingPortMapWorld. Objects are looked up afresh on each call
 * and no pointer to them is kept, so an id that no longer resolves ends in a miss result or in
 * nothing sent.
 */
#include "routing/vru_port_maps.h"

#include <cstdio>
#include <cstring>

#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/call/call.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"
#include "routing/routing_support.h"

namespace {

using routing_support::Block;

// Null when there is no control block, when the id is unknown, or when the object found is not a
// Peripheral, since dynamic_cast turns both of the latter into null.
Peripheral* PeripheralOfID(int32_t peripheralID) {
    QVOCtrlBlock* block = Block();
    return block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
}

// The exact connection wins. The fallbacks compare the call id alone, in the order cleared,
// wrap-up data, then FindCall, so a cleared call is taken before an active one whose device
// differs.
Call* CallOfConnection(Peripheral& peripheral, const PortMapConnection& connection) {
    PeripheralCallLists& calls = peripheral.Calls();
    const ConnectionKey key{connection.callID, connection.deviceID, connection.deviceIDType};
    if (auto* call = dynamic_cast<Call*>(calls.FindCallByConnectionID(key))) return call;
    if (auto* call = dynamic_cast<Call*>(calls.FindClearedCall(connection.callID))) return call;
    if (auto* call = dynamic_cast<Call*>(calls.FindWrapupDataCall(connection.callID))) return call;
    return dynamic_cast<Call*>(calls.FindCall(connection.callID));
}

// A lookup carries two call ids, each -1 when unknown: the connection's, tried with its device on
// the active, cleared and wrap-up data calls, and the lookup's own as the last resort.
Call* CallOfLookup(Peripheral& peripheral, const PortMapCallLookup& lookup) {
    PeripheralCallLists& calls = peripheral.Calls();
    const PortMapConnection& c = lookup.connection;
    // Any device id type other than 1 is looked up as 0; a type of 2, for example, gives a key
    // with type 0. CallOfConnection uses the type as it stands.
    const ConnectionKey key{c.callID, c.deviceID, c.deviceIDType == 1 ? 1 : 0};
    const char* port = lookup.port.empty() ? nullptr : lookup.port.c_str();
    if (c.callID != -1) {
        if (auto* call = dynamic_cast<Call*>(calls.FindCallByConnectionID(key))) return call;
        if (auto* call = dynamic_cast<Call*>(calls.FindClearedCallByConnectionID(key, port))) return call;
        if (auto* call = dynamic_cast<Call*>(calls.FindWrapupDataCallByConnectionID(key, port))) return call;
    }
    // The bare call id is tried with FindCall only, not among the cleared or wrap-up data calls.
    return lookup.callID != -1 ? dynamic_cast<Call*>(calls.FindCall(lookup.callID)) : nullptr;
}

// The call whose data arrived: active, else cleared, else waiting for its wrap-up data.
Call* CallOfID(Peripheral& peripheral, int32_t callID) {
    if (callID == -1) return nullptr;
    PeripheralCallLists& calls = peripheral.Calls();
    if (auto* call = dynamic_cast<Call*>(calls.FindCall(callID))) return call;
    if (auto* call = dynamic_cast<Call*>(calls.FindClearedCall(callID))) return call;
    return dynamic_cast<Call*>(calls.FindWrapupDataCall(callID));
}

}  // namespace

PortMapDelivery RoutingPortMapWorld::GiveCallData(const PortMapCallLookup& lookup,
                                                  const PortMapCallData& data) {
    Peripheral* peripheral = PeripheralOfID(lookup.peripheralID);
    if (peripheral == nullptr) return PortMapDelivery::kNoPeripheral;
    Call* call = CallOfLookup(*peripheral, lookup);
    if (call == nullptr) return PortMapDelivery::kNoCall;
    Call::PeripheralVariables variables = {};
    // Text longer than its field is cut and still terminated. The count comes from the map's data,
    // so Call::PeripheralVariables must have at least that many entries.
    for (size_t i = 0; i < data.variables.size(); ++i)
        std::snprintf(variables[i], sizeof variables[i], "%s", data.variables[i].c_str());
    // The map's data are the other peripheral's.
    call->SetPeripheralVariables(&variables, 1, 0);
    // Without ECC in the map's data the call's own ECC is left alone.
    if (!data.ecc.empty())
        call->MergeECCImage(data.ecc, "InterPeripheralPortMap::HandlePendingCallDataUpdate");
    return PortMapDelivery::kDelivered;
}

// Both peripherals are resolved before either call, so kNoPeripheral takes precedence over
// kNoCall. toCallID may be null and is written only on delivery.
PortMapDelivery RoutingPortMapWorld::CopyCallData(const PortMapCallLookup& lookup, int32_t fromPeripheralID,
                                                  int32_t fromCallID, int32_t* toCallID) {
    Peripheral* peripheral = PeripheralOfID(lookup.peripheralID);
    Peripheral* fromPeripheral = PeripheralOfID(fromPeripheralID);
    if (peripheral == nullptr || fromPeripheral == nullptr) return PortMapDelivery::kNoPeripheral;
    Call* call = CallOfLookup(*peripheral, lookup);
    const Call* from = CallOfID(*fromPeripheral, fromCallID);
    if (call == nullptr || from == nullptr) return PortMapDelivery::kNoCall;
    call->CopyCallData(from, 0, 0);
    if (toCallID != nullptr) *toCallID = call->GetCallID();
    return PortMapDelivery::kDelivered;
}

// Walks the slots in order, passing over those that hold no Peripheral; -1 when no slot matches or
// there is no control block.
int32_t RoutingPortMapWorld::PeripheralOfTrunk(int32_t trunkID) {
    QVOCtrlBlock* block = Block();
    if (block != nullptr) {
        for (int32_t i = 0; i < block->GetPeripheralSlotCount(); ++i) {
            auto* peripheral = dynamic_cast<Peripheral*>(block->GetPeripheralSlot(i));
            if (peripheral != nullptr && peripheral->FindTrunk(trunkID) != nullptr)
                return peripheral->GetPeripheralID();
        }
    }
    if (TraceDKM())
        LNQTraceMessage(
            "<<DKM-INFO>>QVOCtrlBlock::FindPeripheralByTrunkID, peripheral not found for trunkID: %d.",
            trunkID);
    return -1;
}

// Returns -1 both for an unknown peripheral and for an unknown trunk number, so the caller cannot
// tell them apart.
int32_t RoutingPortMapWorld::TrunkIDOfTrunkNumber(int32_t peripheralID, int32_t trunkNumber) {
    Peripheral* peripheral = PeripheralOfID(peripheralID);
    Trunk* trunk = peripheral != nullptr ? peripheral->FindTrunkByPeripheralNumber(trunkNumber) : nullptr;
    return trunk != nullptr ? trunk->GetTrunkID() : -1;
}

// The request's ECC is merged before the data is read back, so the caller receives the call's ECC
// with the new part in it. On false, data is unchanged.
bool RoutingPortMapWorld::MergeAndTakeCallData(int32_t peripheralID, const PortMapConnection& connection,
                                               const std::vector<uint8_t>& ecc, PortMapCallData& data) {
    Peripheral* peripheral = PeripheralOfID(peripheralID);
    Call* call = peripheral != nullptr ? CallOfConnection(*peripheral, connection) : nullptr;
    if (call == nullptr) return false;
    if (!ecc.empty()) call->MergeECCImage(ecc, "QVOCtrlBlock::ProcessVRURouteRequest");
    Call::PeripheralVariables variables = {};
    call->GetPeripheralVariables(&variables);
    // strnlen stops at the field's size, so a variable that fills its field without a terminator
    // is not read past its end.
    for (size_t i = 0; i < data.variables.size(); ++i)
        data.variables[i].assign(variables[i], strnlen(variables[i], sizeof variables[i]));
    data.ecc.assign(call->GetECCData(), call->GetECCData() + call->GetECCDataSize());
    return true;
}

void RoutingPortMapWorld::SendRouteSelect(int32_t vruPeripheralID, const PortMapRouteSelect& select) {
    Peripheral* peripheral = PeripheralOfID(vruPeripheralID);
    if (peripheral == nullptr) return;
    RouteSelectAnswer answer;
    answer.clientType = peripheral->GetClientType();
    answer.routeRegisterReqID = select.routeRegisterReqID;
    answer.routingCrossRefID = select.crossReferenceID;
    answer.label = select.label;
    answer.variables = select.data.variables;
    answer.ecc = select.data.ecc;
    // One image is reused by every call of this method, which relies on the main thread rule.
    static CSTAImage image{};
    // An answer that cannot be built is dropped whole, and the caller is not told.
    if (BuildRouteSelectImage(select.headerWord, answer, image) != RouteSelectBuild::kBuilt) return;
    peripheral->SendCSTAToQTF(image, image.Area2());
}

// Unlike SendRouteSelect, an unknown id is not filtered here: SendRouteEndRequest gets a null
// peripheral together with the id.
void RoutingPortMapWorld::SendRouteEnd(int32_t vruPeripheralID, int32_t routeRegisterReqID,
                                       int32_t crossReferenceID, int32_t error) {
    SendRouteEndRequest(PeripheralOfID(vruPeripheralID), vruPeripheralID, routeRegisterReqID,
                        crossReferenceID, error);
}

// The header word, register request id and cross-reference id are copied out of the image because
// the maps may answer much later, when the ACD call becomes known, and the route select needs them
// then.
void ProcessVRURouteRequest(Peripheral& peripheral, const CSTAImage& image, const uint8_t* area2,
                            int32_t headerWord) {
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    const RouteRequestEvent event = ReadRouteRequestEvent(image);
    VRURouteRequest request;
    request.vruPeripheralID = peripheral.GetPeripheralID();
    request.callID = event.routedCallID;
    request.headerWord = headerWord;
    request.routeRegisterReqID = event.routeRegisterReqID;
    request.crossReferenceID = event.routingCrossRefID;
    // Without valid private data the request still goes to the maps, with trunkNumber and ecc at
    // their defaults, and can be matched by its call id.
    if (area2 != nullptr) {
        CSTARouteRequest_PD data(area2);
        if (data.IsValid()) {
            // The route data's device number is the VRU port's trunk number.
            request.trunkNumber = static_cast<int32_t>(data.GetInt(CSTARouteRequest_PD::kRTDev));
            if (data.GetECCSize() > 0) request.ecc.assign(data.GetECC(), data.GetECC() + data.GetECCSize());
        }
    }
    ControlBlockPortMaps(*block).ProcessVRURouteRequest(request);
}
