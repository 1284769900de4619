// Call clearing in qvo-tdm end to end on a duplex pair: qtf-sim, the QTF of peripheral 5000 (an ATT ACD,
// client type 12), scripts a call that is answered, held, consulted and conferenced; the consulted party
// leaves (the conference collapses to a simple call by the TDM two-party cases), then the call clears.
// Each side builds the termination call detail records in the TDM layout (no event times, ProtocolID 0 of
// the ATT client type); the records are alike on both sides, and central-sim receives them on the TCD
// stream of the granted PD service. Both sides end with the same model checksum.
// The call-cleared event of an Aspect ACD (client type 4) and of a media-routing peripheral (client type 47)
// ends the call in its TDM form: central-sim receives the call's record, alike from both sides; the
// media-routing record's task code makes the call a pick call (type 44) and its task agent is the record's
// agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flavour/tdm/peripheral/acd_private_data_images.h"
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
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersOf(kATTClientType)); }
    void StartPeersOf(int clientType) {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  clientType, &sim_, &central_, &qtf_));
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = clientType;
    }
    // The call is offered and answered, then cleared with the vendor data `clearedData` (hex, may be
    // empty) and the cause `clearedCause` → the record both sides traced for it (equal), once central-sim
    // received it.
    void AnswerAndClear(int32_t callID, const std::string& clearedData, std::string* record,
                        int32_t clearedCause = 22) {
        const std::string id = std::to_string(callID);
        const std::string pd = clearedData.empty() ? "" : " pd=" + clearedData;
        const std::string script =
            Script("call.csta",
                   {"5000 delivered call=" + id + " dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                    "5000 established call=" + id + " dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                    "5000 call-cleared call=" + id +
                        " dev=5551234 state=-1 cause=" + std::to_string(clearedCause) + pd});
        const int sent = Count(*central_, "@ recv 130 17 ");
        ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 3"), "") << qtf_->Output();
        // Each side writes the call's record once it has taken the events (a loaded machine may take a
        // while, the partner side longer); the stream then carries it to central-sim.
        const std::string traced = "Peripheral::SendTerminationCallDetail(PID=5000 CID=" + id + ")";
        for (ChildProcess* side : {a_.get(), b_.get()})
            ASSERT_TRUE(Shown(*side, traced, 1, kWaitMs)) << side->Output();
        ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", sent + 1, 60))
            << central_->Output() << a_->Output();
        const std::vector<std::string> recordsA = TracedRecords(*a_);
        ASSERT_EQ(recordsA.size(), 1u) << a_->Output();
        const std::vector<std::string> recordsB = TracedRecords(*b_);
        EXPECT_EQ(recordsA, recordsB) << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(Word(recordsA[0], 8), callID) << recordsA[0];
        std::string received;
        for (const std::string& body : Received(17)) received += body.substr(2 * 16);
        EXPECT_NE(received.find(recordsA[0]), std::string::npos) << recordsA[0];
        *record = recordsA[0];
    }
    void ExpectSameModels() {
        const auto sums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    }
};

class TdmAspectClearingNodeTest : public TdmClearingNodeTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersOf(4)); }
};

class TdmMediaRoutingClearingNodeTest : public TdmClearingNodeTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersOf(47)); }
};

class TdmVRUClearingNodeTest : public TdmClearingNodeTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersOf(13)); }
};

// The data of an area behind its vendor header, in hex.
std::string AreaHex(const acd_images::Area& area) {
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (size_t i = kAcdPrivateHeaderSize; i < area.bytes.size(); ++i) {
        hex += digits[area.bytes[i] >> 4];
        hex += digits[area.bytes[i] & 0xF];
    }
    return hex;
}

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

    // Both records, on both sides (the partner side may be behind on a loaded machine).
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, "Peripheral::SendTerminationCallDetail(PID=5000 ", 2, kWaitMs))
            << side->Output();
    const std::vector<std::string> recordsA = TracedRecords(*a_);
    const std::vector<std::string> recordsB = TracedRecords(*b_);
    // The stream sends the records on its flush timer, a second later; they need not come in one message:
    // the ticks go on until central-sim holds each.
    const auto receivedAll = [&] {
        std::string received;
        for (const std::string& body : Received(17)) received += body.substr(2 * 16);
        return std::all_of(recordsA.begin(), recordsA.end(), [&](const std::string& record) {
            return received.find(record) != std::string::npos;
        });
    };
    ASSERT_TRUE(TickUntil(receivedAll, 60)) << central_->Output() << a_->Output();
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

TEST_F(TdmAspectClearingNodeTest, AnAspectCallClearedEndsTheCallWithItsRecordOnBothSides) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    std::string record;
    ASSERT_NO_FATAL_FAILURE(AnswerAndClear(311, "", &record));
    EXPECT_EQ(Word(record, 188), 0) << record;  // ProtocolID of the Aspect ACD
    for (ChildProcess* side : {a_.get(), b_.get()})
        EXPECT_EQ(Count(*side, "ProcessCSTACallClearedEvent - Invalid ClientType"), 0) << side->Output();
    ASSERT_NO_FATAL_FAILURE(ExpectSameModels());
    StopPair();
}

// The media-routing record of the call-cleared event: router call key 150001/91, HZX disposition 66,
// application disposition 3, no expanded call context, task code 6 (pick), task agent 5047.
TEST_F(TdmMediaRoutingClearingNodeTest, AMediaRoutingTaskClearsAsAPickCallOfItsTaskAgent) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    acd_images::Area cleared(2448);
    cleared.Int(0, 150001).Int(4, 91).Int(8, 1).Int(12, 66).Int(16, 3).Int(2436, 6).Int(2440, 5047);
    std::string record;
    ASSERT_NO_FATAL_FAILURE(AnswerAndClear(312, AreaHex(cleared), &record));
    EXPECT_EQ(record.substr(2 * 12, 2), "2c") << record;  // PeriphCallType 44, a pick
    EXPECT_EQ(Word(record, 88), 5047) << record;          // the task agent
    EXPECT_EQ(Word(record, 188), 10) << record;           // ProtocolID of media routing
    ASSERT_NO_FATAL_FAILURE(ExpectSameModels());
    StopPair();
}

// The VRU's fixed record of the call-cleared event: router call key 150001/88 with sequence number 4, call
// type 6001, called number 8005551000, peripheral call type 10, no expanded call context; the caller hung
// up before the end (cause 5). The record central-sim receives carries that data and marks the call bad.
TEST_F(TdmVRUClearingNodeTest, AVRUCallClearedGivesItsFinalDataToTheRecordOnBothSides) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    acd_images::Area cleared(2480);
    cleared.Int(0, 150001).Int(4, 88).Int(8, 4).Int(12, 6001).Text(16, "8005551000", 40);
    cleared.Int(468, 0).Int(2472, 10).Int(2476, 9);
    std::string record;
    ASSERT_NO_FATAL_FAILURE(AnswerAndClear(313, AreaHex(cleared), &record, 5));
    EXPECT_EQ(Word(record, 0), 150001) << record;
    EXPECT_EQ(Word(record, 4), 88) << record;
    EXPECT_EQ(record.substr(2 * 12, 2), "0a") << record;  // PeriphCallType 10
    EXPECT_EQ(Word(record, 120), 4) << record;
    EXPECT_EQ(Word(record, 132), 6001) << record;
    EXPECT_EQ(record.substr(2 * 140, 2), "59") << record;  // BadCallTag 'Y'
    EXPECT_EQ(Word(record, 188), 3) << record;             // ProtocolID of a VRU call without a GUID
    EXPECT_EQ(record.substr(2 * 280, 24), "0a00" + std::string("38303035353531303030")) << record;
    ASSERT_NO_FATAL_FAILURE(ExpectSameModels());
    StopPair();
}

}  // namespace tdm_clearing_node_test_local
