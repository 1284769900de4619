/*
 * Drives LnqLogFileSet against a temporary directory and checks the outcome both through its
 * accessors and in the files on disk. The fixture swaps in its own clock, console writer and
 * settings, which the set reaches through process-wide state, and puts them back after each test.
 * A typical test sets the limits, starts the set, feeds it records and steps the clock between
 * writes, so that rotated files get predictable names. The cases cover naming, rotation, deletion
 * by bytes and by count, recovery from a failed creation or a short write, the listing at start,
 * and compression through a fake compressor.
 */
#include "foundation/lnq/output/lnq_logfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/output/file_compress.h"
#include "foundation/lnq/output/lnq_display.h"
#include "foundation/lnq/output/lnq_display_capture.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"

namespace lnq_logfile_test_local {

// Time stands still until a test changes `now`, so a file name can be computed before or after the
// file is made, and two files fall into the same second unless the test steps the clock.
class StepClock : public platform::ClockSource {
  public:
    uint64_t now = platform::FileTimeFromTimeT(1702469100);  // 2023-12-13 12:05:00 UTC
    uint64_t FileTimeNow() override { return now; }
    uint32_t TickCount() override { return 0; }
};

class LnqLogFileTest : public ::testing::Test {
  protected:
    // The clock and console hooks go in before a test can call Init, which reads the one and may
    // print to the other. Compression is switched off after the reset so that closed files go
    // straight to the closed list; tests of compression turn it on again before Init.
    void SetUp() override {
        dir_ = tmp_.Path();
        platform::SetClockSource(&clock_);
        LnqSetConsoleWriter(&CaptureConsole);
        g_console.clear();
        LnqResetSettingsForTest();
        LnqSettings().compression = kLnqCompressionOff;
    }
    // The set is closed while the test clock and settings are still in place. The clock pointer
    // must then be withdrawn, because clock_ is a member of the fixture and dies with it.
    void TearDown() override {
        set_.CloseLogFiles();
        LnqResetSettingsForTest();
        platform::SetClockSource(nullptr);
        LnqSetConsoleWriter(nullptr);
        SetFileCompressFactory(nullptr);
    }
    // The byte budget for closed files, current file and next record together is allMax - fileMax,
    // not allMax: Limits(1000, 3000, n) leaves 2000 bytes.
    void Limits(uint32_t fileMax, uint64_t allMax, uint32_t countMax) {
        LnqSettings().logFileMax = fileMax;
        LnqSettings().allLogFilesMax = allMax;
        LnqSettings().logFileCountMax = countMax;
    }
    // A record of `size` bytes (a multiple of 4): only its leading length matters to the files.
    static std::vector<uint8_t> Record(uint32_t size, uint8_t fill = 0x5A) {
        // The length is stored in the first and the last four bytes, so size must be at least 4.
        // Callers pass Record(n).data() straight into ReportEvent; the temporary lives until that
        // call returns.
        std::vector<uint8_t> r(size, fill);
        platform::StoreU32(r.data(), size);
        platform::StoreU32(r.data() + size - 4, size);
        return r;
    }
    // The name a file created now gets.
    std::string NameNow(const char* process = "qvo") {
        // Goes through the local calendar, as the set does, so the expected names hold in whatever
        // time zone the test runs.
        platform::CalendarTime c;
        EXPECT_TRUE(platform::FileTimeToLocalCalendar(clock_.now, &c));
        char name[64];
        snprintf(name, sizeof name, "%s_%02d%02d%02d_%02d%02d%02d.lnq", process, c.year % 100, c.month, c.day,
                 c.hour, c.minute, c.second);
        return name;
    }
    // Counts everything in the directory, listed by the set or not, which makes it an independent
    // check on TotalSize().
    uint64_t BytesOnDisk() {
        uint64_t total = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) total += e.file_size();
        return total;
    }
    size_t FilesOnDisk() {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
        return n;
    }
    // The temporary stream is closed at the end of its statement, before the time is set; a later
    // flush would overwrite the modification time. That time decides the file's place in the
    // oldest-first list.
    void Touch(const std::string& name, size_t size, int64_t mtime) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << std::string(size, 'x');
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Members are destroyed in reverse order, so set_ goes first and the directory last, after the
    // files in it are closed.
    platform::TempDir tmp_{"qvo_lnqlog"};
    std::string dir_;
    StepClock clock_;
    LnqLogFileSet set_;
};

// Three sets start within one second. The character at size() - 5 is the last one before ".lnq",
// so a letter replaces the final digit of the seconds: in UTC, qvo_231213_120500.lnq is followed
// by qvo_231213_12050a.lnq and then by qvo_231213_12050b.lnq.
TEST_F(LnqLogFileTest, NamesFollowLocalTimeAndLetterForTheSameSecond) {
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);
    const std::string first = NameNow();
    EXPECT_EQ(set_.CurrentName(), first);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + first));

    LnqLogFileSet second;
    ASSERT_EQ(second.Init(dir_, "qvo"), 1);
    std::string expected = first;
    expected[expected.size() - 5] = 'a';
    EXPECT_EQ(second.CurrentName(), expected);
    LnqLogFileSet third;
    ASSERT_EQ(third.Init(dir_, "qvo"), 1);
    expected[expected.size() - 5] = 'b';
    EXPECT_EQ(third.CurrentName(), expected);
    // Each set lists the files that were there when it started.
    EXPECT_EQ(third.ClosedFiles().size(), 2u);
}

// The budget here is 5000 - 1000 = 4000 bytes, above the 2200 written in all, so rotation by size
// is seen without any deletion.
TEST_F(LnqLogFileTest, RecordsAreWrittenWholeAndRotateBySize) {
    Limits(1000, 5000, 1000);
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);
    const std::string first = set_.CurrentName();
    // The first record of an empty file is written whatever its size.
    set_.ReportEvent(Record(1200).data());
    EXPECT_EQ(set_.CurrentName(), first);
    EXPECT_EQ(set_.CurrentSize(), 1200u);
    // One second on, the next file gets a plain name that NameNow() can predict. Its record forces
    // the rotation, since 1200 + 400 is over 1000.
    clock_.now += platform::kFileTimeUnitsPerSecond;
    set_.ReportEvent(Record(400).data());
    EXPECT_NE(set_.CurrentName(), first);
    EXPECT_EQ(set_.CurrentName(), NameNow());
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/" + first), 1200u);
    ASSERT_EQ(set_.ClosedFiles().size(), 1u);
    EXPECT_EQ(set_.ClosedFiles()[0].name, first);
    set_.ReportEvent(Record(600).data());  // 400 + 600 = 1000 still fits
    EXPECT_EQ(set_.CurrentSize(), 1000u);
    EXPECT_EQ(set_.TotalSize(), 2200u);

    // Records lie back to back, so the leading length of one gives the offset of the next: 400 at
    // offset 0, then 600 at offset 400.
    std::ifstream in(dir_ + "/" + set_.CurrentName(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(platform::LoadU32(bytes.data()), 400u);
    EXPECT_EQ(platform::LoadU32(bytes.data() + 400), 600u);
}

// A new file that cannot be created (here every name of its second is taken) suspends logging with one
// console line; the next record in a later second starts a new file. Closing the set for the exit path
// ends logging for good.
TEST_F(LnqLogFileTest, ARotationThatCannotCreateItsFileSuspendsLoggingUntilANewFileCanBeMade) {
    Limits(1000, 100000, 1000);
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);
    const std::string first = set_.CurrentName();
    set_.ReportEvent(Record(800).data());
    clock_.now += platform::kFileTimeUnitsPerSecond;
    // The plain name and its 26 lettered variants are created in advance, 27 files in all, which
    // uses up the names of that second.
    std::string taken = NameNow();
    Touch(taken, 0, 1702469101);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        taken[taken.size() - 5] = letter;
        Touch(taken, 0, 1702469101);
    }
    // 800 + 400 passes the limit of 1000, so the first call closes the old file and fails to
    // create a new one. The second call tries again in the same second and fails too, but must not
    // print the line again.
    set_.ReportEvent(Record(400).data());
    set_.ReportEvent(Record(400).data());
    EXPECT_FALSE(set_.HasCurrentFile());
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/" + first), 800u);
    const std::string suspended = "LNQ log file activity suspended due to error";
    const size_t line = g_console.find(suspended);
    ASSERT_NE(line, std::string::npos) << g_console;
    EXPECT_EQ(g_console.find(suspended, line + 1), std::string::npos) << g_console;

    clock_.now += platform::kFileTimeUnitsPerSecond;
    set_.ReportEvent(Record(400).data());
    ASSERT_TRUE(set_.HasCurrentFile());
    EXPECT_EQ(set_.CurrentName(), NameNow());
    EXPECT_EQ(set_.CurrentSize(), 400u);
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/" + NameNow()), 400u);

    set_.CloseLogFiles();
    const size_t files = FilesOnDisk();
    clock_.now += platform::kFileTimeUnitsPerSecond;
    // After CloseLogFiles a record must not start a file, unlike after a suspension, even though
    // the clock has moved on and a name is free.
    set_.ReportEvent(Record(400).data());
    EXPECT_FALSE(set_.HasCurrentFile());
    EXPECT_EQ(FilesOnDisk(), files);
}

// A disk that fills up in the middle of a record (here a file-size limit in a child process): the part
// written is cut back, so the record written once there is room again follows the last whole one and the
// file reads record by record to its end.
TEST_F(LnqLogFileTest, ARecordWrittenInPartOnAFullDiskIsCutBack) {
    Limits(100000, 1000000, 1000);
    // The size limit and the signal disposition apply to a whole process, so they are changed in a
    // child and leave the test runner alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit come back
        // as an error that the set can handle.
        signal(SIGXFSZ, SIG_IGN);
        LnqLogFileSet set;
        if (set.Init(dir_, "qvo") != 1) _exit(10);
        set.ReportEvent(Record(400, 0x11).data());
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered. The hard limit stays as it was, so the soft one can be
        // raised to it again without privileges.
        const rlim_t hard = limit.rlim_max;
        limit.rlim_cur = 600;  // room for half of the next record
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
        set.ReportEvent(Record(400, 0x22).data());
        limit.rlim_cur = hard;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(12);
        set.ReportEvent(Record(400, 0x33).data());
        // _exit skips destructors and exit handlers, so the child does not run the fixture's
        // cleanup on the directory the parent still has to read. The codes 10 to 13 tell the
        // parent which step failed.
        _exit(set.CurrentSize() == 800 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(FilesOnDisk(), 1u);
    const auto entry = *std::filesystem::directory_iterator(dir_);
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two whole records remain. The one filled with 0x22 was cut back from 600 to 400 bytes in the
    // file, so the 0x33 record starts at offset 400 and its fill is seen at 404.
    ASSERT_EQ(bytes.size(), 800u);
    EXPECT_EQ(platform::LoadU32(bytes.data()), 400u);
    EXPECT_EQ(bytes[4], 0x11);
    EXPECT_EQ(platform::LoadU32(bytes.data() + 400), 400u);
    EXPECT_EQ(bytes[404], 0x33);
}

// Two records of 600 do not fit in a file of 1000, so each write after the first rotates. Three
// files make 1800 bytes; a fourth would make 2400, over the budget of 2000, so the oldest goes
// before the write.
TEST_F(LnqLogFileTest, AllFilesStayWithinTheBudgetOldestDeletedFirst) {
    Limits(1000, 3000, 1000);  // closed and current together at most 2000 bytes before each write
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);
    std::vector<std::string> created{set_.CurrentName()};
    for (int i = 0; i < 12; ++i) {
        set_.ReportEvent(Record(600).data());
        EXPECT_LE(BytesOnDisk(), 2000u) << "write " << i;
        EXPECT_EQ(set_.TotalSize(), BytesOnDisk()) << "write " << i;
        if (created.back() != set_.CurrentName()) created.push_back(set_.CurrentName());
        clock_.now += platform::kFileTimeUnitsPerSecond;
    }
    // Only the newest files are left.
    ASSERT_GE(created.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + created[0]));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + created.back()));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + created[created.size() - 2]));
}

// A record of 100 exactly fills a file of 100, so each write after the first rotates. The byte
// budget of 999900 is far out of reach, which leaves the count limit alone to cause the deletion.
TEST_F(LnqLogFileTest, TenClosedFilesLoseTheOldestBeforeTheNextWrite) {
    Limits(100, 1000000, 10);
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);
    const std::string oldest = set_.CurrentName();
    for (int i = 0; i < 11; ++i) {
        set_.ReportEvent(Record(100).data());
        clock_.now += platform::kFileTimeUnitsPerSecond;
    }
    // The eleventh write closed the tenth file and then deleted the oldest.
    EXPECT_EQ(set_.ClosedFiles().size(), 9u);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + oldest));
    EXPECT_EQ(FilesOnDisk(), 10u);
}

TEST_F(LnqLogFileTest, ExistingFilesAreListedOldestFirstAndOthersLeftAlone) {
    Touch("qvo_231201_101010.lnq", 300, 1701425410);
    Touch("qvo_231130_090909.lnq.zip", 200, 1701335349);
    Touch("qvo_231202_101010.lnq", 100, 1701511810);
    Touch("other_231201_101010.lnq", 50, 1701000000);
    Touch("qvo_notes.lnq", 50, 1701000000);
    Limits(1000, 2400, 1000);  // budget 1400
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);
    ASSERT_EQ(set_.ClosedFiles().size(), 3u);
    EXPECT_EQ(set_.ClosedFiles()[0].name, "qvo_231130_090909.lnq.zip");
    EXPECT_EQ(set_.ClosedFiles()[2].name, "qvo_231202_101010.lnq");
    EXPECT_EQ(set_.TotalSize(), 600u);
    // 600 + 900 > 1400: the oldest listed file goes; 400 + 900 fits.
    set_.ReportEvent(Record(900).data());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/qvo_231130_090909.lnq.zip"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/qvo_231201_101010.lnq"));
    EXPECT_EQ(set_.TotalSize(), 1300u);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/other_231201_101010.lnq"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/qvo_notes.lnq"));
}

// Error 2 is the system's code for a missing file or directory: Init does not create the
// directory.
TEST_F(LnqLogFileTest, MissingDirectoryFailsTheStart) {
    EXPECT_EQ(set_.Init(dir_ + "/missing", "qvo"), 0);
    EXPECT_NE(g_console.find("BuildFilesList failed with error 2.\n"), std::string::npos) << g_console;
    EXPECT_FALSE(set_.HasCurrentFile());
    set_.ReportEvent(Record(8).data());  // no file: dropped silently
}

TEST_F(LnqLogFileTest, DirectoryOfTheLocationSetting) {
    struct Case {
        const char* logDirectory;
        const char* location;
        const char* expected;
    } cases[] = {
        {"/run/qvo", "", "/run/qvo"},
        {"/run/qvo", "logs", "/run/qvo/logs"},
        {"/run/qvo", "/var/log/qvo", "/var/log/qvo"},
        {"/run/qvo", "D:logs", "D:logs"},
        {"", "logs", "logs"},
    };
    // "D:logs" counts as absolute because of its colon. With an empty log directory the location
    // must stay relative, since a plain join would give "/logs".
    for (const Case& c : cases) EXPECT_EQ(LnqLogFileDirectory(c.logDirectory, c.location), c.expected);
}

// A compressor that accepts every file and compresses on demand.
class FakeCompressor : public FileCompress {
  public:
    using FileCompress::FileCompress;
    // Static because the set owns the compressor and the test has no pointer to it. The list
    // outlives each object, so a test clears it before use.
    static inline std::vector<std::string> queued;
    int32_t Init() override {
        m_Started = true;
        return 0;
    }
    int32_t QueueFileToCompress(const char* name, uint32_t low, uint32_t high) override {
        queued.push_back(name);
        std::lock_guard<std::mutex> lock(m_Lock);
        // The size arrives as two 32-bit halves and is put together in 64 bits: high 0 and low 800
        // add 800, high 1 and low 0 add 4294967296.
        m_Totals.queuedBytes += (static_cast<uint64_t>(high) << 32) | low;
        return 0;
    }
};

// Matches the factory signature that SetFileCompressFactory takes. The done callback is passed on,
// but neither override of the fake calls it, so the test reports completion itself.
std::unique_ptr<FileCompress> MakeFake(const char* d, const char* f, const char* p, const char* e, uint32_t t,
                                       FileCompressDoneCallback done) {
    return std::make_unique<FakeCompressor>(d, f, p, e, t, nullptr, done);
}

TEST_F(LnqLogFileTest, CompressionQueuesClosedFilesAndCountsQueuedBytes) {
    LnqSettings().compression = kLnqCompressionOn;
    LnqSettings().zipExtension = ".zip";
    // Must come before Init, which creates the compressor.
    SetFileCompressFactory(&MakeFake);
    FakeCompressor::queued.clear();
    Limits(1000, 3000, 1000);
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);
    const std::string first = set_.CurrentName();
    set_.ReportEvent(Record(800).data());
    clock_.now += platform::kFileTimeUnitsPerSecond;
    set_.ReportEvent(Record(800).data());
    ASSERT_EQ(FakeCompressor::queued, std::vector<std::string>{first});
    EXPECT_TRUE(set_.ClosedFiles().empty());  // the compressor reports it when done
    // The postamble is given the full path of the uncompressed file; the list entry holds the bare
    // name with the zip extension added.
    set_.ProcessCompressPostamble((dir_ + "/" + first).c_str(), 120);
    ASSERT_EQ(set_.ClosedFiles().size(), 1u);
    EXPECT_EQ(set_.ClosedFiles()[0].name, first + ".zip");
    EXPECT_EQ(set_.TotalSize(), 120u);
}

// A failed compressor start is not a failed Init: the set goes on with compression off, and the
// file closed by the second record appears in the closed list at once instead of waiting for a
// completion.
TEST_F(LnqLogFileTest, CompressorThatCannotStartSwitchesCompressionOff) {
    LnqSettings().compression = kLnqCompressionOn;
    LnqSettings().zipExtension = ".zip";
    ASSERT_EQ(set_.Init(dir_, "qvo"), 1);  // the built-in compressor is not available
    EXPECT_EQ(LnqSettings().compression, kLnqCompressionOff);
    EXPECT_NE(g_console.find("Compression Failed error 1("), std::string::npos) << g_console;
    Limits(100, 1000, 1000);
    set_.ReportEvent(Record(100).data());
    set_.ReportEvent(Record(100).data());
    EXPECT_EQ(set_.ClosedFiles().size(), 1u);
}

}  // namespace lnq_logfile_test_local
