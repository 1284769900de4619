/*
 * Checks the playback reader on streams written by a real Capture under a fixed clock, and on
 * bytes put together by hand so that single words can be made wrong. The fixture opens both kinds
 * with a reporter that collects its texts in reasons_, and the checks look at the messages read
 * and the reasons reported. Message i of a written stream is filled with the byte i, so a list
 * such as {2, 3, 4} shows where reading began. The last test replaces the reader's clock and
 * sleep, so that waits are recorded instead of spent.
 */
#include "operations/capture/playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "operations/capture/capture_file.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"

namespace playback_test_local {

using namespace capture;

constexpr uint64_t kSecond = platform::kFileTimeUnitsPerSecond;

// The session start, 12/16/2026 09:00:00. TestClock returns it unchanged, so the capture's clock
// stands still and the message times come from WriteMessageAt.
uint64_t g_Start = 0;
uint64_t TestClock() {
    return g_Start;
}

// Bytes of a stream written by hand: the header, then records at the given times.
struct StreamBytes {
    std::vector<uint8_t> bytes;
    void Word(uint32_t value) {
        uint8_t b[4];
        platform::StoreU32(b, value);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Time(uint64_t value) {
        uint8_t b[8];
        platform::StoreU64(b, value);
        bytes.insert(bytes.end(), b, b + 8);
    }
    // Puts 24 bytes around the data, so 3 bytes make a record of 27. The end stamp is the last 4
    // bytes and the second length the 4 before it; the tests that damage a record count back from
    // its end.
    void Record(uint64_t time, const std::vector<uint8_t>& data) {
        Word(MESSAGE_START_STAMP);
        Word(static_cast<uint32_t>(data.size()));
        Time(time);
        bytes.insert(bytes.end(), data.begin(), data.end());
        Word(static_cast<uint32_t>(data.size()));
        Word(MESSAGE_END_STAMP);
    }
};

class PlaybackTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::CalendarTime cal;
        cal.year = 2026;
        cal.month = 12;
        cal.day = 16;
        cal.hour = 9;
        platform::CalendarToFileTime(cal, &g_Start);
        Capture::SetClockForTest(&TestClock);
    }
    void TearDown() override { Capture::SetClockForTest(nullptr); }
    // A stream of `count` messages {i, i, ...} of 10 + i bytes, 10 seconds apart from 09:00:00; `fileLimit`
    // small enough rolls it over into several files.
    std::vector<std::string> WriteStream(int count, uint32_t fileLimit) {
        {
            // The inner scope destroys the capture before the directory is listed, so that its
            // files are finished when they are read.
            Capture capture(dir_, "QVOdata", "qvo", fileLimit, 10000000, 300);
            for (int i = 0; i < count; ++i) {
                const std::vector<uint8_t> data(10 + i, static_cast<uint8_t>(i));
                capture.WriteMessageAt(data.data(), data.size(), g_Start + 10 * kSecond * i);
            }
        }
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            files.push_back(entry.path().string());
        // A directory is listed in no particular order, while the files must be joined in the
        // order written; sorting by name gives it.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::unique_ptr<Playback> Open(const std::vector<std::string>& files, const PlaybackOptions& options) {
        reasons_.clear();
        return std::make_unique<Playback>(OpenPlaybackFiles(files), "stream", options,
                                          [this](const std::string& text) { reasons_.push_back(text); });
    }
    std::unique_ptr<Playback> OpenBytes(std::vector<uint8_t> bytes, const PlaybackOptions& options = {}) {
        reasons_.clear();
        return std::make_unique<Playback>(MemoryPlaybackSource(std::move(bytes)), "stream", options,
                                          [this](const std::string& text) { reasons_.push_back(text); });
    }
    // The first bytes of every message read until the end or a failure; -1 marks a failed read.
    static std::vector<int> ReadAll(Playback& playback) {
        std::vector<int> firsts;
        std::vector<uint8_t> buffer(256);
        for (;;) {
            size_t length = 0;
            uint32_t delay = 0;
            if (playback.ReadMessage(buffer.data(), buffer.size(), &length, &delay) == 0) {
                firsts.push_back(-1);
                return firsts;
            }
            if (length == 0) return firsts;
            firsts.push_back(buffer[0]);
        }
    }
    bool Reported(const std::string& text) const {
        return std::any_of(reasons_.begin(), reasons_.end(),
                           [&](const std::string& r) { return r.find(text) != std::string::npos; });
    }

    // Must stay before dir_, whose initializer calls Path(): members are initialized in the order
    // they are declared.
    platform::TempDir machine_{"qvo-playback"};
    std::string dir_ = machine_.Path() + "/cap";
    std::vector<std::string> reasons_;
};

TEST_F(PlaybackTest, AStreamReadsBackWithItsDataAndDelays) {
    const std::vector<std::string> files = WriteStream(3, 100000);
    ASSERT_EQ(files.size(), 1u);
    auto playback = Open(files, {});
    ASSERT_TRUE(playback->IsOpen());
    EXPECT_EQ(playback->FirstMessageTime(), g_Start);
    std::vector<uint8_t> buffer(64);
    size_t length = 0;
    uint32_t delay = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(playback->ReadMessage(buffer.data(), buffer.size(), &length, &delay), 1);
        EXPECT_EQ(length, 10u + i);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(length)),
                  std::vector<uint8_t>(10 + i, static_cast<uint8_t>(i)));
        // The first message has no earlier one to measure from and gives 0; the others come 10
        // seconds after the one before, 10000 ms.
        EXPECT_EQ(delay, i == 0 ? 0u : 10000u);
    }
    ASSERT_EQ(playback->ReadMessage(buffer.data(), buffer.size(), &length, &delay), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(playback->IsOpen());
    EXPECT_TRUE(Reported("Playback session complete from playback file stream."));
}

// A stream that rolled over into several files reads as one when its files are joined in order.
TEST_F(PlaybackTest, FilesOfARolledOverStreamReadAsOneWhenJoined) {
    // The data alone is 10 + 11 + ... + 15 = 75 bytes, above the limit of 60, so the stream has to
    // roll over. More than two files are required so that one in the middle both begins and ends
    // at a rollover.
    const std::vector<std::string> files = WriteStream(6, 60);
    ASSERT_GT(files.size(), 2u);
    auto playback = Open(files, {});
    EXPECT_EQ(ReadAll(*playback), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(Reported("Playback continued successfully."));
    // A later file alone starts within the session.
    auto tail = Open({files.back()}, {});
    ASSERT_TRUE(tail->IsOpen());
    EXPECT_TRUE(Reported("started from within a session."));
}

TEST_F(PlaybackTest, BackingUpStartsSecondsBeforeTheEnd) {
    const std::vector<std::string> files = WriteStream(5, 60);  // messages at 0, 10, 20, 30, 40 s
    PlaybackOptions options;
    // The last message is at 40 s, and 15 seconds before it is 25 s, between messages 2 and 3. The
    // reader is expected to settle on the earlier, at 20 s, so the span asked for is covered in
    // full.
    options.secondsToBackUp = 15;
    auto playback = Open(files, options);
    ASSERT_TRUE(playback->IsOpen());
    EXPECT_EQ(ReadAll(*playback), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(Reported("Successfully backed up past session continuation."));
    // Nothing to back up: the reader stands at the end, and the next read fails.
    options.secondsToBackUp = 0;
    playback = Open(files, options);
    EXPECT_EQ(ReadAll(*playback), (std::vector<int>{-1}));
    // -1 stands for no backing up, so the refusal has to be tested with another negative number.
    options.secondsToBackUp = -5;
    playback = Open(files, options);
    EXPECT_FALSE(playback->IsOpen());
    EXPECT_TRUE(Reported("Invalid number of seconds to backup -5"));
}

TEST_F(PlaybackTest, AStartTimeSeeksToTheFirstMessageAtOrAfterIt) {
    const std::vector<std::string> files = WriteStream(5, 60);
    PlaybackOptions options;
    options.startText = "12162026090015";  // 09:00:15: the message of 09:00:20 is the first
    auto playback = Open(files, options);
    ASSERT_TRUE(playback->IsOpen());
    EXPECT_EQ(ReadAll(*playback), (std::vector<int>{2, 3, 4}));
    options.startText = "12162026100000";  // after the last message
    playback = Open(files, options);
    EXPECT_FALSE(playback->IsOpen());
    EXPECT_TRUE(Reported("Failed to find startDateTime 12162026100000 in playback file."));
    // A record without its end stamp ends the seek, naming the last message time read before it.
    StreamBytes broken;
    broken.Word(FILE_START_STAMP);
    broken.Word(kCaptureVersion);
    broken.Word(SESSION_START_STAMP);
    broken.Time(g_Start);
    broken.Record(g_Start, {1, 2});
    broken.Record(g_Start + 20 * kSecond, {3});
    // The last 4 bytes are the second record's end stamp. The start time is still 10:00:00, later
    // than both records, so the seek passes the first one and runs into this damage.
    platform::StoreU32(broken.bytes.data() + broken.bytes.size() - 4, 0x12345678);
    reasons_.clear();
    playback = std::make_unique<Playback>(MemoryPlaybackSource(broken.bytes), "stream", options,
                                          [this](const std::string& text) { reasons_.push_back(text); });
    EXPECT_FALSE(playback->IsOpen());
    EXPECT_TRUE(
        Reported("Seek: Failed to read playback end message stamp fron file stream.  Last Date/Time "
                 "read 12/16/2026 09:00:00:00 ."));
    options.startText = "1216202609001";  // 13 characters
    playback = Open(files, options);
    EXPECT_FALSE(playback->IsOpen());
    EXPECT_TRUE(Reported("Invalid DateTimeString 1216202609001."));
    // An end time stops the reading at the first message after it.
    options = {};
    // 09:00:25 lies between message 2 at 20 s and message 3 at 30 s. The fourth read returns 0,
    // shown as -1: passing the end time ends the reading as a failed read, not as the end of the
    // session.
    options.endText = "12162026090025";
    playback = Open(files, options);
    EXPECT_EQ(ReadAll(*playback), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_TRUE(Reported("Playback has reached target end time"));
}

TEST_F(PlaybackTest, APositionHintFindsTheNextRecordedMessage) {
    const std::vector<std::string> files = WriteStream(3, 100000);
    PlaybackOptions options;
    // This time alone would begin with message 0. The header takes 20 bytes (three words and a
    // time) and the first start stamp bytes 20 to 23, so a search onward from 25 first meets the
    // start stamp of message 1.
    options.startText = "12162026090000";
    options.positionHint = 25;  // inside the first record
    auto playback = Open(files, options);
    ASSERT_TRUE(playback->IsOpen());
    EXPECT_EQ(ReadAll(*playback), (std::vector<int>{1, 2}));
}

// Broken bytes: each is refused with its reason and closes the reader.
TEST_F(PlaybackTest, BrokenStreamsAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // A header without records. The cases built from it add one fault to a copy, so the refusal
    // can be traced to that fault.
    StreamBytes good;
    good.Word(FILE_START_STAMP);
    good.Word(kCaptureVersion);
    good.Word(SESSION_START_STAMP);
    good.Time(g_Start);
    StreamBytes badVersion;
    badVersion.Word(FILE_START_STAMP);
    badVersion.Word(0x04040404);
    StreamBytes lengths = good;
    lengths.Record(g_Start, {1, 2, 3});
    platform::StoreU32(lengths.bytes.data() + lengths.bytes.size() - 8, 4);  // back length 4
    StreamBytes truncated = good;
    truncated.Record(g_Start, {1, 2, 3});
    // Cuts the 4 bytes of the end stamp and 2 of the second length, so reading that length gets 2
    // bytes of its 4.
    truncated.bytes.resize(truncated.bytes.size() - 6);
    StreamBytes huge = good;
    huge.Word(MESSAGE_START_STAMP);
    // Almost 4 GiB announced with no data behind it. The expected reason names the buffer size, so
    // the length has to be compared with the buffer before data is read.
    huge.Word(0xFFFFFFF0);
    huge.Time(g_Start);
    StreamBytes stamp = good;
    stamp.Word(0x12345678);
    const Case cases[] = {
        {"bad version", badVersion.bytes, "has bad version number 0x04040404"},
        {"lengths differ", lengths.bytes, "Data Length Front: 3 Data Length Back: 4"},
        {"truncated", truncated.bytes, "Only 2 bytes read."},
        {"longer than the buffer", huge.bytes, "is larger than the input buffer provided '256'"},
        {"unknown stamp", stamp.bytes, "actual 12345678"},
        {"empty", {}, "Failed to read file start stamp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto playback = OpenBytes(c.bytes);
        // A fault may be found while opening or at the first read. In the second case the lone -1
        // shows that no message came out before the failure.
        if (playback->IsOpen()) {
            EXPECT_EQ(ReadAll(*playback), (std::vector<int>{-1}));
        }
        EXPECT_FALSE(playback->IsOpen());
        EXPECT_TRUE(Reported(c.reason)) << (reasons_.empty() ? "" : reasons_.back());
    }
}

// A message longer than the caller's buffer fails the read, also when it is only one byte longer.
TEST_F(PlaybackTest, AMessageLongerThanTheBufferFailsTheRead) {
    StreamBytes stream;
    stream.Word(FILE_START_STAMP);
    stream.Word(kCaptureVersion);
    stream.Word(SESSION_START_STAMP);
    stream.Time(g_Start);
    stream.Record(g_Start, std::vector<uint8_t>(9, 7));
    auto playback = OpenBytes(stream.bytes);
    std::vector<uint8_t> buffer(8);
    size_t length = 0;
    uint32_t delay = 0;
    EXPECT_EQ(playback->ReadMessage(buffer.data(), buffer.size(), &length, &delay), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(playback->IsOpen());
    // The first failure closed the reader, so this read is refused as not active instead of going
    // on from inside the record.
    EXPECT_EQ(playback->ReadMessage(buffer.data(), buffer.size(), &length, &delay), 0);
    EXPECT_TRUE(Reported("Attempt to playback message with playback not active."));
}

}  // namespace playback_test_local

namespace playback_test_local {

std::vector<uint64_t> g_Clocks;
size_t g_ClockAt = 0;
std::vector<uint32_t> g_Sleeps;
uint64_t SequenceClock() {
    // The last time repeats once the list is used up, so a test can give fewer times than the
    // reader asks for. g_Clocks must not be empty, or the size less one wraps around.
    const uint64_t now = g_Clocks[std::min(g_ClockAt, g_Clocks.size() - 1)];
    ++g_ClockAt;
    return now;
}
void RecordSleep(uint32_t milliseconds) {
    g_Sleeps.push_back(milliseconds);
}

uint64_t At(int day, int hour, int minute, int second) {
    platform::CalendarTime cal;
    cal.year = 2026;
    cal.month = 12;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    uint64_t time = 0;
    platform::CalendarToFileTime(cal, &time);
    return time;
}

// Sync to today: the recorded date at today's time of day plus three seconds; when the seek took so long
// that the message found is no longer ahead, the reader moves on to the new time of day, then waits for
// the message. With wait minutes the reader waits for that point of the hour (the next hour's when past).
TEST_F(PlaybackTest, SyncToTodayAdjustsAheadUntilTheMessageIsAheadThenWaits) {
    const std::vector<std::string> files = WriteStream(5, 60);  // 09:00:00 .. 09:00:40 on the 16th
    // The first reading, 09:00:05 plus three seconds, gives the target 09:00:08. At the second,
    // 09:00:12, that is 4 seconds in the past, hence the 4000 in the trace, and the target becomes
    // 12 + 3 = 09:00:15. The third, 09:00:13, leaves 2 seconds to sleep. The first message at or
    // after 09:00:15 is the one of 09:00:20, so reading begins with 2.
    g_Clocks = {At(20, 9, 0, 5), At(20, 9, 0, 12), At(20, 9, 0, 13)};
    g_ClockAt = 0;
    g_Sleeps.clear();
    SetPlaybackClockForTest(&SequenceClock, &RecordSleep);
    PlaybackOptions options;
    options.startText = "12162026090000";
    options.syncToToday = true;
    auto playback = Open(files, options);
    ASSERT_TRUE(playback->IsOpen());
    EXPECT_TRUE(Reported("SyncToToday: targetTime: 12/16/2026 09:00:08"));
    EXPECT_TRUE(Reported("Adjusting ahead to seekToDate (sleepMsecs: 4000..."));
    EXPECT_TRUE(Reported("SyncToToday: convertedFileCaptureTime: 12/20/2026 09:00:15"));
    EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{2000}));
    EXPECT_EQ(ReadAll(*playback), (std::vector<int>{2, 3, 4}));

    g_Clocks = {At(20, 9, 40, 0)};
    g_ClockAt = 0;
    g_Sleeps.clear();
    options = {};
    options.startText = "12162026090015";
    // At 09:40 the half hour is past, so the wait runs to 10:30: 50 minutes, or 3000 seconds,
    // passed to the sleep as 3000000 ms.
    options.waitMinutes = 30;
    playback = Open(files, options);
    EXPECT_TRUE(Reported("Sleeping for 3000 seconds until 30 minutes past the hour."));
    EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{3000000}));
    // The replacements are not tied to one reader, so the real clock and sleep are put back for
    // later tests.
    SetPlaybackClockForTest(nullptr, nullptr);
}

}  // namespace playback_test_local
