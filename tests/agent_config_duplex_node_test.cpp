// Agent and skill-group configuration on a running duplex pair, end to end: xrb-sim, central-sim (the KQ
// agent and the central controller, which configures peripheral 5000 of client type 30), qtf-sim (its QTF
// "qtf1"), cti-sim (the CTI server "tlqsrv") and qvo-tvl sides A and B. Once the pair runs, central-sim sends
// unsolicited changes: a voice skill group, an agent configured for it, the agent renamed, the agent and
// the skill group deleted. The QTF receives one configuration message per change (kind 5 for the skill
// group, kind 3 for the agent), the CTI server one configuration update (item 6, item 5), and both sides
// end with the same model checksum. The central controller's agent-attribute skill-group assignments reach
// the same peers once the peripheral's assignment timer applies them. A skill group, an agent and the voice
// MRD configured before the QTF comes up reach it in its whole configuration download, and again in the
// download after its link restarts (in qvo-tvl and qvo-tdm).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace agent_config_duplex_node_test_local {

using namespace qtf_duplex_test;
using qtf_node_peers::kCtiHandle;

// A little-endian int32 of a hex body at a byte offset (0x7fffffff past its end).
int32_t Word(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

using central_rows::SkillGroupRow;

using central_rows::AgentRow;

class AgentConfigDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    std::unique_ptr<ChildProcess> StartSideWithCti(const platform::TempDir& machine, int handle,
                                                   const char* side) {
        return StartSide(machine, handle, side, kCtiHandle);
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
    // The first configuration message after the first `from` ones of an entry kind with the action (-1: any),
    // with at least one entry and holding `hex` (ticking until one arrives, at most 60 ticks) → its body,
    // empty when none came. (A QTF link that restarts meanwhile gets the whole configuration again: its
    // messages of a kind without entries are passed over.)
    std::string NextQtfEntry(int kind, size_t from, int32_t action, const std::string& hex) {
        std::string found;
        TicksUntilCount(
            [&] {
                const std::vector<std::string> all = QtfReceived(8);
                for (size_t i = from; i < all.size() && found.empty(); ++i)
                    if (Word(all[i], 8) == kind && (action < 0 || Word(all[i], 4) == action) &&
                        Word(all[i], 12) > 0 && all[i].find(hex) != std::string::npos)
                        found = all[i];
                return std::vector<std::string>(found.empty() ? 0 : 1);
            },
            1);
        return found;
    }
    // The place of the first configuration update after the first `from` ones of an update kind and item
    // (ticking until one arrives, at most 60 ticks), or none (npos). Updates of earlier changes that are
    // still on their way come before it.
    size_t NextCtiUpdate(size_t from, int32_t kind, int32_t item) {
        size_t found = std::string::npos;
        TicksUntilCount(
            [&] {
                const std::vector<std::string> all = CtiConfigUpdates();
                for (size_t i = from; i < all.size() && found == std::string::npos; ++i)
                    if (Word(all[i], 4) == kind && Word(all[i], 8) == item) found = i;
                return std::vector<std::string>(found == std::string::npos ? 0 : 1);
            },
            1);
        return found;
    }
    // Ticks until `count` messages are in `read`'s answer (at most 60 ticks: a loaded machine can take
    // seconds to carry a change to the peers).
    template <class Read>
    bool TicksUntilCount(Read read, size_t count) {
        for (int i = 0; i < 60; ++i) {
            if (read().size() >= count) return true;
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return read().size() >= count;
    }
};

TEST_F(AgentConfigDuplexNodeTest, AgentsAndSkillGroupsAddedRenamedAndDeletedReachTheQtfAndTheCtiServer) {
    a_ = StartSideWithCti(machineA_, kHandleA, "A");
    ASSERT_NE(a_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "QVOInput: initialised with a fresh model", 1, 100)) << a_->Output();
    ASSERT_TRUE(TickUntil({cti_.get()}, "@ sent 2 ", 1, 30)) << a_->Output() << "----\n" << cti_->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a_.get()}, "QVOInput: configuration complete", 1, 20)) << a_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40))
        << a_->Output();
    ASSERT_TRUE(TickUntil({a_.get()}, "CTI server 1 active", 1, 40)) << a_->Output() << cti_->Output();
    b_ = StartSideWithCti(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QVOInput: initialised with a received model", 1, 100)) << b_->Output();
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    const size_t ctiBefore = CtiConfigUpdates().size();

    // A voice skill group: the QTF hears kind 5 (set), the CTI server item 6 (add).
    size_t from = QtfReceived(8).size();
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    std::string entry = NextQtfEntry(5, from, 1, "");
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(Word(entry, 0), 5000);
    EXPECT_EQ(Word(entry, 16), 6001);
    EXPECT_EQ(Word(entry, 20), 101);

    // An agent configured for it: kind 3 with the voice skill group, item 5.
    from = QtfReceived(8).size();
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    entry = NextQtfEntry(3, from, 1, "040031303031");  // "1001"
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(Word(entry, 16), 5001);
    EXPECT_EQ(Word(entry, 24), 1);  // one voice skill group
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

    from = QtfReceived(8).size();
    ASSERT_NO_FATAL_FAILURE(Change(5, 2, SkillGroupRow(6001, 101),
                                   "AgentGroup 101 ID 6001 Priority 0 REMOVED from Peripheral 5000"));
    EXPECT_NE(NextQtfEntry(5, from, 2, ""), "") << qtf_->Output();

    // The CTI server: one update per change, in order: item 6 add, item 5 add, update and delete, item 6
    // delete (after the 20-byte header's CTI number, update kind and item).
    ASSERT_TRUE(TicksUntilCount([&] { return CtiConfigUpdates(); }, ctiBefore + 5)) << cti_->Output();
    const std::vector<std::string> updates = CtiConfigUpdates();
    ASSERT_EQ(updates.size(), ctiBefore + 5) << cti_->Output();
    const std::pair<int32_t, int32_t> kindsAndItems[] = {{1, 6}, {1, 5}, {3, 5}, {2, 5}, {2, 6}};
    for (size_t i = 0; i < std::size(kindsAndItems); ++i) {
        const std::string& body = updates[ctiBefore + i];
        EXPECT_EQ(Word(body, 4), kindsAndItems[i].first) << i << " " << body;
        EXPECT_EQ(Word(body, 8), kindsAndItems[i].second) << i << " " << body;
    }

    // Both sides applied every change alike.
    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The central controller's agent-attribute skill-group assignments (PD type 53) on the running pair: a
// voice agent given a second voice skill group by an indication of two records (the second names an agent
// the peripheral does not have) waits in the peripheral's queue until the assignment timer applies it; the
// QTF then hears the agent's update with both skill groups, the CTI server the agent's item-5 update. A
// body that does not hold the records it counts is dropped by both sides, and both keep one checksum.
TEST_F(AgentConfigDuplexNodeTest, AttributeSkillGroupAssignmentsReachTheQtfAndTheCtiServer) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());

    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6002, 102), "AgentGroup 102 ID 6002 Priority 0 ADDED to Peripheral 5000"));
    size_t from = QtfReceived(8).size();
    size_t ctiBefore = CtiConfigUpdates().size();
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    ASSERT_NE(NextQtfEntry(3, from, 1, "040031303031"), "") << qtf_->Output();  // "1001"
    // The agent's add (item 5) reaches the CTI server after the skill groups' adds, which may still be on
    // their way: the updates counted from here are those after it.
    const size_t agentAdded = NextCtiUpdate(ctiBefore, 1, 5);
    ASSERT_NE(agentAdded, std::string::npos) << cti_->Output();
    from = QtfReceived(8).size();
    ctiBefore = agentAdded + 1;

    // Controller 7, two records: agent 5001 of peripheral 5000 takes 6002 in MRD 1; agent 5009 is unknown.
    const std::string indication =
        "07000000"
        "02000000"
        "89130000"
        "8813"
        "0100"
        "01000000"
        "01000000"
        "72170000" +
        std::string(80, '0') +
        "91130000"
        "8813"
        "0100"
        "00000000"
        "01000000";
    ASSERT_NE(central_->Ask("pd 53 " + indication, "@ ok pd 53"), "") << central_->Output();
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "QueueProcessAgentAttributeSGAssignmentInd:NumRecords 2", 1, 20))
        << a_->Output() << "----\n"
        << b_->Output();
    ASSERT_TRUE(TickUntil(
        {a_.get(), b_.get()},
        "ProcessAgentAttributeSGAssignment: agent find for AgentSkillTargetID 5001, numSGGrp 1", 1, 30))
        << a_->Output() << "----\n"
        << b_->Output();
    EXPECT_TRUE(TickUntil({a_.get(), b_.get()},
                          "ProcessAgentAttributeSGAssignment: No agent found for AgentSkillTargetID 5009", 1,
                          5));

    // The QTF: the agent's update (kind 3) now with two voice skill groups, 6001 and 6002.
    const std::string entry = NextQtfEntry(3, from, -1, "72170000");  // 6002
    ASSERT_NE(entry, "") << qtf_->Output();
    EXPECT_EQ(Word(entry, 16), 5001);
    EXPECT_EQ(Word(entry, 24), 2);
    EXPECT_NE(entry.find("71170000"), std::string::npos) << entry;  // 6001
    EXPECT_NE(entry.find("72170000"), std::string::npos) << entry;  // 6002
    // The CTI server: the agent's update (item 5).
    ASSERT_TRUE(TicksUntilCount([&] { return CtiConfigUpdates(); }, ctiBefore + 1)) << cti_->Output();
    const std::string update = CtiConfigUpdates()[ctiBefore];
    EXPECT_EQ(Word(update, 4), 3) << update;
    EXPECT_EQ(Word(update, 8), 5) << update;

    // A body that counts more records than it holds: dropped by both sides.
    ASSERT_NE(central_->Ask("pd 53 0700000009000000" + std::string(32, '0'), "@ ok pd 53"), "")
        << central_->Output();
    EXPECT_TRUE(TickUntil({a_.get(), b_.get()}, "does not hold the records it counts: dropped", 1, 20))
        << a_->Output() << "----\n"
        << b_->Output();

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// A peripheral deleted by the central controller takes its agents with it: the CTI server hears one
// agent-removed indication (class 17, type 15) for the peripheral without an agent number, after the
// agent's own add, and both sides end with the same checksum.
TEST_F(AgentConfigDuplexNodeTest, ADeletedPeripheralRemovesItsAgentsAtTheCtiServer) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    ASSERT_NO_FATAL_FAILURE(
        Change(5, 1, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    const size_t ctiBefore = CtiConfigUpdates().size();
    ASSERT_NO_FATAL_FAILURE(
        Change(1, 1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    ASSERT_NE(NextCtiUpdate(ctiBefore, 1, 5), std::string::npos) << cti_->Output();
    const size_t from = cti_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Change(10, 2, central_rows::PeripheralRow(5000, 30, "PR1"),
                                   "Peripheral 5000 (PR1, client type 30) REMOVED in KQ configuration."));
    const std::string removed = cti_->WaitFor("@ recv 17 15 ", nullptr, from);
    ASSERT_NE(removed, "") << cti_->Output();
    // The header's second word is the peripheral; the agent number is the empty floating string.
    EXPECT_EQ(removed.substr(removed.size() - 16), "8813000000000000") << removed;

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

// The QTF's whole configuration download on a running side: central-sim's download configures the voice
// MRD, a voice skill group and an agent configured for it before side A brings its QTF up. The first
// whole download carries the skill group (kind 5), the agent with its voice skill group (kind 3) and the
// MRD (kind 22); the QTF then falls silent, the link restarts, and the new whole download carries them
// again. The same in the TDM form, whose agent configuration files its agents in the same tables.
class WholeDownloadNodeTest : public QtfDuplexPairFixture {
  protected:
    void Configure() {
        for (const auto& [table, row] :
             std::vector<std::pair<int, Row>>{{27, central_rows::MediaClassRow(1, 3600, 30, -1)},
                                              {28, central_rows::MediaRoutingDomainRow(1, 1, "voice")},
                                              {5, SkillGroupRow(6001, 101)},
                                              {1, AgentRow(5001, "1001", 6001)}}) {
            const size_t from = central_->LineCount();
            central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
            ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
        }
    }
    // The first configuration message of `kind` after the first `from` ones (empty: none).
    std::string KindAfter(size_t from, int kind) const {
        const std::vector<std::string> all = QtfReceived(8);
        for (size_t i = from; i < all.size(); ++i)
            if (Word(all[i], 8) == kind) return all[i];
        return "";
    }
    // The download after the first `from` configuration messages holds the skill group, the agent and the
    // MRD, each its kind's one entry.
    void ExpectConfiguredEntries(size_t from) {
        const std::string groups = KindAfter(from, 5);
        EXPECT_EQ(Word(groups, 12), 1) << groups;
        EXPECT_EQ(Word(groups, 16), 6001) << groups;
        EXPECT_EQ(Word(groups, 20), 101) << groups;
        const std::string agents = KindAfter(from, 3);
        EXPECT_EQ(Word(agents, 12), 1) << agents;
        EXPECT_EQ(Word(agents, 16), 5001) << agents;
        EXPECT_EQ(Word(agents, 24), 1) << agents;                             // one voice skill group ...
        EXPECT_EQ(Word(agents, agents.size() / 2 - 4), 6001) << agents;       // ... 6001, last
        EXPECT_NE(agents.find("040031303031"), std::string::npos) << agents;  // "1001"
        const std::string domains = KindAfter(from, 22);
        EXPECT_EQ(Word(domains, 12), 1) << domains;
        EXPECT_EQ(Word(domains, 16), 1) << domains;
        EXPECT_EQ(Word(domains, 20), 1) << domains;
    }
    void Run() {
        ASSERT_NO_FATAL_FAILURE(Configure());
        ASSERT_NO_FATAL_FAILURE(StartSideA());
        ASSERT_TRUE(TickUntil({a_.get()}, "Agent 1001 ADDED to Peripheral 5000", 1, 1)) << a_->Output();
        ExpectConfiguredEntries(0);

        // The QTF falls silent: after the active time-out the link restarts; once the QTF answers again the
        // whole download goes once more.
        const size_t before = QtfReceived(8).size();
        ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "") << qtf_->Output();
        ASSERT_TRUE(TickUntil({a_.get()},
                              "QTF active time-out of peripheral 5000: nothing heard from its QTF.", 1, 60))
            << a_->Output();
        ASSERT_NE(qtf_->Ask("silent off", "@ ok silent off"), "") << qtf_->Output();
        ASSERT_TRUE(TickUntil({a_.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 2, 120))
            << a_->Output() << "----\n"
            << qtf_->Output();
        ExpectConfiguredEntries(before);

        sim_->Send("out-of-service " + std::to_string(kHandleA));
        a_->WaitExit();
    }
};

TEST_F(WholeDownloadNodeTest, TheWholeDownloadCarriesTheConfiguredSkillGroupAgentAndDomain) {
    Run();
}

// qvo-tdm, its peripheral and QTF of client type 12.
class TdmWholeDownloadNodeTest : public WholeDownloadNodeTest {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = 12;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  12, &sim_, &central_, &qtf_));
    }
};

TEST_F(TdmWholeDownloadNodeTest, TheWholeDownloadCarriesTheConfiguredSkillGroupAgentAndDomain) {
    Run();
}

}  // namespace agent_config_duplex_node_test_local
