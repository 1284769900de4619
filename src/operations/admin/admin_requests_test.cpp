/*
 * Sends admin requests as raw message bodies to ProcessQVOAdminMsgs and checks the texts that come
 * back. The fixture builds a model with one peripheral and installs a recorder as the AdminReply,
 * so answers land in a vector that the tests can read. Ask packs 32-bit words behind the
 * sub-header and LastText returns the newest answer. One table-driven test covers objects that are
 * not found and empty tables; the later tests first put rows, agents or tasks into the model and
 * then check the listings and dumps made from them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/rows/central_rows.h"
#include "controller/autocheck/admin_reply_seam.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "model/agent/agent.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/routing/port_map.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "operations/admin/admin_channel.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace admin_requests_test_local {

// Keeps the replies in the order they arrive, with handle and tag, so a test can check how many
// answers a request got as well as their text. The fixture owns it and SetAdminReply only borrows
// it.
struct RecordingReply : AdminReply {
    void DumpStructReply(uint32_t handle, uint32_t tag, const std::string& text) override {
        replies.push_back({handle, tag, text});
    }
    struct Reply {
        uint32_t handle;
        uint32_t tag;
        std::string text;
    };
    std::vector<Reply> replies;
};

// Requests of the admin tool to a model with peripheral 5000 (a switch of client type 30).
class AdminRequestsTest : public controller_test::ModelTest {
  protected:
    // The peripheral maker is exchanged before AddPeripheral, because the tests below cast
    // peripheral 5000 to Peripheral and need MakeModelPeripheral to have built it. The recorder
    // goes in last, so the requests of the test body find it in place.
    void SetUp() override {
        ModelTest::SetUp();
        RemovePeripheralMaker();
        RegisterPeripheralMaker(&MakeModelPeripheral);
        CreateModel();
        block->AddPeripheral(5000, "switch", 30);
        SetAdminReply(&reply);
    }
    // `reply` is a member of the fixture, so the global pointer to it is cleared before the
    // fixture is destroyed.
    void TearDown() override {
        SetAdminReply(nullptr);
        ModelTest::TearDown();
    }
    // Sends a request of 32-bit words (after the 8-byte sub-header, padded with zeros to `size` bytes).
    void Ask(uint8_t subtype, const std::vector<int32_t>& words, size_t size = 0) {
        // The body holds the 8-byte sub-header and then the larger of the words and `size`. Four
        // words with size 64 give 8 + 64 = 72 bytes, and the words with no given value read as
        // zero. Word i lies at offset 4 * i for the handler, so in {1, 2, 44, 1} the 44 is what
        // request.Int(8) returns.
        std::vector<uint8_t> body(8 + std::max(size, words.size() * 4), 0);
        for (size_t i = 0; i < words.size(); ++i)
            platform::StoreU32(body.data() + 8 + 4 * i, static_cast<uint32_t>(words[i]));
        XrbHeader header;
        header.messageClass = admin::kClassAdmin;
        header.messageType = subtype;
        header.bodyLength = static_cast<uint16_t>(body.size());
        admin::ProcessQVOAdminMsgs(header, body.data());
    }
    // With no reply recorded the result is "(none)", which makes a comparison fail with a readable
    // text and avoids back() on an empty vector.
    std::string LastText() const {
        return reply.replies.empty() ? std::string("(none)") : reply.replies.back().text;
    }

    RecordingReply reply;
};

TEST_F(AdminRequestsTest, MissingObjectsAreNamedInTheReply) {
    // One request and its whole expected answer. The place of handle and tag depends on the
    // subtype: some records begin with them (1, 2), others begin with the peripheral and carry
    // them later, so the words cannot be reordered by analogy. The word 0x31303031 holds the
    // characters of agent number 1001 and reads the same in either byte order.
    struct Case {
        uint8_t subtype;
        std::vector<int32_t> words;
        const char* text;
    } cases[] = {
        {21, {77, 1, 2, 0, -1, -1, -2}, "Can't find peripheral 77.\n"},
        {23, {5000, 1, 2, 555}, "Can't find call 555 on peripheral 5000.\n\n"},
        {24, {1, 2, 5000, 9, 0, 1}, "Can't find SkillGroup 9 on Peripheral 5000.\n"},
        {25, {1, 2, 5000, 8, 1}, "Can't find Service 8 on Peripheral 5000.\n"},
        {26, {1, 2, 5000, 7, 1}, "Can't find TrunkGroup 7 on Peripheral 5000.\n"},
        {27, {1, 2, 5000, 6, 1}, "Can't find Route 6 on Peripheral 5000.\n"},
        {27, {1, 2, 5001, 6, 1}, "Can't find peripheral 5001.\n"},
        {37, {1, 2, 5000, -1}, "\n"},
        {39, {1, 2, 5000, 4}, "\n"},
        {76, {0, 1, 2}, "Maint Mode now allows Generic KQs"},
        // Member dumps: the object is found first, or named alone.
        {9, {77, 1, 2, 3, 101}, "Can't find peripheral 77.\n"},
        {9, {5000, 1, 2, 2, 8}, "Can't find service 8.\n"},
        {9, {5000, 1, 2, 3, 101}, "Can't find skill group 101.\n"},
        {9, {5000, 1, 2, 17, 6001}, "Can't find skill group SkillTargetID 6001.\n"},
        {9, {5000, 1, 2, 6, 12}, "Can't find route 12.\n"},
        {9, {5000, 1, 2, 10, 4}, "Can't find trunk 4.\n"},
        {9, {-1, 1, 2, 11, 44}, "Can't find Network Trunk Group 44.\n"},
        {9, {-1, 1, 2, 14, 4}, "Can't find CTIServer 4.\n"},
        {9, {5000, 1, 2, 7, 0, 0, 0, 0, 99}, "Can't find a peripheral(5000) - mrd(99) pair.\n"},
        {17, {5000, 1, 2, 555, 1}, "Can't find call 555 on Peripheral 5000.\n"},
        {29, {1, 2, 44, 1}, "Can't find NetworkTrunkGroup 44.\n"},
        {50, {1, 2, 5000, 9}, "AgentGroup 9 not found on peripheral 5000.\n\n"},
        {54, {1, 2, 7}, "HandleListMediaRoutingDomains - Unconfigured MRDomain 7\n"},
        {57, {1, 2, 3, -1}, "No application path members found for AppPathID: 3\n"},
        {57, {1, 2, 3, 4}, "No application path members found for AppPathID: 3 MRDomainID: 4\n"},
        {59, {1, 2, 77, -1, -1, -1, 0, 0, 0, 0, -2, 0}, "Can't find peripheral 77.\n"},
        {60, {1, 2, 1, 2, 3}, "Can't find Task with ID '1.2.3'\n"},
        {20, {77, -1, -1, 1, 2}, "Can't find peripheral 77.\n"},
        {20, {5000, -1, -1, 1, 2, 0x31303031}, "Agent 1001 not found on peripheral 5000.\n"},
        {20,
         {5000, -1, -1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1},
         "\n - Skill Group Summary ...\n\nAgentID          SkillTargetID  Extension        MRDomainID  "
         "State\n\n"},
        {58, {1, 2, 5000, 7}, "Can't find MRDServiceLevelObject 7 at Peripheral 5000.\n"},
        {61, {1, 2, 5000, -1, 5001, -1}, "Agent 5001 not found on peripheral 5000.\n"},
        {62, {1, 2, 5000, -1, 5001}, "Agent 5001 not found on peripheral 5000.\n"},
        {65, {77, 1, 2}, "Can't find peripheral 77.\n"},
        {64, {77, 1, 2}, "Can't find peripheral 77.\n"},
        {64, {5000, 1, 2}, "\n"},
        {66, {1, 2}, "Only NTVL System KQ supports this command.\n"},
        {41, {1, 2, 77, -1}, "Can't find peripheral 77.\n\n"},
        // Empty tables list nothing, not even their header.
        {35, {1, 2, -1}, "\n"},
        {40, {1, 2, 0, -1}, "\n"},
        {43, {1, 2, 5000, -1}, "\n"},
        {44, {1, 2, -1}, "\n"},
        {45, {1, 2, 5000, -1}, "\n"},
        {46, {1, 2, -1}, "\n"},
        {47, {1, 2, -1}, "\n"},
        {48, {1, 2, -1}, "\n"},
        {49, {1, 2}, "\n"},
        {51, {1, 2, 1}, "\n"},
        {52, {1, 2, 5000}, "\n"},
        {55, {1, 2}, "\n"},
        {63, {-1, 1, 2}, ""},
        {56,
         {1, 2},
         "\nConfigured Application Paths\n----------------------------\n     None\n"
         "\nActive Application Paths\n------------------------\n     None\n\n"},
    };
    for (const Case& c : cases) {
        // The count before the request proves that the text compared below is a new answer and
        // that the request gave exactly one, not two or a leftover of the previous case.
        const size_t before = reply.replies.size();
        // Zeros fill each record up to the longest of these subtypes.
        Ask(c.subtype, c.words, 64);
        ASSERT_EQ(reply.replies.size(), before + 1) << static_cast<int>(c.subtype);
        EXPECT_EQ(LastText(), c.text) << static_cast<int>(c.subtype);
    }
    // The cases run against one shared model, so the effect of the subtype 76 request is still
    // there after the loop: its reply said that generic KQs are allowed, and the flag has to
    // agree.
    EXPECT_EQ(block->Flags().m_MaintModeAllowGenericKQ, 1);
}

TEST_F(AdminRequestsTest, ReservedSubtypesAnswerThroughTheHandleAfterTheirKilobyte) {
    // 256 words of 4 bytes make the 1024 reserved bytes, so the handle is word 256 and the tag
    // word 257. The values 31 and 32 differ from the zeros around them, which shows a reply that
    // read them from the wrong place.
    std::vector<int32_t> words(258, 0);
    words[256] = 31;
    words[257] = 32;
    Ask(68, words);
    Ask(69, words);
    ASSERT_EQ(reply.replies.size(), 2u);
    EXPECT_EQ(reply.replies[0].handle, 31u);
    EXPECT_EQ(reply.replies[0].tag, 32u);
    EXPECT_EQ(reply.replies[0].text, "Command not supported");
    // Only the text for subtype 69 ends with a line break; the two answers are compared exactly so
    // that this difference stays.
    EXPECT_EQ(reply.replies[1].text, "Command not supported\n");
}

TEST_F(AdminRequestsTest, IgnoredAndUnknownSubtypesGetNoAnswer) {
    for (uint8_t subtype : {2, 8, 12, 16, 4, 0, 77}) Ask(subtype, {1, 2, 5000, 0}, 64);
    EXPECT_TRUE(reply.replies.empty());
    // None of the seven subtypes is answered, but exactly three of them report the unknown-subtype
    // event. The others are dropped without it, so silence alone does not tell the two groups
    // apart.
    int unknown = 0;
    for (uint32_t id : ReportedIds()) unknown += id == admin::kEventUnknownSubtype ? 1 : 0;
    EXPECT_EQ(unknown, 3);
}

TEST_F(AdminRequestsTest, ControllerSettingsChangeWithoutAnswer) {
    Ask(75, {30});
    EXPECT_EQ(block->GetPreCallDelay(), 30);
    EXPECT_TRUE(Traced("PreCallDelay set to 30 seconds"));
    // Zero is a valid delay and has to replace the 30 set before; it does not mean "leave
    // unchanged".
    Ask(75, {0});
    EXPECT_EQ(block->GetPreCallDelay(), 0);
    // No words at all: the body is just the 8-byte sub-header, and the request is still handled.
    Ask(18, {});
    EXPECT_TRUE(Traced("HandleMemoryLeakageRequest - This feature is enabled only in debug mode"));
    EXPECT_TRUE(reply.replies.empty());
}

// Without a configured directory the state file goes to a directory of its own: a name the tool gives never
// replaces a file the process keeps in its runtime directory.
TEST_F(AdminRequestsTest, AStateFileNeverReplacesAFileOfTheRuntimeDirectory) {
    platform::TempDir dir("qvo-statefile");
    platform::SetRuntimeDir(dir.Path());
    const std::string kept = dir.File("kept.reg");
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the request runs.
    std::ofstream(kept) << "the process's own file\n";
    const std::string name = "kept.reg";
    // The name follows the sub-header as characters with a closing zero: "kept.reg" gives 8 + 8 +
    // 1 = 17 bytes. Ask cannot be used because it packs 32-bit words.
    std::vector<uint8_t> body(8 + name.size() + 1, 0);
    std::copy(name.begin(), name.end(), body.begin() + 8);
    XrbHeader header;
    header.messageClass = admin::kClassAdmin;
    header.messageType = 5;
    header.bodyLength = static_cast<uint16_t>(body.size());
    admin::ProcessQVOAdminMsgs(header, body.data());
    std::stringstream content;
    content << std::ifstream(kept).rdbuf();
    EXPECT_TRUE(content.str() == "the process's own file\n") << "the runtime directory's file was replaced";
    // The dump was really written, under the same name but in the state_files subdirectory.
    // Without this check a request that wrote nothing would pass too.
    EXPECT_TRUE(std::ifstream(dir.File("state_files/kept.reg")).good());
    platform::SetRuntimeDir("");
}

TEST_F(AdminRequestsTest, TraceControlReportsTheMissingAgentAndSkillGroup) {
    std::vector<int32_t> words = {1, 2, 5000, 0x35353535, 0, 0, 0, 101, 0, 1};
    Ask(15, words);
    // Both the agent and the skill group are unknown, yet one reply is sent, not one for each.
    ASSERT_EQ(reply.replies.size(), 1u);
    // The later message replaces the earlier one.
    EXPECT_EQ(LastText(), "Can't find skill group 101 on Peripheral 5000 to control tracing.\n");
}

// The row readers need a reporter. This one drops the refusals, since the tests assert the result
// of Read and so notice a refused row anyway.
struct IgnoredRows : config_rows::RowReporter {
    void RowRefused(uint16_t, const char*) override {}
};

// The lines of a reply that start with `head`, by their line numbers.
std::vector<size_t> LinesStartingWith(const std::string& text, const std::string& head) {
    // Line numbers start at 0 and count all lines, matching or not. For the text "A\nB\nA" and the
    // head "A" the result is {0, 2}: a last line without a line break is compared before the loop
    // ends.
    std::vector<size_t> found;
    size_t line = 0;
    for (size_t at = 0; at < text.size(); ++line) {
        if (text.compare(at, head.size(), head) == 0) found.push_back(line);
        const size_t next = text.find('\n', at);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return found;
}

// The media classes and the media routing domains of the control block by the header rule: 25 rows have
// their column header before rows 1 and 21.
TEST_F(AdminRequestsTest, MediaClassesAndDomainsListWithTheirHeaderEveryTwentyRows) {
    media_domains::InstallTableSetUp();
    IgnoredRows ignored;
    for (int32_t id = 1; id <= 25; ++id) {
        // A domain row has 44 fixed bytes and then room for its two floating strings; the class
        // row is 16 bytes. What is not stored below stays zero.
        std::vector<uint8_t> classRow(16, 0), domainRow(44 + 12, 0);
        platform::StoreU32(classRow.data(), static_cast<uint32_t>(id));
        const uint8_t* cursor = classRow.data();
        config_rows::MediaClassConfigRecord mediaClass;
        ASSERT_TRUE(config_rows::MediaClassConfigRecord::Read(1, cursor, classRow.data() + classRow.size(),
                                                              mediaClass, ignored));
        ASSERT_NE(media_domains::AddMediaClass(*block, mediaClass), nullptr);
        // Domains get the ids 101 to 125 and each carries the id of the class added just before
        // it, so the class has to be in the model first.
        platform::StoreU32(domainRow.data(), static_cast<uint32_t>(100 + id));
        platform::StoreU32(domainRow.data() + 4, static_cast<uint32_t>(id));
        // Two empty floating strings after the 44 bytes.
        platform::StoreU16(domainRow.data() + 44, 0);
        platform::StoreU16(domainRow.data() + 48, 0);
        cursor = domainRow.data();
        config_rows::MediaRoutingDomainConfigRecord domain;
        ASSERT_TRUE(config_rows::MediaRoutingDomainConfigRecord::Read(
            1, cursor, domainRow.data() + domainRow.size(), domain, ignored));
        ASSERT_NE(media_domains::AddMediaRoutingDomain(*block, domain), nullptr);
    }
    Ask(53, {1, 2});
    EXPECT_EQ(LinesStartingWith(LastText(), "MediaClassID"), (std::vector<size_t>{0, 21})) << LastText();
    Ask(54, {1, 2, -1});
    EXPECT_EQ(LinesStartingWith(LastText(), "MRDomainID"), (std::vector<size_t>{0, 21})) << LastText();
    // Domain 107 alone is one row, so the header appears once even though 25 domains are
    // configured.
    Ask(54, {1, 2, 107});
    EXPECT_EQ(LinesStartingWith(LastText(), "MRDomainID"), (std::vector<size_t>{0})) << LastText();
}

// The service levels of the MRDs on a peripheral: one peripheral's whole table, or one MRD's object, in the
// fixed-width columns of their header.
TEST_F(AdminRequestsTest, MRDServiceLevelsListInFixedWidthColumns) {
    auto* peripheral = dynamic_cast<Peripheral*>(block->FindPeripheral(5000));
    ASSERT_NE(peripheral, nullptr);
    IgnoredRows ignored;
    // The second level has threshold -1 and type 0, which shows that such values are printed as
    // they are and do not hide the row.
    for (const auto& [mrd, threshold, type] : {std::tuple{5, 30, 2}, std::tuple{6, -1, 0}}) {
        std::vector<uint8_t> bytes(16, 0);
        // The record has the peripheral, the MRD and the threshold as 32-bit values at 0, 4 and 8
        // and the type as a 16-bit value at 12.
        platform::StoreU32(bytes.data(), 5000);
        platform::StoreU32(bytes.data() + 4, static_cast<uint32_t>(mrd));
        platform::StoreU32(bytes.data() + 8, static_cast<uint32_t>(threshold));
        platform::StoreU16(bytes.data() + 12, static_cast<uint16_t>(type));
        const uint8_t* cursor = bytes.data();
        config_rows::ServiceLevelThresholdConfigRecord record;
        ASSERT_TRUE(config_rows::ServiceLevelThresholdConfigRecord::Read(
            1, cursor, bytes.data() + bytes.size(), record, ignored));
        ApplyServiceLevelRow(peripheral->GetTables(), *peripheral, 5000, record);
    }
    const std::string header = "PeripheralID MRDomainID ServiceLevelThreshold ServiceLevelType\n";
    // The answer for one object ends right after its row. The listing of all peripherals below
    // adds an empty line after each peripheral's rows, so the two expected texts differ in their
    // end.
    Ask(58, {1, 2, 5000, 5});
    EXPECT_EQ(LastText(), header + "      5000           5             30                     2\n");
    Ask(58, {1, 2, -1, -1});
    EXPECT_EQ(LastText(), header + "      5000           5             30                     2\n" +
                              "      5000           6             -1                     0\n\n");
    peripheral->GetTables().RemoveAll();
}

// The port maps of the control block by the header rule: 45 maps have the column header before rows 1, 21
// and 41; with details each map has a second line.
TEST_F(AdminRequestsTest, PortMapsListWithTheirHeaderEveryTwentyRows) {
    InterPeripheralPortMaps maps = ControlBlockPortMaps(*block);
    // Trunks 900 to 944 make 45 maps. The ACD trunk is 100 higher, so the two columns cannot be
    // mixed up: the first row must show 900 and 1000.
    for (int32_t trunk = 900; trunk < 945; ++trunk) {
        PortMapRow row;
        row.vruTrunkID = trunk;
        row.acdTrunkID = trunk + 100;
        ASSERT_TRUE(maps.Add(row));
    }
    // The third word chooses the form: 0 prints one line for a map, 1 adds the line with the
    // details.
    Ask(51, {1, 2, 0}, 64);
    const std::string text = LastText();
    std::vector<size_t> headers;
    std::vector<std::string> lines;
    for (size_t at = 0, next = 0; at < text.size(); at = next + 1) {
        next = text.find('\n', at);
        if (next == std::string::npos) break;
        lines.push_back(text.substr(at, next - at));
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("VRUTrunk", 0) == 0) headers.push_back(i);
    // A header and its 20 rows take 21 lines, so the headers are at 0, 21 and 42, and the last one
    // has five rows below it.
    EXPECT_EQ(headers, (std::vector<size_t>{0, 21, 42})) << text;
    EXPECT_EQ(lines[1], "900       1000      -1         -                -1         -1         ---");
    EXPECT_EQ(lines.size(), 48u + 1u) << text;  // 3 headers, 45 rows, the closing blank line
    Ask(51, {3, 4, 1}, 64);
    EXPECT_NE(LastText().find("          ACDDevice        DevType"), std::string::npos);
    EXPECT_NE(LastText().find("\n          -                0        -1->-1"), std::string::npos)
        << LastText();
    maps.RemoveAll();
}

// An agent's state in an MRD and its tasks there come as the key and value lines operator tools parse.
TEST_F(AdminRequestsTest, AgentMRDStateAndTasksAreKeyAndValueLines) {
    PeripheralAgents* agents = PeripheralAgents::Of(*block->FindPeripheral(5000));
    ASSERT_NE(agents, nullptr);
    // The agent has the number "1001" and the SkillTargetID 5001. The requests below name it by
    // 5001, and the reply gives that value back under SkillTargetID.
    Agent* agent = agents->AddAgent("1001", 5001, true);
    ASSERT_NE(agent->AddSkillGroup(6001, 5, 101, true), nullptr);
    Ask(61, {1, 2, 5000, 5, 5001, 6001}, 64);
    const std::string state = LastText();
    const std::string head =
        "SkillTargetID\n5001\nPeripheralID\n5000\nMRDomainID\n5\nSkillGroupSkillTargetID\n6001\n";
    EXPECT_EQ(state.substr(0, head.size()), head) << state;
    // The last key has 22 characters; with its line break, the value 0 and the final line break
    // that makes 25.
    EXPECT_EQ(state.substr(state.size() - 25), "TalkReserveSessionTime\n0\n");
    Ask(62, {1, 2, 5000, 5, 5001}, 64);
    // An agent without tasks still gets an answer, an empty one. The previous reply was not empty,
    // so this text can only come from the new request.
    EXPECT_EQ(LastText(), "");
}

// The task listing ends with the controller's tasks waiting for a task id, filtered as the active tasks
// are: all of them, those of one MRD, or the count alone.
TEST_F(AdminRequestsTest, TasksWaitingForATaskIDAreListedWithTheFilters) {
    // The waiting tasks are linked through a member of TaskObj itself, so the control block has to
    // know the offset of that member before the first task is appended.
    block->SetTaskLinkOffset(MemberOffsetOf(&TaskObj::m_TasksWithNoIDThread));
    auto* peripheral = dynamic_cast<Peripheral*>(block->FindPeripheral(5000));
    TaskObj chat(peripheral), mail(peripheral);
    chat.SetMRDomainID(5);
    mail.SetMRDomainID(6);
    block->AppendTaskWithNoID(&chat);
    block->AppendTaskWithNoID(&mail);
    // Joins the texts of all replies to one request, because a listing may come in several, and
    // clears them so the next call sees just its own. The result starts at the waiting section. If
    // there is no such section, the whole text is returned with a mark, so the failed comparison
    // shows what came.
    auto waiting = [&](int32_t mrd, int32_t summaryOnly) {
        Ask(59, {1, 2, 5000, mrd, -1, -1, 0, 0, 0, 0, -2, summaryOnly});
        std::string text;
        for (const auto& r : reply.replies) text += r.text;
        reply.replies.clear();
        const size_t at = text.find("---TASKS_WAITING_FOR_TASK_ID---");
        return at == std::string::npos ? std::string("(no section) ") + text : text.substr(at);
    };
    const std::string all = waiting(-1, 0);
    EXPECT_EQ(all.rfind("---TASKS_WAITING_FOR_TASK_ID---(2)\n", 0), 0u) << all;
    // The expected lines come from the tasks' own Dump, so the test checks which tasks are listed
    // and does not depend on the layout of a line.
    std::string chatLine, mailLine;
    chat.Dump(chatLine, false);
    mail.Dump(mailLine, false);
    EXPECT_NE(all.find(chatLine), std::string::npos) << all;
    EXPECT_NE(all.find(mailLine), std::string::npos) << all;
    const std::string ofMRD6 = waiting(6, 0);
    EXPECT_EQ(ofMRD6.find(chatLine), std::string::npos) << ofMRD6;
    EXPECT_NE(ofMRD6.find(mailLine), std::string::npos) << ofMRD6;
    EXPECT_EQ(waiting(-1, 1), "---TASKS_WAITING_FOR_TASK_ID---(2)\n\n");
    // Both tasks are local objects, so the list is emptied before they go out of scope; otherwise
    // the control block would keep links to destroyed tasks.
    while (block->TakeTaskWithNoID() != nullptr) {
    }
}

// Member dumps print the object by its member description; kind 12 the control block and then the global
// object; kind 15 names a class and an instance.
TEST_F(AdminRequestsTest, MemberDumpsPrintTheChosenObjects) {
    Ask(9, {5000, 1, 2, 12}, 64);
    const std::string block = LastText();
    const size_t control = block.find("QVOCtrlBlock (");
    const size_t global = block.find("GlobalObject (");
    ASSERT_NE(control, std::string::npos) << block.substr(0, 400);
    ASSERT_NE(global, std::string::npos);
    EXPECT_LT(control, global);
    // In this record the handle and the tag are the second and third words, after the peripheral.
    EXPECT_EQ(reply.replies.back().handle, 1u);
    EXPECT_EQ(reply.replies.back().tag, 2u);
    // Kind 15: a class by its number and an instance (here one that does not exist).
    Ask(9, {5000, 1, 2, 15, 0, 0, 0, 0, 0, 999999}, 64);
    EXPECT_NE(LastText().find(":999999 not found\n"), std::string::npos) << LastText();
    // Instance -1: the static members of every class that has any.
    Ask(9, {5000, 1, 2, 15, 0, 0, 0, 0, 0, -1}, 64);
    EXPECT_NE(LastText().find("(static members)"), std::string::npos) << LastText().substr(0, 400);
}

// The fill statistics of the hash tables: the peripheral's tables, then the control block's, one line each
// in their order; a missing peripheral is named and only the control block's tables follow.
TEST_F(AdminRequestsTest, HashStatisticsListEveryTableInItsOrder) {
    const std::vector<std::string> peripheralTables = {
        "Agent",      "AgentGroup", "Service",    "Route(peripheral)",
        "TrunkGroup", "Trunk",      "ActiveCall", "ClearedCall"};
    const std::vector<std::string> blockTables = {"NetworkTrunkGroup",     "Route",
                                                  "ServiceArray",          "SkillTargetID",
                                                  "PeripheralTarget/DNIS", "PeripheralTarget/PTID",
                                                  "AgentDeskSettings",     "DeviceTarget",
                                                  "ExpandedCallVariable",  "TranslationRoute"};
    // Takes the first word of every finished line. The smaller of the next space and the line end
    // is used, so a line without a space, such as the empty last one, does not run into the
    // following text; it gives "", which is the last element expected below.
    auto names = [](const std::string& text) {
        std::vector<std::string> out;
        for (size_t at = 0, next = 0; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
            out.push_back(text.substr(at, std::min(text.find(' ', at), next) - at));
        return out;
    };
    Ask(19, {5000, 1, 2});
    std::vector<std::string> expected = {"Name"};
    expected.insert(expected.end(), peripheralTables.begin(), peripheralTables.end());
    expected.insert(expected.end(), blockTables.begin(), blockTables.end());
    expected.push_back("");
    EXPECT_EQ(names(LastText()), expected) << LastText();
    // The name column is 28 wide: "Agent" and 23 spaces. A space and the count in six places
    // follow, and the count is 0 because no agent was added.
    EXPECT_NE(LastText().find("\nAgent" + std::string(23, ' ') + "      0  "), std::string::npos)
        << LastText();
    // The error does not end this reply. The header after it is spaced differently from the one
    // used when the peripheral exists, so it is compared character by character.
    Ask(19, {77, 1, 2});
    const std::string missing =
        "Can't find peripheral 77.\nName                          Count Buckets   Used   Long\n"
        "NetworkTrunkGroup" +
        std::string(11, ' ') + "      0  ";
    EXPECT_EQ(LastText().rfind(missing, 0), 0u) << LastText();
}

}  // namespace admin_requests_test_local
