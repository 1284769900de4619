/*
 * Checks the output side of the library: the console line, the log files and their writer thread,
 * the system log, and the catalogue files that supply message texts. Most tests build a record
 * through a silent output object, keep a copy of its bytes, and pass the copy straight to the
 * display or system log function under test. Others start the whole library against a registry
 * store in a temporary directory and read back the files it wrote. The fixture replaces clock,
 * system log and console with fakes that are process-wide, so each test must install them first
 * and undo them afterwards.
 */
#include "foundation/lnq/output/lnq_output.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/output/lnq_display.h"
#include "foundation/lnq/output/lnq_display_capture.h"
#include "foundation/lnq/output/lnq_logfile.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "foundation/registry/registry_key.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/host.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/message_table.h"
#include "platform/thread.h"

namespace lnq_output_test_local {

// Time stands still at one instant, so the time prefix of console lines and the name of the log
// file can be computed exactly.
class FixedClock : public platform::ClockSource {
  public:
    uint64_t now = platform::FileTimeFromTimeT(1702469100) + 1234567;  // 2023-12-13 12:05:00.123 UTC
    uint64_t FileTimeNow() override { return now; }
    uint32_t TickCount() override { return 0; }
};

// Keeps the source name and every entry in memory instead of sending them to the system log; Write
// reports success each time.
class RecordingSink : public platform::SystemLogSink {
  public:
    std::string ident;
    std::vector<std::pair<int, std::string>> entries;
    void Open(const std::string& name) override { ident = name; }
    void Close() override {}
    bool Write(int priority, const std::string& message) override {
        entries.emplace_back(priority, message);
        return true;
    }
};

// Builds records without showing them anywhere.
class QuietOutputs : public LnqOutputs {
  public:
    void DisplayEvent(const uint8_t*, int, int) override {}
};

const platform::MessageText kTestTexts[] = {
    {0x61080034, "Peripheral %1 is now %2."},
    {0xA1080035, "Agent %1 of %2 left %3."},
};

// Holds the fakes as members, so the global pointers set in SetUp must be cleared in TearDown
// before the fixture dies.
class LnqOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.Path();
        LnqResetSettingsForTest();
        LnqResetForTest();
        LnqResetDisplayForTest();
        platform::SetClockSource(&clock_);
        platform::SetSystemLogSink(&sink_);
        LnqSetConsoleWriter(&CaptureConsole);
        // The 2 is the length of kTestTexts and has to grow with the array.
        platform::BuiltInMessageTable().Add(kTestTexts, 2);
        g_console.clear();
    }
    void TearDown() override {
        // Goes first because it cancels and joins the settings watch thread, whose key lies in
        // registry_; the store may be released only after that, further down.
        LnqResetSettingsForTest();
        LnqResetOutputsForTest();
        LnqResetForTest();
        LnqResetDisplayForTest();
        platform::SetBuiltInMessageTableAvailable(true);
        platform::SetSystemLogSink(nullptr);
        platform::SetClockSource(nullptr);
        LnqSetConsoleWriter(nullptr);
        registry_.reset();
        platform::SetRuntimeDir("");
    }
    // The record an event call builds.
    template <typename Call>
    std::vector<uint8_t> RecordOf(Call call) {
        // Replaces whatever outputs were installed, so that building the record leaves the
        // captured console untouched.
        LNQSetOutputs(&quiet_);
        LNQSetCaptureLastEvent(1);
        call();
        LNQSetCaptureLastEvent(0);
        const uint8_t* r = LNQGetLastEvent();
        EXPECT_NE(r, nullptr);
        // The first 32 bits of a record hold its whole length, which gives the end of the copy.
        // The copy belongs to the test, which may change its bytes or build further records.
        return std::vector<uint8_t>(r, r + platform::LoadU32(r));
    }
    std::string TimeText() {
        platform::CalendarTime c;
        EXPECT_TRUE(platform::FileTimeToLocalCalendar(clock_.now, &c));
        char t[16];
        // Precision 2 pads with zeros, so 9:05:07 becomes "09:05:07 ", the trailing space
        // included.
        snprintf(t, sizeof t, "%.2d:%.2d:%.2d ", c.hour, c.minute, c.second);
        return t;
    }
    std::string Console() {
        // Library threads may print while a test reads, so the text is copied under the lock.
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        return g_console;
    }
    // Starts the library as the program does, with the store of this test as the machine registry.
    // failThreadStarts: thread starts of the library that the system refuses.
    void StartLibrary(int writerThread, int failThreadStarts = 0) {
        registry_ = std::make_unique<platform::RegistryStore>(dir_ + "/registry.reg");
        RegistryKey key;
        // This is the path LnqProcessKeyPath builds from the base "HZX\kq1" and the process name
        // "qvo" passed to LNQInitialize below; if either changes, the settings are no longer
        // found.
        ASSERT_TRUE(key.Create(
            "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\LNQ\\CurrentVersion\\Library\\Processes\\qvo",
            platform::kKeyAllAccess, registry_->Root()));
        // Level 2 lets warnings and errors into the system log and keeps informational events out.
        ASSERT_TRUE(key.SetDWORD("LNQNTEventLogLevel", 2));
        ASSERT_TRUE(key.SetDWORD("LNQDisplayToScreen", 0));
        // Root, host name, outputs and refused thread starts must all be set before LNQInitialize,
        // which reads the settings and starts the threads.
        LnqSetSettingsRegistryRoot(registry_->Root());
        platform::SetHostNameOverride("NODE1");
        LNQSetOutputs(&LnqStandardOutputs::Instance());
        platform::FailNextThreadStartsForTest(failThreadStarts);
        ASSERT_EQ(LNQInitialize("HZX\\kq1", dir_.c_str(), "qvo", 3, 'A', writerThread, nullptr), 1);
    }
    std::string LogFileText() {
        std::string text;
        // Joins the contents of every log file and skips others such as registry.reg. Directory
        // order is unspecified, so with several files the text need not be in time order.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            if (e.path().extension() != ".lnq") continue;
            std::ifstream in(e.path(), std::ios::binary);
            text += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return text;
    }

    // Declared before the other members and so destroyed last, after the registry store whose file
    // lies in this directory.
    platform::TempDir tmp_{"qvo_lnqout"};
    std::string dir_;
    FixedClock clock_;
    RecordingSink sink_;
    QuietOutputs quiet_;
    std::unique_ptr<platform::RegistryStore> registry_;
};

TEST_F(LnqOutputTest, ConsoleLineCarriesTimeNamesAndText) {
    auto record = RecordOf([] { LNQEventI1S1(0x61080034, 0, 0, 7, "ACTIVE"); });
    LNQDisplayEvent(record.data(), 0, 1);
    EXPECT_EQ(Console(), TimeText() + "Peripheral 7 is now ACTIVE.\n");

    g_console.clear();
    LNQDisplayEvent(record.data(), 1, 1);
    EXPECT_EQ(Console(), TimeText() + std::string(15, ' ') + " Proc:       Peripheral 7 is now ACTIVE.\n");

    // Missing arguments, unknown ids, a zero time.
    g_console.clear();
    // The text has three inserts but the record carries one argument, so %2 and %3 come out as the
    // missing-argument marker.
    auto agent = RecordOf([] { LNQEventS1(0xA1080035, 0, 0, "1001"); });
    std::memset(agent.data() + lnq_record::kTime, 0, 8);
    LNQDisplayEvent(agent.data(), 0, 1);
    EXPECT_EQ(Console(), "[Bad time value] Agent 1001 of <LNQ Arg Missing> left <LNQ Arg Missing>.\n");
    g_console.clear();
    // This id is not in kTestTexts, so the line falls back to the id and the bare arguments. The
    // last argument of the display call is 0 here, not local time, hence the search for a part of
    // the line.
    auto unknown = RecordOf([] { LNQEventI2(0x61089999, 0, 0, 5, -6); });
    LNQDisplayEvent(unknown.data(), 0, 0);
    EXPECT_NE(Console().find("Event 0x61089999: 5 -6\n"), std::string::npos) << Console();
}

TEST_F(LnqOutputTest, AttachedErrorPrintsASecondLine) {
    // The arguments 1 and 5 are the error kind and code stored with the event; kind 1 prints as an
    // API error.
    auto record = RecordOf([] { LNQEventS1(0x61080034, 1, 5, "x"); });
    LNQDisplayEvent(record.data(), 0, 1);
    const std::string expected = std::string("  Last API Error [5]: ") + std::strerror(5) + "\n";
    EXPECT_NE(Console().find(expected), std::string::npos) << Console();

    struct Case {
        int32_t kind;
        uint32_t code;
        std::string line;
    } cases[] = {
        {2, 2, std::string("  Last C Runtime Error [2]: ") + std::strerror(2) + "\n"},
        {2, 99999, "  Last C Runtime Error [99999]: Unknown C Runtime errno value: 99999\n"},
        {6, 12, "  Last OBZ Status [12] SS7 status code = 12\n"},
        {9, 2, std::string("  Last status code [2]: ") + std::strerror(2) + "\n"},
    };
    // Calls the status printer directly, without a record, to reach kinds 2, 6 and 9. Code 99999
    // has no errno text and takes the "Unknown" wording.
    for (const Case& c : cases) {
        g_console.clear();
        LNQPrintStatusText(nullptr, 0, c.kind, c.code);
        EXPECT_EQ(Console(), c.line);
    }
}

TEST_F(LnqOutputTest, MissingMessageTablePrintsTwoWarningsOnceAndNoEvents) {
    auto record = RecordOf([] { LNQEventI1S1(0x61080034, 0, 0, 7, "ACTIVE"); });
    platform::SetBuiltInMessageTableAvailable(false);
    // Shown twice, yet the whole console must equal one pair of warnings: the second call adds
    // nothing and no event line appears. Facility 0x108 is bits 27-16 of 0x61080034.
    LNQDisplayEvent(record.data(), 0, 1);
    LNQDisplayEvent(record.data(), 0, 1);
    EXPECT_EQ(
        Console(),
        "LNQ library: LoadLibrary failed.  GetLastError() returned 2\n"
        "Couldn't access Message resource file for Facility Code 0x108. It may not be in your path or the "
        "registry path is invalid\n");
    std::string text;
    bool failed = false;
    // Formatting still returns 1 without a table; only the failed flag and the substitute text
    // tell the caller.
    EXPECT_EQ(LNQFormatMessage(record.data(), &text, 0, &failed), 1);
    EXPECT_TRUE(failed);
    EXPECT_EQ(text.rfind("Internal LNQ Error. Could not load messages DLL.", 0), 0u);
}

TEST_F(LnqOutputTest, SystemLogTakesEventsFromTheConfiguredSeverity) {
    ASSERT_EQ(LnqOpenEventSource(), 1);
    EXPECT_EQ(sink_.ident, "Velmora Systems Inc. HZX");
    auto info = RecordOf([] { LNQEventI1S1(0x61080034, 0, 0, 7, "ACTIVE"); });
    auto warning = RecordOf([] { LNQEventS3(0xA1080035, 0, 0, "1001", "SG1", "READY"); });
    auto error = RecordOf([] { LNQEventS1(0xE101C006, 0, 0, "broken"); });
    auto trace = RecordOf([] { LNQTraceMessage("just a trace"); });

    // The settings are guarded by the LNQ lock. Severity is the top two bits of the id: 0x61080034
    // gives 1, 0xA1080035 gives 2 and 0xE101C006 gives 3, so level 4 shuts out all of them.
    LNQLock();
    LnqSettings().ntEventLogLevel = 4;  // the default: nothing is written
    LNQUnlock();
    for (auto* r : {&info, &warning, &error, &trace}) LNQWriteEventLog(r->data());
    EXPECT_TRUE(sink_.entries.empty());

    LNQLock();
    LnqSettings().ntEventLogLevel = 1;
    LNQUnlock();
    for (auto* r : {&info, &warning, &error, &trace}) LNQWriteEventLog(r->data());
    ASSERT_EQ(sink_.entries.size(), 3u);  // the trace (severity 0) stays out
    EXPECT_EQ(sink_.entries[0].first, LOG_INFO);
    char tail[96];
    // Category 8 is facility 0x108 less 256 for product 1. The byte count is the record's 16-bit
    // data length plus 32.
    snprintf(tail, sizeof tail, " [event 0x61080034, category 8, %u bytes of data]",
             platform::LoadU16(info.data() + lnq_record::kDataLength) + 32u);
    EXPECT_EQ(sink_.entries[0].second, std::string("Peripheral 7 is now ACTIVE.") + tail);
    EXPECT_EQ(sink_.entries[1].first, LOG_WARNING);
    EXPECT_EQ(
        sink_.entries[1].second.rfind("Agent 1001 of SG1 left READY. [event 0xA1080035, category 8,", 0), 0u);
    EXPECT_EQ(sink_.entries[2].first, LOG_ERR);
    EXPECT_EQ(sink_.entries[2].second.rfind("broken [event 0xE101C006, category 1,", 0), 0u);

    EXPECT_EQ(LnqEventCategory(0x61080034), 8);
    EXPECT_EQ(LnqEventCategory(0x20000001), kLnqCategoryNoFacility);
}

TEST_F(LnqOutputTest, StartedLibraryWritesLogFileAndSystemLog) {
    // With no writer thread the records are written during the call itself, so the file can be
    // read right after the events.
    StartLibrary(0);
    LNQTraceMessage("first trace line");
    LNQEventS3(0xA1080035, 0, 0, "1001", "SG1", "READY");
    LNQEventI1S1(0x61080034, 0, 0, 7, "ACTIVE");  // below LNQNTEventLogLevel 2

    platform::CalendarTime c;
    ASSERT_TRUE(platform::FileTimeToLocalCalendar(clock_.now, &c));
    char name[64];
    // The name is the process name plus local date and time; in a UTC zone the fixed clock gives
    // qvo_231213_120500.lnq.
    snprintf(name, sizeof name, "qvo_%02d%02d%02d_%02d%02d%02d.lnq", c.year % 100, c.month, c.day, c.hour,
             c.minute, c.second);
    EXPECT_EQ(LnqLogFiles().CurrentName(), name);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + name));
    const std::string text = LogFileText();
    EXPECT_NE(text.find("first trace line"), std::string::npos);
    EXPECT_NE(text.find("READY"), std::string::npos);
    // The size the library keeps must match the bytes on disk, which also shows that there is just
    // one log file.
    EXPECT_EQ(LnqLogFiles().CurrentSize(), text.size());

    ASSERT_EQ(sink_.entries.size(), 1u);
    EXPECT_EQ(sink_.entries[0].first, LOG_WARNING);
    EXPECT_EQ(Console().find("ACTIVE"), std::string::npos);  // display switched off by the registry
}

TEST_F(LnqOutputTest, WriterThreadWritesEveryQueuedRecordBeforeItStops) {
    StartLibrary(1);
    ASSERT_TRUE(LnqWriterRunning());
    // 120 records exceed twice kLnqWriterDelayCheckEvery (50), so the run spans at least two of
    // the writer's delay checks.
    for (int i = 0; i < 120; ++i) LNQTraceMessage("queued line %d", i);
    // The file may be read only after this returns, since another thread writes it. Stopping must
    // drain the queue and close the current file; the first and last lines are checked below.
    LnqStopWriterThread();
    EXPECT_FALSE(LnqWriterRunning());
    EXPECT_FALSE(LnqLogFiles().HasCurrentFile());
    const std::string text = LogFileText();
    EXPECT_NE(text.find("queued line 0"), std::string::npos);
    EXPECT_NE(text.find("queued line 119"), std::string::npos);
}

TEST_F(LnqOutputTest, RefusedThreadStartsLeaveTheLibraryWorkingWithoutThem) {
    StartLibrary(1, 2);  // the settings watch, then the log writer
    EXPECT_FALSE(LnqWriterRunning());
    // These warnings reach the console although LNQDisplayToScreen is 0, because that switch
    // governs events and not the library's own notices.
    const std::string console = Console();
    EXPECT_NE(console.find("_beginthread returned -1.  errno = "), std::string::npos) << console;
    EXPECT_NE(
        console.find("LNQInitLogFile failed to create write thread, reverting to non threaded operation."),
        std::string::npos)
        << console;
    LNQTraceMessage("written without the writer");
    EXPECT_NE(LogFileText().find("written without the writer"), std::string::npos);
}

// Products 2 to 15: texts from the catalogue files their LNQ_MODULES key names, and their own event source.
TEST_F(LnqOutputTest, OtherProductsUseTheCataloguesAndSourceTheirModuleKeyNames) {
    registry_ = std::make_unique<platform::RegistryStore>(dir_ + "/registry.reg");
    LnqSetSettingsRegistryRoot(registry_->Root());
    platform::SetRuntimeDir(dir_);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // The comment line, the carriage return and the empty line must not disturb the entry or show
    // up in its text.
    std::ofstream(dir_ + "/msgs3.cat") << "# product 3\n0x63010001=Line %1 of product three is %2.\r\n\n";
    // Entry 1 names the category of 0x63010001 (facility 0x301 less 3 x 256), and 0xF001 is the
    // one found for its severity, 1.
    std::ofstream(dir_ + "/cats3.cat") << "1=Gateway\n0xF001=Information\n";
    auto record = RecordOf([] { LNQEventI1S1(0x63010001, 0, 0, 4, "up"); });

    // No module key: the two warning lines once, with the registry's result.
    LNQDisplayEvent(record.data(), 0, 1);
    LNQDisplayEvent(record.data(), 0, 1);
    EXPECT_EQ(
        Console(),
        "LNQ library: LoadLibrary failed.  GetLastError() returned 2\n"
        "Couldn't access Message resource file for Facility Code 0x301. It may not be in your path or the "
        "registry path is invalid\n");
    ASSERT_EQ(LnqOpenEventSource(3), 0);
    EXPECT_NE(
        Console().find("LNQ library: warning could not open SOFTWARE\\VELMORA SYSTEMS, INC.\\LNQ_MODULES\\3 "
                       "key for product ID 3. LastError = 2"),
        std::string::npos)
        << Console();

    RegistryKey modules;
    // Registry key names ignore case, so this key is the one the warning above spells in capitals.
    ASSERT_TRUE(modules.Create("SOFTWARE\\Velmora Systems, Inc.\\LNQ_Modules\\3", platform::kKeyAllAccess,
                               registry_->Root()));
    const std::string messages = dir_ + "/msgs3.cat";
    // The size of a REG_SZ value counts the terminating null, hence the + 1 here and 10 for the
    // nine letters of "cats3.cat".
    ASSERT_TRUE(
        modules.SetValue("MSGDLL", REG_SZ, static_cast<uint32_t>(messages.size() + 1), messages.c_str()));
    ASSERT_TRUE(modules.SetValue("CATDLL", REG_SZ, 10, "cats3.cat"));  // relative: in the runtime directory
    // Drops the state left by the failed lookup, so that the next display looks for the catalogues
    // again.
    LnqUnloadMessageLibraries();
    g_console.clear();
    LNQDisplayEvent(record.data(), 0, 1);
    EXPECT_EQ(Console(), TimeText() + "Line 4 of product three is up.\n");
    std::string text;
    EXPECT_EQ(LNQFormatCategory(0x63010001, 0, &text), 1);
    EXPECT_EQ(text, "Gateway");
    EXPECT_EQ(LNQFormatSeverity(0x63010001, 0, &text), 1);
    EXPECT_EQ(text, "Information");

    // The source needs "ProductName" too; then its registration values are written and it takes the entries.
    g_console.clear();
    ASSERT_EQ(LnqOpenEventSource(3), 0);
    EXPECT_EQ(Console().rfind(
                  "LNQ library: warning could not determine ProductName for product ID 3. LastError = 2", 0),
              0u)
        << Console();
    ASSERT_TRUE(modules.SetValue("ProductName", REG_SZ, 8, "Gateway"));
    ASSERT_EQ(LnqOpenEventSource(3), 1);
    EXPECT_EQ(sink_.ident, "VELMORA SYSTEMS, INC. Gateway");
    RegistryKey source;
    // The key is created by LnqOpenEventSource below kLnqEventLogApplicationKey, with the source
    // name as its last part.
    ASSERT_TRUE(source.Open(
        "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VELMORA SYSTEMS, INC. Gateway",
        platform::kKeyRead, registry_->Root()));
    uint32_t types = 0, count = 0;
    EXPECT_TRUE(source.GetDWORD("TypesSupported", &types));
    EXPECT_TRUE(source.GetDWORD("CategoryCount", &count));
    EXPECT_EQ(types, 7u);
    EXPECT_EQ(count, 0xFFFFu);
    std::string file;
    EXPECT_TRUE(RegReadString(source.GetHandle(), "EventMessageFile", &file));
    EXPECT_EQ(file, messages);
    EXPECT_TRUE(RegReadString(source.GetHandle(), "CategoryMessageFile", &file));
    // The relative name is registered as it stands in CATDLL, not expanded to the runtime
    // directory.
    EXPECT_EQ(file, "cats3.cat");
    LNQLock();
    // The record has severity 1, so the level must come down to 1 before it is written.
    LnqSettings().ntEventLogLevel = 1;
    LNQUnlock();
    LNQWriteEventLog(record.data());
    ASSERT_EQ(sink_.entries.size(), 1u);
    EXPECT_EQ(
        sink_.entries[0].second.rfind("Line 4 of product three is up. [event 0x63010001, category 1,", 0),
        0u);
}

// Needs no fixture: the loader fills a table of its own and reports failure through an errno
// value.
TEST(MessageCatalogue, MissingFilesAndUnreadableLinesFail) {
    platform::TempDir dir("qvo_catalogue");
    platform::MessageTable table;
    int error = 0;
    EXPECT_FALSE(platform::LoadMessageCatalogue(dir.File("none.cat"), false, &table, &error));
    EXPECT_EQ(error, ENOENT);
    struct Case {
        const char* text;
        bool categories;
    } bad[] = {{"0x10=ok\nno number\n", false},
               {"=empty\n", false},
               {"12x=text\n", false},
               {"0x10000=too big for a category\n", true},
               {"-1=negative\n", false}};
    // In turn: a line without "=", no number, trailing letters after the number, a category above
    // 0xFFFF, and a negative number.
    for (const Case& c : bad) {
        std::ofstream(dir.File("bad.cat"), std::ios::trunc) << c.text;
        // Cleared on each round, so an EINVAL left from the previous case cannot pass for this
        // one.
        error = 0;
        EXPECT_FALSE(platform::LoadMessageCatalogue(dir.File("bad.cat"), c.categories, &table, &error))
            << c.text;
        EXPECT_EQ(error, EINVAL) << c.text;
    }
    EXPECT_STREQ(table.Find(0x10), "ok");  // lines before the bad one are kept
    // Only the first "=" separates number from text, so entry 7 reads "a=b %1"; a line starting
    // with a semicolon is skipped.
    std::ofstream(dir.File("good.cat"), std::ios::trunc) << "; comment\n7=a=b %1\n";
    EXPECT_TRUE(platform::LoadMessageCatalogue(dir.File("good.cat"), false, &table, &error));
    EXPECT_STREQ(table.Find(7), "a=b %1");
}

}  // namespace lnq_output_test_local
