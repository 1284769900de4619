/*
 * Checks how an admin reply text is cut into numbered chunks and sent over the debug pipe. The
 * fixture gives the process a temporary runtime directory and an identity, then starts the pipe
 * output. Send hands a text to HandleDumpStructReply, waits for the expected number of frames and
 * decodes them, and the tests compare chunk numbers, last-chunk marks and the joined text. The
 * time lines come first and count towards the chunk limit.
 */
#include "operations/admin/admin_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/pipe_output.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"

namespace admin_reply_test_local {

// The replies leave on the debug pipe of a process without XRB output; no model: both times print "--".
class AdminReplyTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        identity.xrbIn = 0;
        identity.xrbOut = 0;
        identity.regBase = "HZX\\kq1";
        SetProcessIdentity(&identity);
        // The start comes after the runtime directory and the identity are set. A fatal failure in
        // SetUp keeps the test body from running without an output.
        ASSERT_EQ(StartPipeOutput(), 1);
    }
    // The output stops while its identity is still set. The pointer is withdrawn afterwards
    // because `identity` dies with the fixture.
    void TearDown() override {
        StopPipeOutput();
        SetProcessIdentity(nullptr);
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    // The chunks of the reply with `text` as the admin tool reads them.
    std::vector<admin_reply::Chunk> Send(const std::string& text, size_t chunks) {
        // The collector exists before the reply is sent, and its pipe name starts with the regBase
        // given in SetUp.
        transport_test::PipeCollector debug("HZX\\kq1\\QVODebugInput");
        admin_reply::HandleDumpStructReply(0x11223344, 0x55667788, text);
        EXPECT_TRUE(debug.WaitForMessages(chunks));
        std::vector<admin_reply::Chunk> out;
        for (const std::vector<uint8_t>& frame : debug.Messages()) {
            EXPECT_EQ(frame[14], 133);
            EXPECT_EQ(frame[15], 13);
            admin_reply::Chunk chunk;
            // The chunk starts at byte 24 of the frame, after 16 bytes of header and 8 of
            // sub-header.
            EXPECT_TRUE(admin_reply::ReadChunk(frame.data() + 16 + 8, frame.data() + frame.size(), &chunk));
            // The body: sub-header, 12 bytes of chunk header and the text.
            EXPECT_EQ(frame.size(), 16 + 8 + 12 + chunk.text.size());
            EXPECT_EQ(chunk.replyHandle, 0x11223344u);
            EXPECT_EQ(chunk.replyTag, 0x55667788u);
            out.push_back(chunk);
        }
        return out;
    }

    platform::TempDir dir{"qvo-admin-reply"};
    ProcessIdentityRecord identity;
};

const std::string kTimeLines = "\nQVO Current Time:   --\nQVO Local Time:     --\n";

TEST_F(AdminReplyTest, AnEmptyTextIsOneLastChunkWithTheTimeLines) {
    EXPECT_EQ(admin_reply::TimeLines(0, 0), kTimeLines);
    const auto chunks = Send("", 1);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].chunkNumber, 1);
    EXPECT_EQ(chunks[0].lastChunk, 1);
    EXPECT_EQ(chunks[0].text, kTimeLines);
}

TEST_F(AdminReplyTest, ChunksHoldAtMost3992CharactersCountingTheTimeLines) {
    const std::string full(admin_reply::kMaxChunkText - kTimeLines.size(), 'x');
    auto chunks = Send(full, 1);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].lastChunk, 1);
    EXPECT_EQ(chunks[0].text.size(), admin_reply::kMaxChunkText);

    chunks = Send(full + "y", 2);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].chunkNumber, 1);
    EXPECT_EQ(chunks[0].lastChunk, 0);
    EXPECT_EQ(chunks[1].chunkNumber, 2);
    EXPECT_EQ(chunks[1].lastChunk, 1);
    EXPECT_EQ(chunks[1].text, "y");
    EXPECT_EQ(chunks[0].text + chunks[1].text, kTimeLines + full + "y");
}

TEST_F(AdminReplyTest, ALongReplyIsNumberedInOrder) {
    std::string text;
    // The loop ends at no less than 3 * 3992 = 11976 characters. The time lines come on top, so a
    // fourth chunk is needed.
    for (int i = 0; text.size() < 3 * admin_reply::kMaxChunkText; ++i)
        text += "row " + std::to_string(i) + "\n";
    const auto chunks = Send(text, 4);
    ASSERT_EQ(chunks.size(), 4u);
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].chunkNumber, i + 1);
        EXPECT_EQ(chunks[i].lastChunk, i + 1 == chunks.size() ? 1 : 0);
        joined += chunks[i].text;
    }
    EXPECT_EQ(joined, kTimeLines + text);
}

}  // namespace admin_reply_test_local
