/*
 * Writes event records to a series of time-stamped log files and deletes the oldest ones to stay
 * within limits on file size, file count and total bytes. Init lists the files already in the
 * directory and opens a new one; ReportEvent then rotates, prunes and appends for each record. A
 * closed file goes either straight into m_Closed or, with compression on, to the compressor, which
 * returns it later through ProcessCompressPostamble. The set's members take no lock: the free
 * functions at the end hold the LNQ lock around them, including for the callback from the
 * compressor's thread.
 */
#include "foundation/lnq/output/lnq_logfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/lnq/output/file_compress.h"
#include "foundation/lnq/output/lnq_display.h"
#include "foundation/lnq/output/lnq_settings.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace {

constexpr uint32_t kCompressTimeoutMs = 30000;
constexpr size_t kMaxNameChars = 259;

// Prints a failure line whose one "%lu" is errno, followed by the text of that system error.
void PrintErrnoFailure(const char* format) {
    // errno is saved first because the printing below may change it. It is then stored as the
    // thread's last error, where LNQPrintLastApiError reads it.
    const int err = errno;
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<unsigned long>(err));
    LnqConsolePrintf("%s", line);
    platform::SetThreadLastError(static_cast<uint32_t>(err));
    LNQPrintLastApiError();
}

// A process name as a literal part of an fnmatch pattern.
std::string EscapeForPattern(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A process named "a[1]" becomes "a\[1]", so fnmatch compares the bracket literally
        // instead of opening a character set.
        if (c == '*' || c == '?' || c == '[' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

uint64_t FileTimeOf(const struct timespec& ts) {
    // File times count in units of 100 nanoseconds, so 2500 ns add 25.
    return platform::FileTimeFromTimeT(ts.tv_sec) + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        // A signal that interrupts the write before any byte is transferred is no failure. A short
        // write just continues from the new offset.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CompressionOn() {
    return LnqSettings().compression == kLnqCompressionOn;
}

}  // namespace

LnqLogFileSet::~LnqLogFileSet() {
    if (m_Fd >= 0) close(m_Fd);
    if (m_Compressor) m_Compressor->Shutdown();
}

std::string LnqLogFileSet::PathOf(const std::string& name) const {
    return m_Directory.empty() ? name : m_Directory + "/" + name;
}

std::vector<std::string> LnqLogFileSet::ListPatterns(bool compressedOnly) const {
    // Matches the _YYMMDD_HHMMSS part that OpenNewLogFile writes, also when its last digit was
    // replaced by a letter, since the length stays the same.
    const std::string stem = EscapeForPattern(m_ProcessName) + "_??????_??????.lnq";
    if (compressedOnly) return {stem + EscapeForPattern(LnqSettings().zipExtension)};
    return {stem, stem + ".*"};
}

int LnqLogFileSet::Init(const std::string& directory, const std::string& processName) {
    // Comes before the directory and name change, and resets the list, the total and the suspended
    // state of an earlier run.
    CloseLogFiles();
    m_Directory = directory;
    m_ProcessName = processName;

    // Settled before the directory is listed, because a compressor that fails to start switches
    // the setting off, and the setting decides which names are listed.
    if (CompressionOn()) {
        if (!m_Compressor) {
            const std::string pattern = m_ProcessName + "_??????_??????.lnq";
            m_Compressor = CreateFileCompress(m_Directory.c_str(), LnqSettings().zipFormat.c_str(),
                                              pattern.c_str(), LnqSettings().zipExtension.c_str(),
                                              kCompressTimeoutMs, &::ProcessCompressPostamble);
        }
        if (!m_Compressor) {
            LnqSettings().compression = kLnqCompressionOff;
        } else {
            m_Compressor->SetNotifyCallback(&::LNQCompressionLibError);
            const int32_t rc = m_Compressor->Init();
            if (rc != 0) {
                LnqConsolePrintf("Compression Failed error %d(%s)\n", rc, FileCompressResultText(rc));
                LnqSettings().compression = kLnqCompressionOff;
                m_Compressor.reset();
            }
        }
    }
    if (!BuildFilesList(ListPatterns(CompressionOn()))) return 0;
    // A failure here does not set m_Suspended, so ReportEvent drops records without retrying until
    // Init succeeds.
    if (!OpenNewLogFile()) {
        PrintErrnoFailure("LNQInitLogFile failed with error %lu.\n");
        return 0;
    }
    return 1;
}

bool LnqLogFileSet::BuildFilesList(const std::vector<std::string>& patterns) {
    m_TotalSize = 0;
    m_Closed.clear();
    DIR* dir = opendir(m_Directory.empty() ? "." : m_Directory.c_str());
    if (dir == nullptr) {
        LnqConsolePrintf("BuildFilesList failed with error %d.\n", errno);
        return false;
    }
    // readdir returns null both at the end of the directory and on an error; errno tells the two
    // apart after the loop.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        bool match = false;
        for (const std::string& pattern : patterns)
            match = match || fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        // The open file must stay out of m_Closed, or DeleteOldestLogFile could remove the file
        // being written.
        if (!match || (m_Fd >= 0 && name == m_CurrentName)) continue;
        struct stat st;
        if (stat(PathOf(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        LnqLogFileEntry file{name, static_cast<uint64_t>(st.st_size), FileTimeOf(st.st_mtim)};
        m_TotalSize += file.size;
        // Tells the compressor about files from earlier runs, so that its totals cover them;
        // DeleteOldestLogFile deducts them again.
        if (CompressionOn() && m_Compressor) {
            FileCompressTotals totals;
            totals.compressedBytes = file.size;
            totals.compressedFiles = 1;
            const int32_t rc = m_Compressor->AddFileTotals(totals);
            if (rc != 0) LNQTraceMessage("UpdateCompressedFileInfo - error(%d)", rc);
        }
        m_Closed.push_back(std::move(file));
        errno = 0;
    }
    const int err = errno;
    closedir(dir);
    if (err != 0) {
        LnqConsolePrintf("BuildFilesList failed with error %lu.\n", static_cast<unsigned long>(err));
        return false;
    }
    // Oldest first, because DeleteOldestLogFile takes the front. Files with equal times are
    // ordered by name, which holds the creation time.
    std::stable_sort(m_Closed.begin(), m_Closed.end(),
                     [](const LnqLogFileEntry& a, const LnqLogFileEntry& b) {
                         return a.lastWrite != b.lastWrite ? a.lastWrite < b.lastWrite : a.name < b.name;
                     });
    // The open file was skipped above, so its bytes are added here. This matters when compression
    // is switched off in the middle of a file, as ReportEvent counts the open file in the total
    // from then on.
    m_TotalSize += m_CurrentSize;
    return true;
}

bool LnqLogFileSet::OpenNewLogFile() {
    platform::CalendarTime cal;
    if (!platform::FileTimeToLocalCalendar(platform::FileTimeNow(), &cal)) {
        // The callers report errno, so a failure that is not a system call has to set it.
        errno = EINVAL;
        return false;
    }
    char name[kMaxNameChars + 1];
    std::snprintf(name, sizeof name, "%s_%02d%02d%02d_%02d%02d%02d.lnq", m_ProcessName.c_str(),
                  cal.year % 100, cal.month, cal.day, cal.hour, cal.minute, cal.second);
    std::string current = name;
    const size_t lastDigit = current.size() - 5;  // the last seconds digit, before ".lnq"
    for (char replacement = 'a';; ++replacement) {
        // O_EXCL makes the call fail with EEXIST rather than reopen a file, so an earlier log from
        // the same second is not overwritten.
        const int fd = open(PathOf(current).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_Fd = fd;
            m_CurrentName = current;
            m_CurrentSize = 0;
            return true;
        }
        // The plain name is tried first, then the last digit becomes 'a' to 'z': after
        // "x_250102_030405.lnq" comes "x_250102_03040a.lnq". With 'z' also taken, or on another
        // error, errno is left for the caller to print.
        if (errno != EEXIST || replacement > 'z') return false;
        current[lastDigit] = replacement;
    }
}

void LnqLogFileSet::CloseCurrentLogFile(bool queueForCompression) {
    if (m_Fd < 0) return;
    close(m_Fd);
    m_Fd = -1;
    // Name and size are copied and the members cleared before queueing, because a queueing failure
    // rebuilds the list from the directory, and that must see this file as closed.
    const std::string name = m_CurrentName;
    const uint64_t size = m_CurrentSize;
    m_CurrentName.clear();
    m_CurrentSize = 0;
    if (queueForCompression && CompressionOn() && m_Compressor) {
        const int32_t rc = m_Compressor->QueueFileToCompress(name.c_str(), static_cast<uint32_t>(size),
                                                             static_cast<uint32_t>(size >> 32));
        // DisableCompression lists the directory again and finds this file there, so adding it to
        // m_Closed here as well would count it twice.
        if (rc != 0) DisableCompression();
        return;
    }
    // Appended with the current time, which keeps the list ordered from oldest to newest. Its
    // bytes are already in m_TotalSize when compression is off.
    m_Closed.push_back(LnqLogFileEntry{name, size, platform::FileTimeNow()});
}

bool LnqLogFileSet::DeleteOldestLogFile() {
    if (m_Closed.empty()) return false;
    LnqLogFileEntry oldest = m_Closed.front();
    m_Closed.pop_front();
    // Held at zero, since an unsigned underflow would look like a huge total and make ReportEvent
    // delete the remaining files.
    m_TotalSize = m_TotalSize > oldest.size ? m_TotalSize - oldest.size : 0;
    const std::string path = PathOf(oldest.name);
    // A failed delete is reported, but the entry stays removed and the result is still true, so
    // the loops in ReportEvent move on to the next file instead of retrying this one forever.
    if (unlink(path.c_str()) != 0) {
        LnqConsolePrintf("DeleteOldestLogFile - Delete of file %s failed with GetLastError=%lu\n",
                         path.c_str(), static_cast<unsigned long>(errno));
    }
    const std::string& ext = LnqSettings().zipExtension;
    // Deducted only for names ending in the compressed extension, the counterpart of what the
    // compressor counts as compressed files.
    if (CompressionOn() && m_Compressor && !ext.empty() && oldest.name.size() >= ext.size() &&
        oldest.name.compare(oldest.name.size() - ext.size(), ext.size(), ext) == 0) {
        FileCompressTotals totals;
        totals.compressedBytes = oldest.size;
        totals.compressedFiles = 1;
        m_Compressor->DeductFileTotals(totals);
    }
    return true;
}

uint64_t LnqLogFileSet::QueuedCompressionBytes() {
    if (!CompressionOn() || !m_Compressor) return 0;
    FileCompressTotals totals;
    return m_Compressor->GetFileTotals(&totals) == 0 ? totals.queuedBytes : 0;
}

void LnqLogFileSet::ReportEvent(const uint8_t* record) {
    if (m_Fd < 0) {
        // Logging suspended by a file that could not be created goes on in a new file as soon as one can
        // be created; the records in between are dropped.
        if (!m_Suspended || !OpenNewLogFile()) return;
        m_Suspended = false;
    }
    const LnqSettingsValues& limits = LnqSettings();
    const uint64_t length = platform::LoadU32(record);
    // With a limit of 1000 and 950 bytes written, a record of 100 starts a new file. A record
    // larger than the limit is still written, alone, because an empty file is not rotated.
    if (m_CurrentSize + length > limits.logFileMax && m_CurrentSize != 0) {
        CloseCurrentLogFile(true);
        if (!OpenNewLogFile()) {
            PrintErrnoFailure("LNQ log file activity suspended due to error %lu.\n");
            m_Suspended = true;
            return;
        }
    }
    // Leaves room for the open file: with a maximum of 5, closed files are deleted until 4 remain.
    while (m_Closed.size() >= limits.logFileCountMax) {
        if (!DeleteOldestLogFile()) break;
    }
    // A full open file is reserved in advance: a total of 100 MB with files of 10 MB leaves a
    // budget of 90 MB. If the total is not above the file size, the budget is 0 and the closed
    // files are deleted.
    const uint64_t budget =
        limits.allLogFilesMax > limits.logFileMax ? limits.allLogFilesMax - limits.logFileMax : 0;
    uint64_t queued = QueuedCompressionBytes();
    while (m_TotalSize + length + queued > budget) {
        if (!DeleteOldestLogFile()) break;
        // Read again on each pass because the compressor may have finished files in between. Files
        // still queued are not in m_Closed, so they cannot be deleted here; the loop ends when the
        // list is empty.
        queued = QueuedCompressionBytes();
    }
    if (m_Fd < 0) {
        LnqConsolePrintf("LNQ error: log file not initialized.\n");
        return;
    }
    if (!WriteAll(m_Fd, record, length)) {
        // Saved because the repair below makes system calls of its own, while the message has to
        // name the error of the write.
        const int error = errno;
        // A record written in part (a full disk) is cut back, so the records after it stay readable; a
        // file that cannot be cut back is closed and the next record starts a new one.
        if (ftruncate(m_Fd, static_cast<off_t>(m_CurrentSize)) != 0 ||
            lseek(m_Fd, static_cast<off_t>(m_CurrentSize), SEEK_SET) < 0) {
            // The rotation may itself fail; m_Suspended then makes the next records retry the
            // opening.
            CloseCurrentLogFile(true);
            if (!OpenNewLogFile()) m_Suspended = true;
        }
        errno = error;
        PrintErrnoFailure("LNQReportEvent: error %lu writing to log file.\n");
        return;
    }
    m_CurrentSize += length;
    // With compression on, the open file stays out of the total: once closed it counts as queued
    // bytes, and ProcessCompressPostamble adds its compressed size.
    if (!CompressionOn()) m_TotalSize += length;
}

void LnqLogFileSet::CloseLogFiles() {
    m_Suspended = false;
    CloseCurrentLogFile(false);
    m_Closed.clear();
    m_TotalSize = 0;
}

void LnqLogFileSet::ProcessCompressPostamble(const char* path, uint64_t size) {
    std::string last = path != nullptr ? path : "";
    const size_t slash = last.find_last_of("/\\");
    // Entries in m_Closed hold bare names, since PathOf adds the directory: "/logs/x.lnq" with the
    // extension ".gz" is stored as "x.lnq.gz".
    if (slash != std::string::npos) last = last.substr(slash + 1);
    std::string name = last + LnqSettings().zipExtension;
    if (name.size() > kMaxNameChars) name.resize(kMaxNameChars);
    m_Closed.push_back(LnqLogFileEntry{name, size, platform::FileTimeNow()});
    // The limits are not checked here; the next ReportEvent prunes the list if this file exceeds
    // them.
    m_TotalSize += size;
    if (!m_Compressor) return;
    FileCompressTotals totals;
    const int32_t rc = m_Compressor->GetFileTotals(&totals);
    if (rc != 0) {
        std::fprintf(stderr, "ProcessCompressPostamble - error(%d)", rc);
        DisableCompression();
    }
}

void LnqLogFileSet::DisableCompression() {
    // Switched off before the list is rebuilt, so BuildFilesList does not report the files to a
    // compressor that has been shut down.
    LnqSettings().compression = kLnqCompressionOff;
    LNQTraceMessage("DisableLNQCompression - Shutting down LNQ Compression");
    // The object is shut down but not freed, since this can run inside the compressor's own done
    // callback.
    if (m_Compressor) m_Compressor->Shutdown();
    // The trailing star takes in plain and compressed files alike, so both kinds count towards the
    // limits from now on.
    const std::string stem = EscapeForPattern(m_ProcessName) + "_??????_??????.lnq*";
    BuildFilesList({stem});
}

std::string LnqLogFileDirectory(const std::string& logDirectory, const std::string& location) {
    if (location.empty()) return logDirectory;
    // A location with a colon, such as one starting with a drive letter, counts as absolute. "lnq"
    // under "/var/log" gives "/var/log/lnq".
    if (location.front() == '/' || location.find(':') != std::string::npos) return location;
    if (logDirectory.empty()) return location;
    return logDirectory + "/" + location;
}

LnqLogFileSet& LnqLogFiles() {
    static LnqLogFileSet* set = new LnqLogFileSet;  // never destroyed: events may be written during exit
    return *set;
}

int LnqInitLogFileSet() {
    LNQLock();
    const std::string directory = LnqLogFileDirectory(LnqGetLogDirectory(), LnqSettings().logFileLocation);
    const int result = LnqLogFiles().Init(directory, LnqGetProcessName());
    LNQUnlock();
    return result;
}

void LNQReportEvent(const uint8_t* record) {
    LNQLock();
    LnqLogFiles().ReportEvent(record);
    LNQUnlock();
}

void LNQCloseLogFiles() {
    LNQLock();
    LnqLogFiles().CloseLogFiles();
    LNQUnlock();
}

void DisableLNQCompression() {
    LNQLock();
    LnqLogFiles().DisableCompression();
    LNQUnlock();
}

// Runs on the compressor's thread, so the lock is needed before the list is touched. The size
// comes in two halves: high 1 and low 0 make 4294967296 bytes.
void ProcessCompressPostamble(const char* path, uint32_t sizeLow, uint32_t sizeHigh) {
    LNQLock();
    LnqLogFiles().ProcessCompressPostamble(path, static_cast<uint64_t>(sizeHigh) << 32 | sizeLow);
    LNQUnlock();
}

void LNQCompressionLibError(int32_t code, const char* text) {
    // Only traces the error; compression stays on until a compressor operation returns a failure.
    // A null text is replaced because "%s" must not receive null.
    LNQTraceMessage("LNQCompressionLibError: %s(%d)", text != nullptr ? text : "", code);
}
