#include "operations/capture/capture_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "operations/capture/playback.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace capture_file_test_local {

using namespace capture;

// 2026-12-16 10:20:30 as a file time (the clock of these tests stands still unless a test moves it).
uint64_t g_Now = 0;
uint64_t TestClock() {
    return g_Now;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return offset + 4 <= bytes.size() ? platform::LoadU32(bytes.data() + offset) : 0;
}

class CaptureFileTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::CalendarTime cal;
        cal.year = 2026;
        cal.month = 12;
        cal.day = 16;
        cal.hour = 10;
        cal.minute = 20;
        cal.second = 30;
        platform::CalendarToFileTime(cal, &g_Now);
        Capture::SetClockForTest(&TestClock);
        platform::SetRuntimeDir(machine_.Path());
    }
    void TearDown() override {
        Capture::SetClockForTest(nullptr);
        platform::SetRuntimeDir("");
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    platform::TempDir machine_{"qvo-capfile"};
    std::string dir_ = machine_.Path() + "/cap";
};

TEST_F(CaptureFileTest, ANewStreamStartsWithItsSessionHeaderInAFileOnlyItsOwnerReads) {
    {
        Capture capture(dir_, "QVOdata", "qvo", 1000, 5000, 300);
        ASSERT_TRUE(capture.IsOpen());
        EXPECT_EQ(capture.CurrentPath(), dir_ + "/QVOdata_qvo_1216_102030.cap");
        const std::vector<uint8_t> bytes = Bytes(capture.CurrentPath());
        ASSERT_EQ(bytes.size(), 20u);
        EXPECT_EQ(WordAt(bytes, 0), FILE_START_STAMP);
        EXPECT_EQ(WordAt(bytes, 4), kCaptureVersion);
        EXPECT_EQ(WordAt(bytes, 8), SESSION_START_STAMP);
        EXPECT_EQ(platform::LoadU64(bytes.data() + 12), g_Now);
        struct stat st {};
        ASSERT_EQ(::stat(capture.CurrentPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Closing ends the session and the file.
    const std::vector<uint8_t> bytes = Bytes(dir_ + "/QVOdata_qvo_1216_102030.cap");
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(WordAt(bytes, 20), SESSION_END_STAMP);
    EXPECT_EQ(WordAt(bytes, 24), FILE_END_STAMP);
}

// File limit 100, messages of 40 bytes: one record of 64 bytes fits after the 20 header bytes; the second
// message continues the session in a new file, named a second later since the first has that name.
TEST_F(CaptureFileTest, AMessageThatWouldPassTheFileLimitContinuesTheSessionInANewFile) {
    const std::vector<uint8_t> message(40, 0xAB);
    {
        Capture capture(dir_, "QVOdata", "qvo", 100, 1000, 300);
        capture.WriteMessage(message.data(), message.size());
        capture.WriteMessageAt(message.data(), message.size(), 77);
        EXPECT_EQ(capture.CurrentPath(), dir_ + "/QVOdata_qvo_1216_102031.cap");
    }
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    const std::vector<uint8_t> first = Bytes(files[0]);
    ASSERT_EQ(first.size(), 20u + 64u + 8u);
    EXPECT_EQ(WordAt(first, 20), MESSAGE_START_STAMP);
    EXPECT_EQ(WordAt(first, 24), 40u);
    EXPECT_EQ(WordAt(first, 76), 40u);
    EXPECT_EQ(WordAt(first, 80), MESSAGE_END_STAMP);
    EXPECT_EQ(WordAt(first, 84), SESSION_PAUSE_STAMP);
    EXPECT_EQ(WordAt(first, 88), FILE_END_STAMP);
    const std::vector<uint8_t> second = Bytes(files[1]);
    ASSERT_EQ(second.size(), 12u + 64u + 8u);
    EXPECT_EQ(WordAt(second, 0), FILE_START_STAMP);
    EXPECT_EQ(WordAt(second, 4), kCaptureVersion);
    EXPECT_EQ(WordAt(second, 8), SESSION_CONTINUE_STAMP);
    EXPECT_EQ(platform::LoadU64(second.data() + 20), 77u);
    EXPECT_EQ(WordAt(second, 76), SESSION_END_STAMP);
}

TEST_F(CaptureFileTest, AMessageLargerThanTheFileLimitStopsTheCapture) {
    Capture capture(dir_, "QVOdata", "qvo", 100, 1000, 300);
    const std::vector<uint8_t> message(101, 1);
    capture.WriteMessage(message.data(), message.size());
    EXPECT_FALSE(capture.IsOpen());
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(Bytes(files[1]).size(), 12u);
    capture.WriteMessage(message.data(), 10);  // ignored once stopped
    EXPECT_EQ(Bytes(files[1]).size(), 12u);
}

// A pair of limits with which the totals could stay exceeded with no old file to delete is refused.
TEST_F(CaptureFileTest, ATotalLimitNotAboveTwiceTheFileLimitIsRefused) {
    for (uint64_t total : {0ull, 100ull, 200ull}) {
        Capture capture(dir_, "QVOdata", "qvo", 100, total, 300);
        EXPECT_FALSE(capture.IsOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(dir_));
}

TEST_F(CaptureFileTest, OldFilesAreDeletedOldestFirstBeyondTheCountAndTotalLimits) {
    const std::vector<uint8_t> message(40, 2);
    const uint64_t start = g_Now;
    // A message a second; every message after the first opens a file, named by its second.
    const auto write = [&](Capture& capture, int count) {
        for (int i = 0; i < count; ++i) {
            g_Now += platform::kFileTimeUnitsPerSecond;
            capture.WriteMessage(message.data(), message.size());
        }
    };
    {
        // A file count limit of 2: opening a file when 2 closed ones exist deletes the oldest.
        Capture capture(dir_, "QVOdata", "qvo", 100, 100000, 2);
        write(capture, 5);
        EXPECT_EQ(capture.OldFileCount(), 1u);
    }
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], dir_ + "/QVOdata_qvo_1216_102034.cap");
    EXPECT_EQ(files[1], dir_ + "/QVOdata_qvo_1216_102035.cap");
    std::filesystem::remove_all(dir_);
    g_Now = start;
    {
        // The totals count the data of the next message, not the 24 bytes around it.
        Capture capture(dir_, "QVOdata", "qvo", 100, 250, 300);
        write(capture, 6);
        EXPECT_LE(capture.TotalBytes(), 250u + kRecordOverhead);
        EXPECT_TRUE(capture.IsOpen());
    }
    files = Files();
    EXPECT_GE(files.size(), 2u);
    EXPECT_LE(files.size(), 3u);
    EXPECT_EQ(files.back(), dir_ + "/QVOdata_qvo_1216_102036.cap");
}

// The files a stream finds at start count toward its totals.
TEST_F(CaptureFileTest, FilesOfAnEarlierRunCountTowardTheTotals) {
    const std::vector<uint8_t> message(40, 3);
    {
        Capture capture(dir_, "QVOdata", "qvo", 100, 1000, 300);
        for (int i = 0; i < 3; ++i) capture.WriteMessage(message.data(), message.size());
    }
    g_Now += 3600ull * platform::kFileTimeUnitsPerSecond;
    Capture capture(dir_, "QVOdata", "qvo", 100, 1000, 300);
    EXPECT_EQ(capture.OldFileCount(), 3u);
    EXPECT_EQ(capture.TotalBytes(), 92u + 84u + 84u + 20u);
}

TEST_F(CaptureFileTest, ClosedFilesAreCompressedAndCountedAtTheirCompressedSize) {
    const std::vector<uint8_t> message(60, 4);
    Capture capture(dir_, "QVOdata", "qvo", 100, 100000, 300, true, "gzip %", ".gz");
    ASSERT_TRUE(capture.CompressionOn());
    capture.WriteMessage(message.data(), message.size());
    capture.WriteMessage(message.data(), message.size());
    const std::string closed = dir_ + "/QVOdata_qvo_1216_102030.cap";
    for (int i = 0; i < 2000 && !std::filesystem::exists(closed + ".gz"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 2000 && capture.TotalBytes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(closed + ".gz"));
    EXPECT_FALSE(std::filesystem::exists(closed));
    EXPECT_EQ(capture.TotalBytes(), std::filesystem::file_size(closed + ".gz"));
}

// Messages written in batches give the same files, byte for byte, as messages written one by one: the
// same roll-overs between the same records, the same old files deleted at the totals, the same totals, and
// the same last file when an oversized message stops the capture.
TEST_F(CaptureFileTest, BatchesWriteTheFilesOfMessagesWrittenOneByOne) {
    const auto run = [&](const std::string& directory, bool batched) {
        Capture capture(directory, "QVOdata", "qvo", 300, 1000, 300);
        std::vector<uint64_t> totals;
        for (uint32_t i = 0; i < 60; ++i) {
            if (batched && i % 25 == 0) capture.BeginBatch();
            const std::vector<uint8_t> message((i * 37) % 120 + 1, static_cast<uint8_t>(i));
            if (i % 10 == 9) g_Now += platform::kFileTimeUnitsPerSecond;
            capture.WriteMessageAt(message.data(), message.size(), 1000 + i);
            totals.push_back(capture.TotalBytes());
            if (batched && i % 25 == 24) capture.EndBatch();
        }
        const std::vector<uint8_t> oversized(301, 0xEE);
        capture.WriteMessageAt(oversized.data(), oversized.size(), 9);
        EXPECT_FALSE(capture.IsOpen());
        totals.push_back(capture.OldFileCount());
        return totals;
    };
    const uint64_t start = g_Now;
    const std::vector<uint64_t> direct = run(dir_ + "/direct", false);
    g_Now = start;
    const std::vector<uint64_t> batched = run(dir_ + "/batched", true);
    EXPECT_EQ(batched, direct);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/direct"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 2u);
    for (const std::string& name : names)
        EXPECT_EQ(Bytes(dir_ + "/batched/" + name), Bytes(dir_ + "/direct/" + name)) << name;
    EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_ + "/batched"),
                                                std::filesystem::directory_iterator())),
              names.size());
}

// A disk that fills up in the middle of a batch (here a file-size limit in a child process): the write
// stops short, the capture stops, and the file and the totals hold what was written, no more.
TEST_F(CaptureFileTest, AShortWriteOfABatchStopsTheCaptureWithTheBytesWritten) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        Capture capture(dir_, "QVOdata", "qvo", 100000, 1000000, 300);
        capture.BeginBatch();
        const std::vector<uint8_t> message(100, 0x5A);
        for (int i = 0; i < 10; ++i) capture.WriteMessageAt(message.data(), message.size(), 1);
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 500;  // the session head, three whole records and part of the fourth
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        capture.EndBatch();
        if (capture.IsOpen()) _exit(11);
        if (capture.TotalBytes() != 500) _exit(12);
        capture.WriteMessageAt(message.data(), message.size(), 1);  // stopped: nothing more
        _exit(capture.TotalBytes() == 500 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> bytes = Bytes(files[0]);
    ASSERT_EQ(bytes.size(), 500u);
    for (size_t record = 0; record < 3; ++record) {
        EXPECT_EQ(WordAt(bytes, 20 + record * 124), MESSAGE_START_STAMP);
        EXPECT_EQ(WordAt(bytes, 20 + record * 124 + 120), MESSAGE_END_STAMP);
    }
}

}  // namespace capture_file_test_local

namespace capture_file_test_local {

// The indexed interfaces: a stream written through slot 0 reads back through a reader in slot 1; slots
// out of range or not in use answer nothing, and a slot in use is not initialised again.
TEST_F(CaptureFileTest, IndexedSlotsWriteAndReadBackAStream) {
    EXPECT_FALSE(Capture::IsInitialized(0));
    Capture::Init(0, dir_, "Slotted", "qvo", 4096, 16384, 10);
    ASSERT_TRUE(Capture::IsInitialized(0));
    Capture::Init(0, dir_, "Other", "qvo", 4096, 16384, 10);  // in use: nothing changes
    const uint8_t message[] = {1, 2, 3, 4, 5};
    Capture::WriteMessageP(0, message, sizeof message);
    Capture::WriteMessageP(4, message, sizeof message);  // out of range: ignored
    Capture::Init(4, dir_, "Ignored", "qvo", 4096, 16384, 10);
    EXPECT_FALSE(Capture::IsInitialized(4));
    Capture::Remove(0);
    EXPECT_FALSE(Capture::IsInitialized(0));
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("Slotted"), std::string::npos);

    EXPECT_FALSE(Playback::PlaybackConfiguredP(1));
    Playback::Init(1, files[0], false, -1, "", "", false, false, -1);
    ASSERT_TRUE(Playback::PlaybackActiveP(1));
    EXPECT_TRUE(Playback::PlaybackConfiguredP(1));
    std::vector<uint8_t> buffer(64);
    size_t length = 0;
    ASSERT_EQ(Playback::ReadMessageP(1, buffer.data(), buffer.size(), &length), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(length)),
              std::vector<uint8_t>(message, message + sizeof message));
    EXPECT_EQ(Playback::ReadMessageP(2, buffer.data(), buffer.size(), &length), 0);  // not in use
    EXPECT_EQ(Playback::ReadMessageP(7, buffer.data(), buffer.size(), &length), 0);  // out of range
    EXPECT_FALSE(Playback::PlaybackActiveP(-1));
    Playback::Remove(1);
    EXPECT_FALSE(Playback::PlaybackConfiguredP(1));
}

// The local time of the capture's clock, as the conversion through the local calendar gives it: at every
// point of a second, across a change of the zone's offset and in a zone behind and ahead of UTC.
class SettableClock : public platform::ClockSource {
  public:
    uint64_t FileTimeNow() override { return now; }
    uint32_t TickCount() override { return 0; }
    uint64_t now = 0;
};

TEST(LocalFileTimeNowTest, IsTheUtcClockThroughTheLocalCalendarAtEveryPointOfASecond) {
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved != nullptr ? saved : "";
    SettableClock clock;
    platform::SetClockSource(&clock);
    // 2031-03-09 07:00:00 UTC: the zone below moves from 5 to 4 hours behind UTC at that second.
    platform::CalendarTime change;
    change.year = 2031;
    change.month = 3;
    change.day = 9;
    change.hour = 7;
    uint64_t changeTime = 0;
    ASSERT_TRUE(platform::CalendarToFileTime(change, &changeTime));
    const uint64_t second = platform::kFileTimeUnitsPerSecond;
    const uint64_t offsets[] = {0, 1, 9999, 10000, 5555555, second - 1};
    // Each zone's run starts on another second than the one before ended on: a thread works a second's shift
    // out once, and the zone of a running process does not change.
    for (const char* zone : {"EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const uint64_t start :
             {changeTime - 2 * second, changeTime - second, changeTime, changeTime + second})
            for (const uint64_t offset : offsets) {
                clock.now = start + offset;
                platform::CalendarTime local;
                uint64_t expected = 0;
                ASSERT_TRUE(platform::FileTimeToLocalCalendar(clock.now, &local));
                ASSERT_TRUE(platform::CalendarToFileTime(local, &expected));
                expected += clock.now % platform::kFileTimeUnitsPerMillisecond;
                EXPECT_EQ(LocalFileTimeNow(), expected) << zone << " " << clock.now;
            }
    }
    platform::SetClockSource(nullptr);
    if (saved != nullptr)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace capture_file_test_local
