// A CTI client's call-control requests end to end on a duplex pair: xrb-sim orders the input of qvo-tvl
// sides A and B, qtf-sim is the QTF of peripheral 5000 (client type 30) and confirms each request it gets,
// cti-sim is the CTI server through which the client asks. A request is filed in the pending-invocation map
// and goes to the QTF under a QVO invoke id of its own; the QTF's confirmation is answered to the client
// once, under the client's own ids. A request still pending when the QTF leaves service is failed with
// RESOURCE_OUT_OF_SERVICE (34). Both sides end with the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cti_request_support.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"

namespace third_party_duplex_node_test_local {

using namespace qtf_duplex_test;

using cti_request_support::CtiRequestHex;
using cti_request_support::Word;

class ThirdPartyDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    template <class Msg>
    void Ask(Msg& request, int32_t invoke) {
        request.Image().SetInvokeIDs(invoke, 0x77);
        cti_->Send("raw 28 " + CtiRequestHex(request));
    }
    // The CTI_CSTA_MESSAGEs cti-sim received that carry the invoke ids.
    int AnswersTo(int32_t invoke) const {
        int n = 0;
        for (const std::string& line : cti_->Lines())
            n += line.rfind("@ recv 17 28 ", 0) == 0 &&
                 line.find(Word(invoke) + Word(0x77)) != std::string::npos;
        return n;
    }
    // The third-party requests (class 8) qtf-sim received under the invoke id, by type.
    std::vector<int> RequestsAtQtf(int32_t invoke) const {
        return cti_request_support::RequestsUnder(QtfReceived(7), static_cast<uint32_t>(invoke));
    }
};

TEST_F(ThirdPartyDuplexNodeTest, RequestsGoUnderQVOIdsAndAreAnsweredOnceUnderTheClientsIds) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    // The QTF's heartbeat goes with every tick until it is to fall silent; the CTI server's with every tick
    // throughout, so neither times out while the test ticks the node's clock.
    beforeTick_ = [this] {
        qtf_->Send("send 13 5000");
        cti_->Send("send 4 1");
    };
    // A CTI server that timed out while the pair started (before its heartbeats went with the ticks) is
    // active again first.
    TickUntil(
        [&] {
            return Count(*a_, "QVOInput: CTI server 1 active") >
                   Count(*a_, "CTI server 1 sent nothing within the active time-out");
        },
        60);
    ASSERT_GT(Count(*a_, "QVOInput: CTI server 1 active"),
              Count(*a_, "CTI server 1 sent nothing within the active time-out"))
        << a_->Output();
    ASSERT_NE(qtf_->Ask("confirm on newcall=302", "@ ok confirm on"), "") << qtf_->Output();
    const std::string script =
        Script("call.csta", {"5000 delivered call=301 dev=4001 devtype=1 state=3 cause=22"});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 1"), "") << qtf_->Output();
    const std::string offered = "CSTACallOfferedDevice - new call (PID=5000 CallID=301)";
    ASSERT_TRUE(Shown(*a_, offered, 1, kWaitMs)) << a_->Output();
    ASSERT_TRUE(Shown(*b_, offered, 1, kWaitMs)) << b_->Output();

    // A hold of the call: the QTF gets it under the first QVO invoke id and confirms it; the client hears
    // the confirmation (HOLD_CALL_CONF, 22) once, under its own invoke id and its own client invoke id.
    TPCSTAHoldCallMsg hold(5000, 0, 0);
    hold.SetConnectionID(TPCSTAHoldCallMsg::kActiveCall, 301, "4001", 1);
    Ask(hold, 0x01000031);
    TickUntil([&] { return !RequestsAtQtf(static_cast<int32_t>(0xF0000000u)).empty(); }, 100);
    ASSERT_EQ(RequestsAtQtf(static_cast<int32_t>(0xF0000000u)), std::vector<int>{21})
        << qtf_->Output() << a_->Output();
    EXPECT_TRUE(RequestsAtQtf(0x01000031).empty());
    ASSERT_NE(qtf_->WaitFor("@ confirmed 21 0xf0000000"), "") << qtf_->Output();
    TickUntil([&] { return AnswersTo(0x01000031) >= 1; }, 100);
    ASSERT_EQ(AnswersTo(0x01000031), 1) << cti_->Output() << a_->Output();
    for (const std::string& line : cti_->Lines()) {
        if (line.rfind("@ recv 17 28 ", 0) == 0 &&
            line.find(Word(0x01000031) + Word(0x77)) != std::string::npos) {
            EXPECT_NE(line.find("881305001600" + Word(0x01000031) + Word(0x77)), std::string::npos) << line;
        }
    }

    // An emergency call on a peripheral that does not offer it is refused at once, once from the pair.
    TPCSTAEmergencyCallMsg emergency(5000, 0, 0);
    emergency.SetConnectionID(TPCSTAEmergencyCallMsg::kCall, 301, "4001", 1);
    Ask(emergency, 0x01000034);
    TickUntil([&] { return AnswersTo(0x01000034) >= 1; }, 100);
    ASSERT_EQ(AnswersTo(0x01000034), 1) << cti_->Output();
    for (const std::string& line : cti_->Lines()) {
        if (line.rfind("@ recv 17 28 ", 0) == 0 &&
            line.find(Word(0x01000034) + Word(0x77)) != std::string::npos) {
            EXPECT_NE(line.find("881305003500" + Word(0x01000034) + Word(0x77) + Word(71)), std::string::npos)
                << line;
        }
    }
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(AnswersTo(0x01000031), 1) << cti_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second);

    // The QTF stops confirming; a retrieve stays pending until the QTF falls silent and leaves service:
    // then the client hears a universal failure RESOURCE_OUT_OF_SERVICE (34) once, under its own ids.
    ASSERT_NE(qtf_->Ask("confirm off", "@ ok confirm off"), "") << qtf_->Output();
    TPCSTARetrieveCallMsg retrieve(5000, 0, 0);
    retrieve.SetConnectionID(TPCSTARetrieveCallMsg::kHeldCall, 301, "4001", 1);
    Ask(retrieve, 0x01000035);
    TickUntil([&] { return !RequestsAtQtf(static_cast<int32_t>(0xF0000001u)).empty(); }, 100);
    ASSERT_EQ(RequestsAtQtf(static_cast<int32_t>(0xF0000001u)), std::vector<int>{41}) << qtf_->Output();
    EXPECT_EQ(AnswersTo(0x01000035), 0);
    beforeTick_ = [this] { cti_->Send("send 4 1"); };
    ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "") << qtf_->Output();
    TickUntil([&] { return AnswersTo(0x01000035) >= 1; }, 120);
    ASSERT_EQ(AnswersTo(0x01000035), 1) << cti_->Output() << a_->Output();
    for (const std::string& line : cti_->Lines()) {
        if (line.rfind("@ recv 17 28 ", 0) == 0 &&
            line.find(Word(0x01000035) + Word(0x77)) != std::string::npos) {
            EXPECT_NE(line.find("881305003500" + Word(0x01000035) + Word(0x77) + Word(34)), std::string::npos)
                << line;
        }
    }
    const auto after = MidnightChecksums(*a_, *b_);
    ASSERT_NE(after.first, "") << a_->Output();
    EXPECT_EQ(after.first, after.second);
    StopPair();
}

}  // namespace third_party_duplex_node_test_local
