/*
 * Exercises the pipe from both ends. The first tests need no listener: they connect to a name
 * nobody serves, or join two ends with a socket pair. The fixture tests run a listener and real
 * clients under a temporary runtime directory, so the endpoints of one test do not meet those of
 * another. Connections are served apart from the test's own thread, so these tests wait for a
 * condition before they check what the server side did.
 */
#include "transport/xrb/xrb_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/pipe_test_support.h"

namespace xrb_pipe_test_local {

TEST(XRBPipeTest, AClientWithoutAServerFailsAtOnceAndLongNamesAreCut) {
    platform::TempDir dir("qvo-pipe");
    ASSERT_FALSE(dir.Path().empty());
    ::setenv("QVO_RUNTIME_DIR", dir.Path().c_str(), 1);
    // 80 characters are cut to 63, and the socket path is built from the cut name, so names that
    // agree in their first 63 characters lead to the same endpoint.
    XRBPipe pipe(std::string(80, 'p'), ".");
    EXPECT_EQ(pipe.GetPipeName().size(), XRBPipe::kMaxPipeName);
    EXPECT_EQ(pipe.GetFullName(), dir.Path() + "/pipes/" + std::string(63, 'p'));
    EXPECT_EQ(pipe.TryConnect(), 0);
    // TryConnect sets client mode before it tries, so this checks that a failed attempt takes the
    // mode back.
    EXPECT_EQ(pipe.GetMode(), XRBPipe::kModeNone);
    ::unsetenv("QVO_RUNTIME_DIR");
}

TEST(XRBPipeTest, EachWriteIsOneMessage) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipe pipe("_p1.1", ".");
    // Each descriptor now has one owner, the pipe for fds[0] and peer for fds[1]; the test must
    // not close them itself.
    pipe.Adopt(fds[0]);
    XRBPipeConnection peer(fds[1]);
    ASSERT_EQ(pipe.Write("abc", 3), 1);
    EXPECT_EQ(pipe.Write("", 0), 0);  // an empty message would read as the end of the pipe
    ASSERT_EQ(pipe.Write("0123456789", 10), 1);
    // The 8 bytes hold "abc" but not the 10-byte message, so one buffer serves both the normal and
    // the too-long case.
    char buffer[8];
    size_t got = 0;
    ASSERT_EQ(peer.Read(buffer, sizeof(buffer), &got), 1);
    EXPECT_EQ(std::string(buffer, got), "abc");
    EXPECT_EQ(peer.Read(buffer, sizeof(buffer), &got), 0);  // longer than the buffer: refused, not cut
    pipe.Close();
    // The rest of the long message was dropped with the failed read, so nothing is queued and this
    // read meets the end of the stream.
    EXPECT_EQ(peer.Read(buffer, sizeof(buffer), &got), 0);
}

// A peer may send an empty message (the socket allows it): it reads as a message of 0 bytes, and the
// messages behind it and the end of the stream still read as they are.
TEST(XRBPipeTest, AnEmptyMessageIsAMessageNotTheEnd) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipeConnection own(fds[0]);
    ASSERT_EQ(::send(fds[1], "", 0, 0), 0);
    ASSERT_EQ(::send(fds[1], "abc", 3, 0), 3);
    ASSERT_EQ(::send(fds[1], "", 0, 0), 0);
    ASSERT_EQ(::send(fds[1], "z", 1, 0), 1);
    ::close(fds[1]);  // closed with two messages still queued behind an empty one
    char buffer[8];
    size_t got = 99;
    ASSERT_EQ(own.Read(buffer, sizeof(buffer), &got), 1);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(own.Read(buffer, sizeof(buffer), &got), 1);
    EXPECT_EQ(std::string(buffer, got), "abc");
    ASSERT_EQ(own.Read(buffer, sizeof(buffer), &got), 1);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(own.Read(buffer, sizeof(buffer), &got), 1);
    EXPECT_EQ(std::string(buffer, got), "z");
    EXPECT_EQ(own.Read(buffer, sizeof(buffer), &got), 0);
    EXPECT_EQ(got, 0u);
}

}  // namespace xrb_pipe_test_local

namespace xrb_pipe_test_local {

// Points the runtime directory at a fresh temporary one for each test. TearDown also resets the
// accepted user, which is set through a static call and would otherwise carry over into later
// tests. The directory is a member, so it outlives both the test body and TearDown.
class XRBPipeServerTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetRuntimeDir(dir.Path()); }
    void TearDown() override {
        XRBPipe::SetAcceptedUserForTest(-1);
        platform::SetRuntimeDir("");
    }
    platform::TempDir dir{"qvo-pipe"};
};

TEST_F(XRBPipeServerTest, EndpointsArePrivateAndMessageBoundariesAreKept) {
    // Backslashes are ordinary characters in a POSIX file name, so this name stays a single entry
    // in the pipes directory.
    transport_test::PipeCollector collector("HZX\\kq1\\QTFInput");
    struct stat st;
    ASSERT_EQ(::stat((dir.Path() + "/pipes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(collector.Server().GetFullName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(collector.Server().IsListening(), 1);
    XRBPipe client("HZX\\kq1\\QTFInput", ".");
    ASSERT_EQ(client.TryConnect(), 1);
    ASSERT_EQ(client.Write("one", 3), 1);
    ASSERT_EQ(client.Write("second", 6), 1);
    ASSERT_EQ(client.Write(std::string(4032, 'x').data(), 4032), 1);
    // A client write returns once its message is queued, possibly before the collector has read
    // it, so the messages are fetched only after all three have arrived.
    ASSERT_TRUE(collector.WaitForMessages(3));
    auto messages = collector.Messages();
    EXPECT_EQ(std::string(messages[0].begin(), messages[0].end()), "one");
    EXPECT_EQ(std::string(messages[1].begin(), messages[1].end()), "second");
    EXPECT_EQ(messages[2].size(), 4032u);
}

TEST_F(XRBPipeServerTest, ZeroMaximumInstancesAdmitsExactlyOneClient) {
    transport_test::PipeCollector collector("single", 0);
    XRBPipe first("single", ".");
    ASSERT_EQ(first.TryConnect(), 1);
    // The second client must not try earlier: while the listener is still up, the kernel could
    // queue its connection and TryConnect would return 1.
    ASSERT_TRUE(transport_test::WaitFor([&] { return collector.Server().IsListenerDone() == 1; }))
        << "the listener of a single-connection pipe did not end";
    XRBPipe second("single", ".");
    EXPECT_EQ(second.TryConnect(), 0);
    EXPECT_EQ(second.GetMode(), XRBPipe::kModeNone);
    // The end of the listener does not touch the connection already admitted, which still delivers
    // its message.
    ASSERT_EQ(first.Write("still", 5), 1);
    ASSERT_TRUE(collector.WaitForMessages(1));
    EXPECT_EQ(collector.Connections(), 1);
}

TEST_F(XRBPipeServerTest, AClientOfAnotherUserIsRefused) {
    // One above the effective user id can never equal the user running the test. Widening to 64
    // bits first keeps the addition from wrapping to 0.
    XRBPipe::SetAcceptedUserForTest(static_cast<int64_t>(::geteuid()) + 1);
    transport_test::PipeCollector collector("guarded");
    XRBPipe client("guarded", ".");
    ASSERT_EQ(client.TryConnect(), 1);  // the connection is queued, then closed by the server
    char buffer[4];
    size_t got = 0;
    // The read blocks until the server closes its end, so the connection count below is checked
    // after the refusal has taken place.
    EXPECT_EQ(client.Read(buffer, sizeof(buffer), &got), 0);
    EXPECT_EQ(collector.Connections(), 0);
}

// A connection handed out before Close runs on after it and stays counted until its function closes it:
// an owner that waits for the count to fall to 0 outlives every connection function.
struct HeldConnection {
    void Release() {
        {
            // The flag changes under the mutex so that the waiter cannot miss it between testing
            // the condition and going to sleep.
            std::lock_guard<std::mutex> lock(mu);
            release = true;
        }
        changed.notify_all();
    }
    std::mutex mu;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
};

// Runs as the function of one connection: it reports that it has started, then keeps the
// connection open until Release. It owns the connection and ends it with delete, whose destructor
// closes the descriptor.
void HoldConnection(XRBPipeConnection* connection) {
    auto* held = static_cast<HeldConnection*>(connection->GetUserValue());
    std::unique_lock<std::mutex> lock(held->mu);
    held->started = true;
    held->changed.notify_all();
    // The wait gives up the mutex while it sleeps, which lets the test read started and lets
    // Release set its flag.
    held->changed.wait(lock, [&] { return held->release; });
    delete connection;
}

TEST_F(XRBPipeServerTest, ConnectionsHandedOutAreCountedAfterCloseUntilTheyEnd) {
    HeldConnection held;
    XRBPipe server("held", ".");
    // A failed ASSERT returns from the test early. This object is declared after held and server
    // and so is destroyed before them: it frees the blocked function and waits for the count to
    // reach 0 while both still exist.
    struct ReleaseAtEnd {
        HeldConnection& held;
        XRBPipe& server;
        ~ReleaseAtEnd() {
            held.Release();
            transport_test::WaitFor([&] { return server.GetOpenConnections() == 0; });
        }
    } releaseAtEnd{held, server};
    ASSERT_EQ(server.Listen(nullptr, &HoldConnection, XRBPipe::kUnlimitedInstances, &held, 1024), 1);
    XRBPipe client("held", ".");
    ASSERT_EQ(client.TryConnect(), 1);
    {
        std::unique_lock<std::mutex> lock(held.mu);
        // The condition is tested before sleeping, so a connection function that started earlier
        // is noticed too. The 10 seconds only bound a failing run.
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(10), [&] { return held.started; }));
    }
    EXPECT_EQ(server.GetOpenConnections(), 1);
    server.Close();
    EXPECT_EQ(server.IsRunning(), 0);
    // Close ends the listening but not the held connection, so the count stays at 1 until Release
    // lets the function finish.
    EXPECT_EQ(server.GetOpenConnections(), 1);
    held.Release();
    EXPECT_TRUE(transport_test::WaitFor([&] { return server.GetOpenConnections() == 0; }));
}

TEST_F(XRBPipeServerTest, AStaleEndpointIsReplaced) {
    {
        // A server that died leaves its endpoint behind.
        XRBPipe dead("stale", ".");
        ::mkdir((dir.Path() + "/pipes").c_str(), 0700);
        // bind creates the socket file, and closing the descriptor does not remove it. What
        // remains is a path with no listener, on which a plain bind would fail with EADDRINUSE.
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, dead.GetFullName().c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }
    transport_test::PipeCollector collector("stale");
    XRBPipe client("stale", ".");
    ASSERT_EQ(client.TryConnect(), 1);
    ASSERT_EQ(client.Write("x", 1), 1);
    EXPECT_TRUE(collector.WaitForMessages(1));
}

}  // namespace xrb_pipe_test_local
