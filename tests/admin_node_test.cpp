// The admin tool's requests end to end: xrb-sim, central-sim (the KQ agent and the central controller, which
// configures peripheral 5000 and, once it runs, a skill group and an agent), qtf-sim (its QTF, which offers a
// call) and qvo-tvl side A. The admin tool is XRB client 40, configured as such in the controller's
// registry; its requests go into the side's synchronised input and the answers come back in numbered chunks
// on the side's debug pipe, which the test listens on. A request from another client, or with a record too
// short for its subtype or a state file name with a directory part, is refused with a trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/admin/admin_reply.h"
#include "platform/hex_text.h"
#include "platform/machine/runtime_dir.h"
#include "qtf_duplex_node_fixture.h"
#include "transport/pipe_test_support.h"

namespace admin_node_test_local {

using namespace qtf_duplex_test;
using central_rows::AgentRow;
using central_rows::ServiceRow;
using central_rows::SkillGroupRow;

constexpr int kAdminTool = 40;
constexpr int kOtherClient = 41;

// A request record after the 8-byte sub-header: 32-bit words, then optional 16-byte texts in order.
std::string Body(const std::vector<int32_t>& words, const std::vector<std::string>& texts = {}) {
    std::vector<uint8_t> body(8, 0);
    for (int32_t word : words)
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(static_cast<uint32_t>(word) >> (8 * i)));
    for (const std::string& text : texts) {
        std::vector<uint8_t> field(16, 0);
        std::copy(text.begin(), text.end(), field.begin());
        body.insert(body.end(), field.begin(), field.end());
    }
    return platform::HexText(body.data(), body.size());
}

class AdminNodeTest : public QtfDuplexPairFixture {
  protected:
    AdminNodeTest() { settings_ = {{"AdminToolHandles", kAdminTool}}; }
    void SetUp() override {
        QtfDuplexPairFixture::SetUp();
        // The debug pipe of side A lies in its runtime directory.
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
    void Ask(int source, int subtype, const std::string& body) {
        sim_->Send("send-from " + std::to_string(source) + " " + std::to_string(kHandleA) + " 133 " +
                   std::to_string(subtype) + " " + body);
    }
    // The reply with this handle on side A's debug pipe (or `pipe`): its chunks' texts joined, once its last
    // chunk came (empty: none within the wait). Every chunk of it must be numbered in order.
    std::string Reply(uint32_t replyHandle, transport_test::PipeCollector* pipe = nullptr) {
        if (pipe == nullptr) pipe = debug_.get();
        std::string text;
        const bool done = transport_test::WaitFor([&] {
            text.clear();
            uint16_t next = 1;
            for (const std::vector<uint8_t>& frame : pipe->Messages()) {
                if (frame.size() < 16 + 8 || frame[14] != 133 || frame[15] != 13) continue;
                admin_reply::Chunk chunk;
                if (!admin_reply::ReadChunk(frame.data() + 16 + 8, frame.data() + frame.size(), &chunk) ||
                    chunk.replyHandle != replyHandle)
                    continue;
                EXPECT_EQ(chunk.chunkNumber, next);
                ++next;
                text += chunk.text;
                if (chunk.lastChunk) return true;
            }
            return false;
        });
        return done ? text : std::string();
    }

    std::unique_ptr<transport_test::PipeCollector> debug_;
};

TEST_F(AdminNodeTest, RequestsOfTheAdminToolAreAnsweredWithDumpsOfCallsAndAgents) {
    StartSideA();
    if (HasFatalFailure()) return;
    beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    const std::string call = Script(
        "call.csta", {"5000 delivered call=101 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                      "5000 established call=101 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 2"), "") << qtf_->Output();
    ASSERT_TRUE(Shown(*a_, "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=101 Call=found)",
                      1, kWaitMs))
        << a_->Output();

    // The calls of the peripheral: the pools, then the active call.
    Ask(kAdminTool, 21, Body({5000, 7, 70, 0, -1, -1, -2}));
    const std::string calls = Reply(7);
    ASSERT_NE(calls, "") << a_->Output();
    EXPECT_EQ(calls.rfind("\nQVO Current Time:   ", 0), 0u) << calls;
    EXPECT_NE(calls.find("QVO Local Time:     "), std::string::npos) << calls;
    EXPECT_NE(calls.find("\n---ACTIVE_CALL_POOL_INFO---\n     NumAvailable="), std::string::npos) << calls;
    EXPECT_NE(calls.find("\n---ACTIVE_CALLS---(1)\nCallID       Service"), std::string::npos) << calls;
    EXPECT_NE(calls.find("\n101 "), std::string::npos) << calls;
    EXPECT_NE(calls.find("\n---PENDING_CLEARED_CALLS---(0)\n"), std::string::npos) << calls;

    // One call in full, and a call the peripheral does not have.
    Ask(kAdminTool, 23, Body({5000, 8, 80, 101}));
    const std::string shown = Reply(8);
    EXPECT_NE(shown.find("\n---ACTIVE_CALL---(ID=101)\n  CallID:             101\n"), std::string::npos)
        << shown;
    Ask(kAdminTool, 23, Body({5000, 9, 90, 555}));
    EXPECT_NE(Reply(9).find("Can't find call 555 on peripheral 5000.\n"), std::string::npos);

    // The agent, by its peripheral number; its password is not part of the dump.
    Ask(kAdminTool, 30, Body({10, 100, 5000}, {"1001", ""}));
    const std::string agent = Reply(10);
    EXPECT_NE(agent.find("Agent 1001 (SkillTargetID 5001)\n"), std::string::npos) << agent;
    EXPECT_EQ(agent.find("secret"), std::string::npos) << agent;
    Ask(kAdminTool, 30, Body({11, 110, 5000}, {"1999", ""}));
    EXPECT_NE(Reply(11).find("Agent 1999 not found on peripheral 5000.\n"), std::string::npos);

    // The agent's summary line.
    // The record: peripheral, skill group, priority, handle, tag, the agent id "1001" (16 bytes), no
    // extension, then the state, logged-out and MRD filters.
    Ask(kAdminTool, 20, Body({5000, -1, -1, 17, 170, 0x31303031, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1}));
    const std::string summary = Reply(17);
    EXPECT_NE(
        summary.find(
            "\nAgentID          SkillTargetID  Extension        MRDomainID  State\n1001             5001 "),
        std::string::npos)
        << summary;

    // The skill groups of the peripheral, and the status text with the tracing levels.
    Ask(kAdminTool, 36, Body({12, 120, 5000, -1}));
    EXPECT_NE(Reply(12).find("101"), std::string::npos);
    Ask(kAdminTool, 22, Body({13, 130, 0}));
    const std::string tracing = Reply(13);
    EXPECT_NE(tracing.find("QVO Version: "), std::string::npos) << tracing;
    EXPECT_NE(tracing.find("\nPeripheralID  Side   State"), std::string::npos) << tracing;
    EXPECT_NE(tracing.find("\nQVO Current Tracing Levels\n\nQVO Trace Mask: 0x"), std::string::npos)
        << tracing;

    // Refused: another client; a record shorter than its subtype's; a state file outside its directory.
    Ask(kOtherClient, 21, Body({5000, 14, 140, 0, -1, -1, -2}));
    Ask(kAdminTool, 21, Body({5000, 15}));
    Ask(kAdminTool, 5,
        platform::HexText(reinterpret_cast<const uint8_t*>("\0\0\0\0\0\0\0\0../state.sod"), 21));
    EXPECT_TRUE(
        Shown(*a_,
              "ProcessQVOAdminMsgs - request of subtype 21 from XRB client 41, which is not a configured "
              "admin tool: refused.",
              1, kWaitMs))
        << a_->Output();
    EXPECT_TRUE(Shown(*a_,
                      "ProcessQVOAdminMsgs - request of subtype 21 of 16 bytes is shorter than its record: "
                      "refused.",
                      1, kWaitMs))
        << a_->Output();
    EXPECT_TRUE(
        Shown(*a_, "ADMIN_WRITE_STATE_FILE: the file name has a directory part: refused.", 1, kWaitMs))
        << a_->Output();
    // The refused requests got no answer.
    Ask(kAdminTool, 23, Body({5000, 16, 160, 101}));
    ASSERT_NE(Reply(16), "");
    EXPECT_EQ(Reply(14), "");
    EXPECT_EQ(Reply(15), "");
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a_->WaitExit();
}

// The member dump of an agent prints its members by their description, its password masked; the port maps
// of the configuration are listed with their details.
TEST_F(AdminNodeTest, MemberDumpsMaskSecretsAndPortMapsAreListed) {
    StartSideA();
    if (HasFatalFailure()) return;
    beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));

    // Kind 8: the agent by its peripheral number, then its skill-group entries.
    Ask(kAdminTool, 9, Body({5000, 20, 200, 8}, {"1001", "", ""}));
    const std::string agent = Reply(20);
    ASSERT_NE(agent, "") << a_->Output();
    EXPECT_NE(agent.find("Agent ("), std::string::npos) << agent;
    EXPECT_NE(agent.find("m_Password:"), std::string::npos) << agent;
    EXPECT_NE(agent.find("<masked>"), std::string::npos) << agent;
    EXPECT_EQ(agent.find("secret"), std::string::npos) << agent;
    Ask(kAdminTool, 9, Body({5000, 21, 210, 8}, {"1999", "", ""}));
    EXPECT_NE(Reply(21).find("Can't find agent 1999.\n"), std::string::npos);

    // The statistics objects come with their separate interval data: current for kinds 2, 3 and 7, daily
    // for 18, 16 and 20.
    ASSERT_NO_FATAL_FAILURE(
        Change(2, 1, ServiceRow(7001, 301), "Service 301 ID 7001 ADDED to Peripheral 5000"));
    struct Case {
        int32_t kind;
        int32_t key;
        const char* main;
        const char* data;
    } cases[] = {{2, 301, "ServicePerform (", "ServiceWZUData ("},
                 {18, 301, "ServicePerform (", "ServiceWZUData ("},
                 {3, 101, "AgentGroupPerform (", "SkillGroupWZUData ("},
                 {16, 101, "AgentGroupPerform (", "SkillGroupWZUData ("},
                 {7, 0, "Peripheral (", "PeripheralWZUData ("},
                 {20, 0, "Peripheral (", "PeripheralWZUData ("}};
    uint32_t handle = 60;
    for (const Case& c : cases) {
        Ask(kAdminTool, 9, Body({5000, static_cast<int32_t>(handle), 600, c.kind, c.key, 0, 0, 0, -1, 0}));
        const std::string dump = Reply(handle++);
        const size_t main = dump.find(c.main);
        EXPECT_NE(main, std::string::npos) << c.kind << "\n" << dump.substr(0, 300);
        EXPECT_NE(dump.find(c.data, main == std::string::npos ? 0 : main), std::string::npos)
            << c.kind << "\n"
            << dump.substr(0, 300);
        // The interval data is printed as its own object, not as the statistics manager.
        EXPECT_EQ(dump.find("PeripheralPerform ("), std::string::npos) << c.kind;
    }

    // An inter-peripheral port map of the configuration: VRU trunk 900 with ACD trunk 33.
    const size_t from = central_->LineCount();
    central_->Send("unsolicited 23 1 1 " + Row().I32(900).U16(0).U16(0).I32(33).I32(-1).Str("").Hex());
    ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
    std::string maps;
    for (uint32_t handle = 30; handle < 50 && maps.find("\n900 ") == std::string::npos; ++handle) {
        ASSERT_TRUE(Tick());
        Ask(kAdminTool, 51, Body({static_cast<int32_t>(handle), 300, 1}));
        maps = Reply(handle);
    }
    EXPECT_NE(maps.find("\nVRUTrunk  ACDTrunk  ACDPeriph  ACDPort"), std::string::npos) << maps;
    EXPECT_NE(maps.find("\n900       33        -1         -                -1         -1         ---\n"),
              std::string::npos)
        << maps;
    EXPECT_NE(maps.find("ACDDevice"), std::string::npos) << maps;
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a_->WaitExit();
}

// The process status table is part of the model: side B receives it with the state, both sides name the
// self reports of the pair alike, and their model checksums agree after the reports of both sides.
TEST_F(AdminNodeTest, TheProcessStatusTableTravelsAndBothSidesKeepItAlike) {
    StartPair();
    if (HasFatalFailure()) return;
    platform::SetRuntimeDir(machineB_.Path());
    auto debugB = std::make_unique<transport_test::PipeCollector>(std::string(kBase) + "\\QVODebugInput");
    platform::SetRuntimeDir(machineA_.Path());
    KeepQtfAlive();
    // Two rounds of the 30-second self reports of both sides.
    for (int i = 0; i < 65; ++i) ASSERT_TRUE(Tick());
    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    Ask(kAdminTool, 22, Body({50, 500, 0}));
    const std::string statusA = Reply(50);
    const std::string statusB = Reply(50, debugB.get());
    for (const std::string* status : {&statusA, &statusB}) {
        EXPECT_NE(status->find("\nA qvo "), std::string::npos) << *status;
        EXPECT_NE(status->find("\nB qvo "), std::string::npos) << *status;
    }
    EXPECT_EQ(Count(*b_, "XRB client status message for unknown client"), 0) << b_->Output();
    debugB.reset();
    StopPair();
}

}  // namespace admin_node_test_local
