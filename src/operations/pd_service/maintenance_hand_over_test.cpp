#include "operations/pd_service/maintenance_hand_over.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/third_party/tp_invocations.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/kq_link/peripheral_state_hand_over.h"
#include "operations/pd_service/pd_service.h"

namespace maintenance_hand_over_test_local {

// Peripheral 5 of the call model with a QTF (handle 11) whose messages are kept, and invoke ids that count
// from 1.
class HandOverTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
        Peripheral::SetQtfSink(&sink);
        SetTPInvocationMap(&ids);
        InstallPDService();
    }
    void TearDown() override {
        SetTPInvocationMap(nullptr);
        Peripheral::SetQtfSink(nullptr);
        peripheral->SetQTFCtrlBlock(nullptr);
        CallModelTest::TearDown();
    }
    static std::string Hex(const std::vector<uint8_t>& bytes) {
        std::string out;
        char two[3];
        for (uint8_t b : bytes) {
            std::snprintf(two, sizeof two, "%02x", b);
            out += two;
        }
        return out;
    }

    std::unique_ptr<QTFCtrlBlock> qtf;
    peripheral_test::RecordingSink sink;
    TPInvocationMap ids;
};

// Each active call that can carry its context is one associate-data request (QTF type 7) under the next
// invoke id; a call with neither connection able to carry it is left out and takes no id.
TEST_F(HandOverTest, TheCallContextGoesOutOncePerCallThatCanCarryIt) {
    Call* carried = NewActiveCall(601);
    const CSTAConnectionRecord source = Connection(601, "5551234");
    carried->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
    const CSTAConnectionRecord destination = Connection(601, "4001");
    carried->GetDestinationConnection().ConnectionIDObj::SetConnectionID(&destination);
    Call* blind = NewActiveCall(602);
    const CSTAConnectionRecord blindSource = Connection(602, kBlindConnection);
    blind->SetSourceConnection(&blindSource, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);

    GetPeripheralStateHandOver().SendCallContextForMM(*peripheral, 0);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, 7);
    const std::string hex = Hex(sink.sent[0].body);
    EXPECT_EQ(hex.substr(0, 8), "05000000") << "the peripheral id";
    EXPECT_NE(hex.find("34303031"), std::string::npos) << "the destination device 4001";
    EXPECT_NE(hex.find("59020000"), std::string::npos) << "the call id 601";
    EXPECT_NE(hex.find("010000f0"), std::string::npos) << "the first invoke id: the blind call took none";
    EXPECT_TRUE(Traced("Peripheral::SendCallContextForMM callid 601 AgentID  srcDev 5551234 dstDev 4001"));
}

// Without a QTF handle nothing reaches the QTF; the agents' requests go only to agents logged into voice.
TEST_F(HandOverTest, NothingGoesOutWithoutAgentsOrAQtf) {
    GetPeripheralStateHandOver().SendAgentLoginsForMM(*peripheral, 0);
    GetPeripheralStateHandOver().SendAgentStatesForMM(*peripheral, 0);
    EXPECT_TRUE(sink.sent.empty());
    Call* call = NewActiveCall(603);
    const CSTAConnectionRecord destination = Connection(603, "4001");
    call->GetDestinationConnection().ConnectionIDObj::SetConnectionID(&destination);
    peripheral->SetQTFCtrlBlock(nullptr);
    GetPeripheralStateHandOver().SendCallContextForMM(*peripheral, 0);
    EXPECT_TRUE(sink.sent.empty());
}

}  // namespace maintenance_hand_over_test_local
