/*
 * Checks the way of a record from the agent model's interface through the installed provider to
 * the message a CTI server is sent. The fixture puts a recording sink in place of XRB and moves
 * the clock by hand, so the flush timer runs only when a test calls Tick.
 */
#include "cti/cti_agent_event_provider.h"

#include <gtest/gtest.h>

#include <vector>

#include "cti/cti_ctrl_block.h"
#include "cti/cti_test_fixture.h"
#include "foundation/object/timer_master.h"
#include "model/agent/state/agent_cti_report.h"
#include "platform/byte_order.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"

namespace cti_agent_event_provider_test_local {

using cti_test::kSecond;

class AgentEventProviderTest : public cti_test::CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        cti = MakeBlock();
        InstallCtiAgentEventBuffer();
    }
    void TearDown() override {
        // The installed buffer is global and would outlast the fixture's blocks, so it is taken
        // out before they are torn down.
        SetCTIAgentEventBuffer(nullptr);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        CtiTest::TearDown();
    }
    // Sets the controller's clock and runs the timers for the same moment, so that both agree on
    // the time.
    void Tick(int64_t milliseconds) {
        now += static_cast<uint64_t>(milliseconds) * (kSecond / 1000);
        info->SetCurrentTime(now, 0);
        ProcessTimerTick(now, now);
    }

    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    CTICtrlBlock* cti = nullptr;
};

// The agent model's records join the block's agent-event buffer, one record each, and go out together at
// the flush: the block's CTI number, the record count, the records.
TEST_F(AgentEventProviderTest, AgentModelRecordsJoinTheBlocksBuffer) {
    block->SetCTIAgentEventFlushTimeout(500);
    CTIAgentEventBuffer& buffers = GetCTIAgentEventBuffer();
    EXPECT_TRUE(buffers.AppendAgentEventRecord(1, std::vector<uint8_t>(12, 0x11)));
    EXPECT_TRUE(buffers.AppendAgentEventRecord(1, std::vector<uint8_t>(8, 0x22)));
    EXPECT_FALSE(buffers.AppendAgentEventRecord(7, std::vector<uint8_t>(8, 0x33)));  // no such block
    EXPECT_EQ(cti->GetBufferedRecordCount(), 2);
    EXPECT_EQ(sink.SentCount(), 0u);
    // 600 ms is past the 500 ms time-out set above, so one tick is enough for the flush.
    Tick(600);
    const auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].messageType, 14);
    // CTI number 1 and record count 2, low byte first; the refused record for block 7 is not
    // counted.
    std::vector<uint8_t> golden = {1, 0, 0, 0, 2, 0, 0, 0};
    golden.insert(golden.end(), 12, 0x11);
    golden.insert(golden.end(), 8, 0x22);
    EXPECT_EQ(sent[0].body, golden);
}

}  // namespace cti_agent_event_provider_test_local
