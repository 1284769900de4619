#include "events/third_party/network_call_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "messages/central/vxrt/vxrt_msg.h"
#include "model/call/call_test_support.h"
#include "platform/hex_text.h"

namespace network_call_requests_test_local {

using call_test::CallModelTest;

// The router's identifiers of call 0x101 (A) and call 0x202 (B) as 36-byte records, and the node's
// identifier of each for invoke id 0xF0000005 (controller 0x31, routing client 42).
constexpr const char* kNetworkA =
    "0300040005000600110000001200000013000000140000001500000001020304"
    "05060708";
constexpr const char* kNetworkB =
    "070008000900"
    "0a00"
    "210000002200000023000000240000002500000011121314"
    "15161718";
constexpr const char* kNodeA =
    "31002a00000000000101000000000000"
    "2a000000050000f0000000000102030405060708";
constexpr const char* kNodeB =
    "31002a00000000000202000000000000"
    "2a000000050000f0000000001112131415161718";
const std::string kZero(72, '0');
constexpr int32_t kInvokeID = static_cast<int32_t>(0xF0000005u);

class NetworkCallRequestsTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        block->SetPhysicalControllerID(0x31);
        peripheral->RCState().m_RCServiceRoutingClientID = 42;
        a = NewActiveCall(0x101);
        b = NewActiveCall(0x202);
        a->TakeRouterData(Network(3, 0x11, 1));
        b->TakeRouterData(Network(7, 0x21, 0x11));
    }
    // The router's data of a call: pcid, rcid pcid+1, remote pcid+2 and pcid+3, dialogue ids from `did`
    // on, and the CCID bytes from `ccid` on.
    static PreCallRouterData Network(int32_t pcid, int32_t did, uint8_t ccid) {
        PreCallRouterData data;
        data.physicalControllerID = pcid;
        data.routingClientID = pcid + 1;
        data.remotePhysicalControllerID = pcid + 2;
        data.remoteRoutingClientID = pcid + 3;
        data.dialogID = did;
        data.remoteDialogID = did + 1;
        data.groupDeliveryKey = did + 2;
        data.data = did + 3;
        data.routerPrivateData = did + 4;
        for (uint8_t i = 0; i < 8; ++i) data.ccid[i] = static_cast<uint8_t>(ccid + i);
        return data;
    }
    static std::string Body(const vxrt::VXRTBaseMSG& msg) {
        std::vector<uint8_t> body(static_cast<size_t>(msg.GetFixedLength()));
        msg.CopyBody(body.data());
        return platform::HexText(body);
    }
    Call* a = nullptr;
    Call* b = nullptr;
};

// The consultative transfer of active call A and held call B, byte for byte: routing client, controller,
// A's network identifier, B's, the node's identifier of B, and no operation flags.
TEST_F(NetworkCallRequestsTest, ConsultativeTransferGoldenBody) {
    const auto msg =
        BuildNetworkCallRequest(NetworkCallRequest::kConsultativeTransfer, *peripheral, a, b, kInvokeID);
    EXPECT_EQ(msg->GetType(), 47);
    EXPECT_EQ(msg->GetRevision(), 0x1261);
    EXPECT_EQ(msg->GetFixedLength(), 120);
    EXPECT_EQ(Body(*msg), std::string("2a000000") + "31000000" + kNetworkA + kNetworkB + kNodeB + "00000000");
}

// Which call fills which record, per request; a missing call gives zeros.
TEST_F(NetworkCallRequestsTest, EachRequestNamesItsCalls) {
    Call* consult = NewActiveCall(0x303);
    const struct {
        NetworkCallRequest kind;
        int32_t type;
        bool missingActive, missingHeld, activeConsults;
        std::string at8, at44, kq;
    } cases[] = {
        {NetworkCallRequest::kAlternate, 41, false, false, false, kNetworkA, kNetworkB, kNodeA},
        {NetworkCallRequest::kAlternate, 41, true, false, false, kZero, kNetworkB, kZero},
        {NetworkCallRequest::kReconnect, 44, false, false, false, kNetworkB, kNetworkA, kNodeB},
        {NetworkCallRequest::kReconnect, 44, false, true, false, kZero, kNetworkA, kZero},
        {NetworkCallRequest::kConsultativeTransfer, 47, false, true, false, kNetworkA, kZero, kZero},
        {NetworkCallRequest::kConference, 49, false, false, false, kNetworkA, kNetworkB, kNodeB},
        {NetworkCallRequest::kConference, 49, false, false, true, kNetworkB, kNetworkA, kNodeA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.activeConsults) consult->SetConsultationOriginalCall(a);
        const auto msg = BuildNetworkCallRequest(c.kind, *peripheral, c.missingActive ? nullptr : a,
                                                 c.missingHeld ? nullptr : b, kInvokeID);
        consult->ClearConsultationLinks();
        EXPECT_EQ(msg->GetType(), c.type);
        const std::string body = Body(*msg);
        EXPECT_EQ(body.substr(2 * 8, 72), c.at8);
        EXPECT_EQ(body.substr(2 * 44, 72), c.at44);
        EXPECT_EQ(body.substr(2 * 80, 72), c.kq);
        EXPECT_EQ(body.substr(2 * 116), "00000000");
    }
}

// The reconnect's text labels each network identifier by its call: the active call's (at offset 44) as
// JVNActiveCallID, the held call's (at offset 8) as JVNHeldCallID.
TEST_F(NetworkCallRequestsTest, ReconnectPrintsEachCallUnderItsLabel) {
    const auto msg = BuildNetworkCallRequest(NetworkCallRequest::kReconnect, *peripheral, a, b, kInvokeID);
    std::string text;
    msg->Print(text);
    EXPECT_EQ(text,
              "RECONNECT_CALL_REQ_IND  RCID=42 PID=49"
              " KQCallID={PCID=49,RCID=42,Remote=0,0,DID=0x202,RemDID=0x0,Grp=42,Data=-268435451,RtrData=0,"
              "CCID=x14131211/x18171615}"
              " JVNActiveCallID={PCID=3,RCID=4,Remote=5,6,DID=0x11,RemDID=0x12,Grp=19,Data=20,RtrData=21,"
              "CCID=x04030201/x08070605}"
              " JVNHeldCallID={PCID=7,RCID=8,Remote=9,10,DID=0x21,RemDID=0x22,Grp=35,Data=36,RtrData=37,"
              "CCID=x14131211/x18171615}"
              " OperationFlags=0");
}

// The request goes to the router, and is traced only with a display switch on; a missing node identifier
// prints as {N/A}.
TEST_F(NetworkCallRequestsTest, SentToTheRouterAndTraced) {
    struct Router : NetworkCallRequestSender {
        std::vector<std::string> sent;
        void SendToRouter(const vxrt::VXRTBaseMSG& msg) override {
            std::string text;
            msg.Print(text);
            sent.push_back(text);
        }
    } router;
    SetNetworkCallRequestSender(&router);
    SendNetworkCallRequest(NetworkCallRequest::kAlternate, *peripheral, nullptr, b, kInvokeID);
    ASSERT_EQ(router.sent.size(), 1u);
    EXPECT_EQ(router.sent[0].rfind(
                  "ALTERNATE_CALL_REQ_IND  RCID=42 PID=49 KQCallID={N/A} JVNActiveCallID={N/A}", 0),
              0u)
        << router.sent[0];
    EXPECT_EQ(TraceCount("ALTERNATE_CALL_REQ_IND"), 0);
    GetGlobalInformation()->PeekGlobalObject()->SetDisplayRouteMsg(1);
    SendNetworkCallRequest(NetworkCallRequest::kAlternate, *peripheral, a, b, kInvokeID);
    GetGlobalInformation()->PeekGlobalObject()->SetDisplayRouteMsg(0);
    ASSERT_EQ(router.sent.size(), 2u);
    EXPECT_EQ(TraceCount(router.sent[1]), 1);
    SetNetworkCallRequestSender(nullptr);
}

}  // namespace network_call_requests_test_local
