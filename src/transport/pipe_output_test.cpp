/*
 * Runs the real pipe output thread against collectors that listen on the pipe names. The fixture
 * turns XRB output off, sets a registry base and starts the thread; Send builds a message with
 * QVOOutput, whose flush queues it. Because the thread works on its own, the tests wait for a
 * collector or a counter before they check traces and contents. They cover naming, numbering, lost
 * listeners, debug retries and the draining of a queue.
 */
#include "transport/pipe_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/pipe_test_support.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_pipe.h"

namespace pipe_output_test_local {

using transport_test::PipeCollector;
using transport_test::WaitFor;

// QVO without XRB output: the central controller, QTF and CTI messages leave through the pipe output.
class PipeOutputTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        identity.xrbIn = 0;
        identity.xrbOut = 0;
        identity.vktSystemID = 2;
        identity.regBase = "HZX\\kq1\\KQ1A";
        identity.computerName = "NODE1";
        SetProcessIdentity(&identity);
        ASSERT_EQ(StartPipeOutput(), 1);
    }
    void TearDown() override {
        // The thread reads the process identity when it connects a pipe, so it is stopped before
        // the identity is removed.
        StopPipeOutput();
        SetProcessIdentity(nullptr);
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    static void Send(int32_t kind, uint8_t type, const std::string& text) {
        QVOOutput out(kind, 10, type);
        uint8_t* header = out.ReserveHeader(static_cast<int32_t>(text.size()));
        std::copy(text.begin(), text.end(), header);
        out.Flush();
    }
    static uint32_t SequenceOf(const std::vector<uint8_t>& frame) {
        return platform::LoadU32(frame.data() + frame_header::kVTime);
    }

    platform::TempDir dir{"qvo-pipeout"};
    ProcessIdentityRecord identity;
};

TEST_F(PipeOutputTest, EachMessageReachesOnlyItsPipeWithPerQueueSequenceNumbers) {
    PipeCollector cca("HZX\\kq1\\KQ1AQVOCCAInput");
    PipeCollector qtf("HZX\\kq1\\KQ1AQTFInput");
    PipeCollector cti("HZX\\kq1\\KQ1ACTIInput");
    PipeCollector debug("HZX\\kq1\\KQ1A\\QVODebugInput");
    Send(kDestinationCTI, 1, "cti-1");
    Send(kDestinationCentralController, 2, "cc-1");
    // Sent third, yet second on its queue: it gets number 2 although a central controller message
    // came in between.
    Send(kDestinationCTI, 3, "cti-2");
    Send(kDestinationDebug, 4, "dbg-1");
    ASSERT_TRUE(cti.WaitForMessages(2));
    ASSERT_TRUE(cca.WaitForMessages(1));
    ASSERT_TRUE(debug.WaitForMessages(1));
    // Checked after the other pipes have delivered, so that a message gone astray has had time to
    // appear.
    EXPECT_TRUE(qtf.Messages().empty());
    auto messages = cti.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // Each write is one framed message: header then body, boundaries kept.
    const std::vector<uint8_t> first = {0, 16, 5, 0,  2, 0,   0,   0,   1,   0,  0,
                                        0, 0,  0, 10, 1, 'c', 't', 'i', '-', '1'};
    EXPECT_EQ(messages[0], first);
    EXPECT_EQ(SequenceOf(messages[1]), 2u);
    EXPECT_EQ(SequenceOf(cca.Messages()[0]), 1u);
    EXPECT_EQ(SequenceOf(debug.Messages()[0]), 1u);
}

TEST_F(PipeOutputTest, AMissingListenerEmptiesItsQueueOnceAndTheNextMessageReconnects) {
    Send(kDestinationCentralController, 1, "lost");
    ASSERT_TRUE(WaitFor([] { return GetPipeOutputCounts().dropped[kPipeQueueCentralController] == 1; }))
        << "the central controller queue was not emptied";
    // The failed connect is traced before the queue is emptied, so the trace is there once the
    // dropped count reads 1.
    EXPECT_EQ(TraceCount("Unable to connect to QVOCCAInput"), 1);

    PipeCollector cca("HZX\\kq1\\KQ1AQVOCCAInput");
    Send(kDestinationCentralController, 1, "found");
    ASSERT_TRUE(cca.WaitForMessages(1));
    auto messages = cca.Messages();
    EXPECT_EQ(std::string(messages[0].begin() + 16, messages[0].end()), "found");
    EXPECT_EQ(SequenceOf(messages[0]), 2u);  // sequence numbers do not reset when a queue is emptied
    EXPECT_EQ(TraceCount("Unable to connect to QVOCCAInput"), 1);
}

// The debug pipe's listener goes away after a message; the next message's write fails on the old connection,
// is traced, and succeeds on a new connection with the reconnection text.
TEST_F(PipeOutputTest, ADebugWriteThatFailsIsRetriedOnANewConnection) {
    const std::string name = "HZX\\kq1\\KQ1A\\QVODebugInput";
    {
        PipeCollector first(name);
        Send(kDestinationDebug, 1, "one");
        ASSERT_TRUE(first.WaitForMessages(1));
    }
    PipeCollector second(name);
    Send(kDestinationDebug, 1, "two");
    ASSERT_TRUE(second.WaitForMessages(1));
    const std::vector<uint8_t> message = second.Messages()[0];
    EXPECT_EQ(std::string(message.begin() + 16, message.end()), "two");
    // The collector can have the message before the thread has counted it. The reconnection text
    // is traced ahead of the count, so it is there after this wait.
    ASSERT_TRUE(WaitFor([] { return GetPipeOutputCounts().written[kPipeQueueDebug] == 2; }));
    EXPECT_EQ(TraceCount("Write to QVODebugInput failed."), 1);
    EXPECT_EQ(TraceCount("Write to QVODebugInput OK after reconnection."), 1);
    EXPECT_EQ(GetPipeOutputCounts().dropped[kPipeQueueDebug], 0u);
}

// The debug queue's retry limit: a message whose write fails is put back and tried again on a new
// connection; after its fourth failure in a row the whole debug queue is emptied, and a write that works
// after three failures traces the reconnection.
std::atomic<int> g_failuresLeft{0};
// Fails as often as g_failuresLeft says: from 3, fetch_sub returns 3, 2 and 1 for three failures,
// then 0 lets the write through. It goes on below zero, so later writes pass as well. errno is set
// because the caller copies it for the trace.
int FailingWrite(XRBPipe* pipe, const uint8_t* frame, size_t length) {
    if (g_failuresLeft.fetch_sub(1) > 0) {
        errno = EPIPE;
        return 0;
    }
    return pipe->Write(frame, length);
}

TEST_F(PipeOutputTest, ADebugMessageFailingFourTimesEmptiesTheDebugQueue) {
    PipeCollector debug("HZX\\kq1\\KQ1A\\QVODebugInput");
    SetPipeOutputDebugWrite(&FailingWrite);
    // Three failures bring the retry count to 3, which is not above the limit, so the fourth try
    // delivers the message.
    g_failuresLeft = 3;
    Send(kDestinationDebug, 1, "third time lucky");
    ASSERT_TRUE(debug.WaitForMessages(1));
    ASSERT_TRUE(WaitFor([] { return GetPipeOutputCounts().written[kPipeQueueDebug] == 1; }));
    EXPECT_EQ(TraceCount("Write to QVODebugInput failed."), 3);
    EXPECT_EQ(TraceCount("Write to QVODebugInput OK after reconnection."), 1);
    EXPECT_EQ(GetPipeOutputCounts().dropped[kPipeQueueDebug], 0u);

    // The fourth failure brings the count to 4 and the message is dropped. The traces add up over
    // the test, hence 3 + 4 below.
    g_failuresLeft = 4;
    Send(kDestinationDebug, 1, "lost");
    ASSERT_TRUE(WaitFor([] { return GetPipeOutputCounts().dropped[kPipeQueueDebug] == 1; }))
        << "the debug queue was not emptied";
    EXPECT_EQ(TraceCount("Write to QVODebugInput failed."), 3 + 4);
    EXPECT_EQ(GetPipeOutputCounts().written[kPipeQueueDebug], 1u);
    // The last failure closed the pipe, so the next message also shows that an emptied queue
    // connects again.
    SetPipeOutputDebugWrite(nullptr);
    Send(kDestinationDebug, 1, "after");
    ASSERT_TRUE(debug.WaitForMessages(2));
    const std::vector<uint8_t> after = debug.Messages()[1];
    EXPECT_EQ(std::string(after.begin() + 16, after.end()), "after");
}

TEST_F(PipeOutputTest, PlaybackNamesThePipesBelowTheRegistryBase) {
    // Changing the identity after the start is early enough, because the pipe name is built when
    // the first message needs a connection.
    identity.playback = 1;
    PipeCollector qtf("HZX\\kq1\\KQ1A\\QTFInput");
    Send(kDestinationQTF, 1, "q");
    ASSERT_TRUE(qtf.WaitForMessages(1));
}

TEST_F(PipeOutputTest, WithXrbOutputNothingUsesThePipes) {
    identity.xrbOut = 1;
    transport_test::RecordingSink sink;
    SetXRBSendSink(&sink);
    Send(kDestinationQTF, 1, "x");
    // The sink is a local of this test and must not stay installed once it returns.
    SetXRBSendSink(nullptr);
    ASSERT_EQ(sink.SentCount(), 1u);
    EXPECT_EQ(sink.Sent()[0].body, std::vector<uint8_t>({'x'}));
    EXPECT_EQ(GetPipeOutputCounts().queued[kPipeQueueQTF], 0u);
    // The buffer of a message sent this way has to be given back as well.
    EXPECT_EQ(sink.allocated, sink.freed);
}

}  // namespace pipe_output_test_local

namespace pipe_output_test_local {

// The release argument is a plain function pointer and cannot capture, so the test's list is
// reached through this global.
std::vector<uint8_t*>* g_released = nullptr;
void RecordAndFree(uint8_t* frame) {
    g_released->push_back(frame);
    FreePipeOutputFrame(frame);
}

TEST_F(PipeOutputTest, DrainTestOutputQueueReleasesEveryBufferFrontFirstAndEmptiesTheQueue) {
    std::vector<uint8_t*> released;
    g_released = &released;
    PipeOutputEntryQueue queue;
    // An empty queue must give 0 and no release call.
    EXPECT_EQ(DrainTestOutputQueue(queue, &RecordAndFree), 0u);
    EXPECT_TRUE(released.empty());

    std::vector<uint8_t*> frames;
    for (int i = 0; i < 3; ++i) {
        // The buffer address is that of the body; the frame starts one header before it, and
        // FreePipeOutputFrame adds that back.
        frames.push_back(AllocOutputBuffer() - frame_header::kSize);
        queue.push_back(PipeOutputEntry{frames.back(), i});
    }
    EXPECT_EQ(DrainTestOutputQueue(queue, &RecordAndFree), 3u);
    EXPECT_TRUE(queue.empty());
    // The buffers are freed by now, so just the addresses are compared, which proves the
    // front-first order.
    EXPECT_EQ(released, frames);
    g_released = nullptr;
}

}  // namespace pipe_output_test_local
