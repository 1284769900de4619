// A call's VRU component and the IVR context: linking and unlinking a component, a new call id re-keying
// it, and the amalgamation of an IVR call with the call manager's call (trunk, call type, queue time, call
// data), with a call-manager call the component still linked made a ghost or cleared.
#include "model/call/seams/call_vru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/global_object.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"

namespace call_vru_test_local {

using call_test::CallModelTest;
using peripheral_test::kSecond;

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

struct Notices : CallCtiNotices {
    std::vector<std::string> log;
    void SendCallCreated(Call& call, int32_t reason) override {
        log.push_back("created " + std::to_string(call.GetCallID()) + " " + std::to_string(reason));
    }
    void SendCallDataUpdate(Call& call, int32_t reason, int32_t force) override {
        log.push_back("update " + std::to_string(call.GetCallID()) + " " + std::to_string(reason) + " " +
                      std::to_string(force));
    }
};

struct Dialogues : VXRTDialogues {
    std::vector<int32_t> deleted;
    void DeleteDialogID(int32_t dialogID) override { deleted.push_back(dialogID); }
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
        SetCallCtiNotices(&notices);
        SetVXRTDialogues(&dialogues);
        info->GetGlobalObject()->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        SetCallCtiNotices(nullptr);
        SetVXRTDialogues(nullptr);
        SetVRUComponents(nullptr);
        SetCallEnding(nullptr);
        CallModelTest::TearDown();
    }
    Components components;
    Ending ending;
    Notices notices;
    Dialogues dialogues;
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
            controller->SetConferenceControllerCall();
            ASSERT_NE(controller->AddConferenceParty(Connection(base + 3, "4001"), old, 0), nullptr);
            old->SetAwaitingIVRXfer();
        }
        ivr->SetTrunkGroupID(9);
        ivr->SetCallTypeID(77);
        ivr->SetDigitsDialed("8005551212", 0);
        ivr->SetCallerEnteredDigits("1234");
        ivr->SetAwaitingWLKCall();
        ivr->SetCallStateNow(CS_QUEUED);
        info->GetGlobalObject()->SetCurrentTime(kStart + 6 * kSecond, 0);
        wlk->SetAwaitingIVRXfer();

        wlk->TransferIVRContext(ivr, 1, 1);

        EXPECT_EQ(wlk->GetTrunkGroupID(), 9);
        EXPECT_EQ(wlk->GetCallTypeID(), 77);
        EXPECT_STREQ(wlk->GetDigitsDialed(), "8005551212");
        EXPECT_STREQ(wlk->GetCallerEnteredDigits(), "1234");
        EXPECT_EQ(wlk->GetQueueTime(), 6 * kSecond);
        EXPECT_TRUE(wlk->IsTrunkAssigned());
        EXPECT_FALSE(wlk->IsAwaitingIVRXfer());
        EXPECT_TRUE(ivr->IsWLKCallIdentified());
        EXPECT_FALSE(ivr->IsAwaitingWLKCall());
        EXPECT_FALSE(ivr->HasVRUComponent());
        EXPECT_FALSE(old->HasVRUComponent());
        EXPECT_TRUE(v.deleted);
        EXPECT_TRUE(wlk->IsUpdateBlockInEffect());
        if (ghost) {
            EXPECT_TRUE(ending.cleared.empty());
            EXPECT_TRUE(controller->IsHasGhostAppearance());
            EXPECT_FALSE(old->IsTerminationCall());
        } else {
            EXPECT_EQ(ending.cleared, std::vector<int32_t>{base + 2});
            EXPECT_EQ(old->GetCallTypeID(), -1);
        }
    }
}

// With the agent flag, the agents of both connections rename the call in their own records; without it,
// or for a connection without an agent, no agent hears of the new id.
TEST_F(CallVRUTest, NewCallIDRenamesTheCallAtItsAgents) {
    struct Case {
        const char* name;
        const char* sourceAgent;
        const char* destinationAgent;
        int32_t agentFlag;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"both agents", "KQ1A", "KQ2B", 1, {"rename KQ1A 700->800", "rename KQ2B 700->800"}},
        {"source agent only", "KQ1A", nullptr, 1, {"rename KQ1A 700->800"}},
        {"destination agent only", nullptr, "KQ2B", 1, {"rename KQ2B 700->800"}},
        {"without the agent flag", "KQ1A", "KQ2B", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agents.log.clear();
        Call* call = NewActiveCall(700);
        const CSTAConnectionRecord source = Connection(700, "4001");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->GetSourceConnection().SetAgentData(c.sourceAgent, "4001", -1, -1, LT_UNKNOWN, 0);
        const CSTAConnectionRecord destination = Connection(700, "4002");
        call->GetDestinationConnection().ConnectionIDObj::SetConnectionID(&destination);
        call->GetDestinationConnection().SetAgentData(c.destinationAgent, "4002", -1, -1, LT_UNKNOWN, 0);
        call->AssignNewCallID(800, c.agentFlag);
        EXPECT_EQ(agents.log, c.log);
        EXPECT_EQ(call->GetDestinationConnection().GetCallID(), 800);
        call->EndCall(0, 0);
    }
}

// When the IVR call's id is to be reclassified, the call manager's call tells the CTI clients it was
// created and sends a data update, and takes the reclassification over; the VXRT dialogue of the call
// manager's call, else the IVR call's, is deleted.
TEST_F(CallVRUTest, TransferIVRContextNoticesAndDialogue) {
    struct Case {
        const char* name;
        bool reclassify;
        int32_t wlkDialogue;
        int32_t ivrDialogue;
        std::vector<std::string> notices;
        std::vector<int32_t> deleted;
    };
    const Case cases[] = {
        {"reclassified, own dialogue", true, 55, 66, {"created 900 0", "update 900 0 0"}, {55}},
        {"IVR call's dialogue", false, -1, 66, {}, {66}},
        {"no dialogue", false, -1, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.log.clear();
        dialogues.deleted.clear();
        Call* wlk = NewActiveCall(900);
        Call* ivr = NewActiveCall(901);
        wlk->SetRoutingCrossRefID(c.wlkDialogue);
        ivr->SetRoutingCrossRefID(c.ivrDialogue);
        if (c.reclassify) ivr->SetCallIDToBeReclassified();
        wlk->TransferIVRContext(ivr, 0, 0);
        EXPECT_EQ(notices.log, c.notices);
        EXPECT_EQ(dialogues.deleted, c.deleted);
        EXPECT_EQ(wlk->IsCallIDToBeReclassified(), c.reclassify);
        EXPECT_FALSE(ivr->IsCallIDToBeReclassified());
        wlk->EndCall(0, 0);
        ivr->EndCall(0, 0);
    }
}

}  // namespace call_vru_test_local
