/*
 * Runs the LNQ trace calls and helpers and checks what they leave behind. The fixture tests make a
 * call, then read the newest record through LastLogged(), either as raw fields at lnq_record
 * offsets or as the text arguments that ArgumentsOf cuts out of it. Because just the last record
 * is looked at, each check has to follow its call before anything else is logged. The user data
 * and trace buffer tests read state back through the matching getters, and the plain TEST cases at
 * the end need no initialised trace.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_test_support.h"
#include "platform/host.h"

namespace lnq_trace_test_local {

using lnq_test::ArgumentsOf;
using lnq_test::LnqTest;

// The base set-up has to run before Initialize. A failed assertion in SetUp keeps the test body
// from running, so no test here works on a trace that did not start.
class LnqTraceTest : public LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        ASSERT_EQ(Initialize(), 1);
    }
};

TEST_F(LnqTraceTest, TextIsCutIntoFiveArgumentsOf239) {
    struct Case {
        size_t length;
        std::vector<size_t> pieces;
    };
    // Five slots of 239 characters hold 1195 in total. 240 characters spill one into the second
    // slot, while 1196 and 2047 fill all five and lose the rest.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0}},
        {239, {239, 0, 0, 0, 0}},
        {240, {239, 1, 0, 0, 0}},
        {1195, {239, 239, 239, 239, 239}},
        {1196, {239, 239, 239, 239, 239}},
        {2047, {239, 239, 239, 239, 239}},
    };
    for (const Case& c : cases) {
        std::string text;
        // The running alphabet makes a wrong cut visible: slot 1 starts at index 239, and 239 % 26
        // is 5, so its first letter must be 'f'.
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        LNQTraceMessage("%s", text.c_str());
        const std::vector<std::string> args = ArgumentsOf(LastLogged());
        // Fatal, because the loop below indexes five entries.
        ASSERT_EQ(args.size(), 5u) << c.length;
        std::string joined;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(args[i].size(), c.pieces[i]) << c.length << " slot " << i;
            joined += args[i];
        }
        // For texts shorter than 1195, substr stops at their end, so the same line checks both the
        // complete and the cut texts.
        EXPECT_EQ(joined, text.substr(0, 1195)) << c.length;
        EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kMessageId), kLnqTraceMessageId);
    }
}

TEST_F(LnqTraceTest, ThreadIdPrefixCountsTowardsTheText) {
    LNQSetThreadIdPrefix(1);
    EXPECT_EQ(LNQGetThreadIdPrefix(), 1);
    LNQTraceMessage("hello");
    char prefix[32];
    // The id is padded to six places, so with the brackets the prefix is 8 characters long for ids
    // of up to six digits.
    snprintf(prefix, sizeof(prefix), "[%6d]", static_cast<int>(platform::CurrentThreadId()));
    EXPECT_EQ(ArgumentsOf(LastLogged())[0], std::string(prefix) + "hello");

    // The prefix eats into the 2048-byte buffer: 2047 - 8 characters of the caller's text remain.
    std::string text(2100, 'z');
    LNQTraceMessage("%s", text.c_str());
    std::string joined;
    for (const std::string& arg : ArgumentsOf(LastLogged())) joined += arg;
    // The slots again give out at 1195: 8 characters of prefix and 1187 of the caller's text.
    EXPECT_EQ(joined.size(), 1195u);
    EXPECT_EQ(joined.substr(0, 8), prefix);
}

TEST_F(LnqTraceTest, PrintCallsCarryTheirIdsAndErrors) {
    // Set directly before the call, since any library call in between could change errno.
    errno = 13;
    LNQTraceMessageErrno("e");
    EXPECT_EQ(LastLogged()[lnq_record::kErrorKind], kLnqErrorErrno);
    EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kErrorCode), 13u);

    platform::SetThreadLastError(0xE1043F00);
    LNQTraceMessageApiError("api");
    EXPECT_EQ(LastLogged()[lnq_record::kErrorKind], kLnqErrorApi);
    EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kErrorCode), 0xE1043F00u);

    // The code is passed twice: the first 5 goes into the record, the second fills the %d. An
    // explicit code is recorded under the same kind as an API error.
    LNQTraceMessageCode(5, "code %d", 5);
    EXPECT_EQ(LastLogged()[lnq_record::kErrorKind], kLnqErrorApi);
    EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kErrorCode), 5u);

    LNQErrorMessage("error");
    EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kMessageId), kLnqErrorMessageId);
    // The thread's last error was set further up, yet a plain error message records no error kind.
    EXPECT_EQ(LastLogged()[lnq_record::kErrorKind], kLnqErrorNone);
}

TEST_F(LnqTraceTest, UnreadableArgumentReportsTheFormatFaultAndReturns) {
    const long page = sysconf(_SC_PAGESIZE);
    // Any read of a PROT_NONE page faults, and the address is not null, so the formatter meets a
    // real access fault and not the "(null)" case.
    void* guarded = mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guarded, MAP_FAILED);
    LNQFailMessage("bad %s", static_cast<const char*>(guarded));  // returns: the fault is reported instead
    munmap(guarded, static_cast<size_t>(page));
    EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kMessageId), kLnqFormatFaultId);
    // The record carries the fault code as hex text and the format string that could not be
    // completed.
    EXPECT_EQ(ArgumentsOf(LastLogged()), (std::vector<std::string>{"0xe101c003", "bad %s"}));

    // The volatile pointer keeps the compiler from seeing a constant null format at the call.
    const char* volatile noFormat = nullptr;
    LNQTraceMessage(noFormat);
    // A null format is logged under an id of its own, with the code as the single argument.
    EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kMessageId), kLnqFormatFaultNestedId);
    EXPECT_EQ(ArgumentsOf(LastLogged()), (std::vector<std::string>{"0x21010003"}));
}

TEST_F(LnqTraceTest, NullTextAndPrecisionBoundTextsAreFormatted) {
    const char* volatile none = nullptr;
    LNQTraceMessage("[%s]", none);
    EXPECT_EQ(ArgumentsOf(LastLogged())[0], "[(null)]");
    // There is no terminating NUL, so the precision in "%.2s" must bound the read itself and not
    // just the output.
    const char unterminated[3] = {'a', 'b', 'c'};
    LNQTraceMessage("%.2s|%5.1f|%lld|%zu|%c", unterminated, 2.25, 1234567890123LL, size_t{7}, 'x');
    // 2.25 is exact in binary, so one decimal is a tie and rounds to the even digit: 2.2, padded
    // to five places.
    EXPECT_EQ(ArgumentsOf(LastLogged())[0], "ab|  2.2|1234567890123|7|x");
}

TEST_F(LnqTraceTest, FailMessageIdIsReplaceable) {
    EXPECT_EQ(LNQGetFailMessageId(), kLnqDefaultFailId);
    LNQSetFailMessageId(0xE108008E);
    EXPECT_EQ(LNQGetFailMessageId(), 0xE108008Eu);
    // Zero is not stored as an id; it brings the default back.
    LNQSetFailMessageId(0);
    EXPECT_EQ(LNQGetFailMessageId(), kLnqDefaultFailId);
}

TEST_F(LnqTraceTest, UserDataBitsAreOneBasedFromTheTopBit) {
    EXPECT_EQ(LnqGetUserDataLength(), 0u);
    EXPECT_EQ(LNQSetUserDataTrace(20, 1), 1);
    // Bit 20 is in the third byte, (20 - 1) / 8 = 2, so the array grows to 3 bytes. Bit 25 would
    // need a fourth byte and reads as off.
    EXPECT_EQ(LnqGetUserDataLength(), 3u);
    EXPECT_EQ(LNQUserDataTraceOn(20), 1);
    EXPECT_EQ(LNQUserDataTraceOn(19), 0);
    EXPECT_EQ(LNQUserDataTraceOn(25), 0);
    EXPECT_EQ(LNQSetUserDataTrace(1, 1), 1);
    EXPECT_EQ(LNQUserDataTraceOn(1), 1);
    EXPECT_EQ(LNQSetUserDataTrace(20, 0), 1);
    EXPECT_EQ(LNQUserDataTraceOn(20), 0);
    // Clearing a bit does not shorten the array.
    EXPECT_EQ(LnqGetUserDataLength(), 3u);

    // Bit 12 is index 11: byte 1, mask 0x80 >> 3 = 0x10. The new bytes replace the old ones, so
    // bit 1, set above, is off again.
    const uint8_t bytes[2] = {0x00, 0x10};  // bit 12
    LnqSetUserDataBytes(bytes, sizeof(bytes));
    EXPECT_EQ(LNQUserDataTraceOn(12), 1);
    EXPECT_EQ(LNQUserDataTraceOn(1), 0);
}

TEST_F(LnqTraceTest, UserDataBitZeroAndBitsBeyondTheArrayAreRefused) {
    EXPECT_EQ(LNQSetUserDataTrace(0, 1), 0);
    EXPECT_EQ(ArgumentsOf(LastLogged())[0],
              "Error in LNQSetUserDataTrace - Called with 0 Bit Value - Values must be 1-based - Returning "
              "Trace False");
    EXPECT_EQ(LNQUserDataTraceOn(0), 0);
    // 260 bytes hold 2080 bits, which makes 2080 the last bit accepted. The refused calls below
    // leave the length as it is.
    EXPECT_EQ(LNQSetUserDataTrace(2080, 1), 1);
    EXPECT_EQ(LnqGetUserDataLength(), 260u);
    EXPECT_EQ(LNQUserDataTraceOn(2080), 1);
    EXPECT_EQ(LNQSetUserDataTrace(2081, 1), 0);
    EXPECT_EQ(LNQSetUserDataTrace(1000000, 1), 0);
    EXPECT_EQ(LnqGetUserDataLength(), 260u);
    EXPECT_EQ(LNQUserDataTraceOn(2081), 0);
}

TEST_F(LnqTraceTest, TraceBufferGrowsByItsGrowSizeAndTheText) {
    LNQTraceBufferStart(100);
    // A start size of 100 is raised to 512, and that is also the grow size used from here on.
    EXPECT_EQ(LnqTraceBufferCapacity(), 512u);
    EXPECT_STREQ(LNQTraceBufferGet(), "");
    LNQTraceBufferAppend("abc");
    LNQTraceBufferAppend(nullptr);
    EXPECT_STREQ(LNQTraceBufferGet(), "abc");
    const std::string big(600, 'q');
    LNQTraceBufferAppend(big.c_str());
    // 603 characters do not fit into 512, so the capacity becomes the old size plus the grow size
    // plus the length of the appended text, 1624.
    EXPECT_EQ(LnqTraceBufferCapacity(), 512u + 512u + 600u);
    EXPECT_EQ(std::string(LNQTraceBufferGet()), "abc" + big);
    LNQTraceBufferFree();
    // After the free the getter returns null, unlike the empty string of a buffer that was just
    // started.
    EXPECT_EQ(LNQTraceBufferGet(), nullptr);
    // Without a buffer, an append starts one of the stored grow size.
    LNQTraceBufferAppend("x");
    EXPECT_EQ(LnqTraceBufferCapacity(), 512u);
    EXPECT_STREQ(LNQTraceBufferGet(), "x");
    LNQTraceBufferFree();
}

TEST_F(LnqTraceTest, TraceBufferBelongsToTheThread) {
    LNQTraceBufferStart(600);
    LNQTraceBufferAppend("main");
    std::thread other([] {
        EXPECT_EQ(LNQTraceBufferGet(), nullptr);
        LNQTraceBufferAppend("other");
        EXPECT_STREQ(LNQTraceBufferGet(), "other");
    });
    // Joining first makes sure the other thread's append has happened before this thread's text is
    // checked.
    other.join();
    EXPECT_STREQ(LNQTraceBufferGet(), "main");
    LNQTraceBufferFree();
}

TEST(LnqTimeFormat, FormatsMonthDayYearAndMilliseconds) {
    char text[kLnqTimeTextSize];
    LNQFormatFileTime(116444736000000000ULL, text);
    EXPECT_STREQ(text, "1-1-1970 0:0:0:0");
    // File times count 100 ns steps. 366 days after 1 January 1970 is 2 January 1971, as 1970 had
    // 365 days, and 3723456 ms is 1 h 2 min 3 s 456 ms. Fields are not padded with zeros.
    LNQFormatFileTime(116444736000000000ULL + 86400ULL * 10000000ULL * 366 + 3723456ULL * 10000ULL, text);
    EXPECT_STREQ(text, "1-2-1971 1:2:3:456");
    LNQFormatTime(951782400, text);  // 2000-02-29 00:00:00 UTC
    EXPECT_STREQ(text, "2-29-2000 0:0:0:0");
    LNQFormatFileTime(0, text);
    EXPECT_STREQ(text, "1-1-1601 0:0:0:0");
}

TEST(LnqStringHelpers, ParseHexOrDecimal) {
    EXPECT_EQ(ParseHexOrDecimal("0x1F"), 31u);
    EXPECT_EQ(ParseHexOrDecimal("31"), 31u);
    EXPECT_EQ(ParseHexOrDecimal("x"), 0u);
    EXPECT_EQ(ParseHexOrDecimal(nullptr), 0u);
    EXPECT_EQ(ParseHexOrDecimal("0x0"), 0u);
    // Parsing stops at the first character that is no digit. Text without digits gives 0, the same
    // result as a real zero.
    EXPECT_EQ(ParseHexOrDecimal("12ab"), 12u);
    EXPECT_EQ(ParseHexOrDecimal("0xFFFFFFFF"), 0xFFFFFFFFu);
}

TEST(LnqStringHelpers, AssignAndDuplicate) {
    EXPECT_EQ(AssignHeapString(nullptr, "x"), 0u);
    char* text = nullptr;
    EXPECT_EQ(AssignHeapString(&text, "hello"), 5u);
    EXPECT_STREQ(text, "hello");
    // A null source leaves an allocated empty string in the target, not a null pointer, so it
    // still has to be freed.
    EXPECT_EQ(AssignHeapString(&text, nullptr), 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    FreeHeapString(text);

    // The source may be the string the target holds, or its tail: the old string still reads whole.
    text = nullptr;
    const std::string longText = "Peripheral 5000 agent desk settings changed at the partner side";
    AssignHeapString(&text, longText.c_str());
    // "Peripheral " is 11 characters long, so the source points into the block that the call
    // replaces. The copy has to be made before that block is released.
    EXPECT_EQ(AssignHeapString(&text, text + 11), longText.size() - 11);
    EXPECT_STREQ(text, longText.c_str() + 11);
    EXPECT_EQ(AssignHeapString(&text, text), longText.size() - 11);
    EXPECT_STREQ(text, longText.c_str() + 11);
    FreeHeapString(text);

    // A null source also gives an owned empty string, which the caller frees.
    char* copy = DuplicateString(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    FreeHeapString(copy);
    copy = DuplicateString("abc");
    EXPECT_STREQ(copy, "abc");
    FreeHeapString(copy);
}

}  // namespace lnq_trace_test_local
