// The controller block of qvo-tdm end to end on a duplex pair: xrb-sim orders the input of side A and side
// B, central-sim answers the short configuration request (124 bytes, ending after the offline
// peripherals) and configures an ATT peripheral (client type 12), and qtf-sim is its QTF. With equal model
// checksums the node manager of side A asks for maintenance mode through side A's node-manager pipe: the
// request reaches both sides as the initiation message, no MR peripheral has to drain, and the course
// completes at once. The node manager reads the accepted request (13) and then the completion (14); side A
// ends with 100008 while side B carries on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace tdm_controller_node_test_local {

using namespace qtf_duplex_test;

constexpr int kATTClientType = 12;

// A node-manager client of one process: connects to its pipe once it exists.
class NodeManagerClient {
  public:
    ~NodeManagerClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connect(const std::string& runtimeDir, pid_t pid) {
        const std::string path = runtimeDir + "/pipes/TVXPipeName" + std::to_string(pid);
        for (int i = 0; i < 500; ++i) {
            fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return true;
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The answer to a request, or -1.
    int32_t Ask(int32_t request) {
        uint8_t message[4] = {static_cast<uint8_t>(request), static_cast<uint8_t>(request >> 8),
                              static_cast<uint8_t>(request >> 16), static_cast<uint8_t>(request >> 24)};
        if (::send(fd_, message, sizeof message, MSG_NOSIGNAL) != 4) return -1;
        pollfd entry = {fd_, POLLIN, 0};
        if (::poll(&entry, 1, 20000) != 1 || ::recv(fd_, message, sizeof message, 0) != 4) return -1;
        return static_cast<int32_t>(message[0] | message[1] << 8 | message[2] << 16 | message[3] << 24);
    }

  private:
    int fd_ = -1;
};

class TdmControllerNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kATTClientType, &sim_, &central_, &qtf_));
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kATTClientType;
    }
};

TEST_F(TdmControllerNodeTest, ThePairConfiguresAndTheNodeManagerTakesSideAThroughMaintenanceMode) {
    ASSERT_NO_FATAL_FAILURE(StartPair());
    KeepQtfAlive();
    // The configuration request the central controller received is the short one: 124 bytes behind the
    // class's 8-byte sub-header.
    const std::string request = central_->WaitFor("@ recv 129 1 ");
    ASSERT_NE(request, "") << central_->Output();
    std::istringstream fields(request);
    std::string at, recv, messageClass, type, source, length;
    fields >> at >> recv >> messageClass >> type >> source >> length;
    EXPECT_EQ(length, std::to_string(8 + 124)) << request;

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);

    NodeManagerClient nodeManager;
    ASSERT_TRUE(nodeManager.Connect(machineA_.Path(), a_->Pid()));
    EXPECT_EQ(nodeManager.Ask(9), 13) << a_->Output();
    const std::string shuttingDown = "Maintenance mode complete on side A, shutting down service";
    const std::string continuing = "Maintenance mode complete on side A, continuing service on this side";
    ASSERT_TRUE(Shown(*a_, shuttingDown, 1, kWaitMs)) << a_->Output();
    // The maintained side waits before it ends: the node manager reads the completion meanwhile. The
    // responder answers from what the main thread has published, which on a loaded machine may follow the
    // trace a little later.
    int reply = nodeManager.Ask(10);
    for (int i = 0; i < 50 && reply == 13; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reply = nodeManager.Ask(10);
    }
    EXPECT_EQ(reply, 14);
    ASSERT_TRUE(Shown(*b_, continuing, 1, kWaitMs)) << b_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        EXPECT_EQ(Count(*side, "Peripheral 5000 not eligible for maintenance mode, proceeding"), 1)
            << side->Output();
        EXPECT_EQ(Count(*side, "Maintenance mode completed, shutting down side A"), 1) << side->Output();
    }
    EXPECT_EQ(a_->WaitExit(), static_cast<int>(100008 & 0xFF)) << a_->Output();
    EXPECT_EQ(Count(*b_, shuttingDown), 0);

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    b_->WaitExit();
}

}  // namespace tdm_controller_node_test_local
