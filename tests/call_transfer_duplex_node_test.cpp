// Transfers on a duplex pair: qtf-sim, the QTF of peripheral 5000, offers a call that an agent answers,
// holds, consults a second agent about and transfers (announced: the consulted agent had answered), then a
// second call that is transferred while the consulted agent's phone still rings (blind). Each side ends the
// transferred calls with the same termination record, whose disposition tells the transfer (29 announced,
// 28 blind) and whose new-transaction mark is set, and both sides end with the same model. A consultation
// whose events name the answered inbound call as its original is that call's consultation: its record at
// the central controller carries the consultation's start.
#include <gtest/gtest.h>

#include <string>

#include "csta_private_data.h"
#include "qtf_duplex_node_fixture.h"

namespace call_transfer_duplex_node_test_local {

using namespace qtf_duplex_test;

class CallTransferDuplexNodeTest : public QtfDuplexPairFixture {};

TEST_F(CallTransferDuplexNodeTest, AnnouncedAndBlindTransfersAlikeOnBothSides) {
    StartPair();
    if (HasFatalFailure()) return;
    const std::string script = Script(
        "transfer.csta", {"5000 delivered call=301 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                          "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                          "5000 held call=301 dev=4001 state=4 d1=4001",
                          "5000 originated call=302 dev=4001 state=1 d1=4001 d2=4002",
                          "5000 established call=302 dev=4002 state=3 d1=4002 d2=4001 d3=4002",
                          "5000 transferred call=301 dev=4001 call2=302 dev2=4001 d1=4001 d2=4002 "
                          "list=303:4002,303:5551234 state=3 cause=22 line=1 linetype=0",
                          "5000 delivered call=401 dev=4003 state=3 cause=22 d2=5559876 d3=8000",
                          "5000 established call=401 dev=4003 state=3 cause=22 d1=4003 d2=5559876 d3=8000",
                          "5000 held call=401 dev=4003 state=4 d1=4003",
                          "5000 originated call=402 dev=4003 state=1 d1=4003 d2=4004",
                          "5000 transferred call=401 dev=4003 call2=402 dev2=4003 d1=4003 d2=4004 "
                          "list=403:4004,403:5559876 state=2 cause=22 line=1 linetype=0",
                          "5000 call-cleared call=303 dev=4002 state=-1 cause=22",
                          "5000 call-cleared call=403 dev=4004 state=-1 cause=22"});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 13"), "") << qtf_->Output();
    const std::string announced = "Peripheral::SendTerminationCallDetail(PID=5000 CID=301) - TCD of ";
    const std::string blind = "Peripheral::SendTerminationCallDetail(PID=5000 CID=401) - TCD of ";
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        ASSERT_TRUE(Shown(*side, announced, 1, kWaitMs)) << side->Output();
        ASSERT_TRUE(Shown(*side, blind, 1, kWaitMs)) << side->Output();
        ASSERT_TRUE(
            Shown(*side, "CSTACallClearedEvent - handled (PID=5000 Class=4 Type=54 CallID=403", 1, kWaitMs))
            << side->Output();
    }
    const std::string recordA = qtf_node_peers::FirstRecord(*a_, announced);
    EXPECT_EQ(recordA, qtf_node_peers::FirstRecord(*b_, announced));
    ASSERT_GE(recordA.size(), 2u * 16) << a_->Output();
    EXPECT_EQ(recordA.substr(2 * 13, 2), "1d") << recordA;  // disposition 29, announced transfer
    EXPECT_EQ(recordA.substr(2 * 14, 2), "59") << recordA;  // 'Y': a new transaction
    const std::string blindA = qtf_node_peers::FirstRecord(*a_, blind);
    EXPECT_EQ(blindA, qtf_node_peers::FirstRecord(*b_, blind));
    ASSERT_GE(blindA.size(), 2u * 16) << a_->Output();
    EXPECT_EQ(blindA.substr(2 * 13, 2), "1c") << blindA;  // disposition 28, blind transfer

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The record of call `callID` as each side traced it (hex; empty: none).
std::string TracedRecord(ChildProcess& side, int callID) {
    return qtf_node_peers::FirstRecord(
        side, "Peripheral::SendTerminationCallDetail(PID=5000 CID=" + std::to_string(callID) + ") - TCD of ");
}

TEST_F(CallTransferDuplexNodeTest, AConsultationOfAnAnsweredInboundCallCarriesItsStartToTheCentralSide) {
    StartPair();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    // The peripheral's PD service: its termination records go to the central controller.
    central_->Send("pd-start 5000 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 5 "), "") << central_->Output();
    // The PD service must be up on both sides before the call ends, or its record goes to the history file.
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 1, 40))
        << a_->Output();
    using csta_private_data::Connection;
    const std::string original = Connection(301, "4001");
    const std::string script =
        Script("consult.csta",
               {"5000 delivered call=301 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000 pd=" +
                    csta_private_data::Established(101, 1, 0),
                "5000 held call=301 dev=4001 state=4 d1=4001",
                "5000 service-initiated call=302 dev=4001 state=1 pd=" +
                    csta_private_data::ServiceInitiated(101, 2, 0, original, "4001"),
                "5000 originated call=302 dev=4001 state=1 d1=4001 d2=4002",
                "5000 established call=302 dev=4002 state=3 d1=4002 d2=4001 d3=4002 pd=" +
                    csta_private_data::Established(102, 1, 0, -1, original),
                "5000 transferred call=301 dev=4001 call2=302 dev2=4001 d1=4001 d2=4002 "
                "list=303:4002,303:5551234 state=3 cause=22 line=1 linetype=0",
                "5000 call-cleared call=303 dev=4002 state=-1 cause=22"});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 8"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        ASSERT_TRUE(
            TickUntil({side}, "CSTACallClearedEvent - handled (PID=5000 Class=4 Type=54 CallID=303", 1, 30))
            << side->Output();
    }
    // The transfer makes the consultation the resulting call 303, whose record carries the consultation's
    // start (a 64-bit time at 212, high word first).
    const std::string consult = TracedRecord(*a_, 303);
    ASSERT_GE(consult.size(), 2u * 228) << a_->Output();
    EXPECT_EQ(consult, TracedRecord(*b_, 303));
    EXPECT_NE(consult.substr(2 * 212, 16), std::string(16, '0')) << consult;
    ASSERT_TRUE(TickUntil({central_.get()}, consult, 1, 30)) << central_->Output();
    EXPECT_EQ(Count(*central_, consult), 1) << central_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace call_transfer_duplex_node_test_local
