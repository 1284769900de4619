// The CSTA dispatch of qvo-tdm end to end on a duplex pair: qtf-sim, the QTF of peripheral 5000 (an ATT
// ACD, client type 12), sends CSTA events with the ACD's private data; each side reads the vendor record the
// client type chooses and the event reaches its TDM handler; private data shorter than its record or with a
// hostile expanded call context is refused with a trace, and the event types qvo-tdm does not serve are
// traced as invalid. Both sides end with the same model checksum.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flavour/tdm/peripheral/acd_private_data_images.h"
#include "qtf_duplex_node_fixture.h"

namespace tdm_csta_node_test_local {

using namespace qtf_duplex_test;

constexpr int kATTClientType = 12;

// The vendor data of an area (behind its 34-byte header) as qtf-sim's pd= hex.
std::string VendorHex(const acd_images::Area& area) {
    std::string hex;
    char byte[3];
    for (size_t i = kAcdPrivateHeaderSize; i < area.bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", area.bytes[i]);
        hex += byte;
    }
    return hex;
}

class TdmCstaNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kATTClientType, &sim_, &central_, &qtf_));
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kATTClientType;
    }
    // Sends the script and waits until both sides show each text once more than before.
    bool SendScript(const std::string& path, int lines, const std::vector<std::string>& texts) {
        std::vector<int> before;
        for (ChildProcess* side : {a_.get(), b_.get()})
            for (const std::string& text : texts) before.push_back(Count(*side, text));
        if (qtf_->Ask("csta-script " + path, "@ csta-script " + std::to_string(lines)).empty()) return false;
        size_t at = 0;
        for (ChildProcess* side : {a_.get(), b_.get()}) {
            for (const std::string& text : texts) {
                if (!Shown(*side, text, before[at++] + 1, kWaitMs)) {
                    ADD_FAILURE() << "missing: " << text;
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(TdmCstaNodeTest, VendorPrivateDataReachesTheTdmHandlersAndShortOrHostileDataIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartPair());
    KeepQtfAlive();

    acd_images::Area hostileECC(560);
    hostileECC.Int(548, 3000);  // an expanded call context of 3000 bytes
    const std::string script = Script(
        "tdm.csta",
        {"5000 established call=101 dev=4001 devtype=1 state=3 d1=8000 pd=" +
             VendorHex(acd_images::ATTEstablished()),
         "5000 established call=102 dev=4001 devtype=1 state=3 d1=8000 pd=" +
             VendorHex(acd_images::Area(100)),
         "5000 connection-cleared call=102 dev=4001 devtype=1 state=0 cause=-1 pd=" + VendorHex(hostileECC),
         "5000 held call=102 dev=4001 devtype=1 state=4 d1=8000", "5000 raw class=4 type=205",
         "5000 raw class=5 type=210"});
    ASSERT_TRUE(SendScript(
        script, 6,
        {// The ATT record's trunk group 3 and trunk 9 give the call trunk 3 x 32768 + 9.
         "(peripheral: 5000, trunk: 98313, call ID: 101)",
         "CSTAEstablishedEvent - ATTPrivate private data refused: private data shorter than its record "
         "(length 100, "
         "record needs 2172).",
         "CSTAConnectionClearedEvent - ATTPrivate expanded call context refused",
         "Peripheral::SendTerminationCallDetail(PID=5000 CID=102) - TCD of ",
         "CSTAUnsolicited: Invalid CSTAUnsolicited eventType specified 205.",
         "CSTAConfirmation: Invalid CSTAConfirmation eventType specified 210."}))
        << a_->Output() << "----\n"
        << b_->Output() << qtf_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace tdm_csta_node_test_local
