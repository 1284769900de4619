// The process's rotating LNQ log files: event records written back to back (no file header) into files named
// "<process>_YYMMDD_HHMMSS.lnq" in the log directory, a new file when the current one would pass
// LNQLogFileMax, closed files deleted oldest first to keep at most LNQLogFileCountMax of them and the bytes
// of all files within LNQAllLogFilesMax - LNQLogFileMax, and optional compression of closed files by
// FileCompress. One set per process (LnqLogFiles()); every operation runs under the LNQ lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class FileCompress;

struct LnqLogFileEntry {
    std::string name;        // file name in the log directory
    uint64_t size = 0;       // bytes
    uint64_t lastWrite = 0;  // file time
};

class LnqLogFileSet {
  public:
    LnqLogFileSet() = default;
    ~LnqLogFileSet();
    LnqLogFileSet(const LnqLogFileSet&) = delete;
    LnqLogFileSet& operator=(const LnqLogFileSet&) = delete;

    // Starts the set: compressor (when compression is on), the list of existing files, the first file.
    // → 1, or 0 when the directory cannot be listed or the first file cannot be created (printed).
    int Init(const std::string& directory, const std::string& processName);
    // Appends one record, rotating and deleting files as needed. Failures are printed and the record dropped.
    void ReportEvent(const uint8_t* record);
    // Closes the current file without queueing it for compression and forgets the list (exit path).
    void CloseLogFiles();

    // The compressor's completion: a closed-file entry for the compressed file.
    void ProcessCompressPostamble(const char* path, uint64_t size);
    // Compression off for the process's life; the compressor is shut down and the files listed again.
    void DisableCompression();

    const std::string& Directory() const { return m_Directory; }
    const std::string& CurrentName() const { return m_CurrentName; }
    uint64_t CurrentSize() const { return m_CurrentSize; }
    // Bytes of the listed closed files plus the bytes written to the current file.
    uint64_t TotalSize() const { return m_TotalSize; }
    const std::deque<LnqLogFileEntry>& ClosedFiles() const { return m_Closed; }
    bool HasCurrentFile() const { return m_Fd >= 0; }
    // The current file's descriptor (-1 when none), for the crash handler's one record, written under the
    // LNQ lock.
    int CurrentDescriptor() const { return m_Fd; }

  private:
    bool OpenNewLogFile();
    void CloseCurrentLogFile(bool queueForCompression);
    bool DeleteOldestLogFile();
    // Lists the files matching any of the patterns (fnmatch), oldest first; the current file is left out
    // and counted in the total once.
    bool BuildFilesList(const std::vector<std::string>& patterns);
    std::vector<std::string> ListPatterns(bool compressedOnly) const;
    uint64_t QueuedCompressionBytes();
    std::string PathOf(const std::string& name) const;

    std::string m_Directory;
    std::string m_ProcessName;
    int m_Fd = -1;
    std::string m_CurrentName;
    uint64_t m_CurrentSize = 0;
    std::deque<LnqLogFileEntry> m_Closed;
    uint64_t m_TotalSize = 0;
    // No current file because a new one could not be created: the next record tries again.
    bool m_Suspended = false;
    std::unique_ptr<FileCompress> m_Compressor;
};

// The directory of the log files: the log directory given to LNQInitialize and LNQLogFileLocation (empty: the
// log directory; absolute (starting with '/' or holding ':'): as it is; else joined below the log directory;
// with an empty log directory: the location alone).
std::string LnqLogFileDirectory(const std::string& logDirectory, const std::string& location);

// The process's set and the library's entry points to it.
LnqLogFileSet& LnqLogFiles();
int LnqInitLogFileSet();  // directory from LnqGetLogDirectory() and LNQLogFileLocation
void LNQReportEvent(const uint8_t* record);
void LNQCloseLogFiles();
void DisableLNQCompression();
// Compressor callbacks.
void ProcessCompressPostamble(const char* path, uint32_t sizeLow, uint32_t sizeHigh);
void LNQCompressionLibError(int32_t code, const char* text);
