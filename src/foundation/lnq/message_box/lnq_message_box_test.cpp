/*
 * Checks when a redirection takes hold and what a failed assertion then does. The first test swaps
 * in a recording hook so the process survives; the second lets the real replacement end a child
 * process and matches its output.
 */
#include "foundation/lnq/message_box/lnq_message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"

namespace lnq_message_box_test_local {

// Global because the hook is a plain function pointer and cannot carry a captured object.
std::vector<std::string> g_boxes;
void RecordBox(intptr_t, const char* text, const char* caption, uint32_t type) {
    g_boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type));
}

// The switches are process-wide, so they are reset on both sides of a test to keep one test's
// installation or block out of the next.
class LnqMessageBoxTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        LnqMessageBoxResetForTest();
        g_boxes.clear();
    }
    void TearDown() override {
        LnqMessageBoxResetForTest();
        LnqTest::TearDown();
    }
    lnq_test::StderrOutputs stderrOutputs;
};

TEST_F(LnqMessageBoxTest, BlockingAndRepeatedRequests) {
    LNQRedirectMessageBox(kLnqMessageBoxBlock);
    LNQRedirectMessageBox(kLnqMessageBoxJump);
    EXPECT_EQ(LNQMessageBoxInstalled(), 0);
    EXPECT_EQ(LNQMessageBox(0, "shown", "plain", 0), 1);  // not redirected: the process lives on

    LnqMessageBoxResetForTest();
    LnqSetMessageBoxHook(&RecordBox);
    LNQRedirectMessageBox(kLnqMessageBoxJump);
    LNQRedirectMessageBox(kLnqMessageBoxBreakpoint);  // ignored: already installed
    LNQRedirectMessageBox(kLnqMessageBoxBlock);       // too late to block what is installed
    EXPECT_EQ(LNQMessageBoxInstalled(), 1);
    QVO_ASSERT(1 + 1 == 2);
    QVO_ASSERT(1 + 1 == 3);
    ASSERT_EQ(g_boxes.size(), 1u);
    // rfind from position 0 is a prefix test; the file path and line after it vary.
    EXPECT_EQ(g_boxes[0].rfind("Assertion Failed|Assertion failed: 1 + 1 == 3, file ", 0), 0u) << g_boxes[0];
}

TEST_F(LnqMessageBoxTest, AnAssertionTracesSixLinesAndFails) {
    // This style starts the test program afresh for the child, which then runs the test body up to
    // the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's standard error is what the pattern is matched against, so the trace has to be
    // written there.
    LNQSetOutputs(&stderrOutputs);
    ASSERT_EQ(Initialize(), 1);
    LNQRedirectMessageBox(kLnqMessageBoxJump);
    std::string lines =
        "EVENT 0x[0-9A-F]+ MessageBox invoked by process or MFC assert\\.\n"
        "EVENT 0x[0-9A-F]+ MessageBox parameters:\n"
        "EVENT 0x[0-9A-F]+ \thWnd = 0\n"
        "EVENT 0x[0-9A-F]+ \tlpText = \"Assertion failed: 2 < 1, file [^\"]*lnq_message_box_test\\.cpp, line "
        "[0-9]+\"\n"
        "EVENT 0x[0-9A-F]+ \tlpCaption = \"Assertion Failed\"\n"
        "EVENT 0x[0-9A-F]+ \tuType = 18\n"
        "EVENT 0x[0-9A-F]+ Calling LNQFailMessage\\.\n";
    EXPECT_EXIT(QVO_ASSERT(2 < 1), ::testing::ExitedWithCode(static_cast<int>(100002 & 0xFF)), lines);
}

}  // namespace lnq_message_box_test_local
