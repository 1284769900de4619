/*
 * Checks the compression of capture files on two levels: how a format string turns into a command
 * line or an argument list, and how a FileCompress object runs such commands on real files. The
 * fixture gives each test a temporary directory, sets it as the runtime directory, and writes
 * small .cap files and shell scripts into it. The object tests call Init, queue a file by name and
 * block in WaitIdle, so that files, totals and state are compared only after the work has settled.
 * Success is shown with the real gzip, failure with scripts that misbehave in a chosen way.
 */
#include "operations/capture/file_compress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace file_compress_test_local {

using namespace capture;

// A refused format carries an empty line, which is not compared: the loop leaves the case once the
// result code has matched.
struct CommandCase {
    const char* format;
    int result;
    const char* line;  // for the path /d/f.cap and the extension .zip
};

TEST(FileCompressCommand, FormatsGiveTheirCommandLinesOrTheirRefusal) {
    // In the accepted cases % becomes the source path and ! the source path plus the extension;
    // "compress", which has neither, gets the source appended. The refused ones have the two marks
    // touching, no command in front of them, a ! without a %, or no text at all.
    const CommandCase cases[] = {
        {"zip -m ! %", 0, "zip -m /d/f.cap.zip /d/f.cap"},
        {"zip % -o !", 0, "zip /d/f.cap -o /d/f.cap.zip"},
        {"gzip %", 0, "gzip /d/f.cap"},
        {"compress", 0, "compress /d/f.cap"},
        {"zip !%", RET_ERROR_ILLEGAL_ZIP_FORMAT, ""},
        {"% !", RET_ERROR_ILLEGAL_ZIP_FORMAT, ""},
        {"zip !", RET_ERROR_ILLEGAL_ZIP_FORMAT, ""},
        {"", RET_ERROR_ILLEGAL_ZIP_FORMAT, ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.format);
        ZipFormat format;
        std::string message;
        const int parsed = ParseZipFormatString(c.format, &format, &message);
        ASSERT_EQ(parsed, c.result) << message;
        if (parsed != 0) continue;
        std::string line;
        ASSERT_EQ(GetCompressCommandLine(format, ".zip", "/d/f.cap", &line, &message), 0);
        EXPECT_EQ(line, c.line);
    }
    ZipFormat format;
    std::string message;
    EXPECT_EQ(ParseZipFormatString(nullptr, &format, &message), RET_ERROR_NULL_ZIP_FORMAT);
    // The part before the % is 129 characters long here: 128 letters and the blank.
    EXPECT_EQ(ParseZipFormatString((std::string(128, 'x') + " %").c_str(), &format, &message),
              RET_ERROR_PREFIX_TOO_LONG);
}

// The command is run without a shell: a path with blanks or shell characters stays one argument.
TEST(FileCompressCommand, PathsAreSingleArgumentsOfTheCommand) {
    ZipFormat format;
    std::string message;
    ASSERT_EQ(ParseZipFormatString("zip -m ! %", &format, &message), 0);
    std::vector<std::string> argv;
    ASSERT_EQ(GetCompressCommand(format, ".zip", "/d x/f;rm -rf y.cap", &argv, &message), 0);
    EXPECT_EQ(argv,
              (std::vector<std::string>{"zip", "-m", "/d x/f;rm -rf y.cap.zip", "/d x/f;rm -rf y.cap"}));
    // The path goes into the command twice, so 250 characters are enough for a refusal: 7 for "zip
    // -m ", 254 for the path with .zip, a blank and 250 more make 512.
    EXPECT_EQ(GetCompressCommand(format, ".zip", std::string(250, 'p').c_str(), &argv, &message),
              RET_ERROR_COMMAND_BUFFER_TOO_SHORT);
    EXPECT_EQ(GetCompressCommand(format, ".zip", nullptr, &argv, &message), RET_ERROR_NULL_INPUT_FILE_NAME);
}

TEST(FileCompressCommand, ResultTextsNameTheirCodes) {
    EXPECT_STREQ(FileCompressResultText(0), "RET_SUCCESS");
    EXPECT_STREQ(FileCompressResultText(23), "RET_ERROR_COMPRESS_UTILITY_FAILED");
    EXPECT_STREQ(FileCompressResultText(33), "RET_NOTIFY_COMPRESS_THREAD_READY");
    // Codes just above the last one and below zero give a fixed text, so callers can print the
    // result without checking the code first.
    EXPECT_STREQ(FileCompressResultText(34), "UNKNOWN RETURN VALUE");
    EXPECT_STREQ(FileCompressResultText(-1), "UNKNOWN RETURN VALUE");
}

class FileCompressTest : public testing::Test {
  protected:
    // TearDown undoes this, so that the setting does not go on naming the directory of a finished
    // test.
    void SetUp() override { platform::SetRuntimeDir(machine_.Path()); }
    void TearDown() override { platform::SetRuntimeDir(""); }
    std::string MakeFile(const std::string& name, size_t size) {
        const std::string path = machine_.File(name);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file has its full size before anyone queues it.
        std::ofstream(path) << std::string(size, 'a');
        return path;
    }
    // A command of the test's own: a shell script with the given body.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = machine_.File(name);
        // The stream must be closed before the script is run, since Linux refuses to execute a
        // file that is still open for writing. The temporary sees to that.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        return path;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    platform::TempDir machine_{"qvo-compress"};
};

TEST_F(FileCompressTest, CompressedFilesMoveFromTheUncompressedToTheCompressedTotals) {
    const std::string leftover = MakeFile("old_1.cap", 3000);  // left by an earlier run: queued at start
    // Declared before the compressor, so it is destroyed after it and the callback has a live
    // vector for as long as the compressor exists.
    std::vector<std::pair<std::string, uint64_t>> notified;
    FileCompress compress(machine_.Path(), "gzip %", "*.cap", ".gz", 5000,
                          [&](const std::string& path, uint64_t size) { notified.emplace_back(path, size); });
    ASSERT_EQ(compress.Init(), 0);
    // Created after Init, so that the search at the start finds only the leftover; this file gets
    // in through the explicit call alone and is counted once.
    const std::string fresh = MakeFile("new_2.cap", 5000);
    // The name is relative to the capture directory. It has a leading slash here and none in the
    // failure test, and both forms must reach the same place.
    ASSERT_EQ(compress.QueueFileToCompress("/new_2.cap", 5000, 0), 0);
    ASSERT_TRUE(compress.WaitIdle(20000));
    EXPECT_EQ(compress.GetState(), FileCompress::kRunning);
    EXPECT_FALSE(Exists(leftover));
    EXPECT_FALSE(Exists(fresh));
    ASSERT_TRUE(Exists(fresh + ".gz"));
    FileTotals totals;
    ASSERT_EQ(compress.GetFileTotals(&totals), 0);
    EXPECT_EQ(totals.UncompressedFiles, 0u);
    EXPECT_EQ(totals.UncompressedFileBytes, 0u);
    EXPECT_EQ(totals.CompressedFiles, 2u);
    EXPECT_EQ(totals.CompressedFileBytes,
              std::filesystem::file_size(leftover + ".gz") + std::filesystem::file_size(fresh + ".gz"));
    ASSERT_EQ(notified.size(), 2u);
    // The leftover comes first because Init queued it before the fresh file was added. The
    // callback gets the name of the source but the size of the compressed file.
    EXPECT_EQ(notified[0].first, leftover);
    EXPECT_EQ(notified[1].first, fresh);
    EXPECT_EQ(notified[1].second, std::filesystem::file_size(fresh + ".gz"));
    compress.Shutdown();
    EXPECT_EQ(compress.GetState(), FileCompress::kStopped);
}

// A command that fails, leaves no compressed file, or runs past the time-out never costs the source: it
// stays, still counted as uncompressed, and the compressor stops.
TEST_F(FileCompressTest, AFailedCommandKeepsTheSourceAndStopsTheCompressor) {
    // The script gets the source path as $1. It writes the .gz and then exits with 3, so an
    // existing output file must not be enough to count as success.
    const std::string failing = Script("fail.sh", "echo x > \"$1.gz\"; exit 3");
    const std::string silent = Script("silent.sh", "exit 0");
    const std::string slow = Script("slow.sh", "sleep 5");
    for (const std::string& command : {failing, silent, slow}) {
        SCOPED_TRACE(command);
        const std::string source = MakeFile("data_1.cap", 100);
        std::vector<std::string> errors;
        // The pattern does not match data_1.cap, so Init leaves the file alone and the call below
        // is the only thing that queues it.
        FileCompress compress(machine_.Path(), command + " %", "none*.cap", ".gz", 5000);
        compress.SetTimeoutForTest(300);
        compress.SetErrorCallback(
            [&](int code, const std::string& text) { errors.push_back(std::to_string(code) + " " + text); });
        ASSERT_EQ(compress.Init(), 0);
        ASSERT_EQ(compress.QueueFileToCompress("data_1.cap", 100, 0), 0);
        ASSERT_TRUE(compress.WaitIdle(20000));
        EXPECT_EQ(compress.GetState(), FileCompress::kStoppedByError);
        EXPECT_EQ(compress.GetLastResult(), RET_ERROR_COMPRESS_UTILITY_FAILED);
        EXPECT_TRUE(Exists(source));
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find("23 RET_ERROR_COMPRESS_UTILITY_FAILED"), std::string::npos)
            << errors.back();
        EXPECT_EQ(compress.QueueFileToCompress("data_1.cap", 100, 0), RET_ERROR_INIT_NOT_CALLED);
        compress.Shutdown();
        // The same source name serves all three commands. The .gz that fail.sh leaves must go, or
        // silent.sh would appear to have produced one.
        std::filesystem::remove(source);
        std::filesystem::remove(source + ".gz");
    }
}

TEST_F(FileCompressTest, DeductingMoreThanIsCountedStopsAtZero) {
    FileCompress compress(machine_.Path(), "gzip %", "*.cap", ".gz", 5000);
    FileTotals totals;
    totals.UncompressedFiles = 2;
    totals.UncompressedFileBytes = 10;
    ASSERT_EQ(compress.SetFileTotals(&totals), 0);
    FileTotals deduct;
    // Each field is limited by itself: 2 - 3 files stops at 0, while 10 - 4 bytes gives the normal
    // 6. The error is returned although the deduction has been applied.
    deduct.UncompressedFiles = 3;
    deduct.UncompressedFileBytes = 4;
    EXPECT_EQ(compress.DeductFileTotals(&deduct), RET_ERROR_COUNT_UNDERFLOW);
    // The directory holds no .cap file, so Init adds nothing and the totals set before it can be
    // compared as they are.
    ASSERT_EQ(compress.Init(), 0);
    ASSERT_EQ(compress.GetFileTotals(&totals), 0);
    EXPECT_EQ(totals.UncompressedFiles, 0u);
    EXPECT_EQ(totals.UncompressedFileBytes, 6u);
    EXPECT_EQ(compress.DeductFileTotals(nullptr), RET_ERROR_NULL_FILE_COUNTS_PARM);
    EXPECT_EQ(compress.Init(), RET_ERROR_INIT_FAILED);
    EXPECT_EQ(compress.QueueFileToCompress("", 1, 0), RET_ERROR_INVALID_INPUT);
}

TEST_F(FileCompressTest, AnIllegalFormatFailsTheStart) {
    FileCompress compress(machine_.Path(), "zip !%", "*.cap", ".zip", 5000);
    // The constructor takes any format; the refusal comes from Init, which leaves the object in
    // the error state and closed to new files.
    EXPECT_EQ(compress.Init(), RET_ERROR_ILLEGAL_ZIP_FORMAT);
    EXPECT_EQ(compress.GetState(), FileCompress::kStoppedByError);
    EXPECT_EQ(compress.QueueFileToCompress("a.cap", 1, 0), RET_ERROR_INIT_NOT_CALLED);
}

}  // namespace file_compress_test_local
