// The delayed half hour on a running duplex pair: the sides hold each closed interval for "KQHHDelay" (10,
// times the node's system id: some seconds of the node's clock) and decide through the message each posts to
// the pair's ordered input which side sends it. central-sim receives each half hour (its tables and the
// completion) exactly once: with both sides up, and when the side whose output goes out for the pair is
// killed right at the boundary, where the other side then sends the half hour on its own decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "central_rows.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace delayed_half_hour_node_test_local {

using namespace qtf_duplex_test;

constexpr uint64_t kHalfHour = 30 * 60 * node_clock::kSecond;

// The packed date-time of a 100-ns time, as central-sim prints it.
std::string DosText(uint64_t fileTime) {
    platform::CalendarTime cal;
    char text[16] = "00000000";
    if (platform::FileTimeToCalendar(fileTime, &cal))
        std::snprintf(text, sizeof text, "%08X", platform::PackDosDateTime(cal));
    return text;
}

class DelayedHalfHourNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    DelayedHalfHourNodeTest() { wzuData_ = {{"KQHHDelay", 10}}; }
    // Reporting up on both sides; the first boundary positions the peripheral, the second closes an interval
    // while the logger is not ready yet (the peripheral asks itself for the last two hours), which the
    // sides then decide on. Returns the start of the day's first half hour used.
    uint64_t StartReporting() {
        EXPECT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        EXPECT_NO_FATAL_FAILURE(Section(2, central_rows::ServiceRow(7001, 301, 6001)));
        StartGrantedPair();
        if (HasFailure()) return 0;
        EXPECT_TRUE(Shown(*a_, "SendPastRecords: Sending HH data for Peripheral 5000", 1, kWaitMs))
            << a_->Output();
        const uint64_t now = platform::FileTimeNow();
        const uint64_t day = now - now % (48 * kHalfHour) - 48 * kHalfHour + 8 * kHalfHour;
        central_->Send("time-change " + DosText(day) + " -1 0");
        central_->Send("time-change " + DosText(day + kHalfHour) + " -1 0");
        EXPECT_TRUE(Shown(*a_, "Logger Data Updates Resumed for Peripheral 5000", 1, kWaitMs))
            << a_->Output();
        EXPECT_TRUE(DecidedByBoth(day)) << central_->Output() << a_->Output() << "----\n" << b_->Output();
        return day;
    }
    // Ticks the node's clock past the delay until central-sim holds the completion of the interval that
    // began at `closed`, then a few seconds more, so that every decision message of the sides was taken.
    bool Decided(uint64_t closed) {
        if (!TickWithHeartbeat({central_.get()}, "@ hh-done 5000 " + DosText(closed), 1, 60)) return false;
        for (int i = 0; i < 8; ++i) Tick();
        return true;
    }
    // Decided, and the later of the two decision messages of the interval taken by both sides (it finds no
    // member of its side and is dropped): under load it could otherwise be ordered after the next boundary.
    bool DecidedByBoth(uint64_t closed) {
        if (!Decided(closed)) return false;
        platform::CalendarTime cal;
        if (!platform::FileTimeToCalendar(closed, &cal)) return false;
        char later[128];
        std::snprintf(later, sizeof later,
                      "doesn't have to send the HH bucket %d for WZUDateTime %02d/%02d/%04d %02d:%02d:%02d",
                      cal.hour * 2 + cal.minute / 30, cal.month, cal.day, cal.year, cal.hour, cal.minute,
                      cal.second);
        return TickWithHeartbeat({a_.get(), b_.get()}, later, 1, 20);
    }
    // TickUntil with the QTF's heartbeat before every tick, as a live QTF's would come.
    bool TickWithHeartbeat(const std::vector<ChildProcess*>& processes, const std::string& text, int times,
                           int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, processes, text, times, limit,
                                     [this] { qtf_->Ask("send 13 5000", "@ sent 13 "); }) > 0;
    }
    // The lines of central-sim from `from` on that start with `head`.
    int Received(const std::string& head, size_t from) {
        const auto lines = central_->Lines();
        return static_cast<int>(
            std::count_if(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end(),
                          [&](const std::string& line) { return line.rfind(head, 0) == 0; }));
    }
    // Each of the half hours beginning at `closed` reached central-sim from `from` on once: its skill groups,
    // its services, its peripheral and its completion.
    void ExpectOnce(const std::vector<uint64_t>& closed, size_t from) {
        for (uint64_t time : closed) {
            const std::string dos = DosText(time);
            EXPECT_EQ(Received("@ hh-done 5000 " + dos, from), 1) << dos << central_->Output();
            EXPECT_EQ(Received("@ hh 7 21 " + dos + " ", from), 1) << dos;
            EXPECT_EQ(Received("@ hh 7 22 " + dos + " ", from), 1) << dos;
            EXPECT_EQ(Received("@ hh 5 20 " + dos + " ", from) + Received("@ hh 7 20 " + dos + " ", from), 1)
                << dos;
        }
    }
};

TEST_F(DelayedHalfHourNodeTest, EachHalfHourReachesTheCentralControllerOnceFromThePair) {
    const uint64_t day = StartReporting();
    if (HasFatalFailure() || day == 0) return;
    const size_t from = central_->LineCount();
    std::vector<uint64_t> closed;
    for (int k = 2; k <= 4; ++k) {
        const size_t before = central_->LineCount();
        central_->Send("time-change " + DosText(day + k * kHalfHour) + " -1 0");
        ASSERT_TRUE(Shown(*b_, "Peripheral::SetQTFDLYHalfHourTimer: Delaying HH for ", k, kWaitMs))
            << b_->Output();
        // Nothing of the half hour goes out before the delay ran out.
        EXPECT_EQ(Received("@ hh-done 5000 ", before), 0) << central_->Output();
        ASSERT_TRUE(DecidedByBoth(day + (k - 1) * kHalfHour))
            << k << central_->Output() << a_->Output() << "----\n"
            << b_->Output();
        closed.push_back(day + (k - 1) * kHalfHour);
    }
    ExpectOnce(closed, from);
    // Each side posted its decision for each half hour; the first taken decided it.
    EXPECT_GE(Count(*a_, "QTFDLYHalfHourTimer: Delay HH Message bucket"), 3);
    EXPECT_GE(Count(*b_, "QTFDLYHalfHourTimer: Delay HH Message bucket"), 3);
}

// A node whose side B's output goes out for the pair (its member first in the pair's order).
class DelayedHalfHourSideBSendsTest : public DelayedHalfHourNodeTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "21,20", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  30, &sim_, &central_, &qtf_));
    }
};

// Side B, whose output goes out for the pair, is killed right as the boundary reaches the sides: side A
// sends the half hour on its own decision, once, and the next one too.
TEST_F(DelayedHalfHourSideBSendsTest,
       TheSurvivorSendsTheHalfHourOnceWhenTheSendingSideIsKilledAtTheBoundary) {
    const uint64_t day = StartReporting();
    if (HasFatalFailure() || day == 0) return;
    const size_t from = central_->LineCount();
    const int delayed = Count(*a_, "Peripheral::SetQTFDLYHalfHourTimer: Delaying HH for ");
    central_->Send("time-change " + DosText(day + 2 * kHalfHour) + " -1 0");
    b_->Kill();
    ASSERT_TRUE(Shown(*a_, "Peripheral::SetQTFDLYHalfHourTimer: Delaying HH for ", delayed + 1, kWaitMs))
        << a_->Output();
    ASSERT_TRUE(Decided(day + kHalfHour)) << central_->Output() << a_->Output();
    central_->Send("time-change " + DosText(day + 3 * kHalfHour) + " -1 0");
    ASSERT_TRUE(Decided(day + 2 * kHalfHour)) << central_->Output() << a_->Output();
    ExpectOnce({day + kHalfHour, day + 2 * kHalfHour}, from);
}

}  // namespace delayed_half_hour_node_test_local
