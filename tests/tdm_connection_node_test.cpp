// The road of a call through the connection events of qvo-tdm, end to end on a duplex pair. An ATT
// peripheral (client type 12): qtf-sim delivers a call to agent 1001 at extension 2001 and the agent
// answers it (the ATT established record names no trunk device but trunk group 5 and trunk 12, 30 seconds
// before the answer and the call reference); the agent holds it, retrieves it, conferences extension 2002
// in, transfers the call to 2002 and the call clears. Both sides build the call alike (the trunk key
// 5 × 32768 + 12); cti-sim hears the established relay with trunk number 12 and trunk group 5, and the
// held, retrieved, conferenced and transferred relays of the call; central-sim receives the call's
// termination record; both sides end with the same model. When the QTF, which asks that its calls end on
// its restarts, falls silent with a call answered, cti-sim hears once that all calls of the peripheral ended.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "flavour/tdm/delivery/delivered_images.h"
#include "flavour/tdm/peripheral/acd_private_data_images.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_connection_node_test_local {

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

// The ATT established record: skill group 101 on line 1 (an inbound ACD line), 30 seconds before the
// answer, trunk group 5 and trunk 12, no original destination, call reference REF-0401.
acd_images::Area ATTEstablished() {
    acd_images::Area area(2172);
    area.Int(0, 101).Int(4, 1).Int(8, 0).Int(12, 30).Int(16, 0);
    area.Int(68, 5).Int(72, 12);
    area.Connection(76, -1, "", 0);
    area.Text(2152, "REF-0401", 20);
    return area;
}

class TdmConnectionNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {}
    void StartTdm() {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kATTClientType;
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(kATTClientType));
        KeepQtfAlive();
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
        ASSERT_NE(qtf_->Ask("services 132", "@ ok services 1"), "") << qtf_->Output();
        ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
        ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
        qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
        qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    }
    bool RunScript(const std::string& name, const std::vector<std::string>& lines) {
        const std::string path = Script(name, lines);
        return !qtf_->Ask("csta-script " + path, "@ csta-script " + std::to_string(lines.size())).empty();
    }
    bool BothShow(const std::string& text) {
        return Shown(*a_, text, 1, kWaitMs) && Shown(*b_, text, 1, kWaitMs);
    }
    std::vector<std::string> Records(int32_t callID) {
        std::vector<std::string> out;
        for (const std::string& record : Received(17))
            if (reporting_node_support::Word(record, kRecord + 8) == callID) out.push_back(record);
        return out;
    }
    static constexpr size_t kRecord = 16;  // after the sub-header and the message header
    std::vector<std::string> CtiReceived(int type) const {
        std::vector<std::string> out;
        const std::string head = "@ recv 17 " + std::to_string(type) + " ";
        for (const auto& line : cti_->Lines())
            if (line.rfind(head, 0) == 0) out.push_back(line.substr(line.rfind(' ') + 1));
        return out;
    }
    static std::string EventHead(uint16_t event) {
        const uint8_t head[6] = {
            0x88, 0x13, 4, 0, static_cast<uint8_t>(event), static_cast<uint8_t>(event >> 8)};
        return Hex(head, sizeof head);
    }
    // Whether cti-sim heard the relay of `event` for the call, holding `hex`.
    bool Relayed(int32_t callID, uint16_t event, const std::string& hex) const {
        for (const std::string& body : CtiReceived(28))
            if (body.find(Word(callID)) != std::string::npos &&
                body.find(EventHead(event)) != std::string::npos && body.find(hex) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(TdmConnectionNodeTest, AnATTCallIsAnsweredHeldRetrievedConferencedTransferredAndCleared) {
    ASSERT_NO_FATAL_FAILURE(StartTdm());
    delivered_images::ATTDelivered delivered;
    delivered.ani = "4085550111";
    delivered.lineHandle = 1;
    delivered.lineType = 0;
    delivered.callReferenceID = "REF-0401";
    ASSERT_TRUE(RunScript(
        "road.csta",
        {"5000 delivered call=401 dev=5551234 state=2 cause=22 d1=2001 d3=8000:1 pd=" +
             delivered_images::VendorHex(delivered_images::Area(delivered)),
         "5000 established call=401 dev=2001 state=3 cause=22 d1=2001 d3=8000 pd=" +
             delivered_images::VendorHex(ATTEstablished()),
         "5000 held call=401 dev=2001 state=4 cause=22 d1=2001",
         "5000 retrieved call=401 dev=2001 state=3 cause=22 d1=2001",
         "5000 conferenced call=401 dev=2001 call2=402 dev2=2001 d1=2001 d2=2002 list=401:2002 state=3 "
         "cause=22 sg=101 line=2 linetype=0",
         "5000 transferred call=401 dev=2001 call2=402 dev2=2001 d1=2001 d2=2002 list=401:2002 state=3 "
         "cause=22 sg=101 line=2 linetype=0",
         "5000 call-cleared call=401 dev=2002 state=-1 cause=22"}))
        << qtf_->Output();
    // Both sides gave the answered call the trunk of the ATT record's group and number.
    ASSERT_TRUE(BothShow("(peripheral: 5000, trunk: 163852, call ID: 401)")) << a_->Output();
    TickUntil([&] { return Relayed(401, 67, Word(401)); }, 30);
    // The established relay ends with trunk number 12 and trunk group 5; the road's events follow.
    EXPECT_TRUE(Relayed(401, 59, Word(12) + Word(5))) << cti_->Output();
    EXPECT_TRUE(Relayed(401, 61, Word(401))) << cti_->Output();
    EXPECT_TRUE(Relayed(401, 65, Word(401))) << cti_->Output();
    EXPECT_TRUE(Relayed(401, 55, Word(401))) << cti_->Output();
    EXPECT_TRUE(Relayed(401, 67, Word(401))) << cti_->Output();
    TickUntil([&] { return !Records(401).empty(); }, 30);
    EXPECT_FALSE(Records(401).empty()) << central_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The QTF asks that its calls end when it restarts (QVO\CallControl\qtf1).
class TdmTerminateAllNodeTest : public TdmConnectionNodeTest {
  protected:
    void SetUp() override {
        activeTimeout_ = 20;  // the silent QTF is gone after 20 seconds of the node's clock
        moreRegistry_ = [](const std::string& machine, const char*) {
            std::ofstream out(machine + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\QVO\\CallControl\\qtf1]\n";
            out << "\"TerminateCallsOnQTFRestarts\"=dword:00000001\n";
            return static_cast<bool>(out);
        };
    }
    // The all-calls terminated events (CTI message 23, call id -1) cti-sim heard for peripheral 5000.
    size_t AllCallsTerminated() const {
        size_t count = 0;
        for (const std::string& body : CtiReceived(23))
            if (body.find(Word(5000) + "0c000000" + Word(-1)) != std::string::npos) ++count;
        return count;
    }
};

// The QTF of the ATT peripheral falls silent while a call is answered: when the peripheral leaves service,
// qvo-tdm tells the CTI clients once that all calls of peripheral 5000 (client type 12) have ended.
TEST_F(TdmTerminateAllNodeTest, AQTFThatFallsSilentEndsAllCallsForTheCTIClients) {
    ASSERT_NO_FATAL_FAILURE(StartTdm());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    ASSERT_TRUE(RunScript("answered.csta",
                          {"5000 delivered call=451 dev=5551234 state=2 cause=22 d1=2001 d3=8000:1",
                           "5000 established call=451 dev=2001 state=3 cause=22 d1=2001 d3=8000 pd=" +
                               delivered_images::VendorHex(ATTEstablished())}))
        << qtf_->Output();
    TickUntil([&] { return Relayed(451, 59, Word(451)); }, 30);
    ASSERT_TRUE(Relayed(451, 59, Word(451))) << cti_->Output();
    EXPECT_EQ(AllCallsTerminated(), 0u) << cti_->Output();

    // The QTF falls silent (the CTI server keeps beating).
    ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "") << qtf_->Output();
    beforeTick_ = [this] { cti_->Send("send 4 1"); };
    ASSERT_TRUE(TickUntil({a_.get()}, "QTF active time-out of peripheral 5000", 1, 40)) << a_->Output();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (AllCallsTerminated() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(AllCallsTerminated(), 1u) << cti_->Output() << a_->Output();
    StopPair();
}

}  // namespace tdm_connection_node_test_local
