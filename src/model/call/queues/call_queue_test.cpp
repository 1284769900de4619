// Call queues: order by the time a call entered its current state, re-adding, removal with its queue
// seconds, the longest queued call with its stale heads, the alerting rule, and the pool's recycling.
#include "model/call/queues/call_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace call_queue_test_local {

using call_test::CallModelTest;
constexpr uint64_t kSecond = 10'000'000ull;

class CallQueueTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        now = kStart;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
        queue = std::make_unique<CallQueue>(peripheral);
        queue->CreatePool();
    }
    void TearDown() override {
        queue.reset();
        if (qtf != nullptr) peripheral->SetQTFCtrlBlock(nullptr);
        CallModelTest::TearDown();
    }
    void Advance(int32_t seconds) {
        now += static_cast<uint64_t>(seconds) * kSecond;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
    }
    // A call that entered CS_QUEUED `secondsAgo` seconds ago.
    Call* Queued(int32_t callID, int32_t secondsAgo, int32_t state = CS_QUEUED) {
        Call* call = NewActiveCall(callID);
        const uint64_t was = now;
        now -= static_cast<uint64_t>(secondsAgo) * kSecond;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
        call->SetCallStateNow(state);
        now = was;
        info->GetGlobalObject()->SetCurrentTime(now, 0);
        return call;
    }

    uint64_t now = 0;
    std::unique_ptr<CallQueue> queue;
    std::unique_ptr<QTFCtrlBlock> qtf;
};

TEST_F(CallQueueTest, OrderRemovalAndLongest) {
    Call* a = Queued(1, 10);
    Call* b = Queued(2, 30);
    Call* c = Queued(3, 20);
    for (Call* call : {a, b, c}) queue->AddQueuedCall(call);
    EXPECT_EQ(queue->GetNumCallsQueued(), 3);
    EXPECT_EQ(queue->GetLongestCallQueueTime(), 30);  // b, the oldest state change, heads the queue
    EXPECT_EQ(queue->GetTotalQueueTime(), 60);

    // Adding a call already queued moves it by its state time; the count stays.
    Advance(5);
    b->SetCallStateNow(CS_QUEUED);  // unchanged state: no new state time
    queue->AddQueuedCall(b);
    EXPECT_EQ(queue->GetNumCallsQueued(), 3);
    EXPECT_TRUE(Traced("CallQueue::AddQueuedCall - Call 2 already on queued list, curState="));

    // Removal gives the seconds since the entry was filled; an unknown call id gives 0 and changes nothing.
    Advance(7);
    EXPECT_EQ(queue->RemoveQueuedCall(1), 12);
    EXPECT_EQ(queue->RemoveQueuedCall(99), 0);
    EXPECT_EQ(queue->GetNumCallsQueued(), 2);
}

// A head that left the queued states is dropped with the event and the next one is looked at; a reported
// longest call that leaves is marked by the shared marker.
TEST_F(CallQueueTest, StaleHeadsAndTheReportedEntry) {
    Call* a = Queued(1, 30);
    Call* b = Queued(2, 20);
    queue->AddQueuedCall(a);
    queue->AddQueuedCall(b);
    EXPECT_EQ(queue->GetLongestCallQueueTime(), 30);
    EXPECT_EQ(queue->CheckLongestCallInQReportedOn(), 1);
    queue->RemoveQueuedCall(1);
    EXPECT_EQ(queue->GetLongestCallInQReportedOn(), CallQueue::RemovedMarker());
    EXPECT_EQ(queue->CheckLongestCallInQReportedOn(), 0);

    EXPECT_EQ(queue->GetLongestCallQueueTime(), 20);
    b->SetState(CS_CONNECT);
    EXPECT_EQ(queue->CheckLongestCallInQReportedOn(), 0);
    EXPECT_EQ(queue->GetNumCallsQueued(), 0);
    EXPECT_TRUE(Traced("LongestCallInQReportedOn"));
    EXPECT_EQ(queue->GetLongestCallQueueTime(), -1);
    EXPECT_EQ(queue->GetLongestCallInQReportedOn(), nullptr);

    Call* c = Queued(3, 40, CS_QUEUED);
    Call* d = Queued(4, 10, CS_QUEUED);
    queue->AddQueuedCall(c);
    queue->AddQueuedCall(d);
    c->SetState(CS_HOLD);
    EXPECT_EQ(queue->GetLongestCallQueueTime(), 10);
    EXPECT_TRUE(Traced("LongestCallQueueTime"));
}

// An alerting call counts as queued unless the QTF's alerting events remove the queued skill groups.
TEST_F(CallQueueTest, AlertingCountsUnlessTheQtfSaysOtherwise) {
    Call* call = Queued(1, 5, CS_ALERTING);
    queue->AddQueuedCall(call);
    EXPECT_TRUE(Traced("CallQueueObj::Initialize - Call 1 state is not queued (2)."));
    EXPECT_EQ(queue->GetTotalQueueTime(), 5);
    qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
    qtf->SetClientType(peripheral->GetClientType());
    qtf->SetPeripheralIDValue(peripheral->GetPeripheralID());
    qtf->SetAlertingEventsRemoveQueuedSkillGroups(1);
    ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
    EXPECT_EQ(queue->GetTotalQueueTime(), 0);
    EXPECT_FALSE(queue->CountsAsQueued(*call));
}

// The pool grows 8 at a time and keeps at most 8 free entries: the ninth free one is deleted.
TEST_F(CallQueueTest, PoolRecyclesEntries) {
    CallQueuePool pool;
    pool.ExpandPool();
    EXPECT_EQ(pool.GetNumAvailable(), 8);
    EXPECT_EQ(pool.GetNumAllocated(), 8);
    Call* call = Queued(1, 1);
    CallQueueObj* taken = pool.RemoveFromPool(call);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetCall(), call);
    EXPECT_EQ(pool.GetNumAvailable(), 7);
    pool.Free(taken);
    EXPECT_EQ(pool.GetNumAvailable(), 8);
    auto* extra = new CallQueueObj();
    extra->Register();
    pool.Free(extra);  // the ninth free entry
    EXPECT_EQ(pool.GetNumAvailable(), 8);
    EXPECT_EQ(pool.GetNumAllocated(), 7);
}

// A side that made its own removed-entry marker before it receives a state ends with the sender's marker
// alone: the model matches the sender's checksum, and a refused receive gives the side its marker back.
class ReceivedMarkerTest : public controller_test::ModelTest {
  protected:
    void TearDown() override {
        CallQueue::DestroyRemovedMarker();
        ModelTest::TearDown();
    }
    static int32_t RegisteredMarkers() {
        int32_t count = 0;
        ObjectList* all = GetObjectList();
        for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
            if (std::string(object->GetClassName()) == "CallQueueObj" && object->IsRegistered()) ++count;
        return count;
    }
};

TEST_F(ReceivedMarkerTest, TheReceivedMarkerTakesOverFromTheOneThisSideMade) {
    for (const bool spoil : {false, true}) {
        CreateModel();
        CallQueue(nullptr).CreatePool();  // the marker outlives the queue
        const CallQueueObj* own = CallQueue::RemovedMarker();
        ASSERT_NE(own, nullptr);
        transfer_test::StateRecords records;
        uint32_t checksum = 0;
        ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
        controller_test::DestroyModel(info);
        if (spoil) records.back()[records.back().size() - 1] ^= 0x5A;  // the checksum record
        EXPECT_EQ(transfer_test::ReceiveStateRecords(records), spoil ? 0 : 1) << spoil;
        EXPECT_EQ(RegisteredMarkers(), 1) << spoil;
        if (spoil) {
            EXPECT_EQ(CallQueue::RemovedMarker(), own);
        } else {
            EXPECT_FALSE(Traced("(FAILED)"));
            EXPECT_NE(CallQueue::RemovedMarker(), own);
            EXPECT_EQ(TransferBuilder().ComputeChecksum(1), checksum);
        }
        CallQueue::DestroyRemovedMarker();
        controller_test::DestroyModel(info);
    }
}

}  // namespace call_queue_test_local
