// The members of qvo-tdm's peripheral and control block travel to the partner side: peripheral 5000 (an
// ATT ACD, client type 12) is made while the node takes the central controller's time; then the central
// controller's physical controller row switches the node's time source to the ACD's time, and its
// congestion-control row settles the KQ service request type (1: the QEX service registration, for the ATT
// peripheral). Side B
// starts after both and receives the model. A router time change then moves the peripheral's interval on
// both sides alike: the peripheral keeps the time source it was made with (its own member, received with
// it), so neither side takes the router's time as the ACD's; the two sides keep the same model, and
// central-sim receives the closed interval's completion for the peripheral.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_members_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kATTClientType = 12;
constexpr int kPDHHComplete = 19;

std::string HexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The packed date-time of the node's clock at `fileTime`, with the minute moved to `minute`.
uint32_t DosAt(uint64_t fileTime, int minute) {
    platform::CalendarTime cal{};
    if (!platform::FileTimeToCalendar(fileTime, &cal)) return 0;
    cal.minute = minute;
    cal.second = 0;
    return platform::PackDosDateTime(cal);
}

class TdmMembersNodeTest : public ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kATTClientType;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kATTClientType, &sim_, &central_, &qtf_));
    }
    // central-sim sends a configuration change of one row now; ticks until side A took it.
    void Unsolicited(int table, int operation, const config_rows_test::Row& row, const std::string& taken) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + std::to_string(table) + " " + std::to_string(operation) + " 1 " +
                       row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get()}, taken, 1, 30)) << a_->Output();
    }
    // The router's time change at `dateTime`; ticks until each side traced `text` once more.
    void TimeChange(uint32_t dateTime, const std::string& text) {
        const int a = Count(*a_, text), b = Count(*b_, text);
        const size_t from = central_->LineCount();
        central_->Send("time-change " + HexWord(dateTime) + " -1 0");
        ASSERT_NE(central_->WaitFor("@ sent", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get()}, text, a + 1, 30)) << a_->Output();
        ASSERT_TRUE(TickUntil({b_.get()}, text, b + 1, 30)) << b_->Output();
    }
};

TEST_F(TdmMembersNodeTest, ThePeripheralsTimeSourceAndTheServiceRequestTypeTravelToSideB) {
    ASSERT_NO_FATAL_FAILURE(StartSideA());
    KeepQtfAlive();
    Grant({a_.get()});
    if (HasFatalFailure()) return;
    // qvo-tdm's start-up names the base directory in its own words.
    EXPECT_EQ(Count(*a_, "Starting QVO with Zept disabled, g.kestrowBaseDir = "), 1) << a_->Output();
    // The peripheral knows its time source before the node's changes.
    const std::string central = "Peripheral::ProcessRouterTimeChangeInd: !INFORM! Interval DateTime = ";
    const std::string acd = "Peripheral::ProcessRouterTimeChangeInd: !INFORM! QVO Interval DateTime = ";
    {
        const size_t from = central_->LineCount();
        central_->Send("time-change " + HexWord(DosAt(now_, 5)) + " -1 0");
        ASSERT_NE(central_->WaitFor("@ sent", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get()}, central, 1, 30)) << a_->Output();
    }
    // The node takes the ACD's time from now on (heartbeat 0, 30 minutes, time source 1, no SSO).
    ASSERT_NO_FATAL_FAILURE(Unsolicited(14, 3, config_rows_test::Row().I32(0).I32(0).U16(30).U8(1).U8(0),
                                        "changing time source to Use ACD Time"));
    // Mode 1, deployment 8, label "L": the ATT peripheral settles the QEX service registration as the
    // request type, though the deployment starts no automatic configuration.
    ASSERT_NO_FATAL_FAILURE(Unsolicited(40, 1, config_rows_test::Row().I32(1).I32(8).U16(1).U8('L').U8(0),
                                        "KQ Service Auto Configuration will not be kicked-off"));

    b_ = StartSide(machineB_, kHandleB, "B", ctiHandle_);
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QVOInput: initialised with a received model", 1, 100))
        << b_->Output() << "----\n"
        << a_->Output();

    // The next half hour by the router's time: the peripheral made with the central controller's time
    // moves its interval by it on both sides.
    ASSERT_NO_FATAL_FAILURE(TimeChange(DosAt(now_, 35), central));
    EXPECT_EQ(Count(*a_, acd), 0) << a_->Output();
    EXPECT_EQ(Count(*b_, acd), 0) << b_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    // The closed interval's completion reached the central side.
    bool completion = false;
    for (int tick = 0; tick < 30 && !completion; ++tick) {
        completion = !Received(kPDHHComplete).empty();
        if (!completion) {
            ASSERT_TRUE(Tick());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(completion) << central_->Output();
    StopPair();
}

}  // namespace tdm_members_node_test_local
