#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/autocheck/admin_reply_seam.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "model/peripheral/peripheral_model.h"
#include "operations/admin/admin_channel.h"
#include "platform/byte_order.h"

namespace admin_requests_test_local {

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
    void SetUp() override {
        ModelTest::SetUp();
        RemovePeripheralMaker();
        RegisterPeripheralMaker(&MakeModelPeripheral);
        CreateModel();
        block->AddPeripheral(5000, "switch", 30);
        SetAdminReply(&reply);
    }
    void TearDown() override {
        SetAdminReply(nullptr);
        ModelTest::TearDown();
    }
    // Sends a request of 32-bit words (after the 8-byte sub-header, padded with zeros to `size` bytes).
    void Ask(uint8_t subtype, const std::vector<int32_t>& words, size_t size = 0) {
        std::vector<uint8_t> body(8 + std::max(size, words.size() * 4), 0);
        for (size_t i = 0; i < words.size(); ++i)
            platform::StoreU32(body.data() + 8 + 4 * i, static_cast<uint32_t>(words[i]));
        XrbHeader header;
        header.messageClass = admin::kClassAdmin;
        header.messageType = subtype;
        header.bodyLength = static_cast<uint16_t>(body.size());
        admin::ProcessQVOAdminMsgs(header, body.data());
    }
    std::string LastText() const {
        return reply.replies.empty() ? std::string("(none)") : reply.replies.back().text;
    }

    RecordingReply reply;
};

TEST_F(AdminRequestsTest, MissingObjectsAreNamedInTheReply) {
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
    };
    for (const Case& c : cases) {
        const size_t before = reply.replies.size();
        Ask(c.subtype, c.words);
        ASSERT_EQ(reply.replies.size(), before + 1) << static_cast<int>(c.subtype);
        EXPECT_EQ(LastText(), c.text) << static_cast<int>(c.subtype);
    }
    EXPECT_EQ(block->Flags().m_MaintModeAllowGenericKQ, 1);
}

TEST_F(AdminRequestsTest, ReservedSubtypesAnswerThroughTheHandleAfterTheirKilobyte) {
    std::vector<int32_t> words(258, 0);
    words[256] = 31;
    words[257] = 32;
    Ask(68, words);
    Ask(69, words);
    ASSERT_EQ(reply.replies.size(), 2u);
    EXPECT_EQ(reply.replies[0].handle, 31u);
    EXPECT_EQ(reply.replies[0].tag, 32u);
    EXPECT_EQ(reply.replies[0].text, "Command not supported");
    EXPECT_EQ(reply.replies[1].text, "Command not supported\n");
}

TEST_F(AdminRequestsTest, IgnoredAndUnknownSubtypesGetNoAnswer) {
    for (uint8_t subtype : {2, 8, 12, 16, 4, 0, 77}) Ask(subtype, {1, 2, 5000, 0}, 64);
    EXPECT_TRUE(reply.replies.empty());
    int unknown = 0;
    for (uint32_t id : ReportedIds()) unknown += id == admin::kEventUnknownSubtype ? 1 : 0;
    EXPECT_EQ(unknown, 3);
}

TEST_F(AdminRequestsTest, ControllerSettingsChangeWithoutAnswer) {
    Ask(75, {30});
    EXPECT_EQ(block->GetPreCallDelay(), 30);
    EXPECT_TRUE(Traced("PreCallDelay set to 30 seconds"));
    Ask(75, {0});
    EXPECT_EQ(block->GetPreCallDelay(), 0);
    Ask(18, {});
    EXPECT_TRUE(Traced("HandleMemoryLeakageRequest - This feature is enabled only in debug mode"));
    EXPECT_TRUE(reply.replies.empty());
}

TEST_F(AdminRequestsTest, TraceControlReportsTheMissingAgentAndSkillGroup) {
    std::vector<int32_t> words = {1, 2, 5000, 0x35353535, 0, 0, 0, 101, 0, 1};
    Ask(15, words);
    ASSERT_EQ(reply.replies.size(), 1u);
    // The later message replaces the earlier one.
    EXPECT_EQ(LastText(), "Can't find skill group 101 on Peripheral 5000 to control tracing.\n");
}

}  // namespace admin_requests_test_local
