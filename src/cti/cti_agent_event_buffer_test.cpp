#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cti/cti_ctrl_block.h"
#include "cti/cti_test_fixture.h"
#include "foundation/object/timer_master.h"
#include "foundation/sync/lock_object.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"
#include "transport/xrb/xrb_send_sink.h"

namespace cti_agent_event_buffer_test_local {

using cti_test::CtiTest;
using cti_test::kCtiHandle;
using cti_test::kSecond;

// The blocks' agent event messages as XRB is asked to send them.
class AgentEventBufferTest : public CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        cti = MakeBlock();
    }
    void TearDown() override {
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        CtiTest::TearDown();
    }
    // One record of `length` bytes, each the byte `fill`, reserved and filled under the block's lock.
    bool Add(int32_t length, uint8_t fill) {
        LockObject* lock = cti->GetAgentEventLock();
        EXPECT_NE(lock, nullptr);
        lock->Lock();
        uint8_t* record = cti->ReserveAgentEventRecord(length, 0);
        if (record != nullptr) std::memset(record, fill, static_cast<size_t>(length));
        lock->Unlock();
        return record != nullptr;
    }
    void Tick(int64_t milliseconds) {
        now += static_cast<uint64_t>(milliseconds) * (kSecond / 1000);
        info->SetCurrentTime(now, 0);
        ProcessTimerTick(now, now);
    }
    // The body the block's CTI server would get: CTI number, record count, the records.
    static std::vector<uint8_t> Body(int32_t count, const std::vector<std::pair<int32_t, uint8_t>>& records) {
        std::vector<uint8_t> body(8);
        platform::StoreU32(body.data(), 1);
        platform::StoreU32(body.data() + 4, static_cast<uint32_t>(count));
        for (const auto& [length, fill] : records) body.insert(body.end(), static_cast<size_t>(length), fill);
        return body;
    }

    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    CTICtrlBlock* cti = nullptr;
};

// Records of one flush period reach the CTI server in one message when the flush time-out has passed; the
// timer then rests, and a flush without records sends nothing.
TEST_F(AgentEventBufferTest, RecordsOfOneFlushPeriodGoOutInOneMessage) {
    block->SetCTIAgentEventFlushTimeout(500);
    ASSERT_TRUE(Add(12, 0x11));
    EXPECT_EQ(cti->GetFlushAgentEventTimer()->m_Pending, 1);
    Tick(200);
    ASSERT_TRUE(Add(8, 0x22));
    EXPECT_EQ(cti->GetBufferedRecordCount(), 2);
    EXPECT_EQ(sink.SentCount(), 0u);
    Tick(400);
    auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].call, "output");
    EXPECT_EQ(sent[0].destination, kCtiHandle);
    EXPECT_EQ(sent[0].messageClass, 17);
    EXPECT_EQ(sent[0].messageType, 14);
    EXPECT_EQ(sent[0].body, Body(2, {{12, 0x11}, {8, 0x22}}));
    EXPECT_EQ(cti->GetBufferedRecordCount(), 0);
    EXPECT_EQ(cti->GetFlushAgentEventTimer()->m_Pending, 0);
    EXPECT_FALSE(cti->GetFlushAgentEventTimer()->IsScheduled());

    cti->FlushAgentEvents();
    Tick(1000);
    EXPECT_EQ(sink.SentCount(), 1u);
    // The next record opens a new message and starts the timer again.
    ASSERT_TRUE(Add(4, 0x33));
    Tick(600);
    sent = sink.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, Body(1, {{4, 0x33}}));
    EXPECT_EQ(sink.allocated, sink.freed);
}

// A message that is full goes out at once and the records continue in a new one with the header repeated;
// the flush sends the rest.
TEST_F(AgentEventBufferTest, AFullMessageGoesOutEarlyAndTheRestAtTheFlush) {
    for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(Add(1000, static_cast<uint8_t>(0x40 + i)));
    auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, Body(4, {{1000, 0x40}, {1000, 0x41}, {1000, 0x42}, {1000, 0x43}}));
    cti->FlushAgentEvents();
    sent = sink.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, Body(1, {{1000, 0x44}}));
}

// Reservations that give no space count nothing and leave no message open: a kind other than 0, and a
// record larger than any message. The next record starts its own flush period.
TEST_F(AgentEventBufferTest, RefusedReservationsLeaveNoMessageOpen) {
    EXPECT_EQ(cti->ReserveAgentEventRecord(8, 1), nullptr);
    EXPECT_FALSE(Add(5000, 0x55));
    EXPECT_EQ(cti->GetBufferedRecordCount(), 0);
    EXPECT_FALSE(cti->GetFlushAgentEventTimer()->IsScheduled());
    Tick(1000);
    EXPECT_EQ(sink.SentCount(), 0u);
    ASSERT_TRUE(Add(8, 0x66));
    Tick(600);
    const auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, Body(1, {{8, 0x66}}));
}

// A block received from the partner has its lock too; a block destroyed with records buffered frees
// them unsent.
TEST_F(AgentEventBufferTest, AReceivedBlockHasItsLockAndADestroyedOneSendsNothing) {
    CTICtrlBlock received;
    ASSERT_NE(received.GetAgentEventLock(), nullptr);
    EXPECT_STREQ(received.GetAgentEventLock()->GetLockName(), cti->GetAgentEventLock()->GetLockName());
    auto* other = new CTICtrlBlock(2, kCtiHandle, "tlqsrv");
    other->Register();
    ASSERT_NE(other->ReserveAgentEventRecord(8, 0), nullptr);
    delete other;
    Tick(1000);
    EXPECT_EQ(sink.SentCount(), 0u);
    EXPECT_EQ(sink.allocated, sink.freed);
}

}  // namespace cti_agent_event_buffer_test_local
