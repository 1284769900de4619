// The router's device-target pre-call end to end on a duplex pair: central-sim sends a pre-call for agent
// 4001 of peripheral 5000 (the QTF asked to hear of pre-calls); qtf-sim hears it once from the pair with the
// router's call variable, and cti-sim (the CTI server "tlqsrv") hears the pre-call notice; a second pre-call
// for the same target and key replaces the first, so the central controller hears the abort of the first (PD
// type 33); the call then arrives on qtf-sim, offered with the agent and the router call key in its private
// data, and takes the pre-call on both sides: a later pre-call for that target and key replaces nothing, and
// both sides end with the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The private data of the offered call: the agent and the router call key of the pre-call.
std::string DeliveredDataHex() {
    CSTADeliveredEvent_PD data;
    data.SetInt(CSTADeliveredEvent_PD::kAGSTID, 4001);
    data.SetRouterCallKey(150001, 77);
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
    void SendPreCall() {
        ASSERT_NE(central_->Ask("pd 32 " + PreCallHex(), "@ ok pd 32"), "") << central_->Output();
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

}  // namespace pre_call_duplex_node_test_local
