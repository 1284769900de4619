#include "events/dispatch/csta_dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/rows/central_rows.h"
#include "controller/global_object.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_test_support.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/active/active_calls.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"

namespace csta_dispatcher_test_local {

using call_test::CallModelTest;

// Every event that reaches a handler: "handler pid call-id found|none".
struct RecordingHandlers : CstaEventHandlers {
    std::vector<std::string> log;
    std::vector<Call*> calls;
    void Handle(CstaEventContext& event) override {
        log.push_back(std::string(event.handler) + " " +
                      std::to_string(event.peripheral != nullptr ? event.peripheral->GetPeripheralID() : -1) +
                      " " + std::to_string(event.connection.callID) + " " +
                      (event.call != nullptr ? "found" : "none"));
        calls.push_back(event.call);
    }
};

using csta_test::RecordingEnding;

class CstaDispatcherTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCstaEventHandlers(&handlers);
        SetCallEnding(&ending);
    }
    void TearDown() override {
        SetCstaEventHandlers(nullptr);
        SetCallEnding(nullptr);
        CallModelTest::TearDown();
    }
    // An image of the class and type for peripheral 5 with everything zero but the header.
    CSTAImage& Image(uint16_t eventClass, uint16_t eventType, uint16_t peripheralID = 5) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(peripheralID, eventClass, eventType);
        InitPrivateData(image.Area2());
        return image;
    }
    // An unsolicited call event whose primary connection is (call id, device) and local state `state`.
    CSTAImage& CallEvent(uint16_t eventType, int32_t callID, const char* device, int32_t state = 3) {
        CSTAImage& event = Image(4, eventType);
        const CSTAEventBodyLayout* layout = FindBodyLayout(eventType);
        WriteBodyConnection(event, 0, Connection(callID, device));
        WriteBodyInt32(event, LocalConnectionInfoOffset(*layout), state);
        WriteBodyInt32(event, CauseOffset(*layout), -1);
        return event;
    }
    void Dispatch() { CSTAEvent(image, image.Area2()); }

    CSTAImage image;
    RecordingHandlers handlers;
    RecordingEnding ending;
};

// One table over class and type: each event reaches its handler, or the trace of its row.
TEST_F(CstaDispatcherTest, EachClassAndTypeReachesItsHandler) {
    const struct {
        uint16_t eventClass, eventType;
        const char* handler;  // none: `trace` is expected and no handler runs
        const char* trace;
    } cases[] = {
        {3, 83, "CSTARouteRequest -1 -1 none", nullptr},
        {3, 84, nullptr, "CSTARequest: Invalid CSTARequest eventType specified 84."},
        {3, 85, nullptr, "CSTAReRouteRequest - Unsupported message requested."},
        {3, 91, nullptr, "CSTAEscapeSvcReqEvent - Unsupported interface!"},
        {4, 55, "CSTAConferenced 5 -1 none", nullptr},
        {4, 67, "CSTATransferred 5 -1 none", nullptr},
        {4, 68, "CSTACallInformationEvent 5 -1 none", nullptr},
        {4, 72, nullptr, "CSTALoggedOnEvent - Unsupported interface!"},
        {4, 94, nullptr, "CSTAPrivateStatusEvent - Unsupported interface!"},
        {4, 96, "CSTABackInServiceEvent 5 -1 none", nullptr},
        {4, 97, "CSTAOutOfServiceEvent 5 -1 none", nullptr},
        {4, 119, nullptr, "CSTAMonitorEndedEvent - Unsupported interface!"},
        {4, 155, "CSTAAllCallsClearedEvent 5 -1 none", nullptr},
        {4, 158, "CSTACallAgentGreetingEvent 5 -1 none", nullptr},
        {4, 205, "CSTARecordingEvent 5 -1 none", nullptr},
        {4, 206, "CSTARecordingEvent 5 -1 none", nullptr},
        {4, 207, "CSTARecordingEvent 5 -1 none", nullptr},
        {4, 208, "CSTARecordingEvent 5 -1 none", nullptr},
        {4, 53, nullptr, "CSTAUnsolicited: Invalid CSTAUnsolicited eventType specified 53."},
        {5, 14, "CSTAConsultationCallConfEvent 5 -1 none", nullptr},
        {5, 53, "CSTAUniversalFailureConfEvent 5 -1 none", nullptr},
        {5, 212, "CSTAStopRecordCallConfEvent 5 -1 none", nullptr},
        {5, 15, nullptr, "CSTAConfirmation: Invalid CSTAConfirmation eventType specified 15."},
        {6, 87, "CSTARouteEndEvent -1 -1 none", nullptr},
        {6, 93, "CSTAPrivateEvent -1 -1 none", nullptr},
        {6, 86, nullptr, "CSTARouteUsedEvent - Unsupported message requested."},
        {6, 107, nullptr, "CSTASysStatEndedEvent - Unsupported interface!"},
        {6, 94, nullptr, "CSTAEventReport: Invalid CSTAEventReport eventType specified 94."},
        {7, 88, nullptr, "CSTAEvent:: Invalid event class specified 7."},
        {8, 9, nullptr, "CSTAEvent:: Invalid event class specified 8."},
    };
    for (const auto& c : cases) {
        handlers.log.clear();
        Image(c.eventClass, c.eventType);
        Dispatch();
        if (c.handler != nullptr) {
            EXPECT_EQ(handlers.log, std::vector<std::string>{c.handler})
                << c.eventClass << "/" << c.eventType;
        } else {
            EXPECT_TRUE(handlers.log.empty()) << c.eventClass << "/" << c.eventType;
            EXPECT_TRUE(Traced(c.trace)) << c.trace;
        }
    }
}

TEST_F(CstaDispatcherTest, CallEventsFindTheirPeripheralAndCheckTheCallID) {
    const struct {
        uint16_t type;
        int32_t callID;
        int32_t state;
        const char* handler;
        const char* trace;
    } cases[] = {
        {57, 11, 2, "CSTACallAlertingDevice 5 11 none", nullptr},
        {57, 11, 3, "CSTACallOfferedDevice 5 11 none", nullptr},
        {57, 11, -1, "CSTACallOfferedDevice 5 11 none", nullptr},
        {57, 11, 4, nullptr, "CSTADeliveredEvent: Invalid localConnectionInfo 4 specified."},
        {57, -1, 2, nullptr,
         "CSTADeliveredEvent - Invalid callID specified in Connection (CallID=-1 DeviceID=4001 "
         "DevType=Static) "
         "from peripheral 5."},
        {58, -1, 3, nullptr,
         "CSTADivertedEvent - Invalid callID specified in Conneciton (CallID=-1 DeviceID=4001 "
         "DevType=Static) "
         "from peripheral 5."},
        {59, 11, 3, "CSTAEstablishedEvent 5 11 none", nullptr},
        {54, 11, -1, "CSTACallClearedEvent 5 11 none", nullptr},
        {54, 11, 0, nullptr, "CSTACallClearedEvent - Invalid localConnectionInfo 0 specified."},
        {64, 11, 5, "CSTAQueuedEvent 5 11 none", nullptr},
        {65, 11, 3, "CSTARetrieveEvent 5 11 none", nullptr},
    };
    for (const auto& c : cases) {
        handlers.log.clear();
        CallEvent(c.type, c.callID, "4001", c.state);
        Dispatch();
        if (c.handler != nullptr) {
            EXPECT_EQ(handlers.log, std::vector<std::string>{c.handler}) << c.type << "/" << c.state;
        } else {
            EXPECT_TRUE(handlers.log.empty()) << c.type;
            EXPECT_TRUE(Traced(c.trace)) << c.trace;
        }
    }
    // An unknown peripheral: traced with the handler's name, no handler runs.
    handlers.log.clear();
    CallEvent(59, 11, "4001");
    image.SetHeader(9, 4, 59);
    Dispatch();
    EXPECT_TRUE(handlers.log.empty());
    EXPECT_TRUE(Traced("CSTAEstablishedEvent - Unable to find Peripheral for peripheralID 9."));
    Image(5, 14, 9);
    Dispatch();
    EXPECT_TRUE(handlers.log.empty());
    EXPECT_TRUE(Traced("CSTAConfirmationEventMsg - Unable to find Peripheral for peripheralID 9."));
}

TEST_F(CstaDispatcherTest, TheCallIsFoundByEveryLookupForm) {
    Call* call = NewActiveCall(21);
    const CSTAConnectionRecord source = Connection(21, "4001");
    call->SetSourceConnection(&source, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    const CSTAConnectionRecord destination = Connection(21, "5001");
    call->SetDestinationConnection(&destination, nullptr, -1, -1, 3, 0, CS_ALERTING);
    // The dispatcher hands each call event its call.
    for (uint16_t type : {54, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66}) {
        handlers.calls.clear();
        // Each event names a local connection state its handler takes.
        const int32_t state = type == 57 ? 2 : type == 54 ? -1 : type == 61 ? 4 : type == 64 ? 5 : 3;
        CallEvent(type, 21, type == 61 ? "4001" : "5001", state);
        Dispatch();
        ASSERT_EQ(handlers.calls.size(), 1u) << type;
        EXPECT_EQ(handlers.calls[0], call) << type;
    }
    EXPECT_EQ(CSTAFindCallByConnection(*peripheral, 59, source, -1), call);
    EXPECT_EQ(CSTAFindCallByConnection(*peripheral, 59, Connection(21, "4002"), -1), nullptr);
    EXPECT_EQ(CSTAFindCallByAnyConnection(*peripheral, 59, destination, -1), call);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 57, 21, -1), call);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 57, 22, -1), nullptr);
    EXPECT_EQ(CSTAGetCallByCallID(*peripheral, 21), call);
    ConnectionIDObj object;
    object.SetConnectionID(&source);
    EXPECT_EQ(CSTAFindCallByConnectionIDObj(*peripheral, 61, object, -1), call);
    const CSTAConnectionRecord none = Connection(-1, "4001");
    object.SetConnectionID(&none);
    EXPECT_EQ(CSTAFindCallByConnectionIDObj(*peripheral, 61, object, -1), nullptr);
    // A call that is not active is not found.
    GetActiveCallTable().RemoveActiveCall(*peripheral, *call);
    EXPECT_EQ(CSTAGetCallByCallID(*peripheral, 21), nullptr);
}

// Several calls of one call id: the first that is not a controller and whose destination is blind or has
// no call id; when none qualifies, the last.
TEST_F(CstaDispatcherTest, FindByCallIDPrefersTheCallWithoutADestination) {
    Call* first = NewActiveCall(30);
    Call* second = NewActiveCall(30);
    Call* third = NewActiveCall(30);
    const CSTAConnectionRecord answered = Connection(30, "5001");
    first->SetDestinationConnection(&answered, nullptr, -1, -1, 3, 0, CS_CONNECT);
    third->SetDestinationConnection(&answered, nullptr, -1, -1, 3, 0, CS_CONNECT);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 59, 30, -1), second);
    second->SetDestinationConnection(&answered, nullptr, -1, -1, 3, 0, CS_CONNECT);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 59, 30, -1), third);
    const CSTAConnectionRecord blind = Connection(30, "BLIND_CONNECTION");
    second->SetDestinationConnection(&blind, nullptr, -1, -1, 3, 0, CS_CONNECT);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 59, 30, -1), second);
    // A conference controller is passed over, unless it comes first; none qualifying, the last stands even
    // when it is a controller.
    second->SetFlag(CallFlag::ConferenceControllerCall);
    second->SetDestinationConnection(&answered, nullptr, -1, -1, 3, 0, CS_CONNECT);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 59, 30, -1), third);
    third->SetFlag(CallFlag::ConferenceControllerCall);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 59, 30, -1), third);
    first->SetFlag(CallFlag::ConferenceControllerCall);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 59, 30, -1), first);
    EXPECT_EQ(CSTAFindCallByCallID(*peripheral, 59, 31, -1), nullptr);
    for (Call* call : {first, second, third}) call->ClearFlag(CallFlag::ConferenceControllerCall);
}

// The stale-trunk rule: a call still holding another trunk is ended as failed, the event's LNQ event is
// reported and the delivered event is handled as the first event of a new call.
TEST_F(CstaDispatcherTest, AStaleTrunkEndsTheCall) {
    Trunk oldTrunk;
    oldTrunk.SetPeripheralNumber(7);
    Call* call = NewActiveCall(40);
    call->SetTrunk(&oldTrunk);
    CallEvent(57, 40, "4001", 3);
    CSTAExtendedDevice trunk;
    std::snprintf(trunk.deviceID, sizeof trunk.deviceID, "0x9");
    trunk.deviceIDType = 70;
    trunk.deviceIDStatus = 0;
    WriteBodyDevice(image, 144, trunk);  // callingDevice
    Dispatch();
    EXPECT_EQ(handlers.log, std::vector<std::string>{"CSTACallOfferedDevice 5 40 none"});
    EXPECT_EQ(ending.log, std::vector<std::string>{"end 40 1 1"});
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), kEventStaleTrunkDelivered), ids.end());
    EXPECT_TRUE(call->IsCallFailed() || call->GetCallID() == -1);
    // The same trunk, or no trunk in the event, keeps the call.
    Call* kept = NewActiveCall(41);
    kept->SetTrunk(&oldTrunk);
    EXPECT_EQ(CSTAFindActiveCall(*peripheral, 57, kept, 7), kept);
    EXPECT_EQ(CSTAFindActiveCall(*peripheral, 57, kept, -1), kept);
    // Other event types: their own event or trace.
    EXPECT_EQ(CSTAFindActiveCall(*peripheral, 62, kept, 8), nullptr);
    EXPECT_TRUE(
        Traced("CSTAFindActiveCall: Stale trunk assignment for CSTA_NETWORK_REACHED (PID=5) "
               "OldTrunk=7,NewTrunk=8,CallID=41)."));
    Call* outbound = NewActiveCall(42);
    outbound->SetOutboundTrunk(&oldTrunk);
    EXPECT_EQ(CSTAFindActiveCall(*peripheral, 60, outbound, 8), outbound);  // no inbound trunk
    EXPECT_EQ(CSTAValidateOutboundTrunkAssignment(*peripheral, 60, outbound, 8), nullptr);
    EXPECT_TRUE(
        Traced("CSTAValidateOutboundTrunkAssignment: Stale trunk assignment for cstaEventType 60 (PID=5) "
               "OldTrunk=7,NewTrunk=8,CallID=42)."));
}

// A call diverted to an outside number names a trunk as its new destination: the call keeps going, it is
// not ended as a stale trunk's and made again. So too the failed, held and retrieved events of a call,
// whatever trunk their devices name.
TEST_F(CstaDispatcherTest, ACallDivertedToAnOutsideNumberKeepsItsCall) {
    Trunk inbound;
    inbound.SetPeripheralNumber(7);
    Call* call = NewActiveCall(40);
    call->SetTrunk(&inbound);
    const CSTAConnectionRecord source = Connection(40, "0x7");
    call->SetSourceConnection(&source, nullptr, -1, -1, 3, 0, CS_CONNECT, 0);
    const CSTAConnectionRecord destination = Connection(40, "5001");
    call->SetDestinationConnection(&destination, nullptr, -1, -1, 3, 0, CS_ALERTING);
    const struct {
        uint16_t type;
        const char* handler;
        int32_t state;
    } cases[] = {{58, "CSTADivertedEvent", CS_ALERTING},
                 {60, "CSTAFailedEvent", CS_FAIL},
                 {61, "CSTAHeldEvent", CS_HOLD},
                 {65, "CSTARetrieveEvent", CS_CONNECT}};
    for (const auto& c : cases) {
        handlers.log.clear();
        handlers.calls.clear();
        CallEvent(c.type, 40, "5001", c.state);
        // Every device of the event is the outside trunk 9 (the diverted event's new destination).
        const CSTAEventBodyLayout& layout = *FindBodyLayout(c.type);
        CSTAExtendedDevice trunk;
        std::snprintf(trunk.deviceID, sizeof trunk.deviceID, "0x9");
        trunk.deviceIDType = 70;
        trunk.deviceIDStatus = 0;
        for (int part = 1; part < layout.partCount; ++part)
            WriteBodyDevice(image, PartOffset(layout, part), trunk);
        Dispatch();
        EXPECT_EQ(handlers.log, std::vector<std::string>{std::string(c.handler) + " 5 40 found"}) << c.type;
        ASSERT_EQ(handlers.calls.size(), 1u) << c.type;
        EXPECT_EQ(handlers.calls[0], call) << c.type;
    }
    EXPECT_TRUE(ending.log.empty());
    EXPECT_FALSE(call->IsCallFailed());
    EXPECT_EQ(call->GetTrunkNumber(), 7);
    EXPECT_FALSE(Traced("Stale trunk assignment"));
}

// An event that names a local connection state its handler does not take is dropped before its peripheral
// and its call are looked up: even with an unknown peripheral the state is what is traced, and a call of
// its call id that holds another trunk is not ended.
TEST_F(CstaDispatcherTest, AnUnservedLocalConnectionStateDropsTheEventFirst) {
    Trunk oldTrunk;
    oldTrunk.SetPeripheralNumber(7);
    Call* call = NewActiveCall(44);
    call->SetTrunk(&oldTrunk);
    const struct {
        uint16_t type;
        int32_t state;
        const char* trace;
    } cases[] = {
        {59, 4, "CSTAEstablishedEvent - Invalid localConnectionInfo 4 specified."},
        {64, 3, "CSTAQueuedEvent - Invalid localConnectionInfo 3 specified."},
        {54, 0, "CSTACallClearedEvent - Invalid localConnectionInfo 0 specified."},
        {61, 3, "CSTAHeldEvent - Invalid localConnectionInfo 3 specified."},
        {65, 4, "CSTARetrieveEvent - Invalid localConnectionInfo 4 specified."},
    };
    for (const auto& c : cases) {
        handlers.log.clear();
        CallEvent(c.type, 44, "4001", c.state);
        CSTAExtendedDevice trunk;
        std::snprintf(trunk.deviceID, sizeof trunk.deviceID, "9");
        trunk.deviceIDType = 70;
        trunk.deviceIDStatus = 0;
        if (c.type == 59 || c.type == 64) WriteBodyDevice(image, 144, trunk);  // callingDevice
        Dispatch();
        EXPECT_TRUE(handlers.log.empty()) << c.type;
        EXPECT_TRUE(Traced(c.trace)) << c.trace;
        image.SetHeader(9, 4, c.type);  // an unknown peripheral: the state is traced all the same
        Dispatch();
        EXPECT_EQ(TraceCount(c.trace), 2) << c.trace;
    }
    EXPECT_TRUE(ending.log.empty());
    EXPECT_FALSE(Traced("Unable to find Peripheral"));
    call->SetTrunk(nullptr);
}

TEST_F(CstaDispatcherTest, DisableTrunkReuseCheckKeepsTheCall) {
    QTFCtrlBlock block(1, 7, "qtf1");
    block.SetDisableTrunkReuseCheck(1);
    ASSERT_TRUE(peripheral->SetQTFCtrlBlock(&block));
    Trunk oldTrunk;
    oldTrunk.SetPeripheralNumber(7);
    Call* call = NewActiveCall(43);
    call->SetTrunk(&oldTrunk);
    EXPECT_EQ(CSTAFindActiveCall(*peripheral, 57, call, 9), call);
    EXPECT_TRUE(ending.log.empty());
    peripheral->SetQTFCtrlBlock(nullptr);
}

TEST_F(CstaDispatcherTest, TheEventTraceNamesEveryPart) {
    CallEvent(57, 11, "4001.kq", 2);
    CSTAExtendedDevice calling;
    std::snprintf(calling.deviceID, sizeof calling.deviceID, "12");
    calling.deviceIDType = 70;
    calling.deviceIDStatus = 0;
    WriteBodyDevice(image, 144, calling);
    CSTAExtendedDevice called;
    std::snprintf(called.deviceID, sizeof called.deviceID, "8000");
    called.deviceIDStatus = 0;
    WriteBodyDevice(image, 216, called);
    WriteBodyInt32(image, 364, 22);
    char text[2048];
    ASSERT_TRUE(FormatCallEventReport(image, 57, image.Area2(), text, sizeof text));
    EXPECT_STREQ(
        text,
        "CSTA_DELIVERED(PID=5):  Conn=(CID=11,Dev=4001.kq,Type=Static) AlertingDev=(DEV) "
        "CallingDev=12(TRUNK) CalledDev=8000(DEV) LastRedirDev=(DEV) localConnInfo(2)=CS_ALERTING cause=22");
    // Only with the display switch.
    Dispatch();
    EXPECT_FALSE(Traced("CSTA_DELIVERED(PID=5)"));
    info->GetGlobalObject()->SetDisplayCSTACallEventMsg(1);
    Dispatch();
    EXPECT_TRUE(Traced("CSTA_DELIVERED(PID=5):  Conn=(CID=11,Dev=4001.kq,Type=Static)"));
}

// The agent greeting's trace: its line, two blanks after the dash, then the greeting's call part (which
// begins with its own blank), its type and its event code.
TEST_F(CstaDispatcherTest, TheAgentGreetingTraceKeepsItsLine) {
    Image(4, 158);
    WriteBodyConnection(image, 0, Connection(31, "4001"));
    char text[512];
    ASSERT_TRUE(FormatCallEventReport(image, 158, image.Area2(), text, sizeof text));
    const std::string line(text);
    const std::string start =
        "CSTA_CALL_AGENT_GREETING (PID=5) -   AGCall=(CID=31,Dev=4001,Type=Static) type ";
    EXPECT_EQ(line.substr(0, start.size()), start) << line;
    EXPECT_NE(line.find(" eventCode "), std::string::npos) << line;
}

// The call information trace names the event's account info and authorisation code (32 characters each,
// behind the connection and the device), a full field cut at its end.
TEST_F(CstaDispatcherTest, TheCallInformationTraceNamesItsAccountAndAuthorisation) {
    Image(4, 68);
    const CSTAEventBodyLayout& layout = *FindBodyLayout(68);
    WriteBodyConnection(image, 0, Connection(32, "4001"));
    const size_t after = PartOffset(layout, layout.partCount);
    std::memcpy(image.Fixed() + after, "ACCT42", 6);
    std::memset(image.Fixed() + after + 32, '9', 32);
    char text[512];
    ASSERT_TRUE(FormatCallEventReport(image, 68, image.Area2(), text, sizeof text));
    EXPECT_STREQ(
        text,
        "CSTA_CALL_INFORMATION(PID=5):  Conn=(CID=32,Dev=4001,Type=Static) Dev=(DEV) accountInfo=ACCT42 "
        "authorisationCode=99999999999999999999999999999999");
}

// The route request and route end traces: the request's current route and calling device as plain
// texts, its routed call, cross-reference id, selection algorithm and priority; the end's cross-reference
// id and error value with its name.
TEST_F(CstaDispatcherTest, TheRouteRequestAndRouteEndTracesNameTheirFields) {
    Image(3, 83);
    platform::StoreU32(image.Fixed() + 0, 3);   // route register request id
    platform::StoreU32(image.Fixed() + 4, 77);  // routing cross-reference id
    std::memcpy(image.Fixed() + 8, "8000", 4);
    std::memcpy(image.Fixed() + 72, "5551234", 7);
    WriteBodyConnection(image, 136, Connection(41, "T12"));
    platform::StoreU32(image.Fixed() + 208, 2);
    image.Fixed()[212] = 5;
    char text[512];
    ASSERT_TRUE(FormatCallEventReport(image, 83, image.Area2(), text, sizeof text));
    EXPECT_STREQ(
        text,
        "CSTA_ROUTE_REQUEST(PID=5):  currentRoute=8000 callingDevice=5551234 "
        "routedCall=(CID=41,Dev=T12,Type=Static) RoutingCrossRefID=77 RoutedSelAlgorithm=2 Priority=5");
    Image(6, 87);
    platform::StoreU32(image.Fixed() + 4, 77);
    platform::StoreU32(image.Fixed() + 8, 0);
    ASSERT_TRUE(FormatCallEventReport(image, 87, image.Area2(), text, sizeof text));
    EXPECT_EQ(std::string(text).rfind("CSTA_ROUTE_END(PID=5): RoutingCrossRefID=77 ErrorValue(0)=", 0), 0u)
        << text;
}

// The connection list of a transferred event is read only within area 2's used length.
TEST_F(CstaDispatcherTest, ConnectionListsAreCheckedAgainstTheAreasUsedLength) {
    Image(4, 67);
    const CSTAEventBodyLayout& layout = *FindBodyLayout(67);
    uint8_t entry[144] = {};
    WriteConnectionRecord(Connection(77, "6001"), entry);
    const int32_t offset = AppendPrivateData(image.Area2(), entry, sizeof entry, kPrivateArea2Size);
    ASSERT_GE(offset, 0);
    const struct {
        int32_t count, offset;
        bool read;
    } cases[] = {{1, offset, true},      {0, offset, true},      {2, offset, false}, {-1, offset, false},
                 {1, offset + 4, false}, {0x7FFFFFFF, 0, false}, {1, -144, false}};
    for (const auto& c : cases) {
        WriteBodyInt32(image, ListCountOffset(layout), c.count);
        WriteBodyInt32(image, ListCountOffset(layout) + 4, c.offset);
        ConnectionList list;
        EXPECT_EQ(ReadConnectionList(image, layout, image.Area2(), &list), c.read)
            << c.count << "@" << c.offset;
        if (c.read && c.count == 1) {
            EXPECT_EQ(list.Connection(0).callID, 77);
        }
    }
}

// A conferenced or transferred event whose list reaches past area 2's used data is traced and dropped.
TEST_F(CstaDispatcherTest, AnEventWithAListOutsideItsAreaIsDropped) {
    for (uint16_t type : {55, 67}) {
        handlers.log.clear();
        Image(4, type);
        const CSTAEventBodyLayout& layout = *FindBodyLayout(type);
        WriteBodyInt32(image, ListCountOffset(layout), 3);
        WriteBodyInt32(image, ListCountOffset(layout) + 4, 0);
        Dispatch();
        EXPECT_TRUE(handlers.log.empty()) << type;
        EXPECT_TRUE(Traced(std::string(type == 55 ? "CSTAConferenced" : "CSTATransferred") +
                           " - Invalid connection list (count 3, offset 0) received."));
        WriteBodyInt32(image, ListCountOffset(layout), 0);
        Dispatch();
        EXPECT_EQ(handlers.log.size(), 1u) << type;
    }
}

// The private event of the peripheral time answer reaches the peripheral through the stand-in handlers and
// the call handlers alike; other private types, unknown peripherals and short records send nothing.
TEST_F(CstaDispatcherTest, ThePeripheralTimeAnswerReachesThePeripheral) {
    peripheral_test::RecordingOutput output;
    SetPeripheralOutput(&output);
    CstaEventHandlers standIn;
    CstaCallHandlers callHandlers;
    const std::vector<uint8_t> golden{0xFF, 0xFF, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF};
    const struct {
        const char* name;
        uint16_t peripheralID;
        std::vector<int32_t> words;  // the area-2 data: private type, then its record
        bool sent;
        const char* trace;
    } cases[] = {
        {"time", 5, {6, 0x01020304, -2}, true, nullptr},
        {"trailing data", 5, {6, 0x01020304, -2, 99}, true, nullptr},
        {"unknown peripheral",
         9,
         {6, 1, 2},
         false,
         "CSTAPrivateEventMessages:: Invalid PeripheralID 9 specified."},
        {"short record",
         5,
         {6, 1},
         false,
         "CSTAPrivateEventMessages:: private type 6 record shorter than 8 bytes (used length 8) for "
         "peripheral 5."},
        {"other private type", 5, {8, 1, 2}, false, nullptr},
        {"empty area", 5, {}, false, nullptr},
    };
    for (CstaEventHandlers* provider : {&standIn, static_cast<CstaEventHandlers*>(&callHandlers)}) {
        SetCstaEventHandlers(provider);
        for (const auto& c : cases) {
            output.sent.clear();
            Image(kCSTAClassEventReport, CSTA_PRIVATE, c.peripheralID);
            for (int32_t word : c.words) {
                uint8_t bytes[4];
                platform::StoreU32(bytes, static_cast<uint32_t>(word));
                ASSERT_GE(AppendPrivateData(image.Area2(), bytes, sizeof bytes, kPrivateArea2Size), 0);
            }
            Dispatch();
            if (c.sent) {
                ASSERT_EQ(output.sent.size(), 1u) << c.name;
                EXPECT_EQ(output.sent[0].type, 16) << c.name;
                EXPECT_EQ(output.sent[0].subHeaderType, 1) << c.name;
                EXPECT_EQ(output.sent[0].body, golden) << c.name;
            } else {
                EXPECT_TRUE(output.sent.empty()) << c.name;
            }
            if (c.trace != nullptr) {
                EXPECT_TRUE(Traced(c.trace)) << c.name;
            }
        }
    }
    // Without its area the event is dropped quietly.
    output.sent.clear();
    Image(kCSTAClassEventReport, CSTA_PRIVATE);
    CSTAEvent(image, nullptr);
    EXPECT_TRUE(output.sent.empty());
    SetPeripheralOutput(nullptr);
}

// The private event of a call at a device target (private type 20) matches the call with its pre-call, or
// with call id -1 aborts the pre-call; a short record reaches neither.
TEST_F(CstaDispatcherTest, TheDeviceTargetCallEventReachesThePeripheral) {
    struct Lookups : DeviceTargetPreCalls {
        std::vector<std::string> log;
        PeripheralPreRoutedCall* FindByRouterCallKey(Peripheral& p, int32_t domain,
                                                     const RouterCallKey& key) override {
            log.push_back("key " + std::to_string(p.GetPeripheralID()) + " " + std::to_string(domain) + " " +
                          std::to_string(key.dateOfCall) + "-" + std::to_string(key.callID));
            return nullptr;
        }
        PeripheralPreRoutedCall* FindByNetworkTarget(Peripheral& p, int32_t domain, int32_t target) override {
            log.push_back("target " + std::to_string(p.GetPeripheralID()) + " " + std::to_string(domain) +
                          " " + std::to_string(target));
            return nullptr;
        }
        PeripheralPreRoutedCall* FindByAgent(Peripheral&, int32_t domain, int32_t agent,
                                             const RouterCallKey& key) override {
            log.push_back("agent " + std::to_string(domain) + " " + std::to_string(agent) + " " +
                          std::to_string(key.dateOfCall) + "-" + std::to_string(key.callID));
            return nullptr;
        }
    } lookups;
    SetDeviceTargetPreCalls(&lookups);
    CstaEventHandlers standIn;
    SetCstaEventHandlers(&standIn);
    const struct {
        const char* name;
        std::vector<int32_t> words;
        std::vector<std::string> log;
    } cases[] = {
        {"arrival", {20, 150001, 77, 9001, 31, 600}, {"key 5 1 150001-77", "agent 1 600 150001-77"}},
        {"abort", {20, 150001, 77, 9001, -1, 600}, {"target 5 1 9001", "agent 1 600 150001-77"}},
        {"short record", {20, 150001, 77, 9001, 31}, {}},
    };
    for (const auto& c : cases) {
        lookups.log.clear();
        Image(kCSTAClassEventReport, CSTA_PRIVATE);
        for (int32_t word : c.words) {
            uint8_t bytes[4];
            platform::StoreU32(bytes, static_cast<uint32_t>(word));
            ASSERT_GE(AppendPrivateData(image.Area2(), bytes, sizeof bytes, kPrivateArea2Size), 0);
        }
        Dispatch();
        EXPECT_EQ(lookups.log, c.log) << c.name;
    }
    EXPECT_TRUE(
        Traced("CSTAPrivateEventMessages:: private type 20 record shorter than 20 bytes (used length "
               "20) for peripheral 5."));
    SetDeviceTargetPreCalls(nullptr);
}

// A call with a service answers with that service's peripheral number and keeps what it stored; a call
// without one gives up its stored number as it is taken.
TEST_F(CstaDispatcherTest, TheServicePeripheralNumberIsTakenOnlyWithoutAService) {
    ASSERT_TRUE(csta_test::AddService(*peripheral, 900, 8));

    EXPECT_EQ(CSTATakeServicePeripheralNumber(nullptr), -1);
    Call* linked = NewActiveCall(300);
    linked->SetServicePeripheralNumber(3);
    linked->LinkService(peripheral->GetTables().FindServiceByPeripheralNumber(8));
    EXPECT_EQ(CSTATakeServicePeripheralNumber(linked), 8);
    EXPECT_EQ(linked->PeekServicePeripheralNumber(), 3);
    // The call's own answers: the service's number and skill target id, its stored number kept.
    EXPECT_EQ(linked->GetServicePeripheralNumber(), 8);
    EXPECT_EQ(linked->GetServiceSkillTargetID(), 900);
    EXPECT_EQ(linked->PeekServicePeripheralNumber(), 3);
    Call* stored = NewActiveCall(301);
    EXPECT_EQ(stored->GetServiceSkillTargetID(), -1);
    stored->SetServicePeripheralNumber(3);
    EXPECT_EQ(CSTATakeServicePeripheralNumber(stored), 3);
    EXPECT_EQ(CSTATakeServicePeripheralNumber(stored), -1);
    linked->DropRouteAndService();
    peripheral->GetTables().RemoveAll();
}

TEST(CstaPredicates, DeviceRecordsAnswerAsTheirDevices) {
    struct Case {
        const char* id;
        int32_t type;
        int32_t status;
    };
    const Case cases[] = {{"0x1F", 70, 0}, {"123", 70, 1},  {"", 70, 0},    {"123", 71, 0},
                          {"4001", 0, 0},  {"4001", 78, 0}, {"4001", 0, 1}, {"4001", 70, 0}};
    for (const Case& c : cases) {
        CSTAExtendedDevice device;
        std::snprintf(device.deviceID, sizeof device.deviceID, "%s", c.id);
        device.deviceIDType = c.type;
        device.deviceIDStatus = c.status;
        CSTAImage image;
        WriteBodyDevice(image, 0, device);
        EXPECT_EQ(CSTATrunkNumberFromRecord(image.Fixed()), CSTATrunkNumberFromDevice(device)) << c.id;
        EXPECT_EQ(IsStationRecord(image.Fixed()), IsStationDevice(device)) << c.id;
    }
}

TEST(CstaPredicates, DevicesCallTypesAndUserToUserRecords) {
    auto device = [](const char* id, int32_t type, int32_t status) {
        CSTAExtendedDevice d;
        std::snprintf(d.deviceID, sizeof d.deviceID, "%s", id);
        d.deviceIDType = type;
        d.deviceIDStatus = status;
        return d;
    };
    EXPECT_EQ(CSTATrunkNumberFromDevice(device("0x1F", 70, 0)), 31);
    EXPECT_EQ(CSTATrunkNumberFromDevice(device("123", 70, 0)), 123);
    EXPECT_EQ(CSTATrunkNumberFromDevice(device("123", 70, 1)), -1);
    EXPECT_EQ(CSTATrunkNumberFromDevice(device("", 70, 0)), -1);
    EXPECT_EQ(CSTATrunkNumberFromDevice(device("123", 71, 0)), -1);
    EXPECT_EQ(CSTAExtensionFromDevice(device("4001.kq.1", 0, 0)), "4001");
    EXPECT_EQ(CSTAExtensionFromDevice(device("4001", 78, 0)), "4001");
    EXPECT_EQ(CSTAExtensionFromDevice(device("4001", 70, 0)), "");
    EXPECT_EQ(CSTAExtensionFromDevice(device("4001", 0, 1)), "");
    EXPECT_EQ(CSTAExtensionFromDevice(device("1234567890123456.x", 0, 0)), "");
    EXPECT_EQ(CSTAExtensionFromDevice(device("123456789012345.x", 0, 0)), "123456789012345");
    // Plain instruments: at most 15 characters; a 64-character id is not split at all.
    EXPECT_EQ(CSTAExtensionFromDevice(device("1234567890123456", 0, 0)), "");
    EXPECT_EQ(CSTAExtensionFromDevice(device("123456789012345", 0, 0)), "123456789012345");
    EXPECT_EQ(CSTAExtensionFromDevice(device(std::string(64, '7').c_str(), 0, 0)), "");
    // The text's end and its first '.' on either side of an eight-character boundary; what follows the
    // end is not the text's.
    EXPECT_EQ(CSTAExtensionFromDevice(device("1234567.89", 0, 0)), "1234567");
    EXPECT_EQ(CSTAExtensionFromDevice(device("12345678.9", 0, 0)), "12345678");
    EXPECT_EQ(CSTAExtensionFromDevice(device("12345678", 0, 0)), "12345678");
    CSTAExtendedDevice ended = device("4001", 0, 0);
    std::memcpy(ended.deviceID + 5, ".9", 2);
    EXPECT_EQ(CSTAExtensionFromDevice(ended), "4001");
    for (int32_t type = 0; type < 50; ++type) {
        const bool customer = type == 7 || type == 17 || (type >= 32 && type <= 37);
        const bool reservation = type == 18 || (type >= 27 && type <= 31);
        EXPECT_EQ(IsDialerCustomerCallType(type), customer) << type;
        EXPECT_EQ(IsDialerReservationCallType(type), reservation) << type;
    }
    EXPECT_EQ(CSTANetworkTransferCause(nullptr), 1028);
    uint8_t uui[4 + 132] = {};
    platform::StoreU16(uui, 4);
    platform::StoreU16(uui + 2, 5);
    std::memcpy(uui + 4, "hello", 5);
    EXPECT_TRUE(ValidUserToUserInformation(uui, sizeof uui));
    platform::StoreU16(uui + 2, 132);
    EXPECT_FALSE(ValidUserToUserInformation(uui, sizeof uui));
    platform::StoreU16(uui + 2, 5);
    platform::StoreU16(uui, 3);
    EXPECT_FALSE(ValidUserToUserInformation(uui, sizeof uui));
    platform::StoreU16(uui, 4);
    std::memset(uui + 4, 'x', 132);  // no terminator within the field
    EXPECT_FALSE(ValidUserToUserInformation(uui, sizeof uui));
    EXPECT_FALSE(ValidUserToUserInformation(uui, 3));
    std::string text;
    CopyDeviceText(&text, std::string(70, 'd').c_str());
    EXPECT_EQ(text.size(), 63u);
}

}  // namespace csta_dispatcher_test_local
