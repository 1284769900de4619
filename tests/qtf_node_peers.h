// The peers of an end-to-end test of a peripheral's QTF link: xrb-sim, central-sim as the KQ agent (handle
// 30) and the central controller, qtf-sim as the QTF "qtf1" (handle 50, side A) of peripheral 5000, which
// central-sim's download configures with the given client type, and on request cti-sim as the CTI server
// "tlqsrv" (handle 40). qtf-sim answers the idle and set-active requests at once and the configuration
// series at its end message; cti-sim answers its first two requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "central_rows.h"
#include "node_registry.h"
#include "platform/byte_order.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace qtf_node_peers {

constexpr int kAgentHandle = 30;
constexpr int kCtiHandle = 40;
constexpr int kQtfHandle = 50;
constexpr int kControllerHandle = 20;

// The optional CTI server: started when `process` is set, recording what it receives to `record` unless
// that is empty.
struct CtiPeer {
    std::unique_ptr<xrbsim::ChildProcess>* process = nullptr;
    std::string record;
};

// The registry handles of the peers (with the CTI server's when there is one).
inline std::vector<xrbsim::XrbClientEntry> PeerHandles(bool cti) {
    std::vector<xrbsim::XrbClientEntry> handles{{"kqag", kAgentHandle}, {"qtf1", kQtfHandle}};
    if (cti) handles.push_back({"tlqsrv", kCtiHandle});
    return handles;
}

// Starts xrb-sim (with `simArgs`) in the node directory `node`, writes the node's registry under the base
// `base` with the clients `handles`, and starts central-sim as the KQ agent. Reports fatal failures: call it
// under ASSERT_NO_FATAL_FAILURE.
inline void StartSimAndCentral(const std::string& node, const char* base,
                               const std::vector<std::string>& simArgs,
                               const std::vector<xrbsim::XrbClientEntry>& handles,
                               std::unique_ptr<xrbsim::XrbSimProcess>* sim,
                               std::unique_ptr<xrbsim::ChildProcess>* central) {
    *sim = std::make_unique<xrbsim::XrbSimProcess>(XRB_SIM_PROGRAM, node, simArgs);
    ASSERT_TRUE((*sim)->Started()) << (*sim)->Output();
    ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node, base, (*sim)->Port(), (*sim)->StatePort(), handles));
    *central = std::make_unique<xrbsim::ChildProcess>(
        CENTRAL_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node, "--base", base, "--pcid", "7"});
    ASSERT_EQ((*central)->WaitFor("@ registered "), "@ registered 0x00000000 30") << (*central)->Output();
}

// Starts qtf-sim as the QTF `name` (handle `handle`, side A), recording to `record` unless it is empty; it
// answers the idle and set-active requests at once and the configuration series at its end message → the
// process, or null when it did not register or answer.
inline std::unique_ptr<xrbsim::ChildProcess> StartQtf(const std::string& node, const char* base,
                                                      const std::string& name, int handle,
                                                      const std::string& record = "") {
    std::vector<std::string> args{"--runtime-dir", node, "--base", base, "--name", name, "--side", "A"};
    if (!record.empty()) args.insert(args.end(), {"--record", record});
    auto qtf = std::make_unique<xrbsim::ChildProcess>(QTF_SIM_PROGRAM, args);
    if (qtf->WaitFor("@ registered ") != "@ registered 0x00000000 " + std::to_string(handle)) return nullptr;
    for (const char* line : {"ack 9 ok", "ack 10 ok", "config-ack ok"}) {
        if (qtf->Ask(line, std::string("@ ok ") + line).empty()) return nullptr;
    }
    return qtf;
}

// Has xrb-sim report each of the clients `handles` on side A, once central-sim has its first message.
inline void ClientsOnSideA(xrbsim::XrbSimProcess& sim, xrbsim::ChildProcess& central,
                           const std::vector<int>& handles) {
    ASSERT_NE(central.WaitFor("@ recv 0 0 "), "") << central.Output();
    for (int handle : handles) {
        const size_t from = sim.LineCount();
        sim.Send("client-side " + std::to_string(handle) + " A");
        ASSERT_NE(sim.WaitFor("client-side ", nullptr, from), "") << sim.Output();
    }
}

// Starts the peers in the node directory `node` under the registry base `base` (xrb-sim with `simArgs`)
// and has central-sim send the peripheral's row (with `routingClient` as its routing client id). Reports
// fatal failures: call it under ASSERT_NO_FATAL_FAILURE.
inline void Start(const std::string& node, const char* base, const std::vector<std::string>& simArgs,
                  int clientType, std::unique_ptr<xrbsim::XrbSimProcess>* sim,
                  std::unique_ptr<xrbsim::ChildProcess>* central, std::unique_ptr<xrbsim::ChildProcess>* qtf,
                  uint16_t routingClient = 0xFFFF, const CtiPeer& cti = {}) {
    ASSERT_NO_FATAL_FAILURE(
        StartSimAndCentral(node, base, simArgs, PeerHandles(cti.process != nullptr), sim, central));
    *qtf = StartQtf(node, base, "qtf1", kQtfHandle, node + "/qtf.rec");
    ASSERT_NE(*qtf, nullptr);
    if (cti.process != nullptr) {
#ifndef CTI_SIM_PROGRAM
        FAIL() << "the test does not build with cti-sim";
#else
        std::vector<std::string> args{"--runtime-dir", node, "--base", base};
        if (!cti.record.empty()) args.insert(args.end(), {"--record", cti.record});
        *cti.process = std::make_unique<xrbsim::ChildProcess>(CTI_SIM_PROGRAM, args);
        ASSERT_EQ((*cti.process)->WaitFor("@ registered "), "@ registered 0x00000000 40")
            << (*cti.process)->Output();
        for (const char* line : {"ack 0 ok", "ack 1 ok"})
            ASSERT_NE((*cti.process)->Ask(line, std::string("@ ok ") + line), "") << (*cti.process)->Output();
#endif
    }
    ASSERT_NO_FATAL_FAILURE(ClientsOnSideA(**sim, **central, {kAgentHandle, kQtfHandle}));
    (*central)->Send("section 10 1 1 " +
                     central_rows::PeripheralRow(5000, clientType, "PR1", routingClient).Hex());
    ASSERT_NE((*central)->WaitFor("@ ok section"), "") << (*central)->Output();
}

#ifdef QVO_TVL_PROGRAM
// Starts qvo-tvl as side A (handle 20) of a simplex node in the machine directory `machine`, with the
// peers' handles (and the CTI server's when `cti`) and the controller settings `registry` → the process, or
// null when it could not be set up or xrb-sim never saw it start.
inline std::unique_ptr<xrbsim::ChildProcess> StartController(
    const std::string& machine, const char* base, xrbsim::XrbSimProcess& sim, bool cti,
    const node_registry::ControllerRegistry& registry) {
    std::vector<xrbsim::XrbClientEntry> handles = PeerHandles(cti);
    handles.insert(handles.begin(), {"qvo", kControllerHandle});
    if (!xrbsim::WriteXrbNodeRegistry(machine, base, sim.Port(), sim.StatePort(), handles)) return nullptr;
    if (!node_registry::AppendControllerRegistry(machine, base, registry)) return nullptr;
    auto qvo = std::make_unique<xrbsim::ChildProcess>(
        QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine, "3", base, "/host",
                                                  "kqhost", "/icid", "2"});
    if (sim.WaitFor("started " + std::to_string(kControllerHandle)).empty()) return nullptr;
    return qvo;
}
#endif

// A QTF data body in hex: the peripheral ID 5000, the record count (`count`, or the number of records
// when negative), then `records` records of `size` bytes, each zero but for the given (offset, word)s.
inline std::string DataBody(size_t size, const std::vector<std::vector<std::pair<size_t, int32_t>>>& records,
                            int32_t count = -1) {
    std::vector<uint8_t> body(8 + size * records.size(), 0);
    platform::StoreU32(body.data(), 5000);
    platform::StoreU32(body.data() + 4,
                       static_cast<uint32_t>(count >= 0 ? count : static_cast<int32_t>(records.size())));
    for (size_t r = 0; r < records.size(); ++r) {
        for (const auto& [offset, value] : records[r])
            platform::StoreU32(body.data() + 8 + r * size + offset, static_cast<uint32_t>(value));
    }
    std::string hex;
    char digits[3];
    for (uint8_t byte : body) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// The hex of the first termination record a side traced after `marker` (empty: none).
inline std::string FirstRecord(xrbsim::ChildProcess& side, const std::string& marker) {
    const std::string output = side.Output();
    const size_t at = output.find(marker);
    if (at == std::string::npos) return "";
    const size_t held = output.find("held: ", at);
    if (held == std::string::npos) return "";
    const size_t end = output.find_first_not_of("0123456789abcdef", held + 6);
    return output.substr(held + 6, end == std::string::npos ? std::string::npos : end - held - 6);
}

}  // namespace qtf_node_peers
