// The routing client's side of the inter-peripheral port maps: what the maps reach on the peripherals
// (trunks, the ACD call of a connection) and the route select and route end requests they send to a VRU
// peripheral's QTF. Installed by InstallPeripheralRouting; main thread only.
#pragma once

#include <cstdint>

#include "messages/peripheral/csta/csta_image.h"
#include "model/peripheral/routing/port_map.h"

class Peripheral;

class RoutingPortMapWorld : public PortMapWorld {
  public:
    // The first peripheral of the control block with a trunk of the id.
    int32_t PeripheralOfTrunk(int32_t trunkID) override;
    // The trunk of the peripheral number on the peripheral.
    int32_t TrunkIDOfTrunkNumber(int32_t peripheralID, int32_t trunkNumber) override;
    // The call of the connection: active by its connection, else by its call id among the active, cleared
    // and wrap-up data calls.
    bool MergeAndTakeCallData(int32_t peripheralID, const PortMapConnection& connection,
                              const std::vector<uint8_t>& ecc, PortMapCallData& data) override;
    // The call of the lookup takes the variables as the peripheral's and merges the ECC.
    PortMapDelivery GiveCallData(const PortMapCallLookup& call, const PortMapCallData& data) override;
    // The call of the lookup takes the other call's data (CopyCallData, whole).
    PortMapDelivery CopyCallData(const PortMapCallLookup& call, int32_t fromPeripheralID, int32_t fromCallID,
                                 int32_t* toCallID) override;
    // A route select (class 7, type 84) with the VRU peripheral's private data: the variables and the ECC.
    void SendRouteSelect(int32_t vruPeripheralID, const PortMapRouteSelect& select) override;
    void SendRouteEnd(int32_t vruPeripheralID, int32_t routeRegisterReqID, int32_t crossReferenceID,
                      int32_t error) override;
};

// The route request of a VRU peripheral for the routing device "0": the maps of the control block answer
// it (or keep it until the ACD call is known). `headerWord` is the event's peripheral id word; `area2` the
// request's private data (may be null).
void ProcessVRURouteRequest(Peripheral& peripheral, const CSTAImage& image, const uint8_t* area2,
                            int32_t headerWord);
