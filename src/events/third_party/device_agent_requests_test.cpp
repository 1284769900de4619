/*
 * Checks the local answers to device queries and to call and device snapshots, the handling of an
 * agent login, and two helpers on phone types and work modes. The fixture plugs three recorders
 * into process-wide hooks: one for what the CTI clients are sent, one for the invocations filed,
 * one for what goes to the QTF. Query and snapshot tests call the builders directly and read
 * fields back by byte offset. Login tests push a whole request through CTIApplication and then
 * look at the recorders and the trace. The hooks hold addresses of fixture members, so SetUp and
 * TearDown must stay a matched pair.
 */
#include "events/third_party/device_agent_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/tp_install.h"
#include "events/third_party/tp_test_support.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/data/call_recorder_info.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace device_agent_requests_test_local {

using QDI = QueryDeviceInfoPrivateData;

// The universal failures the CTI clients were answered with (the error after the invoke ids).
struct Failures : CtiClientOutput {
    // One entry for each universal failure, in the order sent; other messages leave none, so an
    // empty list means that no client was refused.
    std::vector<int32_t> errors;
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        constexpr size_t kRecord2 = 320;
        // The last read below takes four bytes at offset 14 of the record that starts at byte 320,
        // so at least 338 bytes must be there. A shorter message is ignored rather than read past
        // its end.
        if (type != kCTICSTAMessageType || length < kRecord2 + 18) return;
        if (platform::LoadU16(records + kRecord2 + 4) == kCSTAUniversalFailureConfType)
            errors.push_back(static_cast<int32_t>(platform::LoadU32(records + kRecord2 + 14)));
    }
};

// One peripheral in state 3 with one agent, "1001", on instrument "4001". Tests that need another
// client type add their own peripheral.
class DeviceAgentRequestsTest : public call_test::CallModelTest {
  protected:
    // The base goes first, because the lines after it use its block and peripheral.
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiClientOutput(&cti);
        SetTPInvocationMap(&map);
        Peripheral::SetQtfSink(&sink);
        block->SetNumActiveCTIServers(1);
        peripheral->SetStateValue(3);
        InstallThirdPartyRequests();
        agents = &PeripheralAgents::Of(*peripheral);
        agent = agents->AddAgent("1001", 5001, true);
        AgentInstrument* instrument = agent->GetInstrument();
        instrument->SetInstrumentString("4001");
        // Hashed in only after the instrument string is set, since the tests look the instrument
        // up by "4001".
        agents->HashInAgentInstrument(*instrument);
    }
    // Takes the hooks out before the base tears down the model. The recorders are members of this
    // fixture and die with it, so a hook left in place would point at freed memory in the next
    // test. The filed invocations go first because they refer to peripherals.
    void TearDown() override {
        map.invocations.clear();
        ClearTPRequestHandlers();
        Peripheral::SetQtfSink(nullptr);
        SetTPInvocationMap(nullptr);
        SetCtiClientOutput(nullptr);
        CallModelTest::TearDown();
    }
    // Handles run from 0 and the types alternate 0, 1, 0, so handle and type can be told apart in
    // the results. A second call repeats the low handles instead of adding to them: 3 and then 11
    // leaves 11 lines, not 14.
    void Lines(int32_t count) {
        for (int32_t handle = 0; handle < count; ++handle)
            agent->GetInstrument()->DefineLineType(handle, handle % 2);
    }
    // Builds a new confirmation for each field read, so one read cannot affect the next. The field
    // is a byte offset into the record. The peripheral need not have the instrument "4001": the
    // feature masks are filled in without it, which the client-type test relies on.
    static int32_t DeviceInfo(Peripheral& of, size_t field) {
        TPCSTAQueryDeviceInfoConfEventMsg conf(static_cast<uint16_t>(of.GetPeripheralID()), 1, 2);
        BuildLocalDeviceInfo(of, "4001", conf);
        return conf.RecordInt(field);
    }
    int32_t DeviceInfo(size_t field) { return DeviceInfo(*peripheral, field); }
    // Stamps the header and the invoke ids, then enters where a CTI client's request does. The
    // peripheral id 5 is fixed, so a test on another peripheral has to write these steps out
    // itself.
    template <class Msg>
    void Request(Msg& msg) {
        msg.Image().SetHeader(5, 8, msg.Spec().eventType);
        msg.Image().SetInvokeIDs(0x01000042, 0x77);
        CTIApplication::ProcessCTIThirdPartyServiceReq(5, "", "app-1", msg.Image(), msg.Area2(),
                                                       TPInvokeSource::kCTIClient);
    }

    Failures cti;
    tp_test::FakeInvocationMap map;
    peripheral_test::RecordingSink sink;
    // Both pointers lead into the model that the base fixture tears down; nothing here frees them.
    PeripheralAgents* agents = nullptr;
    Agent* agent = nullptr;
};

// The feature masks by client type, with and without a routing client (the peripheral of the fixture has
// none: 0xFFFF).
TEST_F(DeviceAgentRequestsTest, DeviceInfoMasksFollowTheClientType) {
    // Expected values for one client type. The last member is a switch, not a mask: 0 demands that
    // the call-control and other-features fields are both zero, and -1 has only selected bits of
    // them checked.
    struct Case {
        int32_t clientType;
        int32_t callEvents, transConf, makeCall, maxConference, other;
    };
    // Type 99 is unknown to the builder and gets the same values as type 47, plus a trace line
    // that is checked after the loop. Type 9 is the one row without call events and without a
    // make-call mask.
    const Case cases[] = {
        {1, 0x3EFFF, 0xFF, 0x3FE, 6, -1}, {4, 0x4E37F, 0x33, 0x26C, 3, -1},
        {5, 0xE37F, 0xF1, 0x26C, 3, -1},  {9, 0, 0, 0, 3, 0},
        {13, 0xE3FF, 0, 0x26C, 3, -1},    {19, 0xE27F, 0, 0x26C, 3, -1},
        {30, 0x18E37F, 0, 0x26C, 3, -1},  {47, 0xE37F, 0, 0x26C, 3, -1},
        {99, 0xE37F, 0, 0x26C, 3, -1},
    };
    // Each case gets a peripheral of its own, numbered from 100 up, so no case sees what an
    // earlier one left behind.
    int32_t id = 100;
    for (const Case& c : cases) {
        Peripheral& p = *AddPeripheral(id++, c.clientType);
        EXPECT_EQ(DeviceInfo(p, QDI::kPeripheralType), c.clientType);
        EXPECT_EQ(DeviceInfo(p, QDI::kCallEventsSupported), c.callEvents) << c.clientType;
        EXPECT_EQ(DeviceInfo(p, QDI::kTransConfSetup), c.transConf) << c.clientType;
        EXPECT_EQ(DeviceInfo(p, QDI::kMakeCallSetup), c.makeCall) << c.clientType;
        EXPECT_EQ(DeviceInfo(p, QDI::kMaxDevicesInConference), c.maxConference) << c.clientType;
        // The same for each client type in the table, so it has no column there.
        EXPECT_EQ(DeviceInfo(p, QDI::kMaxActiveCalls), 2);
        if (c.other == 0) {
            EXPECT_EQ(DeviceInfo(p, QDI::kCallControlSupported), 0);
            EXPECT_EQ(DeviceInfo(p, QDI::kOtherFeaturesSupported), 0);
        } else {
            // Only some bits are pinned down: all bits of 0x39085 must be set in the first field
            // and bit 0 must be clear in the second. Other bits may change without failing the
            // test.
            EXPECT_EQ(DeviceInfo(p, QDI::kCallControlSupported) & 0x39085, 0x39085) << c.clientType;
            EXPECT_EQ(DeviceInfo(p, QDI::kOtherFeaturesSupported) & 0x1, 0) << c.clientType;
        }
    }
    EXPECT_TRUE(Traced("ProcessTPQueryDeviceInfo - Unknown client type specified 99."));
}

TEST_F(DeviceAgentRequestsTest, DeviceInfoListsTheLinesAndCutsAnEleventh) {
    Lines(3);
    EXPECT_EQ(DeviceInfo(QDI::kNumLines), 3);
    // The entries are four-byte integers in a row. Offset 8 is therefore the third handle, 2, and
    // in the next check offset 4 is the second line's type, 1 % 2 = 1.
    EXPECT_EQ(DeviceInfo(QDI::kLineHandles + 8), 2);
    EXPECT_EQ(DeviceInfo(QDI::kLineTypes + 4), 1);
    // One line more than the record reports. The count stops at 10 and the tenth handle, at byte
    // 36, is 9, so it is handle 10 that is left out.
    Lines(11);
    EXPECT_EQ(DeviceInfo(QDI::kNumLines), 10);
    EXPECT_EQ(DeviceInfo(QDI::kLineHandles + 36), 9);
    EXPECT_TRUE(
        Traced("ProcessTPQueryDeviceInfo - Device 4001 has 11 lines: only the first 10 are reported."));
    TPCSTAQueryDeviceInfoConfEventMsg conf(5, 1, 2);
    BuildLocalDeviceInfo(*peripheral, "9999", conf);  // no agent's instrument
    EXPECT_EQ(conf.RecordInt(QDI::kNumLines), 0);
}

TEST_F(DeviceAgentRequestsTest, SnapshotCallListsTheAlertingExtensionWhenTheDestinationIsIdle) {
    Call* call = NewActiveCall(301);
    CSTAConnectionRecord source = Connection(301, "5551234", 1);
    call->GetSourceConnection().SetConnectionID(&source);
    call->GetSourceConnection().SetState(3);
    // With the destination in state 0, the alerting connection in state 2 supplies the second
    // entry beside the source, which makes two.
    call->GetDestinationConnection().SetState(0);
    call->GetAlertingConnection().SetState(2);
    call->GetAlertingConnection().SetAgentData("1001", "4001", -1, 0, 0, 5);
    TPCSTASnapshotCallConfEventMsg conf(5, 1, 2);
    EXPECT_EQ(BuildLocalSnapshotCall(*call, conf), 2);
    EXPECT_EQ(conf.SnapshotCount(), 2);
}

// The snapshot's GUID: the call's own, or, while the call is recorded, its recording's protocol reference
// GUID.
TEST_F(DeviceAgentRequestsTest, SnapshotCallNamesTheRecordingsGUIDWhileRecorded) {
    Call* call = NewActiveCall(302);
    call->SetSCTCallGUID("call-guid");
    // Reads up to the first zero byte, so it depends on the field being terminated.
    auto guid = [](TPCSTASnapshotCallConfEventMsg& conf) {
        return std::string(reinterpret_cast<const char*>(conf.Record() + SnapshotCallPrivateData::kCallGUID));
    };
    TPCSTASnapshotCallConfEventMsg plain(5, 1, 2);
    BuildLocalSnapshotCall(*call, plain);
    EXPECT_EQ(plain.RecordInt(SnapshotCallPrivateData::kRecorded), 0);
    EXPECT_EQ(guid(plain), "call-guid");

    // All zeros except the reference text, which starts after 16 bytes and three text fields. The
    // zeros that follow it end the string.
    std::vector<uint8_t> flat(kRecorderFlatFormSize, 0);
    const std::string reference = "rec-guid";
    std::copy(reference.begin(), reference.end(), flat.begin() + 16 + 3 * kRecorderTextSize);
    call->GetCallRecorderInfo().SetFromFlatForm(flat.data());
    const CSTAConnectionRecord recorded = Connection(302, "4001", 0);
    call->GetCallRecorderInfo().SetRecordingConnection(&recorded);
    TPCSTASnapshotCallConfEventMsg conf(5, 1, 2);
    BuildLocalSnapshotCall(*call, conf);
    EXPECT_EQ(conf.RecordInt(SnapshotCallPrivateData::kRecorded), 1);
    EXPECT_EQ(guid(conf), "rec-guid");
}

// The snapshot carries the call's virtual-agent configuration and its agent services in the order they
// were added; a call without services reports none.
TEST_F(DeviceAgentRequestsTest, SnapshotCallCopiesTheCallsAgentServices) {
    Call* call = NewActiveCall(303);
    TPCSTASnapshotCallConfEventMsg none(5, 1, 2);
    BuildLocalSnapshotCall(*call, none);
    EXPECT_EQ(none.AgentServicesCount(), 0);

    call->SetCcaiConfigId("ccai-7");
    // Service 1 is added twice but kept once, at its first position: the snapshot lists 4, 1, 9
    // and the slot after them stays zero.
    for (int32_t service : {4, 1, 9, 1}) call->AddAgentService(service);
    TPCSTASnapshotCallConfEventMsg conf(5, 1, 2);
    BuildLocalSnapshotCall(*call, conf);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(conf.Record() + SnapshotCallPrivateData::kCcaiConfigId)),
        "ccai-7");
    ASSERT_EQ(conf.AgentServicesCount(), 3);
    EXPECT_EQ(conf.RecordInt(SnapshotCallPrivateData::kAgentServices), 4);
    EXPECT_EQ(conf.RecordInt(SnapshotCallPrivateData::kAgentServices + 4), 1);
    EXPECT_EQ(conf.RecordInt(SnapshotCallPrivateData::kAgentServices + 8), 9);
    EXPECT_EQ(conf.RecordInt(SnapshotCallPrivateData::kAgentServices + 12), 0);

    // Forty new services on top of the three make 43, of which 32 fit. Slots 0 to 2 hold 4, 1 and
    // 9 and slot 3 holds 100, so the last slot, 31, holds 100 + 28 = 128.
    for (int32_t service = 100; service < 140; ++service) call->AddAgentService(service);
    TPCSTASnapshotCallConfEventMsg full(5, 1, 2);
    BuildLocalSnapshotCall(*call, full);
    EXPECT_EQ(full.AgentServicesCount(), kAgentServicesMax);
    EXPECT_EQ(full.RecordInt(SnapshotCallPrivateData::kAgentServices + 4 * 31), 128);
    EXPECT_TRUE(
        Traced("ProcessTPSnapshotCall - Call 303 has 43 agent services: only the first 32 are reported."));
}

TEST_F(DeviceAgentRequestsTest, SnapshotDeviceOfAnUnknownDeviceCountsMinusOne) {
    // An unknown device and an idle one must stay distinguishable: -1, returned and also stored in
    // the message, against 0 for a known device with two lines and no calls.
    TPCSTASnapshotDeviceConfEventMsg conf(5, 1, 2);
    EXPECT_EQ(BuildLocalSnapshotDevice(*peripheral, "9999", conf), -1);
    EXPECT_EQ(conf.SnapshotCount(), -1);
    TPCSTASnapshotDeviceConfEventMsg idle(5, 1, 2);
    Lines(2);
    EXPECT_EQ(BuildLocalSnapshotDevice(*peripheral, "4001", idle), 0);
}

TEST(DeviceAgentRequestsPhoneTypes, TheRemoteAgentTypeSelectsTheWorkModes) {
    // Rows are the remote agent types 0 to 3, columns the work modes 0 to 4. Mode 0 is allowed for
    // each type and mode 1 for none.
    const bool allowed[4][5] = {{true, false, false, false, false},
                                {true, false, false, true, false},
                                {true, false, true, false, true},
                                {true, false, false, true, true}};
    for (int32_t type = 0; type < 4; ++type)
        for (int32_t mode = 0; mode < 5; ++mode)
            EXPECT_EQ(IsWorkModeAllowed(type, mode), allowed[type][mode]);
    EXPECT_EQ(LoginPhoneType(1, 3), 1);  // work mode 3 stored as 1
    EXPECT_EQ(LoginPhoneType(2, 3), 2);  // not allowed: the remote agent type itself
    // Mode 4 is allowed for type 3, by the last cell of the table, and is stored as 2.
    EXPECT_EQ(LoginPhoneType(3, 4), 2);
    // Type 5 here and mode 7 in the next check lie outside the table; both times the remote agent
    // type comes back unchanged.
    EXPECT_EQ(LoginPhoneType(5, 0), 5);
    EXPECT_EQ(LoginPhoneType(2, 7), 2);
}

// A CTI login of an agent whose login is disabled is refused at once: nothing filed or sent to the QTF.
TEST_F(DeviceAgentRequestsTest, ALoginOfALoginDisabledAgentIsRefused) {
    agent->SetLoginDisabled(true);
    TPCSTASetAgentStateMsg login(5, 0, 0);
    login.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
    login.SetText(TPCSTASetAgentStateMsg::kAGID, "1001");
    // Set so that the trace can be searched for it: the refusal has to name the agent without
    // writing out the password.
    login.SetText(TPCSTASetAgentStateMsg::kPassword, "secret-pw");
    Request(login);
    EXPECT_EQ(cti.errors, std::vector<int32_t>{kUFGenericOperationRejection});
    EXPECT_EQ(map.added, 0);
    EXPECT_TRUE(Traced("ProcessTPSetAgentState - Login refused: login is disabled for Agent 1001"));
    EXPECT_FALSE(Traced("secret-pw"));
    // Another agent state (not a login) goes on; so does the login once it is allowed.
    login.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 2);
    // The same message is sent again with only the agent mode changed, while the agent's login is
    // still disabled.
    Request(login);
    agent->SetLoginDisabled(false);
    login.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
    Request(login);
    // The two filed are the mode 2 request and the login made after the agent was allowed again.
    // The refused login added nothing, and its failure is still the only one.
    EXPECT_EQ(map.added, 2);
    EXPECT_EQ(cti.errors.size(), 1u);
}

// A login on an IP peripheral carries the agent's failover data to the QTF, each call with its skill group,
// line type, connection role (as its call type) and device; the agent's list is emptied.
TEST_F(DeviceAgentRequestsTest, ALoginCarriesTheAgentsFailoverDataWithItsRoles) {
    Peripheral* ip = AddPeripheral(30, 30);
    ip->SetStateValue(3);
    Agent* owner = PeripheralAgents::Of(*ip).AddAgent("1002", 5002, true);
    AgentFailoverData record;
    record.callID = 700;
    record.deviceID = "4002";
    record.skillGroup = 12;
    record.lineType = 0;
    record.role = 2;
    owner->AddFailoverData(record);
    TPCSTASetAgentStateMsg login(30, 0, 0);
    login.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 0);
    login.SetText(TPCSTASetAgentStateMsg::kAGID, "1002");
    // Written out because Request stamps peripheral 5, and this login has to reach peripheral 30.
    login.Image().SetHeader(30, 8, login.Spec().eventType);
    login.Image().SetInvokeIDs(0x01000043, 0x77);
    CTIApplication::ProcessCTIThirdPartyServiceReq(30, "", "app-1", login.Image(), login.Area2(),
                                                   TPInvokeSource::kCTIClient);
    ASSERT_EQ(map.invocations.size(), 1u);
    const TPInvocation& filed = *map.invocations.begin()->second;
    // The failover data is read from the request the invocation keeps, which shows that it was
    // added before or during filing.
    const TPCSTASetAgentStateMsg sent(30, filed.GetCSTAEvent(), filed.GetCSTAPrivateData());
    TPCSTASetAgentStateMsg::HandledCall call;
    ASSERT_TRUE(sent.GetHandledCall(0, &call));
    EXPECT_EQ(call.callId, 700);
    EXPECT_EQ(call.sg, 12);
    EXPECT_EQ(call.lt, 0);
    EXPECT_EQ(call.ct, 2);
    EXPECT_EQ(call.dev, "4002");
    // An empty list shows that the login consumed the data, so a later login would not carry the
    // same call again.
    EXPECT_TRUE(owner->TakeFailoverData().empty());
    ip->RemoveAllObjects();
}

}  // namespace device_agent_requests_test_local
