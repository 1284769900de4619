// The CTI configuration download and the CTI server's stored blobs on a running duplex pair: xrb-sim,
// central-sim (peripheral 5000 of client type 30), qtf-sim, cti-sim (the CTI server) and qvo-tvl sides A and
// B. central-sim configures a skill group, two agents, desk settings and a team with a member and a
// supervisor; the CTI server then refuses a request of its active side, the pair restarts its block, and
// the CTI server receives the whole download again: every section in order, with the records of the
// model, and the end marker. A blob the CTI server stores is answered back to it, and both sides end with
// the same model checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "qtf_duplex_node_fixture.h"

namespace cti_download_duplex_node_test_local {

using namespace qtf_duplex_test;
using central_rows::AgentRow;
using central_rows::SkillGroupRow;

// A little-endian int32 of a hex body at a byte offset (0x7fffffff past its end).
int32_t WordAt(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

struct Section {
    int32_t table = -1;
    int32_t count = 0;
    std::string body;  // hex, from the CTI number on
};

class CtiDownloadDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeersWithCti(30)); }
    void Change(int table, const config_rows_test::Row& row, const std::string& text) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, text, 1, 20)) << a_->Output() << "----\n" << b_->Output();
    }
    // The class-17 messages of a type the CTI server received, from the `from`th on, as hex bodies.
    std::vector<std::string> Received(int messageType, size_t from = 0) const {
        std::vector<std::string> bodies;
        std::ifstream in(node_.Path() + "/cti.rec");
        size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            int messageClass = 0, type = 0, source = 0, length = 0;
            char flags[16] = {};
            static char body[40000];
            body[0] = 0;
            if (std::sscanf(line.c_str(), "recv %d %d %d %15s %d %39999s", &messageClass, &type, &source,
                            flags, &length, body) < 5 ||
                messageClass != 17 || type != messageType)
                continue;
            if (n++ >= from) bodies.push_back(body);
        }
        return bodies;
    }
    // The download's sections (incremental flag 0); the updates of single rows (flag 1) are left out.
    static std::vector<Section> Sections(const std::vector<std::string>& bodies) {
        std::vector<Section> sections;
        for (const std::string& body : bodies)
            if (WordAt(body, 16) == 0) sections.push_back({WordAt(body, 8), WordAt(body, 12), body});
        return sections;
    }
};

TEST_F(CtiDownloadDuplexNodeTest, ARestartedCTIServerGetsTheWholeDownload) {
    ASSERT_NO_FATAL_FAILURE(StartPairWithCti());
    ASSERT_NO_FATAL_FAILURE(KeepQtfAndCtiAlive());
    // The first download (the CTI server's start) ended with its end marker.
    std::vector<Section> first = Sections(Received(5));
    ASSERT_FALSE(first.empty()) << cti_->Output();
    EXPECT_EQ(first.back().table, 0);

    ASSERT_NO_FATAL_FAILURE(
        Change(5, SkillGroupRow(6001, 101), "AgentGroup 101 ID 6001 Priority 0 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(Change(1, AgentRow(5001, "1001", 6001), "Agent 1001 ADDED to Peripheral 5000"));
    ASSERT_NO_FATAL_FAILURE(Change(1, AgentRow(5002, "1002", 6001), "Agent 1002 ADDED to Peripheral 5000"));
    config_rows_test::Row desk;
    desk.I32(37).I32(300).I32(10).I32(20).I32(0).I32(2);
    for (int i = 0; i < 16; ++i) desk.U8(i % 2);
    for (int32_t v : {3, 4, 5, 6, 7, 8, 60, 1000}) desk.I32(v);
    desk.U16(1).U16(0).Str("P200");
    ASSERT_NO_FATAL_FAILURE(Change(17, desk, "AgentDeskSettings ID 37 ADDED to KQ configuration."));
    config_rows_test::Row team;
    team.I32(7).I32(5002).I32(900).U16(5000).I32(3).U16(0).Str("Blue");
    ASSERT_NO_FATAL_FAILURE(Change(18, team, "Agent Team ID 7 ADDED to Peripheral 5000 configuration."));
    ASSERT_NO_FATAL_FAILURE(Change(19, config_rows_test::Row().I32(7).I32(5001),
                                   "Agent SkillTargetID 5001 ADDED to Agent Team ID 7 configuration."));
    ASSERT_NO_FATAL_FAILURE(Change(24, config_rows_test::Row().I32(7).I32(5002),
                                   "SupervisorSkillTargetID 5002 ADDED to Agent Team ID 7 configuration."));

    // The CTI server (active on side A) refuses a request: the pair restarts the block and downloads again.
    const size_t before = Received(5).size();
    const std::string active = "QVOInput: CTI server 1 active";
    const int activeCount = Count(*a_, active);
    cti_->Send("send 3 1 1 1 5");
    ASSERT_TRUE(TickUntil({a_.get()}, active, activeCount + 1, 60)) << a_->Output() << cti_->Output();
    std::vector<Section> again;
    for (int i = 0; i < 60; ++i) {
        again = Sections(Received(5, before));
        if (!again.empty() && again.back().table == 0) break;
        Tick();
    }
    std::vector<int32_t> tables;
    std::map<int32_t, int32_t> counts;
    std::map<int32_t, std::string> bodies;
    for (const Section& s : again) {
        tables.push_back(s.table);
        counts[s.table] += s.count;
        bodies[s.table] = s.body;
    }
    ASSERT_EQ(tables, (std::vector<int32_t>{11, 1, 2, 4, 3, 5, 6, 7, 8, 9, 12, 13, 14, 10, 0}))
        << cti_->Output();
    EXPECT_EQ(counts[11], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[4], 1);
    EXPECT_EQ(counts[5], 2);
    EXPECT_EQ(counts[6], 1);
    EXPECT_EQ(counts[12], 1);
    EXPECT_EQ(counts[10], 1);
    EXPECT_EQ(counts[0], 0);
    // Headers: CTI number 1, update kind 1, not incremental; the records after the 20-byte header.
    EXPECT_EQ(WordAt(bodies[12], 0), 1);
    EXPECT_EQ(WordAt(bodies[12], 4), 1);
    EXPECT_EQ(WordAt(bodies[12], 16), 0);
    EXPECT_EQ(WordAt(bodies[11], 20), 5000);  // peripheral id
    EXPECT_EQ(WordAt(bodies[11], 24), 30);    // its client type
    EXPECT_EQ(WordAt(bodies[12], 20), 37);    // desk settings id
    EXPECT_EQ(WordAt(bodies[1], 20), 5000);   // the team's peripheral
    EXPECT_EQ(WordAt(bodies[1], 24), 7);      // team id
    EXPECT_EQ(WordAt(bodies[1], 28), 5002);   // primary supervisor
    EXPECT_EQ(WordAt(bodies[2], 20), 7);      // member's team
    EXPECT_EQ(WordAt(bodies[2], 24), 5001);   // member
    EXPECT_EQ(WordAt(bodies[4], 20), 7);      // supervisor's team
    EXPECT_EQ(WordAt(bodies[4], 24), 5002);   // supervisor
    EXPECT_EQ(WordAt(bodies[6], 20), 6001);   // skill group
    EXPECT_EQ(bodies[10].size(), 2u * (20 + 64));

    // A blob stored by the CTI server comes back to it.
    const size_t answers = Received(11).size();
    cti_->Send("send 8 1 42 4 0x64636261");
    cti_->Send("send 10 1 42");
    TickUntil([&] { return Received(11).size() > answers; }, 60);
    const std::vector<std::string> got = Received(11, answers);
    ASSERT_EQ(got.size(), 1u) << cti_->Output();
    const uint8_t expected[] = {1, 0, 0, 0, 42, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(got[0], platform::HexText(expected, sizeof expected));

    const auto checksums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(checksums.first, checksums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace cti_download_duplex_node_test_local
