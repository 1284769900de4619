// The made-up transferred event of a network blind transfer: its image byte by byte, the routed call found
// by the call's additional data or else by its own cross-reference id, nothing made without a CTI server, the
// flags and routed calls it leaves, and the waiting transfer request it answers (another request is left).
#include "events/call_periphery/dummy_transferred.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/call_road/csta_test_support.h"
#include "events/third_party/tp_test_support.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/routing/routed_call.h"
#include "model/peripheral/routing/routing_client.h"
#include "platform/byte_order.h"

namespace dummy_transferred_test_local {

using call_test::CallModelTest;

int32_t I32(const uint8_t* at) {
    return static_cast<int32_t>(platform::LoadU32(at));
}

std::string Text(const uint8_t* at) {
    return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), 64));
}

TEST(DummyTransferredImageTest, MatchesItsGoldenLayout) {
    CSTAImage image{};
    const CSTAConnectionRecord primary = CallModelTest::Connection(601, "trunk-9", 1);
    const CSTAConnectionRecord secondary = CallModelTest::Connection(600, "4002", 0);
    ASSERT_TRUE(BuildDummyTransferredImage(5, primary, &secondary, "SEP0001", &image));
    EXPECT_EQ(image.PeripheralID(), 5);
    EXPECT_EQ(image.EventClass(), 4);
    EXPECT_EQ(image.EventType(), 67);
    const uint8_t* body = image.Fixed();
    EXPECT_EQ(I32(body + 0), 601);
    EXPECT_EQ(Text(body + 4), "trunk-9");
    EXPECT_EQ(I32(body + 68), 1);
    EXPECT_EQ(I32(body + 72), 600);
    EXPECT_EQ(Text(body + 76), "4002");
    // Transferring device: the instrument, static, provided; transferred device: empty, not known.
    EXPECT_EQ(Text(body + 144), "SEP0001");
    EXPECT_EQ(I32(body + 208), 0);
    EXPECT_EQ(I32(body + 212), 0);
    EXPECT_EQ(Text(body + 216), "");
    EXPECT_EQ(I32(body + 280), 0);
    EXPECT_EQ(I32(body + 284), kDeviceIDNotKnown);
    // One list entry at offset 0 of area 2, localConnectionInfo -1, cause 32.
    EXPECT_EQ(I32(body + 288), 1);
    EXPECT_EQ(I32(body + 292), 0);
    EXPECT_EQ(I32(body + 296), -1);
    EXPECT_EQ(I32(body + 300), 32);
    ASSERT_EQ(PrivateDataLength(image.Area2()), kConnectionListEntrySize);
    std::vector<uint8_t> entry(kConnectionListEntrySize, 0);
    platform::StoreU32(entry.data(), 0xFFFFFFFFu);  // party call id -1, empty device of type 0
    platform::StoreU32(entry.data() + 72 + 68, static_cast<uint32_t>(kDeviceIDNotKnown));
    const uint8_t* data = PrivateDataAt(image.Area2(), 0);
    EXPECT_EQ(std::vector<uint8_t>(data, data + kConnectionListEntrySize), entry);

    // Without a secondary call or an instrument: the empty connection and a device not known.
    ASSERT_TRUE(BuildDummyTransferredImage(5, primary, nullptr, nullptr, &image));
    EXPECT_EQ(I32(body + 72), -1);
    EXPECT_EQ(Text(body + 76), "");
    EXPECT_EQ(I32(body + 140), 0);
    EXPECT_EQ(I32(body + 212), kDeviceIDNotKnown);
}

class DummyTransferredTest : public csta_test::TwoAgentCallHandlersTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetUpHandlers(targets);
        SetTPInvocationMap(&map);
    }
    void TearDown() override {
        SetTPInvocationMap(nullptr);
        SetDummyTransferConfirmsInvocations(true);
        TwoAgentCallHandlersTest::TearDown();
    }
    // The consultation call (id 10 * xref + 2) of a blind consult and its original call (10 * xref); the
    // consultation's routed call (for the network's connection 601 "trunk-9") is filed under `xref`.
    Call* Consult(int32_t xref) {
        Call* original = NewActiveCall(10 * xref);
        const CSTAConnectionRecord originalSource = Connection(10 * xref, "4002");
        original->SetSourceConnection(&originalSource, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        Call* consult = NewActiveCall(10 * xref + 2);
        const CSTAConnectionRecord source = Connection(10 * xref + 2, "4001");
        consult->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        consult->SetBlindConsult();
        consult->SetConsultationOriginalCall(original);
        RoutedConnection connection;
        connection.callID = 601;
        connection.deviceID = "trunk-9";
        connection.deviceIDType = 1;
        EXPECT_NE(peripheral->RoutingClientOf().AddRoutedCall(xref, &connection, -1, true), nullptr);
        return consult;
    }
    TerminationTargets targets;
    tp_test::FakeInvocationMap map;
};

// A call whose routed call is found only by its own cross-reference id still gets its event; the flags are
// set on it and on its original call and the routed call leaves the routing client.
TEST_F(DummyTransferredTest, TheRoutedCallOfTheCallsOwnCrossReferenceIdServesToo) {
    Call* consult = Consult(77);
    consult->SetKQActiveCallAdditionalData(12345);  // no routed call of the network's id
    consult->SetRoutedCallObjXRefID(77);
    SendDummyTransferredEvent(*peripheral, consult);
    ASSERT_EQ(output.messages.size(), 1u);
    const std::vector<uint8_t>& message = output.messages.back();
    // Connection call id -1, four arguments -1, 3, -1, -1.
    EXPECT_EQ(I32(message.data() + 8), -1);
    EXPECT_EQ(
        std::vector<int32_t>({I32(message.data() + 32), I32(message.data() + 36), I32(message.data() + 40),
                              I32(message.data() + 44), I32(message.data() + 48)}),
        (std::vector<int32_t>{-1, 3, -1, -1, -1}));
    EXPECT_TRUE(consult->IsDummyTransferFired());
    EXPECT_TRUE(consult->GetConsultationOriginalCall()->IsDummyTransferFired());
    EXPECT_TRUE(consult->IsNBTPrimaryLegCleared());
    EXPECT_EQ(peripheral->RoutingClientOf().FindRoutedCall(77), nullptr);
}

TEST_F(DummyTransferredTest, NothingIsMadeWithoutACTIServerOrARoutedCallWithAConnection) {
    Call* consult = Consult(78);
    consult->SetKQActiveCallAdditionalData(78);
    block->SetNumCTIServers(0);
    SendDummyTransferredEvent(*peripheral, consult);
    EXPECT_TRUE(output.messages.empty());
    EXPECT_FALSE(consult->IsDummyTransferFired());
    EXPECT_NE(peripheral->RoutingClientOf().FindRoutedCall(78), nullptr);

    block->SetNumCTIServers(1);
    // A routed call without a connection, and no call at all.
    ASSERT_NE(peripheral->RoutingClientOf().AddRoutedCall(79, nullptr, -1, true), nullptr);
    consult->SetKQActiveCallAdditionalData(79);
    SendDummyTransferredEvent(*peripheral, consult);
    SendDummyTransferredEvent(*peripheral, nullptr);
    EXPECT_TRUE(output.messages.empty());
    EXPECT_FALSE(consult->IsDummyTransferFired());
}

// A CTI client's transfer request filed under the target call's router call key is answered and removed; a
// waiting request of another type is left pending.
TEST_F(DummyTransferredTest, AWaitingTransferRequestIsAnsweredAndAnotherOneIsLeft) {
    const RouterCallKey key{150001, 42};
    Call* consult = Consult(80);
    consult->SetKQActiveCallAdditionalData(80);
    consult->GetConsultationOriginalCall()->SetRouterCallKey(key, 1);
    TPCSTAConsultationCallMsg other(5, 0x100, 0x200);
    map.AddInvocationByCTIInvokeID(*peripheral, other, "app-1", TPInvokeSource::kCTIClient)
        ->SetPLQCallID(key);
    SendDummyTransferredEvent(*peripheral, consult);
    EXPECT_EQ(map.invocations.size(), 1u);

    map.invocations.clear();
    Call* second = Consult(81);
    second->SetKQActiveCallAdditionalData(81);
    second->GetConsultationOriginalCall()->SetRouterCallKey(key, 1);
    TPCSTATransferCallMsg transfer(5, 0x101, 0x201);
    map.AddInvocationByCTIInvokeID(*peripheral, transfer, "app-1", TPInvokeSource::kCTIClient)
        ->SetPLQCallID(key);
    SendDummyTransferredEvent(*peripheral, second);
    EXPECT_TRUE(map.invocations.empty());

    // Only the TVL form answers it.
    SetDummyTransferConfirmsInvocations(false);
    Call* third = Consult(82);
    third->SetKQActiveCallAdditionalData(82);
    third->GetConsultationOriginalCall()->SetRouterCallKey(key, 1);
    TPCSTATransferCallMsg again(5, 0x102, 0x202);
    map.AddInvocationByCTIInvokeID(*peripheral, again, "app-1", TPInvokeSource::kCTIClient)
        ->SetPLQCallID(key);
    SendDummyTransferredEvent(*peripheral, third);
    EXPECT_EQ(map.invocations.size(), 1u);
}

}  // namespace dummy_transferred_test_local
