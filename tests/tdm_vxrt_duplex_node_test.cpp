// The VXRT dialogue forms and the CTI call-control confirmations of qvo-tdm end to end on a duplex pair.
// Peripheral 5000 is a VRU (client type 13) with routing client 44 whose QTF (qtf-sim) runs the
// routing-client service: a caller delivered to it holds dialogue 77; the QTF asks within that dialogue for
// a queued task (GET_QUEUED_TASK_REQ), which reaches the router (central-sim) once; the router's answer, a
// failed pull, goes back to the QTF and becomes one termination call detail record of the call with the
// pick-or-pull call type and the request's agent, which central-sim receives on the TCD stream. On an ATT
// peripheral (client type 12) a CTI client's call-data request reaches the switch, which confirms it, and
// the client hears the answer once. Both sides end with the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_vxrt_duplex_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr uint16_t kRoutingClient = 44;
constexpr int32_t kDialog = 77;

std::string Hex(const uint8_t* bytes, size_t length) {
    return platform::HexText(bytes, length);
}
std::string WordHex(uint32_t value) {
    uint8_t bytes[4];
    platform::StoreU32(bytes, value);
    return Hex(bytes, 4);
}

class TdmVxrtDuplexNodeTest : public ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = 13;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  13, &sim_, &central_, &qtf_, kRoutingClient));
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        ASSERT_NO_FATAL_FAILURE(Section(13, rc));
    }
    // The router sends the message: its wire form through central-sim.
    void FromRouter(const vxrt::VXRTBaseMSG& msg) {
        std::vector<uint8_t> wire(vxrt::kInternalBufferSize, 0);
        const size_t length = vxrt::EncodeWZUMsg(msg, wire.data(), wire.size());
        ASSERT_GT(length, 0u);
        ASSERT_NE(
            central_->Ask("vxrt " + Hex(wire.data(), length), "@ sent vxrt " + std::to_string(msg.GetType())),
            "")
            << central_->Output();
    }
    // The QTF sends the message through its VXRT relay (QTF message type 24).
    void FromQTF(const vxrt::VXRTBaseMSG& msg) {
        const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength());
        ASSERT_NE(qtf_->Ask("raw 24 " + WordHex(5000) + Hex(msg.GetBuffer(), length), "@ sent 24 "), "")
            << qtf_->Output();
    }
    // The QTF's VXRT frames of the type that qtf-sim received (hex bodies).
    std::vector<std::string> AtQTF(int32_t type) const {
        std::vector<std::string> out;
        for (const std::string& line : qtf_->Lines()) {
            if (line.rfind("@ recv 10 24 ", 0) != 0) continue;
            const std::string body = line.substr(line.rfind(' ') + 1);
            if (Word(body, 4) == type) out.push_back(body);
        }
        return out;
    }
    size_t AtRouter(int32_t type) const {
        size_t n = 0;
        const std::string head = "@ recv 136 " + std::to_string(type) + " ";
        for (const std::string& line : central_->Lines()) n += line.rfind(head, 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(TdmVxrtDuplexNodeTest, AGetQueuedTaskRequestReachesTheRouterAndAFailedPullIsRecordedOnce) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 60))
        << a_->Output();
    // The QTF takes over the routing-client service (routing-client control: the QTF runs it at 0x1261).
    ASSERT_NE(qtf_->Ask("raw 20 " + WordHex(5000) + WordHex(0) + WordHex(0) + WordHex(0) + WordHex(0x1261),
                        "@ sent 20 "),
              "")
        << qtf_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Peripheral 5000 granted QTF RCService", 1, 60))
        << a_->Output();
    // A caller delivered to the VRU: its VRU data name dialogue 77 {service -1, ANI at 140, the dialogue at
    // 180}.
    const std::string vru = WordHex(0xFFFFFFFFu) + std::string(2 * 136, '0') +
                            csta_private_data::Text("4085550100", 40) + WordHex(kDialog) +
                            std::string(2 * 40, '0');
    ASSERT_NE(
        qtf_->Ask("csta 5000 delivered call=21 dev=7001 state=0 cause=22 d1=4085550100 d2=7001 pd=" + vru,
                  "@ sent 7 "),
        "")
        << qtf_->Output();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Tick());

    vxrt::VXRTMSGGetQueuedTaskReq request;
    request.SetRoutingClientAndPeripheralID(kRoutingClient, 5000);
    request.SetDialogID(kDialog, 2);
    request.SetInt(vxrt::get_queued_task_req::InvokeId, 900);
    request.SetInt(vxrt::get_queued_task_req::QueueType, 1);
    request.SetInt(vxrt::get_queued_task_req::QueueID, 6001);
    request.SetInt(vxrt::get_queued_task_req::PreferredAgent, 5555);
    ASSERT_NO_FATAL_FAILURE(FromQTF(request));
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 136 55 ", 1, 60)) << central_->Output() << a_->Output();
    EXPECT_TRUE(AtQTF(vxrt::GET_QUEUED_TASK_RESP).empty()) << qtf_->Output();

    vxrt::VXRTMSGGetQueuedTaskResp answer;
    answer.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    answer.SetDialogID(kDialog, 3);
    answer.SetInt(vxrt::get_queued_task_resp::InvokeId, 900);
    answer.SetInt(vxrt::get_queued_task_resp::Reason, 8);
    answer.SetInt(vxrt::get_queued_task_resp::Carried24, 9);  // a pull
    ASSERT_NO_FATAL_FAILURE(FromRouter(answer));
    // The answer goes on to the QTF once (the pair sends it once).
    // A loaded machine may take many ticks to carry it.
    TickUntil([&] { return !AtQTF(vxrt::GET_QUEUED_TASK_RESP).empty(); }, 120);
    const std::vector<std::string> answers = AtQTF(vxrt::GET_QUEUED_TASK_RESP);
    ASSERT_EQ(answers.size(), 1u) << qtf_->Output() << a_->Output();
    EXPECT_EQ(Word(answers[0], 12 + 8), kDialog);  // the body follows at 12
    EXPECT_EQ(Word(answers[0], 12 + 16), 900);
    EXPECT_EQ(AtRouter(vxrt::GET_QUEUED_TASK_REQ), 1u);

    // The stream's flush timer sends the record: call 21, call type 45 (a pull) at 12, the agent at 88.
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 60)) << central_->Output() << a_->Output();
    int records = 0;
    for (const std::string& body : Received(17)) {
        for (size_t at = body.find(WordHex(21) + "2d"); at != std::string::npos;
             at = body.find(WordHex(21) + "2d", at + 1)) {
            if (at % 2 != 0 || at < 16) continue;
            const size_t record = at / 2 - 8;
            if (Word(body, record + 88) == 5555) ++records;
        }
    }
    EXPECT_EQ(records, 1) << central_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// A media-routing peripheral (client type 47) whose QTF runs the routing-client service: the router's
// CONNECT of a dialogue the QTF runs, with service type bit 0, first makes the node report the dialogue
// connected to the router (CALL_EVENT_REPORT, once for the pair), then goes on to the QTF.
class TdmMRConnectNodeTest : public TdmVxrtDuplexNodeTest {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = 47;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  47, &sim_, &central_, &qtf_, kRoutingClient));
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        ASSERT_NO_FATAL_FAILURE(Section(13, rc));
    }
};

TEST_F(TdmMRConnectNodeTest, TheRouterHearsTheDialogueConnectedBeforeTheQTFHearsTheConnect) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 60))
        << a_->Output();
    ASSERT_NE(qtf_->Ask("raw 20 " + WordHex(5000) + WordHex(0) + WordHex(0) + WordHex(0) + WordHex(0x1261),
                        "@ sent 20 "),
              "")
        << qtf_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Peripheral 5000 granted QTF RCService", 1, 60))
        << a_->Output();
    const size_t reportsBefore = AtRouter(vxrt::CALL_EVENT_REPORT);

    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    connect.SetDialogID(88, 2);
    connect.SetInt(vxrt::connect::SvcType, 1);
    ASSERT_NO_FATAL_FAILURE(FromRouter(connect));
    TickUntil([&] { return !AtQTF(vxrt::CONNECT).empty(); }, 120);
    const std::vector<std::string> connects = AtQTF(vxrt::CONNECT);
    ASSERT_EQ(connects.size(), 1u) << qtf_->Output() << a_->Output();
    EXPECT_EQ(Word(connects[0], 12 + 8), 88);
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 136 9 ", 1, 60)) << central_->Output();
    EXPECT_EQ(AtRouter(vxrt::CALL_EVENT_REPORT) - reportsBefore, 1u) << central_->Output();
    EXPECT_EQ(Count(*a_, "ProcessVXRTMsgs: CONNECT Forward Response to QTF"), 0);

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// A CTI answer as cti-sim recorded it, read by byte offset of its body.
struct CtiAnswer {
    std::vector<uint8_t> bytes;
    int32_t WordAt(size_t at) const {
        return at + 4 <= bytes.size() ? static_cast<int32_t>(platform::LoadU32(bytes.data() + at))
                                      : 0x7fffffff;
    }
};

// A request body: the CTI number 1 first, then words and floating strings.
class Body {
  public:
    Body() { I32(1); }
    Body& I32(int32_t value) {
        const size_t at = bytes_.size();
        bytes_.resize(at + 4);
        platform::StoreU32(bytes_.data() + at, static_cast<uint32_t>(value));
        return *this;
    }
    Body& Text(const std::string& text) {
        const size_t at = bytes_.size();
        bytes_.resize(at + ((text.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(bytes_.data() + at, static_cast<uint16_t>(text.size()));
        std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<long>(at + 2));
        return *this;
    }
    std::string HexText() const { return platform::HexText(bytes_.data(), bytes_.size()); }

  private:
    std::vector<uint8_t> bytes_;
};

class TdmCtiConfirmationNodeTest : public ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = 12;
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(12));
    }
    std::vector<CtiAnswer> Answers(int type, int32_t invoke) const {
        std::vector<CtiAnswer> out;
        const std::string head = "@ recv 17 " + std::to_string(type) + " ";
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind(head, 0) != 0) continue;
            CtiAnswer answer;
            const std::string hex = line.substr(line.rfind(' ') + 1);
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                answer.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            if (answer.WordAt(4) == invoke) out.push_back(answer);
        }
        return out;
    }
};

// A CTI client sets the data of a call at an ATT agent: the switch hears an associate-data request under a
// QVO invoke id, confirms it, and the client is answered once under its own invoke id.
TEST_F(TdmCtiConfirmationNodeTest, ACallControlRequestIsConfirmedByTheSwitchAndAnsweredOnce) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    ASSERT_NE(qtf_->Ask("services 132", "@ ok services 1"), "") << qtf_->Output();
    ASSERT_NE(qtf_->Ask("confirm on", "@ ok confirm on"), "") << qtf_->Output();
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    ASSERT_TRUE(Shown(*a_, "Peripheral 5000 supports CSTA_ASSOCIATE_DATA TPService", 1, kWaitMs))
        << a_->Output();
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    const std::string call =
        Script("call.csta", {"5000 established call=701 dev=2001 state=3 cause=22 d1=2001 "
                             "d2=5551234 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 1"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, "CSTAEstablishedEvent - new call (PID=5000 CallID=701)", 1, kWaitMs))
            << side->Output();

    Body body;
    body.I32(0x01000500).I32(5000).I32(701).I32(0).I32(0).I32(1);
    body.I32(0);
    body.I32(0).I32(0).I32(0x55).I32('N');
    body.Text("app-1").Text("1001").Text("").Text("2001").Text("5551234").Text("").Text("").Text("sold");
    body.Text("").Text("").Text("order-42");
    for (int i = 1; i < 10; ++i) body.Text("");
    body.I32(0);
    cti_->Send("raw 30 " + body.HexText());
    TickUntil([&] { return !Answers(31, 0x01000500).empty(); }, 60);
    EXPECT_NE(qtf_->WaitFor("@ confirmed 132 0x"), "") << qtf_->Output();
    const std::vector<CtiAnswer> answers = Answers(31, 0x01000500);
    ASSERT_EQ(answers.size(), 1u) << cti_->Output() << a_->Output();
    EXPECT_EQ(answers[0].WordAt(8), 0);   // OK
    EXPECT_EQ(answers[0].WordAt(16), 0);  // the client's own invoke id is not filled

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

}  // namespace tdm_vxrt_duplex_node_test_local
