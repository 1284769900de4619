/*
 * Checks how LNQ report calls build event records and where those records go. The tests run on the
 * LnqTest fixture, make report calls, then read the raw bytes back from what it recorded: logged
 * records, displayed records and bodies sent to the simulated XRB. A record is a leading length, a
 * fixed header, NUL-ended names and arguments, optional aligned user data, and the length again.
 * Tests of logging and forwarding initialize the library first, because before that an event
 * reaches just the console. Further tests cover the display switches, the kept last event,
 * start-up failures, the pipe server and the LNQ lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/event_texts.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_server.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"

namespace lnq_event_test_local {

using lnq_test::ArgumentsOf;
using lnq_test::kFixedFileTime;
using lnq_test::LnqTest;

// Gives the value low byte first, so 0x1234 becomes 34 12 00 00. Expected bytes are spelled out
// this way instead of being copied from an integer, so they do not depend on the byte order of the
// machine.
std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// The + 1 copies the closing NUL too, since texts in a record are separated by nothing else.
void AppendText(std::vector<uint8_t>* out, const char* text) {
    out->insert(out->end(), text, text + std::strlen(text) + 1);
}

TEST_F(LnqTest, EventI1S1RecordHasTheGoldenBytes) {
    ASSERT_EQ(Initialize(), 1);
    LNQEventI1S1(0x61080034, 0, 0, 7, "ABC");
    // The start event is not among the counted records after the fixture's Initialize(), so one
    // report call gives exactly one record.
    ASSERT_EQ(outputs.logged.size(), 1u);

    std::vector<uint8_t> expected;
    // The header ends at offset 36 and the texts take 4 + 6 + 2 + 4 = 16 bytes, which ends at 52.
    // That is already a multiple of four, so no padding follows, and the closing length brings the
    // total to 56.
    Append(&expected, Le32(56));          // record length
    Append(&expected, {6, 0, 3, 0});      // version, system type, system id, error kind
    Append(&expected, Le32(0));           // error code
    Append(&expected, Le32(0x1234));      // XRB vtime
    Append(&expected, Le32(0x61080034));  // message id
    Append(&expected, Le32(static_cast<uint32_t>(kFixedFileTime)));
    Append(&expected, Le32(static_cast<uint32_t>(kFixedFileTime >> 32)));
    Append(&expected, {16, 0, 0, 0});   // data length 16, user data length 0
    Append(&expected, {1, 1, 'A', 0});  // one integer, one string, side A, flags
    AppendText(&expected, "qvo");
    AppendText(&expected, "NODE1");
    AppendText(&expected, "7");
    AppendText(&expected, "ABC");
    Append(&expected, Le32(56));  // record length again
    EXPECT_EQ(LastLogged(), expected);
}

TEST_F(LnqTest, VirtualTimeIsMinusOneWhileNotRegistered) {
    ASSERT_EQ(Initialize(), 1);
    // The simulated XRB reports -1 as its time when it has no registration. The record keeps it as
    // a 32-bit field, so it reads back as 0xFFFFFFFF.
    xrb.vtime = -1;
    LNQEvent(0x21080001, 0, 0);
    EXPECT_EQ(platform::LoadU32(LastLogged().data() + lnq_record::kVirtualTime), 0xFFFFFFFFu);
}

TEST_F(LnqTest, RecordLayoutAlignsUserDataAndCountsItsPadding) {
    ASSERT_EQ(Initialize(), 1);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    // qvo\0 NODE1\0 = 10 bytes end at 46; user data starts at 48 and ends at 53.
    LNQEventData(0x21080001, 2, 13, sizeof(data), data);
    const std::vector<uint8_t>& r = LastLogged();
    // The data length runs from the end of the header to the end of the user data: 10 bytes of
    // names, 2 of alignment and 5 of data make 17. The 3 bytes that pad the end from 53 to 56 are
    // left out of it.
    EXPECT_EQ(platform::LoadU16(r.data() + lnq_record::kDataLength), 53 - 36);
    EXPECT_EQ(platform::LoadU16(r.data() + lnq_record::kUserDataLength), 5);
    EXPECT_EQ(platform::LoadU32(r.data()), 56u + 4u);  // padded to 56, then the trailing length
    EXPECT_EQ(r[lnq_record::kErrorKind], 2);
    EXPECT_EQ(platform::LoadU32(r.data() + lnq_record::kErrorCode), 13u);
    EXPECT_EQ(0, std::memcmp(r.data() + 48, data, sizeof(data)));
    EXPECT_EQ(platform::LoadU32(r.data() + 56), 60u);
}

// Arguments and user data have separate limits. A text of 300 characters keeps its first 259,
// while user data is cut to what still fits in the largest record.
TEST_F(LnqTest, LongArgumentsAndUserDataAreCut) {
    ASSERT_EQ(Initialize(), 1);
    const std::string longText(300, 's');
    LNQEventS1(0x21080001, 0, 0, longText.c_str());
    EXPECT_EQ(ArgumentsOf(LastLogged()), std::vector<std::string>{std::string(259, 's')});

    std::vector<uint8_t> userData(4000, 0xAB);
    LNQEventData(0x21080001, 0, 0, static_cast<uint16_t>(userData.size()), userData.data());
    const std::vector<uint8_t>& r = LastLogged();
    // The largest record has 2084 bytes and a closing length of 4. With names alone before it,
    // user data starts at 48, so 2036 of the 4000 bytes remain, and both length fields must state
    // the cut size, not the requested one.
    EXPECT_EQ(platform::LoadU32(r.data()), 2088u);
    EXPECT_EQ(r.size(), 2088u);
    EXPECT_EQ(platform::LoadU16(r.data() + lnq_record::kUserDataLength), 2084 - 48);
    EXPECT_EQ(platform::LoadU16(r.data() + lnq_record::kDataLength), 2084 - 36);
    EXPECT_EQ(platform::LoadU32(r.data() + 2084), 2088u);
}

TEST_F(LnqTest, ProcessAndComputerNamesAreCutToFifteen) {
    // The host name must be replaced before the library is initialized, since the test expects the
    // record to carry the override.
    platform::SetHostNameOverride("averyveryverylongname");
    LNQInitialize("HZX\\kq1", "/tmp", "processnamethatislong", 1, 'B', 0, nullptr);
    LnqSetDisplaySwitch(0);
    LNQEventI5(0x21080001, 0, 0, 1, -2, 3, -4, 2147483647);
    LnqRecordTexts texts;
    LnqReadRecordTexts(LastLogged().data(), &texts);
    EXPECT_STREQ(texts.processName, "processnamethat");
    EXPECT_STREQ(texts.computerName, "averyveryverylo");
    // Integers are stored as decimal text, so the sign and the largest 32-bit value must come
    // through unchanged.
    EXPECT_EQ(ArgumentsOf(LastLogged()), (std::vector<std::string>{"1", "-2", "3", "-4", "2147483647"}));
    EXPECT_EQ(LastLogged()[lnq_record::kSideLetter], 'B');
}

TEST_F(LnqTest, EveryShapeCarriesItsCountsInOrder) {
    ASSERT_EQ(Initialize(), 1);
    const uint8_t data[3] = {9, 8, 7};
    // Integers come before strings among the arguments, and the two count bytes tell a reader
    // where one group ends and the other begins. User data is passed ahead of both in the call but
    // lies behind them in the record.
    LNQEventDataI2S3(0x21080001, 0, 0, 3, data, 10, 20, "a", "b", "c");
    EXPECT_EQ(ArgumentsOf(LastLogged()), (std::vector<std::string>{"10", "20", "a", "b", "c"}));
    EXPECT_EQ(LastLogged()[lnq_record::kIntegerCount], 2);
    EXPECT_EQ(LastLogged()[lnq_record::kStringCount], 3);
    // A null string becomes an empty argument and still holds its place; dropping it would shift
    // the arguments after it.
    LNQEventI3S2(0x21080001, 0, 0, 1, 2, 3, "x", nullptr);
    EXPECT_EQ(ArgumentsOf(LastLogged()), (std::vector<std::string>{"1", "2", "3", "x", ""}));
    LNQEventS5(0x21080001, 0, 0, "1", "2", "3", "4", "5");
    EXPECT_EQ(ArgumentsOf(LastLogged()).size(), 5u);
}

// Without initialization the record is still built and marked for display, but neither the log nor
// XRB gets it. Once the display is switched off as well, the second message leaves the displayed
// count at 1.
TEST_F(LnqTest, BeforeInitializeEventsReachOnlyTheConsole) {
    LNQTraceMessage("early %d", 1);
    ASSERT_EQ(outputs.displayed.size(), 1u);
    EXPECT_EQ(outputs.displayed[0][lnq_record::kFlags] & lnq_record::kFlagDisplay, lnq_record::kFlagDisplay);
    EXPECT_EQ(LnqPlainEventText(outputs.displayed[0].data()), "early 1");
    EXPECT_TRUE(outputs.logged.empty());
    EXPECT_TRUE(xrb.sent.empty());

    LNQSetDisplayToScreen(0);
    LNQTraceMessage("hidden");
    EXPECT_EQ(outputs.displayed.size(), 1u);
}

// The one-word check of every trace call follows each way the switches change.
TEST_F(LnqTest, WhetherOutputsTakeEventsFollowsTheSwitches) {
    EXPECT_TRUE(LnqOutputsTakeEvents());  // display not explicitly set
    for (int initialized = 0; initialized < 2; ++initialized) {
        for (int display = 0; display < 2; ++display) {
            for (int explicitlySet = 0; explicitlySet < 2; ++explicitlySet) {
                // The state is set directly instead of through LNQInitialize, so that each of the
                // eight combinations can be reached without start-up records or a server start.
                LnqSetInitialized(initialized);
                LNQSetDisplayState(LnqDisplayState{display, explicitlySet});
                // The expected value is worked out anew from the two full questions, so a switch
                // setter that forgets to refresh the combined answer fails here.
                EXPECT_EQ(LnqOutputsTakeEvents(), LnqIsInitialized() != 0 || LnqShowsOnConsole())
                    << initialized << display << explicitlySet;
                LnqSetDisplaySwitch(1 - display);
                EXPECT_EQ(LnqOutputsTakeEvents(), LnqIsInitialized() != 0 || LnqShowsOnConsole())
                    << initialized << display << explicitlySet << " switched";
                LNQSetDisplayToScreen(display);
                // Setting the display to the screen makes the choice explicit, so the answer no
                // longer depends on explicitlySet, just on the two loop values.
                EXPECT_EQ(LnqOutputsTakeEvents(), initialized != 0 || display != 0);
            }
        }
    }
    LnqSetInitialized(0);
}

// With no output to take it the record is not built, but a fail message still ends the process.
TEST_F(LnqTest, AFailMessageThatNoOutputTakesStillEndsTheProcess) {
    // The library is not initialized here, so switching off the display leaves no output that
    // takes events.
    LNQSetDisplayToScreen(0);
    EXPECT_EXIT(LNQFailMessage("lost %d", 1), ::testing::ExitedWithCode(kLnqExitCodeFailure & 0xFF), "");
}

TEST_F(LnqTest, DisplayStateCanBePushedAndRestored) {
    LnqDisplayState saved;
    // The push stores the former state in saved, including whether the display had been set
    // explicitly, so restoring it brings back the default and not merely an "on" switch.
    LNQPushDisplayToScreen(0, &saved);
    LNQTraceMessage("hidden");
    EXPECT_TRUE(outputs.displayed.empty());
    LNQSetDisplayState(saved);
    LNQTraceMessage("shown");
    EXPECT_EQ(outputs.displayed.size(), 1u);
}

// The top two bits of a message id are its severity: 0x61 gives 1, 0xA1 gives 2 and 0xE1 gives 3.
// Trace lines have severity 0 and stay local.
TEST_F(LnqTest, ForwardsSeverityOneToThreeButNotTraceLines) {
    ASSERT_EQ(Initialize(), 1);
    LNQTraceMessage("a trace line");
    EXPECT_TRUE(xrb.sent.empty());
    LNQEvent(0x61080001, 0, 0);
    LNQEvent(0xA1080002, 0, 0);
    LNQEvent(0xE1080003, 0, 0);
    ASSERT_EQ(xrb.sent.size(), 3u);

    // Sub-header {system id 3, 0, 0, 0, 0} then the record from its version byte; data length + 40.
    const std::vector<uint8_t>& body = xrb.sent[2];
    const std::vector<uint8_t>& record = LastLogged();
    const size_t dataLength = platform::LoadU16(record.data() + lnq_record::kDataLength);
    // The 40 bytes are the 8-byte sub-header and the 32 header bytes from the version on. The
    // leading length, the padding and the closing length are not sent.
    ASSERT_EQ(body.size(), dataLength + 40);
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 8),
              (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(0, std::memcmp(body.data() + 8, record.data() + 4, 32 + dataLength));
}

TEST_F(LnqTest, ForwardedCopyIsMarkedWhileXrbIsSynchronized) {
    ASSERT_EQ(Initialize(), 1);
    xrb.synchronized = 1;
    LNQEvent(0x61080001, 0, 0);
    ASSERT_EQ(xrb.sent.size(), 1u);
    // The body has 8 bytes of sub-header and starts the record at its offset 4, so index 31 after
    // the sub-header is record offset 35, the flags byte. The mark must go into the forwarded copy
    // alone, which is why the logged record is checked to lack it.
    EXPECT_EQ(xrb.sent[0][8 + 31] & lnq_record::kFlagSynchronized, lnq_record::kFlagSynchronized);
    EXPECT_EQ(LastLogged()[lnq_record::kFlags] & lnq_record::kFlagSynchronized, 0);
}

TEST_F(LnqTest, EventsOfAThreadInsideXrbAreNotForwarded) {
    ASSERT_EQ(Initialize(), 1);
    // While this mark is set the event is logged but not sent, since forwarding would call back
    // into XRB from within one of its own calls.
    LNQSetInsideXRB(1);
    LNQEvent(0xE1080003, 0, 0);
    LNQSetInsideXRB(0);
    EXPECT_TRUE(xrb.sent.empty());
    EXPECT_EQ(outputs.logged.size(), 1u);
}

TEST_F(LnqTest, RefusedBufferIsTracedOnlyUnderTheInternalsBit) {
    ASSERT_EQ(Initialize(), 1);
    xrb.refuseBuffers = true;
    LNQEvent(0x61080001, 0, 0);
    EXPECT_EQ(outputs.logged.size(), 1u);
    LnqSetTraceMask(kLnqTraceInternals);
    LNQEvent(0x61080001, 0, 0);
    // The first event logged one record. The second adds two, the trace of the refused buffer and
    // the event itself, and the trace stands first because it is found at index 1.
    ASSERT_EQ(outputs.logged.size(), 3u);
    EXPECT_EQ(LnqPlainEventText(outputs.logged[1].data()), "Call to XRBAllocBuffer failed.");
}

TEST_F(LnqTest, Version5RecordIsForwardedAsVersion6) {
    ASSERT_EQ(Initialize(), 1);
    // The version 5 header here is 28 bytes after the length, 4 fewer than in version 6, so the
    // texts begin at offset 32 and not at 36.
    std::vector<uint8_t> v5(4 + 28, 0);
    v5[4] = 5;
    v5[4 + 2] = 9;                                       // system id
    v5[4 + 3] = 1;                                       // error kind
    platform::StoreU32(v5.data() + 4 + 16, 0x61080077);  // message id; time 0 at +12
    const char text[] = "qvo\0NODE1\0";
    // The array has an implicit eleventh byte, a second NUL, which is left out so that the texts
    // match the data length of 10.
    v5.insert(v5.end(), text, text + 10);
    platform::StoreU16(v5.data() + 4 + 20, 10);  // data length
    v5[4 + 26] = 'B';
    Append(&v5, Le32(0));
    platform::StoreU32(v5.data(), static_cast<uint32_t>(v5.size()));

    LNQForwardEvent(v5.data());
    ASSERT_EQ(xrb.sent.size(), 1u);
    const std::vector<uint8_t>& body = xrb.sent[0];
    ASSERT_EQ(body.size(), 10u + 40u);
    const uint8_t* record = body.data() + 8 - 4;  // offsets of a version 6 record
    EXPECT_EQ(record[lnq_record::kVersion], 6);
    // Version 5 holds a 32-bit time in seconds since 1970, while version 6 counts 100-nanosecond
    // steps since 1601. Time 0 therefore becomes this offset between the two epochs.
    EXPECT_EQ(platform::LoadU64(record + lnq_record::kTime), 116444736000000000ULL);
    EXPECT_EQ(platform::LoadU32(record + lnq_record::kMessageId), 0x61080077u);
    EXPECT_EQ(record[lnq_record::kErrorKind], 1);
    EXPECT_EQ(record[lnq_record::kSideLetter], 'B');
    EXPECT_EQ(0, std::memcmp(record + 36, text, 10));
}

TEST_F(LnqTest, CheckEventRefusesOversizeAndOtherVersions) {
    std::vector<uint8_t> record(kLnqRecordMaxSize, 0);
    platform::StoreU32(record.data(), 56);
    record[4] = 6;
    EXPECT_EQ(LNQCheckEvent(record.data()), 1);
    // One more than 2088, the full size of the largest record, must be refused from the length
    // field alone; the buffer is never grown to match.
    platform::StoreU32(record.data(), 2089);
    EXPECT_EQ(LNQCheckEvent(record.data()), 0);
    platform::StoreU32(record.data(), 56);
    record[4] = 5;
    EXPECT_EQ(LNQCheckEvent(record.data()), 0);
}

TEST_F(LnqTest, TruncatedArgumentsReadAsTruncated) {
    std::vector<uint8_t> record(kLnqRecordMaxSize, 0);
    record[4] = 6;
    const char text[] = "qvo\0NODE1\0x";
    // The copy does put a NUL behind the "x", but as the twelfth byte of the text area. The reader
    // has to stop at the data length of 11 and not at the next NUL.
    std::memcpy(record.data() + 36, text, sizeof(text));
    platform::StoreU16(record.data() + lnq_record::kDataLength, 11);  // the "x" has no NUL inside the area
    record[lnq_record::kStringCount] = 2;
    EXPECT_EQ(ArgumentsOf(record),
              (std::vector<std::string>{"<Event Argument Truncated>", "<Event Argument Truncated>"}));
}

TEST_F(LnqTest, KeptLastEventBelongsToTheThread) {
    EXPECT_EQ(LNQGetLastEvent(), nullptr);
    std::string text = "stale";
    // With nothing kept the call returns 0 and also empties the caller's string, so old text
    // cannot pass for an event.
    EXPECT_EQ(LNQGetLastEventText(&text, 0), 0);
    EXPECT_TRUE(text.empty());

    // No output takes events now, so the next message shows that capture alone is reason enough to
    // build the record.
    LNQSetDisplayToScreen(0);
    LNQSetCaptureLastEvent(1);
    LNQTraceMessage("kept %s", "text");
    ASSERT_NE(LNQGetLastEvent(), nullptr);
    EXPECT_EQ(platform::LoadU32(LNQGetLastEvent() + lnq_record::kMessageId), kLnqTraceMessageId);
    EXPECT_EQ(LNQGetLastEventText(&text, 0), 1);
    EXPECT_EQ(text, "kept text");
    LNQSetCaptureLastEvent(0);
    LNQTraceMessage("not kept");
    // After capture is switched off and another message is reported, the earlier record is gone
    // too, not left behind as the last event.
    EXPECT_EQ(LNQGetLastEvent(), nullptr);
}

TEST_F(LnqTest, InitializeReportsTheStartAndRunsOnce) {
    EXPECT_EQ(LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr), 1);
    ASSERT_FALSE(outputs.logged.empty());
    EXPECT_EQ(platform::LoadU32(outputs.logged[0].data() + lnq_record::kMessageId), kLnqProcessStartedId);
    EXPECT_TRUE(LnqServerStarted());
    EXPECT_STREQ(LNQGetRegistryPath(), "HZX\\kq1");
    EXPECT_EQ(LnqGetReadForwardLevel(), 0);
    // The second call returns 0 and changes nothing: the process name still comes from the first
    // one.
    EXPECT_EQ(LNQInitialize("other", "/x", "other", 4, 'B', 0, nullptr), 0);
    EXPECT_STREQ(LnqGetProcessName(), "qvo");
}

// An LNQ pipe server as the monitor layer installs it.
class RecordingServer : public LNQServer {
  public:
    // Each Init appends one "base|process;" entry, so a repeated start would show as a second
    // entry instead of overwriting the first.
    std::string started;
    int records = 0;
    void Init(const char* registryBase, const char* processName) override {
        started += std::string(registryBase) + "|" + processName + ";";
    }
    void DisconnectForLoad(const uint8_t*) override { ++records; }
};

// Without the output library (a simulated peer), an event whose id has a text in the built-in table reads as
// that text with its arguments; one without a text reads as its id and arguments.
TEST_F(LnqTest, ThePlainTextOfAnEventIsItsTextWhereItHasOne) {
    // The texts must be in the table before they are looked up. The first id below has one with
    // two places to fill; the second has none and falls back to its id and arguments.
    LnqAddEventTexts();
    LNQEventS2(0xE104000A, 1, 2, "kqag", "HeartBeatInterval");
    LNQEventI2(0x61089999, 0, 0, 5, -6);
    ASSERT_EQ(outputs.displayed.size(), 2u);
    EXPECT_EQ(LnqPlainEventText(outputs.displayed[0].data()),
              "XRB: the registry key of client kqag lacks the value HeartBeatInterval.");
    EXPECT_EQ(LnqPlainEventText(outputs.displayed[1].data()), "Event 0x61089999: 5, -6");
}

TEST_F(LnqTest, InstalledPipeServerStartsOnceAndReceivesEveryWrittenRecord) {
    RecordingServer server;
    LnqSetServer(&server);
    ASSERT_EQ(Initialize(), 1);
    EXPECT_EQ(server.started, "HZX\\kq1|qvo;");
    // Initialization may already have delivered records to the server, so the count is compared
    // with this starting value.
    const int before = server.records;
    LNQTraceMessage("one");
    LNQEventI1(0x61080034, 0, 0, 7);
    EXPECT_EQ(server.records, before + 2);
    LnqStartServer("other", "other");
    EXPECT_EQ(server.started, "HZX\\kq1|qvo;");
    // The server is a local object, so it has to be taken out of the library before it goes out of
    // scope.
    LnqSetServer(nullptr);
}

TEST_F(LnqTest, InitializeFailsWithoutEventSourceAndTracesTheWarning) {
    outputs.eventSourceResult = 0;
    EXPECT_EQ(LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr), 0);
    // A missing event source makes the call return 0 yet leaves the library initialized, which is
    // what lets the two warnings reach the log. Failing log files, tested next, leave it
    // uninitialized.
    EXPECT_TRUE(LnqIsInitialized());
    std::vector<std::string> texts;
    for (const auto& r : outputs.logged) texts.push_back(LnqPlainEventText(r.data()));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "LNQ library warning: Couldn't register event source."),
              texts.end());
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "Registry key under EventLog\\Application may be missing."),
        texts.end());
}

TEST_F(LnqTest, InitializeWithoutLogFilesLeavesTheLibraryUninitialised) {
    outputs.initLogResult = 0;
    EXPECT_EQ(LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr), 0);
    EXPECT_FALSE(LnqIsInitialized());
    EXPECT_TRUE(outputs.logged.empty());
}

TEST_F(LnqTest, ThreadsReportConcurrentlyWithoutLosingRecords) {
    ASSERT_EQ(Initialize(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) LNQEventI2(0x21080001, 0, 0, t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(outputs.logged.size(), 800u);
}

TEST_F(LnqTest, LnqLockIsReentrantAndExcludesOtherThreads) {
    LNQLock();
    EXPECT_EQ(LNQTryLock(), 1);  // the holder takes it again
    int otherTook = -1;
    std::thread other([&] { otherTook = LNQTryLock(); });
    // The join comes before the first unlock, so the other thread's attempt surely falls while the
    // lock is held.
    other.join();
    EXPECT_EQ(otherTook, 0);
    // The lock was taken twice, so it takes two unlocks before another thread can have it.
    LNQUnlock();
    LNQUnlock();
    std::thread after([&] {
        otherTook = LNQTryLock();
        if (otherTook) LNQUnlock();
    });
    after.join();
    EXPECT_EQ(otherTook, 1);
}

}  // namespace lnq_event_test_local
