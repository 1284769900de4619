// Playback: reads a capture stream (capture_file.h) back message by message, checking every stamp and
// length. It starts at the beginning, at the first message at or after a date and time, a number of seconds
// before the end, or at the current time of day on the recorded date, and can pace the messages in real
// time by their recorded times. Files of one stream joined end to end (a section ending with
// SESSION_PAUSE_STAMP, the next beginning with SESSION_CONTINUE_STAMP) read as one stream.
//
// The bytes are outside input: every format or read error is reported through the reporter (the LNQ trace
// unless one is given), closes the reader, and makes ReadMessage return 0; nothing is thrown. A message
// longer than the caller's buffer fails the read. One reader per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// Random-access bytes of one stream (one file, files joined, or memory).
class PlaybackSource {
  public:
    virtual ~PlaybackSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads n bytes at pos → how many were read.
    virtual size_t ReadAt(uint64_t pos, void* out, size_t n) const = 0;
};

// The files in order, joined end to end; null when one cannot be opened.
std::unique_ptr<PlaybackSource> OpenPlaybackFiles(const std::vector<std::string>& paths);
std::unique_ptr<PlaybackSource> MemoryPlaybackSource(std::vector<uint8_t> bytes);

struct PlaybackOptions {
    bool realTime = false;
    int32_t secondsToBackUp = -1;  // -1: none
    std::string startText;         // "MMDDYYYYHHMMSS" or empty
    std::string endText;
    int32_t waitMinutes = 0;
    bool syncToToday = false;
    int64_t positionHint = -1;  // -1: none
};

// "MMDDYYYYHHMMSS" → a file time; false when the text is not 14 digits of a valid date.
bool ParseDateTimeText(const std::string& text, uint64_t* time);
// "MM/DD/YYYY hh:mm:ss:mmm " of a file time.
std::string FormatPlaybackTime(uint64_t time);
// Tests: the local time and the sleep of the readers (null: the local clock and a real sleep).
void SetPlaybackClockForTest(uint64_t (*clock)(), void (*sleep)(uint32_t milliseconds));

class Playback {
  public:
    using Reporter = std::function<void(const std::string& text)>;

    Playback(const std::string& path, const PlaybackOptions& options, Reporter reporter = nullptr);
    Playback(std::unique_ptr<PlaybackSource> source, const std::string& name, const PlaybackOptions& options,
             Reporter reporter = nullptr);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // 1 with the next message (its length in *length, the milliseconds since the previous one in *delayMs),
    // 1 with length 0 at the end of the session, 0 on any error (the reader is then closed).
    int ReadMessage(uint8_t* buffer, size_t size, size_t* length, uint32_t* delayMs);
    // Moves back over the last stamp read → false when it cannot.
    bool UnReadStamp();
    void Close();

    // The indexed interface: four slots 0 to 3, each holding a reader the slot owns. A slot above 3 is traced
    // ("Playback::<name> - Out of range") and ignored; Init on a slot in use is traced and changes nothing.
    // The wait minutes are 30 with the half-hour wait, else 1,440 when syncing to today, else 0.
    static constexpr int kSlots = 4;
    static void Init(int slot, const std::string& path, bool realTime, int32_t secondsToBackUp,
                     const std::string& startText, const std::string& endText, bool halfHourWait,
                     bool syncToToday, int64_t positionHint);
    // Configured and open.
    static bool PlaybackActiveP(int slot);
    static bool PlaybackConfiguredP(int slot);
    // ReadMessage of the slot's reader (no delay out); 0 for an empty or out-of-range slot.
    static int ReadMessageP(int slot, uint8_t* buffer, size_t size, size_t* length);
    static void Remove(int slot);

    bool IsConfigured() const { return m_Configured; }
    bool IsOpen() const { return m_Source != nullptr; }
    uint64_t Position() const { return m_Pos; }
    uint64_t FirstMessageTime() const { return m_FirstMsgTime; }

  private:
    void OpenAndPosition(const PlaybackOptions& options);
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ReadBuf(void* out, size_t n);
    bool ReadU32(uint32_t* value);
    bool ReadU64(uint64_t* value);
    bool ReadBackU32(uint32_t* value);
    bool ReadBackU64(uint64_t* value);
    bool Move(int64_t delta);
    bool ExpectStamp(uint32_t expected, const char* failure);
    bool ContinuationCheck();
    bool SeekToTime(uint64_t target);
    bool SeekToHint(int64_t hint);
    bool Backup(int32_t seconds);
    bool ReadSessionStamp();
    void SyncToToday(uint64_t start, const std::string& startText);
    void WaitMinutesPastTheHour(int32_t minutes);

    std::unique_ptr<PlaybackSource> m_Source;
    std::string m_Name;
    Reporter m_Reporter;
    uint64_t m_Pos = 0;
    bool m_RealTime = false;
    bool m_Configured = false;
    uint64_t m_FirstMsgTime = 0;
    uint64_t m_FirstActualTime = 0;
    uint64_t m_EndTime = 0;
    uint64_t m_LastReturnedTime = 0;
    bool m_FirstTraced = false;
    uint32_t m_Version = 0;
};

}  // namespace capture
