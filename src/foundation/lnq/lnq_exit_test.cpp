/*
 * Checks how the process ends: the exit code, the order of handlers, the XRB stop, the traced code
 * and the closing of the logs. Each EXPECT_EXIT runs its statement in a child process, whose
 * stderr serves as the record of events. The fixture sends outputs, XRB stops and debugger breaks
 * there as lines, and Exactly() with EndLines() builds a pattern for the whole sequence. Handlers
 * are registered in the test body before the exit call, and the child has the same ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_test_support.h"
#include "platform/process.h"

namespace lnq_exit_test_local {

using lnq_test::LnqTest;
using lnq_test::StderrOutputs;
using ::testing::ExitedWithCode;

// Linux keeps the low byte of an exit code.
constexpr int LowByte(uint32_t code) {
    return static_cast<int>(code & 0xFF);
}

// Whole stderr of a child: the start event of the set-up, then the given lines.
std::string Exactly(const std::string& lines) {
    // The anchors at both ends make a surplus line, such as a handler that ran twice, fail the
    // match.
    return "^EVENT 0x61010002[^\n]*\n" + lines + "$";
}
// The lines stand in the order in which LNQDoExit works: client stop, trace of the full code, then
// closing of the logs. The wildcard covers the hexadecimal form, for example "(0x270F)." for 9999.
std::string EndLines(uint32_t code, int stopType) {
    return "XRB STOP " + std::to_string(stopType) +
           "\nEVENT 0x21010003 LNQ: the process ends with exit code " + std::to_string(code) +
           " [^\n]*\nLOGS CLOSED\n";
}

void PrintHandler(void* userData) {
    std::fprintf(stderr, "HANDLER %s\n", static_cast<const char*>(userData));
}
// A separate function from PrintHandler, because LNQRemoveExitHandler finds an entry by its
// callback and ignores the user data.
void OtherHandler(void* userData) {
    std::fprintf(stderr, "OTHER %s\n", static_cast<const char*>(userData));
}
void PrintBreak() {
    std::fprintf(stderr, "DEBUG BREAK\n");
}
// Reporting a failure enters the exit path again on the same thread, while the outer exit is still
// calling handlers.
void FailingHandler(void*) {
    LNQFailMessage("failure inside a handler");
}
// A handler that traces (and so takes the LNQ lock) while another thread resets the library, which
// takes the exit-list lock and the LNQ lock. Prints "LOCK ORDER OK", or "LOCK ORDER DEADLOCK" and ends
// at once when the handler cannot get the LNQ lock within about ten seconds.
void TraceWhileResetRuns(void*) {
    std::atomic<bool> resetDone{false};
    std::thread reset([&resetDone] {
        LnqResetForTest();
        resetDone.store(true);
    });
    // Wait until the reset holds the LNQ lock (or is through): a handler that traces now would block.
    bool resetHoldsLock = false;
    // A failed try means that the reset thread holds the lock. When the try succeeds, the lock is
    // given back and the thread sleeps, or the reset could not get in. The 10000 rounds of one
    // millisecond make up the ten seconds.
    for (int i = 0; i < 10000 && !resetDone.load() && !resetHoldsLock; ++i) {
        resetHoldsLock = LNQTryLock() == 0;
        if (resetHoldsLock) break;
        LNQUnlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!resetDone.load() && !resetHoldsLock) {
        std::fprintf(stderr, "LOCK ORDER DEADLOCK (the reset waits for the exit-list lock)\n");
        // Ends at once without destructors or the exit path: the reset thread may be blocked, so
        // neither joining it nor destroying its joinable thread object is possible here.
        std::_Exit(3);
    }
    bool took = false;
    // The reset gives up the LNQ lock only if it need not wait for something this thread holds.
    // Had the exit path kept the exit-list lock during handlers, this loop would run out.
    for (int i = 0; i < 10000 && !took; ++i) {
        took = LNQTryLock() != 0;
        if (!took) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!took) {
        std::fprintf(stderr, "LOCK ORDER DEADLOCK\n");
        std::_Exit(3);
    }
    LNQUnlock();
    // The reset thread writes to the local resetDone, so it must finish before this function
    // returns.
    reset.join();
    std::fprintf(stderr, "LOCK ORDER OK\n");
}

// The handler interface takes a plain void*, so the const of the literal is cast away; the
// handlers just print the text.
char* Text(const char* text) {
    return const_cast<char*>(text);
}

class LnqExitTest : public LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // In this style the child starts the test program afresh and runs the test again up to the
        // exit statement. SetUp therefore runs in the child too, which is why its stderr begins
        // with the start event.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The outputs are replaced before Initialize(), so that the start event which Exactly()
        // expects also goes to stderr.
        LNQSetOutputs(&stderrOutputs);
        xrb.printStops = true;
        ASSERT_EQ(Initialize(), 1);
        // A break prints a line instead of stopping the child, so its place in the sequence can be
        // checked.
        platform::SetDebugBreakHandler(PrintBreak);
    }
    void TearDown() override {
        platform::SetDebugBreakHandler(nullptr);
        LnqTest::TearDown();
    }
    StderrOutputs stderrOutputs;
};

TEST_F(LnqExitTest, ExitCodesKeepTheirLowByteAndTheFullCodeIsTraced) {
    // The low byte of 100002 is 162 and that of 200004 is 68, while 98 and 0 fit unchanged. The
    // trace line must still name the full number.
    for (uint32_t code : {100002u, 100003u, 9999u, 0u, 200004u, 98u}) {
        EXPECT_EXIT(LNQExitProcess(code), ExitedWithCode(LowByte(code)), Exactly(EndLines(code, 1))) << code;
    }
}

TEST_F(LnqExitTest, XrbStopTypeIsZeroOnlyForCode100008) {
    EXPECT_EXIT(LNQExitProcess(100008), ExitedWithCode(LowByte(100008)), Exactly(EndLines(100008, 0)));
    EXPECT_EXIT(LNQExitProcess(9999), ExitedWithCode(LowByte(9999)), Exactly(EndLines(9999, 1)));
}

TEST_F(LnqExitTest, NestedExitFromInsideXrbSkipsTheStopButStillEnds) {
    xrb.exitOnStop = 99;
    EXPECT_EXIT(
        {
            LNQSetInsideXRB(1);
            LNQExitProcess(7);
        },
        ExitedWithCode(7), "LOGS CLOSED\n$");
}

TEST_F(LnqExitTest, HandlersRunInListOrderWithFrontAdditionsFirst) {
    LNQAddExitHandler(PrintHandler, Text("one"), 0, 0);
    LNQAddExitHandler(PrintHandler, Text("two"), 0, 0);
    LNQAddExitHandler(PrintHandler, Text("three"), 1, 0);
    EXPECT_EXIT(LNQExitProcess(9999), ExitedWithCode(LowByte(9999)),
                Exactly("HANDLER three\nHANDLER one\nHANDLER two\n" + EndLines(9999, 1)));
}

// LNQFailExit always permits the break, so the debug-break switch alone decides there.
// LNQExitProcess passes the break-on-exit setting and needs both. The at-break handlers run first,
// then the break, then the normal handlers.
TEST_F(LnqExitTest, AtBreakHandlersRunOnlyBeforeADebugBreak) {
    LNQAddExitHandler(PrintHandler, Text("normal"), 0, 0);
    LNQAddExitHandler(OtherHandler, Text("at-break"), 0, 1);
    // Without LNQDebugBreak the at-break handler is freed without a call.
    EXPECT_EXIT(LNQFailExit(), ExitedWithCode(LowByte(kLnqExitCodeFailure)),
                Exactly("HANDLER normal\n" + EndLines(100002, 1)));
    LNQSetDebugBreak(1);
    EXPECT_EXIT(LNQFailExit(), ExitedWithCode(LowByte(kLnqExitCodeFailure)),
                Exactly("OTHER at-break\nDEBUG BREAK\nHANDLER normal\n" + EndLines(100002, 1)));
    // LNQExitProcess allows the break only with LNQBreakOnExit.
    EXPECT_EXIT(LNQExitProcess(9999), ExitedWithCode(LowByte(9999)),
                Exactly("HANDLER normal\n" + EndLines(9999, 1)));
    LnqSetBreakOnExit(1);
    EXPECT_EXIT(LNQExitProcess(9999), ExitedWithCode(LowByte(9999)),
                Exactly("OTHER at-break\nDEBUG BREAK\nHANDLER normal\n" + EndLines(9999, 1)));
}

TEST_F(LnqExitTest, RemovedHandlersDoNotRunAndNullOnesAreIgnored) {
    LNQAddExitHandler(nullptr, nullptr, 0, 0);
    LNQAddExitHandler(OtherHandler, Text("one"), 0, 0);
    LNQAddExitHandler(PrintHandler, Text("one"), 0, 0);
    EXPECT_EQ(LNQRemoveExitHandler(OtherHandler), 1);
    EXPECT_EQ(LNQRemoveExitHandler(OtherHandler), 0);
    EXPECT_EQ(LNQRemoveExitHandler(nullptr), 0);
    EXPECT_EXIT(LNQExitProcess(3), ExitedWithCode(3), Exactly("HANDLER one\n" + EndLines(3, 1)));
}

TEST_F(LnqExitTest, FailCallsEndWith100002AndTheirId) {
    EXPECT_EXIT(LNQFailMessage("boom %d", 42), ExitedWithCode(LowByte(100002)),
                Exactly("EVENT 0xE101C003 boom 42\n" + EndLines(100002, 1)));
    LNQSetFailMessageId(0xE108008E);
    EXPECT_EXIT(LNQFailMessageApiError("again"), ExitedWithCode(LowByte(100002)),
                Exactly("EVENT 0xE108008E again\n" + EndLines(100002, 1)));
}

// The inner exit gets through because the exit lock is recursive, and the exiting flag keeps it
// from running handlers again. It ends the process itself, so "after" is not called, the closing
// lines appear once and the code is 100002 instead of 9999.
TEST_F(LnqExitTest, FailureInsideAHandlerEndsTheProcessOnce) {
    LNQAddExitHandler(FailingHandler, nullptr, 0, 0);
    LNQAddExitHandler(PrintHandler, Text("after"), 0, 0);
    EXPECT_EXIT(LNQExitProcess(9999), ExitedWithCode(LowByte(100002)),
                Exactly("EVENT 0xE101C003 failure inside a handler\n" + EndLines(100002, 1)));
}

TEST_F(LnqExitTest, HandlersCannotBeChangedWhileExiting) {
    LNQAddExitHandler(
        [](void*) {
            LNQAddExitHandler(PrintHandler, Text("late"), 0, 0);
            std::fprintf(stderr, "REMOVE %d\n", LNQRemoveExitHandler(PrintHandler));
        },
        nullptr, 0, 0);
    // The exiting flag is set before the first handler is called, so the added handler never
    // prints and the removal returns 0.
    EXPECT_EXIT(LNQExitProcess(1), ExitedWithCode(1), Exactly("REMOVE 0\n" + EndLines(1, 1)));
}

TEST_F(LnqExitTest, HandlersRunWithoutTheExitListLockSoResetAndTraceTakeOneOrder) {
    LNQAddExitHandler(TraceWhileResetRuns, nullptr, 0, 0);
    EXPECT_EXIT(LNQExitProcess(9), ExitedWithCode(9), "LOCK ORDER OK\n");
}

}  // namespace lnq_exit_test_local
