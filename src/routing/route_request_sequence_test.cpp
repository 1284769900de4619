// The router call key sequence number of a route request built from a call: the larger of the call's and the
// controller's key object's numbers, and for a call still ringing on an IP peripheral (a ring-no-answer
// requery) the key's next number, which the call keeps as its RONA number and whose reference it gives back
// when it is reset.
#include "routing/route_request_sequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_router_call_keys.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "routing/routing_call_services.h"
#include "routing/routing_test_fixture.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace route_request_sequence_test {

namespace {

using namespace routing_test_fixture;
namespace nc = vxrt::new_call;

constexpr int32_t kDay = 150001;
constexpr int32_t kRouterCallID = 77;
constexpr uint64_t kNow = 1000000000ull;

// Routing test with the controller's global object and control block (its router call key table).
class RouteRequestSequenceTest : public RoutingTest {
  protected:
    void SetUp() override {
        RoutingTest::SetUp();
        GlobalInformation* info = GetGlobalInformation();
        ownObject = info->PeekGlobalObject() == nullptr;
        if (ownObject) info->CreateGlobalObject();
        info->SetCurrentTime(kNow, 0);
        info->CreateQVOCtrlBlock();
        keys = info->PeekQVOCtrlBlock();
    }
    void TearDown() override {
        SetCallRouterCallKeys(nullptr);
        SetCallListServices(nullptr);
        // The calls go before the control block, whose key table they release into.
        if (peripheral) {
            CallPool* pool = CallPool::FindOrCreate(*peripheral);
            for (int32_t i = pool->GetNumCallsInUse() - 1; i >= 0; --i)
                GetCallEnding().EndCall(*pool->GetCallInUse(i), 0, 0);
        }
        GetGlobalInformation()->DestroyQVOCtrlBlock();
        if (ownObject) GetGlobalInformation()->DestroyGlobalObject();
        env.settings.TVLFlavour = true;
        RoutingTest::TearDown();
    }
    Call* NewCall(int32_t callID, int32_t state, int32_t sequence) {
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(callID);
        call->SetRouterCallKey({kDay, kRouterCallID}, sequence);
        call->SetState(state);
        return call;
    }
    RouterCallKeyObj* Key() { return router_call_keys::Find(*keys, kDay, kRouterCallID); }

    bool ownObject = false;
    QVOCtrlBlock* keys = nullptr;
};

TEST_F(RouteRequestSequenceTest, TheLargerNumberAndTheKeysNextNumberForARequeriedRingingCall) {
    const struct Case {
        const char* name;
        int32_t clientType;
        int32_t state;
        int32_t callSequence;
        int32_t keySequence;  // -1: the controller has no object for the key
        int32_t expected;
        int32_t keyAfter;      // the object's number afterwards
        int32_t references;    // the object's references afterwards
        int32_t ronaSequence;  // the call's RONA number afterwards
    } cases[] = {
        {"no key object", 30, CS_CONNECT, 2, -1, 2, -1, 0, 0},
        {"no number at all", 30, CS_CONNECT, 0, -1, 1, -1, 0, 0},
        {"the key is ahead", 30, CS_CONNECT, 1, 3, 3, 3, 0, 0},
        {"the call is ahead", 30, CS_CONNECT, 5, 3, 5, 3, 0, 0},
        {"a key without a number", 30, CS_ALERTING, 2, 0, 2, 0, 0, 0},
        {"ringing on an IP peripheral", 30, CS_ALERTING, 1, 3, 4, 4, 1, 4},
        {"ringing behind the call", 51, CS_ALERTING, 6, 3, 4, 4, 1, 4},
        {"ringing at a call manager 52", 52, CS_ALERTING, 1, 3, 4, 4, 1, 4},
        {"ringing at a call manager 54", 54, CS_ALERTING, 1, 3, 4, 4, 1, 4},
        {"ringing on an IVR", 13, CS_ALERTING, 1, 3, 3, 3, 0, 0},
        {"ringing on a TDM switch", 12, CS_ALERTING, 1, 3, 3, 3, 0, 0},
    };
    int32_t callID = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router_call_keys::RemoveAll(*keys);
        if (c.keySequence >= 0) router_call_keys::Add(*keys, kDay, kRouterCallID, c.keySequence, 30, kNow);
        Call* call = NewCall(++callID, c.state, c.callSequence);
        EXPECT_EQ(RouteRequestSequenceNumber(*call, c.clientType), c.expected);
        EXPECT_EQ(call->GetRONARouterCallKeySequenceNumber(), c.ronaSequence);
        EXPECT_EQ(call->GetRouterCallKeySequenceNumber(), c.callSequence);  // the call's own stays
        RouterCallKeyObj* key = Key();
        ASSERT_EQ(key != nullptr, c.keyAfter >= 0);
        if (key == nullptr) continue;
        EXPECT_EQ(key->m_SequenceNumber, c.keyAfter);
        EXPECT_EQ(key->m_ObjReferences, c.references);
    }
}

// Two requeries of one ringing call take two numbers; the call keeps the last as its RONA number.
TEST_F(RouteRequestSequenceTest, EachRequeryTakesTheNextNumber) {
    router_call_keys::Add(*keys, kDay, kRouterCallID, 1, 30, kNow);
    Call* call = NewCall(12, CS_ALERTING, 1);
    EXPECT_EQ(RouteRequestSequenceNumber(*call, 30), 2);
    EXPECT_EQ(RouteRequestSequenceNumber(*call, 30), 3);
    EXPECT_EQ(call->GetRONARouterCallKeySequenceNumber(), 3);
    EXPECT_EQ(Key()->m_ObjReferences, 2);
}

// The QTF's route request for a call ringing at an agent of an IP peripheral (client type 30) reaches the
// router as a RONA requery with the key's next number; one for a connected call carries the larger number
// and takes no reference. The call gives its reference back when it is reset, and the key object then
// goes.
TEST_F(RouteRequestSequenceTest, ARequeryOfARingingCallCarriesTheKeysNextNumberToTheRouter) {
    InstallRoutingCallServices();
    env.settings.TVLFlavour = true;
    ASSERT_NO_FATAL_FAILURE(MakePeripheral(30));
    Routing().FollowConfiguration();
    EnableRouting();
    router_call_keys::Add(*keys, kDay, kRouterCallID, 3, 30, kNow);
    const struct {
        int32_t state;
        int32_t sequence;
        int32_t operationType;
        int32_t references;
    } cases[] = {{CS_CONNECT, 3, kOpClassic, 0}, {CS_ALERTING, 4, kOpRona, 1}};
    int32_t xref = 900;
    RouteRequest(++xref);  // makes the routed call
    auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCall(12));
    ASSERT_NE(call, nullptr);
    call->SetRouterCallKey({kDay, kRouterCallID}, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        call->SetState(c.state);
        router.clear();
        RouteRequest(++xref);
        ASSERT_EQ(Count(vxrt::NEW_CALL), 1u);
        std::vector<uint8_t> internal = Decode(router.back().bytes);
        vxrt::VXRTMSGNewCall newCall(internal.data());
        EXPECT_EQ(newCall.GetInt(nc::RtrDate), kDay);
        EXPECT_EQ(newCall.GetInt(nc::RtrCID), kRouterCallID);
        EXPECT_EQ(newCall.GetInt(nc::RCKSeqNo), c.sequence);
        EXPECT_EQ(newCall.GetInt(nc::OperationType), c.operationType);
        ASSERT_NE(Key(), nullptr);
        EXPECT_EQ(Key()->m_ObjReferences, c.references);
    }
    EXPECT_EQ(call->GetRONARouterCallKeySequenceNumber(), 4);
    GetCallEnding().EndCall(*call, 0, 0);
    EXPECT_EQ(Key(), nullptr);
    EXPECT_EQ(keys->NumRouterCallKeys(), 0);
}

// A call that shares its key with another reference leaves the key to it when reset.
TEST_F(RouteRequestSequenceTest, AResetCallLeavesAKeyOthersStillReferTo) {
    InstallRoutingCallServices();
    router_call_keys::GetNextSequence(*keys, kDay, kRouterCallID, 30, kNow);  // a task's reference
    Call* call = NewCall(12, CS_ALERTING, 1);
    EXPECT_EQ(RouteRequestSequenceNumber(*call, 30), 2);
    ASSERT_TRUE(CallPool::FindOrCreate(*peripheral)->Free(call));
    ASSERT_NE(Key(), nullptr);
    EXPECT_EQ(Key()->m_ObjReferences, 1);
    EXPECT_EQ(Key()->m_SequenceNumber, 2);
}

}  // namespace

}  // namespace route_request_sequence_test
