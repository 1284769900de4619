// The call-manager route interface end to end: xrb-sim, central-sim (the KQ agent, the central controller and
// its scripted router), qtf-sim (the QTF "qtf1" of peripheral 5000, a call manager of client type 51 with
// routing client 44), cti-sim (the CTI server "tlqsrv" and the application behind it) and qvo-tvl. The
// application takes control of the dialed number 8005550100; the QTF's route requests at that number then
// reach the application as route request events, and its route select, its route end, or its route end with
// 1008 (which gives the call to the router as a NEW_CALL) come back to the QTF; a request the switch ends is
// ended at the application too; once the application gives
// the number back, its requests go to the router again. The road is the same whichever way the node matches
// calls between IVR and call manager (MethodForMatchingCalls 0x1111 or 0x2222).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "central_rows.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace route_interface_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = qtf_node_peers::kControllerHandle;
constexpr uint16_t kRoutingClient = 44;
constexpr const char* kControlled = "8005550100";

// Hex of a 32-bit little-endian word and of a text field of `width` bytes (NUL-padded).
std::string Word(uint32_t value) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    return hex;
}
std::string Text(const std::string& text, size_t width) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < width; ++i) {
        std::snprintf(two, sizeof two, "%02x", i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        hex += two;
    }
    return hex;
}

// The body of a CSTA route request (class 3, type 83): register request 3, the cross-reference id, routing
// device `route`, calling device "4085550111", routed call 12 at "5001" (dynamic), algorithm 0, priority 1,
// then the value -1 and an empty text.
std::string RouteRequestHex(int32_t xref, const std::string& route = kControlled, uint32_t callID = 12) {
    return Word(3) + Word(static_cast<uint32_t>(xref)) + Text(route, 64) + Text("4085550111", 64) +
           Word(callID) + Text("5001", 64) + Word(1) + Word(0) + "01000000" + Word(0xFFFFFFFF) + Text("", 36);
}

// CTI_CSTA_MESSAGE of a third-party request: CTI number 1, the peripheral id, the CSTA body length 12 at
// 212 (no private data), the unique instance id "app-1" and an empty text at 248, then {pid, class 8, type},
// the invoke id, client invoke id 0x77 and one zero word of body.
std::string ThirdPartyRequestHex(uint32_t pid, uint16_t type, uint32_t invoke) {
    std::string hex = Word(1) + Word(pid);
    for (size_t i = 8; i < 212; i += 4) hex += Word(0);
    hex += Word(12) + Word(0) + Word(0);
    for (size_t i = 224; i < 248; i += 4) hex += Word(0);
    hex += "0500" + Text("app-1", 6) + "0000" + "0000";
    char head[13];
    std::snprintf(head, sizeof head, "%02x%02x0800%02x%02x", pid & 0xFF, (pid >> 8) & 0xFF, type & 0xFF,
                  type >> 8);
    return hex + head + Word(invoke) + Word(0x77) + Word(0);
}

class RouteInterfaceNodeTest : public testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase, std::vector<std::string>{"--tick-ms", "0", "--log-messages"}, 51, &sim_,
            &central_, &qtf_, kRoutingClient, {&cti_, ""}));
        // The routing client's row, then the dialed number that applications may route.
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        central_->Send("section 13 1 1 " + rc.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section 13"), "") << central_->Output();
        config_rows_test::Row dn;
        dn.I32(400).U16(kRoutingClient).U8(0).U8(1).I32(1).I32(0).Str(kControlled).Str("");
        central_->Send("section 12 1 1 " + dn.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section 12"), "") << central_->Output();
    }
    void TearDown() override {
        if (qtf_) qtf_->Send("exit");
        if (cti_) cti_->Send("exit");
        if (central_) central_->Send("exit");
    }
    std::unique_ptr<ChildProcess> StartController() {
        node_registry::ControllerRegistry registry;
        registry.pairClientHandle = true;
        registry.qtfClientType = 51;
        registry.settings = {{"MethodForMatchingCalls", GetParam()}};
        return qtf_node_peers::StartController(machine_.Path(), kBase, *sim_, true, registry);
    }
    int TickUntil(ChildProcess& p, const std::string& text, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, 1, limit);
    }
    // The bodies (hex) of the CSTA messages (class 10, type 7) the QTF received from line `from` on.
    std::vector<std::string> CstaToQtf(size_t from) {
        std::vector<std::string> bodies;
        const std::vector<std::string> lines = qtf_->Lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind("@ recv 10 7 ", 0) == 0)
                bodies.push_back(lines[i].substr(lines[i].rfind(' ') + 1));
        return bodies;
    }
    // Sends the QTF's route request `xref` and waits for the CSTA answer it gets (hex), "" for none.
    std::string Answer(int32_t xref, const std::function<void()>& application = nullptr,
                       const std::string& route = kControlled) {
        const size_t from = qtf_->LineCount();
        if (qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(xref, route), "@ sent 7 ")
                .empty())
            return "";
        if (application) application();
        if (qtf_->WaitFor("@ recv 10 7 ", nullptr, from).empty()) return "";
        const std::vector<std::string> answers = CstaToQtf(from);
        return answers.empty() ? "" : answers.front();
    }
    // The route request event the application got for `xref` ("" for none).
    std::string RequestEvent(int32_t xref) {
        return cti_->WaitUntil([xref](const std::string& line) {
            return line.rfind("@ route-request ", 0) == 0 &&
                   line.find(" xref=" + std::to_string(xref) + " ") != std::string::npos;
        });
    }

    platform::TempDir node_{"qvo-route-interface"};
    platform::TempDir machine_{"qvo-route-interface-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    std::unique_ptr<ChildProcess> cti_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_P(RouteInterfaceNodeTest, RouteRequestsReachTheApplicationAndItsAnswersTheQTFOrTheRouter) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100), 0) << qvo->Output();
    // 0x1111 is the setting's default (applied without a trace); 0x2222 is traced as applied.
    EXPECT_EQ(node_clock::Count(*qvo, "Registry value MethodForMatchingCalls set to "),
              GetParam() == 0x1111u ? 0 : 1)
        << qvo->Output();
    EXPECT_EQ(
        node_clock::Count(*qvo, "Registry value MethodForMatchingCalls set to " + std::to_string(GetParam())),
        GetParam() == 0x1111u ? 0 : 1);
    ASSERT_GT(TickUntil(*cti_, "@ sent 2 ", 30), 0) << qvo->Output() << "----\n" << cti_->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_GT(TickUntil(*qvo, "CTI server 1 active", 40), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000: QTF qtf1 is active (SideA).", 40), 0) << qvo->Output();
    // The router serves routing client 44 and answers NEW_CALLs with the label 5551234.
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77 pv-one", "@ ok label 5551234"), "");
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is active", 20), 0) << qvo->Output();

    // The application takes control of the dialed number (invoke id 0x51, value 1): cause 0. An unknown
    // number and an unknown peripheral are refused with 4 and 6.
    ASSERT_NE(
        cti_->Ask("route-register 1 0x51 5000 1 " + std::string(kControlled), "@ route-register-reply "), "")
        << cti_->Output() << qvo->Output();
    EXPECT_EQ(cti_->WaitFor("@ route-register-reply "), "@ route-register-reply invoke=0x51 cause=0");
    // The register as cti-sim sent it: CTI number, invoke id, 0, peripheral, u16 value, u16 0, the number as
    // a floating string (length, characters, NUL and padding to 16 bytes).
    EXPECT_EQ(cti_->WaitFor("@ sent 106 "), "@ sent 106 20 1 " + Word(1) + Word(0x51) + Word(0) + Word(5000) +
                                                "01000000" + "0a00" + Text(kControlled, 10) + "00000000");
    EXPECT_EQ(cti_->Ask("route-register 1 0x52 5000 1 5550000", "@ route-register-reply "),
              "@ route-register-reply invoke=0x52 cause=4");
    EXPECT_EQ(
        cti_->Ask("route-register 1 0x53 7777 1 " + std::string(kControlled), "@ route-register-reply "),
        "@ route-register-reply invoke=0x53 cause=6");

    // The call of the requests: delivered at the routing device.
    ASSERT_NE(qtf_->Ask("csta 5000 delivered call=12 dev=5001 devtype=1 state=2 cause=22 d1=4085550111 "
                        "d2=" +
                            std::string(kControlled) + " d3=5001",
                        "@ sent 7 "),
              "");

    // A route select: the label reaches the QTF as the route select of the request (type 84 for
    // register request 5000, cross-reference 901, the label in its 64-byte field).
    const std::string select = Answer(901, [&] {
        const std::string event = RequestEvent(901);
        ASSERT_NE(event, "") << cti_->Output() << qvo->Output();
        EXPECT_NE(event.find(" pid=5000 xref=901 call=12 dn=\"8005550100\" "), std::string::npos) << event;
        cti_->Send("route-select 1 0x61 901 label=7001 pv1=from-app");
    });
    ASSERT_NE(select, "") << qtf_->Output() << qvo->Output();
    // The select as cti-sim sent it: CTI number, invoke id, cross-reference id, requery 0, queue time 0, the
    // label, the ten variables, an empty ECC block.
    std::string empty;
    for (int i = 0; i < 9; ++i) empty += Word(0);
    EXPECT_EQ(cti_->WaitFor("@ sent 109 "), "@ sent 109 20 1 " + Word(1) + Word(0x61) + Word(901) + Word(0) +
                                                Word(0) + "0400" + Text("7001", 6) + "0800" +
                                                Text("from-app", 10) + empty + Word(0));
    EXPECT_EQ(select.substr(32, 12 + 16 + 128), "881307005400" + Word(5000) + Word(901) + Text("7001", 64));
    EXPECT_NE(select.find(Text("from-app", 8)), std::string::npos) << select;

    // A route end with status 31: a route end of the request with error 31.
    const std::string end = Answer(902, [&] {
        ASSERT_NE(RequestEvent(902), "") << cti_->Output();
        cti_->Send("route-end 1 0x62 902 31");
    });
    ASSERT_NE(end, "") << qtf_->Output() << qvo->Output();
    EXPECT_EQ(end.substr(32, 12 + 24), "881307005800" + Word(5000) + Word(902) + Word(31));

    // A route end with 1008: the call goes to the router as a NEW_CALL (of the node's physical controller 7,
    // for the controlled number; on a simplified KQ the router's dialogue is one of the node's own), and the
    // router's CONNECT reaches the QTF as the route select of request 903.
    const size_t newCallsBefore = central_->LineCount();
    const std::string routed = Answer(903, [&] {
        ASSERT_NE(RequestEvent(903), "") << cti_->Output();
        cti_->Send("route-end 1 0x63 903 1008");
    });
    const std::string newCall = central_->WaitFor("@ new-call ", nullptr, newCallsBefore);
    EXPECT_EQ(newCall.rfind("@ new-call 44 7 ", 0), 0u) << central_->Output() << qvo->Output();
    EXPECT_NE(newCall.find(" \"8005550100\" "), std::string::npos) << newCall;
    ASSERT_NE(routed, "") << qtf_->Output() << qvo->Output();
    EXPECT_EQ(routed.substr(32, 12 + 16 + 128),
              "881307005400" + Word(5000) + Word(903) + Text("5551234", 64));

    // An answer for a request that is no longer pending is refused with a route end of status 78.
    const std::string refused = cti_->Ask("route-select 1 0x64 901 label=7001", "@ route-end ");
    EXPECT_NE(refused.find(" xref=901 status=78"), std::string::npos) << cti_->Output();

    // A number without application control goes to the router as before: no route request event.
    const size_t plainBefore = central_->LineCount();
    const std::string plain = Answer(904, nullptr, "8005550199");
    EXPECT_NE(central_->WaitFor("@ new-call 44 7 ", nullptr, plainBefore).find(" \"8005550199\" "),
              std::string::npos)
        << central_->Output();
    ASSERT_NE(plain, "") << qtf_->Output() << qvo->Output();
    EXPECT_EQ(plain.substr(32, 12 + 16 + 128), "881307005400" + Word(5000) + Word(904) + Text("5551234", 64));
    EXPECT_EQ(node_clock::Count(*cti_, " xref=904 "), 0);

    // The switch ends a request the application was offered (error 13): the application is told, and its
    // late answer is refused. (A call of its own: call 12's routed calls answered above stay pending until
    // the switch ends their route dialogues, and a call's new request finds its pending one.)
    ASSERT_NE(
        qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(906, kControlled, 16), "@ sent 7 "),
        "");
    ASSERT_NE(RequestEvent(906), "") << cti_->Output();
    const size_t endsBefore = cti_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=87 hex=" + Word(3) + Word(906) + Word(13), "@ sent 7 "),
              "");
    const std::string told = cti_->WaitFor("@ route-end ", nullptr, endsBefore);
    EXPECT_NE(told.find(" xref=906 status=13"), std::string::npos) << cti_->Output() << qvo->Output();
    const std::string late = cti_->Ask("route-select 1 0x65 906 label=7001", "@ route-end ");
    EXPECT_NE(late.find(" xref=906 status=78"), std::string::npos) << cti_->Output();

    // The application gives the number back (value 0): its requests go to the router again.
    EXPECT_EQ(
        cti_->Ask("route-register 1 0x55 5000 0 " + std::string(kControlled), "@ route-register-reply "),
        "@ route-register-reply invoke=0x55 cause=0");
    const size_t backBefore = central_->LineCount();
    const std::string back = Answer(905);
    EXPECT_NE(central_->WaitFor("@ new-call 44 7 ", nullptr, backBefore).find(" \"8005550100\" "),
              std::string::npos)
        << central_->Output();
    ASSERT_NE(back, "") << qtf_->Output() << qvo->Output();
    EXPECT_EQ(back.substr(32, 12 + 16 + 128), "881307005400" + Word(5000) + Word(905) + Text("5551234", 64));
    EXPECT_EQ(node_clock::Count(*cti_, " xref=905 "), 0);

    // A CTI client's third-party request that the node cannot serve is answered at once with a universal
    // failure (class 5, type 53) carrying the client's invoke ids and the error: 1004 for a peripheral no
    // one has, 71 for a request type outside the list (5, call completion).
    const auto failure = [&](uint32_t pid, uint16_t type, uint32_t invoke) {
        const size_t from = cti_->LineCount();
        cti_->Send("raw 28 " + ThirdPartyRequestHex(pid, type, invoke));
        // Other relays may reach the CTI server meanwhile: the answer is the one with the request's invoke
        // id.
        const std::string line = cti_->WaitUntil(
            [invoke](const std::string& text) {
                return text.rfind("@ recv 17 28 ", 0) == 0 &&
                       text.find(Word(invoke) + Word(0x77)) != std::string::npos;
            },
            nullptr, from);
        return line.substr(line.rfind(' ') + 1);
    };
    const std::string unknown = failure(7777, 23, 0x01000021);
    EXPECT_NE(unknown.find("611e05003500"), std::string::npos) << unknown << cti_->Output();
    EXPECT_NE(unknown.find(Word(0x01000021) + Word(0x77) + Word(1004)), std::string::npos) << unknown;
    const std::string rejected = failure(5000, 5, 0x01000022);
    EXPECT_NE(rejected.find("881305003500"), std::string::npos) << rejected << qvo->Output();
    EXPECT_NE(rejected.find(Word(0x01000022) + Word(0x77) + Word(71)), std::string::npos) << rejected;

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

INSTANTIATE_TEST_SUITE_P(MatchingMethods, RouteInterfaceNodeTest, testing::Values(0x1111u, 0x2222u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 0x1111u ? std::string("ByDialedNumber")
                                                          : std::string("ByCallMatrix");
                         });

}  // namespace route_interface_node_test_local
