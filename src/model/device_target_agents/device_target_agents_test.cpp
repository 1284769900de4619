#include "model/device_target_agents/device_target_agents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/device_target.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/qvo_ctrl_block.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/device_target/device_target_call.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace device_target_agents_test_local {

using call_test::CallModelTest;

constexpr uint64_t kSecond = 10'000'000;

// Device target 9001 of the controller, held by the agent of skill target id 600 at extension 4001.
struct DeviceTargets : DeviceTargetPreCalls {
    DeviceTargetAgent DeviceTargetOf(Peripheral&, int32_t networkTargetID) override {
        return networkTargetID == 9001 ? DeviceTargetAgent{true, true, 600, std::string("4001")}
                                       : DeviceTargetAgent{};
    }
};

// A real call model: the peripheral's calls 31 at extensions 4002 and 4001 (in that order) and the router's
// pre-call of router call key 150001-77 (sequence number 3) for device target 9001, filed through its
// adapter.
class PreCallToCallTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetDeviceTargetPreCalls(&targets);
        GetGlobalInformation()->GetGlobalObject()->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        if (preCall != nullptr) {
            if (PreCallAdapter* adapter = PreCallAdapter::Find(*preCall)) {
                owner->Calls().RemovePendingPreRoutedCall(*adapter);
                adapter->ReleaseToPool();
            }
        }
        SetDeviceTargetPreCalls(nullptr);
        CallModelTest::TearDown();
    }
    // Peripheral 5 (client type 5) or a new one of the client type.
    void Prepare(int32_t clientType, int32_t queueSeconds) {
        owner = clientType == 5 ? peripheral : AddPeripheral(6, clientType);
        other = Arrive(31, "4002");
        call = Arrive(31, "4001");
        preCall = new QVOPreRoutedCall(9001);
        preCall->SetRouteID(70);
        preCall->SetRouterCallKey(150001, 77, 3);
        preCall->SetRoutingCrossRefID(17);
        preCall->SetANI("5551234");
        preCall->SetDialedNumber("8005550100");
        preCall->SetCED("4711");
        char variables[10][kPeripheralVariableSlot] = {};
        std::strcpy(variables[0], "pv1");
        std::strcpy(variables[9], "pv10");
        preCall->SetPeripheralVariables(variables);
        preCall->SetDelayQTime(queueSeconds);
        preCall->SetServiceSkillTargetID(900);
        preCall->SetCallTypeID(44);
        preCall->SetInvokeID(5);
        preCall->SetAgentSkillTargetID(600);
        QVOPreRoutedCall::NetworkIDs ids;
        ids.routingClientID = 12;
        ids.dialogID = 81;
        ids.routerPrivateData = 99;
        ids.ccid[0] = 0xAB;
        preCall->SetNetworkIDs(ids);
        preCall->SetJVNCalledPartyNumber("6001");
        owner->Calls().AddPendingPreRoutedCall(PreCallAdapter::Of(*preCall));
    }
    Call* Arrive(int32_t callID, const char* extension) {
        Call* arrived = NewActiveCall(callID, owner);
        const CSTAConnectionRecord destination = Connection(callID, (std::string(extension) + ".d").c_str());
        arrived->SetDestinationConnection(&destination, extension, -1, 1, 0, 0, CS_ALERTING);
        return arrived;
    }
    bool PreCallPending() const { return owner->Calls().FindPendingPreRoutedCall(9001) != nullptr; }

    DeviceTargets targets;
    Peripheral* owner = nullptr;
    Call* call = nullptr;
    Call* other = nullptr;
    QVOPreRoutedCall* preCall = nullptr;
};

// The call at the device target's extension takes the router's data and the pre-call goes: on a call
// manager the call type stays and the queue seconds add to the call's queue time, elsewhere the call
// becomes a pre-routed call with a network queue time; a queue time of 0 leaves the start time.
TEST_F(PreCallToCallTest, TheCallAtTheDeviceTargetTakesTheRoutersData) {
    struct Case {
        const char* name;
        int32_t clientType;
        int32_t queueSeconds;
        int32_t callType;
        int32_t networkQueueTime;
        uint64_t queueTime;
        uint64_t startMovedBack;
    };
    const Case cases[] = {
        {"pre-routed call with queue time", 5, 12, 2, 12, 0, 12 * kSecond},
        {"no queue time", 5, 0, 2, 0, 0, 0},
        {"call manager", 51, 12, 6, 0, 12 * kSecond, 12 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Prepare(c.clientType, c.queueSeconds);
        const uint64_t start = call->GetCallInitTime();
        ASSERT_NE(start, 0u);
        UpdateCallAtDeviceTarget(*owner, 9001, 31, 600, 150001, 77);

        EXPECT_EQ(call->GetRouteID(), 70);
        EXPECT_EQ(call->GetRouterCallKey(), (RouterCallKey{150001, 77}));
        EXPECT_EQ(call->GetRouterCallKeySequenceNumber(), 3);
        EXPECT_EQ(call->GetPeripheralCallType(), c.callType);
        EXPECT_EQ(call->GetNetworkQTime(), c.networkQueueTime);
        EXPECT_EQ(call->GetQueueTime(), c.queueTime);
        EXPECT_EQ(start - call->GetCallInitTime(), c.startMovedBack);
        EXPECT_EQ(call->GetNetworkTargetID(), 9001);
        EXPECT_EQ(call->GetCallTypeID(), 44);
        EXPECT_EQ(call->GetPreCallInvokeID(), 5);
        EXPECT_STREQ(call->GetANI(), "5551234");
        EXPECT_STREQ(call->GetDigitsDialed(), "8005550100");
        EXPECT_STREQ(call->GetCallerEnteredDigits(), "4711");
        EXPECT_STREQ(call->GetPeripheralVariable(0), "pv1");
        EXPECT_STREQ(call->GetPeripheralVariable(9), "pv10");
        EXPECT_EQ(call->GetPeripheralVariableSource(0), 2);
        const Call::NetworkCallData network = call->GetNetworkCallData();
        EXPECT_EQ(network.routingClientID, 12);
        EXPECT_EQ(network.dialogID, 81);
        EXPECT_EQ(network.routerPrivateData, 99);
        EXPECT_EQ(call->GetJVNCCID()[0], 0xAB);
        EXPECT_EQ(network.calledPartyNumber, "6001");
        // The other call of the same call id is left alone.
        EXPECT_EQ(other->GetRouteID(), -1);
        EXPECT_EQ(other->GetANI(), nullptr);
        // The pre-call left the peripheral and went back with its adapter.
        EXPECT_FALSE(PreCallPending());
        EXPECT_EQ(PreCallAdapter::Find(*preCall), nullptr);
        preCall = nullptr;
    }
}

// Without a matching call (no call at the agent's extension, a report without sequence number) the call
// keeps its data and the pre-call stays pending.
TEST_F(PreCallToCallTest, AnUnmatchedReportChangesNothing) {
    struct Case {
        const char* name;
        int32_t callID;
        int32_t sequence;
    };
    const Case cases[] = {{"no call of that call id", 32, 77}, {"no sequence number", 31, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Prepare(5, 12);
        UpdateCallAtDeviceTarget(*owner, 9001, c.callID, 600, 150001, c.sequence);
        EXPECT_EQ(call->GetRouteID(), -1);
        EXPECT_EQ(call->GetNetworkTargetID(), -1);
        EXPECT_EQ(call->GetPeripheralCallType(), 6);
        EXPECT_TRUE(PreCallPending());
    }
}

// A call that holds an expanded call context keeps it when the router's image is refused; a call without one
// takes a well-formed image of the router as it is.
TEST_F(PreCallToCallTest, TheRoutersExpandedCallContextIsCheckedBeforeTheCallTakesIt) {
    const uint8_t image[] = {1, 0, 0, 0, 'a', 'b', 0};  // scalar 1 = "ab"
    Prepare(5, 0);
    preCall->SetExpandedCallContextData(sizeof image, image);
    UpdateCallAtDeviceTarget(*owner, 9001, 31, 600, 150001, 77);
    ASSERT_EQ(call->GetECCDataSize(), static_cast<int32_t>(sizeof image));
    EXPECT_EQ(std::memcmp(call->GetECCData(), image, sizeof image), 0);

    TearDown();
    SetUp();
    const uint8_t malformed[] = {1, 0, 0, 0, 'a', 'b'};  // no terminator
    Prepare(5, 0);
    ASSERT_EQ(call->SetECCBindata(sizeof image, image), 0);
    preCall->SetExpandedCallContextData(sizeof malformed, malformed);
    UpdateCallAtDeviceTarget(*owner, 9001, 31, 600, 150001, 77);
    ASSERT_EQ(call->GetECCDataSize(), static_cast<int32_t>(sizeof image));
    EXPECT_EQ(std::memcmp(call->GetECCData(), image, sizeof image), 0);
    EXPECT_EQ(call->GetRouteID(), 70);
}

// The graceful-shutdown mark is bit 0x40000000 of the second status word and leaves the other bits.
TEST_F(PreCallToCallTest, TheGracefulShutdownMarkIsOneBitOfTheSecondStatusWord) {
    Call* marked = NewActiveCall(40);
    const int32_t before = marked->GetStatus2();
    marked->SetMarkedForGracefulShutdown();
    EXPECT_TRUE(marked->IsMarkedForGracefulShutdown());
    EXPECT_EQ(static_cast<uint32_t>(marked->GetStatus2()), static_cast<uint32_t>(before) | 0x40000000u);
    marked->ClearMarkedForGracefulShutdown();
    EXPECT_FALSE(marked->IsMarkedForGracefulShutdown());
    EXPECT_EQ(marked->GetStatus2(), before);
    marked->Initialize(40, 0);
    EXPECT_FALSE(marked->IsMarkedForGracefulShutdown());
}

// The lookup of the agent model: the device target's agent with its extension, the agent's instrument.
class DeviceTargetLookupTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        for (int32_t id : {9001, 9002}) {
            config_rows_test::Row row;
            row.I32(id).I32(1).I32(1).Str("").Str("");
            const uint8_t* cursor = row.bytes.data();
            config_rows::DeviceTargetConfigRecord record;
            ASSERT_TRUE(config_rows::DeviceTargetConfigRecord::Read(
                3, cursor, row.bytes.data() + row.bytes.size(), record, config_rows::DefaultRowReporter()));
            AddDeviceTarget(*block, record);
        }
        agent = PeripheralAgents::Of(*peripheral).AddAgent("4711", 600, true);
    }
    void TearDown() override {
        SetDeviceTargetPreCalls(nullptr);
        SetAgentDeviceTargets(nullptr);
        peripheral->RemoveAllObjects();
        peripheral_agents::UninstallPeripheralAgents();
        CallModelTest::TearDown();
    }
    DeviceTargetAgentLookup lookup;
    Agent* agent = nullptr;
};

TEST_F(DeviceTargetLookupTest, TheDeviceTargetsAgentAndItsExtension) {
    ASSERT_NE(agent, nullptr);
    agent->SetNetworkTargetID(9001);
    // No extension yet: the agent is there, its extension is not.
    DeviceTargetAgent target = lookup.DeviceTargetOf(*peripheral, 9001);
    EXPECT_TRUE(target.found);
    EXPECT_TRUE(target.hasAgent);
    EXPECT_EQ(target.agentSkillTargetID, 600);
    EXPECT_FALSE(target.extension.has_value());
    EXPECT_EQ(lookup.AgentExtensionOfTarget(*peripheral, 9001), "");
    agent->SetExtensionNumber("4001", nullptr);
    target = lookup.DeviceTargetOf(*peripheral, 9001);
    EXPECT_EQ(target.extension, std::optional<std::string>("4001"));
    EXPECT_EQ(lookup.AgentExtensionOfTarget(*peripheral, 9001), "4001");
    // A device target without an agent, and an unknown one.
    target = lookup.DeviceTargetOf(*peripheral, 9002);
    EXPECT_TRUE(target.found);
    EXPECT_FALSE(target.hasAgent);
    EXPECT_FALSE(lookup.DeviceTargetOf(*peripheral, 9003).found);
    // The agent by skill target id, with the text of its instrument (named after the extension).
    const PeripheralAgentInstrument found = lookup.AgentOf(*peripheral, 600);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.instrument, std::optional<std::string>("4001"));
    EXPECT_FALSE(lookup.AgentOf(*peripheral, 601).found);
    agent->SetNetworkTargetID(-1);
}

// An agent that leaves its device target aborts the device target's pending pre-call, which goes; a pre-call
// of another device target stays.
TEST_F(DeviceTargetLookupTest, AnAgentLeavingItsDeviceTargetAbortsThePreCall) {
    InstallDeviceTargetAgents();
    agent->SetExtensionNumber("4001", nullptr);
    agent->SetNetworkTargetID(9001);
    QVOPreRoutedCall* aborted = new QVOPreRoutedCall(9001);
    aborted->SetRouterCallKey(150001, 77, 3);
    QVOPreRoutedCall* kept = new QVOPreRoutedCall(9002);
    peripheral->Calls().AddPendingPreRoutedCall(PreCallAdapter::Of(*aborted));
    peripheral->Calls().AddPendingPreRoutedCall(PreCallAdapter::Of(*kept));
    agent->SetNetworkTargetID(-1);
    EXPECT_EQ(peripheral->Calls().FindPendingPreRoutedCall(9001), nullptr);
    EXPECT_EQ(PreCallAdapter::Find(*aborted), nullptr);
    EXPECT_EQ(peripheral->Calls().FindPendingPreRoutedCall(9002), PreCallAdapter::Find(*kept));
    peripheral->Calls().RemovePendingPreRoutedCall(PreCallAdapter::Of(*kept));
    PreCallAdapter::Of(*kept).ReleaseToPool();
    EXPECT_EQ(PreCallAdapter::Count(), 0);
}

}  // namespace device_target_agents_test_local
