// Call clearing in qvo-tdm end to end on a duplex pair: qtf-sim, the QTF of peripheral 5000 (an ATT ACD,
// client type 12), scripts a call that is answered, held, consulted and conferenced; the consulted party
// leaves (the conference collapses to a simple call by the TDM two-party cases), then the call clears.
// Each side builds the termination call detail records in the TDM layout (no event times, ProtocolID 0 of
// the ATT client type); the records are alike on both sides, and central-sim receives them on the TCD
// stream of the granted PD service. Both sides end with the same model checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace tdm_clearing_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kATTClientType = 12;

// The hex records a side traced for its TCD stream, in order.
std::vector<std::string> TracedRecords(ChildProcess& side) {
    std::vector<std::string> records;
    const std::string head = "Peripheral::SendTerminationCallDetail(PID=5000 ";
    for (const std::string& line : side.Lines()) {
        const size_t at = line.find(head);
        if (at == std::string::npos) continue;
        const size_t held = line.find("held: ", at);
        if (held != std::string::npos) records.push_back(line.substr(held + 6));
    }
    return records;
}

class TdmClearingNodeTest : public ReportingPairFixture {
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
};

TEST_F(TdmClearingNodeTest, AConferenceCollapsesAndClearsWithTheTdmRecordAlikeOnBothSides) {
    StartGrantedPair();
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
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, "CSTAConferencedEvent - handled (PID=5000 CallID=301 Parties=3", 1, kWaitMs))
            << side->Output();

    const std::string clear =
        Script("clear.csta", {"5000 connection-cleared call=301 dev=4002 state=0 cause=22 d1=4002",
                              "5000 connection-cleared call=301 dev=4001 state=0 cause=22 d1=4001",
                              "5000 call-cleared call=301 dev=5551234 state=-1 cause=22"});
    ASSERT_NE(qtf_->Ask("csta-script " + clear, "@ csta-script 3"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, "CSTACallClearedEvent - ATTPrivate private data refused", 1, kWaitMs))
            << side->Output();

    // The stream's flush timer sends the records a second later.
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> recordsA = TracedRecords(*a_);
    const std::vector<std::string> recordsB = TracedRecords(*b_);
    // The party call the collapse lets go, and then the call itself.
    ASSERT_EQ(recordsA.size(), 2u) << a_->Output();
    EXPECT_EQ(recordsA, recordsB) << a_->Output() << "----\n" << b_->Output();
    for (const std::string& record : recordsA) {
        EXPECT_EQ(Word(record, 188), 0) << record;                           // ProtocolID of the ATT
        EXPECT_EQ(record.substr(2 * 196, 2 * 64), std::string(128, '0'));    // no event times
        EXPECT_EQ(record.substr(record.size() - 24), std::string(24, '0'));  // no agent session id
    }
    // central-sim holds each record the sides made, in a TCD message of peripheral 5000.
    std::string received;
    for (const std::string& body : Received(17)) {
        EXPECT_EQ(Word(body, 8) & 0xFFFF, 5000);
        received += body.substr(2 * 16);
    }
    for (const std::string& record : recordsA) EXPECT_NE(received.find(record), std::string::npos) << record;

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace tdm_clearing_node_test_local
