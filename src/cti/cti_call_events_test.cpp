#include "cti/cti_call_events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cti/cti_ctrl_block.h"
#include "model/call/call_test_support.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_services.h"
#include "platform/byte_order.h"

namespace cti_call_events_test_local {

// Little-endian bytes written from the layouts, for golden bodies.
struct Bytes {
    std::vector<uint8_t> bytes;
    Bytes& I32(int32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    Bytes& U16(int32_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
    // A floating string: u16 length, the text, a NUL, zeros up to (length + 6) & ~3 bytes.
    Bytes& Floating(const std::string& text) {
        U16(static_cast<int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        const size_t size = (text.size() + 6) & ~size_t{3};
        bytes.resize(bytes.size() + size - 2 - text.size(), 0);
        return *this;
    }
};

class CtiCallEventsTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        call = NewActiveCall(100);
        const CSTAConnectionRecord source = Connection(100, "5551234");
        const CSTAConnectionRecord destination = Connection(100, "2001");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, 3, 0);
        call->SetDestinationConnection(&destination, nullptr, -1, -1, LT_UNKNOWN, 0, 3);
        call->SetPeripheralCallType(6);
        call->SetANI("5551234");
        call->SetDNIS("8005");
        call->AddCTIClientToHistory("client-a", 7);
    }
    Call* call = nullptr;
};

TEST_F(CtiCallEventsTest, CreatedBodyGolden) {
    Bytes want;
    want.I32(5).U16(5).U16(1).U16(6).U16(0).I32(-1).I32(-1).U16(0).U16(0);
    want.I32(100).I32(0).I32(0).I32(-1).I32(0).I32(0).I32(0).I32(0);
    want.Floating("5551234").Floating("2001").Floating("5551234").Floating("").Floating("8005");
    for (int i = 0; i < 5; ++i) want.Floating("");   // digits, dialed digits, wrap-up, phone, account
    for (int i = 0; i < 10; ++i) want.Floating("");  // peripheral variables
    want.I32(0);                                     // expanded call context
    want.Floating("client-a").I32(7);
    EXPECT_EQ(BuildCTICallCreatedBody(*call, 5, 5, 0), want.bytes);
}

TEST_F(CtiCallEventsTest, TerminatedBodyGoldenAndFirstConnection) {
    Bytes want;
    want.I32(5).U16(5).U16(0).I32(100).I32(0).I32(3).Floating("5551234");
    EXPECT_EQ(BuildCTICallTerminatedBody(*call, 5, 5, 3), want.bytes);
    // Without a source call id the destination is the first connection.
    call->ClearSourceConnection();
    Bytes second;
    second.I32(5).U16(5).U16(0).I32(100).I32(0).I32(0).Floating("2001");
    EXPECT_EQ(BuildCTICallTerminatedBody(*call, 5, 5, 0), second.bytes);
}

TEST_F(CtiCallEventsTest, ReclassifiedAndAllCallsBodiesGolden) {
    Bytes want;
    want.I32(5).U16(5).U16(0).I32(100).I32(200).I32(0).I32(1).I32(0).I32(0);
    want.Floating("5551234").Floating("6001").Floating("2001");
    EXPECT_EQ(BuildCTICallReclassifiedBody(*call, 5, 5, 0, 200, "6001", 1, "2001", 0), want.bytes);
    // All calls of peripheral 5000 (client type 30): 24 bytes, call id -1 and an empty device id.
    Bytes all;
    all.I32(5000).U16(30).U16(0).I32(-1).I32(0).I32(0).Floating("");
    ASSERT_EQ(all.bytes.size(), 24u);
    EXPECT_EQ(BuildCTITerminateAllCallsBody(5000, 30), all.bytes);
}

// Deactivated and reactivated go only for a call the CTI server was told of, in the terminated event's
// layout, and move the call's ActiveCTICall; the all-calls event goes once for the peripheral.
TEST_F(CtiCallEventsTest, ActivationEventsFollowTheCTIServersView) {
    struct Recorder : CtiClientOutput {
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
        void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
            sent.emplace_back(type, std::vector<uint8_t>(records, records + length));
        }
    } recorder;
    CtiBlocksCallEvents events;
    SetCtiClientOutput(&recorder);
    block->SetNumCTIServers(1);
    call->SetFlag(CallFlag::ActiveCTICall);
    events.SendCallDeactivated(*call, 0);  // not yet told of: nothing
    EXPECT_TRUE(recorder.sent.empty());
    EXPECT_TRUE(call->IsFlag(CallFlag::ActiveCTICall));
    call->SetNotifyCTIServer(1);
    events.SendCallDeactivated(*call, 0);
    EXPECT_FALSE(call->IsFlag(CallFlag::ActiveCTICall));
    events.SendCallReactivated(*call, 3);
    EXPECT_TRUE(call->IsFlag(CallFlag::ActiveCTICall));
    events.SendTerminateAllCalls(peripheral, 0, 0, 0);
    events.SendTerminateAllCalls(nullptr, 0, 0, 0);
    SetCtiClientOutput(nullptr);
    ASSERT_EQ(recorder.sent.size(), 3u);
    EXPECT_EQ(recorder.sent[0].first, kCTICallDeactivatedEvent);
    EXPECT_EQ(recorder.sent[0].second, BuildCTICallTerminatedBody(*call, 5, 5, 0));
    EXPECT_EQ(recorder.sent[1].first, kCTICallReactivatedEvent);
    EXPECT_EQ(recorder.sent[1].second, BuildCTICallTerminatedBody(*call, 5, 5, 3));
    EXPECT_EQ(recorder.sent[2].first, kCTICallTerminatedEvent);
    EXPECT_EQ(recorder.sent[2].second, BuildCTITerminateAllCallsBody(5, 5));
}

// The data update traces why it is not sent (no CTI call; the CTI server not told of the call or nothing
// changed) and what it sent, with CTI message tracing on; a sent update forgets the changes.
TEST_F(CtiCallEventsTest, DataUpdateTracesWhetherItWasSent) {
    struct Recorder : CtiClientOutput {
        std::vector<uint8_t> types;
        void SendToCTIClients(uint8_t type, const uint8_t*, size_t) override { types.push_back(type); }
    } recorder;
    CtiBlocksCallEvents events;
    SetCtiClientOutput(&recorder);
    info->GetGlobalObject()->SetTraceCTIMsg(1);
    Call* plain = NewActiveCall(101);
    const CSTAConnectionRecord source = Connection(101, "5550101");
    plain->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, 3, 0);
    plain->ClearFlag(CallFlag::CTICall);
    events.SendCallDataUpdate(*plain, 0, 1);
    EXPECT_TRUE(Traced("SendCTICallDataUpdateEvent: CID=101 (Src=5550101 Dest=) NOT a CTI Call"));
    call->SetFlag(CallFlag::CTICall);
    ASSERT_NE(call->GetCallContextFlags(), 0);
    events.SendCallDataUpdate(*call, 0, 0);
    EXPECT_TRUE(
        Traced("SendCTICallDataUpdateEvent: CID=100 (Src:5551234 Dest:2001) NotifyCTIServer:0 "
               "CallContextFlags:" +
               std::to_string(call->GetCallContextFlags())));
    EXPECT_TRUE(recorder.types.empty());
    call->SetNotifyCTIServer(1);
    events.SendCallDataUpdate(*call, 4, 0);
    EXPECT_EQ(recorder.types, std::vector<uint8_t>{kCTICallDataUpdateEvent});
    EXPECT_TRUE(Traced("CTI_CALL_DATA_UPDATE_EVENT: CID=100 Src=5551234 Dest=2001 RCK=("));
    EXPECT_EQ(call->GetCallContextFlags(), 0);
    // Nothing changed since: not sent again, and traced so.
    events.SendCallDataUpdate(*call, 0, 0);
    EXPECT_EQ(recorder.types.size(), 1u);
    EXPECT_TRUE(Traced("NotifyCTIServer:1 CallContextFlags:0"));
    info->GetGlobalObject()->SetTraceCTIMsg(0);
    SetCtiClientOutput(nullptr);
}

// An IVR call that is not CTI-aware is not reported to the CTI clients; each event traces its dropping on
// a KQ of client type 51 or 52 with simplified tracing on, and stays silent otherwise.
TEST_F(CtiCallEventsTest, AnUnreportedIVRCallTracesEachDroppedEvent) {
    struct Recorder : CtiClientOutput {
        int sent = 0;
        void SendToCTIClients(uint8_t, const uint8_t*, size_t) override { ++sent; }
    } recorder;
    CtiBlocksCallEvents events;
    SetCtiClientOutput(&recorder);
    block->SetNumCTIServers(1);
    Peripheral* ivr = AddPeripheral(13, 13);
    Call* ivrCall = NewActiveCall(300, ivr);
    ivrCall->SetFlag(CallFlag::CTICall);
    ivrCall->SetNotifyCTIServer(1);
    ivrCall->SetANI("5550000");
    const auto sendAll = [&] {
        events.SendCallCreated(*ivrCall, 0);
        ivrCall->SetNotifyCTIServer(1);
        ivrCall->SetANI("5550001");
        events.SendCallDataUpdate(*ivrCall, 0, 0);
        events.SendCallDeactivated(*ivrCall, 0);
        events.SendCallReactivated(*ivrCall, 0);
        events.SendCallReclassified(*ivrCall, 0, 301, "a", 0, "b", 0);
        events.SendCallTerminated(*ivrCall, 0);
    };
    info->SetClientType(51);
    sendAll();  // simplified tracing off: dropped without a word
    EXPECT_EQ(TraceCount("Dropping CTI message"), 0);
    info->GetGlobalObject()->SetTraceSimplified(1);
    sendAll();
    EXPECT_EQ(recorder.sent, 0);
    for (const char* text :
         {"Call::SendCTICallCreatedEvent - !INFORM! - Dropping CTI message for callID:300 on PID:13.",
          "SendCTICallDataUpdateEvent: Dropping CTI message CID=300 on PID=13.",
          "Call::SendCTICallDeactivatedEvent - !INFORM! - Dropping CTI message for callID:300 on PID:13.",
          "Call::SendCTICallReactivatedEvent - !INFORM! - Dropping CTI message for callID:300 on PID:13.",
          "Call::SendCTIReclassfiedEvent - !INFORM! - Dropping CTI message for callID:300 on PID:13.",
          "Call::SendCTICallTerminatedEvent - !INFORM! - Dropping CTI message for callID:300 on PID:13."})
        EXPECT_TRUE(Traced(text)) << text;
    info->GetGlobalObject()->SetTraceSimplified(0);
    info->SetClientType(42);
    SetCtiClientOutput(nullptr);
}

// A body never passes its room: the oldest CTI client entries are left out; the customer numbers are cut.
TEST_F(CtiCallEventsTest, HistoryAndTextsBoundedByTheirLimits) {
    call->AddCTIClientToHistory("client-b", 9);
    const std::vector<uint8_t> whole = BuildCTICallCreatedBody(*call, 5, 5, 0);
    const std::vector<uint8_t> cut = BuildCTICallCreatedBody(*call, 5, 5, 0, whole.size() - 1);
    EXPECT_EQ(platform::LoadU16(whole.data() + 6), 2);
    EXPECT_EQ(platform::LoadU16(cut.data() + 6), 1);
    ASSERT_EQ(cut.size(), whole.size() - 16);
    Bytes newest;
    newest.Floating("client-b").I32(9);
    EXPECT_TRUE(std::equal(newest.bytes.begin(), newest.bytes.end(), cut.end() - 16));

    const std::string longNumber(40, '7');
    call->SetAgentRTCustomerPhoneNumber(longNumber.c_str());
    const std::vector<uint8_t> body = BuildCTICallDataUpdateBody(*call, 5, 5, 0);
    const std::string needle = std::string(kCTICustomerNumberLimit, '7');
    const std::string text(body.begin(), body.end());
    const size_t at = text.find(needle);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(platform::LoadU16(body.data() + at - 2), kCTICustomerNumberLimit);
    EXPECT_EQ(text[at + kCTICustomerNumberLimit], '\0');
}

// Each present block with a handle gets its own message, its CTI number first.
TEST_F(CtiCallEventsTest, EveryPresentBlockGetsItsOwnMessage) {
    struct Sent {
        uint8_t handle, type;
        std::vector<uint8_t> body;
    };
    std::vector<Sent> sent;
    const CtiSendFn saved = CtiSendSink();
    CtiSendSink() = [&](uint8_t handle, uint8_t type, const uint8_t* body, size_t length) {
        if (type == kCTICSTAMessageType)
            sent.push_back({handle, type, std::vector<uint8_t>(body, body + length)});
    };
    CTICtrlBlock::ForgetAll();
    const struct {
        int32_t number;
        uint8_t handle;
        bool present;
    } blocks[] = {{1, 40, true}, {2, 41, true}, {3, 42, false}, {4, kCtiNoHandle, true}};
    for (const auto& b : blocks) {
        auto* block = new CTICtrlBlock(b.number, b.handle, "tlqsrv");
        block->Register();
        if (b.present) block->SetCTIPresentState(true, 1);
        CTICtrlBlock::AddBlock(block);
    }
    CtiBlocksClientOutput output;
    const uint8_t records[] = {9, 8, 7};
    output.SendToCTIClients(kCTICSTAMessageType, records, sizeof records);
    CtiSendSink() = saved;
    for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) delete block;
    CTICtrlBlock::ForgetAll();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].handle, 40);
    EXPECT_EQ(sent[1].handle, 41);
    EXPECT_EQ(sent[0].body, (std::vector<uint8_t>{1, 0, 0, 0, 9, 8, 7}));
    EXPECT_EQ(sent[1].body, (std::vector<uint8_t>{2, 0, 0, 0, 9, 8, 7}));
    EXPECT_EQ(sent[1].type, kCTICSTAMessageType);
}

// Whichever road ends a call (the whole call cleared or ended, a party's connection cleared), its CTI
// clients hear exactly one terminated event: the call model's termination asks for it through the notices
// these call events serve.
TEST_F(CtiCallEventsTest, EveryEndOfACallSendsOneTerminatedEvent) {
    struct Recorder : CtiClientOutput {
        std::vector<std::pair<uint8_t, int32_t>> events;  // type and call id
        void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
            events.emplace_back(type,
                                length >= 12 ? static_cast<int32_t>(platform::LoadU32(records + 8)) : -1);
        }
    } recorder;
    InstallCtiCallEvents();
    InstallCallTermination();
    SetCtiClientOutput(&recorder);
    block->SetNumCTIServers(1);
    const struct {
        const char* road;
        void (*end)(Call&);
    } roads[] = {
        {"EndCall", [](Call& c) { c.EndCall(0, 1); }},
        {"Cleared", [](Call& c) { c.Cleared(0); }},
        {"ConnectionCleared",
         [](Call& c) {
             const CSTAConnectionRecord party = Connection(c.GetCallID(), "5551234");
             const ConnectionIDRef cleared(party);
             c.ConnectionCleared(cleared, nullptr);
         }},
    };
    int32_t id = 700;
    for (const auto& road : roads) {
        Call* ended = NewActiveCall(id);
        ended->SetFlag(CallFlag::CTICall);
        const CSTAConnectionRecord source = Connection(id, "5551234");
        ended->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, 3, 0);
        recorder.events.clear();
        road.end(*ended);
        EXPECT_EQ(recorder.events, (std::vector<std::pair<uint8_t, int32_t>>{{kCTICallTerminatedEvent, id}}))
            << road.road;
        ++id;
    }
    SetCtiClientOutput(nullptr);
    SetCtiCallEvents(nullptr);
    SetTerminationNotices(nullptr);
    SetCallEnding(nullptr);
}

}  // namespace cti_call_events_test_local
