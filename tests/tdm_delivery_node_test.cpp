// Delivered calls of qvo-tdm end to end on a duplex pair.
// An ATT peripheral (client type 12): qtf-sim offers a call without a trunk device, its ATT private data
// naming trunk group 5, trunk 7, ANI, DNIS, caller-entered digits and the call reference; the call rings
// at agent 2001 and is not answered; a second call rings and is answered. Both sides build the calls alike
// (the trunk key 5 × 32768 + 7); cti-sim hears the ATT ANI, DNIS and digits, the delivered relay with the
// trunk number and group of the key, and the second call's delivered and established relays; both sides
// end with the same model.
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
    bool RunScript(const std::string& name, const std::vector<std::string>& lines) {
        const std::string path = Script(name, lines);
        return !qtf_->Ask("csta-script " + path, "@ csta-script " + std::to_string(lines.size())).empty();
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
        for (int i = 0; i < limit && Records(callID).empty(); ++i)
            if (!Tick()) return false;
        return !Records(callID).empty();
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
    for (int i = 0; i < 20 && !heard(TextHex("8005550100")); ++i) ASSERT_TRUE(Tick());
    EXPECT_TRUE(heard(TextHex("4085550111"))) << cti_->Output();
    EXPECT_TRUE(heard(TextHex("8005550100"))) << cti_->Output();
    EXPECT_TRUE(heard(TextHex("1234"))) << cti_->Output();
    const auto relayed = [&](int32_t callID, uint16_t event, const std::string& hex) {
        for (const std::string& body : CtiReceived(28))
            if (body.find(Word(callID)) != std::string::npos &&
                body.find(EventHead(event)) != std::string::npos && body.find(hex) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(relayed(301, 57, Word(7) + Word(5))) << cti_->Output();

    record.callReferenceID = "REF-0302";
    const std::string second = delivered_images::VendorHex(delivered_images::Area(record));
    ASSERT_TRUE(RunScript("answered.csta",
                          {"5000 delivered call=302 dev=2001 state=2 cause=22 d1=2001 d3=8000:1 pd=" + second,
                           "5000 established call=302 dev=2001 state=3 cause=22 d1=2001 d3=8000"}))
        << qtf_->Output();
    for (int i = 0; i < 20 && !relayed(302, 59, Word(302)); ++i) ASSERT_TRUE(Tick());
    EXPECT_TRUE(relayed(302, 57, Word(302))) << cti_->Output();
    EXPECT_TRUE(relayed(302, 59, Word(302))) << cti_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace tdm_delivery_node_test_local
