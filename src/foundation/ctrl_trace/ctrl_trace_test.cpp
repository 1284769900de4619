/*
 * Checks which categories the mask turns into failures, what is attached to a plain trace, and
 * where long texts are cut. Escalating cases end the process, so they run in a death-test child
 * that prints its events to stderr for matching. The other cases run in the test process and read
 * the events collected in the fixture's outputs.
 */
#include "foundation/ctrl_trace/ctrl_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/lnq/lnq_test_support.h"

namespace ctrl_trace_test_local {

// In a death test's child: events go to stderr as "EVENT 0x<id> <text>" lines.
void ReportToStderr() {
    // Static because LNQSetOutputs receives its address and the object has to outlive this
    // function.
    static lnq_test::StderrOutputs out;
    LNQSetOutputs(&out);
    LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr);
}

// Exit code of an escalated trace as the process reports it (Linux keeps the low byte of 100002).
constexpr int kFailExitLowByte = 100002 & 0xFF;

class CtrlTraceTest : public lnq_test::LnqTest {
  protected:
    // The installed pointer refers to this fixture's mask member, so it is removed before the
    // fixture is destroyed.
    void TearDown() override {
        QVOSetFailureMaskWord(nullptr);
        LnqTest::TearDown();
    }
    std::string LastText() const {
        return outputs.displayed.empty() ? std::string() : LnqPlainEventText(outputs.displayed.back().data());
    }
    uint32_t mask = 0;
};

struct EscalationCase {
    uint32_t mask;
    uint32_t category;
    bool escalates;
};

// Covers an empty mask, a single bit that does and does not match, all bits set, and a two-bit
// mask tested with a category inside it and one outside.
const EscalationCase kEscalation[] = {
    {0, FAIL_CALL, false},
    {0x40, FAIL_CALL, true},
    {0x40, FAIL_AGENT, false},
    {0xFFFFFFFF, FAIL_AGENT, true},
    {0xFFFFFFFF, FAIL_MULTICHANNEL, true},
    {FAIL_CONFIG | FAIL_ROUTING, FAIL_ROUTING, true},
    {FAIL_CONFIG | FAIL_ROUTING, FAIL_STATISTICS, false},
};

TEST_F(CtrlTraceTest, FailureMaskEscalationTable) {
    // In this style the child starts the test binary afresh and runs the test up to the death
    // statement, instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const EscalationCase& c : kEscalation) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " category " << c.category);
        mask = c.mask;
        QVOSetFailureMaskWord(&mask);
        if (c.escalates) {
            // 100002 is 390 * 256 + 162, so the expected exit status is 162.
            EXPECT_EXIT(
                {
                    ReportToStderr();
                    QVOTraceMessage(c.category, "Call::Clear - call %d not found", 17);
                },
                testing::ExitedWithCode(kFailExitLowByte),
                "EVENT 0xE101C003 Call::Clear - call 17 not found");
        } else {
            // Events from earlier rows are dropped so that the size check below counts this row's
            // event alone.
            outputs.displayed.clear();
            QVOTraceMessage(c.category, "Call::Clear - call %d not found", 17);
            ASSERT_EQ(outputs.displayed.size(), 1u);
            EXPECT_EQ(platform::LoadU32(outputs.displayed.back().data() + lnq_record::kMessageId),
                      kLnqTraceMessageId);
            EXPECT_EQ(LastText(), "Call::Clear - call 17 not found");
        }
    }
}

TEST_F(CtrlTraceTest, ErrnoAndLastErrorFormsAttachTheirErrorOnlyOnEscalation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mask = FAIL_CONFIG;
    QVOSetFailureMaskWord(&mask);
    // A nonzero error is set beforehand, so finding no error kind proves that the trace form
    // ignored it.
    platform::SetThreadLastError(5);
    QVOTraceMessageLastError(FAIL_CALL, "Peripheral::Read - failed");
    ASSERT_EQ(outputs.displayed.size(), 1u);
    EXPECT_EQ(outputs.displayed.back()[lnq_record::kErrorKind], kLnqErrorNone);
    errno = 2;
    QVOTraceMessageErrno(FAIL_CALL, "Peripheral::Open - failed");
    EXPECT_EQ(outputs.displayed.back()[lnq_record::kErrorKind], kLnqErrorNone);

    EXPECT_EXIT(
        {
            ReportToStderr();
            platform::SetThreadLastError(5);
            QVOTraceMessageLastError(FAIL_CONFIG, "Config::Apply - failed");
        },
        testing::ExitedWithCode(kFailExitLowByte), "Config::Apply - failed");
}

TEST_F(CtrlTraceTest, LongTextsKeepTheirFirst1195Characters) {
    std::string text(3000, 'x');
    // The repeating alphabet makes a shifted or misplaced cut visible: the last character kept has
    // index 1194, and 1194 % 26 is 24, a 'y'. At 3000 characters the text also needs the
    // formatter's second pass.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    QVOTraceMessage(FAIL_CALL, "%s", text.c_str());
    EXPECT_EQ(LastText(), text.substr(0, 1195));
}

}  // namespace ctrl_trace_test_local
