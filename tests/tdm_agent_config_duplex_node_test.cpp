// The central controller's agent configuration on a running qvo-tdm duplex pair: xrb-sim, central-sim (the
// KQ agent and the central controller, which configures peripheral 5000, an ATT ACD of client type 12),
// qtf-sim (its QTF "qtf1"), cti-sim (the CTI server "tlqsrv") and qvo-tdm sides A and B. Once the pair runs,
// central-sim sends a voice skill group and an agent configured for it, renames the agent and deletes it.
// The QTF receives the TDM agent entry (0 in place of the two configuration values at bytes 28-31), the CTI
// server the plain agent record (no configuration values, no attribute list after the MRD pairs), and both
// sides end with the same model checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace tdm_agent_config_duplex_node_test_local {

using namespace qtf_duplex_test;
using qtf_node_peers::kCtiHandle;

constexpr int kClientType = 12;

// A little-endian int32 of a hex body at a byte offset (0x7fffffff past its end).
int32_t Word(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

using central_rows::AgentRow;
using central_rows::SkillGroupRow;

class TdmAgentConfigDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = kClientType;
        ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(kClientType));
    }
    std::string CtiRecord() const { return node_.Path() + "/cti.rec"; }
    // The bodies of the configuration updates (class 17, type 5, incremental flag 1 at byte 16) the CTI
    // server received, in order; the sections of a whole download (flag 0) are left out.
    std::vector<std::string> CtiConfigUpdates() const {
        std::vector<std::string> out;
        std::ifstream in(CtiRecord());
        for (std::string line; std::getline(in, line);) {
            int messageClass = 0, type = 0, source = 0, length = 0;
            char flags[16] = {};
            static char body[20000];
            body[0] = 0;
            if (std::sscanf(line.c_str(), "recv %d %d %d %15s %d %19999s", &messageClass, &type, &source,
                            flags, &length, body) < 5 ||
                messageClass != 17 || type != 5)
                continue;
            if (std::string(body).substr(32, 8) == "00000000") continue;
            out.push_back(body);
        }
        return out;
    }
    // An unsolicited section from central-sim, then ticks until both sides traced `text`.
    void Change(int table, int operation, const Row& row, const std::string& text) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + std::to_string(table) + " " + std::to_string(operation) + " 1 " +
                       row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, text, 1, 20)) << a_->Output() << "----\n" << b_->Output();
    }
    // The first configuration message after the first `from` ones of an entry kind with the action and
    // holding `hex` (ticking until one arrives, at most 20 ticks) → its body, empty when none came.
    std::string NextQtfEntry(int kind, size_t from, int32_t action, const std::string& hex) {
        std::string found;
        TicksUntilCount(
            [&] {
                const std::vector<std::string> all = QtfReceived(8);
                for (size_t i = from; i < all.size() && found.empty(); ++i)
                    if (Word(all[i], 8) == kind && Word(all[i], 4) == action &&
                        all[i].find(hex) != std::string::npos)
                        found = all[i];
                return std::vector<std::string>(found.empty() ? 0 : 1);
            },
            1);
        return found;
    }
    // Ticks until `count` messages are in `read`'s answer (at most 20 ticks).
    template <class Read>
    bool TicksUntilCount(Read read, size_t count) {
        for (int i = 0; i < 20; ++i) {
            if (read().size() >= count) return true;
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return read().size() >= count;
    }
};

TEST_F(TdmAgentConfigDuplexNodeTest, AgentRowsConfigureTheTdmAgentTableAndReachTheQtfAndTheCtiServer) {
    a_ = StartSide(machineA_, kHandleA, "A", kCtiHandle);
    ASSERT_NE(a_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "QVOInput: initialised with a fresh model", 1, 100)) << a_->Output();
    ASSERT_TRUE(TickUntil({cti_.get()}, "@ sent 2 ", 1, 30)) << a_->Output() << "----\n" << cti_->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a_.get()}, "QVOInput: configuration complete", 1, 20)) << a_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40))
        << a_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "CTI server 1 active", 1, 40)) << a_->Output() << cti_->Output();
    b_ = StartSide(machineB_, kHandleB, "B", kCtiHandle);
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QVOInput: initialised with a received model", 1, 100)) << b_->Output();
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    const size_t ctiBefore = CtiConfigUpdates().size();

    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));

    // An agent configured for the voice skill group: the QTF's kind-3 entry with 0 at bytes 28-31.
    size_t from = QtfReceived(8).size();
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    std::string entry = NextQtfEntry(3, from, 1, "040031303031");  // "1001"
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(Word(entry, 16), 5001);
    EXPECT_EQ(Word(entry, 16 + 8), 1);  // one voice skill group
    EXPECT_EQ(Word(entry, 16 + 28), 0);
    EXPECT_EQ(Word(entry, entry.size() / 2 - 4), 6001);

    // Renamed: a new agent of number 1002 takes the configuration; the QTF hears the update.
    from = QtfReceived(8).size();
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 3, AgentRow(5001, "1002", 6001), "Agent 1002 UPDATED for Peripheral 5000"));
    entry = NextQtfEntry(3, from, 1, "040031303032");  // "1002"
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(Word(entry, 16), 5001);

    // Deleted, logged out: gone, the QTF hears a removal.
    from = QtfReceived(8).size();
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 2, AgentRow(5001, "1002", 6001), "Agent 1002 REMOVED from Peripheral 5000 configuration."));
    EXPECT_NE(NextQtfEntry(3, from, 2, "040031303032"), "") << qtf_->Output();

    // The CTI server: item 6 add, then item 5 add, update and delete; each agent record carries 0 in place
    // of the configuration values and the attribute-list count (entry bytes 40-47, after the 20-byte
    // header) and ends with its voice MRD pair (MRD 1, LOGOUT), where the common record would go on with
    // the row's attribute (service) list.
    ASSERT_TRUE(TicksUntilCount([&] { return CtiConfigUpdates(); }, ctiBefore + 4)) << cti_->Output();
    const std::vector<std::string> updates = CtiConfigUpdates();
    ASSERT_EQ(updates.size(), ctiBefore + 4) << cti_->Output();
    const std::pair<int32_t, int32_t> kindsAndItems[] = {{1, 6}, {1, 5}, {3, 5}, {2, 5}};
    for (size_t i = 0; i < std::size(kindsAndItems); ++i) {
        const std::string& body = updates[ctiBefore + i];
        EXPECT_EQ(Word(body, 4), kindsAndItems[i].first) << i << " " << body;
        EXPECT_EQ(Word(body, 8), kindsAndItems[i].second) << i << " " << body;
        if (kindsAndItems[i].second != 5) continue;
        EXPECT_EQ(Word(body, 20 + 40), 0) << i << " " << body;
        EXPECT_EQ(Word(body, 20 + 44), 0) << i << " " << body;
    }
    const std::string& added = updates[ctiBefore + 1];
    ASSERT_GE(added.size(), 16u);
    EXPECT_EQ(added.substr(added.size() - 16), "0100000001000000") << added;

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace tdm_agent_config_duplex_node_test_local
