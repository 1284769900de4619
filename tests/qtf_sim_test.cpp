// qtf-sim against the simulated XRB node: a client of the node (xrb-test-client as the peripheral
// controller's stand-in, handle 20) and the simulated QTF ("qtf1", handle 40) exchange class-10 messages:
// qtf-sim sends what the test scripts, records what it receives and acknowledges requests by script.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace qtf_sim_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "inst\\KQ1A";

class QtfSimTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, dir_.Path());
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(dir_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"pgA", 20}, {"qtf1", 40}}));
        client_ = std::make_unique<ChildProcess>(
            XRB_TEST_CLIENT_PROGRAM,
            std::vector<std::string>{"--runtime-dir", dir_.Path(), "--name", "pgA", "--base", kBase, "--side",
                                     "A", "--retry-ms", "50", "--reconnect-ms", "50", "--stop-ack-ms",
                                     "300"});
        ASSERT_EQ(client_->WaitFor("@ registered "), "@ registered 0x00000000 20") << client_->Output();
        ASSERT_NE(client_->WaitFor("@ msg 0 0 "), "") << client_->Output();
        qtf_ = std::make_unique<ChildProcess>(
            QTF_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", dir_.Path(), "--base", kBase, "--side", "A", "--peer",
                                     "20", "--record", dir_.Path() + "/qtf.rec"});
        ASSERT_EQ(qtf_->WaitFor("@ registered "), "@ registered 0x00000000 40") << qtf_->Output();
        ASSERT_NE(qtf_->WaitFor("@ recv 0 0 "), "") << qtf_->Output();
    }

    platform::TempDir dir_{"qtf_sim"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> client_;
    std::unique_ptr<ChildProcess> qtf_;
};

TEST_F(QtfSimTest, SendsScriptedMessagesAndAcknowledgesByScript) {
    // Scripted words: QTF_ACTIVE_HEART_BEAT_EVENT of peripheral 5, one 4-byte word.
    EXPECT_EQ(qtf_->Ask("send 13 5", "@ sent "), "@ sent 13 20 1 05000000") << qtf_->Output();
    const std::string beat = client_->WaitFor("@ msg 10 13 ");
    EXPECT_NE(beat.find(" 40 20 4 5"), std::string::npos) << client_->Output();
    // Negative and hex words are 32-bit little-endian.
    EXPECT_EQ(qtf_->Ask("send 11 0x10 -1", "@ sent "), "@ sent 11 20 1 10000000ffffffff") << qtf_->Output();
    // Raw bytes as they stand (a malformed frame is the test's to send).
    EXPECT_EQ(qtf_->Ask("raw 7 0102", "@ sent "), "@ sent 7 20 1 0102") << qtf_->Output();
    EXPECT_NE(client_->WaitFor("@ msg 10 7 ").find(" 40 20 2 0"), std::string::npos) << client_->Output();

    // A QTF_SET_IDLE_REQ (the client's body: word 0 = its tag 1, then bytes 4, 5, ...) is answered with an
    // OK acknowledgement that carries the request's peripheral ID, our side, the type and its transaction ID.
    EXPECT_EQ(qtf_->Ask("ack 10 ok", "@ ok "), "@ ok ack 10 ok");
    client_->Send("output 40 10 10 12");
    size_t at = 0;
    const std::string request = qtf_->WaitFor("@ recv 10 10 ", &at);
    EXPECT_EQ(request.substr(request.rfind(' ') + 1), "010000000405060708090a0b") << qtf_->Output();
    EXPECT_EQ(qtf_->WaitFor("@ sent 11 20 ", nullptr, at), "@ sent 11 20 1 01000000010000000a00000008090a0b")
        << qtf_->Output();
    // A QTF_SET_ACTIVE_REQ scripted to fail is answered with an ERROR acknowledgement; an unscripted request
    // type only is recorded.
    EXPECT_EQ(qtf_->Ask("ack 9 error", "@ ok "), "@ ok ack 9 error");
    client_->Send("output 40 10 9 12");
    EXPECT_EQ(qtf_->WaitFor("@ sent 12 "), "@ sent 12 20 1 020000000100000009000000") << qtf_->Output();
    client_->Send("output 40 10 8 16");
    EXPECT_NE(qtf_->WaitFor("@ recv 10 8 "), "") << qtf_->Output();
    EXPECT_NE(client_->WaitFor("@ msg 10 12 "), "") << client_->Output();

    // Lines that do not parse are refused, not sent.
    EXPECT_EQ(qtf_->Ask("send 300 1", "@ refused"), "@ refused send 300 1");
    EXPECT_EQ(qtf_->Ask("raw 7 abc", "@ refused"), "@ refused raw 7 abc");
    EXPECT_EQ(qtf_->Ask("send 7 4294967296", "@ refused"), "@ refused send 7 4294967296");

    qtf_->Send("exit");
    EXPECT_EQ(qtf_->WaitExit(), 0);
    std::ifstream record(dir_.Path() + "/qtf.rec");
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back("@ " + line);
    ASSERT_EQ(lines.size(), 4u);  // in service, then the three requests
    EXPECT_EQ(lines[1], request);
}

}  // namespace qtf_sim_test_local
