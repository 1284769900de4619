// The KVQ task messages end to end on a duplex pair: cti-sim (the CTI server "tlqsrv") sends task messages
// for peripheral 5000, whose agent 4001 (number 1001, skill group 6001) is configured by central-sim. Each
// refusal reaches the CTI server once from the pair as KVQ_FAILURE_RESP with the message's type, invoke ids,
// session id and status: an unknown agent (2), an MRD the agent has no entry in (3), an MRD the agent is
// logged out of (6), a task that does not exist (18) and an end for no task (19). Both sides end with the
// same model.
// Once qtf-sim has logged the agent in and made it ready, a task offered, started, paused, resumed, wrapped
// up and ended through cti-sim's messages is told to the CTI server with the task events of each step
// (created and offer, then a data update before start, pause, resume, wrap-up and end); the ended task's
// termination record reaches central-sim once on the TCD stream of peripheral 5000 (its PD service granted),
// and both sides end with the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "central_rows.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"

namespace kvq_task_duplex_node_test_local {

using namespace qtf_duplex_test;

class KVQTaskDuplexNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30));
        // A loaded machine may take many ticks to carry a message: the QTF's heartbeat keeps it in service.
        beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        ASSERT_NO_FATAL_FAILURE(Section(1, central_rows::AgentRow(4001, "1001", 6001)));
    }
    // A task message of agent `agent` in `mrd` for task 150001.`key`.0, invoke id 700 + its type.
    static KVQMsg Task(int32_t type, int32_t agent, int32_t mrd, int32_t key) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 700 + type);
        m.SetInt(KVQField::ClientInvokeID, 800 + type);
        m.SetInt(KVQField::MRDID, mrd);
        m.SetInt(KVQField::HZXAgentID, agent);
        m.SetTaskID(KVQField::TaskID, KVQTaskID{150001, key, 0});
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, -1);
        m.SetInt(KVQField::SessionID, 31);
        m.SetUniqueInstanceID("desk-1");
        return m;
    }
    // Sends the message from CTI server 1.
    void Send(const KVQMsg& m) {
        std::vector<uint8_t> body(4 + static_cast<size_t>(m.GetLength()), 0);
        body[0] = 1;
        m.Serialize(body.data() + 4);
        const std::string line =
            "raw " + std::to_string(m.GetMsgType()) + " " + platform::HexText(body.data(), body.size());
        ASSERT_NE(cti_->Ask(line, "@ sent " + std::to_string(m.GetMsgType()) + " "), "") << cti_->Output();
    }
    // The KVQ_FAILURE_RESP bodies the CTI server received, decoded.
    std::vector<KVQMsg> Failures() const {
        std::vector<KVQMsg> out;
        for (const std::string& line : cti_->Lines()) {
            if (line.rfind("@ recv 17 85 ", 0) != 0) continue;
            const std::string hex = line.substr(line.rfind(' ') + 1);
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            KVQMsg m(KVQ_FAILURE_RESP);
            if (bytes.size() >= 4 && m.Read(bytes.data() + 4, bytes.data() + bytes.size(), nullptr))
                out.push_back(m);
        }
        return out;
    }
    // The class-17 message types the CTI server received from `from` (a line count) on, task events only.
    std::vector<int> TaskEvents(size_t from) const {
        std::vector<int> types;
        const std::vector<std::string> lines = cti_->Lines();
        for (size_t i = from; i < lines.size(); ++i) {
            int type = 0;
            if (std::sscanf(lines[i].c_str(), "@ recv 17 %d ", &type) == 1 && type >= 89 && type <= 97)
                types.push_back(type);
        }
        return types;
    }
    // Sends the message and ticks until the CTI server heard one more failure → its status, -1 for none.
    int32_t Refusal(const KVQMsg& m) {
        const size_t before = Failures().size();
        Send(m);
        for (int i = 0; i < 100 && Failures().size() <= before; ++i) {
            if (!Tick()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::vector<KVQMsg> failures = Failures();
        if (failures.size() != before + 1) {
            ADD_FAILURE() << "failures " << failures.size() << " after " << before << "\n" << cti_->Output();
            return -1;
        }
        const KVQMsg& answer = failures.back();
        EXPECT_EQ(answer.GetInt(KVQField::Type), m.GetMsgType());
        EXPECT_EQ(answer.GetInt(KVQField::InvokeID), 700 + m.GetMsgType());
        EXPECT_EQ(answer.GetInt(KVQField::ClientInvokeID), 800 + m.GetMsgType());
        EXPECT_EQ(answer.GetInt(KVQField::SessionID), 31);
        EXPECT_EQ(answer.GetUniqueInstanceID(), "desk-1");
        return answer.GetInt(KVQField::Status);
    }
};

TEST_F(KVQTaskDuplexNodeTest, RefusedTaskMessagesAreAnsweredWithTheirStatusesOnceFromThePair) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    EXPECT_EQ(Refusal(Task(KVQ_OFFER_TASK_IND, 4999, 5, 1)), 2);
    EXPECT_EQ(Refusal(Task(KVQ_START_TASK_IND, 4001, 5, 1)), 3);
    EXPECT_EQ(Refusal(Task(KVQ_OFFER_TASK_IND, 4001, 1, 1)), 6);
    EXPECT_EQ(Refusal(Task(KVQ_PAUSE_TASK_IND, 4001, 1, 1)), 18);
    EXPECT_EQ(Refusal(Task(KVQ_END_TASK_IND, 4001, 1, 1)), 19);
    // A message that does not read is dropped without an answer.
    const size_t before = Failures().size();
    ASSERT_NE(cti_->Ask("raw 64 0100000007", "@ sent 64 "), "");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(Failures().size(), before);

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

TEST_F(KVQTaskDuplexNodeTest, ATaskRunsFromOfferToEndOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(Grant({a_.get(), b_.get()}));
    // The QTF logs agent 1001 in to skill group 101 and makes it ready.
    for (const std::string step : {"agent-state 5000 1001 101 0", "agent-state 5000 1001 101 3"}) {
        const size_t lines = central_->LineCount();
        qtf_->Send(step);
        for (int i = 0; i < 50 && central_->LineCount() == lines; ++i) ASSERT_TRUE(Tick());
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    const size_t from = cti_->LineCount();
    const std::vector<std::pair<int32_t, std::vector<int>>> steps = {
        {KVQ_OFFER_TASK_IND, {89, 92}},  {KVQ_START_TASK_IND, {91, 93}},  {KVQ_PAUSE_TASK_IND, {91, 94}},
        {KVQ_RESUME_TASK_IND, {91, 95}}, {KVQ_WRAPUP_TASK_IND, {91, 96}}, {KVQ_END_TASK_IND, {91, 97}}};
    std::vector<int> expected;
    for (const auto& [type, events] : steps) {
        KVQMsg message = Task(type, 4001, 1, 5);
        if (type == KVQ_END_TASK_IND) {
            message.SetInt(KVQField::HZXDisposition, 13);
            message.SetText(KVQField::WrapupData, "done");
        }
        ASSERT_NO_FATAL_FAILURE(Send(message));
        expected.insert(expected.end(), events.begin(), events.end());
        for (int i = 0; i < 100 && TaskEvents(from).size() < expected.size(); ++i) {
            ASSERT_TRUE(Tick());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(TaskEvents(from), expected) << type << "\n" << cti_->Output() << a_->Output();
    }
    EXPECT_TRUE(Failures().empty()) << cti_->Output();

    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", 1, 20)) << central_->Output() << a_->Output();
    const std::vector<std::string> tcd = Received(17);
    ASSERT_EQ(tcd.size(), 1u) << central_->Output();
    using reporting_node_support::Word;
    constexpr size_t kRecord = 16;  // after the sub-header and the message header
    const std::string& record = tcd[0];
    EXPECT_EQ(Word(record, kRecord), 150001) << record;  // the task id
    EXPECT_EQ(Word(record, kRecord + 4), 5) << record;
    EXPECT_EQ(Word(record, kRecord + 120), 0) << record;
    EXPECT_EQ(Word(record, kRecord + 8), -1) << record;  // no call
    EXPECT_EQ(record.substr(2 * (kRecord + 12), 4), "190d")
        << record;                                          // routed by the router, disposition 13
    EXPECT_EQ(Word(record, kRecord + 88), 4001) << record;  // the agent
    EXPECT_EQ(Word(record, kRecord + 116), 1) << record;    // handled
    EXPECT_EQ(Word(record, kRecord + 148), 1) << record;    // the MRD
    EXPECT_EQ(Word(record, kRecord + 260), -1) << record;
    // The wrap-up data is the fifteenth text, after fourteen empty ones.
    EXPECT_EQ(record.substr(2 * (kRecord + 280 + 14 * 4), 16), "0400646f6e650000") << record;

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

}  // namespace kvq_task_duplex_node_test_local
