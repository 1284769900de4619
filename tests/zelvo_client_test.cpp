// zelvo-client against a QEX server of this process: the recorded event stream, acknowledgements, and a
// client that withholds its heartbeat answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/machine/temp_dir.h"
#include "zelvo/qex/server/qex_manager.h"
#include "zelvo/qex/server/qex_server_test_support.h"

// Runs the external client program against an event server living in the test process, then judges
// it by its exit code, by the lines it recorded to a file and by what the server saw. The fixture
// starts the server and publishes its bound port as a string, which each test passes on the
// client's command line. RunClient blocks until the child ends, so the record is read only after
// its writer is gone.
extern char** environ;

namespace zelvo_client_test_local {

// Runs zelvo-client with the arguments → its exit code, or -1 when it had to be killed after timeoutMs.
int RunClient(const std::vector<std::string>& args, int timeoutMs = 20000) {
    std::vector<char*> argv;
    std::string program = ZELVO_CLIENT_PROGRAM;
    argv.push_back(program.data());
    // posix_spawn wants mutable char pointers, so the arguments are copied; copy and program must
    // outlive argv, which only points into them.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Negative results stay apart from real exit codes: -2 when the spawn fails, -3 below when a
    // signal ended the child.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; any other result ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie remains.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ZelvoClientTest : public lnq_test::LnqTest {
  protected:
    void Start() {
        manager = std::make_unique<QEX::QexManager>(config, &sequence);
        ASSERT_TRUE(manager->Start("KQ", 0, 0, 0));
        ASSERT_TRUE(manager->GetConnectionHandler()->WaitListening(5000));
        // Read only after WaitListening has succeeded.
        port = std::to_string(manager->GetBoundPort());
    }
    void TearDown() override {
        // The manager was given a pointer to sequence, so it goes first, while the other members
        // and the base fixture are still intact.
        manager.reset();
        LnqTest::TearDown();
    }

    platform::TempDir dir{"qvo-zelvo-client"};
    qex_test::TestConfiguration config;
    qex_test::TestSequence sequence;
    std::unique_ptr<QEX::QexManager> manager;
    std::string port;
};

TEST_F(ZelvoClientTest, RecordsTheEventStreamAndAcknowledgesIt) {
    Start();
    // Queued before the client exists; agent ids run from 10 to 13.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(manager->Queue(std::make_shared<qex_test::SmallEvent>(10 + i)));
    std::string record = dir.File("lines.txt");
    ASSERT_EQ(RunClient({"--port", port, "--connect", "--start", "1", "--ack-every", "2", "--events", "4",
                         "--record", record}),
              0);
    std::vector<std::string> lines = Lines(record);
    // One connect response, one acknowledgement and four events.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].find("\"msgType\":\"ConnectResponse\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"oldestSequenceNum\":1,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"msgType\":\"GenericAck\""), std::string::npos) << lines[1];
    // Event n is at line n + 1 with agent id 9 + n: event 1 is lines[2] with agent 10.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_NE(lines[static_cast<size_t>(n + 1)].find(
                      "\"appMsgSequenceNum\":" + std::to_string(n) +
                      ",\"applicationData\":{\"agentID\":" + std::to_string(9 + n) + "}"),
                  std::string::npos)
            << lines[static_cast<size_t>(n + 1)];
    }
    // Its acknowledgement of 2 (and perhaps 4) reached the server before it left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The server may handle the acknowledgement after the client has exited, so this polls for up
    // to five seconds.
    while (manager->GetLastAckSeqNumber() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(manager->GetLastAckSeqNumber(), 2u);
}

TEST_F(ZelvoClientTest, AClientThatWithholdsHeartbeatAnswersIsDisconnected) {
    // Set before Start, which hands config to the manager.
    config.heartbeatInterval = 20;
    config.heartbeatCount = 3;
    Start();
    std::string record = dir.File("hb.txt");
    EXPECT_EQ(RunClient({"--port", port, "--no-heartbeat-answers", "--record", record}),
              3);  // closed by the server
    int requests = 0;
    // Each matching line adds 1, since the comparison yields a bool.
    for (const std::string& line : Lines(record))
        requests += line.find("\"HeartbeatRequest\"") != std::string::npos;
    EXPECT_GE(requests, 3);
}

}  // namespace zelvo_client_test_local
