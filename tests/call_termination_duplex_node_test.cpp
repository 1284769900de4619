// A call's end on a duplex pair: qtf-sim, the QTF of peripheral 5000 (client type 30), offers a call that
// is answered and cleared; each side clears and terminates it and hands its termination call detail record
// to the TCD stream, which keeps it in the side's TCD history file while the peripheral's PD service is not
// granted; both sides store the same record and end with the same model, also when side B was restarted in
// the middle of the call and took the call with the state. A connected call whose end the QTF never
// reports stays while its agent's line holds it, and the peripheral's dead-call walk ends it once the line
// has let it go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace call_termination_duplex_node_test_local {

using namespace qtf_duplex_test;

// The hex of the last record of the side's TCD history file (empty: none within the wait). The file:
// an 8-byte header, then per record a key, its length and its bytes.
std::string LastRecord(const platform::TempDir& machine) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        std::string last;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(machine.Path() + "/hist", error)) {
            if (entry.path().filename().string().rfind("TCD", 0) != 0) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (size_t at = 8; at + 8 <= bytes.size();) {
                uint32_t length = 0;
                for (size_t i = 0; i < 4; ++i)
                    length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 4 + i])) << (8 * i);
                if (at + 8 + length > bytes.size()) break;
                static const char kDigits[] = "0123456789abcdef";
                last.clear();
                for (size_t i = 0; i < length; ++i) {
                    const auto byte = static_cast<uint8_t>(bytes[at + 8 + i]);
                    last += kDigits[byte >> 4];
                    last += kDigits[byte & 0xF];
                }
                at += 8 + length;
            }
        }
        if (!last.empty() || std::chrono::steady_clock::now() > until) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A little-endian int32 of the hex record at a byte offset.
int32_t Word(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

// Every how many real-time passes (3 s each) a peripheral table writes its temporary snapshot.
constexpr int kRTTmpFileFrequency = 20;

class CallTerminationDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    CallTerminationDuplexNodeTest() {
        wzuData_ = {{"EnableTCDHistFile", 1}, {"RTTmpFileFrequency", kRTTmpFileFrequency}};
    }
};

TEST_F(CallTerminationDuplexNodeTest, AClearedCallGivesTheSameRecordOnBothSides) {
    StartPair();
    if (HasFatalFailure()) return;
    const std::string call =
        Script("call.csta", {"5000 delivered call=101 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                             "5000 established call=101 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                             "5000 connection-cleared call=101 dev=4001 state=0 cause=22 d1=4001"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 3"), "") << qtf_->Output();
    const std::string recordA = LastRecord(machineA_);
    const std::string recordB = LastRecord(machineB_);
    ASSERT_GE(recordA.size(), 2u * 280) << a_->Output();
    EXPECT_EQ(recordA, recordB);
    EXPECT_EQ(Word(recordA, 8), 101) << recordA;   // call id
    EXPECT_EQ(recordA.substr(2 * 12, 4), "060e");  // other inbound, dropped while handled (no agent)
    EXPECT_EQ(Word(recordA, 116), 1);              // handled
    EXPECT_EQ(Word(recordA, 188), 1);              // protocol id of client type 30
    // The dialed number (twelfth text) is the offered call's called device; the other texts are empty and
    // there is no call context.
    EXPECT_EQ(recordA.substr(2 * (280 + 11 * 4), 16), "0400383030300000");
    EXPECT_EQ(recordA.size(), 2u * (280 + 26 * 4 + 8 + 4));

    // The call is gone on both sides: a later event for it finds no call.
    const std::string later = Script("later.csta", {"5000 established call=101 dev=4001 state=3 d1=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + later, "@ csta-script 1"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        EXPECT_TRUE(Shown(*side,
                          "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=101 Call=none)", 1,
                          kWaitMs))
            << side->Output();
    }
    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

TEST_F(CallTerminationDuplexNodeTest, ASideRestartedMidCallEndsItAlike) {
    StartPair();
    if (HasFatalFailure()) return;
    const std::string offered = Script(
        "offered.csta", {"5000 delivered call=101 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                         "5000 established call=101 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + offered, "@ csta-script 2"), "") << qtf_->Output();
    const std::string established =
        "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=101 Call=found)";
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        ASSERT_TRUE(Shown(*side, established, 1, kWaitMs)) << side->Output();
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());  // the call lasts a few seconds

    // Side B starts again in the middle of the call and receives it with side A's model.
    b_.reset();
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntilSideBReceived(200)) << b_->Output();
    const auto during = MidnightChecksums(*a_, *b_);
    ASSERT_NE(during.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(during.first, during.second);

    const std::string cleared =
        Script("cleared.csta", {"5000 connection-cleared call=101 dev=4001 state=0 cause=22 d1=4001"});
    ASSERT_NE(qtf_->Ask("csta-script " + cleared, "@ csta-script 1"), "") << qtf_->Output();
    const std::string recordA = LastRecord(machineA_);
    ASSERT_GE(recordA.size(), 2u * 280) << a_->Output();
    EXPECT_EQ(recordA, LastRecord(machineB_));
    EXPECT_EQ(Word(recordA, 8), 101);
    EXPECT_GT(Word(recordA, 40), 0);  // talk seconds of the ticks the call lasted
    const auto after = MidnightChecksums(*a_, *b_);
    ASSERT_NE(after.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(after.first, after.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// Several calls in flight when side B starts again: two answered (one of them held), one still ringing and
// one in the same bucket of the call table as the first (its call id 257 further on). The received model
// gives the running side's checksum at the first router midnight after the transfer, again after the ticks
// of a whole round of the peripheral's monitors (dead calls, dead tasks), after a whole cadence of the
// real-time temporary snapshots (each side takes the peripheral table's snapshot on the same pass, the
// sender's count going on in the received model), and after the calls end.
TEST_F(CallTerminationDuplexNodeTest, CallsInFlightAcrossATransferGiveTheSameChecksumAtTheFirstMidnight) {
    activeTimeout_ = 600;  // the QTF stays active through the silent ticks of a whole snapshot cadence
    StartPair();
    if (HasFatalFailure()) return;
    const std::string calls = Script(
        "calls.csta", {"5000 delivered call=101 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                       "5000 established call=101 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                       "5000 delivered call=102 dev=4002 state=3 cause=22 d2=5551235 d3=8000",
                       "5000 established call=102 dev=4002 state=3 cause=22 d1=4002 d2=5551235 d3=8000",
                       "5000 held call=102 dev=4002 state=4 cause=22 d1=4002",
                       "5000 delivered call=358 dev=4003 state=2 cause=22 d1=4003 d2=5551236 d3=8000",
                       "5000 delivered call=103 dev=4004 state=2 cause=22 d1=4004 d2=5551237 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + calls, "@ csta-script 7"), "") << qtf_->Output();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Tick());

    b_.reset();
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QVOInput: initialised with a received model", 1, 200)) << b_->Output();
    const auto first = MidnightChecksums(*a_, *b_);
    ASSERT_NE(first.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(first.first, first.second) << a_->Output() << "----\n" << b_->Output();

    for (int i = 0; i < 12; ++i) ASSERT_TRUE(Tick());
    const auto later = MidnightChecksums(*a_, *b_);
    ASSERT_NE(later.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(later.first, later.second) << a_->Output() << "----\n" << b_->Output();

    for (int i = 0; i < 3 * kRTTmpFileFrequency + 6; ++i) ASSERT_TRUE(Tick());
    const auto snapshots = MidnightChecksums(*a_, *b_);
    ASSERT_NE(snapshots.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(snapshots.first, snapshots.second) << a_->Output() << "----\n" << b_->Output();

    const std::string cleared =
        Script("cleared.csta", {"5000 connection-cleared call=101 dev=4001 state=0 cause=22 d1=4001",
                                "5000 connection-cleared call=102 dev=4002 state=0 cause=22 d1=4002",
                                "5000 connection-cleared call=358 dev=4003 state=0 cause=22 d1=4003",
                                "5000 connection-cleared call=103 dev=4004 state=0 cause=22 d1=4004"});
    ASSERT_NE(qtf_->Ask("csta-script " + cleared, "@ csta-script 4"), "") << qtf_->Output();
    ASSERT_TRUE(Tick());
    const auto after = MidnightChecksums(*a_, *b_);
    ASSERT_NE(after.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(after.first, after.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The pair with agent 5001 (number 1001) of skill group 6001 (number 101) configured and the PD service of
// the peripheral granted; the QTF lets a call stay connected for 3 seconds (QVO\CallControl\qtf1).
class DeadCallDuplexNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    DeadCallDuplexNodeTest() {
        moreRegistry_ = [](const std::string& machine, const char*) {
            std::ofstream out(machine + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\QVO\\CallControl\\qtf1]\n";
            out << "\"MaxConnectedTimeAllowedForCall\"=dword:00000003\n";
            return static_cast<bool>(out);
        };
    }
};

// The agent answers call 501 at its extension 2001 on its line 0; call 502 is answered at the same extension
// with no line of the agent's taking it. The QTF reports the end of neither. The dead-call walk leaves call
// 501 alone however long it lasts, as the agent's line holds it; call 502 only names the agent, and the walk
// ends it once it was connected for 3 seconds: its termination record, and only its, reaches central-sim on
// the TCD stream (PD 17).
TEST_F(DeadCallDuplexNodeTest, AConnectedCallNoAgentLineHoldsIsEndedByTheDeadCallWalk) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    const std::string calls = Script(
        "calls.csta", {"5000 delivered call=501 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=8000",
                       "5000 established call=501 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
                           csta_private_data::Established(101, 0, 0),
                       "5000 established call=502 dev=2001 state=3 cause=22 d1=2001 d2=5551235 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + calls, "@ csta-script 3"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, "Type=59 CallID=502 Call=", 1, kWaitMs)) << side->Output();
    // The walk takes 16 of the call table's 257 buckets a second: the call is ended within 20 seconds of
    // the 3 it may stay connected; then as long again for call 501.
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 40)) << central_->Output() << a_->Output();
    for (int second = 0; second < 20; ++second) ASSERT_TRUE(Tick());
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    EXPECT_EQ(reporting_node_support::Word(tcd[0], kRecord + 8), 502) << tcd[0];  // call id
    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

}  // namespace call_termination_duplex_node_test_local
