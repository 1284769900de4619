#include "model/peripheral/routing/port_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/object/object_array.h"

namespace port_map_test_local {

constexpr int32_t kVRU = 5001;
constexpr int32_t kACD = 5002;

class FakeWorld : public PortMapWorld {
  public:
    std::map<int32_t, int32_t> trunkPeripherals{{300, kACD}, {100, kVRU}};
    std::map<int32_t, PortMapCallData> acdCalls;  // by call id, on kACD
    std::vector<std::pair<int32_t, PortMapRouteSelect>> selects;
    std::vector<std::pair<int32_t, int32_t>> routeEnds;  // xref, error
    std::vector<uint8_t> lastMergedECC;

    int32_t PeripheralOfTrunk(int32_t trunkID) override {
        auto it = trunkPeripherals.find(trunkID);
        return it == trunkPeripherals.end() ? -1 : it->second;
    }
    int32_t TrunkIDOfTrunkNumber(int32_t peripheralID, int32_t trunkNumber) override {
        return peripheralID == kVRU && trunkNumber == 7 ? 100 : -1;
    }
    bool MergeAndTakeCallData(int32_t peripheralID, const PortMapConnection& connection,
                              const std::vector<uint8_t>& ecc, PortMapCallData& data) override {
        if (peripheralID != kACD) return false;
        auto it = acdCalls.find(connection.callID);
        if (it == acdCalls.end()) return false;
        lastMergedECC = ecc;
        data = it->second;
        return true;
    }
    // The calls that took call data: "give <peripheral> <call id> <variable 1>" or
    // "copy <peripheral> <call id> <port> from <peripheral> <call id>".
    std::vector<std::string> deliveries;
    PortMapDelivery answer = PortMapDelivery::kDelivered;
    PortMapDelivery GiveCallData(const PortMapCallLookup& call, const PortMapCallData& data) override {
        deliveries.push_back("give " + std::to_string(call.peripheralID) + " " + std::to_string(call.callID) +
                             " " + data.variables[0]);
        return answer;
    }
    PortMapDelivery CopyCallData(const PortMapCallLookup& call, int32_t fromPeripheralID, int32_t fromCallID,
                                 int32_t*) override {
        deliveries.push_back("copy " + std::to_string(call.peripheralID) + " " + std::to_string(call.callID) +
                             " " + call.port + " from " + std::to_string(fromPeripheralID) + " " +
                             std::to_string(fromCallID));
        return answer;
    }
    void SendRouteSelect(int32_t vru, const PortMapRouteSelect& select) override {
        selects.emplace_back(vru, select);
    }
    void SendRouteEnd(int32_t, int32_t, int32_t xref, int32_t error) override {
        routeEnds.emplace_back(xref, error);
    }
};

class PortMapTest : public ::testing::Test {
  protected:
    FakeWorld world;
    StdObjectArray table;
    int32_t count = 0;
    InterPeripheralPortMaps maps{world, table, count};

    void TearDown() override {
        maps.RemoveAll();
        EXPECT_EQ(count, 0);
    }

    void SetUp() override {
        maps.Add({100, 0, 300, -1, ""});  // VRU trunk 100 <-> ACD trunk 300
        PortMapCallData data;
        data.variables[0] = "acct 42";
        data.ecc = {1, 2, 3};
        world.acdCalls[900] = data;
    }
    VRURouteRequest Request() {
        VRURouteRequest r;
        r.vruPeripheralID = kVRU;
        r.trunkNumber = 7;
        r.callID = 55;
        r.headerWord = 3;
        r.routeRegisterReqID = 11;
        r.crossReferenceID = 0x77;
        r.ecc = {9};
        return r;
    }
};

TEST_F(PortMapTest, RouteRequestForZeroIsAnsweredOnceTheACDCallAppears) {
    maps.ProcessVRURouteRequest(Request());
    EXPECT_TRUE(world.selects.empty());  // the ACD call is not known yet
    EXPECT_TRUE(maps.At(0).m_PendingVRURouteRequest);

    maps.SetConnection({900, "4001", 0}, 300);
    ASSERT_EQ(world.selects.size(), 1u);
    EXPECT_EQ(world.selects[0].first, kVRU);
    const PortMapRouteSelect& select = world.selects[0].second;
    EXPECT_EQ(select.label, "DKM Data Label");
    EXPECT_EQ(select.crossReferenceID, 0x77);
    EXPECT_EQ(select.routeRegisterReqID, 11);
    EXPECT_EQ(select.headerWord, 3);
    EXPECT_EQ(select.data.variables[0], "acct 42");
    EXPECT_EQ(world.lastMergedECC, (std::vector<uint8_t>{9}));  // the request's ECC merged into the ACD call
    EXPECT_FALSE(maps.At(0).m_PendingVRURouteRequest);

    // With the connection known the next request is answered at once.
    maps.ProcessVRURouteRequest(Request());
    EXPECT_EQ(world.selects.size(), 2u);
    EXPECT_TRUE(world.routeEnds.empty());
}

TEST_F(PortMapTest, UnanswerableRequestsGetARouteEnd) {
    VRURouteRequest r = Request();
    r.trunkNumber = 8;  // no trunk and no map of the VRU call
    maps.ProcessVRURouteRequest(r);
    maps.SetConnection({901, "4001", 0}, 300);  // a connection without a call on the ACD peripheral
    maps.ProcessVRURouteRequest(Request());
    EXPECT_EQ(world.routeEnds, (std::vector<std::pair<int32_t, int32_t>>{{0x77, 1008}, {0x77, 1008}}));
    // The ACD trunk on no peripheral.
    world.trunkPeripherals.erase(300);
    maps.ProcessVRURouteRequest(Request());
    EXPECT_EQ(world.routeEnds.size(), 3u);
    EXPECT_TRUE(world.selects.empty());
}

TEST_F(PortMapTest, ConfigurationRows) {
    EXPECT_FALSE(maps.Add({100, 0, 301, -1, ""}));  // a second map for the same VRU trunk: refused
    EXPECT_EQ(maps.At(0).m_acdTrunkID, 300);
    EXPECT_TRUE(maps.Update({100, 1, -1, kACD, "4005"}));  // a trunk pairing becomes a port pairing
    EXPECT_EQ(maps.At(0).m_acdTrunkID, -1);
    EXPECT_EQ(maps.At(0).m_acdPeripheralID, kACD);
    EXPECT_EQ(maps.At(0).m_acdPortNumber, "4005");
    EXPECT_TRUE(maps.Update({100, 0, 302, kACD, "4005"}));  // and back
    EXPECT_EQ(maps.At(0).m_acdPeripheralID, -1);
    EXPECT_EQ(maps.At(0).m_acdPortNumber, "");
    EXPECT_FALSE(maps.Update({101, 0, 1, -1, ""}));
    EXPECT_TRUE(maps.Add({101, 0, 1, -1, ""}));
    EXPECT_FALSE(maps.Remove(102));
    EXPECT_TRUE(maps.Remove(100));
    ASSERT_EQ(maps.Size(), 1u);  // the gap is closed
    EXPECT_EQ(count, 1);
    EXPECT_EQ(maps.At(0).m_vruTrunkID, 101);
}

TEST_F(PortMapTest, PortPairingAndCallEnds) {
    maps.Update({100, 1, -1, kACD, "4005"});
    maps.ProcessVRURouteRequest(Request());
    maps.SetConnectionByPort({900, "4005", 0}, kACD, "4005");
    ASSERT_EQ(world.selects.size(), 1u);

    // A VRU call that ends releases only its side: the ACD connection stays.
    InterPeripheralPortMap* map = maps.FindByVRUId(100);
    map->m_vruCallID = 55;
    maps.ReleaseVRUCall(55, 100);
    EXPECT_EQ(map->m_vruCallID, -1);
    EXPECT_EQ(map->m_acdConnectionID.callID, 900);
    // The ACD call's end forgets the connection.
    maps.ReleaseACDCall(900, -1);
    EXPECT_EQ(map->m_acdConnectionID.callID, -1);
}

// A conference renames the call id of the connection a map holds; an ACD call that ends is found by its call
// id, else its trunk, else its peripheral and port; a pairing type other than trunk (0) or port (1) pairs
// nothing.
TEST_F(PortMapTest, RenamedConnectionsCallEndsByPortAndUnknownPairings) {
    maps.Update({100, 1, -1, kACD, "4005"});
    maps.SetConnectionByPort({900, "4005", 0}, kACD, "4005");
    InterPeripheralPortMap* map = maps.FindByVRUId(100);
    maps.ReClassifyCallID({901, "4005", 0}, 777);  // not the map's connection
    EXPECT_EQ(map->m_acdConnectionID.callID, 900);
    maps.ReClassifyCallID({900, "4005", 0}, 777);
    EXPECT_EQ(map->m_acdConnectionID, (PortMapConnection{777, "4005", 0}));
    maps.ReleaseACDCall(900, -1, kACD, "4006");  // no map of that call, trunk or port
    EXPECT_EQ(map->m_acdConnectionID.callID, 777);
    maps.ReleaseACDCall(900, -1, kACD, "4005");
    EXPECT_EQ(map->m_acdConnectionID.callID, -1);

    ASSERT_TRUE(maps.Add({102, 2, 300, kACD, "4007"}));
    const InterPeripheralPortMap& unknown = *maps.FindByVRUId(102);
    EXPECT_EQ(unknown.m_acdTrunkID, -1);
    EXPECT_EQ(unknown.m_acdPeripheralID, -1);
    EXPECT_EQ(unknown.m_acdPortNumber, "");
}

// A call's data reach the call on the other side of its map: at once when the ACD call is known, else when
// it appears. Data that find no call are dropped; data whose peripheral is missing stay.
TEST_F(PortMapTest, CallDataReachTheOtherSidesCall) {
    PortMapCallSide vru;
    vru.peripheralID = kVRU;
    vru.callID = 55;
    vru.trunkID = 100;
    vru.data.variables[0] = "pin ok";
    vru.data.ecc = {4, 5};
    maps.UpdateCallData(vru, true);
    InterPeripheralPortMap& map = maps.At(0);
    EXPECT_TRUE(world.deliveries.empty());
    EXPECT_TRUE(map.m_PendingCallDataUpdate);
    EXPECT_FALSE(map.m_PendingCallDataUpdateForVRU);
    EXPECT_EQ(map.m_PeripheralVars[0], "pin ok");
    maps.SetConnection({900, "4001", 0}, 300);
    EXPECT_EQ(world.deliveries, std::vector<std::string>{"give 5002 900 pin ok"});
    EXPECT_FALSE(map.m_PendingCallDataUpdate);
    EXPECT_EQ(map.m_ExpandedCallContextData, "");

    // The ACD call known: the VRU call's data are copied to it; the ACD call's to the VRU call of the map
    // (by the ACD call's destination connection and extension, else the map's VRU call id).
    world.deliveries.clear();
    maps.UpdateCallData(vru, true);
    map.m_vruCallID = 55;
    PortMapCallSide acd;
    acd.peripheralID = kACD;
    acd.callID = 900;
    acd.trunkID = 300;
    acd.destinationExtension = "4001";
    acd.destination = {900, "4001", 0};
    maps.UpdateCallData(acd, false);
    EXPECT_EQ(world.deliveries,
              (std::vector<std::string>{"copy 5002 900  from 5001 55", "copy 5001 55 4001 from 5002 900"}));

    // A call on no map changes nothing.
    world.deliveries.clear();
    acd.trunkID = 301;
    acd.destination = {901, "4009", 0};
    maps.UpdateCallData(acd, false);
    EXPECT_TRUE(world.deliveries.empty());

    // Pending data for a VRU call: missing peripheral keeps them, a missing call drops them.
    maps.ReleaseACDCall(900, 300);
    acd.trunkID = 300;
    acd.data.variables[0] = "wrapped";
    maps.UpdateCallData(acd, false);
    EXPECT_TRUE(map.m_PendingCallDataUpdateForVRU);
    world.answer = PortMapDelivery::kNoPeripheral;
    maps.SetConnection({902, "4001", 0}, 300);
    EXPECT_TRUE(map.m_PendingCallDataUpdate);
    world.answer = PortMapDelivery::kNoCall;
    maps.ReleaseACDCall(902, 300);
    EXPECT_FALSE(map.m_PendingCallDataUpdate);
    EXPECT_EQ(world.deliveries.size(), 2u);
    EXPECT_EQ(world.deliveries[0], "give 5001 55 wrapped");
}

}  // namespace port_map_test_local
