/*
 * Checks state delivery within one process, with a connected socket pair standing for the two ends
 * of a pipe. The sender finishes before the receiver starts reading, so the model has to be small
 * enough for the socket to queue its whole state. The other cases cover a peer that is gone and a
 * state channel without a client.
 */
#include "transport/state_delivery.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_builder_test_model.h"
#include "transport/xrb/xrb_pipe.h"

namespace state_delivery_test_local {

class StateDeliveryTest : public lnq_test::LnqTest {
  protected:
    void TearDown() override {
        DestroyRegisteredObjects();
        LnqTest::TearDown();
    }
};

TEST_F(StateDeliveryTest, StateTravelsOverAnXrbPipe) {
    BuildTransferTestModel(4);
    const std::string before = RenderRegisteredModel();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipe pipe("_p1.2", ".");
    pipe.Adopt(fds[0]);
    XRBPipeConnection connection(fds[1]);
    {
        TransferBuilder sender;
        ASSERT_EQ(sender.BuildState(1), 1);
        ASSERT_EQ(DeliverXRBPipe(&sender, &pipe), 1);
    }
    // The expected text is rendered after BuildState, so whatever building changes in the rendered
    // model is included in it.
    const std::string numbered = RenderRegisteredModel();
    // With the originals destroyed, the comparison below sees only what the receiver rebuilt.
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    receiver.SetVersion(1);
    ASSERT_EQ(ReceiveXRBPipe(&receiver, &connection), 1);
    EXPECT_EQ(RenderRegisteredModel(), numbered);
    (void)before;
}

TEST_F(StateDeliveryTest, APipeThatClosesEarlyFailsTheReceive) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    ::close(fds[0]);
    XRBPipeConnection connection(fds[1]);
    TransferBuilder receiver;
    receiver.SetVersion(1);
    EXPECT_EQ(ReceiveXRBPipe(&receiver, &connection), 0);
}

TEST_F(StateDeliveryTest, TheXrbStateChannelReportsNoClient) {
    TransferBuilder builder;
    EXPECT_EQ(DeliverXRBState(&builder), 0);
    EXPECT_TRUE(Traced("Error from XRBSendSynchronousState."));
}

}  // namespace state_delivery_test_local
