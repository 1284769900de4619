// FileCompress: compresses closed files in the background, one at a time machine-wide. Its user queues the
// files it has closed; a compress thread runs the configured compression command on each (spawned with an
// argument vector, never through a shell), deletes the source only when the command exited 0 and left a
// non-empty compressed file, and tells the user the compressed size through its notify callback. Running
// totals of the bytes and files before and after compression are kept under the list lock
// "CaptureCompressionLock". The machine-wide mutex "Global\CompressMutexName" lets one command run at a
// time on the machine.
//
// The command format: "%" marks the source file, "!" the compressed file (the source path followed by the
// zip extension); "gzip %", "zip -m ! %", or a bare command that is given the source path last.
//
// Owned by its user (the capture writer); the user thread and the compress thread share it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class NamedMutex;
}

namespace capture {

enum FileCompressResult : int {
    RET_SUCCESS = 0,
    RET_ERROR_INIT_NOT_CALLED = 1,
    RET_ERROR_NO_FORMAT_SPECIFIED = 2,
    RET_ERROR_CREATE_THREAD_FAILED = 3,
    RET_ERROR_BEGIN_THREAD_FAILED = 4,
    RET_ERROR_CREATE_MUTEX_FAILED = 5,
    RET_ERROR_CREATE_LOCK_OBJECT_FAILED = 6,
    RET_ERROR_LIST_LOCK_ACQUIRE_FAILED = 7,
    RET_ERROR_NO_PREFIX_SPECIFIED = 8,
    RET_ERROR_NULL_INPUT_FILE_NAME = 9,
    RET_ERROR_NO_PREFIX_TO_BUILD_COMMAND = 10,
    RET_ERROR_COMMAND_BUFFER_TOO_SHORT = 11,
    RET_ERROR_NULL_ZIP_FORMAT = 12,
    RET_ERROR_PREFIX_TOO_LONG = 13,
    RET_ERROR_INFIX_TOO_LONG = 14,
    RET_ERROR_SUFFIX_TOO_LONG = 15,
    RET_ERROR_ILLEGAL_ZIP_FORMAT = 16,
    RET_ERROR_OUTPUT_FILE_BUFFER_TOO_SHORT = 17,
    RET_ERROR_MEMORY_ALLOCATION = 18,
    RET_ERROR_OBJECT_WAIT = 19,
    RET_ERROR_MUTEX_RELEASE = 20,
    RET_ERROR_INIT_FAILED = 21,
    RET_ERROR_INVALID_INPUT = 22,
    RET_ERROR_COMPRESS_UTILITY_FAILED = 23,
    RET_ERROR_CREATE_EVENT_FAILED = 24,
    RET_ERROR_NULL_FILE_COUNTS_PARM = 25,
    RET_ERROR_NULL_COMP_STAT_PARM = 26,
    RET_ERROR_CREATE_TIMER_OBJECT_FAILED = 27,
    RET_ERROR_COMPRESS_TIME_OUT = 28,
    RET_ERROR_THREAD_SHUTDOWN_TIMED_OUT = 29,
    RET_ERROR_COUNT_UNDERFLOW = 30,
    RET_ERROR_NULL_CMDLINE = 31,
    RET_NOTIFY_COMPRESS_THREAD_SHUTTING_DOWN = 32,
    RET_NOTIFY_COMPRESS_THREAD_READY = 33,
};

// The name of a result code ("UNKNOWN RETURN VALUE" for any other value).
const char* FileCompressResultText(int code);

struct FileTotals {
    uint64_t CompressedFileBytes = 0;
    uint64_t UncompressedFileBytes = 0;
    uint32_t CompressedFiles = 0;
    uint32_t UncompressedFiles = 0;
};

// First-in first-out list of the files waiting for compression.
class CompressQueue {
  public:
    struct Entry {
        std::string name;
        uint64_t size = 0;
    };
    void Add(Entry entry);
    // Takes the head → false when empty.
    bool Take(Entry* entry);
    int Count() const { return m_Count; }
    int MaxCount() const { return m_MaxCount; }

  private:
    std::deque<Entry> m_Entries;
    int m_Count = 0;
    int m_MaxCount = 0;
};

// The parsed command format.
struct ZipFormat {
    std::string prefix, infix, suffix;
    int tokenOrder = 0;  // 0: at most one token; 1: destination first; 2: source first
    bool hasSource = false;
};
// Parses a format → 0 or the result code; `message` receives the reported text.
int ParseZipFormatString(const char* format, ZipFormat* out, std::string* message);
// The command for one file as an argument vector: the words of the prefix, infix and suffix (split at
// blanks) with the source and destination paths as single arguments. → 0 or the result code.
int GetCompressCommand(const ZipFormat& format, const std::string& zipExtension, const char* path,
                       std::vector<std::string>* argv, std::string* message);
// The same command as one line, for traces and tests.
int GetCompressCommandLine(const ZipFormat& format, const std::string& zipExtension, const char* path,
                           std::string* line, std::string* message);

class FileCompress {
  public:
    enum State { kNotStarted = 0, kRunning = 1, kShuttingDown = 2, kStopped = 3, kStoppedByError = 4 };
    static constexpr uint32_t kMinimumTimeoutMs = 5000;
    static constexpr const char* kMutexName = "Global\\CompressMutexName";

    // Told of each compressed file: the source path and the compressed size.
    using NotifyCallback = std::function<void(const std::string& path, uint64_t compressedSize)>;
    using ErrorCallback = std::function<void(int code, const std::string& text)>;

    FileCompress() = default;
    FileCompress(const std::string& sourceDirectory, const std::string& zipFormat,
                 const std::string& wildcard, const std::string& zipExtension, uint32_t timeoutMs,
                 NotifyCallback notify = nullptr);
    virtual ~FileCompress();
    FileCompress(const FileCompress&) = delete;
    FileCompress& operator=(const FileCompress&) = delete;

    void SetErrorCallback(ErrorCallback callback) { m_ErrorCallback = std::move(callback); }
    void SetNotifyCallback(NotifyCallback callback) { m_NotifyCallback = std::move(callback); }
    // Test seam: the time-out of one command, below the minimum.
    void SetTimeoutForTest(uint32_t timeoutMs) { m_TimeoutMs = timeoutMs; }

    virtual int Init();
    virtual int Shutdown();
    virtual int GetLastResult() const;
    virtual int GetState() const;
    virtual int GetFileTotals(FileTotals* totals);
    virtual int SetFileTotals(const FileTotals* totals);
    virtual int AddFileTotals(const FileTotals* totals);
    virtual int DeductFileTotals(const FileTotals* totals);
    // Queues one file of the source directory (its name, with or without a leading "/").
    virtual int QueueFileToCompress(const char* fileName, uint32_t sizeLow, uint32_t sizeHigh);

    // Current and greatest queue length, and two words the compressor does not fill.
    int GetCompressStatistics(uint32_t* statistics);
    int SetCompressStatistics(const uint32_t* statistics);

    // Waits (tests) until nothing is queued or running, up to timeoutMs → true when idle.
    bool WaitIdle(uint32_t timeoutMs);

  private:
    void ReportError(int code, const std::string& message, bool notify);
    void Fail(int code);
    int QueueMatchingFiles();
    void CompressThread();
    // Runs one command → 0, 23 (start failed or non-zero exit) or 28 (timed out).
    int DoCompress(const std::vector<std::string>& argv);
    std::string PathOf(const std::string& name) const;

    bool m_ErrorFlag = false;
    int m_LastError = 0;
    std::string m_SourceDirectory, m_ZipFormatText, m_ZipExtension, m_Wildcard;
    ZipFormat m_Format;
    uint32_t m_TimeoutMs = kMinimumTimeoutMs;
    std::atomic<int> m_State{kNotStarted};
    NotifyCallback m_NotifyCallback;
    ErrorCallback m_ErrorCallback;
    FileTotals m_Totals;
    uint32_t m_Statistics[4] = {0, 0, 0, 0};
    CompressQueue m_Queue;
    mutable std::mutex m_ListLock;  // "CaptureCompressionLock"
    std::condition_variable m_QueueEvent;
    bool m_QueueSignalled = false;
    bool m_Busy = false;
    std::thread m_Thread;
    std::unique_ptr<platform::NamedMutex> m_Mutex;
};

}  // namespace capture
