/*
 * Runs real pipe servers and clients inside one process, with the runtime directory pointed at a
 * temporary one. The server routines run on connection threads and record what they see under a
 * mutex, and the tests wait on a condition variable with a time limit before they look at it. The
 * cases cover the group check, a message too long for its buffer, the single-instance server, two
 * servers of one name and the file rights. Because both ends share a process, the peer's user is
 * the server's own.
 */
#include "transport/xrb/named_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace named_pipe_test_local {

// What the connection routine saw; every wait is bounded.
struct Seen {
    // Guards the other fields: the connection threads write them and the test thread reads them.
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<uint32_t> registryRights;
    int connections = 0;

    // Waits until at least count messages are recorded, counting from the start of the test, or
    // returns false after ten seconds. The predicate is checked before the first wait, so a
    // message that came earlier is not missed.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return messages.size() >= count; });
    }
};

class NamedPipeTest : public ::testing::Test {
  protected:
    // Set before a server or client is made, so the pipe paths fall under the temporary directory.
    void SetUp() override { platform::SetRuntimeDir(dir.Path()); }
    void TearDown() override { platform::SetRuntimeDir(""); }

    // A routine that answers every message with "ok:<message>" and records it.
    NamedPipeRoutine Echo() {
        return [this](NamedPipe& pipe) {
            {
                std::lock_guard<std::mutex> lock(seen.mu);
                ++seen.connections;
                seen.registryRights.push_back(pipe.ClientRegistryRights());
            }
            char buffer[64];
            size_t got = 0;
            while (pipe.ReadClient(buffer, sizeof buffer, &got) == 0) {
                std::string text(buffer, got);
                // The added 3 is the length of "ok:", so "ltm" is answered with 6 bytes. The
                // joined string is a temporary that lives until WriteClient has returned.
                pipe.WriteClient(("ok:" + text).data(), text.size() + 3);
                // Recorded after the reply is sent, so a client that has its answer must still
                // call WaitFor before it reads messages.
                std::lock_guard<std::mutex> lock(seen.mu);
                seen.messages.push_back(text);
                seen.changed.notify_all();
            }
        };
    }

    platform::TempDir dir{"qvo-npipe"};
    Seen seen;
};

TEST_F(NamedPipeTest, ClientOfTheAllowedGroupIsServedWithOwnerRights) {
    // The server's own group is the allowed one, so the check lets this process in as a client.
    NamedPipeServer server("LNQMonitor", Echo(), XRBPipe::kUnlimitedInstances,
                           static_cast<int64_t>(::getegid()));
    ASSERT_EQ(server.Start(), 1);
    struct stat st;
    ASSERT_EQ(::stat((dir.Path() + "/pipes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    NamedPipeClient client("LNQMonitor");
    ASSERT_EQ(client.Open(0), 1);
    ASSERT_EQ(client.Pipe().WriteClient("ltm", 3), 0);
    char buffer[16];
    size_t got = 0;
    ASSERT_EQ(client.Pipe().ReadClient(buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "ok:ltm");
    // A message longer than the buffer fails with the more-data error and is consumed; the test form says
    // false.
    ASSERT_EQ(client.Pipe().WriteClient("0123456789", 10), 0);
    // The reply "ok:0123456789" has 13 bytes and cannot fit in 4.
    char small[4];
    EXPECT_FALSE(client.Pipe().Read(small, sizeof small, &got));
    EXPECT_EQ(errno, EMSGSIZE);
    ASSERT_TRUE(seen.WaitFor(2));
    std::lock_guard<std::mutex> lock(seen.mu);
    // One entry, since Echo asks for the rights once per connection and not once per message.
    EXPECT_EQ(seen.registryRights, std::vector<uint32_t>{kNamedPipeRegistryReadWrite});
}

TEST_F(NamedPipeTest, PeerOutsideTheAllowedGroupIsRefused) {
    // The gid plus one differs from the group this process runs as, so the client is turned away
    // although its user matches.
    NamedPipeServer server("guarded", Echo(), XRBPipe::kUnlimitedInstances,
                           static_cast<int64_t>(::getegid()) + 1);
    ASSERT_EQ(server.Start(), 1);
    NamedPipeClient client("guarded");
    ASSERT_EQ(client.Open(1), 1);  // queued by the system, then closed by the server's check
    char buffer[8];
    size_t got = 0;
    // The refusal is a hang-up: the read fails, no routine ever ran and the process lives on.
    EXPECT_NE(client.Pipe().ReadClient(buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);
    server.Stop();
    std::lock_guard<std::mutex> lock(seen.mu);
    // Read after Stop, when no connection routine can still be running.
    EXPECT_EQ(seen.connections, 0);
}

TEST_F(NamedPipeTest, OneInstanceServerAndClientWithoutServer) {
    NamedPipeClient absent("nobody");
    EXPECT_EQ(absent.Open(1), 0);
    EXPECT_NE(absent.Pipe().WriteClient("x", 1), 0);  // traced, not fatal

    // With 0 instances the listener ends after its first client, which is why the second Open
    // below fails.
    NamedPipeServer server("single", Echo(), 0);
    ASSERT_EQ(server.Start(), 1);
    NamedPipeClient first("single");
    ASSERT_EQ(first.Open(1), 1);
    ASSERT_EQ(first.Pipe().WriteClient("a", 1), 0);
    ASSERT_TRUE(seen.WaitFor(1));
    NamedPipeClient second("single");
    EXPECT_EQ(second.Open(1), 0);
    // Hanging up ends the Echo loop; without it Stop would wait for a routine still blocked in its
    // read.
    first.Pipe().Disconnect();
    EXPECT_EQ(first.Pipe().IsConnected(), 0);
    server.Stop();
}

// Two servers of one name started together: the one that comes second stays idle instead of ending the
// process, and the first goes on serving; a name left by a server that is gone is taken over.
TEST_F(NamedPipeTest, ANameServedByAnotherLeavesTheSecondServerIdle) {
    NamedPipeServer first("shared", Echo());
    ASSERT_EQ(first.Start(), 1);
    // Declared before the second server because that server's routine refers to it and must not
    // outlive it.
    Seen other;
    NamedPipeServer second("shared", [&](NamedPipe&) {
        std::lock_guard<std::mutex> lock(other.mu);
        ++other.connections;
    });
    EXPECT_EQ(second.StartUnlessServed(), -1);
    NamedPipeClient client("shared");
    ASSERT_EQ(client.Open(1), 1);
    ASSERT_EQ(client.Pipe().WriteClient("a", 1), 0);
    ASSERT_TRUE(seen.WaitFor(1));
    client.Pipe().Disconnect();
    // Stop also has to work on a server that stayed idle.
    second.Stop();
    {
        std::lock_guard<std::mutex> lock(other.mu);
        EXPECT_EQ(other.connections, 0);
    }

    // A stale endpoint (a bound socket no one listens on) is replaced.
    const std::string stale = dir.Path() + "/pipes/stale";
    // Bound but never put into listening. Closing the descriptor leaves the socket's name in the
    // directory, as a server that died would.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    NamedPipeServer third("stale", Echo());
    EXPECT_EQ(third.StartUnlessServed(), 1);
    third.Stop();
    first.Stop();
}

TEST_F(NamedPipeTest, FileRightsFollowTheFileModeForTheClient) {
    std::string path = dir.Path() + "/rights.txt";
    std::ofstream(path) << "x";
    struct Case {
        mode_t mode;
        uint32_t rights;
    } cases[] = {{0600, kNamedPipeFileReadWrite}, {0400, kNamedPipeFileRead}, {0000, 0}};
    // These three are captured by reference and so are declared before the server, whose
    // destructor waits for the routine.
    std::mutex mu;
    std::vector<uint32_t> answers;
    std::condition_variable changed;
    NamedPipeServer server("rights", [&](NamedPipe& pipe) {
        char buffer[8];
        size_t got = 0;
        while (pipe.ReadClient(buffer, sizeof buffer, &got) == 0) {
            std::lock_guard<std::mutex> lock(mu);
            answers.push_back(pipe.ClientFileRights(path.c_str()));
            changed.notify_all();
        }
    });
    ASSERT_EQ(server.Start(), 1);
    NamedPipeClient client("rights");
    ASSERT_EQ(client.Open(1), 1);
    // User 0 is granted read and write whatever the mode, so the table's answers do not hold for
    // it.
    bool root = ::geteuid() == 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The mode is changed before the message goes out, since the routine examines the file
        // when the message arrives.
        ASSERT_EQ(::chmod(path.c_str(), cases[i].mode), 0);
        ASSERT_EQ(client.Pipe().WriteClient("?", 1), 0);
        std::unique_lock<std::mutex> lock(mu);
        // Message i produces answer i, so more than i answers means this case has been answered.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() > i; }));
        EXPECT_EQ(answers[i], root ? kNamedPipeFileReadWrite : cases[i].rights) << std::oct << cases[i].mode;
    }
    client.Pipe().Disconnect();
    server.Stop();
}

}  // namespace named_pipe_test_local
