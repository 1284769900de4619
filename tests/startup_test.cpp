// qvo-tvl started with a full command line, as the node manager starts it: the test plays the node manager
// on the process's node-manager pipe and ends the process with the shutdown dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/shared_memory.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace startup_test_local {

constexpr auto kPatience = std::chrono::seconds(20);

class StartedProcess {
  public:
    StartedProcess(const std::string& runtimeDir, std::vector<std::string> args) {
        int input[2];
        if (::pipe(input) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            int out = ::open((runtimeDir + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::setenv("QVO_RUNTIME_DIR", runtimeDir.c_str(), 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(QVO_TVL_PROGRAM));
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(QVO_TVL_PROGRAM, argv.data());
            std::_Exit(127);
        }
        ::close(input[0]);
        console_ = input[1];  // kept open: the interpreter waits on its console
    }
    ~StartedProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (console_ >= 0) ::close(console_);
    }
    pid_t Pid() const { return pid_; }
    // The exit status's low byte, or -1 when the process did not end in time.
    int WaitForExit() {
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int console_ = -1;
    bool exited_ = false;
};

// Connects to the node-manager pipe of the process once it exists → descriptor, or -1.
int ConnectNodeManagerPipe(const std::string& runtimeDir, pid_t pid) {
    std::string path = runtimeDir + "/pipes/TVXPipeName" + std::to_string(pid);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

int32_t Ask(int fd, int32_t request) {
    uint8_t message[4] = {static_cast<uint8_t>(request), static_cast<uint8_t>(request >> 8),
                          static_cast<uint8_t>(request >> 16), static_cast<uint8_t>(request >> 24)};
    if (::send(fd, message, sizeof(message), MSG_NOSIGNAL) != 4) return -1;
    pollfd entry = {fd, POLLIN, 0};
    if (::poll(&entry, 1, 20000) != 1 || ::recv(fd, message, sizeof(message), 0) != 4) return -1;
    return static_cast<int32_t>(message[0] | message[1] << 8 | message[2] << 16 | message[3] << 24);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StartupTest, AStartedProcessAnswersTheNodeManagerAndEndsAfterTheShutdownDialog) {
    platform::TempDir dir("qvo-startup");
    ASSERT_FALSE(dir.Path().empty());
    // The node: side A of a pair whose side B never comes, so the side builds its model when its
    // get-in-sync request times out and stays unsynchronised.
    xrbsim::XrbSimProcess node(XRB_SIM_PROGRAM, dir.Path(),
                               {"--tick-ms", "20", "--pair", "20,21", "--paired-flag"});
    ASSERT_TRUE(node.Started()) << node.Output();
    ASSERT_TRUE(
        xrbsim::WriteXrbNodeRegistry(dir.Path(), "HZX\\kq1", node.Port(), node.StatePort(), {{"qvo", 20}}));
    // Controller settings the start-up applies, one of them beyond its clamp.
    std::ofstream(dir.File("registry.reg"), std::ios::app)
        << "[SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\KQ\\CurrentVersion\\QVO]\n"
        << "\"GenerationCounter\"=dword:00000005\n\n"
        << "[SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\KQ\\CurrentVersion\\QVO\\WZUData]\n"
        << "\"AgentAttributeSGATimeout\"=dword:0000000c\n";
    StartedProcess process(dir.Path(), {"qvo", "CLEAN", "DUPLEX", "A", dir.Path(), "3", "HZX\\kq1", "/host",
                                        "kqhost", "/icid", "2", "/wd", "5", "/tsyout"});
    ASSERT_GT(process.Pid(), 0);
    int fd = ConnectNodeManagerPipe(dir.Path(), process.Pid());
    ASSERT_GE(fd, 0) << "no node-manager pipe";
    // The settings are applied on the main thread after the responder started: the next generation
    // written back to the registry shows they are being read.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (ReadFile(dir.File("registry.reg")).find("\"GenerationCounter\"=dword:00000006") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(ReadFile(dir.File("registry.reg")).find("\"GenerationCounter\"=dword:00000006"),
              std::string::npos);
    EXPECT_EQ(Ask(fd, 1), 2);    // ping
    EXPECT_EQ(Ask(fd, 9), 12);   // maintenance mode: not synchronised
    EXPECT_EQ(Ask(fd, 10), 12);  // its status
    EXPECT_EQ(Ask(fd, 77), 7);   // unknown request
    EXPECT_EQ(Ask(fd, 4), 5);    // shutdown
    ::close(fd);
    EXPECT_EQ(process.WaitForExit(), 200004 & 0xFF);
    const std::string console = ReadFile(dir.File("console.txt"));
    EXPECT_NE(console.find("WatchDogHandler Enabled Timeout=5000"), std::string::npos) << console;
    EXPECT_NE(
        console.find("QVOCtrlBlock::SetAgentAttributeSGATimeout - Over-riding specified value 12 with 9."),
        std::string::npos)
        << console;
}

// The next generation of the call counter is written back at start-up so that the next start counts from
// it; when the registry store cannot write it (a directory stands where the store writes its file), that is
// traced, not passed over.
TEST(StartupTest, AGenerationCounterThatCannotBeWrittenBackIsTraced) {
    platform::TempDir dir("qvo-startup");
    ASSERT_FALSE(dir.Path().empty());
    xrbsim::XrbSimProcess node(XRB_SIM_PROGRAM, dir.Path(),
                               {"--tick-ms", "20", "--pair", "20,21", "--paired-flag"});
    ASSERT_TRUE(node.Started()) << node.Output();
    ASSERT_TRUE(
        xrbsim::WriteXrbNodeRegistry(dir.Path(), "HZX\\kq1", node.Port(), node.StatePort(), {{"qvo", 20}}));
    std::ofstream(dir.File("registry.reg"), std::ios::app)
        << "[SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\KQ\\CurrentVersion\\QVO]\n"
        << "\"GenerationCounter\"=dword:00000005\n";
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("registry.reg.tmp")));
    StartedProcess process(dir.Path(), {"qvo", "CLEAN", "DUPLEX", "A", dir.Path(), "3", "HZX\\kq1", "/host",
                                        "kqhost", "/icid", "2", "/wd", "5", "/tsyout"});
    ASSERT_GT(process.Pid(), 0);
    int fd = ConnectNodeManagerPipe(dir.Path(), process.Pid());
    ASSERT_GE(fd, 0) << "no node-manager pipe";
    const std::string expected = "Unable to write the next GenerationCounter 6";
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (ReadFile(dir.File("console.txt")).find(expected) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string console = ReadFile(dir.File("console.txt"));
    EXPECT_NE(console.find(expected), std::string::npos) << console;
    EXPECT_EQ(ReadFile(dir.File("registry.reg")).find("\"GenerationCounter\"=dword:00000006"),
              std::string::npos);
    EXPECT_EQ(Ask(fd, 4), 5);  // shutdown
    ::close(fd);
    EXPECT_EQ(process.WaitForExit(), 200004 & 0xFF);
}

TEST(StartupTest, ALostNodeManagerEndsTheProcess) {
    platform::TempDir dir("qvo-startup");
    xrbsim::XrbSimProcess node(XRB_SIM_PROGRAM, dir.Path());
    ASSERT_TRUE(node.Started()) << node.Output();
    ASSERT_TRUE(
        xrbsim::WriteXrbNodeRegistry(dir.Path(), "kq1", node.Port(), node.StatePort(), {{"qvo", 21}}));
    ASSERT_FALSE(dir.Path().empty());
    StartedProcess process(
        dir.Path(), {"qvo", "DIRTY", "SIMPLEX", "B", dir.Path(), "0x10", "kq1", "/host", "h", "/icid", "1"});
    int fd = ConnectNodeManagerPipe(dir.Path(), process.Pid());
    ASSERT_GE(fd, 0) << "no node-manager pipe";
    EXPECT_EQ(Ask(fd, 1), 2);
    ::close(fd);
    EXPECT_EQ(process.WaitForExit(), 255);
}

// A service manager's stop (or Ctrl-C): SIGTERM ends the process through its exit path, as a shutdown
// does: the XRB client stops, the full exit code is traced, and no shared-memory object of the process
// stays behind.
TEST(StartupTest, SigtermEndsTheProcessThroughItsExitPathAndLeavesNoSharedMemory) {
    platform::TempDir dir("qvo-startup");
    ASSERT_FALSE(dir.Path().empty());
    xrbsim::XrbSimProcess node(XRB_SIM_PROGRAM, dir.Path());
    ASSERT_TRUE(node.Started()) << node.Output();
    ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(dir.Path(), "kq1", node.Port(), node.StatePort(),
                                             {{"qvo", 21}, {"kqag", 30}}));
    const std::vector<std::string> nodeObjects = platform::SharedMemoryObjectsOf(dir.Path());
    StartedProcess process(
        dir.Path(), {"qvo", "CLEAN", "SIMPLEX", "A", dir.Path(), "1", "kq1", "/host", "h", "/icid", "1"});
    ASSERT_GT(process.Pid(), 0);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (ReadFile(dir.File("console.txt")).find("GetInSync: Synchronization holdoff") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(ReadFile(dir.File("console.txt")).find("GetInSync: Synchronization holdoff"), std::string::npos)
        << ReadFile(dir.File("console.txt"));
    EXPECT_NE(platform::SharedMemoryObjectsOf(dir.Path()), nodeObjects) << "the process made no object";

    ASSERT_EQ(::kill(process.Pid(), SIGTERM), 0);
    EXPECT_EQ(process.WaitForExit(), 100008 & 0xFF);
    const std::string console = ReadFile(dir.File("console.txt"));
    EXPECT_NE(console.find("SIGTERM received: the process stops."), std::string::npos) << console;
    EXPECT_NE(console.find("LNQ: the process ends with exit code 100008"), std::string::npos) << console;
    // The node removes its own end of the process's connection when it sees the connection go, which may
    // come a moment after the process has ended.
    deadline = std::chrono::steady_clock::now() + kPatience;
    while (platform::SharedMemoryObjectsOf(dir.Path()) != nodeObjects &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(platform::SharedMemoryObjectsOf(dir.Path()), nodeObjects);
}

}  // namespace startup_test_local
