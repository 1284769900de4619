// FwzSocket on its own: a socket pair attached to a running completion port pool.
#include "transport/fwz/fwz_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/io_event.h"
#include "transport/common/fwz_error.h"

namespace fwz_socket_test_local {

class FwzSocketTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pool_.Start(nullptr, 4, 0), 0u); }
    void TearDown() override { pool_.Stop(); }

    // A stream socket pair: the first end attached to the pool, the second a plain descriptor.
    std::shared_ptr<FwzSocket> AttachPair(int* peer) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        uint32_t error = 1;
        std::shared_ptr<FwzSocket> socket = FwzSocket::Attach(pool_, fds[0], &error);
        EXPECT_EQ(error, 0u);
        *peer = fds[1];
        return socket;
    }

    CIOPortThreadPool pool_;
};

// A receive started on one worker can complete on another at once; when its owner lets go of the socket
// as soon as the completion has come, the socket (and the lock the first worker still holds) must live on
// until that worker is done with it. Run under the thread sanitizer, the old form shows the race here.
TEST_F(FwzSocketTest, OutlivesAReceiveWhoseCompletionEndsItsOwner) {
    platform::IoEvent completed(false, false);
    for (int round = 0; round < 500; ++round) {
        int peer = -1;
        std::shared_ptr<FwzSocket> socket = AttachPair(&peer);
        ASSERT_NE(socket, nullptr);
        ASSERT_EQ(::write(peer, "x", 1), 1);  // there already: the receive completes as it starts
        uint8_t byte = 0;
        FwzSocket* raw = socket.get();
        ASSERT_EQ(pool_.QueueWork([raw, &byte, &completed] {
            raw->AsyncReceive(&byte, 1, [&completed](uint32_t, size_t) { completed.Set(); });
        }),
                  0u);
        ASSERT_EQ(completed.Wait(10000), 1) << "round " << round;
        socket.reset();  // the owner's last reference
        ::close(peer);
    }
}

// Bytes read ahead are handed out in order, whatever sizes the receives ask for, before anything new.
TEST_F(FwzSocketTest, ReadAheadHandsOutEveryByteInOrder) {
    int peer = -1;
    std::shared_ptr<FwzSocket> socket = AttachPair(&peer);
    ASSERT_NE(socket, nullptr);
    uint8_t sent[300];
    for (size_t i = 0; i < sizeof sent; ++i) sent[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(::write(peer, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
    uint8_t got[300] = {};
    size_t have = 0, received = 0;
    uint32_t error = 1;
    ASSERT_EQ(socket->ReceiveNow(got, 4, &received, &error), 1);  // one system call takes all 300
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(error, 0u);
    have += received;
    EXPECT_TRUE(socket->HasBuffered());
    have += socket->TakeBuffered(got + have, 100);
    ASSERT_EQ(socket->ReceiveNow(got + have, sizeof got - have, &received, &error), 1);
    have += received;
    ASSERT_EQ(have, sizeof sent);
    EXPECT_EQ(0, std::memcmp(got, sent, sizeof sent));
    EXPECT_FALSE(socket->HasBuffered());
    EXPECT_EQ(socket->ReceiveNow(got, 4, &received, &error), 0);  // nothing more there
    ::close(peer);
    ASSERT_EQ(socket->ReceiveNow(got, 4, &received, &error), 1);  // the end of the stream
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(error, 0u);
}

}  // namespace fwz_socket_test_local
