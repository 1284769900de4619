/*
 * Plays back captured messages from a stream of records framed by stamps, optionally at the pace
 * at which they were recorded. Constructing a Playback checks the file header and then positions
 * it: at a start time, a number of seconds before the end, or at the first session stamp. After
 * that, ReadMessage hands out one message per call. All steps share the position m_Pos in a
 * PlaybackSource, which is either a chain of files or a block of memory; closing drops the source,
 * and later calls see from the null pointer that playback is over. The static functions keep such
 * objects in numbered slots under one lock.
 */
#include "operations/capture/playback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include "foundation/lnq/lnq_trace.h"
#include "operations/capture/capture_file.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace capture {

namespace {

constexpr uint64_t kUnitsPerSecond = platform::kFileTimeUnitsPerSecond;
constexpr uint64_t kUnitsPerMs = platform::kFileTimeUnitsPerMillisecond;
// File times count from a midnight, so time % kUnitsPerDay is the time of day and time - time %
// kUnitsPerDay the start of the date.
constexpr uint64_t kUnitsPerDay = 86400ull * kUnitsPerSecond;

// While these are null the real clock and a real sleep are used; tests replace them through
// SetPlaybackClockForTest.
uint64_t (*g_PlaybackClock)() = nullptr;
void (*g_PlaybackSleep)(uint32_t) = nullptr;

uint64_t PlaybackNow() {
    return g_PlaybackClock != nullptr ? g_PlaybackClock() : LocalFileTimeNow();
}

void PlaybackSleep(uint32_t milliseconds) {
    if (g_PlaybackSleep != nullptr)
        g_PlaybackSleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Presents several files as one continuous range of bytes and owns their descriptors. Files of 100
// and 50 bytes, for example, start at 0 and 100 and give a Size of 150.
class FilesSource : public PlaybackSource {
  public:
    ~FilesSource() override {
        for (const Part& part : m_Parts) ::close(part.fd);
    }
    // The size is fixed at this moment; bytes appended to the file later are not seen. If it
    // fails, the parts added before stay and are closed by the destructor.
    bool Add(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        m_Parts.push_back({fd, m_Size, static_cast<uint64_t>(st.st_size)});
        m_Size += static_cast<uint64_t>(st.st_size);
        return true;
    }
    uint64_t Size() const override { return m_Size; }
    // One pass is enough because the parts are in ascending order without gaps. With files of 100
    // and 50 bytes, reading 20 bytes at 90 takes 10 from the first, leaves its inner loop at 100,
    // and takes 10 from the second. A smaller count than n means the end of the data or a read
    // error.
    size_t ReadAt(uint64_t pos, void* out, size_t n) const override {
        auto* bytes = static_cast<uint8_t*>(out);
        size_t done = 0;
        for (const Part& part : m_Parts) {
            while (done < n) {
                const uint64_t at = pos + done;
                if (at < part.start || at >= part.start + part.size) break;
                const size_t want =
                    static_cast<size_t>(std::min<uint64_t>(n - done, part.start + part.size - at));
                // pread takes its own offset and leaves the descriptor's alone, so reading changes
                // no state and the method can be const.
                const ssize_t got = ::pread(part.fd, bytes + done, want, static_cast<off_t>(at - part.start));
                if (got <= 0) return done;
                done += static_cast<size_t>(got);
            }
        }
        return done;
    }

  private:
    struct Part {
        int fd;
        uint64_t start;
        uint64_t size;
    };
    std::vector<Part> m_Parts;
    uint64_t m_Size = 0;
};

class BytesSource : public PlaybackSource {
  public:
    explicit BytesSource(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    uint64_t Size() const override { return m_Bytes.size(); }
    size_t ReadAt(uint64_t pos, void* out, size_t n) const override {
        // Must come before the subtraction below, which would wrap around for a position past the
        // end.
        if (pos >= m_Bytes.size()) return 0;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, m_Bytes.size() - pos));
        std::copy(m_Bytes.begin() + static_cast<long>(pos), m_Bytes.begin() + static_cast<long>(pos + take),
                  static_cast<uint8_t*>(out));
        return take;
    }

  private:
    std::vector<uint8_t> m_Bytes;
};

}  // namespace

// All or nothing: if one file cannot be opened, the result is null, and the files already opened
// are closed with the source that held them.
std::unique_ptr<PlaybackSource> OpenPlaybackFiles(const std::vector<std::string>& paths) {
    auto source = std::make_unique<FilesSource>();
    for (const std::string& path : paths)
        if (!source->Add(path)) return nullptr;
    return source;
}

std::unique_ptr<PlaybackSource> MemoryPlaybackSource(std::vector<uint8_t> bytes) {
    return std::make_unique<BytesSource>(std::move(bytes));
}

// Takes exactly 14 digits as MMDDYYYYHHMMSS: "03152024093000" is March 15, 2024, 09:30:00. As only
// digits get past the loop, std::stoi cannot throw. Whether the numbers form a real date is
// decided by the result of CalendarToFileTime.
bool ParseDateTimeText(const std::string& text, uint64_t* time) {
    if (text.size() != 14) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto number = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    platform::CalendarTime cal;
    cal.month = number(0, 2);
    cal.day = number(2, 2);
    cal.year = number(4, 4);
    cal.hour = number(8, 2);
    cal.minute = number(10, 2);
    cal.second = number(12, 2);
    return platform::CalendarToFileTime(cal, time);
}

// The text ends in a blank, and milliseconds are padded to two digits only, so 5 prints as 05 and
// 123 as 123. A time that cannot be converted prints as a default CalendarTime.
std::string FormatPlaybackTime(uint64_t time) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(time, &cal)) cal = platform::CalendarTime{};
    char text[64];
    std::snprintf(text, sizeof(text), "%2.2d/%2.2d/%4.4d %2.2d:%2.2d:%2.2d:%2.2d ", cal.month, cal.day,
                  cal.year, cal.hour, cal.minute, cal.second, cal.millisecond);
    return text;
}

// Failures are not thrown. A file that cannot be opened leaves m_Source null, and ReadMessage then
// reports that playback is not active.
Playback::Playback(const std::string& path, const PlaybackOptions& options, Reporter reporter)
    : m_Source(OpenPlaybackFiles({path})), m_Name(path), m_Reporter(std::move(reporter)) {
    OpenAndPosition(options);
}

Playback::Playback(std::unique_ptr<PlaybackSource> source, const std::string& name,
                   const PlaybackOptions& options, Reporter reporter)
    : m_Source(std::move(source)), m_Name(name), m_Reporter(std::move(reporter)) {
    OpenAndPosition(options);
}

Playback::~Playback() = default;

namespace {

// Guards the slots as well as the objects in them: Remove cannot take a reader away while
// ReadMessageP is using it.
std::mutex g_PlaybackSlotLock;
std::unique_ptr<Playback> g_PlaybackSlots[Playback::kSlots];

bool PlaybackSlotInRange(int slot, const char* name) {
    if (slot >= 0 && slot < Playback::kSlots) return true;
    LNQTraceMessage("Playback::%s - Out of range", name);
    return false;
}

}  // namespace

void Playback::Init(int slot, const std::string& path, bool realTime, int32_t secondsToBackUp,
                    const std::string& startText, const std::string& endText, bool halfHourWait,
                    bool syncToToday, int64_t positionHint) {
    if (!PlaybackSlotInRange(slot, "Init")) return;
    std::lock_guard<std::mutex> guard(g_PlaybackSlotLock);
    // An occupied slot is kept even if its playback has already closed, so Remove has to be called
    // before the slot can be used again.
    if (g_PlaybackSlots[slot] != nullptr) {
        LNQTraceMessage("Playback::Init - Trying to re-initialize Capture");
        return;
    }
    PlaybackOptions options;
    options.realTime = realTime;
    options.secondsToBackUp = secondsToBackUp;
    options.startText = startText;
    options.endText = endText;
    // The minutes count only with a start text and without syncToToday: OpenAndPosition returns
    // after SyncToToday before it looks at them.
    options.waitMinutes = halfHourWait ? 30 : syncToToday ? 1440 : 0;
    options.syncToToday = syncToToday;
    options.positionHint = positionHint;
    // The constructor does the seeking and any waiting for the start time, so Init returns only
    // when that is finished. No reporter is given, so the messages go to the trace.
    g_PlaybackSlots[slot] = std::make_unique<Playback>(path, options);
}

// Closing a playback does not clear its configured mark. A finished playback is therefore still
// configured but no longer active.
bool Playback::PlaybackActiveP(int slot) {
    if (!PlaybackSlotInRange(slot, "PlaybackActiveP")) return false;
    std::lock_guard<std::mutex> guard(g_PlaybackSlotLock);
    const Playback* playback = g_PlaybackSlots[slot].get();
    return playback != nullptr && playback->IsConfigured() && playback->IsOpen();
}

bool Playback::PlaybackConfiguredP(int slot) {
    if (!PlaybackSlotInRange(slot, "PlaybackConfiguredP")) return false;
    std::lock_guard<std::mutex> guard(g_PlaybackSlotLock);
    return g_PlaybackSlots[slot] != nullptr && g_PlaybackSlots[slot]->IsConfigured();
}

// Returns what ReadMessage returns, or 0 for an empty slot. The recorded delay is not passed on to
// the caller.
int Playback::ReadMessageP(int slot, uint8_t* buffer, size_t size, size_t* length) {
    if (!PlaybackSlotInRange(slot, "ReadMessageP")) return 0;
    std::lock_guard<std::mutex> guard(g_PlaybackSlotLock);
    if (g_PlaybackSlots[slot] == nullptr) return 0;
    uint32_t delay = 0;
    return g_PlaybackSlots[slot]->ReadMessage(buffer, size, length, &delay);
}

void Playback::Remove(int slot) {
    if (!PlaybackSlotInRange(slot, "Remove")) return;
    // Declared outside the locked block, so the object is destroyed, and its files closed, after
    // the lock has been released. For an empty slot this does nothing.
    std::unique_ptr<Playback> removed;
    {
        std::lock_guard<std::mutex> guard(g_PlaybackSlotLock);
        removed = std::move(g_PlaybackSlots[slot]);
    }
}

void Playback::Report(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off, not written past the buffer.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (m_Reporter)
        m_Reporter(text);
    else
        LNQTraceMessage("%s", text);
}

// Reads all n bytes or fails. A short read closes the playback, so callers that only return false
// after a failed read still leave it closed; m_Pos moves only on success. After a failure m_Source
// is null and must not be used without a check.
bool Playback::ReadBuf(void* out, size_t n) {
    if (m_Source == nullptr) return false;
    const size_t got = m_Source->ReadAt(m_Pos, out, n);
    if (got != n) {
        Report("Attempt to read %d bytes from playback file %s.  Only %d bytes read.", static_cast<int>(n),
               m_Name.c_str(), static_cast<int>(got));
        Close();
        return false;
    }
    m_Pos += n;
    return true;
}

bool Playback::ReadU32(uint32_t* value) {
    uint8_t bytes[4];
    if (!ReadBuf(bytes, 4)) return false;
    *value = platform::LoadU32(bytes);
    return true;
}

bool Playback::ReadU64(uint64_t* value) {
    uint8_t bytes[8];
    if (!ReadBuf(bytes, 8)) return false;
    *value = platform::LoadU64(bytes);
    return true;
}

bool Playback::Move(int64_t delta) {
    if (m_Source == nullptr) return false;
    const int64_t target = static_cast<int64_t>(m_Pos) + delta;
    // A target equal to the size is allowed: it is the position just behind the last byte, where
    // Backup begins.
    if (target < 0 || static_cast<uint64_t>(target) > m_Source->Size()) {
        Report(
            "_lseek failed to adjust file position by %d bytes in playback file %s.  Current file position "
            "%d",
            static_cast<int>(delta), m_Name.c_str(), static_cast<int>(m_Pos));
        Close();
        return false;
    }
    m_Pos = static_cast<uint64_t>(target);
    return true;
}

// Reads the value that ends at the current position and stops at its first byte, so repeated calls
// walk towards the start of the file. From 100 it moves to 96, reads up to 100 and goes back to
// 96.
bool Playback::ReadBackU32(uint32_t* value) {
    if (!Move(-4) || !ReadU32(value)) return false;
    m_Pos -= 4;
    return true;
}

bool Playback::ReadBackU64(uint64_t* value) {
    if (!Move(-8) || !ReadU64(value)) return false;
    m_Pos -= 8;
    return true;
}

// Steps back over a stamp just read. Unlike Move, it leaves the source open when there is no room
// to go back.
bool Playback::UnReadStamp() {
    if (m_Source == nullptr || m_Pos < 4) {
        Report("Attempt to UnReadStamp failed from playback file %s.", m_Name.c_str());
        return false;
    }
    m_Pos -= 4;
    return true;
}

// The failure text is used as a format and must have exactly one %s, for the file name. Both ways
// of failing leave the playback closed, the first through ReadBuf.
bool Playback::ExpectStamp(uint32_t expected, const char* failure) {
    uint32_t stamp = 0;
    if (!ReadU32(&stamp)) {
        Report(failure, m_Name.c_str());
        return false;
    }
    if (stamp != expected) {
        Report("Playback stamp expected %X actual %X in playback file %s.", expected, stamp, m_Name.c_str());
        Report(failure, m_Name.c_str());
        Close();
        return false;
    }
    return true;
}

void Playback::Close() {
    // Makes a second call harmless, so that error paths can close again after ReadBuf or
    // ExpectStamp already has, without a second report.
    if (m_Source == nullptr) return;
    Report("Closing playback file %s.  Current file position %d", m_Name.c_str(), static_cast<int>(m_Pos));
    m_Source.reset();
}

// The header, a file start stamp and a version, is read first, because every way of positioning
// depends on the format it confirms. A start text takes precedence over backing up from the end,
// and that over starting at the first session.
void Playback::OpenAndPosition(const PlaybackOptions& options) {
    m_RealTime = options.realTime;
    if (m_Source == nullptr) return;
    // Set before the header is checked: a file that opens but turns out to be unusable counts as
    // configured, though not as active.
    m_Configured = true;
    if (!ExpectStamp(FILE_START_STAMP,
                     "Failed to read file start stamp in playback file %s.  Aborting playback."))
        return;
    if (!ReadU32(&m_Version)) {
        Report("Failed to read capture version from playback file %s.", m_Name.c_str());
        return;
    }
    if (m_Version != kCaptureVersion) {
        Report("Playback file %s has bad version number 0x%8.8X", m_Name.c_str(), m_Version);
        Close();
        return;
    }
    // Without an end text m_EndTime is left alone, and ReadMessage takes 0 as having no end.
    if (!options.endText.empty() && !ParseDateTimeText(options.endText, &m_EndTime)) {
        Report("Invalid DateTimeString %s.  Format should be MMDDYYYYHHMMSS.", options.endText.c_str());
        Report("Invalid PlaybackEndTime %s.  Format should be MMDDYYYYHHMMSS.", options.endText.c_str());
        Close();
        return;
    }
    if (!options.startText.empty()) {
        uint64_t start = 0;
        if (!ParseDateTimeText(options.startText, &start)) {
            Report("Invalid DateTimeString %s.  Format should be MMDDYYYYHHMMSS.", options.startText.c_str());
            Report("Invalid PlaybackStartTime %s.  Format should be MMDDYYYYHHMMSS.",
                   options.startText.c_str());
            Close();
            return;
        }
        // The hint shortens the search: SeekToTime goes forward from there, so messages before the
        // hint are not considered. A negative hint means there is none.
        if (options.positionHint >= 0) {
            Report("Seeking to position %d to start search for start time.",
                   static_cast<int>(options.positionHint));
            if (!SeekToHint(options.positionHint)) {
                Report("Failed to seek to start position hint %d.", static_cast<int>(options.positionHint));
                Close();
                return;
            }
        }
        if (options.syncToToday) {
            SyncToToday(start, options.startText);
            return;
        }
        Report("Looking for last message before %s", FormatPlaybackTime(start).c_str());
        // SeekToTime can fail with the source still open, for instance at an unexpected stamp, so
        // it has to be closed here.
        if (!SeekToTime(start)) {
            Report("Failed to find startDateTime %s in playback file.  Aborting playback.",
                   options.startText.c_str());
            Close();
            return;
        }
        if (options.waitMinutes > 0) WaitMinutesPastTheHour(options.waitMinutes);
        return;
    }
    // -1 means that no backing up was asked for; any other negative number is an error.
    if (options.secondsToBackUp != -1) {
        if (options.secondsToBackUp < 0) {
            Report("Invalid number of seconds to backup %d", options.secondsToBackUp);
            Close();
            return;
        }
        if (Backup(options.secondsToBackUp)) {
            Report("Playback active from %d seconds before the end of file %s", options.secondsToBackUp,
                   m_Name.c_str());
        } else {
            Report("Playback: failed to backup %d seconds in file %s.  Playback aborted.",
                   options.secondsToBackUp, m_Name.c_str());
            Close();
        }
        return;
    }
    // The result can be ignored, since each failure in there leaves the source closed.
    ReadSessionStamp();
}

// Only the date of the start text is used; its time of day gives way to the current one. With a
// recording of March 15 and a clock at 10:00:00, the target is March 15, 10:00:03.
void Playback::SyncToToday(uint64_t start, const std::string& startText) {
    // The recorded date at the current local time of day, three seconds ahead.
    const uint64_t startDate = start - start % kUnitsPerDay;
    uint64_t target = startDate + PlaybackNow() % kUnitsPerDay + 3 * kUnitsPerSecond;
    Report("SyncToToday: targetTime: %s", FormatPlaybackTime(target).c_str());
    if (!SeekToTime(target)) {
        Report("Failed to find startDateTime %s in playback file.  Aborting playback.", startText.c_str());
        Close();
        return;
    }
    // The seek takes time: while the message found is no longer ahead of the time of day, the reader moves
    // on to the start date at the new time of day, until it is ahead (then it waits for it) or no later
    // message is found.
    for (;;) {
        const uint64_t now = PlaybackNow();
        // SeekToTime has set m_FirstMsgTime to the target, so this is the target's time of day on
        // today's date. If the target is 10:00:03 and the seek ended at 10:00:01, 2000 ms are left
        // to sleep. If it ended at 10:00:04, the next target is 10:00:07.
        const uint64_t converted = now - now % kUnitsPerDay + m_FirstMsgTime % kUnitsPerDay;
        Report("SyncToToday: currentLocalCaptureTime: %s", FormatPlaybackTime(now).c_str());
        Report("SyncToToday: m_FirstMsgTime: %s", FormatPlaybackTime(m_FirstMsgTime).c_str());
        Report("SyncToToday: convertedFileCaptureTime: %s", FormatPlaybackTime(converted).c_str());
        if (converted > now) {
            const uint32_t sleepMs = static_cast<uint32_t>((converted - now) / kUnitsPerMs);
            Report("Sleeping %d milliseconds before starting playback with message originally recorded at %s",
                   static_cast<int>(sleepMs), FormatPlaybackTime(m_FirstMsgTime).c_str());
            PlaybackSleep(sleepMs);
            return;
        }
        Report("Adjusting ahead to seekToDate (sleepMsecs: %d...",
               static_cast<int>((now - converted) / kUnitsPerMs));
        target = startDate + now % kUnitsPerDay + 3 * kUnitsPerSecond;
        // Goes on from the message found last, not from the start of the file, so each round has
        // only the added stretch to read.
        if (!SeekToTime(target)) {
            Report("Failed to find startDateTime %s in playback file.  Aborting playback.",
                   startText.c_str());
            Close();
            return;
        }
    }
}

// Waits for the given minute of the hour. For 30 minutes, a clock at 10:10 gives 1200 seconds; at
// 10:40 the time has passed, so it becomes 11:30 and 3000 seconds. Exactly at 10:30 the wait is a
// full hour.
void Playback::WaitMinutesPastTheHour(int32_t minutes) {
    const uint64_t now = PlaybackNow();
    const uint64_t hour = 3600 * kUnitsPerSecond;
    uint64_t due = now - now % hour + static_cast<uint64_t>(minutes) * 60 * kUnitsPerSecond;
    if (due <= now) due += hour;
    const uint32_t seconds = static_cast<uint32_t>((due - now) / kUnitsPerSecond);
    Report("Sleeping for %d seconds until %d minutes past the hour.", static_cast<int>(seconds), minutes);
    PlaybackSleep(static_cast<uint32_t>((due - now) / kUnitsPerMs));
}

bool Playback::ReadSessionStamp() {
    uint32_t stamp = 0;
    if (!ReadU32(&stamp)) {
        Report("Failed to read SESSION_START or SESSION_CONTINUE stamp from playback file %s.",
               m_Name.c_str());
        return false;
    }
    if (stamp == SESSION_START_STAMP) {
        // The session's start time becomes the base for the pacing in ReadMessage. In real time, a
        // first message recorded 5 seconds into the session is held back for 5 seconds.
        if (!ReadU64(&m_FirstMsgTime)) {
            Report("Failed to read session start time from playback file %s.", m_Name.c_str());
            return false;
        }
        Report("Playback active from the start of file %s", m_Name.c_str());
        Report("Capture session started at %s", FormatPlaybackTime(m_FirstMsgTime).c_str());
        return true;
    }
    // This stamp has no time behind it. If m_FirstMsgTime is still 0, ReadMessage fills it from
    // the first message.
    if (stamp == SESSION_CONTINUE_STAMP) {
        Report("Warning: playback file %s started from within a session.", m_Name.c_str());
        return true;
    }
    Report("Read 0x%8.8X instead of SESSION_START_STAMP or SESSION_CONTINUE_STAMP from playback file %s.",
           stamp, m_Name.c_str());
    Close();
    return false;
}

// Called when the pause stamp has just been read. A capture that was continued has a file end, a
// new file start with its version, and a continue stamp right behind it; on success m_Pos is at
// the stamp after these. Anything else ends the playback.
bool Playback::ContinuationCheck() {
    Report("Playback read SESSION_PAUSE_STAMP from %s.  Checking for continuation ...", m_Name.c_str());
    if (!ExpectStamp(FILE_END_STAMP, "Failed to read playback FILE_END_STAMP from %s.")) return false;
    if (!ExpectStamp(FILE_START_STAMP, "Failed to read playback FILE_START_STAMP from %s.")) return false;
    uint32_t version = 0;
    if (!ReadU32(&version)) return false;
    if (version != kCaptureVersion) {
        Report("Playback file %s has bad version number 0x%8.8X", m_Name.c_str(), version);
        Close();
        return false;
    }
    if (!ExpectStamp(SESSION_CONTINUE_STAMP, "Failed to read playback SESSION_CONTINUE_STAMP from %s."))
        return false;
    Report("Playback continued successfully.");
    return true;
}

// Goes forward record by record to the first message recorded at or after the target and stops at
// its start stamp, so that ReadMessage reads it in full. A message is a start stamp, front length,
// time, data, back length and end stamp. The position must be at a stamp on entry. Returns false
// if no such message is found or a record is damaged.
bool Playback::SeekToTime(uint64_t target) {
    uint64_t lastTime = 0;
    bool first = true;
    // Zero means that no message has been passed yet; the text is only for the reports.
    const auto last = [&] { return lastTime == 0 ? std::string("None") : FormatPlaybackTime(lastTime); };
    for (;;) {
        uint32_t stamp = 0;
        if (!ReadU32(&stamp)) {
            Report("Seek: Failed to read stamp from playback file %s.  Last Date/Time read %s.",
                   m_Name.c_str(), last().c_str());
            return false;
        }
        if (stamp == SESSION_START_STAMP) {
            if (!ReadU64(&m_FirstMsgTime)) return false;
            Report("Capture session started at %s", FormatPlaybackTime(m_FirstMsgTime).c_str());
            Report("Playback file was recorded starting at %s", FormatPlaybackTime(m_FirstMsgTime).c_str());
            continue;
        }
        if (stamp == SESSION_CONTINUE_STAMP) {
            Report("Warning: playback file %s started from within a session.", m_Name.c_str());
            continue;
        }
        if (stamp == SESSION_PAUSE_STAMP) {
            if (!ContinuationCheck()) return false;
            continue;
        }
        // A session end stamp lands here too: the target lies behind the last message, and the
        // search is over.
        if (stamp != MESSAGE_START_STAMP) {
            Report("Seek: Failed to read message start stamp from playback file %s.  Last Date/Time read %s.",
                   m_Name.c_str(), last().c_str());
            return false;
        }
        // The stamp has been read already, so the record began 4 bytes earlier.
        const uint64_t start = m_Pos - 4;
        uint32_t front = 0, back = 0;
        uint64_t time = 0;
        if (!ReadU32(&front)) {
            Report(
                "Seek: Failed to read playback message data length (front) from playback file %s.  Last "
                "Date/Time read %s.",
                m_Name.c_str(), last().c_str());
            return false;
        }
        if (!ReadU64(&time)) {
            Report("Seek: Failed to read timestamp in playback record from file %s.  Last Date/Time read %s.",
                   m_Name.c_str(), last().c_str());
            return false;
        }
        // The length is compared with the bytes that are left before it is added, so a damaged
        // length cannot carry m_Pos past the end.
        if (m_Source == nullptr || front > m_Source->Size() - m_Pos) {
            Report(
                "Seek: Failed to adjust file position past data of length %d from file %s.  Last Date/Time "
                "read %s.",
                static_cast<int>(front), m_Name.c_str(), last().c_str());
            Close();
            return false;
        }
        m_Pos += front;
        if (!ReadU32(&back)) {
            Report(
                "Seek: Failed to read playback message data length (back) from file %s.  Last Date/Time read "
                "%s.",
                m_Name.c_str(), last().c_str());
            return false;
        }
        // The length is stored on both sides of the data, so that the file can be walked in either
        // direction; a difference shows that the record is damaged.
        if (front != back) {
            Report(
                "Seek: Playback file %s corrupted.  Data Length Front: %d Data Length Back: %d.  Last "
                "Date/Time "
                "read %s.",
                m_Name.c_str(), static_cast<int>(front), static_cast<int>(back), last().c_str());
            Close();
            return false;
        }
        uint32_t end = 0;
        const bool read = ReadU32(&end);
        if (!read || end != MESSAGE_END_STAMP) {
            if (read)
                Report("Playback stamp expected %X actual %X in playback file %s.", MESSAGE_END_STAMP, end,
                       m_Name.c_str());
            Report("Seek: Failed to read playback end message stamp fron file %s.  Last Date/Time read %s.",
                   m_Name.c_str(), last().c_str());
            Close();
            return false;
        }
        lastTime = time;
        if (time >= target) {
            // Only a first message that is later than the target gives this warning: the
            // recording, or the part after the hint, does not reach back to the wanted time.
            if (first && time > target)
                Report("Warning: Playback start time earlier than time of first message in playback file.");
            m_Pos = start;
            Report("Playback started from %s", FormatPlaybackTime(time).c_str());
            // The pacing starts at the target, not at the message found. For a target of 10:00:00
            // and a message of 10:00:05, real-time playback waits 5 seconds before handing it out.
            m_FirstMsgTime = target;
            return true;
        }
        first = false;
    }
}

// The hint may point into the middle of a record. From there each byte offset is tried until a
// message start stamp turns up, and m_Pos is left on it. The hint must not be negative, which
// OpenAndPosition checks.
bool Playback::SeekToHint(int64_t hint) {
    Report("Attempting to seek to position %d in playback file.", static_cast<int>(hint));
    if (m_Source == nullptr || static_cast<uint64_t>(hint) > m_Source->Size()) {
        Report("Seek: Failed to seek to position %d of playback file.", static_cast<int>(hint));
        return false;
    }
    m_Pos = static_cast<uint64_t>(hint);
    Report("Successfully positioned at %d in playback file.  Attempting to find next recorded message ...",
           static_cast<int>(hint));
    uint8_t block[1024];
    for (;;) {
        Report("Reading %d bytes and searching for MESSAGE_START_STAMP.", 1024);
        const size_t got = m_Source->ReadAt(m_Pos, block, sizeof(block));
        // The condition keeps all 4 bytes of the comparison within what was read; with fewer than
        // 4 bytes the loop does not run.
        for (size_t i = 0; i + 4 <= got; ++i) {
            if (platform::LoadU32(block + i) == MESSAGE_START_STAMP) {
                Report("Successfully found next recorded message.  Adjusting file position by %d bytes.",
                       static_cast<int>(i));
                m_Pos += i;
                return true;
            }
        }
        // A block that is not full means there is no more data to search.
        if (got < sizeof(block)) {
            Report(
                "SeekToStartHint: Failed to read from playback file %s while searching for first "
                "MESSAGE_START_STAMP.",
                m_Name.c_str());
            return false;
        }
        // Three bytes less than the block, so that a stamp lying across the border is not missed.
        // One that begins at offset 1022 is cut off in this block and found at offset 1 of the
        // next.
        m_Pos += 1021;
    }
}

// Walks back from the end and adds up the time between neighbouring messages until the wanted span
// is reached, leaving m_Pos at the start stamp of the last message visited. With messages at 0, 4
// and 10 seconds and 5 wanted, the step from 10 to 4 gives 6, and playback begins at 4. Zero
// seconds stays at the end of the file. A recording shorter than the wanted span makes it fail.
bool Playback::Backup(int32_t seconds) {
    if (m_Source == nullptr) return false;
    m_Pos = m_Source->Size();
    const uint64_t wanted = static_cast<uint64_t>(seconds) * kUnitsPerSecond;
    uint64_t backed = 0;
    uint64_t laterTime = 0;
    bool haveMessage = false;
    bool fileEndSeen = false;
    const auto secondsBacked = [&] { return static_cast<int>(backed / kUnitsPerSecond); };
    while (backed < wanted) {
        uint32_t stamp = 0;
        if (m_Pos < 4 || !ReadBackU32(&stamp)) {
            Report("Backup: Failed to read stamp from playback file %s.  SecondsBackedUp: %d", m_Name.c_str(),
                   secondsBacked());
            Close();
            return false;
        }
        // Accepted once, for the end of the file. File end stamps further back belong to a
        // continuation and are read in the branch below.
        if (stamp == FILE_END_STAMP && !fileEndSeen) {
            fileEndSeen = true;
            uint32_t before = 0;
            if (m_Pos < 4 || !ReadBackU32(&before)) {
                Report(
                    "Failed to read SESSION_END_STAMP/SESSION_PAUSE_STAMP or MESSAGE_END stamp prior to "
                    "FILE_END_STAMP in playback file %s.  Aborting playback.  SecondsBackedUp: %d",
                    m_Name.c_str(), secondsBacked());
                Close();
                return false;
            }
            if (before == SESSION_PAUSE_STAMP) {
                Report(
                    "Warning: playback file %s ends with a SESSION_PAUSE_STAMP.  File may have been "
                    "continued.",
                    m_Name.c_str());
            } else if (before == MESSAGE_END_STAMP) {
                Report("Warning: playback file %s does not contain a cleanly ended section.", m_Name.c_str());
                // The stamp read belongs to the last message. It is put back, so that the next
                // round handles that message like the others.
                m_Pos += 4;
            } else if (before != SESSION_END_STAMP) {
                Report(
                    "Backup: failed to read message end stamp in playback file %s.  Value was 0x%8.8X.  "
                    "SecondsBackedUp: %d",
                    m_Name.c_str(), before, secondsBacked());
                Close();
                return false;
            }
            continue;
        }
        // Reads the sequence that ContinuationCheck expects, but from its end: version, file
        // start, file end, pause. The next stamp back should then be the end of a message.
        if (stamp == SESSION_CONTINUE_STAMP) {
            Report("Found session continuation while backing up ...");
            uint32_t value = 0;
            if (!ReadBackU32(&value)) {
                Report("Failed to read capture version from playback file %s.", m_Name.c_str());
                return false;
            }
            if (value != kCaptureVersion) {
                Report("Playback file %s has bad version number 0x%8.8X", m_Name.c_str(), value);
                Close();
                return false;
            }
            if (!ReadBackU32(&value) || value != FILE_START_STAMP) {
                Report("Failed to read file start stamp in playback file %s.  Aborting playback.",
                       m_Name.c_str());
                Close();
                return false;
            }
            if (!ReadBackU32(&value) || value != FILE_END_STAMP) {
                Report(
                    "Failed to read file end stamp in playback file %s.  SecondsBackedUp: %d.  Aborting "
                    "playback.",
                    m_Name.c_str(), secondsBacked());
                Close();
                return false;
            }
            if (!ReadBackU32(&value) || value != SESSION_PAUSE_STAMP) {
                Report("Failed to read file end stamp in playback file %s.  Aborting playback.",
                       m_Name.c_str());
                Close();
                return false;
            }
            Report("Successfully backed up past session continuation.");
            continue;
        }
        if (stamp != MESSAGE_END_STAMP) {
            Report(
                "Backup: failed to read message end stamp in playback file %s.  Value was 0x%8.8X.  "
                "SecondsBackedUp: %d",
                m_Name.c_str(), stamp, secondsBacked());
            Close();
            return false;
        }
        uint32_t back = 0, front = 0, start = 0;
        uint64_t time = 0;
        if (m_Pos < 4 || !ReadBackU32(&back)) {
            Report(
                "Backup: failed to read data message back length from playback file %s.  SecondsBackedUp: %d",
                m_Name.c_str(), secondsBacked());
            Close();
            return false;
        }
        // In front of the data there must be room for 16 bytes: 8 of time, 4 of front length and 4
        // of start stamp. The first comparison keeps the subtraction in the second from wrapping.
        if (back > m_Pos || m_Pos - back < 16) {
            Report("Backup: failed to read time stamp from playback file %s.  SecondsBackedUp: %d",
                   m_Name.c_str(), secondsBacked());
            Close();
            return false;
        }
        // Now at the first byte of the data; the time, front length and start stamp lie before it
        // and are read in that order.
        m_Pos -= back;
        if (!ReadBackU64(&time)) return false;
        if (!ReadBackU32(&front)) {
            Report(
                "Backup: failed to read data message front length from playback file %s.  SecondsBackedUp: "
                "%d",
                m_Name.c_str(), secondsBacked());
            return false;
        }
        if (front != back) {
            Report(
                "Backup: Playback file %s corrupted.  Message back length = %d front length = %d.  "
                "SecondsBackedUp: %d",
                m_Name.c_str(), static_cast<int>(back), static_cast<int>(front), secondsBacked());
            Close();
            return false;
        }
        if (!ReadBackU32(&start) || start != MESSAGE_START_STAMP) {
            Report("Backup: failed to read MESSAGE_START_STAMP from playback file  %s.  SecondsBackedUp: %d",
                   m_Name.c_str(), secondsBacked());
            Close();
            return false;
        }
        // The message nearest the end only supplies a time to measure from; the counting starts
        // with the second one.
        if (haveMessage) {
            // Going back, times may stay equal or fall. A later time would make the unsigned
            // difference below wrap to a huge span and end the loop at once.
            if (time > laterTime) {
                Report(
                    "Backup: time went backwards in playback file %s.  Can't backup.  Time1: %d Time2: %d.  "
                    "SecondsBackedUp: %d",
                    m_Name.c_str(), static_cast<int>(time / kUnitsPerSecond),
                    static_cast<int>(laterTime / kUnitsPerSecond), secondsBacked());
                Close();
                return false;
            }
            backed += laterTime - time;
        }
        haveMessage = true;
        laterTime = time;
    }
    return true;
}

// Returns 1 with the message and its length, or 1 with a length of 0 when the session has ended in
// an orderly way. A 0 means a failure or that the end time has been reached; the playback is
// closed then. The buffer may have been written to even if 0 is returned, so only *length tells
// what is valid.
int Playback::ReadMessage(uint8_t* buffer, size_t size, size_t* length, uint32_t* delayMs) {
    *length = 0;
    *delayMs = 0;
    if (m_Source == nullptr) {
        Report("Attempt to playback message with playback not active.");
        return 0;
    }
    uint32_t stamp = 0;
    for (;;) {
        if (!ReadU32(&stamp)) {
            Report("Failed to read next stamp in playback file %s.", m_Name.c_str());
            return 0;
        }
        if (stamp == SESSION_END_STAMP) {
            Report("Playback session complete from playback file %s.", m_Name.c_str());
            Close();
            return 1;
        }
        // A pause followed by a continuation is passed over inside the call, even several in a
        // row, so the caller gets the next message as if there had been no break.
        if (stamp != SESSION_PAUSE_STAMP) break;
        if (!ContinuationCheck()) return 0;
    }
    if (stamp != MESSAGE_START_STAMP) {
        Report("Playback stamp expected %X actual %X in playback file %s.", MESSAGE_START_STAMP, stamp,
               m_Name.c_str());
        Report("Failed to read message start stamp in playback file %s.", m_Name.c_str());
        Close();
        return 0;
    }
    uint32_t front = 0, back = 0;
    uint64_t time = 0;
    if (!ReadU32(&front)) {
        Report("Failed to read playback message data length (front) from %s.", m_Name.c_str());
        return 0;
    }
    if (!ReadU64(&time)) {
        Report("Failed to read timestamp in playback record from %s.", m_Name.c_str());
        return 0;
    }
    if (!m_FirstTraced) {
        m_FirstTraced = true;
        Report("First message in playback was recorded at time %s", FormatPlaybackTime(time).c_str());
    }
    // Checked before the data is read, so the buffer cannot overflow. The position is now inside a
    // record, with no stamp to go on from, so the playback is closed.
    if (front > size) {
        Report("Size of playback message '%d' is larger than the input buffer provided '%d'",
               static_cast<int>(front), static_cast<int>(size));
        Close();
        return 0;
    }
    if (!ReadBuf(buffer, front)) {
        Report("Failed to read playback message of data length %d from %s", static_cast<int>(front),
               m_Name.c_str());
        return 0;
    }
    if (!ReadU32(&back)) {
        Report("Failed to read playback message data length (back) from %s.", m_Name.c_str());
        return 0;
    }
    if (front != back) {
        Report("Playback file %s corrupted.  Data Length Front: %d Data Length Back: %d", m_Name.c_str(),
               static_cast<int>(front), static_cast<int>(back));
        Close();
        return 0;
    }
    if (!ExpectStamp(MESSAGE_END_STAMP, "Failed to read playback end message stamp from %s.")) return 0;
    // A message exactly at the end time is still delivered. For a later one the data is already in
    // the buffer, but *length is still 0.
    if (m_EndTime != 0 && time > m_EndTime) {
        Report("Playback has reached target end time of %s", FormatPlaybackTime(m_EndTime).c_str());
        Close();
        return 0;
    }
    const uint64_t now = PlaybackNow();
    // Zero means that positioning has set no base, as when backing up from the end; the first
    // message then supplies it.
    if (m_FirstMsgTime == 0) m_FirstMsgTime = time;
    // The clock is taken at the first message and not at opening, so time spent between opening
    // and the first read does not count as elapsed.
    if (m_FirstActualTime == 0) m_FirstActualTime = now;
    // Together with the check of the message time below, this ensures that neither difference in
    // the pacing is negative.
    if (now < m_FirstActualTime) {
        Report("Actual time went backwards.  First actual time %s.",
               FormatPlaybackTime(m_FirstActualTime).c_str());
        Report("Current actual time %s.  ", FormatPlaybackTime(now).c_str());
        Close();
        return 0;
    }
    if (time < m_FirstMsgTime) {
        Report("Playback message time went backwards.  First message time %s.",
               FormatPlaybackTime(m_FirstMsgTime).c_str());
        Report("Current message time %s.  ", FormatPlaybackTime(time).c_str());
        Close();
        return 0;
    }
    // Compares the recorded time since the first message time with the real time since the first
    // call: 10 seconds against 7 means 3000 ms of sleep. As both are measured from the start and
    // not from the previous message, small delays do not add up; a late message goes out at once
    // and playback catches up.
    if (m_RealTime) {
        const int64_t due =
            static_cast<int64_t>(time - m_FirstMsgTime) - static_cast<int64_t>(now - m_FirstActualTime);
        if (due > 0) PlaybackSleep(static_cast<uint32_t>(due / static_cast<int64_t>(kUnitsPerMs)));
    }
    *delayMs = m_LastReturnedTime == 0 || time < m_LastReturnedTime
                   ? 0
                   : static_cast<uint32_t>((time - m_LastReturnedTime) / kUnitsPerMs);
    // The next call measures *delayMs from here: the recorded gap between two returned messages in
    // milliseconds. It is 0 for the first message and for one that is older than its predecessor.
    m_LastReturnedTime = time;
    *length = front;
    return 1;
}

// Null for either argument brings back the real clock or the real sleep. The pointers are plain
// globals without a lock, so set them while no playback is running.
void SetPlaybackClockForTest(uint64_t (*clock)(), void (*sleep)(uint32_t milliseconds)) {
    g_PlaybackClock = clock;
    g_PlaybackSleep = sleep;
}

}  // namespace capture
