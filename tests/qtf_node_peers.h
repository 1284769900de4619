// The peers of an end-to-end test of a peripheral's QTF link: xrb-sim, central-sim as the KQ agent (handle
// 30) and the central controller, and qtf-sim as the QTF "qtf1" (handle 50, side A) of peripheral 5000,
// which central-sim's download configures with the given client type. qtf-sim answers the idle and
// set-active requests at once and the configuration series at its end message.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "central_rows.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace qtf_node_peers {

constexpr int kAgentHandle = 30;
constexpr int kQtfHandle = 50;

// Starts the peers in the node directory `node` under the registry base `base` (xrb-sim with `simArgs`)
// and has central-sim send the peripheral's row (with `routingClient` as its routing client id). Reports
// fatal failures: call it under ASSERT_NO_FATAL_FAILURE.
inline void Start(const std::string& node, const char* base, const std::vector<std::string>& simArgs,
                  int clientType, std::unique_ptr<xrbsim::XrbSimProcess>* sim,
                  std::unique_ptr<xrbsim::ChildProcess>* central, std::unique_ptr<xrbsim::ChildProcess>* qtf,
                  uint16_t routingClient = 0xFFFF) {
    *sim = std::make_unique<xrbsim::XrbSimProcess>(XRB_SIM_PROGRAM, node, simArgs);
    ASSERT_TRUE((*sim)->Started()) << (*sim)->Output();
    ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node, base, (*sim)->Port(), (*sim)->StatePort(),
                                             {{"kqag", kAgentHandle}, {"qtf1", kQtfHandle}}));
    *central = std::make_unique<xrbsim::ChildProcess>(
        CENTRAL_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node, "--base", base, "--pcid", "7"});
    ASSERT_EQ((*central)->WaitFor("@ registered "), "@ registered 0x00000000 30") << (*central)->Output();
    *qtf = std::make_unique<xrbsim::ChildProcess>(
        QTF_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node, "--base", base, "--side", "A",
                                                  "--record", node + "/qtf.rec"});
    ASSERT_EQ((*qtf)->WaitFor("@ registered "), "@ registered 0x00000000 50") << (*qtf)->Output();
    for (int type : {9, 10}) {
        const std::string ack = "ack " + std::to_string(type) + " ok";
        ASSERT_NE((*qtf)->Ask(ack, "@ ok " + ack), "") << (*qtf)->Output();
    }
    // The configuration series is answered once, at its end message.
    ASSERT_NE((*qtf)->Ask("config-ack ok", "@ ok config-ack ok"), "") << (*qtf)->Output();
    ASSERT_NE((*central)->WaitFor("@ recv 0 0 "), "") << (*central)->Output();
    for (int handle : {kAgentHandle, kQtfHandle}) {
        const size_t from = (*sim)->LineCount();
        (*sim)->Send("client-side " + std::to_string(handle) + " A");
        ASSERT_NE((*sim)->WaitFor("client-side ", nullptr, from), "") << (*sim)->Output();
    }
    (*central)->Send("section 10 1 1 " +
                     central_rows::PeripheralRow(5000, clientType, "PR1", routingClient).Hex());
    ASSERT_NE((*central)->WaitFor("@ ok section"), "") << (*central)->Output();
}

}  // namespace qtf_node_peers
