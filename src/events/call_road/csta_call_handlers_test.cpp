#include "events/call_road/csta_call_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "config/rows/central_rows.h"
#include "config/statistics_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/published_counters_test_support.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_test_support.h"
#include "events/call_road/csta_transfer_conference.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/active/active_calls.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "model/call/seams/call_target_form.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/calls/test_call.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/routing/port_map.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/tables/service_statistics_hooks.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"

namespace csta_call_handlers_test_local {

using call_test::CallModelTest;

// What reaches the CTI clients: every message (type and records) and every call event asked for.
struct RecordingOutput : CtiClientOutput {
    struct Message {
        uint8_t type;
        std::vector<uint8_t> records;
    };
    std::vector<Message> messages;
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        messages.push_back({type, std::vector<uint8_t>(records, records + length)});
    }
};

struct RecordingCallEvents : CtiCallEvents {
    std::vector<std::string> log;
    void SendCallCreated(Call& call, int32_t) override { log.push_back("created " + Id(call)); }
    void SendCallDataUpdate(Call& call, int32_t, int32_t) override { log.push_back("update " + Id(call)); }
    void SendCallTerminated(Call& call, int32_t) override { log.push_back("terminated " + Id(call)); }
    static std::string Id(const Call& call) { return std::to_string(call.GetCallID()); }
};

using csta_test::RecordingEnding;

// The model's time when a scripted call is answered (100 ns units).
constexpr uint64_t kAnswerTime = 133500000000000000ull;

// The same ending, but a call whose party left stays as it was (its members can be read afterwards).
struct KeepingEnding : RecordingEnding {
    void ClearConnection(Call& call, const ConnectionIDObj& cleared, Call*) override {
        log.push_back("connection cleared " + std::to_string(call.GetCallID()) + " " + cleared.GetDeviceID());
    }
};

int32_t I32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(platform::LoadU32(bytes.data() + at));
}

class CstaCallHandlersTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCstaEventHandlers(&handlers);
        SetCtiClientOutput(&output);
        SetCtiCallEvents(&callEvents);
        SetCallEnding(&ending);
        block->SetNumCTIServers(1);
    }
    void TearDown() override {
        SetCstaEventHandlers(nullptr);
        SetCtiClientOutput(nullptr);
        SetCtiCallEvents(nullptr);
        SetCallEnding(nullptr);
        CallModelTest::TearDown();
    }
    // An unsolicited event of peripheral 5: connection (call id, device), state and cause.
    CSTAImage& Event(uint16_t type, int32_t callID, const char* device, int32_t state, int32_t cause) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(5, 4, type);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        const CSTAEventBodyLayout* layout = FindBodyLayout(type);
        WriteBodyConnection(image, 0, Connection(callID, device));
        WriteBodyInt32(image, LocalConnectionInfoOffset(*layout), state);
        WriteBodyInt32(image, CauseOffset(*layout), cause);
        return image;
    }
    void SetDevice(uint16_t type, int part, const char* id, int32_t idType = 0) {
        CSTAExtendedDevice device;
        std::snprintf(device.deviceID, sizeof device.deviceID, "%s", id);
        device.deviceIDType = idType;
        device.deviceIDStatus = kDeviceIDProvided;
        WriteBodyDevice(image, PartOffset(*FindBodyLayout(type), part), device);
    }
    void SetArea2(CSTABase_PD& data) {
        const uint8_t* area = data.Build();
        ASSERT_NE(area, nullptr);
        std::memcpy(image.Area2(), area, kPrivateArea2Size);
    }
    void Dispatch() { CSTAEvent(image, image.Area2()); }
    Call* Find(int32_t callID) { return CSTAGetCallByCallID(*peripheral, callID); }

    CSTAImage image;
    CstaCallHandlers handlers;
    RecordingOutput output;
    RecordingCallEvents callEvents;
    RecordingEnding ending;
};

// The main road of a call: offered at a station, answered, held, retrieved, and its party hangs up. Each
// step moves the call's state, tells the CTI clients and relays the event with its arguments.
TEST_F(CstaCallHandlersTest, ScriptedCallRunsItsRoad) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    global->SetCurrentTime(kAnswerTime, 0);
    Event(57, 100, "5551234", CS_ALERTING, 22);
    SetDevice(57, 1, "2001");
    SetDevice(57, 2, "5551234");
    Dispatch();
    Call* call = Find(100);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetState(), CS_ALERTING);

    Event(59, 100, "2001", CS_CONNECT, 22);
    SetDevice(59, 1, "2001");
    Dispatch();
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    // Answered now, at the instrument port of the answering station.
    EXPECT_EQ(call->GetAnsweredTime(), kAnswerTime);
    EXPECT_EQ(call->GetInstrumentPortNumber(), 2001);

    Event(61, 100, "2001", CS_HOLD, 22);
    SetDevice(61, 1, "2001");
    Dispatch();
    EXPECT_EQ(call->GetState(), CS_HOLD);

    Event(65, 100, "2001", CS_CONNECT, 22);
    SetDevice(65, 1, "2001");
    Dispatch();
    EXPECT_EQ(call->GetState(), CS_CONNECT);

    Event(56, 100, "2001", CS_NULL, 22);
    SetDevice(56, 1, "2001");
    Dispatch();
    EXPECT_EQ(Find(100), nullptr);

    // The party's connection clears through the call (which may wait for its agent); the call's end tells
    // the CTI clients that it terminated, not the handler.
    EXPECT_EQ(callEvents.log, (std::vector<std::string>{"created 100", "update 100", "update 100"}));
    EXPECT_EQ(ending.log, std::vector<std::string>{"connection cleared 100 2001"});
    // One relay per event, in order, each with the event's type and its argument count.
    const struct {
        uint16_t type;
        int32_t arguments;  // valid argument slots
        const char* device;
    } relays[] = {{57, 10, "5551234"}, {59, 9, "2001"}, {61, 0, "2001"}, {65, 0, "2001"}, {56, 1, "2001"}};
    ASSERT_EQ(output.messages.size(), std::size(relays));
    for (size_t i = 0; i < std::size(relays); ++i) {
        const std::vector<uint8_t>& records = output.messages[i].records;
        EXPECT_EQ(output.messages[i].type, kCTICSTAMessageType);
        EXPECT_EQ(I32(records, 8), 100);
        // Record 2 follows the empty text, the device id and the fifteen empty fields.
        const size_t record2 = 248 + 4 + ((std::strlen(relays[i].device) + 6) & ~size_t{3}) + 15 * 4;
        EXPECT_EQ(platform::LoadU16(records.data() + record2 + 4), relays[i].type);
        for (int32_t slot = relays[i].arguments; slot < kCTICSTAMaxArguments; ++slot)
            EXPECT_EQ(I32(records, 32 + 4 * static_cast<size_t>(slot)), -1) << relays[i].type << " " << slot;
    }
    // The connection cleared relay keeps the call (retain 0) out of the CTI presence.
    EXPECT_EQ(I32(output.messages[4].records, 32), 0);
}

// A call alerting without ANI takes its station calling device as its ANI, an id that fills its whole
// field included (no byte past the field is read; the ANI keeps its 40 characters).
TEST_F(CstaCallHandlersTest, AlertingCallTakesItsCallingStationAsANI) {
    const std::string full(kDeviceIDFieldSize, '7');
    const struct {
        const char* calling;
        std::string ani;
    } cases[] = {{"5551234", "5551234"}, {"", ""}, {full.c_str(), full.substr(0, 40)}};
    int32_t callID = 800;
    for (const auto& c : cases) {
        Event(57, callID, "5551234", CS_ALERTING, 22);
        SetDevice(57, 1, "2001");
        SetDevice(57, 2, c.calling);
        Dispatch();
        const Call* call = Find(callID++);
        ASSERT_NE(call, nullptr) << c.calling;
        ASSERT_NE(call->GetANI(), nullptr) << c.calling;
        EXPECT_EQ(std::string(call->GetANI()), c.ani) << c.calling;
    }
}

// The golden layout of one relay: a held event with empty private data.
TEST_F(CstaCallHandlersTest, RelayGoldenLayout) {
    Event(61, 100, "2001", CS_HOLD, 22);
    SetDevice(61, 1, "2001");
    const CSTAConnectionRecord connection = Connection(100, "2001");
    SendCTICSTAMessage(&connection, 0, nullptr, image, nullptr, nullptr, nullptr);
    ASSERT_EQ(output.messages.size(), 1u);
    const std::vector<uint8_t>& got = output.messages[0].records;

    std::vector<uint8_t> want(320 + 6 + 376, 0);
    auto put = [&](size_t at, int32_t value) {
        platform::StoreU32(want.data() + at, static_cast<uint32_t>(value));
    };
    put(0, 5);                               // peripheral id
    platform::StoreU16(want.data() + 4, 5);  // its client type
    put(8, 100);                             // call id
    put(12, -1);
    put(28, 0);  // device id type
    for (size_t i = 0; i < 44; ++i) put(32 + 4 * i, -1);
    put(208, 376);  // body length of class 4
    put(212, 0);
    put(216, 0);
    put(220, 1);
    // 244: the empty text (4 bytes), "2001" (8 bytes), fifteen empty fields, the terminating 0.
    platform::StoreU16(want.data() + 248, 4);
    std::memcpy(want.data() + 250, "2001", 4);
    std::memcpy(want.data() + 320, image.bytes, 4);  // record 2
    platform::StoreU16(want.data() + 324, 61);
    std::memcpy(want.data() + 326, image.bytes + 8, 376);  // record 3
    EXPECT_EQ(got, want);
}

// Relay edge cases: none connection, the class body lengths, an invalid class, private data records.
TEST_F(CstaCallHandlersTest, RelayRecordsByClassAndPrivateData) {
    Event(61, 100, "2001", CS_HOLD, 22);
    const struct {
        uint16_t eventClass;
        int32_t bodyLength;
    } classes[] = {{3, 268}, {4, 376}, {5, 1304}, {6, 140}, {7, 0}, {2, 0}};
    for (const auto& c : classes) {
        output.messages.clear();
        image.SetHeader(5, c.eventClass, 61);
        SendCTICSTAMessage(nullptr, 0, nullptr, image, nullptr, nullptr, nullptr);
        if (c.bodyLength == 0) {
            EXPECT_TRUE(output.messages.empty()) << c.eventClass;
            continue;
        }
        ASSERT_EQ(output.messages.size(), 1u) << c.eventClass;
        const std::vector<uint8_t>& records = output.messages[0].records;
        EXPECT_EQ(I32(records, 8), -1);
        EXPECT_EQ(I32(records, 208), c.bodyLength);
        EXPECT_EQ(records.size(), 248u + 4 + 4 + 15 * 4 + 6 + static_cast<size_t>(c.bodyLength));
    }
    EXPECT_TRUE(Traced("SendCTICSTAMessage:: Invalid event class specified 0x7."));

    // Private data of both areas rides behind the body; too much for one message drops record 5, then 4.
    image.SetHeader(5, 5, 14);
    std::vector<uint8_t> second(kPrivateArea2Size, 0);
    InitPrivateData(second.data());
    const struct {
        size_t first, second;
        int32_t keptFirst, keptSecond;
    } sizes[] = {
        {100, 200, 100, 200},
        {990, 1000, 990, 1000},
        {990, 2600, 990, 0},
        {990, 2872, 990, 0},
    };
    for (const auto& s : sizes) {
        output.messages.clear();
        InitPrivateData(image.Area1());
        InitPrivateData(second.data());
        std::vector<uint8_t> a(s.first, 0xA1), b(s.second, 0xB2);
        ASSERT_GE(AppendPrivateData(image.Area1(), a.data(), a.size(), kPrivateArea1Size), 0);
        ASSERT_GE(AppendPrivateData(second.data(), b.data(), b.size(), kPrivateArea2Size), 0);
        SendCTICSTAMessage(nullptr, 0, nullptr, image, nullptr, second.data(), nullptr);
        ASSERT_EQ(output.messages.size(), 1u);
        const std::vector<uint8_t>& records = output.messages[0].records;
        EXPECT_EQ(I32(records, 212), s.keptFirst) << s.first << "/" << s.second;
        EXPECT_EQ(I32(records, 216), s.keptSecond) << s.first << "/" << s.second;
        EXPECT_LE(records.size(), kCTICSTARecordsRoom);
        EXPECT_EQ(records.size(), 316u + 6 + 1304 + static_cast<size_t>(s.keptFirst + s.keptSecond));
        if (s.keptFirst > 0) {
            EXPECT_EQ(records[316 + 6 + 1304], 0xA1);
        }
        if (s.keptSecond > 0) {
            EXPECT_EQ(records.back(), 0xB2);
        }
    }
    // A record that fits nowhere with both: record 4 goes as well.
    CTICSTARelay relay;
    relay.secondPrivateData = second.data();
    std::vector<uint8_t> records;
    int leftOut = 0;
    ASSERT_TRUE(BuildCTICSTARecords(relay, image, 316 + 6 + 1304 + 10, &records, &leftOut));
    EXPECT_EQ(leftOut, 2);
    EXPECT_EQ(I32(records, 212), 0);
    EXPECT_EQ(I32(records, 216), 0);
}

// Connection cleared: one table of cause, local connection state and call state to the processing.
TEST(CstaConnectionClearedDispatch, CauseTable) {
    using D = ClearedDispatch;
    const struct {
        int32_t cause, localConnectionInfo, callState;
        D want;
    } cases[] = {
        {20, CS_FAIL, CS_CONNECT, D::kRedirect},        {21, CS_NULL, CS_ALERTING, D::kRedirect},
        {28, CS_NULL, CS_CONNECT, D::kRedirect},        {30, CS_NULL, CS_CONNECT, D::kRedirect},
        {1015, CS_NULL, CS_CONNECT, D::kRedirect},      {22, CS_FAIL, CS_CONNECT, D::kFailedEnd},
        {5, CS_FAIL, CS_CONNECT, D::kFailedEnd},        {24, CS_FAIL, CS_CONNECT, D::kFailedEnd},
        {5, CS_NULL, CS_ALERTING, D::kCancelled},       {24, CS_NULL, CS_ALERTING, D::kOverride},
        {22, CS_NULL, CS_ALERTING, D::kAlertingIgnore}, {22, CS_NULL, CS_CONNECT, D::kOrdinary},
        {48, CS_NULL, CS_HOLD, D::kOrdinary},           {-1, CS_NONE, CS_NULL, D::kOrdinary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSTAConnectionClearedDispatch(c.cause, c.localConnectionInfo, c.callState), c.want)
            << c.cause << " " << c.localConnectionInfo << " " << c.callState;
}

TEST(CstaConnectionClearedDispatch, CTIEventCause) {
    const struct {
        int32_t callCause, rona, state, want;
    } cases[] = {
        {1058, -1, CS_CONNECT, 54}, {0, 7, CS_CONNECT, 54},     {1059, -1, CS_CONNECT, 55},
        {0, 8, CS_NULL, 55},        {1060, -1, CS_CONNECT, 54}, {1060, -1, CS_ALERTING, 56},
        {0, 9, CS_NULL, 56},        {1061, -1, CS_NULL, 57},    {1062, -1, CS_NULL, 58},
        {0, 10, CS_NULL, 58},       {1063, -1, CS_NULL, 22},    {-1, -1, CS_NULL, 22},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSTACTIEventCause(22, c.callCause, c.rona, c.state), c.want)
            << c.callCause << " " << c.rona;
}

// The relay's cause comes from the call, in a copy: the image and the call keep theirs.
TEST_F(CstaCallHandlersTest, ClearedCauseRewrittenOnlyInTheRelay) {
    Call* call = NewActiveCall(100);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    call->SetFlag(CallFlag::CTICall);
    CSTAConnectionRecord source = Connection(100, "2001");
    call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    call->SetEventCause(1061);
    Event(56, 100, "2001", CS_NULL, 22);
    Dispatch();
    ASSERT_EQ(output.messages.size(), 1u);
    const size_t body = 248 + 4 + 8 + 15 * 4 + 6;
    EXPECT_EQ(I32(output.messages[0].records, body + 8 + CauseOffset(*FindBodyLayout(56))), 57);
    EXPECT_EQ(ReadBodyInt32(image, CauseOffset(*FindBodyLayout(56))), 22);
}

// The answering device gives the call's instrument port: a station's extension as a number (by its
// prefix), a trunk's id as its trunk number, -1 for a number past 32 bits; any other device, or none, gives
// none. A party update (cause 50) is no answer. A provided trunk or trunk group makes the call outbound.
TEST_F(CstaCallHandlersTest, EstablishedAnswerTimeAndInstrumentPort) {
    const struct {
        const char* device;
        int32_t type;
        bool provided;
        int32_t cause;
        int32_t port;
        bool answered;
        bool outbound;
    } cases[] = {
        {"2001", 0, true, 22, 2001, true, false},      {"0x10", 78, true, 22, 16, true, false},
        {"12345678901", 0, true, 22, -1, true, false}, {"0x9", 70, true, 22, 9, true, true},
        {"2147483647", 0, true, 22, -1, true, false},  {"2147483646", 0, true, 22, 2147483646, true, false},
        {"4001", 0, false, 22, -1, true, false},       {"port7", 73, true, 22, -1, true, false},
        {"2001", 0, true, 50, 2001, false, false},     {"group", 71, true, 22, -1, true, true},
        {"group", 71, false, 22, -1, true, false},     {"0x9", 70, false, 22, -1, true, false},
    };
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    global->SetCurrentTime(kAnswerTime, 0);
    int32_t id = 400;
    for (const auto& c : cases) {
        Event(59, id, c.device, CS_CONNECT, c.cause);
        CSTAExtendedDevice device;
        std::snprintf(device.deviceID, sizeof device.deviceID, "%s", c.device);
        device.deviceIDType = c.type;
        device.deviceIDStatus = c.provided ? kDeviceIDProvided : 1;
        WriteBodyDevice(image, PartOffset(*FindBodyLayout(59), 1), device);
        Dispatch();
        Call* call = Find(id);
        ASSERT_NE(call, nullptr) << c.device;
        EXPECT_EQ(call->GetInstrumentPortNumber(), c.port) << c.device;
        EXPECT_EQ(call->GetAnsweredTime(), c.answered ? kAnswerTime : 0u) << c.device;
        EXPECT_EQ(call->IsFlag(CallFlag::OutboundCall), c.outbound) << c.device << " " << c.type;
        ++id;
    }
}

// A party leaving: the CTI status, the relayed cause and the road the call takes by the cause.
TEST_F(CstaCallHandlersTest, ConnectionClearedCausesAndCTIStatus) {
    const auto call = [this](int32_t id) {
        Call* made = NewActiveCall(id);
        GetActiveCallTable().AddActiveCall(*peripheral, *made);
        made->SetFlag(CallFlag::CTICall);
        made->SetActiveCTICall();
        const CSTAConnectionRecord source = Connection(id, "2001");
        made->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        made->SetCallStateNow(CS_CONNECT);
        return made;
    };
    const size_t relayedCause = 248 + 4 + 8 + 15 * 4 + 6 + 8 + CauseOffset(*FindBodyLayout(56));
    KeepingEnding keeping;
    SetCallEnding(&keeping);
    auto& ending = keeping;

    // Cause 5: a cancelled call is tagged bad, stores cause 1026 and clears its connection.
    Call* cancelled = call(500);
    Event(56, 500, "2001", CS_NULL, 5);
    Dispatch();
    EXPECT_EQ(ending.log, std::vector<std::string>{"connection cleared 500 2001"});
    EXPECT_EQ(cancelled->GetBadCallTag(), 'Y');
    EXPECT_EQ(cancelled->GetEventCause(), 1026);
    // Peripheral 5 (client type 5) is neither an IP nor a VRU peripheral: its private data is reported.
    EXPECT_TRUE(Traced("CSTAEvent - Invalid ClientType 5 specified"));

    // The ring-no-answer reason received decides the relayed cause (reason 8: 55).
    ending.log.clear();
    output.messages.clear();
    Call* rona = call(501);
    rona->SetRNAReasonCodeReceived(8);
    Event(56, 501, "2001", CS_NULL, 16);
    Dispatch();
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(I32(output.messages[0].records, relayedCause), 55);
    EXPECT_EQ(ending.log, std::vector<std::string>{"connection cleared 501 2001"});
    EXPECT_EQ(rona->GetBadCallTag(), 'N');
    EXPECT_FALSE(rona->IsActiveCTICall());

    // Cause 28 retains the call's CTI presence.
    ending.log.clear();
    Call* redirected = call(502);
    Event(56, 502, "2001", CS_NULL, 28);
    Dispatch();
    EXPECT_EQ(redirected->GetRetainCTICall(), 1);
    EXPECT_TRUE(redirected->IsActiveCTICall());
    EXPECT_TRUE(ending.log.empty());
}

// An overriding party (cause 24) drops the other side, and a redirected party (cause 28 either side, 20 and
// 1015 the destination) leaves: the agent whose line held the dropped connection lets the call go; a dropped
// source becomes the blind connection with no line, its state kept.
TEST_F(CstaCallHandlersTest, OverriddenOrRedirectedPartyLeavesItsAgentsLine) {
    struct LineAgents : TerminationAgents {
        std::vector<std::string> released;
        bool FindAgent(Peripheral&, const char* agentID, TerminationAgent*) override {
            return std::strcmp(agentID, "A1") == 0 || std::strcmp(agentID, "A2") == 0;
        }
        void RemoveCallFromLines(Peripheral&, const char* agentID, Call& call) override {
            released.push_back(std::string(agentID) + " " + std::to_string(call.GetCallID()));
        }
        void DropLineOfConnection(Peripheral&, const char* agentID, const ConnectionIDObj& line) override {
            released.push_back(std::string(agentID) + " " + std::to_string(line.GetCallID()));
        }
    } agents;
    SetTerminationAgents(&agents);
    struct Case {
        int32_t callID;
        const char* dropped;
        const char* released;
        int32_t cause;
    };
    for (const Case& c :
         {Case{600, "3001", "A2", 24}, Case{601, "2001", "A1", 24}, Case{602, "3001", "A2", 28},
          Case{603, "2001", "A1", 28}, Case{604, "3001", "A2", 20}, Case{605, "3001", "A2", 1015}}) {
        SCOPED_TRACE(std::string(c.dropped) + " cause " + std::to_string(c.cause));
        agents.released.clear();
        Call* call = NewActiveCall(c.callID);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        const CSTAConnectionRecord source = Connection(c.callID, "2001");
        const CSTAConnectionRecord destination = Connection(c.callID, "3001");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_HOLD, 0);
        call->GetSourceConnection().SetAgentData("A1", "2001", -1, 7, 1, 5);
        call->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
        call->GetDestinationConnection().SetAgentData("A2", "3001", -1, 8, 1, 5);
        call->SetCallStateNow(CS_CONNECT);
        Event(56, c.callID, c.dropped, CS_CONNECT, c.cause);
        Dispatch();
        EXPECT_EQ(agents.released,
                  std::vector<std::string>{std::string(c.released) + " " + std::to_string(c.callID)});
        if (std::strcmp(c.dropped, "2001") == 0) {
            EXPECT_STREQ(call->GetSourceConnection().GetDeviceID(), "BLIND_CONNECTION");
            EXPECT_EQ(call->GetSourceConnection().GetLineHandle(), -1);
            EXPECT_EQ(call->GetSourceConnection().GetState(), CS_HOLD);
            EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "3001");
        } else {
            EXPECT_STREQ(call->GetSourceConnection().GetDeviceID(), "2001");
        }
    }
    SetTerminationAgents(nullptr);
}

// A consultation call alerting at its target names its original call's connection (COC): it takes the
// original's data, becomes a consult call linked both ways with the original's call key as its parent.
// Its consultation time starts with an originated or service-initiated event only; a COC that names no
// known call links nothing.
TEST_F(CstaCallHandlersTest, ConsultationCallLinkedToItsOriginal) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    global->SetCurrentTime(kAnswerTime, 0);
    Call* original = NewActiveCall(600);
    GetActiveCallTable().AddActiveCall(*peripheral, *original);
    const CSTAConnectionRecord source = Connection(600, "5551234");
    const CSTAConnectionRecord destination = Connection(600, "2001");
    original->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    original->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    original->SetCallerEnteredDigits("4711");

    // A delivered event of a new call at `device` whose private data names `cocCallID`'s connection at 2001.
    auto deliver = [&](int32_t callID, const char* device, int32_t cocCallID) {
        Event(57, callID, device, CS_ALERTING, 22);
        SetDevice(57, 1, device);
        CSTADeliveredEvent_PD delivered;
        delivered.SetConnection(CSTADeliveredEvent_PD::kCOC, cocCallID, "2001", 0);
        SetArea2(delivered);
        Dispatch();
        return Find(callID);
    };
    Call* consult = deliver(601, "2002", 600);
    ASSERT_NE(consult, nullptr);
    EXPECT_EQ(consult->GetConsultationOriginalCall(), original);
    EXPECT_EQ(original->GetConsultationCall(), consult);
    EXPECT_EQ(consult->GetPeripheralCallType(), 12);
    EXPECT_EQ(consult->GetLinkKWVCallKeyParent(), original->GetKWVCallKey());
    EXPECT_STREQ(consult->GetCallerEnteredDigits(), "4711");
    EXPECT_TRUE(consult->IsConsultContextUpdated());
    EXPECT_EQ(consult->GetConsultStartTime(), 0u);
    consult->MarkConsultStart(59);
    EXPECT_EQ(consult->GetConsultStartTime(), 0u);
    consult->MarkConsultStart(63);
    EXPECT_EQ(consult->GetConsultStartTime(), kAnswerTime);
    consult->MarkConsultEnd();
    EXPECT_EQ(consult->GetConsultEndTime(), kAnswerTime);

    ASSERT_NE(deliver(602, "2003", 699), nullptr);
    EXPECT_EQ(Find(602)->GetConsultationOriginalCall(), nullptr);
    EXPECT_NE(Find(602)->GetPeripheralCallType(), 12);
}

// A new call offered or answered takes its target information: the dialed number of the called device,
// the trunk group of a calling trunk group, and the peripheral target of that group and number.
TEST_F(CstaCallHandlersTest, ANewCallTakesItsTargetInformation) {
    // Network trunk group 40 holds the peripheral's trunk group 12.
    struct Groups : StatisticsTables {
        bool NetworkTrunkGroupHolds(int32_t networkTrunkGroupID, PeripheralBase&, int32_t trunkGroup,
                                    int32_t* order) override {
            *order = networkTrunkGroupID == 40 ? 12 : -1;
            return networkTrunkGroupID == 40 && trunkGroup == 12;
        }
    } groups;
    SetStatisticsTables(&groups);
    SetConfigTableLinkOffsets(*block);
    config_rows_kq::PeripheralTargetConfigRecord row;
    row.Operation = 1;
    row.PeripheralTargetID = 77;
    row.NetworkTrunkGroupID = 40;
    row.DNIS = "8001";
    ASSERT_NE(KQConfigTables(*block).AddPeripheralTarget(row), nullptr);

    Event(59, 700, "2001", CS_CONNECT, 22);
    SetDevice(59, 1, "2001");
    SetDevice(59, 2, "5551234");
    SetDevice(59, 3, "8000");
    Dispatch();
    Call* answered = Find(700);
    ASSERT_NE(answered, nullptr);
    EXPECT_STREQ(answered->GetDNIS(), "8000");
    EXPECT_EQ(answered->GetNetworkTargetID(), -1);
    EXPECT_EQ(answered->GetTrunkGroupID(), -1);

    Event(57, 701, "12", CS_NULL, 22);
    SetDevice(57, 2, "12", 71);
    SetDevice(57, 3, "8001");
    Dispatch();
    Call* offered = Find(701);
    ASSERT_NE(offered, nullptr);
    EXPECT_STREQ(offered->GetDNIS(), "8001");
    EXPECT_EQ(offered->GetNetworkTargetID(), 77);
    EXPECT_EQ(offered->GetTrunkGroupID(), 12);

    // The alerting branch assigns no target.
    Event(57, 702, "5551239", CS_ALERTING, 22);
    SetDevice(57, 1, "2003");
    SetDevice(57, 3, "8002");
    Dispatch();
    ASSERT_NE(Find(702), nullptr);
    EXPECT_EQ(Find(702)->GetDNIS(), nullptr);
    KQConfigTables(*block).RemovePeripheralTarget(77);
    SetStatisticsTables(nullptr);
}

// A consultation call initiated with the original call's connection in its private data is linked to it
// and its consultation time starts; the dialed digits it took from the original are not its own.
TEST_F(CstaCallHandlersTest, ServiceInitiatedConsultationStartsItsConsultTime) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    global->SetCurrentTime(kAnswerTime, 0);
    Call* original = NewActiveCall(600);
    GetActiveCallTable().AddActiveCall(*peripheral, *original);
    const CSTAConnectionRecord destination = Connection(600, "2001");
    original->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    original->SetDigitsDialed("8000", 0);

    Event(66, 601, "2001", CS_INITIATE, -1);
    CSTAServiceInitiatedEvent_PD initiated;
    initiated.SetConnection(CSTAServiceInitiatedEvent_PD::kCOC, 600, "2001", 0);
    SetArea2(initiated);
    Dispatch();
    Call* consult = Find(601);
    ASSERT_NE(consult, nullptr);
    EXPECT_EQ(consult->GetConsultationOriginalCall(), original);
    EXPECT_EQ(consult->GetPeripheralCallType(), 12);
    EXPECT_EQ(consult->GetConsultStartTime(), kAnswerTime);
    EXPECT_EQ(consult->GetDigitsDialed(), nullptr);

    // Without a COC nothing is linked.
    Event(66, 602, "2002", CS_INITIATE, -1);
    Dispatch();
    ASSERT_NE(Find(602), nullptr);
    EXPECT_EQ(Find(602)->GetConsultationOriginalCall(), nullptr);
    EXPECT_EQ(Find(602)->GetConsultStartTime(), 0u);
}

// The service arguments of a relay: the call's service by its peripheral number and skill target id, else
// the private data's service number and no skill target. The number the call keeps of a service it left
// is not the service it has.
TEST_F(CstaCallHandlersTest, RelayServiceArgumentsNameTheCallsService) {
    struct Targets : TerminationTargets {
        int32_t ServiceSkillTargetID(Peripheral&, int32_t number) override { return 5000 + number; }
    } targets;
    SetTerminationTargets(&targets);
    ASSERT_TRUE(csta_test::AddService(*peripheral, 900, 7));
    Call* call = NewActiveCall(730);
    int32_t number = 0;
    int32_t target = 0;
    CSTAServiceArguments(*call, 44, &number, &target);
    EXPECT_EQ(number, 44);
    EXPECT_EQ(target, -1);
    call->SetServicePeripheralNumber(3);
    call->LinkService(peripheral->GetTables().FindServiceByPeripheralNumber(7));
    CSTAServiceArguments(*call, 44, &number, &target);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(target, 5007);
    // A service assigned by its number is named the same way.
    call->DropRouteAndService();
    call->SetServicePeripheralNumber(-1);
    ASSERT_EQ(call->AssignTarget(7, 1, 0), 1);
    CSTAServiceArguments(*call, 44, &number, &target);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(target, 5007);
    call->DropRouteAndService();
    peripheral->GetTables().RemoveAll();
    SetTerminationTargets(nullptr);
}

// An agent's outbound call on an IP peripheral: the device goes off hook (service initiated), dials
// (originated) and the call leaves on a trunk (network reached). Each step applies its private data and
// tells the CTI clients with the Part's arguments.
TEST_F(CstaCallHandlersTest, OutboundCallInitiatedOriginatedAndNetworkReached) {
    Peripheral* ip = AddPeripheral(30, 30);
    auto onIP = [&](uint16_t type, int32_t state) {
        Event(type, 700, "3001", state, -1);
        image.SetHeader(30, 4, type);
    };
    onIP(66, CS_INITIATE);
    CSTAServiceInitiatedEvent_PD initiated;
    initiated.SetText(CSTAServiceInitiatedEvent_PD::kAGExt, "3001");
    initiated.SetInt(CSTAServiceInitiatedEvent_PD::kSG, 12);
    initiated.SetInt(CSTAServiceInitiatedEvent_PD::kLine, 1);
    initiated.SetInt(CSTAServiceInitiatedEvent_PD::kLineType, 1);
    initiated.SetInt(CSTAServiceInitiatedEvent_PD::kDev, 3001);
    SetArea2(initiated);
    Dispatch();
    Call* call = CSTAGetCallByCallID(*ip, 700);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->IsServiceInitated());
    EXPECT_EQ(call->GetPeripheralCallType(), 8);  // an outbound ACD line: DBCD_AGENT_OUT
    EXPECT_FALSE(call->IsInternalCallStatus());
    EXPECT_EQ(call->GetInstrumentPortNumber(), 3001);
    EXPECT_STREQ(call->GetANI(), "3001");
    EXPECT_EQ(call->GetSourceConnection().GetLineHandle(), 1);
    ASSERT_EQ(output.messages.size(), 1u);
    const std::vector<uint8_t>& initiatedRelay = output.messages[0].records;
    // line, line type, -1, -1, skill group, its skill target (unknown), then the extension's 16 bytes.
    const int32_t wantInitiated[] = {1, 1, -1, -1, 12, -1};
    for (size_t i = 0; i < std::size(wantInitiated); ++i)
        EXPECT_EQ(I32(initiatedRelay, 32 + 4 * i), wantInitiated[i]) << i;
    EXPECT_EQ(std::memcmp(initiatedRelay.data() + 32 + 24, "3001\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(I32(initiatedRelay, 32 + 40), -1);

    onIP(63, CS_CONNECT);
    SetDevice(63, 1, "3001");
    SetDevice(63, 2, "5551234");
    CSTAOriginatedEvent_PD originated;
    originated.SetInt(CSTAOriginatedEvent_PD::kLine, 1);
    originated.SetInt(CSTAOriginatedEvent_PD::kLineType, 1);
    originated.SetText(CSTAOriginatedEvent_PD::kDigDialed, "5551234");
    originated.SetText(CSTAOriginatedEvent_PD::kUniqueID, "uid-700");
    SetArea2(originated);
    Dispatch();
    EXPECT_EQ(CSTAGetCallByCallID(*ip, 700), call);
    EXPECT_STREQ(call->GetDigitsDialed(), "5551234");
    EXPECT_STREQ(call->GetSCTCallReferenceID(), "uid-700");
    ASSERT_EQ(output.messages.size(), 2u);
    const int32_t wantOriginated[] = {1, 1, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < std::size(wantOriginated); ++i)
        EXPECT_EQ(I32(output.messages[1].records, 32 + 4 * i), wantOriginated[i]) << i;

    onIP(62, CS_CONNECT);
    SetDevice(62, 1, "0x18065", 70);  // trunk 101 of trunk group 3
    SetDevice(62, 2, "5551234");
    CSTANetworkReachedEvent_PD reached;
    reached.SetText(CSTANetworkReachedEvent_PD::kAGExt, "3001");
    reached.SetInt(CSTANetworkReachedEvent_PD::kLine, 1);
    reached.SetInt(CSTANetworkReachedEvent_PD::kLineType, 1);
    SetArea2(reached);
    Dispatch();
    EXPECT_EQ(CSTAGetCallByCallID(*ip, 700), call);
    EXPECT_EQ(call->GetPeripheralCallType(), 9);  // DBCD_OUT
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    ASSERT_EQ(output.messages.size(), 3u);
    const int32_t wantReached[] = {1, 1, 101, 3, -1};
    for (size_t i = 0; i < std::size(wantReached); ++i)
        EXPECT_EQ(I32(output.messages[2].records, 32 + 4 * i), wantReached[i]) << i;
    EXPECT_EQ(callEvents.log, (std::vector<std::string>{"created 700", "update 700", "update 700"}));
}

// A VRU's originated call takes the service, user-to-user data and dialed digits of the VRU's data; an
// originated event of a peripheral that is neither a VRU nor an IP peripheral still makes its call.
TEST_F(CstaCallHandlersTest, OriginatedCallOfAVRUAndOfAnotherPeripheral) {
    Peripheral* vru = AddPeripheral(13, 13);
    Event(63, 710, "9001", CS_CONNECT, -1);
    image.SetHeader(13, 4, 63);
    uint8_t data[180] = {};
    platform::StoreU32(data, 44);
    platform::StoreU16(data + 4, 4);    // user-to-user record: type 4,
    platform::StoreU16(data + 6, 5);    // length 5,
    std::memcpy(data + 8, "hello", 5);  // text
    std::memcpy(data + 140, "8005550100", 10);
    ASSERT_GE(AppendPrivateData(image.Area2(), data, sizeof data, kPrivateArea2Size), 0);
    Dispatch();
    Call* call = CSTAGetCallByCallID(*vru, 710);
    ASSERT_NE(call, nullptr);
    EXPECT_STREQ(call->GetUserToUser(), "hello");
    EXPECT_STREQ(call->GetDigitsDialed(), "8005550100");
    // A VRU's outbound line, and its connected event connects the call.
    EXPECT_EQ(call->GetPeripheralCallType(), 8);
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(I32(output.messages[0].records, 32 + 8), 44);  // the VRU's service number

    Event(63, 711, "9002", CS_CONNECT, -1);
    Dispatch();
    ASSERT_NE(Find(711), nullptr);
    EXPECT_EQ(Find(711)->GetDigitsDialed(), nullptr);
}

// A queued event of a call the model does not know makes it: an ACD call queued to each skill group of the
// queue device, and the CTI clients hear the service and the groups (4 + 2n arguments).
TEST_F(CstaCallHandlersTest, QueuedEventOfAnUnknownCallMakesIt) {
    Event(64, 720, "8100", CS_QUEUED, 22);
    SetDevice(64, 1, "12 0x0D 14");
    SetDevice(64, 3, "8100");
    CSTAExtendedDevice unknown;
    unknown.deviceIDStatus = 1;  // no last redirection device
    WriteBodyDevice(image, PartOffset(*FindBodyLayout(64), 4), unknown);
    Dispatch();
    Call* call = Find(720);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetPeripheralCallType(), 1);  // DBCD_ACD_IN
    EXPECT_EQ(call->GetState(), CS_QUEUED);
    EXPECT_FALSE(call->IsInternalCallStatus());  // no station redirected it
    ASSERT_EQ(output.messages.size(), 1u);
    const int32_t want[] = {-1, -1, 0, 3, 12, -1, 13, -1, 14, -1, -1};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(I32(output.messages[0].records, 32 + 4 * i), want[i]) << i;
    EXPECT_EQ(callEvents.log, std::vector<std::string>{"created 720"});
    // The same call queued again is known: a data update.
    Event(64, 720, "8100", CS_QUEUED, 22);
    SetDevice(64, 1, "12");
    Dispatch();
    EXPECT_EQ(Find(720), call);
    EXPECT_EQ(callEvents.log, (std::vector<std::string>{"created 720", "update 720"}));
}

// The queued relay's third argument is the calls the call's service has queued now (its statistics element
// 12): the service's own value, -1 for a service without statistics, and 0 for a call without a service.
TEST_F(CstaCallHandlersTest, QueuedRelayCarriesTheServiceQueue) {
    struct Statistics : ServiceStatisticsHooks {
        std::vector<uint32_t> asked;
        StdObjectBase* Create(ServicePerform&) override { return new CTIClientHistory; }
        int32_t GetElement(ServicePerform&, uint32_t element) override {
            asked.push_back(element);
            return 6;
        }
    } statistics;
    SetServiceStatisticsHooks(&statistics);
    // Services 8 (with statistics) and 9 (configured before the statistics were there).
    ASSERT_TRUE(csta_test::AddService(*peripheral, 900, 8));
    SetServiceStatisticsHooks(nullptr);
    ASSERT_TRUE(csta_test::AddService(*peripheral, 901, 9));
    SetServiceStatisticsHooks(&statistics);
    const struct {
        int32_t callID;
        int32_t service;  // -1: none
        int32_t queuedNow;
    } cases[] = {{760, 8, 6}, {761, 9, -1}, {762, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callID);
        output.messages.clear();
        Call* call = NewActiveCall(c.callID);
        const CSTAConnectionRecord source = Connection(c.callID, "5551234");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetFlag(CallFlag::CTICall);
        if (c.service != -1) {
            call->SetServicePeripheralNumber(c.service);
            call->LinkService(peripheral->GetTables().FindServiceByPeripheralNumber(c.service));
        }
        Event(64, c.callID, "5551234", CS_QUEUED, 22);
        SetDevice(64, 1, "12");
        Dispatch();
        ASSERT_EQ(output.messages.size(), 1u);
        EXPECT_EQ(I32(output.messages[0].records, 32), c.service);
        EXPECT_EQ(I32(output.messages[0].records, 32 + 8), c.queuedNow);
        call->DropRouteAndService();
    }
    EXPECT_EQ(statistics.asked, std::vector<uint32_t>{12});
    peripheral->GetTables().RemoveAll();
    SetServiceStatisticsHooks(nullptr);
}

// The call information event gives the call the switch's variables and tells the CTI clients; an unknown
// connection changes nothing.
TEST_F(CstaCallHandlersTest, CallInformationGivesTheCallItsVariables) {
    Call* call = NewActiveCall(720);
    const CSTAConnectionRecord destination = Connection(720, "2001");
    call->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
    uint8_t variables[kCallVariablesSize] = {};
    std::snprintf(reinterpret_cast<char*>(variables + 2 * kCallVariableSize), kCallVariableSize, "acct-3");
    CSTACallInformationEvent_PD information;
    information.SetCallVariables(variables);

    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(5, 4, 68);
    InitPrivateData(image.Area1());
    InitPrivateData(image.Area2());
    WriteBodyConnection(image, 0, Connection(720, "2001"));
    SetArea2(information);
    Dispatch();
    EXPECT_STREQ(call->GetPeripheralVariable(2), "acct-3");
    EXPECT_EQ(call->GetPeripheralVariableSource(2), 1);
    EXPECT_EQ(callEvents.log, std::vector<std::string>{"update 720"});
    EXPECT_TRUE(output.messages.empty());
    EXPECT_EQ(call->GetWrapupData(), nullptr);
    // The account info behind the device becomes the call's wrap-up data.
    std::memcpy(image.Fixed() + PartOffset(*FindBodyLayout(68), 2), "acct-wrap", 9);
    Dispatch();
    EXPECT_STREQ(call->GetWrapupData(), "acct-wrap");

    WriteBodyConnection(image, 0, Connection(721, "2009"));
    Dispatch();
    EXPECT_EQ(callEvents.log.size(), 2u);
}

// A transfer on a peripheral that keeps one call id per conference: the secondary call's conference takes
// the primary call's remaining party (the side other than the transferring agent's) and the transferred
// party, the transferring party clears on it, and it takes the transferred connection's call id. On other
// peripherals nothing changes.
TEST_F(CstaCallHandlersTest, TransferMovesTheConferenceOntoOneController) {
    KeepingEnding keeping;
    SetCallEnding(&keeping);
    agents.agents["2009"] = CallAgentRef{"a9", ""};
    Call* primary = NewActiveCall(500);
    const CSTAConnectionRecord transferring = Connection(500, "2009");
    const CSTAConnectionRecord remaining = Connection(500, "2001");
    primary->SetSourceConnection(&transferring, "2009", -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    primary->SetDestinationConnection(&remaining, nullptr, -1, -1, LT_UNKNOWN, 0, CS_HOLD);
    Call* controller = NewActiveCall(510);
    controller->SetConferenceControllerCall();
    Call* secondary = NewActiveCall(501);
    ASSERT_NE(controller->AddConferenceParty(Connection(510, "2003"), secondary, 0), nullptr);
    const CSTAConnectionRecord transferred[] = {Connection(512, "2002")};

    CSTAUpdateConferenceForTransfer(*peripheral, primary, secondary, transferred, 1, "2009");
    EXPECT_EQ(controller->GetConferenceListCount(), 1);
    EXPECT_TRUE(keeping.log.empty());

    peripheral->SetCSTAEventConfig(2);
    CSTAUpdateConferenceForTransfer(*peripheral, primary, secondary, transferred, 1, "2009");
    ConferenceParty* kept = controller->FindConferencePartyByCall(primary);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->GetDeviceID(), "2001");
    EXPECT_NE(controller->FindConferenceParty(transferred[0]), nullptr);
    EXPECT_EQ(keeping.log, std::vector<std::string>{"connection cleared 510 2009"});
    EXPECT_EQ(controller->GetCallID(), 512);
    peripheral->SetCSTAEventConfig(1);
    SetCallEnding(&ending);
}

// Cause 296: the caller abandoned while the route request was pending; the router hears it for the routed
// call of the call (not for a blind consult, not for other causes).
TEST_F(CstaCallHandlersTest, RoutePendingAbandonReachesTheRoutingClient) {
    struct Routing : NetworkTransferRouting {
        std::vector<int32_t> abandoned;
        int32_t FindRoutedCall(Peripheral&, Call&) override { return 42; }
        void SendRoutePendingAbandon(Peripheral&, int32_t crossRefID) override {
            abandoned.push_back(crossRefID);
        }
    } routing;
    SetNetworkTransferRouting(&routing);
    KeepingEnding keeping;
    SetCallEnding(&keeping);
    const struct {
        int32_t cause;
        bool blindConsult;
        size_t notices;
    } cases[] = {{296, false, 1}, {296, true, 0}, {16, false, 0}};
    int32_t id = 520;
    for (const auto& c : cases) {
        Call* call = NewActiveCall(id);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        const CSTAConnectionRecord source = Connection(id, "2001");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetCallStateNow(CS_CONNECT);
        if (c.blindConsult) call->SetBlindConsult();
        routing.abandoned.clear();
        Event(56, id, "2001", CS_NULL, c.cause);
        Dispatch();
        EXPECT_EQ(routing.abandoned.size(), c.notices) << c.cause << " " << c.blindConsult;
        if (c.notices == 1) {
            EXPECT_EQ(routing.abandoned[0], 42);
        }
        ++id;
    }
    SetNetworkTransferRouting(nullptr);
}

// Events that must change nothing: wrong local states, a call that remains in queue, unknown calls.
TEST_F(CstaCallHandlersTest, RejectedAndNeutralEvents) {
    Call* call = NewActiveCall(100);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    CSTAConnectionRecord source = Connection(100, "2001");
    call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    call->SetCallStateNow(CS_CONNECT);

    Event(61, 100, "2001", CS_CONNECT, 22);
    Dispatch();
    EXPECT_TRUE(Traced("CSTAHeldEvent - Invalid localConnectionInfo 3 specified."));
    EXPECT_EQ(call->GetState(), CS_CONNECT);

    Event(59, 100, "2001", CS_HOLD, 22);
    Dispatch();
    EXPECT_TRUE(Traced("CSTAEstablishedEvent - Invalid localConnectionInfo 4 specified."));

    Event(61, 100, "2001", CS_HOLD, 22);
    Dispatch();
    ASSERT_EQ(call->GetState(), CS_HOLD);
    Event(65, 100, "2001", CS_NONE, 22);  // -1 is accepted for a retrieved event
    Dispatch();
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    Event(65, 100, "2001", CS_HOLD, 22);
    Dispatch();
    EXPECT_TRUE(Traced("CSTARetrieveEvent - Invalid localConnectionInfo 4 specified."));

    // Remains in queue: the destination connection only, the call keeps its state.
    Event(59, 100, "3001", CS_CONNECT, 42);
    Dispatch();
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "3001");

    // A failed event keeps the state and stores the cause.
    Event(60, 100, "2001", CS_FAIL, 13);
    Dispatch();
    EXPECT_EQ(call->GetState(), CS_CONNECT);
    EXPECT_EQ(call->GetEventCause(), 13);

    // Held and retrieved for an unknown call change nothing and relay nothing.
    output.messages.clear();
    Event(61, 777, "2001", CS_HOLD, 22);
    Dispatch();
    Event(65, 777, "2001", CS_CONNECT, 22);
    Dispatch();
    EXPECT_TRUE(output.messages.empty());
    EXPECT_EQ(Find(777), nullptr);
    // A delivered event for an alerting device with cause 42 changes no state and relays nothing.
    Event(57, 200, "2002", CS_ALERTING, 42);
    Dispatch();
    ASSERT_NE(Find(200), nullptr);
    EXPECT_NE(Find(200)->GetState(), CS_ALERTING);
    EXPECT_TRUE(output.messages.empty());
}

// A call that came in on trunk 7 and went out to the network on trunk 9 (a transfer out): the far party
// answering and then hanging up on trunk 9 is no stale trunk of the call. The call takes both events and is
// not ended as failed; only the calling trunk of an established event is checked against the call's.
TEST_F(CstaCallHandlersTest, AnotherPartysTrunkIsNoStaleTrunkOfTheCall) {
    Trunk inbound;
    inbound.SetPeripheralNumber(7);
    Call* call = NewActiveCall(400);
    GetActiveCallTable().AddActiveCall(*peripheral, *call);
    call->SetTrunk(&inbound);
    const CSTAConnectionRecord source = Connection(400, "T7");
    call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    call->SetCallStateNow(CS_CONNECT);

    Event(59, 400, "5550100", CS_CONNECT, 32);
    SetDevice(59, 1, "9", 70);  // answering device: the outgoing trunk
    SetDevice(59, 2, "7", 70);  // calling device: the call's own trunk
    Dispatch();
    EXPECT_TRUE(ending.log.empty());
    ASSERT_EQ(Find(400), call);
    EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "5550100");

    Event(56, 400, "5550100", CS_NULL, 22);
    SetDevice(56, 1, "9", 70);  // releasing device: the outgoing trunk
    Dispatch();
    EXPECT_EQ(ending.log, std::vector<std::string>{"connection cleared 400 5550100"});
    EXPECT_FALSE(Traced("Stale trunk assignment"));

    // The calling trunk of an established event that differs from the call's still ends it.
    Call* stale = NewActiveCall(401);
    GetActiveCallTable().AddActiveCall(*peripheral, *stale);
    stale->SetTrunk(&inbound);
    ending.log.clear();
    Event(59, 401, "5550101", CS_CONNECT, 22);
    SetDevice(59, 2, "8", 70);
    Dispatch();
    EXPECT_EQ(ending.log, std::vector<std::string>{"end 401 1 1"});
    for (Call* at : {call, stale})
        if (at->GetTrunk() == &inbound) at->SetTrunk(nullptr);
}

// A client type 5 peripheral gives a delivered call's pre-call flags in its private data (longs at 8, 12
// and 16): a new call is made a shadow call and takes the CTI-call and termination-call flags; a shadow
// call offered again without the pre-call flag becomes a call of its own.
TEST_F(CstaCallHandlersTest, ADeliveredEventTakesThePreCallFlagsOfAClientType5Peripheral) {
    Peripheral* five = AddPeripheral(45, 5);
    auto offer = [&](int32_t preCall, int32_t cti, int32_t termination) {
        Event(57, 990, "2001", CS_CONNECT, 22);
        image.SetHeader(45, 4, 57);
        uint8_t longs[20] = {};
        platform::StoreU32(longs + 8, static_cast<uint32_t>(preCall));
        platform::StoreU32(longs + 12, static_cast<uint32_t>(cti));
        platform::StoreU32(longs + 16, static_cast<uint32_t>(termination));
        ASSERT_GE(AppendPrivateData(image.Area2(), longs, sizeof longs, kPrivateArea2Size), 0);
        Dispatch();
    };
    offer(1, 0, 0);
    Call* call = CSTAGetCallByCallID(*five, 990);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->HasShadowCallData());
    EXPECT_FALSE(call->IsCTICall());
    EXPECT_FALSE(call->IsTerminationCall());
    offer(1, 0, 0);
    EXPECT_TRUE(call->HasShadowCallData());
    offer(0, 1, 1);
    ASSERT_EQ(CSTAGetCallByCallID(*five, 990), call);
    EXPECT_FALSE(call->HasShadowCallData());
}

// An offered new call with cause 36 interflowed; with the QTF's DeliveredEventsResetASACalculation on, an
// offered call's init times restart at the event.
TEST_F(CstaCallHandlersTest, AnOfferedCallIsMarkedInterflowedAndMayRestartItsInitTimes) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    QTFCtrlBlock qtf(1, 7, "qtf1");
    ASSERT_TRUE(peripheral->SetQTFCtrlBlock(&qtf));
    global->SetCurrentTime(kAnswerTime, 0);
    Event(57, 996, "8000", CS_CONNECT, 36);
    Dispatch();
    ASSERT_NE(Find(996), nullptr);
    EXPECT_TRUE(Find(996)->IsInterflowCall());
    Event(57, 997, "8000", CS_CONNECT, 22);
    Dispatch();
    ASSERT_NE(Find(997), nullptr);
    EXPECT_FALSE(Find(997)->IsInterflowCall());

    const uint64_t later = kAnswerTime + 600000000ull;
    global->SetCurrentTime(later, 0);
    Event(57, 997, "8000", CS_CONNECT, 22);
    Dispatch();
    EXPECT_NE(Find(997)->GetCallInitTime(), later);
    qtf.SetDeliveredEventsResetASACalculation(1);
    Dispatch();
    EXPECT_EQ(Find(997)->GetCallInitTime(), later);
    EXPECT_EQ(Find(997)->GetCurrentStateInitTime(), later);
    peripheral->SetQTFCtrlBlock(nullptr);
}

// In the IVR process of a simplified deployment (client type 51), a new call offered to the VRU (not yet
// connected) takes its called device as its DNIS before its trunk is looked for: the IVR port's trunk is
// the one owned for that DNIS. A connected call is looked for without one.
TEST_F(CstaCallHandlersTest, ANewVRUCallOfTheIVRProcessHasItsDNISBeforeItsTrunk) {
    struct Ports : IVRCallPorts {
        std::vector<std::string> asked;
        Trunk* FindOwnedTrunk(Peripheral&, int32_t trunkNumber, const char* dnis) override {
            asked.push_back(std::to_string(trunkNumber) + " " + (dnis != nullptr ? dnis : ""));
            return nullptr;
        }
    } ports;
    SetIVRCallPorts(&ports);
    AddPeripheral(46, 13);
    info->SetClientType(51);
    int32_t callID = 1000;
    for (const int32_t state : {CS_NULL, CS_CONNECT}) {
        Event(57, callID++, "7001", state, 22);
        image.SetHeader(46, 4, 57);
        SetDevice(57, 2, "12", 70);
        SetDevice(57, 3, "8000");
        Dispatch();
    }
    EXPECT_EQ(ports.asked, (std::vector<std::string>{"12 8000", "12 "}));
    info->SetClientType(5);
    SetIVRCallPorts(nullptr);
}

// A call offered to a VRU on a trunk that an inter-peripheral port map names (by its VRU id) becomes that
// map's VRU call.
TEST_F(CstaCallHandlersTest, AVRUCallOnAMappedTrunkBecomesTheMapsVRUCall) {
    Peripheral* vru = AddPeripheral(47, 13);
    const config_rows_test::Row row = config_rows_test::Row().I32(61).U16(47).U16(0).I32(12).I32(-1);
    const uint8_t* cursor = row.bytes.data();
    config_rows::TrunkConfigRecord trunkRow;
    ASSERT_TRUE(config_rows::TrunkConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), trunkRow,
                                                     config_rows::DefaultRowReporter()));
    auto* trunk = new Trunk(trunkRow, nullptr);
    ASSERT_TRUE(vru->GetTables().HashInTrunk(trunk));
    InterPeripheralPortMaps maps = ControlBlockPortMaps(*block);
    PortMapRow map;
    map.vruTrunkID = 61;
    map.acdTrunkID = 161;
    ASSERT_TRUE(maps.Add(map));
    Event(57, 1010, "7001", CS_NULL, 22);
    image.SetHeader(47, 4, 57);
    SetDevice(57, 2, "12", 70);
    Dispatch();
    ASSERT_NE(CSTAGetCallByCallID(*vru, 1010), nullptr);
    ASSERT_NE(maps.FindByVRUId(61), nullptr);
    EXPECT_EQ(maps.FindByVRUId(61)->m_vruCallID, 1010);
    maps.Remove(61);
}

// A held or retrieved event for an unknown call is reported with the peripheral id and the call id alone.
TEST_F(CstaCallHandlersTest, UnknownHeldAndRetrievedCallsAreReportedWithPeripheralAndCallID) {
    for (const auto& [type, state, id] :
         {std::tuple<uint16_t, int32_t, uint32_t>{61, CS_HOLD, kEventUnknownHeldCall},
          {65, CS_CONNECT, kEventUnknownRetrievedCall}}) {
        Event(type, 778, "2001", state, 22);
        Dispatch();
        std::vector<std::vector<std::string>> reported;
        for (const auto& record : outputs.displayed)
            if (platform::LoadU32(record.data() + lnq_record::kMessageId) == id)
                reported.push_back(lnq_test::ArgumentsOf(record));
        EXPECT_EQ(reported, (std::vector<std::vector<std::string>>{{"5", "778"}})) << type;
    }
}

// The relays of an alerting delivered event (slot 7) and of an established event (slot 5) carry the skill
// target id of the private data's skill group; -1 without a skill group.
TEST_F(CstaCallHandlersTest, AlertingAndEstablishedRelaysNameTheSkillGroupsSkillTarget) {
    struct Targets : TerminationTargets {
        int32_t SkillGroupSkillTargetID(Peripheral&, int32_t number) override { return 7000 + number; }
    } targets;
    SetTerminationTargets(&targets);
    const struct {
        int32_t skillGroup;
        int32_t skillTarget;
    } cases[] = {{12, 7012}, {-1, -1}};
    int32_t callID = 980;
    for (const auto& c : cases) {
        output.messages.clear();
        Event(57, callID, "2001", CS_ALERTING, 22);
        SetDevice(57, 1, "2001");
        CSTADeliveredEvent_PD delivered;
        delivered.SetInt(CSTADeliveredEvent_PD::kSG, c.skillGroup);
        SetArea2(delivered);
        Dispatch();
        Event(59, callID, "2001", CS_CONNECT, 22);
        SetDevice(59, 1, "2001");
        CSTAEstablishedEvent_PD established;
        established.SetInt(CSTAEstablishedEvent_PD::kSG, c.skillGroup);
        SetArea2(established);
        Dispatch();
        ASSERT_EQ(output.messages.size(), 2u) << c.skillGroup;
        EXPECT_EQ(I32(output.messages[0].records, 32 + 4 * 6), c.skillGroup);
        EXPECT_EQ(I32(output.messages[0].records, 32 + 4 * 7), c.skillTarget);
        EXPECT_EQ(I32(output.messages[1].records, 32 + 4 * 4), c.skillGroup);
        EXPECT_EQ(I32(output.messages[1].records, 32 + 4 * 5), c.skillTarget);
        ++callID;
    }
    SetTerminationTargets(nullptr);
}

// An established event with cause 1015 (redirected) on a client type 30 peripheral makes the established
// connection the call's source, connected; the answering party's end stays as it was. On another client
// type, or with another cause, the call is connected at the established connection.
TEST_F(CstaCallHandlersTest, ARedirectedCallOfClientType30TakesTheConnectionAsItsSource) {
    const struct {
        int32_t clientType;
        int32_t cause;
        bool asSource;
    } cases[] = {{30, 1015, true}, {30, 22, false}, {51, 1015, false}};
    int32_t callID = 960;
    for (const auto& c : cases) {
        const int32_t peripheralID = 40 + (callID - 960);
        Peripheral* where = AddPeripheral(peripheralID, c.clientType);
        Call* call = NewActiveCall(callID, where);
        const CSTAConnectionRecord source = Connection(callID, "5551234");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        const CSTAConnectionRecord answered = Connection(callID, "2001");
        call->SetDestinationConnection(&answered, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
        call->SetCallStateNow(CS_CONNECT);

        Event(59, callID, "2002", CS_CONNECT, c.cause);
        image.SetHeader(static_cast<uint16_t>(peripheralID), 4, 59);
        SetDevice(59, 1, "2002");
        Dispatch();
        ASSERT_EQ(CSTAGetCallByCallID(*where, callID), call) << c.clientType << "/" << c.cause;
        EXPECT_STREQ(call->GetSourceConnection().GetDeviceID(), c.asSource ? "2002" : "5551234")
            << c.clientType << "/" << c.cause;
        EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), c.asSource ? "2001" : "2002")
            << c.clientType << "/" << c.cause;
        EXPECT_EQ(call->GetState(), CS_CONNECT);
        ++callID;
    }
}

// The ANI of a delivered or established event's private data is the call's new ANI, unless the call comes
// from a dialer port's station: the dialer's call keeps the ANI it was made with.
TEST_F(CstaCallHandlersTest, ADialerPortsCallKeepsItsANI) {
    const config_rows_test::Row row = config_rows_test::Row().I32(3).I32(12).U16(5).U16(0).Str("7001");
    const uint8_t* cursor = row.bytes.data();
    config_rows::DialerPortMapConfigRecord record;
    ASSERT_TRUE(config_rows::DialerPortMapConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                             record, config_rows::DefaultRowReporter()));
    auto* map = new DialerPortMap(record, peripheral);
    ASSERT_TRUE(peripheral->GetTables().HashInDialerPortMap(map));
    const struct {
        const char* source;
        const char* afterDelivered;
        const char* afterEstablished;
    } cases[] = {{"7001", "5550000", "5550000"}, {"7002", "5551111", "5552222"}};
    int32_t callID = 900;
    for (const auto& c : cases) {
        Call* call = NewActiveCall(callID);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        const CSTAConnectionRecord source = Connection(callID, c.source);
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetANI("5550000");

        Event(57, callID, "2001", CS_ALERTING, 22);
        SetDevice(57, 1, "2001");
        CSTADeliveredEvent_PD delivered;
        delivered.SetText(CSTADeliveredEvent_PD::kANI, "5551111");
        SetArea2(delivered);
        Dispatch();
        ASSERT_EQ(Find(callID), call) << c.source;
        EXPECT_STREQ(call->GetANI(), c.afterDelivered) << c.source;

        Event(59, callID, "2001", CS_CONNECT, 22);
        SetDevice(59, 1, "2001");
        CSTAEstablishedEvent_PD established;
        established.SetText(CSTAEstablishedEvent_PD::kANI, "5552222");
        SetArea2(established);
        Dispatch();
        EXPECT_STREQ(call->GetANI(), c.afterEstablished) << c.source;
        ++callID;
    }
    peripheral->GetTables().UnhashDialerPortMap(map);
    delete map;
}

// The original call of a network consult was retrieved by the network road: the switch's own retrieve of it
// is dropped once (nothing changes, nothing is relayed); the next retrieve, and any retrieve of a call
// whose consult is not a network consult, is handled.
TEST_F(CstaCallHandlersTest, ASwitchRetrieveOfANetworkConsultsOriginalIsDroppedOnce) {
    GetGlobalInformation()->PeekGlobalObject()->SetTraceNCT(1);
    const struct {
        bool network;
        const char* consult;
        bool dropped;
    } cases[] = {{true, "Yes(Network)", true}, {false, "Yes", false}};
    int32_t callID = 300;
    for (const auto& c : cases) {
        Call* call = NewActiveCall(callID);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        const CSTAConnectionRecord source = Connection(callID, "2001");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_HOLD, 0);
        call->SetCallStateNow(CS_HOLD);
        Call* consult = NewActiveCall(callID + 1);
        if (c.network) consult->SetNetworkConsult();
        consult->SetConsultationOriginalCall(call);
        call->SetNCTRetrievePending();
        output.messages.clear();

        Event(65, callID, "2001", CS_CONNECT, 22);
        SetDevice(65, 1, "2001");
        Dispatch();
        EXPECT_TRUE(Traced(
            ("Call(" + std::to_string(callID) + ") Consult:" + c.consult + " NCTLocalRetrieveInProgress:TRUE")
                .c_str()));
        EXPECT_EQ(Traced(("Discard CSTARetrieveEvent from ACD for Call (" + std::to_string(callID) +
                          ") with Network Consult")
                             .c_str()),
                  c.dropped);
        EXPECT_EQ(call->GetState(), c.dropped ? CS_HOLD : CS_CONNECT) << c.consult;
        EXPECT_EQ(output.messages.size(), c.dropped ? 0u : 1u) << c.consult;
        if (c.dropped) {
            EXPECT_FALSE(call->IsNCTRetrievePending());
            Dispatch();
            EXPECT_EQ(call->GetState(), CS_CONNECT);
            EXPECT_EQ(output.messages.size(), 1u);
        }
        callID += 2;
    }
    GetGlobalInformation()->PeekGlobalObject()->SetTraceNCT(0);
}

// The consult rule: an established event whose connection is unknown but whose call id names a call with a
// connected destination ends that call and makes a new one on client types 18 and 27; elsewhere the found
// call takes the event.
TEST_F(CstaCallHandlersTest, ConsultRuleByClientType) {
    const struct {
        int32_t clientType;
        bool replaced;
    } cases[] = {{18, true}, {27, true}, {5, false}, {30, false}};
    int32_t id = 6;
    for (const auto& c : cases) {
        Peripheral* where = AddPeripheral(id, c.clientType);
        ASSERT_NE(where, nullptr);
        Call* old = NewActiveCall(300, where);
        GetActiveCallTable().AddActiveCall(*where, *old);
        const CSTAConnectionRecord source = Connection(300, "7001");
        const CSTAConnectionRecord destination = Connection(300, "7002");
        old->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        old->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
        ending.log.clear();
        Event(59, 300, "7003", CS_CONNECT, 22);
        image.SetHeader(static_cast<uint16_t>(id), 4, 59);
        Dispatch();
        Call* now = CSTAGetCallByCallID(*where, 300);
        ASSERT_NE(now, nullptr) << c.clientType;
        EXPECT_EQ(ending.log,
                  c.replaced ? std::vector<std::string>{"end 300 1 1"} : std::vector<std::string>{})
            << c.clientType;
        EXPECT_STREQ(now->GetDestinationConnection().GetDeviceID(), "7003") << c.clientType;
        if (!c.replaced) {
            EXPECT_EQ(now, old) << c.clientType;
        }
        ++id;
    }
}

// ---- diverted ----

// The service a diverted event's private data names, as an IP peripheral (client type 30) sends it.
CSTADivertedEvent_PD DivertedData(int32_t service) {
    CSTADivertedEvent_PD data;
    data.SetInt(CSTADivertedEvent_PD::kSvc, service);
    return data;
}

// The arguments of relay `index` that the diverted event fills, and the first of the unused ones.
std::vector<int32_t> DivertedArguments(const RecordingOutput& output, size_t index) {
    const std::vector<uint8_t>& records = output.messages.at(index).records;
    return {I32(records, 32), I32(records, 36), I32(records, 40)};
}

class DivertedEventTest : public CstaCallHandlersTest {
  protected:
    void SetUp() override {
        CstaCallHandlersTest::SetUp();
        SetTerminationTargets(&targets);
        SetTerminationAgents(&lines);
        ip = AddPeripheral(30, 30);
        ASSERT_NE(ip, nullptr);
        ASSERT_TRUE(csta_test::AddService(*ip, 900, 8));
        agents.agents["4001"] = CallAgentRef{"A77", ""};
    }
    void TearDown() override {
        ip->GetTables().RemoveAll();
        SetTerminationTargets(nullptr);
        SetTerminationAgents(nullptr);
        CstaCallHandlersTest::TearDown();
    }
    // A diverted event of peripheral `id`: the connection (call id, "4001"), diverting device 4001, new
    // destination 8100.
    void Diverted(uint16_t id, int32_t callID, int32_t state, int32_t cause = 28) {
        Event(58, callID, "4001", state, cause);
        image.SetHeader(id, 4, 58);
        SetDevice(58, 1, "4001");
        SetDevice(58, 2, "8100");
    }
    // A call of the IP peripheral ringing at agent A77's station 4001.
    Call* AlertingAtAgent(int32_t callID) {
        Call* call = NewActiveCall(callID, ip);
        const CSTAConnectionRecord source = Connection(callID, "5551234");
        const CSTAConnectionRecord destination = Connection(callID, "4001");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetDestinationConnection(&destination, "4001", -1, 1, 0, 0, CS_ALERTING);
        call->SetCallStateNow(CS_ALERTING);
        return call;
    }
    // The arguments of the unknown-call events of diverted calls reported so far.
    std::vector<std::vector<std::string>> UnknownDivertedCalls() const {
        lnq_test::LnqLockHold hold;
        std::vector<std::vector<std::string>> found;
        for (const auto& record : outputs.displayed)
            if (platform::LoadU32(record.data() + lnq_record::kMessageId) == kEventUnknownDivertedCall)
                found.push_back(lnq_test::ArgumentsOf(record));
        return found;
    }

    struct Targets : TerminationTargets {
        int32_t ServiceSkillTargetID(Peripheral&, int32_t number) override { return 5000 + number; }
    } targets;
    // The agents' lines that let a call go.
    struct LineAgents : TerminationAgents {
        std::vector<std::string> released;
        bool FindAgent(Peripheral&, const char* agentID, TerminationAgent*) override {
            return std::strcmp(agentID, "A77") == 0;
        }
        void RemoveCallFromLines(Peripheral&, const char* agentID, Call& call) override {
            released.push_back(std::string(agentID) + " " + std::to_string(call.GetCallID()));
        }
        void DropLineOfConnection(Peripheral&, const char* agentID, const ConnectionIDObj& line) override {
            released.push_back(std::string(agentID) + " " + std::to_string(line.GetCallID()));
        }
    } lines;
    Peripheral* ip = nullptr;
};

// A call diverted from the station it rang at: the station's agent lets it go, the call takes the service
// of the private data and the event's local connection state, and the CTI clients get the data update and
// the relay with the service's peripheral number and skill target id.
TEST_F(DivertedEventTest, DivertedCallLeavesItsPartyForItsService) {
    const struct { int32_t state; } cases[] = {{CS_QUEUED}, {CS_ALERTING}, {CS_CONNECT}};
    int32_t callID = 800;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        output.messages.clear();
        callEvents.log.clear();
        lines.released.clear();
        Call* call = AlertingAtAgent(callID);
        ASSERT_STREQ(call->GetDestinationAgentID(), "A77");
        Diverted(30, callID, c.state);
        CSTADivertedEvent_PD data = DivertedData(8);
        SetArea2(data);
        Dispatch();
        ASSERT_EQ(CSTAGetCallByCallID(*ip, callID), call);
        EXPECT_EQ(lines.released, std::vector<std::string>{"A77 " + std::to_string(callID)});
        EXPECT_EQ(call->GetDestinationAgentID(), nullptr);
        ASSERT_NE(call->GetService(), nullptr);
        EXPECT_EQ(call->GetServicePeripheralNumber(), 8);
        EXPECT_EQ(call->GetState(), c.state);
        EXPECT_FALSE(call->IsDivertedWithAlerting());
        EXPECT_EQ(callEvents.log, std::vector<std::string>{"update " + std::to_string(callID)});
        ASSERT_EQ(output.messages.size(), 1u);
        EXPECT_EQ(DivertedArguments(output, 0), (std::vector<int32_t>{8, 5008, -1}));
        EXPECT_TRUE(Traced("CSTADivertedEvent - handled (PID=30 Class=4 Type=58 CallID=" +
                           std::to_string(callID) + " Call=found)"));
        call->DropRouteAndService();
        ++callID;
    }
}

// A diverted event of a call the model missed makes it: an overflow call that is not internal, its source
// the event's connection in the event's state; with ReportUnknownEstablishedCalls on the unknown call is
// reported with the diverting device and the service. The CTI clients hear of a new call.
TEST_F(DivertedEventTest, DivertedEventOfAnUnknownCallMakesIt) {
    const struct {
        int32_t report;
        int32_t callID;
    } cases[] = {{1, 820}, {0, 821}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        block->SetReportUnknownEstablishedCalls(c.report);
        outputs.displayed.clear();
        output.messages.clear();
        callEvents.log.clear();
        Diverted(30, c.callID, CS_QUEUED);
        CSTADivertedEvent_PD data = DivertedData(8);
        SetArea2(data);
        Dispatch();
        Call* call = CSTAGetCallByCallID(*ip, c.callID);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetPeripheralCallType(), 5);  // DBCD_OVERFLOW_IN
        EXPECT_FALSE(call->IsInternalCallStatus());
        EXPECT_STREQ(call->GetSourceConnection().GetDeviceID(), "4001");
        EXPECT_EQ(call->GetSourceConnection().GetLineType(), LT_UNKNOWN);
        EXPECT_EQ(call->GetState(), CS_QUEUED);
        EXPECT_EQ(call->GetServicePeripheralNumber(), 8);
        const auto reported = UnknownDivertedCalls();
        if (c.report != 0) {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0],
                      (std::vector<std::string>{"30", std::to_string(c.callID), "-1", "4001\\8\\"}));
        } else {
            EXPECT_TRUE(reported.empty());
        }
        EXPECT_EQ(callEvents.log, std::vector<std::string>{"created " + std::to_string(c.callID)});
        ASSERT_EQ(output.messages.size(), 1u);
        EXPECT_EQ(DivertedArguments(output, 0), (std::vector<int32_t>{8, 5008, -1}));
        EXPECT_TRUE(Traced("CSTADivertedEvent - handled (PID=30 Class=4 Type=58 CallID=" +
                           std::to_string(c.callID) + " Call=found)"));
        call->DropRouteAndService();
    }
}

// The service by the peripheral's client type: a VRU's first long, an IP peripheral's diverted data (each
// traced with the display switch), none from any other peripheral (traced as an invalid client type). A
// call without a service relays the number the private data gave and no skill target.
TEST_F(DivertedEventTest, DivertedServiceByClientType) {
    Peripheral* vru = AddPeripheral(13, 13);
    ASSERT_NE(vru, nullptr);
    ASSERT_TRUE(csta_test::AddService(*vru, 901, 8));
    info->PeekGlobalObject()->SetDisplayCSTACallEventMsg(1);
    const struct {
        uint16_t peripheralID;
        int32_t callID;
        const char* trace;
        int32_t service;  // assigned and relayed
        int32_t skillTarget;
    } cases[] = {
        {13, 830, "VRUPrivateCallDivertedData_t: Svc=8", 8, 5008},
        {30, 831, "CSTADivertedEvent_PD:: Svc#=8 CorrData=corr", 8, 5008},
        {30, 832, "CSTADivertedEvent_PD:: Svc#=77 CorrData=", 77, -1},  // not configured
        {5, 833, "CSTADivertedEvent - Invalid ClientType 5 specified", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callID);
        output.messages.clear();
        Diverted(c.peripheralID, c.callID, CS_QUEUED);
        if (c.peripheralID == 13) {
            uint8_t service[4];
            platform::StoreU32(service, 8);
            ASSERT_GE(AppendPrivateData(image.Area2(), service, sizeof service, kPrivateArea2Size), 0);
        } else if (c.peripheralID == 30) {
            CSTADivertedEvent_PD data = DivertedData(c.service);
            if (c.callID == 831) data.SetText(CSTADivertedEvent_PD::kCorrData, "corr");
            SetArea2(data);
        } else {
            // Private data the peripheral does not give a service in.
            CSTADivertedEvent_PD data = DivertedData(8);
            SetArea2(data);
        }
        Dispatch();
        EXPECT_TRUE(Traced(c.trace));
        Peripheral* where = c.peripheralID == 13 ? vru : c.peripheralID == 30 ? ip : peripheral;
        Call* call = CSTAGetCallByCallID(*where, c.callID);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetService() != nullptr, c.skillTarget != -1);
        ASSERT_EQ(output.messages.size(), 1u);
        EXPECT_EQ(DivertedArguments(output, 0), (std::vector<int32_t>{c.service, c.skillTarget, -1}));
        call->DropRouteAndService();
    }
    // A VRU's diverted event without private data names no service.
    output.messages.clear();
    Diverted(13, 834, CS_QUEUED);
    Dispatch();
    EXPECT_TRUE(Traced("VRUPrivateCallDivertedData_t: Svc=-1"));
    ASSERT_EQ(output.messages.size(), 1u);
    EXPECT_EQ(DivertedArguments(output, 0), (std::vector<int32_t>{-1, -1, -1}));
    vru->GetTables().RemoveAll();
}

// A call diverted while it alerts is given its new service with DivertedWithAlerting set (so the old
// target's release counts no ring-no-answer), and the flag is cleared afterwards; a call diverted in any
// other state is assigned without it.
TEST_F(DivertedEventTest, DivertedWithAlertingMarksOnlyTheAssignment) {
    struct Form : CallTargetForm {
        std::vector<bool> diverting;
        void NonConfiguredService(const Call& call, int32_t) override {
            diverting.push_back(call.IsDivertedWithAlerting());
        }
    } form;
    SetCallTargetForm(&form);
    const struct {
        int32_t state;
        bool marked;
    } cases[] = {{CS_ALERTING, true}, {CS_QUEUED, false}, {CS_CONNECT, false}};
    int32_t callID = 840;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        form.diverting.clear();
        Call* call = AlertingAtAgent(callID);
        Diverted(30, callID, c.state);
        CSTADivertedEvent_PD data = DivertedData(77);  // not configured: the form hears of it
        SetArea2(data);
        Dispatch();
        EXPECT_EQ(form.diverting, std::vector<bool>{c.marked});
        EXPECT_FALSE(call->IsDivertedWithAlerting());
        EXPECT_EQ(call->GetState(), c.state);
        ++callID;
    }
    SetCallTargetForm(nullptr);
}

// The consult rule of a diverted event whose connection is unknown: a call of the call id with a connected
// destination is ended and a new call made on client types 18 and 27; elsewhere the found call takes the
// event.
TEST_F(DivertedEventTest, DivertedConsultRuleByClientType) {
    const struct {
        int32_t clientType;
        bool replaced;
    } cases[] = {{18, true}, {27, true}, {30, false}};
    int32_t id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clientType);
        Peripheral* where = AddPeripheral(id, c.clientType);
        ASSERT_NE(where, nullptr);
        Call* old = NewActiveCall(850, where);
        const CSTAConnectionRecord source = Connection(850, "7001");
        const CSTAConnectionRecord destination = Connection(850, "7002");
        old->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        old->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT);
        ending.log.clear();
        Diverted(static_cast<uint16_t>(id), 850, CS_QUEUED);
        Dispatch();
        Call* now = CSTAGetCallByCallID(*where, 850);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(ending.log,
                  c.replaced ? std::vector<std::string>{"end 850 1 1"} : std::vector<std::string>{});
        EXPECT_EQ(now == old, !c.replaced);
        EXPECT_EQ(now->GetPeripheralCallType() == 5, c.replaced);  // a new call is an overflow call
        ++id;
    }
}

// ---- the call manager's and the IVR's steps of an offered call ----

// The IVR link's steps as the handlers ask them: one line each, with the answer the test chose.
struct RecordingPorts : IVRCallPorts {
    std::vector<std::string> log;
    bool answer = false;
    bool CallAtCTIPort(Peripheral&, Call& call, const std::string& port, CallPortEvent event) override {
        const char* kind = event == CallPortEvent::kAlerting  ? " alerting"
                           : event == CallPortEvent::kOffered ? " offered"
                                                              : " established";
        log.push_back("cti " + port + kind + " " + std::to_string(call.GetCallID()));
        return answer;
    }
    bool CallArrivalAtWLK(Peripheral&, Call& call, const std::string& routePoint) override {
        log.push_back("wlk " + routePoint + " " + std::to_string(call.GetCallID()));
        return answer;
    }
    void CallArrivalAtIVR(Peripheral& ivr, Call& call, const std::string& ptid) override {
        log.push_back("ivr " + std::to_string(ivr.GetPeripheralID()) + " " +
                      std::to_string(call.GetCallID()) + " " + ptid);
    }
    bool IsQueuedAtIVR(Call& call) override {
        log.push_back("queued " + std::to_string(call.GetCallID()));
        return answer;
    }
    Call* ConferencePartyCallAtIVR(Peripheral&, Call& controller, int32_t callID,
                                   const CSTAExtendedDevice& device) override {
        log.push_back("conference " + std::to_string(controller.GetCallID()) + " " + std::to_string(callID) +
                      " " + device.deviceID + " " + std::to_string(device.deviceIDType));
        return party;
    }
    Call* party = nullptr;
};

struct Component : StdObject {
    Call* ivr = nullptr;
    Call* wlk = nullptr;
    bool deleted = false;
};

struct Components : VRUComponents {
    static Component& Of(StdObjectBase& c) { return static_cast<Component&>(c); }
    Call* GetIVRCall(StdObjectBase& c) override { return Of(c).ivr; }
    Call* GetWLKCall(StdObjectBase& c) override { return Of(c).wlk; }
    void Delete(StdObjectBase& c) override { Of(c).deleted = true; }
    void UnlinkCall(StdObjectBase& c, Call& call) override {
        if (Of(c).ivr == &call) Of(c).ivr = nullptr;
        if (Of(c).wlk == &call) Of(c).wlk = nullptr;
    }
    bool LinksNoCall(StdObjectBase& c) override { return Of(c).ivr == nullptr && Of(c).wlk == nullptr; }
};

class CallManagerOfferingTest : public CstaCallHandlersTest {
  protected:
    void SetUp() override {
        CstaCallHandlersTest::SetUp();
        SetIVRCallPorts(&ports);
        SetVRUComponents(&components);
        manager = AddPeripheral(51, 51);
    }
    void TearDown() override {
        SetIVRCallPorts(nullptr);
        SetVRUComponents(nullptr);
        info->SetClientType(0);
        CstaCallHandlersTest::TearDown();
    }
    void Method(int32_t method) { info->PeekGlobalObject()->SetMethodForMatchingCalls(method); }
    // A delivered event of peripheral `id` whose alerting device is `device` of `type`.
    void Delivered(int32_t id, int32_t callID, int32_t state, const char* device, int32_t type) {
        Event(57, callID, "9100", state, 22);
        image.SetHeader(static_cast<uint16_t>(id), 4, 57);
        SetDevice(57, 1, device, type);
    }
    // A known call of the peripheral at connection (call id, "9100").
    Call* Known(Peripheral* where, int32_t callID) {
        Call* call = NewActiveCall(callID, where);
        const CSTAConnectionRecord source = Connection(callID, "9100");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_NULL, 0);
        return call;
    }

    RecordingPorts ports;
    Components components;
    Peripheral* manager = nullptr;
};

// A call alerting or offered at a call manager's CTI port or route point, or in queue at the IVR through
// its VRU component, asks the IVR link; a "handled" answer leaves the call's state alone and relays
// nothing, any other goes on as an ordinary offer. Route points count only for offered calls, the default
// matching method asks only the VRU component, and other peripherals ask nothing.
TEST_F(CallManagerOfferingTest, PortStepsDecideWhetherTheCallIsHandledThere) {
    const struct {
        const char* name;
        int32_t peripheralID, method, state;
        const char* device;
        int32_t deviceType;
        bool component, answer;
        const char* asked;  // the IVR link's log, "" for none
        int32_t wantState;  // CS_NONE: the call's state is left alone
    } cases[] = {
        {"alerting at CTI port, handled", 51, 0x2222, CS_ALERTING, "CTIP1", 73, false, true,
         "cti CTIP1 alerting", CS_NONE},
        {"alerting at CTI port, not handled", 51, 0x2222, CS_ALERTING, "CTIP1", 73, false, false,
         "cti CTIP1 alerting", CS_ALERTING},
        {"offered at CTI port, handled", 51, 0x2222, CS_QUEUED, "CTIP1", 73, false, true, "cti CTIP1 offered",
         CS_NONE},
        {"offered at route point, handled", 51, 0x2222, CS_QUEUED, "RP1", 74, false, true, "wlk RP1",
         CS_NONE},
        {"offered at route point, not handled", 51, 0x2222, CS_QUEUED, "RP1", 74, false, false, "wlk RP1",
         CS_QUEUED},
        {"alerting at route point", 51, 0x2222, CS_ALERTING, "RP1", 74, false, true, "", CS_ALERTING},
        {"CTI port, default method, in queue", 51, 0x1111, CS_QUEUED, "CTIP1", 73, true, true, "queued",
         CS_NONE},
        {"default method without component", 51, 0x1111, CS_QUEUED, "CTIP1", 73, false, true, "", CS_QUEUED},
        {"not a call manager", 5, 0x2222, CS_ALERTING, "CTIP1", 73, false, true, "", CS_ALERTING},
    };
    int32_t callID = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++callID;
        ports.log.clear();
        ports.answer = c.answer;
        output.messages.clear();
        Method(c.method);
        Peripheral* where = c.peripheralID == 51 ? manager : peripheral;
        Call* call = Known(where, callID);
        Component component;
        component.wlk = call;
        if (c.component) call->SetVRUComponent(&component);
        Delivered(c.peripheralID, callID, c.state, c.device, c.deviceType);
        Dispatch();
        const std::string asked = c.asked[0] == 0 ? "" : std::string(c.asked) + " " + std::to_string(callID);
        EXPECT_EQ(ports.log, asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{asked});
        EXPECT_EQ(call->GetState(), c.wantState);
        EXPECT_EQ(output.messages.size(), c.wantState == CS_NONE ? 0u : 1u);
        call->ClearVRUComponent();
    }
}

// An established event for a call manager's call answered at a CTI port, or in queue at the IVR through its
// VRU component, only connects the call's destination: the call keeps its state and nothing is relayed
// (traced in an IVR process with simplified tracing). Any other answer connects the call as usual.
TEST_F(CallManagerOfferingTest, EstablishedCallInQueueAtTheIVR) {
    info->SetClientType(51);
    info->PeekGlobalObject()->SetTraceSimplified(1);
    const struct {
        const char* name;
        int32_t peripheralID, method;
        bool component, answer;
        const char* asked;
        bool queued;
    } cases[] = {
        {"CTI port, in queue", 51, 0x2222, false, true, "cti CTIP1 established", true},
        {"CTI port, not in queue", 51, 0x2222, false, false, "cti CTIP1 established", false},
        {"VRU component, in queue", 51, 0x1111, true, true, "queued", true},
        {"not a call manager", 5, 0x2222, false, true, "", false},
    };
    int32_t callID = 750;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++callID;
        ports.log.clear();
        ports.answer = c.answer;
        output.messages.clear();
        Method(c.method);
        Call* call = Known(c.peripheralID == 51 ? manager : peripheral, callID);
        Component component;
        component.wlk = call;
        if (c.component) call->SetVRUComponent(&component);
        Event(59, callID, "CTIP1", CS_CONNECT, 22);
        image.SetHeader(static_cast<uint16_t>(c.peripheralID), 4, 59);
        SetDevice(59, 1, "CTIP1", 73);
        Dispatch();
        const std::string asked = c.asked[0] == 0 ? "" : std::string(c.asked) + " " + std::to_string(callID);
        EXPECT_EQ(ports.log, asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{asked});
        EXPECT_EQ(call->GetState(), c.queued ? CS_NONE : CS_CONNECT);
        EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "CTIP1");
        EXPECT_EQ(call->GetDestinationConnection().GetState(), CS_CONNECT);
        EXPECT_EQ(output.messages.size(), c.queued ? 0u : 1u);
        EXPECT_EQ(Traced("CSTAEstablishedEvent - !INFORM! - WLKCallID:" + std::to_string(callID)), c.queued);
        call->ClearVRUComponent();
    }
    info->PeekGlobalObject()->SetTraceSimplified(0);
}

// A call manager's call already queued at the IVR (the party joins at a CTI port, or the call holds its VRU
// component) keeps its queued state through a conferenced or transferred event, traced in a call-manager
// process with simplified tracing; a queued call that an agent joins takes the event's connected state.
TEST_F(CallManagerOfferingTest, AConferenceOrTransferLeavesACallQueuedAtTheIVRInItsState) {
    info->SetClientType(51);
    info->PeekGlobalObject()->SetTraceSimplified(1);
    const struct {
        const char* name;
        uint8_t type;
        const char* party;
        int32_t partyType;
        bool component;
        bool kept;
        const char* trace;  // the handler's name and the local state it ignores
    } cases[] = {
        {"conference at a CTI port", 55, "CTIP1", 73, false, true, "CSTAConferencedEvent|CS_CONNECT"},
        {"conference of a call at the IVR", 55, "4002", 0, true, true, "CSTAConferencedEvent|CS_CONNECT"},
        {"conference at an agent", 55, "4002", 0, false, false, nullptr},
        // The queued secondary call turns the transfer's local state into CS_QUEUED first.
        {"transfer to a CTI port", 67, "CTIP1", 73, false, true, "CSTATransferredEvent|CS_QUEUED"},
        {"transfer of a call at the IVR", 67, "4002", 0, true, true, "CSTATransferredEvent|CS_QUEUED"},
    };
    int32_t callID = 800;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callID += 10;
        Call* call = Known(manager, callID);
        call->SetState(CS_QUEUED);
        Component component;
        component.wlk = call;
        if (c.component) call->SetVRUComponent(&component);
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(51, 4, c.type);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        ASSERT_TRUE(csta_test::WriteTwoCallListBody(image, c.type, Connection(callID + 5, "4001"),
                                                    Connection(callID, "9100"), "4001", c.party,
                                                    {Connection(callID, c.party)}, CS_CONNECT));
        SetDevice(c.type, 3, c.party, c.partyType);
        WriteBodyInt32(image, CauseOffset(*FindBodyLayout(c.type)), 22);
        outputs.displayed.clear();
        Dispatch();
        EXPECT_EQ(call->GetState(), c.kept ? CS_QUEUED : CS_CONNECT);
        if (c.trace != nullptr) {
            const std::string expected = c.trace;
            const std::string handler = expected.substr(0, expected.find('|'));
            const std::string state = expected.substr(expected.find('|') + 1);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(callID));
            EXPECT_TRUE(
                Traced(handler + "  - !INFORM! - WLK Call:" + std::to_string(callID) + "(0x" + hex +
                       ") on PID:51 is already in CS_QUEUED state,\n               therefore ignoring "
                       "the LocalConnectionState: " +
                       state));
        } else {
            EXPECT_FALSE(Traced("is already in CS_QUEUED state"));
        }
        call->ClearVRUComponent();
    }
}

// A call manager's IVR port that leaves a conferenced call (a redirect clear at the CTI port) leaves the
// call in its state, waiting on the blind connection; a port that leaves a call without a conference
// changes nothing more. In an ordinary clear of a conferenced call at the IVR the port's leaving is traced.
TEST_F(CallManagerOfferingTest, AnIVRPortLeavingTheConferenceKeepsTheCallsState) {
    info->SetClientType(51);
    info->PeekGlobalObject()->SetTraceSimplified(1);
    Call* conference = NewActiveCall(899, manager);
    conference->SetConferenceControllerCall();
    const struct {
        const char* name;
        int32_t cause;
        bool conferenced, component;
        const char* destination;  // the destination's device afterwards
        const char* trace;
    } cases[] = {
        {"redirect at the port of a conference", 20, true, false, "BLIND_CONNECTION",
         "in State:CS_CONNECT on PID:51 is dropping conference connection to IVRPort:CTIP1\n               "
         "New "
         "destination (CallID:|ID| DeviceID:BLIND_CONNECTION DeviceIDType:Static)."},
        {"redirect at the port of a simple call", 20, false, false, "", nullptr},
        {"ordinary clear at the IVR", 22, true, true, nullptr,
         "CSTAConnectionClearedEvent  - !INFORM! - WLKCID:|ID|(0x"},
    };
    int32_t callID = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callID += 10;
        Call* call = Known(manager, callID);
        const CSTAConnectionRecord port = Connection(callID, "CTIP1");
        call->SetDestinationConnection(&port, nullptr, -1, -1, 3, 0, CS_CONNECT);
        call->SetState(CS_CONNECT);
        if (c.conferenced) call->LinkConferenceControllerCall(conference);
        Component component;
        component.wlk = call;
        if (c.component) call->SetVRUComponent(&component);
        Event(56, callID, "CTIP1", CS_NULL, c.cause);
        image.SetHeader(51, 4, 56);
        SetDevice(56, 1, "CTIP1", 73);
        outputs.displayed.clear();
        Dispatch();
        const std::string id = std::to_string(callID);
        if (c.destination != nullptr) {
            EXPECT_EQ(call->GetState(), CS_CONNECT);
            EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), c.destination);
        }
        if (c.trace != nullptr) {
            std::string text = c.trace;
            text.replace(text.find("|ID|"), 4, id);
            EXPECT_TRUE(Traced(text));
            if (c.cause == 22) {
                EXPECT_TRUE(
                    Traced(") in state:CS_CONNECT on PID:51 is dropping conference connection to "
                           "IVRPort:CTIP1"));
            }
        } else {
            EXPECT_FALSE(Traced("is dropping conference connection"));
        }
        call->ClearVRUComponent();
    }
}

// An event of a call manager that names a conference controller (the IVR's conference) applies to the
// controller's party at the event's device, the call-manager call the IVR link finds: the called device of
// an offered call, the last redirection device of an alerting or established one. Without such a party the
// controller takes the event; other peripherals and ordinary calls ask nothing.
TEST_F(CallManagerOfferingTest, AnEventOfTheIVRsConferenceReachesTheCallManagersCall) {
    Method(0x2222);
    const struct {
        const char* name;
        int32_t peripheralID;
        uint16_t type;
        int32_t state;
        bool controller, partyFound;
        const char* asked;  // the IVR link's conference question, "" for none
    } cases[] = {
        {"offered", 51, 57, CS_QUEUED, true, true, "9200 13"},
        {"alerting", 51, 57, CS_ALERTING, true, true, "CTIP1 73"},
        {"established", 51, 59, CS_CONNECT, true, true, "CTIP1 73"},
        {"established, no party", 51, 59, CS_CONNECT, true, false, "CTIP1 73"},
        {"not a controller", 51, 59, CS_CONNECT, false, true, ""},
        {"not a call manager", 5, 59, CS_CONNECT, true, true, ""},
    };
    int32_t callID = 800;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++callID;
        ports.log.clear();
        Peripheral* where = c.peripheralID == 51 ? manager : peripheral;
        Call* controller = Known(where, callID);
        if (c.controller) controller->SetConferenceControllerCall();
        // The party at the conference's CTI port carries the conference's call id.
        Call* party = NewActiveCall(callID, where);
        ports.party = c.partyFound ? party : nullptr;
        Event(c.type, callID, "9100", c.state, 22);
        image.SetHeader(static_cast<uint16_t>(c.peripheralID), 4, c.type);
        SetDevice(c.type, 1, "4001", 0);
        SetDevice(c.type, 3, "9200", 13);
        SetDevice(c.type, 4, "CTIP1", 73);
        Dispatch();
        std::vector<std::string> conference;
        for (const std::string& line : ports.log) {
            if (line.rfind("conference ", 0) == 0) conference.push_back(line);
        }
        const std::string asked = c.asked[0] == 0 ? ""
                                                  : "conference " + std::to_string(callID) + " " +
                                                        std::to_string(callID) + " " + c.asked;
        EXPECT_EQ(conference, asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{asked});
        // The event's state lands on the call it was applied to.
        Call* applied = !asked.empty() && c.partyFound ? party : controller;
        Call* other = applied == party ? controller : party;
        EXPECT_EQ(applied->GetState(), c.state);
        EXPECT_NE(other->GetState(), c.state);
        controller->ClearConferenceControllerCall();
    }
}

// A call offered at an IVR port (a VRU peripheral) in a process of KQ client type 51 or 54 arrives at the
// IVR with the PTID the VRU gave, and is not the CTI clients' call there; answered (state 3), a call with a
// VRU component is no longer CTI-aware and does not arrive again. Other processes relay it as before.
TEST_F(CallManagerOfferingTest, VRUCallArrivesAtTheIVR) {
    Peripheral* vru = AddPeripheral(6, 13);
    ASSERT_NE(vru, nullptr);
    auto offer = [&](int32_t callID, int32_t state, const char* ptid) {
        Event(57, callID, "7100", state, 22);
        image.SetHeader(6, 4, 57);
        std::vector<uint8_t> data(224, 0);
        std::memcpy(data.data() + 184, ptid, std::strlen(ptid));
        ASSERT_GE(AppendPrivateData(image.Area2(), data.data(), data.size(), kPrivateArea2Size), 0);
        Dispatch();
    };
    const struct {
        int32_t kq;
        const char* ptid;
        const char* arrival;
        size_t relays;
    } cases[] = {
        {51, "P12", "ivr 6 801 P12", 0}, {54, "X12", "ivr 6 801 ", 0}, {52, "P12", "", 1}, {0, "P12", "", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kq);
        info->SetClientType(c.kq);
        ports.log.clear();
        output.messages.clear();
        offer(801, 0, c.ptid);
        EXPECT_EQ(ports.log,
                  c.arrival[0] == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.arrival});
        EXPECT_EQ(output.messages.size(), c.relays);
        Call* call = CSTAGetCallByCallID(*vru, 801);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetPeripheralCallType(), 1);
        GetCallEnding().EndCall(*call, 0, 0);
    }

    info->SetClientType(51);
    ports.log.clear();
    Event(57, 802, "7100", 0, 22);
    Call* answered = Known(vru, 802);
    WriteBodyConnection(image, 0, Connection(802, "9100"));
    image.SetHeader(6, 4, 57);
    Component component;
    component.ivr = answered;
    answered->SetVRUComponent(&component);
    answered->SetCTIAware();
    WriteBodyInt32(image, LocalConnectionInfoOffset(*FindBodyLayout(57)), CS_CONNECT);
    Dispatch();
    EXPECT_FALSE(answered->IsCTIAware());
    EXPECT_TRUE(ports.log.empty());
    answered->ClearVRUComponent();
}

// The routing client's match of an offered call with its pre-routed call.
struct RecordingArrivals : PreRoutedCallArrivals {
    std::vector<std::string> log;
    void ProcessDeviceTargetCallArrival(Peripheral&, Call& call, const CSTAImage&,
                                        PeripheralPreRoutedCall& pre) override {
        log.push_back(std::to_string(call.GetCallID()) + " pre" +
                      std::to_string(pre.GetPeripheralTargetID()));
    }
    void MatchDeviceTargetPreCall(Peripheral&, Call& call, const CSTAImage&, int32_t target) override {
        log.push_back(std::to_string(call.GetCallID()) + " target" + std::to_string(target) +
                      (call.IsServiceInitated() ? " marked" : " new"));
    }
};

// The pending pre-routed calls of MRD 1: by agent 5001 and router call key (150, 77), and by network target
// 16; network targets 16 and 17 are device targets.
struct PreCalls : DeviceTargetPreCalls {
    calls_test::TestPreRoutedCall byAgent, byTarget;
    bool withAgentCall = true, withTargetCall = true;
    PreCalls() {
        byAgent.targetID = 1;
        byTarget.targetID = 2;
    }
    PeripheralPreRoutedCall* FindByAgent(Peripheral&, int32_t mrd, int32_t agent,
                                         const RouterCallKey& key) override {
        const bool match = withAgentCall && mrd == 1 && agent == 5001 && key == RouterCallKey{150, 77};
        return match ? &byAgent : nullptr;
    }
    DeviceTargetAgent DeviceTargetOf(Peripheral&, int32_t networkTarget) override {
        DeviceTargetAgent target;
        target.found = networkTarget == 16 || networkTarget == 17;
        return target;
    }
    PeripheralPreRoutedCall* FindByNetworkTarget(Peripheral&, int32_t mrd, int32_t networkTarget) override {
        return withTargetCall && mrd == 1 && networkTarget == 16 ? &byTarget : nullptr;
    }
};

// An offered call on an IP peripheral meets its pre-routed call by the private data's agent and router
// call key, else by the device target its CorrData names (hex or decimal); a device target without a
// pre-routed call is traced. The line-type check (an "other in" call on a non-ACD line) is skipped after a
// match and after a device-target lookup.
TEST_F(CallManagerOfferingTest, OfferedCallMeetsItsPreRoutedCall) {
    RecordingArrivals arrivals;
    PreCalls preCalls;
    SetPreRoutedCallArrivals(&arrivals);
    SetDeviceTargetPreCalls(&preCalls);
    Peripheral* ip = AddPeripheral(30, 30);
    const struct {
        const char* name;
        int32_t agent;
        const char* correlation;
        bool agentCall, targetCall;
        const char* matched;  // the pre-routed call matched, "" for none
        int32_t wantType;
    } cases[] = {
        {"by agent", 5001, "16", true, true, "pre1", 6},
        {"agent without call, by target", 5001, "0x10", false, true, "pre2", 6},
        {"by target", -1, "16", true, true, "pre2", 6},
        {"device target without call", -1, "16", true, false, "", 6},
        {"not a device target", -1, "99", true, true, "", 38},
        {"neither", -1, "", true, true, "", 38},
        {"unknown agent, no correlation", 5002, "", true, true, "", 38},
    };
    int32_t callID = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++callID;
        arrivals.log.clear();
        preCalls.withAgentCall = c.agentCall;
        preCalls.withTargetCall = c.targetCall;
        Call* call = Known(ip, callID);
        call->SetPeripheralCallType(6);
        Delivered(30, callID, CS_QUEUED, "4001", 0);
        CSTADeliveredEvent_PD data;
        data.SetInt(CSTADeliveredEvent_PD::kAlertLineType, 10);
        data.SetInt(CSTADeliveredEvent_PD::kAGSTID, c.agent);
        data.SetRouterCallKey(150, 77);
        data.SetCorrData(c.correlation);
        SetArea2(data);
        Dispatch();
        const std::vector<std::string> want =
            c.matched[0] == 0 ? std::vector<std::string>{}
                              : std::vector<std::string>{std::to_string(callID) + " " + c.matched};
        EXPECT_EQ(arrivals.log, want);
        EXPECT_EQ(call->GetPeripheralCallType(), c.wantType);
    }
    EXPECT_TRUE(
        Traced("CSTACallOfferedDevice - !ERROR! - A PreCallInd is not found for NetworkTargetID:16 "
               "RtrCallKey:(150-77)."));
    SetPreRoutedCallArrivals(nullptr);
    SetDeviceTargetPreCalls(nullptr);
}

// A call that an agent's device starts (service initiated) at the device target its CorrData names (hex or
// decimal) takes the router's pre-call for it before it is marked service-initiated, in KQs of client type
// 30, 51 and 52 only; a call the connection already has, or no CorrData, asks for none.
TEST_F(CallManagerOfferingTest, AServiceInitiatedCallAtADeviceTargetTakesItsPreCall) {
    RecordingArrivals arrivals;
    SetPreRoutedCallArrivals(&arrivals);
    Peripheral* ip = AddPeripheral(30, 30);
    const struct {
        int32_t kq;
        const char* correlation;
        bool known;
        const char* matched;  // "" for none
    } cases[] = {
        {30, "7100", false, "target7100 new"},
        {51, "0x1bbc", false, "target7100 new"},
        {52, "7100", false, "target7100 new"},
        {54, "7100", false, ""},
        {0, "7100", false, ""},
        {30, "", false, ""},
        {30, "7100", true, ""},
    };
    int32_t callID = 960;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kq) + " " + c.correlation + (c.known ? " known" : ""));
        ++callID;
        info->SetClientType(c.kq);
        arrivals.log.clear();
        if (c.known) Known(ip, callID);
        Event(66, callID, "9100", CS_INITIATE, -1);
        image.SetHeader(30, 4, 66);
        CSTAServiceInitiatedEvent_PD data;
        data.SetText(CSTAServiceInitiatedEvent_PD::kAGExt, "3001");
        data.SetText(CSTAServiceInitiatedEvent_PD::kCorrData, c.correlation);
        SetArea2(data);
        Dispatch();
        const std::vector<std::string> want =
            c.matched[0] == 0 ? std::vector<std::string>{}
                              : std::vector<std::string>{std::to_string(callID) + " " + c.matched};
        EXPECT_EQ(arrivals.log, want);
    }
    SetPreRoutedCallArrivals(nullptr);
}

// A call manager's offered call that met no pre-routed call leaves its VRU component: a component left with
// no call goes (and the call forgets it); one still linking its IVR call stays.
TEST_F(CallManagerOfferingTest, UnmatchedCallLeavesItsVRUComponent) {
    Method(0x2222);
    Call* alone = Known(manager, 951);
    Component lonely;
    lonely.wlk = alone;
    alone->SetVRUComponent(&lonely);
    Delivered(51, 951, CS_QUEUED, "4001", 0);
    Dispatch();
    EXPECT_TRUE(lonely.deleted);
    EXPECT_FALSE(alone->HasVRUComponent());

    Call* linked = Known(manager, 952);
    Call* ivrCall = NewActiveCall(953);
    Component shared;
    shared.wlk = linked;
    shared.ivr = ivrCall;
    linked->SetVRUComponent(&shared);
    Delivered(51, 952, CS_QUEUED, "4001", 0);
    Dispatch();
    EXPECT_FALSE(shared.deleted);
    EXPECT_EQ(shared.wlk, nullptr);
    EXPECT_EQ(shared.ivr, ivrCall);
    linked->ClearVRUComponent();
}

using PublishedCounters = perf_counters_test::PublishedCounters;

// With the optional counters on, an offered call counts an initiated call however the handler ends (here
// handled at a route point, then relayed); an alerting call counts none.
TEST_F(CallManagerOfferingTest, AnOfferedCallCountsAnInitiatedCall) {
    PublishedCounters published;
    KwvPerformance library(&published);
    QVOPerfCounters::SetLibrary(&library);
    QVOPerfCounters& counters = info->GetPerfCounters();
    ASSERT_TRUE(counters.Initialize("kq1 test"));
    block->SetQVOOptionalCounters(1);
    const int32_t initiated = QVOPerfCounters::CounterOfKind(QVO_INITIATED_CALLS);
    Method(0x2222);
    ports.answer = true;
    Known(manager, 801);
    Delivered(51, 801, CS_QUEUED, "RP1", 74);
    Dispatch();
    EXPECT_EQ(published.values[initiated], 1);
    ports.answer = false;
    Known(manager, 802);
    Delivered(51, 802, CS_QUEUED, "RP1", 74);
    Dispatch();
    EXPECT_EQ(published.values[initiated], 2);
    Known(peripheral, 803);
    Delivered(5, 803, CS_ALERTING, "CTIP1", 73);
    Dispatch();
    EXPECT_EQ(published.values[initiated], 2);
    block->SetQVOOptionalCounters(0);
    counters.Reset();
    QVOPerfCounters::SetLibrary(nullptr);
}

}  // namespace csta_call_handlers_test_local
