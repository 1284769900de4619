// A conference and a ring nobody answers on a duplex pair: qtf-sim, the QTF of peripheral 5000 (client type
// 30), offers a call that is answered and held, makes a consultation call and joins the two into a
// conference with a conferenced event; then it offers a second call that rings at an agent who lets it go
// (a connection cleared with cause 28 by the ringing device) before the call is cleared. Each side builds
// the same conference and sends the same early record with disposition 19 for the ringing leg (and no
// second record at the call's end), and both sides end with the same model.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace call_conference_rona_duplex_node_test_local {

using namespace qtf_duplex_test;

constexpr const char* kRonaRecord = "Peripheral::SendTerminationCallDetail(PID=5000 CID=401) - TCD of ";

class CallConferenceRonaDuplexNodeTest : public QtfDuplexPairFixture {};

TEST_F(CallConferenceRonaDuplexNodeTest, ConferenceAndRingNoAnswerAlikeOnBothSides) {
    StartPair();
    if (HasFatalFailure()) return;
    const std::string conference = Script(
        "conference.csta", {"5000 delivered call=301 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                            "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                            "5000 held call=301 dev=4001 state=4 d1=4001",
                            "5000 originated call=302 dev=4001 state=1 d1=4001 d2=4002",
                            "5000 established call=302 dev=4002 state=3 d1=4002 d2=4001 d3=4002",
                            "5000 conferenced call=301 dev=4001 call2=302 dev2=4001 d1=4001 d2=4002 "
                            "list=301:4002,301:5551234,301:4001 state=3 cause=22 sg=12 line=1 linetype=0"});
    ASSERT_NE(qtf_->Ask("csta-script " + conference, "@ csta-script 6"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        ASSERT_TRUE(Shown(*side, "CSTAConferencedEvent - handled (PID=5000 CallID=301 Parties=3 Created=0)",
                          1, kWaitMs))
            << side->Output();
    }

    const std::string rona =
        Script("rona.csta", {"5000 delivered call=401 dev=4003 state=2 cause=22 d1=4003 d2=5559876 d3=8000",
                             "5000 connection-cleared call=401 dev=9999 state=0 cause=28 d1=4003",
                             "5000 call-cleared call=401 dev=4003 state=-1 cause=22",
                             "5000 call-cleared call=301 dev=4001 state=-1 cause=22"});
    ASSERT_NE(qtf_->Ask("csta-script " + rona, "@ csta-script 4"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()}) {
        ASSERT_TRUE(Shown(*side, kRonaRecord, 1, kWaitMs)) << side->Output();
        ASSERT_TRUE(
            Shown(*side, "CSTACallClearedEvent - handled (PID=5000 Class=4 Type=54 CallID=301", 1, kWaitMs))
            << side->Output();
    }
    const std::string recordA = qtf_node_peers::FirstRecord(*a_, kRonaRecord);
    EXPECT_EQ(recordA, qtf_node_peers::FirstRecord(*b_, kRonaRecord));
    ASSERT_GE(recordA.size(), 2u * 280) << a_->Output();
    EXPECT_EQ(recordA.substr(2 * 13, 2), "13") << recordA;  // disposition 19, ring no answer

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    // The ringing leg's record was the call's only one.
    EXPECT_EQ(Count(*a_, kRonaRecord), 1) << a_->Output();
    EXPECT_EQ(Count(*b_, kRonaRecord), 1) << b_->Output();
    StopPair();
}

}  // namespace call_conference_rona_duplex_node_test_local
