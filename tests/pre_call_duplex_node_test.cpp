// The router's device-target pre-call end to end on a duplex pair: central-sim sends a pre-call for agent
// 4001 of peripheral 5000 (the QTF asked to hear of pre-calls); qtf-sim hears it once from the pair with the
// router's call variable, and cti-sim (the CTI server "tlqsrv") hears the pre-call notice; a second pre-call
// for the same target and key replaces the first, so cti-sim (CTI type 36) and qtf-sim (a CSTA private
// event) hear the device-target abort notice of the first; the call then arrives on qtf-sim, offered with
// the agent and the router call key in its private data, and takes the pre-call on both sides: a later
// pre-call for that target and key replaces nothing, and both sides end with the same model.
// A call that the agent's device starts at the device target takes the pre-call on both sides.
// A direct-agent pre-route (IC type 17 naming agent 4001 of peripheral 5000) becomes a voice pre-call of the
// agent: qtf-sim hears it at once with the router's peripheral target, and the arriving call takes it on both
// sides.
// A pre-call the router may requery reaches an agent's call, which the router then aborts with its
// ring-no-answer after answer (PD 50, InfoCode 8): qtf-sim hears the requery result naming the call, cti-sim
// hears the agent's hang-up relayed with cause 55, and when the agent lets the call go its termination
// record reaches central-sim as a router requery after answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"
#include "routing/pre_calls/pre_call_messages.h"

namespace pre_call_duplex_node_test_local {

using namespace qtf_duplex_test;

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// The router's pre-call for device target 7100 and agent `agent` with router call key (150001, id), with
// the router's network call flags (bit 0x1: the router may requery the call).
std::string PreCallHex(int32_t agent = 4001, int32_t id = 77, int32_t networkCallFlags = 0) {
    pre_call_messages::DeviceTargetPreCall m;
    m.peripheralID = 5000;
    m.routeID = -1;
    m.routeCrossRefID = -1;
    m.key = {150001, id};
    m.networkTargetID = 7100;
    m.sequenceNumber = 1;
    m.agentSkillTargetID = agent;
    m.networkCallFlags = networkCallFlags;
    m.callTypeID = 12;
    m.dialedNumber = "8005550100";
    m.ani = "4085550111";
    m.variables[0] = "router-pv1";
    m.ecc = {};
    const std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    return Hex(bytes.data(), bytes.size());
}

// The router's direct-agent pre-route of peripheral target 7100 to agent 4001 with router call key
// (150001, id).
std::string DirectAgentPreRouteHex(int32_t id) {
    pre_call_messages::CallPreRoute m;
    m.key = {150001, id};
    m.peripheralTargetID = 7100;
    m.sequenceNumber = 1;
    m.directAgent = 1;
    m.agentSkillTargetID = 4001;
    m.skillGroupSkillTargetID = 6001;
    m.dialedNumber = "8005550100";
    m.ani = "4085550111";
    m.variables[0] = "router-pv1";
    m.members.push_back({44, "5551234"});
    std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    bytes[0] = 7;  // the physical controller the message is addressed to
    return Hex(bytes.data(), bytes.size());
}

// The private data of the offered call: the agent and the router call key of the pre-call.
std::string DeliveredDataHex(int32_t id = 77, int32_t agent = 4001) {
    CSTADeliveredEvent_PD data;
    data.SetInt(CSTADeliveredEvent_PD::kAGSTID, agent);
    data.SetRouterCallKey(150001, id);
    const uint8_t* area = data.Build();
    return Hex(area + kPrivateDataHeaderSize, data.RecordSize());
}

// The private data of a call an agent's device starts: the extension and, as CorrData, the device target.
std::string ServiceInitiatedDataHex(const char* target) {
    CSTAServiceInitiatedEvent_PD data;
    data.SetText(CSTAServiceInitiatedEvent_PD::kAGExt, "4001");
    data.SetText(CSTAServiceInitiatedEvent_PD::kCorrData, target);
    const uint8_t* area = data.Build();
    return Hex(area + kPrivateDataHeaderSize, data.RecordSize());
}

class PreCallDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30));
        KeepQtfAlive();
    }
    // The device-target pre-call notices (class 17, type 35) the CTI server heard.
    int CtiPreCalls() const { return node_clock::Count(*cti_, "@ recv 17 35 "); }
    // The device-target abort notices (class 17, type 36) the CTI server heard.
    int CtiAborts() const { return node_clock::Count(*cti_, "@ recv 17 36 "); }
    // The QTF's device-target abort notices (a CSTA private event whose block is {20, router call key day,
    // router call id, target}) that qtf-sim received for router call id `id` and target `target`.
    int AbortsAtQtfFor(int32_t id, uint32_t target) const {
        int n = 0;
        const std::string block = Word(20) + Word(150001) + Word(static_cast<uint32_t>(id)) + Word(target);
        for (const std::string& body : QtfReceived(7)) n += body.find(block) != std::string::npos;
        return n;
    }
    int CentralHeard(int type) const {
        return node_clock::Count(*central_, "@ recv 130 " + std::to_string(type) + " ");
    }
    // The CSTA events qtf-sim received that carry a pre-call record with the router's variable.
    int PreCallsAtQtf() const {
        int n = 0;
        const std::string variable = Hex(reinterpret_cast<const uint8_t*>("router-pv1"), 10);
        for (const std::string& body : QtfReceived(7))
            n += body.find("13000000ffffffff") != std::string::npos &&
                 body.find(variable) != std::string::npos;
        return n;
    }
    // The pre-call records qtf-sim received that name router call id `id`, and target `target` at 16.
    int PreCallsAtQtfFor(int32_t id, uint32_t target) const {
        int n = 0;
        const std::string start =
            "13000000ffffffffffffffff" + Word(150001) + Word(static_cast<uint32_t>(id)) + Word(target);
        for (const std::string& body : QtfReceived(7)) n += body.find(start) != std::string::npos;
        return n;
    }
    static std::string Word(uint32_t value) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        return Hex(bytes, 4);
    }
    // The QTF asks for device-target pre-calls (routing-client control: pre-routes off, pre-calls on), and
    // both sides announce them.
    void AnnounceDeviceTargetPreCalls() {
        qtf_->Send("send 20 5000 0 1 1 0");
        const std::string announced = "Peripheral 5000: device-target pre-calls are announced to its QTF.";
        ASSERT_TRUE(Shown(*a_, announced, 1, kWaitMs)) << a_->Output();
        ASSERT_TRUE(Shown(*b_, announced, 1, kWaitMs)) << b_->Output();
    }
    void SendPreCall() {
        ASSERT_NE(central_->Ask("pd 32 " + PreCallHex(), "@ ok pd 32"), "") << central_->Output();
    }
};

// The same node with skill group 6001 and its agent 4001 (number 1001) configured.
class DirectAgentPreRouteNodeTest : public PreCallDuplexNodeTest {
  protected:
    void SetUp() override {
        PreCallDuplexNodeTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(4001, "1001", 6001)));
    }
    void Section(int table, const Row& row) {
        central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section " + std::to_string(table)), "") << central_->Output();
    }
    void PreRoute(int32_t id) {
        ASSERT_NE(central_->Ask("ic 17 " + DirectAgentPreRouteHex(id), "@ ok ic 17"), "")
            << central_->Output();
    }
};

TEST_F(PreCallDuplexNodeTest, APreCallReachesTheQTFAndTheArrivingCallTakesItOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(AnnounceDeviceTargetPreCalls());
    // The first pre-call reaches the QTF once from the pair.
    SendPreCall();
    TickUntil([&] { return PreCallsAtQtf() >= 1; }, 200);
    ASSERT_EQ(PreCallsAtQtf(), 1) << a_->Output() << qtf_->Output();
    // The CTI server hears it once too.
    TickUntil([&] { return CtiPreCalls() >= 1; }, 50);
    EXPECT_EQ(CtiPreCalls(), 1) << cti_->Output();
    // A second one for the same target and key replaces it: the CTI server and the QTF hear the abort
    // notice of the first (not the central controller, which hears of it by its dummy termination record).
    const int aborts = CentralHeard(33);
    SendPreCall();
    TickUntil([&] { return CtiAborts() >= 1 && AbortsAtQtfFor(77, 7100) >= 1; }, 200);
    ASSERT_EQ(CtiAborts(), 1) << cti_->Output();
    EXPECT_EQ(AbortsAtQtfFor(77, 7100), 1) << qtf_->Output();
    // CTI client 1; peripheral 5000, router call key (150001, 77), sequence number 1, reason 1, target 7100,
    // no device.
    const std::string notice = cti_->WaitFor("@ recv 17 36 ");
    EXPECT_EQ(notice.substr(notice.rfind(' ') + 1),
              "0100000088130000f14902004d0000000100000001000000bc1b000000000000")
        << notice;
    EXPECT_EQ(CentralHeard(33), aborts) << central_->Output();
    // The call arrives at the agent's device: it takes the pre-call on both sides.
    const std::string script =
        Script("arrival.csta",
               {"5000 delivered call=301 dev=4001 devtype=1 state=3 cause=22 d2=0x12:70 d3=8000 pd=" +
                DeliveredDataHex()});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 1"), "") << qtf_->Output();
    const std::string offered = "CSTACallOfferedDevice - new call (PID=5000 CallID=301)";
    ASSERT_TRUE(Shown(*a_, offered, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, offered, 1, kWaitMs)) << b_->Output();
    // No pre-call is left to replace: a later pre-call for the key brings no abort.
    SendPreCall();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CtiAborts(), 1) << cti_->Output();
    EXPECT_EQ(AbortsAtQtfFor(77, 7100), 1) << qtf_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// A call that the agent's device starts at device target 7100 (its CorrData) takes the router's pre-call for
// the target on both sides: cti-sim hears the new call with the router's variable, and a later pre-call
// for that target and key replaces nothing (no abort notice at cti-sim or qtf-sim).
TEST_F(PreCallDuplexNodeTest, ACallStartedAtTheDeviceTargetTakesThePreCallOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(AnnounceDeviceTargetPreCalls());
    SendPreCall();
    TickUntil([&] { return PreCallsAtQtf() >= 1 && CtiPreCalls() >= 1; }, 200);
    ASSERT_EQ(PreCallsAtQtf(), 1) << a_->Output() << qtf_->Output();
    ASSERT_EQ(CtiPreCalls(), 1) << cti_->Output();
    // The CTI messages (other than the pre-call notice) that carry the router's variable.
    const std::string variable = Hex(reinterpret_cast<const uint8_t*>("router-pv1"), 10);
    const auto withVariable = [&] {
        int n = 0;
        for (const std::string& line : cti_->Lines())
            n += line.rfind("@ recv 17 ", 0) == 0 && line.rfind("@ recv 17 35 ", 0) != 0 &&
                 line.find(variable) != std::string::npos;
        return n;
    };
    ASSERT_EQ(withVariable(), 0) << cti_->Output();
    const std::string script = Script(
        "initiated.csta",
        {"5000 service-initiated call=303 dev=4001 devtype=1 state=1 pd=" + ServiceInitiatedDataHex("7100")});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 1"), "") << qtf_->Output();
    TickUntil([&] { return withVariable() >= 1; }, 200);
    EXPECT_GE(withVariable(), 1) << cti_->Output() << a_->Output();
    // No pre-call is left to replace.
    SendPreCall();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CtiAborts(), 0) << cti_->Output();
    EXPECT_EQ(AbortsAtQtfFor(77, 7100), 0) << qtf_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

TEST_F(DirectAgentPreRouteNodeTest, ADirectAgentPreRouteReachesTheQTFAndTheAgentsCallOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(AnnounceDeviceTargetPreCalls());
    // The pre-call reaches the QTF once from the pair, naming the router's peripheral target 7100.
    ASSERT_NO_FATAL_FAILURE(PreRoute(88));
    TickUntil([&] { return PreCallsAtQtfFor(88, 7100) >= 1; }, 200);
    ASSERT_EQ(PreCallsAtQtfFor(88, 7100), 1) << a_->Output() << qtf_->Output();
    TickUntil([&] { return CtiPreCalls() >= 1; }, 50);
    EXPECT_EQ(CtiPreCalls(), 1) << cti_->Output();
    // It is kept under the agent: a second pre-route for the agent and key replaces it, and the CTI server
    // and the QTF hear the abort notice of the first (its target: the agent).
    ASSERT_NO_FATAL_FAILURE(PreRoute(88));
    TickUntil([&] { return CtiAborts() >= 1 && AbortsAtQtfFor(88, 4001) >= 1; }, 200);
    EXPECT_EQ(CtiAborts(), 1) << cti_->Output();
    EXPECT_EQ(AbortsAtQtfFor(88, 4001), 1) << qtf_->Output();
    // The call arrives at the agent: it takes the pre-call on both sides.
    const std::string script =
        Script("arrival.csta",
               {"5000 delivered call=302 dev=4001 devtype=1 state=3 cause=22 d2=0x12:70 d3=8000 pd=" +
                DeliveredDataHex(88)});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 1"), "") << qtf_->Output();
    const std::string offered = "CSTACallOfferedDevice - new call (PID=5000 CallID=302)";
    ASSERT_TRUE(Shown(*a_, offered, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, offered, 1, kWaitMs)) << b_->Output();
    ASSERT_NO_FATAL_FAILURE(PreRoute(88));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CtiAborts(), 1) << cti_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The router's call information (PD 50) on router call key (150001, id) of peripheral 5000: a pre-call
// abort with `infoCode`.
std::string CallInformationHex(int32_t id, int32_t infoCode) {
    pre_call_messages::CallInformation m;
    m.key = {150001, id};
    m.sequenceNumber = 1;
    m.physicalControllerID = 7;
    m.peripheralID = 5000;
    m.peripheralTargetID = 7100;
    m.abortType = 0;
    m.infoCode = infoCode;
    const std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    return Hex(bytes.data(), bytes.size());
}

// The pair with cti-sim, skill group 6001 (number 101) and its agent 5001 (number 1001) configured, and the
// PD service of peripheral 5000 granted.
class RingNoAnswerAbortNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30));
        KeepQtfAlive();
    }
    void StartConfiguredPair() {
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
        ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
        ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    }
    // The hex bodies of the CTI messages (class 17) of `type` that cti-sim received, in order.
    std::vector<std::string> CtiReceived(int type) const {
        std::vector<std::string> out;
        const std::string head = "@ recv 17 " + std::to_string(type) + " ";
        for (const auto& line : cti_->Lines())
            if (line.rfind(head, 0) == 0) out.push_back(line.substr(line.rfind(' ') + 1));
        return out;
    }
    // The CSTA relays (CTI type 28) of event type `event` for call `callID` at device `device`, each as the
    // hex of its CSTA image (the second record: after CTI number, the relay's fixed block, the empty text,
    // the device id and fifteen empty fields).
    std::vector<std::string> Relays(uint16_t event, int32_t callID, const std::string& device) const {
        using reporting_node_support::Word;
        const size_t image = 4 + 248 + 4 + ((device.size() + 6) & ~size_t{3}) + 15 * 4;
        const std::string head = "88130400" + Hex(reinterpret_cast<const uint8_t*>(&event), 2);
        std::vector<std::string> out;
        for (const std::string& body : CtiReceived(28))
            if (Word(body, 4 + 8) == callID && body.compare(2 * image, head.size(), head) == 0)
                out.push_back(body.substr(2 * image));
        return out;
    }
};

// The router aborts an agent's answered call with its ring-no-answer after answer: the call was the router's
// pre-call, which allows a requery. qtf-sim hears the requery result for the call (code 26: the router call
// key, 0, the agent's skill target id, InfoCode 8, the call id); the agent's hang-up reaches cti-sim with
// cause 55 in place of the switch's 22; the agent lets the call go when it is ready again, and the call's
// record reaches central-sim with call disposition 59 (the router's requery after answer) and disposition
// flag 6 (requery), and cti-sim hears the call terminated once.
TEST_F(RingNoAnswerAbortNodeTest, ARingNoAnswerAfterAnswerReachesTheCTIServerAsCause55) {
    ASSERT_NO_FATAL_FAILURE(StartConfiguredPair());
    qtf_->Send("send 20 5000 0 1 1 0");
    const std::string announced = "Peripheral 5000: device-target pre-calls are announced to its QTF.";
    ASSERT_TRUE(Shown(*a_, announced, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, announced, 1, kWaitMs)) << b_->Output();
    // The agent is at its extension before the router's pre-call, which comes from another peer.
    ASSERT_NO_FATAL_FAILURE(
        SendFromQtf({"agent-state 5000 1001 101 0 ext=2001", "agent-state 5000 1001 101 3 ext=2001"}, 4));
    ASSERT_NE(central_->Ask("pd 32 " + PreCallHex(5001, 78, 1), "@ ok pd 32"), "") << central_->Output();
    TickUntil([&] { return node_clock::Count(*cti_, "@ recv 17 35 ") >= 1; }, 50);
    ASSERT_EQ(node_clock::Count(*cti_, "@ recv 17 35 "), 1) << cti_->Output() << a_->Output();
    const std::string arrival = Script(
        "arrival.csta",
        {"5000 delivered call=401 dev=2001 devtype=1 state=3 cause=22 d2=0x12:70 d3=8000 pd=" +
             DeliveredDataHex(78, 5001),
         "5000 established call=401 dev=2001 devtype=1 state=3 cause=22 d1=2001 d2=0x12:70 d3=8000 pd=" +
             csta_private_data::Established(101, 0, 0)});
    ASSERT_NE(qtf_->Ask("csta-script " + arrival, "@ csta-script 2"), "") << qtf_->Output();
    const std::string answered = "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=401";
    ASSERT_TRUE(Shown(*a_, answered, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, answered, 1, kWaitMs)) << b_->Output();

    ASSERT_NE(central_->Ask("pd 50 " + CallInformationHex(78, 8), "@ ok pd 50"), "") << central_->Output();
    using csta_private_data::Word;
    const std::string requery =
        "1a000000" + Word(150001) + Word(78) + Word(0) + Word(5001) + Word(8) + Word(401);
    const auto requeryResults = [&] {
        int n = 0;
        for (const std::string& body : QtfReceived(7)) n += body.find(requery) != std::string::npos;
        return n;
    };
    TickUntil([&] { return requeryResults() >= 1; }, 50);
    ASSERT_EQ(requeryResults(), 1) << a_->Output() << qtf_->Output();

    const std::string hangUp = Script(
        "hang-up.csta", {"5000 connection-cleared call=401 dev=2001 devtype=1 state=0 cause=22 d1=2001"});
    ASSERT_NE(qtf_->Ask("csta-script " + hangUp, "@ csta-script 1"), "") << qtf_->Output();
    TickUntil([&] { return !Relays(56, 401, "2001").empty(); }, 50);
    const std::vector<std::string> cleared = Relays(56, 401, "2001");
    ASSERT_EQ(cleared.size(), 1u) << cti_->Output() << a_->Output();
    // The event body follows the relay's event record at byte 14: the dropped connection's call id at 0,
    // localConnectionInfo at 144 and the cause at 148.
    constexpr size_t kBody = 14;
    EXPECT_EQ(reporting_node_support::Word(cleared[0], kBody), 401) << cleared[0];
    EXPECT_EQ(reporting_node_support::Word(cleared[0], kBody + 148), 55) << cleared[0];

    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    const std::string& record = tcd[0];
    EXPECT_EQ(reporting_node_support::Word(record, kRecord + 8), 401) << record;
    EXPECT_EQ(reporting_node_support::Word(record, kRecord), 150001) << record;  // router call key
    EXPECT_EQ(reporting_node_support::Word(record, kRecord + 4), 78) << record;
    EXPECT_EQ(record.substr(2 * (kRecord + 13), 2), "3b") << record;  // DBCD_ROUTER_REQUERY_AFTER_ANSWER
    EXPECT_EQ(reporting_node_support::Word(record, kRecord + 116), 6) << record;    // DBCDF_REQUERY
    EXPECT_EQ(reporting_node_support::Word(record, kRecord + 88), 5001) << record;  // the agent
    const auto terminated = [&] {
        int n = 0;
        for (const std::string& body : CtiReceived(23)) n += reporting_node_support::Word(body, 4 + 8) == 401;
        return n;
    };
    TickUntil([&] { return terminated() >= 1; }, 20);
    EXPECT_EQ(terminated(), 1) << cti_->Output() << a_->Output();
    StopPair();
}

}  // namespace pre_call_duplex_node_test_local
