#include "flavour/tdm/agent_config/tdm_call_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "foundation/lnq/lnq_state.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/calls/peripheral_call_lists.h"

namespace tdm_call_lists_test_local {

using call_test::CallModelTest;

constexpr uint64_t kSecond = 10'000'000ull;

// The calls' ends, logged instead of done.
struct RecordingEnding : CallEnding {
    std::vector<std::string> log;
    void EndCall(Call& call, int32_t failed, int32_t notifyCTI) override {
        log.push_back("end " + std::to_string(call.GetCallID()) + " " + std::to_string(failed) + "," +
                      std::to_string(notifyCTI));
    }
    void Cleared(Call& call, int32_t flag) override {
        log.push_back("cleared " + std::to_string(call.GetCallID()) + " " + std::to_string(flag));
    }
};

class TdmCallListsTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
        SetCallEnding(&ending);
        SetPeripheralCallListForm(&form);
        Now(0);
    }
    void TearDown() override {
        SetPeripheralCallListForm(nullptr);
        SetCallEnding(nullptr);
        Call::SetTVLForm(true);
        CallModelTest::TearDown();
    }
    void Now(int32_t seconds) { info->GetGlobalObject()->SetCurrentTime(kStart + seconds * kSecond, 0); }
    // One pass of the monitor that starts at the call's bucket.
    void MonitorFrom(Peripheral& owner, int32_t callID) {
        owner.Calls().SetNextMonitorDeadCallHashIndex(CallHashIndex(callID));
        owner.Calls().MonitorDeadCalls();
    }

    RecordingEnding ending;
    TdmCallListForm form;
};

// The allowed ages of calls without a QTF control block, by local state and client type.
TEST_F(TdmCallListsTest, TheDeadCallAgeTable) {
    struct Case {
        int32_t state;
        bool conference;
        int32_t clientType;
        int32_t limit;
    };
    const Case cases[] = {
        {CS_NULL, false, 12, 3600},    {CS_NONE, true, 12, 7200},     {CS_NULL, false, 13, 43200},
        {CS_ALERTING, false, 12, 120}, {CS_ALERTING, false, 27, 360}, {CS_ALERTING, false, 15, 43200},
        {CS_QUEUED, false, 1, 2400},   {CS_QUEUED, false, 18, 2400},  {CS_QUEUED, false, 27, 2400},
        {CS_QUEUED, false, 12, 3600},  {CS_QUEUED, false, 13, 43200}, {CS_CONNECT, false, 12, 7200},
        {CS_HOLD, false, 15, 43200},   {CS_INITIATE, false, 1, 7200}, {CS_FAIL, false, 13, -1},
        {CS_FAIL, false, 12, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tdm_call_lists::DeadCallLimit(c.state, c.conference, c.clientType, nullptr), c.limit)
            << "state " << c.state << " client type " << c.clientType;
    }
}

// On client type 27 an alerting call is ended once it is 360 seconds old (the common monitor ends it at
// 120), counted from its birth; on client type 1 a queued call at 2400 seconds; the monitor leaves every
// call of client type 47 and a call in an unknown state alone.
TEST_F(TdmCallListsTest, TheMonitorEndsACallWhenItsAgeReachesItsLimit) {
    Peripheral* acd27 = AddPeripheral(27, 27);
    Peripheral* acd1 = AddPeripheral(1, 1);
    Peripheral* acd47 = AddPeripheral(47, 47);
    Call* alerting = NewActiveCall(70, acd27);
    alerting->SetState(CS_ALERTING);
    Call* queued = NewActiveCall(71, acd1);
    queued->SetState(CS_QUEUED);
    Call* failed = NewActiveCall(72, acd47);
    failed->SetState(CS_FAIL);
    Call* odd = NewActiveCall(73, acd1);
    odd->SetState(9);

    Now(359);
    MonitorFrom(*acd27, 70);
    EXPECT_TRUE(ending.log.empty());
    Now(360);
    MonitorFrom(*acd27, 70);
    EXPECT_EQ(ending.log, (std::vector<std::string>{"end 70 1,1"}));

    ending.log.clear();
    Now(2399);
    MonitorFrom(*acd1, 71);
    EXPECT_TRUE(ending.log.empty());
    Now(2400);
    MonitorFrom(*acd1, 71);
    EXPECT_EQ(ending.log, (std::vector<std::string>{"end 71 1,1"}));

    ending.log.clear();
    Now(100000);
    MonitorFrom(*acd47, 72);
    MonitorFrom(*acd1, 73);
    EXPECT_TRUE(ending.log.empty());
}

// The ACD's all-calls-cleared event: every call is cleared with the cause stored (-1 past 1066), except an
// active call marked for graceful shutdown, which stays as it was.
TEST_F(TdmCallListsTest, AllCallsClearedKeepsTheMarkedCalls) {
    for (const int32_t cause : {1200, 1066}) {
        SCOPED_TRACE(cause);
        ending.log.clear();
        Call* plain = NewActiveCall(80);
        Call* marked = NewActiveCall(81);
        marked->SetMarkedForGracefulShutdown();
        peripheral->ClearAllCalls(cause);
        EXPECT_EQ(ending.log, (std::vector<std::string>{"cleared 80 0"}));
        EXPECT_EQ(plain->GetEventCause(), cause == 1200 ? -1 : 1066);
        EXPECT_EQ(marked->GetEventCause(), cause == 1200 ? -1 : 1066);
        EXPECT_EQ(peripheral->Calls().FindCall(81), marked);
        peripheral->Calls().RemoveActiveCall(plain);
        peripheral->Calls().RemoveActiveCall(marked);
    }
}

// The dialog-id lookup: a match in a later bucket replaces an earlier one; on client type 47 the call id
// is compared instead.
TEST_F(TdmCallListsTest, TheDialogIDLookupTakesTheLastBucketsMatch) {
    Call* first = NewActiveCall(3);
    Call* later = NewActiveCall(9);
    first->SetVRURouterDID(44);
    later->SetVRURouterDID(44);
    EXPECT_EQ(peripheral->Calls().FindCallByVRURouterDID(44), later);
    EXPECT_EQ(peripheral->Calls().FindFirstCallByVRURouterDID(44), first);
    EXPECT_EQ(peripheral->Calls().FindCallByVRURouterDID(-1), nullptr);
    EXPECT_EQ(peripheral->Calls().FindCallByVRURouterDID(3), nullptr);

    Peripheral* graceful = AddPeripheral(47, 47);
    Call* byID = NewActiveCall(44, graceful);
    byID->SetVRURouterDID(3);
    EXPECT_EQ(graceful->Calls().FindCallByVRURouterDID(44), byID);
    EXPECT_EQ(graceful->Calls().FindCallByVRURouterDID(3), nullptr);
}

}  // namespace tdm_call_lists_test_local
