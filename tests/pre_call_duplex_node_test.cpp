// The router's device-target pre-call end to end on a duplex pair: central-sim sends a pre-call for agent
// 4001 of peripheral 5000 (the QTF asked to hear of pre-calls); qtf-sim hears it once from the pair with the
// router's call variable, and cti-sim (the CTI server "tlqsrv") hears the pre-call notice; a second pre-call
// for the same target and key replaces the first, so the central controller hears the abort of the first (PD
// type 33); the call then arrives on qtf-sim, offered with the agent and the router call key in its private
// data, and takes the pre-call on both sides: a later pre-call for that target and key replaces nothing, and
// both sides end with the same model.
// A direct-agent pre-route (IC type 17 naming agent 4001 of peripheral 5000) becomes a voice pre-call of the
// agent: qtf-sim hears it at once with the router's peripheral target, and the arriving call takes it on both
// sides.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "central_rows.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "qtf_duplex_node_fixture.h"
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

// The router's pre-call for device target 7100 and agent 4001 with router call key (150001, 77).
std::string PreCallHex() {
    pre_call_messages::DeviceTargetPreCall m;
    m.peripheralID = 5000;
    m.routeID = -1;
    m.routeCrossRefID = -1;
    m.key = {150001, 77};
    m.networkTargetID = 7100;
    m.sequenceNumber = 1;
    m.agentSkillTargetID = 4001;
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
std::string DeliveredDataHex(int32_t id = 77) {
    CSTADeliveredEvent_PD data;
    data.SetInt(CSTADeliveredEvent_PD::kAGSTID, 4001);
    data.SetRouterCallKey(150001, id);
    const uint8_t* area = data.Build();
    return Hex(area + kPrivateDataHeaderSize, data.RecordSize());
}

class PreCallDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    // The device-target pre-call notices (class 17, type 35) the CTI server heard.
    int CtiPreCalls() const { return node_clock::Count(*cti_, "@ recv 17 35 "); }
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
    // The QTF wants device-target pre-calls (routing-client control: pre-routes off, pre-calls on).
    qtf_->Send("send 20 5000 0 1 1 0");
    const std::string announced = "Peripheral 5000: device-target pre-calls are announced to its QTF.";
    ASSERT_TRUE(Shown(*a_, announced, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, announced, 1, kWaitMs)) << b_->Output();
    // The first pre-call reaches the QTF once from the pair.
    SendPreCall();
    for (int i = 0; i < 200 && PreCallsAtQtf() < 1; ++i) ASSERT_TRUE(Tick());
    ASSERT_EQ(PreCallsAtQtf(), 1) << a_->Output() << qtf_->Output();
    // The CTI server hears it once too.
    for (int i = 0; i < 50 && CtiPreCalls() < 1; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CtiPreCalls(), 1) << cti_->Output();
    // A second one for the same target and key replaces it: the central controller hears the abort.
    const int aborts = CentralHeard(33);
    SendPreCall();
    for (int i = 0; i < 200 && CentralHeard(33) < aborts + 1; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CentralHeard(33), aborts + 1) << central_->Output();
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
    const int before = CentralHeard(33);
    SendPreCall();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CentralHeard(33), before) << central_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

TEST_F(DirectAgentPreRouteNodeTest, ADirectAgentPreRouteReachesTheQTFAndTheAgentsCallOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    qtf_->Send("send 20 5000 0 1 1 0");
    const std::string announced = "Peripheral 5000: device-target pre-calls are announced to its QTF.";
    ASSERT_TRUE(Shown(*a_, announced, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, announced, 1, kWaitMs)) << b_->Output();
    // The pre-call reaches the QTF once from the pair, naming the router's peripheral target 7100.
    ASSERT_NO_FATAL_FAILURE(PreRoute(88));
    for (int i = 0; i < 200 && PreCallsAtQtfFor(88, 7100) < 1; ++i) ASSERT_TRUE(Tick());
    ASSERT_EQ(PreCallsAtQtfFor(88, 7100), 1) << a_->Output() << qtf_->Output();
    for (int i = 0; i < 50 && CtiPreCalls() < 1; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CtiPreCalls(), 1) << cti_->Output();
    // It is kept under the agent: a second pre-route for the agent and key replaces it.
    const int aborts = CentralHeard(33);
    ASSERT_NO_FATAL_FAILURE(PreRoute(88));
    for (int i = 0; i < 200 && CentralHeard(33) < aborts + 1; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CentralHeard(33), aborts + 1) << central_->Output();
    // The call arrives at the agent: it takes the pre-call on both sides.
    const std::string script =
        Script("arrival.csta",
               {"5000 delivered call=302 dev=4001 devtype=1 state=3 cause=22 d2=0x12:70 d3=8000 pd=" +
                DeliveredDataHex(88)});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 1"), "") << qtf_->Output();
    const std::string offered = "CSTACallOfferedDevice - new call (PID=5000 CallID=302)";
    ASSERT_TRUE(Shown(*a_, offered, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, offered, 1, kWaitMs)) << b_->Output();
    const int before = CentralHeard(33);
    ASSERT_NO_FATAL_FAILURE(PreRoute(88));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(CentralHeard(33), before) << central_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace pre_call_duplex_node_test_local
