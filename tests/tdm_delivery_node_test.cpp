// Delivered calls of qvo-tdm end to end on a duplex pair.
// An ATT peripheral (client type 12): qtf-sim offers a call without a trunk device, its ATT private data
// naming trunk group 5, trunk 7, ANI, DNIS, caller-entered digits and the call reference; the call rings
// at agent 2001 and is not answered; a second call rings and is answered. Both sides build the calls alike
// (the trunk key 5 × 32768 + 7); cti-sim hears the ATT ANI, DNIS and digits, the delivered relay with the
// trunk number and group of the key, and the second call's delivered and established relays; both sides
// end with the same model.
// A routed VRU call nobody answers (client type 13, whose route requests the node serves): the call at
// route point 5001 asks for a route through a translation route; the router's pre-route (which allows a
// requery) answers it. The call rings at agent 2001 and the VRU clears it unanswered: it waits for the
// router, whose ring-no-answer abort (InfoCode 7) runs the ring-no-answer step: qtf-sim hears the
// associate-data request for the call, and central-sim receives the call's record with the router's call
// key; both sides end with the same model.
// The same on an ATT peripheral (client type 12): the ACD's route request with its ATT route data takes the
// translation route, the router's pre-route allows a requery, and the ATT call ringing unanswered at agent
// 2001 runs the ring-no-answer step on the router's abort: the associate-data request at qtf-sim and the
// call's record (disposition 19) at central-sim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "flavour/tdm/delivery/delivered_images.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"
#include "routing/pre_calls/pre_call_messages.h"

namespace tdm_delivery_node_test_local {

using namespace qtf_duplex_test;
using csta_private_data::Word;

constexpr int kATTClientType = 12;

std::string Hex(const uint8_t* bytes, size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}
std::string TextHex(const std::string& text) {
    return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class TdmDeliveryNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    // The peers start with the peripheral's client type (StartTdm).
    void SetUp() override {}
    void StartTdm(int clientType) {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = clientType;
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(clientType));
        KeepQtfAlive();
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
        // The QTF offers the associate-data request (132), told as its link comes up.
        ASSERT_NE(qtf_->Ask("services 132", "@ ok services 1"), "") << qtf_->Output();
        ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
        ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
        // Agent 1001 logs in at extension 2001 in skill group 101 and is available.
        qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
        qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    }
    // qtf-sim sends the script's events; → true once xrb-sim has ordered them all, so that what central-sim
    // or a tick sends afterwards comes after them.
    bool RunScript(const std::string& name, const std::vector<std::string>& lines) {
        const std::string path = Script(name, lines);
        const size_t from = sim_->LineCount();
        return !qtf_->Ask("csta-script " + path, "@ csta-script " + std::to_string(lines.size())).empty() &&
               Ordered(from, 10, 7, kQtfHandle, static_cast<int>(lines.size()));
    }
    bool BothShow(const std::string& text, int times = 1) {
        return Shown(*a_, text, times, kWaitMs) && Shown(*b_, text, times, kWaitMs);
    }
    // The termination records (PD 17) central-sim received for call `callID`.
    std::vector<std::string> Records(int32_t callID) {
        std::vector<std::string> out;
        for (const std::string& record : Received(17))
            if (reporting_node_support::Word(record, kRecord + 8) == callID) out.push_back(record);
        return out;
    }
    bool TickUntilRecord(int32_t callID, int limit = 30) {
        return TickUntil([&] { return !Records(callID).empty(); }, limit);
    }
    static constexpr size_t kRecord = 16;  // after the sub-header and the message header
    // The hex bodies of the CTI messages (class 17) of `type` (-1: every type) that cti-sim received.
    std::vector<std::string> CtiReceived(int type) const {
        std::vector<std::string> out;
        const std::string head = type < 0 ? "@ recv 17 " : "@ recv 17 " + std::to_string(type) + " ";
        for (const auto& line : cti_->Lines())
            if (line.rfind(head, 0) == 0) out.push_back(line.substr(line.rfind(' ') + 1));
        return out;
    }
    // The CSTA image head of a relayed event of peripheral 5000: peripheral id, class 4, the event type.
    static std::string EventHead(uint16_t event) {
        const uint8_t head[6] = {
            0x88, 0x13, 4, 0, static_cast<uint8_t>(event), static_cast<uint8_t>(event >> 8)};
        return Hex(head, sizeof head);
    }
};

TEST_F(TdmDeliveryNodeTest, AnATTCallRingsUnansweredAndASecondIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(StartTdm(kATTClientType));
    delivered_images::ATTDelivered record;
    record.ani = "4085550111";
    record.dnis = "8005550100";
    record.trunkGroupNumber = 5;
    record.trunkNumber = 7;
    record.callerEnteredDigits = "1234";
    record.callReferenceID = "REF-0301";
    const std::string offered = delivered_images::VendorHex(delivered_images::Area(record));
    record.lineHandle = 1;
    record.lineType = 0;
    const std::string alerting = delivered_images::VendorHex(delivered_images::Area(record));
    ASSERT_TRUE(
        RunScript("unanswered.csta",
                  {"5000 delivered call=301 dev=8000 state=3 cause=22 d3=8000:1 pd=" + offered,
                   "5000 delivered call=301 dev=2001 state=2 cause=22 d1=2001 d3=8000:1 pd=" + alerting,
                   "5000 call-cleared call=301 dev=2001 state=-1 cause=22"}))
        << qtf_->Output();
    ASSERT_TRUE(BothShow("(peripheral: 5000, trunk: 163847, call ID: 301)")) << a_->Output();
    // The CTI server heard the call with the ATT ANI, DNIS and caller-entered digits, and the delivered
    // relay with the trunk number 7 and trunk group 5 of the trunk key as its last two values.
    const auto heard = [&](const std::string& hex) {
        for (const std::string& body : CtiReceived(-1))
            if (body.find(hex) != std::string::npos) return true;
        return false;
    };
    const auto relayed = [&](int32_t callID, uint16_t event, const std::string& hex) {
        for (const std::string& body : CtiReceived(28))
            if (body.find(Word(callID)) != std::string::npos &&
                body.find(EventHead(event)) != std::string::npos && body.find(hex) != std::string::npos)
                return true;
        return false;
    };
    // The call's data and the delivered relay reach the CTI server on separate messages: both are waited for.
    TickUntil([&] { return heard(TextHex("8005550100")) && relayed(301, 57, Word(7) + Word(5)); }, 20);
    EXPECT_TRUE(heard(TextHex("4085550111"))) << cti_->Output();
    EXPECT_TRUE(heard(TextHex("8005550100"))) << cti_->Output();
    EXPECT_TRUE(heard(TextHex("1234"))) << cti_->Output();
    EXPECT_TRUE(relayed(301, 57, Word(7) + Word(5))) << cti_->Output();

    record.callReferenceID = "REF-0302";
    const std::string second = delivered_images::VendorHex(delivered_images::Area(record));
    ASSERT_TRUE(RunScript("answered.csta",
                          {"5000 delivered call=302 dev=2001 state=2 cause=22 d1=2001 d3=8000:1 pd=" + second,
                           "5000 established call=302 dev=2001 state=3 cause=22 d1=2001 d3=8000"}))
        << qtf_->Output();
    TickUntil([&] { return relayed(302, 59, Word(302)); }, 20);
    EXPECT_TRUE(relayed(302, 57, Word(302))) << cti_->Output();
    EXPECT_TRUE(relayed(302, 59, Word(302))) << cti_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// An ATT call offered at 8000 and diverted to a queue: the ATT record of a diverted event names no service
// and the call has none, so the CTI server hears the diverted relay with -1 and -1 as the service's
// peripheral number and skill target id (the peripheral's id is not a service's number).
TEST_F(TdmDeliveryNodeTest, ADivertedCallWithoutAServiceIsRelayedWithNoService) {
    ASSERT_NO_FATAL_FAILURE(StartTdm(kATTClientType));
    delivered_images::ATTDelivered record;
    record.ani = "4085550111";
    record.callReferenceID = "REF-0303";
    const std::string offered = delivered_images::VendorHex(delivered_images::Area(record));
    ASSERT_TRUE(RunScript("diverted.csta",
                          {"5000 delivered call=303 dev=8000 state=3 cause=22 d3=8000:1 pd=" + offered,
                           "5000 diverted call=303 dev=8000 state=5 cause=22 d1=8000 d2=8100"}))
        << qtf_->Output();
    // Record 1 of the relay opens with the peripheral id, the client type (u16) and a zero u16, and the
    // call id; its arguments begin 32 bytes into it.
    const std::string opening = Word(5000) + "0c000000" + Word(303);
    const auto diverted = [&]() -> std::string {
        for (const std::string& body : CtiReceived(28)) {
            const size_t at = body.find(opening);
            if (at != std::string::npos && body.find(EventHead(58)) != std::string::npos)
                return body.substr(at + 64, 16);
        }
        return "";
    };
    TickUntil([&] { return !diverted().empty(); }, 20);
    EXPECT_EQ(diverted(), Word(-1) + Word(-1)) << cti_->Output();
    StopPair();
}

constexpr int kVRUClientType = 13;
constexpr uint16_t kRoutingClient = 44;
constexpr int32_t kTarget = 11;

std::string FieldHex(const std::string& text, size_t width) {
    std::string padded = text;
    padded.resize(width, '\0');
    return TextHex(padded);
}

// The router's pre-route of target 11 for routing client 44 (label `label`, router call key 150001/id,
// sequence 1) that allows a requery (network call flags 0x1).
std::string RequeryPreRouteHex(const std::string& label, int32_t id) {
    pre_call_messages::CallPreRoute m;
    m.key = {150001, id};
    m.peripheralTargetID = kTarget;
    m.sequenceNumber = 1;
    m.networkCallFlags = 1;
    m.dialedNumber = "8005550100";
    m.ani = "4085550111";
    m.members.push_back({kRoutingClient, label});
    std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    bytes[0] = 7;  // the physical controller the message is addressed to
    return Hex(bytes.data(), bytes.size());
}

// The router's ring-no-answer abort (PD 50, pre-call abort with `infoCode`) of router call key 150001/id.
std::string RingNoAnswerAbortHex(int32_t id, int32_t infoCode) {
    pre_call_messages::CallInformation m;
    m.key = {150001, id};
    m.sequenceNumber = 1;
    m.physicalControllerID = 7;
    m.peripheralID = 5000;
    m.peripheralTargetID = kTarget;
    m.abortType = 0;
    m.infoCode = infoCode;
    const std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    return Hex(bytes.data(), bytes.size());
}

// The ACD's route request (cross-reference `xref`) for call `callID` at route point 5001, dialed "8000", its
// route data naming trunk group 3 and DNIS "8000".
std::string RouteRequestHex(uint32_t xref, int32_t callID) {
    return Word(3) + Word(static_cast<int32_t>(xref)) + FieldHex("8000", 64) + FieldHex("4085550111", 64) +
           Word(callID) + FieldHex("5001", 64) + Word(1) + Word(0) + "01000000" + Word(-1) + FieldHex("", 36);
}
std::string RouteRequestDataHex() {
    CSTARouteRequest_PD data;
    data.SetInt(CSTARouteRequest_PD::kRTDev, 3);
    data.SetInt(CSTARouteRequest_PD::kRTDevType, 71);
    data.SetText(CSTARouteRequest_PD::kDNIS, "8000");
    const uint8_t* area = data.Build();
    return Hex(area + kPrivateDataHeaderSize, data.RecordSize());
}

// The ATT route data of a route request (2564 bytes, up to its call reference field): trunk group 3
// (device type 71) and DNIS "8000".
std::string ATTRouteRequestDataHex() {
    std::vector<uint8_t> data(2564, 0);
    const int32_t device = 3;
    const int32_t deviceType = 71;
    for (int i = 0; i < 4; ++i) {
        data[4 + i] = static_cast<uint8_t>(device >> (8 * i));
        data[8 + i] = static_cast<uint8_t>(deviceType >> (8 * i));
    }
    const std::string dnis = "8000";
    std::copy(dnis.begin(), dnis.end(), data.begin() + 12);
    return Hex(data.data(), data.size());
}

// The VRU peripheral with routing client 44, whose target 11 (DNIS "8000") is reached through translation
// route 9100 (route 8), and agent 1001 at extension 2001 in skill group 101.
class TdmRingNoAnswerNodeTest : public TdmDeliveryNodeTest {
  protected:
    void StartRouted(int clientType = kVRUClientType) {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = clientType;
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase,
            std::vector<std::string>{"--pair", "20,21", "--pair-output-once", "--tick-ms", "0",
                                     "--log-messages"},
            clientType, &sim_, &central_, &qtf_, kRoutingClient, {&cti_, node_.Path() + "/cti.rec"}));
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::ClientsOnSideA(*sim_, *central_, {qtf_node_peers::kCtiHandle}));
        KeepQtfAlive();
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        ASSERT_NO_FATAL_FAILURE(Section(13, rc));
        ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
        ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
        ASSERT_NO_FATAL_FAILURE(Section(3, config_rows_test::Row().I32(8).I32(-1).I32(0).I32(9100).I32(4)));
        ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(kTarget, 8, 40, "8000")));
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
        settings_.push_back({"TranslationRouteTimeout", 15});
        ASSERT_NE(qtf_->Ask("services 132", "@ ok services 1"), "") << qtf_->Output();
        // The sides trace the calls too (trace mask 0x40).
        traceMask_ = 0xC0;
        ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
        ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
        qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
        qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    }
    // The associate-data requests (class 8, type 132) qtf-sim received that name call `callID`.
    int AssociateDataRequests(int32_t callID) const {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.size() > 52 && body.substr(36, 8) == "08008400" &&
                 body.find(Word(callID)) != std::string::npos;
        return n;
    }
    // The route selects qtf-sim received for cross-reference `xref`.
    int RouteSelects(uint32_t xref) const {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.find("881307005400") != std::string::npos &&
                 body.find(Word(static_cast<int32_t>(xref)) + FieldHex("5551234", 64)) != std::string::npos;
        return n;
    }
};

TEST_F(TdmRingNoAnswerNodeTest, ARoutedVRUCallNobodyAnswersRunsTheRingNoAnswerStep) {
    ASSERT_NO_FATAL_FAILURE(StartRouted());
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 20))
        << a_->Output();
    ASSERT_TRUE(
        RunScript("offered.csta", {"5000 delivered call=401 dev=5001 devtype=1 state=3 cause=22 d3=8000"}))
        << qtf_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    const size_t from = sim_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(901, 401) +
                            " pd=" + RouteRequestDataHex(),
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    // The router's pre-route comes from another peer: the request goes into the sides' input first.
    ASSERT_TRUE(Ordered(from, 10, 7, kQtfHandle)) << sim_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    ASSERT_NE(central_->Ask("ic 17 " + RequeryPreRouteHex("5551234", 78), "@ ok ic 17"), "")
        << central_->Output();
    TickUntil([&] { return RouteSelects(901) >= 1; }, 50);
    ASSERT_EQ(RouteSelects(901), 1) << a_->Output() << qtf_->Output();

    // The call rings at the agent, who does not answer; the VRU clears it.
    ASSERT_TRUE(
        RunScript("unanswered.csta", {"5000 delivered call=401 dev=2001 state=2 cause=22 d1=2001 d3=8000",
                                      "5000 call-cleared call=401 dev=2001 state=-1 cause=22"}))
        << qtf_->Output();

    // The router's ring-no-answer abort, ordered after the clear (it comes from another peer, so it waits
    // until both sides hold the cleared call for the router): the ring-no-answer step tells the QTF and ends
    // the call.
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Cleared: AddPendingRNAAbortCall PID=5000 CID=401", 1, 30))
        << a_->Output();
    ASSERT_NE(central_->Ask("pd 50 " + RingNoAnswerAbortHex(78, 7), "@ ok pd 50"), "") << central_->Output();
    TickUntil([&] { return AssociateDataRequests(401) >= 1; }, 30);
    EXPECT_EQ(AssociateDataRequests(401), 1) << a_->Output() << qtf_->Output();
    ASSERT_TRUE(TickUntilRecord(401)) << central_->Output() << a_->Output();
    const std::vector<std::string> records = Records(401);
    ASSERT_EQ(records.size(), 1u) << central_->Output();
    EXPECT_EQ(reporting_node_support::Word(records[0], kRecord), 150001) << records[0];
    EXPECT_EQ(reporting_node_support::Word(records[0], kRecord + 4), 78) << records[0];

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The same course on an ATT peripheral (client type 12): the ACD's route request with its ATT route data
// takes the translation route, the router's pre-route (requery allowed) answers it, and the call named by
// the request keeps the router's leave to requery. The call, offered and alerting with the ATT private
// data, rings at agent 2001 unanswered; the ACD clears it and the router's ring-no-answer abort runs the
// ring-no-answer step: qtf-sim hears the associate-data request for the call, central-sim receives its
// record with the router's call key and the ring-no-answer disposition, and cti-sim heard the call end.
TEST_F(TdmRingNoAnswerNodeTest, AnATTCallRingingUnansweredAtAnAgentRunsTheRingNoAnswerStep) {
    ASSERT_NO_FATAL_FAILURE(StartRouted(kATTClientType));
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 20))
        << a_->Output();
    delivered_images::ATTDelivered record;
    record.ani = "4085550111";
    record.dnis = "8000";
    record.trunkGroupNumber = 3;
    record.trunkNumber = 9;
    record.callReferenceID = "REF-0501";
    const std::string offered = delivered_images::VendorHex(delivered_images::Area(record));
    record.lineHandle = 1;
    record.lineType = 0;
    const std::string alerting = delivered_images::VendorHex(delivered_images::Area(record));
    ASSERT_TRUE(
        RunScript("offered.csta",
                  {"5000 delivered call=501 dev=5001 devtype=1 state=3 cause=22 d3=8000 pd=" + offered}))
        << qtf_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    const size_t from = sim_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(902, 501) +
                            " pd=" + ATTRouteRequestDataHex(),
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    // The router's pre-route comes from another peer: the request goes into the sides' input first.
    ASSERT_TRUE(Ordered(from, 10, 7, kQtfHandle)) << sim_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    ASSERT_NE(central_->Ask("ic 17 " + RequeryPreRouteHex("5551234", 79), "@ ok ic 17"), "")
        << central_->Output();
    TickUntil([&] { return RouteSelects(902) >= 1; }, 50);
    ASSERT_EQ(RouteSelects(902), 1) << a_->Output() << qtf_->Output();

    ASSERT_TRUE(RunScript("unanswered.csta",
                          {"5000 delivered call=501 dev=2001 state=2 cause=22 d1=2001 d3=8000 pd=" + alerting,
                           "5000 call-cleared call=501 dev=2001 state=-1 cause=22"}))
        << qtf_->Output();
    // The abort comes from another peer: it waits until both sides hold the cleared call for the router.
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Cleared: AddPendingRNAAbortCall PID=5000 CID=501", 1, 30))
        << a_->Output();
    ASSERT_NE(central_->Ask("pd 50 " + RingNoAnswerAbortHex(79, 7), "@ ok pd 50"), "") << central_->Output();
    TickUntil([&] { return AssociateDataRequests(501) >= 1; }, 30);
    EXPECT_EQ(AssociateDataRequests(501), 1) << a_->Output() << qtf_->Output();
    ASSERT_TRUE(TickUntilRecord(501)) << central_->Output() << a_->Output();
    const std::vector<std::string> records = Records(501);
    ASSERT_EQ(records.size(), 1u) << central_->Output();
    EXPECT_EQ(reporting_node_support::Word(records[0], kRecord), 150001) << records[0];
    EXPECT_EQ(reporting_node_support::Word(records[0], kRecord + 4), 79) << records[0];
    // The call disposition (the byte at 13): the ring-no-answer time-out of type 7 gives 19.
    EXPECT_EQ(std::stoi(records[0].substr((kRecord + 13) * 2, 2), nullptr, 16), 19) << records[0];

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace tdm_delivery_node_test_local
