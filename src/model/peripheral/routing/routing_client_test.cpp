#include "model/peripheral/routing/routing_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/test_peripheral_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "model/peripheral/routing/routed_call.h"
#include "platform/byte_order.h"

namespace routing_client_test_local {

constexpr uint64_t kTicksPerMs = 10'000;

class RoutingClientTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetNowMs(1'000'000);
        client = std::make_unique<RoutingClient>(nullptr);
        client->SetActive();
        client->SetTimeouts(2000, 1000, 9);
    }
    // Controller time in ms (the routing client's clock rounds 100 ns units to ms).
    void TearDown() override {
        client.reset();
        ModelTest::TearDown();
    }
    void SetNowMs(uint64_t ms) {
        nowMs = ms;
        info->GetGlobalObject()->SetCurrentTime(ms * kTicksPerMs, 0);
    }
    void AdvanceMs(uint64_t ms) { SetNowMs(nowMs + ms); }

    RoutedCallObj* Add(int32_t crossReferenceID, int32_t callID = -1) {
        const RoutedConnection connection{callID, "5001", 1};
        return client->AddRoutedCall(crossReferenceID, callID != -1 ? &connection : nullptr, -1, false);
    }
    // One request answered `delayMs` after its registration with the removal type.
    void Answer(uint64_t delayMs, int32_t removalType = kRemovalRouterAnswered) {
        RoutedCallObj* routedCall = Add(next);
        ASSERT_NE(routedCall, nullptr);
        AdvanceMs(delayMs);
        client->RemoveRoutedCall(routedCall, removalType);
        ++next;
    }

    std::unique_ptr<RoutingClient> client;
    int32_t next = 100;
    uint64_t nowMs = 0;
};

// The meters of the router's answers: in time, late, exactly at the threshold (in time), one ms over
// (exceeded: nothing added to the total, the maximum or the histogram), monitor time-outs and errors.
TEST_F(RoutingClientTest, AnswersCountByTheirDelayAndRemovalType) {
    struct Case {
        uint64_t delayMs;
        int32_t removalType;
        int32_t responses, exceeded, late, inError;
        uint32_t total;
        int32_t maxDelay;
    };
    const Case cases[] = {
        {50, 0, 1, 0, 0, 0, 50, 50},        // bucket 0
        {1000, 0, 1, 0, 0, 0, 1000, 1000},  // at the late threshold: not late
        {1001, 0, 1, 0, 1, 0, 1001, 1001},  // late
        {2000, 0, 1, 0, 1, 0, 2000, 2000},  // at the time-out threshold: in time (and late)
        {2001, 0, 1, 1, 0, 0, 0, 0},        // exceeded
        {10, kRemovalMonitorTimeout, 1, 1, 0, 0, 0, 0},
        {10, kRemovalAll, 0, 0, 0, 1, 0, 0},
        {10, 1005, 0, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delayMs << " removal " << c.removalType);
        client->ResetMeters();
        Answer(c.delayMs, c.removalType);
        EXPECT_EQ(client->m_Responses, c.responses);
        EXPECT_EQ(client->m_ExceededThreshold, c.exceeded);
        EXPECT_EQ(client->m_LateCalls, c.late);
        EXPECT_EQ(client->m_RecvInError, c.inError);
        EXPECT_EQ(client->m_ResponseTimeTotal, c.total);
        EXPECT_EQ(client->m_MaxDelay, c.maxDelay);
        int32_t counted = 0;
        for (int32_t bucket : client->GetHistogram()) counted += bucket;
        EXPECT_EQ(counted, c.total > 0 ? 1 : 0);
        EXPECT_EQ(client->GetNumRoutesPending(), 0);
    }
}

// 100 ms per histogram bucket; 1,999 ms and anything longer fall in the last one.
TEST_F(RoutingClientTest, HistogramBuckets) {
    client->SetTimeouts(100000, 100000, 0);
    for (uint64_t delay : {0u, 99u, 100u, 1999u, 5000u}) Answer(delay);
    const auto& histogram = client->GetHistogram();
    EXPECT_EQ(histogram[0], 2);
    EXPECT_EQ(histogram[1], 1);
    EXPECT_EQ(histogram[19], 2);
    EXPECT_EQ(client->ComputeMeanResponse(), static_cast<int32_t>((0 + 99 + 100 + 1999 + 5000) / 5));
}

TEST_F(RoutingClientTest, MeanResponseOfNoAnswerInTimeIsZero) {
    EXPECT_EQ(client->ComputeMeanResponse(), 0);
    Answer(5000);  // exceeded
    EXPECT_EQ(client->ComputeMeanResponse(), 0);
    client->m_ExceededThreshold = 3;  // more exceeded than responses: traced, 0
    EXPECT_EQ(client->ComputeMeanResponse(), 0);
}

// Registration: refused while inactive (unless forced) and for an id already pending, both counted as
// discarded; oldest first in the list.
TEST_F(RoutingClientTest, RegistrationRefusalsAreCountedAsDiscarded) {
    client->SetInactive();
    EXPECT_EQ(Add(1), nullptr);
    EXPECT_NE(client->AddRoutedCall(1, nullptr, -1, true), nullptr);
    client->SetActive();
    EXPECT_EQ(Add(1), nullptr);
    EXPECT_EQ(client->m_DiscardedCalls, 2);
    ASSERT_NE(Add(2, 77), nullptr);
    EXPECT_EQ(client->GetNumRoutesPending(), 2);
    EXPECT_EQ(client->NextRoutedCall(nullptr)->GetCrossReferenceID(), 1);
    EXPECT_EQ(client->FindRoutedCallByCallID(77)->GetCrossReferenceID(), 2);
    const RoutedCallObj* fresh = client->FindRoutedCall(2);
    EXPECT_EQ(fresh->GetTRPeripheralTargetID(), -1);
    EXPECT_EQ(fresh->GetCTICrossReferenceID(), -1);
    EXPECT_EQ(fresh->GetTPInvokeID(), 0);
    EXPECT_FALSE(fresh->IsCleared());
    EXPECT_EQ(fresh->GetRouteRequestTime(), RoutingClientNowMs());
    client->RemoveAllRoutedCalls();
    EXPECT_EQ(client->GetNumRoutesPending(), 0);
    EXPECT_EQ(client->m_RecvInError, 2);  // removal type 24
}

// A call whose earlier routed call is still pending under another id gets that one back; nothing is
// registered or counted as discarded.
class OneCall : public RoutedCallCalls {
  public:
    int32_t earlier = -1;
    std::vector<std::pair<int32_t, int32_t>> pending;
    bool FindRoutedCallXRefID(PeripheralBase&, int32_t callID, int32_t* xref) override {
        if (callID != 12) return false;
        *xref = earlier;
        return true;
    }
    void SetRoutePending(PeripheralBase&, int32_t callID, int32_t xref) override {
        pending.emplace_back(callID, xref);
        earlier = xref;
    }
};

TEST_F(RoutingClientTest, ACallWithAPendingRouteKeepsIt) {
    OneCall calls;
    SetRoutedCallCalls(&calls);
    TestPeripheral peripheral(5000, "P", 13);
    RoutingClient owned(&peripheral);
    owned.SetActive();
    RoutedCallObj* first = owned.AddRoutedCall(901, nullptr, 12, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCallID(), 12);
    EXPECT_EQ(calls.pending, (std::vector<std::pair<int32_t, int32_t>>{{12, 901}}));
    EXPECT_EQ(owned.AddRoutedCall(902, nullptr, 12, false), first);
    EXPECT_EQ(owned.GetNumRoutesPending(), 1);
    EXPECT_EQ(owned.m_DiscardedCalls, 0);
    // The earlier routed call is gone: a new one is made.
    owned.RemoveRoutedCall(first, kRemovalRouterAnswered);
    EXPECT_NE(owned.AddRoutedCall(903, nullptr, 12, false), nullptr);
    EXPECT_EQ(calls.pending.back(), (std::pair<int32_t, int32_t>{12, 903}));
    SetRoutedCallCalls(nullptr);
}

// The time-out scan: nothing with a time-out of 0; a request times out once its age exceeds the time-out
// (a request exactly as old as the time-out stays), oldest first, and the age is taken modulo 2^32 so a
// request made just before the millisecond clock wraps times out on time after it.
TEST_F(RoutingClientTest, MonitorTimesOutByAgeAcrossTheClockWrap) {
    SetNowMs(0xFFFFFFFFull - 1000);  // 1 s before the wrap of the 32-bit ms clock
    ASSERT_NE(Add(1), nullptr);
    AdvanceMs(1000);
    ASSERT_NE(Add(2), nullptr);
    client->MonitorRoutedCalls(0);
    AdvanceMs(4000);  // request 1 is 5 s old, across the wrap; request 2 is 4 s old
    client->MonitorRoutedCalls(0);
    EXPECT_EQ(client->GetNumRoutesPending(), 2);
    SetNowMs(0xFFFFFFFFull - 1000 + 4999);
    client->MonitorRoutedCalls(5);
    EXPECT_EQ(client->GetNumRoutesPending(), 2);  // 4,999 ms: not yet
    AdvanceMs(1);
    client->MonitorRoutedCalls(5);
    EXPECT_EQ(client->GetNumRoutesPending(), 2);  // exactly 5,000 ms: not yet either
    AdvanceMs(1);
    client->MonitorRoutedCalls(5);
    EXPECT_EQ(client->GetNumRoutesPending(), 1);
    EXPECT_EQ(client->NextRoutedCall(nullptr)->GetCrossReferenceID(), 2);
    EXPECT_EQ(client->m_Responses, 1);
    EXPECT_EQ(client->m_ExceededThreshold, 1);
    AdvanceMs(1000);
    client->MonitorRoutedCalls(5);
    EXPECT_EQ(client->GetNumRoutesPending(), 0);
}

// CTI cross-reference ids: 0xC1000001 first; after 0xC1FFFFFF comes 0xC1000000.
TEST_F(RoutingClientTest, CTICrossReferenceIdsWrapIn24Bits) {
    EXPECT_EQ(client->NextCTICrossReferenceID(), static_cast<int32_t>(0xC1000001u));
    client->m_CTICrossReferenceID = 0xFFFFFE;
    EXPECT_EQ(client->NextCTICrossReferenceID(), static_cast<int32_t>(0xC1FFFFFFu));
    EXPECT_EQ(client->NextCTICrossReferenceID(), static_cast<int32_t>(0xC1000000u));
}

// Pool: grows by 16 past its advisory maximum; keeps at most 16 free (the 17th free deletes the one freed
// longest ago).
TEST_F(RoutingClientTest, PoolGrowsBySixteenAndKeepsSixteenFree) {
    RoutedCallObjPool pool(RoutedCallObjPool::kMaxNumPoolObjects, RoutedCallObjPool::kNumToGrowBy);
    std::vector<RoutedCallObj*> taken;
    for (int32_t i = 0; i < 17; ++i) taken.push_back(pool.Allocate(i, nullptr, 5));
    EXPECT_EQ(pool.GetNumAllocated(), 32);
    EXPECT_EQ(pool.GetNumAvailable(), 15);
    for (int32_t i = 0; i < 17; ++i) pool.Free(taken[static_cast<size_t>(i)]);
    EXPECT_EQ(pool.GetNumAvailable(), 16);
    EXPECT_EQ(pool.GetNumAllocated(), 16);

    // The maximum is advisory: a pool at its maximum grows all the same.
    RoutedCallObjPool small(16, 16);
    std::vector<RoutedCallObj*> held;
    for (int32_t i = 0; i < 17; ++i) held.push_back(small.Allocate(i, nullptr, 5));
    EXPECT_NE(held.back(), nullptr);
    EXPECT_EQ(small.GetNumAllocated(), 32);
    for (RoutedCallObj* r : held) small.Free(r);
    EXPECT_EQ(small.GetNumAvailable(), 16);
}

TEST_F(RoutingClientTest, CongestionModeAndDuration) {
    client->SetCongestionTreatmentMode(5);
    EXPECT_EQ(client->GetCongestionTreatmentMode(), 5);
    client->SetCongestionTreatmentMode(6);
    EXPECT_EQ(client->GetCongestionTreatmentMode(), 0);
    client->SetCongestionTreatmentMode(-1);
    EXPECT_EQ(client->GetCongestionTreatmentMode(), 0);

    client->SetCongestionLevel(2);
    client->SetCongestionLevel(1);
    EXPECT_EQ(client->GetVXRTMeters()[kMeterHighestCongestionLevel], 2u);
    AdvanceMs(2500);
    client->SetCongestionLevel(0);
    client->ReportCongestionDuration();
    EXPECT_EQ(client->GetVXRTMeters()[kMeterCongestedSeconds], 3u);  // 2.5 s
    client->SetCongestionLevel(3);
    AdvanceMs(2400);
    client->ReportCongestionDuration();
    EXPECT_EQ(client->GetVXRTMeters()[kMeterCongestedSeconds], 2u);  // 2.4 s, and still congested
    AdvanceMs(1000);
    client->ReportCongestionDuration();
    EXPECT_EQ(client->GetVXRTMeters()[kMeterCongestedSeconds], 1u);  // timed afresh from the last report
    // A new meter period starts at the current level.
    client->ResetMeters();
    EXPECT_EQ(client->GetVXRTMeters()[kMeterHighestCongestionLevel], 3u);
    EXPECT_EQ(client->m_MeterStartTime, RoutingClientNowMs());
    client->CountCongestedRequest();
    EXPECT_EQ(client->GetVXRTMeters()[kMeterCongestedRequests], 1u);
    EXPECT_EQ(client->GetVXRTMeters()[kMeterNewCall], 1u);
}

// VXRT meters by type, the labels of a CONNECT up to the first empty one by their type, and the event code
// of a CALL_EVENT_REPORT.
TEST_F(RoutingClientTest, VXRTMetersCountTypesLabelsAndEvents) {
    vxrt::VXRTMSGConnect connect;
    connect.SetText(vxrt::connect::Label, "8005550100", 0);
    connect.SetText(vxrt::connect::Label, "8005550101", 1);
    connect.SetInt(vxrt::connect::LabelType, 2, 0);
    connect.SetInt(vxrt::connect::LabelType, 9, 1);  // not a label type
    client->UpdateVXRTMeters(connect);
    client->UpdateVXRTMeters(vxrt::VXRTMSGNewCall());
    client->UpdateVXRTMeters(vxrt::VXRTMSGDialogFail());
    const VXRTMeterWords& meters = client->GetVXRTMeters();
    EXPECT_EQ(meters[2], 1u);
    EXPECT_EQ(meters[0], 1u);
    EXPECT_EQ(meters[9], 1u);
    EXPECT_EQ(meters[42], 1u);
    uint32_t labels = 0;
    for (size_t i = 40; i <= 48; ++i) labels += meters[i];
    EXPECT_EQ(labels, 1u);
}

TEST_F(RoutingClientTest, DumpLines) {
    Answer(150);
    std::string text;
    client->Dump(text);
    EXPECT_EQ(
        text.substr(0, text.find('\n') + 1),
        "Active=1 NumRoutesPending=0 MaxNumPoolObjects=128 NumToGrowBy=16 NumAvailable=16 NumAllocated=16\n");
    EXPECT_NE(text.find("Responses=1 RecvInError=0 ExceededThreshold=0 LateCalls=0 MaxDelay=150 "
                        "CircularRouteResponses=0\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n CONFIG DATA - TimeoutThreshold=2000 LateThreshold=1000 TimeoutLimitBaseTime=0 "
                        "TimeoutLimit=9\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("    ----- Histogram Data ----\n     0      1      0      0      0 \n"),
              std::string::npos);
}

}  // namespace routing_client_test_local
