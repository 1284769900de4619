/*
 * Runs a background thread that feeds files, one after another, to an external compression command
 * and deletes each source once its compressed copy exists. A file enters through
 * QueueFileToCompress, either from the user or from the directory scan in Init, and waits in a
 * queue. CompressThread takes it out, builds an argument vector from the parsed format, holds the
 * machine-wide mutex while DoCompress runs the command, then corrects the totals and calls the
 * notify callback. The queue, totals, statistics and wake-up flag are shared under m_ListLock,
 * which is released during the slow work. Init must succeed before files are accepted, and a
 * failed compression ends the thread for good.
 */
#include "operations/capture/file_compress.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/machine/named_mutex.h"
#include "platform/stop_signal.h"

// The C library's own variable, so it is declared outside the namespace; DoCompress passes it on
// to give the child this process's environment.
extern char** environ;

namespace capture {

namespace {

// Longest text kept from a constructor argument or file name, and longest allowed destination
// path.
constexpr size_t kTextMax = 259;
// Each part of a format must stay below this, so 127 characters pass and 128 are refused.
constexpr size_t kPartMax = 128;
// The finished command, with both real paths counted in, must stay below this.
constexpr size_t kCommandMax = 260;

// Indexed directly by result code, so the order must match FileCompressResult entry for entry; a
// new code needs its text at the same position.
const char* const kResultTexts[] = {
    "RET_SUCCESS",
    "RET_ERROR_INIT_NOT_CALLED",
    "RET_ERROR_NO_FORMAT_SPECIFIED",
    "RET_ERROR_CREATE_THREAD_FAILED",
    "RET_ERROR_BEGIN_THREAD_FAILED",
    "RET_ERROR_CREATE_MUTEX_FAILED",
    "RET_ERROR_CREATE_LOCK_OBJECT_FAILED",
    "RET_ERROR_LIST_LOCK_ACQUIRE_FAILED",
    "RET_ERROR_NO_PREFIX_SPECIFIED",
    "RET_ERROR_NULL_INPUT_FILE_NAME",
    "RET_ERROR_NO_PREFIX_TO_BUILD_COMMAND",
    "RET_ERROR_COMMAND_BUFFER_TOO_SHORT",
    "RET_ERROR_NULL_ZIP_FORMAT",
    "RET_ERROR_PREFIX_TOO_LONG",
    "RET_ERROR_INFIX_TOO_LONG",
    "RET_ERROR_SUFFIX_TOO_LONG",
    "RET_ERROR_ILLEGAL_ZIP_FORMAT",
    "RET_ERROR_OUTPUT_FILE_BUFFER_TOO_SHORT",
    "RET_ERROR_MEMORY_ALLOCATION",
    "RET_ERROR_OBJECT_WAIT",
    "RET_ERROR_MUTEX_RELEASE",
    "RET_ERROR_INIT_FAILED",
    "RET_ERROR_INVALID_INPUT",
    "RET_ERROR_COMPRESS_UTILITY_FAILED",
    "RET_ERROR_CREATE_EVENT_FAILED",
    "RET_ERROR_NULL_FILE_COUNTS_PARM",
    "RET_ERROR_NULL_COMP_STAT_PARM",
    "RET_ERROR_CREATE_TIMER_OBJECT_FAILED",
    "RET_ERROR_COMPRESS_TIME_OUT",
    "RET_ERROR_THREAD_SHUTDOWN_TIMED_OUT",
    "RET_ERROR_COUNT_UNDERFLOW",
    "RET_ERROR_NULL_CMDLINE",
    "RET_NOTIFY_COMPRESS_THREAD_SHUTTING_DOWN",
    "RET_NOTIFY_COMPRESS_THREAD_READY",
};

// Cuts without reporting it: a text of 300 characters keeps its first 259.
std::string Bounded(const std::string& text) {
    return text.size() > kTextMax ? text.substr(0, kTextMax) : text;
}

// Placeholders of the two paths while the command is split into words.
constexpr char kSourceMark = '\x01';
// Both marks are control characters rather than blanks, so splitting the command at blanks cannot
// separate or lose them.
constexpr char kDestinationMark = '\x02';

// A file that cannot be examined counts as 0 bytes, which lets CompressThread treat a missing and
// an empty result alike.
uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

const char* FileCompressResultText(int code) {
    // With 34 texts the valid codes are 0 to 33; -1 and 34 both get the fallback text.
    if (code < 0 || code >= static_cast<int>(sizeof(kResultTexts) / sizeof(kResultTexts[0])))
        return "UNKNOWN RETURN VALUE";
    return kResultTexts[code];
}

// The queue has no lock of its own, so callers hold m_ListLock. The greatest count only rises: two
// adds, one take and one more add leave it at 2.
void CompressQueue::Add(Entry entry) {
    m_Entries.push_back(std::move(entry));
    ++m_Count;
    if (m_Count > m_MaxCount) m_MaxCount = m_Count;
}

// On an empty queue the caller's entry is left untouched.
bool CompressQueue::Take(Entry* entry) {
    if (m_Entries.empty()) return false;
    *entry = std::move(m_Entries.front());
    m_Entries.pop_front();
    if (m_Count > 0) --m_Count;
    return true;
}

// Cuts the format at the first "%" and the first "!"; later ones stay in the text as ordinary
// characters. For "zip -m ! %" the tokens are at 7 and 9, giving prefix "zip -m ", infix " ", an
// empty suffix and tokenOrder 1. After an error the output may be partly filled, so use it only on
// RET_SUCCESS.
int ParseZipFormatString(const char* format, ZipFormat* out, std::string* message) {
    *out = ZipFormat{};
    if (format == nullptr) {
        *message = "ParseZipFormatString - Zip format string is NULL - Illegal";
        return RET_ERROR_NULL_ZIP_FORMAT;
    }
    const std::string text(format);
    const size_t source = text.find('%');
    const size_t destination = text.find('!');
    if (destination != std::string::npos && source == std::string::npos) {
        *message = "ParseZipFormatString - Dest file token with no source is Invalid";
        return RET_ERROR_ILLEGAL_ZIP_FORMAT;
    }
    // A bare command: the whole text becomes the prefix and hasSource stays false.
    if (source == std::string::npos) {
        if (text.empty()) {
            *message = "ParseZipFormatString - NULL format string is illegal";
            return RET_ERROR_ILLEGAL_ZIP_FORMAT;
        }
        if (text.size() >= kPartMax) {
            *message = "ParseZipFormatString - Prefix exceeds max size";
            return RET_ERROR_PREFIX_TOO_LONG;
        }
        // The added blank keeps the source path a separate argument when it is appended; without
        // it "gzip" and the path would fuse into one word.
        out->prefix = text + " ";
        return RET_SUCCESS;
    }
    out->hasSource = true;
    const size_t first = destination == std::string::npos ? source : std::min(source, destination);
    // The order decides which path MarkedCommand puts before the infix. Without "!" it is 0, and
    // the destination path is never built.
    out->tokenOrder = destination == std::string::npos ? 0 : (destination < source ? 1 : 2);
    out->prefix = text.substr(0, first);
    if (out->prefix.size() >= kPartMax) {
        *message = "ParseZipFormatString - Prefix exceeds max size";
        return RET_ERROR_PREFIX_TOO_LONG;
    }
    // The program to run comes from the prefix, so a format starting with a token such as "% -9"
    // is refused.
    if (out->prefix.empty()) {
        *message = "ParseZipFormatString - A prefix MUST be specified";
        return RET_ERROR_ILLEGAL_ZIP_FORMAT;
    }
    if (destination == std::string::npos) {
        out->suffix = text.substr(first + 1);
        if (out->suffix.size() >= kPartMax) {
            *message = "ParseZipFormatString - Suffix exceeds maximum length";
            return RET_ERROR_SUFFIX_TOO_LONG;
        }
        return RET_SUCCESS;
    }
    const size_t second = std::max(source, destination);
    // With tokens at 5 and 6 the infix would be empty, and both paths would run together into a
    // single argument.
    if (second == first + 1) {
        *message = "ParseZipFormatString - At least one space must be between source and dest tokens";
        return RET_ERROR_ILLEGAL_ZIP_FORMAT;
    }
    out->infix = text.substr(first + 1, second - first - 1);
    // The same limit of 127 characters as for the prefix and suffix, written the other way round.
    if (out->infix.size() > kPartMax - 1) {
        *message = "ParseZipFormatString - Illegal Zip format";
        return RET_ERROR_INFIX_TOO_LONG;
    }
    out->suffix = text.substr(second + 1);
    if (out->suffix.size() >= kPartMax) {
        *message = "ParseZipFormatString - Suffix exceeds max size";
        return RET_ERROR_SUFFIX_TOO_LONG;
    }
    return RET_SUCCESS;
}

namespace {

// The command with the two paths as marks → 0 or the result code.
int MarkedCommand(const ZipFormat& format, const std::string& zipExtension, const char* path,
                  std::string* marked, std::string* destination, std::string* message) {
    // This check must come first, because the path is later turned into a string and measured with
    // strlen, neither of which accepts null.
    if (path == nullptr) {
        *message = "GetCompressCommand - Input file name is NULL - Invalid";
        return RET_ERROR_NULL_INPUT_FILE_NAME;
    }
    if (format.prefix.empty()) {
        *message = "GetCompressCommand - No zip file prefix to build command";
        return RET_ERROR_NO_PREFIX_TO_BUILD_COMMAND;
    }
    destination->clear();
    // The destination stays empty unless the format names it, so it adds nothing to the length
    // check below.
    if (format.tokenOrder != 0) {
        *destination = std::string(path) + zipExtension;
        if (destination->size() > kTextMax) {
            *message = "GetCompressCommand - Output file buffer is too short.";
            return RET_ERROR_OUTPUT_FILE_BUFFER_TOO_SHORT;
        }
    }
    // Measures the real paths, not the one-character marks. With the prefix "gzip " (5 characters)
    // a path of 254 gives 259 and passes, while 255 gives 260 and is refused.
    if (format.prefix.size() + format.infix.size() + format.suffix.size() + destination->size() +
            std::strlen(path) >=
        kCommandMax) {
        *message = "GetCompressCommand - Command buffer too short to form zip command";
        return RET_ERROR_COMMAND_BUFFER_TOO_SHORT;
    }
    const std::string s(1, kSourceMark), d(1, kDestinationMark);
    switch (format.tokenOrder) {
        case 1:
            *marked = format.prefix + d + format.infix + s + format.suffix;
            break;
        case 2:
            *marked = format.prefix + s + format.infix + d + format.suffix;
            break;
        // Covers both "gzip %" and a bare command; for the latter the suffix is empty, so the
        // source path comes last.
        default:
            *marked = format.prefix + s + format.suffix;
            break;
    }
    return RET_SUCCESS;
}

// Reads the word once and does not scan inserted text again, so a path's own characters are never
// taken for marks.
std::string Substitute(const std::string& word, const std::string& path, const std::string& destination) {
    std::string out;
    for (char c : word) {
        if (c == kSourceMark)
            out += path;
        else if (c == kDestinationMark)
            out += destination;
        else
            out += c;
    }
    return out;
}

}  // namespace

// Splits first and substitutes afterwards, so blanks inside a path do not break it up: "gzip %"
// with "/data/a b.cap" gives the two arguments "gzip" and "/data/a b.cap". Quotes in the format
// have no grouping effect. On an error argv keeps its old content.
int GetCompressCommand(const ZipFormat& format, const std::string& zipExtension, const char* path,
                       std::vector<std::string>* argv, std::string* message) {
    std::string marked, destination;
    const int result = MarkedCommand(format, zipExtension, path, &marked, &destination, message);
    if (result != RET_SUCCESS) return result;
    argv->clear();
    std::string word;
    // The extra blank at the end flushes the last word, which would otherwise be lost.
    for (char c : marked + " ") {
        if (c == ' ' || c == '\t') {
            // Skipping empty words makes a run of blanks act as one separator instead of producing
            // empty arguments.
            if (!word.empty()) argv->push_back(Substitute(word, path, destination));
            word.clear();
        } else {
            word += c;
        }
    }
    return RET_SUCCESS;
}

// Paths are inserted without quoting, so a path with blanks cannot be split back out of this line;
// DoCompress runs the vector from GetCompressCommand instead.
int GetCompressCommandLine(const ZipFormat& format, const std::string& zipExtension, const char* path,
                           std::string* line, std::string* message) {
    std::string marked, destination;
    const int result = MarkedCommand(format, zipExtension, path, &marked, &destination, message);
    if (result != RET_SUCCESS) return result;
    *line = Substitute(marked, path, destination);
    return RET_SUCCESS;
}

// Only stores the settings; the mutex, the format check and the thread wait for Init. A timeout of
// 1000 ms is raised to 5000, while 8000 is kept.
FileCompress::FileCompress(const std::string& sourceDirectory, const std::string& zipFormat,
                           const std::string& wildcard, const std::string& zipExtension, uint32_t timeoutMs,
                           NotifyCallback notify)
    : m_SourceDirectory(Bounded(sourceDirectory)),
      m_ZipFormatText(Bounded(zipFormat)),
      m_ZipExtension(Bounded(zipExtension)),
      m_Wildcard(Bounded(wildcard)),
      m_TimeoutMs(timeoutMs < kMinimumTimeoutMs ? kMinimumTimeoutMs : timeoutMs),
      m_NotifyCallback(std::move(notify)) {}

// The thread uses this object's members and must be joined before they go; destroying a joinable
// std::thread would also terminate the process. This applies after kStoppedByError too, since that
// state does not join anything.
FileCompress::~FileCompress() {
    if (m_State.load() != kStopped) Shutdown();
}

// Runs on the calling thread, which may be the user's or the compress thread. Call it without
// m_ListLock, because an error callback that asks for totals or the last result would otherwise
// block on that lock. With notify false the text goes to stderr only.
void FileCompress::ReportError(int code, const std::string& message, bool notify) {
    std::string text = std::string(FileCompressResultText(code)) + " - " + message;
    if (text.size() > 255) text.resize(255);
    std::fprintf(stderr, "FileCompress::ReportError: %d - %s\n", code, text.c_str());
    if (notify && m_ErrorCallback) m_ErrorCallback(code, text);
}

// Takes m_ListLock itself, so the caller must not hold it. Clearing m_Busy together with the state
// change shows waiting readers one consistent end.
void FileCompress::Fail(int code) {
    std::lock_guard<std::mutex> guard(m_ListLock);
    m_ErrorFlag = true;
    m_LastError = code;
    m_State = kStoppedByError;
    m_Busy = false;
}

// Works once per object; a second call is refused without disturbing the current state. The mutex
// and the parsed format must be ready before the thread starts, since the thread uses both without
// further checks.
int FileCompress::Init() {
    if (m_State.load() != kNotStarted) {
        ReportError(RET_ERROR_INIT_FAILED, "Init - Init already called", true);
        return RET_ERROR_INIT_FAILED;
    }
    m_Mutex = std::make_unique<platform::NamedMutex>(kMutexName);
    if (!m_Mutex->Open()) {
        m_State = kStoppedByError;
        ReportError(RET_ERROR_CREATE_MUTEX_FAILED,
                    std::string("Init - Create of Mutex ") + kMutexName + " failed", true);
        return RET_ERROR_CREATE_MUTEX_FAILED;
    }
    std::string message;
    const int parsed = ParseZipFormatString(m_ZipFormatText.c_str(), &m_Format, &message);
    if (parsed != RET_SUCCESS) {
        m_State = kStoppedByError;
        m_LastError = parsed;
        ReportError(parsed, message, true);
        return parsed;
    }
    // Must precede both the thread and the scan: the thread returns on any state but kRunning, and
    // QueueFileToCompress refuses files in any other state.
    m_State = kRunning;
    try {
        m_Thread = std::thread([this] { CompressThread(); });
    } catch (...) {
        m_State = kStoppedByError;
        ReportError(RET_ERROR_BEGIN_THREAD_FAILED, "Init - BeginThread failed", true);
        return RET_ERROR_BEGIN_THREAD_FAILED;
    }
    // The thread is already running, so a compression that fails during the scan can also make
    // queueing fail and lead here. The thread is not joined here; it sees the new state and
    // returns, and Shutdown or the destructor joins it.
    if (QueueMatchingFiles() != RET_SUCCESS) {
        m_State = kStoppedByError;
        ReportError(RET_ERROR_INIT_FAILED, "Init- Initialization of compression queue failed", true);
        return RET_ERROR_INIT_FAILED;
    }
    return RET_SUCCESS;
}

// Files left uncompressed by an earlier run are caught up, oldest name first.
int FileCompress::QueueMatchingFiles() {
    if (m_SourceDirectory.empty() || m_Wildcard.empty()) {
        ReportError(RET_ERROR_INVALID_INPUT, "InitializeCompressionQueue - No wildcard specified", true);
        return RET_ERROR_INVALID_INPUT;
    }
    std::error_code error;
    std::vector<std::pair<std::string, uint64_t>> found;
    // A directory that cannot be opened gives an empty loop, so Init goes on with nothing queued.
    for (const auto& entry : std::filesystem::directory_iterator(m_SourceDirectory, error)) {
        const std::string name = entry.path().filename().string();
        // Subdirectories are skipped, not searched. Finished compressed files are not told apart
        // from sources, so the wildcard has to leave them out.
        if (!entry.is_regular_file(error) || ::fnmatch(m_Wildcard.c_str(), name.c_str(), 0) != 0) continue;
        found.emplace_back(name, static_cast<uint64_t>(entry.file_size(error)));
    }
    // Names compare byte by byte, so "f10" comes before "f2"; age order therefore needs names of
    // fixed width.
    std::sort(found.begin(), found.end());
    for (const auto& [name, size] : found) {
        const int result =
            QueueFileToCompress(name.c_str(), static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32));
        if (result != RET_SUCCESS) return result;
    }
    return RET_SUCCESS;
}

// Does not drain the queue: waiting files stay on disk, where the scan of a later object can find
// them. A running command is killed once DoCompress sees kShuttingDown. It must not be called from
// a callback on the compress thread, which would then join itself.
int FileCompress::Shutdown() {
    {
        // Changing the state and the flag under the lock prevents a lost wake-up between the
        // thread's test of the flag and its sleep.
        std::lock_guard<std::mutex> guard(m_ListLock);
        if (m_State.load() != kStoppedByError) m_State = kShuttingDown;
        m_QueueSignalled = true;
    }
    m_QueueEvent.notify_all();
    // Joined without the lock, because the thread may need it to finish. The mutex object goes
    // only afterwards, since the thread may still have to unlock it.
    if (m_Thread.joinable()) m_Thread.join();
    m_Mutex.reset();
    // Stored after the join, so a late Fail on the thread cannot overwrite it.
    m_State = kStopped;
    return RET_SUCCESS;
}

// Holds the code stored by Fail or by a refused format in Init, and 0 before that; other Init
// failures show only in its return value and report.
int FileCompress::GetLastResult() const {
    std::lock_guard<std::mutex> guard(m_ListLock);
    return m_LastError;
}

int FileCompress::GetState() const {
    return m_State.load();
}

// Refused once the compressor has stopped, leaving the caller's totals untouched; before Init it
// works, so totals set beforehand can be read back.
int FileCompress::GetFileTotals(FileTotals* totals) {
    if (totals == nullptr) return RET_ERROR_NULL_FILE_COUNTS_PARM;
    const int state = m_State.load();
    if (state == kStopped || state == kStoppedByError) return RET_ERROR_COMPRESS_UTILITY_FAILED;
    std::lock_guard<std::mutex> guard(m_ListLock);
    *totals = m_Totals;
    return RET_SUCCESS;
}

int FileCompress::SetFileTotals(const FileTotals* totals) {
    if (totals == nullptr) return RET_ERROR_NULL_FILE_COUNTS_PARM;
    std::lock_guard<std::mutex> guard(m_ListLock);
    m_Totals = *totals;
    return RET_SUCCESS;
}

// Takes the list lock, so CompressThread calls it only while it does not hold that lock.
int FileCompress::AddFileTotals(const FileTotals* totals) {
    if (totals == nullptr) {
        ReportError(RET_ERROR_NULL_FILE_COUNTS_PARM, "GetFileTotals - NULL argument passed", false);
        return RET_ERROR_NULL_FILE_COUNTS_PARM;
    }
    std::lock_guard<std::mutex> guard(m_ListLock);
    m_Totals.CompressedFileBytes += totals->CompressedFileBytes;
    m_Totals.UncompressedFileBytes += totals->UncompressedFileBytes;
    m_Totals.CompressedFiles += totals->CompressedFiles;
    m_Totals.UncompressedFiles += totals->UncompressedFiles;
    return RET_SUCCESS;
}

namespace {

// Stops at zero because the counters are unsigned and would wrap: 100 less 40 leaves 60 and
// returns true, 100 less 150 leaves 0 and returns false.
template <class T>
bool Lower(T& total, T delta) {
    if (delta > total) {
        total = 0;
        return false;
    }
    total -= delta;
    return true;
}

}  // namespace

// Lowers each counter on its own, so an underflow in one does not keep the others from being
// deducted.
int FileCompress::DeductFileTotals(const FileTotals* totals) {
    if (totals == nullptr) {
        ReportError(RET_ERROR_NULL_FILE_COUNTS_PARM, "DeductFileTotals - NULL argument passed", false);
        return RET_ERROR_NULL_FILE_COUNTS_PARM;
    }
    // Collected under the lock and reported after it, so writing to stderr does not hold up other
    // threads.
    std::vector<const char*> underflows;
    {
        std::lock_guard<std::mutex> guard(m_ListLock);
        if (!Lower(m_Totals.CompressedFileBytes, totals->CompressedFileBytes))
            underflows.push_back("DeductFileTotals - CompressedFileBytes delta too large");
        if (!Lower(m_Totals.UncompressedFileBytes, totals->UncompressedFileBytes))
            underflows.push_back("DeductFileTotals - UncompressedFileBytes delta too large");
        if (!Lower(m_Totals.CompressedFiles, totals->CompressedFiles))
            underflows.push_back("DeductFileTotals - CompressedFiles delta too large");
        if (!Lower(m_Totals.UncompressedFiles, totals->UncompressedFiles))
            underflows.push_back("DeductFileTotals - UncompressedFiles delta too large");
    }
    for (const char* text : underflows) ReportError(RET_ERROR_COUNT_UNDERFLOW, text, false);
    return underflows.empty() ? RET_SUCCESS : RET_ERROR_COUNT_UNDERFLOW;
}

// Refused before Init and equally after a shutdown or failure, with the same code. The given size
// is not compared with the disk; it is added to the totals here and the same value is deducted
// after compression, which keeps the two in balance.
int FileCompress::QueueFileToCompress(const char* fileName, uint32_t sizeLow, uint32_t sizeHigh) {
    if (m_State.load() != kRunning) {
        ReportError(RET_ERROR_INIT_NOT_CALLED, "QueueFileToCompress - Init not called", false);
        return RET_ERROR_INIT_NOT_CALLED;
    }
    if (fileName == nullptr || fileName[0] == '\0') {
        ReportError(RET_ERROR_INVALID_INPUT,
                    "QueueFileToCompress - Filename cannot be NULL OR Size cannot be zero", false);
        return RET_ERROR_INVALID_INPUT;
    }
    // Rejoins the halves: high 1 and low 5 give 4294967301. The cast must come before the shift,
    // as shifting a 32-bit value by 32 is undefined.
    const uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    {
        std::lock_guard<std::mutex> guard(m_ListLock);
        m_Queue.Add({Bounded(fileName), size});
        m_Statistics[0] = static_cast<uint32_t>(m_Queue.Count());
        m_Statistics[1] = static_cast<uint32_t>(m_Queue.MaxCount());
        m_Totals.UncompressedFileBytes += size;
        m_Totals.UncompressedFiles += 1;
        // One flag is enough for several files, since the thread empties the whole queue each time
        // it wakes.
        m_QueueSignalled = true;
    }
    m_QueueEvent.notify_all();
    return RET_SUCCESS;
}

// Copies all four words, so the caller's array must have room for them.
int FileCompress::GetCompressStatistics(uint32_t* statistics) {
    if (statistics == nullptr) {
        ReportError(RET_ERROR_NULL_COMP_STAT_PARM, "GetCompressStatistics - NULL argument passed", false);
        return RET_ERROR_NULL_COMP_STAT_PARM;
    }
    std::lock_guard<std::mutex> guard(m_ListLock);
    std::memcpy(statistics, m_Statistics, sizeof(m_Statistics));
    return RET_SUCCESS;
}

// The first two words last only until the next queue change; both are recomputed from the queue,
// whose own counts are not altered here.
int FileCompress::SetCompressStatistics(const uint32_t* statistics) {
    if (statistics == nullptr) {
        ReportError(RET_ERROR_NULL_COMP_STAT_PARM, "SetCompressStatistics - NULL argument passed", false);
        return RET_ERROR_NULL_COMP_STAT_PARM;
    }
    std::lock_guard<std::mutex> guard(m_ListLock);
    std::memcpy(m_Statistics, statistics, sizeof(m_Statistics));
    return RET_SUCCESS;
}

// Also returns true when the compressor is not running, so true does not prove that the files were
// compressed; check GetState for that. A timeout of 0 still tests once.
bool FileCompress::WaitIdle(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_ListLock);
            const int state = m_State.load();
            // CompressThread takes an entry and sets m_Busy under this same lock, so no moment
            // shows an empty queue while a file is still about to be processed.
            if ((m_Queue.Count() == 0 && !m_Busy) || state != kRunning) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// In "/data" both "a.cap" and "/a.cap" give "/data/a.cap"; a leading slash does not make the name
// absolute.
std::string FileCompress::PathOf(const std::string& name) const {
    if (!name.empty() && name[0] == '/') return m_SourceDirectory + name;
    return m_SourceDirectory + "/" + name;
}

// Holds the lock while waiting and while taking entries, and drops it for the work on each file.
// Any return is final, since no other place starts the thread again.
void FileCompress::CompressThread() {
    std::unique_lock<std::mutex> lock(m_ListLock);
    for (;;) {
        // The limit of one second lets the thread notice a state change that came without a
        // signal, such as a failed scan in Init.
        m_QueueEvent.wait_for(lock, std::chrono::milliseconds(1000), [&] { return m_QueueSignalled; });
        // Cleared before the queue is emptied; a file added meanwhile sets it again and costs at
        // most one empty pass.
        m_QueueSignalled = false;
        if (m_State.load() != kRunning) return;
        CompressQueue::Entry entry;
        while (m_Queue.Take(&entry)) {
            m_Statistics[0] = static_cast<uint32_t>(m_Queue.Count());
            m_Busy = true;
            lock.unlock();
            // The entry just taken is dropped here, but its file stays on disk and in the
            // uncompressed totals.
            if (m_State.load() != kRunning) return;
            const std::string path = PathOf(entry.name);
            std::vector<std::string> argv;
            std::string message;
            const int built = GetCompressCommand(m_Format, m_ZipExtension, path.c_str(), &argv, &message);
            if (built != RET_SUCCESS) {
                ReportError(built, message, true);
                Fail(built);
                return;
            }
            // The machine's one compression at a time; a shutdown ends the wait.
            platform::NamedMutexResult taken = platform::NamedMutexResult::kTimedOut;
            while (taken == platform::NamedMutexResult::kTimedOut && m_State.load() == kRunning)
                taken = m_Mutex->Lock(1000);
            // The state may have changed just as the mutex was obtained. Returning without
            // unlocking would keep other compressors on the machine waiting; kAbandoned counts as
            // owning it as well.
            if (m_State.load() != kRunning) {
                if (taken == platform::NamedMutexResult::kAcquired ||
                    taken == platform::NamedMutexResult::kAbandoned)
                    m_Mutex->Unlock();
                return;
            }
            if (taken == platform::NamedMutexResult::kFailed) {
                ReportError(RET_ERROR_OBJECT_WAIT, "CompressThread - Object Wait error", true);
                Fail(RET_ERROR_OBJECT_WAIT);
                return;
            }
            const int ran = DoCompress(argv);
            // Released once, whatever the command did.
            if (!m_Mutex->Unlock()) {
                ReportError(RET_ERROR_MUTEX_RELEASE, "CompressThread - Cannot release mutex lock", true);
                Fail(RET_ERROR_MUTEX_RELEASE);
                return;
            }
            // Expected at this path even when the format has no "!", so "gzip %" needs the
            // extension ".gz" to match what gzip writes.
            const std::string compressed = path + m_ZipExtension;
            const uint64_t compressedSize = FileSize(compressed);
            // An exit code of 0 alone is not enough to delete the source. A timeout is also stored
            // as the general utility failure, and only the text tells them apart.
            if (ran != RET_SUCCESS || compressedSize == 0) {
                // The source stays, still counted as uncompressed. The error is reported before the state
                // says the compressor stopped.
                ReportError(RET_ERROR_COMPRESS_UTILITY_FAILED,
                            ran == RET_ERROR_COMPRESS_TIME_OUT ? "CompressThread - Compression Timed out"
                                                               : "CompressThread - Compress Utility failed",
                            true);
                Fail(RET_ERROR_COMPRESS_UTILITY_FAILED);
                return;
            }
            FileTotals deduct;
            deduct.UncompressedFileBytes = entry.size;
            deduct.UncompressedFiles = 1;
            const int deducted = DeductFileTotals(&deduct);
            // The counters can be too low if the user replaced them through SetFileTotals; this is
            // reported but does not stop the thread.
            if (deducted != RET_SUCCESS)
                ReportError(deducted, "CompressThread - Error on call of DeductFileTotals", true);
            std::error_code error;
            // Commands such as gzip have already removed the source, and a missing file is no
            // error here. The error_code form also avoids an exception, which would end the
            // process if it left the thread.
            std::filesystem::remove(path, error);
            FileTotals add;
            add.CompressedFileBytes = compressedSize;
            add.CompressedFiles = 1;
            AddFileTotals(&add);
            // Runs on this thread without the list lock, so the callback may queue files or read
            // totals. m_Busy is still set, so WaitIdle does not report idle before it returns.
            if (m_NotifyCallback) m_NotifyCallback(path, compressedSize);
            lock.lock();
            m_Busy = false;
        }
    }
}

// Starts the command and polls for its end, so that the deadline and a shutdown can both interrupt
// the wait.
int FileCompress::DoCompress(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        ReportError(RET_ERROR_NULL_CMDLINE, "DoCompress - NULL cmdLine", true);
        return RET_ERROR_NULL_CMDLINE;
    }
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn; the
    // null added afterwards marks the end of the list.
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A command that asks a question reads end of file instead of waiting for an answer until the
    // timeout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    platform::UnblockStopSignals(&attributes);
    pid_t child = 0;
    // Looks the program up in PATH and returns the error number itself rather than setting errno.
    // A program that cannot run may instead show as a child exiting with 127, which gives the same
    // result below.
    const int started = ::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return RET_ERROR_COMPRESS_UTILITY_FAILED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_TimeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        // Without an exit status success cannot be shown, so this counts as a failure.
        if (done < 0) return RET_ERROR_COMPRESS_UTILITY_FAILED;
        // Shutdown and timeout share one path and one code. SIGKILL cannot be caught or ignored,
        // so the blocking waitpid after it can collect the child and leave no zombie.
        if (std::chrono::steady_clock::now() >= deadline || m_State.load() == kShuttingDown) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ReportError(RET_ERROR_COMPRESS_TIME_OUT, "CompressThread - Compression Timed out", false);
            return RET_ERROR_COMPRESS_TIME_OUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The exit status has meaning only after a normal exit, so a child ended by a signal fails the
    // first test. Any non-zero status is a failure, including gzip's 2 for a warning.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RET_SUCCESS : RET_ERROR_COMPRESS_UTILITY_FAILED;
}

}  // namespace capture
