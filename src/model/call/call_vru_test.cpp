// A call's VRU component and the IVR context: linking and unlinking a component, a new call id re-keying
// it, and the amalgamation of an IVR call with the call manager's call (trunk, call type, queue time, call
// data), with a call-manager call the component still linked made a ghost or cleared.
#include "model/call/call_vru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_object.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"

namespace {

using call_test::CallModelTest;
constexpr uint64_t kSecond = 10'000'000ull;

struct Component : StdObject {
    Call* ivr = nullptr;
    Call* wlk = nullptr;
    bool deleted = false;
};

struct Components : VRUComponents {
    std::vector<std::string> log;
    static Component& Of(StdObjectBase& c) { return static_cast<Component&>(c); }
    Call* GetIVRCall(StdObjectBase& c) override { return Of(c).ivr; }
    Call* GetWLKCall(StdObjectBase& c) override { return Of(c).wlk; }
    void Delete(StdObjectBase& c) override { Of(c).deleted = true; }
    void UnlinkCall(StdObjectBase& c, Call& call) override {
        if (Of(c).ivr == &call) Of(c).ivr = nullptr;
        if (Of(c).wlk == &call) Of(c).wlk = nullptr;
    }
    bool LinksNoCall(StdObjectBase& c) override { return Of(c).ivr == nullptr && Of(c).wlk == nullptr; }
    void ReKey(StdObjectBase&, Call& call, int32_t oldID) override {
        log.push_back("rekey " + std::to_string(oldID) + "->" + std::to_string(call.GetCallID()));
    }
};

struct Ending : CallEnding {
    std::vector<int32_t> cleared;
    void Cleared(Call& call, int32_t) override { cleared.push_back(call.GetCallID()); }
};

class CallVRUTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetVRUComponents(&components);
        SetCallEnding(&ending);
        info->GetGlobalObject()->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        SetVRUComponents(nullptr);
        SetCallEnding(nullptr);
        CallModelTest::TearDown();
    }
    Components components;
    Ending ending;
};

TEST_F(CallVRUTest, LinkingAndNewCallIDs) {
    Call* call = NewActiveCall(100);
    call->SetVRUComponent(nullptr);  // none on a call without one: nothing changes
    EXPECT_FALSE(call->HasVRUComponent());

    Component v;
    Call* other = NewActiveCall(101);
    other->SetVRUComponent(&v);
    v.wlk = other;
    call->SetVRUComponent(&v);  // the component's other call lets it go
    EXPECT_EQ(call->GetVRUComponent(), &v);
    EXPECT_FALSE(other->HasVRUComponent());

    Component w;
    call->SetVRUComponent(&w);  // a lingering component is deleted
    EXPECT_TRUE(v.deleted);
    call->SetVRUComponent(nullptr);
    EXPECT_FALSE(call->HasVRUComponent());
    EXPECT_FALSE(w.deleted);

    // A new call id: the call is found under it; a destination without a call id keeps -1; on an IP
    // peripheral the component re-keys the call.
    const CSTAConnectionRecord source = Connection(100, "5551234");
    call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    call->AssignNewCallID(200, 1);
    EXPECT_EQ(peripheral->Calls().FindCall(200), call);
    EXPECT_EQ(peripheral->Calls().FindCall(100), nullptr);
    EXPECT_EQ(call->GetSourceConnection().GetCallID(), 200);
    EXPECT_EQ(call->GetDestinationConnection().GetCallID(), -1);
    Peripheral* ip = AddPeripheral(51, 51);
    Call* ipCall = NewActiveCall(300, ip);
    ipCall->SetVRUComponent(&w);
    ipCall->AssignNewCallID(301, 0);
    EXPECT_EQ(components.log, std::vector<std::string>{"rekey 300->301"});
}

// The call manager's call takes the IVR call's context; the IVR call's component goes, and a call-manager
// call it still linked is cleared, or made a ghost when it waits for the IVR transfer in a conference.
TEST_F(CallVRUTest, TransferIVRContext) {
    for (bool ghost : {false, true}) {
        SCOPED_TRACE(ghost ? "ghost" : "cleared");
        ending.cleared.clear();
        info->GetGlobalObject()->SetCurrentTime(kStart, 0);
        const int32_t base = ghost ? 500 : 400;
        Call* wlk = NewActiveCall(base);
        Call* ivr = NewActiveCall(base + 1);
        Call* old = NewActiveCall(base + 2);
        Component v;
        v.ivr = ivr;
        v.wlk = old;
        ivr->SetVRUComponent(&v);
        old->SetVRUComponent(&v);
        Call* controller = nullptr;
        if (ghost) {
            controller = NewActiveCall(base + 3);
            controller->SetFlag(CallFlag::ConferenceControllerCall);
            ASSERT_NE(controller->AddConferenceParty(Connection(base + 3, "4001"), old, 0), nullptr);
            old->SetFlag(CallFlag::AwaitingIVRXfer);
        }
        ivr->SetTrunkGroupID(9);
        ivr->SetCallTypeID(77);
        ivr->SetDigitsDialed("8005551212", 0);
        ivr->SetCallerEnteredDigits("1234");
        ivr->SetFlag(CallFlag::AwaitingWLKCall);
        ivr->SetCallStateNow(CS_QUEUED);
        info->GetGlobalObject()->SetCurrentTime(kStart + 6 * kSecond, 0);
        wlk->SetFlag(CallFlag::AwaitingIVRXfer);

        wlk->TransferIVRContext(ivr, 1, 1);

        EXPECT_EQ(wlk->GetTrunkGroupID(), 9);
        EXPECT_EQ(wlk->GetCallTypeID(), 77);
        EXPECT_STREQ(wlk->GetDigitsDialed(), "8005551212");
        EXPECT_STREQ(wlk->GetCallerEnteredDigits(), "1234");
        EXPECT_EQ(wlk->GetQueueTime(), 6 * kSecond);
        EXPECT_TRUE(wlk->IsFlag(CallFlag::TrunkAssigned));
        EXPECT_FALSE(wlk->IsFlag(CallFlag::AwaitingIVRXfer));
        EXPECT_TRUE(ivr->IsFlag(CallFlag::WLKCallIdentified));
        EXPECT_FALSE(ivr->IsFlag(CallFlag::AwaitingWLKCall));
        EXPECT_FALSE(ivr->HasVRUComponent());
        EXPECT_FALSE(old->HasVRUComponent());
        EXPECT_TRUE(v.deleted);
        EXPECT_TRUE(wlk->IsFlag(CallFlag::UpdateBlockInEffect));
        if (ghost) {
            EXPECT_TRUE(ending.cleared.empty());
            EXPECT_TRUE(controller->IsFlag(CallFlag::HasGhostAppearance));
            EXPECT_FALSE(old->IsFlag(CallFlag::TerminationCall));
        } else {
            EXPECT_EQ(ending.cleared, std::vector<int32_t>{base + 2});
            EXPECT_EQ(old->GetCallTypeID(), -1);
        }
    }
}

}  // namespace
