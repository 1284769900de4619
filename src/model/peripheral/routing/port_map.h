// The inter-peripheral port maps: the configured pairing of one VRU trunk with one ACD trunk or one ACD
// port. A VRU route request for the routing device "0" is answered with a route select labelled
// "DKM Data Label" that carries the ACD call's peripheral variables and expanded call context; when the
// ACD call is not known yet the route select waits in the map until the ACD call appears. The control
// block owns the maps in one array (its m_InterPeripheralPortMapTable and m_NumInterPeripheralPortMaps);
// InterPeripheralPortMaps works on that array. The calls and the QTF requests are reached through
// PortMapWorld. Main thread only; lookups are linear.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/seams/installed.h"
#include "foundation/object/std_object.h"

class QVOCtrlBlock;
class StdObjectArray;

inline constexpr char kDataLabel[] = "DKM Data Label";

// The connection of an ACD call: {call id, device id text, device id type}.
struct PortMapConnection {
    int32_t callID = -1;
    std::string deviceID;
    int32_t deviceIDType = 0;
    bool operator==(const PortMapConnection&) const = default;
};

// The peripheral variables and ECC bindata of a call.
struct PortMapCallData {
    std::array<std::string, 10> variables;
    std::vector<uint8_t> ecc;
};

// A CSTA route select request for a VRU peripheral's QTF.
struct PortMapRouteSelect {
    int32_t headerWord = 0;
    int32_t routeRegisterReqID = 0;
    int32_t crossReferenceID = 0;
    std::string label;
    PortMapCallData data;
};

// The configuration row of a map (the configuration tables decide add, delete and update and report their
// conflicts; the maps only apply them).
struct PortMapRow {
    int32_t vruTrunkID = -1;
    int32_t pairingType = 0;  // 0 ACD trunk, 1 ACD port
    int32_t acdTrunkID = -1;
    int32_t acdPeripheralID = -1;
    std::string acdPortNumber;
};

// What became of call data the maps hand to a call.
enum class PortMapDelivery { kDelivered, kNoPeripheral, kNoCall };

// A call the maps look for on a peripheral: the active call of the connection, else the cleared call or
// the call kept for wrap-up data of the connection and port, else the active call of `callID`.
struct PortMapCallLookup {
    int32_t peripheralID = -1;
    PortMapConnection connection;
    std::string port;
    int32_t callID = -1;
};

// The call whose data arrived, as a map sees it.
struct PortMapCallSide {
    int32_t peripheralID = -1;
    int32_t callID = -1;
    int32_t trunkID = -1;              // of its trunk, -1 none
    std::string destinationExtension;  // its destination agent's extension
    PortMapConnection destination;     // its destination connection
    PortMapCallData data;              // its variables and ECC
};

// What the maps reach outside themselves. The routing client installs the programs' provider
// (InstallPeripheralRouting); the defaults know no trunks and no calls and send nothing.
class PortMapWorld {
  public:
    virtual ~PortMapWorld() = default;
    // The peripheral that has a trunk with the id, -1 none.
    virtual int32_t PeripheralOfTrunk(int32_t /*trunkID*/) { return -1; }
    // The trunk id of a trunk number on a peripheral, -1 none.
    virtual int32_t TrunkIDOfTrunkNumber(int32_t /*peripheralID*/, int32_t /*trunkNumber*/) { return -1; }
    // The ACD call of the connection on the peripheral merges ecc (when not empty) and gives its data;
    // false when there is no such call.
    virtual bool MergeAndTakeCallData(int32_t /*peripheralID*/, const PortMapConnection& /*connection*/,
                                      const std::vector<uint8_t>& /*ecc*/, PortMapCallData& /*data*/) {
        return false;
    }
    // The call takes the variables (as the peripheral's) and merges the ECC.
    virtual PortMapDelivery GiveCallData(const PortMapCallLookup& /*call*/, const PortMapCallData& /*data*/) {
        return PortMapDelivery::kNoPeripheral;
    }
    // The call takes the call data of the active (else cleared, else wrap-up) call `fromCallID` of
    // `fromPeripheralID`; `toCallID` gets the id of the call that took them.
    virtual PortMapDelivery CopyCallData(const PortMapCallLookup& /*call*/, int32_t /*fromPeripheralID*/,
                                         int32_t /*fromCallID*/, int32_t* /*toCallID*/) {
        return PortMapDelivery::kNoPeripheral;
    }
    virtual void SendRouteSelect(int32_t /*vruPeripheralID*/, const PortMapRouteSelect& /*select*/) {}
    virtual void SendRouteEnd(int32_t /*vruPeripheralID*/, int32_t /*routeRegisterReqID*/,
                              int32_t /*crossReferenceID*/, int32_t /*error*/) {}
    // The "<<DKM-INFO>>" traces are written under trace bit 0x80.
    virtual bool TraceDKM() const;
};

QVO_SEAM(PortMapWorld)

// One map, a state-transferred object of the control block's array; its fields are described in member
// order, so a duplex pair's checksums agree. The stored ECC is kept as bytes in a string.
class InterPeripheralPortMap : public StdObject {
    DECLARE_STD_CLASS(InterPeripheralPortMap)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t m_acdPeripheralID = -1;
    std::string m_acdPortNumber;
    int32_t m_acdTrunkID = -1;
    int32_t m_vruTrunkID = -1;
    int32_t m_vruCallID = -1;
    PortMapConnection m_acdConnectionID;
    int32_t m_routeSelectReceipient = -1;  // VRU peripheral id
    int32_t m_routeSelectSender = -1;      // ACD peripheral id
    std::string m_ExpandedCallContextData;
    bool m_PendingCallDataUpdate = false;
    bool m_PendingVRURouteRequest = false;
    bool m_PendingCallDataUpdateForVRU = false;
    std::array<std::string, 10> m_PeripheralVars;
    PortMapRouteSelect m_eventData;  // its data stay empty while stored: they are taken when it is sent

    void Apply(const PortMapRow& row);
    void ClearData();
    void ClearRequest();
};

// A VRU's route request for "0".
struct VRURouteRequest {
    int32_t vruPeripheralID = 0;
    int32_t trunkNumber = -1;  // from the request's private data, -1 none
    int32_t callID = -1;       // of the routed call
    int32_t headerWord = 0;
    int32_t routeRegisterReqID = 0;
    int32_t crossReferenceID = 0;
    std::vector<uint8_t> ecc;
};

class InterPeripheralPortMaps {
  public:
    // `table` and `count` are the control block's array and its count; neither is owned.
    InterPeripheralPortMaps(PortMapWorld& world, StdObjectArray& table, int32_t& count)
        : m_World(world), m_Table(table), m_Count(count) {}

    bool Has(int32_t vruTrunkID) const;
    // Creates, registers, configures and appends a map; a second map for the same VRU trunk is refused
    // (traced, false).
    bool Add(const PortMapRow& row);
    // Removes and destroys the first map of the VRU trunk, closing the gap; false when there is none.
    bool Remove(int32_t vruTrunkID);
    // Applies the row again to the map of its VRU trunk; false when there is none.
    bool Update(const PortMapRow& row);
    void RemoveAll();

    InterPeripheralPortMap* FindByVRUId(int32_t vruTrunkID);
    InterPeripheralPortMap* FindByVRUCallId(int32_t vruCallID);
    InterPeripheralPortMap* FindByACDId(int32_t acdTrunkID);
    InterPeripheralPortMap* FindByACDPeripheralId(int32_t acdPeripheralID, const std::string& port);
    InterPeripheralPortMap* FindByACDConnection(const PortMapConnection& connection);

    // The VRU route request for the routing device "0".
    void ProcessVRURouteRequest(const VRURouteRequest& request);
    // The ACD call appears on a mapped trunk, or on a mapped port of an ACD peripheral.
    void SetConnection(const PortMapConnection& connection, int32_t acdTrunkID);
    void SetConnectionByPort(const PortMapConnection& connection, int32_t acdPeripheralID,
                             const std::string& port);
    // A VRU call ends: only its side of its map is released.
    void ReleaseVRUCall(int32_t vruCallID, int32_t vruTrunkID);
    // An ACD call ends: the map of its call id, else of its trunk, else of its peripheral and port handles
    // what waits, then forgets the connection.
    void ReleaseACDCall(int32_t acdCallID, int32_t acdTrunkID, int32_t acdPeripheralID = -1,
                        const std::string& port = {});
    // A call's data arrived (`vruSide`: the call is the VRU's): its map hands them to the other call, or
    // keeps them until the ACD call is known.
    void UpdateCallData(const PortMapCallSide& call, bool vruSide);
    // The map whose connection is `connection` takes the new call id (a conference's reclassification).
    void ReClassifyCallID(const PortMapConnection& connection, int32_t newCallID);

    size_t Size() const;
    InterPeripheralPortMap& At(size_t index) const;

  private:
    int32_t ACDPeripheralOf(const InterPeripheralPortMap& map);
    void HandlePending(InterPeripheralPortMap& map);
    void HandlePendingVRURouteRequest(InterPeripheralPortMap& map);
    void HandlePendingCallDataUpdate(InterPeripheralPortMap& map);

    template <class Match>
    InterPeripheralPortMap* FirstWhere(Match&& match) const;

    PortMapWorld& m_World;
    StdObjectArray& m_Table;
    int32_t& m_Count;
};

// The maps of the control block, reaching out through the installed PortMapWorld.
InterPeripheralPortMaps ControlBlockPortMaps(QVOCtrlBlock& block);
