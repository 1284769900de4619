// The call-cleared event: the cause the CTI clients see and the call takes, the local connection states
// accepted, a call nobody knows, a VRU peripheral's final call data, and the network-transfer delay rule.
#include "events/call_road/csta_call_cleared.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_cleared_event.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "platform/byte_order.h"

namespace csta_call_cleared_test {

namespace {

using call_test::CallModelTest;

struct CountingOutput : CtiClientOutput {
    int sent = 0;
    void SendToCTIClients(uint8_t, const uint8_t*, size_t) override { ++sent; }
};

// The clearing of a call is recorded with the cause the call holds; the call stays for the test to read.
struct RecordingEnding : CallEnding {
    std::vector<std::string> log;
    void EndCall(Call& call, int32_t failed, int32_t) override {
        log.push_back("end " + std::to_string(call.GetCallID()) + " failed=" + std::to_string(failed));
    }
    void Cleared(Call& call, int32_t) override {
        log.push_back("cleared " + std::to_string(call.GetCallID()) +
                      " cause=" + std::to_string(call.GetEventCause()));
    }
};

struct Routing : NetworkTransferRouting, DummyTransferredEvents {
    std::vector<std::string> log;
    void SendDummyTransferredEvent(Peripheral&, Call& consult) override {
        log.push_back("dummy " + std::to_string(consult.GetCallID()));
    }
    int32_t failFor = -2;  // the call id whose routed call cannot be added
    int32_t routedCrossRef = -1;
    bool clearService = true;
    bool AddRoutedCall(Peripheral&, Call& call) override {
        log.push_back("add " + std::to_string(call.GetCallID()));
        return call.GetCallID() != failFor;
    }
    void RemoveRoutedCall(Peripheral&, Call& call) override {
        log.push_back("remove " + std::to_string(call.GetCallID()));
    }
    int32_t FindRoutedCall(Peripheral&, Call&) override { return routedCrossRef; }
    void MarkRoutedCallCleared(Peripheral&, Call& call) override {
        log.push_back("mark " + std::to_string(call.GetCallID()));
    }
    bool ClearConsultCall(Peripheral&, Call& consult) override {
        log.push_back("clear " + std::to_string(consult.GetCallID()));
        return clearService;
    }
};

class CSTACallClearedTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        ip = AddPeripheral(30, 30);
        vru = AddPeripheral(13, 13);
        SetCtiClientOutput(&output);
        SetCallEnding(&ending);
        SetNetworkTransferRouting(&routing);
        SetDummyTransferredEvents(&routing);
        InstallCstaCallHandlers();
        block->SetNumCTIServers(1);
    }
    void TearDown() override {
        SetCstaEventHandlers(nullptr);
        SetCtiClientOutput(nullptr);
        SetCallEnding(nullptr);
        SetNetworkTransferRouting(nullptr);
        SetDummyTransferredEvents(nullptr);
        CallModelTest::TearDown();
    }
    CSTAImage& Event(int32_t peripheralID, int32_t callID, const char* device, int32_t state, int32_t cause) {
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(static_cast<uint16_t>(peripheralID), 4, 54);
        InitPrivateData(image.Area1());
        InitPrivateData(image.Area2());
        const CSTAEventBodyLayout* layout = FindBodyLayout(54);
        WriteBodyConnection(image, 0, Connection(callID, device));
        WriteBodyInt32(image, LocalConnectionInfoOffset(*layout), state);
        WriteBodyInt32(image, CauseOffset(*layout), cause);
        return image;
    }
    Call* CallOn(Peripheral* owner, int32_t callID, const char* device) {
        Call* call = NewActiveCall(callID, owner);
        const CSTAConnectionRecord source = Connection(callID, device);
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        return call;
    }
    void Dispatch() { CSTAEvent(image, image.Area2()); }

    Peripheral* ip = nullptr;
    Peripheral* vru = nullptr;
    CSTAImage image;
    CountingOutput output;
    RecordingEnding ending;
    Routing routing;
};

// The cause relayed for a CTI call (and then taken by the call) follows the call's ring-no-answer outcome:
// its event cause or the reason code it received, by the first matching row.
TEST_F(CSTACallClearedTest, CauseRewriteForCTICalls) {
    const struct Case {
        int32_t eventCause, reason, state, taken;
    } cases[] = {
        {1058, -1, CS_ALERTING, 54},  {1000, 7, CS_ALERTING, 54},  {1059, -1, CS_ALERTING, 55},
        {1000, 8, CS_ALERTING, 55},   {1060, -1, CS_CONNECT, 54},  {1060, -1, CS_ALERTING, 56},
        {1000, 9, CS_ALERTING, 56},   {1061, -1, CS_CONNECT, 57},  {1062, -1, CS_ALERTING, 58},
        {1000, 10, CS_CONNECT, 58},   {1019, -1, CS_ALERTING, 22}, {1000, 6, CS_ALERTING, 22},
        {1034, 7, CS_ALERTING, 1034},  // a network blind transfer keeps its own cause
    };
    int32_t id = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.eventCause) + "/" + std::to_string(c.reason));
        ending.log.clear();
        Call* call = CallOn(ip, ++id, "4001");
        call->SetFlag(CallFlag::CTICall);
        call->SetState(c.state);
        call->SetEventCause(c.eventCause);
        call->SetRNAReasonCodeReceived(c.reason);
        const int sent = output.sent;
        Event(30, id, "4001", -1, 22);
        Dispatch();
        EXPECT_EQ(output.sent, sent + 1);  // relayed once
        EXPECT_EQ(ending.log, std::vector<std::string>{"cleared " + std::to_string(id) +
                                                       " cause=" + std::to_string(c.taken)});
    }
}

// localConnectionInfo -1 clears, 6 ends the call failed, anything else is refused; a cancelled call (cause
// 5) of an IP peripheral takes cause 1026 and is marked bad; an unknown call id still reaches the CTI
// clients once.
TEST_F(CSTACallClearedTest, StatesCancelledAndUnknownCalls) {
    CallOn(ip, 801, "4001");
    Event(30, 801, "4001", 0, 22);
    Dispatch();
    EXPECT_TRUE(Traced("CSTACallClearedEvent - Invalid localConnectionInfo 0 specified."));
    EXPECT_TRUE(ending.log.empty());

    Event(30, 801, "4001", 6, 22);
    Dispatch();
    EXPECT_EQ(ending.log, std::vector<std::string>{"end 801 failed=1"});

    ending.log.clear();
    Call* cancelled = CallOn(ip, 802, "4002");
    Event(30, 802, "4002", -1, 5);
    Dispatch();
    EXPECT_EQ(ending.log, std::vector<std::string>{"cleared 802 cause=1026"});
    EXPECT_EQ(cancelled->GetBadCallTag(), 'Y');

    LnqSetTraceMask(0x40);
    const int sent = output.sent;
    Event(30, 899, "4999", -1, 22);
    Dispatch();
    EXPECT_EQ(output.sent, sent + 1);
    EXPECT_TRUE(
        Traced("CSTACallClearedEvent - Call not found for specified connection (CallID=899, Device=4999 "
               "DevType=Static) on Peripheral 30."));
}

// The VRU record as a VRU peripheral's QTF writes it into area 2.
struct VRURecord {
    uint8_t area[kPrivateArea2Size] = {};
    VRURecord() { InitPrivateData(area); }
    void Word(uint32_t value) {
        uint8_t bytes[4];
        platform::StoreU32(bytes, value);
        ASSERT_GE(AppendPrivateData(area, bytes, 4, sizeof area), 0);
    }
    void Text(const char* text) {
        std::vector<uint8_t> bytes((std::strlen(text) + 6) & ~size_t{3}, 0);
        platform::StoreU16(bytes.data(), static_cast<uint16_t>(std::strlen(text)));
        std::memcpy(bytes.data() + 2, text, std::strlen(text));
        ASSERT_GE(AppendPrivateData(area, bytes.data(), bytes.size(), sizeof area), 0);
    }
    void Full(uint32_t eccSize) {
        Word(20260101);
        Word(4242);
        Word(3);
        Word(77);
        Text("8005551212");
        for (int i = 1; i <= 10; ++i) Text(i == 1 ? "alpha" : i == 10 ? "omega" : "");
        Word(eccSize);
        Word(43);
        Word(9);
    }
};

// A VRU peripheral's call takes the final call data of the event: router call key with its sequence
// number, call type, dialed digits, peripheral call type, variables and ECC payload id; then it clears
// with the event's cause.
TEST_F(CSTACallClearedTest, VRUPrivateDataReachesTheCall) {
    Call* call = CallOn(vru, 901, "7001");
    VRURecord record;
    record.Full(0);
    Event(13, 901, "7001", -1, 22);
    std::memcpy(image.Area2(), record.area, sizeof record.area);
    Dispatch();
    EXPECT_EQ(ending.log, std::vector<std::string>{"cleared 901 cause=22"});
    EXPECT_EQ(call->GetRouterCallKey().dateOfCall, 20260101);
    EXPECT_EQ(call->GetRouterCallKey().callID, 4242);
    EXPECT_EQ(call->GetRouterCallKeySequenceNumber(), 3);
    EXPECT_EQ(call->GetCallTypeID(), 77);
    EXPECT_STREQ(call->GetDigitsDialed(), "8005551212");
    EXPECT_EQ(call->GetPeripheralCallType(), 43);
    EXPECT_STREQ(call->GetPeripheralVariable(0), "alpha");
    EXPECT_STREQ(call->GetPeripheralVariable(9), "omega");
    EXPECT_EQ(call->GetECCDataSize(), 0);
    EXPECT_EQ(call->GetECCPayloadID(), 9);
}

struct Reasons : CSTAReadReporter {
    std::vector<uint32_t> codes;
    void Refused(uint32_t code, const char*) override { codes.push_back(code); }
};

// The reader is bounded by the used length and refuses an ECC size outside 0 to 2000 before using it;
// a refused record leaves the call's data alone.
TEST_F(CSTACallClearedTest, VRURecordReaderRefusals) {
    const struct Case {
        const char* name;
        uint32_t eccSize;
        int cut;  // bytes taken off the used length
        uint32_t code;
    } cases[] = {
        {"whole", 0, 0, 0},
        {"ECC size above 2000", 2001, 0, kCSTAReadECCLength},
        {"negative ECC size", 0xFFFFFFFF, 0, kCSTAReadECCLength},
        {"ECC bytes past the used length", 2000, 0, kCSTAReadPrivateShort},
        {"payload id cut", 0, 4, kCSTAReadPrivateShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRURecord record;
        record.Full(c.eccSize);
        platform::StoreU16(record.area + kPrivateDataLengthOffset,
                           static_cast<uint16_t>(PrivateDataLength(record.area) - c.cut));
        VRUCallClearedData data;
        Reasons reasons;
        const bool read = ReadVRUCallClearedData(record.area, &data, &reasons);
        EXPECT_EQ(read, c.code == 0);
        EXPECT_EQ(reasons.codes, c.code == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.code});
        EXPECT_EQ(data.callTypeID, read ? 77 : -1);
    }
    Call* call = CallOn(vru, 902, "7002");
    VRURecord bad;
    bad.Full(2001);
    Event(13, 902, "7002", -1, 22);
    std::memcpy(image.Area2(), bad.area, sizeof bad.area);
    Dispatch();
    EXPECT_EQ(call->GetCallTypeID(), -1);
    EXPECT_EQ(ending.log, std::vector<std::string>{"cleared 902 cause=22"});
}

// Whether a cleared call waits for a network transfer, case by case.
TEST_F(CSTACallClearedTest, NetworkTransferDelay) {
    struct Case {
        const char* name;
        void (*prepare)(Call& cleared, Call& consult, Routing& routing);
        bool withConsult;
        int32_t result;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"network consult",
         [](Call&, Call& k, Routing&) { k.SetNetworkConsult(); },
         true,
         1,
         {"add 1001", "add 1002"}},
        {"network consult whose consult call fails",
         [](Call&, Call& k, Routing& r) {
             k.SetNetworkConsult();
             r.failFor = 1002;
         },
         true,
         0,
         {"add 1001", "add 1002", "remove 1001"}},
        {"blind consult",
         [](Call&, Call& k, Routing&) { k.SetBlindConsult(); },
         true,
         1,
         {"add 1001", "add 1002", "dummy 1002"}},
        {"blind consult already transferred",
         [](Call&, Call& k, Routing&) {
             k.SetBlindConsult();
             k.SetQtfTransferFiredForNBT(1);
         },
         true,
         0,
         {}},
        {"network consult itself whose transfer fired",
         [](Call& c, Call&, Routing&) {
             c.SetNetworkConsult();
             c.SetQtfTransferFiredForNCT(1);
         },
         false,
         0,
         {}},
        {"network consult itself",
         [](Call& c, Call&, Routing&) { c.SetNetworkConsult(); },
         false,
         1,
         {"add 1001"}},
        {"post-route without routed call but with a network id",
         [](Call& c, Call&, Routing&) {
             c.SetRoutePending();
             c.SetNetworkRCID(55);
         },
         false,
         1,
         {}},
        {"post-route without routed call or network id",
         [](Call& c, Call&, Routing&) { c.SetRoutePending(); },
         false,
         0,
         {}},
        {"post-route with its routed call",
         [](Call& c, Call&, Routing& r) {
             c.SetRoutePending();
             c.SetNetworkRCID(55);
             r.routedCrossRef = 12;
         },
         false,
         1,
         {"mark 1001"}},
        {"nothing to wait for", [](Call&, Call&, Routing&) {}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        routing = Routing();
        Call* cleared = CallOn(ip, 1001, "4001");
        Call* consult = CallOn(ip, 1002, "4002");
        if (c.withConsult) consult->SetConsultationOriginalCall(cleared);
        c.prepare(*cleared, *consult, routing);
        EXPECT_EQ(CSTANetworkTransferCallCleared(*ip, *cleared), c.result);
        EXPECT_EQ(routing.log, c.log);
        if (std::string(c.name) == "blind consult") {
            EXPECT_EQ(cleared->GetEventCause(), 1034);
            EXPECT_TRUE(consult->IsNBTPrimaryLegCleared());
        }
        if (c.result == 1 && std::string(c.name).find("network consult") == 0) {
            EXPECT_TRUE(cleared->IsNetworkOpInProgress());
        }
        for (Call* call : {cleared, consult}) {
            call->ClearConsultationLinks();
            ip->Calls().RemoveActiveCall(call);
            CallPool::Find(*ip)->Free(call);
        }
    }
    // The transfer-fired test looks at the call and its consultation original call.
    Call* original = CallOn(ip, 1101, "4001");
    Call* consult = CallOn(ip, 1102, "4002");
    consult->SetConsultationOriginalCall(original);
    EXPECT_FALSE(CSTAIsTransferFired(consult));
    original->SetDummyTransferFired(1);
    EXPECT_TRUE(CSTAIsTransferFired(consult));
    EXPECT_FALSE(CSTAIsTransferFired(nullptr));
}

}  // namespace

namespace {

struct Component : StdObject {
    Call* ivr = nullptr;
    Call* wlk = nullptr;
    bool deleted = false;
    std::string ani, dn, label;
    int32_t trTarget = -1;
};

struct Components : VRUComponents {
    static Component& Of(StdObjectBase& c) { return static_cast<Component&>(c); }
    Call* GetIVRCall(StdObjectBase& c) override { return Of(c).ivr; }
    Call* GetWLKCall(StdObjectBase& c) override { return Of(c).wlk; }
    std::string GetCallingNumber(StdObjectBase& c) override { return Of(c).ani; }
    std::string GetCalledNumber(StdObjectBase& c) override { return Of(c).dn; }
    std::string GetLabel(StdObjectBase& c) override { return Of(c).label; }
    int32_t GetTRPeripheralTargetID(StdObjectBase& c) override { return Of(c).trTarget; }
    void Delete(StdObjectBase& c) override { Of(c).deleted = true; }
    void UnlinkCall(StdObjectBase& c, Call& call) override {
        if (Of(c).ivr == &call) Of(c).ivr = nullptr;
        if (Of(c).wlk == &call) Of(c).wlk = nullptr;
    }
    bool LinksNoCall(StdObjectBase& c) override { return Of(c).ivr == nullptr && Of(c).wlk == nullptr; }
};

// In an IVR process (KQ client type 51) a VRU call that still awaits its call manager's call waits; one
// whose component is lingering is cleared and the component deleted; a non-returning one hands its context
// to the call manager's call and is cleared.
TEST_F(CSTACallClearedTest, VRUCallsOfAnIVRProcess) {
    Components components;
    SetVRUComponents(&components);
    struct Simulated : CallClearedEvents {
        std::vector<std::string> log;
        void SimulateCallClearedEvent(const Call& call, int32_t cause) override {
            log.push_back(std::to_string(call.GetCallID()) + " cause=" + std::to_string(cause));
        }
    } simulated;
    SetCallClearedEvents(&simulated);
    info->SetClientType(51);

    Call* waiting = CallOn(vru, 951, "7001");
    waiting->SetAwaitingWLKCall();
    Event(13, 951, "7001", -1, 22);
    Dispatch();
    EXPECT_TRUE(waiting->IsClearDelayed());
    EXPECT_TRUE(ending.log.empty());

    Call* lingering = CallOn(vru, 952, "7002");
    Component alone;
    alone.ivr = lingering;
    alone.ani = "4085550100";
    alone.dn = "8005551212";
    alone.label = "5551234";
    alone.trTarget = 150001;
    lingering->SetVRUComponent(&alone);
    info->PeekGlobalObject()->SetTraceSimplified(1);
    Event(13, 952, "7002", -1, 22);
    Dispatch();
    info->PeekGlobalObject()->SetTraceSimplified(0);
    EXPECT_EQ(ending.log, std::vector<std::string>{"cleared 952 cause=22"});
    EXPECT_TRUE(alone.deleted);
    // The trace names what the router gave the component.
    char lingeringText[200];
    std::snprintf(lingeringText, sizeof lingeringText,
                  "Deleting lingering VRUComponent:0x%x ANI:4085550100 DN:8005551212 Label:5551234 "
                  "TRPTID:150001",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&alone)));
    EXPECT_TRUE(Traced(lingeringText));

    ending.log.clear();
    Call* ivr = CallOn(vru, 953, "7003");
    Call* wlk = CallOn(ip, 954, "4001");
    Component linked;
    linked.ivr = ivr;
    linked.wlk = wlk;
    ivr->SetVRUComponent(&linked);
    wlk->SetVRUComponent(&linked);
    ivr->SetCallTypeID(88);
    Event(13, 953, "7003", -1, 22);
    Dispatch();
    EXPECT_EQ(wlk->GetCallTypeID(), 88);
    EXPECT_TRUE(ivr->IsWLKCallIdentified());
    ASSERT_FALSE(ending.log.empty());
    EXPECT_EQ(ending.log.front(), "cleared 953 cause=-1");  // its simulated clearing: no rule applies
    EXPECT_TRUE(linked.deleted);
    // Only the non-returning call tells the CTI clients with a made-up call-cleared event.
    EXPECT_EQ(simulated.log, std::vector<std::string>{"953 cause=-1"});
    info->SetClientType(0);
    SetVRUComponents(nullptr);
    SetCallClearedEvents(nullptr);
}

// A call manager's call still at an IVR (it has a VRU component) waits for the IVR to hand its context
// over: the clearing is delayed, the VXRT service type is reset and nothing is cleared yet; without a
// component the call is cleared at once.
TEST_F(CSTACallClearedTest, ACallAtAnIVRDelaysItsClearing) {
    Peripheral* gateway = AddPeripheral(51, 51);
    Component component;
    Call* atIVR = CallOn(gateway, 961, "4001");
    component.wlk = atIVR;
    atIVR->SetVRUComponent(&component);
    atIVR->SetVXRTServiceType(3);
    Event(51, 961, "4001", -1, 22);
    Dispatch();
    EXPECT_TRUE(atIVR->IsClearDelayed());
    EXPECT_EQ(atIVR->GetVXRTServiceType(), 0);
    EXPECT_TRUE(ending.log.empty());

    Call* plain = CallOn(gateway, 962, "4002");
    plain->SetVXRTServiceType(3);
    Event(51, 962, "4002", -1, 22);
    Dispatch();
    EXPECT_FALSE(plain->IsClearDelayed());
    EXPECT_EQ(plain->GetVXRTServiceType(), 3);
    EXPECT_EQ(ending.log, std::vector<std::string>{"cleared 962 cause=22"});
    atIVR->ClearVRUComponent();
}

}  // namespace

}  // namespace csta_call_cleared_test
