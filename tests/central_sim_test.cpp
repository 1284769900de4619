// central-sim against the simulated XRB node: a client of the node (xrb-test-client as the controller's
// stand-in, handle 20) sends class-129 requests to the central side ("kqag", handle 30); central-sim
// records each body and answers with the scripted interface-controller message.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "central-sim/scripted_router.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace central_sim_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "inst\\KQ1A";

// The body xrb-test-client sends: bytes 0, 1, 2, ... with the first 32-bit word replaced by its tag.
std::string FilledHex(uint32_t length, uint32_t tag) {
    std::string hex;
    char two[3];
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = i < 4 ? static_cast<uint8_t>(tag >> (8 * i)) : static_cast<uint8_t>(i);
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

class CentralSimTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, dir_.Path());
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(dir_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"pgA", 20}, {"kqag", 30}}));
        // Each child starts while the other children's output is quiet: the fixture's child allocates
        // between fork and exec.
        client_ = std::make_unique<ChildProcess>(
            XRB_TEST_CLIENT_PROGRAM,
            std::vector<std::string>{"--runtime-dir", dir_.Path(), "--name", "pgA", "--base", kBase, "--side",
                                     "A", "--retry-ms", "50", "--reconnect-ms", "50", "--stop-ack-ms",
                                     "300"});
        ASSERT_EQ(client_->WaitFor("@ registered "), "@ registered 0x00000000 20") << client_->Output();
        ASSERT_NE(client_->WaitFor("@ msg 0 0 "), "") << client_->Output();
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", dir_.Path(), "--base", kBase, "--pcid", "7", "--record",
                                     dir_.Path() + "/central.rec"});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        // In service at the node: output to it is delivered from now on.
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
    }

    platform::TempDir dir_{"central_sim"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> client_;
};

TEST_F(CentralSimTest, AnswersRequestsAndRecordsTheirBodies) {
    // CONFIGURE_KQ_REQ: 8-byte sub-header + 204-byte header.
    client_->Send("output 30 129 1 212");
    const std::string recv = central_->WaitFor("@ recv 129 1 ");
    EXPECT_EQ(recv, "@ recv 129 1 20 212 " + FilledHex(212, 1)) << central_->Output();
    EXPECT_EQ(central_->WaitFor("@ sent 2 "), "@ sent 2 20 1") << central_->Output();
    // The answer: sub-header + 44-byte CONFIGURE_KQ_RESP; its first word is the sub-header's {0, 0, 1, 0}.
    EXPECT_NE(client_->WaitFor("@ msg 129 2 "), "") << client_->Output();
    EXPECT_NE(client_->WaitFor("@ msg 129 2 ").find(" 30 20 52 65536"), std::string::npos)
        << client_->Output();

    // GET_CONFIG_IND answered by the empty end section of the table; router midnight request answered.
    client_->Send("output 30 129 15 20");
    EXPECT_EQ(central_->WaitFor("@ sent 16 "), "@ sent 16 20 1") << central_->Output();
    client_->Send("output 30 129 23 12");
    EXPECT_EQ(central_->WaitFor("@ sent 24 "), "@ sent 24 20 1") << central_->Output();
    // A request shorter than its record is refused, not answered.
    client_->Send("output 30 129 15 12");
    EXPECT_EQ(central_->WaitFor("@ refused "), "@ refused 15 short") << central_->Output();

    // Unsolicited messages on command, to the last client heard from.
    central_->Send("timer 5A8C6420");
    EXPECT_NE(client_->WaitFor("@ msg 129 7 "), "") << client_->Output();
    central_->Send("restart");
    EXPECT_NE(client_->WaitFor("@ msg 129 9 "), "") << client_->Output();
    central_->Send("adjust -3600");
    EXPECT_NE(client_->WaitFor("@ msg 129 14 "), "") << client_->Output();

    central_->Send("exit");
    EXPECT_EQ(central_->WaitExit(), 0);
    std::ifstream record(dir_.Path() + "/central.rec");
    // The record holds every received message (the node's in-service message first) in arrival order.
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back("@ " + line);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "@ recv 0 0 0 0 ");
    EXPECT_EQ(lines[1], recv);
}

// central-sim on a node whose registry lacks a value its XRB client needs: it ends as a failed start (exit
// code 162, the full code traced) and its output (standard error included, as scripts/run keeps it) names the
// value that is missing.
TEST(CentralSimStartTest, AMissingNodeValueEndsTheStartWithItsNameAndTheFailedStartCode) {
    const struct {
        const char* value;
        std::string line;
        std::string status = "";  // the status line that follows, when the failure carries a status code
    } cases[] = {
        {"XRBPort", "XRB: the registry key SOFTWARE\\Velmora Systems, Inc.\\" + std::string(kBase) +
                        "\\XRB\\CurrentVersion\\Process lacks the value XRBPort."},
        {"SystemID", "MBufLimitMgr RegGetDWORD failed (2) on value: SystemID"},
        {"HeartBeatInterval", "XRB: the registry key of client kqag lacks the value HeartBeatInterval.",
         "]: XRB: Client registry key or a value in it cannot be read; unknown client name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        platform::TempDir dir{"central_sim_start"};
        XrbSimProcess sim(XRB_SIM_PROGRAM, dir.Path());
        ASSERT_TRUE(sim.Started()) << sim.Output();
        ASSERT_TRUE(
            xrbsim::WriteXrbNodeRegistry(dir.Path(), kBase, sim.Port(), sim.StatePort(), {{"kqag", 30}}));
        {
            std::ifstream in(dir.Path() + "/registry.reg");
            std::stringstream kept;
            const std::string quoted = std::string("\"") + c.value + "\"=";
            for (std::string line; std::getline(in, line);)
                if (line.rfind(quoted, 0) != 0) kept << line << '\n';
            in.close();
            std::ofstream(dir.Path() + "/registry.reg") << kept.str();
        }
        const std::string output = dir.Path() + "/central-sim.out";
        // Bounded: a central-sim that does not end within 30 s is stopped (exit code 124).
        const std::string command = std::string("timeout -s KILL 30 '") + CENTRAL_SIM_PROGRAM +
                                    "' --runtime-dir '" + dir.Path() + "' --base '" + kBase +
                                    "' --pcid 1 </dev/null >'" + output + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        std::stringstream text;
        text << std::ifstream(output).rdbuf();
        EXPECT_EQ(WEXITSTATUS(status), 162) << text.str();
        EXPECT_NE(text.str().find(c.line), std::string::npos) << text.str();
        EXPECT_NE(text.str().find(c.status), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("LNQ: the process ends with exit code 100002 (0x186A2)."),
                  std::string::npos)
            << text.str();
    }
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// The scripted router's answers in their wire form: BEGIN_RC_RESP {type 2, RCID, PID, State}, and the
// CONNECT of a NEW_CALL's dialogue with the scripted label, router call key and PV1.
TEST(ScriptedRouterTest, AnswersMatchTheirGoldenWireBytes) {
    EXPECT_EQ(HexOf(scripted_router::BeginRCRespWire(44, 7, 1)),
              "02002c000700"
              "01");
    scripted_router::NewCallSeen call;
    call.rcid = 44;
    call.pid = 7;
    call.did = 901;
    scripted_router::ConnectScript script;
    script.label = "5551234";
    script.rtrDate = 150001;
    script.rtrCID = 77;
    script.pv1 = "pv-one";
    auto zeros = [](size_t bytes) { return std::string(2 * bytes, '0'); };
    // {type 8, RCID 44, PID 7, DID 901, DIDRelSeqNo 0}, the route and error words, RtrDate 150001, RtrCID
    // 77, TRTargetID -1 (no translation route), then (wire offset 180) the first label and (224) PV1; 308
    // bytes in all.
    EXPECT_EQ(HexOf(scripted_router::ConnectWire(call, script)),
              "08002c000700"
              "85030000"
              "00000000" +
                  zeros(4) +
                  "f1490200"
                  "4d000000"
                  "ffffffff" +
                  zeros(150) + "35353531323334" + zeros(37) + "70762d6f6e65" + zeros(78));
    // The VRU script: {type 58, RCID 44, PID 7, DID 901, DIDRelSeqNo 0}, route -1, the router call key; the
    // label and PV1 follow in the VRU_CONNECT's own layout.
    script.vru = true;
    const std::string vru = HexOf(scripted_router::ConnectWire(call, script));
    EXPECT_EQ(vru.substr(0, 2 * 26),
              "3a002c000700"
              "85030000"
              "00000000"
              "ffffffff"
              "f1490200"
              "4d000000");
    EXPECT_NE(vru.find("35353531323334"), std::string::npos);
    EXPECT_NE(vru.find("70762d6f6e65"), std::string::npos);
    // An agent the router chose: the CONNECT carries its skill target id 4001 (wire offset 46), the rest as
    // above.
    script.vru = false;
    script.agentSkillTargetID = 4001;
    const std::string withAgent = HexOf(scripted_router::ConnectWire(call, script));
    script.agentSkillTargetID = -1;
    std::string expected = HexOf(scripted_router::ConnectWire(call, script));
    ASSERT_EQ(withAgent.size(), expected.size());
    expected.replace(2 * 46, 8, "a10f0000");
    EXPECT_EQ(withAgent, expected);
}

TEST_F(CentralSimTest, AgentRecordsOfThePDTableUpdatesAreDecoded) {
    // Behind the sub-header: the type-24 header (controller 7, peripheral 5000), one AGENT_TABLE, agent 5001
    // with element 45 "1001" and element 17 = 3, agent 5002 closed by element 46 = 0.
    const std::string subHeader = "0000000000000000";
    const std::string update =
        "000007008813"
        "01010a00"
        "a5"
        "818913"
        "2d3130303100"
        "5103"
        "fe"
        "818a13"
        "6e00"
        "fe"
        "ff";
    sim_->Send("send 30 130 24 " + subHeader + update);
    EXPECT_EQ(central_->WaitFor("@ agent-record "), "@ agent-record 24 5000 5001 45='1001' 17=3")
        << central_->Output();
    EXPECT_NE(central_->WaitFor("@ agent-record 24 5000 5002 46=0"), "") << central_->Output();
    // A record cut short is refused; the end of a synchronisation names the controller and its flag.
    sim_->Send("send 30 130 25 " + subHeader + update.substr(0, update.size() - 8));
    EXPECT_NE(central_->WaitFor("@ agent-refused 25 "), "") << central_->Output();
    sim_->Send("send 30 130 26 " + subHeader + "07000100");
    EXPECT_EQ(central_->WaitFor("@ agent-sync-complete "), "@ agent-sync-complete 7 1") << central_->Output();
    sim_->Send("send 30 130 26 " + subHeader + "07");
    EXPECT_EQ(central_->WaitFor("@ agent-refused 26 "), "@ agent-refused 26 short") << central_->Output();
}

}  // namespace central_sim_test_local
