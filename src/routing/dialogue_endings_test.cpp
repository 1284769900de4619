#include "routing/dialogue_endings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/third_party/tp_services.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/nct_events.h"
#include "routing/peripheral_routing.h"
#include "routing/routed_call_answers.h"
#include "routing/router_dispatch.h"
#include "routing/routing_call_services.h"
#include "routing/routing_test_fixture.h"
#include "routing/seams/dialogue_relay_seam.h"

namespace dialogue_endings_test_local {

bool IsSetCCID(const std::array<uint8_t, 8>& ccid) {
    for (uint8_t b : ccid)
        if (b != 0) return true;
    return false;
}

// One made-up CSTA event as the fake event processing received it.
struct SeenEvent {
    CSTAImage image;
    std::vector<uint8_t> area2;  // empty: none
    int32_t Type() const { return image.EventType(); }
    CSTAConnectionRecord Connection(int part) const {
        return ReadBodyConnection(image, PartOffset(*FindBodyLayout(image.EventType()), part));
    }
    CSTAExtendedDevice Device(int part) const {
        return ReadBodyDevice(image, PartOffset(*FindBodyLayout(image.EventType()), part));
    }
    int32_t State() const { return ReadBodyInt32(image, LocalConnectionInfoOffset(*FindBodyLayout(Type()))); }
    int32_t Cause() const { return ReadBodyInt32(image, CauseOffset(*FindBodyLayout(Type()))); }
};

struct RecordingCtiOutput : CtiClientOutput {
    struct Sent {
        uint8_t type;
        std::vector<uint8_t> records;
    };
    std::vector<Sent> sent;
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        sent.push_back({type, std::vector<uint8_t>(records, records + length)});
    }
    // The event type of a CSTA relay: record 2 follows record 1 (248 bytes and its 17 floating fields).
    static int32_t EventType(const std::vector<uint8_t>& records) {
        size_t at = kCTICSTARecord1Fixed;
        for (int i = 0; i < 17; ++i) at += (platform::LoadU16(records.data() + at) + 6u) & ~3u;
        at += 4;
        return platform::LoadU16(records.data() + at + 4);
    }
};

// The node's own third-party requests: invoke ids from 0xF0000101 on, each filed request kept.
struct RecordingInvocations : TPInvocationMap {
    uint32_t next = 0xF0000100u;
    std::vector<std::pair<int32_t, uint16_t>> filed;  // invoke id, request type
    int32_t NextQVOInvokeID() override { return static_cast<int32_t>(++next); }
    bool AddInvocationByQVOInvokeID(Peripheral&, TPCSTARequestMsg& request) override {
        filed.emplace_back(request.GetInvokeID(), request.Image().EventType());
        return true;
    }
};

// Peripheral 5000 of the node's control block with routing client 44, its QTF active on handle 11, two
// CTI servers; router wire forms, CTI messages, CTI relays and made-up CSTA events recorded.
class DialogueEndingsTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        InstallPeripheralRouting();
        SetVXRTRouterSink([this](int32_t type, const std::vector<uint8_t>& wire) {
            router.push_back({type, wire});
        });
        SetNCTEventSink([this](const CSTAImage& image, const uint8_t* area2) {
            SeenEvent seen{image, {}};
            if (area2 != nullptr) seen.area2.assign(area2, area2 + kPrivateArea2Size);
            seenEvents.push_back(seen);
        });
        SetCtiClientOutput(&cti);
        SetTPInvocationMap(&invocations);
        RemovePeripheralMaker();
        RegisterPeripheralMaker([](int32_t id, const char* name, int32_t clientType) -> PeripheralBase* {
            return new Peripheral(id, name, clientType);
        });
        info = GetGlobalInformation();
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        info->SetCurrentTime(env.now, 0);
        env.settings.PhysicalControllerID = 7;
        block->SetPhysicalControllerID(7);
        MakePeripheral(51);
        block->SetNumCTIServers(2);
        services.ctiServers = {{1, 40}, {2, 41}};
    }
    // The peripheral of the client type (the first is 5000 with routing client 44; each later one takes the
    // next id and routing client, with a QTF block of its own).
    void MakePeripheral(int32_t clientType) {
        const int32_t n = static_cast<int32_t>(qtfs.size());
        qtfs.push_back(std::make_unique<QTFCtrlBlock>(1 + n, static_cast<uint8_t>(11 + n), "qtf"));
        peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(5000 + n, "PR", clientType));
        ASSERT_NE(peripheral, nullptr);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtfs.back().get()));
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = 44 + n;
        peripheral->ConfigureRCService(row);
        peripheral->SetStateValue(3);
    }
    void TearDown() override {
        peripheral = nullptr;
        info->SetClientType(0);
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        qtfs.clear();
        RemovePeripheralMaker();
        SetTPInvocationMap(nullptr);
        SetCtiClientOutput(nullptr);
        SetNCTEventSink(nullptr);
        SetVXRTRouterSink(nullptr);
        PeripheralFixture::TearDown();
    }
    RoutingClient& Client() { return RoutingOf(*peripheral).Client(); }
    // An active call with its source connection (the agent's extension on it when given) and its
    // destination connection.
    Call* AddCall(int32_t callID, const char* sourceDevice, const char* extension, int32_t lineHandle,
                  const char* destinationDevice) {
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(callID);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        CSTAConnectionRecord source, destination;
        MakeConnectionIDRecord(&source, callID, sourceDevice);
        MakeConnectionIDRecord(&destination, callID, destinationDevice);
        call->SetSourceConnection(&source, extension, 5, lineHandle, 0, 0, 3, 0);
        call->SetDestinationConnection(&destination, nullptr, -1, -1, 3, 0, 3, 0);
        return call;
    }
    RoutedCallObj* AddRouted(int32_t xref, int32_t callID, const char* device, int32_t invokeID = 0) {
        RoutedConnection connection;
        connection.callID = callID;
        connection.deviceID = device;
        connection.deviceIDType = 0;
        RoutedCallObj* routed = Client().AddRoutedCall(xref, &connection, callID, true);
        if (routed != nullptr) routed->SetTPInvokeID(invokeID);
        return routed;
    }
    // The error values of the route ends the QTF received, in order.
    std::vector<int32_t> RouteEnds() {
        std::vector<int32_t> errors;
        for (const peripheral_test::SentMessage& m : sink.sent)
            if (m.type == qtf_requests::QTF_CSTA_EVENT && platform::LoadU16(m.body.data() + 20) == 88)
                errors.push_back(static_cast<int32_t>(platform::LoadU32(m.body.data() + 30)));
        return errors;
    }
    std::vector<int32_t> CtiEventTypes() {
        std::vector<int32_t> types;
        for (const auto& s : cti.sent)
            if (s.type == kCTICSTAMessageType) types.push_back(RecordingCtiOutput::EventType(s.records));
        return types;
    }
    static void SetCallIDs(vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, int32_t did, int32_t data,
                           const std::array<uint8_t, 8>& ccid, int16_t pcid = 0, int32_t remDID = 0) {
        uint8_t* set = msg.FieldAddress(field);
        std::memset(set, 0, 36);
        platform::StoreU16(set, static_cast<uint16_t>(pcid));
        platform::StoreU32(set + 8, static_cast<uint32_t>(did));
        platform::StoreU32(set + 12, static_cast<uint32_t>(remDID));
        platform::StoreU32(set + 20, static_cast<uint32_t>(data));
        std::memcpy(set + 28, ccid.data(), 8);
    }

    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    Peripheral* peripheral = nullptr;
    std::vector<std::unique_ptr<QTFCtrlBlock>> qtfs;
    std::vector<routing_test_fixture::Wire> router;
    std::vector<SeenEvent> seenEvents;
    RecordingCtiOutput cti;
    RecordingInvocations invocations;
};

// A dialogue failure of failure type 2 ends each failed dialogue's route with its reason + 1000; a route
// that answers a CTI client's request sends nothing to the QTF; other failure types and unknown dialogues
// change nothing; a count past the message's capacity is held to it.
TEST_F(DialogueEndingsTest, ADialogueFailureEndsEachFailedRoute) {
    struct Case {
        const char* name;
        int32_t failureType;
        int32_t count;                   // NumOfEvents as received
        std::vector<int32_t> invokeIDs;  // per routed call 901, 902, 903
        std::vector<int32_t> routeEnds;
        int32_t pendingAfter;
    } cases[] = {
        {"three routes", 2, 3, {0, 0, 0}, {1005, 1006, 1007}, 0},
        {"one answers a CTI request", 2, 3, {0, static_cast<int32_t>(0xF0000007u), 0}, {1005, 1007}, 0},
        {"another failure type", 1, 3, {0, 0, 0}, {}, 3},
        {"no events", 2, 0, {0, 0, 0}, {}, 3},
        {"a count past the capacity", 2, 100000, {0, 0, 0}, {1005, 1006, 1007}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client().RemoveAllRoutedCalls();
        sink.sent.clear();
        for (int i = 0; i < 3; ++i) ASSERT_NE(AddRouted(901 + i, 100 + i, "4001", c.invokeIDs[i]), nullptr);
        vxrt::VXRTMSGDialogFail fail;
        fail.SetRoutingClientAndPeripheralID(44, 7);
        fail.SetInt(vxrt::dialog_fail::FailureType, c.failureType);
        fail.SetNumOfEvents(3);
        for (int i = 0; i < 3; ++i) fail.SetEvent(901 + i, 0, 5 + i, i);
        fail.SetInt(vxrt::dialog_fail::NumOfEvents, c.count);
        // The wire form holds no more events than the message: a count past it is only met in the handler.
        if (c.count > vxrt::dialog_fail::kCapacity)
            ProcessDialogFail(*peripheral, fail);
        else
            routing_test_fixture::Receive(fail);
        EXPECT_EQ(RouteEnds(), c.routeEnds);
        EXPECT_EQ(Client().GetNumRoutesPending(), c.pendingAfter);
    }
}

// With the peripheral's QTF inactive the failure stops at the first pending route, which stays for the
// monitor; a release does the same.
TEST_F(DialogueEndingsTest, AnInactiveQTFLeavesTheFailedRoutesPending) {
    ASSERT_NE(AddRouted(901, 100, "4001"), nullptr);
    ASSERT_NE(AddRouted(902, 101, "4001"), nullptr);
    peripheral->SetStateValue(0);
    vxrt::VXRTMSGDialogFail fail;
    fail.SetRoutingClientAndPeripheralID(44, 7);
    fail.SetInt(vxrt::dialog_fail::FailureType, 2);
    fail.SetNumOfEvents(2);
    fail.SetEvent(901, 0, 5, 0);
    fail.SetEvent(902, 0, 5, 1);
    ProcessDialogFail(*peripheral, fail);
    ProcessReleaseInd(*peripheral, 902);
    EXPECT_TRUE(RouteEnds().empty());
    EXPECT_EQ(Client().GetNumRoutesPending(), 2);
}

// A release ends the route with 1011 and always forgets the dialogue id, routed call or not; on a
// peripheral of client type 52 a dialogue failure forgets the dialogue ids it replaced.
TEST_F(DialogueEndingsTest, AReleaseEndsTheRouteAndForgetsTheDialogue) {
    AddDialogID(*block, peripheral, 903, -1);
    AddDialogID(*block, peripheral, 904, -1);
    ASSERT_NE(AddRouted(903, 100, "4001"), nullptr);
    vxrt::VXRTMSGReleaseInd release;
    release.SetRoutingClientAndPeripheralID(44, 7);
    for (int32_t did : {903, 904}) {
        release.SetDialogID(did, 0);
        routing_test_fixture::Receive(release);
        EXPECT_EQ(FindDialogID(*block, did), nullptr) << did;
    }
    EXPECT_EQ(RouteEnds(), std::vector<int32_t>{kErrorDialogueReleased});
    EXPECT_EQ(Client().GetNumRoutesPending(), 0);

    MakePeripheral(52);
    AddDialogID(*block, peripheral, 950, 905);
    vxrt::VXRTMSGDialogFail fail;
    fail.SetRoutingClientAndPeripheralID(44, 7);
    fail.SetInt(vxrt::dialog_fail::FailureType, 2);
    fail.SetNumOfEvents(1);
    fail.SetEvent(905, 0, 5, 0);
    ProcessDialogFail(*peripheral, fail);
    EXPECT_EQ(FindDialogIDByReplaced(*block, 905), nullptr);
}

// A route that answers a CTI client's routed consultation fails the client's request with the router's
// reason + 1000 when the router fails or releases the dialogue, and with 1024 when the routing client is
// congested and the request's NEW_CALL comes back to it; the request is gone afterwards and the QTF hears
// nothing of it.
TEST_F(DialogueEndingsTest, AFailedCTIRouteFailsTheClientsRequest) {
    routing_test_fixture::ControlBlockInvocations own(*block);
    TPServices* services = own.Services();
    ASSERT_NE(services, nullptr);
    block->SetNumActiveCTIServers(1);
    enum class Ending { kDialogFail, kRelease, kCongestedNewCall };
    const struct {
        Ending ending;
        int32_t error;
    } cases[] = {{Ending::kDialogFail, 1005}, {Ending::kRelease, 1011}, {Ending::kCongestedNewCall, 1024}};
    constexpr int32_t kClientInvoke = 0x01000042;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        Client().RemoveAllRoutedCalls();
        sink.sent.clear();
        cti.sent.clear();
        TPCSTAConsultationCallMsg request(5000, kClientInvoke, 0x77);
        TPCSTAInvocation* filed =
            services->AddInvocationByCTIInvokeID(*peripheral, request, "app-1", false, 1);
        ASSERT_NE(filed, nullptr);
        const int32_t qvoInvokeID = filed->GetQVOInvokeID();
        ASSERT_NE(AddRouted(901, 100, "4001", qvoInvokeID), nullptr);
        switch (c.ending) {
            case Ending::kDialogFail: {
                vxrt::VXRTMSGDialogFail fail;
                fail.SetRoutingClientAndPeripheralID(44, 7);
                fail.SetInt(vxrt::dialog_fail::FailureType, 2);
                fail.SetNumOfEvents(1);
                fail.SetEvent(901, 0, 5, 0);
                routing_test_fixture::Receive(fail);
                break;
            }
            case Ending::kRelease: {
                vxrt::VXRTMSGReleaseInd release;
                release.SetRoutingClientAndPeripheralID(44, 7);
                release.SetDialogID(901, 0);
                routing_test_fixture::Receive(release);
                break;
            }
            case Ending::kCongestedNewCall: {
                Client().SetCongestionTreatmentMode(4);
                vxrt::VXRTMSGNewCall newCall;
                newCall.SetRoutingClientAndPeripheralID(44, 7);
                newCall.SetDialogID(901, 2);
                HandleCongestedRequest(*peripheral, nullptr, &newCall);
                break;
            }
        }
        std::vector<tp_test::Answer> answers;
        for (const auto& s : cti.sent)
            if (s.type == kCTICSTAMessageType) answers.push_back(tp_test::ReadAnswer(s.records));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].invokeID, kClientInvoke);
        EXPECT_EQ(answers[0].error, c.error);
        EXPECT_EQ(services->FindInvocationByQVOInvokeID(qvoInvokeID), nullptr);
        EXPECT_TRUE(sink.sent.empty());
    }
}

// A blind network transfer that a CTI client asked for: the router's confirmation answers the client's
// transfer request (CSTA transfer confirmation, 52) and the routed call stays pending, as a switch's does,
// until the router's transfer event ends it; a failed transfer fails the request with the router's error +
// 1000, which is also the removal type of the routed call. The QTF hears nothing in either case.
TEST_F(DialogueEndingsTest, AConfirmedCTIBlindTransferWaitsForTheRoutersTransferEvent) {
    routing_test_fixture::ControlBlockInvocations own(*block);
    TPServices* services = own.Services();
    ASSERT_NE(services, nullptr);
    block->SetNumActiveCTIServers(1);
    info->PeekGlobalObject()->SetDisplayRouteMsg(1);
    const struct {
        int32_t error;
        uint16_t answerType;
        int32_t answerError;
        int32_t pending;      // routed calls after the confirmation
        const char* removal;  // the removal's trace, none while the routed call waits
    } cases[] = {
        {9, 53, 1009, 0, "HandleRouteCallResponse(1) - RemoveRoutedCall=100 CrossRefID=901 RemovalType=1009"},
        {0, 52, 0, 1, nullptr}};
    constexpr int32_t kClientInvoke = 0x01000043;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Client().RemoveAllRoutedCalls();
        sink.sent.clear();
        cti.sent.clear();
        if (peripheral->Calls().FindCall(100) == nullptr)
            AddCall(100, "4085550111", "4001", 12, "8005550100");
        TPCSTATransferCallMsg request(5000, kClientInvoke, 0x77);
        TPCSTAInvocation* filed =
            services->AddInvocationByCTIInvokeID(*peripheral, request, "app-1", false, 1);
        ASSERT_NE(filed, nullptr);
        const int32_t qvoInvokeID = filed->GetQVOInvokeID();
        ASSERT_NE(AddRouted(901, 100, "4085550111", qvoInvokeID), nullptr);
        const int removals = c.removal != nullptr ? TraceCount(c.removal) : 0;
        vxrt::VXRTMSGBlindTransferConf conf;
        conf.SetRoutingClientAndPeripheralID(44, 7);
        SetCallIDs(conf, vxrt::blind_transfer_conf::KQCallID, 100, 901, {});
        conf.SetInt(vxrt::blind_transfer_conf::ErrorCode, c.error);
        routing_test_fixture::Receive(conf);
        std::vector<tp_test::Answer> answers;
        for (const auto& s : cti.sent)
            if (s.type == kCTICSTAMessageType) answers.push_back(tp_test::ReadAnswer(s.records));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].eventType, c.answerType);
        EXPECT_EQ(answers[0].invokeID, kClientInvoke);
        if (c.answerType == 53) {
            EXPECT_EQ(answers[0].error, c.answerError);
        }
        EXPECT_EQ(services->FindInvocationByQVOInvokeID(qvoInvokeID), nullptr);
        EXPECT_TRUE(sink.sent.empty());
        EXPECT_EQ(Client().GetNumRoutesPending(), c.pending);
        if (c.removal != nullptr) {
            EXPECT_EQ(TraceCount(c.removal) - removals, 1);
        }
    }
    // The router's transfer event ends the route that waited for it.
    vxrt::VXRTMSGTransferEvent transferred;
    transferred.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDs(transferred, vxrt::transfer_event::KQActiveCallID, 100, 901, {});
    routing_test_fixture::Receive(transferred);
    EXPECT_EQ(Client().GetNumRoutesPending(), 0);
    info->PeekGlobalObject()->SetDisplayRouteMsg(0);
}

struct RecordingReclassified : CallCtiNotices {
    std::vector<std::pair<int32_t, int32_t>> seen;  // old call id, new call id
    void SendCallReclassified(Call& call, int32_t, int32_t newCallID, const char*, int32_t, const char*,
                              int32_t) override {
        seen.emplace_back(call.GetCallID(), newCallID);
    }
};

// A new call of the switch under the call id of a network consult call moves the network consult call to a
// fresh call id the way a reassignment does: a CTI call's clients hear of the reclassification first, its
// connections take the new id and it is marked reclassified; the new call holds the old id.
TEST_F(DialogueEndingsTest, ANewCallUnderTheIDOfANetworkConsultCallReclassifiesIt) {
    InstallRoutingCallServices();
    RecordingReclassified notices;
    SetCallCtiNotices(&notices);
    for (const bool cti : {true, false}) {
        SCOPED_TRACE(cti);
        notices.seen.clear();
        const int32_t id = cti ? 77 : 78;
        Call* consult = AddCall(id, "4001", "4001", 10, "5550000");
        consult->SetNetworkConsult();
        consult->SetFlagValue(CallFlag::CTICall, cti ? 1 : 0);
        Call* fresh = CallPool::FindOrCreate(*peripheral)->Allocate(id);
        GetActiveCallTable().AddActiveCall(*peripheral, *fresh);
        const int32_t moved = consult->GetCallID();
        EXPECT_NE(moved, id);
        EXPECT_EQ(peripheral->Calls().FindCall(id), fresh);
        EXPECT_EQ(peripheral->Calls().FindCall(moved), consult);
        EXPECT_EQ(consult->GetSourceConnection().GetCallID(), moved);
        EXPECT_EQ(consult->GetDestinationConnection().GetCallID(), moved);
        EXPECT_TRUE(consult->IsFlag(CallFlag::CallIDReclassified));
        using Seen = std::vector<std::pair<int32_t, int32_t>>;
        const Seen expected = cti ? Seen{{id, moved}} : Seen{};
        EXPECT_EQ(notices.seen, expected);
        EXPECT_EQ(peripheral->Calls().GetNumCalls(), 2);
        peripheral->Calls().RemoveActiveCall(consult);
        peripheral->Calls().RemoveActiveCall(fresh);
    }
    SetCallCtiNotices(nullptr);
}

// The blind-consult marks of the routed call's call are reset by a failure or release; the original call's
// marks only when it has cleared; only the failure ends the network operation.
TEST_F(DialogueEndingsTest, TheRoutedCallLosesItsBlindConsultMarks) {
    struct Case {
        bool release;
        bool originalCleared;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.release ? "release" : "failure") + (c.originalCleared ? ", cleared" : ""));
        Call* original = AddCall(100, "4085550111", nullptr, -1, "4001");
        Call* consult = AddCall(101, "4001", "4001", 1, "8005550100");
        consult->SetConsultationOriginalCall(original);
        consult->SetBlindConsult();
        consult->SetNetworkOpInProgress(1);
        consult->SetDummyTransferFired(1);
        consult->SetQtfTransferFiredForNBT(1);
        consult->SetKQActiveCallAdditionalData(77);
        original->SetDummyTransferFired(1);
        original->SetQtfTransferFiredForNBT(1);
        if (c.originalCleared) original->SetFlag(CallFlag::CallCleared);
        ASSERT_NE(AddRouted(910, 101, "4001"), nullptr);
        if (c.release) {
            ProcessReleaseInd(*peripheral, 910);
        } else {
            vxrt::VXRTMSGDialogFail fail;
            fail.SetInt(vxrt::dialog_fail::FailureType, 2);
            fail.SetNumOfEvents(1);
            fail.SetEvent(910, 0, 5, 0);
            ProcessDialogFail(*peripheral, fail);
        }
        EXPECT_FALSE(consult->IsBlindConsult());
        EXPECT_FALSE(consult->IsDummyTransferFired());
        EXPECT_FALSE(consult->IsQtfTransferFiredForNBT());
        EXPECT_EQ(consult->GetKQActiveCallAdditionalData(), 0);
        EXPECT_EQ(consult->IsNetworkOpInProgress(), c.release);
        EXPECT_EQ(original->IsDummyTransferFired(), !c.originalCleared);
        EXPECT_EQ(original->IsQtfTransferFiredForNBT(), !c.originalCleared);
        consult->SetConsultationOriginalCall(nullptr);
        peripheral->Calls().RemoveActiveCall(consult);
        peripheral->Calls().RemoveActiveCall(original);
    }
}

// A network call failure answered by a routed call: the CTI clients get a failed event naming the routed
// connection, the call takes the cause and ends its network operation, and the routed call goes. Without a
// routed call, a QTF that serves the routing client gets the message.
TEST_F(DialogueEndingsTest, ANetworkCallFailureTellsTheCTIClients) {
    Call* call = AddCall(100, "4001", "4001", 1, "8005550100");
    call->SetNetworkOpInProgress(1);
    ASSERT_NE(AddRouted(920, 100, "4001"), nullptr);
    vxrt::VXRTMSGCallFailedEvent failed;
    failed.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDs(failed, vxrt::call_failed_event::KQCallID, 100, 920, {});
    failed.SetInt(vxrt::call_failed_event::ConnState, 6);
    failed.SetInt(vxrt::call_failed_event::Cause, 13);
    routing_test_fixture::Receive(failed);
    EXPECT_EQ(CtiEventTypes(), std::vector<int32_t>{kCSTAFailedEvent});
    EXPECT_FALSE(call->IsNetworkOpInProgress());
    EXPECT_EQ(call->GetEventCause(), 13);
    EXPECT_EQ(Client().GetNumRoutesPending(), 0);

    // The QTF serves the routing client: the message goes to it unchanged.
    RCService& service = RoutingOf(*peripheral).Service();
    service.m_RCServiceQVOActivate = false;
    service.m_RCServiceQTFRevision = 1;
    sink.sent.clear();
    RoutingOf(*peripheral).RouterMessage(failed);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, qtf_requests::QTF_VXRT_MESSAGE);
}

// A network transfer answered by a routed call: a network consult, or a blind consult whose transfer has
// not fired, gets the dummy transferred event; a blind consult whose QTF transfer fired gets none; the
// routed call goes in every case.
TEST_F(DialogueEndingsTest, ANetworkTransferFiresTheDummyTransferOnce) {
    struct Case {
        const char* name;
        bool networkConsult, blind, qtfFired;
        std::vector<int32_t> events;
    } cases[] = {
        {"network consult", true, false, false, {kCSTATransferredEvent}},
        {"blind consult", false, true, false, {kCSTATransferredEvent}},
        {"blind consult, QTF transfer fired", false, true, true, {}},
        {"neither", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cti.sent.clear();
        Call* original = AddCall(100, "4085550111", nullptr, -1, "4001");
        Call* consult = AddCall(101, "4001", "4001", 1, "8005550100");
        consult->SetConsultationOriginalCall(original);
        if (c.networkConsult) consult->SetNetworkConsult();
        if (c.blind) consult->SetBlindConsult();
        consult->SetQtfTransferFiredForNBT(c.qtfFired ? 1 : 0);
        consult->SetNetworkOpInProgress(1);
        ASSERT_NE(AddRouted(930, 101, "4001"), nullptr);
        vxrt::VXRTMSGTransferEvent transfer;
        transfer.SetRoutingClientAndPeripheralID(44, 7);
        SetCallIDs(transfer, vxrt::transfer_event::KQActiveCallID, 101, 930, {});
        routing_test_fixture::Receive(transfer);
        EXPECT_EQ(CtiEventTypes(), c.events);
        EXPECT_EQ(consult->IsDummyTransferFired(), !c.events.empty());
        EXPECT_EQ(original->IsDummyTransferFired(), !c.events.empty());
        EXPECT_EQ(consult->IsNetworkOpInProgress(), !c.networkConsult);
        EXPECT_EQ(Client().GetNumRoutesPending(), 0);
        consult->SetConsultationOriginalCall(nullptr);
        peripheral->Calls().RemoveActiveCall(consult);
        peripheral->Calls().RemoveActiveCall(original);
    }
}

// A call type change reaches the routed call and every present CTI server (one message each, headed by the
// server's number); an alerting call keeps its old type for a redirect; an IVR call that is not CTI aware
// changes its type silently; a dialogue no call holds changes nothing.
TEST_F(DialogueEndingsTest, ACallTypeChangeReachesTheCallAndTheCTIServers) {
    Call* call = AddCall(100, "4085550111", nullptr, -1, "4001");
    call->SetCallTypeID(3);
    ASSERT_NE(AddRouted(940, 100, "4085550111"), nullptr);
    ProcessCallTypeChangeInd(*peripheral, 940, 9);
    EXPECT_EQ(call->GetCallTypeID(), 9);
    ASSERT_EQ(output.sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& m = output.sent[i];
        EXPECT_EQ(m.type, kCTICallTypeChangedEvent);
        EXPECT_EQ(m.handle, 40 + i);
        const std::vector<uint8_t> head = {static_cast<uint8_t>(1 + i),
                                           0,
                                           0,
                                           0,
                                           0x88,
                                           0x13,
                                           0,
                                           0,
                                           100,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           9,
                                           0,
                                           0,
                                           0,
                                           10,
                                           0};
        ASSERT_GE(m.body.size(), head.size() + 12);
        EXPECT_EQ(std::vector<uint8_t>(m.body.begin(), m.body.begin() + head.size()), head);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.body.data()) + 22, 10), "4085550111");
    }
    // The change as the router sends it (a type without a message class), through the class-136 intake.
    output.sent.clear();
    std::vector<uint8_t> internal(vxrt::kInternalBufferSize, 0);
    platform::StoreU32(internal.data() + vxrt::kHeaderType, vxrt::CALL_TYPE_CHANGE);
    platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    for (const auto& [at, value] : {std::pair<size_t, int32_t>{0, 44}, {4, 7}, {8, 940}, {16, 11}})
        platform::StoreU32(internal.data() + vxrt::kHeaderSize + at, static_cast<uint32_t>(value));
    std::vector<uint8_t> body(8 + vxrt::kInternalBufferSize, 0);
    body[2] = 1;
    const size_t length =
        vxrt::EncodeWZUMsg(internal.data(), vxrt::kHeaderSize + 20, body.data() + 8, body.size() - 8);
    ASSERT_GT(length, 0u);
    XrbHeader header;
    header.messageClass = 136;
    header.messageType = vxrt::CALL_TYPE_CHANGE;
    header.bodyLength = static_cast<uint16_t>(8 + length);
    ProcessVXRTMsgs(header, body.data());
    EXPECT_EQ(call->GetCallTypeID(), 11);
    EXPECT_EQ(output.sent.size(), 2u);
    call->SetCallTypeID(9);

    output.sent.clear();
    ProcessCallTypeChangeInd(*peripheral, 999, 4);
    EXPECT_TRUE(output.sent.empty());
    EXPECT_EQ(call->GetCallTypeID(), 9);

    // An IVR peripheral on a node whose call managers are linked with IVRs: the call of the VRU dialogue.
    info->SetClientType(51);
    MakePeripheral(13);
    Call* ivr = AddCall(200, "4085550111", nullptr, -1, "7001");
    ivr->SetVRURouterDID(960);
    ivr->SetCallTypeID(3);
    ProcessCallTypeChangeInd(*peripheral, 960, 8);
    EXPECT_EQ(ivr->GetCallTypeID(), 8);
    EXPECT_TRUE(output.sent.empty());
}

// The call type change's traces are the simplified ones: written under the simplified trace flag only on a
// node whose call managers are linked with IVRs (KQ client type 51 or 52), not on one of type 54 or 30.
TEST_F(DialogueEndingsTest, ACallTypeChangeTracesOnlyOnANodeOfLinkedIVRs) {
    info->PeekGlobalObject()->SetTraceSimplified(1);
    const struct {
        int32_t kqType;
        int written;
    } cases[] = {{51, 1}, {52, 1}, {54, 0}, {30, 0}};
    int32_t did = 970;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kqType);
        info->SetClientType(c.kqType);
        MakePeripheral(13);
        Call* ivr = AddCall(300 + did, "4085550111", nullptr, -1, "7001");
        ivr->SetVRURouterDID(++did);
        ivr->SetCallTypeID(3);
        // KQ types 51 and 54 take the IVR call of the dialogue, which is not CTI aware.
        const int silent = TraceCount("CTI Not Updated.!");
        ProcessCallTypeChangeInd(*peripheral, did, 8);
        EXPECT_EQ(ivr->GetCallTypeID(), c.kqType == 51 || c.kqType == 54 ? 8 : 3);
        EXPECT_EQ(TraceCount("CTI Not Updated.!") - silent, c.kqType == 51 ? 1 : 0);
        const int unfound = TraceCount("No Call Object found for Dialog:4711");
        ProcessCallTypeChangeInd(*peripheral, 4711, 8);
        EXPECT_EQ(TraceCount("No Call Object found for Dialog:4711") - unfound, c.written);
    }
    info->PeekGlobalObject()->SetTraceSimplified(0);
}

// The agent side of a call: the source agent first, then the destination's; without either, the line of
// the source when its handle is set, else of the destination.
TEST_F(DialogueEndingsTest, TheAgentSideOfACall) {
    struct Case {
        const char* sourceExtension;
        int32_t sourceLine;
        const char* destinationExtension;
        int32_t destinationLine;
        bool found;
        const char* extension;
        int32_t lineHandle, side, skillGroup;
    } cases[] = {
        {"4001", 1, "4002", 2, true, "4001", 1, 0, 5},
        {nullptr, 1, "4002", 2, true, "4002", 2, 1, 6},
        {nullptr, 1, nullptr, 2, false, "", 1, 0, -1},
        {nullptr, -1, nullptr, 2, false, "", 2, 1, -1},
    };
    int32_t id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(id);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        CSTAConnectionRecord source, destination;
        MakeConnectionIDRecord(&source, id, "4085550111");
        MakeConnectionIDRecord(&destination, id, "4002");
        call->SetSourceConnection(&source, c.sourceExtension, 5, c.sourceLine, 0, 0, 3, 0);
        call->SetDestinationConnection(&destination, c.destinationExtension, 6, c.destinationLine, 1, 0, 3,
                                       0);
        CallAgentSide side;
        EXPECT_EQ(GetCallAgentSide(*call, &side), c.found);
        EXPECT_EQ(side.extension, c.extension);
        EXPECT_EQ(side.lineHandle, c.lineHandle);
        EXPECT_EQ(side.side, c.side);
        EXPECT_EQ(side.skillGroup, c.skillGroup);
        ++id;
    }
}

// A network consult transfer played by the router: the consultation's confirmation makes the NCT call,
// and the held, originated, established and transferred events of the network become the CSTA events the
// switch would have sent.
TEST_F(DialogueEndingsTest, ANetworkConsultTransferBecomesTheSwitchsEvents) {
    const std::array<uint8_t, 8> ccid = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<uint8_t, 8> otherCCID = {9, 0, 0, 0, 1, 0, 0, 0};
    Call* call = AddCall(100, "4001", "4001", 1, "4085550111");
    Call::NetworkCallData network;
    network.physicalControllerID = 7;
    network.routingClientID = 44;
    network.ccid = ccid;
    call->SetNetworkCallData(network);
    ASSERT_NE(AddRouted(950, 100, "4001"), nullptr);

    vxrt::VXRTMSGConsultTransferConf conf;
    conf.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDs(conf, vxrt::consult_conf::KQCallID, 100, 950, ccid);
    conf.SetText(vxrt::consult_conf::PV, "pv-one", 0);
    routing_test_fixture::Receive(conf);
    EXPECT_EQ(RouteEnds(), std::vector<int32_t>{kErrorConsultConfirmed});
    EXPECT_EQ(Client().GetNumRoutesPending(), 0);
    Call* leg = call->GetConsultationCall();
    ASSERT_NE(leg, nullptr);
    EXPECT_TRUE(leg->IsNetworkConsult());
    EXPECT_NE(leg->GetCallID(), 100);
    EXPECT_EQ(leg->GetJVNCCID(), ccid);
    EXPECT_TRUE(seenEvents.empty());  // no earlier consultation: nothing retrieved

    auto event = [&](auto msg, const std::array<uint8_t, 8>& jvnCCID, int32_t jvnDID) {
        msg.SetRoutingClientAndPeripheralID(44, 7);
        SetCallIDs(msg, vxrt::network_event::KQCallID, 100, 0, ccid);
        SetCallIDs(msg, vxrt::network_event::JVNCallID, jvnDID, 0, jvnCCID);
        routing_test_fixture::Receive(msg);
    };
    event(vxrt::VXRTMSGCallHeldEvent(), otherCCID, 0x30000021);
    event(vxrt::VXRTMSGCallOriginatedEvent(), otherCCID, 0x30000021);
    // The CSTA event processing (faked here) gives the NCT call the agent's line of its originated event.
    CSTAConnectionRecord agentSide;
    MakeConnectionIDRecord(&agentSide, leg->GetCallID(), "4001");
    leg->SetSourceConnection(&agentSide, "4001", 5, 10, 7, 0, 3, 0);
    event(vxrt::VXRTMSGCallEstablishedEvent(), otherCCID, 0x30000021);
    vxrt::VXRTMSGTransferEvent transfer;
    transfer.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDs(transfer, vxrt::transfer_event::KQActiveCallID, 100, 0, ccid);
    SetCallIDs(transfer, vxrt::transfer_event::KQHeldCallID, 100, 0, otherCCID);
    routing_test_fixture::Receive(transfer);

    std::vector<int32_t> types;
    for (const SeenEvent& e : seenEvents) types.push_back(e.Type());
    EXPECT_EQ(types, (std::vector<int32_t>{61, 66, 63, 59, 67}));
    ASSERT_EQ(seenEvents.size(), 5u);
    // Held: the agent's connection of the call, holding device the agent, CS_HOLD.
    EXPECT_EQ(seenEvents[0].Connection(0).callID, 100);
    EXPECT_STREQ(seenEvents[0].Connection(0).deviceID, "4001");
    EXPECT_STREQ(seenEvents[0].Device(1).deviceID, "4001");
    EXPECT_EQ(seenEvents[0].State(), 4);
    EXPECT_EQ(CSTAHeldEvent_PD(seenEvents[0].area2.data()).GetInt(CSTAHeldEvent_PD::kLine), 1);
    // Service initiated and originated on the NCT call's id, on line 10, an outbound line.
    EXPECT_EQ(seenEvents[1].Connection(0).callID, leg->GetCallID());
    const CSTAServiceInitiatedEvent_PD initiated(seenEvents[1].area2.data());
    EXPECT_EQ(initiated.GetInt(CSTAServiceInitiatedEvent_PD::kLine), 10);
    EXPECT_EQ(initiated.GetInt(CSTAServiceInitiatedEvent_PD::kLineType), 7);
    EXPECT_EQ(initiated.GetCallID(CSTAServiceInitiatedEvent_PD::kCOC), 100);
    EXPECT_EQ(seenEvents[2].Connection(0).callID, leg->GetCallID());
    EXPECT_EQ(seenEvents[2].Device(2).deviceIDStatus, 1);
    // Established: the network party named from the network DID's low 28 bits and the CCID's first word.
    EXPECT_EQ(seenEvents[3].Connection(0).callID, leg->GetCallID());
    EXPECT_STREQ(seenEvents[3].Connection(0).deviceID, "NCT(33)Leg(9)");
    EXPECT_EQ(seenEvents[3].Connection(0).deviceIDType, 1);
    EXPECT_STREQ(seenEvents[3].Device(2).deviceID, "4001");
    // Transferred: cause EC_TRANSFER, transferring device the agent.
    EXPECT_EQ(seenEvents[4].Cause(), kCauseTransfer);
    EXPECT_STREQ(seenEvents[4].Device(2).deviceID, "4001");
    EXPECT_EQ(leg->GetPeripheralCallType(), 12);
    EXPECT_FALSE(IsSetCCID(call->GetJVNOtherCCIDBytes()));
    call->SetConsultationOriginalCall(nullptr);
}

// RECONNECT_CALL_REQ hands the held call and the active NCT call back to the network: its 120-byte body
// as the router receives it; the reconnect request is filed under the node's invoke id but not sent to the
// QTF, and the held call is retrieved in the model.
TEST_F(DialogueEndingsTest, AReconnectRequestKeepsItsGoldenLayout) {
    Call* held = AddCall(100, "4001", "4001", 1, "4085550111");
    Call* active = AddCall(101, "4001", "4001", 2, "NCT(33)Leg(9)");
    Call::NetworkCallData network;
    network.physicalControllerID = 7;
    network.routingClientID = 44;
    network.dialogID = 0x21;
    network.remoteDialogID = 0x22;
    network.data = 0x0202;
    network.ccid = {1, 2, 3, 4, 5, 6, 7, 8};
    held->SetNetworkCallData(network);
    held->SetJVNOtherCCID({9, 0, 0, 0, 1, 0, 0, 0});
    network.dialogID = 0x31;
    active->SetNetworkCallData(network);
    ReconnectNCTCall(*peripheral, *held, *active);
    ASSERT_EQ(router.size(), 1u);
    EXPECT_EQ(router[0].type, vxrt::RECONNECT_CALL_REQ_IND);
    const std::vector<uint8_t> internal = routing_test_fixture::Decode(router[0].bytes);
    const std::string body = platform::HexText(internal.data() + vxrt::kHeaderSize, 120);
    EXPECT_EQ(body,
              // RCID 44, PID 7
              "2c000000"
              "07000000"
              // JVNHeldCallID: PCID 7, RCID 44, remote 0 0, DID 0x21, RemDID 0x22, Grp 0, Data 0x202, RtrData
              // 0, CCID = the held call's other CCID
              "07002c0000000000"
              "21000000"
              "22000000"
              "00000000"
              "02020000"
              "00000000"
              "0900000001000000"
              // JVNActiveCallID: DID 0x31, no other CCID
              "07002c0000000000"
              "31000000"
              "22000000"
              "00000000"
              "02020000"
              "00000000"
              "0000000000000000"
              // KQCallID: PCID 7, RCID 44, DID 100, Grp 44, Data the invoke id, CCID the held call's CCID
              "07002c0000000000"
              "64000000"
              "00000000"
              "2c000000"
              "010100f0"
              "00000000"
              "0102030405060708"
              // OperationFlags 0, padding
              "00000000");
    ASSERT_EQ(invocations.filed.size(), 1u);
    EXPECT_EQ(invocations.filed[0].first, static_cast<int32_t>(0xF0000101u));
    EXPECT_TRUE(sink.sent.empty());
    ASSERT_EQ(seenEvents.size(), 1u);
    EXPECT_EQ(seenEvents[0].Type(), 65);
    EXPECT_STREQ(seenEvents[0].Connection(0).deviceID, "4085550111");
    EXPECT_FALSE(IsSetCCID(held->GetJVNOtherCCIDBytes()));
}

// A local consultation linked to a call whose consultation is still a network one hands the network one
// back first: the router is asked to reconnect the held call and the network consult call, and the new
// call becomes the call's consultation.
TEST_F(DialogueEndingsTest, ALocalConsultationHandsTheNetworkConsultationBack) {
    Call* held = AddCall(100, "4001", "4001", 1, "4085550111");
    Call* network = AddCall(101, "4001", "4001", 2, "NCT(33)Leg(9)");
    network->SetNetworkConsult();
    network->SetConsultationOriginalCall(held);
    Call* local = AddCall(102, "4001", "4001", 3, "4002");
    CSTAConnectionRecord coc;
    MakeConnectionIDRecord(&coc, 100, "4001");
    EXPECT_EQ(CSTAUpdateConsultativeCallsContext(*peripheral, local, coc, 66, 0), 1);
    ASSERT_EQ(router.size(), 1u);
    EXPECT_EQ(router[0].type, vxrt::RECONNECT_CALL_REQ_IND);
    EXPECT_EQ(held->GetConsultationCall(), local);
    EXPECT_EQ(local->GetConsultationOriginalCall(), held);
    // A consultation of the same call that is a local one is linked without the router.
    Call* second = AddCall(103, "4001", "4001", 4, "4003");
    EXPECT_EQ(CSTAUpdateConsultativeCallsContext(*peripheral, second, coc, 66, 0), 1);
    EXPECT_EQ(router.size(), 1u);
    network->SetConsultationOriginalCall(nullptr);
    held->ClearConsultationLinks();
}

// While QTF messages are traced a made-up event is watched as a QTF message; the watchdog's mark ends with
// the event in every case (also the mark of the router message that brought it).
TEST_F(DialogueEndingsTest, AMadeUpEventCarriesTheWatchdogsMark) {
    struct WatchdogOn {
        GlobalInformation* info;
        explicit WatchdogOn(GlobalInformation* i) : info(i) { info->m_WatchdogTimeout = 5000; }
        ~WatchdogOn() { info->m_WatchdogTimeout = 0; }
    } watchdog(info);
    std::vector<uint32_t> typesDuring;
    SetNCTEventSink([this, &typesDuring](const CSTAImage&, const uint8_t*) {
        typesDuring.push_back(info->m_TraceStart != 0 ? info->m_TraceType : 0);
    });
    Call* held = AddCall(100, "4001", "4001", 1, "4085550111");
    CSTAConnectionRecord far;
    MakeConnectionIDRecord(&far, 100, "4085550111");
    for (const int32_t traced : {1, 0}) {
        info->GetGlobalObject()->SetTraceQTFMsg(traced);
        info->TraceStart(kTraceTypeRC);
        typesDuring.clear();
        SendNCTRetrievedEvent(*peripheral, *held, far, "4001", 1, 0);
        EXPECT_EQ(typesDuring, std::vector<uint32_t>{traced != 0 ? kTraceTypeQTF : kTraceTypeRC}) << traced;
        EXPECT_EQ(info->m_TraceStart, 0u) << traced;
    }
}

// A consultation through the network of an inbound call that the agent answered (the agent on the call's
// destination connection) is the call's consultation, as for an outbound one. The switch's route request
// for it names the call under another device (here the agent's, as a dynamic id): the request is the
// answered call's own, no second call of its id is made, and the network's events that follow find the call.
TEST_F(DialogueEndingsTest, TheNetworkConsultationOfAnAnsweredInboundCallIsItsConsultation) {
    vxrt::VXRTMSGBeginRCResp enabled;
    enabled.SetRoutingClientAndPeripheralID(44, 7);
    enabled.SetInt(vxrt::begin_rc_resp::State, 1);
    RoutingOf(*peripheral).RouterMessage(enabled);
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(100);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    CSTAConnectionRecord caller, agent;
    MakeConnectionIDRecord(&caller, 100, "4085550111");
    MakeConnectionIDRecord(&agent, 100, "4001");
    call->SetSourceConnection(&caller, nullptr, -1, -1, 3, 0, 3, 0);
    call->SetDestinationConnection(&agent, "4001", 5, 1, 0, 0, 3);

    static CSTAImage image{};
    image.SetHeader(5000, 3, 83);
    RouteRequestEvent request;
    request.routeRegisterReqID = 3;
    request.routingCrossRefID = 950;
    request.currentRoute = "8005550199";
    request.callingDevice = "4001";
    request.routedCallID = 100;
    request.routedDeviceID = "4001";
    request.routedDeviceIDType = 1;
    request.priority = 1;
    WriteRouteRequestEvent(image, request);
    InitPrivateData(image.Area2());
    RoutingOf(*peripheral).RouteRequest(image, image.Area2());
    std::vector<Call*> calls;
    GetActiveCallTable().CollectCalls(*peripheral, 100, &calls);
    EXPECT_EQ(calls, std::vector<Call*>{call});
    EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "4001");
    EXPECT_STREQ(call->GetSourceConnection().GetDeviceID(), "4085550111");
    ASSERT_NE(Client().FindRoutedCall(950), nullptr);

    const std::array<uint8_t, 8> otherCCID = {9, 0, 0, 0, 0, 0, 0, 0};
    vxrt::VXRTMSGConsultTransferConf conf;
    conf.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDs(conf, vxrt::consult_conf::KQCallID, 100, 950, {});
    routing_test_fixture::Receive(conf);
    EXPECT_EQ(Client().FindRoutedCall(950), nullptr);
    Call* leg = call->GetConsultationCall();
    ASSERT_NE(leg, nullptr);
    EXPECT_TRUE(leg->IsNetworkConsult());
    EXPECT_EQ(leg->GetConsultationOriginalCall(), call);
    vxrt::VXRTMSGCallHeldEvent held;
    held.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDs(held, vxrt::network_event::KQCallID, 100, 0, {});
    SetCallIDs(held, vxrt::network_event::JVNCallID, 0x21, 0, otherCCID);
    routing_test_fixture::Receive(held);
    ASSERT_EQ(seenEvents.size(), 1u);
    EXPECT_EQ(seenEvents[0].Type(), 61);
    EXPECT_EQ(seenEvents[0].Connection(0).callID, 100);
    EXPECT_STREQ(seenEvents[0].Connection(0).deviceID, "4001");
    call->SetConsultationOriginalCall(nullptr);
}

// Every VXRT message the node sends is counted once in the VXRT meters of the routing client its routing
// client id names: the node's own answers, a CONNECT by its label types, a relayed message; a relayed message
// that its sender counted itself is not counted again, and a message of no known routing client counts
// nowhere.
TEST_F(DialogueEndingsTest, MessagesSentToTheRouterAreCountedInTheRoutingClientsMeters) {
    constexpr size_t kConnect = 2, kDialogFail = 9, kReleaseInd = 12, kLabelType3 = 43;
    auto meters = [this] { return Client().GetVXRTMeters(); };
    const auto before = meters();
    SendVXRTDialogFailToRouter(44, 7, 901, 2, 8);
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(44, 7);
    connect.SetDialogID(902, 0);
    connect.SetInt(vxrt::connect::LabelType, 3, 0);
    connect.SetText(vxrt::connect::Label, "5551234", 0);
    SendVXRTMessage(connect);
    vxrt::VXRTMSGReleaseInd release;
    release.SetRoutingClientAndPeripheralID(44, 7);
    release.SetDialogID(903, 0);
    SendCountedVXRTMessageFrom(release, peripheral);
    SendVXRTMessageFrom(release, peripheral);  // counted by its sender
    SendVXRTMessageToRouter(release);
    vxrt::VXRTMSGReleaseInd elsewhere;
    elsewhere.SetRoutingClientAndPeripheralID(61, 7);
    SendVXRTMessage(elsewhere);
    const auto after = meters();
    EXPECT_EQ(router.size(), 6u);
    std::vector<uint32_t> delta(after.size());
    for (size_t i = 0; i < after.size(); ++i) delta[i] = after[i] - before[i];
    std::vector<uint32_t> expected(after.size(), 0);
    expected[kDialogFail] = 1;
    expected[kConnect] = 1;
    expected[kLabelType3] = 1;
    expected[kReleaseInd] = 2;
    EXPECT_EQ(delta, expected);
}

// On a node whose call managers are linked with IVR peripherals, a router message whose dialogue maps to no
// peripheral is counted for the routing client and dropped (its routed call stays for the monitor); one whose
// dialogue an IVR peripheral owns is handled for that peripheral. Both are traced under the simplified trace.
TEST_F(DialogueEndingsTest, ALinkedNodeDropsADialogueOfNoPeripheralAndDivertsAnIVRsDialogue) {
    constexpr size_t kReleaseInd = 12;
    struct Relay : VXRTDialogueRelay {
        Peripheral* ivr = nullptr;
        Peripheral* Inbound(Peripheral& routing, std::span<uint8_t> message) override {
            const auto did = static_cast<int32_t>(platform::LoadU32(message.data() + vxrt::kHeaderSize + 8));
            return did == 424242 ? nullptr : did == 777 ? ivr : &routing;
        }
    } relay;
    Peripheral* manager = peripheral;
    ASSERT_NO_FATAL_FAILURE(MakePeripheral(13));  // 5001, routing client 45
    relay.ivr = peripheral;
    peripheral = manager;
    RoutedConnection connection;
    connection.callID = 101;
    connection.deviceID = "4001";
    ASSERT_NE(RoutingOf(*relay.ivr).Client().AddRoutedCall(777, &connection, 101, true), nullptr);
    ASSERT_NE(AddRouted(424242, 100, "4001"), nullptr);
    SetVXRTDialogueRelay(&relay);
    info->SetClientType(51);
    info->PeekGlobalObject()->SetTraceSimplified(1);
    const uint32_t before = Client().GetVXRTMeters()[kReleaseInd];
    vxrt::VXRTMSGReleaseInd release;
    release.SetRoutingClientAndPeripheralID(44, 7);
    release.SetDialogID(424242, 0);
    routing_test_fixture::Receive(release);
    EXPECT_TRUE(Traced(
        "ProcessVXRTMsgs - !ERROR! - Incoming VXRT message on PID:5000 does not map to an IVR peripheral."));
    EXPECT_EQ(Client().GetVXRTMeters()[kReleaseInd], before + 1);
    EXPECT_NE(Client().FindRoutedCall(424242), nullptr);
    EXPECT_TRUE(RouteEnds().empty());
    release.SetDialogID(777, 0);
    routing_test_fixture::Receive(release);
    EXPECT_TRUE(
        Traced("ProcessVXRTMsgs - !INFORM! - Incoming VXRT message is diverted from PID:5000 to PID:5001."));
    EXPECT_EQ(RoutingOf(*relay.ivr).Client().FindRoutedCall(777), nullptr);
    EXPECT_EQ(RouteEnds(), std::vector<int32_t>{1011});
    info->PeekGlobalObject()->SetTraceSimplified(0);
    SetVXRTDialogueRelay(nullptr);
}

}  // namespace dialogue_endings_test_local
