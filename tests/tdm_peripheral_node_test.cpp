// The peripheral of qvo-tdm end to end on a duplex pair: peripheral 5000 is an ATT ACD (client type 12)
// whose QTF reports in the ACD's time ("EnableACDTimeInterval" of qtf1). The pair activates the peripheral
// with its QTF; the QTF's peripheral records move the peripheral's intervals by the ACD's half hours (central
// -sim receives the closed interval's completion for the ACD's half hour, not the node's); an agent's login
// reaches central-sim as a short agent event detail record; a termination call detail record that the QTF
// computed itself is relayed to central-sim in the TCD layout. Both sides keep the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_peripheral_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kATTClientType = 12;
constexpr int kPDHHComplete = 19;
constexpr int kPDTerminationCallDetail = 17;
constexpr int kPDAgentEventDetail = 48;
// A PD body as central-sim prints it: an 8-byte prefix, then the message's header (the peripheral ID and,
// in a record stream, the record count) and its records.
constexpr size_t kBody = 8;
constexpr size_t kRecords = kBody + 8;

// The packed date-time of 2026-03-04 at the hour and minute.
uint32_t AcdTime(int hour, int minute) {
    platform::CalendarTime at{};
    at.year = 2026;
    at.month = 3;
    at.day = 4;
    at.hour = hour;
    at.minute = minute;
    return platform::PackDosDateTime(at);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char byte[3];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        hex += byte;
    }
    return hex;
}

// The private data of a QTF termination call detail (private type 7): call 42 of agent 1007 in skill
// group 7, DNIS "8005550000".
std::string QtfTcdHex() {
    std::vector<uint8_t> data(4 + 2868, 0);
    platform::StoreU32(data.data(), 7);
    uint8_t* s = data.data() + 4;
    auto word = [s](size_t offset, int32_t value) {
        platform::StoreU32(s + offset, static_cast<uint32_t>(value));
    };
    word(0, 150);
    word(4, 7001);
    word(8, 42);
    s[13] = 13;
    word(20, 95);  // Duration
    word(64, 1007);
    word(68, 7);
    word(72, -1);
    word(536, -1);
    word(808, -1);
    const char dnis[] = "8005550000";
    std::copy(dnis, dnis + sizeof dnis - 1, s + 540);
    return Hex(data);
}

class TdmPeripheralNodeTest : public ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kATTClientType;
        moreRegistry_ = [](const std::string& machine, const char*) {
            std::ofstream out(machine + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\QVO\\CallControl\\qtf1]\n"
                << "\"EnableACDTimeInterval\"=dword:00000001\n";
            return static_cast<bool>(out);
        };
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kATTClientType, &sim_, &central_, &qtf_));
    }
    // The QTF's peripheral record (QTF message 5, 272 bytes) with the ACD's interval date-time and index.
    void SendPeripheralRecord(uint32_t acdTime, int32_t index) {
        std::string words = "send 5 5000";
        for (int i = 0; i < 68; ++i) {
            int64_t value = 0;
            if (i == 8) value = acdTime;
            if (i == 9) value = index;
            words += " " + std::to_string(value);
        }
        qtf_->Send(words);
    }
    // Ticks until central-sim received a PD message of `type` that `wanted` accepts.
    template <class Wanted>
    bool TickUntilReceived(int type, Wanted wanted, int limit = 60) {
        for (int tick = 0; tick < limit; ++tick) {
            for (const std::string& body : Received(type))
                if (wanted(body)) return true;
            if (!Tick()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const std::string& body : Received(type))
            if (wanted(body)) return true;
        return false;
    }
    void ExpectSameModel() {
        const auto checksums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(checksums.first, checksums.second);
    }
};

TEST_F(TdmPeripheralNodeTest, TheAcdPeripheralFollowsTheAcdTimeAndRelaysItsRecords) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5007, "1007", 6007)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    // The ATT peripheral was let through to its set-active request on both sides.
    EXPECT_EQ(Count(*a_, "SEVERE REGISTRY CONFIGURATION ERROR"), 0);

    // The ACD's half hours move the intervals: 03:00 positions the peripheral, 03:30 closes 03:00.
    SendPeripheralRecord(AcdTime(3, 0), 6);
    SendPeripheralRecord(AcdTime(3, 5), 6);
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "PID:5000 ABSHalfHour (6)", 1, 20)) << a_->Output();
    SendPeripheralRecord(AcdTime(3, 30), 7);
    const int32_t closed = static_cast<int32_t>(AcdTime(3, 0));
    EXPECT_TRUE(TickUntilReceived(
        kPDHHComplete, [closed](const std::string& body) { return Word(body, kBody + 4) == closed; }))
        << central_->Output() << a_->Output();

    // An agent logs in: its short agent event detail record (124 bytes, event 1).
    ASSERT_NE(qtf_->Ask("agent-state 5000 1007 7 0 ext=2007", "@ sent 4 "), "") << qtf_->Output();
    EXPECT_TRUE(TickUntilReceived(kPDAgentEventDetail,
                                  [](const std::string& body) {
                                      return body.size() >= 2 * (kRecords + 124) &&
                                             Word(body, kRecords) == 5007 && Word(body, kRecords + 20) == 1 &&
                                             Word(body, kRecords + 28) == 1 &&
                                             Word(body, kRecords + 36) == -1 &&
                                             Word(body, kRecords + 52) == 0;
                                  }))
        << central_->Output() << a_->Output();

    // The QTF's own termination call detail goes on in the TCD layout, with the agent and skill group found.
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=93 pd=" + QtfTcdHex(), "@ sent 7 "), "")
        << qtf_->Output();
    EXPECT_TRUE(
        TickUntilReceived(kPDTerminationCallDetail,
                          [](const std::string& body) {
                              return Word(body, kRecords) == 150 && Word(body, kRecords + 4) == 7001 &&
                                     Word(body, kRecords + 8) == 42 && Word(body, kRecords + 20) == 95 &&
                                     Word(body, kRecords + 88) == 5007 && Word(body, kRecords + 92) == 6007 &&
                                     Word(body, kRecords + 68) == -1 && Word(body, kRecords + 80) == -1;
                          }))
        << central_->Output() << a_->Output();
    ExpectSameModel();
    StopPair();
}

}  // namespace tdm_peripheral_node_test_local
