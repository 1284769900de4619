// The admin tool's requests to qvo-tdm: central-sim configures peripheral 5000 (an ATT ACD, client type 12)
// with skill group 6007 (number 7) and its priority-1 sub-group 6107. The requests that name one skill group
// name its priority too: the skill-group dump and the object dump find the sub-group by number and priority,
// and the texts of a missing one name the priority. The call-type list is answered on this KQ, and the
// terminal dump and the pre-call delay of the other build are unknown subtypes. The admin tool is XRB client
// 40; the answers come back in numbered chunks on side A's debug pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/admin/admin_reply.h"
#include "platform/hex_text.h"
#include "platform/machine/runtime_dir.h"
#include "qtf_duplex_node_fixture.h"
#include "transport/pipe_test_support.h"

namespace tdm_admin_node_test_local {

using namespace qtf_duplex_test;
using central_rows::SkillGroupRow;

constexpr int kAdminTool = 40;
constexpr int kClientType = 12;

// A request record after the 8-byte sub-header: 32-bit words in order (an empty 16-byte text is four 0s).
std::string Body(const std::vector<int32_t>& words) {
    std::vector<uint8_t> body(8, 0);
    for (int32_t word : words)
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(static_cast<uint32_t>(word) >> (8 * i)));
    return platform::HexText(body.data(), body.size());
}

// Whether a reply (after its two time lines) ends with `text`.
bool EndsWith(const std::string& reply, const std::string& text) {
    return reply.size() >= text.size() && reply.compare(reply.size() - text.size(), text.size(), text) == 0;
}

class TdmAdminNodeTest : public QtfDuplexPairFixture {
  protected:
    TdmAdminNodeTest() {
        settings_ = {{"AdminToolHandles", kAdminTool}};
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kClientType;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  kClientType, &sim_, &central_, &qtf_));
        platform::SetRuntimeDir(machineA_.Path());
        debug_ = std::make_unique<transport_test::PipeCollector>(std::string(kBase) + "\\QVODebugInput");
    }
    void TearDown() override {
        debug_.reset();
        platform::SetRuntimeDir("");
        QtfDuplexPairFixture::TearDown();
    }
    void Change(int table, int operation, const Row& row, const std::string& text) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + std::to_string(table) + " " + std::to_string(operation) + " 1 " +
                       row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get()}, text, 1, 20)) << a_->Output();
    }
    void Ask(int subtype, const std::string& body) {
        sim_->Send("send-from " + std::to_string(kAdminTool) + " " + std::to_string(kHandleA) + " 133 " +
                   std::to_string(subtype) + " " + body);
    }
    // The reply with this handle on side A's debug pipe: its chunks' texts joined once its last chunk came
    // (empty: none within the wait).
    std::string Reply(uint32_t replyHandle) {
        std::string text;
        const bool done = transport_test::WaitFor([&] {
            text.clear();
            for (const std::vector<uint8_t>& frame : debug_->Messages()) {
                if (frame.size() < 16 + 8 || frame[14] != 133 || frame[15] != 13) continue;
                admin_reply::Chunk chunk;
                if (!admin_reply::ReadChunk(frame.data() + 16 + 8, frame.data() + frame.size(), &chunk) ||
                    chunk.replyHandle != replyHandle)
                    continue;
                text += chunk.text;
                if (chunk.lastChunk) return true;
            }
            return false;
        });
        return done ? text : std::string();
    }

    std::unique_ptr<transport_test::PipeCollector> debug_;
};

TEST_F(TdmAdminNodeTest, SkillGroupsAreNamedByNumberAndPriority) {
    StartSideA();
    if (HasFatalFailure()) return;
    beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6007, 7), "AgentGroup 7 ID 6007 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(Change(5, 1, SkillGroupRow(6107, 7, 1, 6007),
                                   "AgentGroup 7 ID 6107 Priority 1 ADDED to Peripheral 5000"));

    // Subtype 50 (handle, tag, peripheral, number, priority): priority 1 is the sub-group, 0 the base group.
    Ask(50, Body({1, 10, 5000, 7, 1}));
    EXPECT_NE(Reply(1).find("SkillTargetID=6107 PeripheralNumber="), std::string::npos) << a_->Output();
    Ask(50, Body({2, 20, 5000, 7, 0}));
    EXPECT_NE(Reply(2).find("SkillTargetID=6007 PeripheralNumber=7 "), std::string::npos) << a_->Output();
    Ask(50, Body({3, 30, 5000, 7, 3}));
    EXPECT_TRUE(EndsWith(Reply(3), "AgentGroup 7 (Pri 3) not found on peripheral 5000.\n\n")) << a_->Output();

    // Subtype 9 (peripheral, handle, tag, kind, number, -, key kind, priority, MRD, instance): with key kind
    // 4 the number and the priority make the key; with another key kind the number is the key as it stands.
    Ask(9, Body({5000, 4, 40, 3, 7, 0, 4, 1, -1, 0}));
    const std::string dumped = Reply(4);
    ASSERT_NE(dumped, "") << a_->Output();
    EXPECT_EQ(dumped.find("Can't find"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("6107"), std::string::npos) << dumped;
    Ask(9, Body({5000, 5, 50, 3, 7, 0, 4, 5, -1, 0}));
    EXPECT_TRUE(EndsWith(Reply(5), "Can't find skill group 7 (0x5000007) priority 5.\n")) << a_->Output();
    Ask(9, Body({5000, 6, 60, 16, 0x05000007, 0, 0, 9, -1, 0}));
    EXPECT_TRUE(EndsWith(Reply(6), "Can't find skill group 83886087 (0x5000007) priority 0.\n"))
        << a_->Output();

    // Subtypes 15 (handle, tag, peripheral, agent id, number, priority, on) and 24 (handle, tag, peripheral,
    // number, priority, value): the texts of a skill group that is missing at that priority.
    Ask(15, Body({7, 70, 5000, 0, 0, 0, 0, 7, 2, 1}));
    EXPECT_TRUE(
        EndsWith(Reply(7), "Can't find skill group 7 priority 2 on Peripheral 5000 to control tracing.\n"))
        << a_->Output();
    Ask(24, Body({8, 80, 5000, 7, 3, 1}));
    EXPECT_TRUE(EndsWith(Reply(8), "Can't find SkillGroup 7 priority 3 on Peripheral 5000.\n"))
        << a_->Output();

    // The call types are listed on this KQ.
    Ask(66, Body({9, 90}));
    const std::string types = Reply(9);
    ASSERT_NE(types, "") << a_->Output();
    EXPECT_EQ(types.find("Only NTVL System KQ supports this command."), std::string::npos) << types;

    // The terminal dump is an unknown subtype here: no answer.
    Ask(74, Body({5000, 10, 100}));
    EXPECT_TRUE(Shown(*a_, "Admin message of class 133 with unknown subtype 74: dropped.", 1, kWaitMs))
        << a_->Output();
    Ask(50, Body({11, 110, 5000, 7, 0}));
    ASSERT_NE(Reply(11), "");
    EXPECT_EQ(Reply(10), "");
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a_->WaitExit();
}

}  // namespace tdm_admin_node_test_local
