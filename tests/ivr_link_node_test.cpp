// The IVR link end to end: xrb-sim, central-sim (the KQ agent, the central controller and its scripted
// router), two qtf-sims (the QTF "qtf1" of the call manager PR1, peripheral 5000 of client type 51 with
// routing client 44, and the QTF "qtf2" of the IVR peripheral 5001 of client type 13 that the controller
// links with it) and qvo-tvl. The IVR's QTF sends a NEW_CALL of its dialogue 33 through its VXRT relay
// (QTF message type 24): the router sees it under a dialog id of its own, and the router's CONNECT for that
// dialogue comes back to the IVR's QTF with the IVR's dialog id 33 restored. The road is the same whichever
// way the node matches calls between IVR and call manager (MethodForMatchingCalls 0x1111 or 0x2222).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "central_rows.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/clock.h"
#include "platform/hex_text.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace ivr_link_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kAgentHandle = 30;
constexpr int kQtfHandle = 50;
constexpr int kIVRQtfHandle = 51;
constexpr uint16_t kRoutingClient = 44;
constexpr int32_t kIVRDialog = 33;

using platform::HexText;

std::string Word(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return HexText(bytes, 4);
}
// The 32-bit little-endian word at byte `offset` of a hex body (-1 when the body is shorter).
int64_t WordAt(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return -1;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16);
    return static_cast<int32_t>(value);
}

// The IVR QTF's VXRT relay body: its peripheral id, then the message in its internal form.
std::string NewCallRelayHex() {
    vxrt::VXRTMSGNewCall call;
    call.SetRoutingClientAndPeripheralID(kRoutingClient, 5001);
    call.SetDialogID(kIVRDialog, 1);
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(call.GetFixedLength());
    return Word(5001) + HexText(call.GetBuffer(), length);
}

class IVRLinkNodeTest : public testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::StartSimAndCentral(
            node_.Path(), kBase, {"--tick-ms", "0", "--log-messages"},
            {{"kqag", kAgentHandle}, {"qtf1", kQtfHandle}, {"qtf2", kIVRQtfHandle}}, &sim_, &central_));
        qtf_ = qtf_node_peers::StartQtf(node_.Path(), kBase, "qtf1", kQtfHandle);
        ASSERT_NE(qtf_, nullptr);
        ivrQtf_ = qtf_node_peers::StartQtf(node_.Path(), kBase, "qtf2", kIVRQtfHandle);
        ASSERT_NE(ivrQtf_, nullptr);
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::ClientsOnSideA(*sim_, *central_, {kAgentHandle, kQtfHandle, kIVRQtfHandle}));
    }
    void TearDown() override {
        for (auto* p : {&qtf_, &ivrQtf_, &central_}) {
            if (*p) (*p)->Send("exit");
        }
    }
    std::unique_ptr<ChildProcess> StartController() {
        if (!xrbsim::WriteXrbNodeRegistry(
                machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                {{"qvo", kHandleA}, {"kqag", kAgentHandle}, {"qtf1", kQtfHandle}, {"qtf2", kIVRQtfHandle}}))
            return nullptr;
        node_registry::ControllerRegistry registry;
        registry.pairClientHandle = true;
        registry.qtfClientType = 51;
        registry.settings = {{"MethodForMatchingCalls", GetParam()}};
        if (!node_registry::AppendControllerRegistry(machine_.Path(), kBase, registry)) return nullptr;
        // The IVR's QTF: peripheral 5001, enabled, client type 13.
        std::ofstream out(machine_.Path() + "/registry.reg", std::ios::app);
        out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
            << "\\KQ\\CurrentVersion\\QTFS\\qtf2\\GenericData]\n"
            << "\"PeripheralID\"=dword:00001389\n\"PeripheralEnabled\"=dword:00000001\n"
            << "\"ClientType\"=dword:0000000D\n";
        out.close();
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine_.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(kHandleA)).empty()) return nullptr;
        return qvo;
    }
    int TickUntil(ChildProcess& p, const std::string& text, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, 1, limit);
    }

    platform::TempDir node_{"qvo-ivr-link"};
    platform::TempDir machine_{"qvo-ivr-link-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    std::unique_ptr<ChildProcess> ivrQtf_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_P(IVRLinkNodeTest, TheIVRsDialogueRoundTripsWithOneRouterDialogID) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100), 0) << qvo->Output();
    central_->Send("section 10 1 1 " + central_rows::PeripheralRow(5000, 51, "PR1", kRoutingClient).Hex());
    ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    config_rows_test::Row rc;
    rc.U16(kRoutingClient).U16(0).I32(6).I32(3).I32(9).I32(0).I32(1).I32(0).Str("RC44").Str("").Str("");
    central_->Send("section 13 1 1 " + rc.Hex());
    ASSERT_NE(central_->WaitFor("@ ok section 13"), "") << central_->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000: QTF qtf1 is active (SideA).", 40), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5001: QTF qtf2 is active (SideA).", 40), 0) << qvo->Output();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77", "@ ok label 5551234"), "");
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is active", 20), 0) << qvo->Output();

    // The IVR's NEW_CALL reaches the router under a dialog id of the node's.
    const size_t from = ivrQtf_->LineCount();
    ASSERT_NE(ivrQtf_->Ask("raw 24 " + NewCallRelayHex(), "@ sent 24 "), "") << ivrQtf_->Output();
    const std::string seen = central_->WaitFor("@ new-call ");
    ASSERT_NE(seen, "") << central_->Output() << qvo->Output();
    std::istringstream fields(seen.substr(std::string("@ new-call ").size()));
    int32_t rcid = 0, pid = 0, did = 0;
    fields >> rcid >> pid >> did;
    EXPECT_EQ(rcid, kRoutingClient);
    EXPECT_NE(did, kIVRDialog);

    // The router's CONNECT for that dialogue goes to the IVR's QTF with the IVR's own dialog id.
    const std::string relayed = ivrQtf_->WaitFor("@ recv 10 24 ", nullptr, from);
    ASSERT_NE(relayed, "") << ivrQtf_->Output() << qvo->Output();
    const std::string body = relayed.substr(relayed.rfind(' ') + 1);
    EXPECT_EQ(WordAt(body, 0), 5001);
    EXPECT_EQ(WordAt(body, 4), vxrt::CONNECT);
    EXPECT_EQ(WordAt(body, 12 + 8), kIVRDialog);  // the body follows at 12
}

INSTANTIATE_TEST_SUITE_P(BothMethods, IVRLinkNodeTest, testing::Values(0x1111u, 0x2222u));

}  // namespace ivr_link_node_test_local
