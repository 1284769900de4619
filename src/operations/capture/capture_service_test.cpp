#include "operations/capture/capture_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/autocheck/admin_reply_seam.h"
#include "controller/model_test_support.h"
#include "operations/capture/qvo_capture.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace capture_service_test_local {

constexpr uint64_t kSecond = 10000000ull;
uint64_t g_FreeBytes = 0;
long g_FreeError = 0;

bool FixedFreeSpace(const std::string&, uint64_t* bytes, long* error) {
    if (g_FreeError != 0) {
        *error = g_FreeError;
        return false;
    }
    *bytes = g_FreeBytes;
    return true;
}

struct RecordingReply : AdminReply {
    void DumpStructReply(uint32_t, uint32_t tag, const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock);
        replies.push_back(std::to_string(tag) + " " + text);
    }
    std::string Last() {
        std::lock_guard<std::mutex> guard(lock);
        return replies.empty() ? std::string("(none)") : replies.back();
    }
    std::mutex lock;
    std::vector<std::string> replies;
};

class NewCapTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        platform::SetRuntimeDir(machine_.Path());
        CreateModel();
        info->SetCurrentTime(kStart, 0);
        SetAdminReply(&reply_);
        g_FreeBytes = 4ull << 30;
        g_FreeError = 0;
        capture::SetFreeSpaceForTest(&FixedFreeSpace);
        // The writer's message back through the input, delivered at once.
        capture::SetWrittenPosterForTest(&capture::NewCaptureWritten);
    }
    void TearDown() override {
        capture::ResetCaptureServiceForTest();
        capture::SetFreeSpaceForTest(nullptr);
        capture::SetWrittenPosterForTest(nullptr);
        SetAdminReply(nullptr);
        info->SetPlaybackMode(0);
        platform::SetRuntimeDir("");
        ModelTest::TearDown();
    }
    std::string Ask(uint32_t tag) {
        capture::HandleNewCapRequest(1, tag);
        EXPECT_TRUE(capture::WaitNewCapIdleForTest(20000));
        return reply_.Last();
    }
    void Later(uint64_t seconds) {
        now_ += seconds * kSecond;
        info->SetCurrentTime(now_, 0);
    }

    platform::TempDir machine_{"qvo-newcap"};
    RecordingReply reply_;
    uint64_t now_ = kStart;
};

TEST_F(NewCapTest, RefusalsAndASuccessfulNewCapture) {
    info->SetPlaybackMode(1);
    EXPECT_EQ(Ask(1), "1 This command is not supported during QVO Playback.\n");
    info->SetPlaybackMode(0);
    EXPECT_EQ(Ask(2), "2 Capture is not enabled, Operation aborted.\n");

    block->SetCaptureMessages(1);
    capture::StartCapture(false);
    ASSERT_TRUE(capture::Capturing());
    const std::string first = capture::CurrentCapture()->GetCaptureDirectory();
    EXPECT_EQ(Ask(3), "3 Operation Successful.\n");
    const std::string second = capture::CurrentCapture()->GetCaptureDirectory();
    EXPECT_NE(second, first);
    struct stat st {};
    ASSERT_EQ(::stat((second + "/QVOXferData.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);

    Later(30);
    EXPECT_EQ(
        Ask(4),
        "4 newcap command received within 120 seconds. Wait for 90 seconds to execute the newcap command "
        "again, Operation aborted.\n");
    Later(91);
    g_FreeBytes = 2047ull << 20;
    EXPECT_EQ(Ask(5),
              "5 No enough free disk space. Free space is 2047 MB, Minimum required is 2048 MB, Operation "
              "aborted.\n");
    g_FreeError = 28;
    EXPECT_EQ(Ask(6), "6 Disk space calculation failed. Error = 28, Operation aborted.\n");
    EXPECT_EQ(capture::CurrentCapture()->GetCaptureDirectory(), second);
}

// The answer to a newcap goes once the writer is done: a newcap sent on its receipt is refused for the wait
// between newcaps, not for a write in progress.
TEST_F(NewCapTest, TheAnswerGoesWhenTheWriteIsOver) {
    static std::atomic<int> writingAtTheAnswer{-1};
    writingAtTheAnswer = -1;
    capture::SetWrittenPosterForTest([](uint32_t handle, uint32_t tag) {
        writingAtTheAnswer = capture::NewCapWritingForTest() ? 1 : 0;
        capture::NewCaptureWritten(handle, tag);
    });
    block->SetCaptureMessages(1);
    capture::StartCapture(false);
    ASSERT_TRUE(capture::Capturing());
    EXPECT_EQ(Ask(7), "7 Operation Successful.\n");
    EXPECT_EQ(writingAtTheAnswer.load(), 0);
}

// Capture switched on in the registry after the start takes effect with a new capture.
TEST_F(NewCapTest, CaptureEnabledAfterTheStartBeginsWithANewCapture) {
    block->SetCaptureMessages(0);
    block->SetCaptureEnabledAfterQVOStartup(1);
    EXPECT_FALSE(capture::Capturing());
    EXPECT_EQ(Ask(7), "7 Operation Successful.\n");
    EXPECT_EQ(block->GetCaptureMessages(), 1);
    EXPECT_EQ(block->GetCaptureEnabledAfterQVOStartup(), 0);
    EXPECT_TRUE(capture::Capturing());
}

// A new capture whose directory cannot be made (a file is in the way of "QVOcap") keeps no state: nothing
// is written outside the runtime directory and the admin tool is not told of a success.
TEST_F(NewCapTest, ANewCaptureWithoutADirectoryWritesNoStateAndReportsNoSuccess) {
    FILE* blocker = std::fopen((machine_.Path() + "/QVOcap").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    const bool stateFileBefore = std::filesystem::exists("/" + std::string(capture::kStateFileName));
    block->SetCaptureMessages(1);
    capture::StartCapture(false);
    ASSERT_TRUE(capture::Capturing());
    EXPECT_EQ(Ask(8), "(none)");
    EXPECT_TRUE(capture::CurrentCapture()->GetCaptureDirectory().empty());
    EXPECT_EQ(std::filesystem::exists("/" + std::string(capture::kStateFileName)), stateFileBefore);
}

}  // namespace capture_service_test_local

namespace capture_service_test_local {

void WriteFile(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("history", file);
    std::fclose(file);
}

// The history files of a finished test case move into the capture's "hist" directory under the test
// case's name; the interval files 1314 to 1316 and files that are not history files are left out.
TEST(TestCaseHistoryTest, HistoryFilesMoveUnderTheFinishedTestCaseName) {
    namespace fs = std::filesystem;
    platform::TempDir dir("qvo-test-case-history");
    const fs::path base = dir.Path();
    const fs::path captureDirectory = base / "QVOcap" / "20261216_101500";
    fs::create_directories(captureDirectory);
    for (const char* name : {"agent_0101.hst", "skill_1314.hst", "x1316y.hst", "notes.txt"})
        WriteFile(base / "hist" / name);
    WriteFile(base / "QVOcap" / "left_1315.hst");

    capture::KeepTestCaseHistory(captureDirectory.string(), base.string(), 2);

    std::vector<std::string> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(captureDirectory / "hist"))
        kept.push_back(entry.path().filename().string());
    EXPECT_EQ(kept, std::vector<std::string>{"TestCase_2_agent_0101.hst"});
    for (const fs::directory_entry& entry : fs::directory_iterator(base / "QVOcap"))
        EXPECT_NE(entry.path().extension(), ".hst") << entry.path();
    // The run's own history files stay where they are.
    EXPECT_TRUE(fs::exists(base / "hist" / "agent_0101.hst"));
}

}  // namespace capture_service_test_local
