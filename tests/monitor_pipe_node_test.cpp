// The operator's pipes of a running node: side A of a duplex pair (xrb-sim, central-sim, qtf-sim as the QTF
// of peripheral 5000, cti-sim as CTI server 1) opens its monitor command pipe and its LNQ event pipe in its
// runtime directory. An operator's client runs registry commands and a console call-control request
// there: the request is resolved on the main thread, goes through the CTI dispatcher as one of CTI server 1
// and reaches qtf-sim. A live trace client receives the process's records. A peer of another user is
// refused.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace monitor_pipe_node_test_local {

using namespace qtf_duplex_test;

int ConnectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One message within `ms` → its bytes, "<closed>" or "<nothing>".
std::string ReceiveWithin(int fd, int ms) {
    pollfd entry = {fd, POLLIN, 0};
    if (::poll(&entry, 1, ms) != 1) return "<nothing>";
    char buffer[8192];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return "<closed>";
    return std::string(buffer, static_cast<size_t>(got));
}

class MonitorPipeNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    void TearDown() override {
        if (monitor_ >= 0) ::close(monitor_);
        if (trace_ >= 0) ::close(trace_);
    }
    std::string PipePath(const char* name) const { return machineA_.Path() + "/pipes/kq1\\qvo" + name; }
    // Sends one request line and collects its chunks up to the next prompt (empty chunks end a command's
    // own output and the request's), ticking the node's clock so that work for the main thread is taken →
    // the text (with "<timeout>" when the prompt did not come).
    std::string Request(const std::string& line) {
        const std::string request = std::string("\0\0", 2) + line + std::string("\0", 1);
        if (::send(monitor_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            return "<send failed>";
        std::string text;
        for (int i = 0; i < 200; ++i) {
            const std::string chunk = ReceiveWithin(monitor_, 100);
            if (chunk == "<nothing>") {
                if (!Tick()) return text + "<tick failed>";
                continue;
            }
            if (chunk == "<closed>") return text + chunk;
            if (chunk == std::string(">>>>\0", 5)) return text;
            text += chunk.substr(0, chunk.size() - 1);
        }
        return text + "<timeout>";
    }
    // The make-call requests (class 8, type 23) qtf-sim received.
    int MakeCallsAtQtf() const {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.size() >= 44 && body.substr(36, 4) == "0800" && body.substr(40, 4) == "1700";
        return n;
    }

    int monitor_ = -1;
    int trace_ = -1;
};

TEST_F(MonitorPipeNodeTest, AnOperatorRunsRegistryAndCallControlCommandsAndATraceClientWatches) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());

    monitor_ = ConnectTo(PipePath("CmdPipe"));
    ASSERT_GE(monitor_, 0) << a_->Output();
    ASSERT_EQ(ReceiveWithin(monitor_, 10000), std::string(">>>>\0", 5));
    trace_ = ConnectTo(PipePath("LNQPipe"));
    ASSERT_GE(trace_, 0) << a_->Output();

    // The registry: a value set and read back in the controller's own key.
    EXPECT_EQ(Request("reg_cd %kq%"), "");
    EXPECT_EQ(Request("reg_add MonitorNodeValue REG_DWORD 7"),
              "MonitorNodeValue              : REG_DWORD: 7(0x7)\n");
    EXPECT_EQ(Request("reg_set MonitorNodeValue 0x2a"),
              "MonitorNodeValue              : REG_DWORD: 0x2a(0x2a)\n");
    const std::string listing = Request("reg_dir");
    EXPECT_NE(listing.find("MonitorNodeValue              : REG_DWORD: 0x2a\n"), std::string::npos)
        << listing;

    // A call-control request of the console reaches the QTF through the CTI dispatcher.
    EXPECT_EQ(Request("tp_make_call 5000 0x12345678 4001 4002"), "") << a_->Output();
    TickUntil([&] { return MakeCallsAtQtf() != 0; }, 100);
    EXPECT_EQ(MakeCallsAtQtf(), 1) << qtf_->Output() << a_->Output();

    // The reset-peripheral command's event comes back as input: the peripheral resets its data.
    EXPECT_EQ(Request("qvo_reset_peripheral 5000 anything"),
              "QVOResetPeripheral::Execute - Resetting Peripheral 5000.\n");
    EXPECT_TRUE(TickUntil({a_.get()}, "Peripheral 5000 is out of service (cause 38).", 1, 40))
        << a_->Output();
    EXPECT_TRUE(TickUntil({b_.get()}, "Peripheral 5000 is out of service (cause 38).", 1, 10))
        << b_->Output();

    // The live trace client receives the records the process reports, an operator's mark among them.
    EXPECT_EQ(Request("lnqtrace_msg monitor-node-mark"), "");
    bool marked = false;
    for (int i = 0; i < 200 && !marked; ++i) {
        const std::string record = ReceiveWithin(trace_, 100);
        ASSERT_NE(record, "<closed>");
        marked = record.find("monitor-node-mark") != std::string::npos;
    }
    EXPECT_TRUE(marked) << a_->Output();

    // Both sides took the same commands at the same point of their input.
    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
}

TEST_F(MonitorPipeNodeTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
    ASSERT_NO_FATAL_FAILURE(StartSideA());
    // The endpoints are the process user's alone; the test opens the way so that only the credential check
    // stands between another user and the pipes.
    ASSERT_EQ(::chmod((machineA_.Path() + "/pipes").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(machineA_.Path().c_str(), 0711), 0);
    for (const char* name : {"CmdPipe", "LNQPipe"}) {
        const std::string path = PipePath(name);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only system calls from here on: the test's other threads may hold locks.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
            pollfd entry = {fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&entry, 1, 10000) != 1) ::_exit(5);
            ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 6);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << name;
    }
    EXPECT_TRUE(Shown(*a_, "XRBPipe: refused a client of user 65534", 2, kWaitMs)) << a_->Output();
}

}  // namespace monitor_pipe_node_test_local
