// A CTI client's agent, statistics and call requests end to end on a duplex pair: central-sim configures
// skill group 6001 (number 101) and agent 5001 (number 1001) of peripheral 5000, qtf-sim logs the agent in
// and a call reaches it, and cti-sim (the CTI server "tlqsrv") asks for the agent's state, the agent's
// statistics and the skill group's statistics: the answers carry the values the model holds. Once the call
// has cleared, a client asking whether it still exists hears "call not found" (-4). Both sides end with the
// same model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "csta_private_data.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace cti_requests_duplex_node_test_local {

using namespace qtf_duplex_test;

// A request body: the CTI number 1 first, then words and floating strings.
class Body {
  public:
    Body() { I32(1); }
    Body& I32(int32_t value) {
        const size_t at = bytes_.size();
        bytes_.resize(at + 4);
        platform::StoreU32(bytes_.data() + at, static_cast<uint32_t>(value));
        return *this;
    }
    Body& Text(const std::string& text) {
        const size_t at = bytes_.size();
        bytes_.resize(at + ((text.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(bytes_.data() + at, static_cast<uint16_t>(text.size()));
        std::memcpy(bytes_.data() + at + 2, text.data(), text.size());
        return *this;
    }
    std::string Hex() const { return platform::HexText(bytes_.data(), bytes_.size()); }

  private:
    std::vector<uint8_t> bytes_;
};

// An answer as cti-sim recorded it, read by byte offset of its body.
struct Answer {
    std::vector<uint8_t> bytes;
    int32_t Word(size_t at) const {
        return at + 4 <= bytes.size() ? static_cast<int32_t>(platform::LoadU32(bytes.data() + at))
                                      : 0x7fffffff;
    }
    int32_t Half(size_t at) const {
        return at + 2 <= bytes.size() ? platform::LoadU16(bytes.data() + at) : -1;
    }
};

class CtiRequestsDuplexNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    // The answers of `type` cti-sim received whose invoke id (the word after the CTI number) is `invoke`.
    std::vector<Answer> Answers(int type, int32_t invoke) const {
        std::vector<Answer> out;
        const std::string head = "@ recv 17 " + std::to_string(type) + " ";
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind(head, 0) != 0) continue;
            Answer answer;
            const std::string hex = line.substr(line.rfind(' ') + 1);
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                answer.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            if (answer.Word(4) == invoke) out.push_back(answer);
        }
        return out;
    }
    // Sends a request and ticks until its one answer came (the pair answers once).
    Answer Ask(int type, int answerType, int32_t invoke, const Body& body) {
        cti_->Send("raw " + std::to_string(type) + " " + body.Hex());
        TickUntil([&] { return !Answers(answerType, invoke).empty(); }, 60);
        const std::vector<Answer> answers = Answers(answerType, invoke);
        EXPECT_EQ(answers.size(), 1u) << cti_->Output() << "----\n" << a_->Output();
        return answers.empty() ? Answer{} : answers[0];
    }
    Answer AgentState(int32_t invoke) {
        return Ask(
            12, 13, invoke,
            Body().I32(invoke).I32(5000).I32(1).I32(-1).I32(0).Text("app-1").Text("").Text("1001").Text(""));
    }
};

TEST_F(CtiRequestsDuplexNodeTest, TheClientHearsTheModelsAgentAndSkillGroupValues) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    // The QTF's and the CTI server's heartbeats go with every tick: neither times out while the test ticks.
    beforeTick_ = [this] {
        qtf_->Send("send 13 5000");
        cti_->Send("send 4 1");
    };
    // A CTI server that timed out while the pair started (before its heartbeats went with the ticks) is
    // active again first.
    TickUntil(
        [&] {
            return Count(*a_, "QVOInput: CTI server 1 active") >
                   Count(*a_, "CTI server 1 sent nothing within the active time-out");
        },
        60);
    ASSERT_GT(Count(*a_, "QVOInput: CTI server 1 active"),
              Count(*a_, "CTI server 1 sent nothing within the active time-out"))
        << a_->Output();

    // The agent logs in to skill group 101, goes ready, and a call arrives at its extension on line 0.
    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    const std::string call = Script(
        "call.csta", {"5000 established call=701 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
                      csta_private_data::Established(101, 0, 0)});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 1"), "") << qtf_->Output();

    // The agent's state: asked until the model shows the call (the QTF's events travel apart from the
    // client's requests).
    Answer state;
    int32_t invoke = 0x01000100;
    for (int i = 0; i < 30; ++i, ++invoke) {
        state = AgentState(invoke);
        if (HasFatalFailure() || state.Half(14) == 4) break;
    }
    ASSERT_EQ(state.Half(14), 4) << cti_->Output() << a_->Output();  // TALKING
    EXPECT_EQ(state.Word(0), 1);                                     // the CTI number
    EXPECT_EQ(state.Word(8), 5000);
    EXPECT_EQ(state.Half(12), 30);  // the peripheral's client type
    EXPECT_EQ(state.Word(20), 5001);
    EXPECT_EQ(state.Word(28), 6001);  // the skill group of the current line
    EXPECT_EQ(state.Word(32), 101);
    EXPECT_EQ(state.Half(44), 1);  // one membership record
    EXPECT_EQ(state.Word(52), 1);  // MRD 1
    EXPECT_EQ(state.Word(56), 1);  // one task: the call
    // Behind the fixed part: the unique instance id, extension 2001 and agent id 1001.
    const std::string texts(state.bytes.begin() + 80,
                            state.bytes.begin() + std::min<size_t>(state.bytes.size(), 104));
    EXPECT_NE(texts.find("app-1"), std::string::npos);
    EXPECT_NE(texts.find("2001"), std::string::npos);
    EXPECT_NE(texts.find("1001"), std::string::npos);

    // The agent's statistics, by its agent id.
    const Answer stats =
        Ask(18, 19, 0x01000200, Body().I32(0x01000200).I32(5000).Text("").Text("1001").Text(""));
    EXPECT_EQ(stats.Word(8), 5000);
    EXPECT_EQ(stats.Word(12), 5001);
    EXPECT_EQ(stats.Word(16), 0);  // OK

    // The skill group's statistics, by number: one agent logged on.
    const Answer group = Ask(20, 21, 0x01000300, Body().I32(0x01000300).I32(5000).I32(-1).I32(101));
    EXPECT_EQ(group.bytes.size(), 4u + 612u);
    EXPECT_EQ(group.Word(12), 6001);
    EXPECT_EQ(group.Word(16), 101);
    EXPECT_EQ(group.Word(20), 0);  // OK
    EXPECT_EQ(group.Word(24), 1);  // agents logged on

    // The call while it is there, then once it cleared: CTI_VALIDATE_CALL_REQ searching the active calls.
    const auto validate = [&](int32_t id) {
        return Ask(
            37, 38, id,
            Body().I32(id).I32(5000).I32(701).I32(0).I32(0).I32(1).Text("1001").Text("2001").Text("2001"));
    };
    EXPECT_EQ(validate(0x01000400).Word(8), 0);
    qtf_->Send("csta 5000 call-cleared call=701 dev=2001 state=-1 cause=22");
    Answer gone;
    for (int32_t id = 0x01000401; id < 0x01000420; ++id) {
        gone = validate(id);
        if (HasFatalFailure() || gone.Word(8) != 0) break;
    }
    EXPECT_EQ(gone.Word(8), -4) << cti_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

// CTI_SET_CALL_DATA_REQ for call 701 at extension 2001 (the destination connection): ANI, wrap-up data,
// variable 1, and an ECC block whose length word says `eccLength` while it holds no byte.
Body SetCallData(int32_t invoke, int32_t eccLength) {
    Body body;
    body.I32(invoke).I32(5000).I32(701).I32(0).I32(0).I32(1);
    body.I32(0);                            // u16 call type 0, u16 disposition 0
    body.I32(0).I32(0).I32(0x55).I32('N');  // campaign, query rule, the echoed value, originated code
    body.Text("app-1").Text("1001").Text("").Text("2001").Text("5551234").Text("").Text("").Text("sold");
    body.Text("").Text("").Text("order-42");
    for (int i = 1; i < 10; ++i) body.Text("");
    return body.I32(eccLength);
}

std::string HexOf(const std::string& text) {
    return platform::HexText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A client sets a call's data: the pair stores it, the switch hears it as an associate-data request (under a
// QVO invoke id of its own) and confirms, and the client is answered once under its own invoke id; the
// call's data then reach the CTI clients with the call's data update. A body whose ECC length runs past its
// end is dropped with a trace and answered by nobody. Both sides end with the same model.
TEST_F(CtiRequestsDuplexNodeTest, ASetCallDataRequestReachesTheSwitchAndIsAnsweredOnConfirmation) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    // The switch takes associate data (service 132), says so as its link comes up, and confirms every
    // request.
    ASSERT_NE(qtf_->Ask("services 132", "@ ok services 1"), "") << qtf_->Output();
    ASSERT_NE(qtf_->Ask("confirm on", "@ ok confirm on"), "") << qtf_->Output();
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    const std::string supported = "Peripheral 5000 supports CSTA_ASSOCIATE_DATA TPService";
    ASSERT_TRUE(Shown(*a_, supported, 1, kWaitMs)) << a_->Output();

    qtf_->Send("agent-state 5000 1001 101 0 ext=2001");
    qtf_->Send("agent-state 5000 1001 101 3 ext=2001");
    const std::string call = Script(
        "call.csta", {"5000 established call=701 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
                      csta_private_data::Established(101, 0, 0)});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 1"), "") << qtf_->Output();
    const std::string established = "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=701";
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, established, 1, 60)) << a_->Output();

    const size_t ctiFrom = cti_->LineCount();
    const Answer answer = Ask(30, 31, 0x01000500, SetCallData(0x01000500, 0));
    EXPECT_EQ(answer.Word(8), 0) << cti_->Output() << a_->Output();  // OK
    EXPECT_EQ(answer.Word(16), 0x55);                                // the echoed value
    // The switch heard it once, as an associate-data request (class 8, type 132) under a QVO invoke id that
    // it confirmed.
    int associates = 0;
    for (const std::string& body : QtfReceived(7))
        associates += body.size() > 52 && body.substr(36, 8) == "08008400" && body.substr(50, 2) == "f0";
    EXPECT_EQ(associates, 1) << qtf_->Output();
    EXPECT_NE(qtf_->WaitFor("@ confirmed 132 0xf"), "") << qtf_->Output();
    // The call's data as the CTI clients heard them with the call's data update.
    bool updated = false;
    const std::vector<std::string> lines = cti_->Lines();
    for (size_t i = ctiFrom; i < lines.size() && !updated; ++i) {
        const std::string& line = lines[i];
        updated = line.rfind("@ recv 17 24 ", 0) == 0 && line.find(HexOf("order-42")) != std::string::npos &&
                  line.find(HexOf("sold")) != std::string::npos;
    }
    EXPECT_TRUE(updated) << cti_->Output();

    // An ECC length past the body: dropped on both sides, answered by nobody.
    cti_->Send("raw 30 " + SetCallData(0x01000501, 400).Hex());
    const std::string dropped = "CTI_SET_CALL_DATA_REQ from CTIServer 1 does not read";
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, dropped, 1, 60)) << a_->Output();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_TRUE(Answers(31, 0x01000501).empty()) << cti_->Output();
    EXPECT_EQ(Answers(31, 0x01000500).size(), 1u) << cti_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

// The CTI server leaves the active state (an error answer restarts its block): the QTF is told once, by
// the side that runs, about the status of all agents (agent-status notification 21 with agent value -1, a
// CSTA private event of class 6, type 93); both sides end with the same model.
TEST_F(CtiRequestsDuplexNodeTest, ALostCTIServerTellsTheQTFAboutAllAgentsOnce) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
    ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(5001, "1001", 6001)));
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    // Notification code at byte 162 (area 2 after the peripheral id, the 18-byte header and the 140-byte
    // body), the agent value after it.
    const auto notices = [&] {
        int count = 0;
        for (const std::string& body : QtfReceived(7))
            count += body.size() >= 340 && body.substr(36, 8) == "06005d00" &&
                     body.substr(324, 8) == "15000000" && body.substr(332, 8) == "ffffffff";
        return count;
    };
    const int before = notices();
    // The error answer of the active side (A): the block goes idle and comes back active.
    const std::string active = "CTIServer 1 state set to CTI_ACTIVE";
    const int actives = Count(*a_, active);
    ASSERT_NO_FATAL_FAILURE(SendFromCti("send 3 1 1 1 5", 3));
    ASSERT_TRUE(TickUntil({a_.get()}, active, actives + 1, 30)) << a_->Output();
    TickUntil([&] { return notices() > before; }, 30);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(notices(), before + 1) << qtf_->Output() << a_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second);
    StopPair();
}

}  // namespace cti_requests_duplex_node_test_local
