// The IVR link end to end: xrb-sim, central-sim (the KQ agent, the central controller and its scripted
// router), two qtf-sims (the QTF "qtf1" of the call manager PR1, peripheral 5000 of client type 51 with
// routing client 44, and the QTF "qtf2" of the IVR peripheral 5001 of client type 13 that the controller
// links with it) and qvo-tvl. The IVR's QTF takes over its routing-client service (routing-client control,
// then its start request, answered from the call manager's active routing client) and sends VXRT messages
// through its relay (QTF message type 24). With call-matrix matching (MethodForMatchingCalls 0x2222) its
// NEW_CALL of dialogue 33 reaches the router under a dialog id of the router's own, and the router's CONNECT
// comes back to the IVR's QTF with the IVR's dialog id 33 restored. Matched by VRU components (0x1111), a
// NEW_CALL of a dialogue no IVR call holds is refused back to the QTF with a DIALOG_FAIL, while its
// REQUEST_INSTRUCTION goes on to the router unchanged. A caller at an IVR port that is a CTI port of the call
// manager ends its dialogue when its call clears there: the next caller on the port is a new dialogue. A
// caller that waited at the IVR for the agent the router's CONNECT named, and is then offered to that agent
// from the router's pre-call, keeps its time in the IVR's queue as local queue time in its termination
// record.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/clock.h"
#include "platform/hex_text.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "routing/pre_calls/pre_call_messages.h"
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
std::string RelayHex(const vxrt::VXRTBaseMSG& msg) {
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength());
    return Word(5001) + HexText(msg.GetBuffer(), length);
}
std::string NewCallRelayHex() {
    vxrt::VXRTMSGNewCall call;
    call.SetRoutingClientAndPeripheralID(kRoutingClient, 5001);
    call.SetDialogID(kIVRDialog, 1);
    return RelayHex(call);
}
// The IVR QTF's routing-client control (QTF message type 20): no pre-route notices, the QTF (not the node)
// runs the service, at revision 0x1261.
std::string RoutingClientControlHex() {
    return Word(5001) + Word(0) + Word(0) + Word(0) + Word(0x1261);
}
// The 16-bit little-endian word at byte `offset` of a hex body (-1 when the body is shorter).
int32_t HalfAt(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 2)) return -1;
    return static_cast<int32_t>(
        std::stoul(hex.substr(2 * offset + 2, 2) + hex.substr(2 * offset, 2), nullptr, 16));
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
    // The call manager's peripheral 5000 and its routing client 44, queued at central-sim for the
    // configuration the controller asks for once it starts (a section queued after it asked would wait for
    // the next download).
    void QueueCallManager() {
        size_t mark = central_->LineCount();
        central_->Send("section 10 1 1 " +
                       central_rows::PeripheralRow(5000, 51, "PR1", kRoutingClient).Hex());
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, mark), "") << central_->Output();
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        mark = central_->LineCount();
        central_->Send("section 13 1 1 " + rc.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section 13", nullptr, mark), "") << central_->Output();
    }
    std::unique_ptr<ChildProcess> StartController() {
        if (!xrbsim::WriteXrbNodeRegistry(
                machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                {{"qvo", kHandleA}, {"kqag", kAgentHandle}, {"qtf1", kQtfHandle}, {"qtf2", kIVRQtfHandle}}))
            return nullptr;
        node_registry::ControllerRegistry registry;
        registry.pairClientHandle = true;
        registry.qtfClientType = 51;
        // The qtf-sims send no heartbeat: their QTFs stay active however many ticks a loaded machine takes
        // to bring the routing clients up.
        registry.activeTimeout = 600;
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

TEST_P(IVRLinkNodeTest, TheIVRsDialogueIsRelayedOrRefusedByItsMatching) {
    ASSERT_NO_FATAL_FAILURE(QueueCallManager());
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000: QTF qtf1 is active (SideA).", 40), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5001: QTF qtf2 is active (SideA).", 40), 0) << qvo->Output();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77", "@ ok label 5551234"), "");
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is active", 20), 0) << qvo->Output();

    // The IVR's QTF takes over its routing-client service: its start request is answered from the call
    // manager, whose routing client is active.
    size_t from = ivrQtf_->LineCount();
    ASSERT_NE(ivrQtf_->Ask("raw 20 " + RoutingClientControlHex(), "@ sent 20 "), "") << ivrQtf_->Output();
    vxrt::VXRTMSGBeginRCReq begin;
    begin.SetRoutingClientAndPeripheralID(kRoutingClient, 5001);
    ASSERT_NE(ivrQtf_->Ask("raw 24 " + RelayHex(begin), "@ sent 24 "), "") << ivrQtf_->Output();
    const std::string started = ivrQtf_->WaitFor("@ recv 10 24 ", nullptr, from);
    ASSERT_NE(started, "") << ivrQtf_->Output() << qvo->Output();
    const std::string startBody = started.substr(started.rfind(' ') + 1);
    EXPECT_EQ(WordAt(startBody, 4), vxrt::BEGIN_RC_RESP);
    EXPECT_EQ(WordAt(startBody, 12 + 8), 1);  // RC_STATE_ACTIVE

    from = ivrQtf_->LineCount();
    const size_t centralFrom = central_->LineCount();
    ASSERT_NE(ivrQtf_->Ask("raw 24 " + NewCallRelayHex(), "@ sent 24 "), "") << ivrQtf_->Output();
    if (GetParam() == 0x1111u) {
        // No IVR call holds dialogue 33: the QTF hears at once, the router nothing.
        const std::string refused = ivrQtf_->WaitFor("@ recv 10 24 ", nullptr, from);
        ASSERT_NE(refused, "") << ivrQtf_->Output() << qvo->Output();
        const std::string body = refused.substr(refused.rfind(' ') + 1);
        EXPECT_EQ(WordAt(body, 4), vxrt::DIALOG_FAIL);
        EXPECT_EQ(WordAt(body, 12 + 20), kIVRDialog);
        EXPECT_EQ(HalfAt(body, 12 + 28), 7);
        // Its REQUEST_INSTRUCTION goes on to the router unchanged.
        vxrt::VXRTMSGRequestInstr request;
        request.SetRoutingClientAndPeripheralID(kRoutingClient, 5001);
        request.SetDialogID(kIVRDialog, 2);
        ASSERT_NE(ivrQtf_->Ask("raw 24 " + RelayHex(request), "@ sent 24 "), "") << ivrQtf_->Output();
        const std::string seen = central_->WaitFor("@ recv 136 14 ", nullptr, centralFrom);
        ASSERT_NE(seen, "") << central_->Output() << qvo->Output();
        const std::vector<std::string> lines = central_->Lines();
        for (size_t i = centralFrom; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("@ new-call ", 0), 0u);
        // The wire form after the 8-byte sub-header, decoded: the QTF's own ids and dialogue.
        const std::string hex = seen.substr(seen.rfind(' ') + 1).substr(2 * 8);
        std::vector<uint8_t> wire(hex.size() / 2);
        for (size_t i = 0; i < wire.size(); ++i)
            wire[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        std::vector<uint8_t> internal(vxrt::kInternalBufferSize, 0);
        internal[vxrt::kHeaderRevision] = 0x61;
        internal[vxrt::kHeaderRevision + 1] = 0x12;
        ASSERT_TRUE(vxrt::DecodeWZUMsg(wire.data(), wire.size(), internal.data(), internal.size()));
        vxrt::VXRTMSGRequestInstr relayedRequest(internal.data());
        EXPECT_EQ(relayedRequest.GetRoutingClientID(), kRoutingClient);
        EXPECT_EQ(relayedRequest.GetPeripheralID(), 5001);
        return;
    }
    // The IVR's NEW_CALL reaches the router under a dialog id of the node's.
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

// The IVR link configured for a caller at the IVR: the call manager's routing client 44 active, the IVR's
// QTF running the IVR's routing-client service (with the IVR's own routing client 55, congestion treatment
// 2 and label "9000", when asked), and a caller delivered to the IVR whose VRU data name dialogue 33
// {service -1, no user-to-user data, ANI at 140, the dialogue at 180, no PTID}.
class IVRCallerNodeTest : public IVRLinkNodeTest {
  protected:
    // The configuration, queued at central-sim before the controller starts (see QueueCallManager).
    void QueueConfiguration(bool ivrRoutingClient) {
        ASSERT_NO_FATAL_FAILURE(QueueCallManager());
        if (ivrRoutingClient) {
            size_t mark = central_->LineCount();
            central_->Send("section 10 1 1 " + central_rows::PeripheralRow(5001, 13, "IVR1", 55).Hex());
            ASSERT_NE(central_->WaitFor("@ ok section", nullptr, mark), "") << central_->Output();
            config_rows_test::Row ivrRC;
            ivrRC.U16(55).U16(0).I32(6).I32(3).I32(9).I32(0).I32(1).I32(2).Str("RC55").Str("").Str("9000");
            mark = central_->LineCount();
            central_->Send("section 13 1 1 " + ivrRC.Hex());
            ASSERT_NE(central_->WaitFor("@ ok section 13", nullptr, mark), "") << central_->Output();
        }
    }
    void StartWithCaller(ChildProcess& qvo) {
        ASSERT_GT(TickUntil(qvo, "QVOInput: initialised with a fresh model", 100), 0) << qvo.Output();
        ASSERT_GT(TickUntil(qvo, "Peripheral 5001: QTF qtf2 is active (SideA).", 40), 0) << qvo.Output();
        ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
        ASSERT_GT(TickUntil(qvo, "Routing client 44 of peripheral 5000 is active", 20), 0) << qvo.Output();
        ASSERT_NE(ivrQtf_->Ask("raw 20 " + RoutingClientControlHex(), "@ sent 20 "), "") << ivrQtf_->Output();
        vxrt::VXRTMSGBeginRCReq begin;
        begin.SetRoutingClientAndPeripheralID(kRoutingClient, 5001);
        const size_t from = ivrQtf_->LineCount();
        ASSERT_NE(ivrQtf_->Ask("raw 24 " + RelayHex(begin), "@ sent 24 "), "") << ivrQtf_->Output();
        ASSERT_NE(ivrQtf_->WaitFor("@ recv 10 24 ", nullptr, from), "") << ivrQtf_->Output() << qvo.Output();
        ASSERT_NO_FATAL_FAILURE(DeliverCaller(qvo, 21, kIVRDialog, "7001"));
    }
    // A caller delivered to the IVR's port 7001 as call `callID`, from the calling device `calling`, with
    // VRU data naming dialogue `dialog`.
    void DeliverCaller(ChildProcess& qvo, int32_t callID, int32_t dialog, const std::string& calling) {
        const std::string vru = Word(0xFFFFFFFFu) + std::string(2 * 136, '0') +
                                csta_private_data::Text("4085550100", 40) +
                                Word(static_cast<uint32_t>(dialog)) + std::string(2 * 40, '0');
        ASSERT_NE(ivrQtf_->Ask("csta 5001 delivered call=" + std::to_string(callID) +
                                   " dev=7001 state=0 cause=22 d1=4085550100 d2=" + calling + " pd=" + vru,
                               "@ sent 7 "),
                  "")
            << ivrQtf_->Output();
        ASSERT_GT(TickUntil(qvo, "QVOInput", 1), 0);
    }
};

// Matched by VRU components, the IVR's NEW_CALL for the caller's dialogue is diverted: the router sees it
// under the call manager's routing client 44 and the node's physical controller, not as the IVR's own.
TEST_P(IVRCallerNodeTest, AnIVRCallersNewCallReachesTheRouterAsTheCallManagers) {
    ASSERT_NO_FATAL_FAILURE(QueueConfiguration(false));
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_NO_FATAL_FAILURE(StartWithCaller(*qvo));
    const size_t centralFrom = central_->LineCount();
    ASSERT_NE(ivrQtf_->Ask("raw 24 " + NewCallRelayHex(), "@ sent 24 "), "") << ivrQtf_->Output();
    const std::string seen = central_->WaitFor("@ new-call ", nullptr, centralFrom);
    ASSERT_NE(seen, "") << central_->Output() << qvo->Output();
    std::istringstream fields(seen.substr(std::string("@ new-call ").size()));
    int32_t rcid = 0, pid = 0, did = 0;
    fields >> rcid >> pid >> did;
    EXPECT_EQ(rcid, kRoutingClient);
    EXPECT_NE(pid, 5001);
    EXPECT_NE(did, kIVRDialog);
}

// While the central controller signals congestion, the caller's NEW_CALL is answered by the node with a
// CONNECT to the IVR's QTF carrying the IVR routing client's default label; the router hears nothing.
TEST_P(IVRCallerNodeTest, ACongestedIVRNewCallIsAnsweredWithTheRoutingClientsLabel) {
    ASSERT_NO_FATAL_FAILURE(QueueConfiguration(true));
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_NO_FATAL_FAILURE(StartWithCaller(*qvo));
    size_t mark = central_->LineCount();
    ASSERT_NE(central_->Ask("congestion 1 100", "@ ok congestion 1 100"), "") << central_->Output();
    ASSERT_NE(central_->WaitFor("@ recv 129 39 ", nullptr, mark), "") << central_->Output() << qvo->Output();
    mark = central_->LineCount();
    const size_t from = ivrQtf_->LineCount();
    ASSERT_NE(ivrQtf_->Ask("raw 24 " + NewCallRelayHex(), "@ sent 24 "), "") << ivrQtf_->Output();
    const std::string answer = ivrQtf_->WaitFor("@ recv 10 24 ", nullptr, from);
    ASSERT_NE(answer, "") << ivrQtf_->Output() << qvo->Output();
    const std::string body = answer.substr(answer.rfind(' ') + 1);
    EXPECT_EQ(WordAt(body, 4), vxrt::CONNECT);
    EXPECT_EQ(WordAt(body, 12 + 8), kIVRDialog);
    EXPECT_EQ(body.substr(2 * (12 + vxrt::connect::Label.offset), 10),
              HexText(reinterpret_cast<const uint8_t*>("9000"), 5));
    const std::vector<std::string> lines = central_->Lines();
    for (size_t i = mark; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("@ new-call ", 0), 0u);
}

// The router's device-target pre-call for target 7100 and agent 4001 of the call manager, with router call
// key (150001, 77) and `delayQTime` seconds of queueing at the router.
std::string PreCallHex(int32_t delayQTime) {
    pre_call_messages::DeviceTargetPreCall m;
    m.peripheralID = 5000;
    m.key = {150001, 77};
    m.networkTargetID = 7100;
    m.sequenceNumber = 1;
    m.delayQTime = delayQTime;
    m.agentSkillTargetID = 4001;
    m.callTypeID = 12;
    m.dialedNumber = "8005550100";
    m.ani = "4085550100";
    const std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    return HexText(bytes.data(), bytes.size());
}
// The private data of the call offered at the agent: the agent and the router call key of the pre-call.
std::string OfferedDataHex() {
    CSTADeliveredEvent_PD data;
    data.SetInt(CSTADeliveredEvent_PD::kAGSTID, 4001);
    data.SetRouterCallKey(150001, 77);
    const uint8_t* area = data.Build();
    return HexText(area + kPrivateDataHeaderSize, data.RecordSize());
}

// The caller waits in the IVR's queue while the router looks for an agent; the router's CONNECT names agent
// 4001 of the call manager, so the caller waits at the IVR for that agent. The router's device-target
// pre-call then brings the call to the agent with 10 s of queueing at the router, which the caller spent
// at the IVR: the call's termination record counts the IVR's queue time as local queue time and adds no
// network queue time.
TEST_P(IVRCallerNodeTest, ACallOfferedToTheAgentCountsTheIVRsQueueTimeAsLocal) {
    ASSERT_NO_FATAL_FAILURE(QueueConfiguration(false));
    for (const auto& [table, row] : {std::pair{5, central_rows::SkillGroupRow(6001, 101)},
                                     std::pair{1, central_rows::AgentRow(4001, "1001", 6001)}}) {
        const size_t mark = central_->LineCount();
        central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section " + std::to_string(table), nullptr, mark), "")
            << central_->Output();
    }
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_NO_FATAL_FAILURE(StartWithCaller(*qvo));
    size_t mark = central_->LineCount();
    central_->Send("pd-start 5000 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 5 ", nullptr, mark), "") << central_->Output();
    ASSERT_GT(TickUntil(*qvo, "ProcessStartPDResp: PD service of Peripheral 5000 active", 20), 0)
        << qvo->Output();

    // The caller waits in the IVR's queue for 20 s, counted from the first tick that follows the queued event
    // in the node's input (the event reaches the XRB process on a connection of its own).
    const size_t queuedMark = sim_->LineCount();
    ASSERT_NE(ivrQtf_->Ask("csta 5001 queued call=21 dev=7001 state=5 cause=22 d1=7001 d2=7001", "@ sent 7 "),
              "")
        << ivrQtf_->Output();
    const std::string queuedEvent =
        "routed " + std::to_string(kIVRQtfHandle) + " " + std::to_string(kHandleA) + " 10 7";
    ASSERT_NE(sim_->WaitFor(queuedEvent, nullptr, queuedMark), "") << sim_->Output();
    const uint64_t queuedFrom = now_;
    for (int i = 0; i < 20; ++i) ASSERT_GT(TickUntil(*qvo, "QVOInput", 1), 0);
    // The router's CONNECT names the agent: the caller waits at the IVR for it.
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77 - -1 4001", "@ ok label 5551234"), "");
    const size_t from = ivrQtf_->LineCount();
    ASSERT_NE(ivrQtf_->Ask("raw 24 " + NewCallRelayHex(), "@ sent 24 "), "") << ivrQtf_->Output();
    const std::string connect = ivrQtf_->WaitFor("@ recv 10 24 ", nullptr, from);
    ASSERT_NE(connect, "") << ivrQtf_->Output() << qvo->Output();
    EXPECT_EQ(WordAt(connect.substr(connect.rfind(' ') + 1), 4), vxrt::CONNECT);

    // The router's pre-call for the agent, then the call offered at the agent, which hangs up.
    size_t routed = sim_->LineCount();
    ASSERT_NE(central_->Ask("pd 32 " + PreCallHex(10), "@ ok pd 32"), "") << central_->Output();
    // The pre-call and the QTF's events reach the XRB process on connections of their own: the call is
    // offered only once the pre-call is on its way to the controller, ahead of the call's events.
    const std::string preCall =
        "routed " + std::to_string(kAgentHandle) + " " + std::to_string(kHandleA) + " ";
    ASSERT_NE(sim_->WaitUntil(
                  [&](const std::string& l) {
                      return l.rfind(preCall, 0) == 0 && l.size() > preCall.size() + 3 &&
                             l.compare(l.size() - 3, 3, " 32") == 0;
                  },
                  &routed, routed),
              "")
        << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput", 1), 0);
    ASSERT_NE(qtf_->Ask("csta 5000 delivered call=301 dev=4001 devtype=1 state=3 cause=22 d2=0x12:70 "
                        "d3=8000 pd=" +
                            OfferedDataHex(),
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    ASSERT_GT(TickUntil(*qvo, "CSTACallOfferedDevice - new call (PID=5000 CallID=301)", 10), 0)
        << qvo->Output();
    const uint64_t offeredAt = now_;
    ASSERT_NE(qtf_->Ask("csta 5000 call-cleared call=301 dev=4001 state=-1 cause=22", "@ sent 7 "), "")
        << qtf_->Output();
    ASSERT_GT(node_clock::TickUntil(*sim_, kHandleA, &now_, {central_.get()}, "@ recv 130 17 ", 1, 20), 0)
        << central_->Output() << qvo->Output();
    std::string record;
    for (const std::string& line : central_->Lines())
        if (line.rfind("@ recv 130 17 ", 0) == 0) record = line.substr(line.rfind(' ') + 1);
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    ASSERT_EQ(WordAt(record, kRecord + 8), 301) << record;
    const int64_t local = WordAt(record, kRecord + 48);
    EXPECT_GE(local, 20) << record << qvo->Output();
    EXPECT_LE(local, static_cast<int64_t>((offeredAt - queuedFrom) / node_clock::kSecond)) << record;
    EXPECT_EQ(WordAt(record, kRecord + 160), 0) << record;  // no network queue time
}

INSTANTIATE_TEST_SUITE_P(ByVRUComponents, IVRCallerNodeTest, testing::Values(0x1111u));

// Callers at the IVR's port 7001 that arrive over the call manager's CTI port 3 of group 1 (trunk 32771 of
// PR1, configured with its trunk group), matched by call matrices.
class IVRPortCallNodeTest : public IVRCallerNodeTest {
  protected:
    void QueuePortTrunk() {
        for (const auto& [table, row] : {std::pair{9, central_rows::NetworkTrunkGroupRow(40)},
                                         std::pair{6, central_rows::TrunkGroupRow(61, 40, 1)},
                                         std::pair{4, central_rows::TrunkRow(73, kPortTrunk, 61)}}) {
            const size_t mark = central_->LineCount();
            central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
            ASSERT_NE(central_->WaitFor("@ ok section " + std::to_string(table), nullptr, mark), "")
                << central_->Output();
        }
    }
    // The IVR's NEW_CALL for `dialog`: the dialog id the router sees it under.
    int32_t NewCallSeenByTheRouter(ChildProcess& qvo, int32_t dialog) {
        vxrt::VXRTMSGNewCall call;
        call.SetRoutingClientAndPeripheralID(kRoutingClient, 5001);
        call.SetDialogID(dialog, 1);
        const size_t from = central_->LineCount();
        EXPECT_NE(ivrQtf_->Ask("raw 24 " + RelayHex(call), "@ sent 24 "), "") << ivrQtf_->Output();
        const std::string seen = central_->WaitFor("@ new-call ", nullptr, from);
        EXPECT_NE(seen, "") << central_->Output() << qvo.Output();
        std::istringstream fields(seen.substr(std::string("@ new-call ").size()));
        int32_t rcid = 0, pid = 0, did = -1;
        fields >> rcid >> pid >> did;
        return did;
    }
    static constexpr int32_t kPortTrunk = 32771;
};

// The router sees one dialogue per caller at the port: when the first caller's call clears at the IVR, its
// port's matrix ends the dialogue, and the next caller on the same port starts a dialogue of its own.
TEST_P(IVRPortCallNodeTest, ACallClearedOnTheIVRsPortEndsItsDialogueWithTheRouter) {
    ASSERT_NO_FATAL_FAILURE(QueueConfiguration(false));
    ASSERT_NO_FATAL_FAILURE(QueuePortTrunk());
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    const std::string trunk = std::to_string(kPortTrunk) + ":70";
    ASSERT_NO_FATAL_FAILURE(StartWithCaller(*qvo));
    // The first caller came over the port too: it is cleared, then a caller on the port takes it.
    ASSERT_NO_FATAL_FAILURE(DeliverCaller(*qvo, 22, kIVRDialog + 1, trunk));
    const int32_t first = NewCallSeenByTheRouter(*qvo, kIVRDialog + 1);
    ASSERT_NE(first, -1);
    ASSERT_NE(first, kIVRDialog + 1);
    ASSERT_NE(ivrQtf_->Ask("csta 5001 call-cleared call=22 dev=7001 state=-1 cause=22", "@ sent 7 "), "")
        << ivrQtf_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput", 1), 0);
    ASSERT_NO_FATAL_FAILURE(DeliverCaller(*qvo, 23, kIVRDialog + 2, trunk));
    const int32_t second = NewCallSeenByTheRouter(*qvo, kIVRDialog + 2);
    EXPECT_NE(second, -1);
    EXPECT_NE(second, first) << qvo->Output();
}

INSTANTIATE_TEST_SUITE_P(ByCallMatrices, IVRPortCallNodeTest, testing::Values(0x2222u));

INSTANTIATE_TEST_SUITE_P(BothMethods, IVRLinkNodeTest, testing::Values(0x1111u, 0x2222u));

}  // namespace ivr_link_node_test_local
